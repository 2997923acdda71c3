// Songs by ID and from a file: fresh IDs, the song store's rows, leaving the
// library, and the names read from the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongPlayHooks.h"
#include "songs/SongTestLibrary.h"
#include "display/DisplayHooks.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace {

// Kept only for its initializer, which registers the worker test environment before any test runs.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Passing the all-ones value as the ID makes the constructor hand out a fresh one, as the first
// test shows with IDs 2 and 3.
const unsigned long kNewID = static_cast<unsigned long>(-1);

class SongRecord : public SongTestHome {
protected:
    // Creates the file first, since FSPathMakeRef needs an existing path; a failure is recorded,
    // but the ref is returned anyway.
    FSRef Ref(const std::string& path) {
        MakeFile(path);
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0);
        return ref;
    }
    // Reads a meta value as text and returns it as a UTF-8 std::string, which makes the EXPECT_EQ
    // checks against literals easy to read.
    std::string Meta(CSong* song, const char* key) {
        return song->GetMeta()->GetAsString(CharToOSType(key)).utf8_cstr();
    }
};

// The third argument differs between the two songs, yet both fresh IDs get rows in the store, in
// the order they were made.
TEST_F(SongRecord, ANewIDIsFreshAndItsRowIsAddedWhateverTheCallerSays) {
    auto* first = new CSong(i_dbP.get(), kNewID, kBoolValue_True);
    auto* second = new CSong(i_dbP.get(), kNewID, kBoolValue_Mixed);
    EXPECT_EQ(first->GetSongID(), 2u); // 1 is the library list
    EXPECT_EQ(second->GetSongID(), 3u);
    EXPECT_EQ(i_storeP->i_added, (std::vector<unsigned long>{2, 3}));
    first->Dispose();
    second->Dispose();
}

TEST_F(SongRecord, AKnownIDAddsItsRowOnlyWhenTheStoreLacksIt) {
    // The store already has row 40. Song 41, made with kBoolValue_True, adds no row; song 42, made
    // with kBoolValue_Mixed and missing from the store, is the only one added.
    i_storeP->i_rows = {40};
    auto* stored = new CSong(i_dbP.get(), 40, kBoolValue_Mixed);
    auto* loaded = new CSong(i_dbP.get(), 41, kBoolValue_True);
    auto* missing = new CSong(i_dbP.get(), 42, kBoolValue_Mixed);
    EXPECT_EQ(stored->GetSongID(), 40u);
    EXPECT_EQ(i_storeP->i_added, std::vector<unsigned long>{42});
    for (CSong* song : {stored, loaded, missing}) song->Dispose();
}

// A normal Dispose takes the song out of the library and deletes its whole row. While quitting,
// the song still leaves the library, but its row stays.
TEST_F(SongRecord, DisposingLeavesTheLibraryAndDeletesTheRowExceptWhileQuitting) {
    auto* gone = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    const unsigned long goneID = gone->GetSongID();
    i_dbP->AddSong(gone, goneID);
    gone->Dispose();
    EXPECT_EQ(i_dbP->GetSong_NoIdle(goneID), nullptr);
    EXPECT_EQ(i_storeP->i_deleted, (std::vector<std::pair<unsigned long, UInt32>>{{goneID, kSVDatabase_WholeRow}}));

    auto* kept = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    const unsigned long keptID = kept->GetSongID();
    i_dbP->AddSong(kept, keptID);
    gApp->SetQuitting();
    kept->Dispose();
    // The quitting flag is cleared directly, so the rest of the program no longer runs as if it
    // were quitting.
    gApp->i_quittingB.Set(false);
    EXPECT_EQ(i_dbP->GetSong_NoIdle(keptID), nullptr);
    EXPECT_TRUE(i_storeP->i_rows.count(keptID));
    EXPECT_EQ(i_storeP->i_deleted.size(), 1u);
    // The record outlives the quit, as the process's end reclaims it.
    kept->i_beingDestroyedB = true;
    delete kept;
}

