#pragma once
// The "Push Meta Que": queued metadata pushes, one song each (the element's
// data is the song ID), written on the queue's own worker, at most the
// preference's number at once and one song at a time under the library's
// push mutex.

#include "songs/CSong.h"
#include "threads/CMutex_ThreadQue.h"

class CSongDatabase;

class CMutex_ThreadQue_PushMeta : public CMutex_ThreadQue {
public:
    explicit CMutex_ThreadQue_PushMeta(CSongDatabase* db);
    ~CMutex_ThreadQue_PushMeta() override;

    void RunQue() override { CB_ActualRunQue(); }
    // Appends a push of the song; the caller has counted it.
    void PushSong(unsigned long songID, MetaPipeType type);
    // Drops a waiting push of the song; true when there was one.
    bool DropSong(unsigned long songID);

    // One push of the song, which ends the count its queuing began. A push
    // that answers 0 has reported the element done itself, or its zip will
    // when it ends (-16); a song gone meanwhile is done.
    int ElementProc(int status, CT_QueElement* element) override;
    // The status as it is.
    int ElementCompletion(int status, CT_QueElement* element) override;

private:
    CSongDatabase* i_dbP;
};
