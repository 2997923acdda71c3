/*
 * Tests SuperString formatting and number handling. It covers ssprintf over byte formats and
 * CF-object formats, the per-thread buffer that mt_vsnprintf fills and its 65534-byte limit,
 * number and pointer round trips through decimal text, locale-independent float parsing, byte-size
 * formatting and parsing, and a few C-string helpers. U8 builds inputs as UTF-8, and ScCF releases
 * CF objects when a test's scope ends. Several cases show bytes that are not valid UTF-8 being
 * read as Windows Latin 1 instead of being dropped.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <string>

#include "foundation/SuperString.h"
#include "threads/CThreads.h"

namespace {

// Test texts are written in UTF-8; zero-terminated literals would be read as
// Mac Roman.
SuperString U8(const char* utf8) {
    SuperString s;
    s.Set(utf8, kCFStringEncodingUTF8);
    return s;
}

// mt_vsnprintf takes a va_list, so this variadic wrapper lets the tests pass literal arguments.
// The pointer it returns is the one mt_vsnprintf gave back.
char* CallMtVsnprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = mt_vsnprintf(format, args);
    va_end(args);
    return text;
}

// Holds one CF reference and releases it at scope end, so an early return from a failed assertion
// still frees it.
struct ScCF {
    explicit ScCF(CFTypeRef r) : ref(r) {}
    ~ScCF() {
        if (ref) CFRelease(ref);
    }
    CFTypeRef ref;
};

} // namespace

TEST(SuperStringFormat, BytePathReadsArgumentsAsUtf8) {
    SuperString s;
    // UTF-8 bytes in a %s argument are decoded, so é comes through as one character next to the
    // number conversions.
    EXPECT_EQ(s.ssprintf("%d-%s-%.1f", 7, "caf\xC3\xA9", 2.5), U8("7-café-2.5"));
    // Not UTF-8: the whole text goes through the fallback chain (Windows Latin 1).
    EXPECT_EQ(s.ssprintf("%s", "caf\xE9"), U8("café"));
}

TEST(SuperStringFormat, OutputLongerThanTheBufferKeepsExactly65534Bytes) {
    const std::string big(70000, 'a');
    SuperString s;
    s.ssprintf("%s", big.c_str());
    // 70000 bytes of input are cut to 65534.
    EXPECT_EQ(s.size(), 65534u);

    // The cut falls inside a two-byte character: the bytes are no longer
    // UTF-8 and the text is read as Windows Latin 1 instead of being lost.
    std::string odd = "a";
    // 1 + 35000 × 2 = 70001 bytes. Cutting at 65534 keeps "a" plus 65533 bytes of é pairs, and
    // that odd count leaves a lone lead byte at the end.
    for (int i = 0; i < 35000; ++i) odd += "\xC3\xA9";
    s.ssprintf("%s", odd.c_str());
    EXPECT_FALSE(s.empty());
    EXPECT_TRUE(s.StartsWith(U8("a\xC3\x83\xC2\xA9"))); // "é" read byte by byte: "Ã©"
}

TEST(SuperStringFormat, MtVsnprintfUsesTheThreadBufferAndItsLimit) {
    char* text = CallMtVsnprintf("%s/%d", "x", 5);
    // The result is the calling thread's sprintf buffer itself, not a copy.
    EXPECT_EQ(text, CThreads::GetSprintfBuf());
    EXPECT_STREQ(text, "x/5");

    const std::string big(70000, 'b');
    text = CallMtVsnprintf("%s", big.c_str());
    EXPECT_EQ(std::string(text).size(), 65534u);
    // The terminator sits in the last byte of the buffer, so a long text fills it completely.
    EXPECT_EQ(text[CThreads::kSprintfBufSize - 1], '\0');
}

TEST(SuperStringFormat, ObjectFormatsTakeTheCFPath) {
    CFStringRef word = CFStringCreateWithQString(QStringLiteral("Zoë"));
    ScCF keep(word);
    SuperString s;
    // A %@ conversion with a CFStringRef sends formatting through the CF path, which also accepts
    // positional arguments.
    EXPECT_EQ(s.ssprintf("[%@|%d]", word, 3), U8("[Zoë|3]"));
    EXPECT_EQ(s.ssprintf("%2$d %1$@", word, 4), U8("4 Zoë")); // "$@" alone also picks the CF path

    // "%s" among object conversions is a mistake the assertion reports; the
    // text is still made.
    testing::internal::CaptureStdout();
    s.ssprintf("%@ %s", word, "b\xC3\xA9");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Assert Fail: "), std::string::npos);
    // The log writes every "%" as U+FF05.
    EXPECT_NE(out.find("!formatStr.Contains(\"\xEF\xBC\x85s\")"), std::string::npos);
    // Despite the assertion, the UTF-8 %s argument is formatted correctly.
    EXPECT_EQ(s, U8("Zoë bé"));
}

TEST(SuperStringFormat, NullFormatFormatsTheStringWithItself) {
    SuperString s("%d%%");
    // With a null format, the string's current text "%d%%" is used as the format.
    s.ssprintf(nullptr, 5);
    EXPECT_EQ(s, SuperString("5%"));
}

TEST(SuperStringFormat, SprintfMutexIsOneLock) {
    CMutex* m = GetSprintfMutex();
    ASSERT_NE(m, nullptr);
    // Every call returns the same mutex.
    EXPECT_EQ(GetSprintfMutex(), m);
}

TEST(SuperStringFormat, AppendDouble) {
    SuperString s("pi=");
    // The second argument is the number of decimals.
    s.append(3.14159, 2);
    EXPECT_EQ(s, SuperString("pi=3.14"));
    EXPECT_EQ(SuperString().append(2.5, 0), SuperString("2")); // C rounding: half to even
    EXPECT_EQ(SuperString().append(-0.125, 3), SuperString("-0.125"));
}

TEST(SuperStringFormat, PtrToString) {
    // The value is written in upper-case hex with at least 8 digits, and wider pointers are not
    // cut.
    EXPECT_EQ(PtrToString(nullptr), SuperString("0x00000000"));
    EXPECT_EQ(PtrToString(reinterpret_cast<void*>(0xABC)), SuperString("0x00000ABC"));
    EXPECT_EQ(PtrToString(reinterpret_cast<void*>(0x7f12345678abULL)), SuperString("0x7F12345678AB"));
}

TEST(SuperStringFormat, NumbersRoundTripThroughDecimalText) {
    for (unsigned long long n : {0ULL, 42ULL, 18446744073709551615ULL}) {
        SuperString s;
        // Set writes decimal text, so even the largest unsigned value and both signed extremes
        // read back unchanged.
        s.Set(n);
        EXPECT_EQ(s.GetAs_UInt64(), n);
    }
    for (long long n : {0LL, -1LL, LLONG_MIN, LLONG_MAX}) {
        SuperString s;
        s.Set(n);
        EXPECT_EQ(s.GetAs_SInt64(), n);
    }
    SuperString s;
    s.Set(-12LL);
    EXPECT_EQ(s, SuperString("-12"));

    char local = 0;
    // The pointer is stored as unsigned decimal text, so IsNumeric accepts it and GetAs_Ptr reads
    // back the same address.
    s.Set_Ptr(&local);
    EXPECT_TRUE(s.IsNumeric());
    EXPECT_EQ(s.GetAs_Ptr(), &local);

    // Text that is not a number gives 0. Leading blanks are skipped, trailing characters after the
    // digits are ignored, and empty text gives null.
    EXPECT_EQ(SuperString("abc").GetAs_UInt64(), 0u);
    EXPECT_EQ(SuperString("  42x").GetAs_SInt64(), 42);
    EXPECT_EQ(SuperString("").GetAs_Ptr(), nullptr);
}

TEST(SuperStringFormat, DecimalTextsIgnoreTheLocaleDecimalPoint) {
    EXPECT_FLOAT_EQ(CStringToFloat("1.5"), 1.5f);
    EXPECT_DOUBLE_EQ(CStringToDouble(" -2.25e2xyz"), -225.0);
    // Parsing stops at the first character that cannot belong to the number. Null or unparsable
    // text gives 0.
    EXPECT_EQ(CStringToDouble("abc"), 0.0);
    EXPECT_EQ(CStringToDouble(nullptr), 0.0);
    EXPECT_EQ(CStringToFloat(""), 0.0f);

    // Under a locale whose decimal point is a comma the texts read the same.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        EXPECT_DOUBLE_EQ(CStringToDouble("1.5"), 1.5);
        EXPECT_FLOAT_EQ(CStringToFloat("0.25"), 0.25f);
        break;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SuperStringFormat, IsNumeric) {
    const struct {
        const char* text;
        bool numeric;
    } cases[] = {{"", false}, {"-5", false}, {"1.5", false}, {" 1", false}, {"0042", true}, {"7", true}};
    for (const auto& c : cases) EXPECT_EQ(SuperString(c.text).IsNumeric(), c.numeric) << c.text;
}

TEST(SuperStringFormat, FormatBytes) {
    const struct {
        UInt64 n;
        const char* text;
    } cases[] = {
        {0, "0 b"},
        {1023, "1023 b"},
        {1024, "1 K"},
        {1536, "1.5 K"},
        {10240, "10 K"},
        {1048575, "1024 K"}, // the unit is chosen before rounding
        {1048576, "1 MB"},
        {5767168, "5.5 MB"},
        {1ULL << 30, "1 GB"},
        {1ULL << 40, "1 TB"},
        {1ULL << 50, "1024 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.n), SuperString(c.text)) << c.n;
}

TEST(SuperStringFormat, ParseBytes) {
    const struct {
        const char* text;
        UInt64 n;
    } cases[] = {
        {"16 GB", 17179869184ULL},
        {"4 KB", 4}, // only "K" names kilobytes
        {"1.5 GB", 1073741824ULL},
        {"12 K", 12288},
        {"12 k", 12288},
        {"12K", 12}, // no blank, no unit
        {"3 TB", 3ULL << 40},
        {"2 MB", 2ULL << 20},
        {"100", 100},
        {"", 0},
        {"99999999999 b", 2147483647ULL}, // out of range: clamped, not undefined
    };
    for (const auto& c : cases) EXPECT_EQ(ParseBytes(SuperString(c.text)), c.n) << c.text;
}

TEST(SuperStringFormat, ContainsIsACaseSensitiveByteSearch) {
    // The search is byte-wise and case-sensitive, and an empty needle is found in every text, even
    // an empty one.
    EXPECT_TRUE(SuperString("Hello").Contains(SuperString("ell")));
    EXPECT_FALSE(SuperString("Hello").Contains(SuperString("ELL")));
    EXPECT_TRUE(SuperString("Hello").Contains(SuperString()));
    EXPECT_TRUE(SuperString().Contains(SuperString()));
    EXPECT_FALSE(SuperString().Contains(SuperString("a")));
    EXPECT_TRUE(U8("caf\xC3\xA9").Contains(U8("\xC3\xA9")));
}

TEST(SuperStringFormat, SetCFDataHonoursByteOrderMarksAndRefusesBadBytes) {
    // The FF FE byte order mark marks little-endian UTF-16, so the next four bytes read as "Ab".
    const UInt8 utf16[] = {0xFF, 0xFE, 'A', 0, 'b', 0};
    CFDataRef data = CFDataCreate(utf16, sizeof utf16);
    ScCF keep(data);
    SuperString s;
    s.Set_CFData(data, kCFStringEncodingUTF16);
    EXPECT_EQ(s, SuperString("Ab"));

    const UInt8 bad[] = {'c', 'a', 'f', 0xE9};
    CFDataRef badData = CFDataCreate(bad, sizeof bad);
    ScCF keepBad(badData);
    s = SuperString("old");
    // With an explicit UTF-8 encoding, invalid bytes empty the string instead of falling back to
    // another encoding. Asking for Windows Latin 1 decodes the same bytes.
    s.Set_CFData(badData, kCFStringEncodingUTF8);
    EXPECT_TRUE(s.empty());
    s.Set_CFData(badData, kCFStringEncodingWindowsLatin1);
    EXPECT_EQ(s, U8("caf\xC3\xA9"));
}

TEST(SuperStringFormat, AppendChar) {
    SuperString s("ab");
    s.append_char('c');
    EXPECT_EQ(s, SuperString("abc"));
    // Appending a zero byte leaves the text unchanged.
    s.append_char('\0');
    EXPECT_EQ(s, SuperString("abc"));
    s.append_char(static_cast<char>(0xE9)); // not ASCII: the fallback chain reads it as Windows Latin 1
    EXPECT_EQ(s, U8("abc\xC3\xA9"));
}

TEST(SuperStringFormat, Strrstr) {
    const char* text = "aaaa";
    // strrstr returns the last occurrence: in "aaaa", "aa" is last found at offset 2. An empty
    // needle, a needle longer than the text, or a null text gives null.
    EXPECT_EQ(strrstr(text, "aa"), text + 2);
    const char* path = "a/b/c";
    EXPECT_EQ(strrstr(path, "/"), path + 3);
    EXPECT_EQ(strrstr(path, "x"), nullptr);
    EXPECT_EQ(strrstr("ab", "abc"), nullptr);
    EXPECT_EQ(strrstr("ab", ""), nullptr);
    EXPECT_EQ(strrstr(nullptr, "a"), nullptr);
}

TEST(SuperStringFormat, SplitOffExtension) {
    const struct {
        const char* text;
        const char* rest;
        const char* extension;
    } cases[] = {
        {"song.mp3", "song", ".mp3"},
        {"a.b/c", "a", ".b/c"}, // the last dot anywhere in the text
        {"archive.tar.gz", "archive.tar", ".gz"},
        {"noext", "noext", "unchanged"},
        {".hidden", "", ".hidden"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::string ext = "unchanged";
        SplitOffExtension(text, &ext);
        EXPECT_EQ(text, c.rest) << c.text;
        EXPECT_EQ(ext, c.extension) << c.text;
    }
    std::string text = "x.y";
    // The extension pointer may be left out, and the text is still cut at the dot.
    SplitOffExtension(text);
    EXPECT_EQ(text, "x");
}
