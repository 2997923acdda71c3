// A list's sorts: completions waiting for a forked sort, the marks of running
// sorts and their log lines, the scope that sorts by item order, the
// debounced refresh of a column, and saved layouts brought up to date.

#include <gtest/gtest.h>

#include <memory>

#include "playlists/CP_ModifyDict.h"
#include "playlists/VenueTestHome.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"

namespace {

// Tests the sorting side of CPlayList on one list of four songs, each given a name and an artist
// in SetUp. Sorts start with Fork_Sort and a RecordingCompletion that writes into a CompletionLog,
// so a test can read both what the completion was called with and whether the list deleted it.
// PumpUntil and PumpFor run the main loop so that work passed to workers and timers can finish,
// and TearDown waits for every running sort before it deletes the list. The last test stands
// apart: it builds saved layout dictionaries and checks how CPlayList upgrades their column IDs.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs four characters into one code with the first character in the top byte, so K("abcd") is
// ('a' << 24) | ('b' << 16) | ('c' << 8) | 'd'. Each char passes through UInt8 first, so bytes
// above 127 cannot sign-extend into the upper bits. The reference to an array of five chars means
// only a four-letter literal compiles.
constexpr UInt32 K(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// What a completion was called with, and whether it is gone.
struct CompletionLog {
    // One entry for each call, as (status, key), in call order.
    std::vector<std::pair<int, UInt32>> calls;
    // Raised by the completion's destructor, so 1 shows that the list deleted the completion it
    // was given.
    int deleted = 0;
};

// The list takes the completion in Fork_Sort; the completion only records, so a test can check
// both the call and the deletion.
class RecordingCompletion : public CP_SortCompletion {
public:
    explicit RecordingCompletion(CompletionLog& log) : i_log(log) {}
    ~RecordingCompletion() override { ++i_log.deleted; }
    void operator()(int status, UInt32 key) override { i_log.calls.emplace_back(status, key); }

private:
    // A reference, so the log must outlive the completion; every test keeps its logs on the stack
    // for the whole test.
    CompletionLog& i_log;
};

// A list that counts the column refreshes it is asked for.
class CountingList : public CPlayList {
public:
    explicit CountingList(CSongDatabase* db) : CPlayList(db, kSourceDB_PLAYLIST, "Counting", kNewListID) {}
    // Counts the refreshes for each key instead of redrawing, so the test can see how many
    // requests got past the debounce.
    void UpdateItems(UInt32 key, unsigned long) override { ++i_updates[key]; }
    std::map<UInt32, int> i_updates;
};

class ColumnUi : public RecordingUi {
public:
    // Reports every column as present, whatever the control or key.
    bool ColumnExists(BW_ControlType, UInt32) override { return true; }
};

class Sorting : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        i_listP = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Sorted", kNewListID);
        i_db->AddPlayList(i_listP);
        // Sorted by name the order is Apple, Kiwi, Mango, Zebra, which differs from the order of
        // insertion; two of the songs share one artist.
        const char* names[][2] = {{"Zebra", "Abba"}, {"Apple", "Cher"}, {"Mango", "Blondie"}, {"Kiwi", "Abba"}};
        unsigned long id = 500;
        for (auto& [name, artist] : names) {
            auto* song = new TestSong;
            song->i_dbP = i_db.get();
            // Songs get IDs 500 to 503 in the order of the table.
            i_db->AddSong(song, id);
            {
                CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
                song->GetMeta()->SetValue(K("name"), name);
                song->GetMeta()->SetValue(K("arts"), artist);
            }
            AddSongItem(i_listP, id++);
        }
    }
    void TearDown() override {
        // Waits until no key is sorting, so no worker sort is still running when the list is
        // deleted.
        PumpUntil([&] { return !i_listP->IsSorting(CM_Key_ANY); });
        delete_CPlayLstP(i_listP);
        VenueTestHome::TearDown();
    }
    std::vector<std::string> NamesIn(const SDB_Selection& sel) {
        std::vector<std::string> names;
        // Reads the songs in the selection's order, so the vector shows the order a sort produced.
        for (long i = 0; i < long(sel.size()); ++i) names.push_back(sel.GetIndSong(i)->GetName().std_str());
        return names;
    }

