// The page folder: the user's copy is installed on a fresh account, kept
// when usable, put right silently when a page is missing, replaced after a
// question when outdated, left to the program's own pages when the copy
// fails; the check runs once per process. And the pages the program ships.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/FileTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingDesktopServices.h"
#include "support/RecordingQuestion.h"
#include "threads/WorkerTestEnv.h"

#include "files/CFileRef.h"
#include "files/CFileRefMgr.h"
#include "webserver/CWebServer.h"

namespace fs = std::filesystem;

namespace {

// Built at static initialisation so the wrapped environment exists before any test runs; nothing
// reads the pointer afterwards.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string, since
// nothing is copied from its stream.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are made first so nested paths such as media/ can be written. The temporary
// stream closes at the statement's end, so the file is complete before the next line reads it.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The program's own pages as the build ships them, found before the test
// points the resources elsewhere.
const std::string s_shipped = [] {
    // Read once at static initialisation, before SetUp points SONVI_RESOURCES at the temporary
    // folder. It is empty when the variable is unset, which ShippedPages asserts against.
    const char* env = std::getenv("SONVI_RESOURCES");
    return std::string(env ? env : "");
}();

// Gives each test a fake program folder holding four files and a user page folder under the home's
// .config. The fake icon lives in icons/, while the user's copy keeps it in media/.
class PageFolder : public FileTestHome {
public:
    void SetUp() override {
        FileTestHome::SetUp();
        i_resources = i_root + "/resources";
        WriteText(i_resources + "/server/loginscreen.html", "new login");
        WriteText(i_resources + "/server/screen.css", "new style");
        WriteText(i_resources + "/server/media/SmallestEQ.gif", "GIF89a");
        WriteText(i_resources + "/icons/sonvi_512.png", "PNG icon");
        Put("SONVI_RESOURCES", i_resources);
        CFileRefMgr::DisposeForTesting();
        i_user = i_home + "/.config/Sonvi/server";
        // Every test starts serving from the program's folder, so no folder choice carries over
        // from an earlier test.
        CWebServer::SetResourceFolder(kDefaultFile_Resources);
    }
    void TearDown() override {
        CWebServer::SetResourceFolder(kDefaultFile_Resources);
        FileTestHome::TearDown();
    }
    // A user's copy that passes every probe, with a file of his own.
    void UsableUserCopy() {
        WriteText(i_user + "/loginscreen.html", "my login");
        WriteText(i_user + "/screen.css", "my style");
        WriteText(i_user + "/media/SmallestEQ.gif", "my gif");
        WriteText(i_user + "/media/sonvi_512.png", "my icon");
        // extra.html is not among the shipped files, so whether it survives tells a merge apart
        // from a replacement of the folder.
        WriteText(i_user + "/extra.html", "mine");
    }
    std::string i_resources;
    std::string i_user;
};

// Each case prepares the user's folder, answers any question with a fixed button, then checks the
// question count, the folder served, the login page, extra.html and the help opening.
TEST_F(PageFolder, EachStateOfTheUsersCopyEndsAsThePartSays) {
    struct Case {
        const char* name;
        std::function<void(PageFolder&)> prepare;
        // Index of the button the recorded question answers with: 0 is Install, and 2 leads to the
        // help being opened.
        int answer;
        size_t questions;
        // The resource folder GetResourceFolder must report after the check.
        long folder;
        const char* login;  // the user's loginscreen.html afterwards (null: partly updated, unchecked)
        bool extraKept;
        bool helpOpened;
    };
    const Case cases[] = {
        {"fresh account", [](PageFolder&) {}, 0, 0, kDefaultFile_SonviPrefs, "new login", false, false},
        {"usable copy", [](PageFolder& t) { t.UsableUserCopy(); }, 0, 0, kDefaultFile_SonviPrefs, "my login",
         true, false},
        {"old login page, Install",
         [](PageFolder& t) {
             t.UsableUserCopy();
             // The new content holds one of the markers ShippedPages forbids, so the copy counts
             // as outdated and one question is asked.
             WriteText(t.i_user + "/loginscreen.html", "<b>iSonv</b>");
         },
         0, 1, kDefaultFile_SonviPrefs, "new login", true, false},
        {"old login page, Help",
         [](PageFolder& t) {
             t.UsableUserCopy();
             WriteText(t.i_user + "/loginscreen.html", "if (navigator.userAgent.match(/iPod/))");
         },
         2, 1, kDefaultFile_SonviPrefs, "if (navigator.userAgent.match(/iPod/))", true, true},
        {"old style sheet, Install",
         [](PageFolder& t) {
             t.UsableUserCopy();
             WriteText(t.i_user + "/screen.css", "body { background: url(sonvi.jpg) }");
         },
         0, 1, kDefaultFile_SonviPrefs, "new login", true, false},
        {"missing icon asks",
         [](PageFolder& t) {
             t.UsableUserCopy();
             // A missing icon leads to a question, unlike the missing style sheet below, which is
             // put back silently.
             fs::remove(t.i_user + "/media/sonvi_512.png");
         },
         0, 1, kDefaultFile_SonviPrefs, "new login", true, false},
        {"missing style sheet, silently",
         [](PageFolder& t) {
             t.UsableUserCopy();
             fs::remove(t.i_user + "/screen.css");
         },
         0, 0, kDefaultFile_SonviPrefs, "new login", true, false},
        {"failing copy serves the program's pages",
         [](PageFolder& t) {
             t.UsableUserCopy();
             // The removed style sheet's name is then taken by a folder, so restoring it fails and
             // the program's own pages are served instead.
             fs::remove(t.i_user + "/screen.css");
             // A folder where the style sheet goes: the copy of the file fails.
             fs::create_directories(t.i_user + "/screen.css/inside");
         },
         0, 0, kDefaultFile_Resources, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the page folder goes: the program's folder keeps its identity,
        // which the program holds on to.
        fs::remove_all(i_user);
        // Resetting again after remove_all keeps one case's fallback from deciding the next case's
        // outcome.
        CWebServer::SetResourceFolder(kDefaultFile_Resources);
        c.prepare(*this);
        // Answers every question with c.answer and records each one asked.
        RecordingQuestion question(c.answer);
        RecordingDesktopServices desktop;
        CWebServer::UpdateResourcesIfNeeded();
        PumpFor(0.02);
        EXPECT_EQ(question.i_asked.size(), c.questions);
        if (!question.i_asked.empty()) {
            EXPECT_EQ(question.i_asked[0].title, "Update Available");
            // The quote characters around Install are matched byte for byte in UTF-8.
            EXPECT_NE(question.i_asked[0].message.find("\xE2\x80\x9CInstall\xE2\x80\x9D button"), std::string::npos)
                << question.i_asked[0].message;
            EXPECT_EQ(question.i_asked[0].buttons[0].i_text.utf8_cstr(), std::string("Install"));
        }
        EXPECT_EQ(CWebServer::GetResourceFolder(), c.folder);
        // A null login skips this check for the failing copy, whose login page is left partly
        // updated.
        if (c.login) EXPECT_EQ(ReadText(i_user + "/loginscreen.html"), c.login);
        EXPECT_EQ(fs::exists(i_user + "/extra.html"), c.extraKept);
        EXPECT_EQ(desktop.i_opened.size(), c.helpOpened ? 1u : 0u);
        // After an install, the user's media icon holds the program's icons/sonvi_512.png ("PNG
        // icon"), and the style sheet is replaced too, even where only the login page was
        // outdated.
        if (c.folder == kDefaultFile_SonviPrefs && c.login && std::string(c.login) == "new login") {
            EXPECT_EQ(ReadText(i_user + "/media/sonvi_512.png"), "PNG icon");
            EXPECT_EQ(ReadText(i_user + "/screen.css"), "new style");
        }
    }
}

// The first PreAlloc installs the folder. After the folder is removed, the second PreAlloc
// recreates nothing, yet the folder served stays kDefaultFile_SonviPrefs.
TEST_F(PageFolder, TheCheckRunsOncePerProcessEvenAfterTheFolderWentAway) {
    RecordingQuestion question(0);
    CWebServer::PreAlloc();
    ASSERT_TRUE(fs::exists(i_user + "/loginscreen.html"));
    fs::remove_all(i_user);
    CWebServer::PreAlloc();
    EXPECT_FALSE(fs::exists(i_user));
    EXPECT_EQ(CWebServer::GetResourceFolder(), kDefaultFile_SonviPrefs);
}

TEST(ShippedPages, HoldEveryNamedFileAndNoOldMarker) {
    // Fails when SONVI_RESOURCES was unset at start-up, rather than scanning a folder made from an
    // empty path.
    ASSERT_FALSE(s_shipped.empty());
    const std::string server = s_shipped + "/server";
    for (const char* name : {"loginscreen.html", "mainscreen.html", "helpscreen.html", "newsinger.html", "main.js",
                             "screen.css", "error.xml", "media/SmallestEQ.gif"})
        EXPECT_TRUE(fs::is_regular_file(server + "/" + name)) << name;
    // Every regular file under server, not only the named ones, must be free of the markers the
    // update check treats as old.
    for (const auto& entry : fs::recursive_directory_iterator(server)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = ReadText(entry.path().string());
        for (const char* marker : {"iSonv", "userAgent.match(/iPod", "sonvi.jpg"})
            EXPECT_EQ(text.find(marker), std::string::npos) << entry.path() << " holds " << marker;
    }
    // The keys the paths fill stand in the pages that show them.
    EXPECT_NE(ReadText(server + "/mainscreen.html").find("{singer}"), std::string::npos);
    // Each placeholder or form field must appear in the page that fills or submits it.
    for (const char* key : {"{error}", "{singername}", "name=\"singername\"", "name=\"password\"",
                            "name=\"confirm\"", "name=\"submit\""})
        EXPECT_NE(ReadText(server + "/newsinger.html").find(key), std::string::npos) << key;
    for (const char* key : {"name=\"singer\"", "name=\"password\"", "action=\"/main\""})
        EXPECT_NE(ReadText(server + "/loginscreen.html").find(key), std::string::npos) << key;
    for (const char* key : {"{error_id}", "{error_desc}"})
        EXPECT_NE(ReadText(server + "/error.xml").find(key), std::string::npos) << key;
    for (const char* key : {"{auto_logout}", "{timeout}"})
        EXPECT_NE(ReadText(server + "/main.js").find(key), std::string::npos) << key;
}

} // namespace
