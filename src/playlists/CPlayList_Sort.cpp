// A list's sorting: which keys are being sorted, the completions waiting for
// them, the refresh of the track view afterwards, the cached orders dropped,
// the scope that sorts by item order, the track browser's own sort through
// the song store, the user's order, the debounced refresh of a column and
// the upgrade of saved column IDs.

#include <algorithm>
#include <memory>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "library/ILibraryUi.h"
#include "playlists/CP_ModifyDict.h"
#include "playlists/CPlayList.h"
#include "playlists/CP_SortKeys.h"
#include "playlists/CPlayListItem.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CT_Timer.h"
#include "threads/CThreads.h"

namespace {

// Packs the four characters big-endian, the first in the high byte: "name" gives 'n'<<24 | 'a'<<16
// | 'm'<<8 | 'e'. Going through UInt8 stops a character above 0x7F from sign-extending into the
// higher bytes.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// The timer is built with this delay, and every later request in UpdateEntireColumn sets it again,
// so the refresh fires this long after the last request.
constexpr double kColumnRefreshDelay = 0.5;

// The saved column IDs of older layouts and what they became.
constexpr std::pair<UInt32, UInt32> kColumnRenames[] = {
    {Key("INDX"), Key("piIx")}, {Key("vocl"), Key("vChn")}, {Key("VOCL"), Key("vChn")}, {Key("TRAK"), Key("trak")},
    {Key("NAME"), Key("name")}, {Key("TIME"), Key("drtn")}, {Key("RTST"), Key("arts")}, {Key("ALBM"), Key("albm")},
    {Key("RATE"), Key("rtng")}, {Key("DATE"), Key("Date")}, {Key("TIMS"), Key("tsng")}, {Key("crdt"), Key("cryr")},
};

// Deferred jobs keep only the ID and look the list up when they run. A list deleted in the
// meantime, or a missing song database, gives null and the job does nothing.
CPlayList* LookUp(unsigned long plID) {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? db->GetPlayList(plID) : nullptr;
}

// False when no app object exists.
bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// True when no app object exists, so the guarded work still runs without app state.
bool StartupComplete() {
    return !gApp || !gApp->IsStartup();
}

// "“Artist” [arts]": a key as the sort log lines name it.
SuperString SortKeyText(UInt32 key) {
    // Unknown traits leave the title empty, so the line still shows the quotes and the four-char
    // code.
    SuperString name = CData::FindTraits(key) ? CData::GetTraits(key)->GetTitle() : SuperString();
    // The quotes as text: a plain literal reads in the default 8-bit encoding.
    return SuperString(QStringLiteral("\u201c")) + name + SuperString(QStringLiteral("\u201d [")) +
           OSTypeToString(key) + SuperString(QStringLiteral("]"));
}

// The localised format's "%s" and "%d" filled without reading the text as
// a printf format.
SuperString Fill(SuperString format, const SuperString& text, long number) {
    // Only the first "%s" and the first "%d" are replaced. When a placeholder is absent, its value
    // is dropped and the rest of the text is kept as it is.
    QString out = format.q_str();
    const qsizetype s = out.indexOf(QLatin1String("%s"));
    if (s >= 0) out.replace(s, 2, text.q_str());
    const qsizetype d = out.indexOf(QLatin1String("%d"));
    if (d >= 0) out.replace(d, 2, QString::number(number));
    return SuperString(out);
}

// Runs on the main thread after a sort. Either it re-runs the list's search, or, for the selected
// list, it sends track-browser notifications 11 and 12 for item 0.
class CMainThread_SortCompletionRefresh : public CMainThreadProc {
public:
    CMainThread_SortCompletionRefresh(unsigned long plID, bool searchAgain)
        : CMainThreadProc("SortCompletionRefresh", false), i_plID(plID), i_searchAgainB(searchAgain) {}
    void operator()() override {
        CPlayList* list = LookUp(i_plID);
        ILibraryUi* ui = CSongDatabase::GetUi();
        if (list) {
            if (i_searchAgainB) {
                list->ReSearch();
            } else if (list->IsSelected() && ui) {
                SVDatabase* sql = SVDatabase::Get();
                // Same test as Sort_Completion_Refresh: notify when there is no SQL store, or when
                // the store has columns.
                if (!sql || sql->GetNumColumns() != 0) {
                    ui->NotifyItem(kBW_Tracks, 0, 11, true);
                    ui->NotifyItem(kBW_Tracks, 0, 12, true);
                }
            }
        }
        // The cursor is reset even when the list is gone or nothing was notified.
        if (ui) ui->ResetCursor();
    }

private:
    unsigned long i_plID;
    bool i_searchAgainB;
};

// Carries PurgeSortList from a preemptive thread to the main thread, finding the list again by ID.
class CMainThread_PurgeSortList : public CMainThreadProc {
public:
    CMainThread_PurgeSortList(unsigned long plID, UInt32 key, bool refresh)
        : CMainThreadProc("CMainThread_PurgeSortList", false), i_plID(plID), i_key(key), i_refreshB(refresh) {}
    void operator()() override {
        if (CPlayList* list = LookUp(i_plID)) list->PurgeSortList(i_key, i_refreshB);
    }

private:
    unsigned long i_plID;
    UInt32 i_key;
    bool i_refreshB;
};

} // namespace

