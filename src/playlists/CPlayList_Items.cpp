// A list's items beyond adding and removing them: the lookups, the order
// that playback steps through and the step itself, reordering, and keeping
// the browser, the summary and the dirty mark in step after a change.

#include <algorithm>
#include <memory>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// All bits set; GetPrevNextID takes and returns it as "no item", and it is also compared with song
// IDs to spot an item that has no song.
constexpr unsigned long kNone = static_cast<unsigned long>(-1);
constexpr UInt32 kKey_PLI = CM_Key_PLI_INDEX;

// The type is compared as an int against a brace list, so a set of source kinds can be tested in
// one expression.
bool IsOneOf(SDB_SourceType type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), int(type)) != types.end();
}

// The lists that keep no item order and build one each time.
bool KeepsNoOrder(SDB_SourceType type) {
    // These four kinds are also the ones for which ItemOrder_Update and ItemOrder_Current never
    // cache an order, so callers must build one per use.
    return IsOneOf(type,
                   {kSourceDB_ROTATION, kSourceDB_KJ_ROTATION, kSourceDB_SOURCES, kSourceDB_MANUAL_ROTATION});
}

// Carries UpdateIndices' arguments so a worker thread can have the main thread run it; it lives on
// the worker's stack and is run with kCMT_Sync.
class CMainThread_UpdateIndices : public CMainThreadProc {
public:
    CMainThread_UpdateIndices(CPlayList* list, unsigned kind, CPlayListItem* item)
        : CMainThreadProc("plP->UpdateIndices", true), i_listP(list), i_kind(kind), i_itemP(item) {}
    void operator()() override { i_listP->UpdateIndices(i_kind, i_itemP); }

private:
    CPlayList* i_listP;
    unsigned i_kind;
    CPlayListItem* i_itemP;
};

// Same pattern for GetAsSelection_FromViewer: the main thread fills the worker's selection while
// the proc sits on the worker's stack.
class CMainThread_GetAsSelFromViewer : public CMainThreadProc {
public:
    CMainThread_GetAsSelFromViewer(CPlayList* list, SDB_Selection* sel)
        : CMainThreadProc("plP->GetAsSelection_FromViewer", true), i_listP(list), i_selP(sel) {}
    void operator()() override { i_listP->GetAsSelection_FromViewer(i_selP); }

private:
    CPlayList* i_listP;
    SDB_Selection* i_selP;
};

} // namespace

// ---------------------------------------------------------------------------
// Lookups

CPlayListItem* CPlayList::GetPLItem_By_PLI_Index(long pliID) const {
    // PLI IDs start at 1: zero, negatives and anything at or past index_end give null, so with
    // index_end 5 only 1 to 4 reach the vector.
    if (pliID <= 0 || pliID >= i_pliVec.index_end()) return nullptr;
    return i_pliVec[static_cast<unsigned long>(pliID)];
}

CPlayListItem* CPlayList::GetPLItem(CSong* song) const {
    // A null song, or a song whose ID has no item in this list, gives null.
    if (!song) return nullptr;
    const unsigned long pliID = GetPLI_ID(song->GetSongID(), true);
    return pliID == SDB_kUninitializedID ? nullptr : GetPLItem(pliID);
}

bool CPlayList::SongExists(unsigned long songID) const {
    // The same lookup as GetPLItem(CSong*), without fetching the item.
    return GetPLI_ID(songID, true) != SDB_kUninitializedID;
}

unsigned long CPlayList::GetSongID(unsigned long pliID) const {
    CPlayListItem* item = GetPLItem_By_PLI_Index(long(pliID));
    // An unknown ID raises an alert and yields SDB_kUninitializedID instead of dereferencing null.
    if (!item) {
        AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
        return SDB_kUninitializedID;
    }
    return item->GetSongID();
}

