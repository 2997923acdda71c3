#pragma once
// The application as the base sees it: its lifecycle (start-up, quitting,
// callback depth, the dirty-marking switch), the thread system and task
// manager it owns, its main-thread callbacks and its own post events. The
// application object (src/app) is one; tests make a plain one.

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/LogType.h"
#include "foundation/SuperString.h"
#include "threads/CMainThreadProc.h"
#include "threads/CMutex.h"

// The application's own post events: class 'Sonv', a four-character kind and
// one pointer of data. 'Call' carries a CMainThreadProc and is never merged.
constexpr unsigned kAppEventClass = 0x536f6e76;    // 'Sonv'
constexpr unsigned kAppEvent_Call = 0x43616c6c;    // 'Call'
constexpr unsigned kAppEvent_BadSong = 0x42616453; // 'BadS'

class CDlgProgress;
class CPW_TaskRec;
class CTaskMgr;
class CThreads;
class QObject;

// A flag any thread reads without a lock.
class CAtomicFlag {
public:
    bool Get() const { return i_value.load(std::memory_order_acquire); }
    void Set(bool value) { i_value.store(value, std::memory_order_release); }

private:
    std::atomic<bool> i_value{false};
};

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

    // The innermost progress scope now open; without one, the current
    // progress scope (see SetProgressScope); else null.
    CDlgProgress* GetCurScope() const { return i_scopes.empty() ? i_progressScopeP : i_scopes.back(); }
    // The current progress scope: the window that work reporting progress
    // without a window of its own reports into (during start-up the start-up
    // window), which is no registered scope. Answers the one it replaces.
    CDlgProgress* SetProgressScope(CDlgProgress* scope) { return std::exchange(i_progressScopeP, scope); }
    // Whether the scope is one of the registered ones.
    bool IsRegisteredScope(const CDlgProgress* scope) const;
    // A scope added becomes the innermost; removing one takes out its first
    // occurrence only, keeping the order of the others.
    void AddScope(CDlgProgress* scope) { i_scopes.push_back(scope); }
    void RemoveScope(CDlgProgress* scope);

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

    // Queues a main-thread procedure to run at the next DoMainThreadCallbacks
    // and wakes the main thread.
    void AddMainThreadCallback(CMainThreadProc* proc);
    // Runs the queued procedures, oldest first, until none is left; nothing
    // without a thread system.
    void DoMainThreadCallbacks();
    // Lets events and timers run, waiting up to ticks/60 s for the first,
    // then handles the application's post events; exceptions are dropped.
    void HandleOneEvent(long ticks);
    // Wakes the main thread's event loop. Answers 0.
    int WakeUp();
    // The application's class 'Sonv' is queued here: 'Call' always, any other
    // kind merged with a queued one of its kind (which takes the new data);
    // every 'BadS' is counted. Any other class is posted as an application
    // event (its kind must be 'Call'). Answers 0.
    int PostEvent(unsigned eventClass, unsigned kind, void* data);
    // Once start-up has completed, handles the queued events in order, a
    // handler's own posts included; with clear, only the 'Call' events run
    // and the others are dropped.
    void HandlePostEvents(bool clear = false);
    void ClearPostEvents() { HandlePostEvents(true); }
    // The system clock or time zone changed: drops the cached system locale
    // and zone.
    virtual void HandleOSTimeChange();
    // Handles one queued event of a kind other than 'Call'.
    virtual void DoPostEvent(unsigned, void*) {}
    // The 'BadS' events posted since the last report.
    std::atomic<long> i_badSongCountL{0};

    // Arms (dirty) or stops the idle save; the song library calls it on the
    // main thread when it is marked dirty. Nothing until an application has
    // timers.
    virtual void IdleTimer_Save_SetDirty(bool) {}

    // Ends the process at once and abnormally, without any shutdown, for
    // states that must not occur.
    [[noreturn]] static void Crash();

    // The loading flag: the library is loaded at start-up, venues are
    // switched or other bulk work runs.
    virtual bool IsInitializing() const { return false; }
    // Whether Shift was held when the program started.
    virtual bool IsShiftAtLaunch() const { return false; }
    // Set around blocking main-thread work: forked sorts then run in place.
    std::atomic<bool> i_in_placeB{false};
    // Graphics idling is allowed; long library work clears it for its
    // duration (and the idle save waits meanwhile). Main thread.
    bool i_idleGraphicsB = true;
    // Lets the screen update during long main-thread work; the application
    // throttles it. Main thread.
    virtual void IdleGraphics(const char*) {}
    // A scope of ScIdleCallbacksDuringControlTracking begins or ends.
    virtual void ControlTracking(bool) {}

    // Run once as shutdown begins, newest first, while the thread system
    // still stands (a subsystem whose workers are forks ends them here).
    // Any thread; a hook added twice runs once.
    void AddShutdownHook(void (*hook)());

    // The task manager (made by CTaskMgr::PreAllocate, cleared by PostDispose).
    CTaskMgr* GetTaskMgr() const { return i_taskMgrP; }
    // A task record; null without a task manager or while quitting.
    CPW_TaskRec* NewTask(CFStringRef name, CFStringRef verb);

    // The quitting flag: set once quitting is confirmed and, in every case,
    // when the event loop has ended; never cleared. Any thread.
    bool IsShutdown() { return i_quittingB.Get(); }

    // Whether the user is scrubbing through the playing song (and, through
    // wasPlaying, whether it played when the scrub began), and whether the
    // producer's editor has a project loaded. The application answers from
    // the library's guarded flags; the base knows neither and says no. Any
    // thread.
    virtual bool IsScrubbing(bool* wasPlaying = nullptr) const {
        if (wasPlaying) *wasPlaying = false;
        return false;
    }
    virtual bool IsEditing() const { return false; }
    // While venues are being switched (ScSwitchingVenues) and while the user
    // tracks a control (ScIdleCallbacksDuringControlTracking): the
    // application answers, the base says no. Main thread.
    virtual bool IsSwitchingVenues() const { return false; }
    virtual bool IsControlTracking() const { return false; }
    void SetQuitting() { i_quittingB.Set(true); }

    // The dirty-marking switch: the preference store, the library and the
    // playlists mark themselves dirty only while it is on. Answers the
    // previous state.
    bool CanSetDirty() const { return i_setDirtyOKB.load(); }
    bool SetCanSetDirty(bool on) { return i_setDirtyOKB.exchange(on); }

    // Set when quitting starts; never cleared. Read without a lock: long
    // work (a sort, at every comparison) asks it all the time.
    CAtomicFlag i_quittingB;
    // Raised by every ScCallback; read without a lock.
    std::atomic<int> i_callbackDepth{0};
    // The thread system, owned.
    CThreads* i_threads = nullptr;
    // Owned; see GetTaskMgr.
    CTaskMgr* i_taskMgrP = nullptr;

