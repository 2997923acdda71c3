/*
 * Copies files and folder trees into a folder, finds free names, and duplicates and moves items;
 * failures are logged through Failed and returned as a status. FSrCopyFileToFolder does all byte
 * copying. It copies only regular files, does not follow a link at the target name, reports
 * progress to an optional CTask, and removes a target it created when the copy fails. CopyTree
 * walks a folder, recreating links as links, recursing into subfolders and handing files to
 * FSrCopyFileToFolder. FSrCopyToFolder chooses between the two, FSrDuplicate copies into the
 * item's own folder under a unique name, and FSrMoveFile renames and moves on one volume or copies
 * then deletes across volumes.
 */
#include "files/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CTaskMgr.h"

namespace {

// The root needs no extra slash: "/" with "a" gives "/a", and "/x" with "a" gives "/x/a".
std::string ChildPath(const FSRef& folder, const std::string& name) {
    return folder.path == "/" ? "/" + name : folder.path + "/" + name;
}

// "/x/song.mp3" gives "song.mp3"; a path without a slash is returned whole.
std::string NameOf(const FSRef& ref) {
    const size_t slash = ref.path.rfind('/');
    return slash == std::string::npos ? ref.path : ref.path.substr(slash + 1);
}

// The status of FSrObjectExists is not checked: a failed check leaves exists false, so the name
// counts as free.
bool NameTaken(const FSRef& folder, const SuperString& name) {
    bool exists = false;
    FSrObjectExists(folder, name, &exists, nullptr);
    return exists;
}

// Returns its argument, so a call can log and return in one step; status 0 logs nothing.
int Failed(const char* label, int err) {
    if (err) LogErr(label, err);
    return err;
}

// The byte count is narrowed to unsigned long for the progress data. A nonzero status from
// MT_UpdateData is handed back, and CopyData ends the copy with it.
int ReportTask(CTask* task, unsigned long long written) {
    if (!task) return 0;
    task->i_progData.set_written(static_cast<unsigned long>(written));
    return task->i_taskRecP ? task->i_taskRecP->MT_UpdateData(&task->i_progData, false) : 0;
}

// Each chunk is read, then written in a loop until all of it is out, since write may take fewer
// bytes. A read of 0 is the end and means success. A write that takes nothing answers
// kFS_DiskFull. Progress is reported after each whole chunk.
int CopyData(int in, int out, size_t chunk, CTask* task) {
    std::vector<char> buffer(chunk);
    unsigned long long written = 0;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return FSLastErr();
        }
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return Failed("### Error CopyFileToFolder: Write Dst", FSLastErr());
            }
            if (w == 0) return Failed("### Error CopyFileToFolder: Write Dst", kFS_DiskFull);
            done += w;
        }
        written += static_cast<unsigned long long>(n);
        if (int status = ReportTask(task, written)) return status;
    }
}

