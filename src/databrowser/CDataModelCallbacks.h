#pragma once
// A re-sort of the track table's model, announced by Qt's layout signals
// with the sort hint, becomes notifications 11 (sorting) and 12 (sorted) to
// the track browser, with its sorting flag raised meanwhile. Main thread.

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>

#include "platform/cf/CFBase.h"

class CDataModelCallbacks : public QObject {
public:
    // Delivers the model's layout signals here, directly, once per model.
    static void Connect(QAbstractItemModel* model);
    // Tells the track browser's data source about an item (nothing without
    // a track browser).
    static void Notify(unsigned long itemID, UInt32 message);

    static void OnLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& parents,
                                         QAbstractItemModel::LayoutChangeHint hint);
    static void OnLayoutChanged(const QList<QPersistentModelIndex>& parents,
                                QAbstractItemModel::LayoutChangeHint hint);

private:
    CDataModelCallbacks() = default;
    static CDataModelCallbacks* Get();
    void AboutToBeChanged(const QList<QPersistentModelIndex>& parents,
                          QAbstractItemModel::LayoutChangeHint hint) {
        OnLayoutAboutToBeChanged(parents, hint);
    }
    void Changed(const QList<QPersistentModelIndex>& parents, QAbstractItemModel::LayoutChangeHint hint) {
        OnLayoutChanged(parents, hint);
    }
};
