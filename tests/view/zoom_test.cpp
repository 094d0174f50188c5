/*
 * Checks the zoom code through a view over a made-up image: which ratios are allowed, how one
 * ratio steps to the next, and what applying a ratio does to the zoomed size and the visible
 * rectangle. The fixture resets the zoom state and installs its own hooks, so the screen width
 * comes from a global that tests may change and change notices land in a list they can count. Pure
 * calculations run from tables of cases, while the tool, menu and preset tests call the entry
 * points and read the view back. The dialog's stored ratio outlives a call, so tests that use it
 * depend on the order of their steps.
 */
#include "view/zoom.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "document/image_record.h"
#include "document/selection_mask.h"
#include "tests/view/fake_screen.h"
#include "view/display_device.h"
#include "view/ports.h"

namespace zoom_test {

namespace {

constexpr int kPress = 513;  // a plain press: zoom in
// Read by the hook at the moment of the call, so a test can change the width between two steps
// without installing the hook again.
int g_screenWidth = 800;
int ScreenWidthForTest() { return g_screenWidth; }
// One entry is added for each notice, so the size gives the number of notices and the pointer
// shows which view was named.
std::vector<ViewContext*> g_changed;
void RecordImageChanged(ViewContext* view) { g_changed.push_back(view); }

// Holds the image and the view as members, so the pointer from the view to the image stays valid
// when both are filled in again by Setup.
class ZoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZoomResetForTests();
        g_screenWidth = 800;
        g_changed.clear();
        // The hooks are shared by the whole view layer. They are emptied before two are set, so a
        // hook installed by an earlier test cannot answer in this one.
        auto& hooks = ViewLayer().zoom;
        hooks = {};
        hooks.imageChanged = RecordImageChanged;
        hooks.screenWidth = ScreenWidthForTest;
        Setup(400, 300, 200, 100);
    }
    void TearDown() override { ZoomResetForTests(); }

    // An image of width x height in a client area of clientW x clientH at 1 : 1.
    void Setup(int width, int height, int clientW, int clientH)
    {
        // Image and view are both cleared first, because table tests call Setup repeatedly and a
        // ratio, mode or rectangle from the last case would otherwise leak into the next.
        image = ImageRecord{};
        image.width = static_cast<std::uint16_t>(width);
        image.height = static_cast<std::uint16_t>(height);
        view = ViewContext{};
        view.image = &image;
        view.frame = Rect16{0, 0, static_cast<std::int16_t>(clientW), static_cast<std::int16_t>(clientH)};
        view.zoomNumerator = 1;
        view.zoomDenominator = 1;
        // In this view the client size is the zoomed size of the image, not that of the window;
        // the window is in frame. At 1 : 1 it equals the image, and a 400 pixel wide image at 2 :
        // 1 makes it 800.
        view.clientWidth = static_cast<std::uint16_t>(width);
        view.clientHeight = static_cast<std::uint16_t>(height);
        // The visible part cannot be larger than the image: 100 x 80 in a 200 x 100 window shows
        // 0, 0, 100, 80, while 400 x 300 shows 0, 0, 200, 100.
        view.visible = Rect16{0, 0, static_cast<std::int16_t>(std::min(width, clientW)),
                              static_cast<std::int16_t>(std::min(height, clientH))};
        view.displayMode = 135;
    }
    // Changes the ratio alone. The zoomed size and the visible rectangle stay as they were, which
    // is enough for tests of the ratio; those that check geometry go through ApplyZoom or a
    // command.
    void SetRatio(int num, int den)
    {
        view.zoomNumerator = static_cast<std::int16_t>(num);
        view.zoomDenominator = static_cast<std::int16_t>(den);
    }
    ZoomRatio Ratio() const { return {view.zoomNumerator, view.zoomDenominator}; }

    ImageRecord image{};
    ViewContext view{};
};

