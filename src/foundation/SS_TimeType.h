#pragma once
// Date and time texts, the cached user locale and zone, calendar helpers,
// durations in words, the tick counter and the CD+G time-position texts.

#include "foundation/Rect.h"
#include "foundation/SuperString.h"

// The layouts of date texts; SuperString::Set and GetAs_CFAbsoluteTime share them.
enum SS_TimeType : int {
    kSS_Time_None = -1,
    kSS_Time_RFC822 = 0,          // en_US "EEE, d MMM y H:mm:ss z"
    kSS_Time_Long24 = 1,          // en_US "MMMM d, y H:mm:ss a z"
    kSS_Time_Long12 = 2,          // en_US "MMMM d, y h:mm:ss a z"
    kSS_Time_Log = 3,             // user "eeee, MMMM d, y - h:mm a z"
    kSS_Time_Stamp = 4,           // en_US "y-MM-dd H:mm:ss.SSS Z"; also reads ISO texts ending in Z
    kSS_Time_12Hour = 5,          // user "h:mm a"
    kSS_Time_24Hour = 6,          // user "H:mm"
    kSS_Time_UserHour = 7,        // 6 or 5 by the user's 24-hour setting; writing only
    kSS_Time_12Hour_US = 8,       // en_US "h:mm a"
    kSS_Time_MonthDayYear = 9,    // en_US "M/dd/y"
    kSS_Time_YearMonthDay = 10,   // en_US "y/M/dd"
    kSS_Time_Seconds = 11,        // a plain number of seconds; reading only
    kSS_Time_JSON = 12,           // "/Date(ms since 1970+0000)/"
    kSS_Time_HelsinkiPacked = 13, // en_US "yyyyMMddhhmmssSSS" in Europe/Helsinki
    kSS_Time_Helsinki = 14,       // en_US "yyyy-MM-dd hh:mm:ss Z" in Europe/Helsinki
    kSS_Time_LongStyle = 15,      // user, long date and time styles; writing only
    kSS_Time_ISO8601 = 16,        // "y-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC
    kSS_Time_Pretty_Full = 17,    // user, full date, short time; writing only
    kSS_Time_Pretty_Long = 18,    // user, long date, short time; writing only
    kSS_Time_Pretty_Medium = 19,  // user, medium date, short time; writing only
    kSS_Time_Pretty_Short = 20,   // user, short date, short time; writing only
    kSS_Time_Pretty_Date = 21,    // user, short date, no time; writing only
};

template <class FontMetrics>
SuperString& SuperString::GetBestPrettyDate(CFDateRef date, const Rect& bounds, FontMetrics& metrics) {
    return GetBestPrettyDate(
        date, static_cast<double>(QD_RectWidth(bounds)),
        [&metrics](const SuperString& s) { return metrics.horizontalAdvance(s.q_str()); });
}

// A zone of offset 0; +1.
CFTimeZoneRef CFTimeZoneCopyGMT();

// Keys of CFTimeZoneCopyDict; the ones without a value there are not filled.
extern const CFStringRef kCFTimeZoneDictKey_Name;
extern const CFStringRef kCFTimeZoneDictKey_DisplayName;
extern const CFStringRef kCFTimeZoneDictKey_LocalizedName;
extern const CFStringRef kCFTimeZoneDictKey_LocalizedName_Dst;
extern const CFStringRef kCFTimeZoneDictKey_Abbreviation;
extern const CFStringRef kCFTimeZoneDictKey_Abbreviation_Dst;
extern const CFStringRef kCFTimeZoneDictKey_ZoneOffset;
extern const CFStringRef kCFTimeZoneDictKey_IsDst;
extern const CFStringRef kCFTimeZoneDictKey_DstOffset;
// The zone as it stands now: name, abbreviation, offset and daylight saving
// in hours, localised name; +1.
CFDictionaryRef CFTimeZoneCopyDict(CFTimeZoneRef zone);

// Dates, +1.
CFDateRef CFDateCreateCurrent();
CFStringRef CFStringCreateWithDate(CFDateRef date, CFDateFormatterStyle dateStyle,
                                   CFDateFormatterStyle timeStyle);
// Classic long date times: seconds since 1904-01-01; 0 is no date.
CFDateRef CFDateCreateWithLongDateTime(const long long& longDate);
long long CFDateToLongDateTime(CFDateRef date);
bool CFDateEqual(CFDateRef a, CFDateRef b);
// A present date is less than a missing one.
bool CFDateLess(CFDateRef a, CFDateRef b);

// Calendar helpers in the cached default zone.
bool CFAbsoluteTimeExpired(const double& t);
bool CFGregorianDateExpired(const CFGregorianDate& date);
CFGregorianDate CFAbsoluteTimeConvertToGregorian(const double& t);
double CFAbsoluteTimeCreateFromGregorian(const CFGregorianDate& date, bool gmt);
short CFTimeZoneGetCurrentYear();
// The first moment of the month after month/year: a card that expires in that
// month is valid through its last second.
double CFAbsoluteTimeCreateExpiryFromMonthYear(long month, long year);
double CFAbsoluteTime_RoundDown_Day(double* t);
double CFAbsoluteTime_RoundUp_Day(double* t);
// The twelve stand-alone month names of the user's first language; +1.
CFArrayRef CFLocaleCreateMonthArray();

// Durations in words ("2 Days 6 Hours"); +1.
CFStringRef CFCalendarCopyUnitString(unsigned long long unit, bool plural);
CFGregorianUnits CFTimeIntervalGetAsGregorianUnits(double seconds);
CFStringRef CFGregorianUnitsCopyString(const CFGregorianUnits& units);
CFStringRef CFTimeIntervalCopyString(double seconds);

// Ticks of 1/60 s; the first call answers 216000 (one hour).
SInt64 CFTickCount();
void CFSleep(double seconds);
// A token for temporary names from the current time; +1.
CFStringRef CFStrCreateWithCurAbsTime();

// Positions in 1/300 s as time-code texts with records: "mm:ss:ff.r".
SuperString TimeToString(int t);
int StringToTime(const SuperString& text);
