/*
 * Checks CDHMSF, a signed time split into days, hours, minutes, seconds, frames and records. The
 * tests show 75 frames to a second and 4 records to a frame, so 300 records make a second. Values
 * are built from text, from seconds, from frame or record counts and from a packed
 * hours-minutes-seconds-frames word. Same compares them field by field and prints both sides
 * through PrintTo on failure. Later tests cover totals, arithmetic with carries and signs, and the
 * timecode texts that CopyMSFToC writes for each layout number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "foundation/CDHMSF.h"
#include "foundation/SuperString.h"

// Declared here so that the spelled-out layout can be compared with the words this function gives
// for the same number of seconds.
CFStringRef CFTimeIntervalCopyString(double seconds);

void PrintTo(const CDHMSF& t, std::ostream* os) {
    *os << (t.i_negB ? "-" : "") << t.days << "d " << int(t.hours) << "h " << int(t.minutes) << "m "
        << int(t.seconds) << "s " << int(t.frames) << "f " << int(t.records) << "r";
}

namespace {

struct Fields {
    bool neg;
    int d, h, m, s, f, r;
};

// Casts each field to the width CDHMSF stores, so an out-of-range test value would wrap here
// rather than in the code under test.
CDHMSF Make(const Fields& x) {
    CDHMSF t;
    t.i_negB = x.neg;
    t.days = UInt16(x.d);
    t.hours = UInt8(x.h);
    t.minutes = UInt8(x.m);
    t.seconds = UInt8(x.s);
    t.frames = UInt8(x.f);
    t.records = UInt8(x.r);
    return t;
}

::testing::AssertionResult Same(const CDHMSF& t, const Fields& x) {
    const CDHMSF want = Make(x);
    if (t.i_negB == want.i_negB && t.days == want.days && t.hours == want.hours &&
        t.minutes == want.minutes && t.seconds == want.seconds && t.frames == want.frames &&
        t.records == want.records)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << ::testing::PrintToString(t) << ", want " << ::testing::PrintToString(want);
}

// CopyMSFToC returns the buffer it wrote into; the text is copied into the std::string before the
// buffer goes out of scope.
std::string Text(const CDHMSF& t, kTimeCodeType type) {
    char buffer[kTimeCodeBufferSize];
    EXPECT_EQ(CopyMSFToC(t, buffer, type), buffer);
    return buffer;
}

} // namespace

TEST(CDHMSF, ParsesFromTheRight) {
    struct Case {
        const char* text;
        Fields want;
    } cases[] = {
        {"01:02:03.2", {false, 0, 0, 1, 2, 3, 2}},
        {"3", {false, 0, 0, 0, 0, 3, 0}},
        {"12.3", {false, 0, 0, 0, 0, 12, 3}},
        {"1:02:03:04", {false, 0, 0, 2, 3, 4, 0}}, // the leading field is ignored
        {"75:00:00", {false, 0, 1, 15, 0, 0, 0}},  // minutes carry into hours
        {"-0:01:00", {true, 0, 0, 0, 1, 0, 0}},
        {"1440:00:00", {false, 1, 0, 0, 0, 0, 0}},
        {"0:0:75", {false, 0, 0, 0, 1, 0, 0}},
        {"0:0:0.5", {false, 0, 0, 0, 0, 1, 1}}, // records carry into frames
        {".3", {false, 0, 0, 0, 0, 0, 3}},
        {" 7: 5", {false, 0, 0, 0, 7, 5, 0}},
        {"1:xx:05", {false, 0, 0, 1, 0, 5, 0}}, // unreadable fields count as 0
        {"12abc:30", {false, 0, 0, 0, 12, 30, 0}},
        {"abc", {false, 0, 0, 0, 0, 0, 0}},
        {"", {false, 0, 0, 0, 0, 0, 0}},
        {"0:0:-5", {false, 0, 0, 0, 0, 0, 0}}, // a negative sum never wraps
        {"--5", {true, 0, 0, 0, 0, 0, 0}},
    };
    // Fields are read from the right. For example, "75:00:00" gives frames 0, seconds 0 and
    // minutes 75, and the 75 minutes carry into 1 hour 15 minutes; "1440:00:00" carries all the
    // way up to 1 day.
    for (const Case& c : cases) EXPECT_TRUE(Same(CDHMSF(c.text), c.want)) << c.text;
    // A null text gives the zero value, just like the empty one.
    EXPECT_TRUE(Same(CDHMSF(static_cast<const char*>(nullptr)), {false, 0, 0, 0, 0, 0, 0}));
    // Huge fields saturate instead of overflowing.
    const CDHMSF huge("99999999999999999999:0:0");
    EXPECT_LT(huge.hours, 24);
    EXPECT_LT(huge.minutes, 60);
}

// Seconds become records rounded to the nearest. 0.0016666 s is 0.49998 records and drops to 0,
// while 0.0017 s is 0.51 and becomes 1. -2.5 s is 750 records, that is 2 seconds and 150 records,
// which split into 37 frames and 2 records with the sign set.
TEST(CDHMSF, FromSecondsRoundsHalfARecordUp) {
    struct Case {
        double seconds;
        Fields want;
    } cases[] = {
        {1.0, {false, 0, 0, 0, 1, 0, 0}},
        {0.0016666, {false, 0, 0, 0, 0, 0, 0}},
        {0.0017, {false, 0, 0, 0, 0, 0, 1}},
        {-2.5, {true, 0, 0, 0, 2, 37, 2}},
        {0.0, {false, 0, 0, 0, 0, 0, 0}},
        {3661.5, {false, 0, 1, 1, 1, 37, 2}},
        {86400.0 * 2 + 1, {false, 2, 0, 0, 1, 0, 0}},
        {std::nan(""), {false, 0, 0, 0, 0, 0, 0}},
    };
    // NaN gives the zero value.
    for (const Case& c : cases) EXPECT_TRUE(Same(CDHMSF(c.seconds), c.want)) << c.seconds;
}

TEST(CDHMSF, SettersSplitAndKeepTheSign) {
    CDHMSF t(-1.0);
    t.records = 3;
    // Set counts frames: 75 frames make 1 second, and 6480000 = 86400 × 75 make a day.
    t.Set(75);
    EXPECT_TRUE(Same(t, {true, 0, 0, 0, 1, 0, 0})); // records cleared, sign kept
    t.Set(6480000);
    EXPECT_TRUE(Same(t, {true, 1, 0, 0, 0, 0, 0}));
    // 3 days, then 23 hours at 270000 frames each, 59 minutes at 4500, 59 seconds at 75, and 74
    // frames: the largest frame count below 4 days, split back with no carry.
    t.Set(6480000ull * 3 + 270000 * 23 + 4500 * 59 + 75 * 59 + 74);
    EXPECT_TRUE(Same(t, {true, 3, 23, 59, 59, 74, 0}));

    CDHMSF u;
    // The packed word holds one field per byte, from hours in the top byte down to frames in the
    // lowest.
    u.Set_HMSF(0x01020304);
    EXPECT_TRUE(Same(u, {false, 0, 1, 2, 3, 4, 0}));
    u.Set_HMSF(0x00003B4B); // 59 seconds and 75 frames carry
    EXPECT_TRUE(Same(u, {false, 0, 0, 1, 0, 0, 0}));
    u.Set_HMSF(0x18000000); // 24 hours
    EXPECT_TRUE(Same(u, {false, 1, 0, 0, 0, 0, 0}));

    // Set_Records counts records: 25920000 is a day and 18000 a minute, and the last 7 records
    // split into 1 frame and 3 records.
    u.Set_Records(25920000 + 18000 + 7);
    EXPECT_TRUE(Same(u, {false, 1, 0, 1, 0, 1, 3}));
}

TEST(CDHMSF, TotalsInRecordsAndSeconds) {
    const CDHMSF t = Make({false, 1, 2, 3, 4, 5, 2});
    // 1 day, 2 hours, 3 minutes, 4 seconds, 5 frames and 2 records total 28135222 records;
    // dividing by 300 gives the seconds.
    const UInt32 expected = 25920000u + 2 * 1080000u + 3 * 18000u + 4 * 300u + 5 * 4u + 2u;
    EXPECT_EQ(t.Get_Records(), expected);
    EXPECT_DOUBLE_EQ(t.GetAs_CFTimeInterval(), expected / 300.0);
    CDHMSF back;
    back.Set_Records(t.Get_Records());
    EXPECT_TRUE(Same(back, {false, 1, 2, 3, 4, 5, 2}));

    // A negative value is reported and then counted by its magnitude.
    const CDHMSF neg(-2.5);
    // Get_Records drops the sign, so 2.5 s is 750 records either way, while the interval keeps the
    // sign.
    EXPECT_EQ(neg.Get_Records(), 750u);
    EXPECT_DOUBLE_EQ(neg.GetAs_CFTimeInterval(), -2.5);
}

TEST(CDHMSF, ArithmeticCarriesAndSigns) {
    const CDHMSF almost = Make({false, 0, 0, 0, 59, 74, 3});
    const CDHMSF record = Make({false, 0, 0, 0, 0, 0, 1});
    // 59 s 74 f 3 r plus one record carries through records, frames and seconds into 1 minute.
    EXPECT_TRUE(Same(almost + record, {false, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(Same(Make({false, 0, 23, 59, 59, 74, 3}) + record, {false, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Same(CDHMSF("1:00:00") - record, {false, 0, 0, 0, 59, 74, 3}));
    EXPECT_TRUE(Same(CDHMSF("5:00:00") - CDHMSF("5:00:00"), {false, 0, 0, 0, 0, 0, 0}));

    // Taking a larger value away gives its negative difference, not a wrapped total.
    EXPECT_TRUE(Same(CDHMSF(1.0) - CDHMSF(2.5), {true, 0, 0, 0, 1, 37, 2}));
    EXPECT_DOUBLE_EQ((CDHMSF(1.0) - CDHMSF(2.5)).GetAs_CFTimeInterval(), -1.5);

    // Totals past 32 bits wrap.
    CDHMSF top;
    // The largest 32-bit record count; one more record gives 0.
    top.Set_Records(4294967295ull);
    EXPECT_EQ((top + record).Get_Records(), 0u);
}

TEST(CDHMSF, TimeCodeTexts) {
    // The names spell out the fields; for example, h1m2s3f40 is 1 hour, 2 minutes, 3 seconds and
    // 40 frames.
    const CDHMSF m1s37f40 = Make({false, 0, 0, 1, 37, 40, 0});
    const CDHMSF h1m2s3f40 = Make({false, 0, 1, 2, 3, 40, 0});
    const CDHMSF h2s5 = Make({false, 0, 2, 0, 5, 0, 0});
    const CDHMSF h2s5f40 = Make({false, 0, 2, 0, 5, 40, 0});
    const CDHMSF d1 = Make({false, 1, 2, 3, 4, 5, 3});
    const CDHMSF s59f40 = Make({false, 0, 0, 0, 59, 40, 0});
    const CDHMSF h1s59f40 = Make({false, 0, 1, 0, 59, 40, 0});
    const CDHMSF m1s5 = Make({false, 0, 0, 1, 5, 0, 0});
    const CDHMSF neg5 = Make({true, 0, 0, 0, 5, 0, 0});
    // Layout 0 rounds to the nearest second and shows hours below two as minutes: 1:37 with 40 of
    // 75 frames shows as 1:38, and 1 hour 2 minutes as 62:04. Layout 2 switches to h:mm:ss from
    // one hour. Layout 3 adds frames, and layout 4 writes frames as thousandths, 40/75 = .533.
    struct Case {
        CDHMSF value;
        kTimeCodeType type;
        const char* text;
    } cases[] = {
        {m1s37f40, 0, "1:38"},
        {m1s37f40, 3, "01:37:40"},
        {m1s37f40, 4, "01:37.533"},
        {m1s37f40, 2, "1:38"},
        {h1m2s3f40, 0, "62:04"},
        {h1m2s3f40, 2, "1:02:03"},
        {h1m2s3f40, 3, "62:03:40"},
        {h1m2s3f40, 4, "62:3.533"},
        {h1m2s3f40, 9, "62:04"}, // unknown layouts as 0
        {h2s5, 0, "2:00:05"},
        {h2s5, 3, "02:00:05:00"},
        {h2s5, 4, "02:00:05:00"},
        {h2s5f40, 0, "2:00:05"}, // not rounded from two hours on
        {h2s5f40, 2, "2:00:05"},
        {d1, 0, "1:02:03:04"},
        {d1, 2, "1:02:03:04"},
        {d1, 3, "01:02:03:04:05"},
        {d1, 4, "01:02:03:04:05"},
        {s59f40, 0, "1:00"},
        {s59f40, 2, "1:00"},
        {h1s59f40, 0, "61:00"},
        {h1s59f40, 2, "1:00:59"},
        {m1s5, 4, "01:5.000"}, // the seconds of layout 4 are not padded
        {Make({false, 0, 0, 0, 0, 37, 3}), 0, "0:00"},
        {neg5, 0, "-0:05"},
        {neg5, 3, "-00:05:00"},
        {CDHMSF(), 0, "0:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.value, c.type), c.text) << ::testing::PrintToString(c.value) << " type " << c.type;
}

TEST(CDHMSF, SpelledOutText) {
    // 3723 seconds is 1 hour 2 minutes 3 seconds, the same value as t.
    const CDHMSF t = Make({false, 0, 1, 2, 3, 0, 0});
    const SuperString words(CFTimeIntervalCopyString(3723.0), false);
    EXPECT_EQ(Text(t, 1), words.utf8_cstr());
    // One sign only, in front of the words of the magnitude.
    EXPECT_EQ(Text(Make({true, 0, 1, 2, 3, 0, 0}), 1), "-" + Text(t, 1));
}
