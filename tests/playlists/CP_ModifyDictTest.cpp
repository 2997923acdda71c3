// The editor of a saved column layout: every edit keeps the widths and the
// directions beside their columns, an empty layout is completed, and the
// sort column is made one of the columns.

#include <gtest/gtest.h>

#include <vector>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "playlists/CP_ModifyDict.h"
#include "playlists/SavedLayout.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "threads/WorkerTestEnv.h"
#include "support/FileEnvironment.h"

namespace {

// Each test builds a layout dictionary from a SavedLayout with NewLayoutDict, wraps it in a
// CP_ModifyDict, sets the mode and index fields or calls VerifyLegalSort, then calls Commit and
// reads the dictionary back with ReadLayout to compare. A Layout is written as columns, widths,
// directions and sort column, and the three arrays stay parallel. The second test shows that
// constructing the modifier alone already writes the completed layout. Each test releases its
// dictionary with CFRelease, and s_env registers the worker test environment for the file.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The keys' traits, for their default widths.
class ColumnLayoutEditor : public testing::Test {
protected:
    void SetUp() override { CMetaManager::PreAllocate(); }
};

// Packs four characters into a UInt32 with the first character in the top byte, so K("abcd") is
// 0x61626364. Each char goes through UInt8 first so that a byte above 0x7F does not sign-extend
// into the higher bits.
constexpr UInt32 K(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

using Layout = SavedLayout;

TEST_F(ColumnLayoutEditor, EditsKeepEachWidthAndDirectionBesideItsColumn) {
    struct Case {
        const char* what;
        Layout before;
        CP_ModifyDict::Mode mode;
        long index;
        UInt32 column;
        Layout after;
    };
    // The keys are held as SInt64 because the layout's arrays hold SInt64, while the edit itself
    // takes the UInt32 from K.
    const SInt64 a = K("name"), b = K("arts"), c = K("albm");
    // Trace of the first case: removing b, the column at position 1, drops entry 1 of every array,
    // so {10,20,30} becomes {10,30} and {1,2,1} becomes {1,1}, and the sort column a stays. When
    // the removed column was the sort column, or the sort column was 0, the first remaining column
    // becomes the sort column. An inserted column takes its traits' default width and direction 1.
    const Case cases[] = {
        {"removing the middle column",
         {{a, b, c}, {10, 20, 30}, {1, 2, 1}, a},
         CP_ModifyDict::kRemove,
         -2,
         K("arts"),
         {{a, c}, {10, 30}, {1, 1}, a}},
        {"removing the sort column",
         {{a, b, c}, {10, 20, 30}, {2, 1, 2}, a},
         CP_ModifyDict::kRemove,
         -2,
         K("name"),
         {{b, c}, {20, 30}, {1, 2}, b}},
        {"removing with no sort column",
         {{a, b}, {10, 20}, {2, 1}, 0},
         CP_ModifyDict::kRemove,
         -2,
         K("arts"),
         {{a}, {10}, {2}, a}},
        {"inserting in the middle",
         {{a, b}, {10, 20}, {2, 2}, b},
         CP_ModifyDict::kInsert,
         1,
         K("albm"),
         {{a, c, b}, {10, SInt64(CData::GetTraits(K("albm"))->GetDefaultWidth()), 20}, {2, 1, 2}, b}},
        {"a layout without directions reads them ascending",
         {{a, b}, {10, 20}, {}, a},
         CP_ModifyDict::kRemove,
         -2,
         K("name"),
         {{b}, {20}, {1}, b}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        CFMutableDictionaryRef dict = NewLayoutDict(t.before);
        CP_ModifyDict modifier(dict);
        modifier.i_mode = t.mode;
        // Removals also get an index, -2, which is no position, so the expected results show that
        // a removal finds its column by key.
        modifier.i_index = t.index;
        modifier(t.column);
        modifier.Commit();
        EXPECT_EQ(ReadLayout(dict), t.after);
        CFRelease(dict);
    }
}

TEST_F(ColumnLayoutEditor, AnEmptyLayoutIsCompletedWithNoSortColumn) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    // Neither an edit nor Commit is made here, yet the read-back layout has empty arrays and a
    // sort column, so the constructor fills in the missing keys.
    CP_ModifyDict modifier(dict);
    EXPECT_EQ(ReadLayout(dict), (Layout{{}, {}, {}, 2021161080}));
    CFRelease(dict);
}

TEST_F(ColumnLayoutEditor, RemovingTheOnlyColumnLeavesNoSortColumnAndSaysSo) {
    RecordingPresenter alerts;
    CFMutableDictionaryRef dict = NewLayoutDict({{K("name")}, {50}, {1}, 0});
    CP_ModifyDict modifier(dict);
    modifier.i_mode = CP_ModifyDict::kRemove;
    modifier(K("name"));
    modifier.Commit();
    // With no column left there is no first column to fall back to, so the sort column becomes 0.
    EXPECT_EQ(ReadLayout(dict), (Layout{{}, {}, {}, 0}));
    ASSERT_EQ(alerts.Shown().size(), 1u);
    // Only a substring is matched, so any surrounding text in the alert does not matter.
    EXPECT_NE(alerts.Shown()[0].find("index_of(type) != kCFNotFound"), std::string::npos);
    CFRelease(dict);
}

TEST_F(ColumnLayoutEditor, TheSortColumnBecomesALegalColumnOrTheFirst) {
    const std::vector<unsigned long> legal = {K("soID"), K("stIx"), K("Date"), K("trak")};
    struct Case {
        std::vector<SInt64> columns;
        SInt64 sortColumn;
        SInt64 expected;
    };
    // Traces: in the first case zzzz is not a column, and Date wins over trak because Date comes
    // first in legal, not in column order. In the second case no legal key is a column, so the
    // first column, name, is taken. In the third, arts is kept even though it is not in legal,
    // because it is already a column. With no columns the sort column is left as it was.
    const Case cases[] = {
        {{K("name"), K("trak"), K("Date")}, K("zzzz"), K("Date")},
        {{K("name"), K("arts")}, K("xxxx"), K("name")},
        {{K("name"), K("arts")}, K("arts"), K("arts")},
        {{}, K("zzzz"), K("zzzz")},
    };
    for (const Case& c : cases) {
        CFMutableDictionaryRef dict = NewLayoutDict({c.columns, std::vector<SInt64>(c.columns.size(), 60),
                                               std::vector<SInt64>(c.columns.size(), 1), c.sortColumn});
        CP_ModifyDict modifier(dict);
        modifier.VerifyLegalSort(legal);
        modifier.Commit();
        EXPECT_EQ(ReadLayout(dict).sortColumn, c.expected) << c.columns.size();
        CFRelease(dict);
    }
}

} // namespace
