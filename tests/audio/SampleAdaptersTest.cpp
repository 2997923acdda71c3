// The sample-format adapters: exact round trips, the clipping and rounding
// rules, counts on each side, blocks that never run past the conversion
// buffers, and the side that does not convert passing data through.

#include <gtest/gtest.h>

#include <cmath>

#include "AudioTestEnv.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_Deque.h"
#include "audio/CAS_File.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

template <class Stream>
void Put(Stream* stream, const void* data, unsigned long records) {
    auto* p = const_cast<CAS_StereoRecI*>(static_cast<const CAS_StereoRecI*>(data));
    ASSERT_EQ(stream->write(p, records), 0);
}

TEST(SampleConvert, ClippingAndRounding) {
    struct Case {
        float in;
        int16_t out;
    } cases[] = {{1.5f, 32767},  {-1.5f, -32768}, {1.0f, 32767},       {-1.0f, -32767},
                 {0.5f, 16384},  {-0.5f, -16384}, {0.0f, 0},           {-0.0f, 0},
                 {1e-9f, 0},     {-1.0000305f, -32768}, {0.99999f, 32767}};
    for (const Case& c : cases) {
        CAS_StereoRecF f{c.in, -c.in};
        CAS_StereoRecI i{};
        ConvertFtoI(&f, &i, 1);
        EXPECT_EQ(i.left, c.out) << c.in;
    }
    CAS_StereoRecI ends{32767, -32768};
    CAS_StereoRecF f{};
    ConvertItoF(&ends, &f, 1);
    EXPECT_EQ(f.left, 1.0f);
    EXPECT_FLOAT_EQ(f.right, -1.0000305f);
}

// All 65,536 values written as integers come back unchanged through a chain
// that converts to float and back on read.
TEST(SampleAdapters, EveryIntegerSurvivesTheRoundTrip) {
    std::vector<CAS_StereoRecI> all(65536);
    for (int k = 0; k < 65536; ++k) all[k] = {static_cast<int16_t>(k - 32768), static_cast<int16_t>(32767 - k)};
    auto* chain = new CAS_Adapt_FtoI<CAS_Adapt_ItoF<CAS_Deque>>;
    chain->i_convertOnWriteB = false;
    static_cast<CAS_Adapt_ItoF<CAS_Deque>*>(chain)->i_convertOnWriteB = false;
    std::vector<CAS_StereoRecI> got;
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(chain->open(true, &size), 0);
        Put(chain, all.data(), all.size());
        ASSERT_EQ(chain->open(false, &size), 0);
        std::vector<CAS_StereoRecI> buffer(kSamplesAtATime);
        for (;;) {
            int n = static_cast<int>(buffer.size());
            if (chain->read(buffer.data(), &n) != 0) break;
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        }
        chain->close(false);
        chain->close(true);
    });
    ASSERT_EQ(got.size(), all.size());
    EXPECT_TRUE(SameRecords(got.data(), all.data(), all.size()));
    chain->Release();
}

// Requests above one block are cut to it: the buffers beneath are exactly
// one block, so an overrun would show under the address sanitizer.
TEST(SampleAdapters, ReadsAboveOneBlockAreCut) {
    struct Case {
        int asked;
        int atMost;
    } cases[] = {{9791, 9790}, {9792, 9792}, {20000, 9792}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto* itof = new CAS_Adapt_ItoF<CAS_Deque>;
        itof->i_convertOnWriteB = false;
        auto* ftoi = new CAS_Adapt_FtoI<CAS_Adapt_ItoF<CAS_Deque>>;
        ftoi->i_convertOnWriteB = false;
        static_cast<CAS_Adapt_ItoF<CAS_Deque>*>(ftoi)->i_convertOnWriteB = false;
        std::vector<CAS_StereoRecI> plenty(30000, CAS_StereoRecI{100, -100});
        RunOnWorker([&] {
            int size = 0;
            for (CSpooler* s : {static_cast<CSpooler*>(itof), static_cast<CSpooler*>(ftoi)}) {
                ASSERT_EQ(s->open(true, &size), 0);
                Put(s, plenty.data(), plenty.size());
                ASSERT_EQ(s->open(false, &size), 0);
            }
            auto floats = std::make_unique<CAS_StereoRecI[]>(static_cast<size_t>(c.asked));
            int n = c.asked;
            ASSERT_EQ(itof->read(floats.get(), &n), 0);
            EXPECT_LE(n, c.atMost);
            EXPECT_EQ(n % 2, 0);
            auto ints = std::make_unique<CAS_StereoRecI[]>(static_cast<size_t>(c.asked));
            n = c.asked;
            ASSERT_EQ(ftoi->read(ints.get(), &n), 0);
            // The integer layer asks for twice as many float records, and the
            // float layer beneath cuts that to one block: 4,896 frames.
            EXPECT_EQ(n, std::min(c.asked, 4896));
            EXPECT_EQ(ints[static_cast<size_t>(n) - 1].left, 100);
            for (CSpooler* s : {static_cast<CSpooler*>(itof), static_cast<CSpooler*>(ftoi)}) {
                s->close(false);
                s->close(true);
            }
        });
        itof->Release();
        ftoi->Release();
    }
}

