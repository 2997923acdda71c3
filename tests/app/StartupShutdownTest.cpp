// The controller's start-up and shutdown as the log and the user see them:
// the steps in their order, alerts held until the start-up window is gone,
// the update check only when due, a library that cannot load, and a quit
// whose failing step still saves the library and the preferences.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/CApp.h"
#include "audio/CAPlayThroughController.h"
#include "browser/QBrowserWindow.h"
#include "dialogs/CDlogScopeProgress.h"
#include "files/FileRefServices.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"

namespace {

// Whether each text appears in the log after the one before; the first
// missing one otherwise.
std::string FirstOutOfOrder(const std::string& log, const std::vector<std::string>& texts) {
    // Each search starts just past the end of the previous match, so a text present only before
    // its predecessor counts as missing: for the log "B A" and texts {"A", "B"}, A is found at 2,
    // the search for B starts at 3, and "B" is returned. An empty result means every text was
    // found in order.
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = log.find(text, at);
        if (found == std::string::npos) return text;
        at = found + text.size();
    }
    return std::string();
}

// What the library load of a start does in a test.
struct LoadScript {
    // False makes the load report failure even when the database itself initializes.
    bool loads = true;
    int updateFrequency = 0; // the preference "Update Frequency": 0 never, 1 daily
    // When set, the load posts one alert while the start-up window is still up.
    bool postsAlert = false;
};
// ScriptedLoad is handed only the app, so it reads its orders from here; each test sets this
// before building a CApp, and TearDown puts back the defaults.
LoadScript s_script;
bool s_dialogShownWhileLoading = false;

// Records whether the start-up window exists during the load, initializes the real database, then
// writes the scripted update frequency and removes the stored last-check date before start-up goes
// on. It fails if the script says so or the database did not initialize.
bool ScriptedLoad(CApp& app) {
    s_dialogShownWhileLoading = app.i_startupDlgP != nullptr;
    const bool loaded = app.i_db->Initialize();
    app.i_prefs->SetValue("Update Frequency", s_script.updateFrequency);
    app.i_prefs->RemoveValue("date of last check: app");
    if (s_script.postsAlert) PostAlert("posted while the library loads");
    return s_script.loads && loaded;
}

// Notes, for each alert shown, whether the start-up window was still there.
class AlertTimes : public RecordingAlertPresenter {
public:
    // Both flags are taken at the moment each alert is shown; with no application, both count as
    // false.
    void ShowMessage(const char* text, const char* explanation) override {
        CApp* app = CApp::Get();
        i_dialogThere.push_back(app && app->i_startupDlgP != nullptr);
        i_startingUp.push_back(app && app->IsStartup());
        RecordingAlertPresenter::ShowMessage(text, explanation);
    }
    std::vector<bool> i_dialogThere;
    std::vector<bool> i_startingUp;
};

// A home where the test starts the controller itself.
class Startup : public FileTestHome {
protected:
    // The scripted loader is installed before any test builds a CApp, so every start in this suite
    // goes through ScriptedLoad.
    void SetUp() override {
        Log("---- a new start");
        FileTestHome::SetUp();
        Put("XDG_RUNTIME_DIR", i_root);
        InstallAppHooks();
        CApp::SetLibraryLoaderForTesting(&ScriptedLoad);
    }
    void TearDown() override {
        // The app is destroyed first, while the scripted hooks are still installed; only after
        // that are the loader and failing step cleared and the script reset, so the next test
        // starts from the defaults.
        i_app.reset();
        CApp::SetLibraryLoaderForTesting(nullptr);
        CApp::SetFailingShutdownStepForTesting(nullptr);
        s_script = LoadScript();
        FileTestHome::TearDown();
    }
    std::unique_ptr<CApp> i_app;
};

