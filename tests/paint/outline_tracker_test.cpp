/*
 * Sends mouse events in window coordinates through the tool manager and checks the outline that
 * results. The fixture shows a 100 by 80 image in a 60 by 50 view and fills the paint ports with
 * functions that record what is drawn and carry out scrolls. Most tools run from press through
 * moves to release, while the polygon stays open over several clicks until a double click. A
 * finished outline is read from the point list and its bounds, and it also stays drawn on the
 * overlay. ToolTrackDrawOutline then draws it again, which must leave the overlay empty.
 */
#include "paint/outline_tracker.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "document/image_record.h"
#include "paint/point_list.h"
#include "paint/ports.h"
#include "paint/selection_tool_settings.h"
#include "paint/tool_manager.h"
#include "tests/support/fake_sinks.h"
#include "platform/memory_block.h"
#include "core/ui_state.h"

namespace outline_tracker_test {

namespace {

// The view's inverted drawing: what is drawn twice is gone again.
struct FakeOverlay {
    using Key = std::tuple<char, int, int, int, int>;
    // Holds just the shapes visible now, since an entry is erased as soon as its count reaches 2.
    std::map<Key, int> toggles;
    std::vector<Key> drawn;  // every call, in order

    // The key keeps the order of the coordinates. A line from a to b is therefore not erased by
    // one from b to a, and the tracker has to repeat its calls exactly.
    void Toggle(Key k)
    {
        drawn.push_back(k);
        if (++toggles[k] == 2)
            toggles.erase(k);
    }
    // Returns shapes in key order, not in the order drawn. An expected list of several shapes must
    // be sorted the same way.
    std::vector<Key> Shown() const
    {
        std::vector<Key> out;
        for (const auto& [k, n] : toggles)
            out.push_back(k);
        return out;
    }
};

FakeOverlay::Key Line(int x0, int y0, int x1, int y1) { return {'L', x0, y0, x1, y1}; }
// The kind letter keeps a rectangle and an ellipse with the same bounds from cancelling each
// other.
FakeOverlay::Key Box(char kind, int l, int t, int r, int b) { return {kind, l, t, r, b}; }

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ToolManagerResetForTests();
        TrackerResetForTests();
        SelToolResetSettings();
        image.width = 100;
        image.height = 80;
        view.image = &image;
        view.zoomNumerator = 1;
        view.zoomDenominator = 1;
        view.clientWidth = 60;
        view.clientHeight = 50;
        // As large as the client area and smaller than the image, which leaves 40 columns and 30
        // rows to scroll into.
        view.visible = {0, 0, 60, 50};
        PaintPorts& p = Paint();
        p.trackerXorLine = [this](ViewContext*, Point16 a, Point16 b, const Rect16*) {
            overlay.Toggle(Line(a.x, a.y, b.x, b.y));
        };
        p.trackerXorRectangle = [this](ViewContext*, Rect16 r) {
            overlay.Toggle(Box('R', r.left, r.top, r.right, r.bottom));
        };
        p.trackerXorEllipse = [this](ViewContext*, Rect16 r) {
            overlay.Toggle(Box('E', r.left, r.top, r.right, r.bottom));
        };
        // Moves the visible part for real, so the same window position means another image pixel
        // on the next event.
        p.trackerScrollBy = [this](ViewContext* v, int dx, int dy) {
            scrolls.push_back({dx, dy});
            v->visible.Offset(dx, dy);
        };
    }
    void TearDown() override
    {
        TrackerResetForTests();
        // The ports hold functions that capture this fixture, so they are emptied before it is
        // destroyed.
        Paint() = {};
        SelToolResetSettings();
        PointListRelease();
        ToolManagerResetForTests();
        // Needed after the test that makes a block request fail, which never turns the failure off
        // itself.
        BlockFailAfter(0);
    }

