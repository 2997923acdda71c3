// Selections: sets of playlist items held by PLI ID, their order rules,
// set operations, conversion between lists and the busy count that keeps a
// shared selection alive.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "library/LibraryTestSupport.h"
#include "support/FileEnvironment.h"
#include "support/Soak.h"

namespace {

// Nothing reads the pointer; it exists so that the environment is registered when the test program
// starts.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Lookups that find no item return this ID.
constexpr unsigned long kNone = SDB_kUninitializedID;
// All bits set; passed as the ID of each list that NewList makes.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);

// Returns the items by value, so each expectation compares a snapshot.
SDB_ItemVec Ids(const SDB_Selection& sel) {
    return sel.GetItemVec();
}

// Fills a selection of the given order without the checks of Insert.
void Fill(SDB_Selection& sel, UInt32 order, const SDB_ItemVec& ids) {
    // The order is set before the items are written, so the order rule in force is the one the
    // case names; the items themselves go in unchecked, even if they break that rule.
    sel.GetSortSpec().Init(order, true);
    SDB_Selection::ScWriteableItemVec write(sel, true);
    write.GetItemVec() = ids;
}

TEST(Selection, EdgeCases) {
    constexpr UInt32 kUnordered = CM_Key_NONE;
    constexpr UInt32 kByPLI = SDB_Key_PLI;
    struct Case {
        const char* what;
        UInt32 order;
        SDB_ItemVec start;
        std::function<void(SDB_Selection&)> op;
        SDB_ItemVec expected;
        // How many assertion reports the RecordingPresenter is expected to record during the case.
        size_t assertions;
    };
    // Removing a selection takes one occurrence per ID, so {4,7,4,9} minus {4,9,11} leaves {7,4}:
    // the first 4 and the 9 go, and 11 is ignored. Remove(4), by contrast, takes every 4.
    // Inserting a present ID into a PLI-ordered selection is refused with one report, and
    // rotate(2) turns {1,2,3,4} into {3,4,1,2}.
    const Case cases[] = {
        {"unordered insert appends", kUnordered, {5}, [](SDB_Selection& s) { s.Insert(3); }, {5, 3}, 0},
        {"ordered insert takes its place", kByPLI, {2, 5}, [](SDB_Selection& s) { s.Insert(3); }, {2, 3, 5}, 0},
        {"ordered insert past the last goes last", kByPLI, {2, 5}, [](SDB_Selection& s) { s.Insert(7); }, {2, 5, 7},
         0},
        {"ordered insert before the first goes first", kByPLI, {2, 5}, [](SDB_Selection& s) { s.Insert(1); },
         {1, 2, 5}, 0},
        {"ordered insert of a present ID is refused", kByPLI, {2, 5}, [](SDB_Selection& s) { s.Insert(5); },
         {2, 5}, 1},
        {"remove takes every occurrence", kUnordered, {4, 7, 4}, [](SDB_Selection& s) { s.Remove(4); }, {7}, 0},
        {"removing a selection takes one occurrence per ID", kUnordered, {4, 7, 4, 9},
         [](SDB_Selection& s) {
             SDB_Selection other(s.GetPlayList());
             Fill(other, kUnordered, {4, 9, 11});
             s.Remove(other);
         },
         {7, 4}, 0},
        {"intersect keeps every occurrence", kUnordered, {4, 7, 4, 9},
         [](SDB_Selection& s) {
             SDB_Selection other(s.GetPlayList());
             Fill(other, kUnordered, {4, 11});
             s.Intersect(other);
         },
         {4, 4}, 0},
        {"add appends in the other's order", kUnordered, {1},
         [](SDB_Selection& s) {
             SDB_Selection other(s.GetPlayList());
             Fill(other, kUnordered, {9, 3});
             s.Add(other);
         },
         {1, 9, 3}, 0},
        {"rotate 0 changes nothing", kUnordered, {1, 2, 3, 4}, [](SDB_Selection& s) { s.rotate(0); }, {1, 2, 3, 4},
         0},
        {"rotate 2 turns left", kUnordered, {1, 2, 3, 4}, [](SDB_Selection& s) { s.rotate(2); }, {3, 4, 1, 2}, 0},
        {"clear", kByPLI, {1, 2}, [](SDB_Selection& s) { s.clear(); }, {}, 0},
    };
    // Each case gets a new selection with no list and its own presenter, so reports from one case
    // never count toward the next.
    for (const Case& c : cases) {
        RecordingPresenter assertions;
        SDB_Selection sel;
        Fill(sel, c.order, c.start);
        c.op(sel);
        EXPECT_EQ(Ids(sel), c.expected) << c.what;
        EXPECT_EQ(assertions.Count(), c.assertions) << c.what;
    }
}

TEST(Selection, LookupsFollowTheOrderRule) {
    SDB_Selection sel;
    EXPECT_EQ(sel.GetMainSortProperty(), CM_Key_NONE); // a new selection is unordered
    Fill(sel, CM_Key_NONE, {9, 2, 7});
    // Unordered, so 7 is found by scanning and sits at index 2.
    EXPECT_EQ(sel.IndexOf(7), 2u); // found by scanning
    // Ordered by PLI, so the IDs must ascend; 4 would fall between 2 and 7 but is absent, so
    // IndexOf gives SDB_Index_NONE.
    Fill(sel, SDB_Key_PLI, {2, 7, 9});
    EXPECT_EQ(sel.IndexOf(9), 2u);
    EXPECT_EQ(sel.IndexOf(4), SDB_Index_NONE);
    // An index before the start or past the end gives kNone rather than failing.
    EXPECT_EQ(sel.GetIndPLItemID(-1), kNone);
    EXPECT_EQ(sel.GetIndPLItemID(3), kNone);
    EXPECT_EQ(sel.GetIndPLItemID(1), 7u);
    // An empty chain orders by PLI too.
    sel.GetSortSpec().Init(0, true);
    EXPECT_EQ(sel.GetMainSortProperty(), SDB_Key_PLI);

    SDB_ItemVec vec = {5, 7, 9};
    std::pair<SDB_ItemVec::const_iterator, SDB_ItemVec::const_iterator> ends;
    // The two IDs may be given in either order: with 9 and 5, ends.first is at index 0 (the 5) and
    // ends.second at index 2 (the 9). If one ID is missing the call returns false, ends.first
    // marks the one found and ends.second is end(); if neither is found, ends.first is end().
    EXPECT_TRUE(CDB_ItemVec_GetBookends(vec, 9, 5, &ends));
    EXPECT_EQ(ends.first - vec.cbegin(), 0);
    EXPECT_EQ(ends.second - vec.cbegin(), 2);
    EXPECT_FALSE(CDB_ItemVec_GetBookends(vec, 9, 4, &ends));
    EXPECT_EQ(ends.first - vec.cbegin(), 2);
    EXPECT_EQ(ends.second, vec.cend());
    EXPECT_FALSE(CDB_ItemVec_GetBookends(vec, 3, 4, &ends));
    EXPECT_EQ(ends.first, vec.cend());
}

// The copy takes the list, the items and the order, but its busy count starts at zero; a is
// released at the end to balance its SetBizy.
TEST(Selection, CopiesKeepTheirOwnBusyCountAndSortCacheFlag) {
    CPlayList list;
    SDB_Selection a(&list);
    Fill(a, SDB_Key_PLI, {1, 2});
    a.SetBizy(true, "test");
    SDB_Selection b(a);
    EXPECT_EQ(b.GetPlayList(), &list);
    EXPECT_EQ(Ids(b), (SDB_ItemVec{1, 2}));
    EXPECT_EQ(b.GetMainSortProperty(), SDB_Key_PLI);
    EXPECT_FALSE(b.IsBizy());
    a.SetBizy(false, "test");

    // Items of different lists never mix.
    CPlayList other;
    SDB_Selection c(&other);
    Fill(c, CM_Key_NONE, {});
    // Adding a selection of another list throws rather than mixing items; ThrownOf returns the
    // value that was thrown.
    EXPECT_EQ(ThrownOf([&] { c.Add(a); }), -1705);
}

class SelectionItems : public ::testing::Test {
protected:
    // Disposes the songs added to i_db; the lists go with i_lists.
    void TearDown() override { DisposeSongs(i_db); }

