/*
 * Runs the program's worker threads and main-thread timers as fork records kept in a registry, and
 * keeps each thread's identity in thread-local storage. Fork registers a record and then starts
 * either a std::thread (retrying failed launches) or a QkTimer. The work itself runs through
 * CB_Fork, which sets up the thread's identity, calls the fork's procedure, runs its completion on
 * the main thread and then reaps the record. An atomic kill count lets only the first claimant,
 * either the fork's own thread or a killer, call Kill for a record; Kill waits within timeouts,
 * then detaches the thread and erases the record. Shutdown sweeps every record through
 * CForkMap::kill and waits for the registry to empty; Preallocate must run on the main thread
 * before IsMainThread can tell threads apart by id.
 */
#include "threads/CThreads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CT_Preemptive.h"
#include "threads/CT_Timer.h"
#include "threads/QkTimer.h"
#include "threads/ThreadTimers.h"

namespace {

// What the thread system knows of one thread. A thread it did not set up
// has none of the optional values.
struct ThreadTSS {
    // Set only by SetUpTSS: the thread's index (0 on the main thread, from the counter on
    // preemptive workers, minus the fork id on cooperative ones) and whether it is preemptive.
    std::unique_ptr<int> g_threadIndexL;
    std::unique_ptr<bool> g_preemptiveB;
    std::unique_ptr<bool> g_keep_shortcut_extensionB;
    std::unique_ptr<SuperString> g_threadNameStrP;
    std::unique_ptr<char[]> g_threadSprintfBuf;
    std::unique_ptr<CThreads::Globals> g_threadGlobalsP;
    // The stop token of the fork running on this thread, copied in by CB_S_Fork_Preemptive;
    // elsewhere a default token, which never reports a stop.
    std::stop_token stop;
    // Set by ScDisableInterruption; while true, stop requests are neither reported nor thrown.
    bool interruptionDisabledB = false;
    // The record of the worker fork running on this thread.
    const APP_ForkInfo* forkP = nullptr;
};

// Each thread gets its own copy, destroyed when that thread exits.
thread_local ThreadTSS t_tss;

// Stored by CThreads::Preallocate; until then it holds the default id, which IsMainThread treats
// as unknown.
std::atomic<std::thread::id> s_mainThreadID{};

constexpr double kKillTimeout = 4.0;
constexpr double kNoKillTimeout = 5184004.0; // 60 days and 4 s
// The current waits, changed by SetKillTimeouts: the first for an ordinary worker or for the
// registry to empty, the second for a "No Kill: " worker or timer.
std::atomic<double> s_killTimeout{kKillTimeout};
std::atomic<double> s_noKillTimeout{kNoKillTimeout};

std::mutex s_launchHookMutex;
// Called with the attempt number before each preemptive launch attempt. It is copied out under its
// lock, so it may be replaced while a launch runs, and what it throws decides whether Fork tries
// again.
std::function<void(int)> s_launchHook;

constexpr char kNoKillPrefix[] = "No Kill: ";
constexpr size_t kNoKillPrefixLen = sizeof(kNoKillPrefix) - 1;

// Forks and timers whose names start with this prefix get the long wait in Kill instead of the
// short one; a null name never matches.
bool HasNoKillPrefix(const char* name) {
    return name && std::strncmp(name, kNoKillPrefix, kNoKillPrefixLen) == 0;
}

CMutexT_IncDec<long>& ThreadIndexCounter() {
    // Made on first use and never destroyed, so it stays usable for threads that ask during static
    // destruction.
    static CMutexT_IncDec<long>* const s_counter = new CMutexT_IncDec<long>(0);
    return *s_counter;
}

bool LogThreads() {
    return gApp && gApp->Logging(kLogType_Threads);
}

// Lines written whenever logging is on; the rest only with "Log Threads".
bool IsAlwaysLogged(const char* event) {
    static const char* const kAlways[] = {"New Thread", "Entering Thread", "Exiting Thread",
                                          "Thread blocking", "was forced to kill thread"};
    for (const char* e : kAlways)
        if (std::strcmp(e, event) == 0) return true;
    return false;
}

void ThreadLog(const char* event) {
    if (IsAlwaysLogged(event) || LogThreads()) Logf("%s%s\n", "ThreadLog: ", event);
}

float SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

// A fork's completion, run on the main thread.
class MT_Completion : public CMainThreadProc {
public:
    MT_Completion(APP_ForkInfo* info, bool isStatic)
        : CMainThreadProc("MT_Completion", isStatic), i_forkInfoP(info) {}

