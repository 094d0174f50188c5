#include "shell/handle_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "document/image_record.h"

namespace handle_tools_test {

namespace {

class HandleToolsTest : public ::testing::Test {
protected:
    void SetUp() override { HandleToolsResetForTests(); }
    void TearDown() override { HandleToolsResetForTests(); }
};

TEST_F(HandleToolsTest, CornerHitsReachFivePixelsButNotSix)
{
    const auto c = HandleCornersFromPoints(Point16{50, 40}, Point16{10, 20});
    EXPECT_EQ(c[0], (Point16{10, 20}));
    EXPECT_EQ(c[2], (Point16{50, 40}));
    const struct {
        Point16 p;
        int corner;
    } cases[] = {
        {{15, 25}, 0}, {{5, 15}, 0},  {{16, 25}, -1}, {{10, 26}, -1}, {{55, 20}, 1},
        {{45, 35}, 2}, {{10, 45}, 3}, {{30, 30}, -1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(HandleHitCorner(c, k.p), k.corner) << k.p.x << "," << k.p.y;
}

TEST_F(HandleToolsTest, InsideTestHoldsForTurnedCornersAndExcludesTheEdges)
{
    const std::array<Point16, 4> diamond{Point16{20, 0}, Point16{40, 20}, Point16{20, 40}, Point16{0, 20}};
    EXPECT_TRUE(HandleInside(diamond, Point16{20, 20}));
    EXPECT_FALSE(HandleInside(diamond, Point16{2, 2}));
    EXPECT_FALSE(HandleInside(diamond, Point16{10, 10})) << "on an edge";
    const auto box = HandleCornersFromPoints(Point16{0, 0}, Point16{10, 10});
    EXPECT_TRUE(HandleInside(box, Point16{5, 5}));
    EXPECT_FALSE(HandleInside(box, Point16{0, 5}));
    EXPECT_FALSE(HandleInside(box, Point16{11, 5}));
}

TEST_F(HandleToolsTest, WindowToImageRoundsUpAndClampsToTheImage)
{
    ImageRecord image{};
    image.buffers[0].width = 100;
    image.buffers[0].height = 50;
    ViewContext view{};
    view.image = &image;
    const struct {
        int num, den, scrollX;
        Point16 window, image, back;
    } cases[] = {
        {1, 1, 0, {7, 9}, {7, 9}, {7, 9}},
        {1, 2, 0, {7, 9}, {14, 18}, {7, 9}},
        {2, 1, 0, {7, 9}, {4, 5}, {8, 10}},      // 3.5 and 4.5 round up
        {2, 1, 10, {7, 9}, {9, 5}, {8, 10}},     // the scroll is added before and taken off after
        {1, 1, 0, {-5, 80}, {0, 50}, {0, 50}},   // clamped to the image
    };
    for (const auto& c : cases) {
        view.zoomNumerator = static_cast<std::int16_t>(c.num);
        view.zoomDenominator = static_cast<std::int16_t>(c.den);
        view.visible = Rect16{static_cast<std::int16_t>(c.scrollX), 0, 0, 0};
        const Point16 i = HandleWindowToImage(&view, c.window);
        EXPECT_EQ(i, c.image) << c.num << ":" << c.den << " scroll " << c.scrollX;
        EXPECT_EQ(HandleImageToWindow(&view, i), c.back) << c.num << ":" << c.den;
    }
}

TEST_F(HandleToolsTest, CommandsSetTheirKinds)
{
    const struct {
        int command;
        std::int16_t kind;
    } cases[] = {{5167, 257}, {5168, 258}, {8072, 64}, {8077, 69}, {8078, 0}, {32786, 0}};
    for (const auto& c : cases) {
        HandleToolSetKind(29);
        EXPECT_EQ(HandleToolKindFromCommand(c.command), 0);
        EXPECT_EQ(HandleToolGetKind(), c.kind) << c.command;
    }
}

TEST_F(HandleToolsTest, StraighteningTurnsByTheLinesDeviationFromTheNearestAxis)
{
    const struct {
        int dx, dy, tenths;
    } cases[] = {
        {10, 1, -57},   // nearly level, sloping down to the right
        {10, -1, 57},   // sloping up to the right
        {-10, 1, 57},
        {1, 10, 57},    // nearly upright
        {-1, 10, -57},
        {10, 10, -450},  // the diagonal turns down to level
        {0, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandleFreeRotateAngle(c.dx, c.dy), c.tenths) << c.dx << "," << c.dy;
}

// Directions counter-clockwise with y up, in -3599..0: right 0, down -900,
// left -1800, up -2700, and the diagonals between.
TEST_F(HandleToolsTest, AnglesRunClockwiseOnTheScreenFromZeroToMinus3599)
{
    const struct {
        int dx, dy, tenths;
    } cases[] = {
        {5, 0, 0},      {0, 5, -900},     {-5, 0, -1800},  {0, -5, -2700}, {5, 5, -450},
        {-5, 5, -1350}, {-5, -5, -2250},  {5, -5, -3150},  {10, 1, -57},   {-3, 0, -1800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandleAngle(c.dx, c.dy), c.tenths) << c.dx << "," << c.dy;
}

TEST_F(HandleToolsTest, CornersTurnAboutTheCentre)
{
    const auto box = HandleCornersFromPoints(Point16{10, 20}, Point16{30, 30});
    const Point16 centre{20, 25};
    // A quarter turn moves the top-left corner to the top-right of the
    // turned box (the factor is a hair short of a right angle, so a step
    // may truncate one pixel in).
    const auto q = HandleRotateCorners(box, centre, 900);
    EXPECT_LE(std::abs(q[0].x - 25), 1);
    EXPECT_LE(std::abs(q[0].y - 15), 1);
    EXPECT_LE(std::abs(q[2].x - 15), 1);
    EXPECT_LE(std::abs(q[2].y - 35), 1);
    const auto none = HandleRotateCorners(box, centre, 0);
    EXPECT_EQ(none, box);
    const auto half = HandleRotateCorners(box, centre, 1800);
    EXPECT_LE(std::abs(half[0].x - 30), 1);
    EXPECT_LE(std::abs(half[0].y - 30), 1);
}

// A drag scales by its distance over the size at the start, at least 10/256
// either way; a piece narrower than a window pixel at a small zoom still
// gives a scale.
TEST_F(HandleToolsTest, DragScalesHaveAFloorOfTenAndSurviveAZeroSize)
{
    const struct {
        int dragged, initial, scale;
    } cases[] = {
        {20, 10, 512}, {-20, 10, -512}, {15, 10, 384}, {1, 100, 10},
        {-1, 100, -10}, {0, 100, 10},   {3, 0, 768},   {100000, 1, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandleDragScale(c.dragged, c.initial), c.scale) << c.dragged << "/" << c.initial;
}

TEST_F(HandleToolsTest, TheAccumulatedAngleWrapsIntoOneTurn)
{
    EXPECT_EQ(HandleWrapTenths(3500 + 200), 100);
    EXPECT_EQ(HandleWrapTenths(-3500 - 200), -100);
    EXPECT_EQ(HandleWrapTenths(3599), 3599);
    EXPECT_EQ(HandleWrapTenths(-900), -900);
}

}  // namespace

}  // namespace handle_tools_test
