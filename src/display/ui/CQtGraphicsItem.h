#pragma once
// The Qt items behind the display layers' scene items: a pixmap, a simple
// text or a video item, each with the item's own part (CGraphicsItem).
// Deleting either side deletes the whole item. Main thread only.

#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsVideoItem>

#include "display/CGraphicsItem.h"

template <class QtItem, class Part>
class CQtGraphicsItem : public QtItem, public Part {
public:
    explicit CQtGraphicsItem(CG_Overlay* overlayP) : QtItem(), Part(overlayP) {}

    void SetName(const SuperString& name) override { QtItem::setData(0, name.q_str()); }
    SuperString GetName() const override { return SuperString(QtItem::data(0).toString()); }
    void SetOpacity(float opacity) override { QtItem::setOpacity(opacity); }
    float GetOpacity() const override { return float(QtItem::opacity()); }
    void SetPos(const QPointF& pos) override { QtItem::setPos(pos); }
    QPointF GetPos() const override { return QtItem::pos(); }
    void SetScale(double scale) override { QtItem::setScale(scale); }
    double GetScale() const override { return QtItem::scale(); }
    QTransform GetTransform() const override { return QtItem::transform(); }
    void SetTransform(const QTransform& transform) override { QtItem::setTransform(transform); }
    void StackBefore(CGraphicsItem* siblingP) override {
        if (auto* qItemP = dynamic_cast<QGraphicsItem*>(siblingP)) QtItem::stackBefore(qItemP);
    }
};

class CQtPixItem final : public CQtGraphicsItem<QGraphicsPixmapItem, CGraphicsPixItem> {
public:
    using CQtGraphicsItem::CQtGraphicsItem;
    void SetPixmap(const CPixels& pix) override;
};

class CQtTextItem final : public CQtGraphicsItem<QGraphicsSimpleTextItem, CGraphicsTextItem> {
public:
    using CQtGraphicsItem::CQtGraphicsItem;
    void SetText(const SuperString& text) override { setText(text.q_str()); }
    SuperString GetText() const override { return SuperString(text()); }
};

// Its native size follows the frames shown; the layer is told.
class CQtVideoItem final : public CQtGraphicsItem<QGraphicsVideoItem, CGraphicsVideoItem> {
public:
    explicit CQtVideoItem(CG_Overlay* overlayP);
    QVideoSink* videoSink() const override { return QGraphicsVideoItem::videoSink(); }
    void SetSize(const QSizeF& size) override { setSize(size); }
    QSizeF GetSize() const override { return size(); }
};
