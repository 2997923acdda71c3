// The disc reader over a drive, on the test drive: the commands it sends,
// tables of contents in BCD or plain numbers, the drive's own track
// information, the error window near a track's ends, the drive's
// capabilities, reads with exclusive access, two readers of one drive, and
// replies that lie about their length.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "discs/CDiscReader.h"
#include "discs/CRawDiscReader.h"
#include "files/FileTestHome.h"
#include "prefs/CPreferences.h"
#include "support/FakeCdDrive.h"
#include "support/RecordingQuestion.h"
#include "support/TestHelpers.h"

namespace {

constexpr size_t kSector = 2448;

// Sector bytes that differ from sector to sector and byte to byte.
std::string PatternSectors(size_t sectors) {
    std::string bytes(sectors * kSector, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 31 + i / kSector * 7 + 1) & 0xFF);
    return bytes;
}

std::string MSF(const FDB_Toc& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.minutes, t.seconds, t.frames);
    return text;
}

class DiscDrive : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_drive = std::make_shared<FakeCdDrive>();
        i_drive->SetTracks({0, 1000, 2500}, 4000);
        i_drive->Register("fake-sr0");
    }
    void TearDown() override {
        i_drive->Unregister();
        FileTestHome::TearDown();
    }

    CPW_ProgData Progress(uint64_t start, uint64_t size) {
        CPW_ProgData progress;
        progress.start = start;
        progress.size = size;
        return progress;
    }

    std::shared_ptr<FakeCdDrive> i_drive;
};

// The TOC comes from one READ TOC of the full TOC; each sector is one READ
// CD of CD-DA with the raw P-W subchannel, and the slots hold the drive's
// bytes unchanged.
TEST_F(DiscDrive, ReadCDBlocksAndSectorsByteForByte) {
    const std::string bytes = PatternSectors(8);
    i_drive->SetSectors(bytes);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    const auto toc = i_drive->Commands(0x43);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(toc[0], (std::vector<uint8_t>{0x43, 0, 2, 0, 0, 0, 0, 0x10, 0x00, 0}));
    i_drive->ClearCommands();
    std::vector<unsigned char> buffer(3 * kSector, 0xEE);
    ASSERT_EQ(reader.ReadSector_Buf(4, buffer.data(), 3), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 4 * kSector, 3 * kSector), 0);

    const auto commands = i_drive->Commands(0xBE);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], (std::vector<uint8_t>{0xBE, 0x04, 0, 0, 0, 4, 0, 0, 1, 0xF8, 0x01, 0}));
    EXPECT_EQ(commands[2], (std::vector<uint8_t>{0xBE, 0x04, 0, 0, 0, 6, 0, 0, 1, 0xF8, 0x01, 0}));
    EXPECT_EQ(i_drive->LastTimeout(), 10000u);
    // The first read asked once what the drive can do.
    EXPECT_EQ(i_drive->Commands(0x5A).size(), 2u);
    EXPECT_EQ(i_drive->Commands(0x46).size(), 1u);
    ASSERT_EQ(reader.ReadSector_Buf(7, buffer.data(), 1), 0);
    EXPECT_EQ(i_drive->Commands(0x5A).size(), 2u);
}

