#pragma once
// A list of the source pane or behind it: the library, a CD, a user
// playlist, the venue's singers, the rotations and the manual rotation, a
// singer's row and his Tonight, Favorites and History lists, the root list
// of sources, the music-store container and one list per store. What kind of
// list an object is follows from its source type, fixed at construction;
// most of its behaviour is a test of that number.
//
// The library creates, registers and deletes lists; a list owns its items
// through its locked item vector. Lists are changed on the main thread; the
// guarded members carry their own locks, no two of which are taken together
// here.

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "discs/FDB_Records.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SuperString.h"
#include "library/SDB_Selection.h"
#include "platform/files/FSRef.h"
#include "playlists/CMutex_PLIVec.h"
#include "playlists/CPlaylistSummary.h"
#include "playlists/CSearchManager.h"
#include "threads/CMutex.h"
#include "threads/CTaskMgr.h"

class CDataTraits;
class CDialog;
class CP_ModifyDict;
class CDVD;
class CMusicStore;
class CPlayListItem;
class CSemaphore;
class CSinger;
class CSong;
class CSongDatabase;
class CSongImporter;
class CT_Timer;
enum SDB_ForEachType : int;

// A song to add with the singer who sings it.
struct SingerAndSong {
    unsigned long singerID;
    unsigned long songID;
};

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
    kSourceDB_SMART = 10,
    kSourceDB_OWN_ICON = 13,
    kSourceDB_SINGER = 14,
    kSourceDB_SINGER_PL_OTHER = 15,
    kSourceDB_SOURCES = 16,
    kSourceDB_MUSIC_STORES = 17,
    kSourceDB_MUSIC_STORE_FIRST = 18,
    kSourceDB_MUSIC_STORE_LAST = 31,
    kSourceDB_MANUAL_ROTATION = 39,
    // No list: the source-order rank of a playlist marked sort-to-top.
    kSourceDB_SORT_TO_TOP = 40,
};

// What a playlist item stands for.
enum SDB_kPLItem_Type : int {
    SDB_kPLItem_NONE = 0,
    SDB_kPLItem_SONG = 1,
    SDB_kPLItem_SINGER = 2,
    SDB_kPLItem_PLAYLIST = 3,
};

// Called when a forked sort of a list by a key ends.
class CP_SortCompletion {
public:
    virtual ~CP_SortCompletion() = default;
    virtual void operator()(int status, UInt32 key) = 0;
};

// A loaded source-list icon.
using SDB_IconRef = const void*;

// The status a job on a list ends with when the list is deleted under it.
constexpr int kPlayList_Gone = -128;

class CPlayList : public CPW_TaskOwner {
public:
    // A user playlist of no library.
    CPlayList();
    // The ID: the library is 1, the root of the sources -3, any other list
    // the given ID, or a new one from the library for -1. A new user playlist
    // made after start-up saves the library first, takes a unique name and
    // marks itself dirty.
    CPlayList(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id);
    // Waits for the list's saves, unregisters it from the library and
    // disposes of its items.
    ~CPlayList() override;
    CPlayList(const CPlayList&) = delete;
    CPlayList& operator=(const CPlayList&) = delete;

    // Resets the plain fields and empties both selections.
    void clear();
    // Logs "PlayList Leaks: n"; a count above 0 is also asserted.
    static void ReportNumPlLeaks();
    static long LiveCount();

    CSearchManager& GetSearchManager() { return i_searchMgr; }
    void notify_taskrec_deleting(CPW_TaskRec* task) override { i_searchMgr.notify_taskrec_deleting(task); }

    // ---- Identity and simple accessors.
    unsigned long GetID() const { return i_id; }
    void SetID(unsigned long id) {
        if (i_id != id) i_id = id;
    }
    SDB_SourceType GetSourceType() const { return i_sourceType; }
    // Only the registry's repair of a singer's list that lost its singer,
    // and a list written out as a CD, change the type.
    void SetSourceType(SDB_SourceType type) { i_sourceType = type; }
    CSongDatabase* GetDB() const { return i_db; }
    UInt32 GetSortBy() const { return i_sortBy; }
    void SetSortBy(UInt32 key) { i_sortBy = key; }
    bool GetSortAscending() const { return i_sortAscendingB; }
    void SetSortAscending(bool ascending) {
        if (i_sortAscendingB != ascending) i_sortAscendingB = ascending;
    }
    unsigned long GetSingerID() const { return i_singerID; }
    void SetSingerID(unsigned long id) { i_singerID = id; }
    unsigned long GetParentPlaylistID() const { return i_parentID; }
    void SetParentPlaylistID(unsigned long id) { i_parentID = id; }
    UInt16 GetTonightIndex() const { return i_tonightIndex; }
    void SetTonightIndex(UInt16 index) { i_tonightIndex = index; }
    bool IsDeleting() const { return i_deletingB; }
    bool IsReplacing() const { return i_replacingB; }
    bool IsLive() const { return i_liveB; }
    void SetLive(bool live) { i_liveB = live; }
    bool IsRemovingAll() const { return i_removingAllB; }
    bool IsRemovingItems() const { return i_removingItemsB; }
    bool IsAddingMusicStoreItems() const { return i_adding_music_store_itemB; }
    void SetAddingMusicStoreItems(bool adding) { i_adding_music_store_itemB = adding; }
    // The singer stamped on every song item added while it is set; -2 none.
    unsigned long GetCurSongSingerID() const { return i_curSongSingerID; }
    void SetCurSongSingerID(unsigned long id) { i_curSongSingerID = id; }
    CCFDictionary& GetStoreData() { return i_storeData; }
    CMutex_PLIVec& GetItemVec() { return i_pliVec; }
    // The list's summary.
    CPlaylistSummary& GetSummary() { return i_summary; }
    // The empty list handed out while a cached list is being sorted.
    SDB_Selection& GetSortedListMember() { return i_sortedList; }
    CMutexT_IncDec<long>& GetSavingCount() { return i_savingCount; }

