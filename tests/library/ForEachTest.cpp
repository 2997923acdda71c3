// The library's for-each loops over songs, playlists and singers: how an
// action ends a loop, records that earlier actions destroyed, and what each
// action does to its records.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <stdexcept>

#include "library/LibraryTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

// Never read; its initialiser hands a WorkerTestEnv to SONVI_FILE_ENVIRONMENT.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Passed to AddItem1 where it takes an ID that is not set.
constexpr unsigned long kNone = SDB_kUninitializedID;
// The ID every RecordingList is created with.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);

// A list that writes down the work the library hands it.
class RecordingList : public CPlayList {
public:
    // Each override below appends "name: action" to the fixture's journal, so a test sees which
    // lists an action reached and in what order.
    RecordingList(CSongDatabase* db, SDB_SourceType type, const char* name, std::vector<std::string>* journal)
        : CPlayList(db, type, name, kNewID), i_journalP(journal) {}
    // When pointed at a slot, deletes that list during its own save, so a loop meets a list that
    // an earlier action destroyed.
    int Save(bool*) override {
        Note("save");
        if (i_destroyOnSaveP) delete_CPlayLstP(*i_destroyOnSaveP);
        return 0;
    }
    void DeleteBurnImage() override { Note("burn image"); }
    void UpdateSummary() override { Note("summary"); }
    void UpdateSortList(UInt32, unsigned long id) override { Note("sort " + std::to_string(id)); }
    bool PurgeSortList(UInt32, bool) override {
        Note("purge");
        return false;
    }
    void Shadow_Update(bool) override { Note("shadow"); }

    CPlayList** i_destroyOnSaveP = nullptr;

private:
    void Note(const std::string& what) { i_journalP->push_back(GetName().std_str() + ": " + what); }
    std::vector<std::string>* i_journalP;
};

// A singer that notes whether its change reactions were held off.
class TestSinger : public CSinger {
public:
    TestSinger(CSongDatabase* db, unsigned long id, const char* name) : CSinger(db, id, SuperString(name)) {}
    // Notes whether i_addingToLibB was set at the time of the call, which shows whether an action
    // held off change reactions.
    void SetPresent(bool present) override {
        CSinger::SetPresent(present);
        i_heldOffB = i_addingToLibB;
    }
    // Throws the stored int when it is non-zero, so a singer loop can be made to meet an
    // exception.
    bool IsSaving() override {
        if (i_throw) throw i_throw;
        return false;
    }
    bool i_heldOffB = false;
    int i_throw = 0;
};

// A song that fails to take itself out of the library.
class StuckSong : public TestSong {
public:
    // Only counts the call, so the song is never taken out of the map by itself.
    void Dispose() override { ++i_disposals; }
    int i_disposals = 0;
};

class ForEach : public ::testing::Test {
protected:
    // Iterates over a copy because RemoveSinger changes i_singerMap. Singers go first, then songs,
    // then the lists still tracked in i_lists.
    void TearDown() override {
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_db.i_singerMap)) {
            i_db.RemoveSinger(singer);
            delete singer;
        }
        DisposeSongs(i_db);
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
    }

    RecordingList* NewList(SDB_SourceType type, const char* name) {
        auto* list = new RecordingList(&i_db, type, name, &i_journal);
        i_db.AddPlayList(list);
        i_lists.push_back(list);
        return list;
    }
    // Calls the base SetPresent directly, so setup leaves i_heldOffB false.
    TestSinger* NewSinger(unsigned long id, const char* name, bool present) {
        auto* singer = new TestSinger(&i_db, id, name);
        singer->CSinger::SetPresent(present);
        i_db.AddSinger(singer);
        return singer;
    }
    static void AddSongItem(CPlayList* list, unsigned long songID) {
        list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, kNone, SDB_Index_NONE, false);
    }

    TestLibrary i_db;
    std::vector<CPlayList*> i_lists;
    std::vector<std::string> i_journal;
};

// Throws on the nth song it is called with.
class ThrowingCallback : public SDB_SongCallback {
public:
    ThrowingCallback(int nth, std::function<void()> thrower) : i_nth(nth), i_thrower(std::move(thrower)) {}
    // The count is atomic because the loop may run on a worker thread.
    void operator()(CSong*) override {
        if (++i_calls == i_nth) i_thrower();
    }
    int i_nth;
    std::function<void()> i_thrower;
    std::atomic<int> i_calls{0};
};