// The one-shot refresh of columns of the shown list, re-armed by every
// request until 0.5 s pass without one.
class CUpdateSelPli : public CT_Timer {
public:
    // Armed with the debounce delay when created. UpdateEntireColumn then starts it and keeps
    // pushing its fire time back.
    explicit CUpdateSelPli(unsigned long plID) : CT_Timer("CUpdateSelPli", kColumnRefreshDelay), i_plID(plID) {}

    // Fires once. It updates the selected items for each queued key and stops at the first key
    // that throws. It then clears the list's timer pointer, so the next request builds a fresh
    // timer. If the list is gone it only stops.
    int operator()() override {
        CPlayList* list = LookUp(i_plID);
        if (!list) return kTimer_StopQuietly;
        if (!Quitting() && StartupComplete()) {
            for (UInt32 key : i_keys) Logf("main thread: updating pli: <%s>\n", OSTypeToString(key).utf8_cstr());
            // This is the mutex UpdateEntireColumn holds while it appends keys, so i_keys does not
            // grow during the loop below.
            ScMutex lock(&list->i_columnTimer);
            CSongDatabase* db = list->GetDB();
            for (UInt32 key : i_keys) {
                try {
                    if (db) db->UpdateSelectedPlaylistItems(key, SDB_kUninitializedID);
                } catch (...) {
                    break;
                }
            }
        }
        list->i_columnTimer.Set(nullptr);
        return kTimer_StopQuietly;
    }

    unsigned long i_plID;
    // Keys queued since the timer was made. UpdateEntireColumn adds each key only once.
    std::vector<UInt32> i_keys;
};

// ---------------------------------------------------------------------------
// Running sorts

bool CPlayList::IsSorting(UInt32 key) {
    // CM_Key_ANY asks whether any sort at all is running. CM_Key_NONE stands for the list's
    // current sort key.
    ScMutex lock(&i_runningSortsMutex);
    if (key == CM_Key_ANY) return !i_runningSorts.empty();
    if (key == CM_Key_NONE) key = i_sortBy;
    return i_runningSorts.count(key) != 0;
}

// Polls every 0.25 s while handling events, with no time limit.
void CPlayList::WaitForSorting(UInt32 key) {
    while (IsSorting(key)) IdleDuration(0.25f, kWait_HandleEvents);
}

