// Taking songs, playlists and singers away: the Delete command, "Trash
// Original Files", "Remove from Library" and the removal by song IDs the
// stores and the bad-song cleanup call. Main thread only; every command
// works on a copy of the current selection.

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <vector>

#include "files/ModifierKeys.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/Quick3Button.h"

namespace {

constexpr UInt32 kWhere_Sources = 0x53524345; // 'SRCE'
constexpr UInt32 kWhere_Tracks = 0x7472616B;  // 'trak'
// Selections larger than this skip the per-song search and are treated as referenced elsewhere, so
// the user is asked.
constexpr size_t kReferenceCheckLimit = 5000;

// Turns a captured exception into a status: a thrown int is returned as is, while bad_alloc and
// anything else give fixed codes.
int MappedStatus(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (int err) {
        return err;
    } catch (const std::bad_alloc&) {
        return -41;
    } catch (...) {
        return -5361;
    }
}

// The position of the pressed button.
int Ask(const char* title, const SuperString& text, std::vector<Quick3ButtonRec> buttons) {
    // The title is localized here and the text is used as given. An empty {} entry keeps its
    // position, so in {Yes, {}, Cancel} Yes is 0 and Cancel is 2.
    return Quick3Button(SSLocalize(title), text, buttons);
}

Quick3ButtonRec Button(const char* text, char key, int action) {
    return {SSLocalize(text), key, action};
}

// A button that is both the default and the cancel choice.
constexpr int kBoth = kQuick3_Default | kQuick3_Cancel;

SuperString Localized(const char* key, const char* english) {
    const SuperString text = SSLocalize(key);
    // Falls back to the English text when the lookup is empty or returns the key itself.
    return text.empty() || text == SuperString(key) ? FromUTF8(english) : text;
}

// Closes the transaction level it opened, also after a failure.
class ScStoreTransaction {
public:
    // Begins in the constructor and commits in the destructor, also while unwinding. Copying is
    // deleted so one level is never committed twice.
    ScStoreTransaction() : i_storeP(SVDatabase::Get()) {
        if (i_storeP) i_storeP->begin();
    }
    ~ScStoreTransaction() {
        if (i_storeP) i_storeP->commit();
    }
    ScStoreTransaction(const ScStoreTransaction&) = delete;
    ScStoreTransaction& operator=(const ScStoreTransaction&) = delete;

private:
    SVDatabase* i_storeP;
};

class ScIdleGraphicsOff {
public:
    // Saves the flag, clears it for the scope and restores the saved value; with no app it changes
    // nothing.
    ScIdleGraphicsOff() : i_savedB(gApp ? gApp->i_idleGraphicsB : true) {
        if (gApp) gApp->i_idleGraphicsB = false;
    }
    ~ScIdleGraphicsOff() {
        if (gApp) gApp->i_idleGraphicsB = i_savedB;
    }
    ScIdleGraphicsOff(const ScIdleGraphicsOff&) = delete;
    ScIdleGraphicsOff& operator=(const ScIdleGraphicsOff&) = delete;

private:
    bool i_savedB;
};

// Whether any selected song has a file in the music folder.
bool HasMusicFolderFiles(const SDB_Selection& sel) {
    // Stops at the first file, of any role, that the music folder holds.
    for (size_t i = 0; i < sel.size(); ++i) {
        CSong* song = sel.GetSongByPLI(sel.GetItemVec()[i], true);
        if (!song) continue;
        for (int role = 0; role < SDB_SongFile_numtypes; ++role)
            if (song->GetFileStatus(SDB_SongFileType(role)) == SDB_SongFileStatus_MUSIC_FOLDER) return true;
    }
    return false;
}

} // namespace

