/*
 * Checks the shape renderer in two ways. Straight-edged shapes are drawn a second time by a slow
 * reference (StraightOutline, RefMasks, RefStamp, RefDraw) and compared byte for byte; curves,
 * concave fills, gradients, selections and failures are checked by properties worked out per
 * pixel. On the usual path Image makes a patterned image, Rectangle or Points builds a
 * ShapeDescription, ShapeRasterize draws it and Pixels reads the result back. Outlines are in 1/8
 * pixel, pens in 1/720 inch. The reference has to copy the image before the renderer changes it.
 */
#include "tools/shape_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/pixel_rows.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"

namespace shape_rasterizer_test {

namespace {

enum class Kind { Grey, Rgb, Cmyk };

// Also the distance in bytes between neighbouring pixels wherever pixels are read back
// interleaved.
int ChannelsOf(Kind k) { return k == Kind::Grey ? 1 : k == Kind::Rgb ? 3 : 4; }

// ---- The plain reference: what the renderer must produce, pixel by pixel ----

// Whether sample (i, j) of an s x s nib bitmap is inside, straight from the
// table of nib shapes.
bool NibSample(int shape, int s, int i, int j)
{
    // c is the centre sample and t the half thickness of the two bars. For s = 8 they are 4 and 1,
    // so a bar covers samples 3 to 5; for s = 24 they are 12 and 3, which covers 9 to 15.
    const int c = s / 2;
    const int t = s / 10 + 1;
    switch (shape) {
    case kNibSquare: return true;
    case kNibDiamond: {
        // d is the half width of row i, 0 at the first row and c at the centre. For s = 8 the
        // centre row covers samples 0 to 6, because the last column is left out, and row 0 covers
        // none.
        const int d = c - std::abs(i - c);
        return std::max(0, c - d) <= j && j < std::min(s - 1, c + d);
    }
    case kNibHorizontalBar: return c - t <= i && i <= c + t;
    case kNibVerticalBar: return c - t <= j && j <= c + t;
    // A slanted band that moves one sample to the right per row, cut off at the last column. For s
    // = 8 row 0 covers 0 to 3, row 2 covers 2 to 5 and row 7 only 7.
    case kNibFallingDiagonal: return std::min(i, s - 1) <= j && j <= std::min(s / 4 + 1 + i, s - 1);
    // The mirror image of the falling band: for s = 8 row 0 covers 4 to 7, row 2 covers 2 to 5 and
    // row 7 only 0.
    case kNibRisingDiagonal: return std::max(s - s / 4 - 2 - i, 0) <= j && j <= std::max(s - 1 - i, 0);
    // The circle, which also serves shape numbers not listed above. As s is even and c = s / 2, it
    // touches sample 0 but stops one short of a full radius on the far side.
    default: return (i - c) * (i - c) + (j - c) * (j - c) <= c * c;
    }
}

// Coverage of mask pixel (u, v) when the nib is shifted by py and px eighths of a pixel. Each
// pixel has 8 x 8 samples, and the nib itself is n - 1 pixels wide, so that a shift of up to 7
// samples still fits into n pixels. A nib of n = 1 therefore has no samples and an empty mask.
int RefMask(int shape, int n, int py, int px, int u, int v)
{
    const int s = 8 * (n - 1);
    int sum = 0;
    for (int i = 8 * u - py; i < 8 * u - py + 8; ++i)
        for (int j = 8 * v - px; j < 8 * v - px + 8; ++j)
            if (i >= 0 && i < s && j >= 0 && j < s && NibSample(shape, s, i, j))
                sum += 255;
    // Averages the 64 samples. All of them give (16320 + 31) >> 6 = 255, and half of them (8160 +
    // 31) >> 6 = 127.
    return (sum + 31) >> 6;
}

struct RefImage {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;  // interleaved
    // The highest stamp value each pixel has received, 0 to 255. It is collected for the whole
    // outline first and blended once at the end, because blending stamp by stamp would darken the
    // places where stamps overlap.
    std::vector<int> coverage;
    std::vector<std::uint8_t> fill;    // 1 where the fill paints
    std::vector<std::uint8_t> mask;    // selection bytes (255 everywhere without one)

