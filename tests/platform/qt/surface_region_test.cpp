/*
 * Checks the pixel surface and the region type without any window. The surface tests write and
 * read single pixels around a resize, a clone and a move, and read kClrNone wherever no pixel
 * exists. The region tests build shapes from rectangles and polygons, combine them, and compare
 * bounds and membership. Rectangles are half-open throughout: the right and bottom edges lie
 * outside.
 */
#include "platform/region.h"
#include "platform/surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/qt/support/pixels.h"

namespace surface_region_test {

namespace {

TEST(Surface, StartsBlackAndResizesKeepingTheTopLeft)
{
    Surface s(4, 3);
    ASSERT_FALSE(s.IsNull());
    EXPECT_EQ(CountColor(s, Rgb(0, 0, 0)), 12);
    s.Row(1)[2] = PixelOf(Rgb(1, 2, 3));
    EXPECT_EQ(s.GetPixel(2, 1), Rgb(1, 2, 3));
    // Column 4 is the first one past a width of 4; reading outside answers kClrNone instead of
    // failing.
    EXPECT_EQ(s.GetPixel(4, 0), kClrNone);
    EXPECT_EQ(s.GetPixel(-1, 0), kClrNone);
    // Wider but lower: row 1 survives with its pixel, the new columns 4 and 5 take the fill
    // colour, and row 2 is gone.
    ASSERT_EQ(s.Resize(6, 2, Rgb(9, 9, 9)), kStatusOk);
    EXPECT_EQ(s.Width(), 6);
    EXPECT_EQ(s.GetPixel(2, 1), Rgb(1, 2, 3));
    EXPECT_EQ(s.GetPixel(5, 0), Rgb(9, 9, 9));
    EXPECT_EQ(s.GetPixel(2, 2), kClrNone);
}

TEST(Surface, EmptySizesGiveANullSurface)
{
    Surface s(0, 5);
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.GetPixel(0, 0), kClrNone);
    Surface c = s.Clone();
    EXPECT_TRUE(c.IsNull());
}

TEST(Surface, MovedFromSurfaceIsNull)
{
    Surface a(3, 3);
    Surface b(std::move(a));
    EXPECT_EQ(b.Width(), 3);
    EXPECT_TRUE(a.IsNull());  // NOLINT(bugprone-use-after-move): a moved-from surface is null by contract
    a = std::move(b);
    EXPECT_EQ(a.Width(), 3);
    EXPECT_TRUE(b.IsNull());  // NOLINT(bugprone-use-after-move)
}

TEST(Region, RectanglePolygonHoldsTheHalfOpenRectangle)
{
    const Point16 box[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    const Region r = Region::FromPolygon(box, FillMode::Alternate);
    EXPECT_EQ(r, Region::FromRect(R(0, 0, 4, 3)));
    EXPECT_EQ(r.Bounds(), R(0, 0, 4, 3));
    EXPECT_TRUE(r.Contains(3, 2));
    EXPECT_FALSE(r.Contains(4, 2));
    EXPECT_FALSE(r.Contains(3, 3));
}

TEST(Region, WindingFillsWhereAlternateLeavesAHole)
{
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    const Point16 star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    const Region winding = Region::FromPolygon(star, FillMode::Winding);
    const Region alternate = Region::FromPolygon(star, FillMode::Alternate);
    // The centre counts as inside by winding number, but two crossings make it outside for the
    // alternate rule. The point (10, 3) in the top arm is wound once, so both rules hold it.
    EXPECT_TRUE(winding.Contains(10, 10));
    EXPECT_FALSE(alternate.Contains(10, 10));
    EXPECT_TRUE(alternate.Contains(10, 3));
    EXPECT_TRUE(winding.Contains(10, 3));
}

TEST(Region, OffsetCombineAndRects)
{
    Region a = Region::FromRect(R(0, 0, 4, 4));
    a.Offset(2, 1);
    EXPECT_EQ(a.Bounds(), R(2, 1, 6, 5));
    Region b = a;
    b.Combine(Region::FromRect(R(4, 3, 8, 8)), RegionOp::Or);
    EXPECT_EQ(b.Bounds(), R(2, 1, 8, 8));
    Region c = a;
    c.Combine(Region::FromRect(R(4, 3, 8, 8)), RegionOp::And);
    // (2, 1, 6, 5) and (4, 3, 8, 8) share the larger left and top and the smaller right and
    // bottom, which gives (4, 3, 6, 5).
    EXPECT_EQ(c.Rects(), (std::vector<Rect16>{R(4, 3, 6, 5)}));
    c.Combine(Region::FromRect(R(0, 0, 10, 10)), RegionOp::Diff);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_TRUE(Region::FromPolygon(std::span<const Point16>(), FillMode::Winding).IsEmpty());
}

}  // namespace

}  // namespace surface_region_test
