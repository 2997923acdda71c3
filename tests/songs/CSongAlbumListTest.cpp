// The album list: the library's versions of one song share one list, which
// the last member to leave deletes. Built with SONVI_SANITIZE, the address
// sanitizer catches a member left pointing at a freed list and the leak
// sanitizer an older list nobody deletes.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "songs/CSong.h"
#include "songs/CSongAlbumList.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class AlbumList : public SongTestHome {
protected:
    void SetUp() override {
        SongTestHome::SetUp();
        i_libraryP = std::make_unique<CPlayList>(i_dbP.get(), kSourceDB_LIBRARY, "Library", 1);
        i_dbP->AddPlayList(i_libraryP.get());
    }
    void TearDown() override {
        for (CSong* song : i_songs) song->Dispose();
        i_dbP->RemovePlayList(i_libraryP.get());
        i_libraryP.reset();
        SongTestHome::TearDown();
    }

    // A library song in the library list.
    CSong* Add(const char* name, const char* artist, const char* album) {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        song->GetMeta()->SetValue(CharToOSType("name"), name);
        song->GetMeta()->SetValue(CharToOSType("arts"), artist);
        song->GetMeta()->SetValue(CharToOSType("albm"), album);
        i_dbP->AddSong(song, song->GetSongID());
        i_libraryP->AddItem1(song->GetSongID(), 0, SDB_kPLItem_SONG, 0, 0, true);
        i_songs.push_back(song);
        return song;
    }
    void Leave(CSong* song) {
        std::erase(i_songs, song);
        song->Dispose();
    }

    std::unique_ptr<CPlayList> i_libraryP;
    std::vector<CSong*> i_songs;
};

TEST_F(AlbumList, VersionsOfOneSongShareOneListAndTheLastToLeaveDeletesIt) {
    CSong* first = Add("Crazy", "Patsy Cline", "Greatest Hits");
    CSong* second = Add("crazy", "Patsy Cline", "Live at the Opry");
    Add("Crazy", "Gnarls Barkley", "St. Elsewhere");
    Add("Walking After Midnight", "Patsy Cline", "Greatest Hits");

    CSongAlbumList* list = first->GetAlbumList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->i_vec.size(), 2u);
    EXPECT_EQ(second->GetAlbumList(), list);
    EXPECT_EQ(list->ItemToIndex(SuperString("LIVE AT THE OPRY")), 1);

    Leave(first);
    EXPECT_EQ(second->GetAlbumList(), list);
    EXPECT_EQ(list->i_vec, std::vector<CSong*>{second});
    Leave(second); // the list goes with it
}

TEST_F(AlbumList, AVersionAddedLaterTakesTheMembersOfTheOlderListWithIt) {
    CSong* first = Add("Jolene", "Dolly Parton", "Jolene");
    CSong* second = Add("Jolene", "Dolly Parton", "The Best of Dolly");
    CSongAlbumList* older = first->GetAlbumList();
    ASSERT_EQ(older->i_vec.size(), 2u);

    CSong* third = Add("Jolene", "Dolly Parton", "Karaoke Hits 4");
    CSongAlbumList* newer = third->GetAlbumList();
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->i_vec.size(), 3u);
    EXPECT_EQ(first->i_albumListP, newer);
    EXPECT_EQ(second->i_albumListP, newer);
    // The older list lost its last member to the newer one and is gone.
    Leave(second);
    Leave(first);
    EXPECT_EQ(newer->i_vec, std::vector<CSong*>{third});
    Leave(third);
}

TEST_F(AlbumList, ASongThatMovedToANewerListIsNoLongerInTheOlderOne) {
    CSong* studio = Add("Crazy", "Patsy Cline", "Greatest Hits");
    CSong* live = Add("Crazy", "Patsy Cline", "Live at the Opry");
    CSongAlbumList* older = studio->GetAlbumList();
    ASSERT_EQ(older->i_vec.size(), 2u);
    // The live version is renamed: it keeps its list, but a list made now
    // takes only the studio version.
    live->GetMeta()->SetValue(CharToOSType("name"), "Crazy (Live)");
    CSong* karaoke = Add("Crazy", "Patsy Cline", "Karaoke Hits");
    CSongAlbumList* newer = karaoke->GetAlbumList();
    EXPECT_EQ(newer->i_vec, (std::vector<CSong*>{studio, karaoke}));

    // Once the studio version is gone, the live version's list holds no
    // trace of it: reading the members reads no freed song.
    Leave(studio);
    ASSERT_EQ(live->GetAlbumList(), older);
    EXPECT_EQ(older->i_vec, std::vector<CSong*>{live});
    EXPECT_EQ(older->ItemToIndex(SuperString("live at the opry")), 0);
    Leave(live);
    Leave(karaoke);
}

TEST_F(AlbumList, ASongOfAStoreListMakesNoListOfItsOwn) {
    CPlayList store(i_dbP.get(), SDB_SourceType(kSourceDB_MUSIC_STORE_FIRST), "", 77);
    i_dbP->AddPlayList(&store);
    CSong* library = Add("Hallelujah", "Jeff Buckley", "Grace");
    CSong* stored = Add("Hallelujah", "Jeff Buckley", "Store");
    stored->GetMeta()->SetValue(CharToOSType("plID"), 77L);

    EXPECT_EQ(stored->GetAlbumList(), nullptr);
    CSongAlbumList* list = library->GetAlbumList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->i_vec, std::vector<CSong*>{library});
    i_dbP->RemovePlayList(&store);
}

} // namespace
