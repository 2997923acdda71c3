/*
 * The out-of-line members of the Qt items: a picture is converted into the pixmap item's pixmap,
 * and a video item passes each native-size change on to its own part.
 */
#include "display/ui/CQtGraphicsItem.h"

#include <QPixmap>

#include "display/CPixels.h"
#include "foundation/AssertAlert.h"

void CQtPixItem::SetPixmap(const CPixels& pix) {
    setPixmap(QPixmap::fromImage(pix));
}

CQtVideoItem::CQtVideoItem(CG_Overlay* overlayP) : CQtGraphicsItem(overlayP) {
    // The item is the connection's context, so the connection ends with the item; a failed connect
    // only asserts.
    const bool connectedB = bool(QObject::connect(this, &QGraphicsVideoItem::nativeSizeChanged, this,
                                                  [this](const QSizeF& size) { handleNativeSizeChanged(size); }));
    if (!connectedB) AssertAlert("connectedB", __FILE__, __LINE__, true);
}
