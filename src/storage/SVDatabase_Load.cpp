// Transactions, and the two ways the store is filled at start-up: loading an
// existing file into the library, and converting a library that has none.
// The playlists of the store and of the library are kept in step both ways.

#include <QFile>
#include <QVariant>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "files/CFileRef.h"
#include "files/DurationReport.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "songs/CDataTraits.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/CListRowBatch.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"
#include "threads/CThreads.h"

namespace {

constexpr unsigned long kLibraryID = 1;
constexpr UInt32 kKey_PipeType = 0x6D506970;   // 'mPip'
constexpr UInt32 kKey_PushType = 0x6D507368;   // 'mPsh'
constexpr UInt32 kKey_OwnerList = 0x706C4944;  // 'plID'
constexpr double kCheckpointSeconds = 5.0;
double (*s_clock)() = nullptr;

CDlgProgress* Progress() {
    return gApp ? gApp->GetCurScope() : nullptr;
}

void ProgressMessage(const char* text) {
    if (CDlgProgress* dialog = Progress()) dialog->Message(SSLocalize(text), true);
}

void ProgressRange(long max) {
    if (CDlgProgress* dialog = Progress()) dialog->SetMinMax(0, max);
}

void ProgressStep() {
    if (CDlgProgress* dialog = Progress()) dialog->Inc(false, false, false);
}

// The song's store playlist when it belongs to a music store.
CPlayList* StorePlaylistOf(CSongDatabase* db, CSong* song) {
    const unsigned long owner = song->GetOwnerPlayListID();
    if (owner == 0) return nullptr;
    CPlayList* list = db->GetPlayList(owner);
    return list && list->IsMusicStore() ? list : nullptr;
}

void AddSongItem(CPlayList* list, unsigned long songID) {
    list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kOrphanID, long(SDB_Index_NONE), false);
}

// Keeps the library list's music-store flag raised for a scope.
class ScAddingMusicStoreItems {
public:
    explicit ScAddingMusicStoreItems(CPlayList* list) : i_listP(list) {
        if (i_listP) {
            i_savedB = i_listP->IsAddingMusicStoreItems();
            i_listP->SetAddingMusicStoreItems(true);
        }
    }
    ~ScAddingMusicStoreItems() {
        if (i_listP) i_listP->SetAddingMusicStoreItems(i_savedB);
    }
    ScAddingMusicStoreItems(const ScAddingMusicStoreItems&) = delete;
    ScAddingMusicStoreItems& operator=(const ScAddingMusicStoreItems&) = delete;

private:
    CPlayList* i_listP;
    bool i_savedB = false;
};

// The songs whose stored push/pull mark is not null, with it: read at once
// rather than a row per song.
std::unordered_map<unsigned long, long> StoredPipeTypes(SVDatabase* sql) {
    std::unordered_map<unsigned long, long> pipes;
    const SuperString column = sql->ColumnName(kKey_PipeType);
    if (column.empty()) return pipes;
    // Few songs have one: a partial index of them spares every load a pass
    // over all the songs' rows. Made once, on the first load of a file that
    // lacks it; without it the rows are read as before.
    bool indexed = false;
    sql->ExecEach("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'IDX_song_pipe_marks'", csql::Binds(),
                  [&](const std::vector<QVariant>&) {
                      indexed = true;
                      return false;
                  });
    if (!indexed)
        sql->Exec(SuperString("CREATE INDEX IDX_song_pipe_marks ON song(") + column + SuperString(") WHERE ") + column +
                  SuperString(" IS NOT NULL"));
    csql::Result result = sql->Exec(SuperString("SELECT soID, ") + column + SuperString(" FROM song WHERE ") + column +
                                    SuperString(" IS NOT NULL"));
    while (result.Next()) {
        const csql::Row row = result.GetRow();
        pipes[static_cast<unsigned long>(row.GetInt(0))] = row.GetInt(1);
    }
    return pipes;
}

} // namespace

// ---------------------------------------------------------------------------
// Transactions

void SVDatabase::SetClock(double (*clock)()) {
    s_clock = clock;
}

double SVDatabase::ClockNow() {
    return s_clock ? s_clock() : CFAbsoluteTimeGetCurrent();
}

