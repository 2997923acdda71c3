// KFN containers are only walked and logged: the header's fields, the
// directory, and lengths from the file that must not be believed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <QTemporaryDir>

#include "files/FileTestTools.h"
#include "formats/KFN_IsCDG.h"
#include "foundation/Log.h"
#include "support/TempLogFolder.h"

// Under AddressSanitizer an allocation of a length read from the file (the
// cases below claim 2 GB) fails the test instead of passing unseen. The bound
// holds for the folder's whole program, whose converter tests hold streams
// of 16 MB, so it sits well above those and well below the claims.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256";
}

namespace {

const std::string& LogPath() {
    static const std::string path = UseTempLogFolder();
    return path;
}
// Before main: the log opens only in the temporary folder.
const bool s_logReady = !LogPath().empty();

std::string Int(int32_t v) {
    const auto u = uint32_t(v);
    return {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
}
std::string Text(const std::string& s) {
    return Int(int32_t(s.size())) + s;
}
std::string Field(const char* tag, char type, const std::string& value) {
    return std::string(tag, 4) + type + value;
}
std::string Entry(const std::string& name, int first) {
    std::string e = Text(name);
    for (int i = 0; i < 5; ++i) e += Int(first + i);
    return e;
}

// The log stays where the test's main put it: no temporary home here.
class KFN : public testing::Test {
protected:
    // What walking the file adds to the log.
    std::string Walk(const std::string& bytes) {
        const std::string path = i_dir.path().toStdString() + "/song.kfn";
        Touch(path, bytes);
        const size_t before = ReadFileText(LogPath()).size();
        EXPECT_FALSE(KFN_IsCDG(RefOf(path)));
        return ReadFileText(LogPath()).substr(before);
    }
    QTemporaryDir i_dir;
};

TEST_F(KFN, TheHeaderAndTheDirectoryAreLogged) {
    const std::string log =
        Walk("KFNB" + Field("SFTV", 1, Int(0x010F0000)) + Field("TITL", 2, Text("My Song")) +
             Field("ENDH", 1, Int(-1)) + Int(2) + Entry("a%20b.mp3", 1) + Entry("Song.ini", 6));
    EXPECT_NE(log.find("SFTV:\t\t17760256 (1.15)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("TITL:\t\tMy Song\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ENDH:\t\t-1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("a b.mp3\t\t1\t\t2\t\t3\t\t4\t\t5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Song.ini\t\t6\t\t7\t\t8\t\t9\t\t10\n"), std::string::npos) << log;
}

TEST_F(KFN, AFieldWithoutAValueEndsTheHeader) {
    // The four bytes after the type-3 field are the directory count.
    const std::string log = Walk("KFNB" + Field("SFTV", 1, Int(0x02030000)) + Field("ODD!", 3, "") + Int(1) +
                                 Entry("song.mp3", 40) + Field("LATE", 1, Int(5)));
    EXPECT_NE(log.find("2.03"), std::string::npos) << log;
    EXPECT_NE(log.find("ODD!:\t\t"), std::string::npos) << log;
    EXPECT_NE(log.find("song.mp3\t\t40\t\t41\t\t42\t\t43\t\t44\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("LATE"), std::string::npos) << log;
}

TEST_F(KFN, LengthsBeyondTheFileEndTheWalkWithoutAllocating) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* logged; // the last thing logged, or null for nothing
    } const cases[] = {
        {"not a KFN", "KFNA" + Field("SFTV", 1, Int(1)), nullptr},
        {"empty", "", nullptr},
        {"huge text", "KFNB" + Field("TITL", 2, Int(0x7FFFFFFF)) + std::string(51, 'x'), "TITL:\t\t"},
        {"negative text", "KFNB" + Field("TITL", 2, Int(-5)) + "abcd", "TITL:\t\t"},
        {"huge count", "KFNB" + Field("ENDH", 1, Int(0)) + Int(0x7FFFFFFF) + Entry("a.mp3", 1),
         "ENDH:\t\t0\n"},
        {"huge name", "KFNB" + Field("ENDH", 1, Int(0)) + Int(1) + Int(0x7FFFFFFF) + "a.mp3", "ENDH:\t\t0\n"},
        {"short integer", "KFNB" + Field("SFTV", 1, "\x01\x02"), "SFTV:\t\t"},
        {"no count", "KFNB" + Field("ENDH", 1, Int(0)), "ENDH:\t\t0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string log = Walk(c.bytes);
        if (!c.logged) {
            EXPECT_EQ(log, "");
            continue;
        }
        const size_t at = log.rfind(c.logged);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find_first_not_of("\n", at + std::string(c.logged).size()), std::string::npos) << log;
    }
    EXPECT_EQ(KFN_GetSize({1, 2, 3}), 0u);
}

} // namespace
