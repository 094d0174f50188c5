/*
 * Drives the curve tool through press, move and release against a fake screen that inverts, then
 * checks the tool's state, its handle points and the shapes left on the screen. The tests reset
 * the shared options first and create the screen before the tool, so the screen is still there for
 * whatever the tool draws while being destroyed. The view is 1:1 throughout, which lets window
 * positions and handle points be compared as the same numbers.
 */
#include "tools/curve_tool.h"

#include <gtest/gtest.h>

#include "core/option_record.h"
#include "document/image_record.h"
#include "tests/tools/fake_feedback_surface.h"

namespace curve_tool_test {

namespace {

ViewContext OneToOne()
{
    ViewContext v{};
    v.zoomNumerator = 1;
    v.zoomDenominator = 1;
    return v;
}

// A curve dragged from start to end, released.
void DragLine(CCurveTool& curve, Point16 start, Point16 end)
{
    // The move to the end point comes before the release at that same point, as in a real drag.
    // The result of the release is dropped, because callers read the outcome from CurrentState.
    curve.Begin(0, 0, start.x, start.y);
    curve.Update(0, 0, end.x, end.y);
    (void)curve.End(0, 0, end.x, end.y);
}

TEST(CurveTool, ALineLongerThanFourPixelsOnOneAxisBecomesACurveWithControlsAtTheThirds)
{
    OptionsInitDefaults();
    struct Case {
        const char* what;
        Point16 end;
        bool curve;
        Point16 first, second;
    };
    // The limit applies to each axis and not to the distance: 4 by 4 is over 5 pixels long and
    // still a click, while 5 by 0 is a curve. The controls are start + d / 3 and start + 2 * d /
    // 3, truncated. For d = 5 that gives 1 and 3, so the doubling comes before the division. For d
    // = -10 it gives -3 and -6, hence 97 and 94.
    const Case cases[] = {
        {"4 by 4 stays a click", {104, 104}, false, {}, {}},
        {"5 to the right", {105, 100}, true, {101, 100}, {103, 100}},
        {"10 to the right", {110, 100}, true, {103, 100}, {106, 100}},
        {"10 to the left truncates toward the start", {90, 100}, true, {97, 100}, {94, 100}},
        {"diagonal", {130, 70}, true, {110, 90}, {120, 80}},
    };
    for (const Case& c : cases) {
        FakeFeedbackSurface screen;
        ViewContext view = OneToOne();
        CCurveTool curve(&view);
        DragLine(curve, Point16{100, 100}, c.end);
        EXPECT_EQ(curve.CurrentState(), c.curve ? CCurveTool::kCurveShown : CCurveTool::kNoCurve) << c.what;
        // A click must leave no shape and no shown flag, and it has no curve whose handles could
        // be checked.
        if (!c.curve) {
            EXPECT_TRUE(screen.onScreen.empty()) << c.what;
            EXPECT_FALSE(curve.IsShown()) << c.what;
            continue;
        }
        EXPECT_EQ(curve.HandlePoint(CCurveTool::kStart), (Point16{100, 100})) << c.what;
        EXPECT_EQ(curve.HandlePoint(CCurveTool::kEnd), c.end) << c.what;
        EXPECT_EQ(curve.HandlePoint(CCurveTool::kFirstControl), c.first) << c.what;
        EXPECT_EQ(curve.HandlePoint(CCurveTool::kSecondControl), c.second) << c.what;
        // The curve shows with its four handles: squares at the ends, circles
        // at the controls.
        const int squares = static_cast<int>(std::count_if(screen.onScreen.begin(), screen.onScreen.end(),
                                                           [](const auto& s) { return s.kind == 'R'; }));
        const int circles = static_cast<int>(std::count_if(screen.onScreen.begin(), screen.onScreen.end(),
                                                           [](const auto& s) { return s.kind == 'E'; }));
        EXPECT_EQ(squares, 2) << c.what;
        EXPECT_EQ(circles, 2) << c.what;
        // A handle reaches four pixels to each side of its point, so the start at (100, 100) is
        // the square from 96 to 104.
        EXPECT_TRUE(std::find(screen.onScreen.begin(), screen.onScreen.end(),
                              FakeFeedbackSurface::Shape{'R', 96, 96, 104, 104, 1}) != screen.onScreen.end())
            << c.what;
        // Taking the feedback off leaves nothing behind.
        curve.Hide();
        EXPECT_TRUE(screen.onScreen.empty()) << c.what;
        // Feedback is drawn by inverting, so a second Hide puts back what the first took off. The
        // screen and the shown flag agree again before Unshow.
        curve.Hide();
        curve.Unshow();
    }
}

TEST(CurveTool, APressWithinAHandlePicksItAndTheStartWinsOverTheEnd)
{
    OptionsInitDefaults();
    struct Case {
        const char* what;
        Point16 press;
        CCurveTool::State picked;
    };
    // The handles: start (100, 100), end (110, 100), controls (103, 100) and (106, 100).
    const Case cases[] = {
        {"four before the start", {96, 96}, CCurveTool::kDraggingStart},
        {"overlapping start and first control: the start", {102, 100}, CCurveTool::kDraggingStart},
        {"three after the start", {103, 103}, CCurveTool::kDraggingStart},
        {"the end beyond the start's reach", {113, 103}, CCurveTool::kDraggingEnd},
        {"below the handles' reach", {100, 104}, CCurveTool::kDraggingLine},
        {"four after the end misses", {114, 100}, CCurveTool::kDraggingLine},
    };
    for (const Case& c : cases) {
        FakeFeedbackSurface screen;
        ViewContext view = OneToOne();
        CCurveTool curve(&view);
        DragLine(curve, Point16{100, 100}, Point16{110, 100});
        curve.Begin(0, 0, c.press.x, c.press.y);
        EXPECT_EQ(curve.CurrentState(), c.picked) << c.what;
        (void)curve.End(0, 0, c.press.x, c.press.y);
    }
}

TEST(CurveTool, DraggingAHandleBendsTheCurveAndKeepsTheGrabOffset)
{
    OptionsInitDefaults();
    FakeFeedbackSurface screen;
    ViewContext view = OneToOne();
    CCurveTool curve(&view);
    DragLine(curve, Point16{100, 100}, Point16{160, 100});
    // The second control is at (140, 100): grab it two pixels off its centre.
    curve.Begin(0, 0, 142, 101);
    // The positions below only make sense if this handle was picked, so the test stops here
    // otherwise.
    ASSERT_EQ(curve.CurrentState(), CCurveTool::kDraggingSecondControl);
    curve.Update(0, 0, 152, 61);
    // The press was off the control by (2, 1), and that offset is taken from each later position:
    // (152, 61) gives (150, 60). Without it the handle would jump to the pointer.
    EXPECT_EQ(curve.HandlePoint(CCurveTool::kSecondControl), (Point16{150, 60}));
    // Releasing a handle answers 0, because the curve stays on the screen for more editing.
    EXPECT_EQ(curve.End(0, 0, 152, 61), 0);
    EXPECT_EQ(curve.CurrentState(), CCurveTool::kCurveShown);
    EXPECT_TRUE(std::find(screen.onScreen.begin(), screen.onScreen.end(),
                          FakeFeedbackSurface::Shape{'E', 146, 56, 154, 64, 1}) != screen.onScreen.end());
    curve.Hide();
    EXPECT_TRUE(screen.onScreen.empty());
    curve.Hide();
}

TEST(CurveTool, WithContinueModeEveryCurveStartsAtTheFirstPress)
{
    OptionsInitDefaults();
    // This bit turns on continue mode. The options are shared between tests, which is why the
    // defaults are put back at the end.
    OptionsGet()->curveRectOptions = 1u << 11;
    FakeFeedbackSurface screen;
    ViewContext view = OneToOne();
    {
        CCurveTool curve(&view);
        DragLine(curve, Point16{10, 10}, Point16{50, 10});
        // A press away from the handles puts the curve in (no image here) and
        // starts the next line at the first press point.
        curve.Begin(0, 0, 80, 80);
        EXPECT_EQ(curve.CurrentState(), CCurveTool::kDraggingLine);
        EXPECT_EQ(curve.StartWindowPoint(), (Point16{10, 10}));
        // The new line is the only shape left, so the earlier curve and its four handles have been
        // erased.
        EXPECT_EQ(screen.onScreen, (std::vector<FakeFeedbackSurface::Shape>{{'L', 10, 10, 80, 80, 1}}));
        (void)curve.End(0, 0, 80, 80);
    }
    // The tool going away takes its feedback with it.
    EXPECT_TRUE(screen.onScreen.empty());
    OptionsInitDefaults();
}

}  // namespace

}  // namespace curve_tool_test