    CPlayList* i_listP = nullptr;
};

// A second Fork_Sort on a key whose sort is already running is not queued: its completion is
// deleted at once without being called.
TEST_F(Sorting, OnlyTheFirstCompletionWaitsForAnUncachedKey) {
    CompletionLog first, second, third;
    i_listP->Fork_Sort(K("name"), new RecordingCompletion(first));
    i_listP->Fork_Sort(K("name"), new RecordingCompletion(second));
    // Deleted before the first sort has even ended.
    EXPECT_EQ(second.deleted, 1);
    // Runs the main loop until the worker's sort ends and the first completion is called and
    // released.
    ASSERT_TRUE(PumpUntil([&] { return first.deleted == 1; }));
    EXPECT_EQ(first.calls, (std::vector<std::pair<int, UInt32>>{{0, K("name")}}));
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(NamesIn(i_listP->GetSortedList(K("name"), false)),
              (std::vector<std::string>{"Apple", "Kiwi", "Mango", "Zebra"}));

    // Sorted now: a completion runs before the call returns.
    i_listP->Fork_Sort(K("name"), new RecordingCompletion(third));
    EXPECT_EQ(third.calls, (std::vector<std::pair<int, UInt32>>{{0, K("name")}}));
    EXPECT_EQ(third.deleted, 1);
    // Once every sort has ended, the database's count of running sorts is back at zero.
    EXPECT_EQ(i_db->i_sortCount.Get(), 0);
}

// With the list selected and sorting by a key that has no cached order yet, GetSortedItemVec must
// wait for a worker sort.
TEST_F(Sorting, TheShownItemsOfAnUnsortedKeyAreSortedOnAWorkerWithoutDeadlock) {
    // The worker's sort reads the list's items while the main thread waits
    // for it.
    i_listP->SetSortBy(K("name"));
    i_db->UpdateSelectedSource(i_listP->GetID());
    SDB_ItemVec items;
    i_listP->GetSortedItemVec(items);
    // The sorted IDs are copied into a selection so that NamesIn can read their order.
    SDB_Selection sorted(i_listP);
    {
        // The writeable scope closes at the end of the block, before the names are read.
        SDB_Selection::ScWriteableItemVec write(sorted, true);
        write.GetItemVec() = items;
    }
    EXPECT_EQ(NamesIn(sorted), (std::vector<std::string>{"Apple", "Kiwi", "Mango", "Zebra"}));
}

// The LogReader is created before the sort so it records both the Begin line and the End line,
// each with the column's display name and its code.
TEST_F(Sorting, ASortIsLoggedByItsColumnName) {
    LogReader log;
    CompletionLog done;
    i_listP->Fork_Sort(K("arts"), new RecordingCompletion(done));
    ASSERT_TRUE(PumpUntil([&] { return done.deleted == 1; }));
    EXPECT_EQ(log.Count("## Sort \u201cArtist\u201d [arts]: Begin"), 1u) << log.Text();
    // The trailing spaces are part of the expected text.
    EXPECT_EQ(log.Count("## Sort \u201cArtist\u201d [arts]: End  "), 1u);
}

// Ending a sort with SetSorting(key, false, ...) when none was begun shows an alert naming the
// column and a key count of 0, and leaves the database's count of 2 unchanged.
TEST_F(Sorting, EndingASortNeverBegunIsReportedAndTheCountKept) {
    RecordingPresenter alerts;
    i_db->i_sortCount.Set(2);
    i_listP->SetSorting(K("name"), false, true);
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
    EXPECT_NE(alerts.Shown()[0].find("Upon completion of sorting column \u201cSong Name\u201d [name], we found that "
                                     "the sort column was not being sorted? (Key count: 0)."),
              std::string::npos)
        << alerts.Shown()[0];
    EXPECT_EQ(i_db->i_sortCount.Get(), 2);

    // A count that went below zero is reported and set to zero.
    i_listP->SetSorting(K("name"), true, true);
    // With the count forced to zero after a sort begins, ending that sort would take the count
    // below zero; this shows a second alert and the count is set to zero.
    i_db->i_sortCount.Set(0);
    i_listP->SetSorting(K("name"), false, true);
    ASSERT_TRUE(PumpUntil([&] { return alerts.Count() == 2; }));
    EXPECT_EQ(alerts.Shown()[1], "Not to mention the sort count went negative");
    EXPECT_EQ(i_db->i_sortCount.Get(), 0);
    EXPECT_FALSE(i_listP->IsSorting(K("name")));
}

