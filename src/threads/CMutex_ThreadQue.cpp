/*
 * A work queue served by one preemptive worker thread, which takes elements in order and runs each
 * one's procedure and then its completion, the procedure optionally on the main thread. push_back
 * appends and wakes the worker through i_wakeSem; the worker respects a running limit with
 * one-shot allowances past it, and counts taken elements in i_procsRunningS until proc_done.
 * Queued and finished counts go to a task row. Stopping sets kill, wakes the worker and waits on
 * i_exitedSem; on the main thread it also runs, through CQueMainRelay, any element the worker is
 * waiting to have run there, so neither thread waits on the other forever.
 */
#include "threads/CMutex_ThreadQue.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

CThreads* Threads() {
    return gApp ? gApp->i_threads : nullptr;
}

// A task row for a queue's progress; none without a task manager or while
// the application quits.
constexpr int noErr = 0;

CPW_TaskRec* NewQueTask() {
    CTaskMgr* taskMgr = CTaskMgr::Get();
    if (!taskMgr || (gApp && gApp->IsShutdown())) return nullptr;
    return taskMgr->AddTask(nullptr, nullptr);
}

} // namespace

// The hand-over of one queue element from its worker to the main thread: the
// posted event and the waiting worker each hold it, and the element runs
// once, by whichever comes first: the event's delivery, or the main thread
// running it directly while it stops the queue (the event then finds nothing
// to do). So a queue stopped on the main thread never waits for an event
// that will not be delivered any more.
class CQueMainRelay : public CMainThreadProc {
public:
    // i_ran is prepared before the relay is posted, so the worker's wait lasts until Run signals.
    explicit CQueMainRelay(CT_QueElement* element)
        : CMainThreadProc("CT_QueMainThread", false), i_elementP(element), i_ran("queue element on the main thread") {
        i_ran.FirstWait();
    }
    CQueMainRelay(const CQueMainRelay&) = delete;
    CQueMainRelay& operator=(const CQueMainRelay&) = delete;

    // Runs the element unless it ran, and lets the worker go on. Main thread.
    void Run() {
        CT_QueElement* element;
        {
            // Taking the element under the mutex makes the run one-shot: event delivery and
            // WaitForWorkerExit may both call Run, and only the first gets a non-null element.
            std::lock_guard lock(i_mutex);
            element = std::exchange(i_elementP, nullptr);
        }
        if (!element) return;
        i_result = element->call(false);
        // Signalled only after the result is stored, so WaitResult reads it after its wait.
        i_ran.signal();
    }
    // Blocks the worker until the element ran; its status.
    int WaitResult() {
        // The main thread still needs the element until it signals.
        ScDisableInterruption noInterrupt;
        i_ran.wait(kWait_Forever);
        return i_result;
    }
    void Retain() { ++i_refs; }
    void Release() {
        // The last of the two releases deletes; the destructor is private, so only Release can.
        if (--i_refs == 0) delete this;
    }

private:
    ~CQueMainRelay() override = default;
    // Delivery calls this and then completion, so the event's reference goes whether or not the
    // element still had to run.
    void operator()() override { Run(); }
    // The event's part is done: its reference goes.
    void completion() override { Release(); }

    std::mutex i_mutex;
    CT_QueElement* i_elementP;
    int i_result = 0;
    CSemaphore i_ran;
    // The worker's and the event's.
    std::atomic<int> i_refs{2};
};

// ---------------------------------------------------------------------------
// CT_QueElement

CT_QueElement& CT_QueElement::operator=(const CT_QueElement& other) {
    i_queP = other.i_queP;
    i_proc = other.i_proc;
    i_completion = other.i_completion;
    i_dataP = other.i_dataP;
    i_data2 = other.i_data2;
    i_task_error = other.i_task_error;
    return *this;
}

