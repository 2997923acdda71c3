/*
 * Wraps one cell of the sources tree or track table and works out lazily what the caller did not
 * give. Built from a model index, it derives the item ID and key on the first ItemID or KeyType
 * call and caches them. Built from an ID and key, it looks up the index at once: through the
 * browser's record for a tree, through the store's row mapping for a table. Each service combines
 * the model, the view found through the browser window, the data browser's shared record and its
 * data source callbacks. A popup choice is posted as a main-thread job.
 */
#include "databrowser/CModelCell.h"

#include <QAbstractItemView>
#include <QColor>
#include <QItemSelectionModel>
#include <QSqlQueryModel>
#include <QStandardItem>

#include "browser/CDB_Callbacks_Tracks.h"
#include "browser/QBrowserWindow.h"
#include "browser/SDB_ClickToEditTimer.h"
#include "databrowser/CBrowserModel_Table.h"
#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CBrowserView_Tree.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CDataBrowserItem.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "platform/appkit/PlatformBridge.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "threads/CMainThreadProc.h"

namespace {

// The unresolved-ID marker that the index constructor and clear() start from; ItemID replaces it
// once it resolves an ID.
constexpr unsigned long kUnknownItem = static_cast<unsigned long>(-2);

// A popup's choice, applied to the item once the current event is over: the
// choice may replace the item or rebuild its list, which must not happen
// under the view's own event handling. The list and item are looked up again
// by ID, since either may be gone by then.
class CMainThread_SetPopup : public CMainThreadProc {
public:
    CMainThread_SetPopup(unsigned long plID, unsigned long pliID, UInt32 key, UInt16 entry)
        : CMainThreadProc("CMainThread_SetPopup"), i_plID(plID), i_pliID(pliID), i_key(key), i_entry(entry) {}
    void operator()() override {
        CSongDatabase* db = CSongDatabase::Get();
        CPlayList* list = db ? db->GetPlayList(i_plID) : nullptr;
        // The item is found by playlist-item ID within the list. A missing database, list or item
        // makes the job do nothing.
        CPlayListItem* item = list ? list->GetPLItem_By_PLI_Index(long(i_pliID)) : nullptr;
        if (item) item->SetPopupMenuItem(i_key, i_entry);
    }

private:
    unsigned long i_plID;
    unsigned long i_pliID;
    UInt32 i_key;
    UInt16 i_entry;
};

} // namespace

// The key starts as CM_Key_NONE and the ID as unresolved; both come from the index on demand. The
// tree browser is chosen when the index's model is a CBrowserModel_Tree, the table browser
// otherwise.
CModelCell::CModelCell(const QModelIndex& index)
    : i_itemID(kUnknownItem), i_key(CM_Key_NONE), i_modelIndex(index),
      i_modelP(const_cast<QAbstractItemModel*>(index.model())), i_sqlP(SVDatabase::Get()) {
    i_browserP = S_GetDataBrowser(dynamic_cast<CBrowserModel_Tree*>(i_modelP) != nullptr);
}

CModelCell::CModelCell(unsigned long itemID, UInt32 key, bool allowInvalid)
    : i_itemID(itemID), i_key(key), i_keyText(OSTypeToString(key)), i_sqlP(SVDatabase::Get()) {
    // Only the source key makes a tree cell; every other key, CM_Key_NONE included, is looked up
    // in the table.
    const bool tree = key == kCDB_Key_Source;
    i_browserP = S_GetDataBrowser(tree);
    i_modelP = i_browserP ? i_browserP->GetBrowserModel() : nullptr;
    if (tree) {
        CBrowserModel_Tree* model = dynamic_cast<CBrowserModel_Tree*>(i_modelP);
        CDataBrowserItem* record = i_browserP ? i_browserP->GetDataBrowserItem(itemID) : nullptr;
        if (model && record && record->GetTreeItem())
            i_modelIndex = model->indexFromItem(record->GetTreeItem());
    } else if (i_modelP && i_sqlP) {
        // CM_Key_NONE takes column 0, any other key its logical column. A negative row or column
        // leaves i_modelIndex invalid.
        const int row = i_sqlP->PLI_ID_to_ModelRowIndex(itemID).row();
        const int column = key == CM_Key_NONE ? 0 : CBrowserModel_Table::KeyToLogicalIndex(key);
        if (row >= 0 && column >= 0) i_modelIndex = i_modelP->index(row, column);
    }
    // Only a cell with a column key must have an index. A whole-row cell, or a caller passing
    // allowInvalid, may stay without one.
    if (key != CM_Key_NONE && !allowInvalid && !i_modelIndex.isValid())
        AssertAlert("i_modelIndex.isValid()", __FILE__, __LINE__);
}