    // ---- Jobs on other threads that read the list: its searches, the sorts
    // of its selections, a pull of its songs' metadata. Deleting the list
    // marks it going and then waits, letting the main thread's events run,
    // until the last job has let go of it, so that no job reads a freed
    // list; a job that finds its list going stops and tells it nothing.
    // Any thread (ScPlayListJob holds one).
    // False, holding nothing, once the list is going.
    bool HoldForJob();
    void ReleaseJob();
    bool IsGoing() const { return i_goingB.load(); }

    // ---- CD lists.
    SInt16 GetVRefNum(bool noCheck = true) const;
    void SetVRefNum(SInt16 volume) { i_volRefNum = volume; }
    bool IsOffline() const { return i_offlineB; }
    void SetOffline(bool offline) { i_offlineB = offline; }
    const SuperString& GetDevicePath() const { return i_devicePath; }
    void SetDevicePath(const SuperString& path) { i_devicePath = path; }
    // The disc reader of a CD list (DVD, VCD or another karaoke format), or
    // null; the songs of such a list are no library records.
    CDVD* GetDiscFormat() const { return i_discFormatP; }
    void SetDiscFormat(CDVD* format) { i_discFormatP = format; }
    void SetAbortRequested(bool abort) { i_abortRequested.Set(abort); }
    bool IsAbortRequested() { return i_abortRequested.Get(); }
    FDB_Disc& GetDisc() { return i_disc; }
    // Takes the disc's record: its disc part, and the volume (0 leaves the
    // volume as it is). A disc image's tracks go to the items; a drive's
    // browser state becomes the list's.
    void SetCD_Info(SInt16 volume, FDB_DiscRec* record);
    // Stops the list's rips; 0, or -27 when the abort was asked for.
    int AbortRip();
    // Waits, handling events, while the list's import runs.
    void WaitForRipQueComplete();
    // Logs what the disc's drive can do.
    void LogCapabilities();
    // Set while the disc's drive is taken for raw reading: its list stays
    // when the disc's volume goes.
    bool IsUnmounting() const { return i_unmountingB.load(); }
    void SetUnmounting(bool unmounting) { i_unmountingB.store(unmounting); }

    // ---- Relations.
    // The owning singer of the types 7, 8, 9, 14 and 15; else null.
    CSinger* GetSinger() const;
    // A missing parent is reported unless it may be missing.
    CPlayList* GetParentPlaylist(bool mayBeMissing) const;
    // The store registered for the list's type, else the song's; null while
    // there is no store manager.
    CMusicStore* GetStore(CSong* song = nullptr) const;
    // The library's target; a singer's row stands for his Tonight list.
    bool IsTarget() const;
    bool IsServerSearch() const;
    void SetServerSearch();
    // The list shown in the track list.
    bool IsSelected() const;

    // ---- Dirty state. Marking dirty also marks the library; it is refused
    // while the application does not allow it or quits. Nothing for the root
    // list, the store container and shadow copies.
    void SetDirty(bool dirty, const char* because = nullptr);
    static void SetDirty(CPlayList* list, bool dirty, const char* because = nullptr) {
        if (list) list->SetDirty(dirty, because);
    }
    bool IsDirty() const { return i_dirtyB.load(); }

