// Property lists written as XML 1.0 and read from XML or "bplist00" data.
// Readers trust nothing in their input: every offset, count and reference of
// a binary list is checked against the data before it is used, reference
// cycles, runaway nesting and shared values that would expand far beyond the
// data's size fail, and a failure is a null result with an error, never a
// partial value.

#include "platform/cf/CFPropertyList.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QByteArray>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFXMLTree.h"

// The domain and user-info key that createError puts on every error raised by the readers and the
// writer.
const CFStringRef kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorDebugDescriptionKey = CFSTR("NSDebugDescription");

namespace {

// Nesting deeper than this is refused, on reading and on writing.
constexpr int kMaxDepth = 512;

// Deleter for unique_ptr that releases one CF reference and skips null. An Owned therefore drops
// its reference on any early return, unless release() hands it to the caller.
struct Releaser {
    void operator()(CFTypeRef ref) const {
        if (ref) CFRelease(ref);
    }
};
using Owned = std::unique_ptr<const CFObject, Releaser>;

// The error retains the dictionary, so the local references to the dictionary and the string are
// released once the error exists.
CFErrorRef createError(CFIndex code, const QString& text) {
    CFStringRef description = CFStringCreateWithQString(text);
    CFTypeRef key = kCFErrorDebugDescriptionKey;
    CFTypeRef value = description;
    CFDictionaryRef info = CFDictionaryCreate(&key, &value, 1);
    CFErrorRef error = CFErrorCreate(kCFErrorDomainCocoa, code, info);
    CFRelease(info);
    CFRelease(description);
    return error;
}

// ---------------------------------------------------------------------------
// Calendar arithmetic for the UTC dates of the XML form.

constexpr SInt64 kSecondsPerDay = 86400;

// Days since 1970-01-01 for a proleptic Gregorian date. Years are counted from March so the leap
// day falls at a year's end, and each 400-year era is 146097 days. Trace for 1970-01-01: y becomes
// 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0.
SInt64 daysFromCivil(SInt64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const SInt64 era = (y >= 0 ? y : y - 399) / 400;
    const SInt64 yoe = y - era * 400;
    const SInt64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const SInt64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil. Adding 719468 moves day 0 to 0000-03-01, the start of an era.
void civilFromDays(SInt64 z, SInt64& y, unsigned& m, unsigned& d) {
    z += 719468;
    const SInt64 era = (z >= 0 ? z : z - 146096) / 146097;
    const SInt64 doe = z - era * 146097;
    const SInt64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const SInt64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const SInt64 mp = (5 * doy + 2) / 153;
    d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

QByteArray isoDate(CFAbsoluteTime at) {
    // Converts to whole seconds since 1970. Fractions are dropped, so 0.9 s past a minute is
    // written as that minute.
    const double unix = std::floor(at + kCFAbsoluteTimeIntervalSince1970);
    // Non-finite or huge times are written as a fixed earliest date. This keeps the int64
    // conversion defined and the year within a few digits.
    if (!std::isfinite(unix) || std::fabs(unix) > 1e15) return "0001-01-01T00:00:00Z";
    const SInt64 total = static_cast<SInt64>(unix);
    SInt64 days = total / kSecondsPerDay;
    SInt64 secs = total % kSecondsPerDay;
    // C++ division truncates toward zero, so negative totals need a borrow. For example, a total
    // of -1 starts as 0 days and -1 s, becomes day -1 at 86399 s, and is written
    // 1969-12-31T23:59:59Z.
    if (secs < 0) secs += kSecondsPerDay, --days;
    SInt64 y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
             static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

// "YYYY-MM-DDTHH:MM:SSZ"; fractions of a second and a missing "Z" pass.
bool parseIsoDate(const QString& text, CFAbsoluteTime& at) {
    // sscanf needs all six fields. %n records how many characters were consumed, so any trailing
    // text can be inspected.
    const QByteArray s = text.trimmed().toLatin1();
    int y, mo, d, h, mi;
    double sec;
    int used = 0;
    if (sscanf(s.constData(), "%d-%d-%dT%d:%d:%lf%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6) return false;
    const QByteArray rest = s.mid(used);
    // Only a "Z" may follow the seconds. An offset such as "+01:00" makes the date malformed.
    if (!rest.isEmpty() && rest != "Z") return false;
    // A seconds value up to but below 61 admits a leap second of 60.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec >= 61)
        return false;
    const SInt64 days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    at = static_cast<double>(days * kSecondsPerDay + h * 3600 + mi * 60) + sec -
         kCFAbsoluteTimeIntervalSince1970;
    return true;
}

// ---------------------------------------------------------------------------
// XML writer

// The writer is bounded as the reader is: values held more than once are
// written out in full at each place, so a small list whose values share each
// other could write gigabytes. What is written may pass its floor only by a
// few times what its distinct values write the first time they are met; a
// list without shared values writes exactly that.
constexpr qsizetype kWriteFloor = qsizetype(16) << 20;
constexpr qsizetype kWriteFactor = 8;

// write() wraps writeValue() with the size accounting, and writeValue() emits one value, recursing
// through write() for each child. i_out accumulates the text and i_error keeps the first failure.
// Callers discard i_out when write() returns false.
class XMLWriter {
public:
    bool write(CFTypeRef value, int depth);
    QByteArray i_out;
    QString i_error;

private:
    bool writeValue(CFTypeRef value, int depth);
    // Every non-null value met so far. A value met again adds no distinct bytes.
    std::unordered_set<CFTypeRef> i_seen;
    // Bytes the values met for the first time wrote for themselves.
    qsizetype i_distinct = 0;
    // For each value being written, the bytes its children wrote so far.
    std::vector<qsizetype> i_childBytes;
    void indent(int depth) { i_out.append(depth, '\t'); }
    void appendEscaped(CFStringRef s);
    // The first message is kept, so failures reported on the way back up cannot hide the cause.
    bool fail(const QString& why) {
        if (i_error.isEmpty()) i_error = why;
        return false;
    }
    // Only the containers on the current path. A value nested inside itself fails, while one
    // merely shared between siblings is written again.
    std::vector<CFTypeRef> i_open; // containers being written, to catch cycles
};

// Works on UTF-8 bytes. Bytes from 0x80 up pass through unchanged, so multibyte characters stay
// intact.
void XMLWriter::appendEscaped(CFStringRef s) {
    const QByteArray utf8 = CFStringToQString(s).toUtf8();
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            i_out += "&amp;";
            break;
        case '<':
            i_out += "&lt;";
            break;
        case '>':
            i_out += "&gt;";
            break;
        case '\r':
            // A literal CR would come back as LF from a conforming reader.
            i_out += "&#13;";
            break;
        default:
            // Tab and LF are legal XML 1.0 text and stay literal.
            if (u < 0x20 && c != '\t' && c != '\n') {
                // Not representable in XML 1.0; kept as a reference so our reader gets
                // it back.
                char buf[8];
                // For example, byte 0x01 is written as "&#x1;".
                snprintf(buf, sizeof buf, "&#x%X;", u);
                i_out += buf;
            } else {
                i_out += c;
            }
        }
    }
}

bool XMLWriter::write(CFTypeRef value, int depth) {
    const qsizetype start = i_out.size();
    // Only the first meeting of a value counts toward i_distinct. A null value is never recorded.
    const bool first = value && i_seen.insert(value).second;
    i_childBytes.push_back(0);
    const bool ok = writeValue(value, depth);
    const qsizetype children = i_childBytes.back();
    i_childBytes.pop_back();
    const qsizetype written = i_out.size() - start;
    // The parent's child count includes this value's whole output, shared or not, so the parent's
    // own share stays exact.
    if (!i_childBytes.empty()) i_childBytes.back() += written;
    // A value met for the first time credits only the bytes it wrote itself. For example, an array
    // writing 100 bytes, 80 of them by its children, adds 20.
    if (first) i_distinct += written - children;
    // The limit is checked after every value. Any header already in i_out counts against it too.
    if (ok && i_out.size() > kWriteFloor + kWriteFactor * i_distinct)
        return fail(QStringLiteral("The property list expands beyond its size"));
    return ok;
}

bool XMLWriter::writeValue(CFTypeRef value, int depth) {
    // A null value fails before any indentation is written.
    if (!value) return fail(QStringLiteral("A property list cannot hold a null value"));
    if (depth > kMaxDepth) return fail(QStringLiteral("The property list is nested too deeply"));
    indent(depth);
    // Leaf types return from inside the switch. Arrays and dictionaries break out to the container
    // code below.
    switch (CFGetTypeID(value)) {
    case kCFTypeIDString:
        i_out += "<string>";
        appendEscaped(static_cast<CFStringRef>(value));
        i_out += "</string>\n";
        return true;
    case kCFTypeIDNumber: {
        auto n = static_cast<CFNumberRef>(value);
        char buf[64];
        if (!n->isFloat()) {
            snprintf(buf, sizeof buf, "<integer>%lld</integer>\n", static_cast<long long>(n->asInt64()));
        } else {
            const double d = n->asDouble();
            // NaN and the infinities are written as the words the reader accepts.
            if (std::isnan(d))
                snprintf(buf, sizeof buf, "<real>nan</real>\n");
            else if (std::isinf(d))
                snprintf(buf, sizeof buf, "<real>%cinfinity</real>\n", d < 0 ? '-' : '+');
            else
                snprintf(buf, sizeof buf, "<real>%.17g</real>\n", d);
        }
        i_out += buf;
        return true;
    }
    case kCFTypeIDBoolean:
        i_out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n";
        return true;
    case kCFTypeIDDate:
        // The date is written at whole-second precision, since isoDate drops fractions.
        i_out += "<date>" + isoDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value))) + "</date>\n";
        return true;
    case kCFTypeIDData: {
        auto data = static_cast<CFDataRef>(value);
        // The base64 text is broken into lines of 76 characters, each indented to the element's
        // depth. The reader strips that whitespace again.
        const QByteArray b64 = QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                          static_cast<qsizetype>(CFDataGetLength(data)))
                                   .toBase64();
        i_out += "<data>\n";
        for (qsizetype at = 0; at < b64.size(); at += 76) {
            indent(depth);
            i_out += b64.mid(at, 76);
            i_out += '\n';
        }
        indent(depth);
        i_out += "</data>\n";
        return true;
    }
    case kCFTypeIDArray:
    case kCFTypeIDDictionary:
        break;
    default: {
        // Other types fail with their type name. Owned releases the copied description.
        Owned name(CFCopyTypeIDDescription(CFGetTypeID(value)));
        return fail(QStringLiteral("A property list cannot hold a value of type %1")
                        .arg(CFStringToQString(static_cast<CFStringRef>(name.get()))));
    }
    }
    // The cycle check is linear in depth, and kMaxDepth bounds the depth.
    for (CFTypeRef open : i_open)
        if (open == value) return fail(QStringLiteral("The property list contains itself"));
    i_open.push_back(value);
    bool ok = true;
    if (auto array = CFCast<CFArrayObj>(value)) {
        if (array->values().empty()) {
            i_out += "<array/>\n";
        } else {
            i_out += "<array>\n";
            for (CFTypeRef v : array->values())
                if (!(ok = write(v, depth + 1))) break;
            indent(depth);
            i_out += "</array>\n";
        }
    } else {
        auto dict = static_cast<CFDictionaryRef>(value);
        // The entries are copied so that sorting leaves the dictionary's own order alone. All keys
        // are checked before any entry is written.
        std::vector<CFDictionaryObj::Entry> entries = dict->entries();
        for (const auto& e : entries)
            if (!CFCast<CFStringObj>(e.key)) {
                // The container is popped before failing so that i_open matches the path again.
                i_open.pop_back();
                return fail(QStringLiteral("A property-list dictionary needs string keys"));
            }
        // Sorting by QString order, which is UTF-16 code units, makes the output independent of
        // insertion order.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return static_cast<CFStringRef>(a.key)->text() < static_cast<CFStringRef>(b.key)->text();
        });
        if (entries.empty()) {
            i_out += "<dict/>\n";
        } else {
            i_out += "<dict>\n";
            for (const auto& e : entries) {
                indent(depth + 1);
                i_out += "<key>";
                appendEscaped(static_cast<CFStringRef>(e.key));
                i_out += "</key>\n";
                if (!(ok = write(e.value, depth + 1))) break;
            }
            indent(depth);
            i_out += "</dict>\n";
        }
    }
    i_open.pop_back();
    return ok;
}

