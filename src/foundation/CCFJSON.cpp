// JSON text of dictionaries and arrays.
//
// The writer keeps the layout stored files and peers rely on, but its output
// is always valid JSON: backslashes, quotes and control characters are
// escaped (keys too), and values with no JSON form are written as null. The
// reader is lenient; it decodes the standard escapes, reads integers beyond
// 32 bits as SInt64 and exponent forms as Float64.

#include "foundation/CCFJSON.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <QByteArray>

#include "foundation/AssertAlert.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFRangeObj.h"

namespace {

// Deeper nesting than any real reply; past it the text is taken as hostile
// and reading stops before the stack does.
constexpr int kMaxDepth = 512;

bool IsWhite(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---------------------------------------------------------------------------
// Writing

void AppendEscaped(std::string& out, const QString& text) {
    static const char kHex[] = "0123456789abcdef";
    // Escaping works on the UTF-8 bytes, so every byte at or above 0x80 passes through as it is
    // and multibyte characters stay whole.
    const QByteArray bytes = text.toUtf8();
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        // The slash is escaped as \/, which JSON allows; DecodeString turns it back into a plain
        // slash.
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
}

void AppendQuoted(std::string& out, const QString& text) {
    out += '"';
    AppendEscaped(out, text);
    out += '"';
}

// Declared ahead because AppendValue and WriteContainer call each other for nested containers.
void WriteContainer(std::string& out, CFTypeRef container, int indent, JSON_DateFormatType dates);

void AppendDate(std::string& out, CFDateRef date, JSON_DateFormatType dates) {
    const CFAbsoluteTime t = CFDateGetAbsoluteTime(date);
    switch (dates) {
    case kJSONDate_ISO8601:
        // The two text date forms go out quoted; on reading, CreateScalar finds these time forms
        // through GetTimeType and makes dates of them again.
        AppendQuoted(out, SuperString().Set(t, kSS_Time_ISO8601).q_str());
        break;
    case kJSONDate_DateString:
        AppendQuoted(out, SuperString().Set(t, kSS_Time_JSON).q_str());
        break;
    case kJSONDate_Milliseconds: {
        char digits[64];
        // Absolute time counts from the CF reference date, so adding
        // kCFAbsoluteTimeIntervalSince1970 gives Unix seconds, and times 1000 gives milliseconds;
        // for example, t = 0 writes 978307200000. "%.0f" rounds to a whole number and never uses
        // an exponent.
        std::snprintf(digits, sizeof digits, "%.0f", (t + kCFAbsoluteTimeIntervalSince1970) * 1000.0);
        out += digits;
        break;
    }
    default:
        AssertAlert("0", __FILE__, __LINE__);
        // Even after the alert, null is written so the text stays valid JSON.
        out += "null";
    }
}

void AppendValue(std::string& out, CFTypeRef value, int level, JSON_DateFormatType dates) {
    switch (CFGetCFType(value)) {
    case CFType_NULL:
        out += "null";
        break;
    case CFType_BOOL:
        out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "true" : "false";
        break;
    case CFType_NUMBER_INT:
        // Integer numbers of every stored width are written through their 64-bit value.
        out += std::to_string(static_cast<CFNumberRef>(value)->asInt64());
        break;
    case CFType_NUMBER_FLOAT: {
        const double d = static_cast<CFNumberRef>(value)->asDouble();
        // JSON has no form for NaN or the infinities.
        if (std::isfinite(d))
            out += QByteArray::number(d, 'f', 2).toStdString();
        else
            out += "null";
        break;
    }
    case CFType_DATE:
        AppendDate(out, static_cast<CFDateRef>(value), dates);
        break;
    case CFType_STRING: {
        const QString& text = static_cast<CFStringRef>(value)->text();
        // The reader gives a JSON null back as this string, so it goes out as null.
        if (text == QLatin1String("null"))
            out += "null";
        else
            AppendQuoted(out, text);
        break;
    }
    case CFType_DICT:
    case CFType_ARRAY:
        WriteContainer(out, value, level, dates);
        break;
    case CFType_DATA:
        AssertAlert("0", __FILE__, __LINE__);
        // Data has no JSON form here, so a fixed placeholder string stands in its place.
        out += "\"<data blob>\"";
        break;
    case CFType_RANGE: {
        const CFRange range = CFTypeGetRange(value);
        // A range goes out as text such as "{3, 5}" and is read back only as a string.
        out += "\"{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}\"";
        break;
    }
    case CFType_TIMEZONE:
        AssertAlert("0", __FILE__, __LINE__);
        out += "null";
        break;
    default:
        AssertAlert("\"Unknown CFType\" == NULL", __FILE__, __LINE__);
        out += "null";
    }
}

// Writes one item of a container: separator, indentation, key, value.
class ForEach_CopyToJSON {
public:
    // level is the count of tabs before each item, and -1 means the one-line layout.
    ForEach_CopyToJSON(std::string& out, int level, JSON_DateFormatType dates)
        : i_out(out), i_level(level), i_dates(dates) {}

    void operator()(CFTypeRef key, CFTypeRef value) {
        // The value is rendered whole into its own buffer; the separator, key and value are then
        // appended to i_out in that order.
        std::string valueText;
        AppendValue(valueText, value, i_level, i_dates);
        Separate();
        // String keys are written by their text. Other key kinds are written by their description,
        // and a null key is written as "".
        if (const CFStringObj* s = CFCast<CFStringObj>(key))
            AppendQuoted(i_out, s->text());
        else
            AppendQuoted(i_out, key ? key->description() : QString());
        i_out += ':';
        // The space after the colon appears only in the multi-line layout.
        if (i_level != -1) i_out += ' ';
        i_out += valueText;
    }

    // Array items take the same separator and indentation but have no key.
    void operator()(CFTypeRef value) {
        std::string valueText;
        AppendValue(valueText, value, i_level, i_dates);
        Separate();
        i_out += valueText;
    }

private:
    // The first item gets no comma; each later one gets a comma, plus a newline when multi-line.
    // Every item then gets level tabs.
    void Separate() {
        if (i_first) {
            i_first = false;
        } else {
            i_out += ',';
            if (i_level != -1) i_out += '\n';
        }
        if (i_level != -1) i_out.append(static_cast<size_t>(i_level), '\t');
    }

    std::string& i_out;
    int i_level;
    JSON_DateFormatType i_dates;
    bool i_first = true;
};

void WriteContainer(std::string& out, CFTypeRef container, int indent, JSON_DateFormatType dates) {
    // Only one of the two casts succeeds for a container; when neither does (for example, a null
    // ref), the output is the braces of an empty dictionary.
    const CFDictionaryObj* dict = CFCast<CFDictionaryObj>(container);
    const CFArrayObj* array = CFCast<CFArrayObj>(container);
    out += array ? '[' : '{';
    // Any indent below -1 counts as -1, the one-line layout.
    if (indent < -1) indent = -1;
    int level = -1;
    if (indent != -1) {
        out += '\n';
        // Items sit one tab deeper than indent, and nested containers get level as their indent.
        // For example, {"a":1} with indent 0 gives "{\n\t\"a\": 1\n}"; with -1 it gives {"a":1}.
        level = indent + 1;
    }
    ForEach_CopyToJSON item(out, level, dates);
    if (dict)
        for (const CFDictionaryObj::Entry& e : dict->entries()) item(e.key, e.value);
    if (array)
        for (CFTypeRef value : array->values()) item(value);
    if (level != -1) {
        --level;
        out += '\n';
        out.append(static_cast<size_t>(level), '\t');
    }
    out += array ? ']' : '}';
}

// Every byte of the buffer is read as UTF-8 into the result.
SuperString ExactFromUTF8(const std::string& bytes) {
    SuperString s;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    s.assign(b, b + bytes.size(), kCFStringEncodingUTF8);
    return s;
}

// ---------------------------------------------------------------------------
// Reading

void AppendUTF8(std::string& out, UInt32 cp) {
    // The code point is encoded as one to four UTF-8 bytes; for example, U+00E9 gives 0xC0|3 =
    // 0xC3, then 0x80|0x29 = 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The four hex digits of a \u escape starting at p, or -1.
long HexEscape(const unsigned char* p, const unsigned char* end) {
    // Six bytes are needed, the backslash, the u and four hex digits; otherwise -1.
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
    long v = 0;
    for (int i = 2; i < 6; ++i) {
        const unsigned char c = p[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= c - '0';
        else if (c >= 'a' && c <= 'f')
            v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v |= c - 'A' + 10;
        else
            return -1;
    }
    // The result lies in 0..0xFFFF, one UTF-16 unit.
    return v;
}

// The text between the quotes of a JSON string, escapes decoded. Unknown
// escapes stay as written.
SuperString DecodeString(const unsigned char* p, const unsigned char* end) {
    std::string out;
    out.reserve(static_cast<size_t>(end - p));
    while (p < end) {
        // Plain bytes are copied as they are, and so is a backslash that is the last byte.
        if (*p != '\\' || end - p < 2) {
            out += static_cast<char>(*p++);
            continue;
        }
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
            out += static_cast<char>(p[1]);
            p += 2;
            break;
        case 'b':
            out += '\b';
            p += 2;
            break;
        case 'f':
            out += '\f';
            p += 2;
            break;
        case 'n':
            out += '\n';
            p += 2;
            break;
        case 'r':
            out += '\r';
            p += 2;
            break;
        case 't':
            out += '\t';
            p += 2;
            break;
        case 'u': {
            long code = HexEscape(p, end);
            if (code < 0) {
                out += static_cast<char>(*p++);
                break;
            }
            p += 6;
            if (code >= 0xD800 && code <= 0xDBFF) {
                long low = HexEscape(p, end);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                } else {
                    // A high surrogate without a low one becomes U+FFFD, and the escape that
                    // follows is not consumed; it is read on its own next.
                    code = 0xFFFD;
                }
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                // A low surrogate standing alone also becomes U+FFFD.
                code = 0xFFFD;
            }
            AppendUTF8(out, static_cast<UInt32>(code));
            break;
        }
        default:
            out += static_cast<char>(*p++);
        }
    }
    return ExactFromUTF8(out);
}

// [+-]digits(e|E)[+-]digits: a number JSON writes without a decimal point.
bool IsExponentForm(const std::string& t) {
    // For example, "1e5" and "-2E+10" count, while "e5" (no leading digits) and "1e" (no exponent
    // digits) do not.
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    const size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == digits || i >= t.size() || (t[i] != 'e' && t[i] != 'E')) return false;
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    return i < t.size() && t[i] >= '0' && t[i] <= '9';
}

CFNumberRef CreateFloat(const std::string& token) {
    const Float64 d = CStringToDouble(token.c_str());
    return CFNumberCreate(kCFNumberFloat64Type, &d);
}

// +1. Leading digits after an optional sign, as atoi reads them, kept whole:
// SInt32 when they fit, else SInt64, else Float64.
CFNumberRef CreateNumber(const std::string& token) {
    // A decimal point anywhere, or the exponent form, sends the token to CStringToDouble as a
    // Float64.
    if (token.find('.') != std::string::npos || IsExponentForm(token)) return CreateFloat(token);
    size_t i = 0;
    bool negative = false;
    // A leading '+' is accepted like '-', and only '-' makes the value negative.
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    unsigned long long magnitude = 0;
    constexpr unsigned long long kLimit =
        static_cast<unsigned long long>(std::numeric_limits<SInt64>::max()) + 1;
    // Digits stop at the first other byte, so "12abc" gives 12, and a token with no digits gives
    // 0.
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + static_cast<unsigned>(token[i] - '0');
        // Once the magnitude passes 2^63, no SInt64 can hold it, so the token is read as a Float64
        // instead.
        if (magnitude > kLimit) return CreateFloat(token);
    }
    // 2^63 fits only when negative: "-9223372036854775808" becomes the SInt64 minimum, while the
    // positive token becomes a Float64.
    if (magnitude == kLimit && !negative) return CreateFloat(token);
    // The subtraction is unsigned, so casting 0 - magnitude gives the negative value, also for
    // 2^63.
    const SInt64 value = negative ? static_cast<SInt64>(0 - magnitude) : static_cast<SInt64>(magnitude);
    // For example, 2147483647 is stored as SInt32 and 2147483648 as SInt64.
    if (value >= std::numeric_limits<SInt32>::min() && value <= std::numeric_limits<SInt32>::max()) {
        const SInt32 v32 = static_cast<SInt32>(value);
        return CFNumberCreate(kCFNumberSInt32Type, &v32);
    }
    return CFNumberCreate(kCFNumberSInt64Type, &value);
}

