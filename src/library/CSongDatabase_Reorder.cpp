// Reordering a list's items by hand: drops in the tracks list, the singers'
// web server and the rotation. The song that plays is protected, the
// rotation kept consistent and, with manual rotation on, a singer's songs
// change places inside that singer's own slots of the manual rotation.

#include <algorithm>
#include <utility>
#include <vector>

#include "files/ModifierKeys.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "songs/CSong.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

constexpr UInt32 kKey_SortIndex = FourCC("stIx");
constexpr long kIndexNone = long(SDB_Index_NONE);

// A worker's reordering runs on the main thread; the worker waits for it.
class CReorderPlayListItem : public CMainThreadProc {
public:
    CReorderPlayListItem(CSongDatabase* db, CPlayList* list, unsigned long target, long from, long to, bool rebuild)
        : CMainThreadProc("reorder pli", true), i_dbP(db), i_listP(list), i_target(target), i_from(from), i_to(to),
          i_rebuildB(rebuild) {
        i_useMainQueB = true;
    }
    void operator()() override { i_result = i_dbP->ReorderPlayListItem(i_listP, i_target, i_from, i_to, i_rebuildB); }

    CSongDatabase* i_dbP;
    CPlayList* i_listP;
    unsigned long i_target;
    long i_from;
    long i_to;
    bool i_rebuildB;
    bool i_result = false;
};

// The Option key, or Ctrl+Shift where the window manager takes Alt-drags.
bool OptionHeld() {
    return check_key_down(kKeyMask_Option) || check_key_down(kKeyMask_Command | kKeyMask_Shift);
}

// The application's graphics idle stays off for a scope.
struct ScNoGraphicsIdle {
    bool i_oldB = gApp ? std::exchange(gApp->i_idleGraphicsB, false) : true;
    ~ScNoGraphicsIdle() {
        if (gApp) gApp->i_idleGraphicsB = i_oldB;
    }
};

// The item IDs of the manual rotation's entries sung by the singer, in
// the rotation's order, and how many of them lie at or before its current
// entry.
std::vector<unsigned long> SingerEntries(CPlayList* manual, unsigned long singerID, long* upToCurrent) {
    std::vector<unsigned long> ids;
    long before = 0;
    bool pastCurrent = manual->GetCurPliP() == nullptr;
    for (long n = 0; n < long(manual->size()); ++n) {
        CPlayListItem* item = manual->GetIndSortedItem(n);
        if (!item) continue;
        if (item->GetSongSingerID() == singerID) {
            ids.push_back(item->GetItemID());
            if (!pastCurrent) ++before;
        }
        if (item == manual->GetCurPliP()) pastCurrent = true;
    }
    if (upToCurrent) *upToCurrent = before;
    return ids;
}

// Moves the singer's entry at one place of the collected order to another
// and hands the order to the manual rotation. False when a place lies
// outside the singer's entries.
bool MoveSingerEntry(CPlayList* manual, CSinger* singer, long from, long to) {
    std::vector<unsigned long> ids = SingerEntries(manual, singer->GetSingerID(), nullptr);
    if (from < 0 || to < 0 || from >= long(ids.size()) || to >= long(ids.size())) return false;
    const unsigned long moved = ids[size_t(from)];
    ids.erase(ids.begin() + from);
    ids.insert(ids.begin() + to, moved);
    manual->ReorderSingerSongs(singer, ids);
    return true;
}

} // namespace

SuperString CSongDatabase::GetCantReorderCurrentSongStr() {
    return SSLocalize("Can't re-order the currently playing song");
}

