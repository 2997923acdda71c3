/*
 * The application controller. Its constructor runs the start-up: logging, the single-instance and
 * volume checks, the library, the windows and the timers. A start-up progress dialog is the
 * progress scope during this work, and the constructor undoes the global registrations if the
 * start-up throws. The destructor runs the shutdown as a chain of ShutdownStep calls, each of
 * which catches its own failure, in an order where later steps rely on earlier ones: the library
 * is saved before timers, preferences, windows and the database go. Other code reaches the
 * instance through CApp::Get. Quitting runs through ConfirmQuit and either QuitRequest_CB or Run's
 * pending-quit loop, and the scope objects at the end save a flag and put it back.
 */
#include "app/CApp.h"

#include <QThread>

#include <algorithm>
#include <iterator>
#include <utility>

#include <langinfo.h>

#include <cstring>

#include "app/AboutBox.h"
#include "app/AppTheme.h"
#include "app/AppTimers.h"
#include "app/CBurner.h"
#include "app/CPluginManager.h"
#include "app/MenuUtilities.h"
#include "audio/CAPlayThroughController.h"
#include "audio/CLame.h"
#include "browser/QBrowserWindow.h"
#include "dialogs/CDlogScopeProgress.h"
#include "display/CGraphicsPort.h"
#include "display/CMessengerOverlay.h"
#include "files/SystemInfo.h"
#include "foundation/FourCharCodes.h"
#include "foundation/HugePageHeap.h"
#include "foundation/SystemFacts.h"
#include "library/CMutex_ThreadQue_PushMeta.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "stores/CMusicStoreMgr.h"
#include "display/ui/QVideoWindow.h"
#include "display/CPixels.h"
#include "files/CFileRef.h"
#include "files/CFileRefMgr.h"
#include "files/DesktopServices.h"
#include "files/FileServices.h"
#include "files/Volumes.h"
#include "files/ModifierKeys.h"
#include "files/ProcessGuards.h"
#include "formats/CZipper.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "net/CCheckVersion.h"
#include "platform/appkit/PlatformBridge.h"
#include "platform/disc/OpticalMediaMonitor.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFLocale.h"
#include "playlists/CPlayListItem.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CMetaSongFile.h"
#include "threads/Alerts.h"
#include "threads/CDlgProgress.h"
#include "threads/CMainThreadProc.h"
#include "threads/CObjectTracker.h"
#include "threads/CSemaphore.h"
#include "threads/CT_Timer.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"
#include "threads/TaskNames.h"
#include "webserver/CWebServer.h"

namespace {

constexpr OSType kPlugin_Prod = 0x70726f64; // 'prod'
// Preference keys are read by these exact names, so renaming one loses the value already stored
// under it.
constexpr const char kPref_TransparentVideo[] = "Transparent Video Window";
constexpr const char kPref_MakeBackups[] = "Make database backups";
constexpr const char kPref_ConfirmChanges[] = "Always confirm manual song changes";
// VerifyChangeSong consults the transport switch only after the general confirm switch is on.
constexpr const char kPref_ConfirmTransport[] = "Always confirm manual song changes (transport buttons)";

// These texts are the defaults, used when the localisation has no value for the blurb key.
constexpr const char kQuitDuringExportBlurb[] =
    "There is an encoding task currently in progress, if you quit now, the encoding will be aborted.  To "
    "watch the task, show the Tasks window.";
constexpr const char kQuitDuringRipBlurb[] =
    "There is a Rip currently in progress, if you quit now, you will have to re-rip the song file, because "
    "it will be incomplete, and will not play correctly.";

// Compares all four edges. WindowChangedSize uses it to tell whether a window's bounds differ from
// those stored in the preferences.
bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Whether a question with Quit and Cancel was cancelled.
bool AskQuitDuring(const char* titleKey, const char* blurbKey, const char* blurb) {
    // The answer is compared with 2, which is the third entry, Cancel. Quit and any other answer
    // count as not cancelled.
    const std::vector<Quick3ButtonRec> buttons = {{SSLocalize("Quit", "exit the app"), 'Q', kQuick3_Plain},
                                                  {SuperString(), 0, kQuick3_Plain},
                                                  {FromUTF8(GetLocalizedCancel()), 'C', kQuick3_Cancel}};
    const SuperString title = SSLocalize(titleKey, "are you sure");
    const SuperString message = SSLocalizeWithDefaultValue(blurbKey, nullptr, nullptr, blurb);
    return Quick3Button(title, message, buttons) == 2;
}

// Set while the interrupt question is showing. A nested VerifyChangeSong reached from that
// question's event loop answers false instead of asking twice.
bool s_verifyingChangeB = false;

// The sort key the start-up uses to pre-sort the venue list. Its trait title also appears in the
// progress text.
constexpr UInt32 kSort_Singer = FourCC("SNGR");

} // namespace

// When a test sets this hook, LoadLibrary calls it in place of i_db->Initialize. Null means the
// real load runs.
CApp::LibraryLoader CApp::s_libraryLoader = nullptr;
// A shutdown step whose message equals this text throws before its body runs. Null disables the
// check.
const char* CApp::s_failingStep = nullptr;

CClipboard* gClipboard = nullptr;
CDo* gDo = nullptr;

