// What a list keeps of the track table: the columns a list of each type
// shows first, a stored default of its type, its layout saved with its file
// and read back, the type's default in the preferences file, and the
// column questions the table asks the list.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files/CFileRef.h"
#include "playlists/TrackTableUi.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// Kept only so the macro runs while the file's statics are set up; nothing reads it.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Same packing as Key above: the first character goes to the top byte. For example, "arts" gives
// 1634890867.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// Packs each name the way Key does, reading only its first four characters. A name therefore needs
// four characters, which is why "dl  " is padded with spaces.
std::vector<UInt32> Keys(std::initializer_list<const char*> names) {
    std::vector<UInt32> keys;
    for (const char* name : names)
        keys.push_back((UInt32(UInt8(name[0])) << 24) | (UInt32(UInt8(name[1])) << 16) |
                       (UInt32(UInt8(name[2])) << 8) | UInt32(UInt8(name[3])));
    return keys;
}

// Python's plistlib reading a file: the script's output.
std::string PlistLib(const std::string& path, const char* script) {
    QProcess python;
    python.start(QStandardPaths::findExecutable("python3"),
                 {"-c", QString("import plistlib, sys\nd = plistlib.load(open(sys.argv[1], 'rb'))\n") + script,
                  QString::fromStdString(path)});
    // After 30 seconds, or on a nonzero exit, the test records Python's error output as a failure
    // and returns an empty string, so the comparison that follows fails too.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return std::string();
    }
    return python.readAllStandardOutput().trimmed().toStdString();
}

// Installs the recording table as the library's UI, so what a list does to the track table lands
// in i_ui. TearDown clears the selection before removing it.
class BrowserState : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        CSongDatabase::SetUi(&i_ui);
    }
    void TearDown() override {
        i_db->UpdateSelectedSource(0);
        CSongDatabase::SetUi(nullptr);
        VenueTestHome::TearDown();
    }
    // The list is put on screen as the library shows a list.
    void Show(CPlayList* list) {
        i_db->UpdateSelectedSource(list->GetID());
        // ConfigureDataBrowser is meant for the selected list, so the selection is asserted to
        // have taken.
        ASSERT_TRUE(list->IsSelected());
        list->ConfigureDataBrowser();
    }

    TrackTableUi i_ui;
};

TEST_F(BrowserState, EachTypeHasItsDefaultColumns) {
    const std::vector<UInt32> playlist = Keys({"stIx", "name", "arts", "albm", "ntrd", "PICH", "vChn", "gntr",
                                               "tsng", "trak", "Frmt"});
    const std::vector<UInt32> rotation = Keys({"stIx", "SNGR", "name", "PICH", "ntrd", "Date", "albm", "gntr", "tsng"});
    const std::vector<UInt32> singers = Keys({"stIx", "name", "arts", "albm", "PICH", "Date", "tsng", "ntrd", "gntr",
                                              "vChn"});
    const std::vector<UInt32> history = Keys({"name", "arts", "albm", "PICH", "Date", "tsng", "ntrd", "gntr", "vChn"});
    const std::vector<UInt32> older = Keys({"name", "arts", "albm", "ntrd", "PICH", "vChn", "gntr", "tsng", "trak",
                                            "Frmt"});
    const std::vector<UInt32> store = Keys({"name", "arts", "pUSD", "pbls", "genr", "cryr"});
    const struct {
        int type;
        std::vector<UInt32> columns;
    } cases[] = {
        {1, Keys({"soID", "name", "arts", "albm", "ntrd", "PICH", "vChn", "gntr", "tsng", "trak", "Frmt"})},
        {2, Keys({"trak", "name", "arts", "albm", "ntrd"})},
        {3, playlist},
        {4, rotation},
        {5, Keys({"SNGR", "PSNT", "Date", "tsng"})},
        {6, rotation},
        {7, singers},
        {8, singers},
        {9, history},
        {10, older},
        {11, older},
        {12, older},
        {13, older},
        {14, singers},
        {15, singers},
        {16, history},
        {17, Keys({"StrN", "SNmS", "sURL"})},
        {18, store},
        {31, store},
        {39, rotation},
        {40, {}},
    };
    for (const auto& c : cases) {
        // Seeded with a stray entry, so a result equal to the expected columns shows
        // GetDefaultColumns replaced the vector. For type 40 the vector ends up empty.
        std::vector<UInt32> columns{Key("junk")};
        CPlayList::GetDefaultColumns(SDB_SourceType(c.type), &columns);
        EXPECT_EQ(columns, c.columns) << "type " << c.type;
    }
}

