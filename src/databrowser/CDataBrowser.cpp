/*
 * Wraps one Qt item view of the browser window, either the sources tree or the tracks table,
 * behind the data-browser interface the lists use. Construction reads its settings from a
 * parameter dictionary, and Init wires the view's selection or header signals to shared callback
 * objects and publishes the view as "ctrl" for CDB_Columns and the widget helpers. Item requests
 * go out through CDataBrowserCallbacks and are reported if they arrive while rows repaint. Row
 * height, icon size and view font are all derived from one base font size. The scope classes at
 * the end block a QObject's signals or a widget's updates and restore the earlier state on
 * destruction.
 */
#include "databrowser/CDataBrowser.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QSqlQueryModel>

#include <algorithm>
#include <cmath>
#include <exception>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CHeaderViewCallbacks.h"
#include "databrowser/CTableViewSelectionCallback.h"
#include "databrowser/CTreeItemSelectionCallback.h"
#include "dialogs/MessageAlert.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Derived sizes scale a font size and round half away from zero, in single
// precision as the browser always has.
SInt16 ScaledSize(float size, float factor) {
    // Adds the rounded product to the size, so the result is size plus size times factor. For
    // example, 12 at 0.6 gives 7.2, which rounds to 7, for 19.
    float scaled = size * factor;
    scaled += scaled < 0 ? -0.5f : 0.5f;
    return SInt16(size + float(int(scaled)));
}

} // namespace

