#include "paint/brush_setup.h"

#include <gtest/gtest.h>

#include <vector>

#include "paint/paint_inks.h"
#include "paint/tool_manager.h"
#include "store/jitter_random.h"

namespace brush_setup_test {

namespace {

struct Counts {
    int prepare = 0;
    int release = 0;
};
Counts counts;

std::int16_t CountingPrepare(BrushParams*, std::uint16_t* flags)
{
    ++counts.prepare;
    *flags = kInkReadsSource | kInkBorderOne;
    return -1;  // no work memory: the set-up goes on regardless
}
void CountingRelease() { ++counts.release; }

class BrushSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BrushSetupResetForTests();
        InkResetForTests();
        counts = {};
        brush.width = 9;
        brush.height = 9;
        brush.shape = kBrushShapeRound;
        brush.softness = 3;
        brush.strength = 100;
        brush.opacity = 255;
    }
    void TearDown() override
    {
        BrushBuffersFree();
        BrushSetupResetForTests();
        InkResetForTests();
    }
    std::vector<std::uint8_t> Tip() const
    {
        return {brush.tip, brush.tip + static_cast<std::size_t>(brush.width) * brush.height};
    }
    std::vector<std::uint8_t> Expected(int shape, int w, int h, int softness) const
    {
        std::vector<std::uint8_t> m(static_cast<std::size_t>(w) * h);
        BrushTipMask(static_cast<std::int16_t>(shape), static_cast<std::int16_t>(w), static_cast<std::int16_t>(h),
                     m.data(), w, static_cast<std::int16_t>(softness));
        return m;
    }
    BrushParams brush;
};

TEST_F(BrushSetupTest, TipIsRebuiltOnlyWhenItsSettingsChange)
{
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    brush.colour[0] = 9;
    brush.opacity = 40;
    ASSERT_EQ(BrushSetup(&brush, kToolEraser, 8, 1), kStatusOk);
    EXPECT_EQ(BrushTipBuildCount(), 1);
    struct Change {
        const char* name;
        void (*apply)(BrushParams&);
    };
    const Change changes[] = {
        {"height", [](BrushParams& b) { b.height = 5; }},
        {"width", [](BrushParams& b) { b.width = 3; }},
        {"shape", [](BrushParams& b) { b.shape = kBrushShapeDiamond; }},
        {"tip index", [](BrushParams& b) { b.tipIndex = 4; }},
        {"strength", [](BrushParams& b) { b.strength = 60; }},
        {"softness", [](BrushParams& b) { b.softness = 7; }},
    };
    int builds = 1;
    for (const Change& c : changes) {
        c.apply(brush);
        ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
        EXPECT_EQ(BrushTipBuildCount(), ++builds) << c.name;
        EXPECT_EQ(Tip(), [&] {
            auto m = Expected(brush.shape, brush.width, brush.height, brush.softness);
            for (auto& v : m)
                v = static_cast<std::uint8_t>((v * (brush.strength * 256 / 100)) >> 8);
            return m;
        }()) << c.name;
    }
}

TEST_F(BrushSetupTest, StrengthScalesTheMaskAndFadeLevelsScaleIt)
{
    brush.softness = 2;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    const auto full = Expected(0, 9, 9, 2);
    EXPECT_EQ(Tip(), full);
    brush.strength = 50;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_EQ(brush.tip[i], full[i] / 2) << i;
        for (int k = 0; k < kBrushFadeLevels; ++k)
            ASSERT_EQ(FadeLevel(k)[i], (brush.tip[i] * (256 - 12 * k)) >> 8) << "level " << k;
    }
    brush.strength = 100;
    brush.softness = 10;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    EXPECT_EQ(FadeLevel(15)[40], 75);
    EXPECT_EQ(FadeLevel(0)[40], 255);
}

