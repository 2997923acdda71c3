// A CD+G picture the test decodes, shown by a song layer in a window's
// graphics view: its place and size in the view, the bars beside it in the
// border colour, the view's paint count and the view's helpers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QWindow>

#include "display/CdgTestSupport.h"
#include "display/ui/TestVideoWindow.h"
#include "support/TestHelpers.h"

using namespace cdgtest;

namespace {

// Colour table entries (LoadBothHalves).
constexpr uint8_t kRed = 1, kGreen = 2, kBlue = 3, kYellow = 4, kMagenta = 5;

std::array<uint8_t, 12> Solid() {
    std::array<uint8_t, 12> rows{};
    rows.fill(63);
    return rows;
}

class CGraphicsViewTest : public testing::Test {
protected:
    void SetUp() override { ShowAllChannels(); }
    void TearDown() override { DisplayHooks() = CDisplayHooks(); }

    static QImage Grab(TestVideoWindow& window) {
        QCoreApplication::processEvents();
        return window.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

void ShowAndWait(QWidget& window) {
    window.show();
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// Close enough: the video item scales the 1200 x 864 picture itself.
testing::AssertionResult Near(QRgb got, QRgb want) {
    if (std::abs(qRed(got) - qRed(want)) <= 8 && std::abs(qGreen(got) - qGreen(want)) <= 8 &&
        std::abs(qBlue(got) - qBlue(want)) <= 8)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << std::hex << got << " is not " << want;
}

constexpr QRgb kRGBRed = qRgb(255, 0, 0), kRGBGreen = qRgb(0, 255, 0), kRGBBlue = qRgb(0, 0, 255),
               kRGBYellow = qRgb(255, 255, 0), kRGBMagenta = qRgb(255, 0, 255);

} // namespace

TEST_F(CGraphicsViewTest, TheSongPictureFillsTheMiddleAndTheBarsTakeTheBorderColour) {
    TestVideoWindow window(1920, 1080);
    ShowAndWait(window);
    ASSERT_EQ(window.View()->size(), QSize(1920, 1080));
    CGraphicsPort* port = window.GetGraphicsPort();

    CGraphics g(nullptr);
    g.AddPort(port);
    // Yellow memory, a blue border; a red tile at the top-left of the shown
    // area (pixels 6..12, 12..24) and a green one at its bottom-right
    // (288..294, 192..204).
    Packets packets = LoadBothHalves();
    packets.push_back(MemoryPreset(kYellow, 0));
    packets.push_back(BorderPreset(kBlue));
    packets.push_back(Tile(1, 1, kRed, kRed, Solid()));
    packets.push_back(Tile(16, 48, kGreen, kGreen, Solid()));
    g.DrawRecords(packets, true);

    // 300 x 216 becomes 1500 x 1080 at x 210: five view pixels a CD+G pixel.
    EXPECT_EQ(port->GetGraphicBounds(), (Rect{0, 210, 1080, 1710}));
    QImage shot = Grab(window);
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    for (int x : {0, 100, 210, 1709, 1800, 1919})
        for (int y : {0, 540, 1079}) EXPECT_TRUE(Near(shot.pixel(x, y), kRGBBlue)) << "bar at " << x << "," << y;
    EXPECT_TRUE(Near(shot.pixel(225, 540), kRGBBlue)) << "the picture's own border band";
    EXPECT_TRUE(Near(shot.pixel(210 + 9 * 5, 18 * 5), kRGBRed));
    EXPECT_TRUE(Near(shot.pixel(210 + 291 * 5, 198 * 5), kRGBGreen));
    EXPECT_TRUE(Near(shot.pixel(960, 540), kRGBYellow));
    EXPECT_TRUE(Near(shot.pixel(210 + 4 * 5, 18 * 5), kRGBBlue)) << "left of the red tile: the band";
    EXPECT_TRUE(Near(shot.pixel(210 + 15 * 5, 18 * 5), kRGBYellow)) << "right of the red tile";

    // A border preset recolours the bars with the next picture.
    Packets magenta = {BorderPreset(kMagenta)};
    g.DrawRecords(magenta, true);
    shot = Grab(window);
    for (int x : {0, 210, 1709, 1919}) EXPECT_TRUE(Near(shot.pixel(x, 540), kRGBMagenta)) << "bar at " << x;
    EXPECT_TRUE(Near(shot.pixel(960, 540), kRGBYellow));

    // At half opacity the erase colour, and with it the bars, is half
    // transparent over the view's black.
    g.GetOverlay().SetOpacity(0.5f);
    EXPECT_EQ(g.GetOverlay().GetEraseColor().alpha, 0.5f);
    port->Erase(true);
    EXPECT_EQ(port->GetBackColor().alpha, 0.5f);
    shot = Grab(window);
    EXPECT_TRUE(Near(shot.pixel(100, 540), qRgb(128, 0, 128)));

    g.RemovePort(port);
}