    void operator()() override {
        APP_ForkInfo* info = i_forkInfoP;
        try {
            // The completion receives the procedure's result and its answer replaces it. If it
            // throws, the mapped code is kept only when no error was recorded: a result of 0 and a
            // thrown std::bad_alloc leave kExc_OutOfMemory.
            info->i_result = info->i_completion(info->i_dataP, info->i_result);
        } catch (...) {
            int code = MapCurrentException();
            if (info->i_result == 0) info->i_result = code;
        }
        // Set even after an exception, because ForkCompletion checks this flag and Kill waits on
        // it.
        info->completeB = true;
    }

private:
    APP_ForkInfo* i_forkInfoP;
};

void DetachThread(APP_ForkInfo* info) {
    // Destroying a joinable std::thread calls std::terminate, so it is detached before the handle
    // is released; the thread runs on with its own copy of the record's shared_ptr.
    if (info->i_threadP && info->i_threadP->joinable()) info->i_threadP->detach();
    info->i_threadP.reset();
}

} // namespace

// ---------------------------------------------------------------------------
// Exceptions

int MapCurrentException() {
    // Must be called inside a catch handler: the bare rethrow brings back the exception being
    // handled, and with none std::terminate is called. Handlers are tried in order, so the
    // specific classes come before std::exception.
    try {
        throw;
    } catch (int err) {
        return err;
    } catch (const std::bad_alloc&) {
        return kExc_OutOfMemory;
    } catch (const CInterprocessError&) {
        return kExc_Interprocess;
    } catch (const CThreadError&) {
        return kExc_Thread;
    } catch (const CThreadInterrupted&) {
        return kThreadInterruptedErr;
    } catch (const std::exception&) {
        return kExc_Other;
    } catch (...) {
        return kExc_Other;
    }
}

void ReportThreadAlert(const char* text) {
    PostAlert(text, nullptr);
}

// ---------------------------------------------------------------------------
// Per-thread identity

void SetUpTSS(int index, bool preemptive) {
    // Setting up a thread twice is reported but not refused; the new values replace the old ones.
    if (t_tss.g_threadIndexL) AssertAlert("g_threadIndexL.get() == NULL", __FILE__, __LINE__);
    t_tss.g_threadIndexL = std::make_unique<int>(index);
    t_tss.g_preemptiveB = std::make_unique<bool>(preemptive);
    // The buffer survives a second set-up, and the () zero-fills a new one.
    if (!t_tss.g_threadSprintfBuf) t_tss.g_threadSprintfBuf.reset(new char[CThreads::kSprintfBufSize]());
}

void SetUpThread(long index, bool keepExisting) {
    // An index of 0 asks for a preemptive worker with a fresh index; any other index is stored as
    // it is and the thread counts as non-preemptive. Example: CB_Fork passes -7 for cooperative
    // fork 7, so IsCooperativeThread answers true there.
    if (keepExisting && t_tss.g_threadIndexL) return;
    bool preemptive = index == 0;
    if (preemptive) index = NewThreadIndex();
    SetUpTSS((int)index, preemptive);
    // Every set-up resets the thread's shortcut-extension flag to false.
    ScKeepShortcutExt_Alloc();
}

void SetDownThread() {
    RunThreadEndHooks();
}

namespace {
std::mutex s_threadEndHooksMutex;
std::vector<void (*)()> s_threadEndHooks;
} // namespace

void AddThreadEndHook(void (*hook)()) {
    std::lock_guard lock(s_threadEndHooksMutex);
    // Each hook is stored only once, however often it is added.
    for (auto added : s_threadEndHooks)
        if (added == hook) return;
    s_threadEndHooks.push_back(hook);
}

void RunThreadEndHooks() {
    std::vector<void (*)()> hooks;
    {
        std::lock_guard lock(s_threadEndHooksMutex);
        // The hooks run from a copy made under the lock, so a hook may call AddThreadEndHook
        // without deadlocking; a hook added meanwhile runs only from the next call.
        hooks = s_threadEndHooks;
    }
    for (auto hook : hooks) hook();
}

