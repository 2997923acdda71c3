// The disc reader over files: a BIN image with its CUE sheet (three tracks of
// a tone with CD+G packs in the subcode), a track list, images cut short or
// without a sheet, and a reader opened on one kind after another.

#include <gtest/gtest.h>

#include <discid/discid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "discs/CDiscReader.h"
#include "files/FileTestHome.h"
#include "platform/files/FSRef.h"
#include "prefs/CPreferences.h"
#include "support/FakeCdDrive.h"
#include "support/TestHelpers.h"
#include "threads/CThreads.h"

namespace {

constexpr size_t kSector = 2448;

// Sectors of a 440 Hz tone; each sector's subcode holds four CD+G packs
// (command 9, tile blocks) whose data changes from pack to pack.
std::string ToneWithGraphics(size_t sectors) {
    std::string bytes(sectors * kSector, '\0');
    size_t frame = 0;
    for (size_t s = 0; s < sectors; ++s) {
        auto* samples = reinterpret_cast<int16_t*>(&bytes[s * kSector]);
        for (size_t k = 0; k < 588; ++k, ++frame) {
            const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * double(frame) / 44100.0));
            samples[2 * k] = v;
            samples[2 * k + 1] = static_cast<int16_t>(-v);
        }
        for (size_t p = 0; p < 4; ++p) {
            char* pack = &bytes[s * kSector + 2352 + p * 24];
            pack[0] = 0x09;
            pack[1] = 0x06;
            for (size_t d = 4; d < 20; ++d) pack[d] = char((s * 7 + p * 3 + d) & 0x3F);
        }
    }
    return bytes;
}

std::string MSF(const FDB_Toc& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.minutes, t.seconds, t.frames);
    return text;
}

unsigned Frames(const FDB_Toc& t) {
    return (t.minutes * 60 + t.seconds) * 75 + t.frames;
}

class DiscImage : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        ScKeepShortcutExt_Alloc();
        i_dir = i_root + "/discs";
        std::filesystem::create_directories(i_dir);
    }

    // Tracks at 0, 40 and 105 of 160 sectors.
    FSRef ThreeTracks() {
        MakeFile(i_dir + "/Disc.cue", "FILE \"Disc.bin\" BINARY\n"
                                      "  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 CDG\n    INDEX 01 00:00:40\n"
                                      "  TRACK 03 CDG\n    INDEX 01 00:01:30\n");
        i_bytes = ToneWithGraphics(160);
        return Ref(MakeFile(i_dir + "/Disc.bin", i_bytes));
    }

    FSRef Ref(const std::string& path) {
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0) << path;
        return ref;
    }

    std::string i_dir;
    std::string i_bytes;
};

