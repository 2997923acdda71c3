#pragma once
// The 2-D drawing context: a QPainter, borrowed from a caller or opened on a
// picture for the context's life, and a small vocabulary of QuickDraw-style
// rectangles over it (bottom and right exclusive). Main thread only.
//
// ScCGState restores the recorded translation at the end of a scope;
// ScCGOpacity draws a scope into a transparent picture and composites it at
// an opacity. The QuickDraw-era port and region scopes keep their callers
// compiling and do nothing.

#include <QPainter>

#include "display/RGBColorF.h"
#include "foundation/Rect.h"

class CGraphicsPort;
class CPixels;
class CWindow;
class QtWindow;
class XRgnClass;

enum CG_EraseType : int {
    kCG_EraseNone = -1,
    kCG_EraseBlack = 0,
    kCG_EraseWhite = 1,
    kCG_EraseKeep = 2,
    kCG_EraseTransparent = 3,
};

// Red, green, blue, alpha: alpha last, unlike RGBColorF.
struct CCGColor {
    CCGColor() = default;
    explicit CCGColor(const RGBColorF& c) { init(c); }
    CCGColor(const RGBColor& c, float alpha);
    void init(const RGBColorF& c);

    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
};

class ScCGContext {
public:
    // Borrows the caller's open painter, which the caller ends.
    explicit ScCGContext(QPainter* painter);
    // Paints into the picture, which must outlive the context. The flag is
    // not used.
    ScCGContext(CPixels& pix, bool);
    // Leaves the painter's pen opaque black; ends the context's own painter.
    ~ScCGContext();
    ScCGContext(const ScCGContext&) = delete;
    ScCGContext& operator=(const ScCGContext&) = delete;

    QPainter* GetPainter() const { return i_painterP; }

    // The painter's viewport; both answer the same.
    Rect GetBounds() const;
    Rect GetContentRect() const;
    const Rect& GetGraphicBounds() const { return i_graphicBounds; }
    void SetGraphicBounds(const Rect& r) { i_graphicBounds = r; }
    // Translates the painter and records the sum of the offsets.
    void Translate(short dh, short dv);
    Point GetOrigin() const { return Point{i_originV, i_originH}; }
    CGPoint GetTranslation() const { return CGPoint{0, 0}; }
    int GetOrientation() const { return 0; }
    void SetLatticeOffset(bool on) { i_latticeOffset = on ? 0.5f : 0.0f; }
    bool IsLatticeOffset() const { return i_latticeOffset == 0.5f; }
    // Recorded only: no drawing operation applies the scale.
    float HiDPI_ScaleFactor() const { return i_hiDPIScale; }
    void HiDPI_ScaleFactor_Set(float scale) { i_hiDPIScale = scale; }
    // Both switch antialiasing, text antialiasing and smooth pixmap
    // transformation together.
    void SetAntiAlias(bool on);
    void SetInterpolationQuality(bool on);

    // The fill colour is the painter's brush, the stroke colour its pen's.
    void SetFillColor(const RGBColorF& c);
    void SetFillColor(const RGBColor& c, float alpha);
    void SetStrokeColor(const RGBColorF& c);
    void SetStrokeColor(const RGBColor& c, float alpha);
    // The pen of StrokeRect; text outlines use i_lineWidth.
    void SetLineWidth(float width);

    void FillRect(const Rect& r);
    void StrokeRect(const Rect& r);
    // Null r: the graphic bounds, in the coordinates before any Translate.
    // Types 0 and 1 leave the fill colour black or white; -1 and 2 draw
    // nothing.
    void Erase(CG_EraseType type, const Rect* r = nullptr, const Rect* = nullptr, bool = false);
    // Fully transparent, whatever the composition mode, which is kept.
    void ClearRect(const Rect& r);
    void Clip(const Rect& r);
    // Draws r filled with the colour in that composition mode, which stays
    // set; on the context's own painter, so for contexts on a picture.
    void BlendRect(const Rect& r, const RGBColorF& colour, QPainter::CompositionMode mode);

    // Draws src of the picture (null: all of it) into dst (null: the
    // picture's bounds), smoothly when the picture asks for it. Shrinking
    // other than to half of each side smooth-scales the whole picture first
    // (and then src is not used), unless s_blit_crappy_directB is set.
    void Suck(CPixels* pix, const Rect* dst, const Rect* src);
    // Draws an icon into r; a failure is thrown as its status.
    void SuckIcon(CPixels* pix, const Rect& r, unsigned, short, short);

    // Set by whoever draws pieces that must not be pre-scaled. Main thread.
    static bool s_blit_crappy_directB;

