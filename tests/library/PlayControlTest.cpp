// Playing from the library: the key, tempo and vocal channel of the playing
// item, the booking of a sung song, the transport's steps, double clicks,
// the LCD's temporary messages and reordering by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/CSpooler.h"
#include "display/CMessengerOverlay.h"
#include "files/ModifierKeys.h"
#include "files/ProcessGuards.h"
#include "foundation/FourCharCodes.h"
#include "library/RotationTestHome.h"
#include "songs/CSongMeta.h"
#include "stores/CMusicStore.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr unsigned long kNoSong = static_cast<unsigned long>(-1);
const UInt32 kKey_TimesSung = FourCC("tsng");

class PlayControl : public RotationTestHome {
protected:
    void SetUp() override {
        RotationTestHome::SetUp();
        i_prefs->SetValue("Auto play rotation", false);
        i_list = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, nullptr, kNewListID);
        i_db->AddPlayList(i_list);
        for (unsigned long id = 1; id <= 5; ++id) {
            i_db->AddSong(new TestSong, id);
            i_items.push_back(AddSongItem(i_list, id));
        }
        i_db->i_messengerP = &i_messenger;
    }
    void TearDown() override {
        i_db->i_messengerP = nullptr;
        i_db->i_curPlayListP = nullptr;
        delete_CPlayLstP(i_list);
        RotationTestHome::TearDown();
    }
    TestSong* Song(unsigned long id) { return static_cast<TestSong*>(i_db->GetSong_NoIdle(id)); }
    // The songs of a list in its manual order.
    static std::vector<unsigned long> Order(CPlayList* list) {
        std::vector<unsigned long> ids;
        for (long n = 0; n < long(list->size()); ++n) ids.push_back(list->GetIndSortedItem(n)->GetItemID());
        return ids;
    }
    // The list plays its item at the position (1-based), its song current.
    void Playing(CPlayList* list, CPlayListItem* item) {
        i_db->i_curPlayListP = list;
        list->SetCurPliP(item);
        i_db->SetCurSong(item ? item->GetSong(false) : nullptr);
    }
    void Select(CPlayList* list, std::vector<unsigned long> pliIDs) {
        SDB_Selection sel(list);
        for (unsigned long id : pliIDs) sel.Insert(id);
        i_db->SetSelection(sel);
    }
    // A singer with songs letter*100 + 1, + 2, ... in his Tonight list, in
    // the KJ rotation after the others.
    CSinger* AddSinger(char letter, int songs) {
        CSinger* singer = i_db->NewSinger(SuperString(std::string(1, letter).c_str()), true);
        for (int n = 1; n <= songs; ++n) {
            const unsigned long songID = (unsigned long)(letter)*100 + (unsigned long)n;
            if (!i_db->GetSong_NoIdle(songID)) i_db->AddSong(new TestSong, songID);
            AddSongItem(singer->GetPlayList(kSingerPL_Tonight), songID);
        }
        i_kj->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoSong, long(SDB_Index_NONE),
                       false);
        i_singers.push_back(singer);
        return singer;
    }
    CPlayListItem* KJItemOf(CSinger* singer) { return i_kj->GetPLItem(i_kj->GetPLI_ID(singer->GetSingerID())); }

    CPlayList* i_list = nullptr;
    std::vector<unsigned long> i_items;
    std::vector<CSinger*> i_singers;
    CMessengerOverlay i_messenger;
};

