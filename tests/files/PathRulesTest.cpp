// Path rules: Windows prefixes and roots, resolving as far as a path exists,
// references kept in dictionaries, and URL and name conversions.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "files/FileRefServices.h"
#include "files/FileServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/PathRules.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// Decodes the bytes as UTF-8 explicitly, so accented test paths keep their characters.
SuperString S(const char* utf8) {
    SuperString s;
    s.Set(utf8, kCFStringEncodingUTF8);
    return s;
}

ustring U(const std::string& s) {
    return ustring(s.begin(), s.end());
}

TEST(WindowsPaths, PrefixesAreAddedAndRemovedByForm) {
    struct Case {
        const char* path;
        bool device;
        bool added;
        const char* afterAdd;
    };
    // An ordinary drive path gets "\\?\", and with device set gets "\\.\" instead. A UNC path
    // becomes "\\?\UNC\" and keeps one of its leading backslashes. A path that already has the
    // prefix stays as it is and answers false in both modes.
    const Case cases[] = {
        {"C:\\Music\\a.mp3", false, true, "\\\\?\\C:\\Music\\a.mp3"},
        {"C:\\Music", true, true, "\\\\.\\C:\\Music"},
        {"\\\\server\\share\\x", false, true, "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\C:\\x", false, false, "\\\\?\\C:\\x"},
        {"\\\\?\\C:\\x", true, false, "\\\\?\\C:\\x"},
    };
    for (const Case& c : cases) {
        SuperString path = S(c.path);
        EXPECT_EQ(AddWindowsLongPath(&path, c.device), c.added) << c.path;
        EXPECT_EQ(path.utf8_cstr(), std::string(c.afterAdd)) << c.path;
    }

    SuperString longPath = S("\\\\?\\C:\\Music");
    EXPECT_TRUE(IsWindowsLongPath(longPath, false));
    // In device mode the "\\?\" form does not count as a long path.
    EXPECT_FALSE(IsWindowsLongPath(longPath, true));
    EXPECT_TRUE(PopWindowsLongPath(&longPath, false));
    EXPECT_STREQ(longPath.utf8_cstr(), "C:\\Music");
    // A second pop finds no prefix, answers false and leaves the text unchanged.
    EXPECT_FALSE(PopWindowsLongPath(&longPath, false));
    EXPECT_STREQ(longPath.utf8_cstr(), "C:\\Music");

    // A long UNC path goes back to the plain UNC path of the same share.
    SuperString unc = S("\\\\?\\UNC\\server\\share");
    EXPECT_TRUE(PopWindowsLongPath(&unc, false));
    EXPECT_STREQ(unc.utf8_cstr(), "\\\\server\\share");
}

TEST(WindowsPaths, DriveRootsStartAtD) {
    // Only drive letters D to Z, in either case, followed by one backslash and nothing more, count
    // as a root. C and A, a forward slash, extra text and a digit all answer false.
    const std::pair<const char*, bool> cases[] = {
        {"C:\\", false}, {"c:\\", false}, {"A:\\", false},  {"D:\\", true},  {"z:\\", true},
        {"Z:\\", true},  {"D:/", false},  {"D:\\x", false}, {"1:\\", false},
    };
    for (const auto& [path, root] : cases) EXPECT_EQ(Win_IsRootPath(S(path)), root) << path;
}

TEST(WindowsPaths, RootsCutAtTheSeparatorOfTheirForm) {
    // Records every alert raised during the test. These well-formed paths must raise none.
    RecordingAlertPresenter alerts;
    // Each root keeps the separators as written and ends with a backslash. For example,
    // "C:/Music/a.mp3" gives "C:\", and the UNC path keeps its server and share.
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Music/a.mp3", "C:\\"},
        {"\\\\server/share/dir/f", "\\\\server/share\\"},
        {"\\\\?\\C:/a/b/c/d", "\\\\?\\C:/a/b\\"},
        {"\\\\?\\UNC\\server/share/a/b/c/d", "\\\\?\\UNC\\server/share/a/b\\"},
    };
    for (const auto& [path, root] : cases) EXPECT_STREQ(Win_GetRootPath(S(path)).utf8_cstr(), root) << path;
    EXPECT_TRUE(alerts.alerts().empty());
    // A drive with no separator at all gives an empty root.
    EXPECT_TRUE(Win_GetRootPath(S("C:")).empty());
}

