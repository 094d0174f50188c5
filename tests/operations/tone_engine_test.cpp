// The tone engine: every builder against its formula, automatic levels on
// designed histograms, the histogram figures, the payload handed to the
// effect, and the direct tone commands on grey, RGB and four-channel images
// with and without a soft selection, with undo, journal bytes and replay.

#include <cmath>
#include <numeric>
#include <string>

#include "document/operation_layer.h"
#include "tests/operations/tone_fixture.h"

namespace tone_engine_test {

namespace {

// Starting point for builders that edit a table in place: an entry the builder leaves alone still
// equals its own index.
ByteTable Identity()
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return t;
}

// A constant background makes a write outside the requested range show up, because the neighbours
// on both sides are checked against v.
ByteTable Filled(std::uint8_t v)
{
    ByteTable t{};
    t.fill(v);
    return t;
}

// Copies exactly the entry's recorded length, so a comparison catches a payload of the wrong size
// as well as wrong bytes. The entry is dereferenced at once, so callers that might hold null
// assert on it first.
std::vector<std::uint8_t> PayloadOf(const JournalEntry* e)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(e->Payload());
    return std::vector<std::uint8_t>(p, p + e->length);
}

// ---- builders on plain tables ----------------------------------------------------------

TEST(ToneBuilders, LinearFillBisectsBetweenTheSetEnds)
{
    // The caller sets the two end entries and the fill works only from those. Entry 2 becomes (0 +
    // 8) / 2 = 4, then 1 becomes 2 and 3 becomes 6. Entry 5 keeps the 9 and shows that the range
    // stops at 4.
    ByteTable t = Filled(9);
    t[0] = 0;
    t[4] = 8;
    ToneLinearFill(t.data(), 0, 4);
    EXPECT_EQ((std::vector<int>{t[0], t[1], t[2], t[3], t[4], t[5]}), (std::vector<int>{0, 2, 4, 6, 8, 9}));
    // Falling, with odd halves rounded up at each bisection.
    t = Filled(9);
    t[10] = 100;
    t[13] = 0;
    // The middle of 10 and 13 is 11.5 and is taken as 12, which gets (100 + 0) / 2 = 50. Entry 11
    // then lies between 100 and 50 and gets 75. Rounding the index down would put the 50 at 11
    // instead.
    ToneLinearFill(t.data(), 10, 13);
    EXPECT_EQ((std::vector<int>{t[9], t[10], t[11], t[12], t[13], t[14]}), (std::vector<int>{9, 100, 75, 50, 0, 9}));
    // An empty range writes nothing.
    t = Filled(9);
    // The first index lies beyond the last, which counts as an empty range and not as one to be
    // swapped.
    ToneLinearFill(t.data(), 5, 3);
    EXPECT_EQ(t, Filled(9));
}

TEST(ToneBuilders, TriangleRisesToTheMiddleAndFallsBack)
{
    ByteTable t = Identity();
    ToneTriangle(t.data(), 0, 255);
    for (int i = 0; i < 256; ++i) {
        // Two entries leave the plain slope of 2: 128 would need 256 and is held at 255, and 255
        // is the end point at 0 where the falling formula would give 2.
        const int want = i < 128 ? 2 * i : i == 128 ? 255 : i == 255 ? 0 : 2 * (256 - i);
        EXPECT_EQ(t[static_cast<std::size_t>(i)], want) << i;
    }
}

TEST(ToneBuilders, RampInvertAndAddStayInsideTheirRange)
{
    ByteTable t = Filled(50);
    // A ramp writes each index as its own value, restoring the identity between 10 and 12
    // inclusive.
    ToneRamp(t.data(), 10, 12);
    EXPECT_EQ((std::vector<int>{t[9], t[10], t[11], t[12], t[13]}), (std::vector<int>{50, 10, 11, 12, 50}));
    // First and last are both inclusive, so a range of one entry still changes that entry: 255 -
    // 11 = 244.
    ToneInvert(t.data(), 11, 11);
    EXPECT_EQ(t[11], 244);
    t = Identity();
    ToneAdd(t.data(), 0, 255, 16);
    EXPECT_EQ(t[0], 16);
    // 239 + 16 is exactly 255, the last entry that needs no clamping; the entries above it are all
    // held at 255.
    EXPECT_EQ(t[239], 255);
    EXPECT_EQ(t[255], 255);
    // The second shift works on the result of the first, not on a fresh identity: entry 100 holds
    // 116 and goes to 76, while entry 0 holds 16 and is clamped at 0.
    ToneAdd(t.data(), 0, 255, -40);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[100], 76);
}

TEST(ToneBuilders, PosterizeGivesTheLeftoverTopEntriesTheLastLevel)
{
    const std::uint8_t levels[3] = {0, 128, 255};
    ByteTable t = Identity();
    // Each band is 256 / 3 = 85 entries wide, so three bands cover 0 to 254. Entry 255 is left
    // over and must take the last level rather than read a fourth one that the list does not have.
    TonePosterize(t.data(), 3, levels);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], i < 85 ? 0 : i < 170 ? 128 : 255) << i;
    // Fewer than two levels change nothing.
    t = Identity();
    TonePosterize(t.data(), 1, levels);
    EXPECT_EQ(t, Identity());
}

TEST(ToneBuilders, LevelValuesForCount)
{
    struct Case {
        int n;
        std::vector<int> want;
    };
    // The wanted lists follow steps of 256 / (n - 1) with the last value held at 255. For five
    // levels that is 64, 128, 192 and 255; rounding 255 x 3 / 4 = 191.25 would give 191 instead of
    // 192.
    const Case cases[] = {
        {2, {0, 255}},
        {3, {0, 128, 255}},
        {4, {0, 85, 170, 255}},
        {5, {0, 64, 128, 192, 255}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 16> levels{};
        LevelValuesForCount(c.n, levels);
        EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + c.n), c.want) << c.n;
    }
    std::array<std::uint8_t, 16> levels{};
    // The 7 is a marker that no valid list starts with, since a list begins at 0. It shows that
    // neither refused count wrote the first entry.
    levels.fill(7);
    LevelValuesForCount(17, levels);
    LevelValuesForCount(1, levels);
    EXPECT_EQ(levels[0], 7) << "counts outside 2..16 leave the list";
    LevelValuesForCount(16, levels);
    // With 16 levels the step is 256 / 15 = 17, so the last entry but one is 238 and the final
    // step ends at 255.
    EXPECT_EQ(levels[14], 14 * 17);
    EXPECT_EQ(levels[15], 255);
}

