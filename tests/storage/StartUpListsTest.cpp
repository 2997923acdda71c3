// At start-up the library's lists are built from its songs and reconciled
// with the store's rows: the library list gets every library song, each
// with its row, a list the store holds more rows of gains their items, a
// store list the library no longer has goes with its songs, and a song whose
// values still wait to go to its files is pushed.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "library/CSongDatabase.h"
#include "library/LibraryTestSupport.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Start-up never completes in this program: the lists load as they do then.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv(false));

class StartUpLists : public LibraryStoreHome {};

TEST_F(StartUpLists, ListsAreBuiltFromTheSongsAndReconciledWithTheStore) {
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();
    Sqlite("INSERT INTO song(soID, plID) VALUES(5, 0), (6, 0), (7, 0), (400, 40);"
           "INSERT INTO playlist VALUES(1, 9, 5, 1),"    // a library row of an earlier run
           "(20, 31, 6, 1), (20, 32, 7, 2),"             // the list's file holds only the first
           "(40, 1, 400, 1);"                            // a store list that is gone
           "UPDATE song SET mPip = 3 WHERE soID = 6;");  // its values wait to go to its files
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    // Each song knows its owner list from its row.
    EXPECT_EQ(i_dbP->GetSong_NoIdle(400)->GetOwnerPlayListID(), 40u);
    EXPECT_EQ(i_dbP->GetSong_NoIdle(5)->GetOwnerPlayListID(), 0u);
    SVDatabase* sql = SVDatabase::Get();
    sql->SetValue(400, kKey("name"), SuperString("Gone"), false);
    sql->SetValue(5, kKey("name"), SuperString("Kept"), false);
    // The store song's owner, as its metadata reads it from its row.
    i_dbP->GetSong_NoIdle(400)->GetMeta()->SetValue(kKey("plID"), 40L);
    CPlayList* library = NewList(kSourceDB_LIBRARY, 1);
    CPlayList* party = NewList(kSourceDB_PLAYLIST, 20);
    AddItem(party, 6);

    RecordingPresenter assertions;
    SVDatabase::ConstructPlayLists();
    // The library's rows are written once: none is refused as a duplicate
    // with an assertion (one alert per library song at every start-up).
    for (const std::string& shown : assertions.Shown())
        EXPECT_EQ(shown.find("SongExistsInLibrary"), std::string::npos) << shown;
    EXPECT_EQ(SongsOf(library), (std::vector<unsigned long>{5, 6, 7}));
    EXPECT_EQ(SongsOf(party), (std::vector<unsigned long>{6, 7}));
    // The song whose values waited is pushed once start-up ends; its mark
    // is cleared.
    EXPECT_TRUE(i_dbP->SongInPushMap(6));
    EXPECT_FALSE(i_dbP->SongInPushMap(5));
    EXPECT_FALSE(i_dbP->SongInPushMap(7));
    // Each library row carries its item's ID and place.
    std::string items;
    for (unsigned long id : {5, 6, 7}) {
        CPlayListItem* item = library->GetPLItem(i_dbP->GetSong_NoIdle(id));
        ASSERT_NE(item, nullptr) << id;
        items += std::to_string(id) + "#" + std::to_string(item->GetPLI_ID()) + "@" +
                 std::to_string(item->GetIndex_Sort1()) + "\n";
    }
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT soID || '#' || piIx || '@' || stIx FROM playlist WHERE plID = 1 ORDER BY soID") + "\n",
              items);
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM song WHERE mPip IS NOT NULL"), "0");
    EXPECT_EQ(Sqlite("SELECT plID || ':' || soID || '@' || stIx FROM playlist ORDER BY plID, stIx"),
              "1:5@1\n1:6@2\n1:7@3\n20:6@1\n20:7@2");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM playlist WHERE plID = 20 AND piIx IN (1, 2)"), "2");
    EXPECT_EQ(Sqlite("SELECT group_concat(soID) FROM song; SELECT text FROM search"), "5,6,7\nKept");
}

