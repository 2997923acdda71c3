#pragma once
// The activity list of the main browser window, and the window as far as the
// task manager needs it. The window registers itself while it exists.

class CPW_TaskRec;
class QTaskItem;

class QtActivityView {
public:
    virtual ~QtActivityView() = default;
    // A new row for the record, or null when the view cannot show one.
    virtual QTaskItem* AddTask(CPW_TaskRec* task) = 0;
    // The view of the main browser window; null without one.
    static QtActivityView* Get();
};

class QBrowserWindow {
public:
    QBrowserWindow();
    QBrowserWindow(const QBrowserWindow&) = delete;
    QBrowserWindow& operator=(const QBrowserWindow&) = delete;
    virtual ~QBrowserWindow();

    virtual QtActivityView* GetActivityView() = 0;

    // The main browser window; without one, null, with the assertion
    // "browserP" unless allowNone.
    static QBrowserWindow* Get(bool allowNone);
};
