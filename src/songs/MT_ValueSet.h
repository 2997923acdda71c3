#pragma once
// The main-thread work a metadata change of a song sets off: one playlist
// action for every list that holds the song (16: drop its prepared burn
// image, 17: recompute its summary) or the scheduling of a push of the
// song's metadata to its files. Always posted, so that it runs after the
// change that made it, and looked up by song ID when it runs.

#include "threads/CMainThreadProc.h"

enum MetaPipeType : int;
enum SDB_ForEachType : int;

class MT_ValueSet : public CMainThreadProc {
public:
    MT_ValueSet(unsigned long songID, SDB_ForEachType action);
    // The push form: the pending push is recorded on the song and the proc
    // posted. Discarded (after an assertion) when the song is not in the
    // library.
    static void Post(unsigned long songID, MetaPipeType kind);

    // A proc of song -1 is deleted instead of run.
    void call(CMT_CallType type) override;
    void operator()() override;

    unsigned long GetSongID() const { return i_songID; }

private:
    MT_ValueSet(unsigned long songID, MetaPipeType kind);

    unsigned long i_songID;
    SDB_ForEachType i_action;
    MetaPipeType i_pipeType;
};