// Rows of a list that share a sort index are renumbered in the list's order
// (the item ID deciding ties), up to its rows without a place (0 or none),
// which stay as they are; other lists, the library among them, keep their
// indexes, even where their indexes meet a doubled list's. The store knows
// its songs' formats: start-up is told not to scan them.
TEST_F(StartUpLists, ALoadRenumbersTheListsWhoseRowsShareAPlace) {
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();
    Sqlite("INSERT INTO song(soID, plID) VALUES(5, 0), (6, 0), (7, 0);"
           "INSERT INTO playlist VALUES(1, 1, 5, 4), (1, 2, 6, 4),"      // the library is built anew
           "(20, 3, 5, 2), (20, 1, 6, 2), (20, 2, 7, 1),"               // doubled
           "(30, 1, 5, 2), (30, 2, 6, 1),"                              // in order, same places as 20
           "(40, 1, 7, 5), (40, 2, 6, 9),"                              // gaps only
           "(50, 1, 5, 3), (50, 2, 6, 3), (50, 3, 7, 0), (50, 4, 5, NULL);");  // doubled, some without a place
    i_prefsP->SetFileFormatsScanned(false);
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    EXPECT_TRUE(i_prefsP->GetFileFormatsScanned());
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT plID || ':' || piIx || '@' || COALESCE(stIx, '-') FROM playlist ORDER BY plID, piIx"),
              "1:1@4\n1:2@4\n20:1@2\n20:2@1\n20:3@3\n30:1@2\n30:2@1\n40:1@5\n40:2@9\n"
              "50:1@1\n50:2@2\n50:3@0\n50:4@-");
}

// The library's rows an earlier run left are held against the list built at
// the load: those stored exactly as they would be written stay as they are
// (the same table row), the others are deleted and written anew, and a load
// of an unchanged library writes no row at all. Whatever was stored, the
// rows end as the list's items.
struct StoredLibraryRows {
    const char* name;
    const char* rows;  // the library's rows before the load
    const char* kept;  // the item IDs whose stored row stays
};
void PrintTo(const StoredLibraryRows& stored, std::ostream* out) {
    *out << stored.name;
}

class StoredLibraryRowsAtALoad : public LibraryStoreHome, public ::testing::WithParamInterface<StoredLibraryRows> {};