// ---------------------------------------------------------------------------
// Making values for the readers

CFTypeRef makeString(const QString& text, bool mutableLeaves) {
    // Strings are mutable only when mutable leaves were asked for.
    return mutableLeaves ? static_cast<CFTypeRef>(CFStringCreateMutableWithQString(text))
                         : CFStringCreateWithQString(text);
}

CFTypeRef makeData(const UInt8* bytes, size_t n, bool mutableLeaves) {
    if (!mutableLeaves) return CFDataCreate(bytes, static_cast<CFIndex>(n));
    // Mutable data starts empty and is then filled with the bytes.
    CFMutableDataRef data = CFDataCreateMutable(0);
    CFDataAppendBytes(data, bytes, static_cast<CFIndex>(n));
    return data;
}

// Every integer read is tagged SInt64 and every real Float64, whatever width the input used.
CFTypeRef makeInteger(SInt64 v) {
    return CFNumberCreate(kCFNumberSInt64Type, &v);
}

CFTypeRef makeReal(double v) {
    return CFNumberCreate(kCFNumberFloat64Type, &v);
}

// Keyed-archive references have no type of their own here.
CFTypeRef makeUID(UInt64 v, bool mutableContainers) {
    Owned number(makeInteger(static_cast<SInt64>(v)));
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(1);
    CFDictionarySetValue(dict, CFSTR("CF$UID"), number.get());
    if (mutableContainers) return dict;
    CFDictionaryRef copy = CFDictionaryCreateCopy(dict);
    CFRelease(dict);
    return copy;
}

