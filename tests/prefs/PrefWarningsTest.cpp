// The one-time warnings and their reset, the logging switches, and when the
// program, the stores and the running program look for updates.

#include <gtest/gtest.h>

#include <string>

#include "files/FileTestHome.h"
#include "platform/cf/CFDate.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefHooks.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The test clock: SetUp installs Now through CPreferences::SetClock, so a test moves time by
// assigning s_now.
double s_now = 0;
double Now() {
    return s_now;
}

class PrefWarnings : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        // Hooks are saved before InstallDefaultFiles and the store run, so TearDown can put back
        // whatever they change.
        i_savedHooks = PrefHooks();
        InstallDefaultFiles(gApp);
        i_prefs = std::make_unique<CPreferences>();
        s_now = 700000000; // 2023
        CPreferences::SetClock(&Now);
    }
    void TearDown() override {
        // The clock is removed before the store is destroyed, and the hooks are restored only
        // after it.
        CPreferences::SetClock(nullptr);
        i_prefs.reset();
        PrefHooks() = i_savedHooks;
        FileTestHome::TearDown();
    }

    CPrefHooks i_savedHooks;
    std::unique_ptr<CPreferences> i_prefs;
};

TEST_F(PrefWarnings, ResettingPutsEveryWarningBackToItsDefaultAndSaysSo) {
    // ResetWarnings sets warn keys back to true and already-asked or warned keys back to false,
    // leaves a RAM-warning date stored, and shows exactly one alert.
    i_prefs->SetValue("warn about deleting last song", false);
    i_prefs->SetValue("already asked to replace key shortcuts file 1", true);
    i_prefs->SetValue("Warned about converting to subscription", true);
    RecordingPresenter alerts;
    i_prefs->ResetWarnings();
    EXPECT_TRUE(i_prefs->GetAs_Bool("warn about deleting last song"));
    EXPECT_FALSE(i_prefs->GetAs_Bool("already asked to replace key shortcuts file 1"));
    EXPECT_FALSE(i_prefs->GetAs_Bool("Warned about converting to subscription"));
    EXPECT_TRUE(i_prefs->GetAs_Bool("Warn about full disk access"));
    EXPECT_TRUE(i_prefs->ContainsKey("Date of last RAM warning"));
    EXPECT_EQ(alerts.Shown(),
              std::vector<std::string>{"All warnings have been reset to their default values."});
}

TEST_F(PrefWarnings, TheMasterSwitchGovernsTheFourCachesAndTheServersLines) {
    // s_logServerB follows the networking switch only while the master switch is on: master off
    // clears it, master on restores it because networking is still set, and networking off clears
    // it again.
    i_prefs->SetLogging(kLogType_Networking, true);
    i_prefs->SetLogging(kLogType_Memory, true);
    EXPECT_TRUE(s_logServerB.load());
    EXPECT_TRUE(i_prefs->Logging(kLogType_Memory));

    i_prefs->SetLogging(kLogType_Enable, false);
    for (LogType type : {kLogType_Enable, kLogType_Threads, kLogType_Networking, kLogType_Memory})
        EXPECT_FALSE(i_prefs->Logging(type)) << type;
    EXPECT_FALSE(s_logServerB.load());

    i_prefs->SetLogging(kLogType_Enable, true);
    EXPECT_TRUE(s_logServerB.load());
    i_prefs->SetLogging(kLogType_Networking, false);
    EXPECT_FALSE(s_logServerB.load());
}

// Serves as the storeIsOnButDoesntExist hook, reporting the store as missing on every call.
bool StoreMissing() {
    return true;
}

