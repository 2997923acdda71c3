// The library's side of its storage: the load at start-up, the rebuild from
// the music folder and its orphan scan, the saves, mounted disc images, and
// the restores of a song store from its backups.

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "files/CFileRef.h"
#include "files/FileServices.h"
#include "files/FileUtils.h"
#include "files/ModifierKeys.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "storage/CSongImporter.h"
#include "storage/SDB_Backups.h"
#include "storage/SDB_LoadLibrary.h"
#include "storage/SDB_SaveXML.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Format 0 names the ".vtd" store; any other value names the ".vsql" store, so callers pass the
// same format here as to the backup helpers.
SuperString StoreFileName(int format) {
    return SuperString(format == 0 ? "Songs.vtd" : "Songs.vsql");
}

// Returned when no preferences object exists while the app is already shutting down; kErr_NoPrefs
// covers the same case at any other time.
constexpr int kErr_NoPrefsWhileQuitting = 20002;
constexpr int kErr_NoPrefs = -602;

// The music folder of the preferences.
int MusicFolder(FSRef* out) {
    // Returns 0 only when the preference resolves to a path that stats as a directory; otherwise
    // it returns the preferences error, one of the two codes above, or kFS_FileNotFound.
    CPreferences* prefs = CPreferences::Get();
    if (!prefs) return gApp && gApp->IsShutdown() ? kErr_NoPrefsWhileQuitting : kErr_NoPrefs;
    if (int err = prefs->Get_MusicFolder_Pref(out, true)) return err;
    // A folder that has gone would import nothing without a word.
    struct stat info {};
    // A null ref, a path that cannot be stat'ed, and a path that names a plain file all fail the
    // same way.
    if (out->IsNull() || ::stat(out->path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kFS_FileNotFound;
    return 0;
}

// The files the library's songs are made of, by device and inode.
std::set<std::pair<dev_t, ino_t>> SongFiles(CMutex_ItemMap<CSong*>& songs) {
    // Keyed by device and inode rather than by path, so two spellings or hard links of one file
    // count once; a file that fails stat is left out.
    std::set<std::pair<dev_t, ino_t>> files;
    songs.ForEach(
        [&](unsigned long, CSong* song) {
            for (SDB_SongFileType role :
                 {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP, SDB_SongFile_PROJECT}) {
                ustring path;
                // Roles for which the song has no path are skipped, so a song with only audio adds
                // one entry at most.
                if (!song->GetFilePath_Full(role, &path)) continue;
                struct stat info {};
                if (::stat(reinterpret_cast<const char*>(path.c_str()), &info) == 0)
                    files.insert({info.st_dev, info.st_ino});
            }
        },
        true);
    return files;
}

} // namespace

bool CSongDatabase::InitFromXML(bool* songTableFound) {
    // Delegates the whole load to LoadLibraryFolder; songTableFound is passed straight through for
    // it to fill in.
    return LoadLibraryFolder(this, songTableFound);
}

bool CSongDatabase::InitFromFileSystem(bool orphans) {
    AssertMainThread_PleaseCrash();
    int status = 0;
    {
        // Dirty tracking stays off and i_addingToLibB stays true only inside this block, which
        // closes before the error report and SetDirty below.
        ScSetDirtyOK noDirty(false);
        ScMutexFlag adding(&i_addingToLibB, true);
        Log(SSLocalize(orphans ? "Finding Orphans" : "Rebuilding library"));
        try {
            FSRef music;
            status = MusicFolder(&music);
            if (status == 0) {
                std::optional<ScSortByPLI> byItemOrder;
                // The sort guard is held only when the library playlist exists; with none, the
                // import runs without it.
                if (CPlayList* library = GetPlayList(kSourceDB_LIBRARY)) byItemOrder.emplace(library);
                // The old permission is saved and put back on both the normal and the throwing
                // path, so an import error cannot leave adding inside the music folder switched
                // on.
                const bool allowed = std::exchange(i_allowAddInMusicFolderB, true);
                try {
                    // The scan adds only what no song of the library is made
                    // of; importing everything again would double every song.
                    std::optional<ScImportPassOver> known;
                    // The pass-over set is built before the importer and lives until the end of
                    // this try block, so it covers the whole import.
                    if (orphans) known.emplace(SongFiles(i_songMap));
                    // The importer is a scoped local, given the music folder as its only root
                    // while every guard above is in force.
                    CSongImporter importer({music}, true, true, nullptr, false);
                } catch (...) {
                    i_allowAddInMusicFolderB = allowed;
                    throw;
                }
                i_allowAddInMusicFolderB = allowed;
            }
        } catch (...) {
            // Any exception becomes a status code, so this method reports and returns false rather
            // than throwing to its caller.
            status = MapCurrentException();
        }
    }
    if (status != 0) ReportErr("initting from file system", status);
    // Marked once dirty tracking is back on, so that the scan is saved.
    if (orphans) SetDirty(true, "scanned for orphans");
    return status == 0;
}

void CSongDatabase::ForceRestore(int format) {
    // Command, Option and Shift held now.
    if (!check_key_down(kKeyMask_Command | kKeyMask_Option | kKeyMask_Shift)) return;
    FSRef library;
    // Nothing is deleted unless the library folder resolves, the store for this format exists in
    // it, at least one backup exists, and the user confirms.
    if (GetLibraryFolder(&library) != 0) return;
    bool exists = false;
    FSRef store;
    if (FSrObjectExists(library, StoreFileName(format), &exists, &store) != 0 || !exists) return;
    if (GetBackupsRefVec(this, format).empty()) return;
    if (!GetRestoreQuestions()->OkCancel("Restore From Backup",
                                       "Are you sure you want to delete the current database, and restore from a "
                                       "backup?",
                                       "Restore", false))
        return;
    // Only the current store is deleted here; no backup is copied back by this method.
    CFileRef(store).Delete(true, false);
}

bool CSongDatabase::RestoreBackup(int format) {
    std::vector<FSRef> backups = GetBackupsRefVec(this, format);
    if (backups.empty()) return false;
    std::vector<std::pair<double, FSRef>> dated;
    for (const FSRef& backup : backups) {
        double date = 0;
        // A backup whose date cannot be read keeps 0, so it sorts after every dated one.
        try {
            date = CFileRef(backup).GetModDate();
        } catch (int) {
        }
        dated.emplace_back(date, backup);
    }
    // Newest first; the stable sort keeps entries with equal dates, such as two unreadable ones at
    // 0, in the order GetBackupsRefVec gave them.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> lines;
    for (auto& [date, backup] : dated) {
        SuperString line;
        // Each label is the log-format time followed by the size in parentheses, and lines stays
        // index-aligned with dated.
        line.Set(date, kSS_Time_Log);
        CFileRef file(backup);
        UInt64 size = 0;
        try {
            size = file.size();
        } catch (int) {
        }
        line.append_cstr(" (");
        line.append(FormatBytes(size));
        line.append_cstr(")");
        lines.push_back(line.utf8_cstr());
    }
    FSRef library;
    // A missing library folder is thrown as its int error, unlike an empty backup list, which
    // returns false.
    if (int err = GetLibraryFolder(&library)) throw err;
    CRestoreQuestions* presenter = GetRestoreQuestions();
    for (;;) {
        const int chosen = presenter->SelectFromList(SSLocalize("Restore From Backup").utf8_cstr(),
                                                     SSLocalize("Please choose a backup from this list:").utf8_cstr(),
                                                     lines);
        // Any index outside the list, such as a negative one from cancelling, counts as a cancel:
        // confirming it aborts the app, and declining it shows the list again.
        if (chosen < 0 || size_t(chosen) >= dated.size()) {
            const SuperString cancel = SSLocalize("Cancel");
            SuperString quoted = cancel;
            const SuperString message = SSLocalizeFilled(
                "Pressing %s means Sonvi will summarily exit. Would you like to Restore from a backup?",
                {quoted.Enquote(kEnquote_Curly)});
            if (!presenter->OkCancel(SSLocalize("Are you sure?").utf8_cstr(), message.utf8_cstr(),
                                     SSLocalize("Restore").utf8_cstr(), true))
                FatalAbortApp();
            continue;
        }
        const FSRef& backup = dated[size_t(chosen)].second;
        if (format != 0) {
            // Only a sound archive of the store is put in place; any other
            // is refused and the list shown again.
            const int err = RestoreSqlBackup(SuperString(backup.path.c_str()), library);
            if (err == 0) return true;
            LogErr("restoring the song store", err);
            presenter->ShowMessage(SSLocalize("This backup could not be restored.").utf8_cstr(), MacErrToStr(err));
            // Not offered again: a chooser that always takes the newest
            // would otherwise take it for ever.
            dated.erase(dated.begin() + chosen);
            lines.erase(lines.begin() + chosen);
            if (dated.empty()) return false;
            continue;
        }
        CFileRef source(backup);
        CFileRef folder(library);
        // The backup is copied into the library folder, then renamed when RestoredTableName maps
        // the copy's name to a different one.
        CFileRef copy = source.CopyIntoRef(folder, SuperString(), false);
        const SuperString name = copy.GetName();
        const SuperString wanted = RestoredTableName(name);
        if (wanted != name) copy.Rename(wanted);
        return true;
    }
}

void CSongDatabase::SaveXML(bool wait, int saveType, CSinger* singer, CPlayList* playlist) {
    // Delegates to SaveXML_Request, passing this database and every argument unchanged.
    SaveXML_Request(this, wait, saveType, singer, playlist);
}
