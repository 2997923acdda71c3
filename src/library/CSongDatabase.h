#pragma once
// The song library and its controller: one object for the life of the
// program, made and destroyed by the application, reached as its i_db and
// through Get(). It owns every song (by song ID), every playlist (by list
// ID), every singer, the root list of sources and the song queue, and runs
// the library's work queues and timers.
//
// A main-thread object: workers reach it through entry points that post
// themselves to the main thread (dirty marks and metadata pushes
// asynchronously, additions synchronously); lookups by ID are safe on any
// thread because the item maps lock themselves.
//
// Lock orders: the sparse-ID lock before the song map's; the log mutex
// before the song-queue mutex.

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "files/CLibraryLink.h"
#include "foundation/SuperString.h"
#include "library/CMutex_ItemMap.h"
#include "library/SDB_Selection.h"
#include "platform/files/FSRef.h"
#include "songs/CMeta.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"

class CCamera;
class CDiscInfo;
struct SDB_ParsedRecord;
class CDlgProgress;
class CMessengerOverlay;
class CMusicStore;
class CMutex_ThreadQue_PushMeta;
class CPlayList;
class CPlayListItem;
class CPW_TaskRec;
class CShowScreenOverlay;
class CSinger;
class CSongConverter;
class CSearchTerm;
class CTextEdit;
class QWidget;
class CT_Timer;
class ILibraryUi;
enum BW_ControlType : int;
enum SDB_SourceType : int;
class SDB_TimerClearMessage;
class SVDatabase;

// A running video export of the library.
class SDB_EncodeQT {
public:
    virtual ~SDB_EncodeQT() = default;
    // Ends the export's worker queue.
    virtual void Abort() {}
};

// The numbered actions of the library's for-each loops. The same code means
// the same for every record kind that has it; a kind without it does
// nothing.
enum SDB_ForEachType : int {
    SDB_ForEachType_SAVE = 1,
    SDB_ForEachType_IS_SAVING = 2,
    SDB_ForEachType_COUNT_COPY = 3,
    SDB_ForEachType_COPY = 4,
    SDB_ForEachType_SAVE_EXPORT = 5,
    SDB_ForEachType_SAVE_WEB = 6,
    SDB_ForEachType_SAVE_WEB_ROTATION = 7,
    SDB_ForEachType_SAVE_WEB_JSON = 8,
    SDB_ForEachType_REMOVE_FROM_LIBRARY = 10,
    SDB_ForEachType_REMOVE_MISSING = 11,
    SDB_ForEachType_MARK_PROPERLY_HERE = 12,
    SDB_ForEachType_MARK_HERE = 13,
    SDB_ForEachType_ADD_TO_LIST = 14,
    SDB_ForEachType_REMOVE_SONG = 15,
    SDB_ForEachType_DELETE_BURN_IMAGE = 16,
    SDB_ForEachType_UPDATE_SUMMARY = 17,
    SDB_ForEachType_RESTORE_CUR = 18, // of an item: its song joins the summary
    SDB_ForEachType_IN_OTHER_LIST = 19,
    SDB_ForEachType_FIND = 20,
    SDB_ForEachType_CLEAR_CD = 22,
    SDB_ForEachType_DISPOSE = 23,
    SDB_ForEachType_DISPOSE_SINGER_LISTS = 24,
    SDB_ForEachType_FETCH_AUDIO = 25,
    SDB_ForEachType_SLURP_AUDIO = 26,
    SDB_ForEachType_UPDATE_SIZE = 27,
    SDB_ForEachType_OPEN_TWIRLED = 28,
    SDB_ForEachType_ANY_TWIRLED = 29,
    SDB_ForEachType_SET_DIRTY = 30,
    SDB_ForEachType_VERIFY = 31,
    SDB_ForEachType_CALLBACK = 32,
    SDB_ForEachType_RESTORE_CUR_HOST = 35,
    SDB_ForEachType_UPDATE_PARENT_IDS = 36,
    SDB_ForEachType_NEW_PLI_ID = 37,
    SDB_ForEachType_SET_DISC_INFO_ALL = 38,
    SDB_ForEachType_SET_DISC_INFO_SELECTED = 39,
    SDB_ForEachType_GET_DISC_INFO_SELECTED = 40,
    SDB_ForEachType_SET_DISC_INFO_VEC = 41,
    SDB_ForEachType_SET_DISC_INFO_CD = 42,
    SDB_ForEachType_GET_DISC_INFO_VEC = 43,
    SDB_ForEachType_BIN_EXPORT_PREP = 44,
    SDB_ForEachType_BURN_PREP = 45,
    SDB_ForEachType_BURN_CHECK = 46,
    SDB_ForEachType_DUPLICATE = 47,
    SDB_ForEachType_PRESENT = 48,
    SDB_ForEachType_ABSENT = 49,
    SDB_ForEachType_FIND_NAME = 50,
    SDB_ForEachType_COLLECT_IDS = 51,
    SDB_ForEachType_UPDATE_SORT = 53,
    SDB_ForEachType_PURGE_SORT = 54,
    SDB_ForEachType_SHADOW_UPDATE = 55,
};

// Data of SDB_ForEachType_IN_OTHER_LIST.
struct SDB_InOtherListRec {
    long songID;
    bool* foundP;
};
// Data of SDB_ForEachType_FIND_NAME.
struct SDB_FindNameRec {
    SuperString name;
    CSinger* singerP = nullptr;
};
// Data of SDB_ForEachType_UPDATE_SORT.
struct SDB_UpdateSortRec {
    long songID;
    UInt32 key;
};
// The object SDB_ForEachType_CALLBACK calls with every library song.
class SDB_SongCallback {
public:
    virtual ~SDB_SongCallback() = default;
    virtual void operator()(CSong* song) = 0;
};

// The IDs the verification pass has seen. The pass itself comes with the
// library's verification; until then the record only collects.
struct SDB_VerifyRec {
    enum VerifyType : int { kSong = 1, kSinger = 2, kPlaylist = 3, kItem = 4 };
    bool i_doneB = false;
    std::vector<std::pair<int, unsigned long>> i_seen;
};

// Which songs the library counts.
// Which song store an operation concerns.
enum SDB_FormatType : int {
    kSDB_Format_VTD = 0, // the binary song table "Songs.vtd"
    kSDB_Format_SQL = 1, // the SQL song store "Songs.vsql" (any value but 0)
};

// How FindMatchingSong finds its candidates.
enum SDB_FindMatchSongType : int {
    kFindMatch_NameAlbumTrack = 0,  // the source's finder, by name, album and track
    kFindMatch_NameArtistAlbum = 1, // the name-sorted list, narrowed by rendition and track
    kFindMatch_PurchaseCode = 2,    // unsupported: null
};