TEST_P(StoredLibraryRowsAtALoad, OnlyTheRowsThatDifferFromTheListAreWritten) {
    const StoredLibraryRows& stored = GetParam();
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();
    std::string rows = "INSERT INTO song(soID, plID) VALUES(5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0);";
    if (*stored.rows) rows += std::string("INSERT INTO playlist VALUES") + stored.rows + ";";
    // Written last, so that a library row written anew never takes back the
    // table row number it had.
    rows += "INSERT INTO playlist VALUES(20, 1, 5, 1);";
    Sqlite(rows);
    const std::string rowNumbers = "SELECT group_concat(piIx || '=' || rowid) FROM (SELECT piIx, rowid FROM playlist "
                                   "WHERE plID = 1 AND piIx IS NOT NULL ORDER BY piIx)";
    const std::string before = Sqlite(rowNumbers);
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    CPlayList* library = NewList(kSourceDB_LIBRARY, 1);
    CPlayList* party = NewList(kSourceDB_PLAYLIST, 20);
    AddItem(party, 5);

    std::vector<std::string> writes;
    {
        ScStatementTrace trace(SVDatabase::Get());
        SVDatabase::ConstructPlayLists();
        for (const std::string& statement : trace.Statements())
            for (const char* change : {"INSERT", "DELETE", "UPDATE", "REPLACE"})
                if (statement.rfind(change, 0) == 0 && statement.find(" playlist") != std::string::npos)
                    writes.push_back(statement);
    }
    std::string items;
    for (unsigned long id = 5; id <= 10; ++id) {
        CPlayListItem* item = library->GetPLItem(i_dbP->GetSong_NoIdle(id));
        ASSERT_NE(item, nullptr) << id;
        items += std::to_string(item->GetPLI_ID()) + ":" + std::to_string(id) + "@" +
                 std::to_string(item->GetIndex_Sort1()) + "\n";
    }
    SVDatabase::DisposeMain();
    EXPECT_EQ(items, "1:5@1\n2:6@2\n3:7@3\n4:8@4\n5:9@5\n6:10@6\n");
    EXPECT_EQ(Sqlite("SELECT piIx || ':' || soID || '@' || stIx FROM playlist WHERE plID = 1 ORDER BY piIx") + "\n",
              items);
    EXPECT_EQ(Sqlite("SELECT plID || ':' || piIx || ':' || soID || '@' || stIx FROM playlist WHERE plID != 1"),
              "20:1:5@1");
    // The rows that stayed kept their table row.
    std::string kept;
    const std::string after = Sqlite(rowNumbers);
    for (const QString& each : QString::fromStdString(before).split(',', Qt::SkipEmptyParts))
        if (QString::fromStdString(after).split(',').contains(each))
            kept += (kept.empty() ? "" : ",") + each.section('=', 0, 0).toStdString();
    EXPECT_EQ(kept, stored.kept);
    // An unchanged library: not a row is written.
    if (std::string(stored.name) == "Unchanged") {
        EXPECT_EQ(writes, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartUpLists, StoredLibraryRowsAtALoad,
    ::testing::Values(
        StoredLibraryRows{"Unchanged", "(1, 1, 5, 1), (1, 2, 6, 2), (1, 3, 7, 3), (1, 4, 8, 4), (1, 5, 9, 5), (1, 6, 10, 6)",
                          "1,2,3,4,5,6"},
        StoredLibraryRows{"NoneStored", "", ""},
        StoredLibraryRows{"AnotherPlace", "(1, 1, 5, 1), (1, 2, 6, 9), (1, 3, 7, 3), (1, 4, 8, 4), (1, 5, 9, 5), (1, 6, 10, 6)",
                          "1,3,4,5,6"},
        StoredLibraryRows{"AnotherSong", "(1, 1, 5, 1), (1, 2, 6, 2), (1, 3, 7, 3), (1, 4, 8, 4), (1, 5, 5, 5), (1, 6, 10, 6)",
                          "1,2,3,4,6"},
        StoredLibraryRows{"ARowMissing", "(1, 1, 5, 1), (1, 2, 6, 2), (1, 3, 7, 3), (1, 5, 9, 5), (1, 6, 10, 6)",
                          "1,2,3,5,6"},
        StoredLibraryRows{"AnItemGone", "(1, 1, 5, 1), (1, 2, 6, 2), (1, 3, 7, 3), (1, 4, 8, 4), (1, 5, 9, 5), (1, 6, 10, 6), (1, 9, 7, 7)",
                          "1,2,3,4,5,6"},
        StoredLibraryRows{"NullColumns", "(1, 1, 5, 1), (1, 2, 6, 2), (1, 3, 7, NULL), (1, 4, NULL, 4), (1, 5, 9, 5), (1, 6, 10, 6)",
                          "1,2,5,6"},
        StoredLibraryRows{"NoItemID", "(1, 1, 5, 1), (1, 2, 6, 2), (1, 3, 7, 3), (1, 4, 8, 4), (1, 5, 9, 5), (1, 6, 10, 6), (1, NULL, 5, 1)",
                          "1,2,3,4,5,6"},
        // An earlier run had one more song at the top: every row moved.
        StoredLibraryRows{"AllMoved", "(1, 2, 5, 2), (1, 3, 6, 3), (1, 4, 7, 4), (1, 5, 8, 5), (1, 6, 9, 6), (1, 7, 10, 7)", ""}),
    [](const ::testing::TestParamInfo<StoredLibraryRows>& info) { return std::string(info.param.name); });

} // namespace
