/*
 * Implements the application state. gApp points at the newest instance, and its destructor runs
 * shutdown in a fixed order. Main-thread callbacks and the application's own post events each wait
 * in a mutex-guarded deque and are taken off one at a time, with the lock dropped while each runs.
 * Logging obeys the preference store's switches once they are installed, else the object's own
 * atomic flags. The file also holds the main-thread crash question and small main-thread helpers.
 */
#include "threads/CAppState.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFTimeZone.h"
#include "threads/Alerts.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

CAppState* gApp = nullptr;

namespace {
std::mutex s_logSwitchesMutex;
// Process-wide, not per object; readers take a copy under the lock.
CAppState::LogSwitches s_logSwitches;

CAppState::LogSwitches GetLogSwitches() {
    std::lock_guard lock(s_logSwitchesMutex);
    return s_logSwitches;
}
} // namespace

CAppState::CAppState() {
    // gApp is cleared by the destructor only while it still points here.
    gApp = this;
}

CAppState::~CAppState() {
    // Quitting is set first so that the alert queue is not made again and NewTask answers null;
    // the alert queue then goes before the hooks and the threads.
    i_quittingB.Set(true);
    DisposeAlertQue();
    RunShutdownHooks();
    DisposeThreads();
    if (gApp == this) gApp = nullptr;
}

