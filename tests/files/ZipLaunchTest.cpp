/*
 * Runs the file reference's outside-tool paths against a real file system: zipping and unzipping
 * names full of shell characters, how archives are named, launching programs from argument vectors
 * or split text, the kill guard, opening through the desktop services, the read-only NTFS volume
 * warning and its question, trash membership, URL round trips and temporary folders. The fixture
 * moves the working directory into a fresh work folder, so any command a shell ran by mistake
 * would leave its files exactly where the tests look for them. Tests that need /usr/bin/zip or
 * unzip skip when those tools are absent. The volume tests replace the file-system lookup and hand
 * it back with a null before real lookups run or the test ends.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "files/FileRefServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "support/RecordingDesktopServices.h"
#include "support/RecordingQuestion.h"
#include "support/TestHelpers.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own work folder under the base fixture's root; i_work and the saved working
// directory are valid only between SetUp and TearDown.
class ZipLaunchTest : public FileTestHome {
protected:
    void SetUp() override {
        // Base set-up comes first, because the work folder is built under its i_root.
        FileTestHome::SetUp();
        i_work = i_root + "/work";
        fs::create_directories(i_work);
        // A command that ran through a shell would leave its files here.
        i_savedCwd = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(i_work));
    }
    void TearDown() override {
        // The working directory is put back before the base tear-down, the reverse of the order in
        // SetUp.
        QDir::setCurrent(i_savedCwd);
        FileTestHome::TearDown();
    }

    // `unzip -l` of the archive, run with an argument vector.
    static QString ListArchive(const std::string& archive) {
        QProcess unzip;
        unzip.start(QStringLiteral("/usr/bin/unzip"),
                    {QStringLiteral("-l"), QString::fromStdString(archive)});
        // waitForFinished(-1) waits with no time limit; if unzip never starts, the listing is
        // empty and the contains check in the test fails.
        if (!unzip.waitForFinished(-1)) return QString();
        return QString::fromUtf8(unzip.readAllStandardOutput());
    }

    std::string i_work;
    QString i_savedCwd;
};

TEST_F(ZipLaunchTest, NamesWithShellCharactersAreZippedAsTheyAreAndRunNothing) {
    if (!fs::exists("/usr/bin/zip") || !fs::exists("/usr/bin/unzip")) GTEST_SKIP() << "zip or unzip missing";
    // If a shell parsed this name, each of these constructs would create x, y or z in the working
    // directory, which is i_work.
    const std::string base = "Say \"hi\" $(touch x) `touch y` ';touch z'";
    MakeFile(i_work + "/" + base + ".mp3", "music");

    CFileRef song(U(i_work + "/" + base + ".mp3"));
    // A null destination zips the file beside itself, and false asks not to overwrite; afterwards
    // the reference names the new archive, as the path check shows.
    song.Zip(nullptr, false);

    const std::string archive = i_work + "/" + base + ".zip";
    EXPECT_EQ(std::string(song.path().utf8_cstr()), archive);
    EXPECT_TRUE(fs::exists(archive));
    // The member is stored under the whole name, quotes and all.
    EXPECT_TRUE(ListArchive(archive).contains(QString::fromStdString(base + ".mp3")));
    for (const char* ran : {"x", "y", "z", "hi"}) EXPECT_FALSE(fs::exists(i_work + "/" + ran)) << ran;

    // Unpacked again under its own name, and still nothing run.
    fs::create_directories(i_work + "/out");
    CFileRef out(U(i_work + "/out"));
    // The archive reference is unzipped into out.
    song.UnZip(&out);
    EXPECT_TRUE(fs::exists(i_work + "/out/" + base + ".mp3"));
    for (const char* ran : {"x", "y", "z"}) EXPECT_FALSE(fs::exists(i_work + "/out/" + ran)) << ran;
}

TEST_F(ZipLaunchTest, ArchiveNamesDropOnlyTheLastExtensionAndAreNumberedWhenTaken) {
    if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "zip missing";
    struct Case {
        const char* file;
        const char* existing; // an archive already in the folder, or null
        bool overwrite;
        const char* expected;
    };
    // Traced: Song.mp3 with Song.zip already taken and no overwrite becomes "Song 1.zip";
    // Song.live.mp3 loses only .mp3; a name with no extension simply gains .zip.
    const Case cases[] = {
        {"Song.mp3", "Song.zip", false, "Song 1.zip"},
        {"Song.live.mp3", nullptr, false, "Song.live.zip"},
        {"Track.cdg", "Track.zip", true, "Track.zip"},
        {"NoExtension", nullptr, false, "NoExtension.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = i_work + "/" + c.file + "-dir";
        MakeFile(folder + "/" + c.file, "data");
        if (c.existing) MakeFile(folder + "/" + c.existing, "not an archive yet");
        CFileRef ref(U(folder + "/" + c.file));
        // In the overwrite case the existing file is removed after the reference is made, so the
        // archive is expected under the plain name.
        if (c.existing && c.overwrite) fs::remove(folder + "/" + c.existing);
        ref.Zip(nullptr, c.overwrite);
        // After Zip the reference's name is the archive's name.
        EXPECT_EQ(std::string(ref.GetName().utf8_cstr()), c.expected);
        EXPECT_TRUE(fs::exists(folder + "/" + c.expected));
        // A taken name that is not overwritten keeps its old contents, checked here by byte count.
        if (c.existing && !c.overwrite) {
            EXPECT_EQ(fs::file_size(folder + "/" + c.existing), std::string("not an archive yet").size());
        }
    }
}

TEST_F(ZipLaunchTest, ZipIntoAnotherFolderAndFailuresAreThrown) {
    if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "zip missing";
    MakeFile(i_work + "/src/Song.mp3");
    fs::create_directories(i_work + "/dest");
    CFileRef dest(U(i_work + "/dest"));
    CFileRef song(U(i_work + "/src/Song.mp3"));
    // With a destination folder, the archive lands there and is named after the source.
    song.Zip(&dest, false);
    EXPECT_TRUE(fs::exists(i_work + "/dest/Song.zip"));

    CFileRef missing(U(i_work + "/src/Gone.mp3"));
    // ThrownStatus runs the block and reports the status it threw. Zipping a missing file throws
    // and leaves no archive behind.
    EXPECT_NE(ThrownStatus([&] { missing.Zip(&dest, false); }), 0);
    EXPECT_FALSE(fs::exists(i_work + "/dest/Gone.zip"));
}

TEST_F(ZipLaunchTest, LaunchAppPassesArgumentsWithoutAShell) {
    CFileRef touch(U("/usr/bin/touch"));
    int pid = 0;
    // Each argument carries command-substitution text. Passed as a vector, touch creates files
    // with exactly these names, and never a or c.
    const std::vector<SuperString> args = {U(i_work + "/$(touch a) b"), U(i_work + "/`touch c`")};
    // With the last argument true the call answers the program's exit status, as the /bin/false
    // case below shows; pid receives the child's id.
    EXPECT_EQ(touch.LaunchApp(args, &pid, true), 0);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(fs::exists(i_work + "/$(touch a) b"));
    EXPECT_TRUE(fs::exists(i_work + "/`touch c`"));
    EXPECT_FALSE(fs::exists(i_work + "/a"));
    EXPECT_FALSE(fs::exists(i_work + "/c"));

    // The text form splits like a command line; quotes group, nothing expands.
    const SuperString text = U("\"" + i_work + "/one two\" " + i_work + "/$HOME");
    EXPECT_EQ(touch.LaunchApp(text, nullptr, true), 0);
    EXPECT_TRUE(fs::exists(i_work + "/one two"));
    EXPECT_TRUE(fs::exists(i_work + "/$HOME"));

    // The program's exit status is the answer.
    EXPECT_EQ(CFileRef(U("/bin/false")).LaunchApp(SuperString(), nullptr, true), 1);
    // A program that does not exist gives a nonzero answer.
    EXPECT_NE(CFileRef(U(i_work + "/no such program")).LaunchApp(SuperString(), nullptr, true), 0);
}

TEST_F(ZipLaunchTest, KillAppNeverReachesGroupsOrEveryProcess) {
    // To kill(), pid 0 means the caller's process group and -1 every process it may signal;
    // KillApp answers 0 and -50 for these.
    EXPECT_EQ(CFileRef::KillApp(0), 0);
    EXPECT_EQ(CFileRef::KillApp(-1), -50);
}

TEST_F(ZipLaunchTest, OpeningGoesThroughTheDesktopServices) {
    // The recorder keeps every URL the desktop services are asked to open, in order; its i_answer
    // decides whether opening reports success.
    RecordingDesktopServices desktop;
    MakeFile(i_work + "/Read Me.txt");
    CFileRef doc(U(i_work + "/Read Me.txt"));
    doc.Launch();
    // A document without arguments is opened, not run.
    EXPECT_EQ(doc.LaunchApp(SuperString(), nullptr, false), 0);
    EXPECT_EQ(LaunchURL("https://example.com/help?q=a b"), 0);
    ASSERT_EQ(desktop.i_opened.size(), 3u);
    // Launch and the LaunchApp call without arguments both open the same local-file URL.
    EXPECT_EQ(desktop.i_opened[0], QUrl::fromLocalFile(QString::fromStdString(i_work + "/Read Me.txt")));
    EXPECT_EQ(desktop.i_opened[1], desktop.i_opened[0]);
    EXPECT_EQ(desktop.i_opened[2].host(), QStringLiteral("example.com"));

    desktop.i_answer = false;
    // Once opening is refused, Launch throws 26, and an empty URL answers -50.
    EXPECT_EQ(ThrownStatus([&] { doc.Launch(); }), 26);
    EXPECT_EQ(LaunchURL(""), -50);
}

// Sorting and finding by name report nothing while every name reads; a name
// that cannot be read is logged with the call stack and thrown.
TEST_F(ZipLaunchTest, NameFunctorsStayQuietUntilANameCannotBeRead) {
    std::vector<FSRef> refs;
    for (const char* name : {"b.mp3", "A.mp3", "c.mp3", "Track 10.mp3", "Track 9.mp3"})
        refs.push_back(RefOf(MakeFile(i_work + "/" + name)));
    std::vector<FSRef> sorted = refs;
    std::vector<FSRef>::iterator found;
    // Capture collects what the block logs, which tells a quiet run apart from one that printed a
    // stack trace.
    const std::string quiet = Capture([&] {
        std::sort(sorted.begin(), sorted.end(), FSr_Sort_FileName_LessThan());
        found = std::find_if(sorted.begin(), sorted.end(), FSr_Find_FileName_Match{"c.mp3"});
    });
    std::vector<std::string> names;
    for (const FSRef& ref : sorted) names.push_back(FSr_XForm_FS_to_SString()(ref).utf8_cstr());
    // Names compare without case and by number value: A comes before b, and Track 9 before Track
    // 10.
    EXPECT_EQ(names, (std::vector<std::string>{"A.mp3", "b.mp3", "c.mp3", "Track 9.mp3", "Track 10.mp3"}));
    // The find functor lands on c.mp3, at index 2 of the sorted list.
    EXPECT_EQ(found - sorted.begin(), 2);
    EXPECT_EQ(quiet.find("Stack Trace"), std::string::npos) << quiet;

    // With b.mp3 gone, its reference's name cannot be read. Sorting the unsorted refs must compare
    // it, so the sort throws -43 and logs a stack trace.
    fs::remove(i_work + "/b.mp3");
    OSStatus thrown = 0;
    const std::string loud = Capture([&] {
        thrown = ThrownStatus([&] { std::sort(refs.begin(), refs.end(), FSr_Sort_FileName_LessThan()); });
    });
    EXPECT_EQ(thrown, -43);
    EXPECT_NE(loud.find("Stack Trace"), std::string::npos) << loud;
    // A readable name that does not match throws nothing, so ThrownStatus gives 0.
    EXPECT_EQ(ThrownStatus([&] { FSr_Find_FileName_Match{"b.mp3"}(RefOf(i_work + "/A.mp3")); }), 0);
}

TEST(VolumeWarning, OnlyReadOnlyNTFSIsRefused) {
    struct Case {
        const char* type;
        bool readOnly;
        bool warns;
    };
    // Only read-only volumes whose type contains ntfs, in any case, warn; a writable ntfs3 volume
    // does not, and neither do read-only ext4 or vfat.
    const Case cases[] = {
        {"ntfs", true, true},         {"NTFS", true, true},    {"ntfs3", true, true},
        {"fuse.ntfs-3g", true, true}, {"ntfs3", false, false}, {"ext4", false, false},
        {"ext4", true, false},        {"btrfs", false, false}, {"vfat", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.readOnly ? " ro" : " rw"));
        EXPECT_EQ(VolumeNeedsReformat(SuperString(c.type), c.readOnly), c.warns);
        SetFsFactsLookup([&](const SuperString&, SuperString* type, bool* readOnly) {
            *type = SuperString(c.type);
            *readOnly = c.readOnly;
            return 0;
        });
        CFileRef song(SuperString("/media/usb/Music/Artist/Song.mp3"));
        // The warning answers 1 when the volume needs reformatting and 0 otherwise.
        EXPECT_EQ(song.WarnIfNeedsReformat(false), c.warns ? 1 : 0);
    }
    // A null lookup puts the real mount-table lookup back for later tests.
    SetFsFactsLookup(nullptr);
}

TEST(VolumeWarning, LooksAtTheVolumeTwoLevelsUpAndAnswersZeroWhenItCannotTell) {
    std::string asked;
    // The lookup records the path it was asked about and then fails with -43.
    SetFsFactsLookup([&](const SuperString& path, SuperString*, bool*) {
        asked = path.utf8_cstr();
        return -43;
    });
    CFileRef song(SuperString("/media/usb/Music/Artist/Song.mp3"));
    // A failed lookup means no warning, so the answer is 0.
    EXPECT_EQ(song.WarnIfNeedsReformat(false), 0);
    // Two levels up from the file: Song.mp3 and the Artist folder are dropped, which leaves
    // /media/usb/Music.
    EXPECT_EQ(asked, "/media/usb/Music");
    SetFsFactsLookup(nullptr);

    // The real mount table: this program's own folder is on a native volume.
    CFileRef here{SuperString(QDir::currentPath())};
    EXPECT_EQ(here.WarnIfNeedsReformat(true), 0);
}

TEST(VolumeWarning, TheQuestionKeepsItsText) {
    CPostDlg_WarnIfNeedsReformat ntfs(true);
    // The message keeps its wording, including the two spaces after the full stop.
    EXPECT_TRUE(ntfs.Message().q_str().contains(QStringLiteral("this type.  If you require")));
}

TEST(VolumeWarning, TheQuestionOffersExplainWhichOpensTheHelpPage) {
    for (int answer : {0, 2}) {
        SCOPED_TRACE(answer);
        // The recorders capture the question that was asked and the URLs that were opened; the
        // question answers with the given value.
        RecordingQuestion question(answer);
        RecordingDesktopServices desktop;
        CPostDlg_WarnIfNeedsReformat(true).Show();
        ASSERT_EQ(question.i_asked.size(), 1u);
        const RecordingQuestion::Asked& asked = question.i_asked[0];
        EXPECT_EQ(asked.title, "Action not allowed");
        EXPECT_EQ(asked.message, CPostDlg_WarnIfNeedsReformat(true).Message().utf8_cstr());
        // There are three buttons: Explain on E with action 0, an empty middle one, and OK on C
        // with action 3.
        ASSERT_EQ(asked.buttons.size(), 3u);
        EXPECT_STREQ(asked.buttons[0].i_text.utf8_cstr(), "Explain");
        EXPECT_EQ(asked.buttons[0].i_key, 'E');
        EXPECT_EQ(asked.buttons[0].i_action, 0);
        EXPECT_TRUE(asked.buttons[1].i_text.empty());
        EXPECT_STREQ(asked.buttons[2].i_text.utf8_cstr(), "OK");
        EXPECT_EQ(asked.buttons[2].i_key, 'C');
        EXPECT_EQ(asked.buttons[2].i_action, 3);
        // Answer 0 opens the help URL exactly once; answer 2 opens nothing.
        if (answer == 0) {
            ASSERT_EQ(desktop.i_opened.size(), 1u);
            EXPECT_EQ(desktop.i_opened[0], QUrl(QString::fromUtf8(kReformatHelpURL)));
        } else {
            EXPECT_TRUE(desktop.i_opened.empty());
        }
    }
}

TEST_F(ZipLaunchTest, TrashAndUrlsAndTemporaryItems) {
    // The trash folder is looked up on the home folder's volume.
    CFileRef trash(kDefaultFile_Trash, CFileRef(U(i_home)).VolRefNum());
    const std::string trashPath = trash.path().utf8_cstr();
    MakeFile(trashPath + "/deep/old.mp3");
    MakeFile(i_work + "/My Trash Can/new.mp3");
    // A file nested in a folder inside the trash still counts as in the trash.
    EXPECT_TRUE(CFileRef(U(trashPath + "/deep/old.mp3")).IsInTrash());
    // A folder that is merely named like a trash can does not count.
    EXPECT_FALSE(CFileRef(U(i_work + "/My Trash Can/new.mp3")).IsInTrash());

    CFileRef ref;
    // A space and a # survive the round trip through a local-file URL in both directions.
    ref.SetQUrl(QUrl::fromLocalFile(QString::fromStdString(i_work + "/a b#c.mp3")));
    EXPECT_EQ(std::string(ref.path().utf8_cstr()), i_work + "/a b#c.mp3");
    EXPECT_EQ(ref.GetAs_QUrl(), QUrl::fromLocalFile(QString::fromStdString(i_work + "/a b#c.mp3")));

    std::string tempPath;
    {
        // CreateTemp with true makes a folder named Work. ScFileDeleter removes it, along with
        // whatever was put inside, when the block ends.
        ScFileDeleter deleter(CFileRef::CreateTemp(true, SuperString("Work"), kFS_OnAppropriateDisk));
        tempPath = deleter.i_ref.path().utf8_cstr();
        EXPECT_TRUE(fs::is_directory(tempPath));
        EXPECT_EQ(fs::path(tempPath).filename(), "Work");
        MakeFile(tempPath + "/inside.txt");
    }
    EXPECT_FALSE(fs::exists(tempPath));
}

} // namespace
