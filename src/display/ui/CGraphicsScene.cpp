/*
 * Connects a graphics port's scene interface to Qt: the scene installs itself in its window's
 * graphics view, answers window questions through a guard that turns null once the window is
 * destroyed, and keeps the view's i_itemVec in step with the Qt items it adds and removes. Every
 * view-based method falls back to a default when there is no view. Attach and detach change the
 * list and the scene together, and they need an item that is also a QGraphicsItem. NewGraphicsPort
 * builds the scene for a window and hands it to a new port.
 */
#include "display/ui/CGraphicsScene.h"

#include <algorithm>

#include "display/CGraphicsPort.h"
#include "display/ui/CGraphicsView.h"
#include "display/ui/CQtGraphicsItem.h"
#include "foundation/AssertAlert.h"
#include "platform/appkit/QtWindow.h"

// The guard watches the window so that GetWindow answers null after it is destroyed, while i_windP
// keeps the typed pointer; without a window no view is looked up.
CGraphicsScene::CGraphicsScene(QtWindow* windP) : i_windP(windP), i_windGuard(windP) {
    if (!windP) return;
    // A view of any other type leaves i_viewP null, so HasView is false and AttachItem fails.
    i_viewP = dynamic_cast<CGraphicsView*>(windP->GetGraphicsView());
    if (i_viewP) i_viewP->setScene(this);
}

CGraphicsScene::~CGraphicsScene() {
    if (i_viewP) {
        // The list is emptied first, so the view's resize handling no longer reaches items that go
        // with this scene.
        i_viewP->i_itemVec.clear();
        // A view already showing another scene keeps it.
        if (i_viewP->scene() == this) i_viewP->setScene(nullptr);
    }
}

SuperString CGraphicsScene::GetWindowTitle() {
    return GetWindow() ? GetWindow()->GetTitle() : SuperString();
}

bool CGraphicsScene::IsVideoWindow() {
    return GetWindow() && GetWindow()->IsVideoWindow();
}

bool CGraphicsScene::IsWindowShowing() {
    return GetWindow() && GetWindow()->IsShowing();
}

// 1.0, unscaled, once the window is gone.
float CGraphicsScene::HiDPI_ScaleFactor() {
    return GetWindow() ? GetWindow()->HiDPI_ScaleFactor() : 1.0f;
}

void CGraphicsScene::Prepare() {
    if (QtWindow* windP = GetWindow()) windP->Prepare();
}

void CGraphicsScene::Flush() {
    if (QtWindow* windP = GetWindow()) windP->Flush();
}

bool CGraphicsScene::IsViewVisible() {
    return i_viewP && i_viewP->isVisible();
}

CGSize CGraphicsScene::GetViewSize() {
    return i_viewP ? CGSize{CGFloat(i_viewP->width()), CGFloat(i_viewP->height())} : CGSize{0, 0};
}

void CGraphicsScene::SetBackgroundStyle(bool transparent) {
    if (i_viewP) SetWidgetBackgroundStyle(i_viewP, transparent);
}

// The caller owns the new item; a kind outside the three gives null.
CGraphicsItem* CGraphicsScene::NewItem(CG_Overlay* overlayP, CG_ItemKind kind) {
    switch (kind) {
    case kCG_PixItem:
        return new CQtPixItem(overlayP);
    case kCG_TextItem:
        return new CQtTextItem(overlayP);
    case kCG_VideoItem:
        return new CQtVideoItem(overlayP);
    }
    return nullptr;
}

bool CGraphicsScene::AttachItem(CGraphicsItem* itemP) {
    auto* qItemP = dynamic_cast<QGraphicsItem*>(itemP);
    if (!i_viewP || !qItemP) return false;
    std::vector<CGraphicsItem*>& items = i_viewP->i_itemVec;
    // Attaching an item twice asserts and adds nothing.
    if (std::find(items.begin(), items.end(), itemP) != items.end()) {
        AssertAlert("it == i_itemVec.end()", __FILE__, __LINE__, true);
        return false;
    }
    items.push_back(itemP);
    addItem(qItemP);
    return true;
}

bool CGraphicsScene::DetachItem(CGraphicsItem* itemP) {
    auto* qItemP = dynamic_cast<QGraphicsItem*>(itemP);
    if (!i_viewP || !qItemP) return false;
    std::vector<CGraphicsItem*>& items = i_viewP->i_itemVec;
    const auto found = std::find(items.begin(), items.end(), itemP);
    if (found == items.end()) {
        AssertAlert("it != i_itemVec.end()", __FILE__, __LINE__, true);
        return false;
    }
    items.erase(found);
    // The list entry goes in any case; the Qt item leaves the scene only when it is in this one.
    if (qItemP->scene() == this) removeItem(qItemP);
    return true;
}

void CGraphicsScene::InvalidateScene() {
    invalidate();
}

std::vector<SuperString> CGraphicsScene::GetItemNamesTopDown() {
    std::vector<SuperString> names;
    // Topmost first; child items are skipped, so only top-level items are named, and a top-level
    // item that is not a CGraphicsItem asserts and is left out.
    for (QGraphicsItem* qItemP : items(Qt::DescendingOrder)) {
        if (qItemP->parentItem()) continue;
        if (auto* itemP = dynamic_cast<CGraphicsItem*>(qItemP))
            names.push_back(itemP->GetName());
        else
            AssertAlert("itemP", __FILE__, __LINE__, true);
    }
    return names;
}

CGraphicsPort* NewGraphicsPort(QtWindow* windP) {
    // A null window gives a port with a null scene.
    return new CGraphicsPort(windP ? new CGraphicsScene(windP) : nullptr);
}
