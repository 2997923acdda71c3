#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/MacAlias.h"

namespace {

// A version 2 record: the fixed part, then the given tagged fields and -1.
class V2Record {
public:
    V2Record() : i_bytes(150, 0) {
        i_bytes[6] = 0;
        i_bytes[7] = 2;
    }
    V2Record& Field(short tag, const std::string& data) {
        Put16(uint16_t(tag));
        Put16(uint16_t(data.size()));
        i_bytes.insert(i_bytes.end(), data.begin(), data.end());
        if (data.size() % 2) i_bytes.push_back(0);
        return *this;
    }
    // A string field: count of UTF-16 units, then the units big-endian.
    V2Record& Text(short tag, const std::u16string& text) {
        std::string data;
        data += char(text.size() >> 8);
        data += char(text.size() & 0xFF);
        for (char16_t c : text) {
            data += char(c >> 8);
            data += char(c & 0xFF);
        }
        return Field(tag, data);
    }
    std::vector<char> End() {
        Put16(0xFFFF);
        Put16(0);
        return i_bytes;
    }

private:
    void Put16(uint16_t v) {
        i_bytes.push_back(char(v >> 8));
        i_bytes.push_back(char(v & 0xFF));
    }
    std::vector<char> i_bytes;
};

std::string Resolve(const std::vector<char>& record) {
    return MacAlias_Resolve(record.data(), record.size());
}

TEST(MacAlias, VersionTwoRecordsYieldTheirPath) {
    EXPECT_EQ(Resolve(V2Record().Field(19, "/Volumes/Music").Field(18, "/Karaoke/song.cdg").End()),
              "/Volumes/Music/Karaoke/song.cdg");
    EXPECT_EQ(Resolve(V2Record().Field(18, "/a").End()), "/a");
    // The later of two equal tags wins.
    EXPECT_EQ(Resolve(V2Record().Field(19, "/Old").Field(19, "/New").Field(18, "/x").End()), "/New/x");
    // An odd plain field is padded before the next tag; strings and tag 9 are
    // passed over.
    EXPECT_EQ(Resolve(V2Record()
                          .Field(2, "12345")
                          .Text(14, u"Music")
                          .Field(9, "skip")
                          .Field(19, "/Volumes/Music")
                          .Field(18, "/b.mp3")
                          .End()),
              "/Volumes/Music/b.mp3");
}

TEST(MacAlias, ShortOtherVersionsAndMalformedRecordsGiveNoPath) {
    EXPECT_EQ(MacAlias_Resolve(std::vector<char>(151, 0).data(), 151), "");
    std::vector<char> v4 = V2Record().Field(18, "/a").End();
    v4[7] = 4;
    EXPECT_EQ(Resolve(v4), "");
    // No end tag within the length: nothing is read past it.
    std::vector<char> cut = V2Record().Field(18, "/a/long/path").End();
    EXPECT_EQ(MacAlias_Resolve(cut.data(), cut.size() - 8), "");
    // A string field whose count does not match its length.
    std::vector<char> bad = V2Record().Field(14, std::string("\x00\x05\x00\x41", 4)).Field(18, "/a").End();
    EXPECT_EQ(Resolve(bad), "");
}

TEST(MacAlias, SwapsTheFixedPartToHostOrder) {
    std::vector<char> bytes = V2Record().End();
    MacAliasRec rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    rec.v2.parentDirID = 0x01020304; // stored little-endian here: read as big-endian 0x04030201
    SwapAliasRec(rec);
    EXPECT_EQ(rec.version, 2);
    const UInt32 parent = rec.v2.parentDirID; // a packed field: no reference may bind to it
    EXPECT_EQ(parent, 0x04030201u);
}

TEST(MacAlias, ConvertsBigEndianUnitsToUtf8) {
    EXPECT_EQ(MA_ConvertUTF16_BE_to8({}), "");
    std::vector<UInt16> units = {0xE900, 0x6100}; // "éa" with each unit's bytes big-endian in memory
    EXPECT_EQ(MA_ConvertUTF16_BE_to8(units), "\xC3\xA9"
                                             "a");
}

TEST(MacAlias, ReducesFractions) {
    const int table[][4] = {{1920, 1080, 16, 9}, {7, 5, 7, 5}, {0, 0, 0, 0}, {-4, 6, -2, 3}};
    for (const auto& row : table) {
        int a = row[0], b = row[1];
        math_reduce(a, b);
        EXPECT_EQ(a, row[2]);
        EXPECT_EQ(b, row[3]);
    }
}

} // namespace
