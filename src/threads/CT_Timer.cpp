/*
 * Runs timers on the main thread as thread-system timer forks. call() registers a CT_Timer as a
 * fork; each tick reaches CB_Timer, which runs operator() and turns its result into keep-firing or
 * stop. Interval changes made on a worker thread are posted to the main thread and looked up there
 * by fork id, so a timer that ended meanwhile is skipped. s_curTimerP names the timer whose
 * callback is running. AvoidRecursiveTimer stops that timer and parks its interval in
 * i_pendingInterval with i_deferB set, and CB_Timer re-applies the interval once the callback
 * returns.
 */
#include "threads/CT_Timer.h"

#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"
#include "threads/QkTimer.h"
#include "threads/ThreadTimers.h"

// Main-thread state: null outside any timer callback, and restored by CB_Timer when a nested
// callback returns.
CT_Timer* CT_Timer::s_curTimerP = nullptr;

namespace {

// Starts a timer on the main thread for a worker that waits.
class ForkTimerOnMainThread : public CMainThreadProc {
public:
    explicit ForkTimerOnMainThread(CT_Timer* timer)
        : CMainThreadProc("ForkTimerOnMainThread", true), i_timerP(timer) {}
    // Runs on the main thread; i_forkRef stays 0 when the fork could not be started.
    void operator()() override { i_forkRef = i_timerP->call(); }

    CT_Timer* i_timerP;
    long i_forkRef = 0;
};

// An interval change from a worker, delivered by fork id so that it never
// reaches a timer that has ended meanwhile.
class MT_SetFireInterval : public CMainThreadProc {
public:
    MT_SetFireInterval(long forkRef, double seconds)
        : CMainThreadProc("MT_SetFireInterval", false), i_forkRef(forkRef), i_seconds(seconds) {}
    void operator()() override {
        // Posted work may run after shutdown has begun, when gApp or its thread system is gone;
        // the change is then dropped.
        if (!gApp || !gApp->i_threads) return;
        if (APP_TimerForkData* timer = gApp->i_threads->Fork_GetTimer(i_forkRef))
            timer->SetFireInterval(i_seconds);
    }

private:
    long i_forkRef;
    double i_seconds;
};

} // namespace

APP_TimerForkData::~APP_TimerForkData() {
    delete i_timerRef;
}

void APP_TimerForkData::MainThread_NonLatent_SetFireInterval(double seconds) {
    i_fireInterval = seconds;
    if (i_timerRef) i_timerRef->setFireInterval(seconds);
}

void APP_TimerForkData::SetFireInterval(double seconds) {
    // From a worker the change is queued asynchronously and applied on the main thread by fork id;
    // a timer not yet started has fork id 0 and is not reached.
    if (IsPreemptiveThread()) {
        CT_Timer* timerP = dynamic_cast<CT_Timer*>(this);
        SS_ASSERT(timerP);
        if (!timerP) return;
        long ref = timerP->i_forkRef;
        SS_ASSERT(ref);
        if (!ref) return;
        (new MT_SetFireInterval(ref, seconds))->call(kCMT_Async);
        return;
    }
    SS_ASSERT(GetTimerRef());
    if (!GetTimerRef()) return;
    CT_Timer* timer = dynamic_cast<CT_Timer*>(this);
    // While the running timer is deferred by AvoidRecursiveTimer, a new interval only replaces the
    // parked one, and the timer stays stopped until CB_Timer applies it after the callback.
    if (timer && timer == CT_Timer::s_curTimerP && timer->i_deferB) {
        timer->i_pendingInterval = seconds;
        return;
    }
    MainThread_NonLatent_SetFireInterval(seconds);
}

long APP_TimerForkData::GetForkRef() {
    CT_Timer* timerP = dynamic_cast<CT_Timer*>(this);
    SS_ASSERT(timerP);
    if (!timerP) return 0;
    long ref = timerP->i_forkRef;
    SS_ASSERT(ref);
    return ref;
}

void APP_TimerForkData::SetTimerRef(QObject* timer) {
    i_timerRef = dynamic_cast<QkTimer*>(timer);
}

int APP_TimerForkData::CB_S_Timer(void* data, int) {
    return static_cast<APP_TimerForkData*>(data)->CB_Timer();
}

int APP_TimerForkData::CB_S_TimerCompletion(void* data, int status) {
    return static_cast<APP_TimerForkData*>(data)->CB_TimerCompletion(status);
}

int CT_Timer::CB_Timer() {
    // A killed timer is stopped with -1, and kTimer_StopQuietly ends its fork without an alert,
    // before operator() could run again.
    if (i_killB) {
        SetFireInterval(-1);
        return kTimer_StopQuietly;
    }
    SS_ASSERT(IsMainThread());
    // Saving and restoring the outer timer lets a timer that fires inside another timer's callback
    // leave the outer one current again afterwards.
    CT_Timer* outer = s_curTimerP;
    s_curTimerP = this;
    int result = CallMapped([this] { return (*this)(); });
    s_curTimerP = outer;
    // i_deferB is cleared before SetFireInterval so the parked interval is really applied instead
    // of being parked again.
    if (i_deferB) {
        i_deferB = false;
        double pending = i_pendingInterval;
        i_pendingInterval = -1;
        SetFireInterval(pending);
    }
    // -614 keeps firing but skips AfterFire; any other non-zero result, -613 and -615 included, is
    // returned unchanged; 0 runs AfterFire and keeps firing.
    if (result == kTimer_KeepFiringNoAfter) return kTimer_KeepFiring;
    if (result != 0) return result;
    AfterFire();
    return kTimer_KeepFiring;
}

void CT_Timer::AfterFire() {
    SetFireInterval(GetFireInterval());
}

long CT_Timer::call() {
    if (IsPreemptiveThread()) {
        // The fork is made synchronously on the main thread, where the nested call() sets
        // i_forkRef before this returns.
        ForkTimerOnMainThread start(this);
        start.call(kCMT_Sync);
        return start.i_forkRef;
    }
    long id = CThreads::S_Fork(i_idleB ? kThreadType_IdleTimer : kThreadType_Timer, CB_S_Timer,
                               CB_S_TimerCompletion, this, i_timerName);
    i_forkRef = id;
    return id;
}

void SetForkTimerFireInterval(long forkRef, double seconds) {
    if (!forkRef) return;
    // Fork id 0 names no timer and is ignored; from other threads the change is posted to the main
    // thread as an MT_SetFireInterval.
    if (!IsMainThread()) {
        (new MT_SetFireInterval(forkRef, seconds))->call(kCMT_Post);
        return;
    }
    if (!gApp || !gApp->i_threads) return;
    if (APP_TimerForkData* timer = gApp->i_threads->Fork_GetTimer(forkRef)) timer->SetFireInterval(seconds);
}

CT_Timer* CT_Timer::GetCurrent() {
    // s_curTimerP describes only the main thread, so workers always get null.
    return IsPreemptiveThread() ? nullptr : s_curTimerP;
}

void CT_Timer::AvoidRecursiveTimer() {
    if (IsPreemptiveThread()) return;
    CT_Timer* timer = s_curTimerP;
    // With an interval of 0.5, the timer is stopped now, 0.5 is parked in i_pendingInterval, and
    // CB_Timer restores it when the callback returns.
    if (!timer || timer->i_fireInterval == -1) return;
    double interval = timer->i_fireInterval;
    timer->MainThread_NonLatent_SetFireInterval(-1);
    timer->i_pendingInterval = interval;
    timer->i_deferB = true;
}
