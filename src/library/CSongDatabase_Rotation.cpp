// The singer rotation: which singer sings next. The KJ rotation holds one
// singer item per singer taking part, in the order the KJ arranged them,
// each with the song the singer sings on his turn; the audience rotation is
// rebuilt from it and every singer's Tonight list, cycle by cycle from the
// singer on turn, and is what the singers see. While manual rotation is on,
// a list arranged by hand replaces both and these rules change nothing.
// Main thread only.

#include <algorithm>
#include <set>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Song ID meaning "no song". SongIDOf gives it for a null song, the KJ rebuild stores it for a
// singer with nothing to sing, and the audience rebuild treats it as a singer's list having run
// out at that index.
constexpr unsigned long kNoSong = static_cast<unsigned long>(-1);
constexpr int kPush_AudienceRebuilt = 6;
// When this preference is true, AddSingerToRotation puts a newcomer before the singer on turn
// instead of at the end of the KJ rotation.
const char* const kPref_LessDumb = "Rotation Type: false: dumb, true: less dumb";

// True once startup is over, or when there is no application object. Selection, UI refresh and
// auto play wait for it.
bool StartupOver() {
    return !gApp || !gApp->IsStartup();
}

// The list's items in rotation order ('stIx' ascending).
std::vector<CPlayListItem*> RotationOrder(CPlayList* list) {
    std::vector<CPlayListItem*> items;
    // Items whose playlist-item ID no longer resolves are skipped, so the vector can be shorter
    // than the list.
    const SDB_Selection order = list->GetSortedList(CM_Key_SORT_INDEX, false);
    for (uint64_t pliID : order.GetItemVec())
        if (CPlayListItem* item = list->GetPLItem_By_PLI_Index(long(pliID))) items.push_back(item);
    return items;
}

unsigned long SongIDOf(CSong* song) {
    return song ? song->GetSongID() : kNoSong;
}

} // namespace

// ---------------------------------------------------------------------------
// Rebuilding

void CSongDatabase::Rebuild_Rotation_KJ(bool keepSungSongs) {
    // Manual rotation replaces this list, and a finishing song must not have the rotation's songs
    // changed under it.
    if (i_songFinishingB || i_manualRotationB) return;
    AssertMainThread_PleaseCrash();
    Log("rebuilding (KJ) Rotation");
    CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION);
    if (!kj) {
        AssertAlert("kjP", __FILE__, __LINE__);
        return;
    }
    CPlayListItem* current = kj->GetCurPliP();
    // Sort positions start at 1. With no current item, turn is 0, so no singer counts as having
    // sung this cycle, and the first item in order is the one on turn.
    const long turn = current ? current->GetIndex_Sort1() : 0;
    bool onTurn = true;
    bool changed = false;
    for (CPlayListItem* item : RotationOrder(kj)) {
        CSinger* singer = item->GetSinger();
        if (!singer) {
            AssertAlert("singerP", __FILE__, __LINE__);
            continue;
        }
        unsigned long songID;
        // Example: current at position 3 and Tonight index 2. Items 1 and 2 are skipped when
        // keepSungSongs is set, else they get their last song. Item 3 gets song 2 and items 4
        // onward get song 0.
        if (item->GetIndex_Sort1() < turn) {
            // He had his turn this cycle.
            if (keepSungSongs) continue;
            songID = SongIDOf(singer->GetIndSong(-1));
        } else {
            songID = SongIDOf(singer->GetIndSong(onTurn ? long(kj->GetTonightIndex()) : 0));
            onTurn = false;
        }
        // Writing only on a difference keeps the list clean when nothing changed.
        if (songID != item->GetSongID(true)) {
            item->SetSongID(songID);
            changed = true;
        }
    }
    if (changed) kj->SetDirty(true);
    kj->Shadow_Update(false);

    // The UI is touched only while the KJ rotation is the selected list. The named columns are
    // marked changed and then every item is redrawn.
    if (StartupOver() && i_cur_selP && i_cur_selP->GetPlayList() == kj) {
        if (ILibraryUi* ui = GetUi())
            for (const char* key : {"name", "SNGR", "drtn", "nick", "albm", "PICH", "Duet", "DueS"})
                ui->AddChangedProperty(kBW_Tracks, CharToOSType(key));
        SDB_Selection all(kj);
        kj->GetAsSelection(&all);
        UpdateItems(all, 0);
    }
}

