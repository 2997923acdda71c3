#pragma once
// The fade-out of a stopped song: a main-thread timer that lowers the
// playing stream's volume (and the CD+G picture's opacity) over "Crossfade
// Duration (seconds)", straight or, with "Use Linear audio fade (vs: log)"
// on, along the decibel line from 0 dB to -40 dB. When it is over it pauses
// the song's player and takes its audio down, unless the song has become
// the current song again meanwhile.

#include "threads/CMutex.h"
#include "threads/CT_Timer.h"

class CSong;

class CT_FadeAudio : public CT_Timer {
public:
    explicit CT_FadeAudio(CSong* song);
    ~CT_FadeAudio() override;

    int operator()() override;
    // One tick at that absolute time (seconds): -614 after the first,
    // -615 while the fade runs, -613 when it is over or cannot go on.
    int Tick(double now);
    // The gain at fraction c (1 down to 0) of the starting volume.
    static float Gain(float c, bool straight);

private:
    CSong* i_songP;
    double i_startTime = 0;
    double i_length;
    bool i_firstB = true;
    bool i_straightB;
    float i_startVolume = 1.0f;
    CMutex i_mutex;
};
