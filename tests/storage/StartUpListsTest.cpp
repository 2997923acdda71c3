// At start-up the library's lists are built from its songs and reconciled
// with the store's rows: the library list gets every library song, each
// with its row, a list the store holds more rows of gains their items, a
// store list the library no longer has goes with its songs, and a song whose
// values still wait to go to its files is pushed.

#include <gtest/gtest.h>

#include "library/CSongDatabase.h"
#include "library/LibraryTestSupport.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "storage/StoreTestHome.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Start-up never completes in this program: the lists load as they do then.
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new WorkerTestEnv(false));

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
// (the item ID deciding ties); other lists, the library among them, keep
// their indexes, even where their indexes meet a doubled list's.
TEST_F(StartUpLists, ALoadRenumbersTheListsWhoseRowsShareAPlace) {
    ASSERT_NE(OpenStore(), nullptr);
    SVDatabase::DisposeMain();
    Sqlite("INSERT INTO song(soID, plID) VALUES(5, 0), (6, 0), (7, 0);"
           "INSERT INTO playlist VALUES(1, 1, 5, 4), (1, 2, 6, 4),"      // the library is built anew
           "(20, 3, 5, 2), (20, 1, 6, 2), (20, 2, 7, 1),"               // doubled
           "(30, 1, 5, 2), (30, 2, 6, 1),"                              // in order, same places as 20
           "(40, 1, 7, 5), (40, 2, 6, 9);");                             // gaps only
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT plID || ':' || piIx || '@' || stIx FROM playlist ORDER BY plID, piIx"),
              "1:1@4\n1:2@4\n20:1@2\n20:2@1\n20:3@3\n30:1@2\n30:2@1\n40:1@5\n40:2@9");
}

} // namespace
