#pragma once
// The picture type of the whole program. A picture has a depth, a palette
// and bounds. 4-bit pictures (two palette indexes a byte, the left pixel in
// the high nibble: the form of CD+G memory) and float pictures keep their
// pixels in a buffer of their own; the other depths keep them in the QImage
// the picture is, so that Qt can draw and convert them.
//
// Pixels are addressed from row 0, column 0: pictures with an own buffer are
// made with bounds at the origin. Misuse (a depth an operation does not
// handle, rectangles outside a picture) raises an assertion and the
// operation does what is harmless. Not locked: one thread at a time.

#include <QImage>
#include <atomic>
#include <memory>
#include <vector>

#include "display/CPalette.h"
#include "display/RGBColorF.h"
#include "foundation/Rect.h"

class ScCGContext;

// An assertion raised from a template in this header.
void AssertAlertHere(const char* condition);
struct CVTimeStamp;
class CWindow;

enum : unsigned {
    k4IndexedPixelFormat = 4,
    k8IndexedPixelFormat = 8,
    k32BitPixelFormat = 32,
    kFloatPixelFormat = 128,
};

class CPixels;

// The objects that convert one pixel for the pixel loops. The loops are
// templates over the object's class and call its operator() by name, so no
// pixel costs a virtual call.
class CP_DeepBlit32toF {
public:
    virtual ~CP_DeepBlit32toF() = default;
    // f = p as floats.
    virtual void operator()(RGBColorF* f, PlatColor32* p);
};

class CP_DeepBlitFto32 {
public:
    virtual ~CP_DeepBlitFto32() = default;
    // p = f as bytes (each channel x 255, truncated).
    virtual void operator()(RGBColorF* f, PlatColor32* p);
};

class CP_ShallowBlit4to32 {
public:
    // The source's palette as opaque pixels, taken once.
    explicit CP_ShallowBlit4to32(const CPixels* srcP);
    virtual ~CP_ShallowBlit4to32() = default;
    virtual void operator()(unsigned index, PlatColor32* out) { *out = i_table[index & 15]; }

private:
    const CPixels* i_srcP;
    PlatColor32 i_table[16];
};

class CP_HqxBlit {
public:
    CP_HqxBlit(const Rect& block, SInt64 destRowBytes) : i_block(block), i_rowBytes(destRowBytes) {}
    virtual ~CP_HqxBlit() = default;
    // Fills the block whose top-left pixel is at dest. Inline: the
    // enlargement calls it once for every pixel of a picture.
    virtual void operator()(PlatColor32 pixel, UInt8* dest) {
        for (int y = i_block.top; y < i_block.bottom; ++y) {
            PlatColor32* out = reinterpret_cast<PlatColor32*>(dest + y * i_rowBytes) + i_block.left;
            for (int x = i_block.left; x < i_block.right; ++x) *out++ = pixel;
        }
    }

private:
    Rect i_block;
    SInt64 i_rowBytes;
};

class CPixels : public QImage {
public:
    // With cgB only an empty 32-bit picture is made, after assertions; an
    // 8-bit picture with cgB is refused the same way.
    CPixels(const Rect& r, unsigned depth, bool cgB = false);
    // A 32-bit picture of r moved to the origin, after an assertion; the
    // second argument is not used.
    CPixels(const Rect& r, CPixels*);
    CPixels(const CPixels& other);
    CPixels& operator=(const CPixels& other);
    ~CPixels() override;

    // (Re)creates the storage; the previous own buffer goes.
    void InitWorld(const Rect& r, unsigned depth, bool cgB);
    // Refreshes the cached address, stride and bounds from the storage.
    void Init();
    // Members back to their empty state.
    void Zero();
    // Frees the own buffer only.
    void Dispose();

    unsigned color_depth() const;
    size_t byte_size() const;

    // Copies between any two depths (see the .cpp for the rules). Null
    // rectangles stand for the pictures' bounds.
    void Blit(CPixels* destP, const Rect* srcR = nullptr, const Rect* destR = nullptr, bool = false);
    // Runs op over every pixel of this float picture and the same pixel of
    // the 32-bit picture, whichever way the data flows; the 32-bit picture
    // must be at least as large.
    template <class Op>
    void deep_blit(CPixels* pix32P, Op& op);

    // Drawing into a context: 32-bit pictures only; 4-bit and float pictures
    // draw nothing. With mulAlphaB this picture's alpha is first multiplied.
    void Blit(ScCGContext* ctx, const Rect* srcR, const Rect* destR, bool mulAlphaB = false,
              float alpha = 1.0f);
    void BlitRect(ScCGContext* ctx, const Rect& destR);
    void BlitIndPic(ScCGContext* ctx, unsigned long n, const Rect& destR);
    // Fills destR with copies of sub-picture 0 side by side, the first one
    // offset pixels to the left (0x7FFF: none).
    void TileBlit(ScCGContext* ctx, short offset, const Rect& destR);

