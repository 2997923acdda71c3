#pragma once
// The browser window, which is also the controller window. So far: the
// window itself (type 1), the registration through which the task manager
// finds its activity list, its idle and its teardown. Its lists, its form and
// its controls come with the window's own work.

#include "platform/appkit/QtWindow.h"

class CGraphicsPort;
class QtActivityView;

class QBrowserWindow : public QtWindow {
public:
    // Registers itself and filters the application's events.
    explicit QBrowserWindow(QWidget* parent = nullptr);
    QBrowserWindow(const QBrowserWindow&) = delete;
    QBrowserWindow& operator=(const QBrowserWindow&) = delete;
    ~QBrowserWindow() override;

    // The list that shows task rows; none so far.
    virtual QtActivityView* GetActivityView() { return nullptr; }
    // The preview port of the window; none so far.
    CGraphicsPort* GetGraphicsPort() override { return nullptr; }

    // Refreshes the status display.
    void Idle();
    // Tears the window's parts down at shutdown; the window stays.
    void Dispose();

    // The browser window; without one, null, with the assertion "windP"
    // unless allowNone.
    static QBrowserWindow* Get(bool allowNone);

protected:
    // An accepted close ends the event loop.
    void closeEvent(QCloseEvent* event) override;
};
