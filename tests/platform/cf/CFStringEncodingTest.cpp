/*
 * Tests conversion between bytes and strings: decoding per encoding, encoding with or without a
 * loss byte, byte-order marks, output limited by buffer size, and the C-string helpers. decode
 * turns a failed creation into nullopt and copies out the text before releasing the string. encode
 * calls CFStringGetBytes twice, first with no buffer to learn the size and then into a buffer of
 * exactly that size, and checks that both calls report the same byte count. Tables pair bytes with
 * expected text, or text with expected bytes and the number of UTF-16 units converted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QSysInfo>

#include "platform/cf/CFString.h"

namespace {

using Bytes = std::vector<UInt8>;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The decoded text, or nullopt when creation failed.
std::optional<QString> decode(const Bytes& b, CFStringEncoding enc, bool external = false) {
    // With external set, a leading byte-order mark may choose the byte order and is dropped, as
    // ByteOrderMarks shows.
    CFStringRef s = CFStringCreateWithBytes(b.data(), static_cast<CFIndex>(b.size()), enc, external);
    if (!s) return std::nullopt;
    QString text = s->text();
    CFRelease(s);
    return text;
}

struct Encoded {
    // Counts UTF-16 units of the source consumed, not bytes written: a decomposed e plus U+0301
    // gives 2 here but writes one MacRoman byte.
    CFIndex converted;
    Bytes bytes;
};

Encoded encode(const QString& text, CFStringEncoding enc, UInt8 loss, bool external = false) {
    CFStringRef s = CFStringCreateWithQString(text);
    const CFRange all = CFRangeMake(0, text.size());
    CFIndex needed = 0;
    // No buffer and a size of 0: the call only reports through needed how many bytes a full
    // conversion takes.
    CFStringGetBytes(s, all, enc, loss, external, nullptr, 0, &needed);
    Bytes out(static_cast<size_t>(needed));
    CFIndex used = 0;
    const CFIndex converted = CFStringGetBytes(s, all, enc, loss, external, out.data(), needed, &used);
    EXPECT_EQ(used, needed) << "counting and converting disagree";
    CFRelease(s);
    return {converted, out};
}

// Taken as written (QString::fromUtf16 would drop a leading U+FEFF).
QString str(const char16_t* s) {
    return QString(reinterpret_cast<const QChar*>(s),
                   static_cast<qsizetype>(std::char_traits<char16_t>::length(s)));
}

} // namespace

TEST(CFStringEncoding, DecodesValidAndRejectsMalformedInput) {
    struct Case {
        const char* what;
        std::string bytes;
        CFStringEncoding enc;
        std::optional<QString> expected;
    };
    // Malformed input makes creation fail as a whole; nothing is replaced. Rows holding a zero
    // byte build the string with an explicit length, so the zero is kept and "a\0b" decodes to
    // three units.
    const Case cases[] = {
        {"utf8 two-byte", "caf\xC3\xA9", kCFStringEncodingUTF8, str(u"café")},
        {"utf8 four-byte", "\xF0\x9F\x98\x80", kCFStringEncodingUTF8, str(u"\U0001F600")},
        {"utf8 lone latin byte", "caf\xE9", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 overlong slash", "\xC0\xAF", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 overlong three-byte", "\xE0\x80\xAF", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 overlong four-byte", "\xF0\x82\x82\xAC", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 above U+10FFFF", "\xF4\x90\x80\x80", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 truncated", "a\xE2\x82", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 stray continuation", "\x80", kCFStringEncodingUTF8, std::nullopt},
        {"utf8 embedded zero", std::string("a\0b", 3), kCFStringEncodingUTF8,
         QString(QStringLiteral("a")) + QChar(0) + 'b'},
        {"mac roman e acute", "\x8E", kCFStringEncodingMacRoman, str(u"é")},
        {"mac roman bullet", "\xA5", kCFStringEncodingMacRoman, str(u"•")},
        {"mac roman euro", "\xDB", kCFStringEncodingMacRoman, str(u"€")},
        {"cp1252 euro", "\x80", kCFStringEncodingWindowsLatin1, str(u"€")},
        {"cp1252 left quote", "\x93", kCFStringEncodingWindowsLatin1, str(u"“")},
        {"cp1252 e acute", "\xE9", kCFStringEncodingWindowsLatin1, str(u"é")},
        {"cp1252 undefined 0x81", "a\x81", kCFStringEncodingWindowsLatin1, std::nullopt},
        {"latin1 control", "\x80", kCFStringEncodingISOLatin1, str(u"\u0080")},
        {"ascii high byte", "A\x80", kCFStringEncodingASCII, std::nullopt},
        {"utf16be pair", std::string("\0A\xD8\x3D\xDE\0", 6), kCFStringEncodingUTF16BE, str(u"A\U0001F600")},
        {"utf16le", std::string("A\0", 2), kCFStringEncodingUTF16LE, str(u"A")},
        {"utf16 odd length", std::string("A\0B", 3), kCFStringEncodingUTF16LE, std::nullopt},
        {"utf32le", std::string("\0\xF6\x01\0", 4), kCFStringEncodingUTF32LE, str(u"\U0001F600")},
        {"utf32be above range", std::string("\0\x11\0\0", 4), kCFStringEncodingUTF32BE, std::nullopt},
        {"utf32le surrogate", std::string("\0\xD8\0\0", 4), kCFStringEncodingUTF32LE, std::nullopt},
        {"unknown encoding", "abc", 0x12345, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(bytesOf(c.bytes), c.enc), c.expected) << c.what;
}

TEST(CFStringEncoding, CP1252UndefinedBytesAllFail) {
    // Each of these five CP1252 bytes fails when decoded alone.
    for (UInt8 b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_FALSE(decode({b}, kCFStringEncodingWindowsLatin1)) << int(b);
}

TEST(CFStringEncoding, EightBitTablesRoundTrip) {
    for (CFStringEncoding enc : {kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1}) {
        int defined = 0;
        // Every defined high byte must decode to one unit and encode back to the same byte. All
        // 128 values from 0x80 to 0xFF are defined for MacRoman, while CP1252 lacks the five bytes
        // above, leaving 128 - 5 = 123.
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::optional<QString> text = decode({static_cast<UInt8>(b)}, enc);
            if (!text) continue;
            ++defined;
            // ASSERT ends the test at the first byte that decodes to more than one unit, before
            // encode runs on it.
            ASSERT_EQ(text->size(), 1);
            const Encoded back = encode(*text, enc, 0);
            EXPECT_EQ(back.bytes, Bytes{static_cast<UInt8>(b)}) << std::hex << enc << " byte " << b;
        }
        EXPECT_EQ(defined, enc == kCFStringEncodingMacRoman ? 128 : 123);
    }
}

TEST(CFStringEncoding, EncodesAndHandlesLoss) {
    struct Case {
        const char* what;
        QString text;
        CFStringEncoding enc;
        UInt8 loss;
        CFIndex converted;
        std::string bytes;
    };
    const Case cases[] = {
        {"mac roman e acute", str(u"é"), kCFStringEncodingMacRoman, 0, 1, "\x8E"},
        {"mac roman bullet", str(u"•"), kCFStringEncodingMacRoman, 0, 1, "\xA5"},
        {"mac roman decomposed", str(u"e\u0301"), kCFStringEncodingMacRoman, 0, 2, "\x8E"},
        {"cp1252 euro", str(u"€"), kCFStringEncodingWindowsLatin1, 0, 1, "\x80"},
        {"cp1252 left quote", str(u"“"), kCFStringEncodingWindowsLatin1, 0, 1, "\x93"},
        {"unconvertible becomes ?", str(u"a日b"), kCFStringEncodingMacRoman, '?', 3, "a?b"},
        {"unconvertible stops", str(u"a日b"), kCFStringEncodingMacRoman, 0, 1, "a"},
        {"ascii loss", str(u"aé"), kCFStringEncodingASCII, '?', 2, "a?"},
        {"latin1 keeps e acute", str(u"é"), kCFStringEncodingISOLatin1, 0, 1, "\xE9"},
        {"utf8 supplementary", str(u"\U0001F600"), kCFStringEncodingUTF8, 0, 2, "\xF0\x9F\x98\x80"},
        {"utf8 lone surrogate", QString(QChar(0xD800)) + 'a', kCFStringEncodingUTF8, '?', 2, "?a"},
        {"utf16be", str(u"A"), kCFStringEncodingUTF16BE, 0, 1, std::string("\0A", 2)},
        {"utf16le", str(u"A"), kCFStringEncodingUTF16LE, 0, 1, std::string("A\0", 2)},
        {"utf32be supplementary", str(u"\U0001F600"), kCFStringEncodingUTF32BE, 0, 2,
         std::string("\0\x01\xF6\0", 4)},
    };
    for (const Case& c : cases) {
        const Encoded e = encode(c.text, c.enc, c.loss);
        EXPECT_EQ(e.converted, c.converted) << c.what;
        EXPECT_EQ(e.bytes, bytesOf(c.bytes)) << c.what;
    }
}

TEST(CFStringEncoding, ByteOrderMarks) {
    // The byte order is checked at run time, since the mark written for the plain UTF-16 and
    // UTF-32 forms follows the host.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Writing: only the host-order UTF-16/32 forms carry a mark.
    EXPECT_EQ(encode(str(u"A"), kCFStringEncodingUTF16, 0, true).bytes,
              little ? bytesOf(std::string("\xFF\xFE"
                                           "A\0",
                                           4))
                     : bytesOf(std::string("\xFE\xFF\0A", 4)));
    // 4 bytes of mark plus 4 for "A" gives 8.
    EXPECT_EQ(encode(str(u"A"), kCFStringEncodingUTF32, 0, true).bytes.size(), 8u);
    EXPECT_EQ(encode(str(u"A"), kCFStringEncodingUTF16BE, 0, true).bytes, bytesOf(std::string("\0A", 2)));
    // Even with external set, UTF-8 gets no mark.
    EXPECT_EQ(encode(str(u"A"), kCFStringEncodingUTF8, 0, true).bytes, bytesOf("A"));

    // Reading: the mark picks the byte order and is dropped.
    EXPECT_EQ(decode(bytesOf(std::string("\xFE\xFF\0A", 4)), kCFStringEncodingUTF16, true), str(u"A"));
    EXPECT_EQ(decode(bytesOf(std::string("\xFF\xFE"
                                         "A\0",
                                         4)),
                     kCFStringEncodingUTF16, true),
              str(u"A"));
    // With external set, a big-endian mark overrides the little-endian order named by the
    // encoding.
    EXPECT_EQ(decode(bytesOf(std::string("\xFE\xFF\0A", 4)), kCFStringEncodingUTF16LE, true), str(u"A"));
    EXPECT_EQ(decode(bytesOf(std::string("\0\0\xFE\xFF\0\0\0A", 8)), kCFStringEncodingUTF32LE, true),
              str(u"A"));
    EXPECT_EQ(decode(bytesOf("\xEF\xBB\xBF"
                             "A"),
                     kCFStringEncodingUTF8, true),
              str(u"A"));
    // Without external representation the bytes are taken exactly.
    EXPECT_EQ(decode(bytesOf("\xEF\xBB\xBF"
                             "A"),
                     kCFStringEncodingUTF8, false),
              str(u"\uFEFFA"));

    // Round trip through the external form.
    const QString text = str(u"Ünïcödé \U0001F600");
    // Each encoding must read back its own externally written form, including the 2-unit emoji.
    for (CFStringEncoding enc : {kCFStringEncodingUTF16, kCFStringEncodingUTF32, kCFStringEncodingUTF16LE})
        EXPECT_EQ(decode(encode(text, enc, 0, true).bytes, enc, true), text) << std::hex << enc;
}

TEST(CFStringEncoding, BufferLimitsStopOnCharacterBoundaries) {
    // Four UTF-16 units: a, é, and the emoji's two surrogate halves, which need 1, 2 and 4 bytes
    // of UTF-8.
    CFStringRef s = CFStringCreateWithQString(str(u"aé\U0001F600"));
    UInt8 buf[8] = {};
    CFIndex used = -1;
    // With room for 2 bytes, a fits but é would bring the total to 3, so 1 unit converts into 1
    // byte.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buf, 2, &used), 1);
    EXPECT_EQ(used, 1);
    // With 6 bytes, a and é take 3, and the emoji would make 7, so it stops after 2 units; a
    // character is never written in part.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buf, 6, &used), 2);
    EXPECT_EQ(used, 3);
    // A range that cuts a surrogate pair converts the lone half as a loss.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(2, 1), kCFStringEncodingUTF8, '?', false, buf, 8, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(buf[0], '?');

    char cbuf[4];
    // The 4-byte buffer holds a, é and the terminator; the emoji does not fit, so the call returns
    // false.
    EXPECT_FALSE(CFStringGetCString(s, cbuf, sizeof cbuf, kCFStringEncodingUTF8));
    EXPECT_STREQ(cbuf, "a\xC3\xA9"); // terminated, nothing of the cut character
    char big[16];
    EXPECT_TRUE(CFStringGetCString(s, big, sizeof big, kCFStringEncodingUTF8));
    EXPECT_STREQ(big, "a\xC3\xA9\xF0\x9F\x98\x80");
    // MacRoman has no byte for the emoji, and with no loss byte the conversion fails.
    EXPECT_FALSE(CFStringGetCString(s, big, sizeof big, kCFStringEncodingMacRoman));
    CFRelease(s);
}

TEST(CFStringEncoding, CreateWithCStringAndAppend) {
    CFStringRef s = CFStringCreateWithCString("caf\x8E", kCFStringEncodingMacRoman);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text(), str(u"café"));
    CFRelease(s);
    // Bytes that are not valid in the given encoding, and a null pointer, both give null.
    EXPECT_EQ(CFStringCreateWithCString("caf\xE9", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, kCFStringEncodingUTF8), nullptr);

    CFMutableStringRef m = CFStringCreateMutableWithQString(QStringLiteral("x"));
    CFStringAppendCString(m, "\xC3\xA9", kCFStringEncodingUTF8);
    CFStringAppendCString(m, "\xE9", kCFStringEncodingUTF8); // not UTF-8: nothing appended
    // Appends go on after the failed one, giving "x", then é, then the CP1252 quote.
    CFStringAppendCString(m, "\x93", kCFStringEncodingWindowsLatin1);
    EXPECT_EQ(m->text(), str(u"xé“"));
    CFRelease(m);
}

TEST(CFStringEncoding, AvailableEncodings) {
    for (CFStringEncoding enc : {kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1,
                                 kCFStringEncodingISOLatin1, kCFStringEncodingASCII, kCFStringEncodingUTF8,
                                 kCFStringEncodingUTF16, kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE,
                                 kCFStringEncodingUTF32, kCFStringEncodingUTF32BE, kCFStringEncodingUTF32LE})
        EXPECT_TRUE(CFStringIsEncodingAvailable(enc)) << std::hex << enc;
    // An invalid or unknown encoding id is reported as not available.
    EXPECT_FALSE(CFStringIsEncodingAvailable(kCFStringEncodingInvalidId));
    EXPECT_FALSE(CFStringIsEncodingAvailable(0x0A01));
}
