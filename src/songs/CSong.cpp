/*
 * Implements a song record whose identity and settings (ID, owner list, trims, volume, dimensions,
 * silence end) live as keys in its CSongMeta rather than in members. Construction creates or
 * reuses the song's row in the SVDatabase store, and Dispose tears playback down in a fixed order
 * before the record leaves the database map. Playback positions are counted in subcode packets,
 * with seeking, progress and trims all measured against GetDuration(0). Work that must run on the
 * main thread, such as list resorting and video-window zooming, is sent there through asynchronous
 * CMainThreadProc objects when it is called from another thread.
 */
#include "songs/CSong.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/CAS_PitchTempoVolume.h"
#include "audio/CAudioPlayer.h"
#include "audio/PitchTempoSettings.h"
#include "display/CAS_QtVideo.h"
#include "display/CDG_SubCode.h"
#include "display/CGraphics.h"
#include "display/CMessengerOverlay.h"
#include "foundation/Localize.h"
#include "display/CQtVideoFile.h"
#include "display/DisplayHooks.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "producer/CEditor.h"
#include "songs/CDataTraits.h"
#include "songs/CSongAlbumList.h"
#include "songs/CSongGraphicsClock.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"
#include "songs/CT_FadeAudio.h"
#include "songs/RemoteURL_GetEssence.h"
#include "songs/SongPlayHooks.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

// Four-character metadata keys, read and written through i_metaP; the song ID itself exists only
// as 'soID' in the metadata.
const UInt32 kSongIDKey = CharToOSType("soID");
const UInt32 kOwnerListKey = CharToOSType("plID");
const UInt32 kDimensionsKey = CharToOSType("Dimz");
const UInt32 kTrimStartKey = CharToOSType("Tsrt");
const UInt32 kTrimEndKey = CharToOSType("Tend");
const UInt32 kSilenceEndKey = CharToOSType("ssNd");
const UInt32 kVolumeKey = CharToOSType("volm");
const UInt32 kDurationKey = CharToOSType("drtn");

bool Quitting() {
    return gApp && gApp->IsShutdown();
}

// The records of songs disposed at quit: they keep their rows in the store
// and are freed with the process rather than one by one, but stay held so
// that a leak check sees them kept, not lost.
void KeepUntilExit(CSong* song) {
    // The vector is never deleted, so its entries stay reachable until the process ends. The mutex
    // serialises disposals arriving from several threads.
    static std::mutex s_mutex;
    static auto* s_kept = new std::vector<CSong*>;
    std::lock_guard<std::mutex> lock(s_mutex);
    s_kept->push_back(song);
}

// A worker's UpdateItems, repeated on the main thread for the song of that
// ID if it still exists.
class MT_UpdateItems : public CMainThreadProc {
public:
    // Holds the ID rather than the song, so a song disposed before the main thread runs this is
    // simply not found and skipped.
    MT_UpdateItems(CSongDatabase* db, unsigned long songID, unsigned key)
        : CMainThreadProc("songP->UpdateItems"), i_dbP(db), i_songID(songID), i_key(key) {}
    void operator()() override {
        if (CSong* song = i_dbP ? i_dbP->GetSong_NoIdle(i_songID) : nullptr) song->UpdateItems(i_key);
    }

private:
    CSongDatabase* i_dbP;
    unsigned long i_songID;
    unsigned i_key;
};

} // namespace

// ---- Construction and lifetime

CSong::CSong() {
    // The ID of -1 marks an unset song. No database, store row or other InitSong state is set up
    // here, and callbacks stay suppressed while the ID is written.
    i_metaP = new CSongMeta(this);
    ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
    SetSongID(static_cast<unsigned long>(-1));
}

CSong::CSong(CSongDatabase* db, unsigned long songID, BoolValueType rowExists) {
    InitSong(db, songID, rowExists);
}

