#pragma once
// The pause after a click on a selected cell, after which the cell is edited
// in place unless the click became a double click, a drag or a move. Until
// the library starts in-place edits from it, a timer only keeps the cell it
// was started for, and the last one started is the one kept. Main thread.

#include "library/ILibraryUi.h"

class SDB_ClickToEditTimer {
public:
    SDB_ClickToEditTimer(BW_ControlType control, unsigned long itemID, unsigned long property)
        : i_control(control), i_itemID(itemID), i_property(property) {}

    static void Start(BW_ControlType control, unsigned long itemID, unsigned long property);
    // The last timer started; null before the first.
    static const SDB_ClickToEditTimer* GetLast();

    BW_ControlType GetControl() const { return i_control; }
    unsigned long GetItemID() const { return i_itemID; }
    unsigned long GetProperty() const { return i_property; }

private:
    BW_ControlType i_control;
    unsigned long i_itemID;
    unsigned long i_property;
};
