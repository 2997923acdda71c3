#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "WorkerTestEnv.h"
#include "support/FileEnvironment.h"
#include "support/TempLogFolder.h"
#include "threads/Alerts.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CT_Preemptive.h"

namespace {

// Start-up is completed by the test itself.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv(false));

class PostFromWorker : public CT_Preemptive {
public:
    explicit PostFromWorker(std::atomic<bool>* done) : i_doneP(done) {}
    int operator()(int) override {
        MessageAlert("from worker", "explained");
        MessageAlertNum("count", 3);
        return 0;
    }
    int completion(int status) override {
        *i_doneP = true;
        return status;
    }

private:
    std::atomic<bool>* i_doneP;
};

class TestDialog : public CPostDialog {
public:
    explicit TestDialog(RecordingPresenter* shown) : i_shownP(shown) {}
    void Show() override { i_shownP->ShowMessage("dialog", nullptr); }

private:
    RecordingPresenter* i_shownP;
};

TEST(PostAlert, WaitsForStartupThenShowsAlertsInOrderOnTheMainThread) {
    RecordingPresenter alerts;
    ASSERT_TRUE(gApp->IsStartup());
    EXPECT_NE(PostAlert("first", nullptr), 0);
    EXPECT_NE(PostAlert("second", "why"), 0);
    ASSERT_NE(GetAlertQue(), nullptr);
    PumpFor(0.1);
    EXPECT_EQ(alerts.Count(), 0u);

    gApp->CompleteStartup();
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 2; }));
    EXPECT_EQ(alerts.Shown(), (std::vector<std::string>{"first", "second|why"}));

    std::atomic<bool> done{false};
    ASSERT_NE((new PostFromWorker(&done))->call("alert poster"), 0);
    EXPECT_NE((new TestDialog(&alerts))->call("test dialog"), 0);
    ASSERT_TRUE(PumpUntil([&] { return done.load() && alerts.Count() == 5; }));
    std::vector<std::string> shown = alerts.Shown();
    // The dialog was queued while the worker ran: only the worker's own two
    // keep their order against each other.
    auto pos = [&](const std::string& text) {
        return std::find(shown.begin(), shown.end(), text) - shown.begin();
    };
    EXPECT_LT(pos("from worker|explained"), pos("count: 3"));
    EXPECT_LT(pos("dialog"), 5);
    EXPECT_TRUE(alerts.AllOnMain());
}

TEST(PostAlert, MessageAlertOnTheMainThreadShowsAtOnce) {
    RecordingPresenter alerts;
    MessageAlert("now", nullptr);
    EXPECT_EQ(alerts.Shown(), (std::vector<std::string>{"now"}));
}

// Holds back the main-thread procedures posted to the application object, as
// a program that can no longer deliver them does; runs them when told.
class HeldEvents : public QObject {
public:
    HeldEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~HeldEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != kCustomEventType) return false;
        i_held.push_back(static_cast<QCustomEvent*>(event)->i_dataP);
        return true;
    }
    void RunHeld() {
        for (CMainThreadProc* proc : i_held) CMainThreadProc::Invoke(proc);
        i_held.clear();
    }
    std::vector<CMainThreadProc*> i_held;
};

// The queue's worker hands an alert to the main thread and waits; the event
// that would show it never comes, as when the program quits. Stopping the
// queue on the main thread shows it there and ends; the event, when it comes
// after all, finds nothing left to do.
TEST(PostAlert, StoppingTheQueueNeverWaitsForAnEventThatDoesNotCome) {
    if (gApp->IsStartup()) gApp->CompleteStartup();
    RecordingPresenter alerts;
    {
        HeldEvents held;
        EXPECT_NE(PostAlert("handed over", nullptr), 0);
        ASSERT_TRUE(PumpUntil([&] { return !held.i_held.empty(); }));
        DisposeAlertQue();
        EXPECT_EQ(alerts.Shown(), std::vector<std::string>{"handed over"});
        held.RunHeld();
    }
    EXPECT_EQ(alerts.Count(), 1u);
}

// Workers post while the main thread ends the queue again and again, as at a
// quit: a post that has the queue finishes its push before the queue goes
// (a push into a freed queue hung or crashed the quit).
TEST(PostAlert, AQueueEndedWhileWorkersPostIsNeverPushedIntoAfterItGoes) {
    if (gApp->IsStartup()) gApp->CompleteStartup();
    RecordingPresenter alerts;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::vector<std::thread> workers;
    for (int n = 0; n < 3; ++n)
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (PostAlert("raced", nullptr) != 0) ++posted;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    for (int round = 0; round < 40; ++round) {
        DisposeAlertQue();
        PumpFor(0.001);
    }
    stop = true;
    for (std::thread& worker : workers) worker.join();
    DisposeAlertQue();
    EXPECT_GT(posted.load(), 0);
    EXPECT_GT(alerts.Count(), 0u);
}

TEST(PostAlert, NoQueueOnceQuittingAndWhatCannotBeShownIsLogged) {
    RecordingPresenter alerts;
    DisposeAlertQue();
    gApp->SetQuitting();
    const size_t logged = ReadFileText(UseTempLogFolder()).size();
    EXPECT_EQ(PostAlert("dropped", "at the end"), 0);
    EXPECT_EQ(GetAlertQue(), nullptr);
    EXPECT_NE(ReadFileText(UseTempLogFolder()).find("An alert nobody can show any more: dropped | at the end", logged),
              std::string::npos);
    EXPECT_EQ(alerts.Count(), 0u);
}

} // namespace