int CT_QueElement::call(bool onMainThread) {
    if (!i_proc) {
        // Taken elements are counted running; a missing procedure finishes too.
        if (i_queP) i_queP->proc_done(true);
        return kQue_NoProc;
    }
    if (onMainThread) {
        // The work's own status is not passed on.
        if (!IsPreemptiveThread()) {
            // Already on the main thread: CT_QueMainThread runs the element in its constructor,
            // and its result is dropped.
            CT_QueMainThread runOnMain(this);
            return 0;
        }
        // The relay is registered before posting so that a main thread stopping the queue can run
        // it directly; the element's call(false) there does the proc_done. The worker then
        // unregisters it and drops its own reference.
        auto* relay = new CQueMainRelay(this);
        if (i_queP) i_queP->SetMainRelay(relay);
        QCustomEvent::post(kEventApplication_CallProc, relay);
        relay->WaitResult();
        if (i_queP) i_queP->SetMainRelay(nullptr);
        relay->Release();
        return 0;
    }
    // kQue_StillRunning leaves the element counted as running for a later proc_done; any other
    // status finishes it and wakes the worker.
    int status = CallMapped([this] { return i_proc(this, 0); });
    if (status == kQue_StillRunning) return 0;
    if (i_queP) i_queP->proc_done(true);
    return status;
}

// The status is stored in i_task_error for the completion routine to read; a non-zero earlier
// value asserts first.
int CT_QueElement::completion(int status) {
    if (!i_completion) {
        PostAlert(ErrStr("No Completion Routine", kQue_NoProc).c_str(), nullptr);
        return kQue_NoProc;
    }
    if (i_task_error != 0) SS_ASSERT(i_task_error == noErr);
    i_task_error = status;
    return CallMapped([this] { return i_completion(this, 0); });
}

// ---------------------------------------------------------------------------
// CMutex_ThreadQue

CMutex_ThreadQue::CMutex_ThreadQue(const char* name, bool callOnMainThread, bool showProgress)
    : i_wakeSem(name), i_exitedSem(name), i_mainThreadB(callOnMainThread), i_showProgressB(showProgress),
      i_name(name ? name : "") {
    i_wakeSem.FirstWait();
    i_exitedSem.FirstWait();
    Logf("-------------- Creating Que: %s\n", i_name.utf8_cstr());
}

// StopWorker comes first, so the worker has exited before the elements and the task row go.
CMutex_ThreadQue::~CMutex_ThreadQue() {
    StopWorker();
    ScMutex lock(this);
    i_elems.clear();
    if (i_taskRecP) i_taskRecP->Delete();
    i_taskRecP = nullptr;
    delete i_progDataP;
    i_progDataP = nullptr;
}

// i_stoppedB makes this run once: the derived destructor's call and then the base's second call
// return at once.
void CMutex_ThreadQue::StopWorker() {
    bool started;
    long forkRef;
    {
        ScMutex lock(this);
        if (i_stoppedB) return;
        i_stoppedB = true;
        Logf("v-------------- Deleting Que: %s\n", i_name.utf8_cstr());
        i_deletingB.Set(true);
        set_kill(true);
        started = i_startedB;
        forkRef = i_forkRef;
    }
    // Lets a worker parked in wait_for_wakeup_or_kill see the kill.
    i_wakeSem.signal();
    // A queue that never had a worker has nothing to wait for.
    if (started && forkRef) {
        // The worker may be blocked in a relay waiting for this thread; WaitForWorkerExit runs
        // such relays until the worker flags its exit.
        if (IsMainThread()) WaitForWorkerExit();
        i_exitedSem.wait(IsMainThread() ? kWait_PostedAndTimers : kWait_Forever);
        // Signals back what it took, so a later wait on i_exitedSem, in kill or a second stop,
        // also passes.
        i_exitedSem.signal();
        while (Threads() && Threads()->Fork_GetInfo(forkRef)) IdleDuration(0.01f, kWait_PostedAndTimers);
    }
    Logf("^-------------- Deleted Que: %s\n", i_name.utf8_cstr());
}

