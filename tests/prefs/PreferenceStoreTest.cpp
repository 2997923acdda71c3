/*
 * Tests CPreferences as the application starts it. PrefStore gives each test a temporary home, a
 * CApp and its default files; each test then builds one or more stores, which load the plist at
 * PrefsPath or fill defaults, and a later store reads what an earlier one left in the file.
 * ExpectValue checks a stored value's type as well as its value, so a default that changes type
 * fails just as one that changes value does. Later tests cover clamped setters, dirty marking
 * across threads and scope guards, one-time start-up rewrites of an older file, derived getters
 * and the global caches the store feeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "files/FileTestHome.h"

#include "app/AppDefaultFiles.h"
#include "app/CApp.h"
#include "audio/CLame.h"
#include "dialogs/Quick3Button.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CFDictUtils.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFNumber.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefNotices.h"

namespace {

// A temporary home with the application object and its places, as at start.
class PrefStore : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        // The CApp must exist before InstallDefaultFiles, which takes it.
        i_app = std::make_unique<CApp>();
        InstallDefaultFiles(i_app.get());
    }
    void TearDown() override {
        // The application object goes before the base teardown removes the temporary home.
        i_app.reset();
        FileTestHome::TearDown();
    }

    std::string PrefsPath() const { return i_home + "/.config/Sonvi/Sonvi Preferences.plist"; }

    // Writes the preferences file from a dictionary.
    void WriteFile(const CCFDictionary& dict) { MakeFile(PrefsPath(), dict.GetXML().utf8_cstr()); }

    std::unique_ptr<CApp> i_app;
};

using Expected = std::variant<bool, int, double, const char*>;

struct DefaultRow {
    const char* key;
    Expected value;
};

// SCOPED_TRACE labels each failure with its key; an ASSERT here returns only from this helper, so
// one bad row does not stop the rest of the table.
void ExpectValue(const CPreferences& prefs, const DefaultRow& row) {
    SCOPED_TRACE(row.key);
    CFTypeRef value = prefs.GetValue(row.key);
    ASSERT_NE(value, nullptr) << "missing";
    if (const bool* b = std::get_if<bool>(&row.value)) {
        ASSERT_EQ(CFGetTypeID(value), CFBooleanGetTypeID());
        // A boolean counts as true only when it is the kCFBooleanTrue object itself.
        EXPECT_EQ(value == kCFBooleanTrue, *b);
    } else if (const int* i = std::get_if<int>(&row.value)) {
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        // An int row also rejects a number stored with a float type, even if its value is whole.
        EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(value)));
        EXPECT_EQ(prefs.GetAs_SInt32(row.key), *i);
    } else if (const double* d = std::get_if<double>(&row.value)) {
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(value)));
        // Float rows are compared in single precision; the artwork height row, 185 / 1.3888888, is
        // about 133.2.
        EXPECT_FLOAT_EQ(prefs.GetAs_Float(row.key), static_cast<float>(*d));
    } else {
        ASSERT_EQ(CFGetTypeID(value), CFStringGetTypeID());
        EXPECT_STREQ(prefs.GetAs_String(row.key).utf8_cstr(), std::get<const char*>(row.value));
    }
}

// The published table of defaults of a new installation.
const DefaultRow kDefaults[] = {
    // Playback and rotation
    {"Pause between tracks", false},
    {"Stop between tracks", false},
    {"Auto-cue", true},
    {"Auto Cue Threshold (0..1) (smaller is more sensitive)", 0.01},
    {"Auto Cue rollback (seconds)", 0.1},
    {"Skip Silence at End of Song", true},
    {"Crossfade Duration (seconds)", 2.0},
    {"Use Linear audio fade (vs: log)", false},
    {"Tempo change increment (percent)", 5.0},
    {"Volume Change Percent (1-20)", 5.0},
    {"Remember pitch / tempo in all playlists", true},
    {"Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)", 1},
    {"Auto-play when you add single song to Library", true},
    {"Always confirm manual song changes", false},
    {"Bring Video Window to front when playing", true},
    {"Percent complete after which song is considered sung (0 to 100)", 60.0},
    {"stopping a song marks it as sung", true},
    {"pre-cache next song", true},
    {"Number of cached songs", 25},
    {"Open launch file only when un-paused", true},
    {"Launch Midi Files", true},
    {"Songs per Singer per rotation", 1},
    {"Maximum songs per singer", 5},
    {"Rotation Type: false: dumb, true: less dumb", true},
    {"Singer with no song still gets listed in Rotation", false},
    {"Automatically mark singer as here when editing 'Tonight'", true},
    {"Automatically mark singer as NOT here when no songs in 'Tonight'", false},
    {"Always Substitute Songs", true},
    {"reset Always Substitute Songs", true},
    {"Show Singer ID", false},
    // Audio engine
    {"Use SoundTouch on Mac", false},
    {"Use Wave SoundShifter for key changes (no tempo changing)", false},
    {"Use old audio method (win)", false},
    {"Audio Engine sleep time (should be zero)", 0},
    {"Pre-Fetched Audio Blocks (must be > 2)", 5},
    {"Sync Slip increment (300ths)", 30},
    {"Require Audio (no naked CDG files)", true},
    // Video windows, drawing and messenger
    {"Auto Full Screen During Play", false},
    {"Always on top", false},
    {"Hide on pause", false},
    {"Hide 2nd window on pause", false},
    {"Transparent Video Window", false},
    {"16x9 aspect ratio", false},
    {"Use smooth scaling for final blit", true},
    {"Use hq4x upscaling (fast computers only)", false},
    {"Use CGLayers", true},
    {"Flip camera image horizontal", false},
    {"Flip camera image vertical", false},
    {"High Quality Output Width", 480},
    {"High Quality Output Height", 360},
    {"Show Messages in the Video Window", true},
    {"Messenger shows at top of window", false},
    {"Messenger Y Position", 10},
    {"Messenger Y Position (top edge)", 10},
    {"Long messenger duration", 7.0},
    {"Seconds for messenger word to transit screen", 4.0},
    {"Messenger initial delay (seconds)", 2.0},
    {"Loop Messenger", false},
    {"Show Messenger in LCD Panel", true},
    {"Show Messenger Rotation Between Songs", true},
    {"Percent song done to show messenger rotation", 0.88},
    {"Messenger Rotation size", 3},
    {"Messenger Rotation Template", "[nick]: [name]"},
    {"Show Rotation Between Songs", true},
    {"Rotation Screen Template", "Rotation"},
    {"Show Rotation when less than time remaining (seconds)", 3.0},
    {"Show Rotation Duration (seconds)", 10.0},
    {"How long to keep curent song in rotation screen (seconds)", 15.0},
    // Browser window and editing
    {"Sources Panel Width", 185},
    {"Artwork Panel height", 185 / 1.3888888},
    {"Show Artwork Panel", false},
    {"Activity Panel height", 40},
    {"Show Activity Panel", false},
    {"maximum visible activities", 3},
    {"Browser Font Size", 11},
    {"Use OS Theme Color", true},
    {"Allow Name Editing", true},
    {"Seconds to wait after click to edit", 0.75},
    {"Number of undos", 99},
    {"Diacritic Insensitive Searching", true},
    {"Search only song name and artist", false},
    {"Update while typing has been reset", false},
    {"Stores Twirled Down", false},
    {"show source PLI IDs", false},
    // Library, import and metadata
    {"Make database backups", true},
    {"Create Playlist on Import", false},
    {"Move 'The' to end of Artits title", true},
    {"Conform Song Names", true},
    {"Conform song name template", "L-T-R-S"},
    {"Track Number can be single digit", true},
    {"Parens in File name always means 'rendition'", false},
    {"Scan Meta Style (1=ask, 2=fileNae, 3=tags)", 3},
    {"Max number of zips at once when pushing meta", 6},
    {"Seconds to wait after edit to push meta", 10},
    {"update media meta tags", true},
    {"Trash non-library original files after converting format", false},
    {"Use Stuffit Expander as a last resort to unzip files", false},
    {"QuickTime Import Codec", "mp3 "},
    {"Media Import Codec", "mp3 "},
    {"Include store songs in Library enum", 1},
    {"organize SVMF by album", false},
    {"Look for shared libraries", false},
    {"Share my library", false},
    // CD ripping, burning and BIN export
    {"Zip ripped files", true},
    {"Play sound when done ripping", true},
    {"Reset Ignore CD+G Ripping errors", true},
    {"Ignore CD+G Ripping errors (You'll just get black video)", false},
    {"Ignore all CDG errors", false},
    {"ignore CDG errors before block", 40},
    {"ignore CDG errors after block", 400},
    {"On CD Insert", 2},
    {"Max Cache Burn Images", 1},
    {"Always use multiple bin files for burning", false},
    {"BIN Export name template", "S (V)"},
    {"BIN Export name prepend track index", true},
    {"Maximum simultaneous BIN Exports", 20},
    // Disc information
    {"Automatically query GraceNote for disc info", false},
    {"Automatically query freedb for disc info", true},
    {"Automatically query MusicBrainz for disc info", true},
    {"Automatically query TrackType for disc info", false},
    {"freedb server timeout (seconds)", 30},
    {"Use KJ Pro Online", true},
    {"KJ Pro User Name", ""},
    {"CDPedia Code", "CustomThree"},
    {"CDPedia Key", "CustomFour"},
    {"CDPedia Publisher", "Custom5"},
    {"CDPedia Actual Duration", "Custom6"},
    {"CDPedia Rendition", "Custom7"},
    {"CDPedia Backing Vocals", "Custom8"},
    {"CDPedia Copyright", "Custom9"},
    // Video export
    {"QuickTime Export Codec", "M4V "},
    {"Media Export Codec", "mpg4"},
    {"QuickTime Export name template", "S"},
    {"QT Sample Export Name Template", "L-sample"},
    {"QT Export Frame Rate", "15 fps"},
    {"Pad QuickTime Export to 320 x 240", false},
    {"When exporting QuickTime, also export .xml meta", false},
    {"QT Export only 30 seconds", false},
    {"QT Export sample start time (seconds)", 15.0},
    {"QT Export sample actual duration (seconds)", 30.0},
    {"QT Export no em-dash in album name", false},
    {"QT Export with transparency", false},
    {"QT Export with green screen", false},
    {"QuickTime Export Name", ""},
    {"QuickTime Export Skip Existing", false},
    // CD+G producer
    {"Producer Intro Template", "Sonvi Producer"},
    {"Producer Outro Template", "Created With Sonvi"},
    {"Producer Break Template", "Sunfly Break"},
    {"Producer Intro Start Early", false},
    {"Producer: black background", true},
    {"Producer: show font rect", false},
    {"Producer: high quality", true},
    {"minimum gap between last sweep and next page (seconds)", 0.25},
    {"minimum gap between last page and next sweep (seconds)", 0.25},
    {"producer: interpret hyphens as syllable markers", true},
    {"Producer horiz justify outset", 0},
    {"Producer: minimum fade duration (seconds)", 0.5},
    {"Producer no erase before sweep", false},
    {"Producer: line by line", false},
    {"Dont replace missing Producer Templates", false},
    // Singers' web server
    {"Enable web server", true},
    {"Web server port number", 80},
    {"Timeout in seconds", 120},
    {"Auto logout Sessions", true},
    {"Maximum number of items in web search results list", 200},
    {"Server allow xss", false},
    {"Submit a song custom string", "No song submitted!"},
    // Music stores and accounts
    {"Enable Music Stores", true},
    {"Enable Music Store TRI", false},
    {"Tricera availability", 4},
    {"Tricera warned about availability", false},
    {"TRI Stream Type Popup Default", 1},
    {"Enable Music Store KNS", true},
    {"Enable Music Store KDN", true},
    {"Enable Music Store KC", true},
    {"Enable Music Store SF", true},
    {"Enable Music Store CST", false},
    {"Enable Music Store CB", false},
    {"Enable Music Store KL", false},
    {"Default Music Store Panel", 1400},
    {"Always confirm music purchases", true},
    {"Always confirm music store web launch", true},
    {"Always confirm music store updates", true},
    {"interval for all music store checks", 2628000.0},
    {"Include songs that have Lead vocals in Chartbuster store", false},
    {"Include songs that have special licensing privileges", false},
    {"Vertical Marks Cache", ""},
    {"User email address", ""},
    {"fixed creds country", false},
    {"fake music store size", 0},
    {"KaraokeCloud Customer email", ""},
    {"Use KaraokeCloud Gift Pack", false},
    {"KaraokeCloud Needs To Sync", true},
    {"KaraokeCloud Needs Purchase Sync", false},
    {"KaraokeCloud stale account info", true},
    {"KaraokeCloud warned of lower price", false},
    {"KaraokeCloud date of banner ad", ""},
    {"KaraokeCloud show banner ad", true},
    {"KaraokeCloud Auto Login", true},
    {"KaraokeCloud Enable DB Sync", false},
    {"KaraokeCloud fix sync decrypt creds", false},
    {"KaraokeCloud include audio only", false},
    {"PartyTymePro Customer email", ""},
    {"PartyTymePro Auto Login", true},
    {"PartyTymePro Enable DB Sync", false},
    {"PartyTymePro Needs DB Sync", false},
    {"PartyTymePro fix sync decrypt creds", false},
    {"PartyTymePro warned about wrong server", true},
    {"warned about renamed stores", true},
    // Start-up questions, logging and developer switches
    {"Update Frequency", 3},
    {"we have a situation", true},
    {"already asked to replace key shortcuts file 1", false},
    {"already asked to replace rotation screens 1", false},
    {"Some errors can launch URLs or email notifications", true},
    {"Enable Logging", true},
    {"Log Threads", false},
    {"Log Strings", false},
    {"log dialog item dicts", false},
    {"test ping my server", false},
    {"Already asked about python", false},
    {"python: alt key causes reveal instead of open", false},
    {"python: hide test scripts", false},
    // Warnings
    {"Don't warn about target mode", false},
    {"warn about deleting last song", true},
    {"Warn about playing HD video", true},
    {"Warn about full disk access", true},
    {"Warned about Karoake Locker", false},
    {"Warn if there is a problem updating meta", true},
    {"Warn if there is a possibly corrupted MP3", true},
    {"Warn if there is a possibly corrupted zip", true},
    {"Warn if there is a possibly corrupted ID3", true},
};

TEST_F(PrefStore, ANewInstallationHoldsEveryDefault) {
    // With no file on disk the store loads without error and reports the file missing.
    CPreferences prefs;
    EXPECT_EQ(prefs.GetLoadErr(), 0);
    EXPECT_TRUE(prefs.PrefsFileWasMissing());
    for (const DefaultRow& row : kDefaults) ExpectValue(prefs, row);

    // Values that depend on the machine or the installation.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Values that vary by machine are checked only for their range or parity.
    EXPECT_GE(prefs.GetAs_SInt32("KaraokeCloud Simultaneous DL"), 1);
    EXPECT_EQ(prefs.GetAs_SInt32("Max number of simultaneous QuickTime Exports") % 2, 0);
    EXPECT_GE(prefs.GetAs_SInt32("Max number of audio encoders at once when ripping / converting"), 2);
    (void)cores;
    EXPECT_FALSE(prefs.GetAs_String("Music Library Location").empty());
    EXPECT_FALSE(prefs.GetAs_String("Cache Folder Location").empty());
    EXPECT_FALSE(prefs.GetAs_String("FreeDB domain").empty());
    EXPECT_FALSE(prefs.GetAs_String("MusicBrainz domain").empty());
    ASSERT_NE(prefs.GetAs_Dict("business info"), nullptr);
    // The default business info dictionary holds four entries.
    EXPECT_EQ(CFDictionaryGetCount(prefs.GetAs_Dict("business info")), 4);
    EXPECT_NE(prefs.GetAs_Dict("MediaStream Defauts"), nullptr);
    EXPECT_FALSE(prefs.ContainsKey("Global Song Sync Slip (300ths)"));
}

TEST_F(PrefStore, TheAdminPasswordIsRandomPerInstallationAndKept) {
    std::string first;
    {
        CPreferences prefs;
        // The password is 16 characters long, differs from one fixed string, survives a reload
        // from the file, and a deleted file yields a different one.
        first = prefs.GetAs_String(kPref_ServerAdminPassword).utf8_cstr();
        EXPECT_EQ(first.size(), 16u);
        EXPECT_NE(first, "pokmenqTRB@7uz83");
    }
    ASSERT_TRUE(std::filesystem::exists(PrefsPath()));
    {
        CPreferences prefs;
        EXPECT_FALSE(prefs.PrefsFileWasMissing());
        EXPECT_EQ(prefs.GetAs_String(kPref_ServerAdminPassword).utf8_cstr(), first);
    }
    std::filesystem::remove(PrefsPath());
    CPreferences another;
    EXPECT_NE(another.GetAs_String(kPref_ServerAdminPassword).utf8_cstr(), first);
}

TEST_F(PrefStore, TypedSettersClampThreeKeys) {
    CPreferences prefs;
    struct Case {
        const char* key;
        double given;
        double stored;
    };
    // The cases give the ranges: cached songs 5..100, push delay 1..20, half ring megs 1..10; a
    // negative cached-song count of -4 becomes 100, the top of its range, while -9 seconds of
    // delay becomes 1.
    const Case cases[] = {
        {kPref_NumCachedSongs, 3, 5},   {kPref_NumCachedSongs, 150, 100}, {kPref_NumCachedSongs, -4, 100},
        {kPref_NumCachedSongs, 40, 40}, {kPref_PushMetaDelay, 0, 1},      {kPref_PushMetaDelay, -9, 1},
        {kPref_PushMetaDelay, 25, 20},  {kPref_PushMetaDelay, 7, 7},      {kPref_HalfRingMegs, 50, 10},
        {kPref_HalfRingMegs, 0.25, 1},  {kPref_HalfRingMegs, 4.5, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.given));
        // Half ring megs is set as a float, the others as ints.
        if (std::string(c.key) == kPref_HalfRingMegs) {
            prefs.SetValue(c.key, static_cast<float>(c.given));
            EXPECT_FLOAT_EQ(prefs.GetAs_Float(c.key), static_cast<float>(c.stored));
        } else {
            prefs.SetValue(c.key, static_cast<int>(c.given));
            EXPECT_EQ(prefs.GetAs_SInt32(c.key), static_cast<int>(c.stored));
        }
    }
    // The same clamp applies through a key spelled in another case: 2 becomes 5.
    prefs.SetValue("number OF cached songs", 2); // keys match without case
    EXPECT_EQ(prefs.GetAs_SInt32("number OF cached songs"), 5);
}

TEST_F(PrefStore, DirtyMarkingFollowsTheApplicationsSwitch) {
    CPreferences prefs;
    // The store is already dirty right after construction, as the existing comment says, so it is
    // cleared before the checks.
    EXPECT_TRUE(prefs.IsDirty()); // the defaults written at start
    prefs.ClearDirty();
    {
        // While ScSetDirtyOK(false) is in scope a change leaves the store clean.
        ScSetDirtyOK off(false);
        prefs.SetValue("Show Singer ID", true);
        EXPECT_FALSE(prefs.IsDirty());
    }
    CSongDatabase library;
    CSongDatabase::Set(&library);
    // Setting a null value stores nothing but still marks the store and the library set with
    // CSongDatabase::Set dirty.
    prefs.SetRealValue(CFSTR("Anything"), nullptr); // stores nothing, still a change
    EXPECT_FALSE(prefs.ContainsKey("Anything"));
    EXPECT_TRUE(prefs.IsDirty());
    EXPECT_TRUE(library.IsDirty());
    // Cleared before the local library goes out of scope.
    CSongDatabase::Set(nullptr);
}

TEST_F(PrefStore, ADirtyMarkFromAWorkerArrivesOnTheMainThread) {
    CPreferences prefs;
    prefs.ClearDirty();
    // The value is visible as soon as the worker joins, but the dirty mark only arrives once the
    // main thread runs its timers.
    std::thread worker([&] { prefs.SetValue("Show Singer ID", true); });
    worker.join();
    EXPECT_TRUE(prefs.GetAs_Bool("Show Singer ID"));
    // Pumps up to 50 times 0.02 s, about one second, before giving up.
    for (int i = 0; i < 50 && !prefs.IsDirty(); ++i) QtLetTimersFire(0.02, false, false);
    EXPECT_TRUE(prefs.IsDirty());
}

TEST_F(PrefStore, ScopeGuardsNeverLeaveTheStoreDirty) {
    CPreferences prefs;
    prefs.ClearDirty();
    {
        // The guard sets the key for its scope; after it the key exists and reads false even when
        // true is given as the default.
        ScSetReset_Pref_Bool guard("Never stored before", true);
        EXPECT_TRUE(prefs.GetAs_Bool("Never stored before"));
    }
    ASSERT_TRUE(prefs.ContainsKey("Never stored before"));
    EXPECT_FALSE(prefs.GetAs_Bool("Never stored before", true));
    {
        // Turns the disc query off for the scope only; the default true is back afterwards.
        ScSetReset_Pref_FreeDB_Use guard(1, false);
        EXPECT_FALSE(prefs.GetAs_Bool("Automatically query freedb for disc info"));
    }
    EXPECT_TRUE(prefs.GetAs_Bool("Automatically query freedb for disc info"));
    // Neither guard leaves the store dirty, and the application's switch is back on afterwards.
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_TRUE(i_app->CanSetDirty());
}

TEST_F(PrefStore, TheEmailAddressIsGatheredIntoOnePlace) {
    CPreferences prefs;
    CCFDictionary creds;
    creds.SetValue("cEml", "singer@example.org");
    creds.SetValue("cFNm", "Ann");
    prefs.SetValue(kPref_OneClickCreds, static_cast<CFTypeRef>(creds.Get()));
    prefs.ClearDirty();

    // Reading the user email pulls cEml out of the one-click creds into its own key, marks the
    // store dirty and removes cEml while other fields stay.
    EXPECT_STREQ(prefs.GetAs_String(kPref_UserEmail).utf8_cstr(), "singer@example.org");
    EXPECT_TRUE(prefs.IsDirty());
    CCFDictionary after(const_cast<CFMutableDictionaryRef>(prefs.GetAs_Dict(kPref_OneClickCreds)), true);
    EXPECT_FALSE(after.ContainsKey("cEml"));
    EXPECT_TRUE(after.ContainsKey("cFNm"));

    // A new address removes the older copies too.
    CCFDictionary gift;
    gift.SetValue("email", "old@example.org");
    prefs.SetValue(kPref_GiftPackCreds, static_cast<CFTypeRef>(gift.Get()));
    // Setting a new address removes the email field from the gift creds, and the test's own gift
    // dictionary loses it too.
    prefs.SetValue(kPref_UserEmail, "new@example.org");
    EXPECT_FALSE(gift.ContainsKey("email"));
}

TEST_F(PrefStore, StartUpRulesRewriteAnOlderFile) {
    CCFDictionary file;
    // An older file: each value below is one that a start-up rule replaces, removes or keeps.
    file.SetValue("Timeout in seconds", 30);
    file.SetValue("Stop at playlist end", true);
    file.SetValue("Crossfade Duration (seconds)", 3.5f);
    file.SetValue("Messenger Rotation Template", "[name] sings");
    file.SetValue("Conform song name template", "l-l-t - r - s");
    file.SetValue("Automatic Version Checking", false);
    file.SetValue("Dont play when you add single song to Library", true);
    file.SetValue("Default Music Store Panel", static_cast<short>(1100));
    file.SetValue("Enable Music Store CST", true);
    file.SetValue("Launch Midi Files", false);
    file.SetValue("Log Threads", true);
    file.SetValue("KaraokeCloud Simultaneous DL", "many");
    file.SetValue("FreeDB domain", "FREEDB.freedb.org");
    file.SetValue("freedb server timeout (seconds)", 180);
    file.SetValue("Number of cached songs", 60);
    file.SetValue("reset Number of cached songs 2", true);
    file.SetValue("Use Stuffit Expander as a last resort to unzip files", true);
    file.SetValue("Include store songs in Library", true);
    file.SetValue("Server admin password", "chosen by me");
    CCFDictionary nested;
    nested.SetValue("Seconds to wait after edit to push meta", 40);
    file.SetValue("preferences", static_cast<CFTypeRef>(nested.Get()));
    WriteFile(file);

    {
        CPreferences prefs;
        EXPECT_FALSE(prefs.PrefsFileWasMissing());
        // Worked examples of the rules: a timeout of 30 becomes 120 and records a reset flag;
        // "Stop at playlist end" becomes repeat 0 and is removed; the nested preferences
        // dictionary is merged and removed, its 40-second push delay clamped to 20; a non-numeric
        // download count is replaced by one of at least 1; the chosen password and 60 cached songs
        // are kept.
        const DefaultRow expected[] = {
            {"Timeout in seconds", 120},
            {"Server Timeout reset", true},
            {"Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)", 0},
            {"Crossfade Duration (seconds)", 2.0},
            {"reset Crossfade Duration", true},
            {"Messenger Rotation Template", "[nick]: [name] sings"},
            {"Conform song name template", "L-T-R-S"},
            {"Update Frequency", 0},
            {"Auto-play when you add single song to Library", false},
            {"Default Music Store Panel", 1400},
            {"Enable Music Store CST", false},
            {"Launch Midi Files", true},
            {"Log Threads", false},
            {"FreeDB domain", kFreeDBHost},
            {"freedb server timeout (seconds)", 30},
            {"Number of cached songs", 60},
            {"Use Stuffit Expander as a last resort to unzip files", false},
            {"reset expander pref to OFF on startup", false},
            {"Include store songs in Library enum", 4},
            {"Server admin password", "chosen by me"},
            {"Seconds to wait after edit to push meta", 20},
            {"we have a situation", false},
            {"warned about renamed stores", false},
        };
        for (const DefaultRow& row : expected) ExpectValue(prefs, row);
        EXPECT_FALSE(prefs.ContainsKey("Stop at playlist end"));
        EXPECT_FALSE(prefs.ContainsKey("Dont play when you add single song to Library"));
        EXPECT_FALSE(prefs.ContainsKey("preferences"));
        EXPECT_FALSE(prefs.ContainsKey("Include store songs in Library"));
        EXPECT_TRUE(prefs.ContainsKey("Automatic Version Checking")); // the older key stays
        EXPECT_GE(prefs.GetAs_SInt32("KaraokeCloud Simultaneous DL"), 1);

        // Values the user sets again after a one-time rule stay.
        prefs.SetValue("Crossfade Duration (seconds)", 3.5f);
        prefs.SetValue("Timeout in seconds", 30);
        prefs.SetValue("Messenger Rotation Template", "");
    }
    CPreferences again;
    EXPECT_FLOAT_EQ(again.GetAs_Float("Crossfade Duration (seconds)"), 3.5f);
    EXPECT_EQ(again.GetAs_SInt32("Timeout in seconds"), 30);
    EXPECT_STREQ(again.GetAs_String("Messenger Rotation Template").utf8_cstr(), "[nick]");
}

TEST_F(PrefStore, AReplaceOnceRuleWaitsForItsValue) {
    CCFDictionary file;
    // A timeout of 45 is left alone and no reset flag is set; only after the user sets 30 does the
    // next load replace it with 120 and set the flag.
    file.SetValue("Timeout in seconds", 45);
    WriteFile(file);
    {
        CPreferences prefs;
        EXPECT_EQ(prefs.GetAs_SInt32("Timeout in seconds"), 45);
        EXPECT_FALSE(prefs.ContainsKey("Server Timeout reset"));
        prefs.SetValue("Timeout in seconds", 30);
    }
    CPreferences later;
    EXPECT_EQ(later.GetAs_SInt32("Timeout in seconds"), 120);
    EXPECT_TRUE(later.GetAs_Bool("Server Timeout reset"));
}

TEST_F(PrefStore, WithoutTheMP3EncoderTheImportCodecFallsBack) {
    CCFDictionary file;
    file.SetValue("QuickTime Import Codec", "mp3 ");
    file.SetValue("Media Import Codec", "mp3 ");
    WriteFile(file);
    // Encoder availability is switched back at the end; only EXPECT checks come in between, so
    // that always runs.
    CLame::SetAvailableForTesting(false);
    const int before = CountNoMP3Notices();
    {
        CPreferences prefs;
        // Without the encoder the QuickTime import codec falls back and one notice is counted,
        // while the media import codec keeps its value.
        EXPECT_STREQ(prefs.GetAs_String("QuickTime Import Codec").utf8_cstr(), "MooV");
        EXPECT_STREQ(prefs.GetAs_String("Media Import Codec").utf8_cstr(), "mp3 ");
        EXPECT_EQ(CountNoMP3Notices(), before + 1);
    }
    CPreferences again; // MooV is kept: no further notice
    EXPECT_EQ(CountNoMP3Notices(), before + 1);
    CLame::SetAvailableForTesting(true);
}

TEST_F(PrefStore, ADamagedFileGivesDefaultsAndIsReplaced) {
    // A damaged file is not reported as missing; defaults are used and the next store finds them
    // in the file.
    MakeFile(PrefsPath(), "<plist><dict><key>broken");
    {
        CPreferences prefs;
        EXPECT_FALSE(prefs.PrefsFileWasMissing());
        EXPECT_TRUE(prefs.GetAs_Bool("Auto-cue"));
    }
    CPreferences again;
    EXPECT_TRUE(again.ContainsKey("Auto-cue"));
}

TEST_F(PrefStore, DerivedValuesInTheirCallersUnits) {
    CPreferences prefs;
    // The stored slip is offset by 60: the default reads 60 without the flag and 0 with it, and
    // setting 75 stores 15.
    EXPECT_EQ(prefs.GetGlobalSlip(false), 60);
    EXPECT_EQ(prefs.GetGlobalSlip(true), 0);
    prefs.SetGlobalSlip(75);
    EXPECT_EQ(prefs.GetAs_SInt32(kPref_GlobalSlip), 15);
    EXPECT_EQ(prefs.GetGlobalSlip(false), 75);

    // The leading number of the frame rate text is used, and 15 when there is none or it is zero.
    for (auto [rate, fps] : {std::pair{"24 fps", 24}, {"fast", 15}, {"0 fps", 15}, {"30", 30}}) {
        prefs.SetValue("QT Export Frame Rate", rate);
        EXPECT_EQ(prefs.GetExportFPS(), fps) << rate;
    }

    // Stored behind the setters' clamp, as an older file may hold it.
    for (auto [seconds, delay] : {std::pair{-3, 1.0f}, {0, 1.0f}, {50, 20.0f}, {7, 7.0f}}) {
        ScCFReleaser<CFNumberRef> n(CFNumberCreateWithSInt32(seconds));
        // The qualified call writes past CPreferences' own setter and its clamp, so the getter's
        // clamp to 1..20 is what is tested here.
        prefs.Dict().CCFDictionary::SetRealValue(CFSTR(kPref_PushMetaDelay), n.Get());
        EXPECT_FLOAT_EQ(prefs.GetPushDelay(), delay) << seconds;
    }

    // The step is the percent over 100, held to 0.01..0.2: 0.5 gives 0.01, 35 gives 0.2, 5 gives
    // 0.05.
    for (auto [percent, step] : {std::pair{0.5f, 0.01f}, {35.0f, 0.2f}, {5.0f, 0.05f}}) {
        prefs.SetValue("Volume Change Percent (1-20)", percent);
        EXPECT_FLOAT_EQ(CPreferences::GetVolumeChangeValue(), step) << percent;
    }

    // The stored default is 11, yet the getter reports 12.
    EXPECT_EQ(prefs.GetBrowserFontSize(), 12);
    EXPECT_STREQ(prefs.GetExportTemplateStr(true).utf8_cstr(), "L-sample");
    prefs.SetValue("QuickTime Export name template", "");
    // An empty export template reads back as "S".
    EXPECT_STREQ(prefs.GetExportTemplateStr(false).utf8_cstr(), "S");

    EXPECT_EQ(prefs.GetTimeDisplay(), 0);
    prefs.SwitchTimeDisplay();
    EXPECT_EQ(prefs.GetTimeDisplay(), 1);
    prefs.SwitchTimeDisplay();
    EXPECT_EQ(prefs.GetTimeDisplay(), 0);

    SP_IndexType level1, level2;
    prefs.Get_SVMF_Org(&level1, &level2);
    EXPECT_EQ(level1, kSP_Artist);
    EXPECT_EQ(level2, kSP_Album);
    prefs.SetValue("organize SVMF by album", true);
    prefs.Get_SVMF_Org(&level1, &level2);
    EXPECT_EQ(level1, kSP_Album);
    EXPECT_EQ(level2, kSP_None);

    prefs.SetValue(kPref_SkipSilenceEnd, false);
    EXPECT_FALSE(prefs.SkipSilenceAtEnd());
    CSongDatabase library;
    library.SetPlayingPreview(true);
    CSongDatabase::Set(&library);
    // While the library plays a preview, silence at the end is skipped even though the stored
    // switch is off.
    EXPECT_TRUE(prefs.SkipSilenceAtEnd());
    CSongDatabase::Set(nullptr);
}

TEST_F(PrefStore, TheSqlServerMarkerIsLookedUpOnce) {
    // The first answer is kept: creating or removing the marker file afterwards does not change
    // it.
    const bool first = CPreferences::ActingAsStoreSqlServer();
    const std::string marker = i_home + "/.local/share/Sonvi/act_as_sql_server.txt";
    if (first)
        std::filesystem::remove(marker);
    else
        MakeFile(marker);
    EXPECT_EQ(CPreferences::ActingAsStoreSqlServer(), first);
}

TEST_F(PrefStore, DrawingCachesFollowOnlyOnceTheLibraryExists) {
    CPreferences prefs;
    // Before any library exists the setter writes the stored value but the cached one stays true.
    EXPECT_TRUE(prefs.GetFuzzyBlit());
    prefs.SetFuzzyBlit(false);
    EXPECT_FALSE(prefs.GetAs_Bool(kPref_FuzzyBlit, true));
    EXPECT_TRUE(prefs.GetFuzzyBlit());

    CSongDatabase library;
    CSongDatabase::Set(&library);
    // Once a library is set, the setters change the cached values too.
    prefs.SetHighQualUpscale(true);
    EXPECT_TRUE(prefs.HighQualUpscale());
    prefs.SetFuzzyBlit(false);
    EXPECT_FALSE(prefs.GetFuzzyBlit());
    CSongDatabase::Set(nullptr);
}

// Answers the first button and ticks the check box whenever one is offered.
int AnswerYesAndTick(const SuperString&, const SuperString&, const std::vector<Quick3ButtonRec>&,
                     const SuperString* check, bool* checked) {
    if (check && checked) *checked = true;
    return 1;
}

TEST_F(PrefStore, StartUpCompletionSizesTheRingAndAsksAboutSkipSilence) {
    CPreferences prefs;
    prefs.SetValue(kPref_SkipSilenceEnd, false);
    // The previous handler comes back right after, so no later test gets automatic answers.
    Quick3ButtonFunc previous = SetQuick3ButtonHandler(AnswerYesAndTick);
    prefs.InitializeComplete();
    SetQuick3ButtonHandler(previous);
    // With skip-silence off, start-up completion asks; the ticked yes turns it on and records that
    // the warning was given, and the ring size ends between 1 and 10.
    EXPECT_TRUE(prefs.GetAs_Bool(kPref_SkipSilenceEnd));
    EXPECT_TRUE(prefs.GetAs_Bool(kPref_WarnedSkipSilenceEnd));
    const float ring = prefs.GetAs_Float(kPref_HalfRingMegs);
    EXPECT_GE(ring, 1.0f);
    EXPECT_LE(ring, 10.0f);
}

TEST_F(PrefStore, LoggingIsOnAfterStartAndTheMasterSwitchGovernsAll) {
    CPreferences prefs;
    EXPECT_TRUE(prefs.Logging(kLogType_Enable));
    EXPECT_FALSE(prefs.Logging(kLogType_Threads));
    prefs.SetLogging(kLogType_Networking, true);
    // The store's switches are what the application reports.
    EXPECT_TRUE(i_app->Logging(kLogType_Networking));
    prefs.SetLogging(kLogType_Enable, false);
    for (LogType type : {kLogType_Enable, kLogType_Threads, kLogType_Networking, kLogType_Memory})
        EXPECT_FALSE(prefs.Logging(type)) << type;
    // Turning the master off also turns off the global logging flag, but the stored networking
    // switch stays, so turning the master back on restores networking.
    EXPECT_FALSE(CFGetLogging());
    EXPECT_TRUE(prefs.GetAs_Bool(kPref_LogNetworking)); // the stored switch is kept
    prefs.SetLogging(kLogType_Enable, true);
    EXPECT_TRUE(prefs.Logging(kLogType_Networking));
}

TEST_F(PrefStore, DiacriticCacheFollowsTheStoreAndIsOnWithoutOne) {
    // With no store at all the diacritic cache is on.
    EXPECT_TRUE(CFGetDiacriticInsensitive());
    {
        CPreferences prefs;
        // A new store registers itself as the global store and as the application's store.
        EXPECT_EQ(CPreferences::Get(), &prefs);
        EXPECT_EQ(i_app->i_prefs, &prefs);
        prefs.SetValue(kPref_DiacriticInsensitive, false);
        EXPECT_FALSE(CFStringEqual(CFSTR("café"), CFSTR("cafe"), false));
        // The global setter writes through to the store, and a key in another case reaches the
        // same setting.
        CFSetDiacriticInsensitive(true); // goes through the store
        EXPECT_TRUE(prefs.GetAs_Bool(kPref_DiacriticInsensitive));
        EXPECT_TRUE(CFStringEqual(CFSTR("café"), CFSTR("cafe"), false));
        prefs.SetValue("diacritic insensitive searching", false); // keys match without case
        EXPECT_FALSE(CFGetDiacriticInsensitive());
    }
    // Destroying the store unregisters it and turns the cache back on.
    EXPECT_EQ(CPreferences::Get(), nullptr);
    EXPECT_TRUE(CFGetDiacriticInsensitive());
}

} // namespace
