/*
 * Implements SuperString, a value type that owns one CFString reference in i_ref and builds cached
 * byte forms (std, UTF-8, UTF-16 and UTF-32) on first use. ClearForms drops those caches on every
 * change. Every setter ends in Set(CFStringRef, retain), which adopts or retains the new string,
 * stores the empty constant instead of null, releases the old string and clears the caches. Around
 * the class sit the process-wide default file encoding, creation from C text with fallback
 * encodings, and comparisons whose options follow a diacritic flag that an installed setter can
 * take over.
 */
#include "foundation/SuperString.h"

#include "foundation/StringCompareOptions.h"

#include <atomic>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include <QList>

#include "foundation/AssertAlert.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "foundation/SS_TimeType.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"

namespace {

// kSS_DefaultEncoding here means no encoding has been chosen yet. GetDefaultEncoding replaces it
// with MacRoman the first time it is read unset.
std::atomic<CFStringEncoding> s_file_encoding{kSS_DefaultEncoding};

// The empty constant: one reference is held for the life of the process.
CFStringRef EmptyConstant() {
    // A function-local static is initialised once, even under concurrent first calls, and is never
    // released, so CFCopyEmptyString can retain it at any time.
    static CFStringRef s_empty = CFStringCreateWithQString(QString());
    return s_empty;
}

CFIndex Length(CFStringRef s) {
    return CFStringGetLength(s);
}

// Unicode scalar values run up to U+10FFFF and exclude the surrogates D800–DFFF; for example
// 0xD800 and 0x110000 both fail.
bool IsScalarValue(UInt32 cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// The code points as a new string; null when one is not a Unicode scalar value.
CFStringRef CreateFromCodePoints(const UInt32* cps, size_t count) {
    // One bad value rejects the whole run. Callers pass the null to Set, which then stores the
    // empty string.
    for (size_t i = 0; i < count; ++i)
        if (!IsScalarValue(cps[i])) return nullptr;
    return CFStringCreateWithQString(
        QString::fromUcs4(reinterpret_cast<const char32_t*>(cps), static_cast<qsizetype>(count)));
}

CFMutableStringRef MutableCopy(CFStringRef s) {
    return CFStringCreateMutableCopy(0, s);
}

} // namespace

// ---------------------------------------------------------------------------
// Encodings

void SetDefaultEncoding(CFStringEncoding enc) {
    s_file_encoding.store(enc);
}

bool IsDefaultEncodingSet() {
    return s_file_encoding.load() != kSS_DefaultEncoding;
}

// Falls back to MacRoman once and logs the missing setup. From then on IsDefaultEncodingSet
// answers true, because the stored value is no longer the sentinel.
CFStringEncoding GetDefaultEncoding() {
    CFStringEncoding enc = s_file_encoding.load();
    if (enc == kSS_DefaultEncoding) {
        // Set first: the log line itself makes text.
        s_file_encoding.store(kCFStringEncodingMacRoman);
        CCFLog(true)(CFSTR("$$$ Default encoding not set!"));
        enc = kCFStringEncodingMacRoman;
    }
    return enc;
}

CFStringEncoding GetSourceTextEncodingDefault() {
    return kCFStringEncodingMacRoman;
}

// Packs base into the low bits, variant from bit 16 and format from bit 26: base 0x100, variant 2
// and format 0 give 0x20100.
TextEncoding CreateTextEncoding_Win(UInt32 base, UInt32 variant, UInt32 format) {
    return base | variant << 16 | format << 26;
}

TextEncoding EncodingFromVariant(UInt32 variant) {
    return CreateTextEncoding_Win(0x100, variant, 0);
}

// A +1 reference to the shared empty string; callers release it like any created string.
CFStringRef CFCopyEmptyString() {
    return static_cast<CFStringRef>(CFRetain(EmptyConstant()));
}

bool CFStringIsEmpty(CFStringRef s) {
    return !s || Length(s) == 0;
}

// Null and empty text both give the empty constant without looking at the encoding. If every
// encoding in the chain fails, it breaks into the debugger and still answers the empty string, so
// the result is never null.
CFStringRef CFStringCreateWithC(const char* text, CFStringEncoding enc) {
    if (!text || !*text) return CFCopyEmptyString();
    if (enc == kSS_DefaultEncoding) enc = GetDefaultEncoding();
    // Undecodable bytes are read in the next encoding rather than lost.
    const CFStringEncoding chain[] = {enc, kCFStringEncodingWindowsLatin1, kCFStringEncodingISOLatin1,
                                      kCFStringEncodingMacRoman};
    for (CFStringEncoding e : chain)
        if (CFStringRef s = CFStringCreateWithCString(text, e)) return s;
    CFDebugBreak();
    return CFCopyEmptyString();
}

CFStringRef CFStringCreateWithCu(const unsigned char* text, CFStringEncoding enc) {
    return CFStringCreateWithC(reinterpret_cast<const char*>(text), enc);
}

// Calls CFStringGetBytes twice: first with no buffer to measure the byte count, then to fill the
// buffer, with unconvertible characters written as '?'. The output stays empty for null, for a
// failed measure and for a zero length.
void CopyCFStringToUString(CFStringRef s, ustring& out, CFStringEncoding enc, bool externalRepresentation) {
    out.clear();
    if (!s) return;
    if (enc == kSS_DefaultEncoding) enc = GetDefaultEncoding();
    CFRange all = CFRangeMake(0, Length(s));
    CFIndex needed = 0;
    if (CFStringGetBytes(s, all, enc, '?', externalRepresentation, nullptr, 0, &needed) <= 0 || needed <= 0)
        return;
    out.resize(static_cast<size_t>(needed));
    CFIndex used = 0;
    CFStringGetBytes(s, all, enc, '?', externalRepresentation, out.data(), needed, &used);
    out.resize(static_cast<size_t>(used));
}

void CopyCFStringToStd(CFStringRef s, std::string& out, CFStringEncoding enc) {
    out.clear();
    if (!s) return;
    if (enc == kSS_DefaultEncoding) enc = GetDefaultEncoding();
    // CFStringGetCStringPtr gives the internal bytes only when they are already stored in that
    // encoding. Otherwise the text is converted through CopyCFStringToUString.
    if (const char* direct = CFStringGetCStringPtr(s, enc)) {
        out = direct;
        return;
    }
    ustring bytes;
    CopyCFStringToUString(s, bytes, enc, false);
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---------------------------------------------------------------------------
// Construction

SuperString::SuperString() : i_ref(CFCopyEmptyString()) {}

SuperString::SuperString(const char* text) : i_ref(CFStringCreateWithC(text, kSS_DefaultEncoding)) {}

SuperString::SuperString(const SuperString& other) : i_ref(static_cast<CFStringRef>(CFRetain(other.i_ref))) {}

// The source is left holding its own empty-string reference, so its destructor and any later use
// still find a valid i_ref.
SuperString::SuperString(SuperString&& other) noexcept : i_ref(CFCopyEmptyString()) {
    std::swap(i_ref, other.i_ref);
    other.ClearForms();
    // The forms belonged to the value we took over; rebuilt on demand.
}

// The text goes through UTF-8 bytes read as a C string, so anything after an embedded NUL is
// dropped.
SuperString::SuperString(const QString& text) : SuperString() {
    QByteArray bytes = text.toUtf8();
    Set(reinterpret_cast<const unsigned char*>(bytes.constData()), kCFStringEncodingUTF8);
}

SuperString::SuperString(const QByteArray& bytes) : SuperString(QString::fromUtf8(bytes)) {}

// Zero or a code point that is not a scalar value leaves the string empty.
SuperString::SuperString(UInt32 codePoint) : SuperString() {
    if (codePoint != 0 && IsScalarValue(codePoint)) Set(CreateFromCodePoints(&codePoint, 1), false);
}

// A count of size_t(-1) means the array ends at a zero and is measured first. Any invalid code
// point makes the whole result empty.
SuperString::SuperString(const UInt32* codePoints, size_t count) : SuperString() {
    if (!codePoints) return;
    if (count == static_cast<size_t>(-1)) {
        count = 0;
        while (codePoints[count]) ++count;
    }
    Set(CreateFromCodePoints(codePoints, count), false);
}

SuperString::SuperString(CFURLRef url) : SuperString() {
    SS_ASSERT(url);
    if (url) Set(CFURLGetString(url), true);
}

SuperString::SuperString(CFStringRef s, bool retain) : SuperString() {
    Set(s, retain);
}

SuperString::~SuperString() {
    ClearForms();
    // Released with no null check: every path that sets i_ref stores a reference, at worst the
    // empty constant.
    CFRelease(i_ref);
}

SuperString& SuperString::operator=(const SuperString& other) {
    if (this != &other) Set(other.i_ref, true);
    return *this;
}

// The swap hands this object's old string to other, which releases it later. Both sides drop their
// caches, which now describe the wrong text.
SuperString& SuperString::operator=(SuperString&& other) noexcept {
    if (this != &other) {
        std::swap(i_ref, other.i_ref);
        ClearForms();
        other.ClearForms();
    }
    return *this;
}

// The method is const, so the cached forms it changes must be mutable members. Each pointer is
// reset, so the accessors rebuild on next use.
void SuperString::ClearForms() const {
    delete i_stdP;
    i_stdP = nullptr;
    delete i_utf16P;
    i_utf16P = nullptr;
    delete i_utf8P;
    i_utf8P = nullptr;
    delete i_utf32P;
    i_utf32P = nullptr;
}

// ---------------------------------------------------------------------------
// Setting

void SuperString::Set(CFStringRef s, bool retain) {
    // The new reference is retained before the old one is released, so Set(i_ref, true) on itself
    // keeps the string alive: retain and release cancel out.
    CFStringRef old = i_ref;
    if (!s)
        i_ref = CFCopyEmptyString();
    else
        i_ref = retain ? static_cast<CFStringRef>(CFRetain(s)) : s;
    CFRelease(old);
    ClearForms();
}

void SuperString::Set(const unsigned char* bytes, CFStringEncoding enc) {
    if (!bytes) {
        Set(CFStringRef(nullptr), false);
        return;
    }
    // kSS_EscapedUTF8 is decoded as UTF-8 and then unescaped in place by UnEscape.
    if (enc == kSS_EscapedUTF8) {
        Set(CFStringCreateWithCu(bytes, kCFStringEncodingUTF8), false);
        UnEscape();
        return;
    }
    Set(CFStringCreateWithCu(bytes, enc), false);
}

void SuperString::assign(const unsigned char* begin, const unsigned char* end, CFStringEncoding enc) {
    // A null start or a range whose end is before its begin stores the empty string.
    if (!begin || end < begin) {
        Set(CFStringRef(nullptr), false);
        return;
    }
    if (enc == kSS_DefaultEncoding) enc = GetDefaultEncoding();
    Set(CFStringCreateWithBytes(begin, end - begin, enc, false), false);
}

void SuperString::Set(const std::vector<unsigned char>& bytes, CFStringEncoding enc) {
    // An empty vector stores the empty string and never looks at the encoding.
    if (bytes.empty())
        Set(CFStringRef(nullptr), false);
    else
        assign(bytes.data(), bytes.data() + bytes.size(), enc);
}

// Only the units before the first zero are read: {0x41, 0, 0x42} gives "A".
void SuperString::Set(const std::vector<UInt16>& units) {
    size_t n = 0;
    while (n < units.size() && units[n] != 0) ++n;
    Set(CFStringCreateWithCharacters(reinterpret_cast<const UniChar*>(units.data()), static_cast<CFIndex>(n)),
        false);
}

void SuperString::Set(const std::basic_string<UInt32>& codePoints) {
    Set(CreateFromCodePoints(codePoints.data(), codePoints.size()), false);
}

// In a Pascal string the first byte holds the length (0–255) and the text follows. The text is
// then read as a C string, so a zero byte inside still ends it early.
void SuperString::Set_p(const unsigned char* pascal, CFStringEncoding enc) {
    if (!pascal) {
        Set(CFStringRef(nullptr), false);
        return;
    }
    std::string text(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
    Set(text.c_str(), enc);
}

// Renders any CF value as text. Strings are kept by reference, dates become a log-style time,
// dictionaries and arrays become JSON under a heading, and other types use CF's own descriptions.
void SuperString::Set_CFType(CFTypeRef value) {
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        Set(static_cast<CFStringRef>(value), true);
        return;
    }
    if (type == CFDateGetTypeID()) {
        SuperString date;
        date.Set(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)), kSS_Time_Log);
        *this = SuperString("CFDate:\n") + date;
        return;
    }
    if (type == CFDictionaryGetTypeID() || type == CFArrayGetTypeID()) {
        // Wrappers that retain: the value stays the caller's.
        SuperString json;
        if (type == CFDictionaryGetTypeID())
            json =
                CCFDictionary(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(value)), true)
                    .GetJSON(0, kJSONDate_DateString);
        else
            json = CCFArray(const_cast<CFMutableArrayRef>(static_cast<CFArrayRef>(value)), true)
                       .GetJSON(0, kJSONDate_DateString);
        SuperString text(type == CFDictionaryGetTypeID() ? "CFDictionary:\n" : "CFArray:\n");
        text.append(json);
        // The JSON escapes are undone for display; the heading has none to undo.
        text.UnEscapeJSON();
        *this = text;
        return;
    }
    // Both descriptions are +1 and are adopted by their wrappers, which release them at scope end.
    SuperString typeDesc(CFCopyTypeIDDescription(type), false);
    SuperString valueDesc(CFCopyDescription(value), false);
    ssprintf("%s:\n%s", typeDesc.utf8_cstr(), valueDesc.utf8_cstr());
}

