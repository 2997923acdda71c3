// Display layers without a window: their names, when their content counts
// as still, waiting for a video's size, and what the song layer presents
// when the song has a lyrics layer.

#include <gtest/gtest.h>

#include <QSize>
#include <QTimer>

#include "display/CGraphics.h"
#include "display/CGraphicsPort.h"
#include "display/DisplayHooks.h"
#include "support/TestHelpers.h"

namespace {

// Counts Invalidate calls, so a test can see whether the overlay asked its port to redraw.
class CountingPort : public CGraphicsPort {
public:
    void Invalidate() override { ++i_invalidations; }
    int i_invalidations = 0;
};

// Songs are only told apart by their address here.
CSong* const kSong = reinterpret_cast<CSong*>(0x1000);

// The hooks installed in SetUp read these, so a test sets the playing state, file type and lyrics
// layer just by assigning them.
bool s_playing = false;
OSType s_type = 0;
CG_Overlay* s_lyricsP = nullptr;
std::vector<float> s_lyricsOpacities;

class CG_OverlayTest : public testing::Test {
protected:
    void SetUp() override {
        s_playing = false;
        s_type = 0;
        s_lyricsP = nullptr;
        s_lyricsOpacities.clear();
        CDisplayHooks& hooks = DisplayHooks();
        hooks.songIsPlaying = [](CSong*) { return s_playing; };
        hooks.songFileType = [](CSong*) { return s_type; };
        hooks.songTitle = [](CSong*) { return SuperString("Gloria"); };
        hooks.lyricsLayer = [](CSong*) { return s_lyricsP; };
        hooks.presentLyrics = [](CG_Overlay*, float opacity) { s_lyricsOpacities.push_back(opacity); };
    }
    // Puts back a default CDisplayHooks, so no test's lambdas outlive it.
    void TearDown() override { DisplayHooks() = CDisplayHooks(); }
};

} // namespace

// Layers 1 to 7 have names, while 0 and 8 fall outside and get the fallback text. The song layer's
// type string adds the title from the songTitle hook. Creating and destroying a layer both write
// to the log, which Capture collects.
TEST_F(CG_OverlayTest, LayerNamesAndTheSongsTitle) {
    const std::pair<int, const char*> names[] = {{0, "wtf?"},         {1, "Camera"},     {2, "Song"},
                                                 {3, "MediaStream"},  {4, "Producer"},   {5, "ShowScreen"},
                                                 {6, "About"},        {7, "Messenger"},  {8, "wtf?"}};
    for (const auto& [layer, name] : names) EXPECT_STREQ(CG_Overlay::TypeToString(OverlayLayer(layer)), name);
    CGraphics g(kSong);
    EXPECT_EQ(g.GetOverlay().GetTypeString(), SuperString("Song: Gloria"));
    const std::string log = Capture([] { CG_Overlay layer(OverlayLayer(8)); });
    EXPECT_NE(log.find("creating overlay <wtf?>"), std::string::npos);
    EXPECT_NE(log.find("deleting overlay <wtf?>"), std::string::npos);
}

// From the cases, the content is still (paused) unless the layer is in a port and has a song that
// is playing, with a type other than the MIDI and karaoke ones listed. Only a paused layer in a
// port passes Invalidate on to that port.
TEST_F(CG_OverlayTest, StillContentKeepsItsPortsRedrawing) {
    struct Case {
        const char* what;
        bool inPort;
        CSong* song;
        bool playing;
        OSType type;
        bool paused;
    };
    const Case cases[] = {
        {"in no port", false, kSong, true, 0x2E6D7033 /* .mp3 */, true},
        {"no song", true, nullptr, true, 0x2E6D7033, true},
        {"a song not playing", true, kSong, false, 0x2E6D7033, true},
        {"a playing MP3 song", true, kSong, true, 0x2E6D7033, false},
        {"a playing .mid song", true, kSong, true, 0x2E6D6964, true},
        {"a playing 'MIDI' song", true, kSong, true, 0x4D494449, true},
        {"a playing .KAR song", true, kSong, true, 0x2E4B4152, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_playing = c.playing;
        s_type = c.type;
        CGraphics g(c.song);
        CountingPort port;
        // Capture collects the log lines that AddPort and RemovePort write.
        Capture([&] {
            if (c.inPort) g.AddPort(&port);
        });
        EXPECT_EQ(g.GetOverlay().IsPaused(), c.paused);
        g.GetOverlay().Invalidate();
        EXPECT_EQ(port.i_invalidations, c.paused && c.inPort ? 1 : 0);
        Capture([&] { g.RemovePort(&port); });
    }
}

// When nothing is playing, waitForMeta returns at once and the size stays CGraphics::i_cdgR. When
// playing, a size arriving during the wait ends it, and QSize(640, 480) gives the rect {0, 0, 480,
// 640}. When no size comes, the wait still returns true but leaves no native rect.
TEST_F(CG_OverlayTest, WaitingForAVideosSizeEndsWhenItArrivesOrAfterFiveSeconds) {
    CGraphics g(kSong);
    CountingPort port;
    Capture([&] { g.AddPort(&port); });
    CG_Overlay& layer = g.GetOverlay();

    // Still content has nothing to wait for: the size stays.
    EXPECT_TRUE(layer.waitForMeta());
    EXPECT_EQ(layer.GetNativeRect(), CGraphics::i_cdgR);

    s_playing = true;
    // A single-shot timer delivers the size 20 ms later, while waitForMeta is waiting.
    QTimer::singleShot(20, [&layer] { layer.setDimensions(QSize(640, 480)); });
    EXPECT_TRUE(layer.waitForMeta());
    EXPECT_TRUE(layer.HasNativeRect());
    EXPECT_EQ(layer.GetNativeRect(), (Rect{0, 0, 480, 640}));

    // A size that never comes: the wait gives up and leaves none.
    EXPECT_TRUE(layer.waitForMeta());
    EXPECT_FALSE(layer.HasNativeRect());
    Capture([&] { g.RemovePort(&port); });
}

// Without a lyrics layer, present never calls presentLyrics. Once the hook returns a layer,
// setting the song layer's opacity hands that same opacity to presentLyrics exactly once.
TEST_F(CG_OverlayTest, ASongWithLyricsLetsItsLyricsLayerPresent) {
    CGraphics g(kSong);
    CG_Overlay lyrics(kOverlay_MediaStream);
    g.GetOverlay().present();
    EXPECT_TRUE(s_lyricsOpacities.empty()) << "no lyrics layer: the song's own picture";
    s_lyricsP = &lyrics;
    g.GetOverlay().SetOpacity(0.25f);
    EXPECT_EQ(s_lyricsOpacities, std::vector<float>{0.25f});
}
