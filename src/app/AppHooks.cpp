/*
 * Installs, once per process, the hooks through which the preferences, display, audio, song
 * metadata, playlist, list cell, song database and playback code call back into the application
 * controller and the song database. Most hooks look up CApp::Get() or CSongDatabase::Get() each
 * time they run, not when installed, and return a neutral result (false, null, 1.0f, -1) or do
 * nothing when that object is absent. A hook can therefore fire before the controller exists or
 * after it is gone. InstallAppHooks fills each hook table in turn; the library and list cell
 * tables are built as local copies and only take effect through their Set calls.
 */
#include "app/CApp.h"

#include <QMenu>

#include <memory>
#include <mutex>
#include <utility>

#include "app/AboutBox.h"
#include "app/MenuUtilities.h"
#include "app/SingerMenus.h"
#include "audio/AudioHooks.h"
#include "audio/CAudioPlayerSong.h"
#include "audio/CAS_RingBuf.h"
#include "audio/CLame.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CDB_ListHooks.h"
#include "databrowser/CDataBrowserItem.h"
#include "dialogs/DesktopDialogs.h"
#include "dialogs/FindMissingDialog.h"
#include "discs/CDiscReader.h"
#include "discs/Spool_MPEG_Demux.h"
#include "display/DisplayHooks.h"
#include "files/CFindMissing_Sonvi.h"
#include "files/CSafeSave.h"
#include "files/FileServices.h"
#include "files/ProcessGuards.h"
#include "formats/CAVS_Convert.h"
#include "formats/CMediaOverlay.h"
#include "formats/CMediaStreamValues.h"
#include "formats/CZipContainer.h"
#include "formats/CZipper.h"
#include "formats/SongFormatHooks.h"
#include "foundation/SystemFacts.h"
#include "library/CSongDatabase.h"
#include "library/LibraryDisplayHooks.h"
#include "library/ILibraryUi.h"
#include "net/NetTaskNames.h"
#include "panels/CDlgTriGiftPack.h"
#include "panels/SongNameTemplates.h"
#include "platform/cf/CFDate.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayList_DiscToc.h"
#include "playlists/CPlayListItem.h"
#include "playlists/PlaylistUiHooks.h"
#include "prefs/PrefHooks.h"
#include "songs/CSong.h"
#include "songs/SongMetaHooks.h"
#include "songs/SongPlayHooks.h"
#include "songs/SongStreamHooks.h"
#include "stores/CMusicStoreMgr.h"
#include "stores/CMusicStore_KC.h"
#include "storage/CSongImporter.h"
#include "stores/StoreTaskNames.h"

