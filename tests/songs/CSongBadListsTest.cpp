// The bad-song lists: made when a song first fails, a song listed once,
// taken off on success (the last one takes the list with it), one warning
// per kind in two hours, and a worker's change carried to the main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "library/LibraryTestSupport.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/CT_Preemptive.h"
#include "threads/WorkerTestEnv.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Fake clock for the bad-song code, read through TestNow once SetUp installs it; the tests move it
// by hand, for example adding 7200 to reach the end of the two-hour warning window.
double s_now = 0;
double TestNow() {
    return s_now;
}

// The warnings among the alerts shown.
std::vector<std::string> Warnings(RecordingPresenter& alerts) {
    // Keeps only alerts whose text starts with the warning prefix; rfind with position 0 can match
    // only at the start, so it works as a starts-with test.
    std::vector<std::string> warnings;
    for (const std::string& text : alerts.Shown())
        if (text.rfind("Some songs had problems", 0) == 0) warnings.push_back(text);
    return warnings;
}

class BadLists : public SongTestHome {
protected:
    // The clock value is set before the clock is installed, so every test starts with the bad-song
    // code reading 100000.
    void SetUp() override {
        SongTestHome::SetUp();
        i_sources = new_CPlayLstP(i_dbP.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_dbP->AddPlayList(i_sources);
        s_now = 100000;
        CSong::SetBadSongClock(&TestNow);
    }
    void TearDown() override {
        // The clock is unhooked first, so nothing that runs after this fixture reads this file's
        // s_now.
        CSong::SetBadSongClock(nullptr);
        for (CSong* song : i_songs) song->Dispose();
        // Disposes every playlist the database holds, including any bad lists a test left behind,
        // before the sources list itself is deleted.
        i_dbP->ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);
        delete_CPlayLstP(i_sources);
        SongTestHome::TearDown();
    }
    CSong* NewSong(const char* name) {
        auto* song = new CSong(i_dbP.get(), static_cast<unsigned long>(-1), kBoolValue_False);
        i_songs.push_back(song);
        i_dbP->AddSong(song, song->GetSongID());
        // The name is set while the meta is held in the loading state for the guard's scope.
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(CharToOSType("name"), SuperString(name));
        return song;
    }
    // Returns null when no list of that name exists; the tests rely on this to check that a list
    // was never made or was deleted with its last song.
    CPlayList* List(const char* name) { return i_dbP->GetSourceByName(SuperString(name).ref(), false); }
    std::vector<std::string> Songs(CPlayList* list) {
        std::vector<std::string> names;
        // Items are read from index 1 until the first null item; an item whose song ID finds no
        // song is skipped.
        for (long n = 1; CPlayListItem* item = list->GetIndItem_Slow(n); ++n)
            if (CSong* song = i_dbP->GetSong_NoIdle(item->GetSongID()))
                names.push_back(song->GetName().std_str());
        return names;
    }

    CPlayList* i_sources = nullptr;
    std::vector<CSong*> i_songs;
};

// The names the later tests pass to List must match these rows; types 0 and 5 give only the "* "
// prefix.
TEST_F(BadLists, TheListsNames) {
    const struct {
        int type;
        const char* name;
    } rows[] = {{0, "* "},
                {1, "* Songs Not Renamed"},
                {2, "* Possibly Corrupted MP3"},
                {3, "* Corrupted Zip File"},
                {4, "* Corrupted ID3 Tags"},
                {5, "* "}};
    for (const auto& row : rows) EXPECT_EQ(GetBadPlaylistName(row.type).std_str(), row.name) << row.type;
}

// Log trace: adding A, adding B, removing A and removing B make 4 "LCD: " lines; the second
// failure of A adds none, because A is already listed.
TEST_F(BadLists, ASongIsListedOnceAndTheLastOneOffTakesTheList) {
    CSong* a = NewSong("A");
    CSong* b = NewSong("B");
    LogReader log;
    a->SetPushing(kMetaPipe_PUSH, "MT_ValueSet");
    a->UpdateRenamed(false, kBadSong_CorruptedZip);
    EXPECT_FALSE(a->IsPushing()) << "a song that failed is not pushed again";
    CPlayList* list = List("* Corrupted Zip File");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetSourceType(), kSourceDB_PLAYLIST);
    EXPECT_EQ(log.Count("LCD: Adding \u201CA\u201D to \u201C* Corrupted Zip File\u201D"), 1u);

    a->UpdateRenamed(false, kBadSong_CorruptedZip);
    b->UpdateRenamed(false, kBadSong_CorruptedZip);
    EXPECT_EQ(Songs(list), (std::vector<std::string>{"A", "B"}));
    // Success with no list of the kind changes nothing.
    a->UpdateRenamed(true, kBadSong_CorruptedMP3);
    EXPECT_EQ(List("* Possibly Corrupted MP3"), nullptr);

    a->UpdateRenamed(true, kBadSong_CorruptedZip);
    EXPECT_EQ(Songs(list), (std::vector<std::string>{"B"}));
    b->UpdateRenamed(true, kBadSong_CorruptedZip);
    EXPECT_EQ(List("* Corrupted Zip File"), nullptr);
    EXPECT_EQ(log.Count("LCD: Removing \u201CB\u201D from \u201C* Corrupted Zip File\u201D"), 1u);
    EXPECT_EQ(log.Count("LCD: "), 4u) << "a song already listed shows no message";
}

