/*
 * Builds images in the tile store, derives palettes from them and checks the colours, the inverse
 * map and the pixels that come back through both. The palette and the map are shared state: a
 * build replaces them, the getters expose them, and quantising needs both. The map is indexed by a
 * cell number with five bits per channel, red highest, so colours that differ in their low three
 * bits share a cell. Later tests cover cancelling, failed allocations, fixed cubes, nearest-colour
 * search and display tables. The fixture resets this state around each test.
 */
#include "store/palette.h"

#include "tests/support/fake_sinks.h"
#include "tests/support/fake_views.h"
#include "core/progress.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/dither.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>
#include "tests/support/oracle.h"

namespace palette_test {

namespace {

// The members are in the byte order of the store's interleaved rows.
struct Rgb {
    std::uint8_t r, g, b;
};

// Starts the store before the modules that sit on it, and takes them down in the opposite
// direction.
class PaletteTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        Start(600, 0);
        TmmRegionReset();
        ProgressReset();
        PalReset();
    }
    void TearDown() override
    {
        PalReset();
        // Checked before the region reset, which could hide a region that the test left in use.
        EXPECT_EQ(TmmRegionsInUse(), 0);
        TmmRegionReset();
        ProgressReset();
        StoreTest::TearDown();
    }

    // An RGB store image whose pixel (x, y) is colour(x, y), written in bands.
    TmmBlockSource MakeRgb(int width, int height, const std::function<Rgb(int, int)>& colour)
    {
        // Height comes before width in this call. The mask 0x07 has three bits set, one for each
        // byte of a pixel in the bands below.
        const TmmHandle h =
            TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0, 0, 8, 0x07);
        EXPECT_GT(h, 0);
        std::vector<std::uint8_t> band;
        // A band holds about 65536 pixels, so an image 300 wide is written 218 rows at a time and
        // one of 300 rows takes two bands. The lower limit of one row keeps the loop moving for
        // any width.
        const int bandRows = std::max(1, 65536 / width);
        for (int top = 0; top < height; top += bandRows) {
            const int rows = std::min(bandRows, height - top);
            band.resize(static_cast<std::size_t>(rows) * width * 3);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    // The callback gets the row within the image, not within the band, so the
                    // pattern runs on across band borders.
                    const Rgb c = colour(x, top + y);
                    std::uint8_t* p = &band[(static_cast<std::size_t>(y) * width + x) * 3];
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                }
            // The image is selected again before each write, since the write call itself names no
            // image.
            EXPECT_EQ(TmmSelectPlane(h), h);
            EXPECT_EQ(TmmWriteMasked(band.data(), static_cast<std::uint16_t>(top), 0, static_cast<std::uint16_t>(rows),
                                     static_cast<std::uint16_t>(width), 0x07),
                      kStatusOk);
        }
        return TmmBlockSource{h, width, height, 24};
    }

    // Copies the whole table, including entries past the count, so tests can look at those too and
    // keep the colours after a later build. A palette must exist, as a null pointer cannot be read
    // here.
    std::vector<PalEntry> Current() { return {PalGetCurrent(), PalGetCurrent() + kPalEntries}; }

    FakeProgressView view;
    // Counts progress events and can cancel a build after a chosen number of cancel tests.
    FakeProgressSink sink;
};

// The order in which a median cut appends the corners. 248 is 31 × 8, the low edge of the top
// cell, which is what a corner without pixels gets.
const PalEntry kCorners[8] = {{248, 248, 0, 0}, {248, 0, 248, 0}, {0, 248, 248, 0}, {0, 0, 248, 0},
                              {0, 248, 0, 0},   {248, 0, 0, 0},   {0, 0, 0, 0},     {248, 248, 248, 0}};

// ---- Median cut ----

TEST_F(PaletteTest, FewColoursGiveExactlyThoseColoursAndANearestMap)
{
    // Ten colours on the 8-level grid, in a 150 x 140 image that crosses tiles.
    const Rgb colours[10] = {{8, 16, 24},   {40, 0, 200},  {64, 64, 64},  {96, 200, 8}, {120, 8, 248},
                             {136, 72, 32}, {160, 160, 0}, {200, 24, 96}, {216, 240, 8}, {240, 112, 176}};
    // Blocks of 7 by 11 pixels step through the table, so each colour turns up in many separate
    // places.
    const auto src = MakeRgb(150, 140, [&](int x, int y) { return colours[(x / 7 + y / 11) % 10]; });
    ASSERT_EQ(PalBuild(src, kPalDepth256, 0), kStatusOk);
    ASSERT_EQ(PalGetCount(), 10) << "no corners beside the image's own colours";
    // Red fills the high bits of the cell number and rises down the table, so cell order and table
    // order agree. The first colour (8, 16, 24) has cell 1 × 1024 + 2 × 32 + 3 = 1091.
    const auto pal = Current();
    // In cell order, which is the order of the table above.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pal[i], (PalEntry{colours[i].r, colours[i].g, colours[i].b, 0})) << i;
    const std::uint8_t* map = PalGetInverseMap();
    ASSERT_NE(map, nullptr);
    // Each channel is a multiple of 8, so a colour equals the base colour of its cell and lies at
    // distance 0 from its own entry.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(map[PalCell(colours[i].r, colours[i].g, colours[i].b)], i);
    // Every cell is mapped, to the entry nearest to the cell's colour.
    for (int c = 0; c < kPalCells; c += 97) {
        // Unpacks the cell number into the cell's low corner: cell 97 is 3 × 32 + 1, which gives
        // (0, 24, 8). The odd step of 97 samples about 338 cells spread over the three axes.
        const int r = (c >> 10) * 8, g = ((c >> 5) & 31) * 8, b = (c & 31) * 8;
        ASSERT_LT(map[c], 10);
        const PalEntry& e = pal[map[c]];
        const int d = (r - e.red) * (r - e.red) + (g - e.green) * (g - e.green) + (b - e.blue) * (b - e.blue);
        for (int k = 0; k < 10; ++k) {
            const int dk = (r - pal[k].red) * (r - pal[k].red) + (g - pal[k].green) * (g - pal[k].green) +
                           (b - pal[k].blue) * (b - pal[k].blue);
            // Compares distances rather than indexes, so either of two equally near entries will
            // do.
            ASSERT_LE(d, dk) << "cell " << c;
        }
    }
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kEnd), 1);
}