    std::uint8_t& At(int x, int y, int c) { return pixels[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
};

// The outline in 1/8 pixel of rectangles, lines and polygons.
std::vector<std::array<int, 2>> StraightOutline(const ShapeDescription& d)
{
    // Stays empty when there is nothing to draw, which is what RefDraw tests for. A closed shape
    // ends with a copy of its first point, and RefDraw recognises closed shapes by that.
    std::vector<std::array<int, 2>> pts;
    if (d.kind == kShapeRectangle) {
        // The bounds may be given with their corners swapped, so they are put in order on a copy.
        // A rectangle gives five points even when it has no width or height.
        Rect16 b = d.bounds;
        b.Normalize();
        pts = {{b.left * 8, b.top * 8}, {b.right * 8, b.top * 8}, {b.right * 8, b.bottom * 8},
               {b.left * 8, b.bottom * 8}, {b.left * 8, b.top * 8}};
    } else {
        for (int i = 0; i < d.pointCount; ++i)
            pts.push_back({d.points[i].x * 8, d.points[i].y * 8});
        // A polygon whose points already return to the start must not get a second closing point.
        if (d.kind == kShapePolygon && d.pointCount >= 2 && !(d.points[d.pointCount - 1] == d.points[0]))
            pts.push_back(pts.front());
        // A single point is no line and draws nothing. Two equal points do draw: they make one
        // stamp.
        if (d.pointCount < 2)
            pts.clear();
    }
    return pts;
}

// Every phase mask of the nib, from RefMask.
std::vector<int> RefMasks(int shape, int n)
{
    // The masks lie one after the other by phase, each n x n bytes in rows. The phase is 8 x the
    // vertical shift plus the horizontal one, the order in which RefStamp looks them up.
    std::vector<int> m(64u * n * n);
    for (int phase = 0; phase < 64; ++phase)
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v)
                m[(static_cast<std::size_t>(phase) * n + u) * n + v] = RefMask(shape, n, phase / 8, phase % 8, u, v);
    return m;
}

// Puts the nib at (X, Y), given in 1/8 pixel: the upper bits choose the pixel and the lower three
// the phase mask. The shift rounds down for negative positions too, so pixel and phase still
// belong together left of and above the image.
void RefStamp(RefImage& ref, const std::vector<int>& masks, int n, int X, int Y)
{
    const int px = X >> 3, py = Y >> 3;
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            // Moves the mask back by half its size. With X = 48, which is pixel 5 plus the 8 that
            // RefDraw adds, and n = 2, this gives x = 6 - 1 = 5 for the first column. With n = 4
            // the three-pixel nib covers 4 to 6, centred on pixel 5.
            const int x = px - n / 2 + v, y = py - n / 2 + u;
            if (x < 0 || y < 0 || x >= ref.width || y >= ref.height)
                continue;
            // The maximum, not the sum: two stamps of 127 on the same pixel stay at 127.
            int& cov = ref.coverage[static_cast<std::size_t>(y) * ref.width + x];
            cov = std::max(cov, masks[(static_cast<std::size_t>((Y & 7) * 8 + (X & 7)) * n + u) * n + v]);
        }
}

// Mixes by the selection byte. The byte is raised by one, except for 0, so that 255 becomes 256
// and yields exactly the new value, while 0 keeps the old one. With 127 the weight is 128, and 40
// and 200 mix to 120.
std::uint8_t Weighted(std::uint8_t old, std::uint8_t now, std::uint8_t maskByte)
{
    const int w = maskByte == 0 ? 0 : maskByte + 1;
    return static_cast<std::uint8_t>((old * (256 - w) + now * w) >> 8);
}

// Colours as the renderer puts them into each plane.
std::array<std::uint8_t, 4> PlaneColour(Kind k, const std::uint8_t* rgb)
{
    // A grey image uses only the first byte of the colour. The fourth byte counts only for CMYK,
    // where all four are replaced by the conversion.
    std::array<std::uint8_t, 4> out{rgb[0], rgb[1], rgb[2], 0};
    if (k == Kind::Cmyk)
        PixRgbToCmyk(out.data(), rgb, 1);
    return out;
}

// Draws a straight-edged shape the slow way: fill (rectangles, and polygons
// that are axis-aligned rectangles), then stamps at every 1/8 pixel of the
// outline, then blends.
void RefDraw(RefImage& ref, Kind kind, const ShapeDescription& d, int resolution)
{
    // Without an outline the stroke is only the edge of the fill and so takes the fill's colour.
    const auto strokeRgb = d.outline ? d.colour1 : d.colour2;
    const auto stroke = PlaneColour(kind, strokeRgb);
    const auto fill = PlaneColour(kind, d.colour2);
    // For a fill alone the pen is one pixel wide, rounded up to whole 1/720 inch: 10 units at 72
    // dpi and 1 unit at 720 dpi. Both give n = 2 on the next line, the smallest nib that has
    // samples.
    const int pen = d.outline ? std::max<int>(d.penWidth, 1) : std::max(1, (720 + resolution - 1) / resolution);
    const int n = std::min(21, pen * resolution / 720 + 1);
    const auto pts = StraightOutline(d);
    // Only a closed outline is filled, and the bounding box is the whole fill because the filled
    // shapes given to this function are axis-aligned. The right and bottom edges belong to it:
    // bounds of 4 to 12 paint nine columns.
    if (d.fill && pts.size() >= 3 && pts.front() == pts.back()) {
        int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
        for (const auto& p : pts) {
            l = std::min(l, p[0] >> 3);
            r = std::max(r, p[0] >> 3);
            t = std::min(t, p[1] >> 3);
            b = std::max(b, p[1] >> 3);
        }
        for (int y = std::max(t, 0); y <= std::min(b, ref.height - 1); ++y)
            for (int x = std::max(l, 0); x <= std::min(r, ref.width - 1); ++x)
                for (int c = 0; c < ref.channels; ++c) {
                    std::uint8_t& p = ref.At(x, y, c);
                    p = Weighted(p, fill[c], ref.mask[static_cast<std::size_t>(y) * ref.width + x]);
                }
    }
    if (!(d.outline || d.fill) || pts.empty())
        return;
    // Nib numbers outside 1 to 6 are drawn as the circle.
    const int shape = d.nibShape >= 1 && d.nibShape <= 6 ? d.nibShape : 0;
    const std::vector<int> masks = RefMasks(shape, n);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        // The walk as the renderer is meant to make it: along the longer axis,
        // the error starting at 2 |minor| - |major|.
        const int dx = pts[i + 1][0] - pts[i][0], dy = pts[i + 1][1] - pts[i][1];
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
        const int sMajor = xMajor ? (dx > 0) - (dx < 0) : (dy > 0) - (dy < 0);
        const int sMinor = xMajor ? (dy > 0) - (dy < 0) : (dx > 0) - (dx < 0);
        // An example in 1/8 pixel: for a run of 8 by 2 the error starts at -4, and b steps after
        // the stamps at a = 1 and a = 5, so the walk arrives at (8, 2).
        int a = 0, b = 0, err = 2 * minor - major;
        for (int k = 0; k < major; ++k) {
            // The 8 added to both coordinates makes up for half of the smallest nib's mask size, n
            // / 2 = 1 pixel, which RefStamp subtracts.
            RefStamp(ref, masks, n, pts[i][0] + 8 + (xMajor ? a : b), pts[i][1] + 8 + (xMajor ? b : a));
            if (err >= 0) {
                b += sMinor;
                err -= 2 * major;
            }
            err += 2 * minor;
            a += sMajor;
        }
    }
    // Each run stamps its start but not its end, which is the start of the next run. The last
    // point needs this extra stamp, and for a line between two equal points it is the only one.
    RefStamp(ref, masks, n, pts.back()[0] + 8, pts.back()[1] + 8);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const int cov = ref.coverage[static_cast<std::size_t>(y) * ref.width + x];
            if (cov == 0)
                continue;
            // Coverage is applied first and the selection second, as two separate roundings.
            // Merging them into one weight would give other bytes than the renderer's in some
            // pixels.
            for (int c = 0; c < ref.channels; ++c) {
                std::uint8_t& p = ref.At(x, y, c);
                // Full coverage is taken as it is, because the weighted sum would miss it: a
                // stroke of 200 over 40 would give (255 x 200 + 40) >> 8 = 199.
                const std::uint8_t now =
                    cov == 255 ? stroke[c] : static_cast<std::uint8_t>((cov * stroke[c] + (256 - cov) * p) >> 8);
                p = Weighted(p, now, ref.mask[static_cast<std::size_t>(y) * ref.width + x]);
            }
        }
}

// ---- Fixture ----

class ShapeRasterTest : public StorageTest {
protected:
    void TearDown() override
    {
        // The images are released before the base fixture's teardown runs, and the list is emptied
        // so that it holds no pointers to released records.
        for (ImageRecord* r : images_)
            Release(r);
        images_.clear();
        StorageTest::TearDown();
    }

