/*
 * Reads, writes, truncates and pads files through POSIX descriptors, sets modification dates, sums
 * the sizes of files and folder trees, and runs the folder sweeps. Each public call opens its own
 * descriptor with XFSrOpenDF, does one job with the small read, write and size helpers, and closes
 * it with CloseFile. When both the work and the close fail, the work's error is the one returned.
 * ScOpenFile is the scoped opener: the descriptor stays open until its destructor. The recursive
 * walks stop at the first error, except that the size walk counts items that vanished meanwhile as
 * nothing.
 */
#include "files/FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "files/CFileRef.h"
#include "files/CLibraryLink.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "files/FolderListing.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Log.h"
#include "platform/cf/CFDate.h"
#include "threads/Alerts.h"

namespace {

// CoreFoundation's absolute times count from 2001; POSIX times from 1970.
constexpr double kAbsoluteTimeIntervalSince1970 = 978307200.0;

// A negative descriptor, as a failed open leaves, is not closed and answers 0, so every exit path
// can call this without checking.
int CloseFile(int fd) {
    return fd >= 0 && close(fd) != 0 ? FSLastErr() : 0;
}

// pread may return fewer bytes than asked, so it loops, moving the buffer and the offset together,
// and retries an interrupted call. If the end comes before count is done (the file shrank after
// its size was taken), it answers kFS_EOF with the buffer partly filled.
int ReadAt(int fd, char* into, unsigned long long count, off_t at) {
    while (count > 0) {
        const ssize_t n = pread(fd, into, count, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FSLastErr();
        }
        if (n == 0) return kFS_EOF;
        into += n;
        at += n;
        count -= static_cast<unsigned long long>(n);
    }
    return 0;
}

// Loops over partial writes. wrote receives the bytes that made it even when an error stops the
// loop. A write of zero bytes ends the loop with status 0, so a caller that must know compares
// wrote with count.
int WriteAll(int fd, const char* bytes, unsigned long long count, unsigned long long* wrote = nullptr) {
    unsigned long long done = 0;
    int err = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = FSLastErr();
            break;
        }
        if (n == 0) break;
        done += static_cast<unsigned long long>(n);
    }
    if (wrote) *wrote = done;
    return err;
}

int FileSize(int fd, unsigned long long* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return FSLastErr();
    *size = static_cast<unsigned long long>(st.st_size);
    return 0;
}

} // namespace

// kFSPerm_ReadWrite and kFSPerm_Any both fall to the default and ask for read and write. The
// fourth parameter is not read. A non-null fileNum is set to -1 before anything can fail, so it
// never keeps an earlier value.
int XFSrOpenDF(const FSRef& ref, signed char permission, int* fileNum, bool) {
    if (fileNum) *fileNum = -1;
    if (!fileNum) return kFS_Param;
    std::string path;
    if (int err = FSRefMakePath(ref, &path)) return err;
    int flags = O_CLOEXEC;
    switch (permission) {
    case kFSPerm_Read:
        flags |= O_RDONLY;
        break;
    case kFSPerm_Write:
        flags |= O_WRONLY;
        break;
    default:
        flags |= O_RDWR;
        break;
    }
    int fd = open(path.c_str(), flags);
    // Whatever is allowed: reading when writing is refused.
    if (fd < 0 && permission == kFSPerm_Any && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FSLastErr();
    struct stat st {};
    // A folder can be opened read-only, so it is refused after the open: the descriptor is closed
    // and kFS_NotAFile returned. This applies only when fstat succeeds.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return kFS_NotAFile;
    }
    *fileNum = fd;
    return 0;
}

int FSrOpenDF_LowLev(const FSRef& ref, signed char permission, int* fileNum) {
    return XFSrOpenDF(ref, permission, fileNum);
}

// i_fileNumP points at the caller's int when one is given, else at the object's own member, so
// fd() and the destructor work the same either way.
ScOpenFile::ScOpenFile(const FSRef& ref, int* fileNum, signed char permission)
    : i_ref(ref), i_fileNumP(fileNum ? fileNum : &i_ownFileNum) {
    const int err = XFSrOpenDF(ref, permission, i_fileNumP);
    if (!err) return;
    // The descriptor already reads -1 here. Since the constructor throws, the destructor never
    // runs for this object. When the path cannot be rebuilt, the log falls back to the ref's
    // stored path.
    std::string path;
    if (FSRefMakePath(ref, &path) != 0) path = ref.path;
    SuperString reason = ErrStr("ScOpenFile", err);
    reason.append(". for file <<");
    reason.append(SuperString(path.c_str()));
    reason.append(">>");
    Log(reason);
    // The library may now point at a file that is gone; saving it records that.
    if (CLibraryLink* library = CLibraryLink::Get()) library->SetDirty(true);
    throw err;
}

