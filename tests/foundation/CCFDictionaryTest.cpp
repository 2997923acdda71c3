/*
 * Tests the CCFDictionary wrapper and the path-key helpers next to it with GoogleTest. It covers
 * reference counts through ScCFReleaser, the fixed CFNumber width each typed setter stores, and
 * the defaults and logged assertions for missing or wrong-kind values. It also covers backslash
 * key paths that index arrays by digits and dictionaries by names, copies of whole dictionaries,
 * virtual hooks a subclass overrides, pair walks and value adders, and the kind CFGetCFType
 * assigns. Logged assertions are checked by running code inside Capture and searching its output;
 * thrown statuses come from ThrownStatus. KeyPathTest rebuilds its nested dictionary in SetUp
 * before each test, so no test sees another's changes.
 */
#include <gtest/gtest.h>

#include "support/TestHelpers.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "foundation/Log.h"
#include "support/TempLogFolder.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CFDictUtils.h"
#include "platform/cf/CFLocale.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFRangeObj.h"
#include "platform/cf/CFTimeZone.h"
#include "platform/cf/CFURL.h"

namespace {

// Matches by substring, so the condition text must equal the asserted expression exactly as the
// library prints it after the prefix; any other logged text around it is ignored.
bool Asserted(const std::string& out, const char* condition) {
    return out.find(std::string("Assert Fail: ") + condition) != std::string::npos;
}

// A null string becomes the literal <null>, so a missing value fails an equality check with a
// readable message instead of crashing the test.
std::string Text(CFStringRef s) {
    return s ? SuperString(s).utf8_cstr() : "<null>";
}

// Returns 0 for null or non-number values, which equals no kCFNumber constant, so a value of
// another kind never passes a width check.
CFNumberType NumberTypeOf(CFTypeRef value) {
    CFNumberRef n = CFCast<CFNumberObj>(value);
    return n ? CFNumberGetType(n) : static_cast<CFNumberType>(0);
}

// A dictionary whose nested values serve the key-path cases.
class KeyPathTest : public testing::Test {
protected:
    // Builds the shared tree: Songs is an array of three one-key dictionaries, list and a hold the
    // same three-string array, d holds a non-digit key and an integer, and one top-level key
    // contains a backslash.
    void SetUp() override {
        CCFArray songs;
        for (const char* title : {"One", "Two", "Three"}) {
            CCFDictionary song;
            song.SetValue("Title", title);
            // song is released at the end of each pass, yet later tests read Songs\2\Title, so the
            // array keeps its own reference to each stored dictionary.
            songs.push_back(static_cast<CFTypeRef>(song.Get()));
        }
        i_dict.SetValue("Songs", static_cast<CFTypeRef>(songs.Get()));
        CCFArray list;
        for (const char* item : {"x", "y", "z"}) list.push_back(SuperString(item));
        i_dict.SetValue("list", static_cast<CFTypeRef>(list.Get()));
        // a names the same array as list, giving a path whose name step lands on an array, which
        // KindMismatchesAssertAndGiveNull uses.
        i_dict.SetValue("a", static_cast<CFTypeRef>(list.Get()));
        CCFDictionary inner;
        // Gives d\-2 a value to find, the counterpart to list\-2, which must fail because the same
        // step meets an array.
        inner.SetValue("-2", "minus two");
        inner.SetValue("b", 42);
        i_dict.SetValue("d", static_cast<CFTypeRef>(inner.Get()));
        // The key text holds a real backslash: path-taking forms split it into k and x, while
        // CFString forms match it whole.
        i_dict.SetValue("k\\x", "literal");
    }
    // gtest constructs a new fixture for each TEST_F, so each test gets a freshly built
    // dictionary.
    CCFDictionary i_dict;
};

} // namespace

// ---------------------------------------------------------------------------
// Ownership

TEST(CCFDictionaryOwnership, ConstructorsAdoptRetainOrCreate) {
    // With null and false the wrapper creates its own empty mutable dictionary and holds the
    // single reference to it.
    CCFDictionary fresh(nullptr, false);
    ASSERT_NE(fresh.Get(), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(fresh.Get()), 0);
    EXPECT_EQ(CFGetRetainCount(fresh.Get()), 1);

    // With null and true nothing is created: every getter below returns its default and setters
    // store nothing.
    CCFDictionary empty(nullptr, true);
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(empty.GetAs_SInt32("x"), 0);
    EXPECT_EQ(empty.GetAs_Dict("a\\b"), nullptr);
    empty.SetValue("x", 1); // nothing to store into, nothing to crash
    EXPECT_FALSE(empty.ContainsKey("x"));

    // raw starts with one reference, owned by the test, and must be back at one after each wrapper
    // below goes away.
    CFMutableDictionaryRef raw = CFDictionaryCreateMutable(0);
    {
        // true means retain: the wrapper adds a reference of its own and drops it at scope exit,
        // so the count goes from 2 back to 1.
        CCFDictionary retained(raw, true);
        EXPECT_EQ(CFGetRetainCount(raw), 2);
    }
    EXPECT_EQ(CFGetRetainCount(raw), 1);
    // The default second argument adopts instead of retaining, so this extra retain is the
    // reference adopted takes over and releases. The closing CFRelease then balances the creation.
    CFRetain(raw);
    {
        CCFDictionary adopted(raw);
        EXPECT_EQ(CFGetRetainCount(raw), 2);
    }
    EXPECT_EQ(CFGetRetainCount(raw), 1);
    CFRelease(raw);
}