TEST_F(PaletteTest, FewCellsGiveTheirMeansThenTheCornersAndEachCellItsOwnBox)
{
    // 300 colours (more than 256) in ten cells: one box a cell. Cell k holds
    // red 8k + (i % 8), blue 8 + (i / 8 % 4), green 7.
    const auto src = MakeRgb(300, 20, [](int x, int) {
        // Thirty columns make one cell, and the rows repeat, so the height scales the counts
        // without moving a mean.
        const int k = x / 30, i = x % 30;
        return Rgb{static_cast<std::uint8_t>(8 * k + i % 8), 7, static_cast<std::uint8_t>(8 + i / 8 % 4)};
    });
    ASSERT_EQ(PalBuild(src, kPalDepth256, 0), kStatusOk);
    // Ten boxes and the eight corners. A cell is the smallest unit the cut can split, so ten
    // occupied cells give no more boxes than that.
    ASSERT_EQ(PalGetCount(), 18);
    const auto pal = Current();
    // Reds of i % 8 over i = 0..29: 3 x 28 + 15 = 99 over 30; blues
    // 8 x (8 + 9 + 10) + 6 x 11 = 282 over 30.
    for (int k = 0; k < 10; ++k) {
        // Adding half the divisor rounds to nearest: 114 / 30 = 3 for red and 297 / 30 = 9 for
        // blue. Green stays 7, where the cell's corner would give 0.
        EXPECT_EQ(pal[k], (PalEntry{static_cast<std::uint8_t>(8 * k + (99 + 15) / 30), 7, (282 + 15) / 30, 0})) << k;
        EXPECT_EQ(PalGetInverseMap()[PalCell(8 * k, 7, 8)], k) << k;
    }
    // The corners hold no pixels: their cells' corners.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pal[10 + i], kCorners[i]) << "corner " << i;
}

// A smooth image with far more cells than any palette holds.
Rgb Gradient(int x, int y) { return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 2), static_cast<std::uint8_t>((x + y) / 2)}; }

TEST_F(PaletteTest, AGradientGetsTheColourCountAsked)
{
    // One image serves each depth code, so each build also has to replace the palette of the one
    // before.
    const auto src = MakeRgb(256, 128, Gradient);
    struct Case {
        std::int16_t code;
        int count;
    };
    // Code 3 has room for the corners alone: it takes the image's colours
    // instead, and no corner.
    const Case cases[] = {{8, 256}, {7, 128}, {6, 64}, {5, 32}, {4, 16}, {3, 8}};
    for (const Case& c : cases) {
        ASSERT_EQ(PalBuild(src, c.code, 0), kStatusOk) << c.code;
        EXPECT_EQ(PalGetCount(), c.count) << c.code;
        const auto pal = Current();
        const int corners = c.code == 3 ? 0 : 8;
        // The corners are the means of their cells' pixels (the gradient
        // reaches the black one only): each lies in its corner cell.
        for (int i = 0; i < corners; ++i) {
            // The corners take the last eight entries: for code 4 they are 8 to 15, after eight
            // boxes of the cut.
            const PalEntry& e = pal[c.count - 8 + i];
            // Cells are compared because a corner that holds pixels becomes their mean and need
            // not equal the table's value.
            EXPECT_EQ(PalCell(e.red, e.green, e.blue), PalCell(kCorners[i].red, kCorners[i].green, kCorners[i].blue))
                << c.code;
        }
        // Without them every entry is a mean of the image's own pixels: the
        // gradient's blue never passes 191, and none is a corner.
        if (corners == 0) {
            for (int i = 0; i < c.count; ++i) {
                EXPECT_LE(pal[i].blue, 191) << i;
                for (const PalEntry& corner : kCorners)
                    EXPECT_FALSE(pal[i] == corner) << i;
            }
        }
        // Every cell is mapped inside the palette, and every box of the cut
        // owns some cells.
        const std::uint8_t* map = PalGetInverseMap();
        // Collects the entries that the map reaches, so a box that lost its cells shows up as a
        // missing number.
        std::set<int> used;
        for (int cell = 0; cell < kPalCells; ++cell) {
            ASSERT_LT(map[cell], c.count) << "code " << c.code << " cell " << cell;
            used.insert(map[cell]);
        }
        // The corners are left out of the minimum, since they may lose their cells to nearer
        // boxes.
        EXPECT_GE(static_cast<int>(used.size()), c.count - corners) << c.code;
        // The image's pixels land near their palette colour.
        long error = 0;
        for (int y = 0; y < 128; y += 3)
            for (int x = 0; x < 256; x += 3) {
                const Rgb p = Gradient(x, y);
                const PalEntry& e = pal[map[PalCell(p.r, p.g, p.b)]];
                error += std::abs(p.r - e.red) + std::abs(p.g - e.green) + std::abs(p.b - e.blue);
            }
        // Steps of 3 visit 86 columns and 43 rows, with three channels each, so this is the mean
        // error per channel.
        const double mean = static_cast<double>(error) / (86 * 43 * 3);
        // Fewer colours make larger boxes, so the limit is looser for 32 colours than for 256.
        if (c.code == 8) {
            EXPECT_LT(mean, 6.0);
        }
        if (c.code == 5) {
            EXPECT_LT(mean, 20.0);
        }
    }
}