TEST_F(ForEach, AThrowingActionEndsItsLoopWithItsStatus) {
    for (unsigned long id : {2ul, 3ul, 4ul}) i_db.AddSong(new TestSong, id);
    // There are three songs and a throw on the second call. A throw of -1 gives 0, another int
    // gives itself, bad_alloc gives -41 and anything else -5361, on the calling thread and on a
    // worker alike.
    struct Case {
        const char* what;
        std::function<void()> thrower;
        int expected;
    } cases[] = {
        {"found (-1)", [] { throw -1; }, 0},
        {"an integer", [] { throw -43; }, -43},
        {"out of memory", [] { throw std::bad_alloc(); }, -41},
        {"another exception", [] { throw std::runtime_error("x"); }, -5361},
    };
    for (const Case& c : cases) {
        for (bool worker : {false, true}) {
            ThrowingCallback callback(2, c.thrower);
            int result = 1;
            auto loop = [&] { result = i_db.ForEachSong(SDB_ForEachType_CALLBACK, &callback); };
            if (worker)
                OnWorker(loop);
            else
                loop();
            EXPECT_EQ(result, c.expected) << c.what << (worker ? " on a worker" : "");
            EXPECT_EQ(callback.i_calls.load(), 2) << c.what; // the loop stopped
        }
    }

    // Singers map their exceptions the same way.
    NewSinger(10, "First", true)->i_throw = -1;
    bool saving = false;
    // For singers too, a throw of -1 gives 0, and -108 gives -108.
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_IS_SAVING, &saving), 0);
    static_cast<TestSinger*>(i_db.GetSinger(10))->i_throw = -108;
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_IS_SAVING, &saving), -108);
}

TEST_F(ForEach, AListDestroyedByAnEarlierActionIsSkipped) {
    RecordingList* destroyer = NewList(kSourceDB_PLAYLIST, "Destroyer");
    NewList(kSourceDB_PLAYLIST, "Doomed");
    RecordingList* last = NewList(kSourceDB_PLAYLIST, "Last");
    // Destroyer's save deletes Doomed, the list in i_lists[1]. The loop skips it and still saves
    // Last.
    destroyer->i_destroyOnSaveP = &i_lists[1];
    bool flag = false;
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_SAVE, &flag), 0);
    EXPECT_EQ(i_journal, (std::vector<std::string>{"Destroyer: save", "Last: save"}));
    EXPECT_EQ(i_db.GetPlayList(last->GetID()), last);
}

TEST_F(ForEach, FindingASongInAnotherListStopsAtTheFirst) {
    i_db.AddSong(new TestSong, 7);
    RecordingList* library = NewList(kSourceDB_LIBRARY, "Library");
    AddSongItem(library, 7);
    // Song 7 held only by the Library list gives no hit. Once a playlist holds it, found is set.
    bool found = false;
    SDB_InOtherListRec rec{7, &found};
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_IN_OTHER_LIST, &rec), 0);
    EXPECT_FALSE(found); // the Library does not count

    NewList(kSourceDB_PLAYLIST, "Without");
    AddSongItem(NewList(kSourceDB_PLAYLIST, "With"), 7);
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_IN_OTHER_LIST, &rec), 0);
    EXPECT_TRUE(found);
}

TEST_F(ForEach, ListActions) {
    i_db.AddSong(new TestSong, 5);
    RecordingList* holder = NewList(kSourceDB_PLAYLIST, "Holder");
    AddSongItem(holder, 5);
    NewList(kSourceDB_PLAYLIST, "Other");
    NewList(kSourceDB_ROTATION, "Rotation");
    NewList(kSourceDB_MANUAL_ROTATION, "Manual");
    long song = 5;
    SDB_UpdateSortRec sortRec{5, 0x6e616d65};
    UInt32 key = 0x6e616d65;
    // Burn image and summary reach only the list holding song 5, while sort updates and purges
    // reach all four. The shadow update reaches the rotation list of the current mode, and
    // restoring the host summarises both rotation lists.
    struct Case {
        SDB_ForEachType type;
        void* data;
        bool manual;
        std::vector<std::string> journal;
    } cases[] = {
        {SDB_ForEachType_DELETE_BURN_IMAGE, &song, false, {"Holder: burn image"}},
        {SDB_ForEachType_UPDATE_SUMMARY, &song, false, {"Holder: summary"}},
        {SDB_ForEachType_UPDATE_SORT, &sortRec, false,
         {"Holder: sort 5", "Other: sort 5", "Rotation: sort 5", "Manual: sort 5"}},
        {SDB_ForEachType_PURGE_SORT, &key, false, {"Holder: purge", "Other: purge", "Rotation: purge", "Manual: purge"}},
        // Shadow copies of the lists the rotation mode uses.
        {SDB_ForEachType_SHADOW_UPDATE, nullptr, false, {"Rotation: shadow"}},
        {SDB_ForEachType_SHADOW_UPDATE, nullptr, true, {"Manual: shadow"}},
        {SDB_ForEachType_RESTORE_CUR_HOST, nullptr, false, {"Rotation: summary", "Manual: summary"}},
    };
    for (const Case& c : cases) {
        i_journal.clear();
        i_db.i_manualRotationB = c.manual;
        EXPECT_EQ(i_db.ForEachPlayList(c.type, c.data), 0) << c.type;
        EXPECT_EQ(i_journal, c.journal) << "action " << c.type;
    }
    i_db.i_manualRotationB = false;
}

