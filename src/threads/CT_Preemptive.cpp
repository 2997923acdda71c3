/*
 * Starts heap-allocated work objects as forks through CThreads::S_Fork. Static trampolines cast
 * the data pointer back to the object and run it; each completion runs the object's completion
 * hook, then deletes the object. The preemptive kind guards its stored fork id with i_callMutex,
 * so logging, Kill and the completion all see the stored value. Also here: a loop that repeats a
 * body on a fixed period, a guard that counts network threads, and a self-test that kills a
 * blocked fork.
 */
#include "threads/CT_Preemptive.h"

#include <chrono>

#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

CThreads* Threads() {
    return gApp ? gApp->i_threads : nullptr;
}

bool ThreadLogging() {
    return gApp && gApp->Logging(kLogType_Threads);
}

void ThreadLogLine(const SuperString& text, const SuperString& forkName) {
    Logf("%s%s%s%s\n", "ThreadLog: ", text.utf8_cstr(), ": ", forkName.utf8_cstr());
}

// "label: “message” (code) (0xHEX)".
SuperString ErrLine(const char* label, int err) {
    SuperString line = ErrStr(label, err);
    SuperString code;
    code.ssprintf(" (%d) (0x%X)", err, unsigned(err));
    line.append(code);
    return line;
}

} // namespace

long CT_Preemptive::call(const char* name) {
    // Held until the id is stored: the completion may run (and delete this
    // object) on the main thread before Fork has returned here.
    ScMutex lock(i_callMutex);
    i_forkRef = CThreads::S_Fork(kThreadType_Preemptive, CB_S_Func, CB_S_Pre_Completion, this,
                                 name ? name : "CT_Preemptive");
    return i_forkRef;
}

void CT_Preemptive::Kill() {
    long forkRef;
    {
        ScMutex lock(i_callMutex);
        forkRef = i_forkRef;
    }
    if (CThreads* threads = Threads()) threads->Kill(forkRef, false, true);
}

int CT_Preemptive::CB_S_Func(void* data, int status) {
    auto* thiz = static_cast<CT_Preemptive*>(data);
    bool logging = ThreadLogging();
    SuperString forkName;
    if (logging) {
        long forkRef;
        {
            ScMutex lock(thiz->i_callMutex);
            forkRef = thiz->i_forkRef;
        }
        if (CThreads* threads = Threads()) {
            ScMutex mapLock(threads->i_forkMap.GetMutex());
            if (APP_ForkInfo* info = threads->Fork_GetInfo(forkRef)) forkName = info->i_name.c_str();
        }
        ThreadLogLine("setting priority", forkName);
        ThreadLogLine(YesOrNoStr("Error", status != 0), forkName);
        ThreadLogLine(ErrLine("CT_Preemptive::CB_S_Func", status), forkName);
        ThreadLogLine(LogPtr_GetStr("thiz pointer", thiz), forkName);
        ThreadLogLine("invoking operator: START", forkName);
    }
    // Run is called even when the fork reports an error, and that status wins over Run's result.
    // Example: status 0 with Run answering -5 gives -5; status -27 gives -27 whatever Run answers.
    int result = thiz->Run(status);
    if (logging) {
        int combined = status != 0 ? status : result;
        ThreadLogLine("invoking operator: END", forkName);
        ThreadLogLine(YesOrNoStr("Error2", combined != 0), forkName);
        ThreadLogLine(ErrLine("CT_Preemptive::CB_S_Func", combined), forkName);
    }
    return status != 0 ? status : result;
}

int CT_Preemptive::CB_S_Pre_Completion(void* data, int status) {
    auto* dataP = static_cast<CT_Preemptive*>(data);
    SS_ASSERT(dataP);
    if (!dataP) return status;
    { ScMutex lock(dataP->i_callMutex); }
    int result;
    try {
        result = dataP->completion(status);
    } catch (...) {
        // The object is freed on every path, also when its completion throws, so no one may use it
        // once its fork has started.
        delete dataP;
        throw;
    }
    delete dataP;
    return status != 0 ? status : result;
}

long CT_Cooperative::call(const char* name) {
    return CThreads::S_Fork(kThreadType_Cooperative, CB_S_Func, CB_S_Coop_Completion, this,
                            name ? name : "CT_Cooperative");
}

int CT_Cooperative::CB_S_Func(void* data, int status) {
    int result = (*static_cast<CT_Cooperative*>(data))(status);
    return status != 0 ? status : result;
}

int CT_Cooperative::CB_S_Coop_Completion(void* data, int status) {
    Log("Calling CT_Cooperative::CB_S_Coop_Completion");
    auto* thiz = static_cast<CT_Cooperative*>(data);
    int result;
    try {
        result = thiz->completion(status);
    } catch (...) {
        delete thiz;
        throw;
    }
    delete thiz;
    return status != 0 ? status : result;
}

int CT_DriftFree::operator()(int) {
    Clock::time_point deadline = Now();
    do {
        try {
            // Exceptions from the body are swallowed so that one failed cycle does not end the
            // loop.
            Body();
        } catch (...) {
        }
        // From the previous deadline, not from the end of the body.
        deadline += std::chrono::microseconds(i_periodUs.Get());
        // The period is read again each cycle. Example with 100 ms: a body that once takes 150 ms
        // passes its deadline, so there is no wait. If the next body ends at 180 ms, the loop
        // waits 20 ms for the 200 ms deadline and is back in step.
        if (deadline > Now()) WaitUntil(deadline);
        // The interruption check and the stop flag both come after the wait, so the body runs at
        // least once and a stop ends the loop only after the current wait.
        if (ThreadInterruptionRequested()) return kThreadInterruptedErr;
    } while (!i_stopB.Get());
    return 0;
}

void CT_DriftFree::WaitUntil(Clock::time_point deadline) {
    Clock::time_point now = Clock::now();
    // The time left is converted to seconds for MPDelay, which can throw CThreadInterrupted out of
    // the loop on a forced kill.
    if (deadline > now) MPDelay(std::chrono::duration<double>(deadline - now).count());
}

ScNetThread::ScNetThread() {
    // Counts a live network thread for the guard's lifetime; with no app, nothing is counted.
    if (CThreads* threads = Threads()) threads->i_netThreads.increment();
}

ScNetThread::~ScNetThread() {
    if (CThreads* threads = Threads()) threads->i_netThreads.decrement();
}

int MT_TestThreadKill::operator()(int) {
    CSemaphore sem("MT_TestThreadKill");
    // Clears the stored initial signal, so the wait blocks until the kill interrupts it.
    sem.FirstWait();
    return sem.wait(kWait_Forever);
}

int CThreads::ThreadTest() {
    auto* test = new MT_TestThreadKill;
    long forkRef = test->call("kill thread");
    // On a 0 id the object is freed here; otherwise the fork's completion frees it.
    if (!forkRef) {
        delete test;
        return 0;
    }
    Kill(forkRef, false, false);
    return 0;
}
