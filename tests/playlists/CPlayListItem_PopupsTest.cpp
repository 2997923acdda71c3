// An item's cells: the song-name popup over the singer's Tonight songs, the
// album popup over the song's other albums, the singer popup, what a choice
// in each does (also to the song playing), help tags and icons. The
// application's menus and icons stand in as recorders here; the application's
// tests run the real ones.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "playlists/PlaylistUiHooks.h"
#include "playlists/TrackTableUi.h"
#include "playlists/VenueTestHome.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// The Popups fixture installs Shell's recording hooks into PlaylistUiHooks, sets a TrackTableUi as
// the database's UI and saves the database hooks. It then builds a Stage playlist, a singer Dee
// whose first list is Tonight, and five songs. TearDown clears the playing state, restores the
// saved hooks, unsets the UI and resets the UI hooks. MakeLibrary substitutes a StageLibrary so a
// test can decide whether a song is playing and count stops. Tests ask items for popups, choose
// entries with SetPopupMenuItem, and check what was recorded.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs four characters big-endian into a UInt32 key.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// A library whose transport the test sets: playing or not, and a stop that
// keeps the song current so that play can resume.
class StageLibrary : public TestLibrary {
public:
    // Playing only while the flag is set and there is a current song; a null song asks about any
    // song, and otherwise the song must be the current one.
    bool IsPlaying(const CSong* song) override { return i_playingB && GetCurSong() && (!song || song == GetCurSong()); }
    // Both arguments are ignored: a stop only counts itself and clears the flag.
    void Stop(bool, bool) override {
        ++i_stops;
        i_playingB = false;
    }
    bool i_playingB = false;
    int i_stops = 0;
};

// The application's side of the popups, recorded.
struct Shell {
    // For each menu ID, the texts the code under test put into that menu; Install clears it for
    // every test.
    static inline std::map<short, std::vector<std::string>> s_menus;
    // Install never clears this, so each test that relies on the singer menu sets it itself.
    static inline std::vector<std::string> s_singersMenu;
    static inline std::vector<int> s_icons;
    static inline std::vector<short> s_radio;
    static inline std::vector<bool> s_able;
    static inline CSinger* s_newSingerP = nullptr;
    static inline int s_newSingerAsks = 0;
    // Used only for distinct addresses that stand for menus.
    static inline char s_menuToken[4];

    // Menu 231 maps to the second byte and every other ID to the first, so Menu(204) and Menu(232)
    // are the same pointer.
    static QMenu* Menu(short id) { return reinterpret_cast<QMenu*>(&s_menuToken[id == 231 ? 1 : 0]); }
    static void Install() {
        s_menus.clear();
        s_icons.clear();
        s_radio.clear();
        s_able.clear();
        s_newSingerP = nullptr;
        s_newSingerAsks = 0;
        CPlaylistUiHooks& hooks = PlaylistUiHooks();
        // Appends the texts to the recorded menu, emptying it first when clear is set.
        hooks.setMenuIDVec = [](short id, const std::vector<std::string>& texts, bool clear) {
            if (clear) s_menus[id].clear();
            s_menus[id].insert(s_menus[id].end(), texts.begin(), texts.end());
        };
        // A menu exists only once some texts have been set for its ID.
        hooks.getMenu = [](short id) { return s_menus.count(id) ? Menu(id) : nullptr; };
        // Positions are 1-based: the first text is 1, and a text that is not found gives 0.
        hooks.menuItemIndex = [](QMenu*, const SuperString& text) -> short {
            for (size_t n = 0; n < s_singersMenu.size(); ++n)
                if (s_singersMenu[n] == text.std_str()) return short(n + 1);
            return 0;
        };
        // Only menu 231 has texts; position 1 is s_singersMenu[0], and 0 or a position past the
        // end gives an empty string.
        hooks.menuItemText = [](short id, short position) {
            return id == 231 && position >= 1 && size_t(position) <= s_singersMenu.size()
                       ? SuperString(s_singersMenu[size_t(position - 1)].c_str())
                       : SuperString();
        };
        hooks.radioMark = [](QMenu*, short position) { s_radio.push_back(position); };
        hooks.ableMenu = [](QMenu*, bool enable) { s_able.push_back(enable); };
        // Records the icon number and returns no pixels, which is why CopyIconRef returns null in
        // these tests.
        hooks.copyAppIconRef = [](int number) -> CPixels* {
            s_icons.push_back(number);
            return nullptr;
        };
        hooks.updateMenusSingers = [](bool) { return Menu(231); };
        // Counts the asks and returns the singer the test prepared, null standing for a cancelled
        // dialog.
        hooks.newSinger = []() -> CSinger* {
            ++s_newSingerAsks;
            return s_newSingerP;
        };
    }
};

