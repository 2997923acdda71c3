// Playlist rows in step with the lists' items; sort indexes and item IDs
// changed row by row; the filters that restrict the song table, whose words
// stay values; the song table's query and its columns; mirroring a list both
// ways; a list's row IDs read at once.

#include <gtest/gtest.h>

#include <QSqlQueryModel>

#include <functional>

#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kList = 12;

class PlaylistRows : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        i_listP = NewList(kSourceDB_PLAYLIST, kList);
    }

    unsigned long AddItem(unsigned long songID) { return LibraryStoreHome::AddItem(i_listP, songID); }
    std::string Rows(unsigned long plID = kList) {
        return Sqlite("SELECT piIx || ':' || soID || '@' || stIx FROM playlist WHERE plID = " + std::to_string(plID) +
                      " ORDER BY piIx");
    }
    // Runs the view's query for the list with its filter, as the table does.
    int ViewRows(unsigned long plID = kList) {
        csql::Binds binds;
        const QString text = i_sql->BuildSelectString(plID) + i_sql->qt_get_SearchFilterStr(plID, &binds);
        i_sql->setQuery(text, binds);
        return i_sql->GetModel()->rowCount();
    }
    void SetFilter(const std::vector<UInt32>& columns, const std::vector<std::string>& words,
                   const std::vector<uint64_t>& results = {}) {
        std::vector<UInt32> narrowed = columns;
        FilterData filter(i_listP, CM_SortSpec(), narrowed, SuperString("x"), false);
        // The columns and words as given, whatever a text search would keep.
        filter.i_columns = columns;
        filter.i_tokens.clear();
        for (const std::string& word : words) {
            FilterToken token;
            token.i_utf8 = word;
            filter.i_tokens.push_back(token);
        }
        i_sql->qt_set_SearchFilter(kList, filter, results, std::string(), true);
    }

    SVDatabase* i_sql = nullptr;
    CPlayList* i_listP = nullptr;
};

TEST_F(PlaylistRows, ItemsOfAListAreItsRows) {
    const unsigned long a = AddItem(100), b = AddItem(101), c = AddItem(102);
    EXPECT_EQ(Rows(), std::to_string(a) + ":100@1\n" + std::to_string(b) + ":101@2\n" + std::to_string(c) + ":102@3");
    EXPECT_TRUE(i_sql->PlaylistItemExists(kList, b));
    EXPECT_EQ(i_sql->PlaylistSize(kList), 3);
    EXPECT_EQ(i_sql->size_playlists(), 1);
    i_listP->DeleteItem(b);
    EXPECT_FALSE(i_sql->PlaylistItemExists(kList, b));
    EXPECT_EQ(i_sql->GetDataFromPLI(i_listP->GetPLItem(c), kKey("stIx")), 2);

    // A new song gets a new ID from the library.
    const unsigned long made = i_sql->AddSong(SDB_kUninitializedID);
    EXPECT_NE(made, SDB_kUninitializedID);
    EXPECT_TRUE(i_sql->SongExists(made));
    EXPECT_FALSE(i_sql->SongExists(made + 1));
}

TEST_F(PlaylistRows, ASortIndexChangesOnlyTheRowStillHoldingTheOldOne) {
    struct Case {
        long oldIndex;
        const char* rows;
    };
    const Case cases[] = {
        {3, "42:1@5\n43:1@3"}, // the row of item 42 still held 3
        {4, "42:1@3\n43:1@3"}, // it did not: nothing changes
        {0, "42:1@5\n43:1@3"}, // whatever it held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldIndex);
        Sqlite("DELETE FROM playlist; INSERT INTO playlist VALUES(7, 42, 1, 3), (7, 43, 1, 3), (8, 42, 1, 3);");
        i_sql->PlaylistUpdateItemSortIndex(5, 7, 42, c.oldIndex);
        EXPECT_EQ(Rows(7), c.rows);
        EXPECT_EQ(Rows(8), "42:1@3");
    }
    // A row whose index is 0 has no index.
    Sqlite("DELETE FROM playlist; INSERT INTO playlist VALUES(7, 42, 1, 0);");
    CPlayListItem* item = new_CPLItemP(i_dbP.get(), 1, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID);
    CPlayList* other = new_CPlayLstP(i_dbP.get(), kSourceDB_PLAYLIST, "Seven", 7);
    item->SetOwningPlaylist(other);
    item->SetPLI_ID(42);
    EXPECT_EQ(i_sql->GetDataFromPLI(item, kKey("stIx")), -1);
    EXPECT_EQ(i_sql->GetDataFromPLI(item, kKey("soID")), 1);
    item->SetOwningPlaylist(nullptr);
    DeletePliP(item);
    delete_CPlayLstP(other);
}

