/*
 * Implements the top-level window base: helpers convert between QuickDraw Rects (top, left,
 * bottom, right, bottom and right exclusive) and Qt's x, y, width and height. A window whose
 * geometry sits at 0, 0 is treated as not yet placed and is reported centred on its screen. A
 * process-wide pointer holds the application controller, which eventFilter tells about moves and
 * resizes and asks on close. SetGlobalBounds is the path that places a window; SetInitialPosition
 * and EnsureOnscreen go through it and then read the result back through GetGlobalBounds.
 */
#include "platform/appkit/QtWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <atomic>

#include "foundation/AssertAlert.h"
#include "platform/appkit/PlatformBridge.h"
#include "threads/CMainThreadProc.h"

namespace {

// Null until QtWindowOwner::Set installs a controller; eventFilter checks for null before every
// call.
std::atomic<QtWindowOwner*> s_owner{nullptr};

// Qt replaces "[*]" in a title with the modified marker while windowModified is set; the leading
// space belongs to what SetTitle appends and GetTitle chops.
const QString kMarker = QStringLiteral(" [*]");

// Width is right minus left because right is exclusive: {top 10, left 20, bottom 110, right 220}
// becomes x 20, y 10, 200 by 100.
QRect QDToQt(const Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Uses top plus height rather than QRect::bottom(), which is inclusive and one less.
Rect QtToQD(const QRect& r) {
    return Rect{SInt16(r.top()), SInt16(r.left()), SInt16(r.top() + r.height()), SInt16(r.left() + r.width())};
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Zero or negative width or height counts as empty.
bool IsEmptyRect(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

QtWindowOwner* QtWindowOwner::Get() {
    return s_owner.load();
}

void QtWindowOwner::Set(QtWindowOwner* owner) {
    s_owner = owner;
}

QtWindow::QtWindow(PREF_WindType type, Qt::WindowFlags flags, QWidget* parent)
    : QMainWindow(parent, flags), i_windType(type) {}

QtWindow::~QtWindow() = default;

void QtWindow::Show(bool show) {
    if (!show) {
        hide();
        return;
    }
    QMainWindow::show();
    // Only showing marks the preferences dirty; hiding returns before it.
    if (CPreferences* prefs = CPreferences::Get()) prefs->SetDirty();
}

void QtWindow::SetDirty(bool dirty) {
    setWindowModified(dirty);
}

SuperString QtWindow::GetZoomedPrefKey() {
    switch (i_windType) {
    case kPrefWind_Graphics:
        return SuperString("Full Screen");
    case kPrefWind_Graphics2:
        return SuperString("Full Screen2");
    default:
        // Only the two graphics window types have a full-screen key.
        AssertAlert("0", __FILE__, __LINE__);
        return SuperString();
    }
}

void QtWindow::Draw() {
    repaint();
}

void QtWindow::DrawNow(bool) {
    // update() queues a paint event; Draw's repaint() then paints at once.
    update();
    Draw();
}

Rect QtWindow::GetBounds() {
    // Rect order is top, left, bottom, right, so bottom is the height and right the width.
    return Rect{0, 0, SInt16(height()), SInt16(width())};
}

void QtWindow::SetGlobalBounds(const Rect& bounds, bool setLevel, bool borderless) {
    const QRect target = QDToQt(bounds);
    const bool wasVisible = isVisible();
    // Changing window flags hides a widget, so the window is hidden first and shown again once its
    // geometry is set.
    if (wasVisible) hide();
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, borderless);
    setWindowFlags(flags);
    // With setLevel a borderless window goes on top and a framed one is taken off the top.
    if (setLevel) QtSetWindowOnTop(this, borderless);
    setGeometry(target);
    // A tool window that gets its frame back stops floating and hiding with the application.
    if ((flags & Qt::Tool) == Qt::Tool && !borderless) QtSetFloatAndHide(this, false);
    QMainWindow::show();
    if (!wasVisible) {
        // Shown only so that the window takes its geometry.
        hide();
        QtLetTimersFire(0, false, false);
    }
}

Rect QtWindow::GetGlobalBounds() {
    // Client geometry, not frame, so it matches what SetGlobalBounds puts.
    return QtToQD(GetAlignedRect(this, false));
}

QGraphicsView* QtWindow::GetGraphicsView() {
    AssertAlert("0", __FILE__, __LINE__);
    return nullptr;
}

bool QtWindow::eventFilter(QObject* object, QEvent* event) {
    if (object == this && event) {
        QtWindowOwner* owner = QtWindowOwner::Get();
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (owner) owner->WindowChangedSize(i_windType);
            break;
        case QEvent::Close:
            // While the About display shows, a close only hides it; ignoring the event and
            // returning true keeps the window open.
            if (owner && owner->IsAboutShowing()) {
                owner->SetAboutShowing(false);
                event->ignore();
                return true;
            }
            if (CPreferences* prefs = CPreferences::Get()) prefs->SetDirty();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(object, event);
}

void QtWindow::Select() {
    // Clears only the minimised bit, so a maximised or full-screen state survives.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

SuperString QtWindow::GetTitle() const {
    QString title = windowTitle();
    if (title.endsWith(kMarker)) title.chop(kMarker.size());
    return SuperString(title);
}

void QtWindow::SetTitle(const SuperString& title) {
    QString text = title.q_str();
    if (i_windType == kPrefWind_Browser) text += kMarker;
    setWindowTitle(text);
}

float QtWindow::HiDPI_ScaleFactor() const {
    // The scaled metric is the device pixel ratio times 65536: 131072 gives 2.0.
    return float(metric(PdmDevicePixelRatioScaled)) / 65536.0f;
}

int QtWindow::ScreenNumber() const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const qsizetype index = screens.indexOf(screen());
    // indexOf answers -1 for a screen not in the list, which maps to the count, e.g. 2 with two
    // screens.
    return int(index < 0 ? screens.size() : index);
}

bool QtWindow::IsOnMainScreen() const {
    return screen() == QGuiApplication::primaryScreen();
}

QScreen* QtWindow::GetWidgetScreen(const QWidget* widget) {
    // A widget at 0, 0 is taken as not placed yet, so the primary screen stands in for its own.
    if (!widget || widget->geometry().topLeft() == QPoint(0, 0)) return QGuiApplication::primaryScreen();
    return widget->screen();
}

QRect QtWindow::GetIntersectingScreenBounds(const QWidget* widget) {
    QScreen* screen = GetWidgetScreen(widget);
    return screen ? screen->geometry() : QRect();
}

Rect QtWindow::GetIntersectingScreenBounds() const {
    return QtToQD(GetIntersectingScreenBounds(this));
}

QRect QtWindow::GetAlignedRect(const QWidget* widget, bool withFrame) {
    if (!widget) return QRect();
    const QRect rect = withFrame ? widget->frameGeometry() : widget->geometry();
    // Any position other than 0, 0 is taken as placed and returned as it is.
    if (rect.topLeft() != QPoint(0, 0)) return rect;
    QScreen* screen = GetWidgetScreen(widget);
    if (!screen) return rect;
    // Centres the size on the screen: 800 by 600 on a 1920 by 1080 screen at 0, 0 gives x 560, y
    // 240.
    return QStyle::alignedRect(QGuiApplication::layoutDirection(), Qt::AlignCenter, rect.size(),
                               screen->geometry());
}

void QtWindow::EnsureOnscreen(bool, Rect* out) {
    const Rect screen = GetIntersectingScreenBounds();
    const Rect bounds = GetGlobalBounds();
    // Only a screen rectangle with no area, as when no screen is found, puts the current bounds
    // again; a window partly off a real screen stays where it is.
    if (IsEmptyRect(screen)) SetGlobalBounds(bounds, false, false);
    if (out) *out = GetGlobalBounds();
}

bool QtWindow::SetInitialPosition(const Rect& bounds, bool keepSize) {
    // Nothing is moved for an empty rectangle, and the answer is true.
    if (IsEmptyRect(bounds)) return true;
    Rect wanted = bounds;
    // Keeps the window's size at the given top-left: top 100, left 50 with a 400 by 300 window
    // gives bottom 400, right 350.
    if (keepSize) {
        wanted.bottom = SInt16(wanted.top + height());
        wanted.right = SInt16(wanted.left + width());
    }
    SetGlobalBounds(wanted, false, false);
    EnsureOnscreen(false, nullptr);
    // False when the window did not end up exactly at the wanted bounds.
    return SameRect(GetGlobalBounds(), wanted);
}

QScreen* GetEnclosingDevice(const Rect& rect) {
    const QRect r = QDToQt(rect);
    QScreen* best = nullptr;
    // Starts at 0 and needs a strictly larger area, so a screen that does not overlap is never
    // chosen and the first screen wins a tie.
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->geometry().intersected(r);
        // The product is taken in long long so large screens cannot overflow int.
        const long long area = shared.isEmpty() ? 0 : (long long)shared.width() * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

Rect ReturnEnclosingDeviceRect(const Rect& rect) {
    QScreen* screen = GetEnclosingDevice(rect);
    // All zeros when no screen overlaps the rectangle.
    return screen ? QtToQD(screen->geometry()) : Rect{0, 0, 0, 0};
}
