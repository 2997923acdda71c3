// Songs by ID: the shared ID counter, sparse IDs reused for store songs,
// registering songs (also from workers) and taking them out again.

#include <gtest/gtest.h>

#include <memory>

#include "library/LibraryTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

// Kept only for its initializer's effect; the pointer is never read here.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// All ones less one: an answer meaning "no ID", a read of the counter when passed in, and the
// position given to AddItem1.
constexpr unsigned long kNone = static_cast<unsigned long>(-2);

class SongsByID : public ::testing::Test {
protected:
    // Frees the songs still registered; tests that delete songs themselves remove them from the
    // library first.
    void TearDown() override { DisposeSongs(i_db); }

    TestSong* AddSong(unsigned long id) {
        auto* song = new TestSong;
        // The library must keep the given ID unchanged.
        EXPECT_EQ(i_db.AddSong(song, id), id);
        return song;
    }

    TestLibrary i_db;
};

TEST_F(SongsByID, TheCounterIssuesReadsAndRaises) {
    struct Step {
        const char* what;
        unsigned long arg; // -3 a new ID
        unsigned long answer;
        long counterAfter;
    };
    // In a fresh library the first NewID returns 2. A value above the counter raises it and comes
    // back; -1 or -2 only reads it; a value at or below it changes nothing and returns kNone.
    const Step steps[] = {
        {"first new ID", static_cast<unsigned long>(-3), 2, 2},
        {"second new ID", static_cast<unsigned long>(-3), 3, 3},
        {"read with -1", static_cast<unsigned long>(-1), 3, 3},
        {"raised to 50", 50, 50, 50},
        {"raised to 100", 100, 100, 100},
        {"20 is below: not raised", 20, kNone, 100},
        {"read with -2", kNone, 100, 100},
        {"equal is not raised", 100, kNone, 100},
    };
    for (const Step& s : steps) {
        const unsigned long got = s.arg == static_cast<unsigned long>(-3) ? i_db.NewID() : i_db.SDB_UpdateNextID(s.arg);
        EXPECT_EQ(got, s.answer) << s.what;
        EXPECT_EQ(i_db.i_nextID.Get(), s.counterAfter) << s.what;
    }
}

TEST_F(SongsByID, SparseIDsFillTheGapsThenComeFromTheCounter) {
    for (unsigned long id : {2ul, 3ul, 5ul}) AddSong(id);
    i_db.SDB_UpdateNextID(6);
    // With songs at 2, 3 and 5 and the counter at 6, the free IDs are 1 and 4, so those come
    // first, followed by 6 and 7.
    i_db.ReallocSparseID();
    std::vector<unsigned long> issued;
    for (int i = 0; i < 4; ++i) issued.push_back(i_db.NewSparseID());
    EXPECT_EQ(issued, (std::vector<unsigned long>{1, 4, 6, 7}));

    // A handed-out ID given back is the next one again; one never handed out
    // changes nothing.
    i_db.ReleaseSparseID(4, true);
    // 9 was never handed out, so releasing it is ignored; afterwards the counter goes on at 8.
    i_db.ReleaseSparseID(9, true);
    EXPECT_EQ(i_db.NewSparseID(), 4u);
    EXPECT_EQ(i_db.NewSparseID(), 8u);

    // A bound ID is no longer held: releasing it does not free it.
    auto* store = new TestSong;
    store->SetSongID(4);
    // Binding takes 4, just handed out again, out of the free set.
    EXPECT_EQ(i_db.AddSparseIDSong(store), 4u);
    i_db.ReleaseSparseID(4, true);
    EXPECT_EQ(i_db.i_freeSparseIDs.count(4), 0u);
    EXPECT_EQ(i_db.GetSong(4), store);
}

TEST_F(SongsByID, ADuplicateIDKeepsTheFirstSong) {
    TestSong* first = AddSong(9);
    // Owned here because the library does not keep the duplicate, as the next two checks show.
    auto second = std::make_unique<TestSong>();
    EXPECT_EQ(i_db.AddSong(second.get(), 9), 9u);
    EXPECT_EQ(i_db.GetSong(9), first);
    EXPECT_EQ(i_db.size(kSize_ALL), 1);

    // A song without an ID gets the next one.
    auto* fresh = new TestSong;
    // Registering ID 9 did not raise the counter, so a song without an ID gets 2, the same as a
    // first NewID.
    EXPECT_EQ(i_db.AddSong(fresh, static_cast<unsigned long>(-1)), 2u);
    EXPECT_EQ(i_db.GetSong(2), fresh);
}

TEST_F(SongsByID, AWorkerAddsOnTheMainThreadAndWaitsForTheID) {
    auto* song = new TestSong;
    unsigned long id = 0;
    // The lambda captures id by reference and is read only after the call returns; the worker's
    // call returns the new ID, 2.
    OnWorkerPumping([&] { id = i_db.MT_AddSong(song, static_cast<unsigned long>(-1)); });
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(i_db.GetSong_NoIdle(2), song);
}

