#pragma once
// Doubles and helpers of the playlist tests: an SQL song store that writes
// down the playlist-row calls it gets, and items added in one step.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/LibraryTestSupport.h"
#include "playlists/CMutex_PLIVec.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "storage/SVDatabase.h"

constexpr unsigned long kNoneID = SDB_kUninitializedID;
constexpr unsigned long kNewListID = static_cast<unsigned long>(-1);

// An SQL store of playlist rows in memory: (playlist ID, PLI ID) -> manual
// position; its calls are written down as "add 7/2", "pli 7/2", "sort 7/2=3",
// "remove 7/2".
class RowStore : public SVDatabase {
public:
    bool SongExistsInLibrary(unsigned long songID) override { return i_librarySongs.count(songID) != 0; }
    bool PlaylistItemExists(unsigned long plID, unsigned long pliID) override {
        return i_rows.count({plID, pliID}) != 0;
    }
    bool PlaylistItemExists(CPlayListItem* item) override {
        return item->GetPLIType() == SDB_kPLItem_SONG &&
               PlaylistItemExists(item->GetOwningPlaylist(true)->GetID(), item->GetPLI_ID());
    }
    bool PlaylistAddItem(CPlayListItem* item) override {
        i_rows[Row(item)] = item->GetIndex_Sort1();
        Note("add", item);
        return true;
    }
    void PlaylistRemoveItem(unsigned long plID, unsigned long pliID) override {
        i_rows.erase({plID, pliID});
        Note("remove " + std::to_string(plID) + "/" + std::to_string(pliID));
    }
    void PlaylistRemoveItem(CPlayListItem* item) override {
        if (item->GetPLIType() == SDB_kPLItem_SONG) PlaylistRemoveItem(Row(item).first, Row(item).second);
    }
    void PlaylistUpdateItem(CPlayListItem* item) override {
        i_rows[Row(item)] = item->GetIndex_Sort1();
        Note("sort", item, "=" + std::to_string(item->GetIndex_Sort1()));
    }
    void PlaylistUpdatePLI_ID(CPlayListItem* item) override { Note("pli", item); }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(i_mutex);
        return i_calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_calls.clear();
    }

    std::map<std::pair<unsigned long, unsigned long>, long> i_rows;
    std::set<unsigned long> i_librarySongs;

private:
    static std::pair<unsigned long, unsigned long> Row(CPlayListItem* item) {
        return {item->GetOwningPlaylist(true)->GetID(), item->GetPLI_ID()};
    }
    void Note(const std::string& what, CPlayListItem* item, const std::string& tail = "") {
        Note(what + " " + std::to_string(Row(item).first) + "/" + std::to_string(Row(item).second) + tail);
    }
    void Note(const std::string& text) {
        std::lock_guard<std::mutex> lock(i_mutex);
        i_calls.push_back(text);
    }

    std::mutex i_mutex;
    std::vector<std::string> i_calls;
};

// Installs a row store as the library's SQL store for its scope.
class ScRowStore {
public:
    ScRowStore() {
        auto store = std::make_unique<RowStore>();
        i_storeP = store.get();
        SVDatabase::InstallMain(std::move(store));
    }
    ~ScRowStore() { SVDatabase::DisposeMain(); }
    ScRowStore(const ScRowStore&) = delete;
    ScRowStore& operator=(const ScRowStore&) = delete;
    RowStore* operator->() { return i_storeP; }

private:
    RowStore* i_storeP;
};

// The PLI IDs of a selection.
inline std::vector<unsigned long> IdsOf(const SDB_Selection& sel) {
    return {sel.GetItemVec().begin(), sel.GetItemVec().end()};
}

// Adds a song item (no song needed) and answers its PLI ID.
inline unsigned long AddSongItem(CPlayList* list, unsigned long songID, long position = long(SDB_Index_NONE)) {
    CPlayListItem* item = list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, position, false);
    return item ? item->GetPLI_ID() : kNoneID;
}
