/*
 * Checks the conversions from RGB to hue, saturation and brightness, to luma and chroma, and to
 * CMYK, each with its way back, and the limiter that pulls chroma in until the colour fits RGB.
 * Small helpers run the planar routines on one pixel for the tables of expected bytes; sweeps over
 * many colours then bound the rounding error. Further tests use interleaved buffers, converted in
 * place and with a mask byte before each pixel. The CMYK routines depend on shared separation
 * tables, which their fixture builds before each test and frees after it.
 */
#include "store/color_space.h"

#include "core/print_options.h"
#include "store/separation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace color_space_test {

namespace {

using Triple = std::array<std::uint8_t, 3>;

// Treats the three bytes as three planes holding a run of one. The arguments are the pixel count,
// the source's byte step and planes, then the destination's step and planes.
Triple ToHsb(Triple rgb)
{
    Triple out{};
    RgbToHsb(1, 1, &rgb[0], &rgb[1], &rgb[2], 1, &out[0], &out[1], &out[2]);
    return out;
}

Triple FromHsb(Triple hsb)
{
    Triple out{};
    HsbToRgb(1, 1, &hsb[0], &hsb[1], &hsb[2], 1, &out[0], &out[1], &out[2]);
    return out;
}

Triple ToLuma(Triple rgb)
{
    Triple out{};
    RgbToLumaChroma(1, 1, &rgb[0], &rgb[1], &rgb[2], 1, &out[0], &out[1], &out[2]);
    return out;
}

Triple FromLuma(Triple ycc)
{
    Triple out{};
    LumaChromaToRgb(1, 1, &ycc[0], &ycc[1], &ycc[2], 1, &out[0], &out[1], &out[2]);
    return out;
}

struct Pair {
    Triple in, out;
};

TEST(ColorSpaceTest, RgbToHsbByHand)
{
    // A sixth of the hue circle is 42 steps, so hues run from 0 to 251. Brightness is the largest
    // channel. Grey has no spread between its channels and black no brightness to divide by, so
    // both get hue and saturation 0.
    const std::array<Pair, 12> cases = {{
        {{255, 0, 0}, {0, 255, 255}},
        {{255, 255, 0}, {42, 255, 255}},
        {{0, 255, 0}, {84, 255, 255}},
        {{0, 255, 255}, {126, 255, 255}},
        {{0, 0, 255}, {168, 255, 255}},
        {{255, 0, 255}, {210, 255, 255}},
        {{255, 0, 128}, {231, 255, 255}},  // -21 + 252
        {{100, 100, 100}, {0, 0, 100}},
        {{0, 0, 0}, {0, 0, 0}},
        {{200, 120, 40}, {21, 204, 200}},  // (40 + 3360) / 160 and (40800 + 100) / 200
        {{10, 20, 30}, {147, 170, 30}},    // (-5 - 420) / 20 rounds toward zero: -21 + 168
        {{255, 0, 1}, {0, 255, 255}},      // (-127 - 42) / 255 truncates to 0
    }};
    // The casts make the message print numbers; a uint8_t would be streamed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(ToHsb(c.in), c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
}

TEST(ColorSpaceTest, HsbToRgbByHand)
{
    // With saturation 0 the hue has no effect. Hue 253 wraps to 1, which gives green 255 / 42,
    // about 6; hue 251 is one step on the other side and gives blue 6.
    const std::array<Pair, 7> cases = {{
        {{84, 255, 255}, {0, 255, 0}},
        {{5, 0, 77}, {77, 77, 77}},
        {{21, 204, 200}, {200, 120, 40}},
        {{147, 170, 30}, {10, 20, 30}},
        {{253, 255, 255}, {255, 6, 0}},  // hues past 251 wrap to 1
        {{251, 255, 255}, {255, 0, 6}},
        {{42, 128, 100}, {100, 100, 50}},
    }};
    for (const auto& c : cases)
        EXPECT_EQ(FromHsb(c.in), c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
}

TEST(ColorSpaceTest, LumaChromaByHand)
{
    // Greys get 128 in both chromas, the neutral value. The lumas fit weights of 0.299, 0.587 and
    // 0.114: 200, 120, 40 gives 59.8 + 70.4 + 4.6 = 134.8, so 135. Pure red takes the first chroma
    // to 255, pure green the second to 0.
    const std::array<Pair, 8> cases = {{
        {{128, 128, 128}, {128, 128, 128}},
        {{255, 255, 255}, {255, 128, 128}},
        {{0, 0, 0}, {0, 128, 128}},
        {{255, 0, 0}, {76, 255, 180}},
        {{0, 255, 0}, {150, 69, 0}},
        {{0, 0, 255}, {29, 59, 204}},
        // Pure magenta is taken with green 1, so the second chroma stays below 256.
        {{255, 0, 255}, {106, 187, 255}},
        {{200, 120, 40}, {135, 190, 120}},
    }};
    for (const auto& c : cases)
        EXPECT_EQ(ToLuma(c.in), c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);

    // The way back is not exact: pure red returns as 254, 0, 1, and magenta keeps the green of 1
    // it was encoded with.
    EXPECT_EQ(FromLuma({76, 255, 180}), (Triple{254, 0, 1}));
    EXPECT_EQ(FromLuma({106, 187, 255}), (Triple{255, 1, 255}));
    EXPECT_EQ(FromLuma({135, 190, 120}), (Triple{200, 120, 39}));
}

TEST(ColorSpaceTest, LumaChromaRoundTripOfEveryColour)
{
    // Chroma is kept at half scale in a byte, so its rounding can move blue by
    // two steps (about one colour in forty); never more.
    std::array<std::uint8_t, 256> r{}, g{}, b{}, y{}, c1{}, c2{}, r2{}, g2{}, b2{};
    int worst = 0;
    long off_by_two = 0;
    for (int rv = 0; rv < 256; ++rv)
        for (int gv = 0; gv < 256; ++gv) {
            for (int bv = 0; bv < 256; ++bv) {
                r[bv] = static_cast<std::uint8_t>(rv);
                g[bv] = static_cast<std::uint8_t>(gv);
                b[bv] = static_cast<std::uint8_t>(bv);
            }
            // One call converts all 256 blues for a given red and green, so the sweep covers every
            // colour in 65536 calls each way.
            RgbToLumaChroma(256, 1, r.data(), g.data(), b.data(), 1, y.data(), c1.data(), c2.data());
            LumaChromaToRgb(256, 1, y.data(), c1.data(), c2.data(), 1, r2.data(), g2.data(), b2.data());
            for (int i = 0; i < 256; ++i) {
                // The error of a colour is that of its worst channel.
                const int e = std::max({std::abs(r2[i] - r[i]), std::abs(g2[i] - g[i]), std::abs(b2[i] - b[i])});
                worst = std::max(worst, e);
                off_by_two += e > 1;
            }
        }
    // Both results are pinned exactly, so any change to the rounding shows here, even one that
    // makes it more accurate.
    EXPECT_EQ(worst, 2);
    EXPECT_EQ(off_by_two, 399761);
}

TEST(ColorSpaceTest, HsbRoundTripStaysWithinThreeSteps)
{
    int worst = 0;
    // All reds, but only every third green and blue: 256 x 86 x 86 colours.
    for (int rv = 0; rv < 256; ++rv)
        for (int gv = 0; gv < 256; gv += 3)
            for (int bv = 0; bv < 256; bv += 3) {
                const Triple in = {static_cast<std::uint8_t>(rv), static_cast<std::uint8_t>(gv),
                                   static_cast<std::uint8_t>(bv)};
                const Triple hsb = ToHsb(in);
                ASSERT_LT(hsb[0], kHueRange);
                const Triple back = FromHsb(hsb);
                // The largest channel must come back exactly, because it is stored unchanged as
                // the brightness.
                ASSERT_EQ(back[std::max_element(in.begin(), in.end()) - in.begin()], hsb[2]);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(back[c] - in[c]));
            }
    EXPECT_LE(worst, 3);
}

TEST(ColorSpaceTest, PlanarRunsWithInterleavedStepsAndInPlace)
{
    std::vector<std::uint8_t> px = {9, 255, 0, 128, 9, 200, 120, 40};  // mask, R, G, B twice
    // Source and destination are the same bytes, so a pixel's three inputs must be read before its
    // first output is written. The step of 4 passes over the mask bytes, which stay 9.
    RgbToHsb(2, 4, &px[1], &px[2], &px[3], 4, &px[1], &px[2], &px[3]);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{9, 231, 255, 255, 9, 21, 204, 200}));
    HsbToRgb(2, 4, &px[1], &px[2], &px[3], 4, &px[1], &px[2], &px[3]);
    // Only the second pixel is compared, the one whose exact values both ways are in the tables
    // above.
    EXPECT_EQ(px[5], 200);
    EXPECT_EQ(px[6], 120);
    EXPECT_EQ(px[7], 40);
}

