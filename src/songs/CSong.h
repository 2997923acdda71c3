#pragma once
// The record of one song: its identity (the song ID), the library that owns
// it, its metadata and its files by role, and the state that loading,
// ripping, zipping and playing keep while they run. Songs of the library,
// tracks of a mounted disc and songs of store lists are all CSongs; the
// library owns them by ID and leaves them through Dispose.
//
// Most of a song's data lives in its metadata under four-character keys
// ('soID' the ID, 'plID' the owner list, 'name', 'arts', 'albm', 'trak', the
// role keys 'Sfs0'..'Sf11'). A guarded member is a value kept beside its own
// recursive lock; one whose lock is broken is neither read nor written.

#include <atomic>

#include "audio/CAS_PitchTempoVolume.h"
#include "audio/CAudioPlayerSong.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SP_IndexType.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "songs/CData.h"
#include "songs/CSongGraphicsFile.h"
#include "songs/SongFileTypes.h"
#include "threads/CMutex.h"

class CAS_QtVideo;
class CAS_Stream;
class CAudioPlayer;
class CDPedia;
class CEditor;
class CFileRef;
class CG_Overlay;
class CGraphics;
class CMainThreadProc;
class CMediaStream;
class CMusicStore;
class CNetHTTP;
class CPlayList;
class CPlayListItem;
class CS_MainThread_AbortProc;
class CSemaphore;
class CSongAlbumList;
class CSongDatabase;
class CSongMeta;
class CSpooler;
class CT_FadeAudio;
class CMusicStore;
class CSongGraphicsClock;
class CT_Timer;
class CZipContainer;
struct FDB_Entry;
struct SDB_CopyListRec;
class SDB_AudioAdapter;

// The bad-song lists of songs with problems; 4 holds songs whose ID3 tags
// could not be written.
enum BadSongPlaylistType : int {
    kBadSong_NotRenamed = 1,
    kBadSong_CorruptedMP3 = 2,
    kBadSong_CorruptedZip = 3,
    kBadSong_CorruptedID3 = 4,
};

// What moves a song's metadata between memory and its files.
enum MetaPipeType : int {
    kMetaPipe_FORCE_DELETE = -1, // drops the pending state (with the key below)
    kMetaPipe_NONE = 0,          // lowers the pending-push count
    kMetaPipe_PULL = 1,
    kMetaPipe_PUSH = 2,        // unzip, tags, renaming, sidecar, zip again
    kMetaPipe_RENAME = 3,      // renaming and sidecar
    kMetaPipe_META_FILE = 4,   // sidecar only
};
inline constexpr const char* kPushKey_force_delete = "force_delete";

// "* " and the list's localised name; "* " alone for any other value.
SuperString GetBadPlaylistName(int type);
class CPlayList;
// Adds (remove false) or removes a song's item in a list, on the main
// thread: a worker's call is posted and answers at once. Adding needs pliID
// -2 and a list without the song; the browser's status line tells the
// change. Always null.
CPlayList* Playlist_AddOrDeleteItem(bool remove, unsigned long plID, unsigned long pliID, unsigned long songID);
// A developer's check of the warn-again dialog.
void CSong_ShowWarnDlg();

// The kind of a song name (GetName); bit 0x20 asks for the file-name-safe
// form, 0x200 for the spaced template. 288 is the cache name.
enum CS_NameType : SInt32 {
    kCS_Name_Plain = 2,
    kCS_Name_Track = 3,
    kCS_Name_TrackCDG = 7,
    kCS_Name_Conform = 31,
    kCS_Name_FileSafe = 0x20,
    kCS_Name_MainFile = 128,
    kCS_Name_Template = 256,
    kCS_Name_Spaced = 0x200,
    // "L-T-R-S (V)" made file-name-safe: the name of the song's cache files.
    kCS_Name_Cache = kCS_Name_Template | kCS_Name_FileSafe,
};

// The answer of the song cache lookup; a song is cached when both are found.
struct SongCacheRec {
    bool audioFound = false;
    FSRef audioCache; // the ".pcm" file
    bool graphicsFound = false;
    FSRef graphicsCache; // the ".cdg" file, or a video song's movie kept in the cache
};

class CSong : public CAudioPlayerSong {
public:
    // A song of no library yet: its ID stays -1 until a library registers
    // it (CSongDatabase::AddSong), and it has no row in the song store.
    CSong();
    // A song by ID; -1 asks for a new one. rowExists says whether the song's
    // row in the SQL song store exists: true, false (it is added) or mixed
    // (the store is asked).
    CSong(CSongDatabase* db, unsigned long songID, BoolValueType rowExists);
    // A new song (new ID) from one file in a role (audio, video, zip,
    // graphics cache, or a CD track's audio or video); its names come from
    // the file's name. With loading, the meta does not react to the values
    // set while it is made.
    CSong(CSongDatabase* db, SDB_SongFileType role, const FSRef& file, bool loading);
    // Sets the being-destroyed flag and leaves the library (Dispose).
    ~CSong() override;
    CSong(const CSong&) = delete;
    CSong& operator=(const CSong&) = delete;