    // The list is owned by i_lists and also registered with i_db, so the returned pointer stays
    // valid for the rest of the test.
    CPlayList* NewList(SDB_SourceType type, const char* name) {
        i_lists.emplace_back(new_CPlayLstP(&i_db, type, name, kNewID));
        i_db.AddPlayList(i_lists.back().get());
        return i_lists.back().get();
    }
    // Returns the new item's PLI ID, the ID that selections hold, rather than the song ID.
    uint64_t AddItem(CPlayList* list, unsigned long id, SDB_kPLItem_Type type = SDB_kPLItem_SONG) {
        return list->AddItem1(id, SDB_kOrphanID, type, kNone, SDB_Index_NONE, false)->GetPLI_ID();
    }

    TestLibrary i_db;
    // Declared after i_db, so the lists are destroyed before the library they were added to.
    std::vector<std::unique_ptr<CPlayList>> i_lists;
};

TEST_F(SelectionItems, ConvertFindsTheSameSongsInAnotherList) {
    for (unsigned long id : {40ul, 41ul, 42ul}) i_db.AddSong(new TestSong, id);
    CPlayList* from = NewList(kSourceDB_PLAYLIST, "From");
    CPlayList* to = NewList(kSourceDB_PLAYLIST, "To");
    SDB_Selection sel(from);
    sel.Insert(AddItem(from, 42));
    sel.Insert(AddItem(from, 40));
    const uint64_t to41 = AddItem(to, 41);
    const uint64_t to40 = AddItem(to, 40);
    const uint64_t to42 = AddItem(to, 42);

    SDB_Selection dest(to);
    dest.Insert(to41); // kept: convert adds to what is there
    // Conversion works by song: the items of songs 42 and 40 become to42 and to40. The result
    // follows the target list's order, not sel's order of 42 then 40, and to41, already in dest,
    // stays.
    EXPECT_EQ(sel.convert(&dest), 0);
    EXPECT_EQ(Ids(dest), (SDB_ItemVec{to41, to40, to42})); // in the target list's order

    // An empty source adds nothing and still returns 0.
    SDB_Selection empty(from);
    EXPECT_EQ(empty.convert(&dest), 0);
    EXPECT_EQ(dest.size(), 3u);
}

TEST_F(SelectionItems, ItemsAndSongsThroughTheList) {
    // Resets the report window, so a report from an earlier test cannot silence this one.
    SDB_Selection::ResetMissingSongReport();
    RecordingPresenter assertions;
    auto* song = new TestSong;
    i_db.AddSong(song, 50);
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Items");
    SDB_Selection sel(list);
    const uint64_t present = AddItem(list, 50);
    // The item for 51 has no song, yet GetItemID still gives 51 from the item; 99 is not a PLI ID,
    // so it gives kNone, and index 2 is past the end, so it gives nullptr.
    const uint64_t missing = AddItem(list, 51); // no such song
    sel.Insert(present);
    sel.Insert(missing);
    EXPECT_EQ(sel.GetIndSong(0), song);
    EXPECT_EQ(sel.GetItemID(missing), 51u);
    EXPECT_EQ(sel.GetItemID(99), kNone);
    EXPECT_EQ(sel.GetIndPLItem(2), nullptr);

    // A missing song is reported once in the window, however often asked.
    EXPECT_EQ(sel.GetSongByPLI(missing, false), nullptr);
    EXPECT_EQ(sel.GetSongByPLI(missing, false), nullptr);
    EXPECT_EQ(sel.GetSongByPLI(missing, true), nullptr);
    // Three lookups of the same missing song, with either flag, give a single report.
    EXPECT_EQ(assertions.Count(), 1u);
}

// The window of missing-song reports is one for the process: threads asking
// at once share it without a race (run under ThreadSanitizer).
TEST_F(SelectionItems, ThreadsShareTheMissingSongWindow) {
    auto* song = new TestSong;
    i_db.AddSong(song, 60);
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Shared");
    SDB_Selection sel(list);
    const uint64_t pli = AddItem(list, 60);
    sel.Insert(pli);
    // Reset after the setup, so both threads start from an empty window; the song exists, so all
    // 1000 lookups must find it.
    SDB_Selection::ResetMissingSongReport();
    std::atomic<int> found{0};
    auto ask = [&] {
        for (int i = 0; i < 500; ++i) found += sel.GetSongByPLI(pli, false) == song;
    };
    std::thread a(ask);
    std::thread b(ask);
    a.join();
    b.join();
    EXPECT_EQ(found.load(), 1000);
}

TEST_F(SelectionItems, TheSourcesListHidesTheRotationsTheModeDoesNotUse) {
    CPlayList* plain = NewList(kSourceDB_PLAYLIST, "Plain");
    CPlayList* kj = NewList(kSourceDB_KJ_ROTATION, "KJ");
    CPlayList* manual = NewList(kSourceDB_MANUAL_ROTATION, "Manual");
    // Kept on the stack, outside i_lists. The item IDs of playlist items are list IDs: by default
    // the manual rotation is left out, and with manual rotation on the KJ rotation is left out.
    // 777 names no list, so it is always kept.
    CPlayList sources(&i_db, kSourceDB_SOURCES, nullptr, 0);
    SDB_Selection sel(&sources);
    for (CPlayList* list : {plain, kj, manual}) sel.Insert(AddItem(&sources, list->GetID(), SDB_kPLItem_PLAYLIST));
    sel.Insert(AddItem(&sources, 777, SDB_kPLItem_PLAYLIST)); // no such list: kept

    std::vector<uint64_t> ids;
    sel.GetAsVector_ItemIDs(ids);
    EXPECT_EQ(ids, (std::vector<uint64_t>{plain->GetID(), kj->GetID(), 777}));
    i_db.i_manualRotationB = true;
    sel.GetAsVector_ItemIDs(ids);
    EXPECT_EQ(ids, (std::vector<uint64_t>{plain->GetID(), manual->GetID(), 777}));
}

// Counts its deletions.
class CountedSelection : public SDB_Selection {
public:
    // Bumps the shared counter when destroyed, so the test can see exactly when deletion happened.
    explicit CountedSelection(std::atomic<int>* deaths) : i_deathsP(deaths) {}
    ~CountedSelection() override { ++*i_deathsP; }

private:
    std::atomic<int>* i_deathsP;
};

TEST(SelectionBusy, DeletedAtOnceWhenIdleElseByTheLastRelease) {
    std::atomic<int> deaths{0};
    (new CountedSelection(&deaths))->DeleteWhenNotBizy();
    EXPECT_EQ(deaths.load(), 1);

    auto* sel = new CountedSelection(&deaths);
    sel->SetBizy(true, "sort");
    sel->SetBizy(true, "view");
    // This only marks the selection for deletion; the SetBizy(false) that brings the count to zero
    // deletes it, which is why releasing "sort" alone leaves deaths at 1.
    sel->DeleteWhenNotBizy();
    sel->SetBizy(false, "sort");
    EXPECT_EQ(deaths.load(), 1);
    sel->SetBizy(false, "view");
    EXPECT_EQ(deaths.load(), 2);
}

// Two threads lower the count at once: exactly one of them deletes.
TEST(SelectionBusy, TwoThreadsReleasingDeleteOnce) {
    std::atomic<int> deaths{0};
    // SoakCount chooses how many rounds to run.
    const int kRounds = SoakCount(200, 20000);
    for (int round = 0; round < kRounds; ++round) {
        auto* sel = new CountedSelection(&deaths);
        sel->SetBizy(true, "a");
        sel->SetBizy(true, "b");
        sel->DeleteWhenNotBizy();
        std::atomic<int> ready{0};
        // Each thread waits until both are ready, so the two releases overlap as closely as
        // possible; each round must add exactly one death, never zero and never two.
        auto release = [&](const char* who) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            sel->SetBizy(false, who);
        };
        std::thread a(release, "a");
        std::thread b(release, "b");
        a.join();
        b.join();
        ASSERT_EQ(deaths.load(), round + 1);
    }
}

} // namespace