// ---------------------------------------------------------------------------
// Reading

const ustring& SuperString::utf8() const {
    // Built once and kept until the next change. The returned reference dies when ClearForms runs,
    // so callers must not hold it across a setter.
    if (!i_utf8P) {
        auto* form = new ustring;
        CopyCFStringToUString(i_ref, *form, kCFStringEncodingUTF8, false);
        i_utf8P = form;
    }
    return *i_utf8P;
}

const UInt16* SuperString::utf16() const {
    if (!i_utf16P) {
        auto* rec = new UTF16Rec;
        CFIndex n = Length(i_ref);
        // A non-empty string gets one extra zero unit, so i_data ends with a zero: "ab" gives 3
        // units and a count of 2.
        if (n > 0) {
            rec->i_buf = new std::vector<UInt16>(static_cast<size_t>(n) + 1, 0);
            CFStringGetCharacters(i_ref, CFRangeMake(0, n), reinterpret_cast<UniChar*>(rec->i_buf->data()));
            rec->i_count = static_cast<size_t>(n);
            rec->i_data = rec->i_buf->data();
        }
        i_utf16P = rec;
    }
    return i_utf16P->i_data;
}

size_t SuperString::utf16_size() const {
    // Called first so that i_utf16P exists.
    utf16();
    return i_utf16P->i_count;
}

