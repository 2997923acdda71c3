// The sources tree's questions to a list: the order of sibling rows, the
// children, the open state and text styles, the sort-to-top mark; the
// bad-song lists that keep themselves; and a singer marked here or not by
// his Tonight list.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "playlists/TrackTableUi.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// Tests how playlists answer the sources tree: their order under Compare with the source column,
// their rank, their children, their open state and text styles, the self-organizing bad-song
// lists, and how a singer's Tonight list marks the singer as present. The Sources fixture gives
// the database its library folder and installs a TrackTableUi that stays in place from SetUp until
// TearDown. Presence builds on it with a singer, Dee, and her Tonight list, and each test sets the
// two presence preferences through Prefs.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The column that Compare is asked to order by in every test here.
constexpr UInt32 kSource = FourCC("SRCE");
// Preference keys that Prefs sets as booleans; the first governs marking a singer absent and the
// second marking a singer here.
constexpr const char* kMarkAbsent = "Automatically mark singer as NOT here when no songs in 'Tonight'";
constexpr const char* kMarkPresent = "Automatically mark singer as here when editing 'Tonight'";

class Sources : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        FSRef folder;
        // GetLibraryFolder must succeed, and its folder is stored on the database before any list
        // is made.
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_db->i_libraryFolder = folder;
        // Installed after the base SetUp and removed before the base TearDown.
        CSongDatabase::SetUi(&i_ui);
    }
    void TearDown() override {
        CSongDatabase::SetUi(nullptr);
        VenueTestHome::TearDown();
    }
    // The true argument is passed through to NewSinger; the result may be null, so tests assert on
    // it.
    CSinger* NewSinger(const char* name) { return i_db->NewSinger(SuperString(name), true); }
    static std::vector<CPlayList*> Sorted(std::vector<CPlayList*> lists) {
        // A negative Compare answer puts a first; std::sort needs Compare to be a strict weak
        // order, and the test checks the pairwise half of that.
        std::sort(lists.begin(), lists.end(), [](CPlayList* a, CPlayList* b) { return a->Compare(b, kSource) < 0; });
        return lists;
    }
    static std::vector<std::string> Names(const std::vector<CPlayList*>& lists) {
        std::vector<std::string> names;
        for (CPlayList* list : lists) names.push_back(list->GetName().std_str());
        return names;
    }

    TrackTableUi i_ui;
};

