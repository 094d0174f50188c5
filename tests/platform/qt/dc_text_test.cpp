// Fonts and text, checked through metrics, extents and the area text
// touches, never through the shapes of glyphs.

#include "platform/dc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/surface.h"
#include "tests/platform/qt/support/pixels.h"

namespace dc_text_test {

namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kRed = Rgb(255, 0, 0);

// Builds a font request by face, height and weight. The sign of the height matters: -13 asks for a
// character height of 13, while 13 asks for a whole cell of that height, internal leading
// included.
LogFont Font(std::string face, int height, int weight = FW_NORMAL)
{
    LogFont f;
    f.face = std::move(face);
    f.height = height;
    f.weight = weight;
    return f;
}

// Gives each test a fresh white surface of 200 by 120 and a Dc that draws on it. White is the
// baseline that BoundsOfChange compares against. The surface is declared before the Dc that points
// to it, so it is built first and destroyed last.
class Text : public ::testing::Test {
protected:
    Text() : surface(200, 120), dc(&surface) { surface.Fill(kWhite); }
    Surface surface;
    Dc dc;
};

TEST_F(Text, NegativeHeightIsTheCharacterHeightAndPositiveTheCell)
{
    for (int h : {9, 13, 18, 30}) {
        dc.SelectFont(Font("MS Sans Serif", -h));
        const TextMetrics tm = dc.GetTextMetrics();
        // Internal leading is the part of the cell above the character height. With h = 13 and a
        // leading of 3 the cell would be 16, and 16 - 3 gives back 13.
        EXPECT_EQ(tm.height - tm.internalLeading, h) << h;
        EXPECT_EQ(tm.height, tm.ascent + tm.descent) << h;
        EXPECT_GT(tm.internalLeading, 0) << h;

        dc.SelectFont(Font("MS Sans Serif", h));
        const TextMetrics cell = dc.GetTextMetrics();
        EXPECT_LE(cell.height, h) << h;
        // A cell request may come out one pixel short but not taller, so 18 may give 17 or 18.
        EXPECT_GE(cell.height, h - 1) << h;
    }
}

TEST_F(Text, FaceTableGivesFixedAndProportionalFonts)
{
    dc.SelectFont(Font("Courier New", -14));
    EXPECT_TRUE(dc.GetTextMetrics().fixedPitch);
    // In a fixed-pitch face four narrow letters advance as far as four wide ones. Arial below must
    // tell them apart.
    EXPECT_EQ(dc.GetTextExtent("iiii").cx, dc.GetTextExtent("MMMM").cx);
    dc.SelectFont(Font("Arial", -14));
    EXPECT_FALSE(dc.GetTextMetrics().fixedPitch);
    EXPECT_LT(dc.GetTextExtent("iiii").cx, dc.GetTextExtent("MMMM").cx);
    dc.SelectFont(Font("Times New Roman", -14));
    EXPECT_FALSE(dc.GetTextMetrics().fixedPitch);
    dc.SelectFont(Font("No Such Face Anywhere", -14));
    // An unknown face still has to select something that can measure text.
    EXPECT_GT(dc.GetTextExtent("abc").cx, 0);
}

TEST_F(Text, ExtentsAddUpAndFollowWeightAndSize)
{
    dc.SelectFont(Font("Arial", -16));
    const TextSize empty = dc.GetTextExtent("");
    EXPECT_EQ(empty.cx, 0);
    // Empty text has no width but keeps the height of a line, so a caller can lay out a blank line
    // from its extent.
    EXPECT_EQ(empty.cy, dc.GetTextMetrics().height);
    const int ab = dc.GetTextExtent("Working").cx;
    // Doubling the string doubles the width exactly, so no rounding or spacing may creep in where
    // the two halves join.
    EXPECT_EQ(dc.GetTextExtent("WorkingWorking").cx, 2 * ab);
    dc.SelectFont(Font("Arial", -16, FW_BOLD));
    EXPECT_GT(dc.GetTextExtent("Working").cx, ab);
    EXPECT_EQ(dc.GetTextMetrics().weight, FW_BOLD);
    dc.SelectFont(Font("Arial", -32));
    // At twice the height the width need only pass one and a half times the old one, which leaves
    // room for glyph widths that do not scale evenly.
    EXPECT_GT(dc.GetTextExtent("Working").cx, ab * 3 / 2);
}

TEST_F(Text, OpaqueTextFillsItsCellAndStaysInsideIt)
{
    dc.SelectFont(Font("MS Sans Serif", -12));
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kRed);
    dc.SetTextColor(Rgb(0, 0, 0));
    const TextSize size = dc.GetTextExtent("Hello");
    surface.TakeDirty();
    dc.TextOut(10, 20, "Hello");
    // Right and bottom are exclusive: the last column of the cell is 10 + cx - 1, as the corner
    // check below uses it.
    const Rect16 cell = R(10, 20, 10 + size.cx, 20 + size.cy);
    EXPECT_EQ(BoundsOfChange(surface, kWhite), cell);
    EXPECT_EQ(surface.GetPixel(10, 20), kRed);
    EXPECT_EQ(surface.GetPixel(10 + size.cx - 1, 20 + size.cy - 1), kRed);
    Rect16 dirty = surface.Dirty();
    // Holding both opposite corner pixels means that the dirty rectangle covers the whole cell. It
    // may be larger.
    EXPECT_TRUE(dirty.Contains(cell.left, cell.top) && dirty.Contains(cell.right - 1, cell.bottom - 1));