// Ten or more tracks: the tenth track's POINT tells BCD from plain numbers;
// fewer: the first address that reads only one way; a tie: the kernel's own
// TOC. The drive gives no track information here, so the reader answers
// from its TOC.
TEST_F(DiscDrive, BCDTablesOfContents) {
    std::vector<uint32_t> ten;
    for (uint32_t i = 0; i < 10; ++i) ten.push_back(i * 1000);
    // Track 2 at 00:20:00 and the lead-out at 01:10:00 read as valid BCD and
    // valid plain numbers alike.
    std::vector<uint8_t> tie = FakeCdDrive::MakeFullToc({0, 1350}, 5100, true);
    auto kernel = [](std::vector<int32_t> lbas) {
        std::vector<CdKernelTocEntry> toc;
        for (size_t i = 0; i < lbas.size(); ++i) {
            CdKernelTocEntry e;
            e.track = i + 1 == lbas.size() ? kCdKernelLeadOut : uint8_t(i + 1);
            e.adr = 1;
            e.lba = lbas[i];
            toc.push_back(e);
        }
        return toc;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> toc;
        std::vector<CdKernelTocEntry> kernelToc;
        unsigned long tracks;
        unsigned track2Start;
        unsigned lastStart;
        unsigned discLength;
    } cases[] = {
        {"ten tracks in BCD", FakeCdDrive::MakeFullToc(ten, 12000, true), {}, 10, 1000, 9000, 12000},
        {"ten tracks in plain numbers", FakeCdDrive::MakeFullToc(ten, 12000, false), {}, 10, 1000, 9000, 12000},
        // The lead-out's 0x2A seconds are no BCD.
        {"plain numbers, shown by a frame", FakeCdDrive::MakeFullToc({0, 1000}, 3000, false), {}, 2, 1000, 1000, 3000},
        // The lead-out's 42 seconds in BCD read as 66.
        {"BCD, shown by a second", FakeCdDrive::MakeFullToc({0, 2950}, 3000, true), {}, 2, 2950, 2950, 3000},
        {"a tie the kernel settles as BCD", tie, kernel({0, 1350, 5100}), 2, 1350, 1350, 5100},
        {"a tie the kernel settles as plain numbers", tie, kernel({0, 2250, 5550}), 2, 2250, 2250, 5550},
    };
    for (const Case& c : cases) {
        i_drive->SetFullToc(c.toc);
        i_drive->SetKernelToc(c.kernelToc);
        for (int t = 1; t <= 10; ++t) i_drive->RemoveTrackInfo(t);
        CDiscReader reader;
        ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0) << c.what;
        EXPECT_EQ(reader.size(), c.tracks) << c.what;
        unsigned start = 0, length = 0;
        ASSERT_EQ(reader.GetTrackStartAndLength(2, &start, &length), 0) << c.what;
        EXPECT_EQ(start, c.track2Start) << c.what;
        ASSERT_EQ(reader.GetTrackStartAndLength(c.tracks, &start, &length), 0) << c.what;
        EXPECT_EQ(start, c.lastStart) << c.what;
        EXPECT_EQ(start + length, c.discLength) << c.what;
    }
}

// A descriptor of a second session marks the disc as multisession; its
// tracks are no audio tracks of the disc.
TEST_F(DiscDrive, MultisessionDiscs) {
    std::vector<uint8_t> toc = FakeCdDrive::MakeFullToc({0, 1000, 2500}, 4000, false);
    toc[4 + 11 * 5] = 2;
    i_drive->SetFullToc(toc);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    EXPECT_EQ(reader.size(), 2u);
    EXPECT_TRUE(reader.IsMultisession());
    EXPECT_EQ(std::string(GetMultisessionErrorString().utf8_cstr()), "Multisession discs are not supported.");
    i_drive->SetTracks({0, 1000, 2500}, 4000);
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    EXPECT_FALSE(reader.IsMultisession());
}

// A disc whose track 1 starts at sector 32: every start is counted from it,
// and the positions for disc IDs still put track 1 at 00:02:00.
TEST_F(DiscDrive, TrackOneAtSector32) {
    i_drive->SetTracks({32, 1032, 2532}, 4000);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    const unsigned expected[][2] = {{0, 1000}, {1000, 1500}, {2500, 1468}};
    for (unsigned t = 1; t <= 3; ++t) {
        unsigned start = 0, length = 0;
        ASSERT_EQ(reader.GetTrackStartAndLength(t, &start, &length), 0);
        EXPECT_EQ(start, expected[t - 1][0]) << t;
        EXPECT_EQ(length, expected[t - 1][1]) << t;
    }
    std::vector<FDB_Toc> starts;
    FDB_Toc leadOut;
    EXPECT_TRUE(reader.Get_FDB_TOC(&starts, &leadOut, false, false));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(MSF(starts[0]), "00:02:00");
    EXPECT_EQ(MSF(starts[1]), "00:15:25");
    EXPECT_EQ(MSF(leadOut), "00:54:68");
    EXPECT_TRUE(reader.Get_FDB_TOC(&starts, &leadOut, false, true));
    EXPECT_EQ(MSF(starts[2]), "00:35:25");
    EXPECT_EQ(MSF(leadOut), "00:54:68");
}

