#pragma once
// The main-thread end of a spool that writes for a song: the feed of a
// playing song's audio (kind -1), a load's cache writers (kind 8, two per
// load; 6 for a rip's single one) and a rip's caches (kinds 3 and 4). It
// finishes a load's caches once its last counting writer is done, and
// cleans up after a failed one so that the next play starts afresh.

#include "audio/CSpooler.h"
#include "songs/SongFileTypes.h"

class CSong;

class CSongLoadCompletion : public CS_MainThread_AbortProc {
public:
    // kind: an SDB_SongFileType, or -1 for the audio feed.
    CSongLoadCompletion(unsigned long songID, unsigned long plID, unsigned long pliID, int kind,
                        CSpooler* spooler);
    void operator()() override;

    unsigned long i_songID;
    unsigned long i_pl_ID;
    unsigned long i_pli_ID;
    int i_kind;

private:
    void AudioFeedEnded(CSong* song);
    void RipCacheEnded(CSong* song);
    void LoadWriterEnded(CSong* song);
};
