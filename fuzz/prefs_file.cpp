// The preferences file: the input written as the preferences file of the
// temporary home, loaded by the preference store as at start (the store then
// writes its file back) and removed with everything the store made.

#include <filesystem>
#include <fstream>
#include <memory>

#include <QCoreApplication>

#include "FuzzSupport.h"
#include "app/CApp.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"

namespace {

std::string PrefsFolder() {
    return FuzzHome() + "/.config/Sonvi";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    static QCoreApplication app(*argc, *argv);
    InstallAppHooks();
    static CApp sonvi;
    InstallDefaultFiles(&sonvi);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A full disk is the machine's trouble, not the store's: the store then
    // reads no file.
    std::error_code ignored;
    std::filesystem::create_directories(PrefsFolder(), ignored);
    std::ofstream(PrefsFolder() + "/Sonvi Preferences.plist", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        CPreferences prefs;
        FuzzTouchValues(prefs.Dict().Get());
    }
    std::filesystem::remove_all(PrefsFolder(), ignored);
    return 0;
}
