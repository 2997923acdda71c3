#pragma once
// Batched metadata pushes: edits hand their songs to the push timer's map;
// one push delay after the first, the map is handed to a CT_PushMap, which
// queues each song's push on the "Push Meta Que".

#include <map>

#include "songs/CSong.h"
#include "threads/CMainThreadProc.h"
#include "threads/CT_Preemptive.h"
#include "threads/CT_Timer.h"

class CSongDatabase;

// Song ID to the push kind the song records.
using SDB_PushMap = std::map<unsigned long, MetaPipeType>;

// The one-shot "push timer": fires once, one push delay after it started.
class CPushMetaTimer : public CT_Timer {
public:
    CPushMetaTimer(CSongDatabase* db, double seconds);

    // Counts the song once for this map, however often it is added.
    void AddSong(CSong* song, MetaPipeType type);
    // Hands the map to a CT_PushMap; -613 ends the timer.
    int operator()() override;

    const SDB_PushMap& GetMap() const { return i_map; }

private:
    CSongDatabase* i_dbP;
    SDB_PushMap i_map;
};

// Queues the pushes of a map on a worker; the straggler map is the
// library's own, which it lets go of afterwards.
class CT_PushMap : public CT_Preemptive {
public:
    CT_PushMap(CSongDatabase* db, SDB_PushMap* map, bool stragglers);
    ~CT_PushMap() override;
    int operator()(int status) override;

private:
    CSongDatabase* i_dbP;
    SDB_PushMap* i_mapP; // owned
    bool i_stragglersB;
};

// A worker's PushMeta, run on the main thread.
class CMainThreadProc_PushMeta : public CMainThreadProc {
public:
    CMainThreadProc_PushMeta(CSong* song, MetaPipeType type)
        : CMainThreadProc("CMainThreadProc_PushMeta"), i_songP(song), i_type(type) {}
    void operator()() override;

private:
    CSong* i_songP;
    MetaPipeType i_type;
};
