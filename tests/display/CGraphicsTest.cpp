// The CD+G player's own rules: instructions at their edges, the colour
// table and the border band, scroll offsets, the update rule, the
// enlargement and the layer's ports.

#include <gtest/gtest.h>

#include <cstring>

#include "display/CGraphicsPort.h"
#include "display/CQtVideoFile.h"
#include "display/CdgTestSupport.h"
#include "display/hqx.h"
#include "support/TestHelpers.h"

using namespace cdgtest;

namespace {

// A port that counts its invalidations instead of repainting, so a test can tell how often a layer
// asks the ports added to it to redraw.
class CountingPort : public CGraphicsPort {
public:
    void Invalidate() override { ++i_invalidations; }
    int i_invalidations = 0;
};

// The hooks set below are lambdas without captures, so they reach test state through these
// file-scope variables; the player reads the channel hook when it is constructed, so the mask must
// be set before each CGraphics is built.
uint16_t s_channels = 0xFFFF;
// Only the first test sets this; TearDown drops the videoFile hook, so later players see no movie.
CQtVideoFile* s_videoP = nullptr;

class CGraphicsTest : public testing::Test {
protected:
    // Each test starts with all 16 channels shown unless it lowers s_channels before building a
    // player.
    void SetUp() override {
        s_channels = 0xFFFF;
        DisplayHooks().graphicChannels = [](CSong*) { return s_channels; };
    }
    // Restoring default-constructed hooks keeps a hook set by one test, such as videoFile, out of
    // the next.
    void TearDown() override { DisplayHooks() = CDisplayHooks(); }

    // Unlike ExecuteRecords alone, this also brings the 32-bit picture up to date, as
    // ExecutingPacketsConvertsNothingUntilTheUpdate shows by comparing the two.
    static void Run(CGraphics& g, Packets packets) { g.DrawRecords(packets, false); }

    // The colour index of memory at (x, y).
    static unsigned Index(const CGraphics& g, int x, int y) {
        // Memory holds 4 bits per pixel, two pixels to a byte, with even x in the high nibble: for
        // x = 7, y = 2 the byte is at 2 * rowBytes + 3 and its low nibble is read.
        const CPixels& pix = *g.GetCDGPix();
        const uint8_t byte = pix.GetBaseAddr()[y * pix.GetRowBytes() + x / 2];
        return (x & 1) ? byte & 15u : byte >> 4u;
    }

    // Reads the converted 32-bit picture, which changes only on an update, whereas Index reads
    // memory directly.
    static QRgb ShownAt(const CGraphics& g, int x, int y) { return g.GetRGBPix()->pixel(x, y); }

    // Memory as indexes, row by row.
    static std::vector<unsigned> Indexes(const CGraphics& g) {
        // kW times kH entries in row order, so comparing two of these catches a change anywhere in
        // memory.
        std::vector<unsigned> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) out.push_back(Index(g, x, y));
        return out;
    }
};

TEST_F(CGraphicsTest, ANewPlayerIsBlackWithEverythingToDraw) {
    // 0x0021 has bits 0 and 5 set: channels 0 and 5.
    s_channels = 0x0021;
    CGraphics g(nullptr);
    // The whole picture starts dirty, so the first update draws everything.
    EXPECT_EQ(g.GetDirtyRect(), CGraphics::i_cdgR);
    EXPECT_EQ(g.GetHOffset(), 0);
    EXPECT_EQ(g.GetVOffset(), 0);
    EXPECT_EQ(g.GetBorderIndex(), 0);
    EXPECT_EQ(g.GetChannelMask(), 0x0021);
    for (short i = 0; i < 16; ++i) EXPECT_EQ(g.GetClutColor(i), (RGBColor{0, 0, 0}));
    // The enlarged picture is 4 times 300 x 216.
    EXPECT_EQ(g.GetHQXPix()->width(), 1200);
    EXPECT_EQ(g.GetHQXPix()->height(), 864);

    // A video song's player registers with its movie.
    CQtVideoFile video;
    // The pointer is set and the hook installed before the second player is built, because
    // registration with the movie happens in the constructor.
    s_videoP = &video;
    DisplayHooks().videoFile = [](CSong*) { return s_videoP; };
    CGraphics withVideo(nullptr);
    EXPECT_EQ(video.GetGraphics(), &withVideo);
}

