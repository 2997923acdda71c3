#include "playlists/CPlayListItem.h"

#include "library/CSongDatabase.h"

CPlayListItem::CPlayListItem(CPlayList* owner, uint64_t pliID, SDB_kPLItem_Type type, unsigned long itemID,
                             unsigned long songID)
    : i_ownerP(owner), i_pliID(pliID), i_type(type), i_itemID(itemID), i_songID(songID) {}

CSong* CPlayListItem::GetSong(bool) const {
    CSongDatabase* db = i_ownerP ? i_ownerP->GetDB() : nullptr;
    if (!db || i_songID == SDB_kUninitializedID) return nullptr;
    return db->GetSong_NoIdle(i_songID);
}

CSinger* CPlayListItem::GetSinger() const {
    CSongDatabase* db = i_ownerP ? i_ownerP->GetDB() : nullptr;
    if (!db || i_type != SDB_kPLItem_SINGER) return nullptr;
    return db->GetSinger(i_itemID);
}

CPlayList* CPlayListItem::GetPlayList() const {
    CSongDatabase* db = i_ownerP ? i_ownerP->GetDB() : nullptr;
    if (!db || i_type != SDB_kPLItem_PLAYLIST) return nullptr;
    return db->GetPlayList(i_itemID);
}
