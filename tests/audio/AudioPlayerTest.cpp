// The audio player: its render callback (silence while paused, the end of
// the sound, read failures), play and pause with what they drive, auto cue,
// and whole songs through the live chain on the real clock: their length,
// pitch, pauses and seeks as heard at the output, and an output that fails.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "PlayerTestEnv.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One render call as the generator makes it: a buffer of the asked size
// filled with 0xAB so that untouched bytes show.
struct RenderCall {
    explicit RenderCall(uint32_t bytes) : i_bytes(bytes, 0xAB) {
        i_list.mNumberBuffers = 1;
        i_list.mBuffers[0] = {2, bytes, i_bytes.data()};
    }
    int Run(CAudioPlayer* player) {
        const AudioTimeStamp stamp;
        return CAudioPlayer::CB_S_RenderProc(player, &i_flags, &stamp, 0, uint32_t(i_bytes.size() / 4), &i_list);
    }
    uint32_t Size() const { return i_list.mBuffers[0].mDataByteSize; }
    const float* Floats() const { return static_cast<const float*>(i_list.mBuffers[0].mData); }
    bool AllZero() const {
        const auto* bytes = static_cast<const uint8_t*>(i_list.mBuffers[0].mData);
        for (uint32_t k = 0; k < Size(); ++k)
            if (bytes[k]) return false;
        return true;
    }

    std::vector<uint8_t> i_bytes;
    AudioBufferList i_list;
    AudioUnitRenderActionFlags i_flags = 0;
};

// ---------------------------------------------------------------------------
// The render callback, called directly: the output is held so that the
// render thread never calls it.

class RenderCallback : public PlayerTest {
protected:
    ScSinkMaker i_held{MakerOf<HeldSink>()};
};