int SVDatabase::begin() {
    if (i_transaction_levelL.increment() == 1) Exec("BEGIN IMMEDIATE");
    return 0;
}

int SVDatabase::commit() {
    const long level = i_transaction_levelL.decrement();
    if (level < 0) {
        AssertAlert("valL >= 0", __FILE__, __LINE__);
        // An unmatched commit must not leave every later transaction one
        // level off.
        i_transaction_levelL.Set(0);
        return 0;
    }
    if (level == 0) Exec("COMMIT");
    return 0;
}

int SVDatabase::rollback() {
    if (i_transaction_levelL.Get() == 0) return 0;
    i_transaction_levelL.Set(0);
    Exec("ROLLBACK");
    return 0;
}

long SVDatabase::checkpoint() {
    const long level = i_transaction_levelL.Get();
    if (level > 0 && float(ClockNow() - i_lastCheckpoint) > float(kCheckpointSeconds)) {
        Exec("COMMIT");
        Exec("BEGIN IMMEDIATE");
        i_lastCheckpoint = ClockNow();
    }
    return level;
}

// ---------------------------------------------------------------------------
// Loading

bool SVDatabase::DBFile_Load(bool create) {
    if (Get()) AssertAlert("!sqlP", __FILE__, __LINE__);
    CSongDatabase* db = CSongDatabase::Get();
    if (db) db->ForceRestore(1);

    CFileRef file;
    if (!DBFile_Exists(&file, create)) {
        if (create || !db || !db->RestoreBackup(1) || !DBFile_Exists(&file, false)) return false;
    }
    const int status = OpenAndLoad(file.path());
    if (status != kSVDatabase_Damaged) return status == 0;

    // Refused whole: the store is kept as it is under another name, and the
    // library comes from its newest backup or, without one, as for a lost
    // store.
    const SuperString aside = SetAside(file.path());
    bool restored = false;
    if (!aside.empty() && !create && db && db->RestoreBackup(1) && DBFile_Exists(&file, false)) {
        const int again = OpenAndLoad(file.path());
        restored = again == 0;
        // A backup as damaged as its store goes aside as well.
        if (again == kSVDatabase_Damaged) SetAside(file.path());
    }
    const SuperString asideName = FromUTF8(std::filesystem::path(aside.std_str()).filename().string());
    SuperString text;
    if (aside.empty())
        text = SSLocalize("The song store \u201cSongs.vsql\u201d is damaged and was not opened. It could not be set "
                          "aside, so the library is loaded without it.");
    else if (restored)
        text = SSLocalizeFilled("The song store \u201cSongs.vsql\u201d is damaged and was not opened. It was kept as "
                                "\u201c%s\u201d, and the library was loaded from the newest backup of the store.",
                                {asideName});
    else
        text = SSLocalizeFilled("The song store \u201cSongs.vsql\u201d is damaged and was not opened. It was kept as "
                                "\u201c%s\u201d; no backup of it could be restored, so the library is loaded "
                                "without it.",
                                {asideName});
    PostAlert(text.utf8_cstr());
    return restored;
}

SuperString SVDatabase::SetAside(const SuperString& path) {
    const std::string store = path.std_str();
    std::string aside;
    for (int n = 1; n < 1000 && aside.empty(); ++n) {
        const std::string name = store + ".damaged" + (n == 1 ? std::string() : " " + std::to_string(n));
        bool taken = false;
        for (const char* companion : {"", "-wal", "-shm", "-journal"})
            taken = taken || QFile::exists(QString::fromStdString(name + companion));
        if (!taken) aside = name;
    }
    if (aside.empty() || ::rename(store.c_str(), aside.c_str()) != 0) {
        Logf("The damaged song store could not be set aside: %s\n", store.c_str());
        return SuperString();
    }
    // Its companions go with it, under the names SQLite looks for.
    for (const char* companion : {"-wal", "-shm", "-journal"})
        if (QFile::exists(QString::fromStdString(store + companion)))
            ::rename((store + companion).c_str(), (aside + companion).c_str());
    Logf("The damaged song store was set aside as %s\n", aside.c_str());
    return FromUTF8(aside);
}

