/*
 * Checks the brush inks by painting a small dab into a byte buffer and comparing the pixels with
 * hand-worked numbers or with a small model. Dab supplies the buffer, the mask and the brush; its
 * Run calls an ink's row callback directly, so prepare is exercised apart from it. The colorize
 * and eraser tests depend on state that outlives a single call, the ink's table and the global
 * options, and their fixtures put that state back after each test.
 */
#include "paint/paint_inks.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/option_record.h"
#include "platform/memory_block.h"
#include "store/color_space.h"

namespace paint_inks_test {

namespace {

// A dab of 2 x 2 pixels inside a buffer with a border of one pixel, so that
// the ink must honour the stride and leave the border alone.
struct Dab {
    int channels;
    std::vector<std::uint8_t> bytes;  // 4 x 4 pixels
    // One weight per dab pixel, row by row. The constructor writes only as many as it is given, so
    // pass four. brush.tip points into this array, so a copied Dab would go on reading the mask of
    // the one it was copied from.
    std::uint8_t mask[4];
    BrushParams brush;

    Dab(int channels_, std::uint8_t fill, std::initializer_list<std::uint8_t> weights) : channels(channels_)
    {
        bytes.assign(static_cast<std::size_t>(16 * channels), fill);
        int i = 0;
        for (std::uint8_t w : weights)
            mask[i++] = w;
        brush.width = 2;
        brush.height = 2;
        brush.tip = mask;
        // PaintInkColor serves both three-byte and four-byte pixels, and this bit is the only
        // thing in the brush that tells them apart here.
        brush.modeBits = channels == 4 ? kModeFourChannels : 0;
    }
    // Indexes the whole 4 x 4 buffer, not the dab: with three channels At(1, 1) is byte (4 + 1) *
    // 3 = 15, where the dab begins.
    std::uint8_t* At(int x, int y) { return &bytes[static_cast<std::size_t>((y * 4 + x) * channels)]; }
    void Run(const InkCallbackSet& ink)
    {
        // The stride spans a full buffer row, 12 bytes for three channels, although the dab is
        // only two pixels wide.
        ink.row(&brush, At(1, 1), nullptr, static_cast<std::int16_t>(4 * channels), 10, 10);
    }
    // Every byte outside the dab still holds fill.
    bool BorderIntact(std::uint8_t fill)
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if (x == 0 || y == 0 || x == 3 || y == 3)
                    for (int c = 0; c < channels; ++c)
                        if (At(x, y)[c] != fill)
                            return false;
        return true;
    }
};

TEST(PaintInks, PrepareAsksForNothing)
{
    for (const InkCallbackSet* ink : {&PaintInkGray, &PaintInkColor, &PaintInkBurn, &PaintInkAdd}) {
        // Starts with every bit set, so a prepare that returned 0 without writing the flags would
        // be caught.
        std::uint16_t flags = 0xFFFF;
        BrushParams b;
        EXPECT_EQ(ink->prepare(&b, &flags), 0);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(ink->firstDab, ink->row);
    }
}

TEST(PaintInks, PaintBlendsEachChannelTowardTheColour)
{
    struct Case {
        int channels;
        std::uint8_t fill;
        std::uint8_t colour[4];
        std::uint8_t weights[4];
        std::vector<std::vector<std::uint8_t>> expected;  // the four dab pixels
    };
    // A channel moves by (colour - pixel) * (weight + 1) >> 8, so weight 255 reaches the colour
    // exactly; from 100 toward 255 at weight 127 the step is 155 * 128 >> 8 = 77, giving 177. The
    // shift rounds down for negative steps too: from 100 toward 0 at weight 1, -200 >> 8 = -1
    // gives 99. Weight 0 has to be skipped rather than computed, since -255 >> 8 = -1 would turn
    // 255 into 254.
    const Case cases[] = {
        {1, 0, {255, 0, 0, 0}, {255, 127, 1, 0}, {{255}, {127}, {1}, {0}}},  // 510 >> 8 = 1
        {1, 255, {0, 0, 0, 0}, {255, 127, 1, 0}, {{0}, {127}, {253}, {255}}},  // -510 >> 8 = -2
        {3, 100, {0, 255, 100, 7}, {255, 127, 0, 1},
         {{0, 255, 100}, {50, 177, 100}, {100, 100, 100}, {99, 101, 100}}},
        {4, 100, {0, 255, 100, 200}, {255, 127, 0, 1},
         {{0, 255, 100, 200}, {50, 177, 100, 150}, {100, 100, 100, 100}, {99, 101, 100, 100}}},
    };
    for (const Case& c : cases) {
        Dab d(c.channels, c.fill, {c.weights[0], c.weights[1], c.weights[2], c.weights[3]});
        std::copy(c.colour, c.colour + 4, d.brush.colour);
        d.Run(c.channels == 1 ? PaintInkGray : PaintInkColor);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::vector<std::uint8_t>(d.At(1 + i % 2, 1 + i / 2), d.At(1 + i % 2, 1 + i / 2) + c.channels),
                      c.expected[i])
                << "channels " << c.channels << " pixel " << i;
        EXPECT_TRUE(d.BorderIntact(c.fill));
    }
}

