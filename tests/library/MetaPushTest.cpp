// Metadata pushes batched by the push timer and written by the "Push Meta
// Que", stragglers of the last run, and the pull job.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "files/FileTestHome.h"
#include "library/CMutex_ThreadQue_PushMeta.h"
#include "library/CT_Preemtive_PullMeta.h"
#include "library/CT_PushMap.h"
#include "library/LibraryTestSupport.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"
#include "threads/CThreads.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Passed to AddSong and new_CPlayLstP as the ID; -1 converted to unsigned long gives the largest
// value that type holds.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);

// In a temporary home whose preferences make the push delay 1 s.
class MetaPush : public FileTestHome {
protected:
    // Order matters: the home's default files, then the preferences with the push-delay value set,
    // then the library, which is built with both already in place.
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_prefs->SetValue(kPref_PushMetaDelay, 0);
        i_db = std::make_unique<TestLibrary>();
    }
    void TearDown() override {
        // Waits until no push timer is pending and the push queue is empty, so that songs are
        // disposed and the library reset only after every batch has finished with them.
        EXPECT_TRUE(PumpUntil([&] { return !i_db->i_pushTimer.Get() && i_db->i_pushMetaQueP->empty(true); }));
        DisposeSongs(*i_db);
        // The library is reset before the preferences, the reverse of their creation.
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    // The library takes the song under kNewID; the test keeps the pointer to read its counters,
    // and DisposeSongs frees it in TearDown.
    TestSong* NewSong() {
        auto* song = new TestSong;
        i_db->AddSong(song, kNewID);
        return song;
    }
    // The library's pending push timer, or null once it has fired; the cast reaches its map and
    // fire interval.
    CPushMetaTimer* Timer() { return static_cast<CPushMetaTimer*>(i_db->i_pushTimer.Get()); }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
};

TEST_F(MetaPush, EditsWithinTheDelayGiveOnePushAfterIt) {
    TestSong* song = NewSong();
    // With false, each edit goes into the timer's map, keyed by song, so three edits of one song
    // leave one entry and a pushing count of 1.
    for (int edit = 0; edit < 3; ++edit) song->PushMetaData(kMetaPipe_PUSH, false, false);
    ASSERT_NE(Timer(), nullptr);
    EXPECT_EQ(Timer()->GetMap().size(), 1u);
    EXPECT_EQ(song->GetPushingCount(), 1);
    EXPECT_EQ(Timer()->GetFireInterval(), 1.0);

    ASSERT_TRUE(PumpUntil([&] { return song->i_writes.load() == 1 && !song->IsPushing(); }));
    EXPECT_EQ(Timer(), nullptr);
    // The extra pumping checks that no second write follows the batch.
    PumpFor(0.3);
    EXPECT_EQ(song->i_writes.load(), 1);
}

TEST_F(MetaPush, AnEditTakesBackAPushStillWaitingInTheQueue) {
    TestSong* writing = NewSong();
    TestSong* waiting = NewSong();
    // One queue worker, and the push mutex held, so the first push blocks in its write and the
    // second stays waiting in the queue.
    i_db->i_pushMetaQueP->set_procs_max(1);
    i_db->i_pushMutex.enter(); // the first push cannot write yet
    writing->PushMetaData(kMetaPipe_PUSH, true, false);
    waiting->PushMetaData(kMetaPipe_PUSH, true, false);
    EXPECT_EQ(waiting->GetPushingCount(), 1);

    // An edit with false, made while the song still waits in the queue, moves it into the timer's
    // map; its pushing count stays 1 rather than rising to 2.
    waiting->PushMetaData(kMetaPipe_PUSH, false, false);
    EXPECT_EQ(waiting->GetPushingCount(), 1); // counted once, in the new map
    EXPECT_EQ(Timer()->GetMap().count(waiting->GetSongID()), 1u);
    // Releasing the mutex lets the blocked write finish and the queue drain.
    i_db->i_pushMutex.exit();

    ASSERT_TRUE(PumpUntil([&] { return waiting->i_writes.load() == 1 && !waiting->IsPushing(); }));
    EXPECT_EQ(writing->i_writes.load(), 1);
    EXPECT_FALSE(writing->IsPushing());
    PumpFor(0.3);
    EXPECT_EQ(waiting->i_writes.load(), 1);
}

TEST_F(MetaPush, StragglersArePushedOnceAtTheEndOfStartUp) {
    TestSong* song = NewSong();
    song->PushStragglerIfNeeded(MetaPipeType(3));
    i_db->RecordStraggler(999, kMetaPipe_PUSH); // gone meanwhile: skipped
    EXPECT_TRUE(i_db->SongInPushMap(song->GetSongID()));
    // PushStragglers returns 0 once the pushes are started; the write itself only arrives while
    // events are pumped.
    EXPECT_EQ(i_db->PushStragglers(), 0);
    ASSERT_TRUE(PumpUntil([&] { return song->i_writes.load() == 1 && !song->IsPushing(); }));
    EXPECT_TRUE(PumpUntil([&] { return !i_db->SongInPushMap(song->GetSongID()); }));
    EXPECT_EQ(i_db->PushStragglers(), 0); // nothing left
    PumpFor(0.2);
    EXPECT_EQ(song->i_writes.load(), 1);
}

