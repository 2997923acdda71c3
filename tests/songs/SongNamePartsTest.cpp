// File names cut into parts, the name layouts, and the short date-time with
// its form in the binary library file.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QString>

#include "foundation/CFDictUtils.h"
#include "platform/cf/CFDate.h"
#include "songs/SongNameParts.h"

namespace {

// drop is the flag passed through to SP_Parse. track is the expected trackIndex, where -1 means no
// part was taken as the track.
struct ParseRow {
    const char* name;
    bool drop;
    std::vector<std::string> parts;
    int track;
};

// Only the first count slots are read; the rest of the array is not part of the result.
std::vector<std::string> PartsOf(const SP_StringRec& rec) {
    std::vector<std::string> parts;
    for (int i = 0; i < rec.count; ++i) parts.emplace_back(rec.parts[i]);
    return parts;
}

SP_StringRec Parse(const std::string& name, bool drop) {
    SP_StringRec rec;
    SP_Parse(name.c_str(), rec, drop);
    return rec;
}

// Every part ends inside the record, on a character boundary.
void ExpectWellFormed(const SP_StringRec& rec) {
    // Bounds: count runs from 0 to kSP_MaxParts, and trackIndex from -1 to one less than
    // kSP_MaxParts.
    ASSERT_GE(rec.count, 0);
    ASSERT_LE(rec.count, kSP_MaxParts);
    EXPECT_GE(rec.trackIndex, -1);
    EXPECT_LT(rec.trackIndex, kSP_MaxParts);
    // Every slot is checked, used or not. strnlen stops at kSP_PartSize, so a slot without a NUL
    // shows up as length equal to the size.
    for (int i = 0; i < kSP_MaxParts; ++i) {
        const size_t length = strnlen(rec.parts[i], kSP_PartSize);
        ASSERT_LT(length, size_t(kSP_PartSize)) << "part " << i << " is not terminated";
        // A cut inside a multi-byte character decodes to replacement characters, whose UTF-8 bytes
        // differ from the original count, so the re-encoded size shows the cut.
        const QString text = QString::fromUtf8(rec.parts[i], int(length));
        EXPECT_EQ(text.toUtf8().size(), qsizetype(length)) << "part " << i << " was cut inside a character";
    }
}

// Rows with the same name and different drop show the flag's effect. "5" with drop gives no parts
// but trackIndex 0, and "Song 05" with drop keeps the space in "Song ". An empty name still gives
// one empty part.
TEST(SongNameParts, TheLayoutsOfKaraokeFileNames) {
    const ParseRow rows[] = {
        {"Artist - Title", false, {"Artist", "Title"}, -1},
        {"Album - 03 - Artist - Title", true, {"Album", "03", "Artist", "Title"}, 1},
        {"SC8010-05-Artist-Title", false, {"SC8010", "05", "Artist", "Title"}, 1},
        {"01 - Artist - Title", false, {"01", "Artist - Title"}, 0},
        {"01 - Artist - Title", true, {"01", "Artist - Title"}, 0},
        {"Artist - Title - Album", false, {"Artist", "Title - Album"}, -1},
        {"Artist_-_Title", true, {"Artist", "Title"}, -1},
        {"Artist_Title", false, {"Artist Title"}, -1},
        {"Album 12 SONG NAME - ARTIST NAME", true, {"Album", "12", "Song Name", "Artist Name"}, -1},
        {"Song05", false, {"Song", "05"}, 1},
        {"Song 05", true, {"Song ", "05"}, 1},
        {"5", true, {}, 0},
        {"5", false, {"5"}, 0},
        {"-Title", false, {"", "Title"}, 0},
        {"Disc - 1 - 05-Song", false, {"Disc 1", "05", "Song"}, 1},
        // The leading number goes when the part after it is a number too.
        {"07 - 12", true, {"12"}, 0},
        {"", false, {""}, 0},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.drop ? " (drop)" : ""));
        const SP_StringRec rec = Parse(row.name, row.drop);
        EXPECT_EQ(PartsOf(rec), row.parts);
        EXPECT_EQ(rec.trackIndex, row.track);
        ExpectWellFormed(rec);
    }
}

