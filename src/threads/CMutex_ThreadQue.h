#pragma once
// Worker queues: first-in, first-out work elements run by one worker fork
// of the queue's own, optionally on the main thread, with progress shown as
// a task row.

#include <atomic>
#include <cstdint>
#include <deque>
#include <set>

#include "foundation/SuperString.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"

class CMutex_ThreadQue;
class CMainThreadProc;
class CQueMainRelay;
struct CPW_ProgData;
class CPW_TaskRec;

// Queue status codes.
enum : int {
    kQue_StillRunning = -16, // the element finishes elsewhere and calls proc_done
    kQue_Aborted = -27,
    kQue_NoProc = -50,
};

struct CT_QueElement;
using CT_QueProc = int (*)(CT_QueElement* element, int status);

struct CT_QueElement {
    CT_QueElement() = default;
    CT_QueElement(const CT_QueElement& other) { *this = other; }
    virtual ~CT_QueElement() = default;
    virtual CT_QueElement& operator=(const CT_QueElement& other);

    // Runs the work (on the main thread when asked, the worker waiting);
    // -50 without a procedure.
    int call(bool onMainThread);
    // Runs the completion with `status` stored in i_task_error.
    int completion(int status);

    CMutex_ThreadQue* i_queP = nullptr;
    CT_QueProc i_proc = nullptr;
    CT_QueProc i_completion = nullptr;
    void* i_dataP = nullptr;
    int64_t i_data2 = 0;
    int32_t i_task_error = 0;
};

class CMutex_ThreadQue : public CMutex {
public:
    CMutex_ThreadQue(const char* name, bool callOnMainThread, bool showProgress);
    ~CMutex_ThreadQue() override;

    // The worker loop; runs until the queue is told to exit.
    virtual void CB_ActualRunQue();
    // The worker's entry; every queue forwards it to CB_ActualRunQue.
    virtual void RunQue() = 0;
    // Per-element hooks for elements whose work the queue class does.
    virtual int ElementProc(int status, CT_QueElement*) { return status; }
    virtual int ElementCompletion(int status, CT_QueElement*) { return status; }

    static int CB_S_Operator(CT_QueElement* element, int status);
    static int CB_S_ThreadQCompletion(CT_QueElement* element, int status);
    static int CB_S_RunQue(void* queue, int status);
    // A fork completion that deletes a killed queue.
    static int CB_S_DelQue(void* queue, int status);

    // Starts the worker, once per queue.
    void StartQue();
    void push_back(CT_QueElement& element);
    void push_back(std::deque<CT_QueElement>& elements);
    CT_QueElement pull_front(bool allowedOnly);
    bool pop_elem(void* data);

    bool empty(bool alsoIdle);
    bool all_complete();
    short get_procs_running();
    void set_procs_max(short max);
    short get_procs_max();
    void allow_elem_with_this_data(void* value);

    void proc_start();
    void proc_done(bool wake);
    void update_progress(long delta, bool done);
    void Progress_UpdateVerb(CFStringRef verb);

    void abort();
    bool get_abort(bool withTask);
    void set_kill(bool kill);
    int kill(bool waitForExit);
    void wait_for_wakeup_or_kill();

    const SuperString& GetName() const { return i_name; }
    long GetForkRef() const { return i_forkRef; }
    CPW_TaskRec* GetTaskRec();

    // The element the worker has handed to the main thread and waits for;
    // null when none. Set and cleared by the worker.
    void SetMainRelay(CQueMainRelay* relay);

protected:
    // Ends the worker and waits for it. Queues with element hooks call it from
    // their own destructor so that no hook runs on a half-destroyed queue.
    // On the main thread, an element the worker waits for is run here: the
    // event that would run it may never be delivered once the program quits.
    void StopWorker();
    // Waits on the main thread until the worker has left its loop, running
    // whatever element it hands over meanwhile.
    void WaitForWorkerExit();

    std::set<int64_t> i_allowSet;
    std::deque<CT_QueElement> i_elems;
    bool i_startedB = false;
    short i_procsRunningS = 0;
    short i_procsMaxS = 0;
    long i_forkRef = 0;
    CSemaphore i_wakeSem;
    CSemaphore i_exitedSem;
    CMutex_bool i_deletingB;
    CMutex_bool i_killB;
    CMutex_bool i_abortB;
    CMutex_bool i_exitB;
    CMutex_bool i_notifyB;
    CMainThreadProc* i_drainedProcP = nullptr;
    bool i_mainThreadB;
    bool i_showProgressB;
    CPW_ProgData* i_progDataP = nullptr;
    CPW_TaskRec* i_taskRecP = nullptr;
    SuperString i_name;

private:
    bool i_stoppedB = false;
    CQueMainRelay* i_mainRelayP = nullptr;
    std::atomic<bool> i_workerExitedB{false};
};

// The thread system's "Main Thread Que": main-thread procedures posted
// through it run strictly one after another.
class CMutex_ThreadQue_MainThread : public CMutex_ThreadQue {
public:
    CMutex_ThreadQue_MainThread();
    ~CMutex_ThreadQue_MainThread() override;
    void RunQue() override { CB_ActualRunQue(); }
    // Runs the element's data as a CMainThreadProc.
    int ElementProc(int status, CT_QueElement* element) override;
};