CSong::CSong(CSongDatabase* db, SDB_SongFileType role, const FSRef& file, bool loading) {
    // Picks the name-parsing format by file role: audio, video and video cache get 10, zip gets 1,
    // and CDs keep 6. Any other role raises an alert and keeps 6.
    short format = 6;
    switch (role) {
    case SDB_SongFile_AUDIO:
    case SDB_SongFile_VIDEO:
    case SDB_SongFile_VIDEO_CACHE:
        format = 10;
        break;
    case SDB_SongFile_ZIP:
        format = 1;
        break;
    case SDB_SongFile_AUDIO_CD:
    case SDB_SongFile_VIDEO_CD:
        break;
    default:
        AssertAlert("fileType == SDB_SongFile_VIDEO_CD || fileType == SDB_SongFile_AUDIO_CD", __FILE__, __LINE__);
        break;
    }
    // An ID of -1 makes InitSong draw a new one from the database and add a store row for it.
    InitSong(db, static_cast<unsigned long>(-1), kBoolValue_Mixed);
    std::optional<ScSetReset_MetaLoading> holdLoading;
    // While loading, the metadata map mutex and the loading flag are held until the constructor
    // returns, across both SetFileRef and the name parsing.
    if (loading) holdLoading.emplace(i_metaP, true);
    SetFileRef(role, &file, true);
    ParseMetaInfoFromName(&format);
    // A zip whose name yields no plain name under format 1 is parsed again as format 10.
    if (role == SDB_SongFile_ZIP && GetName(kCS_Name_Plain).empty()) {
        format = 10;
        ParseMetaInfoFromName(&format);
    }
}

void CSong::InitSong(CSongDatabase* db, unsigned long songID, BoolValueType rowExists) {
    i_unpackCount.Set(0);
    i_audioPlayerP = nullptr;
    i_graphicsTimerP = nullptr;
    i_albumListP = nullptr;
    i_adapterChainP = nullptr;
    i_spoolerP = nullptr;
    i_ripSourceP = nullptr;
    i_editorP = nullptr;
    i_lyricsOverlayP = nullptr;
    i_mediaStreamP = nullptr;
    i_cache_vidP = i_cache_audP = nullptr;
    i_noSearchB = i_isVideoKnownB = i_sourceEffectsB = i_forceCDGB = i_pushedB = false;
    i_addingToLibB.Set(false);
    i_beingDestroyedB = false;
    i_playbackB = true;
    i_pausedB.Set(true);
    i_queuedPushType = 4;
    // -2 means the owner list has not been read yet; GetOwnerPlayListID fills it on first use.
    i_contextPlayListID = UInt64(-2);
    i_ownerPlayListID = UInt64(-2);
    i_dbP = db;
    i_metaP = new CSongMeta(this);

    // The ID choice, the store row and SetSongID all happen under the metadata map lock, with
    // value callbacks suppressed.
    CMetaMapCritical critical(i_metaP);
    ScMetaFlag quiet(i_metaP->i_suppressCBB, true);
    if (songID == static_cast<unsigned long>(-1)) {
        if (db) {
            songID = db->NewID();
        } else {
            AssertAlert("i_db", __FILE__, __LINE__);
        }
        rowExists = kBoolValue_False;
    }
    if (SVDatabase* store = SVDatabase::Get()) {
        // Mixed means unknown, so the store is asked. Example: InitSong(db, 42, Mixed) on a store
        // without 42 adds row 42, then sets the ID.
        if (rowExists == kBoolValue_Mixed) rowExists = store->SongExists(songID) ? kBoolValue_True : kBoolValue_False;
        if (rowExists == kBoolValue_False) store->AddSong(songID);
    }
    SetSongID(songID);
}

void CSong::Dispose() {
    // The clock's lambda captures this, so the clock goes first.
    KillGraphicsTimer();
    // A worker downloading the song's stream holds the song until then.
    AbortSongDownload(this, true);
    // The producer's editor comes with the producer; nothing opens one yet.
    i_editorP = nullptr;
    if (CSongAlbumList* list = i_albumListP) list->RemoveSong(this);
    i_albumListP = nullptr;
    StopFader();
    // Pumps events in 0.1 s steps until no fader is attached. StopFader has just cleared it, so
    // this only waits if a fade is attached again meanwhile.
    while (true) {
        {
            ScMutex lock(&i_faderMutex);
            if (!i_faderP) break;
        }
        IdleDuration(0.1f, kWait_PumpAll);
    }
    // Only this record leaves: another song may hold the ID in the map.
    if (CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get(); db && db->GetSong_NoIdle(GetSongID()) == this)
        db->RemoveSong(this);
    // A worker that found the song in the map before it left holds it for
    // its job: the record stays until those jobs are over.
    while (i_workerHolds.load() > 0) IdleDuration(0.02f, kWait_PumpAll);
    // The metadata takes the song's row with it, unless the application
    // quits.
    if (i_beingDestroyedB) return;
    // The destructor sets i_beingDestroyedB and calls Dispose, so a Dispose that ends in delete
    // this runs the teardown a second time and stops at the flag. Without the flag the record
    // would be deleted twice.
    if (Quitting()) {
        KeepUntilExit(this);
        return;
    }
    delete this;
}

