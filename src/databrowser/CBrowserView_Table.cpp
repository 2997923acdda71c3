/*
 * Drives the track table, which holds only a window of the shown playlist's rows, loaded by the
 * song store. Paging, revealing and resizing move that window through the store and the browser
 * window's scroll bar; the view itself is not scrolled. A custom selection model forwards
 * selection changes to the selection callback. Arrow keys, and shift-clicks whose anchor has left
 * the window, are resolved against the playlist's selection. Checkbox cells take their own press,
 * move and release, and toggle the record's value when released over the box.
 */
#include "databrowser/CBrowserView_Table.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CModelCell.h"
#include "databrowser/CTableViewSelectionCallback.h"
#include "databrowser/CustomItemDelegate.h"
#include "databrowser/CustomSelectionModel.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "threads/CT_Timer.h"

// The current index just before Qt computed a selection command; setSelection reads it to tell
// whether the anchor was missing.
QModelIndex CBrowserView_Table::s_selAnchorIndex;

namespace {

constexpr UInt32 kKey_Rating = FourCC("rtng");
// The activity splitter of the browser window.
constexpr int kBW_ActivitySplitter = 62;

// The playlist the library shows, or null without a database.
CPlayList* ShownList() {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? db->GetSelectedPlayList(false) : nullptr;
}

// A point of an event in whole pixels, halves away from zero.
QPoint Rounded(const QPointF& point) {
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

// Repaints the header after the store set a new window: its titles follow
// the rows shown.
class CMainThread_InvalHeader : public CT_Timer {
public:
    CMainThread_InvalHeader() : CT_Timer("CMainThread_InvalHeader", double(0.1f)) {}
    // Announces every horizontal section as changed so the header re-asks its titles. A model with
    // no columns is skipped, since the range 0 to -1 would be empty.
    int operator()() override {
        QBrowserWindow* window = QBrowserWindow::Get(true);
        CDataBrowser* tracks = window ? window->GetDataBrowser(kBW_Tracks) : nullptr;
        QSqlQueryModel* model = tracks ? tracks->GetTableModel() : nullptr;
        if (model && model->columnCount() > 0)
            Q_EMIT model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
        return kTimer_StopQuietly;
    }
};

} // namespace

CBrowserView_Table::CBrowserView_Table(QWidget* parent) : CBrowserViewT<QTableView>(parent) {
    // Header clicks reach the columns' own sorting.
    setSortingEnabled(true);
    // The rows are a loaded window, so the view shows no vertical bar; the browser window's own
    // bar drives scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Fixed row heights keep the rows-that-fit count a plain division.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    setItemDelegate(new CustomItemDelegate(this));
}

// ---------------------------------------------------------------------------
// Model and selection model

void CBrowserView_Table::setModel(QAbstractItemModel* model) {
    // The old selection model's link to the callback is cut before the model is replaced, so the
    // outgoing selection reports no change.
    if (QItemSelectionModel* selection = selectionModel())
        QObject::disconnect(selection, &QItemSelectionModel::selectionChanged, CTableViewSelectionCallback::Get(),
                            &CTableViewSelectionCallback::DataSelectionChanged);
    CBrowserViewT<QTableView>::setModel(model);
    // A new model needs a selection model bound to it, connected afresh.
    SetCustomSelectionModel();
}

void CBrowserView_Table::SetCustomSelectionModel() {
    // Qt keeps a selection model of its own for a view without a model.
    if (!model()) return;
    // Deleted through the event loop rather than here, so signals or events still in flight find
    // it alive.
    if (QItemSelectionModel* old = selectionModel()) old->deleteLater();
    auto* selection = new CustomSelectionModel(model(), this);
    setSelectionModel(selection);
    // A failed connection throws kCDB_ConnectErr as an int; without it, table selections would
    // never reach the callback.
    if (!QObject::connect(selection, &QItemSelectionModel::selectionChanged, CTableViewSelectionCallback::Get(),
                          &CTableViewSelectionCallback::DataSelectionChanged))
        throw int(kCDB_ConnectErr);
}

// ---------------------------------------------------------------------------
// Rows and positions

UInt16 CBrowserView_Table::GetRowHeight() const {
    // The default section size is every row's height, because the sections are fixed.
    return UInt16(verticalHeader()->defaultSectionSize());
}

void CBrowserView_Table::SetRowHeight(UInt16 height) {
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum of 1 keeps a small height from being raised to the style's minimum section size.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

int CBrowserView_Table::GetPortViewHeight() const {
    // The rows' area lies between the header and the horizontal bar: a 500-pixel view with a
    // 20-pixel header and a 15-pixel bar gives 465.
    int height = this->height() - horizontalHeader()->height() - horizontalScrollBar()->height();
    // Until the window shows, the activity splitter's handle still takes
    // room that it gives back then.
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (window && !window->IsShowing())
        if (auto* splitter = qobject_cast<QSplitter*>(window->GetControl(BW_ControlType(kBW_ActivitySplitter))))
            height += splitter->handleWidth() - 2;
    return height;
}

int CBrowserView_Table::GetNumRowsThatFit() const {
    const UInt16 rowHeight = GetRowHeight();
    // Counts whole rows only: 465 pixels at 18 per row gives 25; a zero row height gives 0 instead
    // of dividing by zero.
    return rowHeight > 0 ? GetPortViewHeight() / rowHeight : 0;
}

int CBrowserView_Table::GetScrollPos(unsigned long itemID, int offset) const {
    CPlayList* list = ShownList();
    QBrowserWindow* window = QBrowserWindow::Get(true);
    QScrollBar* bar = window ? window->getScrollBarV() : nullptr;
    if (!list || !bar) return 0;
    std::vector<uint64_t> shown;
    // The item's position is taken in the list's filtered order; an item not found counts as
    // position 0.
    list->GetFilteredItemVec(shown);
    const auto at = std::find(shown.begin(), shown.end(), uint64_t(itemID));
    const int i = at == shown.end() ? 0 : int(at - shown.begin());
    const int fit = bar->pageStep() + 1;
    // With fit 20 and the item at 100: offset 0 gives 90, centring it; offset 1 gives 81, putting
    // it on the last row; offset -1 gives 99, putting it on the second row. The result is then
    // clamped to the bar's range.
    int pos = offset == 0 ? i - fit / 2 : offset > 0 ? i - fit + offset : i + offset;
    return std::clamp(pos, 0, std::max(bar->maximum(), 0));
}

void CBrowserView_Table::RevealItem(unsigned long itemID, int offset) {
    CPlayList* list = ShownList();
    SVDatabase* sql = SVDatabase::Get();
    // The store reloads its window from the computed position; the view itself does not scroll.
    if (list && sql) sql->SelectSongTableForScroll(list->GetID(), GetScrollPos(itemID, offset));
}

void CBrowserView_Table::SelectRows(const std::vector<uint64_t>& items, bool check) {
    QItemSelectionModel* selection = selectionModel();
    SVDatabase* sql = SVDatabase::Get();
    if (!selection || !sql) return;
    {
        // Blocked signals keep the restored selection from echoing back to the playlist through
        // the callback.
        ScSignalsBlocked quiet(selection);
        QItemSelection rows;
        for (uint64_t id : items) {
            // Items outside the loaded window have no row and are skipped.
            const QModelIndex at = sql->PLI_ID_to_ModelRowIndex(id);
            if (at.isValid()) rows.select(at, at);
        }
        // Qt's own selection: the playlist already holds what is put back.
        selection->QItemSelectionModel::select(rows, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    }
    // With the signals blocked the view got no change notice, so the viewport is repainted here.
    viewport()->update();
    // With check set, asserts that the scope's blocking was undone.
    if (check) ScSignalsBlocked::AssertNotBlocked(selection);
}

// The header refresh is deferred to CMainThread_InvalHeader rather than run now.
void CBrowserView_Table::InvalHeader() {
    (new CMainThread_InvalHeader)->call();
}

QStyleOptionViewItem CBrowserView_Table::viewOptions() const {
    QStyleOptionViewItem option;
    // Fills the option from the view's current state.
    initViewItemOption(&option);
    return option;
}

// ---------------------------------------------------------------------------
// Scrolling and selecting

void CBrowserView_Table::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // An invalid index goes straight to Qt.
    if (!index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    const QModelIndex top = indexAt(QPoint(0, 0));
    // The rows at the view's top and bottom edges, hit-tested at x 0. With rows 10 to 30 in sight,
    // EnsureVisible leaves rows 11 to 27 alone and scrolls for row 28.
    const QModelIndex bottom = indexAt(QPoint(0, height() - 1));
    // A row well inside the rows in sight: nothing to move.
    if (hint == EnsureVisible && index.row() > top.row() && index.row() < bottom.row() - 2) return;
    // The column in sight stays: only the row is brought into view.
    QTableView::scrollTo(index.sibling(index.row(), top.column()), hint);
}

QItemSelectionModel::SelectionFlags CBrowserView_Table::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const {
    // Saved before Qt chooses the command, so setSelection can tell that no anchor was current.
    s_selAnchorIndex = currentIndex();
    return QTableView::selectionCommand(index, event);
}

void CBrowserView_Table::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    QRect area = rect;
    // Taken as the clicked cell, since Qt has made it current by the time a selection is set.
    const QModelIndex clicked = currentIndex();
    // Qt extends from the anchor's rectangle; an anchor scrolled out of the
    // window has none, and Qt's rectangle starts at the top left.
    if (clicked.isValid() && !s_selAnchorIndex.isValid() && rect.left() == 0 && rect.top() == 0) {
        // The anchor is rebuilt from the playlist's selection instead.
        CPlayList* list = ShownList();
        if (list && !list->GetSelection().empty()) {
            SDB_Selection sel(list->GetSelection());
            CModelCell clickedCell(clicked);
            const UInt32 key = clickedCell.KeyType();
            const unsigned long clickedID = clickedCell.ItemID();
            // Sorting into list order lets binary_find and IndexOf work; the clicked item is
            // expected not to be selected yet.
            sel.SortAccordingly();
            if (sel.binary_find(clickedID) != sel.GetItemVec().end())
                AssertAlert("!sel.exists(clicked_pli_ID)", __FILE__, __LINE__);
            sel.Insert(clickedID);
            // With items at positions 3 and 8 selected and a click at 5, the inserted list is 3,
            // 5, 8: b is 1 and the anchor is index 0, position 3. A click before all of them gives
            // b 0 and anchors at index 1, the selected item just after it.
            const long b = long(sel.IndexOf(clickedID));
            // The selected item next to the clicked one in the list's order.
            const uint64_t anchorID = sel.GetIndPLItemID(b > 0 ? b - 1 : 1);
            CModelCell anchorCell(anchorID, key, true);
            if (!anchorCell.IsValid()) {
                SVDatabase* sql = SVDatabase::Get();
                // The window's row nearest to it.
                const uint64_t edge = sql ? sql->GetVisual_PLI_ID(b > 0) : SDB_kUninitializedID;
                anchorCell = CModelCell(edge, key, true);
            }
            if (!anchorCell.IsValid()) {
                AssertAlert("anchorCell.IsValid()", __FILE__, __LINE__);
            } else {
                // The anchor becomes current without touching the selection, so Qt extends from
                // it.
                selectionModel()->setCurrentIndex(anchorCell.GetIndex(), QItemSelectionModel::NoUpdate);
                // From the clicked cell's centre to the anchor's.
                const QRect from = clickedCell.GetCellRect();
                const QRect to = anchorCell.GetCellRect();
                const QPoint a((from.left() + from.right()) / 2, (from.top() + from.bottom()) / 2);
                const QPoint c((to.left() + to.right()) / 2, (to.top() + to.bottom()) / 2);
                // Centres (50,10) and (50,90) give the rect from (50,10) to (51,91); normalising
                // also covers an anchor above the click.
                area = QRect(a, c + QPoint(1, 1)).normalized();
            }
        }
    }
    QTableView::setSelection(area, flags);
}

void CBrowserView_Table::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // Only rows taken away, and one range left: what was deselected need not
    // be repainted by Qt.
    QItemSelectionModel* selection = selectionModel();
    if (selected.isEmpty() && selection && selection->selection().size() == deselected.size() + 1) {
        QTableView::selectionChanged(selected, QItemSelection());
        return;
    }
    QTableView::selectionChanged(selected, deselected);
}

// ---------------------------------------------------------------------------
// Keys

void CBrowserView_Table::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Paging keys move the store's window through the browser window's bar instead of moving the
    // current index.
    if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        QBrowserWindow* window = QBrowserWindow::Get(true);
        QScrollBar* bar = window ? window->getScrollBarV() : nullptr;
        const UInt16 rowHeight = GetRowHeight();
        // Without the bar or a row height, the key is dropped.
        if (!bar || rowHeight == 0) return;
        // For example, 465 pixels at 18 per row gives 25 + 1 = 26 rows a page.
        const int page = GetPortViewHeight() / rowHeight + 1;
        const int value = bar->value();
        const int maximum = bar->maximum();
        int to = value;
        if (key == Qt::Key_Home) to = 0;
        if (key == Qt::Key_End) to = maximum;
        if (key == Qt::Key_PageUp) to = std::max(0, value - page);
        if (key == Qt::Key_PageDown) to = std::min(maximum, value + page);
        {
            // The reload below loads the window once.
            ScSignalsBlocked quiet(bar);
            bar->setValue(to);
        }
        // window is non-null here, since the bar came from it.
        window->RefreshTableView(false);
        return;
    }
    // Shift adds the neighbour to the selection instead of replacing the selection.
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        MoveSelection(key == Qt::Key_Up, event->modifiers().testFlag(Qt::ShiftModifier));
    // Every other key, the left and right arrows too, does nothing here.
}

