#include "paint/line_stepper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace line_stepper_test {

namespace {

struct Put {
    int x, y, value;
    friend bool operator==(const Put&, const Put&) = default;
};
std::ostream& operator<<(std::ostream& os, const Put& p) { return os << "(" << p.x << "," << p.y << ":" << p.value << ")"; }

class LineStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LineStepSetCallbacks([this](int x, int y, int v) { puts.push_back({x, y, v}); },
                             [this](int x, int y) { return filled(x, y); }, 9);
    }
    void TearDown() override { LineStepSetCallbacks({}, {}, 0); }
    std::vector<Put> puts;
    std::function<int(int, int)> filled = [](int, int) { return 0; };
};

// The distance of a point from the infinite line through a and b.
double DistanceFromLine(Point16 a, Point16 b, int x, int y)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::abs(dy * (x - a.x) - dx * (y - a.y)) / std::sqrt(dx * dx + dy * dy);
}

TEST(LineStepperTest, AZeroLengthLineStepsOnceThenStops)
{
    LineStepper s;
    LineStepperInit(&s, {4, 7}, {4, 7});
    EXPECT_EQ(LineStepperNext(&s), 1);
    EXPECT_EQ(LineStepperNext(&s), 0);
    EXPECT_EQ(LineStepperNext(&s), 0);
}

// Every octant: the walk starts at the start, reaches the end after as many
// steps as the longer side, moves one pixel along the major axis each step
// and never strays half a pixel from the ideal line.
TEST(LineStepperTest, WalksEveryOctantAlongTheLine)
{
    const Point16 from{20, 20};
    const Point16 ends[] = {{29, 23}, {23, 29}, {17, 29}, {11, 23}, {11, 17}, {17, 11}, {23, 11}, {29, 17},
                            {30, 20}, {20, 10}, {25, 25}, {15, 25}};
    for (Point16 to : ends) {
        LineStepper s;
        LineStepperInit(&s, from, to);
        // The caller reads the point before each step it is granted.
        std::vector<Point16> walk;
        for (;;) {
            const Point16 p{s.x, s.y};
            if (!LineStepperNext(&s) || walk.size() > 100)
                break;
            walk.push_back(p);
        }
        const int major = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        ASSERT_EQ(walk.size(), static_cast<std::size_t>(major + 1)) << to.x << "," << to.y;
        EXPECT_EQ(walk.front().x, from.x);
        EXPECT_EQ(walk.front().y, from.y);
        EXPECT_EQ(walk.back().x, to.x) << to.x << "," << to.y;
        EXPECT_EQ(walk.back().y, to.y) << to.x << "," << to.y;
        for (std::size_t i = 1; i < walk.size(); ++i) {
            EXPECT_LE(std::abs(walk[i].x - walk[i - 1].x), 1);
            EXPECT_LE(std::abs(walk[i].y - walk[i - 1].y), 1);
            EXPECT_LE(DistanceFromLine(from, to, walk[i].x, walk[i].y), 0.5 + 1e-9) << to.x << "," << to.y << " step " << i;
        }
    }
}

TEST_F(LineStepTest, StraightLinesPutEveryPixelWithTheValue)
{
    LineStepDraw(5, 3, 2, 3, false, false);
    EXPECT_EQ(puts, (std::vector<Put>{{2, 3, 9}, {3, 3, 9}, {4, 3, 9}, {5, 3, 9}}));
    puts.clear();
    LineStepDraw(1, 4, 1, 2, true, true);
    EXPECT_EQ(puts, (std::vector<Put>{{1, 2, 9}, {1, 3, 9}, {1, 4, 9}}));
}