TEST_F(PlayControl, KeyAndTempoOfThePlayingItemAreClampedAndStoredOnIt) {
    struct Case {
        const char* what;
        float tempo;
        float tempoDelta;
        float tempoAfter;
        short pitch;
        short pitchDelta;
        short pitchAfter;
    };
    const Case cases[] = {
        {"up to the top", 1.45f, 0.1f, 1.5f, 5, 3, 6},
        {"down to the bottom", 0.55f, -0.1f, 0.5f, -6, -1, -6},
        {"inside", 1.0f, 0.1f, 1.1f, 2, -1, 1},
        {"reset", 1.3f, 0.0f, 1.0f, 4, 0, 0},
    };
    CPlayListItem* item = i_list->GetPLItem(i_items[0]);
    Playing(i_list, item);
    for (const Case& c : cases) {
        item->SetTempo(c.tempo);
        item->SetPitch(c.pitch);
        i_db->SetTempoDelta(c.tempoDelta);
        i_db->SetPitchDelta(c.pitchDelta);
        EXPECT_NEAR(i_db->GetTempo(), c.tempoAfter, 1e-4) << c.what;
        EXPECT_EQ(i_db->GetPitch(), c.pitchAfter) << c.what;
    }
    // The same vocal channel chosen twice turns suppression off.
    i_db->ToggleSuppressVocalTrack(23);
    EXPECT_EQ(int(i_db->GetVocalTrack()), 2);
    i_db->ToggleSuppressVocalTrack(24);
    EXPECT_EQ(int(i_db->GetVocalTrack()), 3);
    i_db->ToggleSuppressVocalTrack(24);
    EXPECT_EQ(int(i_db->GetVocalTrack()), 0);

    // Nothing plays: nothing changes and the getters answer the neutral values.
    item->SetTempo(1.2f);
    i_list->SetCurPliP(nullptr);
    i_db->SetTempoDelta(0.1f);
    i_db->SetPitchDelta(1);
    i_db->SetVocalTrack(KT_SuppressTrackType(1));
    EXPECT_EQ(i_db->GetTempo(), 1.0f);
    EXPECT_EQ(i_db->GetPitch(), 0);
    EXPECT_EQ(int(i_db->GetVocalTrack()), -1);
    EXPECT_NEAR(item->GetTempo(), 1.2f, 1e-4);
    i_db->i_curPlayListP = nullptr;
    EXPECT_EQ(i_db->GetTempo(), 1.0f);
}

TEST_F(PlayControl, ASingersKeyIsKeptPerSongInHisSettings) {
    CSinger* a = AddSinger('A', 2);
    CPlayList* tonight = a->GetPlayList(kSingerPL_Tonight);
    Playing(tonight, tonight->GetIndSortedItem(0));
    i_db->SetPitchDelta(2);
    EXPECT_EQ(a->GetPitch(6501), 2);
    EXPECT_EQ(Song(6501)->GetPitch(), 0) << "the song's own key stays";
    EXPECT_EQ(a->GetPitch(6502), 0);
}

TEST_F(PlayControl, ASungSongIsBookedOnceAHalfHourForItsSong) {
    CSinger* a = AddSinger('A', 2);
    CSinger* b = AddSinger('B', 1);
    (void)b;
    CPlayList* tonight = a->GetPlayList(kSingerPL_Tonight);
    CPlayListItem* first = tonight->GetIndSortedItem(0);
    Playing(tonight, first);
    TestSong* song = Song(6501);

    // Half way, with 90 % needed: nothing is booked.
    i_prefs->SetValue("Percent complete after which song is considered sung (0 to 100)", 90.0f);
    song->i_percent = 0.5f;
    EXPECT_FALSE(i_db->SongFinishedPlaying(nullptr));
    EXPECT_EQ(song->GetMeta()->GetAsInteger(kKey_TimesSung), 0);
    EXPECT_EQ(tonight->size(), 2u);

    // At its end: Tonight's head goes to History, both counts rise.
    song->i_percent = 0.95f;
    EXPECT_TRUE(i_db->SongFinishedPlaying(nullptr));
    EXPECT_EQ(song->GetMeta()->GetAsInteger(kKey_TimesSung), 1);
    EXPECT_EQ(a->GetTimesSung(6501), 1u);
    EXPECT_EQ(Order(tonight), (std::vector<unsigned long>{6502}));
    EXPECT_NE(a->GetSongFromHistory(6501), nullptr);

    // Sung again within the half hour: the singer's count, not the song's.
    CPlayListItem* again = tonight->GetPLItem(AddSongItem(tonight, 6501, 1));
    Playing(tonight, again);
    EXPECT_TRUE(i_db->SongFinishedPlaying(again));
    EXPECT_EQ(a->GetTimesSung(6501), 2u);
    EXPECT_EQ(song->GetMeta()->GetAsInteger(kKey_TimesSung), 1);
}