void CSongDatabase::Rebuild_Rotation_Audience(bool updateSummary) {
    // A rebuild already in progress, or manual rotation, makes this a no-op.
    if (i_rebuildingAudienceB || i_manualRotationB) return;
    AssertMainThread_PleaseCrash();
    // Rebuilds asked for by the changes below return at once.
    ScMetaFlag rebuilding(i_rebuildingAudienceB, true);
    CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION);
    CPlayList* audience = GetSourceByType(kSourceDB_ROTATION);
    if (!kj || !audience) return;
    // Recorded before the clear, so auto play only starts when the rotation goes from empty to
    // filled.
    const bool wasEmpty = audience->size() == 0;
    std::vector<CPlayListItem*> order = RotationOrder(kj);
    Log("rebuilding (audience) Rotation");
    {
        // The audience lock is held from the clear until the current item is set, so code taking
        // the same lock never sees the list half built.
        CPlayList::ScPlaylistBatchUpdate kjBatch(kj, true, true);
        ScMutex lock(&i_audienceLock);
        audience->Clear();
        ILibraryUi* ui = GetUi();
        if (ui && audience->IsSelected()) ui->ClearItemMap(kBW_Tracks);

        // The cycles start with the singer on turn.
        if (CPlayListItem* current = kj->GetCurPliP()) {
            // Example: order A B C D with C current becomes C D A B. A current item not found
            // leaves the order as it is.
            auto at = std::find(order.begin(), order.end(), current);
            if (at != order.end()) std::rotate(order.begin(), at, order.end());
        }
        const long tonight = kj->GetTonightIndex();
        // Each pass adds every singer's song for that cycle. The loop stops at the first cycle in
        // which no singer had a song, and placeholders for songless singers do not keep it going.
        for (long cycle = 0;; ++cycle) {
            bool added = false;
            const bool listWithoutSong = PrefBool("Singer with no song still gets listed in Rotation", false);
            for (CPlayListItem* item : order) {
                CSinger* singer = item->GetSinger();
                if (!singer) {
                    AssertAlert("singerP", __FILE__, __LINE__);
                    continue;
                }
                // The singer on turn is tonight songs into his list: his
                // later cycles go on from there, the others' from their first.
                const long index = item == order.front() ? tonight + cycle : cycle;
                // Example: Tonight index 2 gives the front singer indexes 2, 3, 4 and the others
                // 0, 1, 2 over cycles 0 to 2.
                const unsigned long songID = SongIDOf(singer->GetIndSong(index));
                if (songID != kNoSong) {
                    audience->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, songID,
                                       long(SDB_Index_NONE), false);
                    added = true;
                } else if (listWithoutSong) {
                    audience->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoSong,
                                       long(SDB_Index_NONE), false);
                }
            }
            if (!added) break;
        }
        // The first item in sort order becomes current. After startup it is also the only item
        // selected.
        audience->SetCurPliP(audience->GetIndSortedItem(0));
    }

    if (CPlayListItem* first = audience->GetCurPliP()) {
        if (StartupOver()) {
            SDB_Selection sel(audience);
            {
                SDB_Selection::ScWriteableItemVec write(sel, true);
                write.GetItemVec().push_back(first->GetPLI_ID());
            }
            SetSelection(sel);
        }
        CSong* song = GetCurSong();
        // Auto play starts only if the preference is on, the audience list was empty before,
        // startup is over and no song is playing.
        if (PrefBool("Auto play rotation", false) && wasEmpty && StartupOver() &&
            (!song || !song->IsPlaying())) {
            // Setting the current list to the KJ rotation before the simulated Next makes playback
            // advance through the rotation.
            i_curPlayListP = kj;
            SimulateClick(kBW_Next, true, false);
        }
    }
    if (updateSummary) audience->UpdateSummary();
    audience->Shadow_Update(false);
    // The hook is optional, so it is tested before the call.
    if (Hooks().pushNotify) Hooks().pushNotify(kPush_AudienceRebuilt);
}

