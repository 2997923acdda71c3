#pragma once
// The running totals of a list that the status line shows: how many songs
// (singers, stores), their size and duration (CD frames, 1/75 s) and the clock
// time the list would end if played from now. The whole list's totals are
// kept apart, so that a search can show its own and put the list's back.
// For a rotation a pass also holds the manual order and the current item's
// place in it: singers before the current one do not count, the current
// singer's song only with what remains of it.
//
// A pass may run on a worker (a search's filter task); only its texts and the
// status line are bound to the main thread, where the playlist's own summary
// ends its pass.

#include <cstdint>
#include <vector>

#include "foundation/SuperString.h"
#include "library/SDB_Selection.h"

class CPlayList;
class CSong;
struct SummaryBlock;

class CPlaylistSummary {
public:
    // Empty totals; a summary other than the playlist's own starts as a copy
    // of the playlist's.
    explicit CPlaylistSummary(CPlayList& pl);
    CPlaylistSummary(const CPlaylistSummary& other);
    // Copies totals, texts, rotation order and position; the full-list
    // totals only from the playlist's own summary. The playlist stays.
    CPlaylistSummary& operator=(const CPlaylistSummary& other);

    // A pass: start, add songs or SQL blocks, end with the count.
    void PLS_Start();
    // Adds the song's size and, when countDuration, its length; nothing for
    // no song.
    void PLS_AddSummarySong(CSong* song, bool countDuration);
    // Adds the trimmed lengths and, withSizes, the sizes of the blocks.
    void PLS_SummarizeBlock(const std::vector<SummaryBlock>& blocks, bool withSizes);
    // Builds the texts for count entries. The playlist's own summary on a
    // worker hands this to the main thread.
    void PLS_End(unsigned long count);
    // A whole pass over the playlist (song lists and rotations), whose
    // totals become the full-list totals.
    void PLS_Update();
    void PLS_StoreFullList();
    // The full-list totals become current again, the texts rebuilt.
    void PLS_RestoreFullList();

    // The status line: "N / " for N selected items, then the summary text.
    SuperString PLS_GetString() const;
    // The clock time at which the duration ends from now.
    SuperString PLS_GetString_EndTime() const;
    // The duration text, " - " and the end time; empty for no duration.
    const SuperString& PLS_GetString_DurationAndEndTime() const { return i_timeText; }
    bool IsFromPlaylist() const;

    CPlayList* GetPlayList() const { return i_plP; }
    // The entries the last completed pass covered.
    unsigned long GetCount() const { return i_count; }
    void AddDuration(UInt32 frames) { i_duration += frames; }
    UInt32 GetFullDuration() const { return i_fullDuration; }
    UInt64 GetFullSize() const { return i_fullSize; }
    const SuperString& GetSummaryText() const { return i_summaryText; }
    const SuperString& GetTimeText() const { return i_timeText; }
    UInt32 GetDuration() const { return i_duration; }
    UInt64 GetSize() const { return i_size; }
    SDB_Selection& GetRotationOrder() { return i_rotationOrder; }
    // The current item's index in the rotation order: 0 without a current
    // item, SDB_Index_NONE when it is not in that order.
    long GetCurrentPosition() const { return i_currentPos; }
    void SetCurrentPosition(long pos) { i_currentPos = pos; }

private:
    void CopyFrom(const CPlaylistSummary& other);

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
