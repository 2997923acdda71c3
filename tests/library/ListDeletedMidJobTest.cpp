// A list deleted while a job on a worker reads it: its search, the
// background sort of its sorted list, a pull of its songs' metadata. The
// deletion waits for the job, which stops at its next step and tells the
// list nothing; nothing reads the freed list (run under AddressSanitizer:
// build with -DSONVI_SANITIZE=ON). Many rounds, the list deleted at a moment
// of the job that varies from round to round.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "foundation/FourCharCodes.h"
#include "library/CT_FilterSelection.h"
#include "library/CT_Preemtive_PullMeta.h"
#include "library/LibraryTestSupport.h"
#include "playlists/VenueTestHome.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr int kSongs = 60;

// A user interface whose tracks browser shows the titles and the artists:
// the columns a search looks in.
class ColumnsUi : public RecordingUi {
public:
    bool GetColumnKeys(BW_ControlType browser, std::vector<UInt32>* out) override {
        if (browser != kBW_Tracks) return false;
        *out = {FourCC("name"), FourCC("arts")};
        return true;
    }
};

class ListDeletedMidJob : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        CMetaManager::PreAllocate();
        CTaskMgr::PreAllocate();
        CSongDatabase::SetUi(&i_ui);
        const char* artists[] = {"Queen", "ABBA", "Cher", "Blondie", "Adele", "Muse", "Cake", "Beck"};
        for (unsigned long i = 0; i < kSongs; ++i) {
            auto* song = new TestSong;
            song->i_dbP = i_db.get();
            i_db->AddSong(song, 100 + i);
            CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
            song->GetMeta()->SetValue(FourCC("name"), SuperString(("Song " + std::to_string(i)).c_str()));
            song->GetMeta()->SetValue(FourCC("arts"), artists[i % 8]);
            i_songs.push_back(song);
        }
    }
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([] { return CT_FilterSelection::Running() == 0; }));
        EXPECT_TRUE(PumpUntil([&] { return !i_db->IsSorting(false) && CTaskMgr::Get()->size() == 0; }));
        CSongDatabase::SetUi(nullptr);
        CTaskMgr::PostDispose();
        VenueTestHome::TearDown();
    }

    CPlayList* NewList(int items) {
        CPlayList* list = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Doomed", kNewListID);
        i_db->AddPlayList(list);
        // As a load adds items: no summary or browser update after each.
        CSongDatabase::ScMutexFlag adding(&i_db->i_addingToLibB, true);
        for (int i = 0; i < items; ++i) AddSongItem(list, 100 + unsigned(i % kSongs));
        return list;
    }
    // Lets the job get somewhere: a while of the main thread's events, or a
    // while of nothing (a job that needs the main thread then waits for the
    // deletion's own wait).
    void Wait(std::mt19937& random) {
        const double seconds = double(random() % 40) / 1000.0;
        if (random() % 2)
            PumpFor(seconds);
        else
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    ColumnsUi i_ui;
    std::vector<TestSong*> i_songs;
};

TEST_F(ListDeletedMidJob, ASearchEndsWithoutTouchingItsDeletedList) {
    std::mt19937 random(57);
    int midJob = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        CPlayList* list = NewList(3000);
        // A word no item holds: every item is tested.
        list->GetSearchManager().Search(CSearchTerm(SuperString("xyzzy"), CSearchTerm::NewID()), false);
        Wait(random);
        if (CT_FilterSelection::Running() != 0) ++midJob;
        delete_CPlayLstP(list);
        EXPECT_TRUE(PumpUntil([] { return CT_FilterSelection::Running() == 0; }));
    }
    EXPECT_GT(midJob, 0);
    // The other lists' searches still run to their end.
    CPlayList* kept = NewList(50);
    CSearchManager& manager = kept->GetSearchManager();
    const CSearchTerm term(SuperString("Song 42"), CSearchTerm::NewID());
    manager.Search(term, false);
    ASSERT_TRUE(PumpUntil([&] { return !manager.searching(); }));
    {
        SDB_Selection found(kept);
        EXPECT_TRUE(manager.HaveSearchResults(term, found));
        EXPECT_EQ(found.size(), 1u);
    }
    delete_CPlayLstP(kept);
}

TEST_F(ListDeletedMidJob, ASortEndsWithoutTouchingItsDeletedList) {
    std::mt19937 random(5720);
    int midJob = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        CPlayList* list = NewList(20000);
        // The list's sorted list by artist, sorted in the background.
        SDB_Selection* sorted = list->GetItemVec().GetSortedList_p(FourCC("arts"), true);
        sorted->SetBizy(false, "test");
        Wait(random);
        if (i_db->IsSorting(false)) ++midJob;
        delete_CPlayLstP(list);
        EXPECT_TRUE(PumpUntil([&] { return !i_db->IsSorting(false); }));
    }
    EXPECT_GT(midJob, 0);
    // Another list's sort still runs to its end.
    CPlayList* kept = NewList(200);
    {
        SDB_Selection sel(kept);
        kept->GetAsSelection(&sel);
        CM_SortSpec byArtist;
        byArtist.Init(FourCC("arts"), false);
        EXPECT_EQ(sel.Sort(byArtist, false, true), 0);
        CSong* first = sel.GetSongByPLI(sel.GetIndPLItemID(0), true);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetMeta()->GetAsString(FourCC("arts")), SuperString("Queen"));
    }
    delete_CPlayLstP(kept);
}

TEST_F(ListDeletedMidJob, APullStopsAtItsDeletedList) {
    CT_Preemtive_PullMeta::SetLookInterval(0.001);
    // Every file stays busy: each song holds the pull some 20 ms.
    for (TestSong* song : i_songs) song->i_pullResult = -47;
    CPlayList* list = NewList(kSongs);
    {
        SDB_Selection sel(list);
        list->GetAsSelection(&sel);
        ASSERT_EQ(i_db->PullMeta(sel), 0);
    }
    auto pulls = [&] {
        int total = 0;
        for (TestSong* song : i_songs) total += song->i_pulls.load();
        return total;
    };
    ASSERT_TRUE(PumpUntil([&] { return pulls() >= 2 * CT_Preemtive_PullMeta::kMaxLooks; }));
    delete_CPlayLstP(list);
    EXPECT_TRUE(PumpUntil([&] { return !i_db->i_pullingMetaB.load(); }));
    // It stopped at the song it was on.
    const int stopped = pulls();
    EXPECT_LT(stopped, kSongs * CT_Preemtive_PullMeta::kMaxLooks);
    PumpFor(0.05);
    EXPECT_EQ(pulls(), stopped);
    CT_Preemtive_PullMeta::SetLookInterval(0);
}

} // namespace
