/*
 * Checks the JSON writer and reader of CCFDictionary and CCFArray. GetJSON writes tab-indented or
 * compact text in one of three date forms. SetJSON reads text into a container, while SetJSON_p
 * also consumes what it read from the SuperString it is given. The helpers build UTF-8 texts, look
 * up keys by exact bytes, and turn numbers into a kind-and-value text so SInt32, SInt64 and
 * Float64 can be told apart. Kinds that JSON cannot hold fire an assert, caught from standard
 * output once startup logging is on. Round trips, within the code and with python3's json module
 * when it is installed, check both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CCFJSON.h"
#include "foundation/Log.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFRangeObj.h"
#include "platform/cf/CFTimeZone.h"
#include "platform/cf/CFURL.h"

namespace {

// Assigns raw UTF-8 bytes with their explicit length, so the byte count, not a terminating zero,
// decides where the text ends.
SuperString Utf8(const std::string& s) {
    SuperString r;
    r.assign(reinterpret_cast<const unsigned char*>(s.data()),
             reinterpret_cast<const unsigned char*>(s.data()) + s.size(), kCFStringEncodingUTF8);
    return r;
}

// Converts back to a UTF-8 std::string for comparing with literals.
std::string Text(const SuperString& s) {
    const ustring& b = s.utf8();
    return std::string(b.begin(), b.end());
}

// A missing or non-string value gives a marker text, so a failed lookup shows in the failure
// message instead of crashing.
std::string Text(CFTypeRef value) {
    const CFStringObj* s = CFCast<CFStringObj>(value);
    return s ? Text(SuperString(s)) : std::string("<not a string>");
}

// Failed checks reach standard output through the log, which is quiet
// before an application object exists unless asked.
std::string CaptureStdout(const std::function<void()>& body) {
    // Turned on before capturing, so asserts fired inside the body are written to standard output.
    CFSetLogDuringStartup(true);
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

CCFDictionary ReadDict(const std::string& json) {
    CCFDictionary dict;
    dict.SetJSON(Utf8(json));
    return dict;
}

// Builds the key as a CFString from exact UTF-8 bytes, so keys with quotes, control bytes or
// non-ASCII match; CFDictionaryGetValue does not retain, so the value is valid only while the
// dictionary holds it.
CFTypeRef Value(const CCFDictionary& dict, const std::string& key) {
    ScCFReleaser<CFStringRef> k(CFStringCreateWithBytes(reinterpret_cast<const UInt8*>(key.data()),
                                                        static_cast<CFIndex>(key.size()),
                                                        kCFStringEncodingUTF8, false));
    return CFDictionaryGetValue(dict.Get(), k.Get());
}

// The number's kind and value as one comparable text: "SInt32 7",
// "Float64 2.5".
std::string NumberText(CFTypeRef value) {
    const CFNumberObj* n = CFCast<CFNumberObj>(value);
    if (!n) return "<not a number>";
    // Any other kind is named by its numeric type, so an unexpected kind fails visibly.
    switch (CFNumberGetType(n)) {
    case kCFNumberSInt32Type:
        return "SInt32 " + std::to_string(n->asInt64());
    case kCFNumberSInt64Type:
        return "SInt64 " + std::to_string(n->asInt64());
    case kCFNumberFloat64Type: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Float64 %g", n->asDouble());
        return buf;
    }
    default:
        return "other kind " + std::to_string(CFNumberGetType(n));
    }
}

// Stores a newly created object, then drops the creator's reference to it.
void SetCreated(CCFDictionary& dict, const char* key, CFTypeRef created) {
    dict.SetValue(key, created);
    CFRelease(created);
}

// 2010-12-07 23:52:30 UTC.
constexpr double kSampleMs = 1291765950000.0;
// Milliseconds become seconds, then are shifted by kCFAbsoluteTimeIntervalSince1970 onto the base
// that CF absolute time counts from.
constexpr CFAbsoluteTime kSampleTime = kSampleMs / 1000.0 - kCFAbsoluteTimeIntervalSince1970;

} // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(JSONWrite, IndentedLayoutIsSevenTabbedLines) {
    CCFDictionary dict;
    dict.SetValue("a", 1);
    CCFArray array;
    array.push_back(kCFBooleanTrue);
    const Float64 twoAndAHalf = 2.5;
    ScCFReleaser<CFNumberRef> real(CFNumberCreate(kCFNumberFloat64Type, &twoAndAHalf));
    array.push_back(real.Get());
    dict.SetValue("b", array.Get());

    // Indent 0 puts each member on its own line, one tab deeper than its container, with a space
    // after the colon; reals keep two decimals.
    EXPECT_EQ(Text(dict.GetJSON(0, kJSONDate_DateString)), "{\n"
                                                           "\t\"a\": 1,\n"
                                                           "\t\"b\": [\n"
                                                           "\t\ttrue,\n"
                                                           "\t\t2.50\n"
                                                           "\t]\n"
                                                           "}");
    // Indent -1 is compact: no line breaks, spaces or tabs.
    EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_DateString)), "{\"a\":1,\"b\":[true,2.50]}");
    // Starting at indent 1 puts members two tabs in and the closing bracket one tab in.
    EXPECT_EQ(Text(array.GetJSON(1, kJSONDate_DateString)), "[\n\t\ttrue,\n\t\t2.50\n\t]");
}

TEST(JSONWrite, EmptyContainers) {
    CCFDictionary dict;
    EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_DateString)), "{}");
    // An empty dictionary with indentation still gets both line breaks, leaving a blank line.
    EXPECT_EQ(Text(dict.GetJSON(0, kJSONDate_DateString)), "{\n\n}");
    CCFArray array;
    EXPECT_EQ(Text(array.GetJSON(-1, kJSONDate_DateString)), "[]");
    // A wrapper holding no dictionary writes as an empty object.
    CCFDictionary none(nullptr, true);
    EXPECT_EQ(Text(none.GetJSON(-1, kJSONDate_DateString)), "{}");
}

TEST(JSONWrite, ValueKinds) {
    struct Case {
        const char* name;
        std::function<void(CCFDictionary&)> fill;
        const char* json; // compact, the value of key "v"
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Reals keep two places, NaN becomes null, and the text "null" is written bare while "NULL"
    // stays quoted; slash and quote are escaped.
    const Case cases[] = {
        {"null object", [](CCFDictionary& d) { d.SetValue("v", CFTypeRef(kCFNull)); }, "null"},
        {"true", [](CCFDictionary& d) { d.SetValue("v", true); }, "true"},
        {"false", [](CCFDictionary& d) { d.SetValue("v", false); }, "false"},
        {"negative int", [](CCFDictionary& d) { d.SetValue("v", -42); }, "-42"},
        {"64-bit", [](CCFDictionary& d) { d.SetValue("v", 5000000000ULL); }, "5000000000"},
        {"real rounds to two places", [](CCFDictionary& d) { d.SetValue("v", 3.14159); }, "3.14"},
        {"whole real", [](CCFDictionary& d) { d.SetValue("v", 2.0); }, "2.00"},
        {"float", [](CCFDictionary& d) { d.SetValue("v", 0.5f); }, "0.50"},
        {"NaN has no JSON form", [nan](CCFDictionary& d) { d.SetValue("v", nan); }, "null"},
        {"plain text", [](CCFDictionary& d) { d.SetValue("v", "abc"); }, "\"abc\""},
        {"slash and quote", [](CCFDictionary& d) { d.SetValue("v", "a/b\"c"); }, "\"a\\/b\\\"c\""},
        {"text null is bare", [](CCFDictionary& d) { d.SetValue("v", "null"); }, "null"},
        {"text NULL stays text", [](CCFDictionary& d) { d.SetValue("v", "NULL"); }, "\"NULL\""},
        {"range", [](CCFDictionary& d) { SetCreated(d, "v", CFRangeCreate(5, 7)); }, "\"{5, 7}\""},
    };
    for (const Case& c : cases) {
        CCFDictionary dict;
        c.fill(dict);
        // Each case fills a fresh dictionary under "v" and compares the whole compact text.
        EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_DateString)), std::string("{\"v\":") + c.json + "}")
            << c.name;
    }
}

TEST(JSONWrite, DataAssertsAndStaysValid) {
    CCFDictionary dict;
    // Data has no JSON form: it is written as a placeholder string, and an assert fires.
    SetCreated(dict, "v", CFDataCreate(reinterpret_cast<const UInt8*>("xy"), 2));
    std::string out = CaptureStdout(
        [&] { EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_DateString)), "{\"v\":\"<data blob>\"}"); });
    EXPECT_NE(out.find("Assert Fail"), std::string::npos);
}

// Kinds JSON has no form for assert, and the text stays JSON: null where
// the value would stand, never nothing.
TEST(JSONWrite, ZonesAndUnknownKindsAssertAndAreWrittenAsNull) {
    CCFDictionary dict;
    SetCreated(dict, "zone", CFTimeZoneCreateWithTimeIntervalFromGMT(3600));
    SetCreated(dict, "url", CFURLCreateWithString(CFSTR("https://example.com/"), nullptr));
    std::string json;
    const std::string out = CaptureStdout([&] { json = Text(dict.GetJSON(-1, kJSONDate_DateString)); });
    EXPECT_EQ(json, "{\"zone\":null,\"url\":null}");
    EXPECT_NE(out.find("Assert Fail: 0,"), std::string::npos) << out;                 // the zone
    EXPECT_NE(out.find("Assert Fail: \"Unknown CFType\""), std::string::npos) << out; // the URL
    // Reading the written text back gives "null" under both keys, so the output stayed readable
    // JSON.
    CCFDictionary back = ReadDict(json);
    EXPECT_EQ(Text(Value(back, "zone")), "null");
    EXPECT_EQ(Text(Value(back, "url")), "null");
}

TEST(JSONWrite, DateForms) {
    CCFDictionary dict;
    // One date in all three forms: ISO 8601 with milliseconds, the escaped /Date(ms+0000)/ text,
    // or a bare millisecond number.
    dict.SetValue_AbsTime("d", kSampleTime);
    EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_ISO8601)), "{\"d\":\"2010-12-07T23:52:30.000Z\"}");
    EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_DateString)), "{\"d\":\"\\/Date(1291765950000+0000)\\/\"}");
    EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_Milliseconds)), "{\"d\":1291765950000}");
    std::string out = CaptureStdout(
        [&] { EXPECT_EQ(Text(dict.GetJSON(-1, static_cast<JSON_DateFormatType>(7))), "{\"d\":null}"); });
    EXPECT_NE(out.find("Assert Fail"), std::string::npos);
}

TEST(JSONWrite, EscapesBackslashQuoteAndControlsInKeysAndValues) {
    CCFDictionary dict;
    // Both the key and the value carry quotes, backslashes, slashes and control bytes.
    dict.SetValue(Utf8("k\"\\/\n").utf8_cstr(), Utf8("tab\there\r\nbs\\ bell\x07 \b\f\x1f"));
    EXPECT_EQ(Text(dict.GetJSON(-1, kJSONDate_DateString)),
              "{\"k\\\"\\\\\\/\\n\":\"tab\\there\\r\\nbs\\\\ bell\\u0007 "
              "\\b\\f\\u001f\"}");
}

TEST(JSONWrite, SetCFTypeWritesContainersAsIndentedJSON) {
    CCFDictionary dict;
    dict.SetValue("path", "a/b");
    SuperString text;
    // A container gets its type name, a colon, a line break and indented JSON; a date uses another
    // text, of which only the prefix and year are checked.
    text.Set_CFType(dict.Get());
    EXPECT_EQ(Text(text), "CFDictionary:\n{\n\t\"path\": \"a/b\"\n}");

    CCFArray array;
    array.push_back(SuperString("x"));
    text.Set_CFType(array.Get());
    EXPECT_EQ(Text(text), "CFArray:\n[\n\t\"x\"\n]");

    ScCFReleaser<CFDateRef> date(CFDateCreate(kSampleTime));
    text.Set_CFType(date.Get());
    EXPECT_EQ(Text(text).substr(0, 8), "CFDate:\n");
    EXPECT_NE(Text(text).find("2010"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Reading

TEST(JSONRead, ScalarKinds) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // Integers that fit 32 bits read as SInt32 and larger ones as SInt64. Beyond 64 bits, or with
    // a point or exponent, they read as Float64. NULL reads as 0, and a number followed by letters
    // keeps its leading digits.
    const Case numbers[] = {
        {"{\"v\": 7}", "SInt32 7"},
        {"{\"v\": -2147483648}", "SInt32 -2147483648"},
        {"{\"v\": 3000000000}", "SInt64 3000000000"},
        {"{\"v\": -3000000000}", "SInt64 -3000000000"},
        {"{\"v\": 99999999999999999999}", "Float64 1e+20"},
        {"{\"v\": 3.14159}", "Float64 3.14159"},
        {"{\"v\": 1e5}", "Float64 100000"},
        {"{\"v\": 1.5e3}", "Float64 1500"},
        {"{\"v\": -2E-2}", "Float64 -0.02"},
        {"{\"v\": NULL}", "SInt32 0"},
        {"{\"v\": 12abc}", "SInt32 12"},
    };
    for (const Case& c : numbers) EXPECT_EQ(NumberText(Value(ReadDict(c.json), "v")), c.expected) << c.json;

    // Unquoted words other than null read as booleans: here tomato gives true and fine gives
    // false.
    CCFDictionary words = ReadDict("{\"a\": tomato, \"b\": fine, \"c\": null, \"d\": true}");
    EXPECT_EQ(Value(words, "a"), kCFBooleanTrue);
    EXPECT_EQ(Value(words, "b"), kCFBooleanFalse);
    EXPECT_EQ(Text(Value(words, "c")), "null");
    EXPECT_EQ(Value(words, "d"), kCFBooleanTrue);
}

TEST(JSONRead, DatesFromBothTextForms) {
    // The /Date(ms+0000)/ and ISO 8601 texts become dates; a text with a space instead of T and no
    // zone stays a string.
    CCFDictionary dict = ReadDict("{\"a\": \"\\/Date(1291765950123+0000)\\/\", "
                                  "\"b\": \"2010-12-07T23:52:30.000Z\", "
                                  "\"c\": \"2010-12-07 23:52:30\"}");
    const CFDateObj* a = CFCast<CFDateObj>(Value(dict, "a"));
    const CFDateObj* b = CFCast<CFDateObj>(Value(dict, "b"));
    ASSERT_TRUE(a && b);
    // The escaped form keeps milliseconds: 1291765950123 ms is kSampleTime plus 0.123 s.
    EXPECT_NEAR(CFDateGetAbsoluteTime(a), kSampleTime + 0.123, 1e-6);
    EXPECT_NEAR(CFDateGetAbsoluteTime(b), kSampleTime, 1e-6);
    EXPECT_EQ(Text(Value(dict, "c")), "2010-12-07 23:52:30");
}

TEST(JSONRead, ADateWithAHostileFractionReadsToTheMillisecond) {
    // 35 fractional digits once ended the process inside the date parser.
    const std::string text = "{\"d\": \"2010-12-07T23:52:30." + std::string(35, '1') + "Z\"}";
    CCFDictionary dict = ReadDict(text);
    const CFDateObj* d = CFCast<CFDateObj>(Value(dict, "d"));
    ASSERT_TRUE(d);
    // A fraction of 35 ones is cut to milliseconds, giving .111.
    EXPECT_NEAR(CFDateGetAbsoluteTime(d), kSampleTime + 0.111, 1e-6);
}

TEST(JSONRead, LenientShapes) {
    // Empty containers read as empty, and a trailing comma adds no member, so [1, 2,] has two.
    CCFDictionary empty = ReadDict("{\"a\": [], \"b\": {}, \"c\": [1, 2,]}");
    EXPECT_EQ(CFArrayGetCount(CFCast<CFArrayObj>(Value(empty, "a"))), 0);
    EXPECT_EQ(CFDictionaryGetCount(CFCast<CFDictionaryObj>(Value(empty, "b"))), 0);
    EXPECT_EQ(CFArrayGetCount(CFCast<CFArrayObj>(Value(empty, "c"))), 2);

    // An array read as a dictionary is the value of the empty key.
    CCFDictionary wrapped = ReadDict("[1, 2]");
    EXPECT_EQ(CFDictionaryGetCount(wrapped.Get()), 1);
    EXPECT_EQ(CFArrayGetCount(CFCast<CFArrayObj>(Value(wrapped, ""))), 2);

    // White space before the brace: the brace becomes part of the first key.
    CCFDictionary spaced = ReadDict(" {\"a\": 1}");
    ASSERT_EQ(CFDictionaryGetCount(spaced.Get()), 1);
    CFTypeRef key = nullptr;
    CFDictionaryGetKeysAndValues(spaced.Get(), &key, nullptr);
    EXPECT_EQ(Text(key).substr(0, 1), "{");

    // Unquoted keys end at the first colon; quoted keys may hold colons.
    CCFDictionary colons = ReadDict("{a:b:1, \"c:d\": 2}");
    // The value text after the first colon, b:1, is not a number and reads as SInt32 0.
    EXPECT_EQ(NumberText(Value(colons, "a")), "SInt32 0");
    EXPECT_EQ(NumberText(Value(colons, "c:d")), "SInt32 2");
}

TEST(JSONRead, NullLastMemberOfIndentedText) {
    CCFDictionary dict;
    dict.SetValue("a", 1);
    dict.SetValue("z", CFTypeRef(kCFNull));
    // Indented text holding a null member is read back, and both members keep their kinds.
    CCFDictionary back = ReadDict(Text(dict.GetJSON(0, kJSONDate_DateString)));
    EXPECT_EQ(Text(Value(back, "z")), "null");
    EXPECT_EQ(NumberText(Value(back, "a")), "SInt32 1");
}

TEST(JSONRead, NestedContainersAndTheUnreadRest) {
    SuperString text = Utf8("{\"a\": {\"b\": [1, {\"c\": \"d\"}]}, \"e\": 2} tail");
    CCFDictionary dict;
    // SetJSON_p reads one value and leaves only the unread rest in the text, with the white space
    // before it skipped.
    dict.SetJSON_p(text, nullptr);
    EXPECT_EQ(Text(text), "tail");
    EXPECT_EQ(NumberText(Value(dict, "e")), "SInt32 2");
    // The path splits on backslashes, and a numeric step indexes an array: a, then b, then item 1,
    // then c.
    EXPECT_EQ(Text(CFType_GetValFromPathKey(dict.Get(), Utf8("a\\b\\1\\c"))), "d");

    SuperString arrayText = Utf8("[1, [2, 3], 4], [5]");
    CCFArray array;
    // Only the first array is read; the comma and space after it are consumed too, leaving "[5]".
    array.SetJSON_p(arrayText, nullptr);
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(Text(arrayText), "[5]");
}

TEST(JSONRead, SetJSONReplacesAndKeepsTheText) {
    CCFDictionary dict;
    dict.SetValue("old", 1);
    const SuperString text = Utf8("{\"new\": 2}");
    // SetJSON drops every old member and leaves the given text as it was.
    dict.SetJSON(text);
    EXPECT_EQ(Value(dict, "old"), nullptr);
    EXPECT_EQ(NumberText(Value(dict, "new")), "SInt32 2");
    EXPECT_EQ(Text(text), "{\"new\": 2}");
}

TEST(JSONRead, MalformedTextEnds) {
    std::string out;
    CCFDictionary open;
    // A missing closing brace asserts but keeps the members read so far.
    out = CaptureStdout([&] { open = ReadDict("{\"a\": 1, \"b\": 2"); });
    EXPECT_NE(out.find("Assert Fail"), std::string::npos);
    EXPECT_EQ(NumberText(Value(open, "a")), "SInt32 1");
    EXPECT_EQ(NumberText(Value(open, "b")), "SInt32 2");

    // A key with no value, or a value with no key, leaves the dictionary empty.
    EXPECT_EQ(CFDictionaryGetCount(ReadDict("{\"a\"").Get()), 0);
    EXPECT_EQ(CFDictionaryGetCount(ReadDict("{: 1}").Get()), 0);
    // An unclosed string keeps the text it read and asserts.
    out = CaptureStdout([&] { EXPECT_EQ(Text(Value(ReadDict("{\"a\": \"unclosed"), "a")), "unclosed"); });
    EXPECT_NE(out.find("Assert Fail: 0,"), std::string::npos) << out;

    // A missing value reads as 0 and asserts on the closing brace.
    out = CaptureStdout([&] { EXPECT_EQ(NumberText(Value(ReadDict("{\"a\": }"), "a")), "SInt32 0"); });
    EXPECT_NE(out.find("curCh != '}'"), std::string::npos);

    // Nesting far past any real reply stops the reader, not the stack: what
    // was read up to the limit is kept.
    std::string deep = "{\"a\": " + std::string(200000, '[');
    CCFDictionary deepDict;
    out = CaptureStdout([&] { deepDict = ReadDict(deep); });
    EXPECT_NE(out.find("JSON: nesting too deep, reading stopped"), std::string::npos) << out;
    int depth = 0;
    // Walks down first elements while they are arrays, counting the levels kept.
    for (CFTypeRef v = Value(deepDict, "a"); v && CFGetTypeID(v) == CFArrayGetTypeID(); ++depth) {
        const auto array = static_cast<CFArrayRef>(v);
        v = CFArrayGetCount(array) > 0 ? CFArrayGetValueAtIndex(array, 0) : nullptr;
    }
    EXPECT_EQ(depth, 512);
}

TEST(JSONRead, ProgressAfterEveryValue) {
    // Counts each Progress call made while the text is read.
    struct Counter : CFParseProgress {
        int n = 0;
        void Progress() override { ++n; }
    } counter;
    SuperString text = Utf8("[1, [2], 3]");
    CCFArray array;
    array.SetJSON_p(text, &counter);
    EXPECT_EQ(counter.n, 4); // 1, 2, [2], 3
}

// ---------------------------------------------------------------------------
// Escapes both ways

TEST(JSONEscapes, ReaderDecodesEveryStandardEscape) {
    CCFDictionary dict = ReadDict("{\"v\": \"q\\\" b\\\\ s\\/ n\\n t\\t r\\r b\\b f\\f e\\u00e9 "
                                  "g\\ud83d\\ude00 lone\\ud800 x\\q\", \"k\\u00e9\\\"\": 1}");
    EXPECT_EQ(Text(Value(dict, "v")), "q\" b\\ s/ n\n t\t r\r b\b f\f e\xC3\xA9 "
                                      "g\xF0\x9F\x98\x80 lone\xEF\xBF\xBD x\\q");
    EXPECT_EQ(NumberText(Value(dict, "k\xC3\xA9\"")), "SInt32 1");
}

TEST(JSONEscapes, AwkwardTextsComeBackUnchanged) {
    const char* texts[] = {
        "ends with a backslash\\",
        "\\u0041 looks like an escape",
        "  spaced  ",
        "\"quoted\"",
        "tilde~",
        "a/b \"c\" \\d",
        "line\nfeed\ttab\rcr\x01\x1f",
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "{\"not\": [json]}",
        "comma, brace} bracket]",
        "",
    };
    // Both compact and indented text; a last member shows that nothing after the awkward texts was
    // swallowed.
    for (int indent : {-1, 0}) {
        CCFDictionary dict;
        for (size_t i = 0; i < std::size(texts); ++i) {
            // Key i holds text i, and text i is itself a key holding i, so each text is tried as a
            // value and as a key, the empty one as the empty key.
            dict.SetValue(("key " + std::to_string(i)).c_str(), Utf8(texts[i]));
            dict.SetValue(texts[i], static_cast<int>(i));
        }
        dict.SetValue("after", "still here");
        CCFDictionary back = ReadDict(Text(dict.GetJSON(indent, kJSONDate_DateString)));
        for (size_t i = 0; i < std::size(texts); ++i) {
            EXPECT_EQ(Text(Value(back, "key " + std::to_string(i))), texts[i]) << indent;
            EXPECT_EQ(NumberText(Value(back, texts[i])), "SInt32 " + std::to_string(i)) << texts[i];
        }
        EXPECT_EQ(Text(Value(back, "after")), "still here");
    }
}

TEST(JSONRoundTrip, EveryKindComesBack) {
    CCFDictionary dict;
    dict.SetValue("int", 42);
    dict.SetValue("big", 5000000000ULL);
    dict.SetValue("real", 3.14159);
    dict.SetValue("yes", true);
    dict.SetValue("no", false);
    dict.SetValue("text", "a/b \"c\"");
    dict.SetValue_AbsTime("when", kSampleTime + 0.25);
    CCFArray list;
    list.push_back(SuperString("x"));
    CCFDictionary inner;
    inner.SetValue("n", -1);
    list.push_back(inner.Get());
    dict.SetValue("list", list.Get());

    // Indent 2 starts deeper; reading does not depend on the indentation.
    for (int indent : {-1, 0, 2}) {
        CCFDictionary back = ReadDict(Text(dict.GetJSON(indent, kJSONDate_DateString)));
        EXPECT_EQ(CFDictionaryGetCount(back.Get()), CFDictionaryGetCount(dict.Get()));
        EXPECT_EQ(NumberText(Value(back, "int")), "SInt32 42");
        EXPECT_EQ(NumberText(Value(back, "big")), "SInt64 5000000000");
        // The real comes back rounded to two places, since the writer keeps only two.
        EXPECT_EQ(NumberText(Value(back, "real")), "Float64 3.14");
        EXPECT_EQ(Value(back, "yes"), kCFBooleanTrue);
        EXPECT_EQ(Value(back, "no"), kCFBooleanFalse);
        EXPECT_EQ(Text(Value(back, "text")), "a/b \"c\"");
        const CFDateObj* when = CFCast<CFDateObj>(Value(back, "when"));
        ASSERT_TRUE(when);
        // The /Date form keeps milliseconds, so the quarter second survives.
        EXPECT_NEAR(CFDateGetAbsoluteTime(when), kSampleTime + 0.25, 1e-6);
        // CFEqual compares the nested list and its dictionary in depth.
        EXPECT_TRUE(CFEqual(Value(back, "list"), list.Get())) << indent;
    }
}

// ---------------------------------------------------------------------------
// An independent reader and writer

namespace {

// Runs python3 with a script and arguments; its standard output, or
// nullopt when python3 is not installed.
std::optional<std::string> RunPython(const QString& script, const QStringList& args) {
    // A missing interpreter becomes a skip rather than a failure; a timeout is returned as text,
    // so the comparison fails and shows it.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(30000)) return std::string("<timed out>");
    // Standard error and a nonzero exit code are appended, so a failure inside Python shows in the
    // compared text.
    return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString() +
           (process.exitCode() ? "<exit " + std::to_string(process.exitCode()) + ">" : "");
}

} // namespace

TEST(JSONPython, PythonReadsWhatWeWrite) {
    CCFDictionary dict;
    dict.SetValue("int", 42);
    dict.SetValue("big", 5000000000ULL);
    dict.SetValue("real", 2.5);
    dict.SetValue("yes", true);
    dict.SetValue("nothing", CFTypeRef(kCFNull));
    dict.SetValue("text", Utf8("a/b \"c\" \\ \n\t\x01 caf\xC3\xA9"));
    dict.SetValue(Utf8("key \"\\\n").utf8_cstr(), 1);
    dict.SetValue_AbsTime("when", kSampleTime);
    CCFArray list;
    list.push_back(SuperString("x"));
    list.push_back(CFTypeRef(kCFBooleanFalse));
    dict.SetValue("list", list.Get());
    dict.SetValue("empty", CCFDictionary().Get());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* script = "import json,sys\n"
                         "print(json.dumps(json.load(open(sys.argv[1], "
                         "encoding='utf-8')), sort_keys=True))";
    const std::string expected = "{\"big\": 5000000000, \"empty\": {}, \"int\": 42, \"key \\\"\\\\\\n\": "
                                 "1, \"list\": [\"x\", false], "
                                 "\"nothing\": null, \"real\": 2.5, \"text\": \"a/b \\\"c\\\" \\\\ "
                                 "\\n\\t\\u0001 caf\\u00e9\", "
                                 "\"when\": \"/Date(1291765950000+0000)/\", \"yes\": true}\n";
    for (int indent : {-1, 0}) {
        const QString path = dir.filePath(QStringLiteral("out%1.json").arg(indent));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const SuperString json = dict.GetJSON(indent, kJSONDate_DateString);
        const ustring& bytes = json.utf8();
        // Writes the raw UTF-8 bytes with their explicit length.
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        std::optional<std::string> out = RunPython(QString::fromUtf8(script), {path});
        // GTEST_SKIP returns from the test, so the second indent is not tried either.
        if (!out) GTEST_SKIP() << "python3 is not installed";
        EXPECT_EQ(*out, expected) << indent;
    }
}

TEST(JSONPython, WeReadWhatPythonWrites) {
    const char* script = "import json\n"
                         "print(json.dumps({'text': 'a/b \"c\" \\\\ \\n\\t\\x01 "
                         "caf\\u00e9 \\U0001F600', "
                         "'big': 2**40, 'exp': 1e300, 'neg': -7, 'list': [1.25, "
                         "True, None], 'k:\"': {}}, "
                         "ensure_ascii=True))";
    std::optional<std::string> out = RunPython(QString::fromUtf8(script), {});
    if (!out) GTEST_SKIP() << "python3 is not installed";
    CCFDictionary dict = ReadDict(*out);
    EXPECT_EQ(Text(Value(dict, "text")), "a/b \"c\" \\ \n\t\x01 caf\xC3\xA9 \xF0\x9F\x98\x80");
    // 2**40 does not fit 32 bits and reads as SInt64; None in the list reads back as null.
    EXPECT_EQ(NumberText(Value(dict, "big")), "SInt64 1099511627776");
    EXPECT_EQ(NumberText(Value(dict, "exp")), "Float64 1e+300");
    EXPECT_EQ(NumberText(Value(dict, "neg")), "SInt32 -7");
    const CFArrayObj* list = CFCast<CFArrayObj>(Value(dict, "list"));
    ASSERT_TRUE(list);
    ASSERT_EQ(CFArrayGetCount(list), 3);
    EXPECT_EQ(NumberText(CFArrayGetValueAtIndex(list, 0)), "Float64 1.25");
    EXPECT_EQ(CFArrayGetValueAtIndex(list, 1), kCFBooleanTrue);
    EXPECT_EQ(Text(CFArrayGetValueAtIndex(list, 2)), "null");
    EXPECT_EQ(CFDictionaryGetCount(CFCast<CFDictionaryObj>(Value(dict, "k:\""))), 0);
}