void CDelete::operator()(std::pair<const DataBrowserItemID, CDataBrowserItem*>& entry) const {
    // Nulls the pointer after deleting it, so a second pass over the map cannot delete it again.
    delete entry.second;
    entry.second = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

CDataBrowser::CDataBrowser(CCFDictionary& params)
    : i_dragRef(CCFDictionary().Get()), i_columns(this), i_params(params.Get(), true) {
    const SInt16 viewType = GetViewType();
    // When the params carry an "ownr" slot, the new browser writes its address there before Init
    // runs.
    if (auto** owner = reinterpret_cast<CDataBrowser**>(i_params.GetAs_Ptr("ownr"))) *owner = this;
    i_callbacksP = reinterpret_cast<CDataBrowserCallbacks*>(i_params.GetAs_Ptr("dbCB"));

    // Init returns kCDB_ConnectErr if any signal connection was refused, and that counts as
    // failure.
    const SInt16 status = Init(viewType, viewType == CDB_kViewType_TREE ? "Tree" : "Table");
    FilterErr(status, false);
    bool failed = status != 0;
    if (!failed) {
        IdleGraphics_IfMain("CDataBrowser");
        if (i_callbacksP) i_callbacksP->i_browserP = this;
        i_readyB = true;
        // With "AuOp" set, the container-opened notification is sent at once. A thrown int of 0 is
        // not a failure; any other int or a std::exception is.
        if (i_params.GetAs_Bool("AuOp")) {
            IdleGraphics_IfMain("CDataBrowser");
            try {
                if (i_callbacksP) i_callbacksP->ItemNotify(kDataBrowserNoItem, kCDB_Msg_ContainerOpened);
            } catch (int err) {
                failed = err != 0;
            } catch (const std::exception&) {
                failed = true;
            }
        }
    }
    // Any failure disposes of what was built, then raises a fatal alert.
    if (failed) {
        Dispose();
        FatalAlert("Failed to allocate data browser");
    }
}

CDataBrowser::~CDataBrowser() {
    Dispose();
    // A command a worker queued for this browser must not reach it.
    if (CDataBrowserCallbacks::IsAlive(i_callbacksP) && i_callbacksP->i_browserP == this)
        i_callbacksP->i_browserP = nullptr;
    ClearItemMap();
}

SInt16 CDataBrowser::Init(SInt16 viewType, const char* viewName) {
    (void)viewName;
    auto* window = reinterpret_cast<QBrowserWindow*>(i_params.GetAs_Ptr("wObj"));
    SInt16 status = 0;
    // The tree connects only its selection model; header callbacks exist only for the table.
    if (viewType == CDB_kViewType_TREE) {
        CBrowserView_Tree* view = CBrowserModel_Tree::ConfigureModel();
        CTreeItemSelectionCallback* selection = CTreeItemSelectionCallback::Get();
        selection->SetWindow(window);
        QItemSelectionModel* model = view ? view->selectionModel() : nullptr;
        if (!model || !QObject::connect(model, &QItemSelectionModel::selectionChanged, selection,
                                        &CTreeItemSelectionCallback::DataSelectionChanged)) {
            status = kCDB_ConnectErr;
            FilterErr(status, false);
        }
        // The tree starts sorted ascending.
        i_columns.SetSortAscending(true);
    } else {
        CBrowserView_Table* view = CBrowserModel_Table::ConfigureModel();
        QHeaderView* header = view ? view->horizontalHeader() : nullptr;
        CHeaderViewCallbacks* callbacks = CHeaderViewCallbacks::Get();
        callbacks->SetHeader(header);
        // Records kCDB_ConnectErr for each refused connection without stopping the others.
        auto refused = [&](bool connected) {
            if (connected) return;
            status = kCDB_ConnectErr;
            FilterErr(status, false);
        };
        // A browser made again over the same header connects anew; each
        // connection is tried even when one before it was refused.
        if (header) QObject::disconnect(header, nullptr, callbacks, nullptr);
        refused(header && QObject::connect(header, &QHeaderView::sortIndicatorChanged, callbacks,
                                           &CHeaderViewCallbacks::OnSortIndicatorChanged));
        refused(header && QObject::connect(header, &QHeaderView::sectionMoved, callbacks,
                                           &CHeaderViewCallbacks::OnSectionMoved));
        refused(header && QObject::connect(header, &QHeaderView::sectionResized, callbacks,
                                           &CHeaderViewCallbacks::OnSectionResized));
        refused(header && QObject::connect(header, &QHeaderView::sectionPressed, callbacks,
                                           &CHeaderViewCallbacks::OnSectionPressed));
        refused(header && QObject::connect(header, &QHeaderView::sectionClicked, callbacks,
                                           &CHeaderViewCallbacks::OnSectionClicked));
        CTableViewSelectionCallback::Get()->SetWindow(window);
    }
    QAbstractItemView* control = GetBrowserView(GetControlType());
    if (!control) AssertAlert("viewP", __FILE__, __LINE__);
    // The view is stored as an opaque pointer under "ctrl", read back by ControlOf and
    // CDB_Columns::GetControlRef. It may be null after the assertion.
    i_params.SetValue("ctrl", reinterpret_cast<char*>(control));
    return status;
}

// ---------------------------------------------------------------------------
// Identity

SInt16 CDataBrowser::GetViewType() const {
    // The stored 32-bit value is narrowed to SInt16.
    return SInt16(i_params.GetAs_SInt32("VwTy"));
}

int CDataBrowser::GetControlType() const {
    return i_params.GetAs_SInt32("cTyp");
}

void* CDataBrowser::GetParentWindowRef() const {
    return i_params.GetAs_Ptr("wndo");
}

QBrowserWindow* CDataBrowser::GetController(bool allowMissing) const {
    return QBrowserWindow::Get(allowMissing);
}

// ---------------------------------------------------------------------------
// Views and models

QAbstractItemView* CDataBrowser::GetBrowserView() const {
    QAbstractItemView* view = GetBrowserView(GetControlType());
    if (!view) AssertAlert("viewP", __FILE__, __LINE__);
    return view;
}

// Goes through the global browser window rather than this browser's params, so it serves any
// control type.
QAbstractItemView* CDataBrowser::GetBrowserView(int controlType) {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    return window ? qobject_cast<QAbstractItemView*>(window->GetControl(BW_ControlType(controlType)))
                  : nullptr;
}

QAbstractItemModel* CDataBrowser::GetBrowserModel() const {
    QAbstractItemView* view = GetBrowserView();
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) AssertAlert("modelP", __FILE__, __LINE__);
    return model;
}

CBrowserModel_Tree* CDataBrowser::GetTreeModel() const {
    // A table browser's model fails this cast, and the call returns null after the assertion.
    auto* model = dynamic_cast<CBrowserModel_Tree*>(GetBrowserModel());
    if (!model) AssertAlert("modelP", __FILE__, __LINE__);
    return model;
}

QSqlQueryModel* CDataBrowser::GetTableModel() const {
    auto* model = dynamic_cast<QSqlQueryModel*>(GetBrowserModel());
    if (!model) AssertAlert("modelP", __FILE__, __LINE__);
    return model;
}

