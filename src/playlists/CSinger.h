#pragma once
// A singer of the venue: a name, a nickname, a web password, the present and
// KJ flags, his own settings per song and three song lists, Tonight (what he
// will sing), Favorites and History (what he has sung). The library owns
// every singer; the sources tree shows him as his own list (source type 14)
// under the venue list, holding three reference items that stand for the
// three lists, in that order.
//
// His folder is "Venues/<venue>/Singers/<singer>" in the library folder, with
// "Singer.xml" and a file per list. Names from outside (the web server, a
// rename) never leave that folder: the folder name is one component, no dot
// file, no control characters, short enough for the trash.
//
// Made, changed and disposed on the main thread; the saving flag is read from
// any thread.

#include <map>
#include <vector>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "songs/CSingerMeta.h"
#include "threads/CMutex.h"

class CPlayList;
class CPlayListItem;
class CSong;
class CSongDatabase;

// How GetSongMeta answers for a song without settings.
enum CS_SongMetaType : int {
    kCS_SongMeta_Defaults = 0, // the shared read-only defaults
    kCS_SongMeta_Make = 1,     // a container made for the song
};

enum SDB_SingerPlayListType : short {
    kSingerPL_Tonight = 0,
    kSingerPL_Favorites = 1,
    kSingerPL_History = 2,
};

class CSinger : public CSingerMetaOwner {
public:
    // -1 asks the library for a new ID. With makeLists (a singer the user
    // makes) the library is saved first when dirty, the three lists are made
    // and registered and the name, "* New Singer", is made unique among the
    // singer folders. Unless the ID is -2 the lists are hung together.
    CSinger(CSongDatabase* db, unsigned long singerID, bool makeLists);
    // A singer as the file readers make one: its ID and name, no lists yet.
    CSinger(CSongDatabase* db, unsigned long singerID, const SuperString& name);
    // Disposes of the singer.
    ~CSinger() override;
    CSinger(const CSinger&) = delete;
    CSinger& operator=(const CSinger&) = delete;

    // Selects the venue list instead of the singer's lists, deletes the
    // lists from the last to the first, unregisters the singer and destroys
    // his own list and metadata. Nothing once done.
    void Dispose();
    // Raised while Dispose deletes the lists and once it has run: lookups
    // then pass the singer by and his queries answer -2 or null.
    bool IsDisposing() const { return i_disposedB; }
    bool IsDisposed() const { return i_disposedB && !i_dbP; }

    // ---- His own values.
    unsigned long GetSingerID() const;
    void SetSingerID(unsigned long id);
    // 'SNGR' as stored (file-name safe).
    SuperString GetName() const { return GetCFStrName(); }
    SuperString GetCFStrName() const;
    // Stored file-name safe.
    void SetName(const SuperString& name);
    // The name made unique among the singer folders, then set.
    void SetUniqueName(const SuperString& name);
    // A value as text; 'SNGR' readable.
    virtual SuperString GetMetaString(UInt32 key) const;
    virtual bool Get_IsKJ() const;
    void Set_IsKJ(bool kj);
    bool GetPresent() const;
    virtual void SetPresent(bool present);
    // The row is expanded in the sources tree ('Twrl').
    bool GetTwirled() const;
    void SetTwirled(bool twirled);
    CSingerMeta* GetMeta() const { return i_metaP; }
    CSongDatabase* GetDB() const { return i_dbP; }
    // Set while the library makes the singer without the user.
    bool IsQuiet() const { return i_quietB; }
    void SetQuiet(bool quiet) { i_quietB = quiet; }