CPlayListItem* CPlayList::GetIndItem_Slow(long n) const {
    // n is a 1-based position in the vector's walking order, not a PLI ID; zero, negatives and
    // positions past the last entry give null.
    if (n <= 0) return nullptr;
    CPlayListItem* found = nullptr;
    CallMapped([&] {
        // The method is const, but locking changes the mutex, hence the cast.
        ScMutex lock(const_cast<CMutex_PLIVec*>(&i_pliVec));
        long count = 0;
        // Walks from index_begin by index_inc, so n = 3 returns the third entry that walk reaches.
        for (long i = i_pliVec.index_begin(); i < i_pliVec.index_end(); i = i_pliVec.index_inc(i))
            if (++count == n) {
                found = i_pliVec[static_cast<unsigned long>(i)];
                break;
            }
        // CallMapped wants an int result; this 0 is ignored here.
        return 0;
    });
    return found;
}

CPlayListItem* CPlayList::GetSelfPliP() {
    // Finds the item standing for this list inside its parent; a missing parent or item raises an
    // alert and gives null.
    CPlayList* parent = GetParentPlaylist(true);
    if (!parent) {
        AssertAlert("plP", __FILE__, __LINE__);
        AssertAlert("parentP", __FILE__, __LINE__);
        return nullptr;
    }
    unsigned long itemID = i_id;
    // A singer's list is entered in its parent under the singer's ID, not the list's ID.
    if (i_sourceType == kSourceDB_SINGER) {
        CSinger* singer = GetSinger();
        if (!singer) return nullptr;
        itemID = singer->GetSingerID();
    }
    const unsigned long pliID = parent->GetPLI_ID(itemID);
    CPlayListItem* item = pliID == SDB_kUninitializedID ? nullptr : parent->GetPLItem(pliID);
    if (!item) {
        AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
        return nullptr;
    }
    // An item owned by another list only raises an alert; it is still returned.
    if (item->GetPlayList() != this) AssertAlert("pliP->GetPlayList() == this", __FILE__, __LINE__);
    return item;
}

unsigned long CPlayList::GetParentItemID() {
    CPlayList* parent = GetParentPlaylist(true);
    if (!parent) {
        AssertAlert("plP", __FILE__, __LINE__);
        return 0;
    }
    // 0 means either no parent or a parent that is the sources list; any other parent yields its
    // own ID.
    return parent->GetID() == SDB_kSourcesID ? 0 : parent->GetID();
}

void CPlayList::SetCurPliP(CPlayListItem* item) {
    AssertMainThread_PleaseCrash();
    i_curPliP = item;
}

CPlayListItem* CPlayList::GetLastSong() const {
    // A recent slot of 0 or less means there is no last song.
    const long recent = i_pliVec.index_recent();
    return recent > 0 ? GetPLItem_By_PLI_Index(recent) : nullptr;
}

CPlayListItem* CPlayList::GetLastSongIfMatchName(const SuperString& name) {
    CPlayListItem* item = GetLastSong();
    if (!item) return nullptr;
    CSong* song = item->GetSong(false);
    if (!song) {
        AssertAlert("songP", __FILE__, __LINE__);
        return nullptr;
    }
    // The last item is returned only when its song's file name matches; an item without a song
    // raises an alert and gives null.
    return song->FileNameEqual(name) ? item : nullptr;
}

bool CPlayList::IsColumnVisible(UInt32 key) const {
    // The column list is copied on each call and searched linearly.
    const std::vector<UInt32> columns = GetColumns();
    return std::find(columns.begin(), columns.end(), key) != columns.end();
}

void CPlayList::AddSelection(const SDB_Selection& sel) {
    std::vector<unsigned long> ids;
    std::vector<SingerAndSong> pairs;
    // Item IDs and singer/song pairs are pushed together, so the two vectors stay index-aligned;
    // an entry that no longer resolves to an item is left out of both.
    for (uint64_t pliID : sel.GetItemVec()) {
        CPlayListItem* item = sel.GetPLItem(pliID);
        if (!item) continue;
        ids.push_back(item->GetItemID());
        pairs.push_back({item->GetSongSingerID(), item->GetSongID(true)});
    }
    AddItemVec(ids, &pairs);
}

void CPlayList::Select() {
    // The database and the sources browser are told separately, and either step is skipped when
    // its object is missing.
    if (i_db) i_db->UpdateSelectedSource(i_id);
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->SelectItem(kBW_Sources, i_id, false);
}

// ---------------------------------------------------------------------------
// Keeping views in step