// Only the sources pane and the tracks pane act; any other place does nothing. The Command key
// skips every confirmation, and a sort in progress blocks the command.
void CSongDatabase::DeleteSelected(UInt32 where) {
    if (IsSorting(true)) return;
    const bool command = check_key_down(kKeyMask_Command);
    if (ILibraryUi* ui = GetUi()) ui->FinishRename(true);
    if (where == kWhere_Sources) {
        CPlayList* list = GetSelectedPlayList(false);
        if (!list) {
            AssertAlert("plP", __FILE__, __LINE__);
            return;
        }
        switch (list->GetSourceType()) {
        case kSourceDB_SINGER: {
            CSinger* singer = list->GetSinger();
            if (!singer) {
                AssertAlert("singerP", __FILE__, __LINE__);
                return;
            }
            bool noAsk = command, quiet = false;
            // The Command key is passed as the don't-ask flag.
            DeleteSinger(singer, &noAsk, &quiet);
            return;
        }
        case kSourceDB_PLAYLIST: {
            // An empty playlist is deleted without asking. Delete is button 0, so any other answer
            // cancels.
            if (list->size() > 0 && !command) {
                const SuperString text = SSLocalizeFilled(
                    "Are you sure you want to permanantly delete playlist \u201c%s\u201d?  You can not undo this "
                    "action.",
                    {list->GetName()});
                if (Ask("Delete Playlist", text, {Button("Delete", 'D', kQuick3_Plain), Button("Cancel", 'C', kBoth)}) !=
                    0)
                    return;
            }
            // A failed trash is only logged; the playlist is deleted anyway.
            if (int err = list->MoveToTrash()) LogErr("trashing a playlist's file", err);
            delete_CPlayLstP(list);
            return;
        }
        case kSourceDB_CD:
            // Ejecting comes with the CD lists.
            Logf("## eject of %s\n", list->GetLogStr().utf8_cstr());
            return;
        default:
            return;
        }
    }
    if (where != kWhere_Tracks) return;
    if (!i_cur_selP) {
        AssertAlert("i_cur_selP", __FILE__, __LINE__);
        return;
    }
    if (i_cur_selP->empty()) return;
    SDB_Selection copy(*i_cur_selP);
    CPlayList* list = copy.GetPlayList();
    if (!list) return;
    switch (list->GetSourceType()) {
    // These lists drop only their own items and keep the songs.
    case kSourceDB_PLAYLIST:
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER_PL_HISTORY:
    case kSourceDB_MANUAL_ROTATION:
        list->RemoveAll(&copy);
        return;
    case kSourceDB_VENUE: {
        ScIdleGraphicsOff idle;
        bool noAsk = command, quiet = false;
        // The same flags go to each call, so whatever DeleteSinger records in them carries to
        // later singers. A nonzero result stops the loop.
        for (size_t i = 0; i < copy.size(); ++i) {
            CSinger* singer = copy.GetIndSinger(long(i));
            if (!singer) continue;
            if (DeleteSinger(singer, &noAsk, &quiet) != 0) break;
        }
        return;
    }
    // Deleting in the KJ rotation marks the singers not present and does not delete them.
    case kSourceDB_KJ_ROTATION: {
        ScIdleGraphicsOff idle;
        for (size_t i = 0; i < copy.size(); ++i) {
            CPlayListItem* item = copy.GetIndPLItem(long(i));
            if (!item) {
                AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
                continue;
            }
            CSinger* singer = item->GetSinger();
            if (!singer) {
                AssertAlert("singerP", __FILE__, __LINE__);
                continue;
            }
            singer->SetPresent(false);
        }
        return;
    }
    case kSourceDB_LIBRARY:
        break;
    default:
        return;
    }

    // The whole library selected: only advice, nothing is deleted.
    if (!command && PrefBool("warn about deleting last song", false)) {
        // Counts the library's real songs. CD lists are subtracted; store lists, with the hook's
        // mode clamped to 4, are subtracted in mode 0, add their streaming count in modes 1 to 3,
        // and are left out in mode 4. Example: 1000 songs, a 50-item CD and a 200-item store list
        // in mode 0 gives 750, so selecting 750 tracks counts as the whole library.
        long songs = long(i_songMap.size());
        const int mode = std::min(Hooks().storeIncludeLibEnum ? Hooks().storeIncludeLibEnum() : 0, 4);
        std::vector<CPlayList*> lists;
        i_playListMap.ForEach([&](unsigned long, CPlayList* each) { lists.push_back(each); }, false);
        for (CPlayList* other : lists) {
            if (!other || other->IsDeleting()) continue;
            if (other->Is_CD_PlayList()) {
                songs -= long(other->size());
            } else if (IsMusicStoreType(other->GetSourceType())) {
                if (mode == 0)
                    songs -= long(other->size());
                else if (mode < 4 && Hooks().storeCountStreamingSongs)
                    songs += Hooks().storeCountStreamingSongs(other, mode);
            }
        }
        if (songs == long(copy.size())) {
            // Only "Yes", button 2, shows the rebuild advice.
            if (Ask("Delete Library", SSLocalize("It seems you are deleting your entire library.  Is this what you mean to do?"),
                    {Button("Cancel", 'C', kBoth), {}, Button("Yes", 'Y', kQuick3_Plain)}) == 2)
                MessageAlert(Localized("rebuild_library_blurb",
                                       "Please quit Sonvi, then, in the Finder, delete the folder \u201cSonvi Library\u201d, "
                                       "located in the Sonvi folder, in your Music folder, then re-start Sonvi.  This is "
                                       "the best way to create a \u201cfresh\u201d library.")
                                 .utf8_cstr());
            return;
        }
    }

    bool playing = false;
    // Confirmation is asked unless the Command key is down; `playing` records whether the current
    // song is selected.
    if (!VerifyDeletePlayingSong(copy, !command, &playing)) return;

    bool elsewhere = copy.size() > kReferenceCheckLimit;
    if (!elsewhere) {
        std::vector<CPlayList*> lists;
        i_playListMap.ForEach([&](unsigned long, CPlayList* each) { lists.push_back(each); }, false);
        // A song counts as elsewhere if any other list holds it, leaving out lists being deleted,
        // the list itself and the sources list. The first hit ends the search.
        for (size_t i = 0; i < copy.size() && !elsewhere; ++i) {
            const unsigned long songID = copy.GetItemID(copy.GetItemVec()[i]);
            for (CPlayList* other : lists) {
                if (!other || other == list || other->IsDeleting() || other->GetID() == SDB_kSourcesID) continue;
                if (other->SongExists(songID)) {
                    elsewhere = true;
                    break;
                }
            }
        }
    }
    if (!command && elsewhere &&
        Ask("Delete Tracks",
            SSLocalize("Some of the selected items may be referenced by other playlists.  Are you sure you want to "
                       "delete all references?"),
            {Button("Yes", 'Y', kQuick3_Plain), {}, Button("Cancel", 'C', kBoth)}) != 0)
        return;

    // Music-folder files are trashed by default. The question's buttons are Cancel 0, Yes 1 and No
    // 2, so only Yes keeps trashing; with the Command key the files are trashed without asking.
    const bool musicFiles = HasMusicFolderFiles(copy);
    bool trash = musicFiles;
    if (!command) {
        if (musicFiles) {
            const int pressed = Ask("Delete Tracks",
                                    SSLocalize("Some of the selected files are located in your Sonvi music folder.  "
                                               "Would you like to move these files to the trash?"),
                                    {Button("Cancel", 'C', kQuick3_Cancel), Button("Yes", 'Y', kQuick3_Plain),
                                     Button("No", 'N', kQuick3_Default)});
            if (pressed == 0) return;
            trash = pressed == 1;
        } else if (Ask("Delete Tracks",
                       SSLocalize("Are you sure you want to remove the selected track references? (no actual files "
                                  "will be deleted)"),
                       {Button("Yes", 'Y', kQuick3_Plain), {}, Button("Cancel", 'C', kBoth)}) != 0) {
            return;
        }
    }
    // The playing song is stopped before any of its files go.
    if (playing) StopSong(GetCurSong(), false, false);
    // The current selection is the one the trashing copies.
    const int err = TrashSelected(true, trash, true);
    // -1 means TrashSelected has already reported, so it is not reported twice.
    if (err != 0 && err != -1) ReportErr(FromUTF8("Delete Tracks"), err);
}