    // An image with a pattern in every channel, so that every blend shows.
    ImageRecord* Image(Kind kind, int width, int height, int resolution = 72)
    {
        const std::int16_t depth = kind == Kind::Grey ? 8 : kind == Kind::Rgb ? 24 : 32;
        const std::int16_t type = kind == Kind::Grey ? kImageTypeGrey : kind == Kind::Rgb ? kImageTypeRgb : kImageTypeCmyk;
        ImageRecord* r = MakeImage(depth, type, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        EXPECT_NE(r, nullptr);
        // The expectation above does not stop the test, so the caller has to check for null as
        // well.
        if (!r)
            return nullptr;
        // Entered at once, so that TearDown releases the image even if a later step fails.
        images_.push_back(r);
        r->resolutionX = r->resolutionY = static_cast<std::int16_t>(resolution);
        const int ch = ChannelsOf(kind);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * ch);
        // The pattern runs from 40 to 209. The colours 0, 3, 7, 10 and 230 used by the tests lie
        // outside it, so a pixel of such a value in a grey image was painted and is not left over
        // from the background.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < ch; ++c)
                    data[(static_cast<std::size_t>(y) * width + x) * ch + c] =
                        static_cast<std::uint8_t>(40 + ((x * 7 + y * 13 + c * 50) % 170));
        const ImageBuffer& b = r->buffers[0];
        // Writing goes to the plane selected last, so this selection has to come directly before
        // the write.
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmWriteMasked(data.data(), 0, 0, b.height, b.width, ColourBits(b)), kStatusOk);
        return r;
    }

    // Copies the pixels and the selection as they are now and starts with no coverage. It has to
    // be called after Select and before ShapeRasterize.
    RefImage Reference(ImageRecord* r)
    {
        RefImage ref;
        const ImageBuffer& b = r->buffers[0];
        ref.width = b.width;
        ref.height = b.height;
        // ColourBits has one bit for each colour plane, so the number of set bits is the number of
        // channels.
        ref.channels = std::popcount(static_cast<unsigned>(ColourBits(b)));
        ref.pixels = Pixels(b);
        ref.coverage.assign(static_cast<std::size_t>(ref.width) * ref.height, 0);
        // The selection is the plane at offset 7 from the image's store handle, the same one
        // Select fills.
        ref.mask = PlaneBytes(b, 7);
        return ref;
    }

    // Selects the rectangle with the mask byte (everything else unselected).
    void Select(ImageRecord* r, const Rect16& rect, std::uint8_t value)
    {
        const ImageBuffer& b = r->buffers[0];
        ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        // The whole plane is cleared first, since the second fill touches only the rectangle.
        // Right and bottom are exclusive here: 6 to 14 selects columns 6 to 13, while the bounds
        // of a shape include their last row and column.
        ASSERT_EQ(TmmFillRect8(0, 0, 0, b.height, b.width), kStatusOk);
        ASSERT_EQ(TmmFillRect8(value, static_cast<std::uint16_t>(rect.top), static_cast<std::uint16_t>(rect.left),
                               static_cast<std::uint16_t>(rect.bottom - rect.top),
                               static_cast<std::uint16_t>(rect.right - rect.left)),
                  kStatusOk);
    }

    // The grey value of a grey image at (x, y).
    static int Grey(const std::vector<std::uint8_t>& px, int width, int x, int y)
    {
        return px[static_cast<std::size_t>(y) * width + x];
    }

    // The images TearDown has to release. A test that calls MakeImage itself must add its image
    // here.
    std::vector<ImageRecord*> images_;
};

// Outline and fill differ in each channel, so a mix-up of the two colours shows. On grey images
// only the first bytes count, 10 for the outline and 230 for the fill.
ShapeDescription Rectangle(Rect16 bounds, bool outline, bool fill, int pen, int nib)
{
    ShapeDescription d;
    d.kind = kShapeRectangle;
    d.bounds = bounds;
    d.outline = outline;
    d.fill = fill;
    d.penWidth = static_cast<std::int16_t>(pen);
    d.nibShape = nib;
    d.colour1[0] = 10, d.colour1[1] = 200, d.colour1[2] = 90;
    d.colour2[0] = 230, d.colour2[1] = 20, d.colour2[2] = 160;
    return d;
}

// The description keeps only a pointer into pts, so the caller's vector must stay alive and
// unchanged until the shape is drawn.
ShapeDescription Points(std::int32_t kind, const std::vector<Point16>& pts, bool outline, bool fill, int pen, int nib)
{
    ShapeDescription d = Rectangle({}, outline, fill, pen, nib);
    d.kind = kind;
    d.pointCount = static_cast<std::int16_t>(pts.size());
    d.points = pts.data();
    // An empty list keeps empty bounds. StraightCases relies on this: it passes no points here and
    // the test fills them in later.
    if (!pts.empty()) {
        d.bounds = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
        for (const Point16& p : pts) {
            d.bounds.left = std::min(d.bounds.left, p.x);
            d.bounds.top = std::min(d.bounds.top, p.y);
            d.bounds.right = std::max(d.bounds.right, p.x);
            d.bounds.bottom = std::max(d.bounds.bottom, p.y);
        }
    }
    return d;
}

// ---- Nib ----

TEST(ShapeNib, SizeFollowsPenAndResolutionAndIsCapped)
{
    // The size is pen x dpi / 720, rounded down, plus 1 and at most 21: a pen of 19 at 72 dpi
    // gives 1 + 1 and one of 20 gives 2 + 1. Pens below 1 count as 1, and a resolution of zero or
    // less gives the smallest nib.
    struct Case {
        int pen, dpi, n;
    } cases[] = {
        {1, 72, 1}, {10, 72, 2}, {19, 72, 2}, {20, 72, 3}, {0, 720, 2}, {-5, 720, 2},
        {1, 720, 2}, {200, 72, 21}, {190, 72, 20}, {32767, 32767, 21}, {10, 0, 1}, {10, -300, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShapeNibSize(c.pen, c.dpi), c.n) << c.pen << " at " << c.dpi;
}

TEST(ShapeNib, MasksMatchTheSampledShapeAtEveryPhase)
{
    // 7 is one past the last shape and must come out as the circle, which is why the reference is
    // asked for shape 0 instead.
    for (int shape = 0; shape <= 7; ++shape) {
        for (int n : {1, 2, 3, 6, 21}) {
            std::vector<std::uint8_t> masks(64u * n * n);
            ShapeBuildNibMasks(shape, n, masks.data());
            for (int phase = 0; phase < 64; ++phase)
                for (int u = 0; u < n; ++u)
                    for (int v = 0; v < n; ++v)
                        ASSERT_EQ(masks[(static_cast<std::size_t>(phase) * n + u) * n + v],
                                  RefMask(shape == 7 ? 0 : shape, n, phase / 8, phase % 8, u, v))
                            << "shape " << shape << " n " << n << " phase " << phase << " at " << u << "," << v;
        }
    }
}

// Works out a few masks by hand, independently of RefMask. With n = 2 the nib has 8 x 8 samples,
// exactly one pixel, so unshifted it fills the first mask pixel and leaves the others empty.
TEST(ShapeNib, SquareNibOfTwoPixelsCoversOnePixelOrSplitsItsHalves)
{
    std::vector<std::uint8_t> masks(64u * 4);
    ShapeBuildNibMasks(kNibSquare, 2, masks.data());
    const std::uint8_t* phase0 = masks.data();
    EXPECT_EQ(phase0[0], 255);
    EXPECT_EQ(phase0[1], 0);
    EXPECT_EQ(phase0[2], 0);
    // Each mask takes 4 bytes, so phase 4 starts at byte 16. The shift by half a pixel puts 32
    // samples into each of two neighbours, and 32 of 64 samples round to 127.
    const std::uint8_t* phaseX4 = masks.data() + 4 * 4;  // py 0, px 4
    EXPECT_EQ(phaseX4[0], 127);
    EXPECT_EQ(phaseX4[1], 127);
    EXPECT_EQ(phaseX4[2], 0);

    // The circle of the same size never covers a whole pixel.
    ShapeBuildNibMasks(kNibCircle, 2, masks.data());
    // The corners of the 8 x 8 samples lie outside the circle, so even the unshifted mask stays
    // below 255.
    EXPECT_LT(*std::max_element(masks.begin(), masks.end()), 255);
    EXPECT_GT(*std::max_element(masks.begin(), masks.end()), 0);

    // Shaped nibs of one pixel have no samples at all.
    for (int shape = 0; shape <= 6; ++shape) {
        // Filled with 9 beforehand, so the zeros found afterwards must have been written by the
        // call.
        std::vector<std::uint8_t> one(64, 9);
        ShapeBuildNibMasks(shape, 1, one.data());
        EXPECT_EQ(std::count(one.begin(), one.end(), 0), 64) << shape;
    }
}

// ---- Ramp ----

TEST(ShapeRamp, RunsFromFillThroughTheMiddleColourTowardTheGradientColour)
{
    std::uint8_t ramp[16];
    ShapeBuildRamp(0, 200, 16, 50, ramp);
    // k = 8: steps of 200 / 8 / 2 = 12.5 up to entry 8, then 200 / 8 / 2 again.
    const std::uint8_t expected[16] = {0, 13, 25, 38, 50, 63, 75, 88, 100, 113, 125, 138, 150, 163, 175, 188};
    // The ramp ends one step short of its target: entry 15 is 15 x 12.5 = 187.5, rounded to 188,
    // and 200 itself is not reached.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ramp[i], expected[i]) << i;

    // Uneven halves: k = 10 * 30 / 100 = 3; before 200 / 3 / 2, after 200 / 7 / 2.
    std::uint8_t r2[10];
    ShapeBuildRamp(200, 0, 10, 30, r2);
    double v = 200;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r2[i], static_cast<int>(std::trunc(v + 0.5))) << i;
        // The step after entry 3 still uses the first slope, so entry 4 is 66.7 and entry 9 would
        // come to -4.8. The clamp on the next line turns that into 0; without it the expected
        // value would be wrong.
        v += i <= 3 ? -200.0 / 3 * 0.5 : -200.0 / 7 * 0.5;
        v = std::clamp(v, 0.0, 255.0);
    }
    EXPECT_EQ(r2[3], 100);
}

