/*
 * Keeps the song by ID, not by pointer, and looks it up again on each side. A song gone meanwhile
 * ends the body with kFS_FileNotFound and the completion with its status unchanged. The body
 * passes any nonzero incoming status straight through. The completion checks the load and stops
 * the song synchronously on failure; otherwise it starts the graphics timer, cues the song,
 * applies its volume and launch file, and presses play unless the next song is to stay paused.
 */
#include "songs/CT_PlayAudio.h"

#include "audio/CAudioPlayer.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "prefs/CPreferences.h"
#include "prefs/PrefHooks.h"
#include "songs/CMainThreadProc_StopSong.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

bool PrefBool(const char* key, bool fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Bool(key, fallback) : fallback;
}

CSong* SongOf(unsigned long songID) {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? db->GetSong_NoIdle(songID) : nullptr;
}

} // namespace

CT_PlayAudio::CT_PlayAudio(CSong* song, unsigned long plID, unsigned long pliID, float pitch, float tempo)
    : i_songID(song->GetSongID()), i_plID(plID), i_pliID(pliID), i_pitch(pitch), i_tempo(tempo) {}

int CT_PlayAudio::operator()(int status) {
    if (status != 0) return status;
    CSong* song = SongOf(i_songID);
    if (!song) return kFS_FileNotFound;
    // i_cachedB is written by the load on the worker thread.
    return song->Thread_PlayAudio(i_plID, i_pliID, i_pitch, i_tempo, &i_cachedB);
}

int CT_PlayAudio::completion(int status) {
    CSong* song = SongOf(i_songID);
    CSongDatabase* db = CSongDatabase::Get();
    if (!song || !db) return status;
    Logf("Audio PreRoll completion started for %s (result: %ld)\n", song->GetLogStr().utf8_cstr(), long(status));
    CAudioPlayer* player = song->i_audioPlayerP;
    // Success needs all five: a zero status, a zero spool status, a player, no play error and no
    // chain start error.
    const bool ok = status == 0 && song->i_spoolStatus.Get() == 0 && player && player->GetPlayError() == 0 &&
                    player->GetChain().GetStartErr() == 0;
    if (!ok) {
        CSong* current = db->GetCurSong();
        if (current == song)
            Log("### no audio player");
        else if (current)
            Logf("### another song is playing (%s)\n", current->GetLogStr().utf8_cstr());
        else
            Log("### there is no playing song to stop\n");
        (new CMainThreadProc_StopSong(song, true))->call(kCMT_Sync);
        return status;
    }
    // When the library asks to pause the next song, it is zoomed to pause and play is not pressed.
    const bool start = !db->i_pauseNextB;
    song->SetGraphicsTimer();
    if (!start) song->ZoomOnPlayPause(kCAP_Pause);
    song->AutoCue();
    if (song->IsPlaying() && PrefBool("Pause between tracks", false)) db->HideTemplate();
    // A spool status set during the steps above ends the completion before the volume, launch and
    // play steps.
    if (song->i_spoolStatus.Get() != 0) return status;
    const float volume = float(song->GetMeta()->GetAsDouble(FourCC("volm")));
    // A stored volume of 0 counts as none, and the application volume is left alone.
    if (volume != 0) {
        if (const auto setVolume = PrefHooks().setAppVolume) setVolume(0, volume);
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RefreshControl(BW_ControlType(8));
    }
    // With the preference on (the default), the launch file waits for the un-pause. Off, it opens
    // now.
    const bool launchOnPlay = PrefBool("Open launch file only when un-paused", true);
    player->SetLaunchPending(launchOnPlay);
    if (!launchOnPlay) db->DoLaunchFile(song);
    if (start) db->SimulateClick(kBW_PlayPause, true, false);
    Log("PushNotify 3");
    // Runs after play is pressed, on both the playing and the paused paths.
    db->PreCache();
    return status;
}
