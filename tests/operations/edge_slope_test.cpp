// The straightening statistics on edges made here: a straight skewed edge
// gives its rows per column, two edges must agree, and the angle of a slope.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "operations/edge_slope.h"

namespace edge_slope_test {

namespace {

// An edge that moves one column every `rows` rows (to the right when step > 0).
std::vector<std::int16_t> Edge(int n, int start, int rows, int step)
{
    std::vector<std::int16_t> e(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        e[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(start + step * (i / rows));
    return e;
}

TEST(EdgeSlopeTest, AStraightSkewedEdgeGivesItsRowsPerColumn)
{
    // Moving right one column in 12 rows: each measured step is 3 columns in
    // 36 rows, dx = -3, so -12 rows per column.
    EXPECT_DOUBLE_EQ(EdgeSlope(Edge(400, 100, 12, 1), 640), -12.0);
    EXPECT_DOUBLE_EQ(EdgeSlope(Edge(400, 300, 10, -1), 640), 10.0);
    // Rows without content above and below change nothing.
    std::vector<std::int16_t> padded(40, kEdgeNoContent);
    const std::vector<std::int16_t> e = Edge(400, 100, 12, 1);
    padded.insert(padded.end(), e.begin(), e.end());
    padded.insert(padded.end(), 40, kEdgeNoContent);
    EXPECT_DOUBLE_EQ(EdgeSlope(padded, 640), -12.0);
}

TEST(EdgeSlopeTest, EdgesWithoutSkewOrContentGiveNothing)
{
    EXPECT_EQ(EdgeSlope(std::vector<std::int16_t>(300, 80), 640), 0.0) << "exactly vertical";
    EXPECT_EQ(EdgeSlope(std::vector<std::int16_t>(300, kEdgeNoContent), 640), 0.0) << "no content";
    EXPECT_EQ(EdgeSlope({}, 640), 0.0);
    const std::vector<std::int16_t> one = {kEdgeNoContent, 5, kEdgeNoContent};
    EXPECT_EQ(EdgeSlope(one, 640), 0.0) << "a single row";
}

TEST(EdgeSlopeTest, TheTwoEdgesMustAgree)
{
    struct Case {
        const char* name;
        int leftRows, leftStep, rightRows, rightStep;
        double want;
    };
    const Case cases[] = {
        {"12 and 10 agree (0.83)", 12, 1, 10, 1, -12.0},
        {"12 and 8 do not (0.67)", 12, 1, 8, 1, 0.0},
        {"opposite signs never", 12, 1, 10, -1, 0.0},
        {"a vertical side", 12, 1, 1000, 1, 0.0},
    };
    for (const Case& c : cases) {
        const auto left = Edge(400, 100, c.leftRows, c.leftStep);
        const auto right = Edge(400, 500, c.rightRows, c.rightStep);
        EXPECT_DOUBLE_EQ(EdgeSlopeCheck(left, right, 640), c.want) << c.name;
    }
    EXPECT_DOUBLE_EQ(EdgeSlopesAgree(12, 10), 12);
    EXPECT_DOUBLE_EQ(EdgeSlopesAgree(12, 8), 0);
    EXPECT_DOUBLE_EQ(EdgeSlopesAgree(-12, 10), 0);
    EXPECT_DOUBLE_EQ(EdgeSlopesAgree(0, 10), 0);
}

TEST(EdgeSlopeTest, TheAngleOfASlope)
{
    EXPECT_EQ(StraightenAngleTenths(28.6), -20);
    EXPECT_EQ(StraightenAngleTenths(-28.6), 20);
    EXPECT_EQ(StraightenAngleTenths(0), 0);
    // One column per row is 45 degrees.
    EXPECT_EQ(StraightenAngleTenths(-1.0), 450);
    EXPECT_EQ(StraightenAngleTenths(-12.0), static_cast<int>(std::asin(1 / std::sqrt(145.0)) * 1800 / M_PI + 0.5));
}

}  // namespace

}  // namespace edge_slope_test
