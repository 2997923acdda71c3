// The library's start-up and shutdown in a temporary home: building from
// scratch, the marks a loaded library's version leaves, the end of start-up
// (disc images mounted in an earlier run, the one-time store question) and
// the tear-down.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "files/FileTestHome.h"
#include "library/LibraryTestSupport.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CMeta.h"
#include "storage/SVDatabase.h"
#include "support/FileEnvironment.h"
#include "support/RecordingDesktopServices.h"
#include "threads/CDlgProgress.h"

namespace {

// The application as the library sees it, with the Shift key the test
// chooses.
class ShiftApp : public CAppState {
public:
    // The Shift case of TheLoadedVersionDecidesTheMarks expects this to make the library dirty.
    bool IsShiftAtLaunch() const override { return i_shiftB; }
    // CMeta's isLoading follows this flag in TheMetadataAsksTheLibrary.
    bool IsInitializing() const override { return i_loadingB; }
    bool i_shiftB = false;
    bool i_loadingB = false;
};

// The environment creates the ShiftApp that App() returns, together with the thread system, once
// for the whole program.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new AppTestEnv<ShiftApp>);

// Null until the environment has set up.
ShiftApp* App() {
    return AppTestEnv<ShiftApp>::Get();
}

class Lifecycle : public FileTestHome {
protected:
    // Each test gets fresh default files, then fresh preferences, then a fresh library, in that
    // order.
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_db = std::make_unique<TestLibrary>();
    }
    // Only a library that got as far as making its source list is disposed. The library goes
    // before the preferences, and Shift is reset because the application outlives each test.
    void TearDown() override {
        if (i_db && i_db->i_sourcesPlP) i_db->Dispose();
        i_db.reset();
        i_prefs.reset();
        App()->i_shiftB = false;
        FileTestHome::TearDown();
    }

    // The source types of the registered lists, in ID order.
    std::vector<int> ListTypes() {
        std::vector<int> types;
        i_db->i_playListMap.ForEach([&](unsigned long, CPlayList* list) { types.push_back(list->GetSourceType()); },
                                    true);
        return types;
    }

    // Records every address opened while the fixture lives.
    RecordingDesktopServices i_desktop;
    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
};

// i_loadOkB starts false, so the load fails and the rebuild is tried once. Although it fails,
// Initialize still makes the source list and the five standard lists, returns false, and never
// reaches the rotation rebuild.
TEST_F(Lifecycle, AFailedRebuildFromScratchStillMakesTheLists) {
    i_db->i_rebuildOkB = false;
    EXPECT_FALSE(i_db->Initialize());
    ASSERT_NE(i_db->i_sourcesPlP, nullptr);
    EXPECT_EQ(i_db->i_sourcesPlP->GetID(), SDB_kSourcesID);
    EXPECT_EQ(ListTypes(), (std::vector<int>{kSourceDB_LIBRARY, kSourceDB_MANUAL_ROTATION, kSourceDB_ROTATION,
                                             kSourceDB_KJ_ROTATION, kSourceDB_VENUE}));
    // The library list takes ID 1, the ID TestLibrary's SaveXML looks for.
    EXPECT_EQ(i_db->GetPlayList(1)->GetSourceType(), kSourceDB_LIBRARY);
    EXPECT_EQ(i_db->i_rebuilds, 1);
    EXPECT_TRUE(i_db->i_rebuildOrder.empty());
    EXPECT_FALSE(i_prefs->GetCalcFileSizes()); // off for this run
}

