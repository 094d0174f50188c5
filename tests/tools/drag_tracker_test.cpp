/*
 * Checks the drag tracker base on its own, for its flags and its mapping from window to image
 * points, and through a small rectangle tool that adds drawing. A press starts a drag, moves
 * update the tracked points and a release ends it, while the shown flag is kept apart from the
 * active one. Feedback is inverted onto the screen, so a shape is erased by drawing it again with
 * the same coordinates. For that reason the points last drawn are kept separately from the points
 * last tracked.
 */
#include "tools/drag_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "tests/tools/fake_feedback_surface.h"

namespace drag_tracker_test {

namespace {

// A rubber-band rectangle from the press point to the pointer, as a shape
// tool draws it: the base does the tracking, the tool the feedback.
class BandTracker final : public CDragTracker {
public:
    explicit BandTracker(ViewContext* view) : CDragTracker(view) {}
    // The erasing has to happen in this destructor: once the base destructor runs, virtual calls
    // no longer reach this class's DrawFeedback.
    ~BandTracker() override { Hide(); }

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override
    {
        // The flag is read before the base sets it, so that only the press that starts a drag sets
        // the anchor. Moving the anchor during a drag would make the next erase miss the rectangle
        // on the screen.
        const bool wasActive = IsActive();
        CDragTracker::Begin(constrain, alternate, x, y);
        if (!wasActive) {
            // The anchor must be set before the feedback is first drawn, since DrawFeedback uses
            // it as one corner.
            anchor_ = windowPoint_;
            MoveFeedbackToTracked();
        }
    }
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override
    {
        CDragTracker::Update(constrain, alternate, x, y);
        // The base tracks movement without a button too, so this check keeps a band from appearing
        // when no drag is on.
        if (IsActive())
            MoveFeedbackToTracked();
    }
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override
    {
        // The base answers nonzero only when a drag was on. A stray release therefore removes
        // nothing.
        const int finished = CDragTracker::End(constrain, alternate, x, y);
        if (finished)
            RemoveFeedback();
        return finished;
    }
    void DrawFeedback() override
    {
        // The far corner is the point last drawn and not the point last tracked. By the time of an
        // erase the base has already tracked the new position, and using that would leave the old
        // band behind. With no surface set, nothing is drawn.
        if (DragFeedbackSurface* s = DragTrackerSurface())
            s->XorRectangle(View(), anchor_.x, anchor_.y, drawnWindowPoint_.x, drawnWindowPoint_.y, feedbackPen_.x);
    }

private:
    // The corner that stays put during a drag, in window coordinates.
    Point16 anchor_;
};

ViewContext MakeView(int numerator, int denominator, int scrollX, int scrollY)
{
    ViewContext v{};
    v.zoomNumerator = static_cast<std::int16_t>(numerator);
    v.zoomDenominator = static_cast<std::int16_t>(denominator);
    // Only the left and top of the visible rectangle are set, as they serve as the scroll origin.
    v.visible = Rect16{static_cast<std::int16_t>(scrollX), static_cast<std::int16_t>(scrollY), 0, 0};
    return v;
}

TEST(DragTracker, StartsIdleWithUnitPenAndZeroPoints)
{
    ViewContext view = MakeView(1, 1, 0, 0);
    CDragTracker t(&view);
    EXPECT_FALSE(t.IsActive());
    EXPECT_FALSE(t.IsShown());
    EXPECT_EQ(t.FeedbackPen(), (Point16{1, 1}));
    for (const Point16& p : {t.WindowPoint(), t.ImagePoint(), t.DrawnWindowPoint(), t.DrawnImagePoint()})
        EXPECT_EQ(p, (Point16{0, 0}));
    EXPECT_EQ(t.View(), &view);
}

struct MapCase {
    const char* name;
    int n, d, sx, sy;
    std::int16_t x, y;
    Point16 image;
};

TEST(DragTracker, TrackMapsWindowToImageTruncatingTowardZero)
{
    // The expected point is (window + scroll) * d / n on each axis. At 2:1 with scroll 10, window
    // 5 gives 15 / 2 = 7. At 3:1, -8 + 4 = -4 gives -1 and not -2. In the last case 20000 * 3 =
    // 60000 does not fit in 16 bits, although the result 15000 does.
    const MapCase cases[] = {
        {"one to one", 1, 1, 0, 0, 5, 7, {5, 7}},
        {"zoomed in 2:1", 2, 1, 0, 0, 5, 5, {2, 2}},
        {"zoomed out 1:2", 1, 2, 0, 0, 5, 5, {10, 10}},
        {"negative sum truncates toward zero", 2, 1, 0, 0, -3, -3, {-1, -1}},
        {"scroll origin added before zoom", 2, 1, 10, 20, 5, 5, {7, 12}},
        {"scroll at 3:1", 3, 1, 4, 0, -8, 8, {-1, 2}},
        {"zoomed out 1:4 with scroll", 1, 4, 3, 1, 2, -2, {20, -4}},
        {"32-bit product kept before division", 4, 3, 10000, 0, 10000, 0, {15000, 0}},
    };
    for (const MapCase& c : cases) {
        ViewContext view = MakeView(c.n, c.d, c.sx, c.sy);
        CDragTracker t(&view);
        const std::int16_t answered = t.Track(c.x, c.y);
        EXPECT_EQ(t.WindowPoint(), (Point16{c.x, c.y})) << c.name;
        EXPECT_EQ(t.ImagePoint(), c.image) << c.name;
        // Track answers the y of the image point it has just worked out.
        EXPECT_EQ(answered, c.image.y) << c.name;
    }
}

TEST(DragTracker, BrokenZoomMapsOneToOneInsteadOfDividingByZero)
{
    // The numerator is the divisor of the mapping. When it is 0 the scroll origin is left out as
    // well: (3, 4) stays (3, 4) and does not become (8, 9). A null view is handled the same way.
    ViewContext view = MakeView(0, 1, 5, 5);
    CDragTracker t(&view);
    t.Track(3, 4);
    EXPECT_EQ(t.ImagePoint(), (Point16{3, 4}));
    CDragTracker noView(nullptr);
    noView.Track(-2, 9);
    EXPECT_EQ(noView.ImagePoint(), (Point16{-2, 9}));
}

TEST(DragTracker, ButtonStatesFollowTheActiveFlag)
{
    ViewContext view = MakeView(1, 1, 0, 0);
    CDragTracker t(&view);

    // A release without a press finishes nothing and tracks nothing.
    EXPECT_EQ(t.End(0, 0, 9, 9), 0);
    EXPECT_EQ(t.WindowPoint(), (Point16{0, 0}));

    t.Begin(0, 0, 3, 4);
    EXPECT_TRUE(t.IsActive());
    EXPECT_EQ(t.WindowPoint(), (Point16{3, 4}));

    // A second press during the drag is ignored, point included.
    t.Begin(1, 1, 50, 60);
    EXPECT_EQ(t.WindowPoint(), (Point16{3, 4}));

    // Movement is tracked with or without a button.
    t.Update(0, 0, 6, 7);
    EXPECT_EQ(t.ImagePoint(), (Point16{6, 7}));

    // A double click during the drag does not finish and does not track.
    EXPECT_EQ(t.DoubleClick(0, 0, 8, 8), 0);
    EXPECT_EQ(t.WindowPoint(), (Point16{6, 7}));

    EXPECT_EQ(t.End(1, 0, 10, 11), 1);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(t.WindowPoint(), (Point16{10, 11}));

    t.Update(0, 0, 12, 13);
    EXPECT_EQ(t.WindowPoint(), (Point16{12, 13}));

    // After the release a double click finishes and tracks.
    EXPECT_EQ(t.DoubleClick(0, 0, 20, 21), 1);
    EXPECT_EQ(t.WindowPoint(), (Point16{20, 21}));
    // The double click finished without starting a drag, so the release after it has nothing to
    // end.
    EXPECT_EQ(t.End(0, 0, 30, 30), 0);
}

TEST(DragTracker, ShownIsIndependentOfActive)
{
    ViewContext view = MakeView(1, 1, 0, 0);
    CDragTracker t(&view);
    // Showing sets the flag even though the base has nothing to draw, and the press and release
    // below leave it alone.
    t.Show();
    EXPECT_TRUE(t.IsShown());
    t.Begin(0, 0, 1, 1);
    t.End(0, 0, 2, 2);
    EXPECT_TRUE(t.IsShown());
    t.Hide();  // the base draws nothing and keeps the flag
    EXPECT_TRUE(t.IsShown());
    t.Unshow();
    EXPECT_FALSE(t.IsShown());
}

TEST(DragTracker, RubberBandFollowsThePointerAndLeavesNothingBehind)
{
    FakeFeedbackSurface surface;
    ViewContext view = MakeView(2, 1, 0, 0);
    {
        BandTracker t(&view);
        t.Begin(0, 0, 10, 10);
        EXPECT_TRUE(t.IsShown());
        ASSERT_EQ(surface.onScreen.size(), 1u);
        t.Update(0, 0, 20, 14);
        t.Update(0, 0, 25, 30);
        // Two moves still leave one shape, which shows that each move erased the old band before
        // drawing the new one.
        ASSERT_EQ(surface.onScreen.size(), 1u);
        EXPECT_EQ(surface.onScreen[0], (FakeFeedbackSurface::Shape{'R', 10, 10, 25, 30, 1}));
        EXPECT_EQ(t.DrawnWindowPoint(), (Point16{25, 30}));
        // At 2:1 the window point (25, 30) is the image point (12, 15), with 12.5 truncated.
        EXPECT_EQ(t.DrawnImagePoint(), (Point16{12, 15}));

        // The band painter erases before a band and redraws after it.
        t.Hide();
        EXPECT_TRUE(surface.onScreen.empty());
        EXPECT_TRUE(t.IsShown());
        t.Hide();
        EXPECT_EQ(surface.onScreen.size(), 1u);

        // The release is at (26, 31) while the band was last drawn to (25, 30). The screen only
        // comes out empty if the erase uses the drawn point.
        EXPECT_EQ(t.End(0, 0, 26, 31), 1);
        EXPECT_TRUE(surface.onScreen.empty());
        EXPECT_FALSE(t.IsShown());
    }
    // The destructor of a hidden tracker draws nothing more.
    EXPECT_TRUE(surface.onScreen.empty());
}

TEST(DragTracker, DestroyingATrackerMidDragErasesItsFeedback)
{
    FakeFeedbackSurface surface;
    ViewContext view = MakeView(1, 1, 0, 0);
    {
        BandTracker t(&view);
        t.Begin(0, 0, 1, 2);
        t.Update(0, 0, 5, 6);
        ASSERT_EQ(surface.onScreen.size(), 1u);
    }
    EXPECT_TRUE(surface.onScreen.empty());
}

TEST(DragTracker, FeedbackWithoutASurfaceDrawsNothing)
{
    // A fake screen puts the previous surface back when it is destroyed, so none may be left over
    // from an earlier test.
    ASSERT_EQ(DragTrackerSurface(), nullptr);
    ViewContext view = MakeView(1, 1, 0, 0);
    BandTracker t(&view);
    t.Begin(0, 0, 1, 1);
    t.Update(0, 0, 4, 4);
    // The shown flag follows the calls and not the drawing, so it is set here without a surface.
    EXPECT_TRUE(t.IsShown());
    EXPECT_EQ(t.End(0, 0, 4, 4), 1);
}

}  // namespace

}  // namespace drag_tracker_test
