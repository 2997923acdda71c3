/*
 * Holds the one registered library and runs its life cycle. The registered library, the interface
 * and the optional hooks live in file-level globals. The constructor registers the library and
 * starts the metadata push queue. Initialize loads from XML or rebuilds from the music folder, and
 * marks lists dirty according to the loaded version. InitializeComplete runs the start-up hooks
 * and one-time checks. Initialize must run before Dispose, because Dispose asserts that the
 * sources list it creates exists. The destructor also frees what an undisposed library still
 * holds.
 */
#include "library/CSongDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "files/DurationReport.h"
#include "files/FolderListing.h"
#include "files/PathResolution.h"
#include <utility>

#include "display/CShowScreenOverlay.h"
#include "library/SDB_TimerClearMessage.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"
#include "library/CMutex_ThreadQue_PushMeta.h"
#include "library/ILibraryUi.h"
#include "platform/cf/CFDate.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "library/LibraryPrefs.h"
#include "prefs/CPreferences.h"
#include "prefs/LibraryFolders.h"
#include "songs/CMeta.h"
#include "songs/CMetaSongFile.h"
#include "storage/SDB_Files.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CT_Timer.h"
#include "threads/CThreads.h"

namespace {

// The destructor clears this only while it still points at that library, so a replacement that was
// registered later stays registered.
std::atomic<CSongDatabase*> s_library{nullptr};
std::atomic<ILibraryUi*> s_ui{nullptr};
// Every hook is optional, and each call site checks that its entry is set before calling it.
SDB_Hooks s_hooks;

constexpr const char kVtdFailBlurb[] =
    "You may have heard of the data loss bug, where Sonvi rebuilds your library database, and all your playlist "
    "entries turn to dashes or to random songs.  Well, lucky you, you get to help me fix this bug.  Please see "
    "your web browser for instructions.";
constexpr const char kOcsBlurb[] =
    "In the \u201c%s\u201d dialog for your Credit Card, please make sure that \u201c%s\u201d and \u201c%s\u201d "
    "are correct.";
constexpr const char kRestoreHelpPath[] = "/wiki/Restoring_Your_Library";

// The application's in-place flag for a scope.
class ScInPlace {
public:
    // exchange sets the flag and keeps its earlier value, so nested scopes restore it correctly;
    // without gApp the guard does nothing.
    ScInPlace() : i_oldB(gApp ? gApp->i_in_placeB.exchange(true) : false) {}
    ~ScInPlace() {
        if (gApp) gApp->i_in_placeB = i_oldB;
    }
    ScInPlace(const ScInPlace&) = delete;
    ScInPlace& operator=(const ScInPlace&) = delete;

private:
    bool i_oldB;
};

// Case-insensitive suffix test; the name must be longer than the extension. Example: "Track.BIN"
// lowers to "track.bin", 9 > 4, and its last 4 bytes match ".bin"; a name of just ".bin" answers
// false.
bool HasExtension(const SuperString& name, const char* ext) {
    std::string lower = name.std_str();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t n = std::strlen(ext);
    return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Registration

CSongDatabase* CSongDatabase::Get() {
    return s_library.load();
}

void CSongDatabase::Set(CSongDatabase* library) {
    // Also forwarded to CLibraryLink, so both registrations always name the same library.
    s_library = library;
    CLibraryLink::Set(library);
}

void CSongDatabase::SetUi(ILibraryUi* ui) {
    s_ui = ui;
}

ILibraryUi* CSongDatabase::GetUi() {
    return s_ui.load();
}

void CSongDatabase::SetHooks(const SDB_Hooks& hooks) {
    s_hooks = hooks;
}

const SDB_Hooks& CSongDatabase::Hooks() {
    return s_hooks;
}

// ---------------------------------------------------------------------------
// Construction and destruction

CSongDatabase::CSongDatabase() {
    i_startTime = CFAbsoluteTimeGetCurrent();
    i_venueName = SSLocalize("Singers");
    // Item IDs are handed out from 1.
    i_nextID.Set(1);
    i_orphansDoneB.FirstWait();
    // Registered before the environment is installed; its lambdas look up gApp and the registered
    // library each time they run, not now.
    Set(this);
    SS_ASSERT(GetCurSong() == NULL);

    CMeta::Environment env;
    env.isLoading = [] { return gApp && gApp->IsInitializing(); };
    env.isAddingToLibrary = [] {
        CSongDatabase* db = Get();
        return db && db->IsAddingToLibrary();
    };
    env.hasSongStore = [] { return SVDatabase::Exists(); };
    CMeta::SetEnvironment(env);
    CSM_PreAllocate();

    i_pushMetaQueP = new CMutex_ThreadQue_PushMeta(this);
    i_pushMetaQueP->StartQue();
    // The number of pushes allowed at once comes from a preference, 6 by default.
    i_pushMetaQueP->set_procs_max(short(PrefLong("Max number of zips at once when pushing meta", 6)));

    if (s_hooks.songbookStart) s_hooks.songbookStart();
    if (s_hooks.songMetaStart) s_hooks.songMetaStart();
}

CSongDatabase::~CSongDatabase() {
    // Normally gone with Dispose; a library that never ran its shutdown
    // still stops its worker.
    delete i_pushMetaQueP;
    i_pushMetaQueP = nullptr;
    // A batch of pushes still waiting would fire into a library that is gone.
    {
        // The timer is unhooked under the lock before it is killed, so nothing reaches it through
        // i_pushTimer afterwards.
        ScMutex lock(&i_pushTimer);
        if (CT_Timer* timer = i_pushTimer.Get()) {
            i_pushTimer.Set(nullptr);
            timer->Kill();
            if (!IsPreemptiveThread()) timer->SetFireInterval(0);
        }
    }
    if (SDB_TimerClearMessage* timer = std::exchange(i_clearMessageTimerP, nullptr)) {
        timer->Kill();
        if (!IsPreemptiveThread()) timer->SetFireInterval(0);
    }
    // Songs whose pushes waited for a start that never completed; a push
    // task that took them frees them itself.
    {
        ScMutex lock(&i_stragglers);
        delete i_stragglers.Get();
        i_stragglers.Set(nullptr);
    }
    // A library deleted without its shutdown (one replaced before it ran)
    // still frees its lists; after Dispose none are left.
    ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);
    delete_CPlayLstP(i_sourcesPlP);
    delete i_showScreenP;
    // Entries a failed save gave back wait for the next save, which never
    // comes now.
    if (CFMutableDictionaryRef pending = std::exchange(i_localMetaDict, nullptr)) CFRelease(pending);
    CSongDatabase* self = this;
    if (s_library.compare_exchange_strong(self, nullptr)) CLibraryLink::Set(nullptr);
}

// ---------------------------------------------------------------------------
// Start-up

bool CSongDatabase::Initialize() {
    // The duration report spans the whole load, including the verify phase.
    ScReportDuration total("Total Database Load time", true);

    // Made first so that every path, including a failed one, leaves the sources list that Dispose
    // expects.
    i_sourcesPlP = new_CPlayLstP(this, kSourceDB_SOURCES, nullptr, SDB_kSourcesID);

    bool tableFound = false;
    bool updatePlaylists = false;
    bool newVersion = false;
    if (InitFromXML(&tableFound)) {
        // Only major version 1 is judged. Loading 1.5 sets both flags, and the playlist branch
        // wins; loading 1.7 sets only newVersion; 1.9 or another major sets neither.
        if (i_loadVersMajor == 1) {
            updatePlaylists = i_loadVersMinor <= 6;
            newVersion = i_loadVersMinor < 9;
        }
    } else if (tableFound) {
        // A song table that cannot be read is never rebuilt from the music
        // folder: that would turn every playlist entry into dashes.
        ShowVtdFailure();
        return false;
    } else {
        // No song table at all: a fresh library with the main list, a manual rotation if none
        // exists yet, and the rotation and venue lists.
        if (CPreferences* prefs = CPreferences::Get()) prefs->SetCalcFileSizes(false);
        AddPlayList(new_CPlayLstP(this, kSourceDB_LIBRARY, nullptr, 1));
        if (!GetPlayListOfType(kSourceDB_MANUAL_ROTATION))
            AddPlayList(new_CPlayLstP(this, kSourceDB_MANUAL_ROTATION, nullptr, static_cast<unsigned long>(-1)));
        for (SDB_SourceType type : {kSourceDB_ROTATION, kSourceDB_KJ_ROTATION, kSourceDB_VENUE})
            AddPlayList(new_CPlayLstP(this, type, nullptr, static_cast<unsigned long>(-1)));
        bool rebuilt;
        {
            ScReportDuration rebuild("Time to Rebuild from scratch");
            rebuilt = InitFromFileSystem(false);
        }
        // A failed rebuild still converts the song store before it reports failure.
        if (!rebuilt) {
            SVDatabase::Convert();
            return false;
        }
        // After a rebuild every list and singer is rewritten, and the version check no longer
        // applies.
        updatePlaylists = true;
        newVersion = false;
    }

    ScReportDuration verify("Time to verify database");
    if (updatePlaylists) {
        bool flag = updatePlaylists;
        ForEachPlayList(SDB_ForEachType_SET_DIRTY, &flag);
        ForEachSinger(SDB_ForEachType_SET_DIRTY, &flag);
        SetDirty(flag, "new db version and updated playlists");
    } else if (newVersion) {
        SetDirty(true, "new db version");
    } else if (gApp && gApp->IsShiftAtLaunch()) {
        SetDirty(true, "shift held on startup");
    }
    {
        // Both rotations are rebuilt on the main thread under the in-place and adding-to-library
        // flags; the scope's end restores both flags.
        ScInPlace inPlace;
        AssertMainThread_PleaseCrash();
        ScMutexFlag adding(&i_addingToLibB, true);
        Rebuild_Rotation_KJ(true);
        Rebuild_Rotation_Audience(true);
    }
    SVDatabase::Convert();
    return true;
}

void CSongDatabase::ShowVtdFailure() {
    SuperString text = SSLocalizeWithDefaultValue("vtd_fail_blurb", nullptr, nullptr, kVtdFailBlurb, "warning");
    // The help page is opened before the alert, and the log note is appended to the text.
    LaunchURL((GetServiceBaseURL(kService_Web) + kRestoreHelpPath).utf8_cstr());
    text = AppendSendLog(text);
    Log(text);
    if (ILibraryUi* ui = GetUi()) ui->FatalAlert(text);
}

void CSongDatabase::InitializeComplete() {
    CPreferences* prefs = CPreferences::Get();
    if (prefs) prefs->InitializeComplete();
    if (s_hooks.loadCodecPrefs) s_hooks.loadCodecPrefs();
    // Pushes held back during start-up are sent before the remaining hooks run.
    PushStragglers();
    if (s_hooks.checkEmail) s_hooks.checkEmail();
    if (s_hooks.storeInitComplete) s_hooks.storeInitComplete();
    if (s_hooks.checkRAM) s_hooks.checkRAM();

    // Disc images mounted in an earlier run; "~" marks one put aside.
    try {
        CFileRef program(kDefaultFile_FirstApp, kFS_OnAppropriateDisk);
        bool exists = false;
        FSRef folder;
        if (FSrFolderExists(*program.refP(), "Mounted Disc Images", &exists, &folder, false) == 0 && exists) {
            std::vector<FSRef> items;
            std::vector<SuperString> names;
            if (FSrGetCatInfoBulk(folder, items, &names) == 0) {
                for (size_t i = 0; i < items.size(); ++i) {
                    // Each image is tried on its own, so one bad alias or name is skipped without
                    // ending the loop; the outer catch covers a missing program file.
                    try {
                        if (names[i].std_str().rfind('~', 0) == 0) continue;
                        FSRef item = items[i];
                        if (int err = FSResolveAliasFile(&item)) throw err;
                        const SuperString name(item.path.c_str());
                        // ".bin" images are added with false and ".txt" images with true; other
                        // names are ignored.
                        if (HasExtension(name, ".bin"))
                            AddFile_AsDisc(item, false);
                        else if (HasExtension(name, ".txt"))
                            AddFile_AsDisc(item, true);
                    } catch (...) {
                    }
                }
            }
        }
    } catch (...) {
    }

    // Once: the country of a stored credit card is asked to be checked.
    if (prefs && !prefs->GetAs_Bool("fixed creds country", false)) {
        CFDictionaryRef creds = prefs->GetAs_Dict("One Click Shopping Credentials");
        if (creds && CFDictionaryContainsKey(creds, SuperString("cCon").ref())) {
            SuperString text;
            const SuperString format =
                SSLocalizeWithDefaultValue("ocs_cc_blurb", nullptr, nullptr, kOcsBlurb,
                                           "1: one click settings, 2: credit card, 3: state, 4: country");
            text.ssprintf(format.utf8_cstr(), SSLocalize("dlg/138/One Click Settings").utf8_cstr(),
                          SSLocalize("State / Province:").utf8_cstr(), SSLocalize("Country:").utf8_cstr());
            MessageAlert(text.utf8_cstr());
            if (ILibraryUi* ui = GetUi()) ui->EditCCSettings();
        }
        // Set whether or not a card was found, so the check runs only once per preferences.
        prefs->SetValue("fixed creds country", true);
    }

    if (ILibraryUi* ui = GetUi()) ui->ActivateBrowserWindow();
}

// ---------------------------------------------------------------------------
// Shutdown

void CSongDatabase::Dispose() {
    // Turns the camera off through the toggle, which hands it to the deleteCamera hook.
    if (i_cameraP) ToggleTakePhotos();

    // The queue's destructor stops its worker, so no push touches a song while the songs are being
    // disposed below.
    delete i_pushMetaQueP;
    i_pushMetaQueP = nullptr;

    Log("Waiting for purges");
    while (!i_purgeSet.empty()) DoEventAvail();

    Log("reverting library");
    UpdateSelectedSource(0);

    // Clearing CD entries applies only when the song store exists.
    if (SVDatabase::Get()) ForEachPlayList(SDB_ForEachType_CLEAR_CD, nullptr);

    Log("disposing song database backend");
    // The progress dialog is optional; each phase sets its range, and the range is reset to 0..0
    // afterwards.
    CDlgProgress* dialog = gApp ? gApp->GetCurScope() : nullptr;
    if (dialog) {
        dialog->Message(SSLocalize("Clearing Song List"), true);
        dialog->SetMinMax(0, long(i_songMap.size()));
    }
    ForEachSong(SDB_ForEachType_DISPOSE, nullptr);
    if (dialog) dialog->SetMinMax(0, 0);
    Log("disposing singers (if any)");
    if (dialog) {
        dialog->Message(SSLocalize("Clearing Singers"), true);
        dialog->SetMinMax(0, long(i_singerMap.size()));
    }
    // A failure while disposing singers is swallowed, so the playlists are still disposed.
    try {
        ForEachSinger(SDB_ForEachType_DISPOSE, nullptr);
        if (dialog) dialog->SetMinMax(0, 0);
    } catch (...) {
    }

    if (dialog) dialog->Message(SSLocalize("Closing Database"), true);
    Log("disposing playlists");
    ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);