TEST(ShapeRamp, EmptyHalvesDoNotDivideByZero)
{
    // An empty half counts as one entry long. With the middle at 0 percent the first step is 240 /
    // 1 / 2 = 120 and the six after it are 240 / 8 / 2 = 15 each, which ends at 210. With 100
    // percent every step is 15, and entry 7 is 105.
    struct Case {
        int n, parameter;
        int first, second, last;
    } cases[] = {
        // The middle at the start: one step to the middle colour, then on toward 240.
        {8, 0, 0, 120, 210},
        // A ramp too short for its split entry.
        {1, 30, 0, -1, 0},
        // The middle at the end: the ramp stops at the middle colour.
        {8, 100, 0, 15, 105},
        // Out-of-range percentages count as 0 and 100.
        {8, -40, 0, 120, 210},
        {8, 250, 0, 15, 105},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> ramp(static_cast<std::size_t>(c.n));
        ShapeBuildRamp(0, 240, c.n, c.parameter, ramp.data());
        EXPECT_EQ(ramp[0], c.first) << c.n << "/" << c.parameter;
        // -1 marks a ramp of a single entry, where reading ramp[1] would go past the end of the
        // vector.
        if (c.second >= 0) {
            EXPECT_EQ(ramp[1], c.second) << c.n << "/" << c.parameter;
        }
        EXPECT_EQ(ramp.back(), c.last) << c.n << "/" << c.parameter;
        EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
    }
}

// ---- Straight shapes against the reference ----

struct StraightCase {
    const char* name;
    Kind kind;
    // For lines and polygons its point pointer and count are set only when the case is drawn,
    // because a pointer stored here would not follow the case when it is copied into the list.
    ShapeDescription shape;
    std::vector<Point16> points;  // for lines and polygons
    int resolution = 72;
    // Draw through a selection with a soft edge instead of with everything selected.
    bool selection = false;
};

std::vector<StraightCase> StraightCases()
{
    std::vector<StraightCase> cases;
    auto rect = [&](const char* name, Kind k, Rect16 b, bool o, bool f, int pen, int nib, int dpi = 72) {
        cases.push_back({name, k, Rectangle(b, o, f, pen, nib), {}, dpi});
    };
    // Points gets an empty list so that no pointer into p is kept; p itself is moved into the
    // case.
    auto pts = [&](const char* name, Kind k, std::int32_t kind, std::vector<Point16> p, bool o, bool f, int pen,
                   int nib) { cases.push_back({name, k, Points(kind, {}, o, f, pen, nib), std::move(p), 72}); };
    rect("grey outline, circular nib of 2", Kind::Grey, {3, 4, 15, 12}, true, false, 10, kNibCircle);
    rect("rgb outline, square nib of 3", Kind::Rgb, {2, 2, 20, 16}, true, false, 20, kNibSquare);
    rect("cmyk outline and fill, diamond of 4", Kind::Cmyk, {5, 3, 18, 14}, true, true, 30, kNibDiamond);
    rect("rgb fill only: no stroke at 72 dpi", Kind::Rgb, {4, 4, 12, 9}, false, true, 10, kNibCircle);
    rect("grey corners given backwards", Kind::Grey, {15, 12, 3, 4}, true, true, 10, kNibSquare);
    rect("rgb partly outside left and top", Kind::Rgb, {-5, -3, 10, 8}, true, true, 30, kNibHorizontalBar);
    rect("grey partly outside right and bottom", Kind::Grey, {14, 10, 40, 30}, true, true, 40, kNibVerticalBar);
    // The image is 24 x 20, so column 23 and row 19 are the last ones, and parts of the nib fall
    // outside.
    rect("cmyk on the image's last row and column", Kind::Cmyk, {0, 0, 23, 19}, true, false, 10, kNibSquare);
    rect("grey enclosing the whole image", Kind::Grey, {-4, -4, 30, 30}, true, true, 40, kNibCircle);
    rect("rgb wholly outside", Kind::Rgb, {30, 2, 40, 8}, true, true, 40, kNibSquare);
    rect("grey zero width", Kind::Grey, {8, 3, 8, 15}, true, true, 20, kNibSquare);
    rect("rgb zero height", Kind::Rgb, {3, 9, 19, 9}, true, true, 20, kNibFallingDiagonal);
    rect("cmyk single point", Kind::Cmyk, {7, 7, 7, 7}, true, true, 20, kNibSquare);
    // A pen of 600 at 72 dpi would need 600 x 72 / 720 + 1 = 61 pixels.
    rect("grey nib capped at 21", Kind::Grey, {6, 5, 17, 14}, true, false, 600, kNibCircle);
    // 5000 x 8 = 40000 does not fit into a signed 16-bit number, so the outline needs wider ones.
    rect("grey far coordinates beyond 16 bits in 1/8 pixel", Kind::Grey, {-5000, 6, 5000, 11}, true, true, 20,
         kNibSquare);
    rect("rgb fill only at 720 dpi gets its edge in the fill colour", Kind::Rgb, {4, 4, 12, 9}, false, true, 1,
         kNibCircle, 720);
    pts("rgb horizontal line, falling diagonal", Kind::Rgb, kShapeLine, {{2, 5}, {20, 5}}, true, false, 30,
        kNibFallingDiagonal);
    pts("grey vertical line, rising diagonal", Kind::Grey, kShapeLine, {{9, 1}, {9, 18}}, true, false, 30,
        kNibRisingDiagonal);
    pts("cmyk polyline at 45 degrees", Kind::Cmyk, kShapeLine, {{1, 1}, {9, 9}, {17, 1}}, true, false, 40,
        kNibCircle);
    pts("grey line back over itself", Kind::Grey, kShapeLine, {{3, 6}, {18, 6}, {3, 6}}, true, false, 30,
        kNibCircle);
    pts("rgb shallow polyline", Kind::Rgb, kShapeLine, {{1, 2}, {21, 12}, {3, 15}}, true, false, 20, kNibCircle);
    pts("grey steep line", Kind::Grey, kShapeLine, {{4, 1}, {9, 18}}, true, false, 30, kNibDiamond);
    pts("cmyk line falling out of the image", Kind::Cmyk, kShapeLine, {{20, 3}, {-7, 16}}, true, false, 40,
        kNibHorizontalBar);
    // These two cases mark the border between something and nothing: two equal points give one
    // stamp, a single point gives none.
    pts("rgb one-point line", Kind::Rgb, kShapeLine, {{6, 6}, {6, 6}}, true, false, 30, kNibSquare);
    pts("grey line of one point draws nothing", Kind::Grey, kShapeLine, {{6, 6}}, true, false, 30, kNibSquare);
    pts("grey line leaving the image", Kind::Grey, kShapeLine, {{-10, 7}, {40, 7}}, true, false, 20, kNibSquare);
    // The same rectangle twice, once left open and once with its first point repeated. Both must
    // be closed and filled alike.
    pts("rgb polygon closed by the renderer", Kind::Rgb, kShapePolygon, {{3, 3}, {16, 3}, {16, 12}, {3, 12}}, true,
        true, 20, kNibCircle);
    pts("rgb polygon closed by its points", Kind::Rgb, kShapePolygon,
        {{3, 3}, {16, 3}, {16, 12}, {3, 12}, {3, 3}}, true, true, 20, kNibCircle);
    StraightCase sel{"grey through a selection", Kind::Grey, Rectangle({2, 2, 20, 16}, true, true, 30, kNibSquare), {}};
    sel.selection = true;
    cases.push_back(sel);
    StraightCase selRgb{"cmyk through a selection", Kind::Cmyk, Rectangle({-2, 5, 22, 12}, true, true, 20, kNibCircle),
                        {}};
    selRgb.selection = true;
    cases.push_back(selRgb);
    return cases;
}

