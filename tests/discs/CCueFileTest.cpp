// CUE sheets and track lists: reading, refusing what cannot describe a disc,
// and the sheets written for burns, exports and rips.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/CAS_BIN_Muxer.h"
#include "audio/CAS_File.h"
#include "discs/CCueFile.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "prefs/CPreferences.h"
#include "support/TestHelpers.h"
#include "threads/CThreads.h"

namespace {

// Sector sizes the tests write and expect: 2448 is 2352 plus 96, and 96 bytes a sector is the
// graphics size the stream test uses (100 sectors make 9,600 bytes).
constexpr uint64_t kCDG = 2448, kAudio = 2352;

// A bin to make in the test folder; its size is sectors times bytesPerSector, and sectors default
// to the audio-plus-graphics size.
struct BinSpec {
    const char* name;
    uint64_t sectors;
    uint64_t bytesPerSector = kCDG;
};

// The tests compare lengths in frames, the duration's record count divided by 4; a sheet over a
// bin of 30000 sectors is expected to last 30000 frames, so a sector is one frame.
uint64_t Frames(const CDHMSF& t) {
    return t.Get_Records() / 4;
}

class CueTest : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        // As the program's threads have it.
        ScKeepShortcutExt_Alloc();
        // Every sheet and bin of a test goes in this folder, which is where relative FILE names
        // are looked for.
        i_dir = i_root + "/discs";
        std::filesystem::create_directories(i_dir);
    }

    // Sparse files: a disc image of an hour costs nothing.
    void MakeBins(const std::vector<BinSpec>& bins) {
        // MakeFile creates the file empty, then resize_file extends it; 340000 sectors of 2448
        // bytes gives an 832,320,000-byte file without writing its bytes.
        for (const BinSpec& b : bins) {
            MakeFile(i_dir + "/" + b.name, "");
            std::filesystem::resize_file(i_dir + "/" + b.name, b.sectors * b.bytesPerSector);
        }
    }

    // Writes the text to the test folder under the name and answers the path MakeFile returns,
    // which the reading tests pass on to RefOf.
    std::string Sheet(const std::string& name, const std::string& text) {
        return MakeFile(i_dir + "/" + name, text);
    }

    // The status a reading throws, 0 when the sheet is read.
    int ReadStatus(const std::string& path) {
        // Building the CCueFile is the whole reading; the tests expect 0, -43 for a file that
        // cannot be used or -50 for a sheet that cannot describe a disc.
        return ThrownStatus([&] { CCueFile cue(RefOf(path)); });
    }

    std::string i_dir;
};

// ---------------------------------------------------------------------------
// Reading

struct ReadCase {
    // Names the case in the test's output through PrintTo.
    const char* name;
    const char* sheetName;
    const char* text;
    // The bins made before the sheet is read; the disc's length is expected to come from their
    // sizes.
    std::vector<BinSpec> bins;
    // Each track's expected start in frames, 75 to a second: 03:00:00 is 3 * 60 * 75 = 13500.
    std::vector<int32_t> starts;
    uint64_t discFrames;
    bool audioPlusCDG;
};

// Without this gtest would print the case's bytes; only the case's name is printed.
void PrintTo(const ReadCase& c, std::ostream* os) {
    PrintCaseText(c.name, os);
}

class CueReadTest : public CueTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CueReadTest, StartsLengthAndKind) {
    const ReadCase& c = GetParam();
    // The bins must exist before the sheet is read, since their sizes give the disc's length.
    MakeBins(c.bins);
    const std::string path = Sheet(c.sheetName, c.text);
    CCueFile cue(RefOf(path));
    EXPECT_EQ(cue.GetAs_DurationVec(), c.starts);
    EXPECT_EQ(cue.size(), c.starts.size());
    EXPECT_EQ(Frames(cue.GetDiscLength()), c.discFrames);
    EXPECT_EQ(cue.IsAudioPlusCDG(), c.audioPlusCDG);
    EXPECT_EQ(cue.GetBytesPerSector(), c.audioPlusCDG ? kCDG : kAudio);
    for (size_t i = 0; i < c.starts.size(); ++i) {
        // A track runs to the next one's start and the last to the disc's end: starts {0, 13500}
        // on a 30000-frame disc give 13500 and 16500.
        const uint64_t end = i + 1 < c.starts.size() ? uint64_t(c.starts[i + 1]) : c.discFrames;
        EXPECT_EQ(Frames(cue.GetIndDuration(i)), end - uint64_t(c.starts[i])) << i;
        // Every track start read from a sheet is expected to hold zero in its records field.
        EXPECT_EQ(cue[i].records, 0);
    }
}

