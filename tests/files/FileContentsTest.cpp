// Files read and written through a reference: byte-order marks, line endings,
// whole-file loads and the end of the file; whole files on bare references,
// lengths, padding, dates, sizes past 4 GiB and the folder sweeps.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/CFileRef_IO.h"
#include "files/CLibraryLink.h"
#include "files/FileContents.h"
#include "files/FileServices.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "files/TestLibrary.h"
#include "files/FileUtils.h"
#include "platform/cf/CFDate.h"
#include "support/TempLogFolder.h"
#include "support/TestHelpers.h"
#include "threads/CThreads.h"

namespace {

class FileContentsTest : public testing::Test {
protected:
    // The temporary folder is made when the fixture is built, and a failure to make it stops each
    // test before it starts.
    void SetUp() override { ASSERT_TRUE(i_dir.isValid()); }

    // Writes the bytes to a named file in the temporary folder, replacing any file of that name,
    // and returns a path-only reference to it. The stream is a temporary, so it is closed before
    // the reference is made.
    CFileRef Make(const std::string& bytes, const char* name = "text.txt") {
        const std::string path = i_dir.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return CFileRef(SuperString(path.c_str()));
    }

    // Every line until the end, through the line API that cannot confuse a
    // line with the end.
    static std::vector<std::string> Lines(CFileRef& ref) {
        std::vector<std::string> lines;
        SuperString line;
        while (ref.ReadLine(&line)) lines.push_back(line.utf8_cstr());
        return lines;
    }

