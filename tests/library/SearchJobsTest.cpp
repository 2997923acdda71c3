// Search jobs: the text taken apart into tokens or a number, the columns a
// term looks in and how a number or text search narrows them, matching in
// memory (a rotation with the SQL store open, a Tonight list without it),
// the totals of the matches, an empty term, a stopped search and the log.

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "foundation/FourCharCodes.h"
#include "library/CT_FilterSelection.h"
#include "library/CTextEdit.h"
#include "library/FilterData.h"
#include "library/RotationTestHome.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "storage/SVDatabase.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Keys = std::vector<UInt32>;

// Busy-waits without letting the main thread's events run.
template <class Pred>
bool SpinUntil(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A text from UTF-8.
SuperString U8(const char* text) {
    return SuperString(QString::fromUtf8(text));
}

// A user interface whose tracks browser shows the given columns.
class ColumnsUi : public RecordingUi {
public:
    bool GetColumnKeys(BW_ControlType browser, std::vector<UInt32>* out) override {
        if (browser != kBW_Tracks) return false;
        *out = i_columns;
        return true;
    }
    Keys i_columns;
};

std::vector<std::string> TokensOf(const FilterData& job) {
    std::vector<std::string> tokens;
    for (const FilterToken& token : job.i_tokens) tokens.push_back(token.i_utf8);
    return tokens;
}

struct SongValues {
    unsigned long id;
    const char* name;
    const char* artist;
    long year;
    long duration;
};

const SongValues kSongs[] = {
    {1, "Don't Stop", "Fleetwood Mac", 1977, 1000},
    {2, "Café del Mar", "Energy 52", 1993, 2000},
    {3, "Dancing Queen", "ABBA", 1976, 3000},
    {4, "Abbacadabra", "Various", 1983, 4000},
    {5, "New York, New York", "Frank Sinatra", 1980, 5000},
};

class SearchJobs : public RotationTestHome {
protected:
    void SetUp() override {
        RotationTestHome::SetUp();
        CMetaManager::PreAllocate();
        CTaskMgr::PreAllocate();
        i_ui.i_columns = {FourCC("name"), FourCC("arts"), FourCC("drtn"), FourCC("cryr"), FourCC("SNGR")};
        CSongDatabase::SetUi(&i_ui);
        for (const SongValues& v : kSongs) {
            auto* song = new TestSong;
            song->i_dbP = i_db.get();
            i_db->AddSong(song, v.id);
            CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
            song->GetMeta()->SetValue(FourCC("name"), U8(v.name));
            song->GetMeta()->SetValue(FourCC("arts"), U8(v.artist));
            song->GetMeta()->SetValue(FourCC("cryr"), v.year);
            song->GetMeta()->SetValue(FourCC("drtn"), v.duration);
        }
    }
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([] { return CT_FilterSelection::Running() == 0; }));
        CFSetDiacriticInsensitive(true);
        CSongDatabase::SetUi(nullptr);
        SVDatabase::DisposeMain();
        // A singer made by a test starts a songs save on a worker, which
        // registers its task with the task manager: it ends before that goes.
        EXPECT_TRUE(PumpUntil([&] { return i_db->i_pendingSaves.Get() == 0; }));
        CTaskMgr::PostDispose();
        RotationTestHome::TearDown();
    }

    // A singer's Tonight list holding every song.
    CPlayList* Tonight() {
        CSinger* singer = i_db->NewSinger(SuperString("T"), true);
        CPlayList* tonight = singer->GetPlayList(kSingerPL_Tonight);
        for (const SongValues& v : kSongs) AddSongItem(tonight, v.id);
        return tonight;
    }
    // The KJ rotation: one singer per song.
    CPlayList* Rotation() {
        for (const SongValues& v : kSongs) {
            CSinger* singer = i_db->NewSinger(SuperString(("S" + std::to_string(v.id)).c_str()), true);
            AddSongItem(singer->GetPlayList(kSingerPL_Tonight), v.id);
            i_db->AddSingerToRotation(singer->GetSingerID());
        }
        return i_kj;
    }
    // Searches the list as the tracks view does and answers the songs found.
    std::set<unsigned long> SearchShown(CPlayList* list, const char* text) {
        CSearchManager& manager = list->GetSearchManager();
        const CSearchTerm term(U8(text), CSearchTerm::NewID());
        manager.Search(term, false);
        EXPECT_TRUE(PumpUntil([&] { return !manager.searching(); }));
        SDB_Selection found(list);
        EXPECT_TRUE(manager.HaveSearchResults(term, found));
        return SongsOf(found);
    }
    std::set<unsigned long> SongsOf(const SDB_Selection& sel) {
        std::set<unsigned long> songs;
        for (uint64_t id : sel.GetItemVec()) {
            CPlayListItem* item = sel.GetPLItem(id);
            songs.insert(item ? item->GetSongID(false) : 0);
        }
        return songs;
    }

    ColumnsUi i_ui;
};

