#pragma once
// The program's list-and-tree control. Callers never see rows, columns or
// model indexes: they name cells by an item ID and a four-character column
// key, and hand the browser a data source (CDataBrowserCallbacks) that it
// asks for every value and tells about every event. The browser window owns
// two: the sources tree (control 25) over the tree view and the track table
// (control 26) over the table view; each is a thin object in front of that
// view.
//
// Made from a parameter dictionary:
//   "VwTy" view type (1 tree, 0 table); "ownr" the address of the
//   CDataBrowser* slot the new browser is stored in before anything can
//   fail; "dbCB" the data source (not owned); "AuOp" whether the data source
//   is told at once that the top level opened (notification 8, item 0);
//   "wObj" the browser window; "cTyp" the control type (25, 26; 0 when
//   absent); "Fram" and "wndo" kept; "ctrl" written by Init: the view.
// A browser that cannot be made ends the program ("Failed to allocate data
// browser").
//
// Main thread only, except ControlItem and GetCallbacks (any thread).

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QObject>

#include <atomic>
#include <map>
#include <vector>

#include "databrowser/CDB_Columns.h"
#include "databrowser/CDragRef.h"
#include "databrowser/DataBrowserTypes.h"
#include "foundation/CCFDictionary.h"
#include "foundation/PointS32.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "songs/CDataTraits.h"

class CBrowserModel_Table;
class CBrowserModel_Tree;
class CBrowserView_Table;
class CBrowserView_Tree;
class CDataBrowserCallbacks;
class CDataBrowserItem;
class CPixels;
class CStandardItem_Tree;
class QAbstractItemModel;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QAbstractItemView;
class QBrowserWindow;
class QSqlQueryModel;
class QStandardItem;
class QWidget;

// Deletes the record of one item-map entry.
struct CDelete {
    void operator()(std::pair<const DataBrowserItemID, CDataBrowserItem*>& entry) const;
};

class CDataBrowser : public QObject {
public:
    explicit CDataBrowser(CCFDictionary& params);
    ~CDataBrowser() override;
    CDataBrowser(const CDataBrowser&) = delete;
    CDataBrowser& operator=(const CDataBrowser&) = delete;

    // Connects the view's signals, sets the view's model and stores the view
    // as "ctrl"; 0 or -811 when a connection was refused.
    SInt16 Init(SInt16 viewType, const char* viewName);
    bool IsReady() const { return i_readyB; }

    // ---- Identity and parameters.
    SInt16 GetViewType() const;
    // 25 for the tree, 26 for the table ("cTyp").
    int GetControlType() const;
    bool IsTree() const { return GetControlType() == 25; }
    void* GetParentWindowRef() const;
    QBrowserWindow* GetController(bool allowMissing) const;
    CCFDictionary& GetParams() { return i_params; }

    // ---- Views and models.
    QAbstractItemView* GetBrowserView() const;
    static QAbstractItemView* GetBrowserView(int controlType);
    QAbstractItemModel* GetBrowserModel() const;
    CBrowserModel_Tree* GetTreeModel() const;
    // The store's query model the table shows.
    QSqlQueryModel* GetTableModel() const;
    CBrowserView_Tree* GetTreeView() const;
    CBrowserView_Table* GetTableView() const;
    // The browser whose view is the widget or holds it: the table's first;
    // null for any other widget.
    static CDataBrowser* GetBrowserForWidget(QWidget* widget);

    // ---- The widget.
    void Show(bool show);
    void Invalidate();
    Rect GetBounds(bool) const;
    // Not possible here: the assertion "0".
    void SetBounds(const Rect& bounds);
    void SetFocus();
    bool HasFocus() const;
    void Draw() {}
    UInt16 HandleClick(Point, UInt16) { return 0; }
    UInt16 SetCursor(Point) { return 0; }
    void LogTreeView(const char*, DataBrowserItemID, int) {}
    void Dispose() {}

