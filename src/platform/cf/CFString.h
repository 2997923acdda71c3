#pragma once
// Text values of the CoreFoundation stand-in: immutable and mutable strings
// of UTF-16 units, their encodings, comparison, searching and folding (ICU),
// normalisation, and printf-style formatting that understands %@.

#include <cstdarg>
#include <string>

#include "platform/cf/CFBase.h"

using CFStringEncoding = UInt32;

enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0x00000000,
    kCFStringEncodingWindowsLatin1 = 0x00000500,
    kCFStringEncodingISOLatin1 = 0x00000201,
    kCFStringEncodingASCII = 0x00000600,
    kCFStringEncodingUnicode = 0x00000100, // UTF-16, host byte order
    kCFStringEncodingUTF16 = 0x00000100,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF16BE = 0x10000100,
    kCFStringEncodingUTF16LE = 0x14000100,
    kCFStringEncodingUTF32 = 0x0C000100, // host byte order
    kCFStringEncodingUTF32BE = 0x18000100,
    kCFStringEncodingUTF32LE = 0x1C000100,
    kCFStringEncodingInvalidId = 0xFFFFFFFFu,
};

// Comparison and search options.
enum : CFOptionFlags {
    kCFCompareCaseInsensitive = 0x1,
    kCFCompareBackwards = 0x4,
    kCFCompareAnchored = 0x8,
    kCFCompareNonliteral = 0x10,
    kCFCompareLocalized = 0x20,
    kCFCompareNumerically = 0x40,
    kCFCompareDiacriticInsensitive = 0x80,
    kCFCompareWidthInsensitive = 0x100,
    kCFCompareForcedOrdering = 0x200,
};

enum CFStringNormalizationForm {
    kCFStringNormalizationFormD = 0,
    kCFStringNormalizationFormKD = 1,
    kCFStringNormalizationFormC = 2,
    kCFStringNormalizationFormKC = 3,
};

class CFLocaleObj;
using CFLocaleRef = const CFLocaleObj*;

class CFStringObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDString;
    explicit CFStringObj(QString text, bool isMutable = false)
        : CFObject(kTypeID), i_text(std::move(text)), i_mutable(isMutable) {}

    const QString& text() const { return i_text; }
    QString& text() { return i_text; }
    bool isMutable() const { return i_mutable; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override { return i_text; }

private:
    QString i_text;
    bool i_mutable;
};

CFTypeID CFStringGetTypeID();

// A process-wide constant string; never released. Use for literals.
CFStringRef CFSTR_(const char* utf8Literal);
#define CFSTR(lit) CFSTR_("" lit "")

// Creation. Each returns +1, or null when the bytes are not valid in enc.
CFStringRef CFStringCreateWithQString(const QString& text);
CFMutableStringRef CFStringCreateMutableWithQString(const QString& text);
CFStringRef CFStringCreateWithCString(const char* text, CFStringEncoding enc);
CFStringRef CFStringCreateWithBytes(const UInt8* bytes, CFIndex count, CFStringEncoding enc,
                                    Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(const UniChar* chars, CFIndex count);
CFStringRef CFStringCreateCopy(CFStringRef s);
CFStringRef CFStringCreateWithSubstring(CFStringRef s, CFRange range);
CFMutableStringRef CFStringCreateMutable(CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFIndex maxLength, CFStringRef s);

// Reading.
CFIndex CFStringGetLength(CFStringRef s);
UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex i);
void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* out);
// Our stand-in never hands out an inner byte pointer.
inline const char* CFStringGetCStringPtr(CFStringRef, CFStringEncoding) {
    return nullptr;
}
// Converts the range into enc. Characters enc cannot hold become lossByte, or
// stop the conversion when lossByte is 0. With a null buffer only counts.
// With isExternalRepresentation the encoding's byte-order mark comes first.
// Returns the number of characters converted; *usedBufLen the bytes.
CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding enc, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen);
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding enc);
Boolean CFStringIsEncodingAvailable(CFStringEncoding enc);

// Mutation (mutable strings only).
void CFStringAppend(CFMutableStringRef s, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef s, const char* text, CFStringEncoding enc);
void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef inserted);
void CFStringDelete(CFMutableStringRef s, CFRange range);
void CFStringReplace(CFMutableStringRef s, CFRange range, CFStringRef replacement);
void CFStringReplaceAll(CFMutableStringRef s, CFStringRef replacement);
CFIndex CFStringFindAndReplace(CFMutableStringRef s, CFStringRef find, CFStringRef replace, CFRange range,
                               CFOptionFlags options);
void CFStringTrimWhitespace(CFMutableStringRef s);
void CFStringUppercase(CFMutableStringRef s, CFLocaleRef locale);
void CFStringLowercase(CFMutableStringRef s, CFLocaleRef locale);
void CFStringCapitalize(CFMutableStringRef s, CFLocaleRef locale);
void CFStringNormalize(CFMutableStringRef s, CFStringNormalizationForm form);
// The file-system variants: canonical decomposition (or composition) that
// leaves U+2000-2FFF, F900-FAFF and 2F800-2FAFF as they are.
void CFStringNormalizeHFS(CFMutableStringRef s, bool compose);
// Folds case (kCFCompareCaseInsensitive), diacritics
// (kCFCompareDiacriticInsensitive) and width (kCFCompareWidthInsensitive).
void CFStringFold(CFMutableStringRef s, CFOptionFlags options, CFLocaleRef locale);
// The one transform we stand in for.
extern const CFStringRef kCFStringTransformStripCombiningMarks;
Boolean CFStringTransform(CFMutableStringRef s, CFRange* range, CFStringRef transform, Boolean reverse);

// Comparison and search with the options above; localised means the user's
// collation locale (or locale when given).
CFComparisonResult CFStringCompareWithOptionsAndLocale(CFStringRef a, CFStringRef b, CFRange rangeOfA,
                                                       CFOptionFlags options, CFLocaleRef locale);
CFComparisonResult CFStringCompareWithOptions(CFStringRef a, CFStringRef b, CFRange rangeOfA,
                                              CFOptionFlags options);
Boolean CFStringFindWithOptionsAndLocale(CFStringRef s, CFStringRef find, CFRange range,
                                         CFOptionFlags options, CFLocaleRef locale, CFRange* result);
Boolean CFStringFindWithOptions(CFStringRef s, CFStringRef find, CFRange range, CFOptionFlags options,
                                CFRange* result);
Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix);
Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix);

// printf-style formatting where "%@" (or "%n$@") takes any CF value and
// writes its description. Other conversions follow the C library.
CFStringRef CFStringCreateWithFormat(CFTypeRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFTypeRef formatOptions, CFStringRef format,
                                                 va_list arguments);
void CFStringAppendFormat(CFMutableStringRef s, CFTypeRef formatOptions, CFStringRef format, ...);

// Qt bridging for the rest of the system.
inline QString CFStringToQString(CFStringRef s) {
    return s ? s->text() : QString();
}
