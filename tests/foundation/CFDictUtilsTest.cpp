/*
 * Checks the raw dictionary, array, number and date helpers. Each setter stores a CF value under a
 * C-string key, and each getter reads it back or answers its default when the key is missing or
 * holds another kind of value. The RawDictTest fixture gives every dictionary test a fresh mutable
 * dictionary and releases it afterwards. Rectangles, colours and colour-table entries are stored
 * as small dictionaries of SInt64 numbers, and the tests check both these records and how the
 * getters fill in missing keys. Failed type checks are seen in the log text that Capture returns,
 * and bad colour-entry indexes in the status that ThrownStatus reports.
 */
#include <gtest/gtest.h>

#include "support/TestHelpers.h"

#include <functional>
#include <string>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CFDictUtils.h"
#include "platform/cf/CFNumber.h"

namespace {

// Answers 0 for anything that is not a number, so a value of the wrong kind fails the comparison
// with a real number type.
CFNumberType NumberTypeOf(CFTypeRef value) {
    CFNumberRef n = CFCast<CFNumberObj>(value);
    return n ? CFNumberGetType(n) : static_cast<CFNumberType>(0);
}

// -999 marks a value that is not a number.
SInt64 IntOf(CFTypeRef value) {
    CFNumberRef n = CFCast<CFNumberObj>(value);
    return n ? n->asInt64() : -999;
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

class RawDictTest : public testing::Test {
protected:
    // A nonzero result means the dictionary was not made, and the test stops before it uses it.
    void SetUp() override { ASSERT_EQ(CFDictionaryCreate(&i_dict), 0); }
    void TearDown() override { CFRelease(i_dict); }
    CFMutableDictionaryRef i_dict = nullptr;
};

} // namespace

TEST(RawNumbers, CreationKeepsTheBits) {
    // 0xFFFFFFFF is kept as an SInt32 with the same bits and reads back as -1; the 64-bit all-ones
    // value reads back as -1 in the same way.
    ScCFReleaser<CFNumberRef> u32(CFNumberCreateWithUInt32(0xFFFFFFFFu));
    EXPECT_EQ(CFNumberGetType(u32), kCFNumberSInt32Type);
    EXPECT_EQ(u32.Get()->asInt64(), -1);
    ScCFReleaser<CFNumberRef> u64(CFNumberCreateWithUInt64(0xFFFFFFFFFFFFFFFFull));
    EXPECT_EQ(CFNumberGetType(u64), kCFNumberSInt64Type);
    EXPECT_EQ(u64.Get()->asInt64(), -1);
    ScCFReleaser<CFNumberRef> f(CFNumberCreateWithFloat(0.5f));
    EXPECT_EQ(CFNumberGetType(f), kCFNumberFloat32Type);
    ScCFReleaser<CFNumberRef> d(CFNumberCreateWithDouble(2.25));
    EXPECT_EQ(CFNumberToDouble(d.Get()), 2.25);
    ScCFReleaser<CFNumberRef> i(CFNumberCreateWithSInt32(-5));
    EXPECT_EQ(CFNumberToDouble(i.Get()), -5.0);

    // A string cast to a number reference, to reach the type check inside CFNumberToDouble.
    CFNumberRef notANumber = reinterpret_cast<CFNumberRef>(CFSTR("5"));
    // The type check logs an assert line, and the call answers 0.
    std::string out = Capture([&] { EXPECT_EQ(CFNumberToDouble(notANumber), 0.0); });
    EXPECT_NE(out.find("Assert Fail: CFGetTypeID(numRef) == CFNumberGetTypeID()"), std::string::npos) << out;
}

TEST_F(RawDictTest, ValuesRoundTripInTheirRawForms) {
    Dict_Set_Str(i_dict, "s", CFSTR("cf"));
    Dict_Set_Str(i_dict, "c", "caf\x8E"); // Mac Roman bytes
    // A null C string stores an empty string, while a null CFString stores nothing; the reads
    // below tell the two cases apart.
    Dict_Set_Str(i_dict, "empty", static_cast<const char*>(nullptr));
    Dict_Set_Str(i_dict, "none", static_cast<CFStringRef>(nullptr));
    Dict_Set_Bool(i_dict, "b", true);
    Dict_Set_Float(i_dict, "f", 1.25f);
    Dict_Set_Long(i_dict, "l", 1L << 40);
    Dict_Set_Long(i_dict, CFSTR("cfl"), -7);

    EXPECT_EQ(SuperString(Dict_Get_Str(i_dict, "s")), SuperString("cf"));
    std::string std8;
    // Read into std::string, the bytes come back as they were given; read into ustring, they come
    // back converted to UTF-8.
    ASSERT_TRUE(Dict_Get_Str(i_dict, "c", std8));
    EXPECT_EQ(std8, "caf\x8E");
    ustring utf8;
    ASSERT_TRUE(Dict_Get_Str(i_dict, "c", utf8));
    EXPECT_EQ(std::string(utf8.begin(), utf8.end()), "caf\xC3\xA9");
    SuperString ss;
    ASSERT_TRUE(Dict_Get_Str(i_dict, "empty", &ss));
    EXPECT_TRUE(ss.empty());
    std8 = "unchanged";
    // With no value under the key, the getter answers false and leaves its output as it was.
    EXPECT_FALSE(Dict_Get_Str(i_dict, "none", std8));
    EXPECT_EQ(std8, "unchanged");
    EXPECT_FALSE(Dict_Get_Str(i_dict, "none", &ss));

    // Keys are read in the default 8-bit encoding, not UTF-8.
    CCFDictionary wrapper(i_dict, true);
    EXPECT_TRUE(wrapper.ContainsKey(CFSTR("c")));
    // This key is given as 8-bit bytes, and the wrapper finds it through the UTF-8 form of the
    // same text.
    Dict_Set_Bool(i_dict, "caf\x8E", false);
    EXPECT_TRUE(wrapper.ContainsKey("caf\xC3\xA9"));

    EXPECT_TRUE(Dict_Get_Bool(i_dict, "b", false));
    EXPECT_TRUE(Dict_Get_Bool(i_dict, "missing", true));
    EXPECT_EQ(Dict_Get_Float(i_dict, "f", 0), 1.25f);
    // Dict_Get_Str answers null for a number, so this reads the raw value of "l" through the
    // wrapper; 1 << 40 needs 64 bits.
    EXPECT_EQ(NumberTypeOf(Dict_Get_Str(i_dict, "l") ? nullptr : wrapper.GetValue("l")), kCFNumberSInt64Type);
    EXPECT_EQ(Dict_Get_Long(i_dict, "l", 0), 1L << 40);
    EXPECT_EQ(Dict_Get_Long(i_dict, "cfl", 0), -7);
    EXPECT_EQ(Dict_Get_Long(i_dict, "missing", 9), 9);
    // Values of a kind a getter cannot read answer its default.
    EXPECT_EQ(Dict_Get_Long(i_dict, "s", 9), 9);
    EXPECT_EQ(Dict_Get_Float(i_dict, "s", 2.0f), 2.0f);
    EXPECT_EQ(Dict_Get_Str(i_dict, "l"), nullptr);
    EXPECT_EQ(Dict_Get_Dict(i_dict, "s"), nullptr);
    EXPECT_EQ(Dict_Get_Array(i_dict, "s"), nullptr);
    EXPECT_EQ(Dict_Get_Data(i_dict, "s"), nullptr);
    EXPECT_EQ(Dict_Copy_Date(i_dict, "s"), nullptr);
}

TEST_F(RawDictTest, FourCharacterCodes) {
    // An OSType is stored as a four-character string, so 7 becomes three blanks followed by the
    // character 7.
    Dict_Set_OSType(i_dict, "seven", 7);
    Dict_Set_OSType(i_dict, "wave", Code("WAVE"));
    EXPECT_EQ(SuperString(Dict_Get_Str(i_dict, "seven")), SuperString("   7"));
    EXPECT_EQ(Dict_Get_OSType(i_dict, "seven", 0), 7u);
    EXPECT_EQ(Dict_Get_OSType(i_dict, "wave", 0), (Code("WAVE")));
    EXPECT_EQ(Dict_Get_OSType(i_dict, "missing", Code("dflt")), (Code("dflt")));
    // A string shorter than four characters reads as all ones, not as the default.
    Dict_Set_Str(i_dict, "short", "ab");
    EXPECT_EQ(Dict_Get_OSType(i_dict, "short", 0), 0xFFFFFFFFu);
}

TEST_F(RawDictTest, ContainersAreSharedOrCopied) {
    CFMutableDictionaryRef inner = CFDictionaryCreateMutable(0);
    Dict_Set_Bool(inner, "x", true);
    // Setting retains the inner dictionary, so its count is 2: this test's reference and the outer
    // dictionary's. Dict_Get_Dict returns the stored object without retaining it.
    Dict_Set_Dict(i_dict, "d", inner);
    // A null dictionary stores nothing, so the copy below answers null.
    Dict_Set_Dict(i_dict, "nulld", nullptr);
    EXPECT_EQ(Dict_Get_Dict(i_dict, "d"), inner);
    EXPECT_EQ(CFGetRetainCount(inner), 2);
    // Dict_Copy_Dict returns a new dictionary holding one reference, which the caller releases.
    CFMutableDictionaryRef copy = Dict_Copy_Dict(i_dict, "d");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, inner);
    EXPECT_EQ(CFGetRetainCount(copy), 1);
    EXPECT_TRUE(Dict_Get_Bool(copy, "x", false));
    CFRelease(copy);
    EXPECT_EQ(Dict_Copy_Dict(i_dict, "nulld"), nullptr);
    CFRelease(inner);

