/*
 * Checks CCFArray, a wrapper around a mutable CFArray. Its constructors either create, retain or
 * adopt the array. Index getters treat -2 as the last element and throw -20002 for any other index
 * out of range, or when there is no array. Getters asked for the wrong kind of element assert and
 * return null. Path getters take a backslash-separated string. The walk survives the array being
 * emptied mid-way. The fixture builds a four-element array of mixed kinds, whose indices 0 to 3
 * the tests depend on.
 */
#include <gtest/gtest.h>

#include "support/TestHelpers.h"

#include <functional>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"
#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"

namespace {

// Prints "<null>" whenever the cast to a string gives null, so a failed lookup shows up readably
// in an expectation.
std::string Text(CFTypeRef s) {
    CFStringRef str = CFCast<CFStringObj>(s);
    return str ? SuperString(str).utf8_cstr() : "<null>";
}

// [ "text", {"name": "first"}, [1], {"name": "last"} ]
class CCFArrayTest : public testing::Test {
protected:
    void SetUp() override {
        i_array.push_back(SuperString("text"));
        CCFDictionary first;
        first.SetValue("name", "first");
        // The tests read these elements after first, inner and last have gone out of scope, so the
        // array must hold its own reference to each.
        i_array.push_back(static_cast<CFTypeRef>(first.Get()));
        CCFArray inner;
        inner.push_back(SuperString("1"));
        i_array.push_back(static_cast<CFTypeRef>(inner.Get()));
        CCFDictionary last;
        last.SetValue("name", "last");
        i_array.push_back(static_cast<CFTypeRef>(last.Get()));
    }
    CCFArray i_array;
};

} // namespace

// The default constructor creates an empty array, (nullptr, true) wraps nothing, (raw, true)
// retains, and the one-argument form adopts without retaining.
TEST(CCFArrayOwnership, ConstructorsAdoptRetainOrCreate) {
    CCFArray fresh;
    ASSERT_NE(fresh.Get(), nullptr);
    EXPECT_EQ(fresh.GetCount(), 0);
    CCFArray empty(nullptr, true);
    EXPECT_EQ(empty.Get(), nullptr);
    // With no array, even -2 throws -20002.
    EXPECT_EQ(ThrownStatus([&] { empty.GetIndValAs_CFType(-2); }), -20002);

    CFMutableArrayRef raw = CFArrayCreateMutable(0);
    {
        // The count is 2 inside this scope and falls back to 1 when the wrapper is destroyed, so a
        // retained array is released exactly once.
        CCFArray retained(raw, true);
        EXPECT_EQ(CFGetRetainCount(raw), 2);
        EXPECT_EQ(retained.GetCFType(), CFType_ARRAY);
    }
    EXPECT_EQ(CFGetRetainCount(raw), 1);
    CCFArray adopted(raw);
    EXPECT_EQ(CFGetRetainCount(raw), 1);
}

TEST_F(CCFArrayTest, IndexGettersAndTheLastElement) {
    EXPECT_EQ(Text(i_array.GetIndValAs_CFType(0)), "text");
    // Passing true makes the wrapper retain, so destroying it does not take away the reference the
    // array holds.
    CCFDictionary last(const_cast<CFMutableDictionaryRef>(i_array.GetIndValAs_Dict(-2)), true);
    EXPECT_EQ(Text(last.GetAs_String("name")), "last");
    EXPECT_NE(i_array.GetIndValAs_Array(2LL), nullptr);
    EXPECT_NE(i_array.GetIndValAs_Dict(1), nullptr);

    // Only -2 is special: -1 and -3 throw, as do 4 (one past the end of four) and 1<<40 (beyond
    // any count).
    for (long long bad : {-1LL, -3LL, 4LL, 1LL << 40})
        EXPECT_EQ(ThrownStatus([&] { i_array.GetIndValAs_CFType(bad); }), -20002) << bad;
    CCFArray none;
    EXPECT_EQ(ThrownStatus([&] { none.GetIndValAs_Dict(-2); }), -20002);
    EXPECT_EQ(ThrownStatus([&] { none.GetIndValAs_Dict(0); }), -20002);
}