TEST_F(RenderCallback, PausedGivesSilenceOfTheFullLengthAndReadsNothing) {
    ASSERT_TRUE(Load(Tone(440, 3000)));
    ASSERT_TRUE(i_playerP->IsPaused());
    RenderCall call(8000);
    EXPECT_EQ(call.Run(i_playerP), 0);
    EXPECT_EQ(call.i_flags & kAudioUnitRenderAction_OutputIsSilence, kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(call.Size(), 8000u);
    EXPECT_TRUE(call.AllZero());
    EXPECT_EQ(i_playerP->GetProgress(), 0u);
    EXPECT_EQ(i_streamP->GetProgData().read, 0u);
}

// Reads deliver what is there, a short read shortens the buffer, and at the
// end of the stream the sound ends only once the song says nothing more is
// coming.
TEST_F(RenderCallback, DeliversWhatIsThereAndEndsOnlyAtTheEndOfAudio) {
    const std::vector<CAS_StereoRecI> tone = Tone(440, 3000);
    ASSERT_TRUE(Load(tone));
    i_song.i_endOfAudioB.Set(false);
    i_playerP->SetPaused(false);
    EXPECT_FALSE(i_song.i_songPausedB.load());

    RenderCall first(4096);
    ASSERT_EQ(first.Run(i_playerP), 0);
    EXPECT_EQ(first.i_flags, 0u);
    ASSERT_EQ(first.Size(), 4096u);
    for (int k = 0; k < 512; ++k) ASSERT_FLOAT_EQ(first.Floats()[2 * k], tone[k].left / 32767.0f) << k;
    EXPECT_EQ(i_playerP->GetProgress(), 512u);

    // More than is left: the buffer shrinks to the rest.
    RenderCall rest(32000);
    ASSERT_EQ(rest.Run(i_playerP), 0);
    EXPECT_EQ(rest.Size(), (3000u - 512u) * 8u);
    EXPECT_FLOAT_EQ(rest.Floats()[0], tone[512].left / 32767.0f);

    // At the end with more audio to come: silence, still playing.
    RenderCall waiting(4096);
    ASSERT_EQ(waiting.Run(i_playerP), 0);
    EXPECT_EQ(waiting.Size(), 4096u);
    EXPECT_TRUE(waiting.AllZero());
    EXPECT_FALSE(i_playerP->IsDone());
    EXPECT_FALSE(i_playerP->IsPaused());

    // Nothing more to come: the sound ends.
    i_song.i_endOfAudioB.Set(true);
    RenderCall end(4096);
    ASSERT_EQ(end.Run(i_playerP), 0);
    EXPECT_EQ(end.Size(), 0u);
    EXPECT_TRUE(i_playerP->IsDone());
    EXPECT_TRUE(i_playerP->IsPaused());
    EXPECT_TRUE(i_song.i_songPausedB.load());
}

// A playback stream whose reads the test scripts.
class ScriptedStream : public CAP_PlaybackStream {
public:
    ScriptedStream() : CAP_PlaybackStream(nullptr, nullptr, false, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex) {}
    int read(CAS_StereoRecI* records, int* ioCount) override { return i_script(records, ioCount); }
    std::function<int(CAS_StereoRecI*, int*)> i_script;
};

TEST_F(RenderCallback, ReadFailures) {
    auto* stream = new ScriptedStream;
    int size = 1000;
    ASSERT_EQ(stream->open(true, &size), 0);
    i_song.i_audioP = stream;
    i_playerP = new CAudioPlayer(&i_song);
    i_playerP->SetPaused(false);
    CAudioPlayer* player = i_playerP;

    struct Case {
        const char* name;
        std::function<int(CAS_StereoRecI*, int*)> script;
        int status;
        bool silence; // else the caller's buffer is left as it was
    } cases[] = {
        {"the end while a pause came: silence",
         [player](CAS_StereoRecI*, int* count) {
             player->SetPaused(true);
             *count = -1;
             return -39;
         },
         0, true},
        {"the end while playing", [](CAS_StereoRecI*, int* count) { return *count = -1, -39; }, -39, false},
        {"an I/O error", [](CAS_StereoRecI*, int* count) { return *count = -1, -36; }, -36, false},
        {"an exception", [](CAS_StereoRecI*, int*) -> int { throw std::runtime_error("gone"); }, -230, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_playerP->SetPaused(false);
        stream->i_script = c.script;
        RenderCall call(4096);
        EXPECT_EQ(call.Run(i_playerP), c.status);
        EXPECT_EQ(call.Size(), 4096u);
        if (c.silence) {
            EXPECT_TRUE(call.i_flags & kAudioUnitRenderAction_OutputIsSilence);
            EXPECT_TRUE(call.AllZero());
        } else {
            EXPECT_EQ(call.i_list.mBuffers[0].mData, call.i_bytes.data());
            EXPECT_EQ(call.i_bytes[100], 0xAB);
        }
        EXPECT_FALSE(i_playerP->IsDone());
    }
    stream->close(true);
}

// ---------------------------------------------------------------------------
// Play and pause

class PlayPause : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        s_launches = s_hides = 0;
        s_current = true;
        s_noneCurrent = false;
        CAudioHooks& hooks = AudioHooks();
        hooks.doLaunchFile = [](CAudioPlayerSong*) { ++s_launches; };
        hooks.hideTemplate = [] { ++s_hides; };
        hooks.isCurrentSong = [](CAudioPlayerSong*, bool* none) {
            *none = s_noneCurrent;
            return s_current;
        };
    }
    void TearDown() override {
        PlayerTest::TearDown();
        AudioHooks() = CAudioHooks();
    }

    ScSinkMaker i_held{MakerOf<HeldSink>()};
    static inline int s_launches = 0;
    static inline int s_hides = 0;
    static inline bool s_current = true;
    static inline bool s_noneCurrent = false;
};

TEST_F(PlayPause, TheLaunchFileOpensOnceAndEditorScreenAndVideoWindowsFollow) {
    ASSERT_TRUE(Load(Tone(440, 3000)));
    i_prefsP->SetValue("Pause between tracks", true);
    i_playerP->SetLaunchPending(true);

    i_playerP->PlayPause(kCAP_Play);
    EXPECT_FALSE(i_playerP->IsPaused());
    EXPECT_FALSE(i_song.i_songPausedB.load());
    EXPECT_EQ(s_launches, 1);
    EXPECT_EQ(s_hides, 1);

    i_playerP->PlayPause(kCAP_Pause);
    EXPECT_TRUE(i_playerP->IsPaused());
    i_playerP->PlayPause(kCAP_Play);
    EXPECT_EQ(s_launches, 1);
    EXPECT_EQ(s_hides, 2);
    EXPECT_EQ(i_song.i_editorPlays, (std::vector<bool>{true, false, true}));

    // The video windows follow the library's current song, and a stop when
    // there is none.
    s_current = false;
    i_playerP->PlayPause(kCAP_Pause);
    s_noneCurrent = true;
    i_playerP->PlayPause(kCAP_Stop);
    EXPECT_TRUE(i_playerP->IsPaused());
    EXPECT_EQ(i_song.i_zooms, (std::vector<CAP_ActionType>{kCAP_Play, kCAP_Pause, kCAP_Play, kCAP_Stop}));

    // Without "Pause between tracks" the show screen stays.
    i_prefsP->SetValue("Pause between tracks", false);
    i_playerP->PlayPause(kCAP_Play);
    EXPECT_EQ(s_hides, 2);
}

