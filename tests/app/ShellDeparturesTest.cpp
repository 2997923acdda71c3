// Where the shell does what its design says and where it keeps a mend of its
// own, one case each: the logging switches before the preferences exist, the
// start-up window beside the registered progress scopes, the bundle name,
// the place of "Cleaning Up…" in the quit, the cache folders, the music
// folder's default file before an application exists, LAME's report lines, the
// volumes read from the preferences, and the preference rules that hold
// before any hook is installed. Beside them the log's lines on the system.

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "app/AppTestHome.h"

#include "app/CApp.h"
#include "app/AppMain.h"
#include "audio/CLame.h"
#include "dialogs/CDlogScopeProgress.h"
#include "files/CFileRef.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SystemFacts.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefHooks.h"

namespace fs = std::filesystem;

namespace {

class Departure;

struct DepartureCase {
    const char* name;
    void (*check)(Departure& home);
};

void PrintTo(const DepartureCase& c, std::ostream* os) {
    *os << c.name;
}

// A temporary home; a case starts the controller itself when it needs one.
class Departure : public FileTestHome, public testing::WithParamInterface<DepartureCase> {
public:
    void SetUp() override {
        Log("---- a departure");
        FileTestHome::SetUp();
        Put("XDG_RUNTIME_DIR", i_root);
        // Once per program: every case begins with the program's hooks.
        InstallAppHooks();
        i_savedHooks = PrefHooks();
    }
    void TearDown() override {
        i_app.reset();
        CApp::SetLibraryLoaderForTesting(nullptr);
        PrefHooks() = i_savedHooks;
        FileTestHome::TearDown();
    }

    // The controller with the hooks of the program, and a library double
    // unless the load was scripted.
    void Start(bool libraryDouble = true) {
        i_app = std::make_unique<CApp>();
        if (libraryDouble) UseLibraryDouble(*i_app);
    }
    void Quit() {
        i_app->SetQuitting();
        i_app.reset();
    }
    const std::string& Home() const { return i_home; }
    std::string PrefsFile() const { return i_home + "/.config/Sonvi/Sonvi Preferences.plist"; }
    void WritePrefs(const CCFDictionary& settings) { MakeFile(PrefsFile(), settings.GetXML().utf8_cstr()); }
    std::string PathOf(long index) { return CFileRef(index, kFS_OnAppropriateDisk).path().utf8_cstr(); }

    std::unique_ptr<CApp> i_app;
    CPrefHooks i_savedHooks;
};

// ---- What the start-up's library load saw of the start-up window.
struct WindowSeen {
    bool shown = false;
    bool registered = true;
    bool current = false;
};
WindowSeen s_window;

bool LoadNoting(CApp& app) {
    s_window.shown = app.i_startupDlgP != nullptr;
    s_window.registered = app.IsRegisteredScope(app.i_startupDlgP);
    s_window.current = app.GetCurScope() == app.i_startupDlgP;
    return app.i_db->Initialize();
}

// ---- A LAME message as the encoder sends it.
void SendLameMessage(LAME_MessageType type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    CLame::CB_Message(type, format, args);
    va_end(args);
}

// ---- The volumes the preferences hand the application.
float s_volumes[2] = {-1, -1};
void NoteVolume(int device, float volume) {
    s_volumes[device] = volume;
}

// The text after "PRETTY_NAME=" in the system's os-release, unquoted.
std::string PrettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "Unknown";
}

