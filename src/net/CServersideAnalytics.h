#pragma once
// The analytics pinger, as far as task titles need it.

#include "threads/TaskNames.h"

class CServersideAnalytics {
public:
    // The task-title record of the collection requests.
    static TransmogrifyRec GetTransmogrifyRec();
};