// The drive's own track information against the TOC's.
TEST_F(DiscDrive, TrackInformationAgainstTheTOC) {
    struct Case {
        const char* what;
        uint32_t infoStart, infoSize;
        unsigned start, length;
    } cases[] = {
        {"agreeing", 2500, 1500, 2500, 1500},
        {"a shorter end from the drive", 2500, 1400, 2500, 1400},
        {"a track beyond 80 minutes: the TOC's length", 2500, 360001, 2500, 1500},
        {"just 80 minutes: the drive's", 2500, 360000, 2500, 360000},
        {"another start: the drive's", 2510, 1490, 2510, 1490},
    };
    for (const Case& c : cases) {
        CdTrackInfo info;
        info.trackStart = c.infoStart;
        info.trackSize = c.infoSize;
        i_drive->SetTrackInfo(3, info);
        CDiscReader reader;
        ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0) << c.what;
        unsigned start = 0, length = 0;
        ASSERT_EQ(reader.GetTrackStartAndLength(3, &start, &length), 0) << c.what;
        EXPECT_EQ(start, c.start) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }
}

// With the window of 40 sectors after a track's start and 400 before its
// end, an error on sector 30 is zeroed and one on sector 1,000 of 20,000
// fails the read.
TEST_F(DiscDrive, ErrorsNearTheEndsOfATrack) {
    i_drive->SetTracks({0}, 20000);
    const std::string bytes = PatternSectors(40);
    i_drive->SetSectors(bytes);
    i_drive->FailSector(30);
    i_drive->FailSector(1000);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    reader.SetReadProgress(Progress(0, 20000));
    std::vector<unsigned char> buffer(4 * kSector, 0xEE);
    std::string log = Capture([&] { EXPECT_EQ(reader.ReadSector_Buf(28, buffer.data(), 4), 0); });
    EXPECT_NE(log.find("Possible error reading sector 30 (between 0 and 20000)"), std::string::npos) << log;
    EXPECT_NE(log.find("ignoring CDG read error"), std::string::npos) << log;
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 28 * kSector, 2 * kSector), 0);
    EXPECT_FALSE(BufHasData(buffer.data() + 2 * kSector, 1));
    EXPECT_EQ(std::memcmp(buffer.data() + 3 * kSector, bytes.data() + 31 * kSector, kSector), 0);

    log = Capture([&] { EXPECT_EQ(reader.ReadSector_Buf(1000, buffer.data(), 1), -1); });
    EXPECT_NE(log.find("sorry, this is a hard error"), std::string::npos) << log;
    EXPECT_NE(log.find("There was an I/O error reading the disc, perhaps it is scratched?"), std::string::npos)
        << log;

    // With every error ignored, the same sector is zeroed.
    CPreferences prefs;
    prefs.SetValue("Ignore all CDG errors", true);
    CDiscReader lenient;
    ASSERT_EQ(lenient.Open(0, SuperString("fake-sr0"), false), 0);
    lenient.SetReadProgress(Progress(0, 20000));
    EXPECT_EQ(lenient.ReadSector_Buf(1000, buffer.data(), 1), 0);
    EXPECT_FALSE(BufHasData(buffer.data(), 1));
}