// Converting writes of many blocks go down whole, block by block.
TEST(SampleAdapters, LongWritesAreConvertedWhole) {
    const size_t frames = 25000;
    std::vector<CAS_StereoRecI> ints = Numbered(frames);
    std::vector<CAS_StereoRecF> floats(frames);
    ConvertItoF(ints.data(), floats.data(), frames);

    auto* itof = new CAS_Adapt_ItoF<CAS_Deque>;
    auto* ftoi = new CAS_Adapt_FtoI<CAS_Deque>;
    RunOnWorker([&] {
        int size = static_cast<int>(frames);
        ASSERT_EQ(itof->open(true, &size), 0);
        EXPECT_EQ(size, static_cast<int>(2 * frames)); // float records go down
        Put(itof, ints.data(), frames);
        size = static_cast<int>(2 * frames);
        ASSERT_EQ(ftoi->open(true, &size), 0);
        EXPECT_EQ(size, static_cast<int>(frames));
        Put(ftoi, floats.data(), 2 * frames);
    });
    ASSERT_EQ(itof->size(), 2 * frames);
    ASSERT_EQ(ftoi->size(), frames);
    std::vector<CAS_StereoRecF> storedF(frames);
    int n = static_cast<int>(2 * frames);
    ASSERT_EQ(itof->read(reinterpret_cast<CAS_StereoRecI*>(storedF.data()), &n), 0);
    EXPECT_EQ(std::memcmp(storedF.data(), floats.data(), frames * sizeof(CAS_StereoRecF)), 0);
    std::vector<CAS_StereoRecI> storedI(frames);
    n = static_cast<int>(frames);
    ASSERT_EQ(ftoi->read(storedI.data(), &n), 0);
    EXPECT_TRUE(SameRecords(storedI.data(), ints.data(), frames));
    RunOnWorker([&] {
        itof->close(true);
        ftoi->close(true);
    });
    itof->Release();
    ftoi->Release();
}

// On the side that does not convert, records and counts pass untouched.
TEST(SampleAdapters, TheOtherSidePassesThrough) {
    std::vector<CAS_StereoRecI> records = Numbered(1000, -500);
    auto* itof = new CAS_Adapt_ItoF<CAS_Deque>;
    itof->i_convertOnWriteB = false;
    RunOnWorker([&] {
        int size = 1000;
        ASSERT_EQ(itof->open(true, &size), 0);
        EXPECT_EQ(size, 1000);
        Put(itof, records.data(), records.size());
        itof->close(true);
    });
    std::vector<CAS_StereoRecI> stored(1000);
    int n = 1000;
    // The deque's own read: what went down is what was written.
    ASSERT_EQ(itof->CAS_Deque::read(stored.data(), &n), 0);
    EXPECT_TRUE(SameRecords(stored.data(), records.data(), 1000));
    itof->Release();
}

class ChainSizes : public StreamTest {};

// Over a cache of N records the float layer reports 2N, the outermost
// integer layer N again.
TEST_F(ChainSizes, EachLayerReportsItsOwnRecords) {
    const std::string path = MakeRecordFile("c.pcm", Numbered(1000));
    auto* floats = new CAS_Adapt_ItoF<CAS_File>(CAS_Spooler_FILE_AUDIO);
    floats->i_convertOnWriteB = false;
    auto* ints = new CAS_Adapt_FtoI<CAS_Adapt_ItoF<CAS_File>>(CAS_Spooler_FILE_AUDIO);
    ints->i_convertOnWriteB = false;
    static_cast<CAS_Adapt_ItoF<CAS_File>*>(ints)->i_convertOnWriteB = false;
    int floatSize = 0, intSize = 0;
    for (CAS_File* f : {static_cast<CAS_File*>(floats), static_cast<CAS_File*>(ints)}) {
        f->SetParams(Ref(path));
        f->SetSizeOrigin(0);
    }
    RunOnWorker([&] {
        ASSERT_EQ(floats->open(false, &floatSize), 0);
        ASSERT_EQ(ints->open(false, &intSize), 0);
        floats->close(false);
        ints->close(false);
    });
    EXPECT_EQ(floatSize, 2000);
    EXPECT_EQ(intSize, 1000);
    EXPECT_NE(ints->GetTrackLabel().find(" -> Adapter: Integer to Float -> Adapter: Float to Integer -> c.pcm"),
              std::string::npos)
        << ints->GetTrackLabel();
    floats->Release();
    ints->Release();
}

} // namespace
