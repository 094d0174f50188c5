/*
 * Checks the line tool on two levels: the plain geometry functions for angle, length and snapping,
 * and a whole drag through CLineTool. A drag goes Begin, then Update, then End, and the fake
 * surface lists what is on screen after a step, so the rubber band can be compared exactly. The
 * options are shared by all tests, so the drag tests set them before they build a tool.
 */
#include "tools/line_tool.h"

#include <gtest/gtest.h>

#include "core/option_record.h"
#include "document/image_record.h"
#include "tests/tools/fake_feedback_surface.h"

namespace line_tool_test {

namespace {

using Shape = FakeFeedbackSurface::Shape;

// A 1:1 zoom lets window points and image points be written with the same numbers in the
// expectations.
ViewContext OneToOne()
{
    ViewContext v{};
    v.zoomNumerator = 1;
    v.zoomDenominator = 1;
    return v;
}

TEST(LineTool, TheStatusAngleReadsCounterClockwiseFromTheRightWith360ForStraightRight)
{
    struct Case {
        const char* what;
        Point16 end;
        double angle;
    };
    // Image y grows downward, so an end at (0, -10) is straight up and reads 90. Straight right
    // reads 360, not 0.
    const Case cases[] = {
        {"straight right", {10, 0}, 360.0}, {"straight up", {0, -10}, 90.0},  {"straight left", {-10, 0}, 180.0},
        {"straight down", {0, 10}, 270.0},  {"up and right", {10, -10}, 45.0}, {"down and right", {10, 10}, 315.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ShapeLineAngle(Point16{0, 0}, c.end), c.angle, 1e-9) << c.what;
    EXPECT_NEAR(ShapeLineLength(Point16{1, 2}, Point16{4, 6}), 5.0, 1e-12);
}

TEST(LineTool, ShiftSnapsTheEndToTheNearestOfEightDirections)
{
    const Point16 s{100, 100};
    struct Case {
        const char* what;
        Point16 end, snapped;
    };
    // On a diagonal the longer of the two distances is kept. At 30 degrees the end is 100 across
    // and 57 up, so it snaps to 100 and 100, giving (200, 0).
    const Case cases[] = {
        {"20 degrees: horizontal", {200, 64}, {200, 100}},
        {"30 degrees: up the diagonal", {200, 43}, {200, 0}},
        {"80 degrees: vertical", {110, 0}, {100, 0}},
        {"120 degrees: up-left diagonal", {50, 14}, {14, 14}},
        {"190 degrees: horizontal", {0, 118}, {0, 100}},
        {"220 degrees: down-left diagonal", {20, 167}, {20, 180}},
        {"260 degrees: vertical", {90, 200}, {100, 200}},
        {"300 degrees: down-right diagonal", {150, 187}, {187, 187}},
        {"350 degrees: horizontal", {200, 118}, {200, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShapeSnapLine(s, c.end), c.snapped) << c.what;
}

TEST(LineTool, TheRubberBandFollowsTheDragAndIsGoneAfterTheRelease)
{
    OptionsInitDefaults();
    FakeFeedbackSurface screen;
    ViewContext view = OneToOne();
    CLineTool line(&view);
    line.Begin(0, 0, 10, 20);
    line.Update(0, 0, 40, 25);
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'L', 10, 20, 40, 25, 1}}));
    // Shift at 30 degrees snaps to 45.
    line.Update(1, 0, 40, 3);
    // The drag is 30 across and 17 up from (10, 20). The diagonal keeps the 30, so the end is (40,
    // -10).
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'L', 10, 20, 40, -10, 1}}));
    EXPECT_EQ(line.End(1, 0, 40, 3), 0);
    EXPECT_TRUE(screen.onScreen.empty());
    EXPECT_EQ(line.EndImagePoint(), (Point16{40, -10}));
}

TEST(LineTool, LaterLinesStartAtThePressTheLastEndWithTheRightButtonOrTheFirstPointInFanMode)
{
    struct Case {
        const char* what;
        bool fan;
        int alternate;
        Point16 secondStart;
    };
    const Case cases[] = {
        {"a new line at the press", false, 0, {70, 80}},
        {"the right button goes on from the last end", false, 1, {30, 40}},
        {"fan mode keeps the first press point", true, 0, {10, 20}},
        {"fan mode wins over the right button", true, 1, {10, 20}},
    };
    for (const Case& c : cases) {
        OptionsInitDefaults();
        // Bit 11 of the line options turns on fan mode.
        OptionsGet()->lineOptions = c.fan ? 1u << 11 : 0u;
        FakeFeedbackSurface screen;
        ViewContext view = OneToOne();
        CLineTool line(&view);
        line.Begin(0, 0, 10, 20);
        line.Update(0, 0, 30, 40);
        (void)line.End(0, 0, 30, 40);
        // The first line ran from (10, 20) to (30, 40), so the three possible starts of this
        // second line are all different points.
        line.Begin(0, c.alternate, 70, 80);
        EXPECT_EQ(line.StartWindowPoint(), c.secondStart) << c.what;
        EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'L', c.secondStart.x, c.secondStart.y, 70, 80, 1}})) << c.what;
    }
    // Takes the fan bit out of the shared options again before another test runs.
    OptionsInitDefaults();
}

}  // namespace

}  // namespace line_tool_test
