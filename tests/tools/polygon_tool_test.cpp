/*
 * Drives the polygon tool and the regular polygon tool through the calls a mouse drag makes,
 * Begin, Update and End, and checks the corners they hold and the lines left on the screen. A
 * polygon outlives one drag: each press and release adds a corner until DoubleClick ends it. The
 * options are global, so the tests start from OptionsInitDefaults. FakeFeedbackSurface lists in
 * onScreen what is drawn at that moment.
 */
#include "tools/polygon_tool.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/option_record.h"
#include "document/image_record.h"
#include "tests/tools/fake_feedback_surface.h"

namespace polygon_tool_test {

namespace {

using Shape = FakeFeedbackSurface::Shape;

// The zeroed visible rectangle and the 1:1 zoom make window and image coordinates equal, so window
// (10, 10) is image (10, 10) until a test moves the view.
ViewContext OneToOne()
{
    ViewContext v{};
    v.zoomNumerator = 1;
    v.zoomDenominator = 1;
    return v;
}

// End must answer 0 here, which means the polygon goes on; DoubleClick answers 1 when it is
// finished.
void Click(CPolygonTool& polygon, int x, int y)
{
    polygon.Begin(0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    EXPECT_EQ(polygon.End(0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)), 0);
}

TEST(PolygonTool, EachClickAddsACornerAndTheEdgesStayOnTheWindowUntilTheDoubleClick)
{
    OptionsInitDefaults();
    FakeFeedbackSurface screen;
    ViewContext view = OneToOne();
    CPolygonTool polygon(&view);
    Click(polygon, 10, 10);
    // A press elsewhere drags the next edge from the last corner.
    polygon.Begin(0, 0, 20, 30);
    polygon.Update(0, 0, 40, 10);
    // The edge starts at the corner (10, 10), not at the press (20, 30).
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'L', 10, 10, 40, 10, 1}}));
    EXPECT_EQ(polygon.End(0, 0, 40, 10), 0);
    Click(polygon, 40, 40);
    EXPECT_EQ(polygon.VertexCount(), 3);
    EXPECT_EQ(screen.onScreen, (std::vector<Shape>{{'L', 10, 10, 40, 10, 1}, {'L', 40, 10, 40, 40, 1}}));
    // A repaint takes the edges off and puts them back.
    polygon.Hide();
    EXPECT_TRUE(screen.onScreen.empty());
    // Hide is a toggle, so calls must come in pairs to leave the edges visible.
    polygon.Hide();
    EXPECT_EQ(screen.onScreen.size(), 2u);
    // The double click repeats the last corner, which is not added again, and
    // finishes the polygon (no image here: nothing to draw into).
    EXPECT_EQ(polygon.DoubleClick(0, 0, 40, 40), 1);
    EXPECT_EQ(polygon.VertexCount(), 3);
    EXPECT_TRUE(screen.onScreen.empty());
    EXPECT_EQ(polygon.ImageVertices(), (std::vector<Point16>{{10, 10}, {40, 10}, {40, 40}}));
}

TEST(PolygonTool, TheFiftyFirstCornerMakesRoomForTwentyFiveMoreAndKeepsThePlacedOnes)
{
    OptionsInitDefaults();
    ViewContext view = OneToOne();
    CPolygonTool polygon(&view);
    EXPECT_EQ(polygon.VertexCapacity(), static_cast<std::size_t>(kPolygonFirstCapacity));
    // The zigzag keeps neighbouring corners different, so that none counts as a repeat.
    for (int i = 0; i < 51; ++i)
        Click(polygon, i, (i % 2) * 10);
    EXPECT_EQ(polygon.VertexCount(), 51);
    EXPECT_EQ(polygon.VertexCapacity(), static_cast<std::size_t>(kPolygonFirstCapacity + kPolygonCapacityStep));
    for (int i = 0; i < 51; ++i)
        EXPECT_EQ(polygon.WindowVertices()[static_cast<std::size_t>(i)],
                  (Point16{static_cast<std::int16_t>(i), static_cast<std::int16_t>((i % 2) * 10)}));
}

TEST(PolygonTool, TheCornersAreKeptInTheImageAsPlacedEvenIfTheViewScrollsAfterwards)
{
    OptionsInitDefaults();
    ViewContext view = OneToOne();
    view.visible = Rect16{5, 7, 0, 0};
    CPolygonTool polygon(&view);
    Click(polygon, 10, 10);
    view.visible = Rect16{50, 70, 0, 0};
    Click(polygon, 30, 10);
    // 10 + 5 and 10 + 7 for the first click, 30 + 50 and 10 + 70 for the second: the scroll leaves
    // the first corner alone.
    EXPECT_EQ(polygon.ImageVertices(), (std::vector<Point16>{{15, 17}, {80, 80}}));
}

TEST(RegPolyTool, PressesAreIgnoredOutsideThreeToTenSides)
{
    for (int sides : {0, 2, 11, 15}) {
        OptionsInitDefaults();
        // The number of sides is stored from bit 10 of the option word upwards.
        OptionsGet()->regPolyOptions = static_cast<std::uint32_t>(sides) << 10;
        FakeFeedbackSurface screen;
        ViewContext view = OneToOne();
        CRegPolyTool poly(&view);
        poly.Begin(0, 0, 50, 50);
        EXPECT_FALSE(poly.IsActive()) << sides;
        EXPECT_TRUE(screen.onScreen.empty()) << sides;
    }
    OptionsInitDefaults();
}

TEST(RegPolyTool, TheCornersGoRoundTheCentreFromThePointerAndShiftPutsOneStraightAbove)
{
    OptionsInitDefaults();
    OptionsGet()->regPolyOptions = 6u << 10;
    FakeFeedbackSurface screen;
    ViewContext view = OneToOne();
    CRegPolyTool poly(&view);
    poly.Begin(0, 0, 100, 100);
    poly.Update(0, 0, 120, 100);
    ASSERT_EQ(poly.Sides(), 6);
    // Each offset is truncated after adding a half, so negative ones round up.
    const Point16 expected[6] = {{120, 100}, {110, 117}, {91, 117}, {81, 100}, {91, 84}, {110, 84}};
    // The radius is 20. Corner 1 has y offset 17.3, which gives 17; corner 4 has -17.3 + 0.5 =
    // -16.8, which gives -16 and so 84.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(poly.Vertex(i), expected[i]) << i;
    EXPECT_EQ(screen.onScreen.size(), 6u);
    // Shift: a corner at the pointer's distance straight above the centre.
    poly.Update(1, 0, 103, 96);
    // The pointer is 3 right and 4 up, a distance of 5, so the corner is at 100 - 5.
    EXPECT_EQ(poly.Vertex(0), (Point16{100, 95}));
    EXPECT_EQ(poly.End(1, 0, 103, 96), 0);
    EXPECT_TRUE(screen.onScreen.empty());
    // The right button keeps the centre for the next polygon.
    poly.Begin(0, 1, 130, 100);
    EXPECT_EQ(poly.CentreWindowPoint(), (Point16{100, 100}));
    (void)poly.End(0, 1, 130, 100);
    poly.Begin(0, 0, 130, 100);
    EXPECT_EQ(poly.CentreWindowPoint(), (Point16{130, 100}));
    (void)poly.End(0, 0, 130, 100);
    OptionsInitDefaults();
}

}  // namespace

}  // namespace polygon_tool_test