// On begin, it waits until no sort of this key runs and then claims the key. On end, it releases
// the claim. The database's sort count goes up once for each claim and down only when a claim is
// actually released.
void CPlayList::SetSorting(UInt32 key, bool begin, bool quiet) {
    const SuperString text = SortKeyText(key);
    if (!quiet) Logf("## Sort %s: %s\n", text.utf8_cstr(), begin ? "Begin" : "End  ");
    if (begin) {
        for (;;) {
            WaitForSorting(key);
            ScMutex lock(&i_runningSortsMutex);
            // Another sort of the key may have slipped in meanwhile.
            if (!i_runningSorts.insert(key).second) continue;
            if (i_db) i_db->i_sortCount.increment();
            return;
        }
    }
    bool wasRunning;
    {
        ScMutex lock(&i_runningSortsMutex);
        wasRunning = i_runningSorts.erase(key) != 0;
        if (wasRunning && i_db) i_db->i_sortCount.decrement();
    }
    // An end with no matching begin posts an alert; the key count in its text is always 0.
    if (!wasRunning) {
        const SuperString format = SSLocalizeWithDefaultValue(
            "sort_blurb", nullptr, nullptr,
            "Upon completion of sorting column %s, we found that the sort column was not being sorted? (Key count: "
            "%d).");
        PostAlert(AppendSendLog(Fill(format, text, 0)).utf8_cstr());
    }
    // A negative count is reported and then reset to 0.
    if (i_db && i_db->i_sortCount.Get() < 0) {
        PostAlert("Not to mention the sort count went negative");
        i_db->i_sortCount.Set(0);
    }
}

// ---------------------------------------------------------------------------
// Forked sorts and their completions

void CPlayList::Fork_Sort(UInt32 key, CP_SortCompletion* completion) {
    std::unique_ptr<CP_SortCompletion> owned(completion);
    bool waiting;
    {
        ScMutex lock(&i_sortCompletionMutex);
        waiting = i_sortCompletions.count(key) != 0;
    }
    // Cached: made, no longer sorting, and no completion of its sort still
    // on its way.
    if (!waiting && i_pliVec.SortedListExists(key) && !IsSorting(key)) {
        if (owned) (*owned)(0, key);
        return;
    }
    if (owned) {
        ScMutex lock(&i_sortCompletionMutex);
        // Only the first completion per key is stored. A later one for a key that is still waiting
        // is destroyed by the reset without ever being called.
        if (!i_sortCompletions.count(key)) i_sortCompletions[key] = owned.release();
    }
    owned.reset();
    i_pliVec.GetSortedPLIList(key, true);
}

void CPlayList::Fork_Sort_Completion(UInt32 key, int status) {
    // Returns when the database no longer maps this ID to this object, for example after the list
    // was deleted or replaced.
    if (!i_db || i_db->GetPlayList(i_id) != this) return;
    CP_SortCompletion* completion = nullptr;
    {
        ScMutex lock(&i_sortCompletionMutex);
        auto it = i_sortCompletions.find(key);
        if (it != i_sortCompletions.end()) {
            completion = it->second;
            i_sortCompletions.erase(it);
        }
    }
    // The completion is called after the lock is released, so a completion that calls Fork_Sort
    // again can take the mutex.
    if (completion) {
        std::unique_ptr<CP_SortCompletion> owned(completion);
        (*owned)(status, key);
    }
    // A failed sort drops the order it left behind; the sort-index order is always kept. A success
    // on the selected list's shown key refreshes the view.
    if (status != 0) {
        if (key != CM_Key_SORT_INDEX) i_pliVec.RemoveBadlySortedList(key);
    } else if (IsSelected() && key == i_sortBy) {
        Sort_Completion_Refresh(false);
    }
}

void CPlayList::Sort_Completion_Refresh(bool searchAgain) {
    SVDatabase* sql = SVDatabase::Get();
    // A store with zero columns skips the refresh. The job is posted by ID, so a deleted list is
    // skipped.
    if (sql && sql->GetNumColumns() == 0) return;
    (new CMainThread_SortCompletionRefresh(i_id, searchAgain))->call(kCMT_Post);
}

// ---------------------------------------------------------------------------
// Cached orders

void CPlayList::BlowSortCache(bool keepCurrent) {
    // A full clear only happens when a SQL store exists. Keeping the current order always passes
    // through.
    if (!keepCurrent && !SVDatabase::Exists()) return;
    i_pliVec.BlowCache(keepCurrent);
}

// Returns true only when the key is being sorted, and then does nothing. On a preemptive thread it
// re-posts itself to the main thread and returns false at once.
bool CPlayList::PurgeSortList(UInt32 key, bool refreshColumn) {
    if (IsSorting(key)) return true;
    if (IsPreemptiveThread()) {
        (new CMainThread_PurgeSortList(i_id, key, refreshColumn))->call(kCMT_Post);
        return false;
    }
    // The sort-index order is never dropped here.
    if (key != CM_Key_SORT_INDEX) i_pliVec.RemoveBadlySortedList(key);
    if (refreshColumn) UpdateEntireColumn(key);
    return false;
}

