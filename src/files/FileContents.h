#pragma once
// Whole files read and written, lengths set and padded, dates read and set,
// sizes of files and folder trees, and the folder sweeps: empty folders and
// dot-files, cache and temporary purges, invisible items, flat lists. Sizes
// and offsets are 64-bit throughout, so files over 4 GiB are whole. Status
// codes, never an alert.

#include <string_view>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// Permissions of an open: 0 whatever is allowed, 1 read, 2 write, 3 both.
enum : signed char {
    kFSPerm_Any = 0,
    kFSPerm_Read = 1,
    kFSPerm_Write = 2,
    kFSPerm_ReadWrite = 3,
};
// A position outside the file.
constexpr int kFS_PosErr = -40;
// A pad write cut short.
constexpr int kFS_PadShortWrite = -2206;

// Opens the file's data; fileNum receives the descriptor, -1 on failure.
int XFSrOpenDF(const FSRef& ref, signed char permission, int* fileNum, bool = false);
// The same opening, without the flag that has no effect.
int FSrOpenDF_LowLev(const FSRef& ref, signed char permission, int* fileNum);

// Opens the file's data for its scope and closes it at the end. A failed
// open marks the song library dirty with the reason and throws the status.
class ScOpenFile {
public:
    ScOpenFile(const FSRef& ref, int* fileNum, signed char permission);
    ~ScOpenFile();
    ScOpenFile(const ScOpenFile&) = delete;
    ScOpenFile& operator=(const ScOpenFile&) = delete;

    int fd() const { return *i_fileNumP; }

private:
    FSRef i_ref;
    int* i_fileNumP;
    int i_ownFileNum = -1;
};

// The whole file (offset 0), all but the first n bytes (offset n) or the
// last n bytes (offset -n). An empty file answers -39 and leaves the vector
// as it was; an offset beyond the file -40.
int FSrReadFile(const FSRef& ref, std::vector<char>& bytes, long offset);
int FSrReadFile(const FSRef& ref, std::vector<char>& bytes);
// The whole file at a relative path inside a folder, for paths that may come
// from outside (a phone's URL): every part but the last an existing folder,
// the last an existing file, and the file, links followed, still inside the
// folder. An empty, "." or ".." part, an absolute path, a backslash or NUL
// byte, or a path over 511 bytes answers -43 and reads nothing. An empty
// file is read as no bytes.
int GetFolderFileData(const FSRef& folder, std::string_view relativePath, std::vector<char>& bytes);
// Replaces the content with the data, after 512 zero bytes with leadIn.
int FSrWriteFile(const FSRef& ref, const void* data, unsigned long length, bool leadIn);
// Sets the length; a cut to 0 is logged first with the file's path.
int FSrSetEOF(const FSRef& ref, unsigned long long length);
// Lengthens the file by count blocks of blockSize zero bytes: written, or
// left to the file system (which reads them as zeros) without write.
int FSrPadFile(const FSRef& ref, unsigned long long count, unsigned long long blockSize, bool write);

// Absolute times. The modification date is set; a creation date cannot be
// set here and is left as it is.
int FSrSetFileDates(FSRef& ref, const double* modified, const double* created);
// Now as the modification date (and the creation date with alsoCreated).
int FSrTouchFile(FSRef& ref, bool alsoCreated);

// Sum of the files' sizes; the first error leaves the total 0.
int FSrVecGetSize(const std::vector<FSRef>& refs, unsigned long long* total);
// One size per file appended, in blocks (the last one partial) when
// blockSize is not 0. The first error stops; what was appended stays.
int FSrGetSizeVec(const std::vector<FSRef>& refs, std::vector<unsigned long long>& sizes,
                  unsigned int blockSize);
// The sizes of all files below a folder (or of the file itself). Items gone
// meanwhile count as nothing; links are never followed.
int FSrGetFolderSize(const FSRef& ref, unsigned long long* total);

// Depth first: dot-files go, then folders left empty, through the trash.
// The top folder stays, emptied, with keepTop.
int FSrDeleteEmptyFolders(const FSRef& folder, bool keepTop);

// Purges one item of the cache (files and folders go) or of the temporary
// folders (files go; folders are only swept of dot-files and emptiness).
// Never throws, never stops the sweep.
struct CFr_ForEach_DeleteFile {
    bool i_tempB = false;
    void operator()(const FSRef& item) const;
};

// True when the item is invisible; an item that cannot be looked at is kept.
struct FS_ForEach_RemoveInvisible {
    bool operator()(const FSRef& item) const;
};

// Every item below a folder: each folder's children as one run, in listing
// order, followed by the runs of its subfolders.
struct FS_ForEach_GetFlatList {
    short i_depth = 0;
    std::vector<FSRef>* i_listP = nullptr;
    int operator()(const FSRef& item) const;
};
