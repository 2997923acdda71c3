#pragma once
// A singer's metadata: his own values ('SNGR' name, 'siID' ID, 'PSNT' here
// tonight, 'sgKJ' is the KJ, 'Twrl' row expanded, 'pStt' sort to top,
// 'Date' last sung, 'tsng' times sung, 'Spas' web password) and, one
// container per song, his own settings for that song ('PICH', 'TMPO',
// 'Date', 'tsng', 'rtng', 'colr', ...). Songs he has no settings for are
// answered by one shared read-only container of defaults. Every change is
// told to the singer, which reacts to it.

#include "platform/files/FSRef.h"
#include "songs/CMeta.h"

// What the containers ask of their singer. The singer implements it; the
// songs layer knows no singers.
class CSingerMetaOwner {
public:
    virtual ~CSingerMetaOwner() = default;
    // A value of the singer's own container was set.
    virtual void CB_SetMetaValue_HasBeen(UInt32 key, CData* value) = 0;
    // A value of the singer's settings for a song was set.
    virtual void CB_SongMetaValue_HasBeen(unsigned long songID, UInt32 key, CData* value) = 0;
    // Whether he may be marked absent now; the user may be asked.
    virtual bool CB_MayMarkAbsent() = 0;
    // His folder as it is now; a status.
    virtual int CB_FindFolder(FSRef* out) = 0;
    // The container of the first song of his Tonight list, or null.
    virtual CMeta* CB_FirstSongMeta() = 0;
    // The live items of his Tonight list.
    virtual long CB_CountTonight() = 0;
};

class CSingerMeta : public CMeta {
public:
    explicit CSingerMeta(CSingerMetaOwner* singer) : i_singerP(singer) {}

    CSingerMetaOwner* GetSinger() const { return i_singerP; }
    // 'name', 'arts', 'albm', 'drtn' and 'Frmt' are those of the first song
    // of his Tonight list (none while it is empty): his row shows what he
    // sings next.
    CData* GetData(UInt32 key, bool willRelease, char mode) override;
    // 'SNmS': the songs in his Tonight list; 'nick': the name with its
    // file-name substitutions undone. Both made for the reader alone.
    CData* CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut) override;
    using CMeta::SetValue;
    // Before a new 'SNGR' the folder of the old name is looked up, for the
    // rename that follows the change.
    bool SetValue(UInt32 key, CFStringRef text) override;
    // 'PSNT' false may be refused (the singer on turn): false, unchanged.
    bool SetValue(UInt32 key, BoolValueType value) override;
    void CB_ValueSet(UInt32 key, CData* value) override;

    // The folder lookup before the name was last set: its status (0 when it
    // was skipped) and the folder as it was.
    int i_folderErr = 0;
    FSRef i_folderRef;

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

// The settings of a song a singer has none for: every key reads its
// default. One for the process, made on first use and kept; a value set on
// it is refused with an error alert.
class CSingerNullSongMeta : public CMeta {
public:
    static CSingerNullSongMeta* Get();

    bool SetData(UInt32 key, CData* valueP, bool force) override;
    void CB_ValueSet(UInt32 key, CData* value) override;

private:
    CSingerNullSongMeta() = default;
};