    // How a song leaves the library: out of its album list and the song
    // map; then, unless it is being destroyed or the application quits, the
    // record is deleted, and its metadata deletes its SQL row. At quit the
    // record and the row stay.
    virtual void Dispose();

    // ---- Identity and bookkeeping.
    unsigned long GetSongID() const;
    void SetSongID(unsigned long songID);
    CSongMeta* GetMeta() const { return i_metaP; }
    CSongDatabase* GetDB() const { return i_dbP; }
    // The owner list's ID ('plID', read once); 0 for a library song.
    unsigned long GetOwnerPlayListID();
    // A library song; with includeStore also a store song that the stores'
    // include-in-library setting admits (CSongDatabase::Hooks).
    virtual bool Is_Saved_Song(bool includeStore);
    // The adding flag; on the main thread also the library's.
    bool IsAddingToLibrary();
    // -1, 0 or 1 by the metadata under the sort key, ascending.
    int Compare(CSong* other, unsigned sortKey);
    // The song's item in the list (null: the library list).
    CPlayListItem* GetPLItem(CPlayList* list);
    // Makes the song's item in the selected list the whole selection.
    bool Select();
    // Refreshes the list rows that show the song after key changed.
    void UpdateItems(unsigned key);
    // With reset 0; otherwise the unpack counter raised by one.
    long IncUnpack(bool reset);
    long GetUnpackCount() override { return static_cast<long>(i_unpackCount.Get()); }
    void StopFader();
    // Made on first request; null when the song did not join the list it
    // made (not a library song).
    CSongAlbumList* GetAlbumList();

    // ---- File roles. Every read and write holds the meta's map lock; the
    // library is marked dirty after the lock is released.
    // The one way a role is set or cleared (an empty reference clears it);
    // the status follows from where the file lies. Throws on failure.
    void SetCFile(SDB_SongFileType role, const CFileRef& ref, bool resetDerived, bool skipCompare);
    // A null file clears the role. Answers a status code.
    int SetFileRef(SDB_SongFileType role, const FSRef* file, bool resetDerived);
    // The path may be relative to the music folder; null clears the role.
    void SetFilePath(SDB_SongFileType role, const ustring* path);
    void SetFileStatus(SDB_SongFileType role, SDB_SongFileStatusType status, const CFileRef& ref);
    SDB_SongFileStatusType GetFileStatus(SDB_SongFileType role);
    // The stored reference and status, without touching the disk; -43 unset.
    int GetFileRef_direct(SDB_SongFileType role, CFileRef* out, SDB_SongFileStatusType* status = nullptr);
    // The stored path with the music folder taken off; empty on failure.
    ustring* GetFilePath_Relative(SDB_SongFileType role, ustring* out);
    // The stored path made full; true when not empty.
    bool GetFilePath_Full(SDB_SongFileType role, ustring* out);
    // The stored path's lower-case extension code.
    bool If_GetFileExt_Relative(SDB_SongFileType role, UInt32* ext);
    // The main file: the first of zip, video, audio that resolves.
    int GetFile(FSRef* out, SuperString* name = nullptr, SDB_SongFileType* role = nullptr);
    // The audio cache (cache) or the main file; throws -43.
    CFileRef GetFile(bool cache);
    int GetFileName(SDB_SongFileType role, SuperString* name, FSRef* out);
    bool SetRelative(long long searchPathID);
    bool IsBinCueFile();
    // 'Frmt' as a lower-case code; "-" gives -1. Unless raw, the two
    // streaming stores' types read as '.mp4'.
    UInt32 GetFileType(bool raw);
    // A library song forgets its bit rate, format and sidecar flags.
    void ResetFileType();
    bool IsMissing();
    void SetMissing(bool missing);
    // The lyric or karaoke project reader, made once; null when the project
    // role holds none that can be read.
    CMediaStream* If_GetMediaStreamProject(bool quiet);
    CMediaStream* GetMediaInfo() { return If_GetMediaStreamProject(false); }

    // ---- Locating files. Every operation that needs a role's file asks
    // GetFileRef: the stored file when it exists, else (unless the no-search
    // flag is set) the song's own folder and then the files beside the
    // related roles' files; what is found is stored, so a moved file is
    // searched for once. -43 when nothing is found; nothing is ever made.
    // With preferCache the video role answers the graphics cache first.
    int GetFileRef(SDB_SongFileType role, FSRef* out, bool preferCache = false, bool quiet = false);
    // The stored file, or where the path rewriter finds it now (stored
    // again); no search by name. -43 unset, -2112 not found.
    int GetFileRef_low(SDB_SongFileType role, FSRef* out, bool quiet);
    bool IsNoSearch() const { return i_noSearchB; }
    void SetNoSearch(bool on) { i_noSearchB = on; }
    // The song's own folder, looked up and never made: unless useCache in
    // the music folder by the names as they are; then, when not found, by
    // file-name-safe names (in the cache folder with useCache).
    int FindMyFolder(bool useCache, bool* found, FSRef* out);