void ExpectRect(const Rect16& r, int left, int top, int right, int bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

// ---- limits ---------------------------------------------------------------------

TEST_F(ZoomTest, RatioLimitsAndZoomedSizes)
{
    // The ratio must lie between 1 : 32 and 16 : 1 by value, so 32 : 2 passes and 33 : 2 does not.
    // The zoomed side may reach 32767: 2047 x 16 is 32752 and passes, 2048 x 16 is 32768 and is
    // refused. In the enlargements 21 : 2 of 1600, the product 33600 is refused although the
    // zoomed side would be 16800. For reductions the zoomed side counts: 65535 at 2 : 3 is 43690,
    // at 1 : 3 it is 21845.
    struct Case {
        int width, height, num, den, invalid;
    } cases[] = {
        {100, 100, 16, 1, 0},   {100, 100, 17, 1, 1},   {100, 100, 32, 2, 0},   {100, 100, 33, 2, 1},
        {100, 100, 1, 32, 0},   {100, 100, 1, 33, 1},   {100, 100, 2, 64, 0},   {100, 100, 2, 65, 1},
        {100, 100, 0, 1, 1},    {100, 100, 1, 0, 1},    {100, 100, -2, -1, 1},  {100, 100, 3, 2, 0},
        {2500, 10, 16, 1, 1},   {2500, 10, 13, 1, 0},   {2047, 10, 16, 1, 0},   {2048, 10, 16, 1, 1},
        {10, 2048, 16, 1, 1},   {32767, 32767, 1, 1, 0}, {32767, 1, 2, 1, 1},
        // Enlargements are judged by num x side, not by the zoomed side.
        {1600, 10, 21, 2, 1},   {1100, 10, 30, 2, 1},   {1000, 10, 30, 2, 0},
        // Sides above the zoomed limit need a reduction.
        {40000, 10, 1, 1, 1},   {40000, 10, 1, 2, 0},   {10, 65535, 1, 1, 1},   {10, 65535, 1, 2, 0},
        {65535, 10, 2, 3, 1},   {65535, 10, 1, 3, 0},
    };
    for (const Case& c : cases) {
        Setup(c.width, c.height, 200, 100);
        EXPECT_EQ(ZoomRatioInvalid(&view, c.num, c.den), c.invalid)
            << c.width << "x" << c.height << " at " << c.num << ":" << c.den;
    }
}

// ---- level table and zoom index -----------------------------------------------------

TEST_F(ZoomTest, LevelOfRatio)
{
    // Levels go by value, so 3 : 9 has the level of 1 : 3. Level 0 means that no level has this
    // ratio, as for 5 : 1, and it is also the answer for zero and negative terms.
    struct Case {
        int num, den, level;
    } cases[] = {
        {2, 2, 7},  {1, 1, 7},  {5, 1, 0},  {1, 32, 1}, {1, 16, 2}, {1, 8, 3},  {1, 4, 4},  {1, 3, 5},
        {3, 9, 5},  {1, 2, 6},  {2, 64, 1}, {2, 1, 8},  {3, 1, 9},  {4, 1, 10}, {6, 1, 11}, {12, 2, 11},
        {8, 1, 12}, {10, 1, 13}, {20, 2, 13}, {16, 1, 14}, {32, 2, 14}, {1, 5, 0}, {3, 2, 0}, {1, 64, 0},
        {32, 1, 0}, {0, 0, 0},  {0, 1, 0},  {-1, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoomLevelOfRatio(c.num, c.den), c.level) << c.num << ":" << c.den;
}

TEST_F(ZoomTest, EveryLevelNamesItsOwnRatio)
{
    // Listed from the smallest to the largest ratio. Levels count from 1, hence the index level -
    // 1 below; 1 : 1 is level 7.
    const ZoomRatio expected[] = {{1, 32}, {1, 16}, {1, 8}, {1, 4}, {1, 3}, {1, 2}, {1, 1},
                                  {2, 1},  {3, 1},  {4, 1}, {6, 1}, {8, 1}, {10, 1}, {16, 1}};
    for (int level = kZoomFirstLevel; level <= kZoomLastLevel; ++level) {
        ZoomRatio r{0, 0};
        ASSERT_TRUE(ZoomRatioOfLevel(level, &r));
        EXPECT_EQ(r, expected[level - 1]) << level;
        // The two lookups must be inverses of each other, or a view set from a level would be
        // shown under another one.
        EXPECT_EQ(ZoomLevelOfRatio(r.num, r.den), level);
    }
    // A level outside the table must leave the output alone, so it starts with a value that no
    // level has.
    ZoomRatio untouched{9, 9};
    EXPECT_FALSE(ZoomRatioOfLevel(0, &untouched));
    EXPECT_FALSE(ZoomRatioOfLevel(15, &untouched));
    EXPECT_EQ(untouched, (ZoomRatio{9, 9}));
}

TEST_F(ZoomTest, ZoomIndex)
{
    // Index 0 is 1 : 1, 1 to 4 are the doublings up to 16 : 1, and 5 and 6 are 1 : 2 and 1 : 4.
    // The remaining ratios share 7, even those with a level of their own such as 3 : 1 and 1 : 8.
    struct Case {
        int num, den, index;
    } cases[] = {{1, 1, 0}, {2, 1, 1}, {4, 1, 2}, {8, 1, 3}, {16, 1, 4}, {1, 2, 5}, {1, 4, 6},
                 {3, 1, 7}, {1, 8, 7}, {1, 32, 7}, {3, 2, 7}, {6, 1, 7}, {1, 3, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(ZoomIndexOf(c.num, c.den), c.index) << c.num << ":" << c.den;
}

// ---- steps ------------------------------------------------------------------------

struct StepCase {
    int num, den, code;
    int screen;  // width for the doubling cap
    int newNum, newDen;  // 0, 0: no change
};

// Sets the ratio anew for each case, so the cases do not depend on their order. The view is passed
// separately because it is a protected member of the fixture, which a free function cannot reach.
void RunSteps(ZoomTest* t, ViewContext& view, const std::vector<StepCase>& cases, bool doubling)
{
    (void)t;
    for (const StepCase& c : cases) {
        g_screenWidth = c.screen;
        view.zoomNumerator = static_cast<std::int16_t>(c.num);
        view.zoomDenominator = static_cast<std::int16_t>(c.den);
        // No step can produce -5, so finding it afterwards proves that a refused step wrote
        // nothing to its outputs.
        std::int16_t num = -5, den = -5;
        const int changed = ZoomStep(&view, c.code, &num, &den, doubling);
        // Placed before the checks, so that a failure in either branch names the ratio, code and
        // screen of its case.
        SCOPED_TRACE(::testing::Message() << c.num << ":" << c.den << " code " << c.code << " screen " << c.screen);
        if (c.newNum == 0) {
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(num, -5);
            EXPECT_EQ(den, -5);
        } else {
            EXPECT_EQ(changed, 1);
            EXPECT_EQ(num, c.newNum);
            EXPECT_EQ(den, c.newDen);
        }
    }
}

TEST_F(ZoomTest, UnitSteps)
{
    // The image is small enough that its size refuses nothing: 16 x 100 is 1600. The steps stop at
    // the ratio limits alone.
    Setup(100, 100, 200, 100);
    // Unit steps change the numerator by one above 1 : 1 and the denominator by one below it. A
    // fraction goes to a whole ratio: 3 : 2 steps in to 2 : 1 and out to 1 : 1, 2 : 3 steps in to
    // 1 : 1 and out to 1 : 2. Actual size at 1 : 1 and an unknown code report no change.
    RunSteps(this, view,
             {
                 {3, 1, kZoomCmdOut, 800, 2, 1},   {2, 1, kZoomCmdOut, 800, 1, 1},   {1, 1, kZoomCmdOut, 800, 1, 2},
                 {1, 2, kZoomCmdOut, 800, 1, 3},   {1, 31, kZoomCmdOut, 800, 1, 32}, {1, 32, kZoomCmdOut, 800, 0, 0},
                 {16, 1, kZoomCmdOut, 800, 15, 1}, {3, 2, kZoomCmdOut, 800, 1, 1},   {2, 3, kZoomCmdOut, 800, 1, 2},
                 {1, 3, kZoomCmdIn, 800, 1, 2},    {1, 2, kZoomCmdIn, 800, 1, 1},    {1, 1, kZoomCmdIn, 800, 2, 1},
                 {15, 1, kZoomCmdIn, 800, 16, 1},  {16, 1, kZoomCmdIn, 800, 0, 0},   {1, 32, kZoomCmdIn, 800, 1, 31},
                 {3, 2, kZoomCmdIn, 800, 2, 1},    {2, 3, kZoomCmdIn, 800, 1, 1},    {1, 1, kZoomCmdActual, 800, 0, 0},
                 {4, 1, kZoomCmdActual, 800, 1, 1}, {1, 7, kZoomCmdActual, 800, 1, 1}, {1, 1, 1234, 800, 0, 0},
             },
             false);
}

// A fit keeps the window's and the image's widths; the steps go from the
// ratio that shows: 80 : 80 is 1 : 1, 40 : 120 is 1 : 3.
TEST_F(ZoomTest, UnitStepsFromAFitsRatioStepFromTheRatioShown)
{
    Setup(120, 40, 80, 40);
    // 79 : 120 has no common factor and lies between 1 : 2 and 1 : 1, so it steps to one or the
    // other. Taken as plain numbers, 80 : 80 would step in to 81 and be refused.
    RunSteps(this, view,
             {
                 {80, 80, kZoomCmdIn, 800, 2, 1},  {80, 80, kZoomCmdOut, 800, 1, 2}, {40, 120, kZoomCmdIn, 800, 1, 2},
                 {40, 120, kZoomCmdOut, 800, 1, 4}, {79, 120, kZoomCmdIn, 800, 1, 1}, {79, 120, kZoomCmdOut, 800, 1, 2},
                 {80, 80, kZoomCmdActual, 800, 0, 0},
             },
             false);
    // The shown ratio is the stored one in lowest terms. A zero numerator counts as 1 : 1, and so
    // does a missing view.
    for (const auto& [num, den, shown] : {std::tuple{80, 80, ZoomRatio{1, 1}}, std::tuple{40, 120, ZoomRatio{1, 3}},
                                          std::tuple{79, 120, ZoomRatio{79, 120}}, std::tuple{0, 5, ZoomRatio{1, 1}}}) {
        SetRatio(num, den);
        EXPECT_EQ(ZoomShownRatio(&view), shown) << num << ":" << den;
    }
    EXPECT_EQ(ZoomShownRatio(nullptr), (ZoomRatio{1, 1}));
}

TEST_F(ZoomTest, DoublingSteps)
{
    Setup(100, 100, 200, 100);
    // Doubling halves or doubles one term with integer division, so 3 : 1 goes out to 1 : 1 and 1
    // : 5 goes in to 1 : 2. Doubling 10 : 1 would give 20, which is held at 16. On the 1280 screen
    // a step out may not pass 1 : 8, while 1024 still allows 1 : 16.
    RunSteps(this, view,
             {
                 {1, 1, kZoomCmdOut, 800, 1, 2},   {1, 2, kZoomCmdOut, 800, 1, 4},   {1, 4, kZoomCmdOut, 800, 1, 8},
                 {1, 8, kZoomCmdOut, 800, 1, 16},  {1, 16, kZoomCmdOut, 800, 1, 32}, {1, 32, kZoomCmdOut, 800, 0, 0},
                 {1, 4, kZoomCmdOut, 1280, 1, 8},  {1, 8, kZoomCmdOut, 1280, 0, 0},  {1, 8, kZoomCmdOut, 1024, 1, 16},
                 // A view reduced further by the menus is not zoomed back in by the tool.
                 {1, 16, kZoomCmdOut, 1280, 0, 0}, {1, 3, kZoomCmdOut, 1280, 1, 6},  {2, 3, kZoomCmdOut, 800, 1, 3},
                 {3, 1, kZoomCmdOut, 800, 1, 1},   {16, 1, kZoomCmdOut, 800, 8, 1},  {6, 1, kZoomCmdOut, 800, 3, 1},
                 // 3 : 2 halves to 0 : 1; it goes to 1 : 1 instead.
                 {3, 2, kZoomCmdOut, 800, 1, 1},
                 {1, 1, kZoomCmdIn, 800, 2, 1},    {2, 1, kZoomCmdIn, 800, 4, 1},    {8, 1, kZoomCmdIn, 800, 16, 1},
                 {16, 1, kZoomCmdIn, 800, 0, 0},   {3, 1, kZoomCmdIn, 800, 6, 1},    {10, 1, kZoomCmdIn, 800, 16, 1},
                 {3, 2, kZoomCmdIn, 800, 2, 1},    {1, 32, kZoomCmdIn, 800, 1, 16},  {1, 3, kZoomCmdIn, 800, 1, 1},
                 {1, 5, kZoomCmdIn, 800, 1, 2},    {2, 3, kZoomCmdIn, 800, 1, 1},    {1, 4, kZoomCmdActual, 800, 1, 1},
             },
             true);
}

TEST_F(ZoomTest, StepsRefuseRatiosTheImageCannotTake)
{
    Setup(2500, 100, 200, 100);
    // A step that is too large is refused, not shortened. 8 : 1 would go to 16 : 1, and 16 x 2500
    // is 40000, above 32767; the step does not settle for 13 : 1, which would fit. From 4 : 1 the
    // result is 20000 wide.
    RunSteps(this, view,
             {{8, 1, kZoomCmdIn, 800, 0, 0}, {12, 1, kZoomCmdIn, 800, 0, 0}, {4, 1, kZoomCmdIn, 800, 8, 1}}, true);
    // Unit steps get closer to the limit: 13 x 2500 is 32500 and fits, 14 x 2500 is 35000 and does
    // not.
    RunSteps(this, view, {{12, 1, kZoomCmdIn, 800, 13, 1}, {13, 1, kZoomCmdIn, 800, 0, 0}}, false);
    Setup(40000, 100, 200, 100);
    // A side of 40000 needs a reduction, so 1 : 1 is refused by both ways of reaching it, a step
    // in and the actual-size command.
    RunSteps(this, view, {{1, 2, kZoomCmdIn, 800, 0, 0}, {1, 2, kZoomCmdActual, 800, 0, 0}}, false);
}

TEST_F(ZoomTest, MenuSequencesStopAtTheLimits)
{
    Setup(100, 80, 200, 100);
    SetRatio(3, 1);
    std::vector<ZoomRatio> seen;
    // The loop ends because a refused command returns 0. If the limit were missed, it would go on
    // or collect ratios the expected list lacks.
    while (ZoomCommand(&view, kZoomCmdOut))
        seen.push_back(Ratio());
    std::vector<ZoomRatio> expected{{2, 1}, {1, 1}};
    for (int d = 2; d <= 32; ++d)
        expected.push_back({1, static_cast<std::int16_t>(d)});
    EXPECT_EQ(seen, expected);

    SetRatio(1, 3);
    seen.clear();
    while (ZoomCommand(&view, kZoomCmdIn))
        seen.push_back(Ratio());
    expected = {{1, 2}, {1, 1}};
    for (int n = 2; n <= 16; ++n)
        expected.push_back({static_cast<std::int16_t>(n), 1});
    EXPECT_EQ(seen, expected);
}

TEST_F(ZoomTest, ToolSequencesDependOnTheScreenWidth)
{
    for (int screen : {800, 1280}) {
        Setup(100, 80, 200, 100);
        g_screenWidth = screen;
        std::vector<ZoomRatio> seen;
        // Point 0, 0 lies inside the image at every ratio of the sequence, so the loop stops at a
        // ratio limit and not at a missed click.
        while (ZoomAtPoint(&view, kZoomRequestOut, 0, 0))
            seen.push_back(Ratio());
        std::vector<ZoomRatio> expected{{1, 2}, {1, 4}, {1, 8}};
        if (screen <= kZoomWideScreen)
            expected.insert(expected.end(), {{1, 16}, {1, 32}});
        EXPECT_EQ(seen, expected) << screen;
    }
    // The screen width is still 1280 here from the last pass, which shows that the wide screen
    // limits zooming out but not zooming in.
    Setup(100, 80, 200, 100);
    std::vector<ZoomRatio> seen;
    while (ZoomAtPoint(&view, kPress, 0, 0))
        seen.push_back(Ratio());
    EXPECT_EQ(seen, (std::vector<ZoomRatio>{{2, 1}, {4, 1}, {8, 1}, {16, 1}}));
}

// ---- applying a ratio -------------------------------------------------------------

TEST_F(ZoomTest, ApplyCentresAndClampsTheVisibleRectangle)
{
    // x and y are image coordinates. The point is scaled and half the window taken off: 200 x 2 -
    // 100 is 300 across and 150 x 2 - 50 is 250 down in the first case. A negative origin becomes
    // 0, and a rectangle past the far edge is pushed back, so 680 becomes 600 in an 800 wide
    // picture.
    struct Case {
        const char* what;
        int width, height, startNum;
        int x, y, num, den;
        int zoomedW, zoomedH, index;
        int left, top, right, bottom;
    } cases[] = {
        {"centred", 400, 300, 1, 200, 150, 2, 1, 800, 600, 1, 300, 250, 500, 350},
        {"right and bottom edges", 400, 300, 1, 390, 290, 2, 1, 800, 600, 1, 600, 500, 800, 600},
        {"top left corner", 400, 300, 1, 3, 2, 8, 1, 3200, 2400, 3, 0, 0, 200, 100},
        {"image smaller than the client", 50, 40, 1, 25, 20, 1, 1, 50, 40, 0, 0, 0, 50, 40},
        {"reduced", 4000, 3000, 1, 2000, 1500, 1, 4, 1000, 750, 6, 400, 325, 600, 425},
        {"origin on multiples of 4", 400, 300, 1, 101, 77, 4, 1, 1600, 1200, 2, 304, 256, 504, 356},
        // The overshoot is rounded with the ratio that was in force.
        {"overshoot by the old numerator", 400, 300, 2, 395, 10, 3, 1, 1200, 900, 7, 1001, 0, 1200, 100},
        // The mask does not round to multiples of 3: it only clears bit 1.
        {"fractional", 400, 300, 1, 200, 150, 3, 2, 600, 450, 7, 200, 173, 400, 273},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setup(c.width, c.height, 200, 100);
        SetRatio(c.startNum, 1);
        // Both fit bits are set beforehand, so the check for plain 135 at the end proves that
        // applying a ratio ends a fit.
        view.displayMode = 0x6000 | 135;
        ApplyZoom(&view, c.x, c.y, c.num, c.den);
        EXPECT_EQ(view.clientWidth, c.zoomedW);
        EXPECT_EQ(view.clientHeight, c.zoomedH);
        EXPECT_EQ(view.zoomCode, c.index);
        EXPECT_EQ(Ratio(), (ZoomRatio{static_cast<std::int16_t>(c.num), static_cast<std::int16_t>(c.den)}));
        ExpectRect(view.visible, c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(view.displayMode, 135);
    }
}

TEST_F(ZoomTest, ApplyKeepsZoomedSidesWithinSixteenBits)
{
    // Called directly with a ratio the checks would refuse: no side wraps.
    Setup(30000, 20000, 200, 100);
    ApplyZoom(&view, 29999, 19999, 2, 1);
    EXPECT_EQ(view.clientWidth, kZoomMaxZoomedSize);
    EXPECT_EQ(view.clientHeight, kZoomMaxZoomedSize);
    // The doubled sides of 60000 and 40000 are held at 32767. The rectangle is then pushed back
    // inside them: 32767 - 200 is 32567 and 32767 - 100 is 32667.
    ExpectRect(view.visible, 32567, 32667, 32767, 32767);
}

// ---- the zoom tool --------------------------------------------------------------------

TEST_F(ZoomTest, ToolClickOutsideTheImageDoesNothing)
{
    // The image is smaller than the window, so 150, 10 and 10, 90 are inside the window but to the
    // right of the image and below it.
    Setup(100, 80, 200, 100);
    const ViewContext before = view;
    EXPECT_EQ(ZoomAtPoint(&view, kPress, 150, 10), 0);
    EXPECT_EQ(ZoomAtPoint(&view, kPress, 10, 90), 0);
    EXPECT_EQ(ZoomAtPoint(&view, kZoomRequestOut, 150, 10), 0);
    EXPECT_EQ(Ratio(), (ZoomRatio{before.zoomNumerator, before.zoomDenominator}));
    ExpectRect(view.visible, 0, 0, 100, 80);
    EXPECT_TRUE(g_changed.empty());
}

TEST_F(ZoomTest, ToolClickInsideTheImage)
{
    Setup(100, 80, 200, 100);
    view.displayMode = 0x4000 | 135;
    EXPECT_EQ(ZoomAtPoint(&view, kPress, 30, 20), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{2, 1}));
    EXPECT_EQ(view.clientWidth, 200);
    EXPECT_EQ(view.clientHeight, 160);
    // The point 30, 20 becomes 60, 40, less than half the window, so the origin is held at 0, 0.
    // The zoomed image is 200 x 160 and now fills the window.
    ExpectRect(view.visible, 0, 0, 200, 100);
    EXPECT_EQ(view.displayMode, 135);
    ASSERT_EQ(g_changed.size(), 1u);
    EXPECT_EQ(g_changed[0], &view);
}

TEST_F(ZoomTest, ToolPointIsRoundedUp)
{
    // At 2 : 1 scrolled to 301, window column 0 is zoomed column 301: image
    // column 151 rounded up (150 truncated).
    Setup(400, 300, 200, 100);
    ApplyZoom(&view, 200, 0, 2, 1);
    // The odd scroll position is set by hand, because at 2 : 1 ApplyZoom leaves an even origin and
    // the rounding could not be seen.
    view.visible = Rect16{301, 0, 501, 100};
    EXPECT_EQ(ZoomStepAtPoint(&view, kPress, 0, 0), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{4, 1}));
    // 151 x 4 - 100 is 504. Had the point been truncated to 150, the origin would be 500.
    ExpectRect(view.visible, 504, 0, 704, 100);
    EXPECT_TRUE(g_changed.empty());  // the point form tells nobody
}

TEST_F(ZoomTest, ToolActualSizeAndReset)
{
    Setup(400, 300, 200, 100);
    ApplyZoom(&view, 100, 100, 3, 1);
    // Across, 100 x 3 - 100 is 200. Down, 100 x 3 - 50 is 250, and the mask for numerator 3 clears
    // bit 1, which leaves 248.
    ExpectRect(view.visible, 200, 248, 400, 348);
    EXPECT_EQ(ZoomAtPoint(&view, kZoomRequestActual, 0, 0), 1);  // image point (67, 83)
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    // The origin 200, 248 divided by 3 and rounded up gives the point 67, 83. Taking off half the
    // window gives -33, held at 0, and 33.
    ExpectRect(view.visible, 0, 33, 200, 133);

    ApplyZoom(&view, 100, 100, 3, 1);
    view.displayMode = 0x2000 | 135;
    g_changed.clear();
    // Unlike the actual-size request, a reset does not centre on a point: it sets the ratio, the
    // sizes and the index and keeps the visible rectangle.
    EXPECT_EQ(ZoomAtPoint(&view, kZoomRequestReset, 0, 0), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    EXPECT_EQ(view.zoomCode, 0);
    EXPECT_EQ(view.clientWidth, 400);
    EXPECT_EQ(view.clientHeight, 300);
    ExpectRect(view.visible, 200, 248, 400, 348);  // left where it was
    EXPECT_EQ(view.displayMode, 135);
    EXPECT_EQ(g_changed.size(), 1u);
    // At 1 : 1 there is nothing to reset, so both forms return 0 and send no notice; the count
    // stays at 1.
    EXPECT_EQ(ZoomAtPoint(&view, kZoomRequestReset, 0, 0), 0);
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdReset), 0);
    EXPECT_EQ(g_changed.size(), 1u);

    ApplyZoom(&view, 100, 100, 1, 4);
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdReset), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
}

// ---- commands ---------------------------------------------------------------------------

TEST_F(ZoomTest, CommandsCentreOnTheMiddleOfTheVisibleRectangle)
{
    Setup(400, 300, 200, 100);
    view.visible = Rect16{100, 50, 300, 150};
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdIn), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{2, 1}));
    // The middle of the visible part is 200, 100. At 2 : 1 that is 400, 200, and half the window
    // less is 300, 150. The step out reverses this exactly, so the view does not drift.
    ExpectRect(view.visible, 300, 150, 500, 250);
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdOut), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    ExpectRect(view.visible, 100, 50, 300, 150);
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdOut), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 2}));
    EXPECT_EQ(view.clientWidth, 200);
    EXPECT_EQ(view.clientHeight, 150);
    // At 1 : 2 the middle falls on 100, 50, which puts the origin at 0, 0.
    ExpectRect(view.visible, 0, 0, 200, 100);
    EXPECT_EQ(g_changed.size(), 3u);
    EXPECT_EQ(ZoomCommand(&view, 9999), 0);
    EXPECT_EQ(ZoomCommand(nullptr, kZoomCmdIn), 0);
    EXPECT_EQ(g_changed.size(), 3u);
}