enum LibrarySizeType : int {
    kSize_ALL = 1,
    kSize_NO_STORE = 2,
    kSize_WITH_STORE = 3,
};

// The pending cache-purge requests: their message words, each as often as
// it was requested. Every operation holds the lock.
class CMutex_PurgeSet : public CMutex {
public:
    void insert(long msg);
    size_t count(long msg);
    void erase(long msg);
    bool empty();

private:
    std::multiset<long> i_set;
};

// What the library reaches of subsystems beside it that do not sit beneath
// it. Each does nothing (or answers none) until its subsystem installs it.
struct SDB_Hooks {
    // Sends an event to every registered push-notification client.
    void (*pushNotify)(int event) = nullptr;
    // The store manager's library-inclusion mode of store songs.
    int (*storeIncludeLibEnum)() = nullptr;
    // A store list's count of songs for an inclusion mode.
    long (*storeCountStreamingSongs)(CPlayList* list, int mode) = nullptr;
    // The store manager completes its start-up.
    void (*storeInitComplete)() = nullptr;
    // The importer and exporter settings are read from the preferences.
    void (*loadCodecPrefs)() = nullptr;
    // The start-up check of the memory.
    void (*checkRAM)() = nullptr;
    // Posts the e-mail warning when the stored address is missing or invalid.
    void (*checkEmail)() = nullptr;
    // Shows the rotation show screen for a while.
    void (*toggleShowScreen)(float seconds) = nullptr;
    // Redraws the graphics port of a video window (kind 0 or 9).
    void (*invalidateVideoPort)(int windowKind) = nullptr;
    // The camera for singers' photos: made (or a status thrown), destroyed.
    CCamera* (*newCamera)() = nullptr;
    void (*deleteCamera)(CCamera* camera) = nullptr;
    // The songbook-service client and the song-meta module.
    void (*songbookStart)() = nullptr;
    void (*songbookStop)() = nullptr;
    void (*songMetaStart)() = nullptr;
    // The store manager refreshes the song counts of the store lists.
    void (*storeUpdateListSize)() = nullptr;
    // Asks whether the playing song may be interrupted (kind 1: a command,
    // 2: the transport); true without the application.
    bool (*verifyChangeSong)(int kind) = nullptr;
    // Brings the first video window to the front.
    void (*bringVideoToFront)() = nullptr;
    // Opens the web page of a music store's list.
    void (*launchWebStore)(CPlayList* list) = nullptr;
};

class CSongDatabase : public CLibraryLink {
public:
    // Starts the "Push Meta Que" and registers the library (Get) at once.
    CSongDatabase();
    // Destroys the members; Dispose must have run first.
    ~CSongDatabase() override;
    CSongDatabase(const CSongDatabase&) = delete;
    CSongDatabase& operator=(const CSongDatabase&) = delete;

    // The library of the running application, or null while there is none.
    // Set also registers it as the link of the layers beneath.
    static CSongDatabase* Get();
    static void Set(CSongDatabase* library);

    // The interface tier installs its user interface; null: none.
    static void SetUi(ILibraryUi* ui);
    static ILibraryUi* GetUi();
    static void SetHooks(const SDB_Hooks& hooks);
    static const SDB_Hooks& Hooks();
    // ---- The LCD of the browser window. A temporary message (and a second
    // line), from any thread: shown and saved, cleared 3 s after the last
    // one (not while songs are added to the library). Nothing before the
    // browser window exists.
    void LCD_Message(const SuperString& text, const SuperString* second = nullptr);
    // Line 1 emptied while a temporary message waits shows that message
    // again.
    void Set_LCD_Message(const SuperString& text, bool line2);
    SuperString Get_LCD_Message(bool line2);
    // Saved or shown line 1 or 2.
    SuperString& Get_LCD_MessageRef(bool line2, bool saved);
    // A formatted status line as a temporary message.
    void StatusPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- Search paths: song files inside the music folder are stored
    // relative to it. Every folder test compares whole path components from
    // the start of the path ("/Music Old/x" is not in "/Music"); the folder
    // itself counts as in it.
    // Not empty and not starting with "/".
    static bool IsRelativePath(const ustring& path);
    static bool IsInSearchPath(const ustring& path);
    // A path in the music folder loses the folder and its separator (the
    // folder itself becomes empty); true when it did.
    static bool StripSearchPath(ustring* path);
    // A relative path gets the music folder and "/" in front; true when it did.
    static bool AddSearchPath(ustring* path);
    // Holds a folder named "iTunes".
    static bool FilePathIsIn_iTunesMusicFolder(const ustring& path);
    // In the program's temporary folder of the path's volume or of home.
    static bool FilePathIsIn_TempFolder(const ustring& path);
    // In the folder of the preference "Cache Folder Location".
    static bool FilePathIsIn_CacheFolder(const ustring& path);
    // The music folder as UTF-8; empty while the preferences have none.
    static ustring GetSearchPath();
    // FSrIsInMusicFolder comes from the link.

    // ---- Start-up and shutdown.
    // Loads the library, or builds it from scratch; true when one was
    // loaded or rebuilt.
    bool Initialize();
    // The last library steps of start-up, once the windows exist.
    void InitializeComplete();
    // Tears the library down during shutdown, after it was saved.
    void Dispose();

    int ToggleTakePhotos();
    bool IsTakingPhotos() const { return i_cameraP != nullptr; }
    // "Sonvi Library" in the program's folder, made or brought over from the
    // earlier name when missing; default file 18 answers it too.
    static int GetLibraryFolder(FSRef* out);
    // The modification time of the song table; now while the SQL store
    // exists; 0 on failure.
    double GetModDate();
    void TestSQL();
    void PrintCols(const char* label, const std::vector<UInt32>& keys);

    // ---- Songs by ID.
    // On the main thread lets the screen update first.
    CSong* GetSong(unsigned long songID);
    // Any thread.
    CSong* GetSong_NoIdle(unsigned long songID) { return i_songMap.find(songID); }
    // Every song ID ascending; throws the map's error.
    void GetAllSongsVec(std::vector<unsigned long>& out);
    long size(LibrarySizeType type);
    unsigned long NewID() { return SDB_UpdateNextID(static_cast<unsigned long>(-3)); }
    // -1 or -2: the counter. -3: a new ID. Any other: raises the counter to
    // it. Answers the new value, or -2 when the counter was not raised.
    unsigned long SDB_UpdateNextID(unsigned long id);
    unsigned long NewSparseID();
    void SparseIDUsed(unsigned long id);
    void ReleaseSparseID(unsigned long id, bool returnToFree);
    unsigned long AddSparseIDSong(CSong* song);
    // Once, after the load: every unused song ID up to the counter (below
    // 400,000) becomes free for reuse.
    void ReallocSparseID();
    // Another record of the song in the source of the type (the library):
    // the match and, through outItem, its item. A store song is never the
    // answer, nor, with dontFindSelf, the song itself; with dontFindSelf the
    // songs of the CD+G album store compare with " CDG" added to their
    // album. The search is logged. Main thread or a worker.
    CSong* FindMatchingSong(CSong* song, CPlayListItem** outItem, SDB_FindMatchSongType mode, bool dontFindSelf,
                            SDB_SourceType sourceType);
    // Registers a song under id (-1: its own or a new one). A taken ID keeps
    // its first song. Answers the song's ID, -1 on failure.
    unsigned long AddSong(CSong* song, unsigned long id);
    // AddSong on the main thread from any thread.
    unsigned long MT_AddSong(CSong* song, unsigned long id);
    int RemoveSong(unsigned long songID);
    int RemoveSong(CSong* song);

