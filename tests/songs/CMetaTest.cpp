/*
 * Tests CMeta, a store of typed values (CData) under four-character keys, through its public
 * behaviour: the text setter's trimming and clearing rules, tempo clamping, defaults that remove a
 * key, change callbacks, values computed on demand, reading and writing through an adapter, list
 * font records and record sorting. MetaTest installs an environment of three lambdas that read
 * global flags. A test steers CMeta by setting gLoading, gAdding or gSongStore part way through,
 * with no reinstall. Small subclasses override CMeta's callbacks (CB_ValueSet, CB_GetData,
 * CustomToCommon, CommonToCustom, Write_End) to record when and in what order CMeta calls them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QFont>
#include <QFontDatabase>
#include <QString>

#include "foundation/FourCharCodes.h"
#include "foundation/RecoverableName.h"
#include "platform/cf/CoreFoundation.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CSortSpec.h"
#include "support/FileEnvironment.h"
#include "SortRows.h"
#include "support/Soak.h"

namespace {

// Wraps CharToOSType so that each key in the tests reads as its four characters.
UInt32 K(const char* text) {
    return CharToOSType(text);
}

// The key registry lives for the whole program, as in the application.
class MetaRegistry : public ::testing::Environment {
public:
    // Runs once, before the first test, because the environment is registered at static
    // initialisation and lives until the program ends.
    void SetUp() override { CMetaManager::PreAllocate(); }
};
::testing::Environment* const kRegistry = SONVI_FILE_ENVIRONMENT(new MetaRegistry);

// The lambdas installed in MetaTest::SetUp read these at each call, so a test that flips one
// mid-test changes CMeta's behaviour from the next call on.
bool gLoading = false;
bool gAdding = false;
bool gSongStore = false;

// Puts the application and library flags back after each test.
class MetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the lambdas are installed, so a flag left true by an earlier test cannot
        // leak into this one.
        gLoading = gAdding = gSongStore = false;
        CMeta::Environment env;
        env.isLoading = [] { return gLoading; };
        env.isAddingToLibrary = [] { return gAdding; };
        env.hasSongStore = [] { return gSongStore; };
        CMeta::SetEnvironment(env);
    }
    // A default-constructed Environment replaces the test lambdas, so nothing after the test calls
    // into these globals.
    void TearDown() override { CMeta::SetEnvironment(CMeta::Environment{}); }
};

// Records every change callback.
class RecordingMeta : public CMeta {
public:
    // The bool records whether a value came with the call. In the tests a change that removes the
    // key arrives with a null value, e.g. setting "-" over "Rock" records {genr, false}.
    void CB_ValueSet(UInt32 key, CData* valueP) override { calls.emplace_back(key, valueP != nullptr); }
    std::vector<std::pair<UInt32, bool>> calls;
};

// ---- The text setter

struct TextCase {
    // Becomes the generated test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
    // it must be a valid identifier and unique among the cases.
    const char* name;
    const char* before; // null: key absent
    const char* input;
    bool changed;
    const char* after; // null: key absent
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class MetaTextSetter : public MetaTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MetaTextSetter, FollowsTheTextRules) {
    // Each case seeds the key with before, asserting so that a failed seed stops the case. It then
    // checks the returned change flag, whether the key is present, and the stored text.
    const TextCase& c = GetParam();
    const UInt32 genre = K("genr");
    CMeta meta;
    if (c.before) {
        ASSERT_TRUE(meta.SetValue(genre, c.before));
    }
    EXPECT_EQ(meta.SetValue(genre, c.input), c.changed);
    EXPECT_EQ(meta.ContainsKey(genre), c.after != nullptr);
    if (c.after) {
        EXPECT_EQ(meta.GetAsString(genre), SuperString(c.after));
    }
}

// Worked cases: "  -  " trims to "-" and clears; "--" stores a single "-"; "" is ignored even over
// a value; "  Rock " trims to "Rock", so it equals the stored text and is no change, while "rOCK"
// differs in case and is.
INSTANTIATE_TEST_SUITE_P(
    Rules, MetaTextSetter,
    ::testing::Values(TextCase{"DashClearsAPresentValue", "Rock", "-", true, nullptr},
                      TextCase{"DashOnAnAbsentKeyStoresNothing", nullptr, "-", false, nullptr},
                      TextCase{"BlanksClearAPresentValue", "Rock", " \t\r\n ", true, nullptr},
                      TextCase{"BlanksOnAnAbsentKeyStoreNothing", nullptr, "   ", false, nullptr},
                      TextCase{"PaddedDashClears", "Rock", "  -  ", true, nullptr},
                      TextCase{"DoubleDashStoresADash", nullptr, "--", true, "-"},
                      TextCase{"DoubleDashReplacesAValue", "Rock", "--", true, "-"},
                      TextCase{"EmptyTextIsIgnored", "Rock", "", false, "Rock"},
                      TextCase{"TextIsTrimmed", nullptr, "  Pop \t\r\n", true, "Pop"},
                      TextCase{"ChangeOfCaseOnlyIsAChange", "Rock", "rOCK", true, "rOCK"},
                      TextCase{"SameTextIsNoChange", "Rock", "Rock", false, "Rock"},
                      TextCase{"SameTextAfterTrimmingIsNoChange", "Rock", "  Rock ", false, "Rock"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(MetaTest, TextIsKeptUntrimmedWhileTrimmingIsOff) {
    CMeta meta;
    {
        // The flag is false only inside this block. The check below shows it is back to true once
        // the guard goes out of scope.
        ScMetaFlag keep(meta.i_trimB, false);
        EXPECT_TRUE(meta.SetValue(K("genr"), "  Pop  "));
    }
    EXPECT_TRUE(meta.i_trimB);
    EXPECT_EQ(meta.GetAsString(K("genr")), SuperString("  Pop  "));
}

// A change of case only rewrites the text inside the object already stored rather than replacing
// that object, and the string keeps comparing without regard to case.
TEST_F(MetaTest, CaseChangeOfAStoredStringLeavesItComparingCaseInsensitively) {
    CMeta meta;
    meta.SetValue(K("genr"), "Rock");
    CData* stored = meta.GetData(K("genr"), false, CMeta::kRead_Stored);
    ASSERT_TRUE(meta.SetValue(K("genr"), "ROCK"));
    EXPECT_EQ(meta.GetData(K("genr"), false, CMeta::kRead_Stored), stored) << "the stored object is kept";
    auto* stringP = dynamic_cast<CData_String*>(stored);
    ASSERT_NE(stringP, nullptr);
    EXPECT_FALSE(stringP->IsCaseSensitive());
    EXPECT_TRUE(*stringP == SuperString("rock").ref());
}

TEST_F(MetaTest, FileNameKeysStoreTheFileNameSafeForm) {
    CMeta meta;
    ASSERT_TRUE(meta.SetValue(K("arts"), "AC/DC"));
    // The literal is split in two because "\xA7DC" would run on as one hex escape, D and C both
    // being hex digits.
    EXPECT_STREQ(meta.GetAsString(K("arts")).utf8_cstr(), "AC\xC2\xA7"
                                                          "DC"); // "/" as U+00A7 section sign
}

// Only the leading number of the text is read: "1999abc" gives 1999, and " -12" skips the space
// and gives -12. Text with no leading digits reads as 0, the default, so the key is removed
// instead of stored.
TEST_F(MetaTest, NumberKeysReadTheLeadingNumberOfText) {
    CMeta meta;
    EXPECT_TRUE(meta.SetValue(K("cryr"), "1999abc"));
    EXPECT_EQ(meta.GetAsInteger(K("cryr")), 1999);
    EXPECT_TRUE(meta.SetValue(K("cryr"), " -12"));
    EXPECT_EQ(meta.GetAsInteger(K("cryr")), -12);
    // No leading digits reads 0, the default: the key goes.
    EXPECT_TRUE(meta.SetValue(K("cryr"), "abc"));
    EXPECT_FALSE(meta.ContainsKey(K("cryr")));
    // Far too many digits are held at the largest number, not overflowed.
    EXPECT_TRUE(meta.SetValue(K("cryr"), "99999999999999999999999999"));
    // Twenty-six nines saturate at LONG_MAX rather than wrapping.
    EXPECT_EQ(meta.GetAsInteger(K("cryr")), LONG_MAX);

    // The double key reads a leading decimal the same way: "12.5 cents" gives 12.5, and "none"
    // yields no number, so the key is removed.
    EXPECT_TRUE(meta.SetValue(K("cent"), "12.5 cents"));
    EXPECT_DOUBLE_EQ(meta.GetAsDouble(K("cent")), 12.5);
    EXPECT_TRUE(meta.SetValue(K("cent"), "none"));
    EXPECT_FALSE(meta.ContainsKey(K("cent")));
}

TEST_F(MetaTest, TextOnBooleanOrDateKeysChangesNothing) {
    CMeta meta;
    // A boolean key and a date key accept no text at all: nothing is stored and the container is
    // not marked changed.
    EXPECT_FALSE(meta.SetValue(K("Duet"), "true"));
    EXPECT_FALSE(meta.SetValue(K("Date"), "2024-01-01"));
    EXPECT_EQ(meta.size(), 0u);
    EXPECT_FALSE(meta.IsChanged());
}

TEST_F(MetaTest, WhileLoadingTextIsStoredExactlyAsGiven) {
    CMeta meta;
    // While loading, the text rules are all bypassed: no trimming, " - " does not clear, and "/"
    // is not mapped for the artist key.
    gLoading = true;
    EXPECT_TRUE(meta.SetValue(K("genr"), " - "));
    EXPECT_EQ(meta.GetAsString(K("genr")), SuperString(" - "));
    EXPECT_TRUE(meta.SetValue(K("arts"), "AC/DC"));
    EXPECT_EQ(meta.GetAsString(K("arts")), SuperString("AC/DC"));
}

// ---- Tempo and defaults

struct TempoCase {
    // Value passed to the setter.
    double input;
    // Whether the key is present afterwards.
    bool stored;
    // What GetAsDouble reads back, whether the key is stored or absent.
    double read;
};

void PrintTo(const TempoCase& c, std::ostream* os) {
    *os << "tempo " << c.input;
}

class MetaTempo : public MetaTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(MetaTempo, IsHeldToItsRange) {
    const TempoCase& c = GetParam();
    CMeta meta;
    meta.SetValue(K("TMPO"), c.input);
    EXPECT_EQ(meta.ContainsKey(K("TMPO")), c.stored);
    EXPECT_DOUBLE_EQ(meta.GetAsDouble(K("TMPO")), c.read);
}

INSTANTIATE_TEST_SUITE_P(Clamping, MetaTempo,
                         ::testing::Values(TempoCase{0.0, false, 1.0}, TempoCase{2.0, true, 1.5},
                                           TempoCase{1.5, true, 1.5}, TempoCase{0.2, true, 0.5},
                                           TempoCase{-3.0, true, 0.5}, TempoCase{1.25, true, 1.25},
                                           TempoCase{1.0, false, 1.0}));

// Zero over a stored 1.2 is a real change: it returns true and removes the key, and the next read
// gives the default 1.0.
TEST_F(MetaTest, TempoZeroOverAStoredTempoRemovesTheKey) {
    CMeta meta;
    meta.SetValue(K("TMPO"), 1.2);
    ASSERT_TRUE(meta.ContainsKey(K("TMPO")));
    EXPECT_TRUE(meta.SetValue(K("TMPO"), 0.0));
    EXPECT_FALSE(meta.ContainsKey(K("TMPO")));
    EXPECT_DOUBLE_EQ(meta.GetAsDouble(K("TMPO")), 1.0);
}

// Each key's default removes it: false for Duet, 255 for rtng, and "-" for the name text. A read
// of the absent key returns that default, so the size drops from 3 to 0.
TEST_F(MetaTest, SettingTheDefaultRemovesTheKeyAndReadingGivesTheDefault) {
    CMeta meta;
    meta.SetValue(K("Duet"), true);
    meta.SetValue(K("rtng"), 3L);
    meta.SetValue(K("name"), "Song");
    ASSERT_EQ(meta.size(), 3u);

    EXPECT_TRUE(meta.SetValue(K("Duet"), false));
    EXPECT_TRUE(meta.SetValue(K("rtng"), 255L));
    EXPECT_TRUE(meta.SetValue(K("name"), "-"));
    EXPECT_EQ(meta.size(), 0u);
    EXPECT_EQ(meta.GetAsBool(K("Duet")), kBoolValue_False);
    EXPECT_EQ(meta.GetAsInteger(K("rtng")), 255);
    EXPECT_EQ(meta.GetAsString(K("name")), SuperString());

    // A default set on an absent key stores nothing and is no change.
    EXPECT_FALSE(meta.SetValue(K("rtng"), 255L));
    EXPECT_FALSE(meta.SetValue(K("Duet"), false));
    EXPECT_EQ(meta.size(), 0u);
}

TEST_F(MetaTest, SetDataWithTheDefaultDeletesAndOtherwiseKeepsTheStoredObject) {
    CMeta meta;
    // SetData adopts this very object (stored == first) and becomes its owner. The Release right
    // after shows the container holds a reference of its own.
    CData* first = new CData_Integer(K("cryr"), 1990);
    ASSERT_TRUE(meta.SetData(K("cryr"), first, false));
    first->Release();
    CData* stored = meta.GetData(K("cryr"), false, CMeta::kRead_Stored);
    EXPECT_EQ(stored, first);
    EXPECT_EQ(stored->GetOwner(), &meta);

    // Later values are copied into the object already stored, so stored stays the same pointer. An
    // equal value returns false unless the force argument is true.
    CData* second = new CData_Integer(K("cryr"), 2001);
    EXPECT_TRUE(meta.SetData(K("cryr"), second, false));
    EXPECT_FALSE(meta.SetData(K("cryr"), second, false)) << "equal value";
    EXPECT_TRUE(meta.SetData(K("cryr"), second, true)) << "forced";
    second->Release();
    EXPECT_EQ(meta.GetData(K("cryr"), false, CMeta::kRead_Stored), stored);
    EXPECT_EQ(meta.GetAsInteger(K("cryr")), 2001);

    // 0 is the default, so the key is removed. A second 0 finds the key absent and reports no
    // change.
    CData* zero = new CData_Integer(K("cryr"), 0);
    EXPECT_TRUE(meta.SetData(K("cryr"), zero, false));
    EXPECT_FALSE(meta.SetData(K("cryr"), zero, false));
    zero->Release();
    EXPECT_FALSE(meta.ContainsKey(K("cryr")));
}

TEST_F(MetaTest, TypedGettersGiveDefaultsForOtherKindsOfValue) {
    CMeta meta;
    meta.SetValue(K("genr"), "Rock");
    // Typed getters give their kind's empty result for a value of another kind: 0 for the integer
    // reader and nullptr for the date and dictionary copies.
    EXPECT_EQ(meta.GetAsInteger(K("genr")), 0);
    EXPECT_EQ(meta.CopyAsDate(K("genr")), nullptr);
    EXPECT_EQ(meta.CopyAsDict(K("genr")), nullptr);

    CFDateRef date = CFDateCreate(1000.0);
    EXPECT_TRUE(meta.SetValue(K("Date"), date));
    CFDateRef copy = meta.CopyAsDate(K("Date"));
    // The pointers are compared, so the date read back is the very object stored, with a reference
    // taken that is released below.
    EXPECT_EQ(copy, date);
    if (copy) CFRelease(copy);
    CFRelease(date);

    CFMutableDictionaryRef empty = CFDictionaryCreateMutable(0);
    // An empty dictionary counts as no value: nothing is stored and the call returns false.
    EXPECT_FALSE(meta.SetValue(K("prod"), static_cast<CFDictionaryRef>(empty)));
    EXPECT_FALSE(meta.ContainsKey(K("prod")));
    CFRelease(empty);
}

// ---- Change notification

TEST_F(MetaTest, EveryRealChangeIsReportedOnce) {
    RecordingMeta meta;
    const UInt32 genre = K("genr");
    // Only real changes call back. The repeated "Rock" is skipped, "Pop" calls back, the first "-"
    // removes the key and calls back with no value, and the second "-" finds the key absent. That
    // gives three calls.
    meta.SetValue(genre, "Rock");
    meta.SetValue(genre, "Rock");
    meta.SetValue(genre, "Pop");
    meta.SetValue(genre, "-");
    meta.SetValue(genre, "-");
    const std::vector<std::pair<UInt32, bool>> expected = {{genre, true}, {genre, true}, {genre, false}};
    EXPECT_EQ(meta.calls, expected);
    EXPECT_TRUE(meta.IsChanged());
}

TEST_F(MetaTest, ChangesReachTheContainerThroughTheValueToo) {
    RecordingMeta meta;
    meta.SetValue(K("cryr"), 1980L);
    auto* year = dynamic_cast<CData_Integer*>(meta.GetData(K("cryr"), false, CMeta::kRead_Stored));
    ASSERT_NE(year, nullptr);
    meta.calls.clear();
    // Setting the held value directly still reaches the container's callback, because the value
    // knows its owner. Setting it to 0 even removes the key from the container.
    EXPECT_TRUE(year->Set(1981));
    EXPECT_EQ(meta.GetAsString(K("cryr")), SuperString("1981")) << "the text form follows the change";
    EXPECT_TRUE(year->Set(0)); // the default: the key goes
    EXPECT_FALSE(meta.ContainsKey(K("cryr")));
    const std::vector<std::pair<UInt32, bool>> expected = {{K("cryr"), true}, {K("cryr"), false}};
    EXPECT_EQ(meta.calls, expected);
}

TEST_F(MetaTest, SuppressedChangesMarkTheContainerWithoutCallbacks) {
    RecordingMeta meta;
    {
        // While callbacks are suppressed, changes still mark the container as changed. Emptying it
        // with clear sends no callbacks either.
        ScMetaFlag quiet(meta.i_suppressCBB, true);
        meta.SetValue(K("genr"), "Rock");
        meta.SetValue(K("Duet"), true);
    }
    EXPECT_TRUE(meta.calls.empty());
    EXPECT_TRUE(meta.IsChanged());
    meta.clear();
    EXPECT_TRUE(meta.calls.empty()) << "clear sends nothing";
    EXPECT_EQ(meta.size(), 0u);
}

// ---- Values computed on demand

class ComputingMeta : public RecordingMeta {
public:
    // Counts each request. 'Lang' always computes to "English"; 'genr' computes to "Rock" only in
    // ephemeral mode. Ephemeral copies are tied to this container with SetEphemeral, and every
    // other key computes to nothing.
    CData* CB_GetData(UInt32 key, bool, bool*) override {
        ++asked;
        if (key == K("Lang")) {
            if (!ephemeral) return new CData_String(key, SuperString("English").ref());
            CData* copy = new CData_String(key, SuperString("English").ref());
            copy->SetEphemeral(this);
            return copy;
        }
        if (key == K("genr") && ephemeral) {
            CData* copy = new CData_String(key, SuperString("Rock").ref());
            copy->SetEphemeral(this);
            return copy;
        }
        return nullptr;
    }
    int asked = 0;
    bool ephemeral = false;
};

TEST_F(MetaTest, ReadModesDecideWhetherMissingKeysAreComputed) {
    ComputingMeta meta;
    // kRead_Stored never asks the callback. kRead_IfCalc does not ask while i_calcB is false, and
    // neither do the getters, so asked stays 0.
    EXPECT_EQ(meta.GetData(K("Lang"), false, CMeta::kRead_Stored), nullptr);
    {
        ScMetaFlag noCalc(meta.i_calcB, false);
        EXPECT_EQ(meta.GetData(K("Lang"), false, CMeta::kRead_IfCalc), nullptr);
    }
    EXPECT_EQ(meta.asked, 0);
    {
        ScMetaFlag noCalc(meta.i_calcB, false);
        EXPECT_EQ(meta.GetAsString(K("Lang")), SuperString()) << "getters read in mode 2";
        // kRead_Compute asks even with i_calcB off. The computed value is not ephemeral, so it is
        // kept, which is why the later reads do not raise asked above 1.
        CData* computed = meta.CopyData(K("Lang"), CMeta::kRead_Compute);
        ASSERT_NE(computed, nullptr);
        computed->Release();
    }
    EXPECT_EQ(meta.asked, 1);
    // A quiet computed value is cached without callbacks.
    EXPECT_TRUE(meta.ContainsKey(K("Lang")));
    EXPECT_TRUE(meta.calls.empty());
    EXPECT_EQ(meta.GetAsString(K("Lang")), SuperString("English"));
    EXPECT_EQ(meta.asked, 1);
}

TEST_F(MetaTest, TextOnAnEphemeralCopyUpdatesItWhenTheSongStoreKeepsTheKey) {
    ComputingMeta meta;
    meta.ephemeral = true;
    // With a song store, text set on a key whose value computes as an ephemeral copy updates that
    // copy and sends one callback, but the key is not stored.
    gSongStore = true;
    EXPECT_TRUE(meta.SetValue(K("genr"), "Pop"));
    EXPECT_FALSE(meta.ContainsKey(K("genr"))) << "the copy is updated, not stored";
    ASSERT_EQ(meta.calls.size(), 1u);
    EXPECT_EQ(meta.calls[0].first, K("genr"));

    // 'Lang' is kept in the container itself.
    meta.calls.clear();
    EXPECT_TRUE(meta.SetValue(K("Lang"), "French"));
    EXPECT_TRUE(meta.ContainsKey(K("Lang")));
    EXPECT_EQ(meta.GetAsString(K("Lang")), SuperString("French"));

    // Without a song store every key is stored.
    gSongStore = false;
    // Once the song store flag is off, the same text on 'genr' is stored in the container.
    EXPECT_TRUE(meta.SetValue(K("genr"), "Jazz"));
    EXPECT_TRUE(meta.ContainsKey(K("genr")));
}

TEST_F(MetaTest, WhileAddingToTheLibrarySettersReplaceTheContentsOfTheStoredObject) {
    CMeta meta;
    meta.SetValue(K("cryr"), 1970L);
    CData* stored = meta.GetData(K("cryr"), false, CMeta::kRead_Stored);
    // While adding to the library, setters overwrite the contents of the stored object, so the
    // pointer is unchanged. An equal value still reports no change.
    gAdding = true;
    EXPECT_TRUE(meta.SetValue(K("cryr"), 1971L));
    EXPECT_FALSE(meta.SetValue(K("cryr"), 1971L));
    EXPECT_EQ(meta.GetData(K("cryr"), false, CMeta::kRead_Stored), stored);
    EXPECT_EQ(meta.GetAsInteger(K("cryr")), 1971);
}

TEST_F(MetaTest, DuplicateCopiesAValueOfAnotherContainer) {
    CMeta source, target;
    source.SetValue(K("TMPO"), 1.1);
    source.SetValue(K("genr"), "Soul");
    // DuplicateData stores a separate copy (the pointers differ below), and a null source removes
    // the key.
    EXPECT_TRUE(target.DuplicateData(K("TMPO"), source.GetData(K("TMPO"), false, CMeta::kRead_Stored)));
    EXPECT_TRUE(target.DuplicateData(K("genr"), source.GetData(K("genr"), false, CMeta::kRead_Stored)));
    EXPECT_DOUBLE_EQ(target.GetAsDouble(K("TMPO")), 1.1);
    EXPECT_EQ(target.GetAsString(K("genr")), SuperString("Soul"));
    EXPECT_NE(target.GetData(K("genr"), false, CMeta::kRead_Stored),
              source.GetData(K("genr"), false, CMeta::kRead_Stored));
    EXPECT_TRUE(target.DuplicateData(K("genr"), nullptr));
    EXPECT_FALSE(target.ContainsKey(K("genr")));
}

// A copy stored under another key is that key's value: its own changes, a
// clearing one too, touch the key it is stored under and nothing else.
TEST_F(MetaTest, ADuplicateBelongsToTheKeyItIsStoredUnder) {
    CMeta source, target;
    source.SetValue(K("genr"), "Soul");
    target.SetValue(K("genr"), "Jazz");
    // The copy takes the target key 'cmmt'. Clearing it with empty text removes only 'cmmt',
    // leaving the target's 'genr' and the source untouched.
    ASSERT_TRUE(target.DuplicateData(K("cmmt"), source.GetData(K("genr"), false, CMeta::kRead_Stored)));
    CData* copy = target.GetData(K("cmmt"), false, CMeta::kRead_Stored);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKey(), K("cmmt"));
    EXPECT_EQ(target.GetAsString(K("cmmt")), SuperString("Soul"));
    EXPECT_TRUE(dynamic_cast<CData_String&>(*copy).Set(CFSTR("")));
    EXPECT_FALSE(target.ContainsKey(K("cmmt")));
    EXPECT_EQ(target.GetAsString(K("genr")), SuperString("Jazz"));
    EXPECT_EQ(source.GetAsString(K("genr")), SuperString("Soul"));
}

// Container and value locks are taken in one order on every path: writers
// through the container, through a held value, readers and deletions of
// several threads neither deadlock nor leave a value the map does not own.
TEST_F(MetaTest, ValuesChangeSafelyFromSeveralThreads) {
    CMeta meta;
    const UInt32 genre = K("genr"), year = K("cryr");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // (i + t) % 4 staggers the four threads so that, on any round, each is doing a different
        // kind of access. SoakCount chooses how many rounds run.
        threads.emplace_back([&meta, genre, year, t, rounds = SoakCount(2000, 100000)] {
            for (int i = 0; i < rounds; ++i) {
                switch ((i + t) % 4) {
                case 0:
                    meta.SetValue(genre, i % 2 ? "Rock" : "Pop");
                    break;
                case 1:
                    if (CData* held = meta.CopyData(genre, CMeta::kRead_Stored)) {
                        // Writes through a value held outside the container's map, and sometimes
                        // clears it, which removes the key while other threads read it.
                        dynamic_cast<CData_String&>(*held).Set(i % 3 ? CFSTR("Jazz") : CFSTR(""));
                        held->Release();
                    }
                    break;
                case 2:
                    meta.GetAsString(genre);
                    meta.GetAsInteger(year);
                    break;
                default:
                    meta.SetValue(year, static_cast<long>(i % 5));
                    break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (UInt32 key : {genre, year}) {
        // Whatever value survived must be owned by meta and held by the map alone, so every
        // CopyData in the loop was matched by its Release.
        if (CData* stored = meta.GetData(key, false, CMeta::kRead_Stored)) {
            EXPECT_EQ(stored->GetOwner(), &meta);
            EXPECT_EQ(stored->GetRetainCount(), 1);
        }
    }
}

// ---- Reading and writing through an adapter

class LoggingAdapter : public CMeta {
public:
    // Read calls this once per key, and the order is logged.
    OSStatus CustomToCommon(UInt32 key) override {
        order.push_back(OSTypeToString(key).utf8_cstr());
        return 0;
    }
    OSStatus CommonToCustom(UInt32 key) override {
        order.push_back(OSTypeToString(key).utf8_cstr());
        // Write calls this once per key. -36 on the chosen key makes that key the failing one.
        return key == failOn ? -36 : 0;
    }
    OSStatus Write_End() override {
        ++ends;
        return 0;
    }
    std::vector<std::string> order;
    UInt32 failOn = 0;
    int ends = 0;
};

TEST_F(MetaTest, WriteTouchesTheFileOnlyAfterAChangeAndKeepsTheMarkOnFailure) {
    LoggingAdapter meta;
    meta.SetValue(K("name"), "Song");
    // Read visits eight keys in a fixed order. The Write right after visits none, so the change
    // made before Read no longer counts.
    EXPECT_EQ(meta.Read(), 0);
    EXPECT_EQ(meta.order,
              (std::vector<std::string>{"name", "arts", "albm", "genr", "cmmt", "trak", "cprt", "cryr"}));
    meta.order.clear();
    EXPECT_EQ(meta.Write(), 0);
    EXPECT_TRUE(meta.order.empty());

    meta.SetValue(K("name"), "Other");
    meta.failOn = K("cmmt");
    // Failing at 'cmmt' stops the walk there, yet Write_End still runs once and the changed mark
    // stays, so a later Write tries again.
    EXPECT_EQ(meta.Write(), -36);
    EXPECT_EQ(meta.order, (std::vector<std::string>{"name", "arts", "albm", "genr", "cmmt"}));
    EXPECT_EQ(meta.ends, 1);
    EXPECT_TRUE(meta.IsChanged());

    meta.order.clear();
    meta.failOn = 0;
    EXPECT_EQ(meta.Write(), 0);
    // A successful Write also visits 'soft' last and clears the changed mark.
    EXPECT_EQ(meta.order.back(), "soft");
    EXPECT_FALSE(meta.IsChanged());
}

// ---- List fonts

TEST_F(MetaTest, FontRecordsSetTheFontTheSizeAndAPlainFaceWithTheStyle) {
    ControlFontStyleRec list;
    // The flag word and font number of the list record are fixed exactly; the size is only
    // required to be positive.
    CMeta::GetFontStyle(&list);
    EXPECT_EQ(list.flags, 0x02C4);
    EXPECT_EQ(list.font, 1);
    EXPECT_GT(list.size, 0);

    QFont font(QStringLiteral("Serif"), 30);
    font.setItalic(true);
    const QString family = font.family();
    // Index 1 with no record applies the list record: its size, bold and no italic. The family is
    // kept.
    CMeta::SetCFontStyle(font, 1, nullptr); // the list record: size, not font
    EXPECT_EQ(font.family(), family);
    EXPECT_EQ(font.pointSize(), list.size);
    EXPECT_TRUE(font.bold());
    EXPECT_FALSE(font.italic());

    ControlFontStyleRec numeric = list;
    numeric.flags = 0x0245;
    numeric.font = 4;
    numeric.size = 9;
    // The numeric record's font 4 selects the system fixed font, at size 9, italic and not bold.
    CMeta::SetCFontStyle(font, 2, &numeric);
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_FALSE(font.bold());
    EXPECT_TRUE(font.italic());

    ControlFontStyleRec noSize = numeric;
    noSize.flags = 0x0001;
    noSize.size = 20;
    // This flag word does not apply the size, so the 20 is ignored and the font stays at 9.
    CMeta::SetCFontStyle(font, 0, &noSize);
    EXPECT_EQ(font.pointSize(), 9);
}

// ---- Sorting records

using sortrows::MakeRows;
using sortrows::Row;

// Stable-sorts rows by Compare under one main key and returns each row's 'cmmt' text, which
// carries its id. The check inside the comparator shows Compare leaves the spec's key index at 0
// after every call.
std::vector<std::string> SortedIds(std::vector<std::unique_ptr<CMeta>>& rows, const char* mainKey,
                                   bool ascending) {
    CM_SortSpec spec;
    spec.Init(K(mainKey), ascending);
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const int c = a->Compare(b.get(), spec);
        EXPECT_EQ(spec.GetKeyIndex(), 0u);
        return spec.IsAscending() ? c < 0 : c > 0;
    });
    std::vector<std::string> ids;
    for (auto& r : rows) ids.push_back(r->GetAsString(K("cmmt")).utf8_cstr());
    return ids;
}

// Ascending: e has no artist and comes first. "artist 2" in any case sorts before "artist 10"
// numerically. d and c tie on artist and, ignoring case, on name, so album decides: "disc a"
// before "Disc B". Then b (Zebra), a, and "Émile" last. Descending is the exact reverse.
TEST_F(MetaTest, RecordsSortByArtistThenNameThenAlbumAsStringsOrderThem) {
    auto rows = MakeRows({
        {"a", {{"arts", "artist 10"}, {"name", "Song"}}, {}},
        {"b", {{"arts", "Artist 2"}, {"name", "Zebra"}}, {}},
        {"c", {{"arts", "artist 2"}, {"name", "apple"}, {"albm", "Disc B"}}, {}},
        {"d", {{"arts", "ARTIST 2"}, {"name", "Apple"}, {"albm", "disc a"}}, {}},
        {"e", {{"name", "No Artist"}}, {}},
        {"f", {{"arts", "Émile"}, {"name", "x"}}, {}},
    });
    // No artist first; numbers numerically; case ignored; ties by name,
    // then album.
    EXPECT_EQ(SortedIds(rows, "arts", true), (std::vector<std::string>{"e", "d", "c", "b", "a", "f"}));
    EXPECT_EQ(SortedIds(rows, "arts", false), (std::vector<std::string>{"f", "a", "b", "c", "d", "e"}));
}

TEST_F(MetaTest, RecordsEqualInEveryKeyOfTheChainCompareEqual) {
    auto rows = MakeRows({
        {"a", {{"name", "Same"}, {"arts", "X"}, {"genr", "Pop"}}, {}},
        {"b", {{"name", "same"}, {"arts", "x"}, {"genr", "Rock"}}, {}},
    });
    CM_SortSpec spec;
    spec.Init(K("name"), true);
    // A name key's chain reaches the artist, which also ties without case, but not 'genr'. With
    // 'genr' as the main key, Pop sorts before Rock.
    EXPECT_EQ(rows[0]->Compare(rows[1].get(), spec), 0) << "'genr' is not in the chain";
    spec.Init(K("genr"), true);
    EXPECT_LT(rows[0]->Compare(rows[1].get(), spec), 0);
}

TEST_F(MetaTest, SingersHereAndKJsSortFirstAndTieBreakByName) {
    auto rows = MakeRows({
        {"absent-a", {{"SNGR", "Anna"}}, {}},
        {"here-zoe", {{"SNGR", "Zoe"}}, {"PSNT"}},
        {"here-bob", {{"SNGR", "Bob"}}, {"PSNT"}},
        {"kj-absent", {{"SNGR", "Carl"}}, {"sgKJ"}},
        {"kj-here", {{"SNGR", "Dora"}}, {"sgKJ", "PSNT"}},
        {"top", {{"SNGR", "Yves"}}, {"pStt"}},
    });
    // Rows marked as present come first and sort by singer: Bob, Dora, Zoe. Under 'sgKJ' the rows
    // with that mark lead, present ones first, and under 'pStt' its row leads before both groups.
    // Ties fall to the singer's name.
    EXPECT_EQ(SortedIds(rows, "PSNT", true),
              (std::vector<std::string>{"here-bob", "kj-here", "here-zoe", "absent-a", "kj-absent", "top"}));
    EXPECT_EQ(SortedIds(rows, "sgKJ", true),
              (std::vector<std::string>{"kj-here", "kj-absent", "here-bob", "here-zoe", "absent-a", "top"}));
    EXPECT_EQ(SortedIds(rows, "pStt", true),
              (std::vector<std::string>{"top", "kj-here", "kj-absent", "here-bob", "here-zoe", "absent-a"}));
}

TEST_F(MetaTest, RowsWithoutAValueSortFirstAndAnEmptyChainUsesPlaylistOrder) {
    auto rows = MakeRows({
        {"rated", {{"name", "A"}}, {}},
        {"unrated", {{"name", "B"}}, {}},
        {"three", {{"name", "C"}}, {}},
    });
    rows[0]->SetValue(K("cryr"), 2000L);
    rows[2]->SetValue(K("cryr"), 1990L);
    // The row without a year sorts first, then 1990, then 2000, which leaves rows ordered unrated,
    // three, rated for the lines below.
    EXPECT_EQ(SortedIds(rows, "cryr", true), (std::vector<std::string>{"unrated", "three", "rated"}));

    rows[0]->SetValue(K("piIx"), 3L); // "unrated"
    rows[1]->SetValue(K("piIx"), 1L); // "three"
    rows[2]->SetValue(K("piIx"), 2L); // "rated"
    CM_SortSpec spec;
    // Key 0 gives an empty chain, so Compare falls back to the 'piIx' playlist index: 1 before 2,
    // and 3 after 2.
    spec.Init(0, true);
    EXPECT_LT(rows[1]->Compare(rows[2].get(), spec), 0);
    EXPECT_GT(rows[0]->Compare(rows[2].get(), spec), 0);
}

} // namespace
