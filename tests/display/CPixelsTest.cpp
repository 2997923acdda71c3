// Pictures: storage by depth, the blit matrix, fills, scrolling, alpha and
// drawing into a context.

#include <gtest/gtest.h>

#include <QPainter>

#include "display/CPixels.h"
#include "display/ScCGContext.h"
#include "support/TestHelpers.h"

namespace {

// Takes the edges in left, top, right, bottom order but fills Rect's top, left, bottom, right
// fields, so R(2, 1, 8, 3) has left 2, top 1 and is 6 wide and 2 high.
Rect R(short left, short top, short right, short bottom) {
    return Rect{top, left, bottom, right};
}

// Reads a 4-bit pixel: two pixels share a byte, the even column in the high nibble and the odd one
// in the low, so x = 5 reads the low nibble of byte 2 of its row.
unsigned Index(const CPixels& pix, int x, int y) {
    const uint8_t byte = pix.GetBaseAddr()[y * pix.GetRowBytes() + x / 2];
    return (x & 1) ? byte & 15u : byte >> 4u;
}

// Writes one nibble and keeps its neighbour; index must be below 16, since for odd columns it is
// OR'd in without a mask.
void SetIndex(CPixels& pix, int x, int y, unsigned index) {
    uint8_t& byte = pix.GetBaseAddr()[y * pix.GetRowBytes() + x / 2];
    byte = (x & 1) ? uint8_t((byte & 0xF0) | index) : uint8_t((byte & 0x0F) | index << 4);
}

// Checks every byte up to byte_size, row padding included.
bool AllBytes(const CPixels& pix, uint8_t value) {
    for (size_t i = 0; i < pix.byte_size(); ++i)
        if (pix.GetBaseAddr()[i] != value) return false;
    return true;
}

// A 4-bit picture whose pixel (x, y) holds (x + y) % 16, palette entry i grey
// level i x 17.
CPixels Ramp4(short w, short h) {
    CPixels pix(R(0, 0, w, h), k4IndexedPixelFormat);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetIndex(pix, x, y, unsigned((x + y) % 16));
    // The 16-bit level i × 0x1111 reads back as i × 17 in 8 bits, so entry 15 is 0xFFFF, or 255,
    // and every entry is a different grey.
    for (short i = 0; i < 16; ++i)
        pix.GetPalette()[size_t(i)] = RGBColor{UInt16(i * 0x1111), UInt16(i * 0x1111), UInt16(i * 0x1111)};
    return pix;
}

// Channels follow position and seed; alpha is 255 minus seed % 7, so seeds 0 and 7 give opaque
// pictures and seed 3 gives 252.
CPixels Noise32(short w, short h, unsigned seed) {
    CPixels pix(R(0, 0, w, h), k32BitPixelFormat);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pix.setPixel(x, y,
                         qRgba(int((x * 31 + seed) % 256), int((y * 17 + seed) % 256), int((x * y) % 256),
                               255 - int(seed % 7)));
    return pix;
}

TEST(CPixelsTest, StorageByDepth) {
    struct Case {
        unsigned depth;
        short w, h;
        unsigned depthAnswered;
        SInt64 stride;
        size_t bytes;
    };
    // Stride follows depth: 4-bit packs two pixels a byte (300 gives 150), 32-bit takes 4 bytes
    // (300 gives 1200) and 128-bit 16 (10 gives 160); byte_size is stride times height, e.g. 150 ×
    // 216 = 32400.
    for (const Case& c : {Case{4, 300, 216, 4, 150, 32400}, Case{32, 300, 216, 32, 1200, 259200},
                          Case{128, 10, 3, 128, 160, 480}, Case{8, 12, 2, 8, 12, 24}}) {
        SCOPED_TRACE(c.depth);
        CPixels pix(R(0, 0, c.w, c.h), c.depth);
        EXPECT_EQ(pix.color_depth(), c.depthAnswered);
        EXPECT_EQ(pix.GetRowBytes(), c.stride);
        EXPECT_EQ(pix.byte_size(), c.bytes);
        EXPECT_EQ(pix.GetBounds(), R(0, 0, c.w, c.h));
        // Only the depths other than 8 are checked for zeroed pixels.
        if (c.depth != 8) {
            EXPECT_TRUE(AllBytes(pix, 0)) << "a new picture is zero";
        }
    }
    CPixels four(R(0, 0, 300, 216), k4IndexedPixelFormat);
    ASSERT_EQ(four.GetPalette().size(), 16);
    for (short i = 0; i < 16; ++i) EXPECT_EQ(four.GetPalette()[size_t(i)], (RGBColor{0, 0, 0}));
    // A new 4-bit palette holds sixteen black entries and counts one change.
    EXPECT_EQ(four.GetPalette().GetChangeCount(), 1);
}

TEST(CPixelsTest, RefusedRequestsRaiseTheirAssertions) {
    struct Case {
        const char* what;
        unsigned depth;
        bool cgB;
        const char* assertion;
        unsigned depthAnswered;
        size_t bytes;
    };
    // A refused request still yields a picture: an odd 4-bit width keeps depth 4 with 11 / 2 = 5
    // bytes a row, an unknown large depth becomes 128-bit with 11 × 16 × 4 bytes, and the other
    // refusals answer depth 0 with no bytes.
    const Case cases[] = {
        {"odd 4-bit width", 4, false, "(widthS & 0x01) == 0", 4, 5 * 4},
        {"no such depth", 2, false, "Assert Fail: 0,", 0, 0},
        {"layer picture", 32, true, "Assert Fail: 0,", 0, 0},
        {"8-bit layer picture", 8, true, "depthS == k32BitPixelFormat", 0, 0},
        {"unknown large depth", 200, false, "depthS == kFloatPixelFormat", 128, 11 * 4 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CPixels> pix;
        // Capture returns what was logged while the picture was built, which is where the
        // assertion text is looked for.
        const std::string log =
            Capture([&] { pix = std::make_unique<CPixels>(R(0, 0, 11, 4), c.depth, c.cgB); });
        EXPECT_NE(log.find(c.assertion), std::string::npos) << log;
        // The picture is used after each refusal, so construction must finish even when its
        // assertion fires.
        EXPECT_EQ(pix->color_depth(), c.depthAnswered);
        EXPECT_EQ(pix->byte_size(), c.bytes);
    }
}

TEST(CPixelsTest, FourBitToFourBitCopiesRowsOfBytes) {
    const CPixels src = Ramp4(20, 6);
    CPixels whole(R(0, 0, 20, 6), k4IndexedPixelFormat);
    // Blit with no rectangles copies the whole picture; equal sizes and depths make the bytes
    // identical.
    const_cast<CPixels&>(src).Blit(&whole);
    EXPECT_EQ(std::memcmp(whole.GetBaseAddr(), src.GetBaseAddr(), src.byte_size()), 0);

    CPixels part(R(0, 0, 20, 6), k4IndexedPixelFormat);
    // from moves by (+8, +3) to reach to; every left edge is even, so whole bytes line up.
    const Rect from = R(2, 1, 8, 3), to = R(10, 4, 16, 6);
    const_cast<CPixels&>(src).Blit(&part, &from, &to);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) {
            // to covers columns 10 to 15 of rows 4 and 5; everything else must stay 0.
            const bool inside = x >= 10 && x < 16 && y >= 4;
            EXPECT_EQ(Index(part, x, y), inside ? Index(src, x - 8, y - 3) : 0u) << x << ", " << y;
        }
}

TEST(CPixelsTest, FourBitToThirtyTwoGoesThroughThePaletteAtOddColumnsToo) {
    CPixels src = Ramp4(20, 4);
    CPixels dest(R(0, 0, 20, 4), k32BitPixelFormat);
    // The source starts at the odd column 3, a low nibble; destination x maps to source x − 2 and
    // row y to y + 1.
    const Rect from = R(3, 1, 10, 3), to = R(5, 0, 12, 2);
    src.Blit(&dest, &from, &to);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 12 && y < 2;
            // Each index goes through Ramp4's grey palette, so index 7 becomes level 119; pixels
            // outside to stay 0, fully transparent.
            const int level = inside ? int(Index(src, x - 2, y + 1)) * 17 : 0;
            EXPECT_EQ(dest.pixel(x, y), inside ? qRgba(level, level, level, 255) : 0u) << x << ", " << y;
        }
}