    SS_ASSERT(i_sourcesPlP);
    delete_CPlayLstP(i_sourcesPlP);

    SVDatabase::DisposeMain();
    if (s_hooks.songbookStop) s_hooks.songbookStop();
}

// ---------------------------------------------------------------------------
// Small services

int CSongDatabase::ToggleTakePhotos() {
    if (i_cameraP) {
        if (s_hooks.deleteCamera) s_hooks.deleteCamera(i_cameraP);
        i_cameraP = nullptr;
        return 0;
    }
    // Without a camera stand-in the camera cannot be had: the failure the
    // user sees is the one of a camera that will not start.
    int err = CallMapped([this] {
        // -50 is turned into a returned error by CallMapped and reported; the method answers 0 in
        // every case.
        if (!s_hooks.newCamera) throw -50;
        i_cameraP = s_hooks.newCamera();
        return 0;
    });
    if (err) ReportErr(SuperString("Enabling Camera:"), err);
    return 0;
}

int CSongDatabase::GetLibraryFolder(FSRef* out) {
    return CallMapped([out] { return Get_LibraryFolder(out); });
}

double CSongDatabase::GetModDate() {
    // With the song store, the current time serves as the modification date; otherwise it is that
    // of "Songs.vtd", and 0 on any failure.
    if (SVDatabase::Get()) return CFAbsoluteTimeGetCurrent();
    try {
        FSRef file;
        if (int err = SDB_GetFile(i_libraryFolder, "Songs.vtd", &file, true)) {
            LogErr("Get Mod Date", err);
            return 0;
        }
        return CFileRef(file).GetModDate();
    } catch (...) {
        return 0;
    }
}