// Writing -1 back keeps a caller's int from holding a number the system may reuse.
ScOpenFile::~ScOpenFile() {
    CloseFile(*i_fileNumP);
    *i_fileNumP = -1;
}

// Worked cases for a 1000-byte file: offset 0 reads all 1000; offset 300 gives start 300, count
// 700; offset -100 gives start 900, count 100; offset 1000 reads nothing and succeeds; offset 1001
// or -1001 answers kFS_PosErr. The descriptor is closed on every path after the open.
int FSrReadFile(const FSRef& ref, std::vector<char>& bytes, long offset) {
    int fd = -1;
    if (int err = XFSrOpenDF(ref, kFSPerm_Any, &fd)) return err;
    unsigned long long size = 0;
    int err = FileSize(fd, &size);
    if (!err && size == 0) err = kFS_EOF;
    unsigned long long start = 0, count = size;
    if (!err && offset > 0) {
        if (static_cast<unsigned long long>(offset) > size)
            err = kFS_PosErr;
        else
            start = static_cast<unsigned long long>(offset), count = size - start;
    } else if (!err && offset < 0) {
        // Negating in unsigned arithmetic keeps even the most negative long in range: offset -100
        // gives last 100.
        const unsigned long long last = 0ULL - static_cast<unsigned long long>(offset);
        if (last > size)
            err = kFS_PosErr;
        else
            start = size - last, count = last;
    }
    if (!err) {
        try {
            // Reached only without an earlier error, so an empty file or a bad offset leaves the
            // caller's vector as it was. A failed allocation answers -41.
            bytes.resize(count);
        } catch (const std::bad_alloc&) {
            err = -41;
        } catch (const std::length_error&) {
            err = -41;
        }
    }
    if (!err) err = ReadAt(fd, bytes.data(), count, static_cast<off_t>(start));
    const int closeErr = CloseFile(fd);
    return err ? err : closeErr;
}

int FSrReadFile(const FSRef& ref, std::vector<char>& bytes) {
    return FSrReadFile(ref, bytes, 0);
}