// ---------------------------------------------------------------------------
// Auto cue

class AutoCue : public PlayerTest {
protected:
    ScSinkMaker i_held{MakerOf<HeldSink>()};
};

TEST_F(AutoCue, FindsTheFirstSoundInTheFirstQuarter) {
    // The search covers 25,000 frames. The sounds lie within the first pass
    // of the copy after the scan's seek to the start, so that every block
    // read is whole however slowly the copy runs.
    constexpr size_t kFrames = 100000;
    struct Case {
        const char* name;
        size_t soundAt;       // the tone starts here, silence before
        int32_t trim;         // the song's trim start
        double startFraction; // where the song is when asked
        float rollback;       // seconds; negative: the default
        int32_t expected;     // -1: the start position less 30
    } cases[] = {
        {"a sound in the first block", 500, 0, 0, -1, 6},
        {"a sound first in the third block", 2500, 0, 0, -1, 13},
        // Block 5: 6,144 - 1,024 frames are 34 units.
        {"far enough in for the rollback", 6000, 0, 0, -1, 34 - 30},
        {"no rollback", 6000, 0, 0, 0, 34},
        {"a trim start, without reading", 500, 450, 0, -1, 450},
        {"a silent first quarter from the start", 30000, 0, 0, -1, 0},
        {"a silent first quarter from half way", 30000, 0, 0.5, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_song.i_trimStart = c.trim;
        i_song.i_seeks.clear();
        if (c.rollback >= 0) i_prefsP->SetValue("Auto Cue rollback (seconds)", c.rollback);
        ASSERT_TRUE(Load(Join(Tone(0, c.soundAt), Tone(440, kFrames - c.soundAt))));
        if (c.startFraction > 0) {
            ASSERT_EQ(i_playerP->SetProgress(c.startFraction), 0);
        }
        const int32_t start = CAP_FramesToTicks300(i_playerP->GetProgress());
        const uint64_t readBefore = i_streamP->GetProgData().read;

        const int32_t found = i_playerP->GetFirstSound();
        EXPECT_EQ(found, c.expected < 0 ? start - 30 : c.expected);
        if (c.trim) {
            EXPECT_EQ(i_streamP->GetProgData().read, readBefore);
            EXPECT_EQ(i_song.i_seeks, std::vector<float>{0.0f});
        } else {
            // The scan starts at the top and leaves the song there.
            EXPECT_EQ(i_song.i_seeks, (std::vector<float>{0.0f, 0.0f}));
        }
        EXPECT_FLOAT_EQ(i_streamP->i_gain.load(), 1.0f);
        EXPECT_TRUE(i_song.i_videoFollowsSeekB);

        i_playerP->Release();
        i_playerP = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return !i_fileP->IsSpooling(); }));
        i_fileP->Release();
        i_fileP = nullptr;
        i_prefsP->SetValue("Auto Cue rollback (seconds)", 0.1f);
    }
}

// ---------------------------------------------------------------------------
// Whole songs through the live chain: the copy thread, the ring, the
// player, the render thread and a silent output on the monotonic clock,
// copying what it consumes into a file.

class LiveChain : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        i_capture = Path("capture.f32");
        i_sinksP = std::make_unique<CapturingSinks>(i_capture);
        i_makerP = std::make_unique<ScSinkMaker>(i_sinksP->Maker());
    }
    void TearDown() override {
        PlayerTest::TearDown();
        i_makerP.reset();
    }

    // The output has started and its clock runs (a paused player gives it
    // nothing, so what passes is lost).
    bool OutputRuns() {
        CSilentAudioSink* sink = i_sinksP->Last();
        return sink && sink->Consumed() + sink->Lost() > 0;
    }

    std::string i_capture;
    std::unique_ptr<CapturingSinks> i_sinksP;
    std::unique_ptr<ScSinkMaker> i_makerP;
};

// Whether the capture's frames ending at `last` are the song's frames
// ending at its last, for `count` frames.
bool EndsWithTheSong(const std::vector<CAS_StereoRecF>& heard, size_t last,
                     const std::vector<CAS_StereoRecI>& song, size_t count) {
    if (count > last + 1 || count > song.size()) return false;
    for (size_t i = 0; i < count; ++i) {
        const CAS_StereoRecF& f = heard[last - i];
        const CAS_StereoRecI& r = song[song.size() - 1 - i];
        if (f.left != static_cast<float>(r.left / 32767.0) || f.right != static_cast<float>(r.right / 32767.0))
            return false;
    }
    return true;
}

