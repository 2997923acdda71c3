/*
 * Builds the video window's form and graphics port, restores its saved bounds and zoom, and
 * switches it between its own bounds and the screen's through Zoom. The event filter it installs
 * on itself times presses against one shared timer to detect double clicks, sends keys to the
 * browser window and keeps i_zoomedB in step with the full-screen window state. Zoom saves the
 * unzoomed bounds in i_unzoomedBounds before it enters full screen and puts them back when it
 * leaves.
 */
#include "display/ui/QVideoWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QWidget>

#include "browser/QBrowserWindow.h"
#include "display/CGraphicsPort.h"
#include "display/ui/CGraphicsScene.h"
#include "display/ui/CGraphicsView.h"
#include "foundation/Localize.h"
#include "platform/appkit/PlatformBridge.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"

namespace {

// The last press in any video window, for telling a double click.
QElapsedTimer& LastPress() {
    // Shared by every video window, so a press in one followed quickly by a press in the other
    // also counts as a double click.
    static QElapsedTimer s_lastPress;
    return s_lastPress;
}

bool AlwaysOnTop() {
    const CPreferences* prefsP = CPreferences::Get();
    return prefsP && prefsP->GetAs_Bool("Always on top", false);
}

} // namespace

QVideoWindow::QVideoWindow(PREF_WindType type)
    : QtWindow(type, Qt::Tool, QBrowserWindow::Get(true)), i_ui(std::make_unique<Form>()) {
    QtSetFloatAndHide(this, false);
    SetupForm();

    SuperString title = GetLocalized_Video();
    // The second window gets a distinct title and object name, so the two never share one.
    if (type == kPrefWind_Graphics2) {
        title.append(SuperString(" 2"));
        setObjectName(objectName() + "2");
    }
    SetTitle(title);

    CPreferences* prefsP = CPreferences::Get();
    const Rect saved = prefsP ? prefsP->GetWindowRec(type).i_bounds : Rect{0, 0, 0, 0};
    // With no saved bounds the window keeps its position and takes the picture's size, 300 by 216.
    if (QD_EmptyRect(saved)) {
        Rect bounds = GetGlobalBounds();
        bounds.bottom = SInt16(bounds.top + kHeight);
        bounds.right = SInt16(bounds.left + kWidth);
        SetGlobalBounds(bounds, false, false);
    } else if (SetInitialPosition(saved, false) && prefsP &&
               prefsP->GetAs_Bool(GetZoomedPrefKey().utf8_cstr(), false)) {
        // Zoom is restored only when the saved position was accepted and this window's zoomed
        // preference is set.
        Zoom();
    }

    // The view and the port need the central widget made by SetupForm, so they come after it.
    AddGraphicsView(i_ui->centralwidget);
    i_portP.reset(NewGraphicsPort(this));
    installEventFilter(this);
}

QVideoWindow::~QVideoWindow() {
    // The filter goes first, so no event reaches eventFilter while the port and form are torn
    // down.
    removeEventFilter(this);
    i_portP.reset();
    i_ui.reset();
}

void QVideoWindow::SetupForm() {
    if (objectName().isEmpty()) setObjectName("VideoWindow");
    resize(kWidth, kHeight);
    setDocumentMode(false);
    i_ui->centralwidget = new QWidget(this);
    i_ui->centralwidget->setObjectName("centralwidget");
    i_ui->video_grid = new QGridLayout(i_ui->centralwidget);
    i_ui->video_grid->setObjectName("video_grid");
    i_ui->video_grid->setSpacing(0);
    i_ui->video_grid->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(i_ui->centralwidget);
    setWindowTitle(QApplication::translate("VideoWindow", "Video"));
}

bool QVideoWindow::eventFilter(QObject* object, QEvent* event) {
    if (object != this || !event) return QtWindow::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        QElapsedTimer& last = LastPress();
        // A press within the system double-click interval of the previous press counts as a double
        // click even when Qt delivers it as a plain press.
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick ||
                                 (last.isValid() && last.elapsed() < QApplication::doubleClickInterval());
        last.start();
        QtWindowOwner* owner = QtWindowOwner::Get();
        // A click while the About box shows only dismisses it.
        if (owner && owner->IsAboutShowing()) {
            owner->SetAboutShowing(false);
        } else if (doubleClick) {
            // A double click selects the window before entering full screen. A single click while
            // zoomed leaves full screen.
            if (!i_zoomedB) Select();
            Zoom();
        } else if (i_zoomedB) {
            Zoom();
        }
        // Returning false lets the press reach the window as well.
        return false;
    }
    case QEvent::KeyPress: {
        QBrowserWindow* browserP = QBrowserWindow::Get(true);
        // Keys are consumed only when the browser window handles them.
        return browserP && browserP->handleKeyEvent(event);
    }
    case QEvent::WindowStateChange:
        // Follows the real window state, so i_zoomedB stays right when full screen changes outside
        // Zoom.
        i_zoomedB = windowState().testFlag(Qt::WindowFullScreen);
        return false;
    default:
        return QtWindow::eventFilter(object, event);
    }
}

void QVideoWindow::Zoom() {
    const bool leaving = i_zoomedB;
    bool changing = true;
    // Leaving restores the bounds saved on entering.
    Rect target = i_unzoomedBounds;
    if (!leaving) {
        const Rect screen = GetIntersectingScreenBounds();
        // Screens smaller than the picture are not used: the bounds stay as they are, though the
        // preferences are still marked dirty below.
        if (QD_RectWidth(screen) < kWidth || QD_RectHeight(screen) < kHeight) {
            changing = false;
        } else {
            i_unzoomedBounds = GetGlobalBounds();
            target = screen;
        }
    }
    if (changing) {
        // The third argument is true only when entering.
        SetGlobalBounds(target, AlwaysOnTop(), !leaving);
        i_zoomedB = !leaving;
        // After restoring, the window is brought back onscreen in case the saved bounds no longer
        // fit the screens.
        if (leaving && IsShowing()) EnsureOnscreen(false, nullptr);
    }
    // The zoom state is saved with the preferences, except during startup, when the constructor is
    // restoring it from them.
    if (!(gApp && gApp->IsStartup()))
        if (CPreferences* prefsP = CPreferences::Get()) prefsP->SetDirty();
}

Rect QVideoWindow::GetGraphicBounds() {
    // Uses the base window's bounds when there is no port.
    return i_portP ? i_portP->GetGraphicBounds() : QtWindow::GetGraphicBounds();
}

void QVideoWindow::SetTransparent(bool transparent) {
    if (i_portP) i_portP->SetTransparent(transparent);
    QtSetWindowTransparent(this, transparent);
    SetWidgetBackgroundStyle(this, transparent);
    SetWidgetBackgroundStyle(i_ui->centralwidget, transparent);
    QPalette palette = this->palette();
    // The window brush matches: transparent or black.
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(transparent ? Qt::transparent : Qt::black));
    setPalette(palette);
    Invalidate();
}

QGraphicsView* QVideoWindow::GetGraphicsView() {
    return FindGraphicsView(this);
}