TEST(CCFDictionaryOwnership, ReleaserSetDetachCopyAndMove) {
    // Both strings start with one reference owned by the test and must be back at one once every
    // releaser is gone.
    CFStringRef s = CFStringCreateWithQString(QStringLiteral("held"));
    CFStringRef t = CFStringCreateWithQString(QStringLiteral("other"));
    {
        ScCFReleaser<CFStringRef> owner(s, true);
        EXPECT_EQ(CFGetRetainCount(s), 2);
        owner.Set(s, true); // the same reference again changes nothing
        EXPECT_EQ(CFGetRetainCount(s), 2);
        {
            // Copying retains again, to 3; moving hands the same reference over, so the count
            // stays 3 and the moved-from releaser is left empty.
            ScCFReleaser<CFStringRef> copy(owner);
            EXPECT_EQ(CFGetRetainCount(s), 3);
            ScCFReleaser<CFStringRef> moved(std::move(copy));
            EXPECT_EQ(CFGetRetainCount(s), 3);
            EXPECT_EQ(copy.Get(), nullptr);
        }
        // Leaving the inner scope releases only moved's reference; the emptied copy has nothing to
        // release.
        EXPECT_EQ(CFGetRetainCount(s), 2);
        // Setting a different reference releases the old one, s to 1, and retains the new one, t
        // to 2.
        owner.Set(t, true);
        EXPECT_EQ(CFGetRetainCount(s), 1);
        EXPECT_EQ(CFGetRetainCount(t), 2);
        // Detach gives the reference out without releasing it, so t stays at 2 and the caller must
        // release it.
        CFStringRef detached = owner.Detach();
        EXPECT_EQ(detached, t);
        EXPECT_EQ(owner.Get(), nullptr);
        EXPECT_EQ(CFGetRetainCount(t), 2);
        CFRelease(detached);
        EXPECT_EQ(owner.GetCFType(), CFType_UNKNOWN) << "an empty owner has no kind";
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFGetRetainCount(t), 1);
    CFRelease(s);
    CFRelease(t);
}

TEST(CCFDictionaryOwnership, SettersLeaveOnlyTheDictionarysReference) {
    CCFDictionary d;
    // A non-const char* goes to an overload that stores the pointer's address as a number, unlike
    // the const char* overload used for cstr, which stores text.
    const char* text = "text";
    d.SetValue("short", static_cast<short>(1));
    d.SetValue("int", 2);
    d.SetValue("long", 3L);
    d.SetValue("uint", 4u);
    d.SetValue("ulong", 5ul);
    d.SetValue("ull", 6ull);
    d.SetValue("ptr", const_cast<char*>(text));
    d.SetValue("float", 1.5f);
    d.SetValue("double", 2.5);
    d.SetValue("cstr", "abc");
    d.SetValue_OSType("code", Code("abcd"));
    d.SetValue_AbsTime("time", 100.0);
    d.SetValue_AbsTime(CFSTR("cftime"), 100.0);
    d.SetValue_Ref(CFSTR("ref"), 7);
    d.SetValue("greg", CFGregorianDate{2020, 5, 6, 7, 8, 9});
    d.SetValue("rect", Rect{1, 2, 3, 4});
    d.SetValue("color", RGBColor{1, 2, 3});
    d.SetValue(Code("four"), 9);
    // A count of 1 means the dictionary's reference is the only one left: each setter has released
    // any number, string, date or sub-dictionary it created once it was stored.
    for (const CFDictionaryObj::Entry& e : d.Get()->entries()) {
        std::string key = Text(static_cast<CFStringRef>(e.key));
        // The texts of codes are shared with the code cache.
        if (key != "code") {
            EXPECT_EQ(CFGetRetainCount(e.value), 1) << key;
        }
    }
    // Getters hand out borrowed values.
    CFTypeRef rect = d.GetValue("rect");
    (void)d.GetAs_Dict("rect");
    (void)d.GetAs_Rect("rect");
    (void)d.GetAs_SString("cstr");
    // None of GetValue, GetAs_Dict or GetAs_Rect left an extra retain behind, so the rect
    // sub-dictionary is still held once.
    EXPECT_EQ(CFGetRetainCount(rect), 1);
}

// ---------------------------------------------------------------------------
// Stored forms and typed getters