    void UseTool(std::int16_t kind) { ToolSetCurrent(kind, 0, nullptr); }
    // The result is 0 while all goes well, 1 when a gesture ends without an outline, and -1 when
    // the point list could not be had.
    std::int16_t Mouse(int code, int x, int y)
    {
        return ToolTrackMouse(&view, code, 0, Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
    }
    // The span is read only between lock and unlock; the tests get a copy they can keep.
    std::vector<Point16> Points()
    {
        PointListLock();
        std::span<const Point16> p = PointListPoints();
        std::vector<Point16> out(p.begin(), p.end());
        PointListUnlock();
        return out;
    }

    ImageRecord image{};
    ViewContext view{};
    FakeOverlay overlay;
    std::vector<std::pair<int, int>> scrolls;
    FakeMessageSink messages;
};

TEST_F(TrackerTest, PolygonCollectsVerticesDrawsItsRubberBandAndIsErasedByTheRedraw)
{
    UseTool(kOutlinePolygon);
    EXPECT_EQ(Mouse(kMousePress, 10, 10), 0);
    EXPECT_EQ(Mouse(kMouseRelease, 10, 10), 0);
    EXPECT_TRUE(TrackerIsTracking()) << "the polygon holds the list between clicks";
    // Each move erases the previous rubber band and draws a new one from the last vertex, so just
    // one line is visible however often the pointer moves.
    Mouse(kMouseMove, 20, 12);
    EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Line(10, 10, 20, 12)}));
    Mouse(kMouseMove, 30, 10);
    EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Line(10, 10, 30, 10)}));
    // The press turns the rubber band into a fixed edge, and the next band starts at 30,10.
    Mouse(kMousePress, 30, 10);
    Mouse(kMouseRelease, 30, 10);
    Mouse(kMouseMove, 30, 30);
    Mouse(kMousePress, 30, 30);
    Mouse(kMouseRelease, 30, 30);
    // The double click falls on the vertex just set and adds no fourth point.
    EXPECT_EQ(Mouse(kMouseDouble, 30, 30), 0);
    EXPECT_FALSE(TrackerIsTracking());
    EXPECT_EQ(TrackerOutlineType(), kOutlinePolygon);
    EXPECT_EQ(Points(), (std::vector<Point16>{{10, 10}, {30, 10}, {30, 30}}));
    // Right and bottom lie one past the last pixel: the largest coordinate is 30, the bound 31.
    EXPECT_EQ(PointListBounds(), (Rect16{10, 10, 31, 31}));
    // Two edges and the closing line are left on the view.
    EXPECT_EQ(overlay.Shown().size(), 3u);
    ToolTrackDrawOutline(&view);
    EXPECT_TRUE(overlay.Shown().empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TrackerTest, ConstrainedPolygonEdgesSnapToTheEightDirections)
{
    SelToolSetConstrain(kOutlinePolygon, 1);
    // Level edges keep the pointer's x and upright ones its y. Of the diagonals, up right and down
    // left keep x, while up left and down right keep y. From 50,50 the pointer 70,38 is 20 to the
    // right, so the end rises 20 to 70,30; the pointer 70,62 is 12 down, so the end moves 12
    // across to 62,62.
    const struct {
        int x, y;
        int ex, ey;
    } cases[] = {
        {70, 38, 70, 30},  // 31 degrees: the rising diagonal
        {70, 47, 70, 50},  // 9 degrees: level
        {52, 20, 50, 20},  // 86 degrees: upright
        {38, 30, 30, 30},  // 121 degrees: the other diagonal
        {30, 60, 30, 70},  // 207 degrees
        {60, 75, 50, 75},  // 292 degrees: upright
        {70, 62, 62, 62},  // 329 degrees
        {20, 52, 20, 50},  // 176 degrees: level
    };
    // The pointers reach x 70 and y 75, outside the usual client area, so it is widened to hold
    // them.
    view.clientWidth = 100;
    view.clientHeight = 80;
    for (const auto& c : cases) {
        overlay = {};
        UseTool(kOutlinePolygon);
        Mouse(kMousePress, 50, 50);
        Mouse(kMouseRelease, 50, 50);
        Mouse(kMouseMove, c.x, c.y);
        EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Line(50, 50, c.ex, c.ey)}))
            << "pointer " << c.x << "," << c.y;
        // Closes the polygon where it began, so that the next case starts with a new first vertex.
        Mouse(kMouseDouble, 50, 50);
        EXPECT_FALSE(TrackerIsTracking());
    }
}

