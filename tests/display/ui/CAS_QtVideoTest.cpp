// The stream of a video song over a movie that ffmpeg writes: opened on a
// worker, the movie is made on the main thread and its length becomes the
// stream's size (a song's own length wins); the time answered from the
// player's live position; closes on both threads; a file that is no movie.
// Skipped where Qt Multimedia has no backend.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>

#include "audio/AudioTestEnv.h"
#include "display/CAS_QtVideo.h"
#include "display/CQtVideoFile.h"
#include "display/DisplayHooks.h"
#include "display/QSVMediaPlayer.h"
#include "library/LibraryDisplayHooks.h"
#include "songs/CSong.h"
#include "songs/SongsTestTools.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_songsEnv = SONVI_FILE_ENVIRONMENT(new SongsTestEnv);
[[maybe_unused]] auto* const s_workerEnv = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class VideoStream : public StreamTest {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_clip = s_dir->filePath("Clip.mp4").toStdString();
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=25",
                                "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac",
                                "-shortest", QString::fromStdString(s_clip)});
        s_madeB = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                  ffmpeg.exitCode() == 0;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        QMediaPlayer probe;
        if (!probe.isAvailable())
            GTEST_SKIP() << "Qt Multimedia has no media backend here (install libqt6multimedia6 and the "
                            "GStreamer plugins)";
        ASSERT_TRUE(s_madeB) << "ffmpeg could not write the movie (scripts/install-deps.sh installs it)";
        StreamTest::SetUp();
        InstallLibraryDisplayHooks();
        i_song = std::make_unique<CSong>();
        i_song->SetName(SuperString("The Song"));
    }
    void TearDown() override {
        i_song.reset();
        DisplayHooks() = CDisplayHooks();
        StreamTest::TearDown();
    }

    CAS_QtVideo* NewStream(const std::string& path, float startSeconds = 0) {
        auto* stream = new CAS_QtVideo(nullptr, nullptr, true, true, CAS_Mutex_NONE, nullptr);
        stream->SetParams(Ref(path));
        stream->SetParams(i_song.get(), 1.0f, startSeconds);
        return stream;
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::string s_clip;
    static inline bool s_madeB = false;
    std::unique_ptr<CSong> i_song;
};

TEST_F(VideoStream, OpenedOnAWorkerTheMovieIsMadeOnTheMainThread) {
    // The song's slip takes back the global one (60, 0.2 s): the movie's
    // start is the song's.
    i_song->i_graphicsFile.i_slipPackets = -60;
    CAS_QtVideo* stream = NewStream(s_clip);
    int status = 1, size = 0;
    double duration = 0, now = 1;
    QThread* playerThread = nullptr;
    RunOnWorker([&] {
        status = stream->open(false, &size);
        if (status) return;
        playerThread = stream->GetVideoFile()->GetPlayer()->thread();
        duration = stream->GetDuration_Seconds(kTrim_NONE);
        // At the start: no time, without asking the movie its length.
        now = stream->GetCurTime_Seconds(kTrim_NONE);
        // No records of its own.
        std::vector<CAS_StereoRecI> buffer(100);
        int n = 100;
        EXPECT_EQ(stream->read(buffer.data(), &n), kCAS_EndOfData);
        stream->close(false);
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(playerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(size, 88200);
    EXPECT_EQ(duration, 2.0);
    // Paused at its start, the backend may already report its first frame's
    // time, a few milliseconds: well under one frame.
    EXPECT_NEAR(now, 0.0, 0.02);
    EXPECT_EQ(stream->GetVideoFile(), nullptr);
    EXPECT_TRUE(stream->Release());
}

// A song's length (225 sectors, 132,300 frames) is the movie's duration,
// not the movie's own 2 s. The time is the player's live position (the
// start offset) plus the slips: the song's 30 and the global 60, 0.3 s.
TEST_F(VideoStream, ASongsLengthWinsOverTheMovies) {
    i_song->i_graphicsFile.i_slipPackets = 30;
    CAS_QtVideo* stream = NewStream(s_clip, 0.5f);
    stream->SetSizeOrigin(225 * 588);
    int status = 1, size = 0;
    double duration = 0, now = 0, fraction = 0;
    bool cachedAfter = false;
    RunOnWorker([&] {
        status = stream->open(false, &size);
        if (status) return;
        duration = stream->GetDuration_Seconds(kTrim_NONE);
        fraction = stream->GetProgress_Percent(kTrim_NONE);
        now = stream->GetCurTime_Seconds(kTrim_NONE);
        // The player answers from its cache again for everyone else.
        cachedAfter = stream->GetVideoFile()->GetPlayer()->i_useCurPositionB;
        stream->close(false);
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(size, 132300);
    EXPECT_EQ(duration, 3.0);
    EXPECT_NEAR(fraction, 0.8 / 3.0, 1e-6);
    EXPECT_NEAR(now, 0.8, 1e-6);
    EXPECT_TRUE(cachedAfter);
    EXPECT_TRUE(stream->Release());
}

// Closed on the main thread, the movie goes at once; the close is then run
// again on the closing thread, which finds no movie to delete.
TEST_F(VideoStream, ASecondCloseDeletesNothing) {
    struct Completion : CS_MainThread_AbortProc {
        explicit Completion(std::atomic<bool>* ranP) : i_ranP(ranP) {}
        void operator()() override { i_ranP->store(true); }
        std::atomic<bool>* i_ranP;
    };
    std::atomic<bool> closed{false};
    CAS_QtVideo* stream = NewStream(s_clip);
    stream->SetCompletionProc(false, new Completion(&closed));
    int status = 1;
    RunOnWorker([&] {
        int size = 0;
        status = stream->open(false, &size);
    });
    ASSERT_EQ(status, 0);
    ASSERT_NE(stream->GetVideoFile(), nullptr);
    EXPECT_EQ(stream->close(false), 0);
    EXPECT_EQ(stream->GetVideoFile(), nullptr);
    EXPECT_FALSE(closed.load());
    // The closing thread's close completes the read side and drops the
    // open's reference.
    ASSERT_TRUE(PumpUntil([&] { return closed.load(); }));
    EXPECT_EQ(stream->GetVideoFile(), nullptr);
    PumpFor(0.1);
    EXPECT_TRUE(stream->Release());
}

// A file that is no movie fails the open with the player's status; the
// stream stays whole, answers no time, and keeps the open's reference
// for the caller's close.
TEST_F(VideoStream, AFileThatIsNoMovieFailsTheOpen) {
    CAS_QtVideo* stream = NewStream(MakeFile("Broken.mp4", "not a movie at all"));
    int status = 0;
    double duration = 1, now = 1;
    RunOnWorker([&] {
        int size = 0;
        status = stream->open(false, &size);
        duration = stream->GetDuration_Seconds(kTrim_NONE);
        now = stream->GetCurTime_Seconds(kTrim_Trimmed);
        stream->SetProgress(0.5f);
        stream->close(false);
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(now, 0.0);
    EXPECT_TRUE(stream->Release());
}

} // namespace