TEST(PaintInks, BurnDarkensAtMostHalfwayAndNeverLightens)
{
    struct Case {
        std::uint8_t pixel, colour;
        // Acts as a channel level and is not scaled as a percentage: a floor of 50 stops a pixel
        // of 200 at (200 + 50) / 2 = 125.
        std::int16_t floor;
        int weight;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {200, 255, 0, 255, 200},  // white burns nothing
        {0, 255, 0, 255, 0},
        {200, 0, 0, 255, 100},    // black at full weight: half way to 0
        {200, 100, 50, 255, 125}, // held up by the floor 50: (200 + 50) / 2
        {30, 200, 100, 255, 30},  // a floor above the pixel never raises it
        {200, 0, 0, 0, 200},      // unmasked
        {200, 0, 0, 1, 199},      // (200 + 198) / 2
    };
    for (const Case& c : cases) {
        Dab d(3, c.pixel, {static_cast<std::uint8_t>(c.weight), 0, 0, 0});
        d.brush.colour[0] = d.brush.colour[1] = d.brush.colour[2] = c.colour;
        d.brush.floorPercent = c.floor;
        d.Run(PaintInkBurn);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(d.At(1, 1)[k], c.expected) << int(c.pixel) << " under " << int(c.colour);
        EXPECT_EQ(d.At(2, 1)[0], c.pixel);
    }
}

TEST(PaintInks, AddBrightensByAThirdOfTheColourAndStopsAtWhite)
{
    Dab d(4, 250, {255, 127, 0, 0});
    // The thirds are 85, 10, 1 and 30. Added to 250 at full weight, the first, second and last
    // would pass 255 and are held there, while the third gives 251.
    const std::uint8_t colour[4] = {255, 30, 3, 90};
    std::copy(colour, colour + 4, d.brush.colour);
    d.Run(PaintInkAdd);
    EXPECT_EQ(std::vector<std::uint8_t>(d.At(1, 1), d.At(1, 1) + 4), (std::vector<std::uint8_t>{255, 255, 251, 255}));
    Dab e(3, 10, {127, 0, 0, 0});
    std::copy(colour, colour + 4, e.brush.colour);
    e.Run(PaintInkAdd);
    // w = 127: 85 x 128 / 256 = 42; 10 x 128 / 256 = 5; 1 x 128 / 256 = 0.
    EXPECT_EQ(std::vector<std::uint8_t>(e.At(1, 1), e.At(1, 1) + 3), (std::vector<std::uint8_t>{52, 15, 10}));
    EXPECT_TRUE(e.BorderIntact(10)) << "three-byte pixels never touch a fourth byte";
    // Each pass adds 42 to the first channel's 52, which passes 255 on the fifth; the remaining
    // passes prove that it stays there and does not wrap round.
    for (int i = 0; i < 40; ++i)
        e.Run(PaintInkAdd);
    EXPECT_EQ(e.At(1, 1)[0], 255);
}

class ColorizeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The ink keeps its table between calls, so it is released here, and the forced allocation
        // failure is switched off before another test asks for memory.
        ColorizeInk.release();
        BlockFailAfter(0);
    }
};

