#include "library/CT_PushMap.h"

#include "library/CSongDatabase.h"

CPushMetaTimer::CPushMetaTimer(CSongDatabase* db, double seconds) : CT_Timer("push timer", seconds), i_dbP(db) {}

void CPushMetaTimer::AddSong(CSong* song, MetaPipeType type) {
    const unsigned long id = song->GetSongID();
    const bool present = i_map.count(id) != 0;
    i_map[id] = song->SetPushing(type, "meta_timer");
    if (present) song->SetPushing(kMetaPipe_NONE, "meta_timer");
    // Unchanged, so a running timer is not restarted: the batch goes one
    // push delay after its first song.
    SetFireInterval(GetFireInterval());
}

int CPushMetaTimer::operator()() {
    ScMutex lock(&i_dbP->i_pushTimer);
    auto* task = new CT_PushMap(i_dbP, new SDB_PushMap(std::move(i_map)), false);
    if (task->call("CT_PushMap") == 0) {
        // No thread to be had: the batch is queued here, so that its songs
        // do not stay marked pushing (a pull would skip them for good).
        (*task)(0);
        delete task;
    }
    if (i_dbP->i_pushTimer.Get() == this) i_dbP->i_pushTimer.Set(nullptr);
    return kTimer_StopQuietly;
}

CT_PushMap::CT_PushMap(CSongDatabase* db, SDB_PushMap* map, bool stragglers)
    : i_dbP(db), i_mapP(map), i_stragglersB(stragglers) {}

CT_PushMap::~CT_PushMap() {
    delete i_mapP;
}

int CT_PushMap::operator()(int status) {
    const char* reason = i_stragglersB ? "stragglers" : "meta_timer";
    for (const auto& [id, type] : *i_mapP) {
        // A song gone meanwhile is skipped.
        CSong* song = i_dbP->GetSong(id);
        if (!song) continue;
        song->PushMetaData(type, true, false);
        song->SetPushing(kMetaPipe_NONE, reason);
    }
    if (i_stragglersB) {
        ScMutex lock(&i_dbP->i_stragglers);
        if (i_dbP->i_stragglers.Get() == i_mapP) i_dbP->i_stragglers.Set(nullptr);
    }
    delete i_mapP;
    i_mapP = nullptr;
    return status;
}

void CMainThreadProc_PushMeta::operator()() {
    if (CSongDatabase* db = CSongDatabase::Get()) db->PushMeta(i_songP, i_type);
}
