// A list's items and their order: the step to the next or previous item
// (wrapping, the KJ rotation's tonight step and rebuild, singers with
// nothing to sing), adding (the manual rotation takes Tonight's songs, a
// singer's list refuses duplicates, many at once) and removing in a block.

#include <gtest/gtest.h>

#include "playlists/PlaylistTestSupport.h"
#include "support/FileEnvironment.h"
#include "threads/CDlgProgress.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// -1 converted to unsigned long, the type's largest value: the tables pass it as no starting item
// and expect it back when there is no answer, and ASingersListTakesEachSongOnce passes it as the
// ID -1.
constexpr unsigned long kNoStep = static_cast<unsigned long>(-1);
// Fill casts it to unsigned long, so a singer given kNoSong carries the same value as kNoStep as
// the song it sings.
constexpr long kNoSong = -1;

class ItemOrder : public ::testing::Test {
protected:
    // Each list made by NewList is deleted here; a test that deletes one itself must pop it from
    // i_lists first, or it is deleted twice.
    void TearDown() override {
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
    }
    CPlayList* NewList(SDB_SourceType type) {
        // The list is both kept in i_lists for teardown and added to the library the tests read.
        i_lists.push_back(new_CPlayLstP(&i_db, type, "Order", kNewListID));
        i_db.AddPlayList(i_lists.back());
        return i_lists.back();
    }
    // Song items for a plain list, singer items (with the song each sings,
    // or none) for a rotation; the PLI IDs in order.
    std::vector<unsigned long> Fill(CPlayList* list, const std::vector<long>& songs) {
        std::vector<unsigned long> ids;
        // The list's type picks the item kind: rotations get singer items, other lists song items.
        const bool singers = list->IsListOfSingers();
        // Singer IDs restart at 500 on every Fill call, one per item in order.
        unsigned long singer = 500;
        for (long song : songs) {
            CPlayListItem* item =
                singers ? list->AddItem1(singer++, SDB_kOrphanID, SDB_kPLItem_SINGER,
                                         static_cast<unsigned long>(song), long(SDB_Index_NONE), false)
                        : list->AddItem1(static_cast<unsigned long>(song), SDB_kOrphanID, SDB_kPLItem_SONG,
                                         kNoneID, long(SDB_Index_NONE), false);
            // The IDs come back in adding order, so a table's positions index straight into them.
            ids.push_back(item->GetPLI_ID());
        }
        return ids;
    }

    TestLibrary i_db;
    std::vector<CPlayList*> i_lists;
};

