/*
 * Tests region rotation and scaling on real store images: a test makes a source and a destination,
 * runs TmmRotateRegion or TmmScaleRegion, reads the destination back and compares it with pixels
 * computed by hand, by the flip engine or by a second run. Centres are given in eighths of a
 * pixel, scales in 1/256 and angles in tenths of a degree. The band and source callbacks keep
 * their state in namespace variables, which a test must set before it starts the rotation.
 * Rotation options hold for one call, so they are set directly before it, while the interpolation
 * mode stays until it is changed or reset.
 */
#include "store/rotate_scale.h"

#include "tests/support/fake_sinks.h"
#include "tests/support/fake_views.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/flip_engine.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rotate_scale_test {

namespace {

using Pixels = std::vector<std::uint8_t>;

// Handle and shape of a store image, passed by value. It does not own the handle: copies name the
// same image, and it lives until TmmDeleteImage is called on it.
struct Image {
    TmmHandle handle = 0;
    std::uint8_t mask = 0;
    int width = 0;
    int rows = 0;
    // One byte per channel bit, so 0x07 gives 3, 0x87 gives 4 and 0x8F gives 5. Buffers passed to
    // Write or returned by Read are packed with this many bytes per pixel and no padding between
    // rows.
    int PixelBytes() const { return std::popcount(mask); }
    // Right and bottom are exclusive, and the casts limit an image to 32767 pixels each way.
    Rect16 Whole() const { return {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(rows)}; }
};

// Writes the whole image from px, which must hold width x rows x PixelBytes() bytes, since no size
// is passed on. Single-channel images take the plain call, the others the masked one that
// interleaves channels. The store calls work on the selected plane, so selecting comes first and a
// failed selection ends with -1 before anything is written.
Status Write(const Image& im, const Pixels& px)
{
    if (TmmSelectPlane(im.handle) < 0)
        return -1;
    if (im.PixelBytes() == 1)
        return TmmWriteRect(px.data(), 0, 0, static_cast<std::uint16_t>(im.rows), static_cast<std::uint16_t>(im.width));
    return TmmWriteMasked(px.data(), 0, 0, static_cast<std::uint16_t>(im.rows), static_cast<std::uint16_t>(im.width),
                          im.mask);
}

// Returns the whole image in the layout Write takes, so the two can be compared byte for byte.
// Failures are reported with EXPECT because ASSERT returns from the function without a value and
// cannot be used where one is returned; after a failed read the buffer goes back all the same.
Pixels Read(const Image& im)
{
    Pixels px(static_cast<std::size_t>(im.width) * im.rows * im.PixelBytes());
    EXPECT_GE(TmmSelectPlane(im.handle), 0);
    const Status s = im.PixelBytes() == 1
                         ? TmmReadRect(px.data(), 0, 0, static_cast<std::uint16_t>(im.rows),
                                       static_cast<std::uint16_t>(im.width))
                         : TmmReadMasked(px.data(), 0, 0, static_cast<std::uint16_t>(im.rows),
                                         static_cast<std::uint16_t>(im.width), im.mask);
    EXPECT_EQ(s, kStatusOk);
    return px;
}

// An image of the channels, filled with fill, or with a pattern from seed.
Image Make(std::uint8_t mask, int width, int rows, std::uint8_t fill, Pixels* pattern = nullptr, int seed = 0)
{
    // The store takes rows before columns, the reverse of this function's parameters; the same
    // order holds for the read and write calls.
    Image im{0, mask, width, rows};
    im.handle = TmmCreateImage(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(width), fill, 0, 8, mask);
    EXPECT_GT(im.handle, 0);
    if (pattern) {
        pattern->resize(static_cast<std::size_t>(width) * rows * im.PixelBytes());
        // The seed picks the starting value, so images with different seeds get different pictures
        // while every run repeats the same one. Unsigned arithmetic wraps, which the generator
        // relies on, and bits 16 to 23 are used because the low bits of such a generator repeat
        // after few steps.
        std::uint32_t v = 12345u + static_cast<std::uint32_t>(seed) * 7919u;
        for (auto& b : *pattern) {
            v = v * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(v >> 16);
        }
        EXPECT_EQ(Write(im, *pattern), kStatusOk);
    }
    return im;
}

// Describes the first differing byte, or returns an empty string when the buffers are equal, so a
// test compares the result with "" and gets a position instead of a dump of thousands of bytes.
// The image supplies the width and pixel size: with width 10 and 3 bytes, byte 37 is pixel 12,
// thus column 2, row 1, byte 1.
std::string FirstDifference(const Pixels& got, const Pixels& want, const Image& im)
{
    if (got.size() != want.size())
        return "sizes differ";
    const int p = im.PixelBytes();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            const std::size_t pixel = i / p;
            return "first difference at column " + std::to_string(pixel % im.width) + ", row " +
                   std::to_string(pixel / im.width) + ", byte " + std::to_string(i % p) + ": got " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
    return "";
}

// The largest rectangle that starts at the origin with 16-bit coordinates, for calls whose result
// shall not be cut by a destination.
constexpr Rect16 kNoClip{0, 0, 32767, 32767};

// Shorthand for a real call, not a bounds query, clipped to the whole destination with progress
// base 0 and span 256. The source's centre lands on (cx, cy), so half the destination's size times
// 8 centres the picture. Leaving out source takes the whole image, and leaving out out drops the
// processed rectangle.
Status Rotate(const Image& s, const Image& d, std::int32_t cx, std::int32_t cy, std::int32_t xs, std::int32_t ys,
              std::int16_t angle, Rect16* out = nullptr, bool report = false, const Rect16* source = nullptr)
{
    Rect16 o;
    return TmmRotateRegion(s.handle, s.mask, d.handle, d.mask, 0, source ? *source : s.Whole(), out ? out : &o,
                           d.Whole(), cx, cy, xs, ys, angle, false, 0, 256, report);
}

// Starts each test with the progress, interface, rotation and region state reset, because these
// live outside the fixture and would carry over from the test before.
class RotateTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ProgressReset();
        UiReset();
        TmmRotateReset();
        TmmRegionReset();
        Start(64, 0);
    }
    void TearDown() override
    {
        // Checked before the resets below, so the count is what the test itself left behind.
        EXPECT_EQ(TmmRegionsInUse(), 0) << "every region buffer is returned";
        TmmRotateReset();
        TmmRegionReset();
        ProgressReset();
        UiReset();
        StoreTest::TearDown();
    }

    // The fakes are members, so they exist before SetUp runs and until TearDown has finished, and
    // the resets never meet a destroyed one.
    FakeProgressView view;
    FakeUiView ui;
    FakeProgressSink sink;
};

// ---- Identity and scaling ----

struct PixelKind {
    const char* name;
    std::uint8_t mask;
};
// Covers pixels of 1, 3, 4 and 5 bytes. The 1-byte kind takes the plain read and write path in
// Write and Read, the others the masked one.
const PixelKind kKinds[] = {{"grey", 0x01}, {"rgb", 0x07}, {"rgbMask", 0x87}, {"cmykMask", 0x8F}};

