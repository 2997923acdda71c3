/*
 * Add records each non-internal change in i_queue under i_lock. When the queue goes from empty to
 * one entry, Add arms the timer at 0.25 s. The timer's tick calls Refresh, which stops the timer,
 * takes the whole queue and works on the batch outside the lock. Rating and label changes also
 * refresh the song's rows at once, and keys that are no file role purge the library's sorted list
 * straight away. Timer and owner point at each other: Dispose_UpdateItems detaches the timer
 * before deleting the owner, and a timer destroyed first clears the owner's pointer and fork flag.
 */
#include "songs/CUpdateItems.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/SongFileTypes.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

CUpdateItems* S_updateItemsP = nullptr;
// Counts ticks on the stack so that a nested tick can be refused.
long CUpdateItems::InvokeTimer::s_recurseL = 0;

namespace {

constexpr double kRefreshDelay = 0.25;
constexpr UInt32 kKey_Rating = FourCC("rtng");
constexpr UInt32 kKey_Label = FourCC("colr");

// A worker's change of a rating or label refreshes the rows on the main
// thread.
class MT_UpdateSongItem : public CMainThreadProc {
public:
    MT_UpdateSongItem(unsigned long songID, UInt32 key)
        : CMainThreadProc("MT_UpdateSongItem"), i_songID(songID), i_key(key) {}
    void operator()() override {
        if (CSongDatabase* db = CSongDatabase::Get()) db->UpdateSongItem(i_songID, i_key);
    }

private:
    unsigned long i_songID;
    UInt32 i_key;
};

} // namespace

// ---------------------------------------------------------------------------
// The object

CUpdateItems::CUpdateItems() {
    auto* timer = new InvokeTimer(this);
    if (timer == i_private_timerP) AssertAlert("timerP != i_private_timerP", __FILE__, __LINE__);
    i_private_timerP = timer;
    // A nonzero result from call() means the timer runs as a fork; only then are changes queued.
    i_forkedB = timer->call() != 0;
}

void CUpdateItems::Dispose_UpdateItems(CUpdateItems** p) {
    if (!p || !*p) return;
    CUpdateItems* self = *p;
    if (InvokeTimer* timer = self->i_private_timerP) {
        self->i_private_timerP = nullptr;
        // Detached before anything else, so a tick that still runs finds no owner.
        timer->Detach();
        if (self->i_forkedB) {
            // The thread system deletes a killed timer at its next tick.
            timer->Kill();
            // On the main thread the interval becomes 0, so a timer stopped at -1 still reaches
            // the tick that deletes it.
            if (!IsPreemptiveThread()) timer->SetFireInterval(0);
        } else {
            // An unforked timer was never handed to the thread system. Its destructor sees the
            // null owner and touches nothing.
            delete timer;
        }
    }
    if (S_updateItemsP == self) S_updateItemsP = nullptr;
    delete self;
    *p = nullptr;
}

std::vector<std::pair<unsigned long, UInt32>> CUpdateItems::GetQueue() {
    ScMutex lock(&i_lock);
    return i_queue;
}

void CUpdateItems::Add(unsigned long songID, UInt32 key) {
    // An unknown key asserts and returns without queueing or refreshing anything.
    CDataTraits* traitsP = CData::GetTraits(key);
    if (!traitsP) {
        AssertAlert("traitsP", __FILE__, __LINE__);
        return;
    }
    if (traitsP->HasFlag(kTrait_Internal)) return;
    {
        ScMutex lock(&i_lock);
        // Without a fork nothing is queued, but the immediate row and sort-list steps below still
        // run.
        if (i_forkedB) {
            // Armed only when the queue was empty, so later changes in a burst do not push the
            // pass back. The pass comes 0.25 s after the first change.
            if (i_queue.empty()) {
                if (!i_private_timerP)
                    AssertAlert("timerP", __FILE__, __LINE__);
                else
                    i_private_timerP->SetFireInterval(kRefreshDelay);
            }
            i_queue.emplace_back(songID, key);
        }
    }
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return;
    if (key == kKey_Rating || key == kKey_Label) {
        // From a worker the row update is posted; on the main thread it runs now.
        if (IsPreemptiveThread())
            (new MT_UpdateSongItem(songID, key))->call(kCMT_Post);
        else
            db->UpdateSongItem(songID, key);
    }
    // Keys that are no file role purge the library's sort list at once, in addition to the pass's
    // purge.
    if (MetaToSongFileType(key) == SDB_SongFile_NONE)
        if (CPlayList* library = db->GetPlayList(kSourceDB_LIBRARY)) library->PurgeSortList(key, false);
}

void CUpdateItems::Refresh() {
    std::vector<std::pair<unsigned long, UInt32>> batch;
    {
        ScMutex lock(&i_lock);
        // Setting -1 stops the timer until the next Add arms it. Swapping under the lock empties
        // the queue, so changes during the pass start a new burst.
        if (i_private_timerP) i_private_timerP->SetFireInterval(-1);
        batch.swap(i_queue);
    }
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return;

    std::set<std::pair<unsigned long, UInt32>> seen;
    std::vector<UInt32> keys;
    std::map<UInt32, int> songsPerKey;
    for (const auto& entry : batch) {
        // Example: the batch (5,'rtng'), (5,'rtng'), (7,'rtng'), (5,'name') counts 'rtng' for two
        // songs and 'name' for one. The keys are {'rtng', 'name'}, and the resort runs because of
        // 'rtng'.
        if (!seen.insert(entry).second) continue;
        if (songsPerKey[entry.second]++ == 0) keys.push_back(entry.second);
    }
    for (UInt32 key : keys) db->ForEachPlayList(SDB_ForEachType_PURGE_SORT, &key);
    const bool resort = std::any_of(songsPerKey.begin(), songsPerKey.end(), [](auto& k) { return k.second >= 2; });
    if (!resort) return;
    // Only the shown list is re-sorted.
    if (CPlayList* shown = db->GetSelectedPlayList(false)) shown->UpdateSortSpec(0, true, true);
}

// ---------------------------------------------------------------------------
// The timer

CUpdateItems::InvokeTimer::InvokeTimer(CUpdateItems* owner)
    // Stopped until the first change arms it.
    : CT_Timer("CUpdateItems::InvokeTimer", -1), i_ownerP(owner) {}

CUpdateItems::InvokeTimer::~InvokeTimer() {
    // A detached timer has no owner left to clear.
    if (!i_ownerP) return;
    ScMutex lock(&i_ownerP->i_lock);
    i_ownerP->i_private_timerP = nullptr;
    i_ownerP->i_forkedB = false;
}

int CUpdateItems::InvokeTimer::operator()() {
    if (gApp && gApp->IsShutdown()) return kTimer_KeepFiringNoAfter;
    struct ScRecurse {
        ScRecurse() { ++s_recurseL; }
        ~ScRecurse() { --s_recurseL; }
    } recurse;
    // A tick that starts while another is still on the stack does no pass.
    if (s_recurseL != 1) {
        AssertAlert("s_recurseL == 1", __FILE__, __LINE__);
        return kTimer_KeepFiringNoAfter;
    }
    if (!i_ownerP) return kTimer_KeepFiringNoAfter;
    ILibraryUi* ui = CSongDatabase::GetUi();
    // While the track list sorts its rows, the batch waits for the next tick.
    if (!gApp || !CSongDatabase::Get() || !ui || !ui->HasDataBrowser(kBW_Tracks) || ui->IsLayoutChanging(kBW_Tracks))
        return kTimer_KeepFiringNoAfter;
    i_ownerP->Refresh();
    return kTimer_KeepFiringNoAfter;
}