TEST_F(PaletteTest, AnImageFillingEveryCellIsNotMistakenForAnEmptyOne)
{
    // 32768 distinct cells: more than a 16-bit signed count holds.
    const auto src = MakeRgb(256, 128, [](int x, int y) {
        // The pixel's number is its cell number, so each of the 256 × 128 = 32768 cells gets one
        // pixel. The 3 added below stays inside the cell, as the low three bits are dropped.
        const int c = y * 256 + x;
        return Rgb{static_cast<std::uint8_t>((c >> 10) * 8 + 3), static_cast<std::uint8_t>(((c >> 5) & 31) * 8 + 3),
                   static_cast<std::uint8_t>((c & 31) * 8 + 3)};
    });
    ASSERT_EQ(PalBuild(src, kPalDepth256, 0), kStatusOk);
    EXPECT_EQ(PalGetCount(), 256);
}

TEST_F(PaletteTest, WideImagesAreCountedAcrossEveryTile)
{
    // Wider than any region buffer holds in one row.
    struct Case {
        int width, height;
    };
    // 32767 is the largest signed 16-bit width, and a single row makes the whole image depend on
    // horizontal tiling.
    for (const Case c : {Case{6001, 3}, Case{32767, 1}}) {
        const auto src = MakeRgb(c.width, c.height, [&](int x, int) {
            // Three stripes; the last one is the rightmost 5 pixels only.
            if (x >= c.width - 5)
                return Rgb{200, 40, 80};
            return x < c.width / 2 ? Rgb{8, 8, 8} : Rgb{96, 160, 224};
        });
        ASSERT_EQ(PalBuild(src, kPalDepth256, 0), kStatusOk) << c.width;
        // Missing the rightmost tile would lose the five-pixel stripe and give two colours.
        ASSERT_EQ(PalGetCount(), 3) << c.width;
        const auto pal = Current();
        EXPECT_EQ(pal[0], (PalEntry{8, 8, 8, 0}));
        EXPECT_EQ(pal[1], (PalEntry{96, 160, 224, 0}));
        EXPECT_EQ(pal[2], (PalEntry{200, 40, 80, 0}));
        PalFree();
        // The palette and the image are released before the next width, so the two cases do not
        // share store space.
        ASSERT_EQ(TmmDeleteImage(src.image), 0);
    }
}

// Box bounds are half-open ranges of cell numbers on red, green and blue. The empty box below
// spans 0 to 32, 4 to 5 and 10 to 20, so its colour is 16 × 8 = 128, 4 × 8 = 32 and 15 × 8 = 120.
TEST_F(PaletteTest, BoxColoursAreRoundedMeansAndDoNotOverflowOnHugeBoxes)
{
    std::vector<std::uint32_t> h(kPalCells, 0);
    // Three sums per cell, in the order red, green, blue. The spans below view these vectors, so
    // later additions are seen without rebuilding them.
    std::vector<std::uint64_t> sums(kPalCells * 3, 0);
    const std::span<const std::uint32_t, kPalCells> hist(h.data(), kPalCells);
    const std::span<const std::uint64_t, kPalCells * 3> sum(sums.data(), kPalCells * 3);
    auto add = [&](int r, int g, int b, std::uint32_t n) {
        const auto c = static_cast<std::size_t>(PalCell(r, g, b));
        h[c] += n;
        // Widened before the product, because a billion pixels at 247 do not fit in 32 bits.
        sums[c * 3] += std::uint64_t{n} * static_cast<std::uint64_t>(r);
        sums[c * 3 + 1] += std::uint64_t{n} * static_cast<std::uint64_t>(g);
        sums[c * 3 + 2] += std::uint64_t{n} * static_cast<std::uint64_t>(b);
    };
    // Empty box: the middle of each axis, except one-cell axes.
    EXPECT_EQ(PalBoxMean(hist, sum, 0, 32, 4, 5, 10, 20), (PalEntry{128, 32, 120, 0}));
    // Three pixels of blue 85 and one of 95: (2 + 350) / 4 = 88; the
    // one-cell axes take their pixels' values too, not the cell's corner.
    add(3, 5, 85, 3);
    add(3, 5, 95, 1);
    // 85 lies in blue cell 10 and 95 in cell 11, so the mean has to join several cells of the box.
    EXPECT_EQ(PalBoxMean(hist, sum, 0, 2, 0, 2, 0, 32), (PalEntry{3, 5, 88, 0}));
    // White is white, not its cell's corner 248.
    std::fill(h.begin(), h.end(), 0);
    // Counts and sums are cleared together; a sum left without its count would distort the next
    // mean.
    std::fill(sums.begin(), sums.end(), 0);
    add(255, 255, 255, 5);
    EXPECT_EQ(PalBoxMean(hist, sum, 31, 32, 31, 32, 31, 32), (PalEntry{255, 255, 255, 0}));
    // Two billion pixels at 247 and 255 of every axis: the sums pass 32 bits.
    add(247, 247, 247, 1000000000);
    // The five white pixels added above are still there and bring this colour to exactly
    // 1000000000. Both colours then weigh the same, and the mean is (247 + 255) / 2 = 251.
    add(255, 255, 255, 999999995);
    EXPECT_EQ(PalBoxMean(hist, sum, 30, 32, 30, 32, 30, 32), (PalEntry{251, 251, 251, 0}));
}

// Three flag values lead to three outcomes, told apart by the number of colours.
TEST_F(PaletteTest, ForFlagsPicksTheCutOrTheCube)
{
    const auto src = MakeRgb(256, 128, Gradient);
    ASSERT_EQ(PalBuildForFlags(src, 0x2000), kStatusOk);
    EXPECT_EQ(PalGetCount(), 256);
    ASSERT_EQ(PalBuildForFlags(src, 0x4000), kStatusOk);
    EXPECT_EQ(PalGetCount(), 128);
    // 226 is the counted size of the full cube, 216 colours and ten greys, so the image's own
    // colours play no part.
    ASSERT_EQ(PalBuildForFlags(src, 0), kStatusOk);
    EXPECT_EQ(PalGetCount(), 226);
}

