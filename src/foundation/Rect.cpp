/*
 * Provides QuickDraw-style rectangle and point arithmetic on 16-bit fields, conversions to and
 * from CGRect, and the mapping of a rectangle from one frame into another. Rect is laid out top,
 * left, bottom, right and Point as v, h, while the setters take left, top, right, bottom. Every
 * pointer overload forwards to its reference overload and accepts null. Sums go through add16 and
 * toS16, so results wrap to 16 bits. QD_MapRect chains CG_MapRect, CGRectRound and RectFromHIRect.
 */
#include "foundation/Rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/Log.h"

namespace {

// Stores a whole number in 16 bits, wrapping as the 16-bit fields do. Values
// outside 32 bits (or not finite) are clamped first, since converting them to an
// integer directly is undefined.
SInt16 toS16(double v) {
    // Example: 40000.7 is truncated to 40000 and then stored as -25536.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    v = std::clamp(v, double(std::numeric_limits<SInt32>::min()), double(std::numeric_limits<SInt32>::max()));
    return static_cast<SInt16>(static_cast<SInt32>(v));
}

SInt16 add16(int a, int b) {
    // The sum is formed in int and then narrowed, so 32767 + 1 gives -32768.
    return static_cast<SInt16>(a + b);
}

// Half away from zero, as a 32-bit integer.
SInt32 roundHalfAway(double x) {
    // 2.5 gives 3, -2.5 gives -3 and -2.4 gives -2. Infinity and NaN survive the rounding and are
    // caught by the next check.
    double r = x >= 0 ? std::trunc(x + 0.5) : -std::trunc(0.5 - x);
    if (!std::isfinite(r)) return 0;
    r = std::clamp(r, double(std::numeric_limits<SInt32>::min()), double(std::numeric_limits<SInt32>::max()));
    return static_cast<SInt32>(r);
}

// One axis of a rectangle: its low edge and its extent.
struct Axis {
    double near;
    double size;
};

// Maps one axis of r from one frame into another. The single-precision steps
// keep results identical to the drawing code that relies on them.
Axis mapAxis(double rNear, double rSize, double fromNear, double fromSize, double toNear, double toSize) {
    const double fromFar = static_cast<float>(fromNear + fromSize);
    const double rFar = static_cast<float>(rNear + rSize);
    // A source frame of zero extent leaves r unmapped.
    if (fromNear == fromFar) return Axis{rNear, rFar - rNear};
    const double toFar = toNear + toSize;
    const double span = fromFar - fromNear;
    // Example: r from 10 to 20, mapped from 0..100 into 0..200, gives a near edge of 20, a far
    // edge of 40 and a size of 20.
    const double nearOut = (rNear - fromNear) / span * (toFar - toNear) + toNear;
    const double toFarF = static_cast<float>(toFar);
    const double farOut = static_cast<float>((rFar - fromNear) / span * (toFarF - toNear) + toNear);
    return Axis{nearOut, farOut - nearOut};
}

} // namespace

CGSize CGSizeMake(float width, float height) {
    return CGSize{width, height};
}

CGRect CGRectIntegral(CGRect r) {
    // Standardise first so that negative sizes describe the same area.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    // This is the smallest whole-numbered rectangle that covers r. Example: x 1.2 with width 2.5
    // gives x 1 and far edge ceil(3.7) = 4, so the width is 3.
    const double x0 = std::floor(r.origin.x);
    const double y0 = std::floor(r.origin.y);
    const double x1 = std::ceil(r.origin.x + r.size.width);
    const double y1 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

void QD_SetRect(Rect& r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
    // Arguments come in left, top, right, bottom order, but the fields are stored top, left,
    // bottom, right.
    r.top = top;
    r.left = left;
    r.bottom = bottom;
    r.right = right;
}

void QD_SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
    if (r) QD_SetRect(*r, left, top, right, bottom);
}

Rect QD_GetRect(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
    return Rect{top, left, bottom, right};
}

