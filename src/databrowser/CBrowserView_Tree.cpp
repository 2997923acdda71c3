/*
 * Builds and keeps the sources tree's rows, each a CStandardItem_Tree that registers its list ID
 * through CDataBrowser and takes its name, font and icon from the browser's callbacks. AddItems
 * appends rows under their parent's row, and opening each added container makes the data source
 * add its children through nested AddItems calls. A depth counter lets only the outermost call
 * sort, and the sort orders rows by the data source's ItemCompare. RemoveItems takes each row from
 * its actual parent before erasing the record, so the row's destructor still finds it. The
 * delegate paints outlined names again over the standard cell.
 */
#include "databrowser/CBrowserView_Tree.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <exception>

#include "databrowser/CBrowserModel_Tree.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CModelCell.h"
#include "display/CPixels.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "songs/CMeta.h"
#include "threads/CAppState.h"
#include "threads/CDlgProgress.h"

namespace {

// Every name, style and paint lookup below goes through this, and it yields null when there is no
// song database.
CPlayList* ListOf(unsigned long id) {
    CSongDatabase* db = CSongDatabase::Get();
    return db ? db->GetPlayList(id) : nullptr;
}

constexpr short kStyle_Bold = 1;
constexpr short kStyle_Italic = 2;
constexpr short kStyle_Underline = 4;
constexpr short kStyle_Outline = 8;

// QuickDraw style bits; an outlined name is never underlined.
short ConstructStyle(bool bold, bool italic, bool underline, bool outline) {
    short style = 0;
    if (bold) style |= kStyle_Bold;
    if (italic) style |= kStyle_Italic;
    // Underline is dropped only when outline is set: bold, underline and outline give 1|8 = 9, not
    // 13.
    if (underline && !outline) style |= kStyle_Underline;
    if (outline) style |= kStyle_Outline;
    return style;
}

// The look of a list's row: a present singer (or a list sorted to the top)
// italic, the KJ's own singer outlined, both bold.
short ListStyle(CPlayList* list) {
    if (!list) return 0;
    const bool italic = list->IsItalic();
    const bool kj = list->IsKJSinger();
    // Either italic or KJ turns bold on: an italic list gives 1|2 = 3, a KJ singer 1|8 = 9, and an
    // underlined plain list 4.
    return ConstructStyle(italic || kj, italic, list->IsUnderline(), kj);
}

ControlFontStyleRec BrowserFontStyle(CDataBrowser* browser) {
    // With no browser the record stays as default-constructed.
    ControlFontStyleRec style;
    if (browser) browser->GetFontStyle(&style);
    return style;
}

} // namespace

// ---------------------------------------------------------------------------
// Rows

CStandardItem_Tree::CStandardItem_Tree(CDataBrowser* browser, unsigned long itemID) : i_browserP(browser) {
    // The ID must be stored before UpdateNameAndIcon, which reads it back through GetTreeItemID to
    // find the list for the name, icon and style.
    CDataBrowser::SetTreeItemID(this, itemID);
    setEditable(false);
    UpdateNameAndIcon();
}

CStandardItem_Tree::~CStandardItem_Tree() {
    // A row goes with its container's row too: its record must not keep
    // pointing at it.
    CDataBrowser* browser = i_browserP.data();
    const unsigned long id = GetItemID();
    // ItemExists is checked first because the record may already be erased. The pointer comparison
    // leaves alone a record that now points at another row of the same ID.
    if (browser && browser->ItemExists(id)) {
        CDataBrowserItem* record = browser->GetDataBrowserItem(id);
        if (record->GetTreeItem() == this) record->DeleteTreeItem();
    }
}

unsigned long CStandardItem_Tree::GetItemID() const {
    return CDataBrowser::GetTreeItemID(this);
}

CPixels* CStandardItem_Tree::GetNameAndIcon(SuperString* name) {
    // The data source always gets a string to fill, even when the caller passes no name. The icon
    // stays null when there is no browser or no callbacks.
    SuperString scratch;
    CPixels* icon = nullptr;
    CDataBrowserCallbacks* source = i_browserP ? i_browserP.data()->GetCallbacks() : nullptr;
    if (source) source->GetNameAndIcon(ListOf(GetItemID()), name ? name : &scratch, &icon);
    return icon;
}

void CStandardItem_Tree::UpdateNameAndIcon() {
    SuperString name;
    CPixels* icon = GetNameAndIcon(&name);
    setData(name.q_str(), Qt::DisplayRole);

    const QVariant current = data(Qt::FontRole);
    // The row's existing font is kept when it has one, so only the style bits and the browser's
    // font record change it.
    QFont font = current.canConvert<QFont>() ? current.value<QFont>() : QFont();
    const ControlFontStyleRec record = BrowserFontStyle(i_browserP.data());
    CMeta::SetCFontStyle(font, GetFontStyle(), &record);
    setData(font, Qt::FontRole);

    // Without an icon the decoration role keeps whatever it had.
    if (icon && !icon->isNull()) {
        QImage picture(*icon);
        // Sharp on a screen of more pixels than points.
        CBrowserView_Tree* view = i_browserP ? i_browserP.data()->GetTreeView() : nullptr;
        if (view) picture.setDevicePixelRatio(view->devicePixelRatioF());
        setData(QIcon(QPixmap::fromImage(picture)), Qt::DecorationRole);
    }
}