TEST_F(ZoomTest, CommandWithTheCentreOutsideTheImageDoesNothing)
{
    Setup(100, 80, 200, 100);
    // The middle of this rectangle is 400, 50, beyond the 100 columns of the image, so the command
    // has no image point to centre on.
    view.visible = Rect16{300, 0, 500, 100};
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdIn), 0);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    EXPECT_TRUE(g_changed.empty());
}

TEST_F(ZoomTest, FittedViewStepsFromItsRatioAndLeavesTheFit)
{
    Setup(1000, 600, 300, 180);
    // 3 : 10 is the fit of 1000 x 600 into 300 x 180. The fit bit is set afterwards, since
    // applying a ratio clears it.
    ApplyZoom(&view, 0, 0, 3, 10);
    view.displayMode = 0x4000 | 135;
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdIn), 1);
    // The step expected from 3 : 10 is 1 : 2; it passes over 1 : 3, although that is the nearer of
    // the two.
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 2}));
    EXPECT_EQ(view.displayMode, 135);
}

// ---- presets and the dialog ratio ---------------------------------------------------------

TEST_F(ZoomTest, PresetsApplyTheirRatio)
{
    for (int level = kZoomFirstLevel; level <= kZoomLastLevel; ++level) {
        Setup(100, 100, 200, 100);
        ZoomRatio r;
        ASSERT_TRUE(ZoomRatioOfLevel(level, &r));
        // Level 7 is 1 : 1, the ratio already in force, and still reports 1; the dialog command,
        // by contrast, returns 0 when nothing would change.
        EXPECT_EQ(ZoomPreset(&view, level), 1) << level;
        EXPECT_EQ(Ratio(), r) << level;
        EXPECT_EQ(ZoomGetDialogRatio(), r);
        EXPECT_EQ(view.clientWidth, 100 * r.num / r.den);
    }
    Setup(100, 100, 200, 100);
    for (int level : {0, -1, 15, 5434}) {
        EXPECT_EQ(ZoomPreset(&view, level), 0) << level;
        EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    }
    EXPECT_EQ(ZoomPreset(nullptr, 7), 0);
}

