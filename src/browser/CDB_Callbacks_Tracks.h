#pragma once
// What the track list's data source knows of the inside of a track cell.
// Until that data source computes the parts (icon, text, buttons, pictures),
// every part of a cell is the whole cell. Main thread.

#include "databrowser/CModelCell.h"
#include "foundation/Rect.h"

class CDataBrowserCallbacks;
class CPlayListItem;

// The part of the cell, in the table view's coordinates.
Rect Table_GetRect_Custom(CDataBrowserCallbacks& source, CPlayListItem* item, unsigned int key, const Rect& cell,
                          GRP_RectType part);
