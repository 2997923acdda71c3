// A song's uncompressed caches in its cache folder, the ".pcm" audio (2,352
// bytes a CD sector) and the ".cdg" graphics (96 bytes a sector): their sizes
// against the song's duration, squaring them up when a load finishes,
// removing a song's files by where they lie, and the listing of its files.

#include "audio/CAS_File.h"
#include "audio/CSpooler.h"
#include "files/CFileRef.h"
#include "files/FileContents.h"
#include "files/FileCopy.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/CMetaSongFile.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CMutex.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"

namespace {

constexpr unsigned long long kCDSectorSizeCDDA = 2352;
constexpr unsigned long long kSubCodeBytesPerSector = 96;
// CD+G packets a sector; records of subcode a sector.
constexpr SInt64 kPacketsPerSector = 4;
constexpr unsigned long kSubCodeRecordsPerSector = 24;
// A CD's cache may run this many sectors past the track.
constexpr unsigned int kCDOverrun = 101;

const char* const kDiscBurnImagesFolder = "* Disc Burn Images";

UInt32 K(const char* code) {
    return CharToOSType(code);
}

// A store song heard as a preview keeps the preview's length apart.
UInt32 DurationKey(CSong* song) {
    CSongDatabase* db = song->GetDB();
    return K(db && db->IsSongPlaying(song) && song->Can_Stream() == 2 ? "pDrn" : "drtn");
}

// Pads the file with zero bytes up to whole sectors; sectors receives its
// length in whole sectors afterwards.
int PadToSector(const FSRef& file, unsigned long long bytesPerSector, unsigned long long* sectors) {
    unsigned long long size = 0;
    if (int err = FSrGetEOF(file, &size)) return err;
    *sectors = size / bytesPerSector;
    // The remainder decides the padding: a 1,000-byte graphics file at 96 bytes a sector gives 10
    // whole sectors and 40 bytes over, so 56 zero bytes are added and the count becomes 11.
    const unsigned long long partial = size % bytesPerSector;
    if (partial == 0) return 0;
    if (int err = FSrPadFile(file, bytesPerSector - partial, 1, true)) return err;
    ++*sectors;
    if (int err = FSrGetEOF(file, &size)) return err;
    // Re-reading the size confirms the padding landed; a mismatch only raises an alert, and the
    // function still returns 0 with the counted sectors.
    if (size / bytesPerSector != *sectors)
        AssertAlert(bytesPerSector == kCDSectorSizeCDDA
                        ? "audioSizeL == origAudioSizeL / kCDSectorSizeCDDA"
                        : "videoSizeL == origVideoSizeL / kSubCodeBytesPerSector",
                    __FILE__, __LINE__);
    return 0;
}

// Lengthens the file by whole zero sectors; 1 when it then does not hold
// exactly `sectors`.
int PadSectors(const FSRef& file, unsigned long long count, unsigned long long bytesPerSector,
               unsigned long long sectors) {
    // Adds count zero sectors of bytesPerSector each, then checks the total against the expected
    // sector count; a short or long result gives 1 rather than an error code.
    if (int err = FSrPadFile(file, count, bytesPerSector, true)) return err;
    unsigned long long size = 0;
    if (int err = FSrGetEOF(file, &size)) return err;
    return size == sectors * bytesPerSector ? 0 : 1;
}

} // namespace

// ---- Durations

UInt32 CSong::GetDuration(int) {
    // A positive stored duration wins; without one, the length is taken from the graphics spooler
    // at 24 records a sector (a total of 2,400 gives 100), and with neither it is 0. The argument
    // is unused.
    const long stored = i_metaP->GetAsInteger(DurationKey(this));
    if (stored > 0) return static_cast<UInt32>(stored);
    if (CSpooler* graphics = i_graphicsFile.i_videoP)
        return static_cast<UInt32>(graphics->GetTotalSize() / kSubCodeRecordsPerSector);
    return 0;
}

