/*
 * Offers a CoreGraphics-style drawing interface on top of a QPainter. ScCGContext either borrows a
 * painter or owns one that it begins on a CPixels, and it skips the painter calls while the
 * painter is missing or inactive. The stroke and fill colours live in the painter's pen and brush,
 * so each setter rebuilds them from the current ones and keeps width, caps and joins. ScCGOpacity
 * draws into an offscreen 32-bit CPixels of the target's viewport size and, when destroyed, blits
 * that onto the target at its opacity. Erase, Suck, SuckIcon and the ScCGOpacity constructor
 * assert the main thread.
 */
#include "display/ScCGContext.h"

#include <QPainterPath>

#include "display/CIcons.h"
#include "display/CPixels.h"
#include "display/QtToQD.h"
#include "foundation/AssertAlert.h"
#include "threads/CAppState.h"

// When set, Suck draws every image with drawImage's own scaling and never pre-scales.
bool ScCGContext::s_blit_crappy_directB = false;

CCGColor::CCGColor(const RGBColor& c, float a) {
    RGBColorF f = RGBConvert48toF(c);
    f.alpha = a;
    init(f);
}

void CCGColor::init(const RGBColorF& c) {
    red = c.red;
    green = c.green;
    blue = c.blue;
    alpha = c.alpha;
}

ScCGContext::ScCGContext(QPainter* painter) : i_painterP(painter) {
    SetUp();
}

// The owned painter is begun on pix here and ended in the destructor, so pix must outlive the
// context.
ScCGContext::ScCGContext(CPixels& pix, bool) : i_painterP(&i_ownPainter) {
    i_ownPainter.begin(&pix);
    SetUp();
}

ScCGContext::~ScCGContext() {
    // The stroke is reset to opaque black before the owned painter ends; on a borrowed painter the
    // reset stays on that painter.
    SetStrokeColor(RGBColor{0, 0, 0}, 1.0f);
    if (i_painterP == &i_ownPainter && i_ownPainter.isActive()) i_ownPainter.end();
}