TEST_F(CGraphicsTest, WithoutHooksOnlyChannelsZeroAndOneShow) {
    DisplayHooks() = CDisplayHooks();
    CGraphics g(nullptr);
    // Default hooks give mask 3, bits 0 and 1.
    EXPECT_EQ(g.GetChannelMask(), 3);
}

// Tiles at the edges of the grid and of the channel mask, as a table.
TEST_F(CGraphicsTest, TilesDrawInsideTheGridAndOnShownChannelsOnly) {
    struct Case {
        const char* what;
        uint8_t row, col;
        int channel;
        uint16_t mask;
        bool drawn;
        // A tile at row r, column c covers 6 x 12 pixels from (c * 6, r * 12): row 17, column 49
        // gives (294, 204), row 4, column 4 gives (24, 48).
        int x, y; // a pixel of the tile when drawn
    };
    // Rows stop at 17 and columns at 49, so 18 and 50 draw nothing; with the extra bits 0x20 and
    // 0x40 set, 49 and 113 still land on row 17 and column 49; mask 0x8000 is bit 15, showing only
    // channel 15.
    const Case cases[] = {
        {"bottom-right tile", 17, 49, 0, 0xFFFF, true, 294, 204},
        {"row 18", 18, 3, 0, 0xFFFF, false, 0, 0},
        {"column 50", 3, 50, 0, 0xFFFF, false, 0, 0},
        {"row and column through their masks", 0x20 | 17, 0x40 | 49, 0, 0xFFFF, true, 294, 204},
        {"channel 5 shown", 4, 4, 5, 0x0021, true, 24, 48},
        {"channel 5 hidden", 4, 4, 5, 0x0003, false, 0, 0},
        {"channel 15 shown", 4, 4, 15, 0x8000, true, 24, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_channels = c.mask;
        CGraphics g(nullptr);
        const std::vector<unsigned> before = Indexes(g);
        // Every row byte is 63, all six bits set, so each pixel of the tile takes colour one,
        // index 9.
        Run(g,
            {Tile(c.row, c.col, 0, 9, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63}, false, c.channel)});
        if (!c.drawn) {
            EXPECT_EQ(Indexes(g), before);
            continue;
        }
        for (int y = c.y; y < c.y + 12; ++y)
            for (int x = c.x; x < c.x + 6; ++x) ASSERT_EQ(Index(g, x, y), 9u) << x << ", " << y;
        // The pixel just left of the tile stays 0, proving the draw does not spill past its 6
        // columns.
        EXPECT_EQ(Index(g, c.x - 1, c.y), 0u);
    }
}

TEST_F(CGraphicsTest, TilePixelsTakeColourOneWhereTheirBitIsSetAndXorTheOldIndex) {
    CGraphics g(nullptr);
    // Row 0: 100000 (bit 5 leftmost), row 1: 000001, the rest 010101.
    std::array<uint8_t, 12> rows{};
    rows.fill(0x15);
    rows[0] = 0x20, rows[1] = 0x01;
    Run(g, {Tile(2, 3, 4, 10, rows)});
    // Tile row 2, column 3 starts at x = 3 * 6 and y = 2 * 12.
    const int left = 18, top = 24;
    EXPECT_EQ(Index(g, left, top), 10u);
    EXPECT_EQ(Index(g, left + 1, top), 4u);
    EXPECT_EQ(Index(g, left + 5, top + 1), 10u);
    EXPECT_EQ(Index(g, left + 4, top + 1), 4u);
    EXPECT_EQ(Index(g, left + 1, top + 2), 10u);
    // With XOR, set bits combine the old index with colour one and clear bits with colour zero: 10
    // ^ 3 = 9 and 4 ^ 1 = 5.
    Run(g, {Tile(2, 3, 1, 3, rows, true)});
    EXPECT_EQ(Index(g, left, top), 10u ^ 3u);
    EXPECT_EQ(Index(g, left + 1, top), 4u ^ 1u);
}

