/*
 * Exercises SuperString as a value type. It covers encodings and fallbacks for bad input, and the
 * UTF-8, UTF-16 and UTF-32 forms derived from one shared CFString. It also covers code-point
 * editing, case and normalisation, and the CFString comparison helpers, which read a global
 * diacritic-insensitivity preference. DiacriticPref saves that preference and restores it at scope
 * exit, so no test leaks its setting to later ones. Further tests check reference sharing between
 * copies, copies used on other threads, and that sorting reports steps to a progress scope
 * registered on CAppState.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "foundation/SuperString.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"

namespace {

// The setters take unsigned bytes; this casts the char literals for them.
const unsigned char* U(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

SuperString Utf8(const char* s) {
    SuperString r;
    r.Set(U(s), kCFStringEncodingUTF8);
    return r;
}

// Keeps the diacritic preference as each test found it.
struct DiacriticPref {
    // The old value is saved before the new one is set, so the destructor restores it even when a
    // failed ASSERT leaves the test early.
    explicit DiacriticPref(bool on) : i_saved(CFGetDiacriticInsensitive()) { CFSetDiacriticInsensitive(on); }
    ~DiacriticPref() { CFSetDiacriticInsensitive(i_saved); }
    bool i_saved;
};

} // namespace

// Every form exists even when empty. utf8 is a zero-terminated empty string, utf16 is a non-null
// pointer to a zero unit, and ref is a real CFString.
TEST(SuperStringValue, EmptyStringHasValidForms) {
    SuperString s;
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.utf8(), ustring());
    EXPECT_EQ(s.utf8().c_str()[0], 0);
    ASSERT_NE(s.utf16(), nullptr);
    EXPECT_EQ(s.utf16()[0], 0);
    EXPECT_EQ(s.utf16_size(), 0u);
    EXPECT_NE(s.ref(), nullptr);
}

// Both strings start non-empty, which shows that a null byte pointer and a null CFStringRef each
// replace the old value with an empty string whose ref is still non-null.
TEST(SuperStringValue, NullInputsGiveTheEmptyString) {
    SuperString a("x"), b("y");
    a.Set(static_cast<const unsigned char*>(nullptr), kSS_DefaultEncoding);
    b.Set(static_cast<CFStringRef>(nullptr), true);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_NE(a.ref(), nullptr);
    EXPECT_NE(b.ref(), nullptr);
}

// A lone 0xE9 is not valid UTF-8, so Set rereads the bytes as Windows Latin 1. The result equals
// the proper two-byte spelling.
TEST(SuperStringValue, InvalidUtf8FallsBackToWindowsLatin1) {
    SuperString s = Utf8("caf\xE9");
    EXPECT_EQ(s, Utf8("caf\xC3\xA9"));

    // The exact setter does not fall back.
    const char* bytes = "caf\xE9";
    SuperString exact("x");
    exact.assign(U(bytes), U(bytes) + 4, kCFStringEncodingUTF8);
    EXPECT_TRUE(exact.empty());
}

// Percent escapes are decoded. "100%" has an incomplete escape, so the result is empty rather than
// the literal text.
TEST(SuperStringValue, EscapedUtf8IsDecoded) {
    SuperString s;
    s.Set(U("a%20b"), kSS_EscapedUTF8);
    EXPECT_EQ(s, SuperString("a b"));
    s.Set(U("100%"), kSS_EscapedUTF8);
    EXPECT_TRUE(s.empty());
}

TEST(SuperStringValue, DefaultEncodingIsMacRoman) {
    // Later expectations depend on the default encoding having been set, so the test stops here if
    // it was not.
    ASSERT_TRUE(IsDefaultEncodingSet());
    // 0x8E is e-acute in Mac Roman, 0xA5 a bullet.
    SuperString s("\x8E\xA5");
    EXPECT_EQ(s, Utf8("\xC3\xA9\xE2\x80\xA2"));
    EXPECT_EQ(s.std_str(), std::string("\x8E\xA5"));
    // A character Mac Roman cannot hold becomes "?".
    EXPECT_EQ(Utf8("\xE2\x82\xA9x").std_str(), "?x");
}

// assign takes an explicit end, so the zero byte is part of the value (3 units). Joining keeps
// only what precedes the zero, giving "xa".
TEST(SuperStringValue, AssignKeepsZeroBytesButJoiningStopsAtThem) {
    const unsigned char bytes[] = {'a', 0, 'b'};
    SuperString s;
    s.assign(bytes, bytes + 3, kCFStringEncodingUTF8);
    EXPECT_EQ(s.utf16_size(), 3u);

    SuperString joined = SuperString("x") + s;
    EXPECT_EQ(joined, SuperString("xa"));
}

TEST(SuperStringValue, FormsOfAnAstralCharacter) {
    // A code point outside the Basic Multilingual Plane takes 4 UTF-8 bytes, which is what size()
    // counts. It takes a surrogate pair of 2 UTF-16 units and one UTF-32 unit. Zero and a lone
    // surrogate such as 0xD800 give an empty string.
    SuperString s(static_cast<UInt32>(0x1F600));
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.utf16_size(), 2u);
    EXPECT_EQ(s.utf32().size(), 1u);
    EXPECT_EQ(s.utf32()[0], 0x1F600u);
    EXPECT_TRUE(SuperString(static_cast<UInt32>(0)).empty());
    EXPECT_TRUE(SuperString(static_cast<UInt32>(0xD800)).empty());
}

TEST(SuperStringValue, CodePointConstructorAndSetters) {
    const UInt32 cps[] = {'h', 0xE9, 0};
    // A count of size_t(-1) reads up to the zero terminator. A count of 1 takes only 'h'.
    EXPECT_EQ(SuperString(cps, static_cast<size_t>(-1)), Utf8("h\xC3\xA9"));
    EXPECT_EQ(SuperString(cps, 1), SuperString("h"));

    SuperString bad;
    // 0x110000 lies above the Unicode range, and the whole string comes out empty, not just that
    // one unit.
    bad.Set(std::basic_string<UInt32>{'a', 0x110000});
    EXPECT_TRUE(bad.empty());

    SuperString units;
    // UTF-16 units are read up to the first zero, so the 'c' after it is lost.
    units.Set(std::vector<UInt16>{'a', 'b', 0, 'c'});
    EXPECT_EQ(units, SuperString("ab"));

    const unsigned char pascal[] = {3, 'a', 'b', 'c', 'd'};
    SuperString p;
    // The first byte is a length of 3, so only "abc" is read and the 'd' is ignored.
    p.Set_p(pascal, kCFStringEncodingUTF8);
    EXPECT_EQ(p, SuperString("abc"));
}

TEST(SuperStringValue, QtConversions) {
    SuperString s(QString::fromUtf8("h\xC3\xA9llo"));
    EXPECT_EQ(s, Utf8("h\xC3\xA9llo"));
    EXPECT_EQ(s.q_str(), QString::fromUtf8("h\xC3\xA9llo"));
    EXPECT_EQ(SuperString(QByteArray("abc")), SuperString("abc"));
    EXPECT_TRUE(SuperString(QByteArray()).empty());
}

// A copy shares the same CFString and adds exactly one retain. Self-assignment and Set from the
// string's own ref both leave the value intact.
TEST(SuperStringValue, CopiesShareTheMasterAndSelfAssignmentIsSafe) {
    SuperString a("shared");
    CFIndex before = CFGetRetainCount(a.ref());
    SuperString b(a);
    EXPECT_EQ(a.ref(), b.ref());
    EXPECT_EQ(CFGetRetainCount(a.ref()), before + 1);
    SuperString& self = a;
    a = self;
    EXPECT_EQ(a, SuperString("shared"));
    a.Set(a.ref(), true);
    EXPECT_EQ(a, SuperString("shared"));
}

// size() is read before the change. The larger counts after Set_CStr show that cached forms are
// rebuilt, not kept from "abc".
TEST(SuperStringValue, FormsAreDroppedWhenTheValueChanges) {
    SuperString s("abc");
    EXPECT_EQ(s.size(), 3u);
    s.Set_CStr("abcdef");
    EXPECT_EQ(s.size(), 6u);
    EXPECT_EQ(s.utf16_size(), 6u);
    EXPECT_EQ(s.utf32().size(), 6u);
}

TEST(SuperStringValue, WideAndBigEndianCopies) {
    wchar_t out[8] = {L'z', L'z', L'z', L'z'};
    // The count includes the terminator, so 3 writes "ab" and a zero.
    SuperString("abcd").CopyAs_wchar(out, 3);
    EXPECT_EQ(out[0], L'a');
    EXPECT_EQ(out[1], L'b');
    EXPECT_EQ(out[2], 0);

    SuperString a("A");
    std::vector<UInt16> be;
    // true asks for big-endian units, so 'A' (0x0041) comes back as 0x4100 while utf16() stays in
    // host order.
    a.Get(be, true);
    ASSERT_EQ(be.size(), 1u);
    EXPECT_EQ(be[0], 0x4100);
    EXPECT_EQ(a.utf16()[0], 0x0041);
}

TEST(SuperStringValue, UrlConversions) {
    // true escapes the space as %20. With false, text containing a space gives no URL. The caller
    // releases the returned URL.
    CFURLRef url = SuperString("http://example.invalid/a b").CopyAs_URLRef(true);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(SuperString(url), SuperString("http://example.invalid/a%20b"));
    CFRelease(url);
    EXPECT_EQ(SuperString("http://x/a b").CopyAs_URLRef(false), nullptr);
}

TEST(SuperStringAppend, JoinsAndReadsBackAsUtf8) {
    SuperString s("a");
    // Each append returns the string, so calls chain. append_long writes the sign, as in "-12".
    s.append_cstr("b").append_long(-12).append_CFString(CFSTR("c"));
    s.prepend_cstr(">");
    EXPECT_EQ(s, SuperString(">ab-12c"));
    EXPECT_EQ(SuperString("x") + "y", SuperString("xy"));
    // A lone lead byte appended is not valid UTF-8: read as Windows Latin 1.
    SuperString t("a");
    t.append_utf8(ustring(1, 0xC3));
    EXPECT_EQ(t, Utf8("a\xC3\x83"));
}

TEST(SuperStringCodePoints, Operations) {
    SuperString s = Utf8("h\xC3\xA9llo");
    // Counts are in code points: 2 takes "h" and the two-byte e-acute and returns them.
    EXPECT_EQ(s.ww_pop_front(2), Utf8("h\xC3\xA9"));
    EXPECT_EQ(s, SuperString("llo"));

    SuperString t = Utf8("h\xC3\xA9llo");
    // A count past the end takes everything, and 0 takes nothing.
    EXPECT_EQ(t.ww_pop_front(10), Utf8("h\xC3\xA9llo"));
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(SuperString("abc").ww_pop_front(0).empty());

    SuperString r("abc");
    // ww_resize only shortens: 10 leaves "abc" and 0 empties it.
    r.ww_resize(10);
    EXPECT_EQ(r, SuperString("abc"));
    r.ww_resize(0);
    EXPECT_TRUE(r.empty());

    struct Case {
        size_t n;
        const char* result;
    } cases[] = {{1, "ab"}, {3, ""}, {4, "abc"}};
    for (const Case& c : cases) {
        SuperString p("abc");
        p.pop_back_ww(c.n);
        EXPECT_EQ(p, SuperString(c.result)) << c.n;
    }

    // The section is half-open, so (1,3) gives "bc". An end past the size is clamped, so (3,99)
    // gives "d".
    EXPECT_EQ(SuperString("abcd").GetSection_ww(1, 3), SuperString("bc"));
    EXPECT_EQ(SuperString("abcd").GetSection_ww(3, 99), SuperString("d"));
    // Overlapping matches count: "aa" in "aaaa" is found at offsets 0, 1 and 2. An empty needle
    // matches at each of the 4 positions, including the end.
    EXPECT_EQ(SuperString("aaaa").count_match_ww(SuperString("aa")), 3);
    EXPECT_EQ(SuperString("abc").count_match_ww(SuperString()), 4);
}

TEST(SuperStringCodePoints, InsertAndDeleteSections) {
    SuperString s("abef");
    // Indices are code points: deleting 2..4 removes both inserted characters even though they
    // take three bytes.
    s.InsertSection_ww(2, Utf8("c\xC3\xA9"));
    EXPECT_EQ(s, Utf8("abc\xC3\xA9"
                      "ef"));
    s.DeleteSection_ww(2, 4);
    EXPECT_EQ(s, SuperString("abef"));
    s.DeleteSection_ww(1, 100);
    EXPECT_EQ(s, SuperString("a"));

    // An insert past the end prints an assertion line to stdout and leaves the string unchanged. A
    // delete starting past the end throws std::out_of_range, again without changing it.
    testing::internal::CaptureStdout();
    s.InsertSection_ww(5, SuperString("x"));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Assert Fail: beginL <= wwStr.size()"), std::string::npos);
    EXPECT_EQ(s, SuperString("a"));

    EXPECT_THROW(s.DeleteSection_ww(5, 6), std::out_of_range);
    EXPECT_EQ(s, SuperString("a"));
}

TEST(SuperStringCase, UpperLowerAllCaps) {
    // One character before the final "e" upper-cases to two letters, so the result is longer than
    // the input.
    EXPECT_EQ(Utf8("stra\xC3\x9F"
                   "e")
                  .ToUpper(),
              SuperString("STRASSE"));
    EXPECT_EQ(SuperString("MiXeD").ToLower(), SuperString("mixed"));
    // IsAllCaps is false for an empty string. Digits and spaces do not count against it.
    EXPECT_FALSE(SuperString().IsAllCaps());
    EXPECT_TRUE(SuperString("ABC 12").IsAllCaps());
    EXPECT_FALSE(SuperString("ABc").IsAllCaps());
}

TEST(SuperStringCase, NormaliseFoldStrip) {
    SuperString composed = Utf8("\xC3\xA9");
    SuperString decomposed = Utf8("e\xCC\x81");
    // Forms D and HFS D both decompose e-acute into "e" plus a combining mark, and form C composes
    // it back.
    EXPECT_EQ(SuperString(composed).Normalize(kCFStringNormalizationFormD, false, false), decomposed);
    EXPECT_EQ(SuperString(decomposed).Normalize(kCFStringNormalizationFormC, false, false), composed);
    EXPECT_EQ(SuperString(composed).Normalize(kSS_NormalizationFormHFSD, false, false), decomposed);
    EXPECT_TRUE(SuperString().Normalize(kSS_NormalizationFormHFSC, false, false).empty());
    // Both calls strip the accents; only the first also lowers the "R".
    EXPECT_EQ(Utf8("R\xC3\xA9sum\xC3\xA9").FoldStrip(true, false), SuperString("resume"));
    EXPECT_EQ(Utf8("R\xC3\xA9sum\xC3\xA9").FoldStrip(false, true), SuperString("Resume"));
}

TEST(SuperStringCase, ReinterpretRepairsMisreadUtf8) {
    // The UTF-8 bytes of e-acute read as Mac Roman.
    SuperString misread;
    misread.Set(U("\xC3\xA9"), kCFStringEncodingMacRoman);
    EXPECT_NE(misread, Utf8("\xC3\xA9"));
    // The string is turned back into its Mac Roman bytes, and those bytes are reread as UTF-8.
    misread.Reinterpret(kCFStringEncodingMacRoman, kCFStringEncodingUTF8);
    EXPECT_EQ(misread, Utf8("\xC3\xA9"));
}

TEST(SuperStringCase, RecoverUndoesFileNameSubstitutions) {
    // Each file-name substitution is undone: the semicolon becomes a colon, and the two substitute
    // characters become "/" and "?".
    EXPECT_EQ(Utf8("Pop\xC2\xA7Rock; Live\xC2\xB6").Recover(), SuperString("Pop/Rock: Live?"));
}

TEST(SuperStringCompare, Table) {
    // Diacritics are considered here, so the accented word sorts after the plain one. Digit runs
    // compare by value: "Track 2" comes before "track 10" with or without case sensitivity. A
    // case-insensitive compare makes "ABC" equal "abc".
    DiacriticPref pref(false);
    struct Case {
        const char* a;
        const char* b;
        bool caseSensitive;
        int expected;
    } cases[] = {
        {"Track 2", "track 10", false, -1}, {"track 10", "Track 2", false, 1},
        {"ABC", "abc", false, 0},           {"a", "b", true, -1},
        {"Song 9", "Song 10", true, -1},    {"resume", "r\xC3\xA9sum\xC3\xA9", false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFStringCompare(Utf8(c.a).ref(), Utf8(c.b).ref(), c.caseSensitive), c.expected)
            << c.a << " / " << c.b;
    }
    EXPECT_NE(CFStringCompare(CFSTR("a"), CFSTR("A"), true), 0);
}

TEST(SuperStringCompare, NullSortsLast) {
    // A null string sorts after any string, and two nulls compare equal.
    EXPECT_EQ(CFStringCompare(nullptr, CFSTR("a"), false), 1);
    EXPECT_EQ(CFStringCompare(CFSTR("a"), nullptr, false), -1);
    EXPECT_EQ(CFStringCompare(nullptr, nullptr, false), 0);
}

TEST(SuperStringCompare, DiacriticPreference) {
    SuperString plain("resume"), accented = Utf8("r\xC3\xA9sum\xC3\xA9");
    {
        DiacriticPref pref(true);
        // With the preference on, only case-insensitive equality and Contains ignore accents.
        // Case-sensitive equality still tells the two spellings apart.
        EXPECT_TRUE(CFStringEqual(plain.ref(), accented.ref(), false));
        EXPECT_FALSE(CFStringEqual(plain.ref(), accented.ref(), true));
        EXPECT_TRUE(CFStringContains(Utf8("My R\xC3\xA9sum\xC3\xA9").ref(), plain.ref(), false));
    }
    {
        DiacriticPref pref(false);
        EXPECT_FALSE(CFStringEqual(plain.ref(), accented.ref(), false));
        EXPECT_FALSE(CFStringEqual(plain.ref(), accented.ref(), true));
        EXPECT_FALSE(CFStringContains(Utf8("My R\xC3\xA9sum\xC3\xA9").ref(), plain.ref(), false));
    }
}

TEST(SuperStringCompare, Contains) {
    // The flag selects case sensitivity. A null on either side gives false.
    EXPECT_TRUE(CFStringContains(CFSTR("Hello World"), CFSTR("WORLD"), false));
    EXPECT_FALSE(CFStringContains(CFSTR("Hello World"), CFSTR("WORLD"), true));
    EXPECT_FALSE(CFStringContains(nullptr, CFSTR("a"), false));
    EXPECT_FALSE(CFStringContains(CFSTR("a"), nullptr, false));
}

TEST(SuperStringCompare, ReplaceWith) {
    struct Case {
        const char* text;
        const char* find;
        const char* with;
        bool all;
        const char* result;
    } cases[] = {
        {"aXbxc", "x", "-", true, "a-b-c"}, {"aXbxc", "x", "-", false, "a-bxc"},
        {"aaa", "a", "aa", true, "aaaaaa"}, // never searches its own output
        {"abc", "", "-", true, "abc"},      {"abc", "z", "-", true, "abc"},
    };
    for (const Case& c : cases) {
        // Each case works on a mutable copy, so the CFString inside SuperString(c.text) is not
        // changed.
        CFMutableStringRef s = CFStringCreateMutableCopy(0, SuperString(c.text).ref());
        CFStrReplaceWith(s, SuperString(c.find).ref(), SuperString(c.with).ref(), c.all);
        EXPECT_EQ(SuperString(s, false), SuperString(c.result)) << c.text;
    }
}

// Map keys compare without regard to case. "abc" lands on the "ABC" entry and overwrites its value
// with 2, leaving three keys. The plain and accented spellings are separate keys even while the
// preference is on.
TEST(SuperStringCompare, MapKeysIgnoreCaseAndKeepOrderWhenThePreferenceChanges) {
    std::map<SuperString, int> m;
    {
        DiacriticPref pref(true);
        m[SuperString("ABC")] = 1;
        m[SuperString("abc")] = 2;
        m[SuperString("resume")] = 3;
        m[Utf8("r\xC3\xA9sum\xC3\xA9")] = 4;
    }
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m[SuperString("Abc")], 2);
    // The preference is not part of the key order: both spellings stay apart
    // and are found again after it changes.
    DiacriticPref pref(false);
    EXPECT_EQ(m.count(SuperString("resume")), 1u);
    EXPECT_EQ(m.count(Utf8("r\xC3\xA9sum\xC3\xA9")), 1u);
}

TEST(SuperStringCompare, SortCountsProgressSteps) {
    CAppState app;
    CDlgProgress progress;
    // The progress scope is registered before sorting and removed after it, so the comparator's
    // steps are counted into it.
    app.AddScope(&progress);
    std::vector<SuperString> v{SuperString("track 10"), SuperString("Track 2"), SuperString("b"),
                               SuperString("A")};
    // The expected order shows this comparator ignores case and compares digit runs by value: A,
    // b, Track 2, track 10.
    std::sort(v.begin(), v.end(), Sort_Str_LessThan(true, false));
    app.RemoveScope(&progress);
    EXPECT_EQ(v[0], SuperString("A"));
    EXPECT_EQ(v[1], SuperString("b"));
    EXPECT_EQ(v[2], SuperString("Track 2"));
    EXPECT_EQ(v[3], SuperString("track 10"));
    EXPECT_GT(progress.GetCount(), 0);
}

TEST(SuperStringValue, TextFormOfValues) {
    SuperString s;
    // A CFString is taken as it is. Another type becomes its type name, a newline and its value,
    // as "CFNumber:\n42" shows.
    s.Set_CFType(CFSTR("plain"));
    EXPECT_EQ(s, SuperString("plain"));

    int v = 42;
    CFNumberRef n = CFNumberCreate(kCFNumberIntType, &v);
    s.Set_CFType(n);
    CFRelease(n);
    EXPECT_EQ(s, SuperString("CFNumber:\n42"));
}

// Each thread gets its own copy, which may share the master with the original. Each appends 200
// numbers and must still start with the untouched copy, so all 4 threads should count.
TEST(SuperStringValue, CopiesMayGoToOtherThreads) {
    SuperString original = Utf8("Caf\xC3\xA9 ");
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([copy = SuperString(original), &ok] {
            SuperString mine(copy);
            for (int j = 0; j < 200; ++j) mine.append_long(j);
            if (mine.StartsWith(copy)) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);
}

TEST(SuperStringEncodings, CopyToBytesAndTextEncodings) {
    ustring out;
    // Encoding "A" as UTF-16BE gives bytes 00 41. A null string clears the output.
    CopyCFStringToUString(CFSTR("A"), out, kCFStringEncodingUTF16BE, false);
    EXPECT_EQ(out, (ustring{0x00, 0x41}));
    CopyCFStringToUString(nullptr, out, kCFStringEncodingUTF8, false);
    EXPECT_TRUE(out.empty());
    // The variant goes into bits 16 and up: 8 with base 0x100 gives 0x00080100, and variant 9
    // gives 0x00090100.
    EXPECT_EQ(CreateTextEncoding_Win(0x100, 8, 0), 0x00080100u);
    EXPECT_EQ(EncodingFromVariant(9), 0x00090100u);
    EXPECT_TRUE(CFStringIsEmpty(nullptr));
    CFStringRef empty = CFStringCreateWithC("", kCFStringEncodingUTF8);
    EXPECT_TRUE(CFStringIsEmpty(empty));
    CFRelease(empty);
}
