#pragma once
// The files of the library folder.

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

// The named file of the folder; with create, made empty when missing.
// Answers a status.
int SDB_GetFile(const FSRef& folder, const SuperString& name, FSRef* out, bool create);
