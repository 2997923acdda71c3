#pragma once
// Main-thread timers: a CT_Timer is started with call() and fires its
// operator() every interval until its result or Kill() stops it.

#include <atomic>

class QObject;
class QkTimer;

// Results of a timer's work beyond 0 (keep firing).
enum : int {
    kTimer_KeepFiringNoAfter = -614,
    kTimer_StopQuietly = -613,
    kTimer_KeepFiring = -615,
};

class APP_TimerForkData {
public:
    APP_TimerForkData(const char* name, double seconds) : i_timerName(name), i_fireInterval(seconds) {}
    APP_TimerForkData(const APP_TimerForkData&) = delete;
    APP_TimerForkData& operator=(const APP_TimerForkData&) = delete;

    virtual void Reserved() {}
    virtual ~APP_TimerForkData();
    virtual double GetFireInterval() const { return i_fireInterval; }
    // The interval the fork starts with.
    virtual double GetStartInterval() const { return GetFireInterval(); }
    virtual void MainThread_NonLatent_SetFireInterval(double seconds);
    // The fork procedure, on the main thread at every tick.
    virtual int CB_Timer() { return 0; }
    // The fork's completion, on the main thread with the fork's status.
    virtual int CB_TimerCompletion(int) { return 0; }

    // Safe from any thread; -1 stops. Off the main thread only a started
    // CT_Timer may be changed, and the change reaches it by fork id.
    void SetFireInterval(double seconds);
    long GetForkRef();
    void SetTimerRef(QObject* timer);
    QkTimer* GetTimerRef() const { return i_timerRef; }

    static int CB_S_Timer(void* data, int status);
    static int CB_S_TimerCompletion(void* data, int status);

    const char* i_timerName;       // not owned
    QkTimer* i_timerRef = nullptr; // owned
    double i_fireInterval;         // seconds; -1 stopped
};

class CT_Timer : public APP_TimerForkData {
public:
    CT_Timer(const char* name, double seconds, bool idle = false)
        : APP_TimerForkData(name, seconds), i_idleB(idle) {}

    void Reserved() override {}
    int CB_Timer() override;
    // Re-applies the interval, which restarts a timer stopped meanwhile.
    virtual void AfterFire();
    // The periodic work: 0 or -614/-615 keep firing, -613 stops quietly,
    // anything else stops with an alert.
    virtual int operator()() = 0;
    // The next tick stops and deletes the timer.
    virtual void Kill() { i_killB = true; }

    // Starts the timer; from a worker, returns once it is registered on the
    // main thread. Afterwards the timer belongs to its fork.
    long call();

    static CT_Timer* GetCurrent();
    // Keeps the running timer from firing inside its own callback (a modal
    // loop); it resumes with its interval when the callback returns.
    static void AvoidRecursiveTimer();

    bool i_idleB = false;
    bool i_deferB = false;
    double i_pendingInterval = -1;
    std::atomic<long> i_forkRef{0};
    std::atomic<bool> i_killB{false};

    static CT_Timer* s_curTimerP;
};