    // ---- Fonts and metrics.
    void SetFontStyle(const ControlFontStyleRec& style);
    void GetFontStyle(ControlFontStyleRec* style) const;
    SInt16 GetFontSize() const;
    // 16 at the browser font size 11, larger in proportion; 16 without
    // preferences.
    static SInt16 GetIconSize();
    // The table's row height; 0 with the assertion "0" for the tree.
    UInt16 GetRowHeight() const;

    // ---- Scroll position of the table: horizontal in the low half.
    uint64_t GetScrollPos() const;
    void SetScrollPos(const PointS32& position);
    Rect GetScrollBarInset() const { return Rect{}; }
    void SetScrollBarInset(const Rect&) {}
    // Sorting never goes through a compare callback: nothing to switch.
    void StoreAndClearCompareCallback() {}
    void RestoreCompareCallback() {}

    // ---- The data source (any thread for ControlItem and GetCallbacks).
    CDataBrowserCallbacks* GetCallbacks() const;
    // Exceptions of the data source pass through.
    void NotifyItem(DataBrowserItemID item, UInt32 message);
    void ControlItem(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                     std::vector<DataBrowserItemID>* items);
    void ControlItem(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                     const std::vector<DataBrowserItemID>& items);
    // Asks the data source (command 16). Main thread.
    void GetSelection(std::vector<DataBrowserItemID>& out);
    // Changes the selection by the mode (0 add, 1 exactly these, 2 toggle,
    // 3 remove), tells the data source what really changed (6 for each
    // item deselected, then 5 for each selected, unless the view's
    // selection signals are blocked) and shows it in the view without the
    // view reporting it again. Main thread.
    void SetSelection(const std::vector<DataBrowserItemID>& items, unsigned int mode);
    void SelectItem(DataBrowserItemID item, unsigned int mode);
    // An empty list: neither changes anything.
    void SelectAll(bool select);
    // The tree: the row's state in the view; the table: whether the
    // library's current selection holds the item.
    bool IsItemSelected(DataBrowserItemID item);
    // A property appended again when listed already.
    void AddChangedProperty(unsigned long property);
    void GetAndClearChagedPropVec(std::vector<unsigned long>* out);
    void AddItem(DataBrowserItemID item, DataBrowserItemID container);
    void RemoveItem(DataBrowserItemID item, DataBrowserItemID container);

    // ---- Item records.
    bool ItemExists(DataBrowserItemID item) const;
    // Made when missing.
    CDataBrowserItem* GetDataBrowserItem(DataBrowserItemID item);
    void EraseItem(DataBrowserItemID item);
    void ClearItemMap();
    UInt32 GetItemState(DataBrowserItemID item);
    bool IsItemOpen(DataBrowserItemID item);
    // The cell's text: "-" when the data source gives none, empty on error.
    SuperString GetItemString(CDataBrowserItem& record, unsigned long property, bool refresh);

    // ---- Tree rows.
    QStandardItem* GetTreeItem(DataBrowserItemID item);
    static void SetTreeItemID(CStandardItem_Tree* row, DataBrowserItemID item);
    static DataBrowserItemID GetTreeItemID(const QStandardItem* row);
    static DataBrowserItemID GetVariantItemID(const QVariant& value);
    std::vector<DataBrowserItemID> GetParentItemVec(DataBrowserItemID parent);
    void SetItemOpen(DataBrowserItemID item, bool open);
    void RevealItem(DataBrowserItemID item, bool);

    // ---- Adding, removing and updating rows.
    void AddItems(unsigned long preSortProperty, const std::vector<DataBrowserItemID>& items,
                  DataBrowserItemID container);
    void RemoveItems(const std::vector<DataBrowserItemID>& items, DataBrowserItemID container,
                     unsigned long preSortProperty);
    void RemoveAllItems();
    // Repaints one property's cells of the items.
    void UpdateItems(const std::vector<DataBrowserItemID>& items, DataBrowserItemID container,
                     unsigned long property, unsigned long preSortProperty);
    // The items of a playlist (0: the selected one) after its search, in
    // display order.
    void GetItems(DataBrowserItemID container, std::vector<DataBrowserItemID>* out);