void CBrowserView_Table::MoveSelection(bool up, bool extend) {
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = ShownList();
    SVDatabase* sql = SVDatabase::Get();
    if (!db || !list || !sql) return;
    SDB_Selection sel(list->GetSelection());
    if (sel.empty()) return;
    // Sorted by the list's sort, so front and back are the first and last selected items as shown.
    sel.Sort(list->GetSortBy(), false, true);
    SDB_Selection view(list);
    // view holds the viewer's items in order, so the neighbour may lie outside the loaded window.
    list->GetAsSelection_FromViewer(&view);
    // The selected item at the edge the selection moves past.
    const uint64_t pivot =
        list->GetSortAscending() != up ? sel.GetItemVec().back() : sel.GetItemVec().front();
    const unsigned long at = view.IndexOf(pivot);
    if (at == SDB_Index_NONE) return;
    const uint64_t target = view.GetIndPLItemID(long(at) + (up ? -1 : 1));
    // At the list's first or last item there is no neighbour, and nothing moves.
    if (target == SDB_kUninitializedID) return;
    if (!extend) sel.clear();
    sel.Insert(target);
    db->SetSelection(sel);
    // A target outside the loaded window reloads it: moving up puts the target on the second row,
    // moving down puts it on the last row.
    if (!sql->PLI_ID_to_ModelRowIndex(target).isValid())
        sql->SelectSongTableForScroll(list->GetID(), GetScrollPos((unsigned long)target, up ? -1 : 1));
}

