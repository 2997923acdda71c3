// The library's current selection: changing it for the shown list (through
// the track list) and for lists off screen, the rows pushed to the browser,
// and the questions the menus ask about it.

#include <gtest/gtest.h>

#include <functional>

#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Used as the shown list's sort key in the resort test, so the pre-sort each browser command
// reports can be checked against it.
constexpr UInt32 kKey_Name = 0x6e616d65;    // 'name'
// A key that routes rows to the sources browser (kBW_Sources) instead of the track list, and that
// asks for a full resort during the update.
constexpr UInt32 kKey_Sources = 0x53524345; // 'SRCE'

// A track list that shows its rows in a set order.
class RowsUi : public RecordingUi {
public:
    // Returns whatever the test put in i_rows and reports success. SelectAll(true) takes its items
    // in this order, so rows set to {4, 1, 2, 3} come back as a select command in that same order
    // rather than in ID order.
    bool GetRowOrder(std::vector<uint64_t>* out) override {
        *out = i_rows;
        return true;
    }
    std::vector<uint64_t> i_rows;
};

// Builds two playlists, each holding songs 1 to 4. "Shown" is made the selected source and "Other"
// stays off screen. RowsUi is installed as the database's UI so that every browser command is
// recorded.
class CurrentSelection : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        // The recorder stays installed until the last step of TearDown, after both lists are
        // deleted.
        CSongDatabase::SetUi(&i_ui);
        i_shown = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Shown", kNewListID);
        i_db->AddPlayList(i_shown);
        i_other = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Other", kNewListID);
        i_db->AddPlayList(i_other);
        // Both lists hold the same IDs, so the cases can tell a change apart only by which list's
        // own selection moved.
        for (CPlayList* list : {i_shown, i_other})
            for (unsigned long song = 1; song <= 4; ++song) AddSongItem(list, song);
        i_db->UpdateSelectedSource(i_shown->GetID());
    }
    void TearDown() override {
        // Clears the playing list and the selected source before the lists they may point at are
        // deleted.
        i_db->SetPlayingPlayList(nullptr);
        i_db->UpdateSelectedSource(0);
        delete_CPlayLstP(i_other);
        delete_CPlayLstP(i_shown);
        CSongDatabase::SetUi(nullptr);
        VenueTestHome::TearDown();
    }

    // Writes a list's own selection and its sort order in place, without going through the
    // database's SetSelection. The cases use it for their starting state before the recorded
    // commands are cleared.
    static void SetOwn(CPlayList* list, UInt32 order, const SDB_ItemVec& ids) {
        CPlayList::ScWriteableSelection write(list);
        write.GetSelection().GetSortSpec().Init(order, true);
        SDB_Selection::ScWriteableItemVec items(write.GetSelection(), true);
        items.GetItemVec() = ids;
    }
    // Builds a selection of the list holding the given IDs as a separate value; the list's own
    // selection is left untouched, so handing it to the database tests where the database routes
    // it.
    static SDB_Selection Of(CPlayList* list, const SDB_ItemVec& ids) {
        SDB_Selection sel(list);
        SDB_Selection::ScWriteableItemVec items(sel, true);
        items.GetItemVec() = ids;
        return sel;
    }

    RowsUi i_ui;
    CPlayList* i_shown = nullptr;
    CPlayList* i_other = nullptr;
};

