/*
 * Checks the parts the inks share: the random bytes and their cursor, the blend arithmetic, brush
 * sizes and tips, and the choice of callbacks for a tool. The cursor is common state, so tests
 * that expect exact rounding set it first and then count the reads. Tip masks are compared with a
 * slow reference that measures each pixel on its own. For painting, InkSetForKind turns tool,
 * depth and mode into a set id, and InkSetCallbacks turns the id into functions, which a
 * registration can replace until the next reset.
 */
#include "paint/ink_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "paint/tool_manager.h"

namespace ink_set_test {

namespace {

// A registered set or a moved cursor would carry over into the next test, hence the reset on both
// sides.
class InkSetTest : public ::testing::Test {
protected:
    void SetUp() override { InkResetForTests(); }
    void TearDown() override { InkResetForTests(); }
};

TEST_F(InkSetTest, RandomTableHoldsItsFixedBytesAndIsWellScattered)
{
    // The rounding tests below work with these bytes by hand (143, 49 and 206 at indices 1 to 3),
    // so a changed table would break their expected values too.
    const std::uint8_t head[8] = {0, 143, 49, 206, 149, 122, 89, 228};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(RandomByteTable[i], head[i]) << i;
    EXPECT_EQ(RandomByteTable[256], 205);
    int sum = 0;
    std::vector<int> perQuarter(4, 0);
    for (std::uint8_t v : RandomByteTable) {
        EXPECT_LE(v, 254);
        sum += v;
        ++perQuarter[v / 64];
    }
    EXPECT_NEAR(sum / 257.0, 127.0, 8.0);
    for (int q : perQuarter)
        EXPECT_GT(q, 45);  // every quarter of the range is used
}

// Both readers move one cursor but wrap at different places. InkRandomNext also uses entry 256, so
// from 255 it reads entries 255, 256 and 0. InkNoiseNext goes from 255 straight back to 0.
TEST_F(InkSetTest, InkCursorWrapsAfter256AndTheEnginesReadsStayBelow256)
{
    InkSetRandomCursor(255);
    EXPECT_EQ(InkRandomNext(), RandomByteTable[255]);
    EXPECT_EQ(InkRandomNext(), 205);
    EXPECT_EQ(InkRandomCursor(), 0);
    EXPECT_EQ(InkRandomNext(), 0);

    InkSetRandomCursor(255);
    EXPECT_EQ(InkNoiseNext(), RandomByteTable[255]);
    EXPECT_EQ(InkRandomCursor(), 0);
    // An ink may leave the cursor at 256; the engine's read takes index 0.
    InkSetRandomCursor(256);
    EXPECT_EQ(InkNoiseNext(), RandomByteTable[0]);
    EXPECT_EQ(InkRandomCursor(), 1);
}

TEST_F(InkSetTest, ClampTableLimitsEverySum)
{
    // The pointer lies inside the table, so negative indices are valid. A byte plus a change of
    // -256 to 256 lands between -256 and 511, the two ends tested here.
    const std::uint8_t* c = ClampTable();
    EXPECT_EQ(c[-256], 0);
    EXPECT_EQ(c[-1], 0);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[137], 137);
    EXPECT_EQ(c[255], 255);
    EXPECT_EQ(c[256], 255);
    EXPECT_EQ(c[511], 255);
}

TEST_F(InkSetTest, BlendTowardATarget)
{
    // The cases fit c + (w + 1)(t - c) / 256, rounded down even when negative. From 200 to 100 at
    // weight 1 that is -200 / 256, which becomes -1; from 100 to 227 it is 254 / 256, which
    // becomes 0. Small weights therefore pull down more readily than up.
    struct Case {
        int c, t, w, expected;
    };
    const Case cases[] = {
        {0, 255, 255, 255}, {255, 0, 255, 0},    {17, 200, 255, 200},  // full weight: exactly the target
        {0, 255, 127, 127}, {255, 0, 127, 127},                        // halfway, rounding down
        {200, 100, 1, 199},                                            // above the target: always at least one down
        {100, 200, 1, 100}, {100, 227, 1, 100}, {100, 228, 1, 101},    // below: only once (t - c) x 2 reaches 256
        {90, 90, 200, 90},
    };
    for (const Case& k : cases)
        EXPECT_EQ(InkBlendToward(static_cast<std::uint8_t>(k.c), static_cast<std::uint8_t>(k.t), k.w), k.expected)
            << k.c << " -> " << k.t << " w " << k.w;
}

TEST_F(InkSetTest, StepTowardReadsTheTableOnlyWhenTheFractionMatters)
{
    // An equal target or full weight must leave the cursor alone, because one read too many
    // changes the rounding of the pixels that follow.
    InkSetRandomCursor(10);
    EXPECT_EQ(InkStepToward(77, 77, 100), 77);
    EXPECT_EQ(InkRandomCursor(), 10);
    EXPECT_EQ(InkStepToward(0, 200, 255), 200);  // (w + 1) d / 256 = d: no rounding
    EXPECT_EQ(InkRandomCursor(), 10);
    // d = 1, w = 127: s = 0, so one byte is read and the pixel moves by one
    // exactly when 128 >= r.
    InkSetRandomCursor(1);  // r = 143
    EXPECT_EQ(InkStepToward(50, 51, 127), 50);
    EXPECT_EQ(InkRandomCursor(), 2);
    EXPECT_EQ(InkStepToward(50, 51, 127), 51);  // r = 49
    // d = 20: s = 10 with no fraction; the read r = 206 adds nothing.
    EXPECT_EQ(InkStepToward(60, 40, 127), 50);
    // Three reads since index 1: at partial weight a byte is taken even when the fraction turns
    // out to be 0.
    EXPECT_EQ(InkRandomCursor(), 4);
}

TEST_F(InkSetTest, StepTowardMovesByTheWeightedDistanceOnAverage)
{
    for (int w : {1, 63, 127, 200}) {
        for (int d : {1, 5, 37}) {
            double total = 0;
            // Trying the start positions in turn stands in for chance. With w = 63 and d = 5 the
            // exact step is 64 x 5 / 256 = 1.25, so about a quarter of the starts should move by 2
            // and the rest by 1. The bytes are not perfectly even, hence the tolerance.
            for (int start = 0; start < kRandomByteTableSize; ++start) {
                InkSetRandomCursor(static_cast<std::uint16_t>(start));
                total += InkStepToward(100, static_cast<std::uint8_t>(100 + d), w) - 100;
            }
            const double mean = total / kRandomByteTableSize;
            EXPECT_NEAR(mean, (w + 1) * d / 256.0, 0.06) << "w " << w << " d " << d;
        }
    }
}

TEST_F(InkSetTest, BuildUpStepIsEightAtFullWeight)
{
    // The step is (w + 1) x 8 / 256, here 2048 / 256 = 8 exactly, and no byte is read.
    InkSetRandomCursor(3);
    EXPECT_EQ(InkBuildUpStep(255), 8);
    EXPECT_EQ(InkRandomCursor(), 3);
    // w = 127: p = 1024, s = 4, fraction 0: 0 >= r only for r = 0.
    InkSetRandomCursor(0);
    EXPECT_EQ(InkBuildUpStep(127), 5);
    EXPECT_EQ(InkBuildUpStep(127), 4);
}

TEST_F(InkSetTest, SizePercent)
{
    // From 2 to 32 the result is size x 100 / 32 without the remainder: 31 gives 96. Sizes of 1
    // and below give 1, although the formula would give 3 for size 1, and sizes above 32 stay at
    // 100.
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {2, 6}, {16, 50}, {31, 96}, {32, 100}, {64, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(BrushSizePercent(static_cast<std::int16_t>(c[0])), c[1]) << c[0];
}

TEST_F(InkSetTest, TipRecordsByIndex)
{
    const int cases[][4] = {{0, 1, 1, 50},   {1, 5, 5, 50},     {2, 11, 11, 50},  {3, 13, 13, 50},
                            {4, 19, 19, 50}, {5, 24, 24, 50},   {256, 25, 25, 100}, {257, 16, 16, 70}};
    for (const auto& c : cases) {
        const BrushTip* t = BrushTipRecord(static_cast<std::int16_t>(c[0]));
        ASSERT_NE(t, nullptr) << c[0];
        EXPECT_EQ(t->width(), c[1]);
        EXPECT_EQ(t->height(), c[2]);
        EXPECT_EQ(t->values[2], 0);
        EXPECT_EQ(t->hardness(), c[3]);
    }
    // Indices without a record give null, so a caller has to test the result before using it.
    EXPECT_EQ(BrushTipRecord(6), nullptr);
    EXPECT_EQ(BrushTipRecord(-1), nullptr);
    const BrushTip replaced{{40, 30, 0, 90, 0, 0, 0, 0, 0}};
    // A record handed in for 257 stays in force: the next lookup, which hands in none, still finds
    // its hardness of 90.
    EXPECT_EQ(BrushTipRecord(257, &replaced)->width(), 40);
    EXPECT_EQ(BrushTipRecord(257)->hardness(), 90);
}

// ---- tip masks ----

// The mask value at a distance ratio, straight from the profile.
int ProfileValue(const std::uint8_t* p, double x)
{
    // The ratio is spread over eighths and blended between two neighbouring entries: 0.5 gives m =
    // 4 and exactly p[4]. Callers must keep x from 0 to below 1, so that o + 1 is at most 8.
    const double m = x * 8;
    const int o = static_cast<int>(m);
    const double f = m - o;
    return static_cast<int>((1 - f) * p[o] + f * p[o + 1] + 0.5);
}

std::vector<std::uint8_t> Mask(int shape, int w, int h, int softness)
{
    // The 0xEE filling makes a pixel that was never written show up, even where 0 is expected.
    std::vector<std::uint8_t> m(static_cast<std::size_t>(w) * h, 0xEE);
    BrushTipMask(static_cast<std::int16_t>(shape), static_cast<std::int16_t>(w), static_cast<std::int16_t>(h),
                 m.data(), w, static_cast<std::int16_t>(softness));
    return m;
}

// Round, square and diamond evaluated pixel by pixel: each pixel is measured
// from the centre of its own quadrant.
std::vector<std::uint8_t> CentredReference(int shape, int size, int softness)
{
    std::uint8_t p[10];
    for (int k = 0; k < 10; ++k)
        p[k] = kTipSoftnessProfile[softness - 1][k];
    // An even size has no middle pixel, so its profile is averaged pairwise. Going upward matters:
    // p[k + 1] must still hold its old value when p[k] is replaced. The last entry has no partner
    // and stays.
    if (size % 2 == 0)
        for (int k = 0; k < 9; ++k)
            p[k] = static_cast<std::uint8_t>((p[k] + p[k + 1]) / 2);
    const int n = (size + 1) / 2;
    std::vector<std::uint8_t> m(static_cast<std::size_t>(size) * size, 0);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            // Folds the far half onto the near one. For size 5, n is 3 and row 4 becomes row 0,
            // which is a = 2 from the centre. For size 4, rows 1 and 2 both fold to 1 and count as
            // distance 0.
            const int qr = r < n ? r : size - 1 - r;
            const int qc = c < n ? c : size - 1 - c;
            const int a = n - 1 - qr;
            const int b = n - 1 - qc;
            // Pixels outside the shape stay 0. The strict comparisons for round and diamond also
            // keep the ratio below 1, as ProfileValue needs; for the square the largest ratio is
            // (n - 1) / n.
            int v = 0;
            if (shape == 0 && a * a + b * b < n * n)
                v = ProfileValue(p, std::sqrt(static_cast<double>(a * a + b * b)) / n);
            else if (shape == 1)
                v = ProfileValue(p, static_cast<double>(std::max(a, b)) / n);
            else if (shape == 6 && a + b < n)
                v = ProfileValue(p, static_cast<double>(a + b) / n);
            m[static_cast<std::size_t>(r) * size + c] = static_cast<std::uint8_t>(v);
        }
    return m;
}

TEST_F(InkSetTest, RoundSquareAndDiamondMatchTheProfileAtEveryPixel)
{
    for (int shape : {0, 1, 6})
        for (int size : {1, 2, 3, 4, 7, 10, 11, 24, 25, 64})
            for (int softness = 1; softness <= 10; ++softness)
                ASSERT_EQ(Mask(shape, size, size, softness), CentredReference(shape, size, softness))
                    << "shape " << shape << " size " << size << " softness " << softness;
}

TEST_F(InkSetTest, SmallTipsByHand)
{
    // Width 1 is the profile's first entry; 2 x 2 averages the first two.
    EXPECT_EQ(Mask(0, 1, 1, 1), std::vector<std::uint8_t>{255});
    EXPECT_EQ(Mask(0, 1, 1, 8), std::vector<std::uint8_t>{64});
    EXPECT_EQ(Mask(0, 2, 2, 1), std::vector<std::uint8_t>(4, (255 + 191) / 2));
    // Round 3 x 3 of softness 1: the edge midpoints sit at half the radius
    // (entry 4: 31), the corners at 0.707 (between 15 and 7: 10).
    EXPECT_EQ(Mask(0, 3, 3, 1), (std::vector<std::uint8_t>{10, 31, 10, 31, 255, 31, 10, 31, 10}));
    // Softness out of range is clamped to 1..10.
    EXPECT_EQ(Mask(0, 3, 3, 0), Mask(0, 3, 3, 1));
    // 40 is taken as 10, whose profile is flat at 255. Even the corners count as inside at this
    // size, since 2 x 2 + 2 x 2 = 8 is below 3 x 3; in a 7 x 7 tip they would be 0.
    EXPECT_EQ(Mask(0, 5, 5, 40), std::vector<std::uint8_t>(25, 255));
}

TEST_F(InkSetTest, BarsFillOneRowOrOneColumn)
{
    // Softness 10 shows the shape without any fading. The bar takes only the first row whatever
    // the height, and the rows below must be cleared.
    const auto h = Mask(2, 7, 3, 10);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(h[r * 7 + c], r == 0 ? 255 : 0) << r << "," << c;
    const auto soft = Mask(2, 5, 1, 1);
    const auto outer = static_cast<std::uint8_t>(ProfileValue(kTipSoftnessProfile[0], 2.0 / 3));
    const auto inner = static_cast<std::uint8_t>(ProfileValue(kTipSoftnessProfile[0], 1.0 / 3));
    EXPECT_EQ(soft, (std::vector<std::uint8_t>{outer, inner, 255, inner, outer}));
    const auto v = Mask(3, 4, 5, 10);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(v[r * 4 + c], c == 0 ? 255 : 0) << r << "," << c;
}

TEST_F(InkSetTest, DiagonalsAreTwoPixelsThick)
{
    const int n = 7;
    const auto falling = Mask(4, n, n, 10);
    const auto rising = Mask(5, n, n, 10);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // Row 2 of the falling line has columns 2 and 3, of the rising one columns 4 and 3.
            // The last row has a single pixel, as its second would lie outside the tip.
            const bool onFalling = c == r || (c == r + 1 && r < n - 1);
            const bool onRising = c == n - 1 - r || (c == n - 2 - r && r < n - 1);
            EXPECT_EQ(falling[r * n + c], onFalling ? 255 : 0) << r << "," << c;
            EXPECT_EQ(rising[r * n + c], onRising ? 255 : 0) << r << "," << c;
        }
    // Soft: the centre carries the profile's first entry, the ends its outer ones.
    const auto soft = Mask(4, 5, 5, 1);
    EXPECT_EQ(soft[2 * 5 + 2], 255);
    EXPECT_EQ(soft[0], ProfileValue(kTipSoftnessProfile[0], 2.0 / 3));
    EXPECT_EQ(soft[4 * 5 + 4], soft[0]);
}