    // ---- Lists.
    // The singer's own list (source type 14), the parent of the three.
    CPlayList* GetPlayList() const { return i_singerPlP; }
    // Hands him his own list (he owns it from now on).
    void SetPlayList(CPlayList* own) { i_singerPlP = own; }
    // The list the own list's reference at that position stands for; null
    // without an own list or (logged) past its items.
    CPlayList* GetPlayList(short type) const;
    // The list IDs in file order; -1 until made or read.
    unsigned long GetListID(short type) const;
    void SetListID(short type, unsigned long id);
    // Makes the own list when missing and hangs the three lists under it; a
    // lost list is made again, empty, with its old ID, and reported.
    void UpdateListsParentIDs();
    // Deletes the three reference items from the own list.
    void RemovePlaylists();
    // n -1: History's most recent song; else the song at sort position n of
    // Tonight. -2 when none (and once disposed).
    unsigned long GetIndSongID(long n);
    CSong* GetIndSong(long n);
    CPlayListItem* GetFirstMatchinPlItemFromPlaylist(unsigned long songID, SDB_SingerPlayListType list);
    CPlayListItem* GetSongFromTonight(unsigned long songID) {
        return GetFirstMatchinPlItemFromPlaylist(songID, kSingerPL_Tonight);
    }
    CPlayListItem* GetSongFromFavorites(unsigned long songID) {
        return GetFirstMatchinPlItemFromPlaylist(songID, kSingerPL_Favorites);
    }
    CPlayListItem* GetSongFromHistory(unsigned long songID) {
        return GetFirstMatchinPlItemFromPlaylist(songID, kSingerPL_History);
    }
    // The singer's item in the venue list.
    CPlayListItem* GetPLItem();

    // ---- Saving.
    // The singer file, then each list.
    void Save();
    // The singer file is being written or waits to be (logged).
    virtual bool IsSaving();
    // With includeLists also while one of his lists is saved.
    bool IsSaving(bool includeLists);
    // Refused while the application allows no marks; true also marks the
    // library dirty.
    virtual void SetDirty(bool dirty);
    bool IsDirty() const { return i_dirtyB; }
    CMutexT<bool>& GetSavingFlag() { return i_savingB; }
    // Serialises saves of the singer.
    CMutex& GetLock() { return i_lock; }

    // Counts the song (with count), takes it off the head of Tonight (only
    // there) and puts it into History once; sung again, it only becomes
    // History's most recent item.
    void SongFinished(unsigned long songID, bool count);

    // ---- The sources tree.
    void Select();
    void RevealItem();
    // Asks for a new web password and stores its digest ('Spas').
    void GetInfo();
    // The application icon of his row: 203 (singing now) or 204 (current,
    // not playing) for the active current singer, else his list's; cached.
    int CopyIconRef(bool active);

    // ---- Order among singers: by name, then stable.
    short Compare(CSinger* other, UInt32 key);

    // ---- Folder and files. Statuses, 0 for success.
    // The name made unique among the items of the singers' folder.
    int Uniqify(SuperString& name, bool* changed);
    // "Venues/<venue>/Singers", made when missing.
    int GetSingerParentFolder(FSRef* out);
    // fromFile: the folder of the singer's file. Otherwise his folder by
    // name, made when missing; the parent folder for an empty name.
    int GetSingerFolder(FSRef* out, bool resolveAlias, bool fromFile);
    int IsAlias(bool* out);
    // His folder is a link to a singer of another venue (found as the
    // library is loaded); his row shows underlined.
    bool IsAliased() const { return i_aliasedB; }
    void SetAliased(bool aliased) { i_aliasedB = aliased; }
    int Reveal();
    // Only a folder directly inside "Singers" goes to the trash.
    int MoveToTrash(bool fromFile);
    const FSRef& GetFileRef() const { return i_fileRef; }
    void SetFileRef(const FSRef& file) { i_fileRef = file; }
    // The modification time of the folder of his file; 0 when not found.
    double GetDateTime();
    // Takes the name of the folder that holds file when it differs.
    void VerifyFileSysName(const FSRef& file);
    // Keeps this copy: moves the list files it lacks from the duplicate's
    // folder (1 when neither has one), trashes the duplicate's folder and
    // destroys the duplicate. The first non-zero status.
    int TrashBadCopy(CSinger* duplicate);