// ---------------------------------------------------------------------------
// The mouse and the controls drawn in cells

QRect CBrowserView_Table::CheckBoxHitRect(const QModelIndex& index) const {
    // Centres the style's indicator size on the cell with the painter's offsets. For a cell from
    // (0,0) to (99,19) and a 16×16 box, the centre is (49,9) and the rect runs from (42,6) to
    // (55,18).
    const QRect cell = visualRect(index);
    const int cx = (cell.left() + cell.right()) / 2;
    const int cy = (cell.top() + cell.bottom()) / 2;
    QStyleOptionButton option;
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const int w = box.width();
    const int h = box.height();
    const int left = cx - (w - 2) / 2;
    const int top = cy - h / 2 + 5;
    // Inclusive edges, as the cell painter's box.
    return QRect(QPoint(left, top), QPoint(left + w - 3, cy - h / 2 + h + 1));
}

void CBrowserView_Table::mousePressEvent(QMouseEvent* event) {
    // Rounded so the hit test agrees with the integer cell rects.
    const QPoint pos = Rounded(event->position());
    const QModelIndex index = indexAt(pos);
    // Reset on every press; set only when a checkbox takes the press.
    i_pressHandledB = false;
    if (!index.isValid()) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    CModelCell cell(index);
    CDataTraits* traits = cell.Traits();
    const UInt32 key = cell.KeyType();
    bool pass = true;
    bool invalidate = false;
    if (key == kKey_Rating) {
        // The rating's stars take no press yet.
    } else if (traits && traits->GetType() == CData::ValType_BOOL && cell.IsEditable(nullptr)) {
        // A press on the box is kept from Qt, which therefore neither selects the row nor starts a
        // drag; a press elsewhere in the cell goes to Qt.
        if (CheckBoxHitRect(index).contains(pos)) {
            i_pressHandledB = true;
            i_pressedIndex = index;
            invalidate = true;
            pass = false;
        }
    }
    // The buttons drawn in custom cells take no press yet.
    if (invalidate) cell.Invalidate();
    if (pass) QAbstractItemView::mousePressEvent(event);
}