UInt32 CSong::GetDuration(SInt32 start, SInt32 end, SInt32 duration, int trim) {
    if (trim == 0) return UInt32(duration);
    // With trimming, the end is in quarter units and 0 to 3 means "use the duration"; for example
    // start 400 and end 4,000 give 1,000 - 100 = 900 sectors.
    const UInt32 last = UInt32(end) / 4 ? UInt32(end) / 4 : UInt32(duration);
    return last - UInt32(start) / 4;
}

void CSong::SetDuration(UInt32 sectors) {
    i_metaP->SetValue(DurationKey(this), static_cast<long>(sectors));
}

UInt32 CSong::GetStart() {
    return static_cast<UInt32>(i_metaP->GetAsInteger(FourCC("strt")));
}

void CSong::SetStart(UInt32 sector) {
    i_metaP->SetValue(FourCC("strt"), static_cast<long>(sector));
}

// The answer is cached in i_isVideoKnownB until ResetFileType or SetCFile clears it. A streamed
// song counts as video only for the ".mp4" type.
bool CSong::IsVideo() {
    if (i_isVideoKnownB) return i_isVideoB;
    const UInt32 type = GetFileType(false);
    i_isVideoKnownB = true;
    i_isVideoB = false;
    if (i_metaP->GetAsBool(K("strm")) == kBoolValue_True && type != K(".mp4")) return false;
    if (GetFileStatus(SDB_SongFile_ZIP) == SDB_SongFileStatus_NONE) {
        // An unzipped song is video when its type is a QuickTime extension; if either its audio or
        // video role fails to resolve, that answer stands.
        i_isVideoB = Is_QuickTime_Ext(type);
        if (!i_isVideoB) return false;
        FSRef audio, video;
        if (GetFileRef_low(SDB_SongFile_AUDIO, &audio, true) != 0 ||
            GetFileRef_low(SDB_SongFile_VIDEO, &video, true) != 0)
            return true;
        // An audio file in a movie format beside its own CD+G is no video.
        i_isVideoB = FSrEqual(audio, video);
        // The same file in both roles is a movie, so the audio role is cleared without resetting
        // derived values, which keeps the cached answer.
        if (i_isVideoB) SetFileRef(SDB_SongFile_AUDIO, nullptr, false);
        return i_isVideoB;
    }
    CFileRef movie;
    // A zipped song is judged by the extension of its stored video role, read without a search; an
    // exception counts as no video.
    if (GetFileRef_direct(SDB_SongFile_VIDEO, &movie) == 0) {
        try {
            i_isVideoB = Is_QuickTime_Ext(movie.GetExtensionType());
        } catch (...) {
            i_isVideoB = false;
        }
    }
    return i_isVideoB;
}

// ---- Sizes against the duration

bool CSong::MatchDuration(int sectors, int* duration) {
    const UInt32 current = GetDuration(0);
    // A count below 1 raises an alert but is still compared.
    if (sectors < 1) AssertAlert("size_in_sectorsL > 0", __FILE__, __LINE__);
    if (duration) *duration = static_cast<int>(current);
    CPlayList* owner =
        GetOwnerPlayListID() != 0 && i_dbP ? i_dbP->GetPlayList(GetOwnerPlayListID()) : nullptr;
    // On a CD playlist, a cache may exceed the duration by 1 to 100 sectors: with 1,000 expected,
    // 1,050 passes; 990 wraps under unsigned subtraction to a huge value and fails.
    if (owner && owner->Is_CD_PlayList() && static_cast<UInt32>(sectors) != current)
        return static_cast<UInt32>(sectors) - current < kCDOverrun;
    return static_cast<UInt32>(sectors) == current;
}

