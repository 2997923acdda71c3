#pragma once
// What both browser views give a data browser: their header and its sort
// indicator, the rule that decides when a cell is edited in place, every
// drag event handed to the browser, the window's keys, and for the track
// table the queued wheel. The sources tree and the track table derive from
// it over QTreeView and QTableView. Main thread.

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QWheelEvent>

#include <type_traits>

#include "browser/CAutoScrollingManager.h"
#include "browser/QBrowserWindow.h"
#include "databrowser/CDataBrowser.h"
#include "databrowser/CModelCell.h"
#include "databrowser/CScrollQueue.h"
#include "foundation/AssertAlert.h"

// What the application knows of its browser views: a drag is over one, from
// its entering until it leaves or drops (the focus ring then shows on the
// view), or one paints (no idle work may run inside a paint). Main thread.
struct CBrowserViewState {
    static inline bool s_dragOverB = false;
    static inline bool s_viewPaintingB = false;
};

template <class View>
class CBrowserViewT : public View {
public:
    explicit CBrowserViewT(QWidget* parent) : View(parent) {
        this->setAcceptDrops(true);
        this->setDropIndicatorShown(true);
        this->setAttribute(Qt::WA_MouseTracking);
        this->viewport()->installEventFilter(this);
        this->installEventFilter(this);
        this->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    }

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

    // Opens a cell's text editor on the program's initiative (a slow second
    // click on a selected cell): the one cell whose text may be edited until
    // the editor closes.
    void userEdit(const QModelIndex& index) {
        i_userEditIndex = index;
        this->setCurrentIndex(index);
        this->edit(index, QAbstractItemView::SelectedClicked, nullptr);
    }
    bool AllowInlineTextEdit(const QModelIndex& index) const {
        return index.isValid() && index == i_userEditIndex;
    }
    // The editor committed and closed.
    void DisallowInlineTextEdit() { i_userEditIndex = QModelIndex(); }

    void LogDrag(const char*) {}
    // A drag moved to a point of the viewport; it left or dropped.
    virtual void handleAutoScroll(const QPoint&) {}
    virtual void stopAutoScroll() {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            QBrowserWindow* window = QBrowserWindow::Get(true);
            if (window && window->handleKeyEvent(event)) return true;
        } else if (!IsTree() && event->type() == QEvent::Wheel && object == this->viewport()) {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0) {
                // A drag that scrolls the table owns its scrolling.
                QBrowserWindow* window = QBrowserWindow::Get(true);
                CAutoScrollingManager* autoScroll = window ? window->GetAutoScrollingManager() : nullptr;
                if (!autoScroll || !autoScroll->isActive()) CScrollQueue::Get()->Push(float(delta));
                return true;
            }
        }
        return View::eventFilter(object, event);
    }

    void paintEvent(QPaintEvent* event) override {
        // Idle work must not run inside a paint.
        struct ScPainting {
            ScPainting() : i_savedB(CBrowserViewState::s_viewPaintingB) { CBrowserViewState::s_viewPaintingB = true; }
            ~ScPainting() { CBrowserViewState::s_viewPaintingB = i_savedB; }
            bool i_savedB;
        } painting;
        View::paintEvent(event);
    }

    // The data browser does all the drag work.
    void dragEnterEvent(QDragEnterEvent* event) override {
        CBrowserViewState::s_dragOverB = true;
        if (CDataBrowser* browser = GetDataBrowser()) browser->Drag_Enter(event);
        event->acceptProposedAction();
        QBrowserWindow* window = QBrowserWindow::Get(true);
        if (window && !window->isActiveWindow()) window->setFocusRingManually(this, QEvent::FocusIn);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (CDataBrowser* browser = GetDataBrowser()) browser->Drag_Continue(event);
        handleAutoScroll(event->position().toPoint());
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override {
        if (CDataBrowser* browser = GetDataBrowser()) browser->Drag_Exit();
        stopAutoScroll();
        if (event) event->accept();
        CBrowserViewState::s_dragOverB = false;
        QBrowserWindow* window = QBrowserWindow::Get(true);
        if (window && !window->isActiveWindow()) window->setFocusRingManually(this, QEvent::FocusOut);
    }
    void dropEvent(QDropEvent* event) override {
        if (CDataBrowser* browser = GetDataBrowser()) browser->Drag_Drop(event);
        dragLeaveEvent(nullptr);
    }
    void startDrag(Qt::DropActions actions) override { QAbstractItemView::startDrag(actions); }

    // A click on a selected text cell waits for the click-to-edit timer; the
    // program's own edit opens at once, in the table whatever its triggers
    // and whether or not the row is selected.
    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override {
        if (trigger != QAbstractItemView::SelectedClicked || !index.isValid())
            return View::edit(index, trigger, event);
        CModelCell cell(index);
        bool textEdit = false;
        if (!cell.IsEditable(&textEdit)) return false;
        if (!textEdit) return View::edit(index, QAbstractItemView::SelectedClicked, event);
        if (event && IsMouseEvent(event->type())) {
            cell.New_ClickToEditTimer();
            return false;
        }
        return View::edit(index, IsTree() ? QAbstractItemView::SelectedClicked : QAbstractItemView::AllEditTriggers,
                          event);
    }

    // The one index whose text the program started editing; invalid when
    // none.
    QModelIndex i_userEditIndex;

private:
    static bool IsMouseEvent(QEvent::Type type) {
        return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
               type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    }
};