    CFDateRef date = CFDateCreate(10);
    Dict_Set_Date(i_dict, "when", date);
    // The same date object comes back retained, so three references are held: this test's, the
    // dictionary's and copied's.
    CFDateRef copied = Dict_Copy_Date(i_dict, "when");
    EXPECT_EQ(copied, date);
    EXPECT_EQ(CFGetRetainCount(date), 3);
    CFRelease(copied);
    CFRelease(date);

    CFMutableArrayRef array = nullptr;
    ASSERT_EQ(CFArrayCreate(&array), 0);
    Dict_Set_Array(i_dict, "a", array);
    EXPECT_EQ(Dict_Get_Array(i_dict, "a"), array);
    CFRelease(array);
    CFDataRef data = CFDataCreate(reinterpret_cast<const UInt8*>("xy"), 2);
    Dict_Set_Data(i_dict, "data", data);
    EXPECT_EQ(Dict_Get_Data(i_dict, "data"), data);
    CFRelease(data);
}

TEST_F(RawDictTest, RectangleRecords) {
    // Rect fields are top, left, bottom, right, so the record holds Left 10, Top 20, Right 110,
    // Bottom 70, Width 100 and Height 50.
    const Rect r{20, 10, 70, 110};
    Dict_Set_Rect(i_dict, "r", r);
    CFDictionaryRef record = Dict_Get_Dict(i_dict, "r");
    ASSERT_NE(record, nullptr);
    struct Row {
        const char* key;
        SInt64 value;
    };
    for (Row row : {Row{"Left", 10}, Row{"Top", 20}, Row{"Right", 110}, Row{"Bottom", 70}, Row{"Width", 100},
                    Row{"Height", 50}}) {
        CFTypeRef v = CFDictionaryGetValue(record, CFSTR_(row.key));
        EXPECT_EQ(NumberTypeOf(v), kCFNumberSInt64Type) << row.key;
        EXPECT_EQ(IntOf(v), row.value) << row.key;
    }
    EXPECT_TRUE(SameRect(Dict_Get_Rect(i_dict, "r"), r));

    // Width and height win over right and bottom; one alone counts the other as -1.
    struct Case {
        std::function<void(CFMutableDictionaryRef)> fill;
        Rect expected;
    };
    // In the second case Width 5 wins over Right 500, so right is 10 + 5 = 15, and the missing
    // Height counts as -1, so bottom is 20 − 1 = 19. In the fourth case 32767 + 1 does not fit the
    // 16-bit right and wraps to -32768. A missing Left or Top reads as 0.
    const Case cases[] = {
        {[](CFMutableDictionaryRef d) {
             Dict_Set_Long(d, "Left", 10);
             Dict_Set_Long(d, "Top", 20);
             Dict_Set_Long(d, "Width", 100);
             Dict_Set_Long(d, "Height", 50);
         },
         Rect{20, 10, 70, 110}},
        {[](CFMutableDictionaryRef d) {
             Dict_Set_Long(d, "Left", 10);
             Dict_Set_Long(d, "Top", 20);
             Dict_Set_Long(d, "Width", 5);
             Dict_Set_Long(d, "Right", 500);
         },
         Rect{20, 10, 19, 15}},
        {[](CFMutableDictionaryRef d) {
             Dict_Set_Long(d, "Right", 30);
             Dict_Set_Long(d, "Bottom", 40);
         },
         Rect{0, 0, 40, 30}},
        {[](CFMutableDictionaryRef d) {
             Dict_Set_Long(d, "Left", 32767);
             Dict_Set_Long(d, "Width", 1);
             Dict_Set_Long(d, "Height", 1);
         },
         Rect{0, 32767, 1, -32768}},
        {[](CFMutableDictionaryRef) {}, Rect{0, 0, 0, 0}},
    };
    // Each case replaces the record under "case"; the outer dictionary still holds it after rec is
    // released.
    for (size_t i = 0; i < std::size(cases); ++i) {
        CFMutableDictionaryRef rec = CFDictionaryCreateMutable(0);
        cases[i].fill(rec);
        Dict_Set_Dict(i_dict, "case", rec);
        CFRelease(rec);
        EXPECT_TRUE(SameRect(Dict_Get_Rect(i_dict, "case"), cases[i].expected)) << "case " << i;
    }

    // The wrapper's form (no width or height) reads back whole, also by key path.
    CCFDictionary wrapper(i_dict, true);
    // The wrapper's SetValue writes a rectangle record without Width and Height, so right and
    // bottom are read instead.
    wrapper.SetValue("w", Rect{-1, -2, 3, 4});
    EXPECT_TRUE(SameRect(Dict_Get_Rect(i_dict, "w"), Rect{-1, -2, 3, 4}));
    CFMutableDictionaryRef outer = CFDictionaryCreateMutable(0);
    Dict_Set_Dict(outer, "inner", i_dict);
    // A backslash in the key steps into nested dictionaries: first "inner", then "r".
    EXPECT_TRUE(SameRect(Dict_Get_Rect(outer, "inner\\r"), r));
    CFRelease(outer);
    EXPECT_TRUE(SameRect(Dict_Get_Rect(i_dict, "missing"), Rect{0, 0, 0, 0}));

    // The string under "bad" is replaced at once by a record whose Left is a string.
    Dict_Set_Str(i_dict, "bad", "x");
    CFMutableDictionaryRef rec = CFDictionaryCreateMutable(0);
    Dict_Set_Str(rec, "Left", "ten");
    Dict_Set_Dict(i_dict, "bad", rec);
    CFRelease(rec);
    // The string Left logs a type assert and reads as 0.
    std::string out = Capture([&] { EXPECT_EQ(Dict_Get_Rect(i_dict, "bad").left, 0); });
    EXPECT_NE(out.find("Assert Fail: CFGetTypeID(valRef) == CFNumberGetTypeID()"), std::string::npos) << out;
}

