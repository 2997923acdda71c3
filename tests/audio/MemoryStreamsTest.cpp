// Streams in memory: silence, the deque between threads, and the playback
// ring: its size from the preference, its two halves, and a seek that waits
// for the copy to write from the new place.

#include <gtest/gtest.h>

#include <atomic>

#include "AudioTestEnv.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_Deque.h"
#include "audio/CAS_File.h"
#include "audio/CAS_Null.h"
#include "audio/CAS_Ring.h"
#include "audio/CAS_RingBuf.h"
#include "files/FileTestHome.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

TEST(MemoryStreams, SilenceComesInPassesThenEnds) {
    auto* silence = new CAS_Null;
    silence->i_sizeL = 1000;
    silence->SetSizeOrigin(1000);
    int size = 0;
    RunOnWorker([&] { ASSERT_EQ(silence->open(false, &size), 0); });
    EXPECT_EQ(size, 1000);
    std::vector<CAS_StereoRecI> out(612, CAS_StereoRecI{7, 7});
    for (int expected : {612, 388}) {
        int n = 612;
        ASSERT_EQ(silence->read(out.data(), &n), 0);
        ASSERT_EQ(n, expected);
        for (int k = 0; k < n; ++k) ASSERT_TRUE(out[k].left == 0 && out[k].right == 0) << k;
    }
    int n = 612;
    EXPECT_EQ(silence->read(out.data(), &n), -39);
    RunOnWorker([&] { silence->close(false); });
    silence->Release();
}

// A producer and a consumer on two threads: every record arrives once, in order.
TEST(MemoryStreams, DequeKeepsOrderBetweenThreads) {
    auto* deque = new CAS_Deque(nullptr, nullptr, true);
    const size_t chunks = 200, chunk = 997;
    std::atomic<bool> wrote{false}, read{false};
    std::vector<CAS_StereoRecI> got;
    StartOnWorker(
        [&] {
            int size = 0;
            deque->open(true, &size);
            for (size_t c = 0; c < chunks; ++c) {
                std::vector<CAS_StereoRecI> records = Numbered(chunk, static_cast<int>(c * chunk));
                deque->write(records.data(), records.size());
            }
            deque->close(true);
        },
        &wrote);
    StartOnWorker(
        [&] {
            std::vector<CAS_StereoRecI> buffer(4096);
            while (deque->WaitForData(nullptr, 1) == 0) {
                int n = static_cast<int>(buffer.size());
                if (deque->read(buffer.data(), &n) != 0) break;
                got.insert(got.end(), buffer.begin(), buffer.begin() + n);
            }
        },
        &read);
    ASSERT_TRUE(PumpUntil([&] { return wrote && read; }, 60));
    ASSERT_EQ(got.size(), chunks * chunk);
    EXPECT_TRUE(SameRecords(got.data(), Numbered(chunks * chunk).data(), got.size()));
    deque->Release();
}

class RingSize : public FileTestHome {};

// The preference in ring units, clamped to 1..10, gives each half.
TEST_F(RingSize, TheHalfFollowsThePreference) {
    struct Case {
        float megs;
        unsigned long records;
    } cases[] = {{0.5f, 626688}, {25.0f, 6266880}, {3.7f, 2318745}, {1.0f, 626688}};
    CPreferences prefs;
    EXPECT_EQ(CAS_RingBuf::GetRingHalfCapacity(), 626688u); // nothing stored
    for (const Case& c : cases) {
        prefs.SetValue(kPref_HalfRingMegs, c.megs);
        EXPECT_EQ(CAS_RingBuf::GetRingHalfCapacity(), c.records) << c.megs;
    }
    prefs.SetValue(kPref_HalfRingMegs, 3.7f);
    auto* ring = new CAS_Ring;
    EXPECT_EQ(ring->HalfCapacity(), 2318745u);
    ring->Release();
}

TEST(RingUnits, RecordsAndUnits) {
    EXPECT_EQ(CAS_RingBuf::Samples_To_Megabytes(1253375), 1.0f);
    EXPECT_EQ(CAS_RingBuf::Samples_To_Megabytes(1253376), 2.0f);
    EXPECT_EQ(CAS_RingBuf::Megabytes_To_Samples(2.0f), 1253376u);
    EXPECT_EQ(CAS_RingBuf::GetRingSizeClampedMegs(0.2f), 1.0f);
    EXPECT_EQ(CAS_RingBuf::GetRingSizeClampedMegs(11.0f), 10.0f);
    EXPECT_EQ(CAS_RingBuf::GetRingSizeClampedMegs(4.5f), 4.5f);
}