    // ---- For-each loops. -1 thrown by an action ends its loop with 0.
    int ForEachSong(SDB_ForEachType type, void* data, bool live = false);
    int ForEachPlayList(SDB_ForEachType type, void* data);
    int ForEachSinger(SDB_ForEachType type, void* data);

    // ---- Dirty state and idling.
    // Any thread; a worker's mark is posted to the main thread. A reason is
    // logged once per dirty period.
    void SetDirty(bool dirty, const char* because = nullptr) override;
    bool IsDirty() const { return i_dirtyB; }
    // A reasoned mark is pending.
    bool HasDirtyReason() const { return i_dirtyReasonB; }
    // Marks the list (or, without one, the library) dirty past the
    // application's switch. Posted from a worker.
    static void MT_ForceDirty(const char* because, CPlayList* list);
    // Every 0.125 s on the main thread: near a song's end shows the
    // rotation and the messenger rotation and pre-caches the next song.
    void Idle();
    void PreCache();

    // ---- Metadata push and pull.
    int PushMeta(CSong* song, MetaPipeType type);
    int PushStragglers();
    bool SongInPushMap(unsigned long songID);
    // The loader found a song's push pending.
    void RecordStraggler(unsigned long songID, MetaPipeType kind);
    // Appends a queued push of the song to the "Push Meta Que".
    void QueuePush(CSong* song, MetaPipeType type);
    // Starts the pull job "pull meta" over a copy of the selection.
    int PullMeta(const SDB_Selection& sel);

    // ---- The song queue: its front is the current song.
    class ScSongQueueMutex {
    public:
        explicit ScSongQueueMutex(CSongDatabase* db);
        ~ScSongQueueMutex();
        ScSongQueueMutex(const ScSongQueueMutex&) = delete;
        ScSongQueueMutex& operator=(const ScSongQueueMutex&) = delete;

    private:
        CMutex* i_logMutexP;
        CMutex* i_queMutexP;
    };
    CSong* GetCurSong();
    void SetCurSong(CSong* song);
    void RemoveSongFromQue(CSong* song, bool validate);
    // The caller holds the locks.
    void ValidateSongQue();
    bool IsSongPlaying(CSong* song);
    virtual bool IsPlaying(const CSong* song = nullptr);
    // The caller holds the locks.
    std::deque<CSong*>::iterator FindPlayingSong(CSong* song);
    void StopSong(CSong* song, bool quiet, bool immediate);
    virtual void Stop(bool quiet, bool immediate);
    bool IsPlayingPreview() const override;
    void SetPlayingPreview(bool on) { i_playingPreviewB = on; }
    bool AboutToPlay() const { return i_aboutToPlayB; }
    bool IdleSongQueFast(bool fast);
    void IdleSongQue(bool full, bool noDelay);
    // ---- The play control (the transport grows here).
    // With request, asks for a pause before the next track and answers
    // true; without, answers whether one is requested or "Pause between
    // tracks" is on (which requests one).
    virtual bool SetPauseNextTrack(bool request);
    // Books a sung song: the item's, or with null the current one (then
    // only close to its end or with Option held). The singer's counts and
    // Tonight to History; the song's 'tsng' unless that singer sang it
    // within the last half hour. True when booked.
    virtual bool SongFinishedPlaying(CPlayListItem* item);
    // A song ended during a venue switch: the switch plays on when it ends.
    bool i_playNextPendingB = false;
    void RefreshCurSongIndicator();
    // A copy of the queue, front first.
    std::vector<CSong*> GetSongQue();

    // ---- Seams finished elsewhere.
    // The library storage: the load, the rebuild from the music folder, the
    // song and singer saves, disc images, the whole save.
    virtual bool InitFromXML(bool* songTableFound);
    virtual bool InitFromFileSystem(bool orphans);
    virtual int SaveSong(CSong* song, CPW_TaskRec* task);
    virtual int SaveSinger(CSinger* singer);
    // Appends the item's dictionary in the form of the action code.
    virtual int SavePlayListItem(CPlayListItem* item, CFMutableArrayRef array, int code);
    virtual int AddFile_AsDisc(const FSRef& file, bool isTxt);
    virtual void SaveXML(bool wait, int kind, CSinger* singer, CPlayList* playlist);
    // The song stores' backups and "Songs Meta.xml" (format: SDB_FormatType).
    virtual void ForceRestore(int format);
    virtual bool RestoreBackup(int format);
    // Applies "Songs Meta.xml" (LoadMetaFile(true)).
    virtual void LoadMetaFile();

