// The song queue: the current song at its front, songs still sounding
// behind it, and the questions about what plays.

#include <gtest/gtest.h>

#include <map>

#include "library/LibraryTestSupport.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class SongQueue : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A", "B", "C"}) {
            auto* song = new TestSong;
            i_db.AddSong(song, static_cast<unsigned long>(-1));
            i_songs[name] = song;
        }
    }
    void TearDown() override {
        for (CSong* song : i_db.GetSongQue()) i_db.RemoveSongFromQue(song, false);
        DisposeSongs(i_db);
    }

    // The queue as letters, "-" for the null entry.
    std::string Queue() {
        std::string text;
        for (CSong* song : i_db.GetSongQue()) {
            std::string name = "-";
            for (auto& [letter, s] : i_songs)
                if (s == song) name = letter;
            text += text.empty() ? name : "," + name;
        }
        return "[" + text + "]";
    }
    TestSong* Song(const char* name) { return name ? i_songs.at(name) : nullptr; }

    TestLibrary i_db;
    std::map<std::string, TestSong*> i_songs;
};

TEST_F(SongQueue, TransitionsKeepTheInvariants) {
    RecordingPresenter assertions;
    struct Step {
        const char* op; // "set" or "remove" (a player goes away)
        const char* song;
        const char* queue;
        const char* current;
    };
    const Step steps[] = {
        {"set", nullptr, "[]", nullptr},    // no current song: nothing
        {"set", "A", "[A]", "A"},           //
        {"set", nullptr, "[-,A]", nullptr}, // stopped, still sounding
        {"set", "B", "[B,A]", "B"},         //
        {"set", "A", "[A,B]", "A"},         // started again: to the front
        {"set", "A", "[A,B]", "A"},         // already current
        {"remove", "B", "[A]", "A"},        //
        {"set", nullptr, "[-,A]", nullptr}, //
        {"remove", "A", "[]", nullptr},     // never a lone null entry
        {"remove", "C", "[]", nullptr},     // not there: nothing
    };
    for (const Step& s : steps) {
        const std::string what = std::string(s.op) + " " + (s.song ? s.song : "null");
        if (std::string(s.op) == "set")
            i_db.SetCurSong(Song(s.song));
        else
            i_db.RemoveSongFromQue(Song(s.song), true);
        EXPECT_EQ(Queue(), s.queue) << what;
        EXPECT_EQ(i_db.GetCurSong(), Song(s.current)) << what;
        for (auto& [name, song] : i_songs)
            EXPECT_EQ(song->i_curSongB.Get(), song == Song(s.current)) << what << ": flag of " << name;
    }
    EXPECT_EQ(assertions.Count(), 0u);
}

TEST_F(SongQueue, WhatPlays) {
    EXPECT_FALSE(i_db.IsSongPlaying(nullptr));
    EXPECT_FALSE(i_db.IsPlaying());
    i_db.SetCurSong(Song("A"));
    i_db.SetCurSong(nullptr);
    // Stopped but still sounding.
    EXPECT_EQ(i_db.GetCurSong(), nullptr);
    EXPECT_TRUE(i_db.IsSongPlaying(nullptr));
    EXPECT_TRUE(i_db.IsSongPlaying(Song("A")));
    EXPECT_FALSE(i_db.IsSongPlaying(Song("B")));

    i_db.SetCurSong(Song("B"));
    EXPECT_FALSE(i_db.IsPlaying()); // a song is paused until it plays
    Song("B")->SetPaused(false);
    EXPECT_TRUE(i_db.IsPlaying());
    EXPECT_TRUE(i_db.IsPlaying(Song("B")));
    EXPECT_FALSE(i_db.IsPlaying(Song("A")));

    // Stopping the current song: the queue marks it gone, the song stops.
    i_db.Stop(true, true);
    EXPECT_EQ(i_db.GetCurSong(), nullptr);
    EXPECT_FALSE(Song("B")->IsPlaying());
    EXPECT_TRUE(i_db.IsSongPlaying(Song("B")));
}

TEST_F(SongQueue, IdlingSkipsTheNullEntryAndPausedSongs) {
    EXPECT_TRUE(i_db.IdleSongQueFast(false));
    i_db.SetCurSong(Song("A"));
    Song("A")->SetPaused(false);
    i_db.SetCurSong(nullptr);
    i_db.SetCurSong(Song("B")); // [B, A]: B paused
    i_db.SetCurSong(nullptr);   // [null, B, A]
    EXPECT_FALSE(i_db.IdleSongQueFast(true));
    EXPECT_EQ(Song("A")->i_idles.load(), 1);
    EXPECT_EQ(Song("B")->i_idles.load(), 0);

    // The main-thread form is itself the graphics idle of long work: no
    // graphics idling from inside it, allowed again afterwards.
    ASSERT_TRUE(gApp->i_idleGraphicsB);
    i_db.IdleSongQue(true, true);
    EXPECT_EQ(Song("A")->i_idles.load(), 2);
    EXPECT_FALSE(Song("A")->i_fastIdleB.load()); // a full idle
    EXPECT_FALSE(Song("A")->i_graphicsIdleAllowedB.load());
    EXPECT_TRUE(gApp->i_idleGraphicsB);
}

TEST_F(SongQueue, TheBrowserFollowsTheCurrentSong) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    CPlayList* list = new_CPlayLstP(&i_db, kSourceDB_PLAYLIST, "List", static_cast<unsigned long>(-1));
    i_db.AddPlayList(list);
    i_db.UpdateSelectedSource(list->GetID());
    i_db.SetCurSong(Song("A"));
    EXPECT_EQ(ui.i_refreshed, (std::vector<BW_ControlType>{kBW_PlayPause, kBW_Stop}));

    // Sorted by the song's name, the list is redrawn, not updated.
    list->GetSortSpec().Init(0x6e616d65, true); // 'name'
    i_db.RefreshCurSongIndicator();
    EXPECT_EQ(ui.i_invalidated, (std::vector<BW_ControlType>{kBW_Tracks}));

    // From a worker the queue changes and nothing is drawn.
    ui.i_refreshed.clear();
    OnWorker([&] { i_db.SetCurSong(Song("B")); });
    EXPECT_EQ(i_db.GetCurSong(), Song("B"));
    EXPECT_TRUE(ui.i_refreshed.empty());
    delete_CPlayLstP(list);
}

} // namespace