TEST(WindowsPaths, StrangePathWarnsOnceInFiveMinutesUnlessSilenced) {
    RecordingAlertPresenter alerts;
    // Clears the time of the last alert, so the five-minute window starts fresh for this test.
    ResetStrangePathAlertTime();
    {
        ScSilenceStrangePathWarn quiet;
        // Made while silenced, so no alert is raised, and the window does not start either, since
        // the next call still alerts.
        Win_GetRootPath(S("/Users/x/file"));
    }
    EXPECT_TRUE(alerts.alerts().empty());
    Win_GetRootPath(S("/Users/x/file"));
    // Comes within the window opened by the previous call, so only the first of the two alerts.
    Win_GetRootPath(S("/Users/y/file"));
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text.rfind("Strange Path. ", 0), 0u);
    EXPECT_NE(alerts.alerts()[0].text.find(" /Users/x/file"), std::string::npos);
}

TEST(WindowsPaths, SilencingOneThreadLeavesTheOthersWarned) {
    RecordingAlertPresenter alerts;
    ResetStrangePathAlertTime();
    ScSilenceStrangePathWarn quiet;
    bool otherSilent = true;
    // Silencing belongs to the thread that set it: the other thread is not silent and raises the
    // one alert, while this thread stays silent.
    std::thread other([&] {
        otherSilent = IsStrangePathWarnSilent();
        Win_GetRootPath(S("relative/x"));
    });
    other.join();
    EXPECT_FALSE(otherSilent);
    EXPECT_TRUE(IsStrangePathWarnSilent());
    EXPECT_EQ(alerts.alerts().size(), 1u);
}

