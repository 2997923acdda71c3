/*
 * Turns Linux and Qt signals into the program's time, theme and volume notices, and stands in for
 * desktop services the platform lacks. One observer object, made by
 * Install_UpdateMenus_EvenHandler once a Qt application exists, filters application events for
 * theme changes, hides and reshows floating windows as the application loses and regains activity,
 * and watches the real-time clock, the time-zone file and the mount table. The watch paths are
 * read once, when the observer is made, so they must be set before installation. Volume notices go
 * to the disc-event handler when one is set, else to the log. The remaining functions read palette
 * colours, change window flags and hold a logind sleep-delay inhibitor over D-Bus.
 */
#include "platform/appkit/PlatformBridge.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "foundation/Log.h"
#include "platform/files/MountTable.h"

namespace {

// Guards the two watch paths, so that a setter and a reader never touch a QString at the same
// time.
std::mutex s_pathsMutex;
QString s_zoneWatchPath = QStringLiteral("/etc/localtime");
QString s_mountTablePath = QStringLiteral("/proc/self/mountinfo");
// Only recorded by QtShowMenuBar and reported by QtIsMenuBarShowing; nothing here shows or hides a
// bar.
std::atomic<bool> s_menuBarShowing{true};

QString ZoneWatchPath() {
    std::lock_guard lock(s_pathsMutex);
    return s_zoneWatchPath;
}

QString MountTablePath() {
    std::lock_guard lock(s_pathsMutex);
    return s_mountTablePath;
}

// What identifies the zone file: replacing the link or the file changes it.
QString ZoneSignature(const QString& path) {
    // The signature has the shape "target|inode.sec.nsec|inode.sec.nsec": the link's text, then
    // the link itself, then what it points to. A part whose stat fails is left out, and a path
    // that is not a link has an empty first part.
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    struct stat target {};
    QString sig = QFileInfo(path).symLinkTarget();
    if (lstat(native.constData(), &link) == 0)
        sig +=
            QStringLiteral("|%1.%2.%3").arg(link.st_ino).arg(link.st_mtim.tv_sec).arg(link.st_mtim.tv_nsec);
    if (stat(native.constData(), &target) == 0)
        sig += QStringLiteral("|%1.%2.%3")
                   .arg(target.st_ino)
                   .arg(target.st_mtim.tv_sec)
                   .arg(target.st_mtim.tv_nsec);
    return sig;
}

// The one observer of the process; created at the first installation and
// kept until the process ends.
class CPlatformObserver : public QObject {
public:
    CPlatformObserver() {
        // As an application-wide filter, it sees every event of the application before its
        // receiver does.
        QCoreApplication::instance()->installEventFilter(this);
        // Only a GUI application reports state changes, so a core application never hides or
        // reshows windows.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(gui, &QGuiApplication::applicationStateChanged, this,
                    [](Qt::ApplicationState state) { FollowApplicationState(state); });
        // Each watch gives up on its own when it fails, without stopping the others.
        WatchClock();
        WatchZone();
        WatchMounts();
    }
    ~CPlatformObserver() override {
        // Only the descriptors need closing; the notifiers and watchers are children of this
        // object and go with it.
        if (i_clockFd >= 0) close(i_clockFd);
        if (i_mountFd >= 0) close(i_mountFd);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Every window is told of a theme change; the application's post
        // events keep one 'thmc' however many arrive.
        if (type == QEvent::ThemeChange || type == QEvent::ApplicationPaletteChange)
            SendThemeChangedNotification();
        // False lets every event go on to its receiver.
        return false;
    }

private:
    static void FollowApplicationState(Qt::ApplicationState state) {
        // topLevelWidgets needs a widget application; a plain QGuiApplication returns here.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Only windows marked by QtSetFloatAndHide with on take part.
            if (!w->property("sonviHidesOnDeactivate").toBool()) continue;
            if (state == Qt::ApplicationActive) {
                // A window that was already hidden when the application went inactive is never
                // marked, so it is not shown on return.
                if (w->property("sonviHiddenOnDeactivate").toBool()) {
                    w->setProperty("sonviHiddenOnDeactivate", false);
                    w->show();
                }
            } else if (w->isVisible()) {
                w->setProperty("sonviHiddenOnDeactivate", true);
                w->hide();
            }
        }
    }

    // A real-time timer armed far in the future with CANCEL_ON_SET is
    // cancelled (ECANCELED) whenever the clock is set.
    bool ArmClock() {
        itimerspec spec{};
        // An absolute time of INT_MAX seconds is never reached, and the zero interval means the
        // timer does not repeat.
        spec.it_value.tv_sec = INT_MAX;
        return timerfd_settime(i_clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
    }

    void WatchClock() {
        // Nonblocking, so the read in the handler returns at once when nothing is pending.
        i_clockFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (i_clockFd < 0 || !ArmClock()) {
            Log("Clock changes are not watched: timerfd refused");
            return;
        }
        auto* notifier = new QSocketNotifier(i_clockFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            const ssize_t n = read(i_clockFd, &expirations, sizeof expirations);
            // Only a cancelled timer counts as a clock change; ArmClock runs before the notice so
            // that the next change is seen too.
            if (n < 0 && errno == ECANCELED) {
                ArmClock();
                SendTimeChangedNotification();
            }
        });
    }

    // Time-zone tools replace the link, which a file watch loses, so the
    // folder is watched too and the link's identity compared.
    void WatchZone() {
        // Read once; a later SetTimeZoneWatchPath does not reach a running observer.
        i_zonePath = ZoneWatchPath();
        i_zoneSig = ZoneSignature(i_zonePath);
        auto* watcher = new QFileSystemWatcher(this);
        // A path that does not exist is not added; if the folder is missing too, nothing is
        // watched.
        if (QFileInfo::exists(i_zonePath)) watcher->addPath(i_zonePath);
        const QString folder = QFileInfo(i_zonePath).absolutePath();
        if (QFileInfo::exists(folder)) watcher->addPath(folder);
        auto changed = [this, watcher] {
            // A replaced file drops out of the watch, so it is added again whenever it exists.
            if (!watcher->files().contains(i_zonePath) && QFileInfo::exists(i_zonePath))
                watcher->addPath(i_zonePath);
            const QString sig = ZoneSignature(i_zonePath);
            // A folder change that leaves the zone file alone keeps the same signature and sends
            // nothing.
            if (sig == i_zoneSig) return;
            i_zoneSig = sig;
            SendTimeChangedNotification();
        };
        connect(watcher, &QFileSystemWatcher::fileChanged, this, changed);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    }

    // The kernel flags /proc/self/mountinfo with POLLPRI on every mount and
    // unmount; a plain file (in tests) is watched as a file.
    void WatchMounts() {
        i_mountPath = MountTablePath();
        // The starting set, so the first change reports only what differs from start-up.
        for (const std::string& p : ReadMountPoints(i_mountPath)) i_mounts.insert(p);
        if (i_mountPath.startsWith(QStringLiteral("/proc/"))) {
            i_mountFd = open(QFile::encodeName(i_mountPath).constData(), O_RDONLY | O_CLOEXEC);
            // Without the descriptor, mounts are not watched, though the starting set is kept.
            if (i_mountFd < 0) return;
            // A notifier of the Exception type waits for POLLPRI.
            auto* notifier = new QSocketNotifier(i_mountFd, QSocketNotifier::Exception, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] {
                // The file is read from its start to its end so that the notifier does not fire
                // again for the same change.
                lseek(i_mountFd, 0, SEEK_SET);
                char buf[4096];
                while (read(i_mountFd, buf, sizeof buf) > 0) {
                }
                MountsChanged();
            });
        } else {
            auto* watcher = new QFileSystemWatcher(this);
            watcher->addPath(i_mountPath);
            connect(watcher, &QFileSystemWatcher::fileChanged, this, [this, watcher] {
                // A file that is replaced drops out of the watch and is added back before the
                // table is read.
                if (!watcher->files().contains(i_mountPath)) watcher->addPath(i_mountPath);
                MountsChanged();
            });
        }
    }

    void MountsChanged() {
        // std::set keeps both sets sorted, as set_difference needs. Example: before {/, /media/a},
        // now {/, /media/b}, gone is /media/a and came is /media/b.
        std::set<std::string> now;
        for (const std::string& p : ReadMountPoints(i_mountPath)) now.insert(p);
        std::vector<std::string> gone;
        std::set_difference(i_mounts.begin(), i_mounts.end(), now.begin(), now.end(),
                            std::back_inserter(gone));
        std::vector<std::string> came;
        std::set_difference(now.begin(), now.end(), i_mounts.begin(), i_mounts.end(),
                            std::back_inserter(came));
        i_mounts = std::move(now);
        for (const std::string& p : came) {
            const SuperString point(QString::fromStdString(p));
            const short vRefNum = VolumeOfMountPoint(point);
            // Remembered because once the point is unmounted it no longer resolves to this volume.
            i_volumes[p] = vRefNum;
            // Kind 1 is a mount, kind 2 a mount that left.
            HandleVolumeNotice(1, point, vRefNum);
        }
        // A mount that went is looked at no more: its folder now shows the
        // volume beneath it, or is gone with it.
        for (const std::string& p : gone) {
            const SuperString point(QString::fromStdString(p));
            const auto known = i_volumes.find(p);
            // A mount present at start-up has no stored number and is looked up now, which may
            // give the volume beneath it, or 0 and then no notice.
            const short vRefNum = known != i_volumes.end() ? known->second : VolumeOfMountPoint(point);
            if (known != i_volumes.end()) i_volumes.erase(known);
            HandleVolumeNotice(2, point, vRefNum);
        }
    }

    int i_clockFd = -1;
    int i_mountFd = -1;
    QString i_zonePath;
    QString i_zoneSig;
    QString i_mountPath;
    std::set<std::string> i_mounts;
    // The volume number of each mount that came while watched.
    std::map<std::string, short> i_volumes;
};

