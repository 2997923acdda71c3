#pragma once
// The metadata of one row of a list. A row stands for a song, a singer or
// another list; the lists, the clipboard, the scripting and the web server
// read and write its keys here without knowing where each lives: in the
// song's container (title, artist, files), the singer's own container
// (name, present), the singer's settings for the song (pitch, tempo,
// rating) or the row's own container (its place and list). The row's own
// place keys are computed, and rows compare by them.

#include "songs/CMeta.h"

class CPlayListItem;

class CMeta_PLItem : public CMeta {
public:
    // Where a key of the row lives.
    enum LocationType : short {
        kLoc_None = 0,              // not available for this row
        kLoc_Song = 1,              // the song's container
        kLoc_Singer = 2,            // the singer's own container
        kLoc_Settings = 3,          // the settings singer's settings for the song, else the song's
        kLoc_SettingsElseSong = 4,  // as 3, the song's container answering what the singer lacks
        kLoc_SingerPlaylist = 5,    // computed: the singer's list's ID
        kLoc_Self = 6,              // this container
    };

    // The row is not owned.
    explicit CMeta_PLItem(CPlayListItem* item) : i_pliP(item) {}

    CPlayListItem* GetItem() const { return i_pliP; }
    LocationType GetMetaType(UInt32 key, bool forSet);
    // The row's song; a singer's row of the venue without one stands for the
    // first song of his Tonight list. -2 when none. idle: the screen may
    // update first.
    unsigned long GetSongID(bool idle);

    CData* GetData(UInt32 key, bool willRelease, char mode) override;
    // 'piIx', 'stIx' and 'plID', made for the reader alone.
    CData* CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) override;
    // The place keys 'stIx' and 'piIx' (and a spec without keys) end the
    // chain by the rows' places; every other key compares as values do.
    int p_Compare(CMeta* otherP, CM_SortSpec& spec) override;

    using CMeta::SetValue;
    // 'SRCE' renames the row's singer or list to a unique name.
    bool SetValue(UInt32 key, CFStringRef text) override;
    bool SetValue(UInt32 key, long value) override;
    bool SetValue(UInt32 key, BoolValueType value) override;
    bool SetValue(UInt32 key, double value) override;

private:
    // Sets through the container of the key's location; the row's own
    // container takes the value through base, whose answer is not passed on.
    template <class SetOn, class SetSelf>
    bool Route(LocationType code, SetOn setOn, SetSelf setSelf);

    CPlayListItem* i_pliP;
};