class Popups : public VenueTestHome {
protected:
    // Keeps a raw pointer to the StageLibrary before ownership moves to the fixture base.
    std::unique_ptr<TestLibrary> MakeLibrary() override {
        auto library = std::make_unique<StageLibrary>();
        i_stageP = library.get();
        return library;
    }
    void SetUp() override {
        VenueTestHome::SetUp();
        Shell::Install();
        CSongDatabase::SetUi(&i_ui);
        // Saved after SetUi so that TearDown can undo any hooks a test replaces.
        i_savedHooks = CSongDatabase::Hooks();
        i_playlist = NewList(kSourceDB_PLAYLIST, "Stage");
        i_dee = i_db->NewSinger(SuperString("Dee"), true);
        ASSERT_NE(i_dee, nullptr);
        // Tonight is Dee's list at index 0.
        i_tonight = i_dee->GetPlayList(0);
        // One song on three albums, and two other songs.
        i_onA = NewSong(11, "Hello", "Ann", "Album A", 12);
        i_onB = NewSong(12, "Hello", "Ann", "Album B", 7);
        i_onC = NewSong(13, "Hello", "Ann", "Album C", 3);
        i_other = NewSong(14, "Other Song", "Bob", "Album D", 0);
        i_third = NewSong(15, "Third/Song", "Cy", "Album E", 0);
    }
    void TearDown() override {
        i_db->SetCurSong(nullptr);
        i_db->SetPlayingPlayList(nullptr);
        i_db->UpdateSelectedSource(0);
        CSongDatabase::SetHooks(i_savedHooks);
        CSongDatabase::SetUi(nullptr);
        PlaylistUiHooks() = CPlaylistUiHooks();
        VenueTestHome::TearDown();
    }
    CSong* NewSong(unsigned long id, const char* name, const char* artist, const char* album, long rating) {
        auto* song = new CSong(i_db.get(), id, kBoolValue_False);
        i_db->AddSong(song, id);
        song->SetName(FromUTF8(name));
        song->GetMeta()->SetValue(Key("arts"), FromUTF8(artist));
        song->SetAlbum(FromUTF8(album));
        song->SetRating(SInt32(rating));
        // Each new song also gets an item in i_library.
        AddSongItem(i_library, id);
        return song;
    }
    // Adds a song item to the list and, when a singer is given, marks the item as sung by him; a
    // null item from AddItem1 is returned as it is.
    CPlayListItem* Add(CPlayList* list, CSong* song, unsigned long singerID = kNoneID) {
        CPlayListItem* item =
            list->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false);
        if (item && singerID != kNoneID) item->SetSongSingerID(singerID);
        return item;
    }
    // The songs of a list in its order.
    static std::vector<unsigned long> SongsOf(CPlayList* list) {
        std::vector<unsigned long> ids;
        // Walks the list in its sorted order and records each item's ID.
        for (long n = 0; n < long(list->size()); ++n) ids.push_back(list->GetIndSortedItem(n)->GetItemID());
        return ids;
    }
    // Reads the array of strings stored under key; a missing key gives an empty vector.
    static std::vector<std::string> Texts(CFDictionaryRef dict, const char* key) {
        std::vector<std::string> texts;
        auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(dict, FromUTF8(key).ref()));
        for (CFIndex i = 0; array && i < CFArrayGetCount(array); ++i)
            texts.push_back(SuperString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))).std_str());
        return texts;
    }
    // Returns the number stored under "ID", or -1 when there is none.
    static long ID(CFDictionaryRef dict) {
        auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("ID")));
        SInt64 value = -1;
        if (number) CFNumberGetValue(number, kCFNumberSInt64Type, &value);
        return long(value);
    }

    StageLibrary* i_stageP = nullptr;
    TrackTableUi i_ui;
    SDB_Hooks i_savedHooks;
    CPlayList* i_playlist = nullptr;
    CSinger* i_dee = nullptr;
    CPlayList* i_tonight = nullptr;
    CSong* i_onA = nullptr;
    CSong* i_onB = nullptr;
    CSong* i_onC = nullptr;
    CSong* i_other = nullptr;
    CSong* i_third = nullptr;
};

