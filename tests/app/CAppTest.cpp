/*
 * Tests the application object through the TracingApp fixture: how post events merge and run, how
 * lost songs are reported, the crash question, quit and song-change confirmation, the state
 * start-up leaves, its scopes, its icon cache, idle handling, and procedures that throw.
 * TracingApp appends what reaches its post-event handler to the shared s_trace, and TracedCall and
 * CountedCall are the procedures the tests post. While a ScScriptedQuestions is alive, every
 * question goes to ScriptedAnswer, which records it in s_asked and answers from s_answers. Each
 * test clears these globals or sets up a new script before it checks them.
 */
#include <gtest/gtest.h>

#include <utility>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/CApp.h"
#include "browser/QBrowserWindow.h"
#include "display/CPixels.h"
#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "library/CSongDatabase.h"
#include "platform/files/FSRef.h"
#include "prefs/CPreferences.h"
#include "threads/CDlgProgress.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// The expected traces below write this kind as "thmc".
constexpr unsigned kThmc = kAppEvent_ThemeChanged;

// Spells a four-character kind as text, taking its bytes from the most significant down; for
// example, 0x41424344 gives "ABCD".
std::string KindText(unsigned kind) {
    std::string text(4, ' ');
    // The shifts are 24, 16, 8 and 0, and char() keeps only the low byte of each.
    for (int i = 0; i < 4; ++i) text[i] = char(kind >> (24 - 8 * i));
    return text;
}

// What the post events did, in order: "kind:data".
std::vector<std::string> s_trace;

// Records the kinds that reach the controller's handler and handles them.
class TracingApp : public CApp {
public:
    // The entry is recorded before the base class handles the event. The data is printed as an
    // integer, so the small numbers the tests post read as, for example, "drty:2". 'Call'
    // procedures record their own "Call:n" entries.
    void DoPostEvent(unsigned kind, void* data) override {
        s_trace.push_back(KindText(kind) + ":" + std::to_string(reinterpret_cast<intptr_t>(data)));
        CApp::DoPostEvent(kind, data);
    }
    // Notes the library's scrubbing flag as each idle hold ends.
    void ControlTracking(bool begin) override {
        // The base class runs first, so the flag is read after the hold has ended. i_db is checked
        // because the library may not exist yet.
        CApp::ControlTracking(begin);
        if (!begin && i_db) i_scrubbingAtHoldEnd.push_back(i_db->i_scrubbingB.Get());
    }
    // One entry for each idle hold that ends, in order.
    std::vector<bool> i_scrubbingAtHoldEnd;
};

// A progress scope that keeps its ranges and counts its steps.
class RecordingScope : public CDlgProgress {
public:
    // Keeps every range it is given, so the test can see both setting the range and resetting it
    // afterwards.
    void SetMinMax(long min, long max) override { i_ranges.emplace_back(min, max); }
    void Inc(bool, bool, bool) override { ++i_steps; }
    std::vector<std::pair<long, long>> i_ranges;
    int i_steps = 0;
};

// An icon that counts its deletion.
class CountedIcon : public CPixels {
public:
    // A 4 by 4 image. The counter it points to must outlive the icon, because the destructor
    // writes to it.
    explicit CountedIcon(int* deaths) : CPixels(Rect{0, 0, 4, 4}, k32BitPixelFormat), i_deathsP(deaths) {}
    ~CountedIcon() override { ++*i_deathsP; }

private:
    int* i_deathsP;
};

// A 'Call' that notes its number and may post an event of its own.
class TracedCall : public CMainThreadProc {
public:
    // A postsKind of 0 posts nothing.
    TracedCall(int number, unsigned postsKind) : i_number(number), i_postsKind(postsKind) {}
    void operator()() override {
        s_trace.push_back("Call:" + std::to_string(i_number));
        // Posts with data 7, so a posted theme change reads "thmc:7" in the trace.
        if (i_postsKind) gApp->PostEvent(kAppEventClass, i_postsKind, reinterpret_cast<void*>(intptr_t(7)));
    }

private:
    int i_number;
    unsigned i_postsKind;
};