// In the first case track 02's INDEX 00 at 03:00:00 gives 13500, so the first INDEX of a track
// sets its start; 75:30:10 gives (75 * 60 + 30) * 75 + 10 = 339760, inside 340000 sectors;
// 00:06:50 is 6 * 75 + 50 = 500; track lists add durations, 13500 + 18000 = 31500, and the
// expected length with a Total line is 150 frames under the Total written; the Song-lines list
// stops at the blank line, 9000 + 6750 = 15750.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CueReadTest,
    ::testing::Values(
        ReadCase{"lower-case, tab-indented keywords",
                 "Disc.cue",
                 "file \"Disc.bin\" binary\n\ttrack 01 cdg\n\t\tindex 01 00:00:00\n"
                 "\ttrack 02 cdg\n\t\tindex 00 03:00:00\n\t\tindex 01 03:02:00\n",
                 {{"Disc.bin", 30000}},
                 {0, 13500},
                 30000,
                 true},
        ReadCase{"other keywords ignored, an INDEX before any TRACK skipped",
                 "Disc.cue",
                 "REM made by hand\nTITLE \"Show\"\nINDEX 01 00:10:00\nFILE \"Disc.bin\" BINARY\n"
                 "  Track 01 Cdg\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
                 {{"Disc.bin", 100}},
                 {0},
                 100,
                 true},
        ReadCase{"a first AUDIO track makes an audio sheet",
                 "Disc.cue",
                 "FILE \"Disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 CDG\n    INDEX 01 00:06:50\n",
                 {{"Disc.bin", 1000, kAudio}},
                 {0, 500},
                 1000,
                 false},
        ReadCase{"a blank line ends the sheet",
                 "Disc.cue",
                 "FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n  TRACK 02 CDG\n"
                 "    INDEX 01 00:01:00\n\n  TRACK 03 CDG\n    INDEX 01 00:02:00\n",
                 {{"Disc.bin", 1000}},
                 {0, 75},
                 1000,
                 true},
        ReadCase{"minutes past the hour",
                 "Disc.cue",
                 "FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 CDG\n    INDEX 01 75:30:10\n",
                 {{"Disc.bin", 340000}},
                 {0, (75 * 60 + 30) * 75 + 10},
                 340000,
                 true},
        ReadCase{"a Windows path is looked for beside the sheet",
                 "Disc.cue",
                 "FILE \"C:\\Karaoke\\Disc 1.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n",
                 {{"Disc 1.bin", 750}},
                 {0},
                 750,
                 true},
        ReadCase{"one file per track starts at the files' sector counts",
                 "Disc.cue",
                 "FILE \"A.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                 "FILE \"B.bin\" BINARY\n  TRACK 02 CDG\n    INDEX 01 00:00:00\n"
                 "FILE \"C.bin\" BINARY\n  TRACK 03 CDG\n    INDEX 01 00:00:00\n",
                 {{"A.bin", 100}, {"B.bin", 250}, {"C.bin", 80}},
                 {0, 100, 350},
                 430,
                 true},
        ReadCase{"a mark, CR LF endings and no TRACK line",
                 "Disc.cue",
                 "\xEF\xBB\xBF"
                 "FILE \"Disc.bin\" BINARY\r\nREM nothing else\r\n",
                 {{"Disc.bin", 10}},
                 {},
                 10,
                 true},
        ReadCase{"a track list without a total",
                 "List.txt",
                 "One\t03:00:00\nTwo\t04:00:00\nThree\t05:30:00\n",
                 {},
                 {0, 13500, 31500},
                 (12 * 60 + 30) * 75,
                 true},
        ReadCase{"a track list with a total",
                 "List.txt",
                 "One\t03:00:00\nTwo\t04:00:00\nThree\t05:30:00\nTotal: 12:34:56",
                 {},
                 {0, 13500, 31500},
                 (12 * 60 + 32) * 75 + 56,
                 true},
        ReadCase{"a track list of Song lines, ended by a blank line",
                 "List.TXT",
                 "Song 1 First 02:00:00 more\nSong 2  Second  01:30:00\n\nSong 3 Third 09:00:00\n",
                 {},
                 {0, 9000},
                 15750,
                 true}));

