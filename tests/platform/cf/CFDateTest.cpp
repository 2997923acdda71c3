/*
 * Tests dates, time zones, Gregorian conversions and date formatters, with times given as
 * CFAbsoluteTime seconds from 2001-01-01 00:00 UTC. The expected values rely on the system's zone
 * database and locale data. Owned releases an object when its scope ends. Text converts a returned
 * string and releases it. EnvScope sets an environment variable, resets the locale caches so the
 * change takes effect, and restores the old value afterwards. Every object a test creates or
 * copies is handed to Owned or Text, so each test releases what it made.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cf/CFDateFormatter.h"
#include "platform/cf/CFTimeZone.h"

namespace {

// 2021-01-15 14:05:09.007 UTC and 2021-07-15 06:05:09 UTC.
constexpr CFAbsoluteTime kWinter = 632412309.007;
constexpr CFAbsoluteTime kSummer = 648021909.0;

// Takes ownership, so use it only on Create and Copy results; values from Get functions go through
// CFStringToQString directly.
QString Text(CFStringRef s) {
    QString q = CFStringToQString(s);
    CFRelease(s);
    return q;
}

// Sets an environment variable and the caches that follow it for one test.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : i_name(name) {
        // Whether the variable existed is recorded, so the destructor can unset it instead of
        // setting it to an empty value.
        if (const char* old = std::getenv(name)) i_old = old, i_had = true;
        setenv(name, value, 1);
        // The locale caches are reset after each change, so the cached system zone and locale are
        // read again.
        CFLocaleResetSystem();
    }
    ~EnvScope() {
        if (i_had)
            setenv(i_name.c_str(), i_old.c_str(), 1);
        else
            unsetenv(i_name.c_str());
        CFLocaleResetSystem();
    }

private:
    std::string i_name, i_old;
    bool i_had = false;
};

CFTimeZoneRef Zone(const char* name) {
    CFStringRef s = CFStringCreateWithQString(QString::fromUtf8(name));
    // Returns nullptr for a name it does not know; otherwise the caller owns the zone.
    CFTimeZoneRef zone = CFTimeZoneCreateWithName(s, false);
    CFRelease(s);
    return zone;
}

struct Owned {
    CFTypeRef ref;
    // Releases when the scope ends, which also covers a test that an ASSERT ends early.
    ~Owned() { CFRelease(ref); }
};

} // namespace

TEST(CFDate, ValueEqualityAndDescription) {
    CFDateRef a = CFDateCreate(kWinter), b = CFDateCreate(kWinter), c = CFDateCreate(kSummer);
    Owned oa{a}, ob{b}, oc{c};
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_EQ(CFDateGetAbsoluteTime(a), kWinter);
    // The description drops the milliseconds and always shows the UTC offset +0000.
    EXPECT_EQ(Text(CFCopyDescription(a)), "2021-01-15 14:05:09 +0000");
    EXPECT_EQ(CFDateCompare(a, c), kCFCompareLessThan);
    EXPECT_EQ(CFDateCompare(c, a), kCFCompareGreaterThan);
    EXPECT_EQ(CFDateCompare(a, b), kCFCompareEqualTo);
    // A missing date sorts after every date.
    EXPECT_EQ(CFDateCompare(nullptr, a), kCFCompareGreaterThan);
    EXPECT_EQ(CFDateCompare(a, nullptr), kCFCompareLessThan);
    EXPECT_EQ(CFDateCompare(nullptr, nullptr), kCFCompareEqualTo);
    double now = CFAbsoluteTimeGetCurrent();
    EXPECT_GT(now, 7e8); // after 2023
    EXPECT_LT(now, 3e9);
}

TEST(CFTimeZone, NamedZonesOffsetsAndDaylightSaving) {
    CFTimeZoneRef helsinki = Zone("Europe/Helsinki");
    ASSERT_TRUE(helsinki);
    Owned oh{helsinki};
    EXPECT_EQ(CFStringToQString(CFTimeZoneGetName(helsinki)), "Europe/Helsinki");
    // Helsinki is 2 hours ahead of GMT in January and 3 hours ahead in July; the extra 3600
    // seconds are the summer-time offset.
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(helsinki, kWinter), 7200);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(helsinki, kSummer), 10800);
    EXPECT_FALSE(CFTimeZoneIsDaylightSavingTime(helsinki, kWinter));
    EXPECT_TRUE(CFTimeZoneIsDaylightSavingTime(helsinki, kSummer));
    EXPECT_EQ(CFTimeZoneGetDaylightSavingTimeOffset(helsinki, kSummer), 3600);
    // The spring change of 2021: 2021-03-28 01:00 UTC.
    EXPECT_EQ(CFTimeZoneGetNextDaylightSavingTimeTransition(helsinki, kWinter), 638586000.0);
    // Abbreviations come from the locale data: Helsinki has none in English.
    EXPECT_EQ(Text(CFTimeZoneCopyAbbreviation(helsinki, kSummer)), "GMT+3");
    CFTimeZoneRef newYork = Zone("America/New_York");
    Owned on{newYork};
    EXPECT_EQ(Text(CFTimeZoneCopyAbbreviation(newYork, kWinter)), "EST");
    EXPECT_EQ(Text(CFTimeZoneCopyAbbreviation(newYork, kSummer)), "EDT");

    CFTimeZoneRef gmt = Zone("GMT");
    ASSERT_TRUE(gmt);
    Owned og{gmt};
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(gmt, kSummer), 0);
    // Zones compare by identity: two separately created Helsinki zones are equal, while GMT is not
    // equal to Helsinki.
    EXPECT_FALSE(CFEqual(gmt, helsinki));
    CFTimeZoneRef again = Zone("Europe/Helsinki");
    Owned oa{again};
    EXPECT_TRUE(CFEqual(again, helsinki));

    EXPECT_EQ(Zone("Mars/Olympus_Mons"), nullptr);
    EXPECT_EQ(CFTimeZoneCreateWithName(CFSTR(""), true), nullptr);
    // With the second argument true, an abbreviation such as EEST is accepted and gives +10800
    // seconds in summer.
    CFTimeZoneRef eest = CFTimeZoneCreateWithName(CFSTR("EEST"), true);
    Owned oe{eest};
    ASSERT_TRUE(eest);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(eest, kSummer), 10800);

    // 3 * 3600 + 1800 = 12600 seconds gives the name "GMT+0330"; an offset of 20 hours is rejected
    // with nullptr.
    CFTimeZoneRef fixed = CFTimeZoneCreateWithTimeIntervalFromGMT(3 * 3600 + 1800);
    Owned of{fixed};
    EXPECT_EQ(CFStringToQString(CFTimeZoneGetName(fixed)), "GMT+0330");
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(fixed, kWinter), 12600);
    EXPECT_EQ(CFTimeZoneCreateWithTimeIntervalFromGMT(20 * 3600), nullptr);
}

TEST(CFTimeZone, SystemZoneFollowsTZAfterReset) {
    for (const char* name :
         {"UTC", "Europe/Helsinki", ":America/New_York", "/usr/share/zoneinfo/Asia/Tokyo"}) {
        EnvScope tz("TZ", name);
        CFTimeZoneRef system = CFTimeZoneCopySystem();
        CFTimeZoneRef cached = CFTimeZoneCopyCurrent_Mutex();
        Owned os{system}, oc{cached};
        std::string expected = name;
        if (expected[0] == ':') expected.erase(0, 1);
        if (expected.rfind("/usr/", 0) == 0) expected = "Asia/Tokyo";
        EXPECT_EQ(CFStringToQString(CFTimeZoneGetName(system)).toStdString(), expected);
        // After the reset, the system zone and the cached current zone agree.
        EXPECT_TRUE(CFEqual(system, cached)) << name;
    }
}

TEST(CFGregorian, ConversionsInZones) {
    CFTimeZoneRef helsinki = Zone("Europe/Helsinki");
    Owned oh{helsinki};
    struct Case {
        CFAbsoluteTime at;
        CFTimeZoneRef zone;
        SInt32 year;
        int month, day, hour, minute;
        double second;
        int dayOfWeek, dayOfYear, week;
    } cases[] = {
        {0, nullptr, 2001, 1, 1, 0, 0, 0, 1, 1, 1},
        {kWinter, nullptr, 2021, 1, 15, 14, 5, 9.007, 5, 15, 2},
        {kWinter, helsinki, 2021, 1, 15, 16, 5, 9.007, 5, 15, 2},
        {kSummer, helsinki, 2021, 7, 15, 9, 5, 9, 4, 196, 28},
        // The last second of 2020 in Helsinki is still 21:59:59 UTC.
        {631144800.0 - 1, helsinki, 2020, 12, 31, 23, 59, 59, 4, 366, 53},
        {631144800.0, helsinki, 2021, 1, 1, 0, 0, 0, 5, 1, 53},
        {-992490180.0, nullptr, 1969, 7, 20, 20, 17, 0, 7, 201, 29},
        {-31622400.0 * 500, nullptr, 1500, 2, 28, 0, 0, 0, 0, 0, 0}, // proleptic, checked by round trip only
    };
    for (const Case& c : cases) {
        CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(c.at, c.zone);
        // A dayOfWeek of 0 marks a case that is checked only by round trip. Otherwise Monday is 1
        // and Sunday 7, so Friday 2021-01-15 is 5.
        if (c.dayOfWeek) {
            EXPECT_EQ(g.year, c.year) << c.at;
            EXPECT_EQ(g.month, c.month) << c.at;
            EXPECT_EQ(g.day, c.day) << c.at;
            EXPECT_EQ(g.hour, c.hour) << c.at;
            EXPECT_EQ(g.minute, c.minute) << c.at;
            EXPECT_NEAR(g.second, c.second, 1e-6) << c.at;
            EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(c.at, c.zone), c.dayOfWeek) << c.at;
            EXPECT_EQ(CFAbsoluteTimeGetDayOfYear(c.at, c.zone), c.dayOfYear) << c.at;
            EXPECT_EQ(CFAbsoluteTimeGetWeekOfYear(c.at, c.zone), c.week) << c.at;
        }
        EXPECT_TRUE(CFGregorianDateIsValid(g, kCFGregorianDateAllUnits)) << c.at;
        // Every case must also convert back to the same absolute time within a microsecond.
        EXPECT_NEAR(CFGregorianDateGetAbsoluteTime(g, c.zone), c.at, 1e-6) << c.at;
    }
    // Month 13 carries into the next year; day 0 is the last day of the month before.
    EXPECT_EQ(CFGregorianDateGetAbsoluteTime(CFGregorianDate{2025, 13, 1, 0, 0, 0}, nullptr), 788918400.0);
    // Day 0 of January 2026 is 31 December 2025, exactly one day before the month-13 result.
    EXPECT_EQ(CFGregorianDateGetAbsoluteTime(CFGregorianDate{2026, 1, 0, 0, 0, 0}, nullptr),
              788918400.0 - 86400);
    // 2021 is not a leap year, so 29 February is invalid; 2024 is a leap year, so it is valid.
    EXPECT_FALSE(CFGregorianDateIsValid(CFGregorianDate{2021, 2, 29, 0, 0, 0}, kCFGregorianDateAllUnits));
    EXPECT_TRUE(CFGregorianDateIsValid(CFGregorianDate{2024, 2, 29, 0, 0, 0}, kCFGregorianDateAllUnits));
}

TEST(CFGregorian, AddingAndDifferencesOfUnits) {
    CFTimeZoneRef helsinki = Zone("Europe/Helsinki");
    Owned oh{helsinki};
    // 2021-01-31 12:00 UTC plus one month is the last day of February.
    CFAbsoluteTime jan31 = CFGregorianDateGetAbsoluteTime(CFGregorianDate{2021, 1, 31, 12, 0, 0}, nullptr);
    CFGregorianDate feb = CFAbsoluteTimeGetGregorianDate(
        CFAbsoluteTimeAddGregorianUnits(jan31, nullptr, {0, 1, 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(feb.month, 2);
    EXPECT_EQ(feb.day, 28);
    // A day across the spring change in Helsinki is 23 hours long, and keeps the wall-clock time.
    CFAbsoluteTime before = CFGregorianDateGetAbsoluteTime(CFGregorianDate{2021, 3, 27, 12, 0, 0}, helsinki);
    CFAbsoluteTime after = CFAbsoluteTimeAddGregorianUnits(before, helsinki, {0, 0, 1, 0, 0, 0});
    // The clocks go forward that night, so one added day keeps 12:00 wall time yet spans only
    // 82800 seconds.
    EXPECT_EQ(after - before, 23 * 3600);

    CFAbsoluteTime from = CFGregorianDateGetAbsoluteTime(CFGregorianDate{2021, 1, 1, 0, 0, 0}, nullptr);
    CFAbsoluteTime to = CFGregorianDateGetAbsoluteTime(CFGregorianDate{2022, 7, 3, 10, 20, 30.5}, nullptr);
    // From 2021-01-01, one year gives 2022-01-01, six months give 07-01 and two days give 07-03,
    // which leaves 10:20:30.5.
    CFGregorianUnits u = CFAbsoluteTimeGetDifferenceAsGregorianUnits(to, from, nullptr, kCFGregorianAllUnits);
    EXPECT_EQ(u.years, 1);
    EXPECT_EQ(u.months, 6);
    EXPECT_EQ(u.days, 2);
    EXPECT_EQ(u.hours, 10);
    EXPECT_EQ(u.minutes, 20);
    EXPECT_NEAR(u.seconds, 30.5, 1e-6);
    CFGregorianUnits back =
        CFAbsoluteTimeGetDifferenceAsGregorianUnits(from, to, nullptr, kCFGregorianAllUnits);
    EXPECT_EQ(back.years, -1);
    EXPECT_EQ(back.months, -6);
    // The negative differences, added back to the later time, return to the earlier one.
    EXPECT_NEAR(CFAbsoluteTimeAddGregorianUnits(to, nullptr, back), from, 1e-6);
    CFGregorianUnits days =
        CFAbsoluteTimeGetDifferenceAsGregorianUnits(to, from, nullptr, kCFGregorianUnitsDays);
    // Counted in days only: 365 for 2021, plus 181 for January to June 2022, plus 2, gives 548.
    EXPECT_EQ(days.days, 548);
    EXPECT_EQ(days.years, 0);
}

TEST(CFDateFormatter, StylesInEnUS) {
    CFLocaleRef enUS = CFLocaleCreate(CFSTR("en_US"));
    CFTimeZoneRef utc = Zone("UTC");
    Owned ol{enUS}, oz{utc};
    struct Case {
        CFDateFormatterStyle date, time;
        const char* expected;
    } cases[] = {
        {kCFDateFormatterShortStyle, kCFDateFormatterNoStyle, "1/15/21"},
        {kCFDateFormatterMediumStyle, kCFDateFormatterNoStyle, "Jan 15, 2021"},
        {kCFDateFormatterLongStyle, kCFDateFormatterNoStyle, "January 15, 2021"},
        {kCFDateFormatterFullStyle, kCFDateFormatterNoStyle, "Friday, January 15, 2021"},
        {kCFDateFormatterNoStyle, kCFDateFormatterShortStyle, "2:05\u202fPM"},
        {kCFDateFormatterNoStyle, kCFDateFormatterMediumStyle, "2:05:09\u202fPM"},
        {kCFDateFormatterNoStyle, kCFDateFormatterNoStyle, ""},
    };
    for (const Case& c : cases) {
        CFDateFormatterRef f = CFDateFormatterCreate(enUS, c.date, c.time);
        ASSERT_TRUE(f);
        Owned of{f};
        // The zone is set to UTC so that the output does not depend on the machine's zone.
        CFDateFormatterSetProperty(f, kCFDateFormatterTimeZone, utc);
        EXPECT_EQ(Text(CFDateFormatterCreateStringWithAbsoluteTime(f, kWinter)),
                  QString::fromUtf8(c.expected));
        EXPECT_EQ(CFDateFormatterGetDateStyle(f), c.date);
    }
}

TEST(CFDateFormatter, PatternsZonesAndParsing) {
    CFLocaleRef enUS = CFLocaleCreate(CFSTR("en_US"));
    CFTimeZoneRef helsinki = Zone("Europe/Helsinki");
    CFTimeZoneRef gmt = Zone("GMT");
    CFDateFormatterRef f = CFDateFormatterCreate(enUS, kCFDateFormatterNoStyle, kCFDateFormatterNoStyle);
    Owned ol{enUS}, oh{helsinki}, og{gmt}, of{f};
    CFDateFormatterSetProperty(f, kCFDateFormatterTimeZone, helsinki);
    // CopyProperty returns an owned reference, so Owned releases it.
    Owned zone{CFDateFormatterCopyProperty(f, kCFDateFormatterTimeZone)};
    EXPECT_TRUE(CFEqual(zone.ref, helsinki));

    struct Case {
        const char* pattern;
        CFTimeZoneRef zone;
        const char* expected;
    } cases[] = {
        {"EEE, d MMM y H:mm:ss z", helsinki, "Fri, 15 Jan 2021 16:05:09 GMT+2"},
        {"EEE, d MMM y H:mm:ss z", gmt, "Fri, 15 Jan 2021 14:05:09 GMT"},
        {"LLLL", gmt, "January"},
        {"y-MM-dd'T'HH:mm:ss.SSS'Z'", gmt, "2021-01-15T14:05:09.007Z"},
        {"yyyy-MM-dd hh:mm:ss Z", helsinki, "2021-01-15 04:05:09 +0200"},
    };
    for (const Case& c : cases) {
        CFStringRef pattern = CFStringCreateWithQString(QString::fromUtf8(c.pattern));
        CFDateFormatterSetFormat(f, pattern);
        CFRelease(pattern);
        EXPECT_EQ(CFStringToQString(CFDateFormatterGetFormat(f)), QString::fromUtf8(c.pattern));
        CFDateFormatterSetProperty(f, kCFDateFormatterTimeZone, c.zone);
        EXPECT_EQ(Text(CFDateFormatterCreateStringWithAbsoluteTime(f, kWinter)),
                  QString::fromUtf8(c.expected));
    }

    // Strict parsing reads the pattern exactly; lenient parsing forgives case,
    // abbreviations and blanks.
    CFDateFormatterSetFormat(f, CFSTR("MMMM d, y H:mm:ss"));
    CFDateFormatterSetProperty(f, kCFDateFormatterTimeZone, gmt);
    CFAbsoluteTime at = -1;
    EXPECT_TRUE(
        CFDateFormatterGetAbsoluteTimeFromString(f, CFSTR("January 15, 2021 14:05:09"), nullptr, &at));
    // The pattern has no fraction field, so the result is kWinter without its .007 seconds.
    EXPECT_EQ(at, 632412309.0);
    // A lowercase, abbreviated month and the missing comma make strict parsing fail.
    EXPECT_FALSE(CFDateFormatterGetAbsoluteTimeFromString(f, CFSTR("jan 15 2021 14:05:09"), nullptr, &at));
    EXPECT_FALSE(CFDateFormatterGetAbsoluteTimeFromString(f, CFSTR("not a date"), nullptr, &at));
    CFDateFormatterSetProperty(f, kCFDateFormatterIsLenient, kCFBooleanTrue);
    // The copied property is the kCFBooleanTrue constant itself, which is not freed by releases.
    EXPECT_EQ(CFDateFormatterCopyProperty(f, kCFDateFormatterIsLenient), kCFBooleanTrue);
    at = -1;
    EXPECT_TRUE(CFDateFormatterGetAbsoluteTimeFromString(f, CFSTR("jan 15 2021 14:05:09"), nullptr, &at));
    EXPECT_EQ(at, 632412309.0);
    EXPECT_FALSE(CFDateFormatterGetAbsoluteTimeFromString(f, CFSTR("not a date"), nullptr, &at));

    // The parsed length comes back in the range.
    CFRange range = CFRangeMake(4, 100);
    EXPECT_TRUE(CFDateFormatterGetAbsoluteTimeFromString(f, CFSTR("at: January 15, 2021 14:05:09 and more"),
                                                         &range, &at));
    EXPECT_EQ(range.location, 4);
    EXPECT_EQ(range.length, 25);
    CFDateRef date = CFDateFormatterCreateDateFromString(f, CFSTR("January 15, 2021 14:05:09"), nullptr);
    Owned od{date};
    ASSERT_TRUE(date);
    EXPECT_EQ(CFDateGetAbsoluteTime(date), 632412309.0);

    Owned am{CFDateFormatterCopyProperty(f, kCFDateFormatterAMSymbol)};
    EXPECT_EQ(CFStringToQString(static_cast<CFStringRef>(am.ref)), "AM");
}

TEST(CFDateFormatter, TwentyFourHourTimeByLocale) {
    struct Case {
        const char* locale;
        bool uses24;
    } cases[] = {{"en_US", false}, {"en_GB", true}, {"de_DE", true}, {"fi_FI", true}, {"ko_KR", false}};
    for (const Case& c : cases) {
        CFStringRef id = CFStringCreateWithQString(QString::fromUtf8(c.locale));
        CFLocaleRef locale = CFLocaleCreate(id);
        Owned oi{id}, ol{locale};
        EXPECT_EQ(CFDateFormatterLocaleUses24HourTime(locale), c.uses24) << c.locale;
    }
    // The cached flag follows the user's locale once the caches are reset.
    {
        // EnvScope resets the caches, so CFDateFormatterUses24HourTimeDiaplay reads the new
        // LC_ALL.
        EnvScope lang("LC_ALL", "en_US.UTF-8");
        EXPECT_FALSE(CFDateFormatterUses24HourTimeDiaplay());
    }
    {
        EnvScope lang("LC_ALL", "de_DE.UTF-8");
        EXPECT_TRUE(CFDateFormatterUses24HourTimeDiaplay());
        Owned user{CFLocaleCopyCurrent_Mutex()};
        // The current locale's identifier drops the ".UTF-8" codeset, leaving "de_DE".
        EXPECT_EQ(static_cast<CFLocaleRef>(user.ref)->identifier(), "de_DE");
    }
}
