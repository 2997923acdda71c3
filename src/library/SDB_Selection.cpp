/*
 * Keeps one playlist's list of PLI IDs and carries out changes, lookups and sorts on it. Every
 * change goes through a ScWriteableItemVec, which takes i_itemVecMutex and, unless told to skip
 * checks, asserts that no sort is running and that a sort cache is written only on the main
 * thread; readers take no lock. Heap selections shared between threads live by the i_bizyL count,
 * and DeleteWhenNotBizy leaves the deletion to the last SetBizy(false). Sorting by a spec is
 * handed to CT_SortSelection, while CompareItems gives the order that ordered inserts keep. Items,
 * songs and singers are looked up through the owning playlist and its database.
 */
#include "library/SDB_Selection.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFDate.h"
#include "playlists/CMutex_PLIVec.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "threads/CAppState.h"
#include "library/CT_SortSelection.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

// Thrown by Add when the two selections belong to different playlists.
constexpr int kErrWrongPlaylist = -1705;
// Seconds, the unit of CFAbsoluteTimeGetCurrent.
constexpr double kMissingSongWindow = 300.0;

// Missing songs are reported at most once per window, process-wide.
std::atomic<bool> s_missingReportedB{false};
// When the current window opened, in CF absolute seconds.
std::atomic<double> s_missingReportedT{0};