int SVDatabase::OpenAndLoad(const SuperString& path) {
    CSongDatabase* db = CSongDatabase::Get();
    // Everything the load writes, the schema's upgrade first, is one
    // transaction: a store refused partway is left as it came.
    try {
        new SVDatabase(path, false, true);
    } catch (int err) {
        return err;
    } catch (...) {
        return kSVDatabase_SchemaErr;
    }
    // A write-ahead file beside the store: open it once more so that SQLite
    // takes it in.
    if (QFile::exists((path + SuperString("-wal")).q_str())) {
        if (SVDatabase* first = Get()) first->rollback();
        DisposeMain();
        try {
            new SVDatabase(path, false, true);
        } catch (int err) {
            return err;
        } catch (...) {
            return kSVDatabase_SchemaErr;
        }
    }
    SVDatabase* sql = Get();
    if (!sql) return kSVDatabase_SchemaErr;
    if (!db) {
        sql->commit();
        return 0;
    }

    auto refuse = [&](const char* what) {
        Logf("The song store is damaged: %s\n", what);
        sql->rollback();
        // The store goes before the songs made from it: a song going deletes
        // its row from the main store, which would write the refused file.
        DisposeMain();
        db->ForEachSong(SDB_ForEachType_DISPOSE, nullptr, false);
        return kSVDatabase_Damaged;
    };

    // Songs. The store knows its songs' file formats: start-up does not
    // scan them.
    CPreferences* prefs = CPreferences::Get();
    if (prefs) prefs->SetFileFormatsScanned(true);
    const bool skipStoreSongs = prefs && !prefs->GetAs_Bool("Enable Music Stores", true);
    ProgressMessage("Clearing out temp songs…");
    sql->UpdateSongTables(0, kUpdate_PurgeTempStores);
    ProgressMessage("Loading songs into Database…");
    const long noOwner = CData::GetTraits(kKey_OwnerList)->DefaultInteger();
    // Each song's ID and owner list, read forward only before any song is
    // made: their number is the songs' count, which so needs no pass of its
    // own over the table. Rows that cannot all be read refuse the store: a
    // part of the library would be taken for all of it.
    struct SongRow {
        unsigned long id;
        long owner;
        bool owned;
    };
    std::vector<SongRow> rows;
    if (!sql->ExecEach("SELECT soID, plID FROM song", csql::Binds(), [&](const std::vector<QVariant>& row) {
            rows.push_back({static_cast<unsigned long>(row[0].toInt()), long(row[1].toInt()), !row[1].isNull()});
            return true;
        }))
        return refuse("its songs cannot all be read");
    try {
        const long count = long(rows.size());
        Logf("Songs In Library: %ld\n", count);
        ProgressRange(count);
        for (const SongRow& row : rows) {
            if (!skipStoreSongs || row.owner == 0) {
                if (CSong* song = GetNew_CSong(row.id)) {
                    // Its owner list is in the row at hand: the list build
                    // then reads no row of its own for it.
                    song->i_ownerPlayListID = static_cast<UInt64>(row.owned ? row.owner : noOwner);
                    db->SDB_UpdateNextID(song->GetSongID());
                    db->AddSong(song, static_cast<unsigned long>(-1));
                }
            }
            ProgressStep();
        }
    } catch (...) {
        ProgressRange(0);
        db->LoadMetaFile();
        sql->commit();
        throw;
    }
    ProgressRange(0);
    db->LoadMetaFile();

    if (!sql->ValidatePlaylists()) return refuse("its playlists cannot all be read");
    sql->commit();
    return 0;
}