// One start's fields, an INDEX number other than 01, and which bin BinFile gives for a track
// number.
TEST_F(CueTest, IndexFieldsAndFiles) {
    MakeBins({{"Disc.bin", 340000}, {"A.bin", 10}, {"B.bin", 20}});
    CCueFile cue(RefOf(Sheet("Disc.cue", "FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 CDG\n    INDEX 02 75:30:10\n")));
    // 75:30:10 is split so that minutes over 59 carry into hours: 1 hour, 15 minutes, 30 seconds,
    // 10 frames.
    const CDHMSF start = cue[1];
    EXPECT_EQ(start.hours, 1);
    EXPECT_EQ(start.minutes, 15);
    EXPECT_EQ(start.seconds, 30);
    EXPECT_EQ(start.frames, 10);
    // The INDEX's own number is kept, here 2.
    EXPECT_EQ(cue.GetIndexes(1).at(0).number, 2);
    EXPECT_EQ(ToUTF8(cue.BinFile(0).path()), i_dir + "/Disc.bin");
    // With a single FILE line any track number, past the end or -1, gives that one file.
    EXPECT_EQ(ToUTF8(cue.BinFile(5).path()), i_dir + "/Disc.bin"); // the only one
    EXPECT_EQ(ToUTF8(cue.BinFile(-1).path()), i_dir + "/Disc.bin");

    CCueFile two(RefOf(Sheet("Two.cue", "FILE \"A.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                                        "FILE \"B.bin\" BINARY\n  TRACK 02 CDG\n    INDEX 01 00:00:00\n")));
    // With one FILE a track, track 1 is the second file.
    EXPECT_EQ(ToUTF8(two.BinFile(1).path()), i_dir + "/B.bin");
    // A track number past the FILE lines is refused with -43 rather than falling back.
    EXPECT_EQ(ThrownStatus([&] { two.BinFile(2); }), -43);
    EXPECT_EQ(ThrownStatus([&] { two.BinFile(-1); }), -43); // no Two.bin beside it
    // A pipe named as the sheet's own bin is still refused with -43, the same as no file.
    mkfifo((i_dir + "/Two.bin").c_str(), 0600);
    EXPECT_EQ(ThrownStatus([&] { two.BinFile(-1); }), -43);
}

// Counts a track list's lines two ways: the exact count also counts the Total line, and both count
// a blank line, as the third case shows with 3 and 3.
TEST_F(CueTest, CountingTheLinesOfATrackList) {
    struct Case {
        const char* text;
        long exact, inexact;
    } cases[] = {
        {"A\t1:00\nB\t2:00\n", 2, 2},
        {"A\t1:00\nB\t2:00\nTotal: 3:00\n", 3, 2},
        {"A\t1:00\n\nB\t2:00\n", 3, 3},
        {"Song 1 X 1:00\nSong 2 Y 2:00", 2, 2},
        {"", 0, 0},
    };
    // Each case rewrites the same List.txt before it is counted.
    for (const Case& c : cases) {
        const FSRef ref = RefOf(Sheet("List.txt", c.text));
        EXPECT_EQ(CCueFile::test_cue_count_lines(ref, true), c.exact) << c.text;
        EXPECT_EQ(CCueFile::test_cue_count_lines(ref, false), c.inexact) << c.text;
    }
    // The call returns only if counting does not open the pipe and wait for a writer; a pipe
    // counts as 0 lines.
    mkfifo((i_dir + "/Pipe.txt").c_str(), 0600);
    EXPECT_EQ(CCueFile::test_cue_count_lines(RefOf(i_dir + "/Pipe.txt"), true), 0);
}

