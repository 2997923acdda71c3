#include "databrowser/CBrowserView_Tree.h"

#include <QPixmap>

#include <exception>

#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CModelCell.h"
#include "display/CPixels.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"

namespace {

CPlayList* ListOf(unsigned long id) {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? db->GetPlayList(id) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Rows

CStandardItem_Tree::CStandardItem_Tree(CDataBrowser* browser, unsigned long itemID) : i_browserP(browser) {
    CDataBrowser::SetTreeItemID(this, itemID);
    setEditable(false);
    UpdateNameAndIcon();
}

CStandardItem_Tree::~CStandardItem_Tree() {
    // A row goes with its container's row too: its record must not keep
    // pointing at it.
    CDataBrowser* browser = i_browserP.data();
    const unsigned long id = GetItemID();
    if (browser && browser->ItemExists(id)) {
        CDataBrowserItem* record = browser->GetDataBrowserItem(id);
        if (record->GetTreeItem() == this) record->DeleteTreeItem();
    }
}

unsigned long CStandardItem_Tree::GetItemID() const {
    return CDataBrowser::GetTreeItemID(this);
}

CPixels* CStandardItem_Tree::GetNameAndIcon(SuperString* name) {
    SuperString scratch;
    CPixels* icon = nullptr;
    CDataBrowserCallbacks* source = i_browserP ? i_browserP.data()->GetCallbacks() : nullptr;
    if (source) source->GetNameAndIcon(ListOf(GetItemID()), name ? name : &scratch, &icon);
    return icon;
}

void CStandardItem_Tree::UpdateNameAndIcon() {
    SuperString name;
    CPixels* icon = GetNameAndIcon(&name);
    setData(name.q_str(), Qt::DisplayRole);
    if (icon && !icon->isNull()) setData(QIcon(QPixmap::fromImage(*icon)), Qt::DecorationRole);
}

QList<QStandardItem*> CStandardItem_Tree::getChildren() const {
    QList<QStandardItem*> children;
    for (int row = 0; row < rowCount(); ++row) children.append(child(row, 0));
    return children;
}

bool CStandardItem_Tree::operator<(const QStandardItem& other) const {
    const unsigned long a = GetItemID();
    const unsigned long b = CDataBrowser::GetTreeItemID(&other);
    if (a == b) return false;
    CDataBrowserCallbacks* source = i_browserP ? i_browserP.data()->GetCallbacks() : nullptr;
    if (!source) return false;
    try {
        return source->ItemCompare(a, b, kCDB_Key_Source);
    } catch (int) {
        return false;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// The view

CBrowserView_Tree::CBrowserView_Tree(QWidget* parent) : CBrowserViewT<QTreeView>(parent) {
    // A double-click is the data source's to handle: it never opens a row.
    setExpandsOnDoubleClick(false);
    setHeaderHidden(false);
    QObject::connect(this, &QTreeView::expanded, this,
                     [this](const QModelIndex& index) { HandleTwirled(index, true); });
    QObject::connect(this, &QTreeView::collapsed, this,
                     [this](const QModelIndex& index) { HandleTwirled(index, false); });
}

void CBrowserView_Tree::HandleTwirled(const QModelIndex& index, bool opened) {
    CModelCell(index).HandleTwirled(opened);
}

void CBrowserView_Tree::AddItems(const std::vector<unsigned long>& items, unsigned long parent) {
    if (items.empty()) return;
    CDataBrowser* browser = GetDataBrowser();
    if (!browser) return;
    if (browser->GetViewType() != CDB_kViewType_TREE)
        AssertAlert("i_viewType == CDB_kViewType_TREE", __FILE__, __LINE__);
    const bool ascending = GetSortAscending();
    if (gApp) gApp->IdleGraphics("CAddItems_Qt: add start");
    struct ScDepth {
        ScDepth(int& depth) : i_depth(depth) { ++i_depth; }
        ~ScDepth() {
            --i_depth;
            if (gApp) gApp->IdleGraphics("CAddItems_Qt: add end");
        }
        int& i_depth;
    } depth(i_addDepth);
    if (ascending) {
        for (unsigned long item : items) AddItem(browser, item, parent);
    } else {
        for (auto it = items.rbegin(); it != items.rend(); ++it) AddItem(browser, *it, parent);
    }
    // Containers opened meanwhile added their children in nested calls: the
    // outermost call sorts once.
    if (i_addDepth == 1) ReSort();
}

void CBrowserView_Tree::AddItem(CDataBrowser* browser, unsigned long item, unsigned long parent) {
    CDataBrowserItem* record = browser->GetDataBrowserItem(item);
    QStandardItem* parentRow = browser->GetTreeItem(parent);
    if (!parentRow) {
        AssertAlert("parentItemP", __FILE__, __LINE__);
        return;
    }
    if (record->GetTreeItem()) {
        SuperString parentName;
        if (auto* parentTreeRow = dynamic_cast<CStandardItem_Tree*>(parentRow))
            parentTreeRow->GetNameAndIcon(&parentName);
        SuperString itemName;
        record->GetTreeItem()->GetNameAndIcon(&itemName);
        Logf("item already added: %s/%s\n", parentName.utf8_cstr(), itemName.utf8_cstr());
        return;
    }
    record->SetProperty(kCDB_Key_Source);
    auto* row = new CStandardItem_Tree(browser, item);
    record->SetTreeItem(row);
    parentRow->insertRow(parentRow->rowCount(), QList<QStandardItem*>{row});
    if (gApp)
        if (CDlgProgress* scope = gApp->GetCurScope()) scope->Inc(false, false, true);
    CPlayList* list = ListOf(item);
    if (list && list->IsContainer())
        if (CDataBrowserCallbacks* source = browser->GetCallbacks())
            source->ItemNotify(item, kCDB_Msg_ContainerOpened);
}

void CBrowserView_Tree::RemoveItems(const std::vector<unsigned long>& items, unsigned long parent) {
    CDataBrowser* browser = GetDataBrowser();
    if (!browser) return;
    QStandardItem* parentRow = browser->GetTreeItem(parent);
    if (!parentRow) {
        AssertAlert("parentItemP", __FILE__, __LINE__);
        return;
    }
    if (gApp) gApp->IdleGraphics("CAddItems_Qt: remove start");
    for (unsigned long item : items) {
        if (!browser->ItemExists(item)) continue;
        CStandardItem_Tree* row = browser->GetDataBrowserItem(item)->GetTreeItem();
        if (!row) {
            AssertAlert("treeItemP", __FILE__, __LINE__);
            browser->EraseItem(item);
            continue;
        }
        // The row's own parent: a row moved under another keeps its place.
        QStandardItem* holder = row->parent() ? row->parent() : parentRow;
        holder->removeRow(row->row());
        browser->EraseItem(item);
    }
    if (gApp) gApp->IdleGraphics("CAddItems_Qt: remove end");
}

void CBrowserView_Tree::ReSort() {
    CDataBrowser* browser = GetDataBrowser();
    if (CBrowserModel_Tree* model = browser ? browser->GetTreeModel() : nullptr)
        model->sort(0, Qt::AscendingOrder);
}
