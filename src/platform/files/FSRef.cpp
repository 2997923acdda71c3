/*
 * Implements file references on top of POSIX paths. An FSRef holds a canonical path together with
 * the device and inode found there, and each operation that takes one first checks that the path
 * still leads to that same device and inode. A name not found as written is searched again in the
 * other Unicode normalisation. Volumes get negative numbers from the mount table, kept in one
 * mutex-guarded list that only grows. Folder resolution inside a ScResolvedFolders scope is cached
 * per thread and cleared by this thread's renames, moves and deletions.
 */
#include "platform/files/FSRef.h"
#include "platform/files/ScResolvedFolders.h"
#include "platform/files/FSTempFolderName.h"
#include "platform/files/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The folders resolved on this thread while a ScResolvedFolders lives: a
// folder as asked for, to its resolved path.
thread_local std::unordered_map<std::string, std::string>* t_resolvedFolders = nullptr;

// What this thread renames, moves or removes may change what a folder path
// leads to.
void ForgetResolvedFolders() {
    if (t_resolvedFolders) t_resolvedFolders->clear();
}

// realpath of a folder, remembered while a ScResolvedFolders lives.
bool ResolveFolder(const std::string& folder, char* buffer) {
    if (t_resolvedFolders) {
        const auto known = t_resolvedFolders->find(folder);
        if (known != t_resolvedFolders->end()) {
            // Copies the remembered path together with its terminating NUL, as realpath would have
            // written it.
            std::memcpy(buffer, known->second.c_str(), known->second.size() + 1);
            return true;
        }
    }
    if (!realpath(folder.c_str(), buffer)) return false;
    // Only successful look-ups are remembered; a failure is asked again next time.
    if (t_resolvedFolders) t_resolvedFolders->emplace(folder, buffer);
    return true;
}

constexpr double kUnixToAbsolute = 978307200.0;

double ToAbsolute(const struct statx_timestamp& t) {
    // Counts seconds from a later origin than the Unix epoch. A tv_sec equal to kUnixToAbsolute
    // with tv_nsec 500000000 gives 0.5, and earlier times give negative values.
    return double(t.tv_sec) - kUnixToAbsolute + double(t.tv_nsec) / 1e9;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // A path with no slash, or whose only slash leads, has the root as its parent: "a" and "/a"
    // both give "/".
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    // The root is its own leaf; otherwise the leaf is everything after the last slash, so "/a/b"
    // gives "b".
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash under the root: "/" and "x" join to "/x".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool BadName(const std::string& name) {
    // Rejects anything that could not be a single entry of one folder: an empty name, the dot
    // names, or a name holding a slash or NUL.
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
           name.find('\0') != std::string::npos;
}

std::string Normalized(const std::string& text, QString::NormalizationForm form) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(form).toStdString();
}

// Fills ref from an lstat of a path already made canonical.
int StatInto(const std::string& path, FSRef* out, bool* isDirectory, struct stat* looked = nullptr) {
    struct stat st;
    // lstat is used, so a link describes itself and not what it points to.
    if (lstat(path.c_str(), &st) != 0) return FSLastErr();
    if (looked) *looked = st;
    out->path = path;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return 0;
}

// The folders are resolved (links and ".." in them), the last component is
// kept as written unless it is "." or "..".
int Canonical(const std::string& given, std::string* out) {
    std::string path = given;
    if (path.empty()) path = "/";
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return FSLastErr();
        path = Join(cwd, path);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Example: with the working folder /home/u, "a/./b/" becomes "/home/u/a/./b", its leaf is "b",
    // and its folder resolves to "/home/u/a", giving "/home/u/a/b". Keeping the leaf unresolved
    // lets a symbolic link be referred to as itself.
    std::string leaf = LeafOf(path);
    char buffer[PATH_MAX];
    // The root and the dot leaves are resolved whole, since they name a folder rather than an
    // entry within one.
    if (path == "/" || leaf == "." || leaf == "..") {
        if (!realpath(path.c_str(), buffer)) return FSLastErr();
        *out = buffer;
        return 0;
    }
    if (!ResolveFolder(ParentOf(path), buffer)) return FSLastErr();
    *out = Join(buffer, leaf);
    return 0;
}