// Made once and never deleted.
CPlatformObserver* g_qNSObjectRef = nullptr;

} // namespace

void Install_UpdateMenus_EvenHandler() {
    // A second call, or a call before the application exists, does nothing.
    if (g_qNSObjectRef || !QCoreApplication::instance()) return;
    g_qNSObjectRef = new CPlatformObserver;
}

void SetTimeZoneWatchPath(const QString& path) {
    std::lock_guard lock(s_pathsMutex);
    s_zoneWatchPath = path;
}

void SetMountTableWatchPath(const QString& path) {
    std::lock_guard lock(s_pathsMutex);
    s_mountTablePath = path;
}

std::vector<std::string> ReadMountPoints(const QString& mountInfoPath) {
    std::vector<std::string> points;
    // One mount point for each entry of the table, in table order, with repeats kept.
    for (const MountEntry& mount : ReadMountTable(QFile::encodeName(mountInfoPath).toStdString()))
        points.push_back(mount.mountPoint);
    return points;
}

namespace {
std::atomic<DiscEventFn> s_discEventFn{nullptr};
}

DiscEventFn SetDiscEventHandler(DiscEventFn fn) {
    // Answers the handler it replaces; null sends later notices back to the log.
    return s_discEventFn.exchange(fn);
}

short VolumeOfMountPoint(const SuperString& mountPoint) {
    try {
        // Anything thrown becomes 0, which HandleVolumeNotice drops.
        return CFileRef(mountPoint).VolRefNum();
    } catch (...) {
        return 0;
    }
}

