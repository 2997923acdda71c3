// The program's entry, run in this process: no application object exists
// before it makes its own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStyle>
#include <QThread>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/AppMain.h"
#include "app/CApp.h"
#include "app/QSonvi.h"
#include "foundation/SystemFacts.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"

namespace {

// What the running program showed the test.
struct Seen {
    bool ran = false;
    bool loopRunning = false;
    bool shutdownInLoop = true;
    std::string numeric;
    std::string ctype;
    bool ownsFusion = false;
    bool fusionInstalled = true;
    std::vector<std::string> alerts;
    int thrown = 0;
    bool lastOnMainThread = false;
    bool lastAfterThrown = false;
    std::vector<LibraryDouble::StopCall> stops;
};
Seen s_seen;

// How the test ends the loop: a quit request posted as an application
// event, or the loop's own end without any request.
bool s_postedQuit = true;
std::atomic<bool> s_armed{false};

class Step : public CMainThreadProc {
public:
    explicit Step(std::function<void()> body) : i_body(std::move(body)) {}
    void operator()() override { i_body(); }

private:
    std::function<void()> i_body;
};

// Records the first shutdown step's view of the quitting flag.
class WatchedLibrary : public LibraryDouble {
public:
    ~WatchedLibrary() override { s_seen.stops = i_stops; }
};

void EndTheLoop() {
    if (s_postedQuit) {
        gApp->PostEvent(kAppEventClass, kAppEvent_Call, new Step([] { CApp::Get()->QuitRequest(); }));
    } else {
        QCoreApplication::exit(0);
    }
}

void InLoop() {
    CApp* app = CApp::Get();
    if (!app || app->IsStartup()) {
        // Delivered while the start-up pumped events: once more, later.
        (new Step(&InLoop))->call(kCMT_Post);
        return;
    }
    s_seen.ran = true;
    s_seen.loopRunning = QThread::currentThread()->loopLevel() > 0;
    s_seen.shutdownInLoop = app->IsShutdown();
    s_seen.numeric = std::setlocale(LC_NUMERIC, nullptr);
    s_seen.ctype = std::setlocale(LC_CTYPE, nullptr);
    s_seen.ownsFusion = GetFusionStyle() && GetFusionStyle()->name().compare(QLatin1String("fusion"),
                                                                                Qt::CaseInsensitive) == 0;
    s_seen.fusionInstalled = QApplication::style() == GetFusionStyle();

    delete app->i_db;
    app->i_db = new WatchedLibrary;
    CSongDatabase::Set(app->i_db);

    // Type-1000 events that carry no procedure, and one that is no custom
    // event at all.
    {
        RecordingAlertPresenter alerts;
        QCustomEvent empty(kEventApplication_CallProc, nullptr);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &empty);
        QEvent plain(QEvent::User);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &plain);
        for (const auto& a : alerts.alerts()) s_seen.alerts.push_back(a.text);
    }

    // A worker posts a procedure that throws, then one more; the loop runs on.
    (new Worker([] {
        (new Step([] {
            ++s_seen.thrown;
            throw -50;
        }))->call(kCMT_Async);
        (new Step([] {
            s_seen.lastOnMainThread = !IsPreemptiveThread() && IsMainThread();
            s_seen.lastAfterThrown = s_seen.thrown == 1;
            EndTheLoop();
        }))->call(kCMT_Async);
    }))->call("posts to the main thread");
}

// Called as the application object is made: the first step waits for the loop.
void PostInLoop() {
    if (!s_armed.exchange(false)) return;
    (new Step(&InLoop))->call(kCMT_Post);
}

int RunMain() {
    s_seen = Seen();
    static const bool registered = [] {
        qAddPreRoutine(&PostInLoop);
        return true;
    }();
    (void)registered;
    char name[] = "sonvi";
    char* argv[] = {name, nullptr};
    s_armed = true;
    return AppMain(1, argv);
}

void ExpectTheLoopRanAndShutdownSawTheFlag() {
    EXPECT_TRUE(s_seen.ran);
    EXPECT_TRUE(s_seen.loopRunning);
    EXPECT_FALSE(s_seen.shutdownInLoop);
    EXPECT_EQ(s_seen.numeric, "C");
    EXPECT_EQ(s_seen.ctype, "C.UTF-8"); // only numbers went back
    EXPECT_TRUE(s_seen.ownsFusion);
    EXPECT_FALSE(s_seen.fusionInstalled);
    ASSERT_EQ(s_seen.alerts.size(), 2u); // the empty event's, none for the plain one
    EXPECT_NE(s_seen.alerts[1].find("handledB"), std::string::npos) << s_seen.alerts[1];
    EXPECT_EQ(s_seen.thrown, 1);
    EXPECT_TRUE(s_seen.lastOnMainThread);
    EXPECT_TRUE(s_seen.lastAfterThrown);
    ASSERT_FALSE(s_seen.stops.empty());
    EXPECT_TRUE(s_seen.stops.back().now); // the first shutdown step
    EXPECT_TRUE(s_seen.stops.back().shutdown);
    EXPECT_EQ(gApp, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// A temporary home and runtime folder, a locale whose numbers differ from
// "C"'s name, and no bus to reach.
class ProgramEntry : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        Put("XDG_RUNTIME_DIR", i_root);
        Put("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        Put("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        Put("QT_QPA_PLATFORM", "offscreen");
        Put("LC_ALL", "C.UTF-8");
    }
};

} // namespace

TEST_F(ProgramEntry, APostedQuitEndsTheLoopAndShutdownSeesTheProgramQuitting) {
    s_postedQuit = true;
    EXPECT_EQ(RunMain(), 0);
    ExpectTheLoopRanAndShutdownSawTheFlag();
    // The quit request stopped the song before shutdown did.
    ASSERT_EQ(s_seen.stops.size(), 2u);
    EXPECT_FALSE(s_seen.stops[0].now);
}

TEST_F(ProgramEntry, ALoopEndingWithoutAQuitRequestStillQuitsBeforeShutdown) {
    s_postedQuit = false;
    EXPECT_EQ(RunMain(), 0);
    ExpectTheLoopRanAndShutdownSawTheFlag();
    EXPECT_EQ(s_seen.stops.size(), 1u);
}

TEST(VersionGate, EveryLinuxSystemPassesIt) {
    struct Case {
        UInt32 version;
        bool supported;
    };
    const Case cases[] = {{0x100905, false}, {0x100FFF, false}, {0x101000, true}, {GetSystemVers(), true}};
    for (const Case& c : cases) EXPECT_EQ(IsSystemSupported(c.version), c.supported) << std::hex << c.version;
    CheckSystemVersion(GetSystemVers()); // returns
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckSystemVersion(0x100905), testing::ExitedWithCode(EXIT_FAILURE),
                "Not Compatible\nSonvi requires macOS 10.10 \\(Yosemite\\) or greater.");
}
