// printf-style formatting into CF strings, with "%@" for any CF value.
//
// The format is parsed here, one conversion at a time. Only a rebuilt single
// conversion ever reaches the C library, with exactly the one value it needs,
// so no format can make snprintf read an argument it was not given or write
// through "%n". Positional arguments ("%2$d") are supported: every slot's type
// is collected first, the va_list is then read once in slot order, and only
// then is the text built.

#include "platform/cf/CFString.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

// Slots beyond this are refused: a stray "%99999999$d" must not size a table.
constexpr int kMaxSlot = 4096;
// Widths and precisions beyond this are refused (or clamped when they come
// from an argument): nobody formats a field of a million characters.
constexpr int kMaxField = 1 << 20;

enum class Length { None, hh, h, l, ll, z, j, t, L };

// How a slot's value is read from the va_list.
enum class ArgKind { None, Int, Long, LongLong, Size, IntMax, PtrDiff, Double, LongDouble, Pointer };

enum class ArgClass { None, Integer, Float, Pointer };

ArgClass ClassOf(ArgKind kind) {
    switch (kind) {
    case ArgKind::None:
        return ArgClass::None;
    case ArgKind::Double:
    case ArgKind::LongDouble:
        return ArgClass::Float;
    case ArgKind::Pointer:
        return ArgClass::Pointer;
    default:
        return ArgClass::Integer;
    }
}

struct ArgValue {
    ArgKind kind = ArgKind::None;
    long long i = 0;
    long double f = 0;
    const void* p = nullptr;
};

struct Conversion {
    int slot = 0; // 1-based slot of the value
    std::string flags;
    int width = -1; // -1: none
    int widthSlot = 0;
    int precision = -1; // -1: none
    int precisionSlot = 0;
    Length length = Length::None;
    char conv = 0;
};

// One piece of the parsed format: literal text or a conversion.
struct Piece {
    QString literal;
    bool isConversion = false;
    Conversion cv;
};

bool IsFloatConv(char c) {
    return std::strchr("fFeEgGaA", c) != nullptr;
}

ArgKind KindOf(char conv, Length length) {
    if (IsFloatConv(conv)) return length == Length::L ? ArgKind::LongDouble : ArgKind::Double;
    if (conv == 's' || conv == 'p' || conv == '@') return ArgKind::Pointer;
    if (conv == 'c') return ArgKind::Int;
    switch (length) {
    case Length::l:
        return ArgKind::Long;
    case Length::ll:
    case Length::L:
        return ArgKind::LongLong;
    case Length::z:
        return ArgKind::Size;
    case Length::j:
        return ArgKind::IntMax;
    case Length::t:
        return ArgKind::PtrDiff;
    default:
        return ArgKind::Int;
    }
}

// Reads a decimal number at pos; -1 when there is none, -2 when it is too
// large to be sensible.
int ReadNumber(const QString& fmt, qsizetype& pos, int limit) {
    if (pos >= fmt.size() || fmt[pos] < u'0' || fmt[pos] > u'9') return -1;
    long long v = 0;
    while (pos < fmt.size() && fmt[pos] >= u'0' && fmt[pos] <= u'9') {
        if (v <= limit) v = v * 10 + (fmt[pos].unicode() - u'0');
        ++pos;
    }
    return v > limit ? -2 : static_cast<int>(v);
}

// Reads "n$" at pos; 0 when there is none, -1 when the slot is out of range.
int ReadSlot(const QString& fmt, qsizetype& pos) {
    qsizetype p = pos;
    int n = ReadNumber(fmt, p, kMaxSlot);
    if (n == -1 || p >= fmt.size() || fmt[p] != u'$') return 0;
    if (n < 1) return -1;
    pos = p + 1;
    return n;
}

