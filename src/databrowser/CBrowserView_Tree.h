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

#include <vector>

#include "databrowser/CBrowserViewT.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/DataBrowserTypes.h"
#include "foundation/SuperString.h"

class CPixels;

class CStandardItem_Tree : public QStandardItem {
public:
    // Takes its name and icon from the data source at once.
    CStandardItem_Tree(CDataBrowser* browser, unsigned long itemID);
    ~CStandardItem_Tree() override;

    unsigned long GetItemID() const;
    // The data source's name and icon of the row's list; name may be null.
    CPixels* GetNameAndIcon(SuperString* name);
    void UpdateNameAndIcon();
    QList<QStandardItem*> getChildren() const;
    // The data source's order of the two lists; a comparison that throws is
    // "not less".
    bool operator<(const QStandardItem& other) const override;

private:
    // The browser may go before its rows (the window takes down the
    // browsers first).
    QPointer<CDataBrowser> i_browserP;
};

class CBrowserView_Tree : public CBrowserViewT<QTreeView> {
public:
    explicit CBrowserView_Tree(QWidget* parent);

    void AddItems(const std::vector<unsigned long>& items, unsigned long parent);
    void RemoveItems(const std::vector<unsigned long>& items, unsigned long parent);
    void ReSort();
    // The tree does not scroll to its rows.
    void RevealItem(unsigned long) {}

private:
    void AddItem(CDataBrowser* browser, unsigned long item, unsigned long parent);
    void HandleTwirled(const QModelIndex& index, bool opened);

    int i_addDepth = 0;
};
