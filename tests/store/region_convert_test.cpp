/*
 * Runs PixScaleConvert and its helpers over small images built in the store and compares the bytes
 * handed to the consumer callback with expected pixels. A typical test builds a source with
 * MakeImage, sizes the collector with Expect, converts with Collect as the callback and then reads
 * the global got, which Collect fills band by band. The callback receives nothing but the region,
 * so the collector has to be global, and Expect must come before each conversion whose result is
 * looked at. Expected values come from written-out arithmetic, from the source pixels themselves,
 * or from the store's own colour and scale routines. The fixture resets the shared module state
 * around each test, and its fakes let a test script a cancel or read the reported percentages.
 */
#include "store/region_convert.h"

#include "tests/support/fake_sinks.h"
#include "tests/support/fake_views.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/color_space.h"
#include "store/dither.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace region_convert_test {

namespace {

using Pixels = std::vector<std::uint8_t>;

// What the consumer collected: the destination's pixels at each band's rectangle.
struct Collected {
    int width = 0;
    // Bytes per pixel as delivered, which can differ from the depth in the destination's
    // description: a one-channel code into a 24-bit destination delivers 1, and a 1-bit
    // destination also arrives as one byte a pixel.
    int pixelBytes = 0;
    // The whole destination, rows packed without padding, so pixel x of row y starts at (y * width
    // + x) * pixelBytes.
    Pixels pixels;
    // The rectangles in order of arrival, kept so that tests can check band heights, gaps and
    // double deliveries that the pixels alone would not show.
    std::vector<Rect16> bands;
    int failAfter = -1;  // answer -1 once this many bands were taken
};
Collected got;
// A second conversion's, for one run inside another.
Collected gotInside;

// Copies one band into its place in the destination picture. The rectangle is in destination
// coordinates with right and bottom exclusive, while region->data begins at the rectangle's own
// first pixel and its rows are exactly as wide as the rectangle. A band of columns 10 to 30 at 3
// bytes a pixel thus steps 60 bytes a row in the source and width * 3 in the target.
Status CollectInto(Collected& c, TmmRegionDesc* region)
{
    // Refuses before recording, so a refused band appears neither in bands nor in pixels: with
    // failAfter = 1 the first band is kept and the second gets -1. The default of -1 turns this
    // off.
    if (c.failAfter >= 0 && static_cast<int>(c.bands.size()) >= c.failAfter)
        return -1;
    c.bands.push_back(region->rect);
    const Rect16& r = region->rect;
    const int columns = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(&c.pixels[(static_cast<std::size_t>(y) * c.width + r.left) * c.pixelBytes],
                    region->data + static_cast<std::size_t>(y - r.top) * columns * c.pixelBytes,
                    static_cast<std::size_t>(columns) * c.pixelBytes);
    return kStatusOk;
}

Status Collect(TmmRegionDesc* region) { return CollectInto(got, region); }
Status CollectInside(TmmRegionDesc* region) { return CollectInto(gotInside, region); }

// Replaces the whole collector, failAfter included, so a test that wants a failure sets failAfter
// after this call. The buffer must match what the conversion will deliver, because CollectInto
// copies by these sizes without checking the rectangle.
void ExpectInto(Collected& c, int width, int height, int pixelBytes)
{
    c = Collected{};
    c.width = width;
    c.pixelBytes = pixelBytes;
    // 0xEE marks pixels that were not delivered. A missing band then shows up as a mismatch
    // instead of passing as black or white.
    c.pixels.assign(static_cast<std::size_t>(width) * height * pixelBytes, 0xEE);
}

void Expect(int width, int height, int pixelBytes) { ExpectInto(got, width, height, pixelBytes); }

// Creates an 8-bit image with the planes named in mask and fills it from px, which holds one byte
// per set bit for each pixel, row by row. With bit 0x80 set the mask byte leads: under 0x87 a
// pixel is mask, R, G, B. The checks are EXPECT because gtest's ASSERT macros need a function that
// returns void.
TmmHandle MakeImage(std::uint8_t mask, int width, int height, const Pixels& px)
{
    const TmmHandle h =
        TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0, 0, 8, mask);
    EXPECT_GT(h, 0);
    // The write calls below take no handle, so the new image has to be the selected one before
    // they run.
    EXPECT_GE(TmmSelectPlane(h), 0);
    const auto rows = static_cast<std::uint16_t>(height);
    const auto columns = static_cast<std::uint16_t>(width);
    EXPECT_EQ(std::popcount(mask) == 1 ? TmmWriteRect(px.data(), 0, 0, rows, columns)
                                       : TmmWriteMasked(px.data(), 0, 0, rows, columns, mask),
              kStatusOk);
    return h;
}

// The fields run left, top, right, bottom, with the last two exclusive, so width and height serve
// directly as right and bottom. Both must fit a signed 16-bit value.
Rect16 Whole(int width, int height)
{
    return {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
}

// Destinations are described with handle 0, since their pixels go to the callback. Many tests
// describe the source with size 0 x 0, where the source rectangle alone says how much is
// converted.
PixImageDesc Desc(std::int16_t type, std::int16_t depth, TmmHandle handle, int width, int height)
{
    PixImageDesc d;
    d.type = type;
    d.depth = depth;
    d.handle = handle;
    d.width = width;
    d.height = height;
    return d;
}

// Entry i is (i, 255 - i, i * 7 modulo 256), so the three channels differ for nearly every index
// and a swapped channel is noticed. Entry 10 is (10, 245, 70), and entry 255 is (255, 0, 249)
// because 1785 wraps to 249.
std::array<PalEntry, kPalEntries> TestPalette()
{
    std::array<PalEntry, kPalEntries> p{};
    for (int i = 0; i < kPalEntries; ++i)
        p[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                          static_cast<std::uint8_t>(i * 7), 0};
    return p;
}

class ConvertTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and, in TearDown, torn down last, so the resets in
        // between run while its part of the setup is in place.
        StoreTest::SetUp();
        ProgressReset();
        UiReset();
        TmmRotateReset();
        TmmRegionReset();
        DitherReset();
        PixConvertReset();
        Start(256, 1);
    }
    void TearDown() override
    {
        // Checked ahead of TmmRegionReset, so it sees what the test itself left behind. This makes
        // every test in the fixture a leak check for the region buffer, including those that
        // cancel or fail.
        EXPECT_EQ(TmmRegionsInUse(), 0) << "the region buffer is returned";
        TmmRotateReset();
        TmmRegionReset();
        DitherReset();
        ProgressReset();
        UiReset();
        StoreTest::TearDown();
    }

    FakeProgressView view;
    FakeUiView ui;
    // Tests read the reported percentages and cancel queries from here, and use cancelAfterTests
    // to decide which query is answered with a cancel.
    FakeProgressSink sink;
};

