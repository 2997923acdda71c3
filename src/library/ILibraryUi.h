#pragma once
// The user interface as the song library sees it: the browser window, its
// data browsers and the dialogs the library opens. The interface tier
// installs one (CSongDatabase::SetUi); without one the library shows
// nothing. Main thread only.

#include <cstdint>
#include <vector>

#include "foundation/PointS32.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDictionary.h"
#include "songs/CDataTraits.h"

class CDlgProgress;
class CTextEdit;
class QWidget;

// The item commands of a data browser that the library sends over many rows.
enum DB_ItemCommand : int {
    kDB_UpdateItems = 13, // the rows, for every column recorded as changed
    kDB_SelectItems = 15, // exactly these rows become the selected ones
};

// The main sort key a list had before an update of its rows; the track
// list reads it while the library's update runs. Main thread.
extern UInt32 g_preSort;

// The browser window's controls the library refreshes.
enum BW_ControlType : int {
    kBW_Previous = 0,
    kBW_PlayPause = 1,
    kBW_Next = 2,
    kBW_Cue = 3,
    kBW_LCD = 4,
    kBW_Burn = 9,
    kBW_Repeat = 13,
    kBW_Info = 15, // the summary line under the track list
    kBW_Stop = 24,
    kBW_Sources = 25,
    kBW_Tracks = 26,
};

class ILibraryUi {
public:
    virtual ~ILibraryUi() = default;
    // Draws a control of the browser window pressed or released (the LCD:
    // its lines again).
    virtual void PrepDrawBrowserControl(BW_ControlType, bool) {}

    // ---- The browser window.
    virtual bool HasBrowserWindow() = 0;
    virtual void RefreshControl(BW_ControlType control) = 0;
    // The window's modified indicator.
    virtual void SetWindowDirty(bool dirty) = 0;
    virtual void ActivateBrowserWindow() = 0;

    // ---- The data browsers: the sources tree (25) and the tracks table (26).
    virtual bool HasDataBrowser(BW_ControlType browser) = 0;
    virtual bool ItemExists(BW_ControlType browser, unsigned long id) = 0;
    virtual void SetItemOpen(BW_ControlType browser, unsigned long id, bool open) = 0;
    // Redraws the whole view.
    virtual void Invalidate(BW_ControlType browser) = 0;
    // A column to refresh at the next update of the rows.
    virtual void AddChangedProperty(BW_ControlType, UInt32) {}
    // A row under a parent row (0: the top) was added (1), removed (2) or
    // changed (13).
    virtual void ItemChanged(BW_ControlType, unsigned long, unsigned long, int) {}
    // An item command over rows given by their PLI IDs; the browser may
    // throw.
    virtual void ControlItems(BW_ControlType, DB_ItemCommand, const std::vector<uint64_t>&) {}
    // Whether the browser shows the row selected.
    virtual bool IsItemSelected(BW_ControlType, unsigned long) { return false; }
    // Whether the source list has the keyboard focus.
    virtual bool SourceListHasFocus() { return false; }
    // The full re-sort switch: while on (as a browser starts), the next
    // sorting notification rebuilds the view from the list's selection.
    // Answers the previous state. A browser in its suppression state keeps
    // the switch as it is.
    virtual bool SetFullResort(BW_ControlType, bool on) { return on; }
    virtual bool IsResortSuppressed(BW_ControlType) { return false; }
    // Forgets every row the browser holds.
    virtual void ClearItemMap(BW_ControlType) {}
    // Scrolls the row into view (posted: it may come later).
    virtual void RevealItem(BW_ControlType, unsigned long) {}
    // A cell's integer value; false when the row or the column is not shown.
    virtual bool GetCellValue(BW_ControlType, unsigned long, UInt32, SInt32*) { return false; }
    // Whether the track list lets a column be edited; until the browser
    // answers, the key's editable trait does.
    virtual bool IsColumnMutable(UInt32 key) { return CData::GetTraits(key)->HasFlag(kTrait_Editable); }
    // Ends an in-place rename in the sources list; keep: take the typed name.
    virtual void FinishRename(bool) {}
    // A list's row in the sources list: put in, taken out.
    virtual void AddToSources(unsigned long) {}
    virtual void RemoveFromSources(unsigned long) {}
    // The search field takes the shown list's search text and its
    // search-as-you-type switch; with the keyboard focus its text is selected.
    virtual void ShowSearchField(const SuperString&, bool) {}
    // The search field over the parent's own field, made once and kept by
    // the window; null without one.
    virtual CTextEdit* NewSearchField(QWidget*) { return nullptr; }
    // The keys of a browser's columns in their order; false without the
    // browser. The browser may throw.
    virtual bool GetColumnKeys(BW_ControlType, std::vector<UInt32>*) { return false; }
    // Selects a row; extend keeps the rows already selected.
    virtual void SelectItem(BW_ControlType, unsigned long, bool) {}
    // In-place editing of a cell: whether that cell is being edited; start.
    virtual bool IsEditingItem(BW_ControlType, unsigned long, UInt32) { return false; }
    virtual void EditItem(BW_ControlType, unsigned long, UInt32) {}
    // Takes rows out of a view at once, named by their values of the key.
    virtual void RemoveItems(BW_ControlType, const std::vector<unsigned long>&, UInt32) {}
    // While the browser re-lays out or sorts its rows.
    virtual bool IsLayoutChanging(BW_ControlType) { return false; }
    // Reloads the track table.
    virtual void RefreshTableView(bool) {}
    // The track table's rows (PLI IDs) in display order; false without one.
    virtual bool GetRowOrder(std::vector<uint64_t>*) { return false; }
    // Holds back the track table's repaints (or lets them go); answers
    // whether they were held back before.
    virtual bool SetTableUpdatesBlocked(bool) { return false; }
    virtual void Beep() {}
    // The track view's sort: its column and direction (false when it shows
    // none); sorting it by a column; an item notification to it (11 the
    // list is being sorted, 12 it is sorted), sent with its suppress flag
    // raised when asked.
    virtual bool GetSortProperty(BW_ControlType, UInt32*, bool*) { return false; }
    virtual void SetSortProperty(BW_ControlType, UInt32) {}
    virtual void NotifyItem(BW_ControlType, unsigned long, int, bool) {}
    // Whether the view shows the column; shows or hides it.
    virtual bool ColumnExists(BW_ControlType, UInt32) { return false; }
    virtual void ToggleColumn(BW_ControlType, UInt32) {}
    // The arrow cursor again after a busy one.
    virtual void ResetCursor() {}
    // A data browser's rows: all removed; added for the PLI IDs in the
    // key's order (may throw). Its scroll position.
    virtual void RemoveAllItems(BW_ControlType) {}
    virtual void AddItems(BW_ControlType, UInt32, const std::vector<uint64_t>&) {}
    virtual bool GetScrollPos(BW_ControlType, PointS32*) { return false; }
    virtual void SetScrollPos(BW_ControlType, const PointS32&) {}
    // The text of the library's search box.
    virtual SuperString GetSearchBoxText() { return SuperString(); }
    virtual void SetSearchBoxText(const SuperString&) {}

