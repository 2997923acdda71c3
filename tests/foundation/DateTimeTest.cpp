/*
 * Checks writing and reading dates in each SS_TimeType layout, along with calendar and duration
 * helpers and the timecode text used for positions. ZoneScope pins TZ and LC_ALL and resets the
 * system locale, so every write and read in its scope sees the same zone and language; its
 * destructor restores both. The parameterised tests run every layout in UTC and in Helsinki:
 * Written formats a fixed time, GetAs_CFAbsoluteTime reads it back, and the read time must write
 * the same text. Other tests cover edge texts, layout recognition, fitting a pretty date to a
 * width, durations in words, and expiry and day rounding in the local zone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include <QLocale>

#include "foundation/CDHMSF.h"
#include "foundation/SS_TimeType.h"

namespace {

// 2021-01-15 14:05:09.007 UTC (afternoon in Helsinki) and 2021-07-15
// 06:05:09.25 UTC (summer, morning in Helsinki).
constexpr double kWinter = 632412309.007;
constexpr double kSummer = 648021909.25;

// A null value removes the variable rather than setting it empty; this is how a variable that was
// not set before gets restored.
void SetEnv(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Pins the zone (TZ) and the user's locale (en_US) and restores both after.
class ZoneScope {
public:
    ZoneScope(const char* zone, const char* locale = "en_US.UTF-8") {
        Save("TZ", i_tz, i_hadTz);
        Save("LC_ALL", i_lang, i_hadLang);
        SetEnv("TZ", zone);
        SetEnv("LC_ALL", locale);
        // Called after the variables change, so that the zone and locale set here take effect for
        // the calls that follow.
        CFLocaleResetSystem();
    }
    ~ZoneScope() {
        SetEnv("TZ", i_hadTz ? i_tz.c_str() : nullptr);
        // Resets again after restoring, so later tests see the old zone and locale.
        SetEnv("LC_ALL", i_hadLang ? i_lang.c_str() : nullptr);
        CFLocaleResetSystem();
    }

private:
    static void Save(const char* name, std::string& value, bool& had) {
        const char* v = std::getenv(name);
        had = v != nullptr;
        if (v) value = v;
    }
    std::string i_tz, i_lang;
    bool i_hadTz = false, i_hadLang = false;
};

SuperString Written(double t, SS_TimeType type, CFTimeZoneRef zone = nullptr) {
    SuperString s;
    // The third argument is 0 throughout these tests; a null zone writes in the current zone.
    s.Set(t, type, 0, zone);
    return s;
}

std::string Words(CFStringRef s) {
    std::string out = CFStringToQString(s).toStdString();
    // Takes ownership of s, so callers pass only a newly created string.
    CFRelease(s);
    return out;
}

struct Layout {
    SS_TimeType type;
    const char* utc;      // kWinter written in TZ=UTC
    const char* helsinki; // kWinter written in TZ=Europe/Helsinki
    double precision;     // of the time read back; 0: not compared
};

// In Helsinki kWinter is 16:05:09 (UTC+2), and the zone-following layouts show that. The JSON and
// ISO layouts stay in UTC, and the two Helsinki layouts write the same text in both zones.
const Layout kLayouts[] = {
    {kSS_Time_RFC822, "Fri, 15 Jan 2021 14:05:09 UTC", "Fri, 15 Jan 2021 16:05:09 GMT+2", 1},
    {kSS_Time_Long24, "January 15, 2021 14:05:09 PM UTC", "January 15, 2021 16:05:09 PM GMT+2", 1},
    {kSS_Time_Long12, "January 15, 2021 2:05:09 PM UTC", "January 15, 2021 4:05:09 PM GMT+2", 1},
    {kSS_Time_Log, "Friday, January 15, 2021 - 2:05 PM UTC", "Friday, January 15, 2021 - 4:05 PM GMT+2", 60},
    {kSS_Time_Stamp, "2021-01-15 14:05:09.007 +0000", "2021-01-15 16:05:09.007 +0200", 0.001},
    {kSS_Time_12Hour, "2:05 PM", "4:05 PM", 0},
    {kSS_Time_24Hour, "14:05", "16:05", 0},
    {kSS_Time_12Hour_US, "2:05 PM", "4:05 PM", 0},
    {kSS_Time_MonthDayYear, "1/15/2021", "1/15/2021", 0},
    {kSS_Time_YearMonthDay, "2021/1/15", "2021/1/15", 0},
    {kSS_Time_JSON, "/Date(1610719509007+0000)/", "/Date(1610719509007+0000)/", 0.001},
    // Always Helsinki time, with a 12-hour hour and no AM/PM.
    {kSS_Time_HelsinkiPacked, "20210115040509007", "20210115040509007", 0},
    {kSS_Time_Helsinki, "2021-01-15 04:05:09 +0200", "2021-01-15 04:05:09 +0200", 0},
    {kSS_Time_ISO8601, "2021-01-15T14:05:09.007Z", "2021-01-15T14:05:09.007Z", 0.001},
};

class DateTexts : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(DateTexts, EveryLayoutWrittenAndReadBack) {
    ZoneScope zone(GetParam());
    const bool helsinki = std::string(GetParam()) == "Europe/Helsinki";
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.type);
        // Only kWinter's text is compared with the table; both times are checked for a round trip.
        EXPECT_STREQ(Written(kWinter, l.type).utf8_cstr(), helsinki ? l.helsinki : l.utc);
        for (double t : {kWinter, kSummer}) {
            SuperString text = Written(t, l.type);
            // JSON counts from 1970, so subtracting 978307200 seconds from the value read moves it
            // to absolute time.
            double read = text.GetAs_CFAbsoluteTime(l.type, l.type == kSS_Time_JSON ? 978307200.0 : 0);
            // The read time must write the same text again, even for layouts that lose part of the
            // time.
            EXPECT_EQ(Written(read, l.type), text) << text.utf8_cstr();
            if (l.precision > 0) {
                // Layouts that keep whole seconds or minutes read back the time rounded down to
                // that step; for example, kWinter reads back as 632412309 at precision 1 and as
                // 632412300 at precision 60.
                EXPECT_NEAR(read, std::floor(t / l.precision) * l.precision, 1e-4);
            }
        }
    }
    // The Helsinki layouts read back whole while the hour in Helsinki is before noon.
    for (SS_TimeType type : {kSS_Time_HelsinkiPacked, kSS_Time_Helsinki}) {
        // kSummer is 06:05 UTC, which is 09:05 in Helsinki summer time, so the 12-hour hour loses
        // nothing; the unpacked layout drops the milliseconds, hence the floor. kWinter is 16:05
        // in Helsinki, written as 04 and read back 12 hours early, which is why both layouts have
        // precision 0.
        double expected = type == kSS_Time_Helsinki ? std::floor(kSummer) : kSummer;
        EXPECT_NEAR(Written(kSummer, type).GetAs_CFAbsoluteTime(type, 0), expected, 1e-4);
    }
}

TEST_P(DateTexts, StyleLayoutsAreWrittenOnly) {
    ZoneScope zone(GetParam());
    const bool helsinki = std::string(GetParam()) == "Europe/Helsinki";
    struct Case {
        SS_TimeType type;
        const char* utcText;
        const char* helsinkiText;
    } cases[] = {
        {kSS_Time_LongStyle, "January 15, 2021 at 2:05:09\u202fPM UTC",
         "January 15, 2021 at 4:05:09\u202fPM GMT+2"},
        {kSS_Time_Pretty_Full, "Friday, January 15, 2021 at 2:05\u202fPM",
         "Friday, January 15, 2021 at 4:05\u202fPM"},
        {kSS_Time_Pretty_Long, "January 15, 2021 at 2:05\u202fPM", "January 15, 2021 at 4:05\u202fPM"},
        {kSS_Time_Pretty_Medium, "Jan 15, 2021, 2:05\u202fPM", "Jan 15, 2021, 4:05\u202fPM"},
        {kSS_Time_Pretty_Short, "1/15/21, 2:05\u202fPM", "1/15/21, 4:05\u202fPM"},
        {kSS_Time_Pretty_Date, "1/15/21", "1/15/21"},
        {kSS_Time_UserHour, "2:05 PM", "4:05 PM"},
    };
    for (const Case& c : cases) {
        SuperString text = Written(kWinter, c.type);
        EXPECT_STREQ(text.utf8_cstr(), helsinki ? c.helsinkiText : c.utcText) << c.type;
        // No pattern to read them with: 0, the time of no date.
        EXPECT_EQ(text.GetAs_CFAbsoluteTime(c.type), 0) << c.type;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTexts, testing::Values("UTC", "Europe/Helsinki"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "UTC" ? std::string("UTC")
                                                                     : std::string("Helsinki");
                         });

TEST(DateTexts, ExamplesAndEdges) {
    ZoneScope zone("Europe/Helsinki");
    // "/Date(...)/" counts milliseconds since 1970.
    SuperString json = Written(0, kSS_Time_JSON);
    // Absolute time 0 is 978307200000 ms after 1970.
    EXPECT_STREQ(json.utf8_cstr(), "/Date(978307200000+0000)/");
    // The second argument is subtracted from the seconds read: 978307200 − 978307200 = 0, and with
    // 0 the seconds since 1970 come back unchanged.
    EXPECT_EQ(json.GetAs_CFAbsoluteTime(kSS_Time_JSON, 978307200.0), 0);
    EXPECT_EQ(json.GetAs_CFAbsoluteTime(kSS_Time_JSON, 0), 978307200.0);
    // Only the milliseconds count, whatever the offset.
    EXPECT_NEAR(SuperString("/Date(1610719509007-0500)/").GetAs_CFAbsoluteTime(kSS_Time_JSON, 978307200.0),
                kWinter, 1e-6);
    // 12.5 − 2.5 = 10; text that is not a number reads as 0.
    EXPECT_EQ(SuperString("12.5").GetAs_CFAbsoluteTime(kSS_Time_Seconds, 2.5), 10);
    EXPECT_EQ(SuperString("garbage").GetAs_CFAbsoluteTime(kSS_Time_Seconds), 0);

    // ISO texts ending in Z are read by the time-stamp layout as UTC.
    const double june = 644241600.0; // 2021-06-01 12:00:00 UTC
    EXPECT_EQ(SuperString("2021-06-01T12:00:00Z").GetAs_CFAbsoluteTime(kSS_Time_Stamp), june);
    EXPECT_EQ(SuperString("2021-06-01 12:00:00.000 -0000").GetAs_CFAbsoluteTime(kSS_Time_Stamp), june);
    // Without an offset, local time of the date itself: summer and winter alike.
    EXPECT_EQ(SuperString("2021-06-01 15:00:00").GetAs_CFAbsoluteTime(kSS_Time_Stamp), june);
    EXPECT_EQ(SuperString("2021-01-15 16:05:09").GetAs_CFAbsoluteTime(kSS_Time_Stamp), std::floor(kWinter));
    // The Helsinki layout reads 03:00 as 00:00 UTC, twelve hours before june.
    EXPECT_EQ(SuperString("2021-06-01 03:00:00").GetAs_CFAbsoluteTime(kSS_Time_Helsinki), june - 12 * 3600);
    EXPECT_EQ(SuperString("2021-01-15 04:05:09").GetAs_CFAbsoluteTime(kSS_Time_Helsinki),
              std::floor(kWinter) - 12 * 3600);
    EXPECT_EQ(SuperString("not a date").GetAs_CFAbsoluteTime(kSS_Time_RFC822), 0);
    EXPECT_EQ(SuperString("").GetAs_CFAbsoluteTime(kSS_Time_ISO8601), 0);

    // Type 13 ignores the zone passed in.
    CFTimeZoneRef utc = CFTimeZoneCopyGMT();
    // With a GMT zone the stamp writes +0000 even in Helsinki, while the packed Helsinki layout
    // writes the same text as it does without a zone.
    EXPECT_STREQ(Written(kWinter, kSS_Time_HelsinkiPacked, utc).utf8_cstr(), "20210115040509007");
    EXPECT_STREQ(Written(kWinter, kSS_Time_Stamp, utc).utf8_cstr(), "2021-01-15 14:05:09.007 +0000");
    CFRelease(utc);
    // A layout without a pattern writes nothing.
    EXPECT_STREQ(Written(kWinter, kSS_Time_Seconds).utf8_cstr(), "");
}

TEST(DateTexts, LongFractionsOfASecondReadAsMilliseconds) {
    ZoneScope zone("UTC");
    const double at = 313458750.111; // 2010-12-07 23:52:30.111 UTC
    const std::string ones35(35, '1'), ones11(11, '1');
    struct Case {
        SS_TimeType type;
        std::string text;
        double expected;
    };
    // Digits after the first three are dropped, not rounded: .1119 reads as .111, and sixty nines
    // read as .999, which is 0.888 past at.
    const Case cases[] = {
        {kSS_Time_ISO8601, "2010-12-07T23:52:30." + ones35 + "Z", at},
        {kSS_Time_ISO8601, "2010-12-07T23:52:30." + ones11 + "Z", at},
        {kSS_Time_ISO8601, "2010-12-07T23:52:30.1119Z", at},
        {kSS_Time_Stamp, "2010-12-07 23:52:30." + ones35 + " +0000", at},
        {kSS_Time_Stamp, "2010-12-07 23:52:30." + ones11 + " +0000", at},
        {kSS_Time_Stamp, "2010-12-07 23:52:30." + std::string(60, '9') + " +0000", at + 0.888},
        // Lenient reading takes a blank for the point.
        {kSS_Time_Stamp, "2010-12-07 23:52:30 " + ones35 + " +0000", at},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SuperString(c.text.c_str()).GetAs_CFAbsoluteTime(c.type), c.expected, 1e-6) << c.text;
}

TEST(DateTexts, TwelveOrTwentyFourHoursFollowTheUser) {
    {
        ZoneScope zone("UTC", "de_DE.UTF-8");
        // The German locale uses a 24-hour clock, and the US one a 12-hour clock with AM/PM.
        EXPECT_STREQ(Written(kWinter, kSS_Time_UserHour).utf8_cstr(), "14:05");
    }
    ZoneScope zone("UTC", "en_US.UTF-8");
    EXPECT_STREQ(Written(kWinter, kSS_Time_UserHour).utf8_cstr(), "2:05 PM");
}

TEST(DateTexts, RecognisedLayouts) {
    // JSON needs the closing ")/" but not the offset; ISO 8601 needs the T, a two-digit month,
    // seconds and a closing Z, with or without milliseconds.
    struct Case {
        const char* text;
        SS_TimeType type;
    } cases[] = {
        {"/Date(0+0000)/", kSS_Time_JSON},          {"/Date(0)/", kSS_Time_JSON},
        {"/Date(0+0000)", kSS_Time_None},           {"2021-01-15T14:05:09.007Z", kSS_Time_ISO8601},
        {"2021-01-15T14:05:09Z", kSS_Time_ISO8601}, {"2021-01-15T14:05:09", kSS_Time_None},
        {"2021-01-15 14:05:09Z", kSS_Time_None},    {"2021-1-15T14:05:09Z", kSS_Time_None},
        {"2021-01-15T14:05", kSS_Time_None},        {"", kSS_Time_None},
    };
    for (const Case& c : cases) EXPECT_EQ(SuperString(c.text).GetTimeType(), c.type) << c.text;
}

TEST(DateTexts, BestPrettyDateFitsTheWidth) {
    ZoneScope zone("UTC");
    CFDateRef date = CFDateCreate(kWinter);
    // Width is counted in UTF-16 units.
    auto width = [](const SuperString& s) { return static_cast<double>(s.utf16_size()); };
    SuperString s;
    // Forms are tried from the longest. A limit of 1000 takes the full form. 21 is exactly the
    // length of the medium form "Jan 15, 2021, 2:05 PM" with its narrow space, so the longer long
    // form is passed over.
    s.GetBestPrettyDate(date, 1000, width);
    EXPECT_EQ(s, Written(kWinter, kSS_Time_Pretty_Full));
    s.GetBestPrettyDate(date, 21, width);
    EXPECT_EQ(s, Written(kWinter, kSS_Time_Pretty_Medium));
    // Nothing fits: the short date all the same.
    s.GetBestPrettyDate(date, 1, width);
    EXPECT_EQ(s, Written(kWinter, kSS_Time_Pretty_Date));
    struct FakeMetrics {
        double horizontalAdvance(const QString& s) const { return s.size() * 10.0; }
    } metrics;
    Rect narrow{0, 0, 10, 5};
    // This overload measures with the metrics, 10 per character here, against the rectangle's
    // width, and no form fits it.
    s.GetBestPrettyDate(date, narrow, metrics);
    EXPECT_EQ(s, Written(kWinter, kSS_Time_Pretty_Date));
    CFRelease(date);
}

TEST(Durations, InWords) {
    // Fields are years, months, days, hours, minutes and seconds. Below 90 minutes in all, hours
    // fold into minutes: 1 h 15 m is 75 Minutes, while 1 h 30 m stays in hours. A day plus 30
    // minutes shows the remainder as 0.5 Hours.
    struct Case {
        CFGregorianUnits units;
        const char* words;
    } cases[] = {
        {{0, 0, 2, 6, 0, 0}, "2 Days 6 Hours"},
        {{1, 6, 0, 0, 0, 0}, "1 Year 6 Months"},
        {{0, 0, 0, 0, 0, 45}, "45 Seconds"},
        {{0, 0, 0, 1, 15, 0}, "75 Minutes"},
        {{0, 0, 0, 1, 29, 30}, "89 Minutes 30 Seconds"},
        {{0, 0, 0, 1, 30, 0}, "1 Hour 30 Minutes"},
        {{0, 0, 0, 0, 0, 0}, "0 Seconds"},
        {{0, 0, 0, 0, 0, 1}, "1 Second"},
        {{0, 0, 0, 0, 0, 1.5}, "1.5 Seconds"},
        {{0, 0, 1, 0, 0, 0}, "1 Day"},
        {{0, 0, 1, 1, 0, 0}, "1 Day 1 Hour"},
        {{0, 0, 1, 0, 30, 0}, "1 Day 0.5 Hours"},
        {{0, 2, 15, 0, 0, 0}, "2 Months 15 Days"},
        {{3, 0, 0, 0, 0, 0}, "3 Years"},
        {{0, 0, 0, 0, 2, 0}, "2 Minutes"},
        // A remainder that shows as 0 is left out.
        {{0, 0, 2, 0, 0, 20}, "2 Days"},
    };
    for (const Case& c : cases) EXPECT_EQ(Words(CFGregorianUnitsCopyString(c.units)), c.words) << c.words;

    ZoneScope zone("UTC");
    // 26 hours splits into a day and 2 hours, while 80 minutes stays in minutes.
    EXPECT_EQ(Words(CFTimeIntervalCopyString(26 * 3600)), "1 Day 2 Hours");
    EXPECT_EQ(Words(CFTimeIntervalCopyString(80 * 60)), "80 Minutes");
    EXPECT_EQ(Words(CFTimeIntervalCopyString(45)), "45 Seconds");
}

TEST(Durations, UnitNames) {
    // The first argument is a calendar unit flag and the second chooses the plural; a value with
    // two flags, or one this function does not name, gives empty text.
    EXPECT_EQ(Words(CFCalendarCopyUnitString(8, false)), "Month");
    EXPECT_EQ(Words(CFCalendarCopyUnitString(16, true)), "Days");
    EXPECT_EQ(Words(CFCalendarCopyUnitString(128, false)), "Second");
    EXPECT_EQ(Words(CFCalendarCopyUnitString(12, false)), ""); // two units: asserts
    EXPECT_EQ(Words(CFCalendarCopyUnitString(2, false)), "");
}

TEST(CalendarHelpers, InTheDefaultZone) {
    ZoneScope zone("Europe/Helsinki");
    // 2026-01-01 00:00 in Helsinki is 2025-12-31 22:00 UTC.
    EXPECT_EQ(CFAbsoluteTimeCreateExpiryFromMonthYear(12, 2025), 788918400.0 - 7200);
    EXPECT_EQ(CFAbsoluteTimeCreateExpiryFromMonthYear(6, 2021), 646790400.0 - 10800);
    double t = kWinter;
    // Rounding down writes the start of the local day back through the pointer and also returns
    // it.
    EXPECT_EQ(CFAbsoluteTime_RoundDown_Day(&t), 632354400.0); // 2021-01-15 00:00 Helsinki
    EXPECT_EQ(t, 632354400.0);
    t = kWinter;
    // Rounding up gives the last whole second of the same local day, 86399 seconds after its
    // start.
    EXPECT_EQ(CFAbsoluteTime_RoundUp_Day(&t), 632354400.0 + 86399);
    CFGregorianDate g = CFAbsoluteTimeConvertToGregorian(kWinter);
    EXPECT_EQ(g.hour, 16);
    EXPECT_NEAR(CFAbsoluteTimeCreateFromGregorian(g, false), kWinter, 1e-6);
    // With true the fields are read as UTC, so the Helsinki hour 16 lands two hours later.
    EXPECT_NEAR(CFAbsoluteTimeCreateFromGregorian(g, true), kWinter + 7200, 1e-6);
    EXPECT_TRUE(CFAbsoluteTimeExpired(kWinter));
    EXPECT_FALSE(CFAbsoluteTimeExpired(CFAbsoluteTimeGetCurrent() + 3600));
    EXPECT_TRUE(CFGregorianDateExpired(g));
    EXPECT_GE(CFTimeZoneGetCurrentYear(), 2024);

    // A null zone still gives a dictionary.
    CFDictionaryRef dict = CFTimeZoneCopyDict(nullptr);
    CFRelease(dict);
    CFTimeZoneRef helsinki = CFTimeZoneCopyCurrent_Mutex();
    dict = CFTimeZoneCopyDict(helsinki);
    EXPECT_EQ(CFStringToQString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("name")))),
              "Europe/Helsinki");
    auto hours = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("zone_offset")));
    bool dst = CFDictionaryGetValue(dict, CFSTR("is_dst")) == kCFBooleanTrue;
    ASSERT_TRUE(hours);
    // zone_offset is in hours: 2 in winter and 3 in summer.
    EXPECT_EQ(hours->asDouble(), dst ? 3.0 : 2.0);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("display_name")), nullptr);
    CFRelease(dict);
    CFRelease(helsinki);
}

TEST(CalendarHelpers, DatesLongDatesAndOrder) {
    EXPECT_EQ(CFDateCreateWithLongDateTime(0), nullptr);
    // 3061152000 is the long date that maps to absolute time 0, and converting back gives it
    // again; a long date of 0 gives no date.
    CFDateRef d = CFDateCreateWithLongDateTime(3061152000LL);
    ASSERT_TRUE(d);
    EXPECT_EQ(CFDateGetAbsoluteTime(d), 0);
    EXPECT_EQ(CFDateToLongDateTime(d), 3061152000LL);
    EXPECT_EQ(CFDateToLongDateTime(nullptr), 0);
    CFDateRef later = CFDateCreate(10);
    EXPECT_TRUE(CFDateLess(d, later));
    // A null date sorts after every date and equals only another null.
    EXPECT_TRUE(CFDateLess(later, nullptr));
    EXPECT_FALSE(CFDateLess(nullptr, later));
    EXPECT_TRUE(CFDateEqual(nullptr, nullptr));
    EXPECT_FALSE(CFDateEqual(d, nullptr));
    EXPECT_EQ(CFDateCompare(nullptr, d), kCFCompareGreaterThan);
    CFRelease(d);
    CFRelease(later);

    // Month names come from Qt's default locale, which is set to US English here and reset
    // afterwards.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    CFArrayRef months = CFLocaleCreateMonthArray();
    ASSERT_EQ(CFArrayGetCount(months), 12);
    EXPECT_EQ(CFStringToQString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(months, 0))), "January");
    EXPECT_EQ(CFStringToQString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(months, 11))), "December");
    CFRelease(months);
    QLocale::setDefault(QLocale::system());

    SuperString token(CFStrCreateWithCurAbsTime(), false);
    EXPECT_TRUE(token.IsNumeric()) << token.utf8_cstr();
    // The second tick count must not be lower than the first.
    SInt64 a = CFTickCount(), b = CFTickCount();
    EXPECT_GE(a, 216000);
    EXPECT_GE(b, a);
}

TEST(CalendarHelpers, TimeCodePositions) {
    CDHMSF second;
    second.Set(75);
    char buf[kTimeCodeBufferSize];
    // TimeToString takes records: 301 is one second, written in layout 3, plus ".1" for the one
    // record left over.
    EXPECT_EQ(TimeToString(301), SuperString(CopyMSFToC(second, buf, 3)) + ".1");
    for (int t : {0, 3, 301, 18000 + 7, 1080000 + 299})
        EXPECT_EQ(StringToTime(TimeToString(t)), t) << TimeToString(t).utf8_cstr();
    // 82 days still fit; from 83 days on the time stays at the largest one.
    EXPECT_EQ(StringToTime(SuperString("7084800:")), 82 * 25920000);
    for (const char* text : {"9310114:", "9999999999:", "99999999:59:74.3"})
        EXPECT_EQ(StringToTime(SuperString(text)), INT_MAX) << text;
}
