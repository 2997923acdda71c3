// Whole-library passes: one loop per record kind (songs, playlists,
// singers) applying a numbered action to every record. An action stops its
// loop by throwing an integer; -1 means it found what it looked for and the
// loop answers 0. A loop never lets an exception escape.

#include <set>

#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CThreads.h"

namespace {

// Value GetPLI_ID answers when a list has no item for an ID; HoldsSong and the KJ rotation check
// compare against it.
constexpr uint64_t kNoPLI = SDB_kUninitializedID;
// All-ones ID passed to AddItem1 for the second and fourth IDs when songs and singers are added to
// a list.
constexpr unsigned long kNoID = static_cast<unsigned long>(-1);

// Advances the current scope's progress dialog by one; with no app or no scope it does nothing, so
// any loop may call it.
void IncCurScope() {
    if (gApp)
        if (CDlgProgress* dialog = gApp->GetCurScope()) dialog->Inc(false, false, false);
}

// The song ID arrives as a long and is cast back to the unsigned ID the list keys on.
bool HoldsSong(CPlayList* list, long songID) {
    return list->GetPLI_ID(static_cast<unsigned long>(songID)) != kNoPLI;
}

// Refreshes the summary, then reselects the saved current item once: a saved index of 3 picks
// sorted item 2, and the index is reset to -2 so a second pass only refreshes.
void RestoreCurrent(CPlayList* list) {
    list->UpdateSummary();
    const long saved = list->GetSavedCurIndex();
    if (saved == -2) return;
    list->SetCurPliP(list->GetIndSortedItem(saved - 1));
    list->SetSavedCurIndex(-2);
}

} // namespace

// ---------------------------------------------------------------------------
// Songs

int CSongDatabase::ForEachSong(SDB_ForEachType type, void* data, bool live) {
    // data is cast according to type, so each caller must pass the pointer kind its type expects.
    auto action = [this, type, data](CSong* song) {
        switch (type) {
        case SDB_ForEachType_SAVE:
            SaveSong(song, static_cast<CPW_TaskRec*>(data));
            break;
        case SDB_ForEachType_ADD_TO_LIST: {
            auto* list = static_cast<CPlayList*>(data);
            // The library list takes only saved songs; any other list takes every song.
            if (list->GetSourceType() == kSourceDB_LIBRARY && !song->Is_Saved_Song(true)) break;
            list->AddItem1(song->GetSongID(), kNoID, SDB_kPLItem_SONG, kNoID, SDB_Index_NONE, false);
            IncCurScope();
            break;
        }
        case SDB_ForEachType_DISPOSE:
            if (gApp && gApp->IsShutdown()) IncCurScope();
            song->Dispose();
            break;
        case SDB_ForEachType_VERIFY:
            Verify_CB(static_cast<SDB_VerifyRec*>(data), SDB_VerifyRec::kSong, song->GetSongID(), nullptr);
            break;
        case SDB_ForEachType_CALLBACK:
            // Only saved songs reach the callback, checked with Is_Saved_Song(false) rather than
            // the stricter check used for adding.
            if (song->Is_Saved_Song(false)) (*static_cast<SDB_SongCallback*>(data))(song);
            break;
        case SDB_ForEachType_COLLECT_IDS:
            static_cast<std::vector<unsigned long>*>(data)->push_back(song->GetSongID());
            break;
        default:
            break;
        }
    };

    int err;
    if (IsPreemptiveThread()) {
        // From a worker: IDs first, then each song looked up under the lock.
        err = CallMapped([&] {
            std::vector<unsigned long> ids;
            // The IDs are copied first, so a song gone before its turn makes GetSong answer null
            // and is skipped.
            GetAllSongsVec(ids);
            for (unsigned long id : ids)
                if (CSong* song = GetSong(id)) action(song);
            return 0;
        });
        if (err == -1) err = 0;
    } else {
        err = i_songMap.ForEach([&](unsigned long, CSong* song) { action(song); }, live);
        if (err) FilterErr(err);
    }
    if (type == SDB_ForEachType_DISPOSE) {
        // Songs that failed to unregister themselves are dropped too.
        SS_ASSERT(size(kSize_ALL) == 0);
        i_songMap.clear();
    }
    return err;
}

// ---------------------------------------------------------------------------
// Playlists