int NewThreadIndex() {
    CMutexT_IncDec<long>& counter = ThreadIndexCounter();
    // A broken counter gives 0, which SetUpThread stores as it is; that thread still counts as
    // preemptive.
    if (counter.IsBroken()) return 0;
    return (int)counter.increment();
}

int CurThreadIndex() {
    return t_tss.g_threadIndexL ? *t_tss.g_threadIndexL : 0;
}

SuperString CurThreadIndexStr() {
    SuperString s;
    // Six columns wide: index 12 gives "    12".
    s.ssprintf("%6d", CurThreadIndex());
    return s;
}

bool IsPreemptiveThread() {
    return t_tss.g_preemptiveB && *t_tss.g_preemptiveB;
}

bool IsCooperativeThread() {
    // Also true on the main thread while a timer fork runs, because CB_Fork sets the index to
    // minus the fork id for the procedure's length.
    return CurThreadIndex() < 0;
}

bool IsMainThread() {
    std::thread::id main = s_mainThreadID.load();
    // Before Preallocate has stored the main thread's id, every thread not set up as preemptive
    // counts as the main thread.
    if (main == std::thread::id()) return !IsPreemptiveThread();
    return main == std::this_thread::get_id();
}

void SetThreadName(const char* name) {
    // A null name is stored as empty and is not passed to the system.
    t_tss.g_threadNameStrP = std::make_unique<SuperString>(name ? name : "");
    using SetNameFn = int (*)(pthread_t, const char*);
    // Looked up once at run time with the two-argument (thread, name) signature; where the symbol
    // is missing, only the stored name is set.
    static auto setName = reinterpret_cast<SetNameFn>(dlsym(RTLD_DEFAULT, "pthread_setname_np"));
    if (setName && name) {
        // The system keeps 15 bytes of a name.
        char shortName[16];
        std::strncpy(shortName, name, sizeof shortName - 1);
        shortName[sizeof shortName - 1] = '\0';
        setName(pthread_self(), shortName);
    }
}

SuperString CurThreadName() {
    return t_tss.g_threadNameStrP ? *t_tss.g_threadNameStrP : SuperString();
}

void ScKeepShortcutExt_Alloc() {
    t_tss.g_keep_shortcut_extensionB = std::make_unique<bool>(false);
}

bool ScKeepShortcutExt_Get() {
    // The flag is made only by ScKeepShortcutExt_Alloc, which SetUpThread and each timer run in
    // CB_Fork call. On any other thread Get reports the assertion and answers false, and Set
    // stores nothing.
    if (!t_tss.g_keep_shortcut_extensionB) {
        AssertAlert("keepBP", __FILE__, __LINE__);
        return false;
    }
    return *t_tss.g_keep_shortcut_extensionB;
}

void ScKeepShortcutExt_Set(bool keep) {
    if (!t_tss.g_keep_shortcut_extensionB) {
        AssertAlert("keepBP", __FILE__, __LINE__);
        return;
    }
    *t_tss.g_keep_shortcut_extensionB = keep;
}

bool ThreadInterruptionRequested() {
    // True only for a stop requested on this thread's fork token, and never inside an
    // ScDisableInterruption scope.
    return !t_tss.interruptionDisabledB && t_tss.stop.stop_requested();
}

std::stop_token CurThreadStopToken() {
    return t_tss.interruptionDisabledB ? std::stop_token() : t_tss.stop;
}

void ThreadInterruptionPoint() {
    if (ThreadInterruptionRequested()) throw CThreadInterrupted();
}

// Saving the earlier flag lets scopes nest: when an inner scope ends, interruption stays disabled
// until the outer one ends.
ScDisableInterruption::ScDisableInterruption() : i_prevB(t_tss.interruptionDisabledB) {
    t_tss.interruptionDisabledB = true;
}

ScDisableInterruption::~ScDisableInterruption() {
    t_tss.interruptionDisabledB = i_prevB;
}

SuperString CThreads::GetThreadName(bool withIndex) {
    if (!t_tss.g_threadNameStrP) {
        AssertAlert("strP", __FILE__, __LINE__);
        return SuperString();
    }
    // Example: on the main thread with its index this gives "Main_     0".
    SuperString name = *t_tss.g_threadNameStrP;
    if (withIndex) {
        name.append_cstr("_");
        name.append(CurThreadIndexStr());
    }
    return name;
}