TEST_F(SearchJobs, TokensAndNumbers) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
        int64_t number;
    };
    const Case cases[] = {
        {"\"new york\" city", {"new york", "city"}, -1},
        {"a, b", {"a", "b"}, -1},
        {",", {","}, -1},
        {"ab\"\"c", {"ab\"c"}, -1},
        {"don't", {"don't"}, -1},
        {" lead", {"lead"}, -1},
        {"12 34", {"12", "34"}, -1},
        {"1234", {"1234"}, 1234},
        {"1234 ", {"1234"}, -1},
        {"123456789012345678", {"123456789012345678"}, 123456789012345678},
        {"1234567890123456789", {"1234567890123456789"}, -1},
        {"99999999999999999999999", {"99999999999999999999999"}, -1},
        {"", {}, -1},
    };
    // Tokens are the same whether the SQL store is open or not: the store
    // binds what it sends.
    for (bool storeOpen : {false, true}) {
        if (storeOpen) {
            ASSERT_NE(SVDatabase::OpenMain(), nullptr);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (storeOpen ? " (store open)" : ""));
            Keys columns;
            FilterData job(i_library, CM_SortSpec(), columns, U8(c.text), false);
            EXPECT_EQ(TokensOf(job), c.tokens);
            EXPECT_EQ(job.i_number, c.number);
        }
    }
}

