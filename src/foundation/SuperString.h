#pragma once
// SuperString: the one text type. It holds an immutable CF string and makes
// its encoded forms (UTF-8, UTF-16, UTF-32, the default 8-bit encoding) on
// demand, keeping each until the value changes.
//
// Not thread safe, not even for two readers: reading makes and caches forms.
// Copies share only the immutable master, so a copy may go to another thread.

#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/cf/CoreFoundation.h"

using ustring = std::basic_string<unsigned char>;
using TextEncoding = UInt32;

// Process default 8-bit encoding: the encoding of every zero-terminated text
// taken without a named encoding. Unset (0xFFFFFFFF) until main sets it.
constexpr CFStringEncoding kSS_DefaultEncoding = 0xFFFFFFFFu;
// UTF-8 bytes carrying percent escapes, decoded after reading.
constexpr CFStringEncoding kSS_EscapedUTF8 = 0xFFFFFFFEu;

// One row of a replacement table: find, replace.
struct SuperStringReplaceRec {
    const char* find;
    const char* replace;
};
// JSON's "\/" and "\"" escapes; HTML's five character entities.
extern const SuperStringReplaceRec s_json_replacementsA[2];
extern const SuperStringReplaceRec s_ampReplacementsA[5];

enum URLProtocolType {
    kURLProtocol_NONE = 0,
    kURLProtocol_HTTP = 1, // "http:/"
    kURLProtocol_FILE = 2, // "file:/"
    kURLProtocol_RAM = 3,  // "ram:/": the in-memory URLs of the system
    kURLProtocol_NUMTYPES = 4,
};

// Fixed to int, as callers may pass values outside the list (below it: straight
// quotes; past it: the text unchanged).
enum EnquoteType : int {
    kEnquote_Straight = 0,
    kEnquote_Curly = 1,
    kEnquote_Single = 2,
    kEnquote_SingleCurly = 3,
    kEnquote_Grave = 4,
    kEnquote_Parens = 5,
    kEnquote_Percent = 6,
    kEnquote_Space = 7,
    kEnquote_NoBreakSpace = 8,
};

enum UTF_SpecialChar {
    kUTF_Hyphen = 0,
    kUTF_FullwidthColon,
    kUTF_NoBreakSpace,
    kUTF_EmDash,
    kUTF_EnDash,
    kUTF_FigureDash,
    kUTF_MinusSign,
    kUTF_SixPerEmSpace,
    kUTF_PoliceLight,
    kUTF_FullwidthPercent,
    kUTF_MusicFlat,
    kUTF_MusicSharp,
    kUTF_WhiteRectangle,
    kUTF_WhiteDiamond,
    kUTF_WhiteUpTriangle,
    kUTF_SansSerifSmallU,
    kUTF_EmSpace,
    kUTF_SmallEAcute,
    kUTF_SmallAsterisk,
    kUTF_BlackDownTriangle,
    kUTF_Copyright,
    kUTF_SpecialCharCount,
};

// The file-system normalisation forms, after the four of CFStringNormalizationForm.
enum : int {
    kSS_NormalizationFormHFSD = 4,
    kSS_NormalizationFormHFSC = 5,
};

// Defined in foundation/RecoverableName.h.
enum CFRecoverType : int;
// Defined in foundation/SS_TimeType.h.
enum SS_TimeType : int;
struct Rect;

class SuperString {
public:
    // UTF-16 form: always a valid zero-terminated pointer in i_data.
    struct UTF16Rec {
        UInt16 i_zero = 0;
        std::vector<UInt16>* i_buf = nullptr;
        size_t i_count = 0;
        const UInt16* i_data = &i_zero;
        UTF16Rec() = default;
        UTF16Rec(const UTF16Rec&) = delete;
        UTF16Rec& operator=(const UTF16Rec&) = delete;
        ~UTF16Rec() { delete i_buf; }
    };

    // Construction
    SuperString();
    SuperString(const char* text);
    SuperString(const SuperString& other);
    SuperString(SuperString&& other) noexcept;
    SuperString(const QString& text);
    SuperString(const QByteArray& bytes);
    explicit SuperString(UInt32 codePoint);
    SuperString(const UInt32* codePoints, size_t count);
    explicit SuperString(CFURLRef url);
    // Adopts (retain false) or retains a CF string; null gives the empty string.
    explicit SuperString(CFStringRef s, bool retain = true);
    ~SuperString();
    SuperString& operator=(const SuperString& other);
    SuperString& operator=(SuperString&& other) noexcept;