// The window owner is registered before Startup runs, and the catch clears it again. A failed
// construction therefore leaves no owner, no progress scope and no global database pointing at
// this object.
CApp::CApp() {
    // Without preferences nothing is logged until they exist: the store's
    // switches take over at their creation, and at the end the copy made
    // when they are closed.
    InitLogSwitches(false);
    QtWindowOwner::Set(this);
    try {
        Startup();
    } catch (...) {
        // The layers beneath must not keep reaching a controller that never was.
        if (i_startupDlgP) SetProgressScope(nullptr);
        // The scope is reset before the dialog is deleted, so no scope refers to a deleted dialog.
        delete i_startupDlgP;
        i_startupDlgP = nullptr;
        CSongDatabase::Set(nullptr);
        QtWindowOwner::Set(nullptr);
        throw;
    }
}

// Speeds below 1000 MHz are logged in MHz, others in GHz with one decimal. For example, 999 gives
// "999 MHz" and 2400 gives "2.4 GHz".
void LogClockSpeed(unsigned mhz) {
    if (mhz < 1000)
        Logf("Clock Speed: %u MHz\n", mhz);
    else
        Logf("Clock Speed: %.1f GHz\n", mhz / 1000.0);
}

// Before the start-up dialog exists, and after it is deleted, the step message goes to the log
// instead.
void CApp::StartupStep(const char* message) {
    if (i_startupDlgP)
        i_startupDlgP->Message(FromUTF8(message), true);
    else
        Log(message);
}

void CApp::LogSystemFacts() {
    char buffer[1024];
    // The distribution, then the kernel beside it. The system version the
    // gate reads is a constant standing in for a macOS version, which this
    // system has not: it is not logged.
    Log(GetSystemVersStr(buffer, sizeof buffer));
    Logf("System Nice: %s\n", GetSystemVersStr(0).utf8_cstr());
    Log(GetProcTypeStr(buffer, sizeof buffer));
    LogClockSpeed(GetSystemSpeed_MHz());
    Logf("Total RAM: %s\n", GetMemoryStr(buffer, sizeof buffer));
    Logf("Encoding: %s\n", nl_langinfo(CODESET));
    {
        CFStringRef lang = CFCopyLocaleLangKeyCode();
        Logf("Locale: %s\n", SuperString(lang, false).utf8_cstr());
    }
    // The identifier is read into a SuperString before the locale it came from is released.
    CFLocaleRef locale = CFLocaleCopyCurrent();
    SuperString identifier(CFLocaleGetIdentifier(locale));
    CFRelease(locale);
    Logf("Locale ID: \"%s\"\n", identifier.utf8_cstr());
}

