// The song library's view of the interface, over the window's two data
// browsers. Without the browser asked for, each answers as if nothing were
// shown.

#include "browser/QBrowserWindow.h"

#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>

#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CHeaderViewCallbacks.h"
#include "dialogs/MessageAlert.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"

// Ready browsers only: one still being built counts as none.
bool QBrowserWindow::HasDataBrowser(BW_ControlType browser) {
    return GetDataBrowser(browser) != nullptr;
}

bool QBrowserWindow::ItemExists(BW_ControlType browser, unsigned long id) {
    CDataBrowser* b = GetDataBrowser(browser);
    return b && b->ItemExists(id);
}

void QBrowserWindow::SetItemOpen(BW_ControlType browser, unsigned long id, bool open) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->SetItemOpen(id, open);
}

void QBrowserWindow::Invalidate(BW_ControlType browser) {
    // Each of these forwards to the ready browser and does nothing without one.
    if (CDataBrowser* b = GetDataBrowser(browser)) b->Invalidate();
}

void QBrowserWindow::AddChangedProperty(BW_ControlType browser, UInt32 key) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->AddChangedProperty(key);
}

void QBrowserWindow::ItemChanged(BW_ControlType browser, unsigned long parent, unsigned long id,
                                 int command) {
    // Passes the parent and item with the command as UInt32 and no item list.
    if (CDataBrowser* b = GetDataBrowser(browser)) b->ControlItem(parent, id, UInt32(command), nullptr);
}

void QBrowserWindow::ControlItems(BW_ControlType browser, DB_ItemCommand command,
                                  const std::vector<uint64_t>& ids) {
    // A command over many items names no parent or item; the 64-bit ids are converted one by one
    // to DataBrowserItemID.
    if (CDataBrowser* b = GetDataBrowser(browser))
        b->ControlItem(kDataBrowserNoItem, kDataBrowserNoItem, UInt32(command),
                       std::vector<DataBrowserItemID>(ids.begin(), ids.end()));
}

// Returns the flag's previous value; without a ready browser, the value passed in, e.g. true for
// on = true.
bool QBrowserWindow::SetFullResort(BW_ControlType browser, bool on) {
    CDataBrowser* b = GetDataBrowser(browser);
    if (!b) return on;
    const bool was = b->i_sortRefillB;
    b->i_sortRefillB = on;
    return was;
}

void QBrowserWindow::ClearItemMap(BW_ControlType browser) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->ClearItemMap();
}

void QBrowserWindow::RevealItem(BW_ControlType browser, unsigned long id) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->RevealItem(id, false);
}

// Always consults the tracks browser whatever list the key belongs to; a key it has no column for
// falls back to ILibraryUi's answer.
bool QBrowserWindow::IsColumnMutable(UInt32 key) {
    CDataBrowser* tracks = GetDataBrowser(kBW_Tracks);
    if (tracks && tracks->GetColumns().ColumnExists(key)) return tracks->GetColumns().IsColumnMutable(key);
    return ILibraryUi::IsColumnMutable(key);
}

bool QBrowserWindow::GetColumnKeys(BW_ControlType browser, std::vector<UInt32>* keys) {
    CDataBrowser* b = GetDataBrowser(browser);
    // On false the vector is left as it was.
    if (!b || !keys) return false;
    keys->clear();
    CDB_Columns& columns = b->GetColumns();
    const long count = long(columns.size());
    // Keys come in the columns' index order.
    for (long index = 0; index < count; ++index) keys->push_back(UInt32(columns.GetIndColumnID(index)));
    return true;
}

bool QBrowserWindow::IsEditingItem(BW_ControlType browser, unsigned long id, UInt32 key) {
    CDataBrowser* b = GetDataBrowser(browser);
    return b && b->IsItemEditing(id, key);
}

void QBrowserWindow::EditItem(BW_ControlType browser, unsigned long id, UInt32 key) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->EditItem(id, key);
}

void QBrowserWindow::RemoveItems(BW_ControlType browser, const std::vector<unsigned long>& ids, UInt32 key) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->RemoveItems(ids, kDataBrowserNoItem, key);
}

