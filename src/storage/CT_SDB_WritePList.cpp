/*
 * Writes one playlist or singer file through CT_WritePList, logs the playlist before and after,
 * and then settles its save state. A singer is settled on the main thread: a failed write marks it
 * dirty, and its saving flag is cleared either way. A playlist's saving count goes down after
 * every write, and a failed write that is not an export marks it dirty.
 */
#include "storage/CT_SDB_WritePList.h"

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// Marks an ID that was not given.
constexpr unsigned long kNone = static_cast<unsigned long>(-2);

// The singer is looked up on the main thread, where singers live.
class MT_SettleSinger : public CMainThreadProc {
public:
    MT_SettleSinger(CSongDatabase* db, unsigned long singerID, int status)
        : CMainThreadProc("MT_SettleSinger", true), i_dbP(db), i_singerID(singerID), i_status(status) {}
    void operator()() override {
        // A singer no longer in the library leaves nothing to settle.
        CSinger* singer = i_dbP->GetSinger(i_singerID, false);
        if (!singer) return;
        if (i_status != 0) singer->SetDirty(true);
        singer->GetSavingFlag().Set(false);
    }

private:
    CSongDatabase* i_dbP;
    unsigned long i_singerID;
    int i_status;
};

} // namespace

CT_SDB_WritePList::CT_SDB_WritePList(CSongDatabase* db, CFDictionaryRef dictionary, const FSRef& target,
                                     const CPlistFormat& format, unsigned long playlistID, unsigned long singerID,
                                     bool exportB)
    : CT_WritePList(dictionary, target, format), i_dbP(db), i_playlistID(playlistID), i_singerID(singerID),
      i_exportB(exportB) {}

int CT_SDB_WritePList::operator()(int cancel) {
    CPlayList* list = i_playlistID != kNone && i_dbP ? i_dbP->GetPlayList(i_playlistID) : nullptr;
    if (list) Logf("## PList Write Start: <<%s>>\n", list->GetLogStr(false).utf8_cstr());
    const int status = CT_WritePList::operator()(cancel);
    Settle(status);
    // Looked up again after the write instead of reusing the earlier pointer.
    list = i_playlistID != kNone && i_dbP ? i_dbP->GetPlayList(i_playlistID) : nullptr;
    if (list) Logf("## PList Write End: <<%s>>\n", list->GetLogStr(false).utf8_cstr());
    return status;
}

void CT_SDB_WritePList::Settle(int status) {
    if (!i_dbP) return;
    // A singer ID takes precedence: a job given both IDs settles only the singer.
    if (i_singerID != kNone) {
        MT_SettleSinger settle(i_dbP, i_singerID, status);
        if (IsPreemptiveThread())
            settle.call(kCMT_Sync);
        else
            settle();
        return;
    }
    if (CPlayList* list = i_playlistID != kNone ? i_dbP->GetPlayList(i_playlistID) : nullptr) {
        // Every write ends the list's save; only a failed one asks for
        // another.
        if (status != 0 && !i_exportB) list->SetDirty(true, "a playlist file could not be written");
        list->GetSavingCount().decrement();
    }
}

int CT_SDB_WritePList::RunHere(CT_SDB_WritePList* job) {
    const int status = (*job)(0);
    delete job;
    return status;
}

int CT_SDB_WritePList::Start(CT_SDB_WritePList* job) {
    // A non-zero answer from call means a thread took the job; otherwise RunHere runs it inline
    // and deletes it.
    if (job->call("No Kill: saving singer") != 0) return 0;
    return RunHere(job);
}
