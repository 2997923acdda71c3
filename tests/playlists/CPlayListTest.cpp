// The playlist record: what each source type makes of a new list (its ID,
// sort key and name) and answers to every type question, the dirty marks,
// the order of destruction and the count of living lists and items.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "playlists/PlaylistTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

// Kept only so the macro runs while the file's statics are set up; nothing reads it, which is why
// it is marked [[maybe_unused]].
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs four characters into a code with the first character in the top byte. For example,
// Key("name") gives 110<<24 + 97<<16 + 109<<8 + 101 = 1851878757. The UInt8 cast stops a character
// above 127 from sign-extending into the higher bytes.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// Every source type a list can have; 18 to 31 are the stores.
std::vector<int> AllTypes() {
    // Types 1 to 17 and 39 first. The store loop then adds 14 more, so the table test runs over 32
    // types.
    std::vector<int> types{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 39};
    for (int store = 18; store <= 31; ++store) types.push_back(store);
    return types;
}

// The stores as a set, used where a predicate's expected answer holds for every store type.
std::set<int> Stores() {
    std::set<int> types;
    for (int store = 18; store <= 31; ++store) types.insert(store);
    return types;
}

// Takes the first set by value, so callers get a new union and Stores() itself is never changed.
std::set<int> With(std::set<int> types, const std::set<int>& more) {
    types.insert(more.begin(), more.end());
    return types;
}

// Every list made through Make is owned here until TearDown. A test that deletes a list itself
// must first pop it from i_lists, or TearDown would delete it a second time.
class PlayListRecord : public ::testing::Test {
protected:
    void TearDown() override {
        // The pointer is taken by reference because delete_CPlayLstP nulls the caller's pointer,
        // as the unregister test checks.
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
    }
    // The default kNewListID asks the library for a fresh ID. A test passes an explicit ID, such
    // as 5000, to see which types keep it.
    CPlayList* Make(int type, const char* name = nullptr, unsigned long id = kNewListID) {
        i_lists.push_back(new_CPlayLstP(&i_db, SDB_SourceType(type), name, id));
        return i_lists.back();
    }

    // A test library whose ID counter and dirty flags the tests read and reset directly.
    TestLibrary i_db;
    std::vector<CPlayList*> i_lists;
};

TEST_F(PlayListRecord, EachSourceTypeDecidesIDSortKeyAndName) {
    struct Case {
        int type;
        UInt32 sortKey;
        const char* defaultName;
    };
    const Case cases[] = {
        {1, Key("soID"), "Library"},
        {2, Key("trak"), "CD-ROM"},
        {3, Key("stIx"), "Untitled Playlist"},
        {4, Key("stIx"), "Rotation"},
        {5, Key("SNGR"), "Singers"}, // the venue's name
        {6, Key("stIx"), "KJ Rotation"},
        {7, Key("stIx"), "Tonight"},
        {8, Key("stIx"), "Favorites"},
        {9, Key("stIx"), "History"},
        {10, Key("arts"), ""},
        {11, Key("arts"), ""},
        {13, Key("arts"), ""},
        {14, Key("arts"), ""},
        {15, Key("arts"), ""},
        {16, Key("SRCE"), "Source"},
        {17, Key("name"), "Music Stores"},
        {18, Key("arts"), ""},
        {31, Key("arts"), ""},
        {39, Key("stIx"), "Manual Rotation"},
    };
    // Each type is made twice: once with the fixed ID 5000 and no name, to see its default name,
    // and once with a new ID and a given name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CPlayList* given = Make(c.type, nullptr, 5000);
        // Only the library (1) and the root list (16) ignore the ID they are given. Type 1 always
        // gets 1, type 16 gets SDB_kSourcesID, and every other type keeps 5000.
        const unsigned long expectedID =
            c.type == 1 ? 1 : (c.type == 16 ? SDB_kSourcesID : 5000);
        EXPECT_EQ(given->GetID(), expectedID);
        EXPECT_EQ(given->GetSortBy(), c.sortKey);
        // Names are kept file-name safe ("CD-ROM" has a look-alike dash).
        EXPECT_EQ(SuperString(given->GetName()).Recover().std_str(), c.defaultName);
        EXPECT_EQ(given->GetSourceType(), c.type);
        EXPECT_TRUE(given->IsLive());

        // -1 asks the library for a new ID, except where the ID is fixed.
        const long before = i_db.i_nextID.Get();
        // For example, if the counter reads 41 before this call, the new list must be 42. That
        // shows exactly one ID was drawn for it.
        CPlayList* fresh = Make(c.type, "Given Name");
        if (c.type == 1 || c.type == 16) {
            EXPECT_EQ(fresh->GetID(), expectedID);
        } else {
            EXPECT_EQ(fresh->GetID(), static_cast<unsigned long>(before + 1));
        }
        // The root list is "Source" whatever it is called.
        EXPECT_EQ(fresh->GetName().std_str(), c.type == 16 ? "Source" : "Given Name");
    }
    // Names are kept in their file-name-safe form.
    CPlayList* slashed = Make(3, "AC/DC");
    EXPECT_NE(slashed->GetName().std_str(), "AC/DC");
    EXPECT_EQ(SuperString(slashed->GetName()).Recover().std_str(), "AC/DC");
}