const DepartureCase kCases[] = {
    {"LoggingSwitchesStartAllOff",
     [](Departure& home) {
         // As the design has it: the copy kept for the times without
         // preferences starts off, so nothing logs until the store exists.
         home.Start();
         CPreferences* prefs = std::exchange(home.i_app->i_prefs, nullptr);
         delete prefs;
         for (LogType type : {kLogType_Enable, kLogType_Threads, kLogType_Networking, kLogType_Memory})
             EXPECT_FALSE(home.i_app->Logging(type)) << type;
         LogReader log;
         Log("logged without preferences");
         EXPECT_EQ(log.Count("logged without preferences"), 0);
         // The quit's copy of the store's switches is what logs after them.
         home.i_app->SetLogging(kLogType_Enable, true);
         EXPECT_TRUE(home.i_app->Logging(kLogType_Enable));
     }},
    {"StartupWindowIsTheCurrentScopeNotARegisteredOne",
     [](Departure& home) {
         s_window = WindowSeen();
         CApp::SetLibraryLoaderForTesting(&LoadNoting);
         home.Start(false);
         EXPECT_TRUE(s_window.shown);
         EXPECT_FALSE(s_window.registered);
         // Work without a window of its own still reports into it.
         EXPECT_TRUE(s_window.current);
         EXPECT_EQ(home.i_app->GetCurScope(), nullptr);
     }},
    {"BundleNameIsTheManagersName",
     [](Departure&) {
         // The executable's name: the test program of the folder.
         EXPECT_EQ(std::string(CApp::GetBundleName().utf8_cstr()), "test_app");
     }},
    {"CleaningUpComesBetweenCDPediaAndTheVersionTracker",
     [](Departure& home) {
         home.Start();
         LogReader log;
         home.Quit();
         const std::string text = log.Text();
         const size_t threads = text.find("Shutting down thread manager\n");
         const size_t cdpedia = text.find("Deleting CDPedia\u2026\n");
         const size_t cleaning = text.find("Cleaning Up\u2026\n");
         const size_t tracker = text.find("Delete version tracker\n");
         ASSERT_NE(cleaning, std::string::npos) << text;
         EXPECT_LT(threads, cdpedia);
         EXPECT_LT(cdpedia, cleaning);
         EXPECT_LT(cleaning, tracker);
         EXPECT_EQ(log.Count("### Error quitting"), 0) << text;
     }},
    {"DefaultCacheFolderKeepsTheSongCachesBesideTheTemporaryFolder",
     [](Departure& home) {
         // Kept as a mend: the design's caches folder "Sonvi" also holds the
         // temporary folder that every start empties, where an artist named
         // "Temp" would keep its rips. The song caches live one level down.
         CAppState app;
         CPreferences prefs;
         InstallDefaultFiles(&app);
         EXPECT_EQ(home.PathOf(28), home.Home() + "/.cache/Sonvi/Cache");
         EXPECT_EQ(home.PathOf(kDefaultFile_CacheFolder), home.Home() + "/.cache/Sonvi/Cache");
         EXPECT_EQ(home.PathOf(kDefaultFile_SonviTemp), home.Home() + "/.cache/Sonvi/Temp");
     }},
    {"MusicFolderFileIsThePreferenceStoresAnswer",
     [](Departure& home) {
         InstallDefaultFiles(nullptr);
         // Without a store: -602 (20002 while quitting).
         try {
             CFileRef music(kDefaultFile_MusicFolder, kFS_OnAppropriateDisk);
             ADD_FAILURE() << "answered without a preference store";
         } catch (int err) {
             EXPECT_EQ(err, -602);
         }
         // A store answers, with or without an application.
         CPreferences prefs;
         EXPECT_EQ(home.PathOf(kDefaultFile_MusicFolder), home.Home() + "/Music/Sonvi/Sonvi Music");
     }},
    {"LameReportsOnlyWhileLoggingIsOn",
     [](Departure&) {
         {
             // No application: logging is not on.
             LogReader log;
             CLame::ReportPrefs();
             SendLameMessage(kLAME_Message_Error, "bad frame %d\n", 7);
             EXPECT_EQ(log.Text(), "");
         }
         CAppState app;
         for (bool on : {false, true}) {
             app.SetLogging(kLogType_Enable, on);
             LogReader log;
             CLame::ReportPrefs();
             SendLameMessage(kLAME_Message_Error, "bad frame %d\n", 7);
             SendLameMessage(kLAME_Message_Message, "%s", "note");
             EXPECT_EQ(log.Count("vbrMode    : "), on ? 1 : 0);
             EXPECT_EQ(log.Count("quality    : "), on ? 1 : 0);
             EXPECT_EQ(log.Count("LAME Error: bad frame 7\n"), on ? 1 : 0);
             EXPECT_EQ(log.Count("LAME Message: note\n"), on ? 1 : 0);
         }
     }},
    {"LoadedVolumesAreClampedToFull",
     [](Departure& home) {
         // Kept as a mend: a stored volume beyond 100 would amplify every
         // song, one below 0 invert it.
         PrefHooks().setAppVolume = &NoteVolume;
         CCFDictionary settings;
         settings.SetValue("Current Volume (0-100)", 250);
         settings.SetValue("Microphone 1 Volume (0-100)", -20);
         home.WritePrefs(settings);
         s_volumes[0] = s_volumes[1] = -1;
         CPreferences prefs;
         EXPECT_FLOAT_EQ(s_volumes[0], 1.0f);
         EXPECT_FLOAT_EQ(s_volumes[1], 0.0f);
     }},
    {"ConformTemplateDefaultAndRingClampHoldWithoutHooks",
     [](Departure& home) {
         PrefHooks() = CPrefHooks();
         {
             CPreferences prefs;
             EXPECT_EQ(std::string(prefs.GetAs_String("Conform song name template").utf8_cstr()), "L-T-R-S");
             prefs.SetValue(kPref_HalfRingMegs, 50.0f);
             EXPECT_FLOAT_EQ(prefs.GetAs_Float(kPref_HalfRingMegs), 10.0f);
             prefs.SetValue(kPref_HalfRingMegs, 0.25f);
             EXPECT_FLOAT_EQ(prefs.GetAs_Float(kPref_HalfRingMegs), 1.0f);
         }
         // An older standard template is replaced at the start.
         CCFDictionary settings;
         settings.SetValue("Conform song name template", "L-L-T-R-S");
         home.WritePrefs(settings);
         CPreferences prefs;
         EXPECT_EQ(std::string(prefs.GetAs_String("Conform song name template").utf8_cstr()), "L-T-R-S");
     }},
    {"TheLogNamesTheDistributionAndKernelNeverAMacOSVersion",
     [](Departure& home) {
         LogReader log;
         home.Start();
         struct utsname names {};
         ASSERT_EQ(uname(&names), 0);
         const std::string text = log.Text();
         const std::string nice =
             std::string("System Nice: ") + names.sysname + " " + names.release + " (" + PrettyName() + ")\n";
         EXPECT_NE(text.find(nice), std::string::npos) << text;
         EXPECT_EQ(text.find("macOS"), std::string::npos) << text;
         // The version gate lets this system through.
         EXPECT_TRUE(IsSystemSupported(GetSystemVers()));
     }},
};

TEST_P(Departure, Holds) {
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Shell, Departure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DepartureCase>& info) { return info.param.name; });

} // namespace