// toUcs4 joins surrogate pairs, so the size counts code points, the unit the *_ww methods index
// by. The UTF-16 length reserved first is an upper bound on that count.
const std::basic_string<UInt32>& SuperString::utf32() const {
    if (!i_utf32P) {
        auto* form = new std::basic_string<UInt32>;
        const QString& t = i_ref->text();
        form->reserve(static_cast<size_t>(t.size()));
        for (char32_t cp : t.toUcs4()) form->push_back(cp);
        i_utf32P = form;
    }
    return *i_utf32P;
}

const std::string& SuperString::std_str() const {
    if (!i_stdP) {
        auto* form = new std::string;
        CopyCFStringToStd(i_ref, *form, kSS_DefaultEncoding);
        i_stdP = form;
    }
    return *i_stdP;
}

bool SuperString::empty() const {
    return CFStringIsEmpty(i_ref);
}

QString SuperString::q_str() const {
    return QString::fromUtf8(utf8_cstr());
}

CFURLRef SuperString::CopyAs_URLRef(bool escape) const {
    SuperString text(*this);
    if (escape) text.Escape();
    return CFURLCreateWithString(text.ref(), nullptr);
}

// Copies at most capacity-1 UTF-16 units and always writes the zero: capacity 4 and "hello" give
// "hel". Each unit goes to one wchar_t, so a surrogate pair stays two entries.
void SuperString::CopyAs_wchar(wchar_t* out, size_t capacity) const {
    if (!out || capacity == 0) return;
    const UInt16* units = utf16();
    size_t n = std::min(utf16_size(), capacity - 1);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<wchar_t>(units[i]);
    out[n] = 0;
}