CSong::~CSong() {
    i_beingDestroyedB = true;
    Dispose();
    delete i_metaP;
    i_metaP = nullptr;
    delete i_playSemP;
    delete i_ripWaitSemP;
}

// Holds the metadata map mutex for the object's whole life and swaps in the loading flag. The
// destructor restores the flag first, then leaves the mutex. A null meta does nothing either way.
CSong::ScSetReset_MetaLoading::ScSetReset_MetaLoading(CSongMeta* meta, bool loading) : i_metaP(meta) {
    if (!i_metaP) return;
    i_metaP->GetMapMutex()->enter();
    ScMutex lock(&i_metaP->i_loadingB);
    i_oldB = i_metaP->i_loadingB.Get();
    i_metaP->i_loadingB.Set(loading);
}

CSong::ScSetReset_MetaLoading::~ScSetReset_MetaLoading() {
    if (!i_metaP) return;
    i_metaP->i_loadingB.Set(i_oldB);
    i_metaP->GetMapMutex()->exit();
}

// ---- Identity and bookkeeping

unsigned long CSong::GetSongID() const {
    // Read from the metadata on each call; -1 comes back as the largest unsigned long.
    return static_cast<unsigned long>(i_metaP->GetAsInteger(kSongIDKey));
}

void CSong::SetSongID(unsigned long songID) {
    i_metaP->SetValue(kSongIDKey, static_cast<long>(songID));
}

// Caches 'plID' on first read. Example: with 'plID' 7, the first call stores 7 in place of -2, and
// later calls skip the metadata.
unsigned long CSong::GetOwnerPlayListID() {
    UInt64 owner = i_ownerPlayListID.load();
    if (owner == UInt64(-2)) {
        owner = static_cast<UInt64>(i_metaP->GetAsInteger(kOwnerListKey));
        i_ownerPlayListID = owner;
    }
    return static_cast<unsigned long>(owner);
}

// Owner 0 always counts as saved. Because Is_Streamable is always false and Can_Stream is always
// 0, a music-store owner counts only when the hook answers 4, and a missing hook counts as mode 0.
bool CSong::Is_Saved_Song(bool includeStore) {
    const unsigned long owner = GetOwnerPlayListID();
    if (owner == 0) return true;
    if (!includeStore) return false;
    CPlayList* list = i_dbP ? i_dbP->GetPlayList(owner) : nullptr;
    if (!list || !list->IsMusicStore()) return false;
    int (*hook)() = CSongDatabase::Hooks().storeIncludeLibEnum;
    const int mode = hook ? hook() : 0;
    const bool streamable = Is_Streamable(mode == 1 ? 1 : 0);
    return mode == 4 || (streamable && (mode == 1 || mode == 2)) || (mode == 3 && Can_Stream() == 3);
}

// Streaming comes with the store sources: no song streams yet.
bool CSong::Is_Streamable(int) {
    return false;
}

int CSong::Can_Stream() {
    return 0;
}

bool CSong::IsAddingToLibrary() {
    if (i_addingToLibB.Get()) return true;
    // The database-wide flag is consulted only on the main thread; other threads see just the
    // song's own flag.
    return IsMainThread() && i_dbP && i_dbP->IsAddingToLibrary();
}

int CSong::Compare(CSong* other, unsigned sortKey) {
    // A null other sorts before this song, giving 1.
    if (!other) return 1;
    CM_SortSpec spec;
    spec.Init(sortKey, true);
    return CMeta::ValidateCompare(i_metaP->Compare(other->i_metaP, spec));
}

CPlayListItem* CSong::GetPLItem(CPlayList* list) {
    // A null list means the library list. Each failure (no list, song not in it, no item) raises
    // an alert and returns null.
    if (!list) list = i_dbP ? i_dbP->GetPlayList(kSourceDB_LIBRARY) : nullptr;
    if (!list) {
        AssertAlert("plP0", __FILE__, __LINE__);
        return nullptr;
    }
    const unsigned long pliID = list->GetPLI_ID(GetSongID());
    if (pliID == SDB_kUninitializedID) {
        AssertAlert("pli_id != SDB_kUninitializedID", __FILE__, __LINE__);
        return nullptr;
    }
    CPlayListItem* item = list->GetPLItem(pliID);
    if (!item) AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
    return item;
}

