// Raw sectors from a BIN image with its CUE sheet: whole sectors only, the
// length of the whole medium, seeking, images that cannot be opened, and a
// disc taken apart into its audio and CD+G caches and put back together
// through the pitch chain, byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio/AudioTestEnv.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_BIN_Muxer.h"
#include "audio/CAS_File.h"
#include "discs/CAS_Adapt_CD_Demux.h"
#include "discs/CAS_Adapt_SubChannels.h"
#include "discs/CAS_CD.h"
#include "discs/CDiscReader.h"
#include "display/CDG_SubCode.h"
#include "support/FileEnvironment.h"
#include "threads/CThreads.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr size_t kSectorBytes = kSamplesPerCDSector * sizeof(CAS_StereoRecI);

// Sectors of a 440 Hz tone whose subcode holds CD+G packets as this program
// stores them (command 9, corrected: parity zero), tile blocks with data
// that changes from packet to packet, one colour-table load, and empty
// packets.
std::string DiscBytes(size_t sectors) {
    std::string bytes(sectors * kSectorBytes, '\0');
    size_t frame = 0;
    for (size_t s = 0; s < sectors; ++s) {
        auto* records = reinterpret_cast<CAS_StereoRecI*>(&bytes[s * kSectorBytes]);
        for (size_t k = 0; k < kSamplesPerCDSector_Audio; ++k, ++frame) {
            const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * double(frame) / 44100.0));
            records[k] = {v, static_cast<int16_t>(-v)};
        }
        auto* packets = reinterpret_cast<CDG_SubCode*>(records + kSamplesPerCDSector_Audio);
        for (size_t p = 0; p < kCDG_PacketsPerSector; ++p) {
            if ((s + p) % 3 == 2) continue;
            CDG_SubCode& packet = packets[p];
            packet.command = kCDG_Command;
            packet.instruction = s == 0 && p == 0 ? kCDG_LoadClutLow : kCDG_TileBlock;
            for (size_t d = 0; d < sizeof packet.data; ++d)
                packet.data[d] = uint8_t((s * 7 + p * 3 + d) & 0x3F);
        }
    }
    return bytes;
}

class CDStream : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        ScKeepShortcutExt_Alloc();
    }

    // A ".bin" image and its sheet, one CD+G track.
    std::string MakeDisc(const std::string& bytes, const std::string& name = "Disc") {
        MakeFile(name + ".cue", "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n");
        return MakeFile(name + ".bin", bytes);
    }

    CAS_CD* NewCD(const std::string& image) {
        auto* cd = new CAS_CD;
        cd->SetParams(Ref(image));
        return cd;
    }
};

TEST_F(CDStream, ReadsWholeSectorsUntilTheEnd) {
    const std::string bytes = DiscBytes(3);
    CAS_CD* cd = NewCD(MakeDisc(bytes));
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(cd->open(false, &size), 0);
        EXPECT_EQ(size, 3 * 612);
        std::vector<CAS_StereoRecI> buffer(1000);
        for (size_t s = 0; s < 3; ++s) {
            int n = 1000;
            ASSERT_EQ(cd->read(buffer.data(), &n), 0);
            ASSERT_EQ(n, 612);
            EXPECT_EQ(std::memcmp(buffer.data(), &bytes[s * kSectorBytes], kSectorBytes), 0) << s;
        }
        int n = 1000;
        EXPECT_EQ(cd->read(buffer.data(), &n), kCAS_EndOfData);
        const CPW_ProgData progress = cd->GetProgData();
        EXPECT_EQ(progress.written, 3u);
        EXPECT_GT(progress.speed, 0.0f);
        cd->close(false);
    });
    cd->Release();
}

// An hour of disc: its sectors and records, and a seek to its last sector.
TEST_F(CDStream, AnHourOfDiscIsMeasuredWhole) {
    const std::string image = MakeDisc("");
    std::filesystem::resize_file(image, 270000ull * kSectorBytes);
    CAS_CD* cd = NewCD(image);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(cd->open(false, &size), 0);
        EXPECT_EQ(size, 165240000);
        EXPECT_EQ(cd->GetProgData().size, 270000u);
        EXPECT_EQ(cd->GetProgData().start, 0u);
        EXPECT_EQ(cd->fseek(269999), 0);
        std::vector<CAS_StereoRecI> buffer(kSamplesAtATime);
        int n = static_cast<int>(buffer.size());
        EXPECT_EQ(cd->read(buffer.data(), &n), 0);
        EXPECT_EQ(n, 612);
        n = static_cast<int>(buffer.size());
        EXPECT_EQ(cd->read(buffer.data(), &n), kCAS_EndOfData);
        cd->close(false);
    });
    cd->Release();
}