    // Setting (every change ends in Set(CFStringRef, bool))
    void Set(CFStringRef s, bool retain);
    void Set(const unsigned char* bytes, CFStringEncoding enc);
    void Set(const char* bytes, CFStringEncoding enc) {
        Set(reinterpret_cast<const unsigned char*>(bytes), enc);
    }
    void Set_CStr(const char* text) { Set(text, kSS_DefaultEncoding); }
    void assign(const unsigned char* begin, const unsigned char* end, CFStringEncoding enc);
    void Set(const std::vector<unsigned char>& bytes, CFStringEncoding enc);
    void Set(const std::vector<UInt16>& units);
    void Set(const std::basic_string<UInt32>& codePoints);
    void Set_p(const unsigned char* pascal, CFStringEncoding enc);
    void Set_CFType(CFTypeRef value);
    void Set_CFData(CFDataRef data, CFStringEncoding enc);
    void Set_Ptr(char* ptr);
    void Set(unsigned long long n);
    void Set(long long n);

    // Date texts (foundation/SS_TimeType.h). Epoch must be 0 when writing; a
    // null zone is the cached default zone.
    SuperString& Set(double absTime, SS_TimeType type, double epochT = 0,
                     CFTimeZoneRef timeZoneRef = nullptr);
    // 0 when the text cannot be read.
    double GetAs_CFAbsoluteTime(SS_TimeType type, double epochT = 0,
                                CFTimeZoneRef timeZoneRef = nullptr) const;
    bool ConformsToDateFormat(SS_TimeType type) const;
    SS_TimeType GetTimeType() const;
    // The longest of the pretty layouts whose width (widthOf) fits maxWidth,
    // else the short date.
    SuperString& GetBestPrettyDate(CFDateRef date, double maxWidth,
                                   const std::function<double(const SuperString&)>& widthOf);
    // With QFontMetricsF or any type that has horizontalAdvance(QString).
    template <class FontMetrics>
    SuperString& GetBestPrettyDate(CFDateRef date, const Rect& bounds, FontMetrics& metrics);

    // Reading
    CFStringRef ref() const { return i_ref; }
    const ustring& utf8() const;
    const char* utf8_cstr() const { return reinterpret_cast<const char*>(utf8().c_str()); }
    const UInt16* utf16() const;
    size_t utf16_size() const;
    const std::basic_string<UInt32>& utf32() const;
    const std::string& std_str() const;
    const char* c_str() const { return std_str().c_str(); }
    size_t size() const { return utf8().size(); }
    bool empty() const;
    QString q_str() const;
    CFURLRef CopyAs_URLRef(bool escape) const;
    void CopyAs_wchar(wchar_t* out, size_t capacity) const;
    void Get(std::vector<UInt16>& out, bool bigEndian) const;

    // Concatenation (joins UTF-8 bytes and reads them back as UTF-8)
    friend SuperString operator+(const SuperString& a, SuperString b);
    friend SuperString operator+(const SuperString& a, const char* text);
    SuperString& append_utf8(const ustring& bytes);
    SuperString& append_utf8(const unsigned char* bytes, size_t count);
    SuperString& append_cstr(const char* text);
    SuperString& append_CFString(CFStringRef s);
    SuperString& append_long(long n);
    SuperString& append_char(char c);
    SuperString& append(double value, short decimals);
    SuperString& append(const SuperString& other) { return append_utf8(other.utf8()); }
    SuperString& prepend_cstr(const char* text);
    SuperString& prepend_utf8(const ustring& bytes);

    // Code points
    SuperString ww_pop_front(size_t n);
    void ww_resize(size_t n);
    void pop_back_ww(size_t n);
    SuperString GetSection_ww(size_t begin, size_t end) const;
    void DeleteSection_ww(size_t begin, size_t end);
    void InsertSection_ww(size_t pos, const SuperString& text);
    SInt16 count_match_ww(const SuperString& needle) const;

    // Case, normalisation and folding
    SuperString& ToUpper();
    SuperString& ToLower();
    bool IsAllCaps() const;
    SuperString& Normalize(int form, bool fold, bool strip);
    SuperString& FoldStrip(bool fold, bool strip);
    SuperString& Reinterpret(CFStringEncoding from, CFStringEncoding to);
    SuperString& Recover();
    SuperString& MakeRecoverable(CFRecoverType mode);