// Replaces the current selection with this song's item. Returns false, leaving the selection
// untouched, when there is no selection list or the song is not in it.
bool CSong::Select() {
    SDB_Selection* selection = i_dbP ? i_dbP->GetSelection() : nullptr;
    CPlayList* list = selection ? selection->GetPlayList() : nullptr;
    if (!list) return false;
    const uint64_t pliID = list->GetPLI_ID(GetSongID());
    if (pliID == SDB_kUninitializedID) return false;
    selection->clear();
    selection->Insert(pliID);
    return true;
}

void CSong::UpdateItems(unsigned key) {
    // Skipped while adding to the library, while quitting, or without a database. A worker thread
    // forwards the call by ID to the main thread.
    if (!i_dbP || i_dbP->IsAddingToLibrary() || Quitting()) return;
    if (IsPreemptiveThread()) {
        (new MT_UpdateItems(i_dbP, GetSongID(), key))->call(kCMT_Async);
        return;
    }
    CDataTraits* traits = CMetaManager::GetTraits(key);
    if (!traits) {
        AssertAlert("traitsP", __FILE__, __LINE__);
        return;
    }
    // Internal keys are never shown in lists, so nothing is resorted for them.
    if (traits->HasFlag(kTrait_Internal)) return;
    SDB_UpdateSortRec rec{static_cast<long>(GetSongID()), key};
    i_dbP->ForEachPlayList(SDB_ForEachType_UPDATE_SORT, &rec);
    i_dbP->UpdateSelectedPlaylistItems(key, GetSongID());
}

long CSong::IncUnpack(bool reset) {
    // reset clears the count and returns 0; otherwise the result of the counter's increment is
    // returned.
    if (reset) {
        i_unpackCount.Set(0);
        return 0;
    }
    return static_cast<long>(i_unpackCount.increment());
}

// Clearing the pointer under the mutex means only one caller kills a given fade.
void CSong::StopFader() {
    ScMutex lock(&i_faderMutex);
    // The running fade goes at its next tick.
    if (CT_FadeAudio* fade = std::exchange(i_faderP, nullptr)) fade->Kill();
}

// The result may be null: when the new list did not become i_albumListP and holds no songs,
// RemoveSong is called on it and i_albumListP stays as it was.
CSongAlbumList* CSong::GetAlbumList() {
    ScMutex lock(&i_songMutex);
    if (!i_albumListP) {
        auto* list = new CSongAlbumList(this);
        // A list this song did not join and nobody else did either.
        if (i_albumListP != list && list->i_vec.empty()) list->RemoveSong(this);
    }
    return i_albumListP;
}

// ---- Playback

bool CSong::IsPlaying() {
    // i_pausedB starts true in InitSong, so a fresh song is not playing.
    return !i_pausedB.Get();
}

// Returns the previous paused state, read and written under the flag's own lock.
bool CSong::SetPaused(bool paused) {
    ScMutex lock(&i_pausedB);
    const bool old = i_pausedB.Get();
    i_pausedB.Set(paused);
    return old;
}

// Load state 2 is loading and 3 is loaded, matching IsLoaded.
void CSong::Stop(bool quiet, bool immediate) {
    // A song with nothing loaded, loading or sounding has nothing to stop.
    const long state = GetLoadState();
    if (!i_audioPlayerP && !i_audioP && !i_graphicsFile.i_videoP && !i_zipContainer.Get() && !IsPlaying() &&
        state != 2 && state != 3 && i_ripCount.Get() <= 0)
        return;
    if (!quiet && i_graphicsFile.i_videoP)
        if (CSongDatabase* db = CSongDatabase::Get())
            if (CMessengerOverlay* messenger = db->GetMessenger())
                messenger->print(10, -1, SSLocalize("Menu/Controls/Stop").utf8_cstr(), 20, 0);
    // A stop that is not immediate lets a running fade finish the stop.
    if (!immediate && IsFading()) return;
    const auto outputVolume = DisplayHooks().outputVolume;
    const bool audible = !outputVolume || outputVolume() != 0.0f;
    // A fade is tried only when not immediate, while playing with a player, not quitting, and
    // output volume is not 0 (a missing volume hook counts as audible). A nonzero answer from call
    // leaves the fade to end the song; 0 deletes it and stops at once below.
    if (!immediate && i_audioPlayerP && IsPlaying() && !Quitting() && audible) {
        // The fade ends the audio when it is over.
        auto* fade = new CT_FadeAudio(this);
        if (fade->call() != 0) return;
        delete fade;
    }
    // Window rules first, then any fader is killed, the song is paused, and finally the audio is
    // stopped.
    ZoomOnPlayPause(kCAP_Stop);
    StopFader();
    SetPaused(true);
    StopAudio();
}