TEST_F(SearchJobs, TextAndNumberSearchesKeepTheirColumns) {
    const Keys all = {FourCC("name"), FourCC("arts"), FourCC("cryr"), FourCC("PSNT"), FourCC("soID")};
    struct Case {
        const char* text;
        Keys kept;
    };
    const Case cases[] = {
        {"1234", {FourCC("cryr"), FourCC("PSNT"), FourCC("soID")}},
        {"1234 ", {FourCC("name"), FourCC("arts")}},
        {"1234567890123456789", {FourCC("name"), FourCC("arts")}},
        {"abba", {FourCC("name"), FourCC("arts")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Keys columns = all;
        FilterData job(i_library, CM_SortSpec(), columns, U8(c.text), false);
        EXPECT_EQ(columns, c.kept);
    }
}

TEST_F(SearchJobs, TheColumnsATermLooksIn) {
    const Keys defaults = {FourCC("soID"), FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("genr")};
    struct Case {
        const char* text;
        bool gui;
        bool nameAndArtistOnly;
        Keys columns;
        const char* searchText;
    };
    const Case cases[] = {
        {"artist:abba", false, false, {FourCC("arts")}, "abba"},
        {"a:abba", false, false, {FourCC("arts")}, "abba"},
        {"s:x", false, false, {FourCC("name")}, "x"},
        {"12::30", false, false, defaults, "12:30"},
        {"zork:x", false, false, {}, "x"},
        {"singer:bob", false, false, {FourCC("SNGR")}, "bob"},
        {"abba", false, false, defaults, "abba"},
        // The tracks view: its searchable columns in their order.
        {"abba", true, false, {FourCC("name"), FourCC("arts"), FourCC("cryr"), FourCC("SNGR")}, "abba"},
        {"abba", true, true, {FourCC("name"), FourCC("arts")}, "abba"},
        {"artist:abba", true, false, {FourCC("arts")}, "abba"},
        {"year:1976", true, false, {FourCC("cryr")}, "1976"},
        {"zork:x", true, false, {}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.gui ? " (tracks view)" : "") + (c.nameAndArtistOnly ? " (pref)" : ""));
        i_prefs->SetValue("Search only song name and artist", c.nameAndArtistOnly);
        CSearchTerm term(U8(c.text), 1);
        Keys columns;
        i_db->GetSearchColumns(term, c.gui, columns);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(std::string(term.i_text.utf8_cstr()), c.searchText);
    }
}

TEST_F(SearchJobs, ASearchForSavingAListChoosesItsColumnsOnItsOwnThread) {
    // The main thread runs nothing meanwhile: a choice that needed it would
    // not come back.
    auto chosen = std::async(std::launch::async, [this] {
        SetUpThread(0, false);
        CSearchTerm term(U8("abba"), 1);
        Keys columns;
        i_db->GetSearchColumns(term, false, columns);
        SetDownThread();
        return columns;
    });
    ASSERT_EQ(chosen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(chosen.get(), (Keys{FourCC("soID"), FourCC("name"), FourCC("arts"), FourCC("albm"), FourCC("genr")}));
}

TEST_F(SearchJobs, MatchingInMemory) {
    i_ui.i_columns = {FourCC("name"), FourCC("arts"), FourCC("soID")};
    struct Case {
        const char* text;
        bool diacriticInsensitive;
        std::set<unsigned long> songs;
    };
    const Case cases[] = {
        {"don't", true, {1}},
        {"cafe", true, {2}},
        {"cafe", false, {}},
        {"café", false, {2}},
        {"abba", true, {3, 4}},
        {"=abba", true, {3}},
        {"=abba x", true, {}},
        {"queen dancing", true, {3}},
        {"abba queen", true, {3}},
        {"\"new york\" new", true, {5}},
        {"york,new", true, {5}},
        // A number looks in the song IDs only.
        {"3", true, {3}},
        {"3 ", true, {}},
    };
    struct List {
        const char* what;
        bool storeOpen;
    };
    for (const List& l : {List{"a rotation, store open", true}, List{"a Tonight list, no store", false}}) {
        SCOPED_TRACE(l.what);
        if (l.storeOpen) {
            ASSERT_NE(SVDatabase::OpenMain(), nullptr);
        }
        CPlayList* list = l.storeOpen ? Rotation() : Tonight();
        ASSERT_EQ(list->size(), 5u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (c.diacriticInsensitive ? "" : " (diacritics count)"));
            CFSetDiacriticInsensitive(c.diacriticInsensitive);
            EXPECT_EQ(SearchShown(list, c.text), c.songs);
        }
        SVDatabase::DisposeMain();
    }
}

TEST_F(SearchJobs, ASearchForAnotherPartRunsOnItsCallersThread) {
    CPlayList* tonight = Tonight();
    SDB_Selection sel(tonight);
    tonight->GetAsSelection(&sel);
    OnWorkerPumping([&] {
        i_db->FilterSelection(sel, CSearchTerm(U8("a"), CSearchTerm::NewID()), false, false, FourCC("name"));
    });
    // Every song holds an "a" somewhere in name or artist but "Don't Stop"
    // by Fleetwood Mac, which holds one too: all five.
    EXPECT_EQ(SongsOf(sel), (std::set<unsigned long>{1, 2, 3, 4, 5}));
    OnWorkerPumping([&] {
        i_db->FilterSelection(sel, CSearchTerm(U8("queen"), CSearchTerm::NewID()), false, false, FourCC("name"));
    });
    EXPECT_EQ(SongsOf(sel), (std::set<unsigned long>{3}));
}

TEST_F(SearchJobs, MatchesAddUpInTheSummary) {
    CPlayList* tonight = Tonight();
    EXPECT_EQ(SearchShown(tonight, "abba"), (std::set<unsigned long>{3, 4}));
    EXPECT_EQ(tonight->GetSummary().GetDuration(), 3000u + 4000u);
    EXPECT_EQ(tonight->GetSummary().GetCount(), 2u);
}

TEST_F(SearchJobs, AnEmptyTermRestoresTheFullTotalsAndLeavesTheSelection) {
    CPlayList* tonight = Tonight();
    CPlaylistSummary& summary = tonight->GetSummary();
    // Whole-list totals of the test's own, not those of the list's songs.
    summary.PLS_Start();
    summary.AddDuration(15000);
    summary.PLS_StoreFullList();
    summary.PLS_Start();
    SDB_Selection sel(tonight);
    tonight->GetAsSelection(&sel);
    const std::vector<unsigned long> before = IdsOf(sel);
    i_db->FilterSelection(sel, CSearchTerm(SuperString(), CSearchTerm::NewID()), true, false, FourCC("name"));
    EXPECT_EQ(IdsOf(sel), before);
    EXPECT_EQ(summary.GetDuration(), 15000u);
    EXPECT_EQ(summary.GetCount(), 5u);
    // Not for the tracks view: the totals are left alone.
    summary.PLS_Start();
    i_db->FilterSelection(sel, CSearchTerm(SuperString(), CSearchTerm::NewID()), false, false, FourCC("name"));
    EXPECT_EQ(summary.GetDuration(), 0u);
}

TEST_F(SearchJobs, AStoppedSearchEndsEmptyAndItsManagerHearsOfIt) {
    CPlayList* tonight = Tonight();
    {
        // Two rows selected in the view.
        CPlayList::ScWriteableSelection write(tonight);
        SDB_Selection all(tonight);
        tonight->GetAsSelection(&all);
        write.GetSelection() = all;
    }
    CSearchManager& manager = tonight->GetSearchManager();
    LogReader log;
    manager.Search(CSearchTerm(U8("abba"), CSearchTerm::NewID()), false);
    // The search cannot get past announcing its task while the main thread
    // runs nothing: it is stopped before it tests an item.
    ASSERT_TRUE(SpinUntil([] { return CTaskMgr::Get()->size() == 1; }));
    CTaskMgr::Get()->GetInd(0)->SetStatus(kTask_Stopped);
    ASSERT_TRUE(PumpUntil([&] { return manager.size() == 0; }));
    EXPECT_FALSE(manager.searching());
    EXPECT_TRUE(tonight->GetSelection().empty());
    EXPECT_EQ(log.Count("- START filter <"), 1u);
    EXPECT_EQ(log.Count("- END filter <"), 1u);
    EXPECT_EQ(log.Count("Exception due to aborting search"), 1u);
    // The next search runs to its end and keeps the selected rows it shows.
    {
        CPlayList::ScWriteableSelection write(tonight);
        SDB_Selection all(tonight);
        tonight->GetAsSelection(&all);
        write.GetSelection() = all;
    }
    EXPECT_EQ(SearchShown(tonight, "abba"), (std::set<unsigned long>{3, 4}));
    EXPECT_EQ(SongsOf(tonight->GetSelection()), (std::set<unsigned long>{3, 4}));
    EXPECT_NE(log.Text().find("- START filter <" + std::string(tonight->GetLogStr().utf8_cstr()) + "> for: <abba>"),
              std::string::npos);
}

TEST_F(SearchJobs, AListGoneFromTheLibraryWhenItsSearchEndsHearsNothing) {
    CPlayList* list = new_CPlayLstP(i_db.get(), kSourceDB_SMART, "Gone", kNewListID);
    i_db->AddPlayList(list);
    for (const SongValues& v : kSongs) AddSongItem(list, v.id);
    CSearchManager& manager = list->GetSearchManager();
    const CSearchTerm term(U8("abba"), CSearchTerm::NewID());
    manager.Search(term, false);
    // The search waits for the main thread to show its task (the list's sort
    // by its column may show one of its own first); meanwhile the list is
    // deleted (here only taken out of the library, so that what would reach
    // it can be seen).
    ASSERT_TRUE(SpinUntil([] { return CTaskMgr::Get()->size() >= 1; }));
    i_db->RemovePlayList(list);
    ASSERT_TRUE(PumpUntil([] { return CT_FilterSelection::Running() == 0; }));
    // Nothing reached the list: its search never completed, and the
    // manager's answer for the term holds no items.
    EXPECT_TRUE(manager.searching());
    {
        // Gone before its list is.
        SDB_Selection found(list);
        manager.HaveSearchResults(term, found);
        EXPECT_TRUE(found.empty());
    }
    delete_CPlayLstP(list);
}

} // namespace