TEST_F(Popups, TheAlbumPopupListsTheSongsOtherAlbumsWithTheirRatings) {
    CPlayListItem* item = Add(i_playlist, i_onB);
    QMenu* menu = nullptr;
    // Entry 2 is marked because i_onB's album, Album B, is the second of Hello's three albums.
    EXPECT_EQ(item->UpdatePopupMenu(Key("albm"), &menu), 2);
    EXPECT_EQ(menu, Shell::Menu(204));
    // A rating above 10 shows as 0.
    EXPECT_EQ(Shell::s_menus[204], (std::vector<std::string>{"Album A (0)", "Album B (7)", "Album C (3)"}));
    EXPECT_EQ(item->GetAlbumMenuIndex(), 2);
    ScCFReleaser<CFMutableDictionaryRef> dict(item->SwitchableAlbums_CopyAs_Dict());
    // The dictionary's ID matches the marked entry, and its Albums array holds the names without
    // their ratings.
    EXPECT_EQ(ID(dict.Get()), 2);
    EXPECT_EQ(Texts(dict.Get(), "Albums"), (std::vector<std::string>{"Album A", "Album B", "Album C"}));

    // In a singer's list his own ratings count, none where he has none.
    i_dee->SetRating(11, 5);
    i_dee->SetRating(13, 2);
    CPlayListItem* his = Add(i_tonight, i_onC);
    EXPECT_EQ(his->UpdatePopupMenu(Key("albm"), &menu), 3);
    EXPECT_EQ(Shell::s_menus[204], (std::vector<std::string>{"Album A (5)", "Album B (0)", "Album C (2)"}));

    // An item without a song has no album popup and keeps nothing.
    CPlayListItem* lost = i_playlist->AddItem1(999, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE),
                                               false);
    ASSERT_NE(lost, nullptr);
    // Index 4 is set first so that the failed update can be seen resetting it to 0.
    lost->SetAlbumMenuIndex(4);
    EXPECT_FALSE(lost->SwitchableAlbums_UpdateMenu(&menu, nullptr));
    EXPECT_EQ(lost->GetAlbumMenuIndex(), 0);
    ScCFReleaser<CFMutableDictionaryRef> none(lost->SwitchableAlbums_CopyAs_Dict());
    EXPECT_EQ(CFDictionaryGetCount(none.Get()), 0);
}

TEST_F(Popups, TheSongNamePopupListsTheSingersTonight) {
    Add(i_tonight, i_other);
    Add(i_tonight, i_third);
    // Song 998 does not exist, so Tonight's third entry is a song that is missing.
    i_tonight->AddItem1(998, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false);
    CPlayListItem* turn = i_kj->AddItem1(i_dee->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                                         long(SDB_Index_NONE), false);
    ASSERT_NE(turn, nullptr);
    // The rotation gives his turn the song he sings next.
    turn->SetSongID(14);
    QMenu* menu = nullptr;
    // Entry 1 is marked because the turn's song, 14, comes first in Tonight.
    EXPECT_EQ(turn->UpdatePopupMenu(Key("name"), &menu), 1);
    EXPECT_EQ(menu, Shell::Menu(232));
    // A lost song shows as a disabled entry; a name's file-name-safe form is
    // undone.
    const std::vector<std::string> expected{"Other Song / Bob", "Third/Song / Cy", "(**Missing"};
    EXPECT_EQ(Shell::s_menus[232], expected);
    ScCFReleaser<CFMutableDictionaryRef> dict(turn->SwitchableSongs_CopyAs_Dict());
    EXPECT_EQ(ID(dict.Get()), 1);
    EXPECT_EQ(Texts(dict.Get(), "Tracks"), expected);

    // A song item of his that is second in Tonight marks entry 2.
    CPlayListItem* sung = Add(i_playlist, i_third, i_dee->GetSingerID());
    EXPECT_EQ(sung->UpdatePopupMenu(Key("name"), &menu), 2);

    // No singer: nothing to switch to.
    CPlayListItem* plain = Add(i_playlist, i_other);
    // Without a singer the whole dictionary is empty, not just its Tracks array.
    ScCFReleaser<CFMutableDictionaryRef> empty(plain->SwitchableSongs_CopyAs_Dict());
    EXPECT_EQ(CFDictionaryGetCount(empty.Get()), 0);
}