TEST(ToneBuilders, LevelsMovesLowAndHighToAMidOutsideThem)
{
    struct Case {
        const char* name;
        int low, mid, high, outLow, outHigh;
        // Index up to which outLow is expected, index of the middle value, and index from which
        // outHigh is expected. A middle of -1 means that the middle value is overwritten and has
        // no entry of its own.
        int first, middle, last;  // where outLow, the middle value and outHigh land
    };
    // A mid outside low and high pulls the nearer end to itself. Low 100 with mid 50 acts as low
    // 50, and high 100 with mid 150 acts as high 150.
    const Case cases[] = {
        {"ordinary", 20, 100, 200, 10, 250, 20, 100, 200},
        {"mid below low", 100, 50, 200, 10, 250, 50, 50, 200},
        {"high below mid", 20, 150, 100, 0, 255, 20, -1, 150},
    };
    for (const Case& c : cases) {
        ByteTable t = Identity();
        ToneLevels(t.data(), c.low, c.mid, c.high, c.outLow, c.outHigh);
        // Halfway between the two output ends, truncated: 10 and 250 give 130, 0 and 255 give 127.
        const int middle = (c.outLow + c.outHigh) / 2;
        for (int i = 0; i < c.first; ++i)
            ASSERT_EQ(t[static_cast<std::size_t>(i)], c.outLow) << c.name << " " << i;
        // The high end is written last: where it meets the middle it wins.
        if (c.middle >= 0) {
            EXPECT_EQ(t[static_cast<std::size_t>(c.middle)], middle) << c.name;
        }
        for (int i = c.last + 1; i < 256; ++i)
            ASSERT_EQ(t[static_cast<std::size_t>(i)], c.outHigh) << c.name << " " << i;
        if (c.last != c.middle) {
            EXPECT_EQ(t[static_cast<std::size_t>(c.last)], c.outHigh) << c.name;
        }
        // When low has been moved onto mid, both want the same entry and the middle value wins, so
        // entry 50 of the second case holds 130 and not outLow.
        if (c.first != c.middle) {
            EXPECT_EQ(t[static_cast<std::size_t>(c.first)], c.outLow) << c.name;
        }
        // Whatever order low, mid and high come in, the finished table must never fall, or darker
        // input would come out brighter than lighter input.
        for (int i = 1; i < 256; ++i)
            ASSERT_GE(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i - 1)]) << c.name << " " << i;
    }
}

TEST(ToneBuilders, SplitFill)
{
    ByteTable t = Identity();
    // Both ends are inclusive and the split index belongs to the upper part: 10 to 14 get 1, 15 to
    // 20 get 2.
    ToneSplitFill(t.data(), 10, 20, 15, 1, 2);
    EXPECT_EQ((std::vector<int>{t[9], t[10], t[14], t[15], t[20], t[21]}), (std::vector<int>{9, 1, 1, 2, 2, 21}));
}

TEST(ToneBuilders, BrightnessContrastShiftsArithmetically)
{
    struct Case {
        std::int16_t brightness, contrast;
        int v, want;
    };
    // Contrast turns the table about level 127 and each brightness step adds 4 levels. At contrast
    // 8 the slope is doubled, so 130 lies 3 above the pivot and becomes 127 + 6 = 133. At -32 the
    // slope is 0 and both tested levels land on 127. In the last case 128 x 31 shifted by 5 gives
    // 124, and 127 + 124 - 20 = 231.
    const Case cases[] = {
        {0, 0, 0, 0},       {0, 0, 200, 200},    {10, 0, 100, 140},  {10, 0, 230, 255},
        {0, -32, 5, 127},   {0, -32, 250, 127},  {0, 8, 0, 0},       {0, 8, 130, 133},
        {0, 8, 200, 255},
        // d / 4 = 31: 31 x -127 = -3937, shifted gives -124 (a division would give -123).
        {0, -1, 0, 3},
        {-5, -1, 255, 231},
    };
    for (const Case& c : cases) {
        // Each case starts from a new identity, so no case sees what an earlier one wrote.
        ByteTable t = Identity();
        ToneBrightnessContrast(t.data(), c.brightness, c.contrast);
        EXPECT_EQ(t[static_cast<std::size_t>(c.v)], c.want) << c.brightness << "," << c.contrast << " at " << c.v;
    }
}

TEST(ToneBuilders, BezierFillFollowsAStraightControlExactly)
{
    ByteTable t = Filled(99);
    t[0] = 0;
    t[8] = 8;
    // The arguments after the table are the first index, the control point's index and value, and
    // the last index. The end values are not passed: they are read from entries 0 and 8, so the
    // caller has to set them first. A control at (4, 4) lies on the chord and leaves a straight
    // line.
    ToneBezierFill(t.data(), 0, 4, 4, 8);
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], i) << i;
    EXPECT_EQ(t[9], 99);
    // A bent control pulls the curve: through (0, 100) from 0 to 100 stays
    // at or above the chord and ends where it was set.
    t = Filled(0);
    t[100] = 100;
    ToneBezierFill(t.data(), 0, 0, 100, 100);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[100], 100);
    // The first subdivision takes a quarter of start, twice the control and end. The index is (0 +
    // 0 + 100) / 4 = 25 and the value is 75, well above the chord's 25.
    EXPECT_EQ(t[25], (0 + 2 * 100 + 100) / 4);
    for (int i = 1; i < 100; ++i)
        ASSERT_GE(t[static_cast<std::size_t>(i)], i) << i;
    // With the control at the start a subdivision step lands on the start;
    // both ends keep the values the caller set.
    t = Filled(99);
    t[0] = 0;
    t[8] = 8;
    // The first split gives index (0 + 0 + 8) / 4 = 2. Splitting the left half again gives (0 + 0
    // + 2) / 4 = 0 in whole numbers, which is the start itself. Writing there would replace the
    // caller's 0.
    ToneBezierFill(t.data(), 0, 0, 100, 8);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[8], 8);
    // The value at the first split is 208 / 4 = 52.
    EXPECT_EQ(t[2], (0 + 200 + 8) / 4);
}

TEST(ToneBuilders, RangeAdjustBumpsTheRangeCentre)
{
    struct Case {
        int shadows, midtones, highlights, at, want;
    };
    // Shadows act around 64, midtones around 128 and highlights around 192. The scale depends on
    // direction: highlights of 25 already add 32 while -100 takes away only 32, and shadows mirror
    // this, with -50 bringing 64 down to 0 and 100 adding only 32. Midtones move by 32 at 50
    // either way.
    const Case cases[] = {
        {100, 0, 0, 64, 64 + 32},   {-100, 0, 0, 64, 0},      {-50, 0, 0, 64, 0},
        {0, 50, 0, 128, 128 + 32},  {0, -50, 0, 128, 128 - 32}, {0, 0, 100, 192, 255},
        {0, 0, -100, 192, 192 - 32}, {0, 0, 25, 192, 192 + 32},
    };
    for (const Case& c : cases) {
        ByteTable t = Identity();
        ToneRangeAdjust(t.data(), c.shadows, c.midtones, c.highlights);
        EXPECT_EQ(t[static_cast<std::size_t>(c.at)], c.want) << c.shadows << "," << c.midtones << "," << c.highlights;
        // Black and white are fixed points for every setting, so an adjustment never lifts the
        // darkest level or dims the brightest.
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[255], 255);
    }
}