void CSong::CDG_Idle(bool fast) {
    if (CGraphics* graphicsP = i_graphicsFile.i_graphicsP) graphicsP->Idle(fast);
}

// Without a movie, progress is drawn packets over total. Example, trimmed: total 30000, drawn
// 15000, Tsrt 3000, no Tend and no silence skip gives 12000/27000 ≈ 0.44. Past the end the result
// exceeds 1, which is what IsAtEnd tests for.
float CSong::GetProgress_Percent(bool trim) {
    if (CAS_QtVideo* movie = GetVideo_CAS()) return float(movie->GetProgress_Percent(trim ? kTrim_Trimmed : kTrim_NONE));
    const SInt64 total = i_graphicsFile.i_totalPackets;
    if (total == 0) return 0;
    const double drawn = i_graphicsFile.i_drawnPackets.load();
    if (!trim) return float(drawn / double(total));
    const SInt64 start = GetTrim(true, true);
    SInt64 end = GetTrim(false, true);
    // With no end trim, the stored 'ssNd' is the end only when the skip-silence preference is on
    // and a value is stored; otherwise the total is used.
    if (end == 0) {
        const CPreferences* prefs = CPreferences::Get();
        const SInt64 silence = i_metaP->GetAsInteger(kSilenceEndKey);
        end = prefs && prefs->SkipSilenceAtEnd() && silence ? silence : total;
    }
    // A trim start at or after the end leaves nothing to measure.
    if (end <= start) return 0;
    return float(std::max(0.0, drawn - double(start)) / double(end - start));
}

// A movie applies the trim itself; the subcode path subtracts the start trim only for elapsed
// time.
double CSong::GetProgress_Seconds(bool remaining, bool trim) {
    double position;
    if (CAS_QtVideo* movie = GetVideo_CAS()) {
        position = movie->GetCurTime_Seconds(trim ? kTrim_Trimmed : kTrim_NONE);
        if (trim && remaining) return movie->GetDuration_Seconds(kTrim_Trimmed) - position;
    } else {
        position = double(GetProgress_SubCodes()) / kCDG_PacketsPerSecond;
        if (trim && !remaining)
            if (const SInt32 start = GetTrim(true, true)) return position - double(start) / kCDG_PacketsPerSecond;
    }
    if (!remaining) return position;
    if (trim) {
        SInt32 end = GetTrim(false, true);
        const CPreferences* prefs = CPreferences::Get();
        if (end == 0 && prefs && prefs->SkipSilenceAtEnd()) end = SInt32(i_metaP->GetAsInteger(kSilenceEndKey));
        // The end is divided by 4 in integers before the division by 75. Example: end 36000 gives
        // 9000/75 = 120 s less the position.
        if (end != 0) return double(end / 4) / 75.0 - position;
    }
    return double(GetDuration(0)) / 75.0 - position;
}

// A set i_notAtStartB answers false exactly once and is cleared; after that, a position under 4 s
// past the trim start counts as close.
bool CSong::IsCloseToStart() {
    {
        ScMutex lock(&i_notAtStartB);
        if (i_notAtStartB.Get()) {
            i_notAtStartB.Set(false);
            return false;
        }
    }
    double position;
    if (CAS_QtVideo* movie = GetVideo_CAS()) {
        position = movie->GetCurTime_Seconds(kTrim_Trimmed);
    } else {
        position = double(GetProgress_SubCodes()) / kCDG_PacketsPerSecond;
        if (const SInt32 start = GetTrim(true, true)) position -= double(start) / kCDG_PacketsPerSecond;
    }
    return position < 4.0;
}

bool CSong::IsCloseToEnd() {
    const CPreferences* prefs = CPreferences::Get();
    const char* kKey = "Percent complete after which song is considered sung (0 to 100)";
    // With the default 75, the song counts as sung once trimmed progress reaches 0.75.
    const float percent = prefs && prefs->GetValue(kKey) ? prefs->GetAs_Float(kKey) : 75.0f;
    return percent / 100.0f <= GetProgress_Percent(true);
}

bool CSong::IsPlayingPreview(bool* streamingP) {
    if (streamingP) *streamingP = false;
    return false;
}

