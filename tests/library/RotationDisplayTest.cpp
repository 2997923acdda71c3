// The rotation shown to the room: the coming entries (keeping the current
// one for a while, passing songless singers by), the messenger line and its
// looping, and the rotation screen going up and down.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "display/CMessengerOverlay.h"
#include "display/CShowScreenOverlay.h"
#include "library/RotationTestHome.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class RotationDisplay : public RotationTestHome {
protected:
    void SetUp() override {
        RotationTestHome::SetUp();
        i_db->i_messengerP = &i_messenger;
        i_prefs->SetValue("Messenger Rotation Template", "[nick]");
        i_prefs->SetValue("How long to keep curent song in rotation screen (seconds)", 15.0f);
        i_prefs->SetValue("Messenger Rotation size", 3);
        i_prefs->SetValue("Loop Messenger", false);
        i_prefs->SetValue("Loop Messenger Rotation", false);
    }
    void TearDown() override {
        i_db->i_messengerP = nullptr;
        RotationTestHome::TearDown();
    }

    // Singers in KJ order, each with so many songs; the rotations rebuilt
    // with the first singer on turn and the KJ rotation playing.
    void Rotate(const std::vector<std::pair<const char*, int>>& singers) {
        unsigned long songID = 100;
        for (auto [name, songs] : singers) {
            CSinger* singer = i_db->NewSinger(SuperString(name), true);
            for (int n = 0; n < songs; ++n) {
                i_db->AddSong(new TestSong, ++songID);
                AddSongItem(singer->GetPlayList(kSingerPL_Tonight), songID);
            }
            i_kj->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER,
                           static_cast<unsigned long>(-1), long(SDB_Index_NONE), false);
        }
        i_kj->SetCurPliP(i_kj->GetIndSortedItem(0));
        i_db->Rebuild_Rotation_Both(false);
        i_db->SetPlayingPlayList(i_kj);
    }
    std::vector<std::string> Upcoming(short count, bool skipFirst) {
        std::vector<CPlayListItem*> items;
        i_db->GetRotationList(count, &items, skipFirst);
        std::vector<std::string> names;
        for (CPlayListItem* item : items) names.push_back(item->GetString().std_str());
        return names;
    }
    std::string Line() { return i_messenger.GetLastLine().text.std_str(); }

    CMessengerOverlay i_messenger;
};

TEST_F(RotationDisplay, TheComingEntries) {
    Rotate({{"Ann", 1}, {"Bob", 1}, {"Cy", 1}});
    // Nothing loaded: the audience rotation from its first entry.
    EXPECT_EQ(Upcoming(10, false), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    ASSERT_NE(i_db->GetNextSong(), nullptr);
    EXPECT_EQ(i_db->GetNextSong()->GetString().std_str(), "Bob");

    // A song playing: the current singer stays listed for the keep time.
    auto* song = new TestSong;
    i_db->AddSong(song, 900);
    i_db->SetCurSong(song);
    song->i_played = 14.9;
    EXPECT_EQ(Upcoming(2, false), (std::vector<std::string>{"Ann", "Bob"}));
    song->i_played = 15;
    EXPECT_EQ(Upcoming(2, false), (std::vector<std::string>{"Bob", "Cy"}));
    i_db->ShowMessengerRotation(false);
    EXPECT_EQ(Line(), "Next: 1) Bob, 2) Cy");
    const CMessengerOverlay::Line line = i_messenger.GetLastLine();
    EXPECT_EQ(line.h, 10);
    EXPECT_EQ(line.v, -1);
    EXPECT_EQ(line.size, 20);
    EXPECT_EQ(line.style, 0);
    EXPECT_EQ(Upcoming(5, true), (std::vector<std::string>{"Bob", "Cy"}));
}

TEST_F(RotationDisplay, ASongLessSingerUsesUpHisPlace) {
    i_prefs->SetValue("Singer with no song still gets listed in Rotation", true);
    Rotate({{"Ann", 1}, {"Bob", 0}, {"Cy", 1}});
    i_db->ShowMessengerRotation(false);
    EXPECT_EQ(Line(), "Next: 1) Ann, 2) Bob, 3) Cy");
    i_prefs->SetValue("Singer with no song still gets listed in Rotation", false);
    i_db->ShowMessengerRotation(false);
    EXPECT_EQ(Line(), "Next: 1) Ann, 2) Cy");
}

TEST_F(RotationDisplay, TheMessengerRotationLoops) {
    Rotate({{"Ann", 1}, {"Bob", 1}});
    struct Step {
        bool loopMessenger;
        bool toggle;
        std::string line;
        short style;
        bool loopAfter;
    };
    const Step steps[] = {
        {true, true, "Next: 1) Ann, 2) Bob", 512, true}, // switched on: the line loops
        {true, false, "Next: 1) Ann, 2) Bob", 512, true},
        {true, true, "", 0, false}, // switched off: the looping line gives way
        {false, true, "Next: 1) Ann, 2) Bob", 0, false},
        {false, false, "Next: 1) Ann, 2) Bob", 0, false},
    };
    for (const Step& step : steps) {
        i_prefs->SetValue("Loop Messenger", step.loopMessenger);
        i_db->ShowMessengerRotation(step.toggle);
        EXPECT_EQ(Line(), step.line);
        EXPECT_EQ(i_messenger.GetLastLine().style, step.style);
        EXPECT_EQ(i_prefs->GetAs_Bool("Loop Messenger Rotation"), step.loopAfter);
    }
    // Nothing coming: nothing printed.
    RecordingPresenter assertions; // no list to play
    i_messenger.print(0, 0, "before", 1, 0);
    i_db->SetPlayingPlayList(nullptr);
    i_kj->SetCurPliP(nullptr);
    i_audience->SetCurPliP(nullptr);
    i_db->ShowMessengerRotation(false);
    EXPECT_EQ(Line(), "before");
}

TEST_F(RotationDisplay, TheRotationScreenGoesUpAndDown) {
    Rotate({{"Ann", 1}, {"Bob", 1}});
    i_prefs->SetValue("Rotation Screen Template", "Rotation");
    EXPECT_TRUE(i_db->GetShowingTemplateName().empty());
    i_db->HideTemplate(); // no show screen yet: nothing
    s_invalidated.clear();

    i_db->ToggleRotation();
    ASSERT_NE(i_db->i_showScreenP, nullptr);
    EXPECT_TRUE(i_db->i_showScreenP->IsUp());
    EXPECT_EQ(i_db->GetShowingTemplateName().std_str(), "Rotation");
    EXPECT_EQ(i_db->i_showScreenP->GetParams().i_items.size(), 2u);
    EXPECT_TRUE(s_invalidated.empty()); // a new layer draws itself
    i_db->ToggleRotation();
    EXPECT_FALSE(i_db->i_showScreenP->IsUp());
    EXPECT_EQ(s_invalidated, (std::vector<int>{0, 9}));
    i_db->ToggleRotation();
    EXPECT_TRUE(i_db->i_showScreenP->IsUp());
    i_db->HideTemplate();
    EXPECT_FALSE(i_db->i_showScreenP->IsUp());

    // Another card takes the place of the one up.
    i_db->ToggleRotation();
    i_db->ShowTemplate(SuperString("Message"), SuperString("Last call"));
    EXPECT_TRUE(i_db->i_showScreenP->IsUp());
    EXPECT_EQ(i_db->GetShowingTemplateName().std_str(), "Message");
    EXPECT_EQ(i_db->i_showScreenP->GetParams().i_text.std_str(), "Last call");
}

} // namespace
