/*
 * Tests CFURL creation and the two percent-escape functions. str builds a QString from a char16_t
 * literal keeping every code unit. take turns a returned +1 string into an optional and releases
 * it, so a null result reads as nullopt and an empty one as "". escape and unescape wrap their
 * QString arguments in CF strings, make the call, and release what they created. The cases check
 * which texts form a URL, URL equality and hashing, escaping with leave and also sets under
 * different encodings, unescaping failures, and that escaping and unescaping round-trip.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/cf/CFURL.h"

namespace {

// Taken as written (QString::fromUtf16 would drop a leading U+FEFF).
QString str(const char16_t* s) {
    return QString(reinterpret_cast<const QChar*>(s),
                   static_cast<qsizetype>(std::char_traits<char16_t>::length(s)));
}

// The text of a +1 string, released; nullopt for null.
std::optional<QString> take(CFStringRef s) {
    // A null result becomes nullopt, so a failure stays distinct from an empty string that
    // converted successfully.
    if (!s) return std::nullopt;
    QString text = s->text();
    CFRelease(s);
    return text;
}

std::optional<QString> escape(const QString& text, const QString& leave = {}, const QString& also = {},
                              CFStringEncoding enc = kCFStringEncodingUTF8) {
    CFStringRef t = CFStringCreateWithQString(text);
    // An empty leave or also set is passed as null rather than as an empty CF string.
    CFStringRef l = leave.isEmpty() ? nullptr : CFStringCreateWithQString(leave);
    CFStringRef a = also.isEmpty() ? nullptr : CFStringCreateWithQString(also);
    std::optional<QString> out = take(CFURLCreateStringByAddingPercentEscapes(t, l, a, enc));
    // Only the strings that were actually created are released.
    for (CFStringRef s : {t, l, a})
        if (s) CFRelease(s);
    return out;
}

std::optional<QString> unescape(const QString& text, const QString& leave = {},
                                CFStringEncoding enc = kCFStringEncodingUTF8) {
    CFStringRef t = CFStringCreateWithQString(text);
    // Here the leave set is always passed as a CF string, even when it is empty.
    CFStringRef l = CFStringCreateWithQString(leave);
    std::optional<QString> out = take(CFURLCreateStringByReplacingPercentEscapesUsingEncoding(t, l, enc));
    CFRelease(t);
    CFRelease(l);
    return out;
}

} // namespace

TEST(CFURL, CreateAcceptsOnlyLegalText) {
    // A '%' must be followed by two hex digits. Spaces, non-ASCII letters and braces make the text
    // invalid, while "%20", "[2]" and ';' are accepted.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"http://example.com/a%20b?x=1&y=[2]#top", true},
        {u"relative/path;v=1", true},
        {u"http://example.com/a b", false},
        {u"http://example.com/é", false},
        {u"http://example.com/{x}", false},
        {u"100%", false},
        {u"a%2", false},
        {u"a%zz", false},
    };
    for (const auto& [text, valid] : cases) {
        CFStringRef s = CFStringCreateWithQString(str(text));
        CFURLRef url = CFURLCreateWithString(s, nullptr);
        // The UTF-16 text is attached to the failure message so a failing case can be identified.
        EXPECT_EQ(url != nullptr, valid) << QString::fromUtf16(text).toStdString();
        if (url) {
            // A valid URL hands back its text exactly as it was given.
            EXPECT_EQ(CFURLGetString(url)->text(), str(text));
            EXPECT_EQ(CFGetTypeID(url), CFURLGetTypeID());
            CFRelease(url);
        }
        CFRelease(s);
    }
}

TEST(CFURL, EqualityHashAndOwnership) {
    CFMutableStringRef text = CFStringCreateMutableWithQString(QStringLiteral("http://a/b"));
    CFURLRef a = CFURLCreateWithString(text, nullptr);
    CFURLRef b = CFURLCreateWithString(CFSTR("http://a/b"), nullptr);
    CFURLRef c = CFURLCreateWithString(CFSTR("http://a/c"), nullptr);
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFEqual(a, c));
    // A URL never equals a plain string, even when both hold the same text.
    EXPECT_FALSE(CFEqual(a, text));
    // Changing the caller's mutable text afterwards leaves the URL alone.
    CFStringAppend(text, CFSTR("x"));
    EXPECT_EQ(CFURLGetString(a)->text(), QStringLiteral("http://a/b"));
    CFRelease(text);
    EXPECT_EQ(a->description(), QStringLiteral("http://a/b"));
    for (CFURLRef u : {a, b, c}) CFRelease(u);
    // A null string yields no URL.
    EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr), nullptr);
}

TEST(CFURL, AddingPercentEscapes) {
    struct Case {
        const char16_t* text;
        const char16_t* leave;
        const char16_t* also;
        const char16_t* expected;
    };
    // By default the reserved characters +&=/?# and '%' are left alone. Each UTF-8 byte becomes an
    // uppercase %XX, so é gives %C3%A9. The leave set exempts the space from escaping, and the
    // also set forces / and & to be escaped.
    const Case cases[] = {
        {u"a b", u"", u"", u"a%20b"},
        {u"café", u"", u"", u"caf%C3%A9"},
        {u"\U0001F600", u"", u"", u"%F0%9F%98%80"},
        {u"a+b&c=d/e?f#g", u"", u"", u"a+b&c=d/e?f#g"},
        {u"<>\"{}|\\^`", u"", u"", u"%3C%3E%22%7B%7D%7C%5C%5E%60"},
        {u"100%", u"", u"", u"100%"},
        {u"a b", u" ", u"", u"a b"},
        {u"a/b&c", u"", u"/&", u"a%2Fb%26c"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escape(str(c.text), str(c.leave), str(c.also)), str(c.expected))
            << QString::fromUtf16(c.text).toStdString();
    // Under Windows Latin 1, é is the single byte 0xE9.
    EXPECT_EQ(escape(str(u"café"), {}, {}, kCFStringEncodingWindowsLatin1), str(u"caf%E9"));
    // A character the encoding cannot hold cannot be escaped.
    EXPECT_EQ(escape(str(u"日"), {}, {}, kCFStringEncodingWindowsLatin1), std::nullopt);
    // A lone high surrogate cannot be encoded, so escaping fails.
    EXPECT_EQ(escape(QString(QChar(0xD800))), std::nullopt);
}

TEST(CFURL, ReplacingPercentEscapes) {
    struct Case {
        const char16_t* text;
        const char16_t* leave;
        CFStringEncoding enc;
        std::optional<QString> expected;
    };
    // Hex digits may be in either case. A truncated or invalid escape, an incomplete UTF-8
    // sequence, or a byte the encoding leaves undefined (0x81 in cp1252) fails the whole call. The
    // same %E9 fails as UTF-8 but decodes to é under cp1252. With "/" in the leave set, %2F stays
    // escaped in the case it was written, while the other escapes are decoded.
    const Case cases[] = {
        {u"a%20b", u"", kCFStringEncodingUTF8, str(u"a b")},
        {u"caf%C3%A9", u"", kCFStringEncodingUTF8, str(u"café")},
        {u"caf%c3%a9", u"", kCFStringEncodingUTF8, str(u"café")},
        {u"%F0%9F%98%80!", u"", kCFStringEncodingUTF8, str(u"\U0001F600!")},
        {u"100%", u"", kCFStringEncodingUTF8, std::nullopt},
        {u"a%2", u"", kCFStringEncodingUTF8, std::nullopt},
        {u"a%zz", u"", kCFStringEncodingUTF8, std::nullopt},
        {u"%C3", u"", kCFStringEncodingUTF8, std::nullopt},
        {u"%C3x", u"", kCFStringEncodingUTF8, std::nullopt},
        {u"%E9", u"", kCFStringEncodingUTF8, std::nullopt},
        {u"%E9", u"", kCFStringEncodingWindowsLatin1, str(u"é")},
        {u"%81", u"", kCFStringEncodingWindowsLatin1, std::nullopt},
        {u"a%2Fb%20c", u"/", kCFStringEncodingUTF8, str(u"a%2Fb c")},
        {u"a%2fb", u"/", kCFStringEncodingUTF8, str(u"a%2fb")},
        {u"plain", u"", kCFStringEncodingUTF8, str(u"plain")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unescape(str(c.text), str(c.leave), c.enc), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(CFURL, EscapesRoundTrip) {
    // Each text must escape into a valid URL and unescape back to itself.
    for (const char16_t* text :
         {u"Björk – Jóga (Live)", u"a b+c&d=e", u"日本語 \U0001F3A4", u"<tag attr=\"x\">"}) {
        const std::optional<QString> escaped = escape(str(text));
        // This is an ASSERT because the lines below dereference the escaped value.
        ASSERT_TRUE(escaped);
        CFStringRef s = CFStringCreateWithQString(*escaped);
        CFURLRef url = CFURLCreateWithString(s, nullptr);
        EXPECT_NE(url, nullptr) << escaped->toStdString();
        if (url) CFRelease(url);
        CFRelease(s);
        EXPECT_EQ(unescape(*escaped), str(text));
    }
    // "%" is legal in a URL and is left alone unless the caller asks for it.
    EXPECT_EQ(unescape(*escape(QStringLiteral("100% fun"), {}, QStringLiteral("%"))),
              QStringLiteral("100% fun"));
}