// Parses one conversion starting after its '%'. False when it is not one we
// know; the caller then keeps its text as it stands.
bool ParseConversion(const QString& fmt, qsizetype& pos, int& nextSlot, Conversion& cv) {
    const int slot = ReadSlot(fmt, pos);
    if (slot < 0) return false;

    while (pos < fmt.size() && fmt[pos].unicode() < 0x80 && fmt[pos] != u'\0' &&
           std::strchr("-+ #0'", static_cast<char>(fmt[pos].unicode()))) {
        cv.flags += static_cast<char>(fmt[pos].unicode());
        ++pos;
    }

    if (pos < fmt.size() && fmt[pos] == u'*') {
        ++pos;
        const int s = ReadSlot(fmt, pos);
        if (s < 0) return false;
        cv.widthSlot = s ? s : nextSlot++;
    } else {
        cv.width = ReadNumber(fmt, pos, kMaxField);
        if (cv.width == -2) return false;
    }

    if (pos < fmt.size() && fmt[pos] == u'.') {
        ++pos;
        if (pos < fmt.size() && fmt[pos] == u'*') {
            ++pos;
            const int s = ReadSlot(fmt, pos);
            if (s < 0) return false;
            cv.precisionSlot = s ? s : nextSlot++;
        } else {
            cv.precision = ReadNumber(fmt, pos, kMaxField);
            if (cv.precision == -2) return false;
            if (cv.precision == -1) cv.precision = 0; // "%.f" means precision 0
        }
    }

    auto at = [&](qsizetype i) { return i < fmt.size() ? fmt[i].unicode() : char16_t(0); };
    switch (at(pos)) {
    case u'h':
        cv.length = at(pos + 1) == u'h' ? Length::hh : Length::h;
        pos += cv.length == Length::hh ? 2 : 1;
        break;
    case u'l':
        cv.length = at(pos + 1) == u'l' ? Length::ll : Length::l;
        pos += cv.length == Length::ll ? 2 : 1;
        break;
    case u'q':
        cv.length = Length::ll;
        ++pos;
        break;
    case u'z':
        cv.length = Length::z;
        ++pos;
        break;
    case u'j':
        cv.length = Length::j;
        ++pos;
        break;
    case u't':
        cv.length = Length::t;
        ++pos;
        break;
    case u'L':
        cv.length = Length::L;
        ++pos;
        break;
    default:
        break;
    }

    const char16_t c = at(pos);
    if (c == 0 || c >= 0x80 || !std::strchr("diuoxXcsfFeEgGaAp@", static_cast<char>(c))) return false;
    cv.conv = static_cast<char>(c);
    ++pos;
    cv.slot = slot ? slot : nextSlot++;
    return true;
}

// Bytes from the C side read as UTF-8, or as Windows Latin 1 when they are
// not valid UTF-8 (then ISO Latin 1, which takes every byte).
QString DecodeBytes(const char* bytes, size_t count) {
    if (count == 0) return QString();
    const auto* b = reinterpret_cast<const UInt8*>(bytes);
    const auto n = static_cast<CFIndex>(count);
    for (CFStringEncoding enc : {kCFStringEncodingUTF8, kCFStringEncodingWindowsLatin1}) {
        if (CFStringRef s = CFStringCreateWithBytes(b, n, enc, false)) {
            QString text = s->text();
            CFRelease(s);
            return text;
        }
    }
    return QString::fromLatin1(bytes, static_cast<qsizetype>(count));
}

// Length of bytes cut to at most max, without leaving half a UTF-8 sequence
// at the end.
size_t CutUtf8(const char* bytes, size_t max) {
    size_t n = strnlen(bytes, max);
    if (n == max && bytes[n] != '\0') {
        for (size_t back = 1; back <= 3 && back <= n; ++back) {
            const auto b = static_cast<unsigned char>(bytes[n - back]);
            if ((b & 0xC0) == 0x80) continue; // continuation byte: keep looking for the lead
            const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (need > back) n -= back;
            break;
        }
    }
    return n;
}

void Pad(QString& text, const Conversion& cv) {
    if (cv.width <= text.size()) return;
    const QString fill(cv.width - text.size(), u' ');
    if (cv.flags.find('-') != std::string::npos)
        text += fill;
    else
        text.prepend(fill);
}

// snprintf of one rebuilt conversion and one value.
template <class T>
QString FormatOne(const std::string& cformat, T value) {
    char small[128];
    int r = std::snprintf(small, sizeof small, cformat.c_str(), value);
    if (r < 0) return QString();
    if (static_cast<size_t>(r) < sizeof small) return DecodeBytes(small, static_cast<size_t>(r));
    std::string big(static_cast<size_t>(r) + 1, '\0');
    r = std::snprintf(big.data(), big.size(), cformat.c_str(), value);
    return r < 0 ? QString() : DecodeBytes(big.data(), static_cast<size_t>(r));
}

std::string RebuiltConversion(const Conversion& cv, const char* length, char conv) {
    std::string s = "%" + cv.flags;
    if (cv.width >= 0) s += std::to_string(cv.width);
    if (cv.precision >= 0) s += "." + std::to_string(cv.precision);
    s += length;
    s += conv;
    return s;
}

long long SignedAs(long long raw, Length length) {
    switch (length) {
    case Length::hh:
        return static_cast<signed char>(raw);
    case Length::h:
        return static_cast<short>(raw);
    case Length::None:
        return static_cast<int>(raw);
    case Length::l:
        return static_cast<long>(raw);
    case Length::z:
        return static_cast<ssize_t>(raw);
    case Length::j:
        return static_cast<intmax_t>(raw);
    case Length::t:
        return static_cast<ptrdiff_t>(raw);
    default:
        return raw;
    }
}

