/*
 * Paints the LCD widget's rounded accent background itself, then lets the browser window draw the
 * LCD content over it and handle presses in it.
 */
#include "display/ui/QLCDSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "browser/QBrowserWindow.h"
#include "display/ScCGContext.h"
#include "platform/appkit/PlatformBridge.h"

namespace {

// Margin in pixels between the widget's edge and the rounded background.
constexpr int kInset = 2;
// The kind of accent the LCD is filled with.
constexpr int kLCDAccent = 3;

} // namespace

void QLCDSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF inner = QRectF(0, 0, width(), height()).adjusted(kInset, kInset, -kInset, -kInset);
    // Half the height as the radius makes the short ends fully round, e.g. a 20-pixel-high widget
    // gives a 16-pixel inner height and an 8-pixel radius.
    const double radius = inner.height() / 2;
    QPainterPath rounded;
    rounded.addRoundedRect(inner, radius, radius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(rounded, QtGetAccentColor(kLCDAccent));
    // Without a browser window only the background is drawn.
    if (QBrowserWindow* browserP = QBrowserWindow::Get(true)) {
        ScCGContext context(&painter);
        browserP->DrawLCD(context, Rect{0, 0, SInt16(height()), SInt16(width())});
    }
}

void QLCDSlider::mousePressEvent(QMouseEvent* event) {
    if (QBrowserWindow* browserP = QBrowserWindow::Get(true)) {
        const QPoint local = event->position().toPoint();
        // The browser window gets both the local point and the widget's screen origin, each
        // vertical first as Point expects.
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        browserP->ClickLCD(Point{SInt16(local.y()), SInt16(local.x())},
                           Point{SInt16(origin.y()), SInt16(origin.x())});
    }
    // Accepted even with no browser window, so the press is not passed on to the parent.
    event->accept();
}
