// Comparison, searching, case mapping, folding and normalisation of strings,
// on ICU. Collators are costly to open, so each thread keeps the ones it has
// used; title lists sort through here.

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "platform/cf/CFCollationKey.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFString.h"

// Compares, searches, case-maps, folds and normalises strings with ICU, working on UTF-16 views of
// each string's QString text. Comparison and collation keys share one path: option flags pick a
// set of FoldFlags, the text is folded into scratch buffers, and the result is compared either by
// code unit or by an ICU collator. Collators come from a per-thread cache keyed by locale and
// attributes, with 16 per-thread slots in front of it. Searches fold both needle and haystack,
// keeping a map from folded units back to the original character clusters, so matches are reported
// in original positions. When a thread's state is destroyed, later calls fall back to a
// process-wide cache guarded by a mutex and to scratch on the caller's stack.
const CFStringRef kCFStringTransformStripCombiningMarks =
    new CFStringObj(QStringLiteral("kCFStringTransformStripCombiningMarks"));

namespace {

using U16 = std::u16string;
using U16View = std::u16string_view;

// The view points straight into the QString's UTF-16 storage, so it stays valid only while s is
// alive and unchanged.
U16View viewOf(const QString& s) {
    return U16View(reinterpret_cast<const char16_t*>(s.constData()), s.size());
}

QString toQString(const U16& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// Runs an ICU function of the usual (dest, capacity, ..., &status) shape,
// growing the output once when the first guess was short.
template <class F>
void runInto(U16& out, int32_t guess, F&& f) {
    // A guess of zero or less still yields a one-unit buffer, so ICU always gets a writable
    // pointer.
    out.resize(static_cast<size_t>(std::max(guess, 1)));
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = f(out.data(), static_cast<int32_t>(out.size()), &err);
    // On overflow ICU returns the length it needs, so the second call gets a buffer of exactly
    // that size.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(n));
        err = U_ZERO_ERROR;
        n = f(out.data(), n, &err);
    }
    // On failure the output is emptied, so callers see empty text rather than a partial result.
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
}

enum NormKind { kNFC, kNFD, kNFKC };

// Any kind other than NFC or NFD gives NFKC. The instances belong to ICU and are never closed
// here.
const UNormalizer2* normalizer(NormKind kind) {
    UErrorCode err = U_ZERO_ERROR;
    switch (kind) {
    case kNFC:
        return unorm2_getNFCInstance(&err);
    case kNFD:
        return unorm2_getNFDInstance(&err);
    default:
        return unorm2_getNFKCInstance(&err);
    }
}

// The quick check skips the copy when the text is already normalised. Otherwise the result is
// built in scratch and swapped in, which leaves scratch holding the old text.
void normalizeIn(U16& s, NormKind kind, U16& scratch) {
    const UNormalizer2* n = normalizer(kind);
    UErrorCode err = U_ZERO_ERROR;
    if (unorm2_isNormalized(n, s.data(), static_cast<int32_t>(s.size()), &err) && U_SUCCESS(err)) return;
    runInto(scratch, static_cast<int32_t>(s.size() * 2 + 4), [&](UChar* d, int32_t cap, UErrorCode* e) {
        return unorm2_normalize(n, s.data(), static_cast<int32_t>(s.size()), d, cap, e);
    });
    s.swap(scratch);
}

// The +8 headroom covers folds that grow the text, such as ß becoming ss; anything longer goes
// through runInto's second pass.
void caseFoldIn(U16& s, U16& scratch) {
    runInto(scratch, static_cast<int32_t>(s.size() + 8), [&](UChar* d, int32_t cap, UErrorCode* e) {
        return u_strFoldCase(d, cap, s.data(), static_cast<int32_t>(s.size()), U_FOLD_CASE_DEFAULT, e);
    });
    s.swap(scratch);
}

// Steps one code point at a time and copies the units of each kept one, so surrogate pairs stay
// whole. Only general category Mn is dropped; spacing and enclosing marks stay.
void dropNonspacingMarks(U16& s) {
    U16 out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        UChar32 c;
        const size_t start = i;
        U16_NEXT(s.data(), i, s.size(), c);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(s, start, i - start);
    }
    s.swap(out);
}