TEST(CCFDictionaryForms, EverySetterStoresItsFixedForm) {
    CCFDictionary d;
    // The address is wider than 32 bits; the SInt32 reading keeps only the low 32 bits,
    // 0x3456789A, while GetAs_Ptr returns the full value.
    char* pointer = reinterpret_cast<char*>(0x123456789ALL);
    d.SetValue("short", static_cast<short>(-3));
    d.SetValue("int", -70000);
    // long is stored as SInt32, so (1 << 32) + 1 keeps only its low bits and reads back as 1.
    d.SetValue("long", (1L << 32) + 1);
    // unsigned int and unsigned long are also stored in 32 bits, so 0xFFFFFFFF reads as -1 and
    // 0x1FFFFFFFE as -2. Only the unsigned long long overload keeps 64 bits.
    d.SetValue("uint", 0xFFFFFFFFu);
    d.SetValue("ulong", 0x1FFFFFFFEul);
    d.SetValue("ull", 0xFFFFFFFFFFFFFFFFull);
    d.SetValue("ptr", pointer);
    d.SetValue("float", 0.25f);
    d.SetValue("double", 3.9);

    struct Row {
        const char* key;
        CFNumberType type;
        SInt32 asSInt32;
    };
    // Each row pairs a setter's fixed CFNumber width with the value GetAs_SInt32 returns, which
    // truncates 64-bit values to their low 32 bits.
    const Row rows[] = {
        {"short", kCFNumberSInt16Type, -3},       {"int", kCFNumberSInt32Type, -70000},
        {"long", kCFNumberSInt32Type, 1},         {"uint", kCFNumberSInt32Type, -1},
        {"ulong", kCFNumberSInt32Type, -2},       {"ull", kCFNumberSInt64Type, -1},
        {"ptr", kCFNumberSInt64Type, 0x3456789A},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NumberTypeOf(d.GetValue(row.key)), row.type) << row.key;
        EXPECT_EQ(d.GetAs_SInt32(row.key), row.asSInt32) << row.key;
    }
    EXPECT_EQ(NumberTypeOf(d.GetValue("float")), kCFNumberFloat32Type);
    EXPECT_EQ(NumberTypeOf(d.GetValue("double")), kCFNumberFloat64Type);
    EXPECT_EQ(d.GetAs_UInt64("ull"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(d.GetAs_Ptr("ptr"), pointer);
    EXPECT_FLOAT_EQ(d.GetAs_Float("float"), 0.25f);
    EXPECT_DOUBLE_EQ(d.GetAs_Double("double"), 3.9);
    EXPECT_EQ(d.GetAs_SInt16("short", 0), -3);

    // Booleans are stored as the shared true and false objects, so the pointer comparisons below
    // hold.
    d.SetValue("yes", true);
    d.SetValue("no", false);
    EXPECT_EQ(d.GetValue("yes"), static_cast<CFTypeRef>(kCFBooleanTrue));
    EXPECT_EQ(d.GetValue("no"), static_cast<CFTypeRef>(kCFBooleanFalse));
    EXPECT_TRUE(d.GetAs_Bool("yes"));
    // The second argument applies only to a missing key; a stored false wins over a default of
    // true.
    EXPECT_FALSE(d.GetAs_Bool("no", true));

    d.SetValue("utf8", "caf\xC3\xA9");
    d.SetValue("ss", SuperString("plain"));
    EXPECT_EQ(Text(d.GetAs_String("utf8")), "caf\xC3\xA9");
    EXPECT_EQ(std::string(d.GetAs_SString("ss").utf8_cstr()), "plain");

    // SetValue_OSType stores four characters of text: 7 becomes three spaces then 7, Code values
    // keep their four letters, and 0xFFFFFFFF becomes a single dash.
    d.SetValue_OSType("code", 7);
    d.SetValue_OSType("name", Code("WAVE"));
    d.SetValue_OSType("none", 0xFFFFFFFFu);
    EXPECT_EQ(Text(d.GetAs_String("code")), "   7");
    EXPECT_EQ(d.GetAs_OSType("code"), 7u);
    EXPECT_EQ(d.GetAs_OSType("name"), (Code("WAVE")));
    EXPECT_EQ(Text(d.GetAs_String("none")), "-");
}

TEST(CCFDictionaryForms, RectAndColourSubDictionaries) {
    CCFDictionary d;
    d.SetValue("r", Rect{-10, 20, 300, -400});
    // The sub-dictionary is borrowed from d, so it is wrapped with retain true; the wrapper's
    // release then balances its own retain and leaves d's reference intact.
    CCFDictionary rect(const_cast<CFMutableDictionaryRef>(d.GetAs_Dict("r")), true);
    ASSERT_NE(rect.Get(), nullptr);
    EXPECT_EQ(rect.GetCount(), 4);
    // Each Rect field is stored as an SInt16 number under Left, Right, Top and Bottom, four keys
    // in all.
    for (const char* key : {"Left", "Right", "Top", "Bottom"})
        EXPECT_EQ(NumberTypeOf(rect.GetValue(key)), kCFNumberSInt16Type) << key;
    // Rect{-10, 20, 300, -400} fills top, left, bottom and right in that order, so Top is -10 and
    // Right is -400.
    EXPECT_EQ(rect.GetAs_SInt16("Top", 0), -10);
    EXPECT_EQ(rect.GetAs_SInt16("Right", 0), -400);
    Rect back = d.GetAs_Rect("r");
    EXPECT_EQ(back.top, -10);
    EXPECT_EQ(back.left, 20);
    EXPECT_EQ(back.bottom, 300);
    EXPECT_EQ(back.right, -400);

    // Colour components go into SInt32 numbers under Red, Green and Blue, wide enough that 0xFFFF
    // keeps its value rather than becoming -1.
    d.SetValue("c", RGBColor{0xFFFF, 0x8000, 1});
    CCFDictionary color(const_cast<CFMutableDictionaryRef>(d.GetAs_Dict("c")), true);
    EXPECT_EQ(NumberTypeOf(color.GetValue("Red")), kCFNumberSInt32Type);
    EXPECT_EQ(color.GetAs_SInt32("Red"), 0xFFFF) << "components are zero-extended";
    RGBColor c = d.GetAs_Color("c");
    EXPECT_EQ(c.red, 0xFFFF);
    EXPECT_EQ(c.green, 0x8000);
    EXPECT_EQ(c.blue, 1);

    // Paths reach nested records.
    CCFDictionary outer;
    outer.SetValue("window", static_cast<CFTypeRef>(d.Get()));
    EXPECT_EQ(outer.GetAs_Rect("window\\r").left, 20);
    EXPECT_EQ(outer.GetAs_Color("window\\c").green, 0x8000);
    // A missing record gives an all-zero Rect; the OR of the fields is zero only if every field
    // is.
    Rect none = outer.GetAs_Rect("window\\missing");
    EXPECT_EQ(none.top | none.left | none.bottom | none.right, 0);
    RGBColor black = outer.GetAs_Color("nothing");
    EXPECT_EQ(black.red | black.green | black.blue, 0);
}

TEST(CCFDictionaryForms, MissingKeysGiveDefaults) {
    CCFDictionary d;
    // A missing key is a normal case: every getter returns its default and nothing is logged,
    // unlike a key holding a value of the wrong kind.
    std::string out = Capture([&] {
        EXPECT_EQ(d.GetAs_String("m"), nullptr);
        EXPECT_EQ(d.GetAs_String(CFSTR("m")), nullptr);
        EXPECT_TRUE(d.GetAs_SString("m").empty());
        EXPECT_EQ(d.GetAs_SInt32("m"), 0);
        EXPECT_EQ(d.GetAs_SInt16("m", 7), 7);
        EXPECT_EQ(d.GetAs_SInt16(Code("miss")), 0);
        EXPECT_EQ(d.GetAs_UInt64("m"), 0u);
        EXPECT_EQ(d.GetAs_Ptr("m"), nullptr);
        EXPECT_EQ(d.GetAs_Float("m"), 0.0f);
        EXPECT_EQ(d.GetAs_Double("m"), 0.0);
        EXPECT_TRUE(d.GetAs_Bool("m", true));
        EXPECT_FALSE(d.GetAs_Bool("m", false));
        // A missing OSType reads as 0xFFFFFFFF, the value whose stored text is a dash, not 0.
        EXPECT_EQ(d.GetAs_OSType("m"), 0xFFFFFFFFu);
        EXPECT_EQ(d.GetAs_Date("m"), nullptr);
        EXPECT_EQ(d.GetAs_AbsTime("m"), 0.0);
        EXPECT_EQ(d.GetAs_Data("m"), nullptr);
        EXPECT_EQ(d.GetAs_Dict(CFSTR("m")), nullptr);
        EXPECT_EQ(d.GetAs_Array(CFSTR("m")), nullptr);
        EXPECT_EQ(d.GetAs_Dict("m"), nullptr);
        EXPECT_EQ(d.GetAs_Array("m"), nullptr);
        CFGregorianDate g = d.GetAs_GregDate("m");
        EXPECT_EQ(g.year, 0);
        EXPECT_EQ(g.month, 0);
        EXPECT_EQ(g.day, 0);
        // A missing key reports the null kind and CFNull's type ID, not an unknown kind.
        EXPECT_EQ(d.GetValueCFType(CFSTR("m")), CFType_NULL);
        EXPECT_EQ(d.GetValueTypeID(CFSTR("m")), CFNullGetTypeID());
    });
    EXPECT_EQ(out.find("Assert Fail"), std::string::npos) << out;
}

TEST(CCFDictionaryForms, NumberWidthsAndKindChecks) {
    CCFDictionary d;
    d.SetValue("real", 3.9);
    // GetAs_SInt16 accepts any number and truncates toward zero, 3.9 to 3, without logging.
    std::string out = Capture([&] { EXPECT_EQ(d.GetAs_SInt16("real", 7), 3); });
    EXPECT_EQ(out.find("Assert Fail"), std::string::npos) << "any number passes GetAs_SInt16";
    // GetAs_SInt32 logs that the number is not an integer kind, yet still returns the truncated 3.
    out = Capture([&] { EXPECT_EQ(d.GetAs_SInt32("real"), 3); });
    EXPECT_TRUE(Asserted(out, "typeEnum == CFType_NUMBER_INT")) << out;

    // A value of another kind is reported, never passed on as the asked kind.
    d.SetValue("text", "12");
    d.SetValue("num", 12);
    // Each case runs one getter on a value of the wrong kind, checks that the getter's default
    // comes back, and names the exact condition text that must be logged.
    struct Case {
        std::function<bool()> check;
        const char* assertion;
    };
    const Case cases[] = {
        {[&] { return d.GetAs_SInt32("text") == 0; }, "typeEnum == CFType_NUMBER_INT"},
        {[&] { return d.GetAs_SInt16("text", 5) == 5; }, "CFGetTypeID(valRef) == CFNumberGetTypeID()"},
        {[&] { return d.GetAs_UInt64("text") == 0; }, "CFGetTypeID(valRef) == CFNumberGetTypeID()"},
        {[&] { return d.GetAs_Float("text") == 0; }, "CFGetTypeID(valRef) == CFNumberGetTypeID()"},
        {[&] { return d.GetAs_Double("text") == 0; }, "CFGetTypeID(numRef) == CFNumberGetTypeID()"},
        {[&] { return !d.GetAs_Bool("num", true); }, "CFGetTypeID(boolRef) == CFBooleanGetTypeID()"},
        {[&] { return d.GetAs_String("num") == nullptr; }, "typeEnum == CFType_STRING"},
        {[&] { return d.GetAs_OSType("num") == 0xFFFFFFFFu; }, "typeEnum == CFType_STRING"},
        {[&] { return d.GetAs_Date("num") == nullptr; }, "CFGetTypeID(dateRef) == CFDateGetTypeID()"},
        {[&] { return d.GetAs_AbsTime("num") == 0; }, "CFGetTypeID(dateRef) == CFDateGetTypeID()"},
        {[&] { return d.GetAs_GregDate("num").year == 0; }, "CFGetTypeID(dateRef) == CFDateGetTypeID()"},
        {[&] { return d.GetAs_Data("num") == nullptr; }, "CFGetTypeID(dataRef) == CFDataGetTypeID()"},
        {[&] { return d.GetAs_Dict(CFSTR("num")) == nullptr; },
         "CFGetTypeID(dictRef) == CFDictionaryGetTypeID()"},
        {[&] { return d.GetAs_Array(CFSTR("num")) == nullptr; },
         "CFGetTypeID(arrayRef) == CFArrayGetTypeID()"},
    };
    // Each case runs in its own Capture, so a message logged by one case cannot satisfy another.
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool ok = false;
        out = Capture([&] { ok = cases[i].check(); });
        EXPECT_TRUE(ok) << "case " << i;
        EXPECT_TRUE(Asserted(out, cases[i].assertion)) << "case " << i << ": " << out;
    }
    // The path forms check no kind but hand out nothing of the wrong kind.
    out = Capture([&] {
        EXPECT_EQ(d.GetAs_Dict("num"), nullptr);
        EXPECT_EQ(d.GetAs_Array("text"), nullptr);
        EXPECT_EQ(d.GetAs_MutableDict("text"), nullptr);
    });
    EXPECT_EQ(out.find("Assert Fail"), std::string::npos) << out;
}

