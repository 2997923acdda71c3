#pragma once
// The track table's selection model. The table's model holds only the rows
// in sight, so a selection that reaches past them (a shift-click far below,
// a select-all) is completed here in the shown playlist's own selection for
// the items that have no row; the rows that do exist are selected by Qt and
// reach the playlist through the table's selection callback. A click on a
// selected cell that is edited as text leaves the selection alone, so that
// the click may start an edit. Main thread.

#include <QItemSelectionModel>

#include <vector>

#include "databrowser/DataBrowserTypes.h"

class CustomSelectionModel : public QItemSelectionModel {
public:
    explicit CustomSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    // Appends the item of every selected row, in the selection model's order.
    void GetViewItemVec(std::vector<DataBrowserItemID>& out);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) override;
};