TEST_F(Popups, ChoosingATonightSongPutsItFirst) {
    Add(i_tonight, i_other);
    Add(i_tonight, i_third);
    Add(i_tonight, i_onA);
    CPlayListItem* turn = i_kj->AddItem1(i_dee->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                                         long(SDB_Index_NONE), false);
    ASSERT_NE(turn, nullptr);
    // The dirty flag and the rebuild record are cleared so that the checks below see only what the
    // choices did.
    i_kj->SetDirty(false);
    i_db->i_rebuildOrder.clear();
    // The song already first: nothing changes.
    turn->SetPopupMenuItem(Key("name"), 1);
    EXPECT_EQ(SongsOf(i_tonight), (std::vector<unsigned long>{14, 15, 11}));
    EXPECT_TRUE(i_db->i_rebuildOrder.empty());
    // Choosing entry 3 moves song 11 to the front while the others keep their order: {14,15,11}
    // becomes {11,14,15}.
    turn->SetPopupMenuItem(Key("name"), 3);
    EXPECT_EQ(SongsOf(i_tonight), (std::vector<unsigned long>{11, 14, 15}));
    EXPECT_FALSE(i_db->i_rebuildOrder.empty());
    EXPECT_TRUE(i_kj->IsDirty());
}

TEST_F(Popups, TheSingerPopupAndItsChoices) {
    CSinger* bob = i_db->NewSinger(SuperString("Bob"), true);
    ASSERT_NE(bob, nullptr);
    // Positions are 1-based: No Singer is 3, Bob 5 and Dee 6, and the separators take 2 and 4.
    Shell::s_singersMenu = {"New Singer…", "-", "No Singer", "-", "Bob", "Dee"};
    CPlayListItem* item = Add(i_playlist, i_other, i_dee->GetSingerID());
    QMenu* menu = nullptr;
    // Dee's item marks entry 6 and the item without a singer marks 3, both recorded through
    // radioMark.
    EXPECT_EQ(item->UpdatePopupMenu(Key("SNGR"), &menu), 6);
    EXPECT_EQ(menu, Shell::Menu(231));
    CPlayListItem* alone = Add(i_playlist, i_third);
    EXPECT_EQ(alone->UpdatePopupMenu(Key("SNGR"), &menu), 3);
    EXPECT_EQ(Shell::s_radio, (std::vector<short>{6, 3}));

    const struct {
        UInt16 entry;
        CSinger* made;
        unsigned long expected;
        int asks;
    } cases[] = {
        {3, nullptr, kNoneID, 0},                   // no singer
        {5, nullptr, bob->GetSingerID(), 0},        // a singer by name
        {1, bob, bob->GetSingerID(), 1},            // a new singer made
        {1, nullptr, kNoneID, 1},                   // the new singer cancelled
        {7, nullptr, kNoneID, 0},                   // past the menu
    };
    for (const auto& c : cases) {
        // The item goes back to Dee before each case, so the singer it ends with is the one the
        // choice produced; a cancelled new singer and an entry past the menu both leave no singer.
        item->SetSongSingerID(i_dee->GetSingerID());
        Shell::s_newSingerP = c.made;
        Shell::s_newSingerAsks = 0;
        item->SetPopupMenuItem(Key("SNGR"), c.entry);
        EXPECT_EQ(item->GetSongSingerID(), c.expected) << c.entry;
        EXPECT_EQ(Shell::s_newSingerAsks, c.asks) << c.entry;
    }
}