TEST(CPixelsTest, TheCdgPictureEnlargesByRepetitionOnlyIntoTheCdgSize) {
    CPixels src = Noise32(300, 216, 3);
    CPixels large(R(0, 0, 1200, 864), k32BitPixelFormat);
    // 300 × 216 into 1200 × 864 is exactly four times each way, so each source pixel fills a 4 × 4
    // block; the loop samples every fifth column and seventh row.
    src.Blit(&large);
    for (int y = 0; y < 864; y += 7)
        for (int x = 0; x < 1200; x += 5) ASSERT_EQ(large.pixel(x, y), src.pixel(x / 4, y / 4));
    EXPECT_EQ(large.pixel(1199, 863), src.pixel(299, 215));

    // Any other destination size is a scaled copy that replaces the image.
    CPixels other(R(0, 0, 1200, 900), k32BitPixelFormat);
    // 1200 × 900 is not four times 216 high, so the image is replaced by a scaled one and
    // GetBaseAddr and GetBounds must follow the new pixels.
    src.Blit(&other);
    EXPECT_EQ(other.width(), 1200);
    EXPECT_EQ(other.height(), 900);
    EXPECT_EQ(other.pixel(0, 0), src.pixel(0, 0));
    EXPECT_EQ(other.GetBaseAddr(), other.bits());
    EXPECT_EQ(other.GetBounds(), R(0, 0, 1200, 900));
}