TEST(PathCounting, SlashesRootsAndCuts) {
    struct Case {
        const char* path;
        size_t slashes;
        const char* root;
        size_t cutAt;
        const char* cut;
    };
    // "/a//b/" has four slashes and so counts 5, and a cut at 2 gives "/a/". A cut past the last
    // slash, as with 5 on "/a/b", leaves the path whole.
    const Case cases[] = {
        {"", 1, "", 1, ""},
        {"/", 2, "/", 1, "/"},
        {"/a/b", 3, "/", 5, "/a/b"},
        {"/Volumes/Disk/Folder/file", 5, "/", 2, "/Volumes/Disk"},
        {"relative/x", 2, "", 1, "relative"},
        {"/a//b/", 5, "/", 2, "/a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_slashes(U(c.path)), c.slashes) << c.path;
        EXPECT_STREQ(FSPathGetRoot(S(c.path)).utf8_cstr(), c.root) << c.path;
        ustring path = U(c.path);
        TruncAtSlash(&path, c.cutAt);
        EXPECT_EQ(path, U(c.cut)) << c.path;
    }
}

class PathRules : public FileTestHome {};

TEST_F(PathRules, ResolveAsFarAsYouCanStopsAtTheFirstMissingComponent) {
    std::filesystem::create_directories(i_root + "/Disk/Deeper");
    FSRef out;
    // Stops at the deepest folder that exists, Disk, even though Disk holds a Deeper folder
    // further on.
    EXPECT_EQ(FSrResolveAsFarAsYouCan(U(i_root + "/Disk/Missing/Deeper/song.mp3"), &out), 0);
    EXPECT_EQ(out, RefOf(i_root + "/Disk"));

    MakeFile(i_root + "/Disk/song.mp3");
    EXPECT_EQ(FSrResolveAsFarAsYouCan(U(i_root + "/Disk/song.mp3"), &out), 0);
    EXPECT_EQ(out, RefOf(i_root + "/Disk/song.mp3"));

    // A link on the way is followed.
    std::filesystem::create_directory_symlink(i_root + "/Disk", i_root + "/Link");
    // The result is the real path through Disk, not the path through the link.
    EXPECT_EQ(FSrResolveAsFarAsYouCan(U(i_root + "/Link/Deeper/gone.mp3"), &out), 0);
    EXPECT_EQ(out, RefOf(i_root + "/Disk/Deeper"));

    // Nothing at all, or a path relative to nowhere: -43, out untouched.
    const FSRef untouched = RefOf(i_root);
    // A missing top folder, a relative path and an empty path each answer -43 and leave the
    // reference untouched.
    for (const char* path : {"/no-such-top-folder-sonvi/a/b", "Disk/Deeper", ""}) {
        FSRef none = untouched;
        EXPECT_EQ(FSrResolveAsFarAsYouCan(U(path), &none), -43) << path;
        EXPECT_EQ(none.path, untouched.path) << path;
    }
}

TEST_F(PathRules, ReferencesRoundTripThroughDictionaries) {
    const std::string file = MakeFile(i_root + "/Songs/Ünïcode song.mp3");
    CCFDictionary dict;
    // A null reference stores nothing and still answers 0.
    EXPECT_EQ(Dict_SetIf_FSRef(dict, "where", nullptr), 0);
    EXPECT_FALSE(dict.ContainsKey("where"));
    FSRef ref = RefOf(file);
    EXPECT_EQ(Dict_SetIf_FSRef(dict, "where", &ref), 0);
    // The entry is stored as the plain path text.
    EXPECT_EQ(dict.GetAs_SString("where").utf8_cstr(), file);

    FSRef back;
    EXPECT_TRUE(Dict_Get_FSRef(dict, "where", &back));
    EXPECT_EQ(back, ref);

    // Empty and unresolvable entries leave the reference alone.
    FSRef keep = RefOf(i_root);
    // An empty entry, an absent key and a path to a missing file each answer false, and keep is
    // left unchanged.
    dict.SetValue("empty", "");
    EXPECT_FALSE(Dict_Get_FSRef(dict, "empty", &keep));
    EXPECT_FALSE(Dict_Get_FSRef(dict, "absent", &keep));
    dict.SetValue("gone", (i_root + "/gone.mp3").c_str());
    EXPECT_FALSE(Dict_Get_FSRef(dict, "gone", &keep));
    EXPECT_EQ(keep, RefOf(i_root));

    // Older versions stored the path's UTF-8 bytes read as 8-bit text.
    const std::string legacyFile = MakeFile(i_root + "/Caf\xC3\xA9/song.mp3");
    SuperString legacy;
    // Reading the UTF-8 bytes as Mac Roman gives different text, as the assert checks, yet the
    // lookup still resolves to the file.
    legacy.Set(legacyFile.c_str(), kCFStringEncodingMacRoman);
    ASSERT_STRNE(legacy.utf8_cstr(), legacyFile.c_str());
    dict.SetValue(SuperString("old").ref(), legacy.ref());
    EXPECT_TRUE(Dict_Get_FSRef(dict, "old", &back));
    EXPECT_EQ(back, RefOf(legacyFile));
}

TEST_F(PathRules, UrlsNamesAndTheProgram) {
    // The space and the "#" must survive URL escaping in both directions.
    const std::string file = MakeFile(i_root + "/a b#c.mp3");
    FSRef ref = RefOf(file);
    CFURLRef url = nullptr;
    ASSERT_EQ(FSrCreateURL(ref, &url), 0);
    FSRef back;
    EXPECT_EQ(FSrCreateFromURL(url, &back), 0);
    EXPECT_EQ(back, ref);
    CFRelease(url);

    // A folder's URL is a file URL too, and leads back to the folder.
    ASSERT_EQ(FSrCreateURL(RefOf(i_root), &url), 0);
    const std::string text = SuperString(CFURLGetString(url)).utf8_cstr();
    // A folder's URL does not end in a slash.
    EXPECT_NE(text.back(), '/') << text;
    EXPECT_EQ(FSrCreateFromURL(url, &back), 0);
    EXPECT_EQ(back, RefOf(i_root));
    CFRelease(url);

    CFURLRef web = CFURLCreateWithString(S("http://example.com/x").ref(), nullptr);
    ASSERT_NE(web, nullptr);
    // A URL that is not a file URL is refused with -2112.
    EXPECT_EQ(FSrCreateFromURL(web, &back), -2112);
    CFRelease(web);

    CFStringRef name = nullptr;
    ASSERT_EQ(FSrCopyNameRef(ref, &name), 0);
    EXPECT_STREQ(SuperString(name, false).utf8_cstr(), "a b#c.mp3");

    FSRef app;
    EXPECT_EQ(FSrThisApp(&app), 0);
    EXPECT_FALSE(app.IsNull());
    FSRef untouched = ref;
    // A null descriptor answers 0 and leaves the reference untouched.
    EXPECT_EQ(FSrCreateFromAEDesc(nullptr, &untouched), 0);
    EXPECT_EQ(untouched, ref);
}

} // namespace
