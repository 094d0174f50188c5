/*
 * Runs the pixel routines for tone changes on plain byte buffers, with no image record or view
 * involved. Neutral settings go through the HSB, chroma and ink routines and must return identical
 * bytes, so any rounding loss in a colour conversion shows up. Real changes then check the two
 * things that must hold still, greys under a chroma gain and pixels with mask 0, while a selected
 * colour moves.
 */
#include "operations/tone_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "store/color_space.h"
#include "store/separation.h"

namespace {

using Table = std::array<std::uint8_t, 256>;

Table Identity()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return t;
}

// RGB pixels over the colour cube in steps of 5, the corners and the greys
// among them, behind a mask byte each.
std::vector<std::uint8_t> CubePixels()
{
    std::vector<std::uint8_t> p;
    // 255 is 51 times 5, so each channel takes 52 values with both ends included, 140608 pixels in
    // all.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5)
                p.insert(p.end(), {255, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(b)});
    return p;
}

TEST(TonePixels, NeutralStepsKeepEveryPixel)
{
    const Table id = Identity();
    const std::vector<std::uint8_t> original = CubePixels();
    const std::size_t count = original.size() / 4;

    std::vector<std::uint8_t> p = original;
    HsbThroughTables(p.data() + 1, count, 4, p.data(), id.data(), id.data(), id.data());
    EXPECT_EQ(p, original) << "identity hue, saturation and brightness";

    // This works on the buffer the HSB step left, so a failure above can repeat here. 256 is a
    // gain of one.
    ScaleChroma(p.data() + 1, count, 4, p.data(), 256, 256);
    EXPECT_EQ(p, original) << "unit chroma gains";

    std::vector<std::uint8_t> ink(count * 5);
    SeparateRow(count, 4, original.data(), 5, ink.data(), true);
    const std::vector<std::uint8_t> inks = ink;
    InkThroughRgb(ink.data(), count, 5, true, [](std::uint8_t*, std::size_t, std::ptrdiff_t) {});
    EXPECT_EQ(ink, inks) << "inks through an RGB step that changes nothing";
}

// A grey has no chroma: a saturation gain keeps its level exactly, while
// the colours move.
TEST(TonePixels, ChromaGainsKeepGreysAndMoveColours)
{
    std::vector<std::uint8_t> p;
    for (int v = 0; v < 256; ++v)
        p.insert(p.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)});
    p.insert(p.end(), {200, 40, 40});
    const std::vector<std::uint8_t> original = p;
    // 384 is 1.5 times the unit gain of 256. The null mask pointer means that no pixel is held
    // back.
    ScaleChroma(p.data(), p.size() / 3, 3, nullptr, 384, 384);
    EXPECT_TRUE(std::equal(p.begin(), p.end() - 3, original.begin()));
    EXPECT_NE(p.back(), original.back()) << "the red moved";
}

// Pixels whose mask byte is 0 are left alone; the others take the tables.
TEST(TonePixels, HueTablesSkipUnselectedPixels)
{
    const Table id = Identity();
    Table shift{};
    // The modulo keeps every shifted hue below kHueRange.
    for (int i = 0; i < 256; ++i)
        shift[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i + 84) % kHueRange);
    std::vector<std::uint8_t> p = {0, 200, 30, 30, 255, 200, 30, 30};
    HsbThroughTables(p.data() + 1, 2, 4, p.data(), shift.data(), id.data(), id.data());
    EXPECT_EQ((std::vector<std::uint8_t>(p.begin(), p.begin() + 4)), (std::vector<std::uint8_t>{0, 200, 30, 30}));
    // Bytes 5 and 6 are the red and green of the second pixel, 200 and 30 before the shift.
    EXPECT_GT(p[6], p[5]) << "red turned green: " << int(p[5]) << "," << int(p[6]) << "," << int(p[7]);
}

}  // namespace
