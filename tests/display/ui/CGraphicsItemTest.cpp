// Scene items: attaching and detaching, sizes from the view, mirroring,
// the video item's native size, and the pictures of pixmap layers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWindow>

#include "display/CGraphics.h"
#include "display/CPixels.h"
#include "display/DisplayHooks.h"
#include "display/QVideoFrame_fromImage.h"
#include "display/ScCGContext.h"
#include "display/ui/TestVideoWindow.h"
#include "formats/CMediaOverlay.h"
#include "support/TestHelpers.h"

namespace {

// Shows the window, then processes events in 20 ms slices, up to 100 times, until the native
// window exists and is exposed. It returns either way, so callers that rely on the size check it
// themselves.
void ShowAndWait(QWidget& window) {
    window.show();
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A producer layer that draws a red square at the top-left of the CD+G
// safe area and counts its drawings.
class SquareLayer : public CG_Overlay {
public:
    // Built as a producer layer, for which the port makes a pixmap item.
    SquareLayer() : CG_Overlay(kOverlay_Producer) {}
    using CG_Overlay::present;
    void present(CGraphicsPixItem* itemP) override { CG_Overlay::present(itemP, true, true); }
    // Counts every draw in i_draws before filling a 10 x 10 rect at the context's origin in full
    // red (0xFFFF is the top of a 16-bit channel).
    void draw(ScCGContext& ctx) override {
        ++i_draws;
        ctx.SetFillColor(RGBColor{0xFFFF, 0, 0}, 1.0f);
        ctx.FillRect(Rect{0, 0, 10, 10});
    }
    int i_draws = 0;
};

// Each test starts with a shown 640 x 480 window whose port holds the items of i_player's own
// overlay; TearDown takes that port away again, so a test that detaches i_player must attach it
// back.
class CGraphicsItemTest : public testing::Test {
protected:
    void SetUp() override {
        ShowAndWait(i_window);
        // Capture collects the log and assertion text as a string, which the tests search with
        // find.
        Capture([this] { i_player.AddPort(Port()); });
    }
    void TearDown() override {
        Capture([this] { i_player.RemovePort(Port()); });
    }

    CGraphicsPort* Port() { return i_window.GetGraphicsPort(); }
    // Null when the port's item for the player's overlay is not a video item.
    CGraphicsVideoItem* SongItem() {
        return dynamic_cast<CGraphicsVideoItem*>(Port()->GetGraphicsItem(&i_player.GetOverlay()));
    }

    // Declared before i_player, so the window is built first and destroyed after the player.
    TestVideoWindow i_window{640, 480};
    CGraphics i_player{nullptr};
};

} // namespace

TEST_F(CGraphicsItemTest, AttachingTwiceOrDetachingTwiceRaisesItsAssertion) {
    CGraphicsVideoItem* item = SongItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetPort(), Port());
    EXPECT_EQ(item->GetName(), SuperString("Song: "));
    EXPECT_EQ(GetGraphicsView(item), i_window.View());

    // A second attach trips the assertion that the item has no port yet, and the view still lists
    // exactly one item.
    EXPECT_NE(Capture([&] { item->setPort(Port()); }).find("Assert Fail: i_portP == NULL"), std::string::npos);
    EXPECT_EQ(i_window.View()->i_itemVec.size(), 1u);
    // The view lists an item once.
    EXPECT_NE(Capture([&] { EXPECT_FALSE(i_window.Scene()->AttachItem(item)); }).find("it == i_itemVec.end()"),
              std::string::npos);

    // Detaching with a null port empties both the view's item list and the scene.
    item->setPort(nullptr);
    EXPECT_EQ(item->GetPort(), nullptr);
    EXPECT_TRUE(i_window.View()->i_itemVec.empty());
    EXPECT_TRUE(i_window.Scene()->items().isEmpty());
    // Detaching again, or asking a detached item for its view, trips the assertion that a port is
    // set; the view then comes back null.
    EXPECT_NE(Capture([&] { item->setPort(nullptr); }).find("Assert Fail: i_portP,"), std::string::npos);
    EXPECT_NE(Capture([&] { EXPECT_EQ(GetGraphicsView(item), nullptr); }).find("Assert Fail: i_portP,"),
              std::string::npos);
    EXPECT_NE(Capture([&] { EXPECT_FALSE(i_window.Scene()->DetachItem(item)); }).find("it != i_itemVec.end()"),
              std::string::npos);

    // Attached again, it takes the port's size.
    item->SetSize(QSizeF(10, 10));
    // Attaching resizes the item to the port, so the 10 x 10 set just before becomes 640 x 480.
    item->setPort(Port());
    EXPECT_EQ(item->GetSize(), QSizeF(640, 480));
    EXPECT_EQ(i_window.Scene()->items().size(), 1);
}

