// The preferences file: the input written as the preferences file of the
// temporary home, loaded by the preference store as at start (the store then
// writes its file back) and removed with everything the store made.

#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>

#include "FuzzSupport.h"
#include "app/CApp.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"

namespace {

std::string PrefsFolder() {
    return FuzzHome() + "/.config/Sonvi";
}

} // namespace

// The application object is kept to the end, so the font library's own
// tables, which Qt's font database let go of during exit, are still there
// when the leak check at exit looks: they are the system's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    // The application object makes windows: a widget application, drawn
    // offscreen. Never destroyed: its clean-up at exit would reach the SQL
    // driver's connections, which exit has already taken down.
    static QApplication* const app = new QApplication(*argc, *argv);
    (void)app;
    InstallAppHooks();
    // Kept to the end: its shutdown belongs to the program's main, not to
    // exit, where the threads' own storage is already gone.
    static CApp* const sonvi = new CApp;
    InstallDefaultFiles(sonvi);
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