    surface.Fill(kWhite);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(10, 20, "Hello");
    const Rect16 inked = BoundsOfChange(surface, kWhite);
    EXPECT_FALSE(inked.IsEmpty());
    EXPECT_EQ(CountColor(surface, kRed), 0);
    // Intersecting with the cell changes nothing when the ink lies wholly within it, so equality
    // afterwards proves that no glyph pixel spills out.
    Rect16 within = inked;
    within.Intersect(cell);
    EXPECT_EQ(within, inked);
}

TEST_F(Text, EscapementTurnsTheText)
{
    LogFont f = Font("Arial", -14);
    // Escapement counts tenths of a degree, so 900 is 90 degrees.
    f.escapement = 900;
    dc.SelectFont(f);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kRed);
    // The extent is that of the unturned text, which is why width and height change places in the
    // checks below.
    const TextSize size = dc.GetTextExtent("Vertical");
    dc.TextOut(50, 100, "Vertical");
    // Turned a quarter anticlockwise about its top-left: the cell runs upwards.
    const Rect16 box = BoundsOfChange(surface, kWhite);
    EXPECT_EQ(box.Width(), size.cy);
    EXPECT_EQ(box.Height(), size.cx);
    EXPECT_EQ(box.bottom, 100);
    EXPECT_EQ(box.left, 50);
}

TEST_F(Text, TextIsClipped)
{
    // The text starts at x = 10 and the clip ends before x = 15, so five columns remain. The right
    // bound is exactly 15 only if column 14 was painted and column 15 was not.
    const Region clip = Region::FromRect(R(0, 0, 15, 120));
    dc.SelectClipRgn(&clip);
    dc.SetBkColor(kRed);
    dc.SelectFont(Font("Arial", -14));
    dc.TextOut(10, 10, "Clipped text");
    EXPECT_EQ(BoundsOfChange(surface, kWhite).right, 15);
}