    // ---- Settings per song (song ID -2: his own value).
    // The song's container; without one, made or the shared defaults by
    // type (isDefaultOut: whether the defaults were given).
    CMeta* GetSongMeta(unsigned long songID, CS_SongMetaType type, bool* isDefaultOut = nullptr);
    // The defaults for a song without settings; the setters make them.
    float GetTempo(unsigned long songID);
    void SetTempo(unsigned long songID, float tempo);
    short GetPitch(unsigned long songID);
    void SetPitch(unsigned long songID, short pitch);
    long GetRating(unsigned long songID);
    void SetRating(unsigned long songID, SInt32 rating);
    // +1, or null when never set.
    CFDateRef CopyDate(unsigned long songID);
    void SetDate(CFDateRef date, unsigned long songID);
    unsigned long GetTimesSung(unsigned long songID);
    void SetTimesSung(unsigned long count, unsigned long songID);
    // The song's tempo and pitch become his, unless he has settings for it.
    void SetPitchTempo_BasedOnSong_IfNotSet(CSong* song);
    // The settings as his file keeps them: one dictionary form per song
    // under its decimal ID, songs with defaults only left out, and "Singer
    // Song List Version" 2. +1.
    CFMutableDictionaryRef CopyAsDict();
    // Reads that form; an older one (no version or 1) names the keys as the
    // library's files do and keeps the tempo as a percentage offset. Songs
    // no longer in the library are dropped.
    void SetFromDict(CFDictionaryRef dict);
    // One song's settings, in the form of the version, into meta.
    static void SetSongSettingsFromDict(CMeta* meta, CFDictionaryRef settings, long version);
    // The song ID a key of the form names (decimal digits only); 0 for any
    // other key.
    static unsigned long SongIDFromKey(CFStringRef key);
    // The older tempo: an offset in percent (10 is a factor of 1.1).
    static float OffsetToTempo(float offset);
    static float TempoToOffset(float factor);
    // Refreshes, for key, the rows of the shown list that show the song; a
    // worker's call is posted.
    void UpdateSongItem(unsigned long songID, UInt32 key);

    // ---- CSingerMetaOwner.
    void CB_SetMetaValue_HasBeen(UInt32 key, CData* value) override;
    void CB_SongMetaValue_HasBeen(unsigned long songID, UInt32 key, CData* value) override;
    // Marking the singer on turn absent while his song plays asks first.
    bool CB_MayMarkAbsent() override;
    int CB_FindFolder(FSRef* out) override;
    CMeta* CB_FirstSongMeta() override;
    long CB_CountTonight() override;

    // Held while the library changes his values in bulk; with the mark
    // raised a change does not run his reactions.
    CMutex i_metaCritical;
    bool i_addingToLibB = false;

private:
    void InitMeta();
    // The container of a song's settings, or null.
    CSingerSongMeta* FindSongMeta(unsigned long songID) const;
    // After a new name: his folder takes it (the name before comes back when
    // the folder cannot be renamed).
    void RenameFolder();
    // The parent folder and the folder name; 0 or a status.
    int GetFolderParts(FSRef* parent, SuperString* folderName);

    // ---- Members, in their order.
    bool i_disposedB = false;
    int i_iconID = 0;
    std::map<unsigned long, CSingerSongMeta*> i_songMetas;
    FSRef i_fileRef;
    bool i_dirtyB = false;
    CMutex i_lock;
    CMutexT<bool> i_savingB{false};
    CSingerMeta* i_metaP = nullptr;
    CSongDatabase* i_dbP = nullptr;
    std::vector<unsigned long> i_listIDs;
    CPlayList* i_singerPlP = nullptr;
    bool i_quietB = false;
    bool i_aliasedB = false;
    // His name when his folder was last looked up for a rename.
    SuperString i_nameBefore;
};

// Orders singers by name ('SNGR'); equal names keep their order.
struct CSingerLess {
    bool operator()(CSinger* a, CSinger* b) const;
};
