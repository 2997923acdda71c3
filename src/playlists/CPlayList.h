#pragma once
// A list of the source pane or behind it: the library, a CD, a user
// playlist, the venue's singers, the rotations, a singer's lists, the root
// list of sources. Its kind is its source type, fixed at construction.
//
// So far the list holds what the library controller asks of it: its ID,
// type and name, its items in slots whose index is the PLI ID (from 1), its
// current item, its view selection and dirty flag. Saving, sorting,
// summaries, burn images and shadow copies answer as a list that has none.

#include <vector>

#include "foundation/SuperString.h"
#include "library/SDB_Selection.h"
#include "playlists/CSearchManager.h"
#include "threads/CMutex.h"

class CDVD;
class CPlayListItem;
class CSong;
class CSongDatabase;

enum SDB_SourceType : int {
    kSourceDB_NONE = 0,
    kSourceDB_LIBRARY = 1,
    kSourceDB_CD = 2,
    kSourceDB_PLAYLIST = 3,
    kSourceDB_ROTATION = 4,
    kSourceDB_VENUE = 5,
    kSourceDB_KJ_ROTATION = 6,
    kSourceDB_SINGER_PL_TONIGHT = 7,
    kSourceDB_SINGER_PL_FAVORITES = 8,
    kSourceDB_SINGER_PL_HISTORY = 9,
    kSourceDB_SINGER = 14,
    kSourceDB_SINGER_PL_OTHER = 15,
    kSourceDB_SOURCES = 16,
    kSourceDB_MUSIC_STORES = 17,
    kSourceDB_MUSIC_STORE_FIRST = 18,
    kSourceDB_MUSIC_STORE_LAST = 31,
    kSourceDB_MANUAL_ROTATION = 39,
};

// What a playlist item stands for.
enum SDB_kPLItem_Type : int {
    SDB_kPLItem_SONG = 1,
    SDB_kPLItem_SINGER = 2,
    SDB_kPLItem_PLAYLIST = 3,
};

class CPlayList : public CPW_TaskOwner {
public:
    // A list of no library: a user playlist with no ID.
    CPlayList();
    // The ID rule: the library is 1, the root of the sources -3, any other
    // list the given ID, or a new one from the library for -1.
    CPlayList(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id);
    // Unregisters the list from its library.
    ~CPlayList() override;
    CPlayList(const CPlayList&) = delete;
    CPlayList& operator=(const CPlayList&) = delete;

    CSearchManager& GetSearchManager() { return i_searchMgr; }
    void notify_taskrec_deleting(CPW_TaskRec* task) override { i_searchMgr.notify_taskrec_deleting(task); }

    unsigned long GetID() const { return i_id; }
    void SetID(unsigned long id) { i_id = id; }
    SDB_SourceType GetSourceType() const { return i_sourceType; }
    SuperString GetName() const { return i_name; }
    void SetName(const SuperString& name) { i_name = name; }
    CSongDatabase* GetDB() const { return i_db; }
    SuperString GetLogStr() const;

    // ---- Type predicates.
    bool IsRotation(bool withManual) const;
    bool IsManualRotation() const { return i_sourceType == kSourceDB_MANUAL_ROTATION; }
    bool IsSingerList() const { return i_sourceType == kSourceDB_VENUE; }
    bool Is_CD_PlayList() const { return i_sourceType == kSourceDB_CD; }
    bool IsMusicStore(bool noSql = false) const;
    // The karaoke disc format a CD list holds (VCD, NEO+G, SuperCD+G), or
    // null; the songs of such a list are no library records.
    CDVD* GetDiscFormat() const { return i_discFormatP; }
    void SetDiscFormat(CDVD* format) { i_discFormatP = format; }
    bool Is_Shadowed_Playlist() const;
    // The lists of the karaoke host: the rotations, the venue and the
    // singers' lists.
    bool IsKaraokeHostList() const;

    // ---- Lifetime and saving.
    bool IsDeleting() const { return i_deletingB; }
    virtual bool IsSaving();
    // Writes the list's file; sets *flag when something was written.
    virtual int Save(bool* flag);
    // Marks the list (and through it the library) dirty; the reason is
    // logged by the library.
    static void SetDirty(CPlayList* list, bool dirty, const char* because = nullptr);
    bool IsDirty() const { return i_dirtyB; }

    // ---- Items. PLI IDs are slot indexes from 1.
    virtual CPlayListItem* AddItem1(unsigned long itemID, unsigned long singerID, SDB_kPLItem_Type type,
                                    unsigned long songSingerID, unsigned long index, bool quiet);
    CPlayListItem* GetPLItem(uint64_t pliID) const;
    // The first item holding the song (or singer, or list) ID; -2 when none.
    uint64_t GetPLI_ID(unsigned long itemID, bool = false) const;
    // Deletes every item that holds the song.
    virtual void RemoveItemThruSelection(unsigned long songID);
    // Removes every item of this list.
    virtual void RemoveAll();
    // Live items.
    size_t size() const;
    // The item at a 0-based position of the list's current view order.
    CPlayListItem* GetIndSortedItem(long index) const;
    // The item slots, copied under the item lock (null slots included);
    // answers the lock's latched error.
    int GetItemSlots(std::vector<CPlayListItem*>& out) const;
    CPlayListItem* GetCurPliP() const { return i_curPliP; }
    void SetCurPliP(CPlayListItem* item) { i_curPliP = item; }
    // The 1-based current position read from the list's file; -2 when none.
    long GetSavedCurIndex() const { return i_savedCurIndex; }
    void SetSavedCurIndex(long index) { i_savedCurIndex = index; }
    // The live items ordered by their songs' metadata under the key and its
    // tie-break keys, ascending; items without a song last.
    std::vector<CPlayListItem*> GetSortedList(UInt32 key) const;
    // -1, 0 or 1 comparing two items by the sort order.
    virtual int Compare(uint64_t pliA, uint64_t pliB, CM_SortSpec& spec);
    SDB_Selection& GetSelection() { return i_viewSel; }
    CM_SortSpec& GetSortSpec() { return i_sortSpec; }
    // The repeat setting; 0 for the lists of the karaoke host.
    virtual short GetRepeatSetting() const;

    // ---- Work the library hands to the list.
    virtual void DeleteBurnImage() {}
    virtual void UpdateSummary() {}
    virtual void UpdateSortList(UInt32, unsigned long) {}
    virtual void PurgeSortList(UInt32, bool) {}
    virtual void Shadow_Update(bool) {}
    virtual void UpdateItems(UInt32, unsigned long) {}

protected:
    virtual void SetDirty(bool dirty, const char* because);

private:
    unsigned long i_id = SDB_kUninitializedID;
    SDB_SourceType i_sourceType = kSourceDB_PLAYLIST;
    SuperString i_name;
    CSongDatabase* i_db = nullptr;
    mutable CMutex i_itemMutex;
    std::vector<CPlayListItem*> i_slots; // owned; index 0 is PLI 1
    CPlayListItem* i_curPliP = nullptr;
    long i_savedCurIndex = -2;
    bool i_deletingB = false;
    bool i_dirtyB = false;
    CSearchManager i_searchMgr;
    CM_SortSpec i_sortSpec;
    SDB_Selection i_viewSel{this};
    CDVD* i_discFormatP = nullptr;
};

// Makes a list with the library's ID rule and answers it (unregistered).
CPlayList* new_CPlayLstP(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id);
// Destroys the list when there is one and nulls the pointer.
void delete_CPlayLstP(CPlayList*& list);