// The disc is 1000 frames; track 2's INDEX 01 at 00:04:00 (300 frames) leaves 700 frames,
// 00:09:25.
TEST_F(CueTest, LoggedTableOfContents) {
    MakeBins({{"Disc.bin", 1000}});
    CCueFile cue(RefOf(Sheet("Disc.cue", "FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 CDG\n    INDEX 00 00:02:00\n    INDEX 01 00:04:00\n")));
    // Capture answers what LogCueFile writes while the lambda runs, so the log's text can be
    // searched.
    const std::string toc = Capture([&] { cue.LogCueFile(true); });
    EXPECT_NE(toc.find("CUE file Table Of Contents"), std::string::npos) << toc;
    EXPECT_NE(toc.find("00:02:00\t00:02:00\n"), std::string::npos) << toc;
    EXPECT_NE(toc.find("00:04:00\t00:02:00\n"), std::string::npos) << toc;
    // 00:06:00 is 450 frames, 150 past the 300 of track 2's INDEX 01; likewise 00:15:25 is 1150
    // frames, 150 past the disc's 1000.
    EXPECT_NE(toc.find("00:06:00\t00:09:25\n"), std::string::npos) << toc;
    EXPECT_NE(toc.find("00:15:25\n"), std::string::npos) << toc;
    EXPECT_NE(toc.find("DiscID: not calculated"), std::string::npos) << toc;
    // The per-song form lists each song's indexes with their start and length.
    const std::string songs = Capture([&] { cue.LogCueFile(false); });
    EXPECT_NE(songs.find("Song 2\n"), std::string::npos) << songs;
    EXPECT_NE(songs.find("\tIndex 1, 00:04:00, 00:09:25\n"), std::string::npos) << songs;
}

// ---------------------------------------------------------------------------
// Hostile sheets: each is refused with a status, without a hang, and
// nothing is read outside what the sheet's files hold.

struct HostileCase {
    const char* name;
    const char* sheetName;
    const char* text; // "{dir}" stands for the sheet's folder
    // The status the reading is expected to throw.
    int status;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    PrintCaseText(c.name, os);
}

class CueHostileTest : public CueTest, public ::testing::WithParamInterface<HostileCase> {};

