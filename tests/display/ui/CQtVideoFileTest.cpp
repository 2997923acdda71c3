// A video song's movie on movies that ffmpeg writes: set-up learns length
// and picture size (or takes the song's stored ones), the frames reach
// every port, seeks and progress are shifted by the slips, and a movie that
// never loads ends the wait. Skipped where Qt Multimedia has no backend.

#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMediaPlayer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <thread>
#include <vector>

#include "display/CGraphics.h"
#include "display/CQtVideoFile.h"
#include "display/DisplayHooks.h"
#include "display/QSVMediaPlayer.h"
#include "display/ui/TestVideoWindow.h"
#include "files/CFileRef.h"
#include "library/LibraryDisplayHooks.h"
#include "songs/SongsTestTools.h"
#include "songs/CSong.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

bool Ffmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-y", "-v", "error"} + args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// Lets the main thread run until done holds; false when it still does not
// after so many seconds.
template <class Pred>
bool PumpUntil(Pred done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QtLetTimersFire(0.01, false, true);
    }
    return true;
}

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);

CQtVideoFile* s_movieP = nullptr;

class Movies : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_clip = s_dir->filePath("Clip.mp4");
        s_audio = s_dir->filePath("Tone.m4a");
        s_broken = s_dir->filePath("Broken.mp4");
        s_madeB =
            Ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", s_clip}) &&
            Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", s_audio});
        QFile broken(s_broken);
        s_madeB = s_madeB && broken.open(QIODevice::WriteOnly) && broken.write("not a movie at all") > 0;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        QMediaPlayer probe;
        if (!probe.isAvailable())
            GTEST_SKIP() << "Qt Multimedia has no media backend here (install libqt6multimedia6 and the "
                            "GStreamer plugins)";
        ASSERT_TRUE(s_madeB) << "ffmpeg could not write the movies (scripts/install-deps.sh installs it)";
        InstallLibraryDisplayHooks();
        DisplayHooks().videoFile = [](CSong*) { return s_movieP; };
        i_song = std::make_unique<CSong>();
        i_song->SetName(SuperString("The Song"));
    }
    void TearDown() override {
        s_movieP = nullptr;
        i_song.reset();
        DisplayHooks() = CDisplayHooks();
    }

    static CFileRef File(const QString& path) { return CFileRef(SuperString(path)); }
    void Store(Point size, UInt32 sectors) {
        i_song->SetDimensions(size);
        i_song->SetDuration(sectors);
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_clip, s_audio, s_broken;
    static inline bool s_madeB = false;
    std::unique_ptr<CSong> i_song;
};

