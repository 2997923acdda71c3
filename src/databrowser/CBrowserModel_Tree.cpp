#include "databrowser/CBrowserModel_Tree.h"

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserView_Tree.h"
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
    if (old && old->parent() == view) delete old;
    return view;
}
