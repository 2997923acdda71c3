/*
 * Returns cell unchanged; source, item, key and part are ignored.
 */
#include "browser/CDB_Callbacks_Tracks.h"

Rect Table_GetRect_Custom(CDataBrowserCallbacks&, CPlayListItem*, unsigned int, const Rect& cell, GRP_RectType) {
    return cell;
}