void HandleVolumeNotice(unsigned kind, const SuperString& mountPoint) {
    HandleVolumeNotice(kind, mountPoint, VolumeOfMountPoint(mountPoint));
}

void HandleVolumeNotice(unsigned kind, const SuperString& mountPoint, short vRefNum) {
    // A volume numbered 0 is never reported.
    if (vRefNum == 0) return;
    // The handler is read atomically; when none is set, any kind other than 1 is logged as
    // leaving.
    if (DiscEventFn fn = s_discEventFn.load())
        fn(kind, vRefNum);
    else
        Logf("Volume %s: %s (%d)\n", kind == 1 ? "mounted" : "leaving", mountPoint.utf8_cstr(), vRefNum);
}

// The application menu has no items here: the count is 0, an item's text is empty, and the setters
// that follow do nothing.
unsigned short QtCountAppMenuItems() {
    return 0;
}

SuperString QtGetAppMenuItemString(unsigned short) {
    return SuperString();
}

void QtSetAppMenuItemString(unsigned short, const SuperString&) {}
void QtRemoveAppMenuItem(unsigned short) {}
void QtMoveAppMenuItem(unsigned short, unsigned short) {}
void QtSetAppMenuItemShortcutGlyph(unsigned short, Qt::KeyboardModifiers, char) {}

void QtSetWindowTransparent(QWidget* window, bool transparent) {
    if (!window) return;
    window->setAttribute(Qt::WA_TranslucentBackground, transparent);
    // A translucent window has no system background and no fill; an opaque one gets a black window
    // colour.
    window->setAttribute(Qt::WA_NoSystemBackground, transparent);
    window->setAutoFillBackground(!transparent);
    if (!transparent) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Qt::black);
        window->setPalette(palette);
    }
}

void QtSetWindowOnTop(QWidget* window, bool onTop) {
    if (!window) return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a window's flags hides it.
    if (wasVisible) window->show();
}