TEST_F(RawDictTest, ColourRecords) {
    Dict_Set_Color(i_dict, "c", RGBColor{0xFFFF, 0x1234, 0});
    CFDictionaryRef record = Dict_Get_Dict(i_dict, "c");
    ASSERT_NE(record, nullptr);
    // Only Red, Green and Blue are stored, each as an SInt64.
    EXPECT_EQ(CFDictionaryGetCount(record), 3);
    EXPECT_EQ(NumberTypeOf(CFDictionaryGetValue(record, CFSTR("Red"))), kCFNumberSInt64Type);
    EXPECT_EQ(IntOf(CFDictionaryGetValue(record, CFSTR("Red"))), 0xFFFF);
    RGBColor c = Dict_Get_Color(i_dict, "c");
    EXPECT_EQ(c.red, 0xFFFF);
    EXPECT_EQ(c.green, 0x1234);
    EXPECT_EQ(c.blue, 0);
    // A missing colour reads as all zeros.
    RGBColor black = Dict_Get_Color(i_dict, "missing");
    EXPECT_EQ(black.red | black.green | black.blue, 0);
}

TEST(RawArrays, NumbersAndIndexes) {
    CCFArray a;
    // As with the raw number helpers, 0xFFFFFFFF is stored as an SInt32 and reads back as -1.
    Array_Add_Long(a.Get(), 0xFFFFFFFFu);
    Array_Add_Long(a.Get(), 5);
    EXPECT_EQ(NumberTypeOf(CFArrayGetValueAtIndex(a.Get(), 0)), kCFNumberSInt32Type);
    EXPECT_EQ(Array_GetIndLong(a.Get(), 0), -1);

    // A value stored as SInt64 is found among SInt32 elements.
    CCFDictionary d;
    Dict_Set_Long(d.Get(), "n", 5);
    // The search compares values, not number types, so the 5 read from an SInt64 entry is found at
    // index 1.
    EXPECT_EQ(Array_GetLongIndex(a.Get(), Dict_Get_Long(d.Get(), "n", 0)), 1);
    EXPECT_EQ(Array_GetLongIndex(a.Get(), 6), -1);

    // An index of -2 appends, so after the insert at 0 the array is 9, -1, 5, 7.
    Array_Add_Long_AtIndex(a.Get(), -2, 7);
    Array_Add_Long_AtIndex(a.Get(), 0, 9);
    EXPECT_EQ(a.GetCount(), 4);
    EXPECT_EQ(Array_GetIndLong(a.Get(), 0), 9);
    EXPECT_EQ(Array_GetIndLong(a.Get(), 3), 7);

    // A value past 32 bits is stored as an SInt64.
    Array_SetIndLong(a.Get(), 1, 1L << 33);
    EXPECT_EQ(NumberTypeOf(CFArrayGetValueAtIndex(a.Get(), 1)), kCFNumberSInt64Type);
    EXPECT_EQ(Array_GetIndLong(a.Get(), 1), 1LL << 33);
    // Setting at the index equal to the count appends, growing the array to 5.
    Array_SetIndLong(a.Get(), 4, 11);
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(Array_GetIndLong(a.Get(), 4), 11);
    Array_SetIndLong(a.Get(), 9, 12); // past the end: nothing
    EXPECT_EQ(a.GetCount(), 5);
    EXPECT_EQ(Array_GetIndLong(a.Get(), 9), 0);

    a.push_back(SuperString("str"));
    EXPECT_EQ(Array_GetIndStr(a.Get(), 5), SuperString("str"));
    EXPECT_TRUE(Array_GetIndStr(a.Get(), 0).empty()) << "a number is not read as a string";
    EXPECT_EQ(Array_GetIndLong(a.Get(), 5), 0) << "a string is not read as a number";
}

