// Files read and written through a reference: byte-order marks, line endings,
// whole-file loads and the end of the file.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/CFileRef_IO.h"
#include "support/TempLogFolder.h"

namespace {

class FileContentsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(i_dir.isValid()); }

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

    QTemporaryDir i_dir;
};

struct MarkCase {
    const char* name;
    std::string bytes;
    unsigned int fallback;
    unsigned int encoding;
    std::vector<std::string> lines;
};

TEST_F(FileContentsTest, ByteOrderMarkChoosesTheEncodingAndIsNotPartOfTheText) {
    const std::string le = std::string("\xFF\xFE", 2) + std::string("h\0i\0\r\0\n\0\xE9\0t\0", 12);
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
        EXPECT_EQ(ref.ReadEncoding(c.fallback), c.encoding);
        EXPECT_EQ(ref.GetEncoding(), c.encoding);
        EXPECT_EQ(Lines(ref), c.lines);
    }
}

TEST_F(FileContentsTest, EmptyFileKeepsTheDefaultAndEndsAtOnce) {
    CFileRef ref = Make("");
    ScFOpen open(ref, "r");
    EXPECT_EQ(ref.ReadEncoding(0x0600), 0x0600u);
    SuperString line("x");
    EXPECT_FALSE(ref.ReadLine(&line));
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(ref.freadline(), SuperString("-1"));
}

TEST_F(FileContentsTest, EveryLineEndingRule) {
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
    CFileRef ref = Make(std::string("\xFF\xFE"
                                    "a\0\r\0\r\0b\0\n\0\r\0c\0",
                                    16));
    ScFOpen open(ref, "r");
    ref.ReadEncoding(0x0600);
    EXPECT_EQ(Lines(ref), (std::vector<std::string>{"a", "", "b", "c"}));
}

TEST_F(FileContentsTest, ALineReadingMinusOneIsNotTheEnd) {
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
            ref.WriteEncoding();
            ref.fwriteline(SuperString(QString::fromUtf8("Grün\r\n")));
            ref.fwriteline(SuperString("-1\n"));
        }
        const std::string bytes = ReadFileText(ref.path().utf8_cstr());
        EXPECT_EQ(bytes.substr(0, mark.size()), mark);

        CFileRef back(ref.path());
        ScFOpen open(back, "r");
        back.ReadEncoding(encoding);
        EXPECT_EQ(Lines(back), (std::vector<std::string>{first, "-1"}));
    }
}

TEST_F(FileContentsTest, CountLinesWithAndWithoutPrefix) {
    CFileRef ref = Make("#one\ntwo\r\n#three\r#four");
    SuperString last;
    EXPECT_EQ(ref.count_lines("#", &last), 3);
    EXPECT_EQ(last, SuperString("#four"));
    EXPECT_EQ(ref.count_lines(), 4);
    EXPECT_FALSE(ref.IsOpen());
    CFileRef missing(SuperString((i_dir.path().toStdString() + "/none.txt").c_str()));
    EXPECT_EQ(missing.count_lines(), 0);
}

TEST_F(FileContentsTest, LoadWithOffsets) {
    CFileRef ref = Make("0123456789");
    const std::vector<std::pair<long, std::string>> cases = {
        {0, "0123456789"}, {-4, "6789"}, {4, "456789"}, {-40, "0123456789"}, {10, ""}};
    for (const auto& [offset, expected] : cases) {
        std::vector<unsigned char> bytes;
        ref.Load(&bytes, offset);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << offset;
    }
    CFileRef empty = Make("", "empty.txt");
    std::vector<unsigned char> bytes;
    EXPECT_THROW(
        try { empty.Load(&bytes); } catch (int err) {
            EXPECT_EQ(err, -39);
            throw;
        },
        int);
}

TEST_F(FileContentsTest, WriteReplacesTheContentOfAnExistingFileOnly) {
    CFileRef ref = Make("old content");
    ref.Write(std::vector<unsigned char>{'n', 'e', 'w'});
    EXPECT_EQ(ReadFileText(ref.path().utf8_cstr()), "new");
    CCFData none;
    EXPECT_THROW(ref.Write(none), int);
    CFileRef missing(SuperString((i_dir.path().toStdString() + "/none.txt").c_str()));
    EXPECT_THROW(missing.Write(std::vector<unsigned char>{'x'}), int);
}

TEST_F(FileContentsTest, ShortReadAtTheEndAnswersEndOfFileWithTheCount) {
    CFileRef ref = Make("abcdef");
    ScFOpen open(ref, "r");
    char buffer[16] = {};
    unsigned long got = 0;
    EXPECT_EQ(ref.fread(buffer, 4, 0, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(ref.fread(buffer, 10, 2, &got), -39);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "cdef");
}

TEST_F(FileContentsTest, FilePositionComesBackWithGivenBackBytes) {
    CFileRef ref = Make("ab\ncd\n");
    ScFOpen open(ref, "r");
    ref.ReadEncoding(0x0600); // no mark: two bytes given back
    {
        ScFilePos pos(ref);
        EXPECT_EQ(Lines(ref), (std::vector<std::string>{"ab", "cd"}));
    }
    EXPECT_EQ(ref.freadline(), SuperString("ab"));
}

TEST_F(FileContentsTest, OpeningAMissingFileAnswersNotFound) {
    CFileRef missing(SuperString((i_dir.path().toStdString() + "/none.txt").c_str()));
    EXPECT_EQ(missing.fopen("r"), -43);
    EXPECT_FALSE(missing.IsOpen());
    CFileRef empty;
    EXPECT_THROW(empty.fopen("r"), int);
}

} // namespace
