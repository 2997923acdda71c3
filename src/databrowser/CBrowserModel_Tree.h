#pragma once
// The model of the sources tree: a standard item model whose rows are
// CStandardItem_Tree rows, one column, each row carrying its list's ID in
// role 257. The invisible root stands for item 0. A renamed source goes to
// the data source, never into the row; a drop adds no row through the model
// (the data browser carries drops out). Main thread.

#include <QStandardItemModel>

class CBrowserView_Tree;

class CBrowserModel_Tree : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    // Makes the sources view's model and answers the view; without a view
    // the assertion "treeViewP" and null.
    static CBrowserView_Tree* ConfigureModel();

    // An edited name is handed to the data source; the row shows it once the
    // data source renames the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // True only for the item-model data list (the dragged sources' IDs).
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