    // ---- Names.
    // kind: CS_NameType. hasUnknown is set when a template name had to use
    // an "Unknown ..." text. Any other kind asserts and gives 'name'.
    SuperString GetName(SInt32 kind = kCS_Name_Plain, bool* hasUnknown = nullptr);
    void SetName(const SuperString& name);
    void SetAlbum(const SuperString& album);
    // Parses the main file's name (and for formats 9 to 12 its folders' names)
    // into name, artist, album and track. format is in and out: 0 detects it
    // and is replaced by the format chosen.
    void ParseMetaInfoFromName(short* format);
    // Parses the main file's name and folder names by the name templates; the
    // choice (the template parser's 16-bit word) is in and out, and nothing
    // is stored when it comes back negative (a cancel).
    void ParseMetaInfoFromTemplate(short* choice, bool unused = false);
    // The entry laid out by the template (the song-name templates); the
    // first argument has no effect.
    SuperString GetName_FromTemplate(bool unused, const char* nameTemplate, const FDB_Entry* entry,
                                     bool* hasUnknown, bool plainMinus);
    // From any thread: a report about the song that offers to reveal its files.
    void PostReportAndOptionalReveal(const SuperString& title, const SuperString& text);

    // ---- The caches: a ".pcm" audio cache (2,352 bytes a CD sector) and a
    // ".cdg" graphics cache (96 bytes a sector) in the song's own folder of
    // the cache folder.
    // Fills rec: the cache roles' files, else the files named by the cache
    // name or the conform name there; with verify their sizes must match the
    // duration. When both are found they are stored in the cache roles. The
    // first file-system error, else 0.
    int FindInCache(SongCacheRec* rec, bool verify, bool useVideoRole);
    // "L-T-R-S (V)" made file-name-safe (GetName kind 288).
    SuperString GetCacheName();
    // Whether a cache of that many sectors fits the song: exactly its
    // duration, or on a CD up to 100 sectors more. duration receives it.
    bool MatchDuration(int sectors, int* duration = nullptr);
    // Checks one cache file's size against the duration (96 bytes a sector
    // for the video role, else 2,352).
    int VerifyFileSize(const FSRef& file, SDB_SongFileType role, bool* matches, int* sectors = nullptr,
                       int* duration = nullptr);
    // Pads a finished cache to whole sectors and both files to one length,
    // which becomes the duration. 1 when a padded file came out short.
    int UpdateDuration(SongCacheRec* rec);
    // Which of the song's files MoveToTrash removes, by where they lie.
    enum TrashType : UInt32 {
        kTrash_MusicFolder = 1,
        kTrash_Elsewhere = 2,
        kTrash_Cache = 4,
        kTrash_Temp = 8,
        kTrash_Delete = 0x10,        // deleted rather than moved to the trash
        kTrash_NoCacheLookup = 0x20, // the caches are not looked up first
    };
    // Moves (or deletes) the files of the selected statuses and clears their
    // roles; files under "* Disc Burn Images" stay. Sets the no-search flag
    // for good. The first error stops removing and clearing.
    virtual int MoveToTrash(UInt32 bits);
    // Deletes the cache files.
    int UnCache() { return MoveToTrash(kTrash_Cache | kTrash_Delete); }
    // Opens the graphics stream's file (read, or read and write) once its
    // writer is done and no load or rip of the song still runs. Workers.
    int OpenGraphicsFile(bool write, int* fileNum);
    // Logs every stored file, the last role first, and unless logOnly shows
    // each in the file manager; cache roles whose files are gone are
    // cleared. Answers 0.
    int Reveal(bool logOnly);

    // ---- The duration (the trims come with the song's durations): the
    // duration key ('pDrn' for a preview playing from its store, else
    // 'drtn'), else the graphics stream's length.
    UInt32 GetDuration(int trim = 0);
    // The length of stored values: untrimmed (trim 0) the duration, else
    // from the start trim to the end trim (trims in 1/300 s; an end of 0
    // the duration's end).
    static UInt32 GetDuration(SInt32 start, SInt32 end, SInt32 duration, int trim);
    void SetDuration(UInt32 sectors);
    // A CD track's first sector, counted from the disc's first track ('strt').
    UInt32 GetStart();
    void SetStart(UInt32 sector);
    // The duration of a new song from one of its files: a CD+G file's size
    // over 96 bytes a sector; a KMA container's header; a zipped song's
    // graphics member (false when the zip cannot be opened); a BIN image's
    // size over its sector size. Movies keep what they have: the media
    // readers do not tell durations yet. Nothing is stored for 0.
    void SetDuration_BasedOnCDG(const FSRef& graphics);
    void SetDuration_BasedOnKMA(const FSRef& kma);
    bool SetDuration_BasedOnZip();
    void SetDuration_BasedOnBIN(const FSRef& image);
    void SetDuration_BasedOnQuickTime() {}
    // Copies the song's zip, audio and video files into its own folder of
    // the music folder (a name there already taken is kept as it is) and
    // points the roles at the copies. 0 or the first failure.
    int CopyToSVMF();
    // Whether the song plays a movie (cached until its files change).
    bool IsVideo();

