/*
 * Converts between Qt geometry and colours and the QuickDraw-style Rect, Point and RGBColorF, each
 * function a direct field mapping without shared state. Integers are narrowed to SInt16 by plain
 * casts, so coordinates outside that range wrap.
 */
#include "display/QtToQD.h"

#include <cmath>

Rect QtToQD(const QRect& r) {
    // A QRect's right and bottom are its last pixel, so 1 is added: a QRect at (2,3) of 10 x 5 has
    // right() 11 and bottom() 7, giving top 3, left 2, bottom 8, right 12.
    return Rect{SInt16(r.top()), SInt16(r.left()), SInt16(r.bottom() + 1), SInt16(r.right() + 1)};
}

QRect QDToQt(const Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

Rect QtFToQD_Enclosing(const QRectF& r) {
    return QtToQD(r.toAlignedRect());
}

Rect QtFToQD_Round(const QRectF& r) {
    const double left = std::round(r.x());
    const double top = std::round(r.y());
    // Example: x 1.4 and width 3.3 round left to 1, and the size becomes round(0.2 + 3.3) = 4, so
    // right is 5.
    const double right = left + std::round((r.x() - left) / 2 + r.width());
    const double bottom = top + std::round((r.y() - top) / 2 + r.height());
    return Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
}

QRectF QDToQtF(const Rect& r) {
    return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

Point QtToQD(const QPoint& p) {
    return Point{SInt16(p.y()), SInt16(p.x())};
}

QPoint QDToQt(const Point& p) {
    return QPoint(p.h, p.v);
}

Point QtToQD(const QSize& s) {
    return Point{SInt16(s.height()), SInt16(s.width())};
}

QSize QDToQtSize(const Point& p) {
    return QSize(p.h, p.v);
}

QPoint QSizeToPoint(const QSize& s) {
    return QPoint(s.width(), s.height());
}

QSize QPointToSize(const QPoint& p) {
    return QSize(p.x(), p.y());
}

CGRect QtToCG(const QRectF& r) {
    return CGRectMake(r.x(), r.y(), r.width(), r.height());
}

QRectF CGToQt(const CGRect& r) {
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

RGBColorF QtToQD(const QColor& c) {
    return RGBColorF{float(c.alphaF()), float(c.redF()), float(c.greenF()), float(c.blueF())};
}

QColor QDToQt(const RGBColorF& c) {
    QColor out;
    out.setRgbF(c.red, c.green, c.blue, c.alpha);
    return out;
}

// Qt's corners are inclusive, so the width shrinks by 2 x dx: a 10-wide rect inset by 2 becomes 6
// wide.
void Qt_InsetRect(QRect* r, short dx, short dy) {
    r->setCoords(r->left() + dx, r->top() + dy, r->right() - dx, r->bottom() - dy);
}

void Qt_InsetRect(QRectF* r, float dx, float dy) {
    r->setRect(r->x() + dx, r->y() + dy, r->width() - 2 * dx, r->height() - 2 * dy);
}
