// At start-up the library's lists are built from its songs and reconciled
// with the store's rows: the library list gets every library song, a list
// the store holds more rows of gains their items, and a store list the
// library no longer has goes with its songs.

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
           "(40, 1, 400, 1);");                          // a store list that is gone
    ASSERT_TRUE(SVDatabase::DBFile_Load(false));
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
    SVDatabase::DisposeMain();
    EXPECT_EQ(Sqlite("SELECT plID || ':' || soID || '@' || stIx FROM playlist ORDER BY plID, stIx"),
              "1:5@1\n1:6@2\n1:7@3\n20:6@1\n20:7@2");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM playlist WHERE plID = 20 AND piIx IN (1, 2)"), "2");
    EXPECT_EQ(Sqlite("SELECT group_concat(soID) FROM song; SELECT text FROM search"), "5,6,7\nKept");
}

} // namespace
