#pragma once
// The sources tree's view and its rows. A row is linked both ways with the
// browser's record of the same ID: the record points to the row, the row
// carries the ID in role 257. Rows are added under their container's row,
// the tree sorted once per outermost addition by the data source's order;
// a container added is opened (notification 8), which lets the data source
// add its children. A row the user opens or closes is told to the data
// source. Main thread.

#include <QPointer>
#include <QStandardItem>
#include <QStyledItemDelegate>

#include <vector>

#include "databrowser/CBrowserViewT.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/DataBrowserTypes.h"
#include "foundation/SuperString.h"

class CPixels;
class CPlayList;

class CStandardItem_Tree : public QStandardItem {
public:
    // Takes its name and icon from the data source at once.
    CStandardItem_Tree(CDataBrowser* browser, unsigned long itemID);
    ~CStandardItem_Tree() override;

    unsigned long GetItemID() const;
    // The data source's name and icon of the row's list; name may be null.
    CPixels* GetNameAndIcon(SuperString* name);
    // Name, font and icon from the data source and the list's look.
    void UpdateNameAndIcon();
    // The row's QuickDraw style bits: 1 bold, 2 italic, 4 underline, 8
    // outline (the KJ's own singer, who is bold and outlined, never
    // underlined); a present singer is bold italic.
    short GetFontStyle() const;
    QList<QStandardItem*> getChildren() const;
    // The data source's order of the two lists; a comparison that throws is
    // "not less".
    bool operator<(const QStandardItem& other) const override;

private:
    // The browser may go before its rows (the window takes down the
    // browsers first).
    QPointer<CDataBrowser> i_browserP;
};

// Draws the KJ singer's name again over the standard row, outlined: white
// fill, black stroke.
class CItemDelegate_Tree : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CBrowserView_Tree : public CBrowserViewT<QTreeView> {
public:
    explicit CBrowserView_Tree(QWidget* parent);

    void AddItems(const std::vector<unsigned long>& items, unsigned long parent);
    void RemoveItems(const std::vector<unsigned long>& items, unsigned long parent);
    // The list's name, look or icon changed.
    void UpdateNameAndIcon(CPlayList* list);
    void ReSort();
    // The tree does not scroll to its rows.
    void RevealItem(unsigned long) {}
    // The row was opened or closed: its record and the data source hear it.
    void handleTwirled(const QModelIndex& index, bool opened);

protected:
    // A current row moved by the program, not the user, selects nothing
    // that was not selected already.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void AddItem(CDataBrowser* browser, unsigned long item, unsigned long parent);

    int i_addDepth = 0;
};