    // ---- Drags over the view. They come with the browser's drag and drop:
    // until then a drag over a view changes nothing.
    void Drag_Enter(QDragEnterEvent*) {}
    void Drag_Continue(QDragMoveEvent*) {}
    void Drag_Exit() {}
    void Drag_Drop(QDropEvent*) {}

    // ---- Editing and the drop highlight.
    void EditItem(DataBrowserItemID item, unsigned long property);
    // No cell is edited in place yet.
    bool IsItemEditing(DataBrowserItemID, unsigned long) const { return false; }
    void HiliteItem(const QModelIndex& index);
    // The drop target's cell; invalid when none.
    const QPersistentModelIndex& GetHiliteIndex() const { return i_hiliteIndex; }

    CDB_Columns& GetColumns() { return i_columns; }
    bool IsUpdating() const { return i_updatingB.load(); }

    // While a re-sort of the table is announced (notifications 11 and 12).
    bool i_sortingB = false;
    // Cleared by the library while it updates cells; read by the track list.
    bool i_sortRefillB = true;

private:
    friend class CDataBrowserCallbacks;

    // A control command arriving while UpdateItems repaints is reported.
    void CheckReentry(const char* what) const;

    std::map<DataBrowserItemID, CDataBrowserItem*> i_itemMap;
    std::vector<DataBrowserItemID> i_topItems;
    CDragRef i_dragRef;
    // Persistent: a row removed under the highlight must not leave it
    // pointing into freed rows.
    QPersistentModelIndex i_hiliteIndex;
    ControlFontStyleRec i_fontStyle;
    std::vector<unsigned long> i_changedProps;
    CDB_Columns i_columns;
    CCFDictionary i_params;
    CDataBrowserCallbacks* i_callbacksP = nullptr;
    bool i_readyB = false;
    // Read by control commands of any thread.
    std::atomic<bool> i_updatingB{false};
};

// 25 for the tree, 26 for the table.
int S_GetControlType(bool tree);
// The window's ready browser of that kind (the assertion "browserP" without).
CDataBrowser* S_GetDataBrowser(bool tree);
const char* S_GetViewName(bool tree);
const char* S_GetViewName(SInt16 viewType);

// Item IDs to column keys (the low 32 bits) and back (zero-extended).
std::vector<UInt32> ConvertVec_ItemToKey(const std::vector<unsigned long>& items);
std::vector<unsigned long> ConvertVec_KeyToItem(const std::vector<UInt32>& keys);

// Blocks an object's signals for its scope and puts back the state it found.
class ScSignalsBlocked {
public:
    explicit ScSignalsBlocked(QObject* object, bool restoreOnMainThread = false);
    ~ScSignalsBlocked();
    ScSignalsBlocked(const ScSignalsBlocked&) = delete;
    ScSignalsBlocked& operator=(const ScSignalsBlocked&) = delete;

    static bool GetBlocked(QObject* object);
    static void SetBlocked(QObject* object, bool blocked);
    // Blocked signals here are a fault: the assertion "!currently_blockedB",
    // then they are unblocked.
    static void AssertNotBlocked(QObject* object);

private:
    QObject* i_objectP;
    bool i_wasBlockedB;
    bool i_mainThreadB;
};

// Holds back a widget's repaints for its scope.
class ScSuspendUpdates {
public:
    explicit ScSuspendUpdates(QWidget* widget);
    ~ScSuspendUpdates();
    ScSuspendUpdates(const ScSuspendUpdates&) = delete;
    ScSuspendUpdates& operator=(const ScSuspendUpdates&) = delete;

    static bool GetBlocked(QWidget* widget);
    static void SetBlocked(QWidget* widget, bool blocked);

private:
    QWidget* i_widgetP;
    bool i_wasBlockedB;
};

// Nothing to switch off for an off-screen pass.
class ScOffsBrowser {
public:
    ScOffsBrowser(CDataBrowserCallbacks*, CPixels*) {}
};
