#pragma once
// Dates: absolute times (seconds since 2001-01-01 00:00:00 UTC) and the
// Gregorian calendar fields read in a time zone.

#include "platform/cf/CFBase.h"

using CFTimeInterval = double;
using CFAbsoluteTime = CFTimeInterval;

// Seconds from 1970-01-01 to 2001-01-01.
constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
// Seconds from 1904-01-01 to 2001-01-01.
constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

class CFTimeZoneObj;
using CFTimeZoneRef = const CFTimeZoneObj*;

class CFDateObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDDate;
    explicit CFDateObj(CFAbsoluteTime at) : CFObject(kTypeID), i_time(at) {}

    CFAbsoluteTime absoluteTime() const { return i_time; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    // "2021-01-15 14:05:09 +0000"
    QString description() const override;

private:
    CFAbsoluteTime i_time;
};
using CFDateRef = const CFDateObj*;

CFTypeID CFDateGetTypeID();
CFAbsoluteTime CFAbsoluteTimeGetCurrent();
CFDateRef CFDateCreate(CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef date, CFDateRef other);
// A missing date sorts after every date; two missing dates are equal.
CFComparisonResult CFDateCompare(CFDateRef a, CFDateRef b, void* context = nullptr);

struct CFGregorianDate {
    SInt32 year;
    SInt8 month;
    SInt8 day;
    SInt8 hour;
    SInt8 minute;
    double second;
};

struct CFGregorianUnits {
    SInt32 years;
    SInt32 months;
    SInt32 days;
    SInt32 hours;
    SInt32 minutes;
    double seconds;
};

enum : CFOptionFlags {
    kCFGregorianUnitsYears = 1UL << 0,
    kCFGregorianUnitsMonths = 1UL << 1,
    kCFGregorianUnitsDays = 1UL << 2,
    kCFGregorianUnitsHours = 1UL << 3,
    kCFGregorianUnitsMinutes = 1UL << 4,
    kCFGregorianUnitsSeconds = 1UL << 5,
    kCFGregorianAllUnits = 0x00FFFFFF,
};

enum : CFOptionFlags {
    kCFGregorianDateYearValid = 1UL << 0,
    kCFGregorianDateMonthValid = 1UL << 1,
    kCFGregorianDateDayValid = 1UL << 2,
    kCFGregorianDateHourValid = 1UL << 3,
    kCFGregorianDateMinuteValid = 1UL << 4,
    kCFGregorianDateSecondValid = 1UL << 5,
    kCFGregorianDateAllUnits = 0x00FFFFFF,
};

// The calendar's unit flags, one bit each.
using CFCalendarUnit = CFOptionFlags;
enum : CFCalendarUnit {
    kCFCalendarUnitEra = 1UL << 1,
    kCFCalendarUnitYear = 1UL << 2,
    kCFCalendarUnitMonth = 1UL << 3,
    kCFCalendarUnitDay = 1UL << 4,
    kCFCalendarUnitHour = 1UL << 5,
    kCFCalendarUnitMinute = 1UL << 6,
    kCFCalendarUnitSecond = 1UL << 7,
};

// A null zone means GMT. The calendar is the proleptic Gregorian one.
Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags unitFlags);
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz);
CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz);
CFAbsoluteTime CFAbsoluteTimeAddGregorianUnits(CFAbsoluteTime at, CFTimeZoneRef tz, CFGregorianUnits units);
// at1 - at2, in the units asked for, largest first.
CFGregorianUnits CFAbsoluteTimeGetDifferenceAsGregorianUnits(CFAbsoluteTime at1, CFAbsoluteTime at2,
                                                             CFTimeZoneRef tz, CFOptionFlags unitFlags);
// 1 Monday ... 7 Sunday.
SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz);
// 1 ... 366.
SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz);
// ISO 8601 week number, 1 ... 53.
SInt32 CFAbsoluteTimeGetWeekOfYear(CFAbsoluteTime at, CFTimeZoneRef tz);