TEST_F(InkSetTest, TipNeverWritesOutsideItsRows)
{
    // A round tip wider than it is high keeps within height rows of the stride.
    std::vector<std::uint8_t> buffer(12 * 3 + 12, 0xAB);
    // The buffer has one spare row behind the tip as a guard. Clearing covers the full stride in
    // the last row too, so a caller must provide stride x height bytes, here 36, not just the
    // tip's own width.
    BrushTipMask(0, 9, 3, buffer.data(), 12, 5);
    for (std::size_t i = 12 * 3; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xAB);
    for (int r = 0; r < 3; ++r)
        for (int c = 9; c < 12; ++c)
            EXPECT_EQ(buffer[r * 12 + c], 0) << "the stride's tail is cleared";
}

// ---- the set table ----

TEST_F(InkSetTest, SetTableByKindDepthAndMode)
{
    struct Case {
        std::int16_t kind, depth, blend;
        std::uint16_t modeBits;
        InkSetId expected;
        bool forcesNormal;
    };
    // Depth 8 picks the grey sets. In colour, colorize wins over the brush's blend mode but does
    // not affect the eraser. Grey brush and eraser have no blend variants, so a blend mode other
    // than 0 falls back to kPaintGray and reports forcesNormal. The replayed smudge ignores the
    // blend mode and reports nothing.
    const Case cases[] = {
        {kToolEraser, 24, 0, 0, InkSetId::kPaintColor, false},
        {kToolBrush, 32, 1, 0, InkSetId::kPaintBurn, false},
        {kToolReplayPencil, 24, 2, 0, InkSetId::kPaintAdd, false},
        {kToolBrush, 24, 4, 0, InkSetId::kMixColor, false},
        {kToolBrush, 24, 1, kModeColorize, InkSetId::kColorize, false},
        {kToolEraser, 24, 0, kModeColorize, InkSetId::kPaintColor, false},
        {kToolBrush, 8, 2, kModeColorize, InkSetId::kPaintGray, true},
        {kToolEraser, 8, 3, 0, InkSetId::kPaintGray, true},
        {kToolReplaySmudge, 24, 2, 0, InkSetId::kPaintColor, false},
        {kToolReplaySmudge, 8, 2, 0, InkSetId::kPaintGray, false},
        {kToolAirbrush, 8, 0, 0, InkSetId::kAirbrushGray, false},
        {kToolLighten, 24, 0, 0, InkSetId::kLightenColor, false},
        {kToolSmooth, 32, 0, 0, InkSetId::kSmoothColor, false},
        {kToolStamp, 24, 0, kModeSampledStamp, InkSetId::kSampleColor, false},
        {kToolStamp, 8, 0, 0, InkSetId::kStampGray, false},
        {kToolDarken, 8, 0, 0, InkSetId::kDarkenGray, false},
        {kToolSharpen, 24, 0, 0, InkSetId::kSharpenColor, false},
        {kToolClone, 8, 0, 0, InkSetId::kCloneGray, false},
        {kToolWhiteout, 32, 0, 0, InkSetId::kCloneColor, false},
        {kToolPaintEffect, 24, 0, 0, InkSetId::kEffectColor, false},
        {kToolColorEraser, 8, 0, 0, InkSetId::kColorEraserGray, false},
        {kToolContrast, 24, 0, 0, InkSetId::kMixColor, false},
        {kToolHighlight, 8, 0, 0, InkSetId::kHighlight, false},
        {kToolHighlight, 24, 0, 0, InkSetId::kHighlightColor, false},
        {50, 24, 0, 0, InkSetId::kEmpty, false},
    };
    for (const Case& c : cases) {
        BrushParams b;
        b.blendMode = c.blend;
        b.modeBits = c.modeBits;
        const InkSetChoice got = InkSetForKind(c.kind, c.depth, b);
        EXPECT_TRUE(got.known) << c.kind;
        EXPECT_EQ(got.id, c.expected) << "kind " << c.kind << " depth " << c.depth;
        EXPECT_EQ(got.forcesNormalBlend, c.forcesNormal) << c.kind;
    }
    // Unknown differs from empty: kind 50 above is known but has no ink, while these kinds are not
    // in the table.
    BrushParams b;
    EXPECT_FALSE(InkSetForKind(kToolDropper, 24, b).known);
    EXPECT_FALSE(InkSetForKind(3, 24, b).known);
}