TEST_F(CGraphicsItemTest, ResizingFollowsTheViewButNotToNothing) {
    CGraphicsVideoItem* item = SongItem();
    EXPECT_EQ(item->GetSize(), QSizeF(640, 480));
    // A zero width, a zero height or negative sides are ignored, and the item keeps 640 x 480.
    for (QSizeF nothing : {QSizeF(0, 480), QSizeF(640, 0), QSizeF(-1, -1)}) {
        item->SetNewSize(nothing);
        EXPECT_EQ(item->GetSize(), QSizeF(640, 480));
    }
    // The window's new size reaches the item and the scene rect only once events are processed.
    i_window.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(item->GetSize(), QSizeF(800, 600));
    EXPECT_EQ(i_window.Scene()->sceneRect(), QRectF(0, 0, 800, 600));
}

TEST_F(CGraphicsItemTest, FlipsMirrorAndMoveToTheFarEdge) {
    struct Case {
        bool horizontal, vertical;
        QPointF pos;
        double m11, m22;
    };
    // Per case: which axes flip, the position expected afterwards, and the x and y scale factors.
    // A horizontal flip of the 640-wide item sets m11 to -1 and moves it to x = 640, so the
    // mirrored picture still covers 0..640.
    const Case cases[] = {
        {true, false, QPointF(640, 0), -1, 1},
        {false, true, QPointF(0, 480), 1, -1},
        {true, true, QPointF(640, 480), -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.horizontal) + std::to_string(c.vertical));
        CGraphicsVideoItem* item = SongItem();
        // toggleFlipped(false) marks the horizontal axis and toggleFlipped(true) the vertical one;
        // doTheFlips applies the marks.
        if (c.horizontal) item->toggleFlipped(false);
        if (c.vertical) item->toggleFlipped(true);
        item->doTheFlips();
        EXPECT_EQ(item->GetPos(), c.pos);
        EXPECT_EQ(item->GetTransform().m11(), c.m11);
        EXPECT_EQ(item->GetTransform().m22(), c.m22);
        // Flipping again restores the transform; the item stays put.
        item->doTheFlips();
        EXPECT_TRUE(item->GetTransform().isIdentity());
        EXPECT_EQ(item->GetPos(), c.pos);
        // A new size moves a flipped item to the new far edge.
        item->SetNewSize(QSizeF(320, 240));
        // The item was resized to 320 x 240, yet it stays at 640 or 480: the far edge is taken
        // from the port's 640 x 480 bounds, not from the item's new size.
        EXPECT_EQ(item->GetPos(), QPointF(c.horizontal ? 640 : 0, c.vertical ? 480 : 0))
            << "the port's bounds are the view's";
        // SongItem returns the same item on every pass, so the marks and the position are reset
        // for the next case.
        if (c.horizontal) item->toggleFlipped(false);
        if (c.vertical) item->toggleFlipped(true);
        item->SetPos(QPointF(0, 0));
    }
}

TEST_F(CGraphicsItemTest, AVideosSizeReachesItsLayer) {
    CGraphicsVideoItem* item = SongItem();
    // Rect fields run top, left, bottom, right, so this frame is 160 wide and 90 high.
    CPixels frame(Rect{0, 0, 90, 160}, k32BitPixelFormat);
    frame.fill(qRgb(0, 0, 255));
    // The native size travels from the item's sink to the overlay; processEvents lets the frame
    // signal arrive.
    item->videoSink()->setVideoFrame(QVideoFrame_fromImage(frame));
    QCoreApplication::processEvents();
    EXPECT_EQ(i_player.GetOverlay().GetNativeRect(), (Rect{0, 0, 90, 160}));
    // Rounded half away from zero.
    item->handleNativeSizeChanged(QSizeF(639.5, 479.4));
    // 639.5 rounds to 640 for the right edge and 479.4 to 479 for the bottom.
    EXPECT_EQ(i_player.GetOverlay().GetNativeRect(), (Rect{0, 0, 479, 640}));
}