TEST(CCFDictionaryForms, FourCharacterKeys) {
    CCFDictionary d;
    d.SetValue(Code("abcd"), 5);
    d.SetValue(Code("shrt"), static_cast<short>(-2));
    d.SetValue(Code("long"), 7L);
    d.SetValue(Code("uint"), 0x80000000u);
    d.SetValue(Code("text"), SuperString("hello"));
    // Integer keys become four-character texts: 3 becomes three spaces then 3, 12 becomes three
    // spaces then c, and 0xFFFFFFFF becomes a dash. The lookups below read them by those texts.
    d.SetValue(static_cast<UInt32>(3), 33);
    d.SetValue(static_cast<UInt32>(12), 44);
    d.SetValue(0xFFFFFFFFu, 55);
    EXPECT_EQ(d.GetAs_SInt32("abcd"), 5);
    EXPECT_EQ(d.GetAs_SInt32(Code("abcd")), 5);
    EXPECT_EQ(d.GetAs_SInt16(Code("shrt")), -2);
    EXPECT_EQ(d.GetAs_SInt32(Code("long")), 7);
    // The 0x80000000 stored from an unsigned int reads back as the minimum SInt32.
    EXPECT_EQ(d.GetAs_SInt32(Code("uint")), static_cast<SInt32>(0x80000000u));
    EXPECT_EQ(Text(d.GetAs_String(Code("text"))), "hello");
    EXPECT_EQ(std::string(d.GetAs_SString(Code("text")).utf8_cstr()), "hello");
    EXPECT_EQ(d.GetAs_SInt32("   3"), 33);
    EXPECT_EQ(d.GetAs_SInt32("   c"), 44);
    EXPECT_EQ(d.GetAs_SInt32("-"), 55);

    // Removal by code, by char text and by CFString each reach the same stored key, since each
    // converts to the same text.
    d.RemoveValue(Code("abcd"));
    EXPECT_FALSE(d.ContainsKey("abcd"));
    d.RemoveValue("   3");
    d.RemoveValue(CFSTR("-"));
    EXPECT_FALSE(d.ContainsKey(CFSTR("   3")));
    EXPECT_FALSE(d.ContainsKey(CFSTR("-")));
}