    // ---- Type predicates.
    bool IsRegularPlayList(bool withManual = false) const;
    bool Is_CD_PlayList() const { return i_sourceType == kSourceDB_CD; }
    bool Is_CD_BinCue() const;
    bool Is_DVD_PlayList() const;
    bool Is_VCD_Playlist() const;
    bool Is_CD_Offline() const { return Is_CD_PlayList() && i_offlineB; }
    bool IsMusicStore(bool noSql = false) const;
    bool IsMusicStoreList() const { return i_sourceType == kSourceDB_MUSIC_STORES; }
    bool IsRotation(bool withManual) const;
    bool IsManualRotation() const { return i_sourceType == kSourceDB_MANUAL_ROTATION; }
    bool IsManualRotationCandidate() const;
    bool IsListOfSingers() const;
    // The venue ("venue list", "singer list").
    bool IsSingerList() const { return i_sourceType == kSourceDB_VENUE; }
    bool IsSinger() const { return i_sourceType == kSourceDB_SINGER; }
    bool IsSingerPlaylist(bool withHistory) const;
    bool IsChildPlaylistOfSinger(bool withHistory) const;
    bool IsKJSinger() const;
    bool Is_Shadowed_Playlist() const;
    bool Is_Shadow_Of_Another() const { return i_shadowSourceP != nullptr; }
    bool IsSourcePlayList() const;
    bool IsSourceList() const;
    bool IsContainer() const { return IsSourceList(); }
    bool IsListOfPlaylists() const;
    bool IsDropInAble() const;
    bool IsSongList() const;
    bool IsPlainPlaylist() const;
    bool IsBurnable() const;
    bool IsDeletable() const;
    bool IsRenamable() const;
    bool IsModifyable() const;
    bool IsReorderable() const;
    bool IsSaveable() const;
    bool IsLocalizable() const;
    bool AffectsRotation() const;
    // The lists of the karaoke host: the rotations, the venue and the
    // singers' lists.
    bool IsKaraokeHostList() const;
    static bool Is_AlwaysSaveEnglishName(SDB_SourceType type);

    // ---- Names and files (grown with the list files).
    static SuperString GetEnglishName(SDB_SourceType type);
    static SuperString GetLocalizedName(SDB_SourceType type);
    // The readable name; a singer's row without one shows its singer's.
    SuperString GetName() const;
    // The stored (file-name-safe) name.
    SuperString GetCFStrName() const;
    // Renames the list and, once started up, its file (the venue: its
    // folder) to the name made file-name safe; a rename that fails is shown
    // and its status returned, the name kept. Marks the list dirty.
    virtual int SetName(const SuperString& name);
    // The name made unique among the files of the list's folder (the venue:
    // among the venues); a CD list keeps its name.
    virtual int Uniqify(SuperString& name, bool* changed);
    // The rename of the source list: an empty name, one starting with "."
    // or the same name is refused; a change of letter case alone is not made
    // unique. 0 or a status.
    int SetUniqueName(const SuperString& name);
    // Moves the list's file to the trash and deletes the list (main thread);
    // when the file cannot go, the list stays and the user is told.
    int DeleteAndTrash();
    // The number of the list's icon in the source list.
    short GetIconID() const;
    // A copy of the list: a plain playlist named after this one, or a
    // shadow of it. The copy's ID (-1 when none could be made).
    unsigned long Duplicate(bool asPlainPlaylist);
    // The folder of the list's file: 0 or a status.
    int GetParentFolder(FSRef* out);
    // The list's file, found or made in its folder (the venue: its folder).
    int GetRenameFile(FSRef* out, bool typed);
    // The file's name; a failure is thrown.
    SuperString GetFileName();
    // The browser dictionary (+1, or null) and a new one (retained).
    CFDictionaryRef CopyBrowserInfo();
    void SetBrowserInfo(CFDictionaryRef info);
    CMutex& GetAddMutex() { return i_addMutex; }
    void SetXmlFile(const FSRef& file) { i_playList_fileRef = file; }
    const FSRef& GetXmlFile() const { return i_playList_fileRef; }
    // The file's modification time (absolute seconds); 0 without a file.
    double GetDate() const;
    // Moves the list's file to the trash; a status.
    int MoveToTrash();
    SuperString GetLogStr(bool saving = false) const;
    virtual void DeleteBurnImage() {}
    void ReleaseIconRef(bool alsoRelated);
    virtual bool IsSaving();
    // Writes the list's file; the flag forces it.
    virtual int Save(bool* force);

