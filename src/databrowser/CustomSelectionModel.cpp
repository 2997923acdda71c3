#include "databrowser/CustomSelectionModel.h"

#include <optional>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CModelCell.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"

namespace {

// Whether the table's model holds a row of the item.
bool HasRow(SVDatabase* sql, uint64_t item) {
    return sql && sql->PLI_ID_to_ModelRowIndex(item).isValid();
}

// Inserts into sel the items of shown from first to last (inclusive) that
// it lacks and that have no row; whether any was inserted.
bool InsertRowless(SDB_Selection& sel, SDB_ItemVec::const_iterator first, SDB_ItemVec::const_iterator last,
                   SVDatabase* sql) {
    bool inserted = false;
    for (auto it = first; it != last; ++it) {
        if (sel.binary_find(*it) != sel.GetItemVec().end() || HasRow(sql, *it)) continue;
        sel.Insert(*it);
        inserted = true;
    }
    return inserted;
}

} // namespace

CustomSelectionModel::CustomSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent) {}

void CustomSelectionModel::GetViewItemVec(std::vector<DataBrowserItemID>& out) {
    for (const QModelIndex& row : selectedRows(0)) out.push_back(CModelCell(row).ItemID());
}

void CustomSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) {
    AssertMainThread_PleaseCrash();
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetSelectedPlayList(false) : nullptr;
    if (!list) AssertAlert("playlistP", __FILE__, __LINE__);
    const QModelIndexList indexes = selection.indexes();

    // A second click on a selected cell edited as text is the start of an
    // edit, not a change of the selection.
    if (indexes.size() == 1) {
        CModelCell cell(indexes.front());
        bool asText = false;
        if (cell.IsEditable(&asText) && asText && cell.IsSelected(true)) {
            if (flags & QItemSelectionModel::Select)
                flags = QItemSelectionModel::NoUpdate;
            else
                cell.InvalidateRow();
        }
    }

    // Lives until Qt's own selection below is done.
    std::optional<ScSkipDeselect> skipDeselect;
    if (list && (flags & QItemSelectionModel::Select)) {
        SVDatabase* sql = SVDatabase::Get();
        SDB_Selection copy(list->GetSelection());
        std::vector<uint64_t> shown;
        bool changed = false;
        if (flags & QItemSelectionModel::Clear) {
            copy.clear();
            // Qt reports only the rows whose state changes: a row that stays
            // selected would never come back to the list.
            for (const QModelIndex& index : indexes) {
                const QModelIndex row = index.sibling(index.row(), 0);
                if (!isSelected(row)) continue;
                const uint64_t item = CModelCell(row).ItemID();
                if (copy.binary_find(item) == copy.GetItemVec().end()) copy.Insert(item);
            }
            changed = true;
        } else if (flags & QItemSelectionModel::Current) {
            // An extension from the first selected item to the clicked row;
            // with nothing selected or nothing clicked there is no range.
            if (!copy.empty() && !indexes.isEmpty()) {
                copy.SortAccordingly();
                const uint64_t a = copy.GetItemVec().front();
                uint64_t b = CModelCell(indexes.back()).ItemID();
                if (a == b) b = CModelCell(indexes.front()).ItemID();
                list->GetFilteredItemVec(shown);
                std::pair<SDB_ItemVec::const_iterator, SDB_ItemVec::const_iterator> ends;
                if (CDB_ItemVec_GetBookends(shown, a, b, &ends))
                    changed = InsertRowless(copy, ends.first, std::next(ends.second), sql);
            }
            if (auto* view = dynamic_cast<CBrowserView_Table*>(QObject::parent())) skipDeselect.emplace(view);
        } else {
            int fresh = 0;
            for (const QModelIndex& index : indexes)
                if (copy.binary_find(CModelCell(index).ItemID()) == copy.GetItemVec().end()) ++fresh;
            if (fresh > 1) {
                list->GetFilteredItemVec(shown);
                changed = InsertRowless(copy, shown.cbegin(), shown.cend(), sql);
            }
        }
        if (changed) {
            CPlayList::ScWriteableSelection write(list);
            write.GetSelection() = copy;
        }
    }
    QItemSelectionModel::select(selection, flags);
}