    // Removed together with its contents when the fixture is destroyed.
    QTemporaryDir i_dir;
};

// One case holds the bytes, the fallback passed to ReadEncoding, the encoding it should report,
// and the lines read after it.
struct MarkCase {
    const char* name;
    std::string bytes;
    unsigned int fallback;
    unsigned int encoding;
    std::vector<std::string> lines;
};

TEST_F(FileContentsTest, ByteOrderMarkChoosesTheEncodingAndIsNotPartOfTheText) {
    // The mark, then each character as two bytes, low byte first. The explicit lengths keep the
    // zero bytes in the string.
    const std::string le = std::string("\xFF\xFE", 2) + std::string("h\0i\0\r\0\n\0\xE9\0t\0", 12);
    // The same text high byte first, with a bare line feed in place of the CR LF pair.
    const std::string be = std::string("\xFE\xFF", 2) + std::string("\0h\0i\0\n\0\xE9\0t", 10);
    const std::vector<MarkCase> cases = {
        {"utf8",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\nnext",
         0x0600,
         0x08000100,
         {"café", "next"}},
        {"utf16le", le, 0x0600, 0x14000100, {"hi", "ét"}},
        {"utf16be", be, 0x0600, 0x10000100, {"hi", "ét"}},
        // Without a mark the first two bytes are read again by the line reader.
        {"nomark", "ab\ncd", 0x0201, 0x0201, {"ab", "cd"}},
        // 0xFF in 8-bit text is a character, not the end.
        {"latin1ff", "caf\xE9 \xFF end\nlast", 0x0201, 0x0201, {"café ÿ end", "last"}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFileRef ref = Make(c.bytes, c.name);
        ScFOpen open(ref, "r");
        // With a mark, the fallback is ignored, and the mark's encoding is both returned and kept.
        // Without a mark, the fallback is returned.
        EXPECT_EQ(ref.ReadEncoding(c.fallback), c.encoding);
        EXPECT_EQ(ref.GetEncoding(), c.encoding);
        EXPECT_EQ(Lines(ref), c.lines);
    }
}

TEST_F(FileContentsTest, EmptyFileKeepsTheDefaultAndEndsAtOnce) {
    CFileRef ref = Make("");
    ScFOpen open(ref, "r");
    // An empty file has no mark, so the fallback comes back unchanged.
    EXPECT_EQ(ref.ReadEncoding(0x0600), 0x0600u);
    SuperString line("x");
    // ReadLine answers false at once and clears the line it was given.
    EXPECT_FALSE(ref.ReadLine(&line));
    EXPECT_TRUE(line.empty());
    // freadline answers the text -1 at the end, which a line holding -1 could not be told apart
    // from.
    EXPECT_EQ(ref.freadline(), SuperString("-1"));
}

TEST_F(FileContentsTest, EveryLineEndingRule) {
    // A CR LF or LF CR pair is one break, while two like characters in a row are two breaks with
    // an empty line between them. A break at the very end adds no empty line, yet a file holding a
    // single break is one empty line.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r\n\rb", {"a", "", "b"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a"}},
        {"a", {"a"}},
        {"\n", {""}},
        {"", {}},
    };
    for (const auto& [bytes, lines] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        CFileRef ref = Make(bytes);
        ScFOpen open(ref, "r");
        EXPECT_EQ(Lines(ref), lines);
    }
}

TEST_F(FileContentsTest, LineEndingsInLittleEndianUTF16) {
    // Here each character is two bytes and breaks are matched on whole characters: CR CR gives an
    // empty line, and LF CR is one break.
    CFileRef ref = Make(std::string("\xFF\xFE"
                                    "a\0\r\0\r\0b\0\n\0\r\0c\0",
                                    16));
    ScFOpen open(ref, "r");
    // ReadEncoding is what switches the reader to UTF-16. The fallback only matters when there is
    // no mark.
    ref.ReadEncoding(0x0600);
    EXPECT_EQ(Lines(ref), (std::vector<std::string>{"a", "", "b", "c"}));
}

TEST_F(FileContentsTest, ALineReadingMinusOneIsNotTheEnd) {
    // A line holding -1 is data; only a false from ReadLine marks the end.
    CFileRef ref = Make("first\n-1\nlast\n");
    ScFOpen open(ref, "r");
    EXPECT_EQ(Lines(ref), (std::vector<std::string>{"first", "-1", "last"}));
}

TEST_F(FileContentsTest, MarksWrittenOnlyForUTF16AndTextReadsBack) {
    struct Case {
        unsigned int encoding;
        std::string mark;
        std::string first; // ASCII cannot hold the umlaut
    };
    // Only the two cases expecting FF FE and FE FF get a mark written, and they are the encodings
    // the reading test found behind those marks.
    const std::vector<Case> cases = {{0x0600, "", "Gr?n"},
                                     {0x0000, "", "Grün"},
                                     {0x08000100, "", "Grün"},
                                     {0x14000100, "\xFF\xFE", "Grün"},
                                     {0x10000100, "\xFE\xFF", "Grün"}};
    for (const auto& [encoding, mark, first] : cases) {
        SCOPED_TRACE(encoding);
        CFileRef ref = Make("");
        {
            ScFOpen open(ref, "w");
            ref.SetEncoding(encoding);
            // The mark written depends on the encoding set just before.
            ref.WriteEncoding();
            ref.fwriteline(SuperString(QString::fromUtf8("Grün\r\n")));
            // A line of -1 is written to check that it reads back as text rather than as the end.
            ref.fwriteline(SuperString("-1\n"));
        }
        // The raw bytes are read only after the write scope has closed the file, so all of the
        // output is on disk.
        const std::string bytes = ReadFileText(ref.path().utf8_cstr());
        EXPECT_EQ(bytes.substr(0, mark.size()), mark);

        CFileRef back(ref.path());
        ScFOpen open(back, "r");
        // The written encoding is passed as the fallback, which is what decides the cases that
        // have no mark.
        back.ReadEncoding(encoding);
        EXPECT_EQ(Lines(back), (std::vector<std::string>{first, "-1"}));
    }
}

TEST_F(FileContentsTest, CountLinesWithAndWithoutPrefix) {
    CFileRef ref = Make("#one\ntwo\r\n#three\r#four");
    SuperString last;
    // Only lines starting with # are counted, three of them, and the last such line is returned.
    // CR, LF and CR LF breaks all count.
    EXPECT_EQ(ref.count_lines("#", &last), 3);
    EXPECT_EQ(last, SuperString("#four"));
    EXPECT_EQ(ref.count_lines(), 4);
    // count_lines opens and closes the file itself, so no ScFOpen is needed and none is left open.
    EXPECT_FALSE(ref.IsOpen());
    CFileRef missing(SuperString((i_dir.path().toStdString() + "/none.txt").c_str()));
    // A missing file counts as zero lines rather than throwing.
    EXPECT_EQ(missing.count_lines(), 0);
}

TEST_F(FileContentsTest, LoadWithOffsets) {
    CFileRef ref = Make("0123456789");
    // Positive offsets skip from the start, and negative ones keep that many bytes from the end.
    // -40 on ten bytes gives the whole file, and 10 gives nothing.
    const std::vector<std::pair<long, std::string>> cases = {
        {0, "0123456789"}, {-4, "6789"}, {4, "456789"}, {-40, "0123456789"}, {10, ""}};
    for (const auto& [offset, expected] : cases) {
        std::vector<unsigned char> bytes;
        ref.Load(&bytes, offset);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << offset;
    }
    CFileRef empty = Make("", "empty.txt");
    std::vector<unsigned char> bytes;
    // Loading an empty file throws -39. The rethrow lets EXPECT_THROW see the int after its value
    // has been checked.
    EXPECT_THROW(
        try { empty.Load(&bytes); } catch (int err) {
            EXPECT_EQ(err, -39);
            throw;
        },
        int);
}

TEST_F(FileContentsTest, WriteReplacesTheContentOfAnExistingFileOnly) {
    CFileRef ref = Make("old content");
    // The file is cut to the new length, not just overwritten at the start, so 11 bytes become 3.
    ref.Write(std::vector<unsigned char>{'n', 'e', 'w'});
    EXPECT_EQ(ReadFileText(ref.path().utf8_cstr()), "new");
    CCFData none;
    // Writing an empty CCFData throws rather than emptying the file.
    EXPECT_THROW(ref.Write(none), int);
    CFileRef missing(SuperString((i_dir.path().toStdString() + "/none.txt").c_str()));
    // A missing file is not created, and Write throws instead.
    EXPECT_THROW(missing.Write(std::vector<unsigned char>{'x'}), int);
}

TEST_F(FileContentsTest, ShortReadAtTheEndAnswersEndOfFileWithTheCount) {
    CFileRef ref = Make("abcdef");
    ScFOpen open(ref, "r");
    char buffer[16] = {};
    unsigned long got = 0;
    // The arguments are buffer, count, offset and a place for the count read. Asking for 4 bytes
    // at offset 0 succeeds.
    EXPECT_EQ(ref.fread(buffer, 4, 0, &got), 0);
    EXPECT_EQ(got, 4u);
    // Asking for 10 bytes from offset 2 of a six-byte file gets 4 (cdef) and returns -39 together
    // with that count.
    EXPECT_EQ(ref.fread(buffer, 10, 2, &got), -39);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "cdef");
}

