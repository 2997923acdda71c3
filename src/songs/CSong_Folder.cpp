// A song's own folder inside the music folder and inside the cache folder,
// laid out by one or two of its name parts as the user chose ("organize
// SVMF by album": album; otherwise artist / album); its main files, and its
// duplication into a new library song.

#include <utility>
#include <vector>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/FileCopy.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CMainThreadProc_FindSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongNameParts.h"
#include "threads/CAppState.h"

namespace {

// No application, or it quits: no song folders are made or looked for.
constexpr int kSong_NoApplication = 20002;
// The error OneFolderName gives when a name cannot be made a single folder name.
constexpr int kFS_BadName = -37;

// Names come from the song's metadata: "a/b" or ".." must stay one folder
// inside the base, never a path.
int OneFolderName(SuperString* name) {
    // The name is tried as is, then once more after MakeRecoverable; if it is still unsafe, the
    // caller gets kFS_BadName.
    if (FSIsSafeName(*name)) return 0;
    name->MakeRecoverable(kCFRecover_All);
    return FSIsSafeName(*name) ? 0 : kFS_BadName;
}

} // namespace

SuperString CSong::GetNamePart(SP_IndexType part, bool fileNameSafe) {
    SuperString text;
    switch (part) {
    case kSP_Album:
    case kSP_Artist:
        // Album and artist come straight from their metadata keys; any part other than album,
        // artist or song starts empty before SP_VerifyStringExists.
        text = i_metaP->GetAsString(CharToOSType(part == kSP_Album ? "albm" : "arts"));
        if (fileNameSafe) text.MakeRecoverable(kCFRecover_All);
        break;
    case kSP_Song:
        text = GetName(fileNameSafe ? kCS_Name_FileSafe : kCS_Name_Plain);
        break;
    default:
        break;
    }
    SP_VerifyStringExists(part, &text);
    return text;
}

int CSong::Find_or_Create_MyFolder(bool findOnly, bool fileNameSafe, bool inCache, bool* found,
                                   FSRef* folder) {
    if (found) *found = false;
    // Nothing is looked up or made without a running application.
    if (!gApp || gApp->IsShutdown()) return kSong_NoApplication;
    CPreferences* prefs = CPreferences::Get();
    const char* const where = inCache ? "song cache" : "song pocket";
    FSRef current;
    int err = kFS_FileNotFound;
    if (prefs)
        err = inCache ? prefs->GetCacheFolder(&current, true) : prefs->Get_MusicFolder_Pref(&current, true);
    if (err) {
        LogErr(inCache ? "### Error getting song cache folder" : "### Error getting song pocket folder", err);
        return err;
    }
    // Artist then album is the default, which Get_SVMF_Org may overwrite; a level set to kSP_None
    // is skipped. prefs cannot be null here, because a null prefs leaves err set and returns
    // above.
    SP_IndexType levels[2] = {kSP_Artist, kSP_Album};
    prefs->Get_SVMF_Org(&levels[0], &levels[1]);
    bool all = true;
    for (SP_IndexType part : levels) {
        if (part == kSP_None) continue;
        SuperString name = GetNamePart(part, fileNameSafe);
        err = OneFolderName(&name);
        if (!err && findOnly) {
            bool exists = false;
            // In find mode, the walk stops at the first level that does not exist; folder then
            // receives the level reached so far, and found is false.
            err = FSrFolderExists(current, name, &exists, &current, true);
            if (!err && !exists) {
                all = false;
                break;
            }
        } else if (!err) {
            // In create mode, each level is found or made in turn, descending one folder at a
            // time.
            err = FSrFindOrCreateFolder(current, name, &current, nullptr, true);
        }
        if (err) {
            Logf("### Error getting %s %s folder\n", SP_IndexTypeToString(part).utf8_cstr(), where);
            SuperString path;
            const bool known = FSrGetPath(current, &path) == 0;
            Logf("%s: <%s/%s>\n", known ? "Joyz" : "Failz", path.utf8_cstr(), name.utf8_cstr());
            break;
        }
    }
    // found is true only when every level existed or was made without error.
    if (found) *found = all && err == 0;
    if (folder) *folder = current;
    return err;
}