unsigned long long UnsignedAs(long long raw, Length length) {
    switch (length) {
    case Length::hh:
        return static_cast<unsigned char>(raw);
    case Length::h:
        return static_cast<unsigned short>(raw);
    case Length::None:
        return static_cast<unsigned int>(raw);
    case Length::l:
        return static_cast<unsigned long>(raw);
    case Length::z:
        return static_cast<size_t>(raw);
    case Length::j:
        return static_cast<uintmax_t>(raw);
    case Length::t:
        return static_cast<size_t>(static_cast<ptrdiff_t>(raw));
    default:
        return static_cast<unsigned long long>(raw);
    }
}

QString FormatValue(Conversion cv, const ArgValue& v) {
    switch (cv.conv) {
    case 'd':
    case 'i':
        return FormatOne(RebuiltConversion(cv, "ll", cv.conv), SignedAs(v.i, cv.length));
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return FormatOne(RebuiltConversion(cv, "ll", cv.conv), UnsignedAs(v.i, cv.length));
    case 'c': {
        if (cv.length == Length::l) {
            const auto cp = static_cast<char32_t>(v.i);
            QString text =
                cp && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) ? QString::fromUcs4(&cp, 1) : QString();
            Pad(text, cv);
            return text;
        }
        cv.precision = -1;
        return FormatOne(RebuiltConversion(cv, "", 'c'), static_cast<int>(static_cast<unsigned char>(v.i)));
    }
    case 's': {
        QString text;
        if (!v.p) {
            text = QStringLiteral("(null)");
            if (cv.precision >= 0) text.truncate(cv.precision);
        } else if (cv.length == Length::l) {
            const auto* w = static_cast<const wchar_t*>(v.p);
            const size_t n = cv.precision >= 0 ? wcsnlen(w, static_cast<size_t>(cv.precision)) : wcslen(w);
            text = QString::fromWCharArray(w, static_cast<qsizetype>(n));
        } else {
            const auto* bytes = static_cast<const char*>(v.p);
            const size_t n =
                cv.precision >= 0 ? CutUtf8(bytes, static_cast<size_t>(cv.precision)) : std::strlen(bytes);
            text = DecodeBytes(bytes, n);
        }
        Pad(text, cv);
        return text;
    }
    case 'p': {
        // Written as "0x..." for every value, null included ("0x0").
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v.p)));
        QString text = QString::fromLatin1(buf);
        Pad(text, cv);
        return text;
    }
    case '@': {
        QString text = QStringLiteral("(null)");
        if (v.p) {
            CFStringRef desc = CFCopyDescription(static_cast<CFTypeRef>(v.p));
            text = CFStringToQString(desc);
            if (desc) CFRelease(desc);
        }
        if (cv.precision >= 0) text.truncate(cv.precision);
        Pad(text, cv);
        return text;
    }
    default: // the floating conversions
        if (v.kind == ArgKind::LongDouble) return FormatOne(RebuiltConversion(cv, "L", cv.conv), v.f);
        return FormatOne(RebuiltConversion(cv, "", cv.conv), static_cast<double>(v.f));
    }
}

std::vector<Piece> ParseFormat(const QString& fmt) {
    std::vector<Piece> pieces;
    QString literal;
    int nextSlot = 1;
    qsizetype i = 0;
    while (i < fmt.size()) {
        if (fmt[i] != u'%') {
            literal += fmt[i++];
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == u'%') {
            literal += u'%';
            i += 2;
            continue;
        }
        qsizetype pos = i + 1;
        Conversion cv;
        int slotsBefore = nextSlot;
        if (!ParseConversion(fmt, pos, nextSlot, cv)) {
            // Not a conversion: its text stands, and it takes no argument.
            nextSlot = slotsBefore;
            const qsizetype end = std::min(pos + 1, fmt.size());
            literal += fmt.mid(i, end - i);
            i = end;
            continue;
        }
        if (!literal.isEmpty()) pieces.push_back(Piece{std::move(literal), false, {}});
        literal.clear();
        pieces.push_back(Piece{QString(), true, cv});
        i = pos;
    }
    if (!literal.isEmpty()) pieces.push_back(Piece{std::move(literal), false, {}});
    return pieces;
}

