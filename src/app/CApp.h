#pragma once
// The application controller: one object, built by the program's entry and
// reached through gApp. Its constructor is the start-up and its destructor
// the shutdown; in between it owns the singletons of the other subsystems
// and the application timers, and carries the flags that long operations
// consult. What the base must read of it (start-up, quitting, the post
// events, main-thread callbacks, progress scopes, logging switches) lives on
// CAppState.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/SuperString.h"
#include "library/ILibraryUi.h"
#include "platform/appkit/QtWindow.h"
#include "threads/CAppState.h"
#include "threads/CMutex.h"

class CCheckVersion;
class CDlogScopeProgress;
class CClipboard;
class CDataBrowser;
class CFileRef;
class CDo;
class CGraphicsPort;
class CLame;
class CMessengerOverlay;
class CObjectTracker;
class OpticalMediaMonitor;
class CPixels;
class CPlugin;
class CPluginManager;
class CSongDatabase;
class CT_Timer;
class CZipper;
class QBrowserWindow;
class QString;
class QThread;
class QWidget;
class ScCGContext;
struct FSRef;

// The application's own post-event kinds beside 'Call' and 'BadS'.
constexpr unsigned kAppEvent_Dirty = 0x64727479;       // 'drty': arm the idle save
constexpr unsigned kAppEvent_ToggleAbout = 0x74674162; // 'tgAb': show or hide the About display

// Volume and mute of one device type (0 the output, 1 the first microphone).
struct AudDevRec {
    bool mute = false;
    float volume = 1.0f;
    float logVolume = 1.0f;
};

// What the preferences dialog shows of an add-on type.
struct PluginStatusRec {
    SuperString status;
    SuperString detail;
};

// The kinds of manual song change that VerifyChangeSong asks about.
enum Warn_Interrupt_Type : int {
    kWarnInterrupt_Command = 1,
    kWarnInterrupt_Transport = 2,
    kWarnInterrupt_Always = 3,
};

class CApp : public CAppState, public QtWindowOwner {
public:
    // The start-up: every subsystem that exists, in its order; the last step
    // completes start-up.
    CApp();
    // The shutdown: ends every activity, saves, and disposes of the
    // subsystems in reverse order. A failing step is logged and the others
    // still run.
    ~CApp() override;
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;

    // The controller, or null while gApp is none (or a plain state).
    static CApp* Get();

    // ---- Phases. IsStartup and IsShutdown are the base's.
    bool IsInitializing() const override { return i_initializingB; }
    bool IsShiftAtLaunch() const override { return i_shiftAtLaunchB; }
    // The library's scrubbing flag (with whether the song played when the
    // scrub began) and its editing flag; false without a library. Any thread.
    bool IsScrubbing(bool* wasPlaying = nullptr) const override;
    bool IsEditing() const override;
    // Stores the application's progress in the library and redraws the LCD.
    // Main thread; a worker's call is reported and changes nothing.
    void SetProgress(float current, float maximum);

    // ---- Small accessors.
    // The main thread's handle; stored at the first call when still none.
    QThread* GetMainRunLoop();
    // The status texts of an add-on type; an unknown type gets an empty record.
    PluginStatusRec& GetPluginStatus(OSType type);
    // The registry of add-ons by type: it points at the plug-in manager's
    // add-ons, which take themselves out as they are unloaded.
    void SetPlugin(OSType type, CPlugin* plugin) { i_pluginMap[type] = plugin; }
    CPlugin* GetPlugin(OSType type) const;
    bool PluginExists(OSType type) const { return GetPlugin(type) != nullptr; }
    // Whether the disc-burning add-on is there.
    bool CanBurn() const { return PluginExists(0x6275726e); }
    // Every type the add-on is registered under becomes empty.
    void ForgetPlugin(CPlugin* plugin);
    // The resources folder; 0 or the mapped status of the failure.
    static int FSrGetResourceFolder(FSRef* out);
    // Applies the preference "Transparent Video Window" to the video windows;
    // once start-up has completed each call first flips it.
    void ToggleTransparent();
    // The library's messenger overlay; null without a library.
    CMessengerOverlay* GetMessenger();
    // The graphics port of the main (0) or second (9) video window or the
    // browser window's preview (1); null for a missing window or another type.
    CGraphicsPort* GetVideoPort(PREF_WindType type);
    // The window of a type: 0 and 9 the video windows, 1 the browser window.
    QtWindow* GetWindow(PREF_WindType type);
    // The program's display title.
    static SuperString GetAppTitle(bool flag = true);

