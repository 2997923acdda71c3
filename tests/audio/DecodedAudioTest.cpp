// Compressed audio decoded through Qt Multimedia into the engine's records:
// every container and codec the tools make, and a mono 22.05 kHz source,
// come out as 44.1 kHz stereo of the right length and pitch; the end is
// reported once; the decoder's own edges (a length never told, an
// undecodable file, a controller deleted mid-way).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QAudioDecoder>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include "DecodeTestEnv.h"
#include "audio/CAS_Deque.h"
#include "audio/QtAudioDecoder.h"
#include "discs/Spool_MPEG_Demux.h"
#include "songs/SongStreamHooks.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class DecodedAudio : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // The main thread names files as the program's does.
        ScKeepShortcutExt_Alloc();
        InstallSongStreamHooks();
        InstallMpegDemux();
        ASSERT_EQ(DecodeMedia::Get().Error(), "");
        WarmUpDecoding();
    }
};

constexpr int kTenSeconds = 441000;
// 50 ms.
constexpr int kTolerance = 2205;

TEST_F(DecodedAudio, EveryFormatComesOutAs44kStereoOfItsLengthAndPitch) {
    struct Case {
        const char* name;
        // Whether the decoder knows the length before it has read the file.
        bool lengthKnown;
    } cases[] = {{"sine.mp3", true},  {"sine.ogg", true}, {"sine.flac", true},
                 {"sine.m4a", true},  {"mono.mp3", true},
                 // Only an estimate, short by most of a second: the tail is
                 // read all the same.
                 {"untagged.mp3", false}};
    for (const Case& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        const size_t logStart = LogSize();
        CAS_QtAudio* stream = NewDecodedStream(DecodeMedia::Get().Path(name));
        DecodedRead got;
        RunOnWorker([&] { ReadToEnd(stream, &got); });
        ASSERT_EQ(got.openStatus, 0);
        EXPECT_TRUE(got.qtDecoder);
        if (c.lengthKnown) {
            EXPECT_NEAR(got.size, kTenSeconds, kTolerance);
        }
        EXPECT_NEAR(static_cast<int>(got.records.size()), kTenSeconds, kTolerance);
        EXPECT_NEAR(SoxFrequency(Path("decoded.wav"), got.records), 440.0, 5.0);
        // Both channels carry the tone.
        int loudLeft = 0, loudRight = 0;
        for (const CAS_StereoRecI& r : got.records) {
            loudLeft = std::max(loudLeft, std::abs(int(r.left)));
            loudRight = std::max(loudRight, std::abs(int(r.right)));
        }
        EXPECT_GT(loudLeft, 12000);
        EXPECT_GT(loudRight, 12000);
        EXPECT_EQ(got.endStatus, kCAS_EndOfData);
        EXPECT_EQ(got.pastEndStatus, kCAS_EndOfData);
        EXPECT_EQ(got.pastEndCount, 0);
        EXPECT_EQ(LogCount(logStart, "QT spool read result: -39"), 1u);
        stream->Release();
    }
    // The temporary copies went with the streams.
    EXPECT_TRUE(TempFilesGone()) << TempFiles();
}

// A file no decoder makes anything of fails the open; the stream stays
// whole and lets go of everything.
TEST_F(DecodedAudio, AFileNothingDecodesFailsTheOpen) {
    const std::string junk = MakeFile("junk.mp3", std::string(5000, '\x5A'));
    CAS_QtAudio* stream = NewDecodedStream(junk);
    DecodedRead got;
    RunOnWorker([&] { ReadToEnd(stream, &got); });
    EXPECT_NE(got.openStatus, 0);
    EXPECT_TRUE(TempFilesGone()) << ::testing::PrintToString(TempWavs());
    EXPECT_TRUE(stream->Release());
}

// The controller on its own: an undecodable file gives an error text that
// starts "Error: " and a ready controller; a length reported late still
// lets the reader have every frame; deleting it mid-way stops the thread.
TEST_F(DecodedAudio, TheControllerReportsErrorsAndStopsItsThread) {
    const std::string junk = MakeFile("junk.ogg", std::string(3000, '\x01'));
    const std::string flac = DecodeMedia::Get().Path("sine.flac");
    RunOnWorker([&] {
        QAD::Controller bad(QUrl::fromLocalFile(QString::fromStdString(junk)));
        bad.waitForMeta();
        EXPECT_EQ(std::string(bad.GetErrorStr().utf8_cstr()).rfind("Error: ", 0), 0u)
            << bad.GetErrorStr().utf8_cstr();
        EXPECT_TRUE(bad.IsReady());

        auto* running = new QAD::Controller(
            QUrl::fromLocalFile(QString::fromStdString(flac)));
        running->waitForMeta();
        EXPECT_TRUE(running->GetErrorStr().empty());
        EXPECT_NEAR(running->GetFrameCount(), kTenSeconds, kTolerance);
        EXPECT_NE(running->GetStream(), nullptr);
        delete running;
    });
}

