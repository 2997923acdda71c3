// Alias files made and resolved, items under the earlier product name
// brought over, reveal and launch through the desktop's services, and the
// calls that do nothing here.

#include <gtest/gtest.h>

#include <filesystem>

#include "files/AliasFiles.h"
#include "files/FileRefServices.h"
#include "files/FileServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/FinderServices.h"
#include "support/RecordingDesktopServices.h"

namespace fs = std::filesystem;

namespace {

// symlink_status looks at the link itself rather than its target, and the error_code form turns a
// missing path into false instead of throwing.
bool IsLink(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Each test works in a fresh folder under the test home.
class AliasFiles : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/work";
        fs::create_directories(i_dir);
    }
    std::string i_dir;
};

TEST_F(AliasFiles, AliasIsMadeAndResolvedToItsTarget) {
    const std::string target = MakeFile(i_dir + "/song.mp3");
    fs::create_directories(i_dir + "/links");
    FSRef link;
    // An empty name makes the link carry the target's own file name.
    ASSERT_EQ(FSrCreateAliasFile(RefOf(target), RefOf(i_dir + "/links"), SuperString(), &link), 0);
    EXPECT_TRUE(IsLink(i_dir + "/links/song.mp3"));

    FSRef named;
    ASSERT_EQ(FSrCreateAliasFile(RefOf(target), RefOf(i_dir + "/links"), "other name", &named), 0);
    EXPECT_TRUE(IsLink(i_dir + "/links/other name"));

    // Resolving replaces the link's ref in place with its target's.
    EXPECT_EQ(FSrResolveAlias(&link, 1), 0);
    EXPECT_EQ(link, RefOf(target));

    // An ordinary file stays as it is.
    FSRef plain = RefOf(target);
    const std::string before = plain.path;
    EXPECT_EQ(FSrResolveAlias(&plain, 0), 0);
    EXPECT_EQ(plain.path, before);

    // Whatever keeps the link from being made answers -43 and makes nothing.
    fs::create_directories(i_dir + "/soon gone");
    const FSRef goneFolder = RefOf(i_dir + "/soon gone");
    fs::remove(i_dir + "/soon gone");
    // Each case must answer -43. Afterwards nothing was made outside the folder, and the taken
    // name still links to the original target, so an existing link is never overwritten.
    const struct {
        const char* why;
        FSRef folder;
        const char* name;
    } refused[] = {
        {"a taken name", RefOf(i_dir + "/links"), "other name"},
        {"a name leaving the folder", RefOf(i_dir + "/links"), "../escaped"},
        {"a folder that is gone", goneFolder, "song.mp3"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(FSrCreateAliasFile(RefOf(target), c.folder, c.name, nullptr), -43) << c.why;
    EXPECT_FALSE(fs::exists(i_dir + "/escaped"));
    EXPECT_EQ(fs::read_symlink(i_dir + "/links/other name"), target);

    // A link whose target went away cannot be resolved.
    fs::remove(target);
    FSRef dangling = RefOf(i_dir + "/links/other name");
    // Resolving a link whose target is gone answers -43.
    EXPECT_EQ(FSrResolveAlias(&dangling, 0), -43);
}

TEST_F(AliasFiles, OldNamedFolderIsRenamedAndKeepsItsContent) {
    MakeFile(i_dir + "/Melodo Temp/inside.txt");
    const FSRef old = RefOf(i_dir + "/Melodo Temp");
    FSRef out;
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), true, "Sonvi Temp", &out), 0);
    // The ref returned equals one made of the old-named folder before it was moved.
    EXPECT_EQ(out, old);
    EXPECT_TRUE(fs::exists(i_dir + "/Sonvi Temp/inside.txt"));
    EXPECT_FALSE(fs::exists(i_dir + "/Melodo Temp"));
}

