/*
 * Checks where AssertAlert and ReportErr send a failure: before the application exists, on the
 * main thread, inside an ScCallback, on a worker thread, and while quitting. Tests that need an
 * application call StartApp, and TearDown deletes it. Alerts shown so far are counted through a
 * RecordingAlertPresenter. Queued alerts appear only once the main thread pumps, so PumpUntil
 * waits for them. The log goes to a temporary folder set up once, and SetUp notes its length so
 * NewLogText returns only what the current test wrote.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TempLogFolder.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// The static local makes UseTempLogFolder run once, on first use, however many tests ask for the
// path.
const std::string& LogPath() {
    static const std::string path = UseTempLogFolder();
    return path;
}
// Calling LogPath during static initialization puts the log folder in place before any test runs;
// SetUp asserts that it did.
const bool s_folderReady = !LogPath().empty();

// The exact text AssertAlert produces for the expression, file and line that FailCheck passes it.
const char kMessage[] = "Assert Fail: n > 0, in file: 'f.cpp' at line 12";

// Turns each outcome into one number: 1 when AssertAlert returns true, 0 when it returns false,
// and the thrown int otherwise, so the -2 checked below is a thrown value.
int FailCheck(bool noThrow) {
    try {
        return AssertAlert("n > 0", "f.cpp", 12, noThrow) ? 1 : 0;
    } catch (int err) {
        return err;
    }
}

// Alert texts travel in the process default encoding.
std::string DefaultEncoded(const char* utf8) {
    SuperString text;
    text.Set(utf8, kCFStringEncodingUTF8);
    return text.c_str();
}

// Polls done, and idles for 5 ms between polls while pumping, because queued alerts are only shown
// when the main thread processes its work; returns false once the limit passes (10 s by default).
bool PumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        IdleDuration(0.005f, kWait_PumpAll);
    }
    return true;
}

class AssertAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_folderReady);
        // Only log text written after this length counts as the current test's output.
        i_logStart = ReadFileText(LogPath()).size();
    }
    // If StartApp never ran, i_app is still null and the delete does nothing.
    void TearDown() override { delete i_app; }

    // The order matters: the application first, then CThreads, which the test does not keep, and
    // then CompleteStartup.
    void StartApp() {
        i_app = new CAppState;
        new CThreads; // owned by the application
        i_app->CompleteStartup();
    }
    std::string NewLogText() const { return ReadFileText(LogPath()).substr(i_logStart); }
    size_t AlertCount() { return i_presenter.alerts().size(); }

    RecordingAlertPresenter i_presenter;
    CAppState* i_app = nullptr;
    size_t i_logStart = 0;
};

TEST_F(AssertAlertTest, BeforeTheApplicationExistsOnlyLogs) {
    ASSERT_EQ(gApp, nullptr);
    CFSetLogDuringStartup(true);
    EXPECT_EQ(FailCheck(false), 1);
    CFSetLogDuringStartup(false);
    EXPECT_EQ(AlertCount(), 0u);
    // The failure is written as one log line, the message preceded by the "     0: " prefix.
    EXPECT_NE(NewLogText().find(std::string("     0: ") + kMessage + "\n"), std::string::npos);
}

TEST_F(AssertAlertTest, OnTheMainThreadOutsideACallbackShowsAModalAlert) {
    StartApp();
    EXPECT_EQ(FailCheck(false), 1); // never thrown on this path
    const auto alerts = i_presenter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, kMessage);
}

// Inside the callback, a call that may throw gives -2 and one called with noThrow gives 1; both
// alerts show only after the callback scope ends and the main thread pumps.
TEST_F(AssertAlertTest, InsideACallbackQueuesAndThrowsOnlyWhenAllowed) {
    StartApp();
    {
        ScCallback callback;
        EXPECT_EQ(FailCheck(false), -2);
        EXPECT_EQ(FailCheck(true), 1);
        EXPECT_EQ(AlertCount(), 0u); // queued, not shown inside the callback
    }
    ASSERT_TRUE(PumpUntil([&] { return AlertCount() == 2; }));
    EXPECT_EQ(i_presenter.alerts()[0].text, kMessage);
}

TEST_F(AssertAlertTest, OnAWorkerNeverThrowsAndQueuesForTheMainThread) {
    StartApp();
    int result = 0;
    std::thread worker([&] {
        // The worker calls SetUpThread before anything else; even with an ScCallback in scope it
        // returns 1 rather than throwing.
        SetUpThread(0, false);
        ScCallback callback; // a worker never counts as outside a callback
        result = FailCheck(false);
    });
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(AlertCount(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return AlertCount() == 1; }));
    EXPECT_EQ(i_presenter.alerts()[0].text, kMessage);
}

TEST_F(AssertAlertTest, WhileQuittingLogsAndStillThrowsInsideACallback) {
    StartApp();
    // While quitting, nothing is shown at all: the callback still gets the -2 throw, the call
    // outside returns 1, and the message goes only to the log.
    i_app->SetQuitting();
    {
        ScCallback callback;
        EXPECT_EQ(FailCheck(false), -2);
    }
    EXPECT_EQ(FailCheck(false), 1);
    EXPECT_EQ(AlertCount(), 0u);
    EXPECT_NE(NewLogText().find(kMessage), std::string::npos);
}

TEST_F(AssertAlertTest, ReportErrIsModalOnlyWithoutAProgressScopeOrPost) {
    StartApp();
    // A negative code is reported as "Mac Error", and the explanation is the operation followed by
    // the code's description in curly quotes.
    ReportErr(SuperString("open"), -43, false, false);
    ASSERT_EQ(AlertCount(), 1u);
    EXPECT_EQ(i_presenter.alerts()[0].text, "Mac Error");
    EXPECT_EQ(i_presenter.alerts()[0].explanation, DefaultEncoded("open: “File or folder not found”"));

    // The call made while a CDlgProgress scope is added and the call whose last argument is true
    // are both held back, so the count stays 1 until pumping brings it to 3, the scoped "read"
    // call coming second.
    CDlgProgress scope;
    i_app->AddScope(&scope);
    ReportErr(SuperString("read"), 2, true, false);
    i_app->RemoveScope(&scope);
    ReportErr(SuperString("posted"), -43, false, true);
    EXPECT_EQ(AlertCount(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return AlertCount() == 3; }));
    EXPECT_EQ(i_presenter.alerts()[1].text, "Unix Error:");
    EXPECT_EQ(i_presenter.alerts()[1].explanation, DefaultEncoded("read: “No such file or directory”"));
}

} // namespace