// One track of the disc: its own start and length.
TEST_F(CDStream, ATrackReadsFromItsOwnStart) {
    const std::string bytes = DiscBytes(10);
    CAS_CD* cd = NewCD(MakeDisc(bytes));
    cd->SetTrack(4, 2);
    RunOnWorker([&] {
        int size = 0;
        ASSERT_EQ(cd->open(false, &size), 0);
        EXPECT_EQ(size, 2 * 612);
        std::vector<CAS_StereoRecI> buffer(kSamplesAtATime);
        int n = static_cast<int>(buffer.size());
        ASSERT_EQ(cd->read(buffer.data(), &n), 0);
        ASSERT_EQ(n, 2 * 612);
        EXPECT_EQ(std::memcmp(buffer.data(), &bytes[4 * kSectorBytes], 2 * kSectorBytes), 0);
        cd->close(false);
    });
    cd->Release();
}

TEST_F(CDStream, ImagesThatCannotBeReadFailTheOpen) {
    MakeFile("Lonely.bin", std::string(kSectorBytes, '\0'));
    MakeFile("Song.wav", std::string(kSectorBytes, '\0'));
    MakeFile("Broken.cue", "FILE \"Broken.bin\" BINARY\n  TRACK 01 CDG\n");
    MakeFile("Broken.bin", std::string(kSectorBytes, '\0'));
    struct Case {
        const char* name;
        int status;
    // Without a sheet a file stands for a drive's root, which has no table
    // of contents to read.
    } cases[] = {{"Lonely.bin", -1}, {"Song.wav", -1}, {"Missing.bin", -43}, {"Broken.bin", -50}};
    for (const Case& c : cases) {
        CAS_CD* cd = NewCD(Path(c.name));
        int status = 0;
        RunOnWorker([&] {
            int size = 0;
            status = cd->open(false, &size);
        });
        EXPECT_EQ(status, c.status) << c.name;
        // A failed open took no reference.
        EXPECT_TRUE(cd->Release()) << c.name;
    }
}

// The disc goes into its caches as a rip writes them (audio through the
// demultiplexer, subcode checked in order) and comes back out of the muxer
// with the audio through the pitch chain at no pitch and normal tempo.
TEST_F(CDStream, ADiscSplitIntoItsCachesMuxesBackToItself) {
    const size_t sectors = 40;
    const std::string bytes = DiscBytes(sectors);
    const std::string image = MakeDisc(bytes);
    const std::string pcm = MakeFile("Disc.pcm", "");
    const std::string cdg = MakeFile("Disc.cdg", "");
    const std::string out = MakeFile("Out.bin", "");

    CAS_CD* cd = NewCD(image);
    auto* audioCache = new CAS_Adapt_CD_Demux<CAS_File>(CAS_Spooler_FILE_AUDIO);
    audioCache->SetParams(Ref(pcm));
    auto* graphicsCache = new CAS_Adapt_SubChannels<CAS_File>(CAS_Spooler_FILE_VIDEO);
    graphicsCache->SetParams(Ref(cdg));
    graphicsCache->i_subChannels.SetParams(kCSC_InOrder);
    audioCache->i_subChanP = graphicsCache;
    RunOnWorker([&] { EXPECT_EQ(cd->Spool(audioCache), kCAS_EndOfData); });
    EXPECT_EQ(std::filesystem::file_size(pcm), sectors * 588 * 4);
    EXPECT_EQ(std::filesystem::file_size(cdg), sectors * 96);

    using PitchChain = CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>>;
    auto* audio = new PitchChain(CAS_Spooler_FILE_AUDIO);
    audio->i_convertOnWriteB = false;
    static_cast<CAS_Adapt_ItoF<CAS_File>*>(audio)->i_convertOnWriteB = false;
    audio->i_pitch = 0;
    audio->i_tempo = 1.0f;
    audio->SetParams(Ref(pcm));
    auto* graphics = new CAS_File(CAS_Spooler_FILE_VIDEO);
    graphics->SetParams(Ref(cdg));
    auto* muxer = new CAS_BIN_Muxer(CAS_Spooler_BIN_MUXER, CAS_Mutex_READ_WRITE);
    muxer->SetAudio(audio);
    muxer->SetSubCode(graphics);
    muxer->SetResetSizes(true);
    audio->Release();
    graphics->Release();
    unsigned int records = 0;
    EXPECT_EQ(muxer->GetFileSize(&records), 0);
    EXPECT_EQ(records, sectors * 612);
    auto* bin = new CAS_File(CAS_Spooler_CD);
    bin->SetParams(Ref(out));
    RunOnWorker([&] { EXPECT_EQ(muxer->Spool(bin), kCAS_EndOfData); });
    const std::string back = ReadAll(out);
    ASSERT_EQ(back.size(), bytes.size());
    EXPECT_TRUE(back == bytes);

    cd->Release();
    audioCache->Release();
    graphicsCache->Release();
    muxer->Release();
    bin->Release();
}

} // namespace
