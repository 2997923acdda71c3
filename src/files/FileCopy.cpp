#include "files/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/CFileRef.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CTaskMgr.h"

namespace {

SuperString FromUTF8(const std::string& bytes) {
    SuperString s;
    s.Set(bytes.c_str(), kCFStringEncodingUTF8);
    return s;
}

std::string ChildPath(const FSRef& folder, const std::string& name) {
    return folder.path == "/" ? "/" + name : folder.path + "/" + name;
}

std::string NameOf(const FSRef& ref) {
    const size_t slash = ref.path.rfind('/');
    return slash == std::string::npos ? ref.path : ref.path.substr(slash + 1);
}

bool NameTaken(const FSRef& folder, const SuperString& name) {
    bool exists = false;
    FSrObjectExists(folder, name, &exists, nullptr);
    return exists;
}

int ReportTask(CTask* task, unsigned long long written) {
    if (!task) return 0;
    task->i_progData.set_written(static_cast<unsigned long>(written));
    return task->i_taskRecP ? task->i_taskRecP->MT_UpdateData(&task->i_progData, false) : 0;
}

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
                return FSLastErr();
            }
            done += w;
        }
        written += static_cast<unsigned long long>(n);
        if (int status = ReportTask(task, written)) return status;
    }
}

int CopyLink(const FSRef& folder, const FSRef& link, const std::string& name) {
    std::vector<char> target(4096);
    const ssize_t n = readlink(link.path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return FSLastErr();
    target[size_t(n)] = '\0';
    FSRef out;
    return FSCreateAliasFile(folder, name, target.data(), &out);
}

int CopyTree(const FSRef& destination, const FSRef& folder, const std::string& name, bool skip, FSRef* out) {
    struct stat st {};
    mode_t mode = 0777;
    if (lstat(folder.path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    FSRef copy;
    if (int err = FSCreateFolder(destination, name, &copy, mode | S_IRWXU)) return err;
    if (out) *out = copy;
    std::vector<std::string> names;
    if (int err = FSListFolder(folder, &names)) return err;
    int firstErr = 0;
    for (const std::string& child : names) {
        FSRef item;
        FSCatalogInfo info;
        int err = FSMakeChildRef(folder, child, &item);
        if (!err) err = FSGetCatalogInfo(item, kFSCatInfoNodeFlags, &info, nullptr, nullptr);
        if (!err) {
            // A link is copied as a link, never followed out of the tree.
            if (info.nodeFlags & kFSNodeIsSymlinkMask)
                err = CopyLink(copy, item, child);
            else if (info.nodeFlags & kFSNodeIsDirectoryMask)
                err = CopyTree(copy, item, child, skip, nullptr);
            else {
                const SuperString childName = FromUTF8(child);
                err = FSrCopyFileToFolder(copy, item, &childName, nullptr, skip, nullptr);
            }
        }
        if (err) {
            LogErr(("Copying " + ChildPath(folder, child)).c_str(), err);
            if (!firstErr) firstErr = err;
        }
    }
    return firstErr;
}

} // namespace

int FSrUniqueName(const FSRef& folder, SuperString* name, bool* changed) {
    if (changed) *changed = false;
    if (!name || name->empty()) return kFS_Param;
    if (!NameTaken(folder, *name)) return 0;

    const std::string whole = name->utf8_cstr();
    size_t dot = whole.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = whole.size();
    std::string base = whole.substr(0, dot);
    const std::string ext = whole.substr(dot);
    long number = 0;
    size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    if (digits < base.size() && digits > 0 && base[digits - 1] == ' ' && base.size() - digits < 9) {
        number = std::strtol(base.c_str() + digits, nullptr, 10);
        base.resize(digits - 1);
    }
    for (;;) {
        ++number;
        SuperString candidate = FromUTF8(base + " " + std::to_string(number) + ext);
        if (!NameTaken(folder, candidate)) {
            *name = candidate;
            if (changed) *changed = true;
            return 0;
        }
    }
}

int FSrCopyFileToFolder(const FSRef& folder, const FSRef& file, const SuperString* newName, FSRef* out,
                        bool skip, CTask* task) {
    const std::string name = newName && !newName->empty() ? std::string(newName->utf8_cstr()) : NameOf(file);
    if (!FSIsSafeName(FromUTF8(name))) return kFS_BadName;
    if (skip && (NameTaken(folder, FromUTF8(name)) || NameTaken(folder, FromUTF8("~" + name)))) return 0;

    const int in = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FSLastErr();
    struct stat src {};
    fstat(in, &src);
    if (S_ISDIR(src.st_mode)) {
        close(in);
        return kFS_NotAFile;
    }
    const std::string target = ChildPath(folder, name);
    struct stat existing {};
    // Truncating the source itself would lose its data.
    if (stat(target.c_str(), &existing) == 0 && existing.st_dev == src.st_dev &&
        existing.st_ino == src.st_ino) {
        close(in);
        return kFS_DuplicateName;
    }
    const bool created = lstat(target.c_str(), &existing) != 0;
    const int outFd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, src.st_mode & 0777);
    if (outFd < 0) {
        const int err = FSLastErr();
        close(in);
        return err;
    }
    if (task) {
        task->i_progData.set_size(static_cast<unsigned long>(src.st_size));
        task->i_progData.set_written(0);
    }
    int err = CopyData(in, outFd, task ? 256 * 1024 : 1024 * 1024, task);
    close(in);
    if (close(outFd) != 0 && !err) err = FSLastErr();
    if (err) {
        // A copy that did not finish is worth nothing; one we made goes.
        if (created) unlink(target.c_str());
        return err;
    }
    if (out) return FSPathMakeRef(target, out);
    return 0;
}

int FSrCopyToFolder(const FSRef& destination, FSRef* folder, bool skip, SuperString name) {
    if (!folder) return kFS_Param;
    // A folder copied into its own tree would copy itself without end.
    if (destination == *folder || FSPathIsInFolder(FromUTF8(destination.path), FromUTF8(folder->path)))
        return kFS_Param;
    const std::string leaf = name.empty() ? NameOf(*folder) : std::string(name.utf8_cstr());
    if (!FSIsSafeName(FromUTF8(leaf))) return kFS_BadName;
    FSRef copy;
    const int err = CopyTree(destination, *folder, leaf, skip, &copy);
    if (err) LogErr("FSrCopyToFolder", err);
    if (!copy.IsNull()) *folder = copy;
    return err;
}

int FSrDuplicate(FSRef* ref, SuperString* name) {
    if (!ref) return kFS_Param;
    FSRef parent;
    if (int err = FSrGetParentFolder(*ref, &parent)) return err;
    SuperString unique = name && !name->empty() ? *name : FromUTF8(NameOf(*ref));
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

int FSrMoveToTrash(FSRef* ref) {
    if (!ref) return kFS_Param;
    try {
        CFileRef item(*ref);
        if (int err = item.Trash()) return err;
        *ref = *item.refP();
        return 0;
    } catch (int err) {
        return err;
    }
}

int FSrMoveFile(const FSRef& folder, FSRef* item, const SuperString& newName) {
    if (!item) return kFS_Param;
    if (int err = FSVerifyRef(*item)) return err;
    const std::string name = newName.empty() ? NameOf(*item) : std::string(newName.utf8_cstr());
    if (!FSIsSafeName(FromUTF8(name))) return kFS_BadName;
    const std::string target = ChildPath(folder, name);
    if (target == item->path) return 0;

    FSRef occupant;
    if (FSPathMakeRef(target, &occupant) == 0 && occupant != *item) {
        if (int err = FSrMoveToTrash(&occupant)) return err;
    }
    if (renameat2(AT_FDCWD, item->path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return FSPathMakeRef(target, item);
    if (errno != EXDEV) return FSLastErr();

    bool isFolder = false;
    if (int err = FSrIsFolder(*item, &isFolder)) return err;
    FSRef copy = *item;
    const SuperString leaf = FromUTF8(name);
    int err = isFolder ? FSrCopyToFolder(folder, &copy, false, leaf)
                       : FSrCopyFileToFolder(folder, *item, &leaf, &copy, false, nullptr);
    if (err) return err;
    if ((err = FSrDeleteFolder(*item, false, false))) return err;
    *item = copy;
    return 0;
}