void SuperString::Get(std::vector<UInt16>& out, bool bigEndian) const {
    out.assign(utf16(), utf16() + utf16_size());
    // Swaps the two bytes of each unit: 0x0041 becomes 0x4100.
    if (bigEndian)
        for (UInt16& u : out) u = static_cast<UInt16>(u << 8 | u >> 8);
}

// ---------------------------------------------------------------------------
// Concatenation

SuperString operator+(const SuperString& a, SuperString b) {
    SuperString joined(a);
    joined.append_utf8(b.utf8());
    return joined;
}

SuperString operator+(const SuperString& a, const char* text) {
    return a + SuperString(text);
}

// Re-reads the whole joined UTF-8 as a C string. A zero byte in the input ends the text there, and
// invalid UTF-8 makes CFStringCreateWithC fall back to another encoding for the whole text.
SuperString& SuperString::append_utf8(const unsigned char* bytes, size_t count) {
    ustring joined = utf8();
    joined.append(bytes, count);
    Set(joined.c_str(), kCFStringEncodingUTF8);
    return *this;
}

SuperString& SuperString::append_utf8(const ustring& bytes) {
    return append_utf8(bytes.data(), bytes.size());
}

SuperString& SuperString::append_cstr(const char* text) {
    return append_utf8(SuperString(text).utf8());
}