Rect QD_GetRect(Point topLeft, Point bottomRight) {
    return Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

Rect QD_GetRectFromSize(Point size) {
    // size.v is the height and size.h the width.
    return Rect{0, 0, size.v, size.h};
}

Point QD_GetNullPoint() {
    return Point{0, 0};
}

Rect& QD_ClearRect(Rect& r) {
    r = Rect{0, 0, 0, 0};
    return r;
}

Rect* QD_ClearRect(Rect* r) {
    if (r) QD_ClearRect(*r);
    return r;
}

SInt16 QD_RectWidth(const Rect& r) {
    // A negative width stays negative and is not clamped.
    return static_cast<SInt16>(r.right - r.left);
}

SInt16 QD_RectWidth(const Rect* r) {
    return r ? QD_RectWidth(*r) : 0;
}

SInt16 QD_RectHeight(const Rect& r) {
    return static_cast<SInt16>(r.bottom - r.top);
}

SInt16 QD_RectHeight(const Rect* r) {
    return r ? QD_RectHeight(*r) : 0;
}

Point QD_RectSize(const Rect& r) {
    return Point{QD_RectHeight(r), QD_RectWidth(r)};
}

Point QD_RectSize(const Rect* r) {
    return r ? QD_RectSize(*r) : Point{0, 0};
}

Point QD_RectPos(const Rect& r) {
    return Point{r.top, r.left};
}

Point QD_RectPos(const Rect* r) {
    return r ? QD_RectPos(*r) : Point{0, 0};
}

void QD_OffsetRect(Rect& r, SInt16 dh, SInt16 dv) {
    r.left = add16(r.left, dh);
    r.right = add16(r.right, dh);
    r.top = add16(r.top, dv);
    r.bottom = add16(r.bottom, dv);
}

void QD_OffsetRect(Rect* r, SInt16 dh, SInt16 dv) {
    if (r) QD_OffsetRect(*r, dh, dv);
}

void QD_InsetRect(Rect& r, SInt16 dh, SInt16 dv) {
    // Positive insets shrink the rectangle and negative ones grow it. Example: {0,0,100,100} inset
    // by 10, 5 gives left 10, right 90, top 5 and bottom 95.
    r.left = add16(r.left, dh);
    r.right = add16(r.right, -dh);
    r.top = add16(r.top, dv);
    r.bottom = add16(r.bottom, -dv);
}

void QD_InsetRect(Rect* r, SInt16 dh, SInt16 dv) {
    if (r) QD_InsetRect(*r, dh, dv);
}

void QD_SetRectWidth(Rect& r, SInt16 width) {
    r.right = add16(r.left, width);
}

void QD_SetRectWidth(Rect* r, SInt16 width) {
    if (r) QD_SetRectWidth(*r, width);
}

void QD_SetRectHeight(Rect& r, SInt16 height) {
    r.bottom = add16(r.top, height);
}

void QD_SetRectHeight(Rect* r, SInt16 height) {
    if (r) QD_SetRectHeight(*r, height);
}

void QD_SetRectSize(Rect& r, Point size) {
    r.right = add16(r.left, size.h);
    r.bottom = add16(r.top, size.v);
}

void QD_SetRectSize(Rect* r, Point size) {
    if (r) QD_SetRectSize(*r, size);
}

void QD_SetRectPos(Rect& r, SInt16 h, SInt16 v) {
    // The size is taken before the origin moves, so width and height are kept.
    const Point size = QD_RectSize(r);
    r.left = h;
    r.top = v;
    QD_SetRectSize(r, size);
}

void QD_SetRectPos(Rect* r, SInt16 h, SInt16 v) {
    if (r) QD_SetRectPos(*r, h, v);
}

void QD_SetRectPos(Rect& r, Point pos) {
    QD_SetRectPos(r, pos.h, pos.v);
}

void QD_SetRectPos(Rect* r, Point pos) {
    if (r) QD_SetRectPos(*r, pos.h, pos.v);
}

void QD_ScaleRect(Rect& r, float factor) {
    // Each edge is scaled on its own and truncated toward zero: left 3 times 0.5 gives 1.
    const auto scale = [factor](SInt16 v) { return toS16(static_cast<float>(v) * factor); };
    r.top = scale(r.top);
    r.left = scale(r.left);
    r.bottom = scale(r.bottom);
    r.right = scale(r.right);
}

void QD_ScaleRect(Rect* r, float factor) {
    if (r) QD_ScaleRect(*r, factor);
}

Rect QD_MapRect_low(const Rect& r, const Rect& from, const Rect& to) {
    // CGRectRound rounds each edge half away from zero. The CGRectIntegral step in RectFromHIRect
    // then finds whole values and leaves them as they are.
    const CGRect mapped = CG_MapRect(HIRectFromRect(r), HIRectFromRect(from), HIRectFromRect(to));
    return RectFromHIRect(CGRectRound(mapped, false));
}

void QD_MapRect(Rect& r, const Rect& from, const Rect& to) {
    r = QD_MapRect_low(r, from, to);
}

void QD_MapRect(Rect* r, const Rect* from, const Rect* to) {
    if (r && from && to) QD_MapRect(*r, *from, *to);
}

void QD_LocalToGlobal(Point&) {
    // The point is left unchanged; the only effect is the CFDebugBreak call.
    CFDebugBreak();
}

void QD_LocalToGlobal(Point*) {
    CFDebugBreak();
}

void QD_GlobalToLocal(Point&) {
    CFDebugBreak();
}

void QD_GlobalToLocal(Point*) {
    CFDebugBreak();
}

bool QD_EmptyRect(const Rect& r) {
    // Inverted rectangles count as empty, and the pointer overload also counts null as empty.
    return QD_RectWidth(r) <= 0 || QD_RectHeight(r) <= 0;
}

bool QD_EmptyRect(const Rect* r) {
    return !r || QD_EmptyRect(*r);
}

bool QD_EqualRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool QD_EqualRect(const Rect* a, const Rect* b) {
    // Two nulls are equal; one null is unequal to anything.
    if (!a || !b) return a == b;
    return QD_EqualRect(*a, *b);
}

bool QD_EqualRectSize(const Rect& a, const Rect& b) {
    return QD_RectWidth(a) == QD_RectWidth(b) && QD_RectHeight(a) == QD_RectHeight(b);
}

bool QD_EqualRectSize(const Rect* a, const Rect* b) {
    if (!a || !b) return a == b;
    return QD_EqualRectSize(*a, *b);
}

bool QD_EqualPt(Point a, Point b) {
    return a.v == b.v && a.h == b.h;
}

bool QD_IsNullPoint(Point p) {
    return p.v == 0 && p.h == 0;
}

bool QD_PtInRect(Point p, const Rect& r) {
    // The rectangle is half-open: with left 0 and right 10, h 9 is inside and h 10 is not.
    return r.left <= p.h && p.h < r.right && r.top <= p.v && p.v < r.bottom;
}

bool QD_PtInRect(Point p, const Rect* r) {
    return r && QD_PtInRect(p, *r);
}

bool operator==(const Rect& a, const Rect& b) {
    return QD_EqualRect(a, b);
}

bool operator!=(const Rect& a, const Rect& b) {
    return !QD_EqualRect(a, b);
}

bool operator==(Point a, Point b) {
    return QD_EqualPt(a, b);
}

bool operator!=(Point a, Point b) {
    return !QD_EqualPt(a, b);
}

bool QD_SectRect(const Rect& a, const Rect& b, Rect& out) {
    const Rect sect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                    std::min(a.right, b.right)};
    // Rectangles that only touch give zero width, so they return false and out is cleared to all
    // zeros.
    if (QD_EmptyRect(sect)) {
        QD_ClearRect(out);
        return false;
    }
    out = sect;
    return true;
}