bool QBrowserWindow::IsLayoutChanging(BW_ControlType browser) {
    CDataBrowser* b = GetDataBrowser(browser);
    // i_sortingB is also raised by NotifyItem during the library's own sorts.
    return b && b->i_sortingB;
}

bool QBrowserWindow::SetTableUpdatesBlocked(bool blocked) {
    // Returns the table's previous blocked state.
    const bool was = ScSuspendUpdates::GetBlocked(i_tableViewP);
    ScSuspendUpdates::SetBlocked(i_tableViewP, blocked);
    return was;
}

bool QBrowserWindow::GetSortProperty(BW_ControlType browser, UInt32* key, bool* ascending) {
    CDataBrowser* b = GetDataBrowser(browser);
    if (!b) return false;
    const UInt32 sortKey = UInt32(b->GetColumns().GetSortProperty());
    // No sort column gives false and leaves both outputs untouched; either output pointer may be
    // null.
    if (sortKey == CM_Key_NONE) return false;
    if (key) *key = sortKey;
    if (ascending) *ascending = b->GetColumns().GetSortAscending();
    return true;
}

void QBrowserWindow::SetSortProperty(BW_ControlType browser, UInt32 key) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->GetColumns().SetSortProperty(key);
}

void QBrowserWindow::NotifyItem(BW_ControlType browser, unsigned long id, int message, bool sorting) {
    CDataBrowser* b = GetDataBrowser(browser);
    if (!b) return;
    if (!sorting) {
        // Outside a sort the notice goes straight through.
        b->NotifyItem(id, UInt32(message));
        return;
    }
    // The library's own sort: the track list must not compare rows meanwhile.
    const bool saved = b->i_sortingB;
    b->i_sortingB = true;
    try {
        b->NotifyItem(id, UInt32(message));
    } catch (...) {
        b->i_sortingB = saved;
        throw;
    }
    b->i_sortingB = saved;
}

bool QBrowserWindow::ColumnExists(BW_ControlType browser, UInt32 key) {
    CDataBrowser* b = GetDataBrowser(browser);
    return b && b->GetColumns().ColumnExists(key);
}

void QBrowserWindow::RemoveAllItems(BW_ControlType browser) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->RemoveAllItems();
}

void QBrowserWindow::AddItems(BW_ControlType browser, UInt32 key, const std::vector<uint64_t>& ids) {
    // Added under kDataBrowserNoItem as the parent; the ids are converted to DataBrowserItemID.
    if (CDataBrowser* b = GetDataBrowser(browser))
        b->AddItems(key, std::vector<DataBrowserItemID>(ids.begin(), ids.end()), kDataBrowserNoItem);
}

bool QBrowserWindow::GetScrollPos(BW_ControlType browser, PointS32* position) {
    CDataBrowser* b = GetDataBrowser(browser);
    // Trees answer false; the position comes packed as one 64-bit value.
    if (!b || b->IsTree() || !position) return false;
    const uint64_t packed = b->GetScrollPos();
    // Low 32 bits horizontal, high 32 vertical: 0x0000000500000003 gives h 3 and v 5.
    position->h = SInt32(UInt32(packed));
    position->v = SInt32(UInt32(packed >> 32));
    return true;
}

// Passed on for trees as well, unlike GetScrollPos.
void QBrowserWindow::SetScrollPos(BW_ControlType browser, const PointS32& position) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->SetScrollPos(position);
}

int QBrowserWindow::GetNumRowsThatFit() {
    // 0 rows without a table view.
    return i_tableViewP ? i_tableViewP->GetNumRowsThatFit() : 0;
}

bool QBrowserWindow::GetTableSortAscending() {
    // Without a table view the order counts as ascending.
    return !i_tableViewP || i_tableViewP->GetSortAscending();
}

void QBrowserWindow::SetTableScrollRange(int pageStep, int maximum) {
    if (!i_scrollBarVP) return;
    // The store loads the window itself after setting the range.
    ScSignalsBlocked quiet(i_scrollBarVP);
    // A negative page step becomes 0.
    i_scrollBarVP->setPageStep(std::max(pageStep, 0));
    i_scrollBarVP->setRange(0, maximum);
}

