#pragma once
// The track table's view. The table is virtual: the window's own vertical
// scroll bar counts the rows of the whole playlist, so the view shows no
// vertical scroll bar of its own. Its selection changes reach the track
// browser's data source. Main thread.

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
    // Shows exactly the items' rows selected, the playlist's selection put
    // back, without telling anybody; with check, reports the selection's
    // signals left blocked afterwards.
    void SelectRows(const std::vector<uint64_t>& items, bool check);
    // Redraws the header.
    void InvalHeader();
    // Scrolling to an item comes with the table's scrolling.
    void RevealItem(DataBrowserItemID, int) {}
    // The cell whose in-cell control (check box, stars, button) took the
    // last press, until the release; invalid when none.
    const QModelIndex& GetPressedIndex() const { return i_pressedIndex; }
    void SetPressedIndex(const QModelIndex& index) { i_pressedIndex = index; }

protected:
    // The wheel moves the window's scroll bar, which loads the rows.
    void wheelEvent(QWheelEvent* event) override;
    // A height that fits another number of rows loads the window again.
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ScSkipDeselect;

    int i_rowsThatFit = -1;
    bool i_skipDeselectB = false;
    QModelIndex i_pressedIndex;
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