void QtSetFloatAndHide(QWidget* window, bool on) {
    if (!window) return;
    const bool wasVisible = window->isVisible();
    // Off, the window stays a window: clearing the tool type's bits would
    // make a window with a parent a child widget inside it.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | (on ? Qt::Tool : Qt::Window));
    // Read by FollowApplicationState on each change of the application's state.
    window->setProperty("sonviHidesOnDeactivate", on);
    if (wasVisible) window->show();
}

bool QtIsMenuBarShowing() {
    return s_menuBarShowing.load();
}

void QtShowMenuBar(bool show) {
    s_menuBarShowing = show;
}

QColor QtGetAccentColor(int) {
    // The argument is ignored; the accent is the palette's highlight.
    return QGuiApplication::palette().color(QPalette::Highlight);
}

RGBColorF QColorToRGBF(const QColor& color) {
    const QColor rgb = color.toRgb();
    RGBColorF out;
    // Alpha is always 1, whatever the colour's own alpha.
    out.alpha = 1.0f;
    out.red = static_cast<float>(rgb.redF());
    out.green = static_cast<float>(rgb.greenF());
    out.blue = static_cast<float>(rgb.blueF());
    return out;
}

static QPalette CurrentPalette() {
    // Without a GUI application, a default palette is used, so lookups still answer.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QGuiApplication::palette();
    return QPalette();
}

RGBColorF MAC_GetOSAccentColor() {
    return QColorToRGBF(CurrentPalette().color(QPalette::Highlight));
}

std::vector<RGBColorF> GetOSColors() {
    const QPalette p = CurrentPalette();
    // Eight colours, five of them Highlight; only positions 2, 3 and 4 differ (Mid, Button, Dark).
    return {QColorToRGBF(p.color(QPalette::Highlight)), QColorToRGBF(p.color(QPalette::Highlight)),
            QColorToRGBF(p.color(QPalette::Mid)),       QColorToRGBF(p.color(QPalette::Button)),
            QColorToRGBF(p.color(QPalette::Dark)),      QColorToRGBF(p.color(QPalette::Highlight)),
            QColorToRGBF(p.color(QPalette::Highlight)), QColorToRGBF(p.color(QPalette::Highlight))};
}

bool IsDarkPalette(const QPalette& palette) {
    // Dark when the window background is less light than its text.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool MAC_IsDarkMode() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return IsDarkPalette(QGuiApplication::palette());
}

bool QGetMouseButton(bool right) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // The masked flags become true when any of them is set.
    return QGuiApplication::mouseButtons() & (right ? Qt::RightButton : Qt::LeftButton);
}

void QtHandleMacEvent(void*) {}

namespace {

// Waits at most 2000 ms; on a timeout or failure the reply is an error message, which callers
// check by its type.
QDBusMessage CallBus(QDBusConnection bus, const char* service, const char* path, const char* interface,
                     const char* method, const QList<QVariant>& args) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    call.setArguments(args);
    // Never hang playback on a slow bus.
    return bus.call(call, QDBus::Block, 2000);
}

} // namespace

ScNoAppNap::ScNoAppNap() {
    QDBusConnection system = QDBusConnection::systemBus();
    // Without a system bus, no inhibitor is held.
    if (!system.isConnected()) return;
    // The "delay" mode lets sleep go ahead after a wait rather than blocking it.
    const QDBusMessage reply = CallBus(system, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit",
                                       {QStringLiteral("sleep"), QStringLiteral("Sonvi"),
                                        QStringLiteral("finishing what it does"), QStringLiteral("delay")});
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
        // Duplicated because the QDBusUnixFileDescriptor closes its own copy when it is destroyed.
        if (fd.isValid()) i_logindFd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
}

ScNoAppNap::~ScNoAppNap() {
    // Closing the descriptor ends the inhibitor.
    if (i_logindFd >= 0) close(i_logindFd);
}

void UpdateSystemActivity(int) {
    // The level argument is ignored; the message is sent without waiting for a reply.
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return;
    session.send(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("SimulateUserActivity")));
}

void ScNsExeption::Run() {
    // Ints, bad_alloc and std::exception from Body are swallowed; any other type still propagates.
    try {
        Body();
    } catch (int) {
    } catch (const std::bad_alloc&) {
    } catch (const std::exception&) {
    }
}

int LowRunAppleScript(const SuperString&, SuperString* errorText) {
    // Logged once per process; every call answers -1753 and sets the error text.
    static std::once_flag logged;
    std::call_once(logged, [] { Log("AppleScript is not available on this platform"); });
    if (errorText) *errorText = SuperString("AppleScript is not available on this platform");
    return -1753;
}