    // ---- Items (the item operations grow with the item order).
    // Makes an item and inserts it at index (1-based; SDB_Index_NONE
    // appends); a worker's call runs on the main thread. A singer's list
    // takes no duplicate. Null for the item IDs -1 and -2.
    virtual CPlayListItem* AddItem1(unsigned long itemID, unsigned long pliID, SDB_kPLItem_Type type,
                                    unsigned long songID, long index, bool addingToLibrary);
    // Main thread. True unless the library table already held the song.
    bool InsertItem1(CPlayListItem** item, long index);
    // Takes the item out of its slot and hands it to the caller.
    CPlayListItem* RemoveItem(unsigned long pliID);
    CPlayListItem* RemoveIndItem(long pliID);
    void DeleteItem(unsigned long pliID) { DeleteItem_AndRemove(pliID, SDB_kUninitializedID); }
    // Removes and deletes the item, and the song from the library unless -2.
    void DeleteItem_AndRemove(unsigned long pliID, unsigned long songID);
    // Removes the selected items (a selection of another list by their
    // songs); each once.
    virtual void RemoveSelection(const SDB_Selection& sel);
    // With a selection, RemoveSelection; without one every item.
    virtual void RemoveAll(SDB_Selection* sel = nullptr);
    void Clear();
    // Deletes every item that holds the item ID.
    virtual void RemoveItemThruSelection(unsigned long itemID);
    // Adds the items of a selection of any list: their item IDs, each with
    // its song-singer and song.
    void AddSelection(const SDB_Selection& sel);
    CPlayListItem* GetPLItem(unsigned long pliID) const { return i_pliVec[pliID]; }
    CPlayListItem* GetPLItem_By_PLI_Index(long pliID) const;
    // The item of the first PLI ID that holds the song.
    CPlayListItem* GetPLItem(CSong* song) const;
    bool SongExists(unsigned long songID) const;
    // -2 (reported) for an empty slot.
    unsigned long GetSongID(unsigned long pliID) const;
    // The present item at 1-based position n in PLI order; null for n < 1.
    CPlayListItem* GetIndItem_Slow(long n) const;
    // The item that stands for this list in its parent; a singer's row by
    // its singer's item in the venue.
    CPlayListItem* GetSelfPliP();
    // The parent's ID; 0 under the root list.
    unsigned long GetParentItemID();
    // The most recently added (or sung) item; null when empty.
    CPlayListItem* GetLastSong() const;
    // That item when its song's file has the name.
    CPlayListItem* GetLastSongIfMatchName(const SuperString& name);
    // The PLI IDs of the items whose item ID (or song ID, bySong) is id; -4
    // matches every item. True when any.
    bool GetPLI_ID_Vec(unsigned long id, std::vector<unsigned long>& out, bool firstOnly, bool bySong) const;
    // The first such PLI ID; -2 when none.
    unsigned long GetPLI_ID(unsigned long id, bool bySong = false) const;
    // Live items.
    size_t size() const { return size_t(i_pliVec.size()); }
    // Every item in PLI order.
    void GetAsSelection(SDB_Selection* sel) const;
    // The item at a 0-based position of the manual order.
    CPlayListItem* GetIndSortedItem(long index);
    // A copy of the sorted list of a key.
    SDB_Selection GetSortedList(UInt32 key, bool async);
    // The live items ordered by their songs' metadata under the key and its
    // tie-break keys, ascending; items without a song last.
    std::vector<CPlayListItem*> GetSortedList(UInt32 key) const;
    // The item slots, copied under the item lock (null slots included);
    // answers the lock's latched error.
    int GetItemSlots(std::vector<CPlayListItem*>& out) const;
    CPlayListItem* GetCurPliP() const { return i_curPliP; }
    // Main thread.
    void SetCurPliP(CPlayListItem* item);
    // The 1-based current position read from the list's file; -2 when none.
    long GetSavedCurIndex() const { return i_savedCurIndex; }
    void SetSavedCurIndex(long index) { i_savedCurIndex = index; }
    // A browser row as an item index.
    long AdjustVisualIndex(UInt32 key, long row) const;
    // The refresh after an insertion (1) or removal (2): summary, singer
    // presence, the browser and the dirty mark; held back while the library
    // adds to itself, in a batch and at start-up. A worker's call runs on
    // the main thread.
    virtual void UpdateIndices(unsigned kind, CPlayListItem* item);
    // Shows an item's change (1 added, 2 removed, 13 changed) in the
    // browser that shows it.
    void UpdateBrowser(unsigned kind, CPlayListItem* item);
    // Every item in the order on screen; off screen the item order.
    void GetAsSelection_FromViewer(SDB_Selection* sel);
    // Moves the item at 1-based position from before the one at to; in the
    // KJ rotation a move to the top with nothing playing makes it current.
    // The moved item.
    CPlayListItem* ReorderSong1(long from, long to);
    void ReorderSingerSongs(CSinger* singer, const std::vector<unsigned long>& ids);
    // Whether the track list shows the column.
    bool IsColumnVisible(UInt32 key) const;

    // ---- The item order that playback steps through: cached only for a
    // list off screen that is no rotation; the list on screen follows the
    // browser.
    void ItemOrder_Clear();
    // A new order (the caller's): rotations by 'stIx', on screen the
    // browser's, else by the list's sort key.
    SDB_Selection* ItemOrder_GetNew();
    void ItemOrder_Set(SDB_Selection* order);
    void ItemOrder_Update();
    // Null on screen (the browser's order holds) and for the rotations.
    SDB_Selection* ItemOrder_Current();
    // The next (or previous) item that has a song, wrapping; in the KJ
    // rotation a backward step first uses up the tonight index and passing
    // the end clears the current item and rebuilds the rotation. -1 when
    // there is none; the start when no item has a song.
    unsigned long GetPrevNextID(unsigned long pliID, bool previous, bool noTonightStep);