// ---------------------------------------------------------------------------
// XML reader, on the XML tree

class XMLReader {
public:
    // Any option other than immutable makes containers mutable. Only mutable containers and leaves
    // also makes strings and data mutable.
    explicit XMLReader(CFOptionFlags options)
        : i_mutableContainers(options != kCFPropertyListImmutable),
          i_mutableLeaves(options == kCFPropertyListMutableContainersAndLeaves) {}
    CFTypeRef read(CFDataRef data);
    QString i_error;

private:
    CFTypeRef fail(const QString& why) {
        if (i_error.isEmpty()) i_error = why;
        return nullptr;
    }
    CFTypeRef value(CFTreeRef element, int depth);
    bool textOf(CFTreeRef element, QString& text);

    bool i_mutableContainers;
    bool i_mutableLeaves;
};

// Appends to text without clearing it. Text, whitespace and CDATA children are joined, and any
// element child fails.
bool XMLReader::textOf(CFTreeRef element, QString& text) {
    for (CFTreeRef child : element->children()) {
        CFXMLNodeRef node = CFXMLTreeGetNode(child);
        const QString s = CFStringToQString(CFXMLNodeGetString(node));
        switch (CFXMLNodeGetTypeCode(node)) {
        case kCFXMLNodeTypeText:
        case kCFXMLNodeTypeWhitespace:
        case kCFXMLNodeTypeCDATASection:
            text += s;
            break;
        case kCFXMLNodeTypeEntityReference:
            // An entity we cannot resolve stays as written.
            text += u'&' + s + u';';
            break;
        default:
            fail(QStringLiteral("Unexpected element <%1> inside text").arg(s));
            return false;
        }
    }
    return true;
}