bool CSongDatabase::ReorderPlayListItem(CPlayList* list, unsigned long targetItemID, long fromIndex, long toIndex,
                                        bool rebuildRotation) {
    if (fromIndex == -1 || !list) return false;
    if (IsPreemptiveThread()) {
        CReorderPlayListItem reorder(this, list, targetItemID, fromIndex, toIndex, rebuildRotation);
        reorder.call(kCMT_Sync);
        return reorder.i_result;
    }
    const bool indexForm = targetItemID == SDB_kUninitializedID;
    CPlayList* manual = i_manualRotationB ? GetPlayListOfType(kSourceDB_MANUAL_ROTATION) : nullptr;
    CPlayList* updated = list;
    SDB_Selection moved(list);
    bool reselect = false;
    bool done = true;

    const auto refuse = [&] {
        StatusPrintf("%s", GetCantReorderCurrentSongStr().utf8_cstr());
        return false;
    };

    if (list->GetSourceType() == kSourceDB_SINGER_PL_TONIGHT && manual && manual != list) {
        // The singer's slots in the manual rotation keep their places; only
        // the songs after the current entry change slots.
        CSinger* singer = list->GetSinger();
        if (!singer) {
            AssertAlert("singerP", __FILE__, __LINE__);
            return false;
        }
        long sung = 0;
        SingerEntries(manual, singer->GetSingerID(), &sung);
        done = MoveSingerEntry(manual, singer, sung + fromIndex, sung + toIndex);
        updated = manual;
    } else {
        CPlayListItem* target = indexForm ? (toIndex >= 0 ? list->GetIndSortedItem(toIndex) : nullptr)
                                          : list->GetPLItem(targetItemID);
        const bool dropAtEnd = toIndex == long(list->size());
        if (target || dropAtEnd) {
            if (indexForm) {
                CPlayListItem* item = fromIndex >= 0 ? list->GetIndSortedItem(fromIndex) : nullptr;
                if (!item) return refuse();
                moved.Insert(item->GetPLI_ID());
            } else {
                moved = list->GetSelection();
            }

            // The song playing from the KJ rotation stays where it is in its
            // singer's Tonight list.
            CPlayList* kj = GetPlayListOfType(kSourceDB_KJ_ROTATION);
            if (list->GetSourceType() == kSourceDB_SINGER_PL_TONIGHT && i_curPlayListP && i_curPlayListP == kj)
                if (CPlayListItem* kjItem = kj->GetCurPliP()) {
                    CSong* song = kjItem->GetSong(false);
                    const long state = song ? song->GetLoadState() : 0;
                    if (song && (state == 2 || state == 3)) {
                        if (target && target->GetSongID() == song->GetSongID()) return refuse();
                        CPlayListItem* own = list->GetPLItem(song);
                        const bool movesIt = own && moved.IndexOf(own->GetPLI_ID()) != SDB_Index_NONE;
                        if (movesIt && kjItem->GetSinger() == list->GetSinger()) return refuse();
                    }
                }

            ScNoGraphicsIdle noIdle;
            if (!indexForm) {
                if (list->AffectsRotation()) {
                    if (kj)
                        kj->SetTonightIndex(0);
                    else
                        AssertAlert("kj_plP", __FILE__, __LINE__);
                }
                std::vector<CPlayListItem*> items;
                for (long n = 0; n < long(moved.size()); ++n)
                    if (CPlayListItem* item = moved.GetIndPLItem(n)) items.push_back(item);
                if (manual && items.size() == 1 && target && OptionHeld()) {
                    if (target->GetSongSingerID() != items[0]->GetSongSingerID()) {
                        PostAlert("Must drop on song that references the same singer as the dragged song.");
                        return false;
                    }
                    CSinger* singer = GetSinger(items[0]->GetSongSingerID());
                    done = singer && MoveSingerEntry(manual, singer, items[0]->GetIndex_Sort1() - 1,
                                                     target->GetIndex_Sort1() - 1);
                    updated = manual;
                } else {
                    CPlayList::ScPlaylistBatchUpdate batch(list, true, true);
                    std::sort(items.begin(), items.end(), [](CPlayListItem* a, CPlayListItem* b) {
                        return a->GetIndex_Sort1() < b->GetIndex_Sort1();
                    });
                    const long end = long(list->size()) + 1;
                    long t = target ? target->GetIndex_Sort1() : end;
                    for (CPlayListItem* item : items) {
                        const long from = item->GetIndex_Sort1();
                        // Each lands at position t: one moved down goes past
                        // the item standing there, so a run keeps its order
                        // directly after the target.
                        const long to = std::min(from < t ? t + 1 : t, end);
                        CPlayListItem* again = list->ReorderSong1(from, to);
                        if (again != item) AssertAlert("pliP2 == pliP", __FILE__, __LINE__);
                        if (t < from) ++t;
                    }
                }
                reselect = true;
            } else {
                CPlayListItem* item = moved.GetIndPLItem(0);
                if (item->GetIndex_Sort1() != fromIndex + 1)
                    AssertAlert("drop_before_pliP->GetIndex_Sort1() == oldIndexL + 1", __FILE__, __LINE__);
                list->ReorderSong1(fromIndex + 1, toIndex + 1);
                if (rebuildRotation) {
                    if (kj) kj->SetTonightIndex(0);
                    Rebuild_Rotation_KJ(true);
                    Rebuild_Rotation_Audience(false);
                }
            }
        }
    }

    SDB_Selection changed(updated);
    updated->GetAsSelection(&changed);
    UpdateItems(changed, kKey_SortIndex);
    if (reselect) {
        SetSelection(moved);
        list->UpdateSummary();
    }
    if (done) PreCache();
    return done;
}

bool CSongDatabase::ReorderSelection(unsigned long targetItemID) {
    if (!IsMainThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    if (!list) {
        AssertAlert("plP", __FILE__, __LINE__);
        return false;
    }
    return ReorderPlayListItem(list, targetItemID, kIndexNone, kIndexNone, false);
}

bool CSongDatabase::ReorderRotation(unsigned long targetItemID) {
    const bool old = std::exchange(i_noPreCacheB, true);
    CPlayList* kj = GetPlayListOfType(kSourceDB_KJ_ROTATION);
    if (!kj) AssertAlert("kj_plP", __FILE__, __LINE__);
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    const bool done = list && ReorderPlayListItem(list, targetItemID, kIndexNone, kIndexNone, false);
    Rebuild_Rotation_Audience(false);
    if (kj) kj->SetDirty(true);
    i_noPreCacheB = old;
    PreCache();
    return done;
}