TEST_F(ShapeRasterTest, StraightShapesMatchThePerPixelReference)
{
    for (StraightCase& c : StraightCases()) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = Image(c.kind, 24, 20, c.resolution);
        ASSERT_NE(image, nullptr);
        if (c.selection) {
            // Columns 6 to 13 are fully selected and the fill below adds 14 to 17 at half weight,
            // so full, mixed and untouched pixels occur within one shape.
            Select(image, Rect16{6, 0, 14, 20}, 255);
            ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(image->buffers[0].storeHandle + 7)), 0);
            ASSERT_EQ(TmmFillRect8(127, 0, 14, 20, 4), kStatusOk);  // a soft edge: half weight
        }
        ShapeDescription d = c.shape;
        // The pointer is taken from the case the loop refers to, which lives until the end of the
        // pass and so longer than d.
        if (!c.points.empty()) {
            d.points = c.points.data();
            d.pointCount = static_cast<std::int16_t>(c.points.size());
        }
        RefImage ref = Reference(image);
        RefDraw(ref, c.kind, d, c.resolution);
        // Counted after the image exists, so that only planes the renderer takes and fails to give
        // back can make a difference.
        const std::int32_t planesFree = TmmGetInfo()[kTmmInfoPlanesFree];
        ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
        // The coverage image is gone again.
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesFree], planesFree);
        const std::vector<std::uint8_t> got = Pixels(image->buffers[0]);
        ASSERT_EQ(got.size(), ref.pixels.size());
        // Stops after five wrong bytes, so that a shift of the whole shape does not flood the
        // output.
        int wrong = 0;
        for (std::size_t i = 0; i < got.size() && wrong < 5; ++i)
            if (got[i] != ref.pixels[i]) {
                ++wrong;
                ADD_FAILURE() << "pixel " << (i / ref.channels) % ref.width << "," << (i / ref.channels) / ref.width
                              << " channel " << i % ref.channels << ": " << int(got[i]) << " expected "
                              << int(ref.pixels[i]);
            }
        // Regions lent out during the drawing must have been handed back, whatever the shape.
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

TEST_F(ShapeRasterTest, SquareNibLineOnAWholePixelRowIsFullyCovered)
{
    ImageRecord* image = Image(Kind::Grey, 16, 10);
    ASSERT_NE(image, nullptr);
    // With n = 2 the square nib is one pixel wide. Stamps at whole pixels cover 255, and those in
    // between split only sideways, so the maximum keeps columns 2 to 10 full. The vertical phase
    // stays 0, and rows 4 and 6 are not touched.
    const std::vector<Point16> pts{{2, 5}, {10, 5}};
    ShapeDescription d = Points(kShapeLine, pts, true, false, 10, kNibSquare);
    d.colour1[0] = 0;
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool onLine = y == 5 && x >= 2 && x <= 10;
            EXPECT_EQ(Grey(after, 16, x, y), onLine ? 0 : Grey(before, 16, x, y)) << x << "," << y;
        }
}

// ---- Curved shapes: properties ----

double EllipseValue(double x, double y, double cx, double cy, double rx, double ry)
{
    // 1 on the ellipse, less inside and more outside. The tests pass shrunken or grown radii to
    // get a band around the edge instead of a sharp line.
    return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry);
}

TEST_F(ShapeRasterTest, FilledEllipseCoversItsInsideAndNothingBeyond)
{
    struct Case {
        Kind kind;
        Rect16 bounds;
    } cases[] = {
        {Kind::Grey, {4, 6, 36, 26}},
        {Kind::Rgb, {10, 3, 30, 37}},
        {Kind::Cmyk, {-12, -6, 20, 22}},  // partly outside: closed along the border
    };
    for (const Case& c : cases) {
        ImageRecord* image = Image(c.kind, 40, 40);
        ASSERT_NE(image, nullptr);
        ShapeDescription d = Rectangle(c.bounds, false, true, 10, kNibCircle);
        d.kind = kShapeEllipse;
        const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
        ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
        const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
        const auto fill = PlaneColour(c.kind, d.colour2);
        const int ch = ChannelsOf(c.kind);
        const double cx = (c.bounds.left + c.bounds.right) / 2.0, cy = (c.bounds.top + c.bounds.bottom) / 2.0;
        const double rx = (c.bounds.right - c.bounds.left) / 2.0, ry = (c.bounds.bottom - c.bounds.top) / 2.0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * 40 + x) * ch;
                // All channels must agree: a pixel with one channel equal to the fill by chance is
                // not a filled one.
                const bool filled = std::equal(fill.begin(), fill.begin() + ch, after.begin() + at);
                const bool same = std::equal(before.begin() + at, before.begin() + at + ch, after.begin() + at);
                // Partial coverage only on the one-pixel edge band.
                if (!filled && !same) {
                    const double v = EllipseValue(x, y, cx, cy, rx, ry);
                    // The limit depends on where the pixel is. Well inside the ellipse it is 2,
                    // which v cannot exceed there, so a half-blended pixel fails; elsewhere it is
                    // 0 and the check passes.
                    EXPECT_GT(v, EllipseValue(x, y, cx, cy, rx - 1.2, ry - 1.2) > 1.0 ? 0.0 : 2.0)
                        << x << "," << y;
                }
                // From 1.2 pixels inside the edge inwards everything must be filled, and from 1.6
                // pixels outside it outwards nothing may change. Between the two the result is
                // left open.
                if (EllipseValue(x, y, cx, cy, rx - 1.2, ry - 1.2) <= 1.0) {
                    EXPECT_TRUE(filled) << x << "," << y;
                }
                if (EllipseValue(x, y, cx, cy, rx + 1.6, ry + 1.6) > 1.0) {
                    EXPECT_TRUE(same) << x << "," << y;
                }
            }
    }
}