// muted is true only when the hook exists and reports muted. With the app-volume flag, the hook's
// log volume is returned, or 1 without a hook; otherwise the fade gain while a player exists, else
// 0.
float CSong::GetPlayingVolume(bool* muted) {
    const CSongPlayHooks& hooks = SongPlayHooks();
    if (muted) *muted = hooks.outputMuted && hooks.outputMuted();
    if (i_appVolumeB.Get()) return hooks.outputLogVolume ? hooks.outputLogVolume() : 1.0f;
    return i_audioPlayerP ? i_fadeGain.load() : 0.0f;
}

bool CSong::IsLoaded(bool orLoading) {
    const long state = GetLoadState();
    return state == 3 || (orLoading && state == 2);
}

bool CSong::WillPlayWhenLoaded(bool checkLoad) {
    if (CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get())
        if (db->i_pauseNextB) return false;
    return !checkLoad || IsLoaded(true);
}

float CSong::GetVolume(bool oneWhenUnset) {
    const float volume = float(i_metaP->GetAsDouble(kVolumeKey));
    // A stored 0 means unset; with oneWhenUnset it reads as 1.
    return volume == 0 && oneWhenUnset ? 1.0f : volume;
}

void CSong::ToggleRememberVolume() {
    // Toggles between storing the current output volume and clearing it to 0. An output volume of
    // 0 therefore leaves the song unset.
    i_metaP->SetValue(kVolumeKey, GetVolume(false) == 0 ? double(Display_OutputVolume()) : 0.0);
}

void CSong::RememberTrimTime(bool end) {
    SInt32 position;
    CAS_QtVideo* movie = IsVideo() ? GetVideo_CAS() : nullptr;
    // Video time is turned into packets so that 'Tsrt' and 'Tend' share the unit of the subcode
    // position.
    if (movie) position = SInt32(movie->GetCurTime_Seconds(kTrim_NONE) * kCDG_PacketsPerSecond);
    else position = GetProgress_SubCodes();
    i_metaP->SetValue(end ? kTrimEndKey : kTrimStartKey, long(position));
}

CSong* CSong::SubstituteSong(bool dontFindSelf, bool tweakAlbumCDG) {
    if (dontFindSelf && tweakAlbumCDG) AssertAlert("!dont_find_self_and_tweak_album_cdgB", __FILE__, __LINE__);
    const CPreferences* prefs = CPreferences::Get();
    // Without the album tweak, substitution happens only when the "Always Substitute Songs"
    // preference is on.
    if (!tweakAlbumCDG && !(prefs && prefs->GetAs_Bool("Always Substitute Songs", false))) return this;
    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    CSong* match =
        db ? db->FindMatchingSong(this, nullptr, kFindMatch_NameArtistAlbum, dontFindSelf, kSourceDB_LIBRARY) : nullptr;
    // With no match, the album tweak gets null while a plain call keeps this song.
    if (!match) return tweakAlbumCDG ? nullptr : this;
    if (match == this) return this;
    Log("Substituted other library song for current song");
    // A store song shows the length of the library song that plays for it.
    if (i_metaP->GetAsInteger(kDurationKey) == 0 && i_graphicsFile.i_totalPackets < 24)
        SetDuration(match->GetDuration(0));
    return match;
}

CQtVideoFile* CSong::GetVideo_File() {
    return Display_VideoFile(this);
}

void CSong::Video_PlayPause(bool play) {
    if (CQtVideoFile* videoP = GetVideo_File()) videoP->PlayPause(play);
}