TEST(CCFDictionaryForms, NullKeysAndValuesStoreNothing) {
    CCFDictionary d;
    d.SetValue("k", 1);
    // A null value neither overwrites nor removes the key: k still reads 1 after both calls.
    d.SetValue("k", static_cast<CFTypeRef>(nullptr));
    d.SetRealValue(CFSTR("k"), nullptr);
    EXPECT_EQ(d.GetAs_SInt32("k"), 1);
    // Null keys in each overload are ignored, so k remains the only entry.
    d.SetValue(static_cast<const char*>(nullptr), 5);
    d.SetValue_Ref(nullptr, 5);
    d.SetValue_AbsTime(static_cast<CFStringRef>(nullptr), 5.0);
    d.SetValue_AbsTime(static_cast<const char*>(nullptr), 5.0);
    EXPECT_EQ(d.GetCount(), 1);
}

TEST(CCFDictionaryForms, DatesAndTimeTexts) {
    CCFDictionary d;
    // SetValue_AbsTime stores a date; both key forms read back exact times, including negative
    // ones before the reference point.
    d.SetValue_AbsTime("at", 1234.5);
    d.SetValue_AbsTime(CFSTR("cf"), -20.0);
    EXPECT_EQ(d.GetAs_AbsTime("at"), 1234.5);
    EXPECT_EQ(d.GetAs_AbsTime(CFSTR("cf")), -20.0);
    ASSERT_NE(d.GetAs_Date("at"), nullptr);

    // The absolute-time key is read in the default 8-bit encoding (Mac Roman).
    d.SetValue_AbsTime("caf\x8E", 1.0);
    // The lookup uses different bytes than the store, so finding a match shows that the store
    // converted its key to text before storing it.
    EXPECT_EQ(d.GetAs_AbsTime("caf\xC3\xA9"), 1.0);

    // Year 0 stands for 1 January 2000, time of day kept, in the current zone.
    const char* savedTZ = std::getenv("TZ");
    std::string saved = savedTZ ? savedTZ : "";
    setenv("TZ", "UTC", 1);
    CFLocaleResetSystem();
    // Year 0 lands 366 days before absolute time zero, giving -366 * 86400 + 49510 seconds in UTC,
    // where 49510 = 13 * 3600 + 45 * 60 + 10.
    d.SetValue("g", CFGregorianDate{0, 0, 0, 13, 45, 10});
    EXPECT_DOUBLE_EQ(d.GetAs_AbsTime("g"), -366.0 * 86400 + 13 * 3600 + 45 * 60 + 10);
    setenv("TZ", "Europe/Helsinki", 1);
    CFLocaleResetSystem();
    // The same wall-clock time in Helsinki is two hours ahead of UTC in winter, so the stored
    // instant uses hour 11. Reading it back in that zone gives the local 13:45:10 with year, month
    // and day filled in.
    d.SetValue("h", CFGregorianDate{0, 0, 0, 13, 45, 10});
    EXPECT_DOUBLE_EQ(d.GetAs_AbsTime("h"), -366.0 * 86400 + 11 * 3600 + 45 * 60 + 10);
    CFGregorianDate g = d.GetAs_GregDate("h");
    EXPECT_EQ(g.year, 2000);
    EXPECT_EQ(g.month, 1);
    EXPECT_EQ(g.day, 1);
    EXPECT_EQ(g.hour, 13);
    EXPECT_EQ(g.minute, 45);
    EXPECT_DOUBLE_EQ(g.second, 10.0);
    if (savedTZ)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    CFLocaleResetSystem();

    // The time is written as text in the stamp format and parsed back; the half second survives
    // the round trip.
    d.SetValue_TimeToString("stamp", 86400.0 * 365 + 0.5, kSS_Time_Stamp);
    EXPECT_EQ(d.GetValueCFType(CFSTR("stamp")), CFType_STRING);
    EXPECT_DOUBLE_EQ(d.GetAs_TimeFromString("stamp", kSS_Time_Stamp), 86400.0 * 365 + 0.5);
}

