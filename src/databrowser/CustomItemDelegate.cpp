/*
 * Draws and edits the track table's cells. paint reads each cell's record through CModelCell,
 * fills labelled rows and marks the drop target, then draws by the key and the value type.
 * editorEvent opens a popup cell's shared menu with PopupMenu and stores the choice through
 * setModelData. Line editors come from createEditor and are filled by setEditorData. They end
 * either in the event filter on Return, Enter or Escape, or in commitAndCloseEditor on
 * editingFinished; each path disconnects the editor first so it is not finished twice.
 */
#include "databrowser/CustomItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <climits>

#include "browser/QBrowserWindow.h"
#include "databrowser/CBrowserView_Table.h"
#include "databrowser/CButtonImpl.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CDataBrowserCallbacks.h"
#include "databrowser/CDataBrowserItem.h"
#include "databrowser/CDataModelCallbacks.h"
#include "databrowser/CModelCell.h"
#include "databrowser/CStarRatingImpl.h"
#include "foundation/AssertAlert.h"
#include "library/CSongDatabase.h"
#include "platform/appkit/PlatformBridge.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "storage/SVDatabase.h"

namespace {

// The rating column's key; cells with it get stars instead of the value-type painting.
constexpr UInt32 kKey_Rating = FourCC("rtng");

// The leading decimal number of a text as atoi reads it (white space, a
// sign, digits; 0 when there are no digits). False when the number does not
// fit 32 bits: such a number is no value of the cell, and atoi's answer
// would be garbage.
bool LeadingSInt32(const QString& text, SInt32* out) {
    // Each step follows atoi: skip leading white space, take one optional sign, then read digits
    // up to the first non-digit; "  -42x" gives -42 and "abc" gives 0.
    int at = 0;
    while (at < text.size() && text[at].isSpace()) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')))
        negative = text[at++] == QLatin1Char('-');
    long long value = 0;
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
        value = value * 10 + (text[at].unicode() - '0');
        // Stopping at INT_MAX + 1 keeps the long long far from overflow and still lets INT_MIN
        // through: "-2147483648" reaches 2147483648 here and negates to INT_MIN, while
        // "2147483648" passes this test but fails the range test below.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    *out = SInt32(value);
    return true;
}

// The label number of a popup index: index 1 is no label (0), index i is
// label i - 2 (so an index of 0, no answer, is -2).
long LabelNumber(SInt32 index) {
    // So index 3 is label 1, and index 2 is label 0, the same as index 1.
    return index == 1 ? 0 : long(index) - 2;
}

QColor LabelColor(long label) {
    const RGBColor rgb = CDataTraits_LabelPop::GetLabelColor(label);
    // Each channel is shifted right by 8, keeping the high byte of a 16-bit value: 0xFFFF becomes
    // 255 and 0x8000 becomes 128.
    return QColor(rgb.red >> 8, rgb.green >> 8, rgb.blue >> 8);
}

// The item painters draw combo boxes with Fusion whatever the application's
// style, so that they look the same everywhere. Made once, freed with the
// application.
QStyle* FusionStyle() {
    // A QPointer clears itself if the style, a child of the application, is destroyed, so the next
    // call builds a new one. If Fusion cannot be made, the application's own style is returned.
    static QPointer<QStyle> s_fusion;
    if (!s_fusion) {
        s_fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        if (s_fusion) s_fusion->setParent(qApp);
    }
    return s_fusion ? s_fusion.data() : QApplication::style();
}

CBrowserView_Table* TracksView() {
    QBrowserWindow* window = QBrowserWindow::Get(true);
    // Null when there is no window or it has no table view; callers then skip the pressed look or
    // place the popup near the origin.
    return window ? window->GetTableView() : nullptr;
}

bool SortsAscending() {
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* shown = db ? db->GetSelectedPlayList(false) : nullptr;
    // With no database or no shown playlist, the order counts as ascending.
    return !shown || shown->GetSortAscending();
}

// The value type of the cell's key; none without traits.
CData::ValType ValueType(CModelCell& cell) {
    CDataTraits* traits = cell.Traits();
    return traits ? traits->GetType() : CData::ValType_NONE;
}

// The column's font: the option's font with the key's font record applied.
QFont ColumnFont(const QFont& base, CDataTraits* traits) {
    QFont font = base;
    if (traits) {
        const ControlFontStyleRec& record = traits->GetDesc().headerBtnDesc.btnFontStyle;
        CMeta::SetCFontStyle(font, record.style, &record);
    }
    return font;
}

void PaintLabelPill(QPainter* painter, const QRect& cell, long label) {
    // The pill is inset 5 pixels at each side and 2 at top and bottom, since QRect's right() and
    // bottom() are one less than left + width. A cell at (0, 0) of 100 by 20 gives a pill at (5,
    // 2) of 90 by 16 with radius 8, so its ends are fully round.
    const QRect pill(cell.left() + 5, cell.top() + 2, cell.right() - cell.left() - 9, cell.bottom() - cell.top() - 3);
    const qreal radius = pill.height() / 2.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(MAC_IsDarkMode() ? Qt::white : Qt::black, 1));
    // Label 0 or any negative label draws only the outline, white in dark mode and black
    // otherwise.
    painter->setBrush(label > 0 ? LabelColor(label) : QColor(Qt::transparent));
    painter->drawRoundedRect(pill, radius, radius);
    painter->restore();
}