TEST_F(ZoomTest, PresetTooLargeForTheImageIsRefused)
{
    Setup(2500, 100, 200, 100);
    g_changed.clear();
    EXPECT_EQ(ZoomPreset(&view, 14), 0);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    EXPECT_TRUE(g_changed.empty());
    // The refused preset has still stored its ratio for the dialog, while the view kept 1 : 1. The
    // ratio is remembered whether or not the image can take it.
    EXPECT_EQ(ZoomGetDialogRatio(), (ZoomRatio{16, 1}));
    EXPECT_EQ(ZoomPreset(&view, 13), 1);  // 10 x 2500 fits
    EXPECT_EQ(Ratio(), (ZoomRatio{10, 1}));
    EXPECT_EQ(view.clientWidth, 25000);
}

TEST_F(ZoomTest, DialogRatioCommand)
{
    ZoomSetDialogRatio({5, 1});
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdDialog), 1);
    EXPECT_EQ(Ratio(), (ZoomRatio{5, 1}));
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdDialog), 0);  // already in force
    // 1 : 40 is below the limit of 1 : 32 and 0 : 1 is no ratio. Both can be stored, and both are
    // refused when the command applies them, so the view keeps 5 : 1.
    ZoomSetDialogRatio({1, 40});
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdDialog), 0);
    ZoomSetDialogRatio({0, 1});
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdDialog), 0);
    EXPECT_EQ(Ratio(), (ZoomRatio{5, 1}));
}