// Debounces column refreshes for the selected list's visible track columns. Example: requests for
// "arts" at 0 s and "albm" at 0.3 s, with none after, make one timer fire at about 0.8 s and
// update both keys.
void CPlayList::UpdateEntireColumn(UInt32 key) {
    if (!IsSelected() || Quitting() || !StartupComplete()) return;
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->ColumnExists(kBW_Tracks, key)) return;
    ScMutex lock(&i_columnTimer);
    // Only CUpdateSelPli timers are stored in i_columnTimer in this file, which the cast relies
    // on.
    auto* timer = static_cast<CUpdateSelPli*>(i_columnTimer.Get());
    if (!timer) {
        timer = new CUpdateSelPli(i_id);
        i_columnTimer.Set(timer);
        timer->call();
    }
    if (std::find(timer->i_keys.begin(), timer->i_keys.end(), key) == timer->i_keys.end())
        timer->i_keys.push_back(key);
    timer->SetFireInterval(kColumnRefreshDelay);
}

// ---------------------------------------------------------------------------
// The sort keys and the lists they yield

void CPlayList::UpdateSortSpec(UInt32 key, bool async, bool force) {
    // A list being deleted keeps its spec.
    if (i_deletingB) return;
    const UInt32 previous = i_sortBy;
    // The key is cleared and chosen again when the spec has no selection or force is set.
    // Otherwise a key already chosen stays and nothing is done.
    if (!i_sortSpec.HasSelection() || force)
        i_sortBy = 0;
    else if (i_sortBy != 0)
        return;
    // An explicit key always sorts ascending. With key 0, the browser's saved sort may set the
    // key, and if it leaves 0 the previous key is restored.
    if (key != 0) {
        i_sortBy = key;
        i_sortAscendingB = true;
    } else {
        SaveBrowserSort();
        // No view to ask: the list keeps its key.
        if (i_sortBy == 0) i_sortBy = previous;
    }
    // Saved layouts may carry old IDs, so the key is renamed before the order is fetched.
    i_sortBy = UpgradeColumnID(i_sortBy);
    i_sortSpec.Init(i_sortBy, i_sortAscendingB);
    const SDB_Selection sorted = i_pliVec.GetSortedPLIList(i_sortBy, async);
    i_sortSpec.SetSortedListS(sorted);
    if (!i_sortSpec.HasSelection()) AssertAlert("i_sortSpec.HasSelection()", __FILE__, __LINE__);
}

// Rebuilds the spec for the current key, copies its order and filters it by the search term. An
// async call, or one with a search term, returns the filtered order as is.
void CPlayList::GetSongListAsSelection(SDB_Selection& sel, bool async) {
    if (i_deletingB) return;
    UpdateSortSpec(i_sortBy, async, true);
    i_sortSpec.CopySortedListSelection(&sel);
    const CSearchTerm search = i_searchMgr.GetSearchTerm();
    const SuperString term = search.i_text;
    if (i_db) i_db->FilterSelection(sel, search, true, async, CM_Key_NONE);
    if (async || !term.empty()) return;
    // For these sources and music stores an empty result stands. Any other list that has items but
    // an empty result falls back to item order.
    switch (i_sourceType) {
    case kSourceDB_LIBRARY:
    case kSourceDB_CD:
    case kSourceDB_PLAYLIST:
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER_PL_HISTORY:
    case kSourceDB_SINGER:
    case kSourceDB_SINGER_PL_OTHER:
    case kSourceDB_MANUAL_ROTATION:
        return;
    default:
        if (IsMusicStore(false)) return;
    }
    if (size() != 0 && sel.empty()) sel = GetAsSelection_SortByPLI();
}

SDB_Selection CPlayList::GetAsSelection_SortByPLI() {
    // Sorted synchronously by item order.
    return GetSortedList(CM_Key_PLI_INDEX, false);
}

