/*
 * Exercises the CData value classes and how they work with CMeta. It covers the mapping between
 * type names and ValType, and how values of each class order and compare. It also checks the
 * cached text form and when it is rebuilt, reference counting against an owning CMeta, and
 * CData_Object holding CMetaObject payloads. A gtest environment preallocates the CMetaManager
 * registry before the tests run, because results such as the text of a drtn value depend on the
 * key. Each value made here starts with one reference, which a Made guard or an explicit Release
 * gives back. Each CF object a test creates is released by that test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/SystemFacts.h"
#include "foundation/FourCharCodes.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "support/FileEnvironment.h"

namespace {

// Turns a four-character literal into the UInt32 key that every CData constructor here takes.
UInt32 K(const char* text) {
    return CharToOSType(text);
}

// Registered as a gtest environment, so its SetUp builds the CMetaManager registry once, before
// the first value is made.
class MetaRegistry : public ::testing::Environment {
public:
    void SetUp() override { CMetaManager::PreAllocate(); }
};
::testing::Environment* const kRegistry = SONVI_FILE_ENVIRONMENT(new MetaRegistry);

// Releases a value made in a test unless the test handed it on.
struct Made {
    explicit Made(CData* p) : valueP(p) {}
    ~Made() {
        if (valueP) valueP->Release();
    }
    // Copying is deleted so that a value is released by at most one guard.
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    CData* operator->() const { return valueP; }
    CData& operator*() const { return *valueP; }
    // Public so a test can pass the raw CData pointer on or compare addresses; a null pointer
    // makes the destructor do nothing.
    CData* valueP;
};

// Builds a one-entry dictionary that maps key to a CFNumber. The caller owns the result and must
// CFRelease it, as every caller here does.
CFDictionaryRef NewDict(const char* key, long value) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    CFNumberRef number = CFNumberCreateWithLong(value);
    CFDictionarySetValue(dict, SuperString(key).ref(), number);
    CFRelease(number);
    return dict;
}

// ---- Type names

TEST(CDataTypes, NamesMapBothWays) {
    // Names match regardless of case ("STRING", "Bool"), but only in their short spellings:
    // "integer" and the empty string yield ValType_NONE, just as "none" does.
    struct Row {
        const char* text;
        CData::ValType type;
    } rows[] = {
        {"string", CData::ValType_STRING}, {"STRING", CData::ValType_STRING}, {"Bool", CData::ValType_BOOL},
        {"int", CData::ValType_INTEGER},   {"FLOAT", CData::ValType_FLOAT},   {"date", CData::ValType_DATE},
        {"file", CData::ValType_FILE},     {"dict", CData::ValType_DICT},     {"data", CData::ValType_DATA},
        {"none", CData::ValType_NONE},     {"integer", CData::ValType_NONE},  {"", CData::ValType_NONE},
    };
    for (const Row& row : rows) EXPECT_EQ(CData::StringToValType(row.text), row.type) << row.text;

    // Each real type must survive a round trip through its name, so ValTypeToString must spell
    // every type in a way StringToValType accepts.
    for (CData::ValType type :
         {CData::ValType_STRING, CData::ValType_BOOL, CData::ValType_INTEGER, CData::ValType_FLOAT,
          CData::ValType_DATE, CData::ValType_FILE, CData::ValType_DICT, CData::ValType_DATA})
        EXPECT_EQ(CData::StringToValType(CData::ValTypeToString(type)), type);
    // No type 6; unknown types answer "none" after an assertion.
    for (int bad : {0, 6, 42}) EXPECT_EQ(CData::ValTypeToString(CData::ValType(bad)), SuperString("none"));
}

// ---- Ordering and equality

TEST(CDataOrder, BooleansSortTrueThenMixedThenFalse) {
    // Uses plain pointers rather than Made because the vector is sorted; each value is released by
    // hand at the end.
    std::vector<CData_Bool*> values;
    for (BoolValueType b : {kBoolValue_False, kBoolValue_Mixed, kBoolValue_True, kBoolValue_False})
        values.push_back(new CData_Bool(K("Duet"), b));
    std::stable_sort(values.begin(), values.end(), [](CData* a, CData* b) { return *a < *b; });
    std::vector<BoolValueType> order;
    for (CData_Bool* v : values) order.push_back(v->Get());
    // Traced: True sorts first, then Mixed, then both False values, kept in input order by
    // stable_sort.
    EXPECT_EQ(order, (std::vector<BoolValueType>{kBoolValue_True, kBoolValue_Mixed, kBoolValue_False,
                                                 kBoolValue_False}));
    for (CData_Bool* v : values) v->Release();
}

TEST(CDataOrder, StringsCompareInTheSystemOrderIgnoringCaseUnlessAsked) {
    // Each row gives the expected a<b and a==b. "Track 2" before "track 10" shows digit runs
    // compared as numbers rather than character by character. "Rock" equal to "rOCK" shows that
    // case is ignored by default.
    struct Row {
        const char* a;
        const char* b;
        bool less;
        bool equal;
    } rows[] = {
        {"apple", "Banana", true, false}, {"Track 2", "track 10", true, false}, {"Rock", "rOCK", false, true},
        {"Zebra", "apple", false, false}, {"same", "same", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        Made a(new CData_String(K("genr"), SuperString(row.a).ref()));
        Made b(new CData_String(K("genr"), SuperString(row.b).ref()));
        EXPECT_EQ(*a < *b, row.less);
        EXPECT_EQ(*a == *b, row.equal);
    }

    Made rockValue(new CData_String(K("genr"), CFSTR("Rock")));
    auto& rock = dynamic_cast<CData_String&>(*rockValue);
    // With case sensitivity on, the same word in other case no longer compares equal.
    rock.SetCaseSensitive(true);
    EXPECT_FALSE(rock == CFSTR("ROCK"));
    EXPECT_TRUE(rock == CFSTR("Rock"));
    // A real change ends case-sensitive comparing.
    EXPECT_TRUE(rock.Set(CFSTR("ROCK")));
    EXPECT_FALSE(rock.IsCaseSensitive());
    EXPECT_TRUE(rock == CFSTR("rock"));
    // A null string sorts after every string.
    EXPECT_TRUE(rock < static_cast<CFStringRef>(nullptr));
}

// Sorting asks CompareTo once per key: it must answer what the two operator<
// tests answer, for every pair, whichever side compares case-sensitively.
TEST(CDataOrder, CompareToAgreesWithBothLessTests) {
    // One string under test: its text (null for a null CFString) and whether that side compares
    // case-sensitively.
    struct Side {
        const char* text; // null: a null string
        bool caseSensitive;
    };
    // The list mixes case-sensitive and insensitive spellings of one word, accented and plain
    // words, the empty string and null strings in both modes, so that mixed pairs are covered.
    const Side sides[] = {
        {"apple", false}, {"Apple", false}, {"APPLE", true}, {"Track 2", false}, {"track 10", true},
        {"café", false},  {"cafe", true},   {"", false},     {nullptr, false},   {nullptr, true},
    };
    // Guards are heap-allocated because a Made cannot be copied into a vector; deleting each guard
    // at the end releases its value.
    std::vector<Made*> values;
    for (const Side& side : sides) {
        auto* stringP = new CData_String(K("genr"), side.text ? SuperString(side.text).ref() : nullptr);
        stringP->SetCaseSensitive(side.caseSensitive);
        values.push_back(new Made(stringP));
    }
    // Other classes compare as neither before nor after a string.
    values.push_back(new Made(new CData_Integer(K("cryr"), 1999)));
    values.push_back(new Made(new CData_Bool(K("Duet"), kBoolValue_True)));

    for (Made* a : values) {
        for (Made* b : values) {
            // The three-way answer is derived from the two less tests: -1 if a<b, 1 if b<a,
            // otherwise 0. Every ordered pair, including each value with itself, is checked.
            const int expected = **a < **b ? -1 : (**b < **a ? 1 : 0);
            EXPECT_EQ((*a)->CompareTo(**b), expected)
                << (*a)->GetCachedStr().utf8_cstr() << " / " << (*b)->GetCachedStr().utf8_cstr();
        }
    }
    for (Made* v : values) delete v;
}

TEST(CDataOrder, DatesSortEarlierFirstAndANullDateEqualsNothing) {
    CFDateRef early = CFDateCreate(1000.0);
    CFDateRef late = CFDateCreate(2000.0);
    CFDateRef earlyAgain = CFDateCreate(1000.0);
    Made a(new CData_Date(K("Date"), early));
    Made b(new CData_Date(K("Date"), late));
    Made none1(new CData_Date(K("Date"), nullptr));
    Made none2(new CData_Date(K("Date"), nullptr));
    EXPECT_TRUE(*a < *b);
    EXPECT_FALSE(*b < *a);
    // A null date sorts after every real date, so b (2000 s) is less than none1 while none1 is not
    // less than b.
    EXPECT_TRUE(*b < *none1) << "a date before a null date";
    EXPECT_FALSE(*none1 < *b);
    // Comparing against a CFDateRef goes by the instant, so a separate object with the same time
    // counts as equal.
    EXPECT_TRUE(dynamic_cast<CData_Date&>(*a) == earlyAgain) << "equal by date, not identity";
    EXPECT_FALSE(*none1 == *none2);
    EXPECT_FALSE(*none1 == *none1);
    for (CFDateRef d : {early, late, earlyAgain}) CFRelease(d);
}

TEST(CDataOrder, DictionariesAndDataCompareByIdentity) {
    CFDictionaryRef d1 = NewDict("x", 1);
    CFDictionaryRef d2 = NewDict("x", 1);
    // Confirms the premise that the two dictionaries hold equal contents, so any inequality below
    // can only come from identity.
    ASSERT_TRUE(CFEqual(d1, d2));
    Made one(new CData_Dict(K("prod"), d1));
    Made two(new CData_Dict(K("prod"), d2));
    EXPECT_FALSE(*one == *two);
    EXPECT_TRUE(dynamic_cast<CData_Dict&>(*one) == d1);
    // Same contents in another object is a change.
    EXPECT_TRUE(dynamic_cast<CData_Dict&>(*one).Set(d2));
    // Setting the same object again is no change and returns false.
    EXPECT_FALSE(dynamic_cast<CData_Dict&>(*one).Set(d2));
    EXPECT_TRUE(*one == *two);
    CFRelease(d1);
    CFRelease(d2);
}

TEST(CDataOrder, ValuesOfDifferentClassesAreNeitherEqualNorOrdered) {
    Made number(new CData_Integer(K("cryr"), 1));
    Made real(new CData_Float(K("cryr"), 1.0));
    Made text(new CData_String(K("cryr"), CFSTR("1")));
    // Integer 1, Float 1.0 and String "1" share a key and look alike, yet every cross-class pair
    // is neither equal nor ordered.
    for (CData* a : {number.valueP, real.valueP, text.valueP}) {
        for (CData* b : {number.valueP, real.valueP, text.valueP}) {
            if (a == b) continue;
            EXPECT_FALSE(*a == *b);
            EXPECT_FALSE(*a < *b);
        }
    }
    // Taking the value of another class leaves the value as it was.
    dynamic_cast<CData_Integer&>(*number).CopyValueFrom(real.valueP);
    dynamic_cast<CData_Integer&>(*number).CopyValueFrom(nullptr);
    EXPECT_EQ(dynamic_cast<CData_Integer&>(*number).Get(), 1);
}

// ---- Text forms

TEST(CDataText, EveryClassBuildsItsTextForm) {
    // Each row pairs a fresh value with its expected cached text. Floats show two decimals (12.345
    // as "12.35", 1.0 as "1.00"). The integer class shows drtn 13875 as "3:05" and trak 0 as "-",
    // so the text depends on the key as well as the class.
    struct Row {
        CData* valueP;
        const char* text;
    } rows[] = {
        {new CData_Bool(K("Duet"), kBoolValue_False), "false"},
        {new CData_Bool(K("Duet"), kBoolValue_True), "true"},
        {new CData_Bool(K("Duet"), kBoolValue_Mixed), "mix"},
        {new CData_Float(K("cent"), 12.345), "12.35"},
        {new CData_Float(K("TMPO"), 1.0), "1.00"},
        {new CData_Integer(K("cryr"), 1999), "1999"},
        {new CData_Integer(K("drtn"), 13875), "3:05"},
        {new CData_Integer(K("trak"), 0), "-"},
        {new CData_String(K("name"), CFSTR("Hello")), "Hello"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.valueP->GetCachedStr(), SuperString(row.text));
        row.valueP->Release();
    }

    CFDictionaryRef dict = NewDict("answer", 42);
    Made dictValue(new CData_Dict(K("prod"), dict));
    const std::string dictText = dictValue->GetCachedStr().utf8_cstr();
    // rfind with a start of 0 can only match at the beginning, so this checks that the text starts
    // with "CFDictionary:\n".
    EXPECT_EQ(dictText.rfind("CFDictionary:\n", 0), 0u) << dictText;
    EXPECT_NE(dictText.find("\"answer\""), std::string::npos) << dictText;
    CFRelease(dict);

    const UInt8 bytes[] = {1, 2, 3};
    CFDataRef data = CFDataCreate(bytes, 3);
    Made dataValue(new CData_CFData(K("cavD"), data));
    const std::string dataText = dataValue->GetCachedStr().utf8_cstr();
    EXPECT_NE(dataText.find(":\n"), std::string::npos) << dataText;
    CFRelease(data);

    CFDateRef date = CFDateCreate(700000000.0);
    Made dateValue(new CData_Date(K("Date"), date));
    // Only checks that the text is not empty, so the test does not depend on a particular date
    // format.
    EXPECT_FALSE(dateValue->GetCachedStr().empty());
    CFRelease(date);
}

TEST(CDataText, AChangeDiscardsTheTextForm) {
    Made yearValue(new CData_Integer(K("cryr"), 1999));
    auto& year = dynamic_cast<CData_Integer&>(*yearValue);
    EXPECT_EQ(year.GetCachedStr(), SuperString("1999"));
    EXPECT_TRUE(year.Set(2004));
    // Set returned true and dropped the cached "1999", so this read rebuilds the text from the new
    // value.
    EXPECT_EQ(year.GetCachedStr(), SuperString("2004"));
    // An unowned value set to its default stays a value.
    EXPECT_TRUE(year.Set(0));
    EXPECT_EQ(year.GetCachedStr(), SuperString("0"));
    EXPECT_FALSE(year.Set(0));
}

// ---- Ownership and reference counts

TEST(CDataOwner, TheLastReleaseOfAnOwnedValueTakesItsKeyOut) {
    CMeta meta;
    meta.SetValue(K("genr"), "Rock");
    // kRead_Stored hands back the stored value without adding a reference, as the count of 1
    // shows; that reference belongs to the map.
    CData* stored = meta.GetData(K("genr"), false, CMeta::kRead_Stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetRetainCount(), 1);
    stored->Retain();
    stored->Release();
    EXPECT_TRUE(meta.ContainsKey(K("genr")));
    stored->Release(); // the map's own reference
    EXPECT_FALSE(meta.ContainsKey(K("genr")));
    EXPECT_EQ(meta.GetAsString(K("genr")), SuperString());
}

TEST(CDataOwner, ReleasingAnEphemeralCopyLeavesTheOwnersValue) {
    CMeta meta;
    meta.SetValue(K("genr"), "Rock");
    CData* copy = new CData_String(K("genr"), CFSTR("Pop"));
    copy->SetEphemeral(&meta);
    EXPECT_TRUE(copy->IsEphemeral());
    EXPECT_EQ(copy->GetOwner(), &meta);
    // Releasing an ephemeral value does not take the key out of its owner, unlike the stored value
    // in the previous test.
    copy->Release();
    EXPECT_EQ(meta.GetAsString(K("genr")), SuperString("Rock"));
}

TEST(CDataOwner, ADeletedValueOutlivesTheContainerForItsHolder) {
    CData* held = nullptr;
    {
        CMeta meta;
        meta.SetValue(K("genr"), "Rock");
        // CopyData adds a reference for the caller, which together with the map's makes 2.
        held = meta.CopyData(K("genr"), CMeta::kRead_Stored);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->GetRetainCount(), 2);
        // Deleting the key drops the map's reference and clears the value's owner, so the holder's
        // reference alone keeps the value alive after meta is gone.
        EXPECT_TRUE(meta.DeleteData(K("genr"), false));
        EXPECT_EQ(held->GetOwner(), nullptr);
    }
    EXPECT_EQ(held->GetCachedStr(), SuperString("Rock"));
    // Changing it touches no container.
    EXPECT_TRUE(dynamic_cast<CData_String&>(*held).Set(CFSTR("Pop")));
    held->Release();
}

// ---- Object payloads

int gLivePayloads = 0;

// A CMetaObject whose instances are counted in gLivePayloads, so tests can see when a payload is
// destroyed. Its rank gives it a text and an order.
class Payload : public CMetaObject {
public:
    explicit Payload(int rank) : i_rank(rank) { ++gLivePayloads; }
    SuperString UpdateStr() override {
        return SuperString("payload ") + SuperString(std::to_string(i_rank).c_str());
    }
    bool operator==(CMetaObject& other) override { return i_rank == static_cast<Payload&>(other).i_rank; }
    bool operator<(CMetaObject& other) override { return i_rank < static_cast<Payload&>(other).i_rank; }

protected:
    // Protected so that a Payload ends only through its reference count, never by delete from
    // outside.
    ~Payload() override { --gLivePayloads; }

private:
    int i_rank;
};

class CData_Payload : public CData_Object<Payload*> {
public:
    CData_Payload(UInt32 key, Payload* p) : CData_Object(key, p) {}
};

TEST(CDataObject, PayloadsAreRetainedWhileHeldAndComparedByContents) {
    gLivePayloads = 0;
    Payload* one = new Payload(1);
    Payload* two = new Payload(2);
    Payload* twoAgain = new Payload(2);
    {
        Made a(new CData_Payload(K("zPay"), one));
        Made b(new CData_Payload(K("zPay"), two));
        one->Release();
        two->Release();
        // one and two are kept alive by the values holding them, and twoAgain by the test's own
        // reference.
        EXPECT_EQ(gLivePayloads, 3) << "the values hold their payloads";
        EXPECT_TRUE(*a < *b);
        EXPECT_FALSE(*b < *a);
        EXPECT_EQ(a->GetCachedStr(), SuperString("payload 1"));

        auto& typed = dynamic_cast<CData_Payload&>(*a);
        // twoAgain has rank 2, like b's payload, so Set sees no change and b keeps two.
        EXPECT_FALSE(dynamic_cast<CData_Payload&>(*b).Set(twoAgain)) << "equal contents";
        // a holds rank 1, so this is a change: a takes twoAgain and releases one, which drops the
        // live count to 2.
        EXPECT_TRUE(typed.Set(twoAgain));
        EXPECT_EQ(gLivePayloads, 2) << "the replaced payload went";
        EXPECT_TRUE(*a == *b);
        twoAgain->Release();
    }
    // Leaving the scope released a and b, which released the last payloads.
    EXPECT_EQ(gLivePayloads, 0);
}

} // namespace
