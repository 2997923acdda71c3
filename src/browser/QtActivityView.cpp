/*
 * Registers the browser window in an atomic pointer on construction, clears it on destruction, and
 * the static getters read it back to reach the window and its activity view.
 */
#include "browser/QtActivityView.h"

#include <atomic>

#include "browser/QTaskItem.h"
#include "foundation/AssertAlert.h"
#include "threads/CTaskMgr.h"

namespace {
std::atomic<QBrowserWindow*> s_browserP{nullptr};
}

QtActivityView* QtActivityView::Get() {
    QBrowserWindow* browser = QBrowserWindow::Get(true);
    return browser ? browser->GetActivityView() : nullptr;
}

QBrowserWindow::QBrowserWindow() {
    s_browserP.store(this);
}

QBrowserWindow::~QBrowserWindow() {
    QBrowserWindow* self = this;
    // Clears the slot only while it still holds this window, so a newer window's registration
    // survives.
    s_browserP.compare_exchange_strong(self, nullptr);
}

QBrowserWindow* QBrowserWindow::Get(bool allowNone) {
    QBrowserWindow* browser = s_browserP.load();
    if (!browser && !allowNone) AssertAlert("browserP", __FILE__, __LINE__);
    return browser;
}

void QTaskItem::stopClicked() {
    CTaskMgr* mgr = CTaskMgr::Get();
    CPW_TaskRec* recP = mgr ? mgr->GetTaskRec(this) : nullptr;
    SS_ASSERT(recP);
    if (recP) recP->DoClick();
}
