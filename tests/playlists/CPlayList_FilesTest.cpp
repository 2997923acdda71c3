// A list's name and its file: renames that move the file (made unique in
// its folder, letter case alone kept as typed, refused names), the venue's
// folder, moving a list to the trash, and the source list's icons.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class PlaylistNames : public VenueTestHome {
protected:
    void TearDown() override {
        for (unsigned long id : i_madeIDs)
            if (CPlayList* list = i_db->GetPlayList(id)) delete list;
        VenueTestHome::TearDown();
    }
    CPlayList* NewPlaylist(const char* name) {
        const unsigned long id = i_db->NewPlaylist(SuperString(name), kSourceDB_PLAYLIST, nullptr);
        i_madeIDs.push_back(id);
        return i_db->GetPlayList(id);
    }
    std::string PlaylistsFolder() { return LibraryFolder() + "/Playlists/"; }

    std::vector<unsigned long> i_madeIDs;
};

TEST_F(PlaylistNames, ARenameMovesTheFile) {
    CPlayList* list = NewPlaylist("Mine");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetName().std_str(), "Mine");
    EXPECT_TRUE(fs::exists(PlaylistsFolder() + "Mine.xml"));
    std::ofstream(PlaylistsFolder() + "Taken.xml") << "another list's file";

    const struct {
        const char* asked;
        const char* name; // the list's name afterwards
        std::string file; // its file in the Playlists folder
    } cases[] = {
        {"Songs", "Songs", "Songs.xml"},
        // Another list's file is never replaced.
        {"Taken", "Taken 1", "Taken 1.xml"},
        // Letter case alone is the same name: kept as typed.
        {"taken 1", "taken 1", "taken 1.xml"},
        // Refused: the name stays.
        {"", "taken 1", "taken 1.xml"},
        {".hidden", "taken 1", "taken 1.xml"},
        {"taken 1", "taken 1", "taken 1.xml"},
    };
    std::string previous = "Mine.xml";
    for (const auto& c : cases) {
        EXPECT_EQ(list->SetUniqueName(SuperString(c.asked)), 0) << c.asked;
        SuperString shown = list->GetName();
        shown.Recover();
        EXPECT_EQ(shown.std_str(), c.name) << c.asked;
        const std::string file = c.file;
        EXPECT_TRUE(fs::exists(PlaylistsFolder() + file)) << c.asked;
        if (file != previous) {
            EXPECT_FALSE(fs::exists(PlaylistsFolder() + previous)) << c.asked;
        }
        previous = file;
    }
    std::ifstream in(PlaylistsFolder() + "Taken.xml");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "another list's file");
    EXPECT_TRUE(list->IsDirty());
}

TEST_F(PlaylistNames, ARenameThatFailsKeepsTheNameAndSaysSo) {
    CPlayList* list = NewPlaylist("Kept");
    ASSERT_NE(list, nullptr);
    // The rename never replaces a file: one of the new name is in the way.
    std::ofstream(PlaylistsFolder() + "Blocked.xml") << "x";
    RecordingAlertPresenter alerts;
    EXPECT_NE(list->SetName(SuperString("Blocked")), 0);
    EXPECT_EQ(list->GetName().std_str(), "Kept");
    ASSERT_FALSE(alerts.alerts().empty());
    EXPECT_NE(alerts.alerts().back().text.find("Error renaming <"), std::string::npos);
}

TEST_F(PlaylistNames, TheVenueRenamesItsFolder) {
    const std::string venues = LibraryFolder() + "/Venues/";
    FSRef folder;
    ASSERT_EQ(i_venue->GetParentFolder(&folder), 0);
    const std::string old = folder.path;
    fs::create_directories(venues + "Pub");
    EXPECT_EQ(i_venue->SetUniqueName(SuperString("Pub")), 0);
    EXPECT_EQ(i_venue->GetName().std_str(), "Pub 1");
    EXPECT_TRUE(fs::is_directory(venues + "Pub 1"));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(i_db->GetVenueName(false).std_str(), "Pub 1");
}

TEST_F(PlaylistNames, DeleteAndTrash) {
    CPlayList* gone = NewPlaylist("Gone");
    ASSERT_NE(gone, nullptr);
    const unsigned long goneID = gone->GetID();
    EXPECT_EQ(gone->DeleteAndTrash(), 0);
    EXPECT_EQ(i_db->GetPlayList(goneID), nullptr);
    EXPECT_FALSE(fs::exists(PlaylistsFolder() + "Gone.xml"));
    EXPECT_TRUE(InTrash("Gone.xml"));

    // Its file cannot be reached (its folder is a file now): the list stays
    // and the user is told.
    CPlayList* stays = NewPlaylist("Stays");
    ASSERT_NE(stays, nullptr);
    const unsigned long staysID = stays->GetID();
    fs::rename(PlaylistsFolder(), LibraryFolder() + "/Moved");
    std::ofstream(LibraryFolder() + "/Playlists") << "not a folder";
    RecordingAlertPresenter alerts;
    EXPECT_NE(stays->DeleteAndTrash(), 0);
    EXPECT_EQ(i_db->GetPlayList(staysID), stays);
    EXPECT_TRUE(fs::exists(LibraryFolder() + "/Moved/Stays.xml"));
    bool told = false;
    for (const auto& alert : alerts.alerts())
        if (alert.text.find("Can't Delete Playlist") != std::string::npos) told = true;
    EXPECT_TRUE(told);
}

TEST_F(PlaylistNames, IconsOfTheSourceList) {
    CPlayList* manual = new_CPlayLstP(i_db.get(), kSourceDB_MANUAL_ROTATION, nullptr, kNewListID);
    CPlayList* plain = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Plain", kNewListID);
    const struct {
        CPlayList* list;
        bool target;
        short icon;
    } cases[] = {
        {manual, false, kSourceDB_ROTATION}, {manual, true, 37}, {plain, false, kSourceDB_PLAYLIST},
        {plain, true, 36},                   {i_kj, false, kSourceDB_KJ_ROTATION}, {i_kj, true, kSourceDB_KJ_ROTATION},
    };
    for (const auto& c : cases) {
        i_db->SetTarget(c.target ? c.list : nullptr);
        EXPECT_EQ(c.list->GetIconID(), c.icon) << c.list->GetSourceType() << " " << c.target;
    }
    i_db->SetTarget(nullptr);
    delete_CPlayLstP(plain);
    delete_CPlayLstP(manual);
}

} // namespace
