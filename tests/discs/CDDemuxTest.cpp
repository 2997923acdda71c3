// Taking BIN sectors apart while they are written: what the audio stream
// keeps and the subcode stream is handed, what is dropped, and how the
// subcode side stores packets in each mode, colour-table loads included.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audio/AudioTestEnv.h"
#include "audio/CAS_Deque.h"
#include "discs/CAS_Adapt_CD_Demux.h"
#include "discs/CAS_Adapt_SubChannels.h"
#include "display/CDG_SubCode.h"
#include "support/FileEnvironment.h"
#include "support/TempLogFolder.h"

namespace {

// Tests how CAS_Adapt_CD_Demux splits 612-record sectors into 588 audio records, which it keeps,
// and 24 subcode records, which it writes on to the stream in i_subChanP, and how
// CAS_Adapt_SubChannels stores packets in each mode. Each test builds its streams on the test
// thread and runs open, write and close on the worker through RunOnWorker. Only after that does
// the test read the results back with Drain. RecordingStream and OpenSizeDeque capture the size
// each layer was opened with, so a test can check how the demux divides one open size between
// audio and subcode.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// A subcode stream that remembers its open size and every write's count.
class RecordingStream : public CAS_Deque {
public:
    // Only a write-side open is recorded; a null size is stored as -1 so it stays apart from a
    // real size.
    int open(bool write, int* ioSize) override {
        if (write) i_opened = ioSize ? *ioSize : -1;
        return CAS_Deque::open(write, ioSize);
    }
    // Keeps every write's count in call order, so a test can see whether the demux passes subcode
    // one sector at a time.
    int write(CAS_StereoRecI* records, unsigned long count) override {
        i_writes.push_back(count);
        return CAS_Deque::write(records, count);
    }
    int i_opened = -1;
    std::vector<unsigned long> i_writes;
};

class OpenSizeDeque : public CAS_Deque {
public:
    int open(bool write, int* ioSize) override {
        if (write) i_opened = ioSize ? *ioSize : -1;
        return CAS_Deque::open(write, ioSize);
    }
    int i_opened = -1;
};

// What a stream holds, read out.
template <class Stream>
std::vector<CAS_StereoRecI> Drain(Stream* stream) {
    // Sizes the buffer from what the stream holds; read lowers n to the count it delivered, and a
    // negative n becomes an empty result.
    std::vector<CAS_StereoRecI> out(stream->size());
    int n = static_cast<int>(out.size());
    if (n > 0) stream->read(out.data(), &n);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

size_t LogLength() {
    // Taking the log's length before a run lets the search below look only at text logged by that
    // run.
    return ReadFileText(UseTempLogFolder()).size();
}

// Worked cases: 6120 is 10 sectors, so the subcode stream opens at 240 and the audio at 5880.
// Writing 1224 is two sectors, giving 1176 audio records and two subcode writes of 24. The
// 1000-record write has 388 left over after one sector, and it stores nothing on either side. An
// open of 700 is handled as one sector.
TEST(CDDemux, SectorsAreSplitBetweenTheTwoStreams) {
    struct Case {
        int openSize;
        unsigned long written;
        int subOpened, audioOpened;
        size_t audioStored;
        std::vector<unsigned long> subWrites;
        const char* logged;
    } cases[] = {
        {6120, 1224, 240, 5880, 1176, {24, 24}, nullptr},
        {6120, 1000, 240, 5880, 0, {}, "Warning: BIN file demux has left over records: 388"},
        {700, 612, 24, 588, 588, {24}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        auto* sub = new RecordingStream;
        auto* demux = new CAS_Adapt_CD_Demux<OpenSizeDeque>;
        demux->i_subChanP = sub;
        const std::vector<CAS_StereoRecI> records = Numbered(c.written);
        const size_t logFrom = LogLength();
        RunOnWorker([&] {
            int size = c.openSize;
            ASSERT_EQ(demux->open(true, &size), 0);
            EXPECT_EQ(size, c.openSize);
            EXPECT_EQ(demux->write(const_cast<CAS_StereoRecI*>(records.data()), c.written), 0);
            demux->close(true);
        });
        EXPECT_EQ(sub->i_opened, c.subOpened);
        EXPECT_EQ(demux->i_opened, c.audioOpened);
        EXPECT_EQ(sub->i_writes, c.subWrites);
        const std::vector<CAS_StereoRecI> audio = Drain(demux);
        ASSERT_EQ(audio.size(), c.audioStored);
        // Sector k's audio is records k*612 .. k*612+587 of what was written.
        for (size_t k = 0; k < audio.size(); ++k)
            ASSERT_EQ(audio[k].left, records[k / 588 * 612 + k % 588].left) << k;
        const std::vector<CAS_StereoRecI> subcode = Drain(sub);
        for (size_t k = 0; k < subcode.size(); ++k)
            ASSERT_EQ(subcode[k].left, records[k / 24 * 612 + 588 + k % 24].left) << k;
        const bool found =
            ReadFileText(UseTempLogFolder()).find(c.logged ? c.logged : "", logFrom) != std::string::npos;
        // A case with no expected message passes whatever was logged.
        EXPECT_TRUE(found || !c.logged);
        demux->Release();
        sub->Release();
    }
}

// The object tracker names each layer by its own label.
TEST(CDDemux, EachLayerCarriesItsLabel) {
    auto* demux = new CAS_Adapt_CD_Demux<CAS_Deque>;
    auto* sub = new CAS_Adapt_SubChannels<CAS_Deque>;
    EXPECT_NE(demux->GetTrackLabel().find(" -> Adapter: CD Demux"), std::string::npos) << demux->GetTrackLabel();
    const std::string label = sub->GetTrackLabel();
    EXPECT_NE(label.find(" -> Adapter: SubChannels"), std::string::npos) << label;
    // The adapter's label must not use the spaced form of its name.
    EXPECT_EQ(label.find("Sub Channels"), std::string::npos) << label;
    demux->Release();
    sub->Release();
}

// Fields not set here keep their default-constructed values, so the packets are the same whenever
// only these arguments match.
CDG_SubCode Packet(uint8_t instruction, uint8_t fill) {
    CDG_SubCode packet;
    packet.command = kCDG_Command;
    packet.instruction = instruction;
    std::memset(packet.data, fill, sizeof packet.data);
    return packet;
}

// Each packet written alone in mode 1; which come out emptied.
TEST(SubChannels, RepeatedColourTableLoadsAreStoredEmpty) {
    const CDG_SubCode lowA = Packet(kCDG_LoadClutLow, 0x11), lowB = Packet(kCDG_LoadClutLow, 0x22),
                      highA = Packet(kCDG_LoadClutHigh, 0x11), tile = Packet(kCDG_TileBlock, 0x05),
                      unset = Packet(kCDG_LoadClutLow, 0xA5);
    struct Case {
        const char* name;
        std::vector<CDG_SubCode> in;
        std::vector<bool> emptied;
    } cases[] = {
        {"the same low load twice, a tile between", {lowA, tile, lowA}, {false, false, true}},
        {"a high load between does not matter", {lowA, highA, lowA}, {false, false, true}},
        {"another low load between does", {lowA, lowB, lowA}, {false, false, false}},
        {"each half has its own last load", {highA, lowA, highA}, {false, false, true}},
        {"tiles never repeat-filter", {tile, tile}, {false, false}},
        {"a first load equal to the start value", {unset}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* stream = new CAS_Adapt_SubChannels<CAS_Deque>;
        stream->i_subChannels.SetParams(kCSC_InOrder);
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(stream->open(true, &size), 0);
            for (CDG_SubCode packet : c.in)
                ASSERT_EQ(stream->write(reinterpret_cast<CAS_StereoRecI*>(&packet), kRecordsPerCDGPacket), 0);
            stream->close(true);
        });
        const std::vector<CAS_StereoRecI> stored = Drain(stream);
        ASSERT_EQ(stored.size(), c.in.size() * kRecordsPerCDGPacket);
        for (size_t k = 0; k < c.in.size(); ++k) {
            CDG_SubCode got;
            std::memcpy(static_cast<void*>(&got), &stored[k * kRecordsPerCDGPacket], sizeof got);
            // An emptied packet must equal a default CDG_SubCode byte for byte.
            const CDG_SubCode expected = c.emptied[k] ? CDG_SubCode() : c.in[k];
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << k;
        }
        stream->Release();
    }
}

// Modes 0 and 1 take any count; a last packet cut short is completed with
// zeros in the adapter's own copy.
TEST(SubChannels, ModesZeroAndOneStoreWholePackets) {
    for (CSC_Type mode : {kCSC_NoCorrection, kCSC_InOrder}) {
        SCOPED_TRACE(mode);
        auto* stream = new CAS_Adapt_SubChannels<CAS_Deque>;
        stream->i_subChannels.SetParams(mode);
        const CDG_SubCode tile = Packet(kCDG_TileBlock, 0x07);
        // A packet and a third of the next: 8 records, on the heap so that
        // reading past them shows.
        auto in = std::make_unique<CAS_StereoRecI[]>(8);
        std::memcpy(in.get(), &tile, sizeof tile);
        std::memcpy(in.get() + 6, &tile, 8);
        const std::vector<CAS_StereoRecI> given(in.get(), in.get() + 8);
        RunOnWorker([&] {
            int size = 0;
            ASSERT_EQ(stream->open(true, &size), 0);
            ASSERT_EQ(stream->write(in.get(), 8), 0);
            stream->close(true);
        });
        // The caller's buffer must be unchanged, because the zero padding goes only into the
        // adapter's copy.
        EXPECT_TRUE(SameRecords(in.get(), given.data(), 8));
        const std::vector<CAS_StereoRecI> stored = Drain(stream);
        // The 8 records come out as two whole packets, 12 records.
        ASSERT_EQ(stored.size(), 12u);
        CDG_SubCode second;
        std::memcpy(static_cast<void*>(&second), &stored[6], sizeof second);
        CDG_SubCode expected;
        // The expected second packet is the tile's first 8 bytes followed by the zeros of a
        // default packet.
        std::memcpy(static_cast<void*>(&expected), &tile, 8);
        EXPECT_EQ(std::memcmp(&second, &expected, sizeof second), 0);
        stream->Release();
    }
}

// Raw subcode: one sector a write, seven packets held back until the write
// side closes, and a write of any other size refused unread.
TEST(SubChannels, RawSubcodeIsHeldBackUntilTheClose) {
    auto* stream = new CAS_Adapt_SubChannels<CAS_Deque>;
    // A new adapter starts in interleaved mode without any SetParams call.
    ASSERT_EQ(stream->i_subChannels.GetType(), kCSC_Interleaved);
    std::vector<CAS_StereoRecI> sector(kSamplesPerCDSector_SubChan);
    std::memset(sector.data(), 0x15, sector.size() * sizeof(CAS_StereoRecI));
    size_t afterWrite = 99;
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(stream->open(true, &size), 0);
        ASSERT_EQ(stream->write(sector.data(), kSamplesPerCDSector_SubChan), 0);
        auto* short23 = new CAS_StereoRecI[23];
        std::memset(short23, 0x15, 23 * sizeof(CAS_StereoRecI));
        // -50 is the status returned for a write that is not one whole sector.
        EXPECT_EQ(stream->write(short23, 23), -50);
        delete[] short23;
        afterWrite = stream->size();
        stream->close(true);
    });
    EXPECT_EQ(afterWrite, 0u);
    // After the close, five packets' worth of records are stored from the one accepted sector.
    EXPECT_EQ(Drain(stream).size(), 5 * kRecordsPerCDGPacket);
    stream->Release();
}

} // namespace