int CSong::CreateMyFolder(bool inCache, FSRef* folder) {
    bool found = false;
    FSRef made;
    if (int err = Find_or_Create_MyFolder(false, true, inCache, &found, &made)) return err;
    // A walk that did not reach every level counts as not found.
    if (!found) return kFS_FileNotFound;
    if (folder) *folder = made;
    return 0;
}

CFileRef CSong::CreateMyFolder(bool inCache) {
    FSRef folder;
    // Failure is thrown as the int error code.
    if (int err = CreateMyFolder(inCache, &folder)) throw err;
    return CFileRef(folder);
}

int CSong_GetEmFilzes(CSong* song, FSRef* zip, bool* hasZip, FSRef* audio, bool* hasAudio, FSRef* video,
                      bool* hasVideo, FSRef* meta, bool* hasMeta) {
    *hasZip = *hasAudio = *hasVideo = *hasMeta = false;
    if (!song) return kFS_FileNotFound;
    *hasZip = song->GetFileRef(SDB_SongFile_ZIP, zip) == 0;
    // A zip stands for the song's audio and video, so they are looked up only without one. A
    // sidecar alone does not count as having files.
    if (!*hasZip) {
        *hasAudio = song->GetFileRef(SDB_SongFile_AUDIO, audio) == 0;
        *hasVideo = song->GetFileRef(SDB_SongFile_VIDEO, video) == 0;
    }
    *hasMeta = song->GetFileRef(SDB_SongFile_META, meta) == 0;
    return *hasZip || *hasAudio || *hasVideo ? 0 : kFS_FileNotFound;
}

int CSong::Duplicate(CPlayListItem** item) {
    if (item) *item = nullptr;
    if (!i_dbP) return kFS_Param;
    FSRef zip, audio, video, meta;
    bool hasZip, hasAudio, hasVideo, hasMeta;
    // When no files resolve, a song search runs on the main thread; then the lookup is tried once
    // more.
    if (CSong_GetEmFilzes(this, &zip, &hasZip, &audio, &hasAudio, &video, &hasVideo, &meta, &hasMeta) != 0) {
        int status = 0;
        CMainThreadProc_FindSong find(&status, this, true, false);
        if (status) return status;
        if (int err =
                CSong_GetEmFilzes(this, &zip, &hasZip, &audio, &hasAudio, &video, &hasVideo, &meta, &hasMeta))
            return err;
    }
    std::vector<std::pair<SDB_SongFileType, FSRef>> copies;
    if (hasZip) {
        copies.emplace_back(SDB_SongFile_ZIP, zip);
    } else {
        if (hasAudio) copies.emplace_back(SDB_SongFile_AUDIO, audio);
        if (hasVideo) copies.emplace_back(SDB_SongFile_VIDEO, video);
    }
    if (hasMeta) copies.emplace_back(SDB_SongFile_META, meta);
    // Copies are made before the new song exists, so a failure partway through leaves the earlier
    // copies on disk.
    for (auto& copy : copies)
        if (int err = FSrDuplicate(&copy.second, nullptr)) return err;

    // The song is created with ID -1 and is given its ID when it is added to the database below.
    auto* song = new CSong(i_dbP, static_cast<unsigned long>(-1), kBoolValue_Mixed);
    bool sidecarRead = false;
    for (auto& [role, file] : copies) {
        if (int err = song->SetFileRef(role, &file, true)) {
            // The copies stay where they were made; the half-made song goes.
            song->Dispose();
            return err;
        }
        // A sidecar that was read is written back only after the title and duration are set.
        if (role == SDB_SongFile_META) sidecarRead = song->PullMetaDict(false, true);
    }
    FDB_Entry entry;
    GetInfo(&entry);
    SuperString edit;
    // The copy's title gets an edit number, so it differs from the original's.
    AddEditNumber(&entry.title, &edit);
    song->SetInfo(&entry, false, false);
    song->SetDuration(GetDuration(0));
    if (sidecarRead) song->PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType(4));

    i_dbP->MT_AddSong(song, static_cast<unsigned long>(-1));
    CPlayList* library = i_dbP->GetPlayList(kSourceDB_LIBRARY);
    // The item is null when the database has no library playlist, but the song has still been
    // added.
    CPlayListItem* added = library ? library->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG,
                                                       SDB_kOrphanID, long(SDB_Index_NONE), false)
                                   : nullptr;
    if (item) *item = added;
    return 0;
}