TEST_F(FileContentsTest, FilePositionComesBackWithGivenBackBytes) {
    CFileRef ref = Make("ab\ncd\n");
    ScFOpen open(ref, "r");
    ref.ReadEncoding(0x0600); // no mark: two bytes given back
    {
        // ScFilePos records the position on entry and restores it on exit, so after every line has
        // been read the next freadline starts again at ab.
        ScFilePos pos(ref);
        EXPECT_EQ(Lines(ref), (std::vector<std::string>{"ab", "cd"}));
    }
    EXPECT_EQ(ref.freadline(), SuperString("ab"));
}

TEST_F(FileContentsTest, OpeningAMissingFileAnswersNotFound) {
    CFileRef missing(SuperString((i_dir.path().toStdString() + "/none.txt").c_str()));
    // fopen reports -43 as a return value and leaves the file closed. Only an empty reference
    // makes it throw.
    EXPECT_EQ(missing.fopen("r"), -43);
    EXPECT_FALSE(missing.IsOpen());
    CFileRef empty;
    EXPECT_THROW(empty.fopen("r"), int);
}

// Whole files and trees on bare references.

std::set<std::string> Tree(const std::string& folder) {
    // Each item below the folder is listed as a path relative to it, without the folder itself. A
    // folder that cannot be opened gives an empty set.
    std::set<std::string> items;
    std::error_code ignored;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored))
        items.insert(e.path().string().substr(folder.size() + 1));
    return items;
}

// 5 × 2^30 bytes, more than a 32-bit size can hold.
constexpr unsigned long long kFiveGiB = 5ULL << 30;

class WholeFiles : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        // As the program's main thread has it.
        ScKeepShortcutExt_Alloc();
        // Work happens in a folder of its own under the root, apart from the home's folders.
        i_dir = i_root + "/work";
        std::filesystem::create_directories(i_dir);
    }
    // A file of 5 GiB that takes no disk: "HEAD" at the start and "TAIL" at
    // the end, holes between. Empty when the file system cannot hold it.
    std::string Sparse(const std::string& name) {
        const std::string path = i_dir + "/" + name;
        // Truncating on open replaces a file left by an earlier run.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return std::string();
        // ftruncate sets the length without writing any data, so only the two four-byte writes
        // take disk space. Any failure returns an empty path, and the test then skips.
        const bool ok = ftruncate(fd, off_t(kFiveGiB)) == 0 && pwrite(fd, "HEAD", 4, 0) == 4 &&
                        pwrite(fd, "TAIL", 4, off_t(kFiveGiB - 4)) == 4;
        close(fd);
        return ok ? path : std::string();
    }
    std::string i_dir;
};

