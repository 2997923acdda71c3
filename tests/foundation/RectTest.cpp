/*
 * Tests the Rect and Point helpers. Rect fields are 16-bit top, left, bottom and right, and Point
 * fields are v and h. Arithmetic wraps in 16 bits, so a width above 32767 reads negative and its
 * rect counts as empty. Most helpers have a reference form and a pointer form, and each case calls
 * both and expects the same result. Later tests cover conversion to and from CoreGraphics rects,
 * rounding, and mapping a rect from one frame to another. The PrintTo overloads make gtest print
 * fields in failure messages.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "foundation/Rect.h"

// Rects and points print as their fields in failure messages.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(t " << r.top << ", l " << r.left << ", b " << r.bottom << ", r " << r.right << ")";
}
// Prints vertical first, matching the field order of P.
void PrintTo(const Point& p, std::ostream* os) {
    *os << "(v " << p.v << ", h " << p.h << ")";
}

namespace {

// Rects are written top, left, bottom, right throughout.
Rect R(int top, int left, int bottom, int right) {
    // Each int is narrowed to SInt16, so a value out of range wraps before the rect is built.
    return Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
}

Point P(int v, int h) {
    return Point{SInt16(v), SInt16(h)};
}

// What QD_SectRect writes when the rects do not meet.
const Rect kZero = R(0, 0, 0, 0);

} // namespace

// Width is right minus left in 16 bits. From -30000 to 30000 that is 60000, which wraps to 60000 -
// 65536 = -5536, so the rect is empty. A null pointer also counts as empty.
TEST(Rect, EmptyWhenWidthOrHeightIsNotPositive) {
    struct Case {
        Rect r;
        bool empty;
    } cases[] = {
        {R(0, 0, 10, 0), true},          // zero width
        {R(5, 0, 5, 10), true},          // zero height
        {R(0, 10, 10, 0), true},         // negative width
        {R(0, -30000, 10, 30000), true}, // the 16-bit width wraps negative
        {R(-30000, 0, 30000, 10), true}, // and so does the height
        {R(0, 0, 1, 1), false},          {R(-5, -5, 5, 5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QD_EmptyRect(c.r), c.empty) << testing::PrintToString(c.r);
        EXPECT_EQ(QD_EmptyRect(&c.r), c.empty) << testing::PrintToString(c.r);
    }
    EXPECT_TRUE(QD_EmptyRect(static_cast<const Rect*>(nullptr)));
    EXPECT_EQ(QD_RectWidth(R(0, -30000, 10, 30000)), SInt16(-5536));
}

// Top and left edges are inside and bottom and right are outside. In R(0, 0, 10, 20), P(9, 19) is
// inside while P(10, 19) and P(9, 20) are not.
TEST(Rect, PointInsideExcludesRightAndBottomEdges) {
    const Rect r = R(0, 0, 10, 20);
    struct Case {
        Point p;
        bool inside;
    } cases[] = {
        {P(0, 0), true},    {P(9, 19), true},  {P(10, 20), false}, {P(9, 20), false},
        {P(10, 19), false}, {P(-1, 5), false}, {P(5, -1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QD_PtInRect(c.p, r), c.inside) << testing::PrintToString(c.p);
        EXPECT_EQ(QD_PtInRect(c.p, &r), c.inside) << testing::PrintToString(c.p);
    }
}

// The result takes the larger top and left and the smaller bottom and right. For R(0,0,10,10) with
// R(5,2,20,8) that gives top 5, left 2, bottom 10, right 8. Because right and bottom edges are
// outside, rects that only touch do not meet.
TEST(Rect, Intersection) {
    struct Case {
        Rect a, b, out;
        bool result;
    } cases[] = {
        {R(0, 0, 10, 10), R(5, 2, 20, 8), R(5, 2, 10, 8), true},
        {R(0, 0, 10, 10), R(2, 2, 4, 4), R(2, 2, 4, 4), true},
        {R(0, 0, 10, 10), R(10, 0, 20, 10), kZero, false}, // touching rects do not meet
        {R(0, 0, 10, 10), R(0, 10, 10, 20), kZero, false},
        {R(0, 0, 10, 10), R(30, 30, 40, 40), kZero, false},
        {R(0, 0, 10, 10), R(5, 5, 5, 8), kZero, false}, // an empty operand
    };
    for (const Case& c : cases) {
        // Preset to a nonzero rect, so the test sees that a miss writes kZero instead of leaving
        // out as it was.
        Rect out = R(1, 1, 2, 2);
        EXPECT_EQ(QD_SectRect(c.a, c.b, out), c.result) << testing::PrintToString(c.b);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.b);
        Rect outP = R(1, 1, 2, 2);
        EXPECT_EQ(QD_SectRect(&c.a, &c.b, &outP), c.result);
        EXPECT_EQ(outP, c.out);
    }
    // The output may be either operand.
    Rect a = R(0, 0, 10, 10);
    const Rect b = R(5, 5, 15, 15);
    // The output aliases the first operand, so reading both inputs must not depend on writing out
    // first.
    EXPECT_TRUE(QD_SectRect(&a, &b, &a));
    EXPECT_EQ(a, R(5, 5, 10, 10));
    Rect c = R(0, 0, 10, 10);
    EXPECT_TRUE(QD_SectRect(b, c, c));
    EXPECT_EQ(c, R(5, 5, 10, 10));
}

// An empty operand is passed over, and when both are empty the second one is the result.
// R(0,0,10,10) with R(5,-5,20,8) gives the smallest top and left and the largest bottom and right:
// (0, -5, 20, 10).
TEST(Rect, Union) {
    const Rect empty1 = R(0, 0, 0, 0), empty2 = R(7, 7, 3, 9);
    struct Case {
        Rect a, b, out;
    } cases[] = {
        {empty1, R(1, 2, 3, 4), R(1, 2, 3, 4)},
        {R(1, 2, 3, 4), empty1, R(1, 2, 3, 4)},
        {empty1, empty2, empty2}, // two empty rects give the second
        {empty2, empty1, empty1},
        {R(0, 0, 10, 10), R(5, -5, 20, 8), R(0, -5, 20, 10)},
    };
    for (const Case& c : cases) {
        Rect out;
        QD_UnionRect(c.a, c.b, out);
        EXPECT_EQ(out, c.out);
        Rect outP;
        QD_UnionRect(&c.a, &c.b, &outP);
        EXPECT_EQ(outP, c.out);
    }
    Rect a = R(0, 0, 10, 10);
    QD_UnionRect(a, R(20, 20, 30, 30), a);
    EXPECT_EQ(a, R(0, 0, 30, 30));
}

TEST(Rect, DiffRectListsTheSixBands) {
    // Order is fixed: the band above, then left, right and below the overlap, then two corners.
    // For a = (0,0,10,10) and b = (2,3,12,13), (0,3,2,10) is the part of a above b and
    // (10,3,12,10) is the part of b below a. The corners are a's top-left and b's bottom-right.
    EXPECT_EQ(QD_DiffRect(R(0, 0, 10, 10), R(2, 3, 12, 13)),
              (std::vector<Rect>{R(0, 3, 2, 10), R(2, 0, 10, 3), R(2, 10, 10, 13), R(10, 3, 12, 10),
                                 R(0, 0, 2, 3), R(10, 10, 12, 13)}));
    // Neither rect leads on both left and top: the other two corners.
    EXPECT_EQ(QD_DiffRect(R(0, 3, 10, 13), R(2, 0, 12, 10)),
              (std::vector<Rect>{R(0, 3, 2, 10), R(2, 0, 10, 3), R(2, 10, 10, 13), R(10, 3, 12, 10),
                                 R(0, 10, 2, 13), R(10, 0, 12, 3)}));
    const std::vector<Rect> same = QD_DiffRect(R(1, 2, 30, 40), R(1, 2, 30, 40));
    ASSERT_EQ(same.size(), 6u);
    // Identical rects still give six rects, each of them empty.
    for (const Rect& r : same) EXPECT_TRUE(QD_EmptyRect(r)) << testing::PrintToString(r);
}

// For each move, every point of a grid covering both rects must lie in exactly one non-empty diff
// rect if it is in just one of a and b, and in none otherwise. So the six rects never overlap and
// cover exactly what changed.
TEST(Rect, DiffRectCoversExactlyWhatAMovedLayerChanges) {
    const Rect a = R(0, 0, 10, 10);
    const Point moves[] = {P(2, 3), P(-2, 3), P(2, -3), P(-2, -3), P(0, 4), P(-4, 0), P(0, 0)};
    for (const Point d : moves) {
        Rect b = a;
        // The offset takes the horizontal amount first, then the vertical.
        QD_OffsetRect(b, d.h, d.v);
        const std::vector<Rect> diff = QD_DiffRect(a, b);
        ASSERT_EQ(diff.size(), 6u);
        for (int v = -6; v < 16; ++v) {
            for (int h = -6; h < 16; ++h) {
                const Point p = P(v, h);
                const int expected = QD_PtInRect(p, a) != QD_PtInRect(p, b) ? 1 : 0;
                int covered = 0;
                for (const Rect& r : diff) covered += !QD_EmptyRect(r) && QD_PtInRect(p, r);
                EXPECT_EQ(covered, expected)
                    << "move " << testing::PrintToString(d) << " at " << testing::PrintToString(p);
            }
        }
    }
}

TEST(Rect, BuildingAndReading) {
    Rect r;
    // QD_SetRect and the four-int QD_GetRect take left, top, right, bottom, not the top-first
    // order R uses.
    QD_SetRect(r, 1, 2, 3, 4); // left, top, right, bottom
    EXPECT_EQ(r, R(2, 1, 4, 3));
    QD_SetRect(&r, 5, 6, 7, 8);
    EXPECT_EQ(r, R(6, 5, 8, 7));
    EXPECT_EQ(QD_GetRect(1, 2, 3, 4), R(2, 1, 4, 3));
    EXPECT_EQ(QD_GetRect(P(1, 2), P(3, 4)), R(1, 2, 3, 4));
    EXPECT_EQ(QD_GetRectFromSize(P(30, 40)), R(0, 0, 30, 40));
    EXPECT_TRUE(QD_IsNullPoint(QD_GetNullPoint()));
    EXPECT_FALSE(QD_IsNullPoint(P(0, 1)));

    const Rect s = R(10, 20, 40, 70);
    EXPECT_EQ(QD_RectWidth(s), 50);
    EXPECT_EQ(QD_RectHeight(s), 30);
    // Size comes back as a Point holding height in v and width in h: 40 - 10 = 30 and 70 - 20 =
    // 50.
    EXPECT_EQ(QD_RectSize(s), P(30, 50));
    EXPECT_EQ(QD_RectPos(s), P(10, 20));
    EXPECT_TRUE(QD_EqualRectSize(s, R(0, 0, 30, 50)));
    EXPECT_FALSE(QD_EqualRectSize(&s, &r));
    EXPECT_TRUE(s != r);
    // Returns its argument by reference after zeroing it.
    EXPECT_EQ(&QD_ClearRect(r), &r);
    EXPECT_EQ(r, kZero);
}

TEST(Rect, ChangingInPlace) {
    Rect r = R(10, 20, 40, 70);
    // Horizontal 5 and vertical -10 turn (10,20,40,70) into (0,25,30,75).
    QD_OffsetRect(r, 5, -10);
    EXPECT_EQ(r, R(0, 25, 30, 75));
    // Each side moves in by the amount for its axis: left and right by 5, top and bottom by 2.
    QD_InsetRect(&r, 5, 2);
    EXPECT_EQ(r, R(2, 30, 28, 70));
    QD_InsetRect(r, -5, -2); // negative values grow the rect
    EXPECT_EQ(r, R(0, 25, 30, 75));
    // Width and height keep the top-left corner and move right and bottom.
    QD_SetRectWidth(r, 10);
    QD_SetRectHeight(&r, 20);
    EXPECT_EQ(r, R(0, 25, 20, 35));
    QD_SetRectSize(r, P(5, 6));
    EXPECT_EQ(r, R(0, 25, 5, 31));
    QD_SetRectPos(r, 100, 200); // h, v
    EXPECT_EQ(r, R(200, 100, 205, 106));
    QD_SetRectPos(&r, P(-1, -2));
    EXPECT_EQ(r, R(-1, -2, 4, 4));

    // Scaling truncates towards zero.
    Rect scaled = R(1, 3, -3, 5);
    // Each field is multiplied then truncated toward zero: 1.5 becomes 1, -1.5 becomes -1 and 2.5
    // becomes 2.
    QD_ScaleRect(scaled, 0.5f);
    EXPECT_EQ(scaled, R(0, 1, -1, 2));
    QD_ScaleRect(&scaled, 1e30f); // out of range: stays defined
    QD_ScaleRect(&scaled, 0.0f);
    EXPECT_EQ(scaled, kZero);

    // Moves wrap in 16 bits.
    Rect edge = R(0, 32000, 10, 32767);
    QD_OffsetRect(edge, 1, 0);
    // 32767 + 1 wraps to -32768.
    EXPECT_EQ(edge.right, -32768);

    Point p = P(3, 4);
    QD_LocalToGlobal(p);
    QD_GlobalToLocal(&p);
    // Converting to global and back returns the same point here.
    EXPECT_EQ(p, P(3, 4));
}

TEST(Rect, PointsAndCorners) {
    Rect r;
    // Builds the smallest rect with both points as corners, in either order: (10,2) and (3,8) give
    // top 3, left 2, bottom 10, right 8.
    QD_Pt2Rect(P(10, 2), P(3, 8), r);
    EXPECT_EQ(r, R(3, 2, 10, 8));
    QD_Pt2Rect(P(-1, -1), P(-5, 5), &r);
    EXPECT_EQ(r, R(-5, -1, -1, 5));

    Point a = P(1, 2);
    const Point b = P(10, 20);
    EXPECT_EQ(a + b, P(11, 22));
    EXPECT_EQ(b - a, P(9, 18));
    a += b;
    EXPECT_EQ(a, P(11, 22));
    a -= P(1, 2);
    EXPECT_EQ(a, P(10, 20));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(QD_EqualPt(a, b));
    EXPECT_TRUE(a != P(10, 21));
    // Point addition wraps in 16 bits like the rect helpers.
    EXPECT_EQ(P(32767, 0) + P(1, 0), P(-32768, 0));

    // Negation gives a new point and leaves its operand alone.
    const Point n = -a;
    EXPECT_EQ(n, P(-10, -20));
    EXPECT_EQ(a, P(10, 20));
}

TEST(Rect, CoreGraphicsConversions) {
    // Full differences, without the 16-bit wrap.
    const CGRect wide = HIRectFromRect(R(0, -30000, 10, 30000));
    EXPECT_EQ(wide.origin.x, -30000);
    EXPECT_EQ(wide.size.width, 60000);
    EXPECT_EQ(wide.size.height, 10);

    // Converting back grows the rect to whole pixels: edges 0.5 and 1.5 become 0 and 2, and -1.5
    // to 1.5 becomes -2 to 2.
    EXPECT_EQ(RectFromHIRect(CGRectMake(0.5, 0.5, 1, 1)), R(0, 0, 2, 2));
    EXPECT_EQ(RectFromHIRect(CGRectMake(-1.5, 2, 3, 4)), R(2, -2, 6, 2));
    EXPECT_EQ(RectFromHIRect(HIRectFromRect(R(-7, 3, 9, 11))), R(-7, 3, 9, 11));

    // With keepSize the origin and the size are rounded separately, so width 1.2 becomes 1.
    // Without it both edges are rounded, and width is their difference: 0.4 to 1.6 gives 0 to 2.
    struct Case {
        CGRect in;
        bool keepSize;
        CGRect out;
    } cases[] = {
        {CGRectMake(0.5, -0.5, 1, 1), false, CGRectMake(1, -1, 1, 2)}, // half away from zero
        {CGRectMake(0.4, 0, 1.2, 1), true, CGRectMake(0, 0, 1, 1)},
        {CGRectMake(0.4, 0, 1.2, 1), false, CGRectMake(0, 0, 2, 1)},
        {CGRectMake(-2.5, 2.5, 0, 0), false, CGRectMake(-3, 3, 0, 0)},
    };
    for (const Case& c : cases) {
        const CGRect out = CGRectRound(c.in, c.keepSize);
        EXPECT_EQ(out.origin.x, c.out.origin.x);
        EXPECT_EQ(out.origin.y, c.out.origin.y);
        EXPECT_EQ(out.size.width, c.out.size.width);
        EXPECT_EQ(out.size.height, c.out.size.height);
    }

    // Both values are exact in float, so plain equality with double holds.
    const CGSize size = CGSizeMake(1.5f, 2.0f);
    EXPECT_EQ(size.width, 1.5);
    EXPECT_EQ(size.height, 2.0);
}

TEST(Rect, Mapping) {
    const Rect from = R(0, 0, 100, 100), to = R(0, 0, 200, 300);
    // A 100-square frame mapped to one 300 wide and 200 high scales h by 3 and v by 2:
    // (10,10,20,20) becomes (20,30,40,60).
    EXPECT_EQ(QD_MapRect_low(R(10, 10, 20, 20), from, to), R(20, 30, 40, 60));
    Rect r = R(10, 10, 20, 20);
    QD_MapRect(&r, &from, &to);
    EXPECT_EQ(r, R(20, 30, 40, 60));
    Rect back = r;
    QD_MapRect(back, to, from);
    EXPECT_EQ(back, R(10, 10, 20, 20));
    // Offset frames.
    EXPECT_EQ(QD_MapRect_low(R(50, 50, 60, 60), R(50, 50, 150, 150), R(0, 100, 50, 150)), R(0, 100, 5, 105));

    // A frame without width leaves x and width alone; y is still mapped.
    const CGRect mapped =
        CG_MapRect(CGRectMake(7, 10, 3, 20), CGRectMake(5, 0, 0, 100), CGRectMake(0, 0, 50, 50));
    EXPECT_EQ(mapped.origin.x, 7);
    EXPECT_EQ(mapped.size.width, 3);
    EXPECT_EQ(mapped.origin.y, 5);
    EXPECT_EQ(mapped.size.height, 10);
}
