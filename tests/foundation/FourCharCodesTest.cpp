/*
 * Checks conversions between four-character codes, numbers and text, plus the text helpers built
 * around them. Covered are OSTypeToString and its shared cache, reading codes back from text, hex
 * texts and Hexify, Unicode escapes, md5 and the four-byte hash, and the Scramble and UnScramble
 * pair. Codes 0 to kMaxOSTypeNumber are numbered codes shown as three spaces and a hex digit.
 * OSTypeToString writes that digit in lower case, while OSType_IsStringNumber accepts only upper
 * case. Most tests run a table through one call each and stream the input on failure.
 */
#include <gtest/gtest.h>

#include "support/TestHelpers.h"

#include <string>
#include <thread>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"

namespace {

// Sets the bytes explicitly as UTF-8, so multibyte test texts are not read in another encoding.
SuperString U8(const char* utf8) {
    SuperString s;
    s.Set(utf8, kCFStringEncodingUTF8);
    return s;
}

// A ustring from a C text, for comparing Hexify output byte for byte.
ustring Bytes(const char* text) {
    return ustring(reinterpret_cast<const unsigned char*>(text));
}

} // namespace

TEST(FourCharCodes, OSTypeToStringTexts) {
    const char* digits = "0123456789abcdef";
    // Each numbered code n prints as three spaces and the n-th lower-case hex digit, e.g. 10 gives
    // "   a"; the digits table limits this loop to at most 16 codes.
    for (OSType n = 0; n <= kMaxOSTypeNumber; ++n) {
        const std::string expected = std::string("   ") + digits[n];
        EXPECT_EQ(OSTypeToString(n), SuperString(expected.c_str())) << n;
    }
    EXPECT_EQ(OSTypeToString(kNoOSType), SuperString("-"));
    EXPECT_EQ(OSTypeToString(0x61620000), SuperString("ab")); // the text ends at the first zero byte
    EXPECT_EQ(OSTypeToString(Code("name")), SuperString("name"));
    EXPECT_EQ(OSTypeToString(Code("soID")), SuperString("soID"));
    // Asked again: the cached text, handed out as a copy.
    SuperString copy = OSTypeToString(Code("name"));
    copy.append_cstr("!");
    EXPECT_EQ(OSTypeToString(Code("name")), SuperString("name"));
}

TEST(FourCharCodes, OversizedNumberWarnsAndKeepsItsLastDigit) {
    // The warning and the failed assert both go to standard output, captured here so the test can
    // look for each.
    testing::internal::CaptureStdout();
    const SuperString text = OSTypeToString(20);
    const std::string out = testing::internal::GetCapturedStdout();
    // 20 is 0x14, and only its low hex digit 4 is kept.
    EXPECT_EQ(text, SuperString("   4"));
    EXPECT_NE(out.find("$$ osType is a number, but > 15: <0x00000014>"), std::string::npos) << out;
    EXPECT_NE(out.find("Assert Fail: osType <= kMaxOSTypeNumber"), std::string::npos) << out;

    // With the second argument false, 20 counts as a number despite the range; three spaces
    // followed by the byte 0x1F count too, four spaces do not.
    EXPECT_TRUE(OSType_IsNumber(20, false));
    EXPECT_TRUE(OSType_IsNumber(0x2020201F));
    EXPECT_FALSE(OSType_IsNumber(0x20202020));
}

TEST(FourCharCodes, OSTypeToStringIsSafeFromManyThreads) {
    // Each thread asks for the same codes in its own order, so lookups and
    // insertions of the cache race with one another.
    constexpr int kThreads = 8;
    // Every code in this test has 'T' and 'q' as its top two bytes, and its low two bytes vary.
    constexpr OSType kBase = Code("Tq\0\0");
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 256; ++i) {
                    // Each thread walks k in its own order; e.g. t=0, i=1, round 0 gives k=37, so
                    // the bytes 0x45 and 0x20.
                    const int k = (i * (t + 1) * 37 + round) % 256;
                    // With k below 256, k/95 is at most 2, so both low bytes stay printable, and
                    // since k%95 and k/95 together fix k, each k gives a distinct code.
                    const OSType code = kBase | OSType(0x20 + k % 95) << 8 | OSType(0x20 + k / 95);
                    const char expected[5] = {'T', 'q', char(0x20 + k % 95), char(0x20 + k / 95), '\0'};
                    // Each thread counts failures in its own slot, so no slot is shared, and the
                    // gtest checks run on the main thread after join.
                    if (OSTypeToString(code) != SuperString(expected)) ++failures[size_t(t)];
                    // Numbered codes k%16 are mixed in so the same threads also take that path;
                    // only their length is checked.
                    if (OSTypeToString(OSType(k % 16)).size() != 4) ++failures[size_t(t)];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
}

