/*
 * Builds and serves the program's single manager of standard places. Get creates it on first use.
 * The constructor records the executable's name and publishes s_mgrP. It then works out indices 0
 * to 13 in order into i_defaultFiles, and on any failure it clears s_mgrP and throws a status.
 * operator() answers copies of those cached entries, looks up trash, temporary and root folders
 * per volume on every call, and hands indices above 16 to the registered callback.
 * CheckDefaultFiles runs after registration: it checks the resources folder first and then every
 * application index.
 */
#include "files/CFileRefMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "files/AliasFiles.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

CFileRefMgr* CFileRefMgr::s_mgrP = nullptr;

namespace {

// Packs four characters into an OSType with the first character in the top byte, so Code("abcd")
// equals the four-character literal 'abcd'.
constexpr OSType Code(const char (&s)[5]) {
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
}

// Folder types of indices 5 to 13; 10 is the program's own folder.
constexpr OSType kFolderTypes[9] = {Code("apps"), Code("desk"), Code("down"), Code("cusr"), Code("pref"), 0,
                                    Code("asup"), Code("logs"), Code("macs")};
// Parallel to kFolderTypes and indexed by index - 5: Applications and System are looked up in the
// local domain, the rest in the user domain. The entry for index 10 is never read, because
// GetDefaultFileRef handles that index in its own case.
constexpr short kFolderDomains[9] = {kFS_LocalDomain, kFS_UserDomain, kFS_UserDomain,
                                     kFS_UserDomain,  kFS_UserDomain, kFS_UserDomain,
                                     kFS_UserDomain,  kFS_UserDomain, kFS_LocalDomain};

// readlink does not terminate the buffer, so one byte is held back and the string is built from
// the returned length; a failed or empty read throws the not-found status.
std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw int(kFS_FileNotFound);
    return std::string(buffer, size_t(n));
}

// "/usr/bin/sonvi" gives "/usr/bin"; "/sonvi" and a path without any slash give "/".
std::string ParentPath(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Unlike the resources case, a path that does not resolve is thrown as its status.
CFileRef MustResolve(const std::string& path) {
    FSRef ref;
    if (int err = FSPathMakeRef(path, &ref)) throw err;
    return CFileRef(ref);
}

// The variable is used only when it is an absolute path; otherwise "/usr/bin/sonvi" leads to
// "/usr" + "/share/sonvi".
std::string ResourcesPath() {
    const char* env = std::getenv("SONVI_RESOURCES");
    if (env && *env == '/') return env;
    return ParentPath(ParentPath(ExecutablePath())) + "/share/sonvi";
}

// Logging is switched on first so the failure is recorded even when logging was off.
void FatalMgrFailure() {
    if (gApp) gApp->SetLogging(kLogType_Enable, true);
    CFSetLogging(true);
    Log("Failure to get CFileRefMgr()");
    FatalAbortApp();
}

} // namespace

// The constructor stores itself in s_mgrP, so the result of new needs no keeping; after a throw
// s_mgrP is cleared again before the quiet or fatal path.
CFileRefMgr* CFileRefMgr::Get(bool quiet) {
    if (s_mgrP) return s_mgrP;
    ScKeepShortcutExt_Alloc();
    try {
        new CFileRefMgr();
    } catch (...) {
        s_mgrP = nullptr;
        if (quiet) return nullptr;
        FatalMgrFailure();
    }
    return s_mgrP;
}

// The next Get builds a new manager, which reads the environment again.
void CFileRefMgr::DisposeForTesting() {
    delete s_mgrP;
    s_mgrP = nullptr;
}

CFileRefMgr::CFileRefMgr() {
    // The executable stands for the bundle.
    i_bundle = this;
    std::string exe = ExecutablePath();
    // rfind answering npos plus one wraps to 0, so a path without a slash is taken whole as the
    // name.
    i_exeName = FromUTF8(exe.substr(exe.rfind('/') + 1));
    // Published before the loop and cleared on failure, so Get never answers a half-built manager.
    s_mgrP = this;
    // Order matters: index 10 asks operator() for index 9, which reads i_defaultFiles[9] and so
    // must already be filled.
    for (long index = 0; index < 14; ++index) {
        try {
            i_defaultFiles[index] = GetDefaultFileRef(index);
        } catch (...) {
            // Turns whatever was thrown into an int status, so callers of the constructor see a
            // single kind of exception.
            int err = MapCurrentException();
            Logf("GetDefaultFileRef failed at index: <%d>\n", int(index));
            s_mgrP = nullptr;
            throw err;
        }
    }
}

// Replaces any earlier callback; data is passed unchanged to each call.
void CFileRefMgr::RegisterDefaultFileFunc(DefaultFileFunc func, void* data) {
    i_defaultFileFunc = func;
    i_defaultFileData = data;
}

