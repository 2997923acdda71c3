#pragma once
// A set of items of one playlist, held as their playlist-item (PLI) IDs: the
// rows selected in a view, the operand of library commands, search results
// and a playlist's cached sorted lists.
//
// Order: with the main sort key 'piIx' (or no key) the IDs are kept
// ascending and searched by bisection; with 'xxxx' they stay in the order
// they came; with any other key, in the order the last sort left. Only a
// ScWriteableItemVec changes the IDs. A heap selection that other threads
// hold is kept alive by its busy count.

#include <cstdint>
#include <utility>
#include <vector>

#include "songs/CData.h"
#include "songs/CSortSpec.h"
#include "threads/CMutex.h"

class CPlayList;
class CPlayListItem;
class CSinger;
class CSong;

// The ID that no item has: "none" in results.
constexpr unsigned long SDB_kUninitializedID = static_cast<unsigned long>(-2);
// The root list of sources.
constexpr unsigned long SDB_kSourcesID = static_cast<unsigned long>(-3);
// No index.
constexpr unsigned long SDB_Index_NONE = 0x80000000;
// The playlist order.
constexpr UInt32 SDB_Key_PLI = 0x70694978; // 'piIx'

using SDB_ItemVec = std::vector<uint64_t>;

class SDB_Selection {
public:
    // Empty and unordered ('xxxx', ascending); the playlist may be null for
    // a selection assigned later.
    explicit SDB_Selection(CPlayList* plP = nullptr);
    SDB_Selection(const SDB_Selection& other);
    // Copies the playlist, the IDs and the order; the busy count, the sorting
    // and sort-cache flags stay this selection's own.
    SDB_Selection& operator=(const SDB_Selection& other);
    virtual ~SDB_Selection();

    // ---- Busy count, for heap selections shared between threads. The
    // reason names the user for diagnostics only.
    void SetBizy(bool busy, const char* reason);
    bool IsBizy();
    // Deletes the selection now when it is idle, else when SetBizy(false)
    // brings the count to 0 (on that thread).
    void DeleteWhenNotBizy();

    bool IsSortCache() const { return i_is_sort_cacheB; }
    // Answers the previous value, which must differ.
    bool SetSortCache(bool on);
    bool IsSorting() { return i_sortingB.Get(); }

    // The only way to change the IDs: holds the item-vector lock for its
    // life. Without the skip flag a sort cache is written only on the main
    // thread and nothing is written while a sort runs.
    class ScWriteableItemVec {
    public:
        ScWriteableItemVec(SDB_Selection& sel, bool skipChecks);
        ~ScWriteableItemVec();
        ScWriteableItemVec(const ScWriteableItemVec&) = delete;
        ScWriteableItemVec& operator=(const ScWriteableItemVec&) = delete;

        void Start(bool skipChecks);
        void Finish() {}
        SDB_ItemVec& GetItemVec(bool = true) { return i_sel.i_itemVec; }

    private:
        SDB_Selection& i_sel;
        size_t i_startSize = 0;
    };

    // ---- Lookups; they read without the lock.
    size_t size() const { return i_itemVec.size(); }
    bool empty() const { return i_itemVec.empty(); }
    const SDB_ItemVec& GetItemVec() const { return i_itemVec; }
    SDB_ItemVec::const_iterator binary_find(uint64_t pliID) const;
    // SDB_Index_NONE when absent.
    unsigned long IndexOf(uint64_t pliID) const;
    // SDB_kUninitializedID out of range.
    uint64_t GetIndPLItemID(long index) const;
    // Unchecked.
    uint64_t& operator[](long index) { return i_itemVec[size_t(index)]; }

