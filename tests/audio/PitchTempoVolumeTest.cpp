// The pitch, tempo and volume layer: a cached sine read through the export
// chain comes out at the shifted pitch and the changed length (checked here
// and by sox), passes untouched without changes, and the output stage
// follows the vocal-channel table.

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "AudioTestEnv.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_Deque.h"
#include "audio/CAS_File.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using ExportChain = CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>>;
using PTV = CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>;

constexpr double kPi = 3.14159265358979323846;

std::vector<CAS_StereoRecI> Sine(double hz, double seconds, double amplitude) {
    const size_t frames = static_cast<size_t>(seconds * kFramesPerSecond);
    std::vector<CAS_StereoRecI> out(frames);
    for (size_t k = 0; k < frames; ++k) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * k / kFramesPerSecond)));
        out[k] = {v, v};
    }
    return out;
}

// Rising zero crossings of the left channel per second over [from, to).
double Frequency(const std::vector<CAS_StereoRecI>& frames, size_t from, size_t to) {
    int crossings = 0;
    for (size_t k = from + 1; k < to; ++k)
        if (frames[k - 1].left < 0 && frames[k].left >= 0) ++crossings;
    return crossings * double(kFramesPerSecond) / double(to - from);
}

// sox's rough frequency of the left channel of a WAV file (whole hertz,
// rounded down); -1 when sox cannot tell. Its estimate over both channels
// of a stereo file is not a frequency, hence the one channel.
double SoxFrequency(const std::string& wav) {
    QProcess sox;
    sox.start("sox", {QString::fromStdString(wav), "-n", "remix", "1", "stat"});
    if (!sox.waitForFinished(60000)) return -1;
    const QString text = QString::fromUtf8(sox.readAllStandardError());
    for (const QString& line : text.split('\n'))
        if (line.startsWith("Rough   frequency:")) return line.section(':', 1).trimmed().toDouble();
    return -1;
}

class PitchTempo : public StreamTest {
protected:
    // The chain over a fresh cache of the frames, both layers converting on read.
    ExportChain* Chain(const std::vector<CAS_StereoRecI>& cache, short pitch, float tempo) {
        auto* chain = new ExportChain(CAS_Spooler_FILE_AUDIO);
        chain->i_convertOnWriteB = false;
        static_cast<CAS_Adapt_ItoF<CAS_File>*>(chain)->i_convertOnWriteB = false;
        chain->i_pitch = pitch;
        chain->i_tempo = tempo;
        chain->SetParams(Ref(WriteCache(cache)));
        chain->SetSizeOrigin(0);
        return chain;
    }

    // Written as the decoder does: a stream over the cache file.
    std::string WriteCache(const std::vector<CAS_StereoRecI>& frames) {
        const std::string path = MakeFile("song.pcm", "");
        auto* cache = new CAS_File(CAS_Spooler_FILE_AUDIO);
        cache->SetParams(Ref(path));
        RunOnWorker([&] {
            int size = static_cast<int>(frames.size());
            ASSERT_EQ(cache->open(true, &size), 0);
            for (size_t at = 0; at < frames.size(); at += kSamplesAtATime) {
                const size_t n = std::min<size_t>(kSamplesAtATime, frames.size() - at);
                ASSERT_EQ(cache->write(const_cast<CAS_StereoRecI*>(frames.data() + at), n), 0);
            }
            cache->close(true);
        });
        cache->Release();
        return path;
    }

    // Reads `frames` integer frames through the chain in blocks of `pass`
    // records (player-sized by default).
    static std::vector<CAS_StereoRecI> ReadFrames(ExportChain* chain, size_t frames, int* size, size_t pass = 1024) {
        std::vector<CAS_StereoRecI> out;
        RunOnWorker([&] {
            ASSERT_EQ(chain->open(false, size), 0);
            std::vector<CAS_StereoRecI> block(pass);
            while (out.size() < frames) {
                int n = static_cast<int>(block.size());
                const int status = chain->read(block.data(), &n);
                if (status) break;
                out.insert(out.end(), block.begin(), block.begin() + n);
            }
            chain->close(false);
        });
        return out;
    }
};