TEST_F(RotateTest, ScaleOneAtAngleZeroCopiesEveryPixelInBothModes)
{
    // 300 x 200 crosses the store's tiles both ways.
    for (const PixelKind& k : kKinds)
        for (int mode : {kPixNearest, kPixWeighted}) {
            SCOPED_TRACE(std::string(k.name) + (mode == kPixNearest ? " nearest" : " weighted"));
            TmmSetInterpolation(mode);
            Pixels src;
            const Image s = Make(k.mask, 300, 200, 0, &src, 1);
            // Filled with 9 instead of 0, so pixels the copy left out would show up against the
            // source pattern.
            const Image d = Make(k.mask, 300, 200, 9);
            Rect16 out;
            // The centre is the middle of the 300 x 200 destination in eighths, 1200 and 800.
            // Scale 256 is 1:1, so every result pixel falls exactly on a source pixel and
            // weighting has nothing to mix.
            ASSERT_EQ(Rotate(s, d, 8 * 150, 8 * 100, 256, 256, 0, &out), kStatusOk);
            EXPECT_EQ(out, d.Whole());
            EXPECT_EQ(FirstDifference(Read(d), src, d), "");
            EXPECT_EQ(TmmRotateEdgeFlags(), 0);
            TmmDeleteImage(s.handle);
            TmmDeleteImage(d.handle);
        }
}

TEST_F(RotateTest, TwiceTheSizeInNearestModeDoublesEveryPixel)
{
    TmmSetInterpolation(kPixNearest);
    Pixels src;
    const Image s = Make(0x07, 37, 23, 0, &src, 2);
    const Image d = Make(0x07, 74, 46, 0);
    // Scale 512 is twofold, and the centre of 296 eighths is column 37, the middle of the 74
    // columns.
    ASSERT_EQ(Rotate(s, d, 8 * 37, 8 * 23, 512, 512, 0), kStatusOk);
    Pixels want(d.width * d.rows * 3);
    for (int y = 0; y < d.rows; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int c = 0; c < 3; ++c)
                want[(y * d.width + x) * 3 + c] = src[((y / 2) * s.width + x / 2) * 3 + c];
    EXPECT_EQ(FirstDifference(Read(d), want, d), "");
}

TEST_F(RotateTest, HalfSizeWeightedShrinksInTwoSteps)
{
    // Each group of two becomes (3 x its second + average) / 4, rows first,
    // then columns: 18 38 / 58 78 / 98 118 / 138 158, then these by rows.
    const Image s = Make(0x01, 4, 4, 0);
    const Pixels src = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    ASSERT_EQ(Write(s, src), kStatusOk);
    const Image d = Make(0x01, 2, 2, 0);
    // The mode is not set here: the test relies on the weighted default that follows the reset in
    // SetUp. With truncation 10 and 20 average 15 and give (60 + 15) / 4 = 18; then 18 and 58 from
    // the first column average 38 and give (174 + 38) / 4 = 53, the first expected value.
    ASSERT_EQ(Rotate(s, d, 8, 8, 128, 128, 0), kStatusOk);
    EXPECT_EQ(Read(d), (Pixels{53, 73, 133, 153}));
}

TEST_F(RotateTest, HalfPixelShiftWeighsNeighboursAndFillsTheBorderColumns)
{
    // Centre at 2.5 pixels: every pixel lies half-way between two source
    // pixels, (P0 + (P0 + P1) / 2) / 2; the last source column takes no
    // neighbour. Columns 0 and 5 map outside and are copied from 1 and 4.
    const Image s = Make(0x01, 4, 1, 0);
    ASSERT_EQ(Write(s, {10, 20, 40, 80}), kStatusOk);
    // The result would be 4 columns wide; the destination has 6 and is filled with 200, a value
    // the source lacks, so a border column that was not filled would be seen.
    const Image d = Make(0x01, 6, 1, 200);
    ASSERT_EQ(Rotate(s, d, 20, 4, 256, 256, 0), kStatusOk);
    // Column 1 samples position 0.5 and gets (10 + 15) / 2 = 12 after truncation, column 2 gets
    // (20 + 30) / 2 = 25 and column 3 (40 + 60) / 2 = 50. Column 4 samples 3.5, where no right
    // neighbour exists, and keeps 80.
    EXPECT_EQ(Read(d), (Pixels{12, 12, 25, 50, 80, 80}));
    EXPECT_EQ(TmmRotateEdgeFlags(), kPixEdgeLeft | kPixEdgeRight);
}

TEST_F(RotateTest, QuarterSizeWithFiveBytePixelsKeepsEveryFourthWholePixel)
{
    // Five-byte pixels leave room for blocks of 8 x 8 only; each block's
    // source area is shrunk by 4 counting from its own first column and row
    // (one pixel before the block's first sample past the first block), so
    // every result pixel is one whole source pixel at 4x or 4x - 1.
    TmmSetInterpolation(kPixNearest);
    Pixels src;
    const Image s = Make(0x8F, 64, 64, 0, &src, 3);
    const Image d = Make(0x8F, 16, 16, 0);
    // Scale 64 is a quarter, so 64 source pixels become 16, and the centre of 64 eighths is column
    // and row 8.
    ASSERT_EQ(Rotate(s, d, 64, 64, 64, 64, 0), kStatusOk);
    const Pixels got = Read(d);
    // Compares all five bytes of a result pixel with one source pixel, so channels taken from
    // different source pixels would fail.
    auto same = [&](int x, int y, int sx, int sy) {
        return std::equal(&got[(y * 16 + x) * 5], &got[(y * 16 + x) * 5 + 5], &src[(sy * 64 + sx) * 5]);
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (x < 8 && y < 8) {
                EXPECT_TRUE(same(x, y, 4 * x, 4 * y)) << x << "," << y;
                continue;
            }
            // Column and row choose their offset separately: result pixel (8, 3) lies in the
            // second block across but the first one down, and takes source column 31 and row 12.
            const int sx = x < 8 ? 4 * x : 4 * x - 1, sy = y < 8 ? 4 * y : 4 * y - 1;
            EXPECT_TRUE(same(x, y, sx, sy)) << x << "," << y;
        }
}

// ---- Scaling one rectangle onto another ----

struct FitCase {
    int fromWidth, fromHeight, toWidth, toHeight;
};
// Down, up, odd, near 1:1, strong reductions (through the pre-shrink; the
// last one's single pixel needs more source than a block's work budget), a
// single pixel, and sizes of a resample (2/3) and of a file's preview whose
// 1/256 scales left their edges outside the picture.
const FitCase kFitCases[] = {{600, 450, 400, 300}, {600, 600, 10, 10}, {90, 70, 61, 47}, {37, 23, 100, 61}, {300, 200, 299, 201},
                             {7, 5, 3, 2},          {1, 1, 13, 9},    {255, 3, 2, 1},    {40, 30, 96, 72},
                             {1000, 333, 96, 31},   {64, 64, 64, 64}, {17, 400, 5, 7}};

// Fills an image's pixels with one value per channel.
void WriteFlat(const Image& im, const std::uint8_t* values)
{
    // values must hold at least PixelBytes() entries, up to five for mask 0x8F. The ASSERT below
    // returns from this helper alone, so the calling test goes on after a failed write.
    const int p = im.PixelBytes();
    Pixels px(static_cast<std::size_t>(im.width) * im.rows * p);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = values[i % p];
    ASSERT_EQ(Write(im, px), kStatusOk);
}

