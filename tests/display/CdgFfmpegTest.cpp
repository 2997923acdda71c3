// The CD+G player against Debian's ffmpeg, frame by frame, on .cdg files
// written here: every instruction, every channel shown. Our CD+G memory
// (through the colour table) must equal ffmpeg's frame over the whole
// 300 x 216; our shown picture must equal it over the shown 288 x 192, and
// over the whole where the border band holds what memory holds there
// (elsewhere the band shows the border colour, by design).

#include <gtest/gtest.h>

#include "display/CdgTestSupport.h"

using namespace cdgtest;

namespace {

struct Scenario {
    const char* name;
    Packets packets;
    bool bandAgrees; // the border band of memory holds the border colour throughout
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// A picture of tiles in every tile row and column, every channel, both
// colours of each tile different.
Packets Mosaic() {
    Packets p = LoadBothHalves();
    p.push_back(MemoryPreset(4, 0));
    int seed = 0;
    for (int row = 0; row < 18; row += 1)
        for (int col = (row % 3); col < 50; col += 3, ++seed)
            p.push_back(Tile(row, col, uint8_t(seed % 16), uint8_t((seed * 5 + 3) % 16), Pattern(seed), false,
                             seed % 16));
    return p;
}

Packets Append(Packets p, const Packets& more) {
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

CDG_SubCode TopBitsSet(CDG_SubCode p) {
    p.command |= 0xC0;
    p.instruction |= 0x40;
    for (uint8_t& d : p.data) d |= 0xC0;
    return p;
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> s;
    s.push_back(
        {"memory_presets",
         Append(LoadBothHalves(), {MemoryPreset(3, 0), MemoryPreset(9, 1), MemoryPreset(9, 15),
                                   MemoryPreset(12, 0x10), MemoryPreset(0x35, 0), MemoryPreset(7, 0x21)}),
         false});
    s.push_back(
        {"border_presets",
         Append(LoadBothHalves(), {MemoryPreset(0, 0), BorderPreset(6), BorderPreset(9), BorderPreset(9),
                                   LoadClut(true, {{{1, 2, 3},
                                                    {4, 5, 6},
                                                    {7, 8, 9},
                                                    {10, 11, 12},
                                                    {13, 14, 15},
                                                    {15, 1, 1},
                                                    {1, 15, 1},
                                                    {1, 1, 15}}}),
                                   BorderPreset(0x33),
                                   LoadClut(false, {{{2, 2, 2},
                                                     {3, 3, 3},
                                                     {4, 4, 4},
                                                     {5, 5, 5},
                                                     {6, 6, 6},
                                                     {7, 7, 7},
                                                     {8, 8, 8},
                                                     {9, 9, 9}}})}),
         true});
    s.push_back({"palette_halves",
                 Append(Mosaic(), {LoadClut(false, {{{1, 1, 1},
                                                     {2, 3, 4},
                                                     {5, 6, 7},
                                                     {8, 9, 10},
                                                     {11, 12, 13},
                                                     {14, 15, 0},
                                                     {1, 0, 1},
                                                     {0, 1, 0}}}),
                                   LoadClut(true, {{{15, 14, 13},
                                                    {12, 11, 10},
                                                    {9, 8, 7},
                                                    {6, 5, 4},
                                                    {3, 2, 1},
                                                    {0, 15, 0},
                                                    {15, 0, 15},
                                                    {7, 7, 0}}})}),
                 false});
    {
        Packets tiles = Append(LoadBothHalves(), {MemoryPreset(1, 0)});
        for (int channel = 0; channel < 16; ++channel)
            tiles.push_back(Tile(1 + channel, 1 + 3 * channel, uint8_t(channel), uint8_t(15 - channel),
                                 Pattern(channel), false, channel));
        tiles = Append(tiles, {Tile(17, 49, 2, 3, Pattern(40)), Tile(0, 0, 5, 6, Pattern(41)),
                               Tile(17, 0, 7, 8, Pattern(42)), Tile(0, 49, 9, 10, Pattern(43)),
                               Tile(18, 5, 11, 12, Pattern(44)), Tile(5, 50, 11, 12, Pattern(45)),
                               TopBitsSet(Tile(9, 20, 13, 14, Pattern(46), false, 7)),
                               TopBitsSet(Tile(10, 21, 1, 2, Pattern(47), true, 3))});
        s.push_back({"normal_tiles", tiles, false});
    }
    {
        Packets tiles = Mosaic();
        for (int i = 0; i < 40; ++i)
            tiles.push_back(Tile((i * 7) % 18, (i * 11) % 50, uint8_t(i % 16), uint8_t((i * 3) % 16),
                                 Pattern(i + 7), true, (i * 5) % 16));
        tiles.push_back(Tile(17, 49, 15, 15, Pattern(99), true));
        s.push_back({"xor_tiles", tiles, false});
    }
    s.push_back({"transparent_colour",
                 Append(Mosaic(),
                        {Packet(kCDG_DefineTransparent, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
                         Tile(3, 3, 1, 2, Pattern(3)), Packet(kCDG_DefineTransparent, {0x3F, 0x3F})}),
                 false});
    // Both scrolls, offsets 0; fill colours of the preset change from one to
    // the next. A copy both ways at once over any picture is judged by the
    // player's own tests: ffmpeg brings the strip pushed out at one edge back
    // without the other direction's move, where the player moves the whole
    // picture twice. The two agree while the strips that come back around are
    // of one colour, as below.
    const std::vector<std::pair<int, int>> directions = {{1, 0}, {2, 0}, {0, 1}, {0, 2},
                                                         {1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (bool copyB : {false, true}) {
        Packets scroll = Mosaic();
        int fill = 2;
        for (const auto& d : directions) {
            if (copyB && d.first && d.second) continue;
            scroll.push_back(Scroll(copyB, uint8_t(fill++), d.first, 0, d.second, 0));
            scroll.push_back(Tile(9, 25, 3, 11, Pattern(fill)));
        }
        s.push_back({copyB ? "scroll_copy" : "scroll_preset", scroll, false});
    }
    {
        Packets diagonal = LoadBothHalves();
        int seed = 50;
        for (const auto& d : directions) {
            if (!d.first || !d.second) continue;
            // Tiles only within the border band, up to its inner corners: what
            // comes back around is of the preset colour.
            diagonal.push_back(MemoryPreset(uint8_t(seed % 16), 0));
            const int places[][2] = {{1, 1}, {1, 48}, {16, 1}, {16, 48}, {8, 20}, {9, 33}};
            for (const auto& [row, col] : places)
                diagonal.push_back(Tile(row, col, uint8_t((seed + row) % 16), uint8_t((seed * 3 + col) % 16),
                                        Pattern(seed + row + col), false, seed % 16));
            diagonal.push_back(Scroll(true, 0, d.first, 0, d.second, 0));
            ++seed;
        }
        s.push_back({"scroll_copy_diagonal", diagonal, false});
    }
    return s;
}

class CdgFfmpegTest : public testing::TestWithParam<Scenario> {};

TEST_P(CdgFfmpegTest, FramesEqualFfmpegs) {
    const Scenario& scenario = GetParam();
    // Spacing packets apart lets every instruction make a frame of its own.
    Packets spaced;
    for (const CDG_SubCode& p : scenario.packets) {
        spaced.push_back(p);
        spaced.push_back(CDG_SubCode());
    }
    ExpectFramesOfFfmpeg(spaced, scenario.name, scenario.bandAgrees);
}

INSTANTIATE_TEST_SUITE_P(Instructions, CdgFfmpegTest, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