TEST_F(ShapeRasterTest, EllipseStrokeIsAntiAliasedAndLeavesTheInsideAlone)
{
    ImageRecord* image = Image(Kind::Grey, 48, 48);
    ASSERT_NE(image, nullptr);
    ShapeDescription d = Rectangle({4, 4, 43, 43}, true, false, 30, kNibCircle);  // n = 4
    d.kind = kShapeEllipse;
    d.colour1[0] = 0;
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
    int full = 0, partial = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const int b = Grey(before, 48, x, y), a = Grey(after, 48, x, y);
            // Centre and radius follow from the bounds: (4 + 43) / 2 = 23.5 and (43 - 4) / 2 =
            // 19.5.
            const double e = EllipseValue(x, y, 23.5, 23.5, 19.5, 19.5);
            // The stroke is 3 pixels wide. The limits 0.6 and 1.5 correspond to radii of about
            // 15.1 and 23.9, which leaves it ample room on both sides.
            if (e < 0.6 || e > 1.5) {
                EXPECT_EQ(a, b) << x << "," << y;
            }
            if (a == 0)
                ++full;
            else if (a != b)
                ++partial;
        }
    // The ring is about 122 pixels long, so more than 100 full pixels means it has no large gaps,
    // and the partial ones show that its edges are blended.
    EXPECT_GT(full, 100);
    EXPECT_GT(partial, 50);
}

TEST_F(ShapeRasterTest, RoundedCornersFollowCornerModeAndSize)
{
    // Mode 1 reads the size as a percentage and mode 0 as 1/100 inch, where 10 x 72 / 100 gives 7
    // whole pixels and 1 gives none.
    struct Case {
        const char* name;
        std::int32_t mode;
        std::int16_t size;
        bool cornerFilled;
    } cases[] = {
        {"percent 0 is square", 1, 0, true},
        {"percent 100 rounds fully", 1, 100, false},
        {"inches scale with resolution", 0, 10, false},  // 10/100 inch at 72 dpi = 7 pixels
        {"tiny inch size stays square", 0, 1, true},       // 0.72 pixels
        {"negative size counts as none", 1, -50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = Image(Kind::Grey, 32, 32);
        ASSERT_NE(image, nullptr);
        ShapeDescription d = Rectangle({4, 4, 27, 27}, false, true, 10, kNibCircle);
        d.kind = kShapeRoundRect;
        d.cornerMode = c.mode;
        d.cornerSize = c.size;
        d.colour2[0] = 3;
        ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
        const std::vector<std::uint8_t> px = Pixels(image->buffers[0]);
        EXPECT_EQ(Grey(px, 32, 15, 15) == 3, true);
        EXPECT_EQ(Grey(px, 32, 15, 4) == 3, true);   // middle of the top side
        EXPECT_EQ(Grey(px, 32, 4, 15) == 3, true);   // middle of the left side
        // One pixel in from two opposite corners, (4, 4) and (27, 27). Square corners fill these
        // pixels and rounded ones leave them out.
        EXPECT_EQ(Grey(px, 32, 5, 5) == 3, c.cornerFilled);
        EXPECT_EQ(Grey(px, 32, 26, 26) == 3, c.cornerFilled);
    }
}

TEST_F(ShapeRasterTest, CurveIsDrawnFromStartThroughControlsToEnd)
{
    ImageRecord* image = Image(Kind::Grey, 40, 24);
    ASSERT_NE(image, nullptr);
    // Start, end, first control, second control: an arch over the baseline.
    const std::vector<Point16> pts{{4, 20}, {36, 20}, {4, 0}, {36, 0}};
    ShapeDescription d = Points(kShapeCurve, pts, true, false, 20, kNibSquare);
    d.colour1[0] = 0;
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
    // The top of the arch lies at y = 20 - 0.75 x 20 = 5, in the middle.
    int topRow = 99;
    // Looks down the middle column for the first changed pixel. If the arch is missing, topRow
    // stays at 99 and fails the upper limit below. One row of play on either side of 5 allows for
    // the nib's width.
    for (int y = 0; y < 24; ++y)
        if (Grey(after, 40, 20, y) != Grey(before, 40, 20, y)) {
            topRow = y;
            break;
        }
    EXPECT_GE(topRow, 4);
    EXPECT_LE(topRow, 6);
    // The curve must reach both end points, which would fail if the second point were taken as a
    // control point.
    EXPECT_NE(Grey(after, 40, 4, 20), Grey(before, 40, 4, 20));
    EXPECT_NE(Grey(after, 40, 36, 20), Grey(before, 40, 36, 20));
    EXPECT_EQ(Grey(after, 40, 20, 20), Grey(before, 40, 20, 20));  // open: no chord
}

// ---- Fill ----

TEST_F(ShapeRasterTest, ConcaveAndWindingPolygonsFillOnlyTheirInside)
{
    // A comb whose teeth hang from the top, and a spiral corridor whose
    // outside reaches deep into the shape.
    const std::vector<Point16> comb{{2, 2},  {37, 2},  {37, 37}, {34, 37}, {34, 6}, {31, 6}, {31, 37}, {28, 37},
                                    {28, 6}, {25, 6},  {25, 37}, {22, 37}, {22, 6}, {19, 6}, {19, 37}, {16, 37},
                                    {16, 6}, {13, 6},  {13, 37}, {10, 37}, {10, 6}, {7, 6},  {7, 37},  {2, 37}};
    const std::vector<Point16> spiral{{2, 2},   {37, 2},  {37, 37}, {6, 37},  {6, 10}, {29, 10}, {29, 29},
                                      {14, 29}, {14, 18}, {22, 18}, {22, 22}, {18, 22}, {18, 25}, {25, 25},
                                      {25, 14}, {10, 14}, {10, 33}, {33, 33}, {33, 6}, {2, 6}};
    // Both shapes have places outside the polygon that are nearly or wholly enclosed by its arms,
    // so a fill that spans from the leftmost to the rightmost edge of a row would be caught.
    for (const auto* poly : {&comb, &spiral}) {
        ImageRecord* image = Image(Kind::Grey, 40, 40);
        ASSERT_NE(image, nullptr);
        ShapeDescription d = Points(kShapePolygon, *poly, false, true, 10, kNibCircle);
        d.colour2[0] = 0;
        ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
        const std::vector<std::uint8_t> px = Pixels(image->buffers[0]);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Even-odd test at the pixel, and its distance from the outline.
                bool inside = false;
                double nearest = 1e9;
                for (std::size_t i = 0, j = poly->size() - 1; i < poly->size(); j = i++) {
                    const Point16 a = (*poly)[i], b = (*poly)[j];
                    // Each edge that crosses row y to the right of x flips the answer. A
                    // horizontal edge never has its ends on different sides of the row, so the
                    // division by b.y - a.y cannot be by zero.
                    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * double(y - a.y) / (b.y - a.y) + a.x)
                        inside = !inside;
                    const double vx = b.x - a.x, vy = b.y - a.y;
                    // The nearest place on the edge, limited to its two ends. Neighbouring points
                    // differ in both lists, also the last and the first, so the squared length is
                    // not zero.
                    const double t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
                    nearest = std::min(nearest, std::hypot(a.x + t * vx - x, a.y + t * vy - y));
                }
                // Pixels on the edge may be blended either way and are skipped. The gaps of 3
                // pixels between the comb's teeth still leave two columns to check, for instance
                // 32 and 33 between 31 and 34.
                if (nearest < 1.0)
                    continue;
                EXPECT_EQ(Grey(px, 40, x, y) == 0, inside) << (poly == &comb ? "comb " : "spiral ") << x << "," << y;
            }
    }
}