// An entry of the folder whose name matches in NFC; exact names win.
bool FindByNormalizedName(const std::string& folder, const std::string& name, std::string* found) {
    // Each entry is normalised to NFC in readdir order and the first match is taken, so the cost
    // grows with the size of the folder.
    const std::string wanted = Normalized(name, QString::NormalizationForm_C);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool ok = false;
    while (dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (Normalized(candidate, QString::NormalizationForm_C) == wanted) {
            *found = candidate;
            ok = true;
            break;
        }
    }
    closedir(dir);
    return ok;
}

// Walks the path component by component, matching each name in any
// normalisation.
int WalkNormalized(const std::string& path, std::string* out) {
    std::string current = "/";
    size_t pos = 1;
    // pos points just past the slash that ended the previous component. After the last component
    // it is one beyond the end, so pos <= size further down means more components follow.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string component = path.substr(pos, next - pos);
        pos = next + 1;
        if (component.empty() || component == ".") continue;
        // ".." goes up from what has been resolved so far, not from the text as written.
        if (component == "..") {
            current = ParentOf(current);
            continue;
        }
        std::string candidate = Join(current, component);
        struct stat st;
        // The name as written is tried first; only when it is missing is the folder searched for
        // an entry of the same NFC form.
        if (lstat(candidate.c_str(), &st) != 0) {
            std::string found;
            if (!FindByNormalizedName(current, component, &found)) return kFS_FileNotFound;
            candidate = Join(current, found);
        }
        // Folders on the way are followed like the plain look-up follows them.
        if (pos <= path.size()) {
            char buffer[PATH_MAX];
            if (!realpath(candidate.c_str(), buffer)) return FSLastErr();
            candidate = buffer;
        }
        current = candidate;
    }
    *out = current;
    return 0;
}

// ---- Volumes ----

struct VolumeRec {
    dev_t dev;
    short number;
    std::string mountPoint;
    std::string source;
    std::string fsType;
};

std::mutex& VolumeMutex() {
    static std::mutex m;
    return m;
}
std::vector<VolumeRec>& Volumes() {
    static std::vector<VolumeRec> v;
    return v;
}
short& NextVolumeNumber() {
    // Numbers are handed out downward from -1: the first mount read gets -1, the next one -2.
    static short n = -1;
    return n;
}

VolumeRec* FindVolumeLocked(dev_t dev) {
    for (auto& v : Volumes())
        if (v.dev == dev) return &v;
    return nullptr;
}

VolumeRec* FindVolumeLocked(short number) {
    for (auto& v : Volumes())
        if (v.number == number) return &v;
    return nullptr;
}

void AddVolumeLocked(dev_t dev, const std::string& mountPoint, const std::string& source,
                     const std::string& fsType) {
    // A device already listed keeps its number, so rereading the mount table never renumbers
    // anything.
    if (FindVolumeLocked(dev)) return;
    // Far from the special values, which sit near -32767.
    if (NextVolumeNumber() < -30000) return;
    // The post-decrement gives this volume the current number and moves the counter on. Entries
    // are never removed, so a number is never handed out twice.
    Volumes().push_back({dev, NextVolumeNumber()--, mountPoint, source, fsType});
}

// New mounts get numbers after the ones already given; numbers never change.
void ReadMountInfoLocked() {
    for (const MountEntry& mount : ReadMountTable()) {
        // Bind mounts of part of a file system do not name its volume.
        if (!mount.hasDevice || mount.root != "/") continue;
        struct stat st;
        dev_t dev = makedev(mount.major, mount.minor);
        // Some file systems (btrfs subvolumes) show another device to stat.
        if (stat(mount.mountPoint.c_str(), &st) == 0 && st.st_dev != dev) dev = st.st_dev;
        AddVolumeLocked(dev, mount.mountPoint, mount.source, mount.fsType);
    }
}

void EnsureVolumesLocked() {
    // The mount table is read on first use only; later misses reread it in VolumeNumberFor.
    if (Volumes().empty()) ReadMountInfoLocked();
}

// The top of the path's file system: the highest folder still on its device.
std::string MountPointOf(const std::string& path, dev_t dev) {
    std::string current = path;
    for (;;) {
        if (current == "/") return current;
        std::string parent = ParentOf(current);
        struct stat st;
        // Climbs while the parent lies on the same device; the last folder before the device
        // changes, or the root, is the mount point. Example: /mnt/usb/a on its own device, with
        // /mnt on another, gives /mnt/usb.
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev) return current;
        current = parent;
    }
}

