// Lines, shapes, brushes and clipping on a surface, checked pixel by pixel.

#include "platform/dc.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/surface.h"
#include "tests/platform/qt/support/pixels.h"

namespace dc_lines_test {

namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

// Each test gets a fresh 40 × 40 white surface, so counts such as 40 * 40 and boxes measured
// against kWhite hold without set-up. Tests that draw several cases refill the surface themselves,
// while pens, brushes and raster modes stay selected within a test.
class DcDraw : public ::testing::Test {
protected:
    DcDraw() : surface(40, 40), dc(&surface) { surface.Fill(kWhite); }
    // Declared before dc because members are built in declaration order: the context is given the
    // address of a finished surface and is destroyed before it.
    Surface surface;
    Dc dc;
};

TEST_F(DcDraw, LinesStopBeforeTheirEndPoint)
{
    struct Case {
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {2, 5, 9, 5},   {9, 5, 2, 5},   {5, 2, 5, 9},   {5, 9, 5, 2},  // axis-aligned both ways
        {2, 2, 9, 9},   {9, 9, 2, 2},   {2, 9, 9, 2},                  // diagonals
        {3, 4, 20, 9},  {20, 9, 3, 4},  {4, 3, 9, 20},  {9, 20, 4, 3}, // shallow and steep
    };
    for (const Case& c : cases) {
        surface.Fill(kWhite);
        dc.SelectPen(StockPen(BLACK_PEN));
        dc.MoveTo(c.x0, c.y0);
        dc.LineTo(c.x1, c.y1);
        // One pixel per step along the longer axis, with the start painted and the end left out.
        // From (3, 4) to (20, 9) the distances are 17 and 5, so 17 pixels are expected.
        const int steps = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0));
        EXPECT_EQ(CountColor(surface, kBlack), steps) << c.x0 << "," << c.y0 << " → " << c.x1 << "," << c.y1;
        EXPECT_EQ(surface.GetPixel(c.x0, c.y0), kBlack);
        EXPECT_EQ(surface.GetPixel(c.x1, c.y1), kWhite);
        // The position moves to the end point although that pixel stays white, which is what lets
        // a following LineTo paint it. The outer parentheses are needed because the commas inside
        // the braces would otherwise split the macro's arguments.
        EXPECT_EQ(dc.CurrentPosition(), (Point16{static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1)}));
    }
}

// A line reaching far outside the surface is only walked where it can show,
// and the pixels it leaves are the ones the whole line would have.
TEST_F(DcDraw, LinesFarOutsideTheSurfaceKeepTheirPixels)
{
    struct Case {
        int x0, y0, x1, y1;
    };
    const Case cases[] = {{-50, -20, 90, 37}, {90, 37, -50, -20}, {-7, 80, 30, -61}, {13, -300, 27, 500}};
    for (const Case& c : cases) {
        // The reference surface is big enough to hold each line whole. With the origin at (200,
        // 400), the steepest case runs from y = -300 to 500, which is device row 100 to 900 of
        // 1000.
        Surface big(400, 1000);
        big.Fill(kWhite);
        Dc whole(&big);
        whole.SetViewportOrg(200, 400);
        whole.MoveTo(c.x0, c.y0);
        whole.LineTo(c.x1, c.y1);
        surface.Fill(kWhite);
        dc.MoveTo(c.x0, c.y0);
        dc.LineTo(c.x1, c.y1);
        // Keeps the comparison below from passing on two blank areas: each case has to cross the
        // small surface.
        EXPECT_GT(CountColor(surface, kBlack), 0);
        // Logical (x, y) is device (x + 200, y + 400) on the reference, so a line whose steps were
        // restarted at the surface edge with different rounding would show up here as a shifted
        // pixel.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(surface.GetPixel(x, y), big.GetPixel(x + 200, y + 400)) << x << "," << y;
    }
    // The x distance is 2,000,000,000, just within a 32-bit int. Both ends are off the surface, so
    // all 40 columns of row 5 are painted and no end point is missing.
    surface.Fill(kWhite);
    dc.MoveTo(-1000000000, 5);
    dc.LineTo(1000000000, 5);
    EXPECT_EQ(CountColor(surface, kBlack), 40);
}

