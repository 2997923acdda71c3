// The controller's small services: windows and focus, sounds, cursors,
// features, and two start-up steps.

#include <QApplication>
#include <QString>

#include "app/CApp.h"
#include "audio/QSound.h"
#include "browser/QBrowserWindow.h"
#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "files/PathResolution.h"
#include "files/Volumes.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "net/CCheckVersion.h"
#include "platform/appkit/PlatformBridge.h"
#include "platform/cf/CFLocale.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "threads/CDlgProgress.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

// The pre-sort walks these keys in order: index, name, artist, album.
constexpr UInt32 kSort_Index = FourCC("piIx");
constexpr UInt32 kSort_Name = FourCC("name");
constexpr UInt32 kSort_Artist = FourCC("arts");
constexpr UInt32 kSort_Album = FourCC("albm");
constexpr int kPurge_AfterSorting = 5;
constexpr int kSourceType_Library = 1;
constexpr int kDiscEvent_Mounted = 1;

// The player used by PlaySoundRes; SetSoundPlayer replaces it.
CApp::SoundPlayer s_soundPlayer = &QSound::play;

// One step of the library's pre-sort: the key after the one just sorted is
// sorted next, until the album; then the cache is purged.
class CApp_SortNextKey : public CP_SortCompletion {
public:
    // Each successful step forks a sort by the next key, with a new completion, and returns
    // without decrementing, so i_sortCount stays raised while a sort is pending. A failure,
    // shutdown, a missing library source, or finishing the album (which purges the cache) ends the
    // chain. For example, (0, 'piIx') sorts by name, then 'name' leads to artist and 'arts' to
    // album, and 'albm' purges and decrements.
    void operator()(int status, UInt32 key) override {
        CApp* app = CApp::Get();
        CSongDatabase* db = app ? app->i_db : nullptr;
        if (!db) return;
        if (status == 0 && !app->IsShutdown()) {
            const UInt32 next = key == kSort_Index    ? kSort_Name
                                : key == kSort_Name   ? kSort_Artist
                                : key == kSort_Artist ? kSort_Album
                                                      : 0;
            if (!next) {
                db->PurgeCache(kPurge_AfterSorting);
            } else if (CPlayList* library = db->GetSourceByType(kSourceType_Library)) {
                library->Fork_Sort(next, new CApp_SortNextKey);
                return;
            }
        }
        // Balances the increment made in PreSortLibrary, once for each chain.
        db->i_sortCount.decrement();
    }
};

} // namespace

// ---- Windows and focus

QBrowserWindow* CApp::GetController(bool missingOK) {
    // The alert is raised only when missingOK is false; the pointer, possibly null, is returned
    // either way.
    if (!i_browserWindP && !missingOK) AssertAlert("controllerP", __FILE__, __LINE__);
    return i_browserWindP;
}

QtWindow* GetWindowObject(QMainWindow* window) {
    // Null, or a window that is not a QtWindow, raises an alert and gives null.
    QtWindow* ours = dynamic_cast<QtWindow*>(window);
    if (!ours) AssertAlert("windowP", __FILE__, __LINE__);
    return ours;
}

SuperString CApp::GetZoomedPrefKey(PREF_WindType type) {
    switch (type) {
    case kPrefWind_Graphics:
        return SuperString("Full Screen");
    case kPrefWind_Graphics2:
        return SuperString("Full Screen2");
    default:
        return SuperString();
    }
}

QtWindow* CApp::GetFrontWindow() {
    // The application's active window if it is a QtWindow, otherwise null.
    return dynamic_cast<QtWindow*>(QApplication::activeWindow());
}

PREF_WindType CApp::GetFrontWindType() {
    QtWindow* front = GetFrontWindow();
    return front ? front->GetWindType() : kPrefWind_None;
}

// Order of choice: the front window if it is a video window, then the second video window if it is
// showing and not zoomed, then the main video window, which may be null. The bool is ignored.
QtWindow* CApp::GetFrontVideoWindow(bool) {
    QtWindow* front = GetFrontWindow();
    if (front && front->IsVideoWindow()) return front;
    if (i_videoWind2P && i_videoWind2P->IsShowing() && !i_videoWind2P->i_zoomedB) return i_videoWind2P;
    return i_videoWindP;
}

// The first of the three types whose port matches wins; a null or unmatched port raises an alert
// and gives kPrefWind_None.
PREF_WindType CApp::GetVideoPortType(CGraphicsPort* port) {
    if (port) {
        for (PREF_WindType type : {kPrefWind_Graphics, kPrefWind_Browser, kPrefWind_Graphics2})
            if (GetVideoPort(type) == port) return type;
    }
    AssertAlert("windP", __FILE__, __LINE__);
    return kPrefWind_None;
}

CDataBrowser* CApp::GetDataBrowser(BW_ControlType control) {
    return i_browserWindP ? i_browserWindP->GetDataBrowser(control) : nullptr;
}

void CApp::ReSync(short kind, float seconds) {
    Logf("ReSync %d %.2f\n", int(kind), double(seconds));
}

int CApp::GetFocus(QWidget** focused) {
    if (focused) *focused = QApplication::focusWidget();
    // -1 when there is no browser window; focused is filled only when it is non-null.
    return i_browserWindP ? i_browserWindP->GetFocusControlType() : -1;
}

void CApp::SetFocus(BW_ControlType control) {
    if (i_browserWindP) i_browserWindP->SetFocusControlType(control);
}

bool CApp::IsTransparent() {
    return i_prefs && i_prefs->GetAs_Bool("Transparent Video Window");
}