TEST(ToneBuilders, SoftEndsRoundTheClippedKnees)
{
    ByteTable t = Identity();
    // Levels 0 to 40 are flat at 0 and 216 to 255 flat at 255, which gives the table a sharp knee
    // at each of those two entries.
    ToneLevels(t.data(), 40, 128, 216, 0, 255);
    // The softening works in place, so the hard table is copied first to prove that the middle did
    // not move.
    const ByteTable hard = t;
    ToneSoftEnds(t.data(), 0, 0, 255, 255);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    EXPECT_GT(t[40], 0) << "the low knee is rounded";
    EXPECT_LT(t[216], 255) << "the high knee is rounded";
    EXPECT_EQ(t[128], hard[128]) << "the middle is left";
    // Rounding the knees must not make the curve turn back on itself anywhere.
    for (int i = 1; i < 256; ++i)
        ASSERT_GE(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i - 1)]) << i;
}

// ---- the engine on a view --------------------------------------------------------------

class ToneEngineTest : public ToneTest {};

TEST_F(ToneEngineTest, ToneKindComesFromTheImageAndTheViewsCode)
{
    struct Case {
        Kind kind;
        std::int16_t imageType;
        std::uint16_t code;
        std::int16_t want;
    };
    const Case cases[] = {
        {Kind::kRgb, kImageTypeRgb, kChannelCodeRgb, kToneKindRgb},
        {Kind::kRgb, kImageTypeRgb, 130, kToneKindOne},  // one channel of a colour image
        {Kind::kInk, kImageTypeCmyk, kChannelCodeInk, kToneKindInk},
        {Kind::kInk, kImageTypeCmyk, 136, kToneKindOne},
        {Kind::kGrey, kImageTypeGrey, kChannelCodeOne, kToneKindOne},
        {Kind::kGrey, kImageTypeIndexed, kChannelCodeOne, kToneKindIndexed},
    };
    for (const Case& c : cases) {
        ImageRecord* r = Make(c.kind, 8, 8);
        ASSERT_NE(r, nullptr);
        // The fixture has no separate indexed kind, so a grey image is made and its type replaced.
        // This has to happen before the preparation, which reads the type to choose the tone kind.
        r->imageType = c.imageType;
        // Counted after the image exists, so the later comparison sees only the blocks taken for
        // the tables.
        const std::size_t blocks = BlockCount();
        ASSERT_EQ(PrepareToneTables(ViewOf(r, c.code), kToneTypeOne, false, false), kStatusOk);
        EXPECT_EQ(ToneCurrentTables().kind, c.want) << c.code;
        ReleaseToneTables();
        EXPECT_EQ(BlockCount(), blocks);
    }
}

TEST_F(ToneEngineTest, PreparationAliasesTheTablesByTypeAndFailsCleanly)
{
    ImageRecord* r = Make(Kind::kInk, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeInk);
    blocksBefore_ = BlockCount();
    struct Case {
        std::int16_t type;
        // Number of channel tables with storage of their own. The channels from this index on
        // share the master's pointer, so writing through one of them changes the master too.
        int own;
    };
    for (const Case c : {Case{kToneTypeOne, 0}, Case{kToneTypeGreyMap, 0}, Case{kToneTypeChroma, 0},
                         Case{kToneTypeThree, 3}, Case{kToneTypeHsb, 3}, Case{kToneTypeFour, 4}}) {
        ASSERT_EQ(PrepareToneTables(v, c.type, true, false), kStatusOk);
        // The copied state holds pointers into the tables, not the tables themselves. It is good
        // for reading only until they are finished or released.
        const ToneTablesState s = ToneCurrentTables();
        for (int k = 0; k < 4; ++k) {
            // Pointer comparison, not contents: all the tables start as the identity, so comparing
            // values could not tell a shared table from a separate one.
            EXPECT_EQ(s.channel[static_cast<std::size_t>(k)] == s.master, k >= c.own) << c.type << " table " << k;
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(s.channel[static_cast<std::size_t>(k)][i], i);
        }
        EXPECT_EQ(v->viewWord, 1u) << "the redraw preview is on";
        ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
        EXPECT_EQ(v->viewWord, 0u);
        EXPECT_EQ(BlockCount(), blocksBefore_) << c.type;
    }
    // Every allocation that fails gives -7001 and leaves nothing behind.
    for (unsigned n = 1; n <= 2; ++n) {
        // The number picks which allocation of the preparation fails, and 0 switches the failure
        // off again. Both stages are tried because a failure at the second must also give back
        // what the first obtained.
        BlockFailAfter(n);
        EXPECT_EQ(PrepareToneTables(v, kToneTypeFour, true, false), kStatusNoMemory) << n;
        BlockFailAfter(0);
        EXPECT_FALSE(ToneCurrentTables().prepared);
        EXPECT_EQ(BlockCount(), blocksBefore_) << n;
    }
}

