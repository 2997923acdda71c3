#pragma once
// Date formatters and parsers on ICU's SimpleDateFormat; patterns are ICU
// patterns ("EEE, d MMM y H:mm:ss z"). A new formatter is strict, in the
// default time zone, and uses the proleptic Gregorian calendar.

#include <memory>

#include <unicode/uversion.h>

#include "platform/cf/CFDate.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFTimeZone.h"

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

enum CFDateFormatterStyle : CFIndex {
    kCFDateFormatterNoStyle = 0,
    kCFDateFormatterShortStyle = 1,
    kCFDateFormatterMediumStyle = 2,
    kCFDateFormatterLongStyle = 3,
    kCFDateFormatterFullStyle = 4,
};

class CFDateFormatterObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDDateFormatter;
    CFDateFormatterObj(CFLocaleRef locale, CFDateFormatterStyle dateStyle, CFDateFormatterStyle timeStyle);
    ~CFDateFormatterObj() override;

    bool valid() const { return i_format != nullptr; }
    CFLocaleRef locale() const { return i_locale; }
    CFDateFormatterStyle dateStyle() const { return i_dateStyle; }
    CFDateFormatterStyle timeStyle() const { return i_timeStyle; }
    icu::SimpleDateFormat& format() const { return *i_format; }
    CFStringRef pattern() const { return i_pattern; }
    void setPattern(CFStringRef pattern);
    CFTimeZoneRef timeZone() const { return i_zone; }
    void setTimeZone(CFTimeZoneRef zone);
    bool lenient() const { return i_lenient; }
    void setLenient(bool lenient);

private:
    CFLocaleRef i_locale;
    CFDateFormatterStyle i_dateStyle;
    CFDateFormatterStyle i_timeStyle;
    std::unique_ptr<icu::SimpleDateFormat> i_format;
    CFStringRef i_pattern = nullptr;
    CFStringRef i_defaultPattern = nullptr;
    CFTimeZoneRef i_zone = nullptr;
    bool i_lenient = false;

    friend CFTypeRef CFDateFormatterCopyProperty(const CFDateFormatterObj*, CFStringRef);
};
using CFDateFormatterRef = CFDateFormatterObj*;

// Property keys.
extern const CFStringRef kCFDateFormatterTimeZone;          // CFTimeZone
extern const CFStringRef kCFDateFormatterIsLenient;         // CFBoolean
extern const CFStringRef kCFDateFormatterAMSymbol;          // CFString
extern const CFStringRef kCFDateFormatterPMSymbol;          // CFString
extern const CFStringRef kCFDateFormatterDefaultFormat;     // CFString, read only
extern const CFStringRef kCFDateFormatterTwoDigitStartDate; // CFDate

CFTypeID CFDateFormatterGetTypeID();
// +1, or null when ICU has no formatter for the locale. A null locale is the
// system (root) locale.
CFDateFormatterRef CFDateFormatterCreate(CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle);
// Borrowed.
CFLocaleRef CFDateFormatterGetLocale(CFDateFormatterRef formatter);
CFDateFormatterStyle CFDateFormatterGetDateStyle(CFDateFormatterRef formatter);
CFDateFormatterStyle CFDateFormatterGetTimeStyle(CFDateFormatterRef formatter);
// Borrowed; the pattern in use (the style's pattern until one is set).
CFStringRef CFDateFormatterGetFormat(CFDateFormatterRef formatter);
void CFDateFormatterSetFormat(CFDateFormatterRef formatter, CFStringRef pattern);
void CFDateFormatterSetProperty(CFDateFormatterRef formatter, CFStringRef key, CFTypeRef value);
// +1, or null for an unknown key.
CFTypeRef CFDateFormatterCopyProperty(const CFDateFormatterObj* formatter, CFStringRef key);

// +1.
CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFDateFormatterRef formatter, CFAbsoluteTime at);
CFStringRef CFDateFormatterCreateStringWithDate(CFDateFormatterRef formatter, CFDateRef date);
// Parses from rangep's start (the whole string when null); on success rangep
// gets the part that was read. False when nothing could be read.
Boolean CFDateFormatterGetAbsoluteTimeFromString(CFDateFormatterRef formatter, CFStringRef string,
                                                 CFRange* rangep, CFAbsoluteTime* atp);
// +1, or null when the text cannot be read.
CFDateRef CFDateFormatterCreateDateFromString(CFDateFormatterRef formatter, CFStringRef string,
                                              CFRange* rangep);

// The cached 24-hour flag of the cached user locale: a short time written in
// that locale shows neither its AM nor its PM symbol.
bool CFDateFormatterUses24HourTimeDiaplay();
// Whether the locale writes 24-hour times, computed afresh.
bool CFDateFormatterLocaleUses24HourTime(CFLocaleRef locale);
