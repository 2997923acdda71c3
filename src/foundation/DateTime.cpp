// Date texts and the calendar helpers around them. Every formatting or
// parsing call makes its own formatter; only the user locale, the default
// zone and the 24-hour flag are cached (in the CF layer).

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <QLocale>
#include <QRegularExpression>

#include "foundation/AssertAlert.h"
#include "foundation/CDHMSF.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"

namespace {

// Owns one CF reference for the length of a call.
template <class T>
class Owned {
public:
    explicit Owned(T ref = nullptr) : i_ref(ref) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // Releases whatever reference is held when the call that owns this holder returns, on every
    // return path, so early returns in the callers need no cleanup of their own.
    ~Owned() { CFRelease(i_ref); }
    T ref() const { return i_ref; }
    // Releases the reference held so far before taking the new one, so a holder can be refilled
    // after it was declared empty.
    void reset(T ref) {
        CFRelease(i_ref);
        i_ref = ref;
    }
    // Hands the reference to the caller, who then must release it; the destructor afterwards
    // releases nothing.
    T release() {
        T r = i_ref;
        i_ref = nullptr;
        return r;
    }

private:
    // The one CF reference this holder must release.
    T i_ref;
};

// ICU date patterns for the layouts that have a fixed text form; layouts without one (such as the
// JSON, seconds, user-hour, long-style and pretty layouts) get null, which callers treat as a
// failed check and replace with an empty pattern.
const char* PatternOf(SS_TimeType type) {
    switch (type) {
    case kSS_Time_RFC822:
        return "EEE, d MMM y H:mm:ss z";
    case kSS_Time_Long24:
        return "MMMM d, y H:mm:ss a z";
    case kSS_Time_Long12:
        return "MMMM d, y h:mm:ss a z";
    case kSS_Time_Log:
        return "eeee, MMMM d, y - h:mm a z";
    case kSS_Time_Stamp:
        return "y-MM-dd H:mm:ss.SSS Z";
    case kSS_Time_12Hour:
    case kSS_Time_12Hour_US:
        return "h:mm a";
    case kSS_Time_24Hour:
        return "H:mm";
    case kSS_Time_MonthDayYear:
        return "M/dd/y";
    case kSS_Time_YearMonthDay:
        return "y/M/dd";
    case kSS_Time_HelsinkiPacked:
        return "yyyyMMddhhmmssSSS";
    case kSS_Time_Helsinki:
        return "yyyy-MM-dd hh:mm:ss Z";
    case kSS_Time_ISO8601:
        return "y-MM-dd'T'HH:mm:ss.SSS'Z'";
    default:
        return nullptr;
    }
}

// Only these layouts follow the user's language and region; every other written layout is
// formatted in en_US so its text stays the same on any machine.
bool UsesUserLocale(SS_TimeType type) {
    return type == kSS_Time_Log || type == kSS_Time_12Hour || type == kSS_Time_24Hour ||
           type == kSS_Time_UserHour || type == kSS_Time_LongStyle;
}

// The zone the streaming store's texts are in. Without tz data for it, a
// fixed offset of +3 hours while our own zone keeps summer time, else +2.
CFTimeZoneRef CopyHelsinkiZone() {
    // The caller owns the zone returned on either path.
    if (CFTimeZoneRef zone = CFTimeZoneCreateWithName(CFSTR("Europe/Helsinki"), false)) return zone;
    Owned<CFTimeZoneRef> local(CFTimeZoneCopyCurrent_Mutex());
    bool summer = CFTimeZoneIsDaylightSavingTime(local.ref(), CFAbsoluteTimeGetCurrent());
    return CFTimeZoneCreateWithTimeIntervalFromGMT(summer ? 3 * 3600.0 : 2 * 3600.0);
}

// Uses the system locale and a fixed GMT zone so the text depends on neither the user's settings
// nor the local zone; the 'Z' is a literal letter, not a zone field. The caller owns the
// formatter, which is null when creation fails.
CFDateFormatterRef CreateISOFormatter() {
    CFDateFormatterRef formatter =
        CFDateFormatterCreate(CFLocaleGetSystem(), kCFDateFormatterNoStyle, kCFDateFormatterNoStyle);
    if (!formatter) return nullptr;
    CFDateFormatterSetFormat(formatter, CFSTR("y-MM-dd'T'HH:mm:ss.SSS'Z'"));
    Owned<CFTimeZoneRef> gmt(CFTimeZoneCopyGMT());
    CFDateFormatterSetProperty(formatter, kCFDateFormatterTimeZone, gmt.ref());
    return formatter;
}

// A null zone means the machine's current zone, copied fresh on each call so a zone change takes
// effect on the next formatting or parsing.
void SetZone(CFDateFormatterRef formatter, CFTimeZoneRef zone) {
    if (zone) {
        CFDateFormatterSetProperty(formatter, kCFDateFormatterTimeZone, zone);
    } else {
        Owned<CFTimeZoneRef> current(CFTimeZoneCopyCurrent_Mutex());
        CFDateFormatterSetProperty(formatter, kCFDateFormatterTimeZone, current.ref());
    }
}

SuperString FormatWith(CFDateFormatterRef formatter, double absTime) {
    return SuperString(CFDateFormatterCreateStringWithAbsoluteTime(formatter, absTime), false);
}

// ICU reads a fraction of a second as one number and divides it by a power
// of ten in 32 bits: ten digits or more read wrong, 35 or more divide by zero.
// Only milliseconds count, so a run that long keeps its first three digits.
QString CutLongFractions(QString text) {
    // Any run of ten or more digits is cut, not only one after a decimal point: ".1234567890"
    // becomes ".123", while ".123456789" (nine digits) is left as it is.
    static const QRegularExpression longRun(QStringLiteral("(\\d{3})\\d{7,}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return text.replace(longRun, QStringLiteral("\\1"));
}

// A null range reads the whole text; a failed parse returns 0.
double ParseWith(CFDateFormatterRef formatter, const SuperString& text) {
    CFAbsoluteTime at = 0;
    if (!CFDateFormatterGetAbsoluteTimeFromString(formatter, text.ref(), nullptr, &at)) return 0;
    return at;
}

// "%.1lf" without a trailing ".0".
SuperString OneDecimal(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1lf", value);
    size_t n = std::strlen(buf);
    // "2.0" becomes "2" and "0.0" becomes "0", while "1.5" stays; a value such as 2.04 prints as
    // "2.0" first and so also ends as "2".
    if (n >= 2 && std::strcmp(buf + n - 2, ".0") == 0) buf[n - 2] = 0;
    return SuperString(buf);
}

// The bounds check lets layout checks probe fixed positions of a text that may be shorter than the
// layout.
bool IsDigitAt(const ustring& s, size_t i) {
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// The formatter of a written layout other than 12 and 16; forcedZone gets the
// zone the layout fixes, if any.
CFDateFormatterRef CreateWritingFormatter(SS_TimeType type, Owned<CFTimeZoneRef>& forcedZone) {
    Owned<CFLocaleRef> user(CFLocaleCopyCurrent_Mutex());
    // The pretty layouts use the user's locale styles rather than a pattern; the last of them
    // shows the short date with no time.
    if (type >= kSS_Time_Pretty_Full && type <= kSS_Time_Pretty_Date) {
        static const CFDateFormatterStyle dateStyles[] = {
            kCFDateFormatterFullStyle, kCFDateFormatterLongStyle, kCFDateFormatterMediumStyle,
            kCFDateFormatterShortStyle, kCFDateFormatterShortStyle};
        CFDateFormatterStyle timeStyle =
            type == kSS_Time_Pretty_Date ? kCFDateFormatterNoStyle : kCFDateFormatterShortStyle;
        // The range from Pretty_Full to Pretty_Date must span exactly the five consecutive values
        // the style table holds, or this index reads past it.
        return CFDateFormatterCreate(user.ref(), dateStyles[type - kSS_Time_Pretty_Full], timeStyle);
    }
    Owned<CFLocaleRef> enUS(CFLocaleCreate(CFSTR("en_US")));
    // Decided before UserHour is resolved below, so UserHour keeps the user locale even after it
    // becomes the 12- or 24-hour layout.
    CFLocaleRef locale = UsesUserLocale(type) ? user.ref() : enUS.ref();
    CFDateFormatterRef formatter = nullptr;
    if (type == kSS_Time_LongStyle) {
        formatter = CFDateFormatterCreate(locale, kCFDateFormatterLongStyle, kCFDateFormatterLongStyle);
    } else {
        // The user's 12/24-hour setting picks the concrete layout, and from here on the pattern of
        // that layout is used.
        if (type == kSS_Time_UserHour)
            type = CFDateFormatterUses24HourTimeDiaplay() ? kSS_Time_24Hour : kSS_Time_12Hour;
        const char* pattern = PatternOf(type);
        if (!pattern) {
            SS_ASSERT(0);
            pattern = "";
        }
        // The full styles are only a starting point; the pattern set next replaces them entirely.
        formatter = CFDateFormatterCreate(locale, kCFDateFormatterFullStyle, kCFDateFormatterFullStyle);
        if (formatter) {
            Owned<CFStringRef> p(CFStringCreateWithCString(pattern, kCFStringEncodingUTF8));
            CFDateFormatterSetFormat(formatter, p.ref());
        }
        // The Helsinki layouts always write in Helsinki time, whatever zone the caller passed.
        if (type == kSS_Time_HelsinkiPacked || type == kSS_Time_Helsinki)
            forcedZone.reset(CopyHelsinkiZone());
    }
    // Lenient formatters accept texts that only nearly match the pattern when the same formatter
    // is used to read.
    if (formatter) CFDateFormatterSetProperty(formatter, kCFDateFormatterIsLenient, kCFBooleanTrue);
    return formatter;
}

} // namespace

// Writes absTime in the given layout into this string; epochT must be 0. A failed formatter leaves
// the string empty rather than keeping the old text.
SuperString& SuperString::Set(double absTime, SS_TimeType type, double epochT, CFTimeZoneRef timeZoneRef) {
    SS_ASSERT(epochT == 0);
    // JSON texts carry milliseconds since 1970 with a fixed "+0000" suffix and never use a zone;
    // "%.0lf" rounds to whole milliseconds.
    if (type == kSS_Time_JSON) {
        SS_ASSERT(timeZoneRef == NULL);
        char buf[64];
        std::snprintf(buf, sizeof buf, "/Date(%.0lf+0000)/",
                      (absTime + kCFAbsoluteTimeIntervalSince1970) * 1000.0);
        Set(CFStringCreateWithCString(buf, kCFStringEncodingASCII), false);
        return *this;
    }
    // ISO texts are always written in GMT, so any timeZoneRef passed is ignored on this path.
    if (type == kSS_Time_ISO8601) {
        Owned<CFDateFormatterRef> formatter(CreateISOFormatter());
        SS_ASSERT(formatter.ref());
        *this = formatter.ref() ? FormatWith(formatter.ref(), absTime) : SuperString();
        return *this;
    }

    Owned<CFTimeZoneRef> forcedZone;
    Owned<CFDateFormatterRef> formatterRef(CreateWritingFormatter(type, forcedZone));
    SS_ASSERT(formatterRef.ref());
    if (!formatterRef.ref()) {
        *this = SuperString();
        return *this;
    }
    // The zone a layout fixes wins over the caller's zone, which wins over the machine's current
    // zone (used when both are null).
    SetZone(formatterRef.ref(), forcedZone.ref() ? forcedZone.ref() : timeZoneRef);
    *this = FormatWith(formatterRef.ref(), absTime);
    return *this;
}

// Reads this string as a time in the given layout and returns absolute seconds; JSON and seconds
// texts are shifted back by epochT, the others ignore it, and every failed parse gives 0.
double SuperString::GetAs_CFAbsoluteTime(SS_TimeType type, double epochT, CFTimeZoneRef timeZoneRef) const {
    if (type == kSS_Time_ISO8601) {
        SS_ASSERT(timeZoneRef == NULL);
        Owned<CFDateFormatterRef> formatter(CreateISOFormatter());
        return formatter.ref() ? ParseWith(formatter.ref(), SuperString(CutLongFractions(q_str()))) : 0;
    }
    if (type == kSS_Time_JSON) {
        // A text without the JSON prefix is reported but still read, so a bare number in it can
        // still yield a time.
        if (!StartsWith("/Date(")) {
            Logf("Should: %s\n", "/Date(");
            Logf("Actual: %s\n", utf8_cstr());
            SS_ASSERT(0);
        }
        // The number lies between '(' and '+': "/Date(1500+0000)/" gives "1500", so 1.5 seconds
        // minus epochT. A text with no '(' reads as 0 milliseconds.
        std::string text = std_str();
        auto open = text.find('(');
        text = open == std::string::npos ? std::string() : text.substr(open + 1);
        auto plus = text.find('+');
        if (plus != std::string::npos) text.resize(plus);
        double ms = 0;
        if (std::sscanf(text.c_str(), "%lf", &ms) != 1) ms = 0;
        return ms * 0.001 - epochT;
    }
    // A plain number of seconds, with any text after the number ignored by sscanf.
    if (type == kSS_Time_Seconds) {
        SS_ASSERT(timeZoneRef == NULL);
        double seconds = 0;
        if (std::sscanf(std_str().c_str(), "%lf", &seconds) != 1) seconds = 0;
        return seconds - epochT;
    }

    // UserHour has no single pattern to read with, so it is treated like a layout without one.
    const char* pattern = type == kSS_Time_UserHour ? nullptr : PatternOf(type);
    if (!pattern) {
        SS_ASSERT(0);
        pattern = "";
    }
    // Only stamps and ISO texts carry fractions that can grow long enough to upset ICU.
    QString text = type == kSS_Time_Stamp ? CutLongFractions(q_str()) : q_str();
    QString usePattern = QString::fromUtf8(pattern);
    Owned<CFTimeZoneRef> forcedZone;
    CFTimeZoneRef zone = timeZoneRef;
    // A Helsinki text with a trailing "+hhmm" or "-hhmm" reads at that offset; the packed layout
    // has no offset and is always read in Helsinki's zone.
    if (type == kSS_Time_HelsinkiPacked || type == kSS_Time_Helsinki) {
        SS_ASSERT(timeZoneRef == NULL);
        // A text without its offset is Helsinki time at that date, summer
        // or winter, so it is read in that zone rather than with today's offset.
        QString last = text.section(QLatin1Char(' '), -1);
        // The offset must be the last space-separated part, and the text must contain a space at
        // all.
        bool hasOffset = type == kSS_Time_Helsinki && text.contains(QLatin1Char(' ')) &&
                         (last.startsWith(QLatin1Char('+')) || last.startsWith(QLatin1Char('-')));
        if (!hasOffset) {
            if (type == kSS_Time_Helsinki) usePattern = QStringLiteral("yyyy-MM-dd hh:mm:ss");
            forcedZone.reset(CopyHelsinkiZone());
            zone = forcedZone.ref();
        }
    } else if (type == kSS_Time_Long24) {
        // The marker after a 24-hour hour would override the hour when read
        // ("14:05:09 PM" would read as 12:05:09), so it is skipped.
        static const QRegularExpression marker(QStringLiteral("(\\d:\\d\\d)\\s*[AaPp]\\.?[Mm]\\.?(?=\\s|$)"));
        text.replace(marker, QStringLiteral("\\1"));
        // The 'a' field is dropped from the pattern because the marker has just been removed from
        // the text.
        usePattern = QStringLiteral("MMMM d, y H:mm:ss z");
    } else if (type == kSS_Time_Stamp && !text.contains(QLatin1Char('.'))) {
        // A stamp written as "date'T'time'Z'" without a fraction is UTC: it is rewritten into the
        // stamp's own form with ".000" and an explicit zero offset.
        if (text.contains(QLatin1Char('T')) && text.endsWith(QLatin1Char('Z'))) {
            text.replace(QLatin1Char('T'), QLatin1Char(' '));
            text.chop(1);
            text += QStringLiteral(".000 -0000");
        } else {
            // Local time of the zone at that date, not with today's offset.
            text += QStringLiteral(".000");
            usePattern = QStringLiteral("y-MM-dd H:mm:ss.SSS");
        }
        SS_ASSERT(timeZoneRef == NULL);
    }

    // Every reading uses en_US with the full styles replaced by the pattern, so month and day
    // names must be English even for layouts that are written in the user's locale.
    Owned<CFLocaleRef> enUS(CFLocaleCreate(CFSTR("en_US")));
    Owned<CFDateFormatterRef> formatter(
        CFDateFormatterCreate(enUS.ref(), kCFDateFormatterFullStyle, kCFDateFormatterFullStyle));
    if (!formatter.ref()) return 0;
    Owned<CFStringRef> p(CFStringCreateWithQString(usePattern));
    CFDateFormatterSetFormat(formatter.ref(), p.ref());
    CFDateFormatterSetProperty(formatter.ref(), kCFDateFormatterIsLenient, kCFBooleanTrue);
    SetZone(formatter.ref(), zone);
    return ParseWith(formatter.ref(), SuperString(text));
}

bool SuperString::ConformsToDateFormat(SS_TimeType type) const {
    const ustring& s = utf8();
    // Only the prefix and suffix are checked, not the number between them.
    if (type == kSS_Time_JSON) return StartsWith("/Date(") && EndsWith(")/");
    if (type == kSS_Time_ISO8601) {
        // Checks the layout "YYYY-MM-DDTHH:MM:SS" at positions 0 to 18 and a final 'Z'; whatever
        // lies between position 19 and the end is not checked. A text shorter than 19 characters
        // fails on the digit checks before any direct index is read.
        for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            if (!IsDigitAt(s, i)) return false;
        return s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' && s[16] == ':' && s.back() == 'Z';
    }
    // Layouts other than JSON and ISO have no check here; they pass after the assert.
    SS_ASSERT(0);
    return true;
}

SS_TimeType SuperString::GetTimeType() const {
    // JSON is tried first; a text matching neither layout gives kSS_Time_None.
    if (ConformsToDateFormat(kSS_Time_JSON)) return kSS_Time_JSON;
    if (ConformsToDateFormat(kSS_Time_ISO8601)) return kSS_Time_ISO8601;
    return kSS_Time_None;
}

SuperString& SuperString::GetBestPrettyDate(CFDateRef date, double maxWidth,
                                            const std::function<double(const SuperString&)>& widthOf) {
    // Tries the pretty layouts from longest to shortest and stops at the first whose width fits;
    // when none fits, the string keeps the last and shortest one, the date only. widthOf runs at
    // most five times.
    for (int type = kSS_Time_Pretty_Full; type <= kSS_Time_Pretty_Date; ++type) {
        Set(CFDateGetAbsoluteTime(date), static_cast<SS_TimeType>(type));
        if (widthOf(*this) <= maxWidth) break;
    }
    return *this;
}

// Zones.

const CFStringRef kCFTimeZoneDictKey_Name = CFSTR("name");
const CFStringRef kCFTimeZoneDictKey_DisplayName = CFSTR("display_name");
const CFStringRef kCFTimeZoneDictKey_LocalizedName = CFSTR("localized_name");
const CFStringRef kCFTimeZoneDictKey_LocalizedName_Dst = CFSTR("localized_dst_name");
const CFStringRef kCFTimeZoneDictKey_Abbreviation = CFSTR("abbrev");
const CFStringRef kCFTimeZoneDictKey_Abbreviation_Dst = CFSTR("abbrev_dst");
const CFStringRef kCFTimeZoneDictKey_ZoneOffset = CFSTR("zone_offset");
const CFStringRef kCFTimeZoneDictKey_IsDst = CFSTR("is_dst");
const CFStringRef kCFTimeZoneDictKey_DstOffset = CFSTR("dst_offset");

// A fixed zero offset with no daylight saving time, owned by the caller.
CFTimeZoneRef CFTimeZoneCopyGMT() {
    return CFTimeZoneCreateWithTimeIntervalFromGMT(0);
}

// Describes the zone at the current instant, not at any given date; offsets are stored in hours as
// 64-bit floats, so 19800 seconds becomes 5.5. A null zone gives an empty dictionary. The
// abbreviation and localized name are left out when the zone has none, and the localized name uses
// the system locale.
CFDictionaryRef CFTimeZoneCopyDict(CFTimeZoneRef zone) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    if (!zone) return dict;
    CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    bool dst = CFTimeZoneIsDaylightSavingTime(zone, now);
    CFDictionarySetValue(dict, kCFTimeZoneDictKey_Name, CFTimeZoneGetName(zone));
    Owned<CFStringRef> abbrev(CFTimeZoneCopyAbbreviation(zone, now));
    if (abbrev.ref()) CFDictionarySetValue(dict, kCFTimeZoneDictKey_Abbreviation, abbrev.ref());
    double hours = CFTimeZoneGetSecondsFromGMT(zone, now) / 3600.0;
    Owned<CFNumberRef> offset(CFNumberCreate(kCFNumberFloat64Type, &hours));
    CFDictionarySetValue(dict, kCFTimeZoneDictKey_ZoneOffset, offset.ref());
    CFDictionarySetValue(dict, kCFTimeZoneDictKey_IsDst, dst ? kCFBooleanTrue : kCFBooleanFalse);
    Owned<CFStringRef> localized(CFTimeZoneCopyLocalizedName(
        zone, dst ? kCFTimeZoneNameStyleDaylightSaving : kCFTimeZoneNameStyleStandard, CFLocaleGetSystem()));
    if (localized.ref()) CFDictionarySetValue(dict, kCFTimeZoneDictKey_LocalizedName, localized.ref());
    double dstHours = CFTimeZoneGetDaylightSavingTimeOffset(zone, now) / 3600.0;
    Owned<CFNumberRef> dstOffset(CFNumberCreate(kCFNumberFloat64Type, &dstHours));
    CFDictionarySetValue(dict, kCFTimeZoneDictKey_DstOffset, dstOffset.ref());
    return dict;
}

// Dates.

CFDateRef CFDateCreateCurrent() {
    return CFDateCreate(CFAbsoluteTimeGetCurrent());
}

// Formats in the user's locale; a null date or a failed formatter gives an empty string, never
// null.
CFStringRef CFStringCreateWithDate(CFDateRef date, CFDateFormatterStyle dateStyle,
                                   CFDateFormatterStyle timeStyle) {
    Owned<CFLocaleRef> user(CFLocaleCopyCurrent_Mutex());
    Owned<CFDateFormatterRef> formatter(CFDateFormatterCreate(user.ref(), dateStyle, timeStyle));
    if (!formatter.ref() || !date) return CFStringCreateWithQString(QString());
    return CFDateFormatterCreateStringWithDate(formatter.ref(), date);
}

CFDateRef CFDateCreateWithLongDateTime(const long long& longDate) {
    // A long date time counts seconds from the start of 1904; 0 means no date and gives null.
    if (longDate == 0) return nullptr;
    return CFDateCreate(static_cast<double>(longDate) - kCFAbsoluteTimeIntervalSince1904);
}

long long CFDateToLongDateTime(CFDateRef date) {
    if (!date) return 0;
    // Floor, not truncation, so an instant half a second before a whole second maps to the second
    // below, for negative values too.
    return static_cast<long long>(std::floor(date->absoluteTime() + kCFAbsoluteTimeIntervalSince1904));
}

bool CFDateEqual(CFDateRef a, CFDateRef b) {
    return CFDateCompare(a, b) == kCFCompareEqualTo;
}

bool CFDateLess(CFDateRef a, CFDateRef b) {
    return CFDateCompare(a, b) == kCFCompareLessThan;
}

// Calendar helpers.

bool CFAbsoluteTimeExpired(const double& t) {
    // Strictly after: a time equal to now has not expired yet.
    return CFAbsoluteTimeGetCurrent() > t;
}

bool CFGregorianDateExpired(const CFGregorianDate& date) {
    // The date is read in the machine's current zone.
    return CFAbsoluteTimeCreateFromGregorian(date, false) < CFAbsoluteTimeGetCurrent();
}

CFGregorianDate CFAbsoluteTimeConvertToGregorian(const double& t) {
    Owned<CFTimeZoneRef> zone(CFTimeZoneCopyCurrent_Mutex());
    return CFAbsoluteTimeGetGregorianDate(t, zone.ref());
}

double CFAbsoluteTimeCreateFromGregorian(const CFGregorianDate& date, bool gmt) {
    // A null zone makes the date read as GMT.
    if (gmt) return CFGregorianDateGetAbsoluteTime(date, nullptr);
    Owned<CFTimeZoneRef> zone(CFTimeZoneCopyCurrent_Mutex());
    return CFGregorianDateGetAbsoluteTime(date, zone.ref());
}

short CFTimeZoneGetCurrentYear() {
    // The year in the machine's current zone, which can differ from the GMT year around New Year.
    return static_cast<short>(CFAbsoluteTimeConvertToGregorian(CFAbsoluteTimeGetCurrent()).year);
}

double CFAbsoluteTimeCreateExpiryFromMonthYear(long month, long year) {
    // Month 13 carries into January of the next year.
    CFGregorianDate first{static_cast<SInt32>(year), static_cast<SInt8>(month + 1), 1, 0, 0, 0};
    // Expiry is local midnight at the start of the month after the one given: month 5 expires when
    // month 6 begins.
    return CFAbsoluteTimeCreateFromGregorian(first, false);
}

// Moves *t back to local midnight of its day, stores the result in *t and returns it.
double CFAbsoluteTime_RoundDown_Day(double* t) {
    CFGregorianDate g = CFAbsoluteTimeConvertToGregorian(*t);
    g.hour = g.minute = 0;
    g.second = 0;
    return *t = CFAbsoluteTimeCreateFromGregorian(g, false);
}

// Moves *t to 23:59:59 local time of its day; the part of that last second after :59 is not
// covered.
double CFAbsoluteTime_RoundUp_Day(double* t) {
    CFGregorianDate g = CFAbsoluteTimeConvertToGregorian(*t);
    g.hour = 23;
    g.minute = 59;
    g.second = 59;
    return *t = CFAbsoluteTimeCreateFromGregorian(g, false);
}

CFArrayRef CFLocaleCreateMonthArray() {
    // The first UI language, with "-" turned into "_" for the CF locale id; the "C" locale becomes
    // en_US_POSIX so names still come out in English.
    QStringList languages = QLocale().uiLanguages();
    QString language = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    language.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (language == QLatin1String("C")) language = QStringLiteral("en_US_POSIX");
    Owned<CFStringRef> id(CFStringCreateWithQString(language));
    Owned<CFLocaleRef> locale(CFLocaleCreate(id.ref()));
    CFMutableArrayRef months = CFArrayCreateMutable(12);
    Owned<CFDateFormatterRef> formatter(
        CFDateFormatterCreate(locale.ref(), kCFDateFormatterNoStyle, kCFDateFormatterNoStyle));
    // A failed formatter leaves the array empty rather than null.
    if (!formatter.ref()) return months;
    // "LLLL" is ICU's full stand-alone month name, the form used when no day is shown.
    CFDateFormatterSetFormat(formatter.ref(), CFSTR("LLLL"));
    CFDateFormatterSetProperty(formatter.ref(), kCFDateFormatterIsLenient, kCFBooleanTrue);
    SetZone(formatter.ref(), nullptr);
    short year = CFTimeZoneGetCurrentYear();
    for (int m = 1; m <= 12; ++m) {
        // Day 3 at local midnight, in the same zone the formatter uses, keeps the instant inside
        // the month being named.
        CFGregorianDate third{year, static_cast<SInt8>(m), 3, 0, 0, 0};
        Owned<CFStringRef> name(CFDateFormatterCreateStringWithAbsoluteTime(
            formatter.ref(), CFAbsoluteTimeCreateFromGregorian(third, false)));
        CFArrayAppendValue(months, name.ref());
    }
    return months;
}

// Durations in words.

CFStringRef CFCalendarCopyUnitString(unsigned long long unit, bool plural) {
    // Only one unit can be named at a time; a mask of several gives an empty string after the
    // alert.
    if (std::popcount(unit) > 1) {
        AssertAlert("bitcount(unit) == 1", __FILE__, __LINE__);
        return CFStringCreateWithQString(QString());
    }
    const char* name = "";
    // A zero unit, or any single unit not listed here, gives an empty string; the caller owns the
    // string returned.
    switch (unit) {
    case kCFCalendarUnitYear:
        name = plural ? "Years" : "Year";
        break;
    case kCFCalendarUnitMonth:
        name = plural ? "Months" : "Month";
        break;
    case kCFCalendarUnitDay:
        name = plural ? "Days" : "Day";
        break;
    case kCFCalendarUnitHour:
        name = plural ? "Hours" : "Hour";
        break;
    case kCFCalendarUnitMinute:
        name = plural ? "Minutes" : "Minute";
        break;
    case kCFCalendarUnitSecond:
        name = plural ? "Seconds" : "Second";
        break;
    default:
        break;
    }
    return CFStringCreateWithCString(name, kCFStringEncodingUTF8);
}

CFGregorianUnits CFTimeIntervalGetAsGregorianUnits(double seconds) {
    // Measured forward from now in the current zone, so how many days a month holds depends on
    // today's date: the same interval can split differently in different months.
    Owned<CFTimeZoneRef> zone(CFTimeZoneCopyCurrent_Mutex());
    CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    return CFAbsoluteTimeGetDifferenceAsGregorianUnits(now + seconds, now, zone.ref(), kCFGregorianAllUnits);
}

CFStringRef CFGregorianUnitsCopyString(const CFGregorianUnits& units) {
    long y = units.years, mo = units.months, d = units.days, h = units.hours, mi = units.minutes;
    double s = units.seconds;
    // An hour and a few minutes reads better as minutes: "80 Minutes".
    if (y == 0 && mo == 0 && d == 0 && h == 1 && mi <= 29) {
        h = 0;
        mi += 60;
    }
    // The largest nonzero unit becomes the main one and the next one down carries the rest as a
    // fraction; seconds alone have no sub unit.
    CFCalendarUnit unit, subUnit = 0;
    double main, sub = 0;
    // The rest is the months plus days and hours turned into months: 2 years, 3 months and 73 days
    // give a sub of 3 + 73 * 12 / 365 = 5.4 months.
    if (y != 0) {
        unit = kCFCalendarUnitYear, main = y, sub = mo + d * 12.0 / 365 + h / 730.0,
        subUnit = kCFCalendarUnitMonth;
    } else if (mo != 0) {
        unit = kCFCalendarUnitMonth, main = mo, sub = d + h / 24.0 + mi / 1440.0,
        subUnit = kCFCalendarUnitDay;
    } else if (d != 0) {
        // 2 days, 3 hours and 30 minutes give a sub of 3.5 hours, written "2 Days 3.5 Hours".
        unit = kCFCalendarUnitDay, main = d, sub = h + mi / 60.0 + s / 3600, subUnit = kCFCalendarUnitHour;
    } else if (h != 0) {
        unit = kCFCalendarUnitHour, main = h, sub = mi + s / 60, subUnit = kCFCalendarUnitMinute;
    } else if (mi != 0) {
        unit = kCFCalendarUnitMinute, main = mi, sub = s, subUnit = kCFCalendarUnitSecond;
    } else {
        unit = kCFCalendarUnitSecond, main = s;
    }

    // Singular and plural go by the number as written.
    SuperString mainText = OneDecimal(main);
    double written = std::atof(mainText.c_str());
    bool hasDecimals = mainText.Contains(".");
    // "1" and "0.5" are singular, "1.5" and "0" are plural; a value printed as "0.0" loses its
    // decimals in OneDecimal and so also counts as plural.
    bool plural = written > 1 || (written == 0 && !hasDecimals);
    SuperString out = mainText;
    out.append_cstr(" ").append(SuperString(CFCalendarCopyUnitString(unit, plural), false));
    if (subUnit != 0) {
        SuperString subText = OneDecimal(sub);
        double subWritten = std::atof(subText.c_str());
        bool subDecimals = subText.Contains(".");
        // A remainder too small to show as a number is left out.
        if (subWritten != 0) {
            out.append_cstr(" ").append(subText).append_cstr(" ");
            // The sub unit is plural when it shows decimals or exceeds 1, so "0.5 Hours" but "1
            // Hour".
            out.append(SuperString(CFCalendarCopyUnitString(subUnit, subDecimals || subWritten > 1), false));
        }
    }
    // The retain hands the caller its own reference, which outlives the local out.
    return static_cast<CFStringRef>(CFRetain(out.ref()));
}

CFStringRef CFTimeIntervalCopyString(double seconds) {
    return CFGregorianUnitsCopyString(CFTimeIntervalGetAsGregorianUnits(seconds));
}

// Clock.

SInt64 CFTickCount() {
    // 60 ticks a second; the first call sets the base one hour back, so it returns 3600 * 60 =
    // 216000 and later calls count up from there. call_once sets the base only once, even when
    // threads race.
    static std::once_flag once;
    static double base = 0;
    double now = CFAbsoluteTimeGetCurrent();
    std::call_once(once, [now] { base = now - 3600.0; });
    // Adding 0.5 before the cast rounds to the nearest tick.
    return static_cast<SInt64>((now - base) * 60.0 + 0.5);
}

void CFSleep(double seconds) {
    // Zero or negative waits return at once.
    if (seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

CFStringRef CFStrCreateWithCurAbsTime() {
    // The milliseconds are written with their eight bytes in reverse order, the lowest byte first:
    // 0x0102 becomes 0x0201000000000000, so the decimal text changes at its start even between
    // calls close in time.
    auto ms = static_cast<UInt64>(CFAbsoluteTimeGetCurrent() * 1000.0);
    UInt64 reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = (reversed << 8) | ((ms >> (8 * i)) & 0xFF);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(reversed));
    return CFStringCreateWithCString(buf, kCFStringEncodingASCII);
}

// CD+G positions.

SuperString TimeToString(int t) {
    CDHMSF code;
    // The low two bits hold the record within a frame and the rest the frames; the sign goes into
    // the flag and the code gets the magnitude.
    int frames = t >> 2;
    code.i_negB = frames < 0;
    code.Set(static_cast<unsigned long long>(frames < 0 ? -static_cast<long long>(frames) : frames));
    char buf[kTimeCodeBufferSize];
    // Minutes, seconds and frames, then the record after a dot.
    SuperString out(CopyMSFToC(code, buf, 3));
    out.append_cstr(".").append_long(t & 3);
    return out;
}

int StringToTime(const SuperString& text) {
    CDHMSF code(text.c_str());
    SS_ASSERT(!code.i_negB);
    // From 83 days on the total no longer fits: it stays at the largest time.
    const long long total = code.days * 25920000LL + code.hours * 1080000LL + code.minutes * 18000LL +
                            code.seconds * 300LL + code.frames * 4LL + code.records;
    // The time counts quarter frames at 75 frames a second: a record is 1, a frame 4, a second
    // 300, a minute 18000. One second, two frames and one record give 300 + 8 + 1 = 309.
    return static_cast<int>(std::min<long long>(total, INT_MAX));
}
