// The video windows: their first size and titles, full screen by double
// click and back by a single click, the About box closed by a click, keys
// for the browser window; and the browser window's small widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>

#include <memory>
#include <vector>

#include "browser/QBrowserWindow.h"
#include "display/CGraphicsPort.h"
#include "display/ui/CGraphicsView.h"
#include "display/ui/QIconButton.h"
#include "display/ui/QLCDSlider.h"
#include "display/ui/QVideoWindow.h"
#include "files/FileTestHome.h"
#include "platform/appkit/PlatformBridge.h"
#include "platform/appkit/QtItemNames.h"
#include "prefs/CPreferences.h"

namespace {

// The browser window as the video windows and small widgets use it.
class BrowserDouble : public QBrowserWindow {
public:
    // Records each key code in arrival order and answers true, so a test can see both which keys
    // reached the browser window and that the event was claimed. The cast assumes only key events
    // are routed here.
    bool handleKeyEvent(QEvent* event) override {
        i_keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return true;
    }
    // One entry per click, so a button wired up twice would show as two entries for one click.
    void ButtonClicked(BW_ControlType type) override { i_clicked.push_back(type); }
    // Records the control, its bounds and whether it is drawn pressed; the context and the last
    // flag are ignored.
    void BlitBrowserControl(ScCGContext&, BW_ControlType type, const Rect& bounds, bool down, bool) override {
        i_blits.push_back({type, bounds, down});
    }
    void DrawLCD(ScCGContext&, const Rect& bounds) override { i_lcdBounds.push_back(bounds); }
    // Only the local point is kept; the second point is dropped.
    void ClickLCD(Point local, Point) override { i_lcdClicks.push_back(local); }

