/*
 * Checks the 16-bit rectangle and point types through tables of small cases and short chains of
 * edits. A rectangle is half-open: left and top belong to it, right and bottom do not, and one
 * with no width or height, or with reversed edges, is empty. Union skips empty operands, while
 * intersection stores its raw result even when that is empty and reports emptiness through its
 * return value. Both run in place on a copy and into a fresh rectangle, and the two forms must
 * agree.
 */
#include "platform/geometry.h"

#include <gtest/gtest.h>

namespace geometry_test {

namespace {

// The casts are needed because braces refuse to narrow an int to 16 bits.
Rect16 R(int l, int t, int r, int b)
{
    return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                  static_cast<std::int16_t>(b)};
}

TEST(GeometryTest, ContainsIsHalfOpen)
{
    const Rect16 r = R(2, 3, 6, 8);
    struct Case {
        int x, y;
        bool inside;
    };
    const Case cases[] = {
        {2, 3, true},   // left, top
        {5, 7, true},   // right - 1, bottom - 1
        {6, 3, false},  // right
        {2, 8, false},  // bottom
        {1, 3, false}, {2, 2, false}, {6, 8, false}, {4, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(r.Contains(c.x, c.y), c.inside);
        // The same position goes through the point form, which must agree with the two-integer
        // form on each edge.
        Point16 p{static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y)};
        EXPECT_EQ(r.ContainsPoint(p), c.inside);
    }
    EXPECT_FALSE(R(3, 3, 3, 9).Contains(3, 4));  // empty: contains nothing
}

TEST(GeometryTest, Emptiness)
{
    EXPECT_TRUE(R(0, 0, 0, 0).IsEmpty());
    EXPECT_TRUE(R(0, 0, 5, 0).IsEmpty());
    EXPECT_TRUE(R(0, 0, 0, 5).IsEmpty());
    EXPECT_TRUE(R(5, 5, 1, 9).IsEmpty());  // reversed counts as empty
    EXPECT_FALSE(R(0, 0, 1, 1).IsEmpty());
    // One pixel wide and high below zero: emptiness depends on the order of the edges, not on
    // their sign.
    EXPECT_FALSE(R(-5, -5, -4, -4).IsEmpty());
}

TEST(GeometryTest, UnionCases)
{
    struct Case {
        const char* what;
        Rect16 a, b, result;
    };
    const Case cases[] = {
        {"empty takes the other", R(0, 0, 0, 0), R(1, 2, 3, 4), R(1, 2, 3, 4)},
        {"empty other changes nothing", R(0, 0, 5, 5), R(0, 0, 0, 0), R(0, 0, 5, 5)},
        {"reversed other counts as empty", R(0, 0, 5, 5), R(9, 9, 7, 7), R(0, 0, 5, 5)},
        {"empty with position is replaced", R(100, 100, 100, 200), R(1, 2, 3, 4), R(1, 2, 3, 4)},
        {"disjoint spans both", R(0, 0, 2, 2), R(5, 6, 7, 8), R(0, 0, 7, 8)},
        {"touching", R(0, 0, 5, 5), R(5, 0, 9, 5), R(0, 0, 9, 5)},
        {"contained", R(0, 0, 10, 10), R(2, 2, 3, 3), R(0, 0, 10, 10)},
        {"negative", R(-10, -10, -5, -5), R(0, 0, 1, 1), R(-10, -10, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Union writes into its receiver, so it works on a copy and leaves c.a intact for SetUnion
        // below.
        Rect16 r = c.a;
        EXPECT_TRUE(r.Union(c.b));
        EXPECT_EQ(r, c.result);
        Rect16 s;
        EXPECT_TRUE(s.SetUnion(c.a, c.b));
        EXPECT_EQ(s, c.result);
    }
    Rect16 r = R(1, 1, 2, 2);
    // A null operand acts like an empty one: the call succeeds and the rectangle stays as it was.
    EXPECT_TRUE(r.Union(nullptr));
    EXPECT_EQ(r, R(1, 1, 2, 2));
}

TEST(GeometryTest, IntersectCases)
{
    struct Case {
        const char* what;
        // The result takes the larger left and top and the smaller right and bottom. For the
        // disjoint case that is max(0, 5) = 5 and min(2, 7) = 2, giving the reversed rectangle (5,
        // 5, 2, 2), which is stored as it is.
        Rect16 a, b, result;
        bool nonEmpty;
    };
    const Case cases[] = {
        {"overlap", R(0, 0, 5, 5), R(3, 2, 9, 9), R(3, 2, 5, 5), true},
        {"sharing an edge only", R(0, 0, 5, 5), R(5, 0, 9, 5), R(5, 0, 5, 5), false},
        {"disjoint", R(0, 0, 2, 2), R(5, 5, 7, 7), R(5, 5, 2, 2), false},
        {"contained", R(0, 0, 10, 10), R(2, 3, 4, 5), R(2, 3, 4, 5), true},
        {"one pixel", R(0, 0, 5, 5), R(4, 4, 9, 9), R(4, 4, 5, 5), true},
        {"with empty", R(0, 0, 5, 5), R(2, 2, 2, 2), R(2, 2, 2, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rect16 r = c.a;
        EXPECT_EQ(r.Intersect(c.b), c.nonEmpty);
        EXPECT_EQ(r, c.result);
        Rect16 s;
        EXPECT_EQ(s.SetIntersection(c.a, c.b), c.nonEmpty);
        EXPECT_EQ(s, c.result);
    }
}

TEST(GeometryTest, OffsetInflateDeflateNormalize)
{
    Rect16 r = R(1, 2, 3, 4);
    r.Offset(10, -2);
    EXPECT_EQ(r, R(11, 0, 13, 2));
    // Each edge moves outwards: 11 - 1, 0 - 2, 13 + 1 and 2 + 2. Deflate with the same amounts
    // undoes it.
    r.Inflate(1, 2);
    EXPECT_EQ(r, R(10, -2, 14, 4));
    r.Deflate(1, 2);
    EXPECT_EQ(r, R(11, 0, 13, 2));
    EXPECT_EQ(r.Width(), 2);
    EXPECT_EQ(r.Height(), 2);

    Rect16 n = R(9, 8, 1, 2);
    n.Normalize();
    EXPECT_EQ(n, R(1, 2, 9, 8));
    // Just the vertical edges are reversed here, so each axis must be swapped on its own.
    Rect16 half = R(1, 8, 9, 2);
    half.Normalize();
    EXPECT_EQ(half, R(1, 2, 9, 8));

    // 16-bit arithmetic, wrapping as every caller expects.
    Rect16 edge = R(32760, 0, 32767, 1);
    // Right goes from 32767 to -32768 while left becomes 32761, so the edges end up reversed and
    // the rectangle counts as empty.
    edge.Offset(1, 0);
    EXPECT_EQ(edge.right, -32768);
    EXPECT_TRUE(edge.IsEmpty());
}

TEST(GeometryTest, AssignEqualsAndPoints)
{
    Rect16 a = R(1, 2, 3, 4), b;
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    // Changing one edge must break equality, and it gives AssignCopy a difference to undo.
    b.right = 5;
    EXPECT_FALSE(b.Equals(a));
    b.AssignCopy(a);
    EXPECT_TRUE(b.Equals(a));

    Point16 p{3, -4}, q;
    q.Assign(p);
    EXPECT_EQ(q, p);
    q.Clear();
    EXPECT_EQ(q, (Point16{0, 0}));
    q.AssignCopy(p);
    EXPECT_EQ(q.y, -4);
}

}  // namespace

}  // namespace geometry_test