void CBrowserView_Table::mouseMoveEvent(QMouseEvent* event) {
    // While a taken press is held, moves only repaint the pressed cell, and Qt never sees them.
    if ((event->buttons() & Qt::LeftButton) && i_pressedIndex.isValid()) {
        CModelCell cell(i_pressedIndex);
        CDataTraits* traits = cell.Traits();
        if (traits && (traits->GetType() == CData::ValType_BOOL ||
                       traits->GetDesc().propertyDesc.propertyType == kDataBrowserCustomType))
            cell.Invalidate();
        return;
    }
    // Otherwise Qt handles the move unless the press was taken.
    if (!i_pressHandledB) QAbstractItemView::mouseMoveEvent(event);
}

void CBrowserView_Table::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = Rounded(event->position());
    const QModelIndex index = indexAt(pos);
    // With no checkbox press, Qt gets the release unless the press was taken.
    if (!i_pressedIndex.isValid()) {
        i_pressedIndex = QModelIndex();
        if (!i_pressHandledB) QAbstractItemView::mouseReleaseEvent(event);
        i_pressHandledB = false;
        return;
    }
    CModelCell cell(i_pressedIndex);
    CDataTraits* traits = cell.Traits();
    if (traits && traits->GetType() == CData::ValType_BOOL) {
        // The value flips only on release over the same box that was pressed; a press on a box
        // followed by a release outside it changes nothing.
        if (cell.IsEditable(nullptr) && index == i_pressedIndex && CheckBoxHitRect(index).contains(pos)) {
            if (CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE)) {
                record->SetValue(!record->GetAs_Bool());
                // The changed record is written back through the cell.
                cell.SetItemData(*record);
            }
        }
        // The box loses its pressed look either way.
        cell.Invalidate();
    }
    setIndexWidget(i_pressedIndex, nullptr);
    // Both press fields are cleared, so the next press starts fresh.
    i_pressedIndex = QModelIndex();
    i_pressHandledB = false;
}

