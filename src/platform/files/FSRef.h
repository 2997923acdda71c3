#pragma once
// The file-system reference and the file manager calls the file code is
// written against, standing on POSIX. A reference is a path plus the device
// and inode found there; it verifies while that path still leads to the same
// object. Symbolic links play the part of alias files. Every call answers a
// Mac-style status (0 for success, -43 not found, ...), never throws.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/cf/CFBase.h"

struct FSRef {
    std::string path; // absolute, UTF-8 bytes, no trailing "/" except for the root
    dev_t dev = 0;
    ino_t ino = 0;

    bool IsNull() const { return path.empty(); }
    void clear() {
        path.clear();
        dev = 0;
        ino = 0;
    }
};
// The same object: device and inode, whatever path each was reached by.
inline bool operator==(const FSRef& a, const FSRef& b) {
    return !a.IsNull() && !b.IsNull() && a.dev == b.dev && a.ino == b.ino;
}
inline bool operator!=(const FSRef& a, const FSRef& b) {
    return !(a == b);
}

// Status codes of the file calls.
enum : int {
    kFS_NoErr = 0,
    kFS_DirFull = -33,
    kFS_DiskFull = -34,
    kFS_NoSuchVolume = -35,
    kFS_IOErr = -36,
    kFS_BadName = -37,
    kFS_EOF = -39,
    kFS_TooManyFiles = -42,
    kFS_FileNotFound = -43,
    kFS_WriteProtected = -44,
    kFS_FileBusy = -47,
    kFS_DuplicateName = -48,
    kFS_Param = -50,
    kFS_MemFull = -108,
    kFS_DirNotFound = -120,
    kFS_NotAFile = -1302,
    kFS_DiffVolume = -1303,
    kFS_AccessDenied = -5000,
};

// The one table from a system error number to a status.
int FSErrFromErrno(int err);
// FSErrFromErrno(errno).
int FSLastErr();

// Catalogue information. Dates are absolute times (seconds since 2001).
enum : UInt32 {
    kFSCatInfoNone = 0,
    kFSCatInfoNodeFlags = 0x2,
    kFSCatInfoVolume = 0x4,
    kFSCatInfoParentDirID = 0x8,
    kFSCatInfoNodeID = 0x10,
    kFSCatInfoCreateDate = 0x20,
    kFSCatInfoContentMod = 0x40,
    kFSCatInfoAccessDate = 0x100,
    kFSCatInfoPermissions = 0x400,
    kFSCatInfoValence = 0x2000,
    kFSCatInfoDataSizes = 0x4000,
    kFSCatInfoGettableInfo = 0x3FFFF,
};
enum : UInt16 {
    kFSNodeLockedMask = 0x0001,
    kFSNodeIsDirectoryMask = 0x0010,
    kFSNodeIsSymlinkMask = 0x0100, // an alias file
};

struct FSCatalogInfo {
    UInt16 nodeFlags = 0;
    short volume = 0;       // volume number of the run
    UInt64 parentDirID = 0; // the parent's inode; the root is its own parent
    UInt64 nodeID = 0;      // the inode
    double createDate = 0;  // birth time, else modification time
    double contentModDate = 0;
    double accessDate = 0;
    mode_t permissions = 0;
    uid_t userID = 0;
    gid_t groupID = 0;
    UInt32 valence = 0; // entries of a folder, "." and ".." not counted
    UInt64 dataLogicalSize = 0;
};

// Looks a path up. The last component is not followed when it is a link (it
// is an alias file); earlier ones are. A name stored in the other Unicode
// normalisation (NFC or NFD) is found too. "" and "/" are the root.
int FSPathMakeRef(const char* path, FSRef* out, bool* isDirectory = nullptr);
int FSPathMakeRef(const std::string& path, FSRef* out, bool* isDirectory = nullptr);
// The reference's path; -43 when it no longer verifies.
int FSRefMakePath(const FSRef& ref, std::string* out);
// 0 while the path still leads to the same device and inode.
int FSVerifyRef(const FSRef& ref);
// Any of name (the last component) and parent may be null.
int FSGetCatalogInfo(const FSRef& ref, UInt32 whichInfo, FSCatalogInfo* info, std::string* name,
                     FSRef* parent);