    // ---- The binary song table "Songs.vtd" and "Songs Meta.xml".
    // Reads every record of the table into new library songs, then applies
    // "Songs Meta.xml". A table newer than 1.10 stops the program with the
    // fatal alert. 0 on success (the end of the file included).
    int LoadDataFile(const FSRef& table);
    // apply: the songs take the entries of "Songs Meta.xml", which is then
    // deleted. Otherwise its content (or an empty dictionary) becomes the
    // pending i_localMetaDict. Entries of unknown songs are dropped.
    int LoadMetaFile(bool apply);
    // The table's 24-byte header, in the order of the byte-swap flag, at the
    // start of the open table file (i_saveFileNum), which is cut to it.
    int WriteTableHeader(UInt32 songCount, bool formatsScanned);
    // One entry of "Tracks" (or a CD track of a playlist file): a song, or
    // with i_discInfoP the disc information's current track.
    int CB_InitPList_TRACK_ID(CFStringRef key, CFDictionaryRef track);
    int CB_InitPList_TRACK(CFStringRef key, CFTypeRef value);
    // Reverse the bytes of a field when the byte-swap flag is set.
    void SwapUInt16(UInt16& value) const;
    void SwapShort(SInt16& value) const;
    void SwapUInt32(UInt32& value) const;
    void SwapLong(long& value) const;
    // ---- Playlist files. A save of one list: without a target only a
    // dirty list is saved; now or wait (or a quit) run it on the calling
    // thread, otherwise on "No Kill: save playlist". With playlists the list
    // is appended to that array (Library.xml) instead of its own file.
    // With a target the list is exported into that file instead, its dirty
    // flag left as it was. A sort key other than 'xxxx' makes it the web
    // server's export, written at once on the calling thread, which may be
    // any thread and may run beside other exports of the same list: the
    // items ordered by the key ('rotn': the rotation from its current item
    // on), narrowed by the filter (a search in the list search's syntax,
    // run on the calling thread's own store connection; "\*" every item,
    // "\*J" every item as one line of JSON), at most the preference
    // "Maximum number of items in web search results list" of them (else
    // -1097 and nothing written), in the web pages' compact forms, with no
    // singer's password.
    int SavePlayList(CFMutableArrayRef playlists, CPlayList* list, const FSRef* target, bool now, bool wait,
                     UInt32 sortKey, const SuperString& filter);
    // Builds the list's dictionary and writes (or appends) it.
    int Back_Thread_SavePlayList(CFMutableArrayRef playlists, CPlayList* list, const FSRef* target,
                                 CPW_TaskRec* task, bool wait, UInt32 sortKey, const SuperString& filter);
    // "<English name>.xml" of a rotation list in the current venue's folder.
    int GetRotationFile(CPlayList* list, FSRef* out);
    // "Venues/<venue>" of the library folder, made when missing.
    int GetCurVenueFolder(FSRef* out);
    // ---- Reading library files: the root of a file, one playlist and its
    // keys, one item and its keys. Each element's result lands in
    // i_loadStatus; a failure stays inside its element. A file that is no
    // property list answers kLoad_Unreadable (the walker reports it); one
    // that reads answers 0, whatever its elements held.
    static constexpr int kLoad_Unreadable = 1;
    int LoadLibraryFile(const FSRef& file);
    int CB_InitPList_ROOT(CFStringRef key, CFTypeRef value);
    int CB_InitPList_PLAYLIST_ID(CFDictionaryRef dict);
    int CB_InitPList_PLAYLIST(CFStringRef key, CFTypeRef value);
    int CB_InitPList_PLAYLIST_ITEM_ID(CFDictionaryRef dict);
    int CB_InitPList_PLAYLIST_ITEM(CFStringRef key, CFTypeRef value);
    // A file named former + ".xml" takes the name now + ".xml" (the old file
    // goes when the new name exists: 0 is thrown, ending that file).
    void RenameStorePlaylist(FSRef* file, SuperString* name, const SuperString& former, const SuperString& now);
    // ---- Singer files.
    int CB_InitPList_SINGER_ID(CFDictionaryRef dict);
    int CB_InitPList_SINGER(CFStringRef key, CFTypeRef value);
    // The fatal alert of a song table that cannot be used.
    void ShowVtdFailure();
    // A record read from the table becomes a library song.
    void LoadTableRecord(const SDB_ParsedRecord& record, bool macRoman, long version);
    // The location written for a role: its path (relative to the music
    // folder inside it), or empty.
    std::string TableLocation(CSong* song, SDB_SongFileType role);
    // ---- The transport (main thread). Buttons, menus and the remote:
    // the interruption question, a pause before the next track on a step
    // from a paused song, the click, the video window to the front.
    void HandleTransportControl(BW_ControlType control, bool press);
    // Controls 0 to 3 and 24 only, never nested: shows the control pressed
    // (with showPress) and runs its action; noAction keeps play/pause from
    // acting.
    virtual void SimulateClick(BW_ControlType control, bool showPress, bool noAction);
    // The double-click rules; a worker's click is posted.
    void DoubleClickedItem(CPlayListItem* item, bool select);
    // A just-imported song plays as if double-clicked, unless one plays.
    void PlaySingleImportedSong(CPlayListItem* item);
    // ---- Playing (main thread).
    // Starts the item of the playing list.
    void PlaySong(unsigned long itemID, bool captionFlag, const char* caption);
    void SelectAndPlaySong(unsigned long itemID, bool captionFlag, const char* caption);
    // The single selected item, else the playing list's current one, else
    // the next.
    void PlaySelected(bool captionFlag);
    // A step back or forward; a step back late in a song rewinds it.
    void* PlayPrevNext(bool previous, const char* caption);
    // stop false toggles the current song's pause or plays the selection;
    // stop true stops the current song.
    void PlayPause(bool stop);
    // The playing list's repeat setting (0 without one); whether the shown
    // list offers repeat.
    short GetRepeatSetting();
    bool IsRepeatAvailable();
    bool IsCurItemFromSinger();
    CPlayListItem* GetPlayAfterMeta() const { return i_playAfterMetaP; }
    void SetPlayAfterMeta(CPlayListItem* item) { i_playAfterMetaP = item; }
    // The playing list's current item, or null.
    CPlayListItem* GetCurPlayingItem() const;
    // Prints on the messenger line of the video windows; empty prints nothing.
    void ShowMessengerText(const SuperString& text);
    // ---- Tempo, key and vocal channel of the playing item: 1.0, 0 and -1
    // without one, and no change.
    float GetTempo();
    // 0 resets to 1.0; otherwise clamped to 0.5 ... 1.5.
    void SetTempoDelta(float delta);
    short GetPitch();
    // 0 resets; otherwise clamped to -6 ... 6.
    void SetPitchDelta(short delta);
    KT_SuppressTrackType GetVocalTrack();
    void SetVocalTrack(KT_SuppressTrackType track);
    // Menu items 22 to 24 choose channel 1 to 3, or 0 when it is chosen.
    void ToggleSuppressVocalTrack(unsigned short menuItem);
    // ---- Reordering by hand (main thread; a worker's call waits for it).
    // targetItemID -2: the item at fromIndex moves to toIndex (0-based);
    // otherwise the list's selected items move onto that item. The playing
    // song of the KJ rotation stays put in its Tonight list ("Can't
    // re-order the currently playing song"). True when done.
    bool ReorderPlayListItem(CPlayList* list, unsigned long targetItemID, long fromIndex, long toIndex,
                             bool rebuildRotation);
    bool ReorderSelection(unsigned long targetItemID);
    bool ReorderRotation(unsigned long targetItemID);
    static SuperString GetCantReorderCurrentSongStr();

