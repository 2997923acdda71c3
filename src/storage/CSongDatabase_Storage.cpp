// The library's side of its storage: the load at start-up, the rebuild from
// the music folder, the saves and mounted disc images. So far there is no
// library file to read or write: the load finds nothing, the rebuild has
// nothing to import, and a save only leaves the library clean.

#include "library/CSongDatabase.h"

bool CSongDatabase::InitFromXML(bool*) {
    GetLibraryFolder(&i_libraryFolder);
    return false;
}

bool CSongDatabase::InitFromFileSystem(bool) {
    return true;
}

int CSongDatabase::AddFile_AsDisc(const FSRef&, bool) {
    return 0;
}

// Restoring a song store from its backups and the metadata file come with
// the library's save and load.
void CSongDatabase::ForceRestore(int) {}

bool CSongDatabase::RestoreBackup(int) {
    return false;
}

void CSongDatabase::SaveXML(bool, int, CSinger*, CPlayList*) {
    // The save clears the mark and its reason as it saves, also while the
    // application refuses new marks (its shutdown save).
    i_dirtyReasonB = false;
    i_dirtyB = false;
}