TEST_F(Movies, AClipGivesItsLengthAndSizeAndItsFramesReachEveryPort) {
    CQtVideoFile movie(File(s_clip), i_song.get());
    ASSERT_NE(movie.GetPlayer(), nullptr);
    EXPECT_EQ(movie.GetPlayer()->durationMS(), 2000);
    EXPECT_EQ(movie.GetPlayer()->dimensions(), QSize(320, 240));
    EXPECT_EQ(movie.GetNativeRect(), (Rect{0, 0, 240, 320}));
    EXPECT_EQ(movie.GetDuration_Seconds(kTrim_NONE), 2.0);
    EXPECT_TRUE(movie.HasVideo());
    // Its sound stays muted: the song's audio comes from the audio engine.
    ASSERT_NE(movie.GetPlayer()->GetAudioOutput(), nullptr);
    EXPECT_TRUE(movie.GetPlayer()->GetAudioOutput()->isMuted());
    // Stopped at the start, without output; the song learnt what it measured.
    EXPECT_EQ(movie.GetPlayer()->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(movie.GetPlayer()->videoSink(), nullptr);
    EXPECT_EQ(i_song->GetDimensions().h, 320);
    EXPECT_EQ(i_song->GetDimensions().v, 240);
    EXPECT_EQ(i_song->GetDuration(0), 150u);

    s_movieP = &movie;
    TestVideoWindow windows[3] = {{320, 240, "One"}, {320, 240, "Two"}, {320, 240, "Three"}};
    CGraphics graphics(i_song.get());
    EXPECT_EQ(movie.GetGraphics(), &graphics);
    for (TestVideoWindow& window : windows) graphics.AddPort(window.GetGraphicsPort());
    movie.connectOutput();
    CGraphicsOverlay& layer = graphics.GetOverlay();
    const QList<QVideoSink*> sinks = layer.i_ports.getOutputSurfaceVec(&layer);
    ASSERT_EQ(sinks.size(), 3);
    EXPECT_EQ(movie.GetPlayer()->videoSink(), sinks[0]);
    std::vector<int> frames(3, 0);
    std::vector<QSize> sizes(3);
    for (int i = 0; i < 3; ++i)
        QObject::connect(sinks[i], &QVideoSink::videoFrameChanged, sinks[i],
                         [&frames, &sizes, i](const QVideoFrame& f) {
                             ++frames[size_t(i)];
                             sizes[size_t(i)] = f.size();
                         });
    movie.PlayPause(true);
    // Two frames each: a loaded machine drops late ones of this short clip.
    EXPECT_TRUE(PumpUntil([&] { return frames[0] >= 2 && frames[1] >= 2 && frames[2] >= 2; }, 30.0));
    movie.PlayPause(false);
    for (const QSize& size : sizes) EXPECT_EQ(size, QSize(320, 240));
    for (TestVideoWindow& window : windows) graphics.RemovePort(window.GetGraphicsPort());
}

TEST_F(Movies, AFileWithoutPictureIsThreeHundredByNinetySix) {
    CQtVideoFile movie(File(s_audio), i_song.get());
    ASSERT_NE(movie.GetPlayer(), nullptr);
    EXPECT_EQ(movie.GetPlayer()->dimensions(), QSize(0, 0));
    EXPECT_FALSE(movie.HasVideo());
    EXPECT_EQ(movie.GetNativeRect(), (Rect{0, 0, 96, 300}));
    EXPECT_NEAR(movie.GetDuration_Seconds(kTrim_NONE), 2.0, 0.05);
    EXPECT_FALSE(i_song->HasDimensions());
}

// A song that knows its size and lasts a second or more is not played to
// learn them: a file that cannot be played at all opens.
TEST_F(Movies, AStoredSizeAndLengthSkipTheWait) {
    struct Case {
        UInt32 sectors;
        bool broken;
        int status;
        qint64 ms;
    };
    for (const Case& c : {Case{150, true, 0, 2000}, Case{160, true, 0, 2000}, Case{74, false, 0, 2000},
                          Case{74, true, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.sectors << (c.broken ? " broken" : " clip"));
        Store(Point{120, 160}, c.sectors);
        CQtVideoFile movie;
        EXPECT_EQ(movie.SetParams(i_song.get(), File(c.broken ? s_broken : s_clip), 1.0f), c.status);
        if (c.status) {
            EXPECT_EQ(movie.GetPlayer(), nullptr);
            continue;
        }
        ASSERT_NE(movie.GetPlayer(), nullptr);
        EXPECT_EQ(movie.GetPlayer()->durationMS(), c.ms);
        // The stored size wins over the movie's own.
        EXPECT_EQ(movie.GetNativeRect(), (Rect{0, 0, 120, 160}));
        // Played to learn: the song takes the movie's length.
        EXPECT_EQ(i_song->GetDuration(0), c.sectors < 75 ? 150u : c.sectors);
    }
    // Measuring a file throws the set-up status.
    Store(Point{0, 0}, 0);
    EXPECT_EQ(CQtVideoFile::GetDuration_Sectors(i_song.get(), *File(s_clip).refP()), 150u);
    Store(Point{0, 0}, 0);
    int thrown = 0;
    try {
        CQtVideoFile::GetDuration_Sectors(i_song.get(), *File(s_broken).refP());
    } catch (int err) {
        thrown = err;
    }
    EXPECT_EQ(thrown, -1);
}

// A cached streaming song's movie is read into memory; its temporary copy
// goes when set-up ends, and the movie still plays.
TEST_F(Movies, ACachedStreamingSongPlaysFromMemory) {
    const QString cached = s_dir->filePath("Cached.mcf");
    ASSERT_TRUE(QFile::copy(s_clip, cached));
    CQtVideoFile movie;
    ASSERT_EQ(movie.SetParams(i_song.get(), File(cached), 1.0f), 0);
    QSVMediaPlayer* playerP = movie.GetPlayer();
    ASSERT_NE(playerP, nullptr);
    EXPECT_EQ(playerP->durationMS(), 2000);
    EXPECT_EQ(movie.GetNativeRect(), (Rect{0, 0, 240, 320}));
    ASSERT_NE(playerP->sourceDevice(), nullptr);
    const QFileInfo copy(playerP->source().toLocalFile());
    EXPECT_EQ(copy.fileName(), "temp.mp4");
    EXPECT_FALSE(copy.dir().exists()) << copy.absolutePath().toStdString();

    QVideoSink sink;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&frames] { ++frames; });
    playerP->setVideoOutput(&sink);
    // It plays when its clock moves on through the movie read from memory,
    // without an error. Frames reaching the sink are no sign: a loaded
    // machine drops every late one, and on busy cores this clip has played to
    // its end with none shown at all.
    movie.PlayPause(true);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return playerP->QMediaPlayer::position() >= 500 ||
                   playerP->mediaStatus() == QMediaPlayer::EndOfMedia;
        },
        30.0))
        << "frames " << frames << ", at " << playerP->QMediaPlayer::position() << " ms, status "
        << int(playerP->mediaStatus());
    EXPECT_EQ(playerP->error(), QMediaPlayer::NoError) << playerP->errorString().toStdString();
    movie.PlayPause(false);
    playerP->setVideoOutput(static_cast<QObject*>(nullptr));

    // One that is gone cannot be fetched.
    CQtVideoFile missing;
    EXPECT_EQ(missing.SetParams(i_song.get(), File(s_dir->filePath("Gone.mcf")), 1.0f), -43);
    EXPECT_EQ(missing.GetPlayer(), nullptr);
}

