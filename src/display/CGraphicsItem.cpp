/*
 * Keeps a scene item's own state: it owns its picture, joins or leaves a port's scene, answers
 * view size changes according to its layer, and mirrors itself. Attaching through setPort sizes
 * the item to the port via SetNewSize; a flip negates one scale of the transform, then
 * adjustFlipPos moves the item so the mirrored picture lies inside the port.
 */
#include "display/CGraphicsItem.h"

#include <QSize>
#include <cmath>

#include "display/CG_Overlay.h"
#include "display/CGraphicsPort.h"
#include "display/CPixels.h"
#include "display/CPortScene.h"
#include "foundation/AssertAlert.h"

CGraphicsItem::~CGraphicsItem() {
    delete i_pixP;
}

void CGraphicsItem::SetPix(CPixels* pixP) {
    // Setting the picture already held must not delete it, or the item would keep a deleted
    // picture.
    if (pixP == i_pixP) return;
    delete i_pixP;
    i_pixP = pixP;
}

void CGraphicsItem::setPort(CGraphicsPort* portP) {
    // Attaching needs a detached item and detaching an attached one; a mismatch only asserts and
    // changes nothing.
    if (portP && i_portP) {
        AssertAlert("i_portP == NULL", __FILE__, __LINE__, true);
        return;
    }
    if (!portP && !i_portP) {
        AssertAlert("i_portP", __FILE__, __LINE__, true);
        return;
    }
    // The scene comes from the new port on attach and from the current port on detach.
    CPortScene* sceneP = (portP ? portP : i_portP)->GetScene();
    if (!sceneP || !sceneP->HasView()) {
        AssertAlert("viewP", __FILE__, __LINE__, true);
        return;
    }
    if (!portP) {
        sceneP->DetachItem(this);
        i_portP = nullptr;
        return;
    }
    if (!sceneP->AttachItem(this)) return;
    i_portP = portP;
    const CGRect bounds = portP->GetBoundsF();
    SetNewSize(QSizeF(bounds.size.width, bounds.size.height));
}

void CGraphicsItem::SetNewSize(const QSizeF& size) {
    if (size.width() <= 0 || size.height() <= 0 || !i_overlayP) return;
    // Pixmap and text layers redraw their item through present; video items are resized here, and
    // a flipped one is moved again because the far edge moved with the size.
    switch (i_overlayP->GetLayer()) {
    case kOverlay_MediaStream:
    case kOverlay_Producer:
    case kOverlay_ShowScreen:
        if (auto* pixP = dynamic_cast<CGraphicsPixItem*>(this))
            i_overlayP->present(pixP);
        else
            AssertAlert("itemP", __FILE__, __LINE__, true);
        return;
    case kOverlay_Camera:
    case kOverlay_Song:
    case kOverlay_About:
        if (auto* videoP = dynamic_cast<CGraphicsVideoItem*>(this)) {
            videoP->SetSize(size);
            if (i_flipH || i_flipV) adjustFlipPos();
        } else {
            AssertAlert("videoP", __FILE__, __LINE__, true);
        }
        return;
    case kOverlay_Messenger:
        if (auto* textP = dynamic_cast<CGraphicsTextItem*>(this))
            i_overlayP->present(textP);
        else
            AssertAlert("itemP", __FILE__, __LINE__, true);
        return;
    }
    AssertAlert("0", __FILE__, __LINE__, true);
}

void CGraphicsItem::handleNativeSizeChanged(const QSizeF& size) {
    if (i_overlayP)
        i_overlayP->setDimensions(QSize(int(std::lround(size.width())), int(std::lround(size.height()))));
}

void CGraphicsItem::toggleFlipped(bool vertical) {
    if (vertical)
        i_flipV = !i_flipV;
    else
        i_flipH = !i_flipH;
}

void CGraphicsItem::doTheFlips() {
    if (i_flipV) flip(true);
    if (i_flipH) flip(false);
}

void CGraphicsItem::flip(bool vertical) {
    const QTransform t = GetTransform();
    // Vertical negates the y scale (m22) and horizontal the x scale (m11); mirroring is about the
    // item's origin, so the picture ends up outside the port until it is moved.
    const double m11 = vertical ? t.m11() : -t.m11();
    const double m22 = vertical ? -t.m22() : t.m22();
    SetTransform(QTransform(m11, t.m12(), t.m13(), t.m21(), m22, t.m23(), t.m31(), t.m32(), t.m33()));
    if (i_flipH || i_flipV) adjustFlipPos();
}

void CGraphicsItem::adjustFlipPos() {
    const CGRect bounds = i_portP ? i_portP->GetBoundsF() : CGRectMake(0, 0, 0, 0);
    // E.g. an 800 x 600 port with only the left-right flip puts the item at (800, 0); with no port
    // both coordinates are 0.
    SetPos(QPointF(i_flipH ? bounds.origin.x + bounds.size.width : 0,
                   i_flipV ? bounds.origin.y + bounds.size.height : 0));
}