    // ---- The metadata sidecar "<file>.xml" beside the song's media.
    // Mode 1: 0xA0; mode 2: 0x80 for a store or CD song, for a library song
    // 0x80 when its file type is ".mp3", else 0xA0; other modes 0x80.
    UInt32 CopyMetaFlags(BoolValueType mode);
    // +1. The non-default values whose key traits share a bit with the flags
    // (mode 1: 0xA0, else the song's 'cMfl'); exclude drops the 0x200 keys.
    CFMutableDictionaryRef CopyMetaDict(BoolValueType mode, bool exclude);
    // The meta role's file, else "<name>.xml" beside the first of the
    // project, zip, video and audio files (made with create); stored in the
    // meta role. False when there is none.
    bool GetMetaFile(FSRef* out, bool create);
    // Writes the sidecar through the safe save, or deletes it when nothing
    // is to be written. A null file is the song's own sidecar.
    int WriteMetaToFile(FSRef* file, BoolValueType mode, bool exclude, bool* hadData);
    // The sidecar of a copy of the song's file named fileName in folder.
    int WriteMetaToFolder(const FSRef& folder, const SuperString& fileName, bool exclude);
    // Only for a song with a producer time map; a metadata push of the
    // sidecar follows unless the application quits.
    void SetShowScreenSong(bool on);

    // ---- Metadata exchange with track records (texts always stored, numbers
    // unless 0xFFFFFFFF, the duration unless 0). Without keepReactions the
    // stores trigger no change reactions; markDirty marks the library dirty.
    void SetInfo(const FDB_Entry* entry, bool keepReactions, bool markDirty);
    void GetInfo(FDB_Entry* entry);

    // ---- The song's own folder in the music or the cache folder, laid out
    // by one or two name parts ("organize SVMF by album").
    // Album and artist from their keys, the song from its name; an empty
    // part gets its "Unknown ..." text, the track and other parts are empty.
    SuperString GetNamePart(SP_IndexType part, bool fileNameSafe);
    // found is true when every level was found (or made unless findOnly).
    // 20002 without an application or while it quits.
    int Find_or_Create_MyFolder(bool findOnly, bool fileNameSafe, bool inCache, bool* found, FSRef* folder);
    // Finds or makes the folder with file-name-safe names; -43 when there is
    // none afterwards (thrown by the second form).
    int CreateMyFolder(bool inCache, FSRef* folder);
    CFileRef CreateMyFolder(bool inCache);

    // ---- Store and streaming questions (they grow with the stores).
    bool Is_Streamable(int type);
    // The URL's content in a new temporary file of its own, named "temp"
    // followed by the type text: a "file:/" URL's file or a "ram:/" URL's
    // registered content; other URLs answer -43 (downloads come with the
    // stores). The escape flag is for downloads.
    static int GetUrlFile(const SuperString& url, bool escape, const SuperString& typeText, FSRef* out);
    int Can_Stream();
    // An unbought song of a music store.
    virtual bool Is_In_MusicStore();
    // The owner list when it is a music store's; otherwise null, logged
    // unless quiet.
    CPlayList* Get_MusicStore_Playlist(bool quiet);
    // That list's store, or null.
    virtual CMusicStore* GetMusicStore(bool quiet);
    // The store list becomes the owner ('plID') and the metadata a store
    // song's.
    void SetMusicStore(CPlayList* list);
    // The song belongs to a list of its own (a CD's or a store's), which
    // owns it, and stays out of the library list.
    void SetTempSong(CPlayList* list);
    // The owner list is a CD list.
    bool Is_On_CD();
    // A song of the store lyric format ('iKDN').
    bool Is_KDN();
    // The media's bit rate in bits per second; 0 while the media readers
    // cannot tell it.
    virtual long GetBitRate();
    // Marks the library dirty for the reason; never for a read-only CD list.
    void SetDirty(const SuperString& reason, bool dirty);