// No list, no database.
CSongDatabase* DatabaseOf(const CPlayList* list) {
    return list ? list->GetDB() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction, assignment, destruction

SDB_Selection::SDB_Selection(CPlayList* plP) : i_plP(plP) {
    i_sortSpec.Init(CM_Key_NONE, true);
}

// Delegates to the null-playlist constructor so every field is set up before the assignment copies
// into it.
SDB_Selection::SDB_Selection(const SDB_Selection& other) : SDB_Selection(static_cast<CPlayList*>(nullptr)) {
    *this = other;
}

SDB_Selection& SDB_Selection::operator=(const SDB_Selection& other) {
    if (this == &other) return *this;
    // A sort cache must never be overwritten by assignment.
    SS_ASSERT(!IsSortCache());
    {
        ScMutex lock(&i_bizyL);
        // A pending deferred deletion is cancelled: the object now holds new content.
        i_delete_when_not_bizyB = false;
    }
    i_sort_in_placeB = false;
    i_plP = other.i_plP;
    {
        // Writes with checks, so assigning while this selection is sorting trips the assertion;
        // the other's vector is read without its lock.
        ScWriteableItemVec write(*this, false);
        write.GetItemVec() = other.i_itemVec;
    }
    i_sortSpec = other.i_sortSpec;
    return *this;
}

SDB_Selection::~SDB_Selection() {
    SS_ASSERT(!IsSorting());
    SS_ASSERT(!IsBizy());
    // At shutdown the sort-cache and playlist checks are skipped, since the state they test may
    // already be gone.
    const bool quitting = gApp && gApp->IsShutdown();
    if (!quitting) {
        SS_ASSERT(!IsSortCache());
        if (i_plP && !i_plP->IsDeleting()) SS_ASSERT(this != &i_plP->GetSelection());
    }
    // The library's current-selection pointer never outlives its object.
    CSongDatabase* db = CSongDatabase::Get();
    // Outside start-up, if the database still names this as its current selection, it alerts and
    // asks the database to select the playlist's source again (0 when the playlist is gone or
    // being deleted); should the pointer still be this afterwards, it is cleared by hand.
    if (db && gApp && !gApp->IsStartup() && db->GetSelection(true) == this) {
        AssertAlert("i_plP != selectedPlP", __FILE__, __LINE__);
        db->UpdateSelectedSource(i_plP && !i_plP->IsDeleting() ? i_plP->GetID() : 0);
        if (db->GetSelection(true) == this) db->i_cur_selP = nullptr;
    }
    i_sortSpec.DeleteSelP();
}

// ---------------------------------------------------------------------------
// Busy count

void SDB_Selection::SetBizy(bool busy, const char*) {
    bool destroy = false;
    {
        ScMutex lock(&i_bizyL);
        // A broken lock counts nothing and never deletes.
        if (i_bizyL.IsBroken()) return;
        const long count = busy ? i_bizyL.increment() : i_bizyL.decrement();
        // Deletes only when this call brings the count to 0 and deletion was requested. Example:
        // at count 2 DeleteWhenNotBizy sets the flag; the first SetBizy(false) leaves 1, the
        // second reaches 0 and deletes.
        destroy = !busy && count == 0 && i_delete_when_not_bizyB;
    }
    // After the lock is released: the lock is part of this object.
    if (destroy) delete this;
}

bool SDB_Selection::IsBizy() {
    // Read without taking the lock, so the answer may be stale at once.
    return i_bizyL.Get() != 0;
}

void SDB_Selection::DeleteWhenNotBizy() {
    SS_ASSERT(!IsSortCache());
    bool destroy;
    {
        ScMutex lock(&i_bizyL);
        // Idle now: the object is deleted before return and the caller must not touch it again.
        destroy = i_bizyL.Get() == 0;
        if (!destroy) i_delete_when_not_bizyB = true;
    }
    if (destroy) delete this;
}

bool SDB_Selection::SetSortCache(bool on) {
    // The XOR asserts that the call really changes the flag.
    SS_ASSERT(i_is_sort_cacheB ^ on);
    const bool old = i_is_sort_cacheB;
    i_is_sort_cacheB = on;
    return old;
}

// ---------------------------------------------------------------------------
// Write access

SDB_Selection::ScWriteableItemVec::ScWriteableItemVec(SDB_Selection& sel, bool skipChecks) : i_sel(sel) {
    // The lock is taken before Start, so the checks and the size snapshot see a vector no other
    // writer is changing.
    i_sel.i_itemVecMutex.enter();
    Start(skipChecks);
}

SDB_Selection::ScWriteableItemVec::~ScWriteableItemVec() {
    Finish();
    i_sel.i_itemVecMutex.exit();
}

void SDB_Selection::ScWriteableItemVec::Start(bool skipChecks) {
    if (!skipChecks) {
        if (i_sel.IsSortCache()) AssertMainThread_PleaseCrash();
        SS_ASSERT(!i_sel.i_sortingB.Get());
    }
    i_startSize = i_sel.i_itemVec.size();
}

// ---------------------------------------------------------------------------
// Order and lookups

UInt32 SDB_Selection::GetMainSortProperty() const {
    const UInt32 key = i_sortSpec.GetMainKey();
    // A key of 0 means playlist order.
    return key == 0 ? SDB_Key_PLI : key;
}

int SDB_Selection::CompareItems(uint64_t a, uint64_t b) const {
    // In playlist order, or with no playlist to ask, IDs compare as plain numbers.
    if (IsPLIOrder() || !i_plP) return a < b ? -1 : (a > b ? 1 : 0);
    CM_SortSpec spec = i_sortSpec;
    // The playlist compares with a copy of the spec; the result is negated for a descending order,
    // so 1 becomes -1.
    const int order = i_plP->Compare(a, b, spec);
    return i_sortSpec.IsAscending() ? order : -order;
}

SDB_ItemVec::const_iterator SDB_Selection::binary_find(uint64_t pliID) const {
    // Other orders are not sorted by ID and need a linear scan.
    if (!IsPLIOrder()) return std::find(i_itemVec.begin(), i_itemVec.end(), pliID);
    // Example: in [3, 7, 9], 7 is found at index 1; 8 lands on 9, which does not match, so the end
    // is answered.
    auto it = std::lower_bound(i_itemVec.begin(), i_itemVec.end(), pliID);
    return it != i_itemVec.end() && *it == pliID ? it : i_itemVec.end();
}

unsigned long SDB_Selection::IndexOf(uint64_t pliID) const {
    auto it = binary_find(pliID);
    return it == i_itemVec.end() ? SDB_Index_NONE : static_cast<unsigned long>(it - i_itemVec.begin());
}

uint64_t SDB_Selection::GetIndPLItemID(long index) const {
    // Negative or too large indexes give the none ID rather than throwing.
    if (index < 0 || size_t(index) >= i_itemVec.size()) return SDB_kUninitializedID;
    return i_itemVec[size_t(index)];
}

// ---------------------------------------------------------------------------
// Changes

void SDB_Selection::Insert(uint64_t pliID) {
    // The lock is held through every comparison below.
    ScWriteableItemVec write(*this, false);
    SDB_ItemVec& vec = write.GetItemVec();
    if (GetMainSortProperty() == CM_Key_NONE) {
        vec.push_back(pliID);
        return;
    }
    try {
        // Items mostly come in order (a list built or loaded item by item):
        // one past the last goes to the end without a search.
        if (vec.empty() || CompareItems(vec.back(), pliID) < 0) {
            vec.push_back(pliID);
            return;
        }
        auto it = std::lower_bound(vec.begin(), vec.end(), pliID,
                                   [this](uint64_t a, uint64_t b) { return CompareItems(a, b) < 0; });
        // An ID already present is refused; a different ID that merely compares equal goes before
        // its peers.
        if (it != vec.end() && *it == pliID) {
            SS_ASSERT(0);
            return;
        }
        vec.insert(it, pliID);
    } catch (...) {
        // The comparison could not be made (quitting): nothing changes.
    }
}

void SDB_Selection::Add(const SDB_Selection& other) {
    if (other.i_plP != i_plP) throw kErrWrongPlaylist;
    SS_ASSERT(i_sortSpec.GetMainKey() == CM_Key_NONE);
    const SDB_ItemVec ids = other.i_itemVec; // other may be this
    ScWriteableItemVec write(*this, false);
    write.GetItemVec().insert(write.GetItemVec().end(), ids.begin(), ids.end());
}

void SDB_Selection::Remove(uint64_t pliID, bool skipChecks) {
    ScWriteableItemVec write(*this, skipChecks);
    SDB_ItemVec& vec = write.GetItemVec();
    // Erase-remove takes out every occurrence in one pass, keeping the rest in order.
    vec.erase(std::remove(vec.begin(), vec.end(), pliID), vec.end());
}

void SDB_Selection::Remove(const SDB_Selection& sel, bool skipChecks) {
    SS_ASSERT(sel.i_plP == i_plP);
    // Each ID of sel takes away one occurrence.
    std::unordered_map<uint64_t, long> left;
    for (uint64_t id : sel.i_itemVec) ++left[id];
    ScWriteableItemVec write(*this, skipChecks);
    SDB_ItemVec& vec = write.GetItemVec();
    SDB_ItemVec kept;
    kept.reserve(vec.size());
    for (uint64_t id : vec) {
        // Long removals keep the screen alive.
        IdleGraphics_IfMain("SDB_Selection::Remove");
        auto it = left.find(id);
        if (it != left.end() && it->second > 0) {
            --it->second;
            continue;
        }
        kept.push_back(id);
    }
    // The filtered list replaces the old one in a single swap.
    vec.swap(kept);
}

void SDB_Selection::Intersect(const SDB_Selection& sel) {
    SS_ASSERT(sel.i_plP == i_plP);
    // A set of wanted IDs, so every occurrence here of a wanted ID survives.
    const std::unordered_set<uint64_t> wanted(sel.i_itemVec.begin(), sel.i_itemVec.end());
    ScWriteableItemVec write(*this, false);
    SDB_ItemVec& vec = write.GetItemVec();
    vec.erase(std::remove_if(vec.begin(), vec.end(), [&](uint64_t id) { return !wanted.count(id); }), vec.end());
}

void SDB_Selection::clear(bool skipChecks) {
    ScWriteableItemVec write(*this, skipChecks);
    write.GetItemVec().clear();
}

void SDB_Selection::rotate(long n) {
    ScWriteableItemVec write(*this, false);
    SDB_ItemVec& vec = write.GetItemVec();
    // Example: [a, b, c, d] with n = 1 becomes [b, c, d, a]; n of 0, below 0, or the size or more
    // changes nothing.
    if (n <= 0 || size_t(n) >= vec.size()) return;
    std::rotate(vec.begin(), vec.begin() + n, vec.end());
}

void SDB_Selection::reorder(long from, long to) {
    ScWriteableItemVec write(*this, false);
    ItemVec_Reorder(write.GetItemVec(), from, to);
}

// ---------------------------------------------------------------------------
// Sorting

void SDB_Selection::SetSorting(bool sorting) {
    // Alerts when the flag already has the requested value, i.e. on a doubled start or end.
    if (sorting == IsSorting()) AssertAlert("sortB != IsSorting()", __FILE__, __LINE__);
    i_sortingB.Set(sorting);
    // The playlist is told that its main key is being sorted or is done.
    if (i_plP) i_plP->SetSorting(GetMainSortProperty(), sorting, false);
}

int SDB_Selection::Sort(const CM_SortSpec& spec, bool async, bool quiet) {
    // The same 0-to-playlist-order mapping as GetMainSortProperty, so the two keys compare alike.
    const UInt32 key = spec.GetMainKey() == 0 ? SDB_Key_PLI : spec.GetMainKey();
    // The direction and the tie-breaks are not compared: the order by the
    // key is there already.
    if (GetMainSortProperty() == key) return 0;
    if (size() < 2) {
        i_sortSpec = spec;
        // The completion is not forked while the playlist reports IsGoing.
        if (!quiet && i_plP && !i_plP->IsGoing()) i_plP->Fork_Sort_Completion(key, 0);
        return 0;
    }
    // Asynchronous runs get no semaphore; the synchronous path passes a local one to the same
    // runner.
    if (async) return CT_SortSelection::Run(this, spec, nullptr);
    CSemaphore semaphore("playlist sort");
    return CT_SortSelection::Run(this, spec, &semaphore);
}

namespace {

// Sets the selection's in-place flag for a scope.
class ScSortInPlace {
public:
    // Saves the previous flag and restores it on exit, so nested scopes leave the outer value
    // intact.
    ScSortInPlace(SDB_Selection& sel, bool on) : i_sel(sel), i_oldB(sel.i_sort_in_placeB) {
        sel.i_sort_in_placeB = on;
    }
    ~ScSortInPlace() { i_sel.i_sort_in_placeB = i_oldB; }
    ScSortInPlace(const ScSortInPlace&) = delete;
    ScSortInPlace& operator=(const ScSortInPlace&) = delete;

private:
    SDB_Selection& i_sel;
    bool i_oldB;
};

} // namespace

int SDB_Selection::Sort(UInt32 key, bool inPlace, bool quiet) {
    CM_SortSpec spec;
    // Always ascending.
    spec.Init(key, true);
    ScSortInPlace scope(*this, inPlace);
    return Sort(spec, false, quiet);
}

int SDB_Selection::SortAccordingly() {
    // Without a playlist there is no order to follow: 0.
    if (!i_plP) return 0;
    ScSortInPlace scope(*this, true);
    const CM_SortSpec spec = i_plP->GetSortSpec();
    return Sort(spec, false, true);
}

// ---------------------------------------------------------------------------
// Items

CPlayListItem* SDB_Selection::GetPLItem(uint64_t pliID) const {
    SS_ASSERT(i_plP);
    // Asserts without a playlist, yet still answers null in release builds.
    return i_plP ? i_plP->GetPLItem(pliID) : nullptr;
}

CPlayListItem* SDB_Selection::GetIndPLItem(long index) const {
    return GetPLItem(GetIndPLItemID(index));
}

unsigned long SDB_Selection::GetItemID(uint64_t pliID) const {
    // Only IDs held by this selection count.
    if (binary_find(pliID) == i_itemVec.end()) return SDB_kUninitializedID;
    CPlayListItem* item = GetPLItem(pliID);
    return item ? item->GetItemID() : SDB_kUninitializedID;
}

unsigned long SDB_Selection::GetIndSong_ItemID(long index) const {
    CPlayListItem* item = GetIndPLItem(index);
    return item ? item->GetSongID(false) : SDB_kUninitializedID;
}

CSong* SDB_Selection::GetIndSong(long index) const {
    CSongDatabase* db = DatabaseOf(i_plP);
    const unsigned long songID = GetIndSong_ItemID(index);
    // Null when there is no database or the item gave no song ID.
    return db && songID != SDB_kUninitializedID ? db->GetSong(songID) : nullptr;
}

CSong* SDB_Selection::GetSongByPLI(uint64_t pliID, bool allowMissing) const {
    CPlayListItem* item = GetPLItem(pliID);
    if (!item) {
        // A missing item alerts every time unless allowed; the time window below covers only
        // missing songs.
        if (!allowMissing) AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
        return nullptr;
    }
    CSong* song = item->GetSong(true);
    if (!allowMissing) {
        const double now = CFAbsoluteTimeGetCurrent();
        bool expected = false;
        // The first checked call claims the window, whether or not its song exists, and only that
        // call may alert. Example: a claim at t = 0 silences calls at t = 100; a call at t = 301
        // clears the flag, and the call after it may alert again.
        if (s_missingReportedB.compare_exchange_strong(expected, true)) {
            s_missingReportedT = now;
            if (!song) AssertAlert("songP", __FILE__, __LINE__);
        } else if (now - s_missingReportedT.load() > kMissingSongWindow) {
            s_missingReportedB = false;
        }
    }
    return song;
}

void SDB_Selection::ResetMissingSongReport() {
    // Clears both the flag and its time, so the next checked call opens a fresh window.
    s_missingReportedB = false;
    s_missingReportedT = 0;
}

CSinger* SDB_Selection::GetIndSinger(long index) const {
    CPlayListItem* item = GetIndPLItem(index);
    if (!item) {
        // Unlike GetSongByPLI, a missing item here always alerts.
        AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
        return nullptr;
    }
    CSongDatabase* db = DatabaseOf(i_plP);
    return db ? db->GetSinger(item->GetItemID()) : nullptr;
}

void SDB_Selection::GetAsVector_PLI_IDs(std::vector<uint64_t>& out) const {
    out.assign(i_itemVec.begin(), i_itemVec.end());
}

void SDB_Selection::GetAsVector_ItemIDs(std::vector<uint64_t>& out) const {
    out.clear();
    out.reserve(i_itemVec.size());
    // Only the root list of sources is filtered.
    const bool sources = i_plP && i_plP->GetID() == SDB_kSourcesID;
    CSongDatabase* db = DatabaseOf(i_plP);
    const bool manual = db && db->i_manualRotationB;
    for (uint64_t pliID : i_itemVec) {
        CPlayListItem* item = GetPLItem(pliID);
        if (!item) continue;
        if (sources) {
            // The rotations the other mode uses are hidden.
            if (CPlayList* list = item->GetPlayList()) {
                // In manual-rotation mode lists answering IsRotation(false) are skipped; otherwise
                // manual-rotation lists are.
                if (manual ? list->IsRotation(false) : list->IsManualRotation()) continue;
            }
        }
        out.push_back(item->GetItemID());
    }
}

int SDB_Selection::convert(SDB_Selection* dest_selP) const {
    SS_ASSERT(dest_selP->i_plP != i_plP);
    return CallMapped([&] {
        // An empty source or an empty destination playlist converts nothing and answers 0.
        if (empty() || !dest_selP->i_plP || dest_selP->i_plP->size() == 0) return 0;
        std::vector<uint64_t> wanted;
        GetAsVector_ItemIDs(wanted);
        // Sorted once so each destination slot is a binary search.
        std::sort(wanted.begin(), wanted.end());
        std::vector<CPlayListItem*> slots;
        // A slot error is thrown as an int to leave the mapped call.
        if (int err = dest_selP->i_plP->GetItemSlots(slots)) throw err;
        for (CPlayListItem* item : slots) {
            if (!item) continue;
            IdleGraphics_IfMain("SDB_Selection::convert");
            // Every destination item whose referenced ID appears here is inserted, in dest's own
            // order, so several items referencing one song are all added.
            if (std::binary_search(wanted.begin(), wanted.end(), uint64_t(item->GetItemID())))
                dest_selP->Insert(item->GetPLI_ID());
        }
        return 0;
    });
}

void SDB_Selection::Log() const {
    Logf("-- Selection from Playlist: %s\n", i_plP ? i_plP->GetName().utf8_cstr() : "");
    // Each ID is printed as a long.
    for (uint64_t id : i_itemVec) Logf("%s: %ld\n", "item id", long(id));
}

bool CDB_ItemVec_GetBookends(const SDB_ItemVec& vec, uint64_t a, uint64_t b,
                             std::pair<SDB_ItemVec::const_iterator, SDB_ItemVec::const_iterator>* out) {
    // Example: in [4, 9, 2, 9] with a = 9 and b = 2, first is index 1 and second is index 2.
    auto either = [a, b](uint64_t id) { return id == a || id == b; };
    out->first = std::find_if(vec.begin(), vec.end(), either);
    if (out->first == vec.end()) return false;
    // The second search starts just past the first hit, so a single match leaves second at the
    // end.
    out->second = std::find_if(out->first + 1, vec.end(), either);
    return out->second != vec.end();
}
