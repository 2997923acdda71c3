/*
 * Only the song's ID and the quiet flag cross to the main thread, where the library stops the
 * song.
 */
#include "songs/CMainThreadProc_StopSong.h"

#include "library/CSongDatabase.h"
#include "songs/CSong.h"

CMainThreadProc_StopSong::CMainThreadProc_StopSong(CSong* song, bool quiet)
    : CMainThreadProc("stop"), i_songID(song ? song->GetSongID() : 0), i_quietB(quiet) {}

void CMainThreadProc_StopSong::operator()() {
    CSongDatabase* db = CSongDatabase::Get();
    if (CSong* song = db ? db->GetSong_NoIdle(i_songID) : nullptr) db->StopSong(song, i_quietB, false);
}
