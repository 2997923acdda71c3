// The track table over a list of 1,000 songs with 20 rows in sight: the rows
// its model holds, the scroll position that reveals an item, the keys that
// page and move the selection across the window's edges, a shift-click whose
// anchor scrolled out of the window, the check boxes' presses and the
// header's repaint after a new window.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/TrackTableTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Note = RecordingSource::Note;

class TrackView : public TrackTableHome {
protected:
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(i_tableP, &press);
    }
    void Mouse(QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), i_tableP->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, modifiers);
        QApplication::sendEvent(i_tableP->viewport(), &event);
    }
    void Click(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, at, modifiers);
        Mouse(QEvent::MouseButtonRelease, at, modifiers);
    }
    QPoint CentreOf(const QModelIndex& index) { return i_tableP->visualRect(index).center(); }
    // The window from the list's row first on.
    void ScrollTo(int first) {
        i_barP->setValue(first);
        ASSERT_EQ(ModelItems().front(), uint64_t(first + 1));
    }
};

TEST_F(TrackView, TwentyRowsInSightHoldTwentyOneModelRowsAndNoScrollBarOfItsOwn) {
    EXPECT_EQ(i_tableP->model()->rowCount(), 21);
    EXPECT_EQ(ModelItems(), ItemRange(1, 21));
    EXPECT_EQ(i_barP->pageStep(), 19);
    EXPECT_EQ(i_barP->maximum(), 980);
    EXPECT_FALSE(i_tableP->verticalScrollBar()->isVisible());
    EXPECT_EQ(i_tableP->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(i_tableP->horizontalScrollBar()->isVisible());
    EXPECT_EQ(i_tableP->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(i_tableP->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_TRUE(i_tableP->isSortingEnabled());
}

TEST_F(TrackView, GetScrollPosPutsTheItemInTheMiddleAtTheBottomOrBelowTheTop) {
    {
        // Five rows in sight.
        ScSignalsBlocked quiet(i_barP);
        i_barP->setPageStep(4);
    }
    struct Case {
        unsigned long item;
        int offset;
        int pos;
    };
    const Case cases[] = {
        {10, 0, 7},   {10, 1, 5},     {10, -1, 8}, {1, 0, 0},     {1, 1, 0},
        {1000, 0, 980}, {999, -1, 980}, {500, 1, 495}, {5000, 0, 0}, {5000, -3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(i_tableP->GetScrollPos(c.item, c.offset), c.pos) << c.item << " at " << c.offset;
}

TEST_F(TrackView, RevealItemLoadsTheWindowThatShowsItInTheMiddle) {
    i_tableP->RevealItem(500, 0);
    // Twenty rows in sight: item 500 (position 499) on the 11th.
    EXPECT_EQ(i_barP->value(), 489);
    EXPECT_EQ(ModelItems(), ItemRange(490, 510));
    i_browserP->RevealItem(1000, false);
    EXPECT_EQ(i_barP->value(), 980);
    EXPECT_EQ(ModelItems().back(), 1000u);
}

TEST_F(TrackView, PagingKeysMoveTheWindowsScrollBar) {
    struct Case {
        int key;
        int from;
        int to;
    };
    // A page is the rows in sight and one more.
    const Case cases[] = {
        {Qt::Key_PageDown, 500, 521}, {Qt::Key_PageUp, 500, 479}, {Qt::Key_PageDown, 970, 980},
        {Qt::Key_PageUp, 10, 0},      {Qt::Key_Home, 500, 0},     {Qt::Key_End, 500, 980},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ScrollTo(c.from);
        Key(c.key);
        EXPECT_EQ(i_barP->value(), c.to);
        EXPECT_EQ(ModelItems().front(), uint64_t(c.to + 1));
    }
}

TEST_F(TrackView, ArrowKeysMoveTheSelectionAcrossTheWindowsEdges) {
    struct Case {
        const char* what;
        int from;
        ItemIds before;
        int key;
        Qt::KeyboardModifiers modifiers;
        ItemIds after;
        // The window's first row afterwards, and the row of the new item.
        int first;
        int row;
    };
    const Case cases[] = {
        {"down inside the window", 0, {5}, Qt::Key_Down, Qt::NoModifier, {6}, 0, 5},
        {"up inside the window", 0, {5}, Qt::Key_Up, Qt::NoModifier, {4}, 0, 3},
        {"shift-down adds the row", 0, {5}, Qt::Key_Down, Qt::ShiftModifier, {5, 6}, 0, 5},
        {"down from the last of several", 0, {3, 7}, Qt::Key_Down, Qt::NoModifier, {8}, 0, 7},
        {"up from the first of several", 0, {3, 7}, Qt::Key_Up, Qt::NoModifier, {2}, 0, 1},
        // The last row of the window (the 21st, half in sight): the next
        // window shows the new row last in sight.
        {"down on the last row", 0, {21}, Qt::Key_Down, Qt::NoModifier, {22}, 2, 19},
        {"shift-down on the last row", 0, {21}, Qt::Key_Down, Qt::ShiftModifier, {21, 22}, 2, 19},
        {"up on the first row", 100, {101}, Qt::Key_Up, Qt::NoModifier, {100}, 98, 1},
        {"down at the end of the list", 980, {1000}, Qt::Key_Down, Qt::NoModifier, {1000}, 980, 19},
        {"up at the top of the list", 0, {1}, Qt::Key_Up, Qt::NoModifier, {1}, 0, 0},
        {"down with nothing selected", 0, {}, Qt::Key_Down, Qt::NoModifier, {}, 0, -1},
        {"left does nothing", 0, {5}, Qt::Key_Left, Qt::NoModifier, {5}, 0, 4},
        {"right does nothing", 0, {5}, Qt::Key_Right, Qt::NoModifier, {5}, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollTo(c.from);
        SetListSelection(c.before);
        Key(c.key, c.modifiers);
        EXPECT_EQ(ListSelection(), c.after);
        EXPECT_EQ(i_barP->value(), c.first);
        EXPECT_EQ(ModelItems().front(), uint64_t(c.first + 1));
        if (c.row >= 0) EXPECT_EQ(i_sql->PLI_ID_to_ModelRowIndex(c.after.back()).row(), c.row);
        // What the list holds in the window shows selected.
        ItemIds shown;
        for (uint64_t id : c.after)
            if (id > uint64_t(c.first) && id <= uint64_t(c.first + 21)) shown.push_back(id);
        EXPECT_EQ(SelectedRows(), shown);
    }
}

TEST_F(TrackView, AShiftClickFromAnAnchorOutOfTheWindowSelectsTheWholeRange) {
    struct Case {
        const char* what;
        ItemIds before;
        uint64_t clicked;
        ItemIds after;
    };
    const Case cases[] = {
        // From the item above the window through its first row.
        {"anchor above", {5}, 510, ItemRange(5, 510)},
        // From the item below the window through its last row.
        {"anchor below", {900}, 505, ItemRange(505, 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollTo(0);
        SetListSelection(c.before);
        ScrollTo(500);
        ASSERT_FALSE(i_tableP->currentIndex().isValid());
        Click(CentreOf(NameCell(c.clicked)), Qt::ShiftModifier);
        EXPECT_EQ(ListSelection(), c.after);
        ItemIds rows;
        for (uint64_t id : ItemRange(501, 521))
            if (std::find(c.after.begin(), c.after.end(), id) != c.after.end()) rows.push_back(id);
        EXPECT_EQ(SelectedRows(), rows);
    }
}

TEST_F(TrackView, AShiftClickInsideTheWindowIsQtsOwn) {
    Click(CentreOf(NameCell(3)));
    Click(CentreOf(NameCell(6)), Qt::ShiftModifier);
    EXPECT_EQ(ListSelection(), ItemRange(3, 6));
    EXPECT_EQ(SelectedRows(), ItemRange(3, 6));
}

TEST_F(TrackView, APressOnTheCheckBoxOfACellThatCannotBeEditedSelectsTheRow) {
    const int duet = CBrowserModel_Table::KeyToLogicalIndex(kKey("Duet"));
    ASSERT_GE(duet, 0);
    i_tableP->horizontalHeader()->setSectionHidden(duet, false);
    i_tableP->horizontalHeader()->moveSection(i_tableP->horizontalHeader()->visualIndex(duet), 0);
    QApplication::processEvents();
    const QModelIndex box = i_tableP->model()->index(4, duet);
    Click(CentreOf(box) + QPoint(0, 3));
    EXPECT_EQ(ListSelection(), (ItemIds{5}));
    EXPECT_TRUE(i_source.i_edits.empty());
}

TEST_F(TrackView, TheHeaderIsRepaintedOnceATenthOfASecondAfterANewWindow) {
    std::vector<std::pair<int, int>> repaints;
    const int columns = i_tableP->model()->columnCount();
    const QMetaObject::Connection counting =
        QObject::connect(i_tableP->model(), &QAbstractItemModel::headerDataChanged, i_tableP,
                         [&](Qt::Orientation orientation, int first, int last) {
                             if (orientation == Qt::Horizontal) repaints.emplace_back(first, last);
                         });
    // The windows loaded as the table was shown have had theirs.
    PumpFor(0.3);
    repaints.clear();
    i_tableP->InvalHeader();
    EXPECT_TRUE(repaints.empty());
    EXPECT_TRUE(PumpUntil([&] { return !repaints.empty(); }));
    PumpFor(0.2);
    EXPECT_EQ(repaints, (std::vector<std::pair<int, int>>{{0, columns - 1}}));
    QObject::disconnect(counting);

    // A repaint asked for as the window goes does nothing.
    i_tableP->InvalHeader();
    i_windowP.reset();
    PumpFor(0.3);
}

} // namespace
