// What both browser views share, on the track table: when a click or the
// program opens a cell's editor, drags handed on to the data browser with
// the application's drag-over flag, the painting flag and the window's keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>

#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/DataBrowserTestHome.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kArts = Key4("arts");

// Lets the test say whether cells may be edited (property 3).
class EditSource : public RecordingSource {
public:
    EditSource() : RecordingSource(CDB_kViewType_TABLE) {}
    bool GetItemData(unsigned long property, CDataBrowserItem* record) override {
        if (property != kCDB_Prop_Editable) return RecordingSource::GetItemData(property, record);
        record->SetValue(i_editableB);
        return true;
    }
    bool i_editableB = true;
};

// A window whose key handling takes every key.
class KeyWindow : public QBrowserWindow {
public:
    bool handleKeyEvent(QEvent* event) override {
        ++i_keys;
        return event->type() == QEvent::KeyPress;
    }
    int i_keys = 0;
};

class BrowserView : public DataBrowserTestHome {
protected:
    void SetUp() override {
        DataBrowserTestHome::SetUp();
        Open();
    }
    // The track table over items 7 and 8 with the artist column shown.
    void Open() {
        SetQuery("SELECT 7 AS piIx, 'Abba' AS arts UNION ALL SELECT 8, 'Blondie'");
        i_storeP->i_rows = {{7, 0}, {8, 1}};
        i_source.i_texts = {{{7, kArts}, "Abba"}, {{8, kArts}, "Blondie"}};
        i_browserP = MakeBrowser(&i_source, kBW_Tracks);
        ASSERT_NE(i_browserP, nullptr);
        i_viewP = i_windowP->GetTableView();
        i_viewP->horizontalHeader()->setSectionHidden(Column(), false);
        i_viewP->setColumnWidth(Column(), 150);
        i_windowP->show();
        QApplication::processEvents();
    }
    static int Column() { return CBrowserModel_Table::KeyToLogicalIndex(kArts); }
    QModelIndex Cell(int row) { return i_viewP->model()->index(row, Column()); }
    // An editor open over a cell.
    bool Editing() {
        auto* editor = i_viewP->viewport()->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    }
    void Click(int row) {
        QTest::mouseClick(i_viewP->viewport(), Qt::LeftButton, {}, i_viewP->visualRect(Cell(row)).center());
    }

    EditSource i_source;
    CDataBrowser* i_browserP = nullptr;
    CBrowserView_Table* i_viewP = nullptr;
};

TEST_F(BrowserView, AClickOnASelectedTextCellOpensNoEditorOfItsOwn) {
    i_viewP->selectionModel()->setCurrentIndex(Cell(0), QItemSelectionModel::ClearAndSelect);
    Click(0);
    // Long enough for Qt's own delayed edit of a second click.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(Editing());
}

