// Record streams to CD+G packets: the walk, the payload of each kind, the
// fill test, NCG files and the CAVS trailer, and a converted stream played
// by ffmpeg and by our player alike.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <random>

#include "display/CdgTestSupport.h"
#include "formats/CAVS_Convert.h"

namespace {

using Bytes = CAVS_Bytes;

// A CAVS record: time, kind, twelve payload bytes, one byte not read.
void CavsRecord(Bytes& out, uint16_t time, uint8_t kind, std::vector<uint8_t> payload = {}) {
    // Payloads shorter than twelve bytes are padded with zeros. The time is written low byte
    // first, so every record is 16 bytes long.
    payload.resize(12, 0);
    out.push_back(uint8_t(time)), out.push_back(uint8_t(time >> 8)), out.push_back(kind);
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(0xEE);
}

void CavsEnd(Bytes& out) {
    // The record at time 0xFFFF with payload 0, 'C', 'A' ends the stream. It yields no packet of
    // its own, as the 24-byte outputs of the single-record cases show.
    CavsRecord(out, 0xFFFF, 0xEE, {0, 'C', 'A'});
}

// An MCG record: P[1] P[0] P[3] P[2], kind, P[4..11], one byte, time.
void McgRecord(Bytes& out, uint16_t time, uint8_t kind, std::vector<uint8_t> p = {}) {
    p.resize(12, 0);
    // The first four payload bytes go out swapped in pairs, the kind sits at byte 4, and the time
    // fills the last two bytes, again 16 bytes in all.
    for (int i : {1, 0, 3, 2}) out.push_back(p[size_t(i)]);
    out.push_back(kind);
    out.insert(out.end(), p.begin() + 4, p.end());
    out.push_back(0xEE);
    out.push_back(uint8_t(time)), out.push_back(uint8_t(time >> 8));
}

Bytes McgHeader() {
    // A 16-byte header comes before the records; on its own it converts to nothing.
    return Bytes(16, 0xAB);
}

CDG_SubCode PacketAt(const Bytes& out, size_t i) {
    CDG_SubCode p;
    // Packets are 24 bytes each, the size of CDG_SubCode.
    std::memcpy(&p, out.data() + i * 24, 24);
    return p;
}

bool IsZero(const CDG_SubCode& p) {
    return std::all_of(p.symbols(), p.symbols() + 24, [](uint8_t b) { return b == 0; });
}

Bytes Cdg(const Bytes& in) {
    Bytes out;
    CDG_Convert(in, out);
    // Every conversion is checked against its size function, so each test also proves that the two
    // agree.
    EXPECT_EQ(out.size(), CDG_GetSize(in));
    return out;
}

Bytes Mcg(const Bytes& in) {
    Bytes out;
    MCG_Convert(in, out);
    EXPECT_EQ(out.size(), MCG_GetSize(in));
    return out;
}

TEST(CAVS_ConvertTest, ARecordStartsAtItsSectorAndTheLastSixteenBytesAreNeverRead) {
    Bytes in;
    CavsRecord(in, 2, 4, {0x95, 3, 7, 0xFF});
    CavsRecord(in, 0, 1, {9});
    // Of the 32 input bytes, the first record, due in sector 2, gives 216 bytes, which is nine
    // packets; the second record lies in the last 16 bytes and is never read.
    const Bytes out = Cdg(in);
    ASSERT_EQ(out.size(), 216u);
    // Sector 2 starts at packet 8, so a sector is four packets and packets 0 to 7 stay zero.
    for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(IsZero(PacketAt(out, i))) << i;
    const CDG_SubCode tile = PacketAt(out, 8);
    EXPECT_EQ(tile.command, kCDG_Command);
    EXPECT_EQ(tile.instruction, kCDG_TileBlock);
    // The payload byte 0x95 splits into its low nibble 5 and high nibble 9; then 3 and 7 pass
    // through, and 0xFF is cut to six bits, giving 0x3F.
    EXPECT_EQ((std::array<int, 5>{tile.data[0], tile.data[1], tile.data[2], tile.data[3], tile.data[4]}),
              (std::array<int, 5>{5, 9, 3, 7, 0x3F}));
    EXPECT_EQ(tile.parityQ[0] | tile.parityQ[1] | tile.parityP[0] | tile.parityP[3], 0);
}

TEST(CAVS_ConvertTest, TheWalkNeverGoesBack) {
    // Five records due in sector 0, one in sector 1, one back in sector 0,
    // one in sector 5.
    Bytes in;
    for (int i = 0; i < 5; ++i) CavsRecord(in, 0, 1, {uint8_t(i)});
    CavsRecord(in, 1, 1, {5});
    CavsRecord(in, 0, 1, {6});
    CavsRecord(in, 5, 1, {7});
    CavsEnd(in);
    const Bytes out = Cdg(in);
    // Traced: the five sector-0 records take packets 0 to 4, spilling one packet past the sector.
    // The sector-1 record follows at 5, the late sector-0 record takes 6, and 7 stays empty.
    // Sector 5 starts at packet 20, which makes 21 packets.
    ASSERT_EQ(out.size(), 21u * 24);
    const int expected[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {20, 7}};
    for (const auto& [packet, colour] : expected) {
        SCOPED_TRACE(packet);
        EXPECT_EQ(PacketAt(out, size_t(packet)).instruction, kCDG_BorderPreset);
        EXPECT_EQ(PacketAt(out, size_t(packet)).data[0], colour);
    }
    EXPECT_TRUE(IsZero(PacketAt(out, 7)));
}

TEST(CAVS_ConvertTest, PayloadsOfEachKind) {
    struct Case {
        uint8_t kind;
        std::vector<uint8_t> payload;
        uint8_t instruction;
        std::vector<uint8_t> data;
    };
    const std::vector<uint8_t> alternating = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
    // Kind 0 splits 0x3A into its nibbles 0x0A and 0x03, and kind 1 keeps the low nibble of 0xF7.
    // Kind 5 packs 0xFC 0x0F 0xC0 into the six-bit groups 0x3F, 0, 0x3F, 0 and clips 0xFF to 31
    // and 63. Kind 9 is unknown and yields a command packet with instruction 0.
    const Case cases[] = {
        {0, {0x3A}, kCDG_MemoryPreset, {0x0A, 0x03}},
        {1, {0xF7}, kCDG_BorderPreset, {0x07, 0}},
        {2, alternating, kCDG_LoadClutLow, {0x3F, 0x30, 0x03, 0x3F, 0x00, 0x0F, 0x3C, 0x00}},
        {3, {0x04, 0x10, 0x41}, kCDG_LoadClutHigh, {0x01, 0x01, 0x01, 0x01}},
        {5,
         {0x21, 0xFF, 0xFF, 0xFC, 0x0F, 0xC0},
         kCDG_TileBlockXOR,
         {1, 2, 31, 63, 0x3F, 0x00, 0x3F, 0x00, 0}},
        {6, {0x11, 0x22, 0x33, 0x44, 0x55}, kCDG_ScrollPreset, {0x11, 0x22, 0x33, 0x44, 0}},
        {7, {0x01, 0x12, 0x2F}, kCDG_ScrollCopy, {0x01, 0x12, 0x2F, 0}},
        {9, {1, 2, 3}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Bytes in;
        CavsRecord(in, 0, c.kind, c.payload);
        CavsEnd(in);
        const Bytes out = Cdg(in);
        ASSERT_EQ(out.size(), 24u);
        const CDG_SubCode p = PacketAt(out, 0);
        EXPECT_EQ(p.command, kCDG_Command);
        EXPECT_EQ(p.instruction, c.instruction);
        for (size_t i = 0; i < c.data.size(); ++i) EXPECT_EQ(p.data[i], c.data[i]) << "data[" << i << "]";
    }
}

TEST(CAVS_ConvertTest, MarkedMemoryPresetsBecomeSixteenRepeats) {
    struct Case {
        const char* what;
        uint8_t followerKind, followerByte5;
        size_t packets;
    };
    for (const Case& c : {Case{"before a tile", 4, 0, 16}, Case{"before a border preset", 1, 0, 1},
                          Case{"before a marked record", 4, 0x7F, 1}}) {
        SCOPED_TRACE(c.what);
        Bytes in;
        // Byte 5 of a record is its third payload byte, and 0x7F there marks the memory preset.
        CavsRecord(in, 0, 0, {0x06, 0, 0x7F});
        CavsRecord(in, 0, c.followerKind, {0, 0, c.followerByte5});
        CavsEnd(in);
        const Bytes out = Cdg(in);
        // A marked preset before a tile repeats 16 times, with data[1] counting from 0 to 15.
        // Before a border preset or another marked record it stays one packet with repeat 0. The
        // follower's own packet accounts for the +1.
        ASSERT_EQ(out.size(), (c.packets + 1) * 24);
        for (size_t i = 0; i < c.packets; ++i) {
            EXPECT_EQ(PacketAt(out, i).instruction, kCDG_MemoryPreset);
            EXPECT_EQ(PacketAt(out, i).data[0], 6);
            EXPECT_EQ(PacketAt(out, i).data[1], c.packets == 16 ? i : 0u);
        }
    }
    // The last readable record's follower lies past the end: it counts as
    // neither a border preset nor marked.
    Bytes last;
    CavsRecord(last, 0, 0, {0x02, 0, 0x7F});
    // At 17 bytes the marked record is still read, but its follower would start past the end.
    last.resize(17);
    EXPECT_EQ(Cdg(last).size(), 16u * 24);
}

TEST(CAVS_ConvertTest, McgRecordsSwapTheirFirstWordsAndFillOnRepeatZero) {
    // MCG records carry the same fields rearranged: 0x7B makes a tile, 0x7F a memory preset, and
    // 0x70 is a kind that converts to instruction 0.
    Bytes in = McgHeader();
    McgRecord(in, 1, 0x7B, {0x21, 0x05, 0x09, 0xFC, 0x0F, 0xC0});
    McgRecord(in, 1, 0x7F, {0x15});
    McgRecord(in, 1, 0x7F, {0x03});
    McgRecord(in, 2, 0x7F, {0x04});
    McgRecord(in, 2, 0x70, {1});
    in.resize(in.size() + 8);
    const Bytes out = Mcg(in);
    // Sector 1 starts at packet 4: the tile, the preset with a repeat of 1,
    // a preset followed by a preset. The next, due in sector 2 (packet 8)
    // and followed by a record of another kind, fills 8 to 23; the unknown
    // kind follows at 24.
    ASSERT_EQ(out.size(), 25u * 24);
    const CDG_SubCode tile = PacketAt(out, 4);
    EXPECT_EQ(tile.instruction, kCDG_TileBlock);
    EXPECT_EQ((std::array<int, 6>{tile.data[0], tile.data[1], tile.data[2], tile.data[3], tile.data[4],
                                  tile.data[5]}),
              (std::array<int, 6>{1, 2, 5, 9, 0x3F, 0}));
    EXPECT_EQ(PacketAt(out, 5).data[0], 5);
    EXPECT_EQ(PacketAt(out, 5).data[1], 1);
    EXPECT_EQ(PacketAt(out, 6).data[1], 0);
    EXPECT_TRUE(IsZero(PacketAt(out, 7)));
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(PacketAt(out, 8 + i).data[0], 4);
        EXPECT_EQ(PacketAt(out, 8 + i).data[1], i);
    }
    EXPECT_EQ(PacketAt(out, 24).command, kCDG_Command);
    EXPECT_EQ(PacketAt(out, 24).instruction, 0);

    Bytes ended = McgHeader();
    // The MCG record at time 0xFFFF with payload 'C', 0, 0, 'A' ends the walk, so only the first
    // record's packet comes out.
    McgRecord(ended, 0, 0x7E, {3});
    McgRecord(ended, 0xFFFF, 0x7E, {'C', 0, 0, 'A'});
    McgRecord(ended, 0, 0x7E, {4});
    EXPECT_EQ(Mcg(ended).size(), 24u);
}

TEST(CAVS_ConvertTest, NcgFilesCarryEitherStreamOrPlainPackets) {
    Bytes cavs;
    CavsRecord(cavs, 0, 1, {5});
    // The record is followed by its 16-byte tail and a 20-byte trailer, with CAVS placed 13 bytes
    // from the end, where the trailer tag is looked for.
    cavs.resize(cavs.size() + 16 + 20);
    std::memcpy(cavs.data() + cavs.size() - 13, "CAVS", 4);
    // An NCG file here is a 32-byte header that starts with C, followed by the body.
    Bytes ncg(32, 'x');
    ncg[0] = 'C';
    ncg.insert(ncg.end(), cavs.begin(), cavs.end());

    Bytes body, out;
    // A body with the CAVS trailer is reported as a CDG stream and copied out whole.
    EXPECT_EQ(NCG_ConvertFormat(ncg, body), kCAVS_TypeCDG);
    EXPECT_EQ(body, cavs);
    NCG_Convert(ncg, out);
    EXPECT_EQ(out, Cdg(cavs));
    EXPECT_EQ(NCG_GetSize(ncg), out.size());

    Bytes raw = ncg;
    // With another tag in the trailer, the body counts as plain packets and passes through
    // unchanged.
    std::memcpy(raw.data() + raw.size() - 13, "NONE", 4);
    EXPECT_EQ(NCG_GetSize(raw), raw.size() - 32);
    NCG_Convert(raw, out);
    EXPECT_EQ(out, Bytes(raw.begin() + 32, raw.end()));

    Bytes notC = ncg;
    notC[0] = 'D';
    Bytes untouched = {1, 2, 3};
    // Without the leading C nothing is recognised, and the output vector is left as it was.
    EXPECT_EQ(NCG_ConvertFormat(notC, untouched), 0u);
    EXPECT_EQ(untouched, (Bytes{1, 2, 3}));
    out.clear();
    NCG_Convert(notC, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(NCG_GetSize(notC), 0u);
    // A file too short for its header has size 0.
    EXPECT_EQ(NCG_GetSize(Bytes{'C'}), 0u);

    // The dispatch by type code.
    Bytes viaType;
    CAVS_Convert(kCAVS_TypeNCG, ncg, viaType);
    EXPECT_EQ(viaType, Cdg(cavs));
    CAVS_Convert(kCAVS_TypeRaw, cavs, viaType);
    EXPECT_EQ(viaType, cavs);
    Bytes kept = {9};
    // A type code the dispatch does not handle leaves the output untouched and sizes to 0.
    CAVS_Convert(0x2E6D7033, cavs, kept);
    EXPECT_EQ(kept, Bytes{9});
    EXPECT_EQ(CAVS_GetSize(0x2E6D7033, cavs), 0u);
    EXPECT_EQ(CAVS_GetSize(kCAVS_TypeRaw, cavs), cavs.size());
    EXPECT_EQ(CAVS_GetSize(kCAVS_TypeMCG, McgHeader()), 0u);
}

TEST(CAVS_ConvertTest, SizesAgreeWithConversionsAndShortStreamsGiveNothing) {
    std::mt19937 random(7);
    for (size_t size = 0; size < 48; ++size) {
        Bytes in(size);
        // A third of the bytes are 0x7F, the marker byte, so marked presets turn up often. The
        // rest stay below 8, which keeps the kind bytes among 0 to 7.
        for (uint8_t& b : in) b = uint8_t(random() % 3 == 0 ? 0x7F : random() % 8);
        for (OSType type : {kCAVS_TypeCDG, kCAVS_TypeMCG, kCAVS_TypeNCG}) {
            Bytes out;
            CAVS_Convert(type, in, out);
            ASSERT_EQ(out.size(), CAVS_GetSize(type, in)) << size;
            // Up to 16 bytes, a CDG stream is nothing but its unread tail and an MCG stream at
            // most its header, so both give nothing. NCG is not checked here.
            if (size <= 16 && type != kCAVS_TypeNCG) {
                ASSERT_TRUE(out.empty()) << size;
            }
        }
    }
    for (int round = 0; round < 300; ++round) {
        Bytes in(size_t(random() % 2000));
        for (uint8_t& b : in) b = uint8_t(random() % 5 == 0 ? 0x7F : random() % 256);
        // Zeroing byte 1 of every 16-byte step caps each CAVS record's time at 255, which bounds
        // how long the output can grow.
        for (size_t o = 0; o + 1 < in.size(); o += 16) in[o + 1] = 0;
        ASSERT_EQ(Cdg(in).size(), CDG_GetSize(in));
        ASSERT_EQ(Mcg(in).size(), MCG_GetSize(in));
    }
}

TEST(CAVS_ConvertTest, TheCavsTrailerIsFoundInTheLastTwentyBytes) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const Bytes& bytes) {
        const std::string path = dir.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0);
        return ref;
    };
    Bytes trailer(40, 0);
    // The file is 40 bytes with CAVS at offset 27, inside the last twenty bytes.
    std::memcpy(trailer.data() + 27, "CAVS", 4);
    EXPECT_TRUE(CAVS_IsCDG(write("Song.cdg", trailer)));
    EXPECT_FALSE(CAVS_IsCDG(write("Plain.cdg", Bytes(40, 9))));
    // The 19-byte file holds the tag 13 bytes from its end too, but a file shorter than twenty
    // bytes is not taken as CAVS.
    EXPECT_FALSE(CAVS_IsCDG(write("Short.cdg", Bytes(trailer.end() - 19, trailer.end()))));
    FSRef gone = write("Gone.cdg", trailer);
    std::remove((dir.path().toStdString() + "/Gone.cdg").c_str());
    // A reference to a file that has been removed answers false.
    EXPECT_FALSE(CAVS_IsCDG(gone));
}

