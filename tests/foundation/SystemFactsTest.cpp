#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "foundation/SystemFacts.h"

namespace {

SuperString Utf8(const char* s) {
    SuperString r;
    r.Set(s, kCFStringEncodingUTF8);
    return r;
}

// Reads a CFString back as std::string for comparison with literals. It is used on results of Copy
// and Create calls.
std::string Text(CFStringRef s) {
    return SuperString(s, false).utf8_cstr();
}

// Stores the bytes without their terminator as CFData under "essence". The caller releases the
// returned dictionary.
CFDictionaryRef DictWithEssence(const char* bytes) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    CFDataRef data =
        CFDataCreate(reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(std::strlen(bytes)));
    CFDictionarySetValue(dict, CFSTR("essence"), data);
    CFRelease(data);
    return dict;
}

// Copies the bytes out and releases the data, using up the reference that a GetEssence call
// returned.
std::string DataText(CFDataRef data) {
    std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
    return text;
}

} // namespace

// Each version byte is written as two decimal digits: 0x101507 is 10.15.7, and 0x101000 is
// 10.10.0. Majors outside the name table read "Unknown", and 15 reads "Next".
TEST(SystemVersion, NamesVersions) {
    struct Case {
        int version;
        const char* text;
    };
    const Case cases[] = {
        {0x100400, "macOS 10.4.0 (Tiger)"},     {0x101000, "macOS 10.10.0 (Yosemite)"},
        {0x101507, "macOS 10.15.7 (Catalina)"}, {0x130601, "macOS 13.6.1 (Ventura)"},
        {0x140201, "macOS 14.2.1 (Sonoma)"},    {0x150100, "macOS 15.1.0 (Next)"},
        {0x160000, "macOS 16.0.0 (Unknown)"},   {0x100200, "macOS 10.2.0 (Unknown)"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(GetSystemVersStr(c.version).utf8_cstr()), c.text);
}

TEST(SystemVersion, RunningSystem) {
    // The version every gate of the program sees: 14.0.0, past all of them.
    EXPECT_EQ(std::string(GetSystemVersStr(int(GetSystemVers())).utf8_cstr()), "macOS 14.0.0 (Sonoma)");
    unsigned short major = 0;
    unsigned char minor = 0;
    // A third argument of 0 means the running system. The return value is the third component: 0
    // for 14.0.0 and 7 for 0x101507.
    EXPECT_EQ(GetSystemVersComponents(&major, &minor, 0), 0);
    EXPECT_EQ(major, 14);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(GetSystemVersComponents(&major, &minor, 0x101507), 7);
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 15);

    // The text of the running system: the kernel's name and release, then
    // the distribution's own name for itself.
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    std::string pretty = "Unknown";
    QFile release(QStringLiteral("/etc/os-release"));
    // If the file cannot be opened, the name stays "Unknown".
    if (release.open(QIODevice::ReadOnly))
        for (const QByteArray& line : release.readAll().split('\n'))
            if (line.startsWith("PRETTY_NAME=")) pretty = line.mid(12).replace("\"", "").toStdString();
    EXPECT_EQ(std::string(GetSystemVersStr(0).utf8_cstr()),
              std::string(names.sysname) + " " + names.release + " (" + pretty + ")");
}

TEST(SystemFacts, UserAndLanguage) {
    EXPECT_FALSE(GetUserName().empty());
    SuperString code(CFCopyLocaleLangKeyCode(), false);
    // The English check must agree with the locale code starting with "en".
    EXPECT_EQ(CFLocaleIsEnglish(), std::strncmp(code.utf8_cstr(), "en", 2) == 0);
    const std::string path = Text(CFBundleCopyLocalizationPath());
    EXPECT_NE(path.find(".lproj"), std::string::npos) << path;
}

TEST(SystemFacts, EncodingsOfLanguages) {
    // The language part is matched without regard to case ("EN_gb"). Some locales have no encoding
    // and give kTextEncoding_None.
    EXPECT_EQ(CFLangRgnStrToEncoding("EN_gb"), kTextEncoding_MacRomanEuro);
    EXPECT_EQ(CFLangRgnStrToEncoding("de_AT"), kTextEncoding_MacRomanEuro);
    EXPECT_EQ(CFLangRgnStrToEncoding("ja"), kTextEncoding_MacJapanese);
    EXPECT_EQ(CFLangRgnStrToEncoding("es_XL"), kTextEncoding_None);
    EXPECT_EQ(CFLangRgnStrToEncoding("pt_BR"), kTextEncoding_None);

    struct Case {
        const char* locale;
        short script, language, region;
    };
    // A hyphen separates language and region as well as an underscore does ("es-XL"). Some
    // locales, such as en_NZ and pt_BR, give all zeros.
    const Case cases[] = {
        {"fr_CH", 0, 1, 18}, {"pt_BR", 0, 0, 0},   {"en", 0, 0, 0},     {"en_NZ", 0, 0, 0},
        {"de", 0, 2, 3},     {"ja_JP", 1, 11, 14}, {"es-XL", 0, 6, 86}, {"it_CH", 0, 3, 36},
    };
    for (const Case& c : cases) {
        const ScriptLangRegion info = LanguageRegionToScriptInfo(c.locale);
        EXPECT_EQ(info.script, c.script) << c.locale;
        EXPECT_EQ(info.language, c.language) << c.locale;
        EXPECT_EQ(info.region, c.region) << c.locale;
    }
    EXPECT_EQ(LanguageRegionToEncoding("ja"), kTextEncoding_MacJapanese);
    // fr_CH has script information but gives no encoding.
    EXPECT_EQ(LanguageRegionToEncoding("fr_CH"), 0u);
}

