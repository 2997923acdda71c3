/*
 * Tests the base window class inside the AppHome fixture, whose running app (i_app) already holds
 * the browser and video windows. TestWindow objects act as extra video-style windows. Rectangles
 * are built with MakeRect in Rect's top, left, bottom, right order and compared field by field
 * against Qt geometry, which is x, y, width, height. The tests cover bounds reported against the
 * screen, initial placement, the title and its modified marker, closing while About is showing,
 * preferences made dirty by moves, zoom preference keys and screen lookup.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <string>

#include "app/AppTestHome.h"
#include "support/RecordingAlertPresenter.h"

#include "app/CApp.h"
#include "platform/appkit/QtWindow.h"

namespace {

// Takes Rect's field order, not QRect's: QRect(120, 100, 320, 240) matches MakeRect(100, 120, 340,
// 440).
Rect MakeRect(int top, int left, int bottom, int right) {
    return Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
}

void ExpectRect(const Rect& r, const Rect& expected) {
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.bottom, expected.bottom);
    EXPECT_EQ(r.right, expected.right);
}

// A window of the base class that filters its own events, as the video
// windows do.
class TestWindow : public QtWindow {
public:
    explicit TestWindow(PREF_WindType type) : QtWindow(type) { installEventFilter(this); }
};

class WindowBase : public AppHome {};

} // namespace

// A window left at 0,0 is reported as if centred on the primary screen.
TEST_F(WindowBase, AWindowAtTheOriginReportsItsSizeCentredOnItsScreen) {
    TestWindow window(kPrefWind_Graphics);
    window.setGeometry(0, 0, 200, 100);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect centred =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(200, 100), screen);
    // If centring gave 0,0 too, the check below could not tell a centred report from a raw one.
    ASSERT_NE(centred.topLeft(), QPoint(0, 0));
    ExpectRect(window.GetGlobalBounds(),
               MakeRect(centred.top(), centred.left(), centred.top() + 100, centred.left() + 200));
    ExpectRect(window.GetBounds(), MakeRect(0, 0, 100, 200));

    // Once placed, the bounds are where it is.
    window.setGeometry(40, 30, 200, 100);
    // Left 40 and top 30 with a size of 200 by 100 give a bottom of 130 and a right of 240.
    ExpectRect(window.GetGlobalBounds(), MakeRect(30, 40, 130, 240));
}

TEST_F(WindowBase, InitialPositionsAndGlobalBounds) {
    TestWindow window(kPrefWind_Graphics);
    window.setGeometry(50, 60, 320, 240);

    // An empty rectangle moves nothing and succeeds.
    for (const Rect& empty : {MakeRect(10, 10, 10, 200), MakeRect(10, 10, 200, 10)}) {
        EXPECT_TRUE(window.SetInitialPosition(empty, false));
        EXPECT_EQ(window.geometry(), QRect(50, 60, 320, 240));
    }

    // Keeping the size moves the window only.
    EXPECT_TRUE(window.SetInitialPosition(MakeRect(100, 120, 110, 130), true));
    EXPECT_EQ(window.geometry(), QRect(120, 100, 320, 240));
    EXPECT_FALSE(window.isVisible()); // a hidden window stays hidden

    // Without keeping the size, the rectangle also sets it: 330 - 30 gives a width of 300 and 220
    // - 20 a height of 200.
    EXPECT_TRUE(window.SetInitialPosition(MakeRect(20, 30, 220, 330), false));
    EXPECT_EQ(window.geometry(), QRect(30, 20, 300, 200));

    // Bounds without a frame on a shown window.
    window.show();
    // With the third argument true the window loses its frame, and with it false the frame comes
    // back.
    window.SetGlobalBounds(MakeRect(40, 50, 140, 250), false, true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    ExpectRect(window.GetGlobalBounds(), MakeRect(40, 50, 140, 250));
    window.SetGlobalBounds(MakeRect(40, 50, 140, 250), false, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// The browser's title gets Qt's "[*]" placeholder, which Qt shows only when the window is marked
// modified. GetTitle returns the title without it, and a video window gets no placeholder.
TEST_F(WindowBase, TheBrowserTitleKeepsTheMarkerPlaceholderOutOfSight) {
    QtWindow* browser = i_app->GetWindow(kPrefWind_Browser);
    ASSERT_NE(browser, nullptr);
    browser->SetTitle(SuperString("Songs"));
    EXPECT_EQ(std::string(browser->GetTitle().utf8_cstr()), "Songs");
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Songs [*]"));
    browser->SetDirty(true);
    EXPECT_TRUE(browser->isWindowModified());

    TestWindow video(kPrefWind_Graphics);
    video.SetTitle(SuperString("Songs"));
    EXPECT_EQ(video.windowTitle(), QStringLiteral("Songs"));
}

// While About is showing, closing the browser is refused: the window stays visible and the About
// flag is cleared.
TEST_F(WindowBase, TheFirstCloseWhileAboutShowsOnlyHidesIt) {
    QtWindow* browser = i_app->GetWindow(kPrefWind_Browser);
    ASSERT_TRUE(browser->isVisible());
    i_app->SetAboutShowing(true);
    EXPECT_FALSE(browser->close());
    EXPECT_TRUE(browser->isVisible());
    EXPECT_FALSE(i_app->IsAboutShowing());

    TestWindow video(kPrefWind_Graphics);
    video.Show(true);
    // The dirty flag is cleared here so that IsDirty afterwards can only come from the close.
    i_app->i_prefs->ClearDirty();
    EXPECT_TRUE(video.close()); // nothing showing: the close goes through
    EXPECT_FALSE(video.isVisible());
    EXPECT_TRUE(i_app->i_prefs->IsDirty());
}

TEST_F(WindowBase, MovesMarkThePreferencesDirtyWhenTheSavedBoundsDiffer) {
    QtWindow* browser = i_app->GetWindow(kPrefWind_Browser);
    browser->setGeometry(70, 80, 300, 200);
    // Lets the move be handled before the dirty flag is cleared and the bounds are compared.
    RunEventsFor(0.1);
    i_app->i_prefs->ClearDirty();
    i_app->WindowChangedSize(kPrefWind_Browser);
    EXPECT_TRUE(i_app->i_prefs->IsDirty()); // nothing saved for it yet
    // The video windows are made at start-up: nothing saved for them yet.
    i_app->i_prefs->ClearDirty();
    i_app->WindowChangedSize(kPrefWind_Graphics);
    EXPECT_TRUE(i_app->i_prefs->IsDirty());
    i_app->i_prefs->ClearDirty();
    // Neither of these two kinds leaves the preferences dirty.
    i_app->WindowChangedSize(kPrefWind_Editor); // no such window
    i_app->WindowChangedSize(kPrefWind_Task);
    EXPECT_FALSE(i_app->i_prefs->IsDirty());
}

// Only the two graphics kinds have a zoom key. Asking a Task window for its key or for its
// graphics view raises one alert each, and the recording presenter counts them.
TEST_F(WindowBase, ZoomKeysAndScreens) {
    RecordingAlertPresenter alerts;
    TestWindow video(kPrefWind_Graphics);
    TestWindow video2(kPrefWind_Graphics2);
    TestWindow other(kPrefWind_Task);
    EXPECT_EQ(std::string(video.GetZoomedPrefKey().utf8_cstr()), "Full Screen");
    EXPECT_EQ(std::string(video2.GetZoomedPrefKey().utf8_cstr()), "Full Screen2");
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_TRUE(other.GetZoomedPrefKey().empty());
    EXPECT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(other.GetGraphicsView(), nullptr);
    EXPECT_EQ(alerts.alerts().size(), 2u);

    EXPECT_EQ(video.ScreenNumber(), 0);
    EXPECT_TRUE(video.IsOnMainScreen());
    EXPECT_GT(video.HiDPI_ScaleFactor(), 0.0f);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect's bottom() and right() are inclusive, so 1 is added to get Rect's bounds past the last
    // row and column.
    const Rect screenRect = MakeRect(screen.top(), screen.left(), screen.bottom() + 1, screen.right() + 1);
    ExpectRect(video.GetIntersectingScreenBounds(), screenRect);
    EXPECT_EQ(GetEnclosingDevice(MakeRect(10, 10, 50, 50)), QGuiApplication::primaryScreen());
    ExpectRect(ReturnEnclosingDeviceRect(MakeRect(10, 10, 50, 50)), screenRect);
    // A rectangle 1000 pixels past the primary screen's right edge is asserted to lie on no
    // screen, which gives a null device and an all-zero rectangle.
    const int far = screen.right() + 1000;
    EXPECT_EQ(GetEnclosingDevice(MakeRect(10, far, 50, far + 40)), nullptr);
    ExpectRect(ReturnEnclosingDeviceRect(MakeRect(10, far, 50, far + 40)), MakeRect(0, 0, 0, 0));
}
