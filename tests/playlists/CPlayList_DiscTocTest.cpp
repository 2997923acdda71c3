// A playlist opened as a disc: its songs, in the list's order, are the
// tracks; a song of no length or an item without a song refuses the disc.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discs/CDiscReader.h"
#include "playlists/CPlayList_DiscToc.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class PlaylistDisc : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        InstallPlaylistDiscDurations();
    }

    // A list of songs of these lengths in sectors; 0 as an ID's length
    // leaves the song out of the library.
    CPlayList* Burn(const std::vector<UInt32>& lengths, bool lastWithoutSong = false) {
        CPlayList* list = NewList(kSourceDB_PLAYLIST, "Burn");
        for (UInt32 length : lengths) {
            auto* song = new TestSong;
            i_db->AddSong(song, i_nextID);
            song->SetDuration(length);
            AddSongItem(list, i_nextID++);
        }
        if (lastWithoutSong) AddSongItem(list, 9999);
        return list;
    }

    unsigned long i_nextID = 500;
};

TEST_F(PlaylistDisc, TheSongsAreTheTracks) {
    CDiscReader reader;
    ASSERT_EQ(reader.Open(Burn({1000, 2000, 500})), 0);
    EXPECT_EQ(reader.size(), 3u);
    std::vector<unsigned> lengths;
    reader.GetLengthVec(&lengths);
    EXPECT_EQ(lengths, (std::vector<unsigned>{1000, 2000, 500}));
    unsigned start = 0;
    ASSERT_EQ(reader.GetTrackStartAndLength(3, &start, nullptr), 0);
    EXPECT_EQ(start, 3000u);
    EXPECT_EQ(reader.cd_duration().seconds, 46);
    EXPECT_EQ(reader.cd_duration().frames, 50);
    std::vector<FDB_Toc> starts;
    FDB_Toc leadOut;
    EXPECT_TRUE(reader.Get_FDB_TOC(&starts, &leadOut, false, false));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].seconds, 15u);
    EXPECT_EQ(starts[1].frames, 25u);
    // A playlist has no sectors to read: nothing is touched.
    unsigned char sector[2448] = {1};
    EXPECT_EQ(reader.ReadSector_Buf(0, sector, 1), -1);
    EXPECT_EQ(sector[0], 1);
}

TEST_F(PlaylistDisc, RefusedLists) {
    struct Case {
        const char* what;
        std::vector<UInt32> lengths;
        bool withoutSong;
        int status;
        int descriptors;
    } cases[] = {
        {"a second song of no length", {1000, 0, 500}, false, -1, 0},
        {"an item without a song", {1000}, true, 1, 0},
        {"no songs: track 1 is not there", {}, false, -1, 3},
    };
    for (const Case& c : cases) {
        CDiscReader reader;
        int status = 0;
        const std::string log = Capture([&] { status = reader.Open(Burn(c.lengths, c.withoutSong)); });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(reader.toc_size(), c.descriptors) << c.what;
        if (c.lengths.size() == 3) {
            EXPECT_NE(log.find("Some tracks have a duration of zero, unable to calculate Table of Contents"),
                      std::string::npos)
                << log;
        }
    }
}

} // namespace
