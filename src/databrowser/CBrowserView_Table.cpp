#include "databrowser/CBrowserView_Table.h"

#include <QItemSelectionModel>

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