// Two records share ID 50, but only the first was added to the library. Disposing the second
// leaves the first in place; only disposing the first clears ID 50.
TEST_F(SongRecord, ARecordThatWasNeverRegisteredLeavesTheSongOfItsIDInTheLibrary) {
    auto* registered = new CSong(i_dbP.get(), 50, kBoolValue_True);
    i_dbP->AddSong(registered, 50);
    auto* stray = new CSong(i_dbP.get(), 50, kBoolValue_True);
    stray->Dispose();
    EXPECT_EQ(i_dbP->GetSong_NoIdle(50), registered);
    registered->Dispose();
    EXPECT_EQ(i_dbP->GetSong_NoIdle(50), nullptr);
}

TEST_F(SongRecord, AZipWhoseNameYieldsNoSongIsReadAgainWithArtistAndAlbumFromItsFolders) {
    // The file name alone gives only the title "Crazy"; the artist and album come from the two
    // folders above the zip, and the zip gets the music-folder status.
    auto* song = new CSong(i_dbP.get(), SDB_SongFile_ZIP, Ref(i_music + "/Patsy Cline/Greatest Hits/Crazy.zip"), true);
    EXPECT_EQ(Meta(song, "name"), "Crazy");
    EXPECT_EQ(Meta(song, "arts"), "Patsy Cline");
    EXPECT_EQ(Meta(song, "albm"), "Greatest Hits");
    EXPECT_EQ(song->GetFileStatus(SDB_SongFile_ZIP), SDB_SongFileStatus_MUSIC_FOLDER);
    // By the time the constructor returns, the meta is no longer marked as loading.
    EXPECT_FALSE(song->i_metaP->i_loadingB.Get());

    // A zip named after all four parts keeps its first reading.
    auto* full = new CSong(i_dbP.get(), SDB_SongFile_ZIP, Ref(i_music + "/x/y/SC8125-05 - Patsy Cline - Crazy.zip"),
                           false);
    EXPECT_EQ(Meta(full, "name"), "Crazy");
    EXPECT_EQ(Meta(full, "albm"), "SC8125");
    EXPECT_EQ(full->GetMeta()->GetAsInteger(CharToOSType("trak")), 5);
    song->Dispose();
    full->Dispose();
}

TEST_F(SongRecord, ACDTrackLandsInItsStoredRoleOnTheCD) {
    // The file is handed over as the CD role, but it ends up stored under the audio role with the
    // on-CD status, and the CD role stays empty.
    auto* track = new CSong(i_dbP.get(), SDB_SongFile_AUDIO_CD, Ref(i_root + "/cd/07 - Track.wav"), false);
    EXPECT_EQ(track->GetFileStatus(SDB_SongFile_AUDIO), SDB_SongFileStatus_ON_CD);
    EXPECT_EQ(track->GetFileStatus(SDB_SongFile_AUDIO_CD), SDB_SongFileStatus_NONE);
    track->Dispose();
}

// Records the rows it is asked to refresh.
class RecordingList : public CPlayList {
public:
    using CPlayList::CPlayList;
    // Records each key and song ID instead of refreshing a sort list, so the test can see which
    // changes reach a playlist.
    void UpdateSortList(UInt32 key, unsigned long songID) override { i_updates.push_back({key, songID}); }
    std::vector<std::pair<UInt32, unsigned long>> i_updates;
};

TEST_F(SongRecord, AChangedKeyRefreshesTheRowsThatShowTheSongUnlessItIsNoColumn) {
    // A plain playlist, added to the library so the song's key changes reach it.
    RecordingList list(i_dbP.get(), kSourceDB_PLAYLIST, "", 9);
    i_dbP->AddPlayList(&list);
    auto* song = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    song->UpdateItems(CharToOSType("name"));
    // "plID" is no column, so this change refreshes no row; only the "name" change is recorded.
    song->UpdateItems(CharToOSType("plID")); // no column
    EXPECT_EQ(list.i_updates, (std::vector<std::pair<UInt32, unsigned long>>{{CharToOSType("name"), song->GetSongID()}}));
    // Nothing while the library adds songs.
    i_dbP->i_addingToLibB.Set(true);
    song->UpdateItems(CharToOSType("arts"));
    i_dbP->i_addingToLibB.Set(false);
    EXPECT_EQ(list.i_updates.size(), 1u);
    song->Dispose();
    i_dbP->RemovePlayList(&list);
}