TEST_F(PitchTempo, ASineUpSixSemitonesAtOneAndAHalfTimesTheTempo) {
    const std::vector<CAS_StereoRecI> sine = Sine(440.0, 10.0, 16000.0);
    ExportChain* chain = Chain(sine, 6, 1.5f);
    int size = 0;
    // Past the end the layer keeps delivering: the tail, then silence.
    const std::vector<CAS_StereoRecI> out = ReadFrames(chain, sine.size() / 1.5 + kFramesPerSecond, &size);
    EXPECT_EQ(size, static_cast<int>(sine.size()));

    auto loud = [](const CAS_StereoRecI& f) { return std::abs(f.left) > 2000; };
    const auto first = std::find_if(out.begin(), out.end(), loud);
    const auto last = std::find_if(out.rbegin(), out.rend(), loud);
    ASSERT_TRUE(first != out.end());
    const size_t from = static_cast<size_t>(first - out.begin());
    const size_t to = out.size() - static_cast<size_t>(last - out.rbegin());
    const double sounding = double(to - from) / kFramesPerSecond;
    EXPECT_NEAR(sounding, 10.0 / 1.5, 0.1);

    const double expected = 440.0 * std::pow(2.0, 6.0 / 12.0); // 622.25 Hz
    EXPECT_NEAR(Frequency(out, from + kFramesPerSecond, from + 5 * kFramesPerSecond), expected, 3.0);

    const std::string wav = Path("shifted.wav");
    WriteWav(wav, out.data() + from, to - from);
    EXPECT_NEAR(SoxFrequency(wav), expected, 3.0);
    EXPECT_EQ(chain->GetProgData().read, sine.size()); // input frames: the song position
    chain->Release();
}

// The chain read in passes of any size gives the same sound. The integer
// layer beneath gives at most a block (9,792 records) a read, so a pass of
// a block asks the pitch layer for twice what comes back at once: a short
// read, which is no end of the data and gets no silence after it.
TEST_F(PitchTempo, PassesOfAnySizeGiveTheSameSound) {
    const std::vector<CAS_StereoRecI> sine = Sine(440.0, 10.0, 16000.0);
    std::vector<CAS_StereoRecI> first;
    for (size_t pass : {1024u, 1u, 588u, 9792u, 20000u}) {
        SCOPED_TRACE(pass);
        ExportChain* chain = Chain(sine, 2, 1.0f);
        int size = 0;
        const std::vector<CAS_StereoRecI> out = ReadFrames(chain, sine.size() + kFramesPerSecond / 2, &size, pass);
        chain->Release();
        ASSERT_GE(out.size(), sine.size());
        auto loud = [](const CAS_StereoRecI& f) { return std::abs(f.left) > 2000; };
        const auto from = size_t(std::find_if(out.begin(), out.end(), loud) - out.begin());
        const size_t to = out.size() - size_t(std::find_if(out.rbegin(), out.rend(), loud) - out.rbegin());
        ASSERT_LT(from, to);
        EXPECT_NEAR(double(to - from) / kFramesPerSecond, 10.0, 0.05);
        // Every 10 ms of the tone sounds.
        const size_t window = kFramesPerSecond / 100;
        size_t windows = 0, sounding = 0;
        for (size_t at = from; at + window <= to; at += window, ++windows)
            if (std::any_of(out.begin() + long(at), out.begin() + long(at + window), loud)) ++sounding;
        EXPECT_EQ(sounding, windows);
        EXPECT_NEAR(Frequency(out, from + kFramesPerSecond, from + 5 * kFramesPerSecond), 493.88, 3.0);
        if (first.empty())
            first = out;
        else
            EXPECT_TRUE(SameRecords(out.data(), first.data(), std::min(out.size(), first.size())));
    }
}

// Without a pitch or tempo change SoundTouch is bypassed: every frame comes
// back bit for bit, and the end of the cache is the end of the stream.
TEST_F(PitchTempo, NoChangeLeavesEveryFrameAlone) {
    const std::vector<CAS_StereoRecI> sine = Sine(440.0, 2.0, 32767.0);
    std::vector<CAS_StereoRecI> cache = sine;
    cache[5] = {-32768, 32767};
    ExportChain* chain = Chain(cache, 0, 1.0f);
    int size = 0;
    const std::vector<CAS_StereoRecI> out = ReadFrames(chain, cache.size() * 2, &size);
    ASSERT_EQ(out.size(), cache.size());
    EXPECT_TRUE(SameRecords(out.data(), cache.data(), cache.size()));
    EXPECT_EQ(chain->GetProgData().read_pitch, cache.size());
    chain->Release();
}

// Pitch and tempo reach SoundTouch one per read, pitch first; a player
// that forgets the applied pitch makes the next read give it again.
TEST_F(PitchTempo, OneSettingReachesSoundTouchPerRead) {
    ExportChain* chain = Chain(Sine(440.0, 1.0, 8000.0), 2, 1.1f);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(chain->open(false, &size), 0);
        std::vector<CAS_StereoRecI> block(512);
        auto readOnce = [&] {
            int n = 512;
            ASSERT_EQ(chain->read(block.data(), &n), 0);
            EXPECT_EQ(n, 512);
        };
        readOnce();
        EXPECT_EQ(chain->i_appliedPitch, 2);
        EXPECT_EQ(chain->i_appliedTempo, -128.0f);
        readOnce();
        EXPECT_EQ(chain->i_appliedTempo, 1.1f);
        chain->i_appliedPitch = -128;
        chain->i_tempo = 0.9f;
        readOnce();
        EXPECT_EQ(chain->i_appliedPitch, 2);
        EXPECT_EQ(chain->i_appliedTempo, 1.1f);
        readOnce();
        EXPECT_EQ(chain->i_appliedTempo, 0.9f);
        chain->close(false);
    });
    chain->Release();
}