TEST_F(ZoomTest, DialogStartsFromTheViewsRatio)
{
    // The dialog offers a whole factor up to 16, so 1 : 32 starts at 16, and so does 300 : 6000,
    // which is 1 : 20. A half rounds up: 600 : 900 is a reduction by 1.5 and starts at 2. 700 :
    // 800 rounds to a factor of 1, which is offered as an enlargement. With 0x4000 the start is an
    // enlargement by 1 for the same 300 : 6000.
    struct Case {
        int num, den;
        std::uint16_t mode;
        bool enlarge;
        int value;
    } cases[] = {
        {3, 1, 135, true, 3},     {1, 1, 135, true, 1},    {1, 4, 135, false, 4},     {16, 1, 135, true, 16},
        {300, 6000, 0x4000, true, 1}, {300, 6000, 0x2000, false, 16}, {1, 32, 135, false, 16},
        // Fitted to the width: the nearest whole factor of the ratio shown.
        {800, 2400, 0x2000, false, 3}, {480, 2400, 0x2000, false, 5}, {479, 2400, 0x2000, false, 5},
        {800, 800, 0x2000, true, 1},  {600, 900, 0x2000, false, 2},  {700, 800, 0x2000, true, 1},
        {3, 2, 135, true, 2},
    };
    for (const Case& c : cases) {
        SetRatio(c.num, c.den);
        view.displayMode = c.mode;
        const ZoomDialogStart s = ZoomDialogStartFor(&view);
        EXPECT_EQ(s.enlarge, c.enlarge) << c.num << ":" << c.den;
        EXPECT_EQ(s.value, c.value) << c.num << ":" << c.den;
    }
}

