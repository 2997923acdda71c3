/*
 * Tests the preference store (CPreferences) in a fresh temporary home. Each test builds its own
 * store, which loads or creates the preferences file under the home's config folder, applies its
 * start-up rules and is then read through typed getters. Tables drive most checks: kNewStore lists
 * every key of a new file with its kind and value, and kStartRules lists values an older file
 * holds beside what one start makes of them, with and without each rule's marker. ExpectStored
 * compares one stored value with a literal or with a Rule worked out on this machine, and
 * ExpectKey adds the stored number kind. Other tests write hand-made files to cover older, damaged
 * and hostile input, and swap in a question handler to answer start-up dialogs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "files/FileTestHome.h"
#include "support/BinaryPlist.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingDesktopServices.h"

#include "app/CApp.h"
#include "threads/CAppState.h"
#include "audio/CAS_RingBuf.h"
#include "audio/CLame.h"
#include "discs/CFreeDB.h"
#include "files/SystemInfo.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CFDictUtils.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFNumber.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefNotices.h"
#include "threads/Quick3Button.h"

namespace {

// A temporary home with the application object and its places, as at start.
class PrefStore : public FileTestHome {
protected:
    // The app hooks go in before CAppState is made, and the default files are installed for that
    // state before any test builds a CPreferences.
    void SetUp() override {
        FileTestHome::SetUp();
        InstallAppHooks();
        // The application's state alone: each test makes its own store.
        i_app = std::make_unique<CAppState>();
        InstallDefaultFiles(i_app.get());
    }
    // The application state is released before the home is torn down.
    void TearDown() override {
        i_app.reset();
        FileTestHome::TearDown();
    }

    // Tests that plant a file or look for the replacement use this path inside the temporary home.
    std::string PrefsPath() const { return i_home + "/.config/Sonvi/Sonvi Preferences.plist"; }

    // Writes the preferences file from a dictionary.
    void WriteFile(const CCFDictionary& dict) { MakeFile(PrefsPath(), dict.GetXML().utf8_cstr()); }

    std::unique_ptr<CAppState> i_app;
};

using Expected = std::variant<bool, int, double, const char*>;

// A key with the value the store should hold. A double here must be stored as a floating number,
// which ExpectStored does not require.
struct DefaultRow {
    const char* key;
    Expected value;
};

// The CF type is asserted before reading, so a mismatch is never read through the wrong typed
// getter. A bool is compared by identity with kCFBooleanTrue.
void ExpectValue(const CPreferences& prefs, const DefaultRow& row) {
    SCOPED_TRACE(row.key);
    CFTypeRef value = prefs.GetValue(row.key);
    ASSERT_NE(value, nullptr) << "missing";
    if (const bool* b = std::get_if<bool>(&row.value)) {
        ASSERT_EQ(CFGetTypeID(value), CFBooleanGetTypeID());
        EXPECT_EQ(value == kCFBooleanTrue, *b);
    } else if (const int* i = std::get_if<int>(&row.value)) {
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(value)));
        EXPECT_EQ(prefs.GetAs_SInt32(row.key), *i);
    } else if (const double* d = std::get_if<double>(&row.value)) {
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(value)));
        EXPECT_FLOAT_EQ(prefs.GetAs_Float(row.key), static_cast<float>(*d));
    } else {
        ASSERT_EQ(CFGetTypeID(value), CFStringGetTypeID());
        EXPECT_STREQ(prefs.GetAs_String(row.key).utf8_cstr(), std::get<const char*>(row.value));
    }
}

// Values a rule of the store works out on this machine or installation.
enum class Rule {
    Cores,           // the number of processor cores
    TwiceCores,      // twice that
    Folder,          // the path of an existing folder
    FreeDBHost,      // the current CDDB-protocol host
    MusicBrainzHost, // the current MusicBrainz host
    EmptyScrambled,  // an empty text in scrambled form
    AdminPassword,   // made at random for this installation
    BusinessInfo,    // four empty business fields
    LookSettings,    // the default timed-lyrics look settings
    RingSize,        // the audio ring's current half size, in range
    Absent,          // the store holds no value
};

using Value = std::variant<bool, int, double, const char*, Rule>;

// Compares what the store holds under key with the expected value, whatever
// kind of number it was written as.
void ExpectStored(const CPreferences& prefs, const char* key, const Value& expected) {
    // Absent is handled before the null check because it is the one expectation that a missing
    // value meets.
    CFTypeRef value = prefs.GetValue(key);
    const Rule* rule = std::get_if<Rule>(&expected);
    if (rule && *rule == Rule::Absent) {
        EXPECT_EQ(value, nullptr) << "should be missing";
        return;
    }
    ASSERT_NE(value, nullptr) << "missing";
    if (const bool* b = std::get_if<bool>(&expected)) {
        ASSERT_EQ(CFGetTypeID(value), CFBooleanGetTypeID());
        EXPECT_EQ(value == kCFBooleanTrue, *b);
    } else if (const int* i = std::get_if<int>(&expected)) {
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(value)));
        EXPECT_EQ(prefs.GetAs_SInt32(key), *i);
    } else if (const double* d = std::get_if<double>(&expected)) {
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        // A double accepts any number kind here; ExpectKey checks the exact kind separately.
        EXPECT_FLOAT_EQ(prefs.GetAs_Float(key), static_cast<float>(*d));
    } else if (const char* const* text = std::get_if<const char*>(&expected)) {
        ASSERT_EQ(CFGetTypeID(value), CFStringGetTypeID());
        EXPECT_STREQ(prefs.GetAs_String(key).utf8_cstr(), *text);
    } else {
        // Rules are compared with values worked out now on this machine, so the tables hold no
        // machine-specific numbers.
        const int cores = GetNumCPUCores();
        switch (*rule) {
        case Rule::Cores:
            EXPECT_EQ(prefs.GetAs_SInt32(key), cores);
            break;
        case Rule::TwiceCores:
            // For example, on a machine with 4 cores the stored value must be 8.
            EXPECT_EQ(prefs.GetAs_SInt32(key), 2 * cores);
            break;
        case Rule::Folder: {
            const std::string path = prefs.GetAs_String(key).utf8_cstr();
            EXPECT_FALSE(path.empty());
            EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
            break;
        }
        case Rule::FreeDBHost:
            EXPECT_STREQ(prefs.GetAs_String(key).utf8_cstr(), kFreeDBHost);
            break;
        case Rule::MusicBrainzHost:
            EXPECT_STREQ(prefs.GetAs_String(key).utf8_cstr(), kMusicBrainzHost);
            break;
        case Rule::EmptyScrambled: {
            ASSERT_EQ(CFGetTypeID(value), CFStringGetTypeID());
            SuperString code = prefs.GetAs_String(key);
            // Only the unscrambled result is checked: it must be empty, whatever scrambled form
            // the store chose.
            EXPECT_TRUE(code.UnScramble(2).empty());
            break;
        }
        case Rule::AdminPassword: {
            const std::string password = prefs.GetAs_String(key).utf8_cstr();
            // The password is random, so only its length and its difference from one fixed string
            // can be checked.
            EXPECT_GE(password.size(), 16u);
            EXPECT_NE(password, "pokmenqTRB@7uz83");
            break;
        }
        case Rule::BusinessInfo: {
            CFDictionaryRef info = prefs.GetAs_Dict(key);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(CFDictionaryGetCount(info), 4);
            CCFDictionary fields(const_cast<CFMutableDictionaryRef>(info), true);
            // There must be exactly these four fields, and each must be empty.
            for (const char* field : {"company name", "Business Identity Code", "office name", "EU VAT ID"}) {
                EXPECT_TRUE(fields.ContainsKey(field)) << field;
                EXPECT_TRUE(fields.GetAs_SString(field).empty()) << field;
            }
            break;
        }
        case Rule::LookSettings:
            // The timed-lyrics overlay fixes no look settings yet.
            ASSERT_EQ(CFGetTypeID(value), CFDictionaryGetTypeID());
            EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(value)), 0);
            break;
        case Rule::RingSize: {
            // The expected value is the ring's half capacity in megabytes, held to 1..10. For
            // example, 0.5 MB gives 1, 4 MB stays 4 and 12 MB gives 10.
            const float megs = CAS_RingBuf::Samples_To_Megabytes(CAS_RingBuf::GetRingHalfCapacity());
            EXPECT_FLOAT_EQ(prefs.GetAs_Float(key), std::clamp(megs, 1.0f, 10.0f));
            break;
        }
        case Rule::Absent:
            break;
        }
    }
}

// The kinds of stored values.
enum class Type { Bool, I16, I32, U32, Float, Str, Code, Dict, None };

struct KeyRow {
    const char* key;
    Type type;
    Value value;
};

// The value is checked first through ExpectStored, then its stored kind. I16 must be exactly
// SInt16; I32 and U32 may be any integer kind except SInt16; Float must be exactly Float32; Code
// must be a four-character string.
void ExpectKey(const CPreferences& prefs, const KeyRow& row) {
    SCOPED_TRACE(row.key);
    ExpectStored(prefs, row.key, row.value);
    CFTypeRef value = prefs.GetValue(row.key);
    // A missing value has already been reported, and None rows are the absent ones, so there is no
    // kind to check.
    if (!value || row.type == Type::None) return;
    // This is null unless the value is a number, so each number case asserts it before use.
    const CFNumberRef number =
        CFGetTypeID(value) == CFNumberGetTypeID() ? static_cast<CFNumberRef>(value) : nullptr;
    switch (row.type) {
    case Type::Bool:
        EXPECT_EQ(CFGetTypeID(value), CFBooleanGetTypeID());
        break;
    case Type::I16:
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(CFNumberGetType(number), kCFNumberSInt16Type);
        break;
    case Type::I32:
    case Type::U32:
        ASSERT_NE(number, nullptr);
        EXPECT_FALSE(CFNumberIsFloatType(number));
        EXPECT_NE(CFNumberGetType(number), kCFNumberSInt16Type);
        break;
    case Type::Float:
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(CFNumberGetType(number), kCFNumberFloat32Type);
        break;
    case Type::Str:
        EXPECT_EQ(CFGetTypeID(value), CFStringGetTypeID());
        break;
    case Type::Code:
        ASSERT_EQ(CFGetTypeID(value), CFStringGetTypeID());
        EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(value)), 4);
        break;
    case Type::Dict:
        EXPECT_EQ(CFGetTypeID(value), CFDictionaryGetTypeID());
        break;
    case Type::None:
        break;
    }
}

// Every key of a new installation, from the published tables of keys and
// defaults, the warning table, the markers of the one-time rules, and what
// the end of start-up adds.
const KeyRow kNewStore[] = {
    // Playback and rotation
    {"Pause between tracks", Type::Bool, false},
    {"Stop between tracks", Type::Bool, false},
    {"Auto-cue", Type::Bool, true},
    {"Auto Cue Threshold (0..1) (smaller is more sensitive)", Type::Float, 0.01},
    {"Auto Cue rollback (seconds)", Type::Float, 0.1},
    {"Skip Silence at End of Song", Type::Bool, true},
    {"Crossfade Duration (seconds)", Type::Float, 2.0},
    {"Use Linear audio fade (vs: log)", Type::Bool, false},
    {"Tempo change increment (percent)", Type::Float, 5.0},
    {"Volume Change Percent (1-20)", Type::Float, 5.0},
    {"Remember pitch / tempo in all playlists", Type::Bool, true},
    {"Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)", Type::I16, 1},
    {"Auto-play when you add single song to Library", Type::Bool, true},
    {"Always confirm manual song changes", Type::Bool, false},
    {"Bring Video Window to front when playing", Type::Bool, true},
    {"Percent complete after which song is considered sung (0 to 100)", Type::Float, 60.0},
    {"stopping a song marks it as sung", Type::Bool, true},
    {"pre-cache next song", Type::Bool, true},
    {"Number of cached songs", Type::I32, 25},
    {"Open launch file only when un-paused", Type::Bool, true},
    {"Launch Midi Files", Type::Bool, true},
    {"Songs per Singer per rotation", Type::I16, 1},
    {"Maximum songs per singer", Type::I16, 5},
    {"Rotation Type: false: dumb, true: less dumb", Type::Bool, true},
    {"Singer with no song still gets listed in Rotation", Type::Bool, false},
    {"Automatically mark singer as here when editing 'Tonight'", Type::Bool, true},
    {"Automatically mark singer as NOT here when no songs in 'Tonight'", Type::Bool, false},
    {"Always Substitute Songs", Type::Bool, true},
    {"Show Singer ID", Type::Bool, false},
    // Audio engine
    {"Use SoundTouch on Mac", Type::Bool, false},
    {"Use Wave SoundShifter for key changes (no tempo changing)", Type::Bool, false},
    {"Use old audio method (win)", Type::Bool, false},
    {"Audio Engine sleep time (should be zero)", Type::I16, 0},
    {"Pre-Fetched Audio Blocks (must be > 2)", Type::I16, 5},
    {"Half Ring buffer size (in megabytes)", Type::Float, Rule::RingSize},
    {"Sync Slip increment (300ths)", Type::I32, 30},
    {"Global Song Sync Slip (300ths)", Type::None, Rule::Absent},
    {"Require Audio (no naked CDG files)", Type::Bool, true},
    // Video windows, drawing and messenger
    {"Auto Full Screen During Play", Type::Bool, false},
    {"Always on top", Type::Bool, false},
    {"Hide on pause", Type::Bool, false},
    {"Hide 2nd window on pause", Type::Bool, false},
    {"Transparent Video Window", Type::Bool, false},
    {"16x9 aspect ratio", Type::Bool, false},
    {"Use smooth scaling for final blit", Type::Bool, true},
    {"Use hq4x upscaling (fast computers only)", Type::Bool, false},
    {"Use CGLayers", Type::Bool, true},
    {"Flip camera image horizontal", Type::Bool, false},
    {"Flip camera image vertical", Type::Bool, false},
    {"High Quality Output Width", Type::U32, 480},
    {"High Quality Output Height", Type::U32, 360},
    {"Show Messages in the Video Window", Type::Bool, true},
    {"Messenger shows at top of window", Type::Bool, false},
    {"Messenger Y Position", Type::I16, 10},
    {"Messenger Y Position (top edge)", Type::I16, 10},
    {"Long messenger duration", Type::Float, 7.0},
    {"Seconds for messenger word to transit screen", Type::Float, 4.0},
    {"Messenger initial delay (seconds)", Type::Float, 2.0},
    {"Loop Messenger", Type::Bool, false},
    {"Show Messenger in LCD Panel", Type::Bool, true},
    {"Show Messenger Rotation Between Songs", Type::Bool, true},
    {"Percent song done to show messenger rotation", Type::Float, 0.88},
    {"Messenger Rotation size", Type::I32, 3},
    {"Messenger Rotation Template", Type::Str, "[nick]: [name]"},
    {"Show Rotation Between Songs", Type::Bool, true},
    {"Rotation Screen Template", Type::Str, "Rotation"},
    {"Show Rotation when less than time remaining (seconds)", Type::Float, 3.0},
    {"Show Rotation Duration (seconds)", Type::Float, 10.0},
    {"How long to keep curent song in rotation screen (seconds)", Type::Float, 15.0},
    {"MediaStream Defauts", Type::Dict, Rule::LookSettings},
    // Browser window and editing
    {"Sources Panel Width", Type::I16, 185},
    {"Artwork Panel height", Type::Float, 185 / 1.3888888},
    {"Show Artwork Panel", Type::Bool, false},
    {"Activity Panel height", Type::I16, 40},
    {"Show Activity Panel", Type::Bool, false},
    {"maximum visible activities", Type::I32, 3},
    {"Browser Font Size", Type::I16, 11},
    {"Use OS Theme Color", Type::Bool, true},
    {"Allow Name Editing", Type::Bool, true},
    {"Seconds to wait after click to edit", Type::Float, 0.75},
    {"Number of undos", Type::I16, 99},
    {"Diacritic Insensitive Searching", Type::Bool, true},
    {"Search only song name and artist", Type::Bool, false},
    {"Update while typing has been reset", Type::Bool, false},
    {"Stores Twirled Down", Type::Bool, false},
    {"show source PLI IDs", Type::Bool, false},
    // Library, import and metadata
    {"Music Library Location", Type::Str, Rule::Folder},
    {"Cache Folder Location", Type::Str, Rule::Folder},
    {"Make database backups", Type::Bool, true},
    {"Create Playlist on Import", Type::Bool, false},
    {"Move 'The' to end of Artits title", Type::Bool, true},
    {"Conform Song Names", Type::Bool, true},
    {"Conform song name template", Type::Str, "L-T-R-S"},
    {"Track Number can be single digit", Type::Bool, true},
    {"Parens in File name always means 'rendition'", Type::Bool, false},
    {"Scan Meta Style (1=ask, 2=fileNae, 3=tags)", Type::I32, 3},
    {"Max number of zips at once when pushing meta", Type::I32, 6},
    {"Seconds to wait after edit to push meta", Type::I32, 10},
    {"update media meta tags", Type::Bool, true},
    {"Trash non-library original files after converting format", Type::Bool, false},
    {"Use Stuffit Expander as a last resort to unzip files", Type::Bool, false},
    // The MP3 encoder is linked: both import codecs pick MP3.
    {"QuickTime Import Codec", Type::Code, "mp3 "},
    {"Media Import Codec", Type::Code, "mp3 "},
    {"Max number of audio encoders at once when ripping / converting", Type::I32, Rule::TwiceCores},
    {"Include store songs in Library enum", Type::I16, 1},
    {"organize SVMF by album", Type::Bool, false},
    {"Look for shared libraries", Type::Bool, false},
    {"Share my library", Type::Bool, false},
    // CD ripping, burning and BIN export
    {"Zip ripped files", Type::Bool, true},
    {"Play sound when done ripping", Type::Bool, true},
    {"Reset Ignore CD+G Ripping errors", Type::Bool, true},
    {"Ignore CD+G Ripping errors (You'll just get black video)", Type::Bool, false},
    {"Ignore all CDG errors", Type::Bool, false},
    {"ignore CDG errors before block", Type::I32, 40},
    {"ignore CDG errors after block", Type::I32, 400},
    {"On CD Insert", Type::I32, 2},
    {"Max Cache Burn Images", Type::U32, 1},
    {"Always use multiple bin files for burning", Type::Bool, false},
    {"BIN Export name template", Type::Str, "S (V)"},
    {"BIN Export name prepend track index", Type::Bool, true},
    {"Maximum simultaneous BIN Exports", Type::I32, 20},
    // Disc information
    {"Automatically query GraceNote for disc info", Type::Bool, false},
    {"Automatically query freedb for disc info", Type::Bool, true},
    {"FreeDB domain", Type::Str, Rule::FreeDBHost},
    {"Automatically query MusicBrainz for disc info", Type::Bool, true},
    {"MusicBrainz domain", Type::Str, Rule::MusicBrainzHost},
    {"Automatically query TrackType for disc info", Type::Bool, false},
    {"freedb server timeout (seconds)", Type::I32, 30},
    {"Use KJ Pro Online", Type::Bool, true},
    {"KJ Pro User Name", Type::Str, ""},
    {"KJ Pro Code Number", Type::Str, Rule::EmptyScrambled},
    {"CDPedia Code", Type::Str, "CustomThree"},
    {"CDPedia Key", Type::Str, "CustomFour"},
    {"CDPedia Publisher", Type::Str, "Custom5"},
    {"CDPedia Actual Duration", Type::Str, "Custom6"},
    {"CDPedia Rendition", Type::Str, "Custom7"},
    {"CDPedia Backing Vocals", Type::Str, "Custom8"},
    {"CDPedia Copyright", Type::Str, "Custom9"},
    // Video export
    {"QuickTime Export Codec", Type::Code, "M4V "},
    {"Media Export Codec", Type::Code, "mpg4"},
    {"QuickTime Export name template", Type::Str, "S"},
    {"QT Sample Export Name Template", Type::Str, "L-sample"},
    {"QT Export Frame Rate", Type::Str, "15 fps"},
    {"Pad QuickTime Export to 320 x 240", Type::Bool, false},
    {"When exporting QuickTime, also export .xml meta", Type::Bool, false},
    {"QT Export only 30 seconds", Type::Bool, false},
    {"QT Export sample start time (seconds)", Type::Float, 15.0},
    {"QT Export sample actual duration (seconds)", Type::Float, 30.0},
    {"QT Export no em-dash in album name", Type::Bool, false},
    {"QT Export with transparency", Type::Bool, false},
    {"QT Export with green screen", Type::Bool, false},
    {"Max number of simultaneous QuickTime Exports", Type::I32, Rule::TwiceCores},
    {"QuickTime Export Name", Type::Str, ""},
    {"QuickTime Export Skip Existing", Type::Bool, false},
    // CD+G producer
    {"Producer Intro Template", Type::Str, "Sonvi Producer"},
    {"Producer Outro Template", Type::Str, "Created With Sonvi"},
    {"Producer Break Template", Type::Str, "Sunfly Break"},
    {"Producer Intro Start Early", Type::Bool, false},
    {"Producer: black background", Type::Bool, true},
    {"Producer: show font rect", Type::Bool, false},
    {"Producer: high quality", Type::Bool, true},
    {"minimum gap between last sweep and next page (seconds)", Type::Float, 0.25},
    {"minimum gap between last page and next sweep (seconds)", Type::Float, 0.25},
    {"producer: interpret hyphens as syllable markers", Type::Bool, true},
    {"Producer horiz justify outset", Type::I32, 0},
    {"Producer: minimum fade duration (seconds)", Type::Float, 0.5},
    {"Producer no erase before sweep", Type::Bool, false},
    {"Producer: line by line", Type::Bool, false},
    {"Dont replace missing Producer Templates", Type::Bool, false},
    // Singers' web server
    {"Enable web server", Type::Bool, true},
    {"Web server port number", Type::I32, 80},
    {"Timeout in seconds", Type::I32, 120},
    {"Auto logout Sessions", Type::Bool, true},
    {"Maximum number of items in web search results list", Type::U32, 200},
    {"Server admin password", Type::Str, Rule::AdminPassword},
    {"Server allow xss", Type::Bool, false},
    {"Submit a song custom string", Type::Str, "No song submitted!"},
    // Music stores and accounts
    {"Enable Music Stores", Type::Bool, true},
    {"Enable Music Store TRI", Type::Bool, false},
    {"Tricera availability", Type::I16, 4},
    {"Tricera warned about availability", Type::Bool, false},
    {"TRI Stream Type Popup Default", Type::I32, 1},
    {"Enable Music Store KNS", Type::Bool, true},
    {"Enable Music Store KDN", Type::Bool, true},
    {"Enable Music Store KC", Type::Bool, true},
    {"Enable Music Store SF", Type::Bool, true},
    {"Enable Music Store CST", Type::Bool, false},
    {"Enable Music Store CB", Type::Bool, false},
    {"Enable Music Store KL", Type::Bool, false},
    {"Default Music Store Panel", Type::I16, 1400},
    {"Always confirm music purchases", Type::Bool, true},
    {"Always confirm music store web launch", Type::Bool, true},
    {"Always confirm music store updates", Type::Bool, true},
    {"interval for all music store checks", Type::Float, 2628000.0},
    {"Include songs that have Lead vocals in Chartbuster store", Type::Bool, false},
    {"Include songs that have special licensing privileges", Type::Bool, false},
    {"Vertical Marks Cache", Type::Str, ""},
    {"User email address", Type::Str, ""},
    {"business info", Type::Dict, Rule::BusinessInfo},
    {"fixed creds country", Type::Bool, false},
    {"fake music store size", Type::U32, 0},
    {"KaraokeCloud Customer email", Type::Str, ""},
    {"Use KaraokeCloud Gift Pack", Type::Bool, false},
    {"KaraokeCloud Needs To Sync", Type::Bool, true},
    {"KaraokeCloud Needs Purchase Sync", Type::Bool, false},
    {"KaraokeCloud stale account info", Type::Bool, true},
    {"KaraokeCloud warned of lower price", Type::Bool, false},
    {"KaraokeCloud date of banner ad", Type::Str, ""},
    {"KaraokeCloud show banner ad", Type::Bool, true},
    {"KaraokeCloud Simultaneous DL", Type::U32, Rule::Cores},
    {"KaraokeCloud Auto Login", Type::Bool, true},
    {"KaraokeCloud Enable DB Sync", Type::Bool, false},
    {"KaraokeCloud fix sync decrypt creds", Type::Bool, false},
    {"KaraokeCloud include audio only", Type::Bool, false},
    {"PartyTymePro Customer email", Type::Str, ""},
    {"PartyTymePro Auto Login", Type::Bool, true},
    {"PartyTymePro Enable DB Sync", Type::Bool, false},
    {"PartyTymePro Needs DB Sync", Type::Bool, false},
    {"PartyTymePro fix sync decrypt creds", Type::Bool, false},
    {"PartyTymePro warned about wrong server", Type::Bool, true},
    {"warned about renamed stores", Type::Bool, true},
    {"Karaoke Version Auto Login", Type::Bool, true},
    {"Karaoke Version include MP4 songs", Type::Bool, false},
    // Start-up questions, logging and developer switches
    {"Update Frequency", Type::I16, 3},
    {"we have a situation", Type::Bool, true},
    {"already asked to replace key shortcuts file 1", Type::Bool, false},
    {"already asked to replace rotation screens 1", Type::Bool, false},
    {"Some errors can launch URLs or email notifications", Type::Bool, true},
    {"Enable Logging", Type::Bool, true},
    {"Log Threads", Type::Bool, false},
    {"Log Strings", Type::Bool, false},
    {"log dialog item dicts", Type::Bool, false},
    {"test ping my server", Type::Bool, false},
    {"Already asked about python", Type::Bool, false},
    {"python: alt key causes reveal instead of open", Type::Bool, false},
    {"python: hide test scripts", Type::Bool, false},
    // The warning table
    {"Don't warn about target mode", Type::Bool, false},
    {"Dont warn that add to library does not copy", Type::Bool, false},
    {"Dont warn: if auto update fails, do a manual download", Type::Bool, false},
    {"Dont warn: how to install update", Type::Bool, false},
    {"Dont warn: how to install 64bit update", Type::Bool, false},
    {"warned lame encoder missing", Type::Bool, false},
    {"warn about deleting last song", Type::Bool, true},
    {"VevodevOvud don't warn streaming expires soon", Type::Bool, false},
    {"Warned about Karoake Locker", Type::Bool, false},
    {"Do not warn about Karaoke Version sample songs", Type::Bool, false},
    {"KJ Pro do not warn if no account", Type::Bool, false},
    {"KaraokeCloud no warning about include audio only", Type::Bool, false},
    {"Warn about playing HD video", Type::Bool, true},
    {"Do not warn about VevodevOvud sample songs", Type::Bool, false},
    {"PartyTymePro no warning about very large tether database", Type::Bool, false},
    {"Warned about converting to subscription", Type::Bool, false},
    {"Warn about full disk access", Type::Bool, true},
    {"Warn if there is a problem updating meta", Type::Bool, true},
    {"Warn if there is a possibly corrupted MP3", Type::Bool, true},
    {"Warn if there is a possibly corrupted zip", Type::Bool, true},
    {"Warn if there is a possibly corrupted ID3", Type::Bool, true},
    // Markers of the one-time rules: those that fired are set; a replace
    // rule whose value was not there has not fired
    {"reset Number of cached songs 2", Type::Bool, true},
    {"reset Always Substitute Songs", Type::Bool, true},
    {"maximum vis activities reset1", Type::Bool, true},
    {"RESET Track Number can be single digit", Type::Bool, true},
    {"reset expander pref to OFF on startup", Type::Bool, false},
    {"reset Max audio encoders 2", Type::Bool, true},
    {"reset Max simultaneous QT Exports 2", Type::Bool, true},
    {"reset query GraceNote", Type::Bool, true},
    {"FreeDB domain reset", Type::Bool, true},
    {"MusicBrainz domain reset", Type::Bool, true},
    {"reset Enable Music Store KC", Type::Bool, true},
    {"reset Enable Music Store KDN", Type::Bool, true},
    {"reset Crossfade Duration", Type::None, Rule::Absent},
    {"Client Timeout reset2", Type::None, Rule::Absent},
    {"Server Timeout reset", Type::None, Rule::Absent},
    // Set by the end of start-up
    {"already warned about skip silence end", Type::Bool, true},
};

// A store over a missing file loads without error, and InitializeComplete adds the key set at the
// end of start-up, so every kNewStore row must then hold. The walk afterwards rejects any stored
// key that is not in the table.
TEST_F(PrefStore, ANewInstallationHoldsEveryKeyWithItsDefault) {
    CPreferences prefs;
    EXPECT_EQ(prefs.GetLoadErr(), 0);
    // The fresh home has no file yet, so the store starts from defaults alone.
    EXPECT_TRUE(prefs.PrefsFileWasMissing());
    prefs.InitializeComplete();
    std::set<std::string> known;
    for (const KeyRow& row : kNewStore) {
        ExpectKey(prefs, row);
        known.insert(row.key);
    }
    // Nothing else: a key spelled otherwise than published would be lost on
    // every file out there.
    CDict_Walk(prefs.Dict().Get(), [&](CFTypeRef key, CFTypeRef) {
        // Keys are turned into UTF-8 and looked up in the set exactly, case included.
        const std::string text = SuperString(static_cast<CFStringRef>(key)).utf8_cstr();
        EXPECT_TRUE(known.count(text)) << "unexpected key \"" << text << "\"";
    });
}

// What a start does with an older file: forced values whatever the file
// holds, and one-time rules that act only while their marker is not done.
struct RuleRow {
    const char* key;
    Value stored;       // what the file holds
    const char* marker; // null: applied at every start
    Value fired;        // after a start whose marker was missing
    Value kept;         // after a start whose marker was done
    // This is the value written into the marker when a test marks it done. It is false for the one
    // marker that counts as done when it holds false, and firing that rule also writes false.
    bool markerDone = true;
};

// A row with a marker fires only while that marker is missing. A row with a null marker is forced
// at every start, so its fired and kept values match. For example, a stored cache size of 60
// becomes 25 without its marker and stays 60 with it.
const RuleRow kStartRules[] = {
    {"Always Substitute Songs", false, "reset Always Substitute Songs", true, false},
    {"maximum visible activities", 8, "maximum vis activities reset1", 3, 8},
    {"Track Number can be single digit", false, "RESET Track Number can be single digit", true, false},
    {"Automatically query GraceNote for disc info", true, "reset query GraceNote", false, true},
    {"Enable Music Store KC", false, "reset Enable Music Store KC", true, false},
    {"Enable Music Store KDN", false, "reset Enable Music Store KDN", true, false},
    {"Number of cached songs", 60, "reset Number of cached songs 2", 25, 60},
    {"Max number of simultaneous QuickTime Exports", 1, "reset Max simultaneous QT Exports 2",
     Rule::TwiceCores, 1},
    {"Max number of audio encoders at once when ripping / converting", 1, "reset Max audio encoders 2",
     Rule::TwiceCores, 1},
    {"Crossfade Duration (seconds)", 3.5, "reset Crossfade Duration", 2.0, 3.5},
    {"Timeout in seconds", 30, "Server Timeout reset", 120, 30},
    {"freedb server timeout (seconds)", 180, "Client Timeout reset2", 30, 180},
    {"FreeDB domain", "FREEDB.FreeDB.org", "FreeDB domain reset", Rule::FreeDBHost, "FREEDB.FreeDB.org"},
    {"MusicBrainz domain", "MM.musicbrainz.org", "MusicBrainz domain reset", Rule::MusicBrainzHost,
     "MM.musicbrainz.org"},
    {"Use Stuffit Expander as a last resort to unzip files", true, "reset expander pref to OFF on startup",
     false, true, false},
    {"Ignore CD+G Ripping errors (You'll just get black video)", true, "Reset Ignore CD+G Ripping errors",
     false, true},
    {"Launch Midi Files", false, nullptr, true, true},
    {"Automatically query TrackType for disc info", true, nullptr, false, false},
    {"QuickTime Export Name", "last export", nullptr, "", ""},
    {"QuickTime Export Skip Existing", true, nullptr, false, false},
    {"Enable Music Store CST", true, nullptr, false, false},
    {"Enable Music Store CB", true, nullptr, false, false},
    {"Enable Music Store KL", true, nullptr, false, false},
    {"Enable Logging", false, nullptr, true, true},
    {"Log Threads", true, nullptr, false, false},
    {"Warn if there is a problem updating meta", false, nullptr, true, true},
    {"Warn if there is a possibly corrupted MP3", false, nullptr, true, true},
    {"Warn if there is a possibly corrupted zip", false, nullptr, true, true},
    {"Warn if there is a possibly corrupted ID3", false, nullptr, true, true},
    {"Default Music Store Panel", 1100, nullptr, 1400, 1400},
    {"Conform song name template", "L-L-T-R-S", nullptr, "L-T-R-S", "L-T-R-S"},
    {"Messenger Rotation Template", "", nullptr, "[nick]", "[nick]"},
};

// Writes a row's literal into the file with its C++ kind, narrowing a double to float. The stored
// column of kStartRules holds no Rule, so the final branch only ever sees text.
void Store(CCFDictionary& file, const char* key, const Value& value) {
    if (const bool* b = std::get_if<bool>(&value))
        file.SetValue(key, *b);
    else if (const int* i = std::get_if<int>(&value))
        file.SetValue(key, *i);
    else if (const double* d = std::get_if<double>(&value))
        file.SetValue(key, static_cast<float>(*d));
    else
        file.SetValue(key, std::get<const char*>(value));
}

TEST_F(PrefStore, ForcedAndOneTimeRulesAtStart) {
    // Each pass writes a new file. In the first pass every marker is missing; in the second every
    // marker holds its done value.
    for (const bool markersDone : {false, true}) {
        SCOPED_TRACE(markersDone ? "markers done" : "markers missing");
        CCFDictionary file;
        for (const RuleRow& row : kStartRules) {
            Store(file, row.key, row.stored);
            // Markers go into the file only in the second pass, and only for rows that have one.
            if (markersDone && row.marker) file.SetValue(row.marker, row.markerDone);
        }
        WriteFile(file);
        CPreferences prefs;
        for (const RuleRow& row : kStartRules) {
            SCOPED_TRACE(row.key);
            // The fired column is expected after a start without markers, and the kept column
            // after a start with them.
            ExpectStored(prefs, row.key, markersDone ? row.kept : row.fired);
            if (row.marker) {
                // The default passed is the opposite of the done value, so the check fails if the
                // marker is absent. Each marker must end up stored as done after either pass.
                EXPECT_EQ(prefs.GetAs_Bool(row.marker, !row.markerDone), row.markerDone) << row.marker;
            }
        }
    }
}

// The password is made at random, written on the first load, read back unchanged on the next, and
// made anew once the file is gone.
TEST_F(PrefStore, TheAdminPasswordIsRandomPerInstallationAndKept) {
    std::string first;
    {
        CPreferences prefs;
        first = prefs.GetAs_String(kPref_ServerAdminPassword).utf8_cstr();
        EXPECT_GE(first.size(), 16u);
        EXPECT_NE(first, "pokmenqTRB@7uz83");
    }
    // The first store has written its file by the end of its scope.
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

// On set, three keys are held to ranges: cached songs to 5..100, push-meta delay to 1..20 seconds
// and the half ring to 1..10 megabytes. For example, 3 becomes 5, 150 becomes 100, 25 becomes 20
// and 0.25 becomes 1.
TEST_F(PrefStore, TypedSettersClampThreeKeys) {
    CPreferences prefs;
    struct Case {
        const char* key;
        double given;
        double stored;
    };
    const Case cases[] = {
        {kPref_NumCachedSongs, 3, 5},   {kPref_NumCachedSongs, 150, 100}, {kPref_NumCachedSongs, -4, 100},
        {kPref_NumCachedSongs, 40, 40}, {kPref_PushMetaDelay, 0, 1},      {kPref_PushMetaDelay, -9, 1},
        {kPref_PushMetaDelay, 25, 20},  {kPref_PushMetaDelay, 7, 7},      {kPref_HalfRingMegs, 50, 10},
        {kPref_HalfRingMegs, 0.25, 1},  {kPref_HalfRingMegs, 4.5, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.given));
        // The ring size is a float key and the other two are integer keys, so each is set and read
        // with its own kind.
        if (std::string(c.key) == kPref_HalfRingMegs) {
            prefs.SetValue(c.key, static_cast<float>(c.given));
            EXPECT_FLOAT_EQ(prefs.GetAs_Float(c.key), static_cast<float>(c.stored));
        } else {
            prefs.SetValue(c.key, static_cast<int>(c.given));
            EXPECT_EQ(prefs.GetAs_SInt32(c.key), static_cast<int>(c.stored));
        }
    }
    prefs.SetValue("number OF cached songs", 2); // keys match without case
    // The value 2 is below 5, so it is raised to 5 even under the differently cased key.
    EXPECT_EQ(prefs.GetAs_SInt32("number OF cached songs"), 5);

    // A clamped count is stored as a long; one in range keeps its kind.
    prefs.SetValue(kPref_NumCachedSongs, 150);
    CFTypeRef stored = prefs.GetValue(kPref_NumCachedSongs);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(stored)), kCFNumberLongType);
    prefs.SetValue(kPref_NumCachedSongs, static_cast<short>(40));
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(prefs.GetValue(kPref_NumCachedSongs))),
              kCFNumberSInt16Type);

    // Anything but a number reads as 0, so the keys still hold a number in range.
    for (auto [key, lowest] :
         {std::pair{kPref_NumCachedSongs, 5.0}, {kPref_PushMetaDelay, 1.0}, {kPref_HalfRingMegs, 1.0}}) {
        SCOPED_TRACE(key);
        prefs.SetValue(key, "lots");
        CFTypeRef value = prefs.GetValue(key);
        ASSERT_NE(value, nullptr);
        // What is stored is a number, not the text that was passed.
        ASSERT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
        EXPECT_FLOAT_EQ(prefs.GetAs_Float(key), static_cast<float>(lowest));
    }
}

// Construction writes the defaults, so a new store starts dirty and is cleared before the checks.
TEST_F(PrefStore, DirtyMarkingFollowsTheApplicationsSwitch) {
    CPreferences prefs;
    EXPECT_TRUE(prefs.IsDirty()); // the defaults written at start
    prefs.ClearDirty();
    {
        // While this guard is in scope, changes are stored without marking the store dirty.
        ScSetDirtyOK off(false);
        prefs.SetValue("Show Singer ID", true);
        EXPECT_FALSE(prefs.IsDirty());
    }
    CSongDatabase library;
    // With a library registered, a change marks the library dirty as well.
    CSongDatabase::Set(&library);
    prefs.SetRealValue(CFSTR("Anything"), nullptr); // stores nothing, still a change
    EXPECT_FALSE(prefs.ContainsKey("Anything"));
    EXPECT_TRUE(prefs.IsDirty());
    EXPECT_TRUE(library.IsDirty());
    // The global library pointer is cleared before the local library goes out of scope.
    CSongDatabase::Set(nullptr);
}

// The value is stored at once on the worker, but the dirty mark arrives later on the main thread.
// Timers are therefore run up to 50 times for 0.02 seconds each, about one second in all.
TEST_F(PrefStore, ADirtyMarkFromAWorkerArrivesOnTheMainThread) {
    CPreferences prefs;
    prefs.ClearDirty();
    std::thread worker([&] { prefs.SetValue("Show Singer ID", true); });
    worker.join();
    EXPECT_TRUE(prefs.GetAs_Bool("Show Singer ID"));
    for (int i = 0; i < 50 && !prefs.IsDirty(); ++i) QtLetTimersFire(0.02, false, false);
    EXPECT_TRUE(prefs.IsDirty());
}

TEST_F(PrefStore, ScopeGuardsNeverLeaveTheStoreDirty) {
    CPreferences prefs;
    prefs.ClearDirty();
    {
        // The guard sets the key to true for its scope.
        ScSetReset_Pref_Bool guard("Never stored before", true);
        EXPECT_TRUE(prefs.GetAs_Bool("Never stored before"));
    }
    ASSERT_TRUE(prefs.ContainsKey("Never stored before"));
    // A default of true proves the key now holds false: on reset, the guard leaves a key it
    // created stored as false instead of removing it.
    EXPECT_FALSE(prefs.GetAs_Bool("Never stored before", true));
    {
        // The freedb query is off inside this guard and back at its default of true afterwards.
        ScSetReset_Pref_FreeDB_Use guard(1, false);
        EXPECT_FALSE(prefs.GetAs_Bool("Automatically query freedb for disc info"));
    }
    EXPECT_TRUE(prefs.GetAs_Bool("Automatically query freedb for disc info"));
    // Neither guard leaves a dirty mark, and the application's dirty switch is on again
    // afterwards.
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_TRUE(i_app->CanSetDirty());
}

// Reading the user email moves the address out of the saved credentials into its own key and marks
// the store dirty. The other credential fields stay.
TEST_F(PrefStore, TheEmailAddressIsGatheredIntoOnePlace) {
    CPreferences prefs;
    CCFDictionary creds;
    creds.SetValue("cEml", "singer@example.org");
    creds.SetValue("cFNm", "Ann");
    prefs.SetValue(kPref_OneClickCreds, static_cast<CFTypeRef>(creds.Get()));
    prefs.ClearDirty();

    // The stored address is empty by default, so it is filled from the credentials' cEml field.
    EXPECT_STREQ(prefs.GetAs_String(kPref_UserEmail).utf8_cstr(), "singer@example.org");
    EXPECT_TRUE(prefs.IsDirty());
    // The dictionary now stored under the credentials key no longer holds cEml but still holds
    // cFNm.
    CCFDictionary after(const_cast<CFMutableDictionaryRef>(prefs.GetAs_Dict(kPref_OneClickCreds)), true);
    EXPECT_FALSE(after.ContainsKey("cEml"));
    EXPECT_TRUE(after.ContainsKey("cFNm"));

    // A new address removes the older copies too.
    CCFDictionary gift;
    gift.SetValue("email", "old@example.org");
    prefs.SetValue(kPref_GiftPackCreds, static_cast<CFTypeRef>(gift.Get()));
    prefs.SetValue(kPref_UserEmail, "new@example.org");
    // The check is made on the test's own gift dictionary, so the store changed the very
    // dictionary it was handed.
    EXPECT_FALSE(gift.ContainsKey("email"));
}

// An older file with renamed, nested and outdated keys, which one start must rewrite into the
// current form.
TEST_F(PrefStore, StartUpRulesRewriteAnOlderFile) {
    CCFDictionary file;
    file.SetValue("Timeout in seconds", 30);
    // This older key is converted: true becomes a Repeat setting of 0, and the old key is removed.
    file.SetValue("Stop at playlist end", true);
    file.SetValue("Crossfade Duration (seconds)", 3.5f);
    // The rotation template gains a prefix: "[name] sings" becomes "[nick]: [name] sings".
    file.SetValue("Messenger Rotation Template", "[name] sings");
    // This lower-case, spaced template with a doubled L becomes L-T-R-S.
    file.SetValue("Conform song name template", "l-l-t - r - s");
    // False here becomes an Update Frequency of 0, yet this older key is kept.
    file.SetValue("Automatic Version Checking", false);
    file.SetValue("Dont play when you add single song to Library", true);
    file.SetValue("Default Music Store Panel", static_cast<short>(1100));
    file.SetValue("Enable Music Store CST", true);
    file.SetValue("Launch Midi Files", false);
    file.SetValue("Log Threads", true);
    // Text where a count belongs is replaced by a count of at least 1.
    file.SetValue("KaraokeCloud Simultaneous DL", "many");
    file.SetValue("FreeDB domain", "FREEDB.freedb.org");
    file.SetValue("freedb server timeout (seconds)", 180);
    file.SetValue("Number of cached songs", 60);
    // Because this marker is already done, the cache size of 60 stays.
    file.SetValue("reset Number of cached songs 2", true);
    file.SetValue("Use Stuffit Expander as a last resort to unzip files", true);
    // True under this older key becomes the value 4 under the enum key, and the older key is
    // removed.
    file.SetValue("Include store songs in Library", true);
    file.SetValue("Server admin password", "chosen by me");
    CCFDictionary nested;
    nested.SetValue("Seconds to wait after edit to push meta", 40);
    // Keys nested under preferences are lifted to the top level and the nested dictionary is
    // removed. The 40 seconds lifted here are held to the 20-second maximum.
    file.SetValue("preferences", static_cast<CFTypeRef>(nested.Get()));
    WriteFile(file);

    {
        CPreferences prefs;
        EXPECT_FALSE(prefs.PrefsFileWasMissing());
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
    // A second start over the saved file keeps the values set after the one-time rules fired,
    // since their markers are now done. The empty rotation template is still rewritten to
    // "[nick]", because that rule runs at every start.
    CPreferences again;
    EXPECT_FLOAT_EQ(again.GetAs_Float("Crossfade Duration (seconds)"), 3.5f);
    EXPECT_EQ(again.GetAs_SInt32("Timeout in seconds"), 30);
    EXPECT_STREQ(again.GetAs_String("Messenger Rotation Template").utf8_cstr(), "[nick]");
}

// The server timeout rule replaces only the old value 30. With 45 stored it waits and writes no
// marker; at the first start that finds 30, it writes 120 and sets its marker.
TEST_F(PrefStore, AReplaceOnceRuleWaitsForItsValue) {
    CCFDictionary file;
    file.SetValue("Timeout in seconds", 45);
    file.SetValue("MusicBrainz domain", "mirror.example.org");
    WriteFile(file);
    {
        CPreferences prefs;
        EXPECT_EQ(prefs.GetAs_SInt32("Timeout in seconds"), 45);
        EXPECT_FALSE(prefs.ContainsKey("Server Timeout reset"));
        // A host rule is spent even when the host was another one.
        EXPECT_STREQ(prefs.GetAs_String("MusicBrainz domain").utf8_cstr(), "mirror.example.org");
        EXPECT_TRUE(prefs.GetAs_Bool("MusicBrainz domain reset"));
        prefs.SetValue("Timeout in seconds", 30);
    }
    CPreferences later;
    EXPECT_EQ(later.GetAs_SInt32("Timeout in seconds"), 120);
    EXPECT_TRUE(later.GetAs_Bool("Server Timeout reset"));
}

// With the encoder reported missing, an MP3 QuickTime import codec is switched to MooV and one
// notice is counted. The media import codec keeps mp3.
TEST_F(PrefStore, WithoutTheMP3EncoderTheImportCodecFallsBack) {
    CCFDictionary file;
    file.SetValue("QuickTime Import Codec", "mp3 ");
    file.SetValue("Media Import Codec", "mp3 ");
    WriteFile(file);
    CLame::SetAvailableForTesting(false);
    const int before = CountNoMP3Notices();
    {
        CPreferences prefs;
        EXPECT_STREQ(prefs.GetAs_String("QuickTime Import Codec").utf8_cstr(), "MooV");
        EXPECT_STREQ(prefs.GetAs_String("Media Import Codec").utf8_cstr(), "mp3 ");
        EXPECT_EQ(CountNoMP3Notices(), before + 1);
    }
    CPreferences again; // MooV is kept: no further notice
    EXPECT_EQ(CountNoMP3Notices(), before + 1);
    // Restores the real availability, so later tests see the linked encoder.
    CLame::ClearAvailableForTesting();
}

TEST_F(PrefStore, WithTheMP3EncoderLinkedMP3IsTheImportCodec) {
    EXPECT_TRUE(CLame::IsAvailable()); // linked in this build
    {
        CPreferences prefs;
        EXPECT_STREQ(prefs.GetAs_String("QuickTime Import Codec").utf8_cstr(), "mp3 ");
        EXPECT_STREQ(prefs.GetAs_String("Media Import Codec").utf8_cstr(), "mp3 ");
    }
}

// The answer the missing-encoder question gets, and what it was asked.
int s_noMP3Button = 0;
std::string s_noMP3Asked;
std::string s_noMP3Keys;

// Takes the place of the three-button question. It records the title and message joined by |, and
// each button as text=key, then returns the preset button index.
int AnswerNoMP3(const SuperString& title, const SuperString& message,
                const std::vector<Quick3ButtonRec>& buttons, const SuperString*, bool*) {
    s_noMP3Asked = std::string(title.utf8_cstr()) + "|" + message.utf8_cstr();
    s_noMP3Keys.clear();
    for (const Quick3ButtonRec& button : buttons)
        s_noMP3Keys += std::string(button.i_text.utf8_cstr()) + "=" + button.i_key + " ";
    return s_noMP3Button;
}

TEST_F(PrefStore, TheMissingEncoderNoticeShowsItsTextAndOKOpensTheHelpPage) {
    // The previous handler is kept so it can be put back after the cases.
    Quick3ButtonFunc previous = SetQuick3ButtonHandler(AnswerNoMP3);
    const struct {
        int button;
        size_t opened;
    } cases[] = {{0, 0}, {1, 1}}; // Cancel does nothing, OK opens the page
    for (const auto& c : cases) {
        RecordingDesktopServices desktop;
        s_noMP3Button = c.button;
        s_noMP3Asked.clear();
        // Show asks through the installed handler. For index 1, OK, it opens the help page through
        // the desktop services, which RecordingDesktopServices records.
        CMainThreadProc_No_MP3().Show();
        EXPECT_EQ(
            s_noMP3Asked,
            "LAME MP3 Not Installed|Terribly sorry, but the LAME MP3 encoder which you have been using had "
            "not been properly installed.  Legal requirements enforce the necessity that the encoder be "
            "installed separately from the application.  If you wish to encode to MP3, you will have to "
            "download and install the free plugin manually.");
        EXPECT_EQ(s_noMP3Keys, "Cancel=C OK=O ");
        ASSERT_EQ(desktop.i_opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(desktop.i_opened[0].toString().toStdString(), GetNoMP3HelpURL().utf8_cstr());
        }
    }
    SetQuick3ButtonHandler(previous);
}

// Unreadable XML makes the store fall back to defaults while still counting the file as present. A
// new file is written, and the broken bytes are kept under the same name plus " damaged".
TEST_F(PrefStore, ADamagedFileGivesDefaultsAndIsReplaced) {
    MakeFile(PrefsPath(), "<plist><dict><key>broken");
    {
        CPreferences prefs;
        EXPECT_FALSE(prefs.PrefsFileWasMissing());
        EXPECT_TRUE(prefs.GetAs_Bool("Auto-cue"));
    }
    CPreferences again;
    // The second store reads the replacement file, which holds defaults such as Auto-cue.
    EXPECT_TRUE(again.ContainsKey("Auto-cue"));
    // The unreadable file survives beside the new one, byte for byte.
    std::ifstream kept(PrefsPath() + " damaged");
    const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "<plist><dict><key>broken");
}

// Rectangle edges are held to the 16-bit range: 1e300 gives 32767, -1e300 gives -32768 and NaN
// gives 0, while the in-range 480 is kept.
TEST_F(PrefStore, AWindowRectangleBeyondTheScreenIsHeldAtItsEnds) {
    MakeFile(PrefsPath(), "<plist><dict><key>Graphics Window Rectangle</key><dict>"
                          "<key>Left</key><real>1e300</real><key>Top</key><real>-1e300</real>"
                          "<key>Right</key><real>nan</real><key>Bottom</key><integer>480</integer>"
                          "</dict></dict></plist>");
    CPreferences prefs;
    const Rect r = prefs.GetWindowRec(kPrefWind_Graphics).i_bounds;
    EXPECT_EQ(r.left, 32767);
    EXPECT_EQ(r.top, -32768);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 480);
}

// A JSON file is accepted as well, and its date text becomes a CFDate.
TEST_F(PrefStore, AJSONFileWithAHostileDateLoads) {
    // Its 35 fractional digits once ended every start inside the date parser.
    MakeFile(PrefsPath(),
             "{\"Auto-cue\": false, \"Seen\": \"2010-12-07T23:52:30." + std::string(35, '1') + "Z\"}");
    CPreferences prefs;
    EXPECT_FALSE(prefs.GetAs_Bool("Auto-cue"));
    const CFTypeRef seen = prefs.GetValue("Seen");
    ASSERT_NE(seen, nullptr);
    ASSERT_EQ(CFGetTypeID(seen), CFDateGetTypeID());
    // With a tolerance of 1e-6 against .111, only the first three fractional digits reach the
    // stored time.
    EXPECT_NEAR(CFDateGetAbsoluteTime(static_cast<CFDateRef>(seen)), 313458750.111, 1e-6);
}

TEST_F(PrefStore, AFileThatWouldExpandWithoutEndIsKeptAsDamaged) {
    // 3 KB of binary list whose one array holds a shared array a thousand
    // times: a million values once its arrays are made mutable.
    const QByteArray list =
        MakeBinaryPlist({PlistDictOf(1, 2), PlistObject({0x51, 'x'}), PlistArrayOf(1000, 3),
                         PlistArrayOf(1000, 4), PlistObject({0x00})});
    // The list is written as raw bytes. The store must reject it, fall back to defaults and keep
    // the original bytes under the damaged name.
    MakeFile(PrefsPath(), list.toStdString());
    {
        CPreferences prefs;
        // The key inside the rejected list never reaches the store.
        EXPECT_FALSE(prefs.ContainsKey("x"));
        EXPECT_TRUE(prefs.GetAs_Bool("Auto-cue"));
    }
    std::ifstream kept(PrefsPath() + " damaged", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, list.toStdString());
}

TEST_F(PrefStore, DerivedValuesInTheirCallersUnits) {
    CPreferences prefs;
    // GetGlobalSlip(false) adds 60 to the stored value. With nothing stored it gives 60, while
    // GetGlobalSlip(true) gives 0; setting 75 stores 15, which reads back as 75.
    EXPECT_EQ(prefs.GetGlobalSlip(false), 60);
    EXPECT_EQ(prefs.GetGlobalSlip(true), 0);
    prefs.SetGlobalSlip(75);
    EXPECT_EQ(prefs.GetAs_SInt32(kPref_GlobalSlip), 15);
    EXPECT_EQ(prefs.GetGlobalSlip(false), 75);

    for (auto [rate, fps] :
         {std::pair{"24 fps", 24}, {"fast", 15}, {"0 fps", 15}, {"30", 30}, {"-5 fps", 15}, {"", 15}}) {
        prefs.SetValue("QT Export Frame Rate", rate);
        EXPECT_EQ(prefs.GetExportFPS(), fps) << rate;
    }

    // Stored behind the setters' clamp, as an older file may hold it.
    for (auto [seconds, delay] : {std::pair{-3, 1.0f}, {0, 1.0f}, {50, 20.0f}, {7, 7.0f}}) {
        // The number is written through the base dictionary's setter, which skips the store's
        // clamp. The cases therefore see the getter's own hold to 1..20: -3 gives 1 and 50 gives
        // 20.
        ScCFReleaser<CFNumberRef> n(CFNumberCreateWithSInt32(seconds));
        prefs.Dict().CCFDictionary::SetRealValue(CFSTR(kPref_PushMetaDelay), n.Get());
        EXPECT_FLOAT_EQ(prefs.GetPushDelay(), delay) << seconds;
    }

    // The percent is held to 1..20 and then made a fraction: 0.5 gives 0.01, 35 gives 0.2 and 5
    // gives 0.05.
    for (auto [percent, step] : {std::pair{0.5f, 0.01f}, {35.0f, 0.2f}, {5.0f, 0.05f}}) {
        prefs.SetValue("Volume Change Percent (1-20)", percent);
        EXPECT_FLOAT_EQ(CPreferences::GetVolumeChangeValue(), step) << percent;
    }

    // The stored default of 11 is reported as 12.
    EXPECT_EQ(prefs.GetBrowserFontSize(), 12);
    // Passing true selects the sample template. An empty regular template reads as S.
    EXPECT_STREQ(prefs.GetExportTemplateStr(true).utf8_cstr(), "L-sample");
    prefs.SetValue("QuickTime Export name template", "");
    EXPECT_STREQ(prefs.GetExportTemplateStr(false).utf8_cstr(), "S");

    EXPECT_EQ(prefs.GetTimeDisplay(), 0);
    // Each switch alternates the display between 0 and 1.
    prefs.SwitchTimeDisplay();
    EXPECT_EQ(prefs.GetTimeDisplay(), 1);
    prefs.SwitchTimeDisplay();
    EXPECT_EQ(prefs.GetTimeDisplay(), 0);

    SP_IndexType level1, level2;
    // By default the folder levels are artist, then album. With organizing by album, album is the
    // only level.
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
    // A preview playing in the registered library turns skipping on, whatever value is stored.
    library.SetPlayingPreview(true);
    CSongDatabase::Set(&library);
    EXPECT_TRUE(prefs.SkipSilenceAtEnd());
    CSongDatabase::Set(nullptr);
}

// A stored size of 0 is reported as 12 and repaired to 11 in the store, with a single assertion
// over both calls.
TEST_F(PrefStore, ALostFontSizeIsRepairedOnceWithAnAssertion) {
    CCFDictionary file;
    file.SetValue(kPref_BrowserFontSize, static_cast<short>(0));
    WriteFile(file);
    RecordingAlertPresenter presenter;
    CPreferences prefs;
    auto assertions = [&] {
        const auto shown = presenter.alerts();
        return std::count_if(shown.begin(), shown.end(), [](const auto& alert) {
            return alert.text.find("i_browser_font_sizeS") != std::string::npos;
        });
    };
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(prefs.GetBrowserFontSize(), 12);
        EXPECT_EQ(prefs.GetAs_SInt16(kPref_BrowserFontSize), 11);
        // The count stays at 1 on the second call because the stored 11 needs no further repair.
        EXPECT_EQ(assertions(), 1);
    }
}

// The answer is looked up once. Creating or removing the marker file afterwards leaves it
// unchanged, whichever way it first came out.
TEST_F(PrefStore, TheSqlServerMarkerIsLookedUpOnce) {
    const bool first = CPreferences::ActingAsStoreSqlServer();
    const std::string marker = i_home + "/.local/share/Sonvi/act_as_sql_server.txt";
    if (first)
        std::filesystem::remove(marker);
    else
        MakeFile(marker);
    EXPECT_EQ(CPreferences::ActingAsStoreSqlServer(), first);
}

// Before a library exists, GetFuzzyBlit keeps answering its cached true although the store holds
// false. Once a library is registered, the getter follows the setter.
TEST_F(PrefStore, DrawingCachesFollowOnlyOnceTheLibraryExists) {
    CPreferences prefs;
    EXPECT_TRUE(prefs.GetFuzzyBlit());
    prefs.SetFuzzyBlit(false);
    EXPECT_FALSE(prefs.GetAs_Bool(kPref_FuzzyBlit, true));
    EXPECT_TRUE(prefs.GetFuzzyBlit());

    CSongDatabase library;
    CSongDatabase::Set(&library);
    // With a library present, the upscale setting reads back at once.
    prefs.SetHighQualUpscale(true);
    EXPECT_TRUE(prefs.HighQualUpscale());
    prefs.SetFuzzyBlit(false);
    EXPECT_FALSE(prefs.GetFuzzyBlit());
    CSongDatabase::Set(nullptr);
}

// The answer the skip-silence question gets, and what it was asked.
struct Answer {
    int button;
    bool tick;
};
Answer s_answer;
int s_questions = 0;
std::string s_question;
std::vector<std::string> s_buttons;

// Takes the place of the question handler. It counts calls, records the text and the button
// labels, sets the box as told when one is offered, and returns the preset button.
int AnswerAsTold(const SuperString& title, const SuperString& message,
                 const std::vector<Quick3ButtonRec>& buttons, const SuperString* check, bool* checked) {
    ++s_questions;
    s_question = std::string(title.utf8_cstr()) + " " + message.utf8_cstr();
    s_buttons.clear();
    for (const Quick3ButtonRec& button : buttons) s_buttons.push_back(button.i_text.utf8_cstr());
    if (check && checked) *checked = s_answer.tick;
    return s_answer.button;
}

TEST_F(PrefStore, StartUpCompletionSizesTheRingAndAsksAboutSkipSilence) {
    struct Case {
        bool skipOn;
        bool warned;
        Answer answer;
        int questions;
        bool skipAfter;
        bool warnedAfter;
    };
    // Each row gives the stored skip setting and warned flag, the answer, whether a question is
    // expected, and what both keys hold afterwards. Button 1 is Yes and 0 is No; of the rows that
    // ask, only the one whose answer ticks the box ends up warned.
    const Case cases[] = {
        {true, false, {0, false}, 0, true, true},   // on: no question, remembered as warned
        {false, true, {1, true}, 0, false, true},   // warned before: no question
        {false, false, {1, false}, 1, true, false}, // "Yes" turns it back on
        {false, false, {0, true}, 1, false, true},  // "No" with the box ticked
        {false, false, {0, false}, 1, false, false},
    };
    // One store serves every case, so InitializeComplete runs again on whatever the previous row
    // left behind.
    CPreferences prefs;
    // Stored behind the setters' clamp, as an older file may hold it.
    ScCFReleaser<CFNumberRef> tiny(CFNumberCreateWithFloat(0.25f));
    // 0.25 MB is below the 1 MB floor, so InitializeComplete must raise it.
    prefs.Dict().CCFDictionary::SetRealValue(CFSTR(kPref_HalfRingMegs), tiny.Get());
    Quick3ButtonFunc previous = SetQuick3ButtonHandler(AnswerAsTold);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skipOn) + std::to_string(c.warned) + std::to_string(c.answer.button) +
                     std::to_string(c.answer.tick));
        prefs.SetValue(kPref_SkipSilenceEnd, c.skipOn);
        prefs.SetValue(kPref_WarnedSkipSilenceEnd, c.warned);
        s_answer = c.answer;
        s_questions = 0;
        // Completion asks its question, if any, through AnswerAsTold before the checks run.
        prefs.InitializeComplete();
        EXPECT_EQ(s_questions, c.questions);
        EXPECT_EQ(prefs.GetAs_Bool(kPref_SkipSilenceEnd), c.skipAfter);
        EXPECT_EQ(prefs.GetAs_Bool(kPref_WarnedSkipSilenceEnd), c.warnedAfter);
    }
    SetQuick3ButtonHandler(previous);
    // The English text with the setting's label put in.
    EXPECT_EQ(
        s_question.rfind(
            "Note: You had recently turned off the preference \u201cSkip Silence at end of song\u201d.", 0),
        0u)
        << s_question;
    EXPECT_NE(s_question.find("Would you like to turn it back on?"), std::string::npos);
    // The buttons come in the order No, Yes, matching the indices 0 and 1 used in the table.
    EXPECT_EQ(s_buttons, (std::vector<std::string>{"No", "Yes"}));
    // A stored ring size out of range is brought back into it.
    EXPECT_FLOAT_EQ(prefs.GetAs_Float(kPref_HalfRingMegs), 1.0f);
}

// After start the master switch is on and each type follows its stored switch. Turning the master
// off makes every type read false, while each stored type switch survives until the master is
// turned back on.
TEST_F(PrefStore, LoggingIsOnAfterStartAndTheMasterSwitchGovernsAll) {
    CPreferences prefs;
    EXPECT_TRUE(prefs.Logging(kLogType_Enable));
    EXPECT_FALSE(prefs.Logging(kLogType_Threads));
    prefs.SetLogging(kLogType_Networking, true);
    // The application answers from the same switches as the store.
    EXPECT_TRUE(i_app->Logging(kLogType_Networking));
    prefs.SetLogging(kLogType_Enable, false);
    for (LogType type : {kLogType_Enable, kLogType_Threads, kLogType_Networking, kLogType_Memory})
        EXPECT_FALSE(prefs.Logging(type)) << type;
    // The master switch also turns off CF-level logging.
    EXPECT_FALSE(CFGetLogging());
    EXPECT_TRUE(prefs.GetAs_Bool(kPref_LogNetworking)); // the stored switch is kept
    prefs.SetLogging(kLogType_Enable, true);
    EXPECT_TRUE(prefs.Logging(kLogType_Networking));
}

// With no store the diacritic setting reads true. A live store is what CPreferences::Get returns
// until it is destroyed, and while it lives the setting follows its key in both directions.
TEST_F(PrefStore, DiacriticCacheFollowsTheStoreAndIsOnWithoutOne) {
    EXPECT_TRUE(CFGetDiacriticInsensitive());
    {
        CPreferences prefs;
        EXPECT_EQ(CPreferences::Get(), &prefs);
        prefs.SetValue(kPref_DiacriticInsensitive, false);
        // With the key off, the accented and plain spellings no longer compare equal.
        EXPECT_FALSE(CFStringEqual(CFSTR("café"), CFSTR("cafe"), false));
        CFSetDiacriticInsensitive(true); // goes through the store
        EXPECT_TRUE(prefs.GetAs_Bool(kPref_DiacriticInsensitive));
        EXPECT_TRUE(CFStringEqual(CFSTR("café"), CFSTR("cafe"), false));
        prefs.SetValue("diacritic insensitive searching", false); // keys match without case
        EXPECT_FALSE(CFGetDiacriticInsensitive());
    }
    EXPECT_EQ(CPreferences::Get(), nullptr);
    EXPECT_TRUE(CFGetDiacriticInsensitive());
}

} // namespace
