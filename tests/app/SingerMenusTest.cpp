// The menus the track table's popups open, as the application fills them:
// the singers menu with its new-singer entry, a singer's Tonight songs, and
// the cells that are buttons, over the real menus by ID.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "app/MenuUtilities.h"
#include "app/SingerMenus.h"
#include "databrowser/CDB_ListHooks.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

namespace {

// Packs a four-character code into one UInt32, first character in the highest byte and last in the
// lowest, so Key("SNGR") gives the same value as the popup and column keys the menus and hooks
// take; the reference to a five-char array admits only a four-letter literal with its terminator.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// The name the user types for a new singer, or a cancel.
class NamingUi : public ILibraryUi {
public:
    // Every window and control query here answers false or does nothing, so AskText is the only
    // part of this UI that shapes what the popups do.
    bool HasBrowserWindow() override { return false; }
    void RefreshControl(BW_ControlType) override {}
    void SetWindowDirty(bool) override {}
    void ActivateBrowserWindow() override {}
    bool HasDataBrowser(BW_ControlType) override { return false; }
    bool ItemExists(BW_ControlType, unsigned long) override { return false; }
    void SetItemOpen(BW_ControlType, unsigned long, bool) override {}
    void Invalidate(BW_ControlType) override {}
    void FatalAlert(const SuperString&) override {}
    void EditCCSettings() override {}
    // Each call is counted, cancel or not; an empty i_name acts as a cancel and returns false with
    // text untouched, otherwise the stored name is copied out and the call succeeds.
    bool AskText(const SuperString&, const SuperString&, SuperString* text) override {
        ++i_asks;
        if (i_name.empty()) return false;
        *text = SuperString(i_name.c_str());
        return true;
    }
    std::string i_name;
    int i_asks = 0;
};

class SingerMenus : public AppHome {
protected:
    void SetUp() override {
        AppHome::SetUp();
        // The song database talks to this double for the whole test, so the new-singer entry asks
        // i_ui for its name; TearDown clears it before anything else.
        CSongDatabase::SetUi(&i_ui);
        i_sources = new_CPlayLstP(i_library, kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_library->AddPlayList(i_sources);
        i_venue = new_CPlayLstP(i_library, kSourceDB_VENUE, nullptr, static_cast<unsigned long>(-1));
        i_library->AddPlayList(i_venue);
        i_list = new_CPlayLstP(i_library, kSourceDB_PLAYLIST, "Stage", static_cast<unsigned long>(-1));
        i_library->AddPlayList(i_list);
    }
    void TearDown() override {
        CSongDatabase::SetUi(nullptr);
        // The loop walks a copy of the singer map, so deleting singers cannot disturb the
        // iteration even if a deletion takes its entry out of i_singerMap; the lists then go in
        // the reverse of their creation order, and the songs last.
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_library->i_singerMap)) delete singer;
        delete_CPlayLstP(i_list);
        delete_CPlayLstP(i_venue);
        delete_CPlayLstP(i_sources);
        i_library->ForEachSong(SDB_ForEachType_DISPOSE, nullptr);
        AppHome::TearDown();
    }
    // The song is registered under the same ID it was built with, so playlist items that name that
    // ID reach it; its artist is stored in the meta under the "arts" key.
    CSong* NewSong(unsigned long id, const char* name, const char* artist) {
        auto* song = new CSong(i_library, id, kBoolValue_False);
        song->SetName(FromUTF8(name));
        song->GetMeta()->SetValue(Key("arts"), FromUTF8(artist));
        i_library->AddSong(song, id);
        return song;
    }

    NamingUi i_ui;
    CPlayList* i_sources = nullptr;
    CPlayList* i_venue = nullptr;
    CPlayList* i_list = nullptr;
};

