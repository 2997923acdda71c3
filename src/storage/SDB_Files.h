#pragma once
// The files of the library folder.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// Renames an older spelling of the name in the folder to the name: names
// made file-name safe hold U+FE61 for "*" and end in "_" for "."; older
// files still carry "*" and a final ".". The first existing spelling of
// ("*", final ".", both) is renamed. 0, or the first failing look-up's or
// rename's status.
int UpgradeName(const FSRef& folder, const SuperString& name);
// The named file of the folder; with create, made empty when missing.
// Answers a status.
int SDB_GetFile(const FSRef& folder, const SuperString& name, FSRef* out, bool create);