TEST_F(CurrentSelection, ChangingItAsATable) {
    using Commands = std::vector<std::pair<DB_ItemCommand, SDB_ItemVec>>;
    struct Case {
        const char* what;
        SDB_ItemVec shownStart;
        UInt32 shownOrder;
        SDB_ItemVec otherStart;
        std::function<void()> op;
        SDB_ItemVec shownAfter;
        SDB_ItemVec otherAfter;
        Commands commands;
    };
    TestLibrary* const db = i_db.get();
    // Each case gives the starting selections, the shown list's sort order, the operation, both
    // lists' own selections afterwards, and the track-browser commands expected, in order.
    const Case cases[] = {
        {"an empty selection of the shown list clears it directly",
         {1, 2},
         CM_Key_NONE,
         {},
         [&] { db->SetSelection(SDB_Selection(i_shown)); },
         {},
         {},
         {{kDB_SelectItems, {}}}},
        {"a selection of the shown list goes to the view only",
         {1},
         CM_Key_NONE,
         {},
         [&] {
             db->SetSelection(Of(i_shown, {2, 3}));
         },
         {1},
         {},
         {{kDB_SelectItems, {2, 3}}}},
        {"the shown list's own selection goes to the view only",
         {2},
         CM_Key_NONE,
         {},
         [&] { db->SetSelection(i_shown->GetSelection()); },
         {2},
         {},
         {{kDB_SelectItems, {2}}}},
        {"a list off screen takes the selection; the view hears nothing",
         {1},
         CM_Key_NONE,
         {1},
         [&] {
             db->SetSelection(Of(i_other, {3, 4}));
         },
         {1},
         {3, 4},
         {}},
        {"a worker's selection is set on the main thread, the worker waiting",
         {},
         CM_Key_NONE,
         {},
         [&] {
             const SDB_Selection sel = Of(i_other, {2});
             // The selection is captured by reference, so the worker must finish before op returns
             // and the selection goes out of scope.
             OnWorkerPumping([&] { db->SetSelection(sel); });
         },
         {},
         {2},
         {}},
        {"select none empties the shown list's selection",
         {1, 3},
         CM_Key_NONE,
         {},
         [&] { db->SelectAll(false); },
         {},
         {},
         {{kDB_SelectItems, {}}}},
        {"select all asks the view for its rows in their order",
         {},
         CM_Key_NONE,
         {},
         [&] {
             // The order is deliberately not 1..4, which shows the select-all command follows the
             // view's rows.
             i_ui.i_rows = {4, 1, 2, 3};
             db->SelectAll(true);
         },
         {},
         {},
         {{kDB_SelectItems, {4, 1, 2, 3}}}},
        {"an ID held twice loses its later place",
         {2, 1, 2, 3},
         CM_Key_NONE,
         {},
         [&] { db->RemoveFromSelection(2); },
         {2, 1, 3},
         {},
         {}},
        {"added into the playlist order, a present ID once",
         {1, 3},
         SDB_Key_PLI,
         {},
         [&] {
             // With SDB_Key_PLI ordering, 2 lands between 1 and 3. Adding 3 a second time leaves
             // {1, 2, 3}; no duplicate is added.
             RecordingPresenter assertions;
             db->AddToSelection(2);
             db->AddToSelection(3);
         },
         {1, 2, 3},
         {},
         {}},
        {"added into another list's selection",
         {},
         CM_Key_NONE,
         {1},
         [&] { db->AddToSelection(4, &i_other->GetSelection()); },
         {},
         {1, 4},
         {}},
        {"rows of a list off screen cause no browser work",
         {},
         CM_Key_NONE,
         {},
         [&] { db->UpdateItems(Of(i_other, {1}), kKey_Name); },
         {},
         {},
         {}},
        {"a worker's rows reach the browser after the worker returned",
         {},
         CM_Key_NONE,
         {},
         [&] {
             OnWorker([&] { db->UpdateItems(Of(i_shown, {1, 2}), kKey_Name); });
             // Checked right after the worker returns: the update has been posted but not yet run.
             // The command only shows up once PumpUntil runs the main thread's queue.
             EXPECT_TRUE(i_ui.i_commands.empty());
             EXPECT_TRUE(PumpUntil([&] { return !i_ui.i_commands.empty(); }));
         },
         {},
         {},
         {{kDB_UpdateItems, {1, 2}}}},
        {"one song of the playing list off screen is selected directly",
         {},
         CM_Key_NONE,
         {},
         [&] {
             // The playing list is off screen, so SelectSong writes that list's own selection
             // ({2}) and the view hears nothing.
             db->SetPlayingPlayList(i_other);
             db->SelectSong(2);
         },
         {},
         {2},
         {}},
        {"one song of the playing list on screen is selected by the view",
         {1},
         CM_Key_NONE,
         {},
         [&] {
             // Here the playing list is on screen: the song goes to the view as a select command
             // and the list's own selection stays at {1}.
             db->SetPlayingPlayList(i_shown);
             db->SelectSong(3);
         },
         {1},
         {},
         {{kDB_SelectItems, {3}}}},
        {"a Tonight list stands for its singer's list unless its row is selected", {}, CM_Key_NONE, {},
         [&] {
             // GetSelectedPlayList(true) maps the Tonight list to its singer's main list unless
             // the Tonight list's ID is among the UI's selected rows. The source and the rows are
             // put back so the loop's checks see i_shown again.
             CSinger* ann = db->NewSinger(SuperString("Ann"), true);
             CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
             db->UpdateSelectedSource(tonight->GetID());
             EXPECT_EQ(db->GetSelectedPlayList(false), tonight);
             EXPECT_EQ(db->GetSelectedPlayList(true), ann->GetPlayList());
             i_ui.i_selectedRows.insert(tonight->GetID());
             EXPECT_EQ(db->GetSelectedPlayList(true), tonight);
             db->UpdateSelectedSource(i_shown->GetID());
             i_ui.i_selectedRows.clear();
             EXPECT_EQ(db->GetSelectedPlayList(true), i_shown);
         },
         {}, {}, {}},
        {"songs by position in ID order, none at the count", {}, CM_Key_NONE, {},
         [&] {
             // The songs are added out of ID order, yet GetIndSong walks them by ID: n = 0 gives
             // 10 and n = 2 gives 30. n = 3, the count, gives null.
             for (unsigned long id : {30ul, 10ul, 20ul}) db->AddSong(new TestSong, id);
             for (UInt64 n = 0; n < 3; ++n) EXPECT_EQ(db->GetIndSong(n)->GetSongID(), 10 * (n + 1));
             EXPECT_EQ(db->GetIndSong(3), nullptr);
         },
         {}, {}, {}},
    };
    // Every recorded command must target kBW_Tracks; only the command kind and its items are
    // compared with the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOwn(i_shown, c.shownOrder, c.shownStart);
        SetOwn(i_other, CM_Key_NONE, c.otherStart);
        i_ui.i_commands.clear();
        c.op();
        EXPECT_EQ(i_shown->GetSelection().GetItemVec(), c.shownAfter);
        EXPECT_EQ(i_other->GetSelection().GetItemVec(), c.otherAfter);
        Commands commands;
        for (const RecordingUi::Command& command : i_ui.i_commands) {
            EXPECT_EQ(command.browser, kBW_Tracks);
            commands.emplace_back(command.command, command.items);
        }
        EXPECT_EQ(commands, c.commands);
    }
}