// Reads the image back as RGB rows.
std::vector<std::uint8_t> ReadRgb(const TmmBlockSource& src)
{
    // Three bytes per pixel, matching the mask 0x07 used for the read.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(src.width) * src.height * 3);
    // The read takes its image from this selection, just as the write does.
    EXPECT_EQ(TmmSelectPlane(src.image), src.image);
    EXPECT_EQ(TmmReadMasked(rgb.data(), 0, 0, static_cast<std::uint16_t>(src.height),
                            static_cast<std::uint16_t>(src.width), 0x07),
              kStatusOk);
    return rgb;
}

// Quantises the image through the output palette with the flags' method and
// expands the indexes back to RGB.
std::vector<std::uint8_t> Quantise(const TmmBlockSource& src, std::uint32_t flags)
{
    // One buffer serves the whole trip: RGB pixels, then one index per pixel at its front, then
    // RGB again. A palette and an inverse map must have been built first.
    std::vector<std::uint8_t> rgb = ReadRgb(src);
    // The setup must match the width and come before the rows, and DitherDone ends it before the
    // result is used.
    EXPECT_EQ(DitherSetup(flags, 24, src.width), kStatusOk);
    EXPECT_EQ(DitherRow(rgb.data(), src.height, src.width, 0, false, PalGetInverseMap(), PalGetCurrent()), 1);
    DitherDone();
    const int n = src.width * src.height;
    // The first n bytes now hold indexes, and one at or past the count would expand to an unused
    // entry.
    for (int i = 0; i < n; ++i)
        EXPECT_LT(rgb[static_cast<std::size_t>(i)], PalGetCount());
    // Source and target are the same buffer. Pixel 0 fills bytes 0 to 2, where indexes 1 and 2
    // still wait, so the expansion must not overwrite what it has yet to read.
    EXPECT_EQ(PalExpandIndexedRow(rgb.data(), rgb.data(), n, false), kStatusOk);
    return rgb;
}

TEST_F(PaletteTest, MedianCutAndDiffusionOfAWideImageKeepTheMeanColour)
{
    const auto src = MakeRgb(6001, 12, [](int x, int y) {
        // Red runs from 8 to 247 and green from 20 to 220, which leaves the diffused errors some
        // room before a channel would clip at 0 or 255.
        const int r = 8 + x * 239 / 6000, g = 20 + y * 18 + (x / 400) % 3;
        return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>((r + 2 * g) / 3)};
    });
    ASSERT_EQ(PalBuild(src, kPalDepth256, 0), kStatusOk);
    const std::vector<std::uint8_t> original = ReadRgb(src);
    const std::vector<std::uint8_t> dithered = Quantise(src, kDitherColourDiffuse);
    // No flags means a plain lookup through the map, without passing errors on.
    const std::vector<std::uint8_t> looked = Quantise(src, 0);
    // The mean colour above the last row, whose errors have nowhere to go:
    // box colours are their pixels' means and diffusion loses no error, so
    // both keep it within a level.
    const std::size_t end = original.size() - 6001 * 3;
    for (int c = 0; c < 3; ++c) {
        double a = 0, d = 0, l = 0;
        // Starts at the channel's byte and steps by a whole pixel, stopping before the last row.
        for (std::size_t i = static_cast<std::size_t>(c); i < end; i += 3) {
            a += original[i];
            d += dithered[i];
            l += looked[i];
        }
        // Bytes become pixels: 6001 × 11 = 66011.
        const double n = static_cast<double>(end / 3);
        EXPECT_NEAR(d / n, a / n, 1.0) << "channel " << c;
        EXPECT_NEAR(l / n, a / n, 1.0) << "channel " << c;
    }
}