// The kind each slot is read as. A slot that two conversions use keeps the
// first use's kind.
void NoteSlot(std::vector<ArgKind>& kinds, int slot, ArgKind kind) {
    if (slot < 1) return;
    if (kinds.size() < static_cast<size_t>(slot) + 1)
        kinds.resize(static_cast<size_t>(slot) + 1, ArgKind::None);
    if (kinds[static_cast<size_t>(slot)] == ArgKind::None) kinds[static_cast<size_t>(slot)] = kind;
}

// Reads the slots in order. A slot no conversion names cannot be skipped (its
// type is unknown), so reading stops there and later slots stay unread.
std::vector<ArgValue> FetchArguments(const std::vector<ArgKind>& kinds, va_list args) {
    std::vector<ArgValue> values(kinds.size());
    for (size_t slot = 1; slot < kinds.size(); ++slot) {
        ArgValue& v = values[slot];
        v.kind = kinds[slot];
        switch (v.kind) {
        case ArgKind::None:
            return values;
        case ArgKind::Int:
            v.i = va_arg(args, int);
            break;
        case ArgKind::Long:
            v.i = va_arg(args, long);
            break;
        case ArgKind::LongLong:
            v.i = va_arg(args, long long);
            break;
        case ArgKind::Size:
            v.i = static_cast<long long>(va_arg(args, size_t));
            break;
        case ArgKind::IntMax:
            v.i = static_cast<long long>(va_arg(args, intmax_t));
            break;
        case ArgKind::PtrDiff:
            v.i = static_cast<long long>(va_arg(args, ptrdiff_t));
            break;
        case ArgKind::Double:
            v.f = va_arg(args, double);
            break;
        case ArgKind::LongDouble:
            v.f = va_arg(args, long double);
            break;
        case ArgKind::Pointer:
            v.p = va_arg(args, const void*);
            break;
        }
    }
    return values;
}

QString FormatToQString(CFStringRef format, va_list arguments) {
    if (!format) return QString();
    const std::vector<Piece> pieces = ParseFormat(format->text());

    std::vector<ArgKind> kinds(1, ArgKind::None);
    for (const Piece& piece : pieces) {
        if (!piece.isConversion) continue;
        const Conversion& s = piece.cv;
        NoteSlot(kinds, s.widthSlot, ArgKind::Int);
        NoteSlot(kinds, s.precisionSlot, ArgKind::Int);
        NoteSlot(kinds, s.slot, KindOf(s.conv, s.length));
    }

    va_list args;
    va_copy(args, arguments);
    const std::vector<ArgValue> values = FetchArguments(kinds, args);
    va_end(args);

    // The value of a slot, when it was read and holds the class wanted.
    auto valueAt = [&](int slot, ArgClass wanted) -> const ArgValue* {
        if (slot < 1 || static_cast<size_t>(slot) >= values.size()) return nullptr;
        const ArgValue& v = values[static_cast<size_t>(slot)];
        return ClassOf(v.kind) == wanted ? &v : nullptr;
    };

    QString out;
    for (const Piece& piece : pieces) {
        if (!piece.isConversion) {
            out += piece.literal;
            continue;
        }
        Conversion cv = piece.cv;
        if (cv.widthSlot) {
            const ArgValue* w = valueAt(cv.widthSlot, ArgClass::Integer);
            if (!w) continue;
            long long width = static_cast<int>(w->i);
            if (width < 0) {
                cv.flags += '-';
                width = -width;
            }
            cv.width = static_cast<int>(std::min<long long>(width, kMaxField));
        }
        if (cv.precisionSlot) {
            const ArgValue* p = valueAt(cv.precisionSlot, ArgClass::Integer);
            if (!p) continue;
            const int precision = static_cast<int>(p->i);
            cv.precision = precision < 0 ? -1 : std::min(precision, kMaxField);
        }
        // A value that was not read, or was read as another class because an
        // earlier conversion named its slot differently, writes nothing.
        const ArgValue* v = valueAt(cv.slot, ClassOf(KindOf(cv.conv, cv.length)));
        if (!v) continue;
        out += FormatValue(cv, *v);
    }
    return out;
}

} // namespace

CFStringRef CFStringCreateWithFormatAndArguments(CFTypeRef, CFStringRef format, va_list arguments) {
    return CFStringCreateWithQString(FormatToQString(format, arguments));
}

CFStringRef CFStringCreateWithFormat(CFTypeRef formatOptions, CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    CFStringRef s = CFStringCreateWithFormatAndArguments(formatOptions, format, args);
    va_end(args);
    return s;
}

void CFStringAppendFormat(CFMutableStringRef s, CFTypeRef, CFStringRef format, ...) {
    if (!s || !s->isMutable() || !format) return;
    va_list args;
    va_start(args, format);
    const QString text = FormatToQString(format, args);
    va_end(args);
    s->text() += text;
}
