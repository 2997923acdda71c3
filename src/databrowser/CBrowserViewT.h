#pragma once
// What both browser views give a data browser: their header, its sort
// indicator, and the browser they show. Main thread.

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>

#include <type_traits>

#include "browser/QBrowserWindow.h"
#include "foundation/AssertAlert.h"

class CDataBrowser;

template <class View>
class CBrowserViewT : public View {
public:
    explicit CBrowserViewT(QWidget* parent) : View(parent) {}

    static constexpr bool IsTree() { return std::is_same_v<View, QTreeView>; }

    // The window's ready browser of this view, or null.
    CDataBrowser* GetDataBrowser() const {
        QBrowserWindow* window = QBrowserWindow::Get(true);
        return window ? window->GetDataBrowser(IsTree() ? kBW_Sources : kBW_Tracks) : nullptr;
    }

    // A tree has only its horizontal header ("verticalB == false").
    QHeaderView* GetHeader(bool vertical) const {
        if constexpr (IsTree()) {
            if (vertical) AssertAlert("verticalB == false", __FILE__, __LINE__);
            return this->header();
        } else {
            return vertical ? this->verticalHeader() : this->horizontalHeader();
        }
    }

    void SetSort(int column, bool ascending) {
        if (QHeaderView* header = GetHeader(false))
            header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }

    bool GetSortAscending() const {
        QHeaderView* header = GetHeader(false);
        return header && header->sortIndicatorOrder() == Qt::AscendingOrder;
    }
};