// Only its address matters; the parameters have to match the type of the row callback.
void ProbeRow(BrushParams*, std::uint8_t*, const std::uint8_t*, std::int16_t, std::int16_t, std::int16_t) {}

TEST_F(InkSetTest, EverySetOfTheTableHasItsInkAndOnlyTheEmptyKindsHaveNone)
{
    for (int id = static_cast<int>(InkSetId::kPaintGray); id < static_cast<int>(InkSetId::kCount); ++id) {
        const InkCallbackSet set = InkSetCallbacks(static_cast<InkSetId>(id));
        // The empty set has null callbacks, so they must be checked before a call. The loop relies
        // on the ids being consecutive.
        if (static_cast<InkSetId>(id) == InkSetId::kEmpty) {
            EXPECT_EQ(set.prepare, nullptr);
            EXPECT_EQ(set.row, nullptr);
            continue;
        }
        EXPECT_NE(set.prepare, nullptr) << "set " << id;
        EXPECT_NE(set.row, nullptr) << "set " << id;
        EXPECT_NE(set.firstDab, nullptr) << "set " << id;
    }
}

TEST_F(InkSetTest, ARegisteredSetStandsInForTheBuiltInOneUntilReset)
{
    // Fetched before the registration hides it. The null check keeps the last comparison from
    // passing on two null pointers.
    const InkDabFn builtIn = InkSetCallbacks(InkSetId::kAirbrushGray).row;
    ASSERT_NE(builtIn, nullptr);
    InkCallbackSet probe;
    probe.row = ProbeRow;
    InkRegisterSet(InkSetId::kAirbrushGray, probe);
    EXPECT_EQ(InkSetCallbacks(InkSetId::kAirbrushGray).row, &ProbeRow);
    InkResetForTests();
    EXPECT_EQ(InkSetCallbacks(InkSetId::kAirbrushGray).row, builtIn);
}

}  // namespace

}  // namespace ink_set_test