TEST_F(BrushSetupTest, StrengthAboveOneHundredGivesAFullMaskInsteadOfWrapping)
{
    brush.softness = 10;
    brush.shape = kBrushShapeSquare;
    brush.strength = 255;  // the clone panel's setting
    ASSERT_EQ(BrushSetup(&brush, kToolClone, 24, 3), kStatusOk);
    EXPECT_EQ(Tip(), std::vector<std::uint8_t>(81, 255));
}

TEST_F(BrushSetupTest, SizesBeyondTheBuffersAreBroughtInside)
{
    brush.width = 200;  // a stored option record can describe this
    brush.height = 0;
    brush.softness = 10;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    EXPECT_EQ(brush.width, kLargestBrushSide);
    EXPECT_EQ(brush.height, 1);
    EXPECT_EQ(Tip(), Expected(0, 64, 1, 10));
}

TEST_F(BrushSetupTest, FadeLevelForPressure)
{
    const int cases[][2] = {{100, 0}, {0, 15}, {50, 8}, {99, 0}, {97, 0}, {96, 1}, {1, 15}, {-20, 15}, {300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FadeLevelIndexForPressure(c[0]), c[1]) << c[0];
}

TEST_F(BrushSetupTest, InstallsTheSetAndRunsItsPrepareReleasingTheOneBefore)
{
    InkCallbackSet probe;
    probe.prepare = CountingPrepare;
    probe.release = CountingRelease;
    InkRegisterSet(InkSetId::kAirbrushGray, probe);

    ASSERT_EQ(BrushSetup(&brush, kToolAirbrush, 8, 1), kStatusOk);
    EXPECT_EQ(counts.prepare, 1);
    EXPECT_EQ(counts.release, 0);
    EXPECT_EQ(BrushInkFlags(), kInkReadsSource | kInkBorderOne);
    EXPECT_EQ(BrushInkKind(), kToolAirbrush);
    EXPECT_EQ(BrushCurrent(), &brush);
    EXPECT_EQ(brush.tip, BrushTipBuffer());

    ASSERT_EQ(BrushSetup(&brush, kToolAirbrush, 8, 1), kStatusOk);
    EXPECT_EQ(counts.release, 1);
    EXPECT_EQ(counts.prepare, 2);

    // The dropper installs nothing: the old set is released once and gone.
    ASSERT_EQ(BrushSetup(&brush, kToolDropper, 8, 1), kStatusOk);
    EXPECT_EQ(counts.release, 2);
    EXPECT_EQ(BrushInstalledInk().row, nullptr);
    EXPECT_EQ(BrushInstalledInk().prepare, nullptr);
    ASSERT_EQ(BrushSetup(&brush, kToolDropper, 8, 1), kStatusOk);
    ASSERT_EQ(BrushSetup(nullptr, kToolBrush, 8, 1), kStatusOk);
    EXPECT_EQ(counts.release, 2);

    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    EXPECT_EQ(BrushInstalledInk().row, PaintInkColor.row);
    EXPECT_EQ(BrushInkFlags(), 0);

    // Shut-down releases the set in place.
    ASSERT_EQ(BrushSetup(&brush, kToolAirbrush, 8, 1), kStatusOk);
    BrushBuffersFree();
    EXPECT_EQ(counts.release, 3);
    BrushBuffersFree();
    EXPECT_EQ(counts.release, 3);
}

TEST_F(BrushSetupTest, OneBytePaintForcesNormalBlendAndTheStampTakesItsSpacing)
{
    brush.blendMode = kBlendAdd;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    EXPECT_EQ(brush.blendMode, kBlendAdd);
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 8, 1), kStatusOk);
    EXPECT_EQ(brush.blendMode, kBlendNormal);

    brush.spacing = 10;
    brush.stampSpacing = 70;
    brush.modeBits = kModeSampledStamp;
    ASSERT_EQ(BrushSetup(&brush, kToolStamp, 24, 3), kStatusOk);
    EXPECT_EQ(brush.spacing, 10);
    brush.modeBits = 0;
    ASSERT_EQ(BrushSetup(&brush, kToolStamp, 24, 3), kStatusOk);
    EXPECT_EQ(brush.spacing, 70);
}

