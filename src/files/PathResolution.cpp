/*
 * Turns path text into references and repairs paths under "/Volumes/" by finding the volume again
 * by its label, first in the media mount folders and then among the mounted volumes. Standard
 * folders come from the platform with fallbacks by folder type, and a folder that could not be
 * used raises a write-access alert once per folder per process. By-name helpers find or create
 * files and folders under a parent. Deletion walks a folder depth-first with sidecars last, and
 * CFileRef's delete and trash methods are built on it.
 */
#include "files/PathResolution.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

#include "files/CFileRef.h"
#include "files/CLibraryLink.h"
#include "files/FileOperations.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"

namespace {

// Packs four characters big-endian into a code; constexpr, so it also serves as a case label
// below.
constexpr OSType Code(const char (&s)[5]) {
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
}

std::string ToStd(const ustring& u) {
    return std::string(u.begin(), u.end());
}

ustring ToU(const std::string& s) {
    return ustring(s.begin(), s.end());
}

std::string RefPath(const FSRef& ref) {
    std::string path;
    // Falls back to the reference's stored path text when the platform cannot make a path.
    return FSRefMakePath(ref, &path) == 0 ? path : ref.path;
}

std::string Join(const std::string& folder, const std::string& name) {
    // Keeps a root folder from giving "//name".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------
// Volume labels

std::string UserName() {
    // USER first, then the effective user's password entry; empty drops the per-user roots below.
    if (const char* user = std::getenv("USER"); user && *user) return user;
    if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
    return std::string();
}

// The folders under which removable volumes are mounted by their label.
std::vector<std::string> MediaRoots() {
    std::vector<std::string> roots;
    // When this environment variable is set it replaces the defaults entirely; its colon-separated
    // items keep their order and empty items are skipped: "a::b:" gives a and b, and an empty
    // value gives no roots at all.
    if (const char* list = std::getenv("SONVI_MEDIA_ROOTS")) {
        std::string text = list;
        size_t start = 0;
        while (start <= text.size()) {
            size_t colon = text.find(':', start);
            std::string item =
                text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!item.empty()) roots.push_back(item);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return roots;
    }
    // The defaults, searched in this order: /media/<user>, /run/media/<user>, then /media.
    std::string user = UserName();
    if (!user.empty()) {
        roots.push_back("/media/" + user);
        roots.push_back("/run/media/" + user);
    }
    roots.push_back("/media");
    return roots;
}

// The mount folder of a volume label, or empty.
std::string FindVolumeByLabel(const std::string& label) {
    // A label that could leave the root folder is refused before any path is built.
    if (label.empty() || label == "." || label == ".." || label.find('/') != std::string::npos) return {};
    for (const std::string& root : MediaRoots()) {
        std::string candidate = Join(root, label);
        // The first root holding a folder of that name wins.
        if (IsDirectory(candidate)) return candidate;
    }
    // A volume mounted elsewhere under a folder of that name.
    for (short v : FSGetVolumeList()) {
        std::string name, mountPoint;
        if (FSGetVolumeName(v, &name) == 0 && name == label && FSGetVolumeMountPoint(v, &mountPoint) == 0)
            return mountPoint;
    }
    return {};
}

const char kVolumesPrefix[] = "/Volumes/";

// Splits "/Volumes/NAME/rest" into NAME and "/rest" (empty when the path ends
// with the name).
bool SplitVolumePath(const std::string& path, std::string* name, std::string* rest) {
    const size_t n = sizeof kVolumesPrefix - 1;
    // "/Volumes/Disk/a/b" gives "Disk" and "/a/b", and "/Volumes/Disk" gives "Disk" and "";
    // "/Volumes/" and "/Volumes//x" answer false.
    if (path.compare(0, n, kVolumesPrefix) != 0 || path.size() == n) return false;
    size_t slash = path.find('/', n);
    *name = path.substr(n, slash == std::string::npos ? std::string::npos : slash - n);
    *rest = slash == std::string::npos ? std::string() : path.substr(slash);
    return !name->empty();
}

// The look-up of a "/Volumes/" path's volume by its name; on success the path
// is rewritten to the volume's mount.
int LookUpVolumeByName(ustring* path, bool upper) {
    std::string name, rest;
    if (!SplitVolumePath(ToStd(*path), &name, &rest)) return kFS_NoSuchVolume;
    SuperString label = FromUTF8(name);
    if (upper) label.ToUpper();
    ustring posix;
    // The label plus ":" names just the volume; with upper, the upper-cased label is looked up
    // instead.
    int err = FSrGetVolumeFromHFSVolName(label + ":", &posix, nullptr);
    // Only the volume part is replaced: "/Volumes/Disk/a", with Disk mounted at /media/u/Disk,
    // becomes "/media/u/Disk/a".
    if (err == 0) *path = posix + ToU(rest);
    return err;
}

// ---------------------------------------------------------------------------
// Standard folders

std::mutex g_warnedMutex;
std::set<SuperString>* g_warnedFolders = nullptr;

void WarnWriteAccess(const std::string& folder) {
    SuperString path = FromUTF8(folder);
    {
        std::lock_guard<std::mutex> lock(g_warnedMutex);
        // The set is made on first use and kept for the life of the process.
        if (!g_warnedFolders) g_warnedFolders = new std::set<SuperString>;
        // A folder already in the set returns here, so each folder is alerted at most once; the
        // alert is posted after the lock is released.
        if (!g_warnedFolders->insert(path).second) return;
    }
    SuperString text =
        SSLocalize("Sonvi requires write access to the folder <%s>, you must fix this for Sonvi "
                   "to function correctly.");
    // A translation is never a format: only its place for the path is filled.
    SuperString message = text;
    message.Replace(SuperString("%s"), path, false);
    PostAlert(message.c_str());
}

std::string ExecutableName() {
    if (QCoreApplication::instance()) {
        QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // A fixed name answers when there is no application or its path has no file name.
        if (!name.isEmpty()) return name.toStdString();
    }
    return "sonvi";
}

// The program's own folder, "Sonvi" in Preferences.
int ProgramFolderPath(std::string* out) {
    std::string prefs;
    // Only the path is built here.
    if (int err = FSFindFolderPath(kFS_UserDomain, Code("pref"), &prefs)) return err;
    *out = Join(prefs, "Sonvi");
    return 0;
}

// A folder of that name found or created inside the program's folder when
// that lies on the volume, else at the volume's root. *where names the
// folder that was to hold it.
int FolderOnVolume(short vRefNum, const char* name, FSRef* out, std::string* where) {
    FSRef root;
    int err = FSrGetVolume(vRefNum, &root);
    if (err) return err;
    FSRef parent = root;
    std::string programFolder;
    FSRef program;
    // The program folder is used when its path can be made and referenced and it lies on the same
    // device as the volume's root; otherwise the root holds the new folder.
    if (ProgramFolderPath(&programFolder) == 0 && FSMakePath(programFolder) == 0 &&
        FSPathMakeRef(programFolder, &program) == 0 && program.dev == root.dev)
        parent = program;
    *where = RefPath(parent);
    return FSrFindOrCreateFolder(parent, name, out, nullptr, false);
}

int TempFallbacks(short vRefNum, int systemErr, FSRef* out, std::string* failedFolder) {
    std::string where;
    // Only that system status tries a folder on the volume first; when that fails, the folder is
    // kept for the warning.
    if (systemErr == -1401) {
        if (FolderOnVolume(vRefNum, "Sonvi Temp", out, &where) == 0) return 0;
        *failedFolder = where;
    }
    struct Step {
        OSType type;
        const char* label;
    };
    const Step steps[] = {{Code("flnt"), "### Error kChewableItemsFolderType"},
                          {Code("utmp"), "### Error kUserSpecificTmpFolderType"},
                          {Code("mtmp"), "### Error kMagicTemporaryItemsFolderType"}};
    int err = systemErr;
    // The three folder types are tried in this order, each failure logged, and the first success
    // answers.
    for (const Step& step : steps) {
        err = FSFindFolder(vRefNum, step.type, true, out);
        if (err == 0) return 0;
        LogErr(step.label, err);
    }
    Log("Attepting to create last resort temp folder");
    FSRef root;
    err = FSrGetVolume(vRefNum, &root);
    if (err) {
        LogErr("### Error FSrGetVolume", err);
        return err;
    }
    // Last resort: "<executable> Temp" at the volume's root.
    err = FSrFindOrCreateFolder(root, FromUTF8(ExecutableName() + " Temp"), out, nullptr, false);
    if (err) {
        LogErr("### Error last resort temp folder", err);
        *failedFolder = RefPath(root);
        return err;
    }
    Log("");
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Path text helpers

SuperString FSPathGetRoot(const SuperString& path) {
    // "/" for an absolute path, empty for a relative one; only the first character is checked.
    return path.GetIndChar(0) == '/' ? SuperString("/") : SuperString();
}

size_t count_slashes(const ustring& path) {
    if (path.find('\0') != ustring::npos) SS_ASSERT("bad path length" == NULL);
    // One more than the number of slashes: "/a/b" gives 3, "" gives 1.
    size_t n = 1;
    for (unsigned char c : path)
        if (c == '/') ++n;
    return n;
}

void TruncAtSlash(ustring* path, size_t n) {
    if (!path) return;
    if (n == 0) {
        path->clear();
        return;
    }
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        // The search starts after position 0, so a leading slash is never a cut: "/a/b/c" with n 1
        // gives "/a", with 2 "/a/b", and with 3, more than there are cuts, stays whole.
        pos = path->find('/', pos + 1);
        if (pos == ustring::npos) return;
    }
    path->resize(pos);
}

bool PopWindowsLongPath(SuperString* path, bool device) {
    if (!path) return false;
    std::string text = ToUTF8(*path);
    const std::string prefix = device ? "\\\\.\\" : "\\\\?\\";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string unc = "\\\\?\\UNC\\";
    // "\\?\C:\x" becomes "C:\x" and "\\?\UNC\srv\share" becomes "\\srv\share"; with device, "\\.\"
    // is stripped. Without the prefix the text is left unchanged and false answered.
    if (!device && text.compare(0, unc.size(), unc) == 0)
        text = "\\\\" + text.substr(unc.size());
    else
        text = text.substr(prefix.size());
    *path = FromUTF8(text);
    return true;
}

// ---------------------------------------------------------------------------
// Paths to references

int MyFSPathMakeRef(const unsigned char* path, FSRef* out, unsigned char* isFolder) {
    if (isFolder) *isFolder = 0;
    if (!out) return kFS_Param;
    const std::string text = path ? reinterpret_cast<const char*>(path) : "";
    bool folder = false;
    // A null or empty path names the root.
    const int err = FSPathMakeRef(text.empty() ? std::string("/") : text, out, &folder);
    if (err == 0 && isFolder) *isFolder = folder ? 1 : 0;
    return err;
}

int FSrCreateFromPath(const ustring& path, FSRef* out, bool resolve) {
    if (!out) {
        SS_ASSERT(out && "fileRefP");
        return kFS_Param;
    }
    // Once a library is open, a relative path is one of its own, which the
    // library completes; the working folder has nothing to do with it.
    if (gApp && CLibraryLink::Get() &&
        CLibraryLink::IsRelativePath(reinterpret_cast<const char*>(path.c_str())))
        return kFS_RelativePathErr;
    int err = MyFSPathMakeRef(path.c_str(), out, nullptr);
    if (!resolve) {
        if (err == 0) return 0;
        SuperString decomposed = FromUTF8(path);
        decomposed.Normalize(kSS_NormalizationFormHFSD, false, false);
        // The decomposed form is tried only when it differs from the given text; otherwise the
        // first status answers.
        if (decomposed.utf8() == path) return err;
        return MyFSPathMakeRef(decomposed.utf8().c_str(), out, nullptr);
    }
    if (err == 0) {
        FSRef target = *out;
        // A failing link resolution also falls through to the walk below, carrying its status.
        err = FSResolveAliasFile(&target);
        if (err == 0) {
            *out = target;
            return 0;
        }
    }
    // Loading a library meets thousands of missing files; walking each name
    // by name would hold the load up.
    if (!gApp || gApp->IsInitializing() || path.empty()) return err;

    // The component walk: each step resolves a link found on the way and
    // tries the other normalisation of the name. A relative path starts
    // where the plain look-up looked.
    CFileRef walker;
    FSRef root;
    // The walk starts at "/" or at the working folder ".", each made a reference by the platform.
    if (int rootErr = FSPathMakeRef(std::string(path[0] == '/' ? "/" : "."), &root)) return rootErr;
    walker.SetRef(root);
    ustring walk = ToU("/") + (path[0] == '/' ? path.substr(1) : path);
    // Components come from cutting the text at its i-th slash: "/a/b" gives count 3 and the steps
    // "a", then "b"; empty components from "//" or a trailing slash are skipped.
    size_t count = count_slashes(walk);
    for (size_t i = 1; i < count; ++i) {
        ustring part = walk;
        TruncAtSlash(&part, i);
        size_t slash = part.rfind('/');
        ustring name = part.substr(slash + 1);
        if (name.empty()) continue;
        SuperString component = FromUTF8(name);
        component.Normalize(kSS_NormalizationFormHFSD, false, false);
        // The first failing step's status answers, and out is left unchanged.
        if (int stepErr = walker.Descend(component)) return stepErr;
    }
    // refP throws an int status when the walker holds no usable reference; it comes back as the
    // answer.
    try {
        *out = *walker.refP();
    } catch (int thrown) {
        return thrown;
    }
    return 0;
}

int FSrGetVolumeFromHFSVolName(const SuperString& hfsPath, ustring* posixPath, FSRef* out) {
    std::string text = ToUTF8(hfsPath);
    size_t colon = text.find(':');
    // A non-empty volume label must come before the first colon.
    if (colon == std::string::npos || colon == 0) return kFS_NoSuchVolume;
    std::string mount = FindVolumeByLabel(text.substr(0, colon));
    if (mount.empty()) return kFS_NoSuchVolume;
    // Further HFS components below the volume.
    std::string rest = text.substr(colon + 1);
    std::string path = mount;
    size_t start = 0;
    // "Disk:a:b" gives <mount>/a/b; empty components, as in "Disk::a", are skipped, and "." or
    // ".." refuses the whole path.
    while (start < rest.size()) {
        size_t next = rest.find(':', start);
        std::string name = rest.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (!name.empty()) {
            if (name == "." || name == "..") return kFS_NoSuchVolume;
            path = Join(path, name);
        }
        if (next == std::string::npos) break;
        start = next + 1;
    }
    FSRef ref;
    // The built path must open with links resolved; the outputs are written only then.
    int err = FSrCreateFromPath(ToU(path), &ref, true);
    if (err) return err;
    if (posixPath) *posixPath = ToU(path);
    if (out) *out = ref;
    return 0;
}

int FSrFixVolumePath(ustring* path) {
    // Always answers 0: the path is rewritten when a repair works and left untouched otherwise.
    if (!path) return 0;
    std::string name, rest;
    if (!SplitVolumePath(ToStd(*path), &name, &rest)) return 0;
    FSRef ref;
    // Only the volume part is tested: when "/Volumes/NAME" opens, nothing changes even if the rest
    // of the path is missing.
    if (FSrCreateFromPath(ToU(kVolumesPrefix + name), &ref, true) == 0) return 0;
    ustring repaired = *path;
    // The name as written is tried first, then the upper-cased name.
    if (LookUpVolumeByName(&repaired, false) == 0 || LookUpVolumeByName(&repaired, true) == 0)
        *path = repaired;
    return 0;
}

int FSrResolveVolumePath(ustring* path, FSRef* out) {
    if (!path || !out) return kFS_Param;
    // A plain look-up, with no link resolution and no component walk.
    int err = FSrCreateFromPath(*path, out, false);
    if (err == 0) return 0;
    // Only a "/Volumes/" path has a volume part to repair.
    std::string name, rest;
    if (!SplitVolumePath(ToStd(*path), &name, &rest)) return err;
    ustring repaired = *path;
    // The name as written first; on failure the upper-cased name is tried on a fresh copy of the
    // caller's text.
    err = LookUpVolumeByName(&repaired, false);
    if (err) {
        repaired = *path;
        err = LookUpVolumeByName(&repaired, true);
    }
    if (err) return err;
    err = FSrCreateFromPath(repaired, out, false);
    // The caller's text changes only when the repaired path opens.
    if (err == 0) *path = repaired;
    return err;
}

int FSrEnsureHFSVolName(ustring*) {
    // Always answers no such volume; the argument is never touched.
    return kFS_NoSuchVolume;
}

// ---------------------------------------------------------------------------
// Standard folders

int FSrFindFolder(short vRefNum, OSType folderType, FSRef* out) {
    if (!out) return kFS_Param;
    // The platform is asked with its create flag set.
    int err = FSFindFolder(vRefNum, folderType, true, out);
    if (err == 0) return 0;
    {
        SuperString label;
        label.ssprintf("$$$ Error FSFindFolder (vRefNum: %d): <%s>", int(vRefNum),
                       OSTypeToString(folderType).utf8_cstr());
        LogErr(label.utf8_cstr(), err);
    }
    std::string failedFolder;
    // Fallbacks by type: the user's home is the desktop's parent, downloads become the desktop
    // itself, temporary items go through TempFallbacks, and the trash becomes a folder on the
    // volume; any other type answers the first error.
    switch (folderType) {
    case Code("cusr"): {
        FSRef desktop;
        int deskErr = FSFindFolder(vRefNum, Code("desk"), true, &desktop);
        if (deskErr) {
            LogErr("### Error kDesktopFolderType", deskErr);
            break;
        }
        if (FSrGetParentFolder(desktop, out) == 0) err = 0;
        break;
    }
    case Code("down"): {
        int deskErr = FSFindFolder(vRefNum, Code("desk"), true, out);
        if (deskErr)
            LogErr("### Error kDesktopFolderType", deskErr);
        else
            err = 0;
        break;
    }
    case Code("temp"):
        err = TempFallbacks(vRefNum, err, out, &failedFolder);
        break;
    case Code("trsh"): {
        std::string where;
        int trashErr = FolderOnVolume(vRefNum, "Sonvi Trash", out, &where);
        if (trashErr == 0)
            err = 0;
        else if (!where.empty())
            failedFolder = where;
        break;
    }
    default:
        break;
    }
    // Only a failure that recorded a folder warns the user.
    if (err && !failedFolder.empty()) WarnWriteAccess(failedFolder);
    return err;
}

// ---------------------------------------------------------------------------
// Finding and creating by name

int FSrFolderExists(const FSRef& parent, const SuperString& name, bool* exists, FSRef* out,
                    bool resolveInPlace) {
    bool localExists = false;
    // These references bind to the caller's outputs or to locals, so every step below writes
    // straight through.
    bool& found = exists ? *exists : localExists;
    found = false;
    FSRef local;
    FSRef& item = out ? *out : local;
    int err = FSrObjectExists(parent, name, &found, &item);
    if (err || !found) {
        found = false;
        return err;
    }
    // Reset, so the resolve and folder-kind errors below answer with the flag false.
    found = false;
    FSRef copy = item;
    // resolveInPlace decides whether out ends up as the link's target or stays the link itself.
    FSRef& resolved = resolveInPlace ? item : copy;
    err = FSResolveAliasFile(&resolved);
    if (err) {
        LogErr(resolveInPlace ? "### Error FSrFolderExists::FSrResolveAlias1"
                              : "### Error FSrFolderExists::FSrResolveAlias2",
               err);
        return err;
    }
    bool isFolder = false;
    err = FSrIsFolder(resolved, &isFolder);
    if (err) {
        LogErr(resolveInPlace ? "### Error FSrFolderExists::FSrIsFolder1"
                              : "### Error FSrFolderExists::FSrIsFolder2",
               err);
        return err;
    }
    found = true;
    return 0;
}

int FSrCreateFolder(const FSRef& parent, const SuperString& name, FSRef* out) {
    // A name that is not a single component is refused before the platform is asked.
    if (!FSIsSafeName(name)) return kFS_BadName;
    FSRef local;
    return FSCreateFolder(parent, ToUTF8(name), out ? out : &local);
}

int FSrFindOrCreateFolder(const FSRef& parent, const SuperString& name, FSRef* out, bool* created,
                          bool resolveInPlace) {
    FSRef local;
    FSRef& item = out ? *out : local;
    for (;;) {
        bool exists = false;
        int err = FSrFolderExists(parent, name, &exists, &item, resolveInPlace);
        if (err) {
            LogErr("### Error FSrFindOrCreateFolder::FSrFolderExists", err);
            return err;
        }
        // created is rewritten on each pass, so after another creator wins the race it ends false.
        if (created) *created = !exists;
        if (exists) return 0;
        err = FSrCreateFolder(parent, name, &item);
        if (err == kFS_DuplicateName) continue; // another thread made it meanwhile
        if (err) {
            LogErr("### Error FSrFindOrCreateFolder::FSrCreateFolder", err);
            // Logs the parent labelled with the name, even while reference logging is off.
            LogFSRef(name.utf8_cstr(), parent, true);
        }
        return err;
    }
}

int FSrFileExists(const FSRef& parent, const SuperString& name, bool* exists, FSRef* out) {
    if (!exists) {
        // A null flag raises an alert and answers not found, as there is nowhere to answer.
        SS_ASSERT(exists && "existsBP");
        return kFS_FileNotFound;
    }
    *exists = false;
    FSRef local;
    FSRef& item = out ? *out : local;
    bool found = false;
    int err = FSrObjectExists(parent, name, &found, &item);
    if (err || !found) return err;
    bool isFolder = false;
    err = FSrIsFolder(item, &isFolder);
    if (err) return err;
    *exists = !isFolder;
    return 0;
}

int FSrFindOrCreateFile(const FSRef& parent, const SuperString& name, FSRef* out, OSType fileType, OSType,
                        bool* created) {
    FSRef local;
    FSRef& item = out ? *out : local;
    bool found = false;
    int err = FSrObjectExists(parent, name, &found, &item);
    if (err) return err;
    if (created) *created = !found;
    if (found) return 0;
    // The file type "xxxx" asks to find only: a missing file answers not found and nothing is
    // made.
    if (fileType == Code("xxxx")) return kFS_FileNotFound;
    FSRef folder = parent;
    // The parent is resolved first, so a link to a folder makes the file inside its target.
    err = FSResolveAliasFile(&folder);
    if (err) {
        LogErr("### Error FSrFindOrCreateFile::FSrResolveAlias", err);
        return err;
    }
    err = FSCreateFile(folder, ToUTF8(name), &item);
    if (err) {
        LogErr("### Error FSCreateFileUnicode", err);
        Logf("<%s%s%s>\n", RefPath(folder).c_str(), "/", name.utf8_cstr());
        // created goes back to false, since nothing was made.
        if (created) *created = false;
    }
    return err;
}

int FSRefVecRemoveInvisible(std::vector<FSRef>& refs) {
    std::vector<FSRef> kept;
    kept.reserve(refs.size());
    for (const FSRef& ref : refs) {
        bool visible = true;
        // A reference that cannot be looked at is kept; the order is kept, and the answer is
        // always 0.
        if (FSrIsVisible(ref, &visible) != 0 || visible) kept.push_back(ref);
    }
    refs.swap(kept);
    return 0;
}

// ---------------------------------------------------------------------------
// Deleting

namespace {

bool IsSidecarName(const std::string& name) {
    static const std::string kSidecar = ".xattr";
    // The suffix alone is not a sidecar name: "a.xattr" is, ".xattr" is not.
    return name.size() > kSidecar.size() &&
           name.compare(name.size() - kSidecar.size(), kSidecar.size(), kSidecar) == 0;
}

int DeleteTree(const FSRef& item, bool keepFolder, bool viaTrash) {
    FSCatalogInfo info;
    // The object itself is looked at: a link is a leaf and is removed, never
    // entered.
    if (int err = FSGetCatalogInfo(item, kFSCatInfoNodeFlags, &info, nullptr, nullptr)) return err;
    // Anything that is not a folder, and any link even to a folder, is deleted as one object.
    if (!(info.nodeFlags & kFSNodeIsDirectoryMask) || (info.nodeFlags & kFSNodeIsSymlinkMask)) {
        FSRef file = item;
        return FSrDeleteFile(&file, viaTrash);
    }
    std::vector<std::string> names;
    if (int err = FSListFolder(item, &names)) return err;
    // Sidecars last: each goes with the first object it belongs to, and may
    // still be waiting in the deletion queue when its name comes up.
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return !IsSidecarName(n); });
    // Leaf names of sidecars already removed with their owners, skipped when their turn comes.
    std::set<std::string> gone;
    for (const std::string& name : names) {
        if (gone.count(name)) continue;
        FSRef child;
        if (int err = FSMakeChildRef(item, name, &child)) {
            // A missing sidecar is skipped, as its owner may have been deleted before it.
            if (err == kFS_FileNotFound && IsSidecarName(name)) continue;
            return err;
        }
        FSRef sidecar;
        // The sidecar's leaf name is recorded before the child goes, since deleting the child
        // takes its sidecar too.
        if (FSrGetSidecar(child, &sidecar)) gone.insert(sidecar.path.substr(sidecar.path.rfind('/') + 1));
        // Children are always emptied and removed; keepFolder applies only to the top folder.
        if (int err = DeleteTree(child, false, viaTrash)) return err;
    }
    // With keepFolder only the contents go, and the folder stays, empty.
    if (keepFolder) return 0;
    FSRef folder = item;
    return FSrDeleteFile(&folder, viaTrash);
}

} // namespace

