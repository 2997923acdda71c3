// Graphics files read as a stream of CD+G packets converted in memory: reads
// that run into the end, what is left shrinking with each read, files of
// a kind nothing converts, and opening for writing.

#include <gtest/gtest.h>

#include "audio/AudioHooks.h"
#include "audio/AudioTestEnv.h"
#include "audio/CAS_Adapt_CAVS.h"
#include "audio/CAS_File.h"
#include "formats/CAVS_Convert.h"
#include "support/FileEnvironment.h"
#include "threads/CThreads.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using CAVSStream = CAS_Adapt_CAVS<CAS_File>;

class CAVSStreams : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        ScKeepShortcutExt_Alloc();
        AudioHooks().cavsConvert = &CAVS_Convert;
    }

    CAVSStream* Open(const std::string& path, int* status, int* size) {
        auto* stream = new CAVSStream(CAS_Spooler_FILE_CDG);
        stream->SetParams(Ref(path));
        RunOnWorker([&] { *status = stream->open(false, size); });
        return stream;
    }
};

// Plain packets (".raw") pass as they are: 20 packets are 120 records.
TEST_F(CAVSStreams, ReadsRunIntoTheEndAndStopThere) {
    std::string packets(20 * 24, '\0');
    for (size_t k = 0; k < packets.size(); ++k) packets[k] = char(k % 64);
    int status = -1, size = 0;
    CAVSStream* stream = Open(MakeFile("song.raw", packets), &status, &size);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(size, 120);
    EXPECT_EQ(stream->size(), 120u);
    struct Step {
        int asked;
        int status;
        int got;
        unsigned long left;
    } steps[] = {{30, 0, 30, 90}, {600, 0, 90, 0}, {600, kCAS_EndOfData, 600, 0}};
    std::string read;
    for (const Step& s : steps) {
        std::vector<CAS_StereoRecI> buffer(static_cast<size_t>(s.asked));
        int n = s.asked;
        EXPECT_EQ(stream->read(buffer.data(), &n), s.status) << s.asked;
        EXPECT_EQ(n, s.got) << s.asked;
        EXPECT_EQ(stream->size(), s.left) << s.asked;
        if (s.status == 0) read.append(reinterpret_cast<const char*>(buffer.data()), size_t(n) * 4);
    }
    EXPECT_TRUE(read == packets);
    RunOnWorker([&] { stream->close(false); });
    EXPECT_TRUE(stream->Release());
}

TEST_F(CAVSStreams, AFileThatConvertsToNothingIsReported) {
    RecordingPresenter presenter;
    int status = 0, size = 0;
    CAVSStream* stream = Open(MakeFile("song.xyz", std::string(240, '\x09')), &status, &size);
    EXPECT_EQ(status, -1);
    ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == 1; }));
    EXPECT_EQ(presenter.Shown()[0], "The CAVS file \u201csong.xyz\u201d could not be played, contact rolf");
    // Nothing was opened: the stream's only reference is its creator's.
    EXPECT_TRUE(stream->Release());
}

TEST_F(CAVSStreams, ItIsNeverWritten) {
    auto* stream = new CAVSStream(CAS_Spooler_FILE_CDG);
    stream->SetParams(Ref(MakeFile("song.raw", std::string(24, '\0'))));
    int status = 0;
    RunOnWorker([&] {
        int size = 24;
        status = stream->open(true, &size);
    });
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(stream->Release());
}

} // namespace