void PaintDropLine(QPainter* painter, const QRect& cell) {
    // The line sits on the target row's top edge when sorting ascending and on its bottom edge
    // otherwise, 2 pixels wide in the accent colour.
    const int y = SortsAscending() ? cell.top() : cell.bottom();
    painter->save();
    painter->setPen(QPen(QtGetAccentColor(0), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(cell.left(), y, cell.right(), y);
    painter->restore();
}

} // namespace

// ---------------------------------------------------------------------------
// Geometry

QRect CustomItemDelegate::ComboBoxRect(const QRect& cell, double fontSize) {
    const int side = cell.width() > 50 ? 10 : 0;
    // The offset is truncated to an integer: 11 or 12 points give 1 pixel, 24 gives 2, and
    // anything below 11 gives 0, since (10 - 11) / 13 + 1 truncates to 0. A cell 50 wide or
    // narrower keeps its full width.
    const int vertical = int((fontSize - 11) / 13 + 1);
    return cell.adjusted(side, vertical, -side, -vertical);
}

QRect CustomItemDelegate::CheckBoxRect(const QRect& cell, const QSize& indicator) {
    const QPoint centre = cell.center();
    const int w = indicator.width();
    const int h = indicator.height();
    // For a 16 by 16 indicator centred on (50, 10): left is 43, top is 5 and the far corner is
    // (56, 17). That box is 14 wide and 13 high, a little smaller than the indicator, and its top
    // is 3 pixels lower.
    const int left = centre.x() - (w - 2) / 2;
    const int top = centre.y() - h / 2 + 3;
    return QRect(QPoint(left, top), QPoint(left + w - 3, centre.y() - h / 2 + h - 1));
}

// ---------------------------------------------------------------------------
// Painting

void CustomItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    CModelCell cell(index);
    // Indexes with no cell or no record behind them get only Qt's default painting.
    if (!cell.Exists()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    if (!record) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The label comes from the colour key of the same record. Its property is switched to
    // kCDB_Key_Color, the data is fetched again and read as a popup index, then the cell's own
    // property is put back.
    const unsigned long property = record->GetProperty();
    record->SetProperty(kCDB_Key_Color);
    record->GetItemData(CM_Key_NONE);
    const long label = LabelNumber(record->GetAs_SInt32());
    record->SetProperty(property);

    // Every cell of a labelled row is filled, so the whole row shows the label.
    if (label > 0) painter->fillRect(option.rect, LabelColor(label));

    // The match is by item ID, not by index, so every column of the browser's highlighted row gets
    // the drop line.
    if (CDataBrowser* browser = cell.GetBrowser(); browser && browser->GetHiliteIndex().isValid()) {
        CModelCell target(browser->GetHiliteIndex());
        if (target.ItemID() == cell.ItemID()) PaintDropLine(painter, option.rect);
    }

    const UInt32 key = cell.KeyType();
    if (key == kCDB_Key_Color) {
        // A popup index of 0 gives label -2: the default text is skipped and only an empty
        // outlined pill is drawn. A cell of this key returns here, so it never gets a custom
        // button.
        if (label >= 0) QStyledItemDelegate::paint(painter, option, index);
        PaintLabelPill(painter, option.rect, label);
        return;
    }
    CDataTraits* traits = cell.Traits();
    if (key == kKey_Rating) {
        // While the cell's star editor is open, the stars underneath are drawn as 0, leaving the
        // editor's own drawing in view.
        const int value = cell.GetStarEditor() ? 0 : record->GetAs_SInt32();
        QStyledItemDelegate::paint(painter, option, index);
        CStarRatingImpl(value, 10).paint(painter, option, cell.IsSelected(false));
    } else {
        switch (ValueType(cell)) {
        case CData::ValType_BOOL: {
            QStyledItemDelegate::paint(painter, option, index);
            // The box starts as a 20-pixel strip, centred in cells wider than 20, only so the
            // style can size its indicator; CheckBoxRect then replaces the rect with one centred
            // on the whole cell.
            QStyleOptionButton box;
            box.state = record->GetAs_Bool() ? QStyle::State_On : QStyle::State_Off;
            // A cell that is not editable draws its box disabled.
            if (index.flags() & Qt::ItemIsEditable) box.state |= QStyle::State_Enabled;
            box.rect = QRect(option.rect.left(), option.rect.top(), 20, option.rect.height());
            if (option.rect.width() > 20) box.rect.translate(option.rect.width() / 2 - 10, 0);
            QStyle* style = QApplication::style();
            const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, option.widget);
            box.rect = CheckBoxRect(option.rect, indicator.size());
            CBrowserView_Table* view = TracksView();
            // The sunken look shows while this cell is the view's pressed index and the cursor is
            // still over the box, so dragging off the box raises it again.
            if (view && view->GetPressedIndex().isValid() && view->GetPressedIndex() == index &&
                box.rect.contains(view->viewport()->mapFromGlobal(QCursor::pos())))
                box.state |= QStyle::State_Sunken;
            style->drawControl(QStyle::CE_CheckBox, &box, painter, option.widget);
            break;
        }
        case CData::ValType_INTEGER: {
            QStyleOptionViewItem styled(option);
            styled.font = ColumnFont(option.font, traits);
            QStyledItemDelegate::paint(painter, styled, index);
            // Integer columns without the popup trait are drawn only as text in the column's font.
            if (!traits || !traits->HasFlag(kTrait_Popup)) break;
            SInt32 current = record->GetAs_SInt32();
            // An index of 0 raises an alert, but the combo box is still drawn, with entry 0's
            // text.
            if (current == 0) AssertAlert("menuItemIndex != 0", __FILE__, __LINE__);
            QStyleOptionComboBox combo;
            combo.state = QStyle::State_Enabled;
            combo.currentText = traits->GetMenuItemString(UInt16(current)).q_str();
            // The box is sized by the column font's point size, so larger fonts get larger top and
            // bottom insets.
            combo.rect = ComboBoxRect(option.rect, styled.font.pointSizeF());
            combo.palette = option.palette;
            combo.fontMetrics = QFontMetrics(styled.font);
            QStyle* fusion = FusionStyle();
            // Saving and restoring the painter keeps the column font from carrying over into later
            // painting.
            painter->save();
            painter->setFont(styled.font);
            fusion->drawComplexControl(QStyle::CC_ComboBox, &combo, painter, option.widget);
            fusion->drawControl(QStyle::CE_ComboBoxLabel, &combo, painter, option.widget);
            painter->restore();
            break;
        }
        default:
            QStyledItemDelegate::paint(painter, option, index);
            break;
        }
    }
    // Cells of custom-type columns get a button drawn over whatever was painted above.
    if (traits && traits->GetDesc().propertyDesc.propertyType == kDataBrowserCustomType)
        CButtonImpl().paint(painter, option, index);
}