// Containers are always built mutable and copied when immutable ones were asked for. The Owned
// container drops the partial value on every early return.
CFTypeRef XMLReader::value(CFTreeRef element, int depth) {
    if (depth > kMaxDepth) return fail(QStringLiteral("The property list is nested too deeply"));
    const QString tag = CFStringToQString(CFXMLNodeGetString(CFXMLTreeGetNode(element)));
    if (tag == u"dict" || tag == u"array") {
        const bool isDict = tag == u"dict";
        CFMutableDictionaryRef dict = isDict ? CFDictionaryCreateMutable(0) : nullptr;
        CFMutableArrayRef array = isDict ? nullptr : CFArrayCreateMutable(0);
        Owned container(isDict ? static_cast<CFTypeRef>(dict) : array);
        Owned key;
        for (CFTreeRef child : element->children()) {
            CFXMLNodeRef node = CFXMLTreeGetNode(child);
            const CFXMLNodeTypeCode type = CFXMLNodeGetTypeCode(node);
            // Whitespace between elements is skipped. Any other text directly inside a container
            // fails.
            if (type == kCFXMLNodeTypeWhitespace) continue;
            if (type != kCFXMLNodeTypeElement)
                return fail(QStringLiteral("Unexpected text inside <%1>").arg(tag));
            // In a dictionary, a key element and a value element must alternate. The key's text
            // becomes a string key.
            if (isDict && !key) {
                if (CFStringToQString(CFXMLNodeGetString(node)) != u"key")
                    return fail(QStringLiteral("A dictionary value has no key"));
                QString text;
                if (!textOf(child, text)) return nullptr;
                key.reset(CFStringCreateWithQString(text));
                continue;
            }
            Owned v(value(child, depth + 1));
            if (!v) return nullptr;
            if (isDict) {
                CFDictionarySetValue(dict, key.get(), v.get());
                key.reset();
            } else {
                CFArrayAppendValue(array, v.get());
            }
        }
        // A final key with no value after it fails.
        if (key) return fail(QStringLiteral("A dictionary key has no value"));
        if (i_mutableContainers) return container.release();
        // The immutable copy is returned, and Owned releases the mutable original.
        return isDict ? static_cast<CFTypeRef>(CFDictionaryCreateCopy(dict)) : CFArrayCreateCopy(array);
    }
    // The content of true and false elements is not looked at.
    if (tag == u"true" || tag == u"false") return tag == u"true" ? kCFBooleanTrue : kCFBooleanFalse;

    QString text;
    if (!textOf(element, text)) return nullptr;
    if (tag == u"string") return makeString(text, i_mutableLeaves);
    if (tag == u"key") return fail(QStringLiteral("A key outside a dictionary"));
    if (tag == u"integer") {
        const QString t = text.trimmed();
        bool ok = false;
        const bool hex = t.startsWith(u"0x") || t.startsWith(u"0X");
        // A 0x or 0X prefix selects hex; otherwise decimal. Signed parsing fails on overflow,
        // which leads to the unsigned attempt below.
        const SInt64 v = hex ? t.mid(2).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
        if (ok) return makeInteger(v);
        // Unsigned 64-bit values keep their bits.
        const UInt64 u = hex ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
        // For example, "18446744073709551615" is stored with its bits, as -1.
        if (ok) return makeInteger(static_cast<SInt64>(u));
        return fail(QStringLiteral("Malformed integer \"%1\"").arg(t));
    }
    if (tag == u"real") {
        // Lowercasing first lets "NaN" and "Infinity" through as well.
        const QString t = text.trimmed().toLower();
        if (t == u"nan") return makeReal(std::numeric_limits<double>::quiet_NaN());
        if (t == u"+infinity" || t == u"infinity" || t == u"inf" || t == u"+inf")
            return makeReal(std::numeric_limits<double>::infinity());
        if (t == u"-infinity" || t == u"-inf") return makeReal(-std::numeric_limits<double>::infinity());
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok) return fail(QStringLiteral("Malformed real \"%1\"").arg(t));
        return makeReal(d);
    }
    if (tag == u"date") {
        CFAbsoluteTime at = 0;
        if (!parseIsoDate(text, at)) return fail(QStringLiteral("Malformed date \"%1\"").arg(text));
        return CFDateCreate(at);
    }
    if (tag == u"data") {
        QByteArray b64 = text.toLatin1();
        // Whitespace is dropped first, since the writer breaks base64 text into lines.
        b64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        // With this option, a character outside the base64 alphabet fails instead of being
        // skipped.
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return fail(QStringLiteral("Malformed base64 data"));
        return makeData(reinterpret_cast<const UInt8*>(decoded.decoded.constData()),
                        static_cast<size_t>(decoded.decoded.size()), i_mutableLeaves);
    }
    return fail(QStringLiteral("Unknown property-list element <%1>").arg(tag));
}

