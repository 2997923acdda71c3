// The singer rotation: the KJ and audience rebuilds as a table of singers
// and their Tonight lists, joining and leaving, starting to play when the
// audience rotation fills, manual rotation and the singers' presence.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "library/RotationTestHome.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Converting -1 gives the largest unsigned long; AddSinger gives it to each singer's KJ item as
// its song, and Label compares GetSongID against it to leave the number off.
constexpr unsigned long kNoSong = static_cast<unsigned long>(-1);

class Rotation : public RotationTestHome {
protected:
    // Auto play stays off here so that a rebuild which fills the audience rotation clicks nothing;
    // only the auto play test turns it back on.
    void SetUp() override {
        RotationTestHome::SetUp();
        i_prefs->SetValue("Auto play rotation", false);
    }
    void TearDown() override {
        // i_manual is set only by the tests that make the manual rotation; in every other test it
        // is still nullptr here.
        i_db->i_manualRotationB = false;
        delete_CPlayLstP(i_manual);
        RotationTestHome::TearDown();
    }

    // A singer with songs letter*100 + 1, + 2, ... in his Tonight list, in
    // the KJ rotation after the others.
    CSinger* AddSinger(char letter, int songs) {
        // i_letters maps the singer ID to his letter; KJ items carry the singer ID as their item
        // ID, which is how Label names them.
        CSinger* singer = i_db->NewSinger(SuperString(std::string(1, letter).c_str()), true);
        i_letters[singer->GetSingerID()] = letter;
        for (int n = 1; n <= songs; ++n) {
            // For example, 'B' is 66, so B's songs are 6601, 6602 and so on, and Label turns 6602
            // into "B2".
            const unsigned long songID = (unsigned long)(letter)*100 + (unsigned long)n;
            // RemoveSingers deletes singers but not songs, so a later case that adds the same
            // letter again reuses the songs already in the library.
            if (!i_db->GetSong_NoIdle(songID)) i_db->AddSong(new TestSong, songID);
            AddSongItem(singer->GetPlayList(kSingerPL_Tonight), songID);
        }
        // The item carries kNoSong; the songs the tests expect on KJ items come from a later
        // rebuild.
        i_kj->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoSong,
                       long(SDB_Index_NONE), false);
        return singer;
    }
    CPlayListItem* KJItemOf(CSinger* singer) {
        // Answers nullptr once the singer has left the rotation, which the leaving and presence
        // tests rely on.
        return i_kj->GetPLItem(i_kj->GetPLI_ID(singer->GetSingerID()));
    }
    // "B1" for B's first song, "B" without a song.
    std::string Label(CPlayListItem* item) {
        // operator[] inserts a '\0' letter for an item ID that i_letters does not hold.
        std::string label(1, i_letters[item->GetItemID()]);
        const unsigned long songID = item->GetSongID(true);
        if (songID != kNoSong) label += std::to_string(songID % 100);
        return label;
    }
    std::vector<std::string> Labels(CPlayList* list) {
        std::vector<std::string> labels;
        // Goes by sorted index, so the labels follow the rotation's displayed order and not the
        // order of insertion.
        for (long n = 0; n < long(list->size()); ++n) labels.push_back(Label(list->GetIndSortedItem(n)));
        return labels;
    }
    void RemoveSingers() {
        // GetSinger is checked first, so a singer the library no longer holds is skipped.
        for (auto& [id, letter] : i_letters)
            if (CSinger* singer = i_db->GetSinger(id)) delete singer;
        i_letters.clear();
        // Resets the Tonight index so that the next case starts again at each singer's first song.
        i_kj->SetTonightIndex(0);
    }

    CPlayList* i_manual = nullptr;
    std::map<unsigned long, char> i_letters;
};