SuperString& SuperString::append_CFString(CFStringRef s) {
    return append_utf8(SuperString(s).utf8());
}

// The number is written in decimal with %ld and appended as UTF-8.
SuperString& SuperString::append_long(long n) {
    SuperString number;
    number.ssprintf("%ld", n);
    return append_utf8(number.utf8());
}

SuperString& SuperString::prepend_utf8(const ustring& bytes) {
    ustring joined = bytes;
    joined += utf8();
    Set(joined.c_str(), kCFStringEncodingUTF8);
    return *this;
}

SuperString& SuperString::prepend_cstr(const char* text) {
    return prepend_utf8(SuperString(text).utf8());
}

// ---------------------------------------------------------------------------
// Code points

SuperString SuperString::ww_pop_front(size_t n) {
    // Zero returns an empty string and changes nothing. An n at or past the length moves the whole
    // text out and leaves this string empty.
    if (n == 0) return SuperString();
    const auto& cps = utf32();
    if (n >= cps.size()) {
        SuperString all(*this);
        Set(CFStringRef(nullptr), false);
        return all;
    }
    SuperString front;
    front.Set(cps.substr(0, n));
    // The rest is copied before Set, because Set frees the UTF-32 cache that cps refers to.
    std::basic_string<UInt32> rest = cps.substr(n);
    Set(rest);
    return front;
}

