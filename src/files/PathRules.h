#pragma once
// Path rules shared by the file layer and its callers: Windows long, device
// and network prefixes, drive roots, resolving a path as far as it exists,
// references kept in dictionaries as paths, and conversions between
// references, URLs, names and the program itself. The counting and cutting
// helpers (count_slashes, TruncAtSlash, FSPathGetRoot, PopWindowsLongPath)
// live with path resolution.

#include "files/PathResolution.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFURL.h"
#include "platform/files/FSRef.h"

// "\\.\" with device, else "\\?\".
bool IsWindowsLongPath(const SuperString& path, bool device);
// Puts the prefix in front unless the path already has the long one; a UNC
// path "\\server\share" becomes "\\?\UNC\server\share".
bool AddWindowsLongPath(SuperString* path, bool device);
// "D:\" to "Z:\"; the drives before "D" are never roots here.
bool Win_IsRootPath(const SuperString& path);
// The root of a Windows path, ending in "\"; empty for a path shorter than
// three characters. A path that looks like no Windows path is reported to
// the user at most every five minutes, unless the thread silenced it.
SuperString Win_GetRootPath(const SuperString& path);

// 0 with the deepest existing item along the path (the walk stops at the
// first missing component); -43 when not even the first one exists.
int FSrResolveAsFarAsYouCan(const ustring& path, FSRef* out);

// Stores the reference's path under key; nothing (and 0) without a reference.
int Dict_SetIf_FSRef(CCFDictionary& dict, const char* key, const FSRef* ref);
// True when the path stored under key resolves; out is untouched otherwise.
bool Dict_Get_FSRef(const CCFDictionary& dict, const char* key, FSRef* out);

int FSrCreateFromURL(CFURLRef url, FSRef* out);
// Apple-event descriptors have no counterpart here: always 0, out untouched.
int FSrCreateFromAEDesc(const void* desc, FSRef* out);
// +1 name in *out.
int FSrCopyNameRef(const FSRef& ref, CFStringRef* out);
// The program's own bundle.
int FSrThisApp(FSRef* out);

// Tests only: forget when the strange-path alert was last shown.
void ResetStrangePathAlertTime();