TEST_F(ColorizeTest, KeepsLumaTakesTheChromaAndIsIdempotent)
{
    BrushParams prep;
    std::uint16_t flags = 0;
    ASSERT_EQ(ColorizeInk.prepare(&prep, &flags), 0);
    EXPECT_EQ(flags, kInkLumaChroma);
    // Weights 255, 1 and 200 must colour a pixel equally: the mask decides whether it is coloured,
    // not how strongly. The third pixel has weight 0 and must stay as it was.
    Dab d(3, 0, {255, 1, 0, 200});
    // Luma and chroma pixels of different lumas.
    const std::uint8_t pixels[4][3] = {{20, 128, 128}, {128, 90, 200}, {240, 10, 10}, {77, 128, 128}};
    for (int i = 0; i < 4; ++i)
        std::copy(pixels[i], pixels[i] + 3, d.At(1 + i % 2, 1 + i / 2));
    d.brush.colour[0] = 0;
    d.brush.colour[1] = 200;
    d.brush.colour[2] = 60;
    // Run calls only row, and prepare was given a different BrushParams, so the row callback
    // itself has to build the table for this colour.
    d.Run(ColorizeInk);
    std::vector<std::uint8_t> table(kColorizeTableBytes);
    BuildChromaLimitTable(table.data(), 200, 60, 256, 256);
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* p = d.At(1 + i % 2, 1 + i / 2);
        if (i == 2) {
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + 3), std::vector<std::uint8_t>(pixels[i], pixels[i] + 3));
            continue;
        }
        EXPECT_EQ(p[0], pixels[i][0]) << "luma kept, whatever the weight";
        // The table holds three bytes per luma value, so a pixel of luma 20 becomes bytes 60 to
        // 62. The first of them is the luma again, which is why a second run finds the same entry
        // and changes nothing.
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 3),
                  std::vector<std::uint8_t>(&table[pixels[i][0] * 3], &table[pixels[i][0] * 3] + 3));
    }
    const std::vector<std::uint8_t> once = d.bytes;
    d.Run(ColorizeInk);
    EXPECT_EQ(d.bytes, once);
    // Another colour rebuilds the table.
    d.brush.colour[1] = 40;
    d.Run(ColorizeInk);
    BuildChromaLimitTable(table.data(), 40, 60, 256, 256);
    EXPECT_EQ(std::vector<std::uint8_t>(d.At(1, 1), d.At(1, 1) + 3),
              std::vector<std::uint8_t>(&table[20 * 3], &table[20 * 3] + 3));
}

TEST_F(ColorizeTest, WithoutItsTableItPaintsNothing)
{
    ColorizeInk.release();
    // Makes the next allocation fail. The release comes first because prepare could otherwise find
    // a table already in place and never ask for memory.
    BlockFailAfter(1);
    BrushParams prep;
    std::uint16_t flags = 0;
    EXPECT_EQ(ColorizeInk.prepare(&prep, &flags), -1);
    BlockFailAfter(0);
    Dab d(3, 90, {255, 255, 255, 255});
    d.brush.colour[1] = 200;
    // The failed prepare leaves row without a table. Every weight is 255, so a write to the dab
    // would show in the 48 bytes.
    d.Run(ColorizeInk);
    EXPECT_EQ(d.bytes, std::vector<std::uint8_t>(48, 90));
}

class ColorEraserTest : public ::testing::Test {
protected:
    void SetUp() override { OptionsInitDefaults(); }
    void TearDown() override { OptionsInitDefaults(); }
    // Takes 0 to 255; a larger value would spill into the bits above the field. For 5 the field
    // holds 5 << 11 = 0x2800, and every bit around it is 1.
    static void Tolerance(int t)
    {
        OptionRecord* o = OptionsGet();
        // Only bits 11..18 are the tolerance; the others must not leak into it.
        o->colorEraserOptions = 0xFFF807FFu | (static_cast<std::uint32_t>(t) << kColorEraserToleranceShift);
    }
};

