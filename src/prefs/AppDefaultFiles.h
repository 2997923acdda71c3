#pragma once
// The application's places for default files 17 to 28.

#include "files/CFileRef.h"

// The callback registered with CFileRefMgr; app is the application object.
// Throws 1 for any index outside 17 to 28.
CFileRef CB_S_DefaultFileFunc(long index, short volume, void* app);

// Makes the manager, registers the callback and checks 17 to 28 (without a
// preference store, all but the two it holds: 19 and 27).
void InstallDefaultFiles(void* app);
