#include "library/CMutex_ThreadQue_PushMeta.h"

#include <cstdint>

#include "library/CSongDatabase.h"

namespace {

void* SongData(unsigned long songID) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(songID));
}

unsigned long SongIDOf(const CT_QueElement* element) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(element->i_dataP));
}

} // namespace

CMutex_ThreadQue_PushMeta::CMutex_ThreadQue_PushMeta(CSongDatabase* db)
    : CMutex_ThreadQue("Push Meta Que", false, true), i_dbP(db) {}

CMutex_ThreadQue_PushMeta::~CMutex_ThreadQue_PushMeta() {
    StopWorker();
}

void CMutex_ThreadQue_PushMeta::PushSong(unsigned long songID, MetaPipeType type) {
    CT_QueElement element;
    element.i_queP = this;
    element.i_proc = &CMutex_ThreadQue::CB_S_Operator;
    element.i_completion = &CMutex_ThreadQue::CB_S_ThreadQCompletion;
    element.i_dataP = SongData(songID);
    element.i_data2 = type;
    push_back(element);
}

bool CMutex_ThreadQue_PushMeta::DropSong(unsigned long songID) {
    return pop_elem(SongData(songID));
}

int CMutex_ThreadQue_PushMeta::ElementProc(int status, CT_QueElement* element) {
    CSong* song = nullptr;
    {
        // Found and held under the map's lock: a song removed meanwhile
        // waits in its Dispose until the push lets it go.
        ScMutex map(&i_dbP->i_songMap);
        song = i_dbP->GetSong_NoIdle(SongIDOf(element));
        if (song) ++song->i_workerHolds;
    }
    if (!song) return 0;
    struct Release {
        CSong* songP;
        ~Release() { --songP->i_workerHolds; }
    } release{song};
    Progress_UpdateVerb(song->GetName(kCS_Name_Plain).ref());
    if (status == 0) {
        ScMutex writing(&i_dbP->i_pushMutex);
        MetaPipeType type = song->GetPipeType();
        // A bad-song list dropped the recorded kind since this was queued.
        if (type == kMetaPipe_NONE) type = static_cast<MetaPipeType>(element->i_data2);
        status = song->PushMetaDataNow_low_level(type);
    }
    song->SetPushing(kMetaPipe_NONE, "CB_S_QueElem");
    // The push reported the element done itself, or its zip will.
    return status == 0 ? kQue_StillRunning : status;
}

int CMutex_ThreadQue_PushMeta::ElementCompletion(int status, CT_QueElement*) {
    return status;
}
