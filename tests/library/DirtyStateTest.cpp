// The dirty mark, read back from the log file, and the library's idle step
// near the end of a song.

#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

// The application as the library sees it, counting the idle-save requests.
class CountingApp : public CAppState {
public:
    void IdleTimer_Save_SetDirty(bool dirty) override { i_saveTimer.push_back(dirty); }
    std::vector<bool> i_saveTimer;
};

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new AppTestEnv<CountingApp>);

CountingApp* App() {
    return AppTestEnv<CountingApp>::Get();
}

std::vector<int> s_pushed;

class DirtyState : public ::testing::Test {
protected:
    void SetUp() override {
        App()->i_saveTimer.clear();
        s_pushed.clear();
        SDB_Hooks hooks;
        hooks.pushNotify = [](int event) { s_pushed.push_back(event); };
        hooks.toggleShowScreen = [](float seconds) { s_shows.push_back(seconds); };
        CSongDatabase::SetHooks(hooks);
        s_shows.clear();
    }
    void TearDown() override {
        CSongDatabase::SetHooks(SDB_Hooks{});
        DisposeSongs(i_db);
    }

    static inline std::vector<float> s_shows;
    TestLibrary i_db;
};

TEST_F(DirtyState, TheFirstReasonIsLoggedOnceAndEveryReasonNotifies) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    LogReader log;
    i_db.SetDirty(true, "a");
    i_db.SetDirty(true, "b");
    EXPECT_EQ(log.Count("** Database dirty because: a\n"), 1u);
    EXPECT_EQ(log.Count("** Database dirty because:"), 1u);
    EXPECT_EQ(s_pushed, (std::vector<int>{5, 5}));

    i_db.SetDirty(false, nullptr); // a reasoned mark is pending: still dirty
    EXPECT_TRUE(i_db.IsDirty());
    i_db.SetDirty(false, "saved");
    EXPECT_FALSE(i_db.IsDirty());
    EXPECT_EQ(App()->i_saveTimer, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(ui.i_windowDirty, (std::vector<bool>{true, true, false}));

    // A new dirty period logs its reason again; a mark without a reason
    // neither logs nor notifies.
    i_db.SetDirty(true, nullptr);
    EXPECT_EQ(s_pushed.size(), 2u);
    i_db.SetDirty(true, "c");
    EXPECT_EQ(log.Count("** Database dirty because: c\n"), 1u);
}

TEST_F(DirtyState, WhileTheApplicationRefusesMarksNothingChanges) {
    LogReader log;
    {
        ScSetDirtyOK off(false);
        i_db.SetDirty(true, "refused");
    }
    EXPECT_FALSE(i_db.IsDirty());
    EXPECT_TRUE(App()->i_saveTimer.empty());
    EXPECT_TRUE(s_pushed.empty());
    EXPECT_EQ(log.Count("refused"), 0u);

    // The forced mark gets past the switch.
    {
        ScSetDirtyOK off(false);
        CSongDatabase::MT_ForceDirty("forced", nullptr);
    }
    EXPECT_TRUE(i_db.IsDirty());
    EXPECT_EQ(log.Count("** Database dirty because: forced\n"), 1u);
}

TEST_F(DirtyState, AWorkersMarkLandsOnTheMainThread) {
    LogReader log;
    OnWorker([&] { i_db.SetDirty(true, "from a worker"); });
    EXPECT_FALSE(i_db.IsDirty()); // posted, not yet run
    ASSERT_TRUE(PumpUntil([&] { return i_db.IsDirty(); }));
    std::string line;
    for (const std::string& l : SplitLines(log.Text()))
        if (l.find("** Database dirty because: from a worker") != std::string::npos) line = l;
    // Every log line starts with the writing thread's index, right-aligned
    // in six characters: 0 is the main thread.
    EXPECT_EQ(line.rfind("     0: ", 0), 0u) << line;
}

// A list whose repeat setting the test chooses.
class RepeatList : public CPlayList {
public:
    RepeatList(CSongDatabase* db, short repeat)
        : CPlayList(db, kSourceDB_PLAYLIST, "Repeat", static_cast<unsigned long>(-1)), i_repeat(repeat) {}
    short GetRepeatSetting() const override { return i_repeat; }
    short i_repeat;
};

class Idling : public DirtyState {
protected:
    void SetUp() override {
        DirtyState::SetUp();
        i_cur = new TestSong;
        i_next = new TestSong;
        i_db.AddSong(i_cur, static_cast<unsigned long>(-1));
        i_db.AddSong(i_next, static_cast<unsigned long>(-1));
        i_list = new RepeatList(&i_db, 0);
        i_db.AddPlayList(i_list);
        i_db.TestLibrary::i_nextItemP =
            i_list->AddItem1(i_next->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                             SDB_Index_NONE, false);
        i_db.i_curPlayListP = i_list;
        i_db.SetCurSong(i_cur);
        At(0.9f, 2.0);
    }
    void TearDown() override {
        i_db.RemoveSongFromQue(i_cur, false);
        delete i_list;
        DirtyState::TearDown();
    }
    void At(float percent, double remaining) {
        i_cur->i_percent = percent;
        i_cur->i_remaining = remaining;
    }
    // What the idle steps did: rotation shows, messenger shows, caches.
    std::vector<int> Done() { return {int(s_shows.size()), i_db.i_messengerShows, i_next->i_caches.load()}; }

    TestSong* i_cur = nullptr;
    TestSong* i_next = nullptr;
    RepeatList* i_list = nullptr;
};

TEST_F(Idling, NearTheEndEachStepRunsOncePerPass) {
    i_db.Idle();
    i_db.Idle();
    EXPECT_EQ(Done(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(s_shows, (std::vector<float>{10.0f}));

    // Seeking back clears the flags: near the end it all happens again.
    At(0.5f, 60.0);
    i_db.Idle();
    At(0.95f, 1.0);
    i_db.Idle();
    EXPECT_EQ(Done(), (std::vector<int>{2, 2, 2}));
}

TEST_F(Idling, SongRepeatShowsNoRotationButStillPreCaches) {
    i_list->i_repeat = 2;
    i_db.Idle();
    EXPECT_EQ(Done(), (std::vector<int>{0, 0, 1}));
    EXPECT_TRUE(i_db.i_rotationShownB);
    EXPECT_TRUE(i_db.i_messengerShownB);
}

TEST_F(Idling, TheRotationWaitsForTheLastSecondsAndTheEditor) {
    At(0.9f, 30.0); // past the threshold, not yet near the end
    i_db.Idle();
    EXPECT_EQ(Done(), (std::vector<int>{0, 1, 1}));

    At(0.9f, 2.0);
    {
        CSongDatabase::ScEditing editing(&i_db, true);
        i_db.Idle();
        EXPECT_FALSE(i_db.i_messengerShownB); // only the flags were cleared
        EXPECT_FALSE(i_db.i_preCachedB);
    }
    {
        // No pre-caching while the rotation is reordered.
        i_db.i_noPreCacheB = true;
        i_db.Idle();
        i_db.i_noPreCacheB = false;
    }
    EXPECT_EQ(Done(), (std::vector<int>{1, 2, 1}));
}

} // namespace
