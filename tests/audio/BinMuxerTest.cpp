// The BIN muxer: one sector a read from its audio and subcode inputs, the
// silence that makes up for frames skipped in burn verification, a short
// audio sector, a short read request, sizes that do not match, and the
// realignment itself.

#include <gtest/gtest.h>

#include <cstring>

#include "AudioTestEnv.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_BIN_Muxer.h"
#include "audio/CAS_File.h"
#include "support/FileEnvironment.h"
#include "support/TempLogFolder.h"

namespace {

// Tests the muxer that builds each 612-record BIN sector from 588 audio frames and 24 subcode
// records. Each case is built by NewMuxer from record files written into the test folder. The
// muxer is then opened, read and closed on a worker while the main thread pumps, and alerts are
// caught by a RecordingPresenter. The sync offset counts frames still to be made up: each short
// read fills with silence and lowers it. SyncAudio raises it by skipping audio frames.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using PitchChain = CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>>;

class BinMuxer : public StreamTest {
protected:
    // A muxer over an audio cache of those frames (numbered from 1, read
    // through the pitch chain) and a graphics cache of those records.
    CAS_BIN_Muxer* NewMuxer(const std::vector<CAS_StereoRecI>& frames, size_t subRecords) {
        auto* audio = new PitchChain(CAS_Spooler_FILE_AUDIO);
        audio->i_convertOnWriteB = false;
        // The chain's outer adapter and its inner integer-to-float base each hold their own
        // i_convertOnWriteB. Writing through the outer pointer reaches only the outer one, so the
        // cast is needed to clear the base's field as well.
        static_cast<CAS_Adapt_ItoF<CAS_File>*>(audio)->i_convertOnWriteB = false;
        audio->SetParams(Ref(MakeRecordFile("audio.pcm", frames)));
        auto* graphics = new CAS_File(CAS_Spooler_FILE_VIDEO);
        graphics->SetParams(Ref(MakeRecordFile("graphics.cdg", Numbered(subRecords, 30000))));
        auto* muxer = new CAS_BIN_Muxer(CAS_Spooler_BIN_MUXER, CAS_Mutex_READ_WRITE);
        muxer->SetAudio(audio);
        muxer->SetSubCode(graphics);
        muxer->SetResetSizes(true);
        // The test's own references end here; from now on the inputs are reached only through the
        // muxer.
        audio->Release();
        graphics->Release();
        return muxer;
    }
};

// With 587 frames and offset 5, one frame is made up as silence and the offset drops to 4. With
// offset 0 the same shortfall alerts instead. A 611-record request is below one sector, so it
// fails with -50 and count 0.
TEST_F(BinMuxer, SectorsAndTheirEdges) {
    struct Case {
        const char* name;
        size_t frames;
        uint64_t syncOffset;
        int asked;
        int status;
        int count;
        size_t silentAtEnd;
        uint64_t offsetAfter;
        const char* alert;
    } cases[] = {
        {"a whole sector", 588, 0, 612, 0, 612, 0, 0, nullptr},
        {"587 frames left, nothing to make up", 587, 0, 612, 0, 612, 1, 0,
         "trying to assemble to bin file. Audio sector should read: <588>, actually read: <587>\n"},
        {"587 frames left, 5 to make up", 587, 5, 612, 0, 612, 1, 4, nullptr},
        {"too short a request", 588, 0, 611, -50, 0, 0, 0,
         "Assert Fail: *sizeLP >= (SInt32)kSamplesPerCDSector"},
        {"past the last sector", 0, 0, 612, kCAS_EndOfData, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPresenter presenter;
        CAS_BIN_Muxer* muxer = NewMuxer(Numbered(c.frames, 1), 24);
        muxer->SetSyncOffset(c.syncOffset);
        // Prefilled with -7 so any record the read leaves unwritten fails both the silence check
        // and the record comparisons.
        std::vector<CAS_StereoRecI> sector(612, CAS_StereoRecI{-7, -7});
        int status = 0, count = c.asked;
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(muxer->open(false, &size), 0);
            // The reported size is audio frames plus subcode records, e.g. 587 + 24 = 611.
            EXPECT_EQ(size, static_cast<int>(c.frames + 24));
            status = muxer->read(sector.data(), &count);
            muxer->close(false);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(muxer->GetSyncOffset(), c.offsetAfter);
        // Only full 612-record reads have content to check: heard audio, then silence, then the 24
        // graphics records.
        if (c.count == 612) {
            const size_t heard = 588 - c.silentAtEnd;
            EXPECT_TRUE(SameRecords(sector.data(), Numbered(heard, 1).data(), heard));
            for (size_t k = heard; k < 588; ++k) EXPECT_EQ(sector[k].left | sector[k].right, 0) << k;
            EXPECT_TRUE(SameRecords(sector.data() + 588, Numbered(24, 30000).data(), 24));
        }
        if (c.alert) {
            // Alerts arrive on the main thread, so the test pumps until one is shown.
            ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == 1; }));
            EXPECT_EQ(presenter.Shown()[0].rfind(c.alert, 0), 0u) << presenter.Shown()[0];
        } else {
            // A short pump gives any unexpected alert time to reach the presenter.
            PumpFor(0.05);
            EXPECT_EQ(presenter.Count(), 0u);
        }
        muxer->Release();
    }
}

