#pragma once
// The KaraokeCloud store, as far as task titles need it.

#include "threads/TaskNames.h"

class CMusicStore_KC {
public:
    // The task-title record of the store's requests.
    static TransmogrifyRec GetTransmogrifyRec();
    // Whether the store is part of this release.
    static bool EnableInRelease() { return true; }
};