// The child of a folder by exact name (no normalisation, "." and ".." refused
// with -37, a name holding "/" with -37).
int FSMakeChildRef(const FSRef& folder, const std::string& name, FSRef* out);
// The names in a folder, sorted by byte value, "." and ".." left out.
int FSListFolder(const FSRef& folder, std::vector<std::string>* names);

// Creation. A taken name answers -48.
int FSCreateFile(const FSRef& folder, const std::string& name, FSRef* out);
int FSCreateFolder(const FSRef& folder, const std::string& name, FSRef* out, mode_t mode = 0777);
// Removes a file, a link or an empty folder (-47 when it is not empty).
int FSDeleteObject(const FSRef& ref);

// Renames in place; an existing object of the new name is never replaced
// (-48). ref follows the object.
int FSRenameNoReplace(FSRef* ref, const std::string& newName);
// Moves into another folder on the same volume, keeping the name; never
// replaces (-48); -1303 across volumes. ref follows the object.
int FSMoveObject(FSRef* ref, const FSRef& folder);
// Swaps the places of two objects on one volume; each reference follows its
// object to the other's place. Atomic where the file system can; otherwise a
// rename through a hidden third name in the first object's folder.
int FSExchangeObjects(FSRef* a, FSRef* b);

// Alias files. isAlias receives whether the object is a symbolic link;
// isFolder whether its target is a folder (false for a dangling link).
int FSIsAliasFile(const FSRef& ref, bool* isAlias, bool* isFolder);
// Replaces a link by its final target; no change for anything else. A
// dangling link answers -43.
int FSResolveAliasFile(FSRef* ref, bool* targetIsFolder = nullptr, bool* wasAliased = nullptr);
// Makes a link in the folder that points at the target's absolute path.
int FSCreateAliasFile(const FSRef& folder, const std::string& name, const std::string& targetPath,
                      FSRef* out);

// Volumes: small negative numbers given out per device for this run, from
// /proc/self/mountinfo. The special values below are never handed out.
enum : short {
    kFS_OnAppropriateDisk = -32767,
    kFS_SystemDomain = -32766,
    kFS_LocalDomain = -32765,
    kFS_NetworkDomain = -32764,
    kFS_UserDomain = -32763,
};
int FSGetVRefNum(const FSRef& ref, short* vRefNum);
// The home folder's volume stands for the special values.
int FSGetVolumeMountPoint(short vRefNum, std::string* mountPoint);
int FSGetVolumeRoot(short vRefNum, FSRef* root);
// The last component of the mount point ("/" for the root file system).
int FSGetVolumeName(short vRefNum, std::string* name);
// Every mounted volume number, in mount order.
std::vector<short> FSGetVolumeList();
// The mount's source device and file-system type ("ext4", "vfat", ...).
int FSGetVolumeDevice(short vRefNum, std::string* source, std::string* fsType);

// Standard folders, by their four-character type, answered from HOME and the
// XDG variables; created when missing and asked to. Domains and
// kFS_OnAppropriateDisk mean the home folder's volume. -43 for a type with no
// place here, -35 for a volume that is not mounted.
int FSFindFolder(short vRefNum, OSType folderType, bool create, FSRef* out);
// The place behind a standard folder, as a path, without creating anything.
int FSFindFolderPath(short vRefNum, OSType folderType, std::string* out);
// The program's temporary folder of a volume (made with mode 0700):
// "<mount point>/.Sonvi Temp-<uid>" where that is writable and on the volume,
// else $XDG_CACHE_HOME/Sonvi/Temp.
int FSProgramTempFolder(short vRefNum, FSRef* out);

// Folders made with the process's rights when missing, each level in turn.
int FSMakePath(const std::string& path, mode_t mode = 0777);
