#pragma once
// The widget of a window that shows a graphics port: it tells the port's
// items of its size, counts its paints for the port's frame rate and paints
// the bars beside an aspect-correct picture in the port's background
// colour. Main thread only.

#include <QGraphicsView>
#include <vector>

class CGraphicsItem;
class CGraphicsPort;

class CGraphicsView : public QGraphicsView {
public:
    // Named "graphicsView"; no frame, no scroll bars, no focus, black.
    explicit CGraphicsView(QWidget* parent = nullptr);

    // The port whose scene the view shows, or null.
    CGraphicsPort* GetPort() const;

    // The items of the port shown, in the order they were attached.
    std::vector<CGraphicsItem*> i_itemVec;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
};

// The view of the port the item is in; null, after an assertion, for an item
// detached or in a port without view.
CGraphicsView* GetGraphicsView(CGraphicsItem* itemP);
// A view in the parent's grid layout, at row 0, column 0.
CGraphicsView* AddGraphicsView(QWidget* parent);
// The child view named "graphicsView", at any depth, or null.
QGraphicsView* FindGraphicsView(QWidget* widget);
// A black or a transparent background.
void SetWidgetBackgroundStyle(QWidget* widget, bool transparent);