// Decompose, drop the marks, then recompose. For example, U+00E9 becomes e followed by U+0301,
// then e.
void stripDiacritics(U16& s, U16& scratch) {
    normalizeIn(s, kNFD, scratch);
    dropNonspacingMarks(s);
    normalizeIn(s, kNFC, scratch);
}

struct FoldFlags {
    bool caseless = false;
    bool diacritics = false;
    bool width = false;
    bool compose = false; // end in NFC so canonically equal texts match
};

// Width first, so full-width capitals are then folded like any other.
void foldText(U16& s, FoldFlags f, U16& scratch) {
    if (f.width) normalizeIn(s, kNFKC, scratch);
    if (f.caseless) caseFoldIn(s, scratch);
    // Diacritic stripping already ends in NFC, so compose only matters when diacritics are kept.
    if (f.diacritics) {
        stripDiacritics(s, scratch);
    } else if (f.compose) {
        normalizeIn(s, kNFC, scratch);
    }
}

bool isAsciiOnly(U16View s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// ASCII needs nothing but lower-casing under every fold.
bool foldAscii(U16View src, FoldFlags f, U16& out) {
    if (!isAsciiOnly(src)) return false;
    out.assign(src.begin(), src.end());
    if (f.caseless)
        for (char16_t& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    return true;
}

// Takes one of three paths: the ASCII shortcut; case folding alone, written straight from src into
// out with no copy; or a copy followed by foldText. Only the last path uses scratch.
void foldInto(U16View src, FoldFlags f, U16& out, U16& scratch) {
    if (foldAscii(src, f, out)) return;
    if (f.caseless && !f.width && !f.diacritics && !f.compose) {
        runInto(out, static_cast<int32_t>(src.size() + 8), [&](UChar* d, int32_t cap, UErrorCode* e) {
            return u_strFoldCase(d, cap, src.data(), static_cast<int32_t>(src.size()), U_FOLD_CASE_DEFAULT,
                                 e);
        });
        return;
    }
    out.assign(src.begin(), src.end());
    foldText(out, f, scratch);
}

// Clamps strcoll and compare results, which may have any magnitude, to -1, 0 or 1.
int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Collators

const std::string& currentCollationLocale() {
    // The user's locale does not change during a run.
    static const std::string id = [] {
        // Built once per process; an empty id, meaning the root order, is used when there is no
        // current locale. CFRelease balances the Copy.
        CFLocaleRef current = CFLocaleCopyCurrent();
        std::string s = current ? current->identifier().toStdString() : std::string();
        if (current) CFRelease(current);
        return s;
    }();
    return id;
}

// An explicit locale wins. Without one, the current locale is used only under kCFCompareLocalized;
// otherwise the empty id selects ICU's root collation.
std::string collationLocaleFor(CFLocaleRef locale, CFOptionFlags options) {
    std::string id;
    if (locale) {
        id = locale->identifier().toStdString();
    } else if (options & kCFCompareLocalized) {
        id = currentCollationLocale();
    }
    // The POSIX tailoring sorts by code point (every capital before every
    // small letter); a C-locale user gets the root order instead.
    if (id.rfind("en_US_POSIX", 0) == 0) id.clear();
    return id;
}

// Owns every collator it opens and closes them all when destroyed.
class CollatorCache {
public:
    ~CollatorCache() {
        for (auto& entry : i_collators) ucol_close(entry.second);
    }
    // The key joins locale, numeric, case-level and strength. For example, locale "de" with
    // numeric on and case level off gives "de|n-" followed by the strength as a decimal number.
    UCollator* get(const std::string& locale, bool numeric, UColAttributeValue strength, bool caseLevel) {
        std::string key = locale;
        key += '|';
        key += numeric ? 'n' : '-';
        key += caseLevel ? 'c' : '-';
        key += std::to_string(static_cast<int>(strength));
        auto it = i_collators.find(key);
        if (it != i_collators.end()) return it->second;
        UErrorCode err = U_ZERO_ERROR;
        // A locale that fails to open falls back to root (""). nullptr is returned only when root
        // fails too.
        UCollator* c = ucol_open(locale.c_str(), &err);
        if (U_FAILURE(err) || !c) {
            err = U_ZERO_ERROR;
            c = ucol_open("", &err);
            if (U_FAILURE(err) || !c) return nullptr;
        }
        // Normalisation mode makes canonically equivalent inputs collate alike, which is why
        // comparisons skip the NFC pass when a collator is used.
        ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
        ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, &err);
        ucol_setAttribute(c, UCOL_STRENGTH, strength, &err);
        ucol_setAttribute(c, UCOL_CASE_LEVEL, caseLevel ? UCOL_ON : UCOL_OFF, &err);
        i_collators.emplace(std::move(key), c);
        return c;
    }

private:
    std::unordered_map<std::string, UCollator*> i_collators;
};

// a and b hold the two folded operands; tmp is the intermediate buffer the folding steps swap
// through.
struct Scratch {
    U16 a, b, tmp;
};

// Trivially destructible, so valid to the thread's very end: a comparison
// made by a destructor that runs after the thread's own state below (a
// static saving the preferences at exit) must not reach freed collators.
thread_local bool t_stateGone = false;
// Indexed by the four switches in collatorFor. The entries are raw pointers into this thread's
// cache, so ThreadState's destructor nulls them.
thread_local UCollator* t_recent[16] = {};

// Constructed lazily by threadState on first use in each thread. Its destructor raises t_stateGone
// so later calls on this thread avoid the freed cache.
struct ThreadState {
    ~ThreadState() {
        t_stateGone = true;
        std::fill(std::begin(t_recent), std::end(t_recent), nullptr);
    }
    CollatorCache collators;
    Scratch scratch;
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

UCollator* getCollator(const std::string& locale, bool numeric, UColAttributeValue strength, bool caseLevel) {
    // The per-thread cache needs no lock because only its own thread reaches it.
    if (!t_stateGone) return threadState().collators.get(locale, numeric, strength, caseLevel);
    // Past the thread's state: collators kept for the rest of the process.
    static std::mutex lock;
    // Allocated with new and never deleted, so it stays valid however late it is called. The mutex
    // serialises threads that reach it.
    static auto* late = new CollatorCache;
    std::lock_guard<std::mutex> hold(lock);
    return late->get(locale, numeric, strength, caseLevel);
}

// Comparisons without an explicit locale ask for one of a few collators on
// every call: remember them by their switches instead of building the cache
// key each time.
UCollator* collatorFor(CFLocaleRef locale, CFOptionFlags options, bool primary, bool caseLevel) {
    const bool numeric = options & kCFCompareNumerically;
    const UColAttributeValue strength = primary ? UCOL_PRIMARY : UCOL_TERTIARY;
    if (locale) return getCollator(collationLocaleFor(locale, options), numeric, strength, caseLevel);
    UCollator*& c = t_recent[((options & kCFCompareLocalized) ? 8 : 0) | (numeric ? 4 : 0) | (primary ? 2 : 0) |
                             (caseLevel ? 1 : 0)];
    // After the thread state is gone the slots have been nulled, so this refills them with
    // pointers into the process-wide cache.
    if (!c) c = getCollator(collationLocaleFor(nullptr, options), numeric, strength, caseLevel);
    return c;
}

// The thread's scratch strings, or the caller's own once they are gone.
Scratch& scratch(Scratch& own) {
    return t_stateGone ? own : threadState().scratch;
}

// Clamps the range to the text. For example, with length 5 and range {3, 10}, begin is 3 and end
// is min(13, 5) = 5, giving two units. A negative location becomes 0, and a null string gives an
// empty view.
U16View rangeOf(CFStringRef s, CFRange range) {
    if (!s) return U16View();
    U16View all = viewOf(s->text());
    const CFIndex length = static_cast<CFIndex>(all.size());
    const CFIndex begin = std::clamp<CFIndex>(range.location, 0, length);
    const CFIndex end = std::clamp<CFIndex>(begin + std::max<CFIndex>(range.length, 0), begin, length);
    return all.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// ---------------------------------------------------------------------------
// Searching on folded text

// A folded copy of a stretch of text that remembers, for every folded unit,
// the original character cluster (a base and its marks) it came from, so a
// match found in the folded text reports a range of the original.
struct FoldedText {
    U16 text;
    std::vector<CFIndex> origStart; // per folded unit: start of its cluster
    std::vector<CFIndex> origEnd;   // per folded unit: end of its cluster
    std::vector<bool> clusterStart; // per folded unit: first unit of a cluster

    // The end of the text counts as a boundary, so a match may run to the last unit.
    bool boundary(size_t pos) const { return pos == text.size() || clusterStart[pos]; }
};

// Counts a code point as a mark when it has a nonzero combining class or any M general category
// (Mn, Mc or Me).
bool isMark(UChar32 c) {
    return u_getCombiningClass(c) != 0 || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Groups each base code point with the marks after it and folds the group as one unit. Every
// folded unit records the group's whole original span, shifted by offset. For example, "e"
// followed by U+0301, folded diacritic-insensitively, gives a single "e" mapped to [0, 2).
void foldWithMap(U16View src, CFIndex offset, FoldFlags f, FoldedText& out) {
    U16 cluster, folded, tmp;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const size_t start = i;
        UChar32 c;
        U16_NEXT(src.data(), i, n, c);
        while (i < n) {
            size_t j = i;
            UChar32 next;
            // Looks ahead with j and advances i only past marks, so the first non-mark starts the
            // next cluster.
            U16_NEXT(src.data(), j, n, next);
            if (!isMark(next)) break;
            i = j;
        }
        foldInto(src.substr(start, i - start), f, folded, tmp);
        for (size_t k = 0; k < folded.size(); ++k) {
            out.text.push_back(folded[k]);
            out.origStart.push_back(offset + static_cast<CFIndex>(start));
            out.origEnd.push_back(offset + static_cast<CFIndex>(i));
            out.clusterStart.push_back(k == 0);
        }
    }
}

bool needsFolding(CFOptionFlags options) {
    // Nonliteral is included, so a nonliteral search also takes the folded path, whose NFC pass
    // lets canonically equivalent spellings match.
    return options & (kCFCompareCaseInsensitive | kCFCompareNonliteral | kCFCompareDiacriticInsensitive |
                      kCFCompareWidthInsensitive);
}

FoldFlags foldFlagsFor(CFOptionFlags options) {
    FoldFlags f;
    f.caseless = options & kCFCompareCaseInsensitive;
    f.diacritics = options & kCFCompareDiacriticInsensitive;
    f.width = options & kCFCompareWidthInsensitive;
    // Both needle and haystack end in NFC, so their composed forms line up unit for unit.
    f.compose = true;
    return f;
}

// Finds needle in hay; positions relative to hay.
bool findLiteral(U16View hay, U16View needle, bool backwards, bool anchored, CFRange* found) {
    // Guards the subtraction below: without it, hay.size() - needle.size() would wrap around.
    if (needle.size() > hay.size()) return false;
    size_t pos;
    if (anchored) {
        pos = backwards ? hay.size() - needle.size() : 0;
        if (hay.substr(pos, needle.size()) != needle) return false;
    } else {
        pos = backwards ? hay.rfind(needle) : hay.find(needle);
        if (pos == U16View::npos) return false;
    }
    *found = CFRangeMake(static_cast<CFIndex>(pos), static_cast<CFIndex>(needle.size()));
    return true;
}

bool findFolded(U16View hay, U16View needle, CFOptionFlags options, CFRange* found) {
    const FoldFlags f = foldFlagsFor(options);
    const bool backwards = options & kCFCompareBackwards;
    const bool anchored = options & kCFCompareAnchored;
    U16 foldedNeedle, tmp;
    foldInto(needle, f, foldedNeedle, tmp);
    // A needle that folds to nothing, such as bare marks searched diacritic-insensitively, matches
    // nothing.
    if (foldedNeedle.empty()) return false;
    FoldedText folded;
    foldWithMap(hay, 0, f, folded);
    const U16View text(folded.text);
    const size_t n = foldedNeedle.size();
    if (n > text.size()) return false;

    // A match must start and end on cluster boundaries. For example, if "ß" folds to "ss", a
    // needle "s" at the first s is rejected, because the unit after it does not start a cluster.
    // The reported range runs from the first cluster's start to the last cluster's end.
    auto accept = [&](size_t pos) {
        if (!folded.boundary(pos) || !folded.boundary(pos + n)) return false;
        const CFIndex begin = folded.origStart[pos];
        const CFIndex end = folded.origEnd[pos + n - 1];
        *found = CFRangeMake(begin, end - begin);
        return true;
    };

    if (anchored) {
        const size_t pos = backwards ? text.size() - n : 0;
        return text.substr(pos, n) == U16View(foldedNeedle) && accept(pos);
    }
    if (backwards) {
        // Starts at the last possible start. After a rejected candidate it steps back one; the pos
        // == 0 test keeps the unsigned index from wrapping.
        size_t pos = text.size() - n;
        while (true) {
            pos = text.rfind(foldedNeedle, pos);
            if (pos == U16View::npos) return false;
            if (accept(pos)) return true;
            if (pos == 0) return false;
            --pos;
        }
    }
    // After a rejected candidate, the search resumes one unit further on.
    for (size_t pos = 0;; ++pos) {
        pos = text.find(foldedNeedle, pos);
        if (pos == U16View::npos) return false;
        if (accept(pos)) return true;
    }
}

// Returns false for a null string, an empty needle or an empty clamped range.
bool findIn(CFStringRef s, CFStringRef find, CFRange range, CFOptionFlags options, CFRange* result) {
    if (!s || !find || find->text().isEmpty()) return false;
    const U16View hay = rangeOf(s, range);
    if (hay.empty()) return false;
    // rangeOf returns a subview of s's own text, so the pointer difference is the range's start,
    // which shifts the result back to whole-string positions.
    const CFIndex offset = hay.data() - reinterpret_cast<const char16_t*>(s->text().constData());
    CFRange found{kCFNotFound, 0};
    const bool ok = needsFolding(options)
                        ? findFolded(hay, viewOf(find->text()), options, &found)
                        : findLiteral(hay, viewOf(find->text()), options & kCFCompareBackwards,
                                      options & kCFCompareAnchored, &found);
    if (!ok) return false;
    *result = CFRangeMake(found.location + offset, found.length);
    return true;
}

// ---------------------------------------------------------------------------
// Case mapping

std::string caseLocaleFor(CFLocaleRef locale) {
    // The empty id asks ICU for root case rules, with no language-specific mappings.
    if (!locale || locale == CFLocaleGetSystem()) return std::string();
    return locale->identifier().toStdString();
}

void mapCase(U16& s, bool upper, const std::string& locale, U16& scratch) {
    // The +8 headroom covers mappings that lengthen the text; longer growth is handled by
    // runInto's retry.
    runInto(scratch, static_cast<int32_t>(s.size() + 8), [&](UChar* d, int32_t cap, UErrorCode* e) {
        return upper ? u_strToUpper(d, cap, s.data(), static_cast<int32_t>(s.size()), locale.c_str(), e)
                     : u_strToLower(d, cap, s.data(), static_cast<int32_t>(s.size()), locale.c_str(), e);
    });
    s.swap(scratch);
}

bool editable(CFMutableStringRef s) {
    return s && s->isMutable();
}

U16 copyOf(const QString& s) {
    const U16View v = viewOf(s);
    return U16(v.begin(), v.end());
}

} // namespace

// ---------------------------------------------------------------------------

namespace {

// Chooses the folding from the flags. For example, with Localized and CaseInsensitive, primary is
// false, so the text is case-folded and compared by a tertiary collator with no NFC pass. With
// Localized and DiacriticInsensitive, the primary-strength collator alone ignores case, width and
// accents, and case level is kept unless CaseInsensitive is also set. With no collating flag,
// folding ends in NFC and the texts are compared by code unit.
CFComparisonResult CompareViews(U16View origA, U16View origB, CFOptionFlags options, CFLocaleRef locale) {
    const bool collate = options & (kCFCompareNonliteral | kCFCompareLocalized | kCFCompareNumerically);
    const bool caseless = options & kCFCompareCaseInsensitive;
    const bool diacritics = options & kCFCompareDiacriticInsensitive;
    const bool width = options & kCFCompareWidthInsensitive;

    U16View textA = origA, textB = origB;
    Scratch own;
    Scratch& buf = scratch(own);
    // Primary strength already ignores case, width and diacritics; below it
    // the collator still weighs them, and literal comparison weighs all.
    const bool primary = collate && diacritics;
    FoldFlags f;
    f.caseless = caseless && !primary;
    f.width = width && !primary;
    f.diacritics = diacritics && !collate;
    f.compose = !collate && (f.caseless || f.width || f.diacritics);
    if (f.caseless || f.width || f.diacritics) {
        foldInto(origA, f, buf.a, buf.tmp);
        foldInto(origB, f, buf.b, buf.tmp);
        textA = buf.a;
        textB = buf.b;
    }

    int result = 0;
    UCollator* collator = nullptr;
    if (collate) {
        collator = collatorFor(locale, options, primary, primary && !caseless);
    }
    // If no collator could be opened, even at root, the comparison falls back to code units.
    if (collator) {
        result = ucol_strcoll(collator, textA.data(), static_cast<int32_t>(textA.size()), textB.data(),
                              static_cast<int32_t>(textB.size()));
        result = sign(result);
    } else {
        result = sign(textA.compare(textB));
    }
    // A tie is broken on the unfolded originals. For example, "a" and "A" compared
    // case-insensitively then differ.
    if (result == 0 && (options & kCFCompareForcedOrdering)) result = sign(origA.compare(origB));
    return static_cast<CFComparisonResult>(result);
}

} // namespace

CFComparisonResult CFStringCompareWithOptionsAndLocale(CFStringRef a, CFStringRef b, CFRange rangeOfA,
                                                       CFOptionFlags options, CFLocaleRef locale) {
    // A null b compares as empty text, and a null a does the same through rangeOf.
    return CompareViews(rangeOf(a, rangeOfA), b ? viewOf(b->text()) : U16View(), options, locale);
}

CFComparisonResult CFStringCompareCharacters(const UniChar* a, CFIndex lengthA, const UniChar* b, CFIndex lengthB,
                                             CFOptionFlags options) {
    // Negative lengths are treated as zero.
    return CompareViews(U16View(reinterpret_cast<const char16_t*>(a), size_t(std::max<CFIndex>(lengthA, 0))),
                        U16View(reinterpret_cast<const char16_t*>(b), size_t(std::max<CFIndex>(lengthB, 0))), options,
                        nullptr);
}

// Uses the same folding and collator choice as CompareViews with no explicit locale, so under
// Localized the key follows the current locale.
void CFStringGetCollationKey(CFStringRef s, CFOptionFlags options, std::string* out) {
    out->clear();
    const U16View orig = s ? viewOf(s->text()) : U16View();
    const bool collate = options & (kCFCompareNonliteral | kCFCompareLocalized | kCFCompareNumerically);
    const bool caseless = options & kCFCompareCaseInsensitive;
    const bool diacritics = options & kCFCompareDiacriticInsensitive;
    const bool width = options & kCFCompareWidthInsensitive;
    // The same folding and collator as the comparison, so that keys order
    // as the comparison does.
    U16View text = orig;
    Scratch own;
    Scratch& buf = scratch(own);
    const bool primary = collate && diacritics;
    FoldFlags f;
    f.caseless = caseless && !primary;
    f.width = width && !primary;
    f.diacritics = diacritics && !collate;
    f.compose = !collate && (f.caseless || f.width || f.diacritics);
    if (f.caseless || f.width || f.diacritics) {
        foldInto(orig, f, buf.a, buf.tmp);
        text = buf.a;
    }
    UCollator* collator = collate ? collatorFor(nullptr, options, primary, primary && !caseless) : nullptr;
    if (!collator) {
        // Code units, most significant byte first: byte order is unit order.
        out->reserve(text.size() * 2);
        for (char16_t unit : text) {
            // For example, unit 0x00E9 becomes the bytes 0x00 and 0xE9.
            out->push_back(char(unit >> 8));
            out->push_back(char(unit & 0xFF));
        }
        return;
    }
    const auto* units = reinterpret_cast<const UChar*>(text.data());
    const auto count = static_cast<int32_t>(text.size());
    // Made on the stack and copied once at its length: a key kept with its
    // value holds no slack, and nothing is cleared before ICU writes it.
    uint8_t local[512];
    // ucol_getSortKey returns the full key length even when the buffer is too small; that length
    // decides whether the stack copy is complete.
    int32_t n = ucol_getSortKey(collator, units, count, local, int32_t(sizeof local));
    if (n <= int32_t(sizeof local)) {
        out->assign(reinterpret_cast<const char*>(local), static_cast<size_t>(std::max(n, 0)));
        return;
    }
    out->resize(static_cast<size_t>(n));
    // Second pass into a buffer sized from the first call's reported length.
    n = ucol_getSortKey(collator, units, count, reinterpret_cast<uint8_t*>(out->data()), n);
    out->resize(static_cast<size_t>(std::max(n, 0)));
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef a, CFStringRef b, CFRange rangeOfA,
                                              CFOptionFlags options) {
    return CFStringCompareWithOptionsAndLocale(a, b, rangeOfA, options, nullptr);
}

Boolean CFStringFindWithOptionsAndLocale(CFStringRef s, CFStringRef find, CFRange range,
                                         CFOptionFlags options, CFLocaleRef, CFRange* result) {
    // On failure, result receives {kCFNotFound, 0}.
    CFRange found{kCFNotFound, 0};
    const bool ok = findIn(s, find, range, options, &found);
    if (result) *result = found;
    return ok;
}

Boolean CFStringFindWithOptions(CFStringRef s, CFStringRef find, CFRange range, CFOptionFlags options,
                                CFRange* result) {
    return CFStringFindWithOptionsAndLocale(s, find, range, options, nullptr, result);
}

// Checks literally and case-sensitively, without normalisation. A null argument gives false.
Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix) {
    return s && prefix && s->text().startsWith(prefix->text(), Qt::CaseSensitive);
}

Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix) {
    return s && suffix && s->text().endsWith(suffix->text(), Qt::CaseSensitive);
}