// ---------------------------------------------------------------------------
// Key paths

TEST_F(KeyPathTest, DigitsIndexArraysAndNamesIndexDictionaries) {
    // Songs is looked up by name, 2 indexes its third element, and Title is looked up by name
    // inside that dictionary.
    CFTypeRef title = CFType_GetValFromPathKey(i_dict.Get(), SuperString("Songs\\2\\Title"));
    EXPECT_EQ(Text(CFCast<CFStringObj>(title)), "Three");
    EXPECT_EQ(CFGetCFType(CFType_GetValFromPathKey(i_dict.Get(), SuperString("d\\b"))), CFType_NUMBER_INT);
    EXPECT_NE(i_dict.GetAs_Dict("Songs\\0"), nullptr);
    EXPECT_NE(i_dict.GetAs_MutableDict("Songs\\1"), nullptr);
    EXPECT_NE(i_dict.GetAs_Array("Songs"), nullptr);
    EXPECT_TRUE(i_dict.ContainsKey("Songs\\1\\Title"));
    EXPECT_FALSE(i_dict.ContainsKey("Songs\\1\\Artist"));
    EXPECT_FALSE(i_dict.ContainsKey("nothing\\here"));
    // The index is read as atoi reads it, cut to 32 bits: 2^32 + 1 is 1.
    EXPECT_EQ(
        Text(CFCast<CFStringObj>(CFType_GetValFromPathKey(i_dict.Get(), SuperString("list\\4294967297")))),
        "y");
    // Roots of other kinds, and no root, give null.
    EXPECT_EQ(CFType_GetValFromPathKey(nullptr, SuperString("a\\0")), nullptr);
    // A string root has no keys, so even a one-step path gives null.
    EXPECT_EQ(CFType_GetValFromPathKey(CFSTR("x"), SuperString("a")), nullptr);
}

TEST_F(KeyPathTest, BadIndexThrowsOnlyInTheLastStep) {
    // An out-of-range index as the final step throws through every path form, whether the caller
    // is a getter, ContainsKey or GetAs_Rect.
    EXPECT_EQ(ThrownStatus([&] { CFType_GetValFromPathKey(i_dict.Get(), SuperString("list\\5")); }), -20002);
    EXPECT_EQ(ThrownStatus([&] { i_dict.ContainsKey("list\\3"); }), -20002);
    EXPECT_EQ(ThrownStatus([&] { i_dict.GetAs_Dict("Songs\\9"); }), -20002);
    EXPECT_EQ(ThrownStatus([&] { i_dict.GetAs_Array("list\\99"); }), -20002);
    EXPECT_EQ(ThrownStatus([&] { i_dict.GetAs_Rect("Songs\\3"); }), -20002);
    // A status of 0 means nothing was thrown: an out-of-range index in a middle step ends the walk
    // with null instead.
    EXPECT_EQ(ThrownStatus([&] {
                  EXPECT_EQ(CFType_GetValFromPathKey(i_dict.Get(), SuperString("list\\5\\name")), nullptr);
                  EXPECT_EQ(i_dict.GetAs_Dict("Songs\\7\\Title"), nullptr);
              }),
              0);
}

TEST_F(KeyPathTest, KindMismatchesAssertAndGiveNull) {
    CFTypeRef found = nullptr;
    // a names the list array, so the name step b logs that the container is not a dictionary and
    // gives null.
    std::string out = Capture([&] { found = CFType_GetValFromPathKey(i_dict.Get(), SuperString("a\\b")); });
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(Asserted(out, "CFGetTypeID(dictRef) == CFDictionaryGetTypeID()")) << out;

    // "-2" is not numeric: a dictionary key, so list must be a dictionary.
    out = Capture([&] { found = CFType_GetValFromPathKey(i_dict.Get(), SuperString("list\\-2")); });
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(Asserted(out, "CFGetTypeID(dictRef) == CFDictionaryGetTypeID()")) << out;
    EXPECT_EQ(Text(CFCast<CFStringObj>(CFType_GetValFromPathKey(i_dict.Get(), SuperString("d\\-2")))),
              "minus two");

    // 0 is all digits, so it is an index, and d being a dictionary logs the array check instead.
    out = Capture([&] { found = CFType_GetValFromPathKey(i_dict.Get(), SuperString("d\\0")); });
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(Asserted(out, "CFGetTypeID(arrayRef) == CFArrayGetTypeID()")) << out;

    // A numeric middle step keeps only an element of the kind the next step needs.
    out = Capture([&] { found = CFType_GetValFromPathKey(i_dict.Get(), SuperString("list\\0\\x")); });
    EXPECT_EQ(found, nullptr);
    // Element 0 is a string, so the walk stops with null and without the assertion that final-step
    // mismatches log.
    EXPECT_EQ(out.find("Assert Fail"), std::string::npos) << out;
}