TEST_F(Rotation, RebuildsAsATable) {
    using Labels_t = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<std::pair<char, int>> singers; // KJ order, songs in Tonight
        char current;                              // 0: none
        UInt16 tonightIndex;
        bool withoutSong;
        Labels_t kj;
        Labels_t audience;
    };
    // In the first case the audience starts with B, who is on turn, then E and A; the second round
    // has only E2 and A2 because B has one song, and the third only E3. In "an empty Tonight" E
    // stays in the KJ rotation without a song but is left out of the audience rotation, since
    // singers without a song are not listed.
    const Case cases[] = {
        {"B on turn",
         {{'A', 2}, {'B', 1}, {'E', 3}},
         'B',
         0,
         false,
         // A has had his turn: his item keeps what it had (his Tonight
         // list, edited, rebuilt the rotation before B was on turn).
         {"A1", "B1", "E1"},
         {"B1", "E1", "A1", "E2", "A2", "E3"}},
        {"B on turn, singers without a song listed",
         {{'A', 2}, {'B', 1}, {'E', 3}},
         'B',
         0,
         true,
         {"A1", "B1", "E1"},
         {"B1", "E1", "A1", "B", "E2", "A2", "B", "E3", "A", "B", "E", "A"}},
        {"nobody on turn",
         {{'A', 2}, {'B', 1}, {'E', 3}},
         0,
         0,
         false,
         {"A1", "B1", "E1"},
         {"A1", "B1", "E1", "A2", "E2", "E3"}},
        {"B on turn at his second song",
         {{'A', 2}, {'B', 2}, {'E', 3}},
         'B',
         1,
         false,
         {"A1", "B2", "E1"},
         {"B2", "E1", "A1", "E2", "A2", "E3"}},
        {"an empty Tonight",
         {{'A', 2}, {'B', 1}, {'E', 0}},
         0,
         0,
         false,
         {"A1", "B1", "E"},
         {"A1", "B1", "A2"}},
        {"no singers", {}, 0, 0, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_prefs->SetValue("Singer with no song still gets listed in Rotation", c.withoutSong);
        for (auto [letter, songs] : c.singers) {
            CSinger* singer = AddSinger(letter, songs);
            // Making the singer's KJ item current puts him on turn.
            if (letter == c.current) i_kj->SetCurPliP(KJItemOf(singer));
        }
        // Set once per case, after all singers are in; only the fourth case uses a non-zero index,
        // which puts B at his second song.
        i_kj->SetTonightIndex(c.tonightIndex);
        // Cleared so that only this rebuild's push events are counted: exactly one, the value 6.
        s_pushes.clear();
        i_db->Rebuild_Rotation_Both(true);
        EXPECT_EQ(Labels(i_kj), c.kj);
        EXPECT_EQ(Labels(i_audience), c.audience);
        EXPECT_EQ(i_audience->GetCurPliP(), i_audience->GetIndSortedItem(0));
        EXPECT_EQ(s_pushes, std::vector<int>{6});
        // Each case starts with no singers; the next case's AddSinger builds the KJ rotation
        // again.
        RemoveSingers();
    }
}