char* CThreads::GetSprintfBuf() {
    // Made on first use for threads that never went through SetUpTSS.
    if (!t_tss.g_threadSprintfBuf) t_tss.g_threadSprintfBuf.reset(new char[kSprintfBufSize]());
    return t_tss.g_threadSprintfBuf.get();
}

CThreads::Globals* CThreads::Globals::Get() {
    // One Globals per thread, made on first use and destroyed with that thread's storage.
    if (!t_tss.g_threadGlobalsP) t_tss.g_threadGlobalsP = std::make_unique<Globals>();
    return t_tss.g_threadGlobalsP.get();
}

// ---------------------------------------------------------------------------
// Fork records and the registry

void APP_ForkInfo::log(const char* event) const {
    if (IsAlwaysLogged(event) || LogThreads()) Logf("%s%s%s%s\n", "ThreadLog: ", event, ": ", i_name.c_str());
}

CForkMap::~CForkMap() {
    ScMutex lock(this);
    i_map.clear();
}

std::shared_ptr<APP_ForkInfo> CForkMap::newinfo() {
    ScMutex lock(this);
    // A broken lock means no record, and Fork then answers 0.
    if (IsBroken()) return nullptr;
    auto info = std::make_shared<APP_ForkInfo>();
    // Ids come from a counter that only goes up.
    info->i_id = ++i_nextID;
    i_map[info->i_id] = info;
    return info;
}

bool CForkMap::find(long id, iterator* it) {
    ScMutex lock(this);
    auto found = i_map.find(id);
    // The iterator is written even on failure, and is then equal to the end.
    if (it) *it = found;
    return found != i_map.end();
}

std::shared_ptr<APP_ForkInfo> CForkMap::get(long id) {
    ScMutex lock(this);
    auto found = i_map.find(id);
    return found == i_map.end() ? nullptr : found->second;
}

void CForkMap::erase(iterator it) {
    ScMutex lock(this);
    i_map.erase(it);
}

void CForkMap::erase(long id) {
    ScMutex lock(this);
    i_map.erase(id);
}

size_t CForkMap::size() {
    ScMutex lock(this);
    return i_map.size();
}

// skipID lets Kill leave out a record it is about to reap itself.
void CForkMap::log(const char* heading, long skipID) {
    if (!LogThreads()) return;
    ScMutex lock(this);
    Logf("%sSTART: %s ---------------------\n", "ThreadLog: ", heading);
    for (auto& entry : i_map)
        if (entry.first != skipID) entry.second->log("Alive");
    Logf("%sEND:   %s ---------------------\n", "ThreadLog: ", heading);
}

void CForkMap::kill(const char* name) {
    // The sweep works from a list of ids and does not hold the registry's
    // lock while it waits, so workers that look up the registry meanwhile
    // still finish; a dying fork's own Kill then finds itself claimed.
    std::vector<std::pair<long, std::shared_ptr<APP_ForkInfo>>> forks;
    {
        ScMutex lock(this);
        for (auto& entry : i_map) forks.emplace_back(entry.first, entry.second);
    }
    // Only forks with a matching name are asked to stop, or all of them with a null name. Each
    // Kill claims its fork first, so a fork already being killed elsewhere is skipped there.
    for (auto& [id, info] : forks) {
        if (name && info->i_name != name) continue;
        info->log("Next Kill");
        if (info->i_threadsP) info->i_threadsP->Kill(id, false, false);
    }
    if (!name) {
        // Forks that ended on their own meanwhile are reaping their records;
        // the registry must not go while they are at it.
        auto start = std::chrono::steady_clock::now();
        while (size() != 0 && SecondsSince(start) < s_killTimeout.load()) IdleDuration(0.01f, kWait_PostedAndTimers);
    }
    // A registry still not empty after the wait is reported, and the check expects to be on the
    // main thread.
    if (!name && size() != 0) {
        AssertMainThread_PleaseCrash();
        log("after killing all");
        AssertAlert("size() == 0", __FILE__, __LINE__);
    }
}

// ---------------------------------------------------------------------------
// The thread system

