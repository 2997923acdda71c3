// A song's playback settings: what the accessors store, and how a change
// reaches the song as it plays: the pitch, tempo and volume stage its render
// thread reads while it plays (this program also runs under ThreadSanitizer),
// the messenger line, the CD+G player and the graphics re-sync.

#include <gtest/gtest.h>

#include "audio/AudioTestEnv.h"
#include "audio/CAPlayThroughController.h"
#include "audio/CAS_File.h"
#include "audio/CAudioPlayer.h"
#include "audio/CAudioSink.h"
#include "audio/CSilentAudioSink.h"
#include "display/CGraphics.h"
#include "display/CMessengerOverlay.h"
#include "display/DisplayHooks.h"
#include "foundation/FourCharCodes.h"
#include "library/LibraryTestSupport.h"
#include "prefs/CPreferences.h"
#include "songs/CSongGraphicsClock.h"
#include "songs/CSongMeta.h"
#include "songs/SongMetaHooks.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Installs the silent output, paced by the clock, for the scope.
class ScSilentOutput {
public:
    ScSilentOutput()
        : i_old(CAudioSink::SetMaker(
              [](const QAudioDevice&, const QAudioFormat& format) { return new CSilentAudioSink(format); })) {}
    ~ScSilentOutput() { CAudioSink::SetMaker(std::move(i_old)); }
    ScSilentOutput(const ScSilentOutput&) = delete;
    ScSilentOutput& operator=(const ScSilentOutput&) = delete;

private:
    CAudioSink::Maker i_old;
};

std::vector<std::pair<short, float>> s_reSyncs;

class SongSettings : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        i_prefsP = std::make_unique<CPreferences>();
        i_dbP = std::make_unique<TestLibrary>();
        i_dbP->i_messengerP = &i_messenger;
        i_songP = new TestSong;
        i_dbP->AddSong(i_songP, 40);
        i_savedHooks = SongMetaHooks();
        SongMetaHooks().reSync = [](short kind, float seconds) { s_reSyncs.emplace_back(kind, seconds); };
        s_reSyncs.clear();
    }
    void TearDown() override {
        StopPlaying();
        SongMetaHooks() = i_savedHooks;
        i_dbP->SetCurSong(nullptr);
        i_dbP->i_messengerP = nullptr;
        delete i_songP->i_graphicsFile.i_graphicsP;
        i_songP->i_graphicsFile.i_graphicsP = nullptr;
        DisposeSongs(*i_dbP);
        i_dbP.reset();
        i_prefsP.reset();
        StreamTest::TearDown();
    }

    // The song plays a long tone: its render thread reads the pitch, tempo
    // and volume stage from now on.
    void Play() {
        CAPlayThroughController::PreAllocate();
        std::vector<CAS_StereoRecI> frames(44100 * 5);
        for (size_t k = 0; k < frames.size(); ++k) frames[k] = {int16_t(k % 200 * 100), int16_t(k % 200 * 100)};
        i_fileP = new CAS_File(CAS_Spooler_FILE_AUDIO);
        i_fileP->SetParams(Ref(MakeRecordFile("song.pcm", frames)));
        i_fileP->SetSizeOrigin(0);
        i_fileP->SetCanSeek(true);
        i_streamP = new CAP_PlaybackStream(nullptr, nullptr, false, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex);
        i_songP->i_audioP = i_streamP;
        ASSERT_EQ(i_fileP->Fork_Spool(i_streamP, false), 0);
        ASSERT_TRUE(PumpUntil([&] { return i_streamP->size() > 0; }));
        i_playerP = new CAudioPlayer(i_songP);
        i_playerP->SetParams(0, 1.0f, 0, static_cast<KT_SuppressTrackType>(-1));
        i_playerP->SetDone(false);
        i_playerP->PlayPause(kCAP_Play);
        ASSERT_TRUE(PumpUntil([&] { return i_playerP->GetProgress() > 0; }));
    }
    void StopPlaying() {
        if (i_playerP) {
            i_playerP->Release();
            i_playerP = nullptr;
            CAPlayThroughController::PostDispose();
        }
        if (i_fileP) {
            EXPECT_TRUE(PumpUntil([&] { return !i_fileP->IsSpooling(); }));
            i_fileP->Release();
            i_fileP = nullptr;
        }
    }
    CAS_PitchTempoVolume* Adapter() { return i_playerP ? i_playerP->GetAdapter() : nullptr; }

    std::unique_ptr<CPreferences> i_prefsP;
    std::unique_ptr<TestLibrary> i_dbP;
    CMessengerOverlay i_messenger;
    TestSong* i_songP = nullptr;
    CSongMetaHooks i_savedHooks;
    ScSilentOutput i_output;
    CAS_File* i_fileP = nullptr;
    CAP_PlaybackStream* i_streamP = nullptr;
    CAudioPlayer* i_playerP = nullptr;
};