TEST_F(BrowserView, TheProgramsEditOpensOnAnUnselectedRowWhateverTheTriggers) {
    i_viewP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    i_viewP->clearSelection();
    EXPECT_FALSE(i_viewP->AllowInlineTextEdit(Cell(1)));
    i_viewP->userEdit(Cell(1));
    EXPECT_TRUE(Editing());
    EXPECT_EQ(i_viewP->currentIndex(), Cell(1));
    EXPECT_TRUE(i_viewP->AllowInlineTextEdit(Cell(1)));
    EXPECT_FALSE(i_viewP->AllowInlineTextEdit(Cell(0)));
    EXPECT_TRUE(i_viewP->model()->flags(Cell(1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(i_viewP->model()->flags(Cell(0)) & Qt::ItemIsEditable);
    // Once the editor closed, the cell is a plain text cell again.
    i_viewP->DisallowInlineTextEdit();
    EXPECT_FALSE(i_viewP->AllowInlineTextEdit(Cell(1)));
    EXPECT_FALSE(i_viewP->model()->flags(Cell(1)) & Qt::ItemIsEditable);
}

TEST_F(BrowserView, ACellTheDataSourceKeepsFromEditingNeverGetsAnEditor) {
    i_source.i_editableB = false;
    // The answer the first paint cached goes.
    for (DataBrowserItemID item : {7, 8}) {
        CDataBrowserItem* record = i_browserP->GetDataBrowserItem(item);
        record->SetProperty(kCDB_Prop_Editable);
        record->RemoveProperty();
    }
    i_viewP->selectionModel()->setCurrentIndex(Cell(0), QItemSelectionModel::ClearAndSelect);
    Click(0);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(Editing());
    i_viewP->userEdit(Cell(0));
    EXPECT_FALSE(Editing());
}

TEST_F(BrowserView, ADropRunsTheDataBrowsersDropThenTheWholeLeaveSequence) {
    QMimeData data;
    data.setText("x");
    const QPoint at = i_viewP->visualRect(Cell(0)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(i_viewP->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(CBrowserViewState::s_dragOverB);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(i_viewP->viewport(), &move);
    EXPECT_TRUE(CBrowserViewState::s_dragOverB);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(i_viewP->viewport(), &drop);
    EXPECT_FALSE(CBrowserViewState::s_dragOverB);
    // Leaving without a drop ends the same way.
    QApplication::sendEvent(i_viewP->viewport(), &enter);
    EXPECT_TRUE(CBrowserViewState::s_dragOverB);
    QDragLeaveEvent leave;
    QApplication::sendEvent(i_viewP->viewport(), &leave);
    EXPECT_FALSE(CBrowserViewState::s_dragOverB);
    EXPECT_TRUE(leave.isAccepted());
}

// Notes whether the view-painting flag was up while a row was drawn.
class PaintSpy : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++i_paints;
        i_allFlaggedB = i_allFlaggedB && CBrowserViewState::s_viewPaintingB;
        QStyledItemDelegate::paint(painter, option, index);
    }
    mutable int i_paints = 0;
    mutable bool i_allFlaggedB = true;
};

TEST_F(BrowserView, TheViewPaintsWithThePaintingFlagUpAndPutsItBack) {
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        CBrowserViewState::s_viewPaintingB = before;
        PaintSpy spy;
        i_viewP->setItemDelegate(&spy);
        i_viewP->viewport()->grab();
        i_viewP->setItemDelegate(nullptr);
        EXPECT_GT(spy.i_paints, 0);
        EXPECT_TRUE(spy.i_allFlaggedB);
        EXPECT_EQ(CBrowserViewState::s_viewPaintingB, before);
    }
    CBrowserViewState::s_viewPaintingB = false;
}

TEST_F(BrowserView, KeysGoToTheWindowFirstAndWhatItTakesStopsThere) {
    // The window as it is handles no key; the table's own arrows move the
    // shown list's selection, not Qt's current row, so only a window that
    // takes the key shows where it went.
    i_windowP.reset();
    auto window = std::make_unique<KeyWindow>();
    KeyWindow* keys = window.get();
    i_windowP = std::move(window);
    Open();
    i_viewP->setFocus();
    i_viewP->setCurrentIndex(Cell(0));
    QTest::keyClick(i_viewP, Qt::Key_Down);
    EXPECT_EQ(i_viewP->currentIndex().row(), 0);
    EXPECT_GE(keys->i_keys, 1);
}

TEST_F(BrowserView, TheHeadersAndTheirSortIndicator) {
    RecordingAlertPresenter alerts;
    EXPECT_EQ(i_viewP->GetHeader(false), i_viewP->horizontalHeader());
    EXPECT_EQ(i_viewP->GetHeader(true), i_viewP->verticalHeader());
    i_viewP->SetSort(Column(), false);
    EXPECT_FALSE(i_viewP->GetSortAscending());
    EXPECT_EQ(i_viewP->horizontalHeader()->sortIndicatorSection(), Column());
    i_viewP->SetSort(Column(), true);
    EXPECT_TRUE(i_viewP->GetSortAscending());
    // A tree has no vertical header: reported, its one header given.
    CBrowserView_Tree* tree = i_windowP->GetTreeView();
    EXPECT_EQ(tree->GetHeader(true), tree->header());
    EXPECT_TRUE(Asserted(alerts, "verticalB == false"));
    EXPECT_FALSE(CBrowserView_Table::IsTree());
    EXPECT_TRUE(CBrowserView_Tree::IsTree());
}

} // namespace
