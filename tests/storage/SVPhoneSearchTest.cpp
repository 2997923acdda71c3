// A phone's search of a list: the store's word search on a connection of the
// calling thread's own, from threads the thread system did not make (the web
// server's), many at once, while the KJ's own search of the same list runs;
// hostile texts match only themselves.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

#include "library/CT_FilterSelection.h"
#include "library/FilterData.h"
#include "playlists/CSearchManager.h"
#include "storage/SVPhoneSearch.h"
#include "storage/StoreTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kList = 12;
const UInt32 kName = kKey("name"), kArts = kKey("arts"), kAlbm = kKey("albm"), kGenr = kKey("genr");

using Ids = std::vector<uint64_t>;

struct SongRow {
    unsigned long id;
    const char* name;
    const char* artist;
    const char* album;
    const char* genre;
};

// The PLI ID of each item is its song ID plus 100. Names, artists and albums
// are kept with file-name-safe look-alikes for "-", "\\" and the like; the
// genre as it is.
const SongRow kSongs[] = {
    {1, "Danny Boy", "O'Brien", "Irish Songs", "Folk"},
    {2, "Für Elise", "Beyoncé", "Crème", "Classical"},
    {3, "100% Pure Love", "Crystal Waters", "Storyteller", "House"},
    {4, "a_b", "Underscore", "Chars", "Test"},
    {5, "Lonely", "Nobody", "Alone", "Pop"},
    {6, "ab", "Plain", "Chars", "Test"},
    {7, "Danny's Song", "Loggins", "Sittin' In", "Pop"},
    {8, "Tables", "Bobby", "Exploits", "x' OR 1=1 --"},
    {9, "Back slash", "Escaper", "Chars", "a\\b"},
};

// The tracks view searches the name and artist columns.
class TracksUi : public RecordingUi {
public:
    bool GetColumnKeys(BW_ControlType browser, std::vector<UInt32>* out) override {
        if (browser != kBW_Tracks) return false;
        *out = {kName, kArts};
        return true;
    }
};

// A thread as the web server makes them: plain, outside the thread system.
template <class F>
void OnPlainThread(F f) {
    std::thread(f).join();
}

class PhoneSearch : public LibraryStoreHome {
protected:
    void SetUp() override {
        LibraryStoreHome::SetUp();
        CTaskMgr::PreAllocate();
        CSongDatabase::SetUi(&i_ui);
        i_sql = OpenStore();
        ASSERT_NE(i_sql, nullptr);
        i_listP = NewList(kSourceDB_PLAYLIST, kList);
        i_sql->begin();
        for (const SongRow& song : kSongs) {
            i_sql->AddSong(song.id);
            i_sql->SetValue(song.id, kName, U8(song.name), false);
            i_sql->SetValue(song.id, kArts, U8(song.artist), false);
            i_sql->SetValue(song.id, kAlbm, U8(song.album), false);
            i_sql->SetValue(song.id, kGenr, U8(song.genre), false);
            i_sql->PlaylistAddItem(kList, 100 + song.id, song.id, long(song.id));
        }
        i_sql->commit();
    }
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([] { return CT_FilterSelection::Running() == 0; }));
        PumpFor(0.01);
        CSongDatabase::SetUi(nullptr);
        CTaskMgr::PostDispose();
        LibraryStoreHome::TearDown();
    }

    TracksUi i_ui;
    SVDatabase* i_sql = nullptr;
    CPlayList* i_listP = nullptr;
};

TEST_F(PhoneSearch, TextsFindOnlyWhatTheySayFromAThreadOfTheWebServer) {
    struct Case {
        const char* text;
        UInt32 order;
        Ids found;
    };
    const Case cases[] = {
        {"danny", kName, {101, 107}},
        {"DANNY boy", kName, {101}},
        {"crystal love", kName, {103}},
        {"o'brien", kName, {101}},
        // Injection and wildcards stand for themselves.
        {"x' OR 1=1 --", kName, {108}},
        {"%", kName, {103}},
        {"_", kName, {104}},
        {"\\", kName, {109}},
        {"'", kName, {101, 107, 108}},
        {"\"danny's song\"", kName, {107}},
        // Searched columns only: the album and the genre are, the year is not.
        {"chars", kName, {104, 106, 109}},
        // A number is a song ID.
        {"9", kName, {109}},
        {"1977", kName, {}},
        // A named column, chosen on the calling thread.
        {"artist:bobby", kName, {108}},
        {"s:danny", kName, {101, 107}},
        {"a:danny", kName, {}},
        {"zzz", kName, {}},
        // Another order: by artist.
        {"chars", kArts, {109, 106, 104}},
    };
    // The main thread runs nothing meanwhile: a search that needed it would
    // not come back.
    OnPlainThread([&] {
        SVDatabase* own = SVPhoneSearch::HandleForThisThread();
        EXPECT_NE(own, nullptr);
        EXPECT_NE(own, i_sql);
        for (const Case& c : cases) {
            Ids found;
            EXPECT_EQ(SVPhoneSearch::Search(i_listP, U8(c.text), c.order, found), 0) << c.text;
            EXPECT_EQ(found, c.found) << c.text;
        }
        // The same connection serves the thread's next search.
        EXPECT_EQ(SVPhoneSearch::HandleForThisThread(), own);
    });
    // Nothing was posted: the list shows no search, and the harm was none.
    PumpFor(0.05);
    EXPECT_EQ(i_sql->qt_get_SearchFilter(kList, true), nullptr);
    EXPECT_EQ(i_sql->size(), long(std::size(kSongs)));
    EXPECT_EQ(i_sql->PlaylistSize(kList), long(std::size(kSongs)));
    // The thread's connection closed with it.
    EXPECT_EQ(SVDatabase::LiveCount(), 1);
}