TEST_F(ItemOrder, StepsToTheNextAndPreviousItem) {
    // Positions index into Fill's IDs, and -1 maps to kNoStep for both start and answer;
    // tonightIndex is set before the step and tonightAfter read after it, and rebuilds counts the
    // entries the library logged.
    struct Case {
        const char* what;
        SDB_SourceType type;
        std::vector<long> songs; // kNoSong: a singer with nothing to sing
        int from;                // position of the start, -1 none
        bool previous;
        UInt16 tonightIndex;
        int expected; // position of the answer, -1 for -1
        UInt16 tonightAfter;
        size_t rebuilds;
    };
    // For example, "tonight index 2: back stays" steps back from position 1 with index 2: the
    // answer is position 1 again and the index drops to 1, while stepping forwards with index 2
    // moves to position 2 and leaves the index at 2.
    const Case cases[] = {
        {"forwards", kSourceDB_PLAYLIST, {10, 11, 12}, 0, false, 0, 1, 0, 0},
        {"backwards", kSourceDB_PLAYLIST, {10, 11, 12}, 2, true, 0, 1, 0, 0},
        {"forwards from the last wraps", kSourceDB_PLAYLIST, {10, 11, 12}, 2, false, 0, 0, 0, 0},
        {"backwards from the first wraps", kSourceDB_PLAYLIST, {10, 11, 12}, 0, true, 0, 2, 0, 0},
        {"no start, forwards: the first", kSourceDB_PLAYLIST, {10, 11, 12}, -1, false, 0, 0, 0, 0},
        {"no start, backwards: the last", kSourceDB_PLAYLIST, {10, 11, 12}, -1, true, 0, 2, 0, 0},
        {"one item forwards", kSourceDB_PLAYLIST, {10}, 0, false, 0, 0, 0, 0},
        {"one item backwards", kSourceDB_PLAYLIST, {10}, 0, true, 0, 0, 0, 0},
        {"an empty list", kSourceDB_PLAYLIST, {}, -1, false, 0, -1, 0, 0},
        {"the KJ rotation passing its end rebuilds once",
         kSourceDB_KJ_ROTATION,
         {10, 11, 12},
         2,
         false,
         0,
         0,
         0,
         1},
        {"a one-singer KJ rotation rebuilds too", kSourceDB_KJ_ROTATION, {10}, 0, false, 0, 0, 0, 1},
        {"the KJ rotation inside stays", kSourceDB_KJ_ROTATION, {10, 11, 12}, 0, false, 0, 1, 0, 0},
        {"tonight index 2: back stays", kSourceDB_KJ_ROTATION, {10, 11, 12}, 1, true, 2, 1, 1, 0},
        {"tonight index 1: back stays", kSourceDB_KJ_ROTATION, {10, 11, 12}, 1, true, 1, 1, 0, 0},
        {"tonight index 0: back moves", kSourceDB_KJ_ROTATION, {10, 11, 12}, 1, true, 0, 0, 0, 0},
        {"tonight index forwards moves", kSourceDB_KJ_ROTATION, {10, 11, 12}, 1, false, 2, 2, 2, 0},
        {"a singer with nothing is passed by", kSourceDB_ROTATION, {10, kNoSong, 12}, 0, false, 0, 2, 0, 0},
        {"passed by backwards too", kSourceDB_ROTATION, {10, kNoSong, 12}, 2, true, 0, 0, 0, 0},
        {"nobody has a song: the start",
         kSourceDB_ROTATION,
         {kNoSong, kNoSong, kNoSong},
         1,
         false,
         0,
         1,
         0,
         0},
        {"nobody has a song, no start: the first",
         kSourceDB_ROTATION,
         {kNoSong, kNoSong},
         -1,
         false,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPlayList* list = NewList(c.type);
        const std::vector<unsigned long> ids = Fill(list, c.songs);
        // The current item is set to the first so that a rebuild can be seen clearing it.
        list->SetCurPliP(ids.empty() ? nullptr : list->GetPLItem(ids.front()));
        list->SetTonightIndex(c.tonightIndex);
        // Cleared before each step so that only this step's rebuilds are counted.
        i_db.i_rebuildOrder.clear();
        const unsigned long from = c.from < 0 ? kNoStep : ids[size_t(c.from)];
        const unsigned long expected = c.expected < 0 ? kNoStep : ids[size_t(c.expected)];
        // The third argument is false here, so the KJ tonight step applies;
        // TheTonightStepIsUsedUpBeforeMovingBack shows true skipping it.
        EXPECT_EQ(list->GetPrevNextID(from, c.previous, false), expected);
        EXPECT_EQ(list->GetTonightIndex(), c.tonightAfter);
        EXPECT_EQ(i_db.i_rebuildOrder.size(), c.rebuilds);
        // Passing the KJ rotation's end rebuilds it and leaves no current item.
        if (c.rebuilds) {
            EXPECT_EQ(list->GetCurPliP(), nullptr);
        }
    }
}

TEST_F(ItemOrder, TheTonightStepIsUsedUpBeforeMovingBack) {
    CPlayList* kj = NewList(kSourceDB_KJ_ROTATION);
    const std::vector<unsigned long> ids = Fill(kj, {10, 11, 12});
    // Traced: back from ids[1] with index 2 stays and leaves 1, then stays and leaves 0, and only
    // then moves to ids[0].
    kj->SetTonightIndex(2);
    EXPECT_EQ(kj->GetPrevNextID(ids[1], true, false), ids[1]);
    EXPECT_EQ(kj->GetPrevNextID(ids[1], true, false), ids[1]);
    EXPECT_EQ(kj->GetTonightIndex(), 0);
    EXPECT_EQ(kj->GetPrevNextID(ids[1], true, false), ids[0]);
    // Without the step the index is left alone.
    kj->SetTonightIndex(2);
    // With the third argument true the step is skipped, so the move happens at once and the index
    // keeps its 2.
    EXPECT_EQ(kj->GetPrevNextID(ids[1], true, true), ids[0]);
    EXPECT_EQ(kj->GetTonightIndex(), 2);
    i_db.i_rebuildOrder.clear();
    // Forwards from the last with the step skipped wraps to the first and, unlike the table's KJ
    // case with false, logs no rebuild.
    EXPECT_EQ(kj->GetPrevNextID(ids[2], false, true), ids[0]);
    EXPECT_TRUE(i_db.i_rebuildOrder.empty());
}

TEST_F(ItemOrder, TheOrderFollowsTheManualOrderAndForgetsRemovedItems) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    const std::vector<unsigned long> ids = Fill(list, {10, 11, 12, 13});
    // Moves the fourth item into first place, giving the order in the trailing comment.
    list->ReorderSong1(4, 1); // 13, 10, 11, 12
    EXPECT_EQ(list->GetPrevNextID(ids[3], false, false), ids[0]);
    EXPECT_EQ(list->GetPrevNextID(ids[0], true, false), ids[3]);
    // The order is cached while the list is off screen; a removed item must
    // not come back from it.
    ASSERT_NE(list->ItemOrder_Current(), nullptr);
    // Records the reports made while it lives; a count of zero means neither the deletion nor the
    // step tripped a check.
    RecordingPresenter assertions;
    list->DeleteItem(ids[0]);
    // With song 10 gone the order is 13, 11, 12, so after 13 comes ids[1].
    EXPECT_EQ(list->GetPrevNextID(ids[3], false, false), ids[1]);
    EXPECT_EQ(assertions.Count(), 0u);
}

