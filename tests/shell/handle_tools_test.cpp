#include "shell/handle_tools.h"

#include <gtest/gtest.h>

#include "document/image_record.h"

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

}  // namespace