// Returns the number of replacements; it is 0 for an immutable or null string or an empty needle.
CFIndex CFStringFindAndReplace(CFMutableStringRef s, CFStringRef find, CFStringRef replace, CFRange range,
                               CFOptionFlags options) {
    if (!editable(s) || !find || find->text().isEmpty()) return 0;
    const U16View all = viewOf(s->text());
    const CFIndex length = static_cast<CFIndex>(all.size());
    const CFIndex begin = std::clamp<CFIndex>(range.location, 0, length);
    const CFIndex end = std::clamp<CFIndex>(begin + std::max<CFIndex>(range.length, 0), begin, length);
    const bool backwards = options & kCFCompareBackwards;
    const bool anchored = options & kCFCompareAnchored;

    // Every match is found first, so replacement text is never searched.
    std::vector<CFRange> matches;
    CFIndex from = begin, to = end;
    // A forward search moves its start past each match, and a backward search moves its end to the
    // match's start. A zero-length result stops the loop so it cannot spin.
    while (from < to) {
        CFRange found;
        if (!findIn(s, find, CFRangeMake(from, to - from), options, &found) || found.length == 0) break;
        matches.push_back(found);
        if (anchored) break;
        if (backwards) {
            to = found.location;
        } else {
            from = found.location + found.length;
        }
    }
    // Replacements run from the last match to the first, so offsets not yet used stay valid.
    // Backward searches already collect matches in that order.
    if (!backwards) std::reverse(matches.begin(), matches.end());
    const QString with = replace ? replace->text() : QString();
    QString& text = s->text();
    for (const CFRange& m : matches) text.replace(m.location, m.length, with);
    return static_cast<CFIndex>(matches.size());
}