TEST(RawArrays, ColourTableEntries) {
    CCFArray a;
    Array_Append_ColorSpec(a.Get(), ColorSpec{-3, {1, 2, 0xFFFF}});
    Array_Append_ColorSpec(a.Get(), ColorSpec{4, {5, 6, 7}});
    // The first entry holds the value and the three colour parts, four keys in all, with the value
    // stored as an SInt64.
    CCFDictionary first(const_cast<CFMutableDictionaryRef>(a.GetIndValAs_Dict(0)), true);
    EXPECT_EQ(first.GetCount(), 4);
    EXPECT_EQ(NumberTypeOf(first.GetValue("Value")), kCFNumberSInt64Type);

    ColorSpec s = Array_GetInd_ColorSpec(a.Get(), 0);
    EXPECT_EQ(s.value, -3);
    EXPECT_EQ(s.rgb.red, 1);
    EXPECT_EQ(s.rgb.green, 2);
    EXPECT_EQ(s.rgb.blue, 0xFFFF);
    // Index -2 reads the last entry.
    EXPECT_EQ(Array_GetInd_ColorSpec(a.Get(), -2).value, 4);
    // An index past the end throws status -20002, and so does -2 on an empty array.
    EXPECT_EQ(ThrownStatus([&] { Array_GetInd_ColorSpec(a.Get(), 2); }), -20002);
    CCFArray empty;
    EXPECT_EQ(ThrownStatus([&] { Array_GetInd_ColorSpec(empty.Get(), -2); }), -20002);
}

