// A night with the whole program, on the silent output: a song's two files
// added to the library become one song, a singer's Tonight list brings it
// to the KJ rotation, it plays at her key and tempo with its CD+G picture,
// and after a quit the next start in the same home finds the song, the
// singer, her history and her settings for the song again.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgramHome.h"
#include "audio/DecodeTestEnv.h"
#include "audio/PlayerTestEnv.h"
#include "display/CdgTestSupport.h"

#include "app/CApp.h"
#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

using namespace cdgtest;
namespace fs = std::filesystem;

namespace {

class SongNight : public ProgramHome {
protected:
    void SetUp() override {
        Log("---- a night with the program");
        ProgramHome::SetUp();
        ASSERT_EQ(DecodeMedia::Get().Error(), "");
        i_capture = i_root + "/capture.raw";
        Put("SONVI_AUDIO_CAPTURE", i_capture);
        i_drop = i_root + "/Drop";
        fs::create_directories(i_drop);
    }

    CSinger* SingerNamed(const char* name) {
        for (auto& [id, singer] : Db()->i_singerMap)
            if (singer->GetName().std_str() == name) return singer;
        return nullptr;
    }
    static std::string RolePath(CSong* song, SDB_SongFileType role) {
        ustring path;
        return song->GetFilePath_Full(role, &path) ? std::string(path.begin(), path.end()) : std::string();
    }

    std::string i_capture;
    std::string i_drop;
};

TEST_F(SongNight, AnAddedSongIsSungAtTheSingersKeyAndTempoAndIsThereAfterARestart) {
    const std::string mp3 = i_drop + "/Artist - Title.mp3";
    const std::string cdg = i_drop + "/Artist - Title.cdg";
    fs::copy_file(DecodeMedia::Get().Path("sine.mp3"), mp3);
    WriteFile(cdg, TiledSongPackets());
    const RGB reference = Rendered(CDG_RENDER, cdg, "5.2", i_root + "/at.png");
    ASSERT_FALSE(reference.empty());

    ASSERT_NO_FATAL_FAILURE(Start());
    i_app->i_prefs->SetValue("Auto-play when you add single song to Library", false);
    ASSERT_EQ(Db()->size(kSize_ALL), 0);

    // The two files, dropped on the library together: one song.
    Db()->AddToLibrary({*CFileRef(FromUTF8(mp3)).refP(), *CFileRef(FromUTF8(cdg)).refP()}, nullptr, false);
    ASSERT_EQ(Db()->size(kSize_ALL), 1);
    std::vector<unsigned long> ids;
    Db()->GetAllSongsVec(ids);
    ASSERT_EQ(ids.size(), 1u);
    const unsigned long songID = ids[0];
    CSong* song = Db()->GetSong_NoIdle(songID);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(RolePath(song, SDB_SongFile_AUDIO), mp3);
    EXPECT_EQ(RolePath(song, SDB_SongFile_VIDEO), cdg);

    // Ann has it tonight, at two semitones up and 1.1 times the speed, and
    // is in the KJ rotation.
    CSinger* ann = Db()->NewSinger(SuperString("Ann"), true);
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(ann->GetPlayList(kSingerPL_Tonight)
                  ->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID, long(SDB_Index_NONE),
                             false),
              nullptr);
    ann->SetPitch(songID, 2);
    ann->SetTempo(songID, 1.1f);
    Db()->AddSingerToRotation(ann->GetSingerID());
    CPlayList* kj = Db()->GetSourceByType(kSourceDB_KJ_ROTATION);
    ASSERT_NE(kj, nullptr);
    CPlayListItem* turn = kj->GetPLItem(kj->GetPLI_ID(ann->GetSingerID()));
    ASSERT_NE(turn, nullptr);

    // Played from the rotation; the program's own timers draw the picture
    // and see the song's end.
    Db()->DoubleClickedItem(turn, true);
    ASSERT_TRUE(RunEventsUntil([&] { return song->IsPlaying(); }, 60.0));
    EXPECT_EQ(Db()->i_curPlayListP, kj);
    ASSERT_TRUE(RunEventsUntil([&] { return song->GetProgress_SubCodes() > 1700 && song->GetUnpackCount() == 2; },
                               60.0));

    // Paused, and back to packet 1,500: the song's picture is the render
    // tool's at 5.2 s (the graphics run 60 packets ahead).
    Db()->SimulateClick(kBW_PlayPause, true, false);
    ASSERT_FALSE(song->IsPlaying());
    ASSERT_EQ(song->SetProgress_SubCodes(1500, false, false, false), 0);
    EXPECT_EQ(song->GetProgress_SubCodes(), 1500);
    ASSERT_NE(song->i_graphicsFile.i_graphicsP, nullptr);
    EXPECT_EQ(FirstDifference(Shown(*song->i_graphicsFile.i_graphicsP), reference,
                              Rect{0, 0, SInt16(kH), SInt16(kW)}),
              "");
    // So is the picture the song's layer gave the program's graphics window.
    EXPECT_EQ(FirstDifferenceEnlarged(LayerFrame(song->i_graphicsFile.i_graphicsP->GetOverlay()), reference), "");

    // What the output played so far: 440 Hz two semitones up. The rest goes
    // to a file of its own, should the output open again.
    const std::vector<CAS_StereoRecF> heard = ReadCapture(i_capture);
    ASSERT_GT(heard.size(), size_t(4 * kFramesPerSecond));
    const double hz = ToneFrequency(heard, kFramesPerSecond, 3 * kFramesPerSecond);
    EXPECT_NEAR(hz, 493.9, 3.0);
    std::printf("[ measured ] %.2f Hz\n", hz);
    Put("SONVI_AUDIO_CAPTURE", i_root + "/capture-after.raw");

    // Sung to its end: out of her Tonight list, into her History.
    Db()->SimulateClick(kBW_PlayPause, true, false);
    ASSERT_TRUE(RunEventsUntil([&] { return ann->GetSongFromHistory(songID) != nullptr; }, 60.0))
        << "the song never ended";
    EXPECT_EQ(ann->GetPlayList(kSingerPL_Tonight)->size(), 0u);
    ASSERT_TRUE(RunEventsUntil([&] { return !song->IsPlaying() && song->GetLoadState() == 0; }, 30.0));

    EXPECT_EQ(song->GetMeta()->GetAsInteger(FourCC("tsng")), 1);
    const std::string name = song->GetName().std_str();
    Quit();
    ASSERT_NO_FATAL_FAILURE(Start());

    // The next start: the song with its files, Ann, her History item and
    // her key and tempo for the song.
    ASSERT_EQ(Db()->size(kSize_ALL), 1);
    song = Db()->GetSong_NoIdle(songID);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->GetName().std_str(), name);
    EXPECT_EQ(song->GetMeta()->GetAsInteger(FourCC("tsng")), 1);
    EXPECT_EQ(RolePath(song, SDB_SongFile_AUDIO), mp3);
    EXPECT_EQ(RolePath(song, SDB_SongFile_VIDEO), cdg);
    ann = SingerNamed("Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_NE(ann->GetSongFromHistory(songID), nullptr);
    EXPECT_EQ(ann->GetPlayList(kSingerPL_Tonight)->size(), 0u);
    EXPECT_EQ(ann->GetPitch(songID), 2);
    EXPECT_FLOAT_EQ(ann->GetTempo(songID), 1.1f);
}

} // namespace
