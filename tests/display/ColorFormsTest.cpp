// The colour forms and their conversions, the CD+G colour encodings and the
// Qt geometry conversions.

#include <gtest/gtest.h>

#include <cmath>

#include "display/CDG_SubCode.h"
#include "display/QtToQD.h"
#include "display/RGBColorF.h"
#include "support/TestHelpers.h"

namespace {

TEST(ColorFormsTest, TextForms) {
    // The 48-bit text form is lowercase, starts with ff and takes each channel's high byte (0x0FFF
    // gives 0f, 0x8000 gives 80). The float form is uppercase after '#' and orders alpha, red,
    // green, blue, so red 0.5 truncates 127.5 to 7F.
    EXPECT_EQ(RGBConvert48ToHexStr(RGBColor{0x0FFF, 0x8000, 0xFFFF}), "ff0f80ff");
    EXPECT_EQ(RGBConvertFtoHexStr(RGBColorF{1.0f, 0.5f, 0.0f, 1.0f}), "#FF7F00FF");
    RGBColorF parsed{};
    const std::string log = Capture([&] { parsed = RGBConvertHexStrToF("#FF7F00FF"); });
    EXPECT_NE(log.find("Assert Fail: 0,"), std::string::npos);
    EXPECT_EQ(parsed, (RGBColorF{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(ColorFormsTest, IntegerForms) {
    const RGBColor c{0x12AB, 0x34CD, 0x56EF};
    // Narrowing keeps each channel's high byte and adds an opaque alpha, so 0x12AB, 0x34CD, 0x56EF
    // become 0xFF123456.
    const RGBColor32 c32 = RGBConvert48to32(c);
    EXPECT_EQ(RGBConvert32ToHex(c32), 0xFF123456u);
    const PlatColor32 plat = RGBConvert48toPlat(c);
    uint32_t native;
    // PlatColor32 stores blue, green, red, alpha in that order, so on a little-endian machine its
    // four bytes read as 0xAARRGGBB.
    std::memcpy(&native, &plat, 4);
    EXPECT_EQ(native, 0xFF123456u) << "a pixel reads as 0xAARRGGBB natively";
    // Widening repeats each byte, so 0x12 becomes 0x1212 and 32 -> 48 -> 32 returns every byte
    // unchanged.
    EXPECT_EQ(RGBConvert32to48(c32), (RGBColor{0x1212, 0x3434, 0x5656}));
    EXPECT_EQ(RGBConvertPlatTo48(plat), (RGBColor{0x1212, 0x3434, 0x5656}));
    const PlatColor32 swapped = RGBConvert32ToPlat(RGBColor32{1, 2, 3, 4});
    EXPECT_EQ((std::array<int, 4>{swapped.blue, swapped.green, swapped.red, swapped.alpha}),
              (std::array<int, 4>{4, 3, 2, 1}));
    // The hex-to-32 form keeps alpha 0x00 as given, while the hex-to-48 form drops alpha and
    // doubles each byte (AB becomes ABAB).
    EXPECT_EQ(RGBConvert32ToHex(RGBConvertHexTo32(0x00ABCDEF)), 0x00ABCDEFu) << "no alpha added";
    EXPECT_EQ(RGBConvertHexTo48(0x80ABCDEF), (RGBColor{0xABAB, 0xCDCD, 0xEFEF}));
    EXPECT_EQ(RGBConvert48ToHex(c), 0xFF123456u);
    // Twelve bits keep the top nibble of each channel and widen it by repetition: 0x0FFF gives 0,
    // 0x8000 gives 0x8888.
    EXPECT_EQ(RoundTripThru12(RGBColor{0x0FFF, 0x8000, 0xFFFF}), (RGBColor{0, 0x8888, 0xFFFF}));
    // The result puts 0xF in the top nibble, then red, green and blue nibbles: F, 1 and 0.
    EXPECT_EQ(RGBConvert48to12(RGBColor{0xFFFF, 0x1000, 0x0FFF}), 0xFF10);
    // Every byte survives 32 -> 48 -> 32.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(RGBConvert48to32(RGBConvert32to48(RGBColor32{0, UInt8(v), 0, 0})).red, v);
}

TEST(ColorFormsTest, FloatFormsClampOnlyTowardsSixteenBits) {
    struct Case {
        float in;
        UInt16 to48;
        UInt8 to32;
    };
    // For 16 bits the value is clamped and NaN becomes 0, so 0.5 gives trunc(32767.5) = 32767. For
    // 8 bits it wraps instead: 1.5 * 255 = 382 gives 126, and -0.2 * 255 = -51 gives 205.
    for (const Case& c : {Case{1.5f, 65535, 126}, Case{-0.2f, 0, 205}, Case{0.5f, 32767, 127},
                          Case{1.0f, 65535, 255}, Case{NAN, 0, 0}, Case{1e30f, 65535, 0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RGBConvertFto48(RGBColorF{1.0f, c.in, 0.0f, 0.0f}).red, c.to48);
        RGBColor32 out{};
        RGBConvertFto32(RGBColorF{1.0f, c.in, 0.0f, 0.0f}, &out);
        EXPECT_EQ(out.red, c.to32) << "no clamping: the low byte of trunc(x * 255)";
    }
    EXPECT_EQ(RGBConvert48toF(RGBColor{65535, 0, 32768}).blue, 32768.0f / 65535.0f);
    // Alpha 51 becomes 51 / 255 = 0.2; RGBColorF lists alpha first.
    EXPECT_EQ(RGBConvert32toF(PlatColor32{0, 0, 255, 51}), (RGBColorF{0.2f, 1.0f, 0.0f, 0.0f}));
    RGBColorF wild{-1.0f, 2.0f, 0.5f, 7.0f};
    RGBClampF(&wild);
    EXPECT_EQ(wild, (RGBColorF{0.0f, 1.0f, 0.5f, 1.0f}));
    EXPECT_TRUE(RGBColorF_IsBlack(RGBColorF{}));
    EXPECT_FALSE(RGBColorF_IsBlack(RGBColorF{0.5f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(RGBColorF_White(), RGBColorF_FromFloat(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(max3(1, 3, 2), 3);
    EXPECT_EQ(min3(1, -3, 2), -3);
}

// Float round trips through HSV and HSL are not exact, so channels are compared within 1e-5.
void ExpectNear(const RGBColorF& a, const RGBColorF& b) {
    EXPECT_NEAR(a.alpha, b.alpha, 1e-5);
    EXPECT_NEAR(a.red, b.red, 1e-5);
    EXPECT_NEAR(a.green, b.green, 1e-5);
    EXPECT_NEAR(a.blue, b.blue, 1e-5);
}

TEST(ColorFormsTest, HsvAndHslModels) {
    // Red is the maximum, so the hue is 0. Lightness is (1 + 0.5) / 2 = 0.75, and saturation is
    // 0.5 / (2 - 1.5) = 1.
    const HSLColorF hsl = RGBConvertToHSL(RGBColorF{0.25f, 1.0f, 0.5f, 0.5f});
    EXPECT_EQ(hsl.hue, 0.0f);
    EXPECT_EQ(hsl.lightness, 0.75f);
    EXPECT_EQ(hsl.saturation, 1.0f);
    EXPECT_EQ(hsl.alpha, 0.25f);
    ExpectNear(RGBConvertFromHSL(hsl), RGBColorF{0.25f, 1.0f, 0.5f, 0.5f});

    // A colour of each hue sector goes there and back.
    for (const RGBColorF c :
         {RGBColorF{1, 0.9f, 0.3f, 0.1f}, RGBColorF{1, 0.3f, 0.9f, 0.1f}, RGBColorF{1, 0.1f, 0.9f, 0.3f},
          RGBColorF{1, 0.1f, 0.3f, 0.9f}, RGBColorF{1, 0.3f, 0.1f, 0.9f}, RGBColorF{1, 0.9f, 0.1f, 0.3f},
          RGBColorF{0.5f, 0.4f, 0.4f, 0.4f}}) {
        ExpectNear(RGBConvertFromHSV(RGBConvertToHSV(c)), c);
        ExpectNear(RGBConvertFromHSL(RGBConvertToHSL(c)), c);
    }
    const HSVColorF green = RGBConvertToHSV(RGBColorF{1, 0, 1, 0});
    // Green as the only maximum puts the hue at 120.
    EXPECT_EQ(green.hue, 120.0f);
    EXPECT_EQ(RGBConvertToHSV(RGBColorF{1, 0, 0, 0}).value, 0.0f);

    // Hues past a turn come round; a hue of -60 or less has no sector.
    ExpectNear(RGBConvertFromHSV(HSVColorF{480.0f, 1.0f, 1.0f, 1.0f}),
               RGBConvertFromHSV(HSVColorF{120.0f, 1.0f, 1.0f, 1.0f}));
    ExpectNear(RGBConvertFromHSV(HSVColorF{-90.0f, 1.0f, 1.0f, 0.5f}), RGBColorF{0.5f, 0.0f, 0.0f, 0.0f});
    ExpectNear(RGBConvertFromHSV(HSVColorF{INFINITY, 1.0f, 1.0f, 1.0f}), RGBColorF{1.0f, 0.0f, 0.0f, 0.0f});
    // With zero saturation each channel equals the value, 0.6.
    ExpectNear(RGBConvertFromHSV(HSVColorF{0.0f, 0.0f, 0.6f, 1.0f}), RGBColorF{1.0f, 0.6f, 0.6f, 0.6f});
}

TEST(ColorFormsTest, LighteningMovesTowardsWhiteAndDarkeningTowardsBlack) {
    const RGBColorF red{0.5f, 0.8f, 0.2f, 0.2f};
    EXPECT_EQ(LightenColor(red, 0.0f), red);
    const RGBColorF lighter = LightenColor(red, 0.5f);
    // Lightening moves lightness a fraction of the way towards 1: L = 0.5 gives 0.5 + 0.5 * (1 -
    // 0.5) = 0.75.
    EXPECT_NEAR(RGBConvertToHSL(lighter).lightness, 0.5f + 0.5f * 0.5f, 1e-5);
    const float hue = RGBConvertToHSL(lighter).hue;
    // A hue near red can come back just under 360 instead of near 0, so the distance to either end
    // is checked.
    EXPECT_LT(std::min(hue, 360.0f - hue), 1e-3f) << hue;
    EXPECT_EQ(lighter.alpha, 0.5f);
    const RGBColorF darker = LightenColor(red, -0.5f);
    // Darkening scales each colour channel by 1 + amount and keeps alpha: 0.8 becomes 0.4 and 0.2
    // becomes 0.1.
    ExpectNear(darker, RGBColorF{0.5f, 0.4f, 0.1f, 0.1f});
    ExpectNear(LightenColor(RGBColorF{1, 0.4f, 0.4f, 0.4f}, -0.5f), RGBColorF{1, 0.2f, 0.2f, 0.2f});
}

TEST(ColorFormsTest, CdgTripletsHoldTwelveBits) {
    for (unsigned v = 0; v < 4096; ++v) {
        const CDG_ColorTriplet t = RGBConvert12toCDG(RGBColor12(v));
        // Each byte of a triplet holds six bits, so bits 7-6 stay clear for all 4096 values.
        ASSERT_EQ(t.first & 0xC0, 0);
        ASSERT_EQ(t.second & 0xC0, 0);
        // Decoding always sets the top nibble to 0xF.
        ASSERT_EQ(RGBConvertCDGTo12(t), RGBColor12(0xF000 | v));
        // Bits 7-6 play no part.
        ASSERT_EQ(RGBConvertCDGTo12(CDG_ColorTriplet{uint8_t(t.first | 0xC0), uint8_t(t.second | 0x80)}),
                  RGBColor12(0xF000 | v));
    }
    // Red in bits 5-2, green split over both bytes, blue in bits 3-0.
    EXPECT_EQ(RGBConvertCDGTo12(CDG_ColorTriplet{0x3C, 0x00}), 0xFF00);
    // Green's high two bits sit in bits 1-0 of the first byte and its low two bits in bits 5-4 of
    // the second.
    EXPECT_EQ(RGBConvertCDGTo12(CDG_ColorTriplet{0x03, 0x30}), 0xF0F0);
    EXPECT_EQ(RGBConvertCDGTo12(CDG_ColorTriplet{0x00, 0x0F}), 0xF00F);
    // Each nibble is repeated four times: 5 gives 0x5555 and A gives 0xAAAA.
    EXPECT_EQ(RGBConvert12to48(0xF05A), (RGBColor{0, 0x5555, 0xAAAA}));
    // Cells are 12 pixels high and 6 wide: row 17 starts at 204, column 49 at 294.
    EXPECT_EQ(CDG_RowColToRect(17, 49), (Rect{204, 294, 216, 300}));
}

TEST(ColorFormsTest, QtGeometry) {
    // Rect orders top, left, bottom, right, and its bottom and right are y + height and x + width.
    EXPECT_EQ(QtToQD(QRect(10, 20, 30, 40)), (Rect{20, 10, 60, 40}));
    EXPECT_EQ(QDToQt(Rect{20, 10, 60, 40}), QRect(10, 20, 30, 40));
    // The edges are floored and ceiled outwards, so 0.5 to 2.5 becomes 0 to 3.
    EXPECT_EQ(QtFToQD_Enclosing(QRectF(0.5, 0.5, 2.0, 2.0)), (Rect{0, 0, 3, 3}));
    // Each edge is rounded on its own: x 1.5 to 11.5 gives 2 to 12, and y 2.4 to 7.4 gives 2 to 7.
    EXPECT_EQ(QtFToQD_Round(QRectF(1.5, 2.4, 10.0, 5.0)), (Rect{2, 2, 7, 12}));
    EXPECT_EQ(QDToQtF(Rect{1, 2, 3, 5}), QRectF(2, 1, 3, 2));
    // Point puts the vertical coordinate first, so QPoint(3, 4) becomes {4, 3}.
    EXPECT_EQ(QtToQD(QPoint(3, 4)), (Point{4, 3}));
    EXPECT_EQ(QDToQt(Point{4, 3}), QPoint(3, 4));
    EXPECT_EQ(QtToQD(QSize(7, 8)), (Point{8, 7}));
    EXPECT_EQ(QDToQtSize(Point{8, 7}), QSize(7, 8));
    // These two only relabel, keeping width and height in Qt order.
    EXPECT_EQ(QSizeToPoint(QSize(7, 8)), QPoint(7, 8));
    EXPECT_EQ(QPointToSize(QPoint(7, 8)), QSize(7, 8));
    EXPECT_EQ(CGToQt(QtToCG(QRectF(1.5, 2.5, 3, 4))), QRectF(1.5, 2.5, 3, 4));
    const RGBColorF f{0.5f, 1.0f, 0.0f, 0.25f};
    // RGBColorF's first field becomes the QColor's alpha and its last becomes blue.
    const QColor q = QDToQt(f);
    EXPECT_NEAR(q.alphaF(), 0.5, 1e-4);
    EXPECT_NEAR(q.blueF(), 0.25, 1e-4);
    ExpectNear(QtToQD(q), f);
    QRect r(0, 0, 10, 10);
    // Every edge moves inwards, so the width loses 2 * 2 and the height loses 2 * 3.
    Qt_InsetRect(&r, 2, 3);
    EXPECT_EQ(r, QRect(2, 3, 6, 4));
    QRectF rf(0, 0, 10, 10);
    Qt_InsetRect(&rf, 1.5f, 2.0f);
    EXPECT_EQ(rf, QRectF(1.5, 2, 7, 6));
}

} // namespace
