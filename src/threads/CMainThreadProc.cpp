/*
 * Hands work from any thread to the main thread, and pumps the main thread's events while it
 * waits. A CMainThreadProc is run at once on the main thread, posted as a type-1000 event to the
 * Qt application object, or pushed onto the main-thread queue when i_useMainQueB is set.
 * DeliverCustomEvent unwraps a posted event and calls main_thread_call, which runs the work and
 * then completion. A synchronous call from a worker blocks on i_sem until completion signals, then
 * disposes the object itself. IdleDuration and QtLetTimersFire give bounded runs of the event loop
 * to code that waits on the main thread.
 */
#include "threads/CMainThreadProc.h"
#include "threads/CTimerSince.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CThreads.h"

// Qt's own locks are invisible to the thread sanitizer; the hand-over of a
// posted event is declared to it instead. g++ marks a sanitized build with
// __SANITIZE_THREAD__, clang before 16 only through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define SONVI_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONVI_UNDER_TSAN 1
#endif
#endif
#if defined(SONVI_UNDER_TSAN)
// The release on the posting side pairs with the acquire in DeliverCustomEvent on the same event
// address.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define SONVI_HANDOVER_RELEASE(p) __tsan_release(p)
#define SONVI_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
// Without the sanitizer both hand-over marks compile to nothing.
#define SONVI_HANDOVER_RELEASE(p) ((void)(p))
#define SONVI_HANDOVER_ACQUIRE(p) ((void)(p))
#endif

namespace {
constexpr unsigned kCmdsEventClass = 0x636d6473; // 'cmds'
} // namespace

// A static object survives Dispose; the semaphore takes the object's name.
CMainThreadProc::CMainThreadProc(const char* name, bool isStatic) : i_sem(name), i_staticB(isStatic) {}

CMainThreadProc::~CMainThreadProc() = default;

void CMainThreadProc::Dispose() {
    if (!i_staticB) delete this;
}

// kCMT_Post always posts, even on the main thread; any other type runs at once on the main thread;
// on a preemptive worker every type but kCMT_Sync posts and returns, and kCMT_Sync blocks until
// the main thread has run the work.
void CMainThreadProc::call(CMT_CallType type) {
    if (type == kCMT_Post) {
        post();
        return;
    }
    if (!IsPreemptiveThread()) {
        main_thread_call();
        return;
    }
    if (type != kCMT_Sync) {
        post();
        return;
    }
    // i_syncB must be set before post(), or completion could Dispose the object this thread still
    // waits on.
    i_sem.FirstWait();
    i_syncB = true;
    post();
    {
        // The main thread still holds this object until it signals.
        ScDisableInterruption noInterrupt;
        i_sem.wait(kWait_Forever);
    }
    // The waiting worker disposes, because completion only signals in the sync case.
    Dispose();
}

// The work and completion are guarded separately, so work that throws still reaches completion and
// a sync caller is still signalled.
void CMainThreadProc::main_thread_call() {
    try {
        (*this)();
    } catch (...) {
    }
    try {
        completion();
    } catch (...) {
    }
}

// Outside the sync case the object disposes itself here, deleting it unless static, so nothing may
// touch it once completion returns.
void CMainThreadProc::completion() {
    if (i_syncB) {
        i_sem.signal();
        return;
    }
    try {
        Dispose();
    } catch (...) {
    }
}

// With a missing gApp, thread set or queue it only raises an alert, and the object is not handed
// over at all.
void CMainThreadProc::post() {
    if (!i_useMainQueB) {
        if (gApp)
            gApp->PostEvent(kCmdsEventClass, kEventApplication_CallProc, this);
        else
            CThreads::PostEvent(kCmdsEventClass, kEventApplication_CallProc, this);
        return;
    }
    if (!gApp) {
        AssertAlert("gApp", __FILE__, __LINE__);
        return;
    }
    if (!gApp->i_threads) {
        AssertAlert("gApp->i_threads", __FILE__, __LINE__);
        return;
    }
    CMutex_ThreadQue_MainThread* queue = gApp->i_threads->i_mainQueP;
    if (!queue) {
        AssertAlert("mtqP", __FILE__, __LINE__);
        return;
    }
    // CB_S_Operator reaches the main-thread queue's ElementProc, which casts i_dataP back to this
    // object and calls main_thread_call.
    CT_QueElement element;
    element.i_proc = &CMutex_ThreadQue::CB_S_Operator;
    element.i_completion = &CMutex_ThreadQue::CB_S_ThreadQCompletion;
    element.i_dataP = this;
    queue->push_back(element);
}

