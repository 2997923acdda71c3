// The drawing context on 32-bit pictures: erasing, clearing, blending,
// drawing pictures with and without the smooth pre-scaling, the recorded
// translation and the opacity scope.

#include <gtest/gtest.h>

#include <QPainter>

#include "display/CPixels.h"
#include "display/QtToQD.h"
#include "display/ScCGContext.h"
#include "support/TestHelpers.h"

namespace {

Rect R(short left, short top, short right, short bottom) {
    return Rect{top, left, bottom, right};
}

// An opaque picture of one colour.
CPixels Filled(short w, short h, QRgb color) {
    CPixels pix(R(0, 0, w, h), k32BitPixelFormat);
    pix.fill(color);
    return pix;
}

// Columns alternately black and white: halving its width by taking every
// other column gives one pure colour, averaging gives grey.
CPixels Stripes(short w, short h) {
    CPixels pix(R(0, 0, w, h), k32BitPixelFormat);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pix.setPixel(x, y, (x & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return pix;
}

bool IsGrey(QRgb c) {
    return qRed(c) > 40 && qRed(c) < 215;
}

} // namespace

TEST(ScCGContextTest, EraseTypesFromMinusOneToThreeAndAnIllegalOne) {
    struct Case {
        int type;
        QRgb inside;     // what the erased rectangle holds after
        QColor brush;    // the fill colour left behind
        bool alert;      // the illegal type's assertion
    };
    const QColor red(255, 0, 0);
    const Case cases[] = {
        {-1, qRgb(0, 255, 0), red, false},
        {0, qRgb(0, 0, 0), Qt::black, false},
        {1, qRgb(255, 255, 255), Qt::white, false},
        {2, qRgb(0, 255, 0), red, false},
        {3, qRgba(0, 0, 0, 0), red, false},
        {7, qRgb(255, 0, 0), red, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CPixels pix = Filled(20, 20, qRgb(0, 255, 0));
        QColor brush;
        const std::string log = Capture([&] {
            ScCGContext ctx(pix, false);
            ctx.SetFillColor(RGBColorF{1.0f, 1.0f, 0.0f, 0.0f});
            const Rect r = R(5, 5, 15, 15);
            ctx.Erase(CG_EraseType(c.type), &r);
            brush = ctx.GetPainter()->brush().color();
        });
        EXPECT_EQ(pix.pixel(10, 10), c.inside);
        EXPECT_EQ(pix.pixel(2, 2), qRgb(0, 255, 0)) << "outside the rectangle";
        EXPECT_EQ(brush, c.brush);
        EXPECT_EQ(log.find("\"illegal erase type\" == NULL") != std::string::npos, c.alert);
    }
}

TEST(ScCGContextTest, EraseWithoutRectangleUsesTheGraphicBoundsBeforeTranslation) {
    // A fresh context has empty graphic bounds: nothing changes.
    CPixels pix = Filled(40, 40, qRgb(0, 255, 0));
    {
        ScCGContext ctx(pix, false);
        ctx.Erase(kCG_EraseWhite);
    }
    EXPECT_EQ(pix.pixel(0, 0), qRgb(0, 255, 0));

    // Two translations inside a state scope: the painter keeps (20, 10), the
    // recorded origin returns to (0, 0), so the bounds land where the
    // painter now puts them.
    CPixels moved = Filled(40, 40, qRgb(0, 255, 0));
    {
        ScCGContext ctx(moved, false);
        ctx.SetGraphicBounds(R(0, 0, 10, 10));
        {
            ScCGState state(ctx);
            ctx.Translate(10, 5);
            ctx.Translate(10, 5);
            EXPECT_EQ(ctx.GetOrigin(), (Point{10, 20}));
        }
        EXPECT_EQ(ctx.GetOrigin(), (Point{0, 0}));
        ctx.Erase(kCG_EraseWhite);
    }
    EXPECT_EQ(moved.pixel(25, 15), qRgb(255, 255, 255));
    EXPECT_EQ(moved.pixel(5, 5), qRgb(0, 255, 0));

    // Without the scope the recorded origin cancels the translation.
    CPixels kept = Filled(40, 40, qRgb(0, 255, 0));
    {
        ScCGContext ctx(kept, false);
        ctx.SetGraphicBounds(R(0, 0, 10, 10));
        ctx.Translate(20, 10);
        ctx.Erase(kCG_EraseWhite);
    }
    EXPECT_EQ(kept.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(kept.pixel(25, 15), qRgb(0, 255, 0));
}

TEST(ScCGContextTest, ClearRectLeavesTransparencyAndTheCompositionMode) {
    CPixels pix = Filled(20, 20, qRgb(0, 0, 255));
    QPainter painter(&pix);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    {
        ScCGContext ctx(&painter);
        ctx.ClearRect(R(0, 0, 10, 20));
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceAtop);
    }
    // The borrowed painter stays open, its pen black as the context left it.
    ASSERT_TRUE(painter.isActive());
    EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    EXPECT_EQ(painter.pen().widthF(), 2.0);
    EXPECT_EQ(painter.pen().capStyle(), Qt::RoundCap);
    EXPECT_EQ(painter.pen().joinStyle(), Qt::RoundJoin);
    painter.end();
    EXPECT_EQ(pix.pixel(5, 5), qRgba(0, 0, 0, 0));
    EXPECT_EQ(pix.pixel(15, 5), qRgb(0, 0, 255));
}

TEST(ScCGContextTest, BlendRectTintsWhatIsOpaqueAndKeepsTheMode) {
    // The left half opaque red, the right half transparent.
    CPixels pix(R(0, 0, 20, 10), k32BitPixelFormat);
    pix.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) pix.setPixel(x, y, qRgb(255, 0, 0));
    ScCGContext ctx(pix, false);
    ctx.BlendRect(R(0, 0, 20, 10), RGBColorF{0.5f, 1.0f, 1.0f, 1.0f}, QPainter::CompositionMode_SourceAtop);
    EXPECT_EQ(ctx.GetPainter()->compositionMode(), QPainter::CompositionMode_SourceAtop);
    ctx.GetPainter()->end();
    const QRgb tinted = pix.pixel(5, 5);
    EXPECT_EQ(qAlpha(tinted), 255);
    EXPECT_NEAR(qRed(tinted), 255, 2);
    EXPECT_NEAR(qGreen(tinted), 127, 3);
    EXPECT_EQ(qAlpha(pix.pixel(15, 5)), 0);
}

TEST(ScCGContextTest, SuckSmoothScalesShrinksOtherThanHalvingBothSides) {
    struct Case {
        const char* what;
        Rect dst;
        bool crappyDirect;
        bool smoothed;
    };
    const Case cases[] = {
        {"600 x 432 into 300 x 216 (a quarter of the area)", R(0, 0, 300, 216), false, false},
        {"600 x 432 into 299 x 216", R(0, 0, 299, 216), false, true},
        {"600 x 432 into 299 x 216 while drawing directly", R(0, 0, 299, 216), true, false},
        {"600 x 432 into 1200 x 864 (the painter scales up)", R(0, 0, 1200, 864), false, false},
    };
    CPixels source = Stripes(600, 432);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPixels target = Filled(1200, 864, qRgb(255, 0, 0));
        ScCGContext::s_blit_crappy_directB = c.crappyDirect;
        {
            ScCGContext ctx(target, false);
            ctx.Suck(&source, &c.dst, nullptr);
        }
        ScCGContext::s_blit_crappy_directB = false;
        EXPECT_EQ(IsGrey(target.pixel(100, 100)), c.smoothed);
        EXPECT_NE(target.pixel(c.dst.right - 1, 100), qRgb(255, 0, 0)) << "drawn up to the right edge";
        if (c.dst.right < 1200) {
            EXPECT_EQ(target.pixel(c.dst.right, 100), qRgb(255, 0, 0)) << "and no further";
        }
    }
}

TEST(ScCGContextTest, SuckOnTheSmoothPathDrawsTheWholePicture) {
    // The left half red, the right half blue; the source asks for the left
    // half only, which is more than four times the destination's area.
    CPixels source = Filled(600, 432, qRgb(255, 0, 0));
    for (int y = 0; y < 432; ++y)
        for (int x = 300; x < 600; ++x) source.setPixel(x, y, qRgb(0, 0, 255));
    const Rect leftHalf = R(0, 0, 300, 432);

    CPixels smoothed = Filled(150, 100, qRgb(0, 0, 0));
    {
        ScCGContext ctx(smoothed, false);
        const Rect dst = R(0, 0, 149, 100);
        ctx.Suck(&source, &dst, &leftHalf);
    }
    EXPECT_EQ(smoothed.pixel(140, 50), qRgb(0, 0, 255));

    // Drawn directly, the source rectangle holds.
    CPixels direct = Filled(300, 432, qRgb(0, 0, 0));
    {
        ScCGContext ctx(direct, false);
        const Rect dst = R(0, 0, 300, 432);
        ctx.Suck(&source, &dst, &leftHalf);
    }
    EXPECT_EQ(direct.pixel(290, 50), qRgb(255, 0, 0));
}

TEST(ScCGContextTest, OpacityScopeCompositesWhatIsDrawnAtItsOpacity) {
    CPixels pix = Filled(40, 40, qRgb(0, 0, 0));
    {
        ScCGContext ctx(pix, false);
        {
            ScCGOpacity faded(ctx, 0.5f);
            ASSERT_NE(faded.GetDraw(), &ctx);
            faded.GetDraw()->SetFillColor(RGBColor{0xFFFF, 0xFFFF, 0xFFFF}, 1.0f);
            faded.GetDraw()->FillRect(R(0, 0, 20, 40));
        }
    }
    EXPECT_NEAR(qRed(pix.pixel(10, 10)), 127, 2);
    EXPECT_EQ(pix.pixel(30, 10), qRgb(0, 0, 0));
}

TEST(ScCGContextTest, ColourHelpers) {
    EXPECT_EQ(RGBColorFromByte(255, 128, 0), (RGBColor{65535, 32896, 0}));
    EXPECT_EQ(RGBColorFromFloat(1.0f, 0.5f, 0.0f), (RGBColor{65535, 32767, 0}));
    EXPECT_TRUE(RGBColorIsBlack(RGBColor{0, 0, 0}));
    EXPECT_FALSE(RGBColorIsBlack(RGBColor{0, 0, 1}));
    EXPECT_TRUE(EqualSizeRect(R(0, 0, 10, 20), R(5, 7, 15, 27)));
    EXPECT_FALSE(EqualSizeRect(R(0, 0, 10, 20), R(0, 0, 10, 21)));
    const CCGColor c(RGBColor{0xFFFF, 0, 0}, 0.25f);
    EXPECT_EQ(c.red, 1.0f);
    EXPECT_EQ(c.alpha, 0.25f);
}