bool SVDatabase::ValidatePlaylists() {
    ProgressMessage("Validating Playlists…");
    bool complete = false;
    const std::vector<unsigned long> ids = StoredListIDs(&complete);
    if (!complete) return false;
    const long lists = long(ids.size());
    Logf("Playlists In Library: %ld\n", lists);
    ProgressRange(lists);
    // The lists where rows share a place, all found in one pass over the
    // table rather than one per list; not the library, which is built anew
    // at each load.
    std::set<unsigned long> doubledLists;
    {
        csql::Result result = Exec("SELECT DISTINCT plID FROM playlist WHERE plID <> 1 AND stIx > 0 GROUP BY "
                                   "plID, stIx HAVING COUNT(*) > 1");
        if (!result.IsOk()) return false;
        while (result.Next()) doubledLists.insert(static_cast<unsigned long>(result.GetRow().GetInt(0)));
        if (result.EndedInError()) return false;
    }
    for (unsigned long plID : ids) {
        if (plID == kLibraryID) continue;
        const csql::Binds id{qlonglong(int(plID))};
        if (doubledLists.count(plID) != 0) {
            // In the list's order: by sort index, the item ID deciding ties;
            // rows without a place (0 or none) last, where the renumbering
            // stops and leaves them as they are.
            std::vector<std::pair<long, long>> rows;
            {
                csql::Result result = Exec("SELECT stIx,piIx FROM playlist WHERE plID = ? ORDER BY "
                                           "COALESCE(stIx, 0) <= 0, stIx, piIx",
                                           id);
                while (result.Next()) {
                    const csql::Row row = result.GetRow();
                    rows.emplace_back(row.GetInt(0), row.GetInt(1));
                }
                if (result.EndedInError()) return false;
            }
            long next = 1;
            for (auto [stIx, piIx] : rows) {
                if (stIx <= 0) break;
                PlaylistUpdateItemSortIndex(next++, plID, static_cast<unsigned long>(piIx), stIx);
            }
        }
        ProgressStep();
    }
    ProgressRange(0);
    return true;
}

CSong* SVDatabase::GetNew_CSong(unsigned long songID) {
    if (songID == 0) {
        AssertAlert("songID != 0", __FILE__, __LINE__);
        return nullptr;
    }
    auto* song = new CSong(CSongDatabase::Get(), songID, kBoolValue_True);
    // Its values come from its row: no metadata file is read for it.
    if (CSongMeta* meta = song->GetMeta()) meta->i_pulledB.Set(true);
    return song;
}

CSong* SVDatabase::GetNew_CSong(const csql::Row& row) {
    return GetNew_CSong(static_cast<unsigned long>(row.GetInt(0)));
}

void SVDatabase::SetAllKeys(unsigned long songID, CFDictionaryRef dict) {
    if (!dict) return;
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        const SuperString name(static_cast<CFStringRef>(keys[size_t(i)]));
        SetValue_CFType(songID, name.GetAs_OSType(false), values[size_t(i)]);
    }
}

CFMutableDictionaryRef SVDatabase::CopyAllKeys(unsigned long songID) {
    csql::Result result = Exec("SELECT * FROM song WHERE soID = ?", csql::Binds{qlonglong(int(songID))});
    csql::Row row = result.GetRow();
    return CopyAllKeys(row);
}

CFMutableDictionaryRef SVDatabase::CopyAllKeys(csql::Row& row) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    if (!row.HasData(0)) return dict;
    const unsigned long songID = static_cast<unsigned long>(row.GetInt(0));
    for (int i = 0; i < row.Count(); ++i) {
        const SuperString name = row.GetColumnName(i);
        const UInt32 key = name.GetAs_OSType(false);
        if (key == 0 || key == 0xFFFFFFFF || !row.HasData(i)) continue;
        ScCFReleaser<CFTypeRef> value;
        if (CopyAs_CFType(songID, key, &value) && value) CFDictionarySetValue(dict, name.ref(), value.Get());
    }
    return dict;
}

// ---------------------------------------------------------------------------
// Conversion

