/*
 * Implements the format callbacks that song loading reaches through the songs' hook table, and
 * installs them. Zipped songs are opened through the zip manager answered by the installed
 * factory. The open container lives in the song's i_zipContainer, which these hooks read or
 * replace only under that member's mutex. The KMA, CAVS and KFN hooks forward to those formats'
 * functions, and the lyrics hook makes a CMediaOverlay.
 */
#include "formats/SongFormatHooks.h"

#include <memory>

#include "discs/FDB_Records.h"
#include "formats/CAVS_Convert.h"
#include "formats/CMediaOverlay.h"
#include "formats/CZipContainer.h"
#include "formats/CZipper.h"
#include "formats/KFN_IsCDG.h"
#include "formats/KMA_Convert.h"
#include "foundation/Log.h"
#include "songs/CSong.h"
#include "songs/SongMetaHooks.h"

namespace {

// Factory for the zip manager, set by InstallSongFormatHooks; while it is null, or answers null,
// the zip hooks answer failure.
CZipper* (*s_zipper)() = nullptr;

int UnzipSong(CSong* song) {
    CZipper* zipper = s_zipper ? s_zipper() : nullptr;
    if (!zipper) return kFS_FileNotFound;
    // A zip already open for the song stays: its members are out.
    {
        // Tested under the container's mutex; the lock ends with this block, so the open and
        // extraction below run unlocked.
        ScMutex lock(&song->i_zipContainer);
        if (CZipContainer* open = song->i_zipContainer.Get(); open && open->IsValid()) return 0;
    }
    // A zip that opens invalid or fails to extract is deleted here and never reaches the song.
    CZipContainer* zip = zipper->OpenZip(song, nullptr, nullptr);
    if (!zip->IsValid()) {
        delete zip;
        return kFS_FileNotFound;
    }
    const short status = zip->ExtractFiles();
    if (status != 0) {
        delete zip;
        return status;
    }
    // Whatever container is held by now is deleted, and the new one, owning its extracted files,
    // takes its place.
    ScMutex lock(&song->i_zipContainer);
    delete song->i_zipContainer.Get();
    song->i_zipContainer.Set(zip);
    return 0;
}

bool ZipFolder(CSong* song, FSRef* folder) {
    ScMutex lock(&song->i_zipContainer);
    CZipContainer* zip = song->i_zipContainer.Get();
    // False while nothing is open, the open zip is invalid, or it has no temporary folder.
    if (!zip || !zip->IsValid() || zip->GetTempFolder().path.empty()) return false;
    *folder = zip->GetTempFolder();
    return true;
}

void DeleteZip(CSong* song) {
    CZipContainer* zip = nullptr;
    {
        // The container is taken out under the lock but deleted after it, so its teardown runs
        // without holding the mutex.
        ScMutex lock(&song->i_zipContainer);
        zip = song->i_zipContainer.Get();
        song->i_zipContainer.Set(nullptr);
    }
    delete zip;
}

bool ZipDuration(CSong* song) {
    CZipper* zipper = s_zipper ? s_zipper() : nullptr;
    if (!zipper) return false;
    // The container is deleted on return, since only the duration extraction is wanted; the answer
    // is true whenever the zip opened as valid.
    std::unique_ptr<CZipContainer> zip(zipper->OpenZip(song, nullptr, nullptr));
    if (!zip->IsValid()) return false;
    zip->ExtractSongDuration();
    return true;
}

CG_Overlay* NewLyricsOverlay(CSong* song, bool eraseBeforeSweep) {
    return new CMediaOverlay(song, eraseBeforeSweep);
}

} // namespace

void InstallSongFormatHooks(CZipper* (*zipper)()) {
    s_zipper = zipper;
    CSongMetaHooks& hooks = SongMetaHooks();
    hooks.unzipSong = &UnzipSong;
    hooks.zipFolder = &ZipFolder;
    hooks.deleteZip = &DeleteZip;
    hooks.kmaConvert = [](const FSRef& file, FSRef* audio, FSRef* graphics) {
        return KMA_Convert(file, audio, graphics);
    };
    hooks.cavsIsCDG = [](const FSRef& file) { return CAVS_IsCDG(file); };
    // KMA_GetInfo puts the duration in CD sectors into the entry's year field; a file that cannot
    // be loaded answers 0 sectors.
    hooks.kmaSectors = [](const FSRef& file) -> long {
        FDB_Entry entry;
        if (KMA_GetInfo(file, &entry) == 0) return 0;
        return long(entry.year);
    };
    hooks.zipDuration = &ZipDuration;
    hooks.kfnLog = [](const FSRef& file) { KFN_IsCDG(file); };
    hooks.newLyricsOverlay = &NewLyricsOverlay;
}
