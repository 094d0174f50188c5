/*
 * Checks fills from the inside outwards: first the blend ratio of a single pixel and the integer
 * root, then whole fills on image records, and last a fountain applied from its packed record with
 * undo. Expected values come from a floating-point reference or from numbers worked by hand, with
 * a small tolerance where rounding may differ. The image tests build an image, fill it, read the
 * pixels back and compare, and they release the image at the end.
 */
#include "tools/fill_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "document/undo_chain.h"
#include "store/color_space.h"
#include "tests/document/floating_fixture.h"
#include "tools/bucket_fill.h"

namespace fill_engine_test {

namespace {

// The blend's ratio as a user would describe it: 0 at the start, 128 at
// the midpoint's share of the line, 256 at the end and beyond, straight in
// between on each side (d is the distance along the line).
double ReferenceRatio(double d, double length, int midpoint)
{
    if (d <= 0)
        return 0;
    if (d >= length)
        return 256;
    const double m = length * midpoint / 100.0;
    // With length 100 and midpoint 25, m is 25. Then d = 10 gives 51.2, d = 25 gives 128 and d =
    // 62.5 gives 192. Both sides meet at 128, so the blend has no jump at the midpoint.
    return d < m ? 128.0 * d / m : 128.0 + 128.0 * (d - m) / (length - m);
}

TEST(FountainRatioTest, TheRatioFollowsTheDraggedLine)
{
    const Rect16 rect{0, 0, 200, 10};
    struct Case {
        const char* name;
        bool linear;
        Point16 start, end;
        int midpoint;
        Point16 pixel;
        int ratio;
    };
    // A linear pixel counts by its projection onto the line: (100, 0) falls on (50, 50) of the
    // diagonal, half-way, hence 128. A radial pixel counts by its distance from the start in any
    // direction: with length 40, (100, 25) is 20 away and also gives 128. In the leftward cases x
    // = 150 lies before the start at 110, so the ratio is 0.
    const std::vector<Case> cases = {
        {"before the start", true, {10, 5}, {110, 5}, 50, {3, 0}, 0},
        {"at the start", true, {10, 5}, {110, 5}, 50, {10, 9}, 0},
        {"half-way", true, {10, 5}, {110, 5}, 50, {60, 2}, 128},
        {"at the end", true, {10, 5}, {110, 5}, 50, {110, 0}, 256},
        {"beyond the end", true, {10, 5}, {110, 5}, 50, {190, 7}, 256},
        {"midpoint 25 moves half-way to a quarter", true, {10, 5}, {110, 5}, 25, {35, 5}, 128},
        {"a leftward line", true, {110, 5}, {10, 5}, 50, {60, 5}, 128},
        {"a leftward line's start side", true, {110, 5}, {10, 5}, 50, {150, 5}, 0},
        {"a vertical line", true, {5, 0}, {5, 8}, 50, {150, 4}, 128},
        {"a diagonal, off the line", true, {0, 0}, {100, 100}, 50, {100, 0}, 128},
        {"radial at the start", false, {100, 5}, {140, 5}, 50, {100, 5}, 0},
        {"radial half-way in another direction", false, {100, 5}, {140, 5}, 50, {100, 25}, 128},
        {"radial beyond the length", false, {100, 5}, {140, 5}, 50, {160, 9}, 256},
        {"radial far beyond", false, {100, 5}, {140, 5}, 50, {0, 0}, 256},
    };
    for (const Case& c : cases) {
        FountainRatio ratio;
        // This rectangle is taller than the one above because some cases use points below row 10,
        // such as (100, 25).
        ASSERT_TRUE(ratio.Setup(c.linear, Rect16{0, 0, 200, 110}, c.start, c.end, c.midpoint)) << c.name;
        EXPECT_EQ(ratio.At(c.pixel.x, c.pixel.y), c.ratio) << c.name;
    }
    FountainRatio ratio;
    // Such a line has no direction to project on and no radius, so Setup must refuse it. A
    // midpoint of 0 or 100 would leave one half of the blend with no length.
    EXPECT_FALSE(ratio.Setup(true, rect, {4, 4}, {4, 4}, 50)) << "a line of no length";
    EXPECT_FALSE(ratio.Setup(false, rect, {4, 4}, {9, 4}, 0)) << "midpoint 0";
    EXPECT_FALSE(ratio.Setup(false, rect, {4, 4}, {9, 4}, 100)) << "midpoint 100";
}

TEST(FountainRatioTest, EveryPixelIsWithinOneStepOfTheStraightBlend)
{
    const Rect16 rect{0, 0, 300, 200};
    // Midpoints 20 and 80 make the two halves unequal, which would reveal a slope taken from the
    // wrong side.
    for (const int midpoint : {50, 20, 80}) {
        for (const bool linear : {true, false}) {
            const Point16 p{40, 30}, q{250, 170};
            FountainRatio ratio;
            ASSERT_TRUE(ratio.Setup(linear, rect, p, q, midpoint));
            const double dx = q.x - p.x, dy = q.y - p.y, length = std::hypot(dx, dy);
            int worst = 0;
            // Every seventh row and every fifth column is sampled. The grid reaches before the
            // start and beyond the end, so the flat parts are tested along with the slope.
            for (int y = 0; y < rect.bottom; y += 7)
                for (int x = 0; x < rect.right; x += 5) {
                    // The dot product divided by the length is the signed distance along the line.
                    // It is negative before the start, which the reference turns into 0.
                    const double along = linear ? ((x - p.x) * dx + (y - p.y) * dy) / length
                                                : std::hypot(x - p.x, y - p.y);
                    const double want = ReferenceRatio(along, length, midpoint);
                    // The difference is rounded before the comparison, so anything under one and a
                    // half steps passes.
                    worst = std::max(worst, static_cast<int>(std::lround(std::abs(ratio.At(x, y) - want))));
                }
            EXPECT_LE(worst, 1) << "midpoint " << midpoint << (linear ? " linear" : " radial");
        }
    }
}

TEST(FillIntSqrtTest, RootsOfShiftedValues)
{
    // The value is shifted left by the second argument before the root is taken, and the root is
    // rounded down. So (100, 4) is the root of 1600, which is 40, and (99, 0) gives 9. The last
    // case needs 64 bits: 8000000000 has the root 89442.7.
    EXPECT_EQ(FillIntSqrt(0, 4), 0);
    EXPECT_EQ(FillIntSqrt(1, 4), 4) << "one pixel away is a whole step";
    EXPECT_EQ(FillIntSqrt(1, 0), 1);
    EXPECT_EQ(FillIntSqrt(100, 0), 10);
    EXPECT_EQ(FillIntSqrt(99, 0), 9);
    EXPECT_EQ(FillIntSqrt(100, 4), 40);
    EXPECT_EQ(FillIntSqrt(2000000000LL * 4, 0), 89442);
}

class FillEngineTest : public FloatingTest {
protected:
    static std::array<std::uint8_t, 3> Rgb(const std::vector<std::uint8_t>& px, int w, int x, int y)
    {
        // Rows are packed with three bytes a pixel and no padding. At width 128, pixel (60, 3)
        // starts at byte (3 * 128 + 60) * 3 = 1332.
        const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
    static int Hue(const std::array<std::uint8_t, 3>& c)
    {
        std::uint8_t h = 0, s = 0, v = 0;
        // The converter fills in all three components, but only the hue is of use here.
        RgbToHsb(1, 1, &c[0], &c[1], &c[2], 1, &h, &s, &v);
        return h;
    }
};

// A horizontal fountain in RGB on a colour image: every pixel of every row
// against the straight blend from the first to the second colour.
TEST_F(FillEngineTest, ALinearBlendInRgbRunsFromTheFirstToTheSecondColour)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 128, 6);
    ASSERT_NE(r, nullptr);
    FillEngineParams p;
    p.code = kFillLinear;
    p.start = {10, 2};
    p.end = {110, 2};
    // One channel rises, one falls and one stays constant, so swapped channels or a reversed blend
    // would show up.
    p.colour1 = {0, 200, 40, 0};
    p.colour2 = {255, 0, 40, 0};
    ASSERT_EQ(FillEngine(r, r->buffers[0], p), kStatusOk);
    const std::vector<std::uint8_t> px = Pixels(r->buffers[0]);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 128; ++x) {
            // The line is horizontal and starts at x = 10, so the distance along it is x - 10 in
            // every row. Columns before 10 take the first colour and those after 110 the second.
            const double t = ReferenceRatio(x - 10, 100, 50) / 256.0;
            const auto c = Rgb(px, 128, x, y);
            // One step of the 256-step ratio is about one level of this channel, so the tolerance
            // allows a single step and some rounding.
            EXPECT_NEAR(c[0], 255 * t, 1.5) << x << "," << y;
            EXPECT_NEAR(c[1], 200 - 200 * t, 1.5) << x << "," << y;
            EXPECT_EQ(c[2], 40);
        }
    const auto mid = Rgb(px, 128, 60, 3);
    // Column 60 is 50 of 100 along the line, so the ratio is exactly one half. The 127.5 of the
    // first channel must round up to 128.
    EXPECT_EQ(mid, (std::array<std::uint8_t, 3>{128, 100, 40}));
    Release(r);
}