// Every predicate is asked of one list of every type. A predicate must answer true exactly for the
// types in its set, so an empty set means false for all 32 types as they are made.
TEST_F(PlayListRecord, TypePredicatesFollowTheTable) {
    using Test = std::function<bool(CPlayList*)>;
    struct Predicate {
        const char* name;
        Test test;
        std::set<int> types;
    };
    const Predicate predicates[] = {
        {"IsRegularPlayList", [](CPlayList* l) { return l->IsRegularPlayList(false); }, {3}},
        {"IsRegularPlayList(manual)", [](CPlayList* l) { return l->IsRegularPlayList(true); }, {3, 39}},
        {"Is_CD_PlayList", [](CPlayList* l) { return l->Is_CD_PlayList(); }, {2}},
        {"Is_CD_BinCue", [](CPlayList* l) { return l->Is_CD_BinCue(); }, {}},
        {"Is_DVD_PlayList", [](CPlayList* l) { return l->Is_DVD_PlayList(); }, {}},
        {"Is_VCD_Playlist", [](CPlayList* l) { return l->Is_VCD_Playlist(); }, {}},
        {"Is_CD_Offline", [](CPlayList* l) { return l->Is_CD_Offline(); }, {}},
        {"IsMusicStore", [](CPlayList* l) { return l->IsMusicStore(false); }, Stores()},
        {"IsMusicStore(no SQL)", [](CPlayList* l) { return l->IsMusicStore(true); }, Stores()},
        {"IsMusicStoreList", [](CPlayList* l) { return l->IsMusicStoreList(); }, {17}},
        {"IsRotation", [](CPlayList* l) { return l->IsRotation(false); }, {4, 6}},
        {"IsRotation(manual)", [](CPlayList* l) { return l->IsRotation(true); }, {4, 6, 39}},
        {"IsManualRotation", [](CPlayList* l) { return l->IsManualRotation(); }, {39}},
        {"IsManualRotationCandidate", [](CPlayList* l) { return l->IsManualRotationCandidate(); }, {4, 6, 39}},
        {"IsListOfSingers", [](CPlayList* l) { return l->IsListOfSingers(); }, {4, 5, 6}},
        {"IsSingerList", [](CPlayList* l) { return l->IsSingerList(); }, {5}},
        {"IsSinger", [](CPlayList* l) { return l->IsSinger(); }, {14}},
        {"IsSingerPlaylist", [](CPlayList* l) { return l->IsSingerPlaylist(false); }, {7, 8, 14, 15}},
        {"IsSingerPlaylist(history)", [](CPlayList* l) { return l->IsSingerPlaylist(true); }, {7, 8, 9, 14, 15}},
        {"IsChildPlaylistOfSinger", [](CPlayList* l) { return l->IsChildPlaylistOfSinger(false); }, {7, 8}},
        {"IsChildPlaylistOfSinger(history)", [](CPlayList* l) { return l->IsChildPlaylistOfSinger(true); },
         {7, 8, 9}},
        {"IsKJSinger", [](CPlayList* l) { return l->IsKJSinger(); }, {}},
        {"Is_Shadowed_Playlist", [](CPlayList* l) { return l->Is_Shadowed_Playlist(); }, {4, 5, 6, 39}},
        {"Is_Shadow_Of_Another", [](CPlayList* l) { return l->Is_Shadow_Of_Another(); }, {}},
        {"IsSourcePlayList", [](CPlayList* l) { return l->IsSourcePlayList(); },
         {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 17, 39}},
        {"IsSourceList", [](CPlayList* l) { return l->IsSourceList(); }, {5, 14, 17}},
        {"IsContainer", [](CPlayList* l) { return l->IsContainer(); }, {5, 14, 17}},
        {"IsListOfPlaylists", [](CPlayList* l) { return l->IsListOfPlaylists(); }, {14, 17}},
        {"IsDropInAble", [](CPlayList* l) { return l->IsDropInAble(); }, {1, 3, 7, 8, 9, 14, 15, 39}},
        {"IsSongList", [](CPlayList* l) { return l->IsSongList(); }, With(Stores(), {1, 2, 3, 7, 8, 9, 14, 15, 39})},
        {"IsPlainPlaylist", [](CPlayList* l) { return l->IsPlainPlaylist(); }, With(Stores(), {2, 3, 7, 8, 9, 14, 15})},
        {"IsBurnable", [](CPlayList* l) { return l->IsBurnable(); }, {3, 7, 8, 9, 14, 15, 39}},
        {"IsDeletable", [](CPlayList* l) { return l->IsDeletable(); }, {2, 3, 14, 15, 39}},
        {"IsRenamable", [](CPlayList* l) { return l->IsRenamable(); }, {2, 3, 5, 14, 15}},
        {"IsModifyable", [](CPlayList* l) { return l->IsModifyable(); }, {3, 7, 8, 9, 39}},
        {"IsReorderable", [](CPlayList* l) { return l->IsReorderable(); }, {3, 4, 6, 7, 8, 14, 15, 39}},
        {"IsSaveable", [](CPlayList* l) { return l->IsSaveable(); },
         With(Stores(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 39})},
        {"IsLocalizable", [](CPlayList* l) { return l->IsLocalizable(); }, {1, 4, 6, 7, 8, 9, 17, 39}},
        {"AffectsRotation", [](CPlayList* l) { return l->AffectsRotation(); }, {6, 7}},
        {"Is_AlwaysSaveEnglishName",
         [](CPlayList* l) { return CPlayList::Is_AlwaysSaveEnglishName(l->GetSourceType()); },
         {1, 4, 6, 7, 8, 9, 17, 39}},
    };
    for (int type : AllTypes()) {
        CPlayList* list = Make(type, "Some List");
        // A failing row names the predicate and the type, since one loop covers 40 predicates.
        for (const Predicate& p : predicates)
            EXPECT_EQ(p.test(list), p.types.count(type) != 0) << p.name << " of type " << type;
    }
}

