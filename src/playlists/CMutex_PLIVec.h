#pragma once
// A playlist's items, indexed by PLI ID, beside the list's cache of sorted
// lists (one selection of PLI IDs per sort key) and its most recent item.
// Slot 0 is never used: PLI IDs start at 1 and empty slots are reused lowest
// first, so IDs stay small. The 'stIx' list always exists and holds the
// manual order: the item at position p has the sort index p + 1.
//
// Lock order: this vector's lock first, then a cached list's own lock, never
// the reverse. Inserting or removing waits, with the lock released, until no
// sort of the playlist runs; a list being sorted is never handed out (an
// empty one takes its place).
//
// Beside it: the helpers over ascending vectors of IDs used as sets.

#include <map>
#include <memory>
#include <vector>

#include "library/SDB_Selection.h"
#include "threads/CMutex.h"

class CPlayList;
class CPlayListItem;

// The manual order and the playlist order.
constexpr UInt32 CM_Key_SORT_INDEX = 0x73744978; // 'stIx'
constexpr UInt32 CM_Key_PLI_INDEX = 0x70694978;  // 'piIx'
// Any key (IsSorting, WaitForSorting).
constexpr UInt32 CM_Key_ANY = 0x2A2A2A2A; // '****'

// An item in no list.
constexpr unsigned long SDB_kOrphanID = static_cast<unsigned long>(-1);
// The end of the slots in walks; never an item.
constexpr long SDB_Index_END = -1;

class CMutex_PLIVec : public CMutex {
public:
    using SortCache = std::map<UInt32, SDB_Selection*>;

    // Makes the 'stIx' list; one empty slot.
    explicit CMutex_PLIVec(CPlayList& pl);
    // Frees the slots and drops the cached lists; the items are the
    // playlist's.
    ~CMutex_PLIVec() override;
    CMutex_PLIVec(const CMutex_PLIVec&) = delete;
    CMutex_PLIVec& operator=(const CMutex_PLIVec&) = delete;

    // ---- Counting and walking. size and map_size answer 0 once the lock
    // has latched an error; the index walks read the slots unlocked.
    long size() const;
    long map_size() const { return size(); }
    long index_end() const { return long(i_pliVec.size()); }
    long index_begin() const;
    long index_inc(long cur) const;
    // index_dec(index_begin()) is index_begin() - 1.
    long index_dec(long cur) const;
    // Null beyond the end and for an empty slot; 0 and SDB_Index_END are
    // caller errors.
    CPlayListItem* operator[](unsigned long pliID) const;

    // ---- The most recent item; 0 when none.
    void set_recent(CPlayListItem* item);
    void set_index_recent(long pliID);
    long index_recent() const;

    // ---- Changes. Each answers a status (the lock's latched error, else 0).
    // Inserts an orphan item; position (1-based, SDB_Index_NONE or 0 for the
    // end) moves it in the manual order.
    int insert1(CPlayListItem* item, long position);
    // Empties the item's slot; the item itself is the caller's. An ID past
    // the end or of an empty slot is reported and changes nothing.
    int erase1(long pliID);
    // After a block of erase1 calls made with the playlist's removing-items
    // flag set: takes the erased IDs out of every cached list and renumbers
    // the manual order.
    int batch_erase_finish(const SDB_Selection& erased);
    // Moves the item at 1-based position from so that it lands before the
    // item at position to (to may be one past the end); answers the moved
    // item. Throws -190 for a position out of range (also below 1); null on
    // a lock error.
    CPlayListItem* reorder1(long from, long to);
    // The singer's song items take the places of his items in the manual
    // order in the order of newOrder (PLI IDs); others keep theirs. False
    // when anything failed.
    bool ReorderSingerSongs(unsigned long singerID, const std::vector<unsigned long>& newOrder);
    // Makes the order of the playlist's current sort key the manual order.
    // Nothing when that key is 'stIx' or has no cached list.
    void renumber();

