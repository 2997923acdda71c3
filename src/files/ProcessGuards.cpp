#include "files/ProcessGuards.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>

#include "files/CFileRefMgr.h"
#include "files/DesktopServices.h"
#include "files/FileServices.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

std::mutex s_lockMutex;
std::unique_ptr<QLockFile> s_runningLock;

// The one file every copy of the program locks while it runs.
QString RunningLockPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/Sonvi.lock");
}

// The folder holding the program's executable.
SuperString ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return SuperString();
    std::string text(path, size_t(n));
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return SuperString();
    text.erase(std::max<size_t>(slash, 1));
    SuperString folder;
    folder.Set(text.c_str(), kCFStringEncodingUTF8);
    return folder;
}

// Shows why the program cannot run and ends it.
[[noreturn]] void RefuseToRun(const SuperString& message) {
    Logf("### Refusing to run: %s\n", message.utf8_cstr());
    MessageAlert(message.c_str());
    FatalAbortApp();
}

class MT_LaunchURL : public CMainThreadProc {
public:
    explicit MT_LaunchURL(const SuperString& url) : CMainThreadProc("launch URL"), i_url(url) {}
    void operator()() override { LaunchURL(i_url); }

private:
    SuperString i_url;
};

} // namespace

bool IsInstallerVolumePath(const SuperString& folderPath) {
    const SuperString prefix("/Volumes/Install Sonvi");
    return folderPath.MatchStart(prefix, 0) == prefix.size();
}

void CheckForRunningFromDMG() {
    SuperString folder;
    if (CFileRefMgr* places = CFileRefMgr::s_mgrP) {
        try {
            folder = (*places)(kDefaultFile_BundleFolder, 0).path();
        } catch (...) {
        }
    }
    // Before the places are made (they make folders in the home folder) the
    // same folder is read directly.
    if (folder.empty()) folder = ExecutableFolder();
    if (!IsInstallerVolumePath(folder)) return;
    LaunchURL(GetServiceBaseURL(kService_Web) + "install");
    RefuseToRun(SSLocalize("You must install Sonvi to run it."));
}

bool IsAlreadyRunning(int*, CFStringRef, void*) {
    std::lock_guard<std::mutex> lock(s_lockMutex);
    if (s_runningLock) return false; // this copy holds it
    auto file = std::make_unique<QLockFile>(RunningLockPath());
    // Held for the whole run: only a dead owner makes the lock stale, never
    // its age.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        s_runningLock = std::move(file);
        return false;
    }
    if (file->error() == QLockFile::LockFailedError) return true;
    // No lock can be made at all (no runtime folder): nothing tells of
    // another copy.
    Logf("### Error: cannot make the lock file %s\n", RunningLockPath().toUtf8().constData());
    return false;
}

void CheckForAlreadyRunning(CFStringRef, int*) {
    if (IsAlreadyRunning()) RefuseToRun(SSLocalize("You can't run more than one copy of Sonvi at once!"));
}

void ReleaseRunningLock() {
    std::lock_guard<std::mutex> lock(s_lockMutex);
    s_runningLock.reset();
}

bool LaunchURL(const SuperString& url) {
    if (IsPreemptiveThread()) {
        (new MT_LaunchURL(url))->call(kCMT_Async);
        return true;
    }
    SuperString leaveAlone;
    SuperString site = GetServiceHost(kService_Web);
    site.append_cstr("/");
    if (url.Contains(site) && url.Contains("#")) leaveAlone = "#";
    SuperString escaped = url;
    escaped.Escape(leaveAlone);
    const QUrl target = QUrl::fromEncoded(QByteArray(escaped.utf8_cstr()), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty()) {
        Logf("### Error: not a URL: %s\n", url.utf8_cstr());
        return false;
    }
    return GetDesktopServices()->OpenUrl(target);
}

void SendEmail(const SuperString& to, const SuperString& subject) {
    // The address and subject are one field each: a "&", "?" or "#" in them
    // must not start another field of the mail link.
    SuperString address = to;
    address.Escape(SuperString(), "&?#%");
    SuperString title = subject;
    title.Escape(SuperString(), "&?#%=+");
    SuperString text("mailto:");
    text.append(address);
    text.append_cstr("?Subject=");
    text.append(title);
    LaunchURL(text);
}

namespace {
std::atomic<void (*)()> s_beep{nullptr};
}

void SetSysBeep(void (*beep)()) {
    s_beep.store(beep);
}

void SysBeep() {
    if (void (*beep)() = s_beep.load()) beep();
}

bool IsDebug() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}