TEST_F(ForEach, RestoringTheCurrentItemAndClearingDiscs) {
    for (unsigned long id : {5ul, 6ul}) i_db.AddSong(new TestSong, id);
    RecordingList* list = NewList(kSourceDB_PLAYLIST, "Saved");
    RecordingList* disc = NewList(kSourceDB_CD, "Disc");
    AddSongItem(list, 5);
    AddSongItem(list, 6);
    AddSongItem(disc, 5);
    // A saved index of 2 restores the second item, song 6, and is then stored as -2. The CD list
    // gets no current item.
    list->SetSavedCurIndex(2);
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_RESTORE_CUR, nullptr), 0);
    ASSERT_NE(list->GetCurPliP(), nullptr);
    EXPECT_EQ(list->GetCurPliP()->GetSongID(), 6u);
    EXPECT_EQ(list->GetSavedCurIndex(), -2);
    EXPECT_EQ(disc->GetCurPliP(), nullptr);

    // Clearing a disc before its list goes takes only its rows out of the
    // SQL song store; the items go with the list.
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_CLEAR_CD, nullptr), 0);
    EXPECT_EQ(disc->size(), 1u);
    EXPECT_EQ(list->size(), 2u);
}

TEST_F(ForEach, DisposingLeavesTheKeptListAndOnlySingerListsWhenAsked) {
    NewList(kSourceDB_PLAYLIST, "Plain");
    NewList(kSourceDB_VENUE, "Venue");
    NewList(kSourceDB_KJ_ROTATION, "KJ");
    NewList(kSourceDB_MANUAL_ROTATION, "Manual");
    // Only the venue, KJ rotation and manual rotation lists go; the plain playlist stays.
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_DISPOSE_SINGER_LISTS, nullptr), 0);
    EXPECT_NE(i_db.GetPlayListOfType(kSourceDB_PLAYLIST), nullptr);
    for (int type : {kSourceDB_VENUE, kSourceDB_KJ_ROTATION, kSourceDB_MANUAL_ROTATION})
        EXPECT_EQ(i_db.GetPlayListOfType(type), nullptr) << type;

    RecordingList* kept = NewList(kSourceDB_PLAYLIST, "Kept");
    // The kept list alone survives the full dispose.
    i_db.i_keepPlP = kept;
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr), 0);
    EXPECT_EQ(i_db.i_playListMap.size(), 1u);
    EXPECT_EQ(i_db.GetPlayList(kept->GetID()), kept);
    // From here on i_lists holds only the kept list, so TearDown deletes just that one.
    i_lists.assign(1, kept);
}

TEST_F(ForEach, DisposingSongsEmptiesTheMapEvenWhenOneStays) {
    RecordingPresenter assertions;
    // The stuck song is owned by the test, since its Dispose never takes it out. The loop still
    // empties the map and raises one assertion.
    auto stuck = std::make_unique<StuckSong>();
    i_db.AddSong(stuck.get(), 3);
    i_db.AddSong(new TestSong, 4);
    EXPECT_EQ(i_db.ForEachSong(SDB_ForEachType_DISPOSE, nullptr), 0);
    EXPECT_EQ(stuck->i_disposals, 1);
    EXPECT_EQ(i_db.size(kSize_ALL), 0);
    EXPECT_EQ(assertions.Count(), 1u); // "size(kSize_ALL) == 0"
}

TEST_F(ForEach, SongActions) {
    // A song for which Is_Saved_Song reports false.
    struct StoreSong : TestSong {
        bool Is_Saved_Song(bool) override { return false; }
    };
    i_db.AddSong(new TestSong, 8);
    i_db.AddSong(new StoreSong, 9);
    std::vector<unsigned long> ids;
    // Both IDs come back, 8 then 9.
    EXPECT_EQ(i_db.ForEachSong(SDB_ForEachType_COLLECT_IDS, &ids), 0);
    EXPECT_EQ(ids, (std::vector<unsigned long>{8, 9}));

    // Saving reaches both songs, including the one Is_Saved_Song reports as unsaved.
    EXPECT_EQ(i_db.ForEachSong(SDB_ForEachType_SAVE, nullptr), 0);
    EXPECT_EQ(i_db.i_savedSongs, (std::vector<unsigned long>{8, 9}));

    // The Library list takes only library songs; any other list every song.
    RecordingList* library = NewList(kSourceDB_LIBRARY, "Library");
    RecordingList* other = NewList(kSourceDB_PLAYLIST, "Other");
    EXPECT_EQ(i_db.ForEachSong(SDB_ForEachType_ADD_TO_LIST, library), 0);
    EXPECT_EQ(i_db.ForEachSong(SDB_ForEachType_ADD_TO_LIST, other), 0);
    EXPECT_EQ(library->size(), 1u);
    EXPECT_EQ(other->size(), 2u);

    SDB_VerifyRec rec;
    // Two songs and two lists make four records seen. With i_doneB set, the list pass adds none.
    EXPECT_EQ(i_db.ForEachSong(SDB_ForEachType_VERIFY, &rec), 0);
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_VERIFY, &rec), 0);
    EXPECT_EQ(rec.i_seen.size(), 4u);
    rec.i_doneB = true; // lists are then skipped
    EXPECT_EQ(i_db.ForEachPlayList(SDB_ForEachType_VERIFY, &rec), 0);
    EXPECT_EQ(rec.i_seen.size(), 4u);
}

