/*
 * Wraps a picture as a QImage for 1-, 8- and 32-bit depths, or keeps its own buffer for 4-bit
 * pictures (two pixels a byte, high nibble first) and float pictures. i_baseP, i_rowBytes and
 * i_bounds describe whichever storage is live. They must be refreshed from the image whenever the
 * QImage is replaced or may have moved its bits. Blit between pictures picks the first fitting
 * rule of its matrix. Blit into a context hands the picture to the context's Suck. Icons are
 * shared through the retain/release pair, and the last release deletes.
 */
#include "display/CPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "display/DisplayHooks.h"
#include "display/ScCGContext.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SystemFacts.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"

namespace {

// These four-character depths pass InitWorld's depth check, but FormatTable has no entry for them,
// so they end in an assertion with a null image.
constexpr UInt32 kFormat_ABGR = 0x41424752; // 'ABGR'
constexpr UInt32 kFormat_BGRA = 0x42475241; // 'BGRA'
constexpr UInt32 kFormat_RGBA = 0x52474241; // 'RGBA'

// Depth to image format, made once. 4 and 128 have no image format: those
// pictures keep their own buffers.
const std::map<unsigned, QImage::Format>& FormatTable() {
    // The table is built once on first use. Format_Invalid marks the depths that must keep their
    // own buffers instead of a QImage.
    static const std::map<unsigned, QImage::Format> s_table = {
        {1, QImage::Format_Mono},   {4, QImage::Format_Invalid}, {8, QImage::Format_Indexed8},
        {24, QImage::Format_RGB32}, {32, QImage::Format_ARGB32}, {128, QImage::Format_Invalid},
    };
    return s_table;
}

// The flag is shared by every picture; only SetDebugShow sets it.
bool s_debugShowB = false;

// Layers need loaded preferences with layers turned on and a new enough system. The check is made
// afresh on every call.
bool LayersAvailable() {
    return CPreferences::Get() && CPreferences::Use_CG_Layers() && GetSystemVers() >= 0x100400;
}

int Width(const Rect& r) {
    return r.right - r.left;
}

int Height(const Rect& r) {
    return r.bottom - r.top;
}

// The row is found by bytes and the column by 4-byte pixels. With rowBytes 1200, (h 3, v 2) is the
// fourth pixel after byte 2400.
PlatColor32* PixelAt(UInt8* base, SInt64 rowBytes, int h, int v) {
    return reinterpret_cast<PlatColor32*>(base + v * rowBytes) + h;
}

PlatColor32 EntryColor(const CPalette& palette, unsigned index) {
    // An index past the palette reads as opaque black rather than tripping the palette's
    // assertion.
    if (index >= unsigned(palette.size())) return PlatColor32{0, 0, 0, 255};
    return RGBConvert48toPlat(palette[index]);
}

// A new 32-bit image, transparent black: its memory comes zeroed (large
// pictures straight from fresh pages), so no pass writes the zeros again.
QImage ZeroedImage(int w, int h) {
    // A failed allocation answers a null image. Otherwise std::free releases the memory when the
    // last QImage sharing it goes.
    void* data = std::calloc(size_t(w) * size_t(h), sizeof(PlatColor32));
    if (!data) return QImage();
    return QImage(static_cast<uchar*>(data), w, h, qsizetype(w) * qsizetype(sizeof(PlatColor32)),
                  QImage::Format_ARGB32, std::free, data);
}

// Rects are {top, left, bottom, right}: the CD+G picture is 300 wide and 216 high, and the
// enlarged one exactly four times that, 1200 by 864.
const Rect s_cdgR = {0, 0, 216, 300};
const Rect s_hqxR = {0, 0, 864, 1200};
// The empty rect is what GetIndPicRect answers for a bad index.
const Rect s_emptyR = {0, 0, 0, 0};

} // namespace

// The assertion reports this file and line, not the caller's.
void AssertAlertHere(const char* condition) {
    AssertAlert(condition, __FILE__, __LINE__, true);
}

// ---- Converting one pixel

void CP_DeepBlit32toF::operator()(RGBColorF* f, PlatColor32* p) {
    *f = RGBConvert32toF(*p);
}

void CP_DeepBlitFto32::operator()(RGBColorF* f, PlatColor32* p) {
    RGBConvertFto32(*f, p);
}

