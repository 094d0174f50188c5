/*
 * Checks the rectangle tool from both ends: the drag, with its outline on the screen and its final
 * corner, and RectangleDescribe, which turns the option word, the two panel colours and the
 * image's resolution into the ShapeDescription that gets drawn. The option setters change global
 * state, so the defaults are set again around the cases.
 */
#include "tools/rectangle_tool.h"

#include <gtest/gtest.h>

#include "core/option_record.h"
#include "document/image_record.h"
#include "tests/tools/fake_feedback_surface.h"
#include "tools/shape_rasterizer.h"

namespace rectangle_tool_test {

namespace {

using Shape = FakeFeedbackSurface::Shape;

TEST(RectangleTool, ShiftMakesASquareOnTheShorterSide)
{
    OptionsInitDefaults();
    FakeFeedbackSurface screen;
    ViewContext view{};
    view.zoomNumerator = 1;
    view.zoomDenominator = 1;
    CRectangleTool rect(&view);
    rect.Begin(0, 0, 50, 50);
    rect.Update(1, 0, 80, 40);
    // The drag spans 30 across and 10 up. The shorter side, 10, is used for both and each keeps
    // its direction, which gives (60, 40).
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'R', 50, 50, 60, 40, 1}}));
    // Without an image the release only ends the drag.
    EXPECT_EQ(rect.End(1, 0, 80, 40), 1);
    EXPECT_TRUE(screen.onScreen.empty());
    EXPECT_EQ(rect.FinalImagePoint(), (Point16{60, 40}));
}

TEST(RectangleTool, TheDescriptionTakesThePanelsBitsAndTheFillModesGradient)
{
    OptionsInitDefaults();
    const std::uint8_t fore[4] = {1, 2, 3, 0}, back[4] = {7, 8, 9, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    struct Case {
        const char* what;
        std::uint32_t mode;
        int fill, outline;
        std::int32_t gradient;
    };
    const Case cases[] = {
        {"plain fill", 0, 1, 0, kShapeGradientNone},
        {"blend across", 1, 1, 1, kShapeGradientLeftToRight},
        {"blend down", 2, 0, 1, kShapeGradientTopToBottom},
        {"blend box", 3, 1, 0, kShapeGradientBox},
        {"pattern: no gradient", 4, 1, 1, kShapeGradientNone},
    };
    for (const Case& c : cases) {
        ImageRecord image{};
        image.imageType = kImageTypeRgb;
        image.resolutionX = 144;
        // The word holds the pen width in pixels from bit 12, fill at bit 20, outline at bit 21
        // and the fill mode from bit 22.
        const std::uint32_t word = (5u << 12) | (static_cast<std::uint32_t>(c.fill) << 20) |
                                   (static_cast<std::uint32_t>(c.outline) << 21) | (c.mode << 22);
        ShapeDescription d;
        // The bounds go in with their corners swapped and must come out in order.
        RectangleDescribe(&image, Rect16{30, 40, 10, 20}, word, 70, d);
        EXPECT_EQ(d.kind, kShapeRectangle) << c.what;
        EXPECT_EQ(d.bounds, (Rect16{10, 20, 30, 40})) << c.what;
        // Pens are in 1/720 inch: 5 x 720 / 144 = 25.
        EXPECT_EQ(d.penWidth, 25) << c.what;  // 5 pixels at 144 dpi
        EXPECT_EQ(d.nibShape, kNibSquare) << c.what;
        EXPECT_EQ(d.fill, c.fill) << c.what;
        EXPECT_EQ(d.outline, c.outline) << c.what;
        EXPECT_EQ(d.gradientMode, c.gradient) << c.what;
        EXPECT_EQ(d.colour1[2], 3) << c.what;
        EXPECT_EQ(d.colour2[0], 7) << c.what;
        // Without a gradient these two fields are left unchecked. With one, its colour is the
        // foreground, whose second byte is 2.
        if (c.gradient != kShapeGradientNone) {
            EXPECT_EQ(d.gradientParameter, 70) << c.what;
            EXPECT_EQ(d.gradientColour[1], 2) << c.what;
        }
    }
    OptionsInitDefaults();
}

}  // namespace

}  // namespace rectangle_tool_test