TEST(Conversions, NumbersAndTexts) {
    // Leading spaces are skipped and reading stops at the first non-digit. Null or text without
    // digits gives 0.
    EXPECT_EQ(CStringToNum("  -42abc"), -42);
    EXPECT_EQ(CStringToNum("abc"), 0);
    EXPECT_EQ(CStringToNum(nullptr), 0);
    std::string out;
    EXPECT_STREQ(NumToCString(-7, out), "-7");
    EXPECT_EQ(Text(CFStringCreateWithNumber(123456789L)), "123456789");
    EXPECT_EQ(CFStringToLong(SuperString(" 17 songs").ref()), 17);
    EXPECT_EQ(CFStringToLong(SuperString("none").ref()), 0);

    // The value is beyond 32 bits and survives the round trip. A float is truncated, so 2.5 gives
    // 2.
    CFNumberRef n = CFNumberCreateWithLong(5000000000L);
    EXPECT_EQ(CFNumberToLong(n), 5000000000L);
    EXPECT_EQ(Text(CFStringCreateWithNumber(n)), "5000000000");
    CFRelease(n);
    const double half = 2.5;
    CFNumberRef f = CFNumberCreate(kCFNumberFloat64Type, &half);
    EXPECT_FLOAT_EQ(CFNumberToFloat(f), 2.5f);
    EXPECT_EQ(CFNumberToLong(f), 2);
    CFRelease(f);
    EXPECT_EQ(CFNumberToLong(nullptr), 0);

    EXPECT_TRUE(CFDictIsEmpty(nullptr));
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    EXPECT_TRUE(CFDictIsEmpty(dict));
    CFDictionarySetValue(dict, CFSTR("k"), kCFBooleanTrue);
    EXPECT_FALSE(CFDictIsEmpty(dict));
    CFRelease(dict);
}

TEST(Conversions, CopyLongToCIsPerThread) {
    // The string from the other thread does not overwrite this thread's "111", so each thread has
    // its own buffer.
    const char* mine = CopyLongToC(111);
    std::string other;
    std::thread([&other] { other = CopyLongToC(222); }).join();
    EXPECT_STREQ(mine, "111");
    EXPECT_EQ(other, "222");
}

TEST(Conversions, CopyCFStringToCAlwaysTerminates) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The size includes the terminator, so a buffer of 8 holds at most 7 bytes of text.
    CopyCFStringToC(SuperString("abc").ref(), sizeof buffer, buffer, kCFStringEncodingUTF8);
    EXPECT_STREQ(buffer, "abc");

    std::memset(buffer, 'x', sizeof buffer);
    CopyCFStringToC(SuperString("abcdefghij").ref(), sizeof buffer, buffer, kCFStringEncodingUTF8);
    EXPECT_STREQ(buffer, "abcdefg");

    // "aaaaa" and "é" take 7 bytes; 6 fit with the zero, so the "é" goes whole.
    std::memset(buffer, 'x', sizeof buffer);
    CopyCFStringToC(Utf8("aaaaa\xC3\xA9").ref(), 7, buffer, kCFStringEncodingUTF8);
    EXPECT_STREQ(buffer, "aaaaa");

    std::memset(buffer, 'x', sizeof buffer);
    // In Mac Roman the accented letter is the single byte 0x8E.
    CopyCFStringToC(Utf8("caf\xC3\xA9").ref(), sizeof buffer, buffer, kCFStringEncodingMacRoman);
    EXPECT_STREQ(buffer, "caf\x8E");

    // UTF-16: whole units, a whole zero unit at the end, no half surrogate pair.
    std::memset(buffer, 'x', sizeof buffer);
    // "a" and "b" take 4 bytes. The four-byte pair that follows would leave no room for the zero
    // unit, so it is dropped, and every remaining byte of the 8 comes out zero.
    CopyCFStringToC(Utf8("ab\xF0\x9F\x8E\xA4").ref(), sizeof buffer, buffer, kCFStringEncodingUTF16LE);
    EXPECT_EQ(std::memcmp(buffer, "a\0b\0\0\0\0\0", 8), 0);

    std::memset(buffer, 'x', sizeof buffer);
    // A size of 1 holds only the terminator, and the byte after it is not touched.
    CopyCFStringToC(SuperString("abc").ref(), 1, buffer, kCFStringEncodingUTF8);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