void CMainThreadProc::Invoke(CMainThreadProc* proc) {
    if (proc) proc->main_thread_call();
}

// syncB true only raises an alert; the fork happens anyway and nothing waits for it. Returns the
// reference from S_Fork.
long CMainThreadProc::call_fork_preemptive(bool syncB) {
    if (syncB) AssertAlert("syncB == false", __FILE__, __LINE__);
    // Captureless, so it converts to the plain function pointer S_Fork takes; data is this.
    auto proc = [](void* data, int) -> int {
        static_cast<CMainThreadProc*>(data)->main_thread_call();
        return 0;
    };
    return CThreads::S_Fork(kThreadType_Preemptive, proc, nullptr, this, "Main Thread Fork Preemptive");
}

// ---------------------------------------------------------------------------

QCustomEvent::QCustomEvent(unsigned kind, void* data)
    : QEvent(kCustomEventType), i_eventKind(kind), i_dataP(static_cast<CMainThreadProc*>(data)) {
    // Any other kind alerts here, and call() then refuses the event.
    if (kind != kEventApplication_CallProc)
        AssertAlert("i_eventKind == kEventApplication_CallProc", __FILE__, __LINE__);
}

// With no application object nothing is posted, run or disposed; otherwise Qt owns the event after
// postEvent.
void QCustomEvent::post(unsigned kind, void* data) {
    QObject* app = GetAppObject();
    if (!app) return;
    auto* event = new QCustomEvent(kind, data);
    // Marked before postEvent, so the sanitizer sees the event's fields written before the
    // receiving thread's acquire.
    SONVI_HANDOVER_RELEASE(event);
    QCoreApplication::postEvent(app, event, Qt::NormalEventPriority);
}

// A non-sync procedure may already be deleted when this returns, since main_thread_call ends in
// completion.
bool QCustomEvent::call() {
    if (i_eventKind != kEventApplication_CallProc || !i_dataP) {
        AssertAlert("0", __FILE__, __LINE__);
        return false;
    }
    i_dataP->main_thread_call();
    return true;
}

void QCustomEvent::flush() {
    if (QObject* app = GetAppObject()) QCoreApplication::sendPostedEvents(app, kCustomEventType);
}

// The acquire comes before any read of the event. Other event types return false so the caller's
// own handling goes on; a refused or throwing call alerts and returns false, with the event still
// accepted.
bool DeliverCustomEvent(QEvent* event) {
    if (!event) return false;
    SONVI_HANDOVER_ACQUIRE(event);
    if (event->type() != kCustomEventType) return false;
    auto* custom = dynamic_cast<QCustomEvent*>(event);
    if (!custom) return false;
    AssertMainThread_PleaseCrash();
    event->accept();
    bool handled = false;
    try {
        handled = custom->call();
    } catch (...) {
        handled = false;
    }
    if (!handled) AssertAlert("handledB", __FILE__, __LINE__);
    return handled;
}

// ---------------------------------------------------------------------------
// Event pumping

namespace {

// The application object, when it exists and belongs to the calling thread.
QCoreApplication* OwnAppObject() {
    // Null when there is no application yet or the caller is not its thread, so pumping from a
    // worker does nothing.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) return nullptr;
    return app;
}

// One pump: posted type-1000 events, up to 0.1 s of the event loop, then gApp's main-thread
// callbacks.
void PumpPostedAndTimers() {
    QCoreApplication* app = OwnAppObject();
    if (!app) return;
    QCoreApplication::sendPostedEvents(app, kCustomEventType);
    QtLetTimersFire(0.1, false, false);
    if (gApp) gApp->DoMainThreadCallbacks();
}

} // namespace