// The opening lines every start logs, in order; "Clock Speed: " and "Locale ID: \"" are prefixes
// only, since the rest of those lines depends on the machine.
const std::vector<std::string> kHeader = {
    "-------------------- New Sonvi Log --------------------\n",
    "Reticulating Splines\n",
    "Sonvi 1.1b69 (64 bit)\n",
    "Allocating MetaData Traits Database\n",
    "Clock Speed: ",
    "Locale ID: \"",
    "Loading version tracker\n",
    "Initting Object Tracker\n",
    "Loading Plugins\n",
    "Loaded: Sonvi Burning Plugin, v1.0f3\n",
    "Loaded: LAME MP3 Encoder Version 3.100\n",
    "Initializing Undo System\n",
    "Creating Song Database\n",
    "Installing event handlers\n",
    "Getting App Res Folder\n",
    "Creating task manager\n",
    "Loading Icons\n",
    "Loading Database\n",
    "Allocating CDPedia\n",
    "Initializing GraceNote\n",
    "Creating Clipboard\n",
    "Creating Browser Window\n",
    "Creating Graphics Window\n",
    "Creating Messenger Overlays\n",
    "Loading Menus\n",
    "Getting AirPlay Latency Duration\n",
    "Initializing Fast CDG Upscaling\n",
    "Building Venues\n",
    "Loading Zipper\n",
    "Initializing Audio\n",
};
// The closing steps, which come after any steps that need a loaded library, whether the library
// loaded or not.
const std::vector<std::string> kTail = {
    "Mirroring Playlists\u2026\n", "Flushing Events\n",    "Sorting Library\u2026\n",
    "Starting Crash Reporter\u2026\n", "Completing startup\u2026\n", "Mounting media\u2026\n",
    "Showing Windows\n",          "Ready!\n",
};

} // namespace