// A procedure that runs a body and counts its disposal; it may go through
// the main-thread queue instead of the Qt event.
class CountedCall : public CMainThreadProc {
public:
    // Setting i_useMainQueB sends call() through the main-thread queue; the counter is atomic so a
    // disposal may be counted from any thread.
    CountedCall(std::function<void()> body, bool mainQueue, std::atomic<int>* disposed)
        : CMainThreadProc("counted call"), i_body(std::move(body)), i_disposedP(disposed) {
        i_useMainQueB = mainQueue;
    }
    // The last test waits until this count matches the number of procedures it posted.
    ~CountedCall() override { ++*i_disposedP; }
    void operator()() override { i_body(); }

private:
    std::function<void()> i_body;
    std::atomic<int>* i_disposedP;
};

// Questions are answered from a script and recorded.
struct Asked {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    bool onMainThread;
};
std::vector<Asked> s_asked;
std::vector<int> s_answers;

// Records the title, the message, each button's text, and whether it was asked on the main thread
// outside a preemptive thread. It then answers with the front of s_answers, or 0 (the first
// button) once the script runs out. For example, with {2, 0} the first question gets 2 and every
// later one gets 0.
int ScriptedAnswer(const SuperString& title, const SuperString& message,
                   const std::vector<Quick3ButtonRec>& buttons, const SuperString*, bool*) {
    Asked asked{title.utf8_cstr(), message.utf8_cstr(), {}, IsMainThread() && !IsPreemptiveThread()};
    for (const Quick3ButtonRec& b : buttons) asked.buttons.push_back(b.i_text.utf8_cstr());
    s_asked.push_back(asked);
    if (s_answers.empty()) return 0;
    const int answer = s_answers.front();
    s_answers.erase(s_answers.begin());
    return answer;
}

class ScScriptedQuestions {
public:
    // Installs ScriptedAnswer and keeps the handler it replaces, so the destructor can put that
    // handler back. A new script also clears the record of earlier questions.
    explicit ScScriptedQuestions(std::vector<int> answers) : i_previous(SetQuick3ButtonHandler(ScriptedAnswer)) {
        s_asked.clear();
        s_answers = std::move(answers);
    }
    ~ScScriptedQuestions() { SetQuick3ButtonHandler(i_previous); }

private:
    Quick3ButtonFunc i_previous;
};

class AppTest : public AppHomeT<TracingApp> {};

} // namespace

