#pragma once
// QuickDraw-style 16-bit geometry used by all display code, and the
// double-precision CoreGraphics rectangles it is converted to when drawing.
// A Rect is empty when its width or height is 0 or less; its right and bottom
// edges are exclusive. Callers use both the pointer and the reference forms,
// so both are given where they differ.

#include <vector>

#include "platform/cf/CFBase.h"

struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
};

// A point used as a size holds the height in v and the width in h.
struct Point {
    SInt16 v;
    SInt16 h;
};

// CoreGraphics geometry: x goes with left, y with top.
using CGFloat = double;
struct CGPoint {
    CGFloat x;
    CGFloat y;
};
struct CGSize {
    CGFloat width;
    CGFloat height;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
    return CGPoint{x, y};
}
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return CGRect{{x, y}, {width, height}};
}
CGSize CGSizeMake(float width, float height);
// The smallest rectangle with whole-number edges that contains r.
CGRect CGRectIntegral(CGRect r);

// Building and reading.
void QD_SetRect(Rect& r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
void QD_SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
Rect QD_GetRect(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
Rect QD_GetRect(Point topLeft, Point bottomRight);
Rect QD_GetRectFromSize(Point size);
Point QD_GetNullPoint();
Rect& QD_ClearRect(Rect& r);
Rect* QD_ClearRect(Rect* r);
SInt16 QD_RectWidth(const Rect& r);
SInt16 QD_RectWidth(const Rect* r);
SInt16 QD_RectHeight(const Rect& r);
SInt16 QD_RectHeight(const Rect* r);
Point QD_RectSize(const Rect& r);
Point QD_RectSize(const Rect* r);
Point QD_RectPos(const Rect& r);
Point QD_RectPos(const Rect* r);

// Changing in place.
void QD_OffsetRect(Rect& r, SInt16 dh, SInt16 dv);
void QD_OffsetRect(Rect* r, SInt16 dh, SInt16 dv);
void QD_InsetRect(Rect& r, SInt16 dh, SInt16 dv);
void QD_InsetRect(Rect* r, SInt16 dh, SInt16 dv);
void QD_SetRectWidth(Rect& r, SInt16 width);
void QD_SetRectWidth(Rect* r, SInt16 width);
void QD_SetRectHeight(Rect& r, SInt16 height);
void QD_SetRectHeight(Rect* r, SInt16 height);
void QD_SetRectSize(Rect& r, Point size);
void QD_SetRectSize(Rect* r, Point size);
void QD_SetRectPos(Rect& r, SInt16 h, SInt16 v);
void QD_SetRectPos(Rect* r, SInt16 h, SInt16 v);
void QD_SetRectPos(Rect& r, Point pos);
void QD_SetRectPos(Rect* r, Point pos);
void QD_ScaleRect(Rect& r, float factor);
void QD_ScaleRect(Rect* r, float factor);
void QD_MapRect(Rect& r, const Rect& from, const Rect& to);
void QD_MapRect(Rect* r, const Rect* from, const Rect* to);
Rect QD_MapRect_low(const Rect& r, const Rect& from, const Rect& to);
// One coordinate space only: these leave the point as it is.
void QD_LocalToGlobal(Point& p);
void QD_LocalToGlobal(Point* p);
void QD_GlobalToLocal(Point& p);
void QD_GlobalToLocal(Point* p);

// Tests.
bool QD_EmptyRect(const Rect& r);
bool QD_EmptyRect(const Rect* r);
bool QD_EqualRect(const Rect& a, const Rect& b);
bool QD_EqualRect(const Rect* a, const Rect* b);
bool QD_EqualRectSize(const Rect& a, const Rect& b);
bool QD_EqualRectSize(const Rect* a, const Rect* b);
bool QD_EqualPt(Point a, Point b);
bool QD_IsNullPoint(Point p);
bool QD_PtInRect(Point p, const Rect& r);
bool QD_PtInRect(Point p, const Rect* r);

bool operator==(const Rect& a, const Rect& b);
bool operator!=(const Rect& a, const Rect& b);
bool operator==(Point a, Point b);
bool operator!=(Point a, Point b);

// Combining. Out may be a or b.
bool QD_SectRect(const Rect& a, const Rect& b, Rect& out);
bool QD_SectRect(const Rect* a, const Rect* b, Rect* out);
void QD_UnionRect(const Rect& a, const Rect& b, Rect& out);
void QD_UnionRect(const Rect* a, const Rect* b, Rect* out);
void QD_Pt2Rect(Point p1, Point p2, Rect& out);
void QD_Pt2Rect(Point p1, Point p2, Rect* out);
// Six rects covering where a and b differ; empty entries are kept.
std::vector<Rect> QD_DiffRect(const Rect& a, const Rect& b);

// Point arithmetic, component-wise in 16 bits.
Point operator+(Point a, Point b);
Point operator-(Point a, Point b);
Point& operator+=(Point& a, Point b);
Point& operator-=(Point& a, Point b);
// The negated point; the operand is left as it is.
[[nodiscard]] Point operator-(Point p);

// CoreGraphics conversions.
CGRect HIRectFromRect(const Rect& r);
Rect RectFromHIRect(const CGRect& r);
CGRect CGRectRound(CGRect r, bool keepSize);
CGRect CG_MapRect(CGRect r, CGRect from, CGRect to);