// ---------------------------------------------------------------------------
// Popups

UInt16 CustomItemDelegate::GetActiveIndex(QMenu* menu) {
    if (!menu || !menu->activeAction()) return 0;
    // If the menu's third action is active, this gives 3.
    return UInt16(menu->actions().indexOf(menu->activeAction()) + 1);
}

UInt16 CustomItemDelegate::PopupMenu(QMenu* menu, const QPoint& where, int current) {
    if (!menu) return 0;
    const QList<QAction*> actions = menu->actions();
    // A current of 0, or one past the last entry, marks nothing. The entry's checkable and checked
    // state is saved so it can be put back after the menu closes.
    QAction* marked = current >= 1 && current <= actions.size() ? actions[current - 1] : nullptr;
    const bool wasCheckable = marked && marked->isCheckable();
    const bool wasChecked = marked && marked->isChecked();
    if (marked) {
        marked->setCheckable(true);
        marked->setChecked(true);
    }
    QAction* chosen = menu->exec(where + QPoint(5, 0));
    // The mark is the menu's own again: the menu is shared by every cell.
    if (marked) {
        marked->setChecked(wasChecked);
        marked->setCheckable(wasCheckable);
    }
    // A dismissed menu, or an action not among the menu's top-level actions, counts as no choice.
    if (!chosen || !actions.contains(chosen)) return 0;
    // Making the chosen action active lets GetActiveIndex, which setModelData uses, read the same
    // choice.
    menu->setActiveAction(chosen);
    return UInt16(actions.indexOf(chosen) + 1);
}