    // Names and titles. Each answers the string itself.
    SuperString& InterCaps(bool keepLineBreaks = false, bool titleCase = false);
    SuperString& TheToEnd();
    SuperString& UnderScoresToSpaces();
    SuperString& Ascii(bool alsoDEL = false);
    SuperString& Alpha();
    SuperString& AlphaNum();
    SuperString& IncNumberAtEnd();
    SuperString& RemoveNumberAtEnd();
    // Replaces a key of the user interface by its translation.
    SuperString& Localize(bool recurse = true);
    void LogCount(const char*) const {}

    // Prefixes, suffixes and bytes
    size_t MatchStart(const SuperString& other, char stop) const;
    bool StartsWith(const SuperString& other) const;
    bool EndsWith(const SuperString& suffix) const;
    unsigned char GetIndChar(size_t i = 0) const;

    // Cutting and filling
    SuperString pop_front(size_t n);
    SuperString& pop_back(size_t n);
    SuperString& pop_back_str(const SuperString& suffix);
    SuperString& resize(size_t n);
    SuperString& Split(size_t n, SuperString& rest);
    SuperString& InsertAt(size_t pos, const SuperString& text, bool fromEnd);
    SuperString& InsertSpaces(size_t n);
    SuperString& pad(size_t n);
    SuperString& trim();

    // Replacing (case-insensitive, not localised)
    SuperString& Replace(const SuperString& find, const SuperString& with, bool all = true);
    SuperString& ReplaceTable(const SuperStringReplaceRec* rows, long count,
                              CFStringEncoding replaceEncoding = kSS_DefaultEncoding);
    SuperString& ReplaceTable_Reverse(const SuperStringReplaceRec* rows, long count);

    // Splitting and extracting
    bool Split(const char* sep, SuperString* rest = nullptr, bool fromEnd = false);
    bool rSplit(const char* sep, SuperString* before = nullptr, bool fromEnd = false);
    void SplitAfterCount(char ch, size_t n);
    SuperString extract(const char* begin, const char* end, bool remove = false, bool stitch = false);
    SuperString extracti(const char* begin, const char* end, bool remove = false, bool stitch = false);
    SuperString extract_xml(const char* key, bool remove = false);
    SuperString& append_xml(const SuperString& key, const SuperString& value);
    static SuperString Get_XML_KeyStr(const SuperString& key, bool closing);

    // Escaping
    SuperString& Escape(SuperString leaveAlone = SuperString(), SuperString alsoEscape = SuperString());
    SuperString& UnEscape();
    SuperString& EscapeJSON();
    SuperString& UnEscapeJSON();
    SuperString& UnEscapeAmpersands();
    static SuperString TruncEscapedToNum(size_t n, SuperString text);

    // Recognising texts
    bool IsJSON() const;
    bool IsURL(URLProtocolType type) const;
    bool IsNumeric() const;
    bool IsHexString() const;
    bool Contains(const SuperString& other) const;

    // Quotes
    SuperString& Smarten();
    SuperString& Enquote(EnquoteType type, bool ifMissing = false);
    SuperString Quoted(EnquoteType type) const;
    SuperString& Enspace();
    SuperString& NoQuotes(bool recover = false);
    OSType* pop_ext(OSType* out) const;

    // Formatting and numbers. A null format formats the current value with
    // itself: only for program-built formats, never for text from outside.
    SuperString& ssprintf(const char* format, ...);
    SuperString& vssprintf(const char* format, va_list args);
    UInt64 GetAs_UInt64() const;
    SInt64 GetAs_SInt64() const;
    void* GetAs_Ptr() const;

    // Codes, hashes and obfuscation
    OSType GetAs_OSType(bool fill = false) const;
    SuperString md5() const;
    UInt32 GetAs_Hash() const;
    UInt64 GetAs_Hash64() const;
    SuperString& Scramble(short bits);
    SuperString& UnScramble(short bits);
    bool GetUnicodeHexStr(SuperString* out) const;
    SuperString UnicodeHexToStr() const;
    // Masks card numbers, passwords, store keys and cookies in place.
    SuperString& ScrubSensitiveInfo();

    // Exact equality of the texts (no folding).
    friend bool operator==(const SuperString& a, const SuperString& b);
    friend bool operator!=(const SuperString& a, const SuperString& b) { return !(a == b); }
    // Key order of maps and sets: case-insensitive, localised, numeric. It
    // never reads the diacritic preference, so a live map keeps its order.
    friend bool operator<(const SuperString& a, const SuperString& b);

private:
    void ClearForms() const;

