/*
 * Checks tone tables from the percentage that a level and kind give, through the curves drawn from
 * it, to the bytes a built table rewrites. ToneLutBuild, ToneLutTable, ToneLutApply and
 * ToneLutFree share one table held by the module, and CurveSetTable hands the module a pointer to
 * a caller's table. Tests therefore share state, and the fixture calls ToneCurvesReset after each
 * one.
 */
#include "store/tone_curves.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace tone_curves_test {

namespace {

class ToneCurvesTest : public ::testing::Test {
protected:
    // GoogleTest runs this even when an ASSERT ends a test early. The row test relies on it, as
    // its first ToneLutApply expects no table left by an earlier test.
    void TearDown() override { ToneCurvesReset(); }
};

constexpr std::array<int, 9> kProbeIndexes = {0, 32, 64, 96, 128, 160, 192, 224, 255};

TEST_F(ToneCurvesTest, LevelPercentagesByKind)
{
    struct Case {
        int kind;
        std::array<int, 5> by_level;  // levels 0, 1, 2, 3 and 9
    };
    const std::array<Case, 7> cases = {{{0, {5, 10, 15, 20, 20}},
                                        {4, {5, 10, 15, 20, 20}},
                                        {5, {5, 10, 15, 20, 20}},
                                        {6, {5, 10, 15, 20, 20}},
                                        {1, {15, 30, 35, 40, 40}},
                                        {8, {0, 15, 20, 25, 25}},
                                        {2, {0, 15, 20, 25, 25}}}};
    // Level 9 lies past the top step and must give the level 3 percentage, such as 40 for kind 1.
    const std::array<int, 5> levels = {0, 1, 2, 3, 9};
    for (const auto& c : cases)
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_EQ(ToneLevelPercent(levels[i], c.kind), c.by_level[i])
                << "kind " << c.kind << " level " << levels[i];
}

TEST_F(ToneCurvesTest, BuildsTheTablesOfEachKind)
{
    struct Case {
        int level, kind;
        bool invert, positive;
        // Matched by position with kProbeIndexes. A table byte is 0 to 255, so -1 can mark a probe
        // that is not checked.
        std::array<int, 9> at_probe;
    };
    const std::array<Case, 6> cases = {{
        // Percent 0: the identity.
        {0, 8, false, false, {0, 32, 64, 96, 128, 160, 192, 224, 255}},
        // 40 %: the middle is lowered by 102 (raised with positive clear), the ends stay.
        {3, 1, false, true, {0, -1, -1, -1, 26, -1, -1, -1, 255}},
        {3, 1, false, false, {0, -1, -1, -1, 230, -1, -1, -1, 255}},
        // Separation kinds are bent further by the 35 % hump.
        {1, 4, false, true, {0, 80, 125, 165, 201, 226, 241, 248, 255}},
        {2, 0, false, false, {0, 139, 185, 215, 236, 246, 250, 252, 255}},
        {0, 1, true, true, {255, 240, 220, 194, 165, 130, 93, 50, 0}},
    }};
    for (const auto& c : cases) {
        ASSERT_EQ(ToneLutBuild(c.level, c.kind, c.invert, c.positive), kStatusOk);
        const ByteTable* t = ToneLutTable();
        ASSERT_NE(t, nullptr);
        for (std::size_t i = 0; i < kProbeIndexes.size(); ++i) {
            if (c.at_probe[i] < 0)
                continue;
            EXPECT_EQ((*t)[kProbeIndexes[i]], c.at_probe[i])
                << "level " << c.level << " kind " << c.kind << " index " << kProbeIndexes[i];
        }
    }
}

TEST_F(ToneCurvesTest, InvertComplementsTheTable)
{
    ASSERT_EQ(ToneLutBuild(2, 5, false, true), kStatusOk);
    // Copied because the next build may refill the same storage, and the table would then be
    // compared with itself.
    const ByteTable plain = *ToneLutTable();
    ASSERT_EQ(ToneLutBuild(2, 5, true, true), kStatusOk);
    const ByteTable inverted = *ToneLutTable();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(inverted[i], 255 - plain[i]) << i;
}

TEST_F(ToneCurvesTest, CurvesFromPercentAndHump)
{
    ByteTable t;
    ToneCurveFromPercent(t, -30, true);  // a negative request raises the middle
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[64], 105);
    EXPECT_EQ(t[128], 204);
    EXPECT_EQ(t[192], 243);
    EXPECT_EQ(t[255], 255);
    // Both calls reach 204 in the middle: 30 % of 255 is 76.5, cut to 76, and 128 + 76 = 204. The
    // quarter points differ (105 and 243 before, 117 and 231 here), so flipping the sign is not
    // the same as flipping the flag.
    ToneCurveFromPercent(t, 30, false);
    EXPECT_EQ(t[64], 117);
    EXPECT_EQ(t[128], 204);
    EXPECT_EQ(t[192], 231);
    // The hump replaces the curve already in t: index 128 held 204 but becomes 128 + 89 = 217,
    // where 89 is 35 % of 255, cut down.
    ToneCurveHump(t, 35);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[48], 128);
    EXPECT_EQ(t[96], 96 + 89);
    EXPECT_EQ(t[112], 112 + 89);
    EXPECT_EQ(t[128], 128 + 89);
    EXPECT_EQ(t[255], 255);
}