    // ---- Per-item operations.
    // Runs the numbered action over the action's items; a worker's call runs
    // on the main thread unless onThisThread. The status an action threw.
    int ForEachPLItem(SDB_ForEachType action, void* data, bool onThisThread);
    // Deletes the rotation items of singers who are gone or not here.
    int RemoveMissing();
    // Another item whose song has the song's name and album.
    CPlayListItem* EquivalentExists(CSong* song, unsigned long skipPLI);
    // The first song found by the find action's kind (SDB_FindByType); kind
    // 1 by the file-name-safe name, the album and the track. item receives
    // its item, null when none.
    CSong* Find(int findType, const SuperString& name, const SuperString& album, UInt16 track,
                CPlayListItem** item);
    // The PLI IDs of a rotation's items that hold the song.
    bool FindSongVecInRotation(unsigned long songID, std::vector<unsigned long>& out);
    // The PLI IDs of the songs of that name and artist.
    int FindAlbumList(const SuperString& name, const SuperString& artist, std::vector<unsigned long>* out);
    // Adds the IDs in order, in one batch and one SQL transaction; with the
    // pairs each song item carries its singer. A worker's call runs on the
    // main thread (without pairs). Always 0 there.
    int AddItemVec(std::vector<unsigned long>& itemIDs, std::vector<SingerAndSong>* singerSongs = nullptr);
    // Selects the list in the sources tree and shows it.
    void Select();
    // A Tonight list's singer marked here or not as the preferences say:
    // absent when the list became empty, present when it was edited; then
    // the rotations are rebuilt (not when the singer's presence changed,
    // which rebuilds them itself). Main thread.
    virtual void UpdateAutoSingerPresence();
    // The list's own dictionary for a singer's row file (grown with the
    // list files); +1.
    virtual CFMutableDictionaryRef CopyAs_Dict();

    // Marks the list as changing in a batch: the summary and the singers'
    // presence wait for the end of the outermost batch.
    class ScPlaylistBatchUpdate {
    public:
        ScPlaylistBatchUpdate(CPlayList* list, bool updateSummary, bool autoPresence);
        ~ScPlaylistBatchUpdate() { End(); }
        ScPlaylistBatchUpdate(const ScPlaylistBatchUpdate&) = delete;
        ScPlaylistBatchUpdate& operator=(const ScPlaylistBatchUpdate&) = delete;
        void End();

    private:
        CPlayList* i_plP;
        bool i_oldB;
        bool i_summaryB;
        bool i_presenceB;
        bool i_doneB = false;
    };
    // Holds back the track table's repaints; nothing without a browser.
    class ScSuspendUpdates_Table {
    public:
        explicit ScSuspendUpdates_Table(bool suspend = true);
        ~ScSuspendUpdates_Table();
        ScSuspendUpdates_Table(const ScSuspendUpdates_Table&) = delete;
        ScSuspendUpdates_Table& operator=(const ScSuspendUpdates_Table&) = delete;

    private:
        bool i_activeB = false;
        bool i_wasBlockedB = false;
    };
    // The visible columns, in order: the "COLUMNS" of the browser state.
    virtual std::vector<UInt32> GetColumns() const;
    void DebugLogPlaylist(const char* reason);
    void LogSortInfo(const char*) {}

    // ---- Browser state: the track table's columns, their widths, the sort
    // and the scroll position, kept by the list so that it shows again as
    // it was left, and saved with it. The track table is asked only while
    // the list is the one shown.
    // The type's columns in display order.
    static void GetDefaultColumns(SDB_SourceType type, std::vector<UInt32>* out);
    void GetDefaultColumns(std::vector<UInt32>* out) const { GetDefaultColumns(i_sourceType, out); }
    // The sort keys a layout may always name besides its columns.
    static std::vector<unsigned long> GetLegalSortVec();
    // The count of "COLUMNS" (the array, not retained, through out); 0
    // without browser state, then told to the user unless quiet.
    long columns_size(CFArrayRef* out, bool quiet) const;
    // The n-th column from 0; 'xxxx' past the last.
    UInt32 GetIndColumn(long n) const;
    // The track table's width of the column; 0 off screen.
    UInt16 GetColumnWidth(UInt32 key) const;
    // Whether the browser may edit the column in this list.
    bool IsColumnMutable(UInt32 key) const;
    // Whether the column's cells are buttons in this list, and their cell
    // control (-1 for none); the key's traits are looked up when not given.
    bool PropertyHasButton(UInt32 key) const;
    short PropertyButtonControlType(UInt32 key, CDataTraits* traits = nullptr) const;
    // The vertical scroll position of the track table.
    void StoreScrollPos();
    UInt32 GetScrollPos() const { return i_scrollPos; }
    UInt32 RestoreScrollPos();
    // The shown list takes the track table's sort and, when live, its
    // layout (with asDefault also as its type's default). A worker's call
    // runs on the main thread. 0 or the browser's error; 0 off screen.
    int SaveBrowserInfo(bool asDefault);
    // The shown list's layout, scroll position and sort applied to the
    // track table. 0 or a status.
    int RestoreBrowserInfo();
    // The track table's layout becomes the list's (and, asDefault, its
    // type's default). Main thread.
    void ColumnDefault_Save(bool asDefault);
    // The type's default layout applied to the track table and taken back.
    int ColumnDefault_Restore();
    // Puts the list's columns into the track table as it is shown: its own
    // layout, else its type's default, else the built-in columns. A status
    // of the browser is thrown.
    void ConfigureDataBrowser();