TEST_F(RotateTest, ScaleRegionFillsItsRectangleWithTheSourcesOwnPixelsAtAnyRatio)
{
    // A flat picture stays flat to every edge of the rectangle, and nothing
    // around the rectangle is written.
    const std::uint8_t flat[] = {40, 90, 140, 190, 240};
    for (const FitCase& c : kFitCases)
        for (const PixelKind& k : kKinds)
            for (int mode : {kPixNearest, kPixWeighted})
                for (int phase : {0, 4}) {
                    SCOPED_TRACE(std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + " -> " +
                                 std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight) + " " + k.name +
                                 (mode == kPixNearest ? " nearest" : " weighted") + " phase " + std::to_string(phase));
                    TmmSetInterpolation(mode);
                    const Image s = Make(k.mask, c.fromWidth, c.fromHeight, 0);
                    WriteFlat(s, flat);
                    // The rectangle starts at (3, 2), which leaves 3 spare columns on each side
                    // and 2 spare rows above and below. They hold 9, which is none of the flat
                    // values, so a write past any edge is noticed.
                    const Image d = Make(k.mask, c.toWidth + 6, c.toHeight + 4, 9);
                    const Rect16 to{3, 2, static_cast<std::int16_t>(3 + c.toWidth),
                                    static_cast<std::int16_t>(2 + c.toHeight)};
                    Rect16 out;
                    ASSERT_EQ(TmmScaleRegion(s.handle, s.mask, d.handle, d.mask, 0, s.Whole(), to, phase, &out,
                                             d.Whole(), 0, 256, false),
                              kStatusOk);
                    EXPECT_EQ(out, to);
                    EXPECT_EQ(TmmRotateEdgeFlags(), 0) << "no pixel sampled outside the source";
                    const Pixels got = Read(d);
                    const int p = d.PixelBytes();
                    for (int y = 0; y < d.rows; ++y)
                        for (int x = 0; x < d.width; ++x) {
                            // Right and bottom are exclusive, as in every rectangle here: with
                            // toWidth 10 the columns 3 to 12 are inside and 13 must still hold 9.
                            const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
                            for (int b = 0; b < p; ++b)
                                ASSERT_EQ(got[(static_cast<std::size_t>(y) * d.width + x) * p + b], inside ? flat[b] : 9)
                                    << "column " << x << ", row " << y << ", byte " << b;
                        }
                    // Deleted in every round, since 12 sizes, 4 pixel kinds, 2 modes and 2 phases
                    // make 192 pairs of images.
                    TmmDeleteImage(s.handle);
                    TmmDeleteImage(d.handle);
                }
}

TEST_F(RotateTest, ScaleRegionKeepsDistinctEdgeColours)
{
    // A frame 16 pixels wide, each side its own colour, around a grey inside:
    // every edge of the result shows its side's colour along its middle half.
    const int w = 160, h = 120, band = 16;
    const std::uint8_t top[] = {250, 10, 10}, bottom[] = {10, 250, 10}, left[] = {10, 10, 250},
                       right[] = {250, 250, 10}, inside[] = {128, 128, 128};
    Pixels src(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are tested before columns, so the corners belong to the top and bottom bands,
            // and left and right show their colours between them.
            const std::uint8_t* c = y < band ? top : y >= h - band ? bottom : x < band ? left : x >= w - band ? right
                                                                                                            : inside;
            std::memcpy(&src[(static_cast<std::size_t>(y) * w + x) * 3], c, 3);
        }
    const Image s = Make(0x07, w, h, 0);
    ASSERT_EQ(Write(s, src), kStatusOk);
    struct Size {
        int width, height;
    };
    for (const Size& to : {Size{100, 75}, Size{107, 81}, Size{40, 30}, Size{320, 240}, Size{333, 251}})
        for (int mode : {kPixNearest, kPixWeighted})
            for (int phase : {0, 4}) {
                SCOPED_TRACE(std::to_string(to.width) + "x" + std::to_string(to.height) +
                             (mode == kPixNearest ? " nearest" : " weighted") + " phase " + std::to_string(phase));
                TmmSetInterpolation(mode);
                const Image d = Make(0x07, to.width, to.height, 0);
                Rect16 out;
                ASSERT_EQ(TmmScaleRegion(s.handle, s.mask, d.handle, d.mask, 0, s.Whole(), d.Whole(), phase, &out,
                                         d.Whole(), 0, 256, false),
                          kStatusOk);
                const Pixels got = Read(d);
                auto is = [&](int x, int y, const std::uint8_t* c) {
                    return std::equal(c, c + 3, &got[(static_cast<std::size_t>(y) * d.width + x) * 3]);
                };
                // The middle half keeps clear of the corners, where two colours meet. For a width
                // of 40 it is columns 10 to 29, which come from about source columns 40 to 119,
                // well inside the 16-pixel side bands.
                for (int x = to.width / 4; x < to.width * 3 / 4; ++x) {
                    EXPECT_TRUE(is(x, 0, top)) << "top edge, column " << x;
                    EXPECT_TRUE(is(x, to.height - 1, bottom)) << "bottom edge, column " << x;
                }
                for (int y = to.height / 4; y < to.height * 3 / 4; ++y) {
                    EXPECT_TRUE(is(0, y, left)) << "left edge, row " << y;
                    EXPECT_TRUE(is(to.width - 1, y, right)) << "right edge, row " << y;
                }
                TmmDeleteImage(d.handle);
            }
    TmmDeleteImage(s.handle);
}

TEST_F(RotateTest, ScaleRegionAtOneToOneCopiesAndRefusesBadArguments)
{
    // Phase 0 at 1:1 takes every pixel whole, weighted or not.
    Pixels src;
    const Image s = Make(0x87, 70, 50, 0, &src, 12);
    const Image d = Make(0x87, 70, 50, 0);
    Rect16 out;
    ASSERT_EQ(TmmScaleRegion(s.handle, s.mask, d.handle, d.mask, 0, s.Whole(), d.Whole(), 0, &out, d.Whole(), 0, 256,
                             false),
              kStatusOk);
    EXPECT_EQ(FirstDifference(Read(d), src, d), "");

    // An empty rectangle on either side or a phase past the pixel: -19, nothing written.
    const Image e = Make(0x01, 8, 8, 3);
    const Image g = Make(0x01, 8, 8, 6);
    // Width 0 but height 3: a single side of zero length is enough to make the rectangle empty.
    const Rect16 empty{2, 2, 2, 5};
    EXPECT_EQ(TmmScaleRegion(e.handle, 1, g.handle, 1, 0, empty, g.Whole(), 0, &out, g.Whole(), 0, 256, false),
              kPixRotateBadArguments);
    EXPECT_EQ(TmmScaleRegion(e.handle, 1, g.handle, 1, 0, e.Whole(), empty, 0, &out, g.Whole(), 0, 256, false),
              kPixRotateBadArguments);
    // Valid phases are 0 to 7, as a pixel has eight eighths; 8 and -1 are the nearest values on
    // either side.
    EXPECT_EQ(TmmScaleRegion(e.handle, 1, g.handle, 1, 0, e.Whole(), g.Whole(), 8, &out, g.Whole(), 0, 256, false),
              kPixRotateBadArguments);
    EXPECT_EQ(TmmScaleRegion(e.handle, 1, g.handle, 1, 0, e.Whole(), g.Whole(), -1, &out, g.Whole(), 0, 256, false),
              kPixRotateBadArguments);
    // The refused calls all name g as destination, so one look at its 64 pixels covers them
    // together.
    EXPECT_EQ(Read(g), Pixels(64, 6));
}