void CFStringUppercase(CFMutableStringRef s, CFLocaleRef locale) {
    if (!editable(s)) return;
    U16 text = copyOf(s->text()), tmp;
    mapCase(text, true, caseLocaleFor(locale), tmp);
    s->text() = toQString(text);
}

void CFStringLowercase(CFMutableStringRef s, CFLocaleRef locale) {
    if (!editable(s)) return;
    U16 text = copyOf(s->text()), tmp;
    mapCase(text, false, caseLocaleFor(locale), tmp);
    s->text() = toQString(text);
}

// Upper-cases the first letter after whitespace and lower-cases the letters after it. Non-letters
// pass through unchanged and do not end a word, so "hello wORLD" becomes "Hello World" and "3rd"
// becomes "3Rd".
void CFStringCapitalize(CFMutableStringRef s, CFLocaleRef locale) {
    if (!editable(s)) return;
    const std::string loc = caseLocaleFor(locale);
    const U16 src = copyOf(s->text());
    U16 out, piece, tmp;
    out.reserve(src.size());
    bool wordHasLetter = false;
    for (size_t i = 0; i < src.size();) {
        const size_t start = i;
        UChar32 c;
        U16_NEXT(src.data(), i, src.size(), c);
        piece.assign(src, start, i - start);
        if (u_isUWhiteSpace(c)) {
            wordHasLetter = false;
        } else if (u_isalpha(c)) {
            mapCase(piece, !wordHasLetter, loc, tmp);
            wordHasLetter = true;
        }
        out += piece;
    }
    s->text() = toQString(out);
}