TEST_F(Lifecycle, TheLoadedVersionDecidesTheMarks) {
    struct Case {
        const char* what;
        bool loads;
        long major, minor;
        bool shift;
        const char* reason; // null: not dirty
        bool listsDirty;
    } cases[] = {
        {"1.5", true, 1, 5, false, "new db version and updated playlists", true},
        {"1.8", true, 1, 8, false, "new db version", false},
        {"1.9", true, 1, 9, false, nullptr, false},
        {"2.3", true, 2, 3, false, nullptr, false},
        {"1.9 with Shift", true, 1, 9, true, "shift held on startup", false},
        {"rebuilt", false, 0, 0, false, "new db version and updated playlists", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own library because the one before was initialized and disposed.
        i_db = std::make_unique<TestLibrary>();
        // TestLibrary's InitFromXML returns these as the loaded version and the outcome of the
        // load.
        i_db->i_loadOkB = c.loads;
        i_db->i_versMajor = c.major;
        i_db->i_versMinor = c.minor;
        App()->i_shiftB = c.shift;
        CPlayList* loaded;
        CSinger* singer;
        {
            // As the loader reads them: nothing is marked while it does.
            ScSetDirtyOK loading(false);
            loaded = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Loaded", static_cast<unsigned long>(-1));
            i_db->AddPlayList(loaded);
            singer = new CSinger(i_db.get(), i_db->NewID(), SuperString("Singer"));
            i_db->AddSinger(singer);
        }
        // Clears the library's own flag so that only Initialize's marks are counted.
        i_db->i_dirtyB = false;

        // Reads only what is logged from here on.
        LogReader log;
        EXPECT_TRUE(i_db->Initialize());
        EXPECT_EQ(i_db->IsDirty(), c.reason != nullptr);
        EXPECT_EQ(log.Count("** Database dirty because:"), c.reason ? 1u : 0u);
        if (c.reason) {
            EXPECT_EQ(log.Count(std::string("** Database dirty because: ") + c.reason + "\n"), 1u);
        }
        EXPECT_EQ(loaded->IsDirty(), c.listsDirty);
        EXPECT_EQ(singer->IsDirty(), c.listsDirty);
        // KJ is rebuilt before Audience in every case, even after a rebuild from scratch.
        EXPECT_EQ(i_db->i_rebuildOrder, (std::vector<std::string>{"KJ", "Audience"}));
        EXPECT_EQ(log.Count("Total Database Load time"), 1u);
        // The adding-to-library flag is down again once Initialize returns.
        EXPECT_FALSE(i_db->i_addingToLibB.Get());
        i_db->Dispose();
    }
}

// A table that is found but fails to load raises one fatal alert. The library is never rebuilt,
// one page about restoring the library is opened, and no lists are made.
TEST_F(Lifecycle, AnUnreadableSongTableStopsTheProgram) {
    RecordingUi ui;
    ScTestUi installed(&ui);
    i_db->i_tableFoundB = true;
    EXPECT_FALSE(i_db->Initialize());
    ASSERT_EQ(ui.i_fatal.size(), 1u);
    EXPECT_NE(ui.i_fatal[0].find("data loss bug"), std::string::npos);
    EXPECT_EQ(i_db->i_rebuilds, 0); // never rebuilt from the music folder
    ASSERT_EQ(i_desktop.i_opened.size(), 1u);
    EXPECT_TRUE(i_desktop.i_opened[0].toString().endsWith("/wiki/Restoring_Your_Library"));
    EXPECT_TRUE(ListTypes().empty());
}

TEST_F(Lifecycle, TheEndOfStartUpRemountsDiscImagesAndAsksAboutTheCardOnce) {
    const std::string images = i_home + "/Music/Sonvi/Mounted Disc Images/";
    // Expected: a.bin is mounted as an image and b.txt as text, while "~c.bin" and "d.iso" are
    // skipped.
    for (const char* name : {"a.bin", "b.txt", "~c.bin", "d.iso"}) MakeFile(images + name);
    const std::string target = MakeFile(i_root + "/elsewhere/image.bin");
    // The link "e" is reported under its target's name, image.bin.
    std::filesystem::create_symlink(target, images + "e");

    // Stored purchase credentials with a country entry lead to one settings edit, one alert and
    // the "fixed creds country" preference.
    CFMutableDictionaryRef creds = CFDictionaryCreateMutable(0);
    CFDictionarySetValue(creds, SuperString("cCon").ref(), SuperString("DE").ref());
    i_prefs->SetValue("One Click Shopping Credentials", CFTypeRef(creds));
    CFRelease(creds);

    RecordingUi ui;
    ScTestUi installed(&ui);
    RecordingPresenter alerts;
    // InitializeComplete runs only after a successful Initialize.
    ASSERT_TRUE(i_db->Initialize());
    i_db->InitializeComplete();
    EXPECT_EQ(i_db->i_discs, (std::vector<std::pair<std::string, bool>>{
                                 {"a.bin", false}, {"b.txt", true}, {"image.bin", false}}));
    EXPECT_EQ(ui.i_ccEdits, 1);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Shown()[0].find("Credit Card"), std::string::npos);
    EXPECT_TRUE(i_prefs->GetAs_Bool("fixed creds country"));
    // The browser window is brought forward once.
    EXPECT_EQ(ui.i_activations, 1);

    // A second run does not edit the settings again, since the preference is now set.
    i_db->InitializeComplete();
    EXPECT_EQ(ui.i_ccEdits, 1);
}

// A progress dialog that keeps its messages.
class RecordingDialog : public CDlgProgress {
public:
    void Message(const SuperString& text, bool) override { i_messages.push_back(text.std_str()); }
    std::vector<std::string> i_messages;
};

