#include "paint/effect_brush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/memory_block.h"
#include "tests/paint/support/ink_model.h"

namespace effect_brush_test {

namespace {

using inktest::Dab;

class EffectBrush : public ::testing::Test {
protected:
    void SetUp() override
    {
        InkResetForTests();
        EffectBrushResetForTests();
        blocksAtStart = BlockCount();
    }
    void TearDown() override
    {
        EffectInkColor.release();
        EXPECT_EQ(BlockCount(), blocksAtStart);
        EffectBrushResetForTests();
    }
    // Prepares the set for a mode as brush set-up would.
    std::uint16_t Install(const InkCallbackSet& ink, int mode, BrushParams* brush)
    {
        ink.release();
        EffectBrushSetMode(mode);
        std::uint16_t flags = 0xFFFF;
        EXPECT_EQ(ink.prepare(brush, &flags), 0) << mode;
        return flags;
    }
    std::size_t blocksAtStart = 0;
};

TEST_F(EffectBrush, EachModeAsksForItsBuffers)
{
    const std::uint16_t expected[kBrushEffectModes] = {0, 0, 20, 4, 772, 772, 12, 12, 4, 0, 12};
    BrushParams b;
    for (int mode = 0; mode < kBrushEffectModes; ++mode)
        EXPECT_EQ(Install(EffectInkColor, mode, &b), expected[mode]) << mode;
    EXPECT_EQ(Install(EffectInkColor, 11, &b), 0);
    EXPECT_EQ(Install(EffectInkGray, kBrushEffectTint, &b), kInkReadsSource) << "no hue on one byte";
}

// The per-pixel modes against their definitions, over random pixels, for
// one, three and four bytes per pixel.
TEST_F(EffectBrush, PointModesMatchTheirDefinitions)
{
    auto fold = [](int i) { return i == 0 || i == 255 ? 0 : (i == 127 || i == 128 ? 255 : (i < 127 ? 2 * i : 510 - 2 * i)); };
    struct Case {
        const char* name;
        int mode;
        int border;
        // The new byte from the dab, the pixel and the channel.
        std::function<int(Dab&, int, int, int)> model;
    };
    const Case cases[] = {
        {"lighten", kBrushEffectLighten, 0, [](Dab& d, int x, int y, int k) { return std::min(255, d.S(x, y, k) + 1); }},
        {"darken", kBrushEffectDarken, 0, [](Dab& d, int x, int y, int k) { return std::max(0, d.S(x, y, k) - 1); }},
        {"fold", kBrushEffectFold, 0, [&](Dab& d, int x, int y, int k) { return fold(d.S(x, y, k)); }},
        {"emboss", kBrushEffectEmboss, 1,
         [](Dab& d, int x, int y, int k) { return std::clamp(d.S(x - 1, y - 1, k) - d.S(x + 1, y + 1, k) + 128, 0, 255); }},
        {"shift", kBrushEffectShift, 1, [](Dab& d, int x, int y, int k) { return static_cast<int>(d.S(x + 1, y + 1, k)); }},
    };
    for (const Case& c : cases)
        for (int bytes : {1, 3, 4}) {
            const InkCallbackSet& ink = bytes == 1 ? EffectInkGray : EffectInkColor;
            Dab d(6, 5, bytes, c.border);
            d.Scatter(300u + static_cast<std::uint32_t>(c.mode * 7 + bytes));
            Install(ink, c.mode, &d.brush);
            std::vector<std::uint8_t> want = d.dst;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x)
                    if (d.M(x, y))
                        for (int k = 0; k < bytes; ++k)
                            want[d.Index(x, y, k)] = static_cast<std::uint8_t>(c.model(d, x, y, k));
            d.Row(ink);
            EXPECT_EQ(d.dst, want) << c.name << ", " << bytes << " bytes";
        }
    // The fold's own table of values.
    const std::pair<int, int> folds[] = {{0, 0}, {1, 2}, {127, 255}, {128, 255}, {129, 252}, {254, 2}, {255, 0}};
    for (auto [in, out] : folds)
        EXPECT_EQ(fold(in), out);
}

TEST_F(EffectBrush, LightenAndDarkenReadTheDestinationAndStopAtTheEnds)
{
    Dab d(2, 1, 1);
    d.D(0, 0) = 255;
    d.D(1, 0) = 7;
    Install(EffectInkGray, kBrushEffectLighten, &d.brush);
    d.Row(EffectInkGray);
    d.Row(EffectInkGray);
    EXPECT_EQ(d.D(0, 0), 255);
    EXPECT_EQ(d.D(1, 0), 9) << "one level per dab, compounding";
    d.D(0, 0) = 0;
    Install(EffectInkGray, kBrushEffectDarken, &d.brush);
    d.Row(EffectInkGray);
    EXPECT_EQ(d.D(0, 0), 0);
    EXPECT_EQ(d.D(1, 0), 8);
}

int ModelBlur7(const int* v) { return (2 * (v[0] + v[6]) + 16 * (v[1] + v[5]) + 45 * (v[2] + v[4]) + 64 * v[3]) / 190; }

TEST_F(EffectBrush, BlurIsSeparableOverTheSourceRowsThenTheDestinationColumns)
{
    for (int bytes : {1, 3}) {
        const InkCallbackSet& ink = bytes == 1 ? EffectInkGray : EffectInkColor;
        Dab d(5, 4, bytes, 3);
        d.Scatter(55u + static_cast<std::uint32_t>(bytes));
        // The destination's border rows differ from the source's: the
        // column pass must read the destination.
        for (auto& v : d.dst)
            v = static_cast<std::uint8_t>(255 - v);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int k = 0; k < bytes; ++k)
                    d.D(x, y, k) = d.S(x, y, k);
        Install(ink, kBrushEffectBlur, &d.brush);
        std::vector<std::uint8_t> want = d.dst;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                if (d.M(x, y))
                    for (int k = 0; k < bytes; ++k) {
                        int v[7];
                        for (int i = 0; i < 7; ++i)
                            v[i] = d.S(x + i - 3, y, k);
                        want[d.Index(x, y, k)] = static_cast<std::uint8_t>(ModelBlur7(v));
                    }
        const std::vector<std::uint8_t> across = want;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                if (d.M(x, y))
                    for (int k = 0; k < bytes; ++k) {
                        int v[7];
                        for (int i = 0; i < 7; ++i)
                            v[i] = across[d.Index(x, y + i - 3, k)];
                        want[d.Index(x, y, k)] = static_cast<std::uint8_t>(ModelBlur7(v));
                    }
        d.Row(ink);
        EXPECT_EQ(d.dst, want) << bytes;
    }
    // Uniform stays; a one-pixel line keeps 64/190 of its contrast.
    Dab u(3, 3, 1, 3);
    std::fill(u.src.begin(), u.src.end(), 90);
    u.dst = u.src;
    Install(EffectInkGray, kBrushEffectBlur, &u.brush);
    u.Row(EffectInkGray);
    EXPECT_TRUE(std::all_of(u.dst.begin(), u.dst.end(), [](std::uint8_t v) { return v == 90; }));
    Dab line(1, 1, 1, 3);
    for (int x = -3; x <= 3; ++x)
        line.S(x, 0) = line.D(x, 0) = 190;  // across the dab: the column pass spreads it
    Install(EffectInkGray, kBrushEffectBlur, &line.brush);
    line.Row(EffectInkGray);
    EXPECT_EQ(line.D(0, 0), 64);
}