TEST_F(PlaylistRows, AnItemsNewIDReKeysItsRow) {
    struct Case {
        const char* what;
        long sortIndex; // the item's, by which its row is found
        unsigned long newID;
        const char* rows;
    };
    const Case cases[] = {
        {"no row has the ID yet", 1, 5, "2:11@2\n5:10@1"},
        {"another row has it: the two swap", 1, 2, "1:11@2\n2:10@1"},
        {"no row had the index: the other gets the count + 1", 4, 2, "1:10@1\n3:11@2"},
        {"the row has the ID already", 2, 2, "1:10@1\n2:11@2"},
    };
    CPlayList* seven = new_CPlayLstP(i_dbP.get(), kSourceDB_PLAYLIST, "Seven", 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sqlite("DELETE FROM playlist; INSERT INTO playlist VALUES(7, 1, 10, 1), (7, 2, 11, 2);");
        CPlayListItem* item = new_CPLItemP(i_dbP.get(), 10, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID);
        item->SetOwningPlaylist(seven);
        // While the item has no ID of a row, its index stays its own.
        item->SetIndex_Sort1(c.sortIndex);
        item->SetPLI_ID(c.newID);
        i_sql->PlaylistUpdatePLI_ID(item);
        EXPECT_EQ(Rows(7), c.rows);
        item->SetOwningPlaylist(nullptr);
        DeletePliP(item);
    }
    delete_CPlayLstP(seven);

    Sqlite("DELETE FROM playlist; INSERT INTO playlist VALUES(50, 1, 10, 1), (51, 1, 11, 1), (52, 1, 10, 1);");
    i_sql->PlaylistSwapSongID(SwapRec{10, 50}, SwapRec{11, 51});
    EXPECT_EQ(Rows(50) + "|" + Rows(51) + "|" + Rows(52), "1:11@1|1:10@1|1:10@1");
}