// ---- depth pairs ----

TEST_F(ConvertTest, EachDepthPairConvertsKnownPixels)
{
    const auto pal = TestPalette();
    // Two pixels a case, one row: the expected bytes are worked by hand from
    // grey = (77 R + 150 G + 29 B) >> 8 and the palette above.
    struct Case {
        const char* name;
        std::int16_t srcType, srcDepth;
        std::uint8_t srcMask;
        Pixels src;
        std::int16_t dstType, dstDepth;
        int dstBytes;
        Pixels want;
    };
    // The CMYK expectations come from TmmRgbToCmyk, one pixel at a time, so those cases check that
    // the conversion agrees with the store's own routine, not with figures written here. Grey goes
    // in as equal R, G and B.
    std::uint8_t cmyk1[4], cmyk2[4], cmykPal[4];
    const std::uint8_t g1 = 77, g2 = 200;
    TmmRgbToCmyk(1, 1, &g1, &g1, &g1, 1, cmyk1, cmyk1 + 1, cmyk1 + 2, cmyk1 + 3);
    const std::uint8_t r = 200, g = 100, b = 50;
    TmmRgbToCmyk(1, 1, &r, &g, &b, 1, cmyk2, cmyk2 + 1, cmyk2 + 2, cmyk2 + 3);
    const std::uint8_t pr = 10, pg = 245, pb = 70;  // palette entry 10
    TmmRgbToCmyk(1, 1, &pr, &pg, &pb, 1, cmykPal, cmykPal + 1, cmykPal + 2, cmykPal + 3);
    std::uint8_t cmykG2[4];
    TmmRgbToCmyk(1, 1, &g2, &g2, &g2, 1, cmykG2, cmykG2 + 1, cmykG2 + 2, cmykG2 + 3);
    // Rgb to grey gives (77 * 200 + 150 * 100 + 29 * 50) >> 8 = 31850 >> 8 = 124. Sixteen levels
    // keep the high four bits and spread them over the full range: 77 >> 4 = 4, times 17 is 68.
    // Thirty-two levels keep the high five bits and repeat the top three below them: 200 becomes
    // 200 | 6 = 206, 100 becomes 96 | 3 = 99, and 7 drops to 0.
    const std::vector<Case> cases = {
        {"rgb to grey", 3, 24, 7, {200, 100, 50, 0, 0, 255}, 1, 8, 1, {124, 28}},
        {"grey to rgb", 1, 8, 1, {77, 200}, 3, 24, 3, {77, 77, 77, 200, 200, 200}},
        {"indexed to rgb", 2, 8, 1, {10, 255}, 3, 24, 3, {10, 245, 70, 255, 0, 249}},
        {"indexed to grey", 2, 8, 1, {10, 255}, 1, 8, 1, {(77 * 10 + 150 * 245 + 29 * 70) >> 8, (77 * 255 + 29 * 249) >> 8}},
        {"rgb to cmyk", 3, 24, 7, {200, 100, 50, 200, 100, 50}, 4, 32, 4,
         {cmyk2[0], cmyk2[1], cmyk2[2], cmyk2[3], cmyk2[0], cmyk2[1], cmyk2[2], cmyk2[3]}},
        {"grey to cmyk", 1, 8, 1, {77, 200}, 4, 32, 4,
         {cmyk1[0], cmyk1[1], cmyk1[2], cmyk1[3], cmykG2[0], cmykG2[1], cmykG2[2], cmykG2[3]}},
        {"indexed to cmyk", 2, 8, 1, {10, 10}, 4, 32, 4,
         {cmykPal[0], cmykPal[1], cmykPal[2], cmykPal[3], cmykPal[0], cmykPal[1], cmykPal[2], cmykPal[3]}},
        {"grey to 16 levels", 1, 8, 1, {77, 200}, 8, 8, 1, {(77 >> 4) * 17, (200 >> 4) * 17}},
        {"rgb to 32 levels", 3, 24, 7, {200, 100, 50, 7, 255, 0}, 9, 24, 3,
         {200 | 6, 96 | 3, 48 | 1, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TmmHandle h = MakeImage(c.srcMask, 2, 1, c.src);
        Expect(2, 1, c.dstBytes);
        // A one-channel code without flags would hand the channel over as it
        // is: conversions name more channels.
        const std::int16_t code = static_cast<std::int16_t>(c.srcDepth == c.dstDepth ? c.srcMask : 0x0F);
        // Both palettes are passed in every case, so one call serves the whole table; the cases
        // without an indexed side have the same expected bytes whatever the palette holds.
        ASSERT_EQ(PixScaleConvert(Desc(c.srcType, c.srcDepth, h, 2, 1), Whole(2, 1), Desc(c.dstType, c.dstDepth, 0, 2, 1),
                                  0, code, 0, Collect, nullptr, pal.data(), pal.data()),
                  kStatusOk);
        EXPECT_EQ(got.pixels, c.want);
        TmmDeleteImage(h);
    }
}

TEST_F(ConvertTest, CmykSourceArrivesAsRgb)
{
    const Pixels src = {0, 0, 0, 0, 10, 200, 30, 40};
    const TmmHandle h = MakeImage(0x0F, 2, 1, src);
    // The reference is the store's own run converter, stepping 4 bytes a pixel through the source
    // and 3 through the result. The test therefore pins that both routes give the same RGB, not a
    // particular CMYK formula.
    std::uint8_t want[6];
    TmmRunCmykToRgb(2, 4, src.data(), 3, want, false);
    Expect(2, 1, 3);
    ASSERT_EQ(PixScaleConvert(Desc(4, 32, h, 2, 1), Whole(2, 1), Desc(3, 24, 0, 2, 1), 0, 15, 0, Collect, nullptr,
                              nullptr, nullptr),
              kStatusOk);
    EXPECT_EQ(got.pixels, Pixels(want, want + 6));
}

TEST_F(ConvertTest, BitmapConvertersThresholdByTheOrderedTable)
{
    // grey 40 >> 4 = 2: white where the table holds 1 or 2, black elsewhere.
    Pixels data(16, 40);
    PixBlockGrayToBitmap(data.data(), 4, 4, 0, false);
    // White lands at row 0, column 0 and at row 2, column 2, the two cells whose threshold is low
    // enough for grey 40. The conversion works in place, so data is both input and result.
    const Pixels want = {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(data, want);
    // The row index shifts the phase: row 2 of the table first.
    Pixels shifted(4, 40);
    PixBlockGrayToBitmap(shifted.data(), 1, 4, 2, false);
    EXPECT_EQ(shifted, (Pixels{0, 0, 255, 0}));
    // RGB with a mask byte: the mask stays first.
    Pixels rgb = {9, 255, 255, 255, 7, 0, 0, 0};
    PixBlockRgbToBitmap(rgb.data(), 1, 2, 0, true);
    // The result is packed at the front of the same buffer: each 4-byte pixel shrinks to mask and
    // value, so two pixels take four bytes and the rest of the buffer is not looked at.
    EXPECT_EQ(Pixels(rgb.begin(), rgb.begin() + 4), (Pixels{9, 255, 7, 0}));
}

// ---- scaling ----

TEST_F(ConvertTest, SameSizeIsTheIdentityAndOneChannelCodeReadsThatChannel)
{
    // At 63000 bytes the picture is larger than the 20480-byte band budget, so it has to arrive in
    // several bands. The i / 7 term keeps the pattern from repeating every 256 bytes, which helps
    // to expose a band put in the wrong row.
    Pixels src(300 * 70 * 3);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    const TmmHandle h = MakeImage(0x07, 300, 70, src);
    Expect(300, 70, 3);
    ASSERT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(300, 70), Desc(3, 24, 0, 300, 70), 0, 7, 0, Collect,
                              nullptr, nullptr, nullptr),
              kStatusOk);
    EXPECT_EQ(got.pixels, src);
    // Bands follow each other from the top without gaps.
    std::int16_t next = 0;
    for (const Rect16& b : got.bands) {
        EXPECT_EQ(b.top, next);
        next = b.bottom;
    }
    EXPECT_EQ(next, 70);

    // Code 2 has only the second channel's bit set, so one byte a pixel arrives and it is the
    // green one, at offset 1 of each source triple.
    Expect(300, 70, 1);
    ASSERT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(300, 70), Desc(3, 24, 0, 300, 70), 0, 2, 0, Collect,
                              nullptr, nullptr, nullptr),
              kStatusOk);
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        ASSERT_EQ(got.pixels[i], src[i * 3 + 1]) << i;
}