// Each case posts its events and then either handles or clears them once. The trace shows which
// handlers ran and in what order, and an alert is expected only for lost songs.
TEST_F(AppTest, PostEventsMergeByKindAndRunInOrderOnceHandled) {
    struct Post {
        unsigned kind;
        intptr_t data;       // for 'Call': the call's number
        unsigned postsKind;  // a 'Call' that posts this kind
    };
    struct Case {
        const char* name;
        std::vector<Post> posts;
        bool clear;
        std::vector<std::string> trace;
        const char* alertEnd; // the alert's last characters, or none
    };
    const Case cases[] = {
        {"three lost songs, one alert", {{kAppEvent_BadSong, 0, 0}, {kAppEvent_BadSong, 0, 0}, {kAppEvent_BadSong, 0, 0}},
         false, {"BadS:0"}, "songs: 3"},
        {"a merged kind takes the later data", {{kAppEvent_Dirty, 1, 0}, {kAppEvent_Dirty, 2, 0}}, false, {"drty:2"},
         nullptr},
        {"a merged kind keeps its place", {{kThmc, 1, 0}, {kAppEvent_Call, 2, 0}, {kThmc, 3, 0}}, false,
         {"thmc:3", "Call:2"}, nullptr},
        {"calls are never merged", {{kAppEvent_Call, 1, 0}, {kAppEvent_Call, 2, 0}}, false, {"Call:1", "Call:2"},
         nullptr},
        {"clearing runs only the calls", {{kThmc, 0, 0}, {kAppEvent_Call, 1, 0}}, true, {"Call:1"}, nullptr},
        {"a handler's post runs in the same pass", {{kAppEvent_Call, 1, kThmc}}, false, {"Call:1", "thmc:7"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAlertPresenter alerts;
        s_trace.clear();
        for (const Post& p : c.posts) {
            void* data = reinterpret_cast<void*>(p.data);
            // A 'Call' carries a new TracedCall in place of its number.
            if (p.kind == kAppEvent_Call) data = new TracedCall(int(p.data), p.postsKind);
            EXPECT_EQ(i_app->PostEvent(kAppEventClass, p.kind, data), 0);
        }
        if (c.clear)
            i_app->ClearPostEvents();
        else
            i_app->HandlePostEvents();
        EXPECT_EQ(s_trace, c.trace);
        // Handling the lost-song event resets the count of lost songs.
        EXPECT_EQ(i_app->i_badSongCountL.load(), 0);
        if (c.alertEnd) {
            // The alert arrives through the event loop, not within HandlePostEvents. The extra 0.1
            // s would catch a second alert if one followed.
            ASSERT_TRUE(RunEventsUntil([&] { return !alerts.alerts().empty(); }));
            RunEventsFor(0.1);
            ASSERT_EQ(alerts.alerts().size(), 1u);
            const std::string text = alerts.alerts()[0].text;
            // Only the tail is compared. For example, three merged BadSong posts must end with
            // "songs: 3".
            EXPECT_EQ(text.substr(text.size() - std::string(c.alertEnd).size()), c.alertEnd) << text;
        } else {
            RunEventsFor(0.05);
            EXPECT_TRUE(alerts.alerts().empty());
        }
    }
}

// Song 11 is tracked twice but counted once, so the count is 2. Handling the report empties the
// library's list, and the alert shows 2.
TEST_F(AppTest, LostSongsAreCountedOnceEachAndTakenOutWithTheReport) {
    RecordingAlertPresenter alerts;
    s_trace.clear();
    i_library->TrackBadSong(11);
    i_library->TrackBadSong(12);
    i_library->TrackBadSong(11); // already known: no second post
    EXPECT_EQ(i_app->i_badSongCountL.load(), 2);
    i_app->HandlePostEvents();
    EXPECT_EQ(i_library->CountBadSongs(), 0u);
    ASSERT_TRUE(RunEventsUntil([&] { return !alerts.alerts().empty(); }));
    EXPECT_EQ(alerts.alerts()[0].text, "Umm, sorry, but I've somehow lost track of this many songs: 2");
}

TEST_F(AppTest, AWorkerInMainThreadCodeIsAskedAboutOnTheMainThreadAndGoesOn) {
    // Answer 2 is the third button, "Continue", so the worker returns from the check and finishes.
    ScScriptedQuestions script({2}); // "Continue"
    std::atomic<bool> workerDone{false};
    // A worker thread calls the main-thread assertion. The question must still be asked on the
    // main thread, and the worker then goes on.
    ASSERT_NE((new Worker([&] {
                  AssertMainThread_PleaseCrash();
                  workerDone = true;
              }))->call("asks to crash"),
              0);
    ASSERT_TRUE(RunEventsUntil([&] { return workerDone.load(); }));
    ASSERT_EQ(s_asked.size(), 1u);
    EXPECT_EQ(s_asked[0].title, "Crash?");
    EXPECT_EQ(s_asked[0].message.rfind("You are about to crash.", 0), 0u) << s_asked[0].message;
    EXPECT_EQ(s_asked[0].buttons, (std::vector<std::string>{"Crash", "", "Continue"}));
    EXPECT_TRUE(s_asked[0].onMainThread);

    // On the main thread nothing is asked.
    AssertMainThread_PleaseCrash();
    EXPECT_EQ(s_asked.size(), 1u);
}

TEST(CrashQuestion, CrashEndsTheProcessAtOnce) {
    // The threadsafe style re-executes the test binary for the child process, which the process's
    // other threads make necessary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetQuick3ButtonHandler(ScriptedAnswer); // no script: the first button, "Crash"
            MT_CrashPlease ask("a state that must not occur");
        },
        "");
}

