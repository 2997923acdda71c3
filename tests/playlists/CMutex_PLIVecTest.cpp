// The locked item vector: PLI IDs dealt from slots, the manual order ('stIx')
// and its numbering, the cache of sorted lists (also while a worker sorts
// one), the SQL mirror of the rows, and the helpers over ID vectors.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <random>

#include "playlists/PlaylistTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

// The macro receives a new WorkerTestEnv at static initialization; the variable itself is never
// read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kByName = 0x6e616d65; // 'name'

using Ids = std::vector<unsigned long>;

// A list whose order by 'name' is the order of the items' ranks (by item
// ID; the item ID itself without a rank). A closed gate holds every such
// comparison until it opens.
class RankedList : public CPlayList {
public:
    RankedList(CSongDatabase* db, const char* name) : CPlayList(db, kSourceDB_PLAYLIST, name, kNewListID) {}

    // Comparisons by 'name' first wait at the gate and then order by rank; any other key goes to
    // the base class. A comparison that finds the gate closed sets i_comparingB before waiting,
    // which is how the opener thread in the sorting test knows a sort has started.
    int Compare(uint64_t a, uint64_t b, CM_SortSpec& spec) override {
        if (spec.GetMainKey() != kByName) return CPlayList::Compare(a, b, spec);
        {
            std::unique_lock<std::mutex> lock(i_gateMutex);
            if (!i_gateOpenB) i_comparingB = true;
            i_gateChanged.wait(lock, [&] { return i_gateOpenB; });
        }
        // Example: items 30, 10 and 20 with no ranks compare by their own item IDs, so the name
        // order of their PLI IDs 1, 2 and 3 is 2, 3, 1.
        const long ra = Rank(a), rb = Rank(b);
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    void Fork_Sort_Completion(UInt32 key, int status) override {
        i_completions.push_back({key, status, IsMainThread()});
    }

    void SetRank(unsigned long itemID, long rank) {
        std::lock_guard<std::mutex> lock(i_gateMutex);
        i_ranks[itemID] = rank;
    }
    void SetGate(bool open) {
        {
            std::lock_guard<std::mutex> lock(i_gateMutex);
            // The flag changes under the mutex, and notify_all wakes every comparison waiting in
            // Compare so each one rechecks it.
            i_gateOpenB = open;
        }
        i_gateChanged.notify_all();
    }
    // A comparison waited at the closed gate.
    bool Comparing() {
        std::lock_guard<std::mutex> lock(i_gateMutex);
        return i_comparingB;
    }

    struct Completion {
        UInt32 key;
        int status;
        bool onMain;
    };
    std::vector<Completion> i_completions;

private:
    // Returns -1 for a PLI ID the list does not hold, the rank from SetRank if one was set, and
    // otherwise the item ID itself. The item is looked up before the mutex is taken.
    long Rank(uint64_t pliID) {
        CPlayListItem* item = GetPLItem(pliID);
        if (!item) return -1;
        std::lock_guard<std::mutex> lock(i_gateMutex);
        auto it = i_ranks.find(item->GetItemID());
        return it == i_ranks.end() ? long(item->GetItemID()) : it->second;
    }

    std::mutex i_gateMutex;
    std::condition_variable i_gateChanged;
    bool i_gateOpenB = true;
    bool i_comparingB = false;
    std::map<unsigned long, long> i_ranks;
};

class ItemVector : public ::testing::Test {
protected:
    // Each list made by NewList is deleted here with delete_CPlayLstP.
    void TearDown() override {
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
    }
    RankedList* NewList(const char* name = "Items") {
        auto* list = new RankedList(&i_db, name);
        i_db.AddPlayList(list);
        i_lists.push_back(list);
        return list;
    }
    static Ids Manual(CPlayList* list) { return IdsOf(list->GetSortedList(CM_Key_SORT_INDEX, false)); }
    // Every item sits in its slot, belongs to the list and has its manual
    // position as sort index.
    static void ExpectConsistent(CPlayList* list, const char* what) {
        // Example: a manual order of {3, 1} must hold PLI 3 with sort index 1 and PLI 1 with sort
        // index 2, both owned by the list.
        const Ids order = Manual(list);
        EXPECT_EQ(order.size(), list->size()) << what;
        for (size_t p = 0; p < order.size(); ++p) {
            CPlayListItem* item = list->GetPLItem(order[p]);
            ASSERT_NE(item, nullptr) << what;
            EXPECT_EQ(item->GetPLI_ID(), order[p]) << what;
            EXPECT_EQ(item->GetIndex_Sort1(), long(p + 1)) << what;
            EXPECT_EQ(item->GetOwningPlaylist(), list) << what;
        }
    }

