#pragma once
// Hands a loading song's graphics to the video windows: on the playback
// worker it gives a movie stream the tempo and start offset and opens the
// graphics stream; then, on the main thread while the worker waits, the
// song makes its CD+G player and attaches the ports.

#include "threads/CMainThreadProc.h"

class CSong;

class CMainThread_WireUpGraphicsPorts : public CMainThreadProc {
public:
    // status is in and out: nothing runs unless it is 0.
    CMainThread_WireUpGraphicsPorts(CSong* song, int* status, float pitch, float tempo);
    // The worker's half, then the main thread's, waited for.
    void Run();
    void operator()() override;

private:
    CSong* i_songP;
    float i_pitch;
    float i_tempo;
    int* i_statusP;
};