// ---- Right angles against the flip engine ----

struct RightAngle {
    // In tenths of a degree; a negative angle turns the other way, which makes -900 the same turn
    // as 2700.
    std::int16_t angle;
    // The TmmFlipRegion flags that give the same turn: 3 is the half turn, 5 and 6 are the two
    // quarter turns.
    std::uint16_t flags;
};

TEST_F(RotateTest, RightAnglesEqualTheFlipEnginePixelForPixel)
{
    // The centre sits on the pixel corner that the turn carries onto the
    // result's top-left corner.
    const int w = 70, h = 50;
    const RightAngle cases[] = {{900, 6}, {1800, 3}, {2700, 5}, {-900, 5}};
    for (const RightAngle& c : cases) {
        SCOPED_TRACE("angle " + std::to_string(c.angle));
        Pixels src;
        const Image s = Make(0x87, w, h, 0, &src, 4);
        const bool quarter = c.flags != 3;
        // A quarter turn exchanges width and height, so the 70 x 50 source needs a 50 x 70
        // destination.
        const int dw = quarter ? h : w, dh = quarter ? w : h;
        const Image d = Make(0x87, dw, dh, 0);
        const Image f = Make(0x87, dw, dh, 0);
        // Starts at the middle of the destination: half of dw pixels is 4 x dw eighths.
        std::int32_t cx = 4 * dw, cy = 4 * dh;
        // An axis that runs backwards needs the centre one whole pixel earlier. In the half turn
        // of a 70-pixel row, a centre of 35 would make column 0 sample source column 70, one past
        // the end; with 34 it samples 69, and column 69 samples 0. Flags 6 reverse the columns, 5
        // the rows and 3 both.
        if (c.flags == 6 || c.flags == 3)
            cx -= 8;
        if (c.flags == 5 || c.flags == 3)
            cy -= 8;
        ASSERT_EQ(Rotate(s, d, cx, cy, 256, 256, c.angle), kStatusOk);
        ASSERT_EQ(TmmFlipRegion(s.handle, s.mask, f.handle, f.mask, s.Whole(), f.Whole(), {0, 0}, c.flags, 0, 256),
                  kStatusOk);
        EXPECT_EQ(FirstDifference(Read(d), Read(f), d), "");
        TmmDeleteImage(s.handle);
        TmmDeleteImage(d.handle);
        TmmDeleteImage(f.handle);
    }
}

// ---- A small angle ----

TEST_F(RotateTest, SmallAngleKeepsTheCentreAndLeavesTheCornersAlone)
{
    // Each source pixel carries its own position (red = column, green = row),
    // so every result pixel tells where it was sampled.
    const int n = 60, dn = 80;
    const Image s = Make(0x07, n, n, 0);
    Pixels src(n * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            src[(y * n + x) * 3] = static_cast<std::uint8_t>(x);
            src[(y * n + x) * 3 + 1] = static_cast<std::uint8_t>(y);
            // A constant blue marks pixels that came from the source. The background is 5 in every
            // channel, so blue tells the two apart even where red or green happens to be 5.
            src[(y * n + x) * 3 + 2] = 77;
        }
    ASSERT_EQ(Write(s, src), kStatusOk);
    const double theta = 12.5 * M_PI / 180.0;
    for (int mode : {kPixNearest, kPixWeighted}) {
        SCOPED_TRACE(mode);
        TmmSetInterpolation(mode);
        const Image d = Make(0x07, dn, dn, 5);
        // The destination's centre (40, 40) receives the source's centre (30, 30), and 125 is 12.5
        // degrees. The point the turn goes round falls exactly on a source pixel, so both modes
        // must give 30, 30 there.
        ASSERT_EQ(Rotate(s, d, 8 * dn / 2, 8 * dn / 2, 256, 256, 125), kStatusOk);
        const Pixels got = Read(d);
        auto at = [&](int x, int y, int c) { return got[(y * dn + x) * 3 + c]; };
        EXPECT_EQ(at(40, 40, 0), 30);
        EXPECT_EQ(at(40, 40, 1), 30);
        for (int corner : {0, dn - 1})
            for (int other : {0, dn - 1})
                EXPECT_EQ(at(corner, other, 2), 5) << "corner " << corner << "," << other << " keeps its background";
        if (mode != kPixNearest)
            continue;
        int sampled = 0;
        for (int y = 0; y < dn; ++y)
            for (int x = 0; x < dn; ++x) {
                const double dx = x - dn / 2.0, dy = y - dn / 2.0;
                // The inverse mapping: the offset from the destination's centre is turned back by
                // theta and moved to the source's centre, which gives the position the pixel
                // should have been read from.
                const double sx = std::cos(theta) * dx + std::sin(theta) * dy + n / 2.0;
                const double sy = -std::sin(theta) * dx + std::cos(theta) * dy + n / 2.0;
                // Pixels within one pixel of the source's edge belong to neither group, since
                // rounding in the engine's fixed-point steps may put them on either side. A
                // position of 0.4, for example, may be sampled or not.
                const bool inside = sx >= 1 && sx < n - 1 && sy >= 1 && sy < n - 1;
                const bool outside = sx < -1 || sx >= n + 1 || sy < -1 || sy >= n + 1;
                if (at(x, y, 2) == 77) {
                    ++sampled;
                    // One pixel of tolerance, because the engine's step along a row need not round
                    // as the double arithmetic does.
                    EXPECT_NEAR(at(x, y, 0), std::floor(sx), 1.0) << x << "," << y;
                    EXPECT_NEAR(at(x, y, 1), std::floor(sy), 1.0) << x << "," << y;
                    EXPECT_FALSE(outside) << x << "," << y;
                } else {
                    EXPECT_FALSE(inside) << x << "," << y << " was not sampled";
                    EXPECT_EQ(at(x, y, 0), 5);
                }
            }
        // Guards against a nearly empty result passing the checks above: at 1:1 about 3600 pixels
        // are expected and more than 3240 are demanded.
        EXPECT_GT(sampled, n * n * 9 / 10);
        TmmDeleteImage(d.handle);
    }
}

