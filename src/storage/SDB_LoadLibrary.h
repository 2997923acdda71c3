#pragma once
// The walk of the library folder at start-up, after a venue switch and when
// a singer of another venue is loaded.

#include "platform/files/FSRef.h"

class CSongDatabase;

// Walks one folder at the level: 0 the library folder, 1 a folder inside
// it, 2 a venue folder, 3 the current venue's "Singers", 4 one singer's
// folder. Every property-list file found goes to the library's reader. A
// folder already being walked (a link back up the tree) is not entered
// again. Throws a status when the folder cannot be named or listed.
void LoadLibrariesR(CSongDatabase* db, const FSRef& folder, short level);

// The load of the library at start-up: the songs from the SQL store or the
// song table (restored from a backup when lost), every file of the library
// folder, then the lists every library has. False when nothing could be
// loaded; tableFound is set when a song table was there.
bool LoadLibraryFolder(CSongDatabase* db, bool* tableFound);
