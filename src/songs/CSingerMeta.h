#pragma once
// A singer's metadata: his own values ('SNGR' name, 'siID' ID, 'PSNT' here
// tonight, 'sgKJ' is the KJ, 'Twrl' row expanded, 'Date' last sung, 'tsng'
// times sung, 'nick', 'Spas' web password) and, one container per song, his
// own settings for that song ('PICH', 'TMPO', 'Date', 'tsng', 'rtng', ...).
// Every change is told to the singer, which reacts to it.

#include "songs/CMeta.h"

// What the containers tell their singer. The singer implements it; the songs
// layer knows no singers.
class CSingerMetaOwner {
public:
    virtual ~CSingerMetaOwner() = default;
    // A value of the singer's own container was set.
    virtual void CB_SetMetaValue_HasBeen(UInt32 key, CData* value) = 0;
    // A value of the singer's settings for a song was set.
    virtual void CB_SongMetaValue_HasBeen(unsigned long songID, UInt32 key, CData* value) = 0;
};

class CSingerMeta : public CMeta {
public:
    explicit CSingerMeta(CSingerMetaOwner* singer) : i_singerP(singer) {}

    CSingerMetaOwner* GetSinger() const { return i_singerP; }
    // 'nick': the name with its file-name substitutions undone, made for the
    // reader alone.
    CData* CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) override;
    void CB_ValueSet(UInt32 key, CData* value) override;

private:
    CSingerMetaOwner* i_singerP;
};

class CSingerSongMeta : public CMeta {
public:
    CSingerSongMeta(CSingerMetaOwner* singer, unsigned long songID) : i_singerP(singer), i_songID(songID) {}

    unsigned long GetSongID() const { return i_songID; }
    void CB_ValueSet(UInt32 key, CData* value) override;

private:
    CSingerMetaOwner* i_singerP;
    unsigned long i_songID;
};
