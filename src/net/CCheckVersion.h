#pragma once
// The update checker. So far: the task titles of its requests, the object the
// application owns and idles, and the program's version text. Checking,
// reporting and downloading come with the checker itself.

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
    CCheckVersion() = default;
    CCheckVersion(const CCheckVersion&) = delete;
    CCheckVersion& operator=(const CCheckVersion&) = delete;
    ~CCheckVersion() = default;

    // Lets finished checks report; `now` is the caller's time in seconds.
    void Idle(double now);
    // The program's version text.
    static const char* GetLongVersString() { return "1.1b69"; }

    // The task-title record of the update site's requests.
    static TransmogrifyRec GetTransmogrifyRec();
    // Stores register their update links before the first task title is made.
    static void SetStoreUpdateLinks(std::vector<CStoreUpdateLink> links);
};