TEST_F(ZoomTest, TypedRatios)
{
    // Typed values run from 1 to 16 in both directions. A reduction by 32 is refused here although
    // the level table has 1 : 32.
    struct Case {
        bool enlarge;
        int value;
        bool accepted;
        ZoomRatio ratio;
    } cases[] = {
        {true, 1, true, {1, 1}},   {true, 7, true, {7, 1}},    {true, 16, true, {16, 1}}, {false, 2, true, {1, 2}},
        {false, 16, true, {1, 16}}, {true, 0, false, {}},      {false, 0, false, {}},     {true, 17, false, {}},
        {false, 32, false, {}},    {true, -1, false, {}},
    };
    for (const Case& c : cases) {
        // 99 : 99 is not a result the dialog can give, so it shows that a refused value left the
        // output alone.
        ZoomRatio r{99, 99};
        EXPECT_EQ(ZoomDialogResult(c.enlarge, c.value, &r), c.accepted) << c.value;
        EXPECT_EQ(r, (c.accepted ? c.ratio : ZoomRatio{99, 99})) << c.value;
    }
    // A typed ratio the image cannot take is refused when applied.
    Setup(2500, 100, 200, 100);
    ZoomRatio r;
    ASSERT_TRUE(ZoomDialogResult(true, 16, &r));
    ZoomSetDialogRatio(r);
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdDialog), 0);
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
}