    // ---- Selections.
    SDB_Selection& GetSelection() { return i_viewSel; }
    // Empties the view selection.
    void DeSelectAll();
    // The one way to change the view selection: holds the selection lock and
    // the guard, which does not nest.
    class ScWriteableSelection {
    public:
        explicit ScWriteableSelection(CPlayList* list);
        ~ScWriteableSelection() { Finish(); }
        ScWriteableSelection(const ScWriteableSelection&) = delete;
        ScWriteableSelection& operator=(const ScWriteableSelection&) = delete;
        void Start();
        void Finish();
        SDB_Selection& GetSelection() { return *i_selP; }

    private:
        bool i_doneB = false;
        CPlayList* i_plP;
        CMutex* i_lockP = nullptr;
        SDB_Selection* i_selP;
        long i_startSize = 0;
    };

    // ---- Sorting. Each order of the list is sorted once, in the
    // background, and kept by the item vector until something invalidates
    // it; completions run on the main thread.
    // -1, 0 or 1 comparing two items by the spec; between PreSort and
    // PostSort by the positions the store's order gave them.
    virtual int Compare(uint64_t pliA, uint64_t pliB, CM_SortSpec& spec);
    CM_SortSpec& GetSortSpec() { return i_sortSpec; }
    // '****' any sort, 'xxxx' the list's own key, else that key.
    bool IsSorting(UInt32 key);
    // Waits in 0.25 s steps, letting main-thread events run.
    void WaitForSorting(UInt32 key);
    // Marks a sort of the key as begun (waiting for one of that key to end)
    // or ended, counted by the library too; an end that was never begun is
    // reported ("sort_blurb").
    void SetSorting(UInt32 key, bool begin, bool quiet);
    // Makes sure a sorted list for the key exists and hands the completion
    // (owned from now on) the status and the key once it does: at once for
    // a list already sorted. While one completion waits for a key, another
    // for it is deleted uncalled.
    virtual void Fork_Sort(UInt32 key, CP_SortCompletion* completion);
    // A forked sort of the key has ended (main thread): its completion runs;
    // a failed order is dropped, a good one of the shown list's key shown.
    virtual void Fork_Sort_Completion(UInt32 key, int status);
    // Posts the view's refresh after a sort (or the search again).
    void Sort_Completion_Refresh(bool searchAgain);
    // Drops the cached orders but 'stIx' (and, keepCurrent, the sort
    // key's); without keepCurrent only when the song store exists.
    void BlowSortCache(bool keepCurrent);
    // Drops the key's cached order (a worker's call goes to the main
    // thread) and refreshes its column when asked; true when the key is
    // being sorted and nothing was done.
    virtual bool PurgeSortList(UInt32 key, bool refreshColumn);
    // A refresh of the shown list's column, 0.5 s after the last request.
    void UpdateEntireColumn(UInt32 key);
    // Brings the sort keys and their snapshot up to the key (0: the
    // track view's column and direction).
    virtual void UpdateSortSpec(UInt32 key, bool async, bool force);
    // The items in sorted order, filtered by the list's search.
    void GetSongListAsSelection(SDB_Selection& sel, bool async);
    // The items in item order; while the list is being destroyed, a copy of
    // its sorted list.
    SDB_Selection GetAsSelection_SortByPLI();
    // The shown list's cached order of its sort key.
    SDB_ItemVec& GetSortedItemVec();
    void GetSortedItemVec(SDB_ItemVec& out);
    // The IDs the track view shows: the search's result, else the sorted
    // order; reversed when the view sorts descending.
    void GetFilteredItemVec(std::vector<uint64_t>& out);
    // The track browser's own sort: PreSort numbers the items in the store's
    // order, Compare then follows the numbers, PostSort ends it.
    void PreSort();
    void PostSort() { i_sortingB = false; }
    bool IsPreSorted() const { return i_sortingB; }
    // Makes the order on screen the list's manual order.
    void SetSortOrder();
    // Sorts the track view by the column (shown list only).
    void SortBy(UInt32 key);
    // The column and direction of the track view, as the list's sort; 0
    // or the browser's error.
    int SaveBrowserSort();
    // Hides the track table's column, or shows it before the column at
    // where ('****' first, 'xxxx' last). Main thread.
    void ToggleSortColumn(UInt32 key, UInt32 where);
    bool IsSearching();
    // Runs the search's current term again (main thread).
    void ReSearch();
    // The saved layout's column IDs brought up to date; answers the index of
    // 'piIx' in its columns, -1 when absent.
    static long GetColumnDictModder(CP_ModifyDict& modifier);
    // The rename of a legacy column ID; the ID itself otherwise.
    static UInt32 UpgradeColumnID(UInt32 key);
    std::vector<UInt32>& GetSavedSortKeys() { return i_savedSortKeys; }