// Buffers decoded before the length is known wait for it and reach the
// stream first, in order; a later length resizes that same stream; a
// decoding that ends without a length opens the stream with what it made.
TEST_F(DecodedAudio, BuffersBeforeTheLengthWaitForItInOrder) {
    const std::vector<CAS_StereoRecI> a = Numbered(1000, 1), b = Numbered(500, 2000), c = Numbered(300, 5000);
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    format.setSampleRate(44100);
    RunOnWorker([&] {
        QAD::QtAudioDecoder decoder;
        std::vector<qint64> lengths;
        decoder.i_signals.durationChanged = [&](qint64 ms) { lengths.push_back(ms); };
        decoder.Take(a.data(), a.size(), format);
        decoder.Take(b.data(), b.size(), format);
        decoder.handleDurationChanged(0);
        decoder.handleDurationChanged(-40);
        EXPECT_EQ(decoder.GetStream(), nullptr);
        decoder.handleDurationChanged(1000);
        CAS_Deque* stream = decoder.GetStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetProgData().size, 44100u);
        decoder.Take(c.data(), c.size(), format);
        decoder.handleDurationChanged(2000);
        EXPECT_EQ(decoder.GetStream(), stream);
        EXPECT_EQ(stream->GetProgData().size, 88200u);
        EXPECT_EQ(lengths, (std::vector<qint64>{1000, 2000}));
        std::vector<CAS_StereoRecI> got(stream->size());
        int n = static_cast<int>(got.size());
        ASSERT_EQ(stream->read(got.data(), &n), 0);
        std::vector<CAS_StereoRecI> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        expected.insert(expected.end(), c.begin(), c.end());
        ASSERT_EQ(static_cast<size_t>(n), expected.size());
        EXPECT_TRUE(SameRecords(got.data(), expected.data(), expected.size()));

        QAD::QtAudioDecoder untold;
        lengths.clear();
        untold.i_signals.durationChanged = [&](qint64 ms) { lengths.push_back(ms); };
        untold.Take(a.data(), a.size(), format);
        untold.finished();
        ASSERT_NE(untold.GetStream(), nullptr);
        EXPECT_EQ(untold.GetStream()->size(), 1000u);
        // 1,000 frames are 22.7 ms: 23 ms cover them all.
        EXPECT_EQ(lengths, (std::vector<qint64>{23}));
    });
}

// A store's preview outside its preview window is silent; without a store
// it is silent throughout, and still runs the song's whole length.
TEST_F(DecodedAudio, APreviewWithoutAStoreIsSilent) {
    CAS_QtAudio* stream = NewDecodedStream(DecodeMedia::Get().Path("sine.flac"));
    stream->SetParams(nullptr, SuperString("Preview"), SuperString(), true, false);
    DecodedRead got;
    RunOnWorker([&] { ReadToEnd(stream, &got); });
    ASSERT_EQ(got.openStatus, 0);
    EXPECT_NEAR(static_cast<int>(got.records.size()), kTenSeconds, kTolerance);
    EXPECT_TRUE(std::all_of(got.records.begin(), got.records.end(),
                            [](const CAS_StereoRecI& r) { return r.left == 0 && r.right == 0; }));
    stream->Release();
}

// A source that never delivers anything (a pipe that stays open and
// empty): being ready without a length is not enough, so after 5 s the wait
// gives up with its own error, and deleting the controller stops the
// decoding thread.
TEST_F(DecodedAudio, ASourceThatNeverSpeaksTimesOut) {
    const std::string fifo = Path("silent.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Holding both ends lets the decoder open the pipe at once; its reads
    // then wait for bytes that never come.
    const int pipe = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(pipe, 0);
    RunOnWorker([&] {
        const auto start = std::chrono::steady_clock::now();
        auto* controller = new QAD::Controller(QUrl::fromLocalFile(QString::fromStdString(fifo)));
        controller->Post([](QAD::Controller* c) { c->ready(); });
        controller->waitForMeta();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(std::string(controller->GetErrorStr().utf8_cstr()), "QtAudioDecoder: Timed out waiting for audio");
        EXPECT_EQ(controller->GetFrameCount(), 0);
        EXPECT_EQ(controller->GetStream(), nullptr);
        // The decoder's reads end with the pipe; it cannot be opened again.
        ::unlink(fifo.c_str());
        ::close(pipe);
        delete controller;
    });
}

// Lengths in milliseconds become frames without losing the last second's
// part of it.
TEST(QtAudioDecoder, FramesOfALengthKeepTheLastSecondsPart) {
    struct Case {
        int64_t ms;
        int64_t frames;
    } cases[] = {{0, 0},          {999, 44055},      {1000, 44100},
                 {10000, 441000}, {180500, 7960050}, {3600001, 158760044}};
    for (const Case& c : cases) EXPECT_EQ(QAD::FramesOfMilliseconds(c.ms), c.frames) << c.ms;
}

} // namespace
