#pragma once
// The files of the library folder.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// Brings a file of an older form of the name up to the name; so far every
// name is current (0).
int UpgradeName(const FSRef& folder, const SuperString& name);
// The named file of the folder; with create, made empty when missing.
// Answers a status.
int SDB_GetFile(const FSRef& folder, const SuperString& name, FSRef* out, bool create);
