/*
 * Lists folder contents on disk and carries out file operations on CFileRef objects. FSrListFolder
 * reads a folder with readdir in batches, sorts the names, and builds FSrListedItem entries whose
 * kind comes from the directory entry or from a stat call; FSrGetCatInfoBulk and GetAsVec are
 * built on it. Two process-wide hooks, a full-disk-access warning and a fault hook whose nonzero
 * result becomes the listing's error at a given step, share one mutex and are copied out before
 * being called, so no callback runs with the lock held. The methods that change an object on disk
 * re-point the CFileRef with SetRef at the result and throw int codes, while CopyInto and CopyTo
 * return codes instead.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>

#include "files/CFileRef.h"
#include "files/FileCopy.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/FolderListing.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

namespace {

// Function-local statics are built on first use, so the hooks work even when called during other
// static initialization.
std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
FullDiskAccessWarnFn& WarnHook() {
    static FullDiskAccessWarnFn fn;
    return fn;
}
BulkListingFaultFn& FaultHook() {
    static BulkListingFaultFn fn;
    return fn;
}
// Guarded by HookMutex; only ever set to true, so exactly one warning in the process reports
// itself as the first.
bool s_fullDiskWarnPosted = false;

// The hook is copied under the lock and called outside it, so a hook may call
// FSrSetBulkListingFault without deadlocking. Step 0 comes before opendir, then steps 1, 2, … one
// per batch.
int InjectedFault(const std::string& path, int step) {
    BulkListingFaultFn fn;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        fn = FaultHook();
    }
    return fn ? fn(path, step) : 0;
}

void PostFullDiskAccessWarn() {
    bool first;
    FullDiskAccessWarnFn fn;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        first = !s_fullDiskWarnPosted;
        s_fullDiskWarnPosted = true;
        fn = WarnHook();
    }
    // With no hook installed the warning goes only to the log.
    if (fn)
        fn(first);
    else
        Logf("Full disk access warning (first time: %s)\n", YesOrNo(first));
}

// With 1000 entries the loop reads four full batches and then a fifth that hits the end of the
// folder.
constexpr size_t kBulkBatch = 250;

} // namespace

// The previous hook is swapped out and returned, so a caller can put it back later.
FullDiskAccessWarnFn FSrSetFullDiskAccessWarn(FullDiskAccessWarnFn fn) {
    std::lock_guard<std::mutex> lock(HookMutex());
    std::swap(WarnHook(), fn);
    return fn;
}

void FSrSetBulkListingFault(BulkListingFaultFn fn) {
    std::lock_guard<std::mutex> lock(HookMutex());
    FaultHook() = std::move(fn);
}

// names and isFolder are optional and, when given, stay parallel to refs. FSrListFolder empties
// items on failure, so on an error every vector comes back empty.
int FSrGetCatInfoBulk(const FSRef& folder, std::vector<FSRef>& refs, std::vector<SuperString>* names,
                      std::vector<char>* isFolder) {
    refs.clear();
    if (names) names->clear();
    if (isFolder) isFolder->clear();
    std::vector<FSrListedItem> items;
    const int err = FSrListFolder(folder, items);
    refs.reserve(items.size());
    for (FSrListedItem& item : items) {
        if (names) names->push_back(FromUTF8(item.name));
        if (isFolder) isFolder->push_back(S_ISDIR(item.mode) ? 1 : 0);
        refs.push_back(std::move(item.ref));
    }
    return err;
}

int FSrListFolder(const FSRef& folder, std::vector<FSrListedItem>& items, bool lookAtEach) {
    items.clear();

    FSCatalogInfo folderInfo;
    int err = FSGetCatalogInfo(folder, kFSCatInfoNodeFlags, &folderInfo, nullptr, nullptr);
    // A reference to something that is not a directory fails here, before any opendir.
    if (!err && !(folderInfo.nodeFlags & kFSNodeIsDirectoryMask)) err = kFSBulk_NotAFolder;

    // The kind of each entry, as the folder tells it (DT_UNKNOWN when it
    // does not).
    std::vector<std::pair<std::string, unsigned char>> leaves;
    DIR* dir = nullptr;
    if (!err) {
        err = InjectedFault(folder.path, 0);
        if (!err) {
            dir = opendir(folder.path.c_str());
            // ENOTDIR is reported as kFSBulk_NotAFolder, the same code as the check above.
            if (!dir) err = errno == ENOTDIR ? kFSBulk_NotAFolder : FSLastErr();
        }
    }
    // Reading in batches keeps the walk responsive; the main thread is
    // told of the count at most once a second.
    const auto start = std::chrono::steady_clock::now();
    auto lastUpdate = start;
    // Ends at the first nonzero err; running out of entries sets kFSBulk_NoMoreItems, which is
    // treated as success below.
    for (int step = 1; !err; ++step) {
        err = InjectedFault(folder.path, step);
        if (err) break;
        size_t got = 0;
        while (got < kBulkBatch) {
            // readdir returns null both at the end and on error; errno cleared beforehand is the
            // only way to tell them apart.
            errno = 0;
            const dirent* entry = readdir(dir);
            if (!entry) {
                if (errno)
                    err = FSLastErr();
                else
                    err = kFSBulk_NoMoreItems;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            leaves.emplace_back(entry->d_name, entry->d_type);
            ++got;
        }
        // The count is logged only from a thread that is not preemptive, at most once a second.
        if (!IsPreemptiveThread()) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastUpdate > std::chrono::seconds(1)) {
                lastUpdate = now;
                Logf("FSrGetCatInfoBulk: Counting: %zu\n", leaves.size());
            }
        }
    }

    // Only a refusal is the reader's to accept: an input/output error is a
    // real failure and is reported as one.
    if (err == kFS_AccessDenied) {
        // The folder the warning is about, each time: what it holds stays
        // out of every walk.
        Logf("### Error reading the folder <%s>: %d\n", folder.path.c_str(), err);
        PostFullDiskAccessWarn();
        // Entries read before the refusal are kept, so a denied folder yields a partial or empty
        // listing with a 0 result.
        err = kFSBulk_NoMoreItems;
    }
    if (err == kFSBulk_NoMoreItems) {
        // Pairs sort by name bytes first, so "B" comes before "a".
        std::sort(leaves.begin(), leaves.end());
        items.reserve(leaves.size());
        // Without this the root would give "//name".
        const std::string prefix = folder.path == "/" ? "/" : folder.path + "/";
        for (auto& [leaf, type] : leaves) {
            FSrListedItem item;
            item.ref.path = prefix + leaf;
            struct stat info {};
            // A stat is made only when each item is to be looked at or the directory entry gave no
            // kind. AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
            if (lookAtEach || type == DT_UNKNOWN) {
                // Looked up from the folder already open, by name alone: an
                // item that went away since it was listed is not listed.
                const int looked = dir ? ::fstatat(dirfd(dir), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                                       : ::lstat(item.ref.path.c_str(), &info);
                if (looked != 0) continue;
            }
            if (lookAtEach) {
                item.ref.dev = info.st_dev;
                item.ref.ino = info.st_ino;
                item.mode = info.st_mode;
                // Folders get size 0 rather than their st_size.
                item.size = S_ISDIR(info.st_mode) ? 0 : info.st_size;
            } else {
                // Each DT_ value maps to its S_IF bit; an unknown kind takes the type bits from
                // stat; any other kind gives 0.
                item.mode = type == DT_UNKNOWN  ? info.st_mode & S_IFMT
                            : type == DT_DIR   ? S_IFDIR
                            : type == DT_LNK   ? S_IFLNK
                            : type == DT_REG   ? S_IFREG
                            : type == DT_FIFO  ? S_IFIFO
                            : type == DT_SOCK  ? S_IFSOCK
                            : type == DT_CHR   ? S_IFCHR
                            : type == DT_BLK   ? S_IFBLK
                                               : 0;
            }
            item.name = std::move(leaf);
            items.push_back(std::move(item));
        }
        if (dir) closedir(dir);
        return 0;
    }
    if (dir) closedir(dir);
    items.clear();
    // These two codes go back to the caller without a report; every other failure is reported with
    // the folder's quoted path and returns -1.
    if (err == kFSBulk_NotAFolder || err == kFS_Param) return err;

    SuperString where;
    if (FSrGetPath(folder, &where) == 0 && !where.empty())
        where = where.Quoted(kEnquote_Straight);
    else
        where = SSLocalize("Unknown Folder");
    SuperString label;
    label.ssprintf(SSLocalize("Getting bulk catalog info for %s").utf8_cstr(), where.utf8_cstr());
    ReportErr(label, err);
    return -1;
}

// A true result means remove: both names without the prefix and names that cannot be read are
// dropped.
bool RefVec_RemoveIf_NotMyFile::operator()(const FSRef& ref) const {
    SuperString name;
    if (int err = FSrGetName(ref, &name)) {
        LogErr("### Error get log file name", err);
        return true;
    }
    return !name.StartsWith(i_prefix);
}

// ---------------------------------------------------------------------------

void CFileRef::CreateFile() {
    // The name is read before ascending; GetChild with a null exists pointer finds the file or
    // creates it, and this then points at it.
    CFileRef parent(*this);
    const SuperString name = GetName();
    if (int err = parent.Ascend(1)) throw err;
    if (int err = parent.GetChild(name, nullptr, kUnknownType, kUnknownType)) throw err;
    SetRef(*parent.refP());
}

FSRef CFileRef::CreateAliasFile(CFileRef& target, const SuperString& name) {
    FSRef link;
    if (int err = FSrCreateAliasFile(*target.refP(), *refP(), name, &link)) throw err;
    return link;
}

CFileRef& CFileRef::Resolve() {
    FSRef ref = *refP();
    if (int err = FSrResolveAlias(&ref, 1)) throw err;
    SetRef(ref);
    return *this;
}

// This ends up pointing at whatever FSrDuplicate left in ref.
void CFileRef::Duplicate() {
    FSRef ref = *refP();
    if (int err = FSrDuplicate(&ref, nullptr)) throw err;
    SetRef(ref);
}

void CFileRef::Rename(const SuperString& newName) {
    FSRef ref = *refP();
    if (int err = FSrRename(&ref, newName)) throw err;
    SetRef(ref);
}

void CFileRef::Move(const FSRef& folder, const SuperString& newName) {
    FSRef ref = *refP();
    if (int err = FSrMoveFile(folder, &ref, newName)) throw err;
    SetRef(ref);
}

// Folders are copied with FSrCopyToFolder, which updates copy in place; files go through
// FSrCopyFileToFolder with the task, and an empty name is passed as null. Any exception becomes a
// code through MapCurrentException.
int CFileRef::CopyInto(CFileRef& folder, const SuperString& name, bool skip, CTask* task, FSRef* out) const {
    try {
        const FSRef source = *refP();
        bool isFolder = false;
        if (int err = FSrIsFolder(source, &isFolder)) return err;
        const FSRef destination = *folder.refP();
        if (isFolder) {
            FSRef copy = source;
            if (int err = FSrCopyToFolder(destination, &copy, skip, name)) return err;
            if (out) *out = copy;
            return 0;
        }
        return FSrCopyFileToFolder(destination, source, name.empty() ? nullptr : &name, out, skip, task);
    } catch (...) {
        return MapCurrentException();
    }
}

CFileRef& CFileRef::CopyIntoRef(CFileRef& folder, const SuperString& name, bool skip, CTask* task) {
    FSRef copy;
    if (int err = CopyInto(folder, name, skip, task, &copy)) throw err;
    // A skipped copy made nothing to move to.
    if (!copy.IsNull()) SetRef(copy);
    return *this;
}

// target names the destination itself: the copy goes into target's parent under target's name, and
// target is left unchanged.
int CFileRef::CopyTo(CFileRef& target, CTask* task) const {
    try {
        CFileRef folder(target);
        if (int err = folder.Ascend(1)) return err;
        return CopyInto(folder, target.GetName(), false, task, nullptr);
    } catch (...) {
        return MapCurrentException();
    }
}

void CFileRef::Reveal(bool flag) {
    if (int err = FSrRevealInFinder(*refP(), flag)) throw err;
}

std::vector<FSRef> CFileRef::GetAsVec() {
    const FSRef folder = *refP();
    bool isFolder = false;
    if (int err = FSrIsFolder(folder, &isFolder)) throw err;
    // A plain file is refused before any listing is made.
    if (!isFolder) throw int(kFSBulk_NotAFolder);
    std::vector<FSRef> refs;
    if (int err = FSrGetCatInfoBulk(folder, refs)) throw err;
    return refs;
}
