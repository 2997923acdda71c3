#pragma once
// What one click did, as an item browser records it to decide whether the
// click starts editing the cell in place: a click on a row that was already
// selected, released where it went down, once.

#include <QPoint>

#include "foundation/Rect.h"

class CMouseStats {
public:
    // The button went down: a fresh record at the point.
    void Set_Down(const Point& point);
    void Set_Down(const QPoint& point) { Set_Down(ToPoint(point)); }
    // A move with the button down or up: the distance from the down point,
    // and dragged unless the button is up.
    void Set_Moved(const Point& point);
    void Set_Moved(const QPoint& point) { Set_Moved(ToPoint(point)); }
    void Set_Up(bool isDouble);
    void Set_Double() { i_doubleB = true; }
    void Set_Selected(bool selected) { i_selectedB = selected; }
    // The row's selection when the button went down, which is also its
    // selection now.
    void Set_Selected_On_Down(bool selected);
    void Set_Dragged(bool dragged) { i_draggedB = dragged; }

    // Up, once, not dragged, less than 2 pixels from the down point, on a
    // row selected before and after.
    bool Can_Edit() const;

private:
    static Point ToPoint(const QPoint& point);

    bool i_upB = false;
    bool i_doubleB = false;
    bool i_draggedB = false;
    Point i_downPt = {0, 0};
    float i_distance = 0;
    bool i_selectedB = false;
    bool i_selectedOnDownB = false;
};