TEST_F(Sources, SiblingRowsInTheirOrder) {
    CPlayList* rotation = NewList(kSourceDB_ROTATION, nullptr);
    CPlayList* manual = NewList(kSourceDB_MANUAL_ROTATION, nullptr);
    CPlayList* stores = NewList(kSourceDB_MUSIC_STORES, nullptr);
    CPlayList* ownIcon = NewList(kSourceDB_OWN_ICON, "Own Icon");
    CPlayList* cd = NewList(kSourceDB_CD, "Disc");
    CPlayList* older = NewList(kSourceDB_SMART, "Smart");
    CPlayList* ten = NewList(kSourceDB_PLAYLIST, "List 10");
    CPlayList* two = NewList(kSourceDB_PLAYLIST, "List 2");
    CPlayList* alpha = NewList(kSourceDB_PLAYLIST, "alpha");
    CPlayList* zed = NewList(kSourceDB_PLAYLIST, "Zed");
    CPlayList* twin = NewList(kSourceDB_PLAYLIST, "Twin A");
    CPlayList* twin2 = NewList(kSourceDB_PLAYLIST, "Twin B");
    // Two lists of one name keep the order of their IDs.
    twin->GetDisc().title = SuperString("Twin");
    // The two titles differ only in case, so Compare counts them as one name.
    twin2->GetDisc().title = SuperString("twin");
    ASSERT_LT(twin->GetID(), twin2->GetID());
    // Sort-to-top moves Zed up to just after the fixed kinds of list and also makes it italic.
    zed->SetSortToTop(true);
    EXPECT_TRUE(zed->GetSortToTop());
    EXPECT_TRUE(zed->IsItalic());
    EXPECT_FALSE(alpha->IsItalic());

    // The input is shuffled so the result cannot come from insertion order. Playlists come last,
    // ordered by name with case ignored (alpha before List 2) and numbers compared as numbers
    // (List 2 before List 10).
    const std::vector<CPlayList*> sorted = Sorted({twin2, ten, older, i_venue, alpha, cd, two, stores, i_kj, zed,
                                                   ownIcon, twin, rotation, i_library, manual});
    const std::vector<CPlayList*> expected{i_library, manual, rotation, i_kj, stores, zed, i_venue, ownIcon,
                                           cd, older, alpha, two, ten, twin, twin2};
    // Comparing names first gives a readable failure; comparing pointers then catches two lists of
    // the same name in the wrong order.
    EXPECT_EQ(Names(sorted), Names(expected));
    EXPECT_EQ(sorted, expected);
    // Every pair answers one way and the other the other way.
    for (CPlayList* a : expected)
        for (CPlayList* b : expected)
            if (a != b) EXPECT_EQ(a->Compare(b, kSource), -b->Compare(a, kSource)) << Names({a, b})[0] << Names({a, b})[1];

    // Rank for each kind of list; Zed's rank of 5 shows that sort-to-top is part of the rank
    // itself.
    const struct {
        CPlayList* list;
        long rank;
    } ranks[] = {{i_library, 0}, {manual, 1}, {rotation, 2}, {i_kj, 3}, {stores, 4}, {zed, 5},
                 {i_venue, 6},   {ownIcon, 7}, {cd, 8},      {older, 9}, {alpha, 10}};
    // The list's name is printed on failure, so a wrong rank is easy to trace.
    for (const auto& r : ranks) EXPECT_EQ(r.list->GetSortIndex(), r.rank) << r.list->GetName().std_str();
}

// Kind 11 is not in the order table, so it ranks 16 and raises an assertion through the alert
// presenter.
TEST_F(Sources, ATypeOutsideTheOrderRanksLastAndSaysSo) {
    RecordingAlertPresenter alerts;
    CPlayList* odd = NewList(SDB_SourceType(11), "Odd");
    EXPECT_EQ(odd->GetSortIndex(), 16);
    EXPECT_TRUE(Asserted(alerts, "it != s_sortIndexVec.end()"));
    // A list compared with itself runs out of keys.
    EXPECT_EQ(odd->Compare(odd, kSource), 1);
    // Compare with itself finds no key that decides, answers 1 and raises this assertion.
    EXPECT_TRUE(Asserted(alerts, "\"Something went very wrong with sorting\" == NULL"));
}

