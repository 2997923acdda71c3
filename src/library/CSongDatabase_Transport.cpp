// The transport as the library runs it: the buttons' actions and the play
// control. So far a simulated click is only logged; the actions grow here.

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "prefs/CPreferences.h"

void CSongDatabase::SimulateClick(BW_ControlType control, bool, bool) {
    Logf("SimulateClick %d\n", int(control));
}

bool CSongDatabase::SetPauseNextTrack(bool request) {
    const CPreferences* prefsP = CPreferences::Get();
    if (request || (prefsP && prefsP->GetAs_Bool("Pause between tracks", false))) i_pauseNextTrackB = true;
    return i_pauseNextTrackB;
}

void CSongDatabase::SongFinishedPlaying(CPlayListItem*) {}