class JSONReader {
public:
    // i_text is declared before the pointers, so it is built first and i_p and i_end point into
    // this reader's own copy.
    JSONReader(const ustring& text, CFParseProgress* progress)
        : i_text(text), i_p(i_text.data()), i_end(i_text.data() + i_text.size()), i_progress(progress) {}

    void ReadDict(CCFDictionary& dict, int depth);
    void ReadArray(CCFArray& array, int depth);

    // The bytes the reader has not consumed; SetJSON_p hands them back to its caller.
    SuperString Rest() const {
        SuperString rest;
        if (i_p < i_end) rest.assign(i_p, i_end, kCFStringEncodingUTF8);
        return rest;
    }

private:
    void SkipWhite() {
        while (i_p < i_end && IsWhite(*i_p)) ++i_p;
    }
    // The closing quote of the string opening at open, or the end.
    const unsigned char* ClosingQuote(const unsigned char* open) const {
        // The scan skips the byte after each backslash, so \" inside a string is passed over.
        for (const unsigned char* q = open + 1; q < i_end; ++q) {
            if (*q == '"') return q;
            // An escaped byte never closes the string, a quote above all.
            if (*q == '\\' && q + 1 < i_end) ++q;
        }
        // With no closing quote, the string runs to the end of the text.
        return i_end;
    }
    bool EndCheck(unsigned char closing);
    bool ReadKey(SuperString& key);
    bool ReadValue(CFTupleAdder& adder, int depth);
    bool ReadScalar(CFTupleAdder& adder);
    CFTypeRef CreateScalar(const unsigned char* begin, const unsigned char* end, const unsigned char* quote);