int GetFolderFileData(const FSRef& folder, std::string_view relativePath, std::vector<char>& bytes) {
    constexpr size_t kMaxRelativePath = 511;
    if (relativePath.empty() || relativePath.size() > kMaxRelativePath || folder.IsNull()) return kFS_FileNotFound;
    // The two-character view includes the NUL; a plain literal would end before it.
    if (relativePath.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return kFS_FileNotFound;
    size_t from = 0;
    // Splits on '/' and refuses any empty, "." or ".." part. A leading slash (an absolute path), a
    // trailing slash and "a//b" all fail. "a/b.txt" gives the parts "a" and "b.txt".
    for (;;) {
        const size_t slash = relativePath.find('/', from);
        const std::string_view part = relativePath.substr(from, slash == std::string_view::npos ? slash : slash - from);
        if (part.empty() || part == "." || part == "..") return kFS_FileNotFound;
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    // A link inside the folder may point anywhere: the file's real place
    // must still lie under the folder's.
    char* base = ::realpath(folder.path.c_str(), nullptr);
    if (!base) return kFS_FileNotFound;
    const std::string baseText(base);
    ::free(base);
    const std::string joined = folder.path + "/" + std::string(relativePath);
    char* real = ::realpath(joined.c_str(), nullptr);
    if (!real) return kFS_FileNotFound;
    const std::string realText(real);
    ::free(real);
    // The trailing slash keeps a sibling with a longer name out: with the folder at /music,
    // /music2/x does not start with "/music/". The root already ends in a slash.
    const std::string prefix = baseText == "/" ? baseText : baseText + "/";
    if (realText.compare(0, prefix.size(), prefix) != 0) return kFS_FileNotFound;
    struct stat st {};
    // Only regular files pass: a folder or device that resolves inside the folder is still
    // refused.
    if (::stat(realText.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFS_FileNotFound;
    FSRef file;
    if (int err = FSPathMakeRef(realText, &file)) return err;
    std::vector<char> read;
    // The file is read into a local vector and swapped in only on success, so any error leaves the
    // caller's bytes untouched.
    const int err = FSrReadFile(file, read);
    if (err == kFS_EOF) {
        bytes.clear();
        return 0;
    }
    if (err == 0) bytes.swap(read);
    return err;
}

// The open does not create, so the file must already exist. The content is cut to 0 first, and the
// data follows the optional 512 zero bytes directly. A length of 0 leaves the file empty, or
// holding only the lead-in.
int FSrWriteFile(const FSRef& ref, const void* data, unsigned long length, bool leadIn) {
    if (!data && length) return kFS_Param;
    int fd = -1;
    if (int err = XFSrOpenDF(ref, kFSPerm_Write, &fd)) return err;
    int err = ftruncate(fd, 0) == 0 ? 0 : FSLastErr();
    if (!err && leadIn) {
        const std::vector<char> zeros(512, 0);
        err = WriteAll(fd, zeros.data(), zeros.size());
    }
    if (!err) err = WriteAll(fd, static_cast<const char*>(data), length);
    const int closeErr = CloseFile(fd);
    return err ? err : closeErr;
}

int FSrSetEOF(const FSRef& ref, unsigned long long length) {
    if (length == 0) {
        std::string path;
        if (FSRefMakePath(ref, &path) == 0) Logf("** setting EOF to zero for file: <%s>\n", path.c_str());
    }
    // off_t is signed, so a larger length would not survive the cast. The zero-length log line
    // above is written even when this check or the cut then fails.
    if (length > static_cast<unsigned long long>(INT64_MAX)) return kFS_Param;
    int fd = -1;
    if (int err = XFSrOpenDF(ref, kFSPerm_Write, &fd)) return err;
    const int err = ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : FSLastErr();
    const int closeErr = CloseFile(fd);
    return err ? err : closeErr;
}

// Both overflow checks keep the new length within INT64_MAX. For example, count 4 of blockSize 512
// adds 2048 bytes, so a 1000-byte file becomes 3048. Without write, only the length is raised,
// through FSrSetEOF.
int FSrPadFile(const FSRef& ref, unsigned long long count, unsigned long long blockSize, bool write) {
    if (blockSize && count > static_cast<unsigned long long>(INT64_MAX) / blockSize) return kFS_Param;
    if (!write) {
        unsigned long long size = 0;
        if (int err = FSrGetEOF(ref, &size)) return err;
        if (count * blockSize > static_cast<unsigned long long>(INT64_MAX) - size) return kFS_Param;
        return FSrSetEOF(ref, size + count * blockSize);
    }
    int fd = -1;
    if (int err = XFSrOpenDF(ref, kFSPerm_Write, &fd)) return err;
    int err = 0;
    std::vector<char> zeros;
    try {
        zeros.assign(blockSize, 0);
    } catch (const std::bad_alloc&) {
        err = -41;
    }
    // A fresh descriptor stands at offset 0, where writing would overwrite the content, so it
    // seeks to the end first.
    if (!err && lseek(fd, 0, SEEK_END) < 0) err = FSLastErr();
    // Blocks of no bytes add nothing, however many are asked for.
    for (unsigned long long i = 0; !err && !zeros.empty() && i < count; ++i) {
        unsigned long long wrote = 0;
        err = WriteAll(fd, zeros.data(), zeros.size(), &wrote);
        if (!err && wrote < zeros.size()) err = kFS_PadShortWrite;
    }
    const int closeErr = CloseFile(fd);
    return err ? err : closeErr;
}

int FSrSetFileDates(FSRef& ref, const double* modified, const double*) {
    if (!modified) return FSVerifyRef(ref);
    std::string path;
    if (int err = FSRefMakePath(ref, &path)) return err;
    // Absolute time 0 is 978307200 in POSIX seconds. floor keeps the nanoseconds in [0, 1e9) for
    // times before 1970 too: -0.5 gives -1 s and 500000000 ns. UTIME_OMIT leaves the access time
    // alone. A link gets its own date set, not its target's.
    const double unixTime = *modified + kAbsoluteTimeIntervalSince1970;
    if (!std::isfinite(unixTime)) return kFS_Param;
    double whole = std::floor(unixTime);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>((unixTime - whole) * 1e9);
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return FSLastErr();
    return 0;
}

// CFAbsoluteTimeGetCurrent counts from 2001, the epoch FSrSetFileDates converts from.
int FSrTouchFile(FSRef& ref, bool alsoCreated) {
    const double now = CFAbsoluteTimeGetCurrent();
    return FSrSetFileDates(ref, &now, alsoCreated ? &now : nullptr);
}

int FSrVecGetSize(const std::vector<FSRef>& refs, unsigned long long* total) {
    if (!total) return kFS_Param;
    *total = 0;
    // The sum is stored only at the end, so an error leaves *total at 0.
    unsigned long long sum = 0;
    for (const FSRef& ref : refs) {
        unsigned long long size = 0;
        if (int err = FSrGetEOF(ref, &size)) return err;
        sum += size;
    }
    *total = sum;
    return 0;
}

int FSrGetSizeVec(const std::vector<FSRef>& refs, std::vector<unsigned long long>& sizes,
                  unsigned int blockSize) {
    for (const FSRef& ref : refs) {
        unsigned long long size = 0;
        if (int err = FSrGetEOF(ref, &size)) return err;
        // Rounds up. With blockSize 512, size 1000 gives 1 + 1 = 2 blocks, 1024 gives 2, and 0
        // gives 0.
        sizes.push_back(blockSize ? size / blockSize + (size % blockSize ? 1 : 0) : size);
    }
    return 0;
}

namespace {

// Adds to the shared total as it goes, so an error midway leaves a partial sum. Links are skipped,
// not followed, so a link to a parent folder cannot loop. An item or folder gone between listing
// and looking adds 0.
int AddFolderSize(const FSRef& ref, unsigned long long* total) {
    FSCatalogInfo info;
    int err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags | kFSCatInfoDataSizes, &info, nullptr, nullptr);
    if (err == kFS_FileNotFound) return 0;
    if (err) return err;
    if (info.nodeFlags & kFSNodeIsSymlinkMask) return 0;
    if (!(info.nodeFlags & kFSNodeIsDirectoryMask)) {
        *total += info.dataLogicalSize;
        return 0;
    }
    std::vector<FSRef> children;
    err = FSrGetCatInfoBulk(ref, children);
    if (err == kFS_FileNotFound) return 0;
    if (err) return err;
    for (const FSRef& child : children)
        if ((err = AddFolderSize(child, total))) return err;
    return 0;
}

} // namespace

int FSrGetFolderSize(const FSRef& ref, unsigned long long* total) {
    if (!total) return kFS_Param;
    *total = 0;
    return AddFolderSize(ref, total);
}

namespace {

// Files whose names do not start with "." are kept. A folder's children are swept first and only
// then counted, so a folder emptied by the sweep goes too. Only the top folder can stay, and only
// with keepTop. The first error stops the whole sweep.
int SweepEmpty(const FSRef& item, bool isTop, bool keepTop) {
    bool isFolder = false;
    if (int err = FSrIsFolder(item, &isFolder)) return err;
    if (!isFolder) {
        SuperString name;
        if (int err = FSrGetName(item, &name)) return err;
        if (!name.StartsWith(".")) return 0;
        FSRef file = item;
        return FSrDeleteFile(&file, true);
    }
    std::vector<FSRef> children;
    if (int err = FSrGetCatInfoBulk(item, children)) return err;
    for (const FSRef& child : children)
        if (int err = SweepEmpty(child, false, keepTop)) return err;
    unsigned int count = 0;
    if (int err = FSrCountFilesInFolder(item, &count)) return err;
    if (count != 0 || (isTop && keepTop)) return 0;
    FSRef folder = item;
    return FSrDeleteFile(&folder, true);
}

} // namespace

int FSrDeleteEmptyFolders(const FSRef& folder, bool keepTop) {
    return SweepEmpty(folder, true, keepTop);
}

// Every exception is swallowed, so one bad item never stops the caller's loop. For temporary
// folders a folder is only swept; for the cache any item is deleted.
void CFr_ForEach_DeleteFile::operator()(const FSRef& item) const {
    try {
        CFileRef ref(item);
        const bool isFolder = ref.IsFolder();
        // Composed as UTF-8: a literal SuperString would take the quotes in
        // the default encoding.
        std::string text = ref.path().utf8_cstr();
        if (!isFolder) text = "\u201c" + std::string(ref.GetExtension().utf8_cstr()) + "\u201d: " + text;
        Logf("## %s Purging %s: %s\n", i_tempB ? "temp" : "Cache", isFolder ? "Folder" : "File",
             text.c_str());
        if (isFolder && i_tempB)
            FSrDeleteEmptyFolders(item, false);
        else
            ref.Delete(false, false);
    } catch (...) {
    }
}

bool FS_ForEach_RemoveInvisible::operator()(const FSRef& item) const {
    try {
        CFileRef ref(item);
        return !ref.IsVisible();
    } catch (...) {
        return false;
    }
}

// The item itself is never added, only what lies below it. Each folder's children are appended
// before any of them is walked. A null list answers kFS_Param, and a plain file adds nothing.
int FS_ForEach_GetFlatList::operator()(const FSRef& item) const {
    if (!i_listP) return kFS_Param;
    bool isFolder = false;
    if (int err = FSrIsFolder(item, &isFolder)) return err;
    if (!isFolder) return 0;
    std::vector<FSRef> children;
    if (int err = FSrGetCatInfoBulk(item, children)) return err;
    i_listP->insert(i_listP->end(), children.begin(), children.end());
    const FS_ForEach_GetFlatList deeper{static_cast<short>(i_depth + 1), i_listP};
    for (const FSRef& child : children)
        if (int err = deeper(child)) return err;
    return 0;
}
