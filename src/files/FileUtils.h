#pragma once
// Single-call utilities on bare file-system references: name, rename, parent,
// size, item count, equality, visibility, volumes, and finding a child by name.
// They answer status codes and never throw.

#include <vector>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// The same object (device and inode).
bool FSrEqual(const FSRef& a, const FSRef& b);
int FSrGetName(const FSRef& ref, SuperString* name);
// ref follows the object. A refusal that outlives one retry answers -5000.
int FSrRename(FSRef* ref, const SuperString& newName);
// A volume's root is its own parent.
int FSrGetParentFolder(const FSRef& ref, FSRef* parent);
// The data length; 0 on error.
int FSrGetEOF(const FSRef& ref, unsigned long long* size);
// Items in a folder; unchanged on error.
int FSrCountFilesInFolder(const FSRef& ref, unsigned int* count);
// Invisible means a name with a leading "."; visible when asking fails.
int FSrIsVisible(const FSRef& ref, bool* visible);
// The volume's root folder (an audio disc's drive node); with a name or flag
// pointer also the device name of its source ("sr0") and whether it is an
// audio disc, told by its drive as FSVolRefNumToBSD tells it.
int FSrGetVolume(short vRefNum, FSRef* root, SuperString* bsdName = nullptr, bool* isAudioCD = nullptr);
int FSrGetVRefNum(const FSRef& ref, short* vRefNum);

// The directory bit of the object itself (a link is not a folder); the flag
// is false when the look-up fails.
int FSrIsFolder(const FSRef& ref, bool* isFolder);
// 0 while the object exists where the reference says.
int FSrVerify(const FSRef& ref, bool = false);
bool Is_FSrVerify(const FSRef& ref);
// Logs "### Error FSrGetPath" on failure and leaves the text unchanged.
int FSrGetPath(const FSRef& ref, SuperString* path);
// Resolves a path whose volume part may be stale; repairs the text.
int FSrResolveVolumePath(SuperString* path, FSRef* out);
// A child by name; the other Unicode normalisation of the name is tried when
// the first is missing. Not found answers 0 with the flag false. Names that
// are not a single component ("", ".", "..", holding "/") are refused.
int FSrObjectExists(const FSRef& folder, const SuperString& name, bool* exists, FSRef* out);

// Whether a name from outside (an archive, a download, a request) names one
// object inside its folder: not empty, not "." or "..", no "/" and no zero byte.
bool FSIsSafeName(const SuperString& name);
// A name from outside made one safe component: file-name safe (look-alikes
// for "/" and the like), control characters dropped, leading dots made "_",
// cut to 240 bytes on a character boundary (a name the trash can still
// take); "_" when nothing is left.
SuperString FSMakeChildName(const SuperString& name);
// Whether item lies directly in folder (not the folder itself, not deeper).
bool FSrIsDirectChild(const FSRef& folder, const FSRef& item);
// Whether path lies in folder, compared by whole components: "/Music Old/a"
// is not in "/Music". A folder is not in itself.
bool FSPathIsInFolder(const SuperString& path, const SuperString& folder);
