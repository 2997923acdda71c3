/*
 * Tests of CM_SortSpec, a sort description that keeps a chain of four-character keys, a cursor
 * into it and an optional copied snapshot of a sorted selection. Init turns one main key into the
 * chain: the key itself, then the tie-break keys the cases below list. The cursor starts at the
 * chain's head, NextKey advances it, and it stays on the last key at the end. Init also drops any
 * snapshot. Assignment copies the chain, cursor and direction, and gives the target its own copy
 * of the source's snapshot, or none when the source has none.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "songs/CSortSpec.h"

namespace {

// Turns four characters of text into the UInt32 code the sort spec stores.
UInt32 K(const char* text) {
    return CharToOSType(text);
}

// Keys are turned back into text so that a mismatch prints readable codes rather than integers.
std::vector<std::string> ChainText(const CM_SortSpec& spec) {
    std::vector<std::string> out;
    for (UInt32 k : spec.GetKeys()) out.push_back(OSTypeToString(k).utf8_cstr());
    return out;
}

// Stands in for the library's selection: any copyable type will do.
struct FakeSelection {
    std::vector<long> ids;
};

struct ChainCase {
    const char* main;
    std::vector<std::string> chain;
};

// Lets googletest name each parameter by its main key in its output.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.main;
}

class SortSpecChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SortSpecChain, InitAppendsTheKeysTieBreaks) {
    const ChainCase& c = GetParam();
    CM_SortSpec spec;
    // Passing false makes the spec descending, which the next checks confirm.
    spec.Init(K(c.main), false);
    EXPECT_EQ(ChainText(spec), c.chain);
    EXPECT_FALSE(spec.IsAscending());
    EXPECT_EQ(spec.GetKeyIndex(), 0u);
}

// Main keys take different tie-breaks, e.g. 'drtn' gets only 'name', while 'rdtn' gets four. An
// unknown key such as 'xxxx' yields a chain of itself alone.
INSTANTIATE_TEST_SUITE_P(Chains, SortSpecChain,
                         ::testing::Values(ChainCase{"name", {"name", "arts", "albm"}},
                                           ChainCase{"Frmt", {"Frmt", "name", "albm"}},
                                           ChainCase{"arts", {"arts", "name", "albm"}},
                                           ChainCase{"albm", {"albm", "arts", "name"}},
                                           ChainCase{"pUSD", {"pUSD", "arts", "name"}},
                                           ChainCase{"pbls", {"pbls", "arts", "name"}},
                                           ChainCase{"drtn", {"drtn", "name"}},
                                           ChainCase{"rdtn", {"rdtn", "name", "albm", "arts", "trak"}},
                                           ChainCase{"pStt", {"pStt", "sgKJ", "PSNT", "SNGR"}},
                                           ChainCase{"sgKJ", {"sgKJ", "PSNT", "SNGR"}},
                                           ChainCase{"PSNT", {"PSNT", "SNGR"}}, ChainCase{"xxxx", {"xxxx"}}));

TEST(SortSpec, InitWithNoKeyLeavesTheChainEmptyAndComparesByPlaylistOrder) {
    CM_SortSpec spec;
    spec.Init(K("name"), true);
    // Init with key 0 after an earlier Init empties the chain, yet GetCurKey still reports 'piIx',
    // and NextKey has nothing to move to.
    spec.Init(0, true);
    EXPECT_TRUE(spec.GetKeys().empty());
    EXPECT_EQ(spec.GetCurKey(), K("piIx"));
    EXPECT_FALSE(spec.NextKey());
}

TEST(SortSpec, CursorWalksTheChainAndStopsAtItsEnd) {
    CM_SortSpec spec;
    spec.Init(K("drtn"), true);
    EXPECT_EQ(spec.GetCurKey(), K("drtn"));
    EXPECT_TRUE(spec.NextKey());
    EXPECT_EQ(spec.GetCurKey(), K("name"));
    // A failed NextKey leaves the cursor on the last key, index 1 of the two-key chain, instead of
    // moving past it.
    EXPECT_FALSE(spec.NextKey());
    EXPECT_EQ(spec.GetKeyIndex(), 1u);
}

TEST(SortSpec, SnapshotIsCopiedAndDroppedByInit) {
    CM_SortSpec spec;
    spec.Init(K("name"), true);
    EXPECT_FALSE(spec.HasSelection());
    EXPECT_EQ(spec.GetSortedListSelectionP<FakeSelection>(true), nullptr);

    FakeSelection sel{{4, 2, 9}};
    spec.SetSortedListS(sel);
    // The ids are changed after the set: the stored snapshot must not see the change.
    sel.ids.push_back(7); // the snapshot is a copy
    ASSERT_TRUE(spec.HasSelection());
    EXPECT_EQ(spec.GetSortedListSelectionP<FakeSelection>(false)->ids, (std::vector<long>{4, 2, 9}));

    FakeSelection out;
    spec.CopySortedListSelection(&out);
    EXPECT_EQ(out.ids, (std::vector<long>{4, 2, 9}));

    // Replacing the snapshot by itself keeps it.
    spec.SetSortedListS(*spec.GetSortedListSelectionP<FakeSelection>(false));
    EXPECT_EQ(spec.GetSortedListSelectionP<FakeSelection>(false)->ids, (std::vector<long>{4, 2, 9}));

    spec.Init(K("arts"), true);
    EXPECT_FALSE(spec.HasSelection());
}

TEST(SortSpec, AssignmentDeepCopiesTheSnapshotOrDropsTheTargets) {
    CM_SortSpec a;
    a.Init(K("rdtn"), false);
    a.SetKeyIndex(2);
    a.SetSortedListS(FakeSelection{{1, 2}});

    CM_SortSpec b;
    b.Init(K("name"), true);
    b = a;
    EXPECT_EQ(ChainText(b), ChainText(a));
    EXPECT_EQ(b.GetKeyIndex(), 2u);
    EXPECT_FALSE(b.IsAscending());
    ASSERT_TRUE(b.HasSelection());
    // Different addresses show that b owns its own copy. Deleting a's copy next leaves b's ids
    // intact.
    EXPECT_NE(b.GetSortedListSelectionP<FakeSelection>(false),
              a.GetSortedListSelectionP<FakeSelection>(false));
    a.DeleteSelP();
    EXPECT_EQ(b.GetSortedListSelectionP<FakeSelection>(false)->ids, (std::vector<long>{1, 2}));

    CM_SortSpec none;
    none.Init(K("arts"), true);
    // A source without a snapshot makes the target drop the one it had.
    b = none;
    EXPECT_FALSE(b.HasSelection());
    EXPECT_EQ(ChainText(b), ChainText(none));
}

TEST(SortSpec, AssignedToItselfKeepsEverything) {
    CM_SortSpec spec;
    spec.Init(K("name"), false);
    spec.SetSortedListS(FakeSelection{{3, 1, 2}});
    CM_SortSpec& same = spec;
    // Through the reference, the same object stands on both sides of operator=.
    spec = same;
    EXPECT_EQ(ChainText(spec), (std::vector<std::string>{"name", "arts", "albm"}));
    EXPECT_FALSE(spec.IsAscending());
    ASSERT_TRUE(spec.HasSelection());
    EXPECT_EQ(spec.GetSortedListSelectionP<FakeSelection>(false)->ids, (std::vector<long>{3, 1, 2}));
}

} // namespace
