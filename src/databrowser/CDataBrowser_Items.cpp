// The items of a data browser: the records it keeps per item, the tree's
// rows, and the operations through which the library and the data sources
// add, remove and repaint rows.

#include <QScrollBar>
#include <QStandardItem>

#include <exception>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CModelCell.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"

// ---------------------------------------------------------------------------
// Item records

bool CDataBrowser::ItemExists(DataBrowserItemID item) const {
    // Unlike GetDataBrowserItem, this never adds a record.
    return i_itemMap.count(item) != 0;
}

CDataBrowserItem* CDataBrowser::GetDataBrowserItem(DataBrowserItemID item) {
    // operator[] inserts a null entry for an unknown ID, which is filled at once, so after this
    // call the map has a record for every ID asked for.
    CDataBrowserItem*& record = i_itemMap[item];
    // Property 0 and value 0 make an empty record, with nothing cached.
    if (!record) record = new CDataBrowserItem(item, 0, 0);
    return record;
}

void CDataBrowser::EraseItem(DataBrowserItemID item) {
    auto found = i_itemMap.find(item);
    // Erasing an ID that has no entry only raises an alert.
    if (found == i_itemMap.end()) {
        AssertAlert("erase_item_existsB", __FILE__, __LINE__);
        return;
    }
    // The entry is handed to CDelete while the iterator is still valid, and erased afterwards.
    CDelete()(*found);
    i_itemMap.erase(found);
}

void CDataBrowser::ClearItemMap() {
    // Null entries are skipped; the map is emptied either way.
    for (auto& entry : i_itemMap)
        if (entry.second) CDelete()(entry);
    i_itemMap.clear();
}

UInt32 CDataBrowser::GetItemState(DataBrowserItemID item) {
    // Asking for an unknown ID creates its record.
    return GetDataBrowserItem(item)->GetItemState();
}

bool CDataBrowser::IsItemOpen(DataBrowserItemID item) {
    // The absent item, the root, counts as open.
    if (item == kDataBrowserNoItem) return true;
    return (GetItemState(item) & kCDB_ItemState_Open) != 0;
}

SuperString CDataBrowser::GetItemString(CDataBrowserItem& record, unsigned long property, bool refresh) {
    SuperString text;
    try {
        // The record is left on this property after the call, so later accessors on it read this
        // property.
        record.SetProperty(property);
        // With refresh the cached value is dropped, which makes GetItemData ask the data source
        // again.
        if (refresh) record.RemoveProperty();
        record.GetItemData(CM_Key_NONE);
        text = record.GetAs_String();
    } catch (...) {
        // Any exception from the data source or the accessors gives an empty string.
        text = SuperString();
    }
    return text;
}

// ---------------------------------------------------------------------------
// Tree rows

QStandardItem* CDataBrowser::GetTreeItem(DataBrowserItemID item) {
    // The absent item stands for the tree's invisible root row, or null when there is no tree
    // model.
    if (item == kDataBrowserNoItem) {
        CBrowserModel_Tree* model = GetTreeModel();
        return model ? model->invisibleRootItem() : nullptr;
    }
    // Null when the item has no row yet; an unknown ID gets an empty record as a side effect.
    return GetDataBrowserItem(item)->GetTreeItem();
}

void CDataBrowser::SetTreeItemID(CStandardItem_Tree* row, DataBrowserItemID item) {
    // The role holds 32 bits: the sources' negative IDs (-3) come back
    // sign-extended.
    if (row) row->setData(QVariant(int(SInt32(item))), kCDB_ItemIDRole);
}

DataBrowserItemID CDataBrowser::GetTreeItemID(const QStandardItem* row) {
    return row ? GetVariantItemID(row->data(kCDB_ItemIDRole)) : kDataBrowserNoItem;
}

DataBrowserItemID CDataBrowser::GetVariantItemID(const QVariant& value) {
    if (!value.isValid()) return kDataBrowserNoItem;
    // int to long sign-extends before the unsigned conversion, so a stored -3 comes back equal to
    // DataBrowserItemID(-3); an unset role gives kDataBrowserNoItem.
    return DataBrowserItemID(long(value.toInt()));
}

std::vector<DataBrowserItemID> CDataBrowser::GetParentItemVec(DataBrowserItemID parent) {
    // The children of the root are the stored top items, returned as a copy.
    if (parent == kDataBrowserNoItem) return i_topItems;
    std::vector<DataBrowserItemID> out;
    // Item -3 stands for the root playlist, whose children come from the library rather than from
    // tree rows.
    if (parent == DataBrowserItemID(-3)) {
        CSongDatabase* db = CSongDatabase::Get();
        CPlayList* root = db ? db->GetPlayList(parent) : nullptr;
        if (!root) return out;
        // The root's items stand for the lists, in item order.
        SDB_Selection items(root);
        root->GetAsSelection(&items);
        for (uint64_t pli : items.GetItemVec())
            if (CPlayListItem* listItem = root->GetPLItem_By_PLI_Index(long(pli)))
                out.push_back(listItem->GetItemID());
        return out;
    }
    // A parent without a record only raises an alert; GetTreeItem below then creates an empty
    // record for it.
    if (!ItemExists(parent)) AssertAlert("ItemExists(parentID)", __FILE__, __LINE__);
    // A row that is not a CStandardItem_Tree, or no row at all, gives an empty list.
    if (auto* row = dynamic_cast<CStandardItem_Tree*>(GetTreeItem(parent)))
        for (QStandardItem* child : row->getChildren()) out.push_back(GetTreeItemID(child));
    return out;
}

