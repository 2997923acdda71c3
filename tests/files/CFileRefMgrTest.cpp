/*
 * Checks how numbered default-file indices turn into folders under the test home. PathOf builds a
 * reference from an index and reads back its path, and the main table test compares each answer
 * with the folder it expects and checks that the folder exists. Further tests cover an absent
 * resource file, indices resolved on the volume of another reference, indices outside the
 * callback's range, a cleared callback, and the two indices that need a preference store. SetUp
 * runs the base SetUp first, because every expected path hangs off i_home, and installs the
 * default files after it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileTestHome.h"
#include "files/CFileRefMgr.h"
#include "files/CLibraryLink.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"

namespace {

// Each call builds a fresh reference, so it returns whatever path the manager answers at that
// moment. The volume is kFS_OnAppropriateDisk unless one is given.
std::string PathOf(long index, short volume = kFS_OnAppropriateDisk) {
    return CFileRef(index, volume).path().utf8_cstr();
}

// Uses lstat, so a symbolic link to a folder does not count as a folder. A failed lstat reads as
// false.
bool IsFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class CFileRefMgrTest : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
    }
};

TEST_F(CFileRefMgrTest, EveryPlaceIsFoundOrCreatedInTheHome) {
    // 19 and 27 are the preference store's.
    CAppState app;
    CPreferences prefs;
    const std::string cache = i_home + "/.cache/Sonvi";
    // Some rows share a folder: 23 repeats SonviPrefs, 20 repeats the music folder, and 28 repeats
    // 27.
    const struct {
        long index;
        std::string path;
    } places[] = {
        {kDefaultFile_Home, i_home},
        {kDefaultFile_Preferences, i_home + "/.config"},
        {kDefaultFile_SonviPrefs, i_home + "/.config/Sonvi"},
        {kDefaultFile_AppSupport, i_home + "/.local/share"},
        {kDefaultFile_Logs, i_home + "/.local/state"},
        {kDefaultFile_Desktop, i_home + "/Desktop"},
        {kDefaultFile_Downloads, i_home + "/Downloads"},
        {kDefaultFile_Applications, i_home + "/.local/share/applications"},
        {kDefaultFile_System, "/"},
        {kDefaultFile_Trash, i_home + "/.local/share/Trash"},
        {kDefaultFile_TempItems, cache},
        {17, i_home + "/Music/Sonvi"},
        {18, i_home + "/Music/Sonvi/Sonvi Library"},
        {kDefaultFile_MusicFolder, i_home + "/Music/Sonvi/Sonvi Music"},
        {20, i_home + "/Music/Sonvi/Sonvi Music"},
        {21, i_home + "/Music/Sonvi/Sonvi CDs"},
        {kDefaultFile_SonviTemp, cache + "/Temp"},
        {23, i_home + "/.config/Sonvi"},
        {24, i_home + "/.local/share/Sonvi Plugins"},
        {27, cache + "/Cache"},
        {28, cache + "/Cache"},
    };
    // Each folder must exist after its lookup, whether it was found there or created by it.
    for (const auto& place : places) {
        EXPECT_EQ(PathOf(place.index), place.path) << place.index;
        EXPECT_TRUE(IsFolder(place.path)) << place.index;
    }
    // The program's temporary folders are private.
    struct stat st;
    ASSERT_EQ(stat((cache + "/Temp").c_str(), &st), 0);
    // Only the permission bits are compared. 0700 gives the owner everything and nobody else
    // anything.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char exe[4096];
    // readlink does not terminate its result, so one byte of the buffer is kept spare and the
    // string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string exePath(exe, size_t(n));
    EXPECT_EQ(PathOf(kDefaultFile_Executable), exePath);
    // The bundle folder is the executable's path cut at its last slash, e.g. /opt/app/bin/sonvi
    // gives /opt/app/bin.
    EXPECT_EQ(PathOf(kDefaultFile_BundleFolder), exePath.substr(0, exePath.rfind('/')));
    for (long index : {25L, 26L}) EXPECT_TRUE(IsFolder(PathOf(index))) << index;
    // The volume root holds the home.
    std::string root = PathOf(kDefaultFile_VolumeRoot);
    // compare returns zero when the home begins with the root's path, so a root of / passes for
    // any absolute home.
    EXPECT_EQ(i_home.compare(0, root.size(), root), 0) << root;
}

TEST_F(CFileRefMgrTest, ResourceFileMissingIsAnEmptyReference) {
    CFileRef rsrc(kDefaultFile_ResourceFile, kFS_OnAppropriateDisk);
    // With no resource file present, the reference is still built without throwing but names
    // nothing. Only resolving it throws 1.
    EXPECT_TRUE(rsrc.IsEmpty());
    try {
        rsrc.refP();
        FAIL() << "an empty reference resolved";
    } catch (int err) {
        EXPECT_EQ(err, 1);
    }
}

TEST_F(CFileRefMgrTest, IndicesOfAVolumeFollowTheOtherReference) {
    std::string file = MakeFile(i_home + "/song.mp3");
    CFileRef song{SuperString(file.c_str())};
    // The second argument is a reference rather than a volume number, so the index resolves on the
    // volume that holds the song. Here that gives the same folders as the default volume.
    CFileRef trash(kDefaultFile_Trash, song);
    EXPECT_EQ(std::string(trash.path().utf8_cstr()), PathOf(kDefaultFile_Trash));
    CFileRef temp(kDefaultFile_SonviTemp, song);
    EXPECT_EQ(std::string(temp.path().utf8_cstr()), i_home + "/.cache/Sonvi/Temp");
}

TEST_F(CFileRefMgrTest, CallbackRangeAndChecks) {
    CFileRefMgr* mgr = CFileRefMgr::Get(true);
    ASSERT_NE(mgr, nullptr);
    mgr->CheckDefaultFiles(17); // checks nothing
    // 16 and 29 sit just outside the indices 17 to 28 used in this file, and the callback rejects
    // both by throwing 1.
    for (long index : {16L, 29L}) {
        try {
            CB_S_DefaultFileFunc(index, kFS_OnAppropriateDisk, nullptr);
            FAIL() << index;
        } catch (int err) {
            EXPECT_EQ(err, 1);
        }
    }
    // With the callback cleared, nothing answers index lookups, so even 19 throws 1 instead of its
    // store-related status.
    mgr->RegisterDefaultFileFunc(nullptr, nullptr);
    try {
        CFileRef later(19, kFS_OnAppropriateDisk);
        FAIL() << "answered without a callback";
    } catch (int err) {
        EXPECT_EQ(err, 1);
    }
}

TEST_F(CFileRefMgrTest, TheLibraryRootAndTheCacheFolderNeedAPreferenceStore) {
    // Returns the int a construction throws, or 0 when it succeeds. The reference itself is
    // discarded.
    auto statusOf = [](long index) {
        try {
            CFileRef(index, kFS_OnAppropriateDisk);
            return 0;
        } catch (int err) {
            return err;
        }
    };
    CAppState app;
    // There is an application state but no CPreferences, so the store-backed indices fail with
    // -602.
    for (long index : {19L, 27L}) EXPECT_EQ(statusOf(index), -602) << index;
    // Once the application is quitting, the same lookups give 20002, so the quitting state takes
    // precedence over the missing store.
    app.SetQuitting();
    for (long index : {19L, 27L}) EXPECT_EQ(statusOf(index), 20002) << index;
    // The defaults need none.
    EXPECT_EQ(statusOf(20), 0);
    EXPECT_EQ(statusOf(28), 0);
}

TEST_F(CFileRefMgrTest, MusicFolderMembershipComparesWholeComponents) {
    // The music folder is the preference store's library root.
    CAppState app;
    CPreferences prefs;
    FSRef inside, beside;
    // Both folders begin with the same text, so only a comparison of whole path components can
    // tell them apart.
    ASSERT_EQ(FSPathMakeRef(MakeFile(i_home + "/Music/Sonvi/Sonvi Music/a.mp3"), &inside), 0);
    ASSERT_EQ(FSPathMakeRef(MakeFile(i_home + "/Music/Sonvi/Sonvi Music Old/a.mp3"), &beside), 0);
    EXPECT_TRUE(CLibraryLink::FSrIsInMusicFolder(inside));
    EXPECT_FALSE(CLibraryLink::FSrIsInMusicFolder(beside));
}

} // namespace