TEST_F(BrowserState, ANewPlaylistOpensWithThePlaylistColumnsSortedByItsOrder) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Friday");
    // Cleared first, so the dirty mark checked after Show can only come from the columns Show gave
    // the list.
    list->SetDirty(false);
    Show(list);
    const std::vector<UInt32> expected = Keys({"stIx", "name", "arts", "albm", "ntrd", "PICH", "vChn", "gntr",
                                               "tsng", "trak", "Frmt"});
    EXPECT_EQ(i_ui.Columns(), expected);
    EXPECT_EQ(list->GetColumns(), expected);
    EXPECT_EQ(i_ui.i_layout.sortColumn, SInt64(Key("stIx")));
    EXPECT_EQ(list->GetSortBy(), Key("stIx"));
    EXPECT_EQ(i_ui.i_clears, 1);
    // Its columns are new to it: the list saves them.
    EXPECT_TRUE(list->IsDirty());
    // The layout went in while the header counted as initialising, and no
    // longer counts so.
    EXPECT_EQ(i_ui.i_initializingAtApply, std::vector<bool>{true});
    EXPECT_FALSE(i_ui.i_initializingB);
}

TEST_F(BrowserState, AStoredDefaultOfItsTypeComesBeforeTheBuiltInColumns) {
    ScCFReleaser<CFMutableDictionaryRef> stored(NewLayoutDict({{Key("name"), Key("arts")}, {150, 90}, {1, 1}, Key("arts")}));
    // A default stored for type 3, the user playlist type, with its own widths and sort. The CD
    // list shown afterwards checks that it stays with that type.
    ASSERT_EQ(i_prefs->StoreColumnDefault(3, stored.Get()), 0);
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Saturday");
    list->SetDirty(false);
    Show(list);
    EXPECT_EQ(i_ui.Columns(), Keys({"name", "arts"}));
    EXPECT_EQ(i_ui.i_layout.widths, (std::vector<SInt64>{150, 90}));
    EXPECT_EQ(list->GetSortBy(), Key("arts"));
    EXPECT_TRUE(list->IsDirty());

    // Another type keeps its own columns.
    CPlayList* cd = NewList(kSourceDB_CD, "Disc");
    Show(cd);
    EXPECT_EQ(i_ui.Columns(), Keys({"trak", "name", "arts", "albm", "ntrd"}));
}