// Each hostile sheet is read beside good bins, a pipe and a link to a device, so a FILE line can
// name each kind.
TEST_P(CueHostileTest, IsRefusedCleanly) {
    const HostileCase& c = GetParam();
    MakeBins({{"Disc.bin", 1000}, {"A.bin", 100}, {"B.bin", 100}});
    // Reading from a fifo with no writer would wait forever, so a hang here shows as a test that
    // never ends.
    ASSERT_EQ(mkfifo((i_dir + "/Pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (i_dir + "/Zero.bin").c_str()), 0);
    std::string text = c.text;
    // Replaces each "{dir}" with the folder's path, so a case can name a file by full path.
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, i_dir);
    EXPECT_EQ(ReadStatus(Sheet(c.sheetName, text)), c.status);
}

// String-literal joining makes one track and its INDEX 01 line: TRACK("02", "00:05:00") gives a
// TRACK 02 CDG line and an INDEX 01 00:05:00 line.
#define TRACK(n, t) "  TRACK " n " CDG\n    INDEX 01 " t "\n"

// FILE lines naming anything but a regular file inside the folder give -43; malformed structure
// gives -50. A start of 00:13:25 is 13 * 75 + 25 = 1000 frames, exactly Disc.bin's 1000 sectors,
// and is refused like one past it.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CueHostileTest,
    ::testing::Values(
        HostileCase{"FILE naming a pipe beside the sheet", "S.cue",
                    "FILE \"Pipe.bin\" BINARY\n" TRACK("01", "00:00:00"), -43},
        HostileCase{"FILE naming a pipe by full path", "S.cue",
                    "FILE \"{dir}/Pipe.bin\" BINARY\n" TRACK("01", "00:00:00"), -43},
        HostileCase{"FILE naming a device node", "S.cue",
                    "FILE \"/dev/zero\" BINARY\n" TRACK("01", "00:00:00"), -43},
        HostileCase{"FILE naming a link to a device node", "S.cue",
                    "FILE \"Zero.bin\" BINARY\n" TRACK("01", "00:00:00"), -43},
        HostileCase{"FILE leaving the folder", "S.cue",
                    "FILE \"../discs/Disc.bin\" BINARY\n" TRACK("01", "00:00:00"), -43},
        HostileCase{"FILE naming nothing there", "S.cue",
                    "FILE \"Gone.bin\" BINARY\n" TRACK("01", "00:00:00"), -43},
        HostileCase{"FILE without a quoted name", "S.cue", "FILE Disc.bin BINARY\n" TRACK("01", "00:00:00"),
                    -50},
        HostileCase{
            "a TRACK without an INDEX", "S.cue",
            "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") "  TRACK 02 CDG\n" TRACK("03", "00:05:00"),
            -50},
        HostileCase{"a last TRACK without an INDEX", "S.cue",
                    "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") "  TRACK 02 CDG\n", -50},
        HostileCase{"too few FILE lines", "S.cue",
                    "FILE \"A.bin\" BINARY\n" TRACK("01", "00:00:00") "FILE \"B.bin\" BINARY\n" TRACK(
                        "02", "00:00:00") TRACK("03", "00:00:00"),
                    -50},
        HostileCase{"starts out of order", "S.cue",
                    "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") TRACK("02", "00:10:00")
                        TRACK("03", "00:05:00"),
                    -50},
        HostileCase{"two tracks at one start", "S.cue",
                    "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") TRACK("02", "00:00:00"), -50},
        HostileCase{"a start past the disc", "S.cue",
                    "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") TRACK("02", "60:00:00"), -50},
        HostileCase{"a start at the disc's end", "S.cue",
                    "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") TRACK("02", "00:13:25"), -50},
        HostileCase{"a track list whose total is shorter than its tracks", "L.txt",
                    "A\t05:00:00\nB\t05:00:00\nTotal: 03:00:00\n", -50},
        HostileCase{"a track list with a negative duration", "L.txt", "A\t-01:00:00\nB\t02:00:00\n", -50},
        HostileCase{"a track list with an empty duration", "L.txt", "A\t\nB\t02:00:00\n", -50}));

// The sheet itself is a pipe, a link to a device, or absent: each gives -43.
TEST_F(CueTest, SheetsThatAreNoFiles) {
    ASSERT_EQ(mkfifo((i_dir + "/Pipe.cue").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (i_dir + "/Zero.cue").c_str()), 0);
    EXPECT_EQ(ReadStatus(i_dir + "/Pipe.cue"), -43);
    FSRef zero;
    // FSPathMakeRef must make the ref to the link, so the -43 that follows comes from the reading,
    // not the ref.
    ASSERT_EQ(FSPathMakeRef(i_dir + "/Zero.cue", &zero), 0);
    EXPECT_EQ(ThrownStatus([&] { CCueFile cue(zero); }), -43);
    FSRef gone;
    // A ref is built by hand for a path that does not exist, since FSPathMakeRef is not used for
    // it.
    gone.path = i_dir + "/Gone.cue";
    EXPECT_EQ(ThrownStatus([&] { CCueFile cue(gone); }), -43);
    // A megabyte of remarks is no sheet.
    EXPECT_EQ(ReadStatus(Sheet("Huge.cue", std::string(1 << 20, 'R') + "\n")), -50);
}

// Every prefix of a valid sheet, from empty to whole, and a set of odd lines must end in 0, -43 or
// -50 and nothing else.
TEST_F(CueTest, GarbageNeverReadsOutOfBounds) {
    MakeBins({{"Disc.bin", 1000}});
    // Lines cut short at every point of a valid sheet.
    const std::string valid = "FILE \"Disc.bin\" BINARY\n" TRACK("01", "00:00:00") TRACK("02", "00:05:00");
    // n runs to valid.size() inclusive so the whole sheet is read too, as well as the empty one.
    for (size_t n = 0; n <= valid.size(); ++n) {
        const std::string path = Sheet("Cut.cue", valid.substr(0, n));
        const int status = ReadStatus(path);
        EXPECT_TRUE(status == 0 || status == -43 || status == -50) << n << ": " << status;
    }
    // Keywords without operands, an unclosed or empty quote, blanks only, an index number too big
    // for any integer type and negative times.
    const char* const lines[] = {
        "INDEX",     "INDEX 01", "INDEX 01 ::",      "INDEX 99999999999999999999 1:2:3", "TRACK", "FILE \"",
        "FILE \"\"", "\t \t",    "INDEX 01 -1:-2:-3"};
    for (const char* line : lines) {
        // Each odd line follows a valid FILE and TRACK so that it is the line being parsed when
        // the sheet ends.
        const std::string text = std::string("FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n") + line + "\n";
        const int status = ReadStatus(Sheet("Odd.cue", text));
        EXPECT_TRUE(status == 0 || status == -43 || status == -50) << line << ": " << status;
    }
}

