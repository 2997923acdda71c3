// WAV headers as ffmpeg and others write them: chunks before "data" (odd
// sizes with their pad byte, empty ones), format chunks too short for their
// fields, and values other than the engine's own, which are reported and
// read on.

#include <gtest/gtest.h>

#include <vector>

#include "AudioTestEnv.h"
#include "audio/CAS_File.h"
#include "audio/WAV_ReadHeader.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string U16(uint16_t v) {
    return std::string{char(v), char(v >> 8)};
}

std::string Chunk(const char* id, const std::string& body, bool pad = true) {
    std::string out = std::string(id, 4) + U32(static_cast<uint32_t>(body.size())) + body;
    if (pad && body.size() % 2) out += '\0';
    return out;
}

std::string Format(uint32_t rate = 44100, size_t size = 16) {
    std::string body = U16(1) + U16(2) + U32(rate) + U32(rate * 4) + U16(4) + U16(16);
    body.resize(size, '\0');
    return Chunk("fmt ", body);
}

// Three frames: (1, -1), (2, -2), (3, -3).
std::string Samples() {
    std::string out;
    for (int16_t k = 1; k <= 3; ++k) out += U16(uint16_t(k)) + U16(uint16_t(-k));
    return Chunk("data", out);
}

std::string Wav(const std::string& chunks) {
    return "RIFF" + U32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

class WavHeader : public StreamTest {};

// An INFO list with an encoder's name: 27 bytes, so a pad byte follows.
std::string EncoderList() {
    return Chunk("LIST", std::string("INFOISFT", 8) + U32(14) + std::string("Lavf59.27.100\0", 14) + "x");
}

TEST_F(WavHeader, ChunksSizesAndValues) {
    struct Case {
        const char* name;
        std::string bytes;
        int status;      // thrown, 0 for none
        uint32_t frames; // when none
        std::vector<const char*> assertions; // in the order shown
    } cases[] = {
        {"the plain header", Wav(Format() + Samples()), 0, 3, {}},
        {"an odd LIST chunk before the data", Wav(Format() + EncoderList() + Samples()), 0, 3, {}},
        {"a longer format chunk", Wav(Format(44100, 18) + Samples()), 0, 3, {}},
        {"an empty chunk before the data", Wav(Format() + Chunk("fact", "") + Samples()), -39, 0, {}},
        {"a format chunk of 12 bytes", Wav(Format(44100, 12) + Samples()), -50, 0,
         {"Assert Fail: wavHeader.chunkSize >= sizeof(WAV_ChunkFormat)"}},
        {"an empty format chunk", Wav(Chunk("fmt ", "") + Samples()), -39, 0,
         {"Assert Fail: wavHeader.chunkSize >= sizeof(WAV_ChunkFormat)"}},
        {"another rate", Wav(Format(22050) + Samples()), 0, 3,
         {"Assert Fail: chunkFormat.sampleRate == kSamplesPerSecond", "Assert Fail: chunkFormat.byteRate == 176400"}},
        {"no data chunk", Wav(Format() + Chunk("LIST", "abcd")), -39, 0, {}},
        {"a file cut inside a chunk header", Wav(Format()) + "da", -1310, 0,
         {"Assert Fail: in_sizeL == out_sizeL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPresenter presenter;
        auto* file = new CAS_File(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr,
                                  CAS_Spooler_FILE_OTHER);
        file->SetParams(Ref(MakeFile("song.wav", c.bytes)));
        int thrown = 0;
        uint32_t frames = 0;
        CAS_StereoRecI first{};
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(file->open(false, &size), 0);
            try {
                frames = WAV_ReadHeader(file);
                int n = 1;
                file->read(&first, &n);
            } catch (int status) {
                thrown = status;
            }
            file->close(false);
        });
        EXPECT_EQ(thrown, c.status);
        if (!c.status) {
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(first.left, 1);
            EXPECT_EQ(first.right, -1);
        }
        // Every alert is waited for, or a late one would land in the next case.
        ASSERT_TRUE(PumpUntil([&] { return presenter.Count() >= c.assertions.size(); }));
        PumpFor(0.02);
        ASSERT_EQ(presenter.Count(), c.assertions.size());
        for (size_t i = 0; i < c.assertions.size(); ++i)
            EXPECT_EQ(presenter.Shown()[i].rfind(c.assertions[i], 0), 0u) << presenter.Shown()[i];
        file->Release();
    }
}

} // namespace