// A drive that says it cannot read subchannel data and fails its first read
// gets the incompatible-drive question, not the scratched-disc alert.
TEST_F(DiscDrive, AnErrorBeforeAnyCDGAsksAboutTheDrive) {
    i_drive->SetTracks({0}, 20000);
    i_drive->SetCapabilities(0x3B, 0x00, true, 0x01);
    i_drive->FailSector(1000);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    reader.SetReadProgress(Progress(0, 20000));
    std::vector<unsigned char> buffer(kSector);
    const std::string log = Capture([&] { EXPECT_EQ(reader.ReadSector_Buf(1000, buffer.data(), 1), -1); });
    EXPECT_NE(log.find("CMainThreadProc_NO_CDG"), std::string::npos) << log;
    EXPECT_EQ(log.find("perhaps it is scratched"), std::string::npos) << log;

    RecordingQuestion ok(1);
    CMainThreadProc_NO_CDG().Show();
    ASSERT_EQ(ok.i_asked.size(), 1u);
    EXPECT_EQ(ok.i_asked[0].title, "Incompatible Drive");
    EXPECT_EQ(ok.i_asked[0].message.rfind("Terribly sorry, but your CD-ROM drive simply does not support", 0), 0u);
    ASSERT_EQ(ok.i_asked[0].buttons.size(), 2u);
    EXPECT_EQ(ok.i_asked[0].buttons[0].i_key, 'F');
    EXPECT_EQ(ok.i_asked[0].buttons[1].i_key, 'O');
}

// What the capabilities page and the CD Mastering feature say.
TEST_F(DiscDrive, Capabilities) {
    struct Case {
        const char* what;
        uint8_t subchannelBits;
        bool mastering;
        uint8_t masteringFlags;
        bool reads, writes;
    } cases[] = {
        {"R-W supported", 0x04, true, 0x01, true, true},
        {"R-W de-interleaved alone", 0x08, true, 0x01, true, true},
        {"no R-W", 0x03, true, 0x00, false, false},
        {"no CD Mastering feature", 0x04, false, 0x01, true, false},
    };
    i_drive->SetIdentity("PIONEER", "DVD-RW  DVR-221L");
    for (const Case& c : cases) {
        i_drive->SetCapabilities(0x3B, c.subchannelBits, c.mastering, c.masteringFlags);
        CDiscReader reader;
        ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
        bool reads = !c.reads, writes = !c.writes;
        SuperString description;
        std::string log;
        log = Capture([&] { EXPECT_EQ(reader.GetCapabilities(&reads, &writes, &description), 0) << c.what; });
        EXPECT_EQ(reads, c.reads) << c.what;
        EXPECT_EQ(writes, c.writes) << c.what;
        EXPECT_EQ(std::string(description.utf8_cstr()), "PIONEER DVD-RW  DVR-221L") << c.what;
        EXPECT_NE(log.find(c.reads ? "Device supports reading CD+G" : "Device *reports* it does NOT support"),
                  std::string::npos)
            << c.what << log;
        EXPECT_NE(log.find("Device supports CD-RW"), std::string::npos) << log;
    }
    // No drive under the name: the flags are false.
    CDiscReader none;
    none.SetQuiet(true);
    EXPECT_EQ(none.Open(0, SuperString("fake-none"), true), -1);
    bool reads = true, writes = true;
    EXPECT_EQ(none.GetCapabilities(&reads, &writes, nullptr), kRaw_NoDevice);
    EXPECT_FALSE(reads);
    EXPECT_FALSE(writes);
}

// With the rip preference on, a drive is read without subchannel data for
// good: each slot's 96 subcode bytes are zero.
TEST_F(DiscDrive, TheRipPreferenceReadsNoSubchannel) {
    const std::string bytes = PatternSectors(8);
    i_drive->SetSectors(bytes);
    CPreferences prefs;
    prefs.SetValue("Ignore CD+G Ripping errors (You'll just get black video)", true);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    i_drive->ClearCommands();
    std::vector<unsigned char> buffer(2 * kSector, 0xEE);
    ASSERT_EQ(reader.ReadSector_Buf(4, buffer.data(), 2), 0);
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(std::memcmp(buffer.data() + s * kSector, bytes.data() + (4 + s) * kSector, 2352), 0) << s;
        EXPECT_EQ(std::count(buffer.begin() + long(s * kSector + 2352), buffer.begin() + long((s + 1) * kSector), 0),
                  96)
            << s;
    }
    for (const auto& command : i_drive->Commands(0xBE)) EXPECT_EQ(command[10], 0);
    // No capability probe was needed.
    EXPECT_TRUE(i_drive->Commands(0x5A).empty());
}

