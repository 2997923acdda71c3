// Unique names, copying files and trees, duplicating, and moving within a
// volume and across volumes, on bare references in a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/FileCopy.h"
#include "files/FileOperations.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/FileUtils.h"
#include "files/OtherVolume.h"
#include "support/TestHelpers.h"
#include "threads/CTaskMgr.h"

namespace fs = std::filesystem;

namespace {

// Bytes that differ from one position to the next, so a chunk written twice
// or skipped shows.
std::string Pattern(size_t size) {
    // Byte i is (i*7 + i/4093) cut to eight bits, so i=1 gives 7 and i=4093 gives 236. The i*7
    // part alone repeats every 256 bytes, so every 256 KiB chunk would be the same; the i/4093
    // term shifts each later chunk, so a misplaced chunk no longer matches.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4093) & 0xFF);
    return bytes;
}

// Fixture for the copy and move tests. SetUp runs the base SetUp first because i_root and i_home
// come from it. i_dir is the folder each test works in. i_trash is where a move within a volume
// sends an object it displaces; it is not created here.
class FileCopy : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_dir = i_root + "/work";
        fs::create_directories(i_dir);
        i_trash = i_home + "/.local/share/Trash";
    }
    std::string i_dir;
    std::string i_trash;
};

// FSrIncName edits the name in place. The number before the last dot goes up by one, a space is
// put in front of it when there is none ("Track12" gives "Track 13"), and its width is not kept
// ("Take 09" gives "Take 10"). A name that is only digits counts as a name, not a number ("2024"
// gives "2024 1"). A leading dot counts as the start of an extension.
TEST(FileNames, NumberBeforeTheExtensionIsAdvanced) {
    const std::pair<const char*, const char*> cases[] = {
        {"Song.mp3", "Song 1.mp3"},
        {"Song 1.mp3", "Song 2.mp3"},
        {"Track12.cdg", "Track 13.cdg"},
        {"Take 09.wav", "Take 10.wav"},
        {"Take 9.wav", "Take 10.wav"},
        {"Notes", "Notes 1"},
        {"2024", "2024 1"},
        {"2024.txt", "2024 1.txt"},
        {".hidden", " 1.hidden"},
        {"", " 1"},
        {"x.tar.gz", "x.tar 1.gz"},
        {"Take 99", "Take 100"},
    };
    // Each failure message ends with the input name, so the failing case can be read from the
    // output.
    for (const auto& [name, next] : cases) {
        SuperString text = U(name);
        FSrIncName(&text);
        EXPECT_EQ(std::string(text.utf8_cstr()), next) << name;
    }
}

// The 2 MiB + 12345 byte source is copied over a 5 MiB file of 'o'. A copy that overwrote without
// cutting the old file short would leave an 'o' tail, and the full compare catches it.
// EXPECT_TRUE(==) keeps gtest from printing megabytes of bytes when the compare fails.
TEST_F(FileCopy, CopiesWholeDataOverAnyOldContentAndTheReferenceNamesTheCopy) {
    // Over one buffer and not a whole number of them.
    const std::string data = Pattern(2 * 1024 * 1024 + 12345);
    MakeFile(i_dir + "/big.bin", data);
    MakeFile(i_dir + "/dst/big.bin", std::string(5 * 1024 * 1024, 'o'));
    FSRef out;
    // A null name keeps the source's name. The out reference is then set to the copy's path.
    ASSERT_EQ(
        FSrCopyFileToFolder(RefOf(i_dir + "/dst"), RefOf(i_dir + "/big.bin"), nullptr, &out, false, nullptr),
        0);
    EXPECT_EQ(out.path, i_dir + "/dst/big.bin");
    EXPECT_TRUE(ReadAll(out.path) == data);

    const SuperString other = U("other name.bin");
    // A given name replaces the source's name, and a null out reference is accepted.
    ASSERT_EQ(FSrCopyFileToFolder(RefOf(i_dir + "/dst"), RefOf(i_dir + "/big.bin"), &other, nullptr, false,
                                  nullptr),
              0);
    EXPECT_TRUE(ReadAll(i_dir + "/dst/other name.bin") == data);

    // An empty file copies as an empty file.
    MakeFile(i_dir + "/empty", "");
    ASSERT_EQ(
        FSrCopyFileToFolder(RefOf(i_dir + "/dst"), RefOf(i_dir + "/empty"), nullptr, &out, false, nullptr),
        0);
    EXPECT_TRUE(fs::is_regular_file(i_dir + "/dst/empty"));
    EXPECT_EQ(fs::file_size(i_dir + "/dst/empty"), 0u);
}