// A turn by 45 degrees of a large square leaves whole blocks of its result
// rectangle (the corners) mapping outside the source: they keep what the
// destination held, even where the memory their tiles get held other pixels
// before (a deleted image's).
TEST_F(RotateTest, BlocksThatMapWhollyOutsideTheSourceKeepTheDestination)
{
    const int n = 400, dn = 600;
    {
        // Fills a destination-sized image with 0xAB and deletes it, so that tiles handed out
        // afterwards may still hold those bytes. A block that is skipped without its background
        // being put in place would then show 0xAB.
        Pixels stale(static_cast<std::size_t>(dn) * dn, 0xAB);
        const Image used = Make(0x01, dn, dn, 0);
        ASSERT_EQ(Write(used, stale), kStatusOk);
        TmmDeleteImage(used.handle);
    }
    Pixels src;
    const Image s = Make(0x01, n, n, 0, &src, 3);
    for (std::uint8_t background : {std::uint8_t{5}, std::uint8_t{0}}) {
        SCOPED_TRACE(background);
        const Image d = Make(0x01, dn, dn, background);
        ASSERT_EQ(Rotate(s, d, 8 * dn / 2, 8 * dn / 2, 256, 256, 450), kStatusOk);
        const Pixels got = Read(d);
        const double c = std::cos(M_PI / 4), sn = std::sin(M_PI / 4);
        int wrong = 0, outside = 0;
        for (int y = 0; y < dn; ++y)
            for (int x = 0; x < dn; ++x) {
                const double dx = x - dn / 2.0, dy = y - dn / 2.0;
                const double sx = c * dx + sn * dy + n / 2.0, sy = -sn * dx + c * dy + n / 2.0;
                // The margin of 2 pixels leaves out the border, where edge filling may write, and
                // keeps just pixels that must be background.
                if (sx >= -2 && sx < n + 2 && sy >= -2 && sy < n + 2)
                    continue;
                ++outside;
                // Counted instead of checked one by one, so a failure gives one message and not
                // one for each of many thousand pixels.
                wrong += got[static_cast<std::size_t>(y) * dn + x] != background;
            }
        // Makes sure the test has something to count. The turned square covers about 160000 of the
        // 360000 pixels, so nearly 200000 lie outside and the bound of 120000 is met with room.
        EXPECT_GT(outside, dn * dn / 3);
        EXPECT_EQ(wrong, 0) << "pixels outside the turned square lost the destination's";
        TmmDeleteImage(d.handle);
    }
    TmmDeleteImage(s.handle);
}

// ---- Wide images ----

TEST_F(RotateTest, ImagesWiderThan5000PixelsCopyTurnAndScale)
{
    // Rows of 6000 RGB pixels are 18000 bytes: more than the 16384 that used
    // to be asked of one region buffer for the edge rows; positions beyond
    // column 4096 pass the 16-bit range of eighths.
    TmmGetInfo()[kTmmInfoPageLimit] = 300;  // three images of 71 tiles each
    TmmResetPageLimit();
    Pixels src;
    const Image s = Make(0x07, 6000, 5, 0, &src, 5);
    {
        const Image d = Make(0x07, 6000, 5, 0);
        ASSERT_EQ(Rotate(s, d, 8 * 3000, 8 * 5 / 2, 256, 256, 0), kStatusOk);
        EXPECT_EQ(FirstDifference(Read(d), src, d), "") << "identity";
        TmmDeleteImage(d.handle);
    }
    {
        const Image d = Make(0x07, 6000, 5, 0);
        const Image f = Make(0x07, 6000, 5, 0);
        // Both axes run backwards in a half turn, so both centres sit one pixel, 8 eighths, before
        // the middle, as in the right-angle test.
        ASSERT_EQ(Rotate(s, d, 8 * 3000 - 8, 4 * 5 - 8, 256, 256, 1800), kStatusOk);
        ASSERT_EQ(TmmFlipRegion(s.handle, s.mask, f.handle, f.mask, s.Whole(), f.Whole(), {0, 0}, 3, 0, 256),
                  kStatusOk);
        EXPECT_EQ(FirstDifference(Read(d), Read(f), d), "") << "half turn";
        TmmDeleteImage(d.handle);
        TmmDeleteImage(f.handle);
    }
    {
        // Columns 5000..5039 doubled into columns 5160..5239.
        TmmSetInterpolation(kPixNearest);
        const Image d = Make(0x07, 6000, 10, 0);
        const Rect16 part{5000, 0, 5040, 5};
        // The part's centre, column 5020, lands on column 5200, and its 40 columns become 80, from
        // 5160 to 5239. The 5 rows become 10 around row 5.
        ASSERT_EQ(Rotate(s, d, 8 * 5200, 8 * 5, 512, 512, 0, nullptr, false, &part), kStatusOk);
        const Pixels got = Read(d);
        for (int y = 0; y < 10; ++y)
            for (int x = 5160; x < 5240; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[(y * 6000 + x) * 3 + c], src[((y / 2) * 6000 + 5000 + (x - 5160) / 2) * 3 + c])
                        << x << "," << y;
        EXPECT_EQ(got[(5 * 6000 + 5100) * 3], 0) << "left of the result untouched";
    }
}

// ---- Refusals ----

TEST_F(RotateTest, ScaleOfZeroOrLessIsRefusedAndNothingIsWritten)
{
    const Image s = Make(0x07, 20, 20, 50);
    const Image d = Make(0x07, 20, 20, 9);
    // Each axis is tried alone as well as both together, so checking one scale would not be enough
    // to pass.
    const std::int32_t scales[][2] = {{0, 256}, {256, 0}, {-256, 256}, {256, -1}, {0, 0}};
    for (const auto& sc : scales) {
        SCOPED_TRACE(std::to_string(sc[0]) + " x " + std::to_string(sc[1]));
        EXPECT_EQ(Rotate(s, d, 80, 80, sc[0], sc[1], 0), kPixRotateBadArguments);
        // Holds arbitrary values that must survive: a refused call, here one asking for bounds
        // only, leaves the caller's rectangle as it was.
        Rect16 out{1, 2, 3, 4};
        EXPECT_EQ(TmmRotateRegion(s.handle, s.mask, d.handle, d.mask, 0, s.Whole(), &out, d.Whole(), 80, 80, sc[0],
                                  sc[1], 0, true, 0, 256, false),
                  kPixRotateBadArguments);
        EXPECT_EQ(out, (Rect16{1, 2, 3, 4}));
    }
    // A result too large for a rectangle cannot be reported.
    Rect16 out;
    // A scale of 1 << 20 enlarges 4096 times, so 20 columns would become 81920, beyond the 32767 a
    // 16-bit coordinate can hold.
    EXPECT_EQ(TmmRotateRegion(s.handle, s.mask, d.handle, d.mask, 0, s.Whole(), &out, d.Whole(), 80, 80, 1 << 20, 256,
                              0, true, 0, 256, false),
              kPixRotateBadArguments);
    EXPECT_EQ(Read(d), Pixels(20 * 20 * 3, 9));
}

TEST_F(RotateTest, MasksThatDoNotFitAreRefused)
{
    const Image s = Make(0x07, 20, 20, 50);
    const Image d = Make(0x87, 20, 20, 9);
    Rect16 out;
    // The destination has a channel, 0x80, that the source cannot supply. Each mask is right for
    // its own image; the pair is what is refused.
    EXPECT_EQ(TmmRotateRegion(s.handle, 0x07, d.handle, 0x87, 0, s.Whole(), &out, d.Whole(), 80, 80, 256, 256, 0,
                              false, 0, 256, false),
              kPixRotateBadArguments);
    EXPECT_EQ(TmmRotateRegion(s.handle, 0x03, d.handle, 0x07, 0, s.Whole(), &out, d.Whole(), 80, 80, 256, 256, 0,
                              false, 0, 256, false),
              kPixRotateBadArguments)
        << "a mask without every channel of its plane";
}