CFTypeRef XMLReader::read(CFDataRef data) {
    CFDictionaryRef errorDict = nullptr;
    std::unique_ptr<CFTreeObj, Releaser> tree(CFXMLTreeCreateFromDataWithError(
        data, nullptr, kCFXMLParserReplacePhysicalEntities | kCFXMLParserSkipMetaData, 1, &errorDict));
    if (!tree) {
        Owned owner(errorDict);
        const QString why = CFStringToQString(
            CFCast<CFStringObj>(CFDictionaryGetValue(errorDict, kCFXMLTreeErrorDescription)));
        auto line = CFCast<CFNumberObj>(CFDictionaryGetValue(errorDict, kCFXMLTreeErrorLineNumber));
        return fail(
            QStringLiteral("XML parse error at line %1: %2").arg(line ? line->asInt64() : 0).arg(why));
    }
    CFTreeRef root = nullptr;
    for (CFTreeRef child : tree->children())
        if (CFXMLNodeGetTypeCode(CFXMLTreeGetNode(child)) == kCFXMLNodeTypeElement) root = child;
    if (!root) return fail(QStringLiteral("No property list in the document"));
    // A plist wrapper must hold exactly one element, ignoring whitespace. Without the wrapper, the
    // root element itself is read as the value.
    if (CFStringToQString(CFXMLNodeGetString(CFXMLTreeGetNode(root))) == u"plist") {
        CFTreeRef inner = nullptr;
        for (CFTreeRef child : root->children()) {
            const CFXMLNodeTypeCode type = CFXMLNodeGetTypeCode(CFXMLTreeGetNode(child));
            if (type == kCFXMLNodeTypeWhitespace) continue;
            if (type != kCFXMLNodeTypeElement || inner)
                return fail(QStringLiteral("Malformed <plist> element"));
            inner = child;
        }
        if (!inner) return fail(QStringLiteral("Empty <plist> element"));
        root = inner;
    }
    return value(root, 0);
}

// ---------------------------------------------------------------------------
// Binary reader

class BinaryReader {
public:
    BinaryReader(const UInt8* p, size_t n, CFOptionFlags options)
        : i_p(p), i_n(n), i_mutableContainers(options != kCFPropertyListImmutable),
          i_mutableLeaves(options == kCFPropertyListMutableContainersAndLeaves) {}
    // Each cached value holds one reference, taken in object(), and it is released here.
    ~BinaryReader() {
        for (CFTypeRef v : i_cache)
            if (v) CFRelease(v);
    }
    CFTypeRef read();
    QString i_error;

private:
    CFTypeRef fail(const QString& why) {
        if (i_error.isEmpty()) i_error = why;
        return nullptr;
    }
    // Reads size bytes as a big-endian value. The caller must have checked that they lie inside
    // the data.
    UInt64 readUInt(size_t at, unsigned size) const {
        UInt64 v = 0;
        for (unsigned i = 0; i < size; ++i) v = v << 8 | i_p[at + i];
        return v;
    }
    // True when [at, at + len) lies inside the object area.
    bool inObjects(size_t at, UInt64 len) const { return at <= i_tableOffset && len <= i_tableOffset - at; }
    // A low nibble of 0 to 14 is the count itself. For 15, an integer object follows: marker 0x10
    // to 0x13 gives 1, 2, 4 or 8 bytes. On success, at moves past that integer.
    bool readCount(size_t& at, unsigned low, UInt64& count);
    // Bounds are the caller's job: each container checks its whole reference area first.
    bool readRef(size_t at, UInt64& ref);
    // Counts units of work (objects, elements, characters and bytes made);
    // false once they pass the budget.
    bool spend(UInt64 units) {
        i_spent += units;
        return i_spent <= i_budget;
    }
    CFTypeRef overBudget() { return fail(QStringLiteral("The property list expands beyond its size")); }
    // Resolves an index through the offset table. Immutable results are cached, and objects
    // already on the current path are detected as cycles.
    CFTypeRef object(UInt64 index, int depth);
    CFTypeRef parse(size_t at, UInt64 index, int depth, bool& cacheable);