int VolumeNumberFor(dev_t dev, const std::string& pathOnIt, short* out) {
    std::lock_guard lock(VolumeMutex());
    EnsureVolumesLocked();
    VolumeRec* v = FindVolumeLocked(dev);
    if (!v) {
        // A device not yet listed may have been mounted since the last read.
        ReadMountInfoLocked();
        v = FindVolumeLocked(dev);
    }
    if (!v && !pathOnIt.empty()) {
        // If the device is still unknown because the table does not name it, it is added with a
        // mount point found by climbing the path and with no source or type.
        AddVolumeLocked(dev, MountPointOf(pathOnIt, dev), "", "");
        v = FindVolumeLocked(dev);
    }
    if (!v) return kFS_NoSuchVolume;
    *out = v->number;
    return 0;
}

std::string HomePath() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home) return home;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

std::string XdgPath(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Only an absolute value is taken; a relative or empty one falls back to the folder under
    // home.
    if (value && *value == '/') return value;
    return Join(HomePath(), fallback);
}

bool IsSpecialVolume(short v) {
    // Values from kFS_OnAppropriateDisk up to kFS_UserDomain, inclusive, are not volume numbers;
    // the functions below read them as the home volume.
    return v <= kFS_UserDomain && v >= kFS_OnAppropriateDisk;
}

int HomeVolume(short* out) {
    FSRef home;
    if (int err = FSPathMakeRef(HomePath(), &home)) return err;
    return FSGetVRefNum(home, out);
}

std::string QtPlace(QStandardPaths::StandardLocation where, const char* fallback) {
    QString place = QStandardPaths::writableLocation(where);
    // Qt returns an empty string when it knows no such place.
    return place.isEmpty() ? Join(HomePath(), fallback) : place.toStdString();
}

// A private folder of ours: made 0700, never a link, owned by us.
int MakePrivateFolder(const std::string& path, dev_t wantedDev, bool checkDev) {
    // An existing entry is accepted here and checked below instead.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FSLastErr();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return FSLastErr();
    // lstat keeps a link to a folder from passing as a folder, and a folder owned by another user
    // is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return kFS_AccessDenied;
    // Group and other permission bits are removed; a folder that is already private is left
    // untouched.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return FSLastErr();
    // With checkDev the folder must lie on wantedDev; without it the device is not looked at.
    if (checkDev && st.st_dev != wantedDev) return kFS_DiffVolume;
    if (access(path.c_str(), W_OK | X_OK) != 0) return FSLastErr();
    return 0;
}

} // namespace

// Only the outermost scope on a thread makes the map; nested scopes share it, and their
// destructors leave it alone.
ScResolvedFolders::ScResolvedFolders() : i_outerB(t_resolvedFolders == nullptr) {
    if (i_outerB) t_resolvedFolders = new std::unordered_map<std::string, std::string>;
}

ScResolvedFolders::~ScResolvedFolders() {
    if (!i_outerB) return;
    delete t_resolvedFolders;
    t_resolvedFolders = nullptr;
}

// Any errno not listed maps to kFS_IOErr. ENOTEMPTY becomes kFS_FileBusy, like EBUSY.
int FSErrFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return kFS_FileNotFound;
    case EEXIST:
        return kFS_DuplicateName;
    case EACCES:
    case EPERM:
        return kFS_AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return kFS_DiskFull;
    case EIO:
        return kFS_IOErr;
    case EBUSY:
    case ENOTEMPTY:
        return kFS_FileBusy;
    case EINVAL:
        return kFS_Param;
    case ENOMEM:
        return kFS_MemFull;
    case ENOTDIR:
        return kFS_DirNotFound;
    case ENAMETOOLONG:
        return kFS_BadName;
    case EROFS:
        return kFS_WriteProtected;
    case EMFILE:
    case ENFILE:
        return kFS_TooManyFiles;
    case EISDIR:
        return kFS_NotAFile;
    case EXDEV:
        return kFS_DiffVolume;
    default:
        return kFS_IOErr;
    }
}

int FSLastErr() {
    return FSErrFromErrno(errno);
}

int FSPathMakeRef(const char* path, FSRef* out, bool* isDirectory) {
    // A null path is treated as the empty string, which Canonical reads as the root.
    return FSPathMakeRef(std::string(path ? path : ""), out, isDirectory);
}

int FSPathMakeRef(const std::string& path, FSRef* out, bool* isDirectory) {
    return FSPathMakeRefLooked(path, out, isDirectory, nullptr);
}