int CSong::VerifyFileSize(const FSRef& file, SDB_SongFileType role, bool* matches, int* sectors,
                          int* duration) {
    if (matches) *matches = false;
    unsigned long long size = 0;
    if (int err = FSrGetEOF(file, &size)) return err;
    // Only the SDB_SongFile_VIDEO role is counted at 96 bytes a sector; every other role is
    // counted at 2,352.
    const unsigned long long unit = role == SDB_SongFile_VIDEO ? kSubCodeBytesPerSector : kCDSectorSizeCDDA;
    const int count = static_cast<int>(size / unit);
    // A file shorter than one sector never matches, and MatchDuration is not called for it.
    if (matches) *matches = count >= 1 && MatchDuration(count, duration);
    if (sectors) *sectors = count;
    return 0;
}

int CSong::UpdateDuration(SongCacheRec* rec) {
    if (!rec) return kFS_Param;
    const bool video = IsVideo();
    unsigned long long audio = 0, graphics = 0;
    // Both caches are first padded to whole sectors. A video song has no subcode file, so its
    // graphics count simply copies the audio count.
    int err = PadToSector(rec->audioCache, kCDSectorSizeCDDA, &audio);
    if (!err) {
        if (video)
            graphics = audio;
        else
            err = PadToSector(rec->graphicsCache, kSubCodeBytesPerSector, &graphics);
    }
    unsigned long long length = 0;
    if (!err && audio == graphics) {
        length = audio;
    } else if (!err && audio > 0 && graphics > 0) {
        length = std::max(audio, graphics);
        err = audio < graphics
                  ? PadSectors(rec->audioCache, graphics - audio, kCDSectorSizeCDDA, length)
                  : PadSectors(rec->graphicsCache, audio - graphics, kSubCodeBytesPerSector, length);
    }
    // No duration is written while the application shuts down.
    const bool quitting = gApp && gApp->IsShutdown();
    // The duration is also rewritten when the "drtn" key is 0, even if GetDuration already returns
    // the length through the preview key or the spooler.
    if (length > 0 && !err && !quitting &&
        (length != GetDuration(0) || i_metaP->GetAsInteger(K("drtn")) == 0))
        SetDuration(static_cast<UInt32>(length));
    if (err)
        LogErr("error padding file", err);
    else if (length > 0)
        i_graphicsFile.i_totalPackets = static_cast<SInt64>(length) * kPacketsPerSector;
    return err;
}

// ---- Removing files

int CSong::MoveToTrash(UInt32 bits) {
    // The flag is set here and never cleared in this method.
    i_noSearchB = true;
    if (!(bits & kTrash_NoCacheLookup)) {
        SongCacheRec rec;
        // FindInCache stores both cache roles when it finds both, so caches known only by name get
        // statuses the loop below can select.
        FindInCache(&rec, false, true);
    }
    if ((bits & (kTrash_MusicFolder | kTrash_Elsewhere)) &&
        GetFileStatus(SDB_SongFile_META) != SDB_SongFileStatus_NONE)
        GetFileRef(SDB_SongFile_META, nullptr, false, true);

    int result = 0;
    for (SDB_SongFileType role : g_sftVec) {
        const SDB_SongFileStatusType status = GetFileStatus(role);
        // The bits choose which storage locations to clear; a role whose status matches no set bit
        // is left alone.
        const bool selected = ((bits & kTrash_Temp) && status == SDB_SongFileStatus_TEMP) ||
                              ((bits & kTrash_Cache) && status == SDB_SongFileStatus_CACHE) ||
                              ((bits & kTrash_Elsewhere) && status == SDB_SongFileStatus_ELSEWHERE) ||
                              ((bits & kTrash_MusicFolder) && status == SDB_SongFileStatus_MUSIC_FOLDER);
        if (!selected) continue;
        FSRef file;
        bool inTrash = false;
        const bool resolves = GetFileRef(role, &file, false, true) == 0;
        if (resolves) {
            try {
                inTrash = CFileRef(file).IsInTrash();
            } catch (...) {
                inTrash = false;
            }
        }
        // Unresolved files and files already in the trash are not moved, but their role is still
        // cleared. After the first error, no later role is moved or cleared.
        if (resolves && !inTrash && result == 0) {
            // Disc images prepared for burning stay where they are.
            bool keep = false;
            // The folder checked is the file's parent for temp files and its grandparent for
            // music-folder and cache files, matched against kDiscBurnImagesFolder.
            if (status == SDB_SongFileStatus_MUSIC_FOLDER || status == SDB_SongFileStatus_TEMP ||
                status == SDB_SongFileStatus_CACHE) {
                FSRef folder;
                SuperString name;
                result = FSrGetParentFolder(file, &folder);
                if (!result && status != SDB_SongFileStatus_TEMP)
                    result = FSrGetParentFolder(FSRef(folder), &folder);
                if (!result) result = FSrGetName(folder, &name);
                keep = !result && name == SuperString(kDiscBurnImagesFolder);
            }
            if (!keep && result == 0)
                result = (bits & kTrash_Delete) ? FSrDeleteFile(&file, false) : FSrMoveToTrash(&file);
        }
        // A kept disc image stays on disk, but the song's role for it is still cleared.
        if (result == 0) result = SetFileRef(role, nullptr, false);
    }
    return result;
}

