// The metafile canvas over the windowing side's surfaces, and the canvas in
// plain memory that the tests of the engine layers play metafiles into: both
// keep the device context's pixel rules, so the same drawing calls give the
// same picture (curved outlines may differ by a few dots along the edge).

#include "platform/qt/metafile_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "platform/rop.h"
#include "tests/support/raster_canvas.h"

namespace metafile_canvas_test {

namespace {

// Picture reads exactly this many rows and dots, so the canvases compared must be made with these
// sizes: 64 by 48 is 3072 dots, or 9216 bytes.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::vector<std::uint8_t> Picture(MetafileCanvas& canvas)
{
    // Three bytes to a dot with no padding between rows, so row y starts at byte y * 192.
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        canvas.ReadRow(y, rgb.data() + std::size_t(y) * kWidth * 3);
    return rgb;
}

int DotsDiffering(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // Counts dots, not bytes: a dot that differs in two channels still adds one. Only the size of
    // `a` bounds the loop, so `b` must be at least as long.
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); i += 3)
        differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return differing;
}

Pen PenOf(int style, int width, ColorRef color)
{
    Pen pen;
    pen.style = style;
    pen.width = width;
    pen.color = color;
    return pen;
}

Brush BrushOf(int style, ColorRef color)
{
    Brush brush;
    brush.style = style;
    brush.color = color;
    return brush;
}

// Eight rows of eight colours, no two neighbours alike.
Brush ColourPattern()
{
    Brush brush;
    brush.style = BS_DIBPATTERN;
    // The factors keep each channel within a byte: red climbs from 0 to 252 while green falls from
    // 255 to 3, and blue cycles through 0, 100 and 200. A pattern laid even one dot off its place
    // therefore shows as a difference.
    for (int i = 0; i < 64; ++i)
        brush.colors[static_cast<std::size_t>(i)] = Rgb(i * 4, 255 - i * 4, (i % 3) * 100);
    return brush;
}