// A converted stream plays in ffmpeg as in our player.
TEST(CAVS_ConvertTest, AConvertedStreamPlaysInFfmpegAsInOurPlayer) {
    Bytes in;
    std::vector<uint8_t> clut(12);
    for (size_t i = 0; i < 12; ++i) clut[i] = uint8_t(0x5A ^ (i * 37));
    CavsRecord(in, 0, 2, clut);
    for (size_t i = 0; i < 12; ++i) clut[i] = uint8_t(0xC3 ^ (i * 11));
    CavsRecord(in, 0, 3, clut);
    CavsRecord(in, 1, 1, {0x03});
    // A border preset is followed by a marked memory preset, and that preset, followed by a tile,
    // repeats 16 times.
    CavsRecord(in, 1, 0, {0x03, 0, 0x7F});
    uint16_t t = 6;
    // There are sixty tiles from sector 6 on, three per sector; every fourth tile is an XOR tile.
    for (int i = 0; i < 60; ++i, t += uint16_t(i % 3 == 0)) {
        std::vector<uint8_t> tile = {uint8_t(i % 16 | (15 - i % 16) << 4), uint8_t(1 + i % 16),
                                     uint8_t(1 + (i * 7) % 48)};
        for (int k = 0; k < 9; ++k) tile.push_back(uint8_t(i * 29 + k * 53));
        CavsRecord(in, t, i % 4 == 3 ? 5 : 4, tile);
    }
    // A scroll copy and a scroll preset come next, then the end record and a CAVS trailer.
    CavsRecord(in, t, 7, {0, 0x20, 0x00});
    CavsRecord(in, t, 6, {9, 0x10, 0x10});
    CavsEnd(in);
    in.resize(in.size() + 20);
    std::memcpy(in.data() + in.size() - 13, "CAVS", 4);

    const Bytes out = Cdg(in);
    ASSERT_EQ(out.size() % 24, 0u);
    cdgtest::Packets packets(out.size() / 24);
    std::memcpy(packets.data(), out.data(), out.size());
    cdgtest::ExpectFramesOfFfmpeg(packets, "converted", false);
}

} // namespace
