// The status line of a list: counts, labels, sizes, trimmed durations and
// the selection prefix; the whole list's totals kept apart from a search's;
// the end of a pass handed to the main thread; a pass through the store.

#include <gtest/gtest.h>

#include "playlists/CPlaylistSummary.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Tests CPlaylistSummary, which a list fills in passes: PLS_Start, PLS_SummarizeBlock for each
// batch of items, then PLS_End with the item count, which builds the text, duration and size. The
// fixture turns on the calculation of file sizes so that a size part can appear. Other tests cover
// the prefix for a selection, keeping the whole list's totals apart from a search's, PLS_End
// called on a worker, and PLS_Update reading its totals from the store.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare returns 0 only when the text's first prefix.size() characters equal the prefix.
    return text.compare(0, prefix.size(), prefix) == 0;
}

class Summary : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        i_prefsP->SetCalcFileSizes(true);
    }
};

TEST_F(Summary, TheLineNamesCountLabelSizeAndTime) {
    // Each case runs one pass and checks the start of the line, the duration in frames, and
    // whether a size part and a time part appear.
    struct Case {
        SDB_SourceType type;
        std::vector<SummaryBlock> blocks;
        bool withSizes;
        unsigned count;
        const char* prefix;   // the line starts so
        bool hasSize;         // a size part after the label
        bool hasTime;         // " - " and an end time
        UInt32 duration;      // CD frames
    };
    // An end of 0 leaves a block untrimmed at its end, so in that case only the start's second, 75
    // frames, comes off: 9000 - 75 = 8925. A zero duration gives no time part, and a negative size
    // gives no size part.
    const Case cases[] = {
        {kSourceDB_PLAYLIST, {}, true, 0, "0 Songs", false, false, 0},
        {kSourceDB_PLAYLIST, {{0, 0, 750, 0}, {0, 0, 750, 0}}, true, 2, "2 Songs, ", false, true, 1500},
        {kSourceDB_PLAYLIST, {{0, 0, 750, 47500000}}, false, 1, "1 Songs, ", false, true, 750},
        {kSourceDB_PLAYLIST, {{0, 0, 750, 47500000}}, true, 1, "1 Songs, ", true, true, 750},
        // Trimmed from 1 s to 4 s whatever the length says.
        {kSourceDB_PLAYLIST, {{300, 1200, 9000, 0}}, true, 1, "1 Songs, ", false, true, 225},
        {kSourceDB_PLAYLIST, {{300, 0, 9000, 0}}, true, 1, "1 Songs, ", false, true, 8925},
        {kSourceDB_VENUE, {}, true, 3, "3 Singers", false, false, 0},
        {kSourceDB_MUSIC_STORES, {}, true, 4, "4 Music Stores", false, false, 0},
        {kSourceDB_PLAYLIST, {{0, 0, 0, 1000}}, true, 1, "1 Songs, ", true, false, 0},
        {kSourceDB_PLAYLIST, {{0, 0, 750, -5}}, true, 1, "1 Songs, ", false, true, 750},
    };
    // Each case gets its own new list ID.
    unsigned long id = 30;
    for (const Case& c : cases) {
        CPlayList* list = NewList(c.type, id++);
        CPlaylistSummary& summary = list->GetSummary();
        summary.PLS_Start();
        summary.PLS_SummarizeBlock(c.blocks, c.withSizes);
        summary.PLS_End(c.count);
        const std::string line = summary.GetSummaryText().std_str();
        EXPECT_TRUE(StartsWith(line, c.prefix)) << line;
        EXPECT_EQ(summary.GetDuration(), c.duration) << line;
        EXPECT_EQ(line.find(" - ") != std::string::npos, c.hasTime) << line;
        EXPECT_EQ(summary.GetTimeText().empty(), !c.hasTime) << line;
        if (c.hasTime) {
            EXPECT_NE(line.find(summary.GetTimeText().std_str()), std::string::npos) << line;
        }
        // The size part stands between the label and the time.
        const size_t afterLabel = std::string(c.prefix).size();
        // Commas separate the parts, so their number is one for a size part plus one for a time
        // part.
        const size_t commas = std::count(line.begin(), line.end(), ',');
        // A case with both parts expects exactly two commas.
        EXPECT_EQ(commas, size_t(c.hasSize) + size_t(c.hasTime)) << line;
        if (c.hasSize) {
            EXPECT_NE(line.find_first_of("0123456789", afterLabel), std::string::npos) << line;
        }
        // With no items the line is only the count and the label.
        if (c.count == 0) {
            EXPECT_EQ(line, "0 Songs");
        }
    }
}