// Images with no more colours than the palette asked for: the palette is
// exactly their colours, and lookup and diffusion give every pixel back.
TEST_F(PaletteTest, PalettesOfImagesWithFewEnoughColoursAreExact)
{
    // distinct is the number of colours the pattern should produce. It is checked against the
    // pixels first, so a slip in a formula is not taken for a palette error.
    struct Case {
        const char* name;
        std::int16_t code;
        int width, height;
        std::function<Rgb(int, int)> colour;
        int distinct;
    };
    const Case cases[] = {
        {"black and white", kPalDepth256, 70, 45,
         [](int x, int y) { return (x + y) % 3 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }, 2},
        {"black and white in an 8-colour palette", kPalDepth8, 9, 9,
         [](int x, int) { return x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }, 2},
        {"16 colours in a 16-colour palette", kPalDepth16, 64, 40,
         [](int x, int y) {
             // The three channels are linear in k and stay in range: red reaches 15 × 17 = 255,
             // green falls to 60 and blue rises to 78.
             const int k = (x / 4 + y) % 16;
             return Rgb{static_cast<std::uint8_t>(k * 17), static_cast<std::uint8_t>(255 - k * 13),
                        static_cast<std::uint8_t>(k * 5 + 3)};
         },
         16},
        {"256 colours off the 8-level grid", kPalDepth256, 300, 70,
         [](int x, int y) {
             // k is the pixel's number modulo 256, and blue = 255 - k alone keeps the 256 colours
             // apart.
             const int k = (x + y * 300) % 256;
             return Rgb{static_cast<std::uint8_t>((k % 16) * 16 + 5), static_cast<std::uint8_t>((k / 16) * 16 + 3),
                        static_cast<std::uint8_t>(255 - k)};
         },
         256},
        {"colours sharing one cell", kPalDepth256, 40, 30,
         [](int x, int y) {
             // The first four colours share the top cell and the last two the bottom one. The map
             // has a single entry per cell and cannot tell them apart by itself, yet each pixel
             // must come back exactly.
             const Rgb shared[6] = {{248, 248, 248}, {255, 255, 255}, {251, 250, 249},
                                    {255, 248, 252}, {0, 0, 0},       {3, 5, 7}};
             return shared[(x * 7 + y) % 6];
         },
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto src = MakeRgb(c.width, c.height, c.colour);
        const std::vector<std::uint8_t> original = ReadRgb(src);
        std::set<std::uint32_t> colours;
        // Packs a pixel into 24 bits so that a set can count the different colours.
        for (std::size_t i = 0; i < original.size(); i += 3)
            colours.insert((std::uint32_t{original[i]} << 16) | (std::uint32_t{original[i + 1]} << 8) | original[i + 2]);
        ASSERT_EQ(static_cast<int>(colours.size()), c.distinct);

        ASSERT_EQ(PalBuild(src, c.code, 0), kStatusOk);
        ASSERT_EQ(PalGetCount(), c.distinct);
        std::set<std::uint32_t> entries;
        for (int k = 0; k < c.distinct; ++k) {
            const PalEntry& e = PalGetCurrent()[k];
            entries.insert((std::uint32_t{e.red} << 16) | (std::uint32_t{e.green} << 8) | e.blue);
        }
        // Sets ignore order, which matters for colours within one cell. A repeated entry would
        // leave the set one short and fail here.
        EXPECT_EQ(entries, colours);
        EXPECT_EQ(Quantise(src, 0), original) << "lookup";
        // When each pixel's colour is in the palette there is no error to pass on, so diffusion
        // must give the same result as the lookup.
        EXPECT_EQ(Quantise(src, kDitherColourDiffuse), original) << "diffusion";
        PalFree();
        ASSERT_EQ(TmmDeleteImage(src.image), 0);
    }
}

TEST_F(PaletteTest, OneColourMoreThanThePaletteHoldsIsCut)
{
    // 17 colours for a 16-colour palette: a median cut of 8 boxes and the
    // eight corners, and the cut's colours are means of real pixels.
    const auto src = MakeRgb(68, 10, [](int x, int) {
        // Columns 0 to 67 in groups of four give k from 0 to 16, which is 17 colours with channels
        // up to 240.
        const int k = x / 4;
        return Rgb{static_cast<std::uint8_t>(k * 15), static_cast<std::uint8_t>(k * 15), 100};
    });
    ASSERT_EQ(PalBuild(src, kPalDepth16, 0), kStatusOk);
    EXPECT_EQ(PalGetCount(), 16);
    // The boxes come before the corners. A mean of real pixels keeps blue at 100, where the cell's
    // corner would give 12 × 8 = 96.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(PalGetCurrent()[k].blue, 100) << k;
}

// ImageMagick's own reduction as a loose yardstick: the mean error of our
// median-cut palette (plain lookup, no dither) stays within twice its.
TEST_F(PaletteTest, MedianCutIsAsCloseAsImageMagicksReduction)
{
    // The comparison needs the convert command; a non-zero exit status means it cannot be run
    // here.
    if (std::system("convert -version > /dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const int w = 192, h = 128;
    const auto src = MakeRgb(w, h, [](int x, int y) {
        // Red and green are smooth ramps, while blue jumps between blocks of 16 by 16 pixels, so
        // the reduction faces gradients and hard edges at once.
        return Rgb{static_cast<std::uint8_t>(x * 255 / 191), static_cast<std::uint8_t>(y * 2),
                   static_cast<std::uint8_t>(((x / 16) * 37 + (y / 16) * 71) % 256)};
    });
    const std::vector<std::uint8_t> original = ReadRgb(src);
    {
        FILE* f = std::fopen((folder / "in.ppm").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A P6 header with maximum 255 is followed by raw RGB bytes, the layout that ReadRgb
        // returns, so the pixels can be written unchanged.
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        std::fwrite(original.data(), 1, original.size(), f);
        std::fclose(f);
    }
    // In ImageMagick, +dither turns dithering off, which matches the plain lookup on our side.
    const std::string command =
        "convert " + (folder / "in.ppm") + " +dither -colors 256 " + (folder / "out.ppm") + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::uint8_t> theirs(original.size());
    {
        FILE* f = std::fopen((folder / "out.ppm").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int fw = 0, fh = 0, maxval = 0;
        ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &fw, &fh, &maxval), 3);
        // One whitespace byte ends the header. Left unread, it would shift each sample by one
        // byte.
        std::fgetc(f);
        // The size is checked before the pixels are read, because the buffer was sized for the
        // original image.
        ASSERT_EQ(fw, w);
        ASSERT_EQ(fh, h);
        ASSERT_EQ(std::fread(theirs.data(), 1, theirs.size(), f), theirs.size());
        std::fclose(f);
    }
    ASSERT_EQ(PalBuild(src, kPalDepth256, 0), kStatusOk);
    const std::vector<std::uint8_t> ours = Quantise(src, 0);
    double errOurs = 0, errTheirs = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        errOurs += std::abs(ours[i] - original[i]);
        errTheirs += std::abs(theirs[i] - original[i]);
    }
    errOurs /= static_cast<double>(original.size());
    errTheirs /= static_cast<double>(original.size());
    // The added 1 keeps the limit usable when the other error is close to zero: an error of 3
    // there allows anything below 7 here.
    EXPECT_LT(errOurs, 2 * errTheirs + 1) << "ours " << errOurs << ", ImageMagick " << errTheirs;
}

// ---- Cancel and failures ----

TEST_F(PaletteTest, CancelDuringTheHistogramLeavesNothing)
{
    const auto src = MakeRgb(300, 300, Gradient);
    // Two tests answer no and the third cancels, so the count of 3 below also shows that the build
    // stops asking once it is cancelled.
    sink.cancelAfterTests(2);
    EXPECT_EQ(PalBuild(src, kPalDepth256, 0), kStatusCancelled);
    EXPECT_EQ(PalGetCurrent(), nullptr);
    EXPECT_EQ(PalGetInverseMap(), nullptr);
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kCancelTest), 3);
    // A cancelled build still closes its progress, and does so once.
    EXPECT_EQ(sink.count(FakeProgressSink::Kind::kEnd), 1);
}