void CApp::ShowWindows() {
    // Taken before Show, so it records whether the browser was showing beforehand.
    const bool browserShowing = i_browserWindP && i_browserWindP->IsShowing();
    if (i_browserWindP) i_browserWindP->Show(true);
    CDlgProgress* scope = GetCurScope();
    if (scope) scope->Select();
    // The second video window is re-shown only if it is already showing. The main one is shown
    // also when the browser was hidden before, so a hidden browser with a hidden main video window
    // shows both.
    for (QtWindow* video : {i_videoWind2P, i_videoWindP}) {
        if (!video) continue;
        if (video->IsShowing() || (video == i_videoWindP && !browserShowing)) video->Show(true);
    }
    // The progress window stays in front of the browser window.
    if (scope) scope->Select();
    // The last Select wins: the progress window ends frontmost, then the browser window, then the
    // main video window.
    if (i_videoWindP) i_videoWindP->Select();
    if (i_browserWindP) i_browserWindP->Select();
    if (scope) scope->Select();
}

void CApp::AppNameChanged() {
    if (i_browserWindP) i_browserWindP->UpdateWindowName();
}

void CApp::HandleOSTimeChange() {
    // The base handling runs first; then the shown playlist's summary and the info control are
    // refreshed.
    CAppState::HandleOSTimeChange();
    SDB_Selection* selection = i_db ? i_db->GetSelection() : nullptr;
    CPlayList* shown = selection ? selection->GetPlayList() : nullptr;
    if (!shown) return;
    shown->UpdateSummary();
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshControl(kBW_Info);
}

bool IsMenuBarShowing() {
    return QtIsMenuBarShowing();
}

void ObscureMenuBar() {
    // Does nothing when the bar is already hidden; the task manager is told after hiding it.
    if (!QtIsMenuBarShowing()) return;
    QtShowMenuBar(false);
    if (CTaskMgr* taskMgr = CTaskMgr::Get()) taskMgr->FullScreen_HideShow();
}

// ---- Cursors and sounds

int MySetThemeCursor(unsigned kind) {
    // Only kinds 23 to 25 have an image. The image's URL is created and released at once, and
    // every error and exception is ignored, so the result never depends on it.
    const char* name = kind == 23   ? "curs_xy"
                       : kind == 24 ? "curs_scrub"
                       : kind == 25 ? "curs_resize"
                                    : nullptr;
    if (name) {
        try {
            CFileRef image(kDefaultFile_Resources, kFS_OnAppropriateDisk);
            SuperString relative("icons/");
            relative.append_cstr(name);
            relative.append_cstr(".png");
            if (image.Descend(relative) == 0) {
                CFURLRef url = nullptr;
                if (FSrCreateURL(*image.refP(), &url) == 0 && url) CFRelease(url);
            }
        } catch (...) {
        }
    }
    // For example, kind 24 gives 1, and a kind below 23 gives a negative number.
    return static_cast<int>(kind) - 23;
}

void CApp::SetSoundPlayer(SoundPlayer player) {
    // Null restores QSound::play.
    s_soundPlayer = player ? player : &QSound::play;
}

void CApp::PlaySoundRes(int sound) {
    const char* name = sound == kAppSound_Bling     ? "bling.wav"
                       : sound == kAppSound_Shutter ? "shutter.wav"
                                                    : nullptr;
    // Any sound other than the two known ones raises an assertion.
    if (!name) {
        AssertAlert("0", __FILE__, __LINE__);
        return;
    }
    try {
        CFileRef resources(kDefaultFile_Resources, kFS_OnAppropriateDisk);
        bool exists = false;
        FSRef file;
        // A failed test or a missing file returns silently.
        if (FSrFileExists(*resources.refP(), name, &exists, &file) != 0 || !exists) return;
        s_soundPlayer(QString::fromStdString(file.path));
    } catch (...) {
    }
}

// ---- Features and checks

bool CApp::HasFeatureSet(int feature) {
    // Features 0, 1 and 5 are always on, and 3 is on only with a crossfade duration above zero;
    // every other number is off.
    switch (feature) {
    case 0:
    case 1:
    case 5:
        return true;
    case 2: // the GraceNote disc service is not part of this program
        return false;
    case 3:
        return i_prefs && i_prefs->GetAs_Float("Crossfade Duration (seconds)") > 0;
    case 4: // no script host
        return false;
    default:
        return false;
    }
}

void CApp::CheckVersion() {
    if (i_checkVers) i_checkVers->DoCheck(true);
}

// Always 0; the argument is ignored.
int CApp::ResetBugReporter(bool) {
    return 0;
}

// ---- Start-up steps

void CApp::PreSortLibrary() {
    if (!i_db) return;
    // Raised before the first step and lowered by the step that ends the chain.
    i_db->i_sortCount.increment();
    CApp_SortNextKey start;
    // A stack instance runs the first step as if the index sort had just succeeded, which forks
    // the sort by name.
    start(0, kSort_Index);
}

void CApp::MountCDMedia() {
    // Mounted volumes, then the drives holding audio discs, which are
    // volumes of their own.
    for (const VolumeInfo& volume : FSGetMountedVolumes()) {
        try {
            // The first exception is logged and ends the loop, so later volumes get no event.
            if (i_db) i_db->DiscEvent(kDiscEvent_Mounted, volume.vRefNum);
        } catch (...) {
            LogErr("--> exception DiscEvent", MapCurrentException());
            return;
        }
    }
}
