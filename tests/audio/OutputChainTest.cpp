// The output chain without a player: the silent output on a clock the test
// hands it, the choice of output when the machine has no device, the
// stream-format table, and the render loop against a render callback and
// outputs that misbehave.

#include <gtest/gtest.h>

#include <QIODevice>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "PlayerTestEnv.h"
#include "audio/CAudioUnit.h"
#include "audio/CAudioUnitChain.h"
#include "foundation/Log.h"
#include "support/FileEnvironment.h"
#include "threads/CAppState.h"

namespace {

// No sound server answers this program: the machine has no output device.
[[maybe_unused]] const int s_noServer = setenv("PULSE_SERVER", "unix:/nonexistent/sonvi-no-server", 1);
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// ---------------------------------------------------------------------------
// The silent output

class SilentOutput : public StreamTest {
protected:
    int64_t i_now = 5'000'000'000; // the clock stands wherever it likes
    CAudioClock Clock() {
        return [this] { return i_now; };
    }
    void Advance(double seconds) { i_now += static_cast<int64_t>(seconds * 1e9); }
};

// 352,800 bytes a second through one render block of buffer; time that
// finds the buffer empty is lost; what is taken is copied to the file.
TEST_F(SilentOutput, ConsumesBytesByItsClock) {
    const std::string path = Path("out.f32");
    CSilentAudioSink sink(QAudioFormat_Generic(false, false), Clock(), path);
    // Asked before it starts: nothing, and the start is where its clock
    // begins.
    EXPECT_EQ(sink.Consumed(), 0);
    Advance(3.0);
    QIODevice* device = sink.start();
    ASSERT_NE(device, nullptr);
    sink.resume();
    EXPECT_EQ(sink.state(), QAudio::ActiveState);

    std::vector<char> bytes(100000);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char(k * 7);
    size_t offset = 0;
    auto offer = [&](size_t n) {
        const qint64 taken = device->write(bytes.data() + offset, qint64(n));
        if (taken > 0) offset += size_t(taken);
        return taken;
    };
    struct Step {
        double advance;
        size_t offered;
        qint64 taken;
        int64_t consumed;
        int64_t lost;
    } steps[] = {
        {0.0, 50000, 39168, 0, 0},          // the buffer fills
        {0.0, 100, 0, 0, 0},                // full
        {0.05, 50000, 17640, 17640, 0},     // 2,205 frames played
        {1.0, 0, 0, 56808, 313632},         // ran dry after 56,808 bytes
        {0.0, 50000, 39168, 56808, 313632}, // the lost time is not made up
        {0.01, 8, 8, 56808 + 3528, 313632}, // 441 frames played make room
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advance);
        Advance(step.advance);
        EXPECT_EQ(offer(step.offered), step.taken);
        EXPECT_EQ(sink.Consumed(), step.consumed);
        EXPECT_EQ(sink.Lost(), step.lost);
    }
    sink.stop();
    EXPECT_EQ(sink.state(), QAudio::StoppedState);
    EXPECT_EQ(sink.Written(), qint64(offset));
    const std::string copied = ReadAll(path);
    ASSERT_EQ(copied.size(), offset);
    EXPECT_EQ(std::memcmp(copied.data(), bytes.data(), offset), 0);
}

// ---------------------------------------------------------------------------
// Which output a chain gets

TEST_F(StreamTest, WithoutAnOutputDeviceTheSilentOutputPlaysAndCanCopy) {
    const std::string path = Path("env.f32");
    setenv("SONVI_AUDIO_CAPTURE", path.c_str(), 1);
    std::unique_ptr<CAudioSink> sink(CAudioSink::Create(QAudioDevice(), QAudioFormat_Generic(false, false)));
    unsetenv("SONVI_AUDIO_CAPTURE");
    ASSERT_TRUE(sink->IsSilent());
    QIODevice* device = sink->start();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->write("12345678", 8), 8);
    sink->stop();
    EXPECT_EQ(ReadAll(path), "12345678");
}

// ---------------------------------------------------------------------------
// The stream-format table

TEST(StreamFormat, FlagLetters) {
    const uint32_t packed = kAudioFormatFlagIsPacked;
    struct Case {
        uint32_t flags;
        const char* letters;
    } cases[] = {
        {kAudioFormatFlagIsFloat | packed, "MI P LF"},
        {kAudioFormatFlagIsSignedInteger | packed | kAudioFormatFlagIsBigEndian, "MI PSBI"},
        {kAudioFormatFlagIsAlignedHigh | kAudioFormatFlagIsNonInterleaved | kAudioFormatFlagIsNonMixable,
         "  H ULI"},
        {0, "MI  ULI"},
    };
    for (const Case& c : cases) EXPECT_EQ(StreamFormatFlags(c.flags), SuperString(c.letters)) << c.letters;
}

int NoRender(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList*) {
    return 0;
}