// The KJ songs are refreshed first, then the audience list is rebuilt from the KJ order and
// current item.
void CSongDatabase::Rebuild_Rotation_Both(bool updateSummary) {
    Rebuild_Rotation_KJ(true);
    Rebuild_Rotation_Audience(updateSummary);
}

// ---------------------------------------------------------------------------
// Joining and leaving

void CSongDatabase::AddSingerToRotation(unsigned long singerID) {
    if (i_manualRotationB) return;
    AssertMainThread_PleaseCrash();
    CPlayList* venue = GetSourceByType(kSourceDB_VENUE);
    if (!venue) AssertAlert("plP", __FILE__, __LINE__);
    CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION);
    if (!kj) {
        AssertAlert("kj_plP", __FILE__, __LINE__);
        return;
    }
    if (!GetSinger(singerID)) {
        AssertAlert("singerP", __FILE__, __LINE__);
        return;
    }
    // Twice in the rotation he would sing twice a cycle.
    if (kj->GetPLI_ID(singerID) != SDB_kUninitializedID) return;
    // "Less dumb": a newcomer waits for the end of the cycle in progress,
    // just before the singer on turn.
    long position = long(SDB_Index_NONE);
    CPlayListItem* current = kj->GetCurPliP();
    // With no current item, or with the first singer on turn, position stays at none and the
    // newcomer is appended, which is also the end of the cycle.
    if (PrefBool(kPref_LessDumb, false) && StartupOver() && current && current->GetIndex_Sort1() != 1)
        position = current->GetIndex_Sort1();
    // Added with no song; the KJ rebuild that follows gives the singer his song.
    kj->AddItem1(singerID, SDB_kOrphanID, SDB_kPLItem_SINGER, kNoSong, position, false);
    Rebuild_Rotation_KJ(true);
    Rebuild_Rotation_Audience(false);
    kj->SetDirty(true);
}

void CSongDatabase::RemoveSingerFromRotation(unsigned long singerID) {
    if (i_manualRotationB) return;
    AssertMainThread_PleaseCrash();
    if (!GetSourceByType(kSourceDB_VENUE)) AssertAlert("singer_plP", __FILE__, __LINE__);
    CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION);
    if (!kj) {
        AssertAlert("kjP", __FILE__, __LINE__);
        return;
    }
    Log("Removing singer from Rotation");
    CPlayListItem* current = kj->GetCurPliP();
    // Removing the singer now playing from the KJ rotation stops his song and moves the current
    // item to the next one. If the next is the same item, the current item stays as it is.
    if (kj == i_curPlayListP && current && current->GetPLIType() == SDB_kPLItem_SINGER &&
        current->GetItemID() == singerID) {
        const unsigned long next = kj->GetPrevNextID(current->GetPLI_ID(), false, false);
        StopSong(GetCurSong(), false, false);
        if (next != current->GetPLI_ID()) kj->SetCurPliP(kj->GetPLItem_By_PLI_Index(long(next)));
    }
    const unsigned long pliID = kj->GetPLI_ID(singerID);
    // A singer not in the rotation leaves only the stop above done.
    if (pliID == SDB_kUninitializedID) return;
    CPlayList::ScPlaylistBatchUpdate batch(kj, true, true);
    kj->DeleteItem(pliID);
    // During startup the table refresh and audience rebuild are skipped.
    if (StartupOver()) {
        if (ILibraryUi* ui = GetUi()) ui->RefreshTableView(false);
        Rebuild_Rotation_Audience(false);
    }
    kj->SetDirty(true);
}

