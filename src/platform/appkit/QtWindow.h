#pragma once
// The base of the program's top-level windows (the browser window, the video
// windows): a main window that knows which of the program's windows it is,
// speaks QuickDraw geometry (Rect, bottom and right exclusive) in global
// screen coordinates, keeps the title's modified marker and tells the
// application controller about moves, resizes and close requests.

#include <QMainWindow>
#include <QRect>

#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "prefs/CPreferences.h"

class CGraphicsPort;
class QGraphicsView;
class QScreen;

// What the windows tell the application controller, which installs itself
// while it exists.
class QtWindowOwner {
public:
    virtual ~QtWindowOwner() = default;
    // A window of that type moved or was resized.
    virtual void WindowChangedSize(PREF_WindType type) = 0;
    // The About display shows; hiding it.
    virtual bool IsAboutShowing() = 0;
    virtual void SetAboutShowing(bool showing) = 0;

    // The installed owner, or null. Main thread.
    static QtWindowOwner* Get();
    static void Set(QtWindowOwner* owner);
};

class QtWindow : public QMainWindow {
public:
    QtWindow(PREF_WindType type, Qt::WindowFlags flags = {}, QWidget* parent = nullptr);
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    PREF_WindType GetWindType() const { return i_windType; }

    virtual bool IsVideoWindow() { return false; }
    // Shows the window and marks the preferences dirty, so that its state is
    // saved; or hides it.
    virtual void Show(bool show);
    virtual void Zoom() {}
    // The modified marker, where the title holds one.
    virtual void SetDirty(bool dirty);
    // "Full Screen" for the main video window, "Full Screen2" for the second;
    // empty, with an assertion, for any other.
    virtual SuperString GetZoomedPrefKey();
    // Repaints at once.
    virtual void Draw();
    // Schedules a repaint, then draws.
    virtual void DrawNow(bool);
    virtual Rect GetGraphicBounds() { return GetBounds(); }
    // The client area at 0, 0.
    virtual Rect GetBounds();
    // Moves and sizes the client area to bounds, with or without a frame; with
    // setLevel a borderless window goes on top of others. A hidden window stays
    // hidden.
    virtual void SetGlobalBounds(const Rect& bounds, bool setLevel, bool borderless);
    // The client area on screen; a window not yet placed (at 0, 0) answers
    // its size centred on its screen.
    virtual Rect GetGlobalBounds();
    virtual void SetTransparent(bool) {}
    // None for the base, with an assertion; the derived windows have one.
    virtual QGraphicsView* GetGraphicsView();
    // The port the window's pictures are drawn into; none for the base.
    virtual CGraphicsPort* GetGraphicsPort() { return nullptr; }

    // Moves and resizes go to the application; the first close request while
    // the About display shows only hides it; a close marks the preferences
    // dirty. Only events addressed to the window itself are looked at.
    bool eventFilter(QObject* object, QEvent* event) override;

    bool IsShowing() const { return isVisible(); }
    // Un-minimises, raises and activates the window.
    void Select();
    void Invalidate() { update(); }
    // The title without the marker placeholder " [*]".
    SuperString GetTitle() const;
    // The browser window's title gets the placeholder where Qt shows the
    // modified marker.
    void SetTitle(const SuperString& title);
    float HiDPI_ScaleFactor() const;
    // The position of the window's screen in the list of screens; the number
    // of screens when it is not in the list.
    int ScreenNumber() const;
    bool IsOnMainScreen() const;
    // The widget's screen; the primary one while the widget sits at 0, 0.
    static QScreen* GetWidgetScreen(const QWidget* widget);
    static QRect GetIntersectingScreenBounds(const QWidget* widget);
    Rect GetIntersectingScreenBounds() const;
    // The frame (withFrame) or client geometry; when it sits at 0, 0 the
    // window is not placed yet, and the answer is that size centred on the
    // widget's screen.
    static QRect GetAlignedRect(const QWidget* widget, bool withFrame);
    // Puts the bounds again when the window's screen has no area; out, when
    // given, receives the global bounds. The flag is not used.
    void EnsureOnscreen(bool flag, Rect* out);
    // An empty rectangle changes nothing and answers true. Otherwise the
    // window gets the bounds (with keepSize, its own size at their top-left)
    // and the answer is whether it now has them.
    bool SetInitialPosition(const Rect& bounds, bool keepSize);
    bool IsActive() const { return false; }
    bool SetOnTop(bool) { return false; }
    void SendToBack() {}
    void Flush() {}
    void Prepare() {}
    QWidget* GetPlatWindowRef() { return this; }

    // Kept for the video windows, which switch between full screen and these
    // bounds.
    bool i_zoomedB = false;
    Rect i_unzoomedBounds{0, 0, 0, 0};

private:
    PREF_WindType i_windType;
};

// The screen sharing the largest area with the rectangle (the first on a
// tie); null when none touches it.
QScreen* GetEnclosingDevice(const Rect& rect);
// That screen's geometry; all zeros when there is none.
Rect ReturnEnclosingDeviceRect(const Rect& rect);
