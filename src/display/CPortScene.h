#pragma once
// What a graphics port asks of the window that shows it: the window itself,
// its graphics view and the scene that view shows, into which the port's
// layers put their items. The interface tier supplies it over Qt's graphics
// view (display/ui/CGraphicsScene.h). Main thread only.

#include <vector>

#include "display/CGraphicsItem.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"

class CG_Overlay;
class CGraphicsPort;

class CPortScene {
public:
    virtual ~CPortScene() = default;

    // The window.
    virtual SuperString GetWindowTitle() = 0;
    virtual bool IsVideoWindow() = 0;
    virtual bool IsWindowShowing() = 0;
    virtual float HiDPI_ScaleFactor() = 0;
    virtual void Prepare() = 0;
    virtual void Flush() = 0;

    // The window's graphics view; the others answer nothing without one.
    virtual bool HasView() = 0;
    virtual bool IsViewVisible() = 0;
    virtual CGSize GetViewSize() = 0;
    // A black or a transparent background.
    virtual void SetBackgroundStyle(bool transparent) = 0;

    // A new item of that kind for the layer, not yet in the scene.
    virtual CGraphicsItem* NewItem(CG_Overlay* overlayP, CG_ItemKind kind) = 0;
    // Into the scene and the view's list of items (once: a second time
    // raises an assertion and answers false); out of both.
    virtual bool AttachItem(CGraphicsItem* itemP) = 0;
    virtual bool DetachItem(CGraphicsItem* itemP) = 0;
    // Redraws the whole scene.
    virtual void InvalidateScene() = 0;
    // The names of the scene's items, topmost first.
    virtual std::vector<SuperString> GetItemNamesTopDown() = 0;

    // The port shown, set when the port is made on this scene.
    CGraphicsPort* GetPort() const { return i_portP; }

private:
    friend class CGraphicsPort;
    CGraphicsPort* i_portP = nullptr;
};