// ---------------------------------------------------------------------------
// Size

void CBrowserView_Table::resizeEvent(QResizeEvent* event) {
    CBrowserViewT<QTableView>::resizeEvent(event);
    // Only a change in whole rows that fit reloads the window: growing from 465 to 470 pixels at
    // 18 per row stays at 25 and does nothing.
    const int fit = GetNumRowsThatFit();
    if (fit == i_rowsThatFit) return;
    i_rowsThatFit = fit;
    if (QBrowserWindow* window = QBrowserWindow::Get(true)) window->RefreshTableView(false);
}

// ---------------------------------------------------------------------------
// ScSkipDeselect

ScSkipDeselect::ScSkipDeselect(CBrowserView_Table* view)
    : i_viewP(view), i_wasBlockedB(ScSuspendUpdates::GetBlocked(view)) {
    // The earlier blocked state is kept for the destructor, so nested scopes restore the outer
    // state.
    ScSuspendUpdates::SetBlocked(view, true);
    view->i_skipDeselectB = true;
}

ScSkipDeselect::~ScSkipDeselect() {
    // The flag is cleared and the store restores the selection before updates resume.
    i_viewP->i_skipDeselectB = false;
    if (SVDatabase* sql = SVDatabase::Get()) sql->RestoreSelection(true);
    ScSuspendUpdates::SetBlocked(i_viewP, i_wasBlockedB);
}
