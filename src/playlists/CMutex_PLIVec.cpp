/*
 * Keeps a playlist's items in a slot vector indexed by PLI ID, beside a map from sort key to
 * cached sorted selections, all guarded by the vector's own lock. Inserting and erasing first take
 * the lock through GrabSortMutex, which waits until no sort of the playlist runs. They then update
 * the slot, every live cached list (renumbering the 'stIx' manual order) and the SQL rows. A
 * worker thread's request for a sorted list is carried to the main thread by small procs that call
 * the same method there. Free helpers treat ascending ID vectors as sets and sort them stably.
 */
#include "playlists/CMutex_PLIVec.h"

#include <algorithm>
#include <iterator>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "storage/CListRowBatch.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

// Thrown by reorder1, ReorderSingerSongs and ItemVec_Reorder for a position or ID count out of
// range.
constexpr int kErrOutOfRange = -190;

// True with no app object or once start-up is over; insert1 uses it to tell fresh adds from items
// whose rows were loaded at start-up.
bool StartupDone() {
    return !gApp || !gApp->IsStartup();
}

// The worker's sorted list, fetched on the main thread.
class CMainThread_GetSortedList_p : public CMainThreadProc {
public:
    // Run with kCMT_Sync, so the worker waits while the main thread fills i_resultP; the vector is
    // held by reference for that span only.
    CMainThread_GetSortedList_p(CMutex_PLIVec& vec, unsigned long key, bool async)
        : CMainThreadProc("GetSortedList", true), i_vec(vec), i_key(key), i_asyncB(async) {}
    void operator()() override { i_resultP = i_vec.GetSortedList_p(i_key, i_asyncB); }
    // Busy-marked like any GetSortedList_p result, so the worker that asked must lower the mark.
    SDB_Selection* i_resultP = nullptr;

private:
    CMutex_PLIVec& i_vec;
    unsigned long i_key;
    bool i_asyncB;
};

