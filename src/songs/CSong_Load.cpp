// Loading a song: the one way to its media streams (MT_SpoolSong), the
// decompression of its files into the ".pcm" and ".cdg" caches
// (MT_Decompress), and the pre-cache that builds the next song's streams
// in advance and parks them in the song.

#include <exception>
#include <string>

#include "audio/CAS_Adapt_CAVS.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_File.h"
#include "audio/CAS_Null.h"
#include "audio/CAS_QtAudio.h"
#include "discs/CAS_Adapt_SubChannels.h"
#include "display/CAS_QtVideo.h"
#include "files/CFileRef.h"
#include "files/FileContents.h"
#include "files/FileCopy.h"
#include "files/FileLimits.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FolderListing.h"
#include "foundation/FourCharCodes.h"
#include "discs/FDB_Records.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "songs/CMainThreadProc_FindSong.h"
#include "songs/CSong.h"
#include "songs/CSongLoadCompletion.h"
#include "songs/CSongMeta.h"
#include "songs/SongMetaHooks.h"
#include "threads/Alerts.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"

namespace {

// MT_Decompress recognises kErr_NoPlayableMedia and kErr_MustRunCooperatively as results of
// Fork_Spool. kUnsetID is the id passed when there is no playlist or item.
constexpr int kErr_NoPlayableMedia = -2048;
constexpr int kErr_MustRunCooperatively = -2098;
constexpr unsigned long kUnsetID = static_cast<unsigned long>(-2);

// Packs four characters into one number, with the first character in the top byte. The same
// packing serves for meta keys and for file extensions such as ".cdg".
constexpr UInt32 K(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// The fallback is used when there are no preferences or the key was never set.
bool PrefBool(const char* key, bool fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// On by default, so a song whose audio cannot be found fails instead of playing its graphics
// alone.
bool RequireAudio() {
    return PrefBool("Require Audio (no naked CDG files)", true);
}

using SourceEffectsChain = CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>>;
using SourceEffectsWriter =
    CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_Adapt_Progress<CAS_File>>>>;
using AudioWriter = CAS_Adapt_Progress<CAS_File>;
using GraphicsWriter = CAS_Adapt_SubChannels<CAS_File>;

// A stream that applies the song's pitch, vocal suppression and volume as
// it is read (disc burning reads the audio without a player).
template <class Chain, class Inner>
void SetUpSourceEffects(Chain* chain, CSong* song) {
    // Both the inner ItoF layer and the outer layer are set not to convert on write.
    chain->Inner::i_convertOnWriteB = false;
    chain->i_convertOnWriteB = false;
    chain->i_pitch = song->GetPitch();
    const KT_SuppressTrackType track = song->GetVocalTrack();
    // A track of -1 leaves the chain's own suppression setting in place.
    if (track != static_cast<KT_SuppressTrackType>(-1)) chain->i_suppressTrack = track;
    chain->i_tempo = 1.0f;
    const float remembered = float(song->GetMeta()->GetAsDouble(K("volm")));
    // A remembered volume of 0 gives unity gain (1.0); any other value is mapped through LogInterp
    // over 0 to 1.
    chain->i_gain = remembered != 0 ? LogInterp(0, 1, remembered, 0, 1) : 1.0f;
}

// The cache file of the name in the song's cache folder, made when missing.
int CacheFile(const FSRef& folder, const SuperString& name, FSRef* out) {
    bool created = false;
    // An existing cache file is found and reused; whether it was created is not reported.
    return FSrFindOrCreateFile(folder, name, out, K("????"), K("????"), &created);
}

// Copies the lyric and project files of an unzipped song into the cache.
void CopyCompanionFiles(const FSRef& from, const FSRef& cacheFolder) {
    // Walks the unzipped folder recursively. Symbolic links are skipped, so no link can lead the
    // walk in a circle. Audio, movie, CD+G, KMA and zip files are skipped because the load decodes
    // or reads those itself. An item whose info cannot be read is skipped, and a folder that
    // cannot be listed copies nothing.
    std::vector<FSRef> items;
    std::vector<SuperString> names;
    if (FSrGetCatInfoBulk(from, items, &names) != 0) return;
    for (size_t i = 0; i < items.size(); ++i) {
        FSCatalogInfo info;
        if (FSGetCatalogInfo(items[i], kFSCatInfoNodeFlags, &info, nullptr, nullptr) != 0) continue;
        if (info.nodeFlags & kFSNodeIsSymlinkMask) continue;
        if (info.nodeFlags & kFSNodeIsDirectoryMask) {
            CopyCompanionFiles(items[i], cacheFolder);
            continue;
        }
        const OSType ext = GetExtension(names[i].utf8_cstr());
        if (Is_AUDIO_Ext(ext) || Is_QuickTime_Ext(ext) || ext == K(".cdg") || ext == K(".mcg") ||
            ext == K(".ncg") || ext == K(".kma") || ext == K(".zip"))
            continue;
        FSrCopyFileToFolder(cacheFolder, items[i], nullptr, nullptr, false, nullptr);
    }
}

// Runs the missing-song search: 0 when the user found the song.
int FindSong(CSong* song, int status, bool reportB, bool preCaching) {
    // The status is handed to the search by address, and its value is returned as it stands once
    // the search object is built.
    CMainThreadProc_FindSong find(&status, song, reportB, preCaching);
    return status;
}

// The caller's pointer is cleared, so releasing the same variable again does nothing.
void Release(CSpooler*& stream) {
    if (stream) stream->Release();
    stream = nullptr;
}

// The duration from the graphics file, four 24-byte packets a sector, when
// the song has none yet.
void SetDurationFromGraphics(CSong* song, const FSRef& graphics) {
    // A song that already has a duration keeps it, and a file shorter than one sector sets
    // nothing. For example, 9600 bytes at 96 a sector gives 100 sectors.
    if (song->GetDuration(0) != 0) return;
    unsigned long long bytes = 0;
    if (FSrGetEOF(graphics, &bytes) == 0 && bytes >= kSubCodeBytesPerSector)
        song->SetDuration(static_cast<UInt32>(bytes / kSubCodeBytesPerSector));
}

} // namespace

// ---------------------------------------------------------------------------
// The parked streams

bool CSong::GetCachedSpools(CSpooler** video, CSpooler** audio) {
    // Hands out the parked streams without unparking them. Each stream returned is retained, so
    // the caller owns a reference and must release it. It returns false only when nothing is
    // parked; video must not be null, while audio may be.
    ScMutex lock(&i_cacheMutex);
    if (!i_cache_vidP && !i_cache_audP) return false;
    *video = i_cache_vidP;
    if (*video) (*video)->Retain();
    if (audio) {
        *audio = i_cache_audP;
        if (*audio) (*audio)->Retain();
    }
    return true;
}

// Non-null streams are parked, and each is retained. Two nulls release whatever is parked. A park
// expects audio, and it never replaces streams already parked.
void CSong::SetCachedSpools(CSpooler* video, CSpooler* audio) {
    ScMutex lock(&i_cacheMutex);
    if (video || audio) {
        if (!audio) AssertAlert("audP", __FILE__, __LINE__);
        if (i_cache_vidP) AssertAlert("i_cache_vidP == NULL", __FILE__, __LINE__);
        if (i_cache_audP) AssertAlert("i_cache_audP == NULL", __FILE__, __LINE__);
        // The assertions above only alert; this line is what keeps an existing park in place.
        if (i_cache_vidP || i_cache_audP) return;
        if (video) video->Retain();
        if (audio) audio->Retain();
        i_cache_vidP = video;
        i_cache_audP = audio;
        return;
    }
    if (i_cache_vidP && !i_cache_audP) AssertAlert("i_cache_audP", __FILE__, __LINE__);
    Release(i_cache_vidP);
    Release(i_cache_audP);
}

// ---------------------------------------------------------------------------
// The zip

int CSong::UnzipSong() {
    // A song without a zip counts as unzipped. A zip that is recorded but cannot be found, or a
    // missing unzip hook, gives kFS_FileNotFound, which MT_Decompress treats as a reason to search
    // for the song.
    if (GetFileStatus(SDB_SongFile_ZIP) == SDB_SongFileStatus_NONE) return 0;
    FSRef zip;
    if (GetFileRef(SDB_SongFile_ZIP, &zip, false, true) != 0) return kFS_FileNotFound;
    const auto unzip = SongMetaHooks().unzipSong;
    return unzip ? unzip(this) : kFS_FileNotFound;
}

void CSong::DeleteZipFile() {
    if (const auto remove = SongMetaHooks().deleteZip) remove(this);
}

// ---------------------------------------------------------------------------
// The media streams

int CSong::MT_SpoolSong(CSpooler** videoPP, CSpooler** audioPP, bool* cachedB, bool reportB, bool preCaching) {
    // The spool status is cleared first, so the checks below see only errors raised during this
    // load.
    i_spoolStatus.Set(0);
    if (!videoPP) {
        AssertAlert("videoPP", __FILE__, __LINE__);
        return kFS_Param;
    }
    // A normal load takes streams parked by an earlier pre-cache. A pre-cache itself always builds
    // new ones, so it cannot return the streams it is about to park.
    if (!preCaching && GetCachedSpools(videoPP, audioPP)) {
        if (cachedB) *cachedB = false;
        return 0;
    }
    *videoPP = nullptr;
    if (audioPP) *audioPP = nullptr;
    // A value below 1 means no rip is writing this song's caches, so their sizes are final.
    const SInt64 ripping = i_ripCount.Get();
    const bool video = IsVideo();
    // The first flag makes the audio stream apply pitch, suppression and volume; the second makes
    // the graphics stream a plain file even for a video song.
    const bool sourceEffects = i_spoolFlagsB[0];
    const bool forceCDG = i_spoolFlagsB[1];

    SongCacheRec rec;
    // A failed look-up only means the caches are made again.
    const bool cached = FindInCache(&rec, ripping < 1, false) == 0 && rec.audioFound && rec.graphicsFound;
    if (cachedB) *cachedB = cached;
    int status = 0;
    const UInt32 type = GetFileType(false);
    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    CPlayList* owner = db && GetOwnerPlayListID() ? db->GetPlayList(GetOwnerPlayListID()) : nullptr;

    if (cached) {
        // The unpack count is set to 2 when it is zero; MT_Decompress compares this same count
        // against 2 to tell whether caching is still under way.
        if (i_unpackCount.Get() == 0) i_unpackCount.Set(2);
        if (audioPP) {
            CAS_File* file;
            if (sourceEffects) {
                auto* chain = new SourceEffectsChain(nullptr, nullptr, false, false, CAS_Mutex_NONE, nullptr,
                                                     CAS_Spooler_FILE_AUDIO);
                SetUpSourceEffects<SourceEffectsChain, CAS_Adapt_ItoF<CAS_File>>(chain, this);
                file = chain;
            } else {
                file = new CAS_File(CAS_Spooler_FILE_AUDIO);
            }
            file->SetParams(rec.audioCache);
            file->SetCanSeek(true);
            *audioPP = file;
        }
        const UInt32 d = GetDuration(0);
        // The audio size in samples is the duration in sectors times kSamplesPerCDSector_Audio; a
        // song of 300 sectors gives 300 of those sector sizes.
        const unsigned long origin = static_cast<unsigned long>(d) * kSamplesPerCDSector_Audio;
        const bool noVideo = GetMeta()->GetAsBool(K("nCDG")) == kBoolValue_True;
        // Graphics are read as a file when CD+G is forced, when "nCDG" is set, or when the song is
        // not a video. Otherwise the cache is played as a movie.
        if (forceCDG || noVideo || !video) {
            auto* file = new CAS_File(CAS_Spooler_FILE_VIDEO);
            file->SetParams(rec.graphicsCache);
            file->SetCanSeek(true);
            *videoPP = file;
        } else {
            auto* movie = new CAS_QtVideo;
            movie->SetParams(rec.graphicsCache);
            movie->CAS_QtVideo::SetSizeOrigin(origin);
            *videoPP = movie;
        }
        // Without a rip, each file's size origin is 0. During a rip, the caches are still being
        // written, so their sizes come from the duration instead.
        if (ripping < 1) {
            if (auto* file = dynamic_cast<CAS_File*>(*videoPP)) file->SetSizeOrigin(0);
            if (audioPP) (*audioPP)->SetSizeOrigin(0);
        } else {
            // A rip still writes the caches: their sizes come from the duration.
            (*videoPP)->CSpooler::SetSizeOrigin(static_cast<unsigned long>(d) * kSamplesPerCDSector_SubChan);
            if (audioPP) (*audioPP)->SetSizeOrigin(origin);
        }
    } else if (owner && owner->Is_CD_PlayList()) {
        // Tracks of discs play through their rips, which come with the disc
        // readers.
        status = kFS_FileNotFound;
    } else if (Is_OSType(type, K(".bin")) || Is_OSType(type, K("rbin"))) {
        status = kFS_FileNotFound;
    } else {
        try {
            // No push renames or rewrites the files while they are found
            // and opened.
            ScMutex pushing(&i_pushMutex);
            status = MT_Decompress(videoPP, audioPP, reportB, preCaching);
        } catch (...) {
            // An exception from the decompression becomes a status, so the shared failure handling
            // below still runs.
            status = MapCurrentException();
        }
        LogErr_always("MT_Decompress", status);
    }
    if (status == 0) {
        // On success, the "Msng" value is deleted, and any error that a writer reported through
        // i_spoolStatus during the load replaces the 0.
        GetMeta()->DeleteData(K("Msng"), false);
        status = i_spoolStatus.Get();
    }
    if (status != 0) {
        LogErr("Stranger than fiction error", status);
        Release(*videoPP);
        if (audioPP) Release(*audioPP);
        // A failure releases both streams and calls Reveal(true). When reportB is set, the caller
        // gets kCAS_Failed rather than the cause.
        Reveal(true);
        return reportB ? kCAS_Failed : status;
    }
    // The cache files read on this load are touched. Audio that is not a file stream raises an
    // alert only when audio is required.
    if (!video)
        if (auto* file = dynamic_cast<CAS_File*>(*videoPP)) {
            FSRef touched = file->GetFile();
            FSrTouchFile(touched, false);
        }
    if (audioPP) {
        if (auto* file = dynamic_cast<CAS_File*>(*audioPP)) {
            FSRef touched = file->GetFile();
            FSrTouchFile(touched, false);
        } else if (RequireAudio()) {
            AssertAlert("fileP", __FILE__, __LINE__);
        }
    }
    if (db) db->PurgeCache(1);
    return 0;
}

// Builds a song's streams by decompressing it into its cache folder. First the sources are found:
// a KMA is converted, or else the audio file is located, searching for the song once. Next, the
// audio is spooled from a decoder, or from silence, into the ".pcm" writer. Then the graphics are
// either copied as a movie or spooled from a CD+G file, or from silence, into the ".cdg" writer.
// On success the writers are returned as the song's streams; any failure releases everything built
// so far.
int CSong::MT_Decompress(CSpooler** videoPP, CSpooler** audioPP, bool reportB, bool preCaching) {
    const UInt32 type = GetFileType(false);
    bool video = IsVideo();
    bool kma = type == K(".kma");
    Logf("* streaming streamType: %d\n", Can_Stream());
    // Songs that stream from a store come with the stores.
    if (GetMeta()->GetAsBool(K("strm")) == kBoolValue_True) return kFS_FileNotFound;

    i_unpackCount.Set(0);
    i_loadErr.Set(0);
    *videoPP = nullptr;
    if (audioPP) *audioPP = nullptr;
    i_spoolerP = nullptr;

    int status = 0;
    // Songs that are neither video nor KMA are unzipped first. If the zip is missing, the song is
    // searched for once, unzipped again, and asked again whether it is a video, since the file
    // found may differ. A video file that first appears through the unzip and has a ".kma"
    // extension switches the load to the KMA path.
    if (!video && !kma) {
        const SDB_SongFileStatusType before = GetFileStatus(SDB_SongFile_VIDEO);
        status = UnzipSong();
        if (status == kFS_FileNotFound) {
            status = FindSong(this, kFS_FileNotFound, reportB, preCaching);
            if (status == 0) {
                status = UnzipSong();
                i_isVideoKnownB = false;
                video = IsVideo();
            }
        }
        if (status != 0) return status;
        UInt32 ext = 0;
        if (before == SDB_SongFileStatus_NONE && GetFileStatus(SDB_SongFile_VIDEO) != SDB_SongFileStatus_NONE &&
            If_GetFileExt_Relative(SDB_SongFile_VIDEO, &ext) && ext == K(".kma"))
            kma = true;
    }
    const SuperString name = GetName(kCS_Name_Plain);
    Logf("Unpacking song: %s\n", name.utf8_cstr());

    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    CMutex fallbackLock;
    // The lock is the database's cache mutex. Without a database, a local mutex stands in; it is
    // shared with nothing.
    ScMutex cacheLock(db ? &db->i_cacheMutex : &fallbackLock);

    FSRef folder;
    bool found = false;
    status = Find_or_Create_MyFolder(false, true, true, &found, &folder);
    // A cache folder that does not exist afterwards counts as kFS_FileNotFound.
    if (status == 0 && !found) status = kFS_FileNotFound;
    if (status != 0) {
        LogErr("Creating cache folder", status);
        return status;
    }

    // ---- The sources' files.
    FSRef audioFile, graphicsFile;
    bool haveAudio = false, haveGraphics = false;
    if (kma) {
        FSRef container;
        // For a KMA, the container is the song's video file. It is searched for once if missing,
        // then converted by the hook into an audio file and a graphics file.
        status = GetFileRef(SDB_SongFile_VIDEO, &container, false, true);
        if (status == kFS_FileNotFound) {
            status = FindSong(this, status, reportB, preCaching);
            if (status == 0) status = GetFileRef(SDB_SongFile_VIDEO, &container, false, true);
        }
        if (status == 0) {
            const auto convert = SongMetaHooks().kmaConvert;
            status = convert ? convert(container, &audioFile, &graphicsFile) : kFS_FileNotFound;
            // Conversion failures other than kCAS_Failed raise an alert and become kCAS_Failed.
            if (status != 0 && status != kCAS_Failed) {
                PostAlert(SSLocalize("Converting KMA file failed.").utf8_cstr());
                status = kCAS_Failed;
            }
        }
        if (status == 0) {
            haveAudio = haveGraphics = true;
            FSRef temp;
            // The converted files' folder is recorded as the song's temporary zip folder.
            if (FSrGetParentFolder(audioFile, &temp) == 0) {
                ScSetReset_MetaLoading loading(GetMeta(), true);
                SetFileRef(SDB_SongFile_TEMP_ZIP, &temp, false);
            }
        }
    } else {
        bool searched = false;
        // Finds the audio, searching at most once. A video song may use its video file as its
        // audio. A non-video song with RequireAudio off continues with no audio and status 0. A
        // stored audio ref that fails for a reason other than not-found stops without a search.
        // After a failed search, a video song goes round once more to retry both files, and then
        // stops.
        for (;;) {
            status = GetFileRef(SDB_SongFile_AUDIO, &audioFile, false, true);
            if (status == 0) {
                haveAudio = true;
                FSRef zipFolder, parent;
                const auto zipFolderOf = SongMetaHooks().zipFolder;
                // Lyric and project files are copied only when the audio lies directly inside the
                // song's unzipped folder.
                if (zipFolderOf && zipFolderOf(this, &zipFolder) && FSrGetParentFolder(audioFile, &parent) == 0 &&
                    FSrEqual(parent, zipFolder))
                    CopyCompanionFiles(zipFolder, folder);
                break;
            }
            if (video) {
                status = GetFileRef(SDB_SongFile_VIDEO, &audioFile, false, true);
                haveAudio = status == 0;
                if (haveAudio || searched) break;
            } else {
                if (!RequireAudio()) {
                    status = 0;
                    break;
                }
                CFileRef stored;
                if (GetFileRef_direct(SDB_SongFile_AUDIO, &stored) == 0 && status != kFS_FileNotFound) break;
                if (searched) break;
            }
            searched = true;
            status = FindSong(this, status, reportB, preCaching);
            i_isVideoKnownB = false;
            video = IsVideo();
            if (status != 0) {
                if (video) continue;
                if (RequireAudio()) break;
                status = 0;
                break;
            }
        }
    }

    CSpooler* audioSource = nullptr;
    CSpooler* audioWriter = nullptr;
    CSpooler* graphicsSource = nullptr;
    CSpooler* graphicsWriter = nullptr;
    const unsigned long songID = GetSongID();
    const bool noVideo = GetMeta()->GetAsBool(K("nCDG")) == kBoolValue_True;
    const bool forceCDG = i_spoolFlagsB[1];

    // ---- The audio writer.
    if (!audioPP) {
        // With no audio stream wanted, the audio half of the unpack is counted at once.
        IncUnpack(false);
    } else {
        if (status != 0) {
            // Failing to find the audio ends the load only when audio is required; otherwise the
            // song plays over silence.
            if (RequireAudio()) {
                Logf("Getting audio file: %s\n", "failed");
                return status;
            }
            status = 0;
            haveAudio = false;
        }
        FSRef pcm;
        SuperString pcmName = GetCacheName();
        pcmName.append_cstr(".pcm");
        status = CacheFile(folder, pcmName, &pcm);
        if (status != 0) {
            LogErr("### Error Creating destination audio file", status);
            return status;
        }
        if (!haveAudio) {
            // Graphics alone play over silence of the song's length.
            FSRef graphics;
            // The silence needs a length, so a song without one first takes its duration from the
            // graphics file.
            if (GetFileRef(SDB_SongFile_VIDEO, &graphics, false, true) == 0) SetDurationFromGraphics(this, graphics);
            auto* silence = new CAS_Null(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE);
            // Its size is the duration times the audio samples a sector; a duration of 0 gives an
            // empty stream.
            silence->i_sizeL = static_cast<long long>(GetDuration(0)) * kSamplesPerCDSector_Audio;
            silence->SetSizeOrigin(static_cast<unsigned long>(silence->i_sizeL));
            audioSource = silence;
        } else {
            auto* decoded = new CAS_QtAudio(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE);
            decoded->SetParams(this, SuperString(), SuperString(), false, false);
            decoded->SetParams(audioFile);
            decoded->SetParams(4u);
            audioSource = decoded;
        }
        SuperString verb = SSLocalize("Unpacking Audio format: ", "audio format eg mp3, aif, wav");
        verb.append(OSTypeToString(type));
        AudioWriter* writer;
        if (i_spoolFlagsB[0]) {
            auto* chain = new SourceEffectsWriter(name.ref(), verb.ref(), true, false, CAS_Mutex_READ_ADOPT_WRITE,
                                                  new CMutex, CAS_Spooler_FILE_AUDIO);
            SetUpSourceEffects<SourceEffectsWriter, CAS_Adapt_ItoF<AudioWriter>>(chain, this);
            writer = chain;
        } else {
            writer = new AudioWriter(name.ref(), verb.ref(), true, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex,
                                     CAS_Spooler_FILE_AUDIO);
        }
        writer->SetParams(pcm);
        {
            ScSetReset_MetaLoading loading(GetMeta(), true);
            // The cache file is recorded as the song's audio cache in loading state.
            SetFileRef(SDB_SongFile_AUDIO_CACHE, &pcm, false);
        }
        writer->i_songP = this;
        writer->i_text = name;
        writer->SetCanSeek(true);
        // The completion counts this writer's end on the main thread, with kUnsetID for playlist
        // and item.
        writer->SetCompletionProc(true, new CSongLoadCompletion(songID, kUnsetID, kUnsetID, SDB_SongFile_UNPACK,
                                                                writer));
        audioWriter = writer;
        // When the source must run cooperatively, the song is marked "Coop", both ends' errors are
        // cleared, and the spool is forked again in cooperative mode.
        status = audioSource->Fork_Spool(audioWriter, false);
        if (status == kErr_MustRunCooperatively) {
            status = 0;
            GetMeta()->SetValue(K("Coop"), true);
            audioSource->SetErr(false, 0);
            audioWriter->SetErr(true, 0);
            status = audioSource->Fork_Spool(audioWriter, true);
        }
        // No playable media becomes kCAS_Failed after a log line. Reaching the end of data counts
        // as success.
        if (status == kErr_NoPlayableMedia) {
            Logf("missing plugin warn: %s\n", name.utf8_cstr());
            status = kCAS_Failed;
        } else if (status == kCAS_EndOfData) {
            status = 0;
        }
        if (status != 0) {
            LogErr("forked spool: demux to pcm", status);
            Release(audioSource);
            Release(audioWriter);
            return status;
        }
        // An error raised during the fork is passed to the source before both ends are released.
        status = i_spoolStatus.Get();
        if (status != 0) {
            audioSource->SetErr(false, status);
            Release(audioSource);
            Release(audioWriter);
            return status;
        }
    }

    // ---- The graphics file.
    const bool cdgOnly = video && (forceCDG || noVideo);
    bool cavs = false;
    OSType graphicsExt = 0;
    bool nullGraphics = false;
    CSpooler* movieStream = nullptr;
    if (!kma && !cdgOnly) {
        // When the video file is missing, the one beside the audio is taken and recorded as the
        // song's video file.
        haveGraphics = GetFileRef(SDB_SongFile_VIDEO, &graphicsFile, false, true) == 0;
        if (!haveGraphics && haveAudio &&
            GetRelativeFileRef(audioFile, SDB_SongFile_VIDEO, &graphicsFile, SuperString()) == 0) {
            ScSetReset_MetaLoading loading(GetMeta(), true);
            status = SetFileRef(SDB_SongFile_VIDEO, &graphicsFile, false);
            haveGraphics = status == 0;
        }
    }
    if (status == 0) {
        if (!haveGraphics || cdgOnly) {
            nullGraphics = true;
            // The song is reported missing only when audio was wanted, there is none, and nothing
            // forces or excuses the missing graphics, so nothing at all would play.
            if (audioPP && !haveAudio && !forceCDG && !noVideo) {
                MessageAlert(SSLocalizeFilled("The song \u201c%s\u201d is missing.", {name}).utf8_cstr());
                status = kFS_FileNotFound;
            }
        } else if (video && !kma) {
            FSRef copy;
            // The movie is copied into the cache folder and played from the copy.
            status = FSrCopyFileToFolder(folder, graphicsFile, nullptr, &copy, true, nullptr);
            if (status == 0) {
                auto* movie = new CAS_QtVideo(nullptr, nullptr, true, true, CAS_Mutex_NONE);
                movie->SetParams(copy);
                movieStream = movie;
                // The movie's copy is the load's second writer, done at
                // once. Its end is counted on the main thread like the
                // sound writer's, which may well have ended already: the
                // last of the two pads the sound to whole sectors.
                (new CSongLoadCompletion(songID, kUnsetID, kUnsetID, SDB_SongFile_UNPACK, nullptr))->call(kCMT_Post);
            }
        } else {
            graphicsExt = FSrGetExtensionType(graphicsFile);
            cavs = graphicsExt == K(".mcg") || graphicsExt == K(".ncg");
            unsigned long long bytes = 0;
            // If the size cannot be read, it stays 0, and the match and length checks below are
            // then skipped.
            FSrGetEOF(graphicsFile, &bytes);
            const unsigned long long sectors = bytes / kSubCodeBytesPerSector;
            int d = 0;
            // A graphics file longer than any song is no song's: refused
            // rather than counted short and read for hours.
            const bool tooLong = sectors > kMostSongSectors;
            if (tooLong) Logf("The graphics file of %s is longer than any song: %llu bytes\n", name.utf8_cstr(), bytes);
            // MatchDuration is asked only for files of plausible length. When it is not asked, d
            // stays 0 and the shortness check is skipped.
            const bool match = !tooLong && bytes >= kSubCodeBytesPerSector && MatchDuration(int(sectors), &d);
            if (tooLong) {
                // For example, d = 1000 sectors against 950 sectors of graphics gives 0.95, below
                // 0.98, so the file beside the audio replaces the graphics. This applies only to
                // non-CAVS files, when audio is required, and when MatchDuration found no match.
                status = kFS_TooLarge;
            } else if (!cavs && !match && d > 0 && float(sectors) / float(d) < 0.98f && RequireAudio()) {
                // Graphics much shorter than the audio: the file beside the
                // audio is taken instead, as it is.
                status = haveAudio
                             ? GetRelativeFileRef(audioFile, SDB_SongFile_VIDEO, &graphicsFile, SuperString())
                             : kFS_FileNotFound;
                if (status == 0) {
                    graphicsExt = FSrGetExtensionType(graphicsFile);
                    cavs = graphicsExt == K(".mcg") || graphicsExt == K(".ncg");
                }
            }
        }
    }

    // ---- The graphics writer.
    if (status == 0 && !movieStream) {
        FSRef cdg;
        SuperString cdgName = GetCacheName();
        cdgName.append_cstr(".cdg");
        status = CacheFile(folder, cdgName, &cdg);
        if (status == 0) {
            // Silent graphics last the song's duration in subchannel samples, just as the silent
            // audio does in audio samples.
            if (nullGraphics) {
                auto* silence = new CAS_Null(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE);
                silence->i_sizeL = static_cast<long long>(GetDuration(0)) * kSamplesPerCDSector_SubChan;
                silence->SetSizeOrigin(static_cast<unsigned long>(silence->i_sizeL));
                graphicsSource = silence;
            } else if (!cavs && graphicsExt != K(".cdg")) {
                status = kFS_FileNotFound;
            } else {
                unsigned long long bytes = 0;
                FSrGetEOF(graphicsFile, &bytes);
                // Only for files of at most 23 × kSampleSize bytes, and only when the song has no
                // duration, is the duration taken from the file.
                if (GetDuration(0) == 0 && bytes <= 23 * kSampleSize) SetDurationFromGraphics(this, graphicsFile);
                const auto isCavs = SongMetaHooks().cavsIsCDG;
                // The hook may also mark a ".cdg" file as CAVS; the file is then read through the
                // CAVS adapter.
                cavs = cavs || (isCavs && isCavs(graphicsFile));
                CAS_File* file;
                if (cavs)
                    file = new CAS_Adapt_CAVS<CAS_File>(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr,
                                                         CAS_Spooler_FILE_CDG);
                else
                    file = new CAS_File(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr,
                                        CAS_Spooler_FILE_CDG);
                file->SetParams(graphicsFile);
                file->SetSizeOrigin(0);
                graphicsSource = file;
            }
        }
        if (status == 0) {
            const SuperString verb = SSLocalize("Writing CDG to Cache");
            auto* writer = new GraphicsWriter(name.ref(), verb.ref(), true, false, CAS_Mutex_READ_ADOPT_WRITE,
                                              new CMutex, CAS_Spooler_FILE_CDG);
            // When "igRS" is set, the subchannels are written without correction; otherwise they
            // are written in order.
            writer->i_subChannels.SetParams(GetMeta()->GetAsBool(K("igRS")) == kBoolValue_True ? kCSC_NoCorrection
                                                                                               : kCSC_InOrder);
            writer->SetParams(cdg);
            {
                ScSetReset_MetaLoading loading(GetMeta(), true);
                // The cache file is recorded as the song's video cache in loading state.
                SetFileRef(SDB_SongFile_VIDEO_CACHE, &cdg, false);
            }
            writer->SetCanSeek(true);
            writer->SetCompletionProc(true, new CSongLoadCompletion(songID, kUnsetID, kUnsetID,
                                                                    SDB_SongFile_UNPACK, writer));
            graphicsWriter = writer;
            status = graphicsSource->Fork_Spool(graphicsWriter, false);
            // As with the audio, reaching the end of data counts as success.
            if (status == kCAS_EndOfData) status = 0;
        }
    }

    // ---- The end.
    if (status == 0) status = i_spoolStatus.Get();
    if (status != 0) {
        // On failure, the sources are told the error and the writers built so far are released.
        if (graphicsSource) graphicsSource->SetErr(false, status);
        if (audioSource) audioSource->SetErr(false, status);
        Release(graphicsWriter);
        Release(movieStream);
        Release(audioWriter);
    }
    // The sources are released on every path; the caller receives only the writers.
    Release(graphicsSource);
    Release(audioSource);
    // A success without a writer for a wanted stream becomes kFS_FileNotFound. The releases below
    // then act only on writers still held, since Release cleared the pointers it was given.
    if (status == 0 && ((audioPP && !audioWriter) || (!graphicsWriter && !movieStream))) status = kFS_FileNotFound;
    if (status != 0) {
        Release(graphicsWriter);
        Release(movieStream);
        Release(audioWriter);
        return status;
    }
    *videoPP = graphicsWriter ? graphicsWriter : movieStream;
    if (audioPP) *audioPP = audioWriter;
    // Until the last writer's completion the song's length still grows.
    if (i_unpackCount.Get() < 2) i_cachingB.Set(true);
    return 0;
}

// ---------------------------------------------------------------------------
// Pre-caching

namespace {

// Carries a pre-cache to a worker thread.
class CT_Cache : public CT_Preemptive {
public:
    // Holds ids instead of pointers, so the worker looks the song and playlist up again when it
    // runs; a song that is gone by then is skipped.
    CT_Cache(CPlayList* list, CSong* song, bool force)
        : i_listID(list ? list->GetID() : kUnsetID), i_songID(song->GetSongID()), i_forceB(force) {}
    int operator()(int status) override {
        CSongDatabase* db = CSongDatabase::Get();
        CSong* song = db ? db->GetSong_NoIdle(i_songID) : nullptr;
        if (!song) return status;
        CPlayList* list = i_listID != kUnsetID ? db->GetPlayList(i_listID) : nullptr;
        song->Cache(list, i_forceB);
        return status;
    }

private:
    unsigned long i_listID;
    unsigned long i_songID;
    bool i_forceB;
};

} // namespace

// Builds the streams of a song about to play and parks them in the song. It does nothing when the
// preference is off and the call is not forced. It also does nothing for songs on disc playlists,
// MIDI or ".kar" songs, music store lists, songs open in the editor, the current song, and songs
// matching it. Off a worker thread, the work is handed to a CT_Cache.
int CSong::Cache(CPlayList* list, bool force) {
    if (!force && !PrefBool("pre-cache next song", true)) return 0;
    CSongDatabase* db = i_dbP ? i_dbP : CSongDatabase::Get();
    CPlayList* owner = db && GetOwnerPlayListID() ? db->GetPlayList(GetOwnerPlayListID()) : nullptr;
    const UInt32 type = GetFileType(false);
    if ((owner && owner->Is_CD_PlayList()) || type == K(".mid") || type == K("midi") || type == K(".kar") ||
        (list && list->IsMusicStore()) || i_editorP)
        return 0;
    if (!IsPreemptiveThread()) {
        auto* worker = new CT_Cache(list, this, force);
        // When the call returns 0, the worker is deleted here.
        if (worker->call("cache song") == 0) delete worker;
        return 0;
    }
    if (CSong* current = db ? db->GetCurSong() : nullptr; current && current != this) {
        FDB_Entry mine, theirs;
        GetInfo(&mine);
        current->GetInfo(&theirs);
        // A song with the same track, title, artist and album as the one playing is treated as the
        // same song and not cached.
        if (mine.trackNumber == theirs.trackNumber && CFStringEqual(mine.title.ref(), theirs.title.ref(), false) &&
            CFStringEqual(mine.artist.ref(), theirs.artist.ref(), false) &&
            CFStringEqual(mine.album.ref(), theirs.album.ref(), false))
            return 0;
    } else if (current == this) {
        return 0;
    }
    ScMutex lock(&i_cacheMutex);
    // Streams that are already parked are left as they are.
    if (i_cache_vidP || i_cache_audP) {
        if (!i_cache_vidP) AssertAlert("i_cache_audP == NULL", __FILE__, __LINE__);
        return 0;
    }
    // The playlist context is swapped in for the spool and restored afterwards, even when the
    // spool throws, because the exception is caught first.
    const UInt64 context = i_contextPlayListID.exchange(list ? list->GetID() : kUnsetID);
    CSpooler* videoP = nullptr;
    CSpooler* audioP = nullptr;
    bool cached = false;
    int status;
    try {
        status = MT_SpoolSong(&videoP, &audioP, &cached, true, true);
    } catch (...) {
        status = MapCurrentException();
    }
    i_contextPlayListID = context;
    if (status == 0) {
        if (!videoP) AssertAlert("vidP", __FILE__, __LINE__);
        if (!audioP) AssertAlert("audP", __FILE__, __LINE__);
        // Streams are parked only when they were freshly built. When the cache files were reused,
        // nothing is parked. SetCachedSpools takes its own references, so the local ones are
        // released below on every path.
        if (!cached) SetCachedSpools(videoP, audioP);
    }
    if (videoP) videoP->Release();
    if (audioP) audioP->Release();
    return status;
}
