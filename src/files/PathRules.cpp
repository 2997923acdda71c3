/*
 * Implements the Windows prefix and drive-root rules, a walk that resolves a path to its deepest
 * existing item, storage of references in dictionaries as path text, and conversions from URLs,
 * names and the program bundle. The Windows helpers compare prefixes byte by byte on the UTF-8
 * form of a SuperString. Win_GetRootPath also uses the slash counting and cutting helpers from
 * path resolution, and it can raise the throttled strange-path alert. The time that alert was last
 * shown is kept in one atomic shared by all threads. Lookups go through FSrCreateFromPath with
 * resolve on.
 */
#include "files/PathRules.h"

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFURLAccess.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

namespace {

const char kLongPrefix[] = "\\\\?\\";
const char kDevicePrefix[] = "\\\\.\\";
const char kLongUNCPrefix[] = "\\\\?\\UNC\\";
const char kUNCPrefix[] = "\\\\";

// Seconds, compared against differences of CFAbsoluteTimeGetCurrent, so the alert appears at most
// once per five minutes.
constexpr double kStrangePathAlertInterval = 300;
// A race between threads can at most show the alert twice.
std::atomic<double> s_strangePathShownT{0};

bool StartsWith(const SuperString& path, const char* prefix) {
    const ustring& bytes = path.utf8();
    const std::string p(prefix);
    return bytes.size() >= p.size() && std::equal(p.begin(), p.end(), bytes.begin());
}

// Keys, like other plain char texts, are read in the default encoding.
SuperString KeyText(const char* key) {
    SuperString text;
    text.Set_CStr(key ? key : "");
    return text;
}

// Silent when the thread has silenced warnings or when fewer than 300 seconds have passed since
// the last alert. Otherwise the time is stored before the alert is shown, so callers arriving
// while the alert is up are throttled.
void WarnStrangePath(const SuperString& path) {
    if (IsStrangePathWarnSilent()) return;
    const double now = CFAbsoluteTimeGetCurrent();
    if (now - s_strangePathShownT.load() < kStrangePathAlertInterval) return;
    s_strangePathShownT = now;
    SuperString text("Strange Path. ");
    text.append(GetLocalized_SendLogFile());
    text.append_cstr(" ");
    text.append(path);
    MessageAlert(text.c_str());
}

} // namespace

bool IsWindowsLongPath(const SuperString& path, bool device) {
    return StartsWith(path, device ? kDevicePrefix : kLongPrefix);
}

bool AddWindowsLongPath(SuperString* path, bool device) {
    if (!path || StartsWith(*path, kLongPrefix)) return false;
    const ustring& bytes = path->utf8();
    // bytes refers into *path, so the tail after the two leading backslashes is copied before
    // *path is replaced. For example, "\\server\share" becomes "\\?\UNC\server\share".
    if (StartsWith(*path, kUNCPrefix)) {
        ustring rest = bytes.substr(2);
        *path = SuperString(kLongUNCPrefix);
        path->append_utf8(rest);
    } else {
        path->prepend_cstr(device ? kDevicePrefix : kLongPrefix);
    }
    return true;
}

bool Win_IsRootPath(const SuperString& path) {
    const ustring& bytes = path.utf8();
    // Only an exact three-byte "X:\" qualifies. The drive letter is lower-cased first, so "e:\"
    // and "E:\" both count.
    if (bytes.size() != 3 || bytes[1] != ':' || bytes[2] != '\\') return false;
    const unsigned char drive = (unsigned char)std::tolower(bytes[0]);
    return drive >= 'd' && drive <= 'z';
}

