#include "browser/QBrowserWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>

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

QBrowserWindow::QBrowserWindow(QWidget* parent) : QtWindow(kPrefWind_Browser, {}, parent) {
    s_browserP.store(this);
    QtActivityView::SetFinder(&BrowserActivityView);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QBrowserWindow::~QBrowserWindow() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    QBrowserWindow* self = this;
    s_browserP.compare_exchange_strong(self, nullptr);
}

void QBrowserWindow::Idle() {}

bool QBrowserWindow::handleKeyEvent(QEvent*) {
    return false;
}

CPixels* QBrowserWindow::LoadButton(BW_ControlType) {
    return nullptr;
}

void QBrowserWindow::ButtonClicked(BW_ControlType) {}

void QBrowserWindow::BlitBrowserControl(ScCGContext&, BW_ControlType, const Rect&, bool, bool) {}

void QBrowserWindow::DrawLCD(ScCGContext&, const Rect&) {}

void QBrowserWindow::ClickLCD(Point, Point) {}

void QBrowserWindow::Dispose() {
    QBrowserWindow* self = this;
    s_browserP.compare_exchange_strong(self, nullptr);
}

QBrowserWindow* QBrowserWindow::Get(bool allowNone) {
    QBrowserWindow* browser = s_browserP.load();
    if (!browser && !allowNone) AssertAlert("windP", __FILE__, __LINE__);
    return browser;
}

void QBrowserWindow::closeEvent(QCloseEvent* event) {
    QtWindow::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}
