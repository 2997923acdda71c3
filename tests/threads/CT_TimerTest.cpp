/*
 * Checks CT_Timer through ScriptTimer, whose firings are answered by a script. TimerProbe counts
 * firings, AfterFire calls, completions and the deletion, and outlives the timer. The value
 * returned at each firing decides whether the timer keeps firing, whether AfterFire runs and what
 * status the completion gets. An error stops the timer with an alert that starts with "Fork Timer
 * Error: ". Further tests cover Kill, GetCurrent, and interval changes made inside the callback,
 * from a worker, or after the timer was killed. Tests that leave a long interval shorten it again,
 * so the timer fires and ends before the probe goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "WorkerTestEnv.h"
#include "foundation/ErrStr.h"
#include "support/FileEnvironment.h"
#include "threads/CT_Preemptive.h"
#include "threads/CT_Timer.h"
#include "threads/QkTimer.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// What a timer did, kept beyond the timer's own life.
struct TimerProbe {
    std::atomic<int> fires{0};
    std::atomic<int> afterFires{0};
    std::atomic<int> completions{0};
    // 12345 matches no expected status, so a missing completion cannot pass the check.
    std::atomic<int> completionStatus{12345};
    std::atomic<bool> deleted{false};
};

// Answers script(n) at its n-th firing (1 first).
class ScriptTimer : public CT_Timer {
public:
    ScriptTimer(TimerProbe* probe, double seconds, std::function<int(ScriptTimer*, int)> script)
        : CT_Timer("ScriptTimer", seconds), i_probeP(probe), i_script(std::move(script)) {}
    ~ScriptTimer() override { i_probeP->deleted = true; }

    // The count is raised before the script runs, so the first firing sees n = 1.
    int operator()() override { return i_script(this, ++i_probeP->fires); }
    void AfterFire() override {
        ++i_probeP->afterFires;
        // The base AfterFire still runs, so counting does not change the timer's own behaviour.
        CT_Timer::AfterFire();
    }
    int CB_TimerCompletion(int status) override {
        ++i_probeP->completions;
        i_probeP->completionStatus = status;
        return 0;
    }

private:
    TimerProbe* i_probeP;
    std::function<int(ScriptTimer*, int)> i_script;
};

struct ResultCase {
    const char* name;
    int keepResult;  // answered while firing goes on
    int finalResult; // answered at the third firing
    bool afterFire;  // AfterFire runs after the keep-firing result
    int completion;  // status the completion receives
    bool alert;
};

class TimerResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(TimerResult, DecidesWhetherTheTimerKeepsFiring) {
    const ResultCase& c = GetParam();
    RecordingPresenter alerts;
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 0.001,
                                  [&](ScriptTimer*, int n) { return n < 3 ? c.keepResult : c.finalResult; });
    long id = timer->call();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    EXPECT_EQ(probe.fires, 3);
    // AfterFire runs after each keep result of 0, which gives two calls over firings 1 and 2. It
    // is skipped after -615 and -614.
    EXPECT_EQ(probe.afterFires, c.afterFire ? 2 : 0);
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(probe.completionStatus, c.completion);
    EXPECT_EQ(gApp->i_threads->Fork_GetInfo(id), nullptr);
    if (c.alert) {
        ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
        EXPECT_EQ(alerts.Shown()[0].rfind("Fork Timer Error: ", 0), 0u) << alerts.Shown()[0];
    } else {
        // Gives a late alert 0.1 s to show up before the count is checked.
        PumpFor(0.1);
        EXPECT_EQ(alerts.Count(), 0u);
    }
}

// 0, -615 and -614 all keep the timer firing. -613 stops it quietly with completion status 0. -50
// stops it with status -50 and an alert.
INSTANTIATE_TEST_SUITE_P(
    Results, TimerResult,
    ::testing::Values(ResultCase{"ZeroThenStopQuietly", 0, -613, true, 0, false},
                      ResultCase{"KeepFiringThenStopQuietly", -615, -613, false, 0, false},
                      ResultCase{"SkipAfterFireThenStopQuietly", -614, -613, false, 0, false},
                      ResultCase{"ErrorStopsWithAlert", 0, -50, true, -50, true}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(CT_Timer, ErrorAlertCarriesTheTextOfTheCode) {
    RecordingPresenter alerts;
    TimerProbe probe;
    (new ScriptTimer(&probe, 0.001, [](ScriptTimer*, int) { return -50; }))->call();
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
    // Checked first, so the expected text is never built from a null pointer.
    ASSERT_NE(UnixErrToStr(-50), nullptr);
    EXPECT_EQ(alerts.Shown()[0], std::string("Fork Timer Error: ") + UnixErrToStr(-50));
}

TEST(CT_Timer, ThrownCodeStopsTheTimerWithThatStatus) {
    RecordingPresenter alerts;
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 0.001, [](ScriptTimer*, int) -> int { throw 7; });
    timer->call();
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    // A code thrown from the callback ends the timer just as a returned error code would: the
    // completion gets that code and an alert is shown.
    EXPECT_EQ(probe.completionStatus, 7);
    EXPECT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
}

TEST(CT_Timer, KillEndsAtTheNextFiringWithoutAlert) {
    RecordingPresenter alerts;
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 0.001, [](ScriptTimer* self, int n) {
        // Killed during its second firing, which still returns 0. No third call follows, the
        // completion gets 0, and no alert is shown.
        if (n == 2) self->Kill();
        return 0;
    });
    timer->call();
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    EXPECT_EQ(probe.fires, 2);
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(probe.completionStatus, 0);
    PumpFor(0.1);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST(CT_Timer, KeepsFiringAtItsInterval) {
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 0.125, [](ScriptTimer*, int n) { return n < 4 ? 0 : -613; });
    timer->call();
    ASSERT_NE(timer->GetTimerRef(), nullptr);
    // 0.125 s is kept as a 125 ms interval on the underlying timer.
    EXPECT_EQ(timer->GetTimerRef()->intervalMs(), 125);
    EXPECT_TRUE(timer->GetTimerRef()->isActive());
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    EXPECT_EQ(probe.fires, 4);
    // The fourth firing returns -613 and stops the timer, so AfterFire follows only the first
    // three.
    EXPECT_EQ(probe.afterFires, 3);
}

TEST(CT_Timer, CurrentTimerIsSetOnlyInsideItsCallback) {
    TimerProbe probe;
    CT_Timer* seen = nullptr;
    auto* timer = new ScriptTimer(&probe, 0.001, [&](ScriptTimer*, int) {
        seen = CT_Timer::GetCurrent();
        return -613;
    });
    timer->call();
    // The timer has not fired yet, so there is no current timer outside its callback.
    EXPECT_EQ(CT_Timer::GetCurrent(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    EXPECT_EQ(seen, timer);
    EXPECT_EQ(CT_Timer::GetCurrent(), nullptr);
}

TEST(CT_TimerInterval, ChangeInsideOwnCallbackAfterAvoidRecursiveTimerWaitsForTheReturn) {
    TimerProbe probe;
    bool stoppedInside = false;
    int intervalInside = -1;
    int intervalAfter = -1;
    bool activeAfter = false;
    auto* timer = new ScriptTimer(&probe, 0.001, [&](ScriptTimer* self, int n) {
        if (n == 1) {
            CT_Timer::AvoidRecursiveTimer();
            stoppedInside = !self->GetTimerRef()->isActive();
            self->SetFireInterval(2.0);
            // After AvoidRecursiveTimer the timer is stopped inside its own callback, and
            // SetFireInterval does not restart it there. The new 2 s interval takes effect only
            // once the callback returns.
            intervalInside = self->GetTimerRef()->isActive() ? self->GetTimerRef()->intervalMs() : -1;
            return 0;
        }
        return -613;
    });
    timer->call();
    ASSERT_TRUE(PumpUntil([&] { return probe.fires.load() == 1; }));
    intervalAfter = timer->GetTimerRef()->intervalMs();
    activeAfter = timer->GetTimerRef()->isActive();
    EXPECT_TRUE(stoppedInside);
    EXPECT_EQ(intervalInside, -1);
    EXPECT_TRUE(activeAfter);
    EXPECT_EQ(intervalAfter, 2000);
    EXPECT_EQ(timer->GetFireInterval(), 2.0);
    timer->Kill();
    // Without the shorter interval the timer would wait 2 s before its next firing; the kill takes
    // effect at that firing.
    timer->SetFireInterval(0.001);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
}

TEST(CT_TimerInterval, StoppedTimerRestartsOnlyWhenAskedAgain) {
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 0.001, [](ScriptTimer*, int) { return -615; });
    timer->call();
    ASSERT_TRUE(PumpUntil([&] { return probe.fires.load() >= 1; }));
    // -1 stops the timer, and no firing happens during the next 50 ms of pumping.
    timer->SetFireInterval(-1);
    EXPECT_FALSE(timer->GetTimerRef()->isActive());
    int fires = probe.fires;
    PumpFor(0.05);
    EXPECT_EQ(probe.fires, fires);
    timer->Kill();
    // Only this new interval starts the timer again, so its next firing can end it after the kill.
    timer->SetFireInterval(0.002);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
    EXPECT_EQ(probe.completions, 1);
}

// Runs a function on a preemptive worker and waits (pumping) for it.
class RunOnWorker : public CT_Preemptive {
public:
    // Runs the given function as the preemptive work, then sets *done in the completion on the
    // main thread.
    explicit RunOnWorker(std::function<void()> fn, std::atomic<bool>* done)
        : i_fn(std::move(fn)), i_doneP(done) {}
    int operator()(int) override {
        i_fn();
        return 0;
    }
    int completion(int status) override {
        *i_doneP = true;
        return status;
    }

private:
    std::function<void()> i_fn;
    std::atomic<bool>* i_doneP;
};

// The ASSERTs return from this helper only, not from the calling test. The helper pumps until the
// completion has set done.
void OnWorker(std::function<void()> fn) {
    std::atomic<bool> done{false};
    ASSERT_NE((new RunOnWorker(std::move(fn), &done))->call("timer test worker"), 0);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
}

TEST(CT_TimerInterval, ChangeFromWorkerReachesTheTimerOnTheMainThread) {
    TimerProbe probe;
    // A 10 s interval keeps the timer from firing during the test.
    auto* timer = new ScriptTimer(&probe, 10.0, [](ScriptTimer*, int) { return -615; });
    timer->call();
    OnWorker([timer] { timer->SetFireInterval(0.25); });
    // The change made on the worker shows up on the timer only after the main thread pumps.
    ASSERT_TRUE(PumpUntil([&] { return timer->GetTimerRef()->intervalMs() == 250; }));
    EXPECT_EQ(timer->GetFireInterval(), 0.25);
    timer->Kill();
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
}

TEST(CT_TimerInterval, ChangeFromWorkerForATimerKilledMeanwhileDoesNothing) {
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 10.0, [](ScriptTimer*, int) { return 0; });
    long id = timer->call();
    std::promise<void> posted;
    std::atomic<bool> done{false};
    // The worker posts the change; the main thread does not pump until the
    // timer is gone.
    (new RunOnWorker(
         [&] {
             timer->SetFireInterval(0.5);
             posted.set_value();
         },
         &done))
        ->call("timer test worker");
    // The main thread blocks here without pumping, so the posted change stays queued until the
    // timer has been killed.
    posted.get_future().wait();
    gApp->i_threads->Kill(id);
    // Kill by id deletes the timer at once, while the change is still pending.
    EXPECT_TRUE(probe.deleted);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    PumpFor(0.05);
    // The queued change is delivered once pumping resumes. It finds no timer and starts nothing,
    // so no firing occurs.
    EXPECT_EQ(probe.fires, 0);
}

TEST(CT_Timer, CallFromWorkerReturnsOnceRegistered) {
    TimerProbe probe;
    // Long enough not to fire (and end) before the worker looks.
    auto* timer = new ScriptTimer(&probe, 10.0, [](ScriptTimer*, int) { return -613; });
    long id = 0;
    bool registered = false;
    OnWorker([&] {
        id = timer->call();
        // Read on the worker right after call returns: the timer is already registered under its
        // id.
        registered = gApp->i_threads->Fork_GetTimer(id) == timer;
    });
    EXPECT_NE(id, 0);
    EXPECT_TRUE(registered);
    // Shortened so the timer fires, answers -613 and ends.
    timer->SetFireInterval(0.001);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
}

TEST(CT_Timer, NegativeIntervalOtherThanStopIsRefused) {
    TimerProbe probe;
    auto* timer = new ScriptTimer(&probe, 0.001, [](ScriptTimer*, int) { return -615; });
    timer->call();
    int before = timer->GetTimerRef()->intervalMs();
    timer->SetFireInterval(-0.5);
    // A negative interval other than -1 leaves the running interval as it was.
    EXPECT_EQ(timer->GetTimerRef()->intervalMs(), before);
    timer->Kill();
    timer->SetFireInterval(0.001);
    ASSERT_TRUE(PumpUntil([&] { return probe.deleted.load(); }));
}

} // namespace