TEST_F(KeyPathTest, BackslashKeysArePathsOnlyForThePathForms) {
    // The char overload walks k then x and finds no k, while the CFString overload matches the
    // whole key.
    EXPECT_FALSE(i_dict.ContainsKey("k\\x"));
    EXPECT_TRUE(i_dict.ContainsKey(CFSTR("k\\x")));
    // GetAs_String and GetValue with char keys match the whole key and find the literal value.
    EXPECT_EQ(Text(i_dict.GetAs_String("k\\x")), "literal");
    EXPECT_EQ(Text(CFCast<CFStringObj>(i_dict.GetValue("k\\x"))), "literal");
    EXPECT_EQ(i_dict.GetAs_Dict("k\\x"), nullptr);
}

// ---------------------------------------------------------------------------
// Whole-container operations and subclass hooks

TEST(CCFDictionaryWhole, CopyCopyToAndTransfer) {
    CCFDictionary src;
    src.SetValue("a", 1);
    src.SetValue("b", "two");
    src.SetValue(Code("four"), 4);

    // Copy returns a new dictionary owned by the caller, holding the same value objects as src, so
    // it is released here.
    CFMutableDictionaryRef copy = src.Copy();
    EXPECT_NE(copy, src.Get());
    EXPECT_EQ(CFDictionaryGetCount(copy), 3);
    EXPECT_EQ(CFDictionaryGetValue(copy, CFSTR("b")), src.GetValue("b")) << "values are shared";
    CFRelease(copy);

    CCFDictionary dest;
    dest.SetValue("a", 100);
    dest.SetValue("keep", true);
    // CopyTo merges src into dest: src's a overwrites 100, and keep, present only in dest,
    // survives.
    src.CopyTo(dest.Get());
    EXPECT_EQ(dest.GetAs_SInt32("a"), 1);
    EXPECT_TRUE(dest.GetAs_Bool("keep"));
    EXPECT_EQ(Text(dest.GetAs_String("b")), "two");
    EXPECT_EQ(CFGetRetainCount(dest.Get()), 1) << "the walk let go of the destination";

    CCFDictionary target;
    target.SetValue(Code("four"), 40);
    target.SetValue(Code("miss"), 7);
    // TransferValue takes one key from src: miss is absent there, so target keeps its 7; four is
    // present, so 4 replaces 40.
    target.TransferValue(Code("miss"), src);
    EXPECT_EQ(target.GetAs_SInt32(Code("miss")), 7);
    target.TransferValue(Code("four"), src);
    EXPECT_EQ(target.GetAs_SInt32(Code("four")), 4);
}

namespace {

// Keys match without regard to case, as the HTTP header dictionary does.
class CaseBlindDict : public CCFDictionary {
public:
    using CCFDictionary::CCFDictionary;
    // Falls back to the lower-cased key, so a mixed-case lookup hits only when the stored key is
    // lower case.
    bool ContainsKey(CFStringRef key) const override {
        return CCFDictionary::ContainsKey(key) || CCFDictionary::ContainsKey(Lower(key).ref());
    }
    CFTypeRef GetValue(CFStringRef key) const override {
        CFTypeRef v = CCFDictionary::GetValue(key);
        return v ? v : CCFDictionary::GetValue(Lower(key).ref());
    }
    // Counts every store that reaches the virtual hook, showing which setters route through it.
    void SetRealValue(CFTypeRef key, CFTypeRef value) override {
        ++i_stores;
        CCFDictionary::SetRealValue(key, value);
    }
    using CCFDictionary::ContainsKey;
    using CCFDictionary::GetValue;
    // Starts at 0 for each instance, so the test sees only its own stores.
    int i_stores = 0;

private:
    // Works on a copy, so the caller's key string is left unchanged.
    static SuperString Lower(CFStringRef key) {
        SuperString s(key);
        s.ToLower();
        return s;
    }
};

} // namespace

TEST(CCFDictionaryWhole, SubclassHooksSeeTypedTrafficButNotPaths) {
    CaseBlindDict d;
    d.SetValue("content-type", "text/html");
    d.SetValue("length", 5);
    d.SetValue("r", Rect{1, 2, 3, 4});
    d.SetValue_OSType("code", Code("abcd"));
    // Four setters give four stores: each typed setter calls the hook once at this level, and the
    // Rect's fields go into a separate dictionary.
    EXPECT_EQ(d.i_stores, 4);

    // Mixed-case char lookups reach the overridden ContainsKey and GetValue, which find the
    // lower-case keys.
    EXPECT_TRUE(d.ContainsKey("Content-Type"));
    EXPECT_EQ(Text(d.GetAs_String("Content-Type")), "text/html");
    EXPECT_EQ(d.GetAs_SInt32("LENGTH"), 5);
    EXPECT_EQ(d.GetAs_OSType("CODE"), (Code("abcd")));
    EXPECT_EQ(d.GetAs_Dict(CFSTR("R")) != nullptr, true);
    // Key paths act on the held dictionary directly.
    EXPECT_EQ(d.GetAs_Rect("R").right, 0);
    EXPECT_EQ(d.GetAs_Rect("r").right, 4);
    // The path form skips the overrides, so R misses, while r\Left finds the stored field.
    EXPECT_FALSE(d.ContainsKey("R\\Left"));
    EXPECT_TRUE(d.ContainsKey("r\\Left"));
}

// ---------------------------------------------------------------------------
// Iteration and value sinks