TEST(MetafileCanvasTest, ThePlainCanvasDrawsWhatTheSurfaceCanvasDraws)
{
    // The points are joined in an order that makes the edges cross, which encloses the middle of
    // the star twice. Alternate filling leaves that middle empty and winding filling covers it, so
    // the two modes give different pictures.
    const std::array<Point16, 5> star{{{32, 2}, {44, 40}, {12, 16}, {52, 16}, {20, 40}}};
    struct Case {
        const char* name;
        std::function<void(MetafileCanvas&)> draw;
        int mostDiffering;  // 0 where every dot must agree
    };
    const Case cases[] = {
        {"a filled rectangle with a pen",
         [](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_SOLID, 1, Rgb(0, 0, 255)));
             c.SetBrush(BrushOf(BS_SOLID, Rgb(255, 0, 0)));
             c.Rectangle(5, 6, 40, 30);
         },
         0},
        {"a rectangle with the null pen and a wide pen",
         [](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_NULL, 1, 0));
             c.SetBrush(BrushOf(BS_SOLID, Rgb(0, 128, 0)));
             // The corners are given in reverse, right and bottom first, so both canvases have to
             // put them in order alike.
             c.Rectangle(40, 30, 5, 6);
             c.SetPen(PenOf(PS_SOLID, 3, Rgb(0, 0, 0)));
             c.SetBrush(BrushOf(BS_NULL, 0));
             c.Rectangle(30, 10, 60, 44);
         },
         0},
        {"lines leave out their end point, and xor twice restores",
         [](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_SOLID, 1, Rgb(255, 0, 0)));
             c.MoveTo(2, 2);
             c.LineTo(60, 40);
             c.LineTo(60, 2);
             c.SetROP2(R2_XORPEN);
             c.SetPen(PenOf(PS_SOLID, 1, Rgb(0, 255, 255)));
             // The first line covers x 0 to 62 and the second x 0 to 49, as end points are left
             // out. The second xor undoes the first there, and the dots from 50 to 62 remain.
             c.MoveTo(0, 20);
             c.LineTo(63, 20);
             c.MoveTo(0, 20);
             c.LineTo(50, 20);
         },
         0},
        {"fill rectangles, dots and clipping",
         [](MetafileCanvas& c) {
             c.FillRect(Rect16{3, 4, 20, 9}, Rgb(10, 20, 30));
             c.SetPixel(40, 40, Rgb(200, 0, 200));
             const std::vector<Rect16> clip{{10, 10, 30, 30}};
             c.SetClip(&clip);
             c.FillRect(Rect16{0, 0, 64, 48}, Rgb(255, 255, 0));
             c.SetClip(nullptr);
         },
         0},
        {"a clip of several rectangles, and none at all",
         [](MetafileCanvas& c) {
             // Together the three rectangles leave a gap between x 20 and 40 below y 10, which the
             // blue fill must not enter.
             const std::vector<Rect16> clip{{0, 0, 64, 10}, {0, 10, 20, 48}, {40, 10, 64, 48}};
             c.SetClip(&clip);
             c.FillRect(Rect16{0, 0, 64, 48}, Rgb(0, 0, 255));
             // If just one canvas took the empty list for no clip at all, the red fill would cover
             // its picture and the two would differ.
             const std::vector<Rect16> nothing;
             c.SetClip(&nothing);
             c.FillRect(Rect16{0, 0, 64, 48}, Rgb(255, 0, 0));
         },
         0},
        {"a pattern of its own colours",
         [](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_NULL, 1, 0));
             c.SetBrush(ColourPattern());
             c.Rectangle(3, 5, 50, 40);
         },
         0},
        {"flood fills up to a border and over a surface, inside the clip",
         [](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_SOLID, 1, Rgb(0, 0, 255)));
             c.SetBrush(BrushOf(BS_NULL, 0));
             // The null brush leaves the inside as it was, so the flood fill that follows has an
             // even area to spread through.
             c.Rectangle(10, 8, 40, 30);
             c.SetBrush(ColourPattern());
             c.FloodFill(20, 20, Rgb(0, 0, 255), false);
             const std::vector<Rect16> clip{{0, 0, 64, 40}};
             c.SetClip(&clip);
             c.SetBrush(BrushOf(BS_SOLID, Rgb(0, 200, 0)));
             // With true the colour names the surface to fill over, where the call above named the
             // border to stop at. The start lies outside the blue rectangle, and the clip ends the
             // fill at y 40.
             c.FloodFill(50, 5, Rgb(255, 255, 255), true);
         },
         0},
        {"blits with and without a source, through their operations",
         [](MetafileCanvas& c) {
             // One value for each dot of the 20 by 10 target rectangles. The largest, 199 *
             // 0x010305, still fits in 24 bits, so the top byte stays zero.
             std::vector<std::uint32_t> dots(20 * 10);
             for (std::size_t i = 0; i < dots.size(); ++i)
                 dots[i] = static_cast<std::uint32_t>(i * 0x010305);
             c.Blit(Rect16{2, 3, 22, 13}, dots.data(), SRCCOPY);
             c.SetBrush(BrushOf(BS_SOLID, Rgb(255, 0, 0)));
             // MERGECOPY combines source and brush with AND, so the solid red brush lets just the
             // red part of the dots through.
             c.Blit(Rect16{12, 8, 32, 18}, dots.data(), MERGECOPY);
             c.SetBrush(ColourPattern());
             // PATINVERT and DSTINVERT work on the brush and the destination or on the destination
             // alone, which is why no source dots are passed.
             c.Blit(Rect16{30, 20, 60, 45}, nullptr, PATINVERT);
             c.Blit(Rect16{0, 30, 20, 48}, nullptr, DSTINVERT);
         },
         0},
        {"a self-crossing polygon filled alternate",
         [&star](MetafileCanvas& c) {
             c.SetBrush(BrushOf(BS_SOLID, Rgb(0, 0, 255)));
             c.FillPolygon(star, FillMode::Alternate);
         },
         12},
        {"a self-crossing polygon filled winding, with its outline",
         [&star](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_SOLID, 1, Rgb(255, 0, 0)));
             c.SetBrush(BrushOf(BS_SOLID, Rgb(0, 0, 255)));
             c.Polygon(star, FillMode::Winding);
         },
         40},
        {"an ellipse and a rounded rectangle",
         [](MetafileCanvas& c) {
             c.SetPen(PenOf(PS_SOLID, 1, Rgb(0, 0, 0)));
             c.SetBrush(BrushOf(BS_SOLID, Rgb(0, 200, 0)));
             c.Ellipse(4, 4, 36, 28);
             c.RoundRect(30, 20, 62, 46, 12, 10);
         },
         60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh pair of canvases, so pens, clips and raster operations set by one
        // case cannot leak into the next.
        std::unique_ptr<MetafileCanvas> surface = MakeMetafileCanvas(kWidth, kHeight);
        std::unique_ptr<MetafileCanvas> plain = MakeRasterCanvas(kWidth, kHeight);
        ASSERT_NE(surface, nullptr);
        ASSERT_NE(plain, nullptr);
        c.draw(*surface);
        c.draw(*plain);
        const std::vector<std::uint8_t> theirs = Picture(*surface);
        const std::vector<std::uint8_t> ours = Picture(*plain);
        // Two canvases that drew nothing would agree perfectly. Comparing with an all-white
        // picture rules that out.
        EXPECT_NE(DotsDiffering(theirs, std::vector<std::uint8_t>(theirs.size(), 255)), 0) << "something was drawn";
        EXPECT_LE(DotsDiffering(theirs, ours), c.mostDiffering);
    }
}

TEST(MetafileCanvasTest, PlainCanvasesOfNoSizeOrAHugeOneAreNotMade)
{
    // Zero, negative and oversized dimensions give null instead of a canvas; 100000 by 100000
    // would be ten thousand million dots. One dot by one is still accepted.
    EXPECT_EQ(MakeRasterCanvas(0, 10), nullptr);
    EXPECT_EQ(MakeRasterCanvas(10, -1), nullptr);
    EXPECT_EQ(MakeRasterCanvas(100000, 100000), nullptr);
    EXPECT_NE(MakeRasterCanvas(1, 1), nullptr);
}

}  // namespace

}  // namespace metafile_canvas_test