TEST_F(CurrentSelection, RowsGoToTheBrowserWithoutAFullResort) {
    // Sorting the shown list by name makes kKey_Name the pre-sort that every command in the loop
    // must report.
    i_shown->GetSortSpec().Init(kKey_Name, true);
    struct Case {
        const char* what;
        UInt32 key;
        bool suppressed;
        BW_ControlType browser;
        bool resortDuring;
    };
    // A full resort during the update is asked for when the UI keeps its resort suppressed or when
    // the rows go to the sources list. In all three cases i_fullResortB ends true.
    const Case cases[] = {
        {"a column of the tracks", kKey_Name, false, kBW_Tracks, false},
        {"a browser that keeps its switch", kKey_Name, true, kBW_Tracks, true},
        {"the sources list", kKey_Sources, false, kBW_Sources, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_ui.i_commands.clear();
        i_ui.i_changed.clear();
        i_ui.i_resortSuppressedB = c.suppressed;
        // Zeroed before each call and expected to be 0 again after it.
        g_preSort = 0;
        i_db->UpdateItems(Of(i_shown, {3, 1}), c.key);
        ASSERT_EQ(i_ui.i_commands.size(), 1u);
        const RecordingUi::Command& command = i_ui.i_commands[0];
        EXPECT_EQ(command.browser, c.browser);
        EXPECT_EQ(command.items, (SDB_ItemVec{3, 1}));
        EXPECT_EQ(command.fullResort, c.resortDuring);
        EXPECT_EQ(command.preSort, kKey_Name); // the sort before the change
        EXPECT_EQ(i_ui.i_changed, (std::vector<std::pair<BW_ControlType, UInt32>>{{c.browser, c.key}}));
        EXPECT_TRUE(i_ui.i_fullResortB);
        EXPECT_EQ(g_preSort, 0u);
    }
    // Without a sort the playlist order is the one before; no key, no column.
    i_shown->GetSortSpec().Init(0, true);
    i_ui.i_commands.clear();
    i_ui.i_changed.clear();
    i_db->UpdateItems(Of(i_shown, {2}), 0);
    ASSERT_EQ(i_ui.i_commands.size(), 1u);
    EXPECT_EQ(i_ui.i_commands[0].preSort, SDB_Key_PLI);
    EXPECT_TRUE(i_ui.i_changed.empty());
    // An empty selection, or no track list, is nothing to do.
    i_ui.i_commands.clear();
    // Both the empty selection and the call with browsers turned off record nothing; one empty
    // check covers both.
    i_db->UpdateItems(SDB_Selection(i_shown), kKey_Name);
    i_ui.i_browsersB = false;
    i_db->UpdateItems(Of(i_shown, {2}), kKey_Name);
    EXPECT_TRUE(i_ui.i_commands.empty());
}

TEST_F(CurrentSelection, TheMenusQuestions) {
    // A CD source holding song 1, so selecting item 1 there counts as selecting CD songs.
    CPlayList* cd = new_CPlayLstP(i_db.get(), kSourceDB_CD, "CD", kNewListID);
    i_db->AddPlayList(cd);
    AddSongItem(cd, 1);
    struct Case {
        CPlayList* list;
        bool selected;
        bool songs, cd, cdSongs, singers;
    };
    // Songs count as selected only for a non-empty selection outside i_kj. The CD answers hold
    // only for the CD source, and the singers answer holds only for a non-empty i_kj selection.
    const Case cases[] = {
        {i_shown, false, false, false, false, false}, {i_shown, true, true, false, false, false},
        {cd, false, false, true, false, false},       {cd, true, true, true, true, false},
        {i_kj, false, false, false, false, false},    {i_kj, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list->GetName().std_str() + (c.selected ? " selected" : ""));
        i_db->UpdateSelectedSource(c.list->GetID());
        if (c.list == i_kj) {
            CSinger* singer = i_db->NewSinger(SuperString("K"), true);
            // The singer item is added only while i_kj is empty, so the second i_kj case does not
            // add another.
            if (i_kj->size() == 0)
                i_kj->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                               long(SDB_Index_NONE), false);
        }
        SetOwn(c.list, CM_Key_NONE, c.selected ? SDB_ItemVec{1} : SDB_ItemVec{});
        SDB_Selection* out = nullptr;
        EXPECT_EQ(i_db->AreSongsSelected(&out), c.songs);
        // Even when the answer is no, out points at the current list's own selection.
        EXPECT_EQ(out, &c.list->GetSelection());
        EXPECT_EQ(i_db->Is_CD_Selected(), c.cd);
        EXPECT_EQ(i_db->AreCDSongsSelected(), c.cdSongs);
        EXPECT_EQ(i_db->AreSingersSelected(), c.singers);
        EXPECT_EQ(i_db->IsBurnableListSelected(), c.list->IsBurnable());
        EXPECT_EQ(i_db->GetSelectedPlayListItem(1), c.list->GetPLItem(1));
        SetOwn(c.list, CM_Key_NONE, {});
    }
    // Without a current selection every answer is no.
    i_db->UpdateSelectedSource(0);
    RecordingPresenter assertions;
    SDB_Selection* out = &i_shown->GetSelection();
    EXPECT_FALSE(i_db->AreSongsSelected(&out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(i_db->Is_CD_Selected() || i_db->AreCDSongsSelected() || i_db->AreSingersSelected() ||
                 i_db->IsBurnableListSelected());
    EXPECT_EQ(i_db->GetSelectedPlayListItem(1), nullptr);
    EXPECT_EQ(i_db->GetSelection(false), nullptr);
    EXPECT_EQ(assertions.Count(), 7u);
    delete_CPlayLstP(cd);
}

} // namespace
