#include "databrowser/CBrowserView_Table.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QWheelEvent>

#include <cstdlib>

#include "databrowser/CDataBrowser.h"
#include "databrowser/CTableViewSelectionCallback.h"
#include "databrowser/CustomItemDelegate.h"
#include "databrowser/CustomSelectionModel.h"
#include "storage/SVDatabase.h"

CBrowserView_Table::CBrowserView_Table(QWidget* parent) : CBrowserViewT<QTableView>(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    setItemDelegate(new CustomItemDelegate(this));
}

void CBrowserView_Table::setModel(QAbstractItemModel* model) {
    if (QItemSelectionModel* selection = selectionModel())
        QObject::disconnect(selection, &QItemSelectionModel::selectionChanged, CTableViewSelectionCallback::Get(),
                            &CTableViewSelectionCallback::DataSelectionChanged);
    CBrowserViewT<QTableView>::setModel(model);
    SetCustomSelectionModel();
}

void CBrowserView_Table::SetCustomSelectionModel() {
    // Qt keeps a selection model of its own for a view without a model.
    if (!model()) return;
    if (QItemSelectionModel* old = selectionModel()) old->deleteLater();
    auto* selection = new CustomSelectionModel(model(), this);
    setSelectionModel(selection);
    if (!QObject::connect(selection, &QItemSelectionModel::selectionChanged, CTableViewSelectionCallback::Get(),
                          &CTableViewSelectionCallback::DataSelectionChanged))
        throw int(kCDB_ConnectErr);
}

UInt16 CBrowserView_Table::GetRowHeight() const {
    return UInt16(verticalHeader()->defaultSectionSize());
}

void CBrowserView_Table::SetRowHeight(UInt16 height) {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

int CBrowserView_Table::GetPortViewHeight() const {
    int height = this->height() - horizontalHeader()->height() - horizontalScrollBar()->height();
    // Until the window shows, the activity splitter's handle still takes
    // room that it gives back then.
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (window && !window->IsShowing())
        if (auto* splitter = qobject_cast<QSplitter*>(window->GetControl(BW_ControlType(62))))
            height += splitter->handleWidth() - 2;
    return height;
}

int CBrowserView_Table::GetNumRowsThatFit() const {
    const UInt16 rowHeight = GetRowHeight();
    return rowHeight > 0 ? GetPortViewHeight() / rowHeight : 0;
}

void CBrowserView_Table::SelectRows(const std::vector<uint64_t>& items, bool check) {
    QItemSelectionModel* selection = selectionModel();
    SVDatabase* sql = SVDatabase::Get();
    if (!selection || !sql) return;
    {
        ScSignalsBlocked quiet(selection);
        QItemSelection rows;
        for (uint64_t id : items) {
            const QModelIndex at = sql->PLI_ID_to_ModelRowIndex(id);
            if (at.isValid()) rows.select(at, at);
        }
        // Qt's own selection: the playlist already holds what is put back.
        selection->QItemSelectionModel::select(rows, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    }
    viewport()->update();
    if (check) ScSignalsBlocked::AssertNotBlocked(selection);
}

void CBrowserView_Table::InvalHeader() {
    horizontalHeader()->viewport()->update();
}

void CBrowserView_Table::wheelEvent(QWheelEvent* event) {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    QScrollBar* bar = window ? window->getScrollBarV() : nullptr;
    const QPoint delta = event->angleDelta();
    if (bar && std::abs(delta.y()) > std::abs(delta.x())) {
        QCoreApplication::sendEvent(bar, event);
        return;
    }
    CBrowserViewT<QTableView>::wheelEvent(event);
}

void CBrowserView_Table::resizeEvent(QResizeEvent* event) {
    CBrowserViewT<QTableView>::resizeEvent(event);
    const int fit = GetNumRowsThatFit();
    if (fit == i_rowsThatFit) return;
    i_rowsThatFit = fit;
    if (QBrowserWindow* window = QBrowserWindow::Get(true)) window->RefreshTableView(false);
}

ScSkipDeselect::ScSkipDeselect(CBrowserView_Table* view)
    : i_viewP(view), i_wasBlockedB(ScSuspendUpdates::GetBlocked(view)) {
    ScSuspendUpdates::SetBlocked(view, true);
    view->i_skipDeselectB = true;
}

ScSkipDeselect::~ScSkipDeselect() {
    i_viewP->i_skipDeselectB = false;
    if (SVDatabase* sql = SVDatabase::Get()) sql->RestoreSelection(true);
    ScSuspendUpdates::SetBlocked(i_viewP, i_wasBlockedB);
}
