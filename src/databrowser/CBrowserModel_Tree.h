#pragma once
// The model of the sources tree: a standard item model whose rows are
// CStandardItem_Tree rows, one column, each row carrying its list's ID in
// role 257. The invisible root stands for item 0. Main thread.

#include <QStandardItemModel>

class CBrowserView_Tree;

class CBrowserModel_Tree : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    // Makes the sources view's model and answers the view; without a view
    // the assertion "treeViewP" and null.
    static CBrowserView_Tree* ConfigureModel();
};
