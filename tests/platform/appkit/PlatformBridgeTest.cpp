/*
 * Checks that the Qt-side platform bridge passes theme, time-zone and mount-table changes on to
 * the application, and covers its appearance helpers, keep-awake object, guarded bodies and
 * window-flag calls. Once per suite, the fixture creates a temporary folder holding a fake zone
 * file and a mountinfo file. It sets both watch paths before it creates the application state and
 * installs the handlers, as the comment above the fixture requires. The watchers report through
 * the Qt event loop, so the tests pump processEvents and HandlePostEvents until the expected event
 * arrives or ten seconds pass. RecordingApp collects post-event kinds, and RecordDiscEvent
 * collects (kind, volume number) pairs in a global that each test's SetUp clears.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "platform/appkit/PlatformBridge.h"
#include "threads/CAppState.h"

namespace fs = std::filesystem;

namespace {

// The application's state with its start-up complete, recording the post
// events it handles.
class RecordingApp : public CAppState {
public:
    RecordingApp() { CompleteStartup(); }
    // Each handled post event appends its kind, so a test compares every kind delivered since the
    // last clear.
    void DoPostEvent(unsigned kind, void*) override { i_kinds.push_back(kind); }
    std::vector<unsigned> i_kinds;
};

// The kind is 1 when a volume appears and 2 when it goes, as the mount tests check.
std::vector<std::pair<unsigned, short>> s_discEvents;

void RecordDiscEvent(unsigned kind, short vRefNum) {
    s_discEvents.emplace_back(kind, vRefNum);
}

// Builds one line in Linux mountinfo format. For example, MountLine(2, "/stick") gives "2 1 8:1 /
// /stick rw,relatime shared:1 - ext4 /dev/sda1 rw".
std::string MountLine(int id, const std::string& point) {
    return std::to_string(id) + " 1 8:1 / " + point + " rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
}

// One observer per process: every watched path is set before it is made.
class PlatformBridgeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable char array,
        // not a string literal.
        char pattern[] = "/tmp/sonvi-bridge-XXXXXX";
        s_root = mkdtemp(pattern);
        s_zone = s_root + "/localtime";
        s_mounts = s_root + "/mountinfo";
        fs::create_directories(s_root + "/stick");
        // Both files already have content when their watches are set, so the first change a test
        // makes is a real change.
        std::ofstream(s_zone) << "zone A";
        std::ofstream(s_mounts) << MountLine(1, "/");
        SetTimeZoneWatchPath(QString::fromStdString(s_zone));
        SetMountTableWatchPath(QString::fromStdString(s_mounts));
        s_app = new RecordingApp;
        SetDiscEventHandler(&RecordDiscEvent);
        Install_UpdateMenus_EvenHandler();
    }
    static void TearDownTestSuite() {
        // The handler is cleared before the application is deleted; the error_code overload stops
        // a failed removal from throwing.
        SetDiscEventHandler(nullptr);
        delete s_app;
        std::error_code ignored;
        fs::remove_all(s_root, ignored);
    }
    void SetUp() override {
        // Posts left over from earlier tests are delivered and then discarded, so each test sees
        // only its own events.
        s_app->HandlePostEvents();
        s_app->i_kinds.clear();
        s_discEvents.clear();
    }

    // Lets the watchers run until the application has a post event of kind.
    static bool PumpUntilPosted(unsigned kind, double seconds = 10.0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            // Each turn lets the watchers' Qt signals run for up to 20 ms; HandlePostEvents then
            // delivers the queued posts to DoPostEvent.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            s_app->HandlePostEvents();
            for (unsigned k : s_app->i_kinds)
                if (k == kind) return true;
        }
        return false;
    }

    // Lets the mount watcher run until it raised a disc event.
    static void PumpUntilDiscEvent() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop stops at the first disc event or after ten seconds; the size assertions that
        // follow show a timeout as zero events.
        while (s_discEvents.empty() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    static inline std::string s_root, s_zone, s_mounts;
    static inline RecordingApp* s_app = nullptr;
};

TEST_F(PlatformBridgeTest, ThemeChangeReachesTheApplicationOnce) {
    QEvent theme(QEvent::ThemeChange);
    QEvent palette(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &theme);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &palette);
    s_app->HandlePostEvents();
    // Both a theme change and a palette change are sent, yet only one ThemeChanged kind is
    // recorded.
    EXPECT_EQ(s_app->i_kinds, std::vector<unsigned>{kAppEvent_ThemeChanged});
}

TEST_F(PlatformBridgeTest, ReplacedTimeZoneReachesTheApplication) {
    // Zone tools put a new link in place of the old one.
    const std::string next = s_root + "/localtime.new";
    std::ofstream(next) << "zone B";
    // Renaming over the zone file replaces the file rather than editing it. The second round below
    // checks that the watch now follows the new file.
    fs::rename(next, s_zone);
    EXPECT_TRUE(PumpUntilPosted(kAppEvent_TimeChanged));

    // And again: the watch survives the replacement.
    s_app->i_kinds.clear();
    std::ofstream(next) << "zone C, longer";
    fs::rename(next, s_zone);
    EXPECT_TRUE(PumpUntilPosted(kAppEvent_TimeChanged));
}

TEST_F(PlatformBridgeTest, TimeChangeNoticeIsPosted) {
    SendTimeChangedNotification();
    s_app->HandlePostEvents();
    EXPECT_EQ(s_app->i_kinds, std::vector<unsigned>{kAppEvent_TimeChanged});
}

TEST_F(PlatformBridgeTest, MountedVolumesRaiseDiscEventsOnlyWithAVolumeNumber) {
    const std::string stick = s_root + "/stick";
    // The folder's volume number has to be nonzero, because only mounts with a number raise disc
    // events.
    const short vRefNum = CFileRef(SuperString(QString::fromStdString(stick))).VolRefNum();
    ASSERT_NE(vRefNum, 0);
    // Root is already known and the third mount point names a folder that does not exist, so only
    // the stick raises an event.
    std::ofstream(s_mounts, std::ios::trunc)
        << MountLine(1, "/") << MountLine(2, stick) << MountLine(3, "/no/such/mount\\040point");
    PumpUntilDiscEvent();
    ASSERT_EQ(s_discEvents.size(), 1u);
    EXPECT_EQ(s_discEvents[0], std::make_pair(1u, vRefNum));

    s_discEvents.clear();
    // Dropping the stick's line raises one event of kind 2 that carries the same volume number.
    std::ofstream(s_mounts, std::ios::trunc) << MountLine(1, "/");
    PumpUntilDiscEvent();
    ASSERT_EQ(s_discEvents.size(), 1u);
    EXPECT_EQ(s_discEvents[0], std::make_pair(2u, vRefNum));
}

// udisks removes a mount's folder as it unmounts it: the volume that went
// is still named by the number it had.
TEST_F(PlatformBridgeTest, AVolumeWhoseFolderWentWithItsMountIsStillAnnouncedGoing) {
    // A separate folder gives a mount the watcher has not seen before.
    const std::string stick = s_root + "/stick2";
    fs::create_directories(stick);
    const short vRefNum = CFileRef(SuperString(QString::fromStdString(stick))).VolRefNum();
    ASSERT_NE(vRefNum, 0);
    std::ofstream(s_mounts, std::ios::trunc) << MountLine(1, "/") << MountLine(4, stick);
    PumpUntilDiscEvent();
    ASSERT_EQ(s_discEvents.size(), 1u);

    s_discEvents.clear();
    // The folder is removed before its mount line goes, yet the event still carries the number
    // recorded when the volume appeared.
    fs::remove(stick);
    std::ofstream(s_mounts, std::ios::trunc) << MountLine(1, "/");
    PumpUntilDiscEvent();
    ASSERT_EQ(s_discEvents.size(), 1u);
    EXPECT_EQ(s_discEvents[0], std::make_pair(2u, vRefNum));
}

TEST(MountTable, MountPointsAreUnescaped) {
    char pattern[] = "/tmp/sonvi-mounts-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/mountinfo") << MountLine(1, "/") << MountLine(2, "/media/My\\040Stick");
    const std::vector<std::string> points = ReadMountPoints(QString::fromStdString(dir + "/mountinfo"));
    // Mount points come back in file order, with the octal escape \040 turned into a space.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/My Stick"}));
    fs::remove_all(dir);
}

TEST(Appearance, DarkModeFollowsThePalette) {
    struct Case {
        const char* window;
        const char* text;
        bool dark;
    };
    // A palette counts as dark when the window is dark and its text is light; all white is not
    // dark.
    const Case cases[] = {
        {"#202020", "#f0f0f0", true},
        {"#f0f0f0", "#101010", false},
        {"#000000", "#ffffff", true},
        {"#ffffff", "#ffffff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(c.window));
        palette.setColor(QPalette::WindowText, QColor(c.text));
        EXPECT_EQ(IsDarkPalette(palette), c.dark);
    }
    // Without a graphical application there is no theme to be dark.
    EXPECT_FALSE(MAC_IsDarkMode());
}

TEST(Appearance, ColoursKeepTheirComponentsAndAreOpaque) {
    const RGBColorF c = QColorToRGBF(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.1f));
    // An alpha of 0.1 comes back as 1.0, so the conversion drops transparency; the tolerance
    // allows for QColor's own rounding of components.
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    EXPECT_NEAR(c.red, 0.25f, 1e-3);
    EXPECT_NEAR(c.green, 0.5f, 1e-3);
    EXPECT_NEAR(c.blue, 0.75f, 1e-3);
    EXPECT_EQ(GetOSColors().size(), 8u);
}

TEST(Bridge, KeepAwakeDoesNothingWithoutABus) {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
        const char* value = std::getenv(name);
        // Each bus address, or the fact that it was unset, is saved so the loop at the end can
        // restore it exactly.
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        // Both buses point at a socket path that does not exist, so any connection attempt fails.
        setenv(name, "unix:path=/nonexistent/bus", 1);
    }
    {
        ScNoAppNap awake; // must neither hang nor throw
        EXPECT_FALSE(awake.IsHolding());
    }
    for (const auto& [name, value] : saved) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
}

TEST(Bridge, GuardedBodyEndsQuietlyOnTheProgramsErrors) {
    // Body throws an int first and a std::runtime_error second. Run returns normally both times,
    // and runs counts each call.
    struct Guarded : ScNsExeption {
        int runs = 0;
        int thrown = 0;
        void Body() override {
            ++runs;
            if (thrown == 0) throw -43;
            throw std::runtime_error("x");
        }
    } body;
    body.Run();
    EXPECT_EQ(body.runs, 1);
    body.thrown = 1;
    body.Run();
    EXPECT_EQ(body.runs, 2);

    struct Foreign {};
    struct Other : ScNsExeption {
        void Body() override { throw Foreign{}; }
    } other;
    // An exception type outside the program's own errors passes out of Run unchanged.
    EXPECT_THROW(other.Run(), Foreign);

    SuperString error;
    // Here the call fails with -1753 and fills in a non-empty error text.
    EXPECT_EQ(LowRunAppleScript(SuperString("beep"), &error), -1753);
    EXPECT_FALSE(error.empty());
}

TEST(Bridge, WindowAndMenuBarCallsKeepTheirState) {
    EXPECT_TRUE(QtIsMenuBarShowing());
    QtShowMenuBar(false);
    EXPECT_FALSE(QtIsMenuBarShowing());
    QtShowMenuBar(true);
    EXPECT_TRUE(QtIsMenuBarShowing());
    // A null window is accepted and nothing is changed.
    QtSetWindowOnTop(nullptr, true); // no window: nothing happens

    // A shown window keeps showing through the flag changes that would hide it.
    QWidget window;
    window.show();
    // In Qt, changing the window flags hides a shown widget, so each isVisible check confirms the
    // bridge shows it again.
    QtSetWindowOnTop(&window, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    QtSetWindowOnTop(&window, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QtSetFloatAndHide(&window, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window.property("sonviHidesOnDeactivate").toBool());
    EXPECT_TRUE(window.isVisible());
    QtSetFloatAndHide(&window, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::Tool));
    QtSetWindowTransparent(&window, true);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    // Transparency turns background auto-fill off; clearing it leaves the window palette colour
    // set to black.
    EXPECT_FALSE(window.autoFillBackground());
    QtSetWindowTransparent(&window, false);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));
}

} // namespace