TEST_F(ToneEngineTest, GammaThresholdColorizeAndContrastTables)
{
    ImageRecord* r = Make(Kind::kRgb, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, false, false), kStatusOk);
    // One pointer serves the whole first half of the test, because each builder rewrites the same
    // master table in place. It must not be used after the finish call, which gives the storage
    // back.
    const std::uint8_t* m = ToneMasterTable();

    BuildGammaTable(100);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(m[i], i) << "gamma 1 is the identity at " << i;
    // Gamma is given in hundredths. The formula uses i + 1 over 256, so entry 255 is exactly 1.0
    // and stays white.
    for (std::int16_t g : {10, 50, 181, 200, 500}) {
        BuildGammaTable(g);
        // Black is an exception to the formula, which for gamma 5 would give about 84 at entry 0.
        EXPECT_EQ(m[0], 0) << g;
        for (int i = 1; i < 256; ++i)
            ASSERT_EQ(m[i], static_cast<int>(255.0 * std::pow((i + 1) / 256.0, 100.0 / g))) << g << " at " << i;
    }
    BuildGammaTable(200);
    // 64 / 256 is a quarter, its square root a half, and 127.5 is truncated to 127.
    EXPECT_EQ(m[63], 127);
    BuildGammaTable(0);
    // A gamma of 0 cannot be used as a divisor and yields the identity. The previous table held
    // 140 here, so the 77 also proves that the table was rebuilt and not just left.
    EXPECT_EQ(m[77], 77);

    BuildThresholdTable(128);
    // The threshold level itself counts as white; only levels below it become black.
    EXPECT_EQ(m[127], 0);
    EXPECT_EQ(m[128], 255);
    BuildThresholdTable(300);  // taken as a byte: 44
    EXPECT_EQ(m[43], 0);
    EXPECT_EQ(m[44], 255);

    BuildContrastBrightnessTable(0, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(m[i], i) << i;
    // The first argument shifts the table and the second sets the contrast. A contrast of 10 cuts
    // ten levels off each end, so 10 becomes black and 245 white while the middle stays.
    BuildContrastBrightnessTable(0, 10);
    EXPECT_EQ(m[10], 0);
    EXPECT_EQ(m[245], 255);
    EXPECT_EQ(m[128], 128);
    // A negative contrast pulls the ends inwards to 20 and 235, and the shift of 3 is added
    // afterwards, giving 23 and 238.
    BuildContrastBrightnessTable(3, -20);
    EXPECT_EQ(m[0], 23);
    EXPECT_EQ(m[255], 238);
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);

    ASSERT_EQ(PrepareToneTables(v, kToneTypeHsb, false, false), kStatusOk);
    BuildColorizeTables(-90, 60, 10);  // 270 degrees
    const ToneTablesState s = ToneCurrentTables();
    // Hue is one value for every input level. -90 wraps to 270 and is scaled from 0..359 to
    // 0..251: 67770 / 359 = 188 after truncation.
    EXPECT_EQ(s.channel[0][0], 270 * 251 / 359);
    EXPECT_EQ(s.channel[0][255], 270 * 251 / 359);
    // Saturation of 60 percent of 255 is 153, again without regard to the input level.
    EXPECT_EQ(s.channel[1][17], 153);
    EXPECT_EQ(s.channel[2][0], 10);
    // The third table is the identity shifted by 10, so 250 would reach 260 and is clamped.
    EXPECT_EQ(s.channel[2][250], 255);
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(ToneEngineTest, BcsTablesAndTheirChromaGainsReachThePayload)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 20, 10));
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeChroma, false, false), kStatusOk);
    BuildBcsTables({});
    const std::uint8_t* m = ToneMasterTable();
    for (int i = 0; i < 256; ++i)
        ASSERT_LE(std::abs(m[i] - i), 1) << "all zero is near the identity at " << i;
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[255], 255);
    // A gain of 256 means no change. It is what the two formulas further down give when e and f
    // are both 256.
    EXPECT_EQ(ToneCurrentTables().gain1, 256);
    EXPECT_EQ(ToneCurrentTables().gain2, 256);

    BcsParameters p;
    p.balance = 4;
    p.saturation = 8;
    p.contrast = 4;
    p.brightness = -2;
    BuildBcsTables(p);
    // e = 384, f = 272.
    EXPECT_EQ(ToneCurrentTables().gain1, (384 * 272 + 127) / 256);
    // One gain is the product of e and f and the other their quotient, each with nearly half the
    // divisor added before the division: 104575 / 256 = 408 and 98440 / 272 = 361.
    EXPECT_EQ(ToneCurrentTables().gain2, (256 * 384 + 136) / 272);
    // Away from the rounded ends the master is the straight line.
    const int slope = (4 * 10 + 128) / 4;
    // The slope is 168 / 4 = 42 in units of 1/32, and brightness -2 lowers the pivot value from
    // 127 to 119. Negative halves are divided, not shifted: at 101, -26 x 42 / 32 truncates to -34
    // and gives 85, where a shift would give 84.
    for (int i = 101; i < 150; ++i)
        EXPECT_EQ(m[i], ((i - 127) * slope) / 32 + 119) << i;
    // The master has to be copied now, because finishing gives its storage back and m would then
    // point at released memory.
    const ByteTable master = [&] {
        ByteTable t{};
        std::memcpy(t.data(), m, 256);
        return t;
    }();
    ASSERT_EQ(FinishToneTables(v, true), kStatusOk);

    const JournalEntry* e = r->journal->Last();
    ASSERT_NE(e, nullptr);
    // Two leading bytes, 256 table bytes and two 16-bit gains. The gains are stored low byte
    // first: 408 becomes 152, 1 and 361 becomes 105, 1.
    std::vector<std::uint8_t> want(262);
    want[0] = 32;
    std::memcpy(&want[2], master.data(), 256);
    want[258] = static_cast<std::uint8_t>(((384 * 272 + 127) / 256) & 0xFF);
    want[259] = static_cast<std::uint8_t>(((384 * 272 + 127) / 256) >> 8);
    want[260] = static_cast<std::uint8_t>(((256 * 384 + 136) / 272) & 0xFF);
    want[261] = static_cast<std::uint8_t>(((256 * 384 + 136) / 272) >> 8);
    EXPECT_EQ(PayloadOf(e), want);
}

// A levels group left at its defaults changes nothing; one moved by a single
// level does change its table.
TEST_F(ToneEngineTest, UntouchedLevelsGroupsAreTheIdentity)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeThree, false, false), kStatusOk);
    ToneLevelsRecord levels;
    // Group 0 belongs to the master and group k + 1 to channel k, so changing group 2 must show in
    // channel[1] and nowhere else.
    levels.groups[2].high = 254;
    BuildLevelsTables(levels);
    const ToneTablesState s = ToneCurrentTables();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(s.master[i], i) << i;
        ASSERT_EQ(s.channel[0][i], i) << i;
        ASSERT_EQ(s.channel[2][i], i) << i;
    }
    // With high lowered to 254, that level already reaches white instead of mapping to itself.
    EXPECT_EQ(s.channel[1][254], 255);
    EXPECT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(ToneEngineTest, ChannelTablesAreComposedWithTheMasterAtFinish)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 70, 40));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeThree, false, false), kStatusOk);
    ToneLevelsRecord levels;
    levels.groups[0] = {10, 120, 240, 5, 250};
    levels.groups[1] = {0, 100, 255, 0, 255};
    levels.groups[2] = {30, 128, 200, 0, 255};
    levels.groups[3] = {0, 160, 255, 40, 255};
    BuildLevelsTables(levels);
    // The expected tables are worked out before the finish call, while the separate ones still
    // exist. A pixel goes through its channel's table first and the master second. The order
    // matters, since the two mappings do not commute.
    std::array<ByteTable, 3> composed{};
    const ToneTablesState s = ToneCurrentTables();
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i)
            composed[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = s.master[s.channel[static_cast<std::size_t>(k)][i]];
    ASSERT_EQ(FinishToneTables(v, true), kStatusOk);

    const JournalEntry* e = r->journal->Last();
    ASSERT_NE(e, nullptr);
    // 2 + 3 x 256 bytes. The master has no block of its own here because it is already folded into
    // each channel's table.
    std::vector<std::uint8_t> want(770);
    want[0] = 3;
    for (int k = 0; k < 3; ++k)
        std::memcpy(&want[2 + 256 * k], composed[static_cast<std::size_t>(k)].data(), 256);
    EXPECT_EQ(PayloadOf(e), want);
    EXPECT_EQ(e->parameter, kChannelCodeRgb);

    Picture expect = before;
    // Picture bytes are interleaved without padding, so the index modulo 3 names the channel.
    for (std::size_t i = 0; i < expect.bytes.size(); ++i)
        expect.bytes[i] = composed[i % 3][before.bytes[i]];
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == expect.bytes) << Diff(got, expect);
    EXPECT_EQ(r->modified, 1);
}