TEST_F(ConvertTest, NearestDoublingOfAnIndexedImageReplicatesEveryPixel)
{
    const auto pal = TestPalette();
    Pixels src(40 * 30);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 13);
    const TmmHandle h = MakeImage(0x01, 40, 30, src);
    Expect(80, 60, 1);
    ASSERT_EQ(PixScaleConvert(Desc(2, 8, h, 0, 0), Whole(40, 30), Desc(2, 8, 0, 80, 60), 0, 1, 0, Collect, nullptr,
                              pal.data(), nullptr),
              kStatusOk);
    // Indexes are names of colours, so blending them would give unrelated entries; each output
    // pixel has to be an exact copy. Output (5, 3), for example, is source column 2, row 1, which
    // is src[42].
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(got.pixels[y * 80 + x], src[(y / 2) * 40 + x / 2]) << x << "," << y;
}

TEST_F(ConvertTest, KeepAspectConvertsInOnePassAndFillsTheDestination)
{
    // 1000 x 333 into 96 x 31 (a preview's size, the proportions kept to a
    // pixel): the factors differ a little, and the smaller on both axes would
    // leave three columns of the temporary's white. The picture fills all.
    const TmmHandle h = MakeImage(0x01, 1000, 333, Pixels(1000 * 333, 10));
    // The factors are 96 / 1000 = 0.096 and 31 / 333 = 0.0931. Using the smaller one across would
    // cover only 1000 * 0.0931 = 93 of the 96 columns.
    Expect(96, 31, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(1000, 333), Desc(1, 8, 0, 96, 31), 0, 1, 1, Collect,
                              nullptr, nullptr, nullptr),
              kStatusOk);
    ASSERT_EQ(got.bands.size(), 1u) << "converted in one pass";
    ASSERT_EQ(got.pixels.size(), 96u * 31u);
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        ASSERT_EQ(got.pixels[i], 10) << "column " << i % 96 << ", row " << i / 96;
}

