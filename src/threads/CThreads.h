#pragma once
// The thread system: forks (worker threads and main-thread timers), their
// registry, and each thread's identity.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "threads/CMutex.h"

enum APP_ThreadType : int {
    kThreadType_Cooperative = 1, // not supported
    kThreadType_Preemptive = 2,
    kThreadType_Timer = 3,
    kThreadType_IdleTimer = 4,
};

// Special results of a fork's procedure.
constexpr int kFork_KeepRunning = -615;   // no completion, no kill (a timer keeps firing)
constexpr int kFork_SkipAfterFire = -614; // timers: keep firing without the after-fire step
constexpr int kFork_StopQuietly = -613;   // ends the fork as if with 0

// Status codes of mapped exceptions.
constexpr int kExc_OutOfMemory = -41;
constexpr int kExc_Interprocess = -600;
constexpr int kExc_Thread = -617;
constexpr int kExc_Other = -5361;

// A failure of the thread machinery itself (a thread that cannot start).
class CThreadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A failure between processes.
class CInterprocessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Thrown by interruptible sleeps of a worker that is being killed by force.
struct CThreadInterrupted {};

// Maps the exception being handled to a status code; call inside catch (...).
// An integer keeps its value, out-of-memory -41, inter-process -600, thread
// errors -617, an interruption -3203, any other exception -5361.
int MapCurrentException();

template <class F>
int CallMapped(F&& f) {
    try {
        return f();
    } catch (...) {
        return MapCurrentException();
    }
}

class CThreads;
class APP_TimerForkData;
class CMutex_ThreadQue_MainThread;

using APP_ForkProc = int (*)(void* data, int status);

// One fork. Shared by the registry and the fork's own thread, so a record
// outlives its removal from the registry for as long as its thread runs.
struct APP_ForkInfo {
    APP_ThreadType i_type = kThreadType_Preemptive;
    long i_id = 0;
    std::atomic<bool> i_runningB{false};
    std::atomic<bool> completeB{false};
    // Set by the fork's thread once it touches nothing shared any more: a
    // killer removes the record (and so lets the thread system go) only then.
    std::atomic<bool> i_finishedB{false};
    // Claims on the record: the first claimant (a killer, or the fork's own
    // thread once its work is done) removes it.
    std::atomic<unsigned short> i_killCountS{0};
    CThreads* i_threadsP = nullptr;
    APP_ForkProc i_proc = nullptr;
    APP_ForkProc i_completion = nullptr;
    void* i_dataP = nullptr;
    std::string i_name;
    int i_result = 0;
    std::unique_ptr<std::thread> i_threadP;
    std::stop_source i_stop; // interrupts the fork's thread

    APP_ForkInfo() = default;
    APP_ForkInfo(const APP_ForkInfo&) = delete;
    APP_ForkInfo& operator=(const APP_ForkInfo&) = delete;
    ~APP_ForkInfo() {
        if (i_threadP && i_threadP->joinable()) i_threadP->detach();
    }

    bool IsTimer() const { return i_type == kThreadType_Timer || i_type == kThreadType_IdleTimer; }
    // Writes "ThreadLog: <event>: <name>".
    void log(const char* event) const;
};

class CForkMap : private CMutex {
public:
    using Map = std::map<long, std::shared_ptr<APP_ForkInfo>>;
    using iterator = Map::iterator;

    CForkMap() = default;
    ~CForkMap() override;

    // A fresh registered record with the next id; null when the lock is broken.
    std::shared_ptr<APP_ForkInfo> newinfo();
    bool find(long id, iterator* it);
    std::shared_ptr<APP_ForkInfo> get(long id);
    void erase(iterator it);
    // Removes the record of `id` when it is still registered.
    void erase(long id);
    size_t size();
    // Lists the live forks but `skipID`.
    void log(const char* heading, long skipID = 0);
    // Kills every fork named `name` (every fork when null), oldest first.
    void kill(const char* name);

    CMutex* GetMutex() { return this; }

private:
    long i_nextID = 0;
    Map i_map;
};

class CThreads {
public:
    static constexpr size_t kSprintfBufSize = 65536;

