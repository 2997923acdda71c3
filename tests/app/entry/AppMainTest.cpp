// The program's entry, run in this process: no application object exists
// before it makes its own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStyle>
#include <QThread>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/AppMain.h"
#include "app/CApp.h"
#include "app/QSonvi.h"
#include "files/CFileRefMgr.h"
#include "foundation/SystemFacts.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"

namespace {

// A temporary home, runtime folder and locale; no bus is ever reached.
class ScTempHome {
public:
    ScTempHome() {
        char pattern[] = "/tmp/sonvi-main-XXXXXX";
        i_root = mkdtemp(pattern);
        Put("HOME", i_root + "/home");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            Unset(name);
        Put("XDG_RUNTIME_DIR", i_root);
        Put("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        Put("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        Put("QT_QPA_PLATFORM", "offscreen");
        Put("LC_ALL", "C.UTF-8");
        std::filesystem::create_directories(i_root + "/home");
        CFileRefMgr::DisposeForTesting();
    }
    ~ScTempHome() {
        CFileRefMgr::DisposeForTesting();
        for (auto it = i_saved.rbegin(); it != i_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(i_root, ignored);
    }

private:
    void Save(const char* name) {
        const char* old = std::getenv(name);
        i_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    void Put(const char* name, const std::string& value) {
        Save(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Save(name);
        unsetenv(name);
    }

    std::string i_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> i_saved;
};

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

class Worker : public CT_Preemptive {
public:
    explicit Worker(std::function<void()> work) : i_work(std::move(work)) {}
    int operator()(int) override {
        i_work();
        return 0;
    }

private:
    std::function<void()> i_work;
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

} // namespace

TEST(ProgramEntry, APostedQuitEndsTheLoopAndShutdownSeesTheProgramQuitting) {
    ScTempHome home;
    s_postedQuit = true;
    EXPECT_EQ(RunMain(), 0);
    ExpectTheLoopRanAndShutdownSawTheFlag();
    // The quit request stopped the song before shutdown did.
    ASSERT_EQ(s_seen.stops.size(), 2u);
    EXPECT_FALSE(s_seen.stops[0].now);
}

TEST(ProgramEntry, ALoopEndingWithoutAQuitRequestStillQuitsBeforeShutdown) {
    ScTempHome home;
    s_postedQuit = false;
    EXPECT_EQ(RunMain(), 0);
    ExpectTheLoopRanAndShutdownSawTheFlag();
    EXPECT_EQ(s_seen.stops.size(), 1u);
}

TEST(ProgramEntry, EveryLinuxSystemPassesTheVersionGate) {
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