TEST_F(DiscImage, ThreeTracksFromTheSheet) {
    CDiscReader reader;
    ASSERT_EQ(reader.Open(ThreeTracks()), 0);
    EXPECT_EQ(reader.size(), 3u);
    EXPECT_FALSE(reader.IsMultisession());
    const unsigned expected[][2] = {{0, 40}, {40, 65}, {105, 55}};
    for (unsigned t = 1; t <= 3; ++t) {
        unsigned start = 99, length = 99;
        ASSERT_EQ(reader.GetTrackStartAndLength(t, &start, &length), 0) << t;
        EXPECT_EQ(start, expected[t - 1][0]) << t;
        EXPECT_EQ(length, expected[t - 1][1]) << t;
    }
    std::vector<unsigned> lengths;
    reader.GetLengthVec(&lengths);
    EXPECT_EQ(lengths, (std::vector<unsigned>{40, 65, 55}));
    const CDHMSF duration = reader.cd_duration();
    EXPECT_EQ(duration.minutes, 0);
    EXPECT_EQ(duration.seconds, 2);
    EXPECT_EQ(duration.frames, 10);

    // The made-up TOC: its length field counts the whole buffer, six
    // descriptors: A0, A1, A2 and the three tracks.
    const std::vector<char>& toc = reader.GetTocBuffer();
    ASSERT_EQ(toc.size(), 70u);
    EXPECT_EQ(uint8_t(toc[0]) << 8 | uint8_t(toc[1]), 4 + 11 * 6);
    EXPECT_EQ(reader.toc_size(), 6);
    const CDTOC_Descriptor* d = GetDescriptors(reinterpret_cast<const CDTOC*>(toc.data()));
    EXPECT_EQ(d[2].point, 0xA2);
    EXPECT_EQ(d[2].pmin * 4500 + d[2].psec * 75 + d[2].pframe, 310);
    EXPECT_EQ(d[4].point, 2);
    EXPECT_EQ(d[4].pmin * 4500 + d[4].psec * 75 + d[4].pframe, 190);

    std::vector<FDB_Toc> starts;
    FDB_Toc leadOut;
    EXPECT_TRUE(reader.Get_FDB_TOC(&starts, &leadOut, false, false));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(MSF(starts[0]), "00:02:00");
    EXPECT_EQ(MSF(starts[1]), "00:02:40");
    EXPECT_EQ(MSF(starts[2]), "00:03:30");
    EXPECT_EQ(MSF(leadOut), "00:04:10");

    // The disc ID libdiscid gives the same positions.
    std::vector<FDB_Toc> withLeadOut = starts;
    withLeadOut.push_back(leadOut);
    std::unique_ptr<DiscId, decltype(&discid_free)> disc(discid_new(), discid_free);
    std::vector<int> offsets{310, 150, 190, 255};
    offsets.resize(100, 0);
    ASSERT_TRUE(discid_put(disc.get(), 1, 3, offsets.data()));
    char ours[9];
    std::snprintf(ours, sizeof ours, "%08x", cddb_discid(withLeadOut));
    EXPECT_EQ(std::string(ours), discid_get_freedb_id(disc.get()));

    const std::vector<FDB_Toc>& positions = reader.GetToc();
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(MSF(positions[3]), "00:04:10");

    // Without the pre-gap.
    EXPECT_TRUE(reader.Get_FDB_TOC(&starts, &leadOut, true, false));
    EXPECT_EQ(MSF(starts[0]), "00:00:00");
    EXPECT_EQ(MSF(starts[2]), "00:01:30");
    EXPECT_EQ(MSF(leadOut), "00:02:10");
}

TEST_F(DiscImage, SectorsAreTheFilesBytes) {
    CDiscReader reader;
    ASSERT_EQ(reader.Open(ThreeTracks()), 0);
    reader.StartRead(); // nothing to wait for with an image
    // Three slots and a guard that must stay untouched.
    std::vector<unsigned char> buffer(3 * kSector + 16, 0xEE);
    ASSERT_EQ(reader.ReadSector_Buf(41, buffer.data(), 3), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), i_bytes.data() + 41 * kSector, 3 * kSector), 0);
    EXPECT_EQ(std::count(buffer.begin() + 3 * kSector, buffer.end(), 0xEE), 16);
    EXPECT_TRUE(BufHasData(buffer.data(), 3));
    unsigned char* one = nullptr;
    ASSERT_EQ(reader.ReadSector(159, &one), 0);
    EXPECT_EQ(std::memcmp(one, i_bytes.data() + 159 * kSector, kSector), 0);
}

// An image cut inside a sector: reading that sector is an I/O error, zeroed
// where errors are tolerated and refused inside a track.
TEST_F(DiscImage, AnImageCutMidSectorFailsThatSector) {
    ThreeTracks();
    std::filesystem::resize_file(i_dir + "/Disc.bin", 159 * kSector + 1000);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(Ref(i_dir + "/Disc.bin")), 0);
    std::vector<unsigned char> buffer(2 * kSector, 0xEE);
    CPW_ProgData progress;
    progress.start = 105;
    progress.size = 55;
    reader.SetReadProgress(progress);
    // The last sector is within the 400 sectors before the track's end.
    ASSERT_EQ(reader.ReadSector_Buf(158, buffer.data(), 2), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), i_bytes.data() + 158 * kSector, kSector), 0);
    EXPECT_FALSE(BufHasData(buffer.data() + kSector, 1));

    // Read as part of a long track, the same sector fails the read.
    progress.start = 0;
    progress.size = 2000;
    reader.SetReadProgress(progress);
    const std::string log = Capture([&] { EXPECT_EQ(reader.ReadSector_Buf(159, buffer.data(), 1), -1); });
    EXPECT_NE(log.find("sorry, this is a hard error"), std::string::npos) << log;
    EXPECT_NE(log.find("perhaps it is scratched?"), std::string::npos) << log;
}

