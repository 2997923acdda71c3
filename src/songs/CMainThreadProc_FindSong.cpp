/*
 * Reports a song as not found, from the main thread. The constructor clears the status and runs
 * the procedure synchronously, so the status is final when it returns. The song is logged only
 * when asking was requested.
 */
#include "songs/CMainThreadProc_FindSong.h"

#include "foundation/Log.h"
#include "platform/files/FSRef.h"
#include "songs/CSong.h"

CMainThreadProc_FindSong::CMainThreadProc_FindSong(int* status, CSong* song, bool ask, bool)
    : CMainThreadProc("find song", true), i_statusP(status), i_songP(song), i_askB(ask) {
    if (i_statusP) *i_statusP = 0;
    // The caller waits here until the procedure has run.
    call(kCMT_Sync);
}

void CMainThreadProc_FindSong::operator()() {
    if (i_askB && i_songP)
        Logf("The song \xE2\x80\x9C%s\xE2\x80\x9D is missing; it cannot be looked for yet\n",
             i_songP->GetName(kCS_Name_Plain).utf8_cstr());
    if (i_statusP) *i_statusP = kFS_FileNotFound;
}