// ---- histograms -------------------------------------------------------------------------

class ToneHistogramTest : public ToneTest {
protected:
    // The pixels of a width-wide grey image with counts[v] pixels of level v
    // (the rest of the last row at the level given).
    ImageRecord* GreyWithCounts(const std::vector<std::uint32_t>& counts, int width, std::uint8_t filler,
                                std::uint32_t* fillerCount)
    {
        // Pixels are laid out in rising order of level, row after row. Only the number at each
        // level matters to a histogram.
        std::vector<std::uint8_t> values;
        for (int v = 0; v < 256; ++v)
            values.insert(values.end(), counts[static_cast<std::size_t>(v)], static_cast<std::uint8_t>(v));
        *fillerCount = 0;
        // An image needs whole rows, so the last one is topped up. The number added is reported
        // through fillerCount, and the caller must add it to its own counts before predicting a
        // result.
        while (values.size() % static_cast<std::size_t>(width) != 0) {
            values.push_back(filler);
            ++*fillerCount;
        }
        const int height = static_cast<int>(values.size()) / width;
        ImageRecord* r = WithJournal(Make(Kind::kGrey, width, height));
        if (!r)
            return nullptr;
        Picture p = Blank(Kind::kGrey, width, height);
        p.bytes = values;
        Write(r->buffers[0], p);
        return r;
    }
};

// The automatic-levels mapping in closed form: after level i has been added
// the output level has risen by (C_i - 1) / q where C_i is the running sum
// with the deficit spread over the lowest levels.
ByteTable EqualizeReference(const std::vector<std::uint32_t>& h)
{
    const std::uint64_t total = std::accumulate(h.begin(), h.end(), std::uint64_t{0});
    // Pixels per output level, rounded up. With 1500 pixels q is 6, and the deficit is 256 x 6 -
    // 1500 = 36, so levels 0 to 35 each count one pixel more. The padded total is then an exact
    // multiple of q.
    const std::uint64_t q = (total + 255) / 256;
    const std::uint64_t deficit = 256 * q - total;
    ByteTable t{};
    std::uint64_t run = 0;
    int previous = 0;
    for (int i = 0; i < 256; ++i) {
        run += h[static_cast<std::size_t>(i)] + (static_cast<std::uint64_t>(i) < deficit ? 1 : 0);
        // The test for 0 keeps the unsigned run - 1 from wrapping. It also covers an empty
        // histogram, where q is 0 and the division must not be reached.
        const int o = run == 0 ? 0 : static_cast<int>((run - 1) / q);
        // Each entry is the average of the output levels before and after the input level was
        // added, so a heavily filled level lands in the middle of the span it occupies.
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(previous + o >= 510 ? 255 : (previous + o) / 2);
        previous = o;
    }
    return t;
}

TEST_F(ToneHistogramTest, AutomaticLevelsOnAFlatHistogramMovesEveryLevelDownOne)
{
    std::uint32_t extra = 0;
    // 768 pixels at 64 to a row make 12 full rows, so no filler disturbs the flat histogram.
    ImageRecord* r = GreyWithCounts(std::vector<std::uint32_t>(256, 3), 64, 0, &extra);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(extra, 0u);
    const Picture before = Read(r->buffers[0]);
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    ASSERT_EQ(ToneCommand(v, kOpToneAutoLevels), kStatusOk);
    ByteTable t{};
    // With q = 3 the running output after level i is (3i + 2) / 3 = i, and averaging it with i - 1
    // truncates to i - 1. Level 0 has nothing below it and stays.
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i == 0 ? 0 : i - 1);
    const Picture want = MapEvery(before, t, false);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    ASSERT_EQ(r->journal->Count(), 1);
    std::vector<std::uint8_t> payload(258);
    payload[0] = 1;
    std::memcpy(&payload[2], t.data(), 256);
    EXPECT_EQ(PayloadOf(r->journal->Last()), payload);
}

TEST_F(ToneHistogramTest, AutomaticLevelsSpreadsTheDeficitOverTheLowestLevels)
{
    // 37 pixels at 10, 500 at 100, 3 at 101, 900 at 200, 60 at 250 and the
    // filler at 30: the total is no multiple of 256.
    std::vector<std::uint32_t> counts(256, 0);
    counts[10] = 37;
    counts[100] = 500;
    counts[101] = 3;
    counts[200] = 900;
    counts[250] = 60;
    std::uint32_t extra = 0;
    ImageRecord* r = GreyWithCounts(counts, 50, 30, &extra);
    ASSERT_NE(r, nullptr);
    // Keeps the counts equal to the image whatever the padding; 1500 pixels at 50 to a row happen
    // to need none.
    counts[30] += extra;
    ASSERT_NE(std::accumulate(counts.begin(), counts.end(), 0u) % 256, 0u);
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(ToneCommand(ViewOf(r, kChannelCodeOne), kOpToneAutoLevels), kStatusOk);
    // Level 10 shows the effect of the deficit. The ten levels below it contribute 10, giving
    // output 1; with its own 38 the sum is 48, giving 47 / 6 = 7; the average is 4.
    const ByteTable t = EqualizeReference(counts);
    for (int i = 1; i < 256; ++i)
        ASSERT_GE(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i - 1)]) << "never decreases at " << i;
    const Picture want = MapEvery(before, t, false);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    const std::vector<std::uint8_t> payload = PayloadOf(r->journal->Last());
    ASSERT_EQ(payload.size(), 258u);
    // The first two bytes are a header, so the table is compared from byte 2.
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin() + 2, payload.end()), std::vector<std::uint8_t>(t.begin(), t.end()));
}

