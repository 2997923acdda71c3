#pragma once
// The application as the base sees it: its lifecycle (start-up, quitting,
// callback depth, the dirty-marking switch), the thread system and task
// manager it owns, its main-thread callbacks and its own post events. The
// application object (src/app) is one; tests make a plain one.

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "foundation/LogType.h"
#include "threads/CMainThreadProc.h"
#include "threads/CMutex.h"

class CDlgProgress;
class CPW_TaskRec;
class CTaskMgr;
class CThreads;
class QObject;

class CAppState {
public:
    CAppState();
    virtual ~CAppState();
    CAppState(const CAppState&) = delete;
    CAppState& operator=(const CAppState&) = delete;

    // True while the constructor runs the start-up sequence.
    bool IsStartup() const { return i_startup.load(); }
    // The last step of start-up: from now on main-thread waits pump events
    // and the alert queue runs.
    void CompleteStartup();

    // The innermost progress scope now open, or null.
    CDlgProgress* GetCurScope() const { return i_scopes.empty() ? nullptr : i_scopes.back(); }
    void PushScope(CDlgProgress* scope) { i_scopes.push_back(scope); }
    void PopScope(CDlgProgress* scope);

    // Whether a kind of logging is on: the preference store's switches once
    // it holds them (see SetLogSwitches), else the start-up copy, true only
    // when "Enable Logging" and the asked kind are both on.
    bool Logging(LogType type) const;
    void SetLogging(LogType type, bool on);

    // The switches of the preference store: each answers false while there is
    // no store, and the start-up copy serves.
    struct LogSwitches {
        bool (*get)(LogType type, bool* on) = nullptr;
        bool (*set)(LogType type, bool on) = nullptr;
    };
    static void SetLogSwitches(LogSwitches switches);

    // Queues a main-thread procedure to run at the next DoMainThreadCallbacks.
    void AddMainThreadCallback(CMainThreadProc* proc);
    // Runs the queued procedures, oldest first, until none is left.
    void DoMainThreadCallbacks();
    // Runs all events for at most ticks/60 s, then the application's own
    // post events; exceptions are swallowed.
    void HandleOneEvent(long ticks);
    // The application's own class 'Sonv' is queued here; any other class is
    // posted as an application event. Answers 0.
    int PostEvent(unsigned eventClass, unsigned kind, void* data);
    // Hands the queued 'Sonv' events to DoPostEvent.
    void HandlePostEvents();
    // The system clock or time zone changed: drops the cached system locale
    // and zone.
    void HandleOSTimeChange();
    virtual void DoPostEvent(unsigned, void*) {}

    // Run once as shutdown begins, newest first, while the thread system
    // still stands (a subsystem whose workers are forks ends them here).
    // Any thread; a hook added twice runs once.
    void AddShutdownHook(void (*hook)());

    // The task manager (made by CTaskMgr::PreAllocate, cleared by PostDispose).
    CTaskMgr* GetTaskMgr() const { return i_taskMgrP; }
    // A task record; null without a task manager or while quitting.
    CPW_TaskRec* NewTask(CFStringRef name, CFStringRef verb);

    bool IsQuitting() { return i_quittingB.Get(); }
    void SetQuitting() { i_quittingB.Set(true); }

    // The dirty-marking switch: the preference store, the library and the
    // playlists mark themselves dirty only while it is on. Answers the
    // previous state.
    bool CanSetDirty() const { return i_setDirtyOKB.load(); }
    bool SetCanSetDirty(bool on) { return i_setDirtyOKB.exchange(on); }

    // Set when quitting starts; never cleared.
    CMutexT<bool> i_quittingB;
    // Raised by every ScCallback; read without a lock.
    std::atomic<int> i_callbackDepth{0};
    // The thread system, owned.
    CThreads* i_threads = nullptr;
    // Owned; see GetTaskMgr.
    CTaskMgr* i_taskMgrP = nullptr;

private:
    std::atomic<bool> i_startup{true};
    std::atomic<bool> i_setDirtyOKB{true};
    std::vector<CDlgProgress*> i_scopes;
    std::atomic<bool> i_logSwitches[2] = {true, true};
    std::mutex i_callbacksMutex;
    std::deque<CMainThreadProc*> i_callbacks;
    std::mutex i_postEventsMutex;
    std::deque<std::pair<unsigned, void*>> i_postEvents;
    std::mutex i_shutdownMutex;
    std::vector<void (*)()> i_shutdownHooks;
};

// The one application state, or null before it is built and after it is gone.
extern CAppState* gApp;

// Marks the application as inside a callback while in scope.
class ScCallback {
public:
    ScCallback() {
        if (gApp) ++gApp->i_callbackDepth;
    }
    ~ScCallback() {
        if (gApp) --gApp->i_callbackDepth;
    }
    ScCallback(const ScCallback&) = delete;
    ScCallback& operator=(const ScCallback&) = delete;
};

// Turns the application's dirty-marking switch on or off for the scope.
class ScSetDirtyOK {
public:
    explicit ScSetDirtyOK(bool on) : i_savedB(gApp ? gApp->SetCanSetDirty(on) : true) {}
    ~ScSetDirtyOK() {
        if (gApp) gApp->SetCanSetDirty(i_savedB);
    }
    ScSetDirtyOK(const ScSetDirtyOK&) = delete;
    ScSetDirtyOK& operator=(const ScSetDirtyOK&) = delete;

private:
    bool i_savedB;
};

// Asks whether to stop the program. Until dialogs exist the question is
// only logged.
class MT_CrashPlease : public CMainThreadProc {
public:
    explicit MT_CrashPlease(const char* message);
    void operator()() override;

private:
    const char* i_messageP;
};

// On a preemptive thread, asks whether to stop the program; elsewhere nothing.
void AssertMainThread_PleaseCrash();

// The Qt application object that receives posted events; null (with the
// assertion "appP") when there is none.
QObject* GetAppObject();