// Returns true to go on and false only when the user was asked and did not press Yes (button 2). A
// throw also means go on. isPlaying may be null.
bool CSongDatabase::VerifyDeletePlayingSong(SDB_Selection& sel, bool ask, bool* isPlaying) {
    if (isPlaying) *isPlaying = false;
    CSong* current = GetCurSong();
    if (!current) return true;
    try {
        for (size_t i = 0; i < sel.size(); ++i) {
            CPlayListItem* item = sel.GetPLItem(sel.GetItemVec()[i]);
            if (!item) {
                AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
                continue;
            }
            CSong* song = item->GetSong(false);
            if (!song) {
                AssertAlert("songP", __FILE__, __LINE__);
                continue;
            }
            if (song != current) continue;
            if (isPlaying) *isPlaying = true;
            if (!ask) return true;
            return Ask("Delete Tracks",
                       SSLocalize("A song you are trying to delete is currently playing.  Are you sure you want to "
                                  "delete it?"),
                       {Button("Cancel", 'C', kBoth), {}, Button("Yes", 'Y', kQuick3_Plain)}) != 0;
        }
    } catch (...) {
        return true;
    }
    return true;
}

// Store songs in the selection stop the whole command with advice and return 0. A throw during
// that scan becomes a status that skips the confirmation, trashing and removal, and is reported
// with -1.
int CSongDatabase::TrashSelected(bool noConfirm, bool trashFiles, bool libraryFilesOnly) {
    if (!i_cur_selP) {
        AssertAlert("i_cur_selP", __FILE__, __LINE__);
        return 0;
    }
    SDB_Selection copy(*i_cur_selP);
    if (copy.empty()) return 0;

    int failure = 0;
    try {
        for (size_t i = 0; i < copy.size(); ++i) {
            CSong* song = copy.GetSongByPLI(copy.GetItemVec()[i], true);
            if (song && song->Is_In_MusicStore()) {
                const SuperString setting = SSLocalize("dlg/312/Include Store songs in ?Library?:");
                MessageAlert(SSLocalizeFilled("Some of the songs you are deleting are Music Store songs.  To remove "
                                              "Music Store songs from the Library, go to Preferencs->Stores and set "
                                              "the preference <<%s>> to \u201cNone\u201d, then restart Sonvi.",
                                              {setting})
                                 .utf8_cstr());
                return 0;
            }
        }
    } catch (...) {
        failure = MappedStatus(std::current_exception());
    }

    if (!failure && !noConfirm &&
        Ask("Trash Original Files",
            Localized("delete_songs_blurb",
                      "Warning!! This will move original files on your hard disk to the trash, as well as remove all "
                      "references from all playlists!  Are you sure you want to trash the selected files?"),
            {Button("Trash", 'T', kQuick3_Plain), {}, Button("Cancel", 'C', kBoth)}) != 0)
        return 0;
    if (ILibraryUi* ui = GetUi()) ui->FinishRename(true);
    // The playing-song question is asked only when confirmations are on.
    if (!failure && !VerifyDeletePlayingSong(copy, !noConfirm, nullptr)) return 0;

    // The song table's saves read the songs that are about to go.
    while (i_pendingSaves.Get() > 0) IdleDuration(0.25f, kWait_PumpAll);

    if (!failure && trashFiles) {
        // Library files only means music-folder and cache files; otherwise files elsewhere and
        // temp files go too.
        const UInt32 mask = libraryFilesOnly ? CSong::kTrash_MusicFolder | CSong::kTrash_Cache
                                             : CSong::kTrash_MusicFolder | CSong::kTrash_Elsewhere |
                                                   CSong::kTrash_Cache | CSong::kTrash_Temp;
        try {
            for (size_t i = 0; i < copy.size(); ++i) {
                CSong* song = copy.GetSongByPLI(copy.GetItemVec()[i], true);
                if (!song) continue;
                if (song == GetCurSong()) StopSong(song, false, true);
                const int err = song->MoveToTrash(mask);
                // A missing file is reported and the loop goes on. Any other error ends the
                // trashing: songs already trashed stay trashed, and all songs are still removed
                // from the library below.
                if (err == kFS_FileNotFound) {
                    // Reported for this song; the others are still trashed.
                    ReportErr(FromUTF8("Moving songs to trash"), err);
                } else if (err) {
                    Logf("## trashing a song's files: %d\n", err);
                    break;
                }
                // Graphics idle every 15 songs, at i = 0, 15, 30 and so on.
                if (i % 15 == 0) IdleGraphics_IfMain("Trash Original Files");
            }
        } catch (...) {
            Logf("## trashing songs: %d\n", MappedStatus(std::current_exception()));
        }
    }
    // When no files were trashed here, RemoveFromLibrary trashes each song's cache and temp files
    // itself.
    if (!failure) failure = RemoveFromLibrary(copy, trashFiles);
    if (failure) {
        ReportErr(FromUTF8("Some kind of error deleting songs"), failure);
        return -1;
    }
    return 0;
}

