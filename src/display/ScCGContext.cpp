#include "display/ScCGContext.h"

#include "display/CPixels.h"
#include "display/QtToQD.h"
#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"

ScCGContext::ScCGContext(QPainter* painter) : i_painterP(painter) {
    SetUp();
}

ScCGContext::ScCGContext(CPixels& pix, bool) : i_painterP(&i_ownPainter) {
    i_ownPainter.begin(&pix);
    SetUp();
}

ScCGContext::~ScCGContext() {
    if (i_painterP && i_painterP->isActive()) {
        QPen pen = i_painterP->pen();
        pen.setColor(Qt::black);
        i_painterP->setPen(pen);
    }
    if (i_painterP == &i_ownPainter && i_ownPainter.isActive()) i_ownPainter.end();
}

void ScCGContext::SetUp() {
    if (!i_painterP || !i_painterP->isActive()) return;
    i_painterP->setPen(QPen(QBrush(Qt::white), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

Rect ScCGContext::GetContentRect() const {
    if (!i_painterP || !i_painterP->isActive()) return Rect{0, 0, 0, 0};
    return QtToQD(i_painterP->viewport());
}

void ScCGContext::ClearRect(const Rect& r) {
    if (!i_painterP || !i_painterP->isActive()) return;
    const QPainter::CompositionMode mode = i_painterP->compositionMode();
    i_painterP->setCompositionMode(QPainter::CompositionMode_Source);
    i_painterP->fillRect(QDToQt(r), QColor(0, 0, 0, 0));
    i_painterP->setCompositionMode(mode);
}

void ScCGContext::FillRect(const Rect& r, const QColor& color) {
    if (!i_painterP || !i_painterP->isActive()) return;
    i_painterP->setBrush(QBrush(color));
    i_painterP->fillRect(QDToQtF(r), i_painterP->brush());
}

void ScCGContext::Erase(CG_EraseType type, const Rect* r, const Rect*, bool) {
    AssertMainThread_PleaseCrash();
    const Rect area = r ? *r : i_graphicBounds;
    switch (type) {
    case kCG_EraseNone:
    case kCG_EraseKeep:
        return;
    case kCG_EraseBlack:
        FillRect(area, Qt::black);
        return;
    case kCG_EraseWhite:
        FillRect(area, Qt::white);
        return;
    case kCG_EraseTransparent:
        ClearRect(area);
        return;
    }
    AssertAlert("\"illegal erase type\" == NULL", __FILE__, __LINE__, true);
    if (i_painterP && i_painterP->isActive()) i_painterP->fillRect(QDToQtF(area), i_painterP->brush());
}

void ScCGContext::Suck(CPixels* pix, const Rect* dst, const Rect* src) {
    AssertMainThread_PleaseCrash();
    if (!pix || !i_painterP || !i_painterP->isActive()) return;
    const Rect d = dst ? *dst : pix->GetBounds();
    const Rect s = src ? *src : pix->GetBounds();
    const bool smooth = pix->GetSmooth();
    i_painterP->setRenderHint(QPainter::Antialiasing, smooth);
    i_painterP->setRenderHint(QPainter::TextAntialiasing, smooth);
    i_painterP->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (pix->color_depth() == k4IndexedPixelFormat)
        AssertAlert("pixP->color_depth() != k4IndexedPixelFormat", __FILE__, __LINE__, true);
    i_painterP->drawImage(QDToQtF(d), *pix, QDToQtF(s));
}
