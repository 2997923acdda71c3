// What the library does when a song has played to its end: play the next
// song, stop, or press play/pause, as the settings and the playing list
// say; and the wait while the user holds a control.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "files/FileTestHome.h"
#include "library/CMainThreadProc_PlayNext.h"
#include "library/LibraryTestSupport.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"

namespace {

class PlayNextApp : public CAppState {
public:
    // Each flag is returned as set, so a case can claim a cell is being edited or a control is
    // held; SetUp clears both before every test.
    bool IsEditing() const override { return i_editingB; }
    bool IsControlTracking() const override { return i_trackingB; }
    bool i_editingB = false;
    bool i_trackingB = false;
};

// The environment is built at static initialisation through the macro; the pointer itself is never
// read, hence maybe_unused.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new AppTestEnv<PlayNextApp>);

// Dereferences the environment's app object without a check; tests set its two flags through this
// reference.
PlayNextApp& App() {
    return *AppTestEnv<PlayNextApp>::Get();
}

// The play control: what is pressed and asked, in order.
class PlayControl : public TestLibrary {
public:
    // Logs the control by its number, so an expected "click 2" or "click 24" names the control
    // only by that number; both flags are ignored.
    void SimulateClick(BW_ControlType control, bool, bool) override {
        i_actions.push_back("click " + std::to_string(int(control)));
    }
    void Stop(bool, bool) override { i_actions.push_back("stop"); }
    // Logs whether an item came with the call and always answers true.
    bool SongFinishedPlaying(CPlayListItem* item) override {
        i_actions.push_back(item ? "finished item" : "finished");
        return true;
    }
    std::string Actions() const {
        std::string text;
        // Comma-joined with none before the first entry; an empty log gives "", which the
        // paused-editing case expects.
        for (const std::string& action : i_actions) text += (text.empty() ? "" : ",") + action;
        return text;
    }
    std::vector<std::string> i_actions;
};

class ErrorSong : public CSong {
public:
    int GetPlayError() override { return i_err; }
    int i_err = 0;
};

class TestList : public CPlayList {
public:
    // Name and id are fixed; only the source type and the repeat value vary by case, and
    // GetRepeatSetting hands that value back unchanged.
    TestList(CSongDatabase* db, int sourceType, short repeat)
        : CPlayList(db, SDB_SourceType(sourceType), "Playing", static_cast<unsigned long>(-1)),
          i_repeat(repeat) {}
    short GetRepeatSetting() const override { return i_repeat; }
    short i_repeat;
};

class PlayNext : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_prefs = std::make_unique<CPreferences>();
        // The app object outlives each test, so a held control or an edit left from one test would
        // reach the next without this reset.
        App().i_editingB = App().i_trackingB = false;
        i_song = new ErrorSong;
        // A second song is added so the list can put the song under test before or after another
        // item.
        i_db.AddSong(i_song, static_cast<unsigned long>(-1));
        i_other = new ErrorSong;
        i_db.AddSong(i_other, static_cast<unsigned long>(-1));
    }
    void TearDown() override {
        // The database drops its playing list and queued song before the list and songs are freed.
        i_db.SetPlayingPlayList(nullptr);
        i_db.RemoveSongFromQue(i_song, false);
        i_list.reset();
        DisposeSongs(i_db);
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    // The song plays from a list of two items, as the first or the last.
    void PlayFrom(int sourceType, short repeat, bool last) {
        i_list = std::make_unique<TestList>(&i_db, sourceType, repeat);
        i_db.AddPlayList(i_list.get());
        // last=false gives items {i_song, i_other} with the current item at index 0; last=true
        // gives {i_other, i_song} with index 1, so the current item is always the song under test.
        CSong* first = last ? i_other : i_song;
        CSong* second = last ? i_song : i_other;
        CPlayListItem* items[2];
        int n = 0;
        for (CSong* song : {first, second})
            items[n++] = i_list->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG,
                                          SDB_kUninitializedID, SDB_Index_NONE, false);
        i_list->SetCurPliP(items[last ? 1 : 0]);
        i_db.SetPlayingPlayList(i_list.get());
    }

    // Posts the job and lets it run.
    std::string Run() {
        // Cleared so the returned log holds only what this job did.
        i_db.i_actions.clear();
        // The job is made with new and not kept here; the check below proves it does nothing in
        // its constructor, and the 0.05 s pump is what lets it run.
        new CMainThreadProc_PlayNext;
        EXPECT_TRUE(i_db.i_actions.empty()) << "posted, not run at once";
        PumpFor(0.05);
        return i_db.Actions();
    }

    std::unique_ptr<CPreferences> i_prefs;
    PlayControl i_db;
    ErrorSong* i_song = nullptr;
    ErrorSong* i_other = nullptr;
    std::unique_ptr<TestList> i_list;
};

