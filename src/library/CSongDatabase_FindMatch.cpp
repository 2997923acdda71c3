// Is this song already in the library as another record? Asked before a
// playing song is swapped for a better library copy, when the importer meets
// a file whose song may exist, and by the cache purge. Store songs are never
// the answer.

#include <algorithm>
#include <optional>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSetMetaTemp.h"
#include "songs/CSongMeta.h"
#include "songs/CSortSpec.h"

namespace {

constexpr UInt32 kKey_Name = FourCC("name");
constexpr UInt32 kKey_Rendition = FourCC("rdtn");
constexpr int kFind_NameAlbumTrack = 1;

bool IsReservedID(unsigned long id) {
    return id == SDB_kUninitializedID || id == static_cast<unsigned long>(-1);
}

} // namespace

CSong* CSongDatabase::FindMatchingSong(CSong* song, CPlayListItem** outItem, SDB_FindMatchSongType mode,
                                       bool dontFindSelf, SDB_SourceType sourceType) {
    if (!song) return nullptr;
    CPlayList* source = GetSourceByType(sourceType);
    CSong* found = nullptr;
    CPlayListItem* foundItem = nullptr;

    if (source && mode == kFindMatch_NameAlbumTrack) {
        found = source->Find(kFind_NameAlbumTrack, song->GetName(kCS_Name_Plain | kCS_Name_FileSafe),
                             song->GetAlbum(true), song->GetTrack(), &foundItem);
        if (outItem) *outItem = foundItem;
    } else if (source && mode == kFindMatch_NameArtistAlbum) {
        const SDB_Selection sorted = source->GetSortedList(kKey_Name, false);

        // A song outside the source stands in it for the search as an item
        // of its own, which goes again afterwards.
        unsigned long pliID = source->GetPLI_ID(song->GetSongID());
        unsigned long tempPLI = SDB_kUninitializedID;
        bool addedToLibrary = false;
        if (pliID == SDB_kUninitializedID) {
            if (IsReservedID(song->GetSongID())) {
                MT_AddSong(song, static_cast<unsigned long>(-1));
                addedToLibrary = true;
            }
            if (CPlayListItem* temp = source->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG,
                                                       SDB_kUninitializedID, long(SDB_Index_NONE), false))
                pliID = tempPLI = temp->GetPLI_ID();
        }
        std::optional<CSetAlbumCDGTemp> cdgAlbum;
        if (dontFindSelf) cdgAlbum.emplace(song);

        // The items of the same name, artist and album.
        CM_SortSpec byName;
        byName.Init(kKey_Name, true);
        const SDB_ItemVec& ids = sorted.GetItemVec();
        const auto range = std::equal_range(ids.begin(), ids.end(), uint64_t(pliID), [&](uint64_t a, uint64_t b) {
            return source->Compare(a, b, byName) < 0;
        });
        SDB_Selection candidates(source);
        {
            SDB_Selection::ScWriteableItemVec write(candidates, true);
            write.GetItemVec().assign(range.first, range.second);
        }

        // Of those, the ones of the same rendition, name, album, artist and
        // track.
        CM_SortSpec byRendition;
        byRendition.Init(kKey_Rendition, true);
        std::vector<uint64_t> kept;
        for (uint64_t id : candidates.GetItemVec()) {
            CPlayListItem* item = source->GetPLItem(id);
            if (!item) {
                AssertAlert("!is_null_CPLItemP(pliP)", __FILE__, __LINE__);
                continue;
            }
            if (tempPLI != SDB_kUninitializedID && item->GetSongID() == song->GetSongID()) continue;
            CSong* other = item->GetSong(false);
            if (!other) {
                AssertAlert("songP", __FILE__, __LINE__);
                kept.push_back(id);
                continue;
            }
            if (other->GetMeta()->Compare(song->GetMeta(), byRendition) != 0) continue;
            if (other == song && dontFindSelf) continue;
            kept.push_back(id);
        }

        if (tempPLI != SDB_kUninitializedID)
            source->DeleteItem_AndRemove(tempPLI, addedToLibrary ? song->GetSongID() : SDB_kUninitializedID);
        cdgAlbum.reset();

        if (!kept.empty()) {
            foundItem = source->GetPLItem(kept.front());
            if (!foundItem)
                AssertAlert("search_pliP", __FILE__, __LINE__);
            else
                found = foundItem->GetSong(false);
            if (outItem) *outItem = foundItem;
        }
    } else if (mode == kFindMatch_PurchaseCode) {
        // Nothing asks for it: the purchase-code order and the name range
        // that would be looked up in it do not agree.
        AssertAlert("mode != kFindMatch_PurchaseCode", __FILE__, __LINE__);
    }

    {
        const SuperString artist = found ? found->GetMeta()->GetAsString(FourCC("arts")) : SuperString();
        Logf("Searching DB for existing \u201c%s\u201d\t\t%s Found \u201c%s\u201d.\n",
             song->GetName(kCS_Name_Plain).utf8_cstr(), found ? "" : "Not", artist.utf8_cstr());
    }
    if (found && (found->Is_In_MusicStore() || (dontFindSelf && found == song))) {
        if (outItem) *outItem = nullptr;
        return nullptr;
    }
    return found;
}