    // ---- The sorted-list cache (main thread; workers are carried over).
    // The cached list for key, made (and sorted, in the background with
    // async) when missing; while it is being sorted the playlist's empty
    // sorted list stands in. Marked busy: the caller lowers the mark.
    SDB_Selection* GetSortedList_p(unsigned long key, bool async);
    // A copy of it; no mark stays.
    SDB_Selection GetSortedPLIList(unsigned long key, bool async);
    // The list's IDs; its busy mark stays raised, so it is never deleted.
    SDB_ItemVec& GetSortedItemVec(unsigned int key);
    // Main thread: the item at 0-based position n of the manual order.
    CPlayListItem* GetIndSortedItem(long n);
    void CopySortedList(unsigned long key, SDB_Selection* out);
    bool SortedListExists(unsigned long key);
    // Drops the list of key (never 'stIx'); true when there was one.
    bool RemoveBadlySortedList(unsigned long key);
    // Drops every list but 'stIx' and, with keepCurrent, the one of the
    // playlist's sort key.
    void BlowCache(bool keepCurrent);
    // Drops every cached list, 'stIx' too: the playlist is going.
    void DropCache();
    // Drops one entry: its list is deleted once no one holds it busy, unless
    // it is the library's current selection.
    void erase(SortCache::iterator it, bool = false);
    // Re-places the items holding itemID in the list of key after their
    // value for key changed; waits while that list is being sorted.
    int update_sort_list(unsigned int key, unsigned long itemID);
    // The lock, taken at a moment when the playlist is not sorting; null
    // (with the error in err) when the lock has latched one.
    std::unique_ptr<ScMutex> GrabSortMutex(int* err);
    void print(const char*, const char*, CPlayListItem*) {}

private:
    // Renumbers the 'stIx' list's items from position `from` on, starting at
    // sort index `first`; a status.
    int RenumberFrom(SDB_Selection& stIx, size_t from, long first);
    SDB_Selection* StIxList() const;
    // A copy of the cache map under the lock.
    SortCache CopyCache() const;

    SortCache i_sortedLists;
    CPlayList& i_pl;
    std::vector<CPlayListItem*> i_pliVec;
    long i_recentID = 0;
    long i_emptySlotsL = 0;
};

// ---- Vectors of IDs. As sets they are kept ascending.
void SortVec(std::vector<unsigned long>& vec);
// Stable, bottom-up: runs of 1, 2, 4 ... merged pairwise with a buffer of at
// most the run width; without a buffer the merge works in place.
void MergeSortVec(std::vector<unsigned long>& vec);
// The elements of a not in b (DiffVec) or also in b (SectVec), in order; into
// out (emptied first), or into a when out is null.
void DiffVec(std::vector<unsigned long>& a, const std::vector<unsigned long>& b,
             std::vector<unsigned long>* out = nullptr);
void SectVec(std::vector<unsigned long>& a, const std::vector<unsigned long>& b,
             std::vector<unsigned long>* out = nullptr);
std::vector<unsigned long>& operator-=(std::vector<unsigned long>& a, const std::vector<unsigned long>& b);
std::vector<unsigned long> operator-(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);
std::vector<unsigned long>& operator&=(std::vector<unsigned long>& a, const std::vector<unsigned long>& b);
std::vector<unsigned long> operator&(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);
void GetMinMax(long a, long b, long* min, long* max);
// Moves the element at from so that it lands before the one that stood at to
// (to may be the size); throws -190 when from or to is out of range.
void ItemVec_Reorder(std::vector<unsigned long>& vec, long from, long to);
// Adds plID at its place in an ascending vector unless it is there; a new ID
// is logged first when asked ("xml" or "sql" by fromXML). pl may be null.
void insert_sorted(bool log, std::vector<unsigned long>& ids, unsigned long plID, bool fromXML, CPlayList* pl);
