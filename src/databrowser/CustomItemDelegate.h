#pragma once
// The track table's cells: painted from each cell's typed value and its
// key's traits (colour labels, the drop line, check boxes, popup combo
// boxes, stars and cell buttons), a popup cell's menu opened on a press, and
// the line editors whose values go back to the data source between the
// notifications "edit started" (3) and "edit stopped" (4). It keeps no state:
// the pressed cell and the inline-edit permission are the table view's.
// Main thread.

#include <QStyledItemDelegate>

#include "platform/cf/CFBase.h"

class QMenu;

class CustomItemDelegate : public QStyledItemDelegate {
public:
    explicit CustomItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // Escape closes a line editor without storing; Return stores and
    // closes. Other events pass on to the editor.
    bool eventFilter(QObject* object, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A line edit for text and numbers (numbers validated), none for bools.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Stores the editor's value (a popup menu's: its active entry) and hands
    // it to the data source. An integer that does not fit 32 bits is not
    // stored.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // A left press on a popup cell (on its button, for a popup button)
    // opens the cell's menu; whether the press was taken.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The editor's editing finished: commit and close it.
    void commitAndCloseEditor();

    // Where a popup combo box is drawn in a cell: 10 pixels in from each
    // side of a cell wider than 50, and in from the top and bottom by a
    // pixel per 13 points of font above 11.
    static QRect ComboBoxRect(const QRect& cell, double fontSize);
    // The check box of a bool cell, centred in the cell, for an indicator of
    // the style's size.
    static QRect CheckBoxRect(const QRect& cell, const QSize& indicator);
    // The 1-based entry of the menu that is active, 0 when none.
    static UInt16 GetActiveIndex(QMenu* menu);
    // Shows the menu 5 pixels right of the global point with a check mark
    // at the current 1-based entry until the user chooses or leaves; the
    // chosen entry (then also the active one), 0 for none.
    static UInt16 PopupMenu(QMenu* menu, const QPoint& where, int current);
};
