#pragma once
// What a display layer shows in one graphics port: one scene item. This is
// the item's own part (its layer, its port, the flips, the picture a pixmap
// item is drawn from) and what the layers ask of it; the interface tier
// supplies the Qt items behind it (display/ui/CQtGraphicsItem.h). Main
// thread only.

#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include "foundation/SuperString.h"

class CG_Overlay;
class CGraphicsPort;
class CPixels;
class QVideoSink;

// The three kinds of item, fixed by the layer number.
enum CG_ItemKind : int {
    kCG_PixItem = 0,
    kCG_TextItem = 1,
    kCG_VideoItem = 2,
};

class CGraphicsItem {
public:
    // No port, no picture, no flips.
    explicit CGraphicsItem(CG_Overlay* overlayP) : i_overlayP(overlayP) {}
    // Deletes the picture.
    virtual ~CGraphicsItem();
    CGraphicsItem(const CGraphicsItem&) = delete;
    CGraphicsItem& operator=(const CGraphicsItem&) = delete;

    // Attaches the item to a port (into its view's scene, at the port's
    // size) or, with null, detaches it.
    void setPort(CGraphicsPort* portP);
    // A new view size: a pixmap item is redrawn, a video item resized, a
    // text item refilled; nothing for a size that is not positive.
    void SetNewSize(const QSizeF& size);
    // The layer takes the video's size, rounded to whole pixels.
    void handleNativeSizeChanged(const QSizeF& size);
    void toggleFlipped(bool vertical);
    // Mirrors top-bottom when asked, then left-right when asked.
    void doTheFlips();
    // Negates one scale of the item's transform, then moves a flipped item
    // to the far edge of the port.
    void flip(bool vertical);
    void adjustFlipPos();

    CG_Overlay* GetOverlay() const { return i_overlayP; }
    CGraphicsPort* GetPort() const { return i_portP; }
    bool IsFlippedH() const { return i_flipH; }
    bool IsFlippedV() const { return i_flipV; }
    // The picture a pixmap item is drawn from; setting one deletes the old.
    CPixels* GetPix() const { return i_pixP; }
    void SetPix(CPixels* pixP);

    virtual CG_ItemKind GetKind() const = 0;

    // The Qt item's side, supplied by each item class. The name is the Qt
    // item's data under key 0.
    virtual void SetName(const SuperString& name) = 0;
    virtual SuperString GetName() const = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() const = 0;
    virtual void SetPos(const QPointF& pos) = 0;
    virtual QPointF GetPos() const = 0;
    virtual void SetScale(double scale) = 0;
    virtual double GetScale() const = 0;
    virtual QTransform GetTransform() const = 0;
    virtual void SetTransform(const QTransform& transform) = 0;
    // Puts this item directly below a sibling in the stacking order.
    virtual void StackBefore(CGraphicsItem* siblingP) = 0;

private:
    CG_Overlay* i_overlayP;
    CGraphicsPort* i_portP = nullptr;
    bool i_flipH = false;
    bool i_flipV = false;
    CPixels* i_pixP = nullptr;
};

// Layers 3, 4 and 5: the layer draws a picture and the item shows it.
class CGraphicsPixItem : public CGraphicsItem {
public:
    using CGraphicsItem::CGraphicsItem;
    CG_ItemKind GetKind() const override { return kCG_PixItem; }
    virtual void SetPixmap(const CPixels& pix) = 0;
};

// Layer 7: the layer sets the text.
class CGraphicsTextItem : public CGraphicsItem {
public:
    using CGraphicsItem::CGraphicsItem;
    CG_ItemKind GetKind() const override { return kCG_TextItem; }
    virtual void SetText(const SuperString& text) = 0;
    virtual SuperString GetText() const = 0;
};

// Layers 1, 2 and 6: frames arrive at the item's video sink.
class CGraphicsVideoItem : public CGraphicsItem {
public:
    using CGraphicsItem::CGraphicsItem;
    CG_ItemKind GetKind() const override { return kCG_VideoItem; }
    virtual QVideoSink* videoSink() const = 0;
    virtual void SetSize(const QSizeF& size) = 0;
    virtual QSizeF GetSize() const = 0;
};
