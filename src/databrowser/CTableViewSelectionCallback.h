#pragma once
// The track table's selection changes, told to the track browser's data
// source: notification 5 for every row selected, then 6 for every row
// deselected (none while the table skips deselections). One for the
// process, made by the first table browser and never destroyed. Main thread.

#include <QItemSelection>
#include <QObject>
#include <QPointer>

#include <functional>

class QBrowserWindow;

class CTableViewSelectionCallback : public QObject {
public:
    static CTableViewSelectionCallback* Get();
    void SetWindow(QBrowserWindow* window);

    void DataSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
    CTableViewSelectionCallback() = default;

    QPointer<QBrowserWindow> i_windowP;
};

// Calls each with column 0 of every row of the selection, range by range,
// top to bottom. An empty function throws std::bad_function_call.
void ForEachRow(const QItemSelection& selection, const std::function<void(const QModelIndex&)>& each);