TEST_F(ConvertTest, ScaledEdgesAreThePicturesOwnPixels)
{
    // A flat picture stays flat to its last row and column at any size (the
    // temporary starts white: a sample beyond the picture would show it).
    struct Size {
        int width, height;
    };
    const TmmHandle flat = MakeImage(0x01, 90, 90, Pixels(90 * 90, 77));
    // The sizes mix reduction, enlargement, unequal factors on the two axes, one axis left at its
    // size and a result of a single row, since each puts the last sample at a different distance
    // from the picture's edge.
    for (const Size& to : {Size{60, 60}, Size{96, 72}, Size{61, 37}, Size{200, 150}, Size{7, 90}, Size{90, 1}}) {
        SCOPED_TRACE(std::to_string(to.width) + " x " + std::to_string(to.height));
        Expect(to.width, to.height, 1);
        ASSERT_EQ(PixScaleConvert(Desc(1, 8, flat, 0, 0), Whole(90, 90), Desc(1, 8, 0, to.width, to.height), 0, 1, 0,
                                  Collect, nullptr, nullptr, nullptr),
                  kStatusOk);
        for (std::size_t i = 0; i < got.pixels.size(); ++i)
            ASSERT_EQ(got.pixels[i], 77) << "column " << i % to.width << ", row " << i / to.width;
    }
    // The first row and column are the picture's own, not copies of the
    // second: a distinct top row and left column come through.
    Pixels framed(90 * 90, 50);
    for (int i = 0; i < 90; ++i) {
        framed[static_cast<std::size_t>(i)] = 200;
        framed[static_cast<std::size_t>(i) * 90] = 200;
    }
    const TmmHandle h = MakeImage(0x01, 90, 90, framed);
    Expect(60, 60, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(90, 90), Desc(1, 8, 0, 60, 60), 0, 1, 0, Collect, nullptr,
                              nullptr, nullptr),
              kStatusOk);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(got.pixels[static_cast<std::size_t>(i)], 200) << "top row, column " << i;
        EXPECT_EQ(got.pixels[static_cast<std::size_t>(i) * 60], 200) << "left column, row " << i;
    }
    // At 90 to 60 each output step is 1.5 source rows, so output row 1 falls between source rows 1
    // and 2, both 50 here. A value above 50 would mean that the frame had bled inwards.
    EXPECT_EQ(got.pixels[60 + 5], 50) << "the second row is the picture's inside";
}

// A conversion started from inside another's progress report (the report
// pumps the program's messages): the outer one's band callback finds its own
// conversion again, and both give what each gives alone. Both scale, so the
// rotations under them nest too.
TEST_F(ConvertTest, AConversionStartedFromInsideAnotherOnesProgressLeavesItsStateAlone)
{
    // The two conversions differ in size, source depth and channel code, so state taken over from
    // the other one would change the pixels or the rectangles.
    Pixels grey(120 * 90), rgb(50 * 40 * 3);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>((i % 120) * 2 + (i / 120));
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const TmmHandle outerSource = MakeImage(0x01, 120, 90, grey);
    const TmmHandle innerSource = MakeImage(0x07, 50, 40, rgb);
    auto outer = [&] {
        Expect(80, 60, 1);
        return PixScaleConvert(Desc(1, 8, outerSource, 0, 0), Whole(120, 90), Desc(1, 8, 0, 80, 60), 0, 1, 0,
                               Collect, nullptr, nullptr, nullptr);
    };
    // Collects into gotInside because got is only partly filled when this runs from within the
    // outer conversion. The collector is prepared inside the lambda, so each nested run starts
    // from an empty one.
    auto inner = [&] {
        ExpectInto(gotInside, 25, 20, 1);
        return PixScaleConvert(Desc(3, 24, innerSource, 0, 0), Whole(50, 40), Desc(1, 8, 0, 25, 20), 0, 7, 0,
                               CollectInside, nullptr, nullptr, nullptr);
    };
    // Each runs alone first to give the reference pixels. They are copied out because the nested
    // round reuses both collectors.
    ASSERT_EQ(outer(), kStatusOk);
    ASSERT_EQ(inner(), kStatusOk);
    const Pixels outerAlone = got.pixels, innerAlone = gotInside.pixels;

    // Starts at a value other than the expected status, so the check below also fails if the
    // progress report never started the inner conversion.
    Status nested = 1;
    NestingProgressSink nesting;
    nesting.nested = [&] { nested = inner(); };
    ProgressSink* previous = ProgressSinkSetCurrent(&nesting);
    const Status status = outer();
    // Put back before any check, because the nesting sink is a local whose callback refers to this
    // test's variables and must not stay current once they are gone.
    ProgressSinkSetCurrent(previous);
    EXPECT_EQ(nested, kStatusOk) << "the nested conversion ran";
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(got.pixels, outerAlone);
    EXPECT_EQ(gotInside.pixels, innerAlone);
}

// ---- palettes and dithering ----

TEST_F(ConvertTest, IndexedSourceWithoutPaletteTakesTheDestinationsAndBothMissingIsAStatus)
{
    const auto pal = TestPalette();
    // The image holds indexes 10 and 255, which TestPalette turns into (10, 245, 70) and (255, 0,
    // 249). The last two arguments of PixScaleConvert are the source palette and the destination
    // palette, in that order.
    const TmmHandle h = MakeImage(0x01, 2, 1, Pixels{10, 255});
    Expect(2, 1, 3);
    ASSERT_EQ(PixScaleConvert(Desc(2, 8, h, 0, 0), Whole(2, 1), Desc(3, 24, 0, 2, 1), 0, 7, 0, Collect, nullptr,
                              nullptr, pal.data()),
              kStatusOk);
    EXPECT_EQ(got.pixels, (Pixels{10, 245, 70, 255, 0, 249}));

    // A one-channel code without flags hands the channel over unchanged.
    Expect(2, 1, 1);
    ASSERT_EQ(PixScaleConvert(Desc(2, 8, h, 0, 0), Whole(2, 1), Desc(3, 24, 0, 2, 1), 0, 1, 0, Collect, nullptr,
                              nullptr, pal.data()),
              kStatusOk);
    EXPECT_EQ(got.pixels, (Pixels{10, 255}));

    // Runs once with the indexed side as source and once as destination, with neither palette
    // given. The refusal has to come before the first band, so the consumer never sees pixels that
    // could not be mapped.
    for (bool indexedSource : {true, false}) {
        Expect(2, 1, 3);
        EXPECT_EQ(PixScaleConvert(Desc(indexedSource ? 2 : 3, indexedSource ? 8 : 24, h, 0, 0), Whole(2, 1),
                                  Desc(indexedSource ? 3 : 2, indexedSource ? 24 : 8, 0, 2, 1), 0, 1, 0, Collect,
                                  nullptr, nullptr, nullptr),
                  kPixConvertNoPalette);
        EXPECT_TRUE(got.bands.empty());
    }
}

