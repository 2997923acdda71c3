/*
 * Tests the application controller's services on a started controller with a library double, plus
 * the mouse-click state that decides whether a click starts editing a cell. Each test replaces a
 * shell hook (the three-button question, the optical-drive lister or the sound player) and puts it
 * back before its checks end, so answers and calls come from the test. SortingLibrary keeps each
 * sort's completion until the test finishes it, which lets the chain of pre-sorts be stepped
 * through one key at a time.
 */
#include <gtest/gtest.h>

#include <QString>

#include <sys/sysmacros.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingQuestion.h"

#include "app/CApp.h"
#include "app/CMouseStats.h"
#include "browser/QBrowserWindow.h"
#include "files/CFileRef.h"
#include "files/Volumes.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "platform/disc/OpticalMedia.h"
#include "platform/files/FSRef.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "threads/CDlgProgress.h"

namespace {

// ---- Whether a click starts editing a cell

TEST(MouseStats, OnlyAStillSingleClickOnARowSelectedBeforeAndAfterEdits) {
    struct Click {
        const char* name;
        Point up; // where the button came up (down at 10, 10)
        bool isDouble;
        bool selectedOnDown;
        bool selectedAfter;
        bool dragged; // moved with the button down
        bool edits;
    };
    // One pixel diagonally still counts as still, while two pixels along one axis does not. Any
    // other condition that fails also stops the edit.
    const Click clicks[] = {
        {"still", {10, 10}, false, true, true, false, true},
        {"one pixel diagonally", {11, 11}, false, true, true, false, true},
        {"two pixels along an axis", {10, 12}, false, true, true, false, false},
        {"a double click", {10, 10}, true, true, true, false, false},
        {"a row not selected at mouse-down", {10, 10}, false, false, true, false, false},
        {"a row no longer selected", {10, 10}, false, true, false, false, false},
        {"moved with the button down", {10, 10}, false, true, true, true, false},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        // Each click gets a fresh CMouseStats: down at 10,10, the selection at mouse-down, an
        // optional drag while the button is down, then up, the up point and the selection after.
        CMouseStats stats;
        stats.Set_Down(Point{10, 10});
        stats.Set_Selected_On_Down(c.selectedOnDown);
        if (c.dragged) stats.Set_Moved(QPoint(11, 10));
        stats.Set_Up(c.isDouble);
        // A move reported after Set_Up is the up point, not a drag. So the dragged click, which
        // comes back to 10,10, still cannot edit: the drag is remembered.
        stats.Set_Moved(c.up);
        stats.Set_Selected(c.selectedAfter);
        EXPECT_EQ(stats.Can_Edit(), c.edits);
    }
    // A new click starts afresh.
    CMouseStats stats;
    // The second Set_Down clears the earlier double click. The second click, a single click
    // selected at mouse-down, can edit even though Set_Selected is never called.
    stats.Set_Down(Point{0, 0});
    stats.Set_Up(true);
    stats.Set_Down(Point{5, 5});
    stats.Set_Selected_On_Down(true);
    stats.Set_Up(false);
    EXPECT_TRUE(stats.Can_Edit());
}

// ---- The controller's services

class AppServices : public AppHome {};

TEST_F(AppServices, ASecondChangeWhileTheQuestionShowsIsRefusedWithoutAsking) {
    // Playing, with the confirm preference on, makes a song change ask the question.
    i_library->i_playingB = true;
    i_app->i_prefs->SetValue("Always confirm manual song changes", true);
    // These are statics so the lambda can capture nothing, which lets it convert to the handler's
    // function type and still reach the controller and its records.
    static CApp* s_app;
    static std::vector<bool> s_inner;
    static int s_asked;
    s_app = i_app.get();
    s_inner.clear();
    s_asked = 0;
    Quick3ButtonFunc previous =
        SetQuick3ButtonHandler([](const SuperString&, const SuperString& message,
                                  const std::vector<Quick3ButtonRec>& buttons, const SuperString*, bool*) {
            ++s_asked;
            EXPECT_STREQ(message.utf8_cstr(), "Are you sure you want to interrupt the current song?");
            EXPECT_EQ(buttons.size(), 3u);
            // Calls VerifyChangeSong again from inside the question, as a second change would. It
            // must return false without asking a second time.
            s_inner.push_back(s_app->VerifyChangeSong(kWarnInterrupt_Command));
            return 1; // "Cancel"
        });
    EXPECT_FALSE(i_app->VerifyChangeSong(kWarnInterrupt_Command));
    // The previous handler is put back before the counts are checked.
    SetQuick3ButtonHandler(previous);
    EXPECT_EQ(s_asked, 1);
    EXPECT_EQ(s_inner, std::vector<bool>{false});
    // The question is gone: the next change asks again.
    RecordingQuestion yes(2);
    EXPECT_TRUE(i_app->VerifyChangeSong(kWarnInterrupt_Command));
    EXPECT_EQ(yes.i_asked.size(), 1u);
}

// The library's own list, whose sorts the test finishes one at a time.
class SortingLibrary : public CPlayList {
public:
    explicit SortingLibrary(CSongDatabase* db) : CPlayList(db, kSourceDB_LIBRARY, "Library", 1) {}
    // Records the key as text and as a code instead of sorting, and takes ownership of the
    // completion.
    void Fork_Sort(UInt32 key, CP_SortCompletion* completion) override {
        i_keys.push_back(OSTypeToString(key).utf8_cstr());
        i_keyCodes.push_back(key);
        i_pending.reset(completion);
    }
    // Ends the sort that runs.
    void Finish(int status) {
        // The completion is moved out before it is called. If it starts the next sort, that sort
        // can store its completion in i_pending without destroying the one still running.
        std::unique_ptr<CP_SortCompletion> done = std::move(i_pending);
        (*done)(status, i_keyCodes.back());
    }
    std::vector<std::string> i_keys;
    std::vector<UInt32> i_keyCodes;
    std::unique_ptr<CP_SortCompletion> i_pending;
};

TEST_F(AppServices, PreSortingSortsByNameArtistAndAlbumEachAfterTheOneBefore) {
    // The sorting list is added to the library double so PreSortLibrary finds it.
    auto* library = new SortingLibrary(i_library);
    i_library->AddPlayList(library);
    i_app->PreSortLibrary();
    for (const char* key : {"name", "arts", "albm"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(library->i_keys.back(), key);
        ASSERT_TRUE(library->i_pending);
        // While a sort runs, the library's sort counter is 1 and no cache purge has been asked
        // for.
        EXPECT_EQ(i_library->i_sortCount.Get(), 1);
        EXPECT_TRUE(i_library->i_purges.empty());
        // Finishing with status 0 starts the next key's sort from inside the completion.
        library->Finish(0);
    }
    EXPECT_EQ(library->i_keys, (std::vector<std::string>{"name", "arts", "albm"}));
    // After the third key there is one purge, with the value 5, and the counter is back at 0.
    EXPECT_EQ(i_library->i_purges, std::vector<int>{5});
    EXPECT_EQ(i_library->i_sortCount.Get(), 0);

    // A failed sort ends the chain without a purge.
    library->i_keys.clear();
    i_library->i_purges.clear();
    i_app->PreSortLibrary();
    // Status -43 on the first sort ends the chain there, and the counter still returns to 0.
    library->Finish(-43);
    EXPECT_EQ(library->i_keys, std::vector<std::string>{"name"});
    EXPECT_TRUE(i_library->i_purges.empty());
    EXPECT_EQ(i_library->i_sortCount.Get(), 0);
}

TEST_F(AppServices, EveryMountedVolumeAndEveryAudioDiscIsAnnouncedToTheLibrary) {
    // A drive holding an audio disc, which is no mount.
    const OpticalDriveLister previous = SetOpticalDriveLister([] {
        OpticalDriveInfo drive;
        drive.bsdName = SuperString("sr6");
        // /dev/null gives the drive a device node that exists.
        drive.devNode = SuperString("/dev/null");
        drive.devNum = makedev(11, 6);
        drive.hasMedia = drive.isCD = true;
        drive.audioTracks = 3;
        return std::vector<OpticalDriveInfo>{drive};
    });
    // The lister stays in place through FSGetMountedVolumes so the disc appears in that list too,
    // and is restored afterwards.
    i_app->MountCDMedia();
    const std::vector<VolumeInfo> all = FSGetMountedVolumes();
    SetOpticalDriveLister(previous);
    const std::vector<short> mounts = FSGetVolumeList();
    // The volume list holds the mounts plus one extra entry, the audio disc, and the disc comes
    // last.
    ASSERT_EQ(all.size(), mounts.size() + 1);
    ASSERT_TRUE(all.back().isAudioCD);
    ASSERT_EQ(i_library->i_discEvents.size(), mounts.size() + 1);
    for (size_t i = 0; i < mounts.size(); ++i) {
        // Each mount is announced with kind 1 and its volume number, in the order FSGetVolumeList
        // gives them.
        EXPECT_EQ(i_library->i_discEvents[i].first, 1);
        EXPECT_EQ(i_library->i_discEvents[i].second, mounts[i]);
    }
    // The disc is announced last, with its own volume number.
    EXPECT_EQ(i_library->i_discEvents.back(), std::make_pair(1, all.back().vRefNum));
}

TEST_F(AppServices, ScopesFeaturesAndWindowsByType) {
    CDlgProgress a, b;
    i_app->AddScope(&a);
    i_app->AddScope(&b);
    // The same scope may be added twice. With a, b, a added and one a removed, a is still the
    // current scope.
    i_app->AddScope(&a);
    i_app->RemoveScope(&a); // the first of the two
    EXPECT_EQ(i_app->GetCurScope(), &a);
    i_app->RemoveScope(&a);
    EXPECT_EQ(i_app->GetCurScope(), &b);
    i_app->RemoveScope(&b);
    i_app->RemoveScope(&b); // absent: nothing
    EXPECT_EQ(i_app->GetCurScope(), nullptr);

    // With crossfade set to 0, features 0, 1 and 5 are reported and 2, 3, 4 and 6 are not. A
    // duration of 2.5 turns feature 3 on.
    const bool withoutCrossfade[] = {true, true, false, false, false, true, false};
    i_app->i_prefs->SetValue("Crossfade Duration (seconds)", 0.0f);
    for (int feature = 0; feature < 7; ++feature)
        EXPECT_EQ(i_app->HasFeatureSet(feature), withoutCrossfade[feature]) << feature;
    i_app->i_prefs->SetValue("Crossfade Duration (seconds)", 2.5f);
    EXPECT_TRUE(i_app->HasFeatureSet(3));

    // No task window exists in this start, the browser window is the controller itself, and only
    // the graphics windows have a zoom preference key.
    EXPECT_EQ(i_app->GetWindow(kPrefWind_Task), nullptr);
    EXPECT_EQ(i_app->GetWindow(kPrefWind_Browser), static_cast<QtWindow*>(i_app->GetController()));
    EXPECT_STREQ(CApp::GetZoomedPrefKey(kPrefWind_Graphics).utf8_cstr(), "Full Screen");
    EXPECT_STREQ(CApp::GetZoomedPrefKey(kPrefWind_Graphics2).utf8_cstr(), "Full Screen2");
    EXPECT_TRUE(CApp::GetZoomedPrefKey(kPrefWind_Browser).empty());
}

std::vector<std::string> s_played;
// Records each path the controller asks to play, instead of making a sound.
void RecordSound(const QString& path) {
    s_played.push_back(path.toStdString());
}

class AppSounds : public AppHomeWithResources {
protected:
    // The resources hold only the bling sound, as a file whose text is just "RIFF".
    void FillResources(const std::string& folder) override { MakeFile(folder + "/bling.wav", "RIFF"); }
};

TEST_F(AppSounds, ResourceSoundsArePlayedByNameAndOthersAreAssertions) {
    s_played.clear();
    CApp::SetSoundPlayer(&RecordSound);
    RecordingAlertPresenter alerts;
    i_app->PlaySoundRes(CApp::kAppSound_Bling);
    i_app->PlaySoundRes(CApp::kAppSound_Shutter); // no such file here
    // Of these three calls only bling reaches the player, and one assertion alert results in all.
    i_app->PlaySoundRes(130);
    // The player is cleared before the checks, so a failed check cannot leave it set for later
    // tests.
    CApp::SetSoundPlayer(nullptr);
    EXPECT_EQ(s_played, std::vector<std::string>{i_resources + "/bling.wav"});
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_NE(alerts.alerts()[0].text.find("Assert Fail"), std::string::npos);
}

} // namespace