TEST_F(EffectBrush, SharpenPushesAwayFromTheBlur)
{
    // o = 200 at the centre, its row and column 100: the blur gives
    // b = 100 + 100 x 64 / 190 ... worked by the model.
    Dab d(1, 1, 1, 3);
    std::fill(d.src.begin(), d.src.end(), 100);
    d.S(0, 0) = 200;
    d.dst = d.src;
    Install(EffectInkGray, kBrushEffectSharpen, &d.brush);
    d.Row(EffectInkGray);
    const int across[7] = {100, 100, 100, 200, 100, 100, 100};
    const int b1 = ModelBlur7(across);
    const int down[7] = {100, 100, 100, b1, 100, 100, 100};
    const int b = ModelBlur7(down);
    EXPECT_EQ(d.D(0, 0), std::clamp((76 * 200 - 24 * b) / 52, 0, 255));
    // A uniform area keeps its pixels (b = o).
    Dab u(2, 2, 3, 3);
    std::fill(u.src.begin(), u.src.end(), 77);
    u.dst = u.src;
    Install(EffectInkColor, kBrushEffectSharpen, &u.brush);
    u.Row(EffectInkColor);
    EXPECT_EQ(u.dst, u.src);
    EXPECT_EQ((76 * 200 - 24 * 100) / 52, 246);
}

TEST_F(EffectBrush, OutlineMatchesTheModelAndPaintsEachPixelOncePerStroke)
{
    for (int bytes : {1, 3, 4}) {
        const InkCallbackSet& ink = bytes == 1 ? EffectInkGray : EffectInkColor;
        Dab d(6, 6, bytes, 1);
        d.Scatter(900u + static_cast<std::uint32_t>(bytes), false);
        // Smooth areas and an edge, so every branch is met.
        for (int y = -1; y <= 6; ++y)
            for (int x = -1; x <= 6; ++x)
                for (int k = 0; k < bytes; ++k)
                    d.S(x, y, k) = static_cast<std::uint8_t>(x < 2 ? 30 : (x < 4 ? 30 + 20 * (x - 1) + y : 200));
        d.dst = d.src;
        Install(ink, kBrushEffectOutline, &d.brush);
        std::vector<std::uint8_t> want = d.dst;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                for (int k = 0; k < bytes; ++k) {
                    auto s = [&](int i, int j) { return static_cast<int>(d.S(x + i, y + j, k)); };
                    const int gx = (2 * (s(-1, 0) - s(1, 0)) + (s(-1, -1) - s(1, -1)) + (s(-1, 1) - s(1, 1))) >> 2;
                    const int gy = (2 * (s(0, -1) - s(0, 1)) + (s(-1, -1) + s(1, -1)) - (s(-1, 1) + s(1, 1))) >> 2;
                    const int e = (gx * gx + gy * gy) / 2;
                    int v = s(0, 0);
                    if (e > 800)
                        v = bytes == 4 ? 255 : 0;
                    else if (e <= 400)
                        v = bytes == 4 ? 0 : 255;
                    want[d.Index(x, y, k)] = static_cast<std::uint8_t>(v);
                }
        d.Row(ink);
        EXPECT_EQ(d.dst, want) << bytes;
        // Changed pixels stay as the first dab left them.
        const std::vector<std::uint8_t> once = d.dst;
        d.Row(ink);
        EXPECT_EQ(d.dst, once) << bytes;
    }
}

