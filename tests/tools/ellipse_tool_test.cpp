#include "tools/ellipse_tool.h"

#include <gtest/gtest.h>

#include "core/option_record.h"
#include "document/image_record.h"
#include "tests/tools/fake_feedback_surface.h"

namespace ellipse_tool_test {

namespace {

using Shape = FakeFeedbackSurface::Shape;

TEST(EllipseTool, ThePressIsTheCentreAndShiftMakesACircle)
{
    OptionsInitDefaults();
    FakeFeedbackSurface screen;
    ViewContext view{};
    view.zoomNumerator = 2;  // 2:1, so image points are half the window's
    view.zoomDenominator = 1;
    CEllipseTool ellipse(&view);
    ellipse.Begin(0, 0, 100, 100);
    ellipse.Update(0, 0, 80, 130);
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'E', 80, 70, 120, 130, 1}}));
    // Shift: r = round(sqrt(20^2 + 30^2)) = 36 on both axes.
    ellipse.Update(1, 0, 80, 130);
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'E', 64, 64, 136, 136, 1}}));
    EXPECT_EQ(ellipse.End(1, 0, 80, 130), 0);
    EXPECT_TRUE(screen.onScreen.empty());
    EXPECT_EQ(ellipse.FinalImageBox(), (Rect16{32, 32, 68, 68}));
    // The right button draws around the same centre; the left starts anew.
    ellipse.Begin(0, 1, 10, 10);
    EXPECT_EQ(ellipse.CentreWindowPoint(), (Point16{100, 100}));
    (void)ellipse.End(0, 1, 10, 10);
    ellipse.Begin(0, 0, 10, 10);
    EXPECT_EQ(ellipse.CentreWindowPoint(), (Point16{10, 10}));
    (void)ellipse.End(0, 0, 10, 10);
}

}  // namespace

}  // namespace ellipse_tool_test