TEST_F(Popups, SwitchingTheAlbumReplacesTheItemInPlace) {
    Add(i_playlist, i_other);
    CPlayListItem* item = Add(i_playlist, i_onB, i_dee->GetSingerID());
    Add(i_playlist, i_third);
    // Entry 3 is Album C, song 13: the middle item is replaced where it stands, and the new item
    // keeps the singer and the list keeps its size.
    item->SetPopupMenuItem(Key("albm"), 3);
    EXPECT_EQ(SongsOf(i_playlist), (std::vector<unsigned long>{14, 13, 15}));
    CPlayListItem* replaced = i_playlist->GetIndSortedItem(1);
    EXPECT_EQ(replaced->GetSongSingerID(), i_dee->GetSingerID());
    EXPECT_EQ(i_playlist->size(), 3u);

    // An entry past the list asserts and changes nothing.
    RecordingAlertPresenter alerts;
    // Entry 9 lies past the three albums.
    replaced->SetPopupMenuItem(Key("albm"), 9);
    EXPECT_TRUE(Asserted(alerts, "newSongP"));
    EXPECT_EQ(SongsOf(i_playlist), (std::vector<unsigned long>{14, 13, 15}));

    // A singer's list takes no song twice: the user is told.
    Add(i_tonight, i_onA);
    CPlayListItem* his = Add(i_tonight, i_onB);
    // Album A would put song 11 into Tonight twice, so Tonight stays {11,12}.
    his->SetPopupMenuItem(Key("albm"), 1);
    EXPECT_EQ(SongsOf(i_tonight), (std::vector<unsigned long>{11, 12}));
    // The alert can come later, so the test pumps until it appears.
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& alert : alerts.alerts())
            if (alert.text == "You can't add the same song twice to a singer's playlist.") return true;
        return false;
    }));
}

TEST_F(Popups, SwitchingTheAlbumOfTheSongPlayingAsksStopsAndResumes) {
    Add(i_tonight, i_onB);
    Add(i_tonight, i_other);
    CPlayListItem* turn = i_kj->AddItem1(i_dee->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                                         long(SDB_Index_NONE), false);
    ASSERT_NE(turn, nullptr);
    turn->SetSongID(12);
    i_kj->SetCurPliP(turn);
    i_db->SetPlayingPlayList(i_kj);
    i_db->SetCurSong(i_onB);
    std::vector<int> asked;
    // The hook is a lambda without captures, so the test's state reaches it through static locals;
    // s_asked points at this test's vector.
    static std::vector<int>* s_asked;
    static bool s_allow;
    s_asked = &asked;
    SDB_Hooks hooks = CSongDatabase::Hooks();
    // Records the kind of change it is asked about and answers with s_allow.
    hooks.verifyChangeSong = [](int kind) {
        s_asked->push_back(kind);
        return s_allow;
    };
    CSongDatabase::SetHooks(hooks);

    // Refused: nothing happens.
    s_allow = false;
    i_stageP->i_playingB = true;
    turn->SetPopupMenuItem(Key("albm"), 3);
    // Because the song is playing, the switch asks first, with kind 2, and a refusal leaves both
    // the transport and Tonight untouched.
    EXPECT_EQ(asked, std::vector<int>{2});
    EXPECT_EQ(i_stageP->i_stops, 0);
    EXPECT_EQ(SongsOf(i_tonight), (std::vector<unsigned long>{12, 14}));

    // Allowed: stopped, replaced in Tonight, resumed.
    s_allow = true;
    // The clicks are cleared so that the last click recorded comes from the resume.
    i_db->i_clicks.clear();
    turn->SetPopupMenuItem(Key("albm"), 3);
    EXPECT_EQ(asked, (std::vector<int>{2, 2}));
    EXPECT_EQ(i_stageP->i_stops, 1);
    // Song 12 is replaced by 13 in Tonight, and a play/pause click follows the single stop.
    EXPECT_EQ(SongsOf(i_tonight), (std::vector<unsigned long>{13, 14}));
    ASSERT_FALSE(i_db->i_clicks.empty());
    EXPECT_EQ(i_db->i_clicks.back().control, kBW_PlayPause);
}

