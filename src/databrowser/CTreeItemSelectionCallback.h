#pragma once
// The sources tree's selection changes, told to the sources browser's data
// source: notification 5 for every row selected, then 6 for every row
// deselected. One for the process, made by the first tree browser and never
// destroyed. Main thread.

#include <QItemSelection>
#include <QObject>
#include <QPointer>

class QBrowserWindow;

class CTreeItemSelectionCallback : public QObject {
public:
    static CTreeItemSelectionCallback* Get();
    void SetWindow(QBrowserWindow* window);

    void DataSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
    CTreeItemSelectionCallback() = default;

    QPointer<QBrowserWindow> i_windowP;
};
