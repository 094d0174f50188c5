/*
 * Checks two-operand and three-operand raster operations on 32-bit words. Rop2Apply is compared
 * with a lambda for each code, while a Rop3 is built from an 8-bit truth table and evaluated
 * through Apply. The row loop ApplyRow is then held to what Apply gives, so Apply's own table test
 * is the base the rest stands on. Rop3Table supplies the table for named 32-bit codes.
 */
#include "platform/rop.h"

#include <gtest/gtest.h>

#include <random>

namespace rop_test {

namespace {

TEST(Rop2, EveryCodeCombinesPenAndDestinationAsNamed)
{
    struct Case {
        int rop;
        std::uint32_t (*expect)(std::uint32_t p, std::uint32_t d);
    };
    const Case cases[] = {
        {R2_BLACK, [](std::uint32_t, std::uint32_t) { return 0u; }},
        {R2_NOTMERGEPEN, [](std::uint32_t p, std::uint32_t d) { return ~(p | d); }},
        {R2_MASKNOTPEN, [](std::uint32_t p, std::uint32_t d) { return ~p & d; }},
        {R2_NOTCOPYPEN, [](std::uint32_t p, std::uint32_t) { return ~p; }},
        {R2_MASKPENNOT, [](std::uint32_t p, std::uint32_t d) { return p & ~d; }},
        {R2_NOT, [](std::uint32_t, std::uint32_t d) { return ~d; }},
        {R2_XORPEN, [](std::uint32_t p, std::uint32_t d) { return p ^ d; }},
        {R2_NOTMASKPEN, [](std::uint32_t p, std::uint32_t d) { return ~(p & d); }},
        {R2_MASKPEN, [](std::uint32_t p, std::uint32_t d) { return p & d; }},
        {R2_NOTXORPEN, [](std::uint32_t p, std::uint32_t d) { return ~(p ^ d); }},
        {R2_NOP, [](std::uint32_t, std::uint32_t d) { return d; }},
        {R2_MERGENOTPEN, [](std::uint32_t p, std::uint32_t d) { return ~p | d; }},
        {R2_COPYPEN, [](std::uint32_t p, std::uint32_t) { return p; }},
        {R2_MERGEPENNOT, [](std::uint32_t p, std::uint32_t d) { return p | ~d; }},
        {R2_MERGEPEN, [](std::uint32_t p, std::uint32_t d) { return p | d; }},
        {R2_WHITE, [](std::uint32_t, std::uint32_t) { return ~0u; }},
    };
    // The fixed seed gives the same operands on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (int i = 0; i < 20; ++i) {
            const std::uint32_t p = rng(), d = rng();
            EXPECT_EQ(Rop2Apply(c.rop, p, d), c.expect(p, d)) << "rop2 " << c.rop;
        }
    }
    // The named codes run from 1 to 16. A code on either side of that range must return the
    // destination unchanged, here 0x1234 whatever the pen.
    EXPECT_EQ(Rop2Apply(0, 1, 0x1234u), 0x1234u);
    EXPECT_EQ(Rop2Apply(17, 1, 0x1234u), 0x1234u);
}

// With P = 0xF0, S = 0xCC and D = 0xAA in every byte, bit i of each byte
// carries the operand combination of truth-table index i, so the result
// must spell out the operation's table.
TEST(Rop3, AllTablesReproduceThemselves)
{
    for (int code = 0; code < 256; ++code) {
        const Rop3 op(static_cast<std::uint8_t>(code));
        // Multiplying by 0x01010101 copies the table into all four bytes: 0xCC becomes 0xCCCCCCCC,
        // which is exactly the S operand, as a source copy should give.
        const std::uint32_t expected = static_cast<std::uint32_t>(code) * 0x01010101u;
        EXPECT_EQ(op.Apply(0xF0F0F0F0u, 0xCCCCCCCCu, 0xAAAAAAAAu), expected) << "code " << code;
    }
}

TEST(Rop3, RowLoopsAgreeWithEvaluationForEveryCode)
{
    std::mt19937 rng(11);
    std::uint32_t pattern[8];
    for (auto& p : pattern)
        p = rng();
    // Thirteen pixels are more than the eight pattern entries, so the pattern has to wrap:
    // starting at 3, pixel 5 uses entry (3 + 5) & 7 = 0.
    std::uint32_t src[13], dst[13], expect[13];
    for (int code = 0; code < 256; ++code) {
        const Rop3 op(static_cast<std::uint8_t>(code));
        for (int i = 0; i < 13; ++i) {
            src[i] = rng();
            dst[i] = rng();
            // Worked out before ApplyRow runs, because ApplyRow overwrites dst, which is also an
            // operand.
            expect[i] = op.Apply(pattern[(3 + i) & 7], src[i], dst[i]);
        }
        op.ApplyRow(dst, src, pattern, 3, 13);
        for (int i = 0; i < 13; ++i)
            ASSERT_EQ(dst[i], expect[i]) << "code " << code << " pixel " << i;
    }
}

TEST(Rop3, NamedOperationsMeanWhatTheySay)
{
    // The top byte has P clear and the next has P set, and in both S and D take all four
    // combinations. All eight truth-table rows are therefore exercised.
    const std::uint32_t p = 0x00FF00F0u, s = 0x0F0F3C3Cu, d = 0x33553355u;
    struct Case {
        std::uint32_t rop;
        std::uint32_t expect;
    };
    const Case cases[] = {
        {SRCCOPY, s},         {SRCINVERT, s ^ d},      {SRCAND, s & d},     {SRCPAINT, s | d},
        {PATCOPY, p},         {PATINVERT, p ^ d},      {DSTINVERT, ~d},     {BLACKNESS, 0},
        {WHITENESS, ~0u},     {NOTSRCCOPY, ~s},        {MERGECOPY, p & s},  {SRCERASE, s & ~d},
        {kRopPSDPxax, (s & d) | (~s & p)},  // destination where the source is set, brush elsewhere
        {kRopDSPDxax, (s & p) | (~s & d)},  // brush where the source is set, destination elsewhere
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rop3(Rop3Table(c.rop)).Apply(p, s, d), c.expect) << std::hex << c.rop;
}

// An operand counts as read only if the result depends on it: SRCCOPY needs the source alone, and
// BLACKNESS does not need the destination.
TEST(Rop3, KnowsWhichOperandsItReads)
{
    EXPECT_TRUE(Rop3(Rop3Table(SRCCOPY)).UsesSource());
    EXPECT_FALSE(Rop3(Rop3Table(SRCCOPY)).UsesPattern());
    EXPECT_FALSE(Rop3(Rop3Table(SRCCOPY)).UsesDest());
    EXPECT_FALSE(Rop3(Rop3Table(PATINVERT)).UsesSource());
    EXPECT_TRUE(Rop3(Rop3Table(PATINVERT)).UsesDest());
    EXPECT_TRUE(Rop3(Rop3Table(kRopPSDPxax)).UsesPattern());
    EXPECT_TRUE(Rop3(Rop3Table(kRopPSDPxax)).UsesSource());
    EXPECT_TRUE(Rop3(Rop3Table(kRopPSDPxax)).UsesDest());
    EXPECT_FALSE(Rop3(Rop3Table(BLACKNESS)).UsesDest());
}

}  // namespace

}  // namespace rop_test