// Resets the identity to unresolved but keeps the model, store and browser pointers. The next
// ItemID therefore sees an invalid index and returns 0.
void CModelCell::clear() {
    i_itemID = kUnknownItem;
    i_key = CM_Key_NONE;
    i_keyText = SuperString();
    i_modelIndex = QModelIndex();
}

// ---------------------------------------------------------------------------
// Identity

bool CModelCell::IsTree() const {
    return dynamic_cast<CBrowserModel_Tree*>(i_modelP) != nullptr;
}

unsigned long CModelCell::ItemID() {
    // Cached after the first resolution, so later calls return the same ID even if the row has
    // since moved.
    if (i_itemID != kUnknownItem) return i_itemID;
    if (!i_modelIndex.isValid()) {
        i_itemID = 0;
        return i_itemID;
    }
    if (IsTree()) {
        // TreeModel(true) is not null here, since IsTree has just checked the model's type.
        auto* row = dynamic_cast<CStandardItem_Tree*>(TreeModel(true)->itemFromIndex(i_modelIndex));
        if (!row) {
            AssertAlert("itemP", __FILE__, __LINE__);
            // Returned without caching, so a later call tries again.
            return kUnknownItem;
        }
        i_itemID = CDataBrowser::GetTreeItemID(row);
    } else {
        // The view index is first mapped to its source row, then to the store's playlist-item ID.
        // Without a store the ID is 0.
        i_itemID = i_sqlP ? static_cast<unsigned long>(i_sqlP->ModelRowIndex_to_PLI_ID(
                                CBrowserModel_Table::mapToSource(i_modelIndex), false))
                          : 0;
    }
    return i_itemID;
}

UInt32 CModelCell::KeyType() {
    if (i_key != CM_Key_NONE) return i_key;
    if (IsTree()) {
        i_key = kCDB_Key_Source;
    } else {
        if (!i_modelIndex.isValid()) {
            AssertAlert("i_modelIndex.isValid()", __FILE__, __LINE__);
            return CM_Key_NONE;
        }
        i_key = CBrowserModel_Table::LogicalIndexToKey(i_modelIndex.column());
    }
    // i_keyText is kept in step with i_key on every path that sets a key.
    i_keyText = OSTypeToString(i_key);
    return i_key;
}

CDataTraits* CModelCell::Traits() {
    return CData::GetTraits(KeyType());
}

int CModelCell::GetControlType() const {
    return S_GetControlType(IsTree());
}

QAbstractItemView* CModelCell::GetView() const {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    // The view is looked up through the window on every call by tree or table control type. It is
    // null without a window, or when that control is not an item view.
    return window ? qobject_cast<QAbstractItemView*>(window->GetControl(BW_ControlType(GetControlType())))
                  : nullptr;
}

CBrowserView_Tree* CModelCell::TreeView() const {
    // This is only an assertion: the lookup still runs, and for a table cell the dynamic_cast
    // yields null.
    if (!IsTree()) AssertAlert("IsTree()", __FILE__, __LINE__);
    return dynamic_cast<CBrowserView_Tree*>(GetView());
}

CBrowserView_Table* CModelCell::TableView() const {
    if (IsTree()) AssertAlert("!IsTree()", __FILE__, __LINE__);
    return dynamic_cast<CBrowserView_Table*>(GetView());
}

CBrowserModel_Tree* CModelCell::TreeModel(bool allowNone) const {
    auto* model = dynamic_cast<CBrowserModel_Tree*>(i_modelP);
    if (!model && !allowNone) AssertAlert("modelP", __FILE__, __LINE__);
    return model;
}

QSqlQueryModel* CModelCell::TableModel() const {
    auto* model = IsTree() ? nullptr : dynamic_cast<QSqlQueryModel*>(i_modelP);
    if (!model) AssertAlert("modelP", __FILE__, __LINE__);
    return model;
}

CPlayListItem* CModelCell::GetPlayListItem() {
    CSongDatabase* db = CSongDatabase::Get();
    // The item is looked up in the currently selected playlist, not through the cell's model, so
    // the result depends on which list is shown.
    CPlayList* shown = db ? db->GetSelectedPlayList(false) : nullptr;
    return shown ? shown->GetPLItem_By_PLI_Index(long(ItemID())) : nullptr;
}

// ---------------------------------------------------------------------------
// Values

CDataBrowserItem* CModelCell::Record() {
    if (!i_browserP) return nullptr;
    CDataBrowserItem* record = i_browserP->GetDataBrowserItem(ItemID());
    record->SetProperty(KeyType());
    return record;
}