// ---------------------------------------------------------------------------
// Writing

std::vector<FDB_Toc> Tocs(std::initializer_list<std::array<uint32_t, 3>> msf) {
    // Builds table-of-contents entries from minutes, seconds, frames triples, in the order given.
    std::vector<FDB_Toc> list;
    for (const auto& p : msf) {
        FDB_Toc t;
        t.minutes = p[0];
        t.seconds = p[1];
        t.frames = p[2];
        list.push_back(t);
    }
    return list;
}

TEST_F(CueTest, OneFileSheetByteForByte) {
    // The old file is longer than the new sheet, so any bytes left over would show in the
    // comparison.
    MakeFile(i_dir + "/Show.cue", std::string(500, 'x')); // an old, longer sheet is replaced
    CCueFile cue(U("Show.cue"));
    FSRef out;
    // The bin's name comes from the sheet's, Show.cue giving Show.bin, and out is set to the sheet
    // written.
    ASSERT_EQ(cue.Create(RefOf(i_dir), Tocs({{0, 0, 0}, {3, 12, 40}, {7, 1, 5}}), &out, Create_BIN_RIP), 0);
    EXPECT_EQ(out.path, i_dir + "/Show.cue");
    EXPECT_EQ(ReadAll(i_dir + "/Show.cue"), "FILE \"Show.bin\" BINARY\n"
                                            "  TRACK 01 CDG\n"
                                            "    INDEX 01 00:00:00\n"
                                            "  TRACK 02 CDG\n"
                                            "    INDEX 01 03:12:40\n"
                                            "  TRACK 03 CDG\n"
                                            "    INDEX 01 07:01:05\n");
    // Read back over an image of ten minutes.
    MakeBins({{"Show.bin", 45000}});
    // 03:12:40 reads back as (3 * 60 + 12) * 75 + 40 = 14440 frames and 07:01:05 as 31580, both
    // inside the 45000 sectors.
    CCueFile back(out);
    EXPECT_EQ(back.GetAs_DurationVec(), (std::vector<int32_t>{0, 14440, 31580}));

    // Minutes are not cut at 99.
    CCueFile longer(U("Long.cue"));
    // 123:04:05 is written with three minute digits.
    ASSERT_EQ(longer.Create(RefOf(i_dir), Tocs({{123, 4, 5}}), &out, Create_BIN_BURN), 0);
    EXPECT_EQ(ReadAll(out.path), "FILE \"Long.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 123:04:05\n");
}