// Blue to yellow: rising hue passes through red, falling hue through green;
// from red to red the rising hue goes once round the circle.
TEST_F(FillEngineTest, TheHueModelsGoRoundTheCircleTheirWay)
{
    // With 101 pixels, columns 0 to 100 cover the line from its start to its end, both included.
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 101, 1);
    ASSERT_NE(r, nullptr);
    struct Case {
        const char* name;
        int model;
        std::array<std::uint8_t, 4> from, to;
        int passes;   // a hue some pixel shows
        int avoids;   // a hue no pixel comes near
    };
    // The hue circle has 252 steps, with red at 0, green at 84 and blue at 168. Rising from blue
    // passes 0 on the way to yellow at 42, while falling passes 84. A full turn from red to red
    // meets the opposite hue, 126. An avoided hue of -1 means there is none to check.
    const std::vector<Case> cases = {
        {"rising hue from blue to yellow", kFillModelHueUp, {0, 0, 255, 0}, {255, 255, 0, 0}, 0, 84},
        {"falling hue from blue to yellow", kFillModelHueDown, {0, 0, 255, 0}, {255, 255, 0, 0}, 84, 0},
        {"rising hue from red to red", kFillModelHueUp, {255, 0, 0, 0}, {255, 0, 0, 0}, 126, -1},
    };
    for (const Case& c : cases) {
        FillEngineParams p;
        p.code = kFillLinear;
        p.model = c.model;
        p.start = {0, 0};
        p.end = {100, 0};
        p.colour1 = c.from;
        p.colour2 = c.to;
        ASSERT_EQ(FillEngine(r, r->buffers[0], p), kStatusOk) << c.name;
        const std::vector<std::uint8_t> px = Pixels(r->buffers[0]);
        // Hues are compared the shorter way round the circle: 250 and 1 differ by 249 one way and
        // by 3 the other, so they count as near.
        auto near = [](int a, int b) { return std::min(std::abs(a - b), 252 - std::abs(a - b)) <= 3; };
        bool passes = false, avoided = true;
        for (int x = 0; x <= 100; ++x) {
            const int h = Hue(Rgb(px, 101, x, 0));
            passes = passes || near(h, c.passes);
            avoided = avoided && (c.avoids < 0 || !near(h, c.avoids));
        }
        EXPECT_TRUE(passes) << c.name;
        EXPECT_TRUE(avoided) << c.name;
        // At ratio 0 the first colour must come back exactly, although the blend itself runs
        // through hue.
        EXPECT_EQ(Rgb(px, 101, 0, 0), (std::array<std::uint8_t, 3>{c.from[0], c.from[1], c.from[2]})) << c.name;
    }
    Release(r);
}

