#pragma once
// What happens when a song has played to its end: a main-thread job named
// "PlayNext", posted as it is made (also on the main thread), plays the next
// song, stops, or repeats as the user's settings say. While the user tracks
// a control it waits 0.5 s and tries again.

#include "threads/CMainThreadProc.h"
#include "threads/CT_Timer.h"

class CMainThreadProc_PlayNext : public CMainThreadProc {
public:
    // Posts itself; the job deletes itself after it has run.
    CMainThreadProc_PlayNext();
    void operator()() override;
};

// Posts a new "PlayNext" once, 0.5 s after it is started.
class CMainThreadProc_PlayNext_Delay : public CT_Timer {
public:
    static constexpr double kDelaySeconds = 0.5;
    CMainThreadProc_PlayNext_Delay() : CT_Timer("CMainThreadProc_PlayNext_Delay", kDelaySeconds) {}
    int operator()() override;
};