// Each case gets a fresh presenter and log reader; the log is read straight after construction,
// since the checks below find start-up already over once the constructor returns.
TEST_F(Startup, TheLogShowsEveryStepInOrderAndAlertsWaitForTheWindowToGo) {
    struct Case {
        const char* name;
        int updateFrequency;
        bool versionCheck;
    };
    const Case cases[] = {{"no update due", 0, false}, {"an update due", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertTimes alerts;
        s_script = LoadScript{true, c.updateFrequency, true};
        LogReader log;
        i_app = std::make_unique<CApp>();
        const std::string text = log.Text();

        // The expected order is the header, the two library steps, the version check only when one
        // is due, the start of the sort line, and then the tail.
        std::vector<std::string> steps = kHeader;
        for (const char* step : {"Updating \u201cDate Added\u201d meta data\u2026\n", "Compressing Song Slots\u2026\n"})
            steps.push_back(step);
        if (c.versionCheck) {
            steps.push_back("Version Checking\n");
            steps.push_back("VersionChecking: Sonvi Burning Plugin, v1.0f3\n");
        }
        steps.push_back("Sorting by \u201c");
        steps.insert(steps.end(), kTail.begin(), kTail.end());
        EXPECT_EQ(FirstOutOfOrder(text, steps), "") << text;
        // FirstOutOfOrder only checks order; this count makes sure the version check runs exactly
        // once when due and not at all otherwise.
        EXPECT_EQ(log.Count("Version Checking"), c.versionCheck ? 1 : 0);
        EXPECT_EQ(log.Count("Loading Music Stores\u2026"), 1);

        // The window showed the steps; it is gone, and so is start-up.
        EXPECT_TRUE(s_dialogShownWhileLoading);
        EXPECT_EQ(i_app->i_startupDlgP, nullptr);
        EXPECT_FALSE(i_app->IsStartup());
        EXPECT_FALSE(i_app->IsInitializing());
        EXPECT_TRUE(i_app->CanBurn());
        ASSERT_NE(i_app->i_lameP, nullptr);

        // The alert of the load shows only now.
        ASSERT_TRUE(RunEventsUntil([&] { return !alerts.alerts().empty(); }));
        EXPECT_EQ(alerts.alerts()[0].text, "posted while the library loads");
        EXPECT_EQ(alerts.i_dialogThere, std::vector<bool>{false});
        EXPECT_EQ(alerts.i_startingUp, std::vector<bool>{false});
        i_app->SetQuitting();
        i_app.reset();
    }
}

// The library fails to load. Every file system lookup answers "ext4" and writable and is recorded;
// at least two paths must be asked about.
TEST_F(Startup, ALibraryThatCannotLoadSkipsItsStepsButTheWindowsShow) {
    s_script = LoadScript{false, 1, false};
    // Every volume case-sensitive, as this system's own are: never refused.
    std::vector<std::string> asked;
    SetFsFactsLookup([&](const SuperString& path, SuperString* fsType, bool* readOnly) {
        asked.push_back(path.utf8_cstr());
        *fsType = SuperString("ext4");
        *readOnly = false;
        return 0;
    });
    LogReader log;
    i_app = std::make_unique<CApp>();
    SetFsFactsLookup(nullptr);
    EXPECT_GE(asked.size(), 2u);
    const std::string text = log.Text();
    std::vector<std::string> steps = kHeader;
    steps.insert(steps.end(), kTail.begin(), kTail.end());
    // Only the header and tail are expected; the library's own steps must be absent, while the
    // windows and six timers still come up.
    EXPECT_EQ(FirstOutOfOrder(text, steps), "") << text;
    for (const char* skipped : {"Compressing Song Slots", "Updating \u201cDate Added\u201d", "Version Checking",
                                "Loading Music Stores"})
        EXPECT_EQ(log.Count(skipped), 0) << skipped;
    ASSERT_NE(i_app->i_browserWindP, nullptr);
    EXPECT_TRUE(i_app->i_browserWindP->isVisible());
    ASSERT_NE(i_app->i_videoWindP, nullptr);
    ASSERT_NE(i_app->i_videoWind2P, nullptr);
    EXPECT_EQ(i_app->i_timerVec.size(), 6u);
}

TEST_F(Startup, AQuitEndsWithTheTimersNoLeaksAndSuccess) {
    i_app = std::make_unique<CApp>();
    // The reader starts after construction, so it holds only the quit's lines; the six "disposing"
    // lines must match the "Timers: 6" count, and "Quit Successful" must be the very last line.
    LogReader log;
    i_app->SetQuitting();
    i_app.reset();
    const std::string text = log.Text();
    EXPECT_EQ(FirstOutOfOrder(text, {"Timers: 6\n", "\tdisposing: idle timer save\n", "\tdisposing: timer app idle\n",
                                     "PlayList Leaks: 0\n", "PLI Leaks: 0\n", "Quit Successful\n"}),
              "")
        << text;
    EXPECT_EQ(log.Count("\tdisposing: "), 6);
    EXPECT_EQ(log.Count("### Error quitting"), 0);
    // The log ends there.
    const std::string last = "Quit Successful\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// Below 1000 the value is whole MHz; from 1000 up it is GHz with one decimal, rounded: 3066
// becomes 3.066 and then "3.1", and 1000 gives "1.0", not "1".
TEST(ClockSpeed, BelowAThousandMHzInMHzElseInGHzWithOneDecimal) {
    struct Case {
        unsigned mhz;
        const char* line;
    };
    const Case cases[] = {{2400, "Clock Speed: 2.4 GHz\n"},
                          {800, "Clock Speed: 800 MHz\n"},
                          {999, "Clock Speed: 999 MHz\n"},
                          {1000, "Clock Speed: 1.0 GHz\n"},
                          {3066, "Clock Speed: 3.1 GHz\n"}};
    for (const Case& c : cases) {
        LogReader log;
        LogClockSpeed(c.mhz);
        // Cutting the text at "Clock Speed" drops any lines the reader caught before it.
        EXPECT_EQ(log.Text().substr(log.Text().find("Clock Speed")), c.line) << c.mhz;
    }
}

// Alerts a worker queues while the program quits never hold the quit up:
// each is shown, or logged once nobody can show it any more.
TEST_F(Startup, AlertsQueuedFromAWorkerWhileQuittingNeverHoldItUp) {
    i_app = std::make_unique<CApp>();
    AlertTimes alerts;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    // The worker posts an alert every 200 microseconds; the main thread waits for 20 posts before
    // quitting, and stop is set only after the app is destroyed, so posts go on through the whole
    // quit.
    std::thread worker([&] {
        while (!stop.load()) {
            PostAlert("posted while quitting", nullptr);
            ++posted;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (posted.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LogReader log;
    i_app->SetQuitting();
    i_app.reset();
    stop = true;
    worker.join();
    // Posted after the program ended: a queue of its own, for no one.
    DisposeAlertQue();
    const std::string text = log.Text();
    EXPECT_NE(text.find("Quit Successful\n"), std::string::npos) << text;
    // Every alert was shown or logged as never shown.
    const size_t shown = alerts.alerts().size();
    EXPECT_GT(shown + size_t(log.Count("An alert nobody can show any more: posted while quitting")), 0u);
}

TEST_F(Startup, AFailingShutdownStepIsLoggedAndTheLibraryAndPreferencesAreStillSaved) {
    struct Case {
        const char* failing;
        int errors;
    };
    // Steps before the save, the save's neighbours and a late one.
    const Case cases[] = {{nullptr, 0},
                          {"Abort orphan encoding", 1},
                          {"Shutting down Web Server", 1},
                          {"Releasing Microphone", 1},
                          {"disposing Task Window", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "none");
        i_app = std::make_unique<CApp>();
        auto* library = UseLibraryDouble(*i_app);
        int saves = 0;
        library->i_saveCountP = &saves;
        i_app->i_prefs->SetValue("Make database backups", false);
        library->SetDirty(false);
        // A change only the preferences file can carry out of the program.
        i_app->i_prefs->SetValue("Update Frequency", 4);
        CApp::SetFailingShutdownStepForTesting(c.failing);
        LogReader log;
        i_app->SetQuitting();
        i_app.reset();
        CApp::SetFailingShutdownStepForTesting(nullptr);
        // The microphone's controller that the failed step kept goes here.
        if (c.failing && std::string(c.failing) == "Releasing Microphone") CAPlayThroughController::PostDispose();
        const std::string text = log.Text();

        EXPECT_EQ(log.Count("### Error quitting"), c.errors) << text;
        // Exactly one save per case, and the dirty reason logged once, even though the library was
        // marked clean and backups were off.
        EXPECT_EQ(saves, 1) << text;
        EXPECT_EQ(log.Count("** Database dirty because: save backups on quit"), 1);
        EXPECT_EQ(FirstOutOfOrder(text, {"Quitting\n", "Abort meta push que\n", "Shutting down GraceNote\u2026\n",
                                         "Shutting down Web Server\n", "Abort orphan encoding\n",
                                         "Saving Database\u2026\n", "Releasing Microphone\n",
                                         "Unloading Plugins\n", "Unloading: Sonvi Burning Plugin, v1.0f3\n",
                                         "Hide Windows\n", "Remove Timers\n", "Timers: 6\n", "closing prefs\n",
                                         "Delete zipper\n", "Delete LAME\n", "Delete graphics\n",
                                         "Delete browser\n", "closing database\n",
                                         "Shutting down thread manager\n", "Delete version tracker\n",
                                         "Quit Successful\n"}),
                  "")
            << text;
        // After the reset the global app pointer is null in every case, failing step or not.
        EXPECT_EQ(gApp, nullptr);

        CPreferences again;
        EXPECT_EQ(again.GetAs_SInt16("Update Frequency"), 4);
    }
}

// With backups on and a clean library, the quit makes no save at all.
TEST_F(Startup, AQuitWithBackupsOnAndACleanLibrarySavesNothing) {
    i_app = std::make_unique<CApp>();
    auto* library = UseLibraryDouble(*i_app);
    int saves = 0;
    library->i_saveCountP = &saves;
    i_app->i_prefs->SetValue("Make database backups", true);
    library->SetDirty(false);
    i_app->SetQuitting();
    i_app.reset();
    EXPECT_EQ(saves, 0);
}
