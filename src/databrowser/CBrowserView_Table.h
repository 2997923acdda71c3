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

    void setModel(QAbstractItemModel* model) override;

    UInt16 GetRowHeight() const;
    void SetRowHeight(UInt16 height);
    // The whole rows that fit in the visible height.
    int GetNumRowsThatFit() const;
    // Redraws the header.
    void InvalHeader();
    // Scrolling to an item comes with the table's scrolling.
    void RevealItem(DataBrowserItemID, int) {}

protected:
    // The wheel moves the window's scroll bar, which loads the rows.
    void wheelEvent(QWheelEvent* event) override;
    // A height that fits another number of rows loads the window again.
    void resizeEvent(QResizeEvent* event) override;

private:
    int i_rowsThatFit = -1;
};
