#pragma once
// A re-sort of the track table's model, announced by Qt's layout signals
// with the sort hint, becomes notifications 11 (sorting) and 12 (sorted) to
// the track browser, with its sorting flag raised meanwhile. Main thread.

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>

class CDataModelCallbacks : public QObject {
public:
    // Delivers the model's layout signals here, directly, once per model.
    static void Connect(QAbstractItemModel* model);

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