namespace {

float RingHalfSizeMegs() {
    return CAS_RingBuf::Samples_To_Megabytes(CAS_RingBuf::GetRingHalfCapacity());
}

CFMutableDictionaryRef CopyLookDefaults() {
    return CMediaStreamValues::CopyAsDict_s(nullptr, -1);
}

// Null when there is no song database; otherwise whatever GetCurSong returns, which can itself be
// null. The current-song, tempo and is-current hooks all go through it.
CSong* PlayingSong() {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? db->GetCurSong() : nullptr;
}

// The LCD's first line and its bar (-1 hides it).
void SetLCD(const SuperString& message, float progress) {
    // The text and the progress are stored even when no UI is attached; only the refresh of the
    // kBW_LCD control needs one.
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return;
    SuperString shown = message;
    db->i_lcdMessages[0] = shown.Recover();
    db->i_lcdProgress = progress;
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshControl(kBW_LCD);
}

void SetAppProgress(float fraction) {
    if (CApp* app = CApp::Get()) app->SetProgress(fraction, 0);
}

CGraphicsPort* VideoPort(PREF_WindType type) {
    CApp* app = CApp::Get();
    return app ? app->GetVideoPort(type) : nullptr;
}

// Returns false, leaving *frameP untouched, when there is no controller or About is hidden. frameP
// may be null when the caller only asks whether About shows.
bool AboutFrame(Rect* frameP) {
    CApp* app = CApp::Get();
    if (!app || !app->IsAboutShowing()) return false;
    if (frameP) *frameP = GetAboutFrame();
    return true;
}

// A layer that is not a CMediaOverlay is skipped without notice.
void PresentLyrics(CG_Overlay* layerP, float opacity) {
    if (auto* lyricsP = dynamic_cast<CMediaOverlay*>(layerP)) lyricsP->present(opacity);
}

// ---- The audio player's calls into the library.
bool IsCurrentSong(CAudioPlayerSong* song, bool* noneCurrent) {
    // Compares pointers after converting the current CSong to its CAudioPlayerSong base.
    // noneCurrent tells "no song playing" apart from "another song playing": with no database,
    // *noneCurrent becomes true and the result is false.
    CSong* current = PlayingSong();
    if (noneCurrent) *noneCurrent = !current;
    return current && static_cast<CAudioPlayerSong*>(current) == song;
}

void HideTemplate() {
    if (CSongDatabase* db = CSongDatabase::Get()) db->HideTemplate();
}

void DoLaunchFile(CAudioPlayerSong* song) {
    if (CSongDatabase* db = CSongDatabase::Get()) db->DoLaunchFile(static_cast<CSong*>(song));
}

void RemoveSongFromQue(CAudioPlayerSong* song, bool validate) {
    if (CSongDatabase* db = CSongDatabase::Get()) db->RemoveSongFromQue(static_cast<CSong*>(song), validate);
}

// The scrubbing scope lives on the heap and goes out as an opaque pointer. Each pointer must reach
// EndScrubbing once. With no database it is null, and deleting null does nothing.
void* BeginScrubbing() {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? new CSongDatabase::ScScrubbing(db, true) : nullptr;
}

void EndScrubbing(void* scope) {
    delete static_cast<CSongDatabase::ScScrubbing*>(scope);
}

// ---- The device menus are menus by ID.
void FillMenu(short menuID, const std::vector<SuperString>& texts) {
    // A missing menu is created with an empty title before its old items are removed. The texts
    // are then appended in their given order.
    QMenu* menu = QtGetMenu(menuID);
    if (!menu) menu = QtCreateNewMenu(menuID, SuperString());
    RemoveAllMenuItems(menu, 1);
    for (const SuperString& text : texts) AppendMenuItemString(menu, text);
}

short MenuItemIndex(short menuID, const SuperString& text) {
    return GetMenuItemIndex(QtGetMenu(menuID), text);
}

SuperString MenuItemText(short menuID, short position) {
    return XGetMenuItemString(QtGetMenu(menuID), position);
}

// ---- What the preferences file keeps of the application.
bool AppVolume(int device, float* volume) {
    // Only devices 0 and 1 are accepted. On false, *volume is left as it was.
    CApp* app = CApp::Get();
    if (!app || device < 0 || device > 1) return false;
    *volume = app->i_audDevA[device].volume;
    return true;
}

void SetAppVolume(int device, float volume) {
    CApp* app = CApp::Get();
    if (!app || device < 0 || device > 1) return;
    app->i_audDevA[device].volume = volume;
    // Keeps the linear volume and its LogInterp-derived log volume together, so the two stay in
    // step. An absent app or a device other than 0 or 1 is ignored.
    app->i_audDevA[device].logVolume = LogInterp(0, 1, volume, 0, 1);
}

bool AppWindowRecord(short type, Rect* bounds, SuperString* zoomKey, bool* zoomed) {
    CApp* app = CApp::Get();
    // For a video window the zoom key and state are filled too. A zoomed window records its
    // unzoomed bounds in place of its current ones. For other windows zoomKey and zoomed are left
    // untouched.
    QtWindow* window = app ? app->GetWindow(static_cast<PREF_WindType>(type)) : nullptr;
    if (!window) return false;
    *bounds = window->GetGlobalBounds();
    if (window->IsVideoWindow()) {
        *zoomKey = CApp::GetZoomedPrefKey(static_cast<PREF_WindType>(type));
        *zoomed = window->i_zoomedB;
        if (*zoomed) *bounds = window->i_unzoomedBounds;
    }
    return true;
}

// ---- The zip members a song's format is read from.
bool ZipMemberNames(CSong* song, SuperString* audio, SuperString* video) {
    CApp* app = CApp::Get();
    if (!app || !app->i_zipperP) return false;
    // The unique_ptr deletes the container once the names are read. False, with outputs untouched,
    // when the app, its zipper or the container is missing.
    std::unique_ptr<CZipContainer> zip(app->i_zipperP->OpenZip(song, nullptr, nullptr));
    if (!zip) return false;
    *audio = zip->GetFileName_Audio();
    *video = zip->GetFileName_Video();
    return true;
}

// ---- The lists' cells: their buttons and popups, the menus and icons the
// popups and icons of the items use.
void InstallPlaylistCellHooks() {
    CPlaylistUiHooks& lists = PlaylistUiHooks();
    lists.setMenuIDVec = [](short menuID, const std::vector<std::string>& texts, bool clear) {
        SetMenuIDVec(menuID, texts, clear);
    };
    lists.getMenu = &QtGetMenu;
    lists.menuItemIndex = &GetMenuItemIndex;
    lists.menuItemText = &MenuItemText;
    // The position counts from 1 over all actions, separators included, but separators are never
    // marked. For [A, separator, B], position 3 checks B, and position 2 checks nothing.
    lists.radioMark = [](QMenu* menu, short position) {
        const QList<QAction*> actions = menu->actions();
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QAction* action = actions[i];
            if (action->isSeparator()) continue;
            action->setCheckable(true);
            action->setChecked(i + 1 == position);
        }
    };
    // Separators are enabled or disabled along with the items.
    lists.ableMenu = [](QMenu* menu, bool enable) {
        for (QAction* action : menu->actions()) action->setEnabled(enable);
    };
    lists.copyAppIconRef = [](int number) -> CPixels* {
        CApp* app = CApp::Get();
        return app ? app->CopyAppIconRef(number) : nullptr;
    };
    lists.updateMenusSingers = &UpdateMenus_Singers;
    lists.newSinger = &HandleMenu_NewSinger;

