// The zip manager: members written into files without ever reaching outside
// their folder, the cleaning of the temporary folder, and UnzipFile's chain
// of fall-backs with its tools run by argument vector.

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/ZipArchive.h"
#include "formats/CZipContainer.h"
#include "formats/CZipper.h"
#include "formats/ZipTestTools.h"
#include "foundation/ErrStr.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// Start-up is completed by the first test itself.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv(false));

// Every file and link below a folder, links not followed, as paths relative
// to it ("name -> target" for a link).
std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> found;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        const std::string rel = it->path().lexically_relative(folder).string();
        if (it->is_symlink())
            found.insert(rel + " -> " + fs::read_symlink(it->path()).string());
        else if (it->is_regular_file())
            found.insert(rel);
    }
    return found;
}

class Zipper : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        CMetaManager::PreAllocate();
        CZipper::InstallUnzipHooks();
        FSRef temp;
        ASSERT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
        i_temp = temp.path;
    }
    void TearDown() override {
        CZipper::SetClock(nullptr);
        FileTestHome::TearDown();
    }

    // The zip's first member written by ZipExtractHere.
    static int ExtractFirst(const std::string& zipPath, const std::string& destination, bool flat,
                            FSRef* file) {
        unzFile zip = unzOpen64(zipPath.c_str());
        EXPECT_NE(zip, nullptr);
        if (!zip) return -999;
        const int status = ZipExtractHere(zip, RefOf(destination), file, flat);
        unzClose(zip);
        return status;
    }

    std::string i_temp;
};

TEST_F(Zipper, InstallersGoOnlyDuringStartUpAndApplicationsAlwaysStay) {
    ASSERT_TRUE(gApp->IsStartup());
    MakeFile(i_temp + "/Tool.app/Contents/Info.plist");
    MakeFile(i_temp + "/Setup.dmg");
    MakeFile(i_temp + "/Update.pkg");
    MakeFile(i_temp + "/1234/a.mp3");
    CZipper zipper(true);
    ASSERT_TRUE(DeletionsDone());
    EXPECT_EQ(Tree(i_temp), (std::set<std::string>{"Tool.app/Contents/Info.plist"}));

    gApp->CompleteStartup();
    MakeFile(i_temp + "/Setup.dmg");
    MakeFile(i_temp + "/Setup.EXE");
    zipper.CleanTempFolder(true);
    ASSERT_TRUE(DeletionsDone());
    EXPECT_EQ(Tree(i_temp),
              (std::set<std::string>{"Tool.app/Contents/Info.plist", "Setup.EXE", "Setup.dmg"}));
}

double s_clockOffset = 0;
double OffsetClock() {
    return CFAbsoluteTimeGetCurrent() + s_clockOffset;
}

TEST_F(Zipper, CleaningKeepsDiscImagesUnlessAllAndLogsForTwelveHours) {
    CZipper zipper(true);
    ASSERT_TRUE(DeletionsDone());
    CZipper::SetClock(&OffsetClock);
    MakeFile(i_root + "/outside/keep.mp3");
    struct Case {
        bool all;
        double hours;
        std::set<std::string> left;
    } const cases[] = {
        {false, 11, {"a.bin", "b.rbin", "c.CUE", "d.log", "e.xml", "f.vtd", "sub/h.bin"}},
        {false, 13, {"a.bin", "b.rbin", "c.CUE", "sub/h.bin"}},
        {true, 11, {"d.log", "e.xml", "f.vtd"}},
        {true, 13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.all) + " " + std::to_string(c.hours));
        for (const char* name :
             {"a.bin", "b.rbin", "c.CUE", "d.log", "e.xml", "f.vtd", "g.mp3", "sub/h.bin", "sub/i.mp3"})
            MakeFile(i_temp + "/" + name);
        fs::create_symlink(i_root + "/outside", i_temp + "/link");
        s_clockOffset = c.hours * 3600;
        zipper.CleanTempFolder(c.all);
        ASSERT_TRUE(DeletionsDone());
        EXPECT_EQ(Tree(i_temp), c.left);
        // The link went, never what it points at.
        EXPECT_EQ(ReadAll(i_root + "/outside/keep.mp3"), "x");
        fs::remove_all(i_temp);
        fs::create_directories(i_temp);
    }
}