void SVDatabase::Convert() {
    if (DBFile_Exists(nullptr, false)) return;
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return;
    CPreferences* prefs = CPreferences::Get();
    if (prefs && !prefs->GetAs_Bool("Enable Music Stores", true)) {
        try {
            CFileRef folder(kDefaultFile_FirstApp + 1, kFS_OnAppropriateDisk);
            bool exists = false;
            if (folder.GetChildFolder("Playlists", &exists) == 0 && exists &&
                folder.GetChildFolder("Music Stores", &exists) == 0 && exists)
                folder.Delete(false, false);
        } catch (...) {
        }
    }
    if (!DBFile_Load(true)) return;
    SVDatabase* sql = Get();
    if (!sql || db->size(kSize_NO_STORE) == sql->size()) return;

    // Songs.
    int err;
    {
        Log("Converting song database to SQL…");
        ProgressMessage("Converting song database to SQL…");
        ProgressRange(long(db->i_songMap.size()));
        sql->begin();
        db->SetDirty(false);
        err = db->i_songMap.ForEach(
            [&](unsigned long id, CSong* song) {
                SS_ASSERT(id != 0);
                SS_ASSERT(song != NULL);
                CCFDictionary dict(nullptr, true);
                {
                    // Metadata reads go to the song's own files and its
                    // container, not the store being filled.
                    ScNoSql noSql;
                    try {
                        song->PullMetaDict(false, false);
                    } catch (...) {
                    }
                    if (song->GetMeta()) dict.Adopt(song->GetMeta()->CopyAllKeys_AsDict(false));
                }
                sql->AddSong(song->GetSongID());
                sql->SetAllKeys(song->GetSongID(), dict.Get());
                sql->checkpoint();
                ProgressStep();
            },
            false);
        sql->commit();
        ProgressRange(0);
        sql->SelectSongTable(kLibraryID, 0);
        db->SetDirty(true, "SVDB Initialized");
    }
    if (err) throw err;

    // Playlists.
    ProgressMessage("Converting PlayLists to SQL…");
    long total = 0;
    err = db->i_playListMap.ForEach([&](unsigned long, CPlayList* list) { total += long(list->size()); }, false);
    if (err) throw err;
    ProgressRange(total);
    sql->begin();
    err = db->i_playListMap.ForEach(
        [&](unsigned long, CPlayList* list) {
            if (!list->IsSongList() && !list->IsSourceList() && !list->AffectsRotation()) return;
            std::vector<CPlayListItem*> slots;
            list->GetItemSlots(slots);
            for (CPlayListItem* item : slots) {
                if (!item) continue;
                sql->PlaylistAddItem(item);
                ProgressStep();
                sql->checkpoint();
            }
            if (list->IsMusicStore() && !IsPreemptiveThread()) {
                ScSetDirtyOK dirtyOK(true);
                sql->UpdateSongTables(list->GetID(), kUpdate_ClearTempMark);
                list->SetDirty(true, "CSQL_ConvertAllPlayLists");
            }
        },
        false);
    if (err) {
        sql->commit();
        ProgressRange(0);
        throw err;
    }
    sql->SelectSongTable(kLibraryID, 0);
    sql->commit();
    ProgressRange(0);
}

// ---------------------------------------------------------------------------
// Playlists

void SVDatabase::ConstructPlayLists() {
    SVDatabase* sql = Get();
    CSongDatabase* db = CSongDatabase::Get();
    if (!sql || !db) return;
    CPlayList* library = db->GetSourceByType(kSourceDB_LIBRARY);
    ScAddingMusicStoreItems adding(library);
    {
        // The library's rows are settled at the end against those the store
        // holds: at a load of an unchanged library none is written.
        CListRowBatch rows(library);
        ConstructLibraryAndStorePlayLists();
        rows.Write();
    }
    if (auto update = CSongDatabase::Hooks().storeUpdateListSize) update();
    RemoveMissingPlaylists();
}

void SVDatabase::ConstructLibraryAndStorePlayLists() {
    SVDatabase* sql = Get();
    CSongDatabase* db = CSongDatabase::Get();
    if (!sql || !db) return;
    CPlayList* library = db->GetSourceByType(kSourceDB_LIBRARY);
    if (!library) {
        AssertAlert("libraryP", __FILE__, __LINE__);
        return;
    }
    ProgressMessage("Building Library and Music Stores");
    ScReportDuration report("Building Library and Music Stores");
    sql->begin();
    try {
        std::vector<unsigned long> ids;
        db->GetAllSongsVec(ids);
        const std::unordered_map<unsigned long, long> pipes = StoredPipeTypes(sql);
        const long noPipe = CData::GetTraits(kKey_PipeType)->DefaultInteger();
        ProgressRange(long(ids.size()));
        for (unsigned long id : ids) {
            CSong* song = db->GetSong_NoIdle(id);
            if (song) {
                if (CPlayList* store = StorePlaylistOf(db, song)) AddSongItem(store, id);
                if (song->Is_Saved_Song(true)) {
                    AddSongItem(library, id);
                    if (CSongMeta* meta = song->GetMeta()) {
                        const auto stored = pipes.find(id);
                        const long pipe = stored == pipes.end() ? noPipe : stored->second;
                        if (pipe != 0) {
                            meta->SetValue(kKey_PushType, 0L);
                            meta->SetValue(kKey_PipeType, 0L);
                            if (!(gApp && gApp->IsShiftAtLaunch())) song->PushStragglerIfNeeded(MetaPipeType(pipe));
                        }
                    }
                }
            }
            ProgressStep();
        }
    } catch (...) {
        ProgressRange(0);
        sql->commit();
        throw;
    }
    ProgressRange(0);
    sql->commit();
}