TEST_F(PaletteTest, MissingMemoryOrImageGivesNoMemoryAndLeavesNothing)
{
    // 40 × 30 pixels give 1200 different colours, more than the palette holds, so the build cannot
    // just take the image's own colours.
    const auto src = MakeRgb(40, 30, Gradient);
    // Taken after the image exists, so the store's blocks for it are part of the baseline.
    const std::size_t blocks = BlockCount();
    for (unsigned n : {1u, 2u, 3u, 4u}) {  // map, palette, boxes, histogram
        // Makes the n-th allocation from here fail, which moves the failure one step further into
        // the build each round.
        BlockFailAfter(n);
        EXPECT_EQ(PalBuild(src, kPalDepth256, 0), kStatusNoMemory) << n;
        // Zero switches the forced failure off again, so it cannot leak into later calls.
        BlockFailAfter(0);
        EXPECT_EQ(PalGetCurrent(), nullptr);
        EXPECT_EQ(PalGetInverseMap(), nullptr);
        // Blocks obtained before the failing one must have been given back.
        EXPECT_EQ(BlockCount(), blocks) << n;
    }
    // No such image, and an image without pixels.
    EXPECT_EQ(PalBuild(TmmBlockSource{2040, 40, 30, 24}, kPalDepth256, 0), kStatusNoMemory);
    // A missing image and an empty one return the same status as a failed allocation, so a caller
    // cannot tell them apart by it.
    EXPECT_EQ(PalBuild(TmmBlockSource{src.image, 0, 0, 24}, kPalDepth256, 0), kStatusNoMemory);
    EXPECT_EQ(PalGetCurrent(), nullptr);
    EXPECT_EQ(BlockCount(), blocks);
}

TEST_F(PaletteTest, ABuildReplacesTheBlocksOfTheOneBefore)
{
    const std::size_t blocks = BlockCount();
    // The cube method works without an image, so an empty source is enough.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PalBuild({}, kPalDepth256, kPalMethodCube), kStatusOk);
    // Replaces the palette but makes no map, so the map counted below is the one from the last
    // cube.
    ASSERT_EQ(PalSetupGrey(), kStatusOk);
    EXPECT_EQ(BlockCount(), blocks + 2) << "one palette and one map";
    // Releases the palette and the map, which brings the count back to where it began.
    PalDone();
    EXPECT_EQ(BlockCount(), blocks);
}

// ---- Cubes ----

TEST_F(PaletteTest, CubesMapTheirOwnColoursToThemselvesAndCoverEveryCell)
{
    // levels lists the channel values of an n × n × n cube. It stays empty for code 4, whose 16
    // colours do not form such a grid.
    struct Case {
        std::int16_t code;
        int count;
        std::vector<int> levels;
    };
    const Case cases[] = {{8, 226, {0, 51, 102, 153, 204, 255}}, {7, 125, {0, 63, 127, 191, 255}},
                          {6, 64, {0, 85, 170, 255}},            {5, 27, {0, 127, 255}},
                          {4, 16, {}},                           {3, 8, {0, 255}}};
    for (const Case& c : cases) {
        ASSERT_EQ(PalBuild({}, c.code, kPalMethodCube), kStatusOk);
        ASSERT_EQ(PalGetCount(), c.count) << c.code;
        const auto pal = Current();
        const std::uint8_t* map = PalGetInverseMap();
        if (!c.levels.empty()) {
            const int n = static_cast<int>(c.levels.size());
            // Blue changes fastest and red slowest. With six levels, entry 43 is 1 × 36 + 1 × 6 +
            // 1, so it is (51, 51, 51).
            for (int k = 0; k < n * n * n; ++k)
                ASSERT_EQ(pal[k], (PalEntry{static_cast<std::uint8_t>(c.levels[k / (n * n)]),
                                            static_cast<std::uint8_t>(c.levels[k / n % n]),
                                            static_cast<std::uint8_t>(c.levels[k % n]), 0}))
                    << "code " << c.code << " entry " << k;
        }
        // Going from an entry to its cell and back works only while no two counted entries share a
        // cell.
        for (int k = 0; k < c.count; ++k)
            EXPECT_EQ(map[PalCell(pal[k].red, pal[k].green, pal[k].blue)], k) << "code " << c.code << " entry " << k;
        // The limit is the count, not 256, so no cell may point at the uncounted entries of the
        // full cube.
        for (int cell = 0; cell < kPalCells; ++cell)
            ASSERT_LT(map[cell], c.count) << "code " << c.code << " cell " << cell;
    }
}