// Singer rows order by sort-to-top first, then by the age of their files with the oldest first,
// and two different rows never compare as equal.
TEST_F(Sources, SingersRowsBySortToTopThenTheirFilesAgeNeverEqual) {
    CSinger* ann = NewSinger("Ann");
    CSinger* bob = NewSinger("Bob");
    CSinger* cy = NewSinger("Cy");
    ASSERT_TRUE(ann && bob && cy);
    // Their own files are written in the background: those saves end first.
    ASSERT_TRUE(PumpUntil([&] { return !ann->GetSavingFlag().Get() && !bob->GetSavingFlag().Get() && !cy->GetSavingFlag().Get(); }));
    // The singer files live in a folder under the test's home folder.
    const std::string folder = i_home + "/singer files";
    std::filesystem::create_directories(folder);
    // Bob's file is the older one.
    for (const char* name : {"bob.xml", "ann.xml"}) {
        std::ofstream(folder + "/" + name) << "x";
        // The pause puts the two writes apart in time, so their dates differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FSRef bobs, anns;
    ASSERT_EQ(FSPathMakeRef(folder + "/bob.xml", &bobs), 0);
    ASSERT_EQ(FSPathMakeRef(folder + "/ann.xml", &anns), 0);
    bob->SetFileRef(bobs);
    ann->SetFileRef(anns);
    // Cy shares Ann's file, so the two rows compare on the same date.
    cy->SetFileRef(anns);
    CPlayList* annRow = ann->GetPlayList();
    CPlayList* bobRow = bob->GetPlayList();
    CPlayList* cyRow = cy->GetPlayList();

    EXPECT_EQ(bobRow->Compare(annRow, kSource), -1);
    EXPECT_EQ(annRow->Compare(bobRow, kSource), 1);
    // The same date never ties: whichever comes first stays first.
    EXPECT_EQ(annRow->Compare(cyRow, kSource), 1);
    // Both directions answer 1, so neither row counts as equal to the other.
    EXPECT_EQ(cyRow->Compare(annRow, kSource), 1);

    // Ann marked sort-to-top goes before Bob whatever their files.
    annRow->SetSortToTop(true);
    EXPECT_TRUE(annRow->GetSortToTop());
    // The mark set on the row also reads true on the singer's GetPlayList(0), which in Presence is
    // the Tonight list.
    EXPECT_TRUE(ann->GetPlayList(0)->GetSortToTop());
    EXPECT_EQ(annRow->Compare(bobRow, kSource), -1);
    EXPECT_EQ(bobRow->Compare(annRow, kSource), 1);
}

TEST_F(Sources, ChildrenOpenStateAndStyles) {
    // Called with nullptr, the root only returns its ID, 0; given a vector, it also fills in the
    // children in order.
    EXPECT_EQ(i_sources->GetSourceList(nullptr), 0u);
    std::vector<unsigned long> children;
    EXPECT_EQ(i_sources->GetSourceList(&children), 0u);
    EXPECT_EQ(children, (std::vector<unsigned long>{i_library->GetID(), i_venue->GetID(), i_kj->GetID()}));

    CSinger* ann = NewSinger("Ann");
    CSinger* bob = NewSinger("Bob");
    ASSERT_TRUE(ann && bob);
    // The venue's children are the singers' rows, not the singers.
    EXPECT_EQ(i_venue->GetSourceList(&children), i_venue->GetID());
    // The venue returns its own ID and lists one row for each singer, in the order the singers
    // were made.
    EXPECT_EQ(children, (std::vector<unsigned long>{ann->GetPlayList()->GetID(), bob->GetPlayList()->GetID()}));

    CPlayList* annRow = ann->GetPlayList();
    // A present singer's row is italic and an aliased singer's row is underlined; the venue itself
    // is neither.
    ann->SetPresent(true);
    bob->SetPresent(false);
    EXPECT_TRUE(annRow->IsPresentSinger());
    EXPECT_TRUE(annRow->IsItalic());
    EXPECT_FALSE(bob->GetPlayList()->IsItalic());
    EXPECT_FALSE(i_venue->IsPresentSinger());
    EXPECT_FALSE(annRow->IsUnderline());
    ann->SetAliased(true);
    EXPECT_TRUE(annRow->IsUnderline());
    EXPECT_FALSE(i_venue->IsUnderline());

    EXPECT_FALSE(i_venue->IsTwirled());
    i_venue->SetTwirled(true);
    EXPECT_TRUE(i_venue->IsTwirled());
    // The twirled state reads false while the UI reports no browsers, even though it was set.
    i_ui.i_browsersB = false;
    EXPECT_FALSE(i_venue->IsTwirled());
}

// Only the starred names in the table count as self-organizing; a star prefix on a name the table
// marks false does not, and no name counts without the star.
TEST_F(Sources, BadSongListsKeepThemselvesAndGoWhenEmpty) {
    const struct {
        const char* name;
        bool selfOrganizing;
    } cases[] = {
        {"* possibly corrupted mp3", true}, {"* Songs Not Renamed", true}, {"* CORRUPTED ZIP FILE", true},
        {"* Corrupted ID3 Tags", true},     {"* ", true},                  {"Songs Not Renamed", false},
        {"* Corrupted ID3", false},         {"Party", false},
    };
    for (const auto& c : cases) {
        CPlayList* list = NewList(kSourceDB_PLAYLIST, c.name);
        EXPECT_EQ(list->IsSelfOrganizing(), c.selfOrganizing) << c.name;
    }
    // A CD with an empty title is not self-organizing, so DeleteIfEmptyAndSO refuses it.
    CPlayList* unnamed = NewList(kSourceDB_CD, nullptr);
    unnamed->GetDisc().title = SuperString();
    EXPECT_FALSE(unnamed->IsSelfOrganizing());
    EXPECT_FALSE(unnamed->DeleteIfEmptyAndSO());

    // With a song it stays; emptied, it goes to the trash.
    CPlayList* bad = i_made[0];
    // The first list the loop made, the possibly corrupted mp3 list.
    const unsigned long badID = bad->GetID();
    const unsigned long pli = AddSongItem(bad, 77);
    ASSERT_NE(pli, kNoneID);
    EXPECT_FALSE(bad->DeleteIfEmptyAndSO());
    EXPECT_EQ(i_db->GetPlayList(badID), bad);
    bad->DeleteItem(pli);
    FSRef file;
    // GetRenameFile with false must succeed for this list before it is deleted.
    ASSERT_EQ(bad->GetRenameFile(&file, false), 0);
    // Taken out of i_made because DeleteIfEmptyAndSO below removes the list from the database.
    i_made.erase(i_made.begin());
    EXPECT_TRUE(bad->DeleteIfEmptyAndSO());
    EXPECT_EQ(i_db->GetPlayList(badID), nullptr);
    // The file name holds a middle dot for the star.
    EXPECT_TRUE(InTrash("\xC2\xB7 possibly corrupted mp3.xml"));
}

// Adds the singer Dee, whose first list must be of the Tonight kind.
class Presence : public Sources {
protected:
    void SetUp() override {
        Sources::SetUp();
        i_singerP = NewSinger("Dee");
        ASSERT_NE(i_singerP, nullptr);
        i_tonight = i_singerP->GetPlayList(0);
        ASSERT_NE(i_tonight, nullptr);
        ASSERT_EQ(i_tonight->GetSourceType(), kSourceDB_SINGER_PL_TONIGHT);
    }
    void Prefs(bool markAbsent, bool markPresent) {
        i_prefs->SetValue(kMarkAbsent, markAbsent);
        i_prefs->SetValue(kMarkPresent, markPresent);
    }
    // Every item removed at once, as the user removes them.
    void EmptyTonight() {
        // Selects every item and removes them all in one call.
        SDB_Selection all(i_tonight);
        i_tonight->GetAsSelection(&all);
        i_tonight->RemoveAll(&all);
        ASSERT_EQ(i_tonight->size(), 0u);
    }
    CSinger* i_singerP = nullptr;
    CPlayList* i_tonight = nullptr;
};

// With only the mark-absent preference on, adding a song still marks Dee here, and she is marked
// absent only when her list empties.
TEST_F(Presence, TonightMarksItsSingerAsThePreferencesSay) {
    Prefs(true, false);
    i_singerP->SetPresent(false);
    const unsigned long first = AddSongItem(i_tonight, 301);
    EXPECT_TRUE(i_singerP->GetPresent()) << "a song added marks him here";
    AddSongItem(i_tonight, 302);
    i_tonight->DeleteItem(first);
    EXPECT_TRUE(i_singerP->GetPresent()) << "a song is left";
    EmptyTonight();
    EXPECT_FALSE(i_singerP->GetPresent()) << "emptied";

    // While the list is emptied the singer is not marked here.
    AddSongItem(i_tonight, 303);
    AddSongItem(i_tonight, 304);
    // She is marked absent by hand; removing one of her two songs does not mark her here.
    i_singerP->SetPresent(false);
    SDB_Selection one(i_tonight);
    one.Insert(i_tonight->GetPLI_ID(303));
    i_tonight->RemoveAll(&one);
    EXPECT_EQ(i_tonight->size(), 1u);
    EXPECT_FALSE(i_singerP->GetPresent());

    // With neither preference nothing changes but the rotations.
    Prefs(false, false);
    // Cleared so that a non-empty rebuild order afterwards shows the rotations were rebuilt by
    // these edits.
    i_db->i_rebuildOrder.clear();
    EmptyTonight();
    EXPECT_FALSE(i_singerP->GetPresent());
    AddSongItem(i_tonight, 305);
    EXPECT_FALSE(i_singerP->GetPresent());
    EXPECT_FALSE(i_db->i_rebuildOrder.empty());
}

// Dee is moved to a position and made the current item; deleting her only Tonight song marks her
// absent. In the KJ rotation at position 3 the turn passes back to the item before her; at
// position 1, or in the plain Stage list, no item is current.
TEST_F(Presence, TheSingerOnTurnGoingAbsentHandsTheTurnBack) {
    Prefs(true, false);
    CSinger* ann = NewSinger("Ann");
    CSinger* bob = NewSinger("Bob");
    ASSERT_TRUE(ann && bob);
    CPlayList* manual = NewList(kSourceDB_PLAYLIST, "Stage");
    // Ann, Bob and Dee are added in that order to both the KJ rotation and the Stage list.
    for (CPlayList* list : {i_kj, manual}) {
        for (CSinger* singer : {ann, bob, i_singerP})
            list->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID, long(SDB_Index_NONE),
                           false);
    }
    const unsigned long song = AddSongItem(i_tonight, 401);
    ASSERT_NE(song, kNoneID);
    i_singerP->SetPresent(true);

    // The expected field counts from 1 in sorted order.
    const struct {
        CPlayList* playing;
        int position;
        int expected; // 0: no current item
    } cases[] = {{i_kj, 3, 2}, {i_kj, 1, 0}, {manual, 3, 0}};
    for (const auto& c : cases) {
        // Dee's item is put at the position.
        const unsigned long deePLI = c.playing->GetPLI_ID(i_singerP->GetSingerID());
        ASSERT_NE(deePLI, kNoneID);
        // The position counts from 1, as the GetIndex_Sort1 name suggests; the table's 3 is the
        // last of the three singers.
        const long from = c.playing->GetPLItem(deePLI)->GetIndex_Sort1();
        // Moving down passes one more than the target, moving up passes the target itself, so
        // moving from 1 to 3 passes 4 and moving from 3 to 1 passes 1.
        if (from != c.position) c.playing->ReorderSong1(from, c.position < from ? c.position : c.position + 1);
        ASSERT_EQ(c.playing->GetPLItem(deePLI)->GetIndex_Sort1(), c.position);
        // Captured before the deletion, at index expected-1.
        CPlayListItem* expected = c.expected ? c.playing->GetIndSortedItem(c.expected - 1) : nullptr;
        i_db->SetPlayingPlayList(c.playing);
        c.playing->SetCurPliP(c.playing->GetPLItem(deePLI));

        i_tonight->DeleteItem(i_tonight->GetPLI_ID(401));
        EXPECT_FALSE(i_singerP->GetPresent());
        EXPECT_EQ(c.playing->GetCurPliP(), expected) << c.position;

        // Resets the playing state and gives Dee her song back, so each case starts with her
        // present.
        c.playing->SetCurPliP(nullptr);
        i_db->SetPlayingPlayList(nullptr);
        AddSongItem(i_tonight, 401);
        ASSERT_TRUE(i_singerP->GetPresent());
    }
}

} // namespace
