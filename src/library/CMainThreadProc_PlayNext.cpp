/*
 * Runs on the main thread when a song has ended and picks one of three outcomes: a simulated Next
 * click, a stop after the finished song's bookkeeping, or a play/pause toggle and stop when the
 * song failed to play. While a control is being tracked, the decision is put off by a timer that
 * later posts a fresh job.
 */
#include "library/CMainThreadProc_PlayNext.h"

#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"

namespace {

// The song finished: its bookkeeping, then the library stops.
void FinishAndStop(CSongDatabase* db) {
    db->SongFinishedPlaying(nullptr);
    db->SimulateClick(kBW_Stop, true, false);
    db->Stop(false, false);
}

// The item playing the current song is the last one the tracks view shows.
bool IsLastShownItem(CSongDatabase* db, CSong* cur) {
    CPlayList* list = db->GetPlayingPlayList(false);
    CPlayListItem* item = list ? list->GetCurPliP() : nullptr;
    if (!item || !cur || item->GetSong(false) != cur) return false;
    SDB_Selection shown(list);
    list->GetAsSelection_FromViewer(&shown);
    // The order of the viewer's rows decides what is last: the current item counts only when its
    // ID matches the final row of the view, and an empty view answers false.
    return !shown.empty() && shown.GetIndPLItemID(long(shown.size()) - 1) == item->GetPLI_ID();
}

} // namespace

CMainThreadProc_PlayNext::CMainThreadProc_PlayNext() : CMainThreadProc("PlayNext") {
    call(kCMT_Post);
}

void CMainThreadProc_PlayNext::operator()() {
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return;
    if (gApp && gApp->IsControlTracking()) {
        (new CMainThreadProc_PlayNext_Delay)->call();
        return;
    }
    CSong* cur = db->GetCurSong();
    // A song that could not play never advances; the toggle and the stop end playback here.
    if (cur && cur->GetPlayError()) {
        db->SimulateClick(kBW_PlayPause, true, false);
        db->Stop(false, false);
        return;
    }
    db->SetPauseNextTrack(false);
    // During editing, a playing song is only paused, and nothing advances.
    if (gApp && gApp->IsEditing()) {
        if (db->IsPlaying(nullptr)) db->SimulateClick(kBW_PlayPause, true, false);
        return;
    }
    CPlayList* list = db->GetPlayingPlayList(true);
    const CPreferences* prefsP = CPreferences::Get();
    const bool stopBetween = prefsP && prefsP->GetAs_Bool("Stop between tracks", false);
    const bool advance = list && !stopBetween && !list->IsMusicStore(false);
    const bool noRepeat = !list || list->GetRepeatSetting() == 0;
    // With repeat off, or with no list, the last shown item ends playback instead of wrapping
    // round.
    if (!advance || (noRepeat && IsLastShownItem(db, cur))) {
        FinishAndStop(db);
        return;
    }
    db->SimulateClick(kBW_Next, true, false);
}

int CMainThreadProc_PlayNext_Delay::operator()() {
    new CMainThreadProc_PlayNext;
    return kTimer_StopQuietly;
}