    const ustring i_text;
    const unsigned char* i_p;
    const unsigned char* const i_end;
    CFParseProgress* const i_progress;
    bool i_stopped = false;
};

// When the closing byte is there, it is consumed together with one comma after it, so a container
// that is itself an item also uses up its separator. Otherwise only white space is consumed and
// false is returned.
bool JSONReader::EndCheck(unsigned char closing) {
    SkipWhite();
    if (i_p == i_end || *i_p != closing) return false;
    ++i_p;
    SkipWhite();
    if (i_p < i_end && *i_p == ',') ++i_p;
    return true;
}

// A quoted key counts only when, after its closing quote and any white space, a colon follows.
bool JSONReader::ReadKey(SuperString& key) {
    SkipWhite();
    const unsigned char* start = i_p;
    if (start < i_end && *start == '"') {
        const unsigned char* close = ClosingQuote(start);
        const unsigned char* colon = close;
        if (colon < i_end) ++colon;
        while (colon < i_end && IsWhite(*colon)) ++colon;
        if (close < i_end && colon < i_end && *colon == ':') {
            key = DecodeString(start + 1, close);
            i_p = colon + 1;
            return true;
        }
    }
    // Unquoted or malformed: the key is all before the first colon.
    const auto* colon =
        static_cast<const unsigned char*>(std::memchr(start, ':', static_cast<size_t>(i_end - start)));
    // With no colon left, no pair can follow, so the dictionary ends and i_p stays where it was.
    if (!colon) return false;
    i_p = colon + 1;
    // An empty key before the colon also ends the dictionary, but only after i_p has moved past
    // that colon.
    if (colon == start) return false;
    ustring text(start, colon);
    // NoQuotes strips the quotes around a malformed quoted key; a key that is left empty ends the
    // dictionary.
    NoQuotes(text);
    if (text.empty()) return false;
    key = ExactFromUTF8(std::string(text.begin(), text.end()));
    return true;
}

