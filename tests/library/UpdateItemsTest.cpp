// The deferred list refresh: the changes of a burst of metadata edits wait
// for one pass on the main thread, which purges each key's sorted lists once
// and re-sorts the shown list only when a key changed on two or more songs;
// ratings and labels refresh their rows at once.

#include <gtest/gtest.h>

#include <map>

#include "files/FileTestHome.h"
#include "foundation/FourCharCodes.h"
#include "playlists/PlaylistTestSupport.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CSongMeta.h"
#include "songs/CUpdateItems.h"
#include "support/FileEnvironment.h"

namespace {

// The constant exists only so that the macro registers the environment when the program starts.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Comment text is the ordinary key in these tests: each change of it queues one entry for the
// pass.
constexpr UInt32 kKey_Comment = FourCC("cmmt");

// A list that notes the purges of its sorted lists and its re-sorts.
class SortNotingList : public CPlayList {
public:
    SortNotingList(CSongDatabase* db, SDB_SourceType type) : CPlayList(db, type, "List", kNewListID) {}
    bool PurgeSortList(UInt32 key, bool force) override {
        // force chooses the map: unforced purges are those made at each change, and forced ones
        // are those made during the pass.
        ++(force ? i_passPurges : i_purges)[key];
        return false;
    }
    void UpdateSortSpec(UInt32 key, bool a, bool b) override {
        // Only a call with key 0 and both flags true counts as a re-sort.
        if (key == 0 && a && b) ++i_resorts;
    }
    std::map<UInt32, int> i_purges;     // at each change (the library list)
    std::map<UInt32, int> i_passPurges; // by the pass
    int i_resorts = 0;
};

class Refresh : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_db = std::make_unique<TestLibrary>();
        // The recording UI is installed before any list exists, so it can record the
        // kDB_UpdateItems commands that the tests check.
        CSongDatabase::SetUi(&i_ui);
        i_library = new SortNotingList(i_db.get(), kSourceDB_LIBRARY);
        i_shown = new SortNotingList(i_db.get(), kSourceDB_PLAYLIST);
        i_other = new SortNotingList(i_db.get(), kSourceDB_PLAYLIST);
        for (CPlayList* list : {static_cast<CPlayList*>(i_library), static_cast<CPlayList*>(i_shown),
                                static_cast<CPlayList*>(i_other)})
            i_db->AddPlayList(list);
        // Songs 41 and 42 go into the library and the shown list only, so i_other holds no songs
        // but still takes part in every pass.
        for (unsigned long id : {41ul, 42ul}) {
            i_songs[id] = new TestSong;
            i_db->AddSong(i_songs[id], id);
            for (CPlayList* list : {static_cast<CPlayList*>(i_library), static_cast<CPlayList*>(i_shown)})
                AddSongItem(list, id);
        }
        // The shown list is selected, which makes it the list that can be re-sorted.
        i_db->UpdateSelectedSource(i_shown->GetID());
        // The tick runs what setup queued, and the counters and commands are then cleared so that
        // each test counts only its own changes.
        Tick(); // what setting up queued
        for (SortNotingList* list : {i_library, i_shown, i_other}) Forget(list);
        i_ui.i_commands.clear();
    }
    void TearDown() override {
        // The selection is cleared before the lists it could point to are deleted, in reverse
        // order of their creation.
        i_db->UpdateSelectedSource(0);
        for (SortNotingList* list : {i_other, i_shown, i_library}) delete list;
        CSongDatabase::SetUi(nullptr);
        DisposeSongs(*i_db);
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    static void Forget(SortNotingList* list) {
        list->i_purges.clear();
        list->i_passPurges.clear();
        list->i_resorts = 0;
    }
    // A text the key never had.
    void Change(unsigned long song, UInt32 key) {
        SuperString text;
        // i_changes goes up on every call, so each text is new. For example, fifty comment changes
        // on song 41 set "text 1" to "text 50", and each one queues an entry.
        text.ssprintf("text %d", ++i_changes);
        i_songs[song]->GetMeta()->SetValue(key, text);
    }
    // The timer's tick, as it fires.
    static void Tick() { (*S_updateItemsP->GetTimer())(); }
    static size_t Queued() { return S_updateItemsP->GetQueue().size(); }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
    RecordingUi i_ui;
    SortNotingList* i_library = nullptr;
    SortNotingList* i_shown = nullptr;
    SortNotingList* i_other = nullptr;
    std::map<unsigned long, TestSong*> i_songs;
    int i_changes = 0;
};