TEST_F(ShapeRasterTest, OpenOutlinesAreNotFilled)
{
    ImageRecord* image = Image(Kind::Grey, 24, 24);
    ASSERT_NE(image, nullptr);
    const std::vector<Point16> pts{{2, 2}, {20, 2}, {20, 20}, {2, 20}};
    // Fill without outline on an open line: there is no inside to fill, and no edge may be drawn
    // for a fill that does not exist.
    ShapeDescription d = Points(kShapeLine, pts, false, true, 10, kNibCircle);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    EXPECT_EQ(Pixels(image->buffers[0]), before);
}

// ---- Gradients ----

TEST_F(ShapeRasterTest, GradientFillsFollowTheirRamps)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        std::int16_t parameter;
    } cases[] = {
        {"top to bottom", kShapeGradientTopToBottom, 50},
        {"left to right", kShapeGradientLeftToRight, 25},
        {"box", kShapeGradientBox, 50},
        {"top to bottom, middle at the start", kShapeGradientTopToBottom, 0},
        {"left to right, middle at the end", kShapeGradientLeftToRight, 100},
    };
    for (const Case& c : cases) {
        for (Kind kind : {Kind::Grey, Kind::Rgb, Kind::Cmyk}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(ChannelsOf(kind)) + " channels");
            ImageRecord* image = Image(kind, 24, 20, 720);
            ASSERT_NE(image, nullptr);
            // The last row and column belong to the shape, so 4 to 19 and 2 to 17 are 16 pixels
            // each way.
            ShapeDescription d = Rectangle({4, 2, 19, 17}, false, true, 10, kNibCircle);  // 16 x 16
            d.gradientMode = c.mode;
            d.gradientParameter = c.parameter;
            d.gradientColour[0] = 20, d.gradientColour[1] = 240, d.gradientColour[2] = 128;
            const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
            ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
            const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
            // Both end colours are converted to the image's planes first and the ramp then runs in
            // each plane by itself. For CMYK this differs from converting each RGB step.
            const auto from = PlaneColour(kind, d.colour2);
            const auto to = PlaneColour(kind, d.gradientColour);
            const int ch = ChannelsOf(kind);
            // The box ramp counts rings from the edge inwards, and 16 pixels have only 8 of them.
            const int n = c.mode == kShapeGradientBox ? 8 : 16;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x)
                    for (int k = 0; k < ch; ++k) {
                        const std::size_t at = (static_cast<std::size_t>(y) * 24 + x) * ch + k;
                        const bool inRect = x >= 4 && x <= 19 && y >= 2 && y <= 17;
                        if (!inRect) {
                            // No edge stroke with a gradient, even at 720 dpi.
                            ASSERT_EQ(after[at], before[at]) << x << "," << y;
                            continue;
                        }
                        // The ramp entry is the distance from the top, from the left, or for the
                        // box from the nearest of the four sides.
                        int index = c.mode == kShapeGradientTopToBottom   ? y - 2
                                    : c.mode == kShapeGradientLeftToRight ? x - 4
                                                                          : std::min(std::min(x - 4, 19 - x),
                                                                                     std::min(y - 2, 17 - y));
                        // The ramp, stepped in floating point.
                        const int split = std::clamp(n * c.parameter / 100, 0, n);
                        double v = from[k];
                        for (int i = 0; i < index; ++i) {
                            // Steps after entries up to and including split use the first slope,
                            // and max keeps an empty half from dividing by zero. On grey, from 230
                            // to 20 over 16 entries at 25 percent, split is 4: five steps of
                            // -26.25 lead to 98.75, then each is -8.75.
                            v += (to[k] - double(from[k])) / std::max(i <= split ? split : n - split, 1) * 0.5;
                            v = std::clamp(v, 0.0, 255.0);
                        }
                        ASSERT_EQ(after[at], static_cast<int>(std::trunc(v + 0.5))) << x << "," << y << " ch " << k;
                    }
        }
    }
}

TEST_F(ShapeRasterTest, GradientWithOutlineGetsItsStrokeOnTop)
{
    ImageRecord* image = Image(Kind::Grey, 24, 20);
    ASSERT_NE(image, nullptr);
    ShapeDescription d = Rectangle({4, 2, 19, 17}, true, true, 10, kNibSquare);
    d.gradientMode = kShapeGradientLeftToRight;
    d.colour1[0] = 7;
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> px = Pixels(image->buffers[0]);
    // Two points on the outline, top and right, where the square nib covers whole pixels and must
    // hide the gradient completely. The third lies inside and must not have the stroke's colour.
    EXPECT_EQ(Grey(px, 24, 10, 2), 7);
    EXPECT_EQ(Grey(px, 24, 19, 10), 7);
    EXPECT_NE(Grey(px, 24, 10, 10), 7);
}

// ---- Anti-aliased fill edges ----

// The edge is one pixel wide whatever the resolution: a pen of one 1/720 inch
// unit would have no samples below 720 dpi.
TEST_F(ShapeRasterTest, FillOnlyEllipseGetsAnAntiAliasedEdgeAtEveryResolution)
{
    for (int dpi : {72, 720}) {
        ImageRecord* image = Image(Kind::Grey, 32, 32, dpi);
        ASSERT_NE(image, nullptr);
        ShapeDescription d = Rectangle({3, 3, 28, 28}, false, true, 10, kNibCircle);
        d.kind = kShapeEllipse;
        d.colour2[0] = 0;
        const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
        ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
        const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
        int partial = 0;
        // Counts pixels that are neither the fill, 0, nor what they were before. The background
        // never holds 0, so an untouched pixel cannot pass for a filled one.
        for (std::size_t i = 0; i < after.size(); ++i)
            partial += after[i] != 0 && after[i] != before[i];
        EXPECT_GT(partial, 20) << dpi << " dpi";
    }
}

// ---- Selection and mask ----

TEST_F(ShapeRasterTest, SelectionLimitsFillAndStroke)
{
    ImageRecord* image = Image(Kind::Rgb, 24, 20);
    ASSERT_NE(image, nullptr);
    // Columns 0 to 9 are selected, while the shape reaches from 1 to 22, so the border cuts
    // through both fill and stroke.
    Select(image, Rect16{0, 0, 10, 20}, 255);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ShapeDescription d = Rectangle({1, 1, 22, 18}, true, true, 30, kNibCircle);
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 24; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t at = (static_cast<std::size_t>(y) * 24 + x) * 3 + c;
                ASSERT_EQ(after[at], before[at]) << x << "," << y;
            }
    // Pixel (5, 10) is selected and lies inside the 3-pixel stroke at column 1, so it must show
    // the plain fill colour.
    const std::size_t centre = (static_cast<std::size_t>(10) * 24 + 5) * 3;
    EXPECT_EQ(after[centre], d.colour2[0]);
    EXPECT_EQ(after[centre + 1], d.colour2[1]);
    EXPECT_EQ(after[centre + 2], d.colour2[2]);
}