SDB_ItemVec& CPlayList::GetSortedItemVec() {
    if (!IsSelected()) AssertAlert("IsSelected()", __FILE__, __LINE__);
    // The reference points into the item vector's storage for the current key.
    return i_pliVec.GetSortedItemVec(i_sortBy);
}

void CPlayList::GetSortedItemVec(SDB_ItemVec& out) {
    if (!IsSelected()) AssertAlert("IsSelected()", __FILE__, __LINE__);
    // Not under the items' lock: an order not made yet is sorted on a
    // worker that reads the items while this thread waits. The busy count
    // keeps the order alive meanwhile.
    SDB_Selection* sel = i_pliVec.GetSortedList_p(i_sortBy, false);
    {
        ScMutex lock(&i_pliVec);
        out = sel->GetItemVec();
    }
    // Releases the busy mark only after the copy is done.
    sel->SetBizy(false, "GetSortedItemVec");
}

void CPlayList::GetFilteredItemVec(std::vector<uint64_t>& out) {
    if (!IsSelected()) AssertAlert("IsSelected()", __FILE__, __LINE__);
    FilterData* filter = nullptr;
    // The SQL store's filter result is used only off preemptive threads. Otherwise the code waits
    // for the current key's sort and copies the sorted order.
    if (SVDatabase* sql = SVDatabase::Get(); sql && !IsPreemptiveThread()) filter = sql->qt_get_SearchFilter(i_id, true);
    if (filter) {
        out = filter->i_resultIDs;
    } else {
        WaitForSorting(CM_Key_NONE);
        GetSortedItemVec(out);
    }
    UInt32 viewKey = 0;
    bool ascending = true;
    ILibraryUi* ui = CSongDatabase::GetUi();
    // Reversed only when the view reports a descending sort. If the view cannot report its sort,
    // the order is left as is.
    if (ui && ui->GetSortProperty(kBW_Tracks, &viewKey, &ascending) && !ascending) std::reverse(out.begin(), out.end());
}

// ---------------------------------------------------------------------------
// The track browser's own sort

int CPlayList::Compare(uint64_t pliA, uint64_t pliB, CM_SortSpec& spec) {
    // The cached sort keys are tried first. Then, while a pre-sort is active, the items' pre-sort
    // numbers decide, and two different items never compare as equal. Otherwise the items compare
    // themselves, and the result is squeezed to -1, 0 or 1.
    if (pliA == pliB) return 0;
    // A sort running on this thread has the items' values at hand.
    if (!i_sortingB)
        if (CP_SortKeys* keys = CP_SortKeys::For(this, &spec))
            if (int order; keys->Compare(pliA, pliB, &order)) return order;
    CPlayListItem* a = i_pliVec[pliA];
    CPlayListItem* b = i_pliVec[pliB];
    if (a && b) {
        if (i_sortingB) return a->GetPreSortIndex() < b->GetPreSortIndex() ? -1 : 1;
        const long order = a->Compare(b, &spec);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    // A missing item sorts before a present one, and two missing items are equal.
    if (b) return -1;
    if (a) return 1;
    return 0;
}

// The SQL store sorts by the spec. The items are numbered from 1 in that order and i_sortingB
// switches Compare to those numbers. IDs the vector does not know get no number and use none up.
// Without a store nothing changes.
void CPlayList::PreSort() {
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) return;
    SDB_Selection sel(this);
    std::vector<uint64_t> order;
    sql->Sort(i_id, i_sortSpec, order);
    {
        SDB_Selection::ScWriteableItemVec write(sel, true);
        write.GetItemVec().assign(order.begin(), order.end());
    }
    long index = 1;
    for (uint64_t id : sel.GetItemVec())
        if (CPlayListItem* item = i_pliVec[id]) item->SetPreSortIndex(index++);
    i_sortingB = true;
}

// Freezes the current item order as the user's order, then shows or updates the sort-index column
// and makes the view sort by it.
void CPlayList::SetSortOrder() {
    Logf("Setting user sort order for %s\n", GetLogStr().utf8_cstr());
    i_pliVec.renumber();
    SetDirty(true, "SetSortOrder");
    DeleteBurnImage();
    // A visible column gets its values pushed again; a hidden one is turned on instead.
    if (IsColumnVisible(CM_Key_SORT_INDEX)) {
        SDB_Selection all(this);
        GetAsSelection(&all);
        if (i_db) i_db->UpdateItems(all, CM_Key_SORT_INDEX);
    } else {
        ToggleSortColumn(CM_Key_SORT_INDEX, CM_Key_ANY);
    }
    SortBy(CM_Key_SORT_INDEX);
}