TEST_F(CueTest, OneFilePerTrackSheets) {
    CPreferences prefs;
    // With this preference a burn is expected to write one bin a track, named from the sheet as
    // "Party Track N.bin", each track starting at 00:00:00 of its own file.
    prefs.SetValue("Always use multiple bin files for burning", true);
    FSRef out;
    CCueFile party(U("Party.cue"));
    ASSERT_EQ(party.Create(RefOf(i_dir), Tocs({{0, 0, 0}, {4, 0, 0}}), &out, Create_BIN_BURN), 0);
    EXPECT_EQ(ReadAll(out.path), "FILE \"Party Track 1.bin\" BINARY\n"
                                 "  TRACK 01 CDG\n"
                                 "    INDEX 01 00:00:00\n"
                                 "FILE \"Party Track 2.bin\" BINARY\n"
                                 "  TRACK 02 CDG\n"
                                 "    INDEX 01 00:00:00\n");
    EXPECT_EQ(ToUTF8(CCueFile::CreateTrackFileNameString(U("Song"), 3)), "Song Track 3.bin");

    // An export names its files; they are read back one after the other.
    CCueFile exported(U("Export.cue"), {U("01 Café.bin"), U("02 Näcken.bin")});
    ASSERT_EQ(exported.Create(RefOf(i_dir), Tocs({{0, 2, 0}, {3, 0, 0}}), &out, Create_BIN_EXPORT), 0);
    EXPECT_EQ(ReadAll(out.path), "FILE \"01 Café.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                                 "FILE \"02 Näcken.bin\" BINARY\n  TRACK 02 CDG\n    INDEX 01 00:00:00\n");
    MakeBins({{"01 Café.bin", 900}, {"02 Näcken.bin", 300}});
    CCueFile back(out);
    // The second track starts at the first file's 900 sectors, and the disc is 900 + 300 = 1200
    // frames.
    EXPECT_EQ(back.GetAs_DurationVec(), (std::vector<int32_t>{0, 900}));
    EXPECT_EQ(Frames(back.GetDiscLength()), 1200u);

    // Too few names for the tracks: nothing is named twice or made up.
    CCueFile shortList(U("Short.cue"), {U("One.bin")});
    // Two tracks and one name give -50 instead of a sheet.
    EXPECT_EQ(shortList.Create(RefOf(i_dir), Tocs({{0, 0, 0}, {1, 0, 0}}), &out, Create_BIN_EXPORT), -50);

    // With the preference off a burn is one file.
    prefs.SetValue("Always use multiple bin files for burning", false);
    CCueFile single(U("Party.cue"));
    ASSERT_EQ(single.Create(RefOf(i_dir), Tocs({{0, 0, 0}, {4, 0, 0}}), &out, Create_BIN_BURN), 0);
    EXPECT_EQ(ReadAll(out.path), "FILE \"Party.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 CDG\n    INDEX 01 04:00:00\n");
}

TEST_F(CueTest, WritingFailuresAreStatuses) {
    CCueFile cue(U("X.cue"));
    FSRef missing;
    missing.path = i_dir + "/no such folder";
    FSRef out;
    // A folder that does not exist gives a nonzero status.
    EXPECT_NE(cue.Create(missing, Tocs({{0, 0, 0}}), &out, Create_BIN_RIP), 0);
    CCueFile badName(U("../X.cue"));
    // A sheet name leading out of the folder must fail and leave no X.cue one level up, in i_root.
    EXPECT_NE(badName.Create(RefOf(i_dir), Tocs({{0, 0, 0}}), &out, Create_BIN_RIP), 0);
    EXPECT_FALSE(PathExists(i_root + "/X.cue"));
}

// The spooler form runs where burns and exports run: on a worker thread.
int CreateOnWorker(CCueFile& cue, const FSRef& folder, const std::vector<CSpooler*>& streams,
                   std::vector<FDB_Toc>& toc) {
    // Starts nonzero so a worker that never sets it is not taken for success; join comes before
    // return, so status, out and toc are not used by the worker after it.
    int status = 1;
    FSRef out;
    std::thread worker([&] {
        // The worker thread sets up what SetUp sets up for the test's thread.
        ScKeepShortcutExt_Alloc();
        status = cue.Create(folder, streams, toc, &out, Create_BIN_RIP);
    });
    worker.join();
    return status;
}

// When FSPathMakeRef gives a null ref, as for a file not yet there, the path is set by hand so the
// stream still names it; the tests Release each stream they get.
CAS_File* FileStream(const std::string& path, CAS_Type type = CAS_Spooler_FILE_VIDEO) {
    auto* stream = new CAS_File(type);
    FSRef ref;
    FSPathMakeRef(path, &ref);
    if (ref.IsNull()) ref.path = path;
    stream->SetParams(ref);
    return stream;
}

// Each entry as two-digit mm:ss:ff followed by a space, trailing space included.
std::string TocText(const std::vector<FDB_Toc>& toc) {
    std::string text;
    for (const FDB_Toc& t : toc)
        text += SuperString().ssprintf("%.2u:%.2u:%.2u ", t.minutes, t.seconds, t.frames).utf8_cstr();
    return text;
}