TEST_F(ShapeRasterTest, IntoMaskDrawsTheSelectionAndLeavesThePixels)
{
    ImageRecord* image = Image(Kind::Rgb, 24, 20);
    ASSERT_NE(image, nullptr);
    // Select clears the whole plane before it writes this one zero. An ordinary drawing would now
    // change nothing, so the result below also shows that the old selection does not limit drawing
    // into the mask.
    Select(image, Rect16{0, 0, 1, 1}, 0);  // nothing selected
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ShapeDescription d = Rectangle({4, 4, 15, 12}, false, true, 10, kNibCircle);
    // Only the first byte is 255, and the mask is expected to hold 255 inside the rectangle.
    d.colour2[0] = 255, d.colour2[1] = 0, d.colour2[2] = 0;
    ASSERT_EQ(ShapeRasterize(image, d, 1), kStatusOk);
    EXPECT_EQ(Pixels(image->buffers[0]), before);
    const std::vector<std::uint8_t> mask = PlaneBytes(image->buffers[0], 7);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(mask[static_cast<std::size_t>(y) * 24 + x], (x >= 4 && x <= 15 && y >= 4 && y <= 12) ? 255 : 0)
                << x << "," << y;
}

// ---- Limits and failures ----

TEST_F(ShapeRasterTest, PointsPastTheLimitAreDropped)
{
    ImageRecord* image = Image(Kind::Grey, 24, 24);
    ASSERT_NE(image, nullptr);
    // The points within the limit all lie at (3, 3), the surplus ones at (20, 20). If one surplus
    // point were used, the line to it would pass through (12, 12), which is checked below. The
    // total has to fit the 16-bit point count.
    std::vector<Point16> pts(kShapeMaxPoints + 500, Point16{3, 3});
    for (std::size_t i = kShapeMaxPoints; i < pts.size(); ++i)
        pts[i] = Point16{20, 20};
    ShapeDescription d = Points(kShapeLine, pts, true, false, 20, kNibSquare);
    d.colour1[0] = 0;
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> px = Pixels(image->buffers[0]);
    EXPECT_EQ(Grey(px, 24, 3, 3), 0);
    EXPECT_NE(Grey(px, 24, 12, 12), 0);
    EXPECT_NE(Grey(px, 24, 20, 20), 0);
}

TEST_F(ShapeRasterTest, NoWorkingMemoryDrawsNothing)
{
    // Fails the first and then the second allocation. Both come before any drawing, so the pixels
    // must be exactly as they were.
    for (unsigned failAt : {1u, 2u}) {
        ImageRecord* image = Image(Kind::Rgb, 24, 20);
        ASSERT_NE(image, nullptr);
        const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
        ShapeDescription d = Rectangle({2, 2, 20, 16}, true, true, 30, kNibCircle);
        BlockFailAfter(failAt);
        EXPECT_EQ(ShapeRasterize(image, d, 0), kStatusNoMemory) << failAt;
        // Turned off at once, because reading the pixels back and making the next image need
        // memory again.
        BlockFailAfter(0);
        EXPECT_EQ(Pixels(image->buffers[0]), before);
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

TEST_F(ShapeRasterTest, FailuresPartWayReportTheStatusAndReturnEverything)
{
    // Later allocations are the fill mask and the store's pages: whichever
    // fails, the call answers a failure or draws the whole shape, and lends
    // out no buffer and keeps no coverage image.
    int failures = 0;
    ImageRecord* image = Image(Kind::Rgb, 300, 200);
    ASSERT_NE(image, nullptr);
    const std::int32_t planesFree = TmmGetInfo()[kTmmInfoPlanesFree];
    // The same image is drawn on in every pass, each time with another allocation failing.
    // Starting at 3 leaves out the two that the test above covers.
    for (unsigned failAt = 3; failAt < 40; ++failAt) {
        ShapeDescription d = Rectangle({-3, 5, 290, 190}, true, true, 30, kNibCircle);
        // The colour is the number of the pass, 3 to 39. It differs from the earlier passes and
        // from the background, which starts at 40, so finding it in the middle proves that this
        // very call painted the shape.
        d.colour2[0] = static_cast<std::uint8_t>(failAt);
        BlockFailAfter(failAt);
        const Status s = ShapeRasterize(image, d, 0);
        BlockFailAfter(0);
        EXPECT_LE(s, 0);
        // After a failure the pixels are not checked, since part of the shape may already be
        // there. What must hold in both cases is that regions and planes are given back.
        if (s < 0)
            ++failures;
        else
            EXPECT_EQ(Pixels(image->buffers[0])[(static_cast<std::size_t>(100) * 300 + 150) * 3], failAt);
        EXPECT_EQ(TmmRegionsInUse(), 0) << failAt;
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesFree], planesFree) << failAt;
    }
    // If no pass had failed, the checks above would have tested nothing but ordinary drawing.
    EXPECT_GT(failures, 0);
}

TEST_F(ShapeRasterTest, ImagesWithoutEightBitPlanesAreRefused)
{
    EXPECT_EQ(ShapeRasterize(nullptr, ShapeDescription{}, 0), kStatusUnsupported);
    ImageRecord* bitmap = MakeImage(1, kImageTypeBitmap, 32, 8);
    ASSERT_NE(bitmap, nullptr);
    // Made without Image, which only knows the 8-bit kinds, so it is entered for release by hand.
    images_.push_back(bitmap);
    const std::vector<std::uint8_t> before = Pixels(bitmap->buffers[0]);
    EXPECT_EQ(ShapeRasterize(bitmap, Rectangle({1, 1, 6, 6}, true, true, 30, kNibSquare), 0), kStatusUnsupported);
    EXPECT_EQ(Pixels(bitmap->buffers[0]), before);
}

TEST_F(ShapeRasterTest, UnknownKindsDrawAnEllipse)
{
    ImageRecord* a = Image(Kind::Grey, 32, 32);
    // Image derives its pattern from the position alone, so a and b start equal and can be
    // compared directly after drawing.
    ImageRecord* b = Image(Kind::Grey, 32, 32);
    ASSERT_TRUE(a && b);
    ShapeDescription d = Rectangle({3, 5, 28, 26}, true, true, 20, kNibCircle);
    d.kind = kShapeEllipse;
    ASSERT_EQ(ShapeRasterize(a, d, 0), kStatusOk);
    d.kind = 2;
    ASSERT_EQ(ShapeRasterize(b, d, 0), kStatusOk);
    EXPECT_EQ(Pixels(a->buffers[0]), Pixels(b->buffers[0]));
}

TEST_F(ShapeRasterTest, LargeImageStrokeCrossesManyCoverageWindowsAndTiles)
{
    ImageRecord* image = Image(Kind::Grey, 600, 300);
    ASSERT_NE(image, nullptr);
    // Three long runs, level, steep and shallow, across an image far larger than in the other
    // tests. The end is not joined to the start.
    const std::vector<Point16> pts{{5, 290}, {590, 290}, {300, 5}, {5, 150}};
    ShapeDescription d = Points(kShapeLine, pts, true, false, 30, kNibSquare);
    d.colour1[0] = 0;
    ASSERT_EQ(ShapeRasterize(image, d, 0), kStatusOk);
    const std::vector<std::uint8_t> px = Pixels(image->buffers[0]);
    // Whole pixels on the long horizontal run (square nib of 4, phase 0 rows).
    for (int x = 5; x <= 590; x += 17)
        EXPECT_EQ(Grey(px, 600, x, 290), 0) << x;
    // Lies between the runs and far from each of them, so it must not have been painted.
    EXPECT_NE(Grey(px, 600, 300, 150), 0);
}

}  // namespace

}  // namespace shape_rasterizer_test