TEST_F(SingerMenus, TheSingersMenuAndItsChoicesThroughAnItemsPopup) {
    CSinger* cy = i_library->NewSinger(SuperString("Cy"), true);
    CSinger* ann = i_library->NewSinger(SuperString("Ann"), true);
    ASSERT_TRUE(cy && ann);
    NewSong(21, "Hello", "Ann");
    CPlayListItem* item = i_list->AddItem1(21, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                           long(SDB_Index_NONE), false);
    ASSERT_NE(item, nullptr);
    item->SetSongSingerID(cy->GetSingerID());

    QMenu* menu = nullptr;
    // The menu for the "SNGR" key is menu 231, and the 6 returned equals the six entries listed
    // for it below, separators included.
    EXPECT_EQ(item->UpdatePopupMenu(Key("SNGR"), &menu), 6);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, QtGetMenu(231));
    // The two singers follow the fixed entries sorted by name: Cy was created before Ann, yet Ann
    // comes first.
    EXPECT_EQ(GetMenuIDVec(231), (std::vector<std::string>{"New Singer…", "(-", "No Singer", "(-", "Ann", "Cy"}));
    // The singer's entry carries the one mark.
    std::vector<bool> checked;
    // Separators are skipped, so the four flags belong to "New Singer…", "No Singer", "Ann" and
    // "Cy"; only Cy's is set, because Cy is the item's singer.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) checked.push_back(action->isChecked());
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false, true}));

    // Entries are numbered from 1 over the whole menu, separators included: 5 is "Ann", and 3 is
    // "No Singer", which resets the singer to SDB_kUninitializedID.
    item->SetPopupMenuItem(Key("SNGR"), 5);
    EXPECT_EQ(item->GetSongSingerID(), ann->GetSingerID());
    item->SetPopupMenuItem(Key("SNGR"), 3);
    EXPECT_EQ(item->GetSongSingerID(), SDB_kUninitializedID);

    // A new singer by the name the user types; none when he cancels.
    i_ui.i_name = "Bea";
    // Entry 1 asks the UI for a name; with "Bea" a singer of that name is created and becomes the
    // item's singer.
    item->SetPopupMenuItem(Key("SNGR"), 1);
    CSinger* bea = i_library->GetSingerByName(SuperString("Bea"));
    ASSERT_NE(bea, nullptr);
    EXPECT_EQ(item->GetSongSingerID(), bea->GetSingerID());
    // With the name cleared the ask is cancelled, and the item is left with no singer rather than
    // keeping Bea; the count of 2 shows each choice of entry 1 asked exactly once.
    i_ui.i_name.clear();
    item->SetPopupMenuItem(Key("SNGR"), 1);
    EXPECT_EQ(item->GetSongSingerID(), SDB_kUninitializedID);
    EXPECT_EQ(i_ui.i_asks, 2);
}

TEST_F(SingerMenus, ASingersTonightSongsFillTheSongNameMenu) {
    CSinger* dee = i_library->NewSinger(SuperString("Dee"), true);
    ASSERT_NE(dee, nullptr);
    NewSong(31, "First", "Ann");
    NewSong(32, "Second", "Bob");
    // The test's name takes the singer's first list, index 0, as her Tonight list.
    CPlayList* tonight = dee->GetPlayList(0);
    // Added in the order 32, 31, 999, and listed in that order below as "name / artist"; 999 has
    // no song in the library and shows as "Missing".
    for (unsigned long id : {32ul, 31ul, 999ul})
        tonight->AddItem1(id, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID, long(SDB_Index_NONE), false);
    CPlayListItem* item = i_list->AddItem1(31, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                                           long(SDB_Index_NONE), false);
    item->SetSongSingerID(dee->GetSingerID());

    QMenu* menu = nullptr;
    EXPECT_EQ(item->UpdatePopupMenu(Key("name"), &menu), 2);
    EXPECT_EQ(menu, QtGetMenu(232));
    EXPECT_EQ(GetMenuIDVec(232), (std::vector<std::string>{"Second / Bob", "First / Ann", "Missing"}));
    // The lost song's entry cannot be chosen.
    EXPECT_TRUE(XIsMenuItemEnabled(menu, 1));
    EXPECT_FALSE(XIsMenuItemEnabled(menu, 3));
}

TEST_F(SingerMenus, TheTableAsksTheListWhichCellsAreButtons) {
    // This rotation list is made and deleted within the test alone; TearDown does not know about
    // it.
    CPlayList* rotation = new_CPlayLstP(i_library, kSourceDB_ROTATION, nullptr, static_cast<unsigned long>(-1));
    i_library->AddPlayList(rotation);
    const struct {
        CPlayList* list;
        UInt32 key;
        short control;
        bool editable;
    } cases[] = {
        {i_list, Key("albm"), 38, true}, {i_list, Key("SNGR"), 38, true}, {i_list, Key("arts"), -1, true},
        {rotation, Key("SNGR"), -1, true}, {rotation, Key("PSNT"), 58, false},
    };
    for (const auto& c : cases) {
        // In a plain list the album and singer cells are buttons of control type 38 and the artist
        // cell is none (-1); in a rotation the singer cell is no button, while "PSNT" is control
        // type 58 and cannot be edited.
        EXPECT_EQ(CDB_ListHooks::ButtonControlType(c.list, c.key), c.control) << c.key;
        EXPECT_EQ(CDB_ListHooks::IsColumnMutable(c.list, c.key), c.editable) << c.key;
    }
    delete_CPlayLstP(rotation);
}

} // namespace