bool CustomItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                     const QModelIndex& index) {
    // Only presses are handled; returning false leaves every other event, including other mouse
    // events, to the view.
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* press = dynamic_cast<QMouseEvent*>(event);
    if (!press) {
        AssertAlert("mouse_eventP", __FILE__, __LINE__);
        return false;
    }
    if (press->button() != Qt::LeftButton) return false;
    CModelCell cell(index);
    CBrowserView_Table* view = TracksView();
    if (view && view->selectionModel()) ScSignalsBlocked::AssertNotBlocked(view->selectionModel());
    if (!cell.HasPopup(false)) return false;
    // When HasPopup(true) holds, the press must fall inside the cell's button rect; other popup
    // cells open on a press anywhere in them.
    if (cell.HasPopup(true) && !cell.GetButtonRect(GRP_Rect_BUTTON).contains(press->position().toPoint()))
        return false;
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    QMenu* menu = record ? record->GetPopup(true) : nullptr;
    if (!menu) return false;
    // The record's current value is the 1-based entry to check in the menu.
    const int current = record->GetAs_SInt32();
    QPoint where;
    // The menu opens at the cell's top-left corner, converted from viewport to global coordinates;
    // without a table view it opens near the global origin.
    if (view)
        where = view->viewport()->mapToGlobal(
            QPoint(view->columnViewportPosition(index.column()), view->rowViewportPosition(index.row())));
    // The menu itself is passed as the editor, so setModelData stores its active entry. The press
    // is taken even when the menu is dismissed.
    if (PopupMenu(menu, where, current) != 0) setModelData(menu, model, index);
    return true;
}

// ---------------------------------------------------------------------------
// Editing

