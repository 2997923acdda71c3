#pragma once
// The browser window, which is also the controller window. So far: the
// window itself (type 1), the registration through which the task manager
// finds its activity list, its idle and its teardown; its two lists' views
// (the sources tree 25 and the track table 26 with the table's own vertical
// scroll bar, since the table is virtual) and the data browsers over them,
// which it owns; and the song library's view of the interface (ILibraryUi)
// over those browsers, which it installs while it exists. The rest of its
// form, its controls and its own operations come with the window's own work.

#include <QEvent>

#include "library/ILibraryUi.h"
#include "platform/appkit/QtWindow.h"

class CAutoScrollingManager;
class CBrowserView_Table;
class CBrowserView_Tree;
class CDataBrowser;
class CGraphicsPort;
class CPixels;
class ScCGContext;
class QAbstractItemView;
class QScrollBar;
class QtActivityView;

class QBrowserWindow : public QtWindow, public ILibraryUi {
public:
    // Registers itself and filters the application's events.
    explicit QBrowserWindow(QWidget* parent = nullptr);
    QBrowserWindow(const QBrowserWindow&) = delete;
    QBrowserWindow& operator=(const QBrowserWindow&) = delete;
    ~QBrowserWindow() override;

    // The list that shows task rows; none so far.
    virtual QtActivityView* GetActivityView() { return nullptr; }
    // The preview port of the window; none so far.
    CGraphicsPort* GetGraphicsPort() override { return nullptr; }
    // The item browser of a control (the sources 25, any other the tracks)
    // once it is ready; null before.
    virtual CDataBrowser* GetDataBrowser(BW_ControlType control);
    // The field that holds it: a browser stores itself there as it is made.
    CDataBrowser** GetDataBrowserPP(BW_ControlType control);

    // ---- The lists' views.
    // 25 the sources view, 26 the track view, any other the child widget
    // named after the control ("id_04"), or null.
    QWidget* GetControl(BW_ControlType control);
    CBrowserView_Tree* GetTreeView() const { return i_treeViewP; }
    CBrowserView_Table* GetTableView() const { return i_tableViewP; }
    // The item view of 25 or 26 of the window; null for another control
    // (with an assertion) or without a window ("windP").
    static QAbstractItemView* GetView(BW_ControlType control);
    // The track table's scroll bars: the window's own vertical one, which
    // counts the rows of the whole list, and the view's horizontal one.
    QScrollBar* getScrollBarV() const { return i_scrollBarVP; }
    QScrollBar* getScrollBarH() const;
    // Shows the selected list's rows again: at the list's own scroll
    // position, or at the vertical scroll bar's.
    void RefreshTableView(bool usePlaylistScrollPos) override;
    // The control that has the keyboard focus (25 the sources, 26 the
    // tracks, 27 the search field), -1 for none; focusing one.
    virtual int GetFocusControlType() { return -1; }
    virtual void SetFocusControlType(BW_ControlType) {}
    // Renews the window's title after the program's name changed.
    virtual void UpdateWindowName() {}

    // Refreshes the status display.
    void Idle();

    // ---- The controls and the LCD, as other windows use them (they grow
    // with the window's form; until then there is nothing to draw or do).
    // A key pressed in another window, handled as if typed here; whether it
    // was handled.
    virtual bool handleKeyEvent(QEvent* event);
    // Draws (focus in) or clears (focus out) the focus ring of a view
    // outside Qt's focus handling, while a drag is over it; the ring comes
    // with the window's focus handling.
    void setFocusRingManually(QWidget*, QEvent::Type) {}
    // Scrolls the track table during drags; owned by the window.
    CAutoScrollingManager* GetAutoScrollingManager() const { return i_autoScrollP; }
    // A button's picture set (its sub-pictures are its states), or null.
    virtual CPixels* LoadButton(BW_ControlType type);
    // The button's action.
    virtual void ButtonClicked(BW_ControlType type);
    // Draws a control's picture into the rectangle.
    virtual void BlitBrowserControl(ScCGContext& context, BW_ControlType type, const Rect& bounds, bool down,
                                    bool enabled);
    // Draws the LCD (song, times and progress) into the rectangle, and
    // handles a click in it at a local point of a widget at globalOrigin.
    virtual void DrawLCD(ScCGContext& context, const Rect& bounds);
    virtual void ClickLCD(Point local, Point globalOrigin);
    // Tears the window's parts down at shutdown; the window stays.
    void Dispose();

    // The browser window; without one, null, with the assertion "windP"
    // unless allowNone.
    static QBrowserWindow* Get(bool allowNone);