void CThreads::Preallocate() {
    // Once: the program's entry and its start-up both ask.
    if (s_mainThreadID.load() == std::this_thread::get_id() && t_tss.g_threadIndexL) return;
    // Marks this thread as the main one: index 0, not preemptive, named "Main". The sprintf mutex
    // is also made here, early and on the main thread.
    s_mainThreadID.store(std::this_thread::get_id());
    SetUpTSS(0, false);
    SetThreadName("Main");
    GetSprintfMutex();
}

CThreads::CThreads() {
    if (gApp) gApp->i_threads = this;
    i_mainQueP = new CMutex_ThreadQue_MainThread();
}

CThreads::~CThreads() {
    ThreadLog("Killing all threads");
    // Set first so that Fork refuses new forks while the sweep below kills the existing ones.
    i_shuttingDownB = true;
    delete i_mainQueP;
    i_mainQueP = nullptr;
    kill(nullptr);
    if (gApp && gApp->i_threads == this) gApp->i_threads = nullptr;
}

void CThreads::SetKillTimeouts(double seconds, double noKillSeconds) {
    // A negative value restores the default: SetKillTimeouts(-1, 0.5) gives 4 s for ordinary
    // workers and 0.5 s for "No Kill: " ones.
    s_killTimeout = seconds < 0 ? kKillTimeout : seconds;
    s_noKillTimeout = noKillSeconds < 0 ? kNoKillTimeout : noKillSeconds;
}

void CThreads::SetLaunchHook(std::function<void(int)> hook) {
    std::lock_guard lock(s_launchHookMutex);
    s_launchHook = std::move(hook);
}

long CThreads::S_Fork(APP_ThreadType type, APP_ForkProc proc, APP_ForkProc completion, void* data,
                      const char* name) {
    // 0 is the failure answer, as in Fork; without an application or a thread system nothing is
    // started.
    if (!gApp || !gApp->i_threads) return 0;
    return gApp->i_threads->Fork(type, proc, completion, data, name);
}

long CThreads::Fork(APP_ThreadType type, APP_ForkProc proc, APP_ForkProc completion, void* data,
                    const char* name) {
    if (i_shuttingDownB) return 0;
    if (!name) {
        AssertAlert("name", __FILE__, __LINE__);
        name = "";
    }
    // The record is registered before anything starts, so the id exists when the thread or timer
    // first runs; each failure below erases it again.
    std::shared_ptr<APP_ForkInfo> info = i_forkMap.newinfo();
    if (!info) return 0;
    info->i_threadsP = this;
    info->i_type = type;
    info->i_proc = proc;
    info->i_completion = completion;
    info->i_dataP = data;
    info->i_name = name;
    const long id = info->i_id;

    switch (type) {
    case kThreadType_Timer:
    case kThreadType_IdleTimer: {
        // A timer's data must be an APP_TimerForkData; it gets a QkTimer bound to the record, and
        // Kill later deletes that data.
        if (!data) {
            AssertAlert("timerDataP", __FILE__, __LINE__);
            i_forkMap.erase(id);
            return 0;
        }
        AssertMainThread_PleaseCrash();
        auto* timer = static_cast<APP_TimerForkData*>(data);
        timer->SetTimerRef(new QkTimer(info.get()));
        break;
    }
    case kThreadType_Preemptive: {
        bool started = false;
        bool threadErrors = true;
        // Up to five attempts, idling 10 ms between them. Thread errors (CThreadError,
        // std::system_error or the code kExc_Thread) are retried, and any other failure stops at
        // once. Example: a hook throwing kExc_Thread on attempts 0 and 1 lets attempt 2 start the
        // thread; a hook throwing kExc_OutOfMemory on attempt 0 ends with 0 and no alert.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt > 0) IdleDuration(0.01f, kWait_PostedAndTimers);
            try {
                std::function<void(int)> hook;
                {
                    std::lock_guard lock(s_launchHookMutex);
                    hook = s_launchHook;
                }
                if (hook) hook(attempt);
                // The handle is stored under the registry's lock, which the
                // new thread needs before it can reap its own record.
                ScMutex lock(i_forkMap.GetMutex());
                // A fresh stop source per attempt. The lambda's copy of the shared_ptr keeps the
                // record alive for the thread's whole run, even after the registry drops it.
                info->i_stop = std::stop_source();
                info->i_threadP = std::make_unique<std::thread>([info] { CB_S_Fork_Preemptive(info); });
                started = true;
            } catch (const CThreadError&) {
            } catch (const std::system_error&) {
            } catch (int err) {
                if (err != kExc_Thread) {
                    threadErrors = false;
                    break;
                }
            } catch (...) {
                threadErrors = false;
                break;
            }
        }
        if (!started) {
            // The alert appears only when every failure was a thread error.
            if (threadErrors) ReportThreadAlert("Thread failed to launch!");
            // Nothing will ever run or reap this record.
            i_forkMap.erase(id);
            return 0;
        }
        break;
    }
    case kThreadType_Cooperative:
        AssertAlert("0", __FILE__, __LINE__);
        // Cooperative forks never run; keeping the record would only leave
        // it for shutdown to wait on.
        i_forkMap.erase(id);
        return 0;
    default:
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        i_forkMap.erase(id);
        return 0;
    }
    info->log("New Thread");
    return id;
}