TEST_F(CGraphicsItemTest, PixmapLayersDrawIntoAPictureOfTheirPlace) {
    // At 1920 x 1080 the picture's place is 1500 x 1080, centred at (1920 - 1500) / 2 = 210.
    i_window.resize(1920, 1080);
    QCoreApplication::processEvents();
    SquareLayer layer;
    Capture([&] { Port()->AddOverlay(&layer); });
    auto* item = dynamic_cast<CGraphicsPixItem*>(Port()->GetGraphicsItem(&layer));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->GetPix(), nullptr);
    // The picture covers the CD+G picture's place, 1500 x 1080 at x 210;
    // drawing starts at the safe area's corner, 6 x 12 CD+G pixels in.
    EXPECT_EQ(item->GetPix()->GetBounds(), (Rect{0, 0, 1080, 1500}));
    EXPECT_EQ(item->GetPos(), QPointF(210, 0));
    // Five view pixels per CD+G pixel put the safe-area corner at 6 x 5 = 30, 12 x 5 = 60, so (35,
    // 65) lies in the red square and (25, 65) lies left of it.
    EXPECT_EQ(item->GetPix()->pixel(35, 65), qRgb(255, 0, 0));
    EXPECT_EQ(item->GetPix()->pixel(25, 65), qRgb(0, 0, 0)) << "erased";
    // Later checks count only draws made after this point.
    const int draws = layer.i_draws;

    // Same size, no redraw: only moved and faded.
    layer.present(item, false, false);
    EXPECT_EQ(layer.i_draws, draws);
    // With the third argument true the layer draws once more, even at the same size.
    layer.present(item, false, true);
    EXPECT_EQ(layer.i_draws, draws + 1);

    // A new size makes a new picture.
    i_window.resize(960, 540);
    QCoreApplication::processEvents();
    // At 960 x 540 the place halves to 750 x 540 at x 105; the corner moves to 15, 30, so (17, 32)
    // is red.
    EXPECT_EQ(item->GetPix()->GetBounds(), (Rect{0, 0, 540, 750}));
    EXPECT_EQ(item->GetPos(), QPointF(105, 0));
    EXPECT_EQ(item->GetPix()->pixel(17, 32), qRgb(255, 0, 0));
    Capture([&] { Port()->RemoveOverlay(&layer); });
}

TEST_F(CGraphicsItemTest, ASongsLyricsLayerIsShownAtTheSongLayersOpacity) {
    // The hook lambdas capture nothing, so they reach the lyrics layer through this static.
    static CMediaOverlay* s_lyricsP = nullptr;
    CMediaOverlay lyrics(nullptr, true);
    s_lyricsP = &lyrics;
    // Any song gets this lyrics layer, and presentLyrics hands the song layer's opacity on to it.
    DisplayHooks().lyricsLayer = [](CSong*) -> CG_Overlay* { return s_lyricsP; };
    DisplayHooks().presentLyrics = [](CG_Overlay* layerP, float opacity) {
        if (auto* lyricsP = dynamic_cast<CMediaOverlay*>(layerP)) lyricsP->present(opacity);
    };
    // The player leaves the port so that a song's graphics can take its place.
    Capture([&] { i_player.RemovePort(Port()); });
    CGraphics song(reinterpret_cast<CSong*>(0x1000));
    Capture([&] {
        song.AddPort(Port());
        Port()->AddOverlay(&lyrics);
    });
    auto* item = dynamic_cast<CGraphicsPixItem*>(Port()->GetGraphicsItem(&lyrics));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetPix()->GetBounds(), (Rect{0, 0, 460, 640}));

    // Setting the song layer's opacity reaches both the lyrics layer and its item through the
    // presentLyrics hook.
    song.GetOverlay().SetOpacity(0.4f);
    EXPECT_EQ(lyrics.GetOpacity(), 0.4f);
    EXPECT_EQ(item->GetOpacity(), 0.4f);
    // The song's own picture is not sent while its lyrics show.
    auto* songItem = dynamic_cast<CGraphicsVideoItem*>(Port()->GetGraphicsItem(&song.GetOverlay()));
    EXPECT_FALSE(songItem->videoSink()->videoFrame().isValid());
    Capture([&] {
        Port()->RemoveOverlay(&lyrics);
        song.RemovePort(Port());
        // Puts i_player back, so TearDown's removal finds it on the port.
        i_player.AddPort(Port());
    });
    // Resets the hooks for the tests that follow.
    DisplayHooks() = CDisplayHooks();
}

TEST_F(CGraphicsItemTest, TheViewCountsPaintsAndIsFoundByName) {
    CGraphicsView* view = i_window.View();
    // The view is found by its object name; a widget without one, and a null widget, give null.
    EXPECT_EQ(FindGraphicsView(&i_window), view);
    EXPECT_EQ(view->objectName(), QString("graphicsView"));
    QWidget bare;
    EXPECT_EQ(FindGraphicsView(&bare), nullptr);
    EXPECT_EQ(FindGraphicsView(nullptr), nullptr);

    // The count is reset first; each synchronous repaint adds exactly one.
    Port()->i_frameCount = 0;
    view->viewport()->repaint();
    view->viewport()->repaint();
    EXPECT_EQ(Port()->i_frameCount, 2);

    // A view outside a grid is still made, after an assertion.
    QWidget noGrid;
    CGraphicsView* loose = nullptr;
    EXPECT_NE(Capture([&] { loose = AddGraphicsView(&noGrid); }).find("Assert Fail: gridP"), std::string::npos);
    // The view made after the failed assertion still has the widget as its parent.
    EXPECT_EQ(loose->parentWidget(), &noGrid);
}