namespace {

// Zooms, shows or hides one video window for play or pause.
void ApplyWindowRule(PREF_WindType kind, CAP_ActionType action, bool isMain) {
    const CSongPlayHooks& hooks = SongPlayHooks();
    bool showing = false;
    bool full = false;
    // Without the window (a program without video windows) nothing moves.
    if (!hooks.videoWindowState || !hooks.videoWindowState(kind, &showing, &full)) return;
    const CPreferences* prefs = CPreferences::Get();
    const auto pref = [&](const char* key) { return prefs && prefs->GetAs_Bool(key, false); };
    const bool hideOnPause = pref("Hide on pause");
    const bool toFront = pref("Bring Video Window to front when playing");
    const bool play = action == kCAP_Play;
    const auto zoom = [&] {
        if (hooks.zoomVideoWindow) hooks.zoomVideoWindow(kind);
        full = !full;
    };
    const auto show = [&](bool on) {
        if (hooks.showVideoWindow) hooks.showVideoWindow(kind, on);
        showing = on;
    };
    if (isMain && pref("Auto Full Screen During Play")) {
        if (play == (full && showing)) return;
        if (play) {
            if (!full) zoom();
            if (toFront || hideOnPause || !showing) show(true);
            return;
        }
        // Hiding on pause also unzooms. Without hiding, a stop (but not a pause) toggles the zoom
        // back.
        if (hideOnPause) {
            show(false);
            if (full) zoom();
        } else if (action != kCAP_Pause) {
            zoom();
        }
        return;
    }
    const bool onTop = pref("Always on top");
    // The on-top setting is applied only while full, or when it is being turned off.
    if ((full || !onTop) && hooks.setVideoWindowOnTop) hooks.setVideoWindowOnTop(kind, onTop);
    if (play) {
        if (!showing && toFront) show(true);
        return;
    }
    if (showing && hideOnPause) {
        show(false);
        if (full) zoom();
    }
}

void ApplyWindowRules(CAP_ActionType action) {
    const CPreferences* prefs = CPreferences::Get();
    // The second window follows only when both hide preferences are on, and it is handled before
    // the main one.
    if (prefs && prefs->GetAs_Bool("Hide on pause", false) && prefs->GetAs_Bool("Hide 2nd window on pause", false))
        ApplyWindowRule(kPrefWind_Graphics2, action, false);
    ApplyWindowRule(kPrefWind_Graphics, action, true);
}

// The windows are the main thread's: a player stopped elsewhere (a fade's
// end) has its rule applied there.
class MT_ZoomOnPlayPause : public CMainThreadProc {
public:
    explicit MT_ZoomOnPlayPause(CAP_ActionType action) : CMainThreadProc("ZoomOnPlayPause"), i_action(action) {}
    void operator()() override { ApplyWindowRules(i_action); }

private:
    CAP_ActionType i_action;
};

} // namespace

CSongPlayHooks& SongPlayHooks() {
    // Made on first call and kept; every member is checked for null before it is called.
    static CSongPlayHooks hooks;
    return hooks;
}

void CSong::ZoomOnPlayPause(CAP_ActionType action) {
    // Off the main thread, the rules are applied there asynchronously, so this returns before the
    // windows change.
    if (!IsMainThread()) {
        (new MT_ZoomOnPlayPause(action))->call(kCMT_Async);
        return;
    }
    ApplyWindowRules(action);
}

void CSong::Editor_PlayPause(bool play) {
    if (i_editorP) i_editorP->PlayPause(play);
}

bool CSong::IsCooperative() {
    // Only a stored True counts; False and Mixed both read as not cooperative.
    return i_metaP && i_metaP->GetAsBool(CharToOSType("Coop")) == kBoolValue_True;
}

// The second parameter is ignored, and a missing trim reads 0.
int32_t CSong::GetTrim(bool start, bool) {
    return static_cast<int32_t>(i_metaP->GetAsInteger(start ? kTrimStartKey : kTrimEndKey));
}

void CSong::SetProgress_Percent(float fraction) {
    // Once loaded with a player, the fraction becomes a packet position and goes through the full
    // seek; before that, only the player's stream moves.
    if (GetLoadState() == 3 && i_audioPlayerP) {
        SetProgress_SubCodes(SInt32(double(GetDuration(0)) * kCDG_PacketsPerSector * double(fraction)), false,
                             false, false);
        return;
    }
    // Not loaded yet (the first-sound scan): only the stream moves.
    if (i_audioPlayerP) i_audioPlayerP->SetProgress(fraction);
}

// ---- The graphics clock and position

SInt32 CSong::GetProgress_SubCodes() {
    return i_graphicsFile.GetPosition();
}