    // One recorded BlitBrowserControl call, in the order drawn.
    struct Blit {
        BW_ControlType type;
        Rect bounds;
        bool down;
    };
    std::vector<int> i_keys;
    std::vector<BW_ControlType> i_clicked;
    std::vector<Blit> i_blits;
    std::vector<Rect> i_lcdBounds;
    std::vector<Point> i_lcdClicks;
};

// A window owner whose only state is the About flag. Tests set i_aboutB directly and read it back
// after a press to see whether the window closed the box.
class AboutOwner : public QtWindowOwner {
public:
    void WindowChangedSize(PREF_WindType) override {}
    bool IsAboutShowing() override { return i_aboutB; }
    void SetAboutShowing(bool showing) override { i_aboutB = showing; }
    bool i_aboutB = false;
};

// Presses within this many milliseconds make a double click.
constexpr int kDoubleClickMs = 400;

// SetUp installs i_owner as the window owner and pins the application's double-click interval to
// kDoubleClickMs, so the pauses of PastDoubleClick split presses on every machine. TearDown
// restores the saved interval and clears the owner before the browser and preferences go.
class VideoWindows : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_prefs = std::make_unique<CPreferences>();
        i_browser = std::make_unique<BrowserDouble>();
        QtWindowOwner::Set(&i_owner);
        i_interval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(kDoubleClickMs);
    }
    void TearDown() override {
        QApplication::setDoubleClickInterval(i_interval);
        QtWindowOwner::Set(nullptr);
        i_browser.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    // sendEvent delivers the event before returning, so a test can check the window's state
    // straight after. The type lets the same helper send a double-click event as well.
    static void Press(QWidget& window, QEvent::Type type = QEvent::MouseButtonPress) {
        QMouseEvent press(type, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
    }
    // Long enough that the next press is a click of its own.
    static void PastDoubleClick() { QThread::msleep(kDoubleClickMs + 150); }
    static Rect ScreenOf(QWidget& window) { return QtToQD(QtWindow::GetIntersectingScreenBounds(&window)); }
    // Qt's left, top, width and height become top, left, bottom and right; for example QRect(0, 0,
    // 1920, 1080) gives {0, 0, 1080, 1920}.
    static Rect QtToQD(const QRect& r) {
        return Rect{SInt16(r.top()), SInt16(r.left()), SInt16(r.top() + r.height()),
                    SInt16(r.left() + r.width())};
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<BrowserDouble> i_browser;
    AboutOwner i_owner;
    // The application's interval as found, put back in TearDown.
    int i_interval = 0;
};

TEST_F(VideoWindows, ANewWindowHasTheCdgSizeAndTheSecondsTitleEndsInTwo) {
    // Without a saved rectangle the full-screen preference is not applied.
    i_prefs->SetValue("Full Screen", true);
    i_prefs->SetValue("Full Screen2", true);
    QVideoWindow first(kPrefWind_Graphics);
    QVideoWindow second(kPrefWind_Graphics2);
    for (QVideoWindow* window : {&first, &second}) {
        SCOPED_TRACE(window->GetWindType());
        // Top, left, bottom, right: a client area 300 wide and 216 high, the same for both windows
        // whatever the full-screen preferences say.
        EXPECT_EQ(window->GetBounds(), (Rect{0, 0, 216, 300}));
        EXPECT_FALSE(window->i_zoomedB);
        // A window of its own, although the browser window is its parent.
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->parentWidget(), i_browser.get());
        EXPECT_TRUE(window->IsVideoWindow());
        ASSERT_NE(window->GetGraphicsPort(), nullptr);
        ASSERT_NE(window->GetGraphicsView(), nullptr);
        EXPECT_EQ(window->GetGraphicsView()->objectName(), "graphicsView");
        EXPECT_EQ(window->GetGraphicsView()->parentWidget()->objectName(), "centralwidget");
    }
    EXPECT_EQ(first.GetTitle(), SuperString("Video"));
    EXPECT_EQ(first.objectName(), "VideoWindow");
    EXPECT_EQ(second.GetTitle(), SuperString("Video 2"));
    EXPECT_EQ(second.objectName(), "VideoWindow2");
}

TEST_F(VideoWindows, ADoubleClickGoesFullScreenAndASingleClickComesBack) {
    QVideoWindow window(kPrefWind_Graphics);
    window.show();
    // Taken once, after showing and before any press, so that every windowed step must come back
    // to exactly these bounds.
    const Rect windowed = window.GetGlobalBounds();
    const Rect screen = ScreenOf(window);
    struct Step {
        const char* what;
        bool pause; // past the double-click interval first
        QEvent::Type type;
        bool zoomed;
    };
    // Traced: a first press after a pause stays windowed; a second press within 400 ms makes a
    // double click and fills the screen; a press after a pause, while full screen, comes back; a
    // lone press on a windowed window changes nothing; an explicit double-click event enters full
    // screen; a press after a pause leaves, and an immediate second press enters again.
    const Step steps[] = {
        {"a first press", true, QEvent::MouseButtonPress, false},
        {"a second press soon after", false, QEvent::MouseButtonPress, true},
        {"a press of its own", true, QEvent::MouseButtonPress, false},
        {"a press of its own on a windowed window", true, QEvent::MouseButtonPress, false},
        {"a double click", false, QEvent::MouseButtonDblClick, true},
        {"the first press of a double click leaves", true, QEvent::MouseButtonPress, false},
        {"... and its second enters again", false, QEvent::MouseButtonPress, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.pause) PastDoubleClick();
        Press(window, step.type);
        EXPECT_EQ(window.i_zoomedB, step.zoomed);
        EXPECT_EQ(window.GetGlobalBounds(), step.zoomed ? screen : windowed);
    }
    // The system's full-screen control: the flag follows the state.
    window.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(window.i_zoomedB);
    window.setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(window.i_zoomedB);
}

TEST_F(VideoWindows, AClickWhileTheAboutBoxShowsOnlyClosesIt) {
    QVideoWindow window(kPrefWind_Graphics);
    window.show();
    // Each pass pauses first, so the press of the second pass cannot pair with the first into a
    // double click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        PastDoubleClick();
        i_owner.i_aboutB = true;
        Press(window, type);
        EXPECT_FALSE(i_owner.i_aboutB);
        EXPECT_FALSE(window.i_zoomedB);
    }
}