// Colourise keeps each pixel's luminance and gives it the colour's chroma;
// on a grey image there is no chroma to give and nothing changes.
TEST_F(FillEngineTest, ColouriseKeepsTheBrightnessAndTakesTheColour)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 64, 2);
    ASSERT_NE(r, nullptr);
    std::vector<std::uint8_t> px(64 * 2 * 3);
    // Both rows get the same grey ramp, from 60 in column 0 to 186 in column 63. Equal channels
    // mean that the brightness of each pixel is known in advance.
    for (int i = 0; i < 64 * 2; ++i)
        px[static_cast<std::size_t>(i) * 3] = px[static_cast<std::size_t>(i) * 3 + 1] =
            px[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(60 + (i % 64) * 2);
    // The write below takes no handle and goes to the plane selected here, so the selection has to
    // come first.
    ASSERT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmWriteMasked(px.data(), 0, 0, 2, 64, 7), kStatusOk);
    FillEngineParams p;
    p.code = kFillColourise;
    p.colour1 = {40, 60, 220, 0};
    ASSERT_EQ(FillEngine(r, r->buffers[0], p), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(r->buffers[0]);
    for (int x = 0; x < 64; ++x) {
        const auto c = Rgb(after, 64, x, 1);
        // These are the usual weights for brightness from red, green and blue. The result is
        // compared with the ramp written above, with room for rounding and clipping in three
        // channels.
        const double luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        EXPECT_NEAR(luma, 60 + x * 2, 3.0) << x;
        EXPECT_GT(c[2], c[0]) << "bluish at " << x;
    }
    Release(r);

    ImageRecord* grey = MakePatterned(8, kImageTypeGrey, 16, 4);
    ASSERT_NE(grey, nullptr);
    const std::vector<std::uint8_t> before = Pixels(grey->buffers[0]);
    // The parameters still hold the colourise code and the blue from the first half of the test.
    // Having nothing to change counts as success, not as an error.
    p.planeMode = 1;
    EXPECT_EQ(FillEngine(grey, grey->buffers[0], p), kStatusOk);
    EXPECT_EQ(Pixels(grey->buffers[0]), before);
    Release(grey);
}