TEST(Ring, AnEmptyRingGivesNothingAndIsNotAtItsEnd) {
    auto* ring = new CAS_Ring;
    std::vector<CAS_StereoRecI> out(10);
    int n = 10;
    EXPECT_EQ(ring->read(out.data(), &n), 0);
    EXPECT_EQ(n, 0);
    ring->Release();
}

// A write larger than the room fills the write half, waits, and finishes
// into the half the reader has drained; the reader gets everything in order.
TEST(Ring, AWriterWaitsForTheSwap) {
    auto* ring = new CAS_Ring;
    const unsigned long capacity = ring->HalfCapacity();
    const size_t total = capacity + 100;
    std::vector<CAS_StereoRecI> records = Numbered(total);
    std::atomic<bool> done{false};
    std::atomic<int> status{1};
    int size = static_cast<int>(total);
    StartOnWorker(
        [&] {
            ASSERT_EQ(ring->open(true, &size), 0);
            status = ring->write(records.data(), total);
        },
        &done);
    ASSERT_TRUE(PumpUntil([&] { return ring->write_size() == capacity; }));
    PumpFor(0.05);
    EXPECT_FALSE(done);

    std::vector<CAS_StereoRecI> got;
    std::vector<CAS_StereoRecI> buffer(5000);
    while (got.size() < total) {
        int n = static_cast<int>(buffer.size());
        ASSERT_EQ(ring->read(buffer.data(), &n), 0);
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        if (n == 0) {
            ASSERT_TRUE(PumpUntil([&] { return ring->size() > 0 || done; }));
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(SameRecords(got.data(), records.data(), total));
    EXPECT_EQ(ring->GetProgress(), total / 2); // frames of two records
    RunOnWorker([&] { ring->close(true); });
    ring->Release();
}

class RingSeek : public StreamTest {};

// The playback chain over a ring fed from a cache file: a seek empties the
// ring and returns once the copy has written from the new place.
TEST_F(RingSeek, ReturnsAfterTheFirstWriteAtTheNewPlace) {
    const size_t frames = 60000;
    auto* file = new CAS_File(CAS_Spooler_FILE_AUDIO);
    file->SetParams(Ref(MakeRecordFile("song.pcm", Numbered(frames))));
    file->SetSizeOrigin(0);
    file->SetCanSeek(true);
    auto* ring = new CAS_Adapt_ItoF<CAS_Ring>(nullptr, nullptr, false, false, CAS_Mutex_READ_ADOPT_WRITE, new CMutex);
    ASSERT_EQ(file->Fork_Spool(ring, false), 0);
    ASSERT_TRUE(PumpUntil([&] { return ring->size() == 2 * frames; }));

    std::vector<CAS_StereoRecF> out(500);
    int n = 1000;
    ASSERT_EQ(ring->read(reinterpret_cast<CAS_StereoRecI*>(out.data()), &n), 0);
    ASSERT_EQ(n, 1000);
    EXPECT_EQ(out[1].left, 1.0f / 32767.0f);

    ASSERT_EQ(ring->set_progress(0.5f), 0);
    // Back only once the copy has written at the new place.
    EXPECT_GT(ring->size(), 0u);
    // Audio seeks land on a 588-record sector: 30,000 becomes 29,988.
    const int16_t at = 29988;
    EXPECT_EQ(ring->GetProgress(), static_cast<unsigned long>(at));
    ASSERT_TRUE(PumpUntil([&] { return ring->size() > 0; }));
    n = 2;
    ASSERT_EQ(ring->read(reinterpret_cast<CAS_StereoRecI*>(out.data()), &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0].left, static_cast<float>(at * (1.0 / 32767.0)));
    EXPECT_EQ(out[0].right, static_cast<float>(-at * (1.0 / 32767.0)));

    ring->Stop();
    EXPECT_EQ(file->GetErr(), -128);
    ASSERT_TRUE(PumpUntil([&] { return !file->IsSpooling(); }));
    file->Release();
    ring->Release();
}

} // namespace
