// Audio devices on a PulseAudio server of the program's own, whose null
// sinks are "Alpha", "Beta" and a second "Alpha", and whose one input is
// "Mic": the device lists as the
// menus show them, finding a device by its ID, the formats, the choice of
// sink, the Qt media functions, and a song played on the chosen device and
// recorded from its monitor.

#include <gtest/gtest.h>

#include <QImage>
#include <QMediaDevices>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "PlayerTestEnv.h"
#include "audio/AudioDeviceList.h"
#include "audio/QSound.h"
#include "audio/QVideoFrame_fromImage.h"
#include "support/FileEnvironment.h"
#include "support/PulseTestServer.h"

namespace {

class PulseEnv : public ::testing::Environment {
public:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(i_server.Start(&why)) << why;
        ASSERT_TRUE(i_server.Ctl({"set-default-sink", "alpha"}));
    }
    void TearDown() override { i_server.Stop(); }

    PulseTestServer i_server{{{"alpha", "Alpha"}, {"beta", "Beta"}, {"alpha2", "Alpha"}}, {{"mic", "Mic"}}};
};

PulseEnv* const s_pulse = static_cast<PulseEnv*>(SONVI_FILE_ENVIRONMENT(new PulseEnv));
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

std::vector<std::pair<std::string, std::string>> Entries(const AudioDeviceList& list) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const AudioDeviceList::Device& device : list.Devices())
        entries.push_back({device.i_name.utf8_cstr(), device.i_id.toStdString()});
    return entries;
}

TEST(DeviceLists, AsTheMenusShowThem) {
    using Entry = std::pair<std::string, std::string>;
    EXPECT_EQ(Entries(AudioDeviceList(false)),
              (std::vector<Entry>{
                  {"System Default", "Alpha"}, {"(-", ""}, {"Alpha", "Alpha"}, {"Beta", "Beta"}, {"Alpha", "Alpha"}}));

    // The sinks' monitors are not inputs.
    EXPECT_EQ(Entries(AudioDeviceList(true)), (std::vector<Entry>{{"None", ""}, {"(-", ""}, {"Mic", "Mic"}}));
}

std::atomic<int> s_handled{0};
void CountMessage(QtMsgType, const QMessageLogContext&, const QString&) {
    ++s_handled;
}

// The program's handler of Qt's messages is installed once, at start-up:
// the first question about devices, asked on a thread of its own, leaves it
// in place, and every message said meanwhile on another thread reaches it.
TEST(DeviceLists, TheFirstQuestionLeavesTheMessageHandlerAlone) {
    const QtMessageHandler before = qInstallMessageHandler(&CountMessage);
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        EXPECT_GT(AudioDeviceList(false).Devices().size(), 2u);
        asked = true;
    });
    int said = 0;
    while (!asked) {
        qWarning("probe %d", said);
        ++said;
    }
    asker.join();
    EXPECT_GT(said, 0);
    // Qt may have a word of its own to add.
    EXPECT_GE(s_handled.load(), said);
    EXPECT_EQ(qInstallMessageHandler(before), &CountMessage);
}

TEST(DeviceLists, AnIDFindsTheFirstDeviceWithIt) {
    QString firstAlpha;
    for (const QAudioDevice& device : QMediaDevices::audioOutputs())
        if (device.description() == "Alpha" && firstAlpha.isEmpty()) firstAlpha = device.id();
    struct Case {
        QAudioDevice::Mode mode;
        const char* id;
        const char* found; // the device's own ID; null for none
    } cases[] = {
        {QAudioDevice::Output, "Beta", "beta"},
        {QAudioDevice::Output, "Alpha", nullptr}, // the first in Qt's order, below
        {QAudioDevice::Output, "alpha", ""},      // IDs are compared exactly
        {QAudioDevice::Output, "Gamma", ""},
        {QAudioDevice::Output, "", ""},
        {QAudioDevice::Input, "Mic", "mic"},
        {QAudioDevice::Input, "Beta", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QAudioDevice device = QAudioDevice_GetFromID(c.mode, c.id);
        const QString expected = c.found ? QString(c.found) : firstAlpha;
        EXPECT_EQ(QString::fromUtf8(device.id()), expected);
        EXPECT_EQ(device.isNull(), expected.isEmpty());
    }
    EXPECT_TRUE(getAvailableAudioDevices(QAudioDevice::Null).isEmpty());
}

TEST(Formats, BetweenQtAndStreamDescriptions) {
    struct FromCase {
        bool integer;
        QAudioFormat::SampleFormat kind;
    } from[] = {{false, QAudioFormat::Float}, {true, QAudioFormat::Int16}};
    for (const FromCase& c : from) {
        const QAudioFormat format = QAudioFormat_Generic(c.integer, false);
        EXPECT_EQ(format.sampleFormat(), c.kind);
        EXPECT_EQ(format.sampleRate(), 44100);
        EXPECT_EQ(format.channelCount(), 2);
    }

    struct ToCase {
        QAudioFormat::SampleFormat kind;
        int rate;
        uint32_t flags, bits, bytesPerFrame;
    } to[] = {
        {QAudioFormat::Int16, 48000, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 16, 4},
        {QAudioFormat::Float, 44100, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 32, 8},
        {QAudioFormat::UInt8, 22050, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 8, 8},
    };
    for (const ToCase& c : to) {
        SCOPED_TRACE(c.rate);
        QAudioFormat format;
        format.setSampleFormat(c.kind);
        format.setSampleRate(c.rate);
        format.setChannelCount(2);
        AudioStreamBasicDescription asbd;
        QAudioFormat_To_ASBD(format, asbd);
        EXPECT_EQ(asbd.mSampleRate, c.rate);
        EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(asbd.mFormatFlags, c.flags);
        EXPECT_EQ(asbd.mBitsPerChannel, c.bits);
        EXPECT_EQ(asbd.mChannelsPerFrame, 2u);
        EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(asbd.mBytesPerPacket, c.bytesPerFrame);
    }
}

TEST(SinkChoice, ADeviceGetsQtsSinkUnlessSilenceIsAsked) {
    const QAudioFormat format = QAudioFormat_Generic(false, false);
    std::unique_ptr<CAudioSink> sink(CAudioSink::Create(QMediaDevices::defaultAudioOutput(), format));
    EXPECT_FALSE(sink->IsSilent());
    setenv("SONVI_AUDIO_OUTPUT", "silent", 1);
    sink.reset(CAudioSink::Create(QMediaDevices::defaultAudioOutput(), format));
    unsetenv("SONVI_AUDIO_OUTPUT");
    EXPECT_TRUE(sink->IsSilent());
}

// ---------------------------------------------------------------------------
// The Qt media functions

class QtMedia : public StreamTest {};

TEST_F(QtMedia, ASoundPlaysToItsEnd) {
    using Clock = std::chrono::steady_clock;
    const std::vector<CAS_StereoRecI> tone = Tone(660, kFramesPerSecond * 4 / 10);
    const std::string wav = Path("beep.wav");
    WriteWav(wav, tone.data(), tone.size());
    Clock::time_point start = Clock::now();
    QSound::play(QString::fromStdString(wav));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.35);

    start = Clock::now();
    QSound::play(QString::fromStdString(Path("missing.wav")));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
}