// The storeIncludeLibEnum hook is a captureless lambda, so the mode it returns has to live in a
// global that the loop sets.
int s_includeMode = 0;

TEST_F(SongRecord, AStoreSongCountsAsALibrarySongOnlyAsTheStoresAdmitIt) {
    // Playlist 80 is a music store list and 81 a CD; the songs below point at them through "plID".
    CPlayList store(i_dbP.get(), SDB_SourceType(kSourceDB_MUSIC_STORE_FIRST), "", 80);
    CPlayList cd(i_dbP.get(), kSourceDB_CD, "", 81);
    i_dbP->AddPlayList(&store);
    i_dbP->AddPlayList(&cd);
    SDB_Hooks hooks;
    hooks.storeIncludeLibEnum = [] { return s_includeMode; };
    CSongDatabase::SetHooks(hooks);
    auto* library = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    auto* stored = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    auto* track = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    stored->GetMeta()->SetValue(CharToOSType("plID"), 80L);
    track->GetMeta()->SetValue(CharToOSType("plID"), 81L);
    // No store song streams yet: only "all store songs" admits one.
    for (int mode : {0, 1, 2, 3, 4}) {
        s_includeMode = mode;
        // A song that belongs to no list is a library song in every mode; the CD track never is,
        // whatever the flag.
        EXPECT_TRUE(library->Is_Saved_Song(false));
        EXPECT_FALSE(stored->Is_Saved_Song(false));
        // The store song counts only when asked with true and only in mode 4; asked with false it
        // never counts.
        EXPECT_EQ(stored->Is_Saved_Song(true), mode == 4) << mode;
        EXPECT_FALSE(track->Is_Saved_Song(true));
    }
    // Empty hooks are set again so later tests don't read s_includeMode.
    CSongDatabase::SetHooks(SDB_Hooks{});
    for (CSong* song : {library, stored, track}) song->Dispose();
    i_dbP->RemovePlayList(&store);
    i_dbP->RemovePlayList(&cd);
}


