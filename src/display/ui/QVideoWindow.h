#pragma once
// The window in which the singers see the karaoke picture: a tool window of
// the browser window holding one graphics view that shows the window's own
// graphics port, into which the display layers draw. The application makes
// two, the main video window (type 0) and the second (type 9). A double
// click toggles full screen, which spans the screen's bounds; keys typed
// into it go to the browser window. There is no global menu bar here, so
// full screen leaves it alone.
//
// Main thread only.

#include <memory>

#include "platform/appkit/QtWindow.h"

class CGraphicsPort;
class QGridLayout;

class QVideoWindow : public QtWindow {
public:
    // The CD+G picture's size, a new window's client size and the smallest
    // screen that full screen uses.
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 216;

    explicit QVideoWindow(PREF_WindType type);
    ~QVideoWindow() override;
    QVideoWindow(const QVideoWindow&) = delete;
    QVideoWindow& operator=(const QVideoWindow&) = delete;

    // Clicks and double clicks (full screen, or closing the About box),
    // keys (to the browser window) and state changes (the zoomed flag).
    bool eventFilter(QObject* object, QEvent* event) override;
    bool IsVideoWindow() override { return true; }
    // Enters or leaves full screen.
    void Zoom() override;
    void Draw() override {}
    Rect GetGraphicBounds() override;
    void SetTransparent(bool transparent) override;
    QGraphicsView* GetGraphicsView() override;
    CGraphicsPort* GetGraphicsPort() override { return i_portP.get(); }

private:
    // The window's form: its central widget and grid.
    struct Form {
        QWidget* centralwidget = nullptr;
        QGridLayout* video_grid = nullptr;
    };
    void SetupForm();

    std::unique_ptr<CGraphicsPort> i_portP;
    std::unique_ptr<Form> i_ui;
};