// The two tasks are each asked about when running, and answer 2 cancels (the buttons are "Quit",
// "", "Cancel"). Both questions are asked even when the first is cancelled, and a cancel on either
// stops the quit. For a playing song, 2 interrupts it and quits, and 1 keeps it.
TEST_F(AppTest, ConfirmQuitAsksAboutEachRunningTaskAndTheSong) {
    const std::string encode = "Quit during Encode?";
    const std::string rip = "Quit during Rip?";
    const std::string song = "Are you sure?";
    struct Case {
        const char* name;
        bool exporting;
        bool ripping;
        bool playing;
        std::vector<int> answers;
        std::vector<std::string> asked;
        bool quits;
    };
    const Case cases[] = {
        {"nothing running asks nothing", false, false, false, {}, {}, true},
        {"a cancelled first question still asks the second", true, true, false, {2, 0}, {encode, rip}, false},
        {"a cancelled second question", true, true, false, {0, 2}, {encode, rip}, false},
        {"both confirmed", true, true, false, {0, 0}, {encode, rip}, true},
        {"a rip alone", false, true, false, {0}, {rip}, true},
        {"a playing song, interrupted", false, false, true, {2}, {song}, true},
        {"a playing song, kept", false, false, true, {1}, {song}, false},
    };
    // Only its address is used, as a non-null marker that an export is running.
    SDB_EncodeQT export_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScScriptedQuestions script(c.answers);
        i_library->i_encodeQT.Set(c.exporting ? &export_ : nullptr);
        i_library->i_rippingB = c.ripping;
        i_library->i_playingB = c.playing;
        EXPECT_EQ(i_app->ConfirmQuit(), c.quits);
        std::vector<std::string> titles;
        for (const Asked& a : s_asked) titles.push_back(a.title);
        EXPECT_EQ(titles, c.asked);
        if (!s_asked.empty() && c.exporting) {
            EXPECT_EQ(s_asked[0].buttons, (std::vector<std::string>{"Quit", "", "Cancel"}));
        }
    }
    // Cleared before export_ goes out of scope, so the library holds no pointer to it.
    i_library->i_encodeQT.Set(nullptr);
    EXPECT_FALSE(i_app->IsShutdown());
}

// With a rip running and answer 2, the request is cancelled and nothing stops.
// QuitRequest_CB(false) only sets the pending flag, and the flag is cleared again by hand.
// HandleQuitRequest then closes the browser and stops the song once without "now". A second call
// returns true at once and stops nothing more.
TEST_F(AppTest, AConfirmedQuitSetsTheFlagClosesTheBrowserAndStopsTheSong) {
    ScScriptedQuestions script({});
    i_library->i_rippingB = true;
    s_answers = {2}; // cancelled: nothing happens
    i_app->QuitRequest();
    EXPECT_FALSE(i_app->IsShutdown());
    EXPECT_TRUE(i_library->i_stops.empty());

    i_library->i_rippingB = false;
    i_app->QuitRequest_CB(false); // only noted
    EXPECT_TRUE(i_app->i_quitPendingB);
    EXPECT_FALSE(i_app->IsShutdown());
    i_app->i_quitPendingB = false;

    ASSERT_TRUE(i_app->i_browserWindP->isVisible());
    EXPECT_TRUE(i_app->HandleQuitRequest());
    EXPECT_TRUE(i_app->IsShutdown());
    EXPECT_FALSE(i_app->i_browserWindP->isVisible());
    ASSERT_EQ(i_library->i_stops.size(), 1u);
    EXPECT_FALSE(i_library->i_stops[0].now);
    EXPECT_TRUE(i_app->HandleQuitRequest()); // already quitting: at once
    EXPECT_EQ(i_library->i_stops.size(), 1u);
}

// Run finds the pending quit and confirms it. Nothing is running, so no question is asked, and the
// song is stopped once.
TEST_F(AppTest, TheOwnLoopConfirmsAPendingQuit) {
    ScScriptedQuestions script({});
    i_app->QuitRequest_CB(false);
    i_app->Run();
    EXPECT_TRUE(i_app->IsShutdown());
    EXPECT_FALSE(i_app->i_quitPendingB);
    EXPECT_TRUE(s_asked.empty());
    ASSERT_EQ(i_library->i_stops.size(), 1u);
}

// "Command" asks only when confirmation is on, and "transport" asks only when both settings are
// on. "Always" asks even with both off, and kind 7 never asks. A song must be playing for any
// question; the last check shows that without one, nothing is asked.
TEST_F(AppTest, ManualSongChangesAskOnlyAsTheSettingsSay) {
    struct Case {
        const char* name;
        bool confirm;
        bool transport;
        int kind;
        bool asks;
    };
    const Case cases[] = {
        {"command, confirmation off", false, false, kWarnInterrupt_Command, false},
        {"command, confirmation on", true, false, kWarnInterrupt_Command, true},
        {"transport, transport confirmation off", true, false, kWarnInterrupt_Transport, false},
        {"transport, both on", true, true, kWarnInterrupt_Transport, true},
        {"always, confirmation off", false, false, kWarnInterrupt_Always, true},
        {"another kind", true, true, 7, false},
    };
    i_library->i_playingB = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_app->i_prefs->SetValue("Always confirm manual song changes", c.confirm);
        i_app->i_prefs->SetValue("Always confirm manual song changes (transport buttons)", c.transport);
        ScScriptedQuestions script({2}); // "Yes"
        EXPECT_TRUE(i_app->VerifyChangeSong(c.kind));
        EXPECT_EQ(s_asked.size(), c.asks ? 1u : 0u);
    }
    i_library->i_playingB = false;
    ScScriptedQuestions script({});
    EXPECT_TRUE(i_app->VerifyChangeSong(kWarnInterrupt_Always));
    EXPECT_TRUE(s_asked.empty());
}