// These answers change with a list's state, not only its type. For each, the test checks the
// answer after the state is set.
TEST_F(PlayListRecord, PredicatesThatAskMoreThanTheType) {
    CPlayList* image = Make(kSourceDB_CD, "Image");
    // After this call the CD list answers yes to Is_CD_BinCue and IsBurnable, where the table test
    // found both false for type 2.
    image->SetVRefNum(-32768);
    EXPECT_TRUE(image->Is_CD_BinCue());
    EXPECT_TRUE(image->IsBurnable());

    CPlayList* disc = Make(kSourceDB_CD, "Disc");
    disc->SetOffline(true);
    EXPECT_TRUE(disc->Is_CD_Offline());
    EXPECT_FALSE(disc->IsDeletable());
    EXPECT_TRUE(disc->IsRenamable());
    // Renaming an offline disc is allowed until an abort is requested on it.
    disc->SetAbortRequested(true);
    EXPECT_FALSE(disc->IsRenamable());

    CPlayList* rotation = Make(kSourceDB_KJ_ROTATION);
    CPlayList* shadow = Make(kSourceDB_KJ_ROTATION);
    // Once the second rotation shadows the first, it stops being saveable, while its source still
    // saves.
    shadow->Shadow_SetSource(rotation);
    EXPECT_TRUE(shadow->Is_Shadow_Of_Another());
    EXPECT_FALSE(shadow->IsSaveable());
    EXPECT_TRUE(rotation->IsSaveable());

    CPlayList* store = Make(20, "Store");
    // While this ScRowStore is alive, only the form of IsMusicStore given true changes its answer.
    ScRowStore sql;
    EXPECT_TRUE(store->IsMusicStore(false));
    EXPECT_FALSE(store->IsMusicStore(true));
}