TEST_F(PhoneSearch, TwoPhonesSearchAtOnceWhileTheKJsSearchRuns) {
    // The KJ searches the list in the tracks view; the search stays busy
    // announcing its task while the main thread runs nothing.
    CSearchManager& manager = i_listP->GetSearchManager();
    const CSearchTerm kj(U8("danny"), CSearchTerm::NewID());
    manager.Search(kj, false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CTaskMgr::Get()->size() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(CTaskMgr::Get()->size(), 1u);
    ASSERT_TRUE(manager.searching());

    struct Ask {
        const char* text;
        Ids found;
    };
    const Ask asks[2][2] = {
        {{"danny", {101, 107}}, {"%", {103}}},
        {{"x' OR 1=1 --", {108}}, {"_", {104}}},
    };
    std::barrier start(2);
    std::atomic<int> wrong{0};
    SVDatabase* handles[2] = {nullptr, nullptr};
    auto phone = [&](int which) {
        handles[which] = SVPhoneSearch::HandleForThisThread();
        start.arrive_and_wait();
        for (int round = 0; round < 40; ++round) {
            const Ask& ask = asks[which][round % 2];
            Ids found;
            if (SVPhoneSearch::Search(i_listP, U8(ask.text), kName, found) != 0 || found != ask.found) ++wrong;
        }
        start.arrive_and_wait();
    };
    std::thread first(phone, 0), second(phone, 1);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(handles[0], nullptr);
    EXPECT_NE(handles[1], nullptr);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(handles[0], i_sql);
    EXPECT_NE(handles[1], i_sql);

    // The KJ's search was neither stopped nor replaced: it ends with its own
    // result, which the list shows.
    EXPECT_TRUE(manager.searching());
    EXPECT_EQ(manager.GetSearchTerm().i_text.std_str(), "danny");
    ASSERT_TRUE(PumpUntil([&] { return !manager.searching(); }));
    SDB_Selection shown(i_listP);
    ASSERT_TRUE(manager.HaveSearchResults(kj, shown));
    EXPECT_EQ(Ids(shown.GetItemVec().begin(), shown.GetItemVec().end()), (Ids{101, 107}));
    ASSERT_TRUE(PumpUntil([&] { return i_sql->qt_get_SearchFilter(kList, true) != nullptr; }));
    EXPECT_EQ(i_sql->qt_get_SearchFilter(kList, true)->i_text.std_str(), "danny");
}

TEST_F(PhoneSearch, WithoutAStoreOrForAListOfNoSongsTheCallerFiltersInMemory) {
    CPlayList* rotation = NewList(kSourceDB_ROTATION, 40);
    OnPlainThread([&] {
        Ids found{1};
        EXPECT_EQ(SVPhoneSearch::Search(rotation, U8("danny"), kName, found), kSVPhoneSearch_NoStore);
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(SVPhoneSearch::Search(nullptr, U8("danny"), kName, found), -50);
    });
    SVDatabase::DisposeMain();
    OnPlainThread([&] {
        Ids found;
        EXPECT_EQ(SVPhoneSearch::HandleForThisThread(), nullptr);
        EXPECT_EQ(SVPhoneSearch::Search(i_listP, U8("danny"), kName, found), kSVPhoneSearch_NoStore);
    });
}

TEST_F(PhoneSearch, AThreadsConnectionFollowsTheStoreReopened) {
    std::barrier step(2);
    SVDatabase* before = nullptr;
    SVDatabase* after = nullptr;
    Ids found;
    std::thread phone([&] {
        before = SVPhoneSearch::HandleForThisThread();
        step.arrive_and_wait(); // the store closes and opens again
        step.arrive_and_wait();
        after = SVPhoneSearch::HandleForThisThread();
        SVPhoneSearch::Search(i_listP, U8("danny"), kName, found);
    });
    step.arrive_and_wait();
    SVDatabase::DisposeMain();
    i_sql = OpenStore();
    step.arrive_and_wait();
    phone.join();
    EXPECT_NE(before, nullptr);
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, i_sql);
    EXPECT_EQ(found, (Ids{101, 107}));
    EXPECT_EQ(SVDatabase::LiveCount(), 1);
}

} // namespace
