#include "databrowser/CBrowserModel_Table.h"

#include <QHeaderView>
#include <QSqlQueryModel>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CDataModelCallbacks.h"
#include "foundation/AssertAlert.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"

CBrowserView_Table* CBrowserModel_Table::ConfigureModel() {
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) AssertAlert("sqlP", __FILE__, __LINE__);
    QBrowserWindow* window = QBrowserWindow::Get(false);
    CBrowserView_Table* view = window ? window->GetTableView() : nullptr;
    if (!view) {
        AssertAlert("tableViewP", __FILE__, __LINE__);
        return nullptr;
    }
    QSqlQueryModel* model = sql ? sql->GetModel() : nullptr;
    view->setModel(model);
    if (model) CDataModelCallbacks::Connect(model);
    QHeaderView* header = view->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    const int count = sql ? sql->GetNumColumns() : 0;
    for (int position = 0; position < count; ++position) {
        const int logical = header->logicalIndex(position);
        model->setHeaderData(logical, Qt::Horizontal,
                             CData::GetTraits(LogicalIndexToKey(logical))->GetTitle().q_str(),
                             Qt::DisplayRole);
        header->setSectionHidden(logical, true);
    }
    return view;
}

UInt32 CBrowserModel_Table::LogicalIndexToKey(int logicalIndex) {
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) {
        AssertAlert("sqlP", __FILE__, __LINE__);
        return CM_Key_NONE;
    }
    return sql->LogicalIndexToKey(logicalIndex);
}

int CBrowserModel_Table::KeyToLogicalIndex(UInt32 key) {
    SVDatabase* sql = SVDatabase::Get();
    if (!sql) {
        AssertAlert("sqlP", __FILE__, __LINE__);
        return -1;
    }
    return sql->KeyToLogicalIndex(key);
}