TEST_F(PlayListRecord, DirtyMarksReachTheLibraryOnce) {
    CPlayList* playlist = Make(kSourceDB_PLAYLIST, "Marked");
    // A new user playlist is dirty at once.
    EXPECT_TRUE(playlist->IsDirty());
    EXPECT_TRUE(i_db.IsDirty());

    struct Case {
        const char* what;
        CPlayList* list;
        bool marks;
    };
    // The shadow's source is made through Make, so the fixture frees it too.
    CPlayList* shadow = Make(kSourceDB_ROTATION);
    shadow->Shadow_SetSource(Make(kSourceDB_ROTATION));
    const Case cases[] = {
        {"the store container", Make(kSourceDB_MUSIC_STORES), false},
        {"the root list", Make(kSourceDB_SOURCES), false},
        {"a shadow copy", shadow, false},
        {"a list already dirty", playlist, false},
        {"a clean rotation", Make(kSourceDB_KJ_ROTATION), true},
    };
    // Each case starts from a clean list and a clean library. The already-dirty case is marked
    // again first, so the later SetDirty(true) changes nothing for it.
    for (const Case& c : cases) {
        c.list->SetDirty(false);
        if (c.list == playlist) playlist->SetDirty(true);
        // Both library flags are cleared, so a mark from an earlier case cannot make this case
        // pass.
        i_db.i_dirtyB = false;
        i_db.i_dirtyReasonB = false;
        LogReader log;
        c.list->SetDirty(true, "testing marks");
        EXPECT_EQ(i_db.IsDirty(), c.marks) << c.what;
        // A case that marks the library logs its reason exactly once; every other case logs it
        // zero times.
        EXPECT_EQ(log.Count("** Database dirty because: testing marks"), c.marks ? 1u : 0u) << c.what;
    }

    // While the application refuses marks nothing is marked; clearing works.
    CPlayList* rotation = Make(kSourceDB_ROTATION);
    rotation->SetDirty(true);
    {
        // Inside this block, SetDirty(true) is ignored but SetDirty(false) still clears. A list
        // made here starts clean even though a new user playlist is normally dirty at once.
        ScSetDirtyOK off(false);
        rotation->SetDirty(false);
        EXPECT_FALSE(rotation->IsDirty());
        rotation->SetDirty(true);
        EXPECT_FALSE(rotation->IsDirty());
        // Made while the library loads: not dirty.
        EXPECT_FALSE(Make(kSourceDB_PLAYLIST)->IsDirty());
    }
}