void SuperString::ww_resize(size_t n) {
    const auto& cps = utf32();
    if (n >= cps.size()) return;
    // Copied before Set for the same reason: Set frees the cache behind cps.
    std::basic_string<UInt32> kept = cps.substr(0, n);
    Set(kept);
}

void SuperString::pop_back_ww(size_t n) {
    const auto& cps = utf32();
    // An n greater than the length changes nothing; an n equal to the length empties the string.
    if (n > cps.size()) return;
    std::basic_string<UInt32> kept = cps.substr(0, cps.size() - n);
    Set(kept);
}

SuperString SuperString::GetSection_ww(size_t begin, size_t end) const {
    const auto& cps = utf32();
    // end is clamped to the length, and a begin at or past end gives an empty result: "karaoke"
    // with (2, 100) gives "raoke".
    end = std::min(end, cps.size());
    SuperString section;
    if (begin < end) section.Set(cps.substr(begin, end - begin));
    return section;
}

void SuperString::DeleteSection_ww(size_t begin, size_t end) {
    std::basic_string<UInt32> cps = utf32();
    // Works on a copy. A begin past the length throws out_of_range, and an end before begin means
    // up to the end: "abcdef" with (2, 0) leaves "ab".
    if (begin > cps.size()) throw std::out_of_range("SuperString::DeleteSection_ww");
    if (end < begin) end = cps.size();
    cps.erase(begin, std::min(end, cps.size()) - begin);
    Set(cps);
}

void SuperString::InsertSection_ww(size_t pos, const SuperString& text) {
    std::basic_string<UInt32> cps = utf32();
    size_t beginL = pos;
    // A pos past the end raises an assertion alert and leaves the text unchanged; a pos equal to
    // the length appends.
    if (!(beginL <= cps.size())) {
        AssertAlert("beginL <= wwStr.size()", __FILE__, __LINE__);
        return;
    }
    cps.insert(pos, text.utf32());
    Set(cps);
}