TEST(CPixelsTest, ThirtyTwoBitCopiesAndFloatRoundTripsKeepEveryByte) {
    CPixels src = Noise32(37, 9, 11);
    // The copy must compare equal as an image while holding its own pixel memory.
    CPixels copy(src);
    EXPECT_EQ(static_cast<const QImage&>(copy), static_cast<const QImage&>(src));
    EXPECT_NE(copy.GetBaseAddr(), src.GetBaseAddr());

    CPixels floats(R(0, 0, 37, 9), kFloatPixelFormat);
    src.Blit(&floats);
    CPixels back(R(0, 0, 37, 9), k32BitPixelFormat);
    floats.Blit(&back);
    // Each channel goes through / 255 and x 255 truncated: exact for bytes.
    EXPECT_EQ(static_cast<const QImage&>(back), static_cast<const QImage&>(src));
}

// Rectangles reaching outside a picture are refused rather than read or
// written past its pixels; assigning a picture to itself keeps it.
TEST(CPixelsTest, CopiesStayInsideThePictures) {
    CPixels src = Ramp4(8, 4);
    CPixels dest(R(0, 0, 8, 4), k4IndexedPixelFormat);
    // outside reaches to column 12 and row 6 of an 8 × 4 source and wide starts at column −2 of
    // the destination; each Blit must log and write nothing.
    const Rect outside = R(4, 2, 12, 6), inside = R(0, 0, 8, 4);
    EXPECT_NE(Capture([&] { src.Blit(&dest, &outside, &inside); }).find("rectangles inside the pictures"),
              std::string::npos);
    CPixels deep(R(0, 0, 8, 4), k32BitPixelFormat);
    const Rect wide = R(-2, 0, 6, 4);
    EXPECT_NE(Capture([&] { src.Blit(&deep, &inside, &wide); }).find("rectangles inside the pictures"),
              std::string::npos);
    EXPECT_TRUE(AllBytes(dest, 0));
    EXPECT_EQ(deep.pixel(0, 0), 0u);

    CPixels& same = src;
    // Self-assignment must keep the pixels; (3, 2) of Ramp4 holds (3 + 2) % 16 = 5.
    src = same;
    EXPECT_EQ(Index(src, 3, 2), 5u);
}

TEST(CPixelsTest, EightBitCopiesDoNotShareThePixels) {
    CPixels src(R(0, 0, 8, 2), k8IndexedPixelFormat);
    // Index 1 of a two-entry table fills every pixel; the copy must hold it in separate bits, and
    // GetBaseAddr must point at the same bits as constBits.
    src.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    src.fill(1);
    CPixels copy(src);
    EXPECT_EQ(copy.pixelIndex(3, 1), 1);
    EXPECT_NE(copy.constBits(), src.constBits());
    EXPECT_EQ(src.GetBaseAddr(), src.constBits());
}

TEST(CPixelsTest, ThirtyTwoToFourReducesToThePaletteOrRefusesUnalignedColumns) {
    CPixels four = Ramp4(16, 3);
    CPixels colours(R(0, 0, 16, 3), k32BitPixelFormat);
    // Sixteen columns of Ramp4 use all sixteen distinct greys, so reducing the colours back to the
    // same palette must restore every byte.
    four.Blit(&colours);
    CPixels back(R(0, 0, 16, 3), k4IndexedPixelFormat);
    back.GetPalette() = four.GetPalette();
    colours.Blit(&back);
    EXPECT_EQ(std::memcmp(back.GetBaseAddr(), four.GetBaseAddr(), four.byte_size()), 0);

    CPixels untouched(R(0, 0, 16, 3), k4IndexedPixelFormat);
    // Left edge 1 is an odd column, half a byte, which the 32-to-4 path refuses, leaving the
    // destination zero.
    const Rect odd = R(1, 0, 5, 3);
    const std::string log = Capture([&] { colours.Blit(&untouched, &odd, &odd); });
    EXPECT_NE(log.find("dstDepth != k4IndexedPixelFormat"), std::string::npos) << log;
    EXPECT_TRUE(AllBytes(untouched, 0));
}

