#include <gtest/gtest.h>

#include "WorkerTestEnv.h"
#include "support/FileEnvironment.h"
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

TEST(PostAlert, NoQueueOnceQuitting) {
    RecordingPresenter alerts;
    DisposeAlertQue();
    gApp->SetQuitting();
    EXPECT_EQ(PostAlert("dropped", nullptr), 0);
    EXPECT_EQ(GetAlertQue(), nullptr);
}

} // namespace