// Each ScSortByPLI switches the list to CM_Key_PLI_INDEX. Nested scopes share the key that was
// saved first, which comes back only when the outermost scope ends, and no saved key is left
// behind.
TEST_F(Sorting, NestedItemOrderScopesRestoreTheKeyAtTheOutermostEnd) {
    i_listP->SetSortBy(K("name"));
    {
        // Saves the name key and switches to item order.
        ScSortByPLI outer(i_listP);
        EXPECT_EQ(i_listP->GetSortBy(), CM_Key_PLI_INDEX);
        {
            ScSortByPLI inner(i_listP);
            EXPECT_EQ(i_listP->GetSortBy(), CM_Key_PLI_INDEX);
        }
        EXPECT_EQ(i_listP->GetSortBy(), CM_Key_PLI_INDEX);
    }
    EXPECT_EQ(i_listP->GetSortBy(), K("name"));
    EXPECT_TRUE(i_listP->GetSavedSortKeys().empty());
}

// A pending completion for albm receives the failing status and its key and is then deleted, and
// the albm order is dropped.
TEST_F(Sorting, AFailedSortDropsItsOrderAndReachesTheCompletion) {
    CompletionLog failed;
    i_listP->Fork_Sort(K("albm"), new RecordingCompletion(failed));
    // Called directly with an error status, so the pending sort ends as a failure.
    i_listP->Fork_Sort_Completion(K("albm"), -43);
    EXPECT_EQ(failed.calls, (std::vector<std::pair<int, UInt32>>{{-43, K("albm")}}));
    EXPECT_EQ(failed.deleted, 1);
    EXPECT_FALSE(i_listP->GetItemVec().SortedListExists(K("albm")));
    // Waits for the worker sort that Fork_Sort started, so TearDown does not overlap it.
    ASSERT_TRUE(PumpUntil([&] { return !i_listP->IsSorting(CM_Key_ANY); }));
    // The manual order is never dropped.
    i_listP->Fork_Sort_Completion(CM_Key_SORT_INDEX, -43);
    // The same failing status for CM_Key_SORT_INDEX leaves that order in place.
    EXPECT_TRUE(i_listP->GetItemVec().SortedListExists(CM_Key_SORT_INDEX));
}

// Three requests for name and one for arts inside the window give one refresh for each key.
TEST_F(Sorting, ColumnRefreshesWithinHalfASecondComeAsOne) {
    ColumnUi ui;
    ScTestUi installed(&ui);
    auto* list = new CountingList(i_db.get());
    i_db->AddPlayList(list);
    i_db->UpdateSelectedSource(list->GetID());
    for (int i = 0; i < 3; ++i) list->UpdateEntireColumn(K("name"));
    list->UpdateEntireColumn(K("arts"));
    ASSERT_TRUE(PumpUntil([&] { return list->i_updates[K("name")] == 1; }));
    // Waits past the half second, to show that no late duplicate follows the first refresh.
    PumpFor(0.7);
    EXPECT_EQ(list->i_updates[K("name")], 1);
    EXPECT_EQ(list->i_updates[K("arts")], 1);
    // A later request arms a new timer.
    list->UpdateEntireColumn(K("name"));
    ASSERT_TRUE(PumpUntil([&] { return list->i_updates[K("name")] == 2; }));
    // Clears the selection made above before the list is deleted.
    i_db->UpdateSelectedSource(SDB_kUninitializedID);
    CPlayList* gone = list;
    delete_CPlayLstP(gone);
}