// Reads through the raw reader take the drive for themselves; a CHECK
// CONDITION logs its sense text and gives 5.
TEST_F(DiscDrive, RawReadsWithExclusiveAccess) {
    const std::string bytes = PatternSectors(8);
    i_drive->SetSectors(bytes);
    i_drive->FailSector(5, 0x3, 0x11, 0x00);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    CRawDiscReader raw(&reader);
    std::vector<unsigned char> buffer(kSector);
    dk_cd_read_t request;
    request.offset = 2 * kSector;
    request.buffer = buffer.data();
    ASSERT_EQ(raw.raw_read(request), 0);
    EXPECT_TRUE(raw.HoldsDrive());
    EXPECT_EQ(i_drive->ExclusiveOpens(), 1);
    // The reader let go of its own device first.
    EXPECT_EQ(i_drive->OpenCount(), 1);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 2 * kSector, kSector), 0);

    request.offset = 5 * kSector;
    const std::string log = Capture([&] { EXPECT_EQ(raw.raw_read(request), 5); });
    EXPECT_NE(log.find("* SCSI Task Error: Medium Error, Unrecovered read error"), std::string::npos) << log;
    raw.Close();
    EXPECT_EQ(i_drive->OpenCount(), 0);

    // Held by someone else: no exclusive access, and reads fail with 5.
    std::unique_ptr<ICdDevice> other;
    ASSERT_EQ(OpenCdDevice(SuperString("fake-sr0"), false, &other), 0);
    CDiscReader second;
    ASSERT_EQ(second.Open(0, SuperString("fake-sr0"), false), 0);
    CRawDiscReader refused(&second);
    EXPECT_EQ(refused.Open(), 0);
    EXPECT_FALSE(refused.HoldsDrive());
    request.offset = 2 * kSector;
    EXPECT_EQ(refused.raw_read(request), 5);
}

// The disc reader sends its reads through its raw reader once asked to.
TEST_F(DiscDrive, TheReaderReadsThroughItsRawReader) {
    const std::string bytes = PatternSectors(8);
    i_drive->SetSectors(bytes);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    reader.UseRawReader();
    std::vector<unsigned char> buffer(2 * kSector);
    ASSERT_EQ(reader.ReadSector_Buf(3, buffer.data(), 2), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + 3 * kSector, 2 * kSector), 0);
    EXPECT_EQ(i_drive->ExclusiveOpens(), 1);
    reader.Close(kCDR_Close_All);
    EXPECT_EQ(i_drive->OpenCount(), 0);
}

// Opened for the device alone, no TOC is read; Video CD copying reads raw
// 2,352-byte sectors of any type from a byte position.
TEST_F(DiscDrive, DeviceOnlyReadsForVideoCD) {
    const std::string bytes = PatternSectors(8);
    i_drive->SetSectors(bytes);
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("/dev/fake-sr0"), true), 0);
    EXPECT_TRUE(i_drive->Commands(0x43).empty());
    EXPECT_EQ(reader.VCD_seek(3 * 2352), 3 * 2352);
    std::vector<unsigned char> sector(2352);
    ASSERT_EQ(reader.VCD_read_sector(sector.data()), 2352);
    EXPECT_EQ(std::memcmp(sector.data(), bytes.data() + 3 * kSector, 2352), 0);
    ASSERT_EQ(reader.VCD_read_sector(sector.data()), 2352);
    EXPECT_EQ(std::memcmp(sector.data(), bytes.data() + 4 * kSector, 2352), 0);
    const auto reads = i_drive->Commands(0xBE);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (std::vector<uint8_t>{0xBE, 0x00, 0, 0, 0, 3, 0, 0, 1, 0xF8, 0x00, 0}));
    EXPECT_EQ(reader.VCD_seek(-1), -1);
}