TEST_F(DcDraw, HugeShapesOnlyWorkOnTheVisiblePart)
{
    dc.SelectBrush(SolidBrush(kRed));
    dc.Ellipse(-1000000000, -1000000000, 1000000000, 1000000000);
    EXPECT_EQ(CountColor(surface, kRed), 40 * 40);
    surface.Fill(kWhite);
    // Only the top edge of the outline can show, on row 10. The sides and the bottom lie far
    // outside, so the change spans the full width from row 10 down.
    dc.Rectangle(-1000000000, 10, 1000000000, 1000000000);
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(0, 10, 40, 40));
    surface.Fill(kWhite);
    dc.SelectPen(MakePen(PS_SOLID, 3, kBlack));
    dc.MoveTo(-1000000000, 7);
    dc.LineTo(1000000000, 7);
    // A pen 3 wide centred on row 7 covers rows 6 to 8 across all 40 columns.
    EXPECT_EQ(CountColor(surface, kBlack), 3 * 40);
    // The bottom edge is -2000000000 + 2100000000 = 100000000, well below the surface, so columns
    // 0 to 9 are filled in every row. The red brush from the start of the test is still selected,
    // and PATCOPY replaces the black line where they cross.
    dc.PatBlt(0, -2000000000, 10, 2100000000, PATCOPY);
    EXPECT_EQ(CountColor(surface, kRed), 10 * 40);
}

TEST_F(DcDraw, AnInvertingOutlineOfFourLinesTouchesEachCornerOnceAndUndoesItself)
{
    std::mt19937 rng(3);
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            surface.Row(y)[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    const Surface before = surface.Clone();
    // Each LineTo leaves its end point to the next one, and the last stops before (5, 6), which
    // the first has painted. That makes 25 + 19 + 25 + 19 = 88 pixels with no corner drawn twice;
    // a repeated corner would be inverted back.
    auto outline = [this] {
        dc.MoveTo(5, 6);
        dc.LineTo(30, 6);
        dc.LineTo(30, 25);
        dc.LineTo(5, 25);
        dc.LineTo(5, 6);
    };
    dc.SetROP2(R2_NOT);
    outline();
    // Every outline pixel, corners included, is inverted exactly once.
    for (int x = 5; x <= 30; ++x) {
        // The complement also clears the top byte, so it is set again: the surface's pixels stay
        // opaque under inversion.
        EXPECT_EQ(surface.Row(6)[x], (~before.Row(6)[x]) | 0xFF000000u) << x;
        EXPECT_EQ(surface.Row(25)[x], (~before.Row(25)[x]) | 0xFF000000u) << x;
    }
    EXPECT_EQ(surface.Row(15)[17], before.Row(15)[17]);
    outline();
    EXPECT_TRUE(SamePixels(surface, before));

    // The surface is back to its first contents here, so the same copy serves again. XOR with an
    // unchanged pen cancels itself, as (d ^ p) ^ p = d.
    dc.SetROP2(R2_XORPEN);
    dc.SelectPen(MakePen(PS_SOLID, 1, Rgb(0x12, 0x34, 0x56)));
    outline();
    EXPECT_FALSE(SamePixels(surface, before));
    outline();
    EXPECT_TRUE(SamePixels(surface, before));
}

TEST_F(DcDraw, WideLinesAreCombinedOncePerPixel)
{
    const Surface before = surface.Clone();
    dc.SetROP2(R2_NOT);
    dc.SelectPen(MakePen(PS_SOLID, 5, kBlack));
    dc.MoveTo(5, 5);
    dc.LineTo(30, 20);
    const Rect16 box = BoundsOfChange(surface, kWhite);
    EXPECT_FALSE(box.IsEmpty());
    // The stroke has to reach past its centre line at both ends: at least to column 4 on the left,
    // and to column 31 on the right, as the right edge is exclusive.
    EXPECT_LE(box.left, 4);
    EXPECT_GE(box.right, 32);
    // Only black and white: a pixel inverted twice would be white inside the stroke.
    EXPECT_EQ(CountColor(surface, kBlack) + CountColor(surface, kWhite), 40 * 40);
    // A pixel by the centre line: at x = 17 the line is at y = 5 + 12 * 15 / 25 = 12.2.
    // Overlapping parts of the stroke inverted separately could leave it white.
    EXPECT_EQ(surface.GetPixel(17, 12), kBlack);
    dc.MoveTo(5, 5);
    dc.LineTo(30, 20);
    EXPECT_TRUE(SamePixels(surface, before));
}

TEST_F(DcDraw, FillsAreHalfOpen)
{
    dc.FillRect(R(2, 3, 6, 7), SolidBrush(kRed));
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(2, 3, 6, 7));
    EXPECT_EQ(CountColor(surface, kRed), 16);

    surface.Fill(kWhite);
    // The frame lies inside the rectangle, on columns 2 to 7 and rows 3 to 6. The picture is taken
    // one pixel wider on each side so that paint outside would show.
    dc.FrameRect(R(2, 3, 8, 7), SolidBrush(kRed));
    EXPECT_EQ(Picture(surface, R(1, 2, 9, 8), kRed),
              "........\n"
              ".######.\n"
              ".#....#.\n"
              ".#....#.\n"
              ".######.\n"
              "........\n");

    surface.Fill(kWhite);
    dc.InvertRect(R(0, 0, 3, 2));
    EXPECT_EQ(CountColor(surface, kBlack), 6);
    dc.FillRect(R(5, 5, 5, 9), SolidBrush(kRed));  // empty
    EXPECT_EQ(CountColor(surface, kRed), 0);
}