int CSongDatabase::ForEachPlayList(SDB_ForEachType type, void* data) {
    auto action = [this, type, data](CPlayList* list) {
        switch (type) {
        case SDB_ForEachType_SAVE:
            list->Save(static_cast<bool*>(data));
            break;
        case SDB_ForEachType_IS_SAVING: {
            bool* flag = static_cast<bool*>(data);
            // Once one list answers true the flag stays true, so the result is whether any list is
            // saving.
            if (!*flag) *flag = list->IsSaving();
            break;
        }
        case SDB_ForEachType_REMOVE_SONG:
            // data points to a long song ID, removed from every list through its selection.
            list->RemoveItemThruSelection(static_cast<unsigned long>(*static_cast<long*>(data)));
            break;
        case SDB_ForEachType_DELETE_BURN_IMAGE:
            // Only lists holding the song lose their burn image.
            if (HoldsSong(list, *static_cast<long*>(data))) list->DeleteBurnImage();
            break;
        case SDB_ForEachType_UPDATE_SUMMARY:
            if (HoldsSong(list, *static_cast<long*>(data))) list->UpdateSummary();
            break;
        case SDB_ForEachType_RESTORE_CUR:
            RestoreCurrent(list);
            break;
        case SDB_ForEachType_IN_OTHER_LIST: {
            // The library itself is skipped, so the answer concerns other lists only.
            if (list->GetSourceType() == kSourceDB_LIBRARY) break;
            auto* rec = static_cast<SDB_InOtherListRec*>(data);
            *rec->foundP = HoldsSong(list, rec->songID);
            if (*rec->foundP) throw -1;
            break;
        }
        case SDB_ForEachType_CLEAR_CD:
            if (list->Is_CD_PlayList()) list->RemoveAll();
            break;
        case SDB_ForEachType_DISPOSE_SINGER_LISTS:
            // Singer lists and rotations fall through to the same disposal as DISPOSE; other lists
            // are kept.
            if (!list->IsSingerList() && !list->IsRotation(true)) break;
            [[fallthrough]];
        case SDB_ForEachType_DISPOSE:
            // A shadow goes with the list it copies.
            if (list != i_keepPlP && !list->Is_Shadow_Of_Another()) delete_CPlayLstP(list);
            break;
        case SDB_ForEachType_SET_DIRTY:
            CPlayList::SetDirty(list, *static_cast<bool*>(data));
            break;
        case SDB_ForEachType_VERIFY: {
            auto* rec = static_cast<SDB_VerifyRec*>(data);
            // Once i_doneB is set the remaining lists are passed over, though the loop still
            // visits them.
            if (!rec->i_doneB) Verify_CB(rec, SDB_VerifyRec::kPlaylist, list->GetID(), list);
            break;
        }
        case SDB_ForEachType_RESTORE_CUR_HOST:
            if (list->IsKaraokeHostList()) RestoreCurrent(list);
            break;
        case SDB_ForEachType_UPDATE_SORT: {
            auto* rec = static_cast<SDB_UpdateSortRec*>(data);
            list->UpdateSortList(rec->key, static_cast<unsigned long>(rec->songID));
            break;
        }
        case SDB_ForEachType_PURGE_SORT:
            list->PurgeSortList(*static_cast<UInt32*>(data), true);
            break;
        case SDB_ForEachType_SHADOW_UPDATE: {
            if (!list->Is_Shadowed_Playlist()) break;
            // The lists the rotation state does not use are left alone.
            const bool skip = i_manualRotationB ? list->IsRotation(false) : list->IsManualRotation();
            if (!skip) list->Shadow_Update(false);
            break;
        }
        default:
            break;
        }
    };

    return i_playListMap.ForEach(
        [&](unsigned long id, CPlayList*) {
            // The entry's pointer is not trusted: an earlier action may have
            // destroyed the list.
            CPlayList* list;
            // The sources list is taken from i_sourcesPlP instead of the map lookup.
            if (id == SDB_kSourcesID) {
                list = i_sourcesPlP;
                SS_ASSERT(list);
            } else {
                list = i_playListMap.find(id);
            }
            // A list missing from the map or already deleting is skipped.
            if (!list || list->IsDeleting()) return;
            action(list);
        },
        false);
}

// ---------------------------------------------------------------------------
// Singers

