// A first start in a new home: the library is built from what the music
// folder holds, is there again after a quit without being built again, and
// the orphan scan adds only a song nothing in the library is made of.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/ProgramHome.h"
#include "support/RecordingAlertPresenter.h"
#include "formats/ZipTestTools.h"

#include "app/CApp.h"
#include "library/CSongDatabase.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "songs/CSong.h"

namespace fs = std::filesystem;

namespace {

class FirstStart : public ProgramHome {
protected:
    void SetUp() override {
        Log("---- a first start");
        ProgramHome::SetUp();
        i_music = i_home + "/Music/Sonvi/Sonvi Music";
        i_library = i_home + "/Music/Sonvi/Sonvi Library";
    }

    // The karaoke pair in a folder of its own and a zipped song beside it.
    void FillMusicFolder() {
        MakeFile(i_music + "/Pairs/Artist - Title.mp3", std::string(4096, '\x55'));
        MakeFile(i_music + "/Pairs/Artist - Title.cdg", std::string(96 * 300, '\0'));
        MakeZip(i_music + "/Zipped - Song.zip", {{"Zipped - Song.mp3", std::string(4096, '\x55')},
                                                 {"Zipped - Song.cdg", std::string(96 * 300, '\0')}});
    }

    // Every song's name with the files of its roles, sorted by name.
    std::vector<std::string> Songs() {
        std::vector<unsigned long> ids;
        Db()->GetAllSongsVec(ids);
        std::multiset<std::string> lines;
        for (unsigned long id : ids) {
            CSong* song = Db()->GetSong_NoIdle(id);
            if (!song) continue;
            std::string line = song->GetName().utf8_cstr();
            for (SDB_SongFileType role : {SDB_SongFile_AUDIO, SDB_SongFile_VIDEO, SDB_SongFile_ZIP}) {
                ustring path;
                if (!song->GetFilePath_Full(role, &path)) continue;
                const std::string full(path.begin(), path.end());
                line += " | " + full.substr(full.rfind('/') + 1);
            }
            lines.insert(line);
        }
        return {lines.begin(), lines.end()};
    }

    std::string i_music;
    std::string i_library;
};

const std::vector<std::string> kBuilt = {
    "Artist - Title | Artist - Title.mp3 | Artist - Title.cdg",
    "Zipped - Song | Zipped - Song.zip",
};

TEST_F(FirstStart, TheLibraryIsBuiltFromTheMusicFolderOnceAndLoadedAfterwards) {
    FillMusicFolder();
    {
        RecordingAlertPresenter alerts;
        LogReader log;
        ASSERT_NO_FATAL_FAILURE(Start());
        EXPECT_EQ(log.Count("Rebuilding library\n"), 1) << log.Text();
        EXPECT_EQ(Songs(), kBuilt);
        RunEventsFor(0.5);
        EXPECT_TRUE(alerts.alerts().empty());
        Quit();
    }
    // The store and the library file hold them now.
    EXPECT_TRUE(fs::is_regular_file(i_library + "/Songs.vsql"));
    EXPECT_TRUE(fs::is_regular_file(i_library + "/Library.xml"));

    LogReader log;
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(log.Count("Rebuilding library"), 0) << log.Text();
    EXPECT_EQ(Songs(), kBuilt);
}

TEST_F(FirstStart, TheOrphanScanAddsOnlyTheSongNoneIsMadeOfAndMarksTheLibraryDirty) {
    FillMusicFolder();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(Songs(), kBuilt);
    // Copied in after the first start, beside the songs the library has.
    MakeFile(i_music + "/Pairs/Later - Song.cdg", std::string(96 * 300, '\0'));
    Db()->SetDirty(false, "saved");
    ASSERT_FALSE(Db()->IsDirty());

    LogReader log;
    EXPECT_TRUE(Db()->InitFromFileSystem(true));
    EXPECT_EQ(log.Count("Finding Orphans\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("** Database dirty because: scanned for orphans\n"), 1) << log.Text();
    EXPECT_TRUE(Db()->IsDirty());
    const std::vector<std::string> expected = {
        "Artist - Title | Artist - Title.mp3 | Artist - Title.cdg",
        "Later - Song | Later - Song.cdg",
        "Zipped - Song | Zipped - Song.zip",
    };
    // The scan's metadata pull runs on a worker and holds the zipped song's
    // members while it reads their tags.
    for (int look = 0; look < 200 && Songs() != expected; ++look) IdleDuration(0.05f, kWait_PumpAll);
    EXPECT_EQ(Songs(), expected);
    // Nothing new: nothing added.
    EXPECT_TRUE(Db()->InitFromFileSystem(true));
    EXPECT_EQ(Songs().size(), 3u);
}

TEST_F(FirstStart, AMusicFolderThatIsGoneIsReportedAndNothingIsAdded) {
    ASSERT_NO_FATAL_FAILURE(Start());
    fs::remove_all(i_music);
    RecordingAlertPresenter alerts;
    EXPECT_FALSE(Db()->InitFromFileSystem(true));
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].explanation.find("initting from file system"), std::string::npos)
        << alerts.alerts()[0].explanation;
    EXPECT_TRUE(Songs().empty());
}

} // namespace
