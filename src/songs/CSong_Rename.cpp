// Giving a song's files a new base name: the audio, graphics, zip, sidecar,
// project and launch files take the conformed song name, the two caches the
// song's cache name. Renames never replace a file: a taken name gets a
// unique variant.

#include <string>

#include "files/CFileRef.h"
#include "files/FileCopy.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/Log.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "threads/CThreads.h"

namespace {

constexpr int kFileNotFoundNoSearch = -2112;

bool SameName(const SuperString& a, const SuperString& b) {
    return CFStringEqual(a.ref(), b.ref(), false);
}

// The name's base and its extension (with its dot; empty when none).
void SplitName(const SuperString& name, SuperString* base, SuperString* extension) {
    std::string text = name.utf8_cstr();
    std::string ext;
    SplitOffExtension(text, &ext);
    *base = FromUTF8(text);
    *extension = FromUTF8(ext);
}

// The found cache file takes the cache name unless it has it already.
void RenameFoundCache(FSRef* cache, const SuperString& cacheName) {
    SuperString name, base, extension;
    if (FSrGetName(*cache, &name) != 0) return;
    SplitName(name, &base, &extension);
    if (SameName(base, cacheName)) return;
    FSRef folder;
    SuperString newName = cacheName + extension;
    bool changed = false;
    if (FSrGetParentFolder(*cache, &folder) == 0 && FSrUniqueName(folder, &newName, &changed) == 0)
        FSrRename(cache, newName);
}

} // namespace

int CSong::RenameFileRef(SDB_SongFileType role, const SuperString& newBase) {
    try {
        FSRef file;
        if (int err = GetFileRef(role, &file, false, true)) return err;
        SuperString name;
        if (int err = FSrGetName(file, &name)) return err;
        // The iTunes folder's files are named by iTunes.
        if (GetFileStatus(role) == SDB_SongFileStatus_ITUNES) return 0;
        SuperString base, extension;
        SplitName(name, &base, &extension);
        if (SameName(base, newBase)) return 0;
        FSRef folder;
        if (int err = FSrGetParentFolder(file, &folder)) return err;
        SuperString newName = newBase + extension;
        bool changed = false;
        if (int err = FSrUniqueName(folder, &newName, &changed)) return err;
        CMetaMapCritical critical(i_metaP);
        CFileRef ref(file);
        ref.Rename(newName);
        SetCFile(role, ref, false, true);
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

int CSong::ReplicateNameRef(const SuperString& newBase) {
    const SuperString cacheName = GetName(kCS_Name_Cache);
    SongCacheRec caches;
    FindInCache(&caches, false, false);

    // The main file's ".xattr" side file follows it; a file of the new name
    // already there is left as it is, and so is the side file.
    FSRef main;
    SuperString mainName;
    if (GetFile(&main, &mainName) == 0) {
        SuperString base, extension;
        SplitName(mainName, &base, &extension);
        FSRef folder, side;
        bool exists = false;
        const SuperString sideName = base + SuperString(".xattr");
        const SuperString newSideName = newBase + SuperString(".xattr");
        if (!SameName(sideName, newSideName) && FSrGetParentFolder(main, &folder) == 0 &&
            FSrFileExists(folder, sideName, &exists, &side) == 0 && exists)
            if (int err = FSrRename(&side, newSideName)) LogErr("### Error renaming the side file", err);
    }

    const bool ownedByList = GetOwnerPlayListID() != 0;
    int result = 0;
    for (SDB_SongFileType role :
         {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP, SDB_SongFile_AUDIO_CACHE,
          SDB_SongFile_VIDEO_CACHE, SDB_SongFile_META, SDB_SongFile_PROJECT, SDB_SongFile_LAUNCH}) {
        // A store's or a CD's song keeps the names its list knows it by.
        if (ownedByList &&
            (role == SDB_SongFile_AUDIO || role == SDB_SongFile_VIDEO || role == SDB_SongFile_ZIP))
            continue;
        if (GetFileStatus(role) == SDB_SongFileStatus_NONE) continue;
        const bool cache = role == SDB_SongFile_AUDIO_CACHE || role == SDB_SongFile_VIDEO_CACHE;
        int err = RenameFileRef(role, cache ? cacheName : newBase);
        // Not found, also where the song may not search for its files.
        if (err == kFS_FileNotFound || err == kFileNotFoundNoSearch) {
            err = kFS_FileNotFound;
            switch (role) {
            case SDB_SongFile_META:
                err = 0;
                break;
            case SDB_SongFile_AUDIO_CACHE:
            case SDB_SongFile_VIDEO_CACHE:
            case SDB_SongFile_PROJECT:
                SetFileRef(role, nullptr, true);
                err = 0;
                break;
            default:
                Logf("Error renaming file type <%s> (%d)\n", SFT_To_Name(role), err);
                break;
            }
        }
        // The first failure is the answer: a later success must not hide it.
        if (err != 0 && result == 0) result = err;
    }
    if (result == 0) {
        if (caches.audioFound) RenameFoundCache(&caches.audioCache, cacheName);
        if (caches.graphicsFound) RenameFoundCache(&caches.graphicsCache, cacheName);
    }
    return result;
}