// Returns a copy by value, so no busy mark is left for the worker to lower.
class CMainThread_GetSortedPLIList : public CMainThreadProc {
public:
    CMainThread_GetSortedPLIList(CMutex_PLIVec& vec, unsigned long key, bool async)
        : CMainThreadProc("GetSortedPLIList", true), i_vec(vec), i_key(key), i_asyncB(async) {}
    void operator()() override { i_result = i_vec.GetSortedPLIList(i_key, i_asyncB); }
    SDB_Selection i_result;

private:
    CMutex_PLIVec& i_vec;
    unsigned long i_key;
    bool i_asyncB;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction

CMutex_PLIVec::CMutex_PLIVec(CPlayList& pl) : i_pl(pl) {
    // Built and sorted by sort index synchronously (async false) before the lock is taken, then
    // registered under it.
    auto* stIx = new SDB_Selection(&pl);
    CM_SortSpec spec;
    spec.Init(CM_Key_SORT_INDEX, true);
    stIx->Sort(spec, false, true);
    stIx->SetSortCache(true);
    ScMutex lock(this);
    i_sortedLists[CM_Key_SORT_INDEX] = stIx;
    // Slot 0 stays null so PLI IDs start at 1; size() subtracts it.
    i_pliVec.assign(1, nullptr);
    i_recentID = 0;
}

// Only the cached lists go; the items in the slots belong to the playlist and are not deleted.
CMutex_PLIVec::~CMutex_PLIVec() {
    DropCache();
}

void CMutex_PLIVec::DropCache() {
    ScMutex lock(this);
    // Lost otherwise; a list still held busy goes when its holder lets go.
    for (auto& [key, sel] : i_sortedLists) {
        sel->SetSortCache(false);
        sel->DeleteWhenNotBizy();
    }
    // With the map empty StIxList answers null, so reorder1, renumber and ReorderSingerSongs do
    // nothing afterwards.
    i_sortedLists.clear();
}

// ---------------------------------------------------------------------------
// Counting and walking

long CMutex_PLIVec::size() const {
    // Locking changes the mutex, hence the cast. Example: 5 slots with one empty gives 5 - 1 - 1 =
    // 3 items.
    auto* self = const_cast<CMutex_PLIVec*>(this);
    ScMutex lock(self);
    if (GetError()) return 0;
    return long(i_pliVec.size()) - 1 - i_emptySlotsL;
}

// The first filled slot from 1 on, or index_end() when every slot is empty.
long CMutex_PLIVec::index_begin() const {
    for (long i = 1; i < index_end(); ++i)
        if (i_pliVec[size_t(i)]) return i;
    return index_end();
}

long CMutex_PLIVec::index_inc(long cur) const {
    SS_ASSERT(cur < index_end());
    for (long i = cur + 1; i < index_end(); ++i)
        if (i_pliVec[size_t(i)]) return i;
    return index_end();
}

// When cur - 1 is at or below begin it is answered unchecked, so index_dec(begin) is begin - 1.
// Example: slot 1 filled, slot 2 empty, slot 3 filled: index_dec(3) scans slot 2, finds it empty
// and falls back to 1.
long CMutex_PLIVec::index_dec(long cur) const {
    const long begin = index_begin();
    SS_ASSERT(cur >= begin);
    if (cur - 1 <= begin) return cur - 1;
    for (long i = cur - 1; i > begin; --i)
        if (i_pliVec[size_t(i)]) return i;
    return begin;
}

// SDB_Index_END cast to unsigned is the largest value; both it and 0 are rejected before the lock,
// with the playlist logged.
CPlayListItem* CMutex_PLIVec::operator[](unsigned long pliID) const {
    if (pliID == 0 || pliID == static_cast<unsigned long>(SDB_Index_END)) {
        if (pliID == 0) AssertAlert("pli_id != 0", __FILE__, __LINE__);
        if (pliID != 0) AssertAlert("pli_id != (size_t)SDB_Index_END", __FILE__, __LINE__);
        i_pl.DebugLogPlaylist("illegal PL_ID value");
        return nullptr;
    }
    auto* self = const_cast<CMutex_PLIVec*>(this);
    ScMutex lock(self);
    // The size check also turns an ID past the end into null rather than a read beyond the vector.
    if (GetError() || pliID >= i_pliVec.size()) return nullptr;
    return i_pliVec[pliID];
}

// ---------------------------------------------------------------------------
// The recent item

void CMutex_PLIVec::set_recent(CPlayListItem* item) {
    if (!item) {
        AssertAlert("pliP", __FILE__, __LINE__);
        return;
    }
    set_index_recent(long(item->GetPLI_ID()));
}

// The ID is stored as given; nothing checks that its slot holds an item.
void CMutex_PLIVec::set_index_recent(long pliID) {
    ScMutex lock(this);
    i_recentID = pliID;
}

long CMutex_PLIVec::index_recent() const {
    auto* self = const_cast<CMutex_PLIVec*>(this);
    ScMutex lock(self);
    return i_recentID;
}

// ---------------------------------------------------------------------------
// Changes

std::unique_ptr<ScMutex> CMutex_PLIVec::GrabSortMutex(int* err) {
    // Each turn takes the lock and checks its latched error. If any sort of the playlist runs, the
    // lock is dropped while waiting and the turn repeats, so the lock handed back is held at a
    // moment when no sort runs.
    for (;;) {
        auto held = std::make_unique<ScMutex>(this);
        if (int lockErr = GetError()) {
            if (err) *err = lockErr;
            return nullptr;
        }
        if (i_pl.IsSorting(CM_Key_ANY)) {
            held.reset();
            i_pl.WaitForSorting(CM_Key_ANY);
            continue;
        }
        if (err) *err = 0;
        return held;
    }
}

// A snapshot taken under the lock, so a caller can walk it while entries of the live map are
// erased.
CMutex_PLIVec::SortCache CMutex_PLIVec::CopyCache() const {
    auto* self = const_cast<CMutex_PLIVec*>(this);
    ScMutex lock(self);
    return i_sortedLists;
}

// Reads the map unlocked; every caller already holds the lock.
SDB_Selection* CMutex_PLIVec::StIxList() const {
    auto it = i_sortedLists.find(CM_Key_SORT_INDEX);
    return it == i_sortedLists.end() ? nullptr : it->second;
}

// The ID is the lowest empty slot when the counter says there is one, else a new slot at the end.
// Example: slots [null, A, null, B] with one empty give the item ID 2 and the counter drops to 0;
// with none empty it gets ID 4.
int CMutex_PLIVec::insert1(CPlayListItem* item, long position) {
    int err = 0;
    auto held = GrabSortMutex(&err);
    if (!held) return err;

    unsigned long pliID;
    if (i_emptySlotsL > 0) {
        SS_ASSERT(i_emptySlotsL > 0);
        auto it = std::find(i_pliVec.begin() + 1, i_pliVec.end(), nullptr);
        SS_ASSERT(it != i_pliVec.end());
        pliID = static_cast<unsigned long>(it - i_pliVec.begin());
        SS_ASSERT(long(pliID) <= index_end() - 1);
        SS_ASSERT(i_pliVec[pliID] == nullptr);
        i_pliVec[pliID] = item;
        --i_emptySlotsL;
    } else {
        i_pliVec.push_back(item);
        pliID = i_pliVec.size() - 1;
    }
    // The new item becomes the recent one.
    i_recentID = long(pliID);
    item->SetPLI_ID(pliID);

    // Walks a copy and rechecks each entry against the live map, so a list dropped or replaced
    // during an earlier Insert is skipped.
    const SortCache cache = i_sortedLists;
    for (auto [key, sel] : cache) {
        auto live = i_sortedLists.find(key);
        if (live == i_sortedLists.end() || live->second != sel) continue;
        // The item joins the manual order at the end: with 3 listed items it gets sort index 4.
        if (key == CM_Key_SORT_INDEX) item->SetIndex_Sort1(long(sel->size()) + 1);
        sel->Insert(pliID);
    }

    // A frozen copy of a list is read by saves only: its items have no rows
    // (rows under its ID would outlive it, the copies of a quit among them).
    if (SVDatabase* sql = SVDatabase::Get();
        sql && !i_pl.Is_Shadow_Of_Another() && !CListRowBatch::Gather(&i_pl, item)) {
        // For a library playlist, a song already in the library also counts as an existing row.
        const bool library = i_pl.GetSourceType() == kSourceDB_LIBRARY;
        // Asked only where the answer decides: a start-up's list item has
        // its row already.
        auto exists = [&] {
            return sql->PlaylistItemExists(item) || (library && sql->SongExistsInLibrary(item->GetSongID()));
        };
        // After start-up, or for a CD list, the item is new and a row is expected to be missing.
        // During start-up a row is added only while music store items are being added and none
        // exists yet.
        bool add = StartupDone() || i_pl.Is_CD_PlayList();
        if (add) {
            if (exists()) AssertAlert("!existsB", __FILE__, __LINE__);
        } else if (i_pl.IsAddingMusicStoreItems()) {
            add = !exists();
        }
        // A new row gets the item and then its PLI ID. Otherwise a row loaded at start-up learns
        // only the PLI ID, for non-library song items, music store adds, or a row that exists.
        if (add) {
            sql->PlaylistAddItem(item);
            sql->PlaylistUpdatePLI_ID(item);
        } else if ((!library && item->GetPLIType() == SDB_kPLItem_SONG) || i_pl.IsAddingMusicStoreItems() ||
                   exists()) {
            // Start-up: the loaded row only learns its PLI ID.
            sql->PlaylistUpdatePLI_ID(item);
        }
    }

    // The item sits last, so it moves from its own sort index. Example: 5 items after the insert
    // and position 2 give reorder1(5, 2).
    if (position > 0 && position != long(SDB_Index_NONE) && size() >= position &&
        item->GetIndex_Sort1() != position)
        reorder1(item->GetIndex_Sort1(), position);
    return 0;
}

// Positions before from keep their indexes; from then on each item gets first, first + 1 and so
// on. Example: from 2 and first 3 give ids[2] index 3 and ids[3] index 4. An ID with no item still
// uses up a number.
int CMutex_PLIVec::RenumberFrom(SDB_Selection& stIx, size_t from, long first) {
    return CallMapped([&] {
        const SDB_ItemVec ids = stIx.GetItemVec();
        for (size_t i = from; i < ids.size(); ++i)
            if (CPlayListItem* item = i_pliVec[ids[i]]) item->SetIndex_Sort1(first + long(i - from));
        return 0;
    });
}

int CMutex_PLIVec::erase1(long pliID) {
    int err = 0;
    auto held = GrabSortMutex(&err);
    if (!held) return err;
    // A non-positive ID is reported and answers 0; the lock is released as held goes out of scope.
    if (pliID <= 0) {
        AssertAlert("pli_id > 0", __FILE__, __LINE__);
        return 0;
    }
    const unsigned long plID = i_pl.GetID();

    // An ID past the end changes nothing in memory. While music store items are added, a stray
    // database row under that ID is removed; otherwise an alert is posted.
    if (pliID >= index_end()) {
        if (i_pl.IsAddingMusicStoreItems()) {
            AssertAlert("!i_pl.i_adding_music_store_itemB", __FILE__, __LINE__);
            SVDatabase* sql = SVDatabase::Get();
            if (!sql)
                AssertAlert("sqlP", __FILE__, __LINE__);
            else if (sql->PlaylistItemExists(plID, static_cast<unsigned long>(pliID)))
                sql->PlaylistRemoveItem(plID, static_cast<unsigned long>(pliID));
        } else {
            SuperString text;
            text.ssprintf("ASSERT: attempting to remove index %d from playlist <%s> when size is %d", int(pliID),
                          i_pl.GetName().utf8_cstr(), int(index_end()));
            PostAlert(text.utf8_cstr());
        }
        return 0;
    }
    CPlayListItem* item = i_pliVec[size_t(pliID)];
    if (!item) {
        Logf("ASSERT: attempting to remove index %d from playlist <%s>, but it is already removed\n", int(pliID),
             i_pl.GetName().utf8_cstr());
        return 0;
    }
    SS_ASSERT(item->GetPLI_ID() == static_cast<unsigned long>(pliID));

    // The row stays during shutdown and for a frozen copy, which has no rows.
    if ((!gApp || !gApp->IsShutdown()) && !i_pl.Is_Shadow_Of_Another())
        if (SVDatabase* sql = SVDatabase::Get()) sql->PlaylistRemoveItem(item);

    // While the playlist's removing-items flag is set, the cached lists are left alone;
    // batch_erase_finish updates them in one pass.
    if (!i_pl.IsRemovingItems()) {
        const SortCache cache = i_sortedLists;
        for (auto [key, sel] : cache) {
            auto live = i_sortedLists.find(key);
            if (live == i_sortedLists.end() || live->second != sel) continue;
            if (key != CM_Key_SORT_INDEX) {
                sel->Remove(static_cast<uint64_t>(pliID), false);
                continue;
            }
            // The position is read before the removal. Renumbering from there starts at the erased
            // item's own index, so each later item moves down by one: erasing index 3 gives its
            // successor 3.
            const unsigned long at = sel->IndexOf(static_cast<uint64_t>(pliID));
            sel->Remove(static_cast<uint64_t>(pliID), false);
            if (at != SDB_Index_NONE) RenumberFrom(*sel, at, item->GetIndex_Sort1());
        }
    }
    // The slot is emptied, not removed, so every other item keeps its ID.
    i_pliVec[size_t(pliID)] = nullptr;
    ++i_emptySlotsL;

    // When the recent item was erased, the item in the highest filled slot becomes recent.
    if (size() > 0) {
        if (i_recentID == pliID) {
            for (long i = index_end() - 1; i > 0; --i)
                if (i_pliVec[size_t(i)]) {
                    i_recentID = long(i_pliVec[size_t(i)]->GetPLI_ID());
                    break;
                }
        }
    } else {
        // With the last item gone the vector shrinks back to slot 0 alone, so the next insert gets
        // ID 1 again.
        i_recentID = 0;
        i_pliVec.assign(1, nullptr);
        i_emptySlotsL = 0;
    }
    return 0;
}

// Each cached list is marked busy only across its own Remove. The whole manual order is then
// renumbered from 1, closing the gaps the erased items left.
int CMutex_PLIVec::batch_erase_finish(const SDB_Selection& erased) {
    ScMutex lock(this);
    Log("batch_erase_finish: SC_BatchErase");
    for (auto [key, sel] : CopyCache()) {
        sel->SetBizy(true, "SC_BatchErase");
        sel->Remove(erased, true);
        sel->SetBizy(false, "SC_BatchErase");
    }
    Log("batch_erase_finish: getting index");
    SDB_Selection* stIx = StIxList();
    int result = 0;
    if (!stIx) {
        AssertAlert("indexed_list_is_cachedB", __FILE__, __LINE__);
    } else {
        Log("batch_erase_finish: SC_Reorder");
        result = RenumberFrom(*stIx, 0, 1);
    }
    Logf("batch_erase_finish: done. result: %d\n", result);
    return result;
}

CPlayListItem* CMutex_PLIVec::reorder1(long from, long to) {
    ScMutex lock(this);
    if (GetError()) return nullptr;
    SDB_Selection* stIx = StIxList();
    if (!stIx) return nullptr;
    const long count = long(stIx->size());
    // Positions are 1-based: 0 would index before the list.
    if (from < 1 || to < 1 || from > count || to > count + 1) throw kErrOutOfRange;
    // The moved ID is read before the reorder, which shifts the positions.
    const uint64_t moved = stIx->GetIndPLItemID(from - 1);
    stIx->reorder(from - 1, to - 1);
    long low = 0, high = 0;
    // Only positions between from and to change. high is capped at count because to may be count +
    // 1. Example: count 5, from 2, to 6: positions 2 to 5 are renumbered.
    GetMinMax(from, to, &low, &high);
    high = std::min(high, count);
    const SDB_ItemVec ids = stIx->GetItemVec();
    for (long pos = low; pos <= high; ++pos)
        if (CPlayListItem* item = i_pliVec[ids[size_t(pos - 1)]]) item->SetIndex_Sort1(pos);
    return i_pliVec[moved];
}

bool CMutex_PLIVec::ReorderSingerSongs(unsigned long singerID, const std::vector<unsigned long>& newOrder) {
    ScMutex lock(this);
    if (GetError()) return false;
    SDB_Selection* stIx = StIxList();
    if (!stIx) return false;
    const int err = CallMapped([&] {
        // Worked out on a copy: a failure leaves the manual order whole.
        SDB_ItemVec order = stIx->GetItemVec();
        size_t next = 0;
        // Each position held by one of the singer's items takes the next ID of newOrder. Example:
        // [a, S1, b, S2] with newOrder [S2, S1] becomes [a, S2, b, S1]. Too few IDs throw -190;
        // extra IDs are ignored.
        for (uint64_t& id : order) {
            CPlayListItem* item = i_pliVec[id];
            if (!item || item->GetSongSingerID() != singerID) continue;
            if (next >= newOrder.size()) throw kErrOutOfRange;
            id = newOrder[next++];
        }
        {
            // The writeable vector is scoped so that it ends before RenumberFrom reads the list.
            SDB_Selection::ScWriteableItemVec write(*stIx, false);
            write.GetItemVec() = order;
        }
        return RenumberFrom(*stIx, 0, 1);
    });
    return err == 0;
}

void CMutex_PLIVec::renumber() {
    ScMutex lock(this);
    const UInt32 key = i_pl.GetSortBy();
    auto source = i_sortedLists.find(key);
    SDB_Selection* target = StIxList();
    // The manual order must survive a call that has nothing to take it from.
    if (key == CM_Key_SORT_INDEX || source == i_sortedLists.end() || !target) {
        Logf("renumber: no order to take for key %08x\n", unsigned(key));
        return;
    }
    const SDB_ItemVec ids = source->second->GetItemVec();
    // The manual order is emptied and refilled in the source list's order. Its sort spec is NONE
    // while the IDs go in and becomes 'stIx' again afterwards.
    target->clear();
    if (target->GetMainSortProperty() != CM_Key_NONE) target->GetSortSpec().Init(CM_Key_NONE, true);
    long index = 1;
    for (uint64_t id : ids) {
        // Indexes run 1, 2, 3 over the IDs that have items; an ID with no item is still inserted
        // but takes no number.
        if (CPlayListItem* item = i_pliVec[id]) item->SetIndex_Sort1(index++);
        target->Insert(id);
    }
    target->GetSortSpec().Init(CM_Key_SORT_INDEX, true);
}

// ---------------------------------------------------------------------------
// The sorted-list cache

SDB_Selection* CMutex_PLIVec::GetSortedList_p(unsigned long key, bool async) {
    // On a worker the whole call runs on the main thread and waits for it.
    if (IsPreemptiveThread()) {
        CMainThread_GetSortedList_p proc(*this, key, async);
        proc.call(kCMT_Sync);
        return proc.i_resultP;
    }
    SDB_Selection* result = nullptr;
    bool sortIt = false;
    CM_SortSpec spec;
    {
        ScMutex lock(this);
        auto it = i_sortedLists.find(UInt32(key));
        if (it != i_sortedLists.end()) {
            result = it->second;
        } else {
            // A key of NONE returns from inside the lock's scope; the lock is released on return.
            result = new SDB_Selection(&i_pl);
            if (UInt32(key) == CM_Key_NONE) {
                // Never cached: it goes once its holder lets go.
                result->SetBizy(true, "GetSortedList_p");
                result->DeleteWhenNotBizy();
                return result;
            }
            // The list is registered in the cache before it is filled with the playlist's items.
            // 'piIx' takes the playlist's own spec and is not sorted here; any other key is sorted
            // after the lock is released.
            result->clear();
            result->GetSortSpec().Init(CM_Key_NONE, true);
            result->SetSortCache(true);
            i_sortedLists[UInt32(key)] = result;
            i_pl.GetAsSelection(result);
            if (UInt32(key) == CM_Key_PLI_INDEX) {
                result->GetSortSpec() = i_pl.GetSortSpec();
            } else {
                spec.Init(key, true);
                sortIt = true;
            }
        }
        // Raised under the lock, so the list cannot be deleted between the release and the
        // caller's use.
        result->SetBizy(true, "GetSortedList_p");
    }
    // Sorts outside the lock; a list already being sorted is not sorted a second time.
    if (sortIt && !result->IsSorting()) result->Sort(spec, async, false);
    // With async, or with another sort under way, the list is still being sorted here, so its mark
    // is lowered.
    if (result->IsSorting()) {
        result->SetBizy(false, "GetSortedList_p");
        // Only ever cleared: empty. It takes the order asked for, never the
        // sorting list's own, which its sort is writing.
        SDB_Selection& empty = i_pl.GetSortedListMember();
        empty.SetBizy(true, "GetSortedList_p, emptySel");
        empty.GetSortSpec().Init(key, true);
        return &empty;
    }
    return result;
}

SDB_Selection CMutex_PLIVec::GetSortedPLIList(unsigned long key, bool async) {
    if (IsPreemptiveThread()) {
        CMainThread_GetSortedPLIList proc(*this, key, async);
        proc.call(kCMT_Sync);
        return proc.i_result;
    }
    SDB_Selection* sel = GetSortedList_p(key, async);
    SDB_Selection copy(*sel);
    sel->SetBizy(false, "GetSortedPLIList");
    return copy;
}

SDB_ItemVec& CMutex_PLIVec::GetSortedItemVec(unsigned int key) {
    SDB_Selection* sel = GetSortedList_p(key, false);
    return sel->i_itemVec;
}

// Locks, then GetSortedList_p locks again on the same thread; n counts from 0.
CPlayListItem* CMutex_PLIVec::GetIndSortedItem(long n) {
    AssertMainThread_PleaseCrash();
    ScMutex lock(this);
    SDB_Selection* sel = GetSortedList_p(CM_Key_SORT_INDEX, false);
    CPlayListItem* item = sel->GetIndPLItem(n);
    sel->SetBizy(false, "GetIndSortedItem");
    return item;
}

// A null out copies nothing; a missing key is reported.
void CMutex_PLIVec::CopySortedList(unsigned long key, SDB_Selection* out) {
    ScMutex lock(this);
    auto it = i_sortedLists.find(UInt32(key));
    if (it == i_sortedLists.end() || !it->second) {
        AssertAlert("selP", __FILE__, __LINE__);
        return;
    }
    if (out) *out = *it->second;
}

bool CMutex_PLIVec::SortedListExists(unsigned long key) {
    ScMutex lock(this);
    return i_sortedLists.count(UInt32(key)) != 0;
}

bool CMutex_PLIVec::RemoveBadlySortedList(unsigned long key) {
    ScMutex lock(this);
    // 'stIx' must stay cached because StIxList and every change rely on it.
    if (UInt32(key) == CM_Key_SORT_INDEX) {
        AssertAlert("key != CM_Key_SORT_INDEX", __FILE__, __LINE__);
        return false;
    }
    auto it = i_sortedLists.find(UInt32(key));
    if (it == i_sortedLists.end()) return false;
    erase(it);
    return true;
}

void CMutex_PLIVec::BlowCache(bool keepCurrent) {
    ScMutex lock(this);
    const UInt32 current = i_pl.GetSortBy();
    // The next iterator is taken before erase, which invalidates the current one.
    for (auto it = i_sortedLists.begin(); it != i_sortedLists.end();) {
        auto next = std::next(it);
        if (it->first != CM_Key_SORT_INDEX && !(keepCurrent && it->first == current)) erase(it);
        it = next;
    }
}

void CMutex_PLIVec::erase(SortCache::iterator it, bool) {
    ScMutex lock(this);
    SDB_Selection* sel = it->second;
    // The entry leaves the map before anything else, so no lookup finds the list while it is being
    // let go.
    i_sortedLists.erase(it);
    if (!sel) {
        AssertAlert("selP", __FILE__, __LINE__);
        return;
    }
    sel->SetSortCache(false);
    CSongDatabase* db = i_pl.GetDB();
    // The library's current selection is only unmarked as cached, never deleted here.
    if (db && db->GetSelection(true) == sel) return;
    sel->DeleteWhenNotBizy();
}

int CMutex_PLIVec::update_sort_list(unsigned int key, unsigned long itemID) {
    // The manual order does not depend on item values, so it is left alone.
    if (key == CM_Key_SORT_INDEX) return 0;
    for (;;) {
        ScMutex lock(this);
        if (int err = GetError()) return err;
        auto it = i_sortedLists.find(key);
        if (it == i_sortedLists.end()) return 0;
        SDB_Selection* sel = it->second;
        // While the list is being sorted, the lock is released and the thread idles 0.25 s
        // handling events, then retries.
        if (sel->IsSorting()) {
            lock.release();
            IdleDuration(0.25f, kWait_HandleEvents);
            continue;
        }
        std::vector<unsigned long> ids;
        // Each item holding itemID is removed and inserted again, which places it by its new
        // value.
        i_pl.GetPLI_ID_Vec(itemID, ids, false, false);
        for (unsigned long id : ids) {
            sel->Remove(id, true);
            sel->Insert(id);
        }
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Vectors of IDs

void SortVec(std::vector<unsigned long>& vec) {
    std::sort(vec.begin(), vec.end());
}

namespace {

// Merges the sorted runs [first, middle) and [middle, last) stably; with no
// buffer by rotations.
void MergeRuns(std::vector<unsigned long>& vec, size_t first, size_t middle, size_t last,
               std::vector<unsigned long>* buffer) {
    // An empty run leaves nothing to merge.
    if (first >= middle || middle >= last) return;
    if (buffer) {
        // Only the left run is copied. Taking the right element only when it is strictly smaller
        // keeps equal values in their first order; right elements that are left over are already
        // in place.
        buffer->assign(vec.begin() + long(first), vec.begin() + long(middle));
        size_t a = 0, b = middle, out = first;
        while (a < buffer->size() && b < last) vec[out++] = (vec[b] < (*buffer)[a]) ? vec[b++] : (*buffer)[a++];
        while (a < buffer->size()) vec[out++] = (*buffer)[a++];
        return;
    }
    // In place: each element of the right run is rotated into its place.
    while (first < middle && middle < last) {
        // upper_bound finds the first left element greater than vec[middle], so equal values stay
        // ahead. Example: [1,3,5 | 2,4] becomes [1,2,3,5,4] and then [1,2,3,4,5].
        const auto at = std::upper_bound(vec.begin() + long(first), vec.begin() + long(middle), vec[middle]);
        const size_t pos = size_t(at - vec.begin());
        std::rotate(vec.begin() + long(pos), vec.begin() + long(middle), vec.begin() + long(middle) + 1);
        first = pos + 1;
        ++middle;
    }
}

// A buffer of at most `want` elements, halved while it cannot be had.
std::vector<unsigned long>* GetBuffer(std::vector<unsigned long>& storage, size_t want) {
    // Halves the request on each bad_alloc; null when even one element cannot be reserved. The
    // capacity stays from pass to pass.
    for (size_t n = want; n > 0; n /= 2) {
        try {
            storage.reserve(n);
            return &storage;
        } catch (const std::bad_alloc&) {
        }
    }
    return nullptr;
}

} // namespace

void MergeSortVec(std::vector<unsigned long>& vec) {
    const size_t n = vec.size();
    std::vector<unsigned long> storage;
    for (size_t width = 1; width < n; width *= 2) {
        // A buffer whose capacity is below width is dropped, so that pass merges in place.
        std::vector<unsigned long>* buffer = GetBuffer(storage, width);
        // A buffer smaller than the run merges in place.
        if (buffer && buffer->capacity() < width) buffer = nullptr;
        // The last run may be short. Example: n 5 and width 4 merge [0,4) with [4,5).
        for (size_t first = 0; first + width < n; first += 2 * width)
            MergeRuns(vec, first, first + width, std::min(first + 2 * width, n), buffer);
    }
}

void DiffVec(std::vector<unsigned long>& a, const std::vector<unsigned long>& b, std::vector<unsigned long>* out) {
    std::vector<unsigned long> result;
    // Both inputs must be ascending for set_difference. The result is built apart, so writing it
    // back into a is sound. Example: [1,2,3] minus [2] gives [1,3].
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    (out ? *out : a) = std::move(result);
}

void SectVec(std::vector<unsigned long>& a, const std::vector<unsigned long>& b, std::vector<unsigned long>* out) {
    std::vector<unsigned long> result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
    (out ? *out : a) = std::move(result);
}

std::vector<unsigned long>& operator-=(std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    DiffVec(a, b, nullptr);
    return a;
}

std::vector<unsigned long> operator-(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    std::vector<unsigned long> copy = a;
    return copy -= b;
}

std::vector<unsigned long>& operator&=(std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    SectVec(a, b, nullptr);
    return a;
}

std::vector<unsigned long> operator&(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    std::vector<unsigned long> copy = a;
    return copy &= b;
}

void GetMinMax(long a, long b, long* min, long* max) {
    if (min) *min = std::min(a, b);
    if (max) *max = std::max(a, b);
}

void ItemVec_Reorder(std::vector<unsigned long>& vec, long from, long to) {
    const long count = long(vec.size());
    // to may equal the size, which means landing at the end.
    if (from < 0 || to < 0 || from >= count || to > count) throw kErrOutOfRange;
    auto at = [&](long i) { return vec.begin() + i; };
    // Moving forward rotates [from, to) left by one, so the element lands at to - 1: [a,b,c,d]
    // with 0 to 3 gives [b,c,a,d]. Moving back rotates [to, from] right: 3 to 1 gives [a,d,b,c].
    if (from < to)
        std::rotate(at(from), at(from + 1), at(to));
    else if (from > to)
        std::rotate(at(to), at(from), at(from + 1));
}

void insert_sorted(bool log, std::vector<unsigned long>& ids, unsigned long plID, bool fromXML, CPlayList* pl) {
    // An ID already present returns at once, unlogged.
    auto it = std::lower_bound(ids.begin(), ids.end(), plID);
    if (it != ids.end() && *it == plID) return;
    // A null pl is looked up in the song database, only when logging.
    if (log) {
        if (!pl)
            if (CSongDatabase* db = CSongDatabase::Get()) pl = db->GetPlayList(plID);
        if (pl)
            Logf("%s pl: %8d, (%5d) %s\n", fromXML ? "xml" : "sql", int(plID), int(pl->size()),
                 pl->GetLogStr().utf8_cstr());
        else
            Logf("%s pl: %8d\n", fromXML ? "xml" : "sql", int(plID));
    }
    ids.insert(it, plID);
}
