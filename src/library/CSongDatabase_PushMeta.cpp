// The library's side of metadata pushes and pulls. Edits come in bursts and
// pushes are expensive: a song's push waits in the push timer's map, which
// goes to the "Push Meta Que" one push delay after its first song. Pushes
// still pending when the program ended are pushed at the next start.

#include "library/CMutex_ThreadQue_PushMeta.h"
#include "library/CSongDatabase.h"
#include "library/CT_Preemtive_PullMeta.h"
#include "library/CT_PushMap.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

double PushDelay() {
    CPreferences* prefs = CPreferences::Get();
    return prefs ? prefs->GetPushDelay() : 10.0;
}

} // namespace

int CSongDatabase::PushMeta(CSong* song, MetaPipeType type) {
    if (IsPreemptiveThread()) {
        (new CMainThreadProc_PushMeta(song, type))->call(kCMT_Async);
        return 0;
    }
    ScMutex lock(&i_pushTimer);
    if (auto* timer = static_cast<CPushMetaTimer*>(i_pushTimer.Get())) {
        timer->AddSong(song, type);
        return 0;
    }
    // A push still waiting in the queue is taken back: the new batch
    // carries it.
    const bool dropped = i_pushMetaQueP && i_pushMetaQueP->DropSong(song->GetSongID());
    auto* timer = new CPushMetaTimer(this, PushDelay());
    if (timer->call() == 0) {
        delete timer;
        return kMPTaskCreatedErr;
    }
    if (!i_pushTimer.IsBroken()) i_pushTimer.Set(timer);
    timer->AddSong(song, type);
    // The dropped element had counted the song.
    if (dropped) song->SetPushing(kMetaPipe_NONE, "meta_timer");
    return 0;
}

void CSongDatabase::QueuePush(CSong* song, MetaPipeType type) {
    if (!i_pushMetaQueP || (gApp && gApp->IsShutdown())) return;
    song->SetPushing(type, "CB_S_QueElem");
    i_pushMetaQueP->PushSong(song->GetSongID(), type);
}

void CSongDatabase::RecordStraggler(unsigned long songID, MetaPipeType kind) {
    ScMutex lock(&i_stragglers);
    if (i_stragglers.IsBroken()) return;
    SDB_PushMap* map = i_stragglers.Get();
    if (!map) {
        map = new SDB_PushMap;
        i_stragglers.Set(map);
    }
    (*map)[songID] = kind;
}

int CSongDatabase::PushStragglers() {
    // The task owns the map from here; stragglers recorded after this start
    // a map of their own, which the library frees if no push takes it.
    SDB_PushMap* map = nullptr;
    {
        ScMutex lock(&i_stragglers);
        map = i_stragglers.Get();
        i_stragglers.Set(nullptr);
    }
    if (!map) return 0;
    for (const auto& [id, kind] : *map)
        if (CSong* song = GetSong(id)) song->SetPushing(kind, "stragglers");
    auto* task = new CT_PushMap(this, map, true);
    if (task->call("CT_PushMap") != 0) return 0;
    // No thread to be had: the pushes are queued here, so that the songs
    // counted above do not stay marked pushing.
    (*task)(0);
    delete task;
    return 0;
}

bool CSongDatabase::SongInPushMap(unsigned long songID) {
    ScMutex lock(&i_stragglers);
    SDB_PushMap* map = i_stragglers.Get();
    return map && map->count(songID) != 0;
}

int CSongDatabase::PullMeta(const SDB_Selection& sel) {
    auto* job = new CT_Preemtive_PullMeta(this, sel);
    if (job->call("pull meta") != 0) return 0;
    delete job;
    return kMPTaskCreatedErr;
}