TEST_F(Text, DrawTextMeasuresWrapsAndAligns)
{
    dc.SelectFont(Font("MS Sans Serif", -12));
    const int line = dc.GetTextMetrics().height;
    // The widest of the three words, which is what the wrapped rectangle must shrink to.
    const int word = std::max({dc.GetTextExtent("alpha").cx, dc.GetTextExtent("beta").cx, dc.GetTextExtent("gamma").cx});

    Rect16 r = R(5, 5, 500, 5);
    EXPECT_EQ(dc.DrawText("alpha beta gamma", r, DT_CALCRECT | DT_WORDBREAK), line);
    // Measuring moves the right edge in from 500 to the end of the text and the bottom edge down
    // from 5 by one line.
    EXPECT_EQ(r, R(5, 5, 5 + dc.GetTextExtent("alpha beta gamma").cx, 5 + line));

    // Too narrow for two words: one word a line.
    r = R(0, 0, word + 2, 0);
    // The two spare pixels cannot hold a space and another word, so each of the three words takes
    // its own line.
    EXPECT_EQ(dc.DrawText("alpha beta gamma", r, DT_CALCRECT | DT_WORDBREAK), 3 * line);
    EXPECT_EQ(r.Height(), 3 * line);
    EXPECT_EQ(r.Width(), word);  // narrowed to the widest line

    // Explicit breaks, and single-line mode that ignores them.
    r = R(0, 0, 100, 0);
    // A carriage return with its line feed counts as one break, so this is three lines and not
    // four.
    EXPECT_EQ(dc.DrawText("one\r\ntwo\nthree", r, DT_CALCRECT), 3 * line);
    r = R(0, 0, 100, 0);
    EXPECT_EQ(dc.DrawText("one\ntwo", r, DT_CALCRECT | DT_SINGLELINE), line);

    // Prefix characters are not shown unless asked.
    r = R(0, 0, 0, 0);
    dc.DrawText("&Open", r, DT_CALCRECT);
    EXPECT_EQ(r.Width(), dc.GetTextExtent("Open").cx);
    r = R(0, 0, 0, 0);
    dc.DrawText("&Open", r, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(r.Width(), dc.GetTextExtent("&Open").cx);

    // A centred single line sits in the middle of its box.
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kRed);
    Rect16 box = R(20, 30, 180, 70);
    dc.DrawText("Centre", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    const TextSize size = dc.GetTextExtent("Centre");
    // The box is 160 wide and 40 high. Half of what the text leaves free goes before it, rounded
    // down: a width of 37 leaves 123, and the text starts at 20 + 61 = 81.
    const int left = 20 + (160 - size.cx) / 2, top = 30 + (40 - size.cy) / 2;
    EXPECT_EQ(BoundsOfChange(surface, kWhite), R(left, top, left + size.cx, top + size.cy));
}

TEST_F(Text, DrawTextClipsToItsBoxUnlessToldNot)
{
    dc.SelectFont(Font("Arial", -14));
    dc.SetBkColor(kRed);
    Rect16 box = R(10, 10, 30, 40);
    dc.DrawText("A rather long line", box, DT_LEFT);
    // The box is 20 pixels wide and the text is wider, so the painted area must stop at the edge
    // of the box.
    EXPECT_EQ(BoundsOfChange(surface, kWhite).right, 30);
    surface.Fill(kWhite);
    dc.DrawText("A rather long line", box, DT_LEFT | DT_NOCLIP);
    EXPECT_GT(BoundsOfChange(surface, kWhite).right, 30);
}

// Text drawn into a one-bit picture (glyph masks) stays black and white.
TEST_F(Text, TextOnAMonochromeSurfaceIsBlackAndWhite)
{
    Surface mono(120, 30, true);
    Dc m(&mono);
    m.FillRect(R(0, 0, 120, 30), SolidBrush(kWhite));
    m.SelectFont(Font("Times New Roman", -20));
    m.SetBkMode(TRANSPARENT);
    m.SetTextColor(Rgb(0, 0, 0));
    Rect16 box = R(0, 0, 120, 30);
    m.DrawText("Glyphs", box, DT_LEFT | DT_NOPREFIX);
    const int black = CountColor(mono, Rgb(0, 0, 0));
    EXPECT_GT(black, 20);
    // Black and white together must account for all 3600 pixels. One grey pixel from smoothed
    // glyph edges would make the sum fall short. The count above shows that text was drawn at all.
    EXPECT_EQ(black + CountColor(mono, kWhite), 120 * 30);
}

}  // namespace

}  // namespace dc_text_test
