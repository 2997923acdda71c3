// What a port answers without a window: the aspect-correct placement of its
// content, its name and bounds off-screen, drawing into its picture, and
// the video frames layers make of pictures.

#include <gtest/gtest.h>

#include <QVideoFrame>

#include <chrono>
#include <thread>

#include "display/CGraphicsPort.h"
#include "display/CPixels.h"
#include "display/QVideoFrame_fromImage.h"
#include "support/TestHelpers.h"

namespace {

Rect R(short left, short top, short right, short bottom) {
    return Rect{top, left, bottom, right};
}

std::string Text(const CGRect& r) {
    return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + " " + std::to_string(r.size.width) +
           "x" + std::to_string(r.size.height);
}

} // namespace

TEST(CGraphicsPortTest, PlacementKeepsTheAspectRatioCentredOnWholePixels) {
    struct Case {
        CGRect content;
        CGRect container;
        CGRect expected;
    };
    const Case cases[] = {
        // Bars left and right.
        {CGRectMake(0, 0, 300, 216), CGRectMake(0, 0, 1920, 1080), CGRectMake(210, 0, 1500, 1080)},
        {CGRectMake(0, 0, 640, 480), CGRectMake(0, 0, 1920, 1080), CGRectMake(240, 0, 1440, 1080)},
        // Bars above and below.
        {CGRectMake(0, 0, 1920, 1080), CGRectMake(0, 0, 640, 480), CGRectMake(0, 60, 640, 360)},
        // The same shape fills the container, whatever the content's origin.
        {CGRectMake(12, 6, 300, 216), CGRectMake(0, 0, 600, 432), CGRectMake(0, 0, 600, 432)},
        // The container's origin is not kept.
        {CGRectMake(0, 0, 300, 216), CGRectMake(50, 40, 600, 432), CGRectMake(0, 0, 600, 432)},
        // 694.4 wide at 153.3: both corners rounded.
        {CGRectMake(0, 0, 300, 216), CGRectMake(0, 0, 1001, 500), CGRectMake(153, 0, 695, 500)},
        // A content without height counts as square.
        {CGRectMake(0, 0, 300, 0), CGRectMake(0, 0, 400, 200), CGRectMake(100, 0, 200, 200)},
        // An empty container comes back as it is.
        {CGRectMake(0, 0, 300, 216), CGRectMake(5, 7, 0, 100), CGRectMake(5, 7, 0, 100)},
        {CGRectMake(0, 0, 300, 216), CGRectMake(5, 7, 100, -1), CGRectMake(5, 7, 100, -1)},
    };
    for (const Case& c : cases) {
        const CGRect got = GetRect_ScaledCorrectAspectRatioF(c.content, c.container);
        EXPECT_EQ(Text(got), Text(c.expected)) << Text(c.content) << " in " << Text(c.container);
    }
    EXPECT_EQ(GetRect_ScaledCorrectAspectRatio(R(0, 0, 300, 216), R(0, 0, 1920, 1080)), R(210, 0, 1710, 1080));
}

TEST(CGraphicsPortTest, AnOffscreenPortDrawsIntoItsPicture) {
    CPixels offscreen(R(0, 0, 600, 300), k32BitPixelFormat);
    offscreen.fill(qRgb(0, 0, 0));
    std::unique_ptr<CGraphicsPort> port;
    const std::string log = Capture([&] { port = std::make_unique<CGraphicsPort>(); });
    EXPECT_NE(log.find("i_windP0"), std::string::npos);
    port->Init(nullptr, &offscreen);
    EXPECT_EQ(port->GetGPName(), SuperString("Artwork"));
    EXPECT_EQ(Text(port->GetBoundsF()), Text(CGRectMake(0, 0, 600, 300)));
    // 300 x 216 fitted into 600 x 300: 416.7 wide, centred.
    EXPECT_EQ(port->GetGraphicBounds(), R(92, 0, 508, 300));

    CPixels red(R(0, 0, 300, 216), k32BitPixelFormat);
    red.fill(qRgb(255, 0, 0));
    // The picture is copied into the graphic bounds; a copy of another size
    // replaces the whole off-screen picture by the scaled picture.
    port->Suck(&red, nullptr, false, false);
    EXPECT_EQ(offscreen.width(), 416);
    EXPECT_EQ(offscreen.pixel(50, 150), qRgb(255, 0, 0));

    // Without a song layer, erasing only blackens the background colour.
    port->Erase(true);
    EXPECT_EQ(port->GetBackColor(), (RGBColorF{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(CGraphicsPortTest, FrameRateIsTheMeanOfTheLastFiveReadings) {
    std::unique_ptr<CGraphicsPort> port;
    Capture([&] { port = std::make_unique<CGraphicsPort>(); });
    // No paint since the last reading: 0, and no sample is kept.
    EXPECT_EQ(port->GetFPS(), 0.0f);
    port->i_frameCount = 1000000;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const float first = port->GetFPS();
    EXPECT_GT(first, 0.0f);
    EXPECT_EQ(port->i_frameCount, 0);
    // A reading with no paints between does not enter the mean.
    EXPECT_EQ(port->GetFPS(), 0.0f);
    port->i_frameCount = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const float second = port->GetFPS();
    EXPECT_LT(second, first) << "the mean of two readings, one much smaller";
    EXPECT_GT(second, first / 3);
}

TEST(CGraphicsPortTest, VideoFramesCarryThePicturesPixels) {
    CPixels pix(R(0, 0, 7, 3), k32BitPixelFormat);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) pix.setPixel(x, y, qRgba(x * 30, y * 80, 200, 255));
    QVideoFrame frame = QVideoFrame_fromImage(pix);
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.size(), QSize(7, 3));
    EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_BGRA8888);
    ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            const uchar* bgra = frame.bits(0) + y * frame.bytesPerLine(0) + x * 4;
            EXPECT_EQ(qRgba(bgra[2], bgra[1], bgra[0], bgra[3]), pix.pixel(x, y)) << x << "," << y;
        }
    frame.unmap();

    const QImage indexed = QImage(4, 4, QImage::Format_RGB888);
    EXPECT_TRUE(QVideoFrame_fromImage(indexed).isValid());
    EXPECT_FALSE(QVideoFrame_fromImage(QImage()).isValid());
}
