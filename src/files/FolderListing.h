#pragma once
// Listing a folder in bulk, for the folder walks of the whole program.

#include <functional>
#include <string>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

enum : int {
    kFSBulk_NotAFolder = -1407,
    kFSBulk_NoMoreItems = -1417,
};

// The items of a folder sorted by name and, when asked, their names and
// whether each is a folder (1) or not (0). A folder that may not be read
// answers 0 with what could be gathered, after the full-disk-access warning
// (its flag true only the first time in the process). -1407 and -50 are
// answered as they are; any other failure is shown to the user and answers -1.
int FSrGetCatInfoBulk(const FSRef& folder, std::vector<FSRef>& refs,
                      std::vector<SuperString>* names = nullptr, std::vector<char>* isFolder = nullptr);

// One item of a listing: its own mode (a link is a link, not what it leads
// to) and size, as one lstat answers them.
struct FSrListedItem {
    FSRef ref;
    std::string name;
    mode_t mode = 0;
    off_t size = 0;
};
// The listing of FSrGetCatInfoBulk, answered the same way, with each item
// looked at once. Without lookAtEach nothing but the folder's entries is
// read: each ref then holds the path only (no device, no inode), the mode
// only the kind of item, and the size is 0.
int FSrListFolder(const FSRef& folder, std::vector<FSrListedItem>& items, bool lookAtEach = true);

// Removes references whose names do not start with the prefix (or cannot be
// read), for std::remove_if.
struct RefVec_RemoveIf_NotMyFile {
    explicit RefVec_RemoveIf_NotMyFile(const SuperString& prefix) : i_prefix(prefix) {}
    bool operator()(const FSRef& ref) const;
    SuperString i_prefix;
};

// Where the warning about a folder that may not be read goes; the default
// logs it. Answers the previous handler.
using FullDiskAccessWarnFn = std::function<void(bool firstTime)>;
FullDiskAccessWarnFn FSrSetFullDiskAccessWarn(FullDiskAccessWarnFn fn);

// Tests only: a status to answer in place of the file system's for one step
// of a listing (0 opening the folder, 1, 2, ... each batch); 0 means none.
using BulkListingFaultFn = std::function<int(const std::string& folderPath, int step)>;
void FSrSetBulkListingFault(BulkListingFaultFn fn);
