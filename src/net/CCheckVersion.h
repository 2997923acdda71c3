#pragma once
// The update checker, as far as task titles need it.

#include <vector>

#include "foundation/SuperString.h"
#include "threads/TaskNames.h"

// A music store whose catalogue updates come through the update site.
struct CStoreUpdateLink {
    SuperString storeName;
    SuperString catalogFile; // without ".json"
    SuperString download;
};

class CCheckVersion {
public:
    // The task-title record of the update site's requests.
    static TransmogrifyRec GetTransmogrifyRec();
    // Stores register their update links before the first task title is made.
    static void SetStoreUpdateLinks(std::vector<CStoreUpdateLink> links);
};