    // ---- Folders: 0 or a status, the folder written to out. The program's
    // folder is "Sonvi" in the Music folder; the user picks one (or quits)
    // when it can be neither found nor made.
    static int Get_SonviFolder(FSRef* out);
    // The library root of the preferences; without them 20002 while the
    // program quits, else -602.
    int Get_MusicFolder_Pref(FSRef* out);
    static int Get_MusicFolder_Default(FSRef* out);
    static int Get_CDs_Folder(FSRef* out);
    // The program's temporary folder of the volume.
    static short GetTempFolder(FSRef* out, short volume);
    static int GetDefaultCacheFolder(FSRef* out);
    // The folder holding the program; the executable is not answered (-43).
    static int FSrGetAppFolder(FSRef* out);
    static int FSrGetExecutable(FSRef* out);
    // Default files 17 to 28 (CB_S_DefaultFileFunc); other numbers throw 1.
    CFileRef DefaultFileFunc(long number, short volume);

    // ---- Files.
    // The program's kind of a file by its extension: 'Adio', 'proj', 'Zipy',
    // 'cdg ', 'Vdeo', 'fldr' for a folder, else the extension code itself.
    static OSType Get_SonviFileType(const FSRef& file);
    static int ReadFileData(const FSRef& file, std::vector<char>& bytes);
    static int ReadFileData(const FSRef& file, std::vector<unsigned char>& bytes);
    // The bytes become the whole file.
    static int WriteFileData(const FSRef& file, const std::vector<char>& bytes);
    // A file by a relative path inside the resources folder, read by
    // GetFolderFileData (files/FileContents.h).
    static int GetResourceFileData(const char* relativePath, std::vector<char>& bytes);
    static SuperString GetBundleName(bool flag = false);

    // ---- Icons. The cache holds one reference of each icon it loaded.
    // An icon with one reference for the caller, or null: numbers without
    // an icon, an unknown number (an assertion) and a missing image file
    // (logged) give none. Icons are "icons/<name>.png" of the resources.
    CPixels* CopyAppIconRef(int number);
    // Draws the icon into the context's rectangle; nothing without one.
    // Main thread.
    void Draw_icns(ScCGContext* context, int number, const Rect& bounds, short a, short b);
    // Loads the icons the first windows need, counting them in the current
    // progress scope, whose range is 0 .. 0 again afterwards.
    void PreallocateIcons();
    // Releases every cached icon.
    void ReleaseIconRefs();

    // ---- Timers. The controller owns every timer in i_timerVec; the
    // idle-save timer is always the first.
    void AddTimer(CT_Timer* timer);
    // Takes the timer out of the list without stopping it; a timer not there
    // raises an assertion unless missing is allowed.
    void RemoveTimer(CT_Timer* timer, bool missingAllowed);
    // Arms the idle save at 2 s (an armed one keeps its count-down) or stops
    // it. Main thread.
    void IdleTimer_Save_SetDirty(bool dirty) override;

    // ---- Post events and quitting.
    void DoPostEvent(unsigned kind, void* data) override;
    // The application idle, every 0.125 s: the library's and the browser
    // window's idles, then the post events. Nothing before start-up completes.
    void Idle();
    // Asks about a running video export and a running rip, each when it
    // runs, then about interrupting the song that plays. True when quitting
    // may go ahead.
    bool ConfirmQuit();
    void QuitRequest();
    bool HandleQuitRequest();
    // At once: sets the quitting flag and closes the browser window, which
    // ends the event loop. Otherwise only notes a pending quit.
    void QuitRequest_CB(bool atOnce);
    // A quit-aware loop of its own, until quitting is confirmed.
    void Run();

    // True when a manual song change may interrupt the song that plays:
    // asks while one plays, as the kind and the preferences say; a second
    // call while asking answers false.
    bool VerifyChangeSong(int kind);
    // The linear and the logarithmic volume of a device type (0 the output,
    // 1 the first microphone); 0 for any other.
    float GetVolume(int device) const { return device == 0 || device == 1 ? i_audDevA[device].volume : 0.0f; }
    float GetLogVolume(int device) const {
        return device == 0 || device == 1 ? i_audDevA[device].logVolume : 0.0f;
    }