// With a selection the fill covers its rectangle through its mask: pixels
// outside keep their values, half-selected ones are blended half-way.
TEST_F(FillEngineTest, TheFillGoesThroughTheSelection)
{
    ImageRecord* r = MakePatterned(8, kImageTypeGrey, 20, 10);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    Select(r, Rect16{4, 2, 12, 6});
    // The fill code is left at its default, which the result below shows to be one flat colour.
    FillEngineParams p;
    p.planeMode = 1;
    p.colour1 = {250, 250, 250, 0};
    p.masked = true;
    ASSERT_EQ(FillEngine(r, r->buffers[0], p), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(r->buffers[0]);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // The right and bottom edges are outside the selection: columns 4 to 11 and rows 2 to
            // 5 are filled, 32 of the 200 pixels.
            const bool in = x >= 4 && x < 12 && y >= 2 && y < 6;
            const std::size_t i = static_cast<std::size_t>(y) * 20 + x;
            EXPECT_EQ(after[i], in ? 250 : before[i]) << x << "," << y;
        }
    Release(r);
}

class FountainApplyTest : public FloatingTest {};

TEST_F(FountainApplyTest, AFountainIsOneUndoStepAndItsRecordIsChecked)
{
    ImageRecord* r = MakePatterned(24, kImageTypeRgb, 40, 8);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    FountainFill f;
    // Shape 0 is the radial fountain. The line from (20, 4) to (30, 4) gives it a radius of 10.
    f.shape = 0;
    f.start = {20, 4};
    f.end = {30, 4};
    f.colour1 = {255, 255, 255, 0};
    f.colour2 = {0, 0, 0, 0};
    const auto bytes = FountainRecordBytes(f);
    ASSERT_EQ(BlendFillApply(r, 7, 20, bytes), kStatusOk);
    const std::vector<std::uint8_t> filled = Pixels(r->buffers[0]);
    EXPECT_EQ(filled[(4 * 40 + 20) * 3], 255) << "the start takes the first colour";
    // The corner is about 20.4 pixels from the start, twice the radius, so it takes the second
    // colour in full.
    EXPECT_EQ(filled[(0 * 40 + 0) * 3], 0) << "beyond the radius the second";
    EXPECT_EQ(r->modified, 1);
    // A single undo must bring back every byte. The refusals below rely on that, as they compare
    // with the same pixels.
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), before);

    struct Damage {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // Each entry spoils one byte of a good record. Byte 0 is the shape, byte 1 the model and byte
    // 2 the midpoint. Byte 8 belongs to the x of the end: changing it from 30 to 20 puts the end
    // on the start, since both have y 4.
    for (const Damage& d : {Damage{"midpoint 0", 2, 0}, Damage{"midpoint 100", 2, 100}, Damage{"shape 2", 0, 2},
                            Damage{"model 3", 1, 3}, Damage{"end on the start", 8, 20}}) {
        // Each case starts from a fresh copy, so it carries only its own damage.
        auto bad = bytes;
        bad[d.at] = static_cast<std::byte>(d.value);
        EXPECT_EQ(BlendFillApply(r, 7, 20, bad), kStatusCancelled) << d.name;
        EXPECT_EQ(Pixels(r->buffers[0]), before) << d.name;
    }
    // The stated length and the bytes supplied must agree: 19 bytes for a stated 20 are refused,
    // and so is a stated 21 for the whole record.
    EXPECT_EQ(BlendFillApply(r, 7, 20, std::span(bytes).first(19)), kStatusCancelled);
    EXPECT_EQ(BlendFillApply(r, 7, 21, bytes), kStatusCancelled);
    // The undo above left a step to redo, and it must still be there after seven refusals.
    EXPECT_EQ(UndoCanRedo(r), 1) << "refused records take no version";
    Release(r);
}

}  // namespace

}  // namespace fill_engine_test