TEST(FourCharCodes, CharToOSType) {
    const struct {
        const char* text;
        bool number;
        OSType code;
    } cases[] = {
        {"   C", true, 12},          {"   7", true, 7},
        {"   F", true, 15},          {"   c", true, 0x20202063}, // lower case is outside the numbered range
        {"   :", true, 0}, // punctuation between "9" and "A" reads as nothing
        {"   C", false, 0x20202043}, {"abc", true, kNoOSType},
        {"", false, kNoOSType},      {"xx_name", false, Code("name")},
    };
    // With the number flag, "   C" reads as 12, and without it the same text is the literal bytes.
    // Texts shorter than four bytes give kNoOSType, and a longer text uses its last four.
    for (const auto& c : cases) EXPECT_EQ(CharToOSType(c.text, c.number), c.code) << c.text;
    // A null text gives kNoOSType rather than reading memory.
    EXPECT_EQ(CharToOSType(nullptr), kNoOSType);
}

TEST(FourCharCodes, GetAsOSType) {
    const struct {
        const char* text;
        bool fill;
        OSType code;
    } cases[] = {
        {"ab", true, Code("ab  ")},      {"abcdef", true, Code("abcd")}, {"", true, Code("    ")},
        {"abcdef", false, Code("cdef")}, {"ab", false, kNoOSType},       {"x   9", false, 9},
    };
    // With fill, the text is padded with spaces or cut to its first four bytes. Without fill, a
    // text of four or more bytes gives its last four and a shorter one kNoOSType, so "x   9" ends
    // in "   9" and reads as the number 9.
    for (const auto& c : cases) EXPECT_EQ(SuperString(c.text).GetAs_OSType(c.fill), c.code) << c.text;
}

TEST(FourCharCodes, NumbersAndCodes) {
    // Numbered text and small numbers give their value and "name" gives 0, while "abcd" reads as
    // the hex number 0xABCD.
    EXPECT_EQ(OSType_ToNumber(Code("   9")), 9u);
    EXPECT_EQ(OSType_ToNumber(5), 5u);
    EXPECT_EQ(OSType_ToNumber(Code("name")), 0u);
    EXPECT_EQ(OSType_ToNumber(Code("abcd")), 0xABCDu);
    EXPECT_EQ(OSType_FromNumber(3), Code("   3"));
    EXPECT_EQ(OSType_FromNumber(11), Code("   b"));
    EXPECT_EQ(OSType_FromNumber(0x1A), Code("   a")); // only the last digit survives
    EXPECT_TRUE(OSType_IsStringNumber(Code("   0")));
    EXPECT_TRUE(OSType_IsStringNumber(Code("   F")));
    EXPECT_FALSE(OSType_IsStringNumber(Code("   f")));

    // Four code bytes plus the terminating zero.
    char buf[5];
    EXPECT_STREQ(OSTypeToChar(Code("soID"), buf), "soID");
    EXPECT_STREQ(OSTypeToChar(14, buf), "   e");
    // Bytes after the first zero are still written, so the comparison uses a fixed length of four.
    EXPECT_EQ(std::string(OSTypeToChar(0x61620000, buf), 4), std::string("ab\0\0", 4));

    OSType code = Code("AbC1");
    // Lowers each letter in place; the digit is left as it is.
    OSType_ToLower(&code);
    EXPECT_EQ(code, Code("abc1"));
}