TEST(Conversions, BytesTypesAndOrder) {
    std::string s = "stra\xC3\x9F"
                    "e";
    // Only ASCII letters change case; the two-byte character keeps its bytes. LowerString stops at
    // the embedded zero, so "AB\0cd" gives "ab".
    EXPECT_EQ(UpperString(s), "STRA\xC3\x9F"
                              "E");
    std::string withZero("AB\0cd", 5);
    EXPECT_EQ(LowerString(withZero), "ab");
    ustring u(reinterpret_cast<const unsigned char*>("MiX"));
    EXPECT_EQ(UpperString(u), ustring(reinterpret_cast<const unsigned char*>("MIX")));

    // Only the low three bytes are reversed and the top byte is dropped: 0x11223344 gives
    // 0x443322.
    EXPECT_EQ(CFSwapInt24HostToBig(0x11223344), 0x00443322u);
    EXPECT_EQ(CFSwapInt24BigToHost(0x00443322), 0x00223344u);

    EXPECT_EQ(CFTypeGetID(CFType_STRING), CFStringGetTypeID());
    EXPECT_EQ(CFTypeGetID(CFType_NUMBER_FLOAT), CFNumberGetTypeID());
    EXPECT_EQ(CFTypeGetID(CFType_RANGE), CFRangeGetTypeID());
    // An unknown or out-of-range enum value gives type id 0.
    EXPECT_EQ(CFTypeGetID(CFType_UNKNOWN), 0u);
    EXPECT_EQ(CFTypeGetID(static_cast<CFTypeEnum>(99)), 0u);
}

// The registry hands out only what was registered: no text is ever read as
// an address.
TEST(RamURL, ReadsOnlyRegisteredDictionaries) {
    CFDictionaryRef dict = DictWithEssence("song bytes");
    // Registering with a count of 2 allows two reads and adds one retain, raising the count to 2.
    const SuperString url = RamURL_Register(dict, 2);
    EXPECT_EQ(std::string(url.utf8_cstr()).rfind("ram://", 0), 0u);
    EXPECT_EQ(CFGetRetainCount(dict), 2);

    EXPECT_EQ(DataText(RamURL_GetEssence(url)), "song bytes");
    EXPECT_EQ(DataText(RamURL_GetEssence(url)), "song bytes");
    // Reads used up: the registry's reference is gone and the token is dead.
    EXPECT_EQ(RamURL_GetEssence(url), nullptr);
    EXPECT_EQ(CFGetRetainCount(dict), 1);

    char address[64];
    // The dictionary's real address written as a token is rejected, as are malformed tokens, other
    // schemes and empty text.
    std::snprintf(address, sizeof address, "ram://%p", static_cast<const void*>(dict));
    const char* strangers[] = {address,
                               "ram://",
                               "ram://0000000000000000",
                               "ram://zzzzzzzzzzzzzzzz",
                               "ram://deadbeef",
                               "http://example.com",
                               ""};
    for (const char* text : strangers) EXPECT_EQ(RamURL_GetEssence(SuperString(text)), nullptr) << text;
    CFRelease(dict);
}

TEST(RamURL, ForgetAndMissingEssence) {
    CFDictionaryRef dict = DictWithEssence("x");
    const SuperString url = RamURL_Register(dict);
    // Forget drops the registry's reference at once. Forgetting a dead token again does nothing.
    RamURL_Forget(url);
    EXPECT_EQ(CFGetRetainCount(dict), 1);
    EXPECT_EQ(RamURL_GetEssence(url), nullptr);
    RamURL_Forget(url);
    CFRelease(dict);

    CFMutableDictionaryRef empty = CFDictionaryCreateMutable(0);
    const SuperString emptyURL = RamURL_Register(empty);
    // A dictionary without "essence" gives null, and the registry's reference is gone afterwards,
    // so the count is back to 1.
    EXPECT_EQ(RamURL_GetEssence(emptyURL), nullptr);
    EXPECT_EQ(CFGetRetainCount(empty), 1);
    CFRelease(empty);
}

TEST(LocalURL, ReadsFiles) {
    // The scheme match is case-sensitive: "FILE:" is not local.
    EXPECT_TRUE(IsLocalURL("file:///tmp/a"));
    EXPECT_FALSE(IsLocalURL("FILE:///tmp/a"));
    EXPECT_FALSE(IsLocalURL("ram://1"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("My Song.cdg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("graphics");
    file.close();
    // The fully encoded URL writes the space as %20, which must be decoded to reach the file. A
    // missing file gives null.
    const SuperString url(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_EQ(DataText(LocalURL_GetEssence(url)), "graphics");
    EXPECT_EQ(LocalURL_GetEssence(SuperString(QUrl::fromLocalFile(dir.filePath("none")).toString())),
              nullptr);
}