TEST_F(Rotation, ANewSingerJoinsByTheRotationType) {
    struct Case {
        const char* what;
        bool lessDumb;
        int onTurn; // 1-based position of the current singer, 0: none
        long expected;
        std::vector<std::string> audience;
    };
    // Under the less dumb type the newcomer sings last in the cycle under way: with C on turn the
    // cycle is C, D, A, B, so N takes sort index 3, just before C. The dumb type always puts him
    // at the end of the KJ order, which shows as C1 D1 N1 A1 B1 from C's turn.
    const Case cases[] = {
        // He sings last in the cycle under way.
        {"less dumb, third singer on turn: before him", true, 3, 3, {"C1", "D1", "A1", "B1", "N1"}},
        {"less dumb, first singer on turn: at the end", true, 1, 5, {"A1", "B1", "C1", "D1", "N1"}},
        {"less dumb, nobody on turn: at the end", true, 0, 5, {"A1", "B1", "C1", "D1", "N1"}},
        {"dumb: at the end", false, 3, 5, {"C1", "D1", "N1", "A1", "B1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_prefs->SetValue("Rotation Type: false: dumb, true: less dumb", c.lessDumb);
        std::vector<CSinger*> singers;
        for (char letter : {'A', 'B', 'C', 'D'}) singers.push_back(AddSinger(letter, 1));
        if (c.onTurn) i_kj->SetCurPliP(KJItemOf(singers[size_t(c.onTurn - 1)]));
        CSinger* newcomer = i_db->NewSinger(SuperString("N"), true);
        i_letters[newcomer->GetSingerID()] = 'N';
        // N's song is A's first song (6501), since only AddSinger adds songs to the library; his
        // label is still "N1", because Label takes the letter from i_letters and the number from
        // the song ID modulo 100.
        AddSongItem(newcomer->GetPlayList(kSingerPL_Tonight), 'A' * 100 + 1);

        s_pushes.clear();
        i_db->AddSingerToRotation(newcomer->GetSingerID());
        ASSERT_NE(KJItemOf(newcomer), nullptr);
        EXPECT_EQ(KJItemOf(newcomer)->GetIndex_Sort1(), c.expected);
        EXPECT_EQ(Labels(i_audience), c.audience);
        EXPECT_EQ(s_pushes, std::vector<int>{6});
        // A second join leaves him where he is.
        i_db->AddSingerToRotation(newcomer->GetSingerID());
        // Still five items: the second join adds no duplicate.
        EXPECT_EQ(i_kj->size(), 5u);
        RemoveSingers();
    }
}

TEST_F(Rotation, LeavingWhileOnTurnStopsTheSongAndMovesOn) {
    CSinger* a = AddSinger('A', 1);
    CSinger* b = AddSinger('B', 1);
    CSinger* e = AddSinger('E', 1);
    i_kj->SetCurPliP(KJItemOf(b));
    i_db->Rebuild_Rotation_Both(false);
    // The KJ rotation is the playing list and B's song is the current song, as if B were singing.
    i_db->SetPlayingPlayList(i_kj);
    i_db->SetCurSong(i_db->GetSong_NoIdle('B' * 100 + 1));

    // Someone else leaving changes neither the song nor the turn.
    i_db->RemoveSingerFromRotation(a->GetSingerID());
    EXPECT_EQ(KJItemOf(a), nullptr);
    EXPECT_NE(i_db->GetCurSong(), nullptr);
    EXPECT_EQ(i_kj->GetCurPliP(), KJItemOf(b));
    EXPECT_EQ(Labels(i_audience), (std::vector<std::string>{"B1", "E1"}));

    // B is on turn, so his leaving stops the song and passes the turn to E, the singer after him.
    i_db->RemoveSingerFromRotation(b->GetSingerID());
    EXPECT_EQ(i_db->GetCurSong(), nullptr);
    EXPECT_EQ(KJItemOf(b), nullptr);
    EXPECT_EQ(i_kj->GetCurPliP(), KJItemOf(e));
    EXPECT_EQ(Labels(i_audience), (std::vector<std::string>{"E1"}));
}

TEST_F(Rotation, AutoPlayOnlyWhenARebuildFillsAnEmptyAudienceRotation) {
    struct Case {
        const char* what;
        bool autoPlay;
        bool playing;
        size_t clicks;
    };
    const Case cases[] = {
        {"on, nothing playing", true, false, 1},
        {"off", false, false, 0},
        {"on, a song playing", true, true, 0},
    };
    // Each case adds a fresh song, 901 to 903, so no ID meets AddSinger's 6501.
    unsigned long songID = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_prefs->SetValue("Auto play rotation", c.autoPlay);
        auto* song = new TestSong;
        i_db->AddSong(song, ++songID);
        if (c.playing) {
            song->SetPaused(false);
            i_db->SetCurSong(song);
        }
        // No list is playing before the rebuild, so any click comes from the rebuild alone.
        i_db->SetPlayingPlayList(nullptr);
        i_db->i_clicks.clear();
        AddSinger('A', 1);
        i_db->Rebuild_Rotation_Audience(false);
        // The count covers both rebuilds: only the first finds the audience rotation empty, so at
        // most one click is made.
        i_db->Rebuild_Rotation_Audience(false); // no longer empty
        ASSERT_EQ(i_db->i_clicks.size(), c.clicks);
        if (c.clicks) {
            EXPECT_EQ(i_db->i_clicks[0], (TestLibrary::Click{kBW_Next, true, false}));
            EXPECT_EQ(i_db->GetPlayingPlayList(true), i_kj);
        }
        // Clears the current song so that the next case starts with nothing playing.
        i_db->SetCurSong(nullptr);
        RemoveSingers();
    }
}

TEST_F(Rotation, ManualRotationHoldsTheRulesAndTogglesBack) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    // A second call must hand back the same list rather than make another.
    i_db->Ensure_Proper_Manual_Rotation();
    i_manual = i_db->GetPlayListOfType(kSourceDB_MANUAL_ROTATION);
    ASSERT_NE(i_manual, nullptr);
    i_db->Ensure_Proper_Manual_Rotation();
    EXPECT_EQ(i_db->GetPlayListOfType(kSourceDB_MANUAL_ROTATION), i_manual);
    // Before the toggle the window shows both rotations as its sources.
    ui.i_sources = {i_audience->GetID(), i_kj->GetID()};

    CSinger* a = AddSinger('A', 2);
    CSinger* b = AddSinger('B', 1);
    i_db->Rebuild_Rotation_Both(false);
    // A snapshot of both rotations, taken before manual rotation is on, to compare against later.
    const std::vector<std::string> kj = Labels(i_kj), audience = Labels(i_audience);

    i_db->ToggleManualRotation(false);
    EXPECT_TRUE(i_db->i_manualRotationB);
    EXPECT_EQ(i_db->GetManualRotationPlaylist(), i_manual);
    EXPECT_EQ(ui.i_sources, (std::set<unsigned long>{i_manual->GetID()}));
    s_pushes.clear();
    // While manual rotation is on, none of these four steps changes either rotation or sends a
    // push event.
    AddSongItem(b->GetPlayList(kSingerPL_Tonight), 'A' * 100 + 1);
    i_db->Rebuild_Rotation_Both(true);
    i_db->AddSingerToRotation(i_db->NewSinger(SuperString("C"), true)->GetSingerID());
    i_db->RemoveSingerFromRotation(a->GetSingerID());
    EXPECT_EQ(Labels(i_kj), kj);
    EXPECT_EQ(Labels(i_audience), audience);
    EXPECT_TRUE(s_pushes.empty());

    i_db->ToggleManualRotation(false);
    EXPECT_FALSE(i_db->i_manualRotationB);
    EXPECT_EQ(i_db->GetManualRotationPlaylist(), nullptr);
    EXPECT_EQ(ui.i_sources, (std::set<unsigned long>{i_audience->GetID(), i_kj->GetID()}));
    // Applying the state only takes the other state's lists away.
    ui.i_sources.insert(i_manual->GetID());
    // Passing true does not flip the flag: afterwards the sources match the non-manual state.
    i_db->ToggleManualRotation(true);
    EXPECT_EQ(ui.i_sources, (std::set<unsigned long>{i_audience->GetID(), i_kj->GetID()}));
}