TEST_F(ConvertTest, DitheringToOneBitKeepsTheMeanOfAFlatArea)
{
    // The only dithering flag differs between the two rounds: 0x10 is held to the tight tolerance
    // for diffusion and 0x20 to the looser one for a threshold matrix. At level 40, two white
    // cells in sixteen would average 31.9, which is within the allowed 255 / 16 = 15.9.
    for (std::uint32_t flags : {0x10u, 0x20u}) {
        for (std::uint8_t level : {std::uint8_t{40}, std::uint8_t{100}, std::uint8_t{200}}) {
            SCOPED_TRACE(std::to_string(flags) + " level " + std::to_string(level));
            const TmmHandle h = MakeImage(0x01, 64, 64, Pixels(64 * 64, level));
            Expect(64, 64, 1);
            ASSERT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(64, 64), Desc(0, 1, 0, 64, 64), flags, 1, 0,
                                      Collect, nullptr, nullptr, nullptr),
                      kStatusOk);
            long sum = 0;
            for (std::uint8_t v : got.pixels) {
                // The destination is declared 1 bit deep, yet the consumer gets a byte for each
                // pixel, holding 0 or 255.
                ASSERT_TRUE(v == 0 || v == 255);
                sum += v;
            }
            // Diffusion keeps the mean within a level; a threshold matrix
            // within one step of its own levels.
            EXPECT_NEAR(static_cast<double>(sum) / got.pixels.size(), level, flags == 0x10u ? 1.0 : 255.0 / 16);
            TmmDeleteImage(h);
        }
    }
}

TEST_F(ConvertTest, ColourDitheringMapsThroughTheDestinationPalette)
{
    // The eight corners of the colour cube, and a map that sends every cell
    // to the nearest corner.
    std::array<PalEntry, kPalEntries> pal{};
    for (int i = 0; i < 8; ++i)
        pal[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i & 1 ? 255 : 0),
                                            static_cast<std::uint8_t>(i & 2 ? 255 : 0),
                                            static_cast<std::uint8_t>(i & 4 ? 255 : 0), 0};
    // The map is indexed by the top five bits of each channel as r * 1024 + g * 32 + b. Pure red
    // is cell 31 * 1024 = 31744, where only r is at least 16, so it holds index 1.
    std::vector<std::uint8_t> map(kPalCells);
    for (int r = 0; r < 32; ++r)
        for (int g = 0; g < 32; ++g)
            for (int b = 0; b < 32; ++b)
                map[static_cast<std::size_t>(r * 1024 + g * 32 + b)] =
                    static_cast<std::uint8_t>((r >= 16 ? 1 : 0) | (g >= 16 ? 2 : 0) | (b >= 16 ? 4 : 0));
    const Pixels rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const TmmHandle h = MakeImage(0x07, 4, 1, rgb);
    // Every source colour is exactly a palette corner, so no error is left to spread and both
    // dithering flags must give the same indexes: red 1, green 2, blue 4 and white 7.
    for (std::uint32_t flags : {0x400u, 0x1000u}) {
        SCOPED_TRACE(flags);
        Expect(4, 1, 1);
        ASSERT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(4, 1), Desc(2, 8, 0, 4, 1), flags, 7, 0, Collect,
                                  map.data(), nullptr, pal.data()),
                  kStatusOk);
        EXPECT_EQ(got.pixels, (Pixels{1, 2, 4, 7}));
    }
    // A grey source is brought to RGB first.
    const TmmHandle g = MakeImage(0x01, 2, 1, Pixels{0, 255});
    Expect(2, 1, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, g, 0, 0), Whole(2, 1), Desc(2, 8, 0, 2, 1), 0x400, 1, 0, Collect, map.data(),
                              nullptr, pal.data()),
              kStatusOk);
    // Black is corner 0 and white is corner 7. The value 255 becoming 7 also shows that a
    // one-channel code is not handed over unchanged when a dithering flag is set.
    EXPECT_EQ(got.pixels, (Pixels{0, 7}));
}

TEST_F(ConvertTest, GreyIntoAnIndexedDestinationTakesAThirdOfTheRowsPerBand)
{
    const auto pal = TestPalette();
    const TmmHandle h = MakeImage(0x01, 100, 300, Pixels(100 * 300, 7));
    Expect(100, 300, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(100, 300), Desc(2, 8, 0, 100, 300), 0, 1, 0, Collect,
                              nullptr, pal.data(), pal.data()),
              kStatusOk);
    EXPECT_EQ(PixBandBudget(), 20480);
    ASSERT_FALSE(got.bands.empty());
    // 20480 bytes over 100 columns is 204 rows, and a third of that is 68, so the 300 rows need
    // several bands. The grey values themselves arrive unchanged as indexes, since no dithering
    // was asked for.
    EXPECT_EQ(got.bands[0].bottom - got.bands[0].top, 20480 / 100 / 3);
    EXPECT_EQ(got.pixels, Pixels(100 * 300, 7));
    // Into grey: the whole budget.
    Expect(100, 300, 1);
    ASSERT_EQ(PixScaleConvert(Desc(2, 8, h, 0, 0), Whole(100, 300), Desc(1, 8, 0, 100, 300), 0, 1, 0, Collect,
                              nullptr, pal.data(), nullptr),
              kStatusOk);
    EXPECT_EQ(got.bands[0].bottom - got.bands[0].top, 20480 / 100);
    // Index 7 is (7, 248, 49) in the test palette, so its grey is 39160 >> 8 = 152. The full 204
    // rows fit a band here, against 68 above.
    const int grey = (77 * 7 + 150 * 248 + 29 * 49) >> 8;
    EXPECT_EQ(got.pixels, Pixels(100 * 300, static_cast<std::uint8_t>(grey)));
}

