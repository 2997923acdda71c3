// Finding a song's decoded caches: the cache roles' files, else the files
// named after the song in its own folder of the cache folder; checked
// against the song's duration when asked, and stored in the cache roles once
// both are there.

#include <string>
#include <vector>

#include "discs/FDB_Records.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "songs/CSetMetaTemp.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

constexpr unsigned long kCDSectorSizeCDDA = 2352;
constexpr unsigned long kSubCodeBytesPerSector = 96;

// The first of the names that the folder holds as a file. Once a look-up
// fails, the names after it are not tried.
int FirstExisting(const FSRef& folder, const std::vector<std::string>& names, bool* found, FSRef* out) {
    for (const std::string& name : names) {
        bool exists = false;
        if (int err = FSrFileExists(folder, FromUTF8(name), &exists, out)) return err;
        if (exists) {
            *found = true;
            return 0;
        }
    }
    return 0;
}

// Whether a cache file of that many bytes per sector holds the song.
bool SizeMatches(CSong* song, const FSRef& file, unsigned long bytesPerSector, int* err) {
    unsigned long long size = 0;
    if ((*err = FSrGetEOF(file, &size)) != 0) return false;
    return size >= bytesPerSector && song->MatchDuration(static_cast<int>(size / bytesPerSector));
}

} // namespace

SuperString CSong::GetCacheName() {
    // The CD+G album store's songs carry the album " CDG" in the names of
    // their caches: a library song of the same name has caches of its own,
    // and un-caching one song leaves the other's.
    CSetAlbumCDGTemp cdgAlbum(this);
    return GetName(kCS_Name_Cache);
}

int CSong::FindInCache(SongCacheRec* rec, bool verify, bool useVideoRole) {
    if (!rec) return kFS_Param;
    const bool video = IsVideo();
    *rec = SongCacheRec();
    rec->audioFound = GetFileRef(SDB_SongFile_AUDIO_CACHE, &rec->audioCache, false, true) == 0;
    const SDB_SongFileType graphicsRole =
        useVideoRole && video ? SDB_SongFile_VIDEO : SDB_SongFile_VIDEO_CACHE;
    rec->graphicsFound = GetFileRef(graphicsRole, &rec->graphicsCache, false, true) == 0;

    int err = 0;
    FSRef folder;
    bool inFolder = false;
    if ((!rec->audioFound || !rec->graphicsFound) &&
        Find_or_Create_MyFolder(true, true, true, &inFolder, &folder) == 0 && inFolder) {
        const std::string cacheName = GetCacheName().utf8_cstr();
        FDB_Entry entry;
        {
            CSetAlbumCDGTemp cdgAlbum(this);
            GetInfo(&entry);
        }
        const CPreferences* prefs = CPreferences::Get();
        const SuperString conformTemplate =
            prefs ? prefs->GetAs_String("Conform song name template") : SuperString();
        const std::string conformName =
            GetName_FromTemplate(true, conformTemplate.utf8_cstr(), &entry, nullptr, false).utf8_cstr();
        if (!rec->audioFound)
            err = FirstExisting(folder, {cacheName + ".pcm", conformName + ".pcm"}, &rec->audioFound,
                                &rec->audioCache);
        if (!err && !rec->graphicsFound) {
            std::string base = cacheName;
            std::string ext = ".cdg";
            CFileRef movie;
            // A video song keeps its movie in the cache under its own name.
            if (video && GetFileRef_direct(SDB_SongFile_VIDEO, &movie) == 0) {
                base = movie.GetName().utf8_cstr();
                SplitOffExtension(base, &ext);
            }
            err = FirstExisting(folder, {base + ext, conformName + ext}, &rec->graphicsFound,
                                &rec->graphicsCache);
        }
    }
    if (!err && !rec->graphicsFound && rec->audioFound) {
        SuperString name;
        FSRef parent;
        if ((err = FSrGetName(rec->audioCache, &name)) == 0 &&
            (err = FSrGetParentFolder(rec->audioCache, &parent)) == 0) {
            std::string base = name.utf8_cstr();
            SplitOffExtension(base);
            err = FirstExisting(parent, {base + ".cdg"}, &rec->graphicsFound, &rec->graphicsCache);
        }
    }
    if (!rec->graphicsFound && useVideoRole)
        rec->graphicsFound = GetFileRef(SDB_SongFile_VIDEO, &rec->graphicsCache, false, true) == 0;
    if (!rec->graphicsFound && i_dbP) {
        // A CD track without graphics of its own plays its item's.
        CPlayList* list = GetOwnerPlayListID() != 0 ? i_dbP->GetPlayList(GetOwnerPlayListID()) : nullptr;
        CPlayListItem* item =
            list && list->Is_CD_PlayList() ? list->GetPLItem(list->GetPLI_ID(GetSongID())) : nullptr;
        if (CSong* track = item ? item->GetSong(false) : nullptr)
            rec->graphicsFound =
                track->GetFileRef(SDB_SongFile_VIDEO, &rec->graphicsCache, false, true) == 0 ||
                track->GetFileRef(SDB_SongFile_VIDEO_CACHE, &rec->graphicsCache, false, true) == 0;
    }

    if (verify) {
        if (!rec->audioFound || !rec->graphicsFound) return err;
        rec->audioFound = SizeMatches(this, rec->audioCache, kCDSectorSizeCDDA, &err);
        if (!video && !err)
            rec->graphicsFound = SizeMatches(this, rec->graphicsCache, kSubCodeBytesPerSector, &err);
        if (!rec->audioFound || !rec->graphicsFound) return err;
    }
    if (rec->audioFound && rec->graphicsFound) {
        SetFileRef(SDB_SongFile_AUDIO_CACHE, &rec->audioCache, true);
        SetFileRef(SDB_SongFile_VIDEO_CACHE, &rec->graphicsCache, true);
    }
    return err;
}
