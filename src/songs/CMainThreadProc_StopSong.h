#pragma once
// Stops a song through the library, on the main thread: at once there,
// posted from a worker. The song is looked up again by its ID when the
// procedure runs, so a song gone meanwhile is left alone.

#include "threads/CMainThreadProc.h"

class CSong;

class CMainThreadProc_StopSong : public CMainThreadProc {
public:
    CMainThreadProc_StopSong(CSong* song, bool quiet);
    void operator()() override;

private:
    unsigned long i_songID;
    bool i_quietB;
};
