// The transport as the library runs it: every request to play, pause,
// stop, step or cue ends here, shows its button pressed for a moment and
// runs the play operations; double clicks on items follow their own rules.

#include <utility>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CT_Timer.h"
#include "threads/CThreads.h"

namespace {

// Returns the fallback when there are no preferences or GetValue finds nothing for the key;
// otherwise GetAs_Bool answers, given the same fallback.
bool PrefBool(const char* key, bool fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// With no verifyChangeSong hook installed every change is allowed; the kind is passed through
// unchanged (this file uses 2 for transport controls and 1 for double clicks).
bool VerifyChangeSong(int kind) {
    const auto verify = CSongDatabase::Hooks().verifyChangeSong;
    return !verify || verify(kind);
}

void BringVideoToFront() {
    if (const auto bring = CSongDatabase::Hooks().bringVideoToFront) bring();
}

// Draws the control pressed, and released 0.2 s later.
class CT_SimulateButtonPress : public CT_Timer {
public:
    // The pressed look is drawn at construction; operator() fires once after 0.2 s, draws it
    // released and stops through kTimer_StopQuietly. Both draws are skipped without a UI or a
    // browser window.
    explicit CT_SimulateButtonPress(BW_ControlType control)
        : CT_Timer("CT_SimulateButtonPress", 0.2), i_control(control) {
        ILibraryUi* ui = CSongDatabase::GetUi();
        if (ui && ui->HasBrowserWindow()) ui->PrepDrawBrowserControl(i_control, true);
    }
    int operator()() override {
        ILibraryUi* ui = CSongDatabase::GetUi();
        if (ui && ui->HasBrowserWindow()) ui->PrepDrawBrowserControl(i_control, false);
        return kTimer_StopQuietly;
    }

private:
    BW_ControlType i_control;
};

// A worker's double click, run on the main thread.
class CMainThread_DoubleClick : public CMainThreadProc {
public:
    // Forwards both arguments to DoubleClickedItem on the main thread; if the database is gone by
    // then, the click is dropped.
    CMainThread_DoubleClick(CPlayListItem* item, bool select)
        : CMainThreadProc("item double clicked"), i_itemP(item), i_selectB(select) {}
    void operator()() override {
        if (CSongDatabase* db = CSongDatabase::Get()) db->DoubleClickedItem(i_itemP, i_selectB);
    }

private:
    CPlayListItem* i_itemP;
    bool i_selectB;
};

// Only these five controls are simulated; SimulateClick returns at once for any other.
bool IsOneOfControls(BW_ControlType control) {
    return control == kBW_Previous || control == kBW_PlayPause || control == kBW_Next || control == kBW_Cue ||
           control == kBW_Stop;
}

} // namespace

// A playing song must pass verifyChangeSong; the request is also dropped if the current song
// changed during the hook, since the control was aimed at the song that was playing.
void CSongDatabase::HandleTransportControl(BW_ControlType control, bool press) {
    if (CSong* song = GetCurSong(); song && song->IsPlaying()) {
        if (!VerifyChangeSong(2) || GetCurSong() != song) return;
    }
    // Stepping away from a stopped song, or with "Pause between tracks" on, sets i_pauseNextB
    // before PlayPrevNext runs.
    if (control == kBW_Previous || control == kBW_Next) {
        CSong* song = GetCurSong();
        if (song && (!song->IsPlaying() || PrefBool("Pause between tracks", false))) i_pauseNextB = true;
    }
    SimulateClick(control, press, false);
    // Stop never brings the video window forward; every other control does when the preference is
    // on.
    if (control != kBW_Stop && PrefBool("Bring Video Window to front when playing", false)) BringVideoToFront();
}

// i_simulatingClickB blocks reentry, so a click simulated while another one runs is ignored.
// noAction matters only for PlayPause, which then draws the press without toggling playback.
void CSongDatabase::SimulateClick(BW_ControlType control, bool press, bool noAction) {
    if (!IsOneOfControls(control) || i_simulatingClickB) return;
    AssertMainThread_PleaseCrash();
    Logf("SimulateClick %d\n", int(control));
    i_simulatingClickB = true;
    // Idle graphics stay off for the length of the click. ScRestore puts the old value back and
    // clears the reentry flag on every exit path; without gApp the saved value is true and nothing
    // is written back.
    const bool oldIdle = gApp ? std::exchange(gApp->i_idleGraphicsB, false) : true;
    struct ScRestore {
        CSongDatabase* db;
        bool oldIdle;
        ~ScRestore() {
            if (gApp) gApp->i_idleGraphicsB = oldIdle;
            db->i_simulatingClickB = false;
        }
    } restore{this, oldIdle};
    // The press is drawn before the action runs, so the button shows down during the operation.
    if (press) (new CT_SimulateButtonPress(control))->call();
    switch (control) {
    case kBW_PlayPause:
        if (!noAction) PlayPause(false);
        break;
    case kBW_Next:
        // Next first finishes the current song and then steps forward; Previous only steps back.
        SongFinishedPlaying(nullptr);
        PlayPrevNext(false, nullptr);
        break;
    case kBW_Previous:
        PlayPrevNext(true, nullptr);
        break;
    case kBW_Cue:
        // With nothing loaded, Cue sets i_pauseNextB before PlaySelected, then cues whatever got
        // loaded.
        if (!GetCurSong()) {
            i_pauseNextB = true;
            PlaySelected(false);
        }
        // With auto-cue off, the preference is forced on only around AutoCue; the scoped setter
        // resets it afterwards, leaving the user's choice as it was.
        if (!PrefBool("Auto-cue", true))
            if (CSong* song = GetCurSong()) {
                ScSetReset_Pref_Bool autoCue("Auto-cue", true);
                song->AutoCue();
            }
        break;
    case kBW_Stop:
        PlayPause(true);
        break;
    default:
        break;
    }
}

// Works on the main thread only: a call from a preemptive worker is posted asynchronously and
// returns at once, so the worker never learns the outcome.
void CSongDatabase::DoubleClickedItem(CPlayListItem* item, bool select) {
    if (IsPreemptiveThread()) {
        (new CMainThread_DoubleClick(item, select))->call(kCMT_Async);
        return;
    }
    if (!item) {
        AssertAlert("clicked_pliP", __FILE__, __LINE__);
        return;
    }
    CPlayList* referred = item->GetPlayList();
    CPlayList* owner = item->GetOwningPlaylist(true);
    const bool rotationPlaying = i_curPlayListP && i_curPlayListP->IsRotation(false);
    // A rotation that plays nothing is no longer the playing list.
    if (rotationPlaying && !GetCurSong()) i_curPlayListP = nullptr;
    // A music store item never plays; it opens the web store through the hook, if one is set.
    if (referred && referred->IsMusicStore(false)) {
        if (const auto launch = Hooks().launchWebStore) launch(referred);
        return;
    }
    // While a rotation is playing, a double click on an item outside any rotation is ignored.
    if (rotationPlaying && i_curPlayListP && !(owner && owner->IsRotation(false))) return;
    if (!VerifyChangeSong(1)) return;
    if (select && owner) {
        owner->Select();
        SDB_Selection one(owner);
        one.Insert(item->GetPLI_ID());
        SetSelection(one);
    }
    // same is true for the playing item itself, or, when a KJ rotation plays and the item comes
    // from a rotation, for an item with the same singer and song ID. Example: singer A's song 42
    // clicked in the rotation matches singer A's song 42 playing in the KJ rotation.
    bool same = false;
    if (CPlayList* playing = i_curPlayListP) {
        CPlayListItem* cur = playing->GetCurPliP();
        if (cur == item) {
            same = true;
        } else if (cur && owner && owner->GetSourceType() == kSourceDB_ROTATION &&
                   playing->GetSourceType() == kSourceDB_KJ_ROTATION) {
            same = cur->GetSinger() == item->GetSinger() && cur->GetSongID() == item->GetSongID();
        }
    }
    CSong* song = GetCurSong();
    if (same && song) {
        // Same item without an audio player or graphics timer: nothing happens. Playing: it
        // restarts through SetNotAtStart plus Previous. Stopped: it resumes through PlayPause.
        if (!song->i_audioPlayerP || !song->i_graphicsTimerP) return;
        if (song->IsPlaying()) {
            song->SetNotAtStart();
            SimulateClick(kBW_Previous, true, false);
        } else {
            SimulateClick(kBW_PlayPause, true, false);
        }
        return;
    }
    // A different item stops the current song first, optionally marking it sung, then clears the
    // playing list before PlayPause starts.
    if (song) {
        if (PrefBool("stopping a song marks it as sung", false)) SongFinishedPlaying(nullptr);
        StopSong(song, true, false);
    }
    i_curPlayListP = nullptr;
    SimulateClick(kBW_PlayPause, true, false);
    if (PrefBool("Bring Video Window to front when playing", false)) BringVideoToFront();
}

// Does nothing while a song plays; otherwise the item is double clicked with selection.
void CSongDatabase::PlaySingleImportedSong(CPlayListItem* item) {
    CSong* song = GetCurSong();
    if (song && song->IsPlaying()) return;
    DoubleClickedItem(item, true);
}