// Uses Qt's normaliser rather than ICU. An unknown form leaves the string unchanged.
void CFStringNormalize(CFMutableStringRef s, CFStringNormalizationForm form) {
    if (!editable(s)) return;
    QString::NormalizationForm qform;
    switch (form) {
    case kCFStringNormalizationFormD:
        qform = QString::NormalizationForm_D;
        break;
    case kCFStringNormalizationFormKD:
        qform = QString::NormalizationForm_KD;
        break;
    case kCFStringNormalizationFormC:
        qform = QString::NormalizationForm_C;
        break;
    case kCFStringNormalizationFormKC:
        qform = QString::NormalizationForm_KC;
        break;
    default:
        return;
    }
    s->text() = s->text().normalized(qform);
}

// Copies code points in the kept ranges unchanged and normalises each stretch between them
// separately.
void CFStringNormalizeHFS(CFMutableStringRef s, bool compose) {
    if (!editable(s)) return;
    const QString& src = s->text();
    const QString::NormalizationForm form =
        compose ? QString::NormalizationForm_C : QString::NormalizationForm_D;
    auto kept = [](char32_t c) {
        return (c >= 0x2000 && c <= 0x2FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FAFF);
    };
    QString out;
    out.reserve(src.size());
    qsizetype stretch = 0; // start of the stretch still to be normalised
    qsizetype i = 0;
    while (i < src.size()) {
        const qsizetype start = i;
        char32_t c = src[i].unicode();
        ++i;
        // A valid surrogate pair is combined, so supplementary code points are tested whole
        // against the kept ranges.
        if (QChar::isHighSurrogate(c) && i < src.size() && src[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), src[i++].unicode());
        if (kept(c)) {
            out += src.mid(stretch, start - stretch).normalized(form);
            out += src.mid(start, i - start);
            stretch = i;
        }
    }
    out += src.mid(stretch).normalized(form);
    s->text() = out;
}