// A push whose audio could not be renamed lists the song, though the
// graphics and the sidecar after it were renamed well.
TEST_F(BadLists, ASongWhoseAudioWasNotRenamedIsListed) {
    const std::string folder = i_root + "/songs";
    CSong* song = NewSong("Tune");
    song->SetNoSearch(true);
    for (const auto& [role, name] :
         std::vector<std::pair<SDB_SongFileType, const char*>>{{SDB_SongFile_AUDIO, "Old.mp3"},
                                                               {SDB_SongFile_VIDEO, "Old.cdg"},
                                                               {SDB_SongFile_META, "Old.xml"}})
        song->SetCFile(role, CFileRef(FromUTF8(MakeFile(folder + "/" + name, "x"))), true, false);
    // With the audio file gone, only the audio rename can fail; the graphics and sidecar files are
    // still on disk to be renamed.
    std::filesystem::remove(folder + "/Old.mp3");
    song->PushMetaDataNow_i_mean_right_now_no_zip(MetaPipeType(3));
    // The graphics file now carries the song's name, so the push went on past the failed audio.
    EXPECT_TRUE(std::filesystem::exists(folder + "/Tune.cdg"));
    CPlayList* list = List("* Songs Not Renamed");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Songs(list), (std::vector<std::string>{"Tune"}));
}

// Trace: at 100000 A's zip failure warns and B's is silent, while A's not-renamed failure warns
// for its own kind. At 107200, exactly two hours later, B's failure is still inside the window. At
// 107201 it warns again even though B is already listed.
TEST_F(BadLists, OneWarningPerKindInTwoHours) {
    RecordingPresenter alerts;
    CSong* a = NewSong("A");
    CSong* b = NewSong("B");
    a->UpdateRenamed(false, kBadSong_CorruptedZip);
    b->UpdateRenamed(false, kBadSong_CorruptedZip);
    a->UpdateRenamed(false, kBadSong_NotRenamed); // another kind warns on its own
    s_now += 7200;
    b->UpdateRenamed(false, kBadSong_CorruptedZip);
    // Warnings reach the presenter only as the main loop runs, so the loop is pumped until two
    // arrive. PumpFor then gives any unwanted third warning time to show up before the count is
    // checked.
    ASSERT_TRUE(PumpUntil([&] { return Warnings(alerts).size() == 2; }));
    PumpFor(0.3);
    const std::vector<std::string> shown = Warnings(alerts);
    ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
    EXPECT_NE(shown[0].find("\u201C* Corrupted Zip File\u201D"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("\u201C* Songs Not Renamed\u201D"), std::string::npos) << shown[1];

    s_now += 1;
    b->UpdateRenamed(false, kBadSong_CorruptedZip);
    ASSERT_TRUE(PumpUntil([&] { return Warnings(alerts).size() == 3; }));
    // The kind's preference turns its warning off.
    i_prefsP->SetValue("Warn if there is a possibly corrupted ID3", false);
    a->UpdateRenamed(false, kBadSong_CorruptedID3);
    PumpFor(0.3);
    EXPECT_EQ(Warnings(alerts).size(), 3u);
    EXPECT_NE(List("* Corrupted ID3 Tags"), nullptr) << "the song is listed all the same";
}

// The worker calls UpdateRenamed off the main thread and sets done; the list must not exist until
// the main loop is pumped.
TEST_F(BadLists, AWorkersChangeLandsLaterOnTheMainThread) {
    CSong* a = NewSong("A");
    struct Failing : public CT_Preemptive {
        explicit Failing(CSong* song, std::atomic<bool>* done) : i_songP(song), i_doneP(done) {}
        int operator()(int) override {
            i_songP->UpdateRenamed(false, kBadSong_CorruptedMP3);
            *i_doneP = true;
            return 0;
        }
        CSong* i_songP;
        std::atomic<bool>* i_doneP;
    };
    std::atomic<bool> done{false};
    ASSERT_NE((new Failing(a, &done))->call("failing push"), 0);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(List("* Possibly Corrupted MP3"), nullptr) << "not before the main thread runs it";
    ASSERT_TRUE(PumpUntil([&] { return List("* Possibly Corrupted MP3") != nullptr; }));
    EXPECT_EQ(Songs(List("* Possibly Corrupted MP3")), (std::vector<std::string>{"A"}));
}

} // namespace