// Audio and graphics of different lengths in sectors are shown to the user.
TEST_F(BinMuxer, SizesThatDoNotMatchAreShown) {
    RecordingPresenter presenter;
    CAS_BIN_Muxer* muxer = NewMuxer(Numbered(588, 1), 48);
    unsigned int records = 0;
    // 588 frames fill one audio sector and 48 records fill two subcode sectors. GetFileSize
    // therefore fails with -1, yet still reports 636 records and shows the mismatch.
    EXPECT_EQ(muxer->GetFileSize(&records), -1);
    EXPECT_EQ(records, 588u + 48u);
    ASSERT_TRUE(PumpUntil([&] { return presenter.Count() == 1; }));
    EXPECT_NE(presenter.Shown()[0].find(
                  "There was a problem assembling the Bin/Cue file \u201cinsert disc name "
                  "here\u201d for burning, the video size was 2, while the audio size was 1."),
              std::string::npos)
        << presenter.Shown()[0];
    muxer->Release();
}

// The assembled sector is realigned by skipping audio frames until the
// frame at the index is not silent; the sector must then equal the disc's.
TEST_F(BinMuxer, SyncAudioSkipsSilentFrames) {
    std::vector<CAS_StereoRecI> assembled = Numbered(588, 1);
    struct Case {
        const char* name;
        unsigned long index;
        std::vector<CAS_StereoRecI> next; // the audio input's next frames
        bool referenceMatches;
        uint64_t offset;
    } cases[] = {
        {"one silent frame inside the sector", 2, {{900, 900}}, true, 1},
        {"the last frame replaced until it sounds", 587, {{0, 0}, {0, 0}, {900, 900}}, true, 3},
        {"a sector that still differs", 2, {{900, 900}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CAS_StereoRecI> sector = assembled;
        // One frame of the assembled sector is silenced at the index.
        sector[c.index] = {0, 0};
        // What the disc holds: the sector with the silent frame taken out.
        std::vector<CAS_StereoRecI> reference = sector;
        if (c.index != 587)
            reference.erase(reference.begin() + static_cast<long>(c.index));
        else
            reference.pop_back();
        // The disc's last frame is the first audible frame that follows: 900 after one frame at
        // index 2, or after two silent frames at 587.
        reference.push_back(c.next.back());
        // Changing one frame of the reference makes the realigned sector differ from it.
        if (!c.referenceMatches) reference[0].left = 1234;
        std::vector<CAS_StereoRecI> frames = Numbered(588, 1);
        frames.insert(frames.end(), c.next.begin(), c.next.end());
        CAS_BIN_Muxer* muxer = NewMuxer(frames, 48);
        // The log's current length, so that only lines written by this case are searched.
        const size_t logFrom = ReadFileText(UseTempLogFolder()).size();
        // Starts at the opposite of the expected result, so a SyncAudio call that never ran cannot
        // pass.
        bool synced = !c.referenceMatches;
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(muxer->open(false, &size), 0);
            std::vector<CAS_StereoRecI> first(612);
            int n = 612;
            // This first read takes the 588 numbered frames, so the audio input's next frames are
            // exactly c.next.
            ASSERT_EQ(muxer->read(first.data(), &n), 0);
            synced = muxer->SyncAudio(reference.data(), sector.data(), c.index);
            muxer->close(false);
        });
        EXPECT_EQ(synced, c.referenceMatches);
        EXPECT_EQ(muxer->GetSyncOffset(), c.offset);
        // Each record is 4 bytes, so an offset of 3 samples is logged as 12 bytes.
        const bool logged = ReadFileText(UseTempLogFolder())
                                .find("* Audio Sync offset: " + std::to_string(4 * c.offset) +
                                          " bytes = " + std::to_string(c.offset) + " samples",
                                      logFrom) != std::string::npos;
        EXPECT_EQ(logged, c.referenceMatches);
        muxer->Release();
    }
}

} // namespace