// Holds Option (Alt) for its scope.
class ScOptionKey : public CInputState {
public:
    ScOptionKey() : i_previous(SetInputState(this)) {}
    ~ScOptionKey() override { SetInputState(i_previous); }
    Qt::KeyboardModifiers QueryKeyboardModifiers() override { return Qt::AltModifier; }
    Qt::KeyboardModifiers KeyboardModifiers() override { return Qt::AltModifier; }

private:
    CInputState* i_previous;
};

TEST_F(PlayControl, OptionBooksASongStoppedBeforeItCountsAsSung) {
    CSinger* a = AddSinger('A', 2);
    CPlayList* tonight = a->GetPlayList(kSingerPL_Tonight);
    Playing(tonight, tonight->GetIndSortedItem(0));
    TestSong* song = Song(6501);
    i_prefs->SetValue("Percent complete after which song is considered sung (0 to 100)", 90.0f);
    song->i_percent = 0.5f;
    {
        ScOptionKey option;
        EXPECT_TRUE(i_db->SongFinishedPlaying(nullptr));
    }
    EXPECT_EQ(song->GetMeta()->GetAsInteger(kKey_TimesSung), 1);
    EXPECT_EQ(a->GetTimesSung(6501), 1u);
    EXPECT_EQ(Order(tonight), (std::vector<unsigned long>{6502}));
    EXPECT_NE(a->GetSongFromHistory(6501), nullptr);
}

TEST_F(PlayControl, TheTransportAsATable) {
    i_db->i_runClicksB = true;
    // Steps only select: no song is loaded here.
    i_db->i_playOnSelectB = false;
    CPlayListItem* third = i_list->GetPLItem(i_items[2]);

    // A control without an action does nothing.
    Playing(i_list, third);
    i_db->SimulateClick(BW_ControlType(5), true, false);
    EXPECT_EQ(i_db->GetCurSong(), Song(3));

    // Previous late in a song rewinds it.
    Song(3)->i_graphicsFile.i_pendingPackets = 300 * 30;
    i_db->SimulateClick(kBW_Previous, false, false);
    EXPECT_EQ(i_messenger.GetLastLine().text.std_str(), "Rewind: ");
    EXPECT_EQ(i_db->GetCurSong(), Song(3));
    EXPECT_EQ(i_list->GetCurPliP(), third);

    // Within its first 4 seconds it steps back.
    Song(3)->i_graphicsFile.i_pendingPackets = 300 * 2;
    i_db->SimulateClick(kBW_Previous, false, false);
    EXPECT_EQ(i_db->GetCurSong(), nullptr) << "the song is stopped";
    EXPECT_EQ(IdsOf(i_list->GetSelection()), (std::vector<unsigned long>{i_items[1]}));

    // Song repeat: a step forward comes back to the same item.
    i_prefs->SetValue("Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)", 2L);
    Playing(i_list, third);
    i_db->SimulateClick(kBW_Next, false, false);
    EXPECT_EQ(IdsOf(i_list->GetSelection()), (std::vector<unsigned long>{i_items[2]}));
    i_prefs->SetValue("Repeat setting (0=no repeat,1=playlist repeat,2=song repeat)", 0L);
}