TEST_F(TrackerTest, LineToolTakesPressAndRelease)
{
    UseTool(kOutlineLine);
    Mouse(kMousePress, 5, 6);
    Mouse(kMouseMove, 20, 20);  // moves are not the line's
    EXPECT_TRUE(overlay.Shown().empty());
    EXPECT_EQ(Mouse(kMouseRelease, 25, 16), 0);
    EXPECT_FALSE(TrackerIsTracking());
    EXPECT_EQ(Points(), (std::vector<Point16>{{5, 6}, {25, 16}}));
    EXPECT_EQ(TrackerOutlineType(), kOutlineLine);
    EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Line(5, 6, 25, 16)}));
    ToolTrackDrawOutline(&view);
    EXPECT_TRUE(overlay.Shown().empty()) << "a line has no closing edge";

    // Released outside the image: no line, and the next press starts afresh.
    Mouse(kMousePress, 5, 6);
    // Window point 58,45 is now image point 108,85, outside the 100 by 80 image.
    view.visible = {50, 40, 110, 90};
    EXPECT_EQ(Mouse(kMouseRelease, 58, 45), 1);
    EXPECT_FALSE(TrackerIsTracking());
    view.visible = {0, 0, 60, 50};
    Mouse(kMousePress, 7, 8);
    // Two pixels are enough for a line. The smallest size that boxes and lassos need does not
    // apply to it.
    EXPECT_EQ(Mouse(kMouseRelease, 9, 8), 0);
    EXPECT_EQ(Points(), (std::vector<Point16>{{7, 8}, {9, 8}}));
}

TEST_F(TrackerTest, AFullPolygonShowsItsStatusAndCloses)
{
    image.width = 200;
    image.height = 100;
    view.clientWidth = 200;
    view.clientHeight = 100;
    UseTool(kOutlinePolygon);
    // One click more than the list can hold. The points run along rows of 200, so 199,0 is
    // followed by 0,1 and no vertex repeats the one before.
    for (int n = 0; n <= kPointListCapacity; ++n) {
        Mouse(kMousePress, n % 200, n / 200);
        Mouse(kMouseRelease, n % 200, n / 200);
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, UiStatusErrorText(kStatusPointListFull, kStatusPointListFull));
    EXPECT_FALSE(TrackerIsTracking());
    EXPECT_EQ(TrackerOutlineType(), kOutlinePolygon);
    // The vertex that did not fit is dropped and the others are kept as a finished polygon.
    EXPECT_EQ(Points().size(), static_cast<std::size_t>(kPointListCapacity));
}

TEST_F(TrackerTest, ADoubleClickOutsideTheImageGivesThePolygonUp)
{
    UseTool(kOutlinePolygon);
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseRelease, 10, 10);
    Mouse(kMouseMove, 20, 20);
    view.visible = {50, 40, 110, 90};  // the image ends inside the window now
    EXPECT_EQ(Mouse(kMouseDouble, 58, 45), 1);
    EXPECT_FALSE(TrackerIsTracking());
    // The next press starts a new polygon.
    view.visible = {0, 0, 60, 50};
    Mouse(kMousePress, 3, 4);
    // Read while the new polygon is still open. A leftover 10,10 would show that giving up had not
    // emptied the list.
    EXPECT_EQ(Points(), (std::vector<Point16>{{3, 4}}));
}

TEST_F(TrackerTest, RectangleDragLeavesFourCornersAndItsBox)
{
    UseTool(kOutlineRectangle);
    Mouse(kMousePress, 40, 30);
    Mouse(kMouseMove, 20, 10);
    // Dragging up and to the left still gives an ordered box. The pressed pixel belongs to it, so
    // pressing at 40,30 gives right 41 and bottom 31.
    EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Box('R', 20, 10, 41, 31)}));
    EXPECT_EQ(Mouse(kMouseRelease, 10, 12), 0);
    EXPECT_EQ(TrackerOutlineType(), kOutlineRectangle);
    // The corners are pixels inside the box, clockwise from the top left, so they read 40 and 30
    // where the bounds read 41 and 31.
    EXPECT_EQ(Points(), (std::vector<Point16>{{10, 12}, {40, 12}, {40, 30}, {10, 30}}));
    EXPECT_EQ(PointListBounds(), (Rect16{10, 12, 41, 31}));
    EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Box('R', 10, 12, 41, 31)}));
    ToolTrackDrawOutline(&view);
    EXPECT_TRUE(overlay.Shown().empty());
}