    // ---- What the lists ask of their songs (each grows with its Part).
    SuperString GetAlbum(bool = false);
    UInt16 GetTrack();
    // The main file's name equals name, the extension and a "_Master" or
    // "_Soft" suffix left aside on both.
    bool FileNameEqual(const SuperString& name);
    // Audio beside CD+G graphics; form 5 asks for a burnable pair.
    bool Is_AudioPlusG(int form, bool* out = nullptr);
    // ---- Loading, on worker threads only. The one way to the song's media:
    // the graphics stream (CD+G records, or a movie's stream) and, when
    // audioPP is given, the audio source (stereo PCM records); the caller
    // owns one reference to each. Complete caches are opened as they are;
    // otherwise the work that fills them starts and the streams returned
    // are the caches' writers, readable at once. cachedB receives whether
    // both caches were complete. With reportB the pipeline tells the user
    // of its failures itself and answers -1 for them. A pre-cache load
    // (preCaching) does not take the parked streams.
    virtual int MT_SpoolSong(CSpooler** videoPP, CSpooler** audioPP, bool* cachedB, bool reportB,
                             bool preCaching);
    // Unzips or splits the song's files, creates its ".pcm" and ".cdg"
    // caches and starts one spool thread per cache; on success the out-
    // pointers hold the writers (a movie's stream for a video song).
    int MT_Decompress(CSpooler** videoPP, CSpooler** audioPP, bool reportB, bool preCaching);
    // The parked pre-cache streams, retained once more for the caller;
    // false when none are parked.
    bool GetCachedSpools(CSpooler** video, CSpooler** audio);
    // Parks two streams (retained), or with two nulls lets the parked go.
    void SetCachedSpools(CSpooler* video, CSpooler* audio);
    // Opens the song's zip and extracts its members, pointing the roles at
    // them; 0 for a song without a zip. -43 when the zip is missing.
    int UnzipSong();
    // Disposes of the open zip (its extracted files go with it).
    void DeleteZipFile();
    // Zips the song's audio and graphics into a new zip; the completion
    // (the song's pending zip completion from its making) runs on the main
    // thread when the zip ends. Zipping comes with the song zipper: until
    // then every zip ends at once having changed nothing. 0 or a status.
    int MT_Zip(CS_MainThread_AbortProc* completion);
    // Copies the song's zip, or its audio and video, and its sidecar beside
    // themselves and makes a library song of the copies, titled with an edit
    // number; item receives its library item.
    virtual int Duplicate(CPlayListItem** item);
    // Copies the song's files as the record says; so far nothing (-4).
    virtual int CopyTo(SDB_CopyListRec* rec);
    // Opens the song in the CD+G producer; nothing without it.
    virtual int Edit(bool, const SuperString& name);
    // The audio file found beside the graphics file of a song without one;
    // so far none is looked for.
    virtual bool Fetch_From_iTunes();
    virtual void Slurp_From_iTunes() {}
    // The stored size of the song's files ('SIZE').
    UInt64 GetSize(bool recompute);
    // GetFileRef finds the role's file.
    bool If_GetFileRef(SDB_SongFileType role, FSRef* out = nullptr, bool preferCache = false, bool quiet = true);

