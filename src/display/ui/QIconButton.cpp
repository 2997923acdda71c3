/*
 * Sizes a browser-window tool button by its control's first picture and paints it by handing the
 * browser window a drawing context. setupButton must run first: it fixes iconSize, which
 * paintEvent reads back as the rectangle to draw into.
 */
#include "display/ui/QIconButton.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "browser/QBrowserWindow.h"
#include "display/CPixels.h"
#include "display/ScCGContext.h"
#include "platform/appkit/QtItemNames.h"

BW_ControlType QIconButton::GetButtonType() const {
    // The control is derived from the object name on every call, so renaming the button changes
    // what it paints and triggers.
    return BW_ControlType(CWindow_QtNameToItem(SuperString(objectName()), nullptr));
}

void QIconButton::setupButton(QBrowserWindow* browserP) {
    if (!browserP) return;
    const BW_ControlType type = GetButtonType();
    Rect frame{0, 0, 0, 0};
    if (CPixels* picturesP = browserP->LoadButton(type)) frame = picturesP->GetIndPicRect(0);
    // The icon only sizes the button: the painting is the browser's.
    const QSize size(QD_RectWidth(frame), QD_RectHeight(frame));
    // The pixmap is at least 1×1, so an icon exists even when the frame is empty, while iconSize
    // keeps the frame's own size, e.g. 0×0.
    QPixmap empty(size.isEmpty() ? QSize(1, 1) : size);
    empty.fill(Qt::transparent);
    setIcon(QIcon(empty));
    setIconSize(size);
    setStyleSheet("QToolButton { border: none }");
    // Guarded so a repeated setup, as after a theme change, adds no second handler that would call
    // ButtonClicked twice per click.
    if (QtButtonNeedsInitting(this))
        QObject::connect(this, &QToolButton::clicked, this,
                         [browserP, type] { browserP->ButtonClicked(type); });
}

void QIconButton::paintEvent(QPaintEvent*) {
    QBrowserWindow* browserP = QBrowserWindow::Get(true);
    if (!browserP) return;
    QPainter painter(this);
    ScCGContext context(&painter);
    const QSize size = iconSize();
    // Rect takes top, left, bottom, right, so the height comes before the width.
    browserP->BlitBrowserControl(context, GetButtonType(),
                                 Rect{0, 0, SInt16(size.height()), SInt16(size.width())}, isDown(),
                                 isEnabled());
}