// With the skip flag true, a file of the same name or a "~"-prefixed one blocks the copy. The call
// still returns 0. A numbered neighbour such as "Song 1.mp3" does not block it.
TEST_F(FileCopy, SkipLeavesAPresentOrTildeMarkedCopyAndTheOutReferenceAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> present;
        bool copied;
    };
    const Case cases[] = {
        {"nothing there", {}, true},
        {"the name", {"Song.mp3"}, false},
        {"a copy under way", {"~Song.mp3"}, false},
        {"another name", {"Song 1.mp3"}, true},
    };
    MakeFile(i_dir + "/Song.mp3", "new");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = i_dir + "/d" + std::to_string(n++);
        fs::create_directories(folder);
        for (const std::string& name : c.present) MakeFile(folder + "/" + name, "old");
        // The out reference starts at i_dir, so a skipped copy that wrote to it would show as a
        // changed path.
        FSRef out = RefOf(i_dir);
        const std::string before = out.path;
        ASSERT_EQ(
            FSrCopyFileToFolder(RefOf(folder), RefOf(i_dir + "/Song.mp3"), nullptr, &out, true, nullptr), 0);
        if (c.copied) {
            EXPECT_EQ(out.path, folder + "/Song.mp3");
            EXPECT_EQ(ReadAll(folder + "/Song.mp3"), "new");
        } else {
            EXPECT_EQ(out.path, before);
            // The count of entries equals the count made before the call, so the skip added
            // nothing.
            EXPECT_EQ(Names(folder).size(), c.present.size());
        }
        // Whatever was there before keeps its old content in every case.
        for (const std::string& name : c.present) EXPECT_EQ(ReadAll(folder + "/" + name), "old");
    }
}

// A task with no record runs to the end. Afterwards its progress size and written count both equal
// the file size. The copy is then removed so the stopped run starts with an empty folder.
TEST_F(FileCopy, ProgressIsReportedAndAStoppedCopyLeavesNoPartialFile) {
    const std::string data = Pattern(1024 * 1024 + 17);
    MakeFile(i_dir + "/song.pcm", data);
    fs::create_directories(i_dir + "/dst");

    CTask running(U("Copy"), 0, nullptr);
    ASSERT_EQ(FSrCopyFileToFolder(RefOf(i_dir + "/dst"), RefOf(i_dir + "/song.pcm"), nullptr, nullptr, false,
                                  &running),
              0);
    EXPECT_EQ(running.i_progData.size, data.size());
    EXPECT_EQ(running.i_progData.written, data.size());
    fs::remove(i_dir + "/dst/song.pcm");

    // The row's stop button. The record must outlive the run: only the task
    // manager may delete one.
    static CPW_TaskRec* const stopped = new CPW_TaskRec(nullptr, nullptr);
    // The status is set before the call starts. The 1 MiB + 17 byte file needs five 256 KiB
    // buffers, so a written count of exactly one buffer shows the copy checked the status after
    // the first one.
    stopped->SetStatus(kTask_Stopped);
    CTask task(U("Copy"), 0, nullptr);
    task.i_taskRecP = stopped;
    // Capture collects what the call logs, so its output stays out of the test output; the text is
    // not checked.
    std::string log = Capture([&] {
        EXPECT_EQ(FSrCopyFileToFolder(RefOf(i_dir + "/dst"), RefOf(i_dir + "/song.pcm"), nullptr, nullptr,
                                      false, &task),
                  kTask_Stopped);
    });
    // One buffer of 256 KiB went before the stop was seen.
    EXPECT_EQ(task.i_progData.written, 256u * 1024u);
    // The partly written file was deleted, and the source is unchanged.
    EXPECT_TRUE(Names(i_dir + "/dst").empty());
    EXPECT_EQ(ReadAll(i_dir + "/song.pcm"), data);
}

