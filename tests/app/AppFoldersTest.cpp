/*
 * Tests how the program finds its own folders and sorts files into kinds, in a temporary home with
 * no controller started, and, on a started controller, how the plug-ins folder is moved and how
 * icons are looked up. The program-folder cases point the XDG music setting at a folder of their
 * own and call the static folder getters. The plug-in cases call the controller's default-file
 * function and then look at the folders on disk. The icon cases write small PNGs into a resources
 * folder before the controller starts. Alerts and log lines are caught by a recording presenter
 * and a log reader, which only count what comes after they were made.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "files/FileTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/CApp.h"
#include "display/CPixels.h"
#include "files/CFileRef.h"
#include "files/CFindMissing_Sonvi.h"
#include "foundation/FourCharCodes.h"
#include "platform/files/FSRef.h"
#include "prefs/LibraryFolders.h"

namespace fs = std::filesystem;

namespace {

// Tests compare refs by the path text kept in them, so their expectations can be plain strings.
std::string PathOf(const FSRef& ref) {
    return ref.path;
}

// Uses symlink_status, so a link is not followed: a link to a folder does not count as a folder.
// The error code keeps a missing path from throwing, and such a path reads as not a folder.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// A temporary home without the program; the log stays where the test
// program keeps it.
class HomeOnly : public FileTestHome {
protected:
    void SetUp() override {
        // This marker is written before the base SetUp moves the home, so it goes into the test
        // program's log and separates the tests there.
        Log("---- a new home");
        FileTestHome::SetUp();
    }
};

using ProgramFolder = HomeOnly;

TEST_F(ProgramFolder, TheEarlierNameIsBroughtOverElseTheFolderIsMadeAndThenKept) {
    struct Case {
        const char* name;
        bool earlier;
    };
    // The earlier-installation case runs first. Each case has its own Music folder, so an answer
    // kept from one case cannot leak into the other.
    for (const Case c : {Case{"an earlier installation", true}, Case{"a first start", false}}) {
        SCOPED_TRACE(c.name);
        // Each case in a Music folder of its own: the answer is kept per
        // Music folder.
        const std::string music = i_home + "/Music " + (c.earlier ? "1" : "2");
        // user-dirs.dirs sets XDG_MUSIC_DIR, so the program folder is looked for under this case's
        // Music folder.
        MakeFile(i_home + "/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + music + "\"\n");
        // A song inside the earlier-named library gives the getter something to bring over. In the
        // first-start case there is nothing to move.
        if (c.earlier) MakeFile(music + "/Melodo/Melodo Music/song.mp3");

        FSRef program;
        ASSERT_EQ(CApp::Get_SonviFolder(&program), 0);
        // Both cases end at music/Sonvi. In the first case the earlier folder was renamed, and in
        // the second it never existed.
        EXPECT_EQ(PathOf(program), music + "/Sonvi");
        EXPECT_FALSE(fs::exists(music + "/Melodo"));
        if (c.earlier) {
            FSRef library;
            // The library folder now sits inside the program folder and holds the old song, so the
            // rename carried the folder's contents with it.
            ASSERT_EQ(CApp::Get_MusicFolder_Default(&library), 0);
            EXPECT_EQ(PathOf(library), music + "/Sonvi/Sonvi Music");
            EXPECT_TRUE(fs::exists(music + "/Sonvi/Sonvi Music/song.mp3"));
        }

        // Found once: later answers come from what was found.
        fs::rename(music + "/Sonvi", music + "/Elsewhere");
        // The folder is gone from disk, yet the same path comes back and nothing is made again.
        // The getter does not look at the disk a second time for this Music folder.
        FSRef again;
        ASSERT_EQ(CApp::Get_SonviFolder(&again), 0);
        EXPECT_EQ(PathOf(again), music + "/Sonvi");
        EXPECT_FALSE(fs::exists(music + "/Sonvi"));
    }
}

TEST_F(ProgramFolder, AFolderThatCannotBeMadeIsAskedForAndThePickIsUsed) {
    // A link to nowhere holds the name: nothing can be found or made there.
    const std::string music = i_home + "/Music";
    fs::create_directories(music);
    fs::create_symlink(i_root + "/gone", music + "/Sonvi");
    // The folder the second picker returns. The getter must hand back its path.
    const std::string picked = i_root + "/picked";
    fs::create_directories(picked);

    std::vector<std::string> texts;
    // Stands in for the find-missing dialog. It records the title and text joined by '|' and
    // always answers "find it", so after a cancelled pick the getter asks again.
    SetFindMissingAsk([&](const SuperString& title, const SuperString& text, FSRef* out, bool* pickedB) {
        texts.push_back(std::string(title.utf8_cstr()) + "|" + text.utf8_cstr());
        *pickedB = texts.size() > 1; // the first picker is cancelled
        if (*pickedB) FSPathMakeRef(picked, out);
        return kFindMissing_FindIt;
    });
    FSRef program;
    const int err = CApp::Get_SonviFolder(&program);
    // The hook is cleared before any ASSERT can end the test early, so a later test does not use
    // it.
    SetFindMissingAsk(nullptr);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(PathOf(program), picked);
    // The question is asked exactly twice with the same text: the cancel led to the same question
    // again, not a different one.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], texts[1]);
    // The title names the folder in curly quotes, and the text gives the expected path in
    // parentheses.
    EXPECT_NE(texts[0].find("\u201cSonvi\u201d folder not found|"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("(" + music + "/Sonvi)"), std::string::npos) << texts[0];
}

// ---- Plug-ins: "Sonvi" in the Application Support folder was their folder.

class PluginFolders : public AppHome {
protected:
    // The data folder under the temporary home. Both the old and the new plug-in folders live
    // here.
    std::string Base() const { return i_home + "/.local/share"; }
    std::string Plugins() const { return Base() + "/Sonvi Plugins"; }
    std::string Old() const { return Base() + "/Sonvi"; }
    // Asks the controller for default file 24 on the appropriate disk and returns its path as
    // UTF-8. These tests expect it to be the plug-ins folder.
    std::string Ask() { return i_app->DefaultFileFunc(24, kFS_OnAppropriateDisk).path().utf8_cstr(); }
    // The items of a folder, by name.
    std::vector<std::string> Items(const std::string& folder) {
        std::vector<std::string> names;
        // The names are sorted so comparisons do not depend on the order the directory lists them
        // in.
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PluginFolders, OnlyTheOldFolderIsRenamedWithWhatItHolds) {
    // Only the old folder is left, so asking has to rename it.
    fs::remove_all(Plugins());
    MakeFile(Old() + "/burner.plugin");
    // After asking, the old path is gone and its one plug-in is inside the new folder.
    EXPECT_EQ(Ask(), Plugins());
    EXPECT_FALSE(fs::exists(Old()));
    EXPECT_EQ(Items(Plugins()), std::vector<std::string>{"burner.plugin"});

    // With neither folder present, asking makes a new, empty plug-ins folder. It must be a real
    // folder, not a link.
    fs::remove_all(Plugins());
    EXPECT_EQ(Ask(), Plugins());
    EXPECT_TRUE(IsFolder(Plugins()));
}

TEST_F(PluginFolders, WithBothFoldersThePluginsMoveAndADotItemStays) {
    // The old folder holds a dot item and two plug-ins, while the new folder also exists.
    for (const char* name : {".DS_Store", "a.plugin", "b.plugin"}) MakeFile(Old() + "/" + name);
    RecordingAlertPresenter alerts;
    EXPECT_EQ(Ask(), Plugins());
    EXPECT_EQ(Items(Plugins()), (std::vector<std::string>{"a.plugin", "b.plugin"}));
    // Deleting the old folder failed (it is not empty) and nothing said so.
    EXPECT_EQ(Items(Old()), std::vector<std::string>{".DS_Store"});
    // Events run for 0.2 s so that an alert posted later would have time to arrive. None does.
    RunEventsFor(0.2);
    EXPECT_TRUE(alerts.alerts().empty());

    // An empty old folder goes (through the deletion queue).
    fs::remove(Old() + "/.DS_Store");
    EXPECT_EQ(Ask(), Plugins());
    // The removal finishes after Ask returns, so events run until the old folder is gone, for up
    // to the default 10 s.
    EXPECT_TRUE(RunEventsUntil([&] { return !fs::exists(Old()); }));
}

TEST_F(PluginFolders, AMoveRefusedStopsTheMovesAlertsPerItemLeftAndKeepsTheOldFolder) {
    for (const char* name : {".hidden", "a.plugin", "b.plugin", "c.plugin"})
        MakeFile(Old() + "/" + name, "old");
    MakeFile(Plugins() + "/b.plugin", "new"); // the move of b is refused (-48)
    RecordingAlertPresenter alerts;
    // Moves go in name order: a moves, b is refused, and c is then not tried. So b and c stay in
    // the old folder with the hidden item.
    EXPECT_EQ(Ask(), Plugins());
    EXPECT_EQ(Items(Plugins()), (std::vector<std::string>{"a.plugin", "b.plugin"}));
    EXPECT_EQ(Items(Old()), (std::vector<std::string>{".hidden", "b.plugin", "c.plugin"}));
    // Waits for two alerts, then 0.2 s more to show no third one comes. There is one alert for
    // each plug-in left behind (b and c) and none for the hidden item.
    ASSERT_TRUE(RunEventsUntil([&] { return alerts.alerts().size() >= 2; }));
    RunEventsFor(0.2);
    const auto shown = alerts.alerts();
    ASSERT_EQ(shown.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "b.plugin" : "c.plugin";
        // Alerts carry their text in the default encoding.
        const std::string text = SuperString(shown[i].text.c_str()).utf8_cstr();
        // find returning 0 checks that the move-error sentence, naming the item and the new
        // folder, is at the very start of the alert.
        EXPECT_EQ(text.find("There was an error moving \u201c" + name +
                            "\u201d into the folder \u201cSonvi Plugins\u201d: "),
                  0u)
            << text;
    }
}

// ---- File kinds

using FileKinds = HomeOnly;

TEST_F(FileKinds, ByExtensionThenFolder) {
    // Upper-case extensions map like lower-case ones. An unknown extension gives a code made of
    // the dot and the extension, and a folder gives "fldr".
    const struct {
        const char* name;
        bool folder;
        const char* kind;
    } cases[] = {
        {"song.cdg", false, "cdg "},  {"SONG.MCG", false, "cdg "}, {"words.txt", false, "proj"},
        {"track.bin", false, "Vdeo"}, {"clip.mp4", false, "Adio"}, {"tune.mp3", false, "Adio"},
        {"pack.zip", false, "Zipy"},  {"Folder", true, "fldr"},    {"notes.xyz", false, ".xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = i_home + "/kinds/" + c.name;
        if (c.folder)
            fs::create_directories(path);
        else
            MakeFile(path);
        // The ref is built from a path that now exists on disk, and the four-character result is
        // compared as text.
        FSRef ref;
        ASSERT_EQ(FSPathMakeRef(path, &ref), 0);
        EXPECT_EQ(OSTypeToString(CApp::Get_SonviFileType(ref)).utf8_cstr(), std::string(c.kind));
    }
}

// ---- Icons, from an icons folder of the test's own resources

class AppIcons : public AppHomeWithResources {
protected:
    // Runs before the controller starts. It writes two square red PNGs, 8 and 4 pixels wide, so
    // the width of a returned icon shows which image the table chose.
    void FillResources(const std::string& folder) override {
        fs::create_directories(folder + "/icons");
        for (auto [name, size] : {std::pair{"Sonvi_512", 8}, {"playlist", 4}}) {
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(Qt::red);
            ASSERT_TRUE(image.save(QString::fromStdString(folder + "/icons/" + name + ".png"), "PNG"));
        }
    }
};

TEST_F(AppIcons, TheTableNamesTheImageAndUnknownNumbersAreAssertions) {
    RecordingAlertPresenter alerts;
    // The reader counts only lines logged after this point.
    LogReader log;
    const struct {
        int number;
        int size; // 0: no icon
        const char* logged;
        bool assertion;
    } cases[] = {
        {16, 0, nullptr, false},
        {44, 8, nullptr, false},
        {3, 4, nullptr, false},
        {7, 4, nullptr, false}, // a playlist of another kind
        {5, 0, "icon not found: singers", false},
        {38, 0, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The counts are taken before each call, so each case checks only what its own call added.
        const size_t alertsBefore = alerts.alerts().size();
        const int notFoundBefore = log.Count("icon not found");
        CPixels* icon = i_app->CopyAppIconRef(c.number);
        if (c.size) {
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->width(), c.size);
            // Every icon returned is released, including both copies of a shared picture below.
            CFReleaseIcon(icon);
        } else {
            EXPECT_EQ(icon, nullptr);
        }
        // The case that expects a log text must log exactly one "icon not found" line, and every
        // other case must log none.
        EXPECT_EQ(log.Count("icon not found") - notFoundBefore, c.logged ? 1 : 0);
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1);
        }
        const auto shown = alerts.alerts();
        // Only number 38 raises an alert, the bad-icon assertion. The other numbers raise none.
        ASSERT_EQ(shown.size() - alertsBefore, c.assertion ? 1u : 0u);
        if (c.assertion) {
            EXPECT_NE(shown.back().text.find("getting bad icon ref"), std::string::npos);
        }
    }
    // 3 and 7 share one cached picture.
    CPixels* a = i_app->CopyAppIconRef(3);
    CPixels* b = i_app->CopyAppIconRef(7);
    // Both calls return the same pointer, yet each copy is still released once.
    EXPECT_EQ(a, b);
    CFReleaseIcon(a);
    CFReleaseIcon(b);
}

} // namespace