TEST_F(Rotation, PresenceFollowsTheRotation) {
    // Made without AddSinger, so he starts outside the KJ rotation; his song is added to the
    // library only after his Tonight item.
    CSinger* a = i_db->NewSinger(SuperString("A"), true);
    i_letters[a->GetSingerID()] = 'A';
    AddSongItem(a->GetPlayList(kSingerPL_Tonight), 'A' * 100 + 1);
    i_db->AddSong(new TestSong, 'A' * 100 + 1);

    // Here tonight joins the rotation, gone leaves it.
    a->SetPresent(true);
    ASSERT_NE(KJItemOf(a), nullptr);
    EXPECT_EQ(Labels(i_audience), (std::vector<std::string>{"A1"}));
    a->SetPresent(false);
    EXPECT_EQ(KJItemOf(a), nullptr);
    EXPECT_TRUE(Labels(i_audience).empty());

    // A present singer outside the rotation is marked absent.
    CSinger* b = AddSinger('B', 1);
    // With callbacks suppressed he becomes present without joining the rotation, which gives the
    // present singer outside the rotation.
    a->GetMeta()->i_suppressCBB = true;
    a->SetPresent(true);
    a->GetMeta()->i_suppressCBB = false;
    i_db->MarkSingersProperlyHere();
    EXPECT_FALSE(a->GetPresent());
    EXPECT_FALSE(b->GetPresent()); // the rotation never makes one present

    // With manual rotation a singer with a song there is present.
    i_db->Ensure_Proper_Manual_Rotation();
    i_manual = i_db->GetPlayListOfType(kSourceDB_MANUAL_ROTATION);
    // The flag is set directly rather than through ToggleManualRotation, so no user interface is
    // involved.
    i_db->i_manualRotationB = true;
    AddSongItem(b->GetPlayList(kSingerPL_Tonight), 'B' * 100 + 2); // goes to the manual rotation
    i_db->MarkSingersProperlyHere();
    EXPECT_TRUE(b->GetPresent());
    EXPECT_FALSE(a->GetPresent());
}

} // namespace
