// Sorting selections: the key already in place, tiny selections, the
// progress a sort shows, stability (also when the merge gets less memory
// than it wants), stopping a background sort and quitting during one, a
// part of a song list sorted in memory while the SQL store is open, and a
// sort again after the values changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDate.h"
#include "library/SDB_MergeSort.h"
#include "library/SDB_SortCompare.h"
#include "playlists/VenueTestHome.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "storage/SVDatabase.h"
#include "support/FileEnvironment.h"
#include "threads/CT_Preemptive.h"
#include "threads/CTaskMgr.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Busy-waits without letting the main thread's events run, so that a worker
// that needs the main thread stays where it is.
template <class Pred>
bool SpinUntil(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A list whose first comparison can be held until the test lets it go, and
// which writes down the sort completions it hears of.
class GatedList : public CPlayList {
public:
    explicit GatedList(CSongDatabase* db) : CPlayList(db, kSourceDB_SMART, "Gated", kNewListID) {}

    int Compare(uint64_t a, uint64_t b, CM_SortSpec& spec) override {
        if (i_gateB && !i_enteredB.exchange(true)) SpinUntil([this] { return i_releasedB.load(); });
        return CPlayList::Compare(a, b, spec);
    }
    void Fork_Sort_Completion(UInt32 key, int status) override { i_completions.emplace_back(key, status); }

    bool i_gateB = false;
    std::atomic<bool> i_enteredB{false};
    std::atomic<bool> i_releasedB{false};
    std::vector<std::pair<UInt32, int>> i_completions;
};

class SelectionSort : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        CMetaManager::PreAllocate();
        CTaskMgr::PreAllocate();
        i_list = new GatedList(i_db.get());
        i_db->AddPlayList(i_list);
    }
    void TearDown() override {
        SVDatabase::DisposeMain();
        CPlayList* list = i_list;
        delete_CPlayLstP(list);
        CTaskMgr::PostDispose();
        VenueTestHome::TearDown();
    }

    CSong* AddSong(unsigned long id, const char* name, const char* artist) {
        auto* song = new TestSong;
        song->i_dbP = i_db.get();
        i_db->AddSong(song, id);
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(FourCC("name"), SuperString(QString::fromUtf8(name)));
        song->GetMeta()->SetValue(FourCC("arts"), SuperString(QString::fromUtf8(artist)));
        return song;
    }
    // Ten items; songs 3 and 7 appear twice (items that compare equal).
    std::vector<unsigned long> AddTenItems(CPlayList* list) {
        const char* artists[] = {"Queen", "ABBA", "Cher", "Blondie", "Adele", "Muse", "Cake", "Beck"};
        for (unsigned long i = 0; i < 8; ++i) AddSong(100 + i, "Song", artists[i]);
        std::vector<unsigned long> items;
        for (unsigned long song : {100, 101, 103, 102, 107, 104, 103, 105, 106, 107})
            items.push_back(AddSongItem(list, song));
        return items;
    }
    static void SetOrder(SDB_Selection& sel, const std::vector<unsigned long>& ids) {
        SDB_Selection::ScWriteableItemVec write(sel, true);
        write.GetItemVec().assign(ids.begin(), ids.end());
    }
    std::string ArtistsOf(const SDB_Selection& sel) {
        std::string text;
        for (uint64_t id : sel.GetItemVec()) {
            CSong* song = sel.GetSongByPLI(id, true);
            text += (text.empty() ? "" : ",") + std::string(song ? song->GetMeta()->GetAsString(FourCC("arts")).utf8_cstr() : "?");
        }
        return text;
    }
    static CM_SortSpec Spec(UInt32 key, bool ascending = true) {
        CM_SortSpec spec;
        spec.Init(key, ascending);
        return spec;
    }

    GatedList* i_list = nullptr;
};

