#pragma once
// One entry of a playlist: a song, a singer (with the song the singer sings
// next) or a reference to another playlist. So far it holds its IDs and
// finds what they reference through the library.

#include <cstdint>

#include "playlists/CPlayList.h"

class CSinger;
class CSong;

class CPlayListItem {
public:
    CPlayListItem(CPlayList* owner, uint64_t pliID, SDB_kPLItem_Type type, unsigned long itemID,
                  unsigned long songID);
    virtual ~CPlayListItem() = default;
    CPlayListItem(const CPlayListItem&) = delete;
    CPlayListItem& operator=(const CPlayListItem&) = delete;

    uint64_t GetPLI_ID(bool = false) const { return i_pliID; }
    SDB_kPLItem_Type GetType() const { return i_type; }
    // The referenced ID: song, singer or playlist.
    unsigned long GetItemID(bool = false) const { return i_itemID; }
    // A song item's song, a singer item's next song; -2 when none.
    unsigned long GetSongID(bool = false) const { return i_songID; }
    void SetSongID(unsigned long songID) { i_songID = songID; }
    CPlayList* GetOwningPlaylist(bool = false) const { return i_ownerP; }

    // The library's song of GetSongID, or null.
    CSong* GetSong(bool = true) const;
    // A singer item's singer, or null.
    CSinger* GetSinger() const;
    // A playlist reference's list, or null.
    CPlayList* GetPlayList() const;

private:
    CPlayList* i_ownerP;
    uint64_t i_pliID;
    SDB_kPLItem_Type i_type;
    unsigned long i_itemID;
    unsigned long i_songID;
};
