#pragma once
// The streaming store, as far as task titles need it.

#include "threads/TaskNames.h"

class CMusicStore_PTS {
public:
    // The task-title record of the store's requests.
    static TransmogrifyRec GetTransmogrifyRec();
};