short CStandardItem_Tree::GetFontStyle() const {
    return ListStyle(ListOf(GetItemID()));
}

QList<QStandardItem*> CStandardItem_Tree::getChildren() const {
    QList<QStandardItem*> children;
    // Only the first column's children are collected.
    for (int row = 0; row < rowCount(); ++row) children.append(child(row, 0));
    return children;
}

bool CStandardItem_Tree::operator<(const QStandardItem& other) const {
    const unsigned long a = GetItemID();
    const unsigned long b = CDataBrowser::GetTreeItemID(&other);
    // Equal IDs answer false before the data source is asked, so a row never sorts before itself.
    if (a == b) return false;
    CDataBrowserCallbacks* source = i_browserP ? i_browserP.data()->GetCallbacks() : nullptr;
    if (!source) return false;
    // Any exception, an int code or another, becomes "not less" instead of leaving the model's
    // sort.
    try {
        return source->ItemCompare(a, b, kCDB_Key_Source);
    } catch (int) {
        return false;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// The view

CBrowserView_Tree::CBrowserView_Tree(QWidget* parent) : CBrowserViewT<QTreeView>(parent) {
    // A double-click is the data source's to handle: it never opens a row.
    setExpandsOnDoubleClick(false);
    setHeaderHidden(false);
    // Both directions go to handleTwirled, which passes them to the cell's record and the data
    // source.
    QObject::connect(this, &QTreeView::expanded, this,
                     [this](const QModelIndex& index) { handleTwirled(index, true); });
    QObject::connect(this, &QTreeView::collapsed, this,
                     [this](const QModelIndex& index) { handleTwirled(index, false); });
    // The delegate is parented to the view, which therefore deletes it.
    setItemDelegate(new CItemDelegate_Tree(this));
}

void CBrowserView_Tree::handleTwirled(const QModelIndex& index, bool opened) {
    CModelCell(index).HandleTwirled(opened);
}

QItemSelectionModel::SelectionFlags CBrowserView_Tree::selectionCommand(const QModelIndex& index,
                                                                        const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = CBrowserViewT<QTreeView>::selectionCommand(index, event);
    // A command with an event comes from user input and passes unchanged.
    if (event) return command;
    // With no event, the base command is kept only for a cell the browser already counts as
    // selected; any other row gets NoUpdate, leaving the selection as it was.
    if (index.isValid() && CModelCell(index).IsSelected(true)) return command;
    return QItemSelectionModel::NoUpdate;
}

void CBrowserView_Tree::UpdateNameAndIcon(CPlayList* list) {
    CDataBrowser* browser = GetDataBrowser();
    // A missing browser, list or row, or a row of another class, raises the alert and changes
    // nothing.
    auto* row = browser && list ? dynamic_cast<CStandardItem_Tree*>(browser->GetTreeItem(list->GetID())) : nullptr;
    if (!row) {
        AssertAlert("treeItemP", __FILE__, __LINE__);
        return;
    }
    row->UpdateNameAndIcon();
}

void CBrowserView_Tree::AddItems(const std::vector<unsigned long>& items, unsigned long parent) {
    if (items.empty()) return;
    CDataBrowser* browser = GetDataBrowser();
    if (!browser) return;
    // The wrong view type only raises an alert; the addition still goes on.
    if (browser->GetViewType() != CDB_kViewType_TREE)
        AssertAlert("i_viewType == CDB_kViewType_TREE", __FILE__, __LINE__);
    const bool ascending = GetSortAscending();
    if (gApp) gApp->IdleGraphics("CAddItems_Qt: add start");
    // The guard counts nesting and, on leaving, decrements and posts the end marker even when an
    // AddItem throws, so the depth returns to its earlier value.
    struct ScDepth {
        ScDepth(int& depth) : i_depth(depth) { ++i_depth; }
        ~ScDepth() {
            --i_depth;
            if (gApp) gApp->IdleGraphics("CAddItems_Qt: add end");
        }
        int& i_depth;
    } depth(i_addDepth);
    if (ascending) {
        for (unsigned long item : items) AddItem(browser, item, parent);
    } else {
        // In descending order the items are appended in reverse, though ReSort below still sorts
        // ascending.
        for (auto it = items.rbegin(); it != items.rend(); ++it) AddItem(browser, *it, parent);
    }
    // Containers opened meanwhile added their children in nested calls: the
    // outermost call sorts once.
    if (i_addDepth == 1) ReSort();
}

void CBrowserView_Tree::AddItem(CDataBrowser* browser, unsigned long item, unsigned long parent) {
    CDataBrowserItem* record = browser->GetDataBrowserItem(item);
    QStandardItem* parentRow = browser->GetTreeItem(parent);
    if (!parentRow) {
        AssertAlert("parentItemP", __FILE__, __LINE__);
        return;
    }
    // An item that already has a row is only logged with its parent's and its own names; its
    // record and row are left as they were.
    if (record->GetTreeItem()) {
        SuperString parentName;
        if (auto* parentTreeRow = dynamic_cast<CStandardItem_Tree*>(parentRow))
            parentTreeRow->GetNameAndIcon(&parentName);
        SuperString itemName;
        record->GetTreeItem()->GetNameAndIcon(&itemName);
        Logf("item already added: %s/%s\n", parentName.utf8_cstr(), itemName.utf8_cstr());
        return;
    }
    record->SetProperty(kCDB_Key_Source);
    auto* row = new CStandardItem_Tree(browser, item);
    // The record is linked before the insertion, and the row goes to the end; ReSort fixes the
    // order later.
    record->SetTreeItem(row);
    parentRow->insertRow(parentRow->rowCount(), QList<QStandardItem*>{row});
    if (gApp)
        if (CDlgProgress* scope = gApp->GetCurScope()) scope->Inc(false, false, true);
    CPlayList* list = ListOf(item);
    // The notification comes after the row is in the tree, so children the data source adds find
    // their parent through GetTreeItem.
    if (list && list->IsContainer())
        if (CDataBrowserCallbacks* source = browser->GetCallbacks())
            source->ItemNotify(item, kCDB_Msg_ContainerOpened);
}

void CBrowserView_Tree::RemoveItems(const std::vector<unsigned long>& items, unsigned long parent) {
    CDataBrowser* browser = GetDataBrowser();
    if (!browser) return;
    QStandardItem* parentRow = browser->GetTreeItem(parent);
    if (!parentRow) {
        AssertAlert("parentItemP", __FILE__, __LINE__);
        return;
    }
    if (gApp) gApp->IdleGraphics("CAddItems_Qt: remove start");
    for (unsigned long item : items) {
        // IDs without a record are skipped; a record without a row is erased after the alert.
        if (!browser->ItemExists(item)) continue;
        CStandardItem_Tree* row = browser->GetDataBrowserItem(item)->GetTreeItem();
        if (!row) {
            AssertAlert("treeItemP", __FILE__, __LINE__);
            browser->EraseItem(item);
            continue;
        }
        // The row's own parent: a row moved under another keeps its place.
        QStandardItem* holder = row->parent() ? row->parent() : parentRow;
        holder->removeRow(row->row());
        // The row is removed first: removeRow deletes it, and its destructor clears the record's
        // link while the record still exists.
        browser->EraseItem(item);
    }
    if (gApp) gApp->IdleGraphics("CAddItems_Qt: remove end");
}

void CBrowserView_Tree::ReSort() {
    CDataBrowser* browser = GetDataBrowser();
    if (CBrowserModel_Tree* model = browser ? browser->GetTreeModel() : nullptr)
        model->sort(0, Qt::AscendingOrder);
}

// ---------------------------------------------------------------------------
// Outlined names

void CItemDelegate_Tree::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    CModelCell cell(index);
    const short looks = ListStyle(ListOf(cell.ItemID()));
    // Rows without the outline bit keep only the standard paint.
    if (!(looks & kStyle_Outline)) return;
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    if (!record) return;
    // The text comes from the record's string value, not from the display role.
    const QString text = record->GetAs_String().q_str();
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const ControlFontStyleRec browserStyle = BrowserFontStyle(cell.GetBrowser());
    QFont font = item.font;
    CMeta::SetCFontStyle(font, looks, &browserStyle);

    // Exactly over the standard text: where the style puts a row's text,
    // past its icon and the text margin, centred in the row's height.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QFontMetricsF metrics(font);
    const double left = textRect.left() + margin;
    // For example, a text rectangle at top 10 with height 20 and a font of height 14 and ascent 11
    // gives a baseline of 10 + 3 + 11 = 24.
    const double baseline = textRect.top() + (textRect.height() - metrics.height()) / 2 + metrics.ascent();

    QPainterPath path;
    path.addText(QPointF(left, baseline), font, text);
    painter->save();
    // The clip keeps the 2-pixel stroke inside this cell.
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The stroke first, the fill over its inner half: white letters with a
    // black edge.
    painter->strokePath(path, QPen(Qt::black, 2.0));
    painter->fillPath(path, Qt::white);
    painter->restore();
}