    CFStringRef i_ref;
    mutable std::string* i_stdP = nullptr;
    mutable UTF16Rec* i_utf16P = nullptr;
    mutable ustring* i_utf8P = nullptr;
    mutable std::basic_string<UInt32>* i_utf32P = nullptr;
};

// Counts the number at the end of the text up by one ("Take 007" gives
// "Take 8"), or appends " 1".
void IncrementNumberAtEndOfString(SuperString* text);
// Numbered copies: name gets, before its extension, " ·001", then " ·002"...
// GetEditNumber takes such a suffix off; false when the marker is there but
// the name does not end in a whole suffix.
bool GetEditNumber(SuperString* name, int* number);
void AddEditNumber(SuperString* name, SuperString* edit = nullptr);

// For test output.
void PrintTo(const SuperString& s, std::ostream* os);

// Comparisons of names and titles: localised, numeric, case-insensitive unless
// asked, diacritic-insensitive while the preference is on. Null sorts last.
int CFStringCompare(CFStringRef a, CFStringRef b, bool caseSensitive);
bool CFStringEqual(CFStringRef a, CFStringRef b, bool caseSensitive);
bool CFStringLess(CFStringRef a, CFStringRef b, bool caseSensitive);
bool CFStringContains(CFStringRef s, CFStringRef find, bool caseSensitive);
void CFStrReplaceWith(CFMutableStringRef s, CFStringRef find, CFStringRef with, bool all);
// The preference "Diacritic Insensitive Searching" as the comparisons see it:
// the preference store keeps this copy current; on until it exists.
bool CFGetDiacriticInsensitive();
// Goes through the store's setter when one is installed, else sets the copy.
void CFSetDiacriticInsensitive(bool on);
// The store's side: its copy of the preference, and the setter it installs
// while it exists (null: none).
void CFStoreDiacriticInsensitive(bool on);
void CFSetDiacriticSetter(void (*setter)(bool on));

// Sorts vectors of strings; with countProgress each comparison counts a step
// of the application's current progress scope, keeping the display alive.
struct Sort_Str_LessThan {
    explicit Sort_Str_LessThan(bool countProgress = false, bool caseSensitive = false)
        : i_countProgress(countProgress), i_caseSensitive(caseSensitive) {}
    bool operator()(const SuperString& a, const SuperString& b) const;
    bool i_countProgress;
    bool i_caseSensitive;
};

// Strings and encodings
CFStringRef CFStringCreateWithC(const char* text, CFStringEncoding enc); // +1, never null
CFStringRef CFStringCreateWithCu(const unsigned char* text, CFStringEncoding enc);
CFStringRef CFCopyEmptyString();
bool CFStringIsEmpty(CFStringRef s);
void CopyCFStringToUString(CFStringRef s, ustring& out, CFStringEncoding enc, bool externalRepresentation);
void CopyCFStringToStd(CFStringRef s, std::string& out, CFStringEncoding enc);
// Text from UTF-8 bytes (bytes that are not UTF-8 go through the fallback
// chain; null gives the empty text), and its whole UTF-8 form back.
SuperString FromUTF8(const char* bytes);
SuperString FromUTF8(const std::string& bytes);
SuperString FromUTF8(const ustring& bytes);
std::string ToUTF8(const SuperString& text);
void SetDefaultEncoding(CFStringEncoding enc);
bool IsDefaultEncodingSet();
// The default encoding, set to Mac Roman (with a log line) when still unset.
CFStringEncoding GetDefaultEncoding();
CFStringEncoding GetSourceTextEncodingDefault();
TextEncoding CreateTextEncoding_Win(UInt32 base, UInt32 variant, UInt32 format);
TextEncoding EncodingFromVariant(UInt32 variant);

// Special characters and file-name helpers
SuperString GetSpecialChar(int index);
SuperString GetHyphen();
OSType GetExtension(const char* name);
std::map<SuperString, SuperString> DictToStringMap(CFDictionaryRef dict);
CFDictionaryRef CopyStringMapToDictionary(CFDictionaryRef dict);

struct ScCoInitialize {
    explicit ScCoInitialize(bool = false) {}
};

// Formatting and numbers
class CMutex;
char* mt_vsnprintf(const char* format, va_list args);
CMutex* GetSprintfMutex();
SuperString PtrToString(const void* ptr);
float CStringToFloat(const char* text);
double CStringToDouble(const char* text);
SuperString FormatBytes(UInt64 n);
UInt64 ParseBytes(SuperString text);
const char* strrstr(const char* text, const char* needle);
void SplitOffExtension(std::string& text, std::string* extension = nullptr);