protected:
    // Steps of shutdown the application runs in its own order; each runs
    // once, and whatever is left runs when this object goes.
    void RunShutdownHooks();
    void DisposeThreads();
    // Sets every switch of the start-up copy (not the preference store's).
    void InitLogSwitches(bool on) {
        for (auto& logSwitch : i_logSwitches) logSwitch = on;
    }

private:
    std::atomic<bool> i_startup{true};
    std::atomic<bool> i_setDirtyOKB{true};
    std::vector<CDlgProgress*> i_scopes;
    CDlgProgress* i_progressScopeP = nullptr;
    std::atomic<bool> i_logSwitches[kLogType_NUM] = {true, true, false, false};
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

// While a control is tracked the mouse loop holds posted main-thread calls
// back; the application idle delivers them meanwhile. Main thread.
class ScIdleCallbacksDuringControlTracking {
public:
    ScIdleCallbacksDuringControlTracking();
    ~ScIdleCallbacksDuringControlTracking();
    ScIdleCallbacksDuringControlTracking(const ScIdleCallbacksDuringControlTracking&) = delete;
    ScIdleCallbacksDuringControlTracking& operator=(const ScIdleCallbacksDuringControlTracking&) = delete;
};

// The application's IdleGraphics, on the main thread only; elsewhere nothing.
void IdleGraphics_IfMain(const char* label);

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

// Asks on the main thread whether to stop the program ("Crash?"); a worker
// waits for the answer. "Crash" ends the process, "Continue" goes on. An
// empty message asks with the standard text.
class MT_CrashPlease : public CMainThreadProc {
public:
    explicit MT_CrashPlease(const char* message);
    void operator()() override;

private:
    SuperString i_message;
};

// Code that must run on the main thread begins with this: on a worker
// (preemptive) thread it asks whether to stop the program; elsewhere nothing.
void AssertMainThread_PleaseCrash();

// The Qt application object that receives posted events; null (with the
// assertion "appP") when there is none.
QObject* GetAppObject();