TEST_F(BrowserState, ALayoutSavedWithItsListComesBackFromTheFile) {
    // The cached folder is cleared, and whatever GetLibraryFolder then finds is stored. The save
    // below writes under that folder, where the test looks for the file.
    i_db->i_libraryFolder = FSRef();
    FSRef folder;
    ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
    i_db->i_libraryFolder = folder;

    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Late Show");
    Show(list);
    // The user narrows the columns to two and sorts by name, descending.
    i_ui.i_layout = {{Key("name"), Key("arts")}, {200, 120}, {2, 1}, Key("name")};
    i_ui.i_scroll = {.v = 340, .h = 0};
    list->SetDirty(true);
    // Saving takes the table's state into the list: its sort column, its direction and the scroll
    // position set just above.
    ASSERT_EQ(i_db->SavePlayList(nullptr, list, nullptr, false, true, CM_Key_NONE, SuperString()), 0);
    EXPECT_EQ(list->GetSortBy(), Key("name"));
    EXPECT_FALSE(list->GetSortAscending());
    EXPECT_EQ(list->GetScrollPos(), 340u);
    const std::string path = LibraryFolder() + "/Playlists/Late Show.xml";
    // The file holds the codes as numbers. 1851878757 is Key("name") and 1634890867 is
    // Key("arts"), so the two columns, widths, directions and sort column all reached the file.
    EXPECT_EQ(PlistLib(path, "c = d['Playlists'][0]['Columns']\n"
                             "print(c['COLUMNS'], c['COLWIDS'], c['SORTDIR'], c['SORTCOL'])"),
              "[1851878757, 1634890867] [200, 120] [2, 1] 1851878757");

    i_db->UpdateSelectedSource(0);
    i_made.clear();
    // The saved list is gone before the file is loaded, so the list found by name below can only
    // come from the file.
    delete_CPlayLstP(list);
    const long before = long(i_db->i_playListMap.size());
    ASSERT_EQ(i_db->LoadLibraryFile(*CFileRef(FromUTF8(path)).refP()), 0);
    // Loading must add exactly one list to the map.
    ASSERT_EQ(long(i_db->i_playListMap.size()), before + 1);
    CPlayList* read = nullptr;
    for (size_t n = 0; n < i_db->i_playListMap.size(); ++n)
        if (i_db->i_playListMap.GetInd(n)->GetName() == SuperString("Late Show")) read = i_db->i_playListMap.GetInd(n);
    ASSERT_NE(read, nullptr);
    i_made.push_back(read);

    // A fresh table: the list configures it as it was.
    i_ui.i_layout = {{Key("soID")}, {50}, {1}, Key("soID")};
    read->SetDirty(false);
    Show(read);
    EXPECT_EQ(i_ui.i_layout, (SavedLayout{{Key("name"), Key("arts")}, {200, 120}, {2, 1}, Key("name")}));
    EXPECT_EQ(read->GetSortBy(), Key("name"));
    EXPECT_FALSE(read->GetSortAscending());
    // A layout read from the list's own file is not new to it, so unlike a new playlist the list
    // stays clean.
    EXPECT_FALSE(read->IsDirty());
}

TEST_F(BrowserState, TheLayoutMadeTheDefaultOfItsTypeIsInThePreferencesFile) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Default Maker");
    Show(list);
    i_ui.i_layout = {{Key("name"), Key("PICH")}, {180, 40}, {1, 2}, Key("PICH")};
    // True makes this layout the type's default as well as the list's. The prefs file then holds
    // it under ColumnType_3, where 1346978632 is Key("PICH").
    list->ColumnDefault_Save(true);
    EXPECT_EQ(list->GetColumns(), Keys({"name", "PICH"}));
    ASSERT_TRUE(i_prefs->SavePrefs());
    const std::string prefsFile = i_home + "/.config/Sonvi/Sonvi Preferences.plist";
    EXPECT_EQ(PlistLib(prefsFile, "c = d['Default Columns']['ColumnType_3']\n"
                                  "print(c['COLUMNS'], c['COLWIDS'], c['SORTDIR'], c['SORTCOL'])"),
              "[1851878757, 1346978632] [180, 40] [1, 2] 1346978632");

    // A new playlist starts from it; a CD list does not.
    CPlayList* next = NewList(kSourceDB_PLAYLIST, "Next");
    Show(next);
    EXPECT_EQ(i_ui.Columns(), Keys({"name", "PICH"}));

    // Without the flag the list alone takes the layout.
    i_ui.i_layout = {{Key("arts")}, {70}, {1}, Key("arts")};
    // With false, only the list takes the layout. CopyColumnDefault still returns the earlier
    // default, and its copy is released after reading.
    next->ColumnDefault_Save(false);
    EXPECT_EQ(next->GetColumns(), Keys({"arts"}));
    CFDictionaryRef found = nullptr;
    ASSERT_EQ(i_prefs->CopyColumnDefault(3, &found), 0);
    EXPECT_EQ(ReadLayout(found).columns, (std::vector<SInt64>{Key("name"), Key("PICH")}));
    CFRelease(found);

    // The type's default applied again, and taken back by the list.
    ASSERT_EQ(next->ColumnDefault_Restore(), 0);
    EXPECT_EQ(i_ui.Columns(), Keys({"name", "PICH"}));
    EXPECT_EQ(next->GetColumns(), Keys({"name", "PICH"}));
    EXPECT_EQ(next->GetSortBy(), Key("PICH"));
    EXPECT_FALSE(next->GetSortAscending());
}