TEST(CalcSortSize, EstimatesMergeComparisons) {
    struct Case {
        uint64_t n;
        uint64_t size;
    };
    // 0 and 1 have no logarithm to round: no comparisons.
    for (const Case& c : {Case{1000, 8977}, Case{10, 23}, Case{2, 1}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(CalcSortSize(c.n), c.size);
    }
}

TEST(MergeSort, StableWhateverBufferItGets) {
    // Values compare by their tens; the units show the original order.
    std::vector<uint64_t> start;
    for (uint64_t i = 0; i < 37; ++i) start.push_back(((i * 7) % 5) * 10 + i % 10);
    std::vector<uint64_t> expected = start;
    std::stable_sort(expected.begin(), expected.end(), [](uint64_t a, uint64_t b) { return a / 10 < b / 10; });
    for (size_t limit : {size_t(-1), size_t(16), size_t(5), size_t(1), size_t(0)}) {
        SCOPED_TRACE(limit);
        std::vector<uint64_t> ids = start;
        long comparisons = 0;
        auto less = [&](uint64_t a, uint64_t b) {
            ++comparisons;
            return a / 10 < b / 10;
        };
        SDB_StableMergeSort(ids, less, limit);
        EXPECT_EQ(ids, expected);
        EXPECT_GT(comparisons, 0);
    }
}

TEST(MergeSort, AThrowingComparisonLeavesEveryID) {
    std::vector<uint64_t> ids = {9, 3, 7, 1, 8, 2};
    int calls = 0;
    auto less = [&](uint64_t a, uint64_t b) {
        if (++calls == 4) throw -128;
        return a < b;
    };
    EXPECT_THROW(SDB_StableMergeSort(ids, less), int);
    std::vector<uint64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint64_t>{1, 2, 3, 7, 8, 9}));
}

TEST_F(SelectionSort, TheMainKeyInPlaceSortsNothing) {
    const std::vector<unsigned long> items = AddTenItems(i_list);
    SDB_Selection sel(i_list);
    sel.GetSortSpec().Init(FourCC("name"), true);
    SetOrder(sel, {items[3], items[1], items[2]});
    EXPECT_EQ(sel.Sort(Spec(FourCC("name"), false), false, false), 0);
    EXPECT_EQ(IdsOf(sel), (std::vector<unsigned long>{items[3], items[1], items[2]}));
    EXPECT_TRUE(sel.GetSortSpec().IsAscending());
    EXPECT_TRUE(i_list->i_completions.empty());
}

TEST_F(SelectionSort, OneItemTakesTheSpecAtOnce) {
    const std::vector<unsigned long> items = AddTenItems(i_list);
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        i_list->i_completions.clear();
        SDB_Selection sel(i_list);
        SetOrder(sel, {items[0]});
        EXPECT_EQ(sel.Sort(Spec(FourCC("arts")), false, quiet), 0);
        EXPECT_EQ(sel.GetMainSortProperty(), FourCC("arts"));
        EXPECT_EQ(CTaskMgr::Get()->size(), 0u);
        if (quiet)
            EXPECT_TRUE(i_list->i_completions.empty());
        else
            EXPECT_EQ(i_list->i_completions, (std::vector<std::pair<UInt32, int>>{{FourCC("arts"), 0}}));
    }
}

TEST_F(SelectionSort, ATaskShowsTheColumnAndTheEstimate) {
    AddTenItems(i_list);
    struct Case {
        UInt32 key;
        uint64_t size;
        const char* title;
    };
    const Case cases[] = {
        {FourCC("arts"), 23, "Sorting by “Artist”, please wait…"},
        {SDB_Key_PLI, 15, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OSTypeToString(c.key).utf8_cstr());
        SDB_Selection sel(i_list);
        i_list->GetAsSelection(&sel);
        sel.GetSortSpec().Init(c.key, true);
        {
            SDB_SortCompare compare(&sel, false);
            ASSERT_EQ(CTaskMgr::Get()->size(), 1u);
            CPW_TaskRec* task = CTaskMgr::Get()->GetInd(0);
            EXPECT_EQ(task->GetProgData().size, c.size);
            if (c.title) {
                // Shown as written: curly quotes and ellipsis intact.
                const SuperString title(QString::fromUtf8(c.title));
                EXPECT_EQ(CSongDatabase::GetSortString(c.key), title);
                EXPECT_EQ(task->GetTitle(), title);
            }
        }
        EXPECT_TRUE(PumpUntil([] { return CTaskMgr::Get()->size() == 0; }));
        // Quiet comparisons (and a selection sorting in place) show nothing.
        SDB_SortCompare quiet(&sel, true);
        EXPECT_EQ(quiet.i_taskRecP, nullptr);
    }
}