void CSongDatabase::TestSQL() {
    SVDatabase::Test();
}

void CSongDatabase::PrintCols(const char* label, const std::vector<UInt32>& keys) {
    Log(label);
    // The label is logged before and after the keys, so the list is framed in the log.
    for (UInt32 key : keys) Log(OSTypeToString(key));
    Log(label);
}

bool CSongDatabase::IsRipping() {
    return i_rippingCount.Get() > 0;
}

void CSongDatabase::PurgeCache(int) {}

void CSongDatabase::TrackBadSong(unsigned long songID) {
    bool added;
    {
        std::lock_guard lock(i_badSongsMutex);
        // insert reports true only for a new ID, so each bad song posts the event once until
        // RemoveBadSongs; the event is posted after the lock is released.
        added = i_badSongs.insert(songID).second;
    }
    if (added && gApp) gApp->PostEvent(kAppEventClass, kAppEvent_BadSong, nullptr);
}

void CSongDatabase::RemoveBadSongs() {
    std::lock_guard lock(i_badSongsMutex);
    i_badSongs.clear();
}

size_t CSongDatabase::CountBadSongs() {
    std::lock_guard lock(i_badSongsMutex);
    return i_badSongs.size();
}

// ---------------------------------------------------------------------------
// Scope guards

CSongDatabase::ScMutexFlag::ScMutexFlag(CMutex_bool* flag, bool value) : i_flagP(flag) {
    ScMutex lock(i_flagP);
    // A broken flag is left untouched here and in the destructor.
    if (i_flagP->IsBroken()) return;
    i_oldB = i_flagP->Get();
    i_flagP->Set(value);
}

