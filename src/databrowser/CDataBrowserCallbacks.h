#pragma once
// The data source of a data browser: everything a browser shows, compares,
// drags and edits is asked of it, and every event of the view is told to it
// as a notification message. The rest of the program changes what a browser
// shows through control commands, which reach the data source's ItemControl;
// the default carries out the basic ones against the browser.
//
// Notification messages: 3 edit started, 4 edit stopped, 5 selected,
// 6 deselected, 7 double-clicked, 8 container opened, 9 container closing,
// 11 sorting and 12 sorted (item 0), 13 the user changed the columns (item
// 0), 18 opened and 19 closed by the user. Commands 1 added and 2 removed
// also announce themselves as notifications 1 and 2 (below).
//
// Control commands: 1 add the item under the container, 2 remove it, 13
// repaint the changed properties of the vector's items (or of the item when
// there is no vector), 15 select the vector, 16 fill it with the selection,
// 17 fill it with the container's items.
//
// The data source lives on the main thread; ItemControl may be called from
// any thread and runs the command on the main thread before it returns.

#include <vector>

#include "databrowser/DataBrowserTypes.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"

class CDataBrowser;
class CDataBrowserItem;
class CDragRef;
class CPixels;
class CPlayList;
class QMenu;
struct OpaqueRgnHandle;

enum CDB_ControlCommand : UInt32 {
    kCDB_Cmd_AddItem = 1,
    kCDB_Cmd_RemoveItem = 2,
    kCDB_Cmd_UpdateItems = 13,
    kCDB_Cmd_SetSelection = 15,
    kCDB_Cmd_GetSelection = 16,
    kCDB_Cmd_GetItems = 17,
};

enum CDB_Notification : UInt32 {
    kCDB_Msg_ItemAdded = 1,
    kCDB_Msg_ItemRemoved = 2,
    kCDB_Msg_EditStarted = 3,
    kCDB_Msg_EditStopped = 4,
    kCDB_Msg_Selected = 5,
    kCDB_Msg_Deselected = 6,
    kCDB_Msg_DoubleClick = 7,
    kCDB_Msg_ContainerOpened = 8,
    kCDB_Msg_ContainerClosing = 9,
    kCDB_Msg_Sorting = 11,
    kCDB_Msg_Sorted = 12,
    kCDB_Msg_UserStateChanged = 13,
    kCDB_Msg_UserOpened = 18,
    kCDB_Msg_UserClosed = 19,
};

class CDataBrowserCallbacks {
public:
    CDataBrowserCallbacks();
    virtual ~CDataBrowserCallbacks();
    CDataBrowserCallbacks(const CDataBrowserCallbacks&) = delete;
    CDataBrowserCallbacks& operator=(const CDataBrowserCallbacks&) = delete;

    // 1 a tree, 0 a table.
    virtual SInt16 GetViewType() = 0;
    // Not asked by anything: the assertion "0" and 0.
    virtual int MeasureText(CFStringRef text);
    // Stores the record's item's value of the property into the record;
    // whether it did.
    virtual bool GetItemData(unsigned long property, CDataBrowserItem* record);
    // Takes an edited value; whether it did.
    virtual bool SetItemData(unsigned long property, CDataBrowserItem& record);
    // Negative when a sorts before b, 0 equal, positive after.
    virtual long ItemCompareEx(DataBrowserItemID a, DataBrowserItemID b, unsigned long property);
    // True exactly when ItemCompareEx is negative.
    virtual bool ItemCompare(DataBrowserItemID a, DataBrowserItemID b, unsigned long property);
    virtual void ItemNotify(DataBrowserItemID item, UInt32 message);
    // The default: on a worker, the command runs on the main thread (as
    // "CDB CB ItemControl") before the call returns, and a status thrown
    // there is thrown here; on the main thread 1 and 2 add and remove the
    // row and 13 repaints; the others do nothing.
    virtual void ItemControl(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                             std::vector<DataBrowserItemID>* items);
    virtual bool AddDragItem(CDragRef& drag, DataBrowserItemID item, void** itemRef);
    virtual bool AcceptDrag(CDragRef& drag, DataBrowserItemID item);
    virtual bool ReceiveDrag(CDragRef& drag, DataBrowserItemID item);
    virtual void PostProcessDrag(CDragRef& drag, int status);
    // +1 or null.
    virtual CFStringRef CopyItemPropertyToolTip(DataBrowserItemID item, unsigned long property);
    virtual void GetContextualMenu(QMenu** menu, UInt32* helpType, CFStringRef* helpText, void* selection);
    virtual void SelectContextualMenu(QMenu* menu, UInt32 selectionType, SInt16 menuID, UInt16 menuItem);
    virtual void DrawItem(DataBrowserItemID item, unsigned long property, UInt32 itemState, const Rect& cell,
                          SInt16 depth, bool active);
    virtual bool EditItem(DataBrowserItemID item, unsigned long property, CFStringRef text, Rect* maxEditRect,
                          bool* shrinkToFit);
    virtual bool HitTest(DataBrowserItemID item, unsigned long property, const Rect& cell,
                         const Rect& mouseRect, SInt16* out);
    virtual UInt16 DoClick(DataBrowserItemID item, unsigned long property, const Rect& cell, Point where,
                           UInt16 modifiers);
    virtual void ItemDragRgn(DataBrowserItemID item, unsigned long property, const Rect& cell,
                             OpaqueRgnHandle* region);
    // 4 when AcceptDrag accepts, else 0.
    virtual UInt32 ItemAcceptDrag(DataBrowserItemID item, unsigned long property, const Rect& cell,
                                  CDragRef& drag);
    virtual bool ItemReceiveDrag(DataBrowserItemID item, unsigned long property, UInt32 dragFlags,
                                 CDragRef& drag);
    // The name and icon of a sources row; icon may be null.
    virtual void GetNameAndIcon(CPlayList* list, SuperString* name, CPixels** icon);

    // Set by the browser's constructor.
    CDataBrowser* i_browserP = nullptr;

    // Whether the data source still exists. Any thread.
    static bool IsAlive(const CDataBrowserCallbacks* source);
};
