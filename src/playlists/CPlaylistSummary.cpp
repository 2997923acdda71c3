#include "playlists/CPlaylistSummary.h"

#include "playlists/CPlayList.h"
#include "songs/CSong.h"
#include "storage/SVDatabase.h"

CPlaylistSummary::CPlaylistSummary(CPlayList& pl) : i_plP(&pl), i_rotationOrder(&pl) {}

void CPlaylistSummary::PLS_AddSummarySong(CSong* song, bool countDuration) {
    if (song && countDuration) i_duration += song->GetDuration();
}

void CPlaylistSummary::PLS_Start() {
    i_duration = 0;
    i_size = 0;
}

void CPlaylistSummary::PLS_SummarizeBlock(const std::vector<SummaryBlock>& blocks, bool withSizes) {
    for (const SummaryBlock& block : blocks) {
        if (block.i_duration > 0) i_duration += UInt32(block.i_duration);
        if (withSizes && block.i_size > 0) i_size += UInt64(block.i_size);
    }
}

void CPlaylistSummary::PLS_End(unsigned long count) {
    i_count = count;
}

void CPlaylistSummary::PLS_StoreFullList() {
    i_fullDuration = i_duration;
    i_fullSize = i_size;
}

void CPlaylistSummary::PLS_RestoreFullList() {
    i_duration = i_fullDuration;
    i_size = i_fullSize;
    PLS_End(i_plP ? i_plP->size() : 0);
}
