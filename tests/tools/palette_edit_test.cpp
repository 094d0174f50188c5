/*
 * Checks the arithmetic behind palette editing on plain byte lists, with no window or image
 * involved. Adjustments go through a 256-entry brightness and contrast table and then a tint. A
 * blend fills the entries between two indexes, and the field functions turn pixel positions into
 * component values and paint a picture of two free components. Most expectations are exact,
 * because rounding differs from function to function. The lists hold four bytes an entry, and the
 * tests also follow the fourth, spare byte.
 */
#include "tools/palette_edit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace palette_edit_test {

namespace {

using Entry = std::array<std::uint8_t, 4>;

// Lays the entries end to end in the flat form that the functions under test take.
std::vector<std::uint8_t> ListOf(std::initializer_list<Entry> entries)
{
    std::vector<std::uint8_t> out;
    for (const Entry& e : entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Reads entry i back from the flat list. The index is not checked, so it must lie inside the list.
Entry At(const std::vector<std::uint8_t>& list, int i)
{
    const std::size_t k = static_cast<std::size_t>(i) * kPaletteEntryBytes;
    return Entry{list[k], list[k + 1], list[k + 2], list[k + 3]};
}

TEST(PaletteAdjustTest, TableClipsStretchesSqueezesAndShifts)
{
    // Contrast 100 sends levels up to 100 to 0 and levels from 155 to 255, spreading what lies
    // between. Contrast -100 does the reverse and squeezes 0..255 into 100..155. Brightness shifts
    // the result, so 0 becomes 100 and then 110 with brightness 10. Values are held to 0..255.
    const struct {
        int brightness, contrast, level, want;
    } cases[] = {
        {0, 0, 0, 0},       {0, 0, 1, 1},       {0, 0, 77, 77},      {0, 0, 128, 128},   {0, 0, 255, 255},
        {20, 0, 10, 30},    {20, 0, 250, 255},  {-30, 0, 20, 0},     {-30, 0, 200, 170},
        {0, 100, 50, 0},    {0, 100, 100, 0},   {0, 100, 128, 128},  {0, 100, 155, 255}, {0, 100, 230, 255},
        {0, -100, 0, 100},  {0, -100, 255, 155}, {0, -100, 128, 128},
        {10, -100, 0, 110}, {10, 100, 155, 255},
    };
    for (const auto& c : cases) {
        std::uint8_t table[256];
        PaletteAdjustTable(c.brightness, c.contrast, table);
        EXPECT_EQ(table[c.level], c.want) << "brightness " << c.brightness << " contrast " << c.contrast << " level "
                                          << c.level;
    }
    // A stretch keeps the order of the levels.
    std::uint8_t table[256];
    PaletteAdjustTable(0, 60, table);
    // Equal neighbours are allowed, because clipped levels at either end share one value.
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(table[i - 1], table[i]) << i;
}

TEST(PaletteAdjustTest, AllZeroGivesTheEntriesBackWithTheirSpareBytes)
{
    const std::vector<std::uint8_t> initial = ListOf({{0, 0, 0, 7}, {12, 200, 99, 1}, {255, 255, 255, 0}});
    // The 0xAA fill makes a byte that was never written show up in the comparison. The hue of 240
    // must have no effect while the tint amount is 0.
    std::vector<std::uint8_t> out(initial.size(), 0xAA);
    PaletteAdjustCompute(initial.data(), out.data(), 3, PaletteAdjustValues{0, 0, 240, 0});
    EXPECT_EQ(out, initial);
}

TEST(PaletteAdjustTest, TintPushesTowardTheHueCappedAndRescaled)
{
    // The push is 170 at full amount and is held to 85 above the brightest component. For (200,
    // 200, 200) red would reach 285, so all three are scaled by 255/285 and 200 becomes 178. At
    // amount 25 the push is 42, which takes green from 20 to 62 without reaching the limit.
    const struct {
        int hue, amount;
        Entry in, want;
    } cases[] = {
        // Red at full amount: +170 on red, held to the brightest + 85.
        {0, 100, {100, 100, 100, 0}, {185, 100, 100, 0}},
        // Past 255 the three are scaled so that the largest is 255.
        {0, 100, {200, 200, 200, 0}, {255, 178, 178, 0}},
        // A negative amount tints toward the opposite hue (cyan).
        {0, -50, {100, 100, 100, 0}, {100, 184, 184, 0}},
        // Green at a quarter: +42 on green.
        {120, 25, {10, 20, 30, 0}, {10, 62, 30, 0}},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> in = ListOf({c.in});
        std::vector<std::uint8_t> out(4, 0);
        PaletteAdjustCompute(in.data(), out.data(), 1, PaletteAdjustValues{0, 0, c.hue, c.amount});
        EXPECT_EQ(At(out, 0), c.want) << "hue " << c.hue << " amount " << c.amount;
    }
    // From 180 on, the opposite of a negative amount wraps round the circle.
    const std::vector<std::uint8_t> in = ListOf({{100, 100, 100, 3}});
    std::vector<std::uint8_t> wrapped(4, 0), direct(4, 0);
    // Hue 180 at -50 must equal hue 360 at +50, that is, a push toward red with the angle written
    // as 360 and not 0.
    PaletteAdjustCompute(in.data(), wrapped.data(), 1, PaletteAdjustValues{0, 0, 180, -50});
    PaletteAdjustCompute(in.data(), direct.data(), 1, PaletteAdjustValues{0, 0, 360, 50});
    EXPECT_EQ(wrapped, direct);
    EXPECT_GE(wrapped[0], 180) << "toward red";
    EXPECT_EQ(wrapped[3], 3);
}

TEST(PaletteAdjustTest, BrightnessAndTintComeAfterTheTable)
{
    const std::vector<std::uint8_t> in = ListOf({{50, 60, 70, 0}});
    std::vector<std::uint8_t> out(4, 0);
    PaletteAdjustCompute(in.data(), out.data(), 1, PaletteAdjustValues{20, 0, 0, 100});
    // 70, 80, 90 first; red + 170 held at 90 + 85.
    EXPECT_EQ(At(out, 0), (Entry{175, 80, 90, 0}));
}

TEST(PaletteAdjustTest, OppositeHue)
{
    // Hues below 180 gain 180 and hues from 180 on lose it, so 179 gives 359 and 180 gives 0. The
    // result therefore stays within 0..359.
    const std::array<std::array<int, 2>, 5> cases{{{0, 180}, {90, 270}, {179, 359}, {180, 0}, {360, 180}}};
    for (const auto& c : cases)
        EXPECT_EQ(PaletteOppositeHue(c[0]), c[1]) << c[0];
}

TEST(PaletteBlendTest, FillsStrictlyBetweenWithTheNPlusOneDivisor)
{
    // Every byte starts as 9, so untouched entries and kept spare bytes can be recognised.
    std::vector<std::uint8_t> list(20 * kPaletteEntryBytes, 9);
    const std::uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    // The start may lie above the end: the lower index takes its own colour.
    for (const bool reversed : {false, true}) {
        std::vector<std::uint8_t> l = list;
        // Indexes and colours are swapped together, so each end keeps its own colour and both
        // calls must give the same list.
        if (reversed)
            PaletteRemapBlend(l.data(), 20, 14, 10, white, black);
        else
            PaletteRemapBlend(l.data(), 20, 10, 14, black, white);
        // The indexes are 4 apart and the divisor is 5, so a step is 255 / 5 = 51. Entry 13 is
        // therefore 153, and the last step up to white is twice as large.
        EXPECT_EQ(At(l, 11), (Entry{51, 51, 51, 9})) << reversed;
        EXPECT_EQ(At(l, 12), (Entry{102, 102, 102, 9})) << reversed;
        EXPECT_EQ(At(l, 13), (Entry{153, 153, 153, 9})) << reversed;
        // The ends and everything outside stay.
        EXPECT_EQ(At(l, 10), (Entry{9, 9, 9, 9}));
        EXPECT_EQ(At(l, 14), (Entry{9, 9, 9, 9}));
        EXPECT_EQ(At(l, 9), (Entry{9, 9, 9, 9}));
        EXPECT_EQ(At(l, 15), (Entry{9, 9, 9, 9}));
    }
    // Falling components truncate toward the lower colour's side of zero.
    std::vector<std::uint8_t> l = list;
    const std::uint8_t a[3] = {200, 0, 10}, b[3] = {0, 100, 13};
    // The divisor is 3 with one entry to fill. 200 falling to 0 gives 133.3 and is stored as 133,
    // 0 rising to 100 gives 33, and 10 rising to 13 gives 11.
    PaletteRemapBlend(l.data(), 20, 0, 2, a, b);
    EXPECT_EQ(At(l, 1), (Entry{133, 33, 11, 9}));
}

TEST(PaletteBlendTest, NeighboursSameEntryAndOutsideIndexesChangeNothing)
{
    const std::vector<std::uint8_t> list(8 * kPaletteEntryBytes, 9);
    const std::uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    // Neighbours and equal indexes have nothing between them. In an 8-entry list index 8 is
    // already outside, and one bad index cancels the whole blend instead of cutting it to the
    // list.
    const std::array<std::array<int, 2>, 5> cases{{{3, 4}, {4, 4}, {-1, 5}, {2, 8}, {8, 100}}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> l = list;
        PaletteRemapBlend(l.data(), 8, c[0], c[1], black, white);
        EXPECT_EQ(l, list) << c[0] << ".." << c[1];
    }
}

TEST(PaletteFieldTest, PointsMapToValuesWithExactEnds)
{
    // The last pixel, extent - 1, maps to the end value, and results are rounded: 50 of 101 over
    // 0..255 is 127.5 and gives 128. Offsets outside the field are held to its ends. An extent of
    // 1 has no distance to divide by and gives the start value.
    const struct {
        int offset, extent, from, to, want;
    } cases[] = {
        {0, 101, 0, 255, 0},    {100, 101, 0, 255, 255}, {50, 101, 0, 255, 128}, {-5, 101, 0, 255, 0},
        {400, 101, 0, 255, 255}, {0, 101, 100, 0, 100},  {100, 101, 100, 0, 0},  {25, 101, 100, 0, 75},
        {1, 50, 0, 360, 7},     {0, 1, 5, 9, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaletteFieldValueAt(c.offset, c.extent, c.from, c.to), c.want)
            << c.offset << " of " << c.extent << " over " << c.from << ".." << c.to;
    // Where the range is wider than the field, every pixel maps back to itself.
    for (int x = 0; x < 120; ++x)
        EXPECT_EQ(PaletteFieldOffsetOf(PaletteFieldValueAt(x, 120, 255, 0), 120, 255, 0), x) << x;
    EXPECT_EQ(PaletteFieldOffsetOf(0, 120, 0, 255), 0);
    EXPECT_EQ(PaletteFieldOffsetOf(255, 120, 0, 255), 119);
}

TEST(PaletteFieldTest, FieldShowsTheFreeComponentsAcrossAndDown)
{
    constexpr int kW = 11, kH = 6;
    // A pixel is stored as 255 followed by red, green and blue. The component that runs down has
    // its top value in the first row and 0 in the last. The two free components are passed in as
    // 1, which must not show in any corner.
    const struct {
        PaletteModel model;
        int fixed;
        std::array<int, 3> values;
        Entry topLeft, topRight, bottomLeft;
    } cases[] = {
        // Red fixed: green across, blue down.
        {PaletteModel::kRgb, 0, {40, 1, 1}, {255, 40, 0, 255}, {255, 40, 255, 255}, {255, 40, 0, 0}},
        // Green fixed: red across, blue down.
        {PaletteModel::kRgb, 1, {1, 90, 1}, {255, 0, 90, 255}, {255, 255, 90, 255}, {255, 0, 90, 0}},
        // Blue fixed: red across, green down.
        {PaletteModel::kRgb, 2, {1, 1, 7}, {255, 0, 255, 7}, {255, 255, 255, 7}, {255, 0, 0, 7}},
        // Hue fixed at green: saturation across, brightness down.
        {PaletteModel::kHsb, 0, {120, 1, 1}, {255, 255, 255, 255}, {255, 0, 255, 0}, {255, 0, 0, 0}},
        // Cyan fixed full: magenta across, yellow down.
        {PaletteModel::kCmy, 0, {255, 1, 1}, {255, 0, 255, 0}, {255, 0, 0, 0}, {255, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> px(kW * kH * 4, 1);
        PaletteFillField(px, kW, kH, c.model, c.fixed, c.values.data());
        auto pixel = [&](int x, int y) {
            // Rows follow each other without padding, so pixel (x, y) starts at (y * kW + x) * 4.
            const std::size_t k = (static_cast<std::size_t>(y) * kW + x) * 4;
            return Entry{px[k], px[k + 1], px[k + 2], px[k + 3]};
        };
        const int model = static_cast<int>(c.model);
        EXPECT_EQ(pixel(0, 0), c.topLeft) << model << " fixed " << c.fixed;
        EXPECT_EQ(pixel(kW - 1, 0), c.topRight) << model << " fixed " << c.fixed;
        EXPECT_EQ(pixel(0, kH - 1), c.bottomLeft) << model << " fixed " << c.fixed;
    }
    // Halfway across the green ramp of the red field: 127 (truncated).
    std::vector<std::uint8_t> px(kW * kH * 4, 1);
    const int values[3] = {0, 0, 0};
    PaletteFillField(px, kW, kH, PaletteModel::kRgb, 0, values);
    // Byte 22 is the green of pixel 5 in the first row. Here 127.5 is cut to 127, whereas
    // PaletteFieldValueAt rounds the same position up.
    EXPECT_EQ(px[5 * 4 + 2], 127);
}

TEST(PaletteFieldTest, ModelsConvertBothWays)
{
    const std::uint8_t rgb[3] = {255, 0, 0};
    int v[3];
    PaletteRgbToModel(PaletteModel::kHsb, rgb, v);
    EXPECT_EQ((std::array<int, 3>{v[0], v[1], v[2]}), (std::array<int, 3>{0, 100, 100}));
    PaletteRgbToModel(PaletteModel::kCmy, rgb, v);
    EXPECT_EQ((std::array<int, 3>{v[0], v[1], v[2]}), (std::array<int, 3>{0, 255, 255}));
    std::uint8_t back[3];
    // Uses the CMY values still in v from the call before, so this is a round trip back to pure
    // red.
    PaletteModelToRgb(PaletteModel::kCmy, v, back);
    EXPECT_EQ((std::array<int, 3>{back[0], back[1], back[2]}), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(PaletteComponentTop(PaletteModel::kHsb, 0), 360);
    EXPECT_EQ(PaletteComponentTop(PaletteModel::kHsb, 2), 100);
    EXPECT_EQ(PaletteComponentTop(PaletteModel::kCmy, 1), 255);
}

}  // namespace

}  // namespace palette_edit_test
