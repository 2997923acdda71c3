// URLs are kept as the text they were made from; what matters here is which
// texts are acceptable and how percent escapes are added and removed.

#include <vector>

#include <QHash>
#include <QList>
#include <QSysInfo>

#include "platform/cf/CFURL.h"

namespace {

bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Callers check isHexDigit first; anything that is not a digit or a lowercase letter is taken as
// uppercase A to F.
int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The characters that may stand in a URL as they are ("%" included: it
// starts an escape).
bool isLegalInURL(char32_t c) {
    // Letters, digits and the listed punctuation are legal; everything else, including any
    // non-ASCII code point, needs escaping.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static constexpr char16_t kPunctuation[] = u"-_.!~*'();/?:@&=+$,#%[]";
    for (char16_t p : kPunctuation)
        if (p != 0 && p == c) return true;
    return false;
}

// Code points of a set string, for membership tests.
std::vector<char32_t> codePointsOf(CFStringRef s) {
    // A null set string gives an empty set, so nothing matches it.
    std::vector<char32_t> out;
    if (!s) return out;
    for (char32_t c : s->text().toUcs4()) out.push_back(c);
    return out;
}

bool contains(const std::vector<char32_t>& set, char32_t c) {
    for (char32_t x : set)
        if (x == c) return true;
    return false;
}

// Two uppercase hex digits, high nibble first: byte 0x2F becomes "%2F".
void appendEscape(QString& out, UInt8 byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += QLatin1Char('%');
    out += QLatin1Char(kHex[byte >> 4]);
    out += QLatin1Char(kHex[byte & 0xF]);
}

// Bytes of one character in enc; empty when enc cannot hold it.
std::vector<UInt8> encodeCharacter(const QString& ch, CFStringEncoding enc) {
    CFStringObj piece(ch);
    CFIndex used = 0;
    const CFIndex converted =
        CFStringGetBytes(&piece, CFRangeMake(0, ch.size()), enc, 0, false, nullptr, 0, &used);
    if (converted != ch.size()) return {};
    std::vector<UInt8> bytes(static_cast<size_t>(used));
    // The second call fills a buffer of exactly the measured size.
    CFStringGetBytes(&piece, CFRangeMake(0, ch.size()), enc, 0, false, bytes.data(), used, &used);
    return bytes;
}

// How many bytes the character starting with lead takes in enc, or 0 when
// lead cannot start one.
size_t characterSize(const std::vector<UInt8>& bytes, size_t at, CFStringEncoding enc) {
    // UTF-8 reads the lead bits, so a continuation byte or a byte of 0xF8 or above gives 0. For
    // UTF-16, a high surrogate makes a 4-byte pair; a lone final byte still reports 2 so the
    // caller's bounds check rejects it. Plain UTF-16 uses host byte order. Any other encoding is
    // counted as one byte per character.
    const UInt8 lead = bytes[at];
    switch (enc) {
    case kCFStringEncodingUTF8:
        if (lead < 0x80) return 1;
        if ((lead & 0xE0) == 0xC0) return 2;
        if ((lead & 0xF0) == 0xE0) return 3;
        if ((lead & 0xF8) == 0xF0) return 4;
        return 0;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
        if (at + 1 >= bytes.size()) return 2;
        const bool bigEndian = enc == kCFStringEncodingUTF16BE ||
                               (enc == kCFStringEncodingUTF16 && QSysInfo::ByteOrder == QSysInfo::BigEndian);
        const UInt16 unit =
            bigEndian ? UInt16(bytes[at] << 8 | bytes[at + 1]) : UInt16(bytes[at + 1] << 8 | lead);
        return unit >= 0xD800 && unit <= 0xDBFF ? 4 : 2;
    }
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
        return 4;
    default:
        return 1;
    }
}

} // namespace

// The URL keeps its own reference to text until it is destroyed.
CFURLObj::CFURLObj(CFStringRef text) : CFObject(kTypeID), i_string(text) {
    if (i_string) CFRetain(i_string);
}

CFURLObj::~CFURLObj() {
    if (i_string) CFRelease(i_string);
}

bool CFURLObj::equals(const CFObject* other) const {
    const CFURLObj* url = CFCast<CFURLObj>(other);
    if (!url) return false;
    if (url == this) return true;
    // Two URLs are equal exactly when their texts are equal.
    return CFStringToQString(i_string) == CFStringToQString(url->i_string);
}

