#pragma once
// Path text to file-system references and back, made to survive stale paths:
// a link in the middle of a path, a name stored in another Unicode
// normalisation, a volume now mounted elsewhere. Standard folders with the
// program's own fallbacks, finding or creating by name, deleting trees.
// Paths are absolute POSIX paths as UTF-8 bytes; statuses are Mac-style codes.

#include <vector>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// A relative path while a library is open: the library completes those.
constexpr int kFS_RelativePathErr = -2111;
// A folder delete that found the folder not empty.
constexpr int kFS_FolderNotEmpty = -47;

// The system's look-up of a UTF-8 path, "/" standing for the empty path; a
// relative path is looked up in the working folder. isFolder (may be null)
// is 1 for a folder.
int MyFSPathMakeRef(const unsigned char* path, FSRef* out, unsigned char* isFolder);
// With resolve, a link at the end is followed and a failed look-up walks the
// path one component at a time (through links and other normalisations),
// except while the application loads a library. A relative path answers
// -2111 while a library is open.
int FSrCreateFromPath(const ustring& path, FSRef* out, bool resolve);

// "/Volumes/NAME/rest": NAME is matched against the volume labels mounted
// under /media/$USER, /run/media/$USER and /media (SONVI_MEDIA_ROOTS, a
// colon-separated list, replaces them) and the path is rewritten to the
// mount. Always 0.
int FSrFixVolumePath(ustring* path);
int FSrResolveVolumePath(ustring* path, FSRef* out);
// "NAME:..." names a mounted volume by its label; -35 when none is mounted.
int FSrGetVolumeFromHFSVolName(const SuperString& hfsPath, ustring* posixPath, FSRef* out);
// HFS-style volume names have no counterpart here: -35.
int FSrEnsureHFSVolName(ustring* path);

// A standard folder, created when missing, with the fallbacks for the home,
// downloads, temporary and trash folders.
int FSrFindFolder(short vRefNum, OSType folderType, FSRef* out);

// A file of that name counts as an existing folder.
int FSrFolderExists(const FSRef& parent, const SuperString& name, bool* exists, FSRef* out,
                    bool resolveInPlace);
int FSrFindOrCreateFolder(const FSRef& parent, const SuperString& name, FSRef* out, bool* created,
                          bool resolveInPlace);
// -48 when the name is taken.
int FSrCreateFolder(const FSRef& parent, const SuperString& name, FSRef* out);
// A folder of that name does not count; exists is required.
int FSrFileExists(const FSRef& parent, const SuperString& name, bool* exists, FSRef* out);
// File type 'xxxx' only looks (-43 when missing).
int FSrFindOrCreateFile(const FSRef& parent, const SuperString& name, FSRef* out, OSType fileType,
                        OSType creator, bool* created);
int FSRefVecRemoveInvisible(std::vector<FSRef>& refs);
// Deletes a file or a folder tree. Links are removed, never followed, so
// nothing outside the tree is touched.
int FSrDeleteFolder(const FSRef& item, bool keepFolder, bool viaTrash);
// For a failure: logs the call stack, posts an alert naming the object and
// throws err. Success (0) does nothing.
void ThrowIf_FSErr(int err, const FSRef& ref);

// Path text helpers.
// "/" for an absolute path, else empty.
SuperString FSPathGetRoot(const SuperString& path);
// The number of "/" plus one.
size_t count_slashes(const ustring& path);
// Cuts just before the n-th "/" counted from the second byte.
void TruncAtSlash(ustring* path, size_t n);
// Removes a leading "\\?\" (or "\\.\" with device); "\\?\UNC\" becomes "\\".
bool PopWindowsLongPath(SuperString* path, bool device);
