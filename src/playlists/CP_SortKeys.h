#pragma once
// The values one sort of a playlist's items compares, looked up once per item
// and key for the whole sort rather than at every comparison (a merge sort
// of n items compares each item about log2(n) times).
//
// At the start the items are ranked by the chain: the main key's values are
// read for every item, each tie-break key's only for the items still tied,
// and when they are all texts compared alike (as collation keys) or integers
// every comparison of two items reads two ranks. Values of any other kind
// are read when a comparison first needs them and compared as values do.
//
// While one is in scope on a thread, that thread's CPlayList::Compare of the
// list under the very spec given answers from it, in the order the items'
// metadata gives (CMeta_PLItem::p_Compare). Each value is the one the item
// had when the sort first needed it.
//
// The list keeps, per key, which value object each song item read and what
// it was. Its next sort by the key takes that as it stands while the song's
// count of changes to the key stands (CDataChanges), else goes to the value
// straight from the item instead of through the library's song map and the
// song's value map: a value still owned by its song is the song's value of
// the key (a value taken out of its song loses its owner).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cf/CFBase.h"
#include "songs/SortRec.h"

class CData;
class CM_SortSpec;
class CMeta_PLItem;
class CPlayList;
class CPlayListItem;
class CSong;

class CP_SortKeys {
public:
    // ids: the items the sort orders; others are compared as before.
    CP_SortKeys(CPlayList* list, const CM_SortSpec& spec, const std::vector<uint64_t>& ids);
    // Releases the values and hands the list's kept values back.
    ~CP_SortKeys();
    CP_SortKeys(const CP_SortKeys&) = delete;
    CP_SortKeys& operator=(const CP_SortKeys&) = delete;

    // This thread's keys for the list and spec, else null.
    static CP_SortKeys* For(const CPlayList* list, const CM_SortSpec* spec);

    // As CPlayList::Compare of two different IDs: false when either is not
    // one of the sort's items.
    bool Compare(uint64_t a, uint64_t b, int* result);

    // Lets go of the values the list's sorts kept (the list is going).
    static void Forget(const CPlayList* list);

private:
    enum Kind : uint8_t { kUnread, kNone, kText, kInteger, kOther };
    struct Value {
        CData* data = nullptr; // retained
        long number = 0;
        // The collation key, held by the sort or by the list's kept values.
        const char* key = nullptr;
        uint32_t keyLength = 0;
        Kind kind = kUnread;
        bool caseSensitiveB = false;
    };
    struct Entry {
        uint64_t id = 0;
        CPlayListItem* item = nullptr;
        CMeta_PLItem* meta = nullptr;
        CSong* song = nullptr;
        bool readB = false;
        bool songReadB = false;
        // The row's metadata knows its row (else the places do not compare).
        bool placedB = false;
    };
    // The values of one key the list's song items had at its last sorts.
    struct Column;
    struct Kept;
    static Kept& TheKept();
    static Column* TakeColumn(const CPlayList* list, UInt32 key);
    static void GiveColumn(Column* column);

    Entry& EntryAt(uint32_t slot);
    // needData: value.data retained, else only non-null when there is one.
    void Read(Entry& entry, size_t keyIndex, Value& value, bool needData);
    // As Read when the list kept the value as it stands, else false.
    bool ReadKept(Entry& entry, size_t keyIndex, Value& value, bool needData);
    Value& ValueAt(uint32_t slot, size_t keyIndex);
    int CompareValues(const Value& a, const Value& b) const;
    int CompareEntries(uint32_t a, uint32_t b, Entry& ea, Entry& eb);
    bool Rank();
    bool Refine(std::vector<uint32_t>& order, size_t begin, size_t end, size_t keyIndex,
                std::vector<Value>& values, std::vector<uint8_t>& starts);
    // What the ranking sorts: an item's slot with the head of its key, or
    // its number.
    using Rec = SortRec;
    static Rec MakeRec(const Value& value, uint32_t slot);
    static int CompareRecs(const Rec& a, const Rec& b) { return SortRec::Compare(a, b); }

    CPlayList* i_list;
    const CM_SortSpec* i_spec;
    std::vector<UInt32> i_keys;
    // Per key: the list's kept values, taken for the sort (null: none).
    std::vector<Column*> i_columns;
    // The text order's options now, case-insensitive and sensitive.
    CFOptionFlags i_options[2] = {0, 0};
    // Per ID below i_hot.size(): 1 + its slot (0: not sorted), and its rank
    // by the whole chain (0: none, the entry compares).
    struct Hot {
        uint32_t slot = 0;
        uint32_t rank = 0;
    };
    std::vector<Hot> i_hot;
    std::vector<Entry> i_entries;
    // Per key, per slot; made when the key is first needed.
    std::vector<std::vector<Value>> i_values;
    // The collation keys of values the list does not keep, held for the sort.
    std::vector<std::shared_ptr<const std::string>> i_heldKeys;
    // The ranking's work space.
    std::vector<Value> i_rankValues;
    std::vector<uint32_t> i_order;
    std::vector<uint8_t> i_starts;
    std::vector<Rec> i_recs;
    CP_SortKeys* i_outer;
    bool i_tookSpareB = false;

    // The buffers of the thread's last sort, handed on with their capacity.
    struct Spare;
    static Spare& ThreadSpare();
    void SwapSpare(Spare& spare);
    void TakeSpare();
    void GiveSpare();
};