TEST_F(SongSettings, TheSlipAddsAndWhatIsLeftOfNudgingIsNoSlip) {
    const struct {
        float before;
        float delta;
        float after;
    } rows[] = {
        {0.0f, 0.25f, 0.25f},    // added
        {0.25f, -0.5f, -0.25f},  // added, below zero
        {0.5f, 0.0f, 0.0f},      // 0 resets
        {0.5f, -0.495f, 0.0f},   // within 0.01 s of 0: exactly 0
        {-0.3f, 0.295f, 0.0f},   // from below
        {0.5f, -0.485f, 0.015f}, // just outside
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.delta);
        i_songP->SetSlip(0);
        i_songP->SetSlip(row.before);
        i_songP->SetSlip(row.delta);
        EXPECT_NEAR(i_songP->GetSlip(), row.after, 1e-6);
        EXPECT_EQ(i_songP->GetMeta()->ContainsKey(FourCC("Slip")), row.after != 0.0f);
    }
}

TEST_F(SongSettings, AGraphicChannelIsShownWithChannel0) {
    EXPECT_EQ(i_songP->GetGraphicChannels(), 3); // channels 0 and 1
    const struct {
        short item;
        UInt16 mask;
    } rows[] = {{0, 1}, {2, 5}, {15, 0x8001}};
    i_songP->i_graphicsFile.i_graphicsP = new CGraphics(i_songP);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        s_reSyncs.clear();
        i_songP->ToggleGraphicChannel(row.item);
        EXPECT_EQ(i_songP->GetGraphicChannels(), row.mask);
        // The CD+G player shows them and the graphics re-seek.
        EXPECT_EQ(i_songP->i_graphicsFile.i_graphicsP->GetChannelMask(), row.mask);
        EXPECT_EQ(s_reSyncs, (std::vector<std::pair<short, float>>{{1, 0.0f}}));
    }
}

TEST_F(SongSettings, TheSlipOfTheCurrentSongReSyncsTheGraphics) {
    i_songP->SetSlip(0.5f);
    EXPECT_TRUE(s_reSyncs.empty());
    i_dbP->SetCurSong(i_songP);
    i_songP->SetSlip(0.25f);
    EXPECT_EQ(s_reSyncs, (std::vector<std::pair<short, float>>{{3, 0.75f}}));
}

TEST_F(SongSettings, ChangesReachThePlayingSong) {
    // Not playing: nothing to reach, nothing shown.
    i_songP->SetPitch(2);
    EXPECT_EQ(i_messenger.GetLastLine().text.std_str(), "");

    Play();
    ASSERT_NE(Adapter(), nullptr);
    i_dbP->SetCurSong(i_songP);
    for (int round = 0; round < 20; ++round) {
        i_songP->SetPitch(3);
        EXPECT_EQ(Adapter()->i_pitch.load(), 3);
        i_songP->SetTempo(2.0f);
        EXPECT_FLOAT_EQ(Adapter()->i_tempo.load(), 1.5f);
        i_songP->SetPitch(-9);
        EXPECT_EQ(Adapter()->i_pitch.load(), -6);
        i_songP->SetTempo(0.75f);
        EXPECT_FLOAT_EQ(Adapter()->i_tempo.load(), 0.75f);
        PumpFor(0.005);
    }
    // The song's graphics clock was started at the playing tempo and follows it.
    ASSERT_NE(i_songP->i_graphicsTimerP, nullptr);
    EXPECT_FLOAT_EQ(i_songP->i_graphicsTimerP->GetTempo(), 0.75f);
    i_songP->SetTempo(1.1f);
    EXPECT_FLOAT_EQ(i_songP->i_graphicsTimerP->GetTempo(), 1.1f);
    // The current song's tempo is shown, and the key adjust on a scale from
    // flat to sharp with the mark one place left of the centre.
    DisplayHooks().currentTempo = [] { return CSongDatabase::Get()->GetCurSong()->GetTempo(); };
    i_songP->SetTempo(1.25f);
    DisplayHooks().currentTempo = nullptr;
    const CMessengerOverlay::Line tempo = i_messenger.GetLastLine();
    EXPECT_EQ(tempo.text.std_str(), "Tempo: 125%");
    i_songP->SetPitch(-1);
    const CMessengerOverlay::Line pitch = i_messenger.GetLastLine();
    EXPECT_EQ(pitch.text.std_str(), "\u266D\u00A0\u25AD\u25AD\u25AD\u25AD\u25AD\u25B3\u2662\u25AD\u25AD\u25AD\u25AD\u25AD"
                                    "\u25AD\u00A0\u266F");
    EXPECT_EQ(pitch.h, 20);
    EXPECT_EQ(pitch.size, 16);

    i_songP->SetCents(12.5f);
    EXPECT_FLOAT_EQ(Adapter()->i_cents.load(), 12.5f);
    i_songP->SetVocalTrack(kSuppress_Center);
    EXPECT_EQ(Adapter()->i_suppressTrack.load(), kSuppress_Center);
}

} // namespace
