// The track table's selection model over a window of 21 rows of a list of
// 1,000: a selection reaching past the loaded rows completes the list's own
// selection, and a row Qt does not report stays in it.

#include <gtest/gtest.h>


#include "databrowser/CustomSelectionModel.h"
#include "databrowser/TrackTableTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Note = RecordingSource::Note;
using Flags = QItemSelectionModel::SelectionFlags;

constexpr Flags kSelectCurrentRows = QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows;

class SelectionModel : public TrackTableHome {
protected:
    QItemSelectionModel* Model() { return i_tableP->selectionModel(); }
    // The table's window from the list's row first on.
    void ScrollTo(int first) {
        i_barP->setValue(first);
        ASSERT_EQ(ModelItems().front(), uint64_t(first + 1));
    }
};

TEST_F(SelectionModel, TheTableInstallsItWithEveryModel) {
    auto* installed = dynamic_cast<CustomSelectionModel*>(Model());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->model(), i_tableP->model());
    SetListSelection({5, 2, 9});
    std::vector<DataBrowserItemID> rows;
    installed->GetViewItemVec(rows);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<DataBrowserItemID>{2, 5, 9}));
}

TEST_F(SelectionModel, AShiftExtensionAddsTheUnloadedItemsOfTheRange) {
    SetListSelection({2});
    ScrollTo(500);
    i_source.i_notes.clear();
    Model()->select(NameCell(510), kSelectCurrentRows);
    // Items 3 to 500 have no row; 501 to 509 do and are left to Qt's own
    // extension; 510 is selected by Qt and reaches the list through 5.
    ItemIds expected = ItemRange(2, 500);
    expected.push_back(510);
    EXPECT_EQ(ListSelection(), expected);
    EXPECT_EQ(i_source.i_notes, (std::vector<Note>{{510, 5}}));
    EXPECT_EQ(SelectedRows(), (ItemIds{510}));
    EXPECT_FALSE(i_tableP->IsSkippingDeselect());
    EXPECT_TRUE(i_tableP->updatesEnabled());
}

TEST_F(SelectionModel, AnExtensionKeepsWhatQtDeselects) {
    // Qt's extension from a current range takes the range's rows back; the
    // list keeps them and the table shows them selected again.
    SetListSelection({3});
    Model()->select(NameCell(5), QItemSelectionModel::Select | QItemSelectionModel::Current |
                                     QItemSelectionModel::Rows);
    i_source.i_notes.clear();
    Model()->select(NameCell(8), kSelectCurrentRows);
    EXPECT_EQ(i_source.i_notes, (std::vector<Note>{{8, 5}}));
    EXPECT_EQ(ListSelection(), (ItemIds{3, 5, 8}));
    EXPECT_EQ(SelectedRows(), (ItemIds{3, 5, 8}));
}

TEST_F(SelectionModel, AnExtensionWithoutAnchorOrTargetFillsNoRange) {
    // Nothing selected yet: the clicked row alone.
    ScrollTo(500);
    Model()->select(NameCell(510), kSelectCurrentRows);
    EXPECT_EQ(ListSelection(), (ItemIds{510}));
    // Nothing clicked: nothing changes.
    SetListSelection({2});
    Model()->select(QItemSelection(), kSelectCurrentRows);
    EXPECT_EQ(ListSelection(), (ItemIds{2}));
}

TEST_F(SelectionModel, SelectingSeveralNewRowsTakesInEveryUnloadedItem) {
    QItemSelection rows(NameCell(3), NameCell(3));
    rows.select(NameCell(4), NameCell(4));
    Model()->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The window holds items 1 to 21.
    ItemIds expected{3, 4};
    for (uint64_t id : ItemRange(22, 1000)) expected.push_back(id);
    EXPECT_EQ(ListSelection(), expected);
    EXPECT_EQ(SelectedRows(), (ItemIds{3, 4}));
}

TEST_F(SelectionModel, ClearingDropsTheUnloadedItemsToo) {
    SetListSelection({2, 700});
    i_source.i_notes.clear();
    Model()->select(NameCell(5), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(ListSelection(), (ItemIds{5}));
    EXPECT_EQ(i_source.i_notes, (std::vector<Note>{{5, 5}, {2, 6}}));

    // A click on one of several selected rows: Qt reports only the others,
    // and the list keeps the clicked one.
    SetListSelection({4, 6, 700});
    i_source.i_notes.clear();
    Model()->select(NameCell(6), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(i_source.i_notes, (std::vector<Note>{{4, 6}}));
    EXPECT_EQ(ListSelection(), (ItemIds{6}));
    EXPECT_EQ(SelectedRows(), (ItemIds{6}));
}

} // namespace