// kNoList is not a source type; it tells the case loop to leave no playing list at all.
constexpr int kNoList = -1;
// The source type the store-list case builds its list with.
constexpr int kStoreList = 20;

TEST_F(PlayNext, TheNextSongStopOrPlayPauseAsTheSettingsSay) {
    struct Case {
        const char* what;
        int list; // a source type, or no list
        short repeat;
        bool last; // the song is the last item shown
        bool stopBetween;
        int playError;
        bool editing, playing;
        const char* actions;
    };
    // The log expected whenever playback ends instead of moving on to the next song.
    const char* const kFinish = "finished,click 24,stop";
    const Case cases[] = {
        {"a song of a playlist", kSourceDB_PLAYLIST, 0, false, false, 0, false, true, "click 2"},
        {"the last item without repeat", kSourceDB_PLAYLIST, 0, true, false, 0, false, true, kFinish},
        {"the last item with the list repeating", kSourceDB_PLAYLIST, 1, true, false, 0, false, true,
         "click 2"},
        {"the last item with the song repeating", kSourceDB_PLAYLIST, 2, true, false, 0, false, true,
         "click 2"},
        {"\"Stop between tracks\"", kSourceDB_PLAYLIST, 1, false, true, 0, false, true, kFinish},
        {"a store list", kStoreList, 1, false, false, 0, false, true, kFinish},
        {"no playing list", kNoList, 0, false, false, 0, false, true, kFinish},
        {"a play error", kSourceDB_PLAYLIST, 0, false, false, -50, false, true, "click 1,stop"},
        {"editing a cell while playing", kSourceDB_PLAYLIST, 0, false, false, 0, true, true, "click 1"},
        {"editing a cell while paused", kSourceDB_PLAYLIST, 0, false, false, 0, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with no playing list; PlayFrom runs only when the case names one, so
        // the "no playing list" case really has none.
        i_db.SetPlayingPlayList(nullptr);
        i_list.reset();
        if (c.list != kNoList) PlayFrom(c.list, c.repeat, c.last);
        i_prefs->SetValue("Stop between tracks", c.stopBetween);
        i_song->i_err = c.playError;
        App().i_editingB = c.editing;
        // A case with playing false leaves the song paused.
        i_song->SetPaused(!c.playing);
        i_db.SetCurSong(i_song);
        EXPECT_EQ(Run(), c.actions);
    }
}

TEST_F(PlayNext, WhileAControlIsHeldTheSongEndsHalfASecondLaterOrLaterStill) {
    PlayFrom(kSourceDB_PLAYLIST, 0, false);
    i_db.SetCurSong(i_song);
    i_song->SetPaused(false);
    App().i_trackingB = true;
    // Taken before Run so the 0.5 s bound counts from the moment the job was posted.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(), "");
    PumpFor(0.6);
    // By now about 0.65 s have passed with the control still held and nothing has happened.
    EXPECT_EQ(i_db.Actions(), "") << "still held: it waits again";
    App().i_trackingB = false;
    // PumpUntil is true once the first action is logged after the control is let go.
    EXPECT_TRUE(PumpUntil([&] { return !i_db.i_actions.empty(); }));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    // Further pumping shows the job acts once, with no second action.
    PumpFor(0.6);
    EXPECT_EQ(i_db.Actions(), "click 2");
}

} // namespace