CDataBrowserItem* CModelCell::GetItemData(UInt32 code) {
    if (!i_browserP) return nullptr;
    CDataBrowserItem* record = i_browserP->GetDataBrowserItem(ItemID());
    // CM_Key_NONE stands for the cell's own key. CM_Key_ALL or an unresolved key trips the
    // assertion but is still set on the record.
    const UInt32 key = code == CM_Key_NONE ? KeyType() : code;
    if (key == CM_Key_NONE || key == CM_Key_ALL)
        AssertAlert("keyType != CM_Key_NONE && keyType != CM_Key_ALL", __FILE__, __LINE__);
    record->SetProperty(key);
    // The record then fetches its value for the property just set.
    record->GetItemData(CM_Key_NONE);
    return record;
}

bool CModelCell::SetItemData(CDataBrowserItem& record) {
    // Non-popup values go straight to the data source, whose answer is returned; the result is
    // false without a browser or data source.
    if (!record.HasPopup(true)) {
        CDataBrowserCallbacks* source = i_browserP ? i_browserP->GetCallbacks() : nullptr;
        return source && source->SetItemData(KeyType(), record);
    }
    // The popup's value is read as an entry number, and entry 0 is dropped.
    const UInt16 entry = UInt16(record.GetAs_SInt32());
    if (entry == 0) return false;
    CPlayListItem* item = GetPlayListItem();
    CPlayList* owner = item ? item->GetOwningPlaylist(true) : nullptr;
    if (!owner) return false;
    (new CMainThread_SetPopup(owner->GetID(), item->GetPLI_ID(), KeyType(), entry))->call(kCMT_Post);
    // The result is false even when a choice was posted: the change happens only when the job
    // runs.
    return false;
}

bool CModelCell::HasPopup(bool buttonOnly) {
    CDataBrowserItem* record = Record();
    return record && record->HasPopup(buttonOnly);
}

QMenu* CModelCell::GetPopup(bool enableAll) {
    CDataBrowserItem* record = Record();
    return record ? record->GetPopup(enableAll) : nullptr;
}

bool CModelCell::IsEditable(bool* textEdit) {
    CDataTraits* traits = Traits();
    // Editable keys are drawn by the list itself (their cell kind is
    // custom), so the kind says nothing about text: the key's own flag does.
    if (textEdit) *textEdit = traits && traits->HasFlag(kTrait_Editable);
    // There are two gates. The key's static description must carry the editable property flag, and
    // the record, asked for kCDB_Prop_Editable, must then answer true.
    if (!traits || !(traits->GetDesc().propertyDesc.propertyFlags & kDataBrowserPropertyIsEditable) || !i_browserP)
        return false;
    CDataBrowserItem* record = i_browserP->GetDataBrowserItem(ItemID());
    // The shared record's current property is borrowed for the question and put back on both the
    // normal and the throwing path, so its other users still find their own property.
    const unsigned long saved = record->GetProperty();
    bool editable = false;
    try {
        record->SetProperty(kCDB_Prop_Editable);
        record->GetItemData(CM_Key_NONE);
        editable = record->GetAs_Bool();
    } catch (...) {
        record->SetProperty(saved);
        throw;
    }
    record->SetProperty(saved);
    return editable;
}

void CModelCell::modifyFlags(Qt::ItemFlags& flags) {
    // Tree cells and cells scrolled out of view keep the flags the model gave.
    if (IsTree() || !IsVisible()) return;
    bool textEdit = false;
    bool editable = IsEditable(&textEdit);
    // A text cell opens its editor only when the program itself asks (a slow
    // second click), never on Qt's own triggers; and never against the data
    // source's answer.
    if (textEdit) {
        CBrowserView_Table* view = TableView();
        editable = editable && view && view->AllowInlineTextEdit(i_modelIndex);
    }
    flags |= Qt::ItemIsDragEnabled;
    // setFlag both sets and clears, so a non-editable answer removes any editable flag the model
    // had set.
    flags.setFlag(Qt::ItemIsEditable, editable);
}

void CModelCell::userEdit() {
    if (!i_modelIndex.isValid()) return;
    if (IsTree()) {
        if (CBrowserView_Tree* view = TreeView()) view->userEdit(i_modelIndex);
    } else if (CBrowserView_Table* view = TableView()) {
        view->userEdit(i_modelIndex);
    }
}

void CModelCell::New_ClickToEditTimer() {
    SDB_ClickToEditTimer::Start(BW_ControlType(GetControlType()), ItemID(), KeyType());
}

// ---------------------------------------------------------------------------
// Geometry and display

QRect CModelCell::GetCellRect() const {
    if (!IsValid()) AssertAlert("IsValid()", __FILE__, __LINE__);
    QAbstractItemView* view = GetView();
    return view ? view->visualRect(i_modelIndex) : QRect();
}

