#pragma once
// Finds where the audible part of a song ends: once the song's audio cache
// is written, the last quarter is scanned backwards for the last frame
// louder than "Auto Cue Threshold (0..1) (smaller is more sensitive)"; that
// place, in 1/300 s less the crossfade, becomes the song's 'ssNd'. Nothing
// is stored when the last quarter is silent or the result is not positive.

#include "threads/CT_Preemptive.h"

class CSong;
class CSpooler;

class CSkipSilenceEnd : public CT_Preemptive {
public:
    // Takes over one reference to the spooler.
    CSkipSilenceEnd(CSong* song, CSpooler* spooler);
    ~CSkipSilenceEnd() override;
    int operator()(int status) override;

    // The 'ssNd' of a last loud frame at that index; 0 or less: none.
    static long EndPosition(unsigned long frameIndex, float crossfadeSeconds);

private:
    CSong* i_songP;
    CSpooler* i_spoolerP;
};