TEST_F(Lifecycle, DisposeEmptiesTheLibraryWithOrWithoutADialog) {
    for (bool withDialog : {false, true}) {
        SCOPED_TRACE(withDialog ? "with a dialog" : "without a dialog");
        i_db = std::make_unique<TestLibrary>();
        ASSERT_TRUE(i_db->Initialize());
        // One song and one singer, so Dispose has something to empty.
        i_db->AddSong(new TestSong, static_cast<unsigned long>(-1));
        i_db->AddSinger(new CSinger(i_db.get(), i_db->NewID(), SuperString("Singer")));
        RecordingDialog dialog;
        std::unique_ptr<CSongDatabase::ScSetCurScope> scope;
        // The dialog becomes the current progress only in the second pass. The unique_ptr keeps
        // that scope open across Dispose.
        if (withDialog) scope = std::make_unique<CSongDatabase::ScSetCurScope>(&dialog, true);
        LogReader log;
        i_db->Dispose();
        // Each stage of Dispose is logged exactly once.
        for (const char* step : {"Waiting for purges", "reverting library", "disposing song database backend",
                                 "disposing singers (if any)", "disposing playlists"})
            EXPECT_EQ(log.Count(step), 1u) << step;
        EXPECT_EQ(i_db->size(kSize_ALL), 0);
        EXPECT_TRUE(i_db->i_singerMap.empty());
        EXPECT_EQ(i_db->i_playListMap.size(), 0u);
        EXPECT_EQ(i_db->i_sourcesPlP, nullptr);
        EXPECT_EQ(i_db->i_pushMetaQueP, nullptr);
        const std::vector<std::string> messages = {"Clearing Song List", "Clearing Singers", "Closing Database"};
        // The stage messages reach a dialog only when one is current.
        EXPECT_EQ(dialog.i_messages, withDialog ? messages : std::vector<std::string>());
    }
}

// s_cameras counts the cameras alive. kCamera is just a non-null pointer for the hooks to hand
// out, and the test only compares counts.
int s_cameras = 0;
CCamera* const kCamera = reinterpret_cast<CCamera*>(&s_cameras);

TEST_F(Lifecycle, TheCameraComesAndGoes) {
    RecordingPresenter alerts;
    // With no camera hook, the toggle returns 0 and shows an alert.
    EXPECT_EQ(i_db->ToggleTakePhotos(), 0);
    EXPECT_FALSE(i_db->IsTakingPhotos()); // no camera to be had
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Shown()[0].find("Enabling Camera:"), std::string::npos);

    SDB_Hooks hooks;
    // Creation and deletion move the count, so on then off must bring it back to 0.
    hooks.newCamera = [] {
        ++s_cameras;
        return kCamera;
    };
    hooks.deleteCamera = [](CCamera*) { --s_cameras; };
    CSongDatabase::SetHooks(hooks);
    i_db->ToggleTakePhotos();
    EXPECT_TRUE(i_db->IsTakingPhotos());
    i_db->ToggleTakePhotos();
    EXPECT_FALSE(i_db->IsTakingPhotos());
    EXPECT_EQ(s_cameras, 0);
    // Empty hooks are put back so later tests find no camera.
    CSongDatabase::SetHooks(SDB_Hooks{});
}

// What the metadata containers ask of the application and the library.
TEST_F(Lifecycle, TheMetadataAsksTheLibrary) {
    // The callbacks are asserted to be set before any of them is called.
    const CMeta::Environment& env = CMeta::GetEnvironment();
    ASSERT_TRUE(env.isLoading && env.isAddingToLibrary && env.hasSongStore);
    EXPECT_FALSE(env.isLoading());
    App()->i_loadingB = true;
    EXPECT_TRUE(env.isLoading());
    App()->i_loadingB = false;
    EXPECT_FALSE(env.isAddingToLibrary());
    {
        // The flag stays raised only for this block.
        CSongDatabase::ScMutexFlag adding(&i_db->i_addingToLibB, true);
        EXPECT_TRUE(env.isAddingToLibrary());
    }
    EXPECT_FALSE(env.hasSongStore());
    // Opening the main store is what makes hasSongStore true.
    SVDatabase::OpenMain();
    EXPECT_TRUE(env.hasSongStore());
    SVDatabase::DisposeMain();
}

TEST_F(Lifecycle, TheLibraryFolderAndItsModificationDate) {
    // A library folder under the earlier name is brought over, contents and
    // all; the default file of the library folder is the same folder.
    std::filesystem::remove_all(i_home + "/Music/Sonvi/Sonvi Library"); // made as the preferences loaded
    // A file inside the folder under the earlier name shows that its contents move along with it.
    MakeFile(i_home + "/Music/Sonvi/Melodo Library/Songs.vtd");
    FSRef folder;
    // Asking for the folder performs the move and returns 0.
    ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
    EXPECT_EQ(folder.path, i_home + "/Music/Sonvi/Sonvi Library");
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/Songs.vtd"));
    EXPECT_FALSE(std::filesystem::exists(i_home + "/Music/Sonvi/Melodo Library"));
    EXPECT_EQ(CFileRef(kDefaultFile_FirstApp + 1, kFS_OnAppropriateDisk).refP()->path, folder.path);
    std::filesystem::remove(folder.path + "/Songs.vtd");

    EXPECT_EQ(i_db->GetModDate(), 0); // no library folder yet
    i_db->i_libraryFolder = folder;
    const double made = i_db->GetModDate(); // the song table is made empty
    EXPECT_GT(made, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/Songs.vtd"));

    // With the store open, the date read is not earlier than the one read when the table was made.
    SVDatabase::OpenMain();
    const double now = i_db->GetModDate();
    SVDatabase::DisposeMain();
    EXPECT_GE(now, made);
}

} // namespace