TEST_F(TrackerTest, ABoxDraggedLessThanFourPixelsIsAClick)
{
    for (std::int16_t kind : {kOutlineRectangle, kOutlineEllipse}) {
        UseTool(kind);
        Mouse(kMousePress, 20, 20);
        Mouse(kMouseMove, 23, 23);
        // The tracker must also take back whatever box it drew during the move, as no outline
        // remains for a later redraw to erase.
        EXPECT_EQ(Mouse(kMouseRelease, 23, 23), 1) << kind;
        EXPECT_TRUE(overlay.Shown().empty()) << kind;
        EXPECT_TRUE(Points().empty()) << kind;
    }
    // Four pixels one way is a box.
    UseTool(kOutlineRectangle);
    Mouse(kMousePress, 20, 20);
    // Four across and one down passes, so it is enough for either side to reach four.
    EXPECT_EQ(Mouse(kMouseRelease, 24, 21), 0);
}

TEST_F(TrackerTest, PressingBeyondTheFrameSnapsTheBoxToTheImageEdge)
{
    view.clientWidth = 200;
    view.clientHeight = 150;
    view.visible = {-30, -30, 170, 120};  // the image lies 30 pixels into the window
    UseTool(kOutlineRectangle);
    Mouse(kMousePress, 10, 15);  // image (-20, -15): within the margin
    Mouse(kMouseMove, 70, 60);
    EXPECT_EQ(Mouse(kMouseRelease, 70, 60), 0);
    // The press is held at 0,0 and the release at window 70,60 is image 40,30, which the box
    // includes.
    EXPECT_EQ(PointListBounds(), (Rect16{0, 0, 41, 31}));
    // Beyond the far corner the box ends at the last pixel.
    Mouse(kMousePress, 140, 115);
    Mouse(kMouseRelease, 100, 90);
    // Window 140,115 is image 110,85 and is held at 99,79, while the release is image 70,60. Again
    // one past the last pixel gives 100 and 80.
    EXPECT_EQ(PointListBounds(), (Rect16{70, 60, 100, 80}));
}

TEST_F(TrackerTest, FixedSizeAndFixedRatioBoxes)
{
    view.clientWidth = 100;
    view.clientHeight = 80;
    view.visible = {0, 0, 100, 80};
    UseTool(kOutlineRectangle);
    SelToolSetSettings(SelToolRecord{kBoxModeFixedSize, 0, 0, 30, 20}, kOutlineRectangle);
    Mouse(kMousePress, 10, 10);
    // The box appears at its full size on the press. Its width is exactly the 30 asked for,
    // without the extra pixel a dragged box gets.
    EXPECT_EQ(overlay.Shown(), (std::vector<FakeOverlay::Key>{Box('R', 10, 10, 40, 30)}));
    Mouse(kMouseMove, 75, 65);  // moved back so that it ends inside the image
    EXPECT_EQ(Mouse(kMouseRelease, 75, 65), 0);
    // From 75,65 the box would end at 105,85, so it moves back by 5 both ways and keeps its size.
    EXPECT_EQ(PointListBounds(), (Rect16{70, 60, 100, 80}));
    // A fixed-size box is never a click.
    Mouse(kMousePress, 5, 5);
    EXPECT_EQ(Mouse(kMouseRelease, 5, 5), 0);

    overlay = {};
    SelToolSetSettings(SelToolRecord{kBoxModeFixedRatio, 200, 100}, kOutlineRectangle);
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseMove, 20, 40);  // the larger distance is the height: 30 high, 60 wide
    EXPECT_EQ(Mouse(kMouseRelease, 20, 40), 0);
    EXPECT_EQ(PointListBounds(), (Rect16{10, 10, 71, 41}));
    // Held inside the image, keeping the ratio.
    Mouse(kMousePress, 50, 10);
    EXPECT_EQ(Mouse(kMouseRelease, 59, 59), 0);
    // The height of 49 would ask for a width of 98, but only 49 columns remain up to the last one
    // at 99. The width becomes 49 and the height half of that, rounded down to 24, so the last row
    // is 34.
    EXPECT_EQ(PointListBounds(), (Rect16{50, 10, 100, 35}));
}

