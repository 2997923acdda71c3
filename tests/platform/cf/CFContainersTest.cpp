/*
 * Tests the project's Core Foundation layer: retain counts, numbers that keep their kind yet
 * compare across kinds, dictionaries, arrays, data blocks, constant objects, and clamping when a
 * double is read into a narrower integer. Each test creates its objects, checks them, and releases
 * everything it created, so the counts it checks start from known values. Int builds 64-bit
 * numbers. ValueAs picks an out variable of the requested width, so that CFNumberGetValue writes
 * exactly that many bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/cf/CoreFoundation.h"

namespace {

// Returns a new 64-bit number that the caller must release.
CFNumberRef Int(SInt64 v) {
    return CFNumberCreate(kCFNumberSInt64Type, &v);
}

// The number read as an integer type, and whether that was exact.
SInt64 ValueAs(CFNumberRef n, CFNumberType type, bool& exact) {
    // Each case reads into a variable of the requested width and returns it widened to SInt64;
    // exact receives the result of CFNumberGetValue.
    switch (type) {
    case kCFNumberSInt8Type: {
        SInt8 v = 0;
        exact = CFNumberGetValue(n, type, &v);
        return v;
    }
    case kCFNumberSInt16Type: {
        SInt16 v = 0;
        exact = CFNumberGetValue(n, type, &v);
        return v;
    }
    case kCFNumberSInt32Type: {
        SInt32 v = 0;
        exact = CFNumberGetValue(n, type, &v);
        return v;
    }
    default: {
        SInt64 v = 0;
        exact = CFNumberGetValue(n, type, &v);
        return v;
    }
    }
}

} // namespace

TEST(CFObjects, RetainCountsAndSharedMutation) {
    CFMutableArrayRef a = CFArrayCreateMutable(0);
    // A new array starts with a count of 1, and the retain raises it to 2.
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFRetain(a);
    EXPECT_EQ(CFGetRetainCount(a), 2);

    CFStringRef s = CFStringCreateWithQString(QStringLiteral("x"));
    CFArrayAppendValue(a, s);
    // Appending retains the element, so the string's count is 2; after the test's release the
    // array is its only holder.
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);

    // Both holders see the change.
    CFMutableArrayRef alias = a;
    CFArrayAppendValue(alias, kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetCount(a), 2);
    // The two releases balance the create and the retain.
    CFRelease(a);
    CFRelease(a);
}

TEST(CFObjects, NumbersKeepTheirKindAndCompareAcrossKinds) {
    SInt8 small = -3;
    double d = -3.0, half = 2.5;
    CFNumberRef n8 = CFNumberCreate(kCFNumberSInt8Type, &small);
    CFNumberRef nd = CFNumberCreate(kCFNumberFloat64Type, &d);
    CFNumberRef nh = CFNumberCreate(kCFNumberFloat64Type, &half);
    EXPECT_EQ(CFNumberGetType(n8), kCFNumberSInt8Type);
    EXPECT_FALSE(CFNumberIsFloatType(n8));
    EXPECT_TRUE(CFNumberIsFloatType(nd));
    // -3 as SInt8 and -3.0 as a double are equal and hash alike, so either one finds the other as
    // a dictionary key.
    EXPECT_TRUE(CFEqual(n8, nd));
    EXPECT_EQ(CFHash(n8), CFHash(nd));

    SInt32 out = 0;
    // 2.5 read as SInt32 stores 2 but reports false, because the fraction is lost.
    EXPECT_FALSE(CFNumberGetValue(nh, kCFNumberSInt32Type, &out)); // loses the fraction
    EXPECT_EQ(out, 2);
    SInt64 big = 1LL << 40;
    CFNumberRef nb = CFNumberCreate(kCFNumberSInt64Type, &big);
    EXPECT_FALSE(CFNumberGetValue(nb, kCFNumberSInt32Type, &out));
    for (CFTypeRef r : {CFTypeRef(n8), CFTypeRef(nd), CFTypeRef(nh), CFTypeRef(nb)}) CFRelease(r);
}

TEST(CFObjects, DictionaryKeysAreExactAndOrderIsInsertion) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(0);
    CFStringRef upper = CFStringCreateWithQString(QStringLiteral("Key"));
    CFStringRef lower = CFStringCreateWithQString(QStringLiteral("key"));
    CFNumberRef one = Int(1), two = Int(2), three = Int(3);
    CFDictionarySetValue(d, upper, one);
    CFDictionarySetValue(d, lower, two);
    // There are three entries: "Key" and "key" differ by case, and the number 1 is a key of its
    // own.
    CFDictionarySetValue(d, one, three); // numbers are keys too
    EXPECT_EQ(CFDictionaryGetCount(d), 3);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("key")), two));

    // CFSTR("Key") equals upper, so only the value changes and upper stays first among the keys.
    CFDictionarySetValue(d, CFSTR("Key"), three); // replaces, keeps its place
    CFTypeRef keys[3];
    CFDictionaryGetKeysAndValues(d, keys, nullptr);
    EXPECT_TRUE(CFEqual(keys[0], upper));
    EXPECT_TRUE(CFEqual(keys[1], lower));

    CFDictionaryRemoveValue(d, lower);
    EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("key")));
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, one), three));

    CFDictionaryRef copy = CFDictionaryCreateCopy(d);
    EXPECT_TRUE(CFEqual(copy, d));
    // The copy is immutable, so the add is ignored and the count stays at the two entries left
    // after lower was removed.
    CFDictionaryAddValue(const_cast<CFMutableDictionaryRef>(copy), CFSTR("new"), one); // immutable: ignored
    EXPECT_EQ(CFDictionaryGetCount(copy), 2);
    for (CFTypeRef r : {CFTypeRef(d), CFTypeRef(copy), CFTypeRef(upper), CFTypeRef(lower), CFTypeRef(one),
                        CFTypeRef(two), CFTypeRef(three)})
        CFRelease(r);
}

TEST(CFObjects, ArrayEditsAndDeepEquality) {
    CFMutableArrayRef a = CFArrayCreateMutable(0);
    CFNumberRef one = Int(1), two = Int(2);
    CFArrayAppendValue(a, one);
    CFArrayAppendValue(a, two);
    // The array is now [2, 1, 2], so the value 1 is found at index 1 and index 3 is out of range,
    // giving nullptr.
    CFArrayInsertValueAtIndex(a, 0, two);
    CFArraySetValueAtIndex(a, 1, CFArrayGetValueAtIndex(a, 1)); // setting an element to itself
    EXPECT_EQ(CFArrayGetCount(a), 3);
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(0, 3), one), 1);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 3), nullptr);

    CFArrayRef copy = CFArrayCreateCopy(a);
    EXPECT_TRUE(CFEqual(copy, a));
    CFArrayRemoveValueAtIndex(a, 0);
    EXPECT_FALSE(CFEqual(copy, a));
    // After the removal the array is [1, 2]. The range is taken before appending, so only the
    // original two are copied, giving [1, 2, 1, 2].
    CFArrayAppendArray(a, a, CFRangeMake(0, CFArrayGetCount(a)));
    EXPECT_EQ(CFArrayGetCount(a), 4);
    for (CFTypeRef r : {CFTypeRef(a), CFTypeRef(copy), CFTypeRef(one), CFTypeRef(two)}) CFRelease(r);
}

TEST(CFObjects, DataBlocks) {
    const UInt8 bytes[] = {1, 2, 3, 4};
    CFMutableDataRef d = CFDataCreateMutable(0);
    CFDataAppendBytes(d, bytes, 4);
    // Bytes 2 and 3 are replaced by the single byte 1, which gives [1, 1, 4]; deleting the first
    // byte then leaves [1, 4].
    CFDataReplaceBytes(d, CFRangeMake(1, 2), bytes, 1);
    ASSERT_EQ(CFDataGetLength(d), 3);
    EXPECT_EQ(CFDataGetBytePtr(d)[1], 1);
    CFDataDeleteBytes(d, CFRangeMake(0, 1));
    CFDataRef copy = CFDataCreate(CFDataGetBytePtr(d), CFDataGetLength(d));
    EXPECT_TRUE(CFEqual(copy, d));
    CFRelease(copy);
    CFRelease(d);
}

TEST(CFObjects, ConstantsSurviveReleases) {
    // Releasing a constant does not free it, so it is still readable afterwards.
    for (int i = 0; i < 3; ++i) CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
}

TEST(CFObjects, NumbersBeyondATypeClampAndAreNotExact) {
    const double inf = std::numeric_limits<double>::infinity();
    const SInt64 max64 = std::numeric_limits<SInt64>::max(), min64 = std::numeric_limits<SInt64>::min();
    struct Case {
        double real;
        CFNumberType type;
        SInt64 value; // what an integer type receives
        bool exact;
    };
    // -2^63 fits exactly and is exact, while 2^63 is just past the maximum. NaN reads as 0, and
    // 40000.5 clamps to 32767.
    const Case cases[] = {
        {1e300, kCFNumberSInt64Type, max64, false},
        {-1e300, kCFNumberSInt64Type, min64, false},
        {9223372036854775808.0, kCFNumberSInt64Type, max64, false}, // 2^63
        {-9223372036854775808.0, kCFNumberSInt64Type, min64, true},
        {inf, kCFNumberSInt32Type, 2147483647, false},
        {-inf, kCFNumberSInt16Type, -32768, false},
        {1e300, kCFNumberSInt8Type, 127, false},
        {std::nan(""), kCFNumberSInt64Type, 0, false},
        {-3.0, kCFNumberSInt8Type, -3, true},
        {40000.5, kCFNumberSInt16Type, 32767, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.real << " as type " << c.type);
        CFNumberRef n = CFNumberCreate(kCFNumberFloat64Type, &c.real);
        // exact starts as the opposite of the expected result, so the check proves that ValueAs
        // wrote it.
        bool exact = !c.exact;
        EXPECT_EQ(ValueAs(n, c.type, exact), c.value);
        EXPECT_EQ(exact, c.exact);
        if (c.type == kCFNumberSInt64Type) {
            // asInt64 gives the same clamped value as CFNumberGetValue.
            EXPECT_EQ(n->asInt64(), c.value);
        }
        CFRelease(n);
    }

    // Integers at the 64-bit ends round to doubles beyond them: not exact.
    for (SInt64 v : {max64, max64 - 100, SInt64(1) << 62}) {
        CFNumberRef n = CFNumberCreate(kCFNumberSInt64Type, &v);
        double d = 0;
        EXPECT_EQ(CFNumberGetValue(n, kCFNumberFloat64Type, &d) != 0, v == SInt64(1) << 62) << v;
        EXPECT_EQ(d, static_cast<double>(v));
        CFRelease(n);
    }
}