TEST_F(BrowserState, ColumnQuestionsAndTheirEdgeCases) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Questions");
    CPlayList* other = NewList(kSourceDB_PLAYLIST, "Off Screen");
    // Without browser state: no columns, and 'xxxx' for any of them.
    RecordingAlertPresenter alerts;
    // Before the list is shown it has no column state: the size is 0 and every index gives 'xxxx'.
    EXPECT_EQ(list->columns_size(nullptr, true), 0);
    EXPECT_EQ(list->GetIndColumn(0), Key("xxxx"));
    Show(list);
    CFArrayRef array = nullptr;
    // Once shown, the list has the 11 playlist columns. Valid indexes run from 0 to 10; 11 and -1
    // both give 'xxxx'.
    EXPECT_EQ(list->columns_size(&array, false), 11);
    EXPECT_NE(array, nullptr);
    EXPECT_EQ(list->GetIndColumn(0), Key("stIx"));
    EXPECT_EQ(list->GetIndColumn(10), Key("Frmt"));
    EXPECT_EQ(list->GetIndColumn(11), Key("xxxx"));
    EXPECT_EQ(list->GetIndColumn(-1), Key("xxxx"));
    EXPECT_TRUE(list->IsColumnVisible(Key("PICH")));
    EXPECT_FALSE(list->IsColumnVisible(Key("SNGR")));
    EXPECT_EQ(list->GetColumnWidth(Key("name")), 120);
    // The list that was never shown reports width 0 for a column the shown list has at 120.
    EXPECT_EQ(other->GetColumnWidth(Key("name")), 0);

    // A list off screen saves nothing of the table.
    i_ui.i_layout = {{Key("arts")}, {70}, {2}, Key("arts")};
    // The list is not on screen, so it returns 0 but takes nothing from the table. It keeps no
    // columns and its sort stays at 'stIx'.
    EXPECT_EQ(other->SaveBrowserInfo(false), 0);
    EXPECT_EQ(other->GetColumns(), std::vector<UInt32>{});
    EXPECT_EQ(other->GetSortBy(), Key("stIx"));

    // Restoring a shown list that lost its state asserts and leaves the
    // table as it was.
    i_db->UpdateSelectedSource(other->GetID());
    // Selecting the list without configuring the table leaves it with no stored layout. Restore
    // then returns -50, asserts, and leaves the table untouched.
    EXPECT_EQ(other->RestoreBrowserInfo(), -50);
    EXPECT_TRUE(Asserted(alerts, "colsDict != NULL"));
    EXPECT_EQ(i_ui.i_layout, (SavedLayout{{Key("arts")}, {70}, {2}, Key("arts")}));

    // The table's error reaches the caller.
    i_db->UpdateSelectedSource(list->GetID());
    // The table is made to fail while applying the layout. Restore hands that error back
    // unchanged.
    i_ui.i_applyThrows = -20002;
    EXPECT_EQ(list->RestoreBrowserInfo(), -20002);
    i_ui.i_applyThrows = 0;
}

TEST_F(BrowserState, ColumnsShownAndHiddenThroughTheTable) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Toggle");
    Show(list);
    i_ui.i_itemChanges.clear();
    // PICH is among the shown columns, so the toggle removes it.
    list->ToggleSortColumn(Key("PICH"), CM_Key_NONE);
    EXPECT_EQ(i_ui.Index(Key("PICH")), -1);
    // SNGR is not shown; given name, it goes in after name at index 1. With CM_Key_ANY, rtng goes
    // in at index 0.
    list->ToggleSortColumn(Key("SNGR"), Key("name"));
    EXPECT_EQ(i_ui.Index(Key("SNGR")), 1);
    list->ToggleSortColumn(Key("rtng"), CM_Key_ANY);
    EXPECT_EQ(i_ui.Index(Key("rtng")), 0);
    // Each of the three toggles reports one change to the table with the same values.
    EXPECT_EQ(i_ui.i_itemChanges, (std::vector<TrackTableUi::Change>{{kBW_Tracks, 0, 0, 13},
                                                                      {kBW_Tracks, 0, 0, 13},
                                                                      {kBW_Tracks, 0, 0, 13}}));
}