TEST_F(ToneCurvesTest, ApplyMapsWholeRowsAndDoesNothingWithoutATable)
{
    // A row of 32767 RGB pixels is more bytes than a 16-bit count can name.
    std::vector<std::uint8_t> row(3 * 32767);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> original = row;

    ToneLutApply(row.data(), row.size());
    EXPECT_EQ(row, original);

    ASSERT_EQ(ToneLutBuild(0, 1, true, true), kStatusOk);
    ToneLutApply(row.data(), row.size());
    const ByteTable& t = *ToneLutTable();
    for (std::size_t i = 0; i < row.size(); ++i)
        ASSERT_EQ(row[i], t[original[i]]) << i;

    ToneLutFree();
    EXPECT_EQ(ToneLutTable(), nullptr);
    std::vector<std::uint8_t> again = original;
    ToneLutApply(again.data(), again.size());
    EXPECT_EQ(again, original);
}

TEST_F(ToneCurvesTest, CurveFillsEveryIndexBetweenItsEnds)
{
    ByteTable t;
    t.fill(255);  // a value the curve below can never produce
    t[0] = 0;
    t[255] = 200;
    // The first and last arguments name the entries the curve runs between. The values stored
    // there are its ends, so both are set before the call.
    CurveToTable(t, 0, 100, 100, 255);
    for (int i = 1; i < 255; ++i) {
        ASSERT_NE(t[i], 255) << i;
        EXPECT_LE(t[i - 1], t[i]) << i;
    }
    EXPECT_EQ(t[1], 1);
    EXPECT_EQ(t[50], 47);
    EXPECT_EQ(t[128], 111);
    EXPECT_EQ(t[254], 199);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 200);

    // 9 differs from the expected 0, so an entry the flat curve skips is caught.
    t.fill(9);
    t[0] = 0;
    t[255] = 0;
    CurveToTable(t, 0, 0, 0, 255);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[i], 0) << i;
}

TEST_F(ToneCurvesTest, ModuleTargetSurvivesTheToneBuilders)
{
    ByteTable t{};
    CurveToTable(10, 20, 30, 40);  // no target yet: nothing to draw into
    CurveSetTable(&t);
    // The tone builders draw into tables of their own and must leave the
    // caller's target alone.
    ASSERT_EQ(ToneLutBuild(3, 0, false, true), kStatusOk);
    t[0] = 0;
    t[100] = 100;
    // t began zeroed, so entries 1 to 99 match their index only if this call still draws into t.
    CurveToTable(0, 50, 50, 100);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(t[i], i) << i;
    // The module holds a pointer to the local t, so it is dropped before t goes out of scope.
    CurveSetTable(nullptr);
}

}  // namespace

}  // namespace tone_curves_test