// A song's playback stream as far as the song has been heard: read and size
// count the stream's float records, two a frame; the ring between the copy
// and the player holds a few seconds of them.
class StreamAt : public CSpooler {
public:
    StreamAt() : CSpooler(CAS_Spooler_RING) {}
    void At(double seconds, double length) {
        const auto records = [](double s) { return uint64_t(s * kFramesPerSecond) * 2; };
        EditProgress([&](CPW_ProgData& data) {
            data.size = records(length);
            data.read = records(seconds);
        });
    }
    unsigned long GetProgress() override { return static_cast<unsigned long>(GetProgData().read / 2); }
    unsigned long cas_size() override { return 1'000'000; }
};

// On a list of one item, Next while the song's stream has not been read to
// its end rewinds the song, however far into it the song is; read to its
// end, Next steps as on any list (stopping the song here).
TEST_F(PlayControl, NextOnAOneItemListRewindsUntilTheSongIsRead) {
    i_db->i_runClicksB = true;
    i_db->i_playOnSelectB = false;
    CPlayList* one = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, nullptr, kNewListID);
    i_db->AddPlayList(one);
    CPlayListItem* item = one->GetPLItem(AddSongItem(one, 1));
    // The song holds the stream (a stop lets it go); the test keeps its own
    // reference.
    auto* stream = new StreamAt;
    stream->Retain();
    Song(1)->i_audioP = stream;
    const struct {
        double seconds;
        bool rewinds;
    } cases[] = {{2, true}, {40, true}, {119, true}, {120, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        stream->At(c.seconds, 120);
        Playing(one, item);
        i_db->SimulateClick(kBW_Next, false, false);
        if (c.rewinds) {
            EXPECT_EQ(i_messenger.GetLastLine().text.std_str(), "Rewind: ");
            EXPECT_EQ(i_db->GetCurSong(), Song(1)) << "still playing";
        } else {
            EXPECT_EQ(i_db->GetCurSong(), nullptr) << "stopped for the step";
        }
    }
    EXPECT_EQ(Song(1)->i_audioP, nullptr) << "the stop let the stream go";
    if (Song(1)->i_audioP == stream) {
        Song(1)->i_audioP = nullptr;
        stream->Release();
    }
    stream->Release();
    i_db->i_curPlayListP = nullptr;
    delete_CPlayLstP(one);
}

TEST_F(PlayControl, StepsBackInTheKJRotation) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    i_db->i_runClicksB = true;
    i_db->i_playOnSelectB = false;
    CSinger* a = AddSinger('A', 2);
    CSinger* b = AddSinger('B', 2);
    i_db->Rebuild_Rotation_KJ(true);

    // At the first singer there is nothing before him.
    Playing(i_kj, KJItemOf(a));
    i_db->SimulateClick(kBW_Previous, false, false);
    EXPECT_EQ(i_db->Get_LCD_Message(false).std_str(), "Can't skip back to previous rotation");
    EXPECT_EQ(i_db->GetCurSong(), nullptr);

    // Elsewhere the previous singer gets the song he sang back at the top
    // of his Tonight list.
    CPlayList* aTonight = a->GetPlayList(kSingerPL_Tonight);
    a->SongFinished(6501, true);
    ASSERT_EQ(Order(aTonight), (std::vector<unsigned long>{6502}));
    KJItemOf(a)->SetSongID(6501);
    Playing(i_kj, KJItemOf(b));
    i_db->SimulateClick(kBW_Previous, false, false);
    EXPECT_EQ(Order(aTonight), (std::vector<unsigned long>{6501, 6502}));
}

TEST_F(PlayControl, ADoubleClickInAPlaylistDoesNothingWhileTheKJRotationPlays) {
    i_db->i_runClicksB = true;
    CSinger* a = AddSinger('A', 1);
    i_db->Rebuild_Rotation_KJ(true);
    Playing(i_kj, KJItemOf(a));
    i_db->DoubleClickedItem(i_list->GetPLItem(i_items[0]), true);
    EXPECT_EQ(i_db->i_curPlayListP, i_kj);
    EXPECT_EQ(i_db->GetCurSong(), Song(6501));
}