// The order matters. The thread system and the preferences come before the first logging, the
// library before the windows, and the progress dialog before the steps that report into it. The
// initializing flag is set for the whole run and restored at the end.
void CApp::Startup() {
    // The keys held at launch; holding one says so with a beep.
    RememberStartupKeys();
    // Both keys are read after RememberStartupKeys has recorded them. The option key later adds
    // network addresses to the log.
    i_shiftAtLaunchB = StartupShiftKey();
    i_optionAtLaunchB = StartupOptionKey();
    if (i_shiftAtLaunchB || i_optionAtLaunchB) SysBeep();
    RestoreMenuBar();
    SetDefaultEncoding(GetSourceTextEncodingDefault());
    CThreads::Preallocate();
    CMusicStoreMgr::PreAlloc();
    // The task titles are made on the main thread before any worker asks.
    TransmogrifyTaskName(SuperString());
    // This controller is passed as the context for the default-file callback.
    CFileRefMgr::Get(false)->RegisterDefaultFileFunc(CB_S_DefaultFileFunc, this);
    // Both idle time stamps start at the moment of launch.
    const double now = CFAbsoluteTimeGetCurrent();
    i_lastGraphicsIdleT = now;
    i_lastTaskIdleT = now;

    // operator[] creates each entry. The "not available" texts stand until a plugin reports
    // otherwise, and the producer entry reuses the burning entry's status text.
    PluginStatusRec& burn = i_pluginStatusMap[kPlugin_Burn];
    burn.status = SSLocalize("Not Available.", "the plugin is not installed");
    burn.detail = SSLocalize("Burning Plugin not detected.");
    PluginStatusRec& prod = i_pluginStatusMap[kPlugin_Prod];
    prod.status = burn.status;
    prod.detail = SSLocalize("Producer Plugin not detected.");

    AssertMainThread_PleaseCrash();
    const bool wasInitializing = i_initializingB;
    i_initializingB = true;

    // The preferences must exist before CheckDefaultFiles runs and before logging starts, since
    // the log switches come from them.
    i_threads = new CThreads;
    i_prefs = new CPreferences;
    CFileRefMgr::Get(false)->CheckDefaultFiles(kDefaultFile_Count);
    // Records the current thread, which is the main thread here, as the main run loop before
    // anything asks for it.
    GetMainRunLoop();

    Logf("\n%s %s", "-------------------- New Sonvi", "Log --------------------\n");
    Log("Reticulating Splines");
    Logf("%s %s(%s)\n", GetSoftwareVersion(false).utf8_cstr(), CFIsDebug() ? "Debug " : "",
         GetBitDepthStr().utf8_cstr());
    CFLogTime();

    // None of the three returns when it refuses.
    CheckForRunningFromDMG();
    CheckForAlreadyRunning();
    // Case-sensitive volumes are this system's own: only an unusable one
    // is refused.
    for (long number : {0L, 9L}) CFileRef(number, kFS_OnAppropriateDisk).WarnIfNeedsReformat(true);
    // Only with the option key held at launch are the MAC address and each IPv4 address logged.
    if (i_optionAtLaunchB) {
        Logf("MAC address: %s\n", Get_MAC_Address(0).utf8_cstr());
        for (const SuperString& address : Get_IPv4_AddressVec()) Logf("IP Address: %s\n", address.utf8_cstr());
    }

    Log("Allocating MetaData Traits Database");
    CMetaManager::PreAllocate();
    LogSystemFacts();

    Log("Loading version tracker");
    i_checkVers = new CCheckVersion;
    Log("Initting Object Tracker");
    i_objTrackerP = new CObjectTracker;
    Log("Loading Plugins");
    i_pluginMgrP = new CPluginManager;
    i_lameP = new CLame(true);
    Log("Initializing Undo System");
    Log("Creating Song Database");
    // Set makes the database reachable through CSongDatabase::Get, which ScAddingToLib reads,
    // before any timer or disc event can need it.
    i_db = new CSongDatabase;
    CSongDatabase::Set(i_db);
    Log("Installing event handlers");
    // The timers are installed only after i_db exists, because their bodies read it through the
    // controller.
    InstallEventHandlers();
    // Volumes that come and go reach the library as disc events.
    SetDiscEventHandler(&CSongDatabase::S_DiscEvent);
    Install_UpdateMenus_EvenHandler();
    // Drive changes from the monitor go to the same S_DiscEvent as volume events, with the audio
    // CD volume built from the drive's device number.
    i_discMonitorP = new OpticalMediaMonitor([](unsigned change, const OpticalDriveInfo& drive) {
        CSongDatabase::S_DiscEvent(change, FSAudioCDVolume(drive.devNum));
    });
    i_discMonitorP->Start();
    Log("Getting App Res Folder");
    FSRef resources;
    // FSrGetResourceFolder returns 0 on success. Any other result alerts and ends the program.
    if (FSrGetResourceFolder(&resources) != 0) {
        Log("Failed!");
        MessageAlert(SSLocalize("Could not get app bundle").c_str(), nullptr);
        FatalAbortApp();
    }

    // The %s is "Sonvi <VERSION>" when the app is opening.
    SuperString title = SSLocalize("Initializing %s");
    // Only the first "%s" is replaced, with the long version. For example, "Initializing %s"
    // becomes "Initializing Sonvi " followed by the long version string.
    title.Replace("%s", GetSoftwareVersion(true), false);
    i_startupDlgP = new CDlogScopeProgress("Startup progress", title, false);
    // The current progress scope for the start-up, not a registered one.
    CDlgProgress* const previousScope = SetProgressScope(i_startupDlgP);

    StartupStep("Creating task manager");
    i_startupDlgP->Select();
    CTaskMgr::PreAllocate();
    StartupStep("Loading Icons");
    PreallocateIcons();
    StartupStep("Loading Database");
    // The result decides whether the update checks, the library selection and the music stores run
    // later in the start-up.
    const bool loaded = LoadLibrary();
    StartupStep("Allocating CDPedia");
    StartupStep("Initializing GraceNote");
    StartupStep("Creating Clipboard");
    StartupStep("Creating Browser Window");
    i_browserWindP = new QBrowserWindow;
    StartupStep("Creating Graphics Window");
    i_videoWindP = new QVideoWindow(kPrefWind_Graphics);
    i_videoWind2P = new QVideoWindow(kPrefWind_Graphics2);
    // Applied as stored, not changed, during start-up.
    ToggleTransparent();
    StartupStep("Creating Messenger Overlays");
    // The one messenger from the library is added to the port of each existing window. A missing
    // window, or no library, skips that window.
    for (PREF_WindType type : {kPrefWind_Graphics, kPrefWind_Graphics2, kPrefWind_Browser}) {
        CGraphicsPort* port = GetVideoPort(type);
        CMessengerOverlay* messenger = GetMessenger();
        if (port && messenger) port->AddOverlay(messenger);
    }
    StartupStep("Loading Menus");
    StartupStep("Getting AirPlay Latency Duration");
    StartupStep("Initializing Fast CDG Upscaling");
    StartupStep("Building Venues");
    // The web server restarts only when its preference is on. An absent preference counts as on.
    if (const CPreferences* prefs = CPreferences::Get(); prefs && prefs->GetAs_Bool(kPref_EnableWebServer, true))
        CWebServer::Restart();
    StartupStep("Loading Zipper");
    // Only the copy that runs may empty the temporary folder.
    i_zipperP = new CZipper(true);
    StartupStep("Initializing Audio");
    CAPlayThroughController::PreAllocate();

    // Only a library that loaded gets its song slots compacted and, when a check is due, the
    // application and plugin version checks.
    if (loaded) {
        // Localised before it is logged.
        i_startupDlgP->Message(FromUTF8("Updating \u201cDate Added\u201d meta data\u2026").Localize(true), true);
        StartupStep("Compressing Song Slots\u2026");
        i_db->ReallocSparseID();
        if (i_prefs->IsTimeToCheckForUpdate(kUpdateCheck_App, 0, nullptr)) {
            StartupStep("Version Checking");
            i_checkVers->DoCheck(false);
            i_pluginMgrP->DoVersionCheck();
        }
    }

    // The first "%s" in the text becomes the singer trait's title.
    SuperString sortText = FromUTF8("Sorting by \u201c%s\u201d, please wait\u2026");
    sortText.Replace("%s", CMetaManager::GetTraits(kSort_Singer)->GetTitle(), false);
    StartupStep(sortText.utf8_cstr());
    // The venue list is pre-sorted by singer, if a venue source exists.
    if (CPlayList* venue = i_db->GetSourceByType(kSourceDB_VENUE)) venue->GetSortedList(kSort_Singer, false);
    StartupStep("Mirroring Playlists\u2026");
    i_db->ForEachPlayList(SDB_ForEachType_SHADOW_UPDATE, nullptr);
    i_startupDlgP->Select();

    if (loaded) {
        // The library source is selected only after a successful load. The music store manager is
        // also created only in that case.
        if (CPlayList* library = i_db->GetSourceByType(kSourceDB_LIBRARY)) library->Select();
        StartupStep("Loading Music Stores\u2026");
        CMusicStoreMgr::Get(true);
    }
    Log("Flushing Events");
    StartupStep("Sorting Library\u2026");
    PreSortLibrary();
    // Unsaved preferences go out with the next save.
    if (i_prefs->IsDirty()) i_db->SetDirty(true);
    StartupStep("Starting Crash Reporter\u2026");
    ResetBugReporter();
    StartupStep("Completing startup\u2026");
    i_db->InitializeComplete();
    StartupStep("Mounting media\u2026");
    MountCDMedia();
    StartupStep("Showing Windows");
    ShowWindows();
    i_startupDlgP->Message(SSLocalize("Ready!", "i am finished with my tasks"), true);

    // The previous scope is restored before the dialog is deleted, so no scope is left pointing at
    // the deleted dialog.
    SetProgressScope(previousScope);
    delete i_startupDlgP;
    i_startupDlgP = nullptr;
    // The library's songs are made; what comes later is no such mass.
    EndHugePageHeap();
    // Alerts queued meanwhile show from now on, with the dialog gone.
    CompleteStartup();
    // Puts back whatever the flag held before Startup began, rather than simply clearing it.
    i_initializingB = wasInitializing;
}

