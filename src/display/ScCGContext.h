#pragma once
// The 2-D drawing context: a QPainter, borrowed from a caller or opened on a
// picture for the context's life, and a small vocabulary of QuickDraw-style
// rectangles over it. This holds what pictures draw through: erasing, and
// drawing a picture into a rectangle. Main thread only.

#include <QPainter>

#include "foundation/Rect.h"

class CPixels;

enum CG_EraseType : int {
    kCG_EraseNone = -1,
    kCG_EraseBlack = 0,
    kCG_EraseWhite = 1,
    kCG_EraseKeep = 2,
    kCG_EraseTransparent = 3,
};

class ScCGContext {
public:
    // Borrows the caller's open painter.
    explicit ScCGContext(QPainter* painter);
    // Paints into the picture, which must outlive the context.
    ScCGContext(CPixels& pix, bool);
    ~ScCGContext();
    ScCGContext(const ScCGContext&) = delete;
    ScCGContext& operator=(const ScCGContext&) = delete;

    QPainter* GetPainter() const { return i_painterP; }
    // The painter's viewport.
    Rect GetContentRect() const;
    void SetGraphicBounds(const Rect& r) { i_graphicBounds = r; }
    void SetLatticeOffset(bool on) { i_latticeOffset = on ? 0.5f : 0.0f; }
    bool IsLatticeOffset() const { return i_latticeOffset == 0.5f; }

    // Fully transparent, whatever the composition mode.
    void ClearRect(const Rect& r);
    // Null r: the graphic bounds. Types -1 and 2 draw nothing.
    void Erase(CG_EraseType type, const Rect* r = nullptr, const Rect* = nullptr, bool = false);
    // Draws src of the picture (null: all of it) into dst (null: the
    // picture's bounds), smoothly when the picture asks for it.
    void Suck(CPixels* pix, const Rect* dst, const Rect* src);

private:
    void SetUp();
    void FillRect(const Rect& r, const QColor& color);

    Rect i_graphicBounds = {0, 0, 0, 0};
    QPainter i_ownPainter;
    QPainter* i_painterP;
    float i_latticeOffset = 0.5f;
};