// A 3 s 440 Hz sine plays to its end in 3.0 s plus what was queued at the
// press, every frame heard once; at +6 semitones it sounds at 622 Hz.
TEST_F(LiveChain, ASinePlaysToItsEndOnTheClock) {
    constexpr size_t kFrames = 3 * kFramesPerSecond;
    constexpr double kBuffer = double(kAudioSinkBufferBytes) / CSilentAudioSink::kBytesPerSecond;
    const std::vector<CAS_StereoRecI> song = Tone(440, kFrames);
    struct Case {
        float pitch;
        double hz;
    } cases[] = {{0, 440}, {6, 622.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        i_sinksP->Forget();
        ASSERT_TRUE(Load(song));
        i_playerP->SetParams(c.pitch, 1.0f, 0, static_cast<KT_SuppressTrackType>(-1));
        ASSERT_TRUE(PumpUntil([&] { return OutputRuns(); }));

        CSilentAudioSink* sink = i_sinksP->Last();
        const Clock::time_point start = Clock::now();
        i_playerP->PlayPause(kCAP_Play);
        // The frame of the capture heard once the press is made. The capture
        // holds only what was written, so the time a render thread held back
        // by the machine lets the output run dry is not counted in it.
        const size_t heardAtPlay = size_t(sink->Consumed() / CSilentAudioSink::kBytesPerFrame);
        ASSERT_TRUE(PumpUntil([&] { return i_playerP->IsDone(); }, 10.0));
        const double seconds = SecondsSince(start);
        i_playerP->Release();
        i_playerP = nullptr;

        const std::vector<CAS_StereoRecF> heard = ReadCapture(i_capture);
        const auto runs = Sounding(heard);
        ASSERT_FALSE(runs.empty());
        const size_t first = runs.front().first, last = runs.back().second;
        EXPECT_NEAR(SoxFrequency(i_capture, "f32", first, last - first + 1), c.hz, 3.0);
        if (c.pitch == 0) {
            // What may be queued for the output: its buffer and the render
            // block on its way.
            const double queued = kBuffer + double(kRenderBlockBytes) / CSilentAudioSink::kBytesPerSecond;
            // Paced by the output: done once the last block is handed over,
            // which is at most what is queued ahead of what is heard (all of
            // it when a busy machine let the output run dry before the press).
            EXPECT_GE(seconds, 3.0 - queued);
            // On the output's clock the song ends 3.0 s after the press plus
            // what was queued before it (measured so, not by the wall clock
            // that a busy machine stretches).
            EXPECT_LE(double(last + 1 - heardAtPlay) / kFramesPerSecond, 3.0 + queued);
            // Every frame once, as it is in the cache (its first sample is 0).
            EXPECT_EQ(runs.size(), 1u);
            EXPECT_EQ(last - first + 1, kFrames - 1);
            EXPECT_TRUE(EndsWithTheSong(heard, last, song, kFrames - 1));
        }

        ASSERT_TRUE(PumpUntil([&] { return !i_fileP->IsSpooling(); }));
        i_fileP->Release();
        i_fileP = nullptr;
    }
}

// A pause gives silence and holds the position; a seek to half way while
// playing returns at once and the song plays on from there to its end.
TEST_F(LiveChain, PauseHoldsThePositionAndASeekPlaysOnFromThere) {
    constexpr size_t kHalf = 3 * kFramesPerSecond / 2;
    const std::vector<CAS_StereoRecI> song = Join(Tone(440, kHalf), Tone(880, kHalf));
    ASSERT_TRUE(Load(song));
    ASSERT_TRUE(PumpUntil([&] { return OutputRuns(); }));

    CSilentAudioSink* sink = i_sinksP->Last();

    i_playerP->PlayPause(kCAP_Play);
    PumpFor(0.5);
    i_playerP->PlayPause(kCAP_Pause);
    // Time the output ran dry because the machine held the render thread
    // back is not in the capture; it is counted beside the silence heard.
    const int64_t lostAtPause = sink->Lost();
    PumpFor(0.05);
    const unsigned long held = i_playerP->GetProgress();
    EXPECT_GT(held, 0u);
    PumpFor(0.3);
    EXPECT_EQ(i_playerP->GetProgress(), held);

    const int64_t lostInPause = sink->Lost() - lostAtPause;
    const int64_t consumedAtPlay = sink->Consumed();
    // Nothing is written while paused: the capture goes on from here.
    const size_t writtenAtPlay = size_t(sink->Written() / CSilentAudioSink::kBytesPerFrame);
    i_playerP->PlayPause(kCAP_Play);
    PumpFor(0.2);
    const Clock::time_point seekStart = Clock::now();
    EXPECT_EQ(i_playerP->SetProgress(0.5), 0);
    EXPECT_LT(SecondsSince(seekStart), 2.0);
    // What the output played between the second press and the seek, on
    // its own clock.
    const size_t playedBeforeSeek = size_t((sink->Consumed() - consumedAtPlay) / CSilentAudioSink::kBytesPerFrame);
    EXPECT_FALSE(i_playerP->IsPaused());
    // Audio seeks land on a sector.
    const size_t from = (kHalf / kSamplesPerCDSector_Audio) * kSamplesPerCDSector_Audio;
    EXPECT_GE(i_playerP->GetProgress(), from);
    ASSERT_TRUE(PumpUntil([&] { return i_playerP->IsDone(); }, 10.0));
    i_playerP->Release();
    i_playerP = nullptr;

    // Heard: 440 Hz, the pause, 440 Hz again, then everything from the
    // seek's sector to the end, exactly. The paused player gives the output
    // nothing, so the pause is silence that ran dry at the output, not in
    // the capture: 0.35 s less what was queued at the press (the output's
    // buffer and the render block on its way).
    const size_t queued = size_t((kAudioSinkBufferBytes + kRenderBlockBytes) / CSilentAudioSink::kBytesPerFrame);
    EXPECT_GE(size_t(lostInPause / CSilentAudioSink::kBytesPerFrame), size_t(0.35 * kFramesPerSecond) - queued);
    const std::vector<CAS_StereoRecF> heard = ReadCapture(i_capture);
    const auto runs = Sounding(heard);
    ASSERT_GE(runs.size(), 1u);
    ASSERT_GT(writtenAtPlay, runs[0].first);
    EXPECT_NEAR(Frequency(heard, runs[0].first, std::min(runs[0].second, writtenAtPlay - 1)), 440, 5);
    EXPECT_TRUE(EndsWithTheSong(heard, runs.back().second, song, song.size() - from));
    // Nothing of the first half was heard after the pause beyond what
    // played before the seek and what was queued for the output then.
    const size_t afterPause = runs.back().second + 1 - writtenAtPlay;
    EXPECT_LE(afterPause, song.size() - from + playedBeforeSeek + queued);
}

// Paused, the render thread gives the output nothing once the block on its
// way is out, for as long as the pause lasts; a press of play has it write
// again at once, not at some later check.
TEST_F(LiveChain, APausedPlayerWritesNothingAndPlayWritesAgainAtOnce) {
    ASSERT_TRUE(Load(Tone(440, 3 * kFramesPerSecond)));
    ASSERT_TRUE(PumpUntil([&] { return OutputRuns(); }));
    CSilentAudioSink* sink = i_sinksP->Last();
    i_playerP->PlayPause(kCAP_Play);
    ASSERT_TRUE(PumpUntil([&] { return sink->Written() > kRenderBlockBytes; }));
    i_playerP->PlayPause(kCAP_Pause);
    // The block on its way goes out, then nothing more: the writes stop for
    // a whole 0.4 s (a busy machine may take a while to get there).
    int64_t written = -1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const int64_t before = sink->Written();
            PumpFor(0.4);
            written = sink->Written();
            return written == before;
        },
        10.0));
    const Clock::time_point press = Clock::now();
    i_playerP->PlayPause(kCAP_Play);
    ASSERT_TRUE(PumpUntil([&] { return sink->Written() > written; }, 10.0));
    // At once: well within what a slow machine takes for a pass of the
    // render thread, and far from any periodic look at the pause.
    EXPECT_LT(SecondsSince(press), 1.0);
    i_playerP->Release();
    i_playerP = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return !i_fileP->IsSpooling(); }));
    i_fileP->Release();
    i_fileP = nullptr;
}

// An output whose writes keep failing ends the song with -10875 at the
// first failure instead of retrying it for ever.
TEST_F(PlayerTest, AnOutputThatFailsEndsTheSong) {
    ScSinkMaker failing(MakerOf<FailingSink>());
    FailingSink::s_writes = 0;
    ASSERT_TRUE(Load(Tone(440, 3000)));
    i_playerP->PlayPause(kCAP_Play);
    ASSERT_TRUE(PumpUntil([&] { return i_playerP->IsDone(); }, 5.0));
    EXPECT_EQ(i_playerP->GetChain().GetStartErr(), kAudioErr_OutputFailed);
    PumpFor(0.1);
    EXPECT_EQ(FailingSink::s_writes.load(), 1);
}

} // namespace