TEST(CCFDictionaryWalk, VisitsEveryPairAndSurvivesRemoval) {
    CCFDictionary d;
    d.SetValue("one", 1);
    d.SetValue("two", 2);
    d.SetValue("three", 3);

    struct Collect {
        std::map<std::string, int>* seen;
        void operator()(CFTypeRef key, CFTypeRef value) {
            CFNumberRef n = CFCast<CFNumberObj>(value);
            (*seen)[Text(CFCast<CFStringObj>(key))] = n ? static_cast<int>(n->asInt64()) : -1;
        }
    };
    std::map<std::string, int> seen;
    // CDict_Walk calls the functor once per pair; gathering them into a map makes the check
    // independent of visiting order.
    CDict_Walk(d.Get(), Collect{&seen});
    EXPECT_EQ(seen, (std::map<std::string, int>{{"one", 1}, {"three", 3}, {"two", 2}}));

    // A walk that empties the dictionary still gets live pairs.
    struct Remover {
        CCFDictionary* dict;
        int* visits;
        void operator()(CFTypeRef key, CFTypeRef value) {
            CFDictionaryRemoveAllValues(dict->Get());
            EXPECT_EQ(CFGetTypeID(key), CFStringGetTypeID());
            EXPECT_EQ(CFGetTypeID(value), CFNumberGetTypeID());
            ++*visits;
        }
    };
    int visits = 0;
    // All three pairs are visited even though the first call empties d, so the walk's set of pairs
    // is fixed before any callback runs.
    CDict_Walk(d.Get(), Remover{&d, &visits});
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(d.GetCount(), 0);
    // A null dictionary produces no calls, so visits stays at 3.
    CDict_Walk(static_cast<CFDictionaryRef>(nullptr), Remover{&d, &visits});
    EXPECT_EQ(visits, 3);
}

TEST(CCFDictionaryWalk, AddersStoreIntoTheirContainers) {
    CCFDictionary d;
    // CFDictAdder stores each value under the key last given to SetKey; a null value stores
    // nothing.
    CFDictAdder toDict(d);
    EXPECT_FALSE(toDict.IsArray());
    toDict.SetKey(SuperString("k"));
    ScCFReleaser<CFNumberRef> n(CFNumberCreateWithSInt32(3));
    toDict.AddValue(n);
    toDict.AddValue(nullptr);
    EXPECT_EQ(d.GetAs_SInt32("k"), 3);

    CCFArray a;
    CFArrayAdder toArray(a);
    EXPECT_TRUE(toArray.IsArray());
    toArray.AddValue(n);
    toArray.AddValue(nullptr);
    EXPECT_EQ(a.GetCount(), 1);
    // n is held by its releaser, by the dictionary and by the array, three references in all; the
    // null AddValue calls added nothing.
    EXPECT_EQ(CFGetRetainCount(n), 3);
}

// ---------------------------------------------------------------------------
// Kinds of values

TEST(CFGetCFTypeTest, EveryKind) {
    // i is the source for every integer width, f for the double widths, and f32 below for the
    // float widths.
    SInt64 i = 1;
    double f = 1.5;
    struct Row {
        CFTypeRef value;
        CFTypeEnum kind;
    };
    // owned keeps each created value alive until the test ends; CFSTR constants and the null and
    // boolean singletons need no owner.
    std::vector<ScCFReleaser<CFTypeRef>> owned;
    // Adopts v into owned and returns it unchanged, so a value can be created inline in the row
    // list.
    auto own = [&](CFTypeRef v) {
        owned.emplace_back(v);
        return v;
    };
    std::vector<Row> rows = {
        {kCFNull, CFType_NULL},
        {kCFBooleanTrue, CFType_BOOL},
        {own(CFDateCreate(0)), CFType_DATE},
        {own(CFTimeZoneCreateWithName(CFSTR("Europe/Helsinki"), false)), CFType_TIMEZONE},
        {CFSTR("s"), CFType_STRING},
        {own(CFDictionaryCreateMutable(0)), CFType_DICT},
        {own(CFArrayCreateMutable(0)), CFType_ARRAY},
        {own(CFDataCreate(nullptr, 0)), CFType_DATA},
        {own(CFURLCreateWithString(CFSTR("http://example.com/"), nullptr)), CFType_URL},
        {own(CFRangeCreate(1, 2)), CFType_RANGE},
    };
    // Every integer width, including the C-type aliases and CFIndex, classifies as the integer
    // kind.
    for (CFNumberType t : {kCFNumberSInt8Type, kCFNumberSInt16Type, kCFNumberSInt32Type, kCFNumberSInt64Type,
                           kCFNumberCharType, kCFNumberShortType, kCFNumberIntType, kCFNumberLongType,
                           kCFNumberLongLongType, kCFNumberCFIndexType})
        rows.push_back({own(CFNumberCreate(t, &i)), CFType_NUMBER_INT});
    for (CFNumberType t : {kCFNumberFloat64Type, kCFNumberDoubleType})
        rows.push_back({own(CFNumberCreate(t, &f)), CFType_NUMBER_FLOAT});
    float f32 = 1.5f;
    for (CFNumberType t : {kCFNumberFloat32Type, kCFNumberFloatType})
        rows.push_back({own(CFNumberCreate(t, &f32)), CFType_NUMBER_FLOAT});
    for (size_t k = 0; k < rows.size(); ++k) {
        ASSERT_NE(rows[k].value, nullptr) << "row " << k;
        EXPECT_EQ(CFGetCFType(rows[k].value), rows[k].kind) << "row " << k;
    }

    std::string out = Capture([&] { EXPECT_EQ(CFGetCFType(nullptr), CFType_UNKNOWN); });
    EXPECT_TRUE(Asserted(out, "cfTypeRef")) << out;
    // The NSInteger width is not among the widths the classifier handles, so it logs an illegal
    // type and returns the unknown kind.
    ScCFReleaser<CFNumberRef> odd(CFNumberCreate(kCFNumberNSIntegerType, &i));
    out = Capture([&] { EXPECT_EQ(CFGetCFType(odd), CFType_UNKNOWN); });
    EXPECT_TRUE(Asserted(out, "\"illegal CFNumber type\" == NULL")) << out;
    CCFDictionary d;
    // A wrapper reports the kind of the dictionary it holds.
    EXPECT_EQ(d.GetCFType(), CFType_DICT);
}