SuperString Win_GetRootPath(const SuperString& path) {
    const ustring& bytes = path.utf8();
    if (bytes.size() < 3) {
        AssertAlert("str.size() >= 3", __FILE__, __LINE__);
        return SuperString();
    }
    const size_t slashes = count_slashes(bytes) - 1;
    size_t parts = 2;
    bool prefixed = true;
    // The longest prefix is tested first, because "\\?\UNC\" also begins with "\\?\" and "\\".
    if (StartsWith(path, kLongUNCPrefix))
        parts = 5;
    else if (StartsWith(path, kLongPrefix))
        parts = 4;
    else if (StartsWith(path, kUNCPrefix))
        parts = 3;
    else {
        prefixed = false;
        if (bytes[1] != ':') WarnStrangePath(path);
    }
    // A path with too few separators only raises an alert; the root is still cut and returned.
    if (prefixed ? slashes < parts : slashes == 0)
        AssertAlert("trunc_slashesL <= slashesL", __FILE__, __LINE__);
    ustring root = bytes;
    TruncAtSlash(&root, parts - 1);
    root.push_back('\\');
    return FromUTF8(root);
}

void ResetStrangePathAlertTime() {
    s_strangePathShownT = 0;
}

int FSrResolveAsFarAsYouCan(const ustring& path, FSRef* out) {
    if (!out) return kFS_Param;
    // An empty path names nothing, not the root of the file system.
    if (path.empty()) return kFS_FileNotFound;
    // Works on a copy so the caller's path is left unchanged by the volume rewrite.
    ustring fixed = path;
    if (int err = FSrFixVolumePath(&fixed)) return err;
    const size_t n = count_slashes(fixed);
    int result = kFS_FileNotFound;
    // Each success overwrites *out, so the last success is the deepest item. For "/a/b/c" the walk
    // tries "/a", then "/a/b"; if "/a/b" is missing, the walk stops and *out holds "/a".
    for (size_t k = 1;; ++k) {
        ustring part = fixed;
        TruncAtSlash(&part, k);
        FSRef ref;
        if (FSrCreateFromPath(part, &ref, true) != 0) break;
        *out = ref;
        result = 0;
        if (k >= n) break;
    }
    return result;
}

int Dict_SetIf_FSRef(CCFDictionary& dict, const char* key, const FSRef* ref) {
    if (!ref) return 0;
    SuperString path;
    int err = FSrGetPath(*ref, &path);
    if (err == 0) dict.SetValue(KeyText(key).ref(), path.ref());
    return err;
}

bool Dict_Get_FSRef(const CCFDictionary& dict, const char* key, FSRef* out) {
    if (!out) return false;
    SuperString path = dict.GetAs_SString(KeyText(key).utf8_cstr());
    if (path.empty()) return false;
    FSRef ref;
    // The UTF-8 reading is tried first; the 8-bit bytes are tried only when it fails.
    if (FSrCreateFromPath(path.utf8(), &ref, true) != 0) {
        // Paths written by older versions are in the 8-bit encoding.
        const std::string& legacy = path.std_str();
        if (legacy.empty() || FSrCreateFromPath(ustring(legacy.begin(), legacy.end()), &ref, true) != 0)
            return false;
    }
    *out = ref;
    return true;
}

int FSrCreateFromURL(CFURLRef url, FSRef* out) {
    if (!url || !out) return kFS_Param;
    UInt8 buffer[4096];
    // -2112 when the URL has no file-system form or its path does not fit in 4096 bytes.
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return -2112;
    return FSrCreateFromPath(ustring(buffer), out, true);
}

int FSrCreateFromAEDesc(const void*, FSRef*) {
    return 0;
}

int FSrCopyNameRef(const FSRef& ref, CFStringRef* out) {
    if (!out) return kFS_Param;
    *out = nullptr;
    SuperString name;
    if (int err = FSrGetName(ref, &name)) return err;
    *out = (CFStringRef)CFRetain(name.ref());
    return 0;
}

int FSrThisApp(FSRef* out) {
    if (!out) return kFS_Param;
    // CFileRef reports failure by throwing, so any exception is mapped to a status code and none
    // leaves this function.
    try {
        CFileRef app(kDefaultFile_Bundle, kFS_OnAppropriateDisk);
        *out = *app.refP();
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}
