#pragma once
// What a data browser asks a playlist about the cells of its columns: which
// columns show a button (a popup among them), whether a column may be
// edited, and an item's popup menu. The lists answer once
// their buttons and popups exist and install themselves here; until then no
// cell has a button, every column may be edited and no cell offers a menu.
// Main thread.

#include "platform/cf/CFBase.h"

class CPlayList;
class CPlayListItem;
class QMenu;

// Cell buttons that open a popup menu: the song-name, album and singer
// popups, and a column whose traits carry a value menu.
constexpr short kCDB_Button_Popup = 38;
constexpr short kCDB_Button_ValuePopup = 102;

struct CDB_ListHooks {
    // The control of the key's cell button in the list, -1 for none.
    short (*buttonControlType)(CPlayList* list, UInt32 key) = nullptr;
    bool (*isColumnMutable)(CPlayList* list, UInt32 key) = nullptr;
    // The item's menu for the key and, through current, its entry now.
    QMenu* (*updatePopupMenu)(CPlayListItem* item, UInt32 key, UInt16* current) = nullptr;

    static void Set(const CDB_ListHooks& hooks);
    static const CDB_ListHooks& Get();

    static short ButtonControlType(CPlayList* list, UInt32 key);
    static bool IsColumnMutable(CPlayList* list, UInt32 key);
};