// The first worker asked for cannot be had; later ones can.
class ScFirstLaunchFails {
public:
    ScFirstLaunchFails() {
        CThreads::SetLaunchHook([this](int) {
            // fetch_add returns the previous count, so only the first launch sees 0 and throws;
            // the later ones see 1, 2, … and go ahead.
            if (i_failures.fetch_add(1) == 0) throw 1;
        });
    }
    // Clearing the hook lets the tests that follow launch workers normally.
    ~ScFirstLaunchFails() { CThreads::SetLaunchHook(nullptr); }
    ScFirstLaunchFails(const ScFirstLaunchFails&) = delete;
    ScFirstLaunchFails& operator=(const ScFirstLaunchFails&) = delete;
    // The counter rises on every launch attempt, not only on failures, so this is true once any
    // launch has been tried.
    bool Failed() const { return i_failures.load() > 0; }

private:
    std::atomic<int> i_failures{0};
};

// A batch whose task cannot start is pushed all the same: its songs do not
// stay marked pushing (which a pull would skip for good).
TEST_F(MetaPush, ABatchWhoseTaskCannotStartIsPushedAllTheSame) {
    TestSong* song = NewSong();
    song->PushMetaData(kMetaPipe_PUSH, false, false);
    ASSERT_NE(Timer(), nullptr);
    // Installed after the timer exists, so the launch that fails is the one made when the timer
    // fires.
    ScFirstLaunchFails failing;
    ASSERT_TRUE(PumpUntil([&] { return song->i_writes.load() == 1 && !song->IsPushing(); }));
    EXPECT_TRUE(failing.Failed());
    EXPECT_EQ(Timer(), nullptr);
}

TEST_F(MetaPush, StragglersWhoseTaskCannotStartArePushedAllTheSame) {
    TestSong* song = NewSong();
    song->PushStragglerIfNeeded(MetaPipeType(3));
    {
        // Scoped, so the hook is removed before the push map is checked.
        ScFirstLaunchFails failing;
        EXPECT_EQ(i_db->PushStragglers(), 0);
        EXPECT_TRUE(failing.Failed());
        ASSERT_TRUE(PumpUntil([&] { return song->i_writes.load() == 1 && !song->IsPushing(); }));
    }
    EXPECT_FALSE(i_db->SongInPushMap(song->GetSongID()));
}

TEST_F(MetaPush, APullSkipsPushingSongsAndBusyFilesAndStopsAtAnError) {
    // A 1 ms look interval keeps the busy song's repeated tries short.
    CT_Preemtive_PullMeta::SetLookInterval(0.001);
    std::unique_ptr<CPlayList> list(new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Pull", kNewID));
    i_db->AddPlayList(list.get());
    SDB_Selection sel(list.get());
    TestSong* pushing = NewSong();
    TestSong* busy = NewSong();
    TestSong* fine = NewSong();
    TestSong* failing = NewSong();
    TestSong* after = NewSong();
    // The selection's insertion order is the pass order: pushing, busy, fine, failing, after.
    for (TestSong* song : {pushing, busy, fine, failing, after})
        sel.Insert(list->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                  SDB_Index_NONE, false)
                       ->GetPLI_ID());
    pushing->SetPushing(kMetaPipe_PUSH, "test");
    // busy answers -47 on every try, which the job repeats kMaxLooks times and then logs as still
    // busy; failing answers -36, which ends the pass.
    busy->i_pullResult = -47;
    failing->i_pullResult = -36;

    LogReader log;
    // The adding-to-library flag is set only while the job is built; the job keeps the mark and
    // places it on each song it pulls.
    i_db->i_addingToLibB.Set(true);
    CT_Preemtive_PullMeta job(i_db.get(), sel);
    i_db->i_addingToLibB.Set(false);
    // Calling the job runs its pass on this thread and returns the error that stopped it.
    EXPECT_EQ(job(0), -36);

    EXPECT_EQ(pushing->i_pulls.load(), 0);
    EXPECT_EQ(busy->i_pulls.load(), CT_Preemtive_PullMeta::kMaxLooks);
    EXPECT_EQ(log.Count("file still busy"), 1u);
    EXPECT_EQ(fine->i_pulls.load(), 1);
    EXPECT_EQ(failing->i_pulls.load(), 1);
    EXPECT_EQ(after->i_pulls.load(), 0); // the error ended the pass
    EXPECT_EQ(log.Count("error piping meta"), 1u);
    // The song carried the job's adding-to-library mark while it was pulled.
    EXPECT_TRUE(fine->i_addingDuringPullB.load());
    EXPECT_FALSE(fine->IsAddingToLib());
    EXPECT_FALSE(i_db->i_pullingMetaB.load());

    // Puts back the pushing mark and the look interval so that later tests start from their
    // defaults.
    pushing->SetPushing(kMetaPipe_NONE, "test");
    CT_Preemtive_PullMeta::SetLookInterval(0);
}

} // namespace
