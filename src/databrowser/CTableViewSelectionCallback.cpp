/*
 * Forwards the track table's selection changes to the data source of the window's tracks browser,
 * with one item notification per row, using ForEachRow to walk each selection range. SetWindow on
 * the single instance from Get stores the window in a QPointer. Qt clears that pointer when the
 * window is destroyed, so notifications then stop instead of using a dangling pointer.
 */
#include "databrowser/CTableViewSelectionCallback.h"

#include <QAbstractItemModel>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CModelCell.h"

CTableViewSelectionCallback* CTableViewSelectionCallback::Get() {
    static CTableViewSelectionCallback* const s_callback = new CTableViewSelectionCallback;
    return s_callback;
}

void CTableViewSelectionCallback::SetWindow(QBrowserWindow* window) {
    i_windowP = window;
}

void CTableViewSelectionCallback::DataSelectionChanged(const QItemSelection& selected,
                                                       const QItemSelection& deselected) {
    // A missing window, browser or data source ends the call before any notification is sent.
    CDataBrowser* browser = i_windowP ? i_windowP->GetDataBrowser(kBW_Tracks) : nullptr;
    CDataBrowserCallbacks* source = browser ? browser->GetCallbacks() : nullptr;
    if (!source) return;
    ForEachRow(selected, [&](const QModelIndex& index) {
        source->ItemNotify(CModelCell(index).ItemID(), kCDB_Msg_Selected);
    });
    // A shift-click's extension keeps what Qt deselects selected.
    if (i_windowP->GetTableView() && i_windowP->GetTableView()->IsSkippingDeselect()) return;
    ForEachRow(deselected, [&](const QModelIndex& index) {
        source->ItemNotify(CModelCell(index).ItemID(), kCDB_Msg_Deselected);
    });
}

void ForEachRow(const QItemSelection& selection, const std::function<void(const QModelIndex&)>& each) {
    if (!each) throw std::bad_function_call();
    for (const QItemSelectionRange& range : selection) {
        const QAbstractItemModel* model = range.model();
        if (!model) continue;
        // Only column 0 is used, so a range spanning several columns still gives one call per row:
        // rows 3 to 5 give three calls.
        for (int row = range.top(); row <= range.bottom(); ++row) each(model->index(row, 0));
    }
}
