#include <gtest/gtest.h>

#include "platform/cf/CoreFoundation.h"

namespace {

CFNumberRef Int(SInt64 v) {
    return CFNumberCreate(kCFNumberSInt64Type, &v);
}

} // namespace

TEST(CFObjects, RetainCountsAndSharedMutation) {
    CFMutableArrayRef a = CFArrayCreateMutable(0);
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFRetain(a);
    EXPECT_EQ(CFGetRetainCount(a), 2);

    CFStringRef s = CFStringCreateWithQString(QStringLiteral("x"));
    CFArrayAppendValue(a, s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);

    // Both holders see the change.
    CFMutableArrayRef alias = a;
    CFArrayAppendValue(alias, kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetCount(a), 2);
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
    EXPECT_TRUE(CFEqual(n8, nd));
    EXPECT_EQ(CFHash(n8), CFHash(nd));

    SInt32 out = 0;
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
    CFDictionarySetValue(d, one, three); // numbers are keys too
    EXPECT_EQ(CFDictionaryGetCount(d), 3);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("key")), two));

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
    CFArrayInsertValueAtIndex(a, 0, two);
    CFArraySetValueAtIndex(a, 1, CFArrayGetValueAtIndex(a, 1)); // setting an element to itself
    EXPECT_EQ(CFArrayGetCount(a), 3);
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(0, 3), one), 1);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 3), nullptr);

    CFArrayRef copy = CFArrayCreateCopy(a);
    EXPECT_TRUE(CFEqual(copy, a));
    CFArrayRemoveValueAtIndex(a, 0);
    EXPECT_FALSE(CFEqual(copy, a));
    CFArrayAppendArray(a, a, CFRangeMake(0, CFArrayGetCount(a)));
    EXPECT_EQ(CFArrayGetCount(a), 4);
    for (CFTypeRef r : {CFTypeRef(a), CFTypeRef(copy), CFTypeRef(one), CFTypeRef(two)}) CFRelease(r);
}

TEST(CFObjects, DataBlocks) {
    const UInt8 bytes[] = {1, 2, 3, 4};
    CFMutableDataRef d = CFDataCreateMutable(0);
    CFDataAppendBytes(d, bytes, 4);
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
    for (int i = 0; i < 3; ++i) CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
}
