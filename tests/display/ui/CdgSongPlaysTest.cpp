// A CD+G song played live: a 7 s tone through the audio player on the
// silent output and its .cdg on the song's own graphics clock, shown in a
// video window, the graphics timer and the two-second drift check running
// as the application runs them. The picture the window is given matches
// the reference renderer's, the two clocks stay in step, and the end of the
// song plays on once.

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QImage>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

#include "audio/PlayerTestEnv.h"
#include "display/CGraphics.h"
#include "display/CdgTestSupport.h"
#include "display/ui/QVideoWindow.h"
#include "library/CMainThreadProc_PlayNext.h"
#include "library/LibraryDisplayHooks.h"
#include "library/LibraryTestSupport.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"

using namespace cdgtest;

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);
[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

// Long enough for the moment compared and three drift checks, two seconds
// apart; short, since it plays at the real clock's pace.
constexpr size_t kSeconds = 7;
constexpr size_t kPackets = kSeconds * 300;
// The clock reading from which on the picture is compared: the first one
// the graphics timer is seen at, at or past it (it moves 4 packets a tick,
// and a busy machine skips ticks). The graphics run 60 packets ahead.
constexpr SInt32 kClock = 1500;
constexpr long kAhead = 60;

// The song's packets, with a tile in every packet around the moment
// compared, so that one packet too many or too few drawn shows whichever
// reading the timer is seen at.
Packets SongPackets() {
    Packets packets = TiledSongPackets(kPackets);
    for (size_t at = kClock + kAhead - 20; at < kClock + kAhead + 80; ++at)
        packets[at] = Tile(int(at / 7 % 16) + 1, int(at / 3 % 48) + 1, uint8_t(at % 16), uint8_t((at + 5) % 16),
                           Pattern(int(at)));
    return packets;
}

// The time the reference renderer draws the first `read` packets at
// (packet p is due at p / 300 s).
std::string RenderTimeOf(long read) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", (double(read) - 0.5) / 300.0);
    return text;
}

int s_posts = 0;

class LiveSong : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        i_sinkMaker = std::make_unique<ScSinkMaker>(i_sinks.Maker());
        InstallLibraryDisplayHooks();
        DisplayHooks().postPlayNext = [] {
            ++s_posts;
            new CMainThreadProc_PlayNext;
        };
        s_posts = 0;
        i_window = std::make_unique<QVideoWindow>(kPrefWind_Graphics);
        i_window->show();
        i_db = std::make_unique<TestLibrary>();
        i_songP = new CSong;
        i_db->AddSong(i_songP, static_cast<unsigned long>(-1));
    }
    void TearDown() override {
        i_songP->KillGraphicsTimer();
        // The song owns its player, CD+G player and graphics stream; once
        // stopped it has let them go. The test's own references go last.
        CSongGraphicsFile& record = i_songP->i_graphicsFile;
        if (CGraphics* graphics = std::exchange(record.i_graphicsP, nullptr)) {
            graphics->RemovePort(i_window->GetGraphicsPort());
            delete graphics;
        }
        if (CSpooler* stream = std::exchange(record.i_videoP, nullptr)) stream->Release();
        if (CAudioPlayer* player = i_songP->i_audioPlayerP) player->Release();
        if (i_playerP) i_playerP->Release();
        i_playerP = nullptr;
        if (i_graphicsStreamP) i_graphicsStreamP->Release();
        i_db->RemoveSongFromQue(i_songP, false);
        DisposeSongs(*i_db);
        i_db.reset();
        i_window.reset();
        DisplayHooks() = CDisplayHooks();
        i_sinkMaker.reset();
        PlayerTest::TearDown();
    }

    // The song's graphics: the .cdg as its graphics stream, its player
    // showing in the window.
    void LoadGraphics(const std::string& cdg) {
        i_graphicsStreamP = new CAS_File(CAS_Spooler_FILE_VIDEO);
        i_graphicsStreamP->SetParams(Ref(cdg));
        i_graphicsStreamP->SetCanSeek(true);
        int size = 0;
        ASSERT_EQ(i_graphicsStreamP->open(false, &size), 0);
        CSongGraphicsFile& record = i_songP->i_graphicsFile;
        record.i_videoP = i_graphicsStreamP;
        record.i_totalPackets = SInt64(kPackets);
        record.SetFinished(false);
        i_graphicsStreamP->Retain();
        i_graphics = new CGraphics(i_songP);
        record.i_graphicsP = i_graphics;
        i_graphics->AddPort(i_window->GetGraphicsPort());
    }
    // The song's sound as its playback thread sets it up: the PCM cache
    // copied into the playback stream, which the player plays.
    void LoadAudio(const std::vector<CAS_StereoRecI>& frames) {
        // A ring that holds the whole song.
        i_prefsP->SetValue(kPref_HalfRingMegs, 2.0f);
        i_fileP = new CAS_File(CAS_Spooler_FILE_AUDIO);
        i_fileP->SetParams(Ref(MakeRecordFile("song.pcm", frames)));
        i_fileP->SetSizeOrigin(0);
        i_fileP->SetCanSeek(true);
        i_streamP =
            new CAP_PlaybackStream(nullptr, nullptr, false, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex);
        i_songP->i_audioP = i_streamP;
        ASSERT_EQ(i_fileP->Fork_Spool(i_streamP, false), 0);
        ASSERT_TRUE(PumpUntil([&] { return i_streamP->size() == 2 * frames.size(); }));
        i_playerP = new CAudioPlayer(i_songP);
        i_playerP->Retain();
        i_playerP->SetParams(0, 1.0f, 0, static_cast<KT_SuppressTrackType>(-1));
        i_playerP->SetDone(false);
        // Loaded: the drift check's seeks move it.
        i_songP->SetLoadState(3);
    }
    long PacketsRead() { return long(i_graphicsStreamP->GetProgress() / 6); }
    // Silent outputs without a capture; the last one is the song's.
    CapturingSinks i_sinks{""};
    std::unique_ptr<ScSinkMaker> i_sinkMaker;
    std::unique_ptr<TestLibrary> i_db;
    CSong* i_songP = nullptr;
    std::unique_ptr<QVideoWindow> i_window;
    // The song's, while it plays.
    CGraphics* i_graphics = nullptr;
    CAS_File* i_graphicsStreamP = nullptr;
};