TEST_F(ConvertTest, BitmapSourcesArriveAsBlackAndWhite)
{
    // Two rows with a width of 1 at depth 1 take the eight columns written below, so the width
    // counts packed bytes here. The source rectangle and the write call count pixels.
    const TmmHandle h = TmmCreateImage(2, 1, 0, 0, 1, 0x01);
    ASSERT_GT(h, 0);
    ASSERT_GE(TmmSelectPlane(h), 0);
    const Pixels bits = {255, 0, 0, 255, 255, 0, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255};
    ASSERT_EQ(TmmWriteRect(bits.data(), 0, 0, 2, 8), kStatusOk);
    Expect(8, 2, 3);
    ASSERT_EQ(PixScaleConvert(Desc(0, 1, h, 0, 0), Whole(8, 2), Desc(3, 24, 0, 8, 2), 0, 7, 0, Collect, nullptr,
                              nullptr, nullptr),
              kStatusOk);
    Pixels want;
    // Each bit becomes three equal channels, so a black or white pixel stays black or white in
    // RGB. The grey result further down must equal the written bytes themselves.
    for (std::uint8_t v : bits)
        want.insert(want.end(), 3, v);
    EXPECT_EQ(got.pixels, want);
    Expect(8, 2, 1);
    ASSERT_EQ(PixScaleConvert(Desc(0, 1, h, 0, 0), Whole(8, 2), Desc(1, 8, 0, 8, 2), 0, 7, 0, Collect, nullptr,
                              nullptr, nullptr),
              kStatusOk);
    EXPECT_EQ(got.pixels, bits);
}

// ---- mask flattening ----

TEST_F(ConvertTest, FlatteningCompositesOverTheBackgroundColour)
{
    const std::array<std::uint8_t, 4> back = {20, 40, 60, 0};
    OptionsSetBackColor(back);
    // The background as grey is 9280 >> 8 = 36, by the same weights as any other RGB to grey step.
    const int bgGrey = (77 * 20 + 150 * 40 + 29 * 60) >> 8;

    // RGB with the mask plane: mask 0, 255 and 128.
    const Pixels rgb = {0, 200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50};
    const TmmHandle h = MakeImage(0x87, 3, 1, rgb);
    Expect(3, 1, 3);
    ASSERT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(3, 1), Desc(3, 24, 0, 3, 1), kPixFlattenMaskFlag, 7, 0,
                              Collect, nullptr, nullptr, nullptr),
              kStatusOk);
    // Each channel is (value * mask + (256 - mask) * background) >> 8. Mask 0 gives the background
    // exactly and mask 128 an even mix: (25600 + 2560) >> 8 = 110. Mask 255 still leaves the
    // background a weight of 1, so 200 comes out as 51020 >> 8 = 199, and expecting the untouched
    // value would be wrong.
    const Pixels want = {20 * 256 >> 8, 40, 60, (200 * 255 + 20) >> 8, (100 * 255 + 40) >> 8, (50 * 255 + 60) >> 8,
                         (200 * 128 + 128 * 20) >> 8, (100 * 128 + 128 * 40) >> 8, (50 * 128 + 128 * 60) >> 8};
    EXPECT_EQ(got.pixels, want);

    // Grey with the mask plane.
    const TmmHandle g = MakeImage(0x81, 2, 1, Pixels{0, 90, 255, 90});
    Expect(2, 1, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, g, 0, 0), Whole(2, 1), Desc(1, 8, 0, 2, 1), kPixFlattenMaskFlag, 1, 0,
                              Collect, nullptr, nullptr, nullptr),
              kStatusOk);
    EXPECT_EQ(got.pixels, (Pixels{static_cast<std::uint8_t>(bgGrey), (90 * 255 + bgGrey) >> 8}));

    // Indexed: the fill index is the palette entry nearest the background.
    std::array<PalEntry, kPalEntries> pal{};
    pal[3] = {21, 41, 59, 0};
    pal[4] = {20, 40, 60, 0};
    const TmmHandle i = MakeImage(0x81, 3, 1, Pixels{0, 9, 255, 9, 254, 9});
    Expect(3, 1, 1);
    ASSERT_EQ(PixScaleConvert(Desc(2, 8, i, 0, 0), Whole(3, 1), Desc(2, 8, 0, 3, 1), kPixFlattenMaskFlag, 1, 0,
                              Collect, nullptr, pal.data(), pal.data()),
              kStatusOk);
    // Indexes cannot be mixed, so a pixel is either kept or replaced: mask 255 keeps index 9,
    // while 0 and even 254 give the fill. The fill is entry 4, an exact match for the background,
    // and not entry 3, which is one off in each channel.
    EXPECT_EQ(got.pixels, (Pixels{4, 9, 4}));
}

// ---- wide rows, refusals, cancel, failures ----