TEST_F(DcDraw, RectangleCoversItsBoxWithAPenAndOnePixelLessWithout)
{
    dc.SelectPen(MakePen(PS_SOLID, 1, kBlue));
    dc.SelectBrush(SolidBrush(kRed));
    dc.Rectangle(2, 2, 8, 7);
    EXPECT_EQ(Picture(surface, R(1, 1, 9, 8), kBlue),
              "........\n"
              ".######.\n"
              ".#....#.\n"
              ".#....#.\n"
              ".#....#.\n"
              ".######.\n"
              "........\n");
    // The pen takes the border of the 6 × 5 box, which leaves 4 × 3 pixels for the brush.
    EXPECT_EQ(CountColor(surface, kRed), 4 * 3);

    surface.Fill(kWhite);
    dc.SelectPen(StockPen(NULL_PEN));
    dc.Rectangle(2, 2, 8, 7);
    // Without a pen the right and bottom edges move in by one, so the fill is 5 × 4 instead of 6 ×
    // 5.
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(2, 2, 7, 6));
}

TEST_F(DcDraw, WidePenRectangleStraddlesTheOutline)
{
    dc.SetROP2(R2_NOT);
    dc.SelectPen(MakePen(PS_SOLID, 3, kBlack));
    dc.SelectBrush(NullBrush());
    dc.Rectangle(10, 10, 20, 18);
    // One pixel outside the one-pixel outline, one inside: rings 3 wide.
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(9, 9, 21, 19));
    // The stroke's outer box is 12 × 10. The hole spans columns 12 to 17 and rows 12 to 15, which
    // the null brush leaves alone, so 120 - 24 = 96 pixels are inverted.
    EXPECT_EQ(CountColor(surface, kBlack), 12 * 10 - 6 * 4);
    dc.Rectangle(10, 10, 20, 18);
    EXPECT_EQ(CountColor(surface, kWhite), 40 * 40);
}

// A black box drawn with no pen and right/bottom grown by one covers exactly
// the box of a one-pixel pen: the two rules compensate each other.
TEST_F(DcDraw, NullPenBoxGrownByOneMatchesTheOnePixelPenBox)
{
    dc.SelectBrush(StockBrush(BLACK_BRUSH));
    dc.SelectPen(StockPen(BLACK_PEN));
    dc.Rectangle(4, 4, 14, 12);
    const Rect16 withPen = BoundsOfChange(surface, kWhite);
    surface.Fill(kWhite);
    dc.SelectPen(StockPen(NULL_PEN));
    // The fill stops one short of 15 and 13, at the exclusive edges 14 and 12 that the pen's box
    // has. A change to only one of the two rules breaks this match.
    dc.Rectangle(4, 4, 14 + 1, 12 + 1);
    EXPECT_EQ(BoundsOfChange(surface, kWhite), withPen);
    EXPECT_EQ(withPen, R(4, 4, 14, 12));
}