TEST_F(BrowserState, ButtonsAndEditingPerTypeAndColumn) {
    const struct {
        int type;
        const char* key;
        bool hasButton;
        short control;
        bool editable;
    } cases[] = {
        {3, "SNGR", true, 38, true},   {39, "SNGR", true, 38, true}, {4, "SNGR", false, 38, true},
        {3, "albm", true, 38, true},   {7, "albm", true, 38, true},  {1, "albm", false, 38, true},
        {2, "albm", false, 38, true},  {20, "albm", false, 38, true}, {6, "name", true, 38, true},
        {3, "name", false, 38, true},  {4, "PSNT", true, 58, false},  {5, "PSNT", true, 58, true},
        {3, "pStt", true, 58, true},   {3, "vChn", true, 102, true},  {3, "arts", false, -1, true},
        {3, "USDb", true, 54, true},   {3, "USDf", true, 48, true},   {3, "USDs", true, 50, true},
        {3, "pUSD", true, 46, true},  {28, "Tier", false, -1, false}, {28, "dl  ", true, 58, false},
        {28, "pTRI", false, -1, false}, {28, "rdtn", false, -1, false}, {28, "strm", true, 58, false},
        {27, "strm", true, 58, true},
    };
    for (const auto& c : cases) {
        // Not registered: a second library or venue would replace the first.
        CPlayList* list = new_CPlayLstP(i_db.get(), SDB_SourceType(c.type), "Cells", kNewListID);
        // The one-element Keys call gives the code for a padded name such as "dl  " too.
        const UInt32 key = Keys({c.key})[0];
        // The same column can answer differently per type. For example, SNGR has a button in types
        // 3 and 39 but not in 4, and PSNT can be edited in type 5 but not in 4.
        EXPECT_EQ(list->PropertyHasButton(key), c.hasButton) << c.type << " " << c.key;
        EXPECT_EQ(list->PropertyButtonControlType(key), c.control) << c.type << " " << c.key;
        EXPECT_EQ(list->IsColumnMutable(key), c.editable) << c.type << " " << c.key;
        delete_CPlayLstP(list);
    }
}

TEST_F(BrowserState, TheScrollPositionGoesWithTheListWhileTheHeaderIsInitialising) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Scroll");
    Show(list);
    i_ui.i_scroll = {.v = 2200, .h = 7};
    // Takes only the vertical offset from the table, 2200 here.
    list->StoreScrollPos();
    EXPECT_EQ(list->GetScrollPos(), 2200u);
    i_ui.i_scroll = {.v = 0, .h = 7};
    i_ui.i_initializingAtScroll.clear();
    // Restore puts 2200 back and resets the horizontal offset to 0. It does so while the header
    // counts as initialising, and the flag is off again afterwards.
    EXPECT_EQ(list->RestoreScrollPos(), 2200u);
    EXPECT_EQ(i_ui.i_scroll.v, 2200);
    EXPECT_EQ(i_ui.i_scroll.h, 0);
    EXPECT_EQ(i_ui.i_initializingAtScroll, std::vector<bool>{true});
    EXPECT_FALSE(i_ui.i_initializingB);
}

TEST_F(BrowserState, AWorkersSaveOfTheStateRunsOnTheMainThread) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST, "Worker");
    Show(list);
    i_ui.i_layout = {{Key("name")}, {120}, {2}, Key("name")};
    std::atomic<bool> done{false};
    // Starts at -1, so 0 afterwards shows the worker's call returned.
    int status = -1;
    std::thread worker([&] {
        SetUpThread(0, false);
        status = list->SaveBrowserInfo(false);
        SetDownThread();
        done = true;
    });
    // The main thread keeps pumping until the worker reports done, so work the save hands to the
    // main thread is served. The join comes only after that.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(status, 0);
    // The table's layout, read from the worker thread, reached the list: name alone, sorted
    // descending.
    EXPECT_EQ(list->GetColumns(), Keys({"name"}));
    EXPECT_EQ(list->GetSortBy(), Key("name"));
    EXPECT_FALSE(list->GetSortAscending());
}

} // namespace