TEST_F(LineStepTest, SlopedLinesReachBothEndsAndAntialiasByDistance)
{
    LineStepDraw(6, 3, 0, 0, false, false);
    ASSERT_EQ(puts.size(), 7u);
    EXPECT_EQ(puts.front(), (Put{0, 0, 9}));
    EXPECT_EQ(puts.back(), (Put{6, 3, 9}));
    for (const Put& p : puts)
        EXPECT_LE(DistanceFromLine({0, 0}, {6, 3}, p.x, p.y), 0.5 + 1e-9);

    // Slope one half: the pixels on the line take the outside table's first
    // value; those half a pixel off (0.447 px, 14/32) its 15th.
    puts.clear();
    LineStepDraw(0, 0, 4, 2, true, false);
    EXPECT_EQ(puts, (std::vector<Put>{{0, 0, 127}, {1, 1, 58}, {2, 1, 127}, {3, 2, 58}, {4, 2, 127}}));
    EXPECT_EQ(LineCoverageOutside(14), 58);
    EXPECT_EQ(LineCoverageInside(0), 128);
    EXPECT_EQ(LineCoverageInside(31), 255);
}

TEST_F(LineStepTest, TheEdgeTestTakesTheInsideValuesBesideAFilledArea)
{
    // Everything below the line y = x / 2 is filled: the off-line pixels lie
    // on that side and take the inside table.
    filled = [](int x, int y) { return 2 * y > x ? 1 : 0; };
    LineStepDraw(0, 0, 4, 2, true, true);
    ASSERT_EQ(puts.size(), 5u);
    for (const Put& p : puts) {
        if (2 * p.y != p.x) {
            EXPECT_EQ(p.value, LineCoverageInside(14)) << p;
        }
    }
    // With nothing filled every pixel takes the outside table.
    filled = [](int, int) { return 0; };
    puts.clear();
    LineStepDraw(0, 0, 4, 2, true, true);
    EXPECT_EQ(puts, (std::vector<Put>{{0, 0, 127}, {1, 1, 58}, {2, 1, 127}, {3, 2, 58}, {4, 2, 127}}));
}

TEST(SnapAngleTest, DirectionsSnapToTheKernelsLines)
{
    struct Case {
        int n, angle;
        SnappedLine want;
    };
    // n = 4 works as 5 with 22.5 degree steps.
    const Case cases[] = {
        {5, 0, {5, 64, 255, 2, 0, 2, 4}},    // the middle row, left to right
        {4, 45, {5, 64, 255, 4, 0, 0, 4}},   // bottom-left to top-right
        {5, 90, {5, 64, 255, 4, 2, 0, 2}},   // the middle column, bottom to top
        {5, 23, {5, 64, 255, 3, 0, 1, 4}},   // 22.5 degrees
        {3, 180, {3, 64, 255, 1, 2, 1, 0}},  // right to left
    };
    for (const Case& c : cases) {
        SnappedLine got;
        SnapAngleToSteps(&got, c.n, 50, 100, c.angle);
        EXPECT_EQ(got.n, c.want.n) << c.angle;
        EXPECT_EQ(got.strength, c.want.strength);
        EXPECT_EQ(got.amount, c.want.amount);
        EXPECT_EQ((std::vector<int>{got.startRow, got.startColumn, got.endRow, got.endColumn}),
                  (std::vector<int>{c.want.startRow, c.want.startColumn, c.want.endRow, c.want.endColumn}))
            << "n " << c.n << " angle " << c.angle;
    }
    // A negative direction is its half-turn partner's line walked the other
    // way, and snaps as far from zero as the positive one.
    for (int angle : {23, 45, 90, 135}) {
        SnappedLine down, up;
        SnapAngleToSteps(&down, 5, 50, 100, -angle);
        SnapAngleToSteps(&up, 5, 50, 100, 180 - angle);
        EXPECT_EQ((std::vector<int>{down.startRow, down.startColumn, down.endRow, down.endColumn}),
                  (std::vector<int>{up.endRow, up.endColumn, up.startRow, up.startColumn}))
            << "-" << angle;
    }
}

}  // namespace

}  // namespace line_stepper_test