TEST_F(TrackerTest, EllipseOutlinesAreClosedSymmetricAndFillTheirBox)
{
    image.width = 300;
    image.height = 300;
    view.clientWidth = 300;
    view.clientHeight = 300;
    view.visible = {0, 0, 300, 300};
    // Corners to press and release, both part of the outline: 6 and 7 pixels across, a flat one, a
    // tall one, one just two pixels wide, and nearly the largest the image allows. The narrow one
    // still counts as a box because it is four pixels high.
    const Rect16 boxes[] = {{10, 10, 15, 15}, {10, 10, 16, 16}, {10, 10, 70, 20}, {10, 10, 20, 90},
                            {5, 5, 6, 9}, {0, 0, 299, 299}};
    UseTool(kOutlineEllipse);
    for (const Rect16& b : boxes) {
        SCOPED_TRACE(std::to_string(b.right) + "x" + std::to_string(b.bottom));
        overlay = {};
        Mouse(kMousePress, b.left, b.top);
        ASSERT_EQ(Mouse(kMouseRelease, b.right, b.bottom), 0);
        const std::vector<Point16> p = Points();
        ASSERT_GE(p.size(), 4u);
        EXPECT_EQ(PointListBounds(), (Rect16{b.left, b.top, static_cast<std::int16_t>(b.right + 1),
                                             static_cast<std::int16_t>(b.bottom + 1)}));
        for (std::size_t k = 0; k < p.size(); ++k) {
            // The index wraps, so the last point is compared with the first. The outline must not
            // repeat its starting point to close itself.
            const Point16 next = p[(k + 1) % p.size()];
            EXPECT_FALSE(p[k] == next) << "repeated point at " << k;
            // Mirror images are on the outline too.
            const Point16 mirrored{static_cast<std::int16_t>(b.left + b.right - p[k].x), p[k].y};
            EXPECT_NE(std::find(p.begin(), p.end(), mirrored), p.end());
            const Point16 flipped{p[k].x, static_cast<std::int16_t>(b.top + b.bottom - p[k].y)};
            EXPECT_NE(std::find(p.begin(), p.end(), flipped), p.end());
        }
        ToolTrackDrawOutline(&view);
        EXPECT_TRUE(overlay.Shown().empty());
    }
}

TEST_F(TrackerTest, AHugeEllipseStopsAtTheListsLimit)
{
    // Every quarter of this outline alone nears the limit; the mirrored
    // quarters must not run past the block.
    image.width = image.height = 12000;
    view.clientWidth = view.clientHeight = 12000;
    view.visible = {0, 0, 12000, 12000};
    UseTool(kOutlineEllipse);
    Mouse(kMousePress, 0, 0);
    ASSERT_EQ(Mouse(kMouseRelease, 11999, 11999), 0);
    EXPECT_EQ(Points().size(), static_cast<std::size_t>(kPointListCapacity));
    const Rect16 b = PointListBounds();
    // The cut outline need not reach each side of its box, so only the limits are checked. A stray
    // value from outside the list would break them.
    EXPECT_GE(b.left, 0);
    EXPECT_LE(b.right, 12000);
}

TEST_F(TrackerTest, FreehandClampsFollowsAndClosesItsOutline)
{
    UseTool(kOutlineLasso);
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseMove, 20, 10);
    Mouse(kMouseMove, 80, 30);  // beyond the client area: held at its last column
    Mouse(kMouseMove, 80, 30);  // no change, no point
    EXPECT_EQ(Mouse(kMouseRelease, 80, 30), 0);
    EXPECT_EQ(TrackerOutlineType(), kOutlineLasso);
    // The client area is 60 wide, so 80 is held at 59. The repeated move and the release at the
    // same place add nothing.
    EXPECT_EQ(Points(), (std::vector<Point16>{{10, 10}, {20, 10}, {59, 30}}));
    EXPECT_EQ(overlay.Shown().size(), 3u) << "two segments and the closing one";
    ToolTrackDrawOutline(&view);
    EXPECT_TRUE(overlay.Shown().empty());

    // A lasso that moved at most three pixels is a click; the wand's click is
    // its outline.
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseMove, 11, 10);
    Mouse(kMouseMove, 12, 11);
    EXPECT_EQ(Mouse(kMouseRelease, 12, 11), 1);
    UseTool(kOutlineWand);
    Mouse(kMousePress, 33, 22);
    // The same press and release that is a mere click for the lasso gives 0 here and leaves one
    // point.
    EXPECT_EQ(Mouse(kMouseRelease, 33, 22), 0);
    EXPECT_EQ(Points(), (std::vector<Point16>{{33, 22}}));
}