SInt16 SuperString::count_match_ww(const SuperString& needle) const {
    const auto& hay = utf32();
    const auto& pin = needle.utf32();
    SInt16 count = 0;
    // An empty needle answers the length plus one, the number of gaps between code points. Matches
    // may overlap, because each search restarts one past the last hit: "aaa" holds "aa" twice.
    if (pin.empty()) return static_cast<SInt16>(hay.size() + 1);
    for (size_t p = hay.find(pin); p != std::basic_string<UInt32>::npos; p = hay.find(pin, p + 1)) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Case, normalisation and folding

SuperString& SuperString::ToUpper() {
    CFMutableStringRef s = MutableCopy(i_ref);
    // The system locale makes the case mapping independent of the user's language settings.
    CFStringUppercase(s, CFLocaleGetSystem());
    Set(s, false);
    return *this;
}

SuperString& SuperString::ToLower() {
    CFMutableStringRef s = MutableCopy(i_ref);
    CFStringLowercase(s, CFLocaleGetSystem());
    Set(s, false);
    return *this;
}

bool SuperString::IsAllCaps() const {
    // Empty text is not all caps. Text with no cased letters, such as "123", equals its upper-case
    // copy and so counts as all caps.
    if (empty()) return false;
    SuperString upper(*this);
    upper.ToUpper();
    return CFStringCompare(i_ref, upper.ref(), true) == 0;
}

SuperString& SuperString::Normalize(int form, bool fold, bool strip) {
    // The CF normalisation forms D, KD, C and KC occupy this range. The two HFS values use
    // CFStringNormalizeHFS and skip empty text, and any other form value leaves the text as it is
    // before folding or stripping.
    if (form >= kCFStringNormalizationFormD && form <= kCFStringNormalizationFormKC) {
        CFMutableStringRef s = MutableCopy(i_ref);
        CFStringNormalize(s, static_cast<CFStringNormalizationForm>(form));
        Set(s, false);
    } else if (form == kSS_NormalizationFormHFSD || form == kSS_NormalizationFormHFSC) {
        if (!empty()) {
            CFMutableStringRef s = MutableCopy(i_ref);
            CFStringNormalizeHFS(s, form == kSS_NormalizationFormHFSC);
            Set(s, false);
        }
    }
    if (fold || strip) FoldStrip(fold, strip);
    return *this;
}

SuperString& SuperString::FoldStrip(bool fold, bool strip) {
    CFMutableStringRef s = MutableCopy(i_ref);
    bool changed = false;
    if (strip) changed = CFStringTransform(s, nullptr, kCFStringTransformStripCombiningMarks, false);
    if (fold) {
        CFStringFold(s, kCFCompareCaseInsensitive | kCFCompareDiacriticInsensitive | kCFCompareForcedOrdering,
                     nullptr);
        changed = true;
    }
    // The mutable copy is adopted only when the strip transform succeeded or folding ran;
    // otherwise it is released and the text stays as it was.
    if (changed)
        Set(s, false);
    else
        CFRelease(s);
    return *this;
}

// Takes the bytes the text has in encoding from and reads them again as encoding to. Text that was
// read as MacRoman but is really UTF-8 is repaired with (MacRoman, UTF-8). A zero byte ends the
// re-read text.
SuperString& SuperString::Reinterpret(CFStringEncoding from, CFStringEncoding to) {
    ustring bytes;
    if (from == kCFStringEncodingUTF8)
        bytes = utf8();
    else
        CopyCFStringToUString(i_ref, bytes, from, false);
    Set(bytes.c_str(), to);
    return *this;
}

SuperString& SuperString::Recover() {
    // A null from CFStrRecoverName leaves the empty string.
    Set(CFStrRecoverName(i_ref), false);
    return *this;
}

// ---------------------------------------------------------------------------
// Comparisons

namespace {
// On with no store, unless a caller without a store (a test) has set it.
std::atomic<bool> s_diacriticB{true};
// When a setter is installed, CFSetDiacriticInsensitive calls it instead of updating s_diacriticB.
// The flag then changes only if that setter calls CFStoreDiacriticInsensitive.
std::atomic<void (*)(bool)> s_diacriticSetter{nullptr};
} // namespace

// Relaxed order is enough because the flag guards no other data.
bool CFGetDiacriticInsensitive() {
    return s_diacriticB.load(std::memory_order_relaxed);
}

void CFStoreDiacriticInsensitive(bool on) {
    s_diacriticB.store(on, std::memory_order_relaxed);
}

void CFSetDiacriticSetter(void (*setter)(bool on)) {
    s_diacriticSetter.store(setter);
}

void CFSetDiacriticInsensitive(bool on) {
    if (void (*setter)(bool) = s_diacriticSetter.load())
        setter(on);
    else
        CFStoreDiacriticInsensitive(on);
}

// Case-sensitive compares ignore the diacritic flag. Case-insensitive ones add diacritic and width
// insensitivity only while the flag is on. Both sort numerically, so "Track 2" comes before "Track
// 10".
CFOptionFlags CFStringCompareOptions(bool caseSensitive) {
    if (caseSensitive) return kCFCompareNonliteral | kCFCompareLocalized | kCFCompareNumerically;
    CFOptionFlags options =
        kCFCompareCaseInsensitive | kCFCompareNonliteral | kCFCompareLocalized | kCFCompareNumerically;
    if (CFGetDiacriticInsensitive()) options |= kCFCompareDiacriticInsensitive | kCFCompareWidthInsensitive;
    return options;
}

int CFStringCompare(CFStringRef a, CFStringRef b, bool caseSensitive) {
    // A missing string sorts after any present one: a present a against a null b gives -1, and two
    // nulls are equal.
    if (!a || !b) return a ? -1 : b ? 1 : 0;
    return CFStringCompareWithOptionsAndLocale(a, b, CFRangeMake(0, Length(a)), CFStringCompareOptions(caseSensitive),
                                               nullptr);
}

bool CFStringEqual(CFStringRef a, CFStringRef b, bool caseSensitive) {
    return CFStringCompare(a, b, caseSensitive) == 0;
}

bool CFStringLess(CFStringRef a, CFStringRef b, bool caseSensitive) {
    return CFStringCompare(a, b, caseSensitive) < 0;
}

bool CFStringContains(CFStringRef s, CFStringRef find, bool caseSensitive) {
    if (!s || !find) return false;
    // Numeric ordering is dropped for searching; the other options follow the current preference.
    CFOptionFlags options = CFStringCompareOptions(caseSensitive) & ~kCFCompareNumerically;
    return CFStringFindWithOptionsAndLocale(s, find, CFRangeMake(0, Length(s)), options, nullptr, nullptr);
}

void CFStrReplaceWith(CFMutableStringRef s, CFStringRef find, CFStringRef with, bool all) {
    if (!s || CFStringIsEmpty(find)) return;
    // Find every occurrence first and replace from the last, so the
    // replacement text is never searched again.
    std::vector<CFRange> found;
    CFIndex length = Length(s);
    CFRange at;
    // Matching always ignores case, whatever the preference. The next search starts at least one
    // character on, so an empty-length match cannot repeat at the same spot.
    for (CFIndex from = 0; from < length;) {
        if (!CFStringFindWithOptions(s, find, CFRangeMake(from, length - from), kCFCompareCaseInsensitive,
                                     &at))
            break;
        found.push_back(at);
        if (!all) break;
        from = at.location + std::max<CFIndex>(at.length, 1);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) CFStringReplace(s, *it, with);
}

bool Sort_Str_LessThan::operator()(const SuperString& a, const SuperString& b) const {
    // When counting is on and a progress scope is open, each comparison ticks it, so long sorts
    // show movement.
    if (i_countProgress && gApp)
        if (CDlgProgress* scope = gApp->GetCurScope()) scope->Inc(false, false, false);
    return CFStringLess(a.ref(), b.ref(), i_caseSensitive);
}

// Equality is CFEqual, which is exact and case-sensitive, while operator< ignores case. Two
// strings that differ only in case are therefore neither equal nor ordered.
bool operator==(const SuperString& a, const SuperString& b) {
    return CFEqual(a.i_ref, b.i_ref);
}

bool operator<(const SuperString& a, const SuperString& b) {
    // Fixed options: a map's order must not change when the preference does.
    constexpr CFOptionFlags kKeyOrder =
        kCFCompareCaseInsensitive | kCFCompareNonliteral | kCFCompareLocalized | kCFCompareNumerically;
    return CFStringCompareWithOptionsAndLocale(a.i_ref, b.i_ref, CFRangeMake(0, Length(a.i_ref)), kKeyOrder,
                                               nullptr) < 0;
}

// Writes the text in double quotes, the form test output uses for a value.
void PrintTo(const SuperString& s, std::ostream* os) {
    *os << '"' << s.utf8_cstr() << '"';
}

// Null bytes give the empty string.
SuperString FromUTF8(const char* bytes) {
    SuperString s;
    if (bytes) s.Set(bytes, kCFStringEncodingUTF8);
    return s;
}

SuperString FromUTF8(const std::string& bytes) {
    return FromUTF8(bytes.c_str());
}

// Reads up to the first zero byte, because it goes through c_str.
SuperString FromUTF8(const ustring& bytes) {
    return FromUTF8(reinterpret_cast<const char*>(bytes.c_str()));
}

// Copies the cached UTF-8 bytes, so the text is converted once per value.
std::string ToUTF8(const SuperString& text) {
    const ustring& u = text.utf8();
    return std::string(u.begin(), u.end());
}