TEST(SongNameParts, HostileNamesStayInsideTheRecord) {
    // Four bytes a character: 100 of them are 400 bytes.
    std::string longPart;
    // 100 four-byte characters give a 400-byte part, more than one slot can hold.
    for (int i = 0; i < 100; ++i) longPart += "\xF0\x9F\x8E\xA4";
    std::string sevenParts = "Album 1 A-B-C-D-E-F-G";
    std::string manySplits;
    // Forty numbers separated by spaces: 120 bytes offering many places to split.
    for (int i = 0; i < 40; ++i) manySplits += "12 ";
    const std::string names[] = {
        sevenParts,
        "Album - 03 - " + longPart + " - Title - More - Still - Again",
        longPart + "-" + longPart + "-" + longPart,
        "A 1 " + longPart,
        manySplits,
        "1 - 2 - 3 - 4 - 5 - 6 - 7 - 8",
        std::string(600, '-'),
        std::string(600, '_'),
        "_ _ _-_ _-_ _-_ _-",
    };
    for (const std::string& name : names) {
        // Every name is parsed both with and without drop.
        for (bool drop : {false, true}) {
            SCOPED_TRACE(name.substr(0, 40));
            const SP_StringRec rec = Parse(name, drop);
            ExpectWellFormed(rec);
        }
    }
    // The fifth part keeps the rest of the name.
    const SP_StringRec seven = Parse(sevenParts, false);
    EXPECT_EQ(PartsOf(seven), (std::vector<std::string>{"Album", "1", "A", "B", "C-D-E-F-G"}));
    // A 400-byte part is cut at 252 bytes: 63 whole characters.
    const SP_StringRec cut = Parse(longPart, false);
    ASSERT_EQ(cut.count, 1);
    // 252 bytes is 63 four-byte characters; one more byte would cut the 64th character.
    EXPECT_EQ(std::strlen(cut.parts[0]), 252u);
    EXPECT_EQ(std::string(cut.parts[0]), longPart.substr(0, 252));
}

TEST(SongNameParts, LayoutsNameEachPosition) {
    // Each value SP_FormatToIndices writes is used as an index into this table, so the joined
    // names show the layout.
    const char* kNames[] = {"Album", "Track", "Song", "Artist"};
    const char* expected[] = {
        "Album Track Artist Song", "Album Track Song Artist", "Song Artist Track Album", "Song Artist Album Track",
        "Artist Album Song Track", "Artist Album Track Song", "Artist Track Song Album", "Song Artist Track Album",
        "Song Artist Track Album", "Track Song Artist Album", "Track Artist Song Album", "Album Artist Song Track",
    };
    // Formats 0 and 13 fall outside 1 to 12 and get the same layout as formats 3, 8 and 9.
    for (short format = 0; format <= 13; ++format) {
        // The -7 fill shows that only the first four slots are written; slots 4 and 5 must keep
        // it.
        short positions[6] = {-7, -7, -7, -7, -7, -7};
        SP_FormatToIndices(format, positions);
        std::string names;
        for (int i = 0; i < 4; ++i) names += std::string(i ? " " : "") + kNames[positions[i]];
        const bool known = format >= 1 && format <= 12;
        EXPECT_EQ(names, known ? expected[format - 1] : "Song Artist Track Album") << format;
        EXPECT_EQ(positions[4], -7);
        EXPECT_EQ(positions[5], -7);
    }
    EXPECT_EQ(SP_IndexTypeToString(kSP_Artist), SuperString("Artist"));
    // A type outside the named ones maps to an empty string.
    EXPECT_EQ(SP_IndexTypeToString(SP_IndexType(9)), SuperString());
}

TEST(SongNameParts, EmptyPartsGetTheirPlaceholders) {
    const struct {
        SP_IndexType type;
        const char* text;
    } rows[] = {{kSP_Album, "Unknown Album"}, {kSP_Artist, "Unknown Artist"}, {kSP_Song, "Unknown Song"}, {kSP_Track, ""}};
    for (const auto& row : rows) {
        SuperString part;
        // An empty string gets its placeholder and true; Track's placeholder is itself empty. A
        // non-empty string is left as it is and gives false.
        EXPECT_TRUE(SP_VerifyStringExists(row.type, &part));
        EXPECT_EQ(part, SuperString(row.text));
        SuperString kept("Kept");
        EXPECT_FALSE(SP_VerifyStringExists(row.type, &kept));
        EXPECT_EQ(kept, SuperString("Kept"));
    }
}

