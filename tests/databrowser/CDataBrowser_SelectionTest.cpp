// A selection the program sets on the track table: what the data source is
// told, which rows the table shows selected, and that the table's own
// callback reports none of it again.

#include <gtest/gtest.h>

#include <optional>

#include "databrowser/CustomSelectionModel.h"
#include "databrowser/TrackTableTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Never read; it exists only for its initializer.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Note = RecordingSource::Note;

class TrackSelection : public TrackTableHome {};

// Note 5 means selected and 6 deselected; modes 1, 0 and 3 assign, add and remove. In the first
// case, assigning {3, 5} over {1, 3} deselects 1 and selects 5, and 3 stays without a note. With
// signals blocked the rows still change, but the list keeps {1} and no note is sent.
TEST_F(TrackSelection, SetSelectionTellsTheSourceWhatChangedAndShowsItOnce) {
    struct Case {
        const char* what;
        ItemIds before;
        // The rows of before that the window holds.
        ItemIds beforeRows;
        std::vector<DataBrowserItemID> items;
        unsigned mode;
        bool blocked;
        std::vector<Note> notes;
        ItemIds rows;
        ItemIds list;
    };
    const Case cases[] = {
        {"assign {3, 5} over {1, 3}", {1, 3}, {1, 3}, {3, 5}, 1, false, {{1, 6}, {5, 5}}, {3, 5}, {3, 5}},
        {"add a selected and a new item", {3}, {3}, {3, 4}, 0, false, {{4, 5}}, {3, 4}, {3, 4}},
        // Item 900 has no row in the window: the list still loses it.
        {"remove selected and unselected items, in or out of the window",
         {2, 900},
         {2},
         {900, 7, 2},
         3,
         false,
         {{2, 6}, {7, 6}, {900, 6}},
         {},
         {}},
        // Item 700 has no row: selected in the list, no row to show.
        {"assign an item without a row", {1}, {1}, {700}, 1, false, {{1, 6}, {700, 5}}, {}, {700}},
        {"blocked signals: the rows change, nobody is told", {1}, {1}, {2}, 1, true, {}, {2}, {1}},
        {"select all", {4}, {4}, {}, 0, false, {}, {4}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetListSelection(c.before);
        ASSERT_EQ(SelectedRows(), c.beforeRows);
        i_source.i_notes.clear();
        QItemSelectionModel* selection = i_tableP->selectionModel();
        {
            // The blocker lives only in the inner scope and only for the blocked case, so the
            // checks after it run with signals open again.
            std::optional<ScSignalsBlocked> quiet;
            if (c.blocked) quiet.emplace(selection);
            i_browserP->SetSelection(c.items, c.mode);
        }
        EXPECT_EQ(i_source.i_notes, c.notes);
        EXPECT_EQ(SelectedRows(), c.rows);
        EXPECT_EQ(ListSelection(), c.list);
        // Whatever SetSelection does with the signals, it must leave the selection model
        // unblocked.
        EXPECT_FALSE(selection->signalsBlocked());
    }
}

// Clearing everything with SelectAll(false) changes neither the rows nor the list. Mode 2 only
// raises the "0" assertion and sends no note.
TEST_F(TrackSelection, ClearingEverythingChangesNothingAndAToggleOnlyAsserts) {
    RecordingAlertPresenter alerts;
    SetListSelection({2, 3});
    i_browserP->SelectAll(false);
    i_browserP->SetSelection({2, 4}, 2);
    EXPECT_TRUE(i_source.i_notes.empty());
    EXPECT_EQ(SelectedRows(), (ItemIds{2, 3}));
    EXPECT_EQ(ListSelection(), (ItemIds{2, 3}));
    EXPECT_TRUE(Asserted(alerts, "0"));
}

// After the shown source is reset to the uninitialized ID there is no list to change; SetSelection
// raises "playlistP" and the rows stay {2}.
TEST_F(TrackSelection, WithoutAShownListNothingChanges) {
    RecordingAlertPresenter alerts;
    SetListSelection({2});
    i_dbP->UpdateSelectedSource(SDB_kUninitializedID);
    i_browserP->SetSelection({3}, 1);
    EXPECT_TRUE(i_source.i_notes.empty());
    EXPECT_EQ(SelectedRows(), (ItemIds{2}));
    EXPECT_TRUE(Asserted(alerts, "playlistP"));
}

// The answer comes from the list, so item 700 counts as selected though it has no row. SelectItem
// with true adds 5, and with false it replaces the whole selection with {6}, both in the list and
// in the rows.
TEST_F(TrackSelection, IsItemSelectedAsksTheShownListsSelection) {
    SetListSelection({3, 700});
    EXPECT_TRUE(i_browserP->IsItemSelected(3));
    EXPECT_TRUE(i_browserP->IsItemSelected(700));
    EXPECT_FALSE(i_browserP->IsItemSelected(4));
    // The library's interface answers the same.
    EXPECT_TRUE(i_windowP->IsItemSelected(kBW_Tracks, 700));
    i_windowP->SelectItem(kBW_Tracks, 5, true);
    EXPECT_EQ(ListSelection(), (ItemIds{3, 5, 700}));
    i_windowP->SelectItem(kBW_Tracks, 6, false);
    EXPECT_EQ(ListSelection(), (ItemIds{6}));
    EXPECT_EQ(SelectedRows(), (ItemIds{6}));
}

// The table's selection model must be the custom one. The user's select of 4, select of 6 and
// deselect of 4 reach the source once each, and the list ends as {6}.
TEST_F(TrackSelection, TheUsersClicksReachTheSourceThroughTheCallback) {
    QItemSelectionModel* selection = i_tableP->selectionModel();
    ASSERT_NE(dynamic_cast<CustomSelectionModel*>(selection), nullptr);
    selection->select(NameCell(4), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(NameCell(6), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(NameCell(4), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(i_source.i_notes, (std::vector<Note>{{4, 5}, {6, 5}, {4, 6}}));
    EXPECT_EQ(ListSelection(), (ItemIds{6}));
}

} // namespace