TEST(FourCharCodes, HexTexts) {
    // The ULong and ULLong forms are fixed-width lower-case digits with no prefix; the HexStr form
    // adds 0x and uses upper case.
    EXPECT_EQ(ULong_To_Hex(255), "000000ff");
    EXPECT_EQ(ULLong_To_Hex(0xABCULL << 40), "000abc0000000000");
    EXPECT_EQ(ULong_To_HexStr(255), SuperString("0x000000FF"));

    const struct {
        const char* text;
        UInt32 value;
    } cases[] = {{"", 0}, {"zz", 0}, {"123456789", 0x23456789}, {"0x1F", 31}, {"  ff", 255}, {"7g", 7}};
    // Reading skips a 0x and leading spaces, stops at the first non-hex character and keeps the
    // low 32 bits, so "123456789" loses its leading 1.
    for (const auto& c : cases) EXPECT_EQ(Hex_To_ULong(c.text), c.value) << c.text;
    EXPECT_EQ(Hex_To_ULong(nullptr), 0u);
    EXPECT_EQ(Hex_To_ULLong("fedcba9876543210"), 0xfedcba9876543210ULL);
    EXPECT_EQ(Hex_To_ULLong(""), 0u);
}

TEST(FourCharCodes, HexifyAndUnHexify) {
    const unsigned char bytes[] = {0x00, 0xAB};
    // Each byte becomes two digits, in lower case unless the third argument is true.
    EXPECT_EQ(Hexify(bytes, 2), Bytes("00ab"));
    EXPECT_EQ(Hexify(bytes, 2, true), Bytes("00AB"));
    EXPECT_EQ(Hexify(std::vector<unsigned char>{0xFF, 0x10}), Bytes("ff10"));
    EXPECT_EQ(Hexify(nullptr, 0), Bytes(""));
    EXPECT_EQ(UnHexify(Bytes("00ab1")),
              (std::vector<unsigned char>{0x00, 0xAB})); // the unpaired digit is dropped
    EXPECT_EQ(UnHexify(Bytes("")), std::vector<unsigned char>{});
}

TEST(FourCharCodes, UnicodeEscapesAndCodePoints) {
    SuperString out("old");
    EXPECT_FALSE(SuperString("x\\u12").GetUnicodeHexStr(&out)); // nothing read past the end
    EXPECT_FALSE(SuperString("no escape").GetUnicodeHexStr(&out));
    EXPECT_FALSE(SuperString("\\u12G4").GetUnicodeHexStr(&out));
    EXPECT_TRUE(SuperString("ab\\u00e9cd\\u0041").GetUnicodeHexStr(&out)); // only the first escape
    EXPECT_EQ(out, SuperString("\\u00e9"));

    EXPECT_EQ(SuperString("\\u00e9").UnicodeHexToStr(), U8("\xC3\xA9"));
    EXPECT_EQ(SuperString("0x41").UnicodeHexToStr(), SuperString("A"));
    EXPECT_TRUE(SuperString("ab").UnicodeHexToStr().empty());

    // Code point 0 gives empty text; U+1F600 needs four UTF-8 bytes.
    EXPECT_TRUE(UTF32ByteToString(0).empty());
    EXPECT_EQ(UTF32ByteToString(0xE9), U8("\xC3\xA9"));
    EXPECT_EQ(UTF32ByteToString(0x1F600).size(), 4u);

    // The argument packs UTF-8 bytes from the high byte down, ended by a zero byte, so a zero high
    // byte gives empty text.
    EXPECT_EQ(UTF8BytesToString(0xC3850000), U8("\xC3\x85"));     // U+00C5
    EXPECT_EQ(UTF8BytesToString(0xE284AB00), U8("\xE2\x84\xAB")); // U+212B
    EXPECT_EQ(UTF8BytesToString(0x41CC8A00), U8("A\xCC\x8A"));    // A and U+030A
    EXPECT_TRUE(UTF8BytesToString(0x00410000).empty());

    // An encoding it does not accept falls back to MacRoman; a valid one passes through unchanged.
    EXPECT_EQ(ValidateEncoding(0xFFFFFFFFu), kCFStringEncodingMacRoman);
    EXPECT_EQ(ValidateEncoding(kCFStringEncodingUTF8), kCFStringEncodingUTF8);
}