// Two readers of one drive: the second StartRead returns only once the
// first reader has closed.
TEST_F(DiscDrive, TwoReadersTakeTurns) {
    CDiscReader first, second;
    ASSERT_EQ(first.Open(0, SuperString("fake-sr0"), false), 0);
    ASSERT_EQ(second.Open(0, SuperString("fake-sr0"), false), 0);
    first.StartRead();
    std::atomic<bool> started{false};
    std::thread waiting([&] {
        second.StartRead();
        started = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(started.load());
    first.Close(kCDR_Close_All);
    for (int i = 0; i < 100 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(started.load());
    waiting.join();
    second.Close(kCDR_Close_All);
}

// Replies that lie about their length or miss what a TOC needs fail the
// open cleanly; a length beyond the bytes delivered is read as far as they go.
TEST_F(DiscDrive, HostileTablesOfContents) {
    std::vector<uint8_t> good = FakeCdDrive::MakeFullToc({0, 1000, 2500}, 4000, false);
    auto withLength = [](std::vector<uint8_t> toc, size_t keep, unsigned length) {
        toc.resize(keep);
        toc[0] = uint8_t(length >> 8);
        toc[1] = uint8_t(length);
        return toc;
    };
    std::vector<uint8_t> noA2 = good;
    noA2.erase(noA2.begin() + 4 + 22, noA2.begin() + 4 + 33);
    noA2[1] = uint8_t(noA2.size() - 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int status;
        unsigned long tracks;
    } cases[] = {
        {"length 0", withLength(good, 4, 0), EIO, 0},
        {"length 1", withLength(good, 3, 1), EIO, 0},
        {"length 13 over one descriptor", withLength(good, 15, 13), EIO, 0},
        {"length 65,535 over the whole TOC", withLength(good, good.size(), 65535), 0, 3},
        {"length 65,535 over three descriptors", withLength(good, 4 + 33 + 5, 65535), EIO, 0},
        {"no A2", noA2, EIO, 0},
        {"an empty reply", {}, EIO, 0},
    };
    for (const Case& c : cases) {
        i_drive->SetRawReply(0x43, c.reply);
        CDiscReader reader;
        reader.SetQuiet(true);
        EXPECT_EQ(reader.Open(0, SuperString("fake-sr0"), false), c.status) << c.what;
        EXPECT_EQ(reader.IsOpen(), c.status == 0) << c.what;
        EXPECT_EQ(reader.size(), c.tracks) << c.what;
        std::vector<FDB_Toc> starts;
        FDB_Toc leadOut;
        if (c.status == 0) {
            EXPECT_TRUE(reader.Get_FDB_TOC(&starts, &leadOut, false, true)) << c.what;
        }
    }
    // A reader that is not quiet reports the failure and answers -1.
    i_drive->SetRawReply(0x43, withLength(good, 4, 0));
    CDiscReader loud;
    EXPECT_EQ(loud.Open(0, SuperString("fake-sr0"), false), -1);
}

// Short and lying replies to the other commands: the TOC's values stand in
// for track information, and capabilities fail with both flags false.
TEST_F(DiscDrive, HostileDriveReplies) {
    i_drive->SetRawReply(0x52, std::vector<uint8_t>{0x00, 0x22, 1, 1, 0, 0, 0, 0, 0, 0});
    i_drive->SetRawReply(0x5A, std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    i_drive->SetRawReply(0x12, std::vector<uint8_t>{0x05, 0x80});
    CDiscReader reader;
    ASSERT_EQ(reader.Open(0, SuperString("fake-sr0"), false), 0);
    unsigned start = 0, length = 0;
    ASSERT_EQ(reader.GetTrackStartAndLength(2, &start, &length), 0);
    EXPECT_EQ(start, 1000u);
    EXPECT_EQ(length, 1500u);
    bool reads = true, writes = true;
    EXPECT_NE(reader.GetCapabilities(&reads, &writes, nullptr), 0);
    EXPECT_FALSE(reads);
    EXPECT_FALSE(writes);

    // A configuration reply claiming far more than it holds has no feature.
    CdCapabilities caps;
    const uint8_t config[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x08};
    EXPECT_TRUE(CdDrive::ParseMasteringFeature(config, sizeof config, &caps));
    EXPECT_FALSE(caps.masteringPresent);
    const uint8_t page[12] = {0, 10, 0, 0, 0, 0, 0xFF, 0xF0, 0x2A, 0x14, 0, 0};
    EXPECT_FALSE(CdDrive::ParseCapabilitiesPage(page, sizeof page, &caps));
}

} // namespace