TEST_F(RotateTest, StrongReductionsReadNoNeighbourFromTheNextRow)
{
    // A ramp across, the same in every row, reduced by 2.56 with weights (a
    // pre-shrink by 2, then fractions), its right end landing at several
    // offsets: every result lies between the ramp's values around it. A
    // neighbour taken past the end of a shrunk row would be the next row's
    // first pixel (the ramp's lowest value) and break the ramp near the
    // source's right edge.
    const int w = 256, h = 40;
    const Image s = Make(0x07, w, h, 0);
    Pixels src(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                src[(y * w + x) * 3 + c] = static_cast<std::uint8_t>(x / 2 + 100);
    ASSERT_EQ(Write(s, src), kStatusOk);
    for (int offset = 0; offset < 24; ++offset) {
        SCOPED_TRACE(offset);
        const Image d = Make(0x07, 120, 16, 0);
        // Moves the centre from 50 pixels to 23 eighths beyond it, so the right edge meets the
        // pixel grid at every eighth over nearly three pixels.
        const std::int32_t cx = 8 * 50 + offset;
        ASSERT_EQ(Rotate(s, d, cx, 8 * 8, 100, 100, 0), kStatusOk);
        const Pixels got = Read(d);
        for (int y = 0; y < 16; ++y)
            for (int x = 1; x < 120; ++x) {
                // Where the ideal mapping puts this pixel and the one before.
                const double sx = (8.0 * x - cx) * 2.56 / 8 + 128;
                // Beyond the right edge there is no ramp to compare with, and sx grows with x, so
                // the rest of the row can be left.
                if (sx >= w)
                    break;
                // The comparison needs the pixel before as well; where that one falls before
                // source column 1 the left border comes into play.
                if (sx - 2.56 < 1)
                    continue;
                const int here = got[(y * 120 + x) * 3], before = got[(y * 120 + x - 1) * 3];
                // Neighbouring results lie 2.56 source columns apart, which is 1.28 on a ramp that
                // rises by 1 every two columns. The ramp must never fall, and a rise of up to 3
                // allows for truncation and weighting.
                ASSERT_GE(here, before) << x << "," << y;
                ASSERT_LE(here - before, 3) << x << "," << y;
            }
        TmmDeleteImage(d.handle);
    }
}

TEST_F(RotateTest, EdgeFillTakesNoRowFromOutsideAOnePixelHighResult)
{
    // Only row 1 may be written, and it maps above the source: it keeps its
    // pixels instead of taking row 2, which the rotation never produced.
    const Image s = Make(0x01, 4, 1, 0);
    ASSERT_EQ(Write(s, {10, 20, 40, 80}), kStatusOk);
    const Image d = Make(0x01, 4, 3, 9);
    // TmmFillRect works on the selected plane, so the destination is selected first. Its arguments
    // after the value are top, left, rows and columns: row 2, 4 pixels wide, gets 50.
    TmmSelectPlane(d.handle);
    ASSERT_EQ(TmmFillRect(50, 2, 0, 1, 4), kStatusOk);
    Rect16 out;
    // The centre of 20 eighths puts the middle of the one source row at 2.5, so that row belongs
    // on destination row 2. The rectangle allows row 1 alone, which therefore samples row -1.
    ASSERT_EQ(TmmRotateRegion(s.handle, 1, d.handle, 1, 0, s.Whole(), &out, Rect16{0, 1, 4, 2}, 16, 20, 256, 256, 0,
                              false, 0, 256, false),
              kStatusOk);
    EXPECT_EQ(out, (Rect16{0, 1, 4, 2}));
    EXPECT_EQ(TmmRotateEdgeFlags() & kPixEdgeAbove, kPixEdgeAbove);
    EXPECT_EQ(Read(d), (Pixels{9, 9, 9, 9, 9, 9, 9, 9, 50, 50, 50, 50}));
}

TEST_F(RotateTest, BoundsOnlyGivesTheResultThatARealCallProcessesGrownByTwo)
{
    const Image s = Make(0x01, 33, 21, 1);
    const Image d = Make(0x01, 200, 200, 0);
    Rect16 bounds, processed;
    // With the bounds-only argument true the call fills in the rectangle and draws nothing. The
    // unlimited clip keeps the bounds from being cut.
    ASSERT_EQ(TmmRotateRegion(s.handle, 1, d.handle, 1, 0, s.Whole(), &bounds, kNoClip, 800, 720, 300, 200, 333,
                              true, 0, 256, false),
              kStatusOk);
    EXPECT_EQ(Read(d), Pixels(200 * 200, 0)) << "nothing drawn";
    ASSERT_EQ(TmmRotateRegion(s.handle, 1, d.handle, 1, 0, s.Whole(), &processed, d.Whole(), 800, 720, 300, 200, 333,
                              false, 0, 256, false),
              kStatusOk);
    Rect16 grown = bounds;
    grown.Inflate(2, 2);
    // The processed rectangle is 2 pixels larger on every side, to make room for the border work.
    // The two agree because the result, centred on (100, 90), stays well inside the 200 x 200
    // clip.
    EXPECT_EQ(processed, grown);
    // 33 columns at 300/256 are 38 after truncation; the turn by 33.3 degrees adds part of the
    // height, so the bounds must be wider.
    EXPECT_GT(bounds.Width(), 33 * 300 / 256);
}

// ---- Bands, progress and cancel ----

struct BandCall {
    TmmHandle handle;
    // First row of the band within the whole result, not within the band image, whose rows count
    // from 0 in every band.
    std::int32_t start;
    // Rows handed over; 0 marks the final call that ends the bands.
    std::int32_t rows;
};
std::vector<BandCall> bandCalls;
// CopyBand gets just a handle and two numbers, so the images it copies between stand here. Tests
// that expect bands with rows set both before the rotation starts.
Image bandImage, bandTarget;
// What CopyBand returns to the engine. The tests set it to 0, with which their rotations go on.
int bandAnswer = 0;

// Plays the part of a band consumer: records the call, then copies the top rows of the band image
// to row start of the full-size target, since the band image is used again for the next band. The
// final call has no rows and touches neither image. After a copy bandTarget is the selected plane.
int CopyBand(TmmHandle handle, std::int32_t start, std::int32_t rows)
{
    bandCalls.push_back({handle, start, rows});
    if (rows > 0) {
        Pixels px(static_cast<std::size_t>(rows) * bandImage.width * bandImage.PixelBytes());
        TmmSelectPlane(bandImage.handle);
        EXPECT_EQ(TmmReadMasked(px.data(), 0, 0, static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(bandImage.width),
                      bandImage.mask), kStatusOk);
        TmmSelectPlane(bandTarget.handle);
        EXPECT_EQ(TmmWriteMasked(px.data(), static_cast<std::uint16_t>(start), 0, static_cast<std::uint16_t>(rows),
                       static_cast<std::uint16_t>(bandImage.width), bandImage.mask), kStatusOk);
    }
    return bandAnswer;
}

TEST_F(RotateTest, SmallerBlocksWhenMemoryIsShortAndMinus11WhenThereIsNone)
{
    Pixels src;
    const Image s = Make(0x07, 100, 90, 0, &src, 8);
    const Image full = Make(0x07, 120, 108, 0);
    ASSERT_EQ(Rotate(s, full, 8 * 60, 8 * 54, 307, 307, 0), kStatusOk);

    // The first work buffer (64 x 64) is refused: 32 x 32 blocks, same pixels.
    ASSERT_EQ(TmmRegionPoolInit(), kStatusOk);
    const Image halved = Make(0x07, 120, 108, 0);
    BlockFailAfter(1);
    ASSERT_EQ(Rotate(s, halved, 8 * 60, 8 * 54, 307, 307, 0), kStatusOk);
    // Disarmed before the images are read and more are made, so no later allocation meets the
    // failure.
    BlockFailAfter(0);
    EXPECT_EQ(FirstDifference(Read(halved), Read(full), full), "");

    // Nothing more can be had: -11, nothing written, the bands still ended.
    const Image none = Make(0x07, 120, 108, 4);
    bandCalls.clear();
    bandAnswer = 0;
    // bandImage and bandTarget need no values here: the one call expected carries 0 rows, for
    // which CopyBand uses neither.
    TmmSetRotateOptions(3, nullptr, CopyBand);
    // A limit equal to what is already in use refuses every further block, whatever its size, so
    // falling back to smaller blocks cannot help. It is lifted straight after the call.
    BlockSetLimit(BlockBytesInUse());
    EXPECT_EQ(Rotate(s, none, 8 * 60, 8 * 54, 307, 307, 0), kPixRotateNoBuffers);
    BlockSetLimit(SIZE_MAX);
    EXPECT_EQ(Read(none), Pixels(120 * 108 * 3, 4));
    ASSERT_EQ(bandCalls.size(), 1u);
    EXPECT_EQ(bandCalls[0].rows, 0);
}

TEST_F(RotateTest, BandsOfAnyHeightGiveTheSameResultAsOneDestination)
{
    // Bands of 24 rows are not a multiple of the 64-row block: no row may be
    // lost between them, and each band's border column is mended before it is
    // handed over.
    Pixels src;
    const Image s = Make(0x07, 90, 70, 0, &src, 6);
    const Image direct = Make(0x07, 135, 105, 0);
    // 384 is one and a half, so 90 x 70 becomes 135 x 105. The extra 3 eighths push the result off
    // the grid: column 0 maps to source position -0.25 and has to be filled from its neighbour.
    ASSERT_EQ(Rotate(s, direct, 8 * 135 / 2 + 3, 8 * 105 / 2 + 3, 384, 384, 0), kStatusOk);
    for (int rows : {24, 64}) {
        SCOPED_TRACE(rows);
        bandCalls.clear();
        bandAnswer = 0;
        bandImage = Make(0x07, 135, rows, 0);
        bandTarget = Make(0x07, 135, 105, 0);
        TmmSetRotateOptions(3, nullptr, CopyBand);
        Rect16 out;
        // The clip is the full 135 x 105 result although the band image has just 24 or 64 rows;
        // the engine walks through the whole height and hands the image over each time it is full.
        ASSERT_EQ(TmmRotateRegion(s.handle, s.mask, bandImage.handle, bandImage.mask, 0, s.Whole(), &out,
                                  direct.Whole(), 8 * 135 / 2 + 3, 8 * 105 / 2 + 3, 384, 384, 0, false, 0, 256, false),
                  kStatusOk);
        EXPECT_EQ(FirstDifference(Read(bandTarget), Read(direct), direct), "");
        ASSERT_FALSE(bandCalls.empty());
        EXPECT_EQ(bandCalls.back().rows, 0) << "the final call";
        std::int32_t next = 0;
        // Leaves out the last entry, the final call. The bands must follow one another without gap
        // or overlap and add up to 105 rows; with 24 rows, four full bands make 96 and 9 rows
        // remain.
        for (std::size_t i = 0; i + 1 < bandCalls.size(); ++i) {
            EXPECT_EQ(bandCalls[i].start, next);
            next += bandCalls[i].rows;
        }
        EXPECT_EQ(next, 105);
        TmmDeleteImage(bandImage.handle);
        TmmDeleteImage(bandTarget.handle);
    }
}

// A source held outside the store, handed over through the source callback.
Pixels callbackSource;
int callbackWidth = 0;
std::vector<std::vector<std::int32_t>> sourceCalls;

// Packs the asked rectangle into work with columns x 3 bytes per row, not the source's own row
// length. It handles 3-byte pixels alone and needs callbackSource and callbackWidth set. The final
// call, with zeros throughout, copies nothing but is still recorded.
Status FillFromMemory(TmmHandle, std::uint8_t* work, std::int32_t top, std::int32_t left, std::int32_t rows,
                      std::int32_t columns)
{
    sourceCalls.push_back({top, left, rows, columns});
    for (std::int32_t r = 0; r < rows; ++r)
        std::memcpy(work + r * columns * 3, &callbackSource[((top + r) * callbackWidth + left) * 3],
                    static_cast<std::size_t>(columns) * 3);
    return kStatusOk;
}

TEST_F(RotateTest, SourceCallbackFeedsTheSamePixelsAsTheStore)
{
    // The pattern goes into callbackSource and into the store image alike, so both ways of reading
    // start from equal pixels.
    const Image s = Make(0x07, 150, 100, 0, &callbackSource, 9);
    callbackWidth = 150;
    const Image fromStore = Make(0x07, 170, 170, 0);
    const Image fromCallback = Make(0x07, 170, 170, 0);
    // Turned by 30 degrees and reduced to 230/256, the picture is about 162 x 145 and fits the 170
    // x 170 destination, so the comparison covers all of it.
    ASSERT_EQ(Rotate(s, fromStore, 8 * 85, 8 * 85, 230, 230, 300), kStatusOk);
    sourceCalls.clear();
    // Set after the run from the store and directly before the one it is for, because the next
    // rotation uses the options up.
    TmmSetRotateOptions(3, FillFromMemory, nullptr);
    ASSERT_EQ(Rotate(s, fromCallback, 8 * 85, 8 * 85, 230, 230, 300), kStatusOk);
    EXPECT_EQ(FirstDifference(Read(fromCallback), Read(fromStore), fromStore), "");
    ASSERT_GT(sourceCalls.size(), 1u);
    EXPECT_EQ(sourceCalls.back(), (std::vector<std::int32_t>{0, 0, 0, 0})) << "the final call";
}

TEST_F(RotateTest, CancelAnswers27KeepsWrittenBlocksAndEndsTheBands)
{
    Pixels src;
    const Image s = Make(0x01, 256, 64, 0, &src, 7);
    bandCalls.clear();
    bandAnswer = 0;
    bandImage = Make(0x01, 256, 64, 3);
    bandTarget = Make(0x01, 256, 64, 3);
    ProgressUpdate(kProgressBegin, 0);
    // Two cancel tests pass and the third answers cancel. A test precedes each 64 x 64 block, so
    // columns 0 to 127 are done by then and the rest still hold 3.
    sink.cancelAfterTests(2);
    TmmSetRotateOptions(1, nullptr, CopyBand);
    Rect16 out;
    EXPECT_EQ(TmmRotateRegion(s.handle, 1, bandImage.handle, 1, 0, s.Whole(), &out, bandImage.Whole(), 8 * 128, 8 * 32,
                              256, 256, 0, false, 10, 128, true),
              kProgressCancelled);
    // The single band is 64 rows high and was half finished, so it is never handed over, yet the
    // consumer still hears that the bands have ended.
    ASSERT_EQ(bandCalls.size(), 1u);
    EXPECT_EQ(bandCalls[0].rows, 0) << "only the final call";
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kCancelTest), 3);
    // Two blocks of 64 x 64 were sampled before the third test cancelled.
    const Pixels got = Read(bandImage);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(got[y * 256 + x], x < 128 ? src[y * 256 + x] : 3) << x << "," << y;

    // The options were reset: a second call has no band callback.
    bandCalls.clear();
    sink.cancelAfterTests(-1);
    ProgressUpdate(kProgressBegin, 0);
    // Succeeds as a plain rotation into bandImage, where a band callback left over from the
    // cancelled call would have recorded entries.
    EXPECT_EQ(Rotate(s, bandImage, 8 * 128, 8 * 32, 256, 256, 0), kStatusOk);
    EXPECT_TRUE(bandCalls.empty());
}

