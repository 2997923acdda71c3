#include "songs/CSongLoadCompletion.h"

#include "files/FileOperations.h"
#include "files/FinderServices.h"
#include "files/PathResolution.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CMainThreadProc_StopSong.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CAppState.h"

namespace {

constexpr unsigned long kUnsetID = static_cast<unsigned long>(-2);

// Clears the role and, once cleared, deletes its partial file. False when
// the role could not be cleared (the file is then kept).
bool AbandonRole(CSong* song, SDB_SongFileType role) {
    FSRef file;
    if (song->GetFileRef(role, &file, false, true) != 0) return true;
    CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
    if (const int err = song->SetFileRef(role, nullptr, false)) {
        LogErr("### Error setting abandond file ref to NULL", err);
        return false;
    }
    // At once, not through the deletion queue: the song's next load makes
    // its caches under the same names, and a queued deletion would take
    // the new file with it.
    FSRef sidecar;
    if (FSrGetSidecar(file, &sidecar)) FSrDeleteNow(sidecar, 0);
    FSrDeleteNow(file, 0);
    return true;
}

} // namespace

CSongLoadCompletion::CSongLoadCompletion(unsigned long songID, unsigned long plID, unsigned long pliID, int kind,
                                         CSpooler* spooler)
    : i_songID(songID), i_pl_ID(plID), i_pli_ID(pliID), i_kind(kind) {
    i_spoolerP = spooler;
}

void CSongLoadCompletion::operator()() {
    if (gApp && gApp->IsShutdown()) return;
    CSongDatabase* db = CSongDatabase::Get();
    CSong* song = db ? db->GetSong_NoIdle(i_songID) : nullptr;
    if (!song) return;
    switch (i_kind) {
    case -1:
        AudioFeedEnded(song);
        break;
    case SDB_SongFile_AUDIO_CD:
    case SDB_SongFile_UNPACK:
        LoadWriterEnded(song);
        break;
    default:
        RipCacheEnded(song);
        break;
    }
}

void CSongLoadCompletion::AudioFeedEnded(CSong* song) {
    // The feed has written its last: once the player drains the stream the
    // song's sound is done, and its end step can run.
    if (i_err == 0 || i_err == kCAS_EndOfData) {
        if (i_spoolerP == song->i_audioP) song->i_endOfAudioB.Set(true);
        return;
    }
    CSongDatabase* db = CSongDatabase::Get();
    if (!db || db->GetCurSong() != song) return;
    if (i_pl_ID == kUnsetID || i_pli_ID == kUnsetID) {
        AssertAlert("i_pl_ID != SDB_kUninitializedID", __FILE__, __LINE__);
        return;
    }
    // Only the very item that was started: the user may have moved on.
    CPlayList* list = db->GetPlayingPlayList(false);
    if (!list) list = db->GetPlayingPlayList(true);
    CPlayListItem* item = list ? list->GetCurPliP() : nullptr;
    if (!list || !item || list->GetID() != i_pl_ID || item->GetPLI_ID() != i_pli_ID) return;
    LogErr("spool aborting", i_err);
    (new CMainThreadProc_StopSong(song, false))->call(kCMT_Sync);
}

void CSongLoadCompletion::RipCacheEnded(CSong* song) {
    if (i_err == 0) return;
    const auto role = static_cast<SDB_SongFileType>(i_kind);
    const bool deleted = AbandonRole(song, role);
    if (role != SDB_SongFile_VIDEO_CACHE || !deleted) return;
    CSongDatabase* db = song->GetDB();
    CPlayList* owner = db && song->GetOwnerPlayListID() ? db->GetPlayList(song->GetOwnerPlayListID()) : nullptr;
    const UInt32 type = song->GetFileType(false);
    if (owner && owner->Is_CD_PlayList() && type != FourCC(".bin") && type != FourCC("rbin")) {
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        if (const int err = song->SetFileRef(SDB_SongFile_VIDEO, nullptr, false))
            LogErr("### Error setting abandond file ref to NULL", err);
    }
}

void CSongLoadCompletion::LoadWriterEnded(CSong* song) {
    int err = i_err;
    if (i_kind == SDB_SongFile_AUDIO_CD && err == kCAS_EndOfData) err = 0;
    // The first failure of a load decides it: a short audio cache beside a
    // complete graphics cache is no cache.
    {
        ScMutex lock(&song->i_loadErr);
        if (err != 0 && song->i_loadErr.Get() == 0) song->i_loadErr.Set(err);
        err = song->i_loadErr.Get();
    }
    // The parked pair goes after the count is let go: a pre-cache holds the
    // song's cache lock while its load reads the count, so taking the cache
    // lock under the count's hung the program.
    bool last = false;
    {
        ScMutex lock(&song->i_unpackCount);
        last = song->i_unpackCount.Get() == 1;
        if (last) {
            if (err != 0) {
                AbandonRole(song, SDB_SongFile_VIDEO_CACHE);
                AbandonRole(song, SDB_SongFile_AUDIO_CACHE);
            } else {
                SongCacheRec rec;
                song->FindInCache(&rec, false, true);
                // A movie's sound is padded on its own: the movie's copy in the
                // cache may come after the sound's writer has ended.
                if (rec.audioFound && (rec.graphicsFound || song->IsVideo())) song->UpdateDuration(&rec);
                if (i_spoolerP) i_spoolerP->UpdateSize(song->GetDuration(0));
            }
            if (song->GetFileType(false) == FourCC(".kma")) {
                FSRef folder;
                if (err == 0 && song->GetFileRef(SDB_SongFile_TEMP_ZIP, &folder, false, true) == 0) {
                    CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
                    if (const int clearErr = song->SetFileRef(SDB_SongFile_TEMP_ZIP, nullptr, false))
                        LogErr("### Error setting KMA Temp ref to NULL", clearErr);
                    else
                        FSrDeleteFolder(folder, false, false);
                }
            }
            Log("Permissions error right here is okay: cleanup temp folder after zip (file still open)");
            song->DeleteZipFile();
            song->i_cachingB.Set(false);
        }
        song->IncUnpack(false);
    }
    if (last) song->SetCachedSpools(nullptr, nullptr);
}