TEST(StreamFormat, ThePlayersSourceRowWhileLogging) {
    gApp->SetLogging(kLogType_Enable, true);
    CFSetLogging(true);
    CAudioUnitChain chain;
    auto* source = new CAudioUnit(&chain, SuperString(kAudioUnitName_Source), &NoRender, nullptr);
    AudioStreamBasicDescription asbd;
    source->SetASBD(kAudioUnitScope_Output, *Get_ASBD_Generic(&asbd, false, false));
    chain.AddUnit(source);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(chain.InitChain());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("|IO  |Audio Unit  |Sample Rate  |Format |Flags      |Bytes/Pkt |Frames/Pkt |Bytes/Frame "
                       "|Chan/Frame |Bits/Chan \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("|out |AUSource    |44100.000000 |lpcm   |MI P LF    |8         |1          |8           "
                       "|2          |32        \n"),
              std::string::npos)
        << out;
    // A source has no input row.
    EXPECT_EQ(out.find("|in  |"), std::string::npos);
    EXPECT_NE(out.find(std::string(114, '-') + "\n"), std::string::npos);
    // Never started: Stop only lets go of the units.
    chain.Stop();
    EXPECT_EQ(chain.GetOutputUnit(), nullptr);
}

// ---------------------------------------------------------------------------
// The render loop against a render callback the test scripts

struct Script {
    std::atomic<int> calls{0};
    std::atomic<int> status{0};
    std::atomic<bool> empty{false}; // deliver 0 bytes
    std::atomic<bool> idle{false};  // nothing to play, as a paused player
    std::atomic<int> failures{0};
};

int ScriptedRender(void* user, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                   AudioBufferList* data) {
    auto* script = static_cast<Script*>(user);
    ++script->calls;
    if (script->empty) data->mBuffers[0].mDataByteSize = 0;
    return script->status;
}

class RenderLoop : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        CAPlayThroughController::PreAllocate();
    }
    void TearDown() override {
        CAPlayThroughController::PostDispose();
        StreamTest::TearDown();
    }

    // Runs a chain with the scripted source on the sinks the maker makes
    // for a while (or until `until` holds), then stops it.
    void Run(CAudioSink::Maker maker, std::function<bool()> until = {}, CAudioUnitChain::IdleProc idle = nullptr) {
        ScSinkMaker sinks(std::move(maker));
        CAudioUnitChain chain;
        chain.AddUnit(new CAudioUnit(&chain, SuperString(kAudioUnitName_Source), &ScriptedRender, &i_script));
        chain.SetFailProc([](void* user, int status) { static_cast<Script*>(user)->failures = status; }, &i_script);
        chain.SetIdleProc(idle, &i_script);
        ASSERT_TRUE(chain.InitChain());
        i_chainP = &chain;
        chain.Start();
        if (until)
            EXPECT_TRUE(PumpUntil(until));
        else
            PumpFor(0.2);
        i_startErr = chain.GetStartErr();
        chain.Stop();
        i_chainP = nullptr;
    }

    Script i_script;
    CAudioUnitChain* i_chainP = nullptr;
    int i_startErr = 0;
};

TEST_F(RenderLoop, AStoppedOutputIsNeverAskedForSound) {
    Run(MakerOf<HeldSink>());
    EXPECT_EQ(i_script.calls.load(), 0);
    EXPECT_EQ(i_startErr, 0);
}

// Nothing rendered, or a render error: nothing is written, the loop asks
// again after its pause, and the output does not fail.
TEST_F(RenderLoop, EmptyAndFailedBlocksWriteNothing) {
    struct Case {
        const char* name;
        bool empty;
        int status;
    } cases[] = {{"an empty block", true, 0}, {"a render error", false, -50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_script.calls = 0;
        i_script.empty = c.empty;
        i_script.status = c.status;
        CapturingSinks sinks(Path("loop.f32"));
        // Asked again and again, however slowly a busy machine runs it.
        Run(sinks.Maker(), [&] { return i_script.calls.load() > 5; });
        EXPECT_GT(i_script.calls.load(), 5);
        EXPECT_EQ(ReadAll(Path("loop.f32")), "");
        EXPECT_EQ(i_startErr, 0);
        EXPECT_EQ(i_script.failures.load(), 0);
    }
}

// A source with nothing to play (a paused player) is not asked for sound
// while it is idle, however long; once it has something again and wakes the
// loop, it plays.
TEST_F(RenderLoop, AnIdleSourceIsNotAskedUntilItPlaysAgain) {
    CapturingSinks sinks(Path("idle.f32"));
    i_script.idle = true;
    const auto start = std::chrono::steady_clock::now();
    int askedWhileIdle = -1;
    Run(
        sinks.Maker(),
        [&] {
            if (i_script.idle && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) {
                askedWhileIdle = i_script.calls.load();
                i_script.idle = false;
                i_chainP->Wake();
            }
            return !i_script.idle && sinks.Last() && sinks.Last()->Written() >= kRenderBlockBytes;
        },
        [](void* user) { return static_cast<Script*>(user)->idle.load(); });
    EXPECT_EQ(askedWhileIdle, 0);
    EXPECT_GT(i_script.calls.load(), 0);
    EXPECT_GE(ReadAll(Path("idle.f32")).size(), size_t(kRenderBlockBytes));
    EXPECT_EQ(i_startErr, 0);
}

TEST_F(RenderLoop, AnOutputThatRefusesAWriteEndsTheLoop) {
    FailingSink::s_writes = 0;
    Run(MakerOf<FailingSink>(), [&] { return i_script.failures.load() != 0; });
    EXPECT_EQ(FailingSink::s_writes.load(), 1);
    EXPECT_EQ(i_script.calls.load(), 1);
    EXPECT_EQ(i_startErr, kAudioErr_OutputFailed);
    EXPECT_EQ(i_script.failures.load(), kAudioErr_OutputFailed);
}

} // namespace