// ---- The producer's graphics file

int CSong::OpenGraphicsFile(bool write, int* fileNum) {
    // With no spooler yet, one quarter-second idle gives it a chance to appear before giving up.
    if (!i_graphicsFile.i_videoP) IdleDuration(0.25f, kWait_PostedAndTimers);
    CSpooler* stream = i_graphicsFile.i_videoP;
    // No graphics stream after the wait: there is no file to open.
    if (!stream) return kFS_FileNotFound;
    // On a preemptive thread, pending writes to the graphics stream finish before the file is
    // opened.
    if (IsPreemptiveThread()) stream->WaitForWritingComplete();
    // A load counts its cache writers through the unpack counter; once no
    // load or rip of the song runs, nothing will move it on.
    while (i_unpackCount.Get() == 1 && (i_loadState.Get() == 2 || i_ripCount.Get() > 0))
        IdleDuration(0.25f, kWait_PostedAndTimers);
    // Only a file-backed spooler has a file to open; any other kind gives kFS_Param.
    auto* file = dynamic_cast<CAS_File*>(stream);
    if (!file) return kFS_Param;
    return XFSrOpenDF(file->GetFile(), write ? kFSPerm_ReadWrite : kFSPerm_Read, fileNum);
}

int CSong::Reveal(bool logOnly) {
    // The log mutex keeps this block's lines together with no other thread's output in between.
    ScMutex logLock(LogMutex());
    const char* const kRule = "----------------------------------";
    Log(kRule);
    // Roles are walked in reverse order; roles with an empty path log their heading and nothing
    // else. With logOnly, nothing is shown in the Finder. The result is always 0.
    for (auto role = g_sftVec.rbegin(); role != g_sftVec.rend(); ++role) {
        ustring path;
        GetFilePath_Full(*role, &path);
        CDataTraits* traits = CMetaManager::GetTraits(SongFileTypeToMeta(*role));
        SuperString label = traits ? traits->GetTitle() : SuperString(SFT_To_Name(*role));
        SuperString shown = FromUTF8(std::string(path.begin(), path.end()));
        Logf("Revealing %s:\n\t\t%s\n", label.Enquote(kEnquote_Curly).utf8_cstr(),
             shown.Enquote(kEnquote_Curly).utf8_cstr());
        FSRef file;
        if (GetFileRef(*role, &file, false, true) != 0) {
            // A cache that is gone is no cache of the song any more.
            if ((*role == SDB_SongFile_AUDIO_CACHE || *role == SDB_SongFile_VIDEO_CACHE) && !path.empty())
                SetFileRef(*role, nullptr, false);
            if (!path.empty()) LogErr("\tFailed", kFS_FileNotFound);
        } else if (!logOnly) {
            if (int err = FSrRevealInFinder(file, false); err && !path.empty()) LogErr("\tFailed", err);
        }
    }
    Log(kRule);
    return 0;
}