TEST(CPixelsTest, FloatToFloatIsRefused) {
    CPixels a(R(0, 0, 2, 2), kFloatPixelFormat), b(R(0, 0, 2, 2), kFloatPixelFormat);
    // With both pictures float, each side's depth assertion is logged.
    const std::string log = Capture([&] { a.Blit(&b); });
    EXPECT_NE(log.find("srcDepth != kFloatPixelFormat"), std::string::npos);
    EXPECT_NE(log.find("dstDepth != kFloatPixelFormat"), std::string::npos);

    // The pixel loop takes the float picture as the receiver, whichever way
    // the data flows.
    CPixels deep = Noise32(2, 2, 1);
    CP_DeepBlit32toF op;
    // Called on the 32-bit picture with the float one as destination, deep_blit logs both depth
    // assertions.
    const std::string wrongWay = Capture([&] { deep.deep_blit(&a, op); });
    EXPECT_NE(wrongWay.find("color_depth() == kFloatPixelFormat"), std::string::npos);
    EXPECT_NE(wrongWay.find("destP->color_depth() == k32BitPixelFormat"), std::string::npos);
    // Called on the float picture, op carries data from deep into a, which the round trip through
    // back then confirms at (1, 1).
    a.deep_blit(&deep, op);
    CPixels back(R(0, 0, 2, 2), k32BitPixelFormat);
    CP_DeepBlitFto32 toBytes;
    a.deep_blit(&back, toBytes);
    EXPECT_EQ(back.pixel(1, 1), deep.pixel(1, 1));
}

// Fills cover the bytes that hold a rectangle's pixels; an odd edge takes the
// other pixel of its byte along.
TEST(CPixelsTest, FourBitFillsSetWholeBytes) {
    struct Case {
        Rect r;
        std::vector<int> filled; // pixels of row 0 that become 5
    };
    // Fills round outward to whole bytes: R(1, 0, 3, 1) covers pixels 1 and 2, in bytes 0 and 1,
    // so pixels 0 to 3 change; R(0, 0, 1, 1) takes pixel 1 along; zero width (4 to 4) or zero
    // height (row 1 to 1) fills nothing.
    const Case cases[] = {
        {R(1, 0, 4, 1), {0, 1, 2, 3}}, {R(1, 0, 3, 1), {0, 1, 2, 3}}, {R(2, 0, 4, 1), {2, 3}},
        {R(0, 0, 1, 1), {0, 1}},       {R(4, 0, 4, 1), {}},           {R(2, 1, 4, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r.left) + ".." + std::to_string(c.r.right));
        CPixels pix(R(0, 0, 8, 2), k4IndexedPixelFormat);
        pix.Fill(5, &c.r);
        for (int x = 0; x < 8; ++x) {
            const bool expected = std::find(c.filled.begin(), c.filled.end(), x) != c.filled.end();
            EXPECT_EQ(Index(pix, x, 0), expected ? 5u : 0u) << x;
            // Row 1 lies outside every rectangle and must stay 0.
            EXPECT_EQ(Index(pix, x, 1), 0u);
        }
    }
}

TEST(CPixelsTest, ColourFillsPickTheLastMatchingEntryOrFifteen) {
    CPixels pix(R(0, 0, 4, 1), k4IndexedPixelFormat);
    // Entries 3 and 9 share one colour; all others stay black.
    pix.GetPalette()[3] = RGBColor{0xFFFF, 0, 0};
    pix.GetPalette()[9] = RGBColor{0xFFFF, 0, 0};
    // A colour matching entries 3 and 9 fills with 9, the later one.
    pix.Fill(PlatColor32{0, 0, 255, 255});
    EXPECT_EQ(Index(pix, 0, 0), 9u);
    // No entry matches, so the fill falls back to 15.
    pix.Fill(RGBColor{0x1234, 0, 0});
    EXPECT_EQ(Index(pix, 3, 0), 15u);
    // clear(true) on a 4-bit picture fills with its last black entry, 15 here.
    pix.clear(true);
    EXPECT_EQ(Index(pix, 2, 0), 15u) << "black is entry 15, the last of the black ones";
    // ColorToIndex also answers the last match, 9, and −1 when nothing matches.
    EXPECT_EQ(pix.ColorToIndex(RGBColor{0xFFFF, 0, 0}), 9);
    EXPECT_EQ(pix.ColorToIndex(RGBColor{1, 2, 3}), -1);

    CPixels deep(R(0, 0, 3, 2), k32BitPixelFormat);
    // On a 32-bit picture clear(false) gives opaque black and clear(true) all zero, transparent.
    deep.clear(false);
    EXPECT_EQ(deep.pixel(2, 1), qRgba(0, 0, 0, 255));
    deep.clear(true);
    EXPECT_EQ(deep.pixel(2, 1), 0u);
    // On a 32-bit picture ColorToIndex answers 0 for black.
    EXPECT_EQ(deep.ColorToIndex(RGBColor{0, 0, 0}), 0);
}