// The load and pause-next states, the remembered volume, the volume heard
// and the trims taken from the playing position.
TEST_F(SongRecord, PlayStateVolumeAndTrimsOfASong) {
    auto* song = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    // For each load state: IsLoaded without and with loading counted, and WillPlayWhenLoaded
    // unchecked and checked.
    struct LoadCase {
        long state;
        bool loaded, loadedOrLoading, willPlay, willPlayChecked;
    } const loads[] = {
        {0, false, false, true, false},
        {2, false, true, true, true},
        {3, true, true, true, true},
    };
    for (const LoadCase& c : loads) {
        // State 0 counts as neither loaded nor loading, 2 as loading only, and 3 as loaded; an
        // unchecked WillPlayWhenLoaded is true in all three.
        song->SetLoadState(c.state);
        EXPECT_EQ(song->IsLoaded(false), c.loaded) << c.state;
        EXPECT_EQ(song->IsLoaded(true), c.loadedOrLoading) << c.state;
        EXPECT_EQ(song->WillPlayWhenLoaded(false), c.willPlay) << c.state;
        EXPECT_EQ(song->WillPlayWhenLoaded(true), c.willPlayChecked) << c.state;
        // With pause-next set, WillPlayWhenLoaded(false) is false in every state; the flag is
        // cleared again before the next case.
        i_dbP->i_pauseNextB = true;
        EXPECT_FALSE(song->WillPlayWhenLoaded(false)) << "the next track waits paused";
        i_dbP->i_pauseNextB = false;
    }
    song->SetLoadState(0);

    // Remembering the output's volume, then forgetting it.
    DisplayHooks().outputVolume = [] { return 0.25f; };
    // Nothing is remembered yet: GetVolume(false) gives 0 and GetVolume(true) gives 1.0.
    EXPECT_EQ(song->GetVolume(false), 0.0f);
    EXPECT_EQ(song->GetVolume(true), 1.0f);
    // The first toggle takes the 0.25 from the output-volume hook; the second toggle forgets it,
    // and the value falls back to 0.
    song->ToggleRememberVolume();
    EXPECT_FLOAT_EQ(song->GetVolume(false), 0.25f);
    song->ToggleRememberVolume();
    EXPECT_EQ(song->GetVolume(false), 0.0f);
    // Default display hooks are set again so the output volume no longer reads 0.25.
    DisplayHooks() = CDisplayHooks();

    // Heard: nothing without a player; the application's log volume while
    // the song follows it; the output's mute either way.
    SongPlayHooks().outputMuted = [] { return true; };
    SongPlayHooks().outputLogVolume = [] { return 0.5f; };
    bool muted = false;
    // With no player the volume heard is 0, yet the mute flag still comes from the hook.
    EXPECT_EQ(song->GetPlayingVolume(&muted), 0.0f);
    EXPECT_TRUE(muted);
    // Once the song follows the application's volume, the hook's log volume of 0.5 is what is
    // heard.
    song->i_appVolumeB.Set(true);
    EXPECT_EQ(song->GetPlayingVolume(&muted), 0.5f);
    // With default hooks the volume heard is 1.0 and nothing is muted.
    SongPlayHooks() = CSongPlayHooks();
    EXPECT_EQ(song->GetPlayingVolume(&muted), 1.0f);
    EXPECT_FALSE(muted);

    // A CD+G song's trims are its drawn and pending packets.
    song->i_graphicsFile.i_drawnPackets = 1200;
    song->i_graphicsFile.i_pendingPackets = 4;
    // The trim remembered with false reads back through GetTrim(true, true) as 1200 + 4 = 1204;
    // the one remembered with true reads back through GetTrim(false, true) as 2400 + 4 = 2404.
    song->RememberTrimTime(false);
    song->i_graphicsFile.i_drawnPackets = 2400;
    song->RememberTrimTime(true);
    EXPECT_EQ(song->GetTrim(true, true), 1204);
    EXPECT_EQ(song->GetTrim(false, true), 2404);
    // The packet counts are zeroed before Dispose.
    song->i_graphicsFile.i_drawnPackets = 0;
    song->i_graphicsFile.i_pendingPackets = 0;
    song->Dispose();
}

// Two video windows as the song sees them.
struct FakeWindow {
    // False makes videoWindowState report that there is no window.
    bool exists = true;
    bool showing = false;
    bool full = false;
    // Counts the calls to the zoom hook; each call also flips full.
    int zooms = 0;
    bool onTop = false;
};
// Kept global because the hooks below are captureless lambdas; index 0 is the first video window
// and index 1 the second.
FakeWindow s_windows[2];

FakeWindow& WindowOf(PREF_WindType kind) {
    // kPrefWind_Graphics2 maps to the second window; every other kind maps to the first.
    return s_windows[kind == kPrefWind_Graphics2 ? 1 : 0];
}

void InstallFakeWindows() {
    CSongPlayHooks& hooks = SongPlayHooks();
    // Reports the window's shown and full state through the pointers and returns whether the
    // window exists.
    hooks.videoWindowState = [](PREF_WindType kind, bool* showing, bool* full) {
        const FakeWindow& w = WindowOf(kind);
        *showing = w.showing;
        *full = w.full;
        return w.exists;
    };
    hooks.zoomVideoWindow = [](PREF_WindType kind) {
        FakeWindow& w = WindowOf(kind);
        w.full = !w.full;
        ++w.zooms;
    };
    hooks.showVideoWindow = [](PREF_WindType kind, bool show) { WindowOf(kind).showing = show; };
    hooks.setVideoWindowOnTop = [](PREF_WindType kind, bool onTop) { WindowOf(kind).onTop = onTop; };
}

