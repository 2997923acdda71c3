#pragma once
// The browser window, which is also the controller window. So far: the
// window itself (type 1), the registration through which the task manager
// finds its activity list, its idle and its teardown. Its lists, its form and
// its controls come with the window's own work.

#include "library/ILibraryUi.h"
#include "platform/appkit/QtWindow.h"

class CDataBrowser;
class CGraphicsPort;
class CPixels;
class ScCGContext;
class QtActivityView;

class QBrowserWindow : public QtWindow {
public:
    // Registers itself and filters the application's events.
    explicit QBrowserWindow(QWidget* parent = nullptr);
    QBrowserWindow(const QBrowserWindow&) = delete;
    QBrowserWindow& operator=(const QBrowserWindow&) = delete;
    ~QBrowserWindow() override;

    // The list that shows task rows; none so far.
    virtual QtActivityView* GetActivityView() { return nullptr; }
    // The preview port of the window; none so far.
    CGraphicsPort* GetGraphicsPort() override { return nullptr; }
    // The item browser of a control (the sources 25, the tracks 26) once it
    // is ready; none so far.
    virtual CDataBrowser* GetDataBrowser(BW_ControlType) { return nullptr; }
    // The control that has the keyboard focus (25 the sources, 26 the
    // tracks, 27 the search field), -1 for none; focusing one.
    virtual int GetFocusControlType() { return -1; }
    virtual void SetFocusControlType(BW_ControlType) {}
    // Renews the window's title after the program's name changed.
    virtual void UpdateWindowName() {}

    // Refreshes the status display.
    void Idle();

    // ---- The controls and the LCD, as other windows use them (they grow
    // with the window's form; until then there is nothing to draw or do).
    // A key pressed in another window, handled as if typed here; whether it
    // was handled.
    virtual bool handleKeyEvent(QEvent* event);
    // A button's picture set (its sub-pictures are its states), or null.
    virtual CPixels* LoadButton(BW_ControlType type);
    // The button's action.
    virtual void ButtonClicked(BW_ControlType type);
    // Draws a control's picture into the rectangle.
    virtual void BlitBrowserControl(ScCGContext& context, BW_ControlType type, const Rect& bounds, bool down,
                                    bool enabled);
    // Draws the LCD (song, times and progress) into the rectangle, and
    // handles a click in it at a local point of a widget at globalOrigin.
    virtual void DrawLCD(ScCGContext& context, const Rect& bounds);
    virtual void ClickLCD(Point local, Point globalOrigin);
    // Tears the window's parts down at shutdown; the window stays.
    void Dispose();

    // The browser window; without one, null, with the assertion "windP"
    // unless allowNone.
    static QBrowserWindow* Get(bool allowNone);

protected:
    // An accepted close ends the event loop.
    void closeEvent(QCloseEvent* event) override;
};
