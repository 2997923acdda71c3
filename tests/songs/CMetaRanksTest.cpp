// Records ranked once under a sort order come out in the order the records'
// own comparison gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <QString>

#include "foundation/FourCharCodes.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "songs/CMetaRanks.h"
#include "songs/CSortSpec.h"
#include "support/FileEnvironment.h"
#include "SortRows.h"

namespace {

// K maps a four-character text to the UInt32 key code through CharToOSType.
UInt32 K(const char* text) {
    return CharToOSType(text);
}

// U decodes UTF-8 literals through QString, so the accented texts such as "Björk" and "café" keep
// their characters.
SuperString U(const char* utf8) {
    return SuperString(QString::fromUtf8(utf8));
}

// PreAllocate runs once through this environment before any test here touches CMetaManager.
class MetaRegistry : public ::testing::Environment {
public:
    void SetUp() override { CMetaManager::PreAllocate(); }
};
::testing::Environment* const kRegistry = SONVI_FILE_ENVIRONMENT(new MetaRegistry);

using sortrows::MakeRows;
using sortrows::Row;

// The pointers do not own the records; rows keeps ownership, so sorting the pointers never moves
// or frees a record.
std::vector<CMeta*> Pointers(const std::vector<std::unique_ptr<CMeta>>& rows) {
    std::vector<CMeta*> out;
    for (const auto& r : rows) out.push_back(r.get());
    return out;
}

// Each row carries its id in 'cmmt', so the sorted pointers read out as a list of ids.
std::vector<std::string> Ids(const std::vector<CMeta*>& rows) {
    std::vector<std::string> ids;
    for (CMeta* r : rows) ids.push_back(r->GetAsString(K("cmmt")).utf8_cstr());
    return ids;
}

// Sort reorders the pointer vector in place under a spec built from the main key alone, with true
// passed to Init.
std::vector<std::string> Sorted(const std::vector<std::unique_ptr<CMeta>>& rows, UInt32 mainKey) {
    CM_SortSpec spec;
    spec.Init(mainKey, true);
    std::vector<CMeta*> records = Pointers(rows);
    CMetaRanks::Sort(records, spec);
    return Ids(records);
}

struct OrderCase {
    const char* what;
    const char* mainKey;
    std::vector<Row> rows;
    std::vector<std::string> expected;
};

// PrintTo gives gtest the case's description to print on failure.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.what;
}

// Singers present and absent, KJs and the top singer.
std::vector<Row> Singers() {
    // The third list of each row names the flag keys set true. For example, kj-here is flagged
    // 'sgKJ' and 'PSNT', and top only 'pStt'.
    return {{"absent-a", {{"SNGR", "Anna"}}, {}},
            {"here-zoe", {{"SNGR", "Zoe"}}, {"PSNT"}},
            {"here-bob", {{"SNGR", "Bob"}}, {"PSNT"}},
            {"kj-absent", {{"SNGR", "Carl"}}, {"sgKJ"}},
            {"kj-here", {{"SNGR", "Dora"}}, {"sgKJ", "PSNT"}},
            {"top", {{"SNGR", "Yves"}}, {"pStt"}}};
}

class RankedOrder : public ::testing::TestWithParam<OrderCase> {};

// Expected orders traced: under 'PSNT' the present rows come first, each group by 'SNGR'. Under
// 'sgKJ', present kj-here precedes kj-absent despite "Dora" > "Carl", so 'PSNT' is compared next.
// Under 'pStt', top leads, then the 'sgKJ' order follows.
TEST_P(RankedOrder, IsTheOrderOfTheRecordsOwnComparison) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(Sorted(MakeRows(c.rows), K(c.mainKey)), c.expected);
}