// Polls every 5 ms; the relay is retained under the lock, so it cannot be deleted between reading
// i_mainRelayP and running it.
void CMutex_ThreadQue::WaitForWorkerExit() {
    while (!i_workerExitedB.load()) {
        CQueMainRelay* relay = nullptr;
        {
            ScMutex lock(this);
            relay = i_mainRelayP;
            if (relay) relay->Retain();
        }
        if (relay) {
            relay->Run();
            relay->Release();
        }
        IdleDuration(0.005f, kWait_PostedAndTimers);
    }
}

void CMutex_ThreadQue::SetMainRelay(CQueMainRelay* relay) {
    ScMutex lock(this);
    i_mainRelayP = relay;
}

// Trampolines stored in queue elements; an element that is null or has a null i_queP gets
// kQue_NoProc.
int CMutex_ThreadQue::CB_S_Operator(CT_QueElement* element, int status) {
    if (!element || !element->i_queP) return kQue_NoProc;
    return element->i_queP->ElementProc(status, element);
}

int CMutex_ThreadQue::CB_S_ThreadQCompletion(CT_QueElement* element, int status) {
    if (!element || !element->i_queP) return kQue_NoProc;
    return element->i_queP->ElementCompletion(status, element);
}

int CMutex_ThreadQue::CB_S_RunQue(void* queue, int) {
    static_cast<CMutex_ThreadQue*>(queue)->RunQue();
    return 0;
}

// Deletes the queue only when it is marked killed.
int CMutex_ThreadQue::CB_S_DelQue(void* queue, int) {
    auto* que = static_cast<CMutex_ThreadQue*>(queue);
    if (que && que->i_killB.Get()) delete que;
    return 0;
}

// The worker loop ends only through i_exitB, set by kill(true) or here once the queue is killed
// with nothing queued; until then an empty queue sleeps on i_wakeSem.
void CMutex_ThreadQue::CB_ActualRunQue() {
    while (!i_exitB.Get()) {
        bool waiting;
        {
            ScMutex lock(this);
            waiting = !i_elems.empty();
        }
        if (!waiting) {
            if (i_killB.Get()) {
                ScMutex lock(this);
                if (i_elems.empty()) i_exitB.Set(true);
            } else {
                wait_for_wakeup_or_kill();
            }
            continue;
        }

        // Once aborted, the limit is ignored and every remaining element is taken and completed
        // with kQue_Aborted without running.
        bool stopping = get_abort(false);
        bool allowedOnly = false;
        {
            ScMutex lock(this);
            short limit = stopping ? 0 : i_procsMaxS;
            // At the limit only an element matching an allowance may start; with none the worker
            // sleeps until i_wakeSem is signalled. Example: limit 1, one running, allowance X:
            // only the first element whose i_data2 is X is taken.
            if (limit > 0 && i_procsRunningS >= limit) {
                if (i_allowSet.empty()) {
                    lock.release();
                    wait_for_wakeup_or_kill();
                    continue;
                }
                allowedOnly = true;
            }
        }

        CT_QueElement element = pull_front(allowedOnly);
        // Nothing could be taken: the queue emptied meanwhile, or no element matches the
        // allowance.
        if (!element.i_queP) {
            // Only elements that are not allowed past the limit wait.
            if (allowedOnly) wait_for_wakeup_or_kill();
            continue;
        }
        int status;
        if (stopping) {
            status = kQue_Aborted;
            // Taken means counted running: it is finished now, or a queue with
            // a limit would never run again.
            proc_done(false);
        } else {
            status = element.call(i_mainThreadB);
        }
        // Every taken element gets its completion on the worker thread, aborted or not.
        element.completion(status);
    }
    // WaitForWorkerExit polls the flag; StopWorker and kill wait on the semaphore.
    i_workerExitedB.store(true);
    i_exitedSem.signal();
}