TEST_F(AliasFiles, UpgradeFindsCreatesAndIgnoresCaseOfTheOldName) {
    FSRef out;
    // Neither name: made.
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), true, "Sonvi Temp", &out), 0);
    EXPECT_TRUE(fs::is_directory(i_dir + "/Sonvi Temp"));
    EXPECT_EQ(out, RefOf(i_dir + "/Sonvi Temp"));

    // The wanted name wins over an old-named leftover, which is left alone.
    fs::create_directories(i_dir + "/Melodo Temp");
    // With both names present, the wanted one is returned and the old-named folder stays.
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), true, "Sonvi Temp", &out), 0);
    EXPECT_EQ(out, RefOf(i_dir + "/Sonvi Temp"));
    EXPECT_TRUE(fs::exists(i_dir + "/Melodo Temp"));

    // "sonvi library" is looked up as "Melodo library".
    fs::create_directories(i_dir + "/Melodo library");
    // The lower-case wanted name still finds the old-named folder, which is renamed to the name
    // exactly as asked.
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), true, "sonvi library", &out), 0);
    EXPECT_TRUE(fs::is_directory(i_dir + "/sonvi library"));
    EXPECT_FALSE(fs::exists(i_dir + "/Melodo library"));

    // Files: renamed, or made empty.
    MakeFile(i_dir + "/Melodo Preferences.plist", "<plist/>");
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), false, "Sonvi Preferences.plist", &out), 0);
    EXPECT_EQ(out, RefOf(i_dir + "/Sonvi Preferences.plist"));
    // The renamed preferences file keeps its eight bytes, "<plist/>".
    EXPECT_EQ(fs::file_size(i_dir + "/Sonvi Preferences.plist"), 8u);
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), false, "Sonvi Sites.xml", &out), 0);
    EXPECT_TRUE(fs::is_regular_file(i_dir + "/Sonvi Sites.xml"));
}

TEST_F(AliasFiles, OldNamedLinkAndItsOldNamedTargetBothFollow) {
    fs::create_directories(i_root + "/elsewhere/Melodo Music");
    MakeFile(i_root + "/elsewhere/Melodo Music/song.mp3");
    fs::create_directory_symlink(i_root + "/elsewhere/Melodo Music", i_dir + "/Melodo Music");
    FSRef out;
    // Both the link in the work folder and the folder it points to are renamed.
    ASSERT_EQ(FSrUpgradeName(RefOf(i_dir), true, "Sonvi Music", &out), 0);
    EXPECT_TRUE(IsLink(i_dir + "/Sonvi Music"));
    EXPECT_TRUE(fs::is_directory(i_root + "/elsewhere/Sonvi Music"));
    // The renamed link still leads to the renamed folder.
    EXPECT_TRUE(fs::exists(i_dir + "/Sonvi Music/song.mp3"));
    EXPECT_EQ(out, RefOf(i_root + "/elsewhere/Sonvi Music"));
}

TEST_F(AliasFiles, RevealAndLaunchGoThroughTheDesktopServices) {
    // Records the URLs opened through the desktop services; i_answer sets what opening reports.
    RecordingDesktopServices desktop;
    const std::string file = MakeFile(i_dir + "/song.mp3");

    EXPECT_EQ(FSrLaunchInFinder(RefOf(file)), 0);
    ASSERT_EQ(desktop.i_opened.size(), 1u);
    EXPECT_EQ(desktop.i_opened[0].toLocalFile().toStdString(), file);

    desktop.i_answer = false;
    // A refused launch answers 26.
    EXPECT_EQ(FSrLaunchInFinder(RefOf(file)), 26);

    // Without a file manager on the bus, the parent folder is opened.
    desktop.i_answer = true;
    desktop.i_opened.clear();
    const int err = FSrRevealInFinder(RefOf(file), false);
    // An empty record means the reveal was handled by something other than opening the parent
    // folder, so there is nothing to check.
    if (desktop.i_opened.empty()) GTEST_SKIP() << "a file manager answered the reveal";
    EXPECT_EQ(err, 0);
    EXPECT_EQ(desktop.i_opened[0].toLocalFile().toStdString(), i_dir);
}

TEST_F(AliasFiles, CallsWithoutACounterpartChangeNothing) {
    const std::string file = MakeFile(i_dir + "/song.mp3");
    FSRef ref = RefOf(file);
    // Each call answers 0 and leaves the file, the ref and the preferences path as they were.
    EXPECT_EQ(FSrLaunchWithApp(ref, ref, true), 0);
    EXPECT_EQ(FSrEjectVolume(RefOf("/")), 0);
    FSRef prefs = ref;
    EXPECT_EQ(FSrUpgradeToSharedPrefs(&prefs), 0);
    EXPECT_EQ(prefs.path, ref.path);
    bool trash = false;
    EXPECT_FALSE(DragWentToTrash(nullptr, &trash));
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
