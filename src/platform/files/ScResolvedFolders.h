#pragma once
// Look-ups of paths for walks over a tree: the folders resolved once each,
// and a look-up that also answers what its look at the object found.

#include <sys/stat.h>

#include <string>

#include "platform/files/FSRef.h"

// While one lives, the folders of the paths this thread looks up are
// resolved (links and "..") once each, not at every look-up: a walk over a
// tree asks for the same few folders for every file. A rename, a move or a
// removal made through the FSRef calls on the thread forgets them; changes
// made meanwhile by other threads or programs are not seen. Scopes nest.
class ScResolvedFolders {
public:
    ScResolvedFolders();
    ~ScResolvedFolders();
    ScResolvedFolders(const ScResolvedFolders&) = delete;
    ScResolvedFolders& operator=(const ScResolvedFolders&) = delete;

private:
    bool i_outerB;
};

// FSPathMakeRef, and the lstat of the object it made the reference from.
int FSPathMakeRefLooked(const std::string& path, FSRef* out, bool* isDirectory, struct stat* looked);
