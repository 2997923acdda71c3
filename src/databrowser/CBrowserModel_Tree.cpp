/*
 * Sets up the sources tree's model and routes its edits and drops. ConfigureModel gives the
 * window's tree view a fresh model parented to the view. setData hands edited names to the browser
 * record instead of the item. dropMimeData accepts only the item-model data list and inserts no
 * row.
 */
#include "databrowser/CBrowserModel_Tree.h"

#include <QMimeData>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CModelCell.h"
#include "foundation/AssertAlert.h"

CBrowserView_Tree* CBrowserModel_Tree::ConfigureModel() {
    QBrowserWindow* window = QBrowserWindow::Get(false);
    CBrowserView_Tree* view = window ? window->GetTreeView() : nullptr;
    if (!view) {
        AssertAlert("treeViewP", __FILE__, __LINE__);
        return nullptr;
    }
    // The view owns its model, so that a window taken down leaves nothing.
    QAbstractItemModel* old = view->model();
    view->setModel(new CBrowserModel_Tree(view));
    // Only a model owned by the view is deleted; a model parented elsewhere is left to its owner.
    if (old && old->parent() == view) delete old;
    return view;
}

bool CBrowserModel_Tree::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Other roles are stored in the item as usual.
    if (role != Qt::EditRole) return QStandardItemModel::setData(index, value, role);
    CModelCell cell(index);
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    // Without a record the edit is refused and nothing changes.
    if (!record) return false;
    const SuperString text(value.toString());
    record->SetValue(text.ref());
    cell.SetItemData(*record);
    return true;
}

bool CBrowserModel_Tree::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent) {
    if (action == Qt::IgnoreAction) return false;
    // Qt's own checks on action and target run first; after that only the format decides, and no
    // row is inserted.
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    return data->formats().contains(QStringLiteral("application/x-qabstractitemmodeldatalist"),
                                    Qt::CaseSensitive);
}

Qt::ItemFlags CBrowserModel_Tree::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QStandardItemModel::flags(index);
    if (index.isValid()) CModelCell(index).modifyFlags(result);
    return result;
}
