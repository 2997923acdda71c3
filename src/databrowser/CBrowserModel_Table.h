#pragma once
// The track table's model: the song store's query model of a connection,
// whose rows are the store's window of the shown playlist's items and whose
// columns are the query's fields, each named by a key's four characters
// ("piIx", "soID", "name"). The store only ever hands it a query; no table,
// relation, filter or sort is set, and no edit goes through it: cells are
// asked of the data browser's record and edits go to the data source. What
// the model adds is what Qt asks of a model and the browser does not know:
// display text, fonts and alignment by role, header titles and item flags.
// Main thread for the one model shown; a worker's connection makes and
// drops its own.

#include <QSqlRelationalTableModel>

#include "platform/cf/CFBase.h"

class CBrowserView_Table;
class CDataTraits;
class QSqlDatabase;

class CBrowserModel_Table : public QSqlRelationalTableModel {
public:
    // Delivers its re-sorts to the track browser (notifications 11 and 12).
    CBrowserModel_Table(QObject* parent, const QSqlDatabase& db);
    ~CBrowserModel_Table() override;

    // Has the song store make every connection's model as one of these from
    // now on. At start-up, before the store opens.
    static void InstallModelFactory();

    // Puts the store's model on the tracks view, every column hidden and
    // titled by its key's name; answers the view. The assertions "sqlP" and
    // "tableViewP" when either is missing.
    static CBrowserView_Table* ConfigureModel();
    // 'xxxx' outside the model's columns.
    static UInt32 LogicalIndexToKey(int logicalIndex);
    // -1 (with the store's assertion) for a key that is no column.
    static int KeyToLogicalIndex(UInt32 key);
    static int mapToSource(const QModelIndex& index) { return index.row(); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The standard item-model data list; a drop takes the library's
    // selection instead.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The column's font: the base font with the key's font record applied.
    static QFont ColumnFont(const QVariant& base, const CDataTraits* traits);
};
