#include "paint/build_up_inks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/paint/support/ink_model.h"

namespace build_up_inks_test {

namespace {

using inktest::Dab;
using inktest::ModelBuildUp;
using inktest::ModelRandom;
using inktest::ModelStep;

class BuildUpInks : public ::testing::Test {
protected:
    void SetUp() override { InkResetForTests(); }
    void TearDown() override { InkResetForTests(); }
};

// The airbrush and highlight step every channel toward the colour; every
// pixel of a random dab against the model, cursor included.
TEST_F(BuildUpInks, StepInksMatchTheModelOnEveryPixelAndChannel)
{
    struct Case {
        const char* name;
        const InkCallbackSet* ink;
        int bytes;
    };
    const Case cases[] = {
        {"airbrush grey", &AirbrushInkGray, 1},  {"airbrush RGB", &AirbrushInkColor, 3},
        {"airbrush CMYK", &AirbrushInkColor, 4}, {"highlight grey", &HighlightInk, 1},
        {"highlight RGB", &HighlightInkColor, 3}, {"highlight CMYK", &HighlightInkColor, 4},
    };
    for (const Case& c : cases) {
        for (std::uint16_t start : {0, 100, 250}) {
            Dab d(7, 5, c.bytes);
            d.Scatter(17u + start);
            d.brush.colour[0] = 200;
            d.brush.colour[1] = 10;
            d.brush.colour[2] = 128;
            d.brush.colour[3] = 77;
            // Some pixels already at the colour read nothing.
            for (int k = 0; k < c.bytes; ++k)
                d.D(3, 2, k) = d.brush.colour[k];
            std::vector<std::uint8_t> want = d.dst;
            ModelRandom rnd{start};
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    if (const int w = d.M(x, y))
                        for (int k = 0; k < c.bytes; ++k)
                            want[d.Index(x, y, k)] = ModelStep(want[d.Index(x, y, k)], d.brush.colour[k], w, rnd);
            InkSetRandomCursor(start);
            d.Row(*c.ink);
            EXPECT_EQ(d.dst, want) << c.name << " from cursor " << start;
            EXPECT_EQ(InkRandomCursor(), rnd.cursor) << c.name;
        }
    }
}

TEST_F(BuildUpInks, AirbrushReachesTheColourAtFullWeightAndReadsNothingOverIt)
{
    Dab d(4, 4, 3);
    d.Scatter(5, false);
    std::fill(d.mask.begin(), d.mask.end(), 255);
    d.brush.colour[0] = 9;
    d.brush.colour[1] = 99;
    d.brush.colour[2] = 199;
    InkSetRandomCursor(33);
    d.Row(AirbrushInkColor);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ((std::array<int, 3>{d.D(x, y, 0), d.D(x, y, 1), d.D(x, y, 2)}), (std::array<int, 3>{9, 99, 199}));
    EXPECT_EQ(InkRandomCursor(), 33) << "full weight never rounds";
    // Now every pixel equals the colour: lighter weights read nothing either.
    std::fill(d.mask.begin(), d.mask.end(), 17);
    d.Row(AirbrushInkColor);
    EXPECT_EQ(InkRandomCursor(), 33);
}

TEST_F(BuildUpInks, OneByteLightenAndDarkenMatchTheModel)
{
    for (bool lighten : {true, false}) {
        Dab d(8, 6, 1);
        d.Scatter(lighten ? 3 : 4);
        d.brush.colour[0] = 128;
        std::vector<std::uint8_t> want = d.dst;
        ModelRandom rnd{40};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const int w = d.M(x, y);
                std::uint8_t& c = want[d.Index(x, y)];
                if (!w)
                    continue;
                if (lighten && c < 128)
                    c = static_cast<std::uint8_t>(std::min(128, c + ModelBuildUp(w, rnd)));
                if (!lighten && c > 128)
                    c = static_cast<std::uint8_t>(std::max(128, c - ModelBuildUp(w, rnd)));
            }
        InkSetRandomCursor(40);
        d.Row(lighten ? LightenInkGray : DarkenInkGray);
        EXPECT_EQ(d.dst, want) << (lighten ? "lighten" : "darken");
        EXPECT_EQ(InkRandomCursor(), rnd.cursor);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                if (lighten) {
                    EXPECT_TRUE(d.S(x, y) >= 128 ? d.D(x, y) == d.S(x, y) : d.D(x, y) >= d.S(x, y) && d.D(x, y) <= 128);
                } else {
                    EXPECT_TRUE(d.S(x, y) <= 128 ? d.D(x, y) == d.S(x, y) : d.D(x, y) <= d.S(x, y) && d.D(x, y) >= 128);
                }
    }
}

// Pixels as hue, saturation, brightness at full weight: the step is 8.
TEST_F(BuildUpInks, ColourLightenAndDarkenFollowTheirBranches)
{
    struct Case {
        const char* name;
        bool lighten;
        std::array<int, 3> before;
        std::array<int, 3> after;
    };
    const Case cases[] = {
        {"lighten brightens first", true, {40, 200, 100}, {40, 200, 108}},
        {"lighten stops at full brightness", true, {40, 200, 250}, {40, 200, 255}},
        {"then washes the colour out", true, {40, 200, 255}, {40, 192, 255}},
        {"not below 25", true, {40, 30, 255}, {40, 25, 255}},
        {"a washed-out white stays", true, {40, 25, 255}, {40, 25, 255}},
        {"darken saturates a coloured pixel", false, {40, 100, 200}, {40, 108, 200}},
        {"up to full saturation", false, {40, 250, 200}, {40, 255, 200}},
        {"then darkens", false, {40, 255, 200}, {40, 255, 192}},
        {"a greyish pixel darkens at once", false, {40, 64, 200}, {40, 64, 192}},
        {"black stays", false, {40, 255, 0}, {40, 255, 0}},
    };
    for (const Case& c : cases) {
        Dab d(1, 1, 3);
        for (int k = 0; k < 3; ++k)
            d.D(0, 0, k) = static_cast<std::uint8_t>(c.before[static_cast<std::size_t>(k)]);
        InkSetRandomCursor(0);
        d.Row(c.lighten ? LightenInkColor : DarkenInkColor);
        EXPECT_EQ((std::array<int, 3>{d.D(0, 0, 0), d.D(0, 0, 1), d.D(0, 0, 2)}), c.after) << c.name;
        EXPECT_EQ(InkRandomCursor(), 0) << c.name;
    }
    // A light weight takes one random byte per pixel and moves on average by
    // (w + 1) x 8 / 256.
    Dab d(16, 16, 3);
    std::fill(d.mask.begin(), d.mask.end(), 127);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            d.D(x, y, 2) = 100;
    InkSetRandomCursor(0);
    d.Row(LightenInkColor);
    int moved = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            moved += d.D(x, y, 2) - 100;
    EXPECT_EQ(InkRandomCursor(), 256);
    EXPECT_NEAR(moved / 256.0, 4.0, 0.3);
}

TEST_F(BuildUpInks, PrepareAsksForTheHsbRegionOnlyForTheColourLightenAndDarken)
{
    const std::pair<const InkCallbackSet*, std::uint16_t> cases[] = {
        {&AirbrushInkGray, 0}, {&AirbrushInkColor, 0}, {&HighlightInk, 0},
        {&HighlightInkColor, 0}, {&LightenInkGray, 0}, {&DarkenInkGray, 0},
        {&LightenInkColor, kInkHsbRegion}, {&DarkenInkColor, kInkHsbRegion},
    };
    for (const auto& [ink, flags] : cases) {
        BrushParams b;
        std::uint16_t got = 0xFFFF;
        EXPECT_EQ(ink->prepare(&b, &got), 0);
        EXPECT_EQ(got, flags);
    }
}

}  // namespace

}  // namespace build_up_inks_test