TEST_F(CueTest, SheetAndTableOfContentsFromTheTracksStreams) {
    // 24 records of 4 bytes a sector: 100 sectors of graphics are 9,600 bytes.
    MakeFile(i_dir + "/one.cdg", std::string(100 * 96, '\0'));
    // 50 bytes past 200 sectors of graphics: the expected table of contents shows they add no
    // sector.
    MakeFile(i_dir + "/two.cdg", std::string(200 * 96 + 50, '\0'));
    MakeFile(i_dir + "/two.pcm", std::string(200 * 2352, '\0'));
    CAS_File* first = FileStream(i_dir + "/one.cdg");
    // The second track is a muxer of audio and graphics streams, the first a graphics file alone.
    auto* second = new CAS_BIN_Muxer;
    CAS_File* audio = FileStream(i_dir + "/two.pcm", CAS_Spooler_FILE_AUDIO);
    CAS_File* graphics = FileStream(i_dir + "/two.cdg");
    second->SetAudio(audio);
    second->SetSubCode(graphics);
    // The test drops its own references to audio and graphics once the muxer has them; only first
    // and second are released at the end.
    audio->Release();
    graphics->Release();

    CCueFile cue(U("Disc.cue"));
    std::vector<FDB_Toc> toc;
    ASSERT_EQ(CreateOnWorker(cue, RefOf(i_dir), {first, second}, toc), 0);
    // Entries start at 00:02:00, 150 frames; adding 100 sectors gives 250 frames, 00:03:25, then
    // 200 more gives 450, 00:06:00.
    EXPECT_EQ(TocText(toc), "00:02:00 00:03:25 00:06:00 ");
    // The sheet's starts carry no 150-frame offset: track 2 is at 100 frames, 00:01:25.
    EXPECT_EQ(ReadAll(i_dir + "/Disc.cue"),
              "FILE \"Disc.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
              "  TRACK 02 CDG\n    INDEX 01 00:01:25\n");
    first->Release();
    second->Release();
}

TEST_F(CueTest, StreamsStillBeingWrittenAreWaitedFor) {
    MakeFile(i_dir + "/late.cdg", "");
    CAS_File* late = FileStream(i_dir + "/late.cdg");
    // The stream is opened before Create starts, while its file is still empty.
    ASSERT_EQ(late->open(true, nullptr), 0);
    // After 300 ms the writer fills 75 sectors and closes the stream; the expected table of
    // contents, 150 then 225 frames, holds only if Create measured after that close.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(i_dir + "/late.cdg", std::ios::binary) << std::string(75 * 96, '\0');
        late->close(true);
    });
    CCueFile cue(U("Late.cue"));
    std::vector<FDB_Toc> toc;
    EXPECT_EQ(CreateOnWorker(cue, RefOf(i_dir), {late}, toc), 0);
    writer.join();
    EXPECT_EQ(TocText(toc), "00:02:00 00:03:00 ");
    late->Release();
}

// Streams Create cannot measure: a spooler of another kind, a muxer with no graphics, a null
// stream and a file that does not exist.
TEST_F(CueTest, StreamsThatCannotBeMeasured) {
    auto* other = new CSpooler(CAS_Spooler_DEQUE);
    auto* noGraphics = new CAS_BIN_Muxer;
    CAS_File* gone = FileStream(i_dir + "/gone.cdg");
    struct Case {
        const char* name;
        CSpooler* stream;
    } cases[] = {{"another kind", other},
                 {"a muxer without graphics", noGraphics},
                 {"no stream", nullptr},
                 {"a missing file", gone}};
    for (const Case& c : cases) {
        CCueFile cue(U("Bad.cue"));
        std::vector<FDB_Toc> toc;
        // Each gives -43 and no sheet is left behind.
        EXPECT_EQ(CreateOnWorker(cue, RefOf(i_dir), {c.stream}, toc), -43) << c.name;
        EXPECT_FALSE(PathExists(i_dir + "/Bad.cue")) << c.name;
    }
    other->Release();
    noGraphics->Release();
    gone->Release();
}

} // namespace