// A saved layout as its dictionary.
CFMutableDictionaryRef Layout(const std::vector<UInt32>& columns, UInt32 sortColumn) {
    // Builds three entries: COLUMNS holds each ID as an SInt64, COLWIDS holds a width of 50 for
    // each column so the two arrays stay the same length, and SORTCOL holds the sort column. Each
    // created value is released once it has been added, and the caller releases the returned
    // dictionary.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    CFMutableArrayRef array = CFArrayCreateMutable(0);
    CFMutableArrayRef widths = CFArrayCreateMutable(0);
    for (UInt32 column : columns) {
        const SInt64 value = column, width = 50;
        CFNumberRef number = CFNumberCreate(kCFNumberSInt64Type, &value);
        CFNumberRef w = CFNumberCreate(kCFNumberSInt64Type, &width);
        CFArrayAppendValue(array, number);
        CFArrayAppendValue(widths, w);
        CFRelease(number);
        CFRelease(w);
    }
    // The dictionary keys are the names that CP_ModifyDict reads back in the test below.
    CFDictionarySetValue(dict, CFSTR("COLUMNS"), array);
    CFDictionarySetValue(dict, CFSTR("COLWIDS"), widths);
    const SInt64 sort = sortColumn;
    CFNumberRef number = CFNumberCreate(kCFNumberSInt64Type, &sort);
    CFDictionarySetValue(dict, CFSTR("SORTCOL"), number);
    CFRelease(number);
    CFRelease(array);
    CFRelease(widths);
    return dict;
}

// Each case gives a saved layout and its sort column, the columns and sort column expected after
// the upgrade, and the index of piIx that GetColumnDictModder returns, or -1 when there is none.
TEST(ColumnLayouts, SavedIDsAreBroughtUpToDate) {
    struct Case {
        std::vector<UInt32> columns;
        UInt32 sortColumn;
        std::vector<UInt32> upgraded;
        UInt32 upgradedSort;
        long piIxIndex;
    };
    // SRCE alone becomes three columns, while SRCE beside name stays; old codes map to current
    // ones, two old codes may map to the same ID and both are kept, a piIx already present stays
    // at index 3, and an empty layout stays empty.
    const Case cases[] = {
        {{K("SRCE")}, K("SRCE"), {K("StrN"), K("SNmS"), K("sURL")}, K("StrN"), -1},
        {{K("INDX"), K("NAME"), K("TIME")}, K("TIME"), {K("piIx"), K("name"), K("drtn")}, K("drtn"), 0},
        {{K("name"), K("RTST"), K("ALBM"), K("piIx")}, K("RTST"), {K("name"), K("arts"), K("albm"), K("piIx")},
         K("arts"), 3},
        {{K("SRCE"), K("name")}, K("name"), {K("SRCE"), K("name")}, K("name"), -1},
        {{K("vocl"), K("VOCL"), K("crdt")}, K("crdt"), {K("vChn"), K("vChn"), K("cryr")}, K("cryr"), -1},
        {{}, 0, {}, 0, -1},
    };
    for (const Case& c : cases) {
        CFMutableDictionaryRef dict = Layout(c.columns, c.sortColumn);
        CP_ModifyDict modifier(dict);
        EXPECT_EQ(CPlayList::GetColumnDictModder(modifier), c.piIxIndex);
        // Commit writes the changes back into dict, and a fresh CP_ModifyDict then reads what was
        // stored.
        modifier.Commit();
        // Read back from the dictionary.
        CP_ModifyDict read(dict);
        EXPECT_EQ(read.GetColumns(), c.upgraded);
        // The widths are upgraded along with the columns, one for each, even where one column
        // became three.
        EXPECT_EQ(read.GetWidths().size(), c.upgraded.size());
        EXPECT_EQ(read.GetSortColumn(), c.upgradedSort);
        CFRelease(dict);
    }
    // UpgradeColumnID maps a single old code and returns a current code unchanged.
    EXPECT_EQ(CPlayList::UpgradeColumnID(K("TIME")), K("drtn"));
    EXPECT_EQ(CPlayList::UpgradeColumnID(K("name")), K("name"));
}

} // namespace