TEST_F(EffectBrush, MosaicPaintsTheMeanOnlyAwayFromTheLastMosaicDab)
{
    Dab d(4, 2, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 3; ++k)
                d.S(x, y, k) = static_cast<std::uint8_t>(10 * (x + 4 * y) + k);
    d.M(0, 0) = 0;  // the mean still counts this pixel
    Install(EffectInkColor, kBrushEffectMosaic, &d.brush);
    d.Row(EffectInkColor, 2, 1);  // within 4 x 2 of the start (0, 0)
    EXPECT_EQ(d.D(1, 1, 0), 0) << "too near the last mosaic centre";
    d.Row(EffectInkColor, 4, 1);
    EXPECT_EQ(d.D(1, 1, 0), 35);
    EXPECT_EQ(d.D(1, 1, 2), 37);
    EXPECT_EQ(d.D(0, 0, 0), 0) << "unmasked";
    std::fill(d.dst.begin(), d.dst.end(), 0);
    d.Row(EffectInkColor, 7, 2);
    EXPECT_EQ(d.D(1, 1, 0), 0) << "the last centre is now (4, 1)";
}

TEST_F(EffectBrush, NoiseStaysInRangeAndKeepsTheMean)
{
    Dab d(40, 40, 3);
    std::fill(d.dst.begin(), d.dst.end(), 128);
    d.D(0, 0, 0) = 0;
    d.D(1, 0, 0) = 255;
    Install(EffectInkColor, kBrushEffectNoise, &d.brush);
    d.Row(EffectInkColor);
    long sum = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 3; ++k) {
                const int v = d.D(x, y, k);
                if (x > 1 || y > 0) {
                    EXPECT_LE(std::abs(v - 128), 3);
                    sum += v - 128;
                }
            }
    EXPECT_LE(d.D(0, 0, 0), 3);
    EXPECT_GE(d.D(1, 0, 0), 252);
    EXPECT_LT(std::abs(sum) / (40.0 * 40 * 3), 0.2);
}

TEST_F(EffectBrush, TintTakesHueAndSaturationAndKeepsTheSourceBrightness)
{
    Dab d(2, 2, 3);
    d.Scatter(4);
    d.brush.colour[0] = 100;
    d.brush.colour[1] = 200;
    Install(EffectInkColor, kBrushEffectTint, &d.brush);
    d.Row(EffectInkColor);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            if (d.M(x, y)) {
                EXPECT_EQ((std::array<int, 3>{d.D(x, y, 0), d.D(x, y, 1), d.D(x, y, 2)}),
                          (std::array<int, 3>{100, 200, d.S(x, y, 2)}));
            }
    // One byte: the image as it was.
    Dab g(3, 3, 1);
    g.Scatter(5);
    for (auto& v : g.dst)
        v = static_cast<std::uint8_t>(v ^ 0x55);
    Install(EffectInkGray, kBrushEffectTint, &g.brush);
    g.Row(EffectInkGray);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (g.M(x, y)) {
                EXPECT_EQ(g.D(x, y), g.S(x, y));
            }
}

TEST_F(EffectBrush, WithoutItsTableAModePaintsNothingAndAnUnknownModeNothingAtAll)
{
    Dab d(3, 3, 1, 3);
    d.Scatter(6);
    const std::vector<std::uint8_t> before = d.dst;
    EffectBrushSetMode(kBrushEffectBlur);
    std::uint16_t flags = 0;
    BlockFailAfter(2);  // the table comes, the scratch does not
    EXPECT_EQ(EffectInkGray.prepare(&d.brush, &flags), -1);
    BlockFailAfter(0);
    EXPECT_EQ(BlockCount(), blocksAtStart) << "what was had is given back";
    d.Row(EffectInkGray);
    EXPECT_EQ(d.dst, before);
    Install(EffectInkGray, 42, &d.brush);
    d.Row(EffectInkGray);
    EXPECT_EQ(d.dst, before);
}

}  // namespace

}  // namespace effect_brush_test