CFileRef CFileRefMgr::GetDefaultFileRef(long index) {
    switch (index) {
    case kDefaultFile_Bundle:
    case kDefaultFile_Executable:
        return MustResolve(ExecutablePath());
    case kDefaultFile_BundleFolder: {
        CFileRef ref = MustResolve(ExecutablePath());
        // The folder that holds the executable.
        if (int err = ref.Ascend(1)) throw err;
        return ref;
    }
    case kDefaultFile_Resources: {
        std::string path = ResourcesPath();
        // Recorded whether or not the folder exists, so CheckResources can name the place it
        // looked in.
        i_resourcesPath = path;
        FSRef ref;
        if (FSPathMakeRef(path, &ref) == 0) return CFileRef(ref);
        // Without installed resources the place is still named.
        Logf("Resources folder missing: <%s>\n", path.c_str());
        return CFileRef(FromUTF8(path));
    }
    case kDefaultFile_ResourceFile: {
        FSRef ref;
        // "<resources>/<exe name>.rsrc"; when that file is missing, the answer is an empty
        // reference, not a throw.
        if (FSPathMakeRef(ResourcesPath() + "/" + i_exeName.utf8_cstr() + ".rsrc", &ref) == 0)
            return CFileRef(ref);
        return CFileRef();
    }
    case kDefaultFile_SonviPrefs: {
        // The one preferences folder of the program: an earlier product's is
        // brought over first.
        CFileRef prefs = (*this)(kDefaultFile_Preferences, kFS_OnAppropriateDisk);
        FSRef folder;
        // prefs is a copy of cached index 9; refP throws 1 if it is empty.
        if (int err = FSrUpgradeName(*prefs.refP(), true, "Sonvi", &folder)) throw err;
        return CFileRef(folder);
    }
    default:
        // For example, Downloads (7) uses table entry 2, which is the user domain. Indices 14 and
        // above fall through to an empty reference here, because operator() handles them itself.
        if (index >= kDefaultFile_Applications && index <= kDefaultFile_System) {
            FSRef folder;
            if (int err = FSrFindFolder(kFolderDomains[index - 5], kFolderTypes[index - 5], &folder))
                throw err;
            return CFileRef(folder);
        }
        return CFileRef();
    }
}

CFileRef CFileRefMgr::operator()(long index, short volume) {
    // Negative indices would read before the cache, so they are refused.
    if (index < 0) throw int(kFS_Param);
    if (index == kDefaultFile_Trash || index == kDefaultFile_TempItems) {
        FSRef folder;
        if (int err =
                FSrFindFolder(volume, index == kDefaultFile_Trash ? Code("trsh") : Code("temp"), &folder))
            throw err;
        return CFileRef(folder);
    }
    if (index == kDefaultFile_VolumeRoot) {
        FSRef root;
        if (int err = FSrGetVolume(volume, &root)) throw err;
        return CFileRef(root);
    }
    // Indices 17 and above throw 1 until a callback is registered.
    if (index > kDefaultFile_VolumeRoot) {
        if (!i_defaultFileFunc) throw 1;
        CFileRef answer;
        // Assignment copies one form of the callback's result, and an empty result leaves answer
        // empty.
        answer = i_defaultFileFunc(index, volume, i_defaultFileData);
        return answer;
    }
    // The caller gets its own reference, holding one form of the cached entry, so its caches fill
    // independently of the manager's.
    CFileRef copy;
    copy = i_defaultFiles[index];
    return copy;
}

void CFileRefMgr::CheckDefaultFiles(long count) {
    // For example, a count of 29 checks resources and then 17 to 28; a count of 17 checks nothing.
    if (count > kDefaultFile_FirstApp) CheckResources();
    for (long index = kDefaultFile_FirstApp; index < count; ++index) {
        try {
            CFileRef ref;
            // Only whether the index resolves matters; the reference is discarded.
            ref.SetDefault(index, kFS_OnAppropriateDisk);
        } catch (...) {
            Logf("GetDefaultFileRef failed at index: <%d>\n", int(index));
            FatalMgrFailure();
        }
    }
}

void CFileRefMgr::CheckResources() {
    struct stat info {};
    // A path that is empty, missing or not a folder counts as no resources.
    if (!i_resourcesPath.empty() && ::stat(i_resourcesPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    Logf("GetDefaultFileRef failed at index: <%d>\n", int(kDefaultFile_Resources));
    SuperString text = SSLocalize("Sonvi could not find its resources in \u201c%s\u201d.");
    // A translation is never a format: only its place for the path is filled.
    text.Replace(SuperString("%s"), FromUTF8(i_resourcesPath), false);
    const SuperString help =
        SSLocalize("Build or install Sonvi again, or name the folder that holds them in SONVI_RESOURCES.");
    // The alert is shown before the fatal end so the user learns which folder was searched.
    MessageAlert(text.c_str(), help.c_str());
    FatalMgrFailure();
}
