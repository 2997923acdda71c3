// The page folder: the user's copy "server" in the program's preferences
// folder is checked before the first start and installed or brought up to
// date from the copy among the program's resources, which serves the pages
// until the user's copy is usable.

#include <atomic>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "files/FileContents.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/Quick3Button.h"
#include "webserver/CMainThread_Call.h"
#include "webserver/CWebServer.h"

namespace {

std::atomic<long> s_resFolder{kDefaultFile_Resources};

constexpr const char* kHelpURL = "https://sonvi.app/wiki/Updating_Server_Files";
constexpr const char* kIconPath = "icons/sonvi_512.png";

// Texts only old page files contain.
struct Marker {
    const char* file;
    const char* text;
};
constexpr Marker kMarkers[] = {
    {"loginscreen.html", "iSonv"},
    {"loginscreen.html", "userAgent.match(/iPod"},
    {"screen.css", "sonvi.jpg"},
};

void LogReason(const char* reason, const std::string& item) {
    LogServer("Updating Server Resources because: %s%s\n", reason, item.c_str());
}

bool FileExists(const CFileRef& folder, const char* relative) {
    CFileRef probe(folder);
    return probe.Descend(relative) == 0 && !probe.IsFolder();
}

// The installation from the resources; 0, or the status of the first step
// that failed (logged with its step).
int Install() {
    CFileRef source(kDefaultFile_Resources, kFS_OnAppropriateDisk);
    CFileRef destination(kDefaultFile_SonviPrefs, kFS_OnAppropriateDisk);
    const auto fail = [](const char* step, int err) {
        LogErr(step, err);
        return err;
    };
    if (int err = source.GetChildFolder("server", nullptr)) return fail("### Error srcRef.GetChildFolder", err);
    if (int err = source.CopyInto(destination, SuperString(), false)) return fail("### Error srcRef.CopyInto 1", err);
    if (int err = source.Ascend(1)) return fail("### Error srcRef.Ascend", err);
    // The program's own icon lies beside the reference pages; a program
    // that ships none has nothing to copy.
    if (!FileExists(source, kIconPath)) {
        LogServer("no %s among the resources to install", kIconPath);
        return 0;
    }
    if (int err = source.Descend(kIconPath)) return fail("### Error srcRef.Descend", err);
    if (int err = destination.Descend("server/media")) return fail("### Error dstFolder.Descend", err);
    if (int err = source.CopyInto(destination, SuperString(), false)) return fail("### Error srcRef.CopyInto 2", err);
    return 0;
}

} // namespace

long CWebServer::GetResourceFolder() { return s_resFolder.load(); }

void CWebServer::SetResourceFolder(long index) { s_resFolder.store(index); }

void CWebServer::UpdateResourcesIfNeeded() {
    AssertMainThread_PleaseCrash();
    CFileRef destination;
    bool exists = false;
    try {
        destination = CFileRef(kDefaultFile_SonviPrefs, kFS_OnAppropriateDisk);
        if (int err = destination.GetChildFolder("server", &exists)) throw err;
    } catch (int err) {
        LogErr("SERVER: starting", err);
        return;
    } catch (...) {
        LogErr("SERVER: starting", kFS_FileNotFound);
        return;
    }
    bool copyNeeded = !exists;
    bool questionAllowed = true;
    if (exists) {
        // The icon is looked for only when the program ships one to install.
        const bool shipsIcon = FileExists(CFileRef(kDefaultFile_Resources, kFS_OnAppropriateDisk), kIconPath);
        for (const char* picture : {"media/SmallestEQ.gif", "media/sonvi_512.png"}) {
            if (copyNeeded) break;
            if (!shipsIcon && std::string(picture) == "media/sonvi_512.png") continue;
            if (!FileExists(destination, picture)) {
                copyNeeded = true;
                LogReason("path does not exist: ", destination.path().utf8_cstr() + std::string("/") + picture);
            }
        }
        for (const Marker& marker : kMarkers) {
            if (copyNeeded) break;
            CFileRef file(destination);
            if (file.Descend(marker.file) != 0 || file.IsFolder()) {
                copyNeeded = true;
                questionAllowed = false;
                LogReason("path does not exist: ", destination.path().utf8_cstr() + std::string("/") + marker.file);
                break;
            }
            std::vector<char> bytes;
            const int err = GetFolderFileData(*destination.refP(), marker.file, bytes);
            if (err != 0) {
                copyNeeded = true;
                questionAllowed = false;
                LogReason("file does not exist: ", marker.file);
                break;
            }
            if (std::string(bytes.begin(), bytes.end()).find(marker.text) != std::string::npos) {
                copyNeeded = true;
                LogReason("string exists in file: ", marker.text);
            }
        }
        if (copyNeeded && questionAllowed) {
            copyNeeded = false;
            const SuperString install = SSLocalize("Install");
            SuperString text = SSLocalizeWithDefaultValue(
                "server_update_avail", nullptr, nullptr,
                "The default Server Resource files have changed.  If you have made changes to your server files, "
                "you should get Help on what to do, otherwise (or if you don't know what this means) you should "
                "just click the \xE2\x80\x9C%s\xE2\x80\x9D button.",
                "the %s button is the \xE2\x80\x9CInstall\xE2\x80\x9D button");
            // The format is the program's own text, in UTF-8.
            SuperString message = text;
            message.ssprintf(nullptr, install.utf8_cstr());
            std::vector<Quick3ButtonRec> buttons(3);
            buttons[0].i_text = install;
            buttons[0].i_key = 'I';
            buttons[0].i_action = kQuick3_Default;
            buttons[2].i_text = SSLocalize("Help");
            buttons[2].i_key = 'H';
            int answer = -1;
            CMainThread_Call([&] { answer = Quick3Button(SSLocalize("Update Available"), message, buttons); });
            if (answer == 0)
                copyNeeded = true;
            else if (answer == 2)
                LaunchURL(kHelpURL);
        }
    }
    if (!copyNeeded) {
        s_resFolder = kDefaultFile_SonviPrefs;
        return;
    }
    if (const int err = Install()) {
        LogErr("SERVER: starting", err);
        return;
    }
    s_resFolder = kDefaultFile_SonviPrefs;
}