// Artists case traced: e, with no 'arts', is first. d, c and b tie as "artist 2" whatever their
// case. b's "Zebra" follows the tied "Apple"/"apple", and "disc a" puts d before c. "artist 10"
// comes after 2 as a number, and "Émile" comes last.
INSTANTIATE_TEST_SUITE_P(Cases, RankedOrder,
                         ::testing::Values(
                             // No artist first; numbers numerically; case ignored; ties by name,
                             // then album.
                             OrderCase{
                                 "artists",
                                 "arts",
                                 {{"a", {{"arts", "artist 10"}, {"name", "Song"}}, {}},
                                  {"b", {{"arts", "Artist 2"}, {"name", "Zebra"}}, {}},
                                  {"c", {{"arts", "artist 2"}, {"name", "apple"}, {"albm", "Disc B"}}, {}},
                                  {"d", {{"arts", "ARTIST 2"}, {"name", "Apple"}, {"albm", "disc a"}}, {}},
                                  {"e", {{"name", "No Artist"}}, {}},
                                  {"f", {{"arts", "Émile"}, {"name", "x"}}, {}}},
                                 {"e", "d", "c", "b", "a", "f"}},
                             // Equal in every key of the chain: the order given stands.
                             OrderCase{"ties",
                                       "name",
                                       {{"z", {{"name", "Same"}, {"arts", "X"}, {"genr", "Rock"}}, {}},
                                        {"y", {{"name", "same"}, {"arts", "x"}, {"genr", "Pop"}}, {}},
                                        {"x", {{"name", "SAME"}, {"arts", "X"}}, {}},
                                        {"w", {{"name", "Other"}}, {}}},
                                       {"w", "z", "y", "x"}},
                             // Keys whose true values come first, with their own chains.
                             OrderCase{"present singers",
                                       "PSNT",
                                       Singers(),
                                       {"here-bob", "kj-here", "here-zoe", "absent-a", "kj-absent", "top"}},
                             OrderCase{"KJs",
                                       "sgKJ",
                                       Singers(),
                                       {"kj-here", "kj-absent", "here-bob", "here-zoe", "absent-a", "top"}},
                             OrderCase{"the top singer",
                                       "pStt",
                                       Singers(),
                                       {"top", "kj-here", "kj-absent", "here-bob", "here-zoe", "absent-a"}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             std::string name = info.param.what;
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so the spaces in "present singers" become underscores.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Traced: unrated has no 'cryr' and ranks 1, -1990 ranks 2, and the two 2000 rows share rank 3.
// Equal records therefore share a rank, and Order() keeps them in input order: {1, 2, 0, 3}.
TEST(RankedRecords, NumbersAndMissingValuesRankAsTheyCompareAndAnEmptyChainTakesThePlaylistOrder) {
    auto rows = MakeRows({{"rated", {{"name", "A"}}, {}},
                          {"unrated", {{"name", "B"}}, {}},
                          {"three", {{"name", "C"}}, {}},
                          {"also-rated", {{"name", "A"}}, {}}});
    rows[0]->SetValue(K("cryr"), 2000L);
    rows[2]->SetValue(K("cryr"), -1990L);
    rows[3]->SetValue(K("cryr"), 2000L);
    CM_SortSpec byYear;
    byYear.Init(K("cryr"), true);
    const std::vector<CMeta*> records = Pointers(rows);
    const CMetaRanks ranks(records, byYear);
    EXPECT_EQ(ranks.Order(), (std::vector<uint32_t>{1, 2, 0, 3}));
    EXPECT_EQ(ranks.Rank(1), 1u);
    EXPECT_EQ(ranks.Rank(2), 2u);
    EXPECT_EQ(ranks.Rank(0), 3u) << "equal in year, name and album";
    EXPECT_EQ(ranks.Rank(3), 3u);

    rows[0]->SetValue(K("piIx"), 3L);
    rows[1]->SetValue(K("piIx"), 1L);
    rows[2]->SetValue(K("piIx"), 2L);
    CM_SortSpec none;
    // With key 0 the chain is empty and 'piIx' decides: also-rated has none and comes first, then
    // 1, 2, 3.
    none.Init(0, true);
    std::vector<CMeta*> byPlace = records;
    CMetaRanks::Sort(byPlace, none);
    EXPECT_EQ(Ids(byPlace), (std::vector<std::string>{"also-rated", "unrated", "three", "rated"}));
}

// A larger set of records, texts alike in all but case, accents or number,
// values missing here and there: the order is that of sorting by the
// records' comparison.
TEST(RankedRecords, ManyRecordsOfFewTextsComeInTheOrderOfTheirComparison) {
    // A fixed seed makes the 300 records the same on every run. 'cryr' falls in -2..2, and each
    // key is missing on some rows.
    std::mt19937 random(7);
    static const char* const kWords[] = {"abba", "ABBA", "Abba", "b 2", "B 10", "café", "CAFE", "cafe 1", "zz"};
    std::vector<std::unique_ptr<CMeta>> rows;
    for (int i = 0; i < 300; ++i) {
        auto meta = std::make_unique<CMeta>();
        meta->SetValue(K("cmmt"), std::to_string(i).c_str());
        if (random() % 7) meta->SetValue(K("arts"), U(kWords[random() % 9]));
        if (random() % 3) meta->SetValue(K("name"), U(kWords[random() % 9]));
        if (random() % 2) meta->SetValue(K("albm"), U(kWords[random() % 9]));
        if (random() % 3 == 0) meta->SetValue(K("cryr"), long(random() % 5) - 2);
        rows.push_back(std::move(meta));
    }
    for (const char* key : {"arts", "name", "albm", "cryr"}) {
        SCOPED_TRACE(key);
        CM_SortSpec spec;
        spec.Init(K(key), true);
        std::vector<CMeta*> byComparison = Pointers(rows);
        // stable_sort keeps ties in input order. The comparison passes only if CMetaRanks::Sort
        // places every tie in that same order.
        std::stable_sort(byComparison.begin(), byComparison.end(),
                         [&](CMeta* a, CMeta* b) { return a->Compare(b, spec) < 0; });
        std::vector<CMeta*> ranked = Pointers(rows);
        CMetaRanks::Sort(ranked, spec);
        EXPECT_EQ(Ids(ranked), Ids(byComparison));
    }
}

// Ranking the same records again takes what the last ranking read while it
// stands; a value changed, added or removed, a record made anew in the
// place of another, the records in another order and a change of the text
// order each rank as the records now compare.
TEST(RankedRecords, RankingAgainFollowsEveryChangeSinceTheLastRanking) {
    auto rows = MakeRows({{"r0", {{"arts", "Cher"}}, {}},
                          {"r1", {{"arts", "abba"}}, {}},
                          {"r2", {{"arts", "Björk"}}, {}},
                          {"r3", {{"arts", "Bjork"}}, {}},
                          {"r4", {{"arts", "ABBA"}}, {}}});
    CM_SortSpec spec;
    spec.Init(K("arts"), true);
    auto ranked = [&](std::vector<CMeta*> records) {
        CMetaRanks::Sort(records, spec);
        return Ids(records);
    };
    // The diacritic setting is global. It is saved and restored at the end, which still runs after
    // a failed EXPECT because EXPECT does not return.
    const bool diacriticsWere = CFGetDiacriticInsensitive();
    CFSetDiacriticInsensitive(false);
    // Equal texts keep the order they came in; "Bjork" before "Björk".
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r1", "r4", "r3", "r2", "r0"}));
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r1", "r4", "r3", "r2", "r0"}));

    rows[0]->SetValue(K("arts"), U("Aaron"));
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r0", "r1", "r4", "r3", "r2"})) << "a value changed";
    rows[1]->DeleteData(K("arts"), false);
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r1", "r0", "r4", "r3", "r2"})) << "a value removed";
    rows[1]->SetValue(K("arts"), U("Zappa"));
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r0", "r4", "r3", "r2", "r1"})) << "a value added";

    std::vector<CMeta*> reversed = Pointers(rows);
    std::reverse(reversed.begin(), reversed.end());
    // No two values tie any more, so reversing the input leaves the result unchanged.
    EXPECT_EQ(ranked(reversed), (std::vector<std::string>{"r0", "r4", "r3", "r2", "r1"})) << "another order";

    // A record made where another was: the new one's own values count.
    rows[4].reset();
    rows[4] = std::make_unique<CMeta>();
    rows[4]->SetValue(K("cmmt"), "r5");
    rows[4]->SetValue(K("arts"), U("Yes"));
    // Sorted by text: Aaron, Bjork, Björk, Yes, Zappa. r5 sits at "Yes" by its own value, not the
    // old "ABBA".
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r0", "r3", "r2", "r5", "r1"})) << "a record anew";

    // Accents no longer count: "Björk" and "Bjork" tie and keep the order
    // they came in.
    CFSetDiacriticInsensitive(true);
    // Now that r2 and r3 tie, they keep the input order, r2 first.
    EXPECT_EQ(ranked(Pointers(rows)), (std::vector<std::string>{"r0", "r2", "r3", "r5", "r1"}))
        << "the text order changed";
    CFSetDiacriticInsensitive(diacriticsWere);
}

} // namespace
