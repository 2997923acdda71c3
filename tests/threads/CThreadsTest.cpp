/*
 * Tests the registry of forks in the thread system. Each test starts preemptive forks that carry a
 * ForkProbe, then pumps the main thread until the fork's record leaves the registry, then checks
 * what the probe saw. ForkProbe::Proc runs on the worker and notes its index, kind and name before
 * running the probe's work; Completion notes where it ran, the status it got and how often it ran.
 * ThreadHandle counts per-thread holdings that a thread-end hook gives back. Tests that kill forks
 * keep the record and the probes alive until the worker finishes by itself, since a forced kill
 * does not wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>

#include "ThreadTestSupport.h"
#include "threads/CSemaphore.h"

namespace {

// Something a thread holds of a subsystem above the base (as the library's
// database handle is): taken on first use, given back by the thread-end hook.
class ThreadHandle {
public:
    // The hook is added on every call, but the thread_local flag counts a thread only once, so
    // s_live counts threads holding a handle, not calls.
    static void Get() {
        AddThreadEndHook(&UnGet);
        if (!t_held) {
            t_held = true;
            ++s_live;
        }
    }
    static int LiveCount() { return s_live.load(); }

private:
    // Does nothing on a thread that never took a handle or already gave it back, so s_live drops
    // only by what Get added.
    static void UnGet() {
        if (t_held) --s_live;
        t_held = false;
    }
    // t_held is per thread; s_live is shared by all threads and is therefore atomic.
    static inline thread_local bool t_held = false;
    static inline std::atomic<int> s_live{0};
};

// What a fork saw, filled by its procedure and completion.
struct ForkProbe {
    // When empty, Proc returns 0, so the fork completes with status 0.
    std::function<int()> work;
    // The start values (-1 here, 12345 for the status) are ones no run leaves behind, so a test
    // can tell whether Proc or Completion ran at all.
    std::atomic<int> procIndex{-1};
    std::atomic<bool> procPreemptive{false};
    std::atomic<bool> completionOnMain{false};
    std::atomic<int> completionStatus{12345};
    std::atomic<int> completions{0};
    SuperString threadName;

    // Runs on the forked thread with the probe passed to Fork as data. Its result becomes the
    // status Completion gets, unless it is mapped as ExceptionsAndSpecialResultsAreMapped shows.
    static int Proc(void* data, int) {
        auto* probe = static_cast<ForkProbe*>(data);
        probe->procIndex = CurThreadIndex();
        probe->procPreemptive = IsPreemptiveThread();
        probe->threadName = CThreads::GetThreadName(false);
        return probe->work ? probe->work() : 0;
    }
    // The counter lets tests check that the completion runs exactly once, even after a kill.
    static int Completion(void* data, int status) {
        auto* probe = static_cast<ForkProbe*>(data);
        probe->completionOnMain = IsMainThread() && !IsPreemptiveThread();
        probe->completionStatus = status;
        ++probe->completions;
        return status;
    }
};

} // namespace

class CThreadsTest : public ThreadSystemTest {
protected:
    // A result of 0 means no fork was made, as the shutdown and launch-failure tests expect.
    long Fork(ForkProbe& probe, const char* name) {
        return Threads()->Fork(kThreadType_Preemptive, &ForkProbe::Proc, &ForkProbe::Completion, &probe,
                               name);
    }
    // A null from Fork_GetInfo means the registry no longer holds the id, which is how the tests
    // see that a fork was reaped.
    bool Gone(long id) { return Threads()->Fork_GetInfo(id) == nullptr; }
    // The record, kept beyond its removal from the registry.
    std::shared_ptr<APP_ForkInfo> Record(long id) { return Threads()->i_forkMap.get(id); }
    // A fork killed by force goes on by itself; the test (and its probes and
    // the thread system) must outlast it.
    bool Finished(const std::shared_ptr<APP_ForkInfo>& record) {
        // The worker may still be setting i_finishedB, so the flag is loaded atomically on each
        // pass of the pump.
        return PumpUntil([&] { return record->i_finishedB.load(); });
    }
};

TEST_F(CThreadsTest, MainThreadIdentity) {
    // On the main thread the index is 0, its string form is padded to six characters, and the name
    // is "Main_" followed by that string.
    EXPECT_EQ(CurThreadIndex(), 0);
    EXPECT_EQ(CurThreadIndexStr(), SuperString("     0"));
    EXPECT_FALSE(IsPreemptiveThread());
    EXPECT_FALSE(IsCooperativeThread());
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(CThreads::GetThreadName(true), SuperString("Main_     0"));
}

TEST_F(CThreadsTest, ThreadsOutsideTheSystemHaveNoIdentity) {
    std::atomic<int> index{-1};
    std::atomic<bool> preemptive{true}, keep{true}, ownBuffer{false}, ownGlobals{false};
    char* mainBuf = CThreads::GetSprintfBuf();
    CThreads::Globals* mainGlobals = CThreads::Globals::Get();
    std::thread([&] {
        index = CurThreadIndex();
        preemptive = IsPreemptiveThread();
        char* buf = CThreads::GetSprintfBuf();
        // A thread outside the system gets its own zeroed buffer, checked at byte 0 and byte
        // 65535. Repeated calls on that thread return the same buffer.
        ownBuffer = buf != mainBuf && buf == CThreads::GetSprintfBuf() && buf[0] == 0 && buf[65535] == 0;
        keep = ScKeepShortcutExt_Get(); // reported, answers false
        ownGlobals = CThreads::Globals::Get() != mainGlobals && !CThreads::Globals::Get()->i_busyB;
    }).join();
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(preemptive);
    EXPECT_FALSE(keep);
    EXPECT_TRUE(ownBuffer);
    EXPECT_TRUE(ownGlobals);
}

TEST_F(CThreadsTest, CompletionRunsOnTheMainThreadAndTheRecordIsReaped) {
    ForkProbe probe;
    probe.work = [] {
        ThreadHandle::Get(); // released when the fork ends
        return 7;
    };
    int handlesBefore = ThreadHandle::LiveCount();
    long id = Fork(probe, "worker one");
    ASSERT_GT(id, 0);
    // The probe fields are read only after the record is reaped, so the test relies on Completion
    // having run by then.
    ASSERT_TRUE(PumpUntil([&] { return Gone(id); }));
    EXPECT_GT(probe.procIndex, 0);
    EXPECT_TRUE(probe.procPreemptive);
    EXPECT_EQ(probe.threadName, SuperString("worker one"));
    EXPECT_TRUE(probe.completionOnMain);
    EXPECT_EQ(probe.completionStatus, 7);
    EXPECT_EQ(probe.completions, 1);
    // The count returning to its start shows that the thread-end hook ran on the fork's thread.
    EXPECT_EQ(ThreadHandle::LiveCount(), handlesBefore);
}

TEST_F(CThreadsTest, ExceptionsAndSpecialResultsAreMapped) {
    struct Case {
        const char* what;
        std::function<int()> work;
        int status;
    } cases[] = {
        {"integer",
         [] {
             throw 42;
             // Never reached; it only gives the lambda the int result that std::function<int()>
             // needs.
             return 0;
         },
         42},
        {"out of memory",
         [] {
             throw std::bad_alloc();
             return 0;
         },
         -41},
        {"inter-process",
         [] {
             throw CInterprocessError("ipc");
             return 0;
         },
         -600},
        {"thread",
         [] {
             throw CThreadError("thread");
             return 0;
         },
         -617},
        {"other",
         [] {
             throw std::runtime_error("other");
             return 0;
         },
         -5361},
        {"quiet stop", [] { return kFork_StopQuietly; }, 0},
        {"error", [] { return -50; }, -50},
    };
    // Each case has its own probe and is waited for until reaped, so the probe outlives its fork
    // before the next case reuses the name.
    for (Case& c : cases) {
        ForkProbe probe;
        probe.work = c.work;
        long id = Fork(probe, c.what);
        ASSERT_GT(id, 0) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return Gone(id); })) << c.what;
        EXPECT_EQ(probe.completionStatus, c.status) << c.what;
    }
}

TEST_F(CThreadsTest, ForkIdsStartAtOneAndAreNeverReused) {
    CForkMap map;
    // A fresh CForkMap hands out 1 and then 2.
    EXPECT_EQ(map.newinfo()->i_id, 1);
    EXPECT_EQ(map.newinfo()->i_id, 2);

    ForkProbe a, b;
    long first = Fork(a, "a");
    ASSERT_TRUE(PumpUntil([&] { return Gone(first); }));
    long second = Fork(b, "b");
    // Ids keep counting after a fork is reaped, so the next fork gets first + 1 rather than a
    // freed id.
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(PumpUntil([&] { return Gone(second); }));
}

TEST_F(CThreadsTest, NoForkAfterShutdownBegan) {
    Threads()->i_shuttingDownB = true;
    ForkProbe probe;
    EXPECT_EQ(Fork(probe, "late"), 0);
    // The flag is restored before the delay; Proc never running shows that no thread was started
    // at all.
    Threads()->i_shuttingDownB = false;
    MPDelay(0.02);
    EXPECT_EQ(probe.procIndex, -1);
}

TEST_F(CThreadsTest, AForkThatCannotLaunchIsNotRegistered) {
    std::atomic<int> attempts{0};
    // The hook runs once per launch attempt. A CThreadError is retried up to five attempts, after
    // which Fork gives 0 and leaves the registry at its former size.
    CThreads::SetLaunchHook([&](int) {
        ++attempts;
        throw CThreadError("no threads left");
    });
    size_t before = Threads()->i_forkMap.size();
    ForkProbe probe;
    EXPECT_EQ(Fork(probe, "No Kill: never"), 0);
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(Threads()->i_forkMap.size(), before);

    attempts = 0;
    // A plain int other than kExc_Thread ends the attempts after the first one.
    CThreads::SetLaunchHook([&](int) {
        ++attempts;
        throw 5;
    });
    EXPECT_EQ(Fork(probe, "gives up at once"), 0);
    EXPECT_EQ(attempts, 1);

    attempts = 0;
    // Attempts are numbered from 0. Throwing kExc_Thread for attempts 0 and 1 is retried, and
    // attempt 2 launches, making three calls.
    CThreads::SetLaunchHook([&](int attempt) {
        ++attempts;
        if (attempt < 2) throw int(kExc_Thread);
    });
    long id = Fork(probe, "third time");
    EXPECT_GT(id, 0);
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(PumpUntil([&] { return Gone(id); }));
    EXPECT_EQ(probe.completions, 1);
}

TEST_F(CThreadsTest, AKilledForkIsReapedSafelyAndStillCompletes) {
    CSemaphore never("never");
    never.FirstWait();
    ForkProbe probe;
    probe.work = [&] { return never.wait(); };
    long id = Fork(probe, "stuck");
    // The record is taken before the kill so that Finished can still reach it after the registry
    // drops it.
    std::shared_ptr<APP_ForkInfo> record = Record(id);
    ASSERT_TRUE(PumpUntil([&] { return probe.procIndex.load() > 0; }));
    auto start = std::chrono::steady_clock::now();
    Threads()->Kill(id);
    // Kill waits for the stuck worker for a while (at least 0.29 s here), then interrupts it and
    // removes its record before returning.
    EXPECT_GE(SecondsSince(start), 0.29);
    EXPECT_TRUE(Gone(id));
    // The interrupted worker finishes with its live record; its completion
    // still runs on the main thread.
    ASSERT_TRUE(PumpUntil([&] { return probe.completions.load() == 1; }));
    EXPECT_EQ(probe.completionStatus, kThreadInterruptedErr);
    EXPECT_TRUE(Finished(record));
}

TEST_F(CThreadsTest, NoKillForksAreWaitedForOthersInterrupted) {
    // The patient fork's own limit is far beyond its work, however slow the
    // machine; the ordinary one's stays short.
    CThreads::SetKillTimeouts(0.3, 60);
    ForkProbe patient, ordinary;
    patient.work = ordinary.work = [] {
        MPDelay(0.6);
        return 0;
    };
    long patientID = Fork(patient, "No Kill: saving plist");
    long ordinaryID = Fork(ordinary, "saving plist");
    std::shared_ptr<APP_ForkInfo> ordinaryRecord = Record(ordinaryID);
    ASSERT_TRUE(PumpUntil([&] { return patient.procIndex.load() > 0 && ordinary.procIndex.load() > 0; }));
    // The ordinary fork is killed first, so its 0.3 s limit runs out while the patient fork is
    // still inside its 0.6 s of work.
    Threads()->Kill(ordinaryID);
    Threads()->Kill(patientID);
    EXPECT_TRUE(Gone(patientID));
    // Kill on the patient fork returns only after the fork finished and its completion ran, since
    // the status is read straight after it.
    EXPECT_EQ(patient.completionStatus, 0);
    ASSERT_TRUE(PumpUntil([&] { return ordinary.completions.load() == 1; }));
    EXPECT_EQ(ordinary.completionStatus, kThreadInterruptedErr);
    EXPECT_TRUE(Finished(ordinaryRecord));
}

TEST_F(CThreadsTest, ASecondKillerLeavesTheForkToTheFirst) {
    CSemaphore release("release");
    release.FirstWait();
    ForkProbe probe;
    probe.work = [&] {
        ThreadHandle::Get(); // given back before the first killer returns
        return release.wait();
    };
    int handlesBefore = ThreadHandle::LiveCount();
    long id = Fork(probe, "twice");
    ASSERT_TRUE(PumpUntil([&] { return probe.procIndex.load() > 0; }));
    // Long limits make the first killer wait for the worker instead of interrupting it.
    CThreads::SetKillTimeouts(30, 30);

    std::atomic<bool> firstDone{false};
    std::thread killer = StartWorker([&] {
        Threads()->Kill(id);
        firstDone = true;
    });
    // The first killer's claim is counted in the record.
    ASSERT_TRUE(PumpUntil([&] {
        // The registry mutex is held while the raw record pointer is read, because the killer
        // thread may remove the record.
        ScMutex lock(Threads()->i_forkMap.GetMutex());
        APP_ForkInfo* info = Threads()->Fork_GetInfo(id);
        return info && info->i_killCountS > 0;
    }));
    Threads()->Kill(id); // "Being killed elsewhere": returns at once
    EXPECT_FALSE(Gone(id));
    release.signal();
    // Pumped rather than joined at once, so main-thread work such as the completion can run while
    // the first Kill waits.
    ASSERT_TRUE(PumpUntil([&] { return firstDone.load(); }));
    killer.join();
    EXPECT_TRUE(Gone(id));
    EXPECT_EQ(ThreadHandle::LiveCount(), handlesBefore);
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(probe.completionStatus, 0);
}

TEST_F(CThreadsTest, KillByNameTakesOnlyExactNames) {
    CSemaphore gate("gate");
    gate.FirstWait();
    ForkProbe exact, longer;
    exact.work = longer.work = [&] { return gate.wait(); };
    long exactID = Fork(exact, "Version Check");
    long longerID = Fork(longer, "Version Check 2");
    std::shared_ptr<APP_ForkInfo> exactRecord = Record(exactID), longerRecord = Record(longerID);
    ASSERT_TRUE(PumpUntil([&] { return exact.procIndex.load() > 0 && longer.procIndex.load() > 0; }));
    // kill takes a name; "Version Check 2" is left alone, since only exact names match.
    Threads()->kill("Version Check");
    EXPECT_TRUE(Gone(exactID));
    EXPECT_FALSE(Gone(longerID));
    gate.signal();
    EXPECT_TRUE(PumpUntil([&] { return Gone(longerID); }));
    // A forced kill leaves the worker to finish on its own: its completion
    // still writes to the probe, which must outlive it.
    EXPECT_TRUE(PumpUntil([&] { return exact.completions.load() == 1 && longer.completions.load() == 1; }));
    EXPECT_EQ(exact.completionStatus, kThreadInterruptedErr);
    EXPECT_EQ(longer.completionStatus, 0);
    EXPECT_TRUE(Finished(exactRecord));
    EXPECT_TRUE(Finished(longerRecord));
}
