#include "browser/QBrowserWindow.h"

#include <atomic>

#include "foundation/AssertAlert.h"
#include "threads/QtActivityView.h"

namespace {
std::atomic<QBrowserWindow*> s_browserP{nullptr};

// Task rows go to the activity list of the browser window while one exists.
QtActivityView* BrowserActivityView() {
    QBrowserWindow* browser = QBrowserWindow::Get(true);
    return browser ? browser->GetActivityView() : nullptr;
}
} // namespace

QBrowserWindow::QBrowserWindow() {
    s_browserP.store(this);
    QtActivityView::SetFinder(&BrowserActivityView);
}

QBrowserWindow::~QBrowserWindow() {
    QBrowserWindow* self = this;
    s_browserP.compare_exchange_strong(self, nullptr);
}

QBrowserWindow* QBrowserWindow::Get(bool allowNone) {
    QBrowserWindow* browser = s_browserP.load();
    if (!browser && !allowNone) AssertAlert("browserP", __FILE__, __LINE__);
    return browser;
}