// A rotation started from inside another's progress report (the report
// pumps the program's messages) keeps its own buffer and options: the outer
// one goes on with its work buffer and band callback, and both give what
// each gives alone.
TEST_F(RotateTest, ARotationStartedFromInsideAnotherOnesProgressLeavesItsStateAlone)
{
    Pixels outerPixels, innerPixels;
    const Image outerSource = Make(0x07, 90, 70, 0, &outerPixels, 11);
    const Image innerSource = Make(0x01, 60, 50, 0, &innerPixels, 12);
    const Image inner = Make(0x01, 50, 50, 0);
    bandImage = Make(0x07, 135, 24, 0);
    bandTarget = Make(0x07, 135, 105, 0);
    // The outer rotation grows its source into bands; the inner one shrinks its own.
    auto rotateInner = [&] { return Rotate(innerSource, inner, 8 * 25, 8 * 25, 180, 180, 0); };
    auto rotateOuter = [&] {
        bandCalls.clear();
        bandAnswer = 0;
        // Set on every run, since a finished rotation resets the options.
        TmmSetRotateOptions(3, nullptr, CopyBand);
        Rect16 out;
        return TmmRotateRegion(outerSource.handle, 0x07, bandImage.handle, 0x07, 0, outerSource.Whole(), &out,
                               bandTarget.Whole(), 8 * 135 / 2 + 3, 8 * 105 / 2 + 3, 384, 384, 0, false, 0, 256,
                               true);
    };
    // Each alone first, then its result cleared to what the image held.
    ASSERT_EQ(rotateInner(), kStatusOk);
    ProgressUpdate(kProgressBegin, 0);
    ASSERT_EQ(rotateOuter(), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);
    const Pixels innerAlone = Read(inner), outerAlone = Read(bandTarget);
    // Both results are cleared, so that matching pixels later prove the nested pair drew them
    // again and are not left from the runs alone.
    ASSERT_EQ(Write(inner, Pixels(innerAlone.size(), 0)), kStatusOk);
    ASSERT_EQ(Write(bandTarget, Pixels(outerAlone.size(), 0)), kStatusOk);

    // Counted after each rotation has run once, so blocks that stay allocated after a first use
    // are already in the number.
    const std::size_t blocks = BlockCount();
    // Starts as a value other than kStatusOk, so a nested rotation that was never started fails
    // the check below.
    Status nested = 1;
    NestingProgressSink nesting;
    nesting.nested = [&] { nested = rotateInner(); };
    // The sink is a local object and must not stay current after this function. No ASSERT stands
    // between here and the line that restores the previous one, as its early return would leave a
    // pointer to a destroyed sink.
    ProgressSink* previous = ProgressSinkSetCurrent(&nesting);
    ProgressUpdate(kProgressBegin, 0);
    const Status outer = rotateOuter();
    ProgressUpdate(kProgressEnd, 0);
    ProgressSinkSetCurrent(previous);
    EXPECT_EQ(nested, kStatusOk) << "the nested rotation ran";
    EXPECT_EQ(outer, kStatusOk);
    EXPECT_EQ(FirstDifference(Read(bandTarget), outerAlone, bandTarget), "");
    EXPECT_EQ(FirstDifference(Read(inner), innerAlone, inner), "");
    // Had the inner rotation consumed or reset the shared options, the outer one would have lost
    // CopyBand and recorded nothing.
    ASSERT_FALSE(bandCalls.empty()) << "the outer rotation kept its band callback";
    EXPECT_EQ(bandCalls.back().rows, 0) << "and ended its bands";
    EXPECT_EQ(BlockCount(), blocks) << "each rotation gave its buffer back";
}

