// Conversions between strings and encoded bytes. The UTF forms are decoded
// by hand so that malformed input is always refused (Qt's decoders replace
// it); Mac Roman and Windows Latin 1 come from the tables below.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include <unicode/uchar.h>

#include "platform/cf/CFString.h"

namespace {

// Mac Roman, bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Windows Latin 1 (cp1252), bytes 0x80-0xFF; 0 marks the five undefined bytes.
constexpr std::array<char16_t, 128> kWindowsLatin1High = [] {
    // The table is filled at compile time: entries 0-31 (bytes 0x80-0x9F) come from low, and the
    // rest map each byte to the code point of the same value, e.g. i = 32 gives byte 0xA0 and
    // U+00A0.
    std::array<char16_t, 128> t{};
    constexpr char16_t low[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i) t[i] = low[i];
    for (int i = 32; i < 128; ++i) t[i] = static_cast<char16_t>(0x80 + i);
    return t;
}();

// Invalid stands for any encoding that infoFor does not list; callers check it before doing any
// conversion.
enum class Form { Invalid, UTF8, UTF16, UTF32, Latin1, ASCII, MacRoman, WindowsLatin1 };

struct EncodingInfo {
    Form form = Form::Invalid;
    bool bigEndian = false;
    // The host-order UTF forms are the ones that carry a byte-order mark.
    bool writesBOM = false;
};

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// The generic UTF-16 and UTF-32 encodings take the host byte order and are the only ones with
// writesBOM set; the BE and LE variants fix their order. Any other value falls to the default,
// which gives Form::Invalid.
EncodingInfo infoFor(CFStringEncoding enc) {
    switch (enc) {
    case kCFStringEncodingUTF8:
        return {Form::UTF8, false, false};
    case kCFStringEncodingUTF16:
        return {Form::UTF16, kHostBigEndian, true};
    case kCFStringEncodingUTF16BE:
        return {Form::UTF16, true, false};
    case kCFStringEncodingUTF16LE:
        return {Form::UTF16, false, false};
    case kCFStringEncodingUTF32:
        return {Form::UTF32, kHostBigEndian, true};
    case kCFStringEncodingUTF32BE:
        return {Form::UTF32, true, false};
    case kCFStringEncodingUTF32LE:
        return {Form::UTF32, false, false};
    case kCFStringEncodingISOLatin1:
        return {Form::Latin1, false, false};
    case kCFStringEncodingASCII:
        return {Form::ASCII, false, false};
    case kCFStringEncodingMacRoman:
        return {Form::MacRoman, false, false};
    case kCFStringEncodingWindowsLatin1:
        return {Form::WindowsLatin1, false, false};
    default:
        return {};
    }
}

// The caller must leave room for two units. Example: U+1F600 minus 0x10000 is 0xF600, which gives
// a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00.
void appendCodePoint(char16_t*& out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Surrogate code points and values above U+10FFFF are refused, so neither UTF-8 nor UTF-32 output
// can carry them.
bool isScalarValue(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Strict: overlong forms, surrogates, values above U+10FFFF, stray or missing
// continuation bytes all fail.
std::optional<QString> decodeUTF8(const UInt8* p, size_t n) {
    QString text(static_cast<qsizetype>(n), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const begin = out;
    size_t i = 0;
    while (i < n) {
        const UInt8 b = p[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        size_t len;
        char32_t cp, min;
        // The lead byte sets the sequence length and its payload bits. Bytes 0x80-0xBF (bare
        // continuation bytes) and 0xF8-0xFF reach the else branch and are refused.
        if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence cut short by the end of the input is refused rather than dropped.
        if (n - i < len) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            const UInt8 c = p[i + k];
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // min rejects overlong forms: C0 80 builds cp 0, which is below the 0x80 minimum, so it is
        // refused.
        if (cp < min || !isScalarValue(cp)) return std::nullopt;
        appendCodePoint(out, cp);
        i += len;
    }
    text.truncate(out - begin);
    return text;
}

// Packs width bytes into a value in the order given. Example: bytes FF FE read with bigEndian
// false give 0xFEFF.
UInt32 readUnit(const UInt8* p, int width, bool bigEndian) {
    UInt32 v = 0;
    for (int k = 0; k < width; ++k) {
        const UInt32 byte = p[bigEndian ? k : width - 1 - k];
        v = (v << 8) | byte;
    }
    return v;
}

// The byte count must be a whole number of units. For UTF-32 the buffer is doubled, because each
// unit may become a surrogate pair.
std::optional<QString> decodeWide(const UInt8* p, size_t n, int width, bool bigEndian) {
    if (n % width != 0) return std::nullopt;
    const size_t count = n / width;
    QString text(static_cast<qsizetype>(count * (width == 4 ? 2 : 1)), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const begin = out;
    for (size_t i = 0; i < count; ++i) {
        const UInt32 v = readUnit(p + i * width, width, bigEndian);
        if (width == 2) {
            // Unpaired surrogates are kept: a string may hold any UTF-16 units.
            *out++ = static_cast<char16_t>(v);
        } else {
            if (!isScalarValue(v)) return std::nullopt;
            appendCodePoint(out, v);
        }
    }
    text.truncate(out - begin);
    return text;
}

// Latin1 takes each byte as its own code point through the default case. Output is exactly one
// unit per byte, so no truncation is needed.
std::optional<QString> decodeSingleByte(const UInt8* p, size_t n, Form form) {
    QString text(static_cast<qsizetype>(n), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (size_t i = 0; i < n; ++i) {
        const UInt8 b = p[i];
        char16_t c = b;
        if (b >= 0x80) {
            switch (form) {
            case Form::ASCII:
                return std::nullopt;
            case Form::MacRoman:
                c = kMacRomanHigh[b - 0x80];
                break;
            case Form::WindowsLatin1:
                c = kWindowsLatin1High[b - 0x80];
                if (c == 0) return std::nullopt;
                break;
            default:
                break;
            }
        }
        out[i] = c;
    }
    return text;
}

// The external flag lets a leading byte-order mark be removed. For UTF-16 and UTF-32 the mark also
// overrides the order that infoFor gave: UTF16LE input starting FE FF reads be as 0xFEFF and is
// decoded big-endian. Without a mark, the encoding's own order stays.
std::optional<QString> decode(const UInt8* p, size_t n, CFStringEncoding enc, bool external) {
    EncodingInfo info = infoFor(enc);
    switch (info.form) {
    case Form::Invalid:
        return std::nullopt;
    case Form::UTF8:
        if (external && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
        return decodeUTF8(p, n);
    case Form::UTF16:
    case Form::UTF32: {
        const int width = info.form == Form::UTF16 ? 2 : 4;
        if (external && n >= static_cast<size_t>(width)) {
            const UInt32 be = readUnit(p, width, true);
            const UInt32 le = readUnit(p, width, false);
            if (be == 0xFEFF || le == 0xFEFF) {
                info.bigEndian = be == 0xFEFF;
                p += width;
                n -= width;
            }
        }
        return decodeWide(p, n, width, info.bigEndian);
    }
    default:
        return decodeSingleByte(p, n, info.form);
    }
}

// Returns the byte for cp, or -1 when there is none. ASCII reaches the default case for anything
// at or above 0x80. The zero entries in the Windows table never match, because cp is at least 0x80
// by then. The table search is linear.
int encodeSingleByte(char32_t cp, Form form) {
    if (cp < 0x80) return static_cast<int>(cp);
    switch (form) {
    case Form::Latin1:
        return cp < 0x100 ? static_cast<int>(cp) : -1;
    case Form::MacRoman:
    case Form::WindowsLatin1: {
        if (cp > 0xFFFF) return -1;
        const auto& table = form == Form::MacRoman ? kMacRomanHigh : kWindowsLatin1High;
        for (int i = 0; i < 128; ++i)
            if (table[i] == cp) return 0x80 + i;
        return -1;
    }
    default:
        return -1;
    }
}

// This is the reverse of readUnit: it writes the low width bytes of v in the order asked for.
void putUnit(UInt8* out, UInt32 v, int width, bool bigEndian) {
    for (int k = 0; k < width; ++k) {
        const int shift = 8 * (bigEndian ? width - 1 - k : k);
        out[k] = static_cast<UInt8>(v >> shift);
    }
}

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Code points below U+0300 count as non-combining without asking ICU.
bool isCombining(char32_t cp) {
    return cp >= 0x300 && u_getCombiningClass(static_cast<UChar32>(cp)) != 0;
}

} // namespace

// A negative count, or null bytes with a nonzero count, gives null. Null bytes with a zero count
// decode from kNone, so decode always gets a real pointer. Any decode failure also returns null.
CFStringRef CFStringCreateWithBytes(const UInt8* bytes, CFIndex count, CFStringEncoding enc,
                                    Boolean isExternalRepresentation) {
    if (count < 0 || (!bytes && count > 0)) return nullptr;
    static const UInt8 kNone = 0;
    std::optional<QString> text =
        decode(bytes ? bytes : &kNone, static_cast<size_t>(count), enc, isExternalRepresentation);
    if (!text) return nullptr;
    return new CFStringObj(std::move(*text));
}

// The length is taken with strlen, so the text ends at the first NUL byte. It is never treated as
// external, so a leading byte-order mark is kept as text.
CFStringRef CFStringCreateWithCString(const char* text, CFStringEncoding enc) {
    if (!text) return nullptr;
    return CFStringCreateWithBytes(reinterpret_cast<const UInt8*>(text),
                                   static_cast<CFIndex>(std::strlen(text)), enc, false);
}

// When the text does not decode, s is left unchanged and no error is reported.
void CFStringAppendCString(CFMutableStringRef s, const char* text, CFStringEncoding enc) {
    if (!s || !s->isMutable() || !text) return;
    std::optional<QString> decoded =
        decode(reinterpret_cast<const UInt8*>(text), std::strlen(text), enc, false);
    if (decoded) s->text().append(*decoded);
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding enc) {
    return infoFor(enc).form != Form::Invalid;
}

// Returns the count of UTF-16 units consumed, and reports the bytes produced through usedBufLen. A
// null buffer only measures the output. Conversion stops at the first piece that does not fit, or
// at an unencodable character when lossByte is 0.
CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding enc, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
    CFIndex used = 0;
    CFIndex converted = 0;
    const EncodingInfo info = infoFor(enc);
    if (!s || info.form == Form::Invalid) {
        if (usedBufLen) *usedBufLen = 0;
        return 0;
    }
    const QString& text = s->text();
    const CFIndex length = text.size();
    const CFIndex begin = std::clamp<CFIndex>(range.location, 0, length);
    // The range is clamped into the string: with length 5, location 3 and length 10 it gives begin
    // 3 and end 5.
    const CFIndex end = std::clamp<CFIndex>(begin + std::max<CFIndex>(range.length, 0), begin, length);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const bool counting = buffer == nullptr;
    const int width = info.form == Form::UTF16 ? 2 : info.form == Form::UTF32 ? 4 : 1;

    auto put = [&](const UInt8* bytes, CFIndex n) {
        if (!counting) {
            if (used + n > maxBufLen) return false;
            std::memcpy(buffer + used, bytes, static_cast<size_t>(n));
        }
        used += n;
        return true;
    };

    // Only the generic UTF-16 and UTF-32 forms get a mark, and only for external output. If the
    // mark does not fit, the call returns 0 before anything else is converted.
    if (isExternalRepresentation && info.writesBOM) {
        UInt8 bom[4];
        putUnit(bom, 0xFEFF, width, info.bigEndian);
        if (!put(bom, width)) {
            if (usedBufLen) *usedBufLen = 0;
            return 0;
        }
    }

    CFIndex i = begin;
    while (i < end) {
        CFIndex consumed = 1;
        char32_t cp = units[i];
        // A pair is joined only when both halves lie inside the range. A lone or split surrogate
        // stays a single unit, which UTF-8 and UTF-32 then count as lost.
        if (isHigh(units[i]) && i + 1 < end && isLow(units[i + 1])) {
            cp = 0x10000 + ((char32_t(units[i]) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            consumed = 2;
        }
        UInt8 out[4];
        CFIndex n = 0;
        bool lost = false;
        switch (info.form) {
        case Form::UTF8:
            if (!isScalarValue(cp)) {
                lost = true;
            } else if (cp < 0x80) {
                out[n++] = static_cast<UInt8>(cp);
            } else if (cp < 0x800) {
                out[n++] = static_cast<UInt8>(0xC0 | (cp >> 6));
                out[n++] = static_cast<UInt8>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out[n++] = static_cast<UInt8>(0xE0 | (cp >> 12));
                out[n++] = static_cast<UInt8>(0x80 | ((cp >> 6) & 0x3F));
                out[n++] = static_cast<UInt8>(0x80 | (cp & 0x3F));
            } else {
                out[n++] = static_cast<UInt8>(0xF0 | (cp >> 18));
                out[n++] = static_cast<UInt8>(0x80 | ((cp >> 12) & 0x3F));
                out[n++] = static_cast<UInt8>(0x80 | ((cp >> 6) & 0x3F));
                out[n++] = static_cast<UInt8>(0x80 | (cp & 0x3F));
            }
            break;
        case Form::UTF16:
            // UTF-16 output copies the stored units as they are, lone surrogates included, so this
            // branch never loses a character.
            putUnit(out, units[i], 2, info.bigEndian);
            n = 2;
            if (consumed == 2) {
                putUnit(out + 2, units[i + 1], 2, info.bigEndian);
                n = 4;
            }
            break;
        case Form::UTF32:
            if (isScalarValue(cp)) {
                putUnit(out, cp, 4, info.bigEndian);
                n = 4;
            } else {
                lost = true;
            }
            break;
        default: {
            int byte = encodeSingleByte(cp, info.form);
            // Decomposed text (as file names often are) still fits an 8-bit
            // encoding when base and mark compose to one of its characters.
            const bool single = consumed == 1;
            // Example: 'e' (0x65) followed by U+0301 composes to U+00E9, which is 0xE9 in Latin 1,
            // so both units are consumed for one byte. Characters built from a surrogate pair are
            // never composed.
            while (single && i + consumed < end && isCombining(units[i + consumed])) {
                const QString composed = QString(QChar(char16_t(cp)))
                                             .append(QChar(units[i + consumed]))
                                             .normalized(QString::NormalizationForm_C);
                // The loop stops when the pair does not compose to one unit or the result has no
                // byte; the mark is then converted on its own.
                if (composed.size() != 1) break;
                const int b = encodeSingleByte(composed[0].unicode(), info.form);
                if (b < 0) break;
                // Further marks may compose onto the new base as well.
                byte = b;
                cp = composed[0].unicode();
                ++consumed;
            }
            if (byte < 0) {
                lost = true;
            } else {
                out[n++] = static_cast<UInt8>(byte);
            }
            break;
        }
        }
        if (lost) {
            // With a lossByte of 0, conversion stops here and the character is not counted as
            // converted.
            if (lossByte == 0) break;
            // The loss byte is written at the encoding's unit width, so for UTF-32 it takes four
            // bytes.
            putUnit(out, lossByte, width, info.bigEndian);
            n = width;
        }
        // A piece is written whole or not at all, so a full buffer never holds half a character.
        if (!put(out, n)) break;
        converted += consumed;
        i += consumed;
    }
    if (usedBufLen) *usedBufLen = used;
    return converted;
}

// One byte is held back for the terminator. With lossByte 0, conversion stops at the first
// character the encoding cannot hold.
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding enc) {
    if (!buffer || bufferSize <= 0) return false;
    // The buffer is emptied before the null check, so the caller gets an empty string on that
    // failure too.
    buffer[0] = 0;
    if (!s) return false;
    const CFIndex length = s->text().size();
    CFIndex used = 0;
    const CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, length), enc, 0, false,
                                               reinterpret_cast<UInt8*>(buffer), bufferSize - 1, &used);
    // Always terminated; a short result ends on a character boundary.
    buffer[used] = 0;
    // True only when every unit of the string was converted.
    return converted == length;
}