TEST_F(SongRecord, TheVideoWindowsFollowPlayAndPauseAsThePreferencesSay) {
    auto* song = new CSong(i_dbP.get(), kNewID, kBoolValue_False);
    InstallFakeWindows();
    // The first window's shown, full and zoom-count state expected after ZoomOnPlayPause runs the
    // action.
    struct Step {
        CAP_ActionType action;
        bool showing, full;
        int zooms;
    };
    struct Case {
        const char* what;
        // The values of the three preferences that each case sets before its steps.
        bool autoFull, hideOnPause, toFront;
        FakeWindow start;
        std::vector<Step> steps;
    } const cases[] = {
        {"full screen during play: zoomed once, a pause zooms back",
         true, false, false, {true, true, false, 0, false},
         {{kCAP_Play, true, true, 1}, {kCAP_Play, true, true, 1}, {kCAP_Stop, true, false, 2}}},
        {"full screen during play: the pausing pause keeps it zoomed",
         true, false, false, {true, true, false, 0, false},
         {{kCAP_Play, true, true, 1}, {kCAP_Pause, true, true, 1}}},
        {"full screen during play, hidden on pause: shown and zoomed, then hidden and zoomed back",
         true, true, false, {true, false, false, 0, false},
         {{kCAP_Play, true, true, 1}, {kCAP_Stop, false, false, 2}}},
        {"a hidden window comes to the front when asked", false, false, true, {true, false, false, 0, false},
         {{kCAP_Play, true, false, 0}, {kCAP_Stop, true, false, 0}}},
        {"a hidden window stays hidden otherwise", false, false, false, {true, false, false, 0, false},
         {{kCAP_Play, false, false, 0}}},
        {"hidden on pause: a full window is also zoomed back", false, true, false, {true, true, true, 0, false},
         {{kCAP_Play, true, true, 0}, {kCAP_Pause, false, false, 1}}},
        {"no window: nothing", true, true, true, {false, false, false, 0, false}, {{kCAP_Play, false, false, 0}}},
    };
    // Each case sets its three preferences again and resets both windows, so no case sees state
    // left by another.
    for (const Case& c : cases) {
        i_prefsP->SetValue("Auto Full Screen During Play", c.autoFull);
        i_prefsP->SetValue("Hide on pause", c.hideOnPause);
        i_prefsP->SetValue("Bring Video Window to front when playing", c.toFront);
        s_windows[0] = c.start;
        s_windows[1] = FakeWindow{};
        for (const Step& step : c.steps) {
            song->ZoomOnPlayPause(step.action);
            EXPECT_EQ(s_windows[0].showing, step.showing) << c.what << ", action " << step.action;
            EXPECT_EQ(s_windows[0].full, step.full) << c.what << ", action " << step.action;
            EXPECT_EQ(s_windows[0].zooms, step.zooms) << c.what << ", action " << step.action;
        }
        // In every case the second window starts hidden and stays hidden.
        EXPECT_EQ(s_windows[1].showing, false) << c.what << ": the second window is left alone";
    }

    // The second window follows a pause only when asked to.
    i_prefsP->SetValue("Auto Full Screen During Play", false);
    i_prefsP->SetValue("Hide on pause", true);
    s_windows[0] = FakeWindow{true, true, false, 0, false};
    s_windows[1] = FakeWindow{true, true, false, 0, false};
    // A stop hides the first window, while the second stays shown until "Hide 2nd window on pause"
    // is set.
    song->ZoomOnPlayPause(kCAP_Stop);
    EXPECT_TRUE(s_windows[1].showing);
    EXPECT_FALSE(s_windows[0].showing);
    s_windows[0].showing = true;
    i_prefsP->SetValue("Hide 2nd window on pause", true);
    song->ZoomOnPlayPause(kCAP_Stop);
    EXPECT_FALSE(s_windows[1].showing);
    // "Always on top" reaches a window that is not full only when it is off.
    i_prefsP->SetValue("Always on top", true);
    s_windows[0] = FakeWindow{true, true, false, 0, false};
    song->ZoomOnPlayPause(kCAP_Play);
    EXPECT_FALSE(s_windows[0].onTop);
    s_windows[0].full = true;
    song->ZoomOnPlayPause(kCAP_Play);
    EXPECT_TRUE(s_windows[0].onTop);
    // Default play hooks are set again so the fake windows don't reach later tests.
    SongPlayHooks() = CSongPlayHooks();
    song->Dispose();
}

} // namespace
