/*
 * Checks CCFData, a byte block, and the property-list helpers built on it. The tests cover
 * padding, the throw for a block without bytes, text encodings and strict UTF-8, and the choice
 * between the JSON and property-list readers by the first byte. They also cover loading files,
 * with the option to fix undeclared XML encodings, reading and writing property lists (checked
 * against Python's plistlib when it is installed), and CCFDictionary's XML setter. The file tests
 * write into a QTemporaryDir owned by the fixture.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CCFPropertyList.h"

namespace {

class CCFDataFiles : public testing::Test {
protected:
    // A file with the given bytes; its URL is owned by the fixture.
    CFURLRef file(const char* name, const QByteArray& bytes) {
        // Files go in the fixture's temporary folder, which is removed with the fixture.
        const QString path = i_dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return url(name);
    }
    CFURLRef url(const char* name) {
        // The vector's releasers keep every URL alive until the fixture ends, so the raw ref
        // returned may be used for the rest of the test.
        i_urls.emplace_back(CFURLCreateWithPathStr(SuperString(i_dir.filePath(QString::fromUtf8(name)))));
        return i_urls.back();
    }
    QTemporaryDir i_dir;
    std::vector<ScCFReleaser<CFURLRef>> i_urls;
};

// Strings that are not valid UTF-8 read as an empty SuperString, which is how the tests below tell
// fixed bytes from untouched ones.
SuperString loaded(CFURLRef url, bool fix) {
    CCFData data(url, fix);
    return data.GetAs_String();
}

} // namespace

TEST(CCFData, PaddingReachesTheMultiple) {
    struct Case {
        int length; // -1: no data
        unsigned long multiple;
        CFIndex expected;
    };
    // Each case is length, multiple and expected length: 5 rounds up to 8; 8 is already a
    // multiple; no data and zero bytes both stay at 0; and a multiple of 1 changes nothing.
    for (const Case& c : {Case{5, 4, 8}, Case{8, 4, 8}, Case{-1, 4, 0}, Case{0, 3, 0}, Case{1, 1, 1}}) {
        CCFData data;
        if (c.length >= 0) data.SetBytes("abcdefgh", static_cast<size_t>(c.length));
        data.pad_to_multiple(c.multiple);
        EXPECT_EQ(data.GetLength(), c.expected) << c.length << " to " << c.multiple;
    }
    CCFData data;
    data.SetBytes("ab", 2);
    // pad appends the given number of zero bytes: 2 + 3 = 5, checked byte by byte below.
    data.pad(3);
    ASSERT_EQ(data.GetLength(), 5);
    EXPECT_EQ(memcmp(data.GetBytePtr(), "ab\0\0\0", 5), 0);
}

TEST(CCFData, BytesOfAnEmptyBlockThrow) {
    CCFData none;
    EXPECT_EQ(none.GetLength(), 0);
    // The throw comes both with no data at all and with a zero-length block.
    EXPECT_THROW(none.GetBytePtr(), int);
    CCFData empty;
    empty.SetBytes("", 0);
    EXPECT_THROW(empty.GetBytePtr(), int);
    EXPECT_EQ(empty.GetAs_String(), SuperString());
}

TEST(CCFData, TextFormsAndStrictUTF8) {
    CCFData utf16(SuperString(QStringLiteral("é")), kCFStringEncodingUnicode);
    // Two bytes for the mark plus one two-byte unit for é give 4; in UTF-8 é takes 2.
    ASSERT_EQ(utf16.GetLength(), 4); // byte-order mark first
    CCFData utf8(SuperString(QStringLiteral("é")), kCFStringEncodingUTF8);
    EXPECT_EQ(utf8.GetLength(), 2);
    EXPECT_EQ(utf8.GetAs_String(), SuperString(QStringLiteral("é")));
    CCFData bad;
    // 0xE9 followed by nothing is not a valid UTF-8 sequence, so the whole text reads as empty
    // rather than being partly decoded.
    bad.SetBytes("caf\xE9", 4);
    EXPECT_EQ(bad.GetAs_String(), SuperString());
}

// A leading '{' selects the JSON reader and anything else the property-list reader. Only a
// dictionary root is returned, and a block without data gives null.
TEST(CCFData, CopyAsDictChoosesTheReaderByTheFirstByte) {
    auto dictOf = [](const char* text) {
        CCFData data;
        data.SetBytes(text, strlen(text));
        return ScCFReleaser<CFDictionaryRef>(data.CopyAs_Dict(true));
    };
    auto json = dictOf("{\"n\": 5}");
    ASSERT_TRUE(json);
    EXPECT_EQ(CCFDictionary(const_cast<CFMutableDictionaryRef>(json.Get()), true).GetAs_SInt32("n"), 5);
    auto xml = dictOf("<plist><dict><key>n</key><integer>6</integer></dict></plist>");
    ASSERT_TRUE(xml);
    EXPECT_EQ(CCFDictionary(const_cast<CFMutableDictionaryRef>(xml.Get()), true).GetAs_SInt32("n"), 6);
    // A dictionary from the property-list reader comes back mutable.
    EXPECT_TRUE(CFCast<CFDictionaryObj>(xml.Get())->isMutable());
    // A blank before the brace sends JSON to the property-list reader.
    EXPECT_FALSE(dictOf(" {\"n\": 5}"));
    // Only dictionaries come back: an array root is refused.
    EXPECT_FALSE(dictOf("<plist><array/></plist>"));
    EXPECT_FALSE(CCFData().CopyAs_Dict(true));
}

TEST_F(CCFDataFiles, LoadingAMissingFileThrowsItsStatus) {
    try {
        // The constructor throws the load status instead of leaving an empty block.
        CCFData data(url("missing.xml"), false);
        FAIL() << "no status thrown";
    } catch (int status) {
        EXPECT_NE(status, 0);
    }
}

TEST_F(CCFDataFiles, UndeclaredXMLBecomesUTF8) {
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9</a>";
    // Bytes whose XML declares UTF-8 are kept exactly as they were.
    CCFData same(file("declared.xml", declared), true);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(same.GetBytePtr()), same.GetLength()), declared);

    // With the fix on, an undeclared 0xE9 becomes é and 0x80 becomes €.
    EXPECT_EQ(loaded(file("latin.xml", "<a>caf\xE9</a>"), true), SuperString(QStringLiteral("<a>café</a>")));
    EXPECT_EQ(loaded(file("euro.xml", "<a>\x80</a>"), true), SuperString(QStringLiteral("<a>€</a>")));
    // Valid UTF-8 stays UTF-8 rather than turning into "cafÃ©".
    EXPECT_EQ(loaded(file("utf8.xml", "<a>caf\xC3\xA9</a>"), true),
              SuperString(QStringLiteral("<a>café</a>")));
    // Without the flag the bytes are left alone.
    EXPECT_EQ(loaded(file("raw.xml", "<a>caf\xE9</a>"), false), SuperString());
}

// Read_PList returns true only with a dictionary. On each failure it resets out to null, which the
// sentinel value 1 proves: an array root, a truncated document and a missing file all fail this
// way.
TEST_F(CCFDataFiles, ReadPListAnswersOnlyForDictionaries) {
    CFDictionaryRef out = nullptr;
    EXPECT_TRUE(Read_PList(file("json.plist", "{\"a\": \"b\"}"), &out));
    ASSERT_TRUE(out);
    // Passing false makes the wrapper take over the reference Read_PList returned.
    EXPECT_EQ(CCFDictionary(const_cast<CFMutableDictionaryRef>(out), false).GetAs_SString("a"),
              SuperString("b"));

    out = reinterpret_cast<CFDictionaryRef>(1);
    EXPECT_FALSE(Read_PList(file("array.plist", "<plist><array><string>x</string></array></plist>"), &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(Read_PList(file("broken.plist", "<plist><dict><key>a</key>"), &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(Read_PList(url("missing.plist"), &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(CCFDataFiles, WritePListRoundTripsAndPythonAgrees) {
    CCFDictionary dict;
    dict.SetValue("name", "Crème & <brûlée>");
    dict.SetValue("count", 12);
    dict.SetValue("ratio", 0.5);
    dict.SetValue("on", true);
    dict.SetValue_AbsTime("when", 632412309.0);
    CFURLRef target = url("out.plist");
    // The dictionary holds a string with XML-special characters and accents, an integer, a real, a
    // boolean and an absolute time, so the round trip below exercises escaping and every one of
    // these kinds.
    ASSERT_EQ(Write_PList(dict, target), 0);

    CFDictionaryRef back = nullptr;
    ASSERT_TRUE(Read_PList(target, &back));
    CCFDictionary read(const_cast<CFMutableDictionaryRef>(back), false);
    EXPECT_TRUE(CFEqual(read, dict));

    // A value that is no property-list type is refused with status 1.
    CCFDictionary withURL;
    ScCFReleaser<CFURLRef> someURL(CFURLCreateWithString(CFSTR("http://example.com"), nullptr));
    withURL.SetValue("url", static_cast<CFTypeRef>(someURL.Get()));
    EXPECT_EQ(Write_PList(withURL, url("bad.plist")), 1);

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Without python3 the rest is skipped, so the test does not fail on machines lacking it.
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QProcess p;
    // plistlib reads the written file independently and compares every value, with the absolute
    // time read as a datetime; a mismatch makes the script exit non-zero and prints the value it
    // read.
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral(
                         "import plistlib, sys, datetime\n"
                         "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
                         "assert v == {'name': 'Crème & <brûlée>', 'count': 12, 'ratio': 0.5, 'on': True,\n"
                         "             'when': datetime.datetime(2021, 1, 15, 14, 5, 9)}, v\n"),
                     i_dir.filePath(QStringLiteral("out.plist"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(CCFDictionaryXML, SetXMLKeepsTheDictionaryUnlessTextHoldsOne) {
    const char* body = "<plist version=\"1.0\"><dict><key>t</key><string>café</string></dict></plist>";
    // The upper-case, lower-case and missing declarations must all parse to the same dictionary.
    for (const char* decl :
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", ""}) {
        CCFDictionary dict(SuperString(QString::fromUtf8(decl) + QString::fromUtf8(body)), false);
        EXPECT_EQ(dict.GetAs_SString("t"), SuperString(QStringLiteral("café"))) << decl;
    }
    CCFDictionary dict;
    dict.SetValue("kept", 1);
    // SetXML leaves the current contents alone both for an array root and for text that is not
    // XML.
    dict.SetXML("<plist><array><string>x</string></array></plist>");
    EXPECT_EQ(dict.GetAs_SInt32("kept"), 1);
    dict.SetXML("not xml at all");
    EXPECT_EQ(dict.GetAs_SInt32("kept"), 1);

    // Unparseable text still gives a real, empty dictionary rather than a null one.
    CCFDictionary empty(SuperString("garbage"), false);
    ASSERT_TRUE(empty.Get());
    EXPECT_EQ(empty.GetCount(), 0);

    CCFDictionary again(dict.GetXML(), false);
    EXPECT_TRUE(CFEqual(again, dict));
}