// The result becomes Startup's loaded flag. A test loader returns it in place of Initialize.
bool CApp::LoadLibrary() {
    if (s_libraryLoader) return s_libraryLoader(*this);
    return i_db->Initialize();
}

void CApp::SetLibraryLoaderForTesting(LibraryLoader loader) {
    s_libraryLoader = loader;
}

// The message goes to the shutdown dialog when one exists, otherwise to the log. Null-message
// steps show nothing and never match the test hook, because the hook compares text, not pointers.
template <class F>
void CApp::ShutdownStep(const char* message, F&& body) {
    try {
        if (message) {
            if (i_shutdownDlgP)
                i_shutdownDlgP->Message(FromUTF8(message), true);
            else
                Log(message);
        }
        if (s_failingStep && message && std::strcmp(s_failingStep, message) == 0) throw -5361;
        body();
    } catch (...) {
        // One failing step never keeps the later ones (the save, the
        // preferences) from running.
        LogErr("### Error quitting", MapCurrentException());
    }
}

void CApp::SetFailingShutdownStepForTesting(const char* message) {
    s_failingStep = message;
}

// The library stops playing first, and then idle graphics are switched off. With i_idleGraphicsB
// false, the idle save timer refuses to save, so only the explicit "Saving Database" step writes
// the library during the shutdown.
CApp::~CApp() {
    ShutdownStep(nullptr, [&] {
        if (i_db) i_db->Stop(true, true);
    });
    i_idleGraphicsB = false;
    Log("Quitting");
    SetAboutShowing(false);
    ShutdownStep(nullptr, [&] {
        Log("Abort meta push que");
        if (i_db && i_db->i_pushMetaQueP) i_db->i_pushMetaQueP->kill(true);
    });
    ShutdownStep(nullptr, [&] {
        // The dialog is made inside a step. If making it fails, i_shutdownDlgP stays null and the
        // later steps log their messages instead.
        i_shutdownDlgP = new CDlogScopeProgress("Shutdown progress", FromUTF8("Quitting\u2026").Localize(true), false);
    });
    ShutdownStep(nullptr, [&] {
        if (i_db && i_db->IsTakingPhotos()) i_db->ToggleTakePhotos();
    });
    // These steps have empty bodies and only show their message.
    ShutdownStep("Shutting down GraceNote\u2026", [] {});
    ShutdownStep("Shutting down Push Notification", [] {});
    ShutdownStep("Shutting down Web Server", [&] {
        if (i_shutdownDlgP) i_shutdownDlgP->Select();
        CWebServer::Stop();
        CWebServer::PostDispose();
    });
    ShutdownStep("Abort QT exporters", [&] {
        if (!i_db) return;
        // The exporter is looked up and aborted while its mutex is held.
        ScMutex lock(i_db->i_encodeQT);
        if (SDB_EncodeQT* exporter = i_db->i_encodeQT.Get()) exporter->Abort();
    });
    ShutdownStep("removing music store manager", [] { CMusicStoreMgr::Dispose(); });
    ShutdownStep("Abort orphan encoding", [&] {
        if (i_db) i_db->PurgeCache(25);
    });
    ShutdownStep("Waiting for cache purging to complete", [&] {
        // Waits until the purge set is empty, idling 1/16 s at a time while handling events and
        // bringing the shutdown dialog to the front on each pass.
        while (i_db && !i_db->i_purgeSet.empty()) {
            IdleDuration(0.0625f, kWait_HandleEvents);
            if (i_shutdownDlgP) i_shutdownDlgP->SelectWindow();
        }
    });
    ShutdownStep("Aborting background activities\u2026", [&] {
        if (i_db) i_db->AbortRips();
    });
    ShutdownStep("Saving Database\u2026", [&] {
        if (!i_db) return;
        // The last save before the program ends always leaves backups.
        const bool backups = i_prefs && i_prefs->GetAs_Bool(kPref_MakeBackups);
        // When the backups preference is off and nothing else has made the library dirty, a dirty
        // reason is set during shutdown so that the SaveXML call below still runs. The step then
        // idles in 0.25 s slices until no save is pending.
        if (IsShutdown() && !backups && !i_db->HasDirtyReason()) i_db->SetDirty(true, "save backups on quit");
        if (i_db->IsDirty()) i_db->SaveXML(true, 0, nullptr, nullptr);
        while (i_db->i_pendingSaves.Get() != 0) IdleDuration(0.25f, kWait_PumpAll);
    });
    // Set only after the save step. From here on, arming the save timer as dirty raises an
    // assertion alert.
    i_no_more_savesB.Set(true);
    ShutdownStep("Releasing Microphone", [] { CAPlayThroughController::PostDispose(); });
    ShutdownStep("Unloading Plugins", [&] {
        // The member is cleared before the delete, so code reached during the deletion finds no
        // plugin manager. The same pattern is used for the zipper, LAME, the windows, the
        // database, the tracker and the checker.
        CPluginManager* manager = i_pluginMgrP;
        i_pluginMgrP = nullptr;
        delete manager;
    });
    ShutdownStep("Hide Windows", [&] {
        // The cast gives the initializer list a single element type.
        for (QtWindow* window : {i_videoWindP, i_videoWind2P, static_cast<QtWindow*>(i_browserWindP)})
            if (window) window->Show(false);
    });
    ShutdownStep("Remove Timers", [&] {
        Logf("Timers: %d\n", int(i_timerVec.size()));
        std::vector<CT_Timer*> timers;
        // The swap empties i_timerVec before any timer is disposed, so IdleTimer_Save_SetDirty
        // returns early from now on.
        timers.swap(i_timerVec);
        for (CT_Timer* timer : timers) {
            Logf("\tdisposing: %s\n", timer->i_timerName);
            // The thread system stops and deletes a timer it runs.
            const long fork = timer->i_forkRef;
            // A timer with a fork reference that the thread system still knows is killed. Any
            // other timer is deleted here.
            if (i_threads && fork && i_threads->Fork_GetInfo(fork))
                i_threads->Kill(fork);
            else
                delete timer;
        }
    });
    ShutdownStep("closing prefs", [&] {
        if (!i_prefs) return;
        ScSetDirtyOK noSaves(false);
        // Logging goes on from a copy of the switches once the store is gone.
        const bool master = i_prefs->Logging(kLogType_Enable);
        i_prefs->SetLogging(kLogType_Enable, true);
        bool switches[kLogType_NUM] = {master};
        for (int type = kLogType_Enable + 1; type < kLogType_NUM; ++type)
            switches[type] = i_prefs->Logging(LogType(type));
        i_prefs->SetLogging(kLogType_Enable, master);
        CPreferences* prefs = i_prefs;
        i_prefs = nullptr;
        delete prefs;
        for (int type = kLogType_Enable; type < kLogType_NUM; ++type) SetLogging(LogType(type), switches[type]);
    });
    // Before the file utilities end: the clean queues its deletions.
    ShutdownStep("Delete zipper", [&] {
        CZipper* zipper = i_zipperP;
        i_zipperP = nullptr;
        delete zipper;
    });
    ShutdownStep("Delete LAME", [&] {
        CLame* lame = i_lameP;
        i_lameP = nullptr;
        delete lame;
    });
    ShutdownStep("Release icons", [&] { ReleaseIconRefs(); });
    ShutdownStep("closing Clipboard", [] {});
    ShutdownStep("Cleaning up file system utils", [&] { RunShutdownHooks(); });
    ShutdownStep("Cleaning up disc events", [&] {
        // The handler is cleared and the monitor deleted before DiscEvent_PostDispose, so no new
        // disc event arrives during or after it.
        SetDiscEventHandler(nullptr);
        delete std::exchange(i_discMonitorP, nullptr);
        CSongDatabase::DiscEvent_PostDispose();
    });
    ShutdownStep("Cleaning up alert messages", [&] { DisposeAlertQue(); });
    ShutdownStep("Deleting Undo System", [] {});
    ShutdownStep("disposing Task Window", [] {});
    ShutdownStep("Delete graphics", [&] {
        // Both windows are cleared from the controller before either one is deleted.
        QtWindow* first = i_videoWindP;
        QtWindow* second = i_videoWind2P;
        i_videoWindP = nullptr;
        i_videoWind2P = nullptr;
        delete first;
        delete second;
    });
    ShutdownStep("Delete browser", [&] {
        QBrowserWindow* browser = i_browserWindP;
        i_browserWindP = nullptr;
        // The browser is disposed before it is deleted, and the database is disposed before it is
        // unregistered and deleted.
        if (browser) browser->Dispose();
        delete browser;
    });
    ShutdownStep("closing database", [&] {
        CSongDatabase* db = i_db;
        i_db = nullptr;
        if (!db) return;
        db->Dispose();
        CSongDatabase::Set(nullptr);
        delete db;
    });
    ShutdownStep("Shutting down thread manager", [&] { DisposeThreads(); });
    ShutdownStep("Deleting task manager", [] { CTaskMgr::PostDispose(); });
    ShutdownStep("Deleting MetaData Traits Database", [] { CMetaManager::PostDispose(); });
    ShutdownStep("Delete Object Tracker", [&] {
        CObjectTracker* tracker = i_objTrackerP;
        i_objTrackerP = nullptr;
        delete tracker;
    });
    ShutdownStep("Deleting CDPedia\u2026", [] {});
    // The deferred list refresh's timer went with the thread system, which
    // told the refresh; what is left of it goes now.
    ShutdownStep("Cleaning Up\u2026", [] { CSM_PostDispose(); });
    ShutdownStep("Delete version tracker", [&] {
        CCheckVersion* checker = i_checkVers;
        i_checkVers = nullptr;
        delete checker;
    });
    ShutdownStep(nullptr, [&] {
        // The shutdown dialog goes only after every step that could show a message in it.
        delete i_shutdownDlgP;
        i_shutdownDlgP = nullptr;
    });
    // The menus made by ID (the device menus among them) are the program's.
    ShutdownStep(nullptr, [] { XDisposeAllMenus(); });
    ShutdownStep(nullptr, [&] {
        CPlayList::ReportNumPlLeaks();
        CPlayListItem::ReportNumPliLeaks();
    });
    CFLogTime();
    Log("Quit Successful");
    // Clears the registration made in the constructor, as the last act of the shutdown.
    QtWindowOwner::Set(nullptr);
}