TEST_F(ToneHistogramTest, SelectedPixelsAloneAreCountedAndTheFiguresFollow)
{
    // Level v at x = v % 16 + 16 (y), a 16 x 16 block of every level, beside
    // 16 unselected columns of level 0.
    ImageRecord* r = Make(Kind::kGrey, 32, 16);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kGrey, 32, 16);
    std::vector<std::uint8_t> mask(32 * 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) {
            p.at(x, y, 0) = static_cast<std::uint8_t>(y * 16 + x - 16);
            // Strengths of 1 and 200 are mixed on purpose: a barely selected pixel must count as
            // one whole pixel, the same as a strongly selected one. The unselected columns hold
            // level 0, so counting them by mistake would raise h[0] above 1.
            mask[static_cast<std::size_t>(y * 32 + x)] = static_cast<std::uint8_t>(x == 16 ? 1 : 200);
        }
    Write(r->buffers[0], p);
    Select(r, mask);
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, true, false), kStatusOk);
    ASSERT_EQ(ComputeToneHistograms(v, kHistogramModeLuminance), kStatusOk);
    const std::uint32_t* h = ToneCurrentHistogram();
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(h[i], 1u) << "every selected pixel once, however softly: " << i;
    EXPECT_EQ(HistogramSum(0, 255), 256u);
    // Both limits are inclusive, so 10 to 19 covers ten levels.
    EXPECT_EQ(HistogramSum(10, 19), 10u);
    const HistogramSummary st = HistogramStatistics();
    EXPECT_EQ(st.count, 256u);
    // The mean is kept in hundredths: 127.5 becomes 12750.
    EXPECT_EQ(st.mean, 12750);
    // Levels 0 to 127 hold 128 of the 256 pixels, exactly half, so the median is reached there and
    // not at 128.
    EXPECT_EQ(st.median, 127);
    // m = 128; variance = 1398144 / 255 = 5482; sqrt(5482 x 4096) = 4738.
    EXPECT_EQ(st.deviation, 4738 * 100 / 64);
    // A flat histogram below 2000 pixels clips nothing.
    const ClipPoints clip = HistogramClipPoints(1);
    EXPECT_EQ(clip.black, 0);
    EXPECT_EQ(clip.white, 255);
    std::array<std::int16_t, 256> heights{};
    HistogramDisplayHeights(heights, kHistogramDisplayHeight, false);
    EXPECT_EQ(heights[0], 128);
    EXPECT_EQ(heights[200], 128);
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(ToneHistogramTest, StatisticsOfAnEmptySelectionAreZero)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 20, 20);
    ASSERT_NE(r, nullptr);
    Select(r, std::vector<std::uint8_t>(400, 0));
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, true, false), kStatusOk);
    ASSERT_EQ(ComputeToneHistograms(v, kHistogramModeLuminance), kStatusOk);
    const HistogramSummary st = HistogramStatistics();
    EXPECT_EQ(st.count, 0u);
    // The count is 0, so the mean and deviation have to be answered without dividing by it.
    EXPECT_EQ(st.mean, 0);
    EXPECT_EQ(st.median, 0);
    EXPECT_EQ(st.deviation, 0);
    std::array<std::int16_t, 256> heights;
    // The array starts uninitialised, so it is filled with a value that no height would take, to
    // show whether anything was written.
    heights.fill(-3);
    HistogramDisplayHeights(heights, kHistogramDisplayHeight, true);
    EXPECT_EQ(heights[9], -3) << "a peak of 0 leaves the heights";
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(ToneHistogramTest, ClipPointsAndRobustPeak)
{
    // 4000 pixels: 30 at 0, 1 at 5, 3000 at 128, 969 at 250. t = 2.
    std::vector<std::uint32_t> counts(256, 0);
    counts[0] = 30;
    counts[5] = 1;
    counts[128] = 3000;
    counts[250] = 969;
    std::uint32_t extra = 0;
    ImageRecord* r = GreyWithCounts(counts, 80, 128, &extra);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(extra, 0u);
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, true, false), kStatusOk);
    ASSERT_EQ(ComputeToneHistograms(v, kHistogramModeLuminance), kStatusOk);
    const ClipPoints clip = HistogramClipPoints(2);
    // Level 0 alone holds 30 pixels, more than the threshold of 4000 / 2000 = 2, so black does not
    // move. From the top, 251 to 255 are empty and 250 is the first level with enough pixels.
    EXPECT_EQ(clip.black, 0);
    EXPECT_EQ(clip.white, 250);
    // Argument 0 gives the full range although no pixel is brighter than 250.
    EXPECT_EQ(HistogramClipPoints(0).white, 255);
    EXPECT_EQ(HistogramRobustMax(ToneCurrentHistogram()), 3000u) << "4 levels: k = 1";
    std::vector<std::uint32_t> many(256, 0);
    // Counts run from 1 to 60, one for each level, so the second largest is 59. Passing over the
    // very largest keeps a single spike from setting the scale.
    for (int i = 0; i < 60; ++i)
        many[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i + 1);
    EXPECT_EQ(HistogramRobustMax(many.data()), 59u) << "60 levels: the 2nd largest";
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(ToneHistogramTest, RgbAutomaticLevelsUsesTheAverageOfTheChannels)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 40, 30, 5));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    std::vector<std::uint64_t> sums(256, 0);
    // Every byte of the interleaved picture is one channel sample, so a single pass pools the
    // three channel histograms.
    for (std::uint8_t b : before.bytes)
        ++sums[b];
    std::vector<std::uint32_t> master(256);
    // Adding 1 before dividing by 3 rounds to the nearest whole: a sum of 4 gives 1 and a sum of 5
    // gives 2. The rounded counts need not add up to the pixel count, and the reference takes its
    // total from them.
    for (int i = 0; i < 256; ++i)
        master[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>((sums[static_cast<std::size_t>(i)] + 1) / 3);
    ASSERT_EQ(ToneCommand(ViewOf(r, kChannelCodeRgb), kOpToneAutoLevels), kStatusOk);
    const Picture want = MapEvery(before, EqualizeReference(master), false);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
}

