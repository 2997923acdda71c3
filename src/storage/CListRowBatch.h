#pragma once
// The store rows of a list that is built anew, its old rows deleted just
// before (the library's list at a load): while the batch lives, the list's
// new items are only noted, and their rows are written together at the end,
// many to a statement, without the checks an item added alone needs (whether
// its row or its song is there already, then its ID written once more).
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

    // Writes the rows of the noted items the list still holds, with their
    // IDs and sort indexes as they are now, inside one transaction; false
    // when a row was refused (the others are written all the same).
    bool Write();

private:
    static CListRowBatch* s_current;
    CPlayList* i_listP;
    // Each item with the slot it took: an item that left is not read again.
    std::vector<std::pair<unsigned long, CPlayListItem*>> i_items;
};