TEST_F(FileCopy, FailingStepsAreLoggedAndAnswered) {
    MakeFile(i_dir + "/Song.mp3", "data");
    // The reference is taken while the file exists and the file is then removed. The reference
    // still names the path, but nothing is there; the missing folder is made the same way.
    FSRef gone = RefOf(MakeFile(i_dir + "/gone.mp3"));
    fs::remove(gone.path);
    fs::create_directories(i_dir + "/sub");
    FSRef missingFolder = RefOf(i_dir + "/sub");
    fs::remove(i_dir + "/sub");
    MakeFile(i_root + "/elsewhere/Song.mp3", "precious");
    fs::create_directories(i_dir + "/links");
    // The link in links/ has the source's name and points to a file outside i_dir. Writing through
    // it would overwrite "precious".
    fs::create_symlink(i_root + "/elsewhere/Song.mp3", i_dir + "/links/Song.mp3");
    struct Case {
        const char* what;
        FSRef folder;
        FSRef file;
        int status;
        const char* logged;
    };
    // Each logged text names the step that failed. A status of 0 in a case means any nonzero
    // status is accepted.
    const Case cases[] = {
        {"source gone", RefOf(i_dir), gone, -43, "### Error CopyFileToFolder: GetName"},
        {"folder gone", missingFolder, RefOf(i_dir + "/Song.mp3"), -43,
         "### Error CopyFileToFolder: Open Dst"},
        // Copying onto itself would truncate the source.
        {"onto itself", RefOf(i_dir), RefOf(i_dir + "/Song.mp3"), -48,
         "### Error CopyFileToFolder: FindOrCreate"},
        // An alias file of the name is never written through (any failure).
        {"onto a link", RefOf(i_dir + "/links"), RefOf(i_dir + "/Song.mp3"), 0,
         "### Error CopyFileToFolder: Open Dst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        const std::string log = Capture(
            [&] { status = FSrCopyFileToFolder(c.folder, c.file, nullptr, nullptr, false, nullptr); });
        if (c.status) {
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_NE(status, 0);
        }
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // After every failed case the source, the link's target and the link itself are unchanged.
    EXPECT_EQ(ReadAll(i_dir + "/Song.mp3"), "data");
    EXPECT_EQ(ReadAll(i_root + "/elsewhere/Song.mp3"), "precious");
    EXPECT_TRUE(fs::is_symlink(i_dir + "/links/Song.mp3"));
}

// The earlier copy left 01.mp3 in place. With the skip flag true that file is kept and only the
// missing files are copied, down into Art/.
TEST_F(FileCopy, FolderTreeCopiesAndAnInterruptedCopyIsFinishedWithSkip) {
    MakeFile(i_dir + "/Album/01.mp3", "one");
    MakeFile(i_dir + "/Album/02.mp3", "two");
    MakeFile(i_dir + "/Album/Art/cover.jpg", "jpeg");
    // An earlier copy that stopped half way.
    MakeFile(i_dir + "/dst/Album/01.mp3", "one, kept");
    FSRef album = RefOf(i_dir + "/Album");
    // An empty name keeps "Album". The reference passed in is changed to point at the copy.
    ASSERT_EQ(FSrCopyToFolder(RefOf(i_dir + "/dst"), &album, true, SuperString()), 0);
    EXPECT_EQ(album.path, i_dir + "/dst/Album");
    EXPECT_EQ(ReadAll(i_dir + "/dst/Album/01.mp3"), "one, kept");
    EXPECT_EQ(ReadAll(i_dir + "/dst/Album/02.mp3"), "two");
    EXPECT_EQ(ReadAll(i_dir + "/dst/Album/Art/cover.jpg"), "jpeg");
    // The source stays whole.
    EXPECT_EQ(Names(i_dir + "/Album"), (std::set<std::string>{"01.mp3", "02.mp3", "Art"}));

    // A file is copied under the given name and the reference follows.
    FSRef file = RefOf(i_dir + "/Album/02.mp3");
    // Given a name, the file is copied under that name, and its reference moves to the copy.
    ASSERT_EQ(FSrCopyToFolder(RefOf(i_dir + "/dst"), &file, false, U("Two.mp3")), 0);
    EXPECT_EQ(file.path, i_dir + "/dst/Two.mp3");
}

// "Take 10.wav" is taken, so FSrIncName is applied again and gives "Take 11.wav". The text
// argument is neither used for the name nor changed.
TEST_F(FileCopy, DuplicateTakesTheNextFreeNameAndIgnoresItsText) {
    MakeFile(i_dir + "/Take 9.wav", "nine");
    MakeFile(i_dir + "/Take 10.wav", "ten");
    FSRef ref = RefOf(i_dir + "/Take 9.wav");
    SuperString text = U("Other.wav");
    ASSERT_EQ(FSrDuplicate(&ref, &text), 0);
    EXPECT_EQ(ref.path, i_dir + "/Take 11.wav");
    EXPECT_EQ(ReadAll(ref.path), "nine");
    EXPECT_EQ(std::string(text.utf8_cstr()), "Other.wav");
    EXPECT_EQ(ReadAll(i_dir + "/Take 10.wav"), "ten");
}

TEST_F(FileCopy, MovesWithinAVolume) {
    struct Case {
        const char* what;
        std::string newName;
        bool occupied; // the destination holds another object of the final name
        int status;
        std::string endsAt; // relative to the case folder
    };
    const Case cases[] = {
        {"keep the name", "", false, 0, "dst/Song.mp3"},
        {"new name", "New.mp3", false, 0, "dst/New.mp3"},
        // The other object goes to the trash, where the user can still get it.
        {"keep the name onto another", "", true, 0, "dst/Song.mp3"},
        // Callers make a new name unique; the object keeps it where it was.
        {"new name onto another", "New.mp3", true, -50, "src/New.mp3"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The trash is emptied before each case, so an occupant read from it belongs to this case.
        fs::remove_all(i_trash);
        const std::string folder = i_dir + "/m" + std::to_string(n++);
        MakeFile(folder + "/src/Song.mp3", "moving");
        fs::create_directories(folder + "/dst");
        const std::string finalName = c.newName.empty() ? "Song.mp3" : c.newName;
        if (c.occupied) MakeFile(folder + "/dst/" + finalName, "occupant");
        FSRef item = RefOf(folder + "/src/Song.mp3");
        // An empty newName keeps "Song.mp3".
        EXPECT_EQ(FSrMoveFile(RefOf(folder + "/dst"), &item, U(c.newName)), c.status);
        EXPECT_EQ(item.path, folder + "/" + c.endsAt);
        EXPECT_EQ(ReadAll(folder + "/" + c.endsAt), "moving");
        if (c.occupied) {
            // A move that succeeds sends the occupant to the trash's files folder under its own
            // name. A move that fails leaves the occupant in dst.
            const std::string occupant = c.status == 0 ? i_trash + "/files/" : folder + "/dst/";
            EXPECT_EQ(ReadAll(occupant + finalName), "occupant");
        }
    }

    // Moving an object where it already is changes nothing.
    MakeFile(i_dir + "/here/Song.mp3", "stays");
    FSRef item = RefOf(i_dir + "/here/Song.mp3");
    // Moving into the folder the object is already in returns 0, and nothing is sent to the trash.
    EXPECT_EQ(FSrMoveFile(RefOf(i_dir + "/here"), &item, SuperString()), 0);
    EXPECT_EQ(ReadAll(i_dir + "/here/Song.mp3"), "stays");
    EXPECT_TRUE(Names(i_trash + "/files").empty());
}

// The test is skipped when no second volume can be set up under i_root. The 1.5 MiB file needs
// more than one copy buffer.
TEST_F(FileCopy, MoveToAnotherVolumeCopiesThenDeletesTheSource) {
    OtherVolume other(i_root);
    if (!other.ok()) GTEST_SKIP() << other.why();
    const std::string data = Pattern(1536 * 1024);
    MakeFile(i_dir + "/Song.mp3", data);
    FSRef item = RefOf(i_dir + "/Song.mp3");
    ASSERT_EQ(FSrMoveFile(RefOf(other.path()), &item, U("Renamed.mp3")), 0);
    EXPECT_EQ(item.path, other.path() + "/Renamed.mp3");
    EXPECT_TRUE(ReadAll(item.path) == data);
    EXPECT_FALSE(fs::exists(i_dir + "/Song.mp3"));

    // A folder goes with its whole tree.
    MakeFile(i_dir + "/Album/01.mp3", "one");
    MakeFile(i_dir + "/Album/Art/cover.jpg", "jpeg");
    FSRef album = RefOf(i_dir + "/Album");
    ASSERT_EQ(FSrMoveFile(RefOf(other.path()), &album, SuperString()), 0);
    EXPECT_EQ(album.path, other.path() + "/Album");
    EXPECT_EQ(ReadAll(other.path() + "/Album/Art/cover.jpg"), "jpeg");
    EXPECT_FALSE(fs::exists(i_dir + "/Album"));

    // And back again.
    ASSERT_EQ(FSrMoveFile(RefOf(i_dir), &item, SuperString()), 0);
    EXPECT_EQ(item.path, i_dir + "/Renamed.mp3");
    EXPECT_TRUE(ReadAll(item.path) == data);
    EXPECT_FALSE(fs::exists(other.path() + "/Renamed.mp3"));
}

// Song.xattr sits next to Song.mp3. After the move it is neither left in i_dir nor present as its
// own entry on the other volume. Inside a folder, an .xattr file moves along as an ordinary file.
TEST_F(FileCopy, AMoveToAnotherVolumeLeavesNoSidecarOfTheSourceBehind) {
    OtherVolume other(i_root);
    if (!other.ok()) GTEST_SKIP() << other.why();
    MakeFile(i_dir + "/Song.mp3", "audio");
    MakeFile(i_dir + "/Song.xattr", "meta");
    MakeFile(i_dir + "/Album/01.mp3", "one");
    MakeFile(i_dir + "/Album/01.xattr", "meta");
    for (const char* name : {"Song.mp3", "Album"}) {
        SCOPED_TRACE(name);
        FSRef item = RefOf(i_dir + "/" + name);
        ASSERT_EQ(FSrMoveFile(RefOf(other.path()), &item, SuperString()), 0);
        EXPECT_EQ(item.path, other.path() + "/" + name);
    }
    EXPECT_TRUE(Names(i_dir).empty());
    EXPECT_EQ(Names(other.path()), (std::set<std::string>{"Album", "Song.mp3"}));
    EXPECT_EQ(ReadAll(other.path() + "/Album/01.xattr"), "meta");
}

TEST_F(FileCopy, AFailedCrossVolumeCopyKeepsTheSource) {
    OtherVolume other(i_root);
    if (!other.ok()) GTEST_SKIP() << other.why();
    MakeFile(i_dir + "/Album/01.mp3", "one");
    // Only plain files are copied; opening a pipe for reading would wait for
    // a writer for ever.
    ASSERT_EQ(mkfifo((i_dir + "/Album/02.pipe").c_str(), 0600), 0);
    FSRef album = RefOf(i_dir + "/Album");
    int status = 0;
    const std::string log = Capture([&] { status = FSrMoveFile(RefOf(other.path()), &album, U("Album")); });
    // On failure the log names the copy step, and the whole source tree stays, pipe included.
    EXPECT_EQ(status, -1302);
    EXPECT_NE(log.find("### Error MoveFile: copy to folder"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(i_dir + "/Album/01.mp3"), "one");
    EXPECT_TRUE(fs::is_fifo(i_dir + "/Album/02.pipe"));
}

} // namespace