TEST_F(RotateTest, ProgressRunsFromTheBaseOverTheSpan)
{
    const Image s = Make(0x01, 256, 128, 1);
    const Image d = Make(0x01, 256, 128, 0);
    ProgressUpdate(kProgressBegin, 0);
    Rect16 out;
    ASSERT_EQ(TmmRotateRegion(s.handle, 1, d.handle, 1, 0, s.Whole(), &out, d.Whole(), 8 * 128, 8 * 64, 256, 256, 0,
                              false, 10, 128, true),
              kStatusOk);
    // Before each of the 8 blocks: 10 + (i x 100 / 8) x 128 / 256.
    std::vector<int> steps;
    // The sink also records cancel tests and other events, so the steps are picked out first.
    for (const auto& e : sink.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            steps.push_back(e.percent);
    // 256 x 128 pixels make 4 x 2 blocks. Each division truncates: for i = 3, 300 / 8 is 37, 37 x
    // 128 / 256 is 18, and the step is 28. The report comes before its block, so the last one is
    // 53 and not the end of the span, 60.
    EXPECT_EQ(steps, (std::vector<int>{10, 16, 22, 28, 35, 41, 47, 53}));
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kCancelTest), 8);
}

TEST_F(RotateTest, InterpolationModePersistsAcrossRotations)
{
    // Weighted is the mode that TmmRotateReset in SetUp leaves behind; tests that set no mode
    // depend on it.
    EXPECT_EQ(TmmGetInterpolation(), kPixWeighted);
    TmmSetInterpolation(kPixNearest);
    const Image s = Make(0x01, 8, 8, 1);
    const Image d = Make(0x01, 8, 8, 0);
    ASSERT_EQ(Rotate(s, d, 32, 32, 256, 256, 0), kStatusOk);
    EXPECT_EQ(TmmGetInterpolation(), kPixNearest);
}

}  // namespace

}  // namespace rotate_scale_test