TEST_F(DiscImage, ATrackListReadsWithoutTouchingTheBuffer) {
    CDiscReader reader;
    ASSERT_EQ(reader.Open(Ref(MakeFile(i_dir + "/List.txt", "One\t00:02:00\nTwo\t00:01:30\n"))), 0);
    EXPECT_EQ(reader.size(), 2u);
    unsigned start = 0, length = 0;
    ASSERT_EQ(reader.GetTrackStartAndLength(2, &start, &length), 0);
    EXPECT_EQ(start, 150u);
    EXPECT_EQ(length, 105u);
    std::vector<unsigned char> buffer(2 * kSector, 0x5A);
    EXPECT_EQ(reader.ReadSector_Buf(0, buffer.data(), 2), 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), long(buffer.size()));
}

// Out-of-range tracks and the positions list without its pre-gap.
TEST_F(DiscImage, TracksBeyondTheDiscAndUnPad) {
    CDiscReader reader;
    ASSERT_EQ(reader.Open(ThreeTracks()), 0);
    unsigned start = 0;
    EXPECT_EQ(reader.GetTrackStartAndLength(4, &start, nullptr), -2009);
    EXPECT_EQ(reader.GetTrackStartAndLength(0, &start, nullptr), -2009);

    std::vector<FDB_Toc> list{{0, 2, 0}, {0, 3, 0}};
    FDB_Toc leadOut{1, 0, 0};
    UnPad(&list, &leadOut);
    EXPECT_EQ(MSF(list[0]), "00:00:00");
    EXPECT_EQ(MSF(list[1]), "00:01:00");
    EXPECT_EQ(Frames(leadOut), 4500u - 150u);
}

// One reader opened on an image, a drive, a track list and the image again:
// nothing of one source is left in the next.
TEST_F(DiscImage, ReopeningOnAnotherKindCarriesNothingOver) {
    auto drive = std::make_shared<FakeCdDrive>();
    drive->SetTracks({32, 1032, 2032, 3032, 4032}, 6000);
    drive->Register("fake-reopen");
    CDiscReader reader;
    ASSERT_EQ(reader.Open(ThreeTracks()), 0);
    EXPECT_EQ(reader.size(), 3u);
    reader.Close(kCDR_Close_All);

    ASSERT_EQ(reader.Open(0, SuperString("fake-reopen"), false), 0);
    EXPECT_EQ(reader.size(), 5u);
    unsigned start = 0, length = 0;
    ASSERT_EQ(reader.GetTrackStartAndLength(5, &start, &length), 0);
    EXPECT_EQ(start, 4000u);
    EXPECT_EQ(length, 1968u);
    EXPECT_EQ(reader.cd_duration().minutes, 1);
    EXPECT_EQ(reader.cd_duration().seconds, 20);

    ASSERT_EQ(reader.Open(Ref(MakeFile(i_dir + "/List.txt", "One\t00:02:00\n"))), 0);
    EXPECT_EQ(reader.size(), 1u);
    ASSERT_EQ(reader.GetTrackStartAndLength(1, &start, &length), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 150u);
    EXPECT_FALSE(reader.IsDriveDisc());

    ASSERT_EQ(reader.Open(Ref(i_dir + "/Disc.bin")), 0);
    ASSERT_EQ(reader.GetTrackStartAndLength(3, &start, &length), 0);
    EXPECT_EQ(start, 105u);
    EXPECT_EQ(length, 55u);
    drive->Unregister();
}

// A sheet whose starts are out of order or past the disc is refused, never
// read with lengths that wrap.
TEST_F(DiscImage, BadStartsAreRefused) {
    struct Case {
        const char* what;
        const char* sheet;
    } cases[] = {
        {"out of order", "FILE \"Bad.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:01:00\n"
                         "  TRACK 02 CDG\n    INDEX 01 00:00:10\n"},
        {"past the end", "FILE \"Bad.bin\" BINARY\n  TRACK 01 CDG\n    INDEX 01 00:00:00\n"
                         "  TRACK 02 CDG\n    INDEX 01 00:05:00\n"},
    };
    MakeFile(i_dir + "/Bad.bin", std::string(100 * kSector, '\0'));
    for (const Case& c : cases) {
        MakeFile(i_dir + "/Bad.cue", c.sheet);
        CDiscReader reader;
        EXPECT_EQ(reader.Open(Ref(i_dir + "/Bad.bin")), -50) << c.what;
        EXPECT_EQ(reader.size(), 0u) << c.what;
    }
}

} // namespace