TEST_F(PlayListRecord, DestroyingAListWaitsForItsSaves) {
    CPlayList* list = Make(kSourceDB_PLAYLIST, "Saving");
    AddSongItem(list, 1);
    // One save is counted as in progress. The thread ends it after 300 ms, so deleting the list
    // must block until the count is dropped.
    list->GetSavingCount().increment();
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        saved = true;
        list->GetSavingCount().decrement();
    });
    // Taken off i_lists so TearDown does not delete it again.
    CPlayList* doomed = i_lists.back();
    i_lists.pop_back();
    delete_CPlayLstP(doomed);
    // This is true only if deletion waited for the saver's decrement. A delete that returned at
    // once would find the flag still false.
    EXPECT_TRUE(saved.load());
    // Joined after the check, so the join itself cannot be what made the flag true.
    saver.join();
}

TEST_F(PlayListRecord, DestroyingAListUnregistersItAndDisposesItsItems) {
    // The root list is made outside Make, so it is freed by hand at the end.
    CPlayList* sources = new_CPlayLstP(&i_db, kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
    i_db.AddPlayList(sources);
    CPlayList* list = Make(kSourceDB_PLAYLIST, "Registered");
    i_db.AddPlayList(list);
    const unsigned long id = list->GetID();
    for (unsigned long song : {1ul, 2ul, 3ul}) AddSongItem(list, song);
    // The list becomes the selection, the playing list and the target, so deletion must clear each
    // of them.
    i_db.UpdateSelectedSource(id);
    i_db.SetPlayingPlayList(list);
    i_db.SetTarget(list);
    EXPECT_EQ(sources->size(), 1u);
    // The count before deletion. Three song items plus one reference item go with the list, so the
    // count drops by 4.
    const long items = CPlayListItem::LiveCount();

    // Popped first, because the deletion below is done by hand.
    i_lists.pop_back();
    delete_CPlayLstP(list);
    // Deletion nulls the caller's pointer.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(i_db.GetPlayList(id), nullptr);
    EXPECT_EQ(sources->size(), 0u);
    EXPECT_EQ(i_db.GetSelection(), nullptr);
    EXPECT_EQ(i_db.GetTarget(), nullptr);
    EXPECT_EQ(CPlayListItem::LiveCount(), items - 4); // its items and its reference
    delete_CPlayLstP(sources);
}

// Everything made in the inner block is gone before the counts are reported, so both reports must
// read 0 and raise no assertion.
TEST(PlayListLeaks, TheCountsOfLivingListsAndItemsAreLogged) {
    {
        TestLibrary db;
        CPlayList* list = new_CPlayLstP(&db, kSourceDB_PLAYLIST, "Brief", kNewListID);
        db.AddPlayList(list);
        AddSongItem(list, 1);
        // An item with no list, made and disposed of on its own. DeletePliP nulls the pointer as
        // well.
        CPlayListItem* orphan = new_CPLItemP(&db, 2, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID);
        DeletePliP(orphan);
        EXPECT_EQ(orphan, nullptr);
        delete_CPlayLstP(list);
    }
    LogReader log;
    RecordingPresenter assertions;
    CPlayList::ReportNumPlLeaks();
    CPlayListItem::ReportNumPliLeaks();
    EXPECT_EQ(log.Count("PlayList Leaks: 0\n"), 1u);
    EXPECT_EQ(log.Count("PLI Leaks: 0\n"), 1u);
    EXPECT_EQ(assertions.Count(), 0u);

    // A list left alive is counted and asserted.
    CPlayList* kept = new_CPlayLstP(nullptr, kSourceDB_ROTATION, nullptr, kNewListID);
    CPlayList::ReportNumPlLeaks();
    EXPECT_EQ(log.Count("PlayList Leaks: 1\n"), 1u);
    EXPECT_EQ(assertions.Count(), 1u);
    delete_CPlayLstP(kept);
}

} // namespace
