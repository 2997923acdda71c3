#include "threads/CAppState.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFTimeZone.h"
#include "threads/Alerts.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

CAppState* gApp = nullptr;

namespace {
constexpr unsigned kAppEventClass = 0x536f6e76; // 'Sonv'
constexpr unsigned kAppEventCall = 0x43616c6c;  // 'Call'

std::mutex s_logSwitchesMutex;
CAppState::LogSwitches s_logSwitches;

CAppState::LogSwitches GetLogSwitches() {
    std::lock_guard lock(s_logSwitchesMutex);
    return s_logSwitches;
}
} // namespace

CAppState::CAppState() {
    gApp = this;
}

CAppState::~CAppState() {
    i_quittingB.Set(true);
    DisposeAlertQue();
    std::vector<void (*)()> hooks;
    {
        std::lock_guard lock(i_shutdownMutex);
        hooks.swap(i_shutdownHooks);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    delete i_threads;
    i_threads = nullptr;
    CTaskMgr::PostDispose();
    if (gApp == this) gApp = nullptr;
}

void CAppState::CompleteStartup() {
    i_startup = false;
    StartAlertQue();
}

void CAppState::AddShutdownHook(void (*hook)()) {
    std::lock_guard lock(i_shutdownMutex);
    if (std::find(i_shutdownHooks.begin(), i_shutdownHooks.end(), hook) == i_shutdownHooks.end())
        i_shutdownHooks.push_back(hook);
}

CPW_TaskRec* CAppState::NewTask(CFStringRef name, CFStringRef verb) {
    if (!i_taskMgrP || IsQuitting()) return nullptr;
    return i_taskMgrP->AddTask(name, verb);
}

void CAppState::PopScope(CDlgProgress* scope) {
    auto it = std::find(i_scopes.rbegin(), i_scopes.rend(), scope);
    if (it != i_scopes.rend()) i_scopes.erase(std::next(it).base());
}

void CAppState::SetLogSwitches(LogSwitches switches) {
    std::lock_guard lock(s_logSwitchesMutex);
    s_logSwitches = switches;
}

bool CAppState::Logging(LogType type) const {
    const LogSwitches switches = GetLogSwitches();
    bool on = false;
    if (switches.get && switches.get(type, &on)) return on;
    if (type < 0 || type > kLogType_Threads) return false;
    return i_logSwitches[kLogType_Enable].load() && i_logSwitches[type].load();
}

void CAppState::SetLogging(LogType type, bool on) {
    const LogSwitches switches = GetLogSwitches();
    if (switches.set && switches.set(type, on)) return;
    if (type < 0 || type > kLogType_Threads) return;
    i_logSwitches[type] = on;
}

void CAppState::AddMainThreadCallback(CMainThreadProc* proc) {
    std::lock_guard lock(i_callbacksMutex);
    i_callbacks.push_back(proc);
}

void CAppState::DoMainThreadCallbacks() {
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

void CAppState::HandleOneEvent(long ticks) {
    try {
        QtLetTimersFire(ticks / 60.0, true, false);
        HandlePostEvents();
    } catch (...) {
    }
}

int CAppState::PostEvent(unsigned eventClass, unsigned kind, void* data) {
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

void CAppState::HandlePostEvents() {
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

void CAppState::HandleOSTimeChange() {
    CFTimeZoneResetSystem();
    CFLocaleResetSystem();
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