TEST_F(DcDraw, InvertingShapesWithABrushChangeEachPixelOnce)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*draw)(Dc&);
        Rect16 box;
    };
    const Case cases[] = {
        {"rectangle", [](Dc& d) { d.Rectangle(3, 4, 20, 15); }, R(3, 4, 20, 15)},
        {"ellipse", [](Dc& d) { d.Ellipse(3, 4, 20, 15); }, R(3, 4, 20, 15)},
        {"round rect", [](Dc& d) { d.RoundRect(3, 4, 20, 15, 6, 6); }, R(3, 4, 20, 15)},
    };
    for (const Case& c : cases) {
        surface.Fill(kWhite);
        dc.SetROP2(R2_NOT);
        dc.SelectPen(StockPen(BLACK_PEN));
        dc.SelectBrush(StockBrush(BLACK_BRUSH));
        c.draw(dc);
        EXPECT_EQ(BoundsOfChange(surface, kWhite), c.box) << c.name;
        // Filled and outlined, inverted once: the middle is black, not white again.
        EXPECT_EQ(surface.GetPixel(11, 9), kBlack) << c.name;
        // The left edge is probed at half height, (4 + 15) / 2 = 9, where the ellipse touches its
        // box and the rounded corners have already ended.
        EXPECT_EQ(surface.GetPixel(c.box.left, (c.box.top + c.box.bottom) / 2), kBlack) << c.name;
        c.draw(dc);
        EXPECT_EQ(CountColor(surface, kWhite), 40 * 40) << c.name;
    }
}

TEST_F(DcDraw, EllipseOutlineAndNullPenFill)
{
    dc.SelectPen(MakePen(PS_SOLID, 1, kBlue));
    dc.SelectBrush(SolidBrush(kRed));
    dc.Ellipse(2, 2, 22, 14);
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(2, 2, 22, 14));
    EXPECT_EQ(surface.GetPixel(12, 8), kRed);
    EXPECT_EQ(surface.GetPixel(2, 8), kBlue);
    EXPECT_EQ(surface.GetPixel(12, 2), kBlue);
    // The corner of the box lies outside the curve, so neither pen nor brush may reach it.
    EXPECT_EQ(surface.GetPixel(2, 2), kWhite);

    surface.Fill(kWhite);
    dc.SelectPen(StockPen(NULL_PEN));
    dc.Ellipse(2, 2, 22, 14);
    // The same loss of one pixel at the right and bottom as for Rectangle without a pen.
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(2, 2, 21, 13));
    EXPECT_EQ(CountColor(surface, kBlue), 0);
}

TEST_F(DcDraw, HatchLinesFollowTheSurfaceNotTheShape)
{
    // "\" hatch: pixel on the line when (x - y) is a multiple of 8, wherever the fill starts.
    for (int origin : {0, 3, 5}) {
        surface.Fill(kWhite);
        // With origin 3 the fill starts at (3, 4), where x - y = -1, so its first pixel is a gap
        // and the line begins at (4, 4). A pattern anchored to the fill would start with black.
        dc.FillRect(R(origin, origin + 1, origin + 17, origin + 19), HatchBrush(HS_FDIAGONAL, kBlack));
        for (int y = origin + 1; y < origin + 19; ++y)
            for (int x = origin; x < origin + 17; ++x)
                ASSERT_EQ(surface.GetPixel(x, y), ((x - y) % 8 == 0) ? kBlack : kWhite) << x << "," << y;
    }
    // "/" hatch and a moved brush origin.
    surface.Fill(kWhite);
    // Moves the pattern two columns right. In row 0 the line is where (x - 2) & 7 is 7, so at x =
    // 1 and x = 9; the mask, unlike %, also gives 7 for the negative 1 - 2.
    dc.SetBrushOrg(2, 0);
    dc.FillRect(R(0, 0, 16, 16), HatchBrush(HS_BDIAGONAL, kBlack));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(surface.GetPixel(x, y), (((x - 2) & 7) == 7 - (y & 7)) ? kBlack : kWhite) << x << "," << y;
}

