#pragma once
// The small vocabulary every user of a data browser shares: item IDs, the
// reserved column keys, the two kinds of view and the statuses the browser
// throws.

#include "foundation/FourCharCodes.h"
#include "platform/cf/CFBase.h"
#include "songs/CData.h"

// A row of a browser: a playlist-item ID in the track table, a playlist ID in
// the sources tree. 0 is the invisible root that holds the top-level rows.
using DataBrowserItemID = unsigned long;
constexpr DataBrowserItemID kDataBrowserNoItem = 0;

// Column positions and sort keys: '****' first, 'xxxx' (CM_Key_NONE, in
// songs/CData.h) last, or none.
constexpr UInt32 CM_Key_ALL = FourCC("****");
// The sources tree's only column.
constexpr UInt32 kCDB_Key_Source = FourCC("SRCE");
// Codes the browser asks its data source for on its own account.
constexpr UInt32 kCDB_Prop_Editable = 3;
constexpr UInt32 kCDB_Prop_IsContainer = 4;
constexpr UInt32 kCDB_Key_Color = FourCC("colr");

// The view type of a browser (signed 16-bit).
constexpr SInt16 CDB_kViewType_TABLE = 0;
constexpr SInt16 CDB_kViewType_TREE = 1;

// The model data role that carries a tree row's item ID (the first after
// Qt's user role).
constexpr int kCDB_ItemIDRole = 257;

// An operation on a property that is not a column.
constexpr int kCDB_NotAColumnErr = -20002;
// A Qt signal connection refused while a browser is set up.
constexpr int kCDB_ConnectErr = -811;
// A command from a worker found its browser or data source destroyed before
// the main thread could run it.
constexpr int kCDB_BrowserGoneErr = -4970;