void JSONReader::ReadDict(CCFDictionary& dict, int depth) {
    // Empty text leaves the dictionary as it is.
    if (i_p == i_end) return;
    CFDictAdder adder(dict);
    // An array found where a dictionary should start is read as the value of the key "".
    if (*i_p == '[') {
        // An array read as a dictionary becomes the value of the empty key.
        adder.SetKey(SuperString());
        // ReadValue answers true once the container has ended, whether by a closing bracket, by
        // the end of the text or by a stop.
        if (ReadValue(adder, depth)) return;
    } else {
        // The opening byte is skipped without checking that it is '{'.
        ++i_p;
    }
    // i_stopped is set once nesting is too deep, and it ends the loop at every level.
    while (!i_stopped && !EndCheck('}')) {
        SuperString key;
        if (!ReadKey(key)) return;
        adder.SetKey(key);
        if (ReadValue(adder, depth)) return;
    }
}

void JSONReader::ReadArray(CCFArray& array, int depth) {
    if (i_p == i_end) return;
    // Skips the opening '['.
    ++i_p;
    CFArrayAdder adder(array);
    while (!i_stopped && !EndCheck(']'))
        if (ReadValue(adder, depth)) return;
}

bool JSONReader::ReadValue(CFTupleAdder& adder, int depth) {
    SkipWhite();
    // The end of the text also ends the container being read.
    if (i_p == i_end) return true;
    bool end = false;
    switch (*i_p) {
    case '[':
    case '{':
        // depth counts open containers; at kMaxDepth, nothing more is read anywhere.
        if (depth >= kMaxDepth) {
            Log("JSON: nesting too deep, reading stopped");
            i_stopped = true;
            return true;
        }
        if (*i_p == '[') {
            CCFArray array;
            ReadArray(array, depth + 1);
            // Each nested container is read into a new wrapper, which is then handed to the adder.
            adder.AddValue(array.Get());
        } else {
            CCFDictionary dict;
            ReadDict(dict, depth + 1);
            adder.AddValue(dict.Get());
        }
        break;
    // ']' in value position (an empty array, or a trailing comma) is consumed and ends the array.
    case ']':
        ++i_p;
        end = true;
        break;
    // In a dictionary, ReadScalar finds the '}' as its delimiter at once, so {"a":} gives a = 0
    // and ends the dictionary.
    case '}':
        AssertAlert("curCh != '}'", __FILE__, __LINE__);
        end = ReadScalar(adder);
        break;
    default:
        end = ReadScalar(adder);
    }
    // Progress is reported once for every value read.
    if (i_progress) i_progress->Progress();
    return end;
}