void ScCGContext::SetUp() {
    if (!i_painterP || !i_painterP->isActive()) return;
    // The default pen is white, 2 pixels wide, with round caps and joins; the colour and width
    // setters keep the rest of it.
    i_painterP->setPen(QPen(QBrush(Qt::white), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

Rect ScCGContext::GetBounds() const {
    if (!i_painterP || !i_painterP->isActive()) return Rect{0, 0, 0, 0};
    // The bounds are the painter's viewport and do not move with Translate.
    return QtToQD(i_painterP->viewport());
}

Rect ScCGContext::GetContentRect() const {
    return GetBounds();
}

void ScCGContext::Translate(short dh, short dv) {
    if (i_painterP && i_painterP->isActive()) i_painterP->translate(dh, dv);
    // The origin is tracked even without an active painter, so Erase's default area follows every
    // translation.
    i_originH = SInt16(i_originH + dh);
    i_originV = SInt16(i_originV + dv);
}

void ScCGContext::SetSmoothHints(bool on) {
    if (!i_painterP || !i_painterP->isActive()) return;
    i_painterP->setRenderHint(QPainter::Antialiasing, on);
    i_painterP->setRenderHint(QPainter::TextAntialiasing, on);
    i_painterP->setRenderHint(QPainter::SmoothPixmapTransform, on);
}

void ScCGContext::SetAntiAlias(bool on) {
    SetSmoothHints(on);
}

void ScCGContext::SetInterpolationQuality(bool on) {
    SetSmoothHints(on);
}

void ScCGContext::SetBrushColor(const RGBColorF& c) {
    if (i_painterP && i_painterP->isActive()) i_painterP->setBrush(QBrush(QDToQt(c)));
}

void ScCGContext::SetPenColor(const RGBColorF& c) {
    if (!i_painterP || !i_painterP->isActive()) return;
    QPen pen = i_painterP->pen();
    pen.setColor(QDToQt(c));
    i_painterP->setPen(pen);
}

void ScCGContext::SetFillColor(const RGBColorF& c) {
    SetBrushColor(c);
}

void ScCGContext::SetFillColor(const RGBColor& c, float alpha) {
    RGBColorF f = RGBConvert48toF(c);
    f.alpha = alpha;
    SetBrushColor(f);
}

void ScCGContext::SetStrokeColor(const RGBColorF& c) {
    SetPenColor(c);
}

void ScCGContext::SetStrokeColor(const RGBColor& c, float alpha) {
    RGBColorF f = RGBConvert48toF(c);
    f.alpha = alpha;
    SetPenColor(f);
}

void ScCGContext::SetLineWidth(float width) {
    if (!i_painterP || !i_painterP->isActive()) return;
    QPen pen = i_painterP->pen();
    pen.setWidthF(width);
    i_painterP->setPen(pen);
}

void ScCGContext::FillRect(const Rect& r) {
    // Fills with the painter's current brush, so the colour comes from the last SetFillColor.
    if (i_painterP && i_painterP->isActive()) i_painterP->fillRect(QDToQtF(r), i_painterP->brush());
}

void ScCGContext::StrokeRect(const Rect& r) {
    if (!i_painterP || !i_painterP->isActive()) return;
    QPainterPath path;
    path.addRect(QDToQtF(r));
    // strokePath draws only the outline with the pen, whatever the brush is.
    i_painterP->strokePath(path, i_painterP->pen());
}

void ScCGContext::ClearRect(const Rect& r) {
    if (!i_painterP || !i_painterP->isActive()) return;
    const QPainter::CompositionMode mode = i_painterP->compositionMode();
    // Source mode writes the transparent colour as it is, whereas SourceOver would leave the
    // pixels unchanged.
    i_painterP->setCompositionMode(QPainter::CompositionMode_Source);
    i_painterP->fillRect(QDToQt(r), QColor(0, 0, 0, 0));
    i_painterP->setCompositionMode(mode);
}

void ScCGContext::Clip(const Rect& r) {
    // IntersectClip narrows any clip already set, so repeated calls only shrink it.
    if (i_painterP && i_painterP->isActive()) i_painterP->setClipRect(QDToQt(r), Qt::IntersectClip);
}

void ScCGContext::Erase(CG_EraseType type, const Rect* r, const Rect*, bool) {
    AssertMainThread_PleaseCrash();
    // Without r, the graphic bounds are shifted back by the origin so that, after Translate(10,
    // 5), they still cover the same device pixels.
    Rect area = i_graphicBounds;
    if (r)
        area = *r;
    else
        QD_OffsetRect(area, SInt16(-i_originH), SInt16(-i_originV));
    switch (type) {
    case kCG_EraseNone:
    case kCG_EraseKeep:
        return;
    case kCG_EraseBlack:
        SetFillColor(RGBColor{0, 0, 0}, 1.0f);
        FillRect(area);
        return;
    case kCG_EraseWhite:
        SetFillColor(RGBColor{0xFFFF, 0xFFFF, 0xFFFF}, 1.0f);
        FillRect(area);
        return;
    case kCG_EraseTransparent:
        ClearRect(area);
        return;
    }
    // Reached only with a value outside the listed cases; after the assertion, the area is filled
    // with the current brush.
    AssertAlert("\"illegal erase type\" == NULL", __FILE__, __LINE__, true);
    FillRect(area);
}

// Fills an offscreen image of r's size with the colour and draws it over r in the given mode, but
// only through the owned painter; with a borrowed painter nothing is drawn.
void ScCGContext::BlendRect(const Rect& r, const RGBColorF& colour, QPainter::CompositionMode mode) {
    Rect at = r;
    // The offscreen image starts at 0,0, so the source rectangle at covers all of it.
    QD_SetRectPos(at, 0, 0);
    CPixels pix(at, k32BitPixelFormat, false);
    PlatColor32 c;
    RGBConvertFto32(colour, &c);
    pix.Fill(c);
    if (!i_ownPainter.isActive()) return;
    i_ownPainter.setCompositionMode(mode);
    i_ownPainter.drawImage(QDToQtF(r), pix, QDToQtF(at));
}

void ScCGContext::Suck(CPixels* pix, const Rect* dst, const Rect* src) {
    AssertMainThread_PleaseCrash();
    if (!pix || !i_painterP || !i_painterP->isActive()) return;
    const QRectF d = QDToQtF(dst ? *dst : pix->GetBounds());
    const QRectF s = QDToQtF(src ? *src : pix->GetBounds());
    SetSmoothHints(pix->GetSmooth());
    if (!s_blit_crappy_directB) {
        const float areaD = float(d.width() * d.height());
        const float areaS = float(s.width() * s.height());
        // A destination smaller in area than the source gets the whole image smooth-scaled to the
        // destination's whole-pixel size and drawn 1:1; an exact 4:1 ratio, such as 200 x 100 into
        // 100 x 50, goes to drawImage directly.
        if (areaD < areaS && areaS / areaD != 4.0f) {
            const int w = int(d.width()), h = int(d.height());
            const QImage scaled = pix->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            i_painterP->drawImage(d, scaled, QRectF(0, 0, w, h));
            return;
        }
    }
    if (pix->color_depth() == k4IndexedPixelFormat)
        AssertAlert("pixP->color_depth() != k4IndexedPixelFormat", __FILE__, __LINE__, true);
    i_painterP->drawImage(d, *pix, s);
}

void ScCGContext::SuckIcon(CPixels* pix, const Rect& r, unsigned transform, short alignment, short kind) {
    AssertMainThread_PleaseCrash();
    // A nonzero result is passed to FilterErr and then thrown as an int.
    const int err = DrawIconRefInContext(this, r, alignment, kind, nullptr, transform, pix);
    if (err) {
        FilterErr(err);
        throw err;
    }
}

ScCGOpacity::ScCGOpacity(ScCGContext& ctx, float opacity) : i_ctx(&ctx), i_opacity(opacity) {
    AssertMainThread_PleaseCrash();
    Rect viewport = ctx.GetBounds();
    QD_SetRectPos(viewport, 0, 0);
    // The offscreen image matches the target's viewport, placed at 0,0.
    i_pixP = new CPixels(viewport, k32BitPixelFormat, false);
    i_pixP->SetSmooth(true);
    i_painterP = new QPainter(i_pixP);
    i_drawCtxP = new ScCGContext(i_painterP);
    i_drawCtxP->SetGraphicBounds(viewport);
    // It is cleared to transparent so that only what is drawn through the opacity context shows
    // when it is blitted.
    i_drawCtxP->ClearRect(i_drawCtxP->GetBounds());
    i_drawCtxP->SetAntiAlias(true);
}

ScCGOpacity::~ScCGOpacity() {
    if (i_pixP) {
        const Rect viewport = i_ctx->GetBounds();
        // The painter ends first so that all drawing is in the pixels before they are blitted over
        // the viewport at i_opacity.
        i_painterP->end();
        i_pixP->CGPrep();
        i_pixP->SetHasAlpha(true);
        i_pixP->Blit(i_ctx, nullptr, &viewport, true, i_opacity);
    }
    // The draw context is deleted while its painter still exists, because its destructor reads the
    // painter's state; that painter has already ended, so the reset draws nothing.
    delete i_drawCtxP;
    delete i_pixP;
    delete i_painterP;
}

RGBColor RGBColorFromFloat(float r, float g, float b) {
    // Channels are clamped to 0 to 1 and truncated, so 1.0 gives 0xFFFF and 0.5 gives 0x7FFF.
    return RGBConvertFto48(RGBColorF{1.0f, r, g, b});
}

RGBColor RGBColorFromByte(unsigned char r, unsigned char g, unsigned char b) {
    // Times 257 maps 255 to 0xFFFF exactly.
    return RGBColor{UInt16(r * 257), UInt16(g * 257), UInt16(b * 257)};
}

bool RGBColorIsBlack(const RGBColor& c) {
    return c.red == 0 && c.green == 0 && c.blue == 0;
}

bool EqualSizeRect(const Rect& a, const Rect& b) {
    // Only the sizes are compared, so rects at different positions can be equal.
    return QD_RectWidth(a) == QD_RectWidth(b) && QD_RectHeight(a) == QD_RectHeight(b);
}
