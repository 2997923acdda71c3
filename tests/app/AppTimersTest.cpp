/*
 * Tests the controller's six timers, mostly the idle save: its place in the timer list, the reason
 * it logs for not saving, when it stays armed, how several marks make one save, and what quitting
 * does. The tests set the library double's dirty mark and the controller's flags. Then they either
 * call the save timer by hand or let events run so it fires on its own. Saves show up as
 * timestamps in the double, and reasons as lines in the log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/AppTimers.h"
#include "app/CApp.h"
#include "threads/QkTimer.h"

namespace {

// These are exact log lines, which the tests count to check that a reason is logged once or keeps
// repeating.
const std::string kClean = "Not saving because: gApp->i_db->IsDirty() is FALSE";
const std::string kAdding = "Not saving because: gApp->i_db->IsAddingToLibrary() is TRUE";

class AppTimers : public AppHome {
protected:
    // The idle-save timer is first in the list, as the first test checks.
    CT_Timer* SaveTimer() { return i_app->i_timerVec.front(); }
    // Armed means the timer's Qt timer is active.
    bool SaveArmed() { return SaveTimer()->GetTimerRef()->isActive(); }
    // Lets the window's first moves and resizes settle (they mark the
    // preferences, and so the library, dirty), then starts from a clean,
    // unarmed idle save.
    void StartClean() {
        RunEventsFor(0.3);
        i_app->IdleTimer_Save_SetDirty(false);
        i_library->SetDirty(false);
        i_library->i_saves.clear();
    }
    double SecondsSince(SteadyTime start, SteadyTime end) {
        return std::chrono::duration<double>(end - start).count();
    }
};

} // namespace

TEST_F(AppTimers, SixTimersInTheirOrderTheIdleSaveFirst) {
    struct Expected {
        const char* name;
        double interval;
    };
    const Expected expected[] = {{"idle timer save", 2.0},      {"idle timer log Time", 900.0},
                                 {"idle timer no sleep", 30.0}, {"idle timer graphics", 1.0 / 30.0},
                                 {"timer AV Sync", 2.0},        {"timer app idle", 0.125}};
    // The intervals are compared with EXPECT_DOUBLE_EQ, which allows for tiny rounding, because
    // 1/30 has no exact binary value.
    ASSERT_EQ(i_app->i_timerVec.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(i_app->i_timerVec[i]->i_timerName, expected[i].name);
        EXPECT_DOUBLE_EQ(i_app->i_timerVec[i]->GetFireInterval(), expected[i].interval) << expected[i].name;
    }

    // Another idle-save timer would go in front; others go to the end.
    RecordingAlertPresenter alerts;
    // An app-idle timer is not an idle save, so it goes to the end of the list.
    CT_Timer* extra = new CT_Timer_AppIdle;
    i_app->AddTimer(extra);
    EXPECT_EQ(i_app->i_timerVec.back(), extra);
    // The first remove takes it out. The second, which allows a missing timer, does nothing. The
    // third, which does not allow it, fails the assertion that the timer is in the list.
    i_app->RemoveTimer(extra, false);
    i_app->RemoveTimer(extra, true); // missing, allowed: nothing
    EXPECT_TRUE(alerts.alerts().empty());
    i_app->RemoveTimer(extra, false);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].text.find("it != i_timerVec.end()"), std::string::npos);
    // The test deletes the timer itself once it is out of the list, and the list is back to six.
    delete extra;
    EXPECT_EQ(i_app->i_timerVec.size(), 6u);
}

TEST_F(AppTimers, TheFirstReasonNotToSaveIsLoggedAndOnlyACleanLibraryStopsTheTimer) {
    struct Case {
        const char* name;
        bool dirty;
        std::function<void(CApp&, LibraryDouble&)> set;
        std::function<void(CApp&, LibraryDouble&)> reset;
        const char* line; // none: saved
        bool stays;       // still armed afterwards
    };
    auto none = [](CApp&, LibraryDouble&) {};
    const Case cases[] = {
        {"clean", false, none, none, "gApp->i_db->IsDirty() is FALSE", false},
        {"clean while adding: the first reason wins", false,
         [](CApp&, LibraryDouble& db) { db.i_addingToLibB.Set(true); },
         [](CApp&, LibraryDouble& db) { db.i_addingToLibB.Set(false); }, "gApp->i_db->IsDirty() is FALSE",
         false},
        {"adding songs", true, [](CApp&, LibraryDouble& db) { db.i_addingToLibB.Set(true); },
         [](CApp&, LibraryDouble& db) { db.i_addingToLibB.Set(false); },
         "gApp->i_db->IsAddingToLibrary() is TRUE", true},
        {"starting up", true, [](CApp& app, LibraryDouble&) { app.i_initializingB = true; },
         [](CApp& app, LibraryDouble&) { app.i_initializingB = false; }, "gApp->IsInitializing() is TRUE", true},
        {"graphics idling off", true, [](CApp& app, LibraryDouble&) { app.i_idleGraphicsB = false; },
         [](CApp& app, LibraryDouble&) { app.i_idleGraphicsB = true; }, "gApp->i_idleGraphicsB is FALSE", true},
        {"resizing a window", true, [](CApp& app, LibraryDouble&) { app.i_resizing_windB = true; },
         [](CApp& app, LibraryDouble&) { app.i_resizing_windB = false; }, "gApp->i_resizing_windB is TRUE", true},
        {"nothing in the way", true, none, none, nullptr, false},
        // Quitting never goes back, so it comes last.
        {"quitting", true, [](CApp& app, LibraryDouble&) { app.SetQuitting(); }, none, "gApp->IsShutdown() is TRUE",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_library->i_saves.clear();
        // The timer is also armed by hand, so the clean cases start armed and only the outcome of
        // the firing decides whether it stays armed.
        i_library->SetDirty(c.dirty); // arms the timer when dirty
        i_app->IdleTimer_Save_SetDirty(true);
        c.set(*i_app, *i_library);
        // The reader starts after the setting, so only the firing's lines are counted.
        LogReader log;
        // Fires the save timer once by hand. Every case asks to keep firing, whether or not it
        // saved.
        EXPECT_EQ((*SaveTimer())(), kTimer_KeepFiringNoAfter);
        c.reset(*i_app, *i_library);
        const std::string text = log.Text();
        if (c.line) {
            EXPECT_EQ(log.Count(std::string("Not saving because: ") + c.line), 1) << text;
            // The date/time line comes before the reason line.
            EXPECT_LT(text.find("Date/Time:"), text.find("Not saving because")) << text;
            EXPECT_TRUE(i_library->i_saves.empty());
        } else {
            EXPECT_EQ(log.Count("Not saving because"), 0) << text;
            EXPECT_EQ(i_library->i_saves.size(), 1u);
            // A save clears both the library's mark and the preferences' mark.
            EXPECT_FALSE(i_library->IsDirty());
            EXPECT_FALSE(i_app->i_prefs->IsDirty());
        }
        // Only a clean library or a finished save leaves the timer unarmed. Every other reason
        // keeps it armed to try again.
        EXPECT_EQ(SaveArmed(), c.stays);
    }
}

TEST_F(AppTimers, ACleanLibraryWritesOneLineAndTheTimerStops) {
    // The window finishes settling first, so none of its marks makes the library dirty again
    // later.
    RunEventsFor(0.3);
    i_library->SetDirty(false);
    i_app->IdleTimer_Save_SetDirty(true);
    LogReader log;
    // The clean reason is logged on the first firing only. The timer then stops, so 2.5 s more
    // adds no second line.
    ASSERT_TRUE(RunEventsUntil([&] { return log.Count(kClean) == 1; }, 10)) << log.Text();
    RunEventsFor(2.5);
    EXPECT_EQ(log.Count(kClean), 1) << log.Text();
    EXPECT_FALSE(SaveArmed());
    EXPECT_TRUE(i_library->i_saves.empty());
}

TEST_F(AppTimers, TwoMarksWithinASecondGiveOneSaveTwoSecondsAfterTheFirst) {
    StartClean();
    LogReader log;
    const SteadyTime first = std::chrono::steady_clock::now();
    i_library->SetDirty(true);
    RunEventsFor(0.9);
    i_library->SetDirty(true, "a second change");
    const SteadyTime second = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunEventsUntil([&] { return !i_library->i_saves.empty(); }, 10));
    // The save comes at least 1.9 s after the first mark, which allows for timer slack around the
    // 2 s interval.
    EXPECT_GE(SecondsSince(first, i_library->i_saves[0]), 1.9);
    // Not counted from the second mark: sooner than a timer started there
    // could fire, however late a busy machine lets this one fire.
    EXPECT_LT(SecondsSince(second, i_library->i_saves[0]), 1.9);
    // Waiting 2.5 s more shows a single save, no reason logged, the second mark's reason logged
    // once, and the timer stopped.
    RunEventsFor(2.5);
    EXPECT_EQ(i_library->i_saves.size(), 1u);
    EXPECT_EQ(log.Count("Not saving because"), 0) << log.Text();
    EXPECT_EQ(log.Count("** Database dirty because: a second change"), 1);
    EXPECT_FALSE(SaveArmed());
}

TEST_F(AppTimers, WhileSongsAreAddedTheReasonRepeatsThenOneSaveFollows) {
    StartClean();
    LogReader log;
    {
        // ScAddingToLib marks songs as being added for the length of this block, and leaving the
        // block clears the mark.
        ScAddingToLib adding(true);
        i_library->SetDirty(true);
        // Once every 2 s.
        ASSERT_TRUE(RunEventsUntil([&] { return log.Count(kAdding) >= 2; }, 15)) << log.Text();
        EXPECT_TRUE(i_library->i_saves.empty());
    }
    // Once adding ends, the next firing saves. Afterwards no more reasons are logged and no clean
    // line appears, because the timer stopped after the save.
    ASSERT_TRUE(RunEventsUntil([&] { return !i_library->i_saves.empty(); }, 10));
    const int reasons = log.Count(kAdding);
    RunEventsFor(2.5);
    EXPECT_EQ(i_library->i_saves.size(), 1u);
    EXPECT_EQ(log.Count(kAdding), reasons);
    EXPECT_EQ(log.Count(kClean), 0);
}

TEST_F(AppTimers, ArmingAfterTheLastSaveIsAnAssertion) {
    RecordingAlertPresenter alerts;
    // Disarming after the last save raises nothing: only arming is checked against the flag.
    i_app->IdleTimer_Save_SetDirty(false);
    EXPECT_TRUE(alerts.alerts().empty());
    i_app->i_no_more_savesB.Set(true);
    i_app->IdleTimer_Save_SetDirty(true);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].text.find("!gApp->i_no_more_savesB.Get()"), std::string::npos);
    EXPECT_TRUE(SaveArmed()); // the call goes on
}

TEST_F(AppTimers, ShutdownSavesOnceAndDisposesOfTheTimersInOrder) {
    // Backups are turned off and the library is marked clean, yet quitting still saves once.
    i_app->i_prefs->SetValue("Make database backups", false);
    i_library->SetDirty(false);
    int saves = 0;
    i_library->i_saveCountP = &saves; // the double goes with the controller
    // The pointer is dropped because resetting the controller below deletes the double.
    i_library = nullptr;
    LogReader log;
    // Quitting is set first, and destroying the controller then runs the shutdown.
    i_app->SetQuitting();
    i_app.reset();
    const std::string text = log.Text();
    // Quitting leaves dated backups: the clean library is saved once.
    EXPECT_EQ(log.Count("** Database dirty because: save backups on quit"), 1) << text;
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(log.Count("Timers: 6"), 1) << text;
    const char* names[] = {"idle timer save",     "idle timer log Time", "idle timer no sleep",
                           "idle timer graphics", "timer AV Sync",       "timer app idle"};
    // Each name is searched for from where the last one was found, so the disposal lines must
    // appear in this order.
    size_t at = 0;
    for (const char* name : names) {
        const size_t found = text.find(std::string("\tdisposing: ") + name, at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << text;
        at = found;
    }
    // After the successful quit, both gApp and the library global are null.
    EXPECT_NE(text.find("Quit Successful", at), std::string::npos);
    EXPECT_EQ(gApp, nullptr);
    EXPECT_EQ(CSongDatabase::Get(), nullptr);
}