TEST_F(DcDraw, HatchGapsFollowTheBackgroundMode)
{
    surface.Fill(kRed);
    dc.SetBkColor(kWhite);
    dc.SetBkMode(OPAQUE);
    // One row in eight is hatch line, giving 8 black pixels and 56 gaps. The red surface shows
    // whether the gaps were painted in the background colour or left alone.
    dc.FillRect(R(0, 0, 8, 8), HatchBrush(HS_HORIZONTAL, kBlack));
    EXPECT_EQ(CountColor(surface, kBlack), 8);
    EXPECT_EQ(CountColor(surface, kWhite), 56);

    surface.Fill(kRed);
    dc.SetBkMode(TRANSPARENT);
    dc.FillRect(R(0, 0, 8, 8), HatchBrush(HS_HORIZONTAL, kBlack));
    EXPECT_EQ(CountColor(surface, kBlack), 8);
    EXPECT_EQ(CountColor(surface, kWhite), 0);
}

TEST_F(DcDraw, PatternBrushPaintsZerosInTextColourAndOnesInBackground)
{
    dc.SetTextColor(kBlue);
    dc.SetBkColor(kRed);
    const std::array<std::uint8_t, 8> rows{0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1};
    dc.FillRect(R(3, 5, 19, 21), PatternBrush(rows));
    for (int y = 5; y < 21; ++y)
        for (int x = 3; x < 19; ++x) {
            // The highest bit is the leftmost pixel, and both indexes come from surface
            // coordinates. The fill's first pixel (3, 5) uses row 5, 0x87, and bit 4, which is 0,
            // so it takes the text colour.
            const bool one = (rows[y & 7] >> (7 - (x & 7))) & 1;
            ASSERT_EQ(surface.GetPixel(x, y), one ? kRed : kBlue) << x << "," << y;
        }
}

TEST_F(DcDraw, RegionClipsDrawingAndOriginMovesIt)
{
    const Point16 triangle[] = {{0, 0}, {20, 0}, {0, 20}};
    const Region clip = Region::FromPolygon(triangle, FillMode::Winding);
    dc.SelectClipRgn(&clip);
    dc.FillRect(R(0, 0, 40, 40), SolidBrush(kRed));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(surface.GetPixel(x, y) == kRed, clip.Contains(x, y)) << x << "," << y;
    // The surface does have a pixel here, but reading through the context obeys the clip just as
    // drawing does.
    EXPECT_EQ(dc.GetPixel(30, 30), kClrNone);
    EXPECT_EQ(dc.GetPixel(1, 1), kRed);

    dc.SelectClipRgn(nullptr);
    surface.Fill(kWhite);
    dc.SetViewportOrg(10, 5);
    dc.IntersectClipRect(R(0, 0, 4, 4));  // logical: device 10..14 × 5..9
    // In device coordinates this is the whole surface, 0 to 40 both ways, so only the clip limits
    // what is painted.
    dc.FillRect(R(-10, -5, 30, 35), SolidBrush(kRed));
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(10, 5, 14, 9));
    EXPECT_TRUE(dc.HasClip());
}

TEST_F(DcDraw, FramedRegionInvertedTwiceRestores)
{
    const Region box = Region::FromRect(R(5, 5, 10, 9));
    dc.SetROP2(R2_NOT);
    // The frame lies inside the region and goes through the raster mode, so the brush colour has
    // no effect under R2_NOT.
    dc.FrameRgn(box, StockBrush(BLACK_BRUSH), 1, 1);
    EXPECT_EQ(Picture(surface, R(4, 4, 11, 10), kBlack),
              ".......\n"
              ".#####.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
    dc.FrameRgn(box, StockBrush(BLACK_BRUSH), 1, 1);
    EXPECT_EQ(CountColor(surface, kWhite), 40 * 40);

    // Inversion has to be switched off first, or the fill would not leave red. InvertRgn then
    // flips each channel of the 5 × 4 box, turning (255, 0, 0) into (0, 255, 255).
    dc.SetROP2(R2_COPYPEN);
    dc.FillRgn(box, SolidBrush(kRed));
    EXPECT_EQ(CountColor(surface, kRed), 20);
    dc.InvertRgn(box);
    EXPECT_EQ(CountColor(surface, Rgb(0, 255, 255)), 20);
}

TEST_F(DcDraw, PolygonFillsItsRegionAndOutlinesOnce)
{
    const Point16 pts[] = {{4, 4}, {24, 4}, {24, 16}, {4, 16}};
    dc.SetROP2(R2_NOT);
    dc.SelectPen(StockPen(BLACK_PEN));
    dc.SelectBrush(StockBrush(BLACK_BRUSH));
    dc.Polygon(pts);
    // The outline runs through the vertices themselves, so columns 4 to 24 and rows 4 to 16 are
    // covered: 21 × 13 pixels. Rectangle given the same corners would stop at 23 and 15.
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(4, 4, 25, 17));
    EXPECT_EQ(CountColor(surface, kWhite), 40 * 40 - 21 * 13);
    dc.Polygon(pts);
    EXPECT_EQ(CountColor(surface, kWhite), 40 * 40);
}