// Pixels whose every channel lies within the tolerance of the foreground
// take the background; the model is the definition, pixel by pixel.
TEST_F(ColorEraserTest, ColourPixelsNearTheForegroundTakeTheBackground)
{
    const std::uint8_t rgbFore[4] = {100, 150, 200, 0};
    const std::uint8_t rgbBack[4] = {1, 2, 3, 0};
    const std::uint8_t inkFore[4] = {10, 20, 30, 40};
    const std::uint8_t inkBack[4] = {250, 240, 230, 220};
    OptionsSetForeColor(std::span<const std::uint8_t, 4>(rgbFore, 4));
    OptionsSetBackColor(std::span<const std::uint8_t, 4>(rgbBack, 4));
    // The four-channel pass compares and paints with the colours given to these two setters, the
    // three-channel pass with the pair above. All the values differ between the pairs, so a mix-up
    // shows.
    OptionsSetForeHsb(std::span<const std::uint8_t, 4>(inkFore, 4));
    OptionsSetBackHsb(std::span<const std::uint8_t, 4>(inkBack, 4));
    for (int channels : {3, 4}) {
        const std::uint8_t* fore = channels == 4 ? inkFore : rgbFore;
        const std::uint8_t* back = channels == 4 ? inkBack : rgbBack;
        for (int t : {0, 5, 60, 255}) {
            Tolerance(t);
            // Four pixels: exact, 5 off in the last channel, 6 off in the first, far.
            Dab d(channels, 0, {255, 255, 255, 1});
            // The last channel always takes column 3, so column 2 is left out when there are three
            // channels. Tolerance 0 then admits the first pixel alone, 5 also the second, 60 also
            // the third, and 255 all four.
            const int offsets[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 5}, {-6, 0, 0, 0}, {90, -90, 40, -40}};
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < channels; ++k)
                    d.At(1 + i % 2, 1 + i / 2)[k] =
                        static_cast<std::uint8_t>(std::clamp(fore[k] + offsets[i][k == channels - 1 ? 3 : k], 0, 255));
            // Worked out before Run, because the ink overwrites the pixels these values are
            // derived from.
            std::vector<std::vector<std::uint8_t>> want(4);
            for (int i = 0; i < 4; ++i) {
                const std::uint8_t* p = d.At(1 + i % 2, 1 + i / 2);
                bool within = true;
                for (int k = 0; k < channels; ++k)
                    within = within && p[k] >= std::max(fore[k] - t, 0) && p[k] <= std::min(fore[k] + t, 255);
                want[static_cast<std::size_t>(i)] = within ? std::vector<std::uint8_t>(back, back + channels)
                                                           : std::vector<std::uint8_t>(p, p + channels);
            }
            d.Run(ColorEraserInkColor);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(std::vector<std::uint8_t>(d.At(1 + i % 2, 1 + i / 2), d.At(1 + i % 2, 1 + i / 2) + channels),
                          want[static_cast<std::size_t>(i)])
                    << channels << " channels, tolerance " << t << ", pixel " << i;
            // The border holds 0 and no background channel does, so at tolerance 255 a write
            // outside the dab would be seen.
            EXPECT_TRUE(d.BorderIntact(0));
        }
    }
    // Tolerance 0 replaces the exact match only; 255 every masked pixel.
    Tolerance(255);
    Dab all(3, 77, {255, 1, 0, 9});
    all.Run(ColorEraserInkColor);
    EXPECT_EQ(all.At(1, 1)[0], 1);
    EXPECT_EQ(all.At(2, 1)[0], 1);
    EXPECT_EQ(all.At(1, 2)[0], 77) << "unmasked";
}

TEST_F(ColorEraserTest, TheGreyFormIgnoresTheMask)
{
    OptionsSetForeGray(50);
    OptionsSetBackGray(222);
    Tolerance(10);
    Dab d(1, 0, {0, 0, 0, 0});
    // Foreground 50 with tolerance 10 accepts 40 to 60, both ends included: 50 and 40 are
    // replaced, 61 and 39 stay, although all four weights are 0.
    const std::uint8_t pixels[4] = {50, 40, 61, 39};
    for (int i = 0; i < 4; ++i)
        d.At(1 + i % 2, 1 + i / 2)[0] = pixels[i];
    d.Run(ColorEraserInkGray);
    EXPECT_EQ(d.At(1, 1)[0], 222);
    EXPECT_EQ(d.At(2, 1)[0], 222);
    EXPECT_EQ(d.At(1, 2)[0], 61);
    EXPECT_EQ(d.At(2, 2)[0], 39);
    EXPECT_TRUE(d.BorderIntact(0));
}

}  // namespace

}  // namespace paint_inks_test