// Only a seek to the very start empties SoundTouch and the heard-frames count.
TEST_F(PitchTempo, SeekingToTheStartClearsTheProcessor) {
    ExportChain* chain = Chain(Sine(440.0, 1.0, 8000.0), 3, 1.0f);
    chain->SetCanSeek(true);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(chain->open(false, &size), 0);
        std::vector<CAS_StereoRecI> block(1000);
        int n = 1000;
        ASSERT_EQ(chain->read(block.data(), &n), 0);
        EXPECT_EQ(chain->GetProgData().read_pitch, 1000u);
        ASSERT_EQ(chain->set_progress(0.5f), 0);
        EXPECT_FALSE(chain->i_clearB);
        EXPECT_EQ(chain->GetProgData().read_pitch, 1000u);
        ASSERT_EQ(chain->set_progress(0.0f), 0);
        EXPECT_TRUE(chain->i_clearB);
        EXPECT_EQ(chain->GetProgData().read_pitch, 0u);
        n = 1000;
        ASSERT_EQ(chain->read(block.data(), &n), 0);
        EXPECT_FALSE(chain->i_clearB);
        chain->close(false);
    });
    chain->Release();
}

// While processing, the end of the data beneath is never reported: reads
// keep coming back full, the tail and then silence.
TEST_F(PitchTempo, ProcessingNeverReportsTheEnd) {
    ExportChain* chain = Chain(Sine(440.0, 0.2, 8000.0), -3, 1.0f);
    int size = 0;
    const std::vector<CAS_StereoRecI> out = ReadFrames(chain, 3 * kFramesPerSecond, &size);
    ASSERT_GE(out.size(), 3u * kFramesPerSecond);
    for (size_t k = out.size() - kFramesPerSecond; k < out.size(); ++k)
        ASSERT_TRUE(out[k].left == 0 && out[k].right == 0) << k;
    chain->Release();
}

// The output stage on constructed float frames.
TEST(VolumeStage, GainMuteAndVocalSuppression) {
    struct Case {
        const char* name;
        int32_t track;
        float gain;
        bool mute;
        CAS_StereoRecF in;
        CAS_StereoRecF out;
    } cases[] = {
        {"kept", 0, 1.0f, false, {0.25f, 0.5f}, {0.25f, 0.5f}},
        {"kept, half gain", 0, 0.5f, false, {0.25f, 0.5f}, {0.125f, 0.25f}},
        {"vocal left: the right on both", 1, 1.0f, false, {0.25f, 0.5f}, {0.5f, 0.5f}},
        {"vocal right: the left on both", 2, 0.5f, false, {0.25f, 0.5f}, {0.125f, 0.125f}},
        {"vocal centre: the difference", 3, 1.0f, false, {0.25f, 0.5f}, {0.25f, 0.25f}},
        {"vocal centre, equal channels", 3, 2.0f, false, {0.3f, 0.3f}, {0.0f, 0.0f}},
        {"muted", 1, 2.0f, true, {0.25f, 0.5f}, {0.0f, 0.0f}},
        {"unknown track: untouched", 7, 0.5f, false, {0.25f, 0.5f}, {0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* stage = new CAS_Adapt_PitchTempoVolume<CAS_Deque>;
        stage->i_suppressTrack = c.track;
        stage->i_gain = c.gain;
        stage->i_muteB = c.mute;
        std::vector<CAS_StereoRecF> frames(3, c.in);
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(stage->open(true, &size), 0);
            ASSERT_EQ(stage->write(reinterpret_cast<CAS_StereoRecI*>(frames.data()), 6), 0);
            ASSERT_EQ(stage->open(false, &size), 0);
            std::vector<CAS_StereoRecF> out(4);
            int n = 8;
            ASSERT_EQ(stage->read(reinterpret_cast<CAS_StereoRecI*>(out.data()), &n), 0);
            ASSERT_EQ(n, 6); // a short read delivers exactly what was there
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(out[k].left, c.out.left) << k;
                EXPECT_FLOAT_EQ(out[k].right, c.out.right) << k;
            }
            stage->close(false);
            stage->close(true);
        });
        stage->Release();
    }
}

} // namespace