    // Kept for their callers; they draw nothing.
    void SyncOrigin() {}
    void Flip() {}
    void Scale(float, float) {}
    void Flush() {}
    void ClipToCurrentPath() {}
    void SetPath_RoundRect(const Rect&, float) {}
    void Path_Stroke() {}
    void Path_Fill() {}
    void Path_FillStroke() {}
    void OpenPoly() {}
    void MoveTo(short, short) {}
    void LineTo(short, short) {}
    void ClosePoly() {}
    int Erase(const Rect&, unsigned) { return 0; }
    void SetFillColor_Theme(short) {}
    void SetTextFill_Theme(short) {}
    void SetTextStroke_Theme(short) {}
    void SetFillColor_Transparent() {}

    // Set directly by the text elements that call DrawText: -1 right,
    // 1 centred, any other value left; how glyph outlines are painted; the
    // outline pen's width.
    SInt16 i_justify = 0;
    UInt32 i_textMode = 0;
    float i_lineWidth = 2.0f;

private:
    friend class ScCGState;
    void SetUp();
    void SetBrushColor(const RGBColorF& c);
    void SetPenColor(const RGBColorF& c);
    void SetSmoothHints(bool on);

    Rect i_graphicBounds = {0, 0, 0, 0};
    QPainter i_ownPainter;
    QPainter* i_painterP;
    float i_hiDPIScale = 1.0f;
    SInt16 i_originH = 0;
    SInt16 i_originV = 0;
    float i_latticeOffset = 0.5f;
};

// A drawing context over a picture, for the object's scope.
class ScPixXContext : public ScCGContext {
public:
    explicit ScPixXContext(CPixels* pix) : ScCGContext(*pix, false) {}
};

// Gives the context back the translation it recorded at construction. The
// painter keeps any translation made inside the scope.
class ScCGState {
public:
    explicit ScCGState(ScCGContext& ctx) : i_ctx(ctx), i_originV(ctx.i_originV), i_originH(ctx.i_originH) {}
    ~ScCGState() {
        i_ctx.i_originV = i_originV;
        i_ctx.i_originH = i_originH;
    }
    ScCGState(const ScCGState&) = delete;
    ScCGState& operator=(const ScCGState&) = delete;

private:
    ScCGContext& i_ctx;
    SInt16 i_originV;
    SInt16 i_originH;
};

// Callers draw into GetDraw(): a transparent picture of the outer context's
// viewport, composited into that context at the opacity when the scope ends.
class ScCGOpacity {
public:
    ScCGOpacity(ScCGContext& ctx, float opacity);
    ~ScCGOpacity();
    ScCGOpacity(const ScCGOpacity&) = delete;
    ScCGOpacity& operator=(const ScCGOpacity&) = delete;

    ScCGContext* GetDraw() { return i_pixP ? i_drawCtxP : i_ctx; }

private:
    ScCGContext* i_ctx;
    QPainter* i_painterP = nullptr;
    float i_opacity;
    CPixels* i_pixP = nullptr;
    ScCGContext* i_drawCtxP = nullptr;
};

// The QuickDraw-era scopes: nothing of them reaches the drawing.
class ScPort {
public:
    ScPort(CWindow*, bool = false) {}
    ScPort(CGraphicsPort*, bool = false) {}
    ScPort(QtWindow*, bool = false) {}
    ScPort(CPixels*, bool = false) {}
    void Set() {}
};

class ScRgnHandle {
public:
    ScRgnHandle(XRgnClass*, bool own) : i_ownB(own) {}
    explicit ScRgnHandle(const Rect&) : i_ownB(true) {}
    ScRgnHandle(const ScRgnHandle&) : i_ownB(true) {}
    void Inval(QtWindow*) {}
    void Invert(const Rect&) {}
    void Offset(short, short) {}
    ScRgnHandle& operator=(XRgnClass*) { return *this; }
    ScRgnHandle& operator=(const Rect&) { return *this; }
    ScRgnHandle& operator=(const ScRgnHandle&) { return *this; }
    ScRgnHandle& operator|=(XRgnClass*) { return *this; }
    ScRgnHandle& operator&=(XRgnClass*) { return *this; }
    ScRgnHandle& operator-=(XRgnClass*) { return *this; }
    bool IsEmpty() const { return true; }
    bool OwnsRegion() const { return i_ownB; }

private:
    bool i_ownB;
};

class ScClipRegion {
public:
    bool i_flagB = false;
};

// 0.0 to 1.0 each, through the float-to-48-bit conversion.
RGBColor RGBColorFromFloat(float r, float g, float b);
// Each byte v becomes v x 257: exactly v / 255 of 65535.
RGBColor RGBColorFromByte(unsigned char r, unsigned char g, unsigned char b);
bool RGBColorIsBlack(const RGBColor& c);
// The same width and height, wherever the two lie.
bool EqualSizeRect(const Rect& a, const Rect& b);