TEST_F(AppTest, StartUpLeavesTheFlagsAndRecordsAsTheyShouldBe) {
    EXPECT_FALSE(i_app->IsStartup());
    EXPECT_FALSE(i_app->IsInitializing());
    EXPECT_FALSE(i_app->IsShutdown());
    EXPECT_TRUE(i_app->i_idleGraphicsB);
    EXPECT_TRUE(i_app->CanSetDirty());
    EXPECT_EQ(gApp, i_app.get());
    EXPECT_EQ(CApp::Get(), i_app.get());
    ASSERT_NE(i_app->i_prefs, nullptr);
    EXPECT_EQ(CPreferences::Get(), i_app->i_prefs);
    ASSERT_NE(i_app->i_browserWindP, nullptr);
    EXPECT_EQ(QBrowserWindow::Get(true), i_app->i_browserWindP);
    EXPECT_EQ(i_app->GetMainRunLoop(), QThread::currentThread());
    for (const auto& rec : i_app->i_audDevA) {
        EXPECT_FALSE(rec.mute);
        EXPECT_FLOAT_EQ(rec.volume, 1.0f);
    }

    // Two known plugin codes report "Not Available." with their own details; an unknown code gives
    // an empty status.
    const PluginStatusRec burn = i_app->GetPluginStatus(0x6275726e);
    EXPECT_EQ(std::string(burn.status.utf8_cstr()), "Not Available.");
    EXPECT_EQ(std::string(burn.detail.utf8_cstr()), "Burning Plugin not detected.");
    const PluginStatusRec prod = i_app->GetPluginStatus(0x70726f64);
    EXPECT_EQ(std::string(prod.status.utf8_cstr()), "Not Available.");
    EXPECT_EQ(std::string(prod.detail.utf8_cstr()), "Producer Plugin not detected.");
    EXPECT_TRUE(i_app->GetPluginStatus(0x78787878).status.empty());

    EXPECT_EQ(std::string(GetSoftwareVersion(false).utf8_cstr()), "Sonvi 1.1b69");
    EXPECT_EQ(std::string(GetBitDepthStr().utf8_cstr()), "64 bit");
    FSRef resources;
    ASSERT_EQ(CApp::FSrGetResourceFolder(&resources), 0);
    EXPECT_EQ(std::string(CFileRef(resources).path().utf8_cstr()),
              std::string(CFileRef(kDefaultFile_Resources, kFS_OnAppropriateDisk).path().utf8_cstr()));

    // The two video windows give their ports; a missing window and other
    // types give none.
    ASSERT_NE(i_app->i_videoWindP, nullptr);
    ASSERT_NE(i_app->i_videoWind2P, nullptr);
    EXPECT_NE(i_app->GetVideoPort(kPrefWind_Graphics), nullptr);
    EXPECT_EQ(i_app->GetVideoPort(kPrefWind_Graphics), i_app->i_videoWindP->GetGraphicsPort());
    EXPECT_EQ(i_app->GetVideoPort(kPrefWind_Graphics2), i_app->i_videoWind2P->GetGraphicsPort());
    // The second window is taken out to see a null port, then put back so the fixture's teardown
    // finds it.
    QtWindow* second = std::exchange(i_app->i_videoWind2P, nullptr);
    EXPECT_EQ(i_app->GetVideoPort(kPrefWind_Graphics2), nullptr);
    i_app->i_videoWind2P = second;
    for (PREF_WindType type : {kPrefWind_Task, PREF_WindType(5)})
        EXPECT_EQ(i_app->GetVideoPort(type), nullptr) << type;
    EXPECT_EQ(i_app->GetMessenger(), nullptr);
}