// Executing alone changes memory and widens the changed rectangle; the
// 32-bit picture waits for the update.
TEST_F(CGraphicsTest, ExecutingPacketsConvertsNothingUntilTheUpdate) {
    CGraphics g(nullptr);
    // An empty run first settles the initial whole-picture redraw.
    Run(g, {});
    std::array<uint8_t, 12> rows{};
    rows.fill(63);
    Packets packets = {
        LoadClut(false, {{{0, 0, 0}, {15, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}),
        Tile(2, 3, 0, 1, rows)};
    g.ExecuteRecords(packets);
    EXPECT_EQ(Index(g, 18, 24), 1u);
    // The colour-table load in the same batch marks the whole picture changed; a tile alone marks
    // only its own rectangle, as shown below.
    EXPECT_EQ(g.GetDirtyRect(), CGraphics::i_cdgR);
    EXPECT_EQ(ShownAt(g, 18, 24) & 0xFFFFFFu, 0x000000u);
    Run(g, {});
    // Entry 1 was loaded as {15, 0, 0}, which widens to full red.
    EXPECT_EQ(ShownAt(g, 18, 24) & 0xFFFFFFu, 0xFF0000u);

    Packets tile = {Tile(5, 7, 0, 1, rows)};
    g.ExecuteRecords(tile);
    // Rect is top, left, bottom, right: tile row 5, column 7 covers y 60 to 72 and x 42 to 48.
    EXPECT_EQ(g.GetDirtyRect(), (Rect{60, 42, 72, 48}));
    EXPECT_EQ(ShownAt(g, 42, 60) & 0xFFFFFFu, 0x000000u);
    g.Update(false, false);
    EXPECT_EQ(ShownAt(g, 42, 60) & 0xFFFFFFu, 0xFF0000u);
    // The update converts the changed rectangle and then empties it.
    EXPECT_TRUE(QD_EmptyRect(g.GetDirtyRect()));
}

TEST_F(CGraphicsTest, MemoryPresetsFillOnlyWithoutARepeatCount) {
    CGraphics g(nullptr);
    // Offsets are set first so the preset's reset of them can be seen.
    Run(g, {Scroll(false, 0, 0, 3, 0, 7)});
    ASSERT_EQ(g.GetHOffset(), 3);
    // A non-zero repeat count makes the preset do nothing: memory and offsets stay as they were.
    Run(g, {MemoryPreset(6, 0x01)});
    EXPECT_EQ(Index(g, 150, 100), 0u);
    EXPECT_EQ(g.GetHOffset(), 3);
    // 0x10 still fills, so its set bit is not read as a repeat count.
    Run(g, {MemoryPreset(6, 0x10)});
    EXPECT_EQ(Index(g, 0, 0), 6u);
    EXPECT_EQ(Index(g, 299, 215), 6u);
    // A filling preset also resets both scroll offsets to 0.
    EXPECT_EQ(g.GetHOffset(), 0);
    EXPECT_EQ(g.GetVOffset(), 0);
}

TEST_F(CGraphicsTest, BorderPresetsPaintTheBandAndTheSameColourMarksNothing) {
    CGraphics g(nullptr);
    Run(g, LoadBothHalves());
    Run(g, {MemoryPreset(2, 0)});
    const QRgb green = qRgb(0, 255, 0);
    // Border index 0 is still black; (6, 12) is the first pixel inside the band and shows memory
    // index 2.
    EXPECT_EQ(ShownAt(g, 0, 0), qRgb(0, 0, 0)) << "the band shows the border colour, not memory";
    EXPECT_EQ(ShownAt(g, 6, 12), green);

    // The second byte plays no part.
    Run(g, {Packet(kCDG_BorderPreset, {3, 0x2A})});
    // The border preset writes its index into memory under the band, (0, 0), but not inside it,
    // (6, 12).
    EXPECT_EQ(g.GetBorderIndex(), 3);
    EXPECT_EQ(ShownAt(g, 299, 215), qRgb(0, 0, 255));
    EXPECT_EQ(ShownAt(g, 3, 100), qRgb(0, 0, 255));
    EXPECT_EQ(Index(g, 0, 0), 3u);
    EXPECT_EQ(Index(g, 6, 12), 2u);

    CDG_SubCode same = BorderPreset(3);
    g.CDG_DoBorderPreset(&same);
    // Presetting to the border index already in use marks nothing changed.
    EXPECT_TRUE(QD_EmptyRect(g.GetDirtyRect()));
    EXPECT_EQ(g.GetBorderColor(), (RGBColor{0, 0, 0xFFFF}));
}

TEST_F(CGraphicsTest, LoadingTheBorderColoursHalfRepaintsTheBandAtOnce) {
    CGraphics g(nullptr);
    Run(g, {BorderPreset(3)});
    const std::array<std::array<uint8_t, 3>, 8> grey{
        {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}}};
    CDG_SubCode high = LoadClut(true, grey);
    // Index 3 lies in the low half, entries 0 to 7, so loading the high half, entries 8 to 15,
    // leaves the band as it was.
    g.CDG_DoLoadClut(&high, 8);
    EXPECT_EQ(ShownAt(g, 0, 0), qRgb(0, 0, 0));
    CDG_SubCode low = LoadClut(false, grey);
    g.CDG_DoLoadClut(&low, 0);
    // Grey 5 widens to 5 * 17 = 0x55.
    EXPECT_EQ(ShownAt(g, 0, 0), qRgb(0x55, 0x55, 0x55)) << "repainted before any update";
    // The interior's index 0 also turned grey, but it waits for the update, unlike the band.
    EXPECT_EQ(ShownAt(g, 150, 100), qRgb(0, 0, 0));
}

TEST_F(CGraphicsTest, ColourTableEntriesWidenEachChannelBySeventeen) {
    CGraphics g(nullptr);
    Run(g, {LoadClut(true, {{{0, 1, 2},
                             {3, 4, 5},
                             {6, 7, 8},
                             {9, 10, 11},
                             {12, 13, 14},
                             {15, 0, 7},
                             {1, 1, 1},
                             {2, 2, 2}}})});
    // Each 4-bit channel is multiplied by 0x1111 (17 per byte): 1 becomes 0x1111, 15 becomes
    // 0xFFFF; the high-half load puts its first entry at index 8.
    EXPECT_EQ(g.GetClutColor(8), (RGBColor{0, 0x1111, 0x2222}));
    EXPECT_EQ(g.GetClutColor(13), (RGBColor{0xFFFF, 0, 0x7777}));
    EXPECT_EQ(g.GetClutColor(0), (RGBColor{0, 0, 0}));

    // The producer's palette loader: the same eight entries, counted only
    // when asked.
    CPalette palette(16);
    const SInt32 before = palette.GetChangeCount();
    CDG_SubCode packet = LoadClut(
        false, {{{15, 14, 13}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}}});
    // Offset 8 writes the eight entries to 8 to 15; the final flag decides whether the palette's
    // change count is raised.
    CDG_LoadPalette(&palette, 8, &packet, false);
    EXPECT_EQ(palette[8], (RGBColor{0xFFFF, 0xEEEE, 0xDDDD}));
    EXPECT_EQ(palette[15], (RGBColor{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(palette.GetChangeCount(), before);
    CDG_LoadPalette(&palette, 0, &packet, true);
    EXPECT_EQ(palette.GetChangeCount(), before + 1);
}

TEST_F(CGraphicsTest, InstructionsAreReadThroughSixBitsAndStoredBack) {
    CGraphics g(nullptr);
    Packets packets = {Tile(1, 1, 0, 7, Pattern(1))};
    // Only the low six bits of instruction and command are read: 0x46 and 0x49 act as 0x06 and
    // 0x09, and the masked instruction is written back into the packet.
    packets[0].instruction = 0x46;
    packets[0].command = 0x49;
    g.DrawRecords(packets, false);
    EXPECT_EQ(packets[0].instruction, 0x06);
    EXPECT_EQ(Index(g, 11, 12), 7u);

    // Other commands and instructions, and the transparent colour, change
    // nothing.
    const std::vector<unsigned> before = Indexes(g);
    // A transparent-colour definition, instructions 3 and 0, and a preset sent under command 8 all
    // leave memory unchanged.
    Packets ignored = {Packet(kCDG_DefineTransparent, {1, 2, 3}), Packet(3, {5, 5}), Packet(0, {9})};
    CDG_SubCode other = MemoryPreset(5, 0);
    other.command = 8;
    ignored.push_back(other);
    g.DrawRecords(ignored, false);
    EXPECT_EQ(Indexes(g), before);
}

TEST_F(CGraphicsTest, ScrollsMoveMemoryAndCopiesComeBackAround) {
    CGraphics g(nullptr);
    Run(g, LoadBothHalves());
    // All 900 tiles with varied colours and patterns, so any shift of memory shows in the
    // comparison.
    Packets mosaic;
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 50; ++col)
            mosaic.push_back(
                Tile(row, col, uint8_t((row + col) % 16), uint8_t((row * col) % 16), Pattern(row + col)));
    Run(g, mosaic);
    const std::vector<unsigned> original = Indexes(g);
    // The expected memory after moving by dx, dy with wrap-around: the pixel at (x, y) comes from
    // (x - dx, y - dy), taken modulo the picture size.
    const auto rotated = [&](int dx, int dy) {
        std::vector<unsigned> out(original.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out[size_t(y * kW + x)] = original[size_t(((y - dy + kH) % kH) * kW + (x - dx + kW) % kW)];
        return out;
    };

    // Each direction of the copy, both at once included, moves the whole
    // picture round; the reverse copy gives it back pixel for pixel.
    struct Case {
        int hc, vc, dx, dy;
    };
    // Horizontal command 1 moves right by 6 and 2 left by 6; vertical 1 moves down by 12 and 2 up
    // by 12; 3 - c swaps 1 and 2, giving the reverse copy.
    for (const Case c : {Case{1, 0, 6, 0}, Case{2, 0, -6, 0}, Case{0, 1, 0, 12}, Case{0, 2, 0, -12},
                         Case{1, 1, 6, 12}, Case{2, 1, -6, 12}, Case{1, 2, 6, -12}, Case{2, 2, -6, -12}}) {
        SCOPED_TRACE(std::to_string(c.hc) + ", " + std::to_string(c.vc));
        Run(g, {Scroll(true, 9, c.hc, 0, c.vc, 0)});
        EXPECT_EQ(Indexes(g), rotated(c.dx, c.dy));
        Run(g, {Scroll(true, 9, c.hc ? 3 - c.hc : 0, 0, c.vc ? 3 - c.vc : 0, 0)});
        EXPECT_EQ(Indexes(g), original);
    }

    // A preset fills what comes in with its colour.
    Run(g, {Scroll(false, 13, 2, 0, 1, 0)});
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(Index(g, 297, y), 13u);
        if (y >= 12) {
            EXPECT_EQ(Index(g, 0, y), original[size_t((y - 12) * kW + 6)]);
        }
    }
    EXPECT_EQ(Index(g, 100, 5), 13u);
}

// A tile drawn while the scroll offsets are not 0 shows where a redraw of
// the whole picture shows it: memory moved by the offsets.
TEST_F(CGraphicsTest, TilesDrawnWithOffsetsShowWhereAWholeRedrawPutsThem) {
    CGraphics g(nullptr);
    Run(g, LoadBothHalves());
    // Memory index 1 everywhere, then offsets 2 and 5.
    Run(g, {MemoryPreset(1, 0), Scroll(false, 0, 0, 2, 0, 5)});
    ASSERT_EQ(g.GetHOffset(), 2);
    ASSERT_EQ(g.GetVOffset(), 5);
    Run(g, {Tile(6, 20, 2, 3, Pattern(5))});
    const RGB partly = Shown(g);
    // Switching with the second argument true redraws the whole picture, so the partly updated
    // picture can be compared against it.
    g.SetUseHQX(false, true);
    EXPECT_EQ(FirstDifference(partly, Shown(g), CGraphics::i_cdgR), "");
    // Memory at (122, 77) shows at (120, 72).
    const uint8_t* at = &partly[size_t((72 * kW + 120) * 3)];
    const RGBColor expected = g.GetClutColor(short(Index(g, 122, 77)));
    // Table colours have 16-bit channels; the top byte is compared with the 8-bit picture.
    EXPECT_EQ(qRgb(at[0], at[1], at[2]), qRgb(expected.red >> 8, expected.green >> 8, expected.blue >> 8));
    // Memory there belongs to the tile, not the preset's index 1.
    EXPECT_NE(Index(g, 122, 77), 1u);
}

TEST_F(CGraphicsTest, AChangeOutsideWhatTheOffsetsShowIsKeptForLater) {
    CGraphics g(nullptr);
    // With a horizontal offset of 7, memory columns 0 to 5 fall outside what is shown.
    Run(g, {Scroll(false, 0, 0, 7, 0, 0)});
    CDG_SubCode tile = Tile(5, 0, 0, 4, Pattern(2));
    g.CDG_DoFont(&tile, false);
    g.Update(false, false);
    // The update cannot show this tile, so its rectangle stays dirty for a later update.
    EXPECT_EQ(g.GetDirtyRect(), CDG_RowColToRect(5, 0));
}

TEST_F(CGraphicsTest, WithoutHq4xEachPixelBecomesAFourByFourBlock) {
    CGraphics g(nullptr);
    g.SetUseHQX(false, false);
    Run(g, LoadBothHalves());
    Packets mosaic;
    for (int i = 0; i < 120; ++i)
        mosaic.push_back(Tile(i % 18, (i * 7) % 50, uint8_t(i % 16), uint8_t(15 - i % 16), Pattern(i)));
    Run(g, mosaic);
    const CPixels& small = *g.GetRGBPix();
    const CPixels& large = *g.GetHQXPix();
    for (int y = 0; y < 864; ++y)
        for (int x = 0; x < 1200; ++x)
            ASSERT_EQ(large.pixel(x, y), small.pixel(x / 4, y / 4)) << x << ", " << y;
}

TEST_F(CGraphicsTest, Hq4xKeepsFlatAreasFlatAndOpaqueAndSmoothsDiagonals) {
    CGraphics g(nullptr);
    Run(g, LoadBothHalves());
    // Index 5 in memory and border makes the whole picture magenta.
    Run(g, {MemoryPreset(5, 0), BorderPreset(5)});
    g.SetUseHQX(true, true);
    const CPixels& large = *g.GetHQXPix();
    const QRgb magenta = qRgba(255, 0, 255, 255);
    for (int y = 0; y < 864; ++y)
        for (int x = 0; x < 1200; ++x) ASSERT_EQ(large.pixel(x, y), magenta) << x << ", " << y;

    // A staircase: the blocks along its diagonal take blends of both colours
    // that repetition never makes; every pixel stays opaque.
    Packets steps;
    for (int r = 2; r < 8; ++r)
        steps.push_back(Tile(r, 10, 5, 7, {32, 48, 56, 60, 62, 63, 32, 48, 56, 60, 62, 63}));
    Run(g, steps);
    bool blended = false;
    for (int y = 0; y < 864; ++y)
        for (int x = 0; x < 1200; ++x) {
            const QRgb p = large.pixel(x, y);
            ASSERT_EQ(qAlpha(p), 255);
            // A pixel that is neither magenta nor white can come only from blending along the
            // diagonal.
            if (p != magenta && p != qRgba(255, 255, 255, 255)) blended = true;
        }
    EXPECT_TRUE(blended);
    EXPECT_EQ(qAlpha(g.GetRGBPix()->pixel(150, 100)), 255);
}

// Each picture enlarges only what its packets changed; what it shows must be,
// byte for byte, the whole 32-bit picture enlarged anew.
TEST_F(CGraphicsTest, EnlargingOnlyTheChangedPartShowsWhatAWholeEnlargementShows) {
    // Derives both colours and the pattern from one seed, so each tile differs from its
    // neighbours.
    const auto tile = [](int row, int col, int seed, bool xorB = false) {
        return Tile(row, col, uint8_t(seed % 16), uint8_t((seed * 5 + 3) % 16), Pattern(seed), xorB);
    };
    // One timer tick's packets each; neighbours drawn a tick apart, so a
    // tile's blocks must follow the neighbour that came after it.
    std::vector<Packets> ticks = {
        LoadBothHalves(),
        {MemoryPreset(1, 0), BorderPreset(2)},
        {tile(0, 0, 1), tile(17, 49, 2)},
        {tile(0, 1, 3)},
        {tile(1, 0, 4), tile(1, 1, 5)},
        {tile(8, 20, 6)},
        {tile(8, 21, 7)},
        {tile(9, 20, 8), tile(7, 19, 9)},
        {tile(8, 20, 10, true), tile(8, 21, 11, true)},
        {tile(16, 48, 12), tile(17, 48, 13, true)},
        {Scroll(false, 6, 1, 3, 2, 5)},
        {tile(8, 22, 14)},
        {tile(0, 10, 15), tile(17, 10, 16)},
        {tile(5, 0, 17), tile(5, 49, 18, true)},
        {Scroll(true, 0, 2, 5, 1, 9)},
        {tile(4, 4, 19, true)},
        {tile(4, 5, 20), tile(12, 40, 21)},
        {Scroll(true, 0, 0, 2, 2, 0), tile(3, 3, 22)},
        {tile(3, 4, 23, true)},
        {MemoryPreset(9, 0)},
        {tile(2, 2, 24), tile(2, 3, 25, true)},
        {BorderPreset(11), tile(10, 10, 26)},
        {tile(10, 11, 27)},
        {LoadClut(false, {{{1, 2, 3},
                           {4, 5, 6},
                           {7, 8, 9},
                           {10, 11, 12},
                           {13, 14, 15},
                           {15, 0, 0},
                           {0, 15, 0},
                           {0, 0, 15}}})},
        {tile(10, 12, 28, true), tile(11, 12, 29)},
        {Packet(kCDG_DefineTransparent, {3})},
        {tile(6, 30, 30)},
    };
    for (const bool hq4x : {false, true}) {
        SCOPED_TRACE(hq4x ? "hq4x" : "4 x 4 blocks");
        CGraphics g(nullptr);
        g.SetUseHQX(hq4x, false);
        for (size_t i = 0; i < ticks.size(); ++i) {
            // Half way the preference changes without a redraw: the next
            // tick, of two tiles, shows the whole picture the other way.
            if (i == 13) g.SetUseHQX(!g.GetUseHQX(), false);
            Run(g, ticks[i]);
            // The reference: a copy of the 32-bit picture, enlarged whole by the same route as the
            // current setting.
            CPixels small(*g.GetRGBPix());
            CPixels whole(CGraphics::i_hqxR, k32BitPixelFormat);
            if (g.GetUseHQX())
                CGraphics::Upscale(&small, &whole);
            else
                small.Blit(&whole);
            const CPixels& shown = *g.GetHQXPix();
            // Equal row lengths let each row's 1200 * 4 pixel bytes be compared directly, skipping
            // any padding beyond them.
            ASSERT_EQ(shown.GetRowBytes(), whole.GetRowBytes());
            for (int y = 0; y < 864; ++y)
                ASSERT_EQ(0, std::memcmp(shown.GetBaseAddr() + y * shown.GetRowBytes(),
                                         whole.GetBaseAddr() + y * whole.GetRowBytes(), 1200 * 4))
                    << "tick " << i << ", row " << y;
        }
    }
}

TEST_F(CGraphicsTest, SwitchingHq4xRedrawsAtOnce) {
    CGraphics g(nullptr);
    CountingPort port;
    g.AddPort(&port);
    Run(g, LoadBothHalves());
    Run(g, {MemoryPreset(3, 0), BorderPreset(3)});
    port.i_invalidations = 0;
    // The second argument true redraws at once and invalidates the port exactly once; (600, 400)
    // then shows index 3, blue.
    g.SetUseHQX(true, true);
    EXPECT_TRUE(g.GetUseHQX());
    EXPECT_EQ(port.i_invalidations, 1);
    EXPECT_EQ(g.GetHQXPix()->pixel(600, 400), qRgba(0, 0, 255, 255));
    g.RemovePort(&port);
}

TEST_F(CGraphicsTest, PresentingAWholeRedrawInvalidatesEveryPortOfTheLayer) {
    CGraphics g(nullptr);
    CountingPort first, second;
    g.AddPort(&first);
    g.AddPort(&second);
    // Adding the same port again changes nothing: two ports, and the first knows one overlay.
    g.AddPort(&first);
    EXPECT_EQ(g.GetOverlay().i_ports.size(), 2u);
    EXPECT_EQ(first.GetOverlays().size(), 1u);
    // Empties the changed rectangle so the next tile redraws only a part.
    g.Update(false, false);

    Packets tile = {Tile(3, 3, 1, 2, Pattern(3))};
    g.DrawRecords(tile, true);
    EXPECT_EQ(first.i_invalidations, 0) << "a part redrawn";
    Packets preset = {MemoryPreset(2, 0)};
    g.DrawRecords(preset, true);
    // A memory preset redraws everything, which invalidates each port of the layer.
    EXPECT_EQ(first.i_invalidations, 1);
    EXPECT_EQ(second.i_invalidations, 1);
    g.DrawNow(&first);
    EXPECT_EQ(first.i_invalidations, 2);
    g.Invalidate(false);
    // Counts are cumulative: the second port had 1 after the preset.
    EXPECT_EQ(second.i_invalidations, 3);

    g.RemovePort(&first);
    g.RemovePort(&second);
    EXPECT_EQ(g.GetOverlay().i_ports.size(), 0u);
    EXPECT_TRUE(first.GetOverlays().empty());
}

TEST_F(CGraphicsTest, ClearBlackensTableAndPicturesButKeepsOffsetsAndBorder) {
    CGraphics g(nullptr);
    Run(g, LoadBothHalves());
    Run(g, {MemoryPreset(7, 0), BorderPreset(4), Scroll(false, 0, 0, 1, 0, 2)});
    // Clear zeroes the table, memory and 32-bit picture, but leaves the border index and the
    // offsets as they were.
    g.Clear(false, false);
    EXPECT_EQ(g.GetClutColor(7), (RGBColor{0, 0, 0}));
    EXPECT_EQ(Index(g, 0, 0), 0u);
    EXPECT_EQ(Index(g, 150, 100), 0u);
    EXPECT_EQ(ShownAt(g, 150, 100), qRgb(0, 0, 0));
    EXPECT_EQ(g.GetBorderIndex(), 4);
    EXPECT_EQ(g.GetHOffset(), 1);
    EXPECT_EQ(g.GetDirtyRect(), CGraphics::i_cdgR) << "the next update redraws everything";
}

TEST_F(CGraphicsTest, TheSongLayerErasesWithTheBorderColourAtItsOpacity) {
    CGraphics g(nullptr);
    Run(g, LoadBothHalves());
    Run(g, {BorderPreset(1)});
    // Index 1 is red; the first field is alpha, which the layer's opacity sets, as the next step
    // shows.
    EXPECT_EQ(g.GetOverlay().GetEraseColor(), (RGBColorF{1.0f, 1.0f, 0.0f, 0.0f}));
    g.GetOverlay().SetOpacity(0.5f);
    EXPECT_EQ(g.GetOverlay().GetEraseColor().alpha, 0.5f);
    EXPECT_EQ(std::string(g.GetOverlay().GetTypeString().utf8_cstr()), "Song: ");
    // A layer value outside the known ones gets the fallback string.
    EXPECT_STREQ(CG_Overlay::TypeToString(OverlayLayer(8)), "wtf?");
}

} // namespace