TEST_F(Movies, AMovieThatNeverLoadsEndsTheWaitAfterFiveSeconds) {
    // A server that takes the request and never answers.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QSVMediaPlayer player(i_song.get());
    player.setSource(QUrl(QString("http://127.0.0.1:%1/movie.mp4").arg(server.serverPort())));
    QElapsedTimer timer;
    timer.start();
    int thrown = 0;
    try {
        player.waitForMeta();
    } catch (int err) {
        thrown = err;
    }
    EXPECT_GE(timer.elapsed(), 5000);
    EXPECT_EQ(thrown, -1);
    EXPECT_EQ(player.GetErr(), -1);
    EXPECT_EQ(player.GetErrMessage(),
              SuperString("Could not load song meta data for song \u201cThe Song\u201d"));
    EXPECT_EQ(player.videoSink(), nullptr);
}

TEST(MediaPlayerErrors, TheNamesOfTheErrors) {
    const char* const names[] = {"NoError",      "ResourceError",     "FormatError",
                                 "NetworkError", "AccessDeniedError", "Could not load song meta data",
                                 "Unknown"};
    for (int error = 0; error <= 6; ++error) EXPECT_STREQ(QSVMediaPlayer::GetErrorName(error), names[error]);
    EXPECT_STREQ(QSVMediaPlayer::GetErrorName(-1), "Unknown");
}

TEST_F(Movies, SeeksAndProgressAreShiftedByTheSlips) {
    // S = 90: the song's slip 30 and the global slip 60; a 200 s movie of a
    // song of 15,000 sectors.
    i_song->i_graphicsFile.i_slipPackets = 30;
    Store(Point{240, 320}, 15000);
    CQtVideoFile movie(File(s_clip), i_song.get());
    ASSERT_NE(movie.GetPlayer(), nullptr);
    EXPECT_EQ(movie.GetDuration_Seconds(kTrim_NONE), 200.0);
    QSVMediaPlayer& player = *movie.GetPlayer();

    // From the start, playing begins at the slip offset: 90 / 300 s.
    movie.PlayPause(true);
    EXPECT_EQ(player.getCurPosition(), 300);
    movie.PlayPause(false);

    movie.SetProgress(0.5f);
    EXPECT_EQ(player.getCurPosition(), 100300);
    EXPECT_NEAR(movie.GetProgress_Percent(kTrim_NONE), 0.503, 1e-9);
    // An unset trim end is the movie's end.
    EXPECT_NEAR(movie.GetProgress_Percent(kTrim_Trimmed), 0.503, 1e-9);

    // The tempo waits for the next play while paused.
    movie.SetTempo(1.5f);
    EXPECT_EQ(player.playbackRate(), 1.0);
    movie.PlayPause(true);
    EXPECT_EQ(player.playbackRate(), 1.5);
    // Not from the start: no seek.
    EXPECT_EQ(player.getCurPosition(), 100300);
    movie.PlayPause(false);

    // Muting and the output's volume.
    movie.Mute(false);
    EXPECT_FALSE(player.GetAudioOutput()->isMuted());
    movie.Mute(true);
    EXPECT_TRUE(player.GetAudioOutput()->isMuted());
}

TEST_F(Movies, SetUpFromAWorkerWaitsForTheMainThread) {
    CQtVideoFile movie;
    int status = 1;
    std::thread worker([&] {
        SetUpThread(0, false);
        status = movie.SetParams(i_song.get(), File(s_clip), 1.0f);
        SetDownThread();
    });
    EXPECT_TRUE(PumpUntil([&] { return status != 1; }, 20.0));
    worker.join();
    EXPECT_EQ(status, 0);
    ASSERT_NE(movie.GetPlayer(), nullptr);
    EXPECT_EQ(movie.GetPlayer()->durationMS(), 2000);
    std::thread disposer([&] {
        SetUpThread(0, false);
        movie.Dispose();
        SetDownThread();
    });
    EXPECT_TRUE(PumpUntil([&] { return movie.GetPlayer() == nullptr; }, 20.0));
    disposer.join();
}

} // namespace