    // ---- Work the library hands to the list (each grows with its Part).
    // The repeat setting; 0 for the lists of the karaoke host.
    virtual short GetRepeatSetting() const;
    // The summary afresh; the info line too when the list is shown.
    virtual void UpdateSummary();
    virtual void UpdateSortList(UInt32 key, unsigned long itemID);
    // A new shadow of a rotation list or the venue (with manualOnly only of
    // the manual rotation); main thread.
    virtual void Shadow_Update(bool manualOnly);
    // The newest shadow, held until checked in; any thread.
    CPlayList* Shadow_Check_OUT();
    void Shadow_Check_IN(CPlayList* shadow);
    // Disposes of the shadows that are neither the newest nor in use.
    void Shadow_Vacuum();
    // Whether a shadow of this list is there to be checked out.
    bool Shadow_Has();
    // Refreshes a visible column of the items that hold the ID (-2: every
    // item on screen).
    virtual void UpdateItems(UInt32 key, unsigned long id);
    void Shadow_SetSource(CPlayList* source) { i_shadowSourceP = source; }
    CPlayList* GetShadowSource() const { return i_shadowSourceP; }
    // Disposes of every shadow not being read (on the main thread, later);
    // one still being read stays queued, so that its check-in finds it.
    void Shadow_Clear();
    // Whether a worker is reading one of the shadows.
    bool Shadow_InUse();

    // ---- The sources tree.
    // The sort-to-top mark ('pStt'): a singer's lists keep it in the
    // singer, any other list in its item in its parent.
    virtual void SetSortToTop(bool on);
    bool GetSortToTop();
    bool IsSortToTop() { return GetSortToTop(); }
    // The ID the sources tree knows (0 for the root); out receives the
    // children's IDs in item order, the venue's singers as their rows.
    unsigned long GetSourceList(std::vector<unsigned long>* out);
    // The rank of the list's type in the sources order.
    long GetSortIndex();
    // The order of two sibling rows under the key ('SRCE' for the tree):
    // negative, 0 or positive; a tie hands on to the next key.
    short Compare(CPlayList* other, UInt32 key);
    bool IsTwirled() const;
    void SetTwirled(bool open);
    bool IsItalic();
    bool IsUnderline();
    bool IsPresentSinger();
    // One of the bad-song lists the library fills by itself.
    bool IsSelfOrganizing() const;
    // A self-organising list without items goes to the trash; true when it
    // went (the list is deleted then).
    bool DeleteIfEmptyAndSO();
    // The list's row in the source browser.
    virtual void AddToSources();
    virtual void RemoveFromSources();

private:
    friend class ScWriteableSelection;
    // Disposes of the items at destruction.
    void DisposeItems();