// Selecting three of the four items changes the string to a selected/total prefix without another
// pass.
TEST_F(Summary, TheStatusLineCountsTheSelectedItems) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, 40);
    for (unsigned long song : {1ul, 2ul, 3ul, 4ul}) AddItem(list, song);
    list->GetSummary().PLS_Start();
    list->GetSummary().PLS_End(4);
    EXPECT_EQ(list->GetSummary().PLS_GetString().std_str(), "4 Songs");
    {
        // The writeable scope inserts the item IDs 1 to 3 and closes before the string is read.
        CPlayList::ScWriteableSelection write(list);
        for (uint64_t pli : {1u, 2u, 3u}) write.GetSelection().Insert(pli);
    }
    EXPECT_EQ(list->GetSummary().PLS_GetString().std_str(), "3 / 4 Songs");
}

// PLS_StoreFullList keeps the whole list's totals (2 songs, 2250 frames, size 300), so that
// PLS_RestoreFullList can bring them back after a search's summary has been copied in.
TEST_F(Summary, ASearchsTotalsGiveWayToTheWholeListsAgain) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, 41);
    for (unsigned long song : {1ul, 2ul}) AddItem(list, song);
    CPlaylistSummary& own = list->GetSummary();
    own.PLS_Start();
    own.PLS_SummarizeBlock({{0, 0, 750, 100}, {0, 0, 1500, 200}}, true);
    own.PLS_End(2);
    own.PLS_StoreFullList();

    // A search's summary starts as the list's and counts its own items.
    CPlaylistSummary found(*list);
    // A summary built from a list does not report itself as coming from a playlist, but it starts
    // with that list's full duration.
    EXPECT_FALSE(found.IsFromPlaylist());
    EXPECT_EQ(found.GetFullDuration(), 2250u);
    found.PLS_Start();
    found.PLS_SummarizeBlock({{0, 0, 750, 100}}, true);
    found.PLS_End(1);
    // Copying the search's summary into the list's replaces the current duration but keeps the
    // full duration.
    own = found;
    EXPECT_EQ(own.GetDuration(), 750u);
    EXPECT_EQ(own.GetFullDuration(), 2250u);
    EXPECT_TRUE(StartsWith(own.GetSummaryText().std_str(), "1 Songs"));

    own.PLS_RestoreFullList();
    EXPECT_EQ(own.GetDuration(), 2250u);
    EXPECT_EQ(own.GetSize(), 300u);
    EXPECT_TRUE(StartsWith(own.GetSummaryText().std_str(), "2 Songs, "));
}

// PLS_End on a worker builds nothing there; the end is passed to the main thread, and it is
// dropped for a list deleted before the pump.
TEST_F(Summary, AWorkersEndReachesTheMainThreadUnlessTheListWentMeanwhile) {
    CPlayList* kept = NewList(kSourceDB_PLAYLIST, 42);
    CPlayList* gone = NewList(kSourceDB_PLAYLIST, 43);
    OnWorker([&] {
        kept->GetSummary().PLS_End(7);
        gone->GetSummary().PLS_End(8);
    });
    // Nothing was built on the worker.
    EXPECT_TRUE(kept->GetSummary().GetSummaryText().empty());
    // gone was the last list made, so pop_back takes it out of i_lists before it is deleted.
    i_lists.pop_back();
    delete_CPlayLstP(gone);
    ASSERT_TRUE(PumpUntil([&] { return !kept->GetSummary().GetSummaryText().empty(); }));
    EXPECT_EQ(kept->GetSummary().GetSummaryText().std_str(), "7 Songs");
}

// Three durations of 750 give 1800 once song 63's end of 1200 brings its duration down to 300; the
// sizes add up to 3000.
TEST_F(Summary, AWholePassReadsTheStoresTotals) {
    SVDatabase* sql = OpenStore();
    ASSERT_NE(sql, nullptr);
    CPlayList* list = NewList(kSourceDB_PLAYLIST, 44);
    for (unsigned long song : {61ul, 62ul, 63ul}) {
        sql->AddSong(song);
        sql->SetValue(song, kKey("drtn"), 750, false);
        sql->SetValue(song, kKey("SIZE"), 1000, false);
        AddItem(list, song);
    }
    sql->SetValue(63, kKey("Tend"), 1200, false);
    // One call runs the whole pass from the store's values.
    list->GetSummary().PLS_Update();
    EXPECT_EQ(list->GetSummary().GetDuration(), 750u + 750u + 300u);
    EXPECT_EQ(list->GetSummary().GetSize(), 3000u);
    EXPECT_EQ(list->GetSummary().GetFullDuration(), 1800u);
    EXPECT_TRUE(StartsWith(list->GetSummary().GetSummaryText().std_str(), "3 Songs, "));

    // Lists that hold no songs are not summarised.
    CPlayList* singers = NewList(kSourceDB_MUSIC_STORES, 45);
    // A music-stores list holds no songs, so its text stays empty.
    singers->GetSummary().PLS_Update();
    EXPECT_TRUE(singers->GetSummary().GetSummaryText().empty());
}

} // namespace