TEST_F(TrackerTest, ConstrainedLassoKeepsItsRowOrColumn)
{
    UseTool(kOutlineLasso);
    // The second value chooses the direction: with 0 the pointer 20,17 keeps the row of the press
    // and becomes 20,10, with 1 it keeps the column and becomes 10,17.
    SelToolSetSettings(SelToolRecord{1, 0}, kOutlineLasso);
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseMove, 20, 17);
    Mouse(kMouseRelease, 20, 17);
    EXPECT_EQ(Points(), (std::vector<Point16>{{10, 10}, {20, 10}}));
    SelToolSetSettings(SelToolRecord{1, 1}, kOutlineLasso);
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseMove, 20, 17);
    Mouse(kMouseRelease, 20, 17);
    EXPECT_EQ(Points(), (std::vector<Point16>{{10, 10}, {10, 17}}));
}

TEST_F(TrackerTest, TheViewScrollsTowardsAPointerBeyondItsEdge)
{
    EXPECT_FALSE(ToolPointNeedsScroll(&view, {30, 30}));
    EXPECT_FALSE(ToolPointNeedsScroll(&view, {-5, 30})) << "already at the left edge";
    EXPECT_TRUE(ToolPointNeedsScroll(&view, {70, 30}));
    EXPECT_TRUE(AutoScrollAtEdge(&view, {70, 60}));
    // The point is 10 past both edges of the view and there is image left on both sides, so one
    // call scrolls both ways.
    EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{10, 10}}));
    EXPECT_TRUE(AutoScrollAtEdge(&view, {-1, -1}));
    // One pixel outside is enough for a step of 10. There is room for it only because the call
    // before moved the view to 10,10.
    EXPECT_EQ(scrolls.back(), (std::pair<int, int>{-10, -10}));
    view.visible = {40, 30, 100, 80};  // the image ends at the view's edge
    EXPECT_FALSE(AutoScrollAtEdge(&view, {70, 60}));

    // A box dragged past the edge scrolls and follows.
    view.visible = {0, 0, 60, 50};
    scrolls.clear();
    UseTool(kOutlineRectangle);
    Mouse(kMousePress, 10, 10);
    Mouse(kMouseMove, 65, 20);
    Mouse(kMouseMove, 65, 20);  // the same point still scrolls
    EXPECT_EQ(scrolls.size(), 2u);
    Mouse(kMouseRelease, 65, 20);
    // Two scrolls moved the view 20 to the right, so window x 65 is image x 85 and the bound is
    // 86. The release adds no scroll, and the pressed corner stays at its image position.
    EXPECT_EQ(PointListBounds(), (Rect16{10, 10, 86, 21}));
}

TEST_F(TrackerTest, WindowAndImageCoordinatesAtOtherZooms)
{
    view.visible = {4, 6, 64, 56};
    view.zoomNumerator = 2;
    view.zoomDenominator = 1;
    // The visible origin counts in zoomed pixels and is added before scaling: (1 + 4) / 2 is 2.5
    // and becomes 3, (1 + 6) / 2 is 3.5 and becomes 4. Going back gives 3 * 2 - 4 = 2, so a round
    // trip may end one window pixel further on.
    EXPECT_EQ(TrackerWindowToImage(&view, {1, 1}), (Point16{3, 4})) << "rounded up";
    EXPECT_EQ(TrackerImageToWindow(&view, {3, 4}), (Point16{2, 2}));
    view.zoomNumerator = 1;
    view.zoomDenominator = 3;
    // At one third, (1 + 4) * 3 is 15 and (1 + 6) * 3 is 21. The way back rounds down: 16 / 3 is
    // 5, less the origin 4 gives 1.
    EXPECT_EQ(TrackerWindowToImage(&view, {1, 1}), (Point16{15, 21}));
    EXPECT_EQ(TrackerImageToWindow(&view, {16, 22}), (Point16{1, 1}));
}

TEST_F(TrackerTest, WithoutAPointListNothingIsTracked)
{
    UseTool(kOutlineLasso);
    // The next block request fails, which here is the one for the point list on the press.
    BlockFailAfter(1);
    EXPECT_EQ(Mouse(kMousePress, 10, 10), -1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, UiStatusErrorText(kStatusNoMemory, kStatusNoPointList));
    EXPECT_FALSE(TrackerIsTracking());
    EXPECT_EQ(Mouse(kMouseMove, 20, 20), 0);
    // Looks at every call rather than at what is visible, because a shape drawn and erased again
    // would leave the overlay empty as well.
    EXPECT_TRUE(overlay.drawn.empty());
}

}  // namespace

}  // namespace outline_tracker_test