TEST_F(DcDraw, MonochromeSurfacesTakeBlackOrWhite)
{
    Surface mono(8, 8, true);
    Dc m(&mono);
    // Colours are reduced to the two the surface can hold: this light one becomes white, the dark
    // one below black.
    m.FillRect(R(0, 0, 8, 8), SolidBrush(Rgb(250, 240, 230)));
    EXPECT_EQ(CountColor(mono, kWhite), 64);
    m.FillRect(R(0, 0, 4, 8), SolidBrush(Rgb(60, 20, 90)));
    EXPECT_EQ(CountColor(mono, kBlack), 32);
    m.SetROP2(R2_NOT);
    m.Rectangle(0, 0, 8, 8);
    EXPECT_EQ(CountColor(mono, kBlack) + CountColor(mono, kWhite), 64);
    // This pixel was in the black left half, so inverting it gives white.
    EXPECT_EQ(mono.GetPixel(0, 0), kWhite);
}

TEST_F(DcDraw, DrawingMarksTheSurfaceDirty)
{
    // Taking the dirty area also empties it, which discards whatever setting up the surface left
    // there.
    surface.TakeDirty();
    EXPECT_TRUE(surface.Dirty().IsEmpty());
    dc.SelectPen(StockPen(BLACK_PEN));
    dc.MoveTo(3, 4);
    dc.LineTo(10, 4);
    dc.FillRect(R(20, 20, 25, 30), SolidBrush(kRed));
    // The dirty area is one box around everything drawn: the line's pixels 3 to 9 on row 4 and the
    // filled rectangle, along with the untouched pixels between them.
    EXPECT_EQ(surface.TakeDirty(), R(3, 4, 25, 30));
    EXPECT_TRUE(surface.TakeDirty().IsEmpty());
    // Nothing visible, nothing dirty.
    const Region far = Region::FromRect(R(100, 100, 110, 110));
    dc.SelectClipRgn(&far);
    dc.FillRect(R(0, 0, 40, 40), SolidBrush(kRed));
    EXPECT_TRUE(surface.Dirty().IsEmpty());
}

TEST_F(DcDraw, AMemoryContextWithoutBitmapDrawsNothing)
{
    // With no surface selected, drawing calls do nothing and reading gives kClrNone, so callers
    // need no check of their own.
    Dc memory;
    memory.FillRect(R(0, 0, 4, 4), SolidBrush(kRed));
    memory.MoveTo(0, 0);
    memory.LineTo(5, 5);
    EXPECT_EQ(memory.GetPixel(0, 0), kClrNone);
    Surface bitmap(4, 4);
    EXPECT_EQ(memory.SelectBitmap(&bitmap), nullptr);
    memory.FillRect(R(0, 0, 4, 4), SolidBrush(kRed));
    EXPECT_EQ(CountColor(bitmap, kRed), 16);
    // SelectBitmap hands back the previous surface, null the first time. The bitmap is declared
    // after the context and so destroyed first; deselecting it here means the context no longer
    // has it selected by then.
    EXPECT_EQ(memory.SelectBitmap(nullptr), &bitmap);
}

}  // namespace

}  // namespace dc_lines_test