TEST_F(LiveSong, ACdgSongPlaysInAVideoWindowInStepWithItsAudioAndPlaysOnAtItsEnd) {
    const std::string cdg = Path("Song.cdg");
    WriteFile(cdg, SongPackets());
    LoadGraphics(cdg);
    LoadAudio(Tone(440, kSeconds * kFramesPerSecond));

    LogReader log;
    int syncs = 0;
    QTimer avSync;
    avSync.setInterval(int(CGraphics::GetAVSyncInterval() * 1000));
    QObject::connect(&avSync, &QTimer::timeout, [&] {
        // The song's CD+G player goes when the song is stopped at its end.
        if (CGraphics* graphics = i_songP->i_graphicsFile.i_graphicsP) {
            ++syncs;
            graphics->AVSync();
        }
    });
    i_db->SetCurSong(i_songP);
    i_playerP->PlayPause(kCAP_Play);
    i_songP->SetGraphicsTimer();
    avSync.start();

    // The graphics timer, run often enough to see every reading of the
    // clock (it ticks 75 times a second): each tick reads what is due.
    QImage atClock;
    // What the output lost, in packets, running dry while the machine held
    // the render thread back. Read while the song plays: its end lets the
    // output go.
    double lostPackets = 0;
    long drawnAt = 0;
    long readAt = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (s_posts == 0 && elapsed() < 2.0 * kSeconds) {
        QtLetTimersFire(0.002, false, true);
        i_db->IdleSongQueFast(false);
        if (CSilentAudioSink* sink = s_posts == 0 ? i_sinks.Last() : nullptr)
            lostPackets = double(sink->Lost()) / CSilentAudioSink::kBytesPerFrame / kFramesPerTick300;
        if (atClock.isNull() && i_songP->i_graphicsFile.i_drawnPackets.load() >= kClock) {
            drawnAt = i_songP->i_graphicsFile.i_drawnPackets.load();
            readAt = PacketsRead();
            atClock = LayerFrame(i_graphics->GetOverlay());
        }
    }
    PumpFor(0.6);
    avSync.stop();

    ASSERT_FALSE(atClock.isNull()) << "the clock was never seen at or past " << kClock;
    EXPECT_EQ(readAt, drawnAt + kAhead);
    const RGB reference = Rendered(CDG_RENDER, cdg, RenderTimeOf(readAt).c_str(), Path("at.png"));
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(FirstDifferenceEnlarged(atClock, reference), "") << readAt << " packets read";
    // Three are due while it plays; a busy machine may run two late ones as one.
    EXPECT_GE(syncs, 2);
    // The two clocks stay in step. The check moves the picture only after
    // the output ran dry, as a device does when the machine holds the render
    // thread back: the sound is late then, and the picture follows it.
    if (lostPackets < 50)
        EXPECT_EQ(log.Text().find("AV Sync off by"), std::string::npos) << lostPackets << " packets lost";
    else
        std::printf("[ note ] the output ran dry for %.0f packets\n", lostPackets);
    EXPECT_TRUE(i_playerP->IsDone());
    EXPECT_EQ(s_posts, 1);
    // "PlayNext" ran: no list plays, so the song finished and the library stopped.
    ASSERT_FALSE(i_db->i_clicks.empty());
    EXPECT_EQ(i_db->i_clicks.back().control, kBW_Stop);
}