    TestLibrary i_db;
    std::vector<CPlayList*> i_lists;
};

TEST_F(ItemVector, SlotsAndTheManualOrder) {
    using Step = std::function<void(CPlayList*)>;
    // Adds n song items at the given position, or by default without one. Their song IDs start at
    // 100 plus the current size.
    auto add = [](unsigned long n, long position = long(SDB_Index_NONE)) {
        return [=](CPlayList* list) {
            for (unsigned long i = 0; i < n; ++i) AddSongItem(list, 100 + list->size(), position);
        };
    };
    auto erase = [](unsigned long pliID) { return [=](CPlayList* list) { list->DeleteItem(pliID); }; };
    // reorder1 positions start at 1; moving an item to the size plus one places it last, as in the
    // first-to-the-end case.
    auto move = [](long from, long to) { return [=](CPlayList* list) { list->GetItemVec().reorder1(from, to); }; };
    auto refused = [](long from, long to) {
        return [=](CPlayList* list) { EXPECT_EQ(ThrownOf([&] { list->GetItemVec().reorder1(from, to); }), -190); };
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Ids manual;
        long recent;
        long slots; // index_end
        unsigned long newPLI; // the PLI ID the next item gets
    };
    // Worked case: add(3) deals PLI 1, 2 and 3 with index_end 4, and erase(2) frees slot 2. The
    // next add takes slot 2 again and appends it, giving {1, 3, 2}, recent 2, end still 4 and PLI
    // 4 next. Erasing the recent PLI 3 drops recent to 2 and hands out 3 again. Erasing the only
    // item resets both end and the next PLI to 1.
    const Case cases[] = {
        {"a new vector", {}, {}, 0, 1, 1},
        {"an erased slot is dealt again", {add(3), erase(2), add(1)}, {1, 3, 2}, 2, 4, 4},
        {"erasing the recent item", {add(3), erase(3)}, {1, 2}, 2, 4, 3},
        {"erasing the last item starts over", {add(1), erase(1)}, {}, 0, 1, 1},
        {"an erase past the end changes nothing",
         {add(2), [](CPlayList* l) { EXPECT_EQ(l->GetItemVec().erase1(5), 0); }}, {1, 2}, 2, 3, 3},
        {"an erase of an empty slot changes nothing",
         {add(3), erase(2), [](CPlayList* l) { EXPECT_EQ(l->GetItemVec().erase1(2), 0); }}, {1, 3}, 3, 4, 2},
        {"the first to the end", {add(3), move(1, 4)}, {2, 3, 1}, 3, 4, 4},
        {"the last to the front", {add(3), move(3, 1)}, {3, 1, 2}, 3, 4, 4},
        {"an insert at position 1", {add(5), add(1, 1)}, {6, 1, 2, 3, 4, 5}, 6, 7, 7},
        {"positions below 1 and past the end are refused",
         {add(3), refused(0, 2), refused(2, 0), refused(4, 1), refused(1, 5)}, {1, 2, 3}, 3, 4, 4},
    };
    for (const Case& c : cases) {
        RecordingPresenter alerts;
        RankedList* list = NewList(c.what);
        for (const Step& step : c.steps) step(list);
        EXPECT_EQ(Manual(list), c.manual) << c.what;
        EXPECT_EQ(list->GetItemVec().index_recent(), c.recent) << c.what;
        EXPECT_EQ(list->GetItemVec().index_end(), c.slots) << c.what;
        ExpectConsistent(list, c.what);
        // Each case ends by adding one more item, which must get the expected PLI and keep the
        // vector consistent.
        EXPECT_EQ(AddSongItem(list, 999), c.newPLI) << c.what;
        ExpectConsistent(list, c.what);
    }
}

TEST_F(ItemVector, RefusedRemovalsAreReported) {
    RecordingPresenter alerts;
    RankedList* list = NewList("Short");
    AddSongItem(list, 1);
    AddSongItem(list, 2);
    LogReader log;
    list->GetItemVec().erase1(7);
    list->DeleteItem(2);
    list->GetItemVec().erase1(2);
    // The list holds two items, but the message reports 3, which is index_end after two adds.
    const std::string expected = "ASSERT: attempting to remove index 7 from playlist <Short> when size is 3";
    // This refusal is checked among the shown alerts, pumping until it appears; the
    // already-removed one is checked in the log, exactly once.
    EXPECT_TRUE(PumpUntil([&] {
        for (const std::string& shown : alerts.Shown())
            if (shown == expected) return true;
        return false;
    }));
    EXPECT_EQ(log.Count("ASSERT: attempting to remove index 2 from playlist <Short>, but it is already removed"), 1u);
}

TEST_F(ItemVector, WalksSkipEmptySlots) {
    RecordingPresenter assertions;
    RankedList* list = NewList();
    for (unsigned long id : {1ul, 2ul, 3ul, 4ul}) AddSongItem(list, id);
    list->DeleteItem(1);
    list->DeleteItem(3);
    CMutex_PLIVec& vec = list->GetItemVec();
    // After PLI 1 and 3 of four are deleted, walks go from 2 to 4 and then to index_end, which is
    // 5. index_dec from the first item gives the empty slot 1.
    EXPECT_EQ(vec.size(), 2);
    EXPECT_EQ(vec.index_begin(), 2);
    EXPECT_EQ(vec.index_inc(2), 4);
    EXPECT_EQ(vec.index_inc(4), vec.index_end());
    EXPECT_EQ(vec.index_dec(4), 2);
    EXPECT_EQ(vec.index_dec(2), 1); // before the first item
    // An empty slot or one past the end reads as nullptr with no assertion; only index 0 raises
    // one.
    EXPECT_EQ(vec[3], nullptr);
    EXPECT_EQ(vec[9], nullptr);
    EXPECT_EQ(assertions.Count(), 0u);
    EXPECT_EQ(vec[0], nullptr); // a caller error
    EXPECT_EQ(assertions.Count(), 1u);
}

TEST_F(ItemVector, RemovingASelectionTakesEachItemOnceAndRenumbers) {
    RankedList* list = NewList();
    for (unsigned long id : {1ul, 2ul, 3ul, 4ul, 5ul}) AddSongItem(list, id);
    list->GetItemVec().reorder1(5, 1); // 5 1 2 3 4
    // The selection names PLI 2 twice. Removal takes PLI 2 and 4 once each from 5 1 2 3 4, leaving
    // 5 1 3 renumbered 1 to 3.
    SDB_Selection sel(list);
    {
        // The writer lives only in this block, so it is gone before RemoveSelection uses the
        // selection.
        SDB_Selection::ScWriteableItemVec write(sel, true);
        write.GetItemVec() = {2, 4, 2};
    }
    list->RemoveSelection(sel);
    EXPECT_EQ(Manual(list), (Ids{5, 1, 3}));
    ExpectConsistent(list, "after the block");
}

TEST_F(ItemVector, ASingersItemsTakeTheirNewOrderInTheirOwnPlaces) {
    RankedList* list = NewList();
    for (unsigned long id : {1ul, 2ul, 3ul, 4ul}) AddSongItem(list, id);
    const unsigned long singer = 70;
    for (unsigned long pli : {1ul, 3ul, 4ul}) list->GetPLItem(pli)->SetSongSingerID(singer);
    // His items 1, 3 and 4 sit at positions 1, 3 and 4. The new order 4, 1, 3 fills those same
    // positions, so item 2 keeps position 2, giving 4 2 1 3.
    EXPECT_TRUE(list->GetItemVec().ReorderSingerSongs(singer, {4, 1, 3}));
    EXPECT_EQ(Manual(list), (Ids{4, 2, 1, 3}));
    ExpectConsistent(list, "reordered");
    // More of his items than new places: refused, and the order stays whole.
    EXPECT_FALSE(list->GetItemVec().ReorderSingerSongs(singer, {1}));
    EXPECT_EQ(Manual(list), (Ids{4, 2, 1, 3}));
}

TEST_F(ItemVector, TheCacheKeepsSortedListsInStep) {
    RankedList* list = NewList();
    for (unsigned long id : {30ul, 10ul, 20ul}) AddSongItem(list, id); // PLI 1, 2, 3
    CMutex_PLIVec& vec = list->GetItemVec();
    EXPECT_FALSE(vec.SortedListExists(kByName));
    EXPECT_EQ(IdsOf(vec.GetSortedPLIList(kByName, false)), (Ids{2, 3, 1}));
    EXPECT_TRUE(vec.SortedListExists(kByName));

    // Items entering, leaving and changing value keep their places.
    AddSongItem(list, 15); // PLI 4
    EXPECT_EQ(IdsOf(vec.GetSortedPLIList(kByName, false)), (Ids{2, 4, 3, 1}));
    list->DeleteItem(3);
    EXPECT_EQ(IdsOf(vec.GetSortedPLIList(kByName, false)), (Ids{2, 4, 1}));
    // Item 10 is PLI 2. With rank 99, and with update_sort_list told which item changed, PLI 2
    // moves from first to last: 4, 1, 2.
    list->SetRank(10, 99);
    EXPECT_EQ(vec.update_sort_list(kByName, 10), 0);
    EXPECT_EQ(IdsOf(vec.GetSortedPLIList(kByName, false)), (Ids{4, 1, 2}));

    // The current order becomes the manual one.
    list->SetSortBy(kByName);
    // With the list sorted by name, renumber makes the cached name order the new manual order.
    vec.renumber();
    EXPECT_EQ(Manual(list), (Ids{4, 1, 2}));
    ExpectConsistent(list, "renumbered");
    // Nothing to take it from: the manual order stays.
    list->SetSortBy(CM_Key_SORT_INDEX);
    vec.renumber();
    EXPECT_EQ(Manual(list), (Ids{4, 1, 2}));

    vec.GetSortedPLIList(0x61727473, false); // 'arts'
    list->SetSortBy(kByName);
    // BlowCache(true) keeps the list for the current sort key and drops the 'arts' one built
    // above. RemoveBadlySortedList succeeds once and then finds nothing. For the sort-index list
    // it refuses, keeps the list and raises one assertion.
    vec.BlowCache(true);
    EXPECT_TRUE(vec.SortedListExists(kByName));
    EXPECT_FALSE(vec.SortedListExists(0x61727473));
    EXPECT_TRUE(vec.RemoveBadlySortedList(kByName));
    EXPECT_FALSE(vec.RemoveBadlySortedList(kByName));
    RecordingPresenter assertions;
    EXPECT_FALSE(vec.RemoveBadlySortedList(CM_Key_SORT_INDEX));
    EXPECT_TRUE(vec.SortedListExists(CM_Key_SORT_INDEX));
    EXPECT_EQ(assertions.Count(), 1u);
}

// A list being sorted by a worker is never handed out: the empty list stands
// in at once, and an insert waits until the sort is over. Run under
// ThreadSanitizer.
TEST_F(ItemVector, AListBeingSortedIsNotHandedOutAndInsertsWait) {
    RankedList* list = NewList();
    for (unsigned long id : {30ul, 10ul, 20ul}) AddSongItem(list, id); // PLI 1, 2, 3
    CMutex_PLIVec& vec = list->GetItemVec();
    // The gate is closed first, so the worker's sort of the three items blocks at its first
    // comparison.
    list->SetGate(false);

    const auto start = std::chrono::steady_clock::now();
    SDB_Selection* first = vec.GetSortedList_p(kByName, true);
    SDB_Selection* again = vec.GetSortedList_p(kByName, true);
    // Both requests must return within two seconds even though the sort they started cannot finish
    // yet. Each gets the list's shared sorted-list member, empty and already set to the name key.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(first, &list->GetSortedListMember());
    EXPECT_EQ(again, first);
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(first->GetSortSpec().GetMainKey(), kByName);
    first->SetBizy(false, "test");
    again->SetBizy(false, "test");
    EXPECT_TRUE(list->IsSorting(kByName));

    std::atomic<bool> opened{false};
    // The opener waits until a comparison is stuck at the gate, sleeps 300 ms, and only then sets
    // opened and opens the gate. So opened being true after AddSongItem shows the insert waited
    // for the sort.
    std::thread opener([&] {
        while (!list->Comparing()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        opened = true;
        list->SetGate(true);
    });
    const unsigned long added = AddSongItem(list, 15);
    EXPECT_TRUE(opened.load()); // the insert came after the sort
    opener.join();
    EXPECT_FALSE(list->IsSorting(CM_Key_ANY));
    // Song 15, inserted after the sort, is placed between items 10 and 20: 2, added, 3, 1.
    EXPECT_EQ(IdsOf(vec.GetSortedPLIList(kByName, false)), (Ids{2, added, 3, 1}));
    // The completion appears only after pumping. It must carry the name key and status 0, and it
    // must have run on the main thread.
    ASSERT_TRUE(PumpUntil([&] { return !list->i_completions.empty(); }));
    EXPECT_EQ(list->i_completions[0].key, kByName);
    EXPECT_EQ(list->i_completions[0].status, 0);
    EXPECT_TRUE(list->i_completions[0].onMain);
}

TEST_F(ItemVector, WorkersGetSortedListsFromTheMainThread) {
    RankedList* list = NewList();
    for (unsigned long id : {30ul, 10ul}) AddSongItem(list, id);
    Ids sorted;
    // The getter runs on a worker while the main thread pumps, and it still sees items 10 and 30
    // in name order: PLI 2, 1.
    OnWorkerPumping([&] { sorted = IdsOf(list->GetItemVec().GetSortedPLIList(kByName, false)); });
    EXPECT_EQ(sorted, (Ids{2, 1}));
}

// Rows of the SQL store follow the items once start-up is over.
TEST_F(ItemVector, TheRowsFollowTheItems) {
    // The store records each call and keeps i_rows, which maps a list ID and PLI ID to a sort
    // position.
    ScRowStore store;
    RankedList* list = NewList("Mirrored");
    const std::string id = std::to_string(list->GetID());
    AddSongItem(list, 1);
    AddSongItem(list, 2);
    AddSongItem(list, 3);
    EXPECT_EQ(store->Calls(), (std::vector<std::string>{"add " + id + "/1", "pli " + id + "/1", "add " + id + "/2",
                                                        "pli " + id + "/2", "add " + id + "/3", "pli " + id + "/3"}));
    store->ClearCalls();
    // Moving PLI 3 to the front rewrites the stored positions: PLI 3 gets 1, PLI 1 gets 2 and PLI
    // 2 gets 3.
    list->GetItemVec().reorder1(3, 1);
    EXPECT_EQ(store->i_rows.at({list->GetID(), 3}), 1);
    EXPECT_EQ(store->i_rows.at({list->GetID(), 1}), 2);
    EXPECT_EQ(store->i_rows.at({list->GetID(), 2}), 3);
    store->ClearCalls();
    // With the order 3 1 2, removing PLI 1 deletes its row and moves PLI 2 from position 3 to 2,
    // recorded as "sort id/2=2".
    list->DeleteItem(1);
    EXPECT_EQ(store->Calls(), (std::vector<std::string>{"remove " + id + "/1", "sort " + id + "/2=2"}));
    EXPECT_EQ(store->i_rows.size(), 2u);
}

TEST(IdVectors, SetOperationsAndMoves) {
    Ids a{1, 3, 5};
    const Ids b{3, 4};
    Ids out{9};
    // out starts with 9 and afterwards holds only the result, so both helpers replace its
    // contents.
    DiffVec(a, b, &out);
    EXPECT_EQ(out, (Ids{1, 5}));
    SectVec(a, b, &out);
    EXPECT_EQ(out, (Ids{3}));
    EXPECT_EQ(a - b, (Ids{1, 5}));
    EXPECT_EQ(a & b, (Ids{3}));
    Ids c = a;
    c -= b;
    EXPECT_EQ(c, (Ids{1, 5}));
    c = a;
    c &= b;
    EXPECT_EQ(c, (Ids{3}));

    struct Move {
        long from, to;
        Ids result; // empty: refused
    };
    // ItemVec_Reorder counts from 0 and accepts a target up to the size: {0, 2} puts 10 before the
    // old index 2, giving 20 10 30. A source past the last index, a target beyond the size or a
    // negative index throws -190 and leaves the vector as it was.
    const Move moves[] = {{0, 3, {20, 30, 10}}, {2, 0, {30, 10, 20}}, {1, 1, {10, 20, 30}},
                          {0, 2, {20, 10, 30}}, {3, 0, {}},           {0, 4, {}},
                          {-1, 0, {}}};
    for (const Move& m : moves) {
        Ids v{10, 20, 30};
        const int thrown = ThrownOf([&] { ItemVec_Reorder(v, m.from, m.to); });
        if (m.result.empty()) {
            EXPECT_EQ(thrown, -190) << m.from << "->" << m.to;
            EXPECT_EQ(v, (Ids{10, 20, 30}));
        } else {
            EXPECT_EQ(v, m.result) << m.from << "->" << m.to;
        }
    }
    long low = 0, high = 0;
    // The two values can come in either order; low and high receive the smaller and the larger.
    GetMinMax(7, -2, &low, &high);
    EXPECT_EQ(low, -2);
    EXPECT_EQ(high, 7);
}

TEST(IdVectors, MergeSortSortsEveryLength) {
    // A fixed seed repeats the same inputs on every run. Values below 50 force duplicates, and the
    // lengths include 0, 1 and sizes that are not powers of two.
    std::mt19937 random(27);
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 1000u, 1023u}) {
        Ids v(n);
        for (auto& x : v) x = random() % 50;
        Ids expected = v;
        std::sort(expected.begin(), expected.end());
        MergeSortVec(v);
        EXPECT_EQ(v, expected) << n;
    }
}

TEST(IdVectors, InsertSortedKeepsOneOfEachAndLogsNewOnes) {
    LogReader log;
    Ids ids;
    // Inserts keep the vector ascending and drop the repeated 40. The three calls with true flags
    // that add an ID log it, padded as the expected "40" line shows. The repeat, and the call for
    // 5 with false flags, log nothing.
    for (unsigned long id : {40ul, 10ul, 40ul, 25ul}) insert_sorted(true, ids, id, true, nullptr);
    insert_sorted(false, ids, 5, false, nullptr);
    EXPECT_EQ(ids, (Ids{5, 10, 25, 40}));
    EXPECT_EQ(log.Count("xml pl: "), 3u);
    EXPECT_EQ(log.Count("xml pl:       40\n"), 1u);
}

} // namespace