TEST_F(SelectionSort, EqualItemsKeepTheirOrder) {
    const std::vector<unsigned long> items = AddTenItems(i_list);
    struct Case {
        const char* what;
        std::vector<unsigned long> start;
        std::vector<unsigned long> expected;
    };
    // Artists: 0 Queen, 1 ABBA, 2 Blondie, 3 Cher, 4 Beck, 5 Adele, 6 Blondie,
    // 7 Muse, 8 Cake, 9 Beck.
    const Case cases[] = {
        {"list order", items,
         {items[1], items[5], items[4], items[9], items[2], items[6], items[8], items[3], items[7], items[0]}},
        {"reversed", {items.rbegin(), items.rend()},
         {items[1], items[5], items[9], items[4], items[6], items[2], items[8], items[3], items[7], items[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDB_Selection sel(i_list);
        SetOrder(sel, c.start);
        EXPECT_EQ(sel.Sort(Spec(FourCC("arts")), false, true), 0);
        EXPECT_EQ(IdsOf(sel), c.expected) << ArtistsOf(sel);
        EXPECT_FALSE(sel.IsSorting());
        EXPECT_FALSE(i_db->IsSorting(false));
    }
}

TEST_F(SelectionSort, SortsAsTheItemsCompareBothWays) {
    // Texts differing in case, accents and digits, or only after a long
    // common start, missing values, equal values the tie-break keys settle,
    // integers (one below zero) and dates; one song twice. Accents count for
    // nothing (the preference's default), case never.
    const bool diacriticInsensitive = CFGetDiacriticInsensitive();
    CFStoreDiacriticInsensitive(true);
    struct Row {
        const char* name;
        const char* artist;
        const char* album;
        long track;
        double added; // 0: none
    };
    const Row rows[] = {
        {"Song 10", "Muse", "B", 3, 300}, {"song 2", "muse", "A", 0, 100},  {"Song 2", "Adele", "", 12, 0},
        {"Été", "Cher", "C", 1, 200},     {"ete", "Cher", "A", 3, 200},     {"", "", "B", 7, 50},
        {"Song 10", "Muse", "A", 3, 300}, {"Zoë", "ABBA", "C", 12, 400},   {"zoe", "Abba", "C", 1, 0},
        {"Song 2", "Adele", "", 0, 100},
        {"Bohemian Rhapsody (Live at Wembley)", "Queen", "A", -2, 0},
        {"Bohemian Rhapsody (Live at Montreal)", "Queen", "A", 5, 0},
        {"Bohemian Rhapsody (Live)", "Queen", "B", 0, 0},
    };
    std::vector<unsigned long> items;
    unsigned long id = 200;
    for (const Row& row : rows) {
        CSong* song = AddSong(id, row.name, row.artist);
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        if (*row.album) song->GetMeta()->SetValue(FourCC("albm"), row.album);
        if (row.track) song->GetMeta()->SetValue(FourCC("trak"), row.track);
        if (row.added) {
            CFDateRef date = CFDateCreate(row.added);
            song->GetMeta()->SetValue(FourCC("DAdd"), date);
            CFRelease(date);
        }
        items.push_back(AddSongItem(i_list, id++));
    }
    // Item 13 holds the song of row 3 again.
    items.push_back(AddSongItem(i_list, 203));
    const std::vector<int> start = {4, 9, 0, 13, 7, 12, 2, 5, 1, 8, 6, 10, 3, 11};
    // The items (by row) in the order of each key and direction. A key's ties
    // go to its tie-break keys; items equal under all of them (the song
    // twice, "Zoë"/"zoe" of "ABBA"/"Abba") keep their order from the start,
    // in either direction.
    struct Case {
        UInt32 key;
        const char* ascending;
        const char* descending;
    };
    const Case cases[] = {
        {FourCC("name"), "5,11,10,12,4,13,3,9,2,1,6,0,7,8", "7,8,0,6,1,9,2,13,3,4,12,10,11,5"},
        {FourCC("arts"), "5,7,8,9,2,4,13,3,1,6,0,11,10,12", "12,10,11,0,6,1,13,3,4,9,2,7,8,5"},
        {FourCC("albm"), "9,2,4,1,6,11,10,5,0,12,7,8,13,3", "13,3,7,8,12,0,5,10,11,6,1,4,9,2"},
        {FourCC("trak"), "12,9,1,10,13,3,8,4,6,0,11,5,2,7", "7,2,5,11,0,6,4,8,13,3,10,1,9,12"},
        {FourCC("DAdd"), "11,10,12,2,8,5,9,1,4,13,3,6,0,7", "7,0,6,13,3,4,1,9,5,8,2,12,10,11"},
        {FourCC("stIx"), "0,1,2,3,4,5,6,7,8,9,10,11,12,13", "13,12,11,10,9,8,7,6,5,4,3,2,1,0"},
    };
    auto rowsOf = [&](const SDB_Selection& sel) {
        std::string text;
        for (uint64_t pli : sel.GetItemVec())
            text += (text.empty() ? "" : ",") +
                    std::to_string(std::find(items.begin(), items.end(), pli) - items.begin());
        return text;
    };
    for (const Case& c : cases) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(OSTypeToString(c.key).std_str() + (ascending ? " ascending" : " descending"));
            SDB_Selection sel(i_list);
            {
                SDB_Selection::ScWriteableItemVec write(sel, true);
                for (int row : start) write.GetItemVec().push_back(items[size_t(row)]);
            }
            EXPECT_EQ(sel.Sort(Spec(c.key, ascending), false, true), 0);
            EXPECT_EQ(rowsOf(sel), ascending ? c.ascending : c.descending);
            // An item put in follows the same order: the first comes back
            // first (before the items equal to it).
            const uint64_t first = sel.GetItemVec().front();
            sel.Remove(first, true);
            sel.Insert(first);
            EXPECT_EQ(rowsOf(sel), ascending ? c.ascending : c.descending);
        }
    }
    CFStoreDiacriticInsensitive(diacriticInsensitive);
}

TEST_F(SelectionSort, StoppingABackgroundSortRestoresOrderAndSpec) {
    const std::vector<unsigned long> items = AddTenItems(i_list);
    const std::vector<unsigned long> start(items.rbegin(), items.rend());
    SDB_Selection sel(i_list);
    SetOrder(sel, start);
    i_list->i_gateB = true;
    EXPECT_EQ(sel.Sort(Spec(FourCC("arts")), true, false), 0);
    ASSERT_TRUE(SpinUntil([&] { return i_list->i_enteredB.load(); }));
    // The sort names its new order while it runs.
    EXPECT_EQ(sel.GetMainSortProperty(), FourCC("arts"));
    EXPECT_TRUE(i_db->IsSorting(false));
    ASSERT_EQ(CTaskMgr::Get()->size(), 1u);
    CTaskMgr::Get()->GetInd(0)->SetStatus(kTask_Stopped);
    i_list->i_releasedB = true;
    ASSERT_TRUE(PumpUntil([&] { return !i_list->i_completions.empty(); }));
    EXPECT_EQ(i_list->i_completions, (std::vector<std::pair<UInt32, int>>{{FourCC("arts"), kTask_Stopped}}));
    EXPECT_EQ(IdsOf(sel), start);
    EXPECT_EQ(sel.GetMainSortProperty(), CM_Key_NONE);
    EXPECT_FALSE(i_db->IsSorting(false));
    EXPECT_TRUE(PumpUntil([&] { return !sel.IsBizy(); }));
}

// A worker waiting for a sort may drop its selection the moment it wakes:
// the sort lets go of the selection before it wakes the worker. The test
// holds the selection's busy count, so that a sort letting go first cannot
// wake the worker until the test stops holding it.
TEST_F(SelectionSort, AWaitingWorkerWakesOnlyOnceTheSortHasLetGo) {
    const std::vector<unsigned long> items = AddTenItems(i_list);
    SDB_Selection sel(i_list);
    SetOrder(sel, items);
    i_list->i_gateB = true;

    struct WaitingSort : public CT_Preemptive {
        WaitingSort(SDB_Selection* sel, std::atomic<int>* status, std::atomic<bool>* woke)
            : i_selP(sel), i_statusP(status), i_wokeP(woke) {}
        int operator()(int) override {
            CM_SortSpec spec;
            spec.Init(FourCC("arts"), true);
            *i_statusP = i_selP->Sort(spec, false, true);
            *i_wokeP = true;
            return 0;
        }
        SDB_Selection* i_selP;
        std::atomic<int>* i_statusP;
        std::atomic<bool>* i_wokeP;
    };
    std::atomic<int> status{-1};
    std::atomic<bool> woke{false};
    ASSERT_NE((new WaitingSort(&sel, &status, &woke))->call("waiting sort"), 0);
    ASSERT_TRUE(SpinUntil([&] { return i_list->i_enteredB.load(); }));

    std::atomic<bool> holding{false};
    std::atomic<bool> wokeWhileHeld{false};
    std::thread holder([&] {
        ScMutex hold(&sel.i_bizyL);
        holding = true;
        // Long enough for a woken worker to say so.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!woke && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wokeWhileHeld = woke.load();
    });
    ASSERT_TRUE(SpinUntil([&] { return holding.load(); }));
    i_list->i_releasedB = true;
    const bool ended = PumpUntil([&] { return woke.load(); });
    holder.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(wokeWhileHeld);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(sel.IsBizy());
    EXPECT_EQ(ArtistsOf(sel), "ABBA,Adele,Beck,Beck,Blondie,Blondie,Cake,Cher,Muse,Queen");
}

TEST_F(SelectionSort, QuittingDuringASortEndsItWithOne) {
    const std::vector<unsigned long> items = AddTenItems(i_list);
    SDB_Selection sel(i_list);
    SetOrder(sel, items);
    i_list->i_gateB = true;
    sel.Sort(Spec(FourCC("arts")), true, false);
    ASSERT_TRUE(SpinUntil([&] { return i_list->i_enteredB.load(); }));
    gApp->i_quittingB.Set(true);
    i_list->i_releasedB = true;
    const bool ended = PumpUntil([&] { return !i_list->i_completions.empty(); });
    gApp->i_quittingB.Set(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(i_list->i_completions, (std::vector<std::pair<UInt32, int>>{{FourCC("arts"), 1}}));
    EXPECT_EQ(IdsOf(sel), items);
    EXPECT_TRUE(PumpUntil([&] { return !sel.IsBizy(); }));
}

TEST_F(SelectionSort, PartOfASongListSortsInMemoryWithTheStoreOpen) {
    const std::vector<unsigned long> items = AddTenItems(i_library);
    ASSERT_NE(SVDatabase::OpenMain(), nullptr);
    SDB_Selection sel(i_library);
    SetOrder(sel, {items[0], items[1], items[2], items[3]});
    EXPECT_EQ(sel.Sort(Spec(FourCC("arts")), false, true), 0);
    EXPECT_EQ(ArtistsOf(sel), "ABBA,Blondie,Cher,Queen");
}

TEST_F(SelectionSort, ASortAgainFollowsTheValuesChangedSince) {
    // The list keeps what its items' values were for its next sort by the
    // key; each change here must reach that sort.
    const UInt32 kName = FourCC("name");
    const UInt32 kArtist = FourCC("arts");
    const bool diacriticInsensitive = CFGetDiacriticInsensitive();
    CFStoreDiacriticInsensitive(false);
    const char* names[] = {"Cecilia", "Dancing Queen", "Angie", "Bohemian Rhapsody", "Easy", "ete", "été"};
    const char* artists[] = {"Simon", "ABBA", "Stones", "Queen", "Commodores", "Zappa", "Blondie"};
    std::vector<CSong*> songs;
    std::vector<unsigned long> items;
    auto edit = [&](size_t song, UInt32 key, const char* text) {
        CSong::ScSetReset_MetaLoading loading(songs[song]->GetMeta(), true);
        songs[song]->GetMeta()->SetValue(key, SuperString(QString::fromUtf8(text)));
    };
    // As an editor holding the value does.
    auto setOnValue = [&](size_t song, UInt32 key, const char* text) {
        CData* value = songs[song]->GetMeta()->CopyData(key, CMeta::kRead_Stored);
        ASSERT_NE(value, nullptr);
        static_cast<CData_String*>(value)->Set(SuperString(text).ref());
        value->Release();
    };
    for (unsigned long i = 0; i < 7; ++i) {
        songs.push_back(AddSong(300 + i, "-", artists[i]));
        edit(i, kName, names[i]);
        items.push_back(AddSongItem(i_list, 300 + i));
    }
    struct Step {
        const char* what;
        std::function<void()> change;
        UInt32 key;
        const char* expected; // the key's texts in the sorted order
    };
    const Step steps[] = {
        {"first sort", [] {}, kName, "Angie,Bohemian Rhapsody,Cecilia,Dancing Queen,Easy,ete,été"},
        {"a title edited", [&] { edit(4, kName, "Africa"); }, kName,
         "Africa,Angie,Bohemian Rhapsody,Cecilia,Dancing Queen,ete,été"},
        {"a title taken away", [&] { songs[0]->GetMeta()->DeleteData(kName, false); }, kName,
         ",Africa,Angie,Bohemian Rhapsody,Dancing Queen,ete,été"},
        {"a title given again, in a new value", [&] { edit(0, kName, "Zombie"); }, kName,
         "Africa,Angie,Bohemian Rhapsody,Dancing Queen,ete,été,Zombie"},
        // The two titles become equal: the artists decide.
        {"accents ignored from now on", [] { CFStoreDiacriticInsensitive(true); }, kName,
         "Africa,Angie,Bohemian Rhapsody,Dancing Queen,été,ete,Zombie"},
        {"by artist", [] {}, kArtist, "ABBA,Blondie,Commodores,Queen,Simon,Stones,Zappa"},
        {"an artist set on its value", [&] { setOnValue(1, kArtist, "Toto"); }, kArtist,
         "Blondie,Commodores,Queen,Simon,Stones,Toto,Zappa"},
        {"a title edited while sorted by artist", [&] { edit(3, kName, "Answer"); }, kName,
         "Africa,Angie,Answer,Dancing Queen,été,ete,Zombie"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        SDB_Selection sel(i_list);
        SetOrder(sel, items);
        EXPECT_EQ(sel.Sort(Spec(step.key), false, true), 0);
        std::string texts;
        for (uint64_t id : sel.GetItemVec()) {
            if (id != sel.GetItemVec().front()) texts += ',';
            texts += sel.GetSongByPLI(id, true)->GetMeta()->GetAsString(step.key).utf8_cstr();
        }
        EXPECT_EQ(texts, step.expected);
    }
    CFStoreDiacriticInsensitive(diacriticInsensitive);
}

} // namespace