    // ---- The singer rotation (main thread). The KJ rotation holds one item
    // per singer taking part, in the KJ's order, each with the song the
    // singer sings on his turn; the audience rotation is derived from it
    // and the singers' Tonight lists, cycle by cycle from the singer on
    // turn. While manual rotation is on the manual rotation stands in for
    // both and the rules below change nothing.
    // Gives every KJ item its song: a singer who had his turn this cycle
    // keeps his (or, without keepSungSongs, his last sung song), the singer
    // on turn the song at the tonight index, every later one his first.
    // Nothing while a sung song leaves its Tonight list.
    virtual void Rebuild_Rotation_KJ(bool keepSungSongs);
    // Empties and refills the audience rotation, makes its first item
    // current and sends push event 6; the first rebuild that fills an empty
    // one may start playing ("Auto play rotation").
    virtual void Rebuild_Rotation_Audience(bool updateSummary);
    void Rebuild_Rotation_Both(bool updateSummary);
    // The singer of the venue's item (whose item ID is the singer ID) joins
    // the KJ rotation: before the singer on turn with "Rotation Type: false:
    // dumb, true: less dumb", else at the end. A singer already in it stays
    // where he is.
    void AddSingerToRotation(unsigned long singerID);
    // He leaves it; when he is on turn while the KJ rotation plays, the song
    // stops and the next singer becomes current.
    void RemoveSingerFromRotation(unsigned long singerID);
    // Makes the manual rotation list when there is none.
    void Ensure_Proper_Manual_Rotation();
    // applyOnly false flips manual rotation; then the sources show the lists
    // of the state (with applyOnly only the lists of the other state go).
    void ToggleManualRotation(bool applyOnly);
    // Present flags follow the rotation: a present singer outside it becomes
    // absent; with manual rotation on, a singer in it becomes present.
    void MarkSingersProperlyHere();

    // ---- The rotation shown to the room: the messenger line and the show
    // screen (main thread).
    // Appends up to count coming entries of the playing list (with no song
    // loaded, of the audience rotation); with skipFirst from the second on,
    // otherwise without the current one once it has played "How long to
    // keep curent song in rotation screen (seconds)".
    virtual void GetRotationList(short count, std::vector<CPlayListItem*>* out, bool skipFirst);
    // Their display texts.
    void GetRotationList(short count, std::vector<SuperString>* out);
    // The entry after the first, or null: the song to prepare next.
    CPlayListItem* GetNextSong();
    // Prints "Next: 1) A, 2) B" on the messenger; toggleLoop flips "Loop
    // Messenger Rotation" (when "Loop Messenger" is on), its line then
    // looping or, switched off, empty.
    virtual void ShowMessengerRotation(bool toggleLoop);
    SuperString NextString(short, unsigned long*) { return SuperString(); }
    // Shows the template with the next ten entries, or toggles the card up.
    void ShowTemplate(const SuperString& templateName, const SuperString& text);
    void HideTemplate();
    // The template of "Rotation Screen Template".
    void ToggleRotation();
    // Empty without a show screen.
    SuperString GetShowingTemplateName();
    void CreateShowScreenSong(const SuperString&) {}
    // Opens the song's launch file (launch files come with the song's
    // files).
    virtual void DoLaunchFile(CSong* song);
    // ---- Bringing songs in (main thread).
    // Rips the selected CD tracks (or a whole CD to a BIN/CUE image) or buys
    // the selected store songs; the deferred form runs on a later turn of
    // the event loop.
    void ImportSelection(unsigned long target);
    void ImportSelection_Deferred(unsigned long target);
    // Files chosen, dropped or downloaded: a single "Singers.csv" imports
    // singers; otherwise the importer adds them, with ask after the copy and
    // metadata questions. The item added last, or null.
    CPlayListItem* AddToLibrary(const std::vector<FSRef>& files, CPlayList* target, bool ask);
    // Singers from a "Singers.csv" file: name, nickname, password a line.
    // The number of singers made.
    int ImportSingers(const FSRef& file);
    // "Song “%@” added to “%@”" on the status line, or as a notification.
    void SongAddedMsg(CSong* song, CPlayList* target, bool notify);
    // Builds and registers the CD source list of a disc or disc image, one
    // song per track; null when none was made. Main thread.
    virtual CPlayList* MountDisc(CDiscInfo& info);
    // The disc's list goes: its rip is aborted, its file saved, its songs
    // and the list deleted. Nothing for a list whose drive is being taken
    // for raw reading. Main thread.
    void EjectDisc(CPlayList* list);
    // At shutdown: aborts every CD list's rip and every task, then waits
    // for the rips to end.
    void AbortRips();
    // Logs the drive capabilities of every CD list.
    void LogCDCapabilities();
    // Names the disc and its tracks and lists its track files (one per
    // track); found tells whether a disc database named it. A status.
    virtual int GetDiscInfo(CDiscInfo& info, bool* found);
    // The CD lists among the sources, as they are now.
    std::vector<CPlayList*> GetCDLists();
    // Volumes that never hold a disc: the system's own folders, memory,
    // kernel and network file systems.
    static bool IsIgnoredVolume(const std::string& mountPoint, const std::string& fsType);
    // A disc coming back after its drive was taken for raw reading keeps
    // its list, which takes the new volume number; true when one did.
    bool IsRemountingFromRawRead(const SuperString& device, short volume);
    // Tells the burn dialog of a disc event; it shows none.
    virtual void PostBurnDiscEvent(int kind, short volume);
    // Set while files may come from the music folder (the rebuild, store
    // downloads): tags are read without asking and the refusal is lifted.
    bool i_allowAddInMusicFolderB = false;

    // ---- Taking songs away (main thread).
    // The Delete command: 'SRCE' the source list has the focus, 'trak' the
    // track list.
    void DeleteSelected(UInt32 where);
    // Removes the selected songs from the library, with trashFiles after
    // moving their files to the trash (music-folder and cache files only
    // with libraryFilesOnly). A status.
    int TrashSelected(bool noConfirm, bool trashFiles, bool libraryFilesOnly);
    // True when the removal may go on (asks about the playing song).
    bool VerifyDeletePlayingSong(SDB_Selection& sel, bool ask, bool* isPlaying);
    // The songs of the selection leave every playlist and the library, in
    // one transaction of the song store. A status.
    int RemoveFromLibrary(const SDB_Selection& sel, bool filesHandled);
    // Disposes of the songs by ID. A status.
    int RemoveFromLibrary(const std::vector<unsigned long>& songIDs, bool filesHandled, CMusicStore* store,
                          CDlgProgress* progress);
    // The menu command "Remove from Library".
    void RemoveFromLibrary(bool duplicatesOnly);

    // ---- Sorting selections.
    // Whether sort tasks run; with alert the user is first asked to wait.
    bool IsSorting(bool alert);
    // Returns once no sort task runs, letting events run meanwhile.
    void WaitForSorting();
    // "Sorting by “%s”, please wait…" with the column's title.
    static SuperString GetSortString(UInt32 column);