TEST_F(WholeFiles, ReadsTheWholeFileOrItsTailOrAllButItsHead) {
    const FSRef ref = RefOf(MakeFile(i_dir + "/digits", "0123456789"));
    struct Case {
        long offset;
        int status;
        std::string bytes;
    };
    // An offset one past the ten bytes, 11 or -11, fails with -40 and leaves the vector as it was,
    // while 10 and -10 reach exactly the end and the start. On success the vector is replaced, not
    // appended to.
    const Case cases[] = {{0, 0, "0123456789"},   {4, 0, "456789"},  {-4, 0, "6789"},   {10, 0, ""},
                          {-10, 0, "0123456789"}, {11, -40, "kept"}, {-11, -40, "kept"}};
    for (const Case& c : cases) {
        std::vector<char> bytes = {'k', 'e', 'p', 't'};
        EXPECT_EQ(FSrReadFile(ref, bytes, c.offset), c.status) << c.offset;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.offset;
    }
    // An empty file is the end at once and leaves the vector as it was.
    std::vector<char> bytes = {'k'};
    // An empty file answers -39 here, the same status that Load throws for one.
    EXPECT_EQ(FSrReadFile(RefOf(MakeFile(i_dir + "/empty", "")), bytes), -39);
    EXPECT_EQ(bytes, std::vector<char>{'k'});
    FSRef gone = RefOf(MakeFile(i_dir + "/gone"));
    std::filesystem::remove(gone.path);
    // A reference whose file was removed answers -43.
    EXPECT_EQ(FSrReadFile(gone, bytes), -43);
}