    const UInt8* i_p;
    size_t i_n;
    bool i_mutableContainers;
    bool i_mutableLeaves;
    unsigned i_offsetSize = 0;
    unsigned i_refSize = 0;
    UInt64 i_numObjects = 0;
    UInt64 i_top = 0;
    size_t i_tableOffset = 0;
    // One flag per object, set while it is being built. The cache holds one reference per value it
    // keeps.
    std::vector<UInt8> i_inProgress;
    std::vector<CFTypeRef> i_cache;
    UInt64 i_spent = 0;
    UInt64 i_budget = 0;
};

bool BinaryReader::readCount(size_t& at, unsigned low, UInt64& count) {
    if (low != 0xF) {
        count = low;
        return true;
    }
    if (!inObjects(at, 1)) return false;
    const UInt8 marker = i_p[at];
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
    const unsigned size = 1u << (marker & 0x0F);
    if (!inObjects(at + 1, size)) return false;
    count = readUInt(at + 1, size);
    at += 1 + size;
    return count <= static_cast<UInt64>(std::numeric_limits<SInt64>::max());
}

bool BinaryReader::readRef(size_t at, UInt64& ref) {
    ref = readUInt(at, i_refSize);
    return ref < i_numObjects;
}

CFTypeRef BinaryReader::object(UInt64 index, int depth) {
    if (index >= i_numObjects) return fail(QStringLiteral("Object reference %1 out of range").arg(index));
    if (depth > kMaxDepth) return fail(QStringLiteral("The property list is nested too deeply"));
    // A cached value is shared, and the caller gets its own reference.
    if (i_cache[index]) return CFRetain(i_cache[index]);
    if (i_inProgress[index]) return fail(QStringLiteral("Object %1 refers to itself").arg(index));
    // Mutable values are built once per reference, so a small file whose
    // arrays share one array could make values without end: the work is
    // bounded in proportion to the file's size.
    if (!spend(1)) return overBudget();

    // read() checked that the table of i_numObjects entries ends before the trailer, so any index
    // below i_numObjects is in range here.
    const UInt64 offset = readUInt(i_tableOffset + static_cast<size_t>(index) * i_offsetSize, i_offsetSize);
    // The offset must lie past the header and before the table. That keeps the marker byte parse()
    // reads inside the object area.
    if (offset < 8 || offset >= i_tableOffset)
        return fail(QStringLiteral("Object %1 lies outside the object area").arg(index));
    i_inProgress[index] = 1;
    bool cacheable = false;
    CFTypeRef v = parse(static_cast<size_t>(offset), index, depth, cacheable);
    i_inProgress[index] = 0;
    // The cache takes its own reference. The caller keeps the one parse() returned.
    if (v && cacheable) i_cache[index] = CFRetain(v);
    return v;
}