// i_startedB makes this one-shot for the queue's life, so a second StartQue forks no second
// worker; kill is cleared before the fork, or the new worker would find it set and exit once
// empty.
void CMutex_ThreadQue::StartQue() {
    {
        ScMutex lock(this);
        if (i_startedB) return;
        i_startedB = true;
    }
    Logf("Spawning new Que: %s\n", i_name.utf8_cstr());
    set_kill(false);
    long forkRef = CThreads::S_Fork(kThreadType_Preemptive, CB_S_RunQue, nullptr, this, i_name.c_str());
    // Stored under the lock, where StopWorker and kill read it to decide whether to wait.
    ScMutex lock(this);
    i_forkRef = forkRef;
}

// Unless the queue is being deleted, a killed queue goes through StartQue and any other has its
// abort cleared; the element is added and counted only when the lock is sound, and the wake comes
// after the lock is left.
void CMutex_ThreadQue::push_back(CT_QueElement& element) {
    {
        ScMutex lock(this);
        if (!i_deletingB.Get()) {
            if (i_killB.Get())
                StartQue();
            else
                i_abortB.Set(false);
        }
        if (!IsBroken()) {
            i_elems.push_back(element);
            update_progress(1, false);
        }
    }
    i_wakeSem.signal();
}

// As the single push, with one wake for the whole batch; an empty batch adds nothing but still
// wakes.
void CMutex_ThreadQue::push_back(std::deque<CT_QueElement>& elements) {
    {
        ScMutex lock(this);
        if (!i_deletingB.Get()) {
            if (i_killB.Get())
                StartQue();
            else
                i_abortB.Set(false);
        }
        if (!IsBroken() && !elements.empty()) {
            i_elems.insert(i_elems.end(), elements.begin(), elements.end());
            update_progress(long(elements.size()), false);
        }
    }
    i_wakeSem.signal();
}

// Takes the front element, or with allowedOnly the first whose i_data2 equals the first allowance;
// the copy gets i_queP = this and counts as running until proc_done. An allowance is used up only
// when its element is found.
CT_QueElement CMutex_ThreadQue::pull_front(bool allowedOnly) {
    CT_QueElement taken;
    ScMutex lock(this);
    auto it = i_elems.begin();
    if (allowedOnly) {
        SS_ASSERT(!i_allowSet.empty());
        if (i_allowSet.empty()) return taken;
        int64_t allowed = *i_allowSet.begin();
        while (it != i_elems.end() && it->i_data2 != allowed) ++it;
        // One pass per allowance, so that the next one can be given.
        if (it != i_elems.end()) i_allowSet.erase(i_allowSet.begin());
    }
    if (it == i_elems.end()) return taken;
    taken = *it;
    taken.i_queP = this;
    i_elems.erase(it);
    ++i_procsRunningS;
    return taken;
}

// Removes the first queued match before it runs; it was never counted running, so only the queued
// count drops.
bool CMutex_ThreadQue::pop_elem(void* data) {
    ScMutex lock(this);
    for (auto it = i_elems.begin(); it != i_elems.end(); ++it) {
        if (it->i_dataP == data) {
            i_elems.erase(it);
            update_progress(-1, false);
            return true;
        }
    }
    return false;
}

bool CMutex_ThreadQue::empty(bool alsoIdle) {
    ScMutex lock(this);
    if (IsBroken()) return false;
    return i_elems.empty() && (!alsoIdle || i_procsRunningS == 0);
}

bool CMutex_ThreadQue::all_complete() {
    ScMutex lock(this);
    return i_procsRunningS == 0;
}

short CMutex_ThreadQue::get_procs_running() {
    ScMutex lock(this);
    return IsBroken() ? -1 : i_procsRunningS;
}

void CMutex_ThreadQue::set_procs_max(short max) {
    {
        ScMutex lock(this);
        i_procsMaxS = max;
    }
    i_wakeSem.signal();
}