bool QD_SectRect(const Rect* a, const Rect* b, Rect* out) {
    // QD_ClearRect accepts a null out. When out is null, the result is still returned.
    if (!a || !b) {
        QD_ClearRect(out);
        return false;
    }
    Rect sect;
    const bool result = QD_SectRect(*a, *b, sect);
    if (out) *out = sect;
    return result;
}

void QD_UnionRect(const Rect& a, const Rect& b, Rect& out) {
    // An empty rectangle adds nothing to the union; when both are empty, out becomes b.
    if (QD_EmptyRect(a)) {
        out = b;
    } else if (QD_EmptyRect(b)) {
        out = a;
    } else {
        out = Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                   std::max(a.right, b.right)};
    }
}

void QD_UnionRect(const Rect* a, const Rect* b, Rect* out) {
    if (a && b && out) QD_UnionRect(*a, *b, *out);
}

void QD_Pt2Rect(Point p1, Point p2, Rect& out) {
    out = Rect{std::min(p1.v, p2.v), std::min(p1.h, p2.h), std::max(p1.v, p2.v), std::max(p1.h, p2.h)};
}

void QD_Pt2Rect(Point p1, Point p2, Rect* out) {
    if (out) QD_Pt2Rect(p1, p2, *out);
}

std::vector<Rect> QD_DiffRect(const Rect& a, const Rect& b) {
    const auto [minTop, maxTop] = std::minmax(a.top, b.top);
    const auto [minLeft, maxLeft] = std::minmax(a.left, b.left);
    const auto [minBottom, maxBottom] = std::minmax(a.bottom, b.bottom);
    const auto [minRight, maxRight] = std::minmax(a.right, b.right);
    // Builds the symmetric difference from sorted edges. Example: a {0,0,10,10} and b {5,5,15,15}
    // give the strips {0,5,5,10}, {5,0,10,5}, {5,10,10,15} and {10,5,15,10}. Because a starts at
    // the shared top-left, the corners are {0,0,5,5} and {10,10,15,15}. Entries are not filtered,
    // so some may be empty.
    std::vector<Rect> out{
        Rect{minTop, maxLeft, maxTop, minRight},
        Rect{maxTop, minLeft, minBottom, maxLeft},
        Rect{maxTop, minRight, minBottom, maxRight},
        Rect{minBottom, maxLeft, maxBottom, minRight},
    };
    // clang 14 cannot capture structured bindings.
    const auto leadsTopLeft = [left = minLeft, top = minTop](const Rect& r) {
        return r.left == left && r.top == top;
    };
    // When either rectangle owns the outer top-left corner, the top-left and bottom-right corners
    // are the ones outside the overlap; otherwise the top-right and bottom-left are.
    if (leadsTopLeft(a) || leadsTopLeft(b)) {
        out.push_back(Rect{minTop, minLeft, maxTop, maxLeft});
        out.push_back(Rect{minBottom, minRight, maxBottom, maxRight});
    } else {
        out.push_back(Rect{minTop, minRight, maxTop, maxRight});
        out.push_back(Rect{minBottom, minLeft, maxBottom, maxLeft});
    }
    return out;
}