    // ---- Members, in their order.
    unsigned long i_id = SDB_kUninitializedID;
    SDB_SourceType i_sourceType = kSourceDB_NONE;
    bool i_liveB = false;
    bool i_removingAllB = false;
    mutable CMutexT<CFDictionaryRef> i_browserInfo{nullptr};
    UInt32 i_scrollPos = 0;
    std::vector<UInt32> i_savedSortKeys;
    CMutex_PLIVec i_pliVec{*this};
    long i_savedCurIndex = -2;
    UInt32 i_sortBy = CM_Key_NONE;
    bool i_sortAscendingB = true;
    UInt16 i_tonightIndex = 0;
    CPlayListItem* i_curPliP = nullptr;
    bool i_adding_music_store_itemB = false;
    CCFDictionary i_storeData{CFDictionaryCreateMutable(0), false};
    CSearchManager i_searchMgr{*this};
    CDialog* i_infoDialogP = nullptr;
    CSongDatabase* i_db = nullptr;
    FSRef i_playList_fileRef;
    unsigned long i_curSongSingerID = SDB_kUninitializedID;
    CMutex i_addMutex;
    CMutexT_IncDec<long> i_savingCount{0};
    // The jobs holding the list, and whether it is going (set once, before
    // its destructor waits for them). Sequentially consistent: a job taking
    // hold and the destructor marking the list never both miss the other.
    std::atomic<long> i_jobCount{0};
    std::atomic<bool> i_goingB{false};
    mutable CMutex_bool i_abortRequested{false};
    SInt16 i_volRefNum = 0;
    bool i_offlineB = false;
    std::atomic<bool> i_unmountingB{false};
    SuperString i_devicePath;
    FDB_Disc i_disc;
    CDVD* i_discFormatP = nullptr;
    CMutexT<CSongImporter*> i_importerP{nullptr};
    CMutexT_IncDec<long> i_burningCount{0};
    CMutexT_IncDec<long> i_rippingCount{0};
    CMutex i_selMutex;
    SInt16 i_selGuardS = 0;
    SDB_Selection i_viewSel{this};
    bool i_deletingB = true;
    bool i_replacingB = false;
    SDB_IconRef i_iconP = nullptr;
    bool i_sortingB = false;
    SDB_Selection* i_itemOrderP = nullptr;
    unsigned long i_singerID = SDB_kUninitializedID;
    unsigned long i_parentID = SDB_kUninitializedID;
    SDB_Selection i_sortedList{this};
    CMutex i_sortCompletionMutex;
    std::map<UInt32, CP_SortCompletion*> i_sortCompletions;
    CMutex i_runningSortsMutex;
    std::set<UInt32> i_runningSorts;
    CM_SortSpec i_sortSpec;
    std::deque<CPlayList*> i_shadowDeq;
    CPlayList* i_shadowSourceP = nullptr;
    CMutex i_shadowMutex;
    bool i_shadowStaleB = true;
    CMutexT<CSong*> i_rippedSong{nullptr};
    CSemaphore* i_burnSemP = nullptr;
    bool i_burnWaitB = true;
    CPlaylistSummary i_summary{*this};
    CMutexT<CT_Timer*> i_columnTimer{nullptr};
    friend class CUpdateSelPli;
    bool i_batchB = false;
    // Set by the main thread's edits and cleared by a worker's save.
    std::atomic<bool> i_dirtyB{false};
    bool i_removingItemsB = false;
};

// A job's hold on its list (none for a null list): Held() is false when the
// list was going already, and the job must then leave it alone.
class ScPlayListJob {
public:
    ScPlayListJob() = default;
    explicit ScPlayListJob(CPlayList* list) : i_listP(list && list->HoldForJob() ? list : nullptr) {}
    ~ScPlayListJob() { Release(); }
    ScPlayListJob(ScPlayListJob&& other) noexcept : i_listP(other.i_listP) { other.i_listP = nullptr; }
    ScPlayListJob& operator=(ScPlayListJob&& other) noexcept {
        if (this != &other) {
            Release();
            i_listP = other.i_listP;
            other.i_listP = nullptr;
        }
        return *this;
    }
    ScPlayListJob(const ScPlayListJob&) = delete;
    ScPlayListJob& operator=(const ScPlayListJob&) = delete;

    bool Held() const { return i_listP != nullptr; }
    // Lets go early; the list may be freed from then on.
    void Release() {
        if (i_listP) i_listP->ReleaseJob();
        i_listP = nullptr;
    }

private:
    CPlayList* i_listP = nullptr;
};

// Sorts the list by item order for its life (adding many items, say); the
// outermost scope puts the saved sort key back. Main thread.
class ScSortByPLI {
public:
    explicit ScSortByPLI(CPlayList* list);
    ~ScSortByPLI();
    ScSortByPLI(const ScSortByPLI&) = delete;
    ScSortByPLI& operator=(const ScSortByPLI&) = delete;

private:
    CPlayList* i_listP;
};

// A worker's reading of a shadowed list for its scope: the caller's pointer
// holds the newest shadow, checked back in and replaced by the live list at
// the end.
class ScShadowPlaylist {
public:
    explicit ScShadowPlaylist(CPlayList** list);
    virtual ~ScShadowPlaylist();
    ScShadowPlaylist(const ScShadowPlaylist&) = delete;
    ScShadowPlaylist& operator=(const ScShadowPlaylist&) = delete;

private:
    CPlayList** i_listPP;
    CPlayList* i_liveP;
};

// Makes a list (the library registers it); nothing is left when the
// construction throws.
CPlayList* new_CPlayLstP(CSongDatabase* db, SDB_SourceType type, const char* name, unsigned long id);
// Destroys the list when there is one and nulls the pointer.
void delete_CPlayLstP(CPlayList*& list);
inline void* voidP_CPlayLstP(CPlayList* list) {
    return list;
}
inline CPlayList* get_CPlayLstP(CPlayList* list) {
    return list;
}
inline void set_CPlayLstP(CPlayList*& list, CPlayList* value) {
    list = value;
}
inline bool is_null_CPlayLstP(CPlayList* list) {
    return list == nullptr;
}