short CMutex_ThreadQue::get_procs_max() {
    ScMutex lock(this);
    if (IsBroken()) return -1;
    // An aborted queue reports a limit of 0, as the worker then takes everything to abort it.
    return get_abort(false) ? 0 : i_procsMaxS;
}

// The pointer is stored as an integer, compared with each element's i_data2 in pull_front; one
// allowance at a time is expected.
void CMutex_ThreadQue::allow_elem_with_this_data(void* value) {
    SS_ASSERT(IsMainThread());
    {
        ScMutex lock(this);
        SS_ASSERT(i_allowSet.size() == 0);
        i_allowSet.insert(int64_t(reinterpret_cast<intptr_t>(value)));
    }
    i_wakeSem.signal();
}

// Counts a running element that was not taken through pull_front.
void CMutex_ThreadQue::proc_start() {
    ScMutex lock(this);
    ++i_procsRunningS;
}

// The count never drops below 0. When the last running element finishes with nothing queued and
// notification on, the drained procedure is taken and cleared under the lock, so it is called
// once, and called after the lock is left.
void CMutex_ThreadQue::proc_done(bool wake) {
    CMainThreadProc* drained = nullptr;
    {
        ScMutex lock(this);
        if (i_procsRunningS >= 1) {
            --i_procsRunningS;
            update_progress(-1, true);
            if (i_procsRunningS == 0 && i_elems.empty() && i_notifyB.Get() && i_drainedProcP) {
                drained = i_drainedProcP;
                i_drainedProcP = nullptr;
            }
        }
    }
    if (drained) drained->call(kCMT_Async);
    if (wake) i_wakeSem.signal();
}

// Progress counts queued elements as size and finished ones as written. Nothing is tracked while
// aborted or with progress off. The row and its data are made on the first positive delta; the row
// goes once written equals size. Example: three pushes show 0 / 3, three finishes reach 3 / 3 and
// delete it.
void CMutex_ThreadQue::update_progress(long delta, bool done) {
    if (get_abort(false) || !i_showProgressB) return;
    ScMutex lock(this);
    if (!i_progDataP) {
        SS_ASSERT(i_taskRecP == NULL);
        if (delta > 0 && !i_taskRecP) {
            i_taskRecP = NewQueTask();
            if (i_taskRecP) i_progDataP = new CPW_ProgData();
        }
    }
    if (i_progDataP && i_taskRecP) {
        CPW_ProgData& prog = *i_progDataP;
        if (delta < 0 && done) {
            prog.written += uint64_t(-delta);
        } else if (delta > 0) {
            prog.size += uint64_t(delta);
        } else if (delta < 0) {
            prog.size = prog.size > uint64_t(-delta) ? prog.size - uint64_t(-delta) : 0;
        } else {
            prog = CPW_ProgData();
        }
        // A failed row update aborts the queue and is treated as a reset.
        if (i_taskRecP->MT_UpdateData(i_progDataP, true) != 0) {
            i_abortB.Set(true);
            prog = CPW_ProgData();
            delta = 0;
        }
        if (prog.written == prog.size) {
            i_taskRecP->Delete();
            i_taskRecP = nullptr;
            delete i_progDataP;
            i_progDataP = nullptr;
        } else {
            SuperString verb;
            verb.ssprintf("%s: %d / %d", i_name.utf8_cstr(), int(prog.written), int(prog.size));
            i_taskRecP->UpdateVerbs(verb.ref(), nullptr);
        }
    }
    // A delta of 0, a reset or a failed update, also empties the queue.
    if (delta == 0) i_elems.clear();
}

void CMutex_ThreadQue::Progress_UpdateVerb(CFStringRef verb) {
    if (!i_showProgressB) return;
    ScMutex lock(this);
    if (i_taskRecP) i_taskRecP->UpdateVerbs(nullptr, verb);
}