CP_ShallowBlit4to32::CP_ShallowBlit4to32(const CPixels* srcP) : i_srcP(srcP) {
    // The 16 colours are looked up once, so each pixel converts by table. Indices past a short
    // palette read as opaque black.
    for (unsigned i = 0; i < 16; ++i) i_table[i] = EntryColor(i_srcP->GetPalette(), i);
}

// ---- Creation

CPixels::CPixels(const Rect& r, unsigned depth, bool cgB) {
    // An 8-bit picture asked for with cgB raises an assertion but is still made.
    if (depth == k8IndexedPixelFormat && cgB) AssertAlert("0", __FILE__, __LINE__, true);
    InitWorld(r, depth, cgB);
}

CPixels::CPixels(const Rect& r, CPixels*) {
    // The assertion always fires. The picture is then made as 32-bit, the size of r, at the
    // origin.
    AssertAlert("0", __FILE__, __LINE__, true);
    Rect origin = r;
    QD_SetRectPos(origin, 0, 0);
    InitWorld(origin, k32BitPixelFormat, false);
}

CPixels::CPixels(const CPixels& other) : QImage() {
    // The copy gets the same bounds and depth, then the palette, then the pixels through the blit
    // matrix. Same bounds and depth make it take the direct rules where they fit.
    InitWorld(other.i_bounds, other.color_depth(), false);
    i_palette = other.i_palette;
    const_cast<CPixels&>(other).Blit(this);
}

CPixels& CPixels::operator=(const CPixels& other) {
    // Assigning a picture to itself keeps it: remaking the storage first
    // would wipe the pixels to be copied.
    if (this == &other) return *this;
    InitWorld(other.i_bounds, other.color_depth(), false);
    i_palette = other.i_palette;
    const_cast<CPixels&>(other).Blit(this);
    return *this;
}

CPixels::~CPixels() = default;

CPixels* CFRetainIcon(CPixels* icon) {
    // Increments need no ordering. The decrement is acquire-release, so the thread that deletes
    // sees every write made before other releases.
    if (icon) icon->i_iconRefs.fetch_add(1, std::memory_order_relaxed);
    return icon;
}

