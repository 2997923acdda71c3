#pragma once
// The scene a graphics port presents into: Qt's graphics scene, shown by
// the graphics view of the port's window. Main thread only.

#include <QGraphicsScene>
#include <QPointer>

#include "display/CPortScene.h"

class CGraphicsView;
class QtWindow;

class CGraphicsScene : public QGraphicsScene, public CPortScene {
public:
    // Becomes the scene of the window's graphics view, when it has one.
    explicit CGraphicsScene(QtWindow* windP);
    // Leaves the view without scene; the items in it go.
    ~CGraphicsScene() override;

    // Null once the window is gone.
    QtWindow* GetWindow() const { return i_windGuard ? i_windP : nullptr; }
    // The window's graphics view, or null.
    CGraphicsView* GetGraphicsView() const { return i_viewP; }

    SuperString GetWindowTitle() override;
    bool IsVideoWindow() override;
    bool IsWindowShowing() override;
    float HiDPI_ScaleFactor() override;
    void Prepare() override;
    void Flush() override;
    bool HasView() override { return i_viewP != nullptr; }
    bool IsViewVisible() override;
    CGSize GetViewSize() override;
    void SetBackgroundStyle(bool transparent) override;
    CGraphicsItem* NewItem(CG_Overlay* overlayP, CG_ItemKind kind) override;
    bool AttachItem(CGraphicsItem* itemP) override;
    bool DetachItem(CGraphicsItem* itemP) override;
    void InvalidateScene() override;
    std::vector<SuperString> GetItemNamesTopDown() override;

private:
    QtWindow* i_windP;
    QPointer<QWidget> i_windGuard;
    QPointer<CGraphicsView> i_viewP;
};

// A port for the window, presenting into the window's graphics view; null
// gives a port without window.
CGraphicsPort* NewGraphicsPort(QtWindow* windP);