    // ---- Metadata pushes. The pending state lives in the metadata: 'mPsh'
    // counts the pushes begun and not ended, 'mPip' the kind recorded for
    // them (2 once recorded stays until the keys go), so that it is saved
    // with the library and a push that could not reach its files is tried
    // again after the next load. A push kind (2 and above) counts one up,
    // kMetaPipe_NONE one down, -1 with "force_delete" drops the state.
    // Answers the recorded kind. The key names the caller for diagnostics.
    MetaPipeType SetPushing(MetaPipeType type, const char* pushKey);
    // A push is pending: counted, or the song waits among the library's
    // stragglers.
    bool IsPushing();
    long GetPushingCount();
    MetaPipeType GetPipeType();
    void ClearPipeType();
    void SetPushKey(bool, const char*) {}
    SuperString GetPushKeys() { return SuperString(); }
    // Schedules a push; not queued, the library batches it (PushMeta);
    // queued, it is counted and appended to the "Push Meta Que" at once.
    // Nothing while the application quits. utf8zip marks the next zip's
    // names as UTF-8. 0.
    virtual int PushMetaData(MetaPipeType type, bool queue, bool utf8zip);
    // Counted and queued at once, without the library's batch.
    int PushMetaDataNow(MetaPipeType type);
    // One whole push, run by a "Push Meta Que" element on its worker:
    // folded into a running zip of the song, else unzip (kind 2), the
    // direct push and, for a zipped song of kind 2, the zip again. Every
    // path that answers 0 has reported the element done to the queue (a zip
    // reports when it ends); an error is the element's answer.
    int PushMetaDataNow_low_level(MetaPipeType type);
    // Waits, events flowing, while the song's zip is open elsewhere.
    void WaitForZipClosed();
    // A load of the song is finding its files or writing its caches.
    bool ReadingFiles();
    // The direct push on the calling thread, without unzipping or zipping:
    // tags into the media file (kind 2), the files renamed to the conformed
    // name (kinds 2 and 3) and the sidecar written (kinds 2 to 4). Files
    // that cannot be reached keep the push pending (-2063).
    virtual int PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType type);
    // Pulls the metadata from the song's own sources: its sidecar, its zip's
    // attributes, its media's tags, the disc catalogue (given, or the
    // global one) and a store purchase that brought it. -47 while a push is
    // pending, -2117 when a catalogue lookup found nothing.
    virtual int PullMetaData(CDPedia* catalogue);
    // The code a catalogue is asked by: with song codes the album and the
    // track ("SC8125-05") or the artist part of the name, else the main
    // file's name up to its first ".".
    SuperString CatalogueKey(bool byCode, const FSRef& media);
    // Reads the song's sidecar into its metadata once (again only when
    // forced); true when the metadata was, or already had been, read. File
    // roles it names are taken only for files inside the sidecar's folder.
    virtual bool PullMetaDict(bool force, bool);
    // The library loader found this song's push pending: it is recorded in
    // the library's straggler map.
    void PushStragglerIfNeeded(MetaPipeType kind);
    // The adding flag holds the metadata's change reactions off while the
    // song is being filled in bulk.
    void SetAddingToLib(bool adding) { i_addingToLibB.Set(adding); }
    // The song's metadata could not be written into its own files: the
    // library's next save keeps it in "Songs Meta.xml" (and clears this).
    bool IsMetaLocal() { return i_metaLocalB.Get(); }
    void SetMetaLocal(bool local) { i_metaLocalB.Set(local); }
    bool IsAddingToLib() { return i_addingToLibB.Get(); }

    // ---- Playback (loading, ripping and playing grow here; until then the
    // answers are those of a song that is loaded and never played).
    // True exactly while the song is the front of the library's song queue.
    CMutex_bool i_curSongB;
    CMutex_bool i_metaLocalB{false};
    // Not paused. A song is paused from its creation until it is played.
    virtual bool IsPlaying();
    // Answers the old value.
    bool SetPaused(bool paused) override;
    virtual void Stop(bool quiet, bool immediate);
    // Lets the song's CD+G player read the packets that are due.
    virtual void CDG_Idle(bool fast);
    virtual float GetProgress_Percent(bool trim);
    virtual double GetProgress_Seconds(bool remaining, bool trim);
    virtual bool IsShowScreenSong();
    bool IsPlayingPreview(bool* streamingP = nullptr) override;
    // ---- What the song's audio player asks of it (the song's play state
    // grows here).
    // The output's mute; the application's logarithmic volume while the
    // song follows it, else the song's own (its fade's) volume.
    float GetPlayingVolume(bool* muted) override;
    CQtVideoFile* GetVideo_File() override;
    void Video_PlayPause(bool play) override;
    // Zooms, shows or hides the video windows for play or pause, as the
    // preferences ask, through the windows the application installs.
    void ZoomOnPlayPause(CAP_ActionType action) override;
    void Editor_PlayPause(bool play) override;
    // The stop status: -27 while the song's audio is being stopped.
    int GetStopStatus() override { return static_cast<int>(i_spoolStatus.Get()); }
    bool IsCooperative() override;
    // Trims come with the song's timing: none yet.
    int32_t GetTrim(bool start, bool raw) override;
    // Moves the playing player and the CD+G picture with it.
    void SetProgress_Percent(float fraction) override;

    // ---- The song's graphics clock and position (the rest of loading and
    // seeking grows here). Positions are in CD+G packets, 1/300 s.
    // Drawn plus pending packets.
    SInt32 GetProgress_SubCodes();
    // Moves a loaded song to a position (the load state when it is not
    // loaded: nothing moves). 1 to 3 packets past the end is the end; a
    // place further out is waited for while the song is still being
    // decompressed or ripped, else it is the end. Unless keepAudio the audio
    // player moves too. Before the packets drawn, or with reset, the
    // graphics start again from the stream's beginning with a cleared
    // picture; otherwise the packets skipped are left pending. Unless noDraw
    // the CD+G player draws what is due at once. 0.
    int SetProgress_SubCodes(SInt32 position, bool reset, bool keepAudio, bool noDraw);
    void KillGraphicsTimer();
    // One sector of the graphics clock by hand: 4 packets unless paused.
    void IncrementSector();
    // The trimmed position at or past the end.
    bool IsAtEnd();
    bool HasAudioPlayerAndIsFinished();
    // The audio player's latched error; 0 without a player.
    virtual int GetPlayError();
    // A fade-out started by stopping runs.
    bool IsFading();
    // The stored picture size of a video song ('Dimz', "<width>x<height>";
    // h is the width), (0, 0) when none.
    bool HasDimensions();
    Point GetDimensions();
    void SetDimensions(Point size);
    // Pre-caches the song for playing from the list: its streams are built
    // on a worker and parked for the play that follows.
    virtual int Cache(CPlayList* list, bool force);

    // ---- Starting a song (main thread). PreRollAudio starts the "Audio
    // PreRoll" worker, which builds the streams, feeds the playback stream,
    // has the graphics wired up, makes the audio player and, back on the
    // main thread, cues the song and presses play. 0, or the old player's
    // error when an earlier load of the song failed while this one waited.
    int PreRollAudio(unsigned long plID, unsigned long pliID, float pitch, float tempo);
    // The worker's body; 0 when the song is loaded and ready to start.
    int Thread_PlayAudio(unsigned long plID, unsigned long pliID, float pitch, float tempo, bool* cachedB);
    // Main thread: with err 0 makes the CD+G player and attaches the video
    // ports (and the lyrics layer); otherwise takes the lyrics layer down.
    int MainThread_CB_PlayAudio(int err, float, float);
    // Moves a freshly loaded song to its first sound when asked to.
    void AutoCue();
    // Starts the scan for the silence at the song's end. 0.
    int MarkSkipSilenceEnd(CSpooler* audioSource);
    // The graphics stream as a movie's stream, for a video song; else null.
    CAS_QtVideo* GetVideo_CAS();
    // Takes the song's sound and pictures down: its load is aborted and
    // waited out (a rip too), then the player, clock, CD+G player, graphics
    // stream, lyrics layer and open zip go; the song is no longer loaded.
    // Main thread.
    void StopAudio();
    long GetLoadState() { return static_cast<long>(i_loadState.Get()); }
    void SetLoadState(long state) { i_loadState.Set(state); }
    // Loaded, or with orLoading also still loading.
    bool IsLoaded(bool orLoading);
    // False while the library holds the next track paused; otherwise true,
    // with checkLoad only while the song loads or is loaded.
    bool WillPlayWhenLoaded(bool checkLoad);
    bool IsRipping() { return i_ripCount.Get() > 0; }
    // The remembered volume ('volm'); 0 when none, or 1.0 with oneWhenUnset.
    float GetVolume(bool oneWhenUnset);
    // Remembers the application's output volume, or forgets the remembered
    // one.
    void ToggleRememberVolume();
    // The playing position becomes the trim end (or start).
    void RememberTrimTime(bool end);
    // A library song to play in the store song's place: the song itself
    // unless "Always Substitute Songs" (or tweakAlbumCDG, which also answers
    // null when nothing matches).
    virtual CSong* SubstituteSong(bool dontFindSelf, bool tweakAlbumCDG);
    // The one-shot flag of IsCloseToStart.
    void SetNotAtStart() { i_notAtStartB.Set(true); }
    bool IsCloseToStart();
    bool IsCloseToEnd();
    // "“name”", and for a store song the store list's own log text.
    virtual SuperString GetLogStr();
    // Any thread. ok false puts the song on the bad-song list of the type
    // (made when missing) and drops its pending push; ok true takes it off.
    // The first failure of a kind in 7200 s warns, when its preference asks.
    virtual void UpdateRenamed(bool ok, BadSongPlaylistType type);
    // The clock of those warnings, in seconds; null restores the real one.
    static void SetBadSongClock(double (*now)());

    // ---- Renaming the song's files. The role's file takes newBase with its
    // own extension, made unique in its folder; a base equal but for letter
    // case, or a file in an iTunes folder, is left alone.
    int RenameFileRef(SDB_SongFileType role, const SuperString& newBase);
    // Every file of the song: the caches take the cache name, the others
    // newBase (a store or CD song keeps its audio, video and zip names), and
    // the main file's ".xattr" side file follows. Answers the first error.
    int ReplicateNameRef(const SuperString& newBase);
    // Starts the graphics clock at the song's tempo, or re-times a running
    // one (KillGraphicsTimer stops it).
    virtual void SetGraphicsTimer();

    // ---- Playback settings and plain fields, all kept in the metadata;
    // every change reaches the playing song through the change operations
    // below (run by the metadata's reactions).
    short GetPitch();
    void SetPitch(short semitones);
    float GetCents();
    void SetCents(float cents);
    float GetTempo();
    void SetTempo(float tempo);
    // Seconds of graphics slip against the audio.
    float GetSlip();
    // Adds delta; 0 resets. A slip within 0.01 s of 0 is stored as 0.
    void SetSlip(float delta);
    KT_SuppressTrackType GetVocalTrack();
    void SetVocalTrack(KT_SuppressTrackType track);
    // The shown CD+G channels, bit n for channel n.
    UInt16 GetGraphicChannels();
    // Shows the channel of the menu item together with channel 0.
    void ToggleGraphicChannel(short item);
    SInt32 GetRating();
    void SetRating(SInt32 rating);
    // -1 (0xFFFFFFFF) stores nothing.
    void SetTrack(unsigned track);
    short GetYear();
    void SetYear(short year);
    // +1, or null: when the song was last sung.
    CFDateRef CopyDate();
    void SetDate(CFDateRef date);

    // The change operations: a new setting reaches the song as it plays,
    // through the pitch, tempo and volume stage of its audio player (which
    // the render thread reads), its movie, its graphics and the messenger
    // line. Each does nothing while the song has no player of the kind.
    virtual void PitchChanged(short semitones);
    virtual void CentsChanged(float cents);
    virtual void TempoChanged(float tempo);
    virtual void VocalTrackChanged(KT_SuppressTrackType track);
    // Main thread only: the CD+G player shows the channels and the graphics
    // re-seek.
    virtual void GraphicChannelChanged(UInt16 mask);
    // Main thread only, for the current song: the graphics take the slip.
    virtual void SlipChanged(float seconds);

    // Holds the meta's map lock and sets its loading flag for a scope,
    // putting the old value back at the end.
    class ScSetReset_MetaLoading {
    public:
        ScSetReset_MetaLoading(CSongMeta* meta, bool loading);
        ~ScSetReset_MetaLoading();
        ScSetReset_MetaLoading(const ScSetReset_MetaLoading&) = delete;
        ScSetReset_MetaLoading& operator=(const ScSetReset_MetaLoading&) = delete;

    private:
        CSongMeta* i_metaP;
        bool i_oldB = false;
    };

    // ---- Members, in their order.
    bool i_beingDestroyedB = false;
    // While set, a lost role file is not searched for (set by the trash).
    bool i_noSearchB = false;
    CSongAlbumList* i_albumListP = nullptr;
    // Read by seeking and cueing.
    bool i_playbackB = true;
    CSongMeta* i_metaP = nullptr;
    // The list the song is loaded or played from while its streams are set
    // up; -2 otherwise.
    std::atomic<UInt64> i_contextPlayListID{UInt64(-2)};
    // 'plID' once read; -2 before.
    std::atomic<UInt64> i_ownerPlayListID{UInt64(-2)};
    bool i_isVideoKnownB = false;
    bool i_isVideoB = false;
    CSongGraphicsClock* i_graphicsTimerP = nullptr;
    // Rips running; the song rips while it is above 0.
    CMutexT_IncDec<SInt64> i_ripCount{0};
    CSongDatabase* i_dbP = nullptr;
    CMutex_bool i_addingToLibB{false};
    // The reading stream of a running rip; a rip is aborted through it.
    CAS_Stream* i_ripSourceP = nullptr;
    CSpooler* i_spoolerP = nullptr;
    CMutex_bool i_exportingB{false};
    // Guards the making of the album list and the play-position queries.
    CMutex i_songMutex;
    CMutexT<CZipContainer*> i_zipContainer{nullptr};
    // The song's zip makes no song (set when the zip is opened).
    CMutex_bool i_invalidZipB{false};
    CMutexT<CMainThreadProc*> i_zipCompletion{nullptr};
    CMutex_bool i_appVolumeB{false};
    CMutexT<CNetHTTP*> i_download{nullptr};
    SDB_AudioAdapter* i_adapterChainP = nullptr;
    CSongGraphicsFile i_graphicsFile;
    CMutex_bool i_ripWaitB{false};
    // Made on first use; a new one starts consumed.
    CSemaphore* i_ripWaitSemP = nullptr;
    bool i_ripWaitFirstB = true;
    // Serialises the metadata pushes into the song's files, and keeps them
    // out while a load finds those files.
    CMutex i_pushMutex;
    // Workers' jobs that hold the song, each taken while the song was found
    // in the library's map (under its lock); Dispose waits for them.
    std::atomic<int> i_workerHolds{0};
    // 0 idle, 2 loading, 3 loaded.
    CMutexT<SInt64> i_loadState{0};
    CMutex_bool i_pausedB{true};
    // -27 aborts the spooling.
    CMutexT<SInt32> i_spoolStatus{0};
    // The song's audio stops so far, and their count when its last pre-roll
    // began: a stop that came before the load cleared the spool status
    // aborts the load all the same.
    std::atomic<UInt32> i_audioStops{0};
    UInt32 i_preRollStops = 0;
    // Made on first use; serialises the song's pre-rolls.
    CSemaphore* i_playSemP = nullptr;
    bool i_playSemB = false;
    // Cache-writer completions received for the current load.
    CMutexT_IncDec<SInt64> i_unpackCount{0};
    // The first failure among the current load's cache writers.
    CMutexT<SInt32> i_loadErr{0};
    // The caches are being written by a decompress: the song still grows.
    CMutex_bool i_cachingB{false};
    // Set by the library for one IsCloseToStart.
    CMutex_bool i_notAtStartB{false};
    // Per-song values that are not metadata ("zip encoding utf8").
    CCFDictionary i_songDict;
    bool i_sourceEffectsB = false;
    bool i_forceCDGB = false;
    // A push could not write the sidecar, or forces the library dirty; the
    // library reads and clears it when it saves the song.
    bool i_pushedB = false;
    CMediaStream* i_mediaStreamP = nullptr;
    CG_Overlay* i_lyricsOverlayP = nullptr;
    CEditor* i_editorP = nullptr;
    // Guards the two cached spools, which are set and cleared together.
    CMutex i_cacheMutex;
    CSpooler* i_cache_vidP = nullptr;
    CSpooler* i_cache_audP = nullptr;
    CMutex i_faderMutex;
    CT_FadeAudio* i_faderP = nullptr;
    // The fade's share of the playing volume; the render thread reads it.
    std::atomic<float> i_fadeGain{1.0f};
    // A push of this kind is queued rather than run at once.
    UInt32 i_queuedPushType = 4;
    // Consulted by MT_SpoolSong while it spools for a burn.
    bool i_spoolFlagsB[2] = {false, false};

private:
    void InitSong(CSongDatabase* db, unsigned long songID, BoolValueType rowExists);
    bool IsZipped();
};

// The program's count of stops of songs' audio so far: whatever waits for a
// song's sound to come sees a stop by it.
long AudioStopCount();

// The song's main files: the zip, or else its audio and video; and its
// sidecar. 0 when a zip, an audio or a video file was found, else -43.
int CSong_GetEmFilzes(CSong* song, FSRef* zip, bool* hasZip, FSRef* audio, bool* hasAudio, FSRef* video,
                      bool* hasVideo, FSRef* meta, bool* hasMeta);
// The stored file's name and parent folder; false when the role is unset or
// its reference does not resolve.
bool GetSongFileNameAndParent(CSong* song, SDB_SongFileType role, SuperString* name, FSRef* parent);
// The file of the wanted role that belongs with a song file, looked for
// beside it by the role's extensions, with the file's own base name and then
// with altName's; the given file itself never counts. -43 when none is there.
int GetRelativeFileRef(const FSRef& file, SDB_SongFileType wanted, FSRef* out, const SuperString& altName);
// The song's audio and graphics files; -43 when one is missing.
int CSong_GetEmFilzes(CSong* song, FSRef* audio, FSRef* graphics);