TEST_F(ConvertTest, RowsWiderThanTheBufferConvertInPiecesAndAlwaysAdvance)
{
    // 6000 RGB pixels do not fit 20480 bytes: each row goes over in pieces.
    constexpr int kWidth = 6000, kHeight = 40;
    Pixels src(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 7 + i / 3000);
    const TmmHandle h = MakeImage(0x07, kWidth, kHeight, src);
    Expect(kWidth, kHeight, 1);
    // Little memory beside the store's (the image alone is 720 KB): the
    // region pool and a row block, nothing the size of the image.
    ASSERT_EQ(TmmRegionPoolInit(), kStatusOk);
    BlockSetLimit(BlockBytesInUse() + 128 * 1024);
    ASSERT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(kWidth, kHeight), Desc(1, 8, 0, kWidth, kHeight), 0, 7, 0,
                              Collect, nullptr, nullptr, nullptr),
              kStatusOk);
    // Lifted again before the checks and the scaled conversion, which creates a further image in
    // this test for comparison.
    BlockSetLimit(SIZE_MAX);
    for (std::size_t p = 0; p < got.pixels.size(); ++p)
        ASSERT_EQ(got.pixels[p], PixGrey(src[p * 3], src[p * 3 + 1], src[p * 3 + 2])) << p;
    // Every pixel handed over exactly once.
    long covered = 0;
    for (const Rect16& b : got.bands)
        covered += long{b.right - b.left} * (b.bottom - b.top);
    // Pixel equality cannot show a pixel delivered twice with the same value. The areas add up to
    // 240000 only if nothing overlaps, given that the comparison above has found nothing missing.
    EXPECT_EQ(covered, long{kWidth} * kHeight);

    // Scaled 6000 x 40 -> 5990 x 20, still too wide for one row: the same
    // pixels as the scale engine gives straight into an image, every one of
    // them, across the pieces and the bands.
    constexpr int kOutWidth = 5990, kOutHeight = 20;
    Expect(kOutWidth, kOutHeight, 3);
    ASSERT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(kWidth, kHeight), Desc(3, 24, 0, kOutWidth, kOutHeight), 0,
                              7, 0, Collect, nullptr, nullptr, nullptr),
              kStatusOk);
    covered = 0;
    for (const Rect16& b : got.bands)
        covered += long{b.right - b.left} * (b.bottom - b.top);
    EXPECT_EQ(covered, long{kOutWidth} * kOutHeight);
    // The reference picture is scaled in one go into an image, without a consumer. Sampling that
    // restarted or shifted where two pieces or bands meet would differ from it there.
    const TmmHandle direct = TmmCreateImage(kOutHeight, kOutWidth, 255, 0, 8, 0x07);
    ASSERT_GT(direct, 0);
    Rect16 out;
    ASSERT_EQ(TmmScaleRegion(h, 7, direct, 7, 0, Whole(kWidth, kHeight), Whole(kOutWidth, kOutHeight), 0, &out,
                             Whole(kOutWidth, kOutHeight), 0, 256, false),
              kStatusOk);
    Pixels want(static_cast<std::size_t>(kOutWidth) * kOutHeight * 3);
    // TmmReadMasked reads from the selected image, so the reference has to be selected first.
    ASSERT_GE(TmmSelectPlane(direct), 0);
    ASSERT_EQ(TmmReadMasked(want.data(), 0, 0, kOutHeight, kOutWidth, 7), kStatusOk);
    const std::size_t rowBytes = kOutWidth * 3;
    for (int y = 0; y < kOutHeight; ++y)
        for (int x = 0; x < kOutWidth; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(got.pixels[y * rowBytes + x * 3 + c], want[y * rowBytes + x * 3 + c]) << x << "," << y;
}

TEST_F(ConvertTest, EmptyRectanglesAndSizesAreRefused)
{
    const TmmHandle h = MakeImage(0x01, 4, 4, Pixels(16, 1));
    Expect(4, 4, 1);
    // One rectangle has left equal to right and the other has its top below its bottom. The
    // destination sizes tried after them are zero and negative; all four must be turned down
    // before the consumer is called.
    const Rect16 empty{2, 0, 2, 4};
    const Rect16 backwards{0, 3, 4, 1};
    EXPECT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), empty, Desc(1, 8, 0, 4, 4), 0, 1, 0, Collect, nullptr, nullptr,
                              nullptr),
              kPixConvertBadArguments);
    EXPECT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), backwards, Desc(1, 8, 0, 4, 4), 0, 1, 0, Collect, nullptr, nullptr,
                              nullptr),
              kPixConvertBadArguments);
    EXPECT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(4, 4), Desc(1, 8, 0, 0, 4), 0, 1, 0, Collect, nullptr,
                              nullptr, nullptr),
              kPixConvertBadArguments);
    EXPECT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(4, 4), Desc(1, 8, 0, 4, -3), 0, 1, 0, Collect, nullptr,
                              nullptr, nullptr),
              kPixConvertBadArguments);
    EXPECT_TRUE(got.bands.empty());
    // A reduction beyond 1/256 still converts (the scale stops at 1/256).
    Expect(1, 1, 1);
    // 600 columns into 1 asks for a factor of 1/600, below the smallest scale. The flat value 33
    // must still come through, so the sample is taken from inside the picture.
    const TmmHandle wide = MakeImage(0x01, 600, 1, Pixels(600, 33));
    EXPECT_EQ(PixScaleConvert(Desc(1, 8, wide, 0, 0), Whole(600, 1), Desc(1, 8, 0, 1, 1), 0, 1, 0, Collect, nullptr,
                              nullptr, nullptr),
              kStatusOk);
    EXPECT_EQ(got.pixels[0], 33);
}

TEST_F(ConvertTest, CancelGivesMinus12345OnBothPaths)
{
    const TmmHandle h = MakeImage(0x07, 300, 200, Pixels(300 * 200 * 3, 5));
    ProgressUpdate(kProgressBegin, 0);
    // The first cancel query is answered with no and the second with yes, so exactly one band gets
    // through. Source and destination are the same size, which takes the direct loop.
    sink.cancelAfterTests(1);
    Expect(300, 200, 1);
    EXPECT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(300, 200), Desc(1, 8, 0, 300, 200), 0, 7, 0, Collect,
                              nullptr, nullptr, nullptr),
              kStatusCancelled);
    EXPECT_EQ(got.bands.size(), 1u) << "one band before the cancel";

    ProgressUpdate(kProgressEnd, 0);
    // Ends and clears the cancelled progress, so the second conversion is judged by its own
    // queries.
    ProgressReset();
    ProgressUpdate(kProgressBegin, 0);
    // Here the very first query cancels. Halving the size takes the scaled path, which has to
    // return the same status as the direct one.
    sink.cancelAfterTests(0);
    Expect(150, 100, 3);
    EXPECT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(300, 200), Desc(3, 24, 0, 150, 100), 0, 7, 0, Collect,
                              nullptr, nullptr, nullptr),
              kStatusCancelled);
}