// Start-up applies the stored value without toggling it. Each ToggleTransparent then flips the
// stored preference, so two calls restore it.
TEST_F(AppTest, TransparencyFlipsOnlyAfterStartUp) {
    const char* key = "Transparent Video Window";
    const bool before = i_app->i_prefs->GetAs_Bool(key);
    EXPECT_FALSE(before); // start-up applied the stored value without flipping it
    i_app->ToggleTransparent();
    EXPECT_EQ(i_app->i_prefs->GetAs_Bool(key), !before);
    i_app->ToggleTransparent();
    EXPECT_EQ(i_app->i_prefs->GetAs_Bool(key), before);
}

// The inner scope restores the outer scope's value, not the default. Each tracking scope adds 1 to
// the hold count, and its end takes 1 away.
TEST_F(AppTest, ScopesRestoreTheirFlagsInReverseOrder) {
    {
        ScSwitchingVenues outer(true);
        EXPECT_TRUE(i_app->i_switchingVenuesB);
        {
            ScSwitchingVenues inner(false);
            EXPECT_FALSE(i_app->i_switchingVenuesB);
        }
        EXPECT_TRUE(i_app->i_switchingVenuesB);
    }
    EXPECT_FALSE(i_app->i_switchingVenuesB);
    {
        ScAddingToLib adding(true);
        EXPECT_TRUE(i_library->IsAddingToLibrary());
        ScIdleCallbacksDuringControlTracking tracking;
        EXPECT_EQ(i_app->i_controlTrackingL, 1);
    }
    EXPECT_FALSE(i_library->IsAddingToLibrary());
    EXPECT_EQ(i_app->i_controlTrackingL, 0);
}

// What the audio streams ask while a copy reaches its end: the library's
// scrubbing and editing flags.
TEST_F(AppTest, ScrubbingAndEditingAreTheLibrarysFlags) {
    // Preset to true to show that IsScrubbing writes false when no scrub is running.
    bool wasPlaying = true;
    EXPECT_FALSE(gApp->IsScrubbing(&wasPlaying));
    EXPECT_FALSE(wasPlaying);
    EXPECT_FALSE(gApp->IsEditing());
    for (bool playing : {false, true}) {
        i_library->i_playingB = playing;
        // Both scopes end with each pass of the loop, so the next pass and the checks after the
        // loop start with both flags off.
        CSongDatabase::ScScrubbing scrubbing(i_library, true);
        EXPECT_TRUE(gApp->IsScrubbing(&wasPlaying));
        EXPECT_EQ(wasPlaying, playing);
        CSongDatabase::ScEditing editing(i_library, true);
        EXPECT_TRUE(gApp->IsEditing());
    }
    EXPECT_FALSE(gApp->IsScrubbing());
    EXPECT_FALSE(gApp->IsEditing());

    // A scrub holds idle callbacks off, and lets go of them before the flag
    // goes back.
    i_app->i_scrubbingAtHoldEnd.clear();
    {
        // A scrub scope holds idle callbacks itself. TracingApp records true at the hold's end,
        // which shows the hold is released while the flag is still set.
        CSongDatabase::ScScrubbing scrubbing(i_library, true);
        EXPECT_EQ(i_app->i_controlTrackingL, 1);
    }
    EXPECT_EQ(i_app->i_controlTrackingL, 0);
    EXPECT_EQ(i_app->i_scrubbingAtHoldEnd, (std::vector<bool>{true}));
    EXPECT_FALSE(gApp->IsScrubbing());
}

// PreallocateIcons sets the current scope's range to 0 to 27, steps it 27 times, and then resets
// the range to 0 to 0.
TEST_F(AppTest, IconsArePreallocatedInTheCurrentScopeAndSharedByReference) {
    RecordingScope scope;
    i_app->AddScope(&scope);
    i_app->PreallocateIcons();
    i_app->RemoveScope(&scope);
    EXPECT_EQ(scope.i_steps, 27);
    EXPECT_EQ(scope.i_ranges, (std::vector<std::pair<long, long>>{{0, 27}, {0, 0}}));

    // A cached icon goes out with one more reference; the cache's release
    // is the last.
    int deaths = 0;
    // Placed straight into the cache, so the test can count when it is deleted.
    i_app->i_iconMap[3] = new CountedIcon(&deaths);
    CPixels* icon = i_app->CopyAppIconRef(3);
    ASSERT_EQ(icon, i_app->i_iconMap[3]);
    // Releasing the cache empties the map, but the copied reference keeps the icon alive until
    // CFReleaseIcon.
    i_app->ReleaseIconRefs();
    EXPECT_TRUE(i_app->i_iconMap.empty());
    EXPECT_EQ(deaths, 0);
    CFReleaseIcon(icon);
    EXPECT_EQ(deaths, 1);
}