TEST(QtMediaFrames, APictureBecomesAFrame) {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgba(10 * x, 50 * y, 200, 255));
    QVideoFrame frame = QVideoFrame_fromImage(image);
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.size(), image.size());
    EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::pixelFormatFromImageFormat(image.format()));
    ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), 12), 0) << y;
    frame.unmap();
}

// ---------------------------------------------------------------------------
// A song on the chosen device, recorded from the server's sink monitors.

class PulseOutput : public PlayerTest {
protected:
    // Starts recording a sink's monitor into a raw 16-bit stereo file.
    std::unique_ptr<QProcess> Record(const std::string& sink, const std::string& path) {
        auto parec = std::make_unique<QProcess>();
        parec->setStandardOutputFile(QString::fromStdString(path));
        parec->start("parec", {"-s", QString::fromStdString(s_pulse->i_server.Address()), "-d",
                               QString::fromStdString(sink + ".monitor"), "--format=s16le", "--rate=44100",
                               "--channels=2", "--raw", "--latency-msec=20"});
        EXPECT_TRUE(parec->waitForStarted(10000));
        return parec;
    }
    static void StopRecording(QProcess& parec) {
        parec.terminate();
        if (!parec.waitForFinished(5000)) parec.kill();
        parec.waitForFinished(5000);
    }
    // The sounding frames of a raw 16-bit recording: first and count.
    static std::pair<size_t, size_t> SoundingPart(const std::string& path) {
        const std::string bytes = ReadAll(path);
        const auto* frames = reinterpret_cast<const CAS_StereoRecI*>(bytes.data());
        const size_t count = bytes.size() / 4;
        size_t first = count, last = 0;
        for (size_t k = 0; k < count; ++k) {
            if (std::abs(frames[k].left) < 100) continue;
            first = std::min(first, k);
            last = k;
        }
        return first < count ? std::pair<size_t, size_t>{first, last - first + 1} : std::pair<size_t, size_t>{0, 0};
    }
};

TEST_F(PulseOutput, TheSongPlaysOnTheChosenDevice) {
    i_prefsP->SetValue(kPref_AudioOutputDevice, "Beta");
    const std::string beta = Path("beta.raw"), alpha = Path("alpha.raw");
    std::unique_ptr<QProcess> onBeta = Record("beta", beta);
    std::unique_ptr<QProcess> onAlpha = Record("alpha", alpha);
    PumpFor(0.3);

    ASSERT_TRUE(Load(Tone(440, 2 * kFramesPerSecond)));
    const auto start = std::chrono::steady_clock::now();
    i_playerP->PlayPause(kCAP_Play);
    ASSERT_TRUE(PumpUntil([&] { return i_playerP->IsDone(); }, 10.0));
    // The device sets the pace: the song is not done before it has played.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.8);
    PumpFor(0.5);
    StopRecording(*onBeta);
    StopRecording(*onAlpha);

    const auto [first, count] = SoundingPart(beta);
    EXPECT_NEAR(double(count), 2.0 * kFramesPerSecond, 0.2 * kFramesPerSecond);
    // The sound server of a busy machine may drop a few frames of what it
    // records; a semitone off (415 or 466 Hz) or a wrong rate still shows.
    EXPECT_NEAR(SoxFrequency(beta, "s16", first, count), 440, 10);
    EXPECT_EQ(SoundingPart(alpha).second, 0u);
}

} // namespace