int CSongDatabase::ForEachSinger(SDB_ForEachType type, void* data) {
    // Answers whether to go on.
    auto action = [this, type, data](CSinger* singer) -> bool {
        switch (type) {
        case SDB_ForEachType_SAVE:
            // Graphics idle on the main thread before each singer is saved.
            IdleGraphics_IfMain("SDB_ForEachType_SAVE");
            SaveSinger(singer);
            break;
        case SDB_ForEachType_IS_SAVING: {
            bool* flag = static_cast<bool*>(data);
            if (!*flag) *flag = singer->IsSaving();
            break;
        }
        case SDB_ForEachType_MARK_PROPERLY_HERE: {
            // A present singer with no item in the KJ rotation is not here;
            // the rotation never makes an absent one present.
            auto* kjRotation = static_cast<CPlayList*>(data);
            // Without a KJ rotation list, no singer changes.
            if (singer->GetPresent() && kjRotation && kjRotation->GetPLI_ID(singer->GetSingerID()) == kNoPLI)
                singer->SetPresent(false);
            break;
        }
        case SDB_ForEachType_MARK_HERE: {
            // data is the set of singer IDs that should be present; presence is brought into line
            // with it both ways.
            const bool listed = static_cast<std::set<unsigned long>*>(data)->count(singer->GetSingerID()) != 0;
            if (singer->GetPresent() && !listed) {
                singer->SetPresent(false);
            } else if (!singer->GetPresent() && listed) {
                ScMutex critical(&singer->i_metaCritical);
                const bool wasAdding = singer->i_addingToLibB;
                // i_addingToLibB is raised only for this SetPresent call and put back to its
                // earlier value while i_metaCritical is held.
                singer->i_addingToLibB = true;
                singer->SetPresent(true);
                singer->i_addingToLibB = wasAdding;
            }
            break;
        }
        case SDB_ForEachType_ADD_TO_LIST:
            static_cast<CPlayList*>(data)->AddItem1(singer->GetSingerID(), kNoID, SDB_kPLItem_SINGER, kNoID,
                                                    SDB_Index_NONE, false);
            IncCurScope();
            break;
        case SDB_ForEachType_DISPOSE:
            IncCurScope();
            // The singer leaves the map before deletion; the loop has already moved past its
            // entry.
            RemoveSinger(singer);
            delete singer;
            break;
        case SDB_ForEachType_OPEN_TWIRLED: {
            CPlayList* own = singer->GetPlayList();
            ILibraryUi* ui = GetUi();
            // Only a twirled singer whose own list has an ID and already exists in the UI's
            // sources is opened.
            if (!singer->GetTwirled() || !own || own->GetID() == SDB_kUninitializedID || !ui ||
                !ui->ItemExists(kBW_Sources, own->GetID()))
                break;
            try {
                // A UI failure is swallowed so the singer still has its dirty flag cleared.
                ui->SetItemOpen(kBW_Sources, own->GetID(), true);
            } catch (...) {
            }
            singer->SetDirty(false);
            break;
        }
        case SDB_ForEachType_ANY_TWIRLED:
            if (singer->GetTwirled()) {
                *static_cast<bool*>(data) = true;
                // The first twirled singer ends the loop; data is only ever set true, so the
                // caller starts it false.
                return false;
            }
            break;
        case SDB_ForEachType_SET_DIRTY:
            singer->SetDirty(*static_cast<bool*>(data));
            break;
        case SDB_ForEachType_VERIFY:
            Verify_CB(static_cast<SDB_VerifyRec*>(data), SDB_VerifyRec::kSinger, singer->GetSingerID(), nullptr);
            break;
        case SDB_ForEachType_UPDATE_PARENT_IDS:
            singer->UpdateListsParentIDs();
            break;
        case SDB_ForEachType_PRESENT:
        case SDB_ForEachType_ABSENT:
            // PRESENT collects present singers and ABSENT absent ones into the vector in data.
            if (singer->GetPresent() == (type == SDB_ForEachType_PRESENT))
                static_cast<std::vector<CSinger*>*>(data)->push_back(singer);
            break;
        case SDB_ForEachType_FIND_NAME: {
            auto* rec = static_cast<SDB_FindNameRec*>(data);
            SuperString name = singer->GetName();
            // The name is recovered on a copy, leaving the singer's own name untouched.
            name.Recover();
            if (CFStringEqual(name.ref(), rec->name.ref(), false)) {
                rec->singerP = singer;
                // The first matching singer is kept in rec and ends the loop.
                return false;
            }
            break;
        }
        default:
            break;
        }
        return true;
    };

    // The successor is taken first: an action may destroy its singer.
    int err = CallMapped([&] {
        for (auto it = i_singerMap.begin(); it != i_singerMap.end();) {
            CSinger* singer = it->second;
            ++it;
            // A false answer from an action ends the loop with no error.
            if (!action(singer)) break;
        }
        return 0;
    });
    // A -1 stop code answers 0; any other code is passed on.
    return err == -1 ? 0 : err;
}