    // ---- Searching. A search narrows sel (of one playlist) to the items
    // whose metadata match the term: an empty term changes nothing (for the
    // tracks view the list's full totals come back); a finished result of
    // the term is taken from the list's search manager; otherwise the
    // search runs in the background, waited for unless async (which hands
    // the result to the search manager and leaves sel as it is). key orders
    // the results of a search that does not feed the tracks view.
    virtual void FilterSelection(SDB_Selection& sel, const CSearchTerm& term, bool guiRelated, bool async, UInt32 key);
    // The columns the term looks in, appended to columns; "column:text"
    // names one column (and the term keeps the text), "::" stands for a
    // colon. Runs on the main thread when the tracks browser is needed
    // (guiRelated); otherwise on the calling thread.
    void GetSearchColumns(CSearchTerm& term, bool guiRelated, std::vector<UInt32>& columns);
    // The search field: made once over the parent's field (main thread).
    void AllocateSearchBox(QWidget* parent);
    CTextEdit* GetSearchBox() const { return i_searchP; }
    // The field's callback: the text goes on to CB_SearchFilter.
    static void CB_S_SearchFilter(const SuperString& text, void* userData);
    // Starts a search of the shown list for the text when force is set or
    // the text differs from the list's current search.
    void CB_SearchFilter(const SuperString& text, bool search, bool force);
    // Starts a search of the shown list for the text (lower-cased).
    void SetSearchFilter(const SuperString& text, bool search);
    // The shown list's current search text.
    SuperString GetSearchFilter();
    // Searches the tracks list again: for its current text (keepFilter) or
    // for everything.
    void UpdateTracksList(bool keepFilter, bool search);

    // ---- The registry of sources and playlists. Lookups run on any thread;
    // changes on the main thread (AddPlayList and NewPlaylist carry a
    // worker's call over). Top-level sources are playlist-reference items of
    // the sources list (ID -3); store lists those of the Music Stores list.
    // Registers the list and answers its ID, repairing a taken ID: the Music
    // Stores list moves to a new ID; of two copies of one list (same name)
    // the one with the older file goes to the trash (the new one: -2, and it
    // is destroyed); any other list takes a new ID, and a singer's list that
    // lost its singer becomes a plain playlist.
    unsigned long AddPlayList(CPlayList* list, bool isStore = false);
    // Every list's destructor unregisters it; answers the map's status.
    int RemovePlayList(CPlayList* list);
    // Null when missing or being deleted; -3 is the sources list.
    CPlayList* GetPlayList(unsigned long id);
    CPlayList* GetSourcesPlaylist();
    void SetSourcesPlaylist(CPlayList* list) { i_sourcesPlP = list; }
    // The first registered list of a source type, in ID order, or null.
    CPlayList* GetPlayListOfType(int sourceType);
    // The first top-level source of a type (a store list: of the Music
    // Stores list); 1 and 16 directly.
    CPlayList* GetSourceByType(int sourceType);
    static bool IsMusicStoreType(int sourceType);
    // Top-level CD lists by volume, by path (a disc image's file when the
    // path names the program, else the device), and any source by name
    // (case-insensitive, in its stored form).
    CPlayList* GetSourceByVolRefNum(short volume);
    CPlayList* GetSourceByBSD_Path(const SuperString& path);
    CPlayList* GetSourceByName(CFStringRef name, bool skipCDs);
    // The selected list's ID, or -2.
    unsigned long GetSelectedSource(bool = true);
    // Makes the list of the ID (-3: the sources) the shown one.
    void UpdateSelectedSource(unsigned long id);
    void SetTwirled(int sourceType, bool open);
    // Redraws and reveals a source's row.
    void InvalSourceSorting(CPlayList* list);
    // Makes, registers and (without a name) reveals a new list; a shadow
    // copy takes its source's name. The ID, or -1.
    unsigned long NewPlaylist(const SuperString& name, int sourceType, CPlayList* shadowSource);
    // The playing list. Chosen: the one chosen to play (made the shown list
    // when none; the audience rotation plays as the KJ rotation). Otherwise
    // the held rotation of a venue switch, else the chosen list (the KJ
    // rotation seen as the audience rotation) while it has a current item.
    CPlayList* GetPlayingPlayList(bool chosen);
    void SetPlayingPlayList(CPlayList* list) { i_curPlayListP = list; }
    void EnsurePlayingPlayList();
    // The list the singers' web server searches: the library when the
    // chosen one is gone.
    CPlayList* GetServerSearchPlaylist();
    void SetServerSearchPlaylist(CPlayList* list);
    // ---- The current selection: the view selection of the list the track
    // list shows (UpdateSelectedSource moves it), which the menus, the
    // track list and the library's commands act on.
    // Null before a list is shown (reported unless allowed).
    SDB_Selection* GetSelection(bool allowNull = true);
    // The shown list, or null. forView (main thread): a singer's Tonight
    // list whose row the sources tree does not show selected stands for his
    // own list.
    CPlayList* GetSelectedPlayList(bool forView);
    // The shown list's item; null (reported, may throw -2) without one.
    CPlayListItem* GetSelectedPlayListItem(unsigned long pliID);
    // The song at position n in song-ID order; null past the end.
    CSong* GetIndSong(UInt64 n);
    // The menus' questions: false without a current selection, which out
    // (when given) receives.
    bool Is_CD_Selected(SDB_Selection** out = nullptr);
    bool AreSongsSelected(SDB_Selection** out = nullptr);
    bool IsBurnableListSelected(SDB_Selection** out = nullptr);
    bool AreCDSongsSelected(SDB_Selection** out = nullptr);
    bool AreSingersSelected(SDB_Selection** out = nullptr);
    // Makes sel its list's view selection. The shown list's rows are chosen
    // through the track list, which writes a non-empty selection back
    // itself. A worker waits for the main thread.
    void SetSelection(const SDB_Selection& sel);
    // Into the view selection of sel's list (default: the current one), at
    // its place in the order; the info line follows.
    void AddToSelection(unsigned long pliID, const SDB_Selection* sel = nullptr);
    // The last occurrence leaves it.
    void RemoveFromSelection(unsigned long pliID, const SDB_Selection* sel = nullptr);
    // Every row of the shown list in view order, or none.
    void SelectAll(bool select);
    // Selects one item of the playing list.
    void SelectSong(unsigned long pliID);
    // Refreshes the rows of the shown list that sel holds, for key (0: none;
    // 'SRCE': the sources list). A worker's call is posted with a copy.
    void UpdateItems(const SDB_Selection& sel, UInt32 key);
    // Refreshes the rows of the shown list that hold the ID, for key.
    void UpdateSelectedPlaylistItems(UInt32 key, unsigned long id);
    // Refreshes, for key, the rows of the shown list that show the song; a
    // rotation shows it on the rows of the singers who sing it. Main thread.
    void UpdateSongItem(unsigned long songID, UInt32 key);
    // Posts a reveal of a row of the sources list.
    static void MT_RevealSource(unsigned long id);
    // The target list of target mode, or null (grown with target mode).
    CPlayList* GetTarget() const { return i_targetP; }
    void SetTarget(CPlayList* list) { i_targetP = list; }
    // The current venue's name, stored (file-name-safe) or readable (grown
    // with the venues).
    SuperString GetVenueName(bool storedForm);
    // The library folder's "Venues", made when missing (grown with the
    // venues).
    int GetVenuesFolder(FSRef* out);