TEST(ColorSpaceTest, GamutLimiter)
{
    // In-gamut pixels at scale 256 are left alone.
    std::vector<std::uint8_t> in = {128, 128, 128, 135, 190, 120, 76, 150, 110, 200, 140, 120};
    std::vector<std::uint8_t> px = in;
    // A null mask means that no pixel is skipped, and a scale of 256 leaves the chroma at its own
    // strength.
    LimitChromaGamut(nullptr, 4, 3, &px[0], &px[1], &px[2], 256, 256);
    EXPECT_EQ(px, in);
    // Pure blue sits past 255.5 in the blue sum and is nudged back inside.
    Triple blue = {29, 59, 204};
    LimitChromaGamut(nullptr, 1, 3, &blue[0], &blue[1], &blue[2], 256, 256);
    EXPECT_EQ(blue, (Triple{29, 60, 203}));

    // Bright luma with a strong first chroma: pulled back until red just reaches 255.
    Triple p = {250, 200, 128};
    // Red is clipped at 255 while green is not at its proper 249, so the clipping alone changes
    // the colour. The limiter keeps luma 250 and cuts the first chroma's distance from 128 from 72
    // to 4.
    EXPECT_EQ(FromLuma(p)[0], 255);
    EXPECT_NE(FromLuma(p)[1], 249);
    LimitChromaGamut(nullptr, 1, 3, &p[0], &p[1], &p[2], 256, 256);
    EXPECT_EQ(p, (Triple{250, 132, 128}));
    EXPECT_EQ(FromLuma(p), (Triple{255, 249, 245}));

    // Doubling the chroma of a muted colour, then limiting it.
    Triple q = {100, 140, 120};
    // A scale of 512 doubles the distances from 128: 12 becomes 24 and -8 becomes -16. The result
    // still fits RGB, so nothing is cut.
    LimitChromaGamut(nullptr, 1, 3, &q[0], &q[1], &q[2], 512, 512);
    EXPECT_EQ(q, (Triple{100, 152, 112}));

    // A zero mask byte skips its pixel.
    std::vector<std::uint8_t> masked = {0, 250, 200, 128, 255, 250, 200, 128};
    // The mask pointer advances by the same step of 4 as the three planes.
    LimitChromaGamut(masked.data(), 2, 4, &masked[1], &masked[2], &masked[3], 256, 256);
    EXPECT_EQ(masked, (std::vector<std::uint8_t>{0, 250, 200, 128, 255, 250, 132, 128}));
}