CSongDatabase::ScMutexFlag::~ScMutexFlag() {
    ScMutex lock(i_flagP);
    if (!i_flagP->IsBroken()) i_flagP->Set(i_oldB);
}

CSongDatabase::ScScrubbing::ScScrubbing(CSongDatabase* db, bool scrubbing)
    : ScMutexFlag(&db->i_scrubbingB, scrubbing) {
    // Whether the library was playing is recorded only when scrubbing begins.
    if (scrubbing) db->i_scrubWasPlayingB.Set(db->IsPlaying(nullptr));
}

CSongDatabase::ScSetCurScope::ScSetCurScope(CDlgProgress* dialog, bool) : i_dialogP(dialog) {
    // The dialog is registered only when both the application and the dialog exist, and the
    // destructor removes it under the same test.
    if (gApp && i_dialogP) gApp->AddScope(i_dialogP);
}

CSongDatabase::ScSetCurScope::~ScSetCurScope() {
    if (gApp && i_dialogP) gApp->RemoveScope(i_dialogP);
}

// ---------------------------------------------------------------------------
// CMutex_PurgeSet

void CMutex_PurgeSet::insert(long msg) {
    ScMutex lock(this);
    i_set.insert(msg);
}

size_t CMutex_PurgeSet::count(long msg) {
    ScMutex lock(this);
    return i_set.count(msg);
}

void CMutex_PurgeSet::erase(long msg) {
    ScMutex lock(this);
    auto it = i_set.find(msg);
    // Erasing a message that is not in the set asserts and changes nothing.
    if (it == i_set.end()) {
        SS_ASSERT(false && "can't erase purge cache");
        return;
    }
    i_set.erase(it);
}

bool CMutex_PurgeSet::empty() {
    ScMutex lock(this);
    return i_set.empty();
}
