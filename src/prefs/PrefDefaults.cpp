// Every key's default, and the rules that rewrite stored values once or at
// every start. Keys keep their historic spellings: files out there hold them.

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <random>
#include <string>

#include "files/SystemInfo.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefHooks.h"
#include "prefs/PrefNotices.h"
#include "threads/CAppState.h"

// Current and former hosts for the two disc-info lookup services. SetDefaultsDiscs stores the
// current host as the default and swaps a stored former host for it one time.
const char* const kFreeDBHost = "gnudb.gnudb.org";
const char* const kFreeDBFormerHost = "freedb.freedb.org";
const char* const kMusicBrainzHost = "musicbrainz.org";
const char* const kMusicBrainzFormerHost = "mm.musicbrainz.org";

namespace {

// Set-if-missing writers, one per stored type.
class Defaults {
public:
    // Each set-if-missing writer below checks the key first, so whatever is already stored is left
    // alone. Only ForceBool, the Once rules and the direct SetValue calls overwrite.
    explicit Defaults(CPreferences& prefs) : p(prefs) {}

    void Bool(const char* key, bool value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    void I16(const char* key, short value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    void I32(const char* key, int value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    void U32(const char* key, unsigned int value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    void Float(const char* key, float value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    void Str(const char* key, const char* value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    void Str(const char* key, const SuperString& value) {
        if (!p.ContainsKey(key)) p.SetValue(key, value);
    }
    // Codes are stored as their four-character text, e.g. "mp3 " with its trailing space, through
    // the same string setter that Str uses.
    void Code(const char* key, const char* code) {
        if (!p.ContainsKey(key)) p.SetValue(key, code);
    }
    // Forced: written at every start.
    void ForceBool(const char* key, bool value) { p.SetValue(key, value); }
    // Runs rule and sets the marker while the marker is not true.
    template <class Rule>
    void Once(const char* marker, Rule rule) {
        // The rule runs at each start until the marker reads true. The marker is written only
        // after the rule returns, so a rule that throws will run again at the next start.
        if (p.GetAs_Bool(marker)) return;
        rule();
        p.SetValue(marker, true);
    }
    // A stored host equal (ignoring case) to the former one becomes the
    // current one; the marker is set in any case.
    void ReplaceHostOnce(const char* key, const char* marker, const char* former, const char* current) {
        // The marker is set even when the stored host differs. A host the user types in later that
        // equals the former one is therefore kept.
        Once(marker, [&] {
            if (CFStringEqual(p.GetAs_String(key).ref(), SuperString(former).ref(), false))
                p.SetValue(key, current);
        });
    }
    // A stored number equal to from becomes to, once; until it fires, the
    // rule is tried again at every start.
    void ReplaceI32Once(const char* key, const char* marker, SInt32 from, SInt32 to) {
        // Unlike Once, the marker is written only when the value matched. For example, with from
        // 180 and to 30, a stored 180 becomes 30 and the marker is set. A stored 60 is left alone,
        // and the check repeats at the next start.
        if (p.GetAs_Bool(marker) || !p.ContainsKey(key) || p.GetAs_SInt32(key) != from) return;
        p.SetValue(key, static_cast<int>(to));
        p.SetValue(marker, true);
    }

    CPreferences& p;
};

// GetNumCPUCores's count, narrowed to int. Callers double it for the encoder and export limits,
// e.g. 4 cores give 8, or use it directly for the download count.
int CPUCores() {
    return static_cast<int>(GetNumCPUCores());
}

// The admin password of the singers' web server, made once per
// installation: a published default would open every server to anyone. The
// server compares it ignoring case, so one case is enough.
SuperString NewAdminPassword() {
    // Thirty-two characters: the lower-case letters without l and o, plus the digits 2 to 9.
    static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    constexpr size_t kAlphabetSize = sizeof(kAlphabet) - 1;
    // Twenty characters of 5 bits each give 100 random bits.
    constexpr size_t kLength = 20;
    std::random_device fallback; // only where getrandom is refused
    std::string password;
    while (password.size() < kLength) {
        unsigned char bytes[32];
        // getrandom may fill fewer than 32 bytes. Only the bytes it returned are used, and the
        // loop asks again until there are 20 characters.
        ssize_t got = getrandom(bytes, sizeof(bytes), 0);
        // An interrupted call is retried rather than treated as a failure.
        if (got < 0 && errno == EINTR) continue;
        // Any other failure fills all 32 bytes from std::random_device instead, so the loop still
        // ends.
        if (got <= 0) {
            for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(fallback());
            got = sizeof(bytes);
        }
        // The alphabet divides 256, so every character is equally likely.
        for (ssize_t i = 0; i < got && password.size() < kLength; ++i)
            password += kAlphabet[bytes[i] % kAlphabetSize];
    }
    return SuperString(password.c_str());
}

} // namespace

// Hook-dependent codec choices and older-key migrations come first, then the warning setup, then
// each section's defaults. Because sections write through Defaults, stored values survive except
// where a forced or one-time rule says otherwise.
void CPreferences::SetDefaults() {
    Defaults d(*this);

    // Codecs.
    const CPrefHooks& hooks = PrefHooks();
    // An unset hook counts as the encoder being available. Without the encoder, a stored "mp3 "
    // import codec is removed with a notice, and the import default becomes "MooV". The media
    // import codec is not touched on that path.
    if (!hooks.mp3EncoderAvailable || hooks.mp3EncoderAvailable()) {
        d.Code("QuickTime Import Codec", "mp3 ");
        d.Code("Media Import Codec", "mp3 ");
    } else {
        if (GetAs_String("QuickTime Import Codec") == SuperString("mp3 ")) {
            RemoveValue("QuickTime Import Codec");
            PostNoMP3Notice();
        }
        d.Code("QuickTime Import Codec", "MooV");
    }

    // Update Frequency migrates from the older on/off key: on gives 1, off gives 0, and with
    // neither key the value is 3. The older key stays, but this branch runs only while Update
    // Frequency is absent.
    if (!ContainsKey("Update Frequency")) {
        if (ContainsKey("Automatic Version Checking"))
            SetValue("Update Frequency",
                     static_cast<short>(GetAs_Bool("Automatic Version Checking") ? 1 : 0));
        else
            SetValue("Update Frequency", static_cast<short>(3));
    }

    InitWarnings();

    // These four are written true at every start, after InitWarnings, so whatever it left for them
    // is replaced.
    for (const char* key :
         {"Warn if there is a problem updating meta", "Warn if there is a possibly corrupted MP3",
          "Warn if there is a possibly corrupted zip", "Warn if there is a possibly corrupted ID3"})
        d.ForceBool(key, true);

    SetDefaultsPlayback();
    SetDefaultsDisplay();
    SetDefaultsLibrary();
    SetDefaultsDiscs();
    SetDefaultsExportAndProducer();
    SetDefaultsStores();
    SetDefaultsGeneral();
}

void CPreferences::SetDefaultsPlayback() {
    Defaults d(*this);
    d.Bool("Pause between tracks", false);
    d.Bool("Stop between tracks", false);
    d.Bool("Auto-cue", true);
    d.Float("Auto Cue Threshold (0..1) (smaller is more sensitive)", 0.01f);
    d.Float("Auto Cue rollback (seconds)", 0.1f);
    d.Bool(kPref_SkipSilenceEnd, true);

    d.Float("Crossfade Duration (seconds)", 2.0f);
    // One-time move away from a stored 3.5, which becomes 2.0. The marker stops the move
    // repeating, so a user who later picks 3.5 keeps it.
    if (GetAs_Float("Crossfade Duration (seconds)") == 3.5f && !GetAs_Bool("reset Crossfade Duration")) {
        SetValue("reset Crossfade Duration", true);
        SetValue("Crossfade Duration (seconds)", 2.0f);
    }

    d.Bool("Use Linear audio fade (vs: log)", false);
    d.Float("Tempo change increment (percent)", 5.0f);
    d.Float("Volume Change Percent (1-20)", 5.0f);
    d.Bool("Remember pitch / tempo in all playlists", true);

    // The older "Stop at playlist end" key maps true to 0 and false to 1. It is removed after
    // reading, so this migration happens once. d.I16 writes only when no repeat setting is stored
    // yet.
    const char* const kRepeat = "Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)";
    short repeatDefault = 1;
    if (ContainsKey("Stop at playlist end")) {
        repeatDefault = GetAs_Bool("Stop at playlist end") ? 0 : 1;
        RemoveValue("Stop at playlist end");
    }
    d.I16(kRepeat, repeatDefault);

    // Inverted migration from the negative older key: "Dont play" true gives auto-play false. The
    // older key is removed after reading.
    bool autoPlayDefault = true;
    if (ContainsKey("Dont play when you add single song to Library")) {
        autoPlayDefault = !GetAs_Bool("Dont play when you add single song to Library");
        RemoveValue("Dont play when you add single song to Library");
    }
    d.Bool("Auto-play when you add single song to Library", autoPlayDefault);

    d.Bool("Always confirm manual song changes", false);
    d.Bool("Bring Video Window to front when playing", true);
    d.Float("Percent complete after which song is considered sung (0 to 100)", 60.0f);
    d.Bool("stopping a song marks it as sung", true);
    d.Bool("pre-cache next song", true);
    // The marker is written false when missing, so the Once below finds it false and resets the
    // cached-song count to 25 one time.
    d.Bool("reset Number of cached songs 2", false);
    d.Once("reset Number of cached songs 2", [&] { SetValue(kPref_NumCachedSongs, 25); });
    d.Bool("Open launch file only when un-paused", true);
    // Forced on at every start, whatever the user stored.
    d.ForceBool("Launch Midi Files", true);
    d.I16("Songs per Singer per rotation", 1);
    d.I16("Maximum songs per singer", 5);
    d.Bool("Rotation Type: false: dumb, true: less dumb", true);
    d.Bool("Singer with no song still gets listed in Rotation", false);
    d.Bool("Automatically mark singer as here when editing 'Tonight'", true);
    d.Bool("Automatically mark singer as NOT here when no songs in 'Tonight'", false);
    d.Bool("reset Always Substitute Songs", false);
    d.Once("reset Always Substitute Songs", [&] { SetValue("Always Substitute Songs", true); });
    d.Bool("Show Singer ID", false);

    // Audio engine.
    d.Bool("Use SoundTouch on Mac", false);
    d.Bool("Use Wave SoundShifter for key changes (no tempo changing)", false);
    d.Bool("Use old audio method (win)", false);
    d.I16("Audio Engine sleep time (should be zero)", 0);
    d.I16("Pre-Fetched Audio Blocks (must be > 2)", 5);
    d.I32("Sync Slip increment (300ths)", 30);
    d.Bool("Require Audio (no naked CDG files)", true);
}

void CPreferences::SetDefaultsDisplay() {
    Defaults d(*this);
    d.Bool("Auto Full Screen During Play", false);
    d.Bool("Always on top", false);
    d.Bool("Hide on pause", false);
    d.Bool("Hide 2nd window on pause", false);
    d.Bool("Transparent Video Window", false);
    d.Bool("16x9 aspect ratio", false);
    d.Bool(kPref_FuzzyBlit, true);
    d.Bool(kPref_HQ4X, false);
    d.Bool("Use CGLayers", true);
    d.Bool("Flip camera image horizontal", false);
    d.Bool("Flip camera image vertical", false);
    d.U32("High Quality Output Width", 480);
    d.U32("High Quality Output Height", 360);
    d.Bool("Show Messages in the Video Window", true);
    d.Bool("Messenger shows at top of window", false);
    d.I16("Messenger Y Position", 10);
    d.I16("Messenger Y Position (top edge)", 10);
    d.Float("Long messenger duration", 7.0f);
    d.Float("Seconds for messenger word to transit screen", 4.0f);
    d.Float("Messenger initial delay (seconds)", 2.0f);
    d.Bool("Loop Messenger", false);
    d.Bool("Show Messenger in LCD Panel", true);
    d.Bool("Show Messenger Rotation Between Songs", true);
    d.Float("Percent song done to show messenger rotation", 0.88f);
    d.I32("Messenger Rotation size", 3);

    // The rotation template must contain "[nick]", and a template without it gets it as a prefix.
    // The default "[name]" becomes "[nick]: [name]", an empty template becomes "[nick]", and a
    // template that already contains it is left as it is.
    const char* const kTemplate = "Messenger Rotation Template";
    d.Str(kTemplate, "[name]");
    SuperString rotation = GetAs_String(kTemplate);
    if (!rotation.Contains("[nick]")) {
        SuperString fixed("[nick]");
        if (!rotation.empty()) {
            fixed.append_cstr(": ");
            fixed.append(rotation);
        }
        SetValue(kTemplate, fixed);
    }

    d.Bool("Show Rotation Between Songs", true);
    d.Str("Rotation Screen Template", "Rotation");
    d.Float("Show Rotation when less than time remaining (seconds)", 3.0f);
    d.Float("Show Rotation Duration (seconds)", 10.0f);
    d.Float("How long to keep curent song in rotation screen (seconds)", 15.0f);
    const auto copyLookDefaults = PrefHooks().copyLookDefaults;
    // Copied only when the key is absent and the hook is set; without the hook the key stays
    // missing.
    if (!ContainsKey("MediaStream Defauts") && copyLookDefaults) {
        ScCFReleaser<CFMutableDictionaryRef> looks(copyLookDefaults());
        SetValue("MediaStream Defauts", static_cast<CFTypeRef>(looks.Get()));
    }

    // Browser window and editing.
    d.I16("Sources Panel Width", 185);
    // Derived from the stored sources width when absent. The default 185 gives 185 / 1.3888888 ≈
    // 133.2, stored as a float. The width default is written just before, so a width is always
    // available here.
    if (!ContainsKey("Artwork Panel height"))
        SetValue("Artwork Panel height",
                 static_cast<float>(GetAs_SInt16("Sources Panel Width") / 1.3888888f));
    d.Bool("Show Artwork Panel", false);
    d.I16("Activity Panel height", 40);
    d.Bool("Show Activity Panel", false);
    d.I32("maximum visible activities", 3);
    // The d.I32 above covers only a missing key; this Once also forces an already stored count
    // back to 3, one time.
    d.Once("maximum vis activities reset1", [&] { SetValue("maximum visible activities", 3); });
    d.I16(kPref_BrowserFontSize, 11);
    d.Bool("Use OS Theme Color", true);
    d.Bool("Allow Name Editing", true);
    d.Float("Seconds to wait after click to edit", 0.75f);
    d.I16("Number of undos", 99);
    d.Bool(kPref_DiacriticInsensitive, true);
    d.Bool("Search only song name and artist", false);
    d.Bool("Update while typing has been reset", false);
    d.Bool("Stores Twirled Down", false);
    d.Bool("show source PLI IDs", false);
}

void CPreferences::SetDefaultsLibrary() {
    Defaults d(*this);
    d.Bool("Make database backups", true);
    d.Bool("Create Playlist on Import", false);
    d.Bool("Move 'The' to end of Artits title", true);
    d.Bool("Conform Song Names", true);

    const char* const kConform = "Conform song name template";
    {
        // The standard song-name template, without spaces around its dashes.
        const SuperString standard("L-T-R-S");
        // Stored only when absent; the check below still runs at every start.
        d.Str(kConform, standard);
        const SuperString conform = GetAs_String(kConform);
        // Either older template, compared the same way as in ReplaceHostOnce, is rewritten to the
        // standard one; any other template stays. The ScSetDirtyOK object spans only this write.
        if (CFStringEqual(conform.ref(), SuperString("L-L-T - R - S").ref(), false) ||
            CFStringEqual(conform.ref(), SuperString("L-L-T-R-S").ref(), false)) {
            ScSetDirtyOK on(true);
            SetValue(kConform, standard);
        }
    }

    d.Bool("Track Number can be single digit", true);
    // Forces the option on one time, even where a user had turned it off.
    d.Once("RESET Track Number can be single digit",
           [&] { SetValue("Track Number can be single digit", true); });
    d.Bool("Parens in File name always means 'rendition'", false);
    d.I32("Scan Meta Style (1=ask, 2=fileNae, 3=tags)", 3);
    d.I32("Max number of zips at once when pushing meta", 6);
    d.I32(kPref_PushMetaDelay, 10);
    d.Bool("update media meta tags", true);
    d.Bool("Trash non-library original files after converting format", false);

    const char* const kExpander = "Use Stuffit Expander as a last resort to unzip files";
    const char* const kExpanderReset = "reset expander pref to OFF on startup";
    // The reset flag defaults to true, so the first start with it turns the expander off and
    // clears the flag. After that, the user's choice survives later starts while the flag stays
    // false.
    d.Bool(kExpander, false);
    d.Bool(kExpanderReset, true);
    if (GetAs_Bool(kExpanderReset)) {
        SetValue(kExpander, false);
        SetValue(kExpanderReset, false);
    }

    // Twice the core count, e.g. 8 on 4 cores. The Once resets a stored limit to this value one
    // time; later user changes stay.
    const int encoders = 2 * CPUCores();
    d.I32("Max number of audio encoders at once when ripping / converting", encoders);
    d.Once("reset Max audio encoders 2",
           [&] { SetValue("Max number of audio encoders at once when ripping / converting", encoders); });
    d.I16("Include store songs in Library enum", 1);
    d.Bool("organize SVMF by album", false);
    d.Bool("Look for shared libraries", false);
    d.Bool("Share my library", false);

    // CD ripping, burning and BIN export.
    d.Bool("Zip ripped files", true);
    d.Bool("Play sound when done ripping", true);
    // The marker's presence, not its value, makes this one-time. The first start without the
    // marker turns off ignoring of CD+G ripping errors.
    if (!ContainsKey("Reset Ignore CD+G Ripping errors")) {
        SetValue("Reset Ignore CD+G Ripping errors", true);
        SetValue("Ignore CD+G Ripping errors (You'll just get black video)", false);
    }
    d.Bool("Ignore all CDG errors", false);
    d.I32("ignore CDG errors before block", 40);
    d.I32("ignore CDG errors after block", 400);
    d.I32("On CD Insert", 2);
    d.U32("Max Cache Burn Images", 1);
    d.Bool("Always use multiple bin files for burning", false);
    d.Str("BIN Export name template", "S (V)");
    d.Bool("BIN Export name prepend track index", true);
    d.I32("Maximum simultaneous BIN Exports", 20);
}

void CPreferences::SetDefaultsDiscs() {
    Defaults d(*this);
    d.Bool("Automatically query GraceNote for disc info", false);
    d.Once("reset query GraceNote", [&] { SetValue("Automatically query GraceNote for disc info", false); });
    d.Bool("Automatically query freedb for disc info", true);
    // The default is the current host; the next line swaps a stored former host for it.
    d.Str("FreeDB domain", kFreeDBHost);
    d.ReplaceHostOnce("FreeDB domain", "FreeDB domain reset", kFreeDBFormerHost, kFreeDBHost);
    d.Bool("Automatically query MusicBrainz for disc info", true);
    d.Str("MusicBrainz domain", kMusicBrainzHost);
    d.ReplaceHostOnce("MusicBrainz domain", "MusicBrainz domain reset", kMusicBrainzFormerHost,
                      kMusicBrainzHost);
    // Forced off at every start.
    d.ForceBool("Automatically query TrackType for disc info", false);
    d.I32("freedb server timeout (seconds)", 30);
    // A stored 180 becomes 30, retried at each start until a 180 is seen.
    d.ReplaceI32Once("freedb server timeout (seconds)", "Client Timeout reset2", 180, 30);
    d.Bool("Use KJ Pro Online", true);
    d.Str("KJ Pro User Name", "");
    // Written once when absent, from Scramble(2) on an empty SuperString; an existing code is
    // never replaced.
    if (!ContainsKey("KJ Pro Code Number")) {
        SuperString code;
        SetValue("KJ Pro Code Number", code.Scramble(2));
    }
    d.Str("CDPedia Code", "CustomThree");
    d.Str("CDPedia Key", "CustomFour");
    d.Str("CDPedia Publisher", "Custom5");
    d.Str("CDPedia Actual Duration", "Custom6");
    d.Str("CDPedia Rendition", "Custom7");
    d.Str("CDPedia Backing Vocals", "Custom8");
    d.Str("CDPedia Copyright", "Custom9");
}

void CPreferences::SetDefaultsExportAndProducer() {
    Defaults d(*this);
    d.Code("QuickTime Export Codec", "M4V ");
    d.Code("Media Export Codec", "mpg4");
    d.Str("QuickTime Export name template", "S");
    d.Str("QT Sample Export Name Template", "L-sample");
    d.Str("QT Export Frame Rate", "15 fps");
    d.Bool("Pad QuickTime Export to 320 x 240", false);
    d.Bool("When exporting QuickTime, also export .xml meta", false);
    d.Bool("QT Export only 30 seconds", false);
    d.Float("QT Export sample start time (seconds)", 15.0f);
    d.Float("QT Export sample actual duration (seconds)", 30.0f);
    d.Bool("QT Export no em-dash in album name", false);
    d.Bool("QT Export with transparency", false);
    d.Bool("QT Export with green screen", false);
    const int exports = 2 * CPUCores();
    // The same doubling and one-time reset as the encoder limit above.
    d.I32("Max number of simultaneous QuickTime Exports", exports);
    d.Once("reset Max simultaneous QT Exports 2",
           [&] { SetValue("Max number of simultaneous QuickTime Exports", exports); });
    // Cleared at every start, not only when missing.
    SetValue("QuickTime Export Name", "");
    d.ForceBool("QuickTime Export Skip Existing", false);

    d.Str("Producer Intro Template", "Sonvi Producer");
    d.Str("Producer Outro Template", "Created With Sonvi");
    d.Str("Producer Break Template", "Sunfly Break");
    d.Bool("Producer Intro Start Early", false);
    d.Bool("Producer: black background", true);
    d.Bool("Producer: show font rect", false);
    d.Bool("Producer: high quality", true);
    d.Float("minimum gap between last sweep and next page (seconds)", 0.25f);
    d.Float("minimum gap between last page and next sweep (seconds)", 0.25f);
    d.Bool("producer: interpret hyphens as syllable markers", true);
    d.I32("Producer horiz justify outset", 0);
    d.Float("Producer: minimum fade duration (seconds)", 0.5f);
    d.Bool("Producer no erase before sweep", false);
    d.Bool("Producer: line by line", false);
    d.Bool("Dont replace missing Producer Templates", false);

    // Singers' web server.
    d.Bool(kPref_EnableWebServer, true);
    d.I32("Web server port number", 80);
    d.I32("Timeout in seconds", 120);
    // A stored 30-second session timeout becomes 120 one time, retried at each start until it
    // matches.
    d.ReplaceI32Once("Timeout in seconds", "Server Timeout reset", 30, 120);
    d.Bool("Auto logout Sessions", true);
    d.U32("Maximum number of items in web search results list", 200);
    // Made only when absent, so the password stays the same across starts and each installation
    // gets its own.
    if (!ContainsKey(kPref_ServerAdminPassword)) SetValue(kPref_ServerAdminPassword, NewAdminPassword());
    d.Bool("Server allow xss", false);
    d.Str("Submit a song custom string", "No song submitted!");
}

void CPreferences::SetDefaultsStores() {
    Defaults d(*this);
    d.Bool("Enable Music Stores", true);
    d.Bool("Enable Music Store TRI", false);
    d.I16("Tricera availability", 4);
    d.Bool("Tricera warned about availability", false);
    d.I32("TRI Stream Type Popup Default", 1);
    d.Bool("Enable Music Store KNS", true);
    d.Bool("Enable Music Store KDN", true);
    d.Once("reset Enable Music Store KDN", [&] { SetValue("Enable Music Store KDN", true); });
    const auto inRelease = PrefHooks().karaokeCloudInRelease;
    // The default follows the hook and is false when the hook is unset. The Once then switches the
    // store on one time regardless of that default, and any later user choice stands.
    d.Bool("Enable Music Store KC", inRelease && inRelease());
    d.Once("reset Enable Music Store KC", [&] { SetValue("Enable Music Store KC", true); });
    d.Bool("Enable Music Store SF", true);
    // Not part of this release; the locker is switched on only by its own command.
    d.ForceBool("Enable Music Store CST", false);
    d.ForceBool("Enable Music Store CB", false);
    d.ForceBool("Enable Music Store KL", false);
    d.I16("Default Music Store Panel", 1400);
    // A stored panel 1100 is moved to 1400 at every start, not once.
    if (GetAs_SInt16("Default Music Store Panel") == 1100)
        SetValue("Default Music Store Panel", static_cast<short>(1400));
    d.Bool("Always confirm music purchases", true);
    d.Bool("Always confirm music store web launch", true);
    d.Bool("Always confirm music store updates", true);
    // 2,628,000 seconds is a twelfth of a 365-day year, about 30.4 days.
    d.Float("interval for all music store checks", 2628000.0f);
    d.Bool("Include songs that have Lead vocals in Chartbuster store", false);
    d.Bool("Include songs that have special licensing privileges", false);
    d.Str("Vertical Marks Cache", "");
    d.Str(kPref_UserEmail, "");
    // A dictionary with four empty text entries, written only when the key is missing. An existing
    // one keeps its entries, even if some of the four are absent.
    if (!ContainsKey("business info")) {
        CCFDictionary business;
        for (const char* key : {"company name", "Business Identity Code", "office name", "EU VAT ID"})
            business.SetValue(key, "");
        SetValue("business info", static_cast<CFTypeRef>(business.Get()));
    }
    d.Bool("fixed creds country", false);
    d.U32("fake music store size", 0);
    d.Str("KaraokeCloud Customer email", "");
    d.Bool("Use KaraokeCloud Gift Pack", false);
    d.Bool("KaraokeCloud Needs To Sync", true);
    d.Bool("KaraokeCloud Needs Purchase Sync", false);
    d.Bool("KaraokeCloud stale account info", true);
    d.Bool("KaraokeCloud warned of lower price", false);
    d.Str("KaraokeCloud date of banner ad", "");
    d.Bool("KaraokeCloud show banner ad", true);
    const char* const kSimultaneous = "KaraokeCloud Simultaneous DL";
    // Only an integer number may stay. A non-number or float value is removed so the d.U32 below
    // stores the core count, e.g. a stored 2.5 on 4 cores becomes 4.
    if (CFTypeRef value = GetValue(kSimultaneous)) {
        if (CFGetTypeID(value) != CFNumberGetTypeID() || CFNumberIsFloatType(static_cast<CFNumberRef>(value)))
            RemoveValue(kSimultaneous);
    }
    d.U32(kSimultaneous, static_cast<unsigned int>(CPUCores()));
    d.Bool("KaraokeCloud Auto Login", true);
    d.Bool("KaraokeCloud Enable DB Sync", false);
    d.Bool("KaraokeCloud fix sync decrypt creds", false);
    d.Bool("KaraokeCloud include audio only", false);
    d.Str("PartyTymePro Customer email", "");
    d.Bool("PartyTymePro Auto Login", true);
    d.Bool("PartyTymePro Enable DB Sync", false);
    d.Bool("PartyTymePro Needs DB Sync", false);
    d.Bool("PartyTymePro fix sync decrypt creds", false);
    // True when the settings file was missing at load, so these warnings start out as already
    // given. An existing file without the keys gets false.
    d.Bool("PartyTymePro warned about wrong server", i_prefsFileMissingB);
    d.Bool("warned about renamed stores", i_prefsFileMissingB);
    d.Bool("Karaoke Version Auto Login", true);
    d.Bool("Karaoke Version include MP4 songs", false);
}

void CPreferences::SetDefaultsGeneral() {
    Defaults d(*this);
    // Likewise true only when the settings file was missing at load.
    d.Bool("we have a situation", i_prefsFileMissingB);
    d.Bool("already asked to replace key shortcuts file 1", false);
    d.Bool("already asked to replace rotation screens 1", false);
    d.Bool("Some errors can launch URLs or email notifications", true);
    // Logging is forced on and thread logging off at every start.
    d.ForceBool(kPref_EnableLogging, true);
    d.ForceBool(kPref_LogThreads, false);
    d.Bool("Log Strings", false);
    d.Bool("log dialog item dicts", false);
    d.Bool("test ping my server", false);
    d.Bool("Already asked about python", false);
    d.Bool("python: alt key causes reveal instead of open", false);
    d.Bool("python: hide test scripts", false);
}