TEST_F(Popups, HelpTagsShowWhatANarrowColumnCutsOff) {
    i_dee->GetMeta()->SetValue(Key("nick"), SuperString("Dizzy"));
    i_onB->GetMeta()->SetValue(Key("cmmt"), SuperString("live take"));
    CPlayListItem* item = Add(i_playlist, i_onB, i_dee->GetSingerID());
    CPlayListItem* alone = Add(i_playlist, i_other);
    i_db->UpdateSelectedSource(i_playlist->GetID());
    // name gets a width of 1, so its tag shows the whole Hello.
    i_ui.i_layout = {{Key("arts"), Key("albm"), Key("name")}, {60, 70, 1}, {1, 1, 1}, Key("name")};
    const struct {
        CPlayListItem* item;
        UInt32 key;
        const char* expected;
    } cases[] = {
        {item, Key("SNGR"), "Dizzy"}, {item, Key("nick"), "Dee"},      {alone, Key("SNGR"), ""},
        {alone, Key("nick"), ""},     {item, Key("cmmt"), "live take"}, {item, Key("arts"), "Ann"},
        {item, Key("albm"), ""},      {item, Key("name"), "Hello"},     {item, Key("genr"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.item->CopyHelpTag(c.key).std_str(), c.expected) << c.key;
    // Off screen no column has a width.
    i_db->UpdateSelectedSource(0);
    EXPECT_EQ(item->CopyHelpTag(Key("arts")).std_str(), "");
}

TEST_F(Popups, IconsOfTheCellsAndTheSpeakerOfTheSongPlaying) {
    CPlayListItem* item = Add(i_playlist, i_onB, i_dee->GetSingerID());
    CPlayListItem* alone = Add(i_playlist, i_other);
    CPlayListItem* turn = i_kj->AddItem1(i_dee->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                                         long(SDB_Index_NONE), false);
    Add(i_tonight, i_onC);
    const struct {
        CPlayListItem* item;
        UInt32 key;
        bool has;
    } has[] = {{item, Key("name"), true},  {item, Key("SNGR"), true},  {alone, Key("SNGR"), false},
               {item, Key("nick"), true},  {alone, Key("nick"), false}, {item, Key("arts"), false},
               {item, Key("StrN"), true}};
    // Only items with a singer have icons in the SNGR and nick cells.
    for (const auto& c : has) EXPECT_EQ(c.item->HasIcon(c.key), c.has) << c.key;

    const struct {
        CPlayList* playing;
        CPlayListItem* current;
        bool isPlaying;
        CPlayListItem* asked;
        std::vector<int> icons;
    } cases[] = {
        {i_playlist, item, true, item, {201}},   // playing
        {i_playlist, item, false, item, {202}},  // stopped
        {i_playlist, item, true, alone, {}},     // another item
        {i_kj, turn, true, turn, {}},            // a rotation shows the singer's icon instead
        {nullptr, nullptr, true, item, {}},      // nothing playing
    };
    for (const auto& c : cases) {
        i_db->SetPlayingPlayList(c.playing);
        // The current item is set for each case and cleared after it, so no case inherits the
        // previous current item.
        if (c.playing) c.playing->SetCurPliP(c.current);
        i_db->SetCurSong(c.current ? i_onB : nullptr);
        i_stageP->i_playingB = c.isPlaying;
        Shell::s_icons.clear();
        EXPECT_EQ(c.asked->CopyIconRef(Key("name")), nullptr);
        EXPECT_EQ(Shell::s_icons, c.icons) << c.isPlaying;
        if (c.playing) c.playing->SetCurPliP(nullptr);
    }
    i_db->SetCurSong(nullptr);
    i_db->SetPlayingPlayList(nullptr);
    Shell::s_icons.clear();
    // Only the item with a singer asks for an icon; the item without one and the arts cell ask for
    // none.
    item->CopyIconRef(Key("SNGR"));
    alone->CopyIconRef(Key("SNGR"));
    item->CopyIconRef(Key("arts"));
    // The singer's row icon: his own list's (a singer's row, 14).
    EXPECT_EQ(Shell::s_icons, std::vector<int>{14});
}

TEST_F(Popups, AValuePopupSetsTheSongsValue) {
    CPlayListItem* item = Add(i_playlist, i_onB);
    CDataTraits* traits = CData::GetTraits(Key("vChn"));
    // The rest of the test needs vChn to carry the popup trait, so the test stops here if it does
    // not.
    ASSERT_TRUE(traits->HasFlag(kTrait_Popup));
    QMenu* menu = nullptr;
    const UInt16 marked = item->UpdatePopupMenu(Key("vChn"), &menu);
    // The marked entry is the song's current value mapped through the traits.
    EXPECT_EQ(marked, traits->ValueToMenuItem(i_onB->GetMeta()->GetAsInteger(Key("vChn"))));
    RecordingAlertPresenter alerts;
    item->SetPopupMenuItem(Key("vChn"), 3);
    // Choosing entry 3 stores the value that MenuItemToValue gives for it.
    EXPECT_EQ(i_onB->GetMeta()->GetAsInteger(Key("vChn")), traits->MenuItemToValue(3));
    EXPECT_FALSE(Asserted(alerts, "0"));
    // A key without a popup asserts.
    item->SetPopupMenuItem(Key("arts"), 1);
    EXPECT_TRUE(Asserted(alerts, "0"));
}

} // namespace