void CPlayList::UpdateIndices(unsigned kind, CPlayListItem* item) {
    // While the library is being filled, a batch is open, or the app is starting, the summary,
    // singer presence and browser are not refreshed.
    const bool heldBack = (i_db && i_db->IsAddingToLibrary()) || i_batchB || (gApp && gApp->IsStartup());
    if (IsPreemptiveThread()) {
        // Held back on a worker, the call ends here, so that path does not set the dirty mark
        // either.
        if (heldBack) return;
        CMainThread_UpdateIndices proc(this, kind, item);
        proc.call(kCMT_Sync);
        return;
    }
    if (!heldBack) {
        UpdateSummary();
        UpdateAutoSingerPresence();
        // Kind 2 refreshes the summary and singer presence but leaves the browser alone.
        if (kind != 2) UpdateBrowser(kind, item);
    }
    // Rotation, venue and music-store lists are never marked dirty here; a library change passes a
    // reason string with the mark.
    if (!IsOneOf(i_sourceType, {kSourceDB_ROTATION, kSourceDB_VENUE, kSourceDB_MUSIC_STORES}))
        SetDirty(true, i_sourceType == kSourceDB_LIBRARY ? "update library indices" : nullptr);
}

void CPlayList::UpdateBrowser(unsigned kind, CPlayListItem* item) {
    // Nothing is done at shutdown or when there is no tracks browser to refresh.
    if (gApp && gApp->IsShutdown()) return;
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->HasDataBrowser(kBW_Tracks)) return;
    try {
        // For a source list the changed row is a child list: a venue's item names its singer's
        // list, and any other item names its own list.
        if (IsSourceList() && item) {
            unsigned long child;
            if (i_sourceType == kSourceDB_VENUE) {
                CSinger* singer = item->GetSinger();
                if (!singer || !singer->GetPlayList()) {
                    AssertAlert("singerP && singerP->i_singerPlP", __FILE__, __LINE__);
                    return;
                }
                child = singer->GetPlayList()->GetID();
            } else {
                CPlayList* list = item->GetPlayList();
                if (!list) {
                    AssertAlert("playlistP", __FILE__, __LINE__);
                    return;
                }
                child = list->GetID();
            }
            ui->ItemChanged(kBW_Sources, i_id, child, int(kind));
            // The item's own track row is refreshed too when this list is shown, except for kind
            // 13.
            if (IsSelected() && kind != 13) ui->ItemChanged(kBW_Tracks, 0, item->GetPLI_ID(), int(kind));
            return;
        }
        // A plain list refreshes its item's row and then all shown rows, keyed by PLI index, and
        // only when it is the list on screen.
        if (!IsSelected()) return;
        if (item) ui->ItemChanged(kBW_Tracks, 0, item->GetPLI_ID(), int(kind));
        if (i_db) {
            SDB_Selection shown(this);
            GetAsSelection_FromViewer(&shown);
            i_db->UpdateItems(shown, kKey_PLI);
        }
    } catch (...) {
    }
}

void CPlayList::UpdateSummary() {
    i_summary.PLS_Update();
    // The summary is always recomputed; the info panel is redrawn only when this list is shown.
    if (IsSelected())
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshControl(kBW_Info);
}

void CPlayList::UpdateItems(UInt32 key, unsigned long id) {
    AssertMainThread_PleaseCrash();
    // No database, a hidden column, or an update already running for this key makes the call
    // return at once.
    if (!i_db || !IsColumnVisible(key) || IsSorting(key)) return;
    SDB_Selection items(this);
    // The uninitialized ID means every shown row and requires this list to be on screen; any other
    // ID means every item with that item ID, and none found ends the call.
    if (id == SDB_kUninitializedID) {
        if (!IsSelected()) {
            AssertAlert("IsSelected()", __FILE__, __LINE__);
            return;
        }
        GetAsSelection_FromViewer(&items);
    } else {
        std::vector<unsigned long> ids;
        if (!GetPLI_ID_Vec(id, ids, false, false)) return;
        SDB_Selection::ScWriteableItemVec write(items, true);
        write.GetItemVec().assign(ids.begin(), ids.end());
    }
    // The sorting flag brackets the update, so a nested call for the same key stops at the check
    // above; it is cleared before the error is logged.
    SetSorting(key, true, true);
    const int err = CallMapped([&] {
        i_db->UpdateItems(items, key);
        return 0;
    });
    SetSorting(key, false, true);
    if (err) LogErr("updating items", err);
}