// The transaction spans the sorting wait and the whole removal. The first nonzero status is the
// one returned.
int CSongDatabase::RemoveFromLibrary(const SDB_Selection& sel, bool filesHandled) {
    AssertMainThread_PleaseCrash();
    CPlayList* library = GetPlayList(kSourceDB_LIBRARY);
    if (!library) return 0;
    SDB_Selection librarySel(library);
    ScStoreTransaction transaction;
    while (IsSorting(false)) IdleDuration(0.25f, kWait_HandleEvents);

    int failure = 0;
    std::vector<unsigned long> songIDs;
    CPlayList* from = sel.GetPlayList();
    const bool fromStore = from && from->IsMusicStore(false);
    try {
        if (from != library) {
            Logf("Converting Playlist selection to Library selection…\n");
            failure = sel.convert(&librarySel);
        } else {
            librarySel = sel;
        }
        // A selection that maps to no library items is removed by its own item IDs, and its list
        // is cleared when every item was selected.
        if (!failure && librarySel.empty()) {
            std::vector<uint64_t> ids;
            sel.GetAsVector_ItemIDs(ids);
            songIDs.assign(ids.begin(), ids.end());
            if (from && ids.size() == from->size()) from->Clear();
        } else if (!failure) {
            Logf("%s\n", GetSortString(SDB_Key_PLI).utf8_cstr());
            // Sorted before the IDs are taken, so songs go in item order. Each other list drops
            // the library items first, then the library itself; a throw from one list stops the
            // others.
            librarySel.Sort(SDB_Key_PLI, true, true);
            std::vector<uint64_t> ids;
            librarySel.GetAsVector_ItemIDs(ids);
            songIDs.assign(ids.begin(), ids.end());
            std::vector<CPlayList*> lists;
            i_playListMap.ForEach([&](unsigned long, CPlayList* each) { lists.push_back(each); }, false);
            for (CPlayList* other : lists) {
                if (!other || other->IsDeleting() || other == library) continue;
                try {
                    other->RemoveSelection(librarySel);
                } catch (...) {
                    failure = MappedStatus(std::current_exception());
                    break;
                }
            }
            library->RemoveSelection(librarySel);
        }
    } catch (...) {
        if (!failure) failure = MappedStatus(std::current_exception());
    }
    {
        ScIdleGraphicsOff idle;
        // Disposal runs even after a failure, on whatever IDs were gathered. Store selections
        // count as handled, so their cache and temp files are left.
        const int err = RemoveFromLibrary(songIDs, filesHandled || fromStore, nullptr, nullptr);
        if (!failure) failure = err;
    }
    return failure;
}

