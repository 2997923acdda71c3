#pragma once
// Menus by ID and the small toolbox through which the rest of the program
// reads and fills them. Positions are 1-based; separators count. Until the
// menu bar is built from its definitions, a menu exists once something makes
// it (QtCreateNewMenu) or fills it (SetMenuIDVec). Main thread.

#include <string>
#include <vector>

#include "foundation/SuperString.h"

class QMenu;

// The menu registered under the ID, or null.
QMenu* QtGetMenu(short menuID);
// A new menu with that title, registered under the ID; one registered there
// before is deleted.
QMenu* QtCreateNewMenu(short menuID, const SuperString& title);
// Deletes the menu and its registration.
void XDisposeMenu(QMenu* menu);
// Every menu made by ID; at quit, before the application object goes.
void XDisposeAllMenus();

// Appends one item: "-" and "(-" make a separator; a text beginning with
// "(**" is shown without those characters and its item is disabled.
void AppendMenuItemString(QMenu* menu, const SuperString& text);
// Fills the menu of the ID (made when none is registered yet): with clear it
// is emptied first, then each UTF-8 text appends one item. A counter that is
// not 0 is raised by one per item appended.
void SetMenuIDVec(short menuID, const std::vector<std::string>& texts, bool clear, UInt32* counter = nullptr);
// The texts of the menu's items in order, "(-" for a separator; empty
// without a menu.
std::vector<std::string> GetMenuIDVec(short menuID);

// The text of the item at the position: "(-" for a separator (or an empty
// text); past the last item an empty text and the log line "menu index out
// of range". Any thread: a worker's call is run on the main thread.
SuperString XGetMenuItemString(QMenu* menu, short position, bool flag = false);
// The position of the first item whose text equals the text, case ignored
// ("(-" finds the first separator); 0 for none and for an empty text. Any
// thread, as XGetMenuItemString.
short GetMenuItemIndex(QMenu* menu, const SuperString& text);
// Removes the items from the position (1 or more) to the end; answers the
// count left.
short RemoveAllMenuItems(QMenu* menu, short first);

// Nothing without a menu or an item at the position.
void AbleMenuItem(QMenu* menu, short position, bool enable);
// False without a menu or an item at the position.
bool XIsMenuItemEnabled(QMenu* menu, short position);