TEST_F(PlaylistRows, AListsRowIDsReadAtOnceAnswerAsEachRowsStatementAndFollowChanges) {
    // Two rows share index 2 (the first by rowid answers), one has no ID, one
    // a text index; another list's row is not this list's.
    Sqlite("DELETE FROM playlist; INSERT INTO playlist VALUES(7, 1, 10, 1), (7, 3, 12, 2), (7, 2, 11, 2), "
           "(7, NULL, 13, 4), (7, 5, 14, 'x'), (8, 9, 15, 6);");
    const UInt32 stIx = kKey("stIx");
    auto answers = [&] {
        std::vector<long> ids;
        for (long index = 0; index <= 7; ++index) ids.push_back(i_sql->Get_PLI_ID(7, stIx, index));
        return ids;
    };
    const std::vector<long> one = answers();
    EXPECT_EQ(one, (std::vector<long>{0, 1, 3, 0, 0, 0, 0, 0}));
    {
        ScStatementTrace trace(i_sql);
        SVDatabase::ScListRowIDs kept(i_sql, 7);
        EXPECT_EQ(answers(), one);
        EXPECT_EQ(answers(), one);
        EXPECT_EQ(trace.Statements().size(), 1u);
        // Another list and another column still ask their row.
        EXPECT_EQ(i_sql->Get_PLI_ID(8, stIx, 6), 9);
        EXPECT_EQ(i_sql->Get_PLI_ID(7, kKey("soID"), 11), 2);
        EXPECT_EQ(trace.Statements().size(), 3u);

        struct Step {
            const char* what;
            std::function<void()> change;
            std::vector<long> ids;
        };
        const Step steps[] = {
            {"an ID by index", [&] { i_sql->Set_PLI_ID(7, stIx, 1, 20); }, {0, 20, 3, 0, 0, 0, 0, 0}},
            {"both rows of an index", [&] { i_sql->Set_PLI_ID(7, stIx, 2, 30); }, {0, 20, 3, 0, 0, 0, 0, 0}},
            {"an ID another row has", [&] { i_sql->Set_PLI_ID(7, stIx, 1, 3); }, {0, 20, 3, 0, 0, 0, 0, 0}},
            {"a row added", [&] { i_sql->PlaylistAddItem(7, 40, 16, 6); }, {0, 20, 3, 0, 0, 0, 40, 0}},
            {"a row removed", [&] { i_sql->PlaylistRemoveItem(7, 3); }, {0, 20, 2, 0, 0, 0, 40, 0}},
            {"an index changed", [&] { i_sql->PlaylistUpdateItemSortIndex(7, 7, 20, 0); }, {0, 0, 2, 0, 0, 0, 40, 20}},
            {"an ID by song", [&] { i_sql->Set_PLI_ID(7, kKey("soID"), 11, 50); }, {0, 0, 50, 0, 0, 0, 40, 20}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            EXPECT_EQ(answers(), step.ids);
        }
    }
    // What was kept is what the rows hold.
    EXPECT_EQ(answers(), (std::vector<long>{0, 0, 50, 0, 0, 0, 40, 20}));
}

TEST_F(PlaylistRows, FilterFragmentsAsATable) {
    const UInt32 name = kKey("name"), arts = kKey("arts");
    struct Case {
        const char* what;
        std::vector<UInt32> columns;
        std::vector<std::string> words;
        std::vector<uint64_t> results;
        const char* fragment;
        int values;
    };
    const Case cases[] = {
        {"results", {name}, {"love"}, {3, 9, 12}, " AND p.piIx IN (3,9,12) ", 0},
        {"two words in two columns",
         {name, arts},
         {"love", "me"},
         {},
         " AND (s.`name` LIKE ? ESCAPE '\\' OR s.`arts` LIKE ? ESCAPE '\\')  AND (s.`name` LIKE ? ESCAPE '\\' OR "
         "s.`arts` LIKE ? ESCAPE '\\') ",
         4},
        {"an exact word first", {name}, {"=Abba", "love"}, {}, " AND (s.`name` = ?) ", 1},
        {"an exact word last", {name}, {"love", "=Abba"}, {}, " AND (s.`name` = ?) ", 1},
        {"the list's own order", {kKey("piIx")}, {"4"}, {}, " AND (p.`piIx` LIKE ? ESCAPE '\\') ", 1},
        {"a key without a column", {kKey("zzzz")}, {"love"}, {}, "", 0},
        {"no words", {name}, {}, {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFilter(c.columns, c.words, c.results);
        csql::Binds binds;
        EXPECT_EQ(i_sql->qt_get_SearchFilterStr(kList, &binds).toStdString(), c.fragment);
        EXPECT_EQ(binds.size(), c.values);
    }
    i_sql->qt_remove_SearchFilter(kList);
    EXPECT_EQ(i_sql->qt_get_SearchFilter(kList, true), nullptr);
    EXPECT_EQ(i_sql->qt_get_SearchFilterStr(kList, nullptr), QString());
}

TEST_F(PlaylistRows, FilterWordsFindOnlyThemselves) {
    struct Song {
        unsigned long id;
        const char* name;
    };
    const Song songs[] = {{1, "100% Pure"}, {2, "1000 Miles"}, {3, "x' OR 1=1 --"}, {4, "a_b"}, {5, "axb"}};
    for (const Song& song : songs) {
        i_sql->AddSong(song.id);
        i_sql->SetValue(song.id, kKey("cmmt"), SuperString(song.name), false);
        AddItem(song.id);
    }
    struct Case {
        std::string word;
        int rows;
    };
    const Case cases[] = {{"%", 1}, {"100", 2}, {"x' OR 1=1 --", 1}, {"' OR '1'='1", 0}, {"_", 1},
                          {"a_b", 1}, {"=axb", 1},  {"", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        SetFilter({kKey("cmmt")}, {c.word});
        EXPECT_EQ(ViewRows(), c.rows);
    }
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM song; SELECT COUNT(*) FROM playlist"), "5\n5");
}

TEST_F(PlaylistRows, TheViewsQueryAndItsColumns) {
    const QString select = i_sql->BuildSelectString(kList);
    EXPECT_TRUE(select.endsWith(" WHERE p.plID = 12 ")) << select.toStdString();
    for (const char* column : {"s.`name`", "s.`dl  `", "p.`plID`", "p.`piIx`", "p.`soID`", "p.`stIx`"})
        EXPECT_TRUE(select.contains(column)) << column;
    for (const char* column : {"s.`plID`", "s.`piIx`", "s.`soID`", "s.`stIx`"})
        EXPECT_FALSE(select.contains(column)) << column;

    i_sql->AddSong(100);
    i_sql->SetValue(100, kKey("name"), SuperString("Waterloo"), false);
    const unsigned long pli = AddItem(100);
    EXPECT_EQ(ViewRows(), 1);
    const int columns = i_sql->GetNumColumns();
    EXPECT_EQ(columns, 124);
    EXPECT_EQ(i_sql->LogicalIndexToKey(-1), CM_Key_NONE);
    EXPECT_EQ(i_sql->LogicalIndexToKey(columns), CM_Key_NONE);
    const int nameColumn = i_sql->KeyToLogicalIndex(kKey("name"));
    ASSERT_GE(nameColumn, 0);
    EXPECT_EQ(i_sql->LogicalIndexToKey(nameColumn), kKey("name"));
    EXPECT_EQ(i_sql->GetModel()->index(0, nameColumn).data().toString(), "Waterloo");
    EXPECT_EQ(i_sql->ModelRowIndex_to_PLI_ID(0, true), pli);
    EXPECT_EQ(i_sql->ModelRowIndex_to_PLI_ID(1, true), uint64_t(-1));
    EXPECT_EQ(i_sql->LogicalIndexToKey(i_sql->KeyToLogicalIndex(kKey("dl  "))), kKey("dl  "));
}

TEST_F(PlaylistRows, AListIsMirroredBothWays) {
    const unsigned long first = AddItem(100);
    AddItem(101);
    // Rows only the store has become items; items only the list has become rows.
    Sqlite("INSERT INTO playlist VALUES(12, 77, 300, 3)");
    i_sql->Playlist_Mirror_SQL_to_DB(kList);
    ASSERT_EQ(i_listP->size(), 3u);
    EXPECT_EQ(SongsOf(i_listP), (std::vector<unsigned long>{100, 101, 300}));

    i_sql->UpdateSongTables(kList, SVDatabase::kUpdate_DeletePlaylistRows);
    EXPECT_EQ(i_sql->PlaylistSize(kList), 0);
    i_sql->Playlist_Mirror_DB_to_SQL(kList);
    EXPECT_EQ(i_sql->PlaylistSize(kList), 3);
    EXPECT_TRUE(i_sql->PlaylistItemExists(kList, first));
}

// Every list of songs the library holds is held against the store (the
// manual rotation among them), but the library list, whose rows the load
// builds itself, and a frozen copy of a list, which keeps none: a start
// writes no library row twice, and the manual rotation keeps its rows.
TEST_F(PlaylistRows, TheLibrarysSongListsAreReconciledWithTheStore) {
    CPlayList* library = NewList(kSourceDB_LIBRARY, 1);
    LibraryStoreHome::AddItem(library, 100);
    LibraryStoreHome::AddItem(library, 101);
    NewList(kSourceDB_KJ_ROTATION, 20);
    NewList(kSourceDB_ROTATION, 21);
    NewList(kSourceDB_VENUE, 22);
    CPlayList* manual = NewList(kSourceDB_MANUAL_ROTATION, 23);
    const unsigned long manualItem = LibraryStoreHome::AddItem(manual, 101);
    AddItem(100);
    // A frozen copy of the manual rotation: no rows of its own.
    const unsigned long copyID = i_dbP->NewPlaylist(SuperString("Manual Rotation"), kSourceDB_MANUAL_ROTATION, manual);
    CPlayList* copy = i_dbP->GetPlayList(copyID);
    ASSERT_NE(copy, nullptr);
    i_lists.insert(i_lists.begin(), copy);
    LibraryStoreHome::AddItem(copy, 101);
    EXPECT_EQ(i_sql->PlaylistSize(copyID), 0);
    std::vector<unsigned long> lists, stored;
    i_sql->GetDBPlaylistLists(false, lists, stored);
    EXPECT_EQ(lists, (std::vector<unsigned long>{kList, 23}));
    EXPECT_EQ(stored, (std::vector<unsigned long>{kList, 23}));

    std::vector<std::string> statements;
    {
        ScStatementTrace trace(i_sql);
        SVDatabase::RemoveMissingPlaylists();
        statements = trace.Statements();
    }
    for (const std::string& statement : statements) {
        EXPECT_EQ(statement.find("INSERT"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("DELETE"), std::string::npos) << statement;
    }
    EXPECT_EQ(i_sql->PlaylistSize(1), 2);
    EXPECT_EQ(Rows(23), std::to_string(manualItem) + ":101@1");
}

// Of the lists only the store has, a list of library songs whose file no
// start read (another venue's) keeps its rows and its songs their search
// rows; a list owning its songs (a store's) goes with them.
TEST_F(PlaylistRows, AListOnlyTheStoreHasGoesOnlyWithSongsOfItsOwn) {
    i_sql->begin();
    for (unsigned long song : {100, 101, 400}) {
        i_sql->AddSong(song);
        i_sql->SetValue(song, kKey("name"), SuperString(("Song " + std::to_string(song)).c_str()), false);
    }
    i_sql->commit();
    i_sql->Exec("UPDATE song SET plID = 40 WHERE soID = 400");
    Sqlite("INSERT INTO playlist VALUES(90, 1, 100, 1), (90, 2, 101, 2), (40, 1, 400, 1)");
    SVDatabase::RemoveMissingPlaylists();
    EXPECT_EQ(Rows(90), "1:100@1\n2:101@2");
    EXPECT_EQ(Rows(40), "");
    EXPECT_EQ(Sqlite("SELECT group_concat(soID) FROM song"), "100,101");
    EXPECT_EQ(Sqlite("SELECT group_concat(soID) FROM (SELECT soID FROM lookup ORDER BY soID)"), "100,101");
}

// A disc's list cleared before it goes takes the disc's songs out of the
// store with their rows and search rows; the items stay in the list, and
// the library's songs keep theirs.
TEST_F(PlaylistRows, ACdListClearedBeforeItGoesTakesItsSongsFromTheStore) {
    constexpr unsigned long kDisc = 30;
    i_sql->begin();
    for (unsigned long song : {100, 500, 501}) {
        i_sql->AddSong(song);
        i_sql->SetValue(song, kKey("name"), SuperString(("Track " + std::to_string(song)).c_str()), false);
    }
    i_sql->commit();
    i_sql->Exec("UPDATE song SET plID = 30 WHERE soID IN (500, 501)");
    CPlayList* disc = NewList(kSourceDB_CD, kDisc);
    for (unsigned long song : {500, 501}) {
        i_dbP->AddSong(SVDatabase::GetNew_CSong(song), song);
        LibraryStoreHome::AddItem(disc, song);
    }
    AddItem(100);
    ASSERT_EQ(i_sql->PlaylistSize(kDisc), 2);
    disc->RemoveAll(nullptr);
    EXPECT_EQ(i_sql->PlaylistSize(kDisc), 0);
    EXPECT_EQ(disc->size(), 2u);
    EXPECT_EQ(Sqlite("SELECT group_concat(soID) FROM song"), "100");
    EXPECT_EQ(Sqlite("SELECT group_concat(soID) FROM lookup"), "100");
    EXPECT_EQ(i_sql->PlaylistSize(kList), 1);
}

} // namespace