int CThreads::CB_S_Fork_Preemptive(std::shared_ptr<APP_ForkInfo> info) {
    // The stop token and the record pointer go into thread storage before any work, so
    // ThreadInterruptionPoint and Kill's check for its own thread both see them.
    t_tss.stop = info->i_stop.get_token();
    t_tss.forkP = info.get();
    SetThreadName(info->i_name.c_str());
    return CallMapped([&] { return CB_Fork(info.get()); });
}

int CThreads::CB_Fork(APP_ForkInfo* info) {
    // Cooperative and preemptive forks set up their own thread identity; timers run on the main
    // thread and borrow its identity for the procedure's length.
    const bool isThread = info->i_type == kThreadType_Cooperative || info->i_type == kThreadType_Preemptive;
    const bool isTimer = info->IsTimer();
    int savedIndex = 0;

    if (isThread) {
        SetUpThread(info->i_type == kThreadType_Preemptive ? 0 : -info->i_id, false);
        info->log("Entering Thread");
    } else if (isTimer) {
        if (!t_tss.g_threadIndexL) AssertAlert("g_threadIndexL.get() != NULL", __FILE__, __LINE__);
        if (!t_tss.g_preemptiveB) AssertAlert("g_preemptiveB.get() != NULL", __FILE__, __LINE__);
        if (!IsMainThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
        ScKeepShortcutExt_Alloc();
        if (!t_tss.g_threadIndexL) {
            AssertAlert("i_threadIndexSP", __FILE__, __LINE__);
            t_tss.g_threadIndexL = std::make_unique<int>(0);
        }
        // Example: timer fork 9 runs with index -9, so IsCooperativeThread answers true inside it;
        // the saved index is restored on both ways out.
        savedIndex = *t_tss.g_threadIndexL;
        *t_tss.g_threadIndexL = (int)-info->i_id;
    } else {
        SuperString text;
        text.ssprintf("\n$$ Missing switch case!\nforkType: %d\n", (int)info->i_type);
        info->log(text.utf8_cstr());
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        return 0;
    }

    // i_runningB is true while the procedure runs, and afterwards gets back its earlier value
    // rather than false.
    const bool wasRunning = info->i_runningB.exchange(true);
    if (isThread && LogThreads()) info->log("calling proc");
    int status = CallMapped([&] { return info->i_proc ? info->i_proc(info->i_dataP, 0) : 0; });
    if (isThread) info->log("Exiting Thread");
    info->i_runningB = wasRunning;

    int result = 0;
    // kFork_KeepRunning leaves the fork and its record in place; any other status ends it, with
    // kFork_StopQuietly counted as 0. The completion's answer is returned only when the
    // procedure's was 0: status 5 returns 5, while status 0 with a completion answering 3 returns
    // 3.
    if (status != kFork_KeepRunning) {
        result = status == kFork_StopQuietly ? 0 : status;
        if (info->i_completion) {
            info->log("Completing");
            info->i_result = result;
            int completionResult = ForkCompletion(info);
            if (result == 0) result = completionResult;
        } else {
            info->completeB = true;
        }
        info->log("Completed");
        if (isTimer) *t_tss.g_threadIndexL = savedIndex;
        // The thread's database handle goes before its record: a fork seen
        // gone holds nothing any more.
        if (isThread) RunThreadEndHooks();

        // The first claimant removes the record. Once it is removed (or, when
        // a killer holds the claim, once this thread says it is finished)
        // the thread system may go at any moment, so a worker touches nothing
        // but its own record (which its thread keeps alive) from then on; a
        // timer's record goes with its removal.
        if (info->i_killCountS.fetch_add(1) == 0) {
            if (LogThreads()) Logf("Thread Exited Gracefully: %s\n", info->i_name.c_str());
            // alreadyClaimed tells Kill not to claim again. When a killer claimed first, this
            // thread skips the call and only marks itself finished below, which that killer waits
            // for.
            info->i_threadsP->Kill(info->i_id, false, true);
        }
        // Set last, because a killer on another thread waits for this flag, not for completeB,
        // before it erases the record.
        if (isThread) info->i_finishedB = true;
        return result;
    }
    // A fork that keeps running restores the timer index and runs the end hooks without touching
    // its record.
    if (isTimer) *t_tss.g_threadIndexL = savedIndex;
    if (isThread) RunThreadEndHooks();
    return result;
}

int CThreads::ForkCompletion(APP_ForkInfo* info) {
    // From a worker, the completion is posted to the main thread and the worker blocks until it
    // has run; on the main thread it is called directly.
    if (IsPreemptiveThread()) {
        auto* proc = new MT_Completion(info, false);
        // A CT_Preemptive's completion follows that object's own choice of main queue.
        if (info->i_type == kThreadType_Preemptive && info->i_dataP &&
            info->i_completion == &CT_Preemptive::CB_S_Pre_Completion)
            proc->i_useMainQueB = static_cast<CT_Preemptive*>(info->i_dataP)->i_useMainQueB;
        proc->i_sem.FirstWait();
        proc->i_syncB = true;
        proc->post();
        {
            // The posted procedure points at this record: the worker must not
            // leave before it has run, even when killed by force.
            ScDisableInterruption noInterrupt;
            proc->i_sem.wait(kWait_Forever);
        }
        proc->Dispose();
        if (!info->completeB) AssertAlert("forkInfoP->completeB", __FILE__, __LINE__);
    } else {
        MT_Completion proc(info, true);
        proc.main_thread_call();
    }
    return info->i_result;
}

APP_ForkInfo* CThreads::Fork_GetInfo(long id) {
    // The pointer stays valid only while the record is still held, by the registry or by its
    // running thread.
    return i_forkMap.get(id).get();
}

APP_TimerForkData* CThreads::Fork_GetTimer(long id) {
    std::shared_ptr<APP_ForkInfo> info = i_forkMap.get(id);
    if (!info || !info->IsTimer()) return nullptr;
    return static_cast<APP_TimerForkData*>(info->i_dataP);
}

void CThreads::kill(const char* name) {
    i_forkMap.kill(name);
}

void CThreads::Kill(long id, bool unceremonious, bool alreadyClaimed) {
    ThreadLog("Searching for thread to kill");
    std::shared_ptr<APP_ForkInfo> info;
    {
        // Lookup and claim happen under the registry lock, so the record cannot be erased between
        // them; the claim is still atomic because the fork's own thread takes it without that
        // lock.
        ScMutex lock(i_forkMap.GetMutex());
        info = i_forkMap.get(id);
        if (!info) {
            ThreadLog("Thread must have already died");
            return;
        }
        info->log("Found");
        // The fork's own thread claims its record without the lock.
        unsigned short unclaimed = 0;
        if (alreadyClaimed) {
            ++info->i_killCountS;
        } else if (!info->i_killCountS.compare_exchange_strong(unclaimed, 1)) {
            info->log("Being killed elsewhere");
            return;
        }
    }
    if (LogThreads()) {
        SuperString heading;
        heading.ssprintf("before killing: %s", info->i_name.c_str());
        i_forkMap.log(heading.utf8_cstr());
    }
    info->log("Killing");
    // The fork's own thread, its work done, takes its record out last.
    bool reapLast = false;

    switch (info->i_type) {
    case kThreadType_Timer:
    case kThreadType_IdleTimer: {
        auto* timer = static_cast<APP_TimerForkData*>(info->i_dataP);
        if (!timer) {
            AssertAlert("timerDataP", __FILE__, __LINE__);
            i_forkMap.erase(id);
            break;
        }
        // A "No Kill: " timer loses its prefix (the name pointer moves past it), is set to
        // interval 0 and is pumped until its completion has run or the long timeout passes.
        if (HasNoKillPrefix(timer->i_timerName)) {
            timer->i_timerName += kNoKillPrefixLen;
            timer->SetFireInterval(0);
            // Bounded like a "No Kill: " worker: a timer that never stops
            // must not hold shutdown for ever.
            auto start = std::chrono::steady_clock::now();
            while (!info->completeB && SecondsSince(start) < s_noKillTimeout.load())
                IdleDuration(0.01f, kWait_PumpAll);
        } else {
            info->log("Killed Timer");
        }
        // The record is erased before the timer is stopped with -1 and its data deleted, so
        // lookups no longer find data that is about to go.
        i_forkMap.erase(id);
        timer->MainThread_NonLatent_SetFireInterval(-1);
        delete timer;
        break;
    }
    case kThreadType_Preemptive:
        // Unceremonious means no waiting: the record goes at once, and the thread is asked to stop
        // and detached, running on with its own copy of the record.
        if (unceremonious) {
            i_forkMap.erase(id);
            info->log("Killed Preemptive (unceremoniously)");
            info->i_stop.request_stop();
            {
                ScMutex lock(i_forkMap.GetMutex());
                DetachThread(info.get());
            }
            break;
        }
        try {
            // The live record, kept alive by its thread and by this scope.
            // Another killer waits until the thread is finished with
            // everything shared, not only until its completion has run.
            const bool self = t_tss.forkP == info.get();
            // When the fork's own thread reaps itself after completion, completeB is already set
            // and nothing waits.
            auto finished = [&] { return self ? info->completeB.load() : info->i_finishedB.load(); };
            if (!finished()) {
                auto start = std::chrono::steady_clock::now();
                info->log("Waiting on exit");
                bool noKill = HasNoKillPrefix(info->i_name.c_str());
                // Example: with the default timeouts an ordinary worker gets 4 s to finish and a
                // "No Kill: " one gets 60 days and 4 s. Past that, it is asked to stop and left
                // running detached.
                double timeout = noKill ? s_noKillTimeout.load() : s_killTimeout.load();
                if (noKill) info->log("Thread blocking");
                bool forced = false;
                while (!finished()) {
                    IdleDuration(0.01f, kWait_PostedAndTimers);
                    if (!finished() && SecondsSince(start) >= timeout) {
                        info->log("was forced to kill thread");
                        info->i_stop.request_stop();
                        forced = true;
                        break;
                    }
                }
                if (!forced) info->log("Done waiting for exit");
            }
            {
                // Detaching happens under the registry lock, the one Fork holds while storing the
                // handle, so a handle is never detached before it is stored.
                ScMutex lock(i_forkMap.GetMutex());
                DetachThread(info.get());
            }
            info->log("Killed Preemptive");
            // On the self path the record is erased only after the log below, which skips it.
            // Until then the registry is not empty, so a shutdown sweep waits for this reaping to
            // finish.
            reapLast = self && info->completeB;
            if (!reapLast) i_forkMap.erase(id);
        } catch (...) {
            // Any exception while waiting or detaching still drops the record.
            i_forkMap.erase(id);
        }
        break;
    case kThreadType_Cooperative:
        // Cooperative records are erased here only on a nonzero result or an unceremonious kill.
        --i_coopCountS;
        if (info->i_result != 0 || unceremonious) {
            i_forkMap.erase(id);
            info->log("Killed Cooperative");
            AssertAlert("0", __FILE__, __LINE__);
        }
        break;
    default:
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        break;
    }

    if (LogThreads()) {
        SuperString heading;
        heading.ssprintf("after killing: %s", info->i_name.c_str());
        i_forkMap.log(heading.utf8_cstr(), reapLast ? id : 0);
    }
    if (reapLast) i_forkMap.erase(id);
}

void CThreads::PostEvent(unsigned, unsigned kind, void* data) {
    // The first argument is ignored; kind and data go to QCustomEvent::post unchanged.
    QCustomEvent::post(kind, data);
}