void CPlayList::GetAsSelection_FromViewer(SDB_Selection* sel) {
    // A null selection is ignored; a worker thread hands the call to the main thread.
    if (!sel) return;
    if (IsPreemptiveThread()) {
        CMainThread_GetAsSelFromViewer proc(this, sel);
        proc.call(kCMT_Sync);
        return;
    }
    if (!IsSelected()) {
        // Off screen, the selection receives a copy of the cached order; with no cached order it
        // is left unchanged.
        if (SDB_Selection* order = ItemOrder_Current()) *sel = *order;
        return;
    }
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->HasDataBrowser(kBW_Tracks)) return;
    std::vector<uint64_t> rows;
    // On screen, it receives the browser's row order; a missing browser or failed row query leaves
    // it unchanged.
    if (!ui->GetRowOrder(&rows)) return;
    SDB_Selection::ScWriteableItemVec write(*sel, true);
    write.GetItemVec().assign(rows.begin(), rows.end());
}

// ---------------------------------------------------------------------------
// Reordering

CPlayListItem* CPlayList::ReorderSong1(long from, long to) {
    AssertMainThread_PleaseCrash();
    // Every move marks the list dirty and drops the burn image.
    CPlayListItem* moved = i_pliVec.reorder1(from, to);
    SetDirty(true);
    // In a KJ rotation, moving an item to the first position while nothing plays makes it the
    // current item and rebuilds the audience rotation.
    if (i_sourceType == kSourceDB_KJ_ROTATION && to == 1 && i_db && !i_db->GetCurSong()) {
        SetCurPliP(moved);
        i_db->Rebuild_Rotation_Audience(false);
    }
    DeleteBurnImage();
    return moved;
}

void CPlayList::ReorderSingerSongs(CSinger* singer, const std::vector<unsigned long>& ids) {
    AssertMainThread_PleaseCrash();
    if (!singer) return;
    // Dirty mark and burn image change only when the vector reports that the order changed.
    if (i_pliVec.ReorderSingerSongs(singer->GetSingerID(), ids)) {
        SetDirty(true);
        DeleteBurnImage();
    }
}

// ---------------------------------------------------------------------------
// The item order

void CPlayList::ItemOrder_Clear() {
    // The list owns the cached order; deleting null is a no-op, so clearing twice is harmless.
    delete i_itemOrderP;
    i_itemOrderP = nullptr;
}

SDB_Selection* CPlayList::ItemOrder_GetNew() {
    // The caller owns the result. The unique_ptr frees it if a step throws, and release hands it
    // out.
    auto order = std::make_unique<SDB_Selection>(this);
    // While deleting, the saved sorted list is used; rotation kinds sort by their sort index, a
    // shown list takes the browser's row order, and any other list sorts by its own sort key.
    if (i_deletingB)
        *order = i_sortedList;
    else if (IsOneOf(i_sourceType, {kSourceDB_ROTATION, kSourceDB_KJ_ROTATION, kSourceDB_MANUAL_ROTATION}))
        *order = i_pliVec.GetSortedPLIList(CM_Key_SORT_INDEX, false);
    else if (IsSelected())
        GetAsSelection_FromViewer(order.get());
    else
        *order = i_pliVec.GetSortedPLIList(i_sortBy, false);
    return order.release();
}

void CPlayList::ItemOrder_Set(SDB_Selection* order) {
    ItemOrder_Clear();
    // A shown list takes its order from the browser, so it never caches one, and the passed order
    // is deleted instead.
    if (IsSelected())
        delete order;
    else
        i_itemOrderP = order;
}

void CPlayList::ItemOrder_Update() {
    // Kinds that keep no order are left without a cache.
    if (KeepsNoOrder(i_sourceType)) return;
    ItemOrder_Set(ItemOrder_GetNew());
}