TEST(FourCharCodes, Md5AndHashes) {
    EXPECT_EQ(SuperString().md5(), SuperString("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(SuperString("abc").md5(), SuperString("900150983cd24fb0d6963f7d28e17f72"));

    const struct {
        const char* utf8;
        UInt32 hash;
    } cases[] = {
        {"", 0},
        {"abc", 0x61626320},
        {"abcd", 0x61626364},
        {"abcdefgh", 0x0404040C},
        {"   7", 7},              // the numbered-code rule applies to each piece
        {"\xC3\xA9", 0xC3A92020}, // whole characters: their own bytes
        {"a\xE2\x82\xAC\xE2\x82\xAC", 0x61E282AC ^ 0xE282AC20}, // "a€€", cut between characters
        // A cut inside a character: "abc" and the lead byte of "é" read as
        // Windows Latin 1 ("abcÃ", 0x62 0x63 0xC3 0x83 last), the lone second
        // byte as "©" (0xC2 0xA9 and two spaces).
        {"abc\xC3\xA9", 0x6263C383 ^ 0xC2A92020},
        {"Bj\xC3\xB6rk", 0x3001E396},
        {"Mot\xC3\xB6rhead", 0xC8A3D5CB},
        {"Sin\xC3\xA9"
         "ad O\xE2\x80\x99"
         "Connor",
         0x20564D78},
        {"\xE4\xB8\xAD\xE5\xB3\xB6\xE3\x81\xBF\xE3\x82\x86\xE3\x81\x8D", 0xC2AE2016}, // 中島みゆき
    };
    // The hash XORs four-byte pieces and pads a short last piece with spaces: "abcdefgh" gives
    // 0x61626364 ^ 0x65666768 = 0x0404040C.
    for (const auto& c : cases) EXPECT_EQ(U8(c.utf8).GetAs_Hash(), c.hash) << c.utf8;
    EXPECT_EQ(SuperString("abc").GetAs_Hash64(), 0x0B050F0B520E5C51ULL);

    // Cut rests whose re-reading would grow for ever: hashing still ends,
    // always with the same value.
    std::string euros = "ab";
    // Two ASCII bytes followed by 200 three-byte characters, so four-byte cuts keep landing inside
    // characters.
    for (int i = 0; i < 200; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(U8(euros.c_str()).GetAs_Hash(), 0xE5822731u);
}

TEST(FourCharCodes, IsHexString) {
    // The empty text counts as hex; a 0x prefix does not.
    EXPECT_TRUE(SuperString().IsHexString());
    EXPECT_TRUE(SuperString("09afAF").IsHexString());
    EXPECT_FALSE(SuperString("12g4").IsHexString());
    EXPECT_FALSE(SuperString("0x12").IsHexString());
}

TEST(FourCharCodes, ScrambleAndUnScramble) {
    SuperString s("12g4");
    // Text that is not all hex digits comes back unchanged from UnScramble.
    EXPECT_EQ(s.UnScramble(0), SuperString("12g4")); // not hexadecimal: unchanged
    s = SuperString("414243");
    EXPECT_EQ(s.UnScramble(0), SuperString("ABC"));
    s = SuperString("410042");
    EXPECT_EQ(s.UnScramble(0), SuperString("A")); // decoding stops at the zero byte
    EXPECT_EQ(UTF8HexToString("414243"), SuperString("ABC"));
    EXPECT_EQ(UTF8HexToString("xyz"), SuperString("xyz"));

    // Known rotations: the bit at position bits comes first.
    EXPECT_EQ(SuperString("ABC").Scramble(0), SuperString("414243"));
    // Rotating by 8 bits moves the first byte to the end: 0x41 0x42 0x43 becomes 0x42 0x43 0x41.
    EXPECT_EQ(SuperString("ABC").Scramble(8), SuperString("424341"));
    // Over the bits of 0x41 0x42, starting at bit 4 gives 0x14 0x24, and -4 puts the last four
    // bits first, giving 0x24 0x14.
    EXPECT_EQ(SuperString("AB").Scramble(4), SuperString("1424"));
    EXPECT_EQ(SuperString("AB").Scramble(-4), SuperString("2414"));
    EXPECT_TRUE(SuperString().Scramble(3).empty());

    const char* texts[] = {"password", "user@example.com", "a", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"};
    const short rotations[] = {0, 1, 3, 7, 8, -1, -5};
    for (const char* text : texts) {
        for (short bits : rotations) {
            SuperString s = U8(text);
            s.Scramble(bits);
            EXPECT_TRUE(s.IsHexString()) << text << " " << bits;
            // Each byte becomes two hex digits, so the scrambled text is exactly twice as long.
            EXPECT_EQ(s.size(), U8(text).size() * 2);
            // Rotating back by the negated amount restores the bytes, including multibyte UTF-8.
            s.UnScramble(static_cast<short>(-bits));
            EXPECT_EQ(s, U8(text)) << text << " " << bits;
        }
    }
}
