/*
 * Records one click for Can_Edit. Set_Down resets the record, Set_Moved keeps the straight-line
 * distance from the down point, and Set_Up marks the release. Example: down at (10,10) and a move
 * to (11,11) give about 1.41, under the 2-pixel edit limit.
 */
#include "app/CMouseStats.h"

#include <cmath>

#include "display/QtToQD.h"

Point CMouseStats::ToPoint(const QPoint& point) {
    return QtToQD(point);
}

void CMouseStats::Set_Down(const Point& point) {
    i_upB = false;
    i_doubleB = false;
    i_draggedB = false;
    i_downPt = point;
    i_distance = 0;
}

void CMouseStats::Set_Moved(const Point& point) {
    if (point.v == i_downPt.v && point.h == i_downPt.h) return;
    const float dv = float(point.v - i_downPt.v);
    const float dh = float(point.h - i_downPt.h);
    i_distance = std::sqrt(dh * dh + dv * dv);
    i_draggedB = !i_upB;
}

void CMouseStats::Set_Up(bool isDouble) {
    i_upB = true;
    if (isDouble) i_doubleB = true;
}

void CMouseStats::Set_Selected_On_Down(bool selected) {
    i_selectedOnDownB = selected;
    i_selectedB = selected;
}

bool CMouseStats::Can_Edit() const {
    return i_upB && !i_doubleB && !i_draggedB && i_distance < 2.0f && i_selectedOnDownB && i_selectedB;
}
