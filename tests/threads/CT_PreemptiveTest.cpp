/*
 * Checks CT_Preemptive forks. The work runs on a preemptive thread and the completion on the main
 * thread. After that the object is deleted and its fork record goes away. Completion results and
 * deletion are also checked when CB_S_Pre_Completion is called directly, including when the
 * completion throws. CT_DriftFree subclasses check that turns follow fixed deadlines, on a fake
 * clock and on the real one. Each Work reports into a WorkProbe that outlives it, so the tests can
 * read what happened after the fork has deleted the object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "WorkerTestEnv.h"
#include "support/FileEnvironment.h"
#include "threads/CT_Preemptive.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

struct WorkProbe {
    std::atomic<bool> workOffMain{false};
    std::atomic<bool> completionOnMain{false};
    // 12345 matches no expected status, so a completion that never ran cannot pass.
    std::atomic<int> completionStatus{12345};
    std::atomic<bool> deleted{false};
};

class Work : public CT_Preemptive {
public:
    Work(WorkProbe* probe, int result, int completionResult = 0)
        : i_probeP(probe), i_result(result), i_completionResult(completionResult) {}
    // The tests pump until this flag is set, so no Work is left writing into a probe on a finished
    // test's stack.
    ~Work() override { i_probeP->deleted = true; }
    int operator()(int) override {
        i_probeP->workOffMain = IsPreemptiveThread();
        return i_result;
    }
    int completion(int status) override {
        i_probeP->completionOnMain = IsMainThread();
        i_probeP->completionStatus = status;
        return i_completionResult;
    }

private:
    WorkProbe* i_probeP;
    int i_result;
    int i_completionResult;
};

TEST(CT_Preemptive, UnnamedForkIsCalledCT_Preemptive) {
    WorkProbe probe;
    // No name is given, so the fork record is expected to carry the default name "CT_Preemptive".
    long id = (new Work(&probe, 0))->call(nullptr);
    ASSERT_NE(id, 0);
    // The completion waits for the main thread, so the record is still there.
    APP_ForkInfo* info = gApp->i_threads->Fork_GetInfo(id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->i_name, "CT_Preemptive");
    // Pumping lets the completion run and delete the object before the probe leaves scope.
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
}

struct ResultCase {
    int work;
    int completionResult;
    int completionStatus;
};
class PreemptiveResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(PreemptiveResult, CompletionRunsOnTheMainThreadThenTheObjectIsDeleted) {
    const ResultCase& c = GetParam();
    WorkProbe probe;
    long id = (new Work(&probe, c.work, c.completionResult))->call("work");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    EXPECT_TRUE(probe.workOffMain);
    EXPECT_TRUE(probe.completionOnMain);
    EXPECT_EQ(probe.completionStatus, c.completionStatus);
    // The fork record can outlast the deletion by some pumping, so this is polled rather than
    // checked once.
    EXPECT_TRUE(PumpUntil([&] { return gApp->i_threads->Fork_GetInfo(id) == nullptr; }));
}

// A work result of -50 reaches the completion unchanged. A work result of -613 reaches it as 0. A
// completion result of 7 does not change the status the completion receives.
INSTANTIATE_TEST_SUITE_P(Results, PreemptiveResult,
                         ::testing::Values(ResultCase{0, 0, 0}, ResultCase{-50, 0, -50}, ResultCase{0, 7, 0},
                                           ResultCase{-613, 0, 0}));

TEST(CT_Preemptive, ForkResultIsTheWorkStatusElseTheCompletionResult) {
    WorkProbe a, b;
    // With status 0, the result is the completion's 7. With status -50, that status wins over the
    // 7. The object is deleted in both cases.
    EXPECT_EQ(CT_Preemptive::CB_S_Pre_Completion(new Work(&a, 0, 7), 0), 7);
    EXPECT_EQ(CT_Preemptive::CB_S_Pre_Completion(new Work(&b, 0, 7), -50), -50);
    EXPECT_TRUE(a.deleted);
    EXPECT_TRUE(b.deleted);
}

class ThrowingCompletion : public Work {
public:
    using Work::Work;
    int completion(int) override { throw 9; }
};

TEST(CT_Preemptive, ObjectIsDeletedAlsoWhenTheCompletionThrows) {
    WorkProbe probe;
    // The int thrown by the completion propagates out of CB_S_Pre_Completion, and the object is
    // still deleted.
    EXPECT_THROW(CT_Preemptive::CB_S_Pre_Completion(new ThrowingCompletion(&probe, 0), 0), int);
    EXPECT_TRUE(probe.deleted);
}

// Records the start of each turn of its body.
class Ticker : public CT_DriftFree {
public:
    Ticker(long periodUs, int bodyMs, int turns, std::vector<std::chrono::steady_clock::time_point>* starts,
           std::mutex* mutex, std::atomic<bool>* done)
        : CT_DriftFree(periodUs), i_bodyMs(bodyMs), i_turns(turns), i_startsP(starts), i_mutexP(mutex),
          i_doneP(done) {}
    // Stop is asked for inside the turn that reaches i_turns, so exactly i_turns starts are
    // recorded. That last turn still runs its delay.
    void Body() override {
        {
            std::lock_guard<std::mutex> lock(*i_mutexP);
            i_startsP->push_back(std::chrono::steady_clock::now());
            if (int(i_startsP->size()) == i_turns) Stop();
        }
        // MPDelay takes seconds, so a 20 ms body is 0.02.
        MPDelay(i_bodyMs / 1000.0);
    }
    int completion(int status) override {
        *i_doneP = true;
        return status;
    }

private:
    int i_bodyMs;
    int i_turns;
    std::vector<std::chrono::steady_clock::time_point>* i_startsP;
    std::mutex* i_mutexP;
    std::atomic<bool>* i_doneP;
};

double MsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Runs on a clock of its own that moves only by its body's time and its
// waits, so that what is checked is the schedule, not the machine's speed.
class ClockedTicker : public CT_DriftFree {
public:
    ClockedTicker(long periodUs, std::vector<int> bodyMs, std::vector<double>* startsMs, std::atomic<bool>* done)
        : CT_DriftFree(periodUs), i_bodyMs(std::move(bodyMs)), i_startsP(startsMs), i_doneP(done) {}
    void Body() override {
        i_startsP->push_back(MsBetween(kOrigin, i_now));
        // The list has just grown by one, so index size - 1 is the body time of the current turn.
        i_now += std::chrono::milliseconds(i_bodyMs[i_startsP->size() - 1]);
        if (i_startsP->size() == i_bodyMs.size()) Stop();
    }
    int completion(int status) override {
        *i_doneP = true;
        return status;
    }

protected:
    Clock::time_point Now() override { return i_now; }
    // The fake clock jumps to the deadline and never moves back. A turn whose deadline has already
    // passed therefore starts at once.
    void WaitUntil(Clock::time_point deadline) override { i_now = std::max(i_now, deadline); }

private:
    static inline const Clock::time_point kOrigin{};
    Clock::time_point i_now = kOrigin;
    std::vector<int> i_bodyMs;
    std::vector<double>* i_startsP; // written on the worker, read once it is done
    std::atomic<bool>* i_doneP;
};

// Trace of the slow case with a 20 ms period. The second turn starts at 20 and ends at 70. The
// deadlines for 40, 60, 80, 100, 120 and 140 have passed, so those turns start at 70, 85, 100,
// 115, 130 and 145. The turn at 160 is back on time; it ends at 175 and then waits until 180.
TEST(CT_DriftFree, TurnsFollowTheDeadlinesNotTheBody) {
    struct Case {
        const char* what;
        std::vector<int> bodyMs;
        std::vector<double> startsMs;
    } cases[] = {
        // A 15 ms body every 20 ms: a period counted from the body's end
        // would start the turns 35 ms apart.
        {"steady", std::vector<int>(15, 15), {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280}},
        // One slow turn: the next ones run back to back until they are
        // back on their deadlines, which it did not move.
        {"one slow turn", {15, 50, 15, 15, 15, 15, 15, 15, 15, 15}, {0, 20, 70, 85, 100, 115, 130, 145, 160, 180}},
    };
    for (const Case& c : cases) {
        std::vector<double> starts;
        std::atomic<bool> done{false};
        // 20000 µs gives the 20 ms period.
        ASSERT_NE((new ClockedTicker(20000, c.bodyMs, &starts, &done))->call("drift free"), 0) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return done.load(); })) << c.what;
        EXPECT_EQ(starts, c.startsMs) << c.what;
    }
}

TEST(CT_DriftFree, SlowBodyRunsBackToBack) {
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::mutex mutex;
    std::atomic<bool> done{false};
    (new Ticker(5000, 20, 5, &starts, &mutex, &done))->call("drift free slow");
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    ASSERT_EQ(starts.size(), 5u);
    // Each 20 ms body outlasts the 5 ms period, so every turn starts right after the previous one.
    // The 19 ms bound leaves 1 ms for timer rounding.
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(MsBetween(starts[i - 1], starts[i]), 19.0);
}

TEST(ScNetThread, CountsLiveScopes) {
    long before = gApp->i_threads->i_netThreads.Get();
    {
        ScNetThread a;
        ScNetThread b;
        // Each live ScNetThread adds one to i_netThreads, and leaving the scope takes both back
        // off.
        EXPECT_EQ(gApp->i_threads->i_netThreads.Get(), before + 2);
    }
    EXPECT_EQ(gApp->i_threads->i_netThreads.Get(), before);
}

TEST(CThreads, ThreadTestInterruptsTheBlockedWorker) {
    size_t forks = gApp->i_threads->i_forkMap.size();
    // With 0.2 s kill timeouts the blocked worker is killed quickly. The -1 values are restored
    // afterwards so later tests run with the usual timeouts.
    CThreads::SetKillTimeouts(0.2, 0.2);
    gApp->i_threads->ThreadTest();
    CThreads::SetKillTimeouts(-1, -1);
    // Earlier forks may end meanwhile; the killed one is gone in any case.
    EXPECT_LE(gApp->i_threads->i_forkMap.size(), forks);
}

} // namespace