// The drift check compares the picture with what the output has played,
// not with what the chain took from the song ahead of it (a render block
// and the output's buffer, 0.2 s, which left the check a margin of 15
// packets before it moved a picture in step). The output's clock is the
// test's: standing still, it has played nothing however full its buffer.
std::atomic<int64_t> s_outputNs{0};

TEST_F(LiveSong, TheDriftCheckReadsWhatTheOutputHasPlayed) {
    s_outputNs = 0;
    std::atomic<CSilentAudioSink*> sinkP{nullptr};
    ScSinkMaker maker([&sinkP](const QAudioDevice&, const QAudioFormat& format) {
        auto* sink = new CSilentAudioSink(format, [] { return s_outputNs.load(); });
        sinkP.store(sink);
        return sink;
    });
    LoadAudio(Tone(440, 3 * kFramesPerSecond));
    i_db->SetCurSong(i_songP);
    i_playerP->PlayPause(kCAP_Play);
    constexpr int64_t kBlockFrames = kRenderBlockBytes / CSilentAudioSink::kBytesPerFrame;
    // The output's buffer full, and the block after it taken.
    const auto full = [&] {
        CSilentAudioSink* sink = sinkP.load();
        return sink && sink->Written() - sink->Consumed() == kAudioSinkBufferBytes &&
               i_playerP->GetProgress() >= unsigned(sink->Written() / CSilentAudioSink::kBytesPerFrame +
                                                    kBlockFrames / 2);
    };
    ASSERT_TRUE(PumpUntil(full, 30.0));
    PumpFor(0.05);
    SInt64 records = -1;
    ASSERT_TRUE(Display_AudioRecordsPlayed(i_songP, &records));
    EXPECT_NEAR(records, 0, 294) << i_playerP->GetProgress() << " frames taken";

    // 50 ms played (2,205 frames, 4,410 records); the chain fills the
    // output again.
    s_outputNs = 50'000'000;
    ASSERT_TRUE(PumpUntil(full, 30.0));
    PumpFor(0.05);
    EXPECT_EQ(sinkP.load()->Consumed(), 2205 * CSilentAudioSink::kBytesPerFrame);
    ASSERT_TRUE(Display_AudioRecordsPlayed(i_songP, &records));
    EXPECT_NEAR(records, 4410, 294) << i_playerP->GetProgress() << " frames taken";
    i_playerP->PlayPause(kCAP_Pause);
}

// Once start-up is over, a resize lets timers fire so that the picture
// follows at once: showing the window resizes its view too, and must not
// run events in the middle of being shown.
TEST_F(LiveSong, AWindowShownAfterStartUpFollowsItsResizes) {
    int fired = 0;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    QVideoWindow window(kPrefWind_Graphics2);
    timer.start(0);
    window.show();
    window.resize(640, 480);
    EXPECT_EQ(fired, 0) << "nothing runs inside the resize";
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(window.GetGraphicsView()->size(), QSize(640, 480));
}

} // namespace
