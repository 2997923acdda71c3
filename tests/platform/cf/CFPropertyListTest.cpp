/*
 * Tests a property-list reader and writer on the CF-style API. It checks the exact XML layout,
 * refusal of values that are no property list, round trips through Python's plistlib when python3
 * is present, the mutability options, tolerant XML parsing, and rejection of malformed XML and
 * binary input. Helpers wrap raw bytes in CFData, read them with CFPropertyListCreateWithData and
 * fetch typed values from dictionaries, while Owned releases each created object at scope end.
 * Binary lists are assembled from encoded objects by MakeBinaryPlist, whose trailer fields can be
 * overridden one at a time. Several tests check that shared references cannot make the reader or
 * writer produce far more than the input carries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFDate.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFError.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPropertyList.h"
#include "support/BinaryPlist.h"

namespace {

// Deleter for unique_ptr that calls CFRelease and skips null, so a create call that failed can be
// held in Owned without a separate check.
struct Releaser {
    void operator()(CFTypeRef ref) const {
        if (ref) CFRelease(ref);
    }
};
using Owned = std::unique_ptr<const CFObject, Releaser>;

// Returns a new CFData that the caller owns (the Create rule); callers wrap it in Owned at once.
CFDataRef dataOf(const QByteArray& bytes) {
    return CFDataCreate(reinterpret_cast<const UInt8*>(bytes.constData()), bytes.size());
}

// Copies the bytes out, so the QByteArray stays valid after the CFData is released.
QByteArray bytesOf(CFDataRef data) {
    return QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data));
}

// Parses bytes and returns an owned value or null. The error is released here, so callers see only
// null on failure; when format is given, the reader stores the detected format there.
CFTypeRef read(const QByteArray& bytes, CFOptionFlags options = kCFPropertyListImmutable,
               CFPropertyListFormat* format = nullptr) {
    Owned data(dataOf(bytes));
    CFErrorRef error = nullptr;
    CFTypeRef v = CFPropertyListCreateWithData(static_cast<CFDataRef>(data.get()), options, format, &error);
    // The reader's contract is checked on every call: an error is set exactly when no value comes
    // back.
    EXPECT_EQ(v == nullptr, error != nullptr);
    if (error) CFRelease(error);
    return v;
}

CFTypeRef valueFor(CFTypeRef dict, const char* key) {
    // The value is not retained and lives only as long as the dictionary that holds it.
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), CFSTR_(key));
}

QString textFor(CFTypeRef dict, const char* key) {
    // A missing key or a value of another kind yields a marker text, so the comparison fails and
    // prints something readable instead of crashing.
    auto s = CFCast<CFStringObj>(valueFor(dict, key));
    return s ? s->text() : QStringLiteral("<not a string>");
}

// A missing or floating-point value fails the test with the key's name, then yields 0 so the
// caller can keep checking.
SInt64 intFor(CFTypeRef dict, const char* key) {
    auto n = CFCast<CFNumberObj>(valueFor(dict, key));
    EXPECT_TRUE(n && !n->isFloat()) << key;
    return n ? n->asInt64() : 0;
}

QString fixture(const char* name) {
    // The data directory macro is joined by string-literal concatenation, so it must expand to a
    // literal.
    return QStringLiteral(SONVI_TEST_DATA_DIR "/") + QString::fromUtf8(name);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A failed open records a failure and readAll then yields empty bytes, which the reader
    // rejects as "No data".
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Runs python3 with an argument vector; false when there is no python3.
bool runPython(const QStringList& args, QByteArray* output = nullptr) {
    // Tests that need python3 use the false result to skip rather than fail.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return false;
    QProcess p;
    p.start(python, args);
    // Waits at most 30 seconds; a nonzero exit fails the test and prints the script's standard
    // error.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Standard output is kept only when the caller asks for it.
    if (output) *output = p.readAllStandardOutput();
    return true;
}

// The value every reader test expects, as Python's plistlib writes it.
constexpr const char* kEveryKindScript = R"(
import datetime, plistlib, sys
value = {
    "string": "Crème brûlée ☕",
    "ascii": "plain & <simple>",
    "empty": "",
    "int8": 7, "int16": 300, "int32": 70000, "int64": 2**40 + 5,
    "negative": -42, "min64": -2**63, "max64": 2**63 - 1, "uint64": 2**64 - 1,
    "real": 3.25, "yes": True, "no": False,
    "date": datetime.datetime(2021, 1, 15, 14, 5, 9),
    "data": b"\x00\x01\xfe\xff",
    "array": [1, "two", [3.5], {}],
    "dict": {"nested": "yes"},
}
fmt = plistlib.FMT_BINARY if sys.argv[1].endswith(".bplist") else plistlib.FMT_XML
with open(sys.argv[1], "wb") as f:
    plistlib.dump(value, f, fmt=fmt, sort_keys=True)
)";

// Checks every key the script writes. An ASSERT here returns from this helper only, so the calling
// test goes on after a failed check.
void expectEveryKind(CFTypeRef v) {
    ASSERT_TRUE(v);
    ASSERT_EQ(CFGetTypeID(v), CFDictionaryGetTypeID());
    EXPECT_EQ(textFor(v, "string"), QStringLiteral("Crème brûlée ☕"));
    EXPECT_EQ(textFor(v, "ascii"), QStringLiteral("plain & <simple>"));
    EXPECT_EQ(textFor(v, "empty"), QString());
    EXPECT_EQ(intFor(v, "int8"), 7);
    EXPECT_EQ(intFor(v, "int16"), 300);
    EXPECT_EQ(intFor(v, "int32"), 70000);
    EXPECT_EQ(intFor(v, "int64"), (SInt64(1) << 40) + 5);
    EXPECT_EQ(intFor(v, "negative"), -42);
    EXPECT_EQ(intFor(v, "min64"), std::numeric_limits<SInt64>::min());
    EXPECT_EQ(intFor(v, "max64"), std::numeric_limits<SInt64>::max());
    // 2^64 - 1 does not fit a signed 64-bit number; it comes back with its bits as -1, so the cast
    // back to unsigned compares the bits.
    EXPECT_EQ(static_cast<UInt64>(intFor(v, "uint64")), std::numeric_limits<UInt64>::max());
    auto real = CFCast<CFNumberObj>(valueFor(v, "real"));
    ASSERT_TRUE(real && real->isFloat());
    EXPECT_EQ(real->asDouble(), 3.25);
    // Booleans are compared by pointer, so the reader must return the shared true and false
    // objects, not new ones.
    EXPECT_EQ(valueFor(v, "yes"), kCFBooleanTrue);
    EXPECT_EQ(valueFor(v, "no"), kCFBooleanFalse);
    auto date = CFCast<CFDateObj>(valueFor(v, "date"));
    ASSERT_TRUE(date);
    EXPECT_EQ(CFDateGetAbsoluteTime(date), 632412309.0); // 2021-01-15 14:05:09 UTC
    auto data = CFCast<CFDataObj>(valueFor(v, "data"));
    ASSERT_TRUE(data);
    EXPECT_EQ(bytesOf(data), QByteArray("\x00\x01\xfe\xff", 4));
    auto array = CFCast<CFArrayObj>(valueFor(v, "array"));
    ASSERT_TRUE(array);
    ASSERT_EQ(CFArrayGetCount(array), 4);
    EXPECT_EQ(CFCast<CFNumberObj>(CFArrayGetValueAtIndex(array, 0))->asInt64(), 1);
    EXPECT_EQ(CFCast<CFStringObj>(CFArrayGetValueAtIndex(array, 1))->text(), QStringLiteral("two"));
    auto inner = CFCast<CFArrayObj>(CFArrayGetValueAtIndex(array, 2));
    ASSERT_TRUE(inner);
    EXPECT_EQ(CFCast<CFNumberObj>(CFArrayGetValueAtIndex(inner, 0))->asDouble(), 3.5);
    auto empty = CFCast<CFDictionaryObj>(CFArrayGetValueAtIndex(array, 3));
    ASSERT_TRUE(empty);
    EXPECT_EQ(CFDictionaryGetCount(empty), 0);
    EXPECT_EQ(textFor(valueFor(v, "dict"), "nested"), QStringLiteral("yes"));
}

} // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(CFPropertyListWrite, LayoutOfEveryKind) {
    // Builds a dictionary holding one value of each kind and checks the XML byte for byte: tab
    // indent per depth, keys in byte order ("B" before "array"), and empty containers as
    // self-closing tags.
    Owned dict(CFDictionaryCreateMutable(0));
    // Owned holds a const object, so the mutable reference is cast back to fill it.
    auto d = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(dict.get()));
    // -(2^40) is written as -1099511627776.
    const SInt64 big = -(SInt64(1) << 40);
    // 0.1 has no exact double; it is written with 17 significant digits, 0.10000000000000001, so
    // that reading it back gives the same double.
    const double real = 0.1;
    Owned n(CFNumberCreate(kCFNumberSInt64Type, &big));
    Owned r(CFNumberCreate(kCFNumberFloat64Type, &real));
    Owned date(CFDateCreate(632412309.75)); // fractions of a second are cut
    // The bytes 'h', 'i' and 0 encode to the base64 text "aGkA", which the writer puts on its own
    // line at the parent's indent.
    const UInt8 bytes[] = {'h', 'i', 0};
    Owned data(CFDataCreate(bytes, 3));
    Owned emptyArray(CFArrayCreateMutable(0));
    Owned array(CFArrayCreateMutable(0));
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(static_cast<CFArrayRef>(array.get())), kCFBooleanTrue);
    // The writer escapes &, < and > as entities and the carriage return as &#13;, so the text
    // survives XML's line-end handling.
    CFDictionarySetValue(d, CFSTR("z"), CFSTR("a & b < c > d\r"));
    CFDictionarySetValue(d, CFSTR("int"), n.get());
    CFDictionarySetValue(d, CFSTR("real"), r.get());
    CFDictionarySetValue(d, CFSTR("date"), date.get());
    CFDictionarySetValue(d, CFSTR("data"), data.get());
    CFDictionarySetValue(d, CFSTR("B"), emptyArray.get());
    CFDictionarySetValue(d, CFSTR("array"), array.get());

    Owned xml(CFPropertyListCreateData(d, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(xml);
    EXPECT_EQ(bytesOf(static_cast<CFDataRef>(xml.get())).toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>B</key>\n"
              "\t<array/>\n"
              "\t<key>array</key>\n"
              "\t<array>\n"
              "\t\t<true/>\n"
              "\t</array>\n"
              "\t<key>data</key>\n"
              "\t<data>\n"
              "\taGkA\n"
              "\t</data>\n"
              "\t<key>date</key>\n"
              "\t<date>2021-01-15T14:05:09Z</date>\n"
              "\t<key>int</key>\n"
              "\t<integer>-1099511627776</integer>\n"
              "\t<key>real</key>\n"
              "\t<real>0.10000000000000001</real>\n"
              "\t<key>z</key>\n"
              "\t<string>a &amp; b &lt; c &gt; d&#13;</string>\n"
              "</dict>\n"
              "</plist>\n");
}

// Each of four inputs must be refused with the write-invalid error code: an array holding the null
// object, a dictionary with a number key, an array that contains itself, and a null root.
TEST(CFPropertyListWrite, RefusesWhatIsNoPropertyList) {
    Owned withNull(CFArrayCreateMutable(0));
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(static_cast<CFArrayRef>(withNull.get())), kCFNull);

    Owned numberKey(CFDictionaryCreateMutable(0));
    const SInt32 one = 1;
    Owned n(CFNumberCreate(kCFNumberSInt32Type, &one));
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(numberKey.get())),
                         n.get(), CFSTR("x"));

    Owned cycle(CFArrayCreateMutable(0));
    auto c = const_cast<CFMutableArrayRef>(static_cast<CFArrayRef>(cycle.get()));
    // The array appends itself, so a walk through it would never end; the writer must find the
    // cycle.
    CFArrayAppendValue(c, c);

    // The null root is cast to CFTypeRef so that all four entries have one type in the initializer
    // list.
    for (CFTypeRef bad : {withNull.get(), numberKey.get(), cycle.get(), static_cast<CFTypeRef>(nullptr)}) {
        CFErrorRef error = nullptr;
        EXPECT_EQ(CFPropertyListCreateData(bad, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteInvalidError);
        CFRelease(error);
    }
    CFArrayRemoveAllValues(c); // break the cycle so the array can go
}

// ---------------------------------------------------------------------------
// Reading XML

TEST(CFPropertyListXML, RoundTripKeepsValuesAndKinds) {
    // The temporary directory and both files in it are removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("every.plist"));
    if (!runPython({QStringLiteral("-c"), QString::fromUtf8(kEveryKindScript), path}))
        GTEST_SKIP() << "python3 is not installed";
    // The script writes XML here because the path does not end in ".bplist".
    Owned first(read(fileBytes(path)));
    expectEveryKind(first.get());

    // What we write reads back the same.
    Owned xml(CFPropertyListCreateData(first.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(xml);
    Owned second(read(bytesOf(static_cast<CFDataRef>(xml.get()))));
    expectEveryKind(second.get());
    // CFEqual compares deeply, so every nested value must survive writing and reading again.
    EXPECT_TRUE(CFEqual(first.get(), second.get()));
}

TEST(CFPropertyListXML, ControlCharactersAndNonFiniteRealsSurvive) {
    Owned dict(CFDictionaryCreateMutable(0));
    auto d = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(dict.get()));
    // The literal is split after \x01 because a hex escape runs on through every hex digit:
    // "\x01b" would be read as the single escape \x01b.
    Owned s(CFStringCreateWithQString(QStringLiteral("a\x01"
                                                     "b\r\nc\td")));
    CFDictionarySetValue(d, CFSTR("s"), s.get());
    // Infinities, a value near the top of the double range and a negative fraction must read back
    // equal after being written as XML.
    const double values[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, -0.5};
    const char* keys[] = {"inf", "minf", "big", "half"};
    for (int i = 0; i < 4; ++i) {
        Owned n(CFNumberCreate(kCFNumberFloat64Type, &values[i]));
        CFDictionarySetValue(d, CFSTR_(keys[i]), n.get());
    }
    Owned xml(CFPropertyListCreateData(d, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(xml);
    Owned back(read(bytesOf(static_cast<CFDataRef>(xml.get()))));
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), d));
}

// Each option must make exactly the intended levels mutable: immutable makes nothing mutable,
// mutable containers makes the dictionary and array mutable, and mutable leaves also makes the
// string mutable.
TEST(CFPropertyListXML, MutabilityFollowsTheOption) {
    const QByteArray xml = "<plist><dict><key>a</key><array><string>x</string></array></dict></plist>";
    struct Case {
        CFOptionFlags option;
        bool containers;
        bool leaves;
    };
    for (const Case& c :
         {Case{kCFPropertyListImmutable, false, false}, Case{kCFPropertyListMutableContainers, true, false},
          Case{kCFPropertyListMutableContainersAndLeaves, true, true}}) {
        Owned v(read(xml, c.option));
        ASSERT_TRUE(v);
        auto dict = CFCast<CFDictionaryObj>(v.get());
        auto array = CFCast<CFArrayObj>(valueFor(dict, "a"));
        auto s = CFCast<CFStringObj>(CFArrayGetValueAtIndex(array, 0));
        EXPECT_EQ(dict->isMutable(), c.containers);
        EXPECT_EQ(array->isMutable(), c.containers);
        EXPECT_EQ(s->isMutable(), c.leaves);
    }
}

// The reader must accept forms other writers produce: a comment, CDATA, decimal and hex character
// references, a hex integer, spaces around an integer, fractional seconds, base64 split over
// lines, "nan", a whitespace-only string and an empty string element.
TEST(CFPropertyListXML, ReadsTheFormsOtherWritersUse) {
    Owned v(read("<?xml version=\"1.0\"?>\n<!-- note -->\n<plist version=\"1.0\"><dict>\n"
                 "<key>cdata</key><string>x <![CDATA[<raw> & ]]>y</string>\n"
                 "<key>refs</key><string>&lt;&#233;&#xE9;&quot;&apos;&unknown;</string>\n"
                 "<key>hex</key><integer>0x1F</integer>\n"
                 "<key>spaced</key><integer> 12 </integer>\n"
                 "<key>frac</key><date>2021-01-15T14:05:09.5Z</date>\n"
                 "<key>wrapped</key><data>\n\taGk=\n\t</data>\n"
                 "<key>nan</key><real>nan</real>\n"
                 "<key>blank</key><string>  </string>\n"
                 "<key>emptystring</key><string/>\n"
                 "</dict></plist>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(textFor(v.get(), "cdata"), QStringLiteral("x <raw> & y"));
    // Named entities the reader does not know are kept as literal text, not rejected.
    EXPECT_EQ(textFor(v.get(), "refs"), QStringLiteral("<éé\"'&unknown;"));
    EXPECT_EQ(intFor(v.get(), "hex"), 31);
    EXPECT_EQ(intFor(v.get(), "spaced"), 12);
    // Reading keeps the half second, while the writer cuts fractions (see the date in the layout
    // test).
    EXPECT_EQ(CFDateGetAbsoluteTime(CFCast<CFDateObj>(valueFor(v.get(), "frac"))), 632412309.5);
    EXPECT_EQ(bytesOf(CFCast<CFDataObj>(valueFor(v.get(), "wrapped"))), QByteArray("hi"));
    EXPECT_TRUE(std::isnan(CFCast<CFNumberObj>(valueFor(v.get(), "nan"))->asDouble()));
    // Whitespace inside a string is content and must not be trimmed.
    EXPECT_EQ(textFor(v.get(), "blank"), QStringLiteral("  "));
    EXPECT_EQ(textFor(v.get(), "emptystring"), QString());

    // A root without the plist element, and an array root.
    Owned bare(read("<array><integer>1</integer></array>"));
    ASSERT_TRUE(bare);
    // The root need not be a dictionary.
    EXPECT_EQ(CFGetTypeID(bare.get()), CFArrayGetTypeID());
}

// Every case must give null with an error and must not crash; read itself checks that the two go
// together.
TEST(CFPropertyListXML, MalformedInputFailsCleanly) {
    const char* cases[] = {
        "",
        "   ",
        "<plist><dict><key>a</key></dict></plist>",                  // key without value
        "<plist><dict><string>a</string></dict></plist>",            // value without key
        "<plist><dict><key>a</key><string>x</string>",               // truncated
        "<plist><integer>12a</integer></plist>",                     // not a number
        "<plist><integer>99999999999999999999999</integer></plist>", // beyond 64 bits
        "<plist><real>one</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><date>2021-13-01T00:00:00Z</date></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><widget/></plist>",
        "<plist><string>a<b/></string></plist>", // element inside text
        "<plist><array>text</array></plist>",
        "<plist><string>x</string><string>y</string></plist>", // two roots in plist
        "<plist></plist>",
        "<plist><dict></array></plist>", // mismatched close
        "{\"json\": 1}",
        "bplist",
        "bplist01xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
    };
    for (const char* text : cases) {
        Owned v(read(QByteArray(text)));
        EXPECT_FALSE(v) << text;
    }
    // Arrays nested 1000 deep must be refused; the test requires only refusal at this depth, not a
    // particular limit.
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<array>";
    for (int i = 0; i < 1000; ++i) deep += "</array>";
    Owned v(read(QByteArray::fromStdString(deep)));
    EXPECT_FALSE(v);
}

// ---------------------------------------------------------------------------
// Reading binary lists

TEST(CFPropertyListBinary, ReadsTheCommittedFixture) {
    // The format starts as a value the reader cannot report for this input, so the check below
    // shows the reader set it.
    CFPropertyListFormat format = kCFPropertyListOpenStepFormat;
    Owned v(read(fileBytes(fixture("EveryKind.bplist")), kCFPropertyListImmutable, &format));
    EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
    expectEveryKind(v.get());
    // A keyed-archive UID comes back as {"CF$UID": n}.
    auto uid = CFCast<CFDictionaryObj>(valueFor(v.get(), "uid"));
    ASSERT_TRUE(uid);
    // intFor also fails if the UID number came back as a float.
    EXPECT_EQ(intFor(uid, "CF$UID"), 5);
}

TEST(CFPropertyListBinary, ReadsWhatPythonWritesNow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("every.bplist"));
    if (!runPython({QStringLiteral("-c"), QString::fromUtf8(kEveryKindScript), path}))
        GTEST_SKIP() << "python3 is not installed";
    // With mutable leaves, the strings as well as the containers must come back mutable.
    Owned v(read(fileBytes(path), kCFPropertyListMutableContainersAndLeaves));
    expectEveryKind(v.get());
    EXPECT_TRUE(CFCast<CFDictionaryObj>(v.get())->isMutable());
    EXPECT_TRUE(CFCast<CFStringObj>(valueFor(v.get(), "string"))->isMutable());

    // Written again as XML, Python reads the same values back.
    Owned xml(CFPropertyListCreateData(v.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(xml);
    const QString xmlPath = dir.filePath(QStringLiteral("again.plist"));
    QFile out(xmlPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytesOf(static_cast<CFDataRef>(xml.get())));
    out.close();
    // section keeps the script's text before the first "fmt =", which builds the value; the check
    // then reloads the file Python is given and compares.
    const QString check = QString::fromUtf8(kEveryKindScript).section(QStringLiteral("fmt ="), 0, 0) +
                          // Our numbers are signed 64-bit: 2^64 - 1 is written with its bits as -1.
                          QStringLiteral("value['uint64'] = -1\n"
                                         "read = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                         "assert read == value, (read, value)\n");
    // The result is not checked: without python3 the round trip check is simply not made, and the
    // earlier checks stand.
    runPython({QStringLiteral("-c"), check, xmlPath});
}

namespace {

// Builds a binary list from encoded objects. The other parameters set the top object, the
// reference size, the object count and the table offset, which the corrupt cases override one at a
// time.
QByteArray makeBinary(const std::vector<QByteArray>& objects, UInt64 top = 0, UInt8 refSize = 1,
                      UInt64 count = UINT64_MAX, UInt64 tableOffset = UINT64_MAX) {
    return MakeBinaryPlist(objects, top, refSize, count, tableOffset);
}

// Forwards the bytes to PlistObject so the tables below can be written as integer lists.
QByteArray obj(std::initializer_list<int> bytes) {
    return PlistObject(bytes);
}

} // namespace

TEST(CFPropertyListBinary, HandMadeListsOfEveryObjectKind) {
    // Array of: null, true, int 2 bytes, 4 bytes, 16 bytes negative, float32, ASCII, UTF-16, set.
    const QByteArray list = makeBinary({
        obj({0xA9, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
        obj({0x00}),
        obj({0x09}),
        obj({0x11, 0x01, 0x00}),
        obj({0x12, 0xFF, 0xFF, 0xFF, 0xFF}),
        obj({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFE}),
        obj({0x22, 0x3F, 0xC0, 0x00, 0x00}),
        obj({0x52, 'o', 'k'}),
        obj({0x62, 0x00, 0xE9, 0xD8, 0x3D}), // "é" and a lone surrogate, kept
        obj({0xC2, 3, 7}),
    });
    // Each object must come back as its own kind, in table order.
    Owned v(read(list));
    ASSERT_TRUE(v);
    auto a = CFCast<CFArrayObj>(v.get());
    ASSERT_TRUE(a);
    ASSERT_EQ(CFArrayGetCount(a), 9);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), kCFNull);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), kCFBooleanTrue);
    // A two-byte integer with bytes 0x01 and 0x00 reads big-endian as 256.
    EXPECT_EQ(CFCast<CFNumberObj>(CFArrayGetValueAtIndex(a, 2))->asInt64(), 256);
    EXPECT_EQ(CFCast<CFNumberObj>(CFArrayGetValueAtIndex(a, 3))->asInt64(),
              0xFFFFFFFFLL); // unsigned below 8 bytes
    // Sixteen bytes read as two's complement: all ones ending in 0xFE give -2.
    EXPECT_EQ(CFCast<CFNumberObj>(CFArrayGetValueAtIndex(a, 4))->asInt64(), -2);
    EXPECT_EQ(CFCast<CFNumberObj>(CFArrayGetValueAtIndex(a, 5))->asDouble(), 1.5);
    EXPECT_EQ(CFCast<CFStringObj>(CFArrayGetValueAtIndex(a, 6))->text(), QStringLiteral("ok"));
    // The lone surrogate is kept, so the text holds two UTF-16 units rather than one.
    EXPECT_EQ(CFCast<CFStringObj>(CFArrayGetValueAtIndex(a, 7))->text().size(), 2);
    // The set comes back as an array with its two members.
    auto set = CFCast<CFArrayObj>(CFArrayGetValueAtIndex(a, 8));
    ASSERT_TRUE(set);
    EXPECT_EQ(CFArrayGetCount(set), 2);
}

// Each hand-damaged list must give null with an error; the description names the damage in a
// failure message.
TEST(CFPropertyListBinary, CorruptListsFailCleanly) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"reference out of range", makeBinary({obj({0xA1, 5})})},
        {"array that contains itself", makeBinary({obj({0xA1, 0})})},
        {"cycle through two objects", makeBinary({obj({0xA1, 1}), obj({0xD1, 2, 0}), obj({0x51, 'k'})})},
        {"absurd count", makeBinary({obj({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0})})},
        {"count beyond 63 bits",
         makeBinary({obj({0x5F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})})},
        {"string past the object area", makeBinary({obj({0x5E, 'a'})})},
        {"count marker that is no integer", makeBinary({obj({0x5F, 0x51, 'a'})})},
        {"dictionary key that is no string", makeBinary({obj({0xD1, 1, 1}), obj({0x10, 1})})},
        {"integer beyond 64 bits", makeBinary({obj({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})})},
        {"unknown marker", makeBinary({obj({0x90})})},
        {"integer of 32 bytes", makeBinary({obj({0x15, 0})})},
        {"top object out of range", makeBinary({obj({0x09})}, 3)},
        {"object count beyond the table", makeBinary({obj({0x09})}, 0, 1, 1000)},
        {"huge object count", makeBinary({obj({0x09})}, 0, 1, UINT64_MAX - 1)},
        {"reference size 0", makeBinary({obj({0x09})}, 0, 0)},
        {"reference size 9", makeBinary({obj({0x09})}, 0, 9)},
        {"offset table beyond the data", makeBinary({obj({0x09})}, 0, 1, 1, 4000)},
        {"offset table inside the header", makeBinary({obj({0x09})}, 0, 1, 1, 3)},
        {"header only", QByteArray("bplist00")},
    };
    for (const Case& c : cases) {
        Owned v(read(c.bytes));
        EXPECT_FALSE(v) << c.what;
    }
    // An object offset pointing into the offset table itself.
    QByteArray bad = makeBinary({obj({0x09})});
    bad[9] = static_cast<char>(9); // the only offset now names the table
    Owned v(read(bad));
    EXPECT_FALSE(v);
}

TEST(CFPropertyListBinary, SharedContainersCannotExplode) {
    // Each array holds its successor twice: 2^40 paths through 41 objects.
    std::vector<QByteArray> objects;
    // Array i refers to array i + 1 twice, and the last object is a leaf.
    for (int i = 0; i < 40; ++i) objects.push_back(obj({0xA2, i + 1, i + 1}));
    objects.push_back(obj({0x09}));
    const QByteArray list = makeBinary(objects);
    // Read immutably, each object is built once and shared, so 41 objects suffice.
    Owned immutable(read(list, kCFPropertyListImmutable));
    EXPECT_TRUE(immutable); // built once per object, shared
    Owned mutableList(read(list, kCFPropertyListMutableContainers));
    EXPECT_FALSE(mutableList); // would need a copy per path
}

// Each case says whether reading must succeed; those that must fail must give the read-corrupt
// code and the expansion reason.
TEST(CFPropertyListBinary, SharedValuesCannotMakeFarMoreThanTheDataCarries) {
    // Two kilobytes whose top array holds one shared array a thousand times:
    // copied per reference that is a million elements. A thousand references
    // to one long text make a million characters once texts are copied too.
    const QByteArray sharedArray = makeBinary({PlistArrayOf(1000, 1), PlistArrayOf(1000, 2), obj({0x00})});
    const QByteArray sharedText =
        makeBinary({PlistArrayOf(1000, 1), QByteArray("\x5F\x11\x03\xE8") + QByteArray(1000, 'a')});
    struct Case {
        const char* what;
        const QByteArray& list;
        CFOptionFlags options;
        bool read;
    };
    const Case cases[] = {
        {"shared array, immutable", sharedArray, kCFPropertyListImmutable, true},
        {"shared array, mutable containers", sharedArray, kCFPropertyListMutableContainers, false},
        {"shared array, mutable leaves", sharedArray, kCFPropertyListMutableContainersAndLeaves, false},
        {"shared text, mutable containers", sharedText, kCFPropertyListMutableContainers, true},
        {"shared text, mutable leaves", sharedText, kCFPropertyListMutableContainersAndLeaves, false},
    };
    for (const Case& c : cases) {
        Owned data(dataOf(c.list));
        CFErrorRef error = nullptr;
        // Called directly instead of through read so the error stays available for inspection.
        Owned v(CFPropertyListCreateWithData(static_cast<CFDataRef>(data.get()), c.options, nullptr, &error));
        // Owning the error releases it even when an ASSERT below leaves the loop body early.
        Owned errorOwner(error);
        EXPECT_EQ(v != nullptr, c.read) << c.what;
        // Cases that read need no further check.
        if (c.read) continue;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError) << c.what;
        // The reason is the error's debug description in its user info.
        Owned info(CFErrorCopyUserInfo(error));
        EXPECT_EQ(textFor(info.get(), "NSDebugDescription"),
                  QStringLiteral("The property list expands beyond its size"))
            << c.what;
    }
}

// Values a list holds more than once are written out at every place: the
// writer refuses a list that would so write far more than its values are.
TEST(CFPropertyListWrite, SharedValuesCannotWriteFarMoreThanTheyAre) {
    // Five kilobytes: 500 references to an array of 100 references to one
    // text of 3,000 characters. Read with mutable containers the arrays are
    // copies, the text is shared: written out that is 150 MB.
    const QByteArray sharedText = makeBinary({
        PlistDictOf(1, 2),
        obj({0x51, 'k'}),
        PlistArrayOf(500, 3),
        PlistArrayOf(100, 4),
        QByteArray("\x5F\x11\x0B\xB8") + QByteArray(3000, 'a'),
    });
    // Each array holds its successor twice: 2^30 arrays once written.
    std::vector<QByteArray> chain;
    // As above, each array refers to its successor twice: 31 objects read as shared, but 2^30
    // arrays once written out.
    for (int i = 0; i < 30; ++i) chain.push_back(obj({0xA2, i + 1, i + 1}));
    chain.push_back(obj({0x09}));
    const QByteArray sharedArrays = makeBinary(chain);
    // Each tuple gives a description, the list and the read option; the read must succeed, and
    // only writing must fail.
    for (const auto& [what, list, options] :
         {std::tuple{"a shared text", sharedText, kCFPropertyListMutableContainers},
          std::tuple{"shared arrays", sharedArrays, kCFPropertyListImmutable}}) {
        Owned v(read(list, options));
        ASSERT_TRUE(v) << what;
        CFErrorRef error = nullptr;
        // The writer must refuse with the same expansion reason the reader uses.
        Owned xml(CFPropertyListCreateData(v.get(), kCFPropertyListXMLFormat_v1_0, 0, &error));
        Owned errorOwner(error);
        EXPECT_FALSE(xml) << what;
        ASSERT_TRUE(error) << what;
        Owned info(CFErrorCopyUserInfo(error));
        EXPECT_EQ(textFor(info.get(), "NSDebugDescription"), QStringLiteral("The property list expands beyond its size"))
            << what;
    }

    // Large lists without sharing, or sharing only keys and booleans as the
    // program's own lists do, are written whole: 24 MB and 30 MB.
    CFMutableArrayRef big = CFArrayCreateMutable(0);
    Owned bigOwner(big);
    for (int i = 0; i < 200000; ++i) {
        Owned text(CFStringCreateWithQString(QStringLiteral("%1").arg(i, 100, 10, QLatin1Char('0'))));
        CFArrayAppendValue(big, text.get());
    }
    CFMutableArrayRef items = CFArrayCreateMutable(0);
    Owned itemsOwner(items);
    Owned key(CFStringCreateWithQString(QStringLiteral("Play")));
    // 600,000 dictionaries share only one key and the true object; this sharing must not count as
    // expansion.
    for (int i = 0; i < 600000; ++i) {
        CFMutableDictionaryRef item = CFDictionaryCreateMutable(0);
        CFDictionarySetValue(item, key.get(), kCFBooleanTrue);
        CFArrayAppendValue(items, item);
        // The array retains the item, so the local reference is dropped at once.
        CFRelease(item);
    }
    for (const CFTypeRef list : {CFTypeRef(big), CFTypeRef(items)}) {
        Owned xml(CFPropertyListCreateData(list, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
        ASSERT_TRUE(xml);
        // 20 << 20 is 20 MiB; both outputs must pass that size, showing they were written whole.
        EXPECT_GT(CFDataGetLength(static_cast<CFDataRef>(xml.get())), 20 << 20);
    }
}

// Dates far outside any calendar must still read, answer their exact time, convert to a valid
// calendar date and describe themselves.
TEST(CFPropertyListBinary, DatesBeyondTheCalendarReadAsSaneDates) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        SInt32 year; // 0: beyond any year we name, checked for its sign only
        double back; // the time the date answers
    };
    const Case cases[] = {
        {std::nan(""), 2001, std::nan("")},
        {inf, 0, inf},
        {-inf, 0, -inf},
        {1e300, 0, 1e300},
        {-1e300, 0, -1e300},
        {0, 2001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Each case is a list holding only one date, read with mutable containers.
        Owned v(read(makeBinary({PlistDate(c.seconds)}), kCFPropertyListMutableContainers));
        auto date = CFCast<CFDateObj>(v.get());
        ASSERT_TRUE(date);
        const double at = CFDateGetAbsoluteTime(date);
        // NaN never equals itself, so a NaN expectation is checked with isnan.
        EXPECT_TRUE(std::isnan(c.back) ? std::isnan(at) : at == c.back);
        const CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, nullptr);
        // Even for infinity or NaN, the calendar date must have all units in range.
        EXPECT_TRUE(CFGregorianDateIsValid(g, kCFGregorianAllUnits))
            << g.year << "-" << int(g.month) << "-" << int(g.day) << " " << int(g.hour);
        if (c.year != 0) {
            EXPECT_EQ(g.year, c.year);
        } else {
            // For huge times only the direction is checked: positive seconds must give a year
            // after the year zero seconds gives.
            EXPECT_EQ(g.year > 2001, c.seconds > 0) << g.year;
        }
        Owned description(CFCopyDescription(date));
        EXPECT_FALSE(CFStringToQString(static_cast<CFStringRef>(description.get())).isEmpty());
    }
}

// What reading bytes gave: a value, or the error's code and reason.
struct ReadOutcome {
    bool value = false;
    CFIndex code = 0;
    std::string reason;
};

// Reads bytes and records whether a value came back and, if not, the error's code and debug
// reason.
ReadOutcome outcome(const QByteArray& bytes, CFOptionFlags options = kCFPropertyListImmutable) {
    Owned data(dataOf(bytes));
    CFErrorRef error = nullptr;
    Owned v(CFPropertyListCreateWithData(static_cast<CFDataRef>(data.get()), options, nullptr, &error));
    ReadOutcome out;
    out.value = v != nullptr;
    // Exactly one of value and error must be set.
    EXPECT_NE(out.value, error != nullptr);
    if (!error) return out;
    out.code = CFErrorGetCode(error);
    Owned info(CFErrorCopyUserInfo(error));
    // A missing or non-string reason leaves out.reason empty.
    auto why = CFCast<CFStringObj>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(info.get()), kCFErrorDebugDescriptionKey));
    if (why) out.reason = CFStringToQString(why).toStdString();
    CFRelease(error);
    return out;
}

TEST(CFPropertyListBinary, TruncatedAndCorruptedFixturesNeverCrash) {
    const QByteArray good = fileBytes(fixture("EveryKind.bplist"));
    // The file must be longer than header and trailer, so that every range of cuts below occurs.
    ASSERT_GT(good.size(), 40);
    // Every cut, by how much of the file is left.
    struct Cut {
        qsizetype upTo; // this many bytes or fewer
        CFIndex code;
        const char* reason;
    };
    // Ranges are in ascending order and find_if takes the first whose upTo is at least n: a cut to
    // 3 bytes matches the entry for 5 (XML parse error), a cut to 6 matches the entry for 7
    // (unknown version).
    const Cut cuts[] = {
        {0, kCFPropertyListReadCorruptError, "No data"},
        {5, kCFPropertyListReadCorruptError, "XML parse error"}, // not "bplist": read as XML
        {7, kCFPropertyListReadUnknownVersionError, "Unknown binary property-list version"},
        {40, kCFPropertyListReadCorruptError, "Binary property list too short"}, // header and trailer
        {good.size() - 1, kCFPropertyListReadCorruptError, "Malformed trailer"},
    };
    for (qsizetype n = 0; n < good.size(); ++n) {
        // n never reaches good.size(), so the last entry, which covers up to size - 1, always
        // matches and the dereference has a target.
        const Cut& cut =
            *std::find_if(std::begin(cuts), std::end(cuts), [n](const Cut& c) { return n <= c.upTo; });
        const ReadOutcome got = outcome(good.left(n));
        EXPECT_EQ(got.code, cut.code) << "cut to " << n;
        // rfind with position 0 returns 0 only when the reason starts with the expected text.
        EXPECT_EQ(got.reason.rfind(cut.reason, 0), 0u) << "cut to " << n << ": " << got.reason;
    }
    // A damaged header reads as no binary list; damage anywhere else is found
    // by the binary reader, which names what it found, or is harmless.
    auto expectDamage = [](const ReadOutcome& got, qsizetype at) {
        if (at < 6) {
            EXPECT_EQ(got.code, kCFPropertyListReadCorruptError);
            EXPECT_EQ(got.reason.rfind("XML parse error", 0), 0u) << got.reason;
        } else if (at < 8) {
            EXPECT_EQ(got.code, kCFPropertyListReadUnknownVersionError);
        } else if (!got.value) {
            EXPECT_EQ(got.code, kCFPropertyListReadCorruptError);
            EXPECT_FALSE(got.reason.empty());
            // Damage past the header must be reported by the binary reader, never as an XML error.
            EXPECT_NE(got.reason.rfind("XML", 0), 0u) << got.reason;
        }
    };
    int damagedButRead = 0;
    for (qsizetype at = 0; at < good.size(); ++at) {
        // Four values per byte: 0, a low mask, the highest positive byte, and all ones.
        for (int value : {0x00, 0x0F, 0x7F, 0xFF}) {
            QByteArray damaged = good;
            damaged[at] = static_cast<char>(value);
            const ReadOutcome got = outcome(damaged, kCFPropertyListMutableContainersAndLeaves);
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << value);
            expectDamage(got, at);
            // bool adds as 0 or 1, counting the damaged copies that still read.
            damagedButRead += got.value;
        }
    }
    // Some bytes carry nothing the reader checks (unused trailer bytes,
    // values of numbers); most changes are found.
    EXPECT_GT(damagedButRead, 0);
    // Not every damaged copy may read; good.size() * 4 is the number of copies tried.
    EXPECT_LT(damagedButRead, good.size() * 4);
    // A fixed seed makes each round reproducible from its number.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = good;
        // Each round changes between 1 and 8 bytes at random positions.
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i)
            damaged[static_cast<qsizetype>(random() % damaged.size())] = static_cast<char>(random());
        // The first differing byte decides the expectation. A random byte can equal the original,
        // and if none differs, first equals good.size(), so expectDamage accepts a successful
        // read.
        qsizetype first = 0;
        while (first < good.size() && damaged[first] == good[first]) ++first;
        SCOPED_TRACE(round);
        const ReadOutcome got = outcome(damaged);
        // Any difference within the first eight bytes must prevent a value.
        if (first < 8)
            EXPECT_FALSE(got.value);
        else
            expectDamage(got, first);
    }
}