    // ---- Singers, by ID in the singer map (main thread; the name lookup
    // and NewSinger carry a worker's call over).
    // -1: the singer of the playing rotation's current item, or of the
    // playing singer's list. A singer disposing of his lists is passed by
    // unless includeDisposing.
    CSinger* GetSinger(unsigned long singerID, bool includeDisposing = false);
    // The singer whose own list has the ID.
    CSinger* GetSingerFromPlayList(unsigned long playlistID);
    // The singer whose own list has the ID, else the singer of the venue's
    // item with that PLI ID.
    CSinger* GetSingerFromList(unsigned long id);
    // The first singer (by ID) whose readable name equals name, ignoring case.
    CSinger* GetSingerByName(const SuperString& name);
    // The PLI ID of the singer's venue item; -2 when none.
    unsigned long GetSingerPLI_ID(CSinger* singer);
    // Makes, registers and lists a new singer; with a name he takes a unique
    // form of it, without one his row is selected for editing. Null when
    // there is no venue or it refused him. A worker's call runs quietly on
    // the main thread.
    CSinger* NewSinger(const SuperString& name, bool quiet);
    // Registers a singer. Of two copies of one ID the one with the newer
    // folder stays and the other's list files go to the trash with it: -2
    // when the new copy lost, else the ID.
    unsigned long AddSinger(CSinger* singer);
    // Asks once per batch (through asked), trashes the singer's folder and
    // disposes of him; a failed trash is told once per batch (reported).
    // 1 when the user cancelled.
    int DeleteSinger(CSinger* singer, bool* asked, bool* reported);
    // Unregisters the singer and takes his items out of the venue list and
    // the KJ rotation.
    void RemoveSinger(CSinger* singer);
    // Starts editing a cell of a browser; 0 or the mapped error.
    int SetEditItem(BW_ControlType control, unsigned long itemID, UInt32 property);
    // The manual rotation while manual rotation is on, else null.
    CPlayList* GetManualRotationPlaylist();
    // The verification pass notes a record.
    void Verify_CB(SDB_VerifyRec* rec, int verifyType, unsigned long id, CPlayList* list);

    // Whether a rip runs.
    virtual bool IsRipping();
    // A disc event, from any thread: kind 1, the volume was mounted, 2 it
    // went. Queued on the "Disc Event Que" and handled on the main thread
    // in the order of arrival; nothing while the program quits.
    virtual void DiscEvent(int kind, short volume);
    // The form the platform's volume notices call: the current library's
    // DiscEvent.
    static void S_DiscEvent(unsigned kind, short volume);
    // One disc event, on the main thread.
    virtual void CB_DiscEvent(int kind, short volume);
    // Deletes the disc event queue at shutdown, once the library is gone.
    static void DiscEvent_PostDispose();
    // Starts a purge of the song cache for the reasons (5 after the library
    // was sorted, 25 at shutdown). Nothing is purged yet.
    virtual void PurgeCache(int reasons);
    // The messenger overlay of the video windows, or null.
    CMessengerOverlay* GetMessenger() { return i_messengerP; }

    // A song whose files are lost is tracked; the first time, the
    // application event 'BadS' is posted. RemoveBadSongs takes the tracked
    // songs out of the library.
    void TrackBadSong(unsigned long songID);
    void RemoveBadSongs();
    size_t CountBadSongs();

    // Adding songs in bulk holds the metadata's change reactions off.
    bool IsAddingToLibrary() { return i_addingToLibB.Get(); }

    // ---- Scope guards: each sets its flag and restores the old value.
    class ScBatchDelete : public ScMetaFlag {
    public:
        explicit ScBatchDelete(CSongDatabase* db) : ScMetaFlag(db->i_batchDeleteB, true) {}
    };
    class ScScripting : public ScMetaFlag {
    public:
        explicit ScScripting(CSongDatabase* db) : ScMetaFlag(db->i_scriptingB, true) {}
    };
    // A guarded flag: both writes under its lock, skipped while it is broken.
    class ScMutexFlag {
    public:
        ScMutexFlag(CMutex_bool* flag, bool value);
        ~ScMutexFlag();
        ScMutexFlag(const ScMutexFlag&) = delete;
        ScMutexFlag& operator=(const ScMutexFlag&) = delete;

    private:
        CMutex_bool* i_flagP;
        bool i_oldB = false;
    };
    class ScEditing : public ScMutexFlag {
    public:
        ScEditing(CSongDatabase* db, bool editing) : ScMutexFlag(&db->i_editingB, editing) {}
    };
    // With true also records whether the current song plays. Holds idle
    // callbacks off while it lives; that hold ends before the flag is
    // restored.
    class ScScrubbing : public ScMutexFlag {
    public:
        ScScrubbing(CSongDatabase* db, bool scrubbing);

    private:
        ScIdleCallbacksDuringControlTracking i_idleHold;
    };
    class ScPurgeSet {
    public:
        ScPurgeSet(CSongDatabase* db, long msg) : i_dbP(db), i_msg(msg) {}
        ~ScPurgeSet() { i_dbP->i_purgeSet.erase(i_msg); }
        ScPurgeSet(const ScPurgeSet&) = delete;
        ScPurgeSet& operator=(const ScPurgeSet&) = delete;

    private:
        CSongDatabase* i_dbP;
        long i_msg;
    };
    // Makes the dialog the current progress scope for its life.
    class ScSetCurScope {
    public:
        ScSetCurScope(CDlgProgress* dialog, bool registerIt);
        ~ScSetCurScope();
        ScSetCurScope(const ScSetCurScope&) = delete;
        ScSetCurScope& operator=(const ScSetCurScope&) = delete;

    private:
        CDlgProgress* i_dialogP;
    };

