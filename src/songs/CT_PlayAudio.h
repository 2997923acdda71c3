#pragma once
// The "Audio PreRoll" worker of a song: its body loads the song on its own
// thread (CSong::Thread_PlayAudio); its completion, on the main thread,
// starts the graphics clock, cues the song and presses play, or stops the
// song when the load failed.

#include "threads/CT_Preemptive.h"

class CSong;

class CT_PlayAudio : public CT_Preemptive {
public:
    CT_PlayAudio(CSong* song, unsigned long plID, unsigned long pliID, float pitch, float tempo);
    int operator()(int status) override;
    int completion(int status) override;

    // Whether both of the song's caches were complete.
    bool i_cachedB = false;

private:
    unsigned long i_songID;
    unsigned long i_plID;
    unsigned long i_pliID;
    float i_pitch;
    float i_tempo;
};
