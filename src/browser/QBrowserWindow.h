#pragma once
// The main browser window, as far as the task manager needs it. The window
// registers itself while it exists, and its activity list is where task rows
// appear.

class QtActivityView;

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
