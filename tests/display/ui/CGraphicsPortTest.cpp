// A port in a window: its layers in stacking order with one scene item
// each, the song and camera layers, the native content size, its name and
// transparency, and where layers are presented at all.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWindow>

#include "display/CCameraOverlay.h"
#include "display/CGraphics.h"
#include "display/CQtVideoFile.h"
#include "display/DisplayHooks.h"
#include "display/ui/TestVideoWindow.h"
#include "support/TestHelpers.h"

namespace {

// A layer of any number, with a name of its own.
class NamedLayer : public CG_Overlay {
public:
    // Takes any integer as a layer number, so tests can add two layers with one number or layers
    // outside the valid range. Scene items are named by the name returned here.
    NamedLayer(int layer, const char* name) : CG_Overlay(OverlayLayer(layer)), i_name(name) {}
    SuperString GetTypeString() override { return i_name; }

private:
    SuperString i_name;
};

void ShowAndWait(QWidget& window) {
    window.show();
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lists the numbers in the port's own order, which these tests show runs bottom up, lowest first.
std::vector<int> Layers(CGraphicsPort* port) {
    std::vector<int> layers;
    for (CG_Overlay* overlayP : port->GetOverlays()) layers.push_back(overlayP->GetLayer());
    return layers;
}

std::vector<SuperString> Names(std::initializer_list<const char*> names) {
    std::vector<SuperString> out;
    for (const char* name : names) out.emplace_back(name);
    return out;
}

// Read by the hook lambdas, which capture nothing; SetUp resets both before each test.
CQtVideoFile* s_videoP = nullptr;
bool s_aboutShowing = false;

class CGraphicsPortTest : public testing::Test {
protected:
    void SetUp() override {
        s_videoP = nullptr;
        s_aboutShowing = false;
        DisplayHooks().videoFile = [](CSong*) { return s_videoP; };
        // Reports a 400-wide, 100-high frame only while s_aboutShowing is set, and returns whether
        // it wrote the frame.
        DisplayHooks().aboutFrame = [](Rect* frame) {
            if (s_aboutShowing) *frame = Rect{0, 0, 100, 400};
            return s_aboutShowing;
        };
    }
    void TearDown() override { DisplayHooks() = CDisplayHooks(); }
};

} // namespace

TEST_F(CGraphicsPortTest, LayersStackByNumberAndKeepTheOrderOfAdding) {
    TestVideoWindow window(640, 480);
    ShowAndWait(window);
    CGraphicsPort* port = window.GetGraphicsPort();
    CGraphics g(nullptr);
    NamedLayer messenger(kOverlay_Messenger, "Messenger");
    CCameraOverlay camera;

    const std::string log = Capture([&] {
        g.AddPort(port);
        port->AddOverlay(&messenger);
        port->AddOverlay(&camera);
    });
    // Bottom up: camera 1, song 2, messenger 7, whatever the adding order. The scene's names run
    // top down, in the reverse order.
    EXPECT_EQ(Layers(port), (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(window.Scene()->GetItemNamesTopDown(), Names({"Messenger", "Song: ", "Camera"}));
    EXPECT_NE(log.find("<Video> adding overlay <Camera>"), std::string::npos);
    EXPECT_NE(log.find("-->Qverlay <Messenger>\n     0: -->Qverlay <Song: >\n     0: -->Qverlay <Camera>"),
              std::string::npos)
        << log;
    EXPECT_EQ(port->GetSongOverlay(), &g.GetOverlay());
    EXPECT_EQ(port->GetCam(), &camera);

    // Each layer's kind of item, one per layer.
    EXPECT_EQ(port->GetGraphicsItem(&g.GetOverlay())->GetKind(), kCG_VideoItem);
    EXPECT_EQ(port->GetGraphicsItem(&camera)->GetKind(), kCG_VideoItem);
    EXPECT_EQ(port->GetGraphicsItem(&messenger)->GetKind(), kCG_TextItem);
    EXPECT_EQ(window.View()->i_itemVec.size(), 3u);

    // The camera at the bottom shows through: the port is transparent.
    EXPECT_TRUE(port->IsTransparent());
    // With the camera on the port, its opacity is 0 and erasing gives a back colour with alpha 0.
    EXPECT_EQ(port->GetOpacity(), 0.0f);
    port->Erase(true);
    EXPECT_EQ(port->GetBackColor().alpha, 0.0f);

    // A second layer of one number goes above the first.
    NamedLayer later(kOverlay_Messenger, "Messenger 2");
    NamedLayer producer(kOverlay_Producer, "Producer");
    Capture([&] {
        port->AddOverlay(&later);
        port->AddOverlay(&producer);
    });
    // Messenger 2 shares layer 7 with Messenger, goes after it in the list and shows above it in
    // the scene; the producer's 4 falls between the song and the messengers.
    EXPECT_EQ(Layers(port), (std::vector<int>{1, 2, 4, 7, 7}));
    EXPECT_EQ(window.Scene()->GetItemNamesTopDown(),
              Names({"Messenger 2", "Messenger", "Producer", "Song: ", "Camera"}));
    EXPECT_EQ(port->GetGraphicsItem(&producer)->GetKind(), kCG_PixItem);

    // A layer shown already keeps its one item.
    const std::string twice = Capture([&] { port->AddOverlay(&later); });
    // The repeated add trips the assertion that no item exists yet, and the list is unchanged.
    EXPECT_NE(twice.find("Assert Fail: itemP == NULL"), std::string::npos);
    EXPECT_EQ(Layers(port), (std::vector<int>{1, 2, 4, 7, 7}));

    Capture([&] {
        port->RemoveOverlay(&camera);
        port->RemoveOverlay(&later);
        port->RemoveOverlay(&producer);
    });
    // Without the camera the port turns opaque again, and the camera's own port list is emptied.
    EXPECT_FALSE(port->IsTransparent());
    EXPECT_EQ(port->GetOpacity(), 1.0f);
    EXPECT_EQ(window.Scene()->GetItemNamesTopDown(), Names({"Messenger", "Song: "}));
    EXPECT_EQ(camera.i_ports.size(), 0u);
    EXPECT_EQ(port->GetGraphicsItem(&camera), nullptr);
    EXPECT_EQ(window.View()->i_itemVec.size(), 2u);
    Capture([&] {
        port->RemoveOverlay(&messenger);
        g.RemovePort(port);
    });
    // Once every layer and the graphics are gone, the scene holds no items.
    EXPECT_TRUE(window.Scene()->items().isEmpty());
}

TEST_F(CGraphicsPortTest, LayersOutsideOneToSevenGetNoItem) {
    TestVideoWindow window(640, 480);
    ShowAndWait(window);
    CGraphicsPort* port = window.GetGraphicsPort();
    // 0 and 8 lie outside 1..7: the layer's type string is "wtf?", adding trips an assertion and
    // makes no item, removing trips the missing-item assertion, and the port's list stays empty.
    for (int number : {0, 8}) {
        SCOPED_TRACE(number);
        CG_Overlay layer{OverlayLayer(number)};
        EXPECT_EQ(layer.GetTypeString(), SuperString("wtf?"));
        const std::string added = Capture([&] { port->AddOverlay(&layer); });
        EXPECT_NE(added.find("Assert Fail: 0,"), std::string::npos);
        EXPECT_EQ(port->GetGraphicsItem(&layer), nullptr);
        EXPECT_TRUE(window.Scene()->items().isEmpty());
        const std::string removed = Capture([&] { port->RemoveOverlay(&layer); });
        EXPECT_NE(removed.find("Assert Fail: itemP,"), std::string::npos);
        EXPECT_TRUE(port->GetOverlays().empty());
    }
}

TEST_F(CGraphicsPortTest, NativeContentSizeComesFromAboutVideoCdgOrCamera) {
    TestVideoWindow window(640, 480);
    ShowAndWait(window);
    CGraphicsPort* port = window.GetGraphicsPort();
    // With a song layer and no movie from the hook, the native bounds are the CD+G rect.
    CGraphics g(reinterpret_cast<CSong*>(0x1000));
    CCameraOverlay camera;
    // 640 wide and 480 high, since the fields run top, left, bottom, right.
    camera.SetNativeRect(Rect{0, 0, 480, 640});
    CQtVideoFile movie;

    Capture([&] { g.AddPort(port); });
    EXPECT_EQ(port->GetNativeGraphicBounds(), CGraphics::i_cdgR);
    // A video song's movie, not measured yet.
    s_videoP = &movie;
    EXPECT_EQ(port->GetVideo_File(), &movie);
    // A movie that has not been measured gives an empty rect, and the song layer's erase colour
    // becomes fully transparent.
    EXPECT_EQ(port->GetNativeGraphicBounds(), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(g.GetOverlay().GetEraseColor(), (RGBColorF{0.0f, 0.0f, 0.0f, 0.0f}));
    // The movie sends its frames itself: the song layer only sets the opacity.
    g.GetOverlay().SetOpacity(0.75f);
    auto* item = dynamic_cast<CGraphicsVideoItem*>(port->GetGraphicsItem(&g.GetOverlay()));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetOpacity(), 0.75f);
    // No frame reaches the item's sink; only its opacity changes.
    EXPECT_FALSE(item->videoSink()->videoFrame().isValid());
    // The About frame comes before everything.
    s_aboutShowing = true;
    // While the About frame shows, its 400 x 100 rect wins over the song's picture.
    EXPECT_EQ(port->GetNativeGraphicBounds(), (Rect{0, 0, 100, 400}));
    s_aboutShowing = false;
    // Removing the song layer brings back the CD+G picture.
    Capture([&] { g.RemovePort(port); });
    EXPECT_EQ(port->GetSongOverlay(), nullptr);
    EXPECT_EQ(port->GetNativeGraphicBounds(), CGraphics::i_cdgR);
    // With the camera at the bottom, its picture.
    Capture([&] { port->AddOverlay(&camera); });
    EXPECT_EQ(port->GetNativeGraphicBounds(), (Rect{0, 0, 480, 640}));
    Capture([&] { port->RemoveOverlay(&camera); });
}

TEST_F(CGraphicsPortTest, NameAndTransparency) {
    const std::pair<const char*, const char*> names[] = {
        {"Video", "Video"}, {"Video 2", "Video 2"}, {"Artwork Panel", "Artwork"}};
    for (const auto& [title, name] : names) {
        TestVideoWindow window(300, 216, title);
        EXPECT_EQ(window.GetGraphicsPort()->GetGPName(), SuperString(name));
    }
    TestVideoWindow window(300, 216);
    CGraphicsPort* port = window.GetGraphicsPort();
    // The view's style sheet follows transparency: black while opaque, transparent otherwise.
    EXPECT_EQ(window.View()->styleSheet(), QString("background: black"));
    port->SetTransparent(true);
    EXPECT_TRUE(port->IsTransparent());
    EXPECT_EQ(window.View()->styleSheet(), QString("background: transparent"));
    port->SetTransparent(false);
    EXPECT_EQ(window.View()->styleSheet(), QString("background: black"));
}

TEST_F(CGraphicsPortTest, HiddenViewsAndTinyPlacementsPresentNothing) {
    struct Case {
        int width, height;
        bool shown;
        Rect placed;
        bool presents;
    };
    // Per case: view size, whether it stays shown, the expected placement (top, left, bottom,
    // right), and whether the layer presents. 300 x 2 places 2.8 x 2 at x 148.6, which rounds to
    // 149..151, only two pixels, so nothing is presented; 4 x 300 likewise rounds to two pixels
    // high, while 5 x 300 keeps four and presents.
    const Case cases[] = {
        {1920, 1080, true, Rect{0, 210, 1080, 1710}, true},
        {1920, 1080, false, Rect{0, 210, 1080, 1710}, false},
        // 2.8 x 2 at 148.6: two pixels each way.
        {300, 2, true, Rect{0, 149, 2, 151}, false},
        // 5 x 3.6 at 148.2: four pixels high.
        {5, 300, true, Rect{148, 0, 152, 5}, true},
        {4, 300, true, Rect{149, 0, 151, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.shown ? "" : " hidden"));
        TestVideoWindow window(c.width, c.height);
        // Lower minimum sizes let the window and view really take the 2- and 4-pixel sides.
        window.setMinimumSize(1, 1);
        window.View()->setMinimumSize(1, 1);
        window.resize(c.width, c.height);
        // A hidden view once was shown, so it has its size.
        ShowAndWait(window);
        if (!c.shown) window.hide();
        ASSERT_EQ(window.View()->size(), QSize(c.width, c.height));
        CGraphicsPort* port = window.GetGraphicsPort();
        CGraphics g(nullptr);
        Capture([&] { g.AddPort(port); });
        Rect placed{};
        // The placement is filled in even when the answer is false.
        EXPECT_EQ(g.GetOverlay().ShouldPresentToPort(port, &placed), c.presents);
        EXPECT_EQ(placed, c.placed);
        // Presenting sets the item's opacity first, when it presents at all.
        g.GetOverlay().SetOpacity(0.5f);
        // The opacity is set through presenting, so the item keeps its starting 1.0 whenever the
        // layer does not present.
        EXPECT_EQ(port->GetGraphicsItem(&g.GetOverlay())->GetOpacity(), c.presents ? 0.5f : 1.0f);
        Capture([&] { g.RemovePort(port); });
    }
}

TEST_F(CGraphicsPortTest, APortThatGoesLeavesNoLayerPointingAtIt) {
    CGraphics g(nullptr);
    {
        TestVideoWindow window(300, 216);
        Capture([&] { g.AddPort(window.GetGraphicsPort()); });
        EXPECT_EQ(g.GetOverlay().i_ports.size(), 1u);
    }
    // Destroying the port removes it from the layer's port list, so the next SetOpacity finds no
    // ports.
    EXPECT_EQ(g.GetOverlay().i_ports.size(), 0u);
    // Presenting now reaches no port.
    g.GetOverlay().SetOpacity(0.5f);
}