    // Sub-picture n of a strip; n above 100 or past the strip fails with a
    // log line, an alert and an empty rectangle.
    const Rect& GetIndPicRect(unsigned long n) const;
    std::vector<Rect>& GetPicRects() { return i_picRects; }

    // 4-bit pictures: whole bytes of index x 17 over r, so a rectangle with
    // an odd edge also sets the other pixel of its edge byte.
    void Fill(unsigned char index, const Rect* r = nullptr);
    // A 4-bit picture fills with the last palette entry of that colour
    // (index 15 without one); a 32-bit picture with the colour.
    void Fill(PlatColor32 c, const Rect* r = nullptr);
    void Fill(const RGBColor& c, const Rect* r = nullptr);
    // Transparent black, or opaque black.
    void clear(bool transparentB, const Rect* r = nullptr);
    // The last palette entry of exactly that colour, or -1; 0 for deep
    // pictures.
    short ColorToIndex(const RGBColor& c) const;
    // Every alpha byte 0 when b, 255 when not.
    void Swizzle(bool b);
    void MulAlpha(float f);
    // Moves the content of r (inside the picture) by d; the vacated part
    // becomes transparent black (for a 4-bit picture: its last black entry).
    void Scroll(const Rect& r, Point d);
    // Unshares the image and tells Qt its content changed.
    void CGPrep(RGBColor* = nullptr);

    void SetUseLayer(bool b);
    bool GetUseLayer() const { return i_useLayerB; }
    bool HasAlpha() const { return hasAlphaChannel(); }
    void SetAlphaColor(const RGBColor& c) { i_alphaColor = c; }
    // Drawing this picture turns antialiasing and smooth scaling on.
    void SetSmooth(bool b) { i_smoothB = b; }
    bool GetSmooth() const { return i_smoothB; }
    static void SetDebugShow(bool b);
    static bool GetDebugShow();

    CPalette& GetPalette() { return i_palette; }
    const CPalette& GetPalette() const { return i_palette; }
    UInt8* GetBaseAddr() const { return i_baseP; }
    SInt64 GetRowBytes() const { return i_rowBytes; }
    const Rect& GetBounds() const { return i_bounds; }

    // Kept for their callers; they do nothing.
    void SetDither(bool) {}
    void SetHasAlpha(bool) {}
    void CGUnPrep(bool) {}
    void ClearAlpha() {}
    void DebugShow(bool, bool) {}
    void Flatten() {}
    int UpdateVisualContext(const CVTimeStamp*) { return 0; }
    void Blit(CWindow*, const Rect*, const Rect*, bool) {}

private:
    // The image's address, stride and bounds, without resetting the rest.
    void RefreshFromImage();
    bool Contains(const Rect& r) const;
    // Fills what lies in r but not in m with transparent black.
    void FillOutside(const Rect& r, const Rect& m);
    void BlitScaled(CPixels* destP, const Rect& dr);
    void BlitTo4(CPixels* destP);

    RGBColor i_alphaColor = {0, 0, 0};
    std::unique_ptr<std::vector<RGBColorF>> i_floatVecP;
    std::unique_ptr<std::vector<UInt8>> i_nibbleVecP;
    bool i_smoothB = false;
    bool i_useLayerB = false;
    CPalette i_palette;
    UInt8* i_baseP = nullptr;
    SInt64 i_rowBytes = 0;
    Rect i_bounds = {0, 0, 1, 1};
    std::vector<Rect> i_picRects;
    // Icon images are shared: references held, the picture's own included.
    std::atomic<int> i_iconRefs{1};
    friend CPixels* CFRetainIcon(CPixels* icon);
    friend void CFReleaseIcon(CPixels* icon);
};

// Icon images are made with one reference; each holder adds one and the
// last release deletes the picture. Any thread; null is ignored.
CPixels* CFRetainIcon(CPixels* icon);
void CFReleaseIcon(CPixels* icon);

template <class Op>
void CPixels::deep_blit(CPixels* pix32P, Op& op) {
    if (color_depth() != kFloatPixelFormat || !pix32P || pix32P->color_depth() != k32BitPixelFormat) {
        if (color_depth() != kFloatPixelFormat) AssertAlertHere("color_depth() == kFloatPixelFormat");
        if (pix32P && pix32P->color_depth() != k32BitPixelFormat)
            AssertAlertHere("destP->color_depth() == k32BitPixelFormat");
        return;
    }
    const int w = i_bounds.right - i_bounds.left, h = i_bounds.bottom - i_bounds.top;
    const Rect& other = pix32P->i_bounds;
    if (other.right - other.left < w || other.bottom - other.top < h) {
        AssertAlertHere("pictures of one size");
        return;
    }
    RGBColorF* f = i_floatVecP->data();
    for (int v = 0; v < h; ++v) {
        PlatColor32* p = reinterpret_cast<PlatColor32*>(pix32P->i_baseP + v * pix32P->i_rowBytes);
        for (int x = 0; x < w; ++x) op.Op::operator()(f + v * w + x, p + x);
    }
}
