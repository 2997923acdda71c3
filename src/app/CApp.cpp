#include "app/CApp.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "dialogs/Alerts.h"
#include "files/FinderServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

CApp* gApp = nullptr;

namespace {
constexpr unsigned kAppEventClass = 0x536f6e76; // 'Sonv'
constexpr unsigned kAppEventCall = 0x43616c6c;  // 'Call'
} // namespace

CApp::CApp() {
    gApp = this;
}

CApp::~CApp() {
    i_quittingB.Set(true);
    DisposeAlertQue();
    // The deletion queue's worker is a fork: end it while forks still can.
    FSUtils_PostDispose();
    delete i_threads;
    i_threads = nullptr;
    CTaskMgr::PostDispose();
    if (gApp == this) gApp = nullptr;
}

void CApp::CompleteStartup() {
    i_startup = false;
    StartAlertQue();
}

CPW_TaskRec* CApp::NewTask(CFStringRef name, CFStringRef verb) {
    if (!i_taskMgrP || IsQuitting()) return nullptr;
    return i_taskMgrP->AddTask(name, verb);
}

void CApp::PopScope(CDlgProgress* scope) {
    auto it = std::find(i_scopes.rbegin(), i_scopes.rend(), scope);
    if (it != i_scopes.rend()) i_scopes.erase(std::next(it).base());
}

bool CApp::Logging(LogType type) const {
    if (CPreferences* prefs = CPreferences::Get()) return prefs->Logging(type);
    if (type < 0 || type > kLogType_Threads) return false;
    return i_logSwitches[kLogType_Enable].load() && i_logSwitches[type].load();
}

void CApp::SetLogging(LogType type, bool on) {
    if (CPreferences* prefs = CPreferences::Get()) {
        prefs->SetLogging(type, on);
        return;
    }
    if (type < 0 || type > kLogType_Threads) return;
    i_logSwitches[type] = on;
}

void CApp::AddMainThreadCallback(CMainThreadProc* proc) {
    std::lock_guard lock(i_callbacksMutex);
    i_callbacks.push_back(proc);
}

void CApp::DoMainThreadCallbacks() {
    if (!i_threads) return;
    for (;;) {
        CMainThreadProc* proc = nullptr;
        {
            std::lock_guard lock(i_callbacksMutex);
            if (i_callbacks.empty()) return;
            proc = i_callbacks.front();
            i_callbacks.pop_front();
        }
        proc->main_thread_call();
    }
}

void CApp::HandleOneEvent(long ticks) {
    try {
        QtLetTimersFire(ticks / 60.0, true, false);
        HandlePostEvents();
    } catch (...) {
    }
}

int CApp::PostEvent(unsigned eventClass, unsigned kind, void* data) {
    if (eventClass != kAppEventClass) {
        CThreads::PostEvent(eventClass, kind, data);
        return 0;
    }
    std::lock_guard lock(i_postEventsMutex);
    if (kind != kAppEventCall) {
        for (auto& entry : i_postEvents)
            if (entry.first == kind) {
                entry.second = data;
                return 0;
            }
    }
    i_postEvents.emplace_back(kind, data);
    if (QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
    return 0;
}

void CApp::HandlePostEvents() {
    for (;;) {
        std::pair<unsigned, void*> entry;
        {
            std::lock_guard lock(i_postEventsMutex);
            if (i_postEvents.empty()) return;
            entry = i_postEvents.front();
            i_postEvents.pop_front();
        }
        DoPostEvent(entry.first, entry.second);
    }
}

MT_CrashPlease::MT_CrashPlease(const char* message)
    : CMainThreadProc("MT_CrashPlease", true), i_messageP(message) {
    (*this)();
}

void MT_CrashPlease::operator()() {
    // A log line may itself take a broken lock; ask once per thread at a time.
    thread_local bool asking = false;
    if (asking) return;
    asking = true;
    Logf("Crash? %s\n", i_messageP ? i_messageP : "An internal error occurred.");
    asking = false;
}

void AssertMainThread_PleaseCrash() {
    if (IsPreemptiveThread()) MT_CrashPlease crash(nullptr);
}

QObject* GetAppObject() {
    QObject* app = QCoreApplication::instance();
    if (!app) AssertAlert("appP", __FILE__, __LINE__);
    return app;
}
