#pragma once
// The running totals of a list that the status line shows: duration (CD
// frames, 1/75 s) and size, with the whole list's totals kept apart, and for
// a rotation its manual order and the current item's place in it. So far a
// pass only gathers what its items add; the texts come with the summaries.

#include <cstdint>
#include <vector>

#include "library/SDB_Selection.h"

class CPlayList;
class CSong;
struct SummaryBlock;

class CPlaylistSummary {
public:
    explicit CPlaylistSummary(CPlayList& pl);

    // Totals the list afresh (grown with the summaries; so far nothing).
    void PLS_Update() {}
    // A pass: begins with empty totals, adds songs or blocks of SQL totals,
    // ends with the number of entries it covered.
    void PLS_Start();
    void PLS_SummarizeBlock(const std::vector<SummaryBlock>& blocks, bool withSizes);
    void PLS_End(unsigned long count);
    unsigned long GetCount() const { return i_count; }
    // The totals become (or stop being) the whole list's.
    void PLS_StoreFullList();
    void PLS_RestoreFullList();

    // Adds, when countDuration, one song's length; nothing for no song.
    void PLS_AddSummarySong(CSong* song, bool countDuration);
    CPlayList* GetPlayList() const { return i_plP; }
    void AddDuration(UInt32 frames) { i_duration += frames; }
    UInt32 GetFullDuration() const { return i_fullDuration; }
    UInt64 GetFullSize() const { return i_fullSize; }
    const SuperString& GetSummaryText() const { return i_summaryText; }
    const SuperString& GetTimeText() const { return i_timeText; }
    UInt32 GetDuration() const { return i_duration; }
    UInt64 GetSize() const { return i_size; }
    SDB_Selection& GetRotationOrder() { return i_rotationOrder; }
    // The current item's index in the rotation order; SDB_Index_NONE none.
    long GetCurrentPosition() const { return i_currentPos; }
    void SetCurrentPosition(long pos) { i_currentPos = pos; }

private:
    CPlayList* i_plP;
    UInt32 i_fullDuration = 0;
    UInt32 i_duration = 0;
    UInt64 i_fullSize = 0;
    UInt64 i_size = 0;
    SuperString i_summaryText;
    SuperString i_timeText;
    SDB_Selection i_rotationOrder;
    long i_currentPos = long(SDB_Index_NONE);
    unsigned long i_count = 0;
};