QWidget* CustomItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    CModelCell cell(index);
    QWidget* editor = nullptr;
    switch (const CData::ValType type = ValueType(cell)) {
    case CData::ValType_STRING:
    case CData::ValType_INTEGER:
    case CData::ValType_FLOAT: {
        auto* line = new QLineEdit(parent);
        // Integer and float editors accept only text their validators take; each validator is the
        // line edit's child and is freed with it.
        if (type == CData::ValType_INTEGER)
            line->setValidator(new QIntValidator(line));
        else if (type == CData::ValType_FLOAT)
            line->setValidator(new QDoubleValidator(line));
        // The filter catches Return, Enter and Escape. const_cast is needed because createEditor
        // is const while installEventFilter takes a non-const object.
        line->installEventFilter(const_cast<CustomItemDelegate*>(this));
        // editingFinished also fires when the editor loses focus, so clicking elsewhere commits as
        // well.
        QObject::connect(line, &QLineEdit::editingFinished, this, &CustomItemDelegate::commitAndCloseEditor);
        editor = line;
        break;
    }
    case CData::ValType_BOOL:
        // A check box is toggled by its click, not edited.
        break;
    default:
        // Other value types get Qt's default editor.
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    // Edit started is sent for every type, even for a bool cell that gets no editor.
    CDataModelCallbacks::Notify(cell.ItemID(), kCDB_Msg_EditStarted);
    return editor;
}

void CustomItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    // Editors other than a line edit are filled by Qt; a line editor with no record behind it
    // starts empty.
    if (!line) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    CModelCell cell(index);
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    line->setText(record ? record->GetAs_String().q_str() : QString());
}

void CustomItemDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    CModelCell cell(index);
    CDataBrowserItem* record = cell.GetItemData(CM_Key_NONE);
    if (!record) return;
    bool store = true;
    if (auto* menu = qobject_cast<QMenu*>(editor)) {
        // A menu's value is its 1-based active entry, or 0 when none is active.
        record->SetValue(int(GetActiveIndex(menu)));
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        switch (ValueType(cell)) {
        case CData::ValType_INTEGER: {
            SInt32 number = 0;
            // Text parses like atoi: "12abc" stores 12 and an empty text stores 0, but
            // "99999999999" is not stored.
            store = LeadingSInt32(line->text(), &number);
            if (store) record->SetValue(int(number));
            break;
        }
        case CData::ValType_STRING:
        case CData::ValType_FLOAT:
            // A float is stored from its text, just like a string.
            record->SetValue(SuperString(line->text()).ref());
            break;
        default:
            AssertAlert("0", __FILE__, __LINE__);
            store = false;
            break;
        }
        // The database's selection is restored after any line-editor value, whether it was stored
        // or not.
        if (SVDatabase* sql = SVDatabase::Get()) sql->RestoreSelection(false);
    } else {
        // The rating's star editor is the only other editor, and it stores
        // its own value on the release.
        AssertAlert("0", __FILE__, __LINE__);
        store = false;
    }
    // Edit stopped is sent whether or not the value was stored, closing the edit begun in
    // createEditor.
    if (store) cell.SetItemData(*record);
    CDataModelCallbacks::Notify(cell.ItemID(), kCDB_Msg_EditStopped);
}

void CustomItemDelegate::commitAndCloseEditor() {
    // The sender is the line edit connected in createEditor; called without one, the method does
    // nothing.
    auto* editor = qobject_cast<QWidget*>(sender());
    if (!editor) return;
    // Hiding the closed editor takes its focus, which finishes its editing
    // once more.
    QObject::disconnect(editor, nullptr, this, nullptr);
    if (CBrowserView_Table* view = TracksView()) view->DisallowInlineTextEdit();
    // The value is committed before the editor is closed, while the editor still exists.
    Q_EMIT commitData(editor);
    Q_EMIT closeEditor(editor);
}

bool CustomItemDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    // Only key presses are looked at; all other events, and keys other than Return, Enter and
    // Escape, go on to the editor.
    if (!editor || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool store = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!store && key != Qt::Key_Escape) return false;
    // Closed here, the editor must not finish its editing again as it hides.
    QObject::disconnect(editor, nullptr, this, nullptr);
    if (CBrowserView_Table* view = TracksView()) view->DisallowInlineTextEdit();
    if (store) Q_EMIT commitData(editor);
    // NoHint keeps the view from moving to another cell after the editor closes.
    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
    // A line editor is left with all its text selected.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
    return true;
}
