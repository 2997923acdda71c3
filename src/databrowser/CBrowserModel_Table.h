#pragma once
// The track table shows the song store's query model: the rows the store
// selected for the shown playlist, one column per field, each field named by
// a key's four characters ("piIx", "soID", "name"). No value lives in the
// model for the browser: cells are asked of the data source. Main thread.

#include <QModelIndex>

#include "platform/cf/CFBase.h"

class CBrowserView_Table;

class CBrowserModel_Table {
public:
    // Puts the store's model on the tracks view, every column hidden and
    // titled by its key's name; answers the view. The assertions "sqlP" and
    // "tableViewP" when either is missing.
    static CBrowserView_Table* ConfigureModel();
    // 'xxxx' outside the model's columns.
    static UInt32 LogicalIndexToKey(int logicalIndex);
    // -1 (with the store's assertion) for a key that is no column.
    static int KeyToLogicalIndex(UInt32 key);
    static int mapToSource(const QModelIndex& index) { return index.row(); }
};