CFHashCode CFURLObj::hash() const {
    return static_cast<CFHashCode>(qHash(CFStringToQString(i_string)));
}

QString CFURLObj::description() const {
    return CFStringToQString(i_string);
}

CFTypeID CFURLGetTypeID() {
    return kCFTypeIDURL;
}

CFURLRef CFURLCreateWithString(CFStringRef text, CFURLRef) {
    if (!text) return nullptr;
    const QString& s = text->text();
    // Every UTF-16 unit is checked, so any non-ASCII text is rejected, and each "%" must be
    // followed by two hex digits: "%41" passes, "%4" and "%G1" do not.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (!isLegalInURL(c)) return nullptr;
        if (c == '%' &&
            (i + 2 >= s.size() || !isHexDigit(s[i + 1].unicode()) || !isHexDigit(s[i + 2].unicode())))
            return nullptr;
    }
    // Our own copy, so a mutable text changed later does not change the URL.
    CFStringObj* copy = new CFStringObj(s);
    CFURLRef url = new CFURLObj(copy);
    CFRelease(copy);
    return url;
}

CFStringRef CFURLGetString(CFURLRef url) {
    return url ? url->string() : nullptr;
}

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFStringRef text, CFStringRef leaveUnescaped,
                                                    CFStringRef toEscape, CFStringEncoding enc) {
    if (!text) return nullptr;
    const std::vector<char32_t> leave = codePointsOf(leaveUnescaped);
    const std::vector<char32_t> escape = codePointsOf(toEscape);
    const QString& s = text->text();
    QString out;
    out.reserve(s.size());
    // Surrogate pairs are joined into one code point so that the character escapes as a single
    // encoded unit: in UTF-8, "é" becomes "%C3%A9".
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype start = i;
        char32_t c = s[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < s.size() && s[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), s[i++].unicode());
        // A character that is legal in URLs is escaped only when it is listed in toEscape; any
        // other character is escaped unless it is listed in leaveUnescaped.
        const bool escapeIt = isLegalInURL(c) ? contains(escape, c) : !contains(leave, c);
        if (!escapeIt) {
            out += s.mid(start, i - start);
            continue;
        }
        const std::vector<UInt8> bytes = encodeCharacter(s.mid(start, i - start), enc);
        // The whole result is null as soon as enc cannot hold one character.
        if (bytes.empty()) return nullptr;
        for (UInt8 b : bytes) appendEscape(out, b);
    }
    return new CFStringObj(out);
}

CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFStringRef text,
                                                                    CFStringRef charsToLeaveEscaped,
                                                                    CFStringEncoding enc) {
    // An encoding that is not available fails at once, before any text is scanned.
    if (!text || !CFStringIsEncodingAvailable(enc)) return nullptr;
    const std::vector<char32_t> leave = codePointsOf(charsToLeaveEscaped);
    const QString& s = text->text();
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] != QLatin1Char('%')) {
            out += s[i++];
            continue;
        }
        // A run of escapes; a character may span several of them.
        const qsizetype runStart = i;
        std::vector<UInt8> bytes;
        while (i < s.size() && s[i] == QLatin1Char('%')) {
            if (i + 2 >= s.size() || !isHexDigit(s[i + 1].unicode()) || !isHexDigit(s[i + 2].unicode()))
                return nullptr;
            bytes.push_back(
                static_cast<UInt8>(hexValue(s[i + 1].unicode()) << 4 | hexValue(s[i + 2].unicode())));
            i += 3;
        }
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = characterSize(bytes, at, enc);
            // A bad lead byte, or a character cut short at the end of the run, fails the whole
            // call.
            if (n == 0 || at + n > bytes.size()) return nullptr;
            CFStringRef decoded =
                CFStringCreateWithBytes(bytes.data() + at, static_cast<CFIndex>(n), enc, false);
            if (!decoded) return nullptr;
            const QString ch = decoded->text();
            CFRelease(decoded);
            const QList<uint> ucs4 = ch.toUcs4();
            if (ucs4.size() == 1 && contains(leave, ucs4[0])) {
                // Each byte came from exactly three characters of text, so 3 * at finds the
                // original escape. With "/" in the leave set, "%2F" stays as "%2F".
                out += s.mid(runStart + static_cast<qsizetype>(3 * at), static_cast<qsizetype>(3 * n));
            } else {
                out += ch;
            }
            at += n;
        }
    }
    return new CFStringObj(out);
}