int CSongDatabase::RemoveFromLibrary(const std::vector<unsigned long>& songIDs, bool filesHandled, CMusicStore* store,
                                     CDlgProgress*) {
    AssertMainThread_PleaseCrash();
    // One batch covers the whole loop. A song is stopped if playing, loses its cache and temp
    // files unless files are handled, and is disposed. An unknown ID is removed by ID; with a
    // store, its sparse ID is released. The first throw stops the remaining IDs.
    ScBatchDelete batch(this);
    int failure = 0;
    for (unsigned long id : songIDs) {
        try {
            IdleGraphics_IfMain("get song");
            if (CSong* song = GetSong_NoIdle(id)) {
                if (IsSongPlaying(song) || GetCurSong() == song) StopSong(song, true, true);
                if (!filesHandled) song->MoveToTrash(CSong::kTrash_Cache | CSong::kTrash_Temp);
                song->Dispose();
            } else {
                RemoveSong(id);
            }
            if (store) ReleaseSparseID(id, true);
        } catch (...) {
            failure = MappedStatus(std::current_exception());
            break;
        }
    }
    return failure;
}

void CSongDatabase::RemoveFromLibrary(bool duplicatesOnly) {
    if (!i_cur_selP) {
        AssertAlert("i_cur_selP", __FILE__, __LINE__);
        return;
    }
    SDB_Selection copy(*i_cur_selP);
    if (copy.empty()) return;
    const SuperString text =
        duplicatesOnly
            ? Localized("remove_dupes_blurb",
                        "This will only remove (presumeably duplicate) playlist items from the Library playlist. This "
                        "will only work (ie: not crash) if this playlist contains duplicate *references* from your "
                        "*Library*.  This will only happen due to bugs.  Are you sure you want to risk crashing right "
                        "now?  Did Rolf directly tell you to do this?")
            : Localized("remove_refs_blurb",
                        "This will remove all references from all playlists!  It will leave files on your disk "
                        "untouched.  Are you sure you want to remove all references?");
    // Remove is button 0; any other answer cancels.
    if (Ask("Remove from Library", text, {Button("Remove", 'R', kQuick3_Plain), {}, Button("Cancel", 'C', kBoth)}) !=
        0)
        return;
    if (!duplicatesOnly) {
        // A full removal trashes cache and temp files; errors are only logged.
        if (int err = RemoveFromLibrary(copy, false)) LogErr("Remove from Library", err);
        return;
    }
    // Duplicate removal takes the selected items out of the library list and out of the
    // selection's own list, and disposes of no songs.
    if (CPlayList* library = GetPlayList(kSourceDB_LIBRARY)) library->RemoveSelection(copy);
    if (CPlayList* list = copy.GetPlayList()) list->RemoveSelection(copy);
}