TEST(ColorSpaceTest, ChromaLimitTable)
{
    // Three bytes for each of the 256 lumas: the scaled luma, then the two limited chromas.
    std::array<std::uint8_t, 768> t{};
    BuildChromaLimitTable(t.data(), 128, 128, 256, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t[3 * i], i);  // (128 + 256 i) / 256
        EXPECT_EQ(t[3 * i + 1], 128);
        EXPECT_EQ(t[3 * i + 2], 128);
    }
    // The limit depends on luma: the first chroma of 200 drops to 132 at luma 250, as in the
    // limiter test, and stays whole at 100.
    BuildChromaLimitTable(t.data(), 200, 128, 256, 256);
    EXPECT_EQ(t[3 * 250 + 1], 132);
    EXPECT_EQ(t[3 * 100 + 1], 200);
    // A divisor below 2 counts as 1; a large one keeps the luma from wrapping.
    BuildChromaLimitTable(t.data(), 128, 128, 256, 0);
    // Taken as 1, the divisor leaves 256 x 1 for luma 1, which is clamped to 255.
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[3], 255);
    BuildChromaLimitTable(t.data(), 128, 128, 256, 60000);
    // The sum is 95280, more than 16 bits can hold, and the quotient is 1.
    EXPECT_EQ(t[3 * 255], (30000 + 256 * 255) / 60000);
}

class CmykRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ink bytes expected below hold only for these black generation and impurity settings;
        // the conversions read the tables built from them.
        PrintOptionRecord r;
        r.black_generation = kBlackUcr35;
        r.black_strength = 100;
        r.impurities = {10, 0, 33, 5, 45, 10};
        ASSERT_EQ(BuildSeparationTables(r), kStatusOk);
    }
    void TearDown() override { SeparationTablesFree(); }
};

TEST_F(CmykRunTest, RunsGrowAndShrinkInPlaceCarryingTheMask)
{
    // Ten bytes hold two pixels of mask plus four inks; the source fills just the first eight.
    std::vector<std::uint8_t> buf(10, 0xEE);
    const std::vector<std::uint8_t> rgb = {5, 128, 128, 128, 6, 200, 120, 40};
    std::copy(rgb.begin(), rgb.end(), buf.begin());
    // Each pixel grows from 4 to 5 bytes in the same buffer. The first result ends on byte 4,
    // where the second pixel's mask still lies, so a plain forward walk would destroy it.
    TmmRunRgbToCmyk(2, 4, buf.data(), 5, buf.data(), true);
    EXPECT_EQ(buf, (std::vector<std::uint8_t>{5, 118, 94, 86, 43, 6, 47, 136, 219, 6}));
    TmmRunCmykToRgb(2, 5, buf.data(), 4, buf.data(), true);
    // The result is 8 bytes long, so the last two are left out. Colours return only nearly: 200,
    // 120, 40 becomes 201, 122, 42.
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 8),
              (std::vector<std::uint8_t>{5, 133, 131, 128, 6, 201, 122, 42}));

    std::array<std::uint8_t, 1> c{}, m{}, y{}, k{}, r{}, g{}, b{};
    const std::array<std::uint8_t, 1> r0 = {200}, g0 = {120}, b0 = {40};
    // The planar versions must give the same bytes as the interleaved runs for this colour.
    TmmRgbToCmyk(1, 1, r0.data(), g0.data(), b0.data(), 1, c.data(), m.data(), y.data(), k.data());
    EXPECT_EQ((std::array<int, 4>{c[0], m[0], y[0], k[0]}), (std::array<int, 4>{47, 136, 219, 6}));
    TmmCmykToRgb(1, 1, c.data(), m.data(), y.data(), k.data(), 1, r.data(), g.data(), b.data());
    EXPECT_EQ((std::array<int, 3>{r[0], g[0], b[0]}), (std::array<int, 3>{201, 122, 42}));
}

}  // namespace

}  // namespace color_space_test