TEST(RawDates, DifferencesMillisecondsAndQt) {
    ScCFReleaser<CFDateRef> a(CFDateCreate(100.5));
    ScCFReleaser<CFDateRef> b(CFDateCreate(40.25));
    // 100.5 − 40.25 = 60.25 seconds. A null date on either side gives ±3600, and two nulls give 0.
    EXPECT_EQ(CFDateDifference(a, b), 60.25);
    EXPECT_EQ(CFDateDifference(a, nullptr), 3600);
    EXPECT_EQ(CFDateDifference(nullptr, a), -3600);
    EXPECT_EQ(CFDateDifference(nullptr, nullptr), 0);

    // Milliseconds round half away from zero, so 62.5 becomes 63 and -62.5 becomes -63; 1e10
    // seconds still fits the 64-bit result.
    EXPECT_EQ(CFSecondsToMilliseconds(0.0625), 63);
    EXPECT_EQ(CFSecondsToMilliseconds(-0.0625), -63);
    EXPECT_EQ(CFSecondsToMilliseconds(1e10), 10000000000000LL);
    EXPECT_EQ(CFMillisecondsToSeconds(1500), 1.5);
    EXPECT_EQ(CFMillisecondsToSeconds(-1), -0.001);

    EXPECT_FALSE(CFDateGetQDateTime(nullptr).isValid());
    QDateTime qt = CFDateGetQDateTime(a);
    // Absolute time counts from 2001-01-01 UTC, which is 978307200 seconds after the Unix epoch,
    // so 100.5 s adds 100500 ms to that.
    EXPECT_EQ(qt.toMSecsSinceEpoch(), 978307200LL * 1000 + 100500);
    EXPECT_EQ(qt.timeSpec(), Qt::LocalTime);
    ScCFReleaser<CFDateRef> back(CFDateCreateFromQDateTime(qt));
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(back), 100.5);

    // Gregorian conversions run in the current zone and invert each other.
    CFGregorianDate g = CFDateGetGregorian(a);
    ScCFReleaser<CFDateRef> again(CFDateCreateWithGregorian(g));
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(again), 100.5);
    // A null date gives the fields of absolute time 0, and converting them back gives 0 again.
    CFGregorianDate zero = CFDateGetGregorian(nullptr);
    ScCFReleaser<CFDateRef> origin(CFDateCreateWithGregorian(zero));
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(origin), 0.0);
}
