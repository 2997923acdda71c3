// Without a Qt media backend every file decodes through ffmpeg into a
// temporary WAV file of its own, read back through a file stream; without
// ffmpeg the user is told and the open fails.

#include <gtest/gtest.h>

#include <cstdlib>

#include "DecodeTestEnv.h"
#include "discs/Spool_MPEG_Demux.h"
#include "songs/SongStreamHooks.h"
#include "support/FileEnvironment.h"

namespace {

// Before Qt Multimedia looks for its backend: it looks once per process.
class NoMediaBackend : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(setenv("QT_MEDIA_BACKEND", "none", 1), 0); }
};
[[maybe_unused]] auto* const s_noBackend = SONVI_FILE_ENVIRONMENT(new NoMediaBackend);

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class DecodedAudioFallback : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // The main thread names files as the program's does.
        ScKeepShortcutExt_Alloc();
        ASSERT_STREQ(getenv("QT_MEDIA_BACKEND"), "none");
        InstallSongStreamHooks();
        InstallMpegDemux();
        ASSERT_EQ(DecodeMedia::Get().Error(), "");
    }
};

TEST_F(DecodedAudioFallback, TwoAtOnceUseTwoTemporaryWavsThatGoWithThem) {
    CAS_QtAudio* first = NewDecodedStream(DecodeMedia::Get().Path("sine.mp3"));
    CAS_QtAudio* second = NewDecodedStream(DecodeMedia::Get().Path("mono.mp3"));
    std::vector<std::string> whileOpen;
    DecodedRead got[2];
    RunOnWorker([&] {
        ASSERT_EQ(first->open(false, &got[0].size), 0);
        ASSERT_EQ(second->open(false, &got[1].size), 0);
        EXPECT_FALSE(first->UsesQtDecoder());
        EXPECT_FALSE(second->UsesQtDecoder());
        whileOpen = TempWavs();
        // Read on from the open streams to their ends.
        int i = 0;
        for (CAS_QtAudio* stream : {first, second}) {
            std::vector<CAS_StereoRecI> block(kSamplesAtATime);
            for (;;) {
                int n = static_cast<int>(block.size());
                if (stream->read(block.data(), &n) != 0) break;
                got[i].records.insert(got[i].records.end(), block.begin(), block.begin() + n);
            }
            stream->close(false);
            ++i;
        }
    });
    ASSERT_EQ(whileOpen.size(), 2u);
    EXPECT_NE(whileOpen[0], whileOpen[1]);
    for (const DecodedRead& read : got) {
        EXPECT_NEAR(read.size, 441000, 2205);
        EXPECT_NEAR(static_cast<int>(read.records.size()), 441000, 2205);
        EXPECT_NEAR(SoxFrequency(Path("decoded.wav"), read.records), 440.0, 5.0);
    }
    EXPECT_TRUE(TempFilesGone()) << ::testing::PrintToString(TempWavs());
    first->Release();
    second->Release();
}

TEST_F(DecodedAudioFallback, WithoutFFmpegTheUserIsToldAndTheOpenFails) {
    RecordingPresenter presenter;
    Put("PATH", i_root + "/nothing");
    ASSERT_EQ(FindFFmpeg(), "");
    CAS_QtAudio* stream = NewDecodedStream(DecodeMedia::Get().Path("sine.mp3"));
    DecodedRead got;
    RunOnWorker([&] { ReadToEnd(stream, &got); });
    EXPECT_EQ(got.openStatus, -1);
    ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == 1; }));
    EXPECT_EQ(presenter.Shown()[0].rfind("FFmpeg|You will need to download and install", 0), 0u)
        << presenter.Shown()[0];
    EXPECT_TRUE(stream->Release());
}

} // namespace
