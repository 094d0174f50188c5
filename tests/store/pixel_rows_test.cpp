/*
 * Checks the row converters between RGB, grey and CMYK against byte values worked out beforehand.
 * The fixture builds the separation tables before a test body runs and frees them afterwards, and
 * the CMYK results depend on those tables. Several tests convert twice, once into a separate
 * buffer and once over the source itself, because callers may pass one pointer for both. The last
 * test does the same on a very wide row.
 */
#include "store/pixel_rows.h"

#include "core/print_options.h"
#include "store/separation.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace pixel_rows_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

class PixelRowsTest : public ::testing::Test {
protected:
    // The expected CMYK bytes below hold for these settings alone, so changing one of them means
    // working out new values. A failed ASSERT here makes GoogleTest skip the test body, so nothing
    // converts without tables.
    void SetUp() override
    {
        // The program's stock separation: 35 % under-colour removal, standard inks.
        PrintOptionRecord r;
        r.black_generation = kBlackUcr35;
        r.black_strength = 100;
        r.impurities = {10, 0, 33, 5, 45, 10};
        ASSERT_EQ(BuildSeparationTables(r), kStatusOk);
    }
    void TearDown() override { SeparationTablesFree(); }
};

TEST_F(PixelRowsTest, GreyFromRgbWeighsTheChannels)
{
    struct Case {
        std::array<std::uint8_t, 3> rgb;
        std::uint8_t grey;  // (77 R + 150 G + 29 B) >> 8
    };
    // The weights add up to 256, so white stays 255, and the shift drops the fraction: pure red
    // gives 77 * 255 = 19635, and 19635 >> 8 = 76. The last case gives 770 + 3000 + 870 = 4640,
    // hence 18.
    const std::array<Case, 7> cases = {{{{255, 0, 0}, 76},
                                        {{0, 255, 0}, 149},
                                        {{0, 0, 255}, 28},
                                        {{255, 255, 255}, 255},
                                        {{0, 0, 0}, 0},
                                        {{128, 128, 128}, 128},
                                        {{10, 20, 30}, 18}}};
    Bytes rgb, want;
    for (const auto& c : cases) {
        rgb.insert(rgb.end(), c.rgb.begin(), c.rgb.end());
        want.push_back(c.grey);
    }
    Bytes grey(cases.size());
    PixRgbToGray(grey.data(), rgb.data(), cases.size());
    EXPECT_EQ(grey, want);
    // In place, into the front of its own input.
    PixRgbToGray(rgb.data(), rgb.data(), cases.size());
    // The vector keeps its 21 bytes, but the result fills just the first 7, one per pixel.
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + static_cast<long>(cases.size())), want);
}

TEST_F(PixelRowsTest, GreyToRgbExpandsInPlace)
{
    // The buffer has the size of the RGB result, with the greys packed at its front. Expanding
    // from the first pixel on would write bytes 0 to 2 and lose greys 1 and 2 before they were
    // read.
    Bytes buf(3 * 5, 0xAA);
    const Bytes grey = {0, 1, 127, 200, 255};
    std::copy(grey.begin(), grey.end(), buf.begin());
    PixGrayToRgb(buf.data(), buf.data(), grey.size());
    const Bytes want = {0, 0, 0, 1, 1, 1, 127, 127, 127, 200, 200, 200, 255, 255, 255};
    EXPECT_EQ(buf, want);
}

TEST_F(PixelRowsTest, InvertAndSwap)
{
    Bytes b = {0, 1, 128, 255, 77};
    PixInvert(b.data(), b.size());
    EXPECT_EQ(b, (Bytes{255, 254, 127, 0, 178}));
    Bytes rgb = {1, 2, 3, 4, 5, 6};
    PixSwapRedBlue(rgb.data(), 2);
    EXPECT_EQ(rgb, (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST_F(PixelRowsTest, RgbAndCmykRowsGoThroughTheSeparation)
{
    const Bytes rgb = {255, 255, 255, 0, 0, 0, 128, 128, 128, 200, 120, 40};
    const Bytes cmyk = {0, 0, 0, 0, 221, 202, 197, 244, 118, 94, 86, 43, 47, 136, 219, 6};
    Bytes out(16);
    PixRgbToCmyk(out.data(), rgb.data(), 4);
    EXPECT_EQ(out, cmyk);

    // Sixteen bytes, because the row grows from 3 to 4 bytes per pixel. The first CMYK pixel ends
    // on byte 3, where the red of the second RGB pixel still lies.
    Bytes in_place(16);
    std::copy(rgb.begin(), rgb.end(), in_place.begin());
    PixRgbToCmyk(in_place.data(), in_place.data(), 4);
    EXPECT_EQ(in_place, cmyk);

    // The way back is not exact: black returns as 6, and grey 128 as 133, 131, 128. The row
    // shrinks, so 12 bytes are compared.
    Bytes back = cmyk;
    PixCmykToRgb(back.data(), back.data(), 4);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 12),
              (Bytes{255, 255, 255, 6, 6, 6, 133, 131, 128, 201, 122, 42}));

    // The grey comes from the RGB that the call leaves in its source. The third pixel, 133, 131,
    // 128, weighs 33603, and 33603 >> 8 = 131.
    Bytes source = cmyk;
    Bytes grey(4);
    PixCmykToGray(grey.data(), source.data(), 4);
    EXPECT_EQ(grey, (Bytes{255, 6, 131, 136}));
    EXPECT_EQ(Bytes(source.begin(), source.begin() + 3), (Bytes{255, 255, 255}));  // now RGB

    // A grey row must separate like RGB with three equal channels, so 128 and 0 give the same inks
    // as in the table above.
    Bytes from_grey(8);
    const Bytes greys = {128, 0};
    PixGrayToCmyk(from_grey.data(), greys.data(), 2);
    EXPECT_EQ(from_grey, (Bytes{118, 94, 86, 43, 221, 202, 197, 244}));
    Bytes grey_in_place = {128, 0, 0, 0, 0, 0, 0, 0};
    PixGrayToCmyk(grey_in_place.data(), grey_in_place.data(), 2);
    EXPECT_EQ(grey_in_place, from_grey);
}

TEST_F(PixelRowsTest, RowsOfTheLargestWidthConvertInPlace)
{
    // 32767 pixels: byte offsets of the last pixels no longer fit in 16 bits.
    constexpr std::size_t n = 32767;
    Bytes row(4 * n);
    // Two alternating colours make a pixel that lands one place off show up as the wrong colour.
    const std::array<std::array<std::uint8_t, 3>, 2> colours = {{{128, 128, 128}, {200, 120, 40}}};
    for (std::size_t i = 0; i < n; ++i)
        std::copy(colours[i % 2].begin(), colours[i % 2].end(), row.begin() + static_cast<long>(3 * i));
    PixRgbToCmyk(row.data(), row.data(), n);
    const std::array<std::array<std::uint8_t, 4>, 2> want = {{{118, 94, 86, 43}, {47, 136, 219, 6}}};
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(row[4 * i + static_cast<std::size_t>(c)], want[i % 2][static_cast<std::size_t>(c)])
                << "pixel " << i;

    PixCmykToRgb(row.data(), row.data(), n);
    EXPECT_EQ(row[3 * (n - 1)], 133);  // pixel n - 1 is grey 128 (even index)
    EXPECT_EQ(row[3 * (n - 2)], 201);
}

}  // namespace

}  // namespace pixel_rows_test