void CPlayList::SortBy(UInt32 key) {
    if (!IsSelected()) AssertAlert("IsSelected()", __FILE__, __LINE__);
    // UI exceptions are swallowed.
    try {
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->SetSortProperty(kBW_Tracks, key);
    } catch (...) {
    }
}

bool CPlayList::IsSearching() {
    return i_searchMgr.searching();
}

void CPlayList::ReSearch() {
    AssertMainThread_PleaseCrash();
    const CSearchTerm term = i_searchMgr.GetSearchTerm();
    // An empty search term is not re-run.
    if (!term.i_text.empty()) i_searchMgr.Search(term, true);
}

// ---------------------------------------------------------------------------
// Saved layouts

UInt32 CPlayList::UpgradeColumnID(UInt32 key) {
    // Renames take one step and no target is also a source, e.g. "TIME" → "drtn". The match is
    // exact, so "DATE" becomes "Date" while "Date" stays. Unknown keys pass through.
    for (const auto& [from, to] : kColumnRenames)
        if (key == from) return to;
    return key;
}

long CPlayList::GetColumnDictModder(CP_ModifyDict& modifier) {
    // Adds the renames to any already in the map, then renames every column whose ID is in the
    // map.
    for (const auto& [from, to] : kColumnRenames) modifier.i_renameMap[from] = to;
    std::vector<UInt32> old;
    for (const auto& entry : modifier.i_renameMap) old.push_back(entry.first);
    CP_ModifyDict_ForEachColumn(modifier, CP_ModifyDict::kRename, old);
    // A layout holding only the "SRCE" column gets the three columns inserted at index -2 and
    // loses "SRCE". i_index is restored so the special index does not reach later steps.
    if (modifier.GetColumns().size() == 1 && modifier.GetColumns().front() == Key("SRCE")) {
        const long savedIndex = modifier.i_index;
        modifier.i_index = -2;
        CP_ModifyDict_ForEachColumn(modifier, CP_ModifyDict::kInsert, {Key("StrN"), Key("SNmS"), Key("sURL")});
        modifier.i_index = savedIndex;
        CP_ModifyDict_ForEachColumn(modifier, CP_ModifyDict::kRemove, {Key("SRCE")});
    }
    const std::vector<UInt32>& columns = modifier.GetColumns();
    auto it = std::find(columns.begin(), columns.end(), CM_Key_PLI_INDEX);
    // Returns the position of the item-order column, or -1 when the layout lacks it.
    return it == columns.end() ? -1 : long(it - columns.begin());
}

// ---------------------------------------------------------------------------
// Sorting by item order for a while

ScSortByPLI::ScSortByPLI(CPlayList* list) : i_listP(list) {
    // Saves the current key on a stack, sorts by item order and drops cached orders except the
    // current one. Example: nested scopes save [K, PLI]; the inner destructor pops PLI without
    // restoring, and the outer one pops K and restores it.
    AssertMainThread_PleaseCrash();
    list->GetItemVec().BlowCache(true);
    list->GetSavedSortKeys().push_back(list->GetSortBy());
    list->SetSortBy(CM_Key_PLI_INDEX);
}

ScSortByPLI::~ScSortByPLI() {
    std::vector<UInt32>& saved = i_listP->GetSavedSortKeys();
    if (!saved.empty()) {
        const UInt32 key = saved.back();
        const bool outermost = saved.size() == 1;
        saved.pop_back();
        // Only the outermost scope restores the saved key; inner ones leave item order in place.
        if (outermost) i_listP->SetSortBy(key);
    }
    i_listP->GetItemVec().BlowCache(true);
    // The list is refreshed only when it is selected and a database and app exist.
    if (gApp && i_listP->GetDB() && i_listP->IsSelected()) i_listP->Sort_Completion_Refresh(false);
}
