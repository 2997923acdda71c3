// Listing folders in bulk: order, names and folder flags, the refused folder
// (a warning, not an error) and the input/output error (an error).

#include <gtest/gtest.h>

#include <filesystem>

#include "files/CFileRef.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/FolderListing.h"
#include "support/FileEnvironment.h"
#include "threads/Alerts.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// Registered only for the macro's side effect; the pointer is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class FolderListing : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/list";
        fs::create_directories(i_dir);
        // Each warning records its flag: true for the first of the program, false for a repeat.
        FSrSetFullDiskAccessWarn([this](bool first) { i_warnings.push_back(first); });
    }
    void TearDown() override {
        // Both hooks are cleared before the temporary home goes, so no injected fault or warning
        // sink outlives the test.
        FSrSetBulkListingFault(nullptr);
        FSrSetFullDiskAccessWarn(nullptr);
        FileTestHome::TearDown();
    }
    std::string i_dir;
    std::vector<bool> i_warnings;
    RecordingPresenter i_alerts;
};

TEST_F(FolderListing, ItemsComeSortedWithNamesAndFolderFlags) {
    // More than one batch of 250, written out of order.
    for (int i = 599; i >= 0; --i) {
        char name[16];
        snprintf(name, sizeof name, "f%03d", i);
        MakeFile(i_dir + "/" + name);
    }
    fs::create_directories(i_dir + "/b-folder");
    fs::create_directories(i_root + "/elsewhere");
    // The link points at a real folder, yet is listed with a folder flag of 0.
    fs::create_symlink(i_root + "/elsewhere", i_dir + "/a-link");

    std::vector<FSRef> refs;
    std::vector<SuperString> names;
    std::vector<char> folders;
    ASSERT_EQ(FSrGetCatInfoBulk(RefOf(i_dir), refs, &names, &folders), 0);
    ASSERT_EQ(refs.size(), 602u);
    ASSERT_EQ(names.size(), refs.size());
    ASSERT_EQ(folders.size(), refs.size());
    // Byte order puts a-link before b-folder before every f name, so the link and the folder take
    // indexes 0 and 1, and f000 through f599 fill 2 to 601.
    EXPECT_EQ(names[0], SuperString("a-link"));
    EXPECT_EQ(folders[0], 0); // a link is an alias file, not a folder
    EXPECT_EQ(names[1], SuperString("b-folder"));
    EXPECT_EQ(folders[1], 1);
    EXPECT_EQ(names[2], SuperString("f000"));
    EXPECT_EQ(names[601], SuperString("f599"));
    EXPECT_EQ(refs[2].path, i_dir + "/f000");
    EXPECT_TRUE(
        std::is_sorted(names.begin() + 2, names.end(), [](const SuperString& a, const SuperString& b) {
            return std::string(a.utf8_cstr()) < b.utf8_cstr();
        }));

    CFileRef folder(RefOf(i_dir));
    EXPECT_EQ(folder.GetAsVec().size(), 602u);
}

TEST_F(FolderListing, EmptyFolderAndFile) {
    // The vectors start with stale entries; an empty folder must clear them, not append to them.
    std::vector<FSRef> refs(3);
    std::vector<SuperString> names(2);
    EXPECT_EQ(FSrGetCatInfoBulk(RefOf(i_dir), refs, &names), 0);
    EXPECT_TRUE(refs.empty());
    EXPECT_TRUE(names.empty());

    MakeFile(i_dir + "/file.txt");
    // Listing a file instead of a folder answers -1407, and GetAsVec throws that same int; neither
    // raises an alert or a warning.
    EXPECT_EQ(FSrGetCatInfoBulk(RefOf(i_dir + "/file.txt"), refs), -1407);
    CFileRef file(RefOf(i_dir + "/file.txt"));
    int thrown = 0;
    try {
        file.GetAsVec();
    } catch (int err) {
        thrown = err;
    }
    EXPECT_EQ(thrown, -1407);
    PumpFor(0.05);
    EXPECT_EQ(i_alerts.Count(), 0u);
    EXPECT_TRUE(i_warnings.empty());
}

TEST_F(FolderListing, RefusedFoldersWarnOnceAsFirstThenAsRepeatAndAnswerWhatWasGathered) {
    // Tests run as root, who may read anything: the refusal is injected.
    fs::create_directories(i_dir + "/locked");
    fs::create_directories(i_dir + "/half");
    for (int i = 0; i < 300; ++i) MakeFile(i_dir + "/half/f" + std::to_string(i));
    // The step number picks when the refusal hits: at once for locked, and for half only after one
    // batch has been read.
    FSrSetBulkListingFault([&](const std::string& path, int step) {
        if (path == i_dir + "/locked" && step == 0) return -5000;
        if (path == i_dir + "/half" && step == 2) return -5000;
        return 0;
    });
    std::vector<FSRef> refs;
    EXPECT_EQ(FSrGetCatInfoBulk(RefOf(i_dir + "/locked"), refs), 0);
    EXPECT_TRUE(refs.empty());
    // The refused folders still answer 0 and keep what was read before the refusal.
    EXPECT_EQ(FSrGetCatInfoBulk(RefOf(i_dir + "/half"), refs), 0);
    EXPECT_EQ(refs.size(), 250u); // the first batch
    // No other test of this program warns, so the flag starts out unset.
    EXPECT_EQ(i_warnings, (std::vector<bool>{true, false}));
    PumpFor(0.05);
    EXPECT_EQ(i_alerts.Count(), 0u);
}

TEST_F(FolderListing, InputOutputErrorIsReportedAsAnError) {
    MakeFile(i_dir + "/a");
    // A -36 at step 1 becomes -1 from the listing, with no refs kept and an alert naming the
    // folder in place of a warning.
    FSrSetBulkListingFault([](const std::string&, int step) { return step == 1 ? -36 : 0; });
    std::vector<FSRef> refs;
    std::vector<SuperString> names;
    EXPECT_EQ(FSrGetCatInfoBulk(RefOf(i_dir), refs, &names), -1);
    EXPECT_TRUE(refs.empty());
    EXPECT_TRUE(i_warnings.empty());
    ASSERT_TRUE(PumpUntil([&] { return i_alerts.Count() == 1; }));
    const std::string shown = i_alerts.Shown()[0];
    EXPECT_NE(shown.find("Getting bulk catalog info for"), std::string::npos) << shown;
    EXPECT_NE(shown.find(i_dir), std::string::npos) << shown;

    CFileRef folder(RefOf(i_dir));
    int thrown = 0;
    try {
        folder.GetAsVec();
    } catch (int err) {
        thrown = err;
    }
    // GetAsVec throws the same -1 that the bulk call returns.
    EXPECT_EQ(thrown, -1);
}

} // namespace