// The high nibble of the marker selects the kind, and the low nibble gives a size or count.
// cacheable tells object() whether the result may be shared by later references; mutable results
// must be built afresh for each one.
CFTypeRef BinaryReader::parse(size_t at, UInt64 index, int depth, bool& cacheable) {
    const UInt8 marker = i_p[at];
    const unsigned high = marker >> 4;
    const unsigned low = marker & 0x0F;
    ++at;
    auto truncated = [&] { return fail(QStringLiteral("Object %1 runs past the object area").arg(index)); };
    // This default applies to strings and data. Every other kind sets its own value below.
    cacheable = !i_mutableLeaves;
    switch (high) {
    case 0x0:
        cacheable = true;
        // Besides 0x00, 0x08 and 0x09, markers with a high nibble of 0 fall through to the
        // unknown-marker failure.
        if (marker == 0x00) return CFRetain(kCFNull);
        if (marker == 0x08) return kCFBooleanFalse;
        if (marker == 0x09) return kCFBooleanTrue;
        break;
    case 0x1: {
        cacheable = true;
        if (low > 4) break;
        const unsigned size = 1u << low;
        if (!inObjects(at, size)) return truncated();
        // Integers narrower than 8 bytes read as unsigned. For example, 0x10 0xFF gives 255, not
        // -1.
        if (size < 8) return makeInteger(static_cast<SInt64>(readUInt(at, size)));
        if (size == 8) return makeInteger(static_cast<SInt64>(readUInt(at, 8)));
        const UInt64 hi = readUInt(at, 8);
        const UInt64 lo = readUInt(at + 8, 8);
        // 128-bit values are kept when they fit in 64 bits, signed or not.
        if (hi == 0 || (hi == ~UInt64(0) && (lo >> 63))) return makeInteger(static_cast<SInt64>(lo));
        return fail(QStringLiteral("Integer of object %1 does not fit in 64 bits").arg(index));
    }
    case 0x2: {
        cacheable = true;
        if (low == 2) {
            if (!inObjects(at, 4)) return truncated();
            const UInt32 bits = static_cast<UInt32>(readUInt(at, 4));
            float f;
            memcpy(&f, &bits, 4);
            // A 4-byte real is widened to double and tagged Float64.
            return makeReal(f);
        }
        if (low == 3) {
            if (!inObjects(at, 8)) return truncated();
            const UInt64 bits = readUInt(at, 8);
            double d;
            memcpy(&d, &bits, 8);
            return makeReal(d);
        }
        break;
    }
    case 0x3: {
        cacheable = true;
        if (low != 3) break;
        if (!inObjects(at, 8)) return truncated();
        const UInt64 bits = readUInt(at, 8);
        double d;
        memcpy(&d, &bits, 8);
        return CFDateCreate(d);
    }
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: {
        UInt64 count = 0;
        if (!readCount(at, low, count))
            return fail(QStringLiteral("Malformed length of object %1").arg(index));
        // UTF-16 takes two bytes per unit. Data, the Latin-1 string (0x5) and UTF-8 take one.
        const UInt64 width = high == 0x6 ? 2 : 1;
        // Comparing count with tableOffset / width first keeps count * width from overflowing in
        // the bounds check.
        if (count > i_tableOffset / width || !inObjects(at, count * width)) return truncated();
        const size_t n = static_cast<size_t>(count);
        if (!spend(count)) return overBudget();
        if (high == 0x4) return makeData(i_p + at, n, i_mutableLeaves);
        QString text;
        if (high == 0x5) {
            text = QString::fromLatin1(reinterpret_cast<const char*>(i_p + at), static_cast<qsizetype>(n));
        } else if (high == 0x7) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(i_p + at), static_cast<qsizetype>(n));
        } else {
            text.resize(static_cast<qsizetype>(n));
            for (size_t i = 0; i < n; ++i)
                text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(readUInt(at + 2 * i, 2)));
        }
        return makeString(text, i_mutableLeaves);
    }
    case 0x8: {
        // A UID is a mutable dictionary when mutable containers were asked for, so it is shared
        // only when containers are immutable.
        cacheable = !i_mutableContainers;
        // A UID is low + 1 bytes long, from 1 to 8.
        const unsigned size = low + 1;
        if (size > 8) break;
        if (!inObjects(at, size)) return truncated();
        return makeUID(readUInt(at, size), i_mutableContainers);
    }
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD: {
        // Only 0xD is a dictionary. Markers 0xA, 0xB and 0xC are all read as arrays.
        cacheable = !i_mutableContainers;
        UInt64 count = 0;
        if (!readCount(at, low, count))
            return fail(QStringLiteral("Malformed count of object %1").arg(index));
        const bool isDict = high == 0xD;
        const UInt64 refs = isDict ? 2 : 1;
        // Same overflow guard as for strings. A dictionary entry takes two references of i_refSize
        // bytes each.
        if (count > i_tableOffset / (refs * i_refSize) || !inObjects(at, count * refs * i_refSize))
            return truncated();
        const size_t n = static_cast<size_t>(count);
        if (!spend(count * refs)) return overBudget();
        if (isDict) {
            CFMutableDictionaryRef dict = CFDictionaryCreateMutable(static_cast<CFIndex>(n));
            Owned owner(dict);
            for (size_t i = 0; i < n; ++i) {
                UInt64 keyRef, valueRef;
                // A dictionary stores all n key references first, then all n value references.
                if (!readRef(at + i * i_refSize, keyRef) || !readRef(at + (n + i) * i_refSize, valueRef))
                    return fail(QStringLiteral("Object reference in object %1 out of range").arg(index));
                Owned key(object(keyRef, depth + 1));
                if (!key) return nullptr;
                // A key that is not a string fails the whole list.
                if (!CFCast<CFStringObj>(key.get()))
                    return fail(QStringLiteral("Dictionary %1 has a key that is not a string").arg(index));
                Owned value(object(valueRef, depth + 1));
                if (!value) return nullptr;
                CFDictionarySetValue(dict, key.get(), value.get());
            }
            if (i_mutableContainers) return owner.release();
            return CFDictionaryCreateCopy(dict);
        }
        CFMutableArrayRef array = CFArrayCreateMutable(static_cast<CFIndex>(n));
        Owned owner(array);
        for (size_t i = 0; i < n; ++i) {
            UInt64 ref;
            if (!readRef(at + i * i_refSize, ref))
                return fail(QStringLiteral("Object reference in object %1 out of range").arg(index));
            Owned value(object(ref, depth + 1));
            if (!value) return nullptr;
            CFArrayAppendValue(array, value.get());
        }
        if (i_mutableContainers) return owner.release();
        return CFArrayCreateCopy(array);
    }
    default:
        break;
    }
    return fail(QStringLiteral("Unknown object marker 0x%1 in object %2")
                    .arg(marker, 2, 16, QLatin1Char('0'))
                    .arg(index));
}

