/*
 * Runs in two halves. Run prepares the movie and opens the graphics stream on the worker. It then
 * has the main thread start the audio synchronously. Each half does nothing once the shared status
 * holds an error.
 */
#include "songs/CMainThread_WireUpGraphicsPorts.h"

#include "display/CAS_QtVideo.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"

CMainThread_WireUpGraphicsPorts::CMainThread_WireUpGraphicsPorts(CSong* song, int* status, float pitch, float tempo)
    : CMainThreadProc("CMainThread_WireUpGraphicsPorts"), i_songP(song), i_pitch(pitch), i_tempo(tempo),
      i_statusP(status) {}

void CMainThread_WireUpGraphicsPorts::Run() {
    if (*i_statusP == 0) {
        if (CSpooler* stream = i_songP->i_graphicsFile.i_videoP) {
            if (CAS_QtVideo* movie = i_songP->GetVideo_CAS()) {
                CPreferences* prefs = CPreferences::Get();
                // The global slip is divided by 300 before it is added to the song's own slip.
                const float globalSlip = prefs ? float(prefs->GetGlobalSlip()) / 300.0f : 0.0f;
                movie->SetParams(i_songP, i_tempo, i_songP->GetSlip() + globalSlip);
            }
            int size = 0;
            *i_statusP = stream->open(false, &size);
            if (*i_statusP == 0) {
                i_songP->i_graphicsFile.i_openB = true;
                // The opened size counts six bytes per packet: 600 bytes give 100 packets.
                i_songP->i_graphicsFile.i_totalPackets = size / 6;
            }
        }
    }
    // After a failure the procedure disposes of itself. Otherwise the main thread runs operator(),
    // and its audio result replaces the status.
    if (*i_statusP == 0) call(kCMT_Sync);
    else Dispose();
}

void CMainThread_WireUpGraphicsPorts::operator()() {
    *i_statusP = i_songP->MainThread_CB_PlayAudio(*i_statusP, i_pitch, i_tempo);
}