// Without a library, both the scrubbing answer and *wasPlaying are false.
bool CApp::IsScrubbing(bool* wasPlaying) const {
    if (wasPlaying) *wasPlaying = i_db && i_db->i_scrubWasPlayingB.Get();
    return i_db && i_db->i_scrubbingB.Get();
}

bool CApp::IsEditing() const {
    return i_db && i_db->i_editingB.Get();
}

// Off the main thread, the call raises an assertion alert and changes nothing. On the main thread
// it stores both values in the library and refreshes the LCD control.
void CApp::SetProgress(float current, float maximum) {
    if (!IsMainThread()) {
        AssertAlert("false && \"set progress on a preemptive thread??\"", __FILE__, __LINE__);
        return;
    }
    if (!i_db) return;
    i_db->i_progressCur = current;
    i_db->i_progressMax = maximum;
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshControl(kBW_LCD);
}

// Null when gApp is null or is not a CApp.
CApp* CApp::Get() {
    return dynamic_cast<CApp*>(gApp);
}

// ---- Small accessors

QThread* CApp::GetMainRunLoop() {
    // Records the thread of the first call. Startup makes that call on the main thread.
    if (!i_mainRunLoop) i_mainRunLoop = QThread::currentThread();
    return i_mainRunLoop;
}

// operator[] inserts a default record for a type that is not yet in the map.
PluginStatusRec& CApp::GetPluginStatus(OSType type) {
    return i_pluginStatusMap[type];
}