TEST(CPixelsTest, AlphaOperations) {
    CPixels pix = Noise32(5, 5, 2);
    const CPixels before(pix);
    // Swizzle(true) leaves alpha 0 at (4, 4); Swizzle(false) restores every colour channel but
    // forces alpha to 255, whatever Noise32 set.
    pix.Swizzle(true);
    EXPECT_EQ(qAlpha(pix.pixel(4, 4)), 0);
    pix.Swizzle(false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pix.pixel(x, y), before.pixel(x, y) | 0xFF000000u);

    pix.setPixel(0, 0, qRgba(1, 2, 3, 255));
    pix.setPixel(1, 0, qRgba(1, 2, 3, 1));
    // Alpha times 0.5 is truncated: 255 gives 127 and 1 gives 0.
    pix.MulAlpha(0.5f);
    EXPECT_EQ(qAlpha(pix.pixel(0, 0)), 127);
    EXPECT_EQ(qAlpha(pix.pixel(1, 0)), 0);
    CPixels four(R(0, 0, 2, 2), k4IndexedPixelFormat);
    // MulAlpha asserts on any picture that is not 32-bit.
    EXPECT_NE(Capture([&] { four.MulAlpha(0.5f); }).find("color_depth() == k32BitPixelFormat"),
              std::string::npos);
}

TEST(CPixelsTest, ScrollingMovesContentAndFillsWithTheLastBlack) {
    CPixels pix = Ramp4(300, 216);
    const CPixels before(pix);
    // Point takes the vertical move first: {0, 6} shifts right by 6 columns and vacates columns 0
    // to 5.
    pix.Scroll(pix.GetBounds(), Point{0, 6});
    for (int y = 0; y < 216; y += 5) {
        for (int x = 0; x < 6; ++x) ASSERT_EQ(Index(pix, x, y), 0u) << "entry 0 is the palette's only black";
        for (int x = 6; x < 300; ++x) ASSERT_EQ(Index(pix, x, y), Index(before, x - 6, y));
    }
    // Without black the fill is 15; a move up and left by odd amounts takes
    // the general path.
    CPixels noBlack = Ramp4(20, 10);
    noBlack.GetPalette()[0] = RGBColor{1, 1, 1};
    const CPixels copy(noBlack);
    // {−3, −2} moves up 3 rows and left 2 columns, vacating columns 18 and 19 and rows 7 to 9;
    // pixel (x, y) then holds the old (x + 2, y + 3).
    noBlack.Scroll(noBlack.GetBounds(), Point{-3, -2});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool vacated = x >= 18 || y >= 7;
            EXPECT_EQ(Index(noBlack, x, y), vacated ? 15u : Index(copy, x + 2, y + 3)) << x << ", " << y;
        }

    // An odd move of a 4-bit picture goes pixel by pixel.
    CPixels odd = Ramp4(10, 2);
    odd.GetPalette()[0] = RGBColor{1, 1, 1};
    // A one-column move splits every byte; row 1 held x + 1 at column x, so afterwards column x
    // holds x and column 0 the fill 15.
    odd.Scroll(odd.GetBounds(), Point{0, 1});
    EXPECT_EQ(Index(odd, 0, 1), 15u);
    for (int x = 1; x < 10; ++x) EXPECT_EQ(Index(odd, x, 1), unsigned(x)) << x;

    CPixels deep = Noise32(10, 10, 1);
    const CPixels deepBefore(deep);
    // {3, 1} moves down 3 and right 1: row 0 is vacated and filled with transparent 0, and (5, 7)
    // holds the old (4, 4).
    deep.Scroll(deep.GetBounds(), Point{3, 1});
    EXPECT_EQ(deep.pixel(1, 0), 0u);
    EXPECT_EQ(deep.pixel(5, 7), deepBefore.pixel(4, 4));
    // A move of 40 rows is larger than the 10-row height, so nothing of the content survives.
    deep.Scroll(deep.GetBounds(), Point{0, 40});
    EXPECT_EQ(deep.pixel(9, 9), 0u);
}