CPW_TaskRec* CMutex_ThreadQue::GetTaskRec() {
    ScMutex lock(this);
    return i_taskRecP;
}

// With a task row the abort goes through its status, read by get_abort(true) and
// wait_for_wakeup_or_kill; without one the flag is set.
void CMutex_ThreadQue::abort() {
    {
        ScMutex lock(this);
        if (i_taskRecP)
            i_taskRecP->SetStatus(kQue_Aborted);
        else
            i_abortB.Set(true);
    }
    // A worker held at the limit must see the abort now.
    i_wakeSem.signal();
}

bool CMutex_ThreadQue::get_abort(bool withTask) {
    if (i_killB.Get() || i_abortB.Get()) return true;
    if (!withTask) return false;
    ScMutex lock(this);
    return i_taskRecP && i_taskRecP->GetStatus() != 0;
}

// Kill always sets abort too, and clearing it clears both.
void CMutex_ThreadQue::set_kill(bool kill) {
    i_abortB.Set(kill);
    i_killB.Set(kill);
}

// Without waitForExit only the flags are set. Otherwise the worker is told to exit even with
// elements queued, a progress reset clears the queue, and the worker is woken and waited for as in
// StopWorker.
int CMutex_ThreadQue::kill(bool waitForExit) {
    if (!waitForExit) {
        set_kill(true);
        return 0;
    }
    i_exitB.Set(true);
    {
        ScMutex lock(this);
        if (i_progDataP) update_progress(0, false);
    }
    set_kill(true);
    i_wakeSem.signal();
    bool started;
    {
        ScMutex lock(this);
        started = i_startedB && i_forkRef;
    }
    if (started) {
        if (IsMainThread()) WaitForWorkerExit();
        i_exitedSem.wait(kWait_PostedAndTimers);
        i_exitedSem.signal();
    }
    // Example: 2 running gives up to 4 turns, each handling one event with no wait and waking the
    // worker, ending early once empty and idle; a broken lock gives -2 and no turns.
    int turns = 2 * get_procs_running();
    for (int turn = 0; turn < turns; ++turn) {
        if (empty(true)) break;
        if (gApp) gApp->HandleOneEvent(0);
        i_wakeSem.signal();
    }
    return 0;
}

// Without a task row it sleeps until woken. With one it checks the row every 125 ms: a non-zero
// status resets progress, clearing the queue, and returns, as does the row going away.
void CMutex_ThreadQue::wait_for_wakeup_or_kill() {
    {
        ScMutex lock(this);
        if (!i_taskRecP) {
            lock.release();
            i_wakeSem.wait(kWait_Forever);
            return;
        }
    }
    for (;;) {
        {
            ScMutex lock(this);
            if (!i_taskRecP) return;
            if (i_taskRecP->GetStatus() != 0) {
                update_progress(0, false);
                return;
            }
        }
        // Any result but a time-out ends the wait.
        if (i_wakeSem.timed_wait(125) != kMPTimeoutErr) return;
    }
}

// ---------------------------------------------------------------------------
// CMutex_ThreadQue_MainThread

CMutex_ThreadQue_MainThread::CMutex_ThreadQue_MainThread()
    : CMutex_ThreadQue("Main Thread Que", true, false) {
    // One element at a time, its procedure run on the main thread, and the worker starts at once.
    i_procsMaxS = 1;
    StartQue();
}

CMutex_ThreadQue_MainThread::~CMutex_ThreadQue_MainThread() {
    // Stopped here so that, until the worker exits, its calls to ElementProc still reach this
    // class and not the base being destroyed.
    StopWorker();
}

// i_dataP is the CMainThreadProc pushed by its post(); main_thread_call may delete it through
// completion, and the incoming status is returned unchanged.
int CMutex_ThreadQue_MainThread::ElementProc(int status, CT_QueElement* element) {
    if (auto* proc = static_cast<CMainThreadProc*>(element->i_dataP)) proc->main_thread_call();
    return status;
}