int CopyLink(const FSRef& folder, const FSRef& link, const std::string& name) {
    std::vector<char> target(4096);
    // readlink does not terminate its text, so one byte is kept for the NUL. The target is copied
    // as text, so a relative link stays relative to the copy's place.
    const ssize_t n = readlink(link.path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return FSLastErr();
    target[size_t(n)] = '\0';
    FSRef out;
    return FSCreateAliasFile(folder, name, target.data(), &out);
}

// A folder of the name already there is copied into, so that an interrupted
// copy can be finished with skip.
int FindOrMakeFolder(const FSRef& destination, const std::string& name, mode_t mode, FSRef* out) {
    // The owner's read, write and search bits are added so the children can still be created
    // inside a copy of a read-only folder.
    int err = FSCreateFolder(destination, name, out, mode | S_IRWXU);
    if (err != kFS_DuplicateName) return err;
    bool isFolder = false;
    if ((err = FSMakeChildRef(destination, name, out))) return err;
    if ((err = FSrIsFolder(*out, &isFolder))) return err;
    // An existing folder of the name is reused; a file of the name answers kFS_DuplicateName.
    return isFolder ? 0 : kFS_DuplicateName;
}

// The copy takes the source folder's permission bits, or 0777 when lstat fails. out is set only
// after every child is copied, so after an error the caller sees no copy. With skip, links and
// files already present are left, and existing subfolders are reused.
int CopyTree(const FSRef& destination, const FSRef& folder, const std::string& name, bool skip, FSRef* out) {
    struct stat st {};
    mode_t mode = 0777;
    if (lstat(folder.path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    FSRef copy;
    if (int err = FindOrMakeFolder(destination, name, mode, &copy))
        return Failed("### Error CopyToFolder: FindOrCreate", err);
    std::vector<std::string> names;
    if (int err = FSListFolder(folder, &names)) return Failed("### Error CopyToFolder: GetCatInfoBulk", err);
    for (const std::string& child : names) {
        FSRef item;
        FSCatalogInfo info;
        int err = FSMakeChildRef(folder, child, &item);
        if (!err) err = FSGetCatalogInfo(item, kFSCatInfoNodeFlags, &info, nullptr, nullptr);
        if (!err) {
            // A link is copied as a link, never followed out of the tree.
            if (info.nodeFlags & kFSNodeIsSymlinkMask) {
                if (!(skip && NameTaken(copy, FromUTF8(child)))) err = CopyLink(copy, item, child);
            } else if (info.nodeFlags & kFSNodeIsDirectoryMask) {
                err = CopyTree(copy, item, child, skip, nullptr);
            } else {
                const SuperString childName = FromUTF8(child);
                err = FSrCopyFileToFolder(copy, item, &childName, nullptr, skip, nullptr);
            }
        }
        // The children copied so far stay.
        if (err) {
            LogErr(("Copying " + ChildPath(folder, child)).c_str(), err);
            return err;
        }
    }
    if (out) *out = copy;
    return 0;
}

// The extension runs from the last "." on, a leading one included: the base
// of ".hidden" is empty.
void SplitExtension(const std::string& whole, std::string* base, std::string* ext) {
    // "song.mp3" gives "song" and ".mp3", "a.b.c" gives "a.b" and ".c", and a name without a dot
    // gives itself and "".
    size_t dot = whole.rfind('.');
    if (dot == std::string::npos) dot = whole.size();
    *base = whole.substr(0, dot);
    *ext = whole.substr(dot);
}

} // namespace

// The number is bumped on the base alone, so the extension stays last.
void FSrIncName(SuperString* name) {
    if (!name) return;
    std::string base, ext;
    SplitExtension(name->utf8_cstr(), &base, &ext);
    SuperString numbered = FromUTF8(base);
    numbered.IncNumberAtEnd();
    *name = numbered + FromUTF8(ext);
}

// Tries the name, then each incremented form, until one is free; changed tells whether the first
// one was taken. A null or empty name answers kFS_Param.
int FSrUniqueName(const FSRef& folder, SuperString* name, bool* changed) {
    if (changed) *changed = false;
    if (!name || name->empty()) return kFS_Param;
    for (;;) {
        bool exists = false;
        if (int err = FSrObjectExists(folder, *name, &exists, nullptr)) return err;
        if (!exists) return 0;
        FSrIncName(name);
        if (changed) *changed = true;
    }
}

int FSrCopyFileToFolder(const FSRef& folder, const FSRef& file, const SuperString* newName, FSRef* out,
                        bool skip, CTask* task) {
    // Without a new name the source's own name is used; either must pass FSIsSafeName.
    SuperString name;
    if (newName && !newName->empty()) {
        name = *newName;
    } else if (int err = FSrGetName(file, &name)) {
        return Failed("### Error CopyFileToFolder: GetName", err);
    }
    if (!FSIsSafeName(name)) return Failed("### Error CopyFileToFolder: GetName", kFS_BadName);
    // With skip, a present copy returns 0 at once and out is not set.
    if (skip) {
        // "~name" is a copy under way or kept aside: either counts as present.
        bool exists = false;
        if (int err = FSrFileExists(folder, SuperString("~") + name, &exists, nullptr))
            return Failed("### Error CopyFileToFolder: ~ Exists", err);
        if (exists) return 0;
        if (int err = FSrFileExists(folder, name, &exists, nullptr))
            return Failed("### Error CopyFileToFolder: Exists", err);
        if (exists) return 0;
    }

    // Without O_NONBLOCK a named pipe in a copied tree would hold the copy
    // for ever; only plain files are copied.
    const int in = open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Failed("### Error CopyFileToFolder: Open Src", FSLastErr());
    struct stat src {};
    if (fstat(in, &src) != 0) {
        const int err = FSLastErr();
        close(in);
        return Failed("### Error CopyFileToFolder: GetEOF", err);
    }
    // Only regular files are copied: a folder, pipe or device answers kFS_NotAFile.
    if (!S_ISREG(src.st_mode)) {
        close(in);
        return Failed("### Error CopyFileToFolder: Open Src", kFS_NotAFile);
    }
    const std::string target = ChildPath(folder, name.utf8_cstr());
    struct stat existing {};
    // Truncating the source itself would lose its data.
    if (stat(target.c_str(), &existing) == 0 && existing.st_dev == src.st_dev &&
        existing.st_ino == src.st_ino) {
        close(in);
        return Failed("### Error CopyFileToFolder: FindOrCreate", kFS_DuplicateName);
    }
    // lstat counts a link of the name as present. Only a target that was absent here is removed
    // after a failure.
    const bool created = lstat(target.c_str(), &existing) != 0;
    // The progress total is set, and the written count reset to 0, before any byte is copied.
    if (task) {
        task->i_progData.set_size(static_cast<unsigned long>(src.st_size));
        task->i_progData.set_written(0);
        if (task->i_taskRecP) task->i_taskRecP->MT_UpdateData(&task->i_progData, false);
    }
    // A link of the name is an alias file: writing through it would
    // overwrite whatever it points at, anywhere.
    const int outFd = open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, src.st_mode & 0777);
    if (outFd < 0) {
        const int err = FSLastErr();
        close(in);
        return Failed("### Error CopyFileToFolder: Open Dst", err);
    }
    // The mode from the source applies only when the file is created. An existing target is cut to
    // 0 first, so an older, longer file leaves no tail behind the new bytes.
    int err = ftruncate(outFd, 0) == 0 ? 0 : Failed("### Error setting EOF to zero", FSLastErr());
    // Chunks are 256 KiB with a task, so progress is reported more often, and 1 MiB without one.
    if (!err) err = CopyData(in, outFd, task ? 256 * 1024 : 1024 * 1024, task);
    // Both descriptors are closed on every path. A close error counts only when nothing failed
    // earlier.
    if (close(outFd) != 0 && !err) err = Failed("### Error CopyFileToFolder: Close Dst", FSLastErr());
    if (close(in) != 0 && !err) err = Failed("### Error CopyFileToFolder: Close Src", FSLastErr());
    if (err) {
        // A partial copy under the real name would pass for a whole one (a
        // later copy with skip would keep it); one we made goes.
        if (created) unlink(target.c_str());
        return err;
    }
    if (out) return FSPathMakeRef(target, out);
    return 0;
}

// A file is copied directly, and *object becomes the copy on success. A folder goes through
// CopyTree under the given name, or its own when none is given.
int FSrCopyToFolder(const FSRef& destination, FSRef* object, bool skip, SuperString name) {
    if (!object) return kFS_Param;
    bool isFolder = false;
    if (int err = FSrIsFolder(*object, &isFolder)) return Failed("### Error CopyToFolder: IsFolder", err);
    if (!isFolder) {
        FSRef copy;
        const int err =
            FSrCopyFileToFolder(destination, *object, name.empty() ? nullptr : &name, &copy, skip, nullptr);
        if (!err && !copy.IsNull()) *object = copy;
        return err;
    }
    // A folder copied into its own tree would copy itself without end.
    if (destination == *object || FSPathIsInFolder(FromUTF8(destination.path), FromUTF8(object->path)))
        return kFS_Param;
    const std::string leaf = name.empty() ? NameOf(*object) : std::string(name.utf8_cstr());
    if (!FSIsSafeName(FromUTF8(leaf))) return kFS_BadName;
    FSRef copy;
    const int err = CopyTree(destination, *object, leaf, skip, &copy);
    // CopyTree sets copy only on full success, so a failed folder copy leaves *object as it was.
    if (!copy.IsNull()) *object = copy;
    return err;
}

// The item itself holds its name in its parent, so FSrUniqueName increments it at least once. On
// success the ref becomes the copy; the second parameter is not read.
int FSrDuplicate(FSRef* ref, SuperString*) {
    if (!ref) return kFS_Param;
    SuperString unique;
    if (int err = FSrGetName(*ref, &unique)) return err;
    FSRef parent;
    if (int err = FSrGetParentFolder(*ref, &parent)) return err;
    if (int err = FSrUniqueName(parent, &unique, nullptr)) return err;
    bool isFolder = false;
    if (int err = FSrIsFolder(*ref, &isFolder)) return err;
    if (isFolder) {
        FSRef copy = *ref;
        if (int err = FSrCopyToFolder(parent, &copy, false, unique)) return err;
        *ref = copy;
        return 0;
    }
    FSRef copy;
    if (int err = FSrCopyFileToFolder(parent, *ref, &unique, &copy, false, nullptr)) return err;
    *ref = copy;
    return 0;
}

namespace {

// A replaced occupant goes to the trash and stays there: the user can still
// get it back.
int TrashOccupant(const FSRef& folder, const SuperString& name, const FSRef& item, bool* wasItself) {
    *wasItself = false;
    // When the name is held by the item itself, nothing is trashed and wasItself is set.
    bool exists = false;
    FSRef occupant;
    if (int err = FSrObjectExists(folder, name, &exists, &occupant))
        return Failed("### Error MoveFile: does file exist", err);
    if (!exists) return 0;
    if (FSrEqual(occupant, item)) {
        *wasItself = true;
        return 0;
    }
    return Failed("### Error MoveFile: move to trash", FSrMoveToTrash(&occupant));
}

} // namespace

// On one volume the item is renamed where it is and then moved. Across volumes it is copied under
// the name and the source deleted, and *item becomes the copy.
int FSrMoveFile(const FSRef& folder, FSRef* item, const SuperString& newName) {
    if (!item) return kFS_Param;
    bool same = false;
    if (int err = FSrOnSameVolume(*item, folder, &same))
        return Failed("### Error MoveFile: On same volume", err);
    SuperString name;
    if (int err = FSrGetName(*item, &name)) return Failed("### Error MoveFile: GetName", err);
    const std::string ownName = name.utf8_cstr();
    if (!newName.empty()) name = newName;
    if (!FSIsSafeName(name)) return kFS_BadName;

    // Renaming in the source folder first means the move keeps the new name. If the destination
    // already holds the item under that name, it is already in place.
    if (same) {
        if (ownName != name.utf8_cstr()) {
            if (int err = FSrRename(item, name)) return Failed("### Error MoveFile: FSrRename", err);
        }
        bool exists = false;
        FSRef occupant;
        if (int err = FSrObjectExists(folder, name, &exists, &occupant))
            return Failed("### Error MoveFile: does file exist", err);
        if (exists) {
            // Renamed within its own folder: already where it belongs.
            if (FSrEqual(occupant, *item)) return 0;
            // With a given name, an occupied destination is an error rather than a replacement.
            // Only under the item's own name is an occupant replaced, and it goes to the trash.
            if (!newName.empty()) {
                LogErr("### Error FSrMoveFile: rename should have already been unique", kFS_Param);
                return kFS_Param;
            }
            bool itself = false;
            if (int err = TrashOccupant(folder, name, *item, &itself)) return err;
        }
        return Failed("### Error MoveFile: moving to destination", FSMoveObject(item, folder));
    }

    // Kept apart because FSrCopyToFolder replaces *item with the copy; the original is deleted
    // through this saved ref.
    const FSRef source = *item;
    bool itself = false;
    if (int err = TrashOccupant(folder, name, *item, &itself)) return err;
    if (int err = FSrCopyToFolder(folder, item, false, name))
        return Failed("### Error MoveFile: copy to folder", err);
    // The source goes as any deleted object does: with its sidecar, through
    // the deletion queue, a folder with its whole tree.
    return Failed("### Error MoveFile: delete file", FSrDeleteFolder(source, false, false));
}
