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
    CSong* song = i_dbP->GetSong_NoIdle(SongIDOf(element));
    if (!song) return status;
    ScMutex writing(&i_dbP->i_pushMutex);
    return song->PushMetaDataNow_i_mean_right_now_no_zip(static_cast<MetaPipeType>(element->i_data2));
}

int CMutex_ThreadQue_PushMeta::ElementCompletion(int status, CT_QueElement* element) {
    if (CSong* song = i_dbP->GetSong_NoIdle(SongIDOf(element))) song->SetPushing(kMetaPipe_NONE, "CB_S_QueElem");
    return status;
}