CBrowserView_Tree* CDataBrowser::GetTreeView() const {
    // Uses the window stored in the params under "wObj", whereas GetBrowserView asks the global
    // window.
    auto* window = reinterpret_cast<QBrowserWindow*>(i_params.GetAs_Ptr("wObj"));
    return window ? window->GetTreeView() : nullptr;
}

CBrowserView_Table* CDataBrowser::GetTableView() const {
    auto* window = reinterpret_cast<QBrowserWindow*>(i_params.GetAs_Ptr("wObj"));
    return window ? window->GetTableView() : nullptr;
}

CDataBrowser* CDataBrowser::GetBrowserForWidget(QWidget* widget) {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (!window || !widget) return nullptr;
    // Matches the widget itself or any descendant of a control, trying tracks before sources;
    // returns null when neither contains it.
    for (BW_ControlType type : {kBW_Tracks, kBW_Sources}) {
        QWidget* control = window->GetControl(type);
        if (control && (control == widget || control->isAncestorOf(widget)))
            return window->GetDataBrowser(type);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The widget

namespace {
QWidget* ControlOf(const CCFDictionary& params) {
    return reinterpret_cast<QWidget*>(params.GetAs_Ptr("ctrl"));
}
} // namespace

void CDataBrowser::Show(bool show) {
    if (QWidget* widget = ControlOf(i_params)) widget->setVisible(show);
}

void CDataBrowser::Invalidate() {
    QWidget* widget = ControlOf(i_params);
    if (!widget) return;
    widget->update();
    // Item views paint through their viewport, so the viewport is updated as well as the widget
    // itself.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) view->viewport()->update();
}

Rect CDataBrowser::GetBounds(bool) const {
    QWidget* widget = ControlOf(i_params);
    if (!widget) return Rect{};
    // Converts Qt geometry to top, left, bottom, right, with bottom and right one past the last
    // pixel. A 100×20 widget at (10, 5) gives {5, 10, 25, 110}. Each value is cut to 16 bits.
    const QRect r = widget->geometry();
    return Rect{SInt16(r.top()), SInt16(r.left()), SInt16(r.top() + r.height()),
                SInt16(r.left() + r.width())};
}

void CDataBrowser::SetBounds(const Rect&) {
    // The window's layout places its views.
    AssertAlert("0", __FILE__, __LINE__);
}

void CDataBrowser::SetFocus() {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    // Focus is switched only when another control holds it.
    if (window && window->GetFocusControlType() != GetControlType())
        window->SetFocusControlType(BW_ControlType(GetControlType()));
}

bool CDataBrowser::HasFocus() const {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    return window && window->GetFocusControlType() == GetControlType();
}

// ---------------------------------------------------------------------------
// Fonts and metrics

void CDataBrowser::SetFontStyle(const ControlFontStyleRec& style) {
    // The style is stored first, so GetFontStyle returns it even when the header or views are
    // missing.
    i_fontStyle = style;
    const float size = float(style.size);
    if (QHeaderView* header = i_columns.GetHeader(false)) {
        QFont font = header->font();
        // The header gets the base size unscaled.
        font.setPointSize(style.size);
        header->setFont(font);
    }
    if (IsTree()) {
        if (CBrowserView_Tree* tree = GetTreeView()) {
            // Icons are the font size plus 45%; 12 gives 12 + 5 = 17.
            const int icon = ScaledSize(size, 0.45f);
            tree->setIconSize(QSize(icon, icon));
        }
    } else if (CBrowserView_Table* table = GetTableView()) {
        // Rows are 1.6 times the font size, rounded; 12 gives 19.
        table->SetRowHeight(UInt16(ScaledSize(size, 0.6f)));
    }
    QAbstractItemView* view = GetBrowserView();
    if (!view) return;
    QFont font = view->font();
    // The view's font is 20% larger than the base; 12 gives 14.
    font.setPointSize(ScaledSize(size, 0.2f));
    view->setFont(font);
}

void CDataBrowser::GetFontStyle(ControlFontStyleRec* style) const {
    if (style) *style = i_fontStyle;
}

SInt16 CDataBrowser::GetFontSize() const {
    CPreferences* prefs = CPreferences::Get();
    // A size that differs from the preferences only asserts; the stored size is returned.
    if (prefs && prefs->GetBrowserFontSize() != i_fontStyle.size)
        AssertAlert("gApp->i_prefs->GetBrowserFontSize() == i_fontStyle.size", __FILE__, __LINE__);
    return i_fontStyle.size;
}

SInt16 CDataBrowser::GetIconSize() {
    CPreferences* prefs = gApp ? CPreferences::Get() : nullptr;
    if (!prefs) return 16;
    const double size = prefs->GetBrowserFontSize();
    // Grows linearly from 16 at font size 11 and is truncated toward zero. Size 13 gives
    // 2/11×16+16 ≈ 18.9, so 18; with no preferences the result is 16.
    return SInt16(std::trunc((size - 11) / 11 * 16 + 16));
}

UInt16 CDataBrowser::GetRowHeight() const {
    // Only the table reports a row height; the tree asserts and returns 0.
    if (IsTree()) {
        AssertAlert("0", __FILE__, __LINE__);
        return 0;
    }
    CBrowserView_Table* table = GetTableView();
    return table ? table->GetRowHeight() : 0;
}

// ---------------------------------------------------------------------------
// Scroll position

uint64_t CDataBrowser::GetScrollPos() const {
    if (IsTree()) {
        AssertAlert("0", __FILE__, __LINE__);
        return 0;
    }
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (!window) return 0;
    const UInt32 h = UInt32(window->getScrollBarH() ? window->getScrollBarH()->value() : 0);
    const UInt32 v = UInt32(window->getScrollBarV() ? window->getScrollBarV()->value() : 0);
    // Packs the vertical value into the high 32 bits and the horizontal into the low 32. For
    // example, v = 3 and h = 7 give 0x0000000300000007; negative values wrap as UInt32.
    return uint64_t(v) << 32 | h;
}

void CDataBrowser::SetScrollPos(const PointS32& position) {
    // The tree ignores scroll positions without asserting.
    if (IsTree()) return;
    QBrowserWindow* window = QBrowserWindow::Get(true);
    if (!window) return;
    if (QScrollBar* h = window->getScrollBarH()) h->setValue(position.h);
    if (QScrollBar* v = window->getScrollBarV()) v->setValue(position.v);
}

// ---------------------------------------------------------------------------
// The data source

CDataBrowserCallbacks* CDataBrowser::GetCallbacks() const {
    IdleGraphics_IfMain("CDataBrowser::GetCallbacks");
    return i_callbacksP;
}

void CDataBrowser::NotifyItem(DataBrowserItemID item, UInt32 message) {
    if (CDataBrowserCallbacks* callbacks = GetCallbacks()) callbacks->ItemNotify(item, message);
}

void CDataBrowser::CheckReentry(const char* what) const {
    // Only a request made while i_updatingB is set counts as reentry; then a report naming the
    // request is raised through MT_CrashPlease.
    if (!i_updatingB.load()) return;
    SuperString message;
    message.ssprintf("DataBrowser: %s while its rows are being repainted", what);
    MT_CrashPlease report(message.utf8_cstr());
}

void CDataBrowser::ControlItem(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                               std::vector<DataBrowserItemID>* items) {
    CDataBrowserCallbacks* callbacks = GetCallbacks();
    // The check runs before the callbacks are called, so a reentrant request is reported before it
    // reaches the data source.
    CheckReentry("a control command arrived");
    if (callbacks) callbacks->ItemControl(container, item, command, items);
}

void CDataBrowser::ControlItem(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                               const std::vector<DataBrowserItemID>& items) {
    // Copies the const list because ItemControl takes a vector it may write to.
    std::vector<DataBrowserItemID> copy(items);
    ControlItem(container, item, command, &copy);
}

void CDataBrowser::GetSelection(std::vector<DataBrowserItemID>& out) {
    AssertMainThread_PleaseCrash();
    CDataBrowserCallbacks* callbacks = GetCallbacks();
    CheckReentry("the selection was asked for");
    // The selection is a kCDB_Cmd_GetSelection command that fills out; without callbacks, out is
    // left untouched.
    if (callbacks) callbacks->ItemControl(0, 0, kCDB_Cmd_GetSelection, &out);
}

void CDataBrowser::AddChangedProperty(unsigned long property) {
    i_changedProps.push_back(property);
}

void CDataBrowser::GetAndClearChagedPropVec(std::vector<unsigned long>* out) {
    // The list is emptied even when out is null, so each change is handed over once.
    if (out) *out = i_changedProps;
    i_changedProps.clear();
}

void CDataBrowser::AddItem(DataBrowserItemID item, DataBrowserItemID container) {
    // The row added is no step of an outer progress dialog.
    struct ScNullScope {
        // The null scope is pushed for the whole AddItems call and popped by the destructor, also
        // when AddItems throws.
        ScNullScope() {
            if (gApp) gApp->AddScope(nullptr);
        }
        ~ScNullScope() {
            if (gApp) gApp->RemoveScope(nullptr);
        }
    } scope;
    AddItems(0, {item}, container);
}

void CDataBrowser::RemoveItem(DataBrowserItemID item, DataBrowserItemID container) {
    RemoveItems({item}, container, 0);
}

// ---------------------------------------------------------------------------
// File-level helpers

int S_GetControlType(bool tree) {
    return tree ? kBW_Sources : kBW_Tracks;
}

CDataBrowser* S_GetDataBrowser(bool tree) {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    CDataBrowser* browser = window ? window->GetDataBrowser(BW_ControlType(S_GetControlType(tree))) : nullptr;
    if (!browser) AssertAlert("browserP", __FILE__, __LINE__);
    return browser;
}

const char* S_GetViewName(bool tree) {
    return tree ? "Tree" : "Table";
}

const char* S_GetViewName(SInt16 viewType) {
    return S_GetViewName(viewType == CDB_kViewType_TREE);
}

// Each item is narrowed to 32 bits, keeping the key's low bits.
std::vector<UInt32> ConvertVec_ItemToKey(const std::vector<unsigned long>& items) {
    std::vector<UInt32> keys;
    keys.reserve(items.size());
    for (unsigned long item : items) keys.push_back(UInt32(item));
    return keys;
}

std::vector<unsigned long> ConvertVec_KeyToItem(const std::vector<UInt32>& keys) {
    return std::vector<unsigned long>(keys.begin(), keys.end());
}

// ---------------------------------------------------------------------------
// Scope objects

namespace {

// Carries the restore to the main thread. The QPointer becomes null if the object is destroyed
// first, and the call then does nothing.
class MT_SetSignalsBlocked : public CMainThreadProc {
public:
    MT_SetSignalsBlocked(QObject* object, bool blocked)
        : CMainThreadProc("MT_SetSignalsBlocked"), i_objectP(object), i_blockedB(blocked) {}
    void operator()() override {
        if (i_objectP) i_objectP->blockSignals(i_blockedB);
    }

private:
    QPointer<QObject> i_objectP;
    bool i_blockedB;
};

} // namespace

// Records whether signals were already blocked, so nested scopes restore the outer state instead
// of unblocking.
ScSignalsBlocked::ScSignalsBlocked(QObject* object, bool restoreOnMainThread)
    : i_objectP(object), i_wasBlockedB(GetBlocked(object)), i_mainThreadB(restoreOnMainThread) {
    SetBlocked(object, true);
}

ScSignalsBlocked::~ScSignalsBlocked() {
    // With restoreOnMainThread, the restore is posted rather than done now, so signals stay
    // blocked until the main thread runs it.
    if (i_mainThreadB)
        (new MT_SetSignalsBlocked(i_objectP, i_wasBlockedB))->call(kCMT_Post);
    else
        SetBlocked(i_objectP, i_wasBlockedB);
}

bool ScSignalsBlocked::GetBlocked(QObject* object) {
    return object && object->signalsBlocked();
}

void ScSignalsBlocked::SetBlocked(QObject* object, bool blocked) {
    if (object) object->blockSignals(blocked);
}

// Asserts and then unblocks, so a block left in place does not keep silencing the object.
void ScSignalsBlocked::AssertNotBlocked(QObject* object) {
    if (!GetBlocked(object)) return;
    AssertAlert("!currently_blockedB", __FILE__, __LINE__);
    SetBlocked(object, false);
}

// Suspends painting by disabling updates and remembers the prior state, so nested scopes restore
// the outer one.
ScSuspendUpdates::ScSuspendUpdates(QWidget* widget) : i_widgetP(widget), i_wasBlockedB(GetBlocked(widget)) {
    SetBlocked(widget, true);
}

ScSuspendUpdates::~ScSuspendUpdates() {
    SetBlocked(i_widgetP, i_wasBlockedB);
}

bool ScSuspendUpdates::GetBlocked(QWidget* widget) {
    // Blocked means updates are disabled; a null widget counts as not blocked.
    return widget && !widget->updatesEnabled();
}

void ScSuspendUpdates::SetBlocked(QWidget* widget, bool blocked) {
    if (widget) widget->setUpdatesEnabled(!blocked);
}