    CDB_ListHooks cells;
    // -1 stands for a column without a button.
    cells.buttonControlType = [](CPlayList* list, UInt32 key) -> short {
        return list->PropertyHasButton(key) ? list->PropertyButtonControlType(key) : short(-1);
    };
    cells.isColumnMutable = [](CPlayList* list, UInt32 key) { return list->IsColumnMutable(key); };
    // Returns the menu the item chose, or null if it set none. The marked index is reported only
    // when current is non-null.
    cells.updatePopupMenu = [](CPlayListItem* item, UInt32 key, UInt16* current) {
        QMenu* menu = nullptr;
        const UInt16 marked = item->UpdatePopupMenu(key, &menu);
        if (current) *current = marked;
        return menu;
    };
    // Every field is filled before the table is handed over in one call.
    CDB_ListHooks::Set(cells);
}

} // namespace

void InstallAppHooks() {
    // Later calls return without reinstalling. Concurrent callers wait until the first call
    // finishes.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        // Task titles: the stores' records, then the other services'.
        RegisterStoreTaskNames();
        RegisterNetTaskNames();

        CPrefHooks& prefs = PrefHooks();
        prefs.ringHalfSizeMegs = &RingHalfSizeMegs;
        prefs.mp3EncoderAvailable = &CLame::IsAvailable;
        prefs.copyLookDefaults = &CopyLookDefaults;
        prefs.karaokeCloudInRelease = &CMusicStore_KC::EnableInRelease;
        prefs.appVolume = &AppVolume;
        prefs.setAppVolume = &SetAppVolume;
        prefs.windowRecord = &AppWindowRecord;
        InstallNameTemplateHooks();

        InstallSafeSaveForDictionaries();
        CZipper::InstallUnzipHooks();
        InstallDiscTocReader();
        InstallPlaylistDiscDurations();
        SetFindMissingDialog(&AskFindMissingWithDialog);
        SetKeyPressDialog({&WidgetsAvailable, &ShowKeyPressDialog});
        SetSysBeep(&DesktopBeep);
        // Sets the controller's initializing flag and returns its previous value, which a caller
        // can put back afterwards. Returns false and sets nothing when there is no controller.
        SetImportLoadingFlag([](bool on) {
            CApp* app = CApp::Get();
            return app ? std::exchange(app->i_initializingB, on) : false;
        });
        CDataBrowserItem::SetMenuFinder(&QtGetMenu);
        // The song store's track table model, before the store opens.
        CBrowserModel_Table::InstallModelFactory();
        InstallPlaylistCellHooks();

        CDisplayHooks& display = DisplayHooks();
        display.presentLyrics = &PresentLyrics;
        display.videoPort = &VideoPort;
        display.aboutFrame = &AboutFrame;
        InstallLibraryDisplayHooks();
        // Time-stamps the last drawing on the controller.
        display.graphicsDrawn = [] {
            if (CApp* app = CApp::Get()) app->i_lastGraphicsIdleT = CFAbsoluteTimeGetCurrent();
        };
        // Full volume (1.0f) when there is no controller.
        display.outputVolume = [] {
            CApp* app = CApp::Get();
            return app ? app->GetVolume(0) : 1.0f;
        };

        display.currentTempo = [] {
            CSong* song = PlayingSong();
            return song ? song->GetTempo() : 1.0f;
        };

        CSongMetaHooks& meta = SongMetaHooks();
        meta.reSync = [](short kind, float seconds) {
            if (CApp* app = CApp::Get()) app->ReSync(kind, seconds);
        };
        meta.zipMemberNames = &ZipMemberNames;
        // Three results: -1 when there is no store manager, 1 when CompletePurchase succeeds, 0
        // when it fails.
        meta.completePurchase = [](CSong* song) {
            CMusicStoreMgr* stores = CMusicStoreMgr::Get(true);
            if (!stores) return -1;
            return stores->CompletePurchase(song) ? 1 : 0;
        };
        // The getter reads i_zipperP on each call, so a zipper created after installation is still
        // found.
        InstallSongFormatHooks([] {
            CApp* app = CApp::Get();
            return app ? app->i_zipperP : nullptr;
        });

        CAudioHooks& audio = AudioHooks();
        audio.currentSong = &PlayingSong;
        audio.setLCD = &SetLCD;
        audio.setAppProgress = &SetAppProgress;
        audio.runValuesDialog = &CDlgTriGiftPack::DoDialog;
        audio.isCurrentSong = &IsCurrentSong;
        audio.hideTemplate = &HideTemplate;
        audio.doLaunchFile = &DoLaunchFile;
        audio.removeSongFromQue = &RemoveSongFromQue;
        audio.beginScrubbing = &BeginScrubbing;
        audio.endScrubbing = &EndScrubbing;
        audio.fillMenu = &FillMenu;
        audio.menuItemIndex = &MenuItemIndex;
        audio.menuItemText = &MenuItemText;
        audio.cavsConvert = &CAVS_Convert;
        InstallSongStreamHooks();
        InstallMpegDemux();

        // A local copy. The changes below take effect only through SetHooks at the end.
        SDB_Hooks library = CSongDatabase::Hooks();
        // With no controller the song change is allowed.
        library.verifyChangeSong = [](int kind) {
            CApp* app = CApp::Get();
            return !app || app->VerifyChangeSong(kind);
        };
        library.bringVideoToFront = [] {
            CApp* app = CApp::Get();
            if (QtWindow* window = app ? app->GetWindow(kPrefWind_Graphics) : nullptr) window->Select();
        };
        // A store's item opens the stores' group and shows the store.
        library.launchWebStore = [](CPlayList* list) {
            if (CSongDatabase* db = CSongDatabase::Get()) db->SetTwirled(kSourceDB_MUSIC_STORES, true);
            if (list) list->Select();
        };
        CSongDatabase::SetHooks(library);

        CSongPlayHooks& play = SongPlayHooks();
        // Returns false, leaving both outputs untouched, when the window is missing. The full flag
        // reports the window's zoom state.
        play.videoWindowState = [](PREF_WindType kind, bool* showing, bool* full) {
            CApp* app = CApp::Get();
            QtWindow* window = app ? app->GetWindow(kind) : nullptr;
            if (!window) return false;
            *showing = window->IsShowing();
            *full = window->i_zoomedB;
            return true;
        };
        play.zoomVideoWindow = [](PREF_WindType kind) {
            CApp* app = CApp::Get();
            if (QtWindow* window = app ? app->GetWindow(kind) : nullptr) window->Zoom();
        };
        // A shown window is also selected; hiding does not change the selection.
        play.showVideoWindow = [](PREF_WindType kind, bool show) {
            CApp* app = CApp::Get();
            QtWindow* window = app ? app->GetWindow(kind) : nullptr;
            if (!window) return;
            window->Show(show);
            if (show) window->Select();
        };
        play.setVideoWindowOnTop = [](PREF_WindType kind, bool onTop) {
            CApp* app = CApp::Get();
            if (QtWindow* window = app ? app->GetWindow(kind) : nullptr) window->SetOnTop(onTop);
        };
        // Only device 0's mute is consulted. Not muted when there is no controller.
        play.outputMuted = [] {
            CApp* app = CApp::Get();
            return app && app->i_audDevA[0].mute;
        };
        // Full log volume (1.0f) when there is no controller.
        play.outputLogVolume = [] {
            CApp* app = CApp::Get();
            return app ? app->GetLogVolume(0) : 1.0f;
        };
    });
}