TEST(CPixelsTest, StripsAnswerSubPicturesUpToAHundred) {
    CPixels strip(R(0, 0, 4, 4), k32BitPixelFormat);
    // Two hundred one-column sub-pictures; only indices up to 100 are answered.
    for (short i = 0; i < 200; ++i) strip.GetPicRects().push_back(R(i, 0, short(i + 1), 4));
    EXPECT_EQ(strip.GetIndPicRect(100), R(100, 0, 101, 4));
    Rect got{};
    // Index 101 logs its failure with the vector's size and answers an all-zero rectangle,
    // although the vector holds that entry.
    const std::string log = Capture([&] { got = strip.GetIndPicRect(101); });
    EXPECT_NE(log.find("Attempt to get CPixels index 101 from vector of size 200"), std::string::npos) << log;
    EXPECT_EQ(got, R(0, 0, 0, 0));
}

TEST(CPixelsTest, PreparingUnsharesAndChangesTheCacheKey) {
    CPixels pix = Noise32(4, 4, 5);
    // shared holds the same data as pix; CGPrep must give pix its own pixel memory, which changes
    // the cache key, and GetBaseAddr must follow the new bits.
    const QImage shared = pix;
    const qint64 key = pix.cacheKey();
    pix.CGPrep();
    EXPECT_NE(pix.cacheKey(), key);
    EXPECT_NE(pix.constBits(), shared.constBits());
    EXPECT_EQ(pix.GetBaseAddr(), pix.constBits());
}

// Drawing into a context: the tiles of a strip side by side, the first one
// moved left by the offset.
TEST(CPixelsTest, TileBlitLaysSubPictureZeroSideBySide) {
    // Column x of the strip has red x × 30, so each red value names the strip column it came from.
    CPixels strip(R(0, 0, 8, 2), k32BitPixelFormat);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y) strip.setPixel(x, y, qRgba(x * 30, 0, 0, 255));
    // Sub-picture 0 is columns 0 to 3, the tile laid side by side.
    strip.GetPicRects().push_back(R(0, 0, 4, 2));
    for (short offset : {short(0x7FFF), short(1)}) {
        SCOPED_TRACE(offset);
        CPixels target(R(0, 0, 11, 2), k32BitPixelFormat);
        {
            // The inner scope closes the context before target is read.
            ScCGContext ctx(target, false);
            strip.TileBlit(&ctx, offset, R(0, 0, 11, 2));
        }
        // 0x7FFF acts as no offset; offset 1 moves the tiling so column x shows strip column (x +
        // 1) % 4, e.g. x = 3 shows column 0.
        const int shift = offset == 0x7FFF ? 0 : offset;
        for (int x = 0; x < 11; ++x) EXPECT_EQ(qRed(target.pixel(x, 1)), ((x + shift) % 4) * 30) << x;
    }

    // A first sub-picture that ends at column 0 draws nothing rather than
    // repeat forever.
    CPixels empty(R(0, 0, 4, 2), k32BitPixelFormat);
    // The sub-picture's right edge is 0, so its width is 0.
    empty.GetPicRects().push_back(R(-4, 0, 0, 2));
    CPixels target(R(0, 0, 11, 2), k32BitPixelFormat);
    {
        ScCGContext ctx(target, false);
        empty.TileBlit(&ctx, 0x7FFF, R(0, 0, 11, 2));
    }
    EXPECT_EQ(target.pixel(5, 1), 0u);

    // A picture drawn into a context with its alpha multiplied first.
    CPixels half = Noise32(3, 3, 0);
    CPixels canvas(R(0, 0, 3, 3), k32BitPixelFormat);
    {
        ScCGContext ctx(canvas, false);
        // With the alpha flag set and factor 0, the picture's own alpha becomes 0 before drawing,
        // so canvas stays transparent.
        half.Blit(&ctx, nullptr, nullptr, true, 0.0f);
    }
    EXPECT_EQ(qAlpha(half.pixel(1, 1)), 0);
    EXPECT_EQ(canvas.pixel(1, 1), 0u);
}

} // namespace