int CSong::SetProgress_SubCodes(SInt32 position, bool force, bool keepAudio, bool noDraw) {
    const long state = GetLoadState();
    // A song that is not loaded is left alone, and its load state is returned.
    if (state != 3) return static_cast<int>(state);
    // Without a player (the producer's preview, the graphics alone) only
    // the picture moves.
    CAudioPlayer* player = i_audioPlayerP;
    // The player is retained for the whole move and paused unless keepAudio. It is restored
    // afterwards to the paused state found on entry.
    if (player) player->Retain();
    const bool paused = !IsPlaying();
    if (player && !paused && !keepAudio) player->SetPaused(true);
    double fraction = 0;
    for (;;) {
        const SInt64 end = SInt64(GetDuration(0)) * kCDG_PacketsPerSector;
        // Positions up to 3 packets past the end snap to it. Example: end 1000, position 1002
        // gives 1000; a position below the end wraps to a large unsigned value and is left as it
        // is.
        if (end > 0 && UInt32(SInt64(position) - end) < 4) position = SInt32(end);
        if (end == 0 && position < 4) position = 0;
        if (end > 0) fraction = double(position) / double(end);
        if (fraction <= 1) break;
        if (gApp && gApp->IsScrubbing()) {
            fraction = 1;
            break;
        }
        // Only a song still being decompressed or ripped may grow to reach
        // the place; any other lands on its end.
        if (!i_cachingB.Get() && i_ripCount.Get() <= 0) {
            fraction = 1;
            position = SInt32(end);
            break;
        }
        // The duration is recomputed each pass, so a cache still being written can grow past the
        // target.
        IdleDuration(0.125f, kWait_PostedAndTimers);
    }
    if (player && !keepAudio) player->SetProgress(fraction);
    if (i_spoolStatus.Get() == 0) {
        CSongGraphicsFile& graphics = i_graphicsFile;
        if (CAS_QtVideo* movie = GetVideo_CAS()) {
            if (i_playbackB) movie->SetProgress(float(fraction));
            noDraw = true;
        } else if (position < graphics.i_drawnPackets.load() || force) {
            graphics.i_pendingPackets = position;
            graphics.i_drawnPackets = 0;
            graphics.SetFinished(false);
            if (graphics.i_videoP) graphics.i_videoP->set_progress(0);
            if (graphics.i_graphicsP) graphics.i_graphicsP->Clear(false, false);
        } else {
            graphics.i_pendingPackets = position - graphics.i_drawnPackets.load();
        }
        if (!noDraw) {
            if (graphics.i_graphicsP)
                graphics.i_graphicsP->DrawNow(false);
            else
                AssertAlert("i_graphicsFile.i_graphicsP", __FILE__, __LINE__);
        }
    }
    if (player) {
        if (!keepAudio) player->SetPaused(paused);
        player->Release();
    }
    return 0;
}

void CSong::IncrementSector() {
    // Packets are added only while playing, so a paused song's picture does not advance.
    if (IsPlaying()) i_graphicsFile.i_pendingPackets += kCDG_PacketsPerSector;
}

void CSong::SetGraphicsTimer() {
    // The playing stream's tempo once it runs; the stored one before.
    const float tempo = i_audioPlayerP && i_audioPlayerP->GetAdapter() ? i_audioPlayerP->GetAdapter()->i_tempo.load()
                                                                        : ValidateTempo(GetTempo());
    if (i_graphicsTimerP) {
        i_graphicsTimerP->SetTempo(tempo);
        return;
    }
    // An existing clock only gets the new tempo. A new one reads IsPlaying through this, so
    // KillGraphicsTimer must run before the song goes.
    i_graphicsTimerP = new CSongGraphicsClock(
        &i_graphicsFile, [this] { return IsPlaying(); }, tempo);
}

void CSong::KillGraphicsTimer() {
    delete i_graphicsTimerP;
    i_graphicsTimerP = nullptr;
}

bool CSong::IsAtEnd() {
    return GetProgress_Percent(true) >= 1.0f;
}

bool CSong::HasAudioPlayerAndIsFinished() {
    return i_audioPlayerP && i_audioPlayerP->IsDone();
}

int CSong::GetPlayError() {
    return i_audioPlayerP ? i_audioPlayerP->GetPlayError() : 0;
}

bool CSong::IsFading() {
    ScMutex lock(&i_faderMutex);
    return i_faderP != nullptr;
}

// Parses the "WxH" text written by SetDimensions. Example: "640x480" gives h 640 and v 480; text
// without an 'x' gives 0,0.
Point CSong::GetDimensions() {
    const std::string text = i_metaP->GetAsString(kDimensionsKey).std_str();
    const size_t x = text.find('x');
    if (text.empty() || x == std::string::npos) return Point{0, 0};
    const int width = std::atoi(text.substr(0, x).c_str());
    const int height = std::atoi(text.substr(x + 1).c_str());
    return Point{SInt16(height), SInt16(width)};
}

bool CSong::HasDimensions() {
    // Either side being nonzero counts as having dimensions.
    const Point size = GetDimensions();
    return size.h != 0 || size.v != 0;
}

void CSong::SetDimensions(Point size) {
    SuperString text;
    text.ssprintf("%dx%d", int(size.h), int(size.v));
    i_metaP->SetValue(kDimensionsKey, text);
}


