// The cdg_render tool: the picture at a time, from packets or from a CAVS
// record stream, and its refusals.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "display/CdgTestSupport.h"

using namespace cdgtest;

namespace {

// Runs the tool and answers its exit code, or −1 when it takes more than 60 s or does not exit
// normally; error output is kept only when err is given.
int Render(const QStringList& args, std::string* err = nullptr) {
    QProcess tool;
    tool.start(CDG_RENDER, args);
    if (!tool.waitForFinished(60000)) return -1;
    if (err) *err = tool.readAllStandardError().toStdString();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// Two pictures one second apart: a tile at packet 10, a preset and a tile
// at packet 400.
Packets TwoPictures() {
    // Two colour-table packets and a border preset, then empty packets pad to index 10, where the
    // tile goes; the preset and second tile land at 400 and 401, and the file ends at 500 packets.
    Packets p = LoadBothHalves();
    p.push_back(BorderPreset(6));
    p.resize(10);
    p.push_back(Tile(8, 20, 2, 5, Pattern(3)));
    p.resize(400);
    p.push_back(MemoryPreset(3, 0));
    p.push_back(Tile(1, 1, 4, 7, Pattern(4)));
    p.resize(500);
    return p;
}

// Plays the first count packets with every channel shown, then restores the default hooks so later
// tests see none of this.
RGB Expected(const Packets& packets, size_t count) {
    ShowAllChannels();
    CGraphics player(nullptr);
    Packets due(packets.begin(), packets.begin() + long(count));
    player.DrawRecords(due, false);
    DisplayHooks() = CDisplayHooks();
    return Shown(player);
}

// Reads the PNG back as rgb24 rows; a picture of any size but 300 × 216 answers empty.
RGB Read(const QString& path) {
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB888);
    RGB out(size_t(kW * kH * 3));
    if (image.width() != kW || image.height() != kH) return {};
    for (int y = 0; y < kH; ++y) std::copy_n(image.constScanLine(y), kW * 3, &out[size_t(y * kW * 3)]);
    return out;
}

TEST(CdgRenderTest, WritesThePictureShownAtATime) {
    QTemporaryDir dir;
    const Packets packets = TwoPictures();
    const QString cdg = dir.filePath("Song.cdg");
    WriteFile(cdg.toStdString(), packets);
    struct Case {
        const char* seconds;
        size_t packets;
    };
    // At 300 packets a second, time t shows the first floor(t × 300) + 1 packets: 0.02 s gives 7,
    // before the tile; 0.0334 s gives 11, the first tile; 1.34 s gives 403, past the preset and
    // second tile; 99 s lies past the end and gives all 500.
    for (const Case& c :
         {Case{"0.02", 7}, Case{"0.0334", 11}, Case{"1", 301}, Case{"1.34", 403}, Case{"99", 500}}) {
        SCOPED_TRACE(c.seconds);
        const QString png = dir.filePath("out.png");
        ASSERT_EQ(Render({cdg, c.seconds, png}), 0);
        const RGB got = Read(png);
        ASSERT_FALSE(got.empty());
        // The whole picture is compared, border band included.
        EXPECT_EQ(FirstDifference(got, Expected(packets, c.packets), CGraphics::i_cdgR), "");
    }
}

TEST(CdgRenderTest, ConvertsACavsStreamFirst) {
    QTemporaryDir dir;
    // Sector 0: the low colour table and a border preset; sector 3: a tile
    // block; then the end record and the trailer.
    std::vector<uint8_t> cavs(16 * 4, 0);
    cavs[2] = 2;
    for (int i = 0; i < 12; ++i) cavs[size_t(3 + i)] = i % 2 ? 0x00 : 0xFF;
    cavs[18] = 1, cavs[19] = 4;
    cavs[32] = 3, cavs[34] = 4, cavs[35] = 0x52, cavs[36] = 2, cavs[37] = 4;
    const uint8_t rows[3] = {0xFC, 0x0F, 0xC0};
    for (int i = 0; i < 9; ++i) cavs[size_t(38 + i)] = rows[i % 3];
    cavs[48] = cavs[49] = 0xFF, cavs[52] = 'C', cavs[53] = 'A';
    cavs.resize(cavs.size() + 20);
    std::memcpy(cavs.data() + cavs.size() - 13, "CAVS", 4);
    const QString path = dir.filePath("Cavs.cdg");
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(cavs.data()), std::streamsize(cavs.size()));

    // Entry 2 blue, entry 5 cyan, entry 4 (the border) yellow.
    Packets packets(13);
    packets[0] = Packet(kCDG_LoadClutLow, {0x3F, 0x30, 0x03, 0x3F, 0x00, 0x0F, 0x3C, 0x00, 0x3F, 0x30, 0x03,
                                           0x3F, 0x00, 0x0F, 0x3C, 0x00});
    packets[1] = BorderPreset(4);
    // Row 0 of the tile has all six bits set and row 1 none, so the rows alternate between colour
    // c1, entry 5, and c0, entry 2.
    packets[12] = Tile(2, 4, 2, 5, {0x3F, 0, 0x3F, 0, 0x3F, 0, 0x3F, 0, 0x3F, 0, 0x3F, 0});
    // The expected picture comes from the packets the stream is meant to become, all 13 due by 1
    // s.
    const RGB expected = Expected(packets, 13);
    ASSERT_EQ(Render({path, "1", dir.filePath("cavs.png")}), 0);
    EXPECT_EQ(FirstDifference(Read(dir.filePath("cavs.png")), expected, CGraphics::i_cdgR), "");
    // With 6 × 12 tiles, tile row 2, column 4 starts at pixel (24, 24); (24, 25) is in its second
    // row, which has no bits set, so it shows entry 2.
    const uint8_t* tile = &expected[size_t((25 * kW + 24) * 3)];
    EXPECT_EQ((std::array<int, 3>{tile[0], tile[1], tile[2]}), (std::array<int, 3>{0, 0, 255}))
        << "not all black";
    // Pixel (0, 0) lies in the border band, whose yellow entry 4 has full red.
    EXPECT_EQ(expected[0], 255);
}

TEST(CdgRenderTest, RefusesWhatItCannotDo) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("a.cdg").toStdString(), TwoPictures());
    std::string err;
    // An unreadable time gives exit code 1 and the usage text; a negative time and missing
    // arguments also give 1, a missing input file 2, and an output folder that does not exist 3.
    EXPECT_EQ(Render({dir.filePath("a.cdg"), "soon", dir.filePath("a.png")}, &err), 1);
    EXPECT_NE(err.find("usage: cdg_render"), std::string::npos);
    EXPECT_EQ(Render({dir.filePath("a.cdg"), "-1", dir.filePath("a.png")}), 1);
    EXPECT_EQ(Render({dir.filePath("a.cdg")}), 1);
    EXPECT_EQ(Render({dir.filePath("missing.cdg"), "1", dir.filePath("a.png")}), 2);
    EXPECT_EQ(Render({dir.filePath("a.cdg"), "1", dir.filePath("no/such/folder/a.png")}), 3);
}

} // namespace