TEST(ShortDateTime, DiskFormIsABijection) {
    // Each single bit must map to exactly one bit and back, in both directions, so the disk form
    // is a bit permutation.
    for (int bit = 0; bit < 32; ++bit) {
        ShortDateTime date;
        date.value = 1u << bit;
        const ShortDateTime_Disk disk = SDT_ToDisk(date);
        EXPECT_EQ(__builtin_popcount(disk.value), 1) << bit;
        EXPECT_EQ(SDT_FromDisk(disk).value, date.value) << bit;
        ShortDateTime_Disk raw;
        raw.value = 1u << bit;
        EXPECT_EQ(SDT_ToDisk(SDT_FromDisk(raw)).value, raw.value) << bit;
    }
    // A fixed seed makes the 100,000 random round trips the same on every run.
    std::mt19937 random(20240611);
    for (int i = 0; i < 100000; ++i) {
        ShortDateTime date;
        date.value = random();
        ASSERT_EQ(SDT_FromDisk(SDT_ToDisk(date)).value, date.value) << std::hex << date.value;
    }
}

TEST(ShortDateTime, FieldsLandWhereTheFileKeepsThem) {
    ShortDateTime date;
    // Month 0b1001, hour 0b10011, minute 0b110110.
    date.Set(23, 9, 17, 19, 54, 41);
    EXPECT_EQ(date.Year(), 23u);
    EXPECT_EQ(date.Month(), 9u);
    EXPECT_EQ(date.Day(), 17u);
    EXPECT_EQ(date.Hour(), 19u);
    EXPECT_EQ(date.Minute(), 54u);
    EXPECT_EQ(date.Second(), 41u);
    const UInt32 disk = SDT_ToDisk(date).value;
    // Traced: year 23 fills bits 0-5. Month 9 (0b1001) is split, 10 at bits 6-7 and 01 at 8-9. Day
    // 17 fills bits 10-14. Hour 19 (0b10011) puts its top bit at 15 and 0011 at 16-19. Minute 54
    // (0b110110) puts 1101 at 20-23 and 10 at 24-25. Second 41 fills bits 26-31.
    EXPECT_EQ(disk & 0x3F, 23u);
    EXPECT_EQ((disk >> 6) & 0x3, 0b10u);  // month bits 2-3
    EXPECT_EQ((disk >> 8) & 0x3, 0b01u);  // month bits 0-1
    EXPECT_EQ((disk >> 10) & 0x1F, 17u);
    EXPECT_EQ((disk >> 15) & 0x1, 1u);    // hour bit 4
    EXPECT_EQ((disk >> 16) & 0xF, 0b0011u);
    EXPECT_EQ((disk >> 20) & 0xF, 0b1101u); // minute bits 2-5
    EXPECT_EQ((disk >> 24) & 0x3, 0b10u);   // minute bits 0-1
    EXPECT_EQ(disk >> 26, 41u);
}

TEST(ShortDateTime, DatesInTheDefaultTimeZone) {
    ShortDateTime date;
    date.Set(24, 2, 29, 23, 59, 58);
    // A leap day at 23:59:58 must survive the trip through a CFDate unchanged.
    CFDateRef made = CFDateCreateWithShortDateTime(date);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CFDateToShortDateTime(made).value, date.value);
    CFRelease(made);

    // Fractions of a second are dropped; years keep their place modulo 64.
    CFGregorianDate g{2071, 7, 4, 12, 30, 15.9};
    CFDateRef later = CFDateCreateWithGregorian(g);
    const ShortDateTime back = CFDateToShortDateTime(later);
    // 2071 becomes 71 in the year field, which the 0x3F mask above limits to six bits (0-63), so 7
    // is kept.
    EXPECT_EQ(back.Year(), 71u - 64u);
    EXPECT_EQ(back.Second(), 15u);
    CFRelease(later);
}

} // namespace