TEST_F(ToneHistogramTest, IndexedAutomaticLevelsWorksOnThePaletteColours)
{
    ImageRecord* r = WithJournal(Make(Kind::kGrey, 16, 16));
    ASSERT_NE(r, nullptr);
    r->imageType = kImageTypeIndexed;
    // The buffer carries its own copy of the type, so both the record and the buffer are changed
    // to indexed before the command runs.
    r->buffers[0].imageType = kImageTypeIndexed;
    r->colourCount = 4;
    // Four colours squeezed into 100..160; indices 0..3 in equal numbers.
    const std::uint8_t palette[4][3] = {{100, 110, 120}, {120, 130, 140}, {140, 150, 160}, {110, 120, 130}};
    std::memcpy(r->palette, palette, sizeof palette);
    Picture p = Blank(Kind::kGrey, 16, 16);
    // 256 pixels cycling through four indices give 64 of each.
    for (std::size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = static_cast<std::uint8_t>(i % 4);
    Write(r->buffers[0], p);
    ASSERT_EQ(ToneCommand(ViewOf(r, kChannelCodeOne), kOpToneAutoLevels), kStatusOk);
    // The channel histograms count 64 pixels at each palette colour byte.
    std::vector<std::uint64_t> sums(256, 0);
    for (const auto& c : palette)
        for (std::uint8_t b : c)
            sums[b] += 64;
    std::vector<std::uint32_t> master(256);
    for (int i = 0; i < 256; ++i)
        master[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>((sums[static_cast<std::size_t>(i)] + 1) / 3);
    // The averaged counts add up to 256, so q is 1 and there is no deficit. Level 100 holds 21 of
    // them, giving output 20, and averaged with 0 it becomes 10; level 160 becomes (234 + 255) / 2
    // = 244.
    const ByteTable t = EqualizeReference(master);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r->palette[i][k], t[palette[i][k]]) << i << "," << k;
    EXPECT_NE(r->palette[0][0], palette[0][0]) << "the colours were spread";
    EXPECT_TRUE(Read(r->buffers[0]).bytes == p.bytes) << "the indices stay";
    EXPECT_EQ(r->journal->Last()->parameter, 1) << "recorded for the palette";
    EXPECT_EQ(fakeView.rebuilds, 1) << "the display palette is rebuilt for the view";
}

// ---- the direct commands on every image kind -------------------------------------------

struct CommandCase {
    Kind kind;
    // Whether a selection with partial strengths is set before the command; without it the whole
    // image is changed.
    bool soft;
    std::int16_t operation;
};

std::string CommandName(const testing::TestParamInfo<CommandCase>& info)
{
    // Test names within a suite have to be unique. Kind, selection and operation number together
    // identify one case.
    return std::string(KindName(info.param.kind)) + (info.param.soft ? "Soft" : "All") + std::to_string(info.param.operation);
}

ByteTable CommandTable(std::int16_t op)
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i) {
        // Computed as int so that 250 + 16 can be clamped to 255 instead of wrapping in a byte.
        int v = i;
        switch (op) {
        case kOpToneNegative:
            v = 255 - i;
            break;
        case kOpToneLighten:
            v = std::min(255, i + 16);
            break;
        case kOpToneDarken:
            v = std::max(0, i - 16);
            break;
        default:
            // Same closed form as in the triangle builder's test, reached by any operation that is
            // not named above.
            v = i < 128 ? 2 * i : i == 128 ? 255 : i == 255 ? 0 : 2 * (256 - i);
            break;
        }
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return t;
}

class ToneCommandTest : public ToneTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(ToneCommandTest, ChangesTheImageRecordsAdjustAndUndoes)
{
    const CommandCase c = GetParam();
    const int w = 90, h = 40;  // more than one tile across
    ImageRecord* r = WithJournal(MakePatterned(c.kind, w, h, 3));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> mask = SoftMask(w, h);
    if (c.soft)
        Select(r, mask);
    const Picture before = Read(r->buffers[0]);
    const ByteTable t = CommandTable(c.operation);

    ASSERT_EQ(ToneCommand(ViewOf(r, CodeOf(c.kind)), c.operation), kStatusOk);
    // The mapped picture is mixed with the original by the strength of the mask; a null mask takes
    // the mapped picture as it is.
    const Picture want = Blend(before, MapEvery(before, t, c.kind == Kind::kInk), c.soft ? &mask : nullptr);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    EXPECT_EQ(r->modified, 1);

    ASSERT_EQ(r->journal->Count(), 1);
    const JournalEntry* e = r->journal->Last();
    EXPECT_EQ(e->category, kJournalAdjust);
    EXPECT_EQ(Journal::EntryName(e->category, e->subOperation), "Journal::Adjust");
    EXPECT_EQ(e->parameter, static_cast<std::int16_t>(CodeOf(c.kind)));
    // The payload is the plain table in every case. Neither the selection nor the four-channel
    // treatment is part of it, so a replay depends on the target's own kind and selection.
    std::vector<std::uint8_t> payload(258);
    payload[0] = 1;
    std::memcpy(&payload[2], t.data(), 256);
    EXPECT_EQ(PayloadOf(e), payload);

    // The entry replays on a copy of the original.
    WireEffectReplay();
    // The same seed gives the same pixels as the first image, so the two results can be compared
    // byte for byte.
    ImageRecord* copy = MakePatterned(c.kind, w, h, 3);
    ASSERT_NE(copy, nullptr);
    // The mask is not recorded in the payload, so the copy needs the same selection or the replay
    // would change all of it at full strength.
    if (c.soft)
        Select(copy, mask);
    ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation, std::span(e->Payload(), e->length)),
              kStatusOk);
    EXPECT_TRUE(Read(copy->buffers[0]).bytes == got.bytes);

    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    // The command prepares and releases the tables itself, so nothing is left prepared for the
    // next one.
    EXPECT_FALSE(ToneCurrentTables().prepared);
}

std::vector<CommandCase> AllCommandCases()
{
    // Three kinds, with and without a selection, four operations: 24 cases.
    std::vector<CommandCase> out;
    for (Kind k : {Kind::kGrey, Kind::kRgb, Kind::kInk})
        for (bool soft : {false, true})
            for (std::int16_t op : {kOpToneNegative, kOpToneLighten, kOpToneDarken, kOpToneTriangle})
                out.push_back({k, soft, op});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, ToneCommandTest, testing::ValuesIn(AllCommandCases()), CommandName);

TEST_F(ToneEngineTest, CommandsOutsideTheRangeDoNothingAndAFailedUndoVersionIsReported)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 30, 20));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    blocksBefore_ = BlockCount();
    // An operation number the engine does not know is accepted quietly: the status is ok, but
    // nothing is changed or recorded.
    EXPECT_EQ(ToneCommand(v, 5105), kStatusOk);
    EXPECT_EQ(r->journal->Count(), 0);
    // Preparation itself runs short of memory: the status comes back.
    BlockFailAfter(1);
    EXPECT_EQ(ToneCommand(v, kOpToneAutoLevels), kStatusNoMemory);
    BlockFailAfter(0);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(r->journal->Count(), 0);
    // A failure this early must not leave an undo step either, or the user could undo a change
    // that was never made.
    EXPECT_EQ(UndoCanUndo(r), 0);
    EXPECT_EQ(BlockCount(), blocksBefore_);
}