// ---------------------------------------------------------------------------
// Manual rotation

void CSongDatabase::Ensure_Proper_Manual_Rotation() {
    // Creates the list only if none exists. A failed creation adds nothing.
    if (GetPlayListOfType(kSourceDB_MANUAL_ROTATION)) return;
    CPlayList* manual =
        new_CPlayLstP(this, kSourceDB_MANUAL_ROTATION, nullptr, static_cast<unsigned long>(-1));
    if (manual) AddPlayList(manual, false);
}

void CSongDatabase::ToggleManualRotation(bool applyOnly) {
    // With applyOnly the stored flag is applied to the sources without toggling it, and the venue
    // is not marked dirty.
    if (!applyOnly) i_manualRotationB = !i_manualRotationB;
    CPlayList* manual = GetPlayListOfType(kSourceDB_MANUAL_ROTATION);
    bool putIn = false;
    // The audience and KJ rotations leave the sources whenever manual rotation is on. The manual
    // list is added to the sources only on a real toggle.
    if (manual && i_manualRotationB) {
        for (int type : {kSourceDB_ROTATION, kSourceDB_KJ_ROTATION})
            if (CPlayList* list = GetPlayListOfType(type)) list->RemoveFromSources();
        if (!applyOnly) {
            manual->AddToSources();
            putIn = true;
        }
    } else {
        if (manual) manual->RemoveFromSources();
        if (!applyOnly) {
            for (int type : {kSourceDB_ROTATION, kSourceDB_KJ_ROTATION})
                if (CPlayList* list = GetPlayListOfType(type)) list->AddToSources();
            putIn = true;
        }
    }
    // Only a real toggle marks the venue dirty and refreshes the Sources and Repeat controls.
    if (putIn) {
        // The venue's list file keeps the state.
        if (CPlayList* venue = GetSourceByType(kSourceDB_VENUE))
            venue->SetDirty(true);
        else
            AssertAlert("plP", __FILE__, __LINE__);
        if (ILibraryUi* ui = GetUi()) {
            ui->RefreshControl(kBW_Sources);
            ui->RefreshControl(kBW_Repeat);
        }
    }
    // Every playlist's shadow is updated in both modes.
    ForEachPlayList(SDB_ForEachType_SHADOW_UPDATE, nullptr);
}

// Gives null while manual rotation is off, even if the manual list exists.
CPlayList* CSongDatabase::GetManualRotationPlaylist() {
    return i_manualRotationB ? GetPlayListOfType(kSourceDB_MANUAL_ROTATION) : nullptr;
}

// ---------------------------------------------------------------------------
// Presence

void CSongDatabase::MarkSingersProperlyHere() {
    if (i_manualRotationB) {
        std::set<unsigned long> singing;
        std::vector<CPlayListItem*> slots;
        // A result of 0 from GetItemSlots is taken as success. The singers whose songs fill the
        // slots form the set handed to MARK_HERE.
        if (CPlayList* manual = GetManualRotationPlaylist(); manual && manual->GetItemSlots(slots) == 0)
            for (CPlayListItem* item : slots)
                if (item && item->GetSongSingerID() != SDB_kUninitializedID)
                    singing.insert(item->GetSongSingerID());
        ForEachSinger(SDB_ForEachType_MARK_HERE, &singing);
        return;
    }
    CPlayList* kj = GetSourceByType(kSourceDB_KJ_ROTATION);
    // Otherwise the KJ rotation decides who is here. Missing entries are removed from it after the
    // marking.
    ForEachSinger(SDB_ForEachType_MARK_PROPERLY_HERE, kj);
    if (kj) kj->RemoveMissing();
}
