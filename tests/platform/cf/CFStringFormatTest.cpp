/*
 * Tests the CF string formatter by comparing its text output with expected strings. Fmt turns a
 * UTF-8 format into a CF string, passes its own variadic arguments to
 * CFStringCreateWithFormatAndArguments, and converts the result back to a QString. The cases cover
 * C-library conversions, star widths, %@ descriptions, positional slots, decoding of byte texts,
 * conversions that must stay as literal text, and appending to mutable strings. ScCF keeps a CF
 * string alive for the whole test and releases it when the test's scope ends.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "platform/cf/CFString.h"

namespace {

// Formats through the CF path and hands back the text.
QString Fmt(const char* format, ...) {
    // The format text is owned only for this call and is released after formatting.
    CFStringRef f = CFStringCreateWithQString(QString::fromUtf8(format));
    va_list args;
    va_start(args, format);
    CFStringRef s = CFStringCreateWithFormatAndArguments(nullptr, f, args);
    va_end(args);
    QString text = CFStringToQString(s);
    // The result may be null, so it is released only when present. CFStringToQString is called
    // with whatever came back.
    if (s) CFRelease(s);
    CFRelease(f);
    return text;
}

// Holds one CF reference and releases it in the destructor. A null reference is accepted and
// ignored.
struct ScCF {
    explicit ScCF(CFTypeRef r) : ref(r) {}
    ~ScCF() {
        if (ref) CFRelease(ref);
    }
    CFTypeRef ref;
};

} // namespace

TEST(CFStringFormat, PlainConversionsMatchTheCLibrary) {
    // For -42 under %05d the sign is written first and zeros fill the rest of the five characters,
    // giving "-0042".
    EXPECT_EQ(Fmt("%d|%5d|%-5d|%05d", 42, 42, 42, -42), "42|   42|42   |-0042");
    EXPECT_EQ(Fmt("%u %o %x %X %#x", 4000000000u, 8u, 255u, 255u, 255u), "4000000000 10 ff FF 0xff");
    // The length modifiers narrow the value before printing. 300 as a char wraps to 300-256 = 44,
    // and 70000 as a short gives 70000-65536 = 4464. %qd takes a 64-bit value, as %lld does.
    EXPECT_EQ(Fmt("%hhd %hu %ld %lld %qd", 300, 70000, -5L, 1LL << 40, -(1LL << 40)),
              "44 4464 -5 1099511627776 -1099511627776");
    EXPECT_EQ(Fmt("%zu %jd %td", size_t(7), intmax_t(-8), ptrdiff_t(9)), "7 -8 9");
    // 2.25 is exact in binary, so %5.1f rounds the tie to even and gives "2.2", padded with two
    // spaces to width 5.
    EXPECT_EQ(Fmt("%.2f %e %g %5.1f %Lf", 3.14159, 1.5, 0.0001, 2.25, 1.5L),
              "3.14 1.500000e+00 0.0001   2.2 1.500000");
    EXPECT_EQ(Fmt("%a", 1.0), "0x1p+0");
    EXPECT_EQ(Fmt("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(Fmt("100%% %s", "sure"), "100% sure");
    // A null pointer prints as "0x0", written in the same hex style as other pointers.
    EXPECT_EQ(Fmt("%p %p", nullptr, reinterpret_cast<void*>(0xabc)), "0x0 0xabc");
}

TEST(CFStringFormat, StarWidthAndPrecisionComeFromArguments) {
    EXPECT_EQ(Fmt("[%*d]", 5, 42), "[   42]");
    EXPECT_EQ(Fmt("[%*d]", -5, 42), "[42   ]"); // a negative width left-aligns
    EXPECT_EQ(Fmt("[%.*f]", 1, 2.25), "[2.2]");
    EXPECT_EQ(Fmt("[%.*s]", -1, "whole"), "[whole]"); // a negative precision is none
    EXPECT_EQ(Fmt("[%*.*s]", 6, 3, "abcdef"), "[   abc]");
}

TEST(CFStringFormat, ObjectConversionWritesTheDescription) {
    CFStringRef word = CFStringCreateWithQString(QStringLiteral("Café"));
    ScCF keep(word);
    EXPECT_EQ(Fmt("<%@>", word), "<Café>");
    EXPECT_EQ(Fmt("<%@>", nullptr), "<(null)>");
    // The width and precision count characters, so "Café" (4) gets two spaces of padding at width
    // 6 and is cut to "Ca" at precision 2.
    EXPECT_EQ(Fmt("<%6@|%-6@|%.2@>", word, word, word), "<  Café|Café  |Ca>");
}

TEST(CFStringFormat, PositionalArgumentsAreReadByType) {
    CFStringRef word = CFStringCreateWithQString(QStringLiteral("two"));
    ScCF keep(word);
    // The slots are read in order whatever order the format names them in.
    EXPECT_EQ(Fmt("%2$@ %1$d %3$.1f", 7, word, 2.5), "two 7 2.5");
    EXPECT_EQ(Fmt("%1$@-%1$@ %2$lld", word, 1LL << 33), "two-two 8589934592");
    // The width comes from slot 1 (4) and the value from slot 2 (9).
    EXPECT_EQ(Fmt("%2$*1$d|", 4, 9), "   9|");
    // A slot no conversion names cannot be skipped: slots after it stay unread.
    EXPECT_EQ(Fmt("%1$d [%3$d]", 1, 2, 3), "1 []");
}

TEST(CFStringFormat, ByteTextsAreReadAsUtf8OrWindowsLatin1) {
    EXPECT_EQ(Fmt("%s", "caf\xC3\xA9"), QStringLiteral("café"));
    EXPECT_EQ(Fmt("%s", "caf\xE9"), QStringLiteral("café"));      // not UTF-8: Windows Latin 1
    EXPECT_EQ(Fmt("%s", "\x80"), QString(QChar(0x20AC)));         // the euro sign of cp1252
    EXPECT_EQ(Fmt("%s", "\x81"), QString(QChar(0x81)));           // undefined in cp1252
    EXPECT_EQ(Fmt("[%.2s]", "a\xC3\xA9"), QStringLiteral("[a]")); // never half a character
    // Precision 3 counts bytes: 'a' (1) plus the two-byte é (2) fit exactly, and 'z' is dropped.
    EXPECT_EQ(Fmt("[%.3s]", "a\xC3\xA9z"), QStringLiteral("[aé]"));
    EXPECT_EQ(Fmt("[%4s]", "\xC3\xA9"), QStringLiteral("[   é]")); // width counts characters
    EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    // %lc with 0x1F600 writes a character outside the BMP, which becomes a surrogate pair in the
    // QString.
    EXPECT_EQ(Fmt("%ls|%lc", L"w\u00e9", wint_t(0x1F600)), QStringLiteral("wé|😀"));
}

TEST(CFStringFormat, UnknownOrDangerousConversionsStayAsText) {
    EXPECT_EQ(Fmt("a%nb %d", 5), "a%nb 5"); // %n never writes anywhere
    EXPECT_EQ(Fmt("%k %d", 3), "%k 3");
    // A lone trailing % is copied out as is.
    EXPECT_EQ(Fmt("50%"), "50%");
    // Slot 0 is not a valid position, so the conversion is kept as literal text.
    EXPECT_EQ(Fmt("%0$d"), "%0$d");
    EXPECT_EQ(Fmt("%99999999$d"), "%99999999$d");
}

TEST(CFStringFormat, AppendFormatExtendsAMutableString) {
    CFMutableStringRef s = CFStringCreateMutableWithQString(QStringLiteral("n="));
    ScCF keep(s);
    CFStringRef f = CFStringCreateWithQString(QStringLiteral("%d, %@"));
    ScCF keepF(f);
    // The format object itself is the %@ argument. Its description "%d, %@" is appended as text
    // and is not parsed a second time.
    CFStringAppendFormat(s, nullptr, f, 3, f);
    EXPECT_EQ(CFStringToQString(s), "n=3, %d, %@");

    CFStringRef immutable = CFStringCreateWithQString(QStringLiteral("fixed"));
    ScCF keepI(immutable);
    // Appending to a string created immutable leaves its text unchanged.
    CFStringAppendFormat(const_cast<CFMutableStringRef>(immutable), nullptr, f, 1, f);
    EXPECT_EQ(CFStringToQString(immutable), "fixed");
}