TEST_F(ConvertTest, TheDirectLoopReportsEachNewPercentAndTestsCancelBeforeEachBand)
{
    const TmmHandle h = MakeImage(0x01, 100, 300, Pixels(100 * 300, 7));
    ProgressUpdate(kProgressBegin, 0);
    Expect(100, 300, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(100, 300), Desc(1, 8, 0, 100, 300), 0, 1, 0, Collect,
                              nullptr, nullptr, nullptr),
              kStatusOk);
    // Bands of 204 and 96 rows.
    std::vector<int> steps;
    for (const auto& e : sink.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            steps.push_back(e.percent);
    // After the first band 204 of 300 rows are done, which is 68 percent, and after the second
    // 100. The sequence closes with a second report of 100.
    EXPECT_EQ(steps, (std::vector<int>{68, 100, 100}));
    // Two queries for two bands: one ahead of each and none after the last, so a finished
    // conversion can no longer be turned into a cancelled one.
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kCancelTest), 2);
}

TEST_F(ConvertTest, AConsumerFailureEndsTheConversionAndFreesEverything)
{
    // Taken before the source image exists and compared after it is deleted, so a difference can
    // only come from planes the conversions kept.
    const std::int32_t freeBefore = TmmGetInfo()[kTmmInfoPlanesFree];
    const TmmHandle h = MakeImage(0x07, 300, 200, Pixels(300 * 200 * 3, 5));
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled);
        const int w = scaled ? 150 : 300, hgt = scaled ? 100 : 200;
        Expect(w, hgt, 3);
        // Must follow Expect, which clears it. Both sizes exceed one band, the scaled one with 150
        // * 100 * 3 = 45000 bytes, so there is a second band to refuse.
        got.failAfter = 1;
        EXPECT_EQ(PixScaleConvert(Desc(3, 24, h, 0, 0), Whole(300, 200), Desc(3, 24, 0, w, hgt), 0, 7, 0, Collect,
                                  nullptr, nullptr, nullptr),
                  -1);
        // The consumer's own -1 comes back as the result, and the callback's refusal stops the
        // loop: one band was taken and the region buffer is already returned at this point.
        EXPECT_EQ(got.bands.size(), 1u);
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
    TmmDeleteImage(h);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesFree], freeBefore) << "the temporary image is gone";
}

// ---- halftone ----

TEST_F(ConvertTest, HilbertOrderVisitsEveryPixelOnceFromTheCorner)
{
    const std::uint16_t* order = PixHilbertOrder();
    // The pairs are column, then row, and an offset is row * 128 + column, so the second entry {0,
    // 1} is offset 128. Each step moves to a direct neighbour, which keeps pixels that follow each
    // other in the order close together in the picture.
    const int firstColumnRow[9][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(order[i], firstColumnRow[i][1] * 128 + firstColumnRow[i][0]) << i;
    // The curve ends at offset 127, the last column of the top row, so it starts and finishes on
    // the same edge of the block.
    EXPECT_EQ(order[kPixHalftoneBlockBytes - 1], 127);
    std::set<int> seen(order, order + kPixHalftoneBlockBytes);
    // The set drops duplicates, so a size equal to the length of the order means that no offset
    // occurs twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kPixHalftoneBlockBytes));
}

TEST_F(ConvertTest, HalftoneKeepsWhiteBlackAndHalfOfMidGrey)
{
    for (int cluster : {7, 11, 19, -7}) {
        SCOPED_TRACE(cluster);
        for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{255}}) {
            std::vector<std::uint8_t> block(kPixHalftoneBlockBytes, v);
            PixHalftoneBlock(block.data(), cluster);
            EXPECT_EQ(std::count(block.begin(), block.end(), v), kPixHalftoneBlockBytes);
        }
        std::vector<std::uint8_t> grey(kPixHalftoneBlockBytes, 128);
        PixHalftoneBlock(grey.data(), cluster);
        const long white = std::count(grey.begin(), grey.end(), 255);
        EXPECT_EQ(white + std::count(grey.begin(), grey.end(), 0), kPixHalftoneBlockBytes);
        // Grey 128 should turn 128 / 255, or 50.2 percent, of the pixels white. A cluster of 7
        // would need 3.51 white pixels; rounding each cluster by itself would add about half a
        // pixel every time, so a tolerance of 2 over the whole block holds only if the remainder
        // is carried on.
        EXPECT_NEAR(white, kPixHalftoneBlockBytes * 128 / 255, 2);
    }
    // The setter takes flag bits, not a size: 0x30000 selects clusters of 11 and 0x70000 clusters
    // of 19.
    PixSetHalftoneCluster(0x30000);
    EXPECT_EQ(PixHalftoneCluster(), 11);
    PixSetHalftoneCluster(0x70000);
    EXPECT_EQ(PixHalftoneCluster(), 19);
}

TEST_F(ConvertTest, HalftoneConversionHandsOverOnlyBlackAndWhite)
{
    // A ramp from 0 to 199 along each row. At 200 columns the picture is wider than the 128-pixel
    // rows of a halftone block, so parts beyond one block's width are covered as well.
    Pixels src(200 * 150);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i % 200);
    const TmmHandle h = MakeImage(0x01, 200, 150, src);
    Expect(200, 150, 1);
    ASSERT_EQ(PixScaleConvert(Desc(1, 8, h, 0, 0), Whole(200, 150), Desc(1, 8, 0, 200, 150), kPixHalftone7, 1, 0,
                              Collect, nullptr, nullptr, nullptr),
              kStatusOk);
    long sum = 0, want = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        ASSERT_TRUE(got.pixels[i] == 0 || got.pixels[i] == 255) << i;
        sum += got.pixels[i];
        want += src[i];
    }
    // The source adds up to 2985000, which is about 11706 white pixels at 255 each. The 3 percent
    // leaves room for roughly 350 pixels either way.
    EXPECT_NEAR(static_cast<double>(sum) / want, 1.0, 0.03);
}

}  // namespace

}  // namespace region_convert_test
