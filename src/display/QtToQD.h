#pragma once
// Qt geometry and colours beside the QuickDraw-style Rect and Point and the
// float colour of the drawing code. A QRect's x2 and y2 are inclusive, a
// Rect's right and bottom exclusive.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

#include "display/RGBColorF.h"
#include "foundation/Rect.h"

Rect QtToQD(const QRect& r);
QRect QDToQt(const Rect& r);
// The smallest whole-pixel rectangle around r.
Rect QtFToQD_Enclosing(const QRectF& r);
// The origin rounded, and the size rounded with half the origin's rounding
// error added (half away from zero).
Rect QtFToQD_Round(const QRectF& r);
QRectF QDToQtF(const Rect& r);
Point QtToQD(const QPoint& p);
QPoint QDToQt(const Point& p);
// A size as a point: height in v, width in h.
Point QtToQD(const QSize& s);
QSize QDToQtSize(const Point& p);
QPoint QSizeToPoint(const QSize& s);
QSize QPointToSize(const QPoint& p);
CGRect QtToCG(const QRectF& r);
QRectF CGToQt(const CGRect& r);
RGBColorF QtToQD(const QColor& c);
QColor QDToQt(const RGBColorF& c);
// Moves the two corners towards each other (away for negative insets).
void Qt_InsetRect(QRect* r, short dx, short dy);
void Qt_InsetRect(QRectF* r, float dx, float dy);
