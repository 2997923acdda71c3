#pragma once
// The Party Tyme Downloads store, as far as task titles need it.

#include "threads/TaskNames.h"

class CMusicStore_PTD {
public:
    // The task-title record of the store's requests.
    static TransmogrifyRec GetTransmogrifyRec();
};