CFTypeRef BinaryReader::read() {
    constexpr size_t kHeader = 8;
    constexpr size_t kTrailer = 32;
    if (i_n < kHeader + kTrailer + 1) return fail(QStringLiteral("Binary property list too short"));
    const size_t trailer = i_n - kTrailer;
    // The last 32 bytes are the trailer. Byte 6 gives the offset size, byte 7 the reference size,
    // and bytes 8, 16 and 24 start the object count, top index and table offset, each 8 bytes.
    i_offsetSize = i_p[trailer + 6];
    i_refSize = i_p[trailer + 7];
    i_numObjects = readUInt(trailer + 8, 8);
    i_top = readUInt(trailer + 16, 8);
    const UInt64 tableOffset = readUInt(trailer + 24, 8);
    if (i_offsetSize < 1 || i_offsetSize > 8 || i_refSize < 1 || i_refSize > 8)
        return fail(QStringLiteral("Malformed trailer: bad offset or reference size"));
    // The table must start after at least one object byte past the 8-byte header.
    if (tableOffset < kHeader + 1 || tableOffset > trailer)
        return fail(QStringLiteral("Malformed trailer: offset table out of range"));
    i_tableOffset = static_cast<size_t>(tableOffset);
    // The object count is limited by the table's room and by the object area, one byte per object
    // at least. For example, with the table at 10, at most 2 objects fit.
    if (i_numObjects < 1 || i_numObjects > (trailer - i_tableOffset) / i_offsetSize ||
        i_numObjects > i_tableOffset - kHeader)
        return fail(QStringLiteral("Malformed trailer: bad object count"));
    if (i_top >= i_numObjects) return fail(QStringLiteral("Malformed trailer: top object out of range"));
    // The budget is 16 units per byte plus 4096. For example, a 1000-byte file allows 20096.
    i_budget = 16 * static_cast<UInt64>(i_n) + 4096;
    i_inProgress.assign(static_cast<size_t>(i_numObjects), 0);
    i_cache.assign(static_cast<size_t>(i_numObjects), nullptr);
    return object(i_top, 0);
}

// Data starting with "bplist" is read as binary only if the version is "00"; anything else is read
// as XML. code starts as corrupt and changes only for an unknown version.
CFTypeRef createWithData(CFDataRef data, CFOptionFlags options, CFPropertyListFormat* format, QString& error,
                         CFIndex& code) {
    code = kCFPropertyListReadCorruptError;
    if (!data || CFDataGetLength(data) == 0) {
        error = QStringLiteral("No data");
        return nullptr;
    }
    const UInt8* p = CFDataGetBytePtr(data);
    const size_t n = static_cast<size_t>(CFDataGetLength(data));
    if (n >= 6 && memcmp(p, "bplist", 6) == 0) {
        if (n < 8 || memcmp(p + 6, "00", 2) != 0) {
            code = kCFPropertyListReadUnknownVersionError;
            error = QStringLiteral("Unknown binary property-list version");
            return nullptr;
        }
        if (format) *format = kCFPropertyListBinaryFormat_v1_0;
        BinaryReader reader(p, n, options);
        CFTypeRef v = reader.read();
        if (!v) error = reader.i_error;
        return v;
    }
    if (format) *format = kCFPropertyListXMLFormat_v1_0;
    XMLReader reader(options);
    CFTypeRef v = reader.read(data);
    if (!v) error = reader.i_error;
    return v;
}

} // namespace

// Runs the XML writer into a buffer that is thrown away, so both formats get the same checks: null
// values, types, string keys, cycles, depth and expansion. A null plist gives false.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return false;
    XMLWriter writer;
    return plist && writer.write(plist, 0);
}

CFDataRef CFPropertyListCreateData(CFPropertyListRef plist, CFPropertyListFormat format, CFOptionFlags,
                                   CFErrorRef* error) {
    if (error) *error = nullptr;
    // Only XML is written; options are ignored.
    if (format != kCFPropertyListXMLFormat_v1_0) {
        if (error)
            *error = createError(kCFPropertyListWriteInvalidError, QStringLiteral("Only XML is written"));
        return nullptr;
    }
    XMLWriter writer;
    writer.i_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\">\n";
    // On failure the partial output is dropped and only the error is returned.
    if (!writer.write(plist, 0)) {
        if (error) *error = createError(kCFPropertyListWriteInvalidError, writer.i_error);
        return nullptr;
    }
    writer.i_out += "</plist>\n";
    return CFDataCreate(reinterpret_cast<const UInt8*>(writer.i_out.constData()), writer.i_out.size());
}

CFPropertyListRef CFPropertyListCreateWithData(CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
    if (error) *error = nullptr;
    QString text;
    CFIndex code = 0;
    CFTypeRef v = createWithData(data, options, format, text, code);
    // The error carries the code createWithData chose and its message as the debug description.
    if (!v && error) *error = createError(code, text);
    return v;
}

// Reports the failure as a string rather than an error object. Binary data is accepted here too,
// but its format is not reported.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFDataRef xmlData, CFOptionFlags mutabilityOption,
                                                  CFStringRef* errorString) {
    if (errorString) *errorString = nullptr;
    QString text;
    CFIndex code = 0;
    CFTypeRef v = createWithData(xmlData, mutabilityOption, nullptr, text, code);
    if (!v && errorString) *errorString = CFStringCreateWithQString(text);
    return v;
}
