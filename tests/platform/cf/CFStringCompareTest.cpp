/*
 * Tests string comparison, searching, find-and-replace, case mapping, normalization, folding,
 * transforms and locale lookup through small wrappers. str keeps every UTF-16 unit it is given.
 * Held owns one created reference and releases it at scope exit, and cf and mut wrap new immutable
 * and mutable strings in it. The fixture creates an en_US locale once per suite; compare ranges
 * over the whole first string and passes that locale. find turns a search into an optional Span
 * and checks that a miss reports kCFNotFound. Most tests walk a table and print the inputs and
 * option bits when a row fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cf/CFLocale.h"
#include "platform/cf/CFString.h"

namespace {

// Taken as written (QString::fromUtf16 would drop a leading U+FEFF).
QString str(const char16_t* s) {
    return QString(reinterpret_cast<const QChar*>(s),
                   static_cast<qsizetype>(std::char_traits<char16_t>::length(s)));
}

// Owns one +1 reference.
template <class T>
struct Held {
    // May be null, in which case the destructor releases nothing.
    T* p;
    explicit Held(T* ref) : p(ref) {}
    ~Held() {
        if (p) CFRelease(p);
    }
    // Copy is deleted so the one reference is released once; since no move constructor exists
    // either, cf and mut can return a Held only because a returned prvalue is constructed in
    // place.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    // The implicit conversion lets a Held be passed straight to the C-style functions that take
    // the raw reference.
    operator T*() const { return p; }
};

Held<const CFStringObj> cf(const QString& s) {
    return Held<const CFStringObj>(CFStringCreateWithQString(s));
}
Held<CFStringObj> mut(const QString& s) {
    return Held<CFStringObj>(CFStringCreateMutableWithQString(s));
}

class CFStringCompareTest : public testing::Test {
protected:
    // One locale is shared by every test in this fixture and released after the last one; tests
    // declared with plain TEST cannot see it.
    static void SetUpTestSuite() { s_enUS = CFLocaleCreate(CFSTR("en_US")); }
    static void TearDownTestSuite() { CFRelease(s_enUS); }

    // Only the first string takes a range, here all of a; b always takes part in full.
    static int compare(const QString& a, const QString& b, CFOptionFlags options) {
        auto ca = cf(a), cb = cf(b);
        return CFStringCompareWithOptionsAndLocale(ca, cb, CFRangeMake(0, a.size()), options, s_enUS);
    }

    // An inline static needs no definition outside the class.
    static inline CFLocaleRef s_enUS = nullptr;
};

// Mirrors CFRange but adds the equality and printing that gtest needs to compare and report
// optional<Span>.
struct Span {
    CFIndex location;
    CFIndex length;
    bool operator==(const Span&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Span& r) {
        return os << "{" << r.location << ", " << r.length << "}";
    }
};

std::optional<Span> find(const QString& hay, const QString& needle, CFOptionFlags options,
                         std::optional<CFRange> range = std::nullopt) {
    auto h = cf(hay), n = cf(needle);
    // Seeded with -2 so a failed search that never writes result trips the kCFNotFound check
    // below.
    CFRange result{-2, -2};
    const bool ok =
        CFStringFindWithOptions(h, n, range.value_or(CFRangeMake(0, hay.size())), options, &result);
    if (!ok) {
        // A miss must still write kCFNotFound into the out range; EXPECT only records a failure,
        // so nullopt is returned regardless.
        EXPECT_EQ(result.location, kCFNotFound);
        return std::nullopt;
    }
    return Span{result.location, result.length};
}

} // namespace

TEST_F(CFStringCompareTest, OptionTable) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        CFOptionFlags options;
        int expected;
    };
    // Rows expect exactly -1, 0 or 1, so the result's sign must come back normalized. The first
    // two rows swap arguments and the sign flips. "resume" and "résumé" tie under 0x1F1 but not
    // under 0x71, and a decomposed e with U+0301 ties with precomposed é. In literal mode "B"
    // sorts before "a" because its code unit is smaller.
    const Case cases[] = {
        {u"Track 2", u"track 10", 0x71, -1},
        {u"track 10", u"Track 2", 0x71, 1},
        {u"item 10", u"item 9", 0x70, 1},
        {u"a", u"A", 0x70, -1},
        {u"ABC", u"abc", 0x71, 0},
        {u"Straße", u"STRASSE", 0x71, 0},
        {u"resume", u"résumé", 0x1F1, 0},
        {u"RESUME", u"résumé", 0x1F1, 0},
        {u"resume", u"résumé", 0x71, -1},
        {u"ａ", u"a", 0x1F1, 0},
        {u"ａ", u"a", 0x71, 1},
        {u"e\u0301", u"é", 0x70, 0},
        // Diacritics ignored, case still counted.
        {u"resume", u"résumé", 0xF0, 0},
        {u"Resume", u"résumé", 0xF0, 1},
        // Literal comparisons.
        {u"abc", u"abd", 0, -1},
        {u"b", u"a", 0, 1},
        {u"B", u"a", 0, -1},
        {u"A", u"a", kCFCompareCaseInsensitive, 0},
        {u"é", u"e", kCFCompareDiacriticInsensitive, 0},
        {u"", u"", 0, 0},
        {u"", u"a", 0x71, -1},
    };
    // fromUtf16 is used only to print the failure message; the values being compared come from
    // str.
    for (const Case& c : cases)
        EXPECT_EQ(compare(str(c.a), str(c.b), c.options), c.expected)
            << QString::fromUtf16(c.a).toStdString() << " vs " << QString::fromUtf16(c.b).toStdString()
            << " options 0x" << std::hex << c.options;
}

TEST_F(CFStringCompareTest, RangeOfFirstStringAndNulls) {
    auto a = cf(QStringLiteral("xxABCxx")), b = cf(QStringLiteral("abc"));
    // Range {2, 3} picks "ABC" out of "xxABCxx", which ties with "abc" under 0x71, while the
    // literal compare gives -1 because 'A' is below 'a'.
    EXPECT_EQ(CFStringCompareWithOptionsAndLocale(a, b, CFRangeMake(2, 3), 0x71, s_enUS), 0);
    EXPECT_EQ(CFStringCompareWithOptionsAndLocale(a, b, CFRangeMake(2, 3), 0, s_enUS), -1);
    // A null string reads as empty rather than crashing.
    EXPECT_EQ(CFStringCompareWithOptions(nullptr, b, CFRangeMake(0, 0), 0x71), -1);
    // A null second string reads as empty, so "abc" sorts after it.
    EXPECT_EQ(CFStringCompareWithOptions(b, nullptr, CFRangeMake(0, 3), 0x71), 1);
}

TEST_F(CFStringCompareTest, ForcedOrderingSeparatesCaseVariants) {
    EXPECT_EQ(compare(QStringLiteral("abc"), QStringLiteral("ABC"), 0x71), 0);
    // The test only requires the tie to be broken, not in which direction.
    EXPECT_NE(compare(QStringLiteral("abc"), QStringLiteral("ABC"), 0x71 | kCFCompareForcedOrdering), 0);
}

TEST_F(CFStringCompareTest, UserLocaleInCLocaleSortsLikeRoot) {
    // Without a locale argument the user's locale applies; under C/POSIX the
    // code-point tailoring would put every capital before "apple".
    auto apple = cf(QStringLiteral("apple")), zebra = cf(QStringLiteral("Zebra"));
    // The result rests on the locale the test process runs under; a plain code-unit order would
    // put 'Z' before 'a' and give 1.
    EXPECT_EQ(CFStringCompareWithOptions(apple, zebra, CFRangeMake(0, 5), 0x70), -1);
}

TEST_F(CFStringCompareTest, SortsConsistentlyOnSeveralThreads) {
    std::vector<QString> titles;
    // The 200 titles repeat, since i * 7 % 113 takes at most 113 values: i = 0 gives "track 0 e"
    // and i = 113 gives "Track 0 é", so ties and near-ties are common.
    for (int i = 0; i < 200; ++i)
        titles.push_back((i % 3 ? QStringLiteral("Track ") : QStringLiteral("track ")) +
                         QString::number(i * 7 % 113) + (i % 2 ? str(u" é") : QStringLiteral(" e")));
    auto sorted = [&] {
        std::vector<QString> v = titles;
        // stable_sort keeps tied titles in input order, so every run must give exactly the same
        // vector, not just an equivalent order.
        std::stable_sort(v.begin(), v.end(), [](const QString& a, const QString& b) {
            auto ca = cf(a), cb = cf(b);
            // Turning the three-way result into "< 0" gives the strict ordering std::stable_sort
            // requires.
            return CFStringCompareWithOptions(ca, cb, CFRangeMake(0, a.size()), 0x71) < 0;
        });
        return v;
    };
    const std::vector<QString> expected = sorted();
    std::vector<std::vector<QString>> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results and only reads titles, so the threads
    // share nothing but the comparison code under test.
    for (auto& r : results) threads.emplace_back([&r, &sorted] { r = sorted(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

// Comparisons made by a destructor that runs after the thread's own
// collators and scratch strings are gone (a static that saves the
// preferences at exit does this) still order, with and without a locale.
TEST_F(CFStringCompareTest, ComparesAfterTheThreadsOwnStateIsGone) {
    struct Results {
        int localized = 0, caseless = 0, withLocale = 0;
    } results;
    struct LateComparer {
        Results* out = nullptr;
        ~LateComparer() {
            // The range length of 6 covers all of "item 9"; "Item 10" always takes part in full.
            auto a = cf(QStringLiteral("item 9")), b = cf(QStringLiteral("Item 10"));
            out->localized =
                CFStringCompareWithOptions(a, b, CFRangeMake(0, 6), kCFCompareLocalized | kCFCompareNumerically);
            out->caseless = CFStringCompareWithOptions(a, b, CFRangeMake(0, 6), kCFCompareCaseInsensitive);
            out->withLocale = CFStringCompareWithOptionsAndLocale(
                a, b, CFRangeMake(0, 6), kCFCompareLocalized | kCFCompareNumerically | kCFCompareCaseInsensitive,
                s_enUS);
        }
    };
    std::thread([&] {
        // Made before the first comparison, so destroyed after its state.
        thread_local LateComparer late;
        // results outlives the thread, and the join below waits for thread exit, so the
        // destructor's writes are complete before they are checked.
        late.out = &results;
        auto a = cf(QStringLiteral("a")), b = cf(QStringLiteral("B"));
        const CFOptionFlags options = kCFCompareLocalized | kCFCompareNumerically | kCFCompareCaseInsensitive;
        // These calls build the thread's comparison state, both with the default locale and with
        // s_enUS, that later goes away before late's destructor runs.
        EXPECT_LT(CFStringCompareWithOptions(a, b, CFRangeMake(0, 1), options), 0);
        EXPECT_LT(CFStringCompareWithOptionsAndLocale(a, b, CFRangeMake(0, 1), options, s_enUS), 0);
        EXPECT_LT(CFStringCompareWithOptions(a, b, CFRangeMake(0, 1), kCFCompareCaseInsensitive), 0);
    }).join();
    EXPECT_EQ(results.localized, -1);  // numeric: 9 before 10
    EXPECT_EQ(results.caseless, 1);    // literal, caseless: "9" after "1"
    EXPECT_EQ(results.withLocale, -1);
}

TEST(CFStringFind, RangesAreInTheOriginalString) {
    struct Case {
        const char16_t* hay;
        const char16_t* needle;
        CFOptionFlags options;
        std::optional<Span> expected;
    };
    const Case cases[] = {
        {u"Résumé Song", u"resume", 0x1B1, Span{0, 6}},
        {u"My Re\u0301sume\u0301 Song", u"resume", 0x81, Span{3, 8}},
        {u"My Re\u0301sume\u0301 Song", u"song", 0x81, Span{12, 4}},
        {u"Hello World", u"WORLD", 0x31, Span{6, 5}},
        {u"Hello World", u"WORLD", 0x30, std::nullopt},
        {u"Ｈｅｌｌｏ!", u"hello", 0x101, Span{0, 5}},
        {u"straße", u"SS", 0x1, Span{4, 1}},
        // A match may not end or start inside a character or its marks.
        {u"aß", u"s", 0x1, std::nullopt},
        {u"café", u"cafe", 0x30, std::nullopt},
        {u"cafe\u0301", u"cafe", 0x30, std::nullopt},
        {u"cafe\u0301", u"café", 0x30, Span{0, 5}},
        {u"cafe\u0301", u"cafe", 0x0, Span{0, 4}},
        {u"abcabc", u"abc", kCFCompareBackwards, Span{3, 3}},
        {u"abcABC", u"abc", kCFCompareBackwards | kCFCompareCaseInsensitive, Span{3, 3}},
        {u"abcabc", u"bc", kCFCompareAnchored, std::nullopt},
        {u"abcabc", u"AB", kCFCompareAnchored | kCFCompareCaseInsensitive, Span{0, 2}},
        {u"abcabc", u"bc", kCFCompareAnchored | kCFCompareBackwards, Span{4, 2}},
        {u"abc", u"", 0, std::nullopt},
        {u"ab", u"abc", 0x1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find(str(c.hay), str(c.needle), c.options), c.expected)
            << QString::fromUtf16(c.hay).toStdString() << " / " << QString::fromUtf16(c.needle).toStdString()
            << " options 0x" << std::hex << c.options;
}

TEST(CFStringFind, SearchStaysInsideTheRange) {
    // Range {1, 5} skips the "abc" at 0, so the next one at 3 is found; {1, 4} covers only "bcab".
    EXPECT_EQ(find(QStringLiteral("abcabc"), QStringLiteral("abc"), 0, CFRange{1, 5}), (Span{3, 3}));
    EXPECT_EQ(find(QStringLiteral("abcabc"), QStringLiteral("abc"), 0x1, CFRange{1, 4}), std::nullopt);
    EXPECT_EQ(find(str(u"xxÉCOLE"), QStringLiteral("ecole"), 0x81, CFRange{2, 5}), (Span{2, 5}));
    // Backwards within {0, 4} searches "abca" and returns its last "c", at 2.
    EXPECT_EQ(find(QStringLiteral("abcabc"), QStringLiteral("c"), kCFCompareBackwards, CFRange{0, 4}),
              (Span{2, 1}));
}

TEST(CFStringFind, PrefixAndSuffixAreLiteral) {
    auto s = cf(QStringLiteral("Menu/File"));
    EXPECT_TRUE(CFStringHasPrefix(s, CFSTR("Menu")));
    // Prefix and suffix tests are case-sensitive, and a null string has no prefix.
    EXPECT_FALSE(CFStringHasPrefix(s, CFSTR("menu")));
    EXPECT_TRUE(CFStringHasSuffix(s, CFSTR("File")));
    EXPECT_FALSE(CFStringHasSuffix(s, CFSTR("Menu")));
    EXPECT_FALSE(CFStringHasPrefix(nullptr, CFSTR("a")));
}

TEST(CFStringFind, FindAndReplaceNeverSearchesReplacements) {
    struct Case {
        const char16_t* text;
        const char16_t* find;
        const char16_t* with;
        CFOptionFlags options;
        CFIndex count;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"aXbxc", u"x", u"-", kCFCompareCaseInsensitive, 2, u"a-b-c"},
        {u"aXbxc", u"x", u"-", 0, 1, u"aXb-c"},
        {u"aaa", u"a", u"aa", 0, 3, u"aaaaaa"},
        {u"résumé resume", u"resume", u"CV", 0x81, 2, u"CV CV"},
        {u"abab", u"ab", u"x", kCFCompareAnchored | kCFCompareBackwards, 1, u"abx"},
        {u"abc", u"z", u"y", 0, 0, u"abc"},
    };
    for (const Case& c : cases) {
        auto m = mut(str(c.text));
        auto f = cf(str(c.find)), w = cf(str(c.with));
        // The range is taken from the text before any replacement changes its length.
        EXPECT_EQ(CFStringFindAndReplace(m, f, w, CFRangeMake(0, m->text().size()), c.options), c.count);
        EXPECT_EQ(m->text(), str(c.expected));
    }
}

TEST(CFStringCase, UpperLowerAndCapitalize) {
    auto m = mut(str(u"straße"));
    CFStringUppercase(m, CFLocaleGetSystem());
    // Upper-casing ß yields two letters, so the string grows from 6 units to 7.
    EXPECT_EQ(m->text(), str(u"STRASSE"));
    CFStringLowercase(m, nullptr);
    EXPECT_EQ(m->text(), str(u"strasse"));

    // The system locale maps i the same everywhere; a Turkish locale does not.
    auto i = mut(QStringLiteral("i"));
    CFStringUppercase(i, CFLocaleGetSystem());
    EXPECT_EQ(i->text(), QStringLiteral("I"));
    CFLocaleRef tr = CFLocaleCreate(CFSTR("tr"));
    auto j = mut(QStringLiteral("i"));
    CFStringUppercase(j, tr);
    // Only the Turkish locale maps i to a dotted capital.
    EXPECT_EQ(j->text(), str(u"İ"));
    CFRelease(tr);

    const std::pair<const char16_t*, const char16_t*> capitalized[] = {
        {u"the BEATLES", u"The Beatles"},
        {u"o'connor  mcdonald", u"O'connor  Mcdonald"},
        {u"élan\tvital", u"Élan\tVital"},
        {u"(live) version", u"(Live) Version"},
        {u"", u""},
    };
    for (const auto& [in, out] : capitalized) {
        auto c = mut(str(in));
        CFStringCapitalize(c, CFLocaleGetSystem());
        EXPECT_EQ(c->text(), str(out));
    }
}

TEST(CFStringNormalization, FormsAndFileSystemExclusions) {
    struct Case {
        const char16_t* in;
        int form; // 0-3 the standard forms, 4 file-system decomposed, 5 file-system composed
        const char16_t* out;
    };
    const Case cases[] = {
        {u"é", kCFStringNormalizationFormD, u"e\u0301"},
        {u"e\u0301", kCFStringNormalizationFormC, u"é"},
        {u"ﬁ", kCFStringNormalizationFormKC, u"fi"},
        {u"ﬁé", kCFStringNormalizationFormKD, u"fie\u0301"},
        // U+2126 (Ohm), U+F900 and U+2F800 would change under NFD; the
        // file-system forms keep them.
        {u"é\u2126\uF900\U0002F800é", 4, u"e\u0301\u2126\uF900\U0002F800e\u0301"},
        {u"e\u0301\u2126e\u0301", 5, u"é\u2126é"},
        {u"\u212B", 4, u"\u212B"},
        {u"", 4, u""},
    };
    for (const Case& c : cases) {
        auto m = mut(str(c.in));
        // Codes 0 to 3 are cast to the normalization form; 4 and 5 go to CFStringNormalizeHFS,
        // with true for the composed form.
        if (c.form < 4) {
            CFStringNormalize(m, static_cast<CFStringNormalizationForm>(c.form));
        } else {
            CFStringNormalizeHFS(m, c.form == 5);
        }
        EXPECT_EQ(m->text(), str(c.out)) << "form " << c.form;
    }
    // Outside the kept ranges NFD does apply.
    auto ohm = mut(str(u"\u2126"));
    CFStringNormalize(ohm, kCFStringNormalizationFormD);
    EXPECT_EQ(ohm->text(), str(u"\u03A9"));
}

TEST(CFStringNormalization, FoldAndStripCombiningMarks) {
    // Each row folds in place with no locale; 0x200 alone leaves "Résumé" unchanged.
    const std::tuple<const char16_t*, CFOptionFlags, const char16_t*> folds[] = {
        {u"Résumé", 0x281, u"resume"}, {u"Résumé", 0x1, u"résumé"}, {u"Résumé", 0x80, u"Resume"},
        {u"ＡＢ", 0x100, u"AB"},       {u"ＡＢ", 0x101, u"ab"},     {u"Résumé", 0x200, u"Résumé"},
    };
    for (const auto& [in, options, out] : folds) {
        auto m = mut(str(in));
        CFStringFold(m, options, nullptr);
        EXPECT_EQ(m->text(), str(out)) << std::hex << options;
    }

    auto s = mut(str(u"Cre\u0300me brûlée"));
    // Marks are stripped both when written separately (U+0300 after "Cre") and when precomposed
    // ("û", "é").
    EXPECT_TRUE(CFStringTransform(s, nullptr, kCFStringTransformStripCombiningMarks, false));
    EXPECT_EQ(s->text(), str(u"Creme brulee"));

    auto part = mut(str(u"éé"));
    CFRange range = CFRangeMake(1, 1);
    // Only the second é lies in range {1, 1}, so only it loses its mark.
    EXPECT_TRUE(CFStringTransform(part, &range, kCFStringTransformStripCombiningMarks, false));
    EXPECT_EQ(part->text(), str(u"ée"));

    // An unsupported transform returns false and leaves the text untouched.
    EXPECT_FALSE(CFStringTransform(part, nullptr, CFSTR("Any-Latin"), false));
    EXPECT_EQ(part->text(), str(u"ée"));
}

TEST(CFLocale, IdentifiersAndCurrentLocale) {
    // The system locale's identifier is an empty string.
    EXPECT_EQ(CFLocaleGetIdentifier(CFLocaleGetSystem())->text(), QString());
    CFLocaleRef fi = CFLocaleCreate(CFSTR("fi_FI"));
    EXPECT_EQ(CFLocaleGetIdentifier(fi)->text(), QStringLiteral("fi_FI"));
    // Repeated calls return the same identifier object, not fresh copies.
    EXPECT_EQ(CFLocaleGetIdentifier(fi), CFLocaleGetIdentifier(fi));
    EXPECT_EQ(CFGetTypeID(fi), CFLocaleGetTypeID());
    CFRelease(fi);
    EXPECT_EQ(CFLocaleCreate(nullptr), nullptr);

    struct Env {
        const char* lcAll;
        const char* lcCollate;
        const char* lang;
        const char* expected;
    };
    const Env cases[] = {
        {"en_US.UTF-8", "fi_FI.UTF-8", "de_DE", "en_US"}, {"", "fi_FI.UTF-8", "de_DE", "fi_FI"},
        {nullptr, nullptr, "de_DE@euro", "de_DE"},        {"C.UTF-8", nullptr, "de_DE", "en_US_POSIX"},
        {"POSIX", nullptr, nullptr, "en_US_POSIX"},       {nullptr, nullptr, nullptr, "en_US_POSIX"},
    };
    const char* names[] = {"LC_ALL", "LC_COLLATE", "LANG"};
    std::optional<std::string> saved[3];
    for (int k = 0; k < 3; ++k)
        if (const char* v = std::getenv(names[k])) saved[k] = v;
    for (const Env& e : cases) {
        const char* values[] = {e.lcAll, e.lcCollate, e.lang};
        // A null entry unsets the variable; otherwise setenv overwrites any existing value.
        for (int k = 0; k < 3; ++k) values[k] ? setenv(names[k], values[k], 1) : unsetenv(names[k]);
        // CFLocaleCopyCurrent is called after each change, so it must read the environment as it
        // is at that moment.
        CFLocaleRef current = CFLocaleCopyCurrent();
        EXPECT_EQ(current->identifier(), QString::fromLatin1(e.expected));
        CFRelease(current);
    }
    // Restores each variable to its saved value, or unsets it if it had none.
    for (int k = 0; k < 3; ++k) saved[k] ? setenv(names[k], saved[k]->c_str(), 1) : unsetenv(names[k]);
}