    // ---- Windows and focus.
    // The browser window; without one, null (the assertion "controllerP"
    // unless missingOK).
    QBrowserWindow* GetController(bool missingOK = false);
    // "Full Screen" (0), "Full Screen2" (9), else empty.
    static SuperString GetZoomedPrefKey(PREF_WindType type);
    // The active window when it is one of the program's, else null; its type
    // (-1 for none). Any thread for the type.
    QtWindow* GetFrontWindow();
    PREF_WindType GetFrontWindType();
    // The active video window; else the second video window when it shows
    // and is not full screen; else the main one.
    QtWindow* GetFrontVideoWindow(bool flag = false);
    // The type of the window showing the port; -1 (with an assertion) for a
    // port of no window.
    PREF_WindType GetVideoPortType(CGraphicsPort* port);
    CDataBrowser* GetDataBrowser(BW_ControlType control);
    // Re-syncs the graphics with the audio: kind 1 re-seeks them; kind 3
    // makes seconds the playing song's slip first (grows with the graphics
    // timing; so far logged).
    void ReSync(short kind, float seconds);
    // The browser window's focused control (25, 26 or 27), -1 without one.
    int GetFocus(QWidget** focused = nullptr);
    void SetFocus(BW_ControlType control);
    bool IsTransparent();
    void BringAllWindowsBehind(QtWindow*) {}
    void FlushEvents() {}
    // The last step of start-up: the windows shown in their order, the
    // progress window kept in front.
    void ShowWindows();
    void AppNameChanged();
    // The clock or the zone changed: the selected list's summary is redone.
    void HandleOSTimeChange() override;

    // ---- Sounds, features, checks.
    enum APP_SoundType : int {
        kAppSound_Bling = 128,
        kAppSound_Shutter = 129,
    };
    // "bling.wav" or "shutter.wav" of the resources, played to its end; a
    // missing file is ignored, another value is an assertion.
    void PlaySoundRes(int sound);
    // Plays a sound file to its end (QSound::play; null puts it back).
    using SoundPlayer = void (*)(const QString& path);
    static void SetSoundPlayer(SoundPlayer player);
    // 0, 1 and 5 every user has; 2 the GraceNote disc service; 3 cross-fading;
    // 4 a script host.
    bool HasFeatureSet(int feature);
    // The update check the user asked for.
    void CheckVersion();
    // Answers 0: there is no crash reporter to reset yet.
    int ResetBugReporter(bool flag = false);

    // ---- Start-up steps.
    // Sorts the library by name, artist and album in turn, each sort after
    // the one before, counted as the library's background work meanwhile;
    // the song cache is purged at the end.
    void PreSortLibrary();
    void PreSortTasksComplete() {}
    // Tells the library of every volume mounted before the program started.
    void MountCDMedia();

    // ---- What the windows report.
    void WindowChangedSize(PREF_WindType type) override;
    bool IsAboutShowing() override { return i_aboutShowingB; }
    // Sets the About-showing flag and nothing else.
    void SetAboutShowing(bool showing) override { i_aboutShowingB = showing; }
    void ControlTracking(bool begin) override { i_controlTrackingL += begin ? 1 : -1; }
    bool IsControlTracking() const override { return i_controlTrackingL != 0; }
    bool IsSwitchingVenues() const override { return i_switchingVenuesB; }

    // ---- Start-up and shutdown as tests drive them.
    // Stands in for loading the library at start-up (null: the library's
    // own load); answers whether a library was loaded.
    using LibraryLoader = bool (*)(CApp& app);
    static void SetLibraryLoaderForTesting(LibraryLoader loader);
    // The shutdown step with that message throws (null: none does).
    static void SetFailingShutdownStepForTesting(const char* message);

