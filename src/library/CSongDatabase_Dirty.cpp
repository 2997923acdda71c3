// The dirty mark, which the application's idle save reads, and the
// library's idle step near the end of each song.

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "library/LibraryPrefs.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// A worker's mark, run on the main thread in the order marks were posted.
class MT_SetDirty : public CMainThreadProc {
public:
    // A null reason becomes the empty text, which SetDirty reads as no reason.
    MT_SetDirty(bool dirty, const char* because)
        : CMainThreadProc("set dirty"), i_dirtyB(dirty), i_because(because ? because : "") {}
    void operator()() override {
        // If the database is gone when this runs, the mark is dropped.
        if (CSongDatabase* db = CSongDatabase::Get()) db->SetDirty(i_dirtyB, i_because.utf8_cstr());
    }

private:
    bool i_dirtyB;
    SuperString i_because;
};

class MT_ForceDirtyProc : public CMainThreadProc {
public:
    MT_ForceDirtyProc(const char* because, CPlayList* list)
        : CMainThreadProc("force dirty"), i_because(because ? because : ""), i_listP(list) {}
    void operator()() override {
        ScSetDirtyOK on(true);
        AssertMainThread_PleaseCrash();
        // A given list marks only that list; with none, the whole database is marked with the
        // reason.
        if (i_listP)
            CPlayList::SetDirty(i_listP, true);
        else if (CSongDatabase* db = CSongDatabase::Get())
            db->SetDirty(true, i_because.utf8_cstr());
    }

private:
    SuperString i_because;
    CPlayList* i_listP;
};

} // namespace

// On a preemptive (worker) thread the mark is handed to the main thread as an MT_SetDirty and this
// call returns at once, so the mark lands on a later main-thread turn. On the main thread nothing
// happens without gApp or while it refuses marks. Otherwise the idle save timer hears of every
// call, even one that leaves the state unchanged.
void CSongDatabase::SetDirty(bool dirty, const char* because) {
    if (IsPreemptiveThread()) {
        (new MT_SetDirty(dirty, because))->call(kCMT_Async);
        return;
    }
    SS_ASSERT(gApp);
    if (!gApp || !gApp->CanSetDirty()) return;
    gApp->IdleTimer_Save_SetDirty(dirty);
    // A worker's missing reason arrives as the empty text: no reason.
    if (because && *because) {
        if (dirty) {
            // Only the first reasoned mark is logged; later ones stay quiet until a reasoned clear
            // resets the flag.
            if (!i_dirtyReasonB) Logf("** Database dirty because: %s\n", because);
            i_dirtyReasonB = true;
            if (Hooks().pushNotify) Hooks().pushNotify(5);
        } else {
            i_dirtyReasonB = false;
        }
    }
    // Worked case: dirty with a reason, then SetDirty(false, nullptr) gives false || true, so the
    // mark stays; SetDirty(false, "saved") first clears the reason flag, so the mark clears.
    if (dirty == i_dirtyB) return;
    // Clearing without a reason keeps a reasoned mark.
    i_dirtyB = dirty || i_dirtyReasonB;
    ILibraryUi* ui = GetUi();
    if (ui && ui->HasBrowserWindow()) ui->SetWindowDirty(i_dirtyB);
}

// Posts even when called on the main thread, so the mark always comes on a later turn.
void CSongDatabase::MT_ForceDirty(const char* because, CPlayList* list) {
    (new MT_ForceDirtyProc(because, list))->call(kCMT_Async);
}

void CSongDatabase::Idle() {
    CSong* cur = GetCurSong();
    const float threshold = PrefFloat("Percent song done to show messenger rotation", 0.88f);
    // Below the threshold (0.88 by default), with no song, or while editing, the three
    // once-per-song flags are reset, so the next song's end can fire them again.
    if (!cur || cur->GetProgress_Percent(true) < threshold || i_editingB.Get()) {
        i_rotationShownB = i_messengerShownB = i_preCachedB = false;
        return;
    }
    const short repeat = i_curPlayListP ? i_curPlayListP->GetRepeatSetting() : 0;
    const bool songRepeat = repeat == 2;

    if (PrefBool("Show Rotation Between Songs", true)) {
        const double remaining = cur->GetProgress_Seconds(true, true);
        const float limit = PrefFloat("Show Rotation when less than time remaining (seconds)", 3.0f);
        // The flag is set even when the rotation is suppressed, so it fires at most once per song
        // end.
        if (remaining < limit && !i_scrubbingB.Get() && !i_rotationShownB) {
            i_rotationShownB = true;
            if (!songRepeat && !cur->IsShowScreenSong() && Hooks().toggleShowScreen)
                Hooks().toggleShowScreen(PrefFloat("Show Rotation Duration (seconds)", 10.0f));
        }
    }
    // The messenger goes as soon as the threshold is passed, not when little time remains.
    if (PrefBool("Show Messenger Rotation Between Songs", true) && !i_messengerShownB) {
        i_messengerShownB = true;
        if (!songRepeat && !cur->IsPlayingPreview()) ShowMessengerRotation(false);
    }
    if (!i_preCachedB) {
        PreCache();
        i_preCachedB = true;
    }
}

void CSongDatabase::PreCache() {
    // Only a next song that differs from the current one is cached.
    if (i_noPreCacheB || !PrefBool("pre-cache next song", true)) return;
    CPlayListItem* next = GetNextSong();
    if (!next) return;
    CSong* song = next->GetSong(true);
    if (song && song != GetCurSong()) song->Cache(next->GetOwningPlaylist(), false);
}