TEST_F(ZoomTest, ZoomingLeavesTheMarqueeTimerToItsUsers)
{
    // A selection holds the marquee timer; zooming takes no reference of its
    // own, so it must give none back.
    MarqueeTimerAddRef();
    // Stops the test at once if the count does not start from this one reference, as the later
    // counts would mean nothing.
    ASSERT_EQ(MarqueeTimerUsers(), 1);
    EXPECT_EQ(ZoomCommand(&view, kZoomCmdIn), 1);
    EXPECT_EQ(ZoomAtPoint(&view, kPress, 10, 10), 1);
    EXPECT_EQ(ZoomAtPoint(&view, kZoomRequestReset, 0, 0), 1);
    EXPECT_EQ(MarqueeTimerUsers(), 1);
    MarqueeTimerRelease();
    EXPECT_EQ(MarqueeTimerUsers(), 0);
}

TEST_F(ZoomTest, ScreenWidthComesFromTheDisplayByDefault)
{
    auto& hooks = ViewLayer().zoom;
    // Emptying the hooks takes away the fixture's screen width, so the step has to ask the
    // display. The notice hook is put back.
    hooks = {};
    hooks.imageChanged = RecordImageChanged;
    FakeScreen screen;
    DisplayDeviceReset();
    DisplaySetDevice(&screen);
    struct Case {
        int width;
        int changed;
    } cases[] = {{1280, 0}, {1024, 1}, {800, 1}};
    for (const Case& c : cases) {
        screen.caps = FakeScreen::TrueColour(32);
        screen.caps.width = static_cast<std::int16_t>(c.width);
        // Runs after the width of the case is set and before the step, so the step works from the
        // width of this case.
        DisplayQueryDevice(nullptr, nullptr, nullptr, nullptr, nullptr);
        // 1 : 8 is where the width decides: the doubling step to 1 : 16 is refused at 1280 and
        // allowed at 1024 and 800.
        SetRatio(1, 8);
        std::int16_t num = 0, den = 0;
        EXPECT_EQ(ZoomStep(&view, kZoomCmdOut, &num, &den, true), c.changed) << c.width;
    }
    DisplayDeviceReset();
    // The fake screen is a local object, so the display must let go of its address before the test
    // returns.
    DisplaySetDevice(nullptr);
}

TEST_F(ZoomTest, FixedAnswers)
{
    EXPECT_EQ(ZoomNoRange(), -7001);
    EXPECT_EQ(ZoomNoValue(), -1);
    EXPECT_EQ(ZoomNoPreview(), -1);
}

}  // namespace

}  // namespace zoom_test