TEST_F(ToneEngineTest, TypeZeroShowsHistogramsAndAppliesNothing)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 30, 20));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeNone, true, false), kStatusOk);
    ASSERT_EQ(ComputeToneHistograms(v, kHistogramModeThree), kStatusOk);
    SelectToneHistogram(v, 2);
    EXPECT_EQ(HistogramSum(0, 255), 600u) << "without a selection every pixel counts";
    // Asking for the change to be applied is harmless with type zero, which has no mapping to
    // apply; the tables are only given back.
    ASSERT_EQ(FinishToneTables(v, true), kStatusOk);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(r), 0);
}

TEST_F(ToneEngineTest, AutomaticLevelsCancelledWhileCountingLeavesEverything)
{
    FakeProgressSink progress;
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 200, 130));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    // With 0 tests allowed the first cancel check already stops the command, while it is still
    // counting pixels.
    progress.cancelAfterTests(0);
    const Status s = ToneCommand(v, kOpToneAutoLevels);
    EXPECT_GT(s, 0) << "a cancel is a positive status that shows nothing";
    // The single begin belongs to the counting. A second one would mean that the tables had
    // started to run on the image after the cancel.
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kBegin), 1) << "the tables never ran";
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(r), 0);
    EXPECT_FALSE(ToneCurrentTables().prepared);
    EXPECT_EQ(v->viewWord, 0u);
}

// Wherever the user cancels (while counting, while applying), the command
// never answers "done" unless the change was made and recorded.
TEST_F(ToneEngineTest, ACancelAnywhereIsNeverTakenForSuccess)
{
    bool sawCancel = false;
    bool sawDone = false;
    // Each round lets the command pass one more cancel check than the last, so the stop moves step
    // by step through the counting and then the applying. The first completed run ends the loop,
    // and 400 bounds it if none completes.
    for (int tests = 0; tests < 400 && !sawDone; ++tests) {
        FakeProgressSink progress;
        // A new image each round keeps a change from an earlier round out of the comparison and
        // the journal count.
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 200, 130));
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        ViewContext* v = ViewOf(r, kChannelCodeRgb);
        progress.cancelAfterTests(tests);
        const Status s = ToneCommand(v, kOpToneAutoLevels);
        if (KernelDone(s)) {
            sawDone = true;
            EXPECT_EQ(r->journal->Count(), 1) << "after " << tests;
        } else {
            sawCancel = true;
            EXPECT_TRUE(KernelStoppedQuietly(s)) << "after " << tests << ": " << s;
            // A cancel part way through applying must put back what was already written, not just
            // stop.
            EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << "after " << tests;
            EXPECT_EQ(r->journal->Count(), 0) << "after " << tests;
        }
        EXPECT_FALSE(ToneCurrentTables().prepared);
    }
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(sawDone) << "no run got through";
}

TEST(KernelStatusTest, OnlyZeroIsDone)
{
    const struct {
        Status status;
        bool done;
        bool quiet;
    } cases[] = {
        {kStatusOk, true, false},
        {kKernelRefused, false, true},
        {kTileLoopCancelled, false, true},
        {kKernelCancelled, false, true},
        {kStatusCancelled, false, true},
        {kStatusNoMemory, false, false},
        {-1, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KernelDone(c.status), c.done) << c.status;
        EXPECT_EQ(KernelStoppedQuietly(c.status), c.quiet) << c.status;
    }
}

TEST_F(ToneEngineTest, CommandsSayWhatTheyDo)
{
    // Any id resolves to some text, so the messages do not depend on a real string table.
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> { return "text " + std::to_string(id); });
    ImageRecord* r = MakePatterned(Kind::kGrey, 20, 20);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    {
        FakeStatusSink status;
        ASSERT_EQ(ToneCommand(v, kOpToneNegative), kStatusOk);
        ASSERT_FALSE(status.shown.empty());
        EXPECT_EQ(status.shown.front().stringId, kTextToneTables);
    }
    {
        // A second sink in its own scope keeps the messages of the negative command out of this
        // list.
        FakeStatusSink status;
        ASSERT_EQ(ToneCommand(v, kOpToneAutoLevels), kStatusOk);
        std::vector<std::uint32_t> ids;
        // Entries with id 0 carry no string from the table and would hide which message really
        // came first and last.
        for (const auto& e : status.shown)
            if (e.stringId != 0)
                ids.push_back(e.stringId);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), kTextToneHistogram) << "counting first";
        EXPECT_EQ(ids.back(), kTextToneTables) << "then the tables";
    }
}

TEST_F(ToneHistogramTest, ColourClipPointsStartAtTheLargestEndCountOfAnyChannel)
{
    // 100 pixels each of (0, 50, 50), (128, 128, 128) and (255, 200, 200).
    ImageRecord* r = Make(Kind::kRgb, 30, 10);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kRgb, 30, 10);
    const std::uint8_t colours[3][3] = {{0, 50, 50}, {128, 128, 128}, {255, 200, 200}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            for (int k = 0; k < 3; ++k)
                p.at(x, y, k) = colours[x / 10][k];
    Write(r->buffers[0], p);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeThree, true, false), kStatusOk);
    ASSERT_EQ(ComputeToneHistograms(v, kHistogramModeThree), kStatusOk);
    // Histogram 1 is red and 2 is green; index 0 is the master. The channel tables below are
    // counted from 0 instead, so table 0 is red's.
    EXPECT_EQ(ToneHistogram(1)[0], 100u);
    EXPECT_EQ(ToneHistogram(2)[200], 100u);
    // The thresholds are 100 (red's counts at 0 and 255), not 300 / 2000.
    EXPECT_EQ(HistogramClipPoints(2).black, 50);
    EXPECT_EQ(HistogramClipPoints(2).white, 200);
    EXPECT_EQ(HistogramClipPoints(1).black, 0);
    EXPECT_EQ(HistogramClipPoints(1).white, 255);
    // The master histogram is the channels' average as their tables map them.
    std::uint8_t* t1 = ToneChannelTable(0);
    // Edited after the histograms were computed: red's 100 pixels at 255 now count at 128.
    t1[255] = 128;
    // Selecting the master again is what rebuilds it through the current tables; the earlier
    // computation did not know about the edit.
    SelectToneHistogram(v, 0);
    // The grey band gives 100 from each channel at 128 and the moved red gives 100 more, so the
    // average is 401 / 3 = 133. Level 255 held red pixels only and is empty now.
    EXPECT_EQ(ToneCurrentHistogram()[128], (100u + 100u + 100u + 100u + 1u) / 3u);
    EXPECT_EQ(ToneCurrentHistogram()[255], 0u);
    // Only green and blue have pixels at 50, yet the sum is still divided by three: 201 / 3 = 67.
    EXPECT_EQ(ToneCurrentHistogram()[50], (200u + 1u) / 3u);
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

}  // namespace

}  // namespace tone_engine_test