int FSPathMakeRefLooked(const std::string& path, FSRef* out, bool* isDirectory, struct stat* looked) {
    if (!out) return kFS_Param;
    if (path.find('\0') != std::string::npos) return kFS_BadName;
    std::string canonical;
    int err = Canonical(path, &canonical);
    if (err == 0) err = StatInto(canonical, out, isDirectory, looked);
    // Only a missing name is retried; success, or any other error, returns at once.
    if (err != kFS_FileNotFound) return err;
    // Names may be stored in the other normalisation than they are asked in.
    std::string absolute = path.empty() ? "/" : path;
    if (absolute[0] != '/') {
        // A relative path is made absolute against the working folder before normalising, so the
        // walk below has a root to start from.
        if (Canonical(".", &canonical) != 0) return err;
        absolute = Join(canonical, absolute);
    }
    // The whole path is tried in NFC and then in NFD; a form identical to the given text is
    // skipped, since it has already failed.
    for (auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        std::string other = Normalized(absolute, form);
        if (other == absolute) continue;
        if (Canonical(other, &canonical) == 0 && StatInto(canonical, out, isDirectory, looked) == 0) return 0;
    }
    // Last, each component is matched on its own, for paths that mix both forms. If everything
    // fails, the first error is returned.
    if (WalkNormalized(absolute, &canonical) == 0 && StatInto(canonical, out, isDirectory, looked) == 0) return 0;
    return err;
}

int FSVerifyRef(const FSRef& ref) {
    if (ref.IsNull()) return kFS_Param;
    struct stat st;
    if (lstat(ref.path.c_str(), &st) != 0) return FSLastErr();
    // The path now leads to another object, so the reference counts as gone.
    if (st.st_dev != ref.dev || st.st_ino != ref.ino) return kFS_FileNotFound;
    return 0;
}

int FSRefMakePath(const FSRef& ref, std::string* out) {
    if (int err = FSVerifyRef(ref)) return err;
    if (out) *out = ref.path;
    return 0;
}