void QBrowserWindow::SetTableScrollValue(int first) {
    if (!i_scrollBarVP) return;
    {
        // Quiet so setting the position does not start a load of rows; the repaint follows once
        // signals are back.
        ScSignalsBlocked quiet(i_scrollBarVP);
        i_scrollBarVP->setValue(first);
    }
    i_scrollBarVP->update();
}

void QBrowserWindow::ShowTableRow(int row) {
    // showRow on the table view, by row index, not by item id.
    if (i_tableViewP) i_tableViewP->showRow(row);
}

void QBrowserWindow::InvalTableHeader() {
    // The header is redrawn by the table view directly.
    if (i_tableViewP) i_tableViewP->InvalHeader();
}

void QBrowserWindow::SelectTableItems(const std::vector<uint64_t>& ids, bool check) {
    // Row selection goes to the table view itself, not to the tracks data browser.
    if (i_tableViewP) i_tableViewP->SelectRows(ids, check);
}

bool QBrowserWindow::GetRowOrder(std::vector<uint64_t>* ids) {
    CDataBrowser* tracks = GetDataBrowser(kBW_Tracks);
    if (!tracks || !ids) return false;
    std::vector<DataBrowserItemID> items;
    // Asked with kDataBrowserNoItem as the parent; the result replaces what ids held.
    tracks->GetItems(kDataBrowserNoItem, &items);
    ids->assign(items.begin(), items.end());
    return true;
}

void QBrowserWindow::SelectItem(BW_ControlType browser, unsigned long id, bool extend) {
    // extend passes 0 to SelectItem and a plain selection passes 1.
    if (CDataBrowser* b = GetDataBrowser(browser)) b->SelectItem(id, extend ? 0 : 1);
}

bool QBrowserWindow::IsItemSelected(BW_ControlType browser, unsigned long id) {
    CDataBrowser* b = GetDataBrowser(browser);
    return b && b->IsItemSelected(id);
}

CFMutableDictionaryRef QBrowserWindow::CopyColumnState(BW_ControlType browser) {
    CDataBrowser* b = GetDataBrowser(browser);
    // Null without a ready browser.
    return b ? b->GetColumns().CopyUserStateAsDict() : nullptr;
}

bool QBrowserWindow::SetColumnState(BW_ControlType browser, CFDictionaryRef state) {
    CDataBrowser* b = GetDataBrowser(browser);
    if (!b) return false;
    // Goes through the sanity-checking setter; true means only that a browser was there.
    b->GetColumns().SetUserStateFromDict_SanityCheck(state);
    return true;
}

void QBrowserWindow::RemoveAllColumns(BW_ControlType browser) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->GetColumns().RemoveAll();
}

void QBrowserWindow::InsertColumn(BW_ControlType browser, UInt32 key, UInt32 before) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->GetColumns().InsertColumn(key, before);
}

void QBrowserWindow::RemoveColumn(BW_ControlType browser, UInt32 key) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->GetColumns().RemoveColumn(key);
}

UInt16 QBrowserWindow::GetColumnWidth(BW_ControlType browser, UInt32 key) {
    CDataBrowser* b = GetDataBrowser(browser);
    // 0 when the browser or its column is missing.
    return b && b->GetColumns().ColumnExists(key) ? b->GetColumns().GetColWidth(key) : 0;
}

void QBrowserWindow::SetFontStyle(BW_ControlType browser, const ControlFontStyleRec& style) {
    if (CDataBrowser* b = GetDataBrowser(browser)) b->SetFontStyle(style);
}

bool QBrowserWindow::SetHeaderInitializing(bool initializing) {
    // A global flag of CHeaderViewCallbacks, not of this window; the previous value is returned.
    const bool was = CHeaderViewCallbacks::isInitializing();
    CHeaderViewCallbacks::setInitializing(initializing);
    return was;
}

bool QBrowserWindow::IsItemOpen(BW_ControlType browser, unsigned long id) {
    CDataBrowser* b = GetDataBrowser(browser);
    return b && b->IsItemOpen(id);
}

// The qualified :: call reaches the free FatalAlert, given the text as UTF-8, rather than this
// member.
void QBrowserWindow::FatalAlert(const SuperString& text) {
    ::FatalAlert(text.utf8_cstr());
}
