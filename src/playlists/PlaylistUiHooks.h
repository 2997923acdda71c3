#pragma once
// What the items' cell popups and icons ask of the application: its menus
// by ID, its icons by number, the singers menu and the new-singer dialog.
// The application installs them at start-up; without them no popup has a
// menu, no cell an icon and no singer is made from a popup. Main thread.

#include <string>
#include <vector>

#include "foundation/SuperString.h"

class CPixels;
class CSinger;
class QMenu;

struct CPlaylistUiHooks {
    // Fills the menu of the ID (made when missing) with the texts, emptied
    // first when clear.
    void (*setMenuIDVec)(short menuID, const std::vector<std::string>& texts, bool clear) = nullptr;
    // The menu registered under the ID, or null.
    QMenu* (*getMenu)(short menuID) = nullptr;
    // The 1-based position of the item of that text (case ignored), 0 for
    // none; the text of the item at a position of a menu by ID.
    short (*menuItemIndex)(QMenu* menu, const SuperString& text) = nullptr;
    SuperString (*menuItemText)(short menuID, short position) = nullptr;
    // The item at the position becomes the menu's one radio mark.
    void (*radioMark)(QMenu* menu, short position) = nullptr;
    // Every item of the menu enabled or disabled.
    void (*ableMenu)(QMenu* menu, bool enable) = nullptr;
    // An application icon with one reference for the caller, or null.
    CPixels* (*copyAppIconRef)(int number) = nullptr;
    // The singers popup rebuilt (1 a new singer, 3 none, then the singers).
    QMenu* (*updateMenusSingers)(bool) = nullptr;
    // Asks for a name and makes the singer; null when none was made.
    CSinger* (*newSinger)() = nullptr;
};

CPlaylistUiHooks& PlaylistUiHooks();