TEST_F(PrefWarnings, UpdateChecksFollowTheFrequencyWithTheirFloorsAndCeilings) {
    // kMonth is 2628000 seconds, 365 days over twelve, the same as the default interval for all
    // music store checks.
    constexpr double kMinute = 60, kDay = 86400, kMonth = 2628000;
    struct Step {
        double after; // seconds since the case began
        bool due;
    };
    // Worked case, weekly: stored 3 is due at the start with no date stamped, not due 6 days
    // later, and due again after 8 days; an explicit frequency of 3 instead comes due after a day.
    const struct Case {
        const char* name;
        short stored; // "Update Frequency"
        UpdateCheckType type;
        short frequency;
        const char* dateKey;
        std::vector<Step> steps;
    } cases[] = {
        {"never: the program is never due",
         0,
         kUpdateCheck_App,
         0,
         "date of last check: app",
         {{0, false}, {400 * kDay, false}}},
        {"never: the stores still monthly",
         0,
         kUpdateCheck_Stores,
         0,
         "date of last check: stores",
         {{0, true}, {kMonth - kMinute, false}, {kMonth + kMinute, true}}},
        {"every check: the program after a minute",
         1,
         kUpdateCheck_App,
         0,
         "date of last check: app",
         {{0, true}, {30, false}, {kMinute + 1, true}}},
        {"every check: the running program daily",
         1,
         kUpdateCheck_Running,
         0,
         "date of last check: running",
         {{0, true}, {kDay - kMinute, false}, {kDay + kMinute, true}}},
        {"an explicit frequency over the stored one",
         0,
         kUpdateCheck_App,
         3,
         "date of last check: app",
         {{0, true}, {kDay - kMinute, false}, {kDay + kMinute, true}}},
        {"weekly",
         3,
         kUpdateCheck_App,
         0,
         "date of last check: app",
         {{0, true}, {6 * kDay, false}, {8 * kDay, true}}},
    };
    // Each case removes its date key, so its first step starts unstamped, and times its steps from
    // the current s_now; afterwards the clock jumps 1000 days so the next case starts far from any
    // stamp left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_prefs->SetValue("Update Frequency", c.stored);
        i_prefs->RemoveValue(c.dateKey);
        const double start = s_now;
        for (const Step& step : c.steps) {
            s_now = start + step.after;
            EXPECT_EQ(i_prefs->IsTimeToCheckForUpdate(c.type, c.frequency, nullptr), step.due) << step.after;
        }
        s_now += kDay * 1000;
    }
}

TEST_F(PrefWarnings, AMissingDateIsDueAndStampedAndAStoreNotYetMadeIsCheckedOften) {
    i_prefs->SetValue("Update Frequency", static_cast<short>(4)); // monthly
    EXPECT_EQ(i_prefs->GetAs_Date("date of last check: app"), nullptr);
    // A missing date counts as due, and the check stamps the current s_now as the new date.
    EXPECT_TRUE(i_prefs->IsTimeToCheckForUpdate(kUpdateCheck_App, 0, nullptr));
    CFDateRef stamp = i_prefs->GetAs_Date("date of last check: app");
    ASSERT_NE(stamp, nullptr);
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(stamp), s_now);
    // A key of the caller's own.
    EXPECT_TRUE(i_prefs->IsTimeToCheckForUpdate(kUpdateCheck_App, 0, "date of last check: plug-in"));
    EXPECT_FALSE(i_prefs->IsTimeToCheckForUpdate(kUpdateCheck_App, 0, "date of last check: plug-in"));

    // While the store is reported on but missing, the stores check is due again only 61 seconds
    // later.
    PrefHooks().storeIsOnButDoesntExist = &StoreMissing;
    EXPECT_TRUE(i_prefs->IsTimeToCheckForUpdate(kUpdateCheck_Stores, 0, nullptr));
    s_now += 61;
    EXPECT_TRUE(i_prefs->IsTimeToCheckForUpdate(kUpdateCheck_Stores, 0, nullptr));
}

TEST_F(PrefWarnings, ADayExpiresWhenItIsLaterThanTheStoredOne) {
    // With nothing stored the day counts as expired, yet passing false stores nothing; passing
    // true stores it, after which the same or an earlier day is not expired and a later one is,
    // and false leaves the stored day in place.
    EXPECT_TRUE(i_prefs->DateExpired("last notice", false, 5, 1, 2020)); // none stored
    EXPECT_FALSE(i_prefs->ContainsKey("last notice"));
    EXPECT_TRUE(i_prefs->DateExpired("last notice", true, 5, 1, 2020));
    EXPECT_FALSE(i_prefs->DateExpired("last notice", true, 5, 1, 2020));
    EXPECT_FALSE(i_prefs->DateExpired("last notice", true, 4, 30, 2020));
    EXPECT_TRUE(i_prefs->DateExpired("last notice", false, 5, 2, 2020));
    const CFGregorianDate stored = i_prefs->GetAs_GregDate("last notice");
    EXPECT_EQ(stored.year, 2020);
    EXPECT_EQ(stored.month, 5);
    EXPECT_EQ(stored.day, 1);
}

} // namespace
