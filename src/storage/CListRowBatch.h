#pragma once
// The store rows of a list that is built anew (the library's list at a
// load): while the batch lives, the list's new items are only noted, and
// their rows are settled together at the end, without the checks an item
// added alone needs (whether its row or its song is there already, then its
// ID written once more). The list's rows the store held when the batch began
// are read at once and held against the new ones: a row that is already
// there as it would be written stays, the others are deleted, and the
// missing ones are written, many to a statement. A load of an unchanged
// library so writes nothing.
// Main thread; one batch at a time.

#include <utility>
#include <vector>

class CPlayList;
class CPlayListItem;

class CListRowBatch {
public:
    explicit CListRowBatch(CPlayList* list);
    // Writes what is still unwritten.
    ~CListRowBatch();
    CListRowBatch(const CListRowBatch&) = delete;
    CListRowBatch& operator=(const CListRowBatch&) = delete;

    // For the list's insert: true when the item's row waits in the batch of
    // its list, so that the caller writes nothing for it.
    static bool Gather(const CPlayList* list, CPlayListItem* item);

    // Leaves the list's rows in the store as the noted items the list still
    // holds, with their IDs and sort indexes as they are now, inside one
    // transaction: the first time, rows of the list no item has are deleted
    // as well. False when a row was refused (the others are written all the
    // same).
    bool Write();

    // A row of the table, as a statement binds it; null columns read as
    // kNull.
    struct Row {
        long long piIx, soID, stIx;
        bool operator==(const Row&) const = default;
    };
    static constexpr long long kNull = 1LL << 40;

private:
    static CListRowBatch* s_current;
    CPlayList* i_listP;
    // Each item with the slot it took: an item that left is not read again.
    std::vector<std::pair<unsigned long, CPlayListItem*>> i_items;
    // The list's rows as the store held them, by piIx; until the first write.
    std::vector<Row> i_stored;
    bool i_storedRead = false;
    bool i_settledB = false;
};
