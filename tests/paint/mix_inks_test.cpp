/*
 * Runs the ink callback sets MixInkGray, for one byte per pixel, and MixInkColor, for three or
 * four, over a small dab and compares the painted bytes with results worked out here. A stroke
 * goes through First, which meets the pixels under the click, then Row for a dab, then end(). What
 * smudge and the tone mode keep between those calls is built in First, so Row only makes sense
 * after it. The random cursor is shared state too, and the swap test sets it by hand to make its
 * draws repeatable.
 */
#include "paint/mix_inks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/memory_block.h"
#include "tests/paint/support/ink_model.h"

namespace mix_inks_test {

namespace {

using inktest::Dab;
using inktest::ModelBlend;
using inktest::ModelRandom;

class MixInks : public ::testing::Test {
protected:
    void SetUp() override
    {
        InkResetForTests();
        // Counted after the reset, so that TearDown compares against the state the test really
        // started from.
        blocksAtStart = BlockCount();
    }
    void TearDown() override
    {
        // Ends the stroke for tests that do not do so themselves. For the others this is a second
        // end(), which must leave the block count alone.
        MixInkColor.end();
        EXPECT_EQ(BlockCount(), blocksAtStart) << "the work block goes with the stroke";
        InkResetForTests();
    }
    std::size_t blocksAtStart = 0;
};

TEST_F(MixInks, SourceIsReadOnlyInTheToneMode)
{
    for (std::int16_t mode : {0, 1, 2, 3, 4, 5, 6}) {
        BrushParams b;
        b.blendMode = mode;
        // Every bit starts set, so a prepare that only adds its flag, or leaves the word
        // untouched, fails the exact comparison below.
        std::uint16_t flags = 0xFFFF;
        EXPECT_EQ(MixInkGray.prepare(&b, &flags), 0);
        EXPECT_EQ(flags, mode == kBlendToneTable ? kInkReadsSource : 0) << mode;
    }
}

TEST_F(MixInks, SmudgeDragsThePreviousDabAlong)
{
    for (int bytes : {1, 3, 4}) {
        const InkCallbackSet& ink = bytes == 1 ? MixInkGray : MixInkColor;
        Dab d(5, 4, bytes, 1);
        d.brush.blendMode = kBlendSmudge;
        d.Scatter(11u * static_cast<std::uint32_t>(bytes));
        // First has to keep these bytes for itself, because the dab is overwritten before Row uses
        // them.
        const std::vector<std::uint8_t> pressed = d.dst;
        d.First(ink);
        EXPECT_EQ(d.dst, pressed) << "the click itself paints nothing";
        // The next dab lands on other pixels: each masked byte blends toward
        // the byte at the same place under the previous dab.
        d.Scatter(12u * static_cast<std::uint32_t>(bytes));
        // Starts as a copy of the new pixels, so a place with mask 0 is expected to stay as it is.
        // It must be built before Row paints over d.dst.
        std::vector<std::uint8_t> want = d.dst;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                if (const int w = d.M(x, y))
                    for (int k = 0; k < bytes; ++k)
                        want[d.Index(x, y, k)] = ModelBlend(d.D(x, y, k), pressed[d.Index(x, y, k)], w);
        d.Row(ink);
        EXPECT_EQ(d.dst, want) << bytes << " bytes";
        // And the dab just painted is what the following one drags.
        const std::vector<std::uint8_t> painted = d.dst;
        // With a full mask over zeroed pixels, Row should give back exactly the bytes it was
        // dragging. The check covers places the first mask left out as well, so the kept dab must
        // hold whole pixels, not just the painted ones.
        std::fill(d.mask.begin(), d.mask.end(), 255);
        std::fill(d.dst.begin(), d.dst.end(), 0);
        d.Row(ink);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(d.D(x, y, bytes - 1), painted[d.Index(x, y, bytes - 1)]);
        ink.end();
    }
}

TEST_F(MixInks, PixelSwapExchangesPixelsInsideTheTipOnly)
{
    for (int bytes : {1, 3, 4}) {
        const InkCallbackSet& ink = bytes == 1 ? MixInkGray : MixInkColor;
        Dab d(6, 5, bytes);
        d.brush.blendMode = kBlendPixelSwap;
        d.Scatter(21u + static_cast<std::uint32_t>(bytes));
        // The model: two bytes per masked pixel, column then row.
        std::vector<std::uint8_t> want = d.dst;
        // Starts at the same cursor as the InkSetRandomCursor(3) below; the two must be changed
        // together.
        ModelRandom rnd{3};
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // An unmasked pixel draws no random numbers. Drawing before this test would shift
                // the partner of each later pixel.
                if (!d.M(x, y))
                    continue;
                // Both numbers are used up even when the partner lies outside the mask and nothing
                // is swapped. The swaps act on want itself, so later pixels see the earlier ones
                // moved.
                const int c = rnd.Next() % 6;
                const int r = rnd.Next() % 5;
                if (d.M(c, r))
                    for (int k = 0; k < bytes; ++k)
                        std::swap(want[d.Index(x, y, k)], want[d.Index(c, r, k)]);
            }
        InkSetRandomCursor(3);
        d.First(ink);
        d.Row(ink);
        EXPECT_EQ(d.dst, want) << bytes;
        // Equal cursors mean equal numbers of draws, so First may not use any up either.
        EXPECT_EQ(InkRandomCursor(), rnd.cursor);
        // Unmasked pixels keep their bytes; the masked ones are a reshuffle.
        std::multiset<std::vector<std::uint8_t>> before, after;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // Takes d.src as the picture before the dab, which relies on Scatter giving src
                // and dst the same bytes.
                std::vector<std::uint8_t> a(&d.src[d.Index(x, y)], &d.src[d.Index(x, y)] + bytes);
                std::vector<std::uint8_t> b(&d.dst[d.Index(x, y)], &d.dst[d.Index(x, y)] + bytes);
                if (d.M(x, y)) {
                    before.insert(a);
                    after.insert(b);
                } else {
                    EXPECT_EQ(a, b);
                }
            }
        // Multisets count repeated pixels too, so a pixel copied over another instead of exchanged
        // is caught.
        EXPECT_EQ(before, after);
        ink.end();
    }
}