// find does not insert, so asking for an unknown type leaves the map unchanged.
CPlugin* CApp::GetPlugin(OSType type) const {
    auto it = i_pluginMap.find(type);
    return it == i_pluginMap.end() ? nullptr : it->second;
}

// Keys stay in the map with a null value, so GetPlugin answers null for them.
void CApp::ForgetPlugin(CPlugin* plugin) {
    for (auto& [type, registered] : i_pluginMap)
        if (registered == plugin) registered = nullptr;
}

// Returns 0 and fills out when out is not null. A failure returns the mapped error code.
int CApp::FSrGetResourceFolder(FSRef* out) {
    try {
        CFileRef folder(kDefaultFile_Resources, kFS_OnAppropriateDisk);
        if (out) *out = *folder.refP();
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

// Outside the start-up, each call flips the stored value and saves it. For example, true becomes
// false, which is stored and applied. During the start-up, the stored value is only applied.
void CApp::ToggleTransparent() {
    if (!i_prefs) return;
    bool transparent = i_prefs->GetAs_Bool(kPref_TransparentVideo);
    if (!IsStartup()) {
        transparent = !transparent;
        i_prefs->SetValue(kPref_TransparentVideo, transparent);
    }
    for (QtWindow* window : {i_videoWindP, i_videoWind2P})
        if (window) window->SetTransparent(transparent);
}

CMessengerOverlay* CApp::GetMessenger() {
    return i_db ? i_db->GetMessenger() : nullptr;
}

QtWindow* CApp::GetWindow(PREF_WindType type) {
    switch (type) {
    case kPrefWind_Graphics:
        return i_videoWindP;
    case kPrefWind_Browser:
        return i_browserWindP;
    case kPrefWind_Graphics2:
        return i_videoWind2P;
    default:
        return nullptr;
    }
}

// Types other than the two graphics windows and the browser give null. A graphics window that is
// not a video window raises an assertion alert and gives null, while the browser is not checked.
CGraphicsPort* CApp::GetVideoPort(PREF_WindType type) {
    if (type != kPrefWind_Graphics && type != kPrefWind_Graphics2 && type != kPrefWind_Browser) return nullptr;
    QtWindow* window = GetWindow(type);
    if (!window) return nullptr;
    if (type != kPrefWind_Browser && !window->IsVideoWindow()) {
        AssertAlert("videoP", __FILE__, __LINE__);
        return nullptr;
    }
    return window->GetGraphicsPort();
}

// The argument is ignored.
SuperString CApp::GetAppTitle(bool) {
    return SuperString("Sonvi");
}

// The title, a space, then the version string, in its long form when longForm is true.
SuperString GetSoftwareVersion(bool longForm) {
    SuperString text = CApp::GetAppTitle(true);
    text.append_cstr(" ");
    text.append_cstr(GetVersStr(longForm));
    return text;
}

// Always gives "64 bit".
SuperString GetBitDepthStr() {
    SuperString text;
    text.ssprintf("%s bit", "64");
    return text;
}

// Does nothing when the menu bar is already showing. Otherwise it shows the bar and lets the task
// manager redo its full-screen hide/show.
void RestoreMenuBar() {
    if (QtIsMenuBarShowing()) return;
    QtShowMenuBar(true);
    if (CTaskMgr* taskMgr = CTaskMgr::Get()) taskMgr->FullScreen_HideShow();
}

// ---- Icons

void CApp::PreallocateIcons() {
    // The progress range is set to the number of icons, 27, with one Inc for each icon, and is
    // then reset to 0–0. Each icon is copied and released at once.
    static const int kIcons[] = {200, 201, 202, 203, 204, 3,   5,   14,  15,  29,  31,  28,  30, 300,
                                 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313};
    CDlgProgress* scope = GetCurScope();
    if (scope) scope->SetMinMax(0, long(std::size(kIcons)));
    for (int number : kIcons) {
        CFReleaseIcon(CopyAppIconRef(number));
        if (scope) scope->Inc(false, false, false);
    }
    if (scope) scope->SetMinMax(0, 0);
}

// Releases every icon in the map and empties it, so a second call does nothing.
void CApp::ReleaseIconRefs() {
    for (auto& [number, icon] : i_iconMap) CFReleaseIcon(icon);
    i_iconMap.clear();
}

// ---- Timers

void CApp::AddTimer(CT_Timer* timer) {
    // The save timer goes to the front and every other timer to the back, since
    // IdleTimer_Save_SetDirty reads the front entry. Null is ignored.
    if (!timer) return;
    if (dynamic_cast<CT_IdleTimer_Save*>(timer))
        i_timerVec.insert(i_timerVec.begin(), timer);
    else
        i_timerVec.push_back(timer);
}

// A timer that is not in the list raises an assertion alert, unless missingAllowed is true.
void CApp::RemoveTimer(CT_Timer* timer, bool missingAllowed) {
    auto it = std::find(i_timerVec.begin(), i_timerVec.end(), timer);
    if (it == i_timerVec.end()) {
        if (!missingAllowed) AssertAlert("it != i_timerVec.end()", __FILE__, __LINE__);
        return;
    }
    i_timerVec.erase(it);
}

// Dirty arms the save timer at the 2 s interval, and not dirty disarms it with -1. An empty list,
// before the timers are installed or after they are removed, returns without doing anything. A
// dirty request after the last save still goes through after the alert.
void CApp::IdleTimer_Save_SetDirty(bool dirty) {
    AssertMainThread_PleaseCrash();
    if (dirty && i_no_more_savesB.Get()) AssertAlert("!gApp->i_no_more_savesB.Get()", __FILE__, __LINE__);
    if (i_timerVec.empty()) return;
    auto* save = dynamic_cast<CT_IdleTimer_Save*>(i_timerVec.front());
    if (!save) {
        AssertAlert("save_timerP", __FILE__, __LINE__);
        return;
    }
    save->SetFireInterval(dirty ? CT_IdleTimer_Save::kInterval : -1);
}

// ---- Post events and quitting

void CApp::DoPostEvent(unsigned kind, void*) {
    // Unknown kinds are ignored.
    switch (kind) {
    case kAppEvent_Dirty:
        IdleTimer_Save_SetDirty(true);
        break;
    case kAppEvent_ToggleAbout:
        AboutFunction();
        break;
    case kAppEvent_ThemeChanged:
        HandleThemeChanged();
        break;
    case kAppEvent_BadSong: {
        // The posts merge, so one alert counts every song lost since the last.
        SuperString text = SSLocalize("Umm, sorry, but I've somehow lost track of this many songs: ");
        // exchange(0) reads the count and resets it in one step, so songs lost while the alert is
        // being built count toward the next alert.
        text.append_long(i_badSongCountL.exchange(0));
        PostAlert(text.c_str(), nullptr);
        if (i_db) i_db->RemoveBadSongs();
        break;
    }
    default:
        break;
    }
}

// Does nothing during the start-up. Otherwise it idles the library and then the browser before
// handling the posted events.
void CApp::Idle() {
    if (IsStartup()) return;
    if (i_db) i_db->Idle();
    if (i_browserWindP) i_browserWindP->Idle();
    // The mouse tracking loop would hold posted calls back.
    if (i_controlTrackingL > 0) IdleDuration(0, kWait_PostedAndTimers);
    HandlePostEvents(false);
}

// Each question is asked only while its activity runs. Cancelling either one refuses the quit.
// Otherwise the answer comes from the interrupt question, which is asked for every quit while a
// song plays.
bool CApp::ConfirmQuit() {
    bool cancelled = false;
    if (i_db && i_db->i_encodeQT.Get())
        cancelled = AskQuitDuring("Quit during Encode?", "quit_during_export_blurb", kQuitDuringExportBlurb);
    // Asked whenever a rip runs, even after the export question was cancelled.
    if (i_db && i_db->IsRipping())
        cancelled = AskQuitDuring("Quit during Rip?", "quit_during_rip_blurb", kQuitDuringRipBlurb) || cancelled;
    if (cancelled) return false;
    return VerifyChangeSong(kWarnInterrupt_Always);
}

// Does nothing when already shutting down or when the user cancels. HandleQuitRequest below does
// the same work but returns true when the quit goes ahead or was already under way.
void CApp::QuitRequest() {
    AssertMainThread_PleaseCrash();
    if (IsShutdown() || !ConfirmQuit()) return;
    QuitRequest_CB(true);
    if (i_db) i_db->Stop(false, false);
}

bool CApp::HandleQuitRequest() {
    if (IsShutdown()) return true;
    if (!ConfirmQuit()) return false;
    QuitRequest_CB(true);
    if (i_db) i_db->Stop(false, false);
    return true;
}

// With atOnce false, the quit is only marked as pending for Run. With true, the quitting flag is
// set and the browser window is closed.
void CApp::QuitRequest_CB(bool atOnce) {
    if (!atOnce) {
        i_quitPendingB = true;
        return;
    }
    SetQuitting();
    if (i_browserWindP)
        i_browserWindP->close();
    else
        AssertAlert("controllerP", __FILE__, __LINE__);
}

void CApp::Run() {
    for (;;) {
        while (!IsShutdown() && !i_quitPendingB) HandleOneEvent(5184000);
        if (i_quitPendingB && !IsShutdown()) {
            // Asked with the pending mark cleared, so that the question's own
            // loop does not end at once.
            i_quitPendingB = false;
            // When the quit is cancelled, the loop resumes handling events. The mark is cleared
            // below either way.
            const bool quit = ConfirmQuit();
            i_quitPendingB = true;
            if (quit) SetQuitting();
        }
        i_quitPendingB = false;
        if (IsShutdown()) {
            if (i_db) i_db->Stop(false, false);
            return;
        }
    }
}

// Traced by kind: Always skips the preferences. Any other kind asks only when confirm changes is
// on, and then only for Command, or for Transport when its own switch is also on. Nothing playing
// answers true. The answer is true only for Yes, the third button, index 2.
bool CApp::VerifyChangeSong(int kind) {
    if (kind != kWarnInterrupt_Always) {
        const bool confirm = i_prefs && i_prefs->GetAs_Bool(kPref_ConfirmChanges);
        if (!confirm) return true;
        if (kind == kWarnInterrupt_Transport && !i_prefs->GetAs_Bool(kPref_ConfirmTransport)) return true;
        if (kind != kWarnInterrupt_Command && kind != kWarnInterrupt_Transport) return true;
    }
    if (!i_db || !i_db->IsPlaying(nullptr)) return true;
    if (s_verifyingChangeB) return false;
    s_verifyingChangeB = true;
    const std::vector<Quick3ButtonRec> buttons = {{SuperString(), 0, kQuick3_Plain},
                                                  {FromUTF8(GetLocalizedCancel()), 'C', kQuick3_Cancel},
                                                  {FromUTF8(GetLocalizedYes()), 'Y', kQuick3_Plain}};
    int answer = 1;
    try {
        answer = Quick3Button(SSLocalize("Are you sure?"),
                              SSLocalize("Are you sure you want to interrupt the current song?"), buttons);
    } catch (...) {
        // The guard is cleared before the exception leaves, so later questions can still be asked.
        s_verifyingChangeB = false;
        throw;
    }
    s_verifyingChangeB = false;
    return answer == 2;
}

void CApp::WindowChangedSize(PREF_WindType type) {
    // Ignored during the start-up. Otherwise the preferences are marked dirty only when the
    // window's bounds differ from the bounds stored for its type.
    if (IsStartup() || !i_prefs) return;
    QtWindow* window = GetWindow(type);
    if (!window) return;
    if (!SameRect(window->GetGlobalBounds(), i_prefs->GetWindowRec(type).i_bounds)) i_prefs->SetDirty();
}

// ---- Scope objects

ScAddingToLib::ScAddingToLib(bool adding) {
    // Stores the previous flag and sets the new one, and the destructor restores it, so nested
    // scopes unwind in order. Without a database, neither side does anything.
    AssertMainThread_PleaseCrash();
    if (CSongDatabase* db = CSongDatabase::Get()) {
        i_savedB = db->i_addingToLibB.Get();
        db->i_addingToLibB.Set(adding);
    }
}

ScAddingToLib::~ScAddingToLib() {
    if (CSongDatabase* db = CSongDatabase::Get()) db->i_addingToLibB.Set(i_savedB);
}

// Saves and restores the controller's venue-switching flag the same way ScAddingToLib handles the
// library's flag.
ScSwitchingVenues::ScSwitchingVenues(bool switching) {
    AssertMainThread_PleaseCrash();
    if (CApp* app = CApp::Get()) {
        i_savedB = app->i_switchingVenuesB;
        app->i_switchingVenuesB = switching;
    }
}

ScSwitchingVenues::~ScSwitchingVenues() {
    if (CApp* app = CApp::Get()) app->i_switchingVenuesB = i_savedB;
}