void CDataBrowser::SetItemOpen(DataBrowserItemID item, bool open) {
    if (!IsTree()) {
        AssertAlert("0", __FILE__, __LINE__);
        return;
    }
    // Opening goes through the model cell of the source key, which twirls the row.
    CModelCell(item, kCDB_Key_Source, true).Twirl(open);
}

// The second argument is ignored.
void CDataBrowser::RevealItem(DataBrowserItemID item, bool) {
    if (IsTree()) {
        if (CBrowserView_Tree* tree = GetTreeView()) tree->RevealItem(item);
    } else if (CBrowserView_Table* table = GetTableView()) {
        table->RevealItem(item, 0);
    }
}

// ---------------------------------------------------------------------------
// Adding, removing and updating

void CDataBrowser::AddItems(unsigned long, const std::vector<DataBrowserItemID>& items,
                            DataBrowserItemID container) {
    if (IsTree()) {
        if (CBrowserView_Tree* tree = GetTreeView()) tree->AddItems(items, container);
        return;
    }
    // The table ignores the items and the container and refreshes the whole table view.
    if (QBrowserWindow* window = QBrowserWindow::Get(true)) window->RefreshTableView(true);
}

void CDataBrowser::RemoveItems(const std::vector<DataBrowserItemID>& items, DataBrowserItemID container,
                               unsigned long) {
    if (IsTree()) {
        if (CBrowserView_Tree* tree = GetTreeView()) tree->RemoveItems(items, container);
        return;
    }
    // The table drops nothing for a list of items; only an empty list, as sent by RemoveAllItems,
    // resets both scroll bars to the start.
    if (!items.empty()) return;
    if (QBrowserWindow* window = QBrowserWindow::Get(true)) {
        if (QScrollBar* h = window->getScrollBarH()) h->setValue(0);
        if (QScrollBar* v = window->getScrollBarV()) v->setValue(0);
    }
}

void CDataBrowser::RemoveAllItems() {
    RemoveItems({}, kDataBrowserNoItem, 0);
}

void CDataBrowser::UpdateItems(const std::vector<DataBrowserItemID>& items, DataBrowserItemID,
                               unsigned long property, unsigned long) {
    // Property 0 means the whole row; any other property without a column in this browser is
    // ignored.
    if (property != 0 && !i_columns.ColumnExists(property)) return;
    if (property == kCDB_Key_Source) {
        if (!IsTree()) AssertAlert("IsTree()", __FILE__, __LINE__);
        CBrowserView_Tree* tree = GetTreeView();
        for (DataBrowserItemID item : items) {
            auto found = i_itemMap.find(item);
            // Items without a record or without a row are skipped.
            if (found == i_itemMap.end() || !found->second) continue;
            if (CStandardItem_Tree* row = found->second->GetTreeItem()) row->UpdateNameAndIcon();
            // The tree is sorted again after each renamed row.
            if (tree) tree->ReSort();
        }
        return;
    }
    if (IsTree()) AssertAlert("!IsTree()", __FILE__, __LINE__);
    struct ScUpdating {
        // The flag is set for the loop below and its earlier value restored on every exit,
        // exceptions included, so a nested call leaves it set for the outer one.
        explicit ScUpdating(std::atomic<bool>& flag) : i_flag(flag), i_savedB(flag.exchange(true)) {}
        ~ScUpdating() { i_flag.store(i_savedB); }
        std::atomic<bool>& i_flag;
        bool i_savedB;
    } updating(i_updatingB);
    for (DataBrowserItemID item : items) {
        // Property 0 stands for every cell of the row.
        CModelCell cell(item, property ? UInt32(property) : CM_Key_NONE, true);
        if (!cell.IsValid()) continue;
        if (property)
            cell.Invalidate();
        else
            cell.InvalidateRow();
    }
}

void CDataBrowser::GetItems(DataBrowserItemID container, std::vector<DataBrowserItemID>* out) {
    if (!out) return;
    // The vector is cleared first, so every early return leaves it empty.
    out->clear();
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return;
    // Container 0 means the playlist selected now.
    CPlayList* list = container != 0 ? db->GetPlayList(container) : db->GetSelectedPlayList(false);
    if (!list) return;
    SDB_Selection::ScWriteableItemVec guard(list->GetSelection(), true);
    std::vector<uint64_t> items;
    list->GetFilteredItemVec(items);
    out->assign(items.begin(), items.end());
}

// ---------------------------------------------------------------------------
// Editing and the drop highlight

void CDataBrowser::EditItem(DataBrowserItemID item, unsigned long property) {
    CModelCell cell(item, UInt32(property), false);
    // A cell of another browser only raises an alert; it is still edited.
    if (cell.GetBrowser() != this) AssertAlert("modelCell.i_browserP == this", __FILE__, __LINE__);
    cell.userEdit();
}

void CDataBrowser::HiliteItem(const QModelIndex& index) {
    // Highlighting the highlighted index again does nothing.
    if (index == i_hiliteIndex) return;
    // The old cell is turned off before the new one is turned on; an invalid index clears the
    // highlight.
    if (i_hiliteIndex.isValid()) CModelCell(i_hiliteIndex).Hilight(false);
    i_hiliteIndex = index;
    if (i_hiliteIndex.isValid()) CModelCell(i_hiliteIndex).Hilight(true);
}