// On the main thread at least one pass runs even for 0 s, and kWait_HandleEvents is capped at 1 s.
// Example: 0.5 s with 0.2 s gone asks HandleOneEvent for (0.3 * 60 + 0.5) = 18 ticks. Any other
// mode loops until the time is up without pumping.
void IdleDuration(float seconds, int mode) {
    if (IsPreemptiveThread()) {
        if (seconds > 0) MPDelay(seconds);
        return;
    }
    if (mode == kWait_HandleEvents && seconds > 1.0f) seconds = 1.0f;
    const auto start = std::chrono::steady_clock::now();
    float elapsed = 0;
    do {
        // Each pass waits only for what is left: an event that comes late in
        // the wait must not start a whole new one.
        const long ticks = mode == kWait_HandleEvents && seconds > elapsed ? (long)((seconds - elapsed) * 60 + 0.5) : 0;
        switch (mode) {
        case kWait_PumpAll:
            QtLetTimersFire(0.1, false, false);
            PumpPostedAndTimers();
            break;
        case kWait_HandleEvents:
            // Without gApp the ticks become seconds of a waiting run that also takes user input.
            if (gApp)
                gApp->HandleOneEvent(ticks);
            else
                QtLetTimersFire(ticks / 60.0, true, false);
            break;
        case kWait_PostedAndTimers:
            PumpPostedAndTimers();
            break;
        default:
            break;
        }
        // The steady clock keeps wall-clock changes from shortening or stretching the wait.
        elapsed = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
}

void QtLetTimersFire(double seconds, bool allowUserInput, bool waitForMore) {
    // Timers never run nested event loops.
    if (CurThreadIndex() < 0) return;
    if (!OwnAppObject()) return;
    // User input stays queued unless asked for, so a pump inside a long operation handles no
    // clicks or keys.
    QEventLoop::ProcessEventsFlags flags =
        allowUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    QEventLoop loop;
    if (waitForMore && seconds > 0) {
        // Sleeps until the first event, at most `seconds`; the guard's own
        // tick ends the wait when nothing else comes.
        QTimer guard;
        guard.setSingleShot(true);
        // At least 1 ms: a value under 1 ms would truncate to 0.
        guard.start(std::max(1, (int)(seconds * 1000)));
        loop.processEvents(flags | QEventLoop::WaitForMoreEvents);
        return;
    }
    // Here seconds caps, in ms, how long pending events are handled (0.1 s gives 100 ms); 0
    // handles only what is pending.
    if (seconds != 0)
        loop.processEvents(flags, (int)(seconds * 1000));
    else
        loop.processEvents(flags);
}

void DoEventAvail() {
    QtLetTimersFire(0.1, false, false);
}

// Example: 6 s since `since` returns true without pumping; 2 s pumps once and returns false.
bool QtFireTimersUnlessExpired(CTimerSince& since) {
    if (static_cast<float>(since.Elapsed()) > 5.0f) return true;
    QtLetTimersFire(0, false, false);
    return false;
}

void Carbon_DoEventAvail() {
    QtLetTimersFire(0.1, false, false);
}

// ---------------------------------------------------------------------------

CT_QueMainThread::CT_QueMainThread(CT_QueElement* element)
    : CMainThreadProc("CT_QueMainThread", true), i_elementP(element) {
    // The whole hand-over happens in the constructor; with i_syncB set, completion only signals
    // and never disposes this stack object.
    if (IsPreemptiveThread()) {
        i_sem.FirstWait();
        i_syncB = true;
        post();
        ScDisableInterruption noInterrupt;
        i_sem.wait(kWait_Forever);
    } else {
        main_thread_call();
    }
}

// Always an application event; i_useMainQueB is not consulted.
void CT_QueMainThread::post() {
    if (gApp)
        gApp->PostEvent(kCmdsEventClass, kEventApplication_CallProc, this);
    else
        CThreads::PostEvent(kCmdsEventClass, kEventApplication_CallProc, this);
}

void CT_QueMainThread::operator()() {
    // A null element records kQue_NoProc; call(false) runs the element on this thread, the main
    // thread here.
    i_result = i_elementP ? i_elementP->call(false) : kQue_NoProc;
}