TEST_F(PaletteTest, TheFullCubeKeepsItsUncountedRampsAndIsRecognised)
{
    ASSERT_EQ(PalBuild({}, kPalDepth256, kPalMethodCube), kStatusOk);
    const auto pal = Current();
    // Ten greys follow the 216 cube colours. There are fourteen multiples of 17 from 17 to 238,
    // and four of them (51, 102, 153 and 204) are cube levels already.
    EXPECT_EQ(pal[216], (PalEntry{17, 17, 17, 0}));
    EXPECT_EQ(pal[225], (PalEntry{238, 238, 238, 0}));
    // Three ramps of ten fill the 30 entries after the count: blue from 226, green from 236 and
    // red up to 255.
    EXPECT_EQ(pal[226], (PalEntry{0, 0, 17, 0}));
    EXPECT_EQ(pal[236], (PalEntry{0, 17, 0, 0}));
    EXPECT_EQ(pal[255], (PalEntry{238, 0, 0, 0}));
    // The grey shells: (1..3) belongs to 17, the cells just beside on one axis too.
    const std::uint8_t* map = PalGetInverseMap();
    EXPECT_EQ(map[PalCell(8, 8, 8)], 216);
    EXPECT_EQ(map[PalCell(8, 0, 8)], 216);
    // Black and white stay with the cube, as its first and last entries, although greys lie close
    // to them.
    EXPECT_EQ(map[PalCell(0, 0, 0)], 0);
    EXPECT_EQ(map[PalCell(255, 255, 255)], 215);

    std::uint8_t triples[256][3];
    // All 256 entries are copied, so the recognition also sees the ramps that the count leaves
    // out.
    for (int i = 0; i < 256; ++i) {
        triples[i][0] = pal[i].red;
        triples[i][1] = pal[i].green;
        triples[i][2] = pal[i].blue;
    }
    EXPECT_EQ(PalIsUniformCube(triples, 8), 1);
    EXPECT_EQ(PalIsUniformCube(triples, 7), 0);
    // Flipping a single bit in one of the greys is enough to fail, so the match has to be exact.
    triples[220][1] ^= 1;
    EXPECT_EQ(PalIsUniformCube(triples, 8), 0);

    ASSERT_EQ(PalBuild({}, kPalDepth16, kPalMethodCube), kStatusOk);
    EXPECT_EQ(PalGetInverseMap()[PalCell(192, 192, 192)], 7) << "the grey box overwrites the corners";
    EXPECT_EQ(PalGetInverseMap()[PalCell(255, 255, 255)], 15);
    // The cell starts at (0, 248, 128), which is 120 away from entry 6 (0, 128, 128) and about 127
    // from entry 14 (0, 255, 255). This map is therefore not a plain nearest-colour one.
    EXPECT_EQ(PalGetInverseMap()[PalCell(0, 255, 128)], 14);
    const std::uint8_t table[16][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128},   {0, 128, 128}, {192, 192, 192},
                                       {128, 128, 128}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
                                       {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    const std::span<const std::uint8_t[3]> sixteen(table);
    EXPECT_EQ(PalIsUniformCube(sixteen, 4), 1);
    // A table one entry short is rejected even though the entries it has are right.
    EXPECT_EQ(PalIsUniformCube(sixteen.first(15), 4), 0);
}

// ---- Nearest colours and maps of image palettes ----

TEST_F(PaletteTest, NearestTakesTheFirstOfEqualsAndTheMapTheLast)
{
    // Entries 1 and 2 are equal, so a lookup reveals which of two ties wins.
    std::uint8_t pal[4][3] = {{10, 10, 10}, {200, 0, 0}, {200, 0, 0}, {0, 0, 250}};
    EXPECT_EQ(PalNearest3(pal, 4, 200, 0, 0), 1);
    EXPECT_EQ(PalNearest3(pal, 4, 190, 5, 0), 1);
    // 0 is also a valid index, so a caller must know by other means that the palette is empty.
    EXPECT_EQ(PalNearest3(pal, 0, 190, 5, 0), 0) << "an empty palette";
    // The last two differ in the fourth byte alone. It takes no part in the distance, so they tie
    // and the first one wins.
    const PalEntry four[3] = {{0, 0, 0, 0}, {9, 9, 9, 0}, {9, 9, 9, 7}};
    EXPECT_EQ(PalNearest4(four, 3, 9, 9, 9), 1);
    const std::uint8_t* map = PalBuildInverseMap(pal, 4);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[PalCell(200, 0, 0)], 2);
    EXPECT_EQ(map[PalCell(0, 0, 248)], 3);
    // (10, 10, 10) is 6 away on each axis, nearer than any of the saturated colours.
    EXPECT_EQ(map[PalCell(16, 16, 16)], 0);
    // An existing map is kept.
    std::uint8_t other[1][3] = {{0, 0, 0}};
    // A second call returns the old map without looking at the new palette. PalFree has to come
    // first when the colours change.
    EXPECT_EQ(PalBuildInverseMap(other, 1), map);
    EXPECT_EQ(map[PalCell(200, 0, 0)], 2);
    PalFree();
    // With the map freed, the next call must allocate again, and that allocation is made to fail.
    BlockFailAfter(1);
    EXPECT_EQ(PalBuildInverseMap(other, 1), nullptr);
    BlockFailAfter(0);
}

TEST_F(PaletteTest, IndexedRowsExpandInPlaceWithAndWithoutMask)
{
    // Twelve bytes hold three pixels in the larger, masked form of four bytes each.
    std::uint8_t row[12] = {};
    EXPECT_EQ(PalExpandIndexedRow(row, row, 3, false), kStatusUnsupported) << "no palette";
    ASSERT_EQ(PalBuild({}, kPalDepth16, kPalMethodCube), kStatusOk);
    const std::uint8_t plain[3] = {9, 15, 1};
    std::copy(plain, plain + 3, row);
    ASSERT_EQ(PalExpandIndexedRow(row, row, 3, false), kStatusOk);
    const std::uint8_t want[9] = {255, 0, 0, 255, 255, 255, 128, 0, 0};
    EXPECT_TRUE(std::equal(want, want + 9, row));
    // Pairs of a mask byte and an index. Each pair grows to four bytes: (7, 9) becomes 7 followed
    // by (255, 0, 0), with the mask byte unchanged.
    const std::uint8_t masked[6] = {7, 9, 8, 15, 6, 12};
    std::copy(masked, masked + 6, row);
    ASSERT_EQ(PalExpandIndexedRow(row, row, 3, true), kStatusOk);
    const std::uint8_t wantMasked[12] = {7, 255, 0, 0, 8, 255, 255, 255, 6, 0, 0, 255};
    EXPECT_TRUE(std::equal(wantMasked, wantMasked + 12, row));
}

