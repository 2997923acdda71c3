#pragma once
// The end of a zip of a song's files: on the main thread it closes the
// song's open zip, ends the push counts that waited for the zip (the one
// that started it and every push folded into it) and reports the push that
// started it done to the "Push Meta Que".

#include "audio/CSpooler.h"
#include "platform/files/FSRef.h"

class CSong;

class CSong_ZipCompletion : public CS_MainThread_AbortProc {
public:
    // Becomes the song's pending zip completion; with count the push that
    // starts the zip is the first of the counts it ends.
    CSong_ZipCompletion(CSong* song, const FSRef& destinationFolder, bool count);
    void operator()() override;

    CSong* i_songP;
    // Where the new zip goes when it cannot replace the old one in place.
    FSRef i_destination;
    // Push counts to end when the zip is done.
    SInt64 i_rePushCount;
};