QRect CModelCell::GetButtonRect(GRP_RectType part) {
    const QRect cell = GetCellRect();
    CDataBrowserCallbacks* source = i_browserP ? i_browserP->GetCallbacks() : nullptr;
    // Without a data source, the whole cell is the answer.
    if (!source) return cell;
    // Each coordinate is narrowed to SInt16 for the data source's top, left, bottom, right
    // rectangle.
    const Rect given{SInt16(cell.top()), SInt16(cell.left()), SInt16(cell.bottom()), SInt16(cell.right())};
    const Rect r = Table_GetRect_Custom(*source, GetPlayListItem(), KeyType(), given, part);
    // Building from corners keeps bottom and right inclusive, matching how they were read from
    // cell.bottom() and cell.right().
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

bool CModelCell::IsVisible() const {
    QAbstractItemView* view = GetView();
    if (!view || !view->isVisible()) return false;
    // Any overlap with the viewport counts, so a partly scrolled-out cell is visible.
    return view->visualRect(i_modelIndex).intersects(view->viewport()->rect());
}

void CModelCell::Invalidate() {
    const UInt32 key = KeyType();
    if (i_browserP) {
        CDataBrowserItem* record = i_browserP->GetDataBrowserItem(ItemID());
        // Drops the record's cached value for this key before the repaint is signalled.
        record->SetProperty(key);
        record->RemoveProperty();
    }
    if (key == kCDB_Key_Color) {
        InvalidateRow();
        return;
    }
    if (i_modelIndex.isValid() && i_modelP) Q_EMIT i_modelP->dataChanged(i_modelIndex, i_modelIndex);
}

void CModelCell::InvalidateRow() {
    if (!i_modelIndex.isValid() || !i_modelP) return;
    // Table rows span the store's column count. For example, 12 store columns give dataChanged
    // from column 0 to 11 of the cell's row.
    const int columns =
        IsTree() || !i_sqlP ? i_modelP->columnCount(i_modelIndex.parent()) : i_sqlP->GetNumColumns();
    const int row = i_modelIndex.row();
    Q_EMIT i_modelP->dataChanged(i_modelP->index(row, 0, i_modelIndex.parent()),
                                 i_modelP->index(row, columns - 1, i_modelIndex.parent()));
}

void CModelCell::Hilight(bool on) {
    if (!i_modelIndex.isValid() || !i_modelP) return;
    i_modelP->setData(i_modelIndex, on ? QtGetAccentColor(0) : QColor(Qt::transparent), Qt::BackgroundRole);
    // Only table cells repaint their whole row after the background changes.
    if (!IsTree()) InvalidateRow();
}

bool CModelCell::IsSelected(bool) {
    if (!i_modelIndex.isValid()) {
        AssertAlert("i_modelIndex.isValid()", __FILE__, __LINE__);
        return false;
    }
    QAbstractItemView* view = GetView();
    return view && view->selectionModel() && view->selectionModel()->isSelected(i_modelIndex);
}

bool CModelCell::IsTwirled() {
    if (!IsTree()) {
        AssertAlert("0", __FILE__, __LINE__);
        return false;
    }
    CBrowserView_Tree* view = TreeView();
    return view && view->isExpanded(i_modelIndex);
}

void CModelCell::Twirl(bool open) {
    if (!IsTree()) {
        AssertAlert("0", __FILE__, __LINE__);
        return;
    }
    CBrowserView_Tree* view = TreeView();
    if (!view || !i_modelIndex.isValid()) return;
    // Signals are blocked during the change, so the view emits no expanded or collapsed signal;
    // announcing the change is left to HandleTwirled.
    ScSignalsBlocked quiet(view);
    view->setExpanded(i_modelIndex, open);
}

QWidget* CModelCell::GetStarEditor() {
    if (IsTree()) {
        AssertAlert("!IsTree()", __FILE__, __LINE__);
        return nullptr;
    }
    // Only the rating key has a star editor, and only on the index the table reports as pressed.
    if (KeyType() != FourCC("rtng") || !i_modelIndex.isValid()) return nullptr;
    CBrowserView_Table* view = TableView();
    if (!view || view->GetPressedIndex() != i_modelIndex) return nullptr;
    return view->indexWidget(i_modelIndex);
}

void CModelCell::HandleTwirled(bool opened) {
    CDataBrowserCallbacks* source = i_browserP ? i_browserP->GetCallbacks() : nullptr;
    if (!source) return;
    // The ID is resolved once, so both messages name the same item.
    const unsigned long item = ItemID();
    if (!opened) source->ItemNotify(item, kCDB_Msg_ContainerClosing);
    source->ItemNotify(item, opened ? kCDB_Msg_UserOpened : kCDB_Msg_UserClosed);
}
