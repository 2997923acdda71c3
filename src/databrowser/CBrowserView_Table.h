#pragma once
// The track table's view. The table is virtual: its model holds only the
// rows in sight (and one more), loaded by the song store for the window's
// own vertical scroll bar, which counts the rows of the whole playlist; the
// view shows no vertical scroll bar of its own. What depends on positions
// in the whole list lives here: the scroll position that reveals an item,
// the keys that move across the window's edges and a shift-click whose
// anchor has scrolled out of the window. Its selection changes reach the
// track browser's data source. Main thread.

#include <QModelIndex>
#include <QStyleOptionViewItem>

#include <vector>

#include "databrowser/CBrowserViewT.h"
#include "databrowser/DataBrowserTypes.h"

class CBrowserView_Table : public CBrowserViewT<QTableView> {
public:
    explicit CBrowserView_Table(QWidget* parent);

    // A new model gets a new CustomSelectionModel, whose changes reach the
    // track browser's data source.
    void setModel(QAbstractItemModel* model) override;
    // Throws -811 when the selection signal cannot be connected.
    void SetCustomSelectionModel();
    // While set, the table's selection callback ignores deselections.
    bool IsSkippingDeselect() const { return i_skipDeselectB; }

    UInt16 GetRowHeight() const;
    void SetRowHeight(UInt16 height);
    // The height the rows have: below the header, above the horizontal
    // scroll bar.
    int GetPortViewHeight() const;
    // The whole rows that fit in the port view's height.
    int GetNumRowsThatFit() const;

    // The scroll bar's value that shows the item of the shown list: in the
    // middle (offset 0), offset rows above the bottom edge (offset > 0: 1 is
    // the last row in sight) or -offset rows below the top (offset < 0);
    // within the scroll bar's range. An item the list does not show counts
    // as its first.
    int GetScrollPos(unsigned long itemID, int offset) const;
    // Loads the window at that position.
    void RevealItem(unsigned long itemID, int offset);

    // Shows exactly the items' rows selected, the playlist's selection put
    // back, without telling anybody; with check, reports the selection's
    // signals left blocked afterwards.
    void SelectRows(const std::vector<uint64_t>& items, bool check);
    // Redraws the header 0.1 s later, once the store's new window is set.
    void InvalHeader();
    // The cell whose in-cell control (check box, stars, button) took the
    // last press, until the release; invalid when none.
    const QModelIndex& GetPressedIndex() const { return i_pressedIndex; }
    void SetPressedIndex(const QModelIndex& index) { i_pressedIndex = index; }

    // The options the view paints its cells with.
    QStyleOptionViewItem viewOptions() const;

    // The anchor of a shift-click: the current index when the latest
    // selection command was worked out.
    static QModelIndex s_selAnchorIndex;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    // A height that fits another number of rows loads the window again.
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ScSkipDeselect;

    // Up or Down: the selection moves by one row of the whole list.
    void MoveSelection(bool up, bool extend);
    // The rectangle whose centre the press or release of a check box must
    // hit in the cell.
    QRect CheckBoxHitRect(const QModelIndex& index) const;

    int i_rowsThatFit = -1;
    bool i_skipDeselectB = false;
    // The cell whose in-cell control took the last press; invalid when none.
    QModelIndex i_pressedIndex;
    // The last press went to an in-cell control, not to Qt, which must not
    // see the moves and the release that follow either.
    bool i_pressHandledB = false;
};

// For one selection change of the table: its repaints held back and its
// deselections not reported; at the end the shown playlist's selection is
// put back on the rows, which shows the rows Qt deselected selected again.
class ScSkipDeselect {
public:
    explicit ScSkipDeselect(CBrowserView_Table* view);
    ~ScSkipDeselect();
    ScSkipDeselect(const ScSkipDeselect&) = delete;
    ScSkipDeselect& operator=(const ScSkipDeselect&) = delete;

private:
    CBrowserView_Table* i_viewP;
    bool i_wasBlockedB;
};