    // ---- The track table's window of rows: the store loads only the rows
    // that show, and the window's own vertical scroll bar stands for the
    // whole list (its value is the first row shown).
    // Whether the browser window with its track table is there.
    virtual bool HasTrackTable() { return false; }
    // The rows that fit in the table's visible height.
    virtual int GetNumRowsThatFit() { return 0; }
    // Whether the table sorts ascending.
    virtual bool GetTableSortAscending() { return true; }
    // The scroll bar's page step and maximum (its minimum is 0), set without
    // its signals.
    virtual void SetTableScrollRange(int, int) {}
    // The scroll bar's value, set without its signals, and repainted.
    virtual void SetTableScrollValue(int) {}
    // Makes a row of the table's model visible.
    virtual void ShowTableRow(int) {}
    // Redraws the table's header.
    virtual void InvalTableHeader() {}
    // Selects the items (PLI IDs) in the track list with the table's
    // selection signals blocked; with check, reports afterwards signals
    // that are still blocked.
    virtual void SelectTableItems(const std::vector<uint64_t>&, bool) {}

    // ---- A list's browser state: the columns, their layout and the scroll
    // position it keeps for the track table, and the open rows of the sources.
    // The columns' user state ("COLUMNS", "COLWIDS", "SORTDIR", "SORTCOL"),
    // +1; null without the browser. May throw.
    virtual CFMutableDictionaryRef CopyColumnState(BW_ControlType) { return nullptr; }
    // Applies a saved layout as the lists apply theirs (repaired first);
    // false without the browser. May throw.
    virtual bool SetColumnState(BW_ControlType, CFDictionaryRef) { return false; }
    virtual void RemoveAllColumns(BW_ControlType) {}
    // Shows the key's column before another's ('****' first, 'xxxx' last);
    // hides it. May throw.
    virtual void InsertColumn(BW_ControlType, UInt32, UInt32) {}
    virtual void RemoveColumn(BW_ControlType, UInt32) {}
    // The column's width in pixels; 0 when it is not shown.
    virtual UInt16 GetColumnWidth(BW_ControlType, UInt32) { return 0; }
    // The text style of the cells.
    virtual void SetFontStyle(BW_ControlType, const ControlFontStyleRec&) {}
    // While set, the track table's header changes are the program's own,
    // not the user's; answers the previous state.
    virtual bool SetHeaderInitializing(bool) { return false; }
    virtual bool IsItemOpen(BW_ControlType, unsigned long) { return false; }

    // ---- Dialogs.
    // Shows the text and ends the program.
    virtual void FatalAlert(const SuperString& text) = 0;
    // Opens the credit-card settings of the store purchases.
    virtual void EditCCSettings() = 0;
    // A progress dialog of its own for an operation that found none open
    // (named for diagnostics, showing text), or null; closed after it.
    virtual CDlgProgress* NewScopeProgress(const char*, const SuperString&) { return nullptr; }
    virtual void CloseScopeProgress(CDlgProgress*) {}
    // The application's progress bar, 0 to 1.
    virtual void SetProgress(float, float) {}
    // Asks for one line of text; false when the user cancelled.
    virtual bool AskText(const SuperString&, const SuperString&, SuperString*) { return false; }
};