    // ---- The song library's view of the interface. The window's own
    // operations (its controls, its dirty mark) do nothing yet.
    bool HasBrowserWindow() override { return true; }
    void RefreshControl(BW_ControlType) override {}
    void SetWindowDirty(bool) override {}
    void ActivateBrowserWindow() override {}
    bool HasDataBrowser(BW_ControlType browser) override;
    bool ItemExists(BW_ControlType browser, unsigned long id) override;
    void SetItemOpen(BW_ControlType browser, unsigned long id, bool open) override;
    void Invalidate(BW_ControlType browser) override;
    void AddChangedProperty(BW_ControlType browser, UInt32 key) override;
    void ItemChanged(BW_ControlType browser, unsigned long parent, unsigned long id, int command) override;
    void ControlItems(BW_ControlType browser, DB_ItemCommand command,
                      const std::vector<uint64_t>& ids) override;
    bool SetFullResort(BW_ControlType browser, bool on) override;
    void ClearItemMap(BW_ControlType browser) override;
    void RevealItem(BW_ControlType browser, unsigned long id) override;
    bool IsColumnMutable(UInt32 key) override;
    bool GetColumnKeys(BW_ControlType browser, std::vector<UInt32>* keys) override;
    bool IsEditingItem(BW_ControlType browser, unsigned long id, UInt32 key) override;
    void EditItem(BW_ControlType browser, unsigned long id, UInt32 key) override;
    void RemoveItems(BW_ControlType browser, const std::vector<unsigned long>& ids, UInt32 key) override;
    bool IsLayoutChanging(BW_ControlType browser) override;
    bool SetTableUpdatesBlocked(bool blocked) override;
    bool GetSortProperty(BW_ControlType browser, UInt32* key, bool* ascending) override;
    void SetSortProperty(BW_ControlType browser, UInt32 key) override;
    void NotifyItem(BW_ControlType browser, unsigned long id, int message, bool sorting) override;
    bool ColumnExists(BW_ControlType browser, UInt32 key) override;
    void RemoveAllItems(BW_ControlType browser) override;
    void AddItems(BW_ControlType browser, UInt32 key, const std::vector<uint64_t>& ids) override;
    bool GetScrollPos(BW_ControlType browser, PointS32* position) override;
    void SetScrollPos(BW_ControlType browser, const PointS32& position) override;
    // The track table's window of rows.
    bool HasTrackTable() override { return i_tableViewP != nullptr; }
    int GetNumRowsThatFit() override;
    bool GetTableSortAscending() override;
    void SetTableScrollRange(int pageStep, int maximum) override;
    void SetTableScrollValue(int first) override;
    void ShowTableRow(int row) override;
    void InvalTableHeader() override;
    void SelectTableItems(const std::vector<uint64_t>& ids, bool check) override;
    // The whole shown list in the table's order, not only the rows loaded.
    bool GetRowOrder(std::vector<uint64_t>* ids) override;
    void SelectItem(BW_ControlType browser, unsigned long id, bool extend) override;
    bool IsItemSelected(BW_ControlType browser, unsigned long id) override;
    // A list's browser state.
    CFMutableDictionaryRef CopyColumnState(BW_ControlType browser) override;
    bool SetColumnState(BW_ControlType browser, CFDictionaryRef state) override;
    void RemoveAllColumns(BW_ControlType browser) override;
    void InsertColumn(BW_ControlType browser, UInt32 key, UInt32 before) override;
    void RemoveColumn(BW_ControlType browser, UInt32 key) override;
    UInt16 GetColumnWidth(BW_ControlType browser, UInt32 key) override;
    void SetFontStyle(BW_ControlType browser, const ControlFontStyleRec& style) override;
    bool SetHeaderInitializing(bool initializing) override;
    bool IsItemOpen(BW_ControlType browser, unsigned long id) override;
    // Shows the text and ends the program.
    void FatalAlert(const SuperString& text) override;
    void EditCCSettings() override {}

protected:
    // An accepted close ends the event loop.
    void closeEvent(QCloseEvent* event) override;

private:
    // Destroys the sources browser, then the tracks browser.
    void DisposeBrowsers();

    // Owned; each browser stores itself here (sources first, tracks next).
    CDataBrowser* i_sourcesBrowserP = nullptr;
    CDataBrowser* i_tracksBrowserP = nullptr;
    CBrowserView_Tree* i_treeViewP = nullptr;
    CBrowserView_Table* i_tableViewP = nullptr;
    QScrollBar* i_scrollBarVP = nullptr;
    CAutoScrollingManager* i_autoScrollP = nullptr;
};