void CFReleaseIcon(CPixels* icon) {
    // Only the release that takes the count from 1 to 0 deletes.
    if (icon && icon->i_iconRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete icon;
}

// Bounds fall back to 1×1 with no storage pointer. clear() sets the palette's counter to 1 but
// keeps its entries.
void CPixels::Zero() {
    i_alphaColor = RGBColor{0, 0, 0};
    i_floatVecP.reset();
    i_nibbleVecP.reset();
    i_smoothB = false;
    i_useLayerB = false;
    i_baseP = nullptr;
    i_rowBytes = 0;
    i_palette.clear();
    i_bounds = Rect{0, 0, 1, 1};
}

void CPixels::Dispose() {
    if (i_floatVecP)
        i_floatVecP.reset();
    else
        i_nibbleVecP.reset();
    if (!i_floatVecP && !i_nibbleVecP && isNull()) i_baseP = nullptr;
}

// Zero and the null QImage drop the old storage before the new one is chosen by depth. Init then
// points i_baseP and i_rowBytes at whatever was made.
void CPixels::InitWorld(const Rect& r, unsigned depth, bool cgB) {
    const int w = std::max(0, Width(r));
    const int h = std::max(0, Height(r));
    Zero();
    static_cast<QImage&>(*this) = QImage();
    // With cgB no storage is made at all; the picture stays null after its assertions.
    if (cgB) {
        if (depth != k32BitPixelFormat) AssertAlert("depthS == k32BitPixelFormat", __FILE__, __LINE__, true);
        AssertAlert("0", __FILE__, __LINE__, true);
    } else if (depth == k4IndexedPixelFormat) {
        i_bounds = r;
        if (w & 1) AssertAlert("(widthS & 0x01) == 0", __FILE__, __LINE__, true);
        i_nibbleVecP = std::make_unique<std::vector<UInt8>>(size_t(w / 2) * size_t(h), UInt8(0));
        i_palette.resize(16);
    } else if (depth <= 32 || depth == kFormat_ABGR || depth == kFormat_BGRA || depth == kFormat_RGBA) {
        const auto found = FormatTable().find(depth);
        if (found == FormatTable().end())
            AssertAlert("0", __FILE__, __LINE__, true);
        else if (found->second == QImage::Format_Invalid)
            AssertAlert("qFormat != QImage::Format_Invalid", __FILE__, __LINE__, true);
        else if (found->second == QImage::Format_ARGB32 && w > 0 && h > 0)
            static_cast<QImage&>(*this) = ZeroedImage(w, h);
        else
            static_cast<QImage&>(*this) = QImage(w, h, found->second);
    } else {
        // Any other depth is taken as float, four zero channels a pixel, after an assertion if it
        // is not kFloatPixelFormat.
        if (depth != kFloatPixelFormat) AssertAlert("depthS == kFloatPixelFormat", __FILE__, __LINE__, true);
        i_bounds = r;
        i_floatVecP = std::make_unique<std::vector<RGBColorF>>(size_t(w) * size_t(h),
                                                               RGBColorF{0.0f, 0.0f, 0.0f, 0.0f});
    }
    Init();
    // Pictures with their own buffers need no image check.
    if (i_floatVecP || i_nibbleVecP) return;
    const int imageDepth = QImage::depth();
    if (imageDepth == 8) return;
    // Any image that is neither 8-bit nor ARGB32, null ones included, raises an assertion and is
    // cleared to transparent.
    if (imageDepth != 32 || format() != QImage::Format_ARGB32) {
        AssertAlert("depth2S == k32BitPixelFormat", __FILE__, __LINE__, true);
        Fill(PlatColor32{0, 0, 0, 0});
    }
}

void CPixels::Init() {
    if (LayersAvailable()) i_useLayerB = true;
    // Float rows are the width times one RGBColorF. 4-bit rows are half the width, so 300 pixels
    // take 150 bytes.
    if (i_floatVecP) {
        i_baseP = reinterpret_cast<UInt8*>(i_floatVecP->data());
        i_rowBytes = SInt64(Width(i_bounds)) * SInt64(sizeof(RGBColorF));
    } else if (i_nibbleVecP) {
        i_baseP = i_nibbleVecP->data();
        i_rowBytes = SInt64(Width(i_bounds) / 2);
    } else {
        Zero();
        RefreshFromImage();
    }
}

void CPixels::RefreshFromImage() {
    // Qt's rect() has inclusive bottom and right, hence the +1. A 300 × 216 image gives {0, 0,
    // 216, 300}. A null image gives rect() right and bottom -1, so its bounds become {0, 0, 0, 0}.
    i_baseP = isNull() ? nullptr : bits();
    i_rowBytes = isNull() ? 0 : SInt64(bytesPerLine());
    const QRect r = rect();
    i_bounds = Rect{SInt16(r.top()), SInt16(r.left()), SInt16(r.bottom() + 1), SInt16(r.right() + 1)};
}

unsigned CPixels::color_depth() const {
    // The own buffers are checked first; only without them does the QImage's depth count.
    if (i_floatVecP) return kFloatPixelFormat;
    if (i_nibbleVecP) return k4IndexedPixelFormat;
    return unsigned(QImage::depth());
}

size_t CPixels::byte_size() const {
    if (i_floatVecP) return i_floatVecP->size() * sizeof(RGBColorF);
    if (i_nibbleVecP) return i_nibbleVecP->size();
    return size_t(sizeInBytes());
}

// Inverted rectangles are refused; empty ones inside the bounds pass.
bool CPixels::Contains(const Rect& r) const {
    return r.left >= i_bounds.left && r.top >= i_bounds.top && r.right <= i_bounds.right &&
           r.bottom <= i_bounds.bottom && r.left <= r.right && r.top <= r.bottom;
}

// ---- The blit matrix

// The first rule that fits is taken:
// 1. 4 to 4, aligned (same size, even width, even lefts), same bounds: rows
//    of bytes (the whole buffer without rectangles).
// 2. 32 to 32, same bounds, no rectangles: the image bytes.
// 3. 32 to float and 4. float to 32: pixel by pixel over the float picture,
//    or the float source.
// 5. 4 to 32, same size: through the palette, every pixel opaque.
// 6. 32 to 32 from the whole CD+G picture to the whole enlarged one: each
//    pixel repeated as a 4 x 4 block.
// 7. 32 to 4, aligned: reduced to the destination's palette by Qt.
// 8. Anything else: the destination becomes the source's image scaled to the
//    destination rectangle's size; 4-bit and float pictures refuse this.
void CPixels::Blit(CPixels* destP, const Rect* srcR, const Rect* destR, bool) {
    if (!destP) return;
    CPixels& dest = *destP;
    // A null rectangle means the picture's whole bounds.
    const Rect sr = srcR ? *srcR : i_bounds;
    const Rect dr = destR ? *destR : dest.i_bounds;
    const unsigned sd = color_depth(), dd = dest.color_depth();
    const bool sameSize = Width(sr) == Width(dr) && Height(sr) == Height(dr);
    // Aligned means both rectangles start on a byte boundary in 4-bit terms. A source left of 3,
    // or a width of 7, fails it.
    const bool aligned = sameSize && Width(sr) % 2 == 0 && sr.left % 2 == 0 && dr.left % 2 == 0;
    const bool sameBounds = i_bounds == dest.i_bounds;

    if (aligned && sd == k4IndexedPixelFormat && dd == k4IndexedPixelFormat && sameBounds) {
        if (!srcR && !destR) {
            // Same bounds mean same buffer sizes, so the whole buffer copies at once.
            if (!i_nibbleVecP->empty()) std::memcpy(dest.i_baseP, i_baseP, i_nibbleVecP->size());
            return;
        }
        if (!Contains(sr) || !dest.Contains(dr)) {
            AssertAlert("rectangles inside the pictures", __FILE__, __LINE__, true);
            return;
        }
        // For example, a source left of 4 and width 10 copies 5 bytes from byte 2 of each row.
        const size_t bytes = size_t(Width(sr) / 2);
        for (int y = sr.top; y < sr.bottom; ++y)
            std::memmove(dest.i_baseP + (dr.top + y - sr.top) * dest.i_rowBytes + dr.left / 2,
                         i_baseP + y * i_rowBytes + sr.left / 2, bytes);
        return;
    }
    if (aligned && sd == k32BitPixelFormat && dd == k32BitPixelFormat && sameBounds && !srcR && !destR) {
        // Nothing is copied unless both images hold the same number of bytes. bits() may detach
        // the destination and move its pixels, so its pointers are refreshed afterwards.
        if (sizeInBytes() > 0 && dest.sizeInBytes() == sizeInBytes()) {
            std::memcpy(dest.bits(), constBits(), size_t(sizeInBytes()));
            dest.RefreshFromImage();
        }
        return;
    }
    // In these two rules the float side walks the pixels, and the rectangles are not used.
    if (sd == k32BitPixelFormat && dd == kFloatPixelFormat) {
        CP_DeepBlit32toF op;
        dest.deep_blit(this, op);
        return;
    }
    if (sd == kFloatPixelFormat && dd == k32BitPixelFormat) {
        CP_DeepBlitFto32 op;
        deep_blit(&dest, op);
        return;
    }
    if (dd == k32BitPixelFormat && sd == k4IndexedPixelFormat && sameSize) {
        if (!Contains(sr) || !dest.Contains(dr)) {
            AssertAlert("rectangles inside the pictures", __FILE__, __LINE__, true);
            return;
        }
        CP_ShallowBlit4to32 op(this);
        // For example, left 1 and right 5: pixel 1 is the low nibble of byte 0, the pair (2, 3) is
        // byte 1, and pixel 4 is the high nibble of byte 2.
        for (int v = sr.top; v < sr.bottom; ++v) {
            const UInt8* in = i_baseP + v * i_rowBytes;
            PlatColor32* out = PixelAt(dest.i_baseP, dest.i_rowBytes, dr.left, dr.top + v - sr.top);
            int h = sr.left;
            // An odd first pixel lives in the low nibble of its byte, so it is done alone before
            // the pairs.
            if (h < sr.right && (h & 1)) op.CP_ShallowBlit4to32::operator()(in[h++ / 2] & 15u, out++);
            for (; h + 1 < sr.right; h += 2) {
                const UInt8 byte = in[h / 2];
                op.CP_ShallowBlit4to32::operator()(byte >> 4u, out++);
                op.CP_ShallowBlit4to32::operator()(byte & 15u, out++);
            }
            if (h < sr.right) op.CP_ShallowBlit4to32::operator()(in[h / 2] >> 4u, out);
        }
        return;
    }
    // This rule takes only exactly the whole CD+G rect to exactly the whole enlarged rect, with no
    // other sizes.
    if (sd == k32BitPixelFormat && dd == k32BitPixelFormat && sr == s_cdgR && dr == s_hqxR) {
        const int w = Width(i_bounds), h = Height(i_bounds);
        // The destination must hold four times the source's height and width.
        if (!dest.Contains(Rect{0, 0, SInt16(4 * h), SInt16(4 * w)}) || !Contains(sr)) {
            AssertAlert("rectangles inside the pictures", __FILE__, __LINE__, true);
            return;
        }
        // Each source row makes one row of blocks one pixel high, which is
        // then copied to the three rows below it: whole rows move at once.
        CP_HqxBlit op(Rect{0, 0, 1, 4}, dest.i_rowBytes);
        // One block row is four pixels per source pixel: 1200 pixels for a 300-wide source.
        const size_t rowBytes = size_t(4 * w) * sizeof(PlatColor32);
        for (int v = 0; v < h; ++v) {
            const PlatColor32* in = PixelAt(i_baseP, i_rowBytes, 0, v);
            UInt8* row = dest.i_baseP + 4 * v * dest.i_rowBytes;
            // Each source pixel's block starts 16 bytes, four pixels, after the one before.
            for (int x = 0; x < w; ++x) op.CP_HqxBlit::operator()(in[x], row + 16 * x);
            for (int k = 1; k < 4; ++k) std::memcpy(row + k * dest.i_rowBytes, row, rowBytes);
        }
        return;
    }
    // BlitTo4 ignores both rectangles and works from the top-left corners.
    if (dd == k4IndexedPixelFormat && sd == k32BitPixelFormat && aligned) {
        BlitTo4(destP);
        return;
    }
    // Each bad depth raises its own assertion before the scaled copy is given up.
    bool refused = false;
    const auto refuse = [&refused](bool bad, const char* condition) {
        if (!bad) return;
        AssertAlert(condition, __FILE__, __LINE__, true);
        refused = true;
    };
    refuse(sd == k4IndexedPixelFormat, "srcDepth != k4IndexedPixelFormat");
    refuse(dd == k4IndexedPixelFormat, "dstDepth != k4IndexedPixelFormat");
    refuse(sd == kFloatPixelFormat, "srcDepth != kFloatPixelFormat");
    refuse(dd == kFloatPixelFormat, "dstDepth != kFloatPixelFormat");
    if (!refused) BlitScaled(destP, dr);
}

// The whole source is mapped by Qt onto the destination's palette as 8-bit indices. The indices
// are then packed two to a byte over the area both pictures share.
void CPixels::BlitTo4(CPixels* destP) {
    CPixels& dest = *destP;
    const QList<QRgb> qPalette = dest.i_palette.GetAs_QtPalette();
    // More than 16 colours only raises an assertion; indices of 16 or more are then wrapped modulo
    // 16.
    if (qPalette.size() > 16) AssertAlert("qPalette.size() <= 16", __FILE__, __LINE__, true);
    if (qPalette.isEmpty()) {
        AssertAlert("!qPalette.isEmpty()", __FILE__, __LINE__, true);
        return;
    }
    CPixels t(i_bounds, k8IndexedPixelFormat, false);
    t.setColorTable(qPalette);
    static_cast<QImage&>(t) = convertToFormat(QImage::Format_Indexed8, qPalette);
    t.RefreshFromImage();
    const int w = std::min(Width(t.i_bounds), Width(dest.i_bounds));
    const int h = std::min(Height(t.i_bounds), Height(dest.i_bounds));
    for (int v = 0; v < h; ++v) {
        const UInt8* in = t.i_baseP + v * t.i_rowBytes;
        UInt8* out = dest.i_baseP + v * dest.i_rowBytes;
        for (int j = 0; j < w / 2; ++j) {
            const unsigned high = in[2 * j], low = in[2 * j + 1];
            if (high >= 16 || low >= 16) AssertAlert("srcColor < 16", __FILE__, __LINE__, true);
            // The even pixel goes in the high nibble: indices 3 and 10 make 3 × 16 + 10 = 58.
            out[j] = UInt8((high % 16) * 16 + low % 16);
        }
    }
    if (i_baseP != constBits()) AssertAlert("i_baseP == (char *)bits()", __FILE__, __LINE__, true);
}

void CPixels::BlitScaled(CPixels* destP, const Rect& dr) {
    const QImage::Format sourceFormat = format();
    // Nearest-pixel scaling stretches to the rectangle's width and height and ignores its
    // position. The destination becomes a new image of that size at the origin.
    QImage scaled = QImage::scaled(std::max(0, Width(dr)), std::max(0, Height(dr)), Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation);
    if (!scaled.isNull() && scaled.format() != sourceFormat)
        scaled = scaled.convertToFormat(sourceFormat, colorTable());
    static_cast<QImage&>(*destP) = scaled;
    // Taking the address unshares this image from the copy just made.
    RefreshFromImage();
    destP->RefreshFromImage();
}

// ---- Drawing into a context

void CPixels::Blit(ScCGContext* ctx, const Rect* srcR, const Rect* destR, bool mulAlphaB, float alpha) {
    // A null context, a float picture or a 4-bit picture draws nothing.
    if (!ctx) return;
    const unsigned depth = color_depth();
    if (depth == kFloatPixelFormat) return;
    const Rect dr = destR ? *destR : ctx->GetContentRect();
    if (depth == k4IndexedPixelFormat) return;
    if (depth != k32BitPixelFormat)
        AssertAlert("color_depth() == k32BitPixelFormat", __FILE__, __LINE__, true);
    // Multiplying the alpha changes this picture's own pixels, not only what is drawn.
    if (mulAlphaB) MulAlpha(alpha);
    const Rect sr = srcR ? *srcR : i_bounds;
    ctx->Suck(this, &dr, &sr);
}

void CPixels::BlitRect(ScCGContext* ctx, const Rect& destR) {
    Blit(ctx, nullptr, &destR);
}

void CPixels::BlitIndPic(ScCGContext* ctx, unsigned long n, const Rect& destR) {
    // A bad index gives the empty rect, so nothing is taken from the picture.
    const Rect sr = GetIndPicRect(n);
    Blit(ctx, &sr, &destR);
}

void CPixels::TileBlit(ScCGContext* ctx, short offset, const Rect& destR) {
    // The tile is the size of destR at the origin; an empty destination draws nothing.
    Rect area = destR;
    QD_SetRectPos(area, 0, 0);
    if (QD_EmptyRect(area)) return;
    CPixels tile(area, k32BitPixelFormat, false);
    tile.SetSmooth(true);
    // The tile is kept off layers even where layers are available.
    if (LayersAvailable()) tile.i_useLayerB = false;
    const Rect pic = GetIndPicRect(0);
    {
        // The drawing context lives in its own scope, so it is gone before CGPrep and the blit use
        // the tile.
        ScCGContext draw(tile, false);
        draw.SetLatticeOffset(false);
        draw.Erase(kCG_EraseTransparent, &area);
        // A sub-picture that ends at column 0 or before would never advance.
        int x = offset == 0x7FFF ? 0 : -offset;
        // Copies of sub-picture 0 are laid side by side until one passes the tile's right edge.
        // With a picture 100 wide, offset 30 and a tile 250 wide, copies start at -30, 70 and 170,
        // and the third ends at 270, which stops the loop.
        while (pic.right > 0 && !QD_EmptyRect(pic)) {
            Rect at = pic;
            QD_OffsetRect(at, SInt16(x), 0);
            draw.Suck(this, &at, &pic);
            if (at.right > area.right) break;
            x += pic.right;
        }
    }
    tile.CGPrep();
    // The finished tile is drawn through the ordinary context blit.
    tile.BlitRect(ctx, destR);
}

const Rect& CPixels::GetIndPicRect(unsigned long n) const {
    // Only indices up to 100 that exist are answered. Any other logs, shows the user an alert and
    // answers the empty rect.
    if (n <= 100 && n < i_picRects.size()) return i_picRects[n];
    Logf("Attempt to get CPixels index %d from vector of size %d\n", int(n), int(i_picRects.size()));
    const SuperString text = AppendSendLog(SSLocalize("Went south getting a CPixels"));
    MessageAlert(text.utf8_cstr());
    return s_emptyR;
}

// ---- Fills, scrolling and preparation

void CPixels::Fill(unsigned char index, const Rect* rP) {
    if (color_depth() != k4IndexedPixelFormat) {
        AssertAlert("color_depth() == k4IndexedPixelFormat", __FILE__, __LINE__, true);
        return;
    }
    Rect r = rP ? *rP : i_bounds;
    // The rectangle is clipped to the bounds; nothing is filled when they do not meet.
    if (!QD_SectRect(r, i_bounds, r)) return;
    // The bytes that hold the rectangle's first and last pixels, and all
    // between.
    const int first = r.left / 2, last = (r.right - 1) / 2;
    // Multiplying by 17 puts the index in both nibbles: 5 gives 0x55. Whole bytes are set, so a
    // left edge of 3 fills pixel 2 too.
    const UInt8 both = UInt8((index & 15) * 17);
    for (int y = r.top; y < r.bottom; ++y)
        std::memset(i_baseP + y * i_rowBytes + first, both, size_t(last - first + 1));
}

void CPixels::Fill(PlatColor32 c, const Rect* rP) {
    const unsigned depth = color_depth();
    if (depth == k4IndexedPixelFormat) {
        const RGBColor wanted = RGBConvertPlatTo48(c);
        short index = -1;
        // A 4-bit picture fills with the last palette entry equal to the colour, or with index 15
        // when none is.
        for (short i = i_palette.size(); i-- > 0;)
            if (i_palette[size_t(i)] == wanted) {
                index = i;
                break;
            }
        Fill(static_cast<unsigned char>(index < 0 ? 15 : index), rP);
        return;
    }
    // Other depths, and a null image, fill nothing.
    if (depth != k32BitPixelFormat || isNull()) {
        AssertAlert("0", __FILE__, __LINE__, true);
        return;
    }
    Rect r = rP ? *rP : i_bounds;
    if (!QD_SectRect(r, i_bounds, r)) return;
    for (int y = r.top; y < r.bottom; ++y) std::fill_n(PixelAt(i_baseP, i_rowBytes, r.left, y), Width(r), c);
}

void CPixels::Fill(const RGBColor& c, const Rect* r) {
    Fill(RGBConvert48toPlat(c), r);
}

void CPixels::clear(bool transparentB, const Rect* r) {
    Fill(transparentB ? PlatColor32{0, 0, 0, 0} : PlatColor32{0, 0, 0, 255}, r);
}

short CPixels::ColorToIndex(const RGBColor& c) const {
    const unsigned depth = color_depth();
    // Float pictures and depths above 15 answer 0. Indexed ones answer the palette's last matching
    // index, or -1.
    if (depth == kFloatPixelFormat || depth > 15) return 0;
    return i_palette.GetColorIndex(c);
}

void CPixels::Swizzle(bool b) {
    if (color_depth() != k32BitPixelFormat || !i_baseP) return;
    // Only the alpha channel is set, 0 with b and 255 without; colours stay.
    const UInt8 alpha = b ? 0 : 255;
    for (int y = 0; y < Height(i_bounds); ++y) {
        PlatColor32* row = PixelAt(i_baseP, i_rowBytes, 0, y);
        for (int x = 0; x < Width(i_bounds); ++x) row[x].alpha = alpha;
    }
}

void CPixels::MulAlpha(float f) {
    if (color_depth() != k32BitPixelFormat) {
        AssertAlert("color_depth() == k32BitPixelFormat", __FILE__, __LINE__, true);
        return;
    }
    for (int y = 0; y < Height(i_bounds); ++y) {
        PlatColor32* row = PixelAt(i_baseP, i_rowBytes, 0, y);
        for (int x = 0; x < Width(i_bounds); ++x) {
            // For example, alpha 200 at f 0.5 becomes floor(100) = 100. Factors above 1 are
            // clamped at 255.
            const float a = std::floor(float(row[x].alpha) / 255.0f * f * 255.0f);
            row[x].alpha = UInt8(std::clamp(a, 0.0f, 255.0f));
        }
    }
}

void CPixels::Scroll(const Rect& r, Point d) {
    Rect moved = r;
    QD_OffsetRect(moved, d.h, d.v);
    Rect m;
    // m is the part of r still inside r after the move, and s is where m's pixels come from. With
    // no overlap, or with r outside the picture, r is only cleared to transparent.
    if (!QD_SectRect(moved, r, m) || !Contains(r)) {
        Fill(PlatColor32{0, 0, 0, 0}, &r);
        return;
    }
    Rect s = m;
    // For example, r {0, 0, 10, 10} moved 3 right gives m columns 3–10 and s columns 0–7; the
    // strip of columns 0–3 is then cleared.
    QD_OffsetRect(s, SInt16(-d.h), SInt16(-d.v));
    // Pixels move inside the picture, rows in the order that never
    // overwrites a row still to be read. A copy through the blit matrix
    // would fall to its scaled replacement for every depth but 4 at even
    // columns, replacing the whole picture.
    const unsigned depth = color_depth();
    const int rows = Height(m);
    // When moving down, rows are copied bottom first, so each row is read before it is
    // overwritten. memmove takes care of overlap within a row.
    const auto rowOrder = [&](int k) { return d.v > 0 ? rows - 1 - k : k; };
    const bool inPlace =
        depth == k4IndexedPixelFormat && m.left % 2 == 0 && s.left % 2 == 0 && Width(m) % 2 == 0;
    if (inPlace) {
        for (int k = 0; k < rows; ++k) {
            const int i = rowOrder(k);
            std::memmove(i_baseP + (m.top + i) * i_rowBytes + m.left / 2,
                         i_baseP + (s.top + i) * i_rowBytes + s.left / 2, size_t(Width(m) / 2));
        }
    } else if (depth == k4IndexedPixelFormat) {
        // Pixel by pixel from a copy, after the fill: a fill sets whole bytes
        // and so may reach a pixel that the move then sets.
        const std::vector<UInt8> before(*i_nibbleVecP);
        FillOutside(r, m);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < Width(m); ++x) {
                const int sx = s.left + x, dx = m.left + x;
                const UInt8 in = before[size_t((s.top + y) * i_rowBytes + sx / 2)];
                const unsigned index = (sx & 1) ? in & 15u : in >> 4u;
                UInt8& out = i_baseP[(m.top + y) * i_rowBytes + dx / 2];
                out = (dx & 1) ? UInt8((out & 0xF0) | index) : UInt8((out & 0x0F) | index << 4);
            }
    } else if (depth % 8 == 0 && i_baseP) {
        const size_t pixelBytes = depth / 8;
        for (int k = 0; k < rows; ++k) {
            const int i = rowOrder(k);
            std::memmove(i_baseP + (m.top + i) * i_rowBytes + size_t(m.left) * pixelBytes,
                         i_baseP + (s.top + i) * i_rowBytes + size_t(s.left) * pixelBytes,
                         size_t(Width(m)) * pixelBytes);
        }
    }
    // The unaligned 4-bit case has filled already, before its pixel copy.
    if (!(depth == k4IndexedPixelFormat && !inPlace)) FillOutside(r, m);
}