TEST_F(BrushSetupTest, TipRestoreBringsBackLevelZero)
{
    brush.softness = 10;
    brush.shape = kBrushShapeSquare;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    BrushTipBuffer()[10] = 3;
    TipRestore();
    EXPECT_EQ(Tip(), std::vector<std::uint8_t>(81, 255));
}

TEST_F(BrushSetupTest, PaperGrainDoublesTheDifferenceFromThePaper)
{
    brush.width = 2;
    brush.height = 2;
    brush.flags = kBrushPaperGrain;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    // A 3 x 2 paper, repeated: the dab at (2, 1) reads columns 2, 0 of rows 1, 0.
    const std::uint8_t paper[6] = {50, 10, 20, 255, 30, 90};
    BrushSetPaperTexture(paper, 3, 2);
    const std::uint8_t source[4] = {200, 100, 0, 120};
    TipTexture(source, 2, 1);
    // (200 - 90) x 2 = 220; (100 - 255) x 2 < 0; (0 - 20) x 2 < 0; (120 - 50) x 2 = 140.
    EXPECT_EQ(Tip(), (std::vector<std::uint8_t>{220, 0, 0, 140}));
    const std::uint8_t over[4] = {0, 200, 200, 200};
    const std::uint8_t paper2[1] = {50};
    BrushSetPaperTexture(paper2, 1, 1);
    TipTexture(over, 0, 0);
    EXPECT_EQ(Tip(), (std::vector<std::uint8_t>{0, 255, 255, 255}));
    // No paper loaded: a flat paper of 0.
    BrushSetPaperTexture(nullptr, 0, 0);
    TipTexture(source, 5, 5);
    EXPECT_EQ(Tip(), (std::vector<std::uint8_t>{255, 200, 0, 240}));
}

TEST_F(BrushSetupTest, SparseSprayKeepsBytesWhoseNoiseHasTheTopNibbleSet)
{
    brush.width = 3;
    brush.height = 3;
    brush.flags = kBrushSparseSpray;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    const std::uint8_t source[9] = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Find a cursor position with at least one kept byte among the next nine.
    int start = 0;
    for (; start < 247; ++start) {
        int kept = 0;
        for (int i = 0; i < 9; ++i)
            kept += (RandomByteTable[start + i] & 0xF0) == 0xF0;
        if (kept)
            break;
    }
    ASSERT_LT(start, 247);
    InkSetRandomCursor(static_cast<std::uint16_t>(start));
    JitterRandomReset();
    TipTexture(source, 0, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(brush.tip[i], (RandomByteTable[start + i] & 0xF0) == 0xF0 ? source[i] : 0) << i;
    // The cursor is reseeded afterwards from the 16-bit generator.
    JitterRandomReset();
    const int reseed = Random16() & 0xFF;
    EXPECT_EQ(InkRandomCursor(), reseed);
}

TEST_F(BrushSetupTest, NoiseGrainSubtractsAQuarterOfTheNoise)
{
    brush.width = 4;
    brush.height = 1;
    brush.flags = kBrushNoiseGrain;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    InkSetRandomCursor(0);  // 0, 143, 49, 206
    const std::uint8_t source[4] = {100, 100, 10, 200};
    TipTexture(source, 0, 0);
    EXPECT_EQ(Tip(), (std::vector<std::uint8_t>{200, 2 * (100 - 35), 0, 2 * (200 - 51) > 255 ? 255 : 2 * (200 - 51)}));
}

TEST_F(BrushSetupTest, ShutDownFreesTheBuffersAndTheNextSetUpMakesThemAgain)
{
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    BrushBuffersFree();
    EXPECT_EQ(BrushTipBuffer(), nullptr);
    EXPECT_EQ(FadeLevel(0), nullptr);
    BrushBuffersFree();
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    EXPECT_NE(BrushTipBuffer(), nullptr);
    EXPECT_EQ(Tip(), Expected(0, 9, 9, 3));
}

}  // namespace

}  // namespace brush_setup_test