void CAppState::RunShutdownHooks() {
    std::vector<void (*)()> hooks;
    {
        std::lock_guard lock(i_shutdownMutex);
        // Swapped out under the lock so the hooks run without it; hooks added while these run stay
        // for a later call.
        hooks.swap(i_shutdownHooks);
    }
    // Newest first.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

void CAppState::DisposeThreads() {
    delete i_threads;
    // Cleared so that DoMainThreadCallbacks does nothing afterwards.
    i_threads = nullptr;
    CTaskMgr::PostDispose();
}

void CAppState::Crash() {
    // Every open output stream is flushed so that pending log output is written before the abort.
    std::fflush(nullptr);
    std::abort();
}

void CAppState::CompleteStartup() {
    // The flag is cleared before StartAlertQue, or its lookup would not start the queue.
    i_startup = false;
    StartAlertQue();
}

void CAppState::AddShutdownHook(void (*hook)()) {
    std::lock_guard lock(i_shutdownMutex);
    // A hook already present is ignored, found by linear search.
    if (std::find(i_shutdownHooks.begin(), i_shutdownHooks.end(), hook) == i_shutdownHooks.end())
        i_shutdownHooks.push_back(hook);
}

CPW_TaskRec* CAppState::NewTask(CFStringRef name, CFStringRef verb) {
    if (!i_taskMgrP || IsShutdown()) return nullptr;
    return i_taskMgrP->AddTask(name, verb);
}

void CAppState::RemoveScope(CDlgProgress* scope) {
    auto it = std::find(i_scopes.begin(), i_scopes.end(), scope);
    if (it != i_scopes.end()) i_scopes.erase(it);
}

bool CAppState::IsRegisteredScope(const CDlgProgress* scope) const {
    return std::find(i_scopes.begin(), i_scopes.end(), scope) != i_scopes.end();
}

void CAppState::SetLogSwitches(LogSwitches switches) {
    std::lock_guard lock(s_logSwitchesMutex);
    s_logSwitches = switches;
}

bool CAppState::Logging(LogType type) const {
    const LogSwitches switches = GetLogSwitches();
    bool on = false;
    // A get that answers true has decided; otherwise the start-up copy serves. There, a kind whose
    // own flag is on still reads false while the kLogType_Enable flag is off, and a kind out of
    // range reads false.
    if (switches.get && switches.get(type, &on)) return on;
    if (type < 0 || type >= kLogType_NUM) return false;
    return i_logSwitches[kLogType_Enable].load() && i_logSwitches[type].load();
}

void CAppState::SetLogging(LogType type, bool on) {
    const LogSwitches switches = GetLogSwitches();
    if (switches.set && switches.set(type, on)) return;
    if (type < 0 || type >= kLogType_NUM) return;
    // Sets only the asked kind's flag; the Enable flag is left as it is.
    i_logSwitches[type] = on;
}

void CAppState::AddMainThreadCallback(CMainThreadProc* proc) {
    {
        std::lock_guard lock(i_callbacksMutex);
        i_callbacks.push_back(proc);
    }
    // The wake comes after the lock is released.
    WakeUp();
}

void CAppState::DoMainThreadCallbacks() {
    // Without a thread system the procedures stay queued for a later call.
    if (!i_threads) return;
    for (;;) {
        CMainThreadProc* proc = nullptr;
        {
            std::lock_guard lock(i_callbacksMutex);
            if (i_callbacks.empty()) return;
            proc = i_callbacks.front();
            i_callbacks.pop_front();
        }
        // Runs with the lock released, so a procedure may queue more, and this loop runs those
        // too.
        proc->main_thread_call();
    }
}

void CAppState::HandleOneEvent(long ticks) {
    try {
        // Example: 30 ticks waits up to 0.5 s; the last argument is true only for a positive
        // count.
        QtLetTimersFire(ticks / 60.0, true, ticks > 0);
        HandlePostEvents(false);
    } catch (...) {
    }
}

int CAppState::WakeUp() {
    // Does nothing without an application object or a dispatcher for its thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
    return 0;
}

int CAppState::PostEvent(unsigned eventClass, unsigned kind, void* data) {
    if (eventClass != kAppEventClass) {
        // Other classes go to CThreads; nothing is counted or queued here.
        CThreads::PostEvent(eventClass, kind, data);
        return 0;
    }
    {
        std::lock_guard lock(i_postEventsMutex);
        // Counted even when the event merges with a queued one.
        if (kind == kAppEvent_BadSong) ++i_badSongCountL;
        if (kind != kAppEvent_Call) {
            // Example: posting kind X twice before handling leaves one entry, in X's first place,
            // with the second data.
            for (auto& entry : i_postEvents)
                if (entry.first == kind) {
                    // Merged: it keeps its place and takes the new data.
                    entry.second = data;
                    return 0;
                }
        }
        i_postEvents.emplace_back(kind, data);
    }
    // Skipped on a merge, since the earlier post already woke the loop.
    WakeUp();
    return 0;
}

void CAppState::HandlePostEvents(bool clear) {
    // During start-up the events stay queued for a later call.
    if (IsStartup()) return;
    for (;;) {
        std::pair<unsigned, void*> entry;
        {
            // Taken off before it is handled, so a handler may post more.
            std::lock_guard lock(i_postEventsMutex);
            if (i_postEvents.empty()) return;
            entry = i_postEvents.front();
            i_postEvents.pop_front();
        }
        // 'Call' events run even with clear, so no queued procedure is lost.
        if (entry.first == kAppEvent_Call)
            CMainThreadProc::Invoke(static_cast<CMainThreadProc*>(entry.second));
        else if (!clear)
            DoPostEvent(entry.first, entry.second);
    }
}

void CAppState::HandleOSTimeChange() {
    CFTimeZoneResetSystem();
    CFLocaleResetSystem();
}

namespace {
constexpr const char kCrashBlurb[] =
    "You are about to crash.  It would be great if you'd let Sonvi crash, then, *cancel* the Apple crash "
    "reporter, then run Sonvi again and Sonvi will offer it's own crash reporter. Send this crash report to "
    "Rolf so he can fix it.  If you want, however, you can risk trying to continue, but this may still crash "
    "anyway.  If it does not crash, do a force save (command-option-shift-S), then quit and re-run as soon as "
    "possible.";
} // namespace

MT_CrashPlease::MT_CrashPlease(const char* message)
    : CMainThreadProc("crash please", true), i_message(message ? message : "") {
    i_useMainQueB = true;
    // A worker can only wait for an answer that a running thread system
    // will bring; without one the question is logged where it arose.
    if (IsPreemptiveThread() && (!gApp || !gApp->i_threads)) {
        Logf("Crash? %s\n", i_message.empty() ? "(no application to ask)" : i_message.utf8_cstr());
        return;
    }
    // A synchronous call: the constructing thread waits for the answer.
    call(kCMT_Sync);
}

void MT_CrashPlease::operator()() {
    // The question itself may take a broken lock; ask once per thread at a time.
    thread_local bool asking = false;
    // A nested ask on the same thread returns at once, and nothing is asked.
    if (asking) return;
    asking = true;
    SuperString text = i_message;
    if (text.empty())
        text = SSLocalizeWithDefaultValue("CF_ASSERT_crash_blurb", nullptr, nullptr, kCrashBlurb);
    Logf("Crash? %s\n", text.utf8_cstr());
    const std::vector<Quick3ButtonRec> buttons = {
        {SuperString("Crash"), 0, 0}, {SuperString(), 0, 0}, {SuperString("Continue"), 'C', 2}};
    // Answer 0, the first button, ends the process; any other answer returns.
    const int answer = Quick3Button(SuperString("Crash?"), text, buttons);
    // Cleared before Crash, so the flag is down again whenever the call returns.
    asking = false;
    if (answer == 0) CAppState::Crash();
}

ScIdleCallbacksDuringControlTracking::ScIdleCallbacksDuringControlTracking() {
    AssertMainThread_PleaseCrash();
    // Nothing is told while there is no application.
    if (gApp) gApp->ControlTracking(true);
}

ScIdleCallbacksDuringControlTracking::~ScIdleCallbacksDuringControlTracking() {
    if (gApp) gApp->ControlTracking(false);
}

void IdleGraphics_IfMain(const char* label) {
    // Requires an application, the main thread and no preemptive thread.
    if (gApp && IsMainThread() && !IsPreemptiveThread()) gApp->IdleGraphics(label);
}

void AssertMainThread_PleaseCrash() {
    // Building the object is what asks.
    if (IsPreemptiveThread()) MT_CrashPlease crash(nullptr);
}

QObject* GetAppObject() {
    QObject* app = QCoreApplication::instance();
    // The assertion reports, but the null is still answered.
    if (!app) AssertAlert("appP", __FILE__, __LINE__);
    return app;
}