    // ---- Members, in their order.
    CMutex i_sparseMutex;
    std::set<unsigned long> i_freeSparseIDs;
    std::set<unsigned long> i_heldSparseIDs;
    bool i_sparse_id_allocatedB = false;
    SInt16 i_venueMenuIndex = 6;
    CMutex_PurgeSet i_purgeSet;
    CMutex i_purgeMutex;
    SDB_Selection i_badSongSel;
    std::atomic<bool> i_dirtyB{false};
    std::atomic<bool> i_dirtyReasonB{false};
    long i_loadVersMajor = 0;
    long i_loadVersMinor = 0;
    // The loader's cursors: current song index, song, singer, list, item.
    long i_loadIndexL = 0;
    CSong* i_loadSongP = nullptr;
    CSinger* i_new_singerP = nullptr;
    CPlayList* i_new_playListP = nullptr;
    CPlayListItem* i_loadItemP = nullptr;
    FSRef i_libraryFolder;
    FSRef i_loadFileRef;
    bool i_loadSwapB = false;
    CMutexT<CT_Timer*> i_pushTimer{nullptr};
    CMutexT<std::map<unsigned long, MetaPipeType>*> i_stragglers{nullptr};
    long i_loadCountL = 0;
    SDB_TimerClearMessage* i_clearMessageTimerP = nullptr;
    std::vector<unsigned long> i_loadSingerListIDs;
    CFMutableDictionaryRef i_storeDictP = nullptr;
    CFMutableDictionaryRef i_songMetaDictP = nullptr;
    CFMutableDictionaryRef i_saveDictP = nullptr;
    CPlayList* i_keepPlP = nullptr;
    bool i_saveOptionB = true;
    bool i_noPreCacheB = false;
    CMutex i_saveSongsMutex;
    CMutex i_pushMutex;
    CMutexT_IncDec<long> i_pendingSaves{0};
    CMutex_bool i_savingB{false};
    long i_saveRecWidth = 0;
    SInt16 i_saveFlags = 0;
    // Set while a sung song leaves its singer's Tonight list: the KJ
    // rotation is not rebuilt meanwhile.
    bool i_songFinishingB = false;
    bool i_pauseNextB = false;
    CMutexT_IncDec<long> i_sortCount{0};
    CMutex i_folderMutex;
    // Serialises the songs' decompressions: two never make cache files at once.
    CMutex i_cacheMutex;
    CMutex_bool i_notifyClientsB{false};
    CPlayListItem* i_playAfterMetaP = nullptr;
    bool i_rebuildingLibB = false;
    SuperString i_loadName;
    CMutex_ItemMap<CSong*> i_songMap;
    CMutex_ItemMap<CPlayList*> i_playListMap;
    std::map<unsigned long, CSinger*> i_singerMap;
    CPlayList* i_sourcesPlP = nullptr;
    bool i_rotationShownB = false;
    bool i_messengerShownB = false;
    bool i_preCachedB = false;
    SuperString i_venueName;
    unsigned long i_serverSearchPlID = 1;
    bool i_manualRotationB = false;
    CMutexT_IncDec<long> i_nextID{1};
    unsigned long i_loadFlagUL = 1;
    CPlayList* i_targetP = nullptr;
    SDB_Selection* i_cur_selP = nullptr;
    CPlayList* i_curPlayListP = nullptr;
    CMutex_bool i_addingToLibB{false};
    bool i_scriptingB = false;
    CT_Timer* i_burnSpinTimerP = nullptr;
    CMutexT_IncDec<long> i_rippingCount{0};
    CMutexT_IncDec<long> i_burningCount{0};
    CMutex i_songQueMutex;
    std::deque<CSong*> i_songQue;
    void* i_loadP = nullptr;
    CMutexT<CSongConverter*> i_importJob{nullptr};
    CSemaphore i_orphansDoneB{"i_orphansDoneB"};
    CMutexT<SDB_EncodeQT*> i_encodeQT{nullptr};
    CMutex_ThreadQue_PushMeta* i_pushMetaQueP = nullptr;
    CCamera* i_cameraP = nullptr;
    CShowScreenOverlay* i_showScreenP = nullptr;
    bool i_simulatingClickB = false;
    SInt16 i_burnSpinPhase = -1;
    UInt16 i_burnSpinFrame = 0xFFFF;
    CTextEdit* i_searchP = nullptr;
    // The messenger line of the video windows, made by the display.
    CMessengerOverlay* i_messengerP = nullptr;
    SuperString i_lcdMessages[4];
    bool i_lcdFlagB = false;
    float i_lcdValue = 0;
    float i_lcdProgress = -1.0f;
    // The application's progress (current, maximum) that the LCD shows.
    float i_progressCur = 0;
    float i_progressMax = 0;
    CMutex_bool i_scrubbingB{false};
    CMutex_bool i_scrubWasPlayingB{false};
    CMutex_bool i_editingB{false};
    bool i_batchDeleteB = false;
    double i_startTime = 0;
    bool i_rebuildingAudienceB = false;
    bool i_metaPipeGuardB = false;
    bool i_playOnSelectB = true;
    bool i_aboutToPlayB = false;
    bool i_pauseNextTrackB = false;
    CMutex_bool i_audienceLock{false};
    CMutexT<CSong*> i_decompressSongP{nullptr};
    CMutex_bool i_decompressingB{false};
    CMutex_bool i_purchasingB{false};
    bool i_loadFlagB = false;
    std::atomic<bool> i_pullingMetaB{false};
    SVDatabase* i_sqlDbP = nullptr;
    std::map<SuperString, long> i_loadNameMap;
    std::map<SuperString, long> i_loadTypeMap;
    // The song table file open for writing (the save task opens it,
    // SaveSong writes to it) and for reading; -1 when none.
    int i_saveFileNum = -1;
    int i_loadFileNum = -1;
    // The pending content of "Songs Meta.xml", or null.
    CFMutableDictionaryRef i_localMetaDict = nullptr;
    // The disc whose cached track list is being read, or null.
    CDiscInfo* i_discInfoP = nullptr;
    // The result of the last element read from a library file.
    int i_loadStatus = 0;
    // The version of the library file read (major in the high 16 bits).
    long i_loadFileVersion = 0x10007;
    // Read from the venue's file: the server search list and manual
    // rotation; the singer recreated for a lost account during this load.
    unsigned long i_loadServerSearchID = static_cast<unsigned long>(-2);
    bool i_loadManualRotationB = false;
    CSinger* i_lostSingerP = nullptr;
    double i_storeLoadStart = 0;
    // The singers' dictionary while one singer's file is built.
    CFMutableDictionaryRef i_singers = nullptr;
    CMutex i_singersMutex;

private:
    std::atomic<bool> i_playingPreviewB{false};
    std::mutex i_badSongsMutex;
    std::set<unsigned long> i_badSongs;
};

// The song queue's locks, as outside users take them.
using ScSongQueueMutex = CSongDatabase::ScSongQueueMutex;
