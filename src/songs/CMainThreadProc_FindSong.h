#pragma once
// Lets the user locate a song whose files are missing, on the main thread
// (synchronously from a worker). The dialog that asks comes with the
// missing-song warnings; until then the song counts as not found and the
// status is -43, as when asking is not allowed.

#include "threads/CMainThreadProc.h"

class CSong;

class CMainThreadProc_FindSong : public CMainThreadProc {
public:
    // Runs at once; status receives 0 when the song was found, else -43.
    CMainThreadProc_FindSong(int* status, CSong* song, bool ask, bool waitForPlay);
    void operator()() override;

private:
    int* i_statusP;
    CSong* i_songP;
    bool i_askB;
};
