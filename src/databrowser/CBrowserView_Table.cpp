#include "databrowser/CBrowserView_Table.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

#include "databrowser/CTableViewSelectionCallback.h"

CBrowserView_Table::CBrowserView_Table(QWidget* parent) : CBrowserViewT<QTableView>(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
}

void CBrowserView_Table::setModel(QAbstractItemModel* model) {
    CBrowserViewT<QTableView>::setModel(model);
    // Qt makes a new selection model for every model.
    if (QItemSelectionModel* selection = selectionModel())
        QObject::connect(selection, &QItemSelectionModel::selectionChanged,
                         CTableViewSelectionCallback::Get(),
                         &CTableViewSelectionCallback::DataSelectionChanged, Qt::UniqueConnection);
}

UInt16 CBrowserView_Table::GetRowHeight() const {
    return UInt16(verticalHeader()->defaultSectionSize());
}

void CBrowserView_Table::SetRowHeight(UInt16 height) {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

int CBrowserView_Table::GetNumRowsThatFit() const {
    const int height = verticalHeader()->defaultSectionSize();
    return height > 0 ? viewport()->height() / height : 0;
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
