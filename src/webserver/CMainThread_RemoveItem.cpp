/*
 * Looks up the list and the singer that the request names, passing over the reserved IDs. It then
 * either deletes the singer from the venue's list or deletes one item of the singer's own list.
 * The result code is written through the caller's pointer, when there is one.
 */
#include "webserver/CMainThread_RemoveItem.h"

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"

namespace {
// The IDs a phone may name: none of the reserved ones (-1 the current
// singer, -2 none).
bool Reserved(unsigned long id) { return id == static_cast<unsigned long>(-1) || id == static_cast<unsigned long>(-2); }
} // namespace

void CMainThread_RemoveItem::operator()() {
    // 4 remains when the list and the singer both exist but the list is neither the venue's list
    // nor that singer's own list.
    short result = 4;
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db && !Reserved(i_playListID) ? db->GetPlayList(i_playListID) : nullptr;
    CSinger* singer = list && !Reserved(i_singerID) ? db->GetSinger(i_singerID) : nullptr;
    if (!list) {
        result = 5;
    } else if (!singer) {
        result = 2;
    } else if (list->GetSourceType() == kSourceDB_VENUE) {
        // No question: the KJ's password was checked by the caller.
        bool asked = true;
        bool reported = true;
        db->DeleteSinger(singer, &asked, &reported);
        // DeleteSinger gives back no status here, so a singer still found by ID afterwards is
        // taken as a failure.
        if (db->GetSinger(i_singerID)) {
            Logf("Can't delete singer error: %s\n", "the singer's folder could not be moved to the trash");
            result = 6;
        } else {
            result = 1;
        }
    } else if (list->IsSingerPlaylist(true) && list->GetSinger() == singer) {
        CPlayList* target = list;
        // With manual rotation on, a singer's list for tonight is edited through the manual
        // rotation playlist, when the library has one, and the item index is looked up there.
        if (db->i_manualRotationB && list->GetSourceType() == kSourceDB_SINGER_PL_TONIGHT)
            if (CPlayList* manual = db->GetManualRotationPlaylist()) target = manual;
        CPlayList* playing = db->GetPlayingPlayList(true);
        CPlayListItem* current = playing ? playing->GetCurPliP() : nullptr;
        CPlayListItem* item = target->GetPLItem_By_PLI_Index(static_cast<long>(i_itemID));
        // The item is left alone only when the playing list's current item belongs to this singer
        // and has the same song; an index with no item still reports done, with nothing deleted.
        if (current && item && current->GetPlSinger(true) == singer && current->GetSongID() == item->GetSongID()) {
            result = 3;
        } else {
            if (item) target->DeleteItem(i_itemID);
            result = 1;
        }
    }
    if (i_resultP) *i_resultP = result;
}