    CThreads();
    ~CThreads();
    CThreads(const CThreads&) = delete;
    CThreads& operator=(const CThreads&) = delete;

    // The main thread's identity; called before anything else.
    static void Preallocate();

    // Starts a fork; its id (from 1), or 0 while shutting down or when it
    // could not be started.
    long Fork(APP_ThreadType type, APP_ForkProc proc, APP_ForkProc completion, void* data, const char* name);
    static long S_Fork(APP_ThreadType type, APP_ForkProc proc, APP_ForkProc completion, void* data,
                       const char* name);
    void Kill(long id, bool unceremonious = false, bool alreadyClaimed = false);
    void kill(const char* name = nullptr);

    // Valid only while the fork lives.
    APP_ForkInfo* Fork_GetInfo(long id);
    APP_TimerForkData* Fork_GetTimer(long id);

    // Runs one fork's procedure: on its own thread, or at each timer firing.
    static int CB_Fork(APP_ForkInfo* info);
    static int ForkCompletion(APP_ForkInfo* info);

    int yield() { return 0; }
    void SetPriority(int) {}
    int ThreadTest();

    // Posts a main-thread procedure as an application event; the class is
    // not used.
    static void PostEvent(unsigned eventClass, unsigned kind, void* data);

    static SuperString GetThreadName(bool withIndex = false);
    // The calling thread's 64 KB formatting buffer, zero-filled on first use;
    // the pointer stays valid for the thread's life.
    static char* GetSprintfBuf();

    // One per thread: a re-entrancy guard for callers.
    struct Globals {
        bool i_busyB = false;
        static Globals* Get();
    };

    // Tests shorten the waits of a kill: 4 s, and 60 days and 4 s for
    // "No Kill: " forks. Negative values restore the defaults.
    static void SetKillTimeouts(double seconds, double noKillSeconds);
    // Tests make thread creation fail: called before each attempt, it may
    // throw as creating the thread would.
    static void SetLaunchHook(std::function<void(int attempt)> hook);

    CMutex_ThreadQue_MainThread* i_mainQueP = nullptr;
    CMutexT_IncDec<long> i_netThreads;
    short i_coopCountS = 0;
    std::atomic<bool> i_shuttingDownB{false};
    CForkMap i_forkMap;

private:
    static int CB_S_Fork_Preemptive(std::shared_ptr<APP_ForkInfo> info);
};

// Per-thread identity.
void SetUpTSS(int index, bool preemptive);
void SetUpThread(long index, bool keepExisting);
void SetDownThread();
int NewThreadIndex();

// What a thread holds of a subsystem above the base (the library's database
// handle) is given back through these hooks when the thread's work is done:
// by SetDownThread and at the end of each worker fork, on that thread. A
// subsystem adds its hook when a thread first takes something; a hook added
// twice runs once.
void AddThreadEndHook(void (*hook)());
void RunThreadEndHooks();
int CurThreadIndex();
// The index right-aligned in six characters: "     0" on the main thread.
SuperString CurThreadIndexStr();
bool IsPreemptiveThread();
// Inside a timer fork's procedure or completion.
bool IsCooperativeThread();
bool IsMainThread();
void SetThreadName(const char* name);

// One thread-index value.
class ThreadIndexType {
public:
    explicit ThreadIndexType(int value = 0) : i_value(value) {}
    void set(int value) { i_value = value; }
    int get() const { return i_value; }

private:
    int i_value;
};

void ScKeepShortcutExt_Alloc();
bool ScKeepShortcutExt_Get();
void ScKeepShortcutExt_Set(bool keep);

// Interruption of a worker being killed by force.
bool ThreadInterruptionRequested();
std::stop_token CurThreadStopToken();
// Throws CThreadInterrupted when the calling thread is being killed by force.
void ThreadInterruptionPoint();
// Waits inside this scope cannot be interrupted.
class ScDisableInterruption {
public:
    ScDisableInterruption();
    ~ScDisableInterruption();
    ScDisableInterruption(const ScDisableInterruption&) = delete;
    ScDisableInterruption& operator=(const ScDisableInterruption&) = delete;

private:
    bool i_prevB;
};
