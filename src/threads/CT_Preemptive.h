#pragma once
// Work objects: derive, put the work in operator()(int) and the follow-up in
// completion(int), then call(name). The work runs on a new preemptive
// thread, the completion afterwards on the main thread; then the object
// deletes itself.

#include <chrono>

#include "threads/CMutex.h"

class CT_Preemptive {
public:
    CT_Preemptive() = default;
    CT_Preemptive(const CT_Preemptive&) = delete;
    CT_Preemptive& operator=(const CT_Preemptive&) = delete;

    // Stored only: thread priorities are not applied.
    virtual void SetPriority(int priority) { i_priority = priority; }
    // The work, on its own thread; receives the fork's start status (0).
    virtual int operator()(int status) = 0;
    virtual int Run(int status) { return (*this)(status); }
    // On the main thread with the fork's status.
    virtual int completion(int status) { return status; }
    virtual ~CT_Preemptive() = default;

    // Forks the work ("CT_Preemptive" when unnamed) and answers the fork id;
    // from then on the object belongs to its fork. 0 when it could not be
    // started: the caller then still owns the object.
    long call(const char* name);
    void Kill();

    static int CB_S_Func(void* data, int status);
    static int CB_S_Pre_Completion(void* data, int status);

    int i_priority = 0;
    // Deliver the completion through the "Main Thread Que".
    bool i_useMainQueB = false;
    long i_forkRef = 0;

private:
    // Guards i_forkRef while call() forks.
    CMutex i_callMutex;
};

// The cooperative shape; the thread system refuses cooperative forks.
class CT_Cooperative {
public:
    CT_Cooperative() = default;
    CT_Cooperative(const CT_Cooperative&) = delete;
    CT_Cooperative& operator=(const CT_Cooperative&) = delete;

    virtual void Reserved() {}
    virtual int operator()(int status) = 0;
    virtual int completion(int status) { return status; }
    virtual ~CT_Cooperative() = default;

    long call(const char* name);

    static int CB_S_Func(void* data, int status);
    static int CB_S_Coop_Completion(void* data, int status);
};

// Runs Body() every period, measured from deadline to deadline so that the
// body's own time does not make the period drift.
class CT_DriftFree : public CT_Preemptive {
public:
    using Clock = std::chrono::steady_clock;

    explicit CT_DriftFree(long periodUs) { i_periodUs.Set(periodUs); }

    int operator()(int status) override;
    virtual void Stop() { i_stopB.Set(true); }
    virtual void Body() = 0;

    CMutexT<long> i_periodUs;
    CMutex_bool i_stopB;

protected:
    // The clock the deadlines are read from and the wait for the next one
    // (cut short by a forced kill); tests put in a clock of their own.
    virtual Clock::time_point Now() { return Clock::now(); }
    virtual void WaitUntil(Clock::time_point deadline);
};

// Counts running network threads in the thread system while in scope.
class ScNetThread {
public:
    ScNetThread();
    ~ScNetThread();
    ScNetThread(const ScNetThread&) = delete;
    ScNetThread& operator=(const ScNetThread&) = delete;
};

// The kill self-test's worker: blocks on a fresh semaphore without limit.
class MT_TestThreadKill : public CT_Preemptive {
public:
    MT_TestThreadKill() { i_priority = 1; }
    int operator()(int status) override;
};