TEST_F(VideoWindows, KeysGoToTheBrowserWindow) {
    QVideoWindow window(kPrefWind_Graphics2);
    // The window is never shown; keys reach the browser window all the same.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&window, &key);
    EXPECT_EQ(i_browser->i_keys, std::vector<int>{Qt::Key_Space});
    EXPECT_TRUE(key.isAccepted());
}

TEST(ItemNames, TheItemAndIndexOfAnObjectName) {
    struct Case {
        const char* name;
        short item;
        int index; // -9: left alone
    };
    // Two digits after "id_" give the item, with index left at -9. Four digits give the item from
    // the last two and set the index, as "id_0305" gives item 5 and index 3. "id_" alone gives 0;
    // an upper-case prefix or no prefix gives -1.
    for (const Case& c : {Case{"id_05", 5, -9}, Case{"id_5", 5, -9}, Case{"id_27", 27, -9},
                          Case{"id_0305", 5, 3}, Case{"id_1201", 1, 2}, Case{"id_1001", 1, 0},
                          Case{"id_", 0, -9}, Case{"ID_05", -1, -9}, Case{"play", -1, -9}}) {
        SCOPED_TRACE(c.name);
        int index = -9;
        EXPECT_EQ(CWindow_QtNameToItem(SuperString(c.name), &index), c.item);
        EXPECT_EQ(index, c.index);
    }
    QObject button;
    // The first call marks the object, so only the first answers true.
    EXPECT_TRUE(QtButtonNeedsInitting(&button));
    EXPECT_FALSE(QtButtonNeedsInitting(&button));
}

TEST_F(VideoWindows, TheSmallWidgetsDrawAndActThroughTheBrowserWindow) {
    QIconButton button;
    // The name "id_02" is what makes the button kBW_Next.
    button.setObjectName("id_02");
    EXPECT_EQ(button.GetButtonType(), kBW_Next);
    // Set up twice (a theme change): one click is one action.
    button.setupButton(i_browser.get());
    button.setupButton(i_browser.get());
    EXPECT_EQ(button.styleSheet(), "QToolButton { border: none }");
    button.click();
    EXPECT_EQ(i_browser->i_clicked, std::vector<BW_ControlType>{kBW_Next});
    button.setIconSize(QSize(40, 30));
    button.resize(40, 30);
    // Grabbing paints the button, which draws through BlitBrowserControl; a 40 by 30 button yields
    // bounds {0, 0, 30, 40}.
    button.grab();
    ASSERT_FALSE(i_browser->i_blits.empty());
    EXPECT_EQ(i_browser->i_blits.back().type, kBW_Next);
    EXPECT_EQ(i_browser->i_blits.back().bounds, (Rect{0, 0, 30, 40}));
    EXPECT_FALSE(i_browser->i_blits.back().down);

    QLCDSlider lcd;
    lcd.resize(200, 40);
    const QImage picture = lcd.grab().toImage();
    ASSERT_FALSE(i_browser->i_lcdBounds.empty());
    // The slider's 200 by 40 area arrives as top, left, bottom, right.
    EXPECT_EQ(i_browser->i_lcdBounds.back(), (Rect{0, 0, 40, 200}));
    // The middle is the accent colour; the corners stay outside the rounding.
    EXPECT_EQ(picture.pixelColor(100, 20).rgb(), QtGetAccentColor(3).rgb());
    EXPECT_NE(picture.pixelColor(2, 2).rgb(), QtGetAccentColor(3).rgb());
    // A press at (12, 7) must reach ClickLCD with the same local coordinates and be accepted.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(12, 7), QPointF(12, 7), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&lcd, &click);
    EXPECT_TRUE(click.isAccepted());
    ASSERT_EQ(i_browser->i_lcdClicks.size(), 1u);
    EXPECT_EQ(i_browser->i_lcdClicks[0].h, 12);
    EXPECT_EQ(i_browser->i_lcdClicks[0].v, 7);
}

} // namespace