// A control is being tracked, yet the application's idle timer still runs the posted call within
// the 2 second wait.
TEST_F(AppTest, TheApplicationIdleHandlesPostEventsAlsoWhileAControlIsTracked) {
    s_trace.clear();
    ScIdleCallbacksDuringControlTracking tracking;
    i_app->PostEvent(kAppEventClass, kAppEvent_Call, new TracedCall(1, 0));
    // The application idle timer handles it within its interval.
    ASSERT_TRUE(RunEventsUntil([] { return !s_trace.empty(); }, 2));
    EXPECT_EQ(s_trace, (std::vector<std::string>{"Call:1"}));
}

// A worker hands the running loop procedures that throw, by each way a
// procedure reaches the main thread: each one is disposed of, the one posted
// after it still runs, and the loop goes on until a quit ends it.
TEST_F(AppTest, ProceduresAWorkerPostsThatThrowLeaveTheRunningLoopGoingOn) {
    struct NotAnError {};
    struct Throw {
        const char* name;
        void (*raise)();
    };
    const Throw throws[] = {
        {"integer", [] { throw -50; }},
        {"standard", [] { throw std::runtime_error("bad"); }},
        {"allocation", [] { throw std::bad_alloc(); }},
        {"other", [] { throw NotAnError{}; }},
    };
    enum Way { kQtEvent, kMainQueue, kPostEvent, kWays };
    const char* const wayNames[kWays] = {"Qt event", "main-thread queue", "application post event"};

    ScScriptedQuestions script({});
    // Each way has its own trace, and the traces are written only by procedures running on the
    // main thread. This is also why waysEnded can be a plain int.
    std::vector<std::string> ran[kWays]; // touched on the main thread only
    bool allOnMainThread = true;
    int waysEnded = 0;
    std::atomic<int> disposed{0};
    // Wraps each body so it also checks that it runs on the main thread. An application post event
    // carries the procedure as a 'Call'; the other two ways go through call() asynchronously.
    const auto post = [&](Way way, std::function<void()> body) {
        auto* proc = new CountedCall(
            [&, body = std::move(body)] {
                allOnMainThread = allOnMainThread && IsMainThread() && !IsPreemptiveThread();
                body();
            },
            way == kMainQueue, &disposed);
        if (way == kPostEvent)
            gApp->PostEvent(kAppEventClass, kAppEvent_Call, proc);
        else
            proc->call(kCMT_Async);
    };
    ASSERT_NE((new Worker([&] {
                  for (int way = 0; way < kWays; ++way) {
                      std::vector<std::string>& trace = ran[way];
                      for (const Throw& t : throws) {
                          post(Way(way), [&trace, t] {
                              trace.push_back(t.name);
                              t.raise();
                          });
                          post(Way(way), [&trace, t] { trace.push_back(std::string("after ") + t.name); });
                      }
                      // The last procedure of each way counts itself. The third one to finish
                      // requests the quit that lets Run return.
                      post(Way(way), [&, way] {
                          ran[way].push_back("end");
                          if (++waysEnded == kWays) i_app->QuitRequest_CB(false);
                      });
                  }
              }))->call("posts procedures that throw"),
              0);
    // Should a procedure be lost the loop would never end: a late quit ends
    // it and the traces show what is missing.
    QTimer deadline;
    // Thirty seconds, single shot, stopped after Run returns.
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { i_app->QuitRequest_CB(false); });
    deadline.start(30000);

    i_app->Run();
    deadline.stop();

    EXPECT_TRUE(i_app->IsShutdown());
    std::vector<std::string> expected;
    for (const Throw& t : throws) {
        expected.push_back(t.name);
        expected.push_back(std::string("after ") + t.name);
    }
    expected.push_back("end");
    // Every way must show each throw followed by its "after" entry and then "end": 4 × 2 + 1 = 9
    // entries.
    for (int way = 0; way < kWays; ++way) EXPECT_EQ(ran[way], expected) << wayNames[way];
    EXPECT_TRUE(allOnMainThread);
    // 3 ways × 9 procedures gives 27. Some procedures may be disposed of after Run returns, so
    // events are run until all 27 are counted.
    const int total = kWays * int(expected.size());
    EXPECT_TRUE(RunEventsUntil([&] { return disposed.load() == total; })) << disposed.load() << " of " << total;
}