Point operator+(Point a, Point b) {
    return Point{add16(a.v, b.v), add16(a.h, b.h)};
}

Point operator-(Point a, Point b) {
    return Point{add16(a.v, -b.v), add16(a.h, -b.h)};
}

Point& operator+=(Point& a, Point b) {
    a = a + b;
    return a;
}

Point& operator-=(Point& a, Point b) {
    a = a - b;
    return a;
}

Point operator-(Point p) {
    // Negating -32768 gives -32768 again after the narrowing.
    return Point{static_cast<SInt16>(-p.v), static_cast<SInt16>(-p.h)};
}

CGRect HIRectFromRect(const Rect& r) {
    // Subtracting in int keeps widths up to 65535 exact instead of wrapping.
    return CGRectMake(r.left, r.top, int(r.right) - int(r.left), int(r.bottom) - int(r.top));
}

Rect RectFromHIRect(const CGRect& in) {
    // Fractional edges expand outward before each one goes through toS16.
    const CGRect r = CGRectIntegral(in);
    Rect out;
    out.left = toS16(r.origin.x);
    out.top = toS16(r.origin.y);
    out.right = toS16(r.origin.x + r.size.width);
    out.bottom = toS16(r.origin.y + r.size.height);
    return out;
}

CGRect CGRectRound(CGRect r, bool keepSize) {
    const SInt32 x0 = roundHalfAway(r.origin.x);
    const SInt32 y0 = roundHalfAway(r.origin.y);
    double farX = r.origin.x + r.size.width;
    double farY = r.origin.y + r.size.height;
    if (keepSize) {
        // With keepSize, the far edge moves by the origin's rounding offset. Example: origin 1.4
        // with width 2.2 normally gives x0 1 and x1 4, a width of 3. With keepSize, far 3.6 - 0.4
        // = 3.2 rounds to 3, keeping a width of 2.
        farX -= r.origin.x - x0;
        farY -= r.origin.y - y0;
    }
    const SInt32 x1 = roundHalfAway(farX);
    const SInt32 y1 = roundHalfAway(farY);
    return CGRectMake(x0, y0, double(x1) - x0, double(y1) - y0);
}

CGRect CG_MapRect(CGRect r, CGRect from, CGRect to) {
    // The horizontal and vertical axes are mapped independently, so the aspect ratio is not
    // preserved.
    const Axis x =
        mapAxis(r.origin.x, r.size.width, from.origin.x, from.size.width, to.origin.x, to.size.width);
    const Axis y =
        mapAxis(r.origin.y, r.size.height, from.origin.y, from.size.height, to.origin.y, to.size.height);
    return CGRectMake(x.near, y.near, x.size, y.size);
}