// compose stays off. Case folding alone is not recomposed, while NFKC and diacritic stripping both
// end composed.
void CFStringFold(CFMutableStringRef s, CFOptionFlags options, CFLocaleRef) {
    if (!editable(s)) return;
    FoldFlags f;
    f.caseless = options & kCFCompareCaseInsensitive;
    f.diacritics = options & kCFCompareDiacriticInsensitive;
    f.width = options & kCFCompareWidthInsensitive;
    if (!f.caseless && !f.diacritics && !f.width) return;
    U16 text = copyOf(s->text()), tmp;
    foldText(text, f, tmp);
    s->text() = toQString(text);
}

// Supports only the strip-combining-marks transform, forward only, matched either by pointer or by
// name text. A null range means the whole string.
Boolean CFStringTransform(CFMutableStringRef s, CFRange* range, CFStringRef transform, Boolean reverse) {
    if (!editable(s) || !transform || reverse) return false;
    if (transform != kCFStringTransformStripCombiningMarks &&
        transform->text() != kCFStringTransformStripCombiningMarks->text())
        return false;
    const CFRange whole = CFRangeMake(0, s->text().size());
    const U16View part = rangeOf(s, range ? *range : whole);
    const qsizetype begin = part.data() - reinterpret_cast<const char16_t*>(s->text().constData());
    U16 text(part.begin(), part.end()), tmp;
    stripDiacritics(text, tmp);
    s->text().replace(begin, static_cast<qsizetype>(part.size()), toQString(text));
    // Stripping can shorten the text, so the range is updated to the replaced span's new length.
    if (range) *range = CFRangeMake(begin, static_cast<CFIndex>(text.size()));
    return true;
}
