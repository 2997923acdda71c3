// The selection of a data browser has two owners that must agree: the view's
// selection model, which draws the rows, and the data source, which keeps the
// program's own selection (the shown playlist's, for the track table, also
// for items whose rows the table has not loaded). A selection the program
// sets is worked out here against both, told to the data source once and put
// on the view with its signals blocked, so that the view's callback does not
// report it a second time.

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CModelCell.h"
#include "databrowser/CustomSelectionModel.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"

namespace {

// Item IDs and the playlists' PLI IDs are one type here.
using ItemVec = std::vector<DataBrowserItemID>;
static_assert(std::is_same_v<DataBrowserItemID, uint64_t>);

ItemVec Sorted(ItemVec items) {
    std::sort(items.begin(), items.end());
    return items;
}

ItemVec Intersection(const ItemVec& a, const ItemVec& b) {
    ItemVec out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

ItemVec Difference(const ItemVec& a, const ItemVec& b) {
    ItemVec out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The rows of the items, each by its column 0; an item without a row adds
// nothing.
QItemSelection RowsOf(const ItemVec& items) {
    QItemSelection rows;
    for (DataBrowserItemID item : items) {
        CModelCell cell(item, CM_Key_NONE, true);
        if (!cell.IsValid()) {
            AssertAlert("rowCell.IsValid()", __FILE__, __LINE__);
            continue;
        }
        rows.select(cell.GetIndex(), cell.GetIndex());
    }
    return rows;
}

} // namespace

void CDataBrowser::SetSelection(const std::vector<DataBrowserItemID>& items, unsigned int mode) {
    AssertMainThread_PleaseCrash();
    QAbstractItemView* view = GetBrowserView();
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection) return;

    if (IsTree()) {
        QItemSelection rows;
        for (DataBrowserItemID item : items) {
            CModelCell cell(item, kCDB_Key_Source, true);
            if (cell.IsValid()) rows.select(cell.GetIndex(), cell.GetIndex());
        }
        if (rows.isEmpty()) return;
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
        if (mode == 3)
            flags |= QItemSelectionModel::Deselect;
        else if (mode == 0 || mode == 1)
            flags |= QItemSelectionModel::Select;
        // The tree's own callback tells the data source.
        selection->select(rows, flags);
        return;
    }

    auto* custom = dynamic_cast<CustomSelectionModel*>(selection);
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetSelectedPlayList(false) : nullptr;
    SVDatabase* sql = SVDatabase::Get();
    if (!list || !custom || !sql) {
        AssertAlert("playlistP", __FILE__, __LINE__);
        return;
    }
    const ItemVec requested = Sorted(items);
    ItemVec selected;
    {
        std::vector<uint64_t> ids;
        list->GetSelection().GetAsVector_PLI_IDs(ids);
        selected = Sorted(ids);
    }
    ItemVec viewRows;
    custom->GetViewItemVec(viewRows);
    viewRows = Sorted(std::move(viewRows));
    ItemVec inWindow;
    {
        std::vector<uint64_t> ids;
        sql->GetViewItemVec(ids);
        inWindow = Sorted(ids);
    }
    const ItemVec requestedRows = Intersection(requested, inWindow);
    auto shownOf = [&](const ItemVec& from) {
        std::vector<uint64_t> ids;
        list->GetFilteredItemVec(ids);
        return Intersection(from, Sorted(ids));
    };

    ItemVec toSelect, toDeselect, rowsToSelect, rowsToDeselect;
    switch (mode) {
    case 0:
        toSelect = Difference(shownOf(requested), selected);
        rowsToSelect = Difference(requestedRows, viewRows);
        break;
    case 1: {
        const ItemVec shown = shownOf(requested);
        toSelect = Difference(shown, selected);
        toDeselect = Difference(selected, shown);
        rowsToSelect = Difference(requestedRows, viewRows);
        rowsToDeselect = Difference(viewRows, requestedRows);
        break;
    }
    case 3:
        toDeselect = requested;
        rowsToDeselect = requestedRows;
        break;
    default:
        AssertAlert("0", __FILE__, __LINE__);
        break;
    }

    const bool blocked = ScSignalsBlocked::GetBlocked(selection);
    CDataBrowserCallbacks* source = GetCallbacks();
    if (!blocked && source)
        for (DataBrowserItemID item : toDeselect) source->ItemNotify(item, kCDB_Msg_Deselected);
    const QItemSelection deselection = RowsOf(rowsToDeselect);
    if (!blocked && source)
        for (DataBrowserItemID item : toSelect) source->ItemNotify(item, kCDB_Msg_Selected);
    const QItemSelection rows = RowsOf(rowsToSelect);
    {
        ScSignalsBlocked quiet(selection);
        if (!deselection.isEmpty())
            selection->select(deselection, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        if (!rows.isEmpty()) selection->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The view repaints on the signals it did not hear.
    if (!deselection.isEmpty() || !rows.isEmpty()) view->viewport()->update();
}

void CDataBrowser::SelectItem(DataBrowserItemID item, unsigned int mode) {
    SetSelection({item}, mode);
}

void CDataBrowser::SelectAll(bool select) {
    SetSelection({}, select ? 0 : 3);
}

bool CDataBrowser::IsItemSelected(DataBrowserItemID item) {
    if (IsTree()) {
        CModelCell cell(item, kCDB_Key_Source, true);
        return cell.IsValid() && cell.IsSelected(true);
    }
    CSongDatabase* db = CSongDatabase::Get();
    SDB_Selection* current = db ? db->GetSelection(true) : nullptr;
    return current && current->binary_find(item) != current->GetItemVec().end();
}