TEST_F(SongsByID, RemovingTakesTheSongOutOfTheQueueAndTheListsUnlessBatched) {
    CPlayList* list = new_CPlayLstP(&i_db, kSourceDB_PLAYLIST, "List", static_cast<unsigned long>(-1));
    i_db.AddPlayList(list);
    TestSong* kept = AddSong(20);
    TestSong* gone = AddSong(21);
    for (unsigned long id : {20ul, 21ul}) list->AddItem1(id, SDB_kOrphanID, SDB_kPLItem_SONG, kNone, SDB_Index_NONE, false);
    // Queue order after these two calls: gone is current, with kept behind it.
    i_db.SetCurSong(kept);
    i_db.SetCurSong(gone);

    EXPECT_EQ(i_db.RemoveSong(99), 0); // unknown: nothing happens
    {
        // Inside a batch a removal only unregisters the song: after the scope ends kept is still
        // queued and still in the list.
        CSongDatabase::ScBatchDelete batch(&i_db);
        EXPECT_EQ(i_db.RemoveSong(kept), 0);
    }
    EXPECT_EQ(i_db.GetSong(20), nullptr);
    EXPECT_TRUE(i_db.IsSongPlaying(kept));
    EXPECT_NE(list->GetPLI_ID(20), kNone);

    // Outside a batch the song also leaves the queue and the list.
    EXPECT_EQ(i_db.RemoveSong(gone), 0);
    EXPECT_FALSE(i_db.IsSongPlaying(gone));
    EXPECT_EQ(list->GetPLI_ID(21), kNone);

    // kept is still queued, so it is taken out of the queue before being deleted.
    i_db.RemoveSongFromQue(kept, true);
    delete kept;
    delete gone;
    CPlayList* doomed = list;
    delete_CPlayLstP(doomed);
}

TEST_F(SongsByID, CountsLeaveOutDiscAndStoreSongs) {
    for (unsigned long id : {30ul, 31ul, 32ul, 33ul}) AddSong(id);
    CPlayList* cd = new_CPlayLstP(&i_db, kSourceDB_CD, "Disc", static_cast<unsigned long>(-1));
    CPlayList* store = new_CPlayLstP(&i_db, SDB_SourceType(20), "Store", static_cast<unsigned long>(-1));
    i_db.AddPlayList(cd);
    i_db.AddPlayList(store);
    cd->AddItem1(30, SDB_kOrphanID, SDB_kPLItem_SONG, kNone, SDB_Index_NONE, false);
    store->AddItem1(31, SDB_kOrphanID, SDB_kPLItem_SONG, kNone, SDB_Index_NONE, false);
    store->AddItem1(32, SDB_kOrphanID, SDB_kPLItem_SONG, kNone, SDB_Index_NONE, false);

    // A captureless lambda can read a static local, so the hook needs no capture.
    static int s_include = 0;
    SDB_Hooks hooks;
    hooks.storeIncludeLibEnum = [] { return s_include; };
    // Mode 2 answers 200, so 203 is the four songs, less the disc's one, plus 200; with mode 7 the
    // store's two songs stay in, giving 3.
    hooks.storeCountStreamingSongs = [](CPlayList*, int mode) { return long(100 * mode); };
    CSongDatabase::SetHooks(hooks);
    struct Case {
        int include;
        LibrarySizeType type;
        long expected;
    } cases[] = {
        {0, kSize_ALL, 4},        // every song
        {0, kSize_NO_STORE, 1},   // less the disc's and the store's
        {2, kSize_NO_STORE, 1},   // the mode does not matter here
        {0, kSize_WITH_STORE, 1}, // no inclusion: as without stores
        {2, kSize_WITH_STORE, 203}, // less the disc's, plus the store's count
        {7, kSize_WITH_STORE, 3},   // other modes leave the store alone
    };
    for (const Case& c : cases) {
        s_include = c.include;
        EXPECT_EQ(i_db.size(c.type), c.expected) << "include " << c.include << " type " << c.type;
    }
    // Restores empty hooks so later tests do not see these ones.
    CSongDatabase::SetHooks(SDB_Hooks{});
    delete_CPlayLstP(cd);
    delete_CPlayLstP(store);
}

TEST_F(SongsByID, ARaisedCounterMarksTheLibraryListOnceTheBrowserExists) {
    CPlayList* library = new_CPlayLstP(&i_db, kSourceDB_LIBRARY, nullptr, 1);
    i_db.AddPlayList(library);
    library->SetDirty(false); // registering marked it
    RecordingUi ui;
    ScTestUi installed(&ui);

    ui.i_browsersB = false; // during the load: no browser yet
    // Without a browser, raising the counter leaves the library list unmarked.
    i_db.NewID();
    EXPECT_FALSE(library->IsDirty());

    ui.i_browsersB = true;
    OnWorkerPumping([&] { i_db.NewID(); });
    // The mark may arrive only after pumping, so the test pumps until it shows instead of checking
    // once.
    EXPECT_TRUE(PumpUntil([&] { return library->IsDirty(); }));
    delete_CPlayLstP(library);
}

} // namespace