    // ---- Changes.
    // Ordered: at its place, a present ID refused; unordered: appended.
    void Insert(uint64_t pliID);
    // Appends the other's IDs; both must belong to one playlist (else -1705
    // is thrown) and this selection must be unordered.
    void Add(const SDB_Selection& other);
    // Every occurrence.
    void Remove(uint64_t pliID, bool skipChecks = false);
    // Each ID of sel removes at most one occurrence, the first.
    void Remove(const SDB_Selection& sel, bool skipChecks = false);
    // Keeps the IDs that sel holds, every occurrence, in this order.
    void Intersect(const SDB_Selection& sel);
    void clear(bool skipChecks = false);
    // The item at n becomes the first; those before it go to the end.
    void rotate(long n);
    // Moves the ID at 0-based position from so that it lands before the ID
    // that stood at to (to may be the size); throws -190 out of range.
    void reorder(long from, long to);

    // ---- Sorting. Nothing (0) when the order's main key is the spec's
    // already, whatever the direction. Fewer than two IDs take the spec at
    // once, and unless quiet the playlist hears of a finished sort by its
    // key. Otherwise a CT_SortSelection sorts them: in the background with
    // async (the playlist hears of the end), else waited for, answering its
    // status (a stopped or failed sort leaves the old order).
    int Sort(const CM_SortSpec& spec, bool async, bool quiet);
    // By the key ascending, waited for; inPlace sorts on the calling thread.
    int Sort(UInt32 key, bool inPlace, bool quiet);
    // Into the playlist's own order, on the calling thread and quietly: the
    // tracks view's selection follows the visible order.
    int SortAccordingly();
    // Marks the selection (and its main key on the playlist) as being sorted.
    void SetSorting(bool sorting);

    // ---- Items, through the playlist.
    CPlayListItem* GetPLItem(uint64_t pliID) const;
    CPlayListItem* GetIndPLItem(long index) const;
    // The referenced ID (song, singer or playlist) of an item of this
    // selection; SDB_kUninitializedID otherwise.
    unsigned long GetItemID(uint64_t pliID) const;
    unsigned long GetIndSong_ItemID(long index) const;
    CSong* GetIndSong(long index) const;
    // A missing song is reported at most once in 300 s unless allowed.
    CSong* GetSongByPLI(uint64_t pliID, bool allowMissing) const;
    CSinger* GetIndSinger(long index) const;
    void GetAsVector_PLI_IDs(std::vector<uint64_t>& out) const;
    // The referenced IDs in order; from the sources list, the rotations that
    // the manual-rotation state hides are left out.
    void GetAsVector_ItemIDs(std::vector<uint64_t>& out) const;

    // Adds to dest the items of dest's playlist that reference what this
    // selection's items reference. Answers a status.
    int convert(SDB_Selection* dest_selP) const;

    void Log() const;

    CPlayList* GetPlayList() const { return i_plP; }
    CM_SortSpec& GetSortSpec() { return i_sortSpec; }
    // The first key of the order; 'piIx' without one.
    UInt32 GetMainSortProperty() const;

    // Test seam: restarts the window of missing-song reports.
    static void ResetMissingSongReport();

    // ---- Fields, in order.
    CMutexT_IncDec<long> i_bizyL{0};
    CMutex_bool i_sortingB{false};
    SDB_ItemVec i_itemVec;
    CMutex i_itemVecMutex;
    bool i_delete_when_not_bizyB = false;
    bool i_is_sort_cacheB = false;
    bool i_sort_in_placeB = false;
    CPlayList* i_plP;
    CM_SortSpec i_sortSpec;

private:
    // -1, 0, 1 by the order; throws when the comparison cannot be made.
    int CompareItems(uint64_t a, uint64_t b) const;
    bool IsPLIOrder() const { return GetMainSortProperty() == SDB_Key_PLI; }
};

// In vec, the first element equal to a or b and the next one after it equal
// to a or b. True when both exist; false when neither occurs (first is the
// end, second unset) or only one element holds them (second is the end).
bool CDB_ItemVec_GetBookends(const SDB_ItemVec& vec, uint64_t a, uint64_t b,
                             std::pair<SDB_ItemVec::const_iterator, SDB_ItemVec::const_iterator>* out);