void CPixels::FillOutside(const Rect& r, const Rect& m) {
    // Each strip of r outside m is cleared to transparent.
    for (const Rect& strip : QD_DiffRect(r, m))
        if (!QD_EmptyRect(strip)) Fill(PlatColor32{0, 0, 0, 0}, &strip);
}

void CPixels::CGPrep(RGBColor*) {
    if (color_depth() != k32BitPixelFormat || isNull()) {
        AssertAlert("color_depth() == k32BitPixelFormat", __FILE__, __LINE__, true);
        return;
    }
    // Writing the first pixel back unchanged still makes Qt detach the image and give it a new
    // cache key. Since the bits may have moved, the pointers are refreshed.
    const QRgb first = pixel(0, 0);
    const qint64 preKey = cacheKey();
    setPixel(0, 0, first);
    const qint64 postKey = cacheKey();
    if (preKey == postKey) AssertAlert("preKey != postKey", __FILE__, __LINE__, true);
    RefreshFromImage();
}

// ---- Flags

void CPixels::SetUseLayer(bool b) {
    // Without layers the request is ignored and the flag stays as it was.
    if (LayersAvailable()) i_useLayerB = b;
}

void CPixels::SetDebugShow(bool b) {
    s_debugShowB = b;
    // Turning it on also shows the first video window when that hook is set.
    if (b && DisplayHooks().showFirstVideoWindow) DisplayHooks().showFirstVideoWindow();
}

bool CPixels::GetDebugShow() {
    return s_debugShowB;
}
