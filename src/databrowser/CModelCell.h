#pragma once
// One cell of the sources tree or of the track table, reached from a model
// index or from an item ID and a column key, and the per-cell services the
// browsers share: its record, its repaint, its highlight, its selection and
// its disclosure state, its popup and star editor, its button rectangles and
// the start of click-to-edit. A tree cell's key is always 'SRCE'; a table
// cell's row is the store's row of the playlist item. A short-lived value,
// made where it is needed. Main thread.

#include <QModelIndex>
#include <QRect>
#include <Qt>

#include "databrowser/DataBrowserTypes.h"
#include "foundation/SuperString.h"

class CBrowserModel_Tree;
class CBrowserView_Table;
class CBrowserView_Tree;
class CDataBrowser;
class CDataBrowserItem;
class CDataTraits;
class CPlayListItem;
class QAbstractItemModel;
class QAbstractItemView;
class QMenu;
class QSqlQueryModel;
class QWidget;
class SVDatabase;

// The part of a track cell whose rectangle the track list's data source
// computes. Any value outside 2 to 7 stands for the whole cell.
enum GRP_RectType : SInt32 {
    GRP_Rect_CELL = 0,
    GRP_Rect_ICON = 2,
    GRP_Rect_TEXT = 3,
    GRP_Rect_TEXT_USED = 4,
    // The cell's button; for a popup cell its popup button.
    GRP_Rect_BUTTON = 5,
    // The buy button beside a stream button.
    GRP_Rect_BUTTON_2 = 6,
    // One picture of a strip, chosen by an index.
    GRP_Rect_PICT = 7,
};

class CModelCell {
public:
    explicit CModelCell(const QModelIndex& index);
    // With allowInvalid false, a cell of a column key (not 'xxxx') without
    // a row is the assertion "i_modelIndex.isValid()".
    CModelCell(unsigned long itemID, UInt32 key, bool allowInvalid);

    void clear();
    bool IsValid() const { return i_modelIndex.isValid(); }
    const QModelIndex& GetIndex() const { return i_modelIndex; }
    CDataBrowser* GetBrowser() const { return i_browserP; }

    bool IsTree() const;
    // -2 for a tree index without a row, 0 for an invalid index.
    unsigned long ItemID();
    UInt32 KeyType();
    CDataTraits* Traits();
    int GetControlType() const;
    QAbstractItemView* GetView() const;
    CBrowserView_Tree* TreeView() const;
    CBrowserView_Table* TableView() const;
    CBrowserModel_Tree* TreeModel(bool allowNone) const;
    QSqlQueryModel* TableModel() const;
    CPlayListItem* GetPlayListItem();
    bool Exists() { return GetPlayListItem() != nullptr; }

    // The cell's record set to the code ('xxxx': the cell's key) and asked
    // for its value.
    CDataBrowserItem* GetItemData(UInt32 code);
    // Hands an edited value to the data source; a popup's choice goes to the
    // item's list later, on the main thread.
    bool SetItemData(CDataBrowserItem& record);
    // Those of the cell's record: with buttonOnly, only a popup button.
    bool HasPopup(bool buttonOnly);
    QMenu* GetPopup(bool enableAll);
    // Whether the data source lets the cell be edited; textEdit: whether
    // the key is edited as text.
    bool IsEditable(bool* textEdit);
    // What the models make of their flags: a visible table cell can be
    // dragged, and is editable as the data source says, a text cell only
    // while the program itself opens its editor.
    void modifyFlags(Qt::ItemFlags& flags);
    // Opens the cell's editor.
    void userEdit();
    // A click on the selected cell may turn into its in-place edit.
    void New_ClickToEditTimer();

    QRect GetCellRect() const;
    // The part of a track cell, in the view's coordinates.
    QRect GetButtonRect(GRP_RectType part);
    bool IsVisible() const;
    // Drops the cached value and repaints the cell ('colr': the row).
    void Invalidate();
    void InvalidateRow();
    void Hilight(bool on);
    bool IsSelected(bool);
    bool IsTwirled();
    // Opens or closes the row without telling anybody.
    void Twirl(bool open);
    // The user opened or closed the row: the data source hears 9 (closing)
    // then 19, or 18.
    void HandleTwirled(bool opened);
    // The rating editor the track table holds over this cell while the
    // mouse is down on it; null otherwise.
    QWidget* GetStarEditor();

private:
    // The cell's record set to the cell's key, nothing asked.
    CDataBrowserItem* Record();

    unsigned long i_itemID;
    UInt32 i_key;
    SuperString i_keyText;
    QModelIndex i_modelIndex;
    QAbstractItemModel* i_modelP = nullptr;
    SVDatabase* i_sqlP = nullptr;
    CDataBrowser* i_browserP = nullptr;
};