void SVDatabase::RemoveMissingPlaylists() {
    SVDatabase* sql = Get();
    CSongDatabase* db = CSongDatabase::Get();
    if (!sql || !db) return;
    ProgressMessage("Removing missing playlists…");
    std::vector<unsigned long> library, store;
    sql->GetDBPlaylistLists(false, library, store);
    std::vector<unsigned long> onlyStore, both, onlyLibrary;
    std::set_difference(store.begin(), store.end(), library.begin(), library.end(), std::back_inserter(onlyStore));
    std::set_intersection(store.begin(), store.end(), library.begin(), library.end(), std::back_inserter(both));
    std::set_difference(library.begin(), library.end(), store.begin(), store.end(), std::back_inserter(onlyLibrary));
    // Of the lists only the store has, those that own songs (a music store
    // or a disc the library no longer has) go with their songs. The others
    // are lists of songs of the library whose files were not read: the
    // lists of the venues not loaded (only the current venue's are). They
    // keep their rows: deleting them would also take the search rows of
    // their songs, which stay in the library.
    std::vector<unsigned long> gone;
    for (unsigned long id : onlyStore)
        if (sql->OwnsSongs(id)) gone.push_back(id);
    if (!gone.empty()) {
        sql->begin();
        for (unsigned long id : gone) sql->UpdateSongTables(id, kUpdate_DeleteStoreSongs);
        sql->commit();
    }
    for (unsigned long id : both) sql->Playlist_Mirror_SQL_to_DB(id);
    // The store never counts the library among its lists, and the library's
    // rows were just written while its list was built: written again, each
    // would be refused as a duplicate and raise an assertion.
    for (unsigned long id : onlyLibrary)
        if (id != kLibraryID) sql->Playlist_Mirror_DB_to_SQL(id);
}

void SVDatabase::Playlist_Mirror_SQL_to_DB(unsigned long plID) {
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(plID) : nullptr;
    if (!list || long(list->size()) == PlaylistSize(plID)) return;
    struct StoredRow {
        unsigned long soID, piIx;
        long stIx;
    };
    std::vector<StoredRow> rows;
    {
        csql::Result result =
            Exec("SELECT soID,piIx,stIx FROM playlist WHERE plID = ?", csql::Binds{qlonglong(int(plID))});
        while (result.Next()) {
            const csql::Row row = result.GetRow();
            rows.push_back({static_cast<unsigned long>(row.GetInt(0)), static_cast<unsigned long>(row.GetInt(1)),
                            long(row.GetInt(2))});
        }
    }
    for (const StoredRow& row : rows) {
        if (list->GetPLItem(row.piIx)) continue;
        if (!list->AddItem1(row.soID, SDB_kOrphanID, SDB_kPLItem_SONG, static_cast<unsigned long>(row.stIx), 0,
                            false))
            PlaylistRemoveItem(plID, row.piIx);
    }
}

void SVDatabase::Playlist_Mirror_DB_to_SQL(unsigned long plID) {
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(plID) : nullptr;
    if (!list) return;
    std::vector<CPlayListItem*> slots;
    list->GetItemSlots(slots);
    for (CPlayListItem* item : slots)
        if (item) PlaylistAddItem(item);
}

SVDatabase* SVDatabase::Test() {
    if (!Get()) Convert();
    return Get();
}
