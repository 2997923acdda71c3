/*
 * Routes item-model layout signals to the track browser through one process-wide receiver. Connect
 * ties a model's two layout signals to the receiver, whose members forward to the static handlers.
 * Those handlers pass only vertical-sort changes to NotifySorting, which raises the browser's
 * i_sortingB around a single NotifyItem call. Notify forwards any item and message without a sort
 * check.
 */
#include "databrowser/CDataModelCallbacks.h"

#include "browser/QBrowserWindow.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"

namespace {

void NotifySorting(QAbstractItemModel::LayoutChangeHint hint, UInt32 message) {
    if (hint != QAbstractItemModel::VerticalSortHint) return;
    QBrowserWindow* window = QBrowserWindow::Get(true);
    CDataBrowser* tracks = window ? window->GetDataBrowser(kBW_Tracks) : nullptr;
    if (!tracks) return;
    struct ScSorting {
        // The guard reads the flag before raising it and writes that value back in its destructor.
        // The flag is restored even if NotifyItem throws, and a nested sort leaves it true.
        explicit ScSorting(bool& flag) : i_flag(flag), i_savedB(flag) { flag = true; }
        ~ScSorting() { i_flag = i_savedB; }
        bool& i_flag;
        bool i_savedB;
    } sorting(tracks->i_sortingB);
    tracks->NotifyItem(kDataBrowserNoItem, message);
}

} // namespace

CDataModelCallbacks* CDataModelCallbacks::Get() {
    static CDataModelCallbacks* const s_callbacks = new CDataModelCallbacks;
    return s_callbacks;
}

void CDataModelCallbacks::Notify(unsigned long itemID, UInt32 message) {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (CDataBrowser* tracks = window ? window->GetDataBrowser(kBW_Tracks) : nullptr)
        tracks->NotifyItem(itemID, message);
}

void CDataModelCallbacks::Connect(QAbstractItemModel* model) {
    if (!model) return;
    // UniqueConnection makes a repeated Connect of the same model a no-op rather than doubling
    // every notification.
    const auto type = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, Get(),
                     &CDataModelCallbacks::AboutToBeChanged, type);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, Get(), &CDataModelCallbacks::Changed, type);
}

void CDataModelCallbacks::OnLayoutAboutToBeChanged(const QList<QPersistentModelIndex>&,
                                                   QAbstractItemModel::LayoutChangeHint hint) {
    NotifySorting(hint, kCDB_Msg_Sorting);
}

void CDataModelCallbacks::OnLayoutChanged(const QList<QPersistentModelIndex>&,
                                          QAbstractItemModel::LayoutChangeHint hint) {
    NotifySorting(hint, kCDB_Msg_Sorted);
}