int FSGetCatalogInfo(const FSRef& ref, UInt32 whichInfo, FSCatalogInfo* info, std::string* name,
                     FSRef* parent) {
    if (ref.IsNull()) return kFS_Param;
    struct statx stx;
    // STATX_BTIME asks for the birth time as well, and AT_SYMLINK_NOFOLLOW describes a link
    // itself.
    if (statx(AT_FDCWD, ref.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return FSLastErr();
    // This is the same identity check as FSVerifyRef, made on the statx result so only one look is
    // needed.
    if (makedev(stx.stx_dev_major, stx.stx_dev_minor) != ref.dev || stx.stx_ino != ref.ino)
        return kFS_FileNotFound;
    if (info) {
        *info = FSCatalogInfo();
        bool isDir = S_ISDIR(stx.stx_mode);
        if (isDir) info->nodeFlags |= kFSNodeIsDirectoryMask;
        if (S_ISLNK(stx.stx_mode)) info->nodeFlags |= kFSNodeIsSymlinkMask;
        if (stx.stx_attributes & STATX_ATTR_IMMUTABLE) info->nodeFlags |= kFSNodeLockedMask;
        info->nodeID = stx.stx_ino;
        info->contentModDate = ToAbsolute(stx.stx_mtime);
        info->accessDate = ToAbsolute(stx.stx_atime);
        // File systems that keep no birth time leave STATX_BTIME out of the mask, and the
        // modification time stands in.
        info->createDate = (stx.stx_mask & STATX_BTIME) ? ToAbsolute(stx.stx_btime) : info->contentModDate;
        info->permissions = stx.stx_mode;
        info->userID = stx.stx_uid;
        info->groupID = stx.stx_gid;
        // Folders report a size of 0.
        info->dataLogicalSize = isDir ? 0 : stx.stx_size;
        if (whichInfo & kFSCatInfoVolume) {
            short v = 0;
            // A volume that cannot be numbered fails the whole call, with info already partly
            // filled.
            if (int err = VolumeNumberFor(ref.dev, ref.path, &v)) return err;
            info->volume = v;
        }
        if (whichInfo & kFSCatInfoParentDirID) {
            struct stat st;
            // A failed lstat of the parent leaves parentDirID at its default.
            if (lstat(ParentOf(ref.path).c_str(), &st) == 0) info->parentDirID = st.st_ino;
        }
        // The valence is counted only for folders and only when asked, since counting reads the
        // whole folder; the dot names are not counted.
        if (isDir && (whichInfo & kFSCatInfoValence)) {
            DIR* dir = opendir(ref.path.c_str());
            if (!dir) return FSLastErr();
            UInt32 count = 0;
            while (dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
            closedir(dir);
            info->valence = count;
        }
    }
    if (name) *name = LeafOf(ref.path);
    if (parent) {
        // The root is its own parent.
        if (int err = StatInto(ParentOf(ref.path), parent, nullptr)) return err;
    }
    return 0;
}

// The exact name is tried first; only a missing one is searched for in another normalisation.
int FSMakeChildRef(const FSRef& folder, const std::string& name, FSRef* out) {
    if (!out) return kFS_Param;
    if (BadName(name)) return kFS_BadName;
    if (int err = FSVerifyRef(folder)) return err;
    std::string path = Join(folder.path, name);
    int err = StatInto(path, out, nullptr);
    if (err != kFS_FileNotFound) return err;
    std::string found;
    if (!FindByNormalizedName(folder.path, name, &found)) return err;
    return StatInto(Join(folder.path, found), out, nullptr);
}

int FSListFolder(const FSRef& folder, std::vector<std::string>* names) {
    if (int err = FSVerifyRef(folder)) return err;
    DIR* dir = opendir(folder.path.c_str());
    if (!dir) return FSLastErr();
    names->clear();
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    closedir(dir);
    // Names are sorted bytewise, so the order does not depend on readdir.
    std::sort(names->begin(), names->end());
    return 0;
}

int FSCreateFile(const FSRef& folder, const std::string& name, FSRef* out) {
    if (BadName(name)) return kFS_BadName;
    if (int err = FSVerifyRef(folder)) return err;
    std::string path = Join(folder.path, name);
    // O_EXCL makes an existing name fail with EEXIST, which is reported as kFS_DuplicateName,
    // instead of opening that file.
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return FSLastErr();
    close(fd);
    FSRef made;
    if (int err = StatInto(path, &made, nullptr)) return err;
    if (out) *out = made;
    return 0;
}

int FSCreateFolder(const FSRef& folder, const std::string& name, FSRef* out, mode_t mode) {
    if (BadName(name)) return kFS_BadName;
    if (int err = FSVerifyRef(folder)) return err;
    std::string path = Join(folder.path, name);
    // mode goes to mkdir and is therefore reduced by the process umask.
    if (mkdir(path.c_str(), mode) != 0) return FSLastErr();
    FSRef made;
    if (int err = StatInto(path, &made, nullptr)) return err;
    if (out) *out = made;
    return 0;
}

int FSDeleteObject(const FSRef& ref) {
    if (int err = FSVerifyRef(ref)) return err;
    struct stat st;
    if (lstat(ref.path.c_str(), &st) != 0) return FSLastErr();
    // The cache is cleared before the removal, so any folder path remembered on this thread is
    // looked up afresh.
    ForgetResolvedFolders();
    // A folder is removed only when empty; ENOTEMPTY comes back as kFS_FileBusy.
    int rc = S_ISDIR(st.st_mode) ? rmdir(ref.path.c_str()) : unlink(ref.path.c_str());
    return rc == 0 ? 0 : FSLastErr();
}

namespace {

// rename that never replaces; EINVAL from file systems without the flag.
int RenameNoReplace(const std::string& from, const std::string& to) {
    ForgetResolvedFolders();
    // RENAME_NOREPLACE fails with EEXIST rather than replacing the target. EINVAL and ENOSYS mean
    // the flag is unsupported and lead to the fallbacks below.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return FSLastErr();
    // link(2) claims the new name atomically, so a file made there meanwhile
    // is never replaced.
    if (link(from.c_str(), to.c_str()) == 0) {
        // If the old name cannot be removed, the new link is taken away again so the file keeps a
        // single name.
        if (unlink(from.c_str()) == 0) return 0;
        int err = FSLastErr();
        unlink(to.c_str());
        return err;
    }
    if (errno == EEXIST) return kFS_DuplicateName;
    // Any other link failure ends here; these four mean a hard link is not possible for this
    // object or file system.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) return FSLastErr();
    // Folders, and file systems without hard links: check, then rename.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return kFS_DuplicateName;
    if (rename(from.c_str(), to.c_str()) != 0) return FSLastErr();
    return 0;
}

} // namespace

int FSRenameNoReplace(FSRef* ref, const std::string& newName) {
    if (!ref) return kFS_Param;
    if (BadName(newName)) return kFS_BadName;
    if (int err = FSVerifyRef(*ref)) return err;
    // The root has no parent folder to be renamed in.
    if (ref->path == "/") return kFS_Param;
    std::string to = Join(ParentOf(ref->path), newName);
    // Renaming to the current name succeeds without touching the disk.
    if (to == ref->path) return 0;
    if (int err = RenameNoReplace(ref->path, to)) return err;
    // Only the path changes; the device and inode still describe the same object.
    ref->path = to;
    return 0;
}

int FSMoveObject(FSRef* ref, const FSRef& folder) {
    if (!ref) return kFS_Param;
    if (int err = FSVerifyRef(*ref)) return err;
    if (int err = FSVerifyRef(folder)) return err;
    // A move is a rename, and a rename cannot cross devices.
    if (ref->dev != folder.dev) return kFS_DiffVolume;
    // The object keeps its leaf name in the new folder.
    std::string to = Join(folder.path, LeafOf(ref->path));
    if (to == ref->path) return 0;
    if (int err = RenameNoReplace(ref->path, to)) return err;
    ref->path = to;
    return 0;
}

int FSExchangeObjects(FSRef* a, FSRef* b) {
    if (!a || !b) return kFS_Param;
    if (int err = FSVerifyRef(*a)) return err;
    if (int err = FSVerifyRef(*b)) return err;
    if (a->dev != b->dev) return kFS_DiffVolume;
    ForgetResolvedFolders();
    // RENAME_EXCHANGE swaps both names in one step.
    if (renameat2(AT_FDCWD, a->path.c_str(), AT_FDCWD, b->path.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return FSLastErr();
        static std::atomic<unsigned> counter{0};
        // The fallback uses three renames through a hidden name in a's folder, made unique by the
        // process id and a counter: a to hidden, b to a, then hidden to b. A failure undoes the
        // earlier steps as far as it can.
        std::string hidden = Join(ParentOf(a->path), ".sonvi-exchange-" + std::to_string(getpid()) + "-" +
                                                         std::to_string(++counter));
        if (int err = RenameNoReplace(a->path, hidden)) return err;
        if (rename(b->path.c_str(), a->path.c_str()) != 0) {
            int err = FSLastErr();
            rename(hidden.c_str(), a->path.c_str());
            return err;
        }
        if (rename(hidden.c_str(), b->path.c_str()) != 0) {
            int err = FSLastErr();
            // Put both back where they were.
            rename(a->path.c_str(), b->path.c_str());
            rename(hidden.c_str(), a->path.c_str());
            return err;
        }
    }
    // Each ref follows its object, whose name is now the other's former path.
    std::swap(a->path, b->path);
    return 0;
}

int FSIsAliasFile(const FSRef& ref, bool* isAlias, bool* isFolder) {
    if (int err = FSVerifyRef(ref)) return err;
    struct stat st;
    if (lstat(ref.path.c_str(), &st) != 0) return FSLastErr();
    // Only symbolic links count as aliases.
    bool link = S_ISLNK(st.st_mode);
    if (isAlias) *isAlias = link;
    if (isFolder) {
        struct stat target;
        *isFolder = stat(ref.path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    return 0;
}

int FSResolveAliasFile(FSRef* ref, bool* targetIsFolder, bool* wasAliased) {
    if (!ref) return kFS_Param;
    if (wasAliased) *wasAliased = false;
    bool link = false, folder = false;
    if (int err = FSIsAliasFile(*ref, &link, &folder)) return err;
    if (targetIsFolder) *targetIsFolder = folder;
    if (!link) return 0;
    char buffer[PATH_MAX];
    // realpath follows the whole chain of links; a dangling link gives kFS_FileNotFound.
    if (!realpath(ref->path.c_str(), buffer)) return errno == ENOENT ? kFS_FileNotFound : FSLastErr();
    FSRef target;
    // On any failure *ref is left as it was.
    if (int err = StatInto(buffer, &target, targetIsFolder)) return err;
    *ref = target;
    if (wasAliased) *wasAliased = true;
    return 0;
}

int FSCreateAliasFile(const FSRef& folder, const std::string& name, const std::string& targetPath,
                      FSRef* out) {
    if (BadName(name)) return kFS_BadName;
    if (int err = FSVerifyRef(folder)) return err;
    std::string path = Join(folder.path, name);
    // The target text is stored as given and need not exist.
    if (symlink(targetPath.c_str(), path.c_str()) != 0) return FSLastErr();
    FSRef made;
    if (int err = StatInto(path, &made, nullptr)) return err;
    if (out) *out = made;
    return 0;
}

int FSGetVRefNum(const FSRef& ref, short* vRefNum) {
    if (!vRefNum) return kFS_Param;
    if (int err = FSVerifyRef(ref)) return err;
    return VolumeNumberFor(ref.dev, ref.path, vRefNum);
}

int FSGetVolumeMountPoint(short vRefNum, std::string* mountPoint) {
    // The special values are replaced by the home volume's number before the look-up.
    if (IsSpecialVolume(vRefNum)) {
        if (int err = HomeVolume(&vRefNum)) return err;
    }
    std::lock_guard lock(VolumeMutex());
    EnsureVolumesLocked();
    VolumeRec* v = FindVolumeLocked(vRefNum);
    if (!v) return kFS_NoSuchVolume;
    if (mountPoint) *mountPoint = v->mountPoint;
    return 0;
}

int FSGetVolumeRoot(short vRefNum, FSRef* root) {
    std::string mountPoint;
    if (int err = FSGetVolumeMountPoint(vRefNum, &mountPoint)) return err;
    int err = FSPathMakeRef(mountPoint, root);
    // A volume whose mount point no longer exists is reported as gone rather than as a missing
    // file.
    return err == kFS_FileNotFound ? kFS_NoSuchVolume : err;
}

int FSGetVolumeName(short vRefNum, std::string* name) {
    std::string mountPoint;
    if (int err = FSGetVolumeMountPoint(vRefNum, &mountPoint)) return err;
    // The name is the last part of the mount point, so the root volume is named "/".
    if (name) *name = LeafOf(mountPoint);
    return 0;
}

std::vector<short> FSGetVolumeList() {
    std::lock_guard lock(VolumeMutex());
    // The mount table is reread on every call. Numbers given earlier stay in the list even when
    // their mounts are gone.
    ReadMountInfoLocked();
    std::vector<short> numbers;
    for (const auto& v : Volumes()) numbers.push_back(v.number);
    return numbers;
}

int FSGetVolumeDevice(short vRefNum, std::string* source, std::string* fsType) {
    if (IsSpecialVolume(vRefNum)) {
        if (int err = HomeVolume(&vRefNum)) return err;
    }
    std::lock_guard lock(VolumeMutex());
    EnsureVolumesLocked();
    VolumeRec* v = FindVolumeLocked(vRefNum);
    if (!v) return kFS_NoSuchVolume;
    if (source) *source = v->source;
    if (fsType) *fsType = v->fsType;
    return 0;
}

int FSMakePath(const std::string& path, mode_t mode) {
    if (path.empty() || path[0] != '/') return kFS_Param;
    size_t pos = 1;
    for (;;) {
        size_t next = path.find('/', pos);
        std::string prefix = path.substr(0, next);
        // Each prefix is made in turn and existing ones are skipped: "/a/b" makes "/a" and then
        // "/a/b", both with mode.
        if (!prefix.empty() && mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return FSLastErr();
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FSLastErr();
    // An existing non-folder at the end answers kFS_DirNotFound.
    return S_ISDIR(st.st_mode) ? 0 : kFS_DirNotFound;
}

namespace {

// Packs four characters big-endian, so the first character goes in the top byte and the fourth in
// the lowest; a case label written as Code("docs") then equals the OSType value it names.
constexpr OSType Code(const char (&s)[5]) {
    return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
           OSType(UInt8(s[3]));
}

std::string CacheFolder() {
    // The folder sits under XDG_CACHE_HOME when that is an absolute path, else under .cache in the
    // home folder.
    return Join(XdgPath("XDG_CACHE_HOME", ".cache"), "Sonvi");
}

// The volume asked for, or the home volume for the special values; whether
// that is the home volume.
int WhichVolume(short vRefNum, short* volume, bool* isHome) {
    short home = 0;
    if (int err = HomeVolume(&home)) return err;
    *volume = IsSpecialVolume(vRefNum) ? home : vRefNum;
    *isHome = *volume == home;
    return 0;
}

} // namespace

int FSFindFolderPath(short vRefNum, OSType folderType, std::string* out) {
    if (!out) return kFS_Param;
    // The path is only computed here and nothing is made. Unknown codes answer kFS_FileNotFound.
    switch (folderType) {
    case Code("cusr"):
        *out = HomePath();
        return 0;
    case Code("desk"):
        *out = QtPlace(QStandardPaths::DesktopLocation, "Desktop");
        return 0;
    case Code("down"):
        *out = QtPlace(QStandardPaths::DownloadLocation, "Downloads");
        return 0;
    case Code("docs"):
        *out = QtPlace(QStandardPaths::DocumentsLocation, "Documents");
        return 0;
    case Code("musc"):
        *out = QtPlace(QStandardPaths::MusicLocation, "Music");
        return 0;
    case Code("apps"):
        *out = Join(XdgPath("XDG_DATA_HOME", ".local/share"), "applications");
        return 0;
    case Code("pref"):
        *out = XdgPath("XDG_CONFIG_HOME", ".config");
        return 0;
    case Code("asup"):
        *out = XdgPath("XDG_DATA_HOME", ".local/share");
        return 0;
    case Code("logs"):
        *out = XdgPath("XDG_STATE_HOME", ".local/state");
        return 0;
    case Code("macs"):
        *out = "/";
        return 0;
    case Code("flnt"):
    case Code("utmp"):
    case Code("mtmp"):
        *out = CacheFolder();
        return 0;
    case Code("trsh"):
    case Code("temp"): {
        short volume = 0;
        bool isHome = false;
        if (int err = WhichVolume(vRefNum, &volume, &isHome)) return err;
        // On the home volume, the trash follows XDG_DATA_HOME and temporary items go to the cache
        // folder.
        if (isHome) {
            *out = folderType == Code("trsh") ? Join(XdgPath("XDG_DATA_HOME", ".local/share"), "Trash")
                                              : CacheFolder();
            return 0;
        }
        std::string mountPoint;
        if (int err = FSGetVolumeMountPoint(volume, &mountPoint)) return err;
        std::string uid = std::to_string(geteuid());
        *out = Join(mountPoint, folderType == Code("trsh") ? ".Trash-" + uid : FSVolumeTempFolderName());
        return 0;
    }
    default:
        return kFS_FileNotFound;
    }
}

int FSFindFolder(short vRefNum, OSType folderType, bool create, FSRef* out) {
    if (!out) return kFS_Param;
    std::string path;
    if (int err = FSFindFolderPath(vRefNum, folderType, &path)) return err;
    // These folders are made private (0700, owned by the user, never a link) rather than merely
    // created.
    bool isPrivate = folderType == Code("temp") || folderType == Code("trsh") || folderType == Code("flnt") ||
                     folderType == Code("utmp") || folderType == Code("mtmp");
    if (create) {
        if (isPrivate) {
            // Any missing folders above are made with 0700 as well.
            if (int err = FSMakePath(ParentOf(path), 0700)) return err;
            short volume = 0;
            bool isHome = false;
            if (int err = WhichVolume(vRefNum, &volume, &isHome)) return err;
            FSRef root;
            // Only trash and temp on another volume must lie on that volume's device. Cache
            // folders may be anywhere, and root then stays empty.
            bool onVolume = !isHome && folderType != Code("flnt") && folderType != Code("utmp") &&
                            folderType != Code("mtmp");
            if (onVolume) {
                if (int err = FSGetVolumeRoot(volume, &root)) return err;
            }
            if (int err = MakePrivateFolder(path, root.dev, onVolume)) return err;
        } else if (int err = FSMakePath(path)) {
            return err;
        }
    }
    // Without create the folder need not exist, and FSPathMakeRef then fails for a missing one.
    return FSPathMakeRef(path, out);
}

int FSProgramTempFolder(short vRefNum, FSRef* out) {
    if (!out) return kFS_Param;
    short volume = 0;
    bool isHome = false;
    if (int err = WhichVolume(vRefNum, &volume, &isHome)) return err;
    // Another volume's own temp folder is tried first; any failure there falls back to the cache.
    if (!isHome) {
        std::string path;
        FSRef root;
        if (FSFindFolderPath(volume, Code("temp"), &path) == 0 && FSGetVolumeRoot(volume, &root) == 0 &&
            MakePrivateFolder(path, root.dev, true) == 0)
            return FSPathMakeRef(path, out);
    }
    // The fallback is a private Temp folder inside the cache folder.
    std::string path = Join(CacheFolder(), "Temp");
    if (int err = FSMakePath(CacheFolder(), 0700)) return err;
    if (int err = MakePrivateFolder(path, 0, false)) return err;
    return FSPathMakeRef(path, out);
}
