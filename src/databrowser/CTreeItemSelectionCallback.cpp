/*
 * Forwards the sources tree's selection changes to the sources browser's data source, through the
 * single instance from Get, whose window SetWindow holds in a QPointer.
 */
#include "databrowser/CTreeItemSelectionCallback.h"

#include "browser/QBrowserWindow.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CModelCell.h"

CTreeItemSelectionCallback* CTreeItemSelectionCallback::Get() {
    static CTreeItemSelectionCallback* const s_callback = new CTreeItemSelectionCallback;
    return s_callback;
}

void CTreeItemSelectionCallback::SetWindow(QBrowserWindow* window) {
    i_windowP = window;
}

void CTreeItemSelectionCallback::DataSelectionChanged(const QItemSelection& selected,
                                                      const QItemSelection& deselected) {
    CDataBrowser* browser = i_windowP ? i_windowP->GetDataBrowser(kBW_Sources) : nullptr;
    CDataBrowserCallbacks* source = browser ? browser->GetCallbacks() : nullptr;
    if (!source) return;
    // indexes() gives one index per selected cell, so unlike the table's row walk an item is
    // notified once for each of its selected columns; deselections are never skipped here.
    for (const QModelIndex& index : selected.indexes())
        source->ItemNotify(CModelCell(index).ItemID(), kCDB_Msg_Selected);
    for (const QModelIndex& index : deselected.indexes())
        source->ItemNotify(CModelCell(index).ItemID(), kCDB_Msg_Deselected);
}
