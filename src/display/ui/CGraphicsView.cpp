/*
 * Shows a port's scene: paint events count frames in the port's i_frameCount, and resize events
 * pass the new size to each attached item, size the scene rect to the view and schedule a timer
 * pass. drawBackground erases through the port and fills the bars beside the port's graphic bounds
 * whenever those bounds differ from the scene rect. The free functions create, find and style
 * views and find the view behind an item.
 */
#include "display/ui/CGraphicsView.h"

#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include "display/CGraphicsItem.h"
#include "display/CGraphicsPort.h"
#include "display/QtToQD.h"
#include "display/ui/CGraphicsScene.h"
#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"

CGraphicsView::CGraphicsView(QWidget* parent) : QGraphicsView(parent) {
    setObjectName("graphicsView");
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setLineWidth(0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setFocusPolicy(Qt::NoFocus);
    // Black until the scene asks for transparency.
    SetWidgetBackgroundStyle(this, false);
}

// Null also when the scene is not a CGraphicsScene.
CGraphicsPort* CGraphicsView::GetPort() const {
    auto* sceneP = dynamic_cast<CGraphicsScene*>(scene());
    return sceneP ? sceneP->GetPort() : nullptr;
}

void CGraphicsView::paintEvent(QPaintEvent* event) {
    // Counted before drawing, once for every paint the view gets.
    if (CGraphicsPort* portP = GetPort()) ++portP->i_frameCount;
    QGraphicsView::paintEvent(event);
}

void CGraphicsView::resizeEvent(QResizeEvent* event) {
    const QSizeF size(event->size());
    // The loop runs over a copy, so changes to i_itemVec made during SetNewSize cannot disturb it.
    for (CGraphicsItem* itemP : std::vector<CGraphicsItem*>(i_itemVec)) itemP->SetNewSize(size);
    // The scene rect keeps its top-left and takes the view's size: a resize to 640 x 480 from a
    // rect at (0, 0) gives (0, 0, 640, 480).
    if (QGraphicsScene* sceneP = scene()) sceneP->setSceneRect(QRectF(sceneP->sceneRect().topLeft(), size));
    // A live resize shows the picture following at once: timers are let
    // fire as soon as the resize is over. Never inside it: the resize may
    // come while Qt shows or lays out the window, and events run then can
    // delete what it is still walking.
    if (gApp && !gApp->IsStartup())
        QTimer::singleShot(0, this, [] {
            // Checked again when the zero-delay timer fires; with the view as context, the call is
            // dropped if the view is deleted first.
            if (gApp && !gApp->IsStartup()) QtLetTimersFire(0.0, false, false);
        });
    QGraphicsView::resizeEvent(event);
}

namespace {

bool SameRect(const QRectF& a, const QRectF& b) {
    return qFuzzyCompare(a.x(), b.x()) && qFuzzyCompare(a.y(), b.y()) && qFuzzyCompare(a.width(), b.width()) &&
           qFuzzyCompare(a.height(), b.height());
}

} // namespace

void CGraphicsView::drawBackground(QPainter* painter, const QRectF&) {
    CGraphicsPort* portP = GetPort();
    QGraphicsScene* sceneP = scene();
    if (!portP || !sceneP) return;
    const QRectF content = CGToQt(portP->GetGraphicBoundsF());
    const QRectF whole = sceneP->sceneRect();
    // A picture filling the whole scene needs no erase and no bars.
    if (SameRect(content, whole)) return;
    portP->Erase(true);
    const QColor color = QDToQt(portP->GetBackColor());
    // The bars overlap the picture by a pixel, so no seam shows between them.
    if (!qFuzzyCompare(content.width(), whole.width())) {
        painter->fillRect(QRectF(QPointF(whole.left(), whole.top()), QPointF(content.left() + 1, whole.bottom())), color);
        painter->fillRect(QRectF(QPointF(content.right() - 1, whole.top()), QPointF(whole.right(), whole.bottom())), color);
    } else {
        painter->fillRect(QRectF(QPointF(whole.left(), whole.top()), QPointF(whole.right(), content.top() + 1)), color);
        painter->fillRect(QRectF(QPointF(whole.left(), content.bottom() - 1), QPointF(whole.right(), whole.bottom())), color);
    }
}

CGraphicsView* GetGraphicsView(CGraphicsItem* itemP) {
    CGraphicsPort* portP = itemP ? itemP->GetPort() : nullptr;
    if (!portP) {
        AssertAlert("i_portP", __FILE__, __LINE__, true);
        return nullptr;
    }
    auto* sceneP = dynamic_cast<CGraphicsScene*>(portP->GetScene());
    CGraphicsView* viewP = sceneP ? sceneP->GetGraphicsView() : nullptr;
    if (!viewP) AssertAlert("viewP", __FILE__, __LINE__, true);
    return viewP;
}

CGraphicsView* AddGraphicsView(QWidget* parent) {
    auto* viewP = new CGraphicsView(parent);
    // Without a grid layout the view is still made as the parent's child, but is not laid out.
    if (auto* gridP = qobject_cast<QGridLayout*>(parent ? parent->layout() : nullptr))
        gridP->addWidget(viewP, 0, 0, 1, 1);
    else
        AssertAlert("gridP", __FILE__, __LINE__, true);
    return viewP;
}

QGraphicsView* FindGraphicsView(QWidget* widget) {
    // Any QGraphicsView of that name is found, not only a CGraphicsView.
    return widget ? widget->findChild<QGraphicsView*>("graphicsView") : nullptr;
}

void SetWidgetBackgroundStyle(QWidget* widget, bool transparent) {
    // Replaces the widget's whole style sheet.
    if (widget) widget->setStyleSheet(QString("background: ") + (transparent ? "transparent" : "black"));
}
