#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "WorkerTestEnv.h"
#include "threads/CT_Preemptive.h"

namespace {

[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new WorkerTestEnv);

struct WorkProbe {
    std::atomic<bool> workOffMain{false};
    std::atomic<bool> completionOnMain{false};
    std::atomic<int> completionStatus{12345};
    std::atomic<bool> deleted{false};
};

class Work : public CT_Preemptive {
public:
    Work(WorkProbe* probe, int result, int completionResult = 0)
        : i_probeP(probe), i_result(result), i_completionResult(completionResult) {}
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
    long id = (new Work(&probe, 0))->call(nullptr);
    ASSERT_NE(id, 0);
    // The completion waits for the main thread, so the record is still there.
    APP_ForkInfo* info = gApp->i_threads->Fork_GetInfo(id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->i_name, "CT_Preemptive");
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
    EXPECT_TRUE(PumpUntil([&] { return gApp->i_threads->Fork_GetInfo(id) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Results, PreemptiveResult,
                         ::testing::Values(ResultCase{0, 0, 0}, ResultCase{-50, 0, -50}, ResultCase{0, 7, 0},
                                           ResultCase{-613, 0, 0}));

TEST(CT_Preemptive, ForkResultIsTheWorkStatusElseTheCompletionResult) {
    WorkProbe a, b;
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
    void Body() override {
        {
            std::lock_guard<std::mutex> lock(*i_mutexP);
            i_startsP->push_back(std::chrono::steady_clock::now());
            if (int(i_startsP->size()) == i_turns) Stop();
        }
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

TEST(CT_DriftFree, TurnsFollowTheDeadlinesNotTheBody) {
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::mutex mutex;
    std::atomic<bool> done{false};
    (new Ticker(20000, 15, 15, &starts, &mutex, &done))->call("drift free");
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    ASSERT_EQ(starts.size(), 15u);
    // Scheduling may delay single turns, but the last one is not later by the
    // sum of the bodies (14 x 15 ms): the margin leaves room for a busy machine.
    EXPECT_LT(MsBetween(starts.front(), starts.back()), 14 * 20 + 150);
    EXPECT_GE(MsBetween(starts.front(), starts.back()), 14 * 20 - 1);
}

TEST(CT_DriftFree, SlowBodyRunsBackToBack) {
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::mutex mutex;
    std::atomic<bool> done{false};
    (new Ticker(5000, 20, 5, &starts, &mutex, &done))->call("drift free slow");
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    ASSERT_EQ(starts.size(), 5u);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(MsBetween(starts[i - 1], starts[i]), 19.0);
}

TEST(ScNetThread, CountsLiveScopes) {
    long before = gApp->i_threads->i_netThreads.Get();
    {
        ScNetThread a;
        ScNetThread b;
        EXPECT_EQ(gApp->i_threads->i_netThreads.Get(), before + 2);
    }
    EXPECT_EQ(gApp->i_threads->i_netThreads.Get(), before);
}

TEST(CThreads, ThreadTestInterruptsTheBlockedWorker) {
    size_t forks = gApp->i_threads->i_forkMap.size();
    CThreads::SetKillTimeouts(0.2, 0.2);
    gApp->i_threads->ThreadTest();
    CThreads::SetKillTimeouts(-1, -1);
    // Earlier forks may end meanwhile; the killed one is gone in any case.
    EXPECT_LE(gApp->i_threads->i_forkMap.size(), forks);
}

} // namespace
