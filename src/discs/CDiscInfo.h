#pragma once
// What the library reads a disc's cached track list into: the disc record
// with its track entries, the entry being filled for the current item, and
// how items are matched to the disc's tracks (by sort index or by length).

#include <vector>

#include "discs/FDB_Records.h"
#include "platform/files/FSRef.h"

class CPlayList;

class CDiscInfo {
public:
    enum MatchType : int {
        kMatch_None = 0,
        kMatch_SortIndex = 1, // the item's 'stIx' is its track
        kMatch_Duration = 2,  // the item's 'drtn' names its track among the lengths
    };

    CDiscInfo() = default;
    // Prepares the information of a disc (volume) or disc image.
    int Init(FDB_DiscRec* record, CPlayList* list, short volume, const FSRef* image);

    FDB_DiscRec i_rec;
    // The entry the current item fills; its album carries the disc title.
    FDB_Entry i_entry;
    // The disc's audio track lengths in sectors.
    std::vector<UInt32> i_lengths;
    MatchType i_mode = kMatch_None;
    // The current item's sort index and duration; -1 when it has none.
    long i_trackL = -1;
    long i_durationL = -1;
    short i_volRefNum = 0;
    FSRef i_image;
};