TEST_F(WholeFiles, RelativePathsStayInsideTheFolderAndNeedEveryPart) {
    const std::string folder = i_dir + "/resources";
    MakeFile(folder + "/pages/index.html", "page");
    MakeFile(folder + "/pages/empty.css", "");
    MakeFile(i_dir + "/secret.txt", "secret");
    // out.html points outside the folder, up points at its parent, and in.html points at a file
    // inside.
    std::filesystem::create_symlink(i_dir + "/secret.txt", folder + "/pages/out.html");
    std::filesystem::create_symlink(i_dir, folder + "/up");
    std::filesystem::create_symlink(folder + "/pages/index.html", folder + "/pages/in.html");
    const FSRef base = RefOf(folder);
    // Only a plain relative path through existing parts is read. Empty paths, dot or dot-dot
    // parts, leading or doubled slashes, a trailing slash, a backslash, an embedded NUL, a link
    // leaving the folder, a folder, an over-long name and a missing part all give -43 and leave
    // the vector untouched. A link that stays inside is followed.
    const struct {
        std::string path;
        int status;
        std::string bytes;
    } cases[] = {
        {"pages/index.html", 0, "page"},
        {"pages/in.html", 0, "page"},
        {"pages/empty.css", 0, ""},
        {"", -43, "kept"},
        {"..", -43, "kept"},
        {"../secret.txt", -43, "kept"},
        {"pages/../../secret.txt", -43, "kept"},
        {"/etc/passwd", -43, "kept"},
        {"./pages/index.html", -43, "kept"},
        {"pages//index.html", -43, "kept"},
        {"pages/", -43, "kept"},
        {"pages\\index.html", -43, "kept"},
        {std::string("pages/index.html\0.png", 21), -43, "kept"},
        {"pages/out.html", -43, "kept"},
        {"up/secret.txt", -43, "kept"},
        {"pages", -43, "kept"},
        {std::string(600, 'a'), -43, "kept"},
        {"missing/index.html", -43, "kept"},
        {"pages/missing.html", -43, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        std::vector<char> bytes = {'k', 'e', 'p', 't'};
        EXPECT_EQ(GetFolderFileData(base, c.path, bytes), c.status);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
}

TEST_F(WholeFiles, WritingReplacesTheContentWithAnOptionalZeroLeadIn) {
    const FSRef ref = RefOf(MakeFile(i_dir + "/song.cdg", std::string(2000, 'o')));
    // With true, the new content follows 512 zero bytes and the old 2000 bytes are gone, so 512 +
    // 10 gives 522.
    ASSERT_EQ(FSrWriteFile(ref, "0123456789", 10, true), 0);
    const std::string bytes = ReadAll(ref.path);
    ASSERT_EQ(bytes.size(), 522u);
    EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\0'));
    EXPECT_EQ(bytes.substr(512), "0123456789");

    // Without the lead-in, the file holds exactly the given bytes.
    ASSERT_EQ(FSrWriteFile(ref, "abc", 3, false), 0);
    EXPECT_EQ(ReadAll(ref.path), "abc");

    // Nothing is created for a reference that names nothing.
    FSRef gone = RefOf(MakeFile(i_dir + "/gone"));
    std::filesystem::remove(gone.path);
    // A missing file answers -43 and is not created.
    EXPECT_EQ(FSrWriteFile(gone, "abc", 3, false), -43);
    EXPECT_FALSE(std::filesystem::exists(gone.path));
}

TEST_F(WholeFiles, LengthsAreSetAndACutToZeroIsLoggedFirst) {
    const FSRef ref = RefOf(MakeFile(i_dir + "/song.pcm", "0123456789"));
    ASSERT_EQ(FSrSetEOF(ref, 4), 0);
    EXPECT_EQ(ReadAll(ref.path), "0123");
    // Lengthening pads with zero bytes, so going from 4 to 6 adds two.
    ASSERT_EQ(FSrSetEOF(ref, 6), 0);
    EXPECT_EQ(ReadAll(ref.path), std::string("0123\0\0", 6));
    // Cutting to zero logs the path before the cut is made.
    const std::string log = Capture([&] { EXPECT_EQ(FSrSetEOF(ref, 0), 0); });
    EXPECT_NE(log.find("** setting EOF to zero for file: <" + ref.path + ">"), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::file_size(ref.path), 0u);
}

TEST_F(WholeFiles, PaddingAddsWholeBlocksOfZeros) {
    struct Case {
        bool write;
        unsigned long long count;
        unsigned long long block;
        size_t size;
    };
    // Each case adds count blocks of zeros after the three bytes. 3 blocks of 4 give 3 + 12 = 15,
    // and 2 blocks of 2352 give 3 + 4704 = 4707. A count of zero, or a block of zero even with a
    // count of 2^62, adds nothing.
    const Case cases[] = {{true, 0, 2352, 3},     {true, 3, 4, 15},         {false, 0, 96, 3},
                          {false, 2, 2352, 4707}, {true, 1ULL << 62, 0, 3}, {false, 1ULL << 62, 0, 3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const FSRef ref = RefOf(MakeFile(i_dir + "/pad" + std::to_string(n++), "abc"));
        ASSERT_EQ(FSrPadFile(ref, c.count, c.block, c.write), 0);
        const std::string bytes = ReadAll(ref.path);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.substr(0, 3), "abc");
        // Everything after abc is zero, whichever flag the padding was made with.
        EXPECT_EQ(bytes.find_first_not_of('\0', 3), std::string::npos);
    }
}

TEST_F(WholeFiles, FilesOverFourGiBAreSizedAndReadWhole) {
    const std::string big = Sparse("big.bin");
    // Skipped rather than failed where the file system refuses the size or the holes.
    if (big.empty()) GTEST_SKIP() << "the temporary folder cannot hold a sparse 5 GiB file";
    const FSRef ref = RefOf(big);
    const FSRef small = RefOf(MakeFile(i_dir + "/small.bin", "0123456789"));

    std::vector<char> bytes;
    ASSERT_EQ(FSrReadFile(ref, bytes, -4), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "TAIL");
    // An offset of 5 GiB minus 6 lies past 32 bits and reads the last six bytes: two zero bytes of
    // hole, then TAIL.
    ASSERT_EQ(FSrReadFile(ref, bytes, long(kFiveGiB - 6)), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\0\0TAIL", 6));

    unsigned long long total = 0;
    // The same reference given twice is counted twice: 2 × 5 GiB + 10.
    ASSERT_EQ(FSrVecGetSize({ref, small, ref}, &total), 0);
    EXPECT_EQ(total, 2 * kFiveGiB + 10);
    std::vector<unsigned long long> sizes;
    ASSERT_EQ(FSrGetSizeVec({ref, small}, sizes, 2352), 0);
    // Sizes in 2352-byte blocks round up, so the ten-byte file counts as one block.
    EXPECT_EQ(sizes, (std::vector<unsigned long long>{(kFiveGiB + 2351) / 2352, 1}));
    ASSERT_EQ(FSrGetFolderSize(RefOf(i_dir), &total), 0);
    // The folder holds the sparse file and the ten-byte one, and its size is their lengths, not
    // the disk they use.
    EXPECT_EQ(total, kFiveGiB + 10);

    // Lengths past 4 GiB, both ways.
    ASSERT_EQ(FSrPadFile(ref, 2, 2352, false), 0);
    // Padding two blocks of 2352 onto the 5 GiB file adds 4704 bytes.
    EXPECT_EQ(std::filesystem::file_size(big), kFiveGiB + 4704);
    ASSERT_EQ(FSrSetEOF(ref, kFiveGiB - 4), 0);
    ASSERT_EQ(FSrReadFile(ref, bytes, -4), 0);
    // Cutting four bytes below 5 GiB drops TAIL and the padding, so the last four bytes are now
    // hole and read as zeros.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(4, '\0'));
}

TEST_F(WholeFiles, SizesOfListsStopAtTheFirstError) {
    const FSRef ten = RefOf(MakeFile(i_dir + "/ten", "0123456789"));
    const FSRef eight = RefOf(MakeFile(i_dir + "/eight", "01234567"));
    const FSRef empty = RefOf(MakeFile(i_dir + "/empty", ""));
    FSRef gone = RefOf(MakeFile(i_dir + "/gone"));
    std::filesystem::remove(gone.path);

    std::vector<unsigned long long> sizes = {99};
    // Sizes are appended after what the vector held. With blocks of 4, ten bytes make 3, eight
    // make 2, and the empty file 0.
    ASSERT_EQ(FSrGetSizeVec({ten, eight, empty}, sizes, 4), 0);
    EXPECT_EQ(sizes, (std::vector<unsigned long long>{99, 3, 2, 0}));
    sizes.clear();
    // A block size of 0 gives lengths in bytes.
    ASSERT_EQ(FSrGetSizeVec({ten, eight}, sizes, 0), 0);
    EXPECT_EQ(sizes, (std::vector<unsigned long long>{10, 8}));
    sizes.clear();
    EXPECT_EQ(FSrGetSizeVec({ten, gone, eight}, sizes, 0), -43);
    // The first error stops the walk: the ten-byte entry stays, and eight is never added.
    EXPECT_EQ(sizes, (std::vector<unsigned long long>{10}));

    unsigned long long total = 5;
    EXPECT_EQ(FSrVecGetSize({ten, gone, eight}, &total), -43);
    // On failure the total is set to 0, so the ten bytes counted before the error are not kept.
    EXPECT_EQ(total, 0u);
}

TEST_F(WholeFiles, FolderSizeCountsEveryFileBelowAndNeverFollowsLinks) {
    MakeFile(i_dir + "/Album/01.mp3", std::string(1000, 'a'));
    MakeFile(i_dir + "/Album/Art/cover.jpg", std::string(300, 'b'));
    MakeFile(i_dir + "/Album/Art/Deeper/.hidden", std::string(7, 'c'));
    std::filesystem::create_directories(i_dir + "/Album/Empty");
    MakeFile(i_root + "/elsewhere/huge", std::string(50000, 'd'));
    std::filesystem::create_symlink(i_root + "/elsewhere", i_dir + "/Album/link");
    unsigned long long total = 0;
    ASSERT_EQ(FSrGetFolderSize(RefOf(i_dir + "/Album"), &total), 0);
    // 1000 + 300 + 7 = 1307. The hidden file and nested folders count, the empty folder adds
    // nothing, and the 50000 bytes behind the link are skipped.
    EXPECT_EQ(total, 1307u);
    ASSERT_EQ(FSrGetFolderSize(RefOf(i_dir + "/Album/01.mp3"), &total), 0);
    // A file passed in place of a folder gives its own size.
    EXPECT_EQ(total, 1000u);
    FSRef gone = RefOf(i_dir + "/Album/Empty");
    std::filesystem::remove(gone.path);
    // A folder that is gone answers 0 with a size of 0 rather than an error.
    ASSERT_EQ(FSrGetFolderSize(gone, &total), 0);
    EXPECT_EQ(total, 0u);
}

TEST_F(WholeFiles, DatesAreSetAndRead) {
    FSRef ref = RefOf(MakeFile(i_dir + "/song.xml"));
    // A time in seconds with a fractional part, to check that the quarter second survives.
    const double when = 700000000.25;
    ASSERT_EQ(FSrSetFileDates(ref, &when, nullptr), 0);
    double modified = 0, created = 0;
    ASSERT_EQ(FSrGetFileDates(ref, &modified, &created), 0);
    EXPECT_NEAR(modified, when, 1e-6);
    EXPECT_GT(created, 0);

    ASSERT_EQ(FSrTouchFile(ref, true), 0);
    ASSERT_EQ(FSrGetFileDates(ref, &modified, nullptr), 0);
    // Touching sets the modification date to now, which must come within five seconds of the clock
    // in the same time base.
    EXPECT_LT(std::fabs(modified - CFAbsoluteTimeGetCurrent()), 5.0);

    FSRef gone = RefOf(MakeFile(i_dir + "/gone"));
    std::filesystem::remove(gone.path);
    EXPECT_EQ(FSrSetFileDates(gone, &when, nullptr), -43);
    EXPECT_EQ(FSrGetFileDates(gone, &modified, nullptr), -43);
}

TEST_F(WholeFiles, OpenFileScopeClosesAndAFailedOpenThrowsItsStatus) {
    const FSRef ref = RefOf(MakeFile(i_dir + "/song.pcm", "abc"));
    int fd = -1;
    {
        // ScOpenFile opens on entry, and on leaving the scope it closes the descriptor and sets it
        // back to -1.
        ScOpenFile open(ref, &fd, kFSPerm_Read);
        ASSERT_GE(fd, 0);
        char c = 0;
        EXPECT_EQ(read(fd, &c, 1), 1);
    }
    EXPECT_EQ(fd, -1);

    FSRef gone = RefOf(MakeFile(i_dir + "/gone.pcm"));
    std::filesystem::remove(gone.path);
    TestLibrary library;
    // The library link is set only around this open and cleared afterwards, so later tests see
    // none.
    CLibraryLink::Set(&library);
    int thrown = 0;
    const std::string log = Capture([&] {
        try {
            // Opening a removed file throws its status from the constructor and logs the call
            // together with the path.
            ScOpenFile open(gone, nullptr, kFSPerm_Write);
        } catch (int err) {
            thrown = err;
        }
    });
    CLibraryLink::Set(nullptr);
    EXPECT_EQ(thrown, -43);
    EXPECT_NE(log.find("ScOpenFile"), std::string::npos) << log;
    EXPECT_NE(log.find(". for file <<" + gone.path + ">>"), std::string::npos) << log;
    // The library may point at the missing file; saving it records that.
    EXPECT_TRUE(library.IsDirty());
}

TEST_F(WholeFiles, OpeningTheDataGivesADescriptorOrMinusOneWithTheStatus) {
    const FSRef file = RefOf(MakeFile(i_dir + "/song.pcm", "abc"));
    const FSRef folder = RefOf(i_dir);
    FSRef gone = RefOf(MakeFile(i_dir + "/gone.pcm"));
    std::filesystem::remove(gone.path);
    struct Case {
        const char* what;
        const FSRef& ref;
        signed char permission;
        int status;
    } cases[] = {
        {"read", file, kFSPerm_Read, 0},
        {"write", file, kFSPerm_Write, 0},
        {"a folder", folder, kFSPerm_Read, kFS_NotAFile},
        {"gone", gone, kFSPerm_Read, -43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The descriptor starts at a dummy value, so a failure can be seen setting it to -1.
        int fd = 12345;
        EXPECT_EQ(FSrOpenDF_LowLev(c.ref, c.permission, &fd), c.status);
        if (c.status != 0) {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        char bytes[4] = {};
        // A descriptor opened for writing cannot be read, so read gives -1.
        EXPECT_EQ(read(fd, bytes, sizeof bytes), c.permission == kFSPerm_Read ? 3 : -1);
        close(fd);
    }
    // A null out pointer is refused with kFS_Param.
    EXPECT_EQ(FSrOpenDF_LowLev(file, kFSPerm_Read, nullptr), kFS_Param);
}

TEST_F(WholeFiles, EmptyFolderSweep) {
    struct Case {
        const char* what;
        std::vector<std::string> files; // relative to the top
        std::vector<std::string> folders;
        bool keepTop;
        bool topStays;
        std::set<std::string> left;
    };
    // Dot-files are no reason to keep a folder, so a tree holding only them and empty folders goes
    // entirely, and the top goes too unless it is kept. One real file keeps every folder on its
    // path, while its empty siblings and the dot-files go.
    const Case cases[] = {
        {"only dot-files and empty folders", {".DS_Store", "a/.DS_Store", "a/b/.x"}, {"c"}, false, false, {}},
        {"the same, top kept", {".DS_Store", "a/.DS_Store", "a/b/.x"}, {"c"}, true, true, {}},
        {"a real file keeps its folders",
         {"a/b/song.mp3", "a/.DS_Store", ".DS_Store"},
         {"a/empty", "c/d"},
         false,
         true,
         {"a", "a/b", "a/b/song.mp3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string top = i_dir + "/sweep" + std::to_string(n++);
        std::filesystem::create_directories(top);
        for (const std::string& f : c.files) MakeFile(top + "/" + f);
        for (const std::string& d : c.folders) std::filesystem::create_directories(top + "/" + d);
        ASSERT_EQ(FSrDeleteEmptyFolders(RefOf(top), c.keepTop), 0);
        EXPECT_EQ(std::filesystem::exists(top), c.topStays);
        EXPECT_EQ(Tree(top), c.left);
    }
    // Everything went for good: the trash keeps nothing of it.
    const std::string trash = i_home + "/.local/share/Trash";
    EXPECT_TRUE(Tree(trash + "/files").empty());
    EXPECT_TRUE(Tree(trash + "/info").empty());
}

TEST_F(WholeFiles, PurgingTheCacheRemovesItemsAndTheTemporaryFoldersOnlyEmptiness) {
    MakeFile(i_dir + "/cache/Song.pcm", "pcm");
    MakeFile(i_dir + "/cache/Artist/Album/Song.cdg", "cdg");
    MakeFile(i_dir + "/temp/123/unpacked.mp3", "kept");
    MakeFile(i_dir + "/temp/123/.DS_Store");
    MakeFile(i_dir + "/temp/456/.DS_Store");

    const FSRef gone = RefOf(i_dir + "/temp/123/.DS_Store");
    const std::string log = Capture([&] {
        // false sweeps cache items, whole folders with their contents included. true sweeps
        // temporary folders, removing a folder only when it holds nothing but dot-files.
        const CFr_ForEach_DeleteFile cache{false};
        cache(RefOf(i_dir + "/cache/Song.pcm"));
        cache(RefOf(i_dir + "/cache/Artist"));
        const CFr_ForEach_DeleteFile temp{true};
        temp(RefOf(i_dir + "/temp/123"));
        temp(RefOf(i_dir + "/temp/456"));
        // Swept away with its folder already: passed over.
        temp(gone);
        cache(gone);
    });
    // The log line for a file quotes its extension before the path.
    EXPECT_NE(log.find("## Cache Purging File: \u201c.pcm\u201d: " + i_dir + "/cache/Song.pcm"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("## Cache Purging Folder: " + i_dir + "/cache/Artist"), std::string::npos) << log;
    EXPECT_NE(log.find("## temp Purging Folder: " + i_dir + "/temp/123"), std::string::npos) << log;
    EXPECT_TRUE(Tree(i_dir + "/cache").empty());
    // Folder 123 stays for its real file although its dot-file is gone, while 456 held only a
    // dot-file and is removed.
    EXPECT_EQ(Tree(i_dir + "/temp"), (std::set<std::string>{"123", "123/unpacked.mp3"}));
}

TEST_F(WholeFiles, FlatListsAndInvisibleItems) {
    MakeFile(i_dir + "/top/a/a1");
    MakeFile(i_dir + "/top/a/sub/s1");
    MakeFile(i_dir + "/top/b.txt");
    MakeFile(i_dir + "/top/c/c1");
    std::vector<FSRef> list;
    // The extra parentheses stop the braced initializer's comma from splitting the macro's
    // arguments. Called on the top folder, the functor collects every file and folder below it and
    // returns 0.
    ASSERT_EQ((FS_ForEach_GetFlatList{0, &list}(RefOf(i_dir + "/top"))), 0);
    std::vector<std::string> names;
    // Names are cut after i_dir plus /top/, which is five more characters.
    for (const FSRef& ref : list) names.push_back(ref.path.substr(i_dir.size() + 5));
    // Each folder's children as one run, then the runs of its subfolders.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b.txt", "c", "a/a1", "a/sub", "a/sub/s1", "c/c1"}));
    list.clear();
    EXPECT_EQ((FS_ForEach_GetFlatList{0, &list}(RefOf(i_dir + "/top/b.txt"))), 0);
    // Called on a file, it lists nothing and still succeeds.
    EXPECT_TRUE(list.empty());

    const FS_ForEach_RemoveInvisible invisible;
    // A name starting with a dot counts as invisible.
    EXPECT_TRUE(invisible(RefOf(MakeFile(i_dir + "/.hidden"))));
    EXPECT_FALSE(invisible(RefOf(i_dir + "/top/b.txt")));
    FSRef gone = RefOf(MakeFile(i_dir + "/.gone"));
    std::filesystem::remove(gone.path);
    // A removed file is not reported as invisible.
    EXPECT_FALSE(invisible(gone));
}

} // namespace
