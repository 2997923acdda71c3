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
    // Scrolling to an item comes with the table's scrolling.
    void RevealItem(DataBrowserItemID, int) {}
};