TEST_F(PlayControl, ATemporaryMessageClearsItselfAndOutlivesTheClearingOfItsLine) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    const SuperString second("second");
    i_db->LCD_Message(SuperString("Hello"), &second);
    EXPECT_EQ(i_db->Get_LCD_Message(false).std_str(), "Hello");
    EXPECT_EQ(i_db->Get_LCD_Message(true).std_str(), "second");
    // Line 1 cleared by another display: the message comes back.
    i_db->Set_LCD_Message(SuperString(), false);
    EXPECT_EQ(i_db->Get_LCD_Message(false).std_str(), "Hello");
    ASSERT_TRUE(PumpUntil([&] { return i_db->Get_LCD_Message(false).empty(); }, 30.0));
    EXPECT_TRUE(i_db->Get_LCD_Message(true).empty());
    EXPECT_TRUE(i_db->Get_LCD_MessageRef(false, true).empty());
    // Once cleared, an emptied line 1 stays empty.
    i_db->Set_LCD_Message(SuperString(), false);
    EXPECT_TRUE(i_db->Get_LCD_Message(false).empty());
}

TEST_F(PlayControl, ReorderingMovesTheSelectionBesideItsTarget) {
    struct Case {
        const char* what;
        std::vector<int> selected; // positions 1..5
        int onto;
        std::vector<unsigned long> order;
    };
    const Case cases[] = {
        {"down onto the last", {2, 3}, 5, {1, 4, 5, 2, 3}},
        {"up onto the first", {4, 5}, 1, {4, 5, 1, 2, 3}},
        {"one down one place", {1}, 2, {2, 1, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Back to 1..5.
        for (unsigned long id = 1; id <= 5; ++id)
            i_list->ReorderSong1(i_list->GetPLItem(i_items[id - 1])->GetIndex_Sort1(), long(id) == 5 ? 6 : long(id));
        ASSERT_EQ(Order(i_list), (std::vector<unsigned long>{1, 2, 3, 4, 5})) << c.what;
        std::vector<unsigned long> pliIDs;
        for (int position : c.selected) pliIDs.push_back(i_items[size_t(position - 1)]);
        Select(i_list, pliIDs);
        EXPECT_TRUE(i_db->ReorderPlayListItem(i_list, i_items[size_t(c.onto - 1)], long(SDB_Index_NONE),
                                              long(SDB_Index_NONE), false))
            << c.what;
        EXPECT_EQ(Order(i_list), c.order) << c.what;
    }
}

TEST_F(PlayControl, ThePlayingSongKeepsItsPlaceInItsTonightList) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    CSinger* a = AddSinger('A', 3);
    i_db->Rebuild_Rotation_KJ(true);
    CPlayList* tonight = a->GetPlayList(kSingerPL_Tonight);
    Playing(i_kj, KJItemOf(a));
    Song(6501)->SetLoadState(3);

    // Moving the playing song is refused.
    Select(tonight, {tonight->GetIndSortedItem(0)->GetPLI_ID()});
    EXPECT_FALSE(i_db->ReorderPlayListItem(tonight, tonight->GetIndSortedItem(2)->GetPLI_ID(),
                                           long(SDB_Index_NONE), long(SDB_Index_NONE), false));
    EXPECT_EQ(i_db->Get_LCD_Message(false).std_str(), "Can't re-order the currently playing song");
    EXPECT_EQ(Order(tonight), (std::vector<unsigned long>{6501, 6502, 6503}));
    // The others move.
    Select(tonight, {tonight->GetIndSortedItem(2)->GetPLI_ID()});
    EXPECT_TRUE(i_db->ReorderPlayListItem(tonight, tonight->GetIndSortedItem(1)->GetPLI_ID(),
                                          long(SDB_Index_NONE), long(SDB_Index_NONE), false));
    EXPECT_EQ(Order(tonight), (std::vector<unsigned long>{6501, 6503, 6502}));
    Song(6501)->SetLoadState(0);
}

TEST_F(PlayControl, TheIndexFormMovesOneItemAndRebuildsTheRotations) {
    CSinger* a = AddSinger('A', 3);
    CPlayList* tonight = a->GetPlayList(kSingerPL_Tonight);
    i_kj->SetTonightIndex(2);
    i_db->i_rebuildOrder.clear();
    EXPECT_TRUE(i_db->ReorderPlayListItem(tonight, SDB_kUninitializedID, 2, 0, true));
    EXPECT_EQ(Order(tonight), (std::vector<unsigned long>{6503, 6501, 6502}));
    EXPECT_EQ(i_kj->GetTonightIndex(), 0);
    EXPECT_EQ(i_db->i_rebuildOrder, (std::vector<std::string>{"KJ", "Audience"}));
    // No item at the index: nothing moves.
    EXPECT_FALSE(i_db->ReorderPlayListItem(tonight, SDB_kUninitializedID, -1, 0, true));
}


// A store that lets its samples play or not.
class SampleStore : public CMusicStore {
public:
    bool PlaySample(CSong* song) override {
        i_asked.push_back(song);
        return i_allowB;
    }
    bool i_allowB = false;
    std::vector<CSong*> i_asked;
};

// A song of a store, with a library song to play in its place when given.
class StoreSong : public TestSong {
public:
    bool Is_In_MusicStore() override { return i_inStoreB; }
    CMusicStore* GetMusicStore(bool) override { return i_storeP; }
    CSong* SubstituteSong(bool, bool) override { return i_substituteP; }
    bool i_inStoreB = true;
    CMusicStore* i_storeP = nullptr;
    CSong* i_substituteP = this;
};

int s_beeps = 0;

TEST_F(PlayControl, AStoreSongAsksItsStoreForASampleAndMayPlayASubstitute) {
    SetSysBeep([] { ++s_beeps; });
    CPlayList* storeList = new_CPlayLstP(i_db.get(), SDB_SourceType(kSourceDB_MUSIC_STORE_FIRST), nullptr, kNewListID);
    i_db->AddPlayList(storeList);
    auto* song = new StoreSong;
    auto* other = new StoreSong;
    i_db->AddSong(song, 700);
    i_db->AddSong(other, 701);
    const unsigned long itemID = AddSongItem(storeList, 700);
    SampleStore store;
    i_db->i_curPlayListP = storeList;

    // A song the store will not sample: nothing plays.
    song->i_storeP = &store;
    i_db->PlaySong(itemID, true, nullptr);
    EXPECT_EQ(store.i_asked, (std::vector<CSong*>{song}));
    EXPECT_EQ(i_db->GetCurSong(), nullptr);
    // Without a store: a beep, nothing plays.
    song->i_storeP = nullptr;
    i_db->PlaySong(itemID, true, nullptr);
    EXPECT_EQ(s_beeps, 1);
    EXPECT_EQ(i_db->GetCurSong(), nullptr);

    // A song to play in its place: the store song points at it and the
    // store is asked about that one.
    song->i_substituteP = other;
    other->i_storeP = &store;
    other->i_songDict.SetValue("substitute", 1L);
    store.i_asked.clear();
    i_db->PlaySong(itemID, true, nullptr);
    EXPECT_EQ(store.i_asked, (std::vector<CSong*>{other}));
    EXPECT_NE(song->i_songDict.GetValue("substitute"), nullptr);
    EXPECT_EQ(other->i_songDict.GetValue("substitute"), nullptr);
    // Nothing to play in its place: nothing plays, nothing is asked.
    song->i_substituteP = nullptr;
    store.i_asked.clear();
    i_db->PlaySong(itemID, true, nullptr);
    EXPECT_TRUE(store.i_asked.empty());
    EXPECT_EQ(i_db->GetCurSong(), nullptr);

    SetSysBeep(nullptr);
    i_db->i_curPlayListP = nullptr;
    delete_CPlayLstP(storeList);
}

} // namespace