TEST_F(ForEach, SingersFollowTheRotation) {
    TestSinger* presentListed = NewSinger(1, "One", true);
    TestSinger* presentUnlisted = NewSinger(2, "Two", true);
    TestSinger* absentListed = NewSinger(3, "Three", false);
    TestSinger* absentUnlisted = NewSinger(4, "Four", false);
    // Singers 1 and 3 are marked here: 2 becomes absent and 3 present, and i_addingToLibB is clear
    // again afterwards.
    std::set<unsigned long> here = {1, 3};
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_MARK_HERE, &here), 0);
    EXPECT_TRUE(presentListed->GetPresent());
    EXPECT_FALSE(presentUnlisted->GetPresent());
    EXPECT_TRUE(absentListed->GetPresent());
    EXPECT_TRUE(absentListed->i_heldOffB); // made present with the reactions held off
    EXPECT_FALSE(absentListed->i_addingToLibB);
    EXPECT_FALSE(presentUnlisted->i_heldOffB);
    EXPECT_FALSE(absentUnlisted->GetPresent());

    // With the KJ rotation: no item there makes a present singer absent; an
    // item never makes an absent one present.
    RecordingList* kj = NewList(kSourceDB_KJ_ROTATION, "KJ");
    // The KJ list holds singers 1 and 4. Afterwards only 1 is present: 3 was present with no item
    // and goes absent, while 4 has an item but stays absent.
    for (unsigned long id : {1ul, 4ul}) kj->AddItem1(id, SDB_kOrphanID, SDB_kPLItem_SINGER, kNone, SDB_Index_NONE, false);
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_MARK_PROPERLY_HERE, kj), 0);
    std::vector<CSinger*> present, absent;
    i_db.ForEachSinger(SDB_ForEachType_PRESENT, &present);
    i_db.ForEachSinger(SDB_ForEachType_ABSENT, &absent);
    EXPECT_EQ(present, (std::vector<CSinger*>{presentListed}));
    EXPECT_EQ(absent, (std::vector<CSinger*>{presentUnlisted, absentListed, absentUnlisted}));
}

TEST_F(ForEach, SingerLookupsAndTheSourcesBrowser) {
    NewSinger(1, "Ann", false);
    TestSinger* bob = NewSinger(2, "bob", false);
    // Names match without regard to case: BOB finds bob.
    SDB_FindNameRec rec{SuperString("BOB"), nullptr};
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_FIND_NAME, &rec), 0);
    EXPECT_EQ(rec.singerP, bob);

    bool any = false;
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_ANY_TWIRLED, &any), 0);
    EXPECT_FALSE(any);

    // Expanded rows are opened in the sources browser, when shown there.
    RecordingUi ui;
    // Installed for the rest of the test; it records what the sources browser is asked to open.
    ScTestUi installed(&ui);
    RecordingList* own = NewList(kSourceDB_SINGER, "Bob's");
    bob->SetPlayList(own);
    i_lists.pop_back(); // his from now on
    bob->SetTwirled(true);
    bob->SetDirty(true);
    // While the browser reports the singer's list as missing, nothing opens and the singer stays
    // dirty. Once the list is found, it opens and the dirty flag clears.
    ui.i_missingItem = own->GetID();
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_OPEN_TWIRLED, nullptr), 0);
    EXPECT_TRUE(ui.i_opened.empty());
    EXPECT_TRUE(bob->IsDirty());
    ui.i_missingItem = 0;
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_OPEN_TWIRLED, nullptr), 0);
    EXPECT_EQ(ui.i_opened, (std::vector<unsigned long>{own->GetID()}));
    EXPECT_FALSE(bob->IsDirty());
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_ANY_TWIRLED, &any), 0);
    EXPECT_TRUE(any);

    // Disposing: every singer goes, each counted.
    EXPECT_EQ(i_db.ForEachSinger(SDB_ForEachType_DISPOSE, nullptr), 0);
    EXPECT_TRUE(i_db.i_singerMap.empty());
}

} // namespace
