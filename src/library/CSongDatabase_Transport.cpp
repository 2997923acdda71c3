// The transport as the library runs it: the buttons' actions and the play
// control. So far a simulated click plays, pauses or stops the current
// song; the other actions grow here.

#include "audio/CAudioPlayer.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"

void CSongDatabase::SimulateClick(BW_ControlType control, bool, bool noAction) {
    Logf("SimulateClick %d\n", int(control));
    if (noAction) return;
    CSong* song = GetCurSong();
    if (!song) return;
    switch (control) {
    case kBW_PlayPause:
        if (CAudioPlayer* player = song->i_audioPlayerP) player->PlayPause(song->IsPlaying() ? kCAP_Pause : kCAP_Play);
        break;
    case kBW_Stop:
        StopSong(song, false, false);
        break;
    default:
        break;
    }
}

bool CSongDatabase::SetPauseNextTrack(bool request) {
    const CPreferences* prefsP = CPreferences::Get();
    if (request || (prefsP && prefsP->GetAs_Bool("Pause between tracks", false))) i_pauseNextTrackB = true;
    return i_pauseNextTrackB;
}

void CSongDatabase::SongFinishedPlaying(CPlayListItem*) {}