bool JSONReader::ReadScalar(CFTupleAdder& adder) {
    SkipWhite();
    const unsigned char* start = i_p;
    const unsigned char* quote = nullptr;
    const unsigned char* from = start;
    // For a quoted value, the search for a delimiter starts at its closing quote, so commas and
    // brackets inside the string are passed over.
    if (start < i_end && *start == '"') from = quote = ClosingQuote(start);
    // The value ends at a comma or at the closing bracket of the container it belongs to.
    const unsigned char closing = adder.IsArray() ? ']' : '}';
    const unsigned char* delim = from;
    while (delim < i_end && *delim != ',' && *delim != closing) ++delim;
    bool end;
    if (delim == i_end) {
        // Nothing closes the value: it runs to the end, and so does the container.
        AssertAlert("0", __FILE__, __LINE__);
        i_p = i_end;
        end = true;
    } else {
        // end is true when the delimiter is the closing bracket, which is consumed with it.
        end = *delim == closing;
        i_p = delim + 1;
        // One comma after a closing bracket is skipped too, as EndCheck does.
        if (i_p < i_end && *i_p == ',') ++i_p;
        SkipWhite();
    }
    CFTypeRef value = CreateScalar(start, delim, quote);
    adder.AddValue(value);
    // CreateScalar answers with a +1 hold; it is released once the value has been added.
    CFRelease(value);
    return end;
}