    // ---- Members, in their order. Start-up sets the flags; each owned
    // pointer is null again once shutdown deleted its object.
    std::vector<CT_Timer*> i_timerVec;
    bool i_initializingB = false;
    bool i_switchingVenuesB = false;
    bool i_aboutShowingB = false;
    double i_lastGraphicsIdleT = 0;
    double i_lastTaskIdleT = 0;
    int64_t i_controlTrackingL = 0;
    CZipper* i_zipperP = nullptr;
    QtWindow* i_videoWindP = nullptr;
    QtWindow* i_videoWind2P = nullptr;
    QBrowserWindow* i_browserWindP = nullptr;
    CObjectTracker* i_objTrackerP = nullptr;
    CPreferences* i_prefs = nullptr;
    CSongDatabase* i_db = nullptr;
    CCheckVersion* i_checkVers = nullptr;
    CLame* i_lameP = nullptr;
    // Tells the library of audio discs, which no mount table shows.
    OpticalMediaMonitor* i_discMonitorP = nullptr;
    // i_threads: the base's.
    CPluginManager* i_pluginMgrP = nullptr;
    // The current progress scope: the base's GetCurScope. Graphics idling
    // allowed: the base's i_idleGraphicsB.
    bool i_idleGraphicsBusyB = false;
    bool i_resizing_windB = false;
    bool i_shiftAtLaunchB = false;
    bool i_optionAtLaunchB = false;
    // Saves allowed, start-up done, callback count: the base's.
    bool i_dragOverB = false;
    bool i_noGraphicsIdleB = false;
    AudDevRec i_audDevA[2];
    // Main-thread callbacks: the base's.
    bool i_quitPendingB = false;
    QThread* i_mainRunLoop = nullptr;
    std::map<int, CPixels*> i_iconMap;
    // Post events, the 'BadS' count, the task manager, the quitting flag: the
    // base's.
    CMutexT<bool> i_no_more_savesB{false};
    std::map<OSType, CPlugin*> i_pluginMap;
    std::map<OSType, PluginStatusRec> i_pluginStatusMap;
    // Logging switches without preferences, progress scopes: the base's.
    // The start-up and shutdown progress windows while they show.
    CDlogScopeProgress* i_startupDlgP = nullptr;
    CDlogScopeProgress* i_shutdownDlgP = nullptr;

private:
    void Startup();
    // The step's message in the start-up window and the log.
    void StartupStep(const char* message);
    void LogSystemFacts();
    bool LoadLibrary();
    // The step's message in the shutdown window and the log; a failure is
    // logged and the next step runs all the same.
    template <class F>
    void ShutdownStep(const char* message, F&& body);

    static LibraryLoader s_libraryLoader;
    static const char* s_failingStep;
};

// "Clock Speed: 800 MHz" below 1,000 MHz, else "Clock Speed: 2.4 GHz".
void LogClockSpeed(unsigned mhz);

// The clipboard wrapper and the undo system, made and deleted by the
// controller; null while there are none.
extern CClipboard* gClipboard;
extern CDo* gDo;

// The program title, a blank and the version text.
SuperString GetSoftwareVersion(bool longForm);
// The version text "1.1b69"; the long form is that of the update checker's
// record of the program, made once.
const char* GetVersStr(bool longForm);
// "64 bit".
SuperString GetBitDepthStr();
// Shows a hidden menu bar again; the task display follows.
void RestoreMenuBar();
bool IsMenuBarShowing();
// Hides a showing menu bar; the task display follows.
void ObscureMenuBar();
// The program's window object behind a Qt main window; null (with the
// assertion "windowP") for none or another window.
QtWindow* GetWindowObject(QMainWindow* window);
// Theme cursors 23 ("curs_xy"), 24 ("curs_scrub") and 25 ("curs_resize") are
// looked up among the icons; the cursor on screen does not change. Answers
// kind - 23.
int MySetThemeCursor(unsigned kind);
inline void SetCursorFromPng(CFURLRef, Point) {}

// Keeps the library's adding-to-library flag at a value for its scope.
// Main thread.
class ScAddingToLib {
public:
    explicit ScAddingToLib(bool adding);
    ~ScAddingToLib();
    ScAddingToLib(const ScAddingToLib&) = delete;
    ScAddingToLib& operator=(const ScAddingToLib&) = delete;

private:
    bool i_savedB = false;
};

// Keeps the controller's switching-venues flag at a value for its scope.
// Main thread.
class ScSwitchingVenues {
public:
    explicit ScSwitchingVenues(bool switching);
    ~ScSwitchingVenues();
    ScSwitchingVenues(const ScSwitchingVenues&) = delete;
    ScSwitchingVenues& operator=(const ScSwitchingVenues&) = delete;

private:
    bool i_savedB = false;
};

// Installs, once, every hook and registration through which the lower tiers
// reach the subsystems above them: the program calls it first thing, and so
// do tests that need the whole program.
void InstallAppHooks();