TEST_F(ItemOrder, ASingersListTakesEachSongOnce) {
    CPlayList* favorites = NewList(kSourceDB_SINGER_PL_FAVORITES);
    EXPECT_NE(AddSongItem(favorites, 20), kNoneID);
    // A second item for song 20 is refused with nullptr, and the list keeps one.
    EXPECT_EQ(favorites->AddItem1(20, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false),
              nullptr);
    EXPECT_EQ(favorites->size(), 1u);
    // A plain playlist takes it twice.
    CPlayList* playlist = NewList(kSourceDB_PLAYLIST);
    AddSongItem(playlist, 20);
    AddSongItem(playlist, 20);
    EXPECT_EQ(playlist->size(), 2u);
    // No item for the IDs -1 and -2.
    EXPECT_EQ(
        playlist->AddItem1(kNoStep, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false),
        nullptr);
    EXPECT_EQ(
        playlist->AddItem1(kNoneID, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false),
        nullptr);
}

TEST_F(ItemOrder, ASelectionNamingAnItemTwiceRemovesItOnce) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    const std::vector<unsigned long> ids = Fill(list, {10, 11, 12});
    SDB_Selection twice(list);
    {
        // The block closes the writer before RemoveSelection reads the selection.
        SDB_Selection::ScWriteableItemVec write(twice, true);
        write.GetItemVec() = {ids[1], ids[1], ids[2]};
    }
    RecordingPresenter assertions;
    // Taken before removal: exactly two fewer live items proves ids[1] was freed once, not twice.
    const long items = CPlayListItem::LiveCount();
    list->RemoveSelection(twice);
    EXPECT_EQ(list->size(), 1u);
    EXPECT_NE(list->GetPLItem(ids[0]), nullptr);
    EXPECT_EQ(CPlayListItem::LiveCount(), items - 2);
    EXPECT_EQ(assertions.Count(), 0u);
    // The one item left is renumbered to sort index 1.
    EXPECT_EQ(list->GetPLItem(ids[0])->GetIndex_Sort1(), 1);
}

TEST_F(ItemOrder, ManyItemsAtOnceInOneTransaction) {
    // Counts begin and commit calls, so each AddItemVec can be checked to run in one transaction.
    struct Counting : RowStore {
        int begin() override {
            ++i_begins;
            return 0;
        }
        int commit() override {
            ++i_commits;
            return 0;
        }
        int i_begins = 0, i_commits = 0;
    };
    // A progress dialog of its own when none is open.
    struct DialogUi : RecordingUi {
        // Hands out its own dialog, so its opens, closes and item count can be read afterwards.
        CDlgProgress* NewScopeProgress(const char*, const SuperString&) override {
            ++i_opened;
            return &i_dialog;
        }
        // Counts a close only when the dialog passed back is its own.
        void CloseScopeProgress(CDlgProgress* dialog) override { i_closed += dialog == &i_dialog; }
        CDlgProgress i_dialog;
        int i_opened = 0, i_closed = 0;
    };
    auto store = std::make_unique<Counting>();
    Counting* sql = store.get();
    // Installs the counting store as the main one until DisposeMain at the end.
    SVDatabase::InstallMain(std::move(store));
    DialogUi ui;
    ScTestUi installed(&ui);

    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    std::vector<unsigned long> none;
    // Even an empty vector opens one transaction and one dialog, and closes both.
    EXPECT_EQ(list->AddItemVec(none), 0);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(sql->i_begins, 1);
    EXPECT_EQ(sql->i_commits, 1);
    EXPECT_EQ(ui.i_opened, 1);
    EXPECT_EQ(ui.i_closed, 1);

    // Each song item carries its singer; the list's own singer stamp stays.
    std::vector<unsigned long> songs{30, 31, 32};
    // Pairs give each song item its singer; the third has kNoneID, which the item carries as is.
    std::vector<SingerAndSong> pairs{{700, 30}, {701, 31}, {kNoneID, 32}};
    // The list's own stamp, 42, must survive AddItemVec setting each item's singer.
    list->SetCurSongSingerID(42);
    EXPECT_EQ(list->AddItemVec(songs, &pairs), 0);
    EXPECT_EQ(list->GetCurSongSingerID(), 42u);
    ASSERT_EQ(list->size(), 3u);
    std::vector<unsigned long> singers;
    for (long n = 0; n < 3; ++n) singers.push_back(list->GetIndSortedItem(n)->GetSongSingerID());
    EXPECT_EQ(singers, (std::vector<unsigned long>{700, 701, kNoneID}));
    EXPECT_EQ(sql->i_begins, 2);
    EXPECT_EQ(sql->i_commits, 2);
    // The dialog counted one step per song added.
    EXPECT_EQ(ui.i_dialog.GetCount(), 3);

    // A worker's call is carried over to the main thread.
    std::vector<unsigned long> more{33};
    int status = -1;
    // The lambda runs on a worker while the main thread pumps; AddItemVec carries the call to the
    // main thread and returns its status.
    OnWorkerPumping([&] { status = list->AddItemVec(more); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list->size(), 4u);
    // Deleted while the counting store is still installed, then popped so TearDown doesn't delete
    // it again.
    delete_CPlayLstP(i_lists.back());
    i_lists.pop_back();
    SVDatabase::DisposeMain();
}

} // namespace