// +1.
CFTypeRef JSONReader::CreateScalar(const unsigned char* begin, const unsigned char* end,
                                   const unsigned char* quote) {
    // White space before the delimiter is no part of the value.
    while (end > begin && IsWhite(end[-1])) --end;
    // An empty value, such as the middle one of [1,,2], is read as SInt32 0.
    if (begin == end) {
        const SInt32 zero = 0;
        return CFNumberCreate(kCFNumberSInt32Type, &zero);
    }
    switch (*begin) {
    case '"': {
        // The text ends at the closing quote when that lies within the value; an unclosed string
        // runs to the trimmed delimiter.
        SuperString text = DecodeString(begin + 1, quote && quote < end ? quote : end);
        // Strings in a known time form become dates; the JSON form is counted from 1970.
        switch (text.GetTimeType()) {
        case kSS_Time_JSON:
            return CFDateCreate(text.GetAs_CFAbsoluteTime(kSS_Time_JSON, kCFAbsoluteTimeIntervalSince1970));
        case kSS_Time_ISO8601:
            return CFDateCreate(text.GetAs_CFAbsoluteTime(kSS_Time_ISO8601));
        default:
            return CFRetain(text.ref());
        }
    }
    case 't':
        // Any value that starts with 't' is read as true, and any that starts with 'f' as false.
        return kCFBooleanTrue;
    case 'f':
        return kCFBooleanFalse;
    case 'n':
        // null is read as the text null, as every caller expects.
        return CFRetain(ExactFromUTF8(std::string(begin, end)).ref());
    default:
        // Every other value is parsed as a number; a token with no leading digits, such as abc,
        // gives 0.
        return CreateNumber(std::string(begin, end));
    }
}

} // namespace

// The bytes go through SuperString::NoQuotes and come back as UTF-8.
void NoQuotes(ustring& text) {
    SuperString s;
    if (!text.empty()) s.assign(text.data(), text.data() + text.size(), kCFStringEncodingUTF8);
    s.NoQuotes(false);
    text = s.utf8();
}

SuperString CCFDictionary::GetJSON(int indent, JSON_DateFormatType dates) const {
    std::string out;
    // An empty wrapper writes as an empty dictionary.
    WriteContainer(out, i_ref, indent, dates);
    return ExactFromUTF8(out);
}

SuperString CCFArray::GetJSON(int indent, JSON_DateFormatType dates) const {
    std::string out;
    if (i_ref) {
        WriteContainer(out, i_ref, indent, dates);
    } else {
        // An empty wrapper writes as an empty array: "[]" in one line, or "[\n\n]" for an indent
        // of 0.
        ScCFReleaser<CFMutableArrayRef> empty(CFArrayCreateMutable(0));
        WriteContainer(out, empty.Get(), indent, dates);
    }
    return ExactFromUTF8(out);
}

void CCFDictionary::SetJSON(const SuperString& text, CFParseProgress* progress) {
    // A new dictionary takes the place of the held one before parsing; if it cannot be made, an
    // OSStatus of 1 is thrown.
    CFMutableDictionaryRef fresh = CFDictionaryCreateMutable(0);
    if (!fresh) throw static_cast<OSStatus>(1);
    Adopt(fresh);
    // Empty text leaves the new dictionary empty.
    if (text.empty()) return;
    // The copy takes the unread rest, so the caller's text is never changed.
    SuperString rest = text;
    SetJSON_p(rest, progress);
}

void CCFDictionary::SetJSON_p(SuperString& text, CFParseProgress* progress) {
    // A dictionary is made only when none is held, so parsed pairs are added to the pairs already
    // there.
    if (!i_ref) Adopt(CFDictionaryCreateMutable(0));
    JSONReader reader(text.utf8(), progress);
    reader.ReadDict(*this, 0);
    text = reader.Rest();
}

void CCFArray::SetJSON_p(SuperString& text, CFParseProgress* progress) {
    // As with the dictionary, parsed items are appended to the items already held.
    if (!i_ref) Adopt(CFArrayCreateMutable(0));
    JSONReader reader(text.utf8(), progress);
    reader.ReadArray(*this, 0);
    text = reader.Rest();
}
