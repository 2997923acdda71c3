/*
 * Keeps the record's disc, the volume and any image given.
 */
#include "discs/CDiscInfo.h"

int CDiscInfo::Init(FDB_DiscRec* record, CPlayList*, short volume, const FSRef* image) {
    if (record) i_rec.disc = record->disc;
    i_volRefNum = volume;
    if (image) i_image = *image;
    return 0;
}