int FSrDeleteFolder(const FSRef& item, bool keepFolder, bool viaTrash) {
    try {
        // Thrown statuses and standard exceptions become status codes, so nothing is thrown out of
        // this call; bad_alloc and other standard exceptions each get a fixed code of their own.
        return DeleteTree(item, keepFolder, viaTrash);
    } catch (int err) {
        return err;
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (const std::exception&) {
        return -5361;
    }
}

void ThrowIf_FSErr(int err, const FSRef& ref) {
    // Sorts call it with every answer; success must cost nothing.
    if (err == 0) return;
    // On failure the stack trace is logged, an alert with the message and the object's path is
    // posted, and then the status is thrown.
    CFStackTraceLog();
    SuperString text = ErrStr("Error getting file name during sort", err);
    SuperString path;
    // When the path cannot be had it stays empty and the alert still shows.
    FSrGetPath(ref, &path);
    SuperString tail;
    tail.ssprintf(" <%s>", path.utf8_cstr());
    text.append(tail);
    PostAlert(text.c_str());
    throw err;
}

// ---------------------------------------------------------------------------
// Deleting through a reference

int CFileRef::Delete(bool viaTrash, bool onlyIfEmpty) {
    FSRef item;
    try {
        // refP throws an int status when no reference can be made; it is answered as the status.
        item = *refP();
    } catch (int err) {
        return err;
    }
    bool isFolder = false;
    if (int err = FSrIsFolder(item, &isFolder)) return err;
    // Emptiness is settled before anything moves: a folder that holds
    // anything stays where it is and the caller hears of it.
    if (isFolder && onlyIfEmpty) {
        unsigned int count = 0;
        if (int err = FSrCountFilesInFolder(item, &count)) return err;
        if (count != 0) return kFS_FolderNotEmpty;
    }
    int err = 0;
    if (isFolder && viaTrash) {
        // The folder moves into the trash first, and SetRef makes this object follow it there.
        if ((err = FSrMoveToTrash(&item))) return err;
        try {
            SetRef(item);
        } catch (int thrown) {
            return thrown;
        }
        // Already in the trash: its contents go from there, and so does the
        // trash's record of where it came from.
        err = FSrDeleteFolder(item, false, false);
        const std::string record = FSTrashInfoPath(item.path);
        // The record is removed only when the contents went and the folder lies in a trash's
        // "files" folder.
        if (err == 0 && !record.empty()) unlink(record.c_str());
    } else {
        err = FSrDeleteFolder(item, false, viaTrash);
    }
    if (err) return err;
    // Reference, alias, path and relative id are dropped only after success; a failure keeps them,
    // so the object still names what is left.
    DropRef();
    DropAlias();
    DropPath();
    i_relativeID = kRelativeID_NONE;
    return 0;
}

void CFileRef::Delete(const SuperString& path, bool viaTrash, bool onlyIfEmpty) {
    CFileRef ref(path);
    // Throws the status instead of answering it.
    if (int err = ref.Delete(viaTrash, onlyIfEmpty)) throw err;
}

int CFileRef::Trash() {
    FSRef item;
    try {
        item = *refP();
    } catch (int err) {
        return err;
    }
    // On success SetRef makes this object follow its item into the trash.
    if (int err = FSrMoveToTrash(&item)) return err;
    try {
        SetRef(item);
    } catch (int err) {
        return err;
    }
    return 0;
}