TEST_F(Zipper, HostileMembersWriteNothingOutsideTheirFolder) {
    struct Case {
        const char* label;
        ZipMember member;
        bool flat;
        bool fails;
        std::set<std::string> written; // below the destination
    };
    const std::string absolute = i_root + "/absolute/x";
    const std::vector<Case> cases = {
        {"dot-dot", {"../../x"}, false, true, {}},
        {"dot-dot flat", {"../../x"}, true, false, {"x"}},
        {"absolute", {absolute}, false, true, {}},
        {"absolute flat", {absolute}, true, false, {"x"}},
        {"dot-dot inside", {"dir/../../x"}, false, true, {}},
        {"colons", {"..:..:x"}, false, false, {"..:..:x"}},
        {"colons flat", {"..:..:x"}, true, false, {"..:..:x"}},
        {"colon name", {"a:b.mp3"}, false, false, {"a:b.mp3"}},
        {"folders", {"dir/sub/x.cdg"}, false, false, {"dir/sub/x.cdg"}},
        {"folders flat", {"dir/sub/x.cdg"}, true, false, {"x.cdg"}},
        {"dot-dot name", {"dir/.."}, true, true, {}},
        // Names in UTF-8 stay as they are; Windows Latin-1 ones are converted.
        {"UTF-8 name", {"Beyonc\u00E9.mp3"}, false, false, {"Beyonc\u00E9.mp3"}},
        {"Latin-1 name", {"Caf\xE9.mp3"}, false, false, {"Caf\u00E9.mp3"}},
        {"look-alikes", {"Why?.mp3"}, false, false, {"Why\u00B6.mp3"}},
        // A link member is written as a plain file holding the link's text.
        {"link member", {"lnk", "../outside", 0, false, true}, false, false, {"lnk"}},
        // Links already standing in the destination are never gone through.
        {"through a folder link", {"folder-link/x"}, false, true, {"folder-link -> ../outside"}},
        {"onto a file link", {"file-link"}, false, true, {"file-link -> ../outside/victim"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string box = i_root + "/box" + std::to_string(++n);
        const std::string dest = box + "/a/dest";
        MakeFile(box + "/outside/victim", "victim");
        fs::create_directories(dest);
        fs::create_symlink("../outside", dest + "/folder-link");
        fs::create_symlink("../outside/victim", dest + "/file-link");
        const std::string zip = i_root + "/zips/" + std::to_string(n) + ".zip";
        fs::create_directories(i_root + "/zips");
        MakeZip(zip, {c.member});
        FSRef file;
        const int status = ExtractFirst(zip, dest, c.flat, &file);
        EXPECT_EQ(status != 0, c.fails) << status;
        std::set<std::string> written = Tree(dest);
        written.erase("folder-link -> ../outside");
        written.erase("file-link -> ../outside/victim");
        std::set<std::string> expected = c.written;
        expected.erase("folder-link -> ../outside");
        expected.erase("file-link -> ../outside/victim");
        EXPECT_EQ(written, expected);
        EXPECT_EQ(Tree(box + "/outside"), std::set<std::string>{"victim"});
        EXPECT_EQ(ReadAll(box + "/outside/victim"), "victim");
        // Nothing beside the destination either.
        std::set<std::string> everything = {"outside/victim"};
        for (const std::string& p : Tree(dest)) everything.insert("a/dest/" + p);
        EXPECT_EQ(Tree(box), everything);
        EXPECT_FALSE(PathExists(i_root + "/x"));
        EXPECT_FALSE(PathExists(absolute));
        if (!c.fails && !c.written.empty()) {
            EXPECT_FALSE(fs::is_symlink(file.path));
            EXPECT_EQ(ReadAll(file.path), c.member.data);
        }
    }
}

TEST_F(Zipper, TheWholeChainWritesNothingOutsideAndFailsCleanly) {
    const std::string dest = i_root + "/box/dest";
    fs::create_directories(dest);
    MakeFile(i_root + "/box/outside/victim", "victim");
    const std::string zip = i_root + "/hostile.zip";
    MakeZip(zip, {{"lnk", i_root + "/box/outside", 0, false, true},
                  {"lnk/evil.mp3"},
                  {"../../evil.cdg"},
                  {i_root + "/box/outside/abs.mp3"}});
    // The built-in reader refuses the zip, and each tool in turn keeps its
    // members inside the folder.
    UnzipFile(FromUTF8(zip), FromUTF8(dest), false);
    EXPECT_EQ(Tree(i_root + "/box/outside"), std::set<std::string>{"victim"});
    EXPECT_FALSE(PathExists(i_root + "/evil.cdg"));
}

TEST_F(Zipper, ShellCharactersInPathsRunNothing) {
    const std::string work = i_root + "/work";
    fs::create_directories(work);
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(work));
    const std::string odd = "Say \"hi\" $(touch p) `touch q` ';touch r'";
    const std::string zip = work + "/" + odd + ".zip";
    const std::string dest = work + "/" + odd + " out";
    fs::create_directories(dest);
    MakeZip(zip, {{"a.mp3", "music"}});
    // The tools get the names as they are.
    EXPECT_EQ(UnzipFile(FromUTF8(zip), FromUTF8(dest), true), 0);
    EXPECT_EQ(ReadAll(dest + "/a.mp3"), "music");
    QDir::setCurrent(savedCwd);
    for (const char* ran : {"p", "q", "r", "hi"}) {
        EXPECT_FALSE(PathExists(work + "/" + ran)) << ran;
        EXPECT_FALSE(PathExists(dest + "/" + ran)) << ran;
    }
}

TEST_F(Zipper, UnzipFileFallsBackThroughTheToolsAndAnswersTheLastStatus) {
    auto prefs = std::make_unique<CPreferences>();
    const std::string rar = MakeFile(i_root + "/x.rar", "not a zip at all");
    const std::string dest = i_root + "/dest";
    fs::create_directories(dest);
    struct Case {
        bool skipBuiltIn;
        bool expander;
        int expected;
        std::vector<std::string> programs;
        bool cleaned;
    } const cases[] = {
        {false, false, 7, {"unzip", "bsdtar"}, true},
        {true, false, 7, {"unzip", "bsdtar"}, false},
        {false, true, 3, {"unzip", "bsdtar", "7z"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skipBuiltIn) + std::to_string(c.expander));
        prefs->SetValue("Use Stuffit Expander as a last resort to unzip files", c.expander);
        MakeFile(i_temp + "/stale.mp3");
        ToolRecorder tools;
        tools.Answer("unzip", 9);
        tools.Answer("bsdtar", 7);
        tools.Answer("7z", 3);
        EXPECT_EQ(UnzipFile(FromUTF8(rar), FromUTF8(dest), c.skipBuiltIn), c.expected);
        EXPECT_EQ(tools.Programs(), c.programs);
        ASSERT_TRUE(DeletionsDone());
        // Only the built-in step cleans the temporary folder.
        EXPECT_EQ(PathExists(i_temp + "/stale.mp3"), !c.cleaned);
        if (c.expander) {
            // Into a folder of its own inside the destination, gone again.
            const QStringList args = tools.Runs().back().args;
            ASSERT_EQ(args.size(), 5);
            EXPECT_EQ(args[0], QStringLiteral("x"));
            EXPECT_EQ(args[1], QStringLiteral("-y"));
            EXPECT_TRUE(args[2].startsWith(QString::fromStdString("-o" + dest + "/.unzip-"))) << args[2].toStdString();
            EXPECT_EQ(args[3], QStringLiteral("--"));
            EXPECT_EQ(args[4], QString::fromStdString(rar));
        }
        EXPECT_TRUE(Tree(dest).empty());
        EXPECT_TRUE(fs::is_empty(dest));
    }
}

// A zip that would unpack far beyond its own size is refused before anything
// is written or any tool runs.
TEST_F(Zipper, UnzipFileRefusesAZipThatWouldUnpackFarBeyondItsSize) {
    const std::string zip = i_root + "/bomb.zip";
    MakePythonZip(zip, "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                       "with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                       "    for _ in range(300): f.write(bytes(1 << 20))\n"
                       "z.close()\n");
    const std::string dest = i_root + "/dest";
    fs::create_directories(dest);
    ToolRecorder tools;
    EXPECT_EQ(UnzipFile(FromUTF8(zip), FromUTF8(dest), false), kFS_TooLarge);
    EXPECT_TRUE(tools.Runs().empty());
    EXPECT_TRUE(fs::is_empty(dest));
}

// A member whose directory entry claims a thousand bytes but that holds
// 300 MB (compressed so that the built-in reader leaves it to the tools) is
// stopped wherever it is unpacked; the failed unpack leaves nothing.
TEST_F(Zipper, AMemberLyingAboutItsSizeIsStoppedAndLeavesNothing) {
    const std::string zip = i_root + "/liar.zip";
    MakePythonZip(zip, "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_BZIP2)\n"
                       "with z.open('a.mp3', 'w') as f:\n"
                       "    for _ in range(300): f.write(bytes(1 << 20))\n"
                       "z.close()\n" +
                           PythonDeclareSize(1000));
    const std::string dest = i_root + "/dest";
    fs::create_directories(dest);
    EXPECT_NE(UnzipFile(FromUTF8(zip), FromUTF8(dest), false), 0);
    EXPECT_TRUE(fs::is_empty(dest)) << *Tree(dest).begin();
}

// A tool never writes more than it may: a file past the limit stops it, and
// so does the folder it writes into holding more.
TEST_F(Zipper, ToolsAreHeldToWhatTheZipMayUnpack) {
    const std::string folder = i_root + "/out";
    fs::create_directories(folder);
    const int status = RunZipTool(QStringLiteral("/usr/bin/dd"),
                                  {QStringLiteral("if=/dev/zero"), QString::fromStdString("of=" + folder + "/big"),
                                   QStringLiteral("bs=1048576"), QStringLiteral("count=100")},
                                  QString::fromStdString(folder), 8u << 20);
    EXPECT_NE(status, 0);
    EXPECT_LE(fs::file_size(folder + "/big"), 8u << 20);
}

// A tool that writes nothing for too long is stuck, not slow: it is stopped
// and the zip refused, and nothing is left behind. unzip spins without end on
// this zip of two damaged bzip2 members (a fuzzing find), which hung the
// import for good.
TEST_F(Zipper, AToolThatWritesNothingIsStoppedAndTheZipRefused) {
    const int before = SetZipToolStallLimit(1000);
    const std::string folder = i_root + "/quiet";
    fs::create_directories(folder);
    EXPECT_EQ(RunZipTool(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, QString::fromStdString(folder), 1u << 20),
              kZipToolStalled);

    static const char kSpinning[] =
        "\x50\x4b\x03\x04\x2e\x00\x00\x00\x0c\x00\x9c\x7c\x8d\x5d\x30\x27"
        "\x29\x48\x37\x00\x00\x00\xea\x03\x00\x00\x08\x00\x00\x00\x53\x6f"
        "\x6e\x67\x2e\x6d\x70\x33\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59"
        "\x54\x0d\x46\xd3\x00\x01\xf4\x81\x80\x88\x00\x00\x00\x00\x00\x3e"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x22\x0a\x00\x00\x08\xa0\x00\x31\x0c\x00\x52\xa8\xf4\xd1\xf0\x8b"
        "\x04\x5b\x95\x0b\x44\x5a\x22\xee\x78\x5d\xc9\x14\xe1\x42\x41\x50"
        "\x35\x1b\x4c\x50\x4b\x03\x04\x2e\x00\x00\x00\x0c\x00\x9c\x7c\x8d"
        "\x5d\x7b\x00\xe2\x38\x2d\x00\x00\x00\xc0\x03\x00\x00\x08\x00\x00"
        "\x00\x53\x6f\x6e\x67\x2e\x63\x64\x67\x42\x5a\x68\x39\x31\x41\x59"
        "\x26\x53\x59\xde\x00\x47\x1c\x00\x00\x01\xc0\x08\xc0\x00\x00\x00"
        "\x80\x08\x20\x00\x20\xaa\x6d\x41\x98\xba\x83\xc5\xdc\x91\x4e\x14"
        "\x24\x37\x41\x80\x11\xc7\x00\x50\x4b\x01\x02\x2e\x03\x2e\x00\x00"
        "\x00\x0c\x00\x9c\x7c\x8d\x5d\x30\x27\x29\x48\x37\x00\x00\x00\xea"
        "\x03\x00\x00\x08\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x80"
        "\x01\x00\x00\x00\x00\x53\x6f\x6e\x67\x2e\x6d\x70\x33\x50\x4b\x01"
        "\x02\x2e\x03\x2e\x00\x00\x00\x0c\x00\x9c\x7c\x8d\x5d\x7b\x00\xe2"
        "\x38\x2d\x00\x00\x00\xc0\x03\x00\x00\x08\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x80\x01\x5d\x00\x00\x00\x53\x6f\x6e\x67\x2e"
        "\x63\x64\x67\x50\x4b\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x6c"
        "\x00\x00\x00\xb0\x00\x00\x00\x00\x00";
    const std::string zip = i_root + "/spinning.zip";
    MakeFile(zip, std::string(kSpinning, sizeof kSpinning - 1));
    const std::string dest = i_root + "/dest";
    fs::create_directories(dest);
    EXPECT_EQ(UnzipFile(FromUTF8(zip), FromUTF8(dest), false), kZipToolStalled);
    EXPECT_TRUE(fs::is_empty(dest));
    SetZipToolStallLimit(before);
}

// Links, devices and other special files never land where a zip is
// unpacked, and a failed unpack leaves nothing behind: neither the members
// one tool wrote before it failed nor its links.
TEST_F(Zipper, NoLinkEverLandsAndAFailedUnpackLeavesNothing) {
    const std::string outside = i_root + "/outside";
    MakeFile(outside + "/victim", "victim");
    const std::string dest = i_root + "/dest";
    fs::create_directories(dest);

    // Every step fails on the damaged member, after the links.
    const std::string failing = i_root + "/failing.zip";
    MakeZip(failing, {{"passwd", "/etc/passwd", 0, false, true},
                      {"up", outside, 0, false, true},
                      {"a.mp3", "music"},
                      {"b.mp3", "broken", 0, true}});
    EXPECT_NE(UnzipFile(FromUTF8(failing), FromUTF8(dest), false), 0);
    EXPECT_TRUE(fs::is_empty(dest)) << *Tree(dest).begin();
    EXPECT_EQ(Tree(outside), std::set<std::string>{"victim"});

    // The built-in reader refuses bzip2; unzip unpacks the links with the
    // rest, and only the plain file comes through.
    const std::string linked = i_root + "/linked.zip";
    MakePythonZip(linked, "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                          "for name, target in (('passwd', '/etc/passwd'), ('up', '" + outside + "')):\n"
                          "    info = zipfile.ZipInfo(name)\n"
                          "    info.create_system = 3\n"
                          "    info.external_attr = 0o120777 << 16\n"
                          "    z.writestr(info, target)\n"
                          "z.writestr('a.mp3', b'music' * 200, compress_type=zipfile.ZIP_BZIP2)\n"
                          "z.close()\n");
    EXPECT_EQ(UnzipFile(FromUTF8(linked), FromUTF8(dest), false), 0);
    EXPECT_EQ(Tree(dest), std::set<std::string>{"a.mp3"});
    EXPECT_EQ(ReadAll(dest + "/a.mp3").size(), 1000u);
    EXPECT_EQ(Tree(outside), std::set<std::string>{"victim"});
}

TEST_F(Zipper, ErrorNames) {
    struct Case {
        short status;
        const char* name;
    } const cases[] = {
        {-106, "UNZ_UNSUPPORTED_COMPRESSION"},
        {-105, "UNZ_CRCERROR"},
        {-104, "UNZ_INTERNALERROR"},
        {-103, "UNZ_BADZIPFILE"},
        {-102, "UNZ_PARAMERROR"},
        {-100, "UNZ_END_OF_LIST_OF_FILE"},
        {-101, "unknown"},
        {0, "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUTF8(GetZipErrStr(c.status)), c.name) << c.status;
    errno = ENOENT;
    EXPECT_EQ(ToUTF8(GetZipErrStr(-1)), UnixErrToStr(ENOENT));
}

} // namespace