TEST_F(PaletteTest, GreyRampAndImagePalettes)
{
    ASSERT_EQ(PalSetupGrey(), kStatusOk);
    EXPECT_EQ(PalGetCount(), 256);
    EXPECT_EQ(PalGetCurrent()[77], (PalEntry{77, 77, 77, 0}));
    // The ramp comes without a map, so code that looks colours up by cell must not count on one
    // here.
    EXPECT_EQ(PalGetInverseMap(), nullptr);
    std::uint8_t pal[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // Two of the three colours are taken, and the entry after them must be zero rather than the
    // third colour.
    ASSERT_EQ(PalFromImagePalette(pal, 2), kStatusOk);
    EXPECT_EQ(PalGetCount(), 2);
    EXPECT_EQ(PalGetCurrent()[1], (PalEntry{4, 5, 6, 0}));
    EXPECT_EQ(PalGetCurrent()[2], (PalEntry{}));
    // Code c stands for 2 to the power c colours, and the result is the smallest code with enough
    // room, starting at 3. So 16 fits code 4, while 17 needs code 5.
    EXPECT_EQ(PalDepthCodeForCount(2), 3);
    EXPECT_EQ(PalDepthCodeForCount(16), 4);
    EXPECT_EQ(PalDepthCodeForCount(17), 5);
    EXPECT_EQ(PalDepthCodeForCount(128), 7);
    EXPECT_EQ(PalDepthCodeForCount(129), 8);
}

// ---- The display palette ----

TEST_F(PaletteTest, UniformDisplayCubes)
{
    // The filler shows which entries were left alone, and its 9 shows that the fourth byte
    // survives when the colours are written.
    std::vector<PalEntry> display(256, PalEntry{1, 1, 1, 9});
    EXPECT_EQ(BuildUniformPalette(display, 216, 10, false), 216);
    // The cube starts at entry 10 and ends at 10 + 215 = 225, so entry 9 keeps the filler.
    EXPECT_EQ(display[9], (PalEntry{1, 1, 1, 9}));
    EXPECT_EQ(display[10], (PalEntry{0, 0, 0, 9}));
    EXPECT_EQ(display[11], (PalEntry{0, 0, 51, 9}));
    // 36 entries on, red moves up by one level, since green and blue take 6 × 6 entries between
    // them.
    EXPECT_EQ(display[10 + 36], (PalEntry{51, 0, 0, 9}));
    EXPECT_EQ(display[225], (PalEntry{255, 255, 255, 9}));
    // 100 is not a cube number. The call makes 5 × 5 × 5 = 125 colours and returns that, so a
    // caller must use the result and not its own request.
    EXPECT_EQ(BuildUniformPalette(display, 100, 0, false), 125);
    EXPECT_EQ(display[1], (PalEntry{0, 0, 63, 9}));
    EXPECT_EQ(display[124], (PalEntry{255, 255, 255, 9}));
    std::vector<PalEntry> untouched(256);
    // With the last argument true the count is still returned, but the entries stay untouched.
    EXPECT_EQ(BuildUniformPalette(untouched, 216, 0, true), 216);
    EXPECT_EQ(untouched[5], PalEntry{});
    // Past the end nothing is written.
    EXPECT_EQ(BuildUniformPalette(display, 216, 200, false), 216);
    // Entry 255 is colour 55 of the cube: 55 = 1 × 36 + 3 × 6 + 1, so its levels are 51, 153 and
    // 51.
    EXPECT_EQ(display[255], (PalEntry{51, 153, 51, 9}));
}

TEST_F(PaletteTest, DisplayTablesOfAnImagePalette)
{
    // The image palette is the display's own cube and greys, so each shows as itself.
    std::vector<PalEntry> cube(256);
    // PalMakeCube fills a map along with the palette; the map is not used here.
    std::vector<std::uint8_t> ignored(kPalCells);
    PalMakeCube(std::span<PalEntry, 256>(cube.data(), 256), std::span<std::uint8_t, kPalCells>(ignored.data(), kPalCells), 8);
    // Starts as zeros, and just the first 226 entries are filled below, so the rest are black.
    std::uint8_t image[256][3] = {};
    for (int i = 0; i < 226; ++i) {
        image[i][0] = cube[i].red;
        image[i][1] = cube[i].green;
        image[i][2] = cube[i].blue;
    }
    std::array<PalEntry, 256> display{};
    std::array<std::uint8_t, kPalGreyTintEntries> greyTint{};
    std::array<std::uint8_t, 256> index{};
    EXPECT_EQ(PalFromImagePalette226(display, greyTint, index, image, 226, PalEntry{0, 0, 100, 0}), 226);
    for (int i = 0; i < 226; ++i) {
        ASSERT_EQ(display[i], cube[i]) << i;
        // No two of the 226 colours are equal, so an exact match leads back to the same index.
        ASSERT_EQ(index[i], i) << i;
    }
    EXPECT_EQ(index[230], 0) << "unused entries are black, shown by black";
    // Entry 100, among the cube colours, stands for itself.
    EXPECT_EQ(greyTint[100], 100);
    EXPECT_EQ(greyTint[216], 0);
    // Entries 216 to 231 act as sixteen greys in steps of 17. The fourth is 3 × 17 = 51, and the
    // cube holds (51, 51, 51) at 36 + 6 + 1 = 43.
    EXPECT_EQ(greyTint[219], 43);
    EXPECT_EQ(greyTint[231], 215);
    // Tint k is (0, 0, k x 17 / 2 + 100): tint 0 is (0, 0, 100), nearest (0, 0, 102).
    EXPECT_EQ(greyTint[232], 2);
    // Tint 15 has blue 15 × 17 / 2 + 100 = 227 in whole numbers. That is 23 from 204 and 28 from
    // 255, so the lower level wins.
    EXPECT_EQ(greyTint[247], 4) << "(0, 0, 227) nearest (0, 0, 204)";
}

}  // namespace

}  // namespace palette_test