// Asking for the wrong kind does not throw: Capture collects the logged assertion naming the type
// check, and the result is null.
TEST_F(CCFArrayTest, ElementsOfAnotherKindAssertAndGiveNull) {
    CFDictionaryRef dict = nullptr;
    std::string out = Capture([&] { dict = i_array.GetIndValAs_Dict(0); });
    EXPECT_EQ(dict, nullptr);
    EXPECT_NE(out.find("Assert Fail: CFGetTypeID(typeRef) == CFDictionaryGetTypeID()"), std::string::npos)
        << out;
    CFArrayRef array = nullptr;
    out = Capture([&] { array = i_array.GetIndValAs_Array(-2); });
    EXPECT_EQ(array, nullptr);
    EXPECT_NE(out.find("Assert Fail: CFGetTypeID(typeRef) == CFArrayGetTypeID()"), std::string::npos) << out;
}

// A path step is a decimal index. "2\\0" walks into the inner array and finds a string there, so
// the result is null. "4" is out of range and throws, while "9\\name" returns null without
// throwing (ThrownStatus gives 0).
TEST_F(CCFArrayTest, PathGettersStartAtTheArray) {
    EXPECT_EQ(i_array.GetIndValAs_Dict("1"), i_array.GetIndValAs_Dict(1));
    EXPECT_EQ(i_array.GetIndValAs_Array("2"), i_array.GetIndValAs_Array(2));
    EXPECT_EQ(i_array.GetIndValAs_Dict("0"), nullptr) << "a string is not handed out as a dictionary";
    EXPECT_EQ(i_array.GetIndValAs_Dict("2\\0"), nullptr);
    EXPECT_EQ(ThrownStatus([&] { i_array.GetIndValAs_Dict("4"); }), -20002);
    EXPECT_EQ(ThrownStatus([&] { EXPECT_EQ(i_array.GetIndValAs_Dict("9\\name"), nullptr); }), 0);
    // -2 is not an index in a path; an array has no keys.
    EXPECT_EQ(i_array.GetIndValAs_Dict("-2"), nullptr);
}

// Records each element's kind, which must match the fixture's order: string, dictionary, array,
// dictionary.
TEST_F(CCFArrayTest, WalkVisitsInOrder) {
    struct Kinds {
        std::vector<CFTypeEnum>* seen;
        void operator()(CFTypeRef value) { seen->push_back(CFGetCFType(value)); }
    };
    std::vector<CFTypeEnum> seen;
    CArray_Walk(i_array.Get(), Kinds{&seen});
    EXPECT_EQ(seen, (std::vector<CFTypeEnum>{CFType_STRING, CFType_DICT, CFType_ARRAY, CFType_DICT}));

    // Emptying the array during the walk leaves the walk's values alive.
    struct Clear {
        CFMutableArrayRef array;
        int* visits;
        // The first visit empties the array, yet all four visits still get values of a known kind.
        void operator()(CFTypeRef value) {
            CFArrayRemoveAllValues(array);
            EXPECT_NE(CFGetCFType(value), CFType_UNKNOWN);
            ++*visits;
        }
    };
    int visits = 0;
    CArray_Walk(i_array.Get(), Clear{i_array.Get(), &visits});
    EXPECT_EQ(visits, 4);
    EXPECT_EQ(i_array.GetCount(), 0);
}

// A null value is skipped rather than stored, so the count stays at 1.
TEST(CCFArrayPush, StoresStringsAndIgnoresNull) {
    CCFArray a;
    SuperString s("abc");
    a.push_back(s);
    a.push_back(static_cast<CFTypeRef>(nullptr));
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(Text(a.GetIndValAs_CFType(0)), "abc");
}