SDB_Selection* CPlayList::ItemOrder_Current() {
    // Asking while shown drops any cache and gives null.
    if (IsSelected()) {
        ItemOrder_Clear();
        return nullptr;
    }
    if (i_itemOrderP) return i_itemOrderP;
    if (KeepsNoOrder(i_sourceType)) return nullptr;
    // The order is built lazily and stays owned by the list until the next clear or set.
    i_itemOrderP = ItemOrder_GetNew();
    return i_itemOrderP;
}

// ---------------------------------------------------------------------------
// The next item

unsigned long CPlayList::GetPrevNextID(unsigned long pliID, bool previous, bool noTonightStep) {
    const bool kjSteps = i_sourceType == kSourceDB_KJ_ROTATION && !noTonightStep;
    // Stepping back through tonight's songs of the singer on turn first.
    if (pliID != kNone && kjSteps && i_tonightIndex != 0 && previous) {
        // The same item comes back with the index lowered, e.g. from 2 to 1.
        --i_tonightIndex;
        return pliID;
    }
    if (i_pliVec.size() == 0) return kNone;

    // An order built only for this call is freed on return; a cached one stays with the list.
    std::unique_ptr<SDB_Selection> owned;
    SDB_Selection* order = ItemOrder_Current();
    if (!order) {
        owned.reset(ItemOrder_GetNew());
        order = owned.get();
    }
    if (!order || order->empty()) return kNone;

    // With no starting item, the first selected row is the starting point.
    if (pliID == kNone && !i_viewSel.empty()) pliID = static_cast<unsigned long>(i_viewSel.GetIndPLItemID(0));
    // -1 means "not in the order", so the first step lands on the last entry going back or on
    // entry 0 going forward.
    long start = -1;
    if (pliID != kNone) {
        const unsigned long at = order->IndexOf(pliID);
        if (at != SDB_Index_NONE) start = long(at);
    }

    const long count = long(order->size());
    const long last = count - 1;
    bool rebuilt = false;
    // Steps wrap: with 4 entries, forward from 3 gives 0 and back from 0 gives 3. A single entry
    // stays put, except going forward at the end of a KJ rotation.
    auto step = [&](long from) -> long {
        if (from < 0) return previous ? last : 0;
        if (count == 1 && !(kjSteps && from == last && !previous)) return from;
        if (previous) return from == 0 ? last : from - 1;
        if (from < last) return from + 1;
        // Running forward off the end of a KJ rotation clears the current item and rebuilds the
        // rotation once per call before wrapping to 0.
        if (kjSteps && !rebuilt) {
            rebuilt = true;
            SetCurPliP(nullptr);
            if (i_db) i_db->Rebuild_Rotation_KJ(true);
        }
        return 0;
    };

    unsigned long candidate = kNone;
    long walkStart = start;
    long pos = start;
    // Each position is visited at most once before the walk gives up.
    for (long visited = 0; visited <= count; ++visited) {
        pos = step(pos);
        const uint64_t entry = order->GetIndPLItemID(pos);
        // An orphan or uninitialized entry reuses the previous candidate; if it is the first entry
        // reached, there is none, so the call alerts and returns kNone.
        if (entry == SDB_kOrphanID || entry == SDB_kUninitializedID) {
            if (candidate == kNone) {
                AssertAlert("pli_id != SDB_kOrphanID", __FILE__, __LINE__);
                return kNone;
            }
        } else {
            candidate = static_cast<unsigned long>(entry);
        }
        CPlayListItem* item = GetPLItem_By_PLI_Index(long(candidate));
        // A missing item raises an alert, but its ID is still returned.
        if (!item) {
            AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
            return candidate;
        }
        // A singer with nothing to sing is passed by.
        const unsigned long songID = item->GetSongID();
        if (songID != kNone && songID != SDB_kUninitializedID) return candidate;
        // When the walk had no start, the first skipped position becomes its start, so returning
        // there after a full lap ends the walk.
        if (walkStart < 0)
            walkStart = pos;
        else if (pos == walkStart)
            return candidate;
    }
    // After count + 1 steps without a song, the last candidate is returned even though it has
    // none.
    return candidate;
}
