// The removal a phone asks for, with each of its result codes: a singer
// deleted from the venue (or not, when his folder cannot go to the trash),
// an item of the singer's own list, the item being sung left alone, and the
// lists and singers that are not there or not his.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WebServerTestEnv.h"
#include "playlists/PlaylistTestSupport.h"
#include "support/FileEnvironment.h"
#include "webserver/CMainThread_RemoveItem.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class RemoveItem : public VenueTestHome {
protected:
    // Nothing leaves the folder while it is pinned: immutable for root,
    // read-only for anyone else.
    static bool Pin(const std::string& folder, bool on) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = false;
        if (geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        if (!done) done = ::chmod(folder.c_str(), on ? 0555 : 0755) == 0;
        return done;
    }
    short Remove(CSinger* singer, unsigned long listID, unsigned long itemID) {
        return Remove(singer ? singer->GetSingerID() : 999999ul, listID, itemID);
    }
    short Remove(unsigned long singerID, unsigned long listID, unsigned long itemID) {
        short result = 0;
        CMainThread_RemoveItem proc(singerID, listID, itemID, &result);
        proc.call(kCMT_Sync);
        return result;
    }
};

TEST_F(RemoveItem, AnItemOfTheSingersOwnListGoesOthersAreNotHis) {
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    CSinger* bob = i_db->NewSinger(SuperString("Bob"), true);
    CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
    ASSERT_NE(tonight, nullptr);
    const unsigned long first = AddSongItem(tonight, 41);
    const unsigned long second = AddSongItem(tonight, 42);
    ASSERT_NE(tonight->GetPLItem_By_PLI_Index(long(first)), nullptr);

    EXPECT_EQ(Remove(ann, tonight->GetID(), first), 1);
    EXPECT_EQ(tonight->GetPLItem_By_PLI_Index(long(first)), nullptr);
    EXPECT_NE(tonight->GetPLItem_By_PLI_Index(long(second)), nullptr);

    EXPECT_EQ(Remove(bob, tonight->GetID(), second), 4);            // not his list
    EXPECT_EQ(Remove(ann, i_library->GetID(), second), 4);          // no singer's list
    EXPECT_EQ(Remove(ann, 987654ul, second), 5);                    // no such list
    EXPECT_EQ(Remove(nullptr, tonight->GetID(), second), 2);        // no such singer
    EXPECT_EQ(Remove(static_cast<unsigned long>(-1), tonight->GetID(), second), 2); // the "current" singer is nobody's to name
    EXPECT_NE(tonight->GetPLItem_By_PLI_Index(long(second)), nullptr);
}

TEST_F(RemoveItem, TheItemBeingSungStays) {
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
    const unsigned long item = AddSongItem(tonight, 41);
    tonight->SetCurPliP(tonight->GetPLItem_By_PLI_Index(long(item)));
    i_db->SetPlayingPlayList(tonight);
    EXPECT_EQ(Remove(ann, tonight->GetID(), item), 3);
    EXPECT_NE(tonight->GetPLItem_By_PLI_Index(long(item)), nullptr);
    i_db->SetPlayingPlayList(nullptr);
}

TEST_F(RemoveItem, TheVenueListDeletesTheSingerOrSaysItCouldNot) {
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    const unsigned long annID = ann->GetSingerID();
    EXPECT_EQ(Remove(ann, i_venue->GetID(), 0), 1);
    EXPECT_EQ(i_db->GetSinger(annID), nullptr);

    // A folder that cannot leave its parent keeps the singer.
    CSinger* bob = i_db->NewSinger(SuperString("Bob"), true);
    const unsigned long bobID = bob->GetSingerID();
    const std::string parent = std::filesystem::path(FolderOf(bob)).parent_path();
    ASSERT_TRUE(Pin(parent, true)) << parent;
    EXPECT_EQ(Remove(bob, i_venue->GetID(), 0), 6);
    EXPECT_TRUE(Pin(parent, false));
    EXPECT_EQ(i_db->GetSinger(bobID), bob);
}

} // namespace