TEST_F(MixInks, ToneModeMapsTheSourceThroughTheContrastTable)
{
    struct Case {
        const char* name;
        bool contrastBit;
        std::int16_t percent;
        std::uint8_t source;
        std::uint8_t expected;
    };
    // The first two rows differ only in the flag. In the half row 160 is 33 above the middle value
    // 127, and 96 * 33 >> 5 is 99, which gives 226.
    const Case cases[] = {
        {"without the bit the source comes back", false, 100, 160, 160},
        {"full contrast: 160 goes white", true, 100, 160, 255},
        {"full contrast: 127 stays", true, 100, 127, 127},
        {"full contrast: 100 goes black", true, 100, 100, 0},
        {"half: contrast 16, slope 96 / 32", true, 50, 160, 127 + ((96 * 33) >> 5)},
        {"no contrast is the identity", true, 0, 200, 200},
        {"the contrast brush can flatten", true, -100, 10, 127},
    };
    for (const Case& c : cases) {
        for (int bytes : {1, 3}) {
            const InkCallbackSet& ink = bytes == 1 ? MixInkGray : MixInkColor;
            Dab d(3, 2, bytes);
            d.brush.blendMode = kBlendToneTable;
            d.brush.tonePercent = c.percent;
            d.brush.flags = c.contrastBit ? kBrushContrastTable : 0;
            std::fill(d.src.begin(), d.src.end(), c.source);
            std::fill(d.dst.begin(), d.dst.end(), 33);  // painted already: not what is mapped
            d.M(1, 1) = 0;
            d.First(ink);
            EXPECT_EQ(d.D(0, 0, 0), 33) << c.name << ": the first dab only builds the table";
            d.Row(ink);
            // Looks at the last byte of the first pixel and then the first byte of the last one,
            // so that a loop stopping short at either end shows.
            EXPECT_EQ(d.D(0, 0, bytes - 1), c.expected) << c.name;
            EXPECT_EQ(d.D(2, 1, 0), c.expected) << c.name;
            EXPECT_EQ(d.D(1, 1, 0), 33) << c.name << ": unmasked";
            ink.end();
        }
    }
}

TEST_F(MixInks, OtherBlendModesPaintNothing)
{
    for (std::int16_t mode : {0, 1, 2, 6}) {
        Dab d(4, 4, 3);
        d.brush.blendMode = mode;
        d.Scatter(mode);
        const std::vector<std::uint8_t> before = d.dst;
        // The cursor must still be 0 at the end: these modes draw no random numbers.
        InkSetRandomCursor(0);
        d.First(MixInkColor);
        d.Row(MixInkColor);
        MixInkColor.end();
        EXPECT_EQ(d.dst, before) << mode;
        EXPECT_EQ(InkRandomCursor(), 0);
    }
}

TEST_F(MixInks, WithoutItsBlockSmudgeStillRunsAndChangesNothing)
{
    Dab d(4, 4, 3);
    d.brush.blendMode = kBlendSmudge;
    d.Scatter(8);
    // Makes the next block request fail, so First is left without its work block. The 0 after it
    // turns the failure off again.
    BlockFailAfter(1);
    d.First(MixInkColor);
    BlockFailAfter(0);
    // Fresh pixels, so that dragging anything from the first dab would show as a change.
    d.Scatter(9);
    const std::vector<std::uint8_t> before = d.dst;
    d.Row(MixInkColor);
    EXPECT_EQ(d.dst, before);
}

}  // namespace

}  // namespace mix_inks_test