TEST_F(Refresh, ABurstOfChangesGivesOnePass) {
    using Counts = std::map<UInt32, int>;
    const struct {
        const char* what;
        std::vector<std::pair<unsigned long, UInt32>> changes;
        size_t queued;
        Counts libraryAtEachChange;
        Counts eachListInThePass;
        int resorts;
    } rows[] = {
        {"fifty changes of one key on one song", std::vector<std::pair<unsigned long, UInt32>>(50, {41, kKey_Comment}),
         50, {{kKey_Comment, 50}}, {{kKey_Comment, 1}}, 0},
        {"one change on each of two songs", {{41, kKey_Comment}, {42, kKey_Comment}}, 2, {{kKey_Comment, 2}},
         {{kKey_Comment, 1}}, 1},
        {"two keys of one song", {{41, kKey_Comment}, {41, FourCC("genr")}}, 2,
         {{kKey_Comment, 1}, {FourCC("genr"), 1}}, {{kKey_Comment, 1}, {FourCC("genr"), 1}}, 0},
        {"an internal key never queues", {{41, FourCC("mPsh")}}, 0, {}, {}, 0},
        {"a file role: the library keeps its sorted list", {{41, FourCC("Sfs0")}}, 1, {}, {{FourCC("Sfs0"), 1}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        int n = 0;
        for (const auto& [song, key] : row.changes) {
            // The internal key is given a number and the file role an audio file path, while every
            // other key goes through Change.
            if (key == FourCC("mPsh"))
                i_songs[song]->GetMeta()->SetValue(key, long(++n));
            else if (key == FourCC("Sfs0"))
                i_songs[song]->SetCFile(SDB_SongFile_AUDIO, CFileRef(FromUTF8(MakeFile(i_home + "/a.mp3"))), false,
                                        true);
            else
                Change(song, key);
        }
        EXPECT_EQ(Queued(), row.queued);
        EXPECT_EQ(i_library->i_purges, row.libraryAtEachChange);
        Tick();
        EXPECT_EQ(Queued(), 0u);
        for (SortNotingList* list : {i_library, i_shown, i_other}) {
            EXPECT_EQ(list->i_passPurges, row.eachListInThePass);
            // Re-sorts are counted only on the shown list. The library and the other list must
            // show none.
            EXPECT_EQ(list->i_resorts, list == i_shown ? row.resorts : 0);
            Forget(list);
        }
    }
}

// Here the real timer runs the pass while the test pumps, and PumpUntil's result is asserted so
// that a pass that never comes fails the test. After the pass, 0.3 seconds of pumping adds no
// purge until a new change arms the timer again.
TEST_F(Refresh, TheTimerRunsThePassAfterTheFirstChange) {
    Change(41, kKey_Comment);
    EXPECT_EQ(Queued(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Queued() == 0; }));
    EXPECT_EQ(i_shown->i_passPurges, (std::map<UInt32, int>{{kKey_Comment, 1}}));
    // Stopped until the next change arms it again.
    PumpFor(0.3);
    EXPECT_EQ(i_shown->i_passPurges, (std::map<UInt32, int>{{kKey_Comment, 1}}));
    Change(42, kKey_Comment);
    ASSERT_TRUE(PumpUntil([&] { return Queued() == 0; }));
    EXPECT_EQ(i_shown->i_passPurges, (std::map<UInt32, int>{{kKey_Comment, 2}}));
}

TEST_F(Refresh, RatingAndLabelRefreshTheirRowsAtOnce) {
    const struct {
        UInt32 key;
        bool atOnce;
    } rows[] = {{FourCC("rtng"), true}, {FourCC("colr"), true}, {kKey_Comment, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(OSTypeToString(row.key).std_str());
        i_ui.i_commands.clear();
        if (row.key == kKey_Comment)
            Change(42, row.key);
        else
            i_songs[42]->GetMeta()->SetValue(row.key, 3L);
        // Before the pass: the row of song 42 in the shown list (PLI 2).
        ASSERT_EQ(i_ui.i_commands.size(), row.atOnce ? 1u : 0u);
        if (row.atOnce) {
            EXPECT_EQ(i_ui.i_commands[0].command, kDB_UpdateItems);
            EXPECT_EQ(i_ui.i_commands[0].items, (std::vector<uint64_t>{2}));
        }
        // The tick empties the queue, so the next row starts with nothing pending.
        Tick();
    }
}

TEST_F(Refresh, ATickWithoutATrackListToRefreshKeepsTheQueue) {
    const struct {
        const char* what;
        bool layoutChanging;
        bool browsers;
    } rows[] = {
        {"the track list sorts", true, true},
        {"no track list", false, false},
    };
    // The first row ticks while the layout is changing, and the second ticks with no browsers.
    // Either way the entry stays queued and no purge happens, and the next tick in the normal
    // state runs the pass once.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Change(41, kKey_Comment);
        i_ui.i_layoutChangingB = row.layoutChanging;
        i_ui.i_browsersB = row.browsers;
        Tick();
        EXPECT_EQ(Queued(), 1u);
        EXPECT_TRUE(i_shown->i_passPurges.empty());
        i_ui.i_layoutChangingB = false;
        i_ui.i_browsersB = true;
        Tick();
        EXPECT_EQ(Queued(), 0u);
        EXPECT_EQ(i_shown->i_passPurges, (std::map<UInt32, int>{{kKey_Comment, 1}}));
        Forget(i_shown);
    }
}

} // namespace
