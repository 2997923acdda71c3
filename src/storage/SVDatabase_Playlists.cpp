// Whole playlists in the store: temporary store songs, a list's rows and
// songs, and which lists the store and the library hold.

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "storage/ScSongRowCache.h"

namespace {

// The library list's ID, which GetDBPlaylistLists leaves out of both the library list and the
// store list.
constexpr unsigned long kLibraryID = 1;

// The ID is narrowed through int before widening, as SqlID does for the row statements, so both
// bind the same number for the same ID.
csql::Binds IDBind(unsigned long id) {
    return csql::Binds{qlonglong(int(id))};
}

} // namespace

// The song row cache is forgotten before any change, whatever the type, so no cached row outlives
// the tables it came from. Some cases call this method again with another type.
void SVDatabase::UpdateSongTables(unsigned long plID, UpdateTableType type) {
    if (ScSongRowCache* rows = ScSongRowCache::For(this)) rows->Forget();
    switch (type) {
    case kUpdate_ClearTempMark:
        // The songs stay; only their sTid mark equal to plID is cleared.
        Exec("UPDATE song SET sTid = NULL WHERE sTid = ?", IDBind(plID));
        break;
    // With plID 0, every list ID found in sTid is purged. With any other plID, only that one is
    // purged. All of the deletions run between one begin and commit.
    case kUpdate_PurgeTempStores: {
        std::vector<unsigned long> ids;
        if (plID != 0) {
            ids.push_back(plID);
        } else {
            // All marks are read before any deletion, so the result is never walked while its rows
            // are being removed.
            csql::Result marks = Exec("SELECT DISTINCT sTid FROM song WHERE sTid IS NOT NULL");
            while (marks.Next()) ids.push_back(static_cast<unsigned long>(marks.GetRow().GetInt(0)));
        }
        begin();
        for (unsigned long id : ids) UpdateSongTables(id, kUpdate_DeleteStoreSongs);
        commit();
        break;
    }
    case kUpdate_DeleteStoreSongs:
        // ID 0 is refused with an alert, and nothing is deleted.
        if (plID == 0) {
            AssertAlert("plID", __FILE__, __LINE__);
            break;
        }
        begin();
        // Search and lookup rows are found through the list's playlist rows, so they must go
        // before DeletePlaylistRows removes those rows. The lookup delete runs only if the search
        // delete succeeded.
        if (Exec("DELETE FROM search WHERE EXISTS ( SELECT 1 FROM playlist WHERE playlist.soID = search.soID AND "
                 "playlist.plID = ? )",
                 IDBind(plID))
                .IsOk())
            Exec("DELETE FROM lookup WHERE EXISTS ( SELECT 1 FROM playlist WHERE playlist.soID = lookup.soID AND "
                 "playlist.plID = ? )",
                 IDBind(plID));
        UpdateSongTables(plID, kUpdate_DeletePlaylistRows);
        Exec("DELETE FROM song WHERE plID = ?", IDBind(plID));
        commit();
        break;
    case kUpdate_DeletePlaylistRows:
        Exec("DELETE FROM playlist WHERE plID = ?", IDBind(plID));
        break;
    case kUpdate_RemoveFromLibrary: {
        CSongDatabase* db = CSongDatabase::Get();
        CPlayList* library = db ? db->GetSourceByType(kSourceDB_LIBRARY) : nullptr;
        if (!library) break;
        // The library's rows whose song also appears in list plID. Their piIx values are collected
        // and removed through the library list's own RemoveSelection, not deleted here. A failed
        // query or an empty result removes nothing.
        csql::Result result = Exec("SELECT piIx FROM playlist WHERE plID = ? AND soID in ( SELECT t2.soID FROM "
                                   "playlist t2 WHERE t2.plID = ?)",
                                   csql::Binds{qlonglong(int(library->GetID())), qlonglong(int(plID))});
        if (!result.IsOk()) break;
        SDB_Selection sel(library);
        while (result.Next()) sel.Insert(uint64_t(result.GetRow().GetInt(0)));
        if (!sel.empty()) library->RemoveSelection(sel);
        break;
    }
    default:
        AssertAlert("\"missing switch case\" == NULL", __FILE__, __LINE__);
        break;
    }
}

// The result is true only if a song row carries plID. A failed query leaves it false, and LIMIT 1
// lets at most one row reach the callback.
bool SVDatabase::OwnsSongs(unsigned long plID) {
    bool owns = false;
    ExecEach("SELECT 1 FROM song WHERE plID = ? LIMIT 1", csql::Binds{qlonglong(int(plID))},
             [&](const std::vector<QVariant>&) {
                 owns = true;
                 return false;
             });
    return owns;
}

// Both outputs are cleared first. library comes from the song database's map and is then sorted.
// store is built from StoredListIDs, kept sorted and free of duplicates by inserting at the lower
// bound; for example, IDs 3, 1, 3, 0 give store {3}.
void SVDatabase::GetDBPlaylistLists(bool log, std::vector<unsigned long>& library, std::vector<unsigned long>& store) {
    library.clear();
    store.clear();
    if (CSongDatabase* db = CSongDatabase::Get()) {
        // Every list of songs the library holds, the manual rotation among
        // them: a list left out would count as one only the store has, and
        // lose its rows. Not the library list, whose rows the load builds
        // itself, nor a frozen copy of a list, which keeps none.
        db->i_playListMap.ForEach(
            [&](unsigned long id, CPlayList* list) {
                if (id != kLibraryID && list->IsSongList() && !list->Is_Shadow_Of_Another() && !list->IsDeleting())
                    library.push_back(id);
            },
            false);
        std::sort(library.begin(), library.end());
    }
    for (unsigned long id : StoredListIDs()) {
        if (id == 0 || id == kLibraryID) continue;
        auto at = std::lower_bound(store.begin(), store.end(), id);
        if (at != store.end() && *at == id) continue;
        store.insert(at, id);
        if (log) Logf("inserted: %lu\n", id);
    }
}
