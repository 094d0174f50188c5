// Every kernel that splits its work over the worker threads gives the same
// image with 1, 2 and 8 workers: the effect layer's kernels through the
// dispatcher (into a new version, as the program runs them, with and without
// a selection), the blur and the unsharp mask, and the generators and
// counts that run from tile to tile. The build with ThreadSanitizer runs this
// program on its own (scripts/dev test).

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "document/undo_chain.h"
#include "operations/distortions.h"
#include "operations/filter_kernels.h"
#include "operations/gaussian_blur.h"
#include "operations/mode_convert.h"
#include "operations/moire.h"
#include "operations/neighbourhood.h"
#include "operations/rank_filters.h"
#include "operations/row_effects.h"
#include "operations/sharpen_soften.h"
#include "platform/worker_pool.h"
#include "store/separation.h"
#include "store/flip_engine.h"
#include "store/palette.h"
#include "store/region_convert.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "tests/operations/effects_fixture.h"

namespace thread_count_test {

namespace {

constexpr int kWidth = 288;
constexpr int kHeight = 176;
constexpr int kWorkerCounts[] = {1, 2, 8};

// A tone payload of the type: tables that differ per channel.
std::vector<std::byte> Tones(int type, int tables, bool gains = false)
{
    std::vector<std::byte> b = Words({type});
    for (int t = 0; t < tables; ++t)
        for (int i = 0; i < 256; ++i)
            b.push_back(static_cast<std::byte>((i * (t + 3) / 4 + 17 * t) & 0xFF));
    if (gains) {
        const std::vector<std::byte> g = Words({300, 180});
        b.insert(b.end(), g.begin(), g.end());
    }
    return b;
}

// A distortion's block: its strength, the rectangle's own width for the walks.
std::vector<std::byte> Distortion(std::int16_t strength)
{
    DistortParams p;
    p.strength = strength;
    std::vector<std::byte> b(sizeof(p));
    std::memcpy(b.data(), &p, sizeof(p));
    return b;
}

struct Case {
    std::string name;
    Kind kind;
    std::uint16_t code;
    std::int16_t id;
    std::vector<std::byte> block;
    bool selection = false;
};

std::vector<Case> DispatchedCases()
{
    const std::vector<std::byte> sharpen3 = Words({3, 0, 16, -1, -1, -1, -1, 24, -1, -1, -1, -1});
    const std::vector<std::byte> general3 = Words({3, 7, 11, 1, -2, 3, 2, 9, -1, 0, 4, 1});
    std::vector<int> five = {5, -3, 37};
    for (int i = 0; i < 25; ++i)
        five.push_back((i * 7) % 5 - 1);
    std::vector<std::byte> general5;
    for (int w : five) {
        general5.push_back(static_cast<std::byte>(w & 0xFF));
        general5.push_back(static_cast<std::byte>((w >> 8) & 0xFF));
    }
    std::vector<std::byte> sobel = Words({8, 1, 5});
    const std::vector<std::byte> mode0 = Words({0, 0, 0, 0});  // mode (32-bit) and the reserved bytes
    sobel.insert(sobel.end(), mode0.begin(), mode0.end());
    std::vector<std::byte> sobelMagnitude = Words({8, 1, 5, 1, 0, 0, 0});
    const auto rgb = Kind::kRgb;
    std::vector<Case> cases = {
        {"Sharpen3x3", rgb, kChannelCodeRgb, kEffectMatrix, sharpen3},
        {"Sharpen3x3Selection", rgb, kChannelCodeRgb, kEffectMatrix, sharpen3, true},
        {"General3x3Grey", Kind::kGrey, kChannelCodeOne, kEffectMatrix, general3},
        {"General5x5Ink", Kind::kInk, kChannelCodeInk, kEffectMatrix, general5},
        {"SobelThresholds", rgb, kChannelCodeRgb, kEffectSobel, sobel},
        {"SobelMagnitude", Kind::kGrey, kChannelCodeOne, kEffectSobel, sobelMagnitude},
        {"Emboss", rgb, kChannelCodeRgb, kEffectEmboss, Words({5, 200, 128, 0, 1, 4, 3})},
        {"BlurShape", rgb, kChannelCodeRgb, kEffectBlurShape, Words({8})},
        {"TablesOne", rgb, kChannelCodeRgb, kEffectTables, Tones(kToneTypeOne, 1)},
        {"TablesThreeSelection", rgb, kChannelCodeRgb, kEffectTables, Tones(kToneTypeThree, 3), true},
        {"TablesFourInk", Kind::kInk, kChannelCodeInk, kEffectTables, Tones(kToneTypeFour, 4)},
        {"TablesGreyMap", rgb, kChannelCodeRgb, kEffectTables, Tones(kToneTypeGreyMap, 1)},
        {"TablesChroma", rgb, kChannelCodeRgb, kEffectTables, Tones(kToneTypeChroma, 1, true)},
        {"TablesHsb", rgb, kChannelCodeRgb, kEffectTables, Tones(kToneTypeHsb, 3)},
        {"TablesOnePlane", rgb, 2, kEffectTables, Tones(kToneTypeOne, 1)},
        {"Mosaic", rgb, kChannelCodeRgb, kEffectMosaic, Words({10})},
        {"ZigZag", rgb, kChannelCodeRgb, kEffectZigZag, Words({10})},
        {"Quake", Kind::kGrey, kChannelCodeOne, kEffectQuake, Words({5})},
        {"Antique", rgb, kChannelCodeRgb, kEffectAntique, {}},
        {"AntiqueInk", Kind::kInk, kChannelCodeInk, kEffectAntique, {}},
        {"SolidFillSelection", rgb, kChannelCodeRgb, kEffectSolidFill, Bytes(SolidFillBlock(kSolidFillThree, 0x203040)),
         true},
        {"AddNoise", rgb, kChannelCodeRgb, kEffectAddNoise, Words({32})},
        {"AddNoiseGrey", Kind::kGrey, kChannelCodeOne, kEffectAddNoise, Words({64})},
        {"Sharpen", rgb, kChannelCodeRgb, kEffectSharpenSoften, Bytes(SharpenSoftenBlock(60))},
        {"Soften", Kind::kGrey, kChannelCodeOne, kEffectSharpenSoften, Bytes(SharpenSoftenBlock(-40))},
        {"TileShuffle", rgb, kChannelCodeRgb, kEffectTileShuffle, Words({8})},
        {"TileShuffleGrey", Kind::kGrey, kChannelCodeOne, kEffectTileShuffle, Words({6})},
        {"TileRotate", rgb, kChannelCodeRgb, kEffectTileRotate, Words({7})},
        {"ModeFilter", rgb, kChannelCodeRgb, kEffectModeFilter, Words({3, 3})},
        {"MedianFilter", Kind::kInk, kChannelCodeInk, kEffectModeFilter + 1, Words({4, 3})},
        {"MinimumFilter", rgb, kChannelCodeRgb, kEffectMinimumFilter, Words({2, 5})},
        {"MaximumFilterSelection", rgb, kChannelCodeRgb, kEffectMaximumFilter, Words({3, 2}), true},
        {"MedianSize", Kind::kGrey, kChannelCodeOne, kEffectMedianSize, Words({2})},
        {"DirectionalBlendDown", rgb, kChannelCodeRgb, kEffectDirectionalBlend, Bytes(DirectionalBlendBlock(5, 1))},
        {"DirectionalBlendLeft", rgb, kChannelCodeRgb, kEffectDirectionalBlend, Bytes(DirectionalBlendBlock(9, 4))},
        {"ColorReplace", rgb, kChannelCodeRgb, kEffectColorReplace, Words({200})},
        {"RadialStrength", rgb, kChannelCodeRgb, kEffectRadialStrength, Distortion(80)},
        {"RadialAmountSelection", Kind::kGrey, kChannelCodeOne, kEffectRadialAmount, Distortion(45), true},
        {"Wobble", rgb, kChannelCodeRgb, kEffectWobble, Distortion(4)},
        {"WobbleInkSelection", Kind::kInk, kChannelCodeInk, kEffectWobble, Distortion(-3), true},
    };
    return cases;
}

class ThreadCountTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        // Colour replace takes its tolerance from the tool settings: a wide one.
        OptionsGet()->toolOptionWord = 200u << kColorReplaceToleranceShift;
        FilterKernelsRegister();
        NeighbourRegister();
        BlurResetForTests();
    }
    void TearDown() override
    {
        BlurResetForTests();
        WorkersSetCount(0);
        EffectsTest::TearDown();
    }

    struct Outcome {
        Status status = kStatusOk;
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> mask;
        std::uint16_t noise = 0;
        std::uint32_t shuffle = 0;
    };

    // The effect into a new version of the record's image, as the program
    // runs it, with the given number of workers.
    Outcome Dispatched(ImageRecord* r, const Case& c, int workers)
    {
        WorkersSetCount(workers);
        AddNoiseSetState(kNoiseSeed);
        ShuffleRandomSeed(kShuffleSeed);
        const ImageBuffer source = r->buffers[0];
        ImageBuffer target = source;
        target.storeHandle = TmmNewVersion(source.storeHandle);
        Outcome o;
        if (target.storeHandle <= 0) {
            o.status = target.storeHandle;
            return o;
        }
        const Rect16 all{0, 0, static_cast<std::int16_t>(source.width), static_cast<std::int16_t>(source.height)};
        o.status = ApplyEffectById(target, all, source, all, c.code, false, false, c.selection, c.id, c.block);
        o.pixels = Pixels(target);
        o.mask = PlaneBytes(target, 7);
        o.noise = AddNoiseState();
        o.shuffle = ShuffleRandomState();
        (void)TmmDeleteImage(target.storeHandle);
        return o;
    }

    // Every pixel of a converted image, one byte a channel (a bitmap's too:
    // the fixture's Pixels reads a bitmap's byte count of pixels).
    static std::vector<std::uint8_t> ConvertedPixels(const ImageBuffer& b)
    {
        if (b.depth != 1)
            return Pixels(b);
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, 0x01), kStatusOk);
        return data;
    }

    // Runs make(workers) for each worker count and checks that every count
    // gives what one worker gives, and that the run changed the image.
    template <class Make>
    void ExpectSameForEveryCount(const std::string& name, const std::vector<std::uint8_t>& before, Make&& make)
    {
        std::vector<Outcome> outcomes;
        for (int workers : kWorkerCounts)
            outcomes.push_back(make(workers));
        ASSERT_EQ(outcomes[0].status, kStatusOk) << name;
        EXPECT_NE(outcomes[0].pixels, before) << name << ": the effect changed nothing";
        for (std::size_t i = 1; i < outcomes.size(); ++i) {
            const Outcome& o = outcomes[i];
            const std::string with = name + " with " + std::to_string(kWorkerCounts[i]) + " workers";
            EXPECT_EQ(o.status, outcomes[0].status) << with;
            EXPECT_TRUE(o.pixels == outcomes[0].pixels) << with << ": the image differs from one worker's";
            EXPECT_TRUE(o.mask == outcomes[0].mask) << with << ": the mask plane differs";
            EXPECT_EQ(o.noise, outcomes[0].noise) << with << ": the noise generator stands elsewhere";
            EXPECT_EQ(o.shuffle, outcomes[0].shuffle) << with << ": the shuffle generator stands elsewhere";
        }
    }
};

TEST_F(ThreadCountTest, EveryDispatchedKernelGivesTheSameImageForOneTwoAndEightWorkers)
{
    for (const Case& c : DispatchedCases()) {
        ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight, 7);
        ASSERT_NE(r, nullptr) << c.name;
        if (c.selection)
            Select(r, SoftMask(kWidth, kHeight));
        const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
        ExpectSameForEveryCount(c.name, before, [&](int workers) { return Dispatched(r, c, workers); });
        EXPECT_EQ(TmmRegionsInUse(), 0) << c.name;
        EXPECT_FALSE(TmmLendIsOpen()) << c.name;
    }
}

// The tables of an ink image go through the separation, whose tables the
// first row to need them builds: with the tables dropped (as a change of the
// separation settings drops them), every worker must see them whole.
TEST_F(ThreadCountTest, TablesOnAnInkImageFindTheSeparationBuiltWhole)
{
    const Case c{"TablesChromaInk", Kind::kInk, kChannelCodeInk, kEffectTables, Tones(kToneTypeChroma, 1, true)};
    ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight, 7);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    ExpectSameForEveryCount(c.name, before, [&](int workers) {
        SeparationTablesFree();
        return Dispatched(r, c, workers);
    });
}

TEST_F(ThreadCountTest, TheTextureGivesTheSameImageForEveryCount)
{
    ImageRecord* texture = MakePatterned(Kind::kGrey, 37, 23, 5);
    ASSERT_NE(texture, nullptr);
    TextureDescriptor d;
    d.texture = texture;
    for (int i = 0; i < 256; ++i)
        d.offsets[i] = static_cast<std::int16_t>(i / 8 - 16);
    TextureParams params{&d, 0};
    const EffectBlock block = EffectBlockOf(params);
    const Case c{"Texture", Kind::kRgb, kChannelCodeRgb, kEffectTexture, {block.begin(), block.end()}};
    ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight, 9);
    ASSERT_NE(r, nullptr);
    ExpectSameForEveryCount(c.name, Pixels(r->buffers[0]), [&](int workers) { return Dispatched(r, c, workers); });
}

TEST_F(ThreadCountTest, TheSelectionHistogramsCountTheSameForEveryCount)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, kWidth, kHeight, 3);
    ASSERT_NE(r, nullptr);
    Select(r, SoftMask(kWidth, kHeight));
    std::vector<std::array<std::uint32_t, 4 * 256>> counts;
    for (int workers : kWorkerCounts) {
        WorkersSetCount(workers);
        std::array<std::uint32_t, 4 * 256> t{};
        HistogramParams p;
        p.imageType = kImageTypeRgb;
        p.luminance = t.data();
        p.first = t.data() + 256;
        p.second = t.data() + 512;
        p.third = t.data() + 768;
        ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, true, kEffectMaskHistogram, EffectBlockOf(p)), kStatusOk);
        counts.push_back(t);
    }
    std::uint64_t total = 0;
    for (int i = 0; i < 256; ++i)
        total += counts[0][static_cast<std::size_t>(i)];
    // Every selected pixel counts once: the soft mask leaves the left quarter out.
    const std::vector<std::uint8_t> mask = SoftMask(kWidth, kHeight);
    EXPECT_EQ(total, static_cast<std::uint64_t>(std::count_if(mask.begin(), mask.end(), [](std::uint8_t m) {
                  return m != 0;
              })));
    EXPECT_TRUE(counts[1] == counts[0]);
    EXPECT_TRUE(counts[2] == counts[0]);
}

TEST_F(ThreadCountTest, TheBlurGivesTheSameImageForEveryCount)
{
    struct BlurCase {
        std::string name;
        Kind kind;
        std::uint16_t code;
        int radius;
        bool selection;
    };
    const std::vector<BlurCase> cases = {
        {"Rgb", Kind::kRgb, kChannelCodeRgb, 10, false},
        {"RgbSelection", Kind::kRgb, kChannelCodeRgb, 4, true},
        {"Grey", Kind::kGrey, kChannelCodeOne, 7, false},
        {"Ink", Kind::kInk, kChannelCodeInk, 3, false},
        {"MaskPlane", Kind::kRgb, kChannelCodeMask, 6, false},
    };
    for (const BlurCase& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight, 11);
        ASSERT_NE(r, nullptr);
        // The blur writes colour channels through the mask plane, the mask plane as it is.
        if (c.selection || c.code == kChannelCodeMask)
            WriteMask(r->buffers[0], SoftMask(kWidth, kHeight));
        const std::vector<std::uint8_t> before =
            c.code == kChannelCodeMask ? PlaneBytes(r->buffers[0], 7) : Pixels(r->buffers[0]);
        ExpectSameForEveryCount(c.name, before, [&](int workers) {
            WorkersSetCount(workers);
            ImageBuffer target = r->buffers[0];
            target.storeHandle = TmmNewVersion(r->buffers[0].storeHandle);
            Outcome o;
            const Rect16 rect{3, 5, static_cast<std::int16_t>(kWidth - 2), static_cast<std::int16_t>(kHeight - 7)};
            o.status = BlurRegion(target, c.code, rect, c.radius);
            o.pixels = c.code == kChannelCodeMask ? PlaneBytes(target, 7) : Pixels(target);
            o.mask = PlaneBytes(target, 7);
            (void)TmmDeleteImage(target.storeHandle);
            return o;
        });
    }
}

// The blur as the program runs it, into a version taken for undo, with room
// for its passes' lends: the image as it was goes to the spill file as the
// passes leave it, so one copy of the colour plane stays in memory, not two,
// and an undo brings back every byte of it.
TEST_F(ThreadCountTest, TheBlursUndoCopyWaitsOnDiskAndUndoRestoresItForEveryCount)
{
    StorageLimits room;
    room.maximumKB = 400 * 48;
    ASSERT_EQ(Start(room), kStatusOk);
    ASSERT_EQ(TmmRegionPoolInit(), kStatusOk);
    // Tiles of 128 x 128 pixels in the colour plane.
    constexpr int kColourPages = ((kWidth + 127) / 128) * ((kHeight + 127) / 128);
    for (bool selection : {false, true}) {
        const std::string name = selection ? "BlurUndoSelection" : "BlurUndo";
        ImageRecord* r = MakePatterned(Kind::kRgb, kWidth, kHeight, 17);
        ASSERT_NE(r, nullptr);
        if (selection)
            Select(r, SoftMask(kWidth, kHeight));
        const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
        ExpectSameForEveryCount(name, before, [&](int workers) {
            WorkersSetCount(workers);
            Outcome o;
            if ((o.status = UndoBeginChange(r, 0, static_cast<std::uint8_t>(kChannelCodeRgb), true)) != kStatusOk)
                return o;
            const std::int32_t resident = TmmGetInfo()[kTmmInfoResident];
            o.status = GaussianBlurRun(r, kChannelCodeRgb, 6);
            EXPECT_LT(TmmGetInfo()[kTmmInfoResident], resident + kColourPages)
                << name << " with " << workers << " workers: the undo copy stayed in memory";
            EXPECT_GE(TmmGetInfo()[kTmmInfoSpillUsed0], kColourPages) << name << " with " << workers << " workers";
            o.pixels = Pixels(r->buffers[0]);
            o.mask = PlaneBytes(r->buffers[0], 7);
            Rect16 changed;
            EXPECT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
            EXPECT_TRUE(Pixels(r->buffers[0]) == before)
                << name << " with " << workers << " workers: undo lost the image as it was";
            EXPECT_EQ(TmmCheckInvariants(), "") << name << " with " << workers << " workers";
            return o;
        });
    }
}

TEST_F(ThreadCountTest, TheUnsharpMaskGivesTheSameImageForEveryCount)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, kWidth, kHeight, 13);
    ASSERT_NE(r, nullptr);
    ExpectSameForEveryCount("Unsharp", Pixels(r->buffers[0]), [&](int workers) {
        WorkersSetCount(workers);
        Outcome o;
        if ((o.status = UndoBeginChange(r, 0, static_cast<std::uint8_t>(kChannelCodeRgb), true)) != kStatusOk)
            return o;
        o.status = UnsharpMaskRun(r, kChannelCodeRgb, 60, 5, 2);
        o.pixels = Pixels(r->buffers[0]);
        Rect16 changed;
        EXPECT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        return o;
    });
}

// With the fixture's page limit each block runs alone; with room for a few
// blocks' pages at once, the blocks of a row go across the workers.
TEST_F(ThreadCountTest, TheMoireFilterGivesTheSameImageForEveryCount)
{
    StorageLimits roomier;
    roomier.maximumKB = 40 * 48;
    ASSERT_EQ(Start(roomier), kStatusOk);
    for (Kind kind : {Kind::kRgb, Kind::kGrey}) {
        ImageRecord* r = MakePatterned(kind, kWidth, kHeight, 17);
        ASSERT_NE(r, nullptr);
        const Rect16 rect{5, 3, static_cast<std::int16_t>(kWidth - 9), static_cast<std::int16_t>(kHeight - 4)};
        ExpectSameForEveryCount(kind == Kind::kRgb ? "MoireRgb" : "MoireGrey", Pixels(r->buffers[0]), [&](int workers) {
            WorkersSetCount(workers);
            Outcome o;
            o.status = RemoveMoire(r, 40, &rect);
            o.pixels = Pixels(r->buffers[0]);
            Rect16 changed;
            EXPECT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
            return o;
        });
    }
}

// Every flip and turn of the flip engine, from one version into a new one,
// with room for several blocks' tiles in a lend.
TEST_F(ThreadCountTest, FlipsAndTurnsGiveTheSameImageForEveryCount)
{
    StorageLimits roomier;
    roomier.maximumKB = 40 * 48;
    ASSERT_EQ(Start(roomier), kStatusOk);
    ImageRecord* r = MakePatterned(Kind::kRgb, kWidth, kWidth, 19);
    ASSERT_NE(r, nullptr);
    const ImageBuffer& source = r->buffers[0];
    const Rect16 rect{7, 3, static_cast<std::int16_t>(kWidth - 5), static_cast<std::int16_t>(kWidth - 60)};
    for (std::uint16_t flags = 0; flags < 8; ++flags) {
        ExpectSameForEveryCount("Flip" + std::to_string(flags), Pixels(source), [&](int workers) {
            WorkersSetCount(workers);
            ImageBuffer target = source;
            target.storeHandle = TmmNewVersion(source.storeHandle);
            Outcome o;
            o.status = TmmFlipRegion(source.storeHandle, 0x87, target.storeHandle, 0x87, rect,
                                     Rect16{0, 0, kWidth, kWidth}, Point16{2, 1}, flags, 0, 256);
            o.pixels = Pixels(target);
            o.mask = PlaneBytes(target, 7);
            (void)TmmDeleteImage(target.storeHandle);
            return o;
        });
    }
}

// The 3 x 3 row filter, in place on one plane: a 3 x 3 maximum over a
// prepared row, with each kind of border.
TEST_F(ThreadCountTest, TheRowFilterGivesTheSameImageForEveryCount)
{
    const Filter3x3Routine dilate = [](std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                                       const std::uint8_t* below, int width) {
        for (int x = 0; x < width; ++x) {
            int m = 0;
            for (const std::uint8_t* r : {above, row, below})
                m = std::max({m, int{r[x - 1]}, int{r[x]}, int{r[x + 1]}});
            out[x] = static_cast<std::uint8_t>(m);
        }
    };
    const Filter3x3Prepare lift = [](std::uint8_t* row, int width) {
        for (int x = 0; x < width + 2; ++x)
            row[x] = static_cast<std::uint8_t>(row[x] / 2 + 60);
    };
    // The tall image's bands need more pages than a lend of the fixture's
    // page limit holds: it goes in sections of a few bands.
    struct Shape {
        int border;
        std::int16_t width, height;
    };
    for (const Shape& shape : {Shape{0, kWidth, kHeight}, Shape{255, kWidth, kHeight}, Shape{9, kWidth, kHeight},
                               Shape{9, 200, 1100}}) {
        const int border = shape.border;
        ImageRecord* r = MakePatterned(Kind::kGrey, shape.width, shape.height, 23);
        ASSERT_NE(r, nullptr);
        const std::string name = "RowFilter" + std::to_string(border) + "_" + std::to_string(shape.height);
        ExpectSameForEveryCount(name, Pixels(r->buffers[0]), [&](int workers) {
            WorkersSetCount(workers);
            ImageBuffer target = r->buffers[0];
            target.storeHandle = TmmNewVersion(r->buffers[0].storeHandle);
            Outcome o;
            o.status = Filter3x3Rows(target.storeHandle,
                                     Rect16{3, 2, static_cast<std::int16_t>(shape.width - 4),
                                            static_cast<std::int16_t>(shape.height - 1)},
                                     static_cast<std::uint8_t>(border), border == 9 ? lift : nullptr, dilate);
            o.pixels = Pixels(target);
            (void)TmmDeleteImage(target.storeHandle);
            return o;
        });
    }
}

// The type conversions whose rows do not depend on each other: one worker
// runs the convert engine (the quarter-size reduction), more share the rows
// out among the workers, whether the conversion's own across path takes them
// or the engine's (from four-channel images and bitmaps); the same image and
// the same mask plane (a conversion takes no selection: it converts the
// whole image and carries the mask plane along). An indexed or bitmap source
// is made first by one worker. Error diffusion stays on one thread.
TEST_F(ThreadCountTest, TypeConversionsGiveTheSameImageForEveryCount)
{
    struct ConvertCase {
        std::string name;
        Kind kind;
        int first;  // 0, or a conversion that makes the source (one worker)
        int code;
        int paletteKind = kModePaletteOptimised;
        int paletteCount = 0;
        int width = kWidth;
        int height = kHeight;
    };
    const std::vector<ConvertCase> cases = {
        {"RgbToGrey", Kind::kRgb, 0, kConvertGrey},
        {"GreyToRgb", Kind::kGrey, 0, kConvertRgb},
        {"RgbToFourChannel", Kind::kRgb, 0, kConvertFourChannel},
        {"GreyToFourChannel", Kind::kGrey, 0, kConvertFourChannel},
        {"RgbToBitmapThreshold", Kind::kRgb, 0, kConvertBitmapThreshold},
        {"GreyToBitmapOrdered", Kind::kGrey, 0, kConvertBitmapOrdered},
        {"IndexedToBitmapOrdered", Kind::kRgb, kConvertIndexedNearest, kConvertBitmapOrdered},
        {"RgbToIndexedOrdered", Kind::kRgb, 0, kConvertIndexedOrdered},
        {"RgbToIndexedNearestOptimised", Kind::kRgb, 0, kConvertIndexedNearest},
        {"RgbToIndexedNearestUniform", Kind::kRgb, 0, kConvertIndexedNearest, kModePaletteUniform, 64},
        {"GreyToIndexed", Kind::kGrey, 0, kConvertIndexedOrdered},
        {"IndexedToGrey", Kind::kRgb, kConvertIndexedNearest, kConvertGrey},
        {"RgbToGrey16Levels", Kind::kRgb, 0, kConvertGrey16Levels},
        {"GreyToGrey16Levels", Kind::kGrey, 0, kConvertGrey16Levels},
        {"RgbTo32Levels", Kind::kRgb, 0, kConvertRgb32Levels},
        {"IndexedTo32Levels", Kind::kRgb, kConvertIndexedNearest, kConvertRgb32Levels},
        {"FourChannelToRgb", Kind::kInk, 0, kConvertRgb},
        {"FourChannelToGrey", Kind::kInk, 0, kConvertGrey},
        {"FourChannelToIndexedNearest", Kind::kInk, 0, kConvertIndexedNearest},
        {"FourChannelToBitmapOrdered", Kind::kInk, 0, kConvertBitmapOrdered},
        {"BitmapToGrey", Kind::kRgb, kConvertBitmapOrdered, kConvertGrey},
        {"BitmapToRgb", Kind::kGrey, kConvertBitmapThreshold, kConvertRgb},
        {"BitmapToGreyQuarter", Kind::kRgb, kConvertBitmapOrdered, kConvertGreyQuarter},
        // The diffusion stays on one thread, whatever the count: its errors
        // go from row to row and from band to band.
        {"RgbToIndexedDiffuse", Kind::kRgb, 0, kConvertIndexedDiffuse},
        {"TallRgbToIndexedDiffuse", Kind::kRgb, 0, kConvertIndexedDiffuse, kModePaletteOptimised, 0, 64, 5000},
    };
    // Room for a band's tiles in a lend: with the fixture's page limit of 8
    // every conversion would stay with the engine, whatever the count.
    StorageLimits roomier;
    roomier.maximumKB = 64 * 48;
    ASSERT_EQ(Start(roomier), kStatusOk);
    for (const ConvertCase& c : cases) {
        auto source = [&](int workers) -> ImageRecord* {
            ImageRecord* r = MakePatterned(c.kind, c.width, c.height, 29);
            if (!r)
                return nullptr;
            WriteMask(r->buffers[0], SoftMask(c.width, c.height));
            WorkersSetCount(1);
            ConvertSetPaletteOptions(0, kModePaletteOptimised);
            if (c.first && ConvertImageMode(nullptr, r, c.first) != kStatusOk)
                return nullptr;
            WorkersSetCount(workers);
            ConvertSetPaletteOptions(c.paletteCount, c.paletteKind);
            return r;
        };
        // A bitmap's pixels read as 0 and 255, as a grey image's may: the
        // type tells them apart.
        ImageRecord* original = source(1);
        ASSERT_NE(original, nullptr) << c.name;
        std::vector<std::uint8_t> before = ConvertedPixels(original->buffers[0]);
        before.push_back(static_cast<std::uint8_t>(original->imageType));
        ExpectSameForEveryCount(c.name, before, [&](int workers) {
            ImageRecord* r = source(workers);
            Outcome o;
            if (!r) {
                o.status = kStatusNoMemory;
                return o;
            }
            o.status = ConvertImageMode(nullptr, r, c.code);
            o.pixels = ConvertedPixels(r->buffers[0]);
            o.pixels.push_back(static_cast<std::uint8_t>(r->imageType));
            o.mask = PlaneBytes(r->buffers[0], 7);
            if (r->imageType == kImageTypeIndexed)
                o.pixels.insert(o.pixels.end(), &r->palette[0][0], &r->palette[0][0] + sizeof r->palette);
            return o;
        });
    }
}

// What the convert engine hands its consumer: every band's rectangle and
// bytes, in order.
std::vector<std::uint8_t> consumed;
int consumedPixelBytes = 1;  // of the destination layout

Status Consume(TmmRegionDesc* region)
{
    const Rect16& r = region->rect;
    for (int v : {int{r.left}, int{r.top}, int{r.right}, int{r.bottom}, int{region->rows}, int{region->columns},
                  int{region->mode}}) {
        consumed.push_back(static_cast<std::uint8_t>(v & 0xFF));
        consumed.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const std::size_t size = std::size_t{region->rows} * region->columns * static_cast<std::size_t>(consumedPixelBytes);
    consumed.insert(consumed.end(), region->data, region->data + std::min<std::size_t>(size, region->size));
    return kStatusOk;
}

// The convert engine as the file writers and the image copies call it, the
// mask plane flattened over the background (the selection's soft edge) or
// carried along: the consumer sees the same bands, in the same order, with
// the same bytes for every count.
TEST_F(ThreadCountTest, TheConvertEngineHandsOverTheSameBandsForEveryCount)
{
    struct EngineCase {
        std::string name;
        Kind kind;
        std::int16_t type;
        std::int16_t depth;
        std::uint32_t flags;
        std::int16_t channelCode;
        int pixelBytes;  // handed over: the destination's channels, the mask byte with 0x80
        bool palette = false;
    };
    const std::vector<EngineCase> cases = {
        {"RgbToGreyFlattened", Kind::kRgb, kImageTypeGrey, 8, kPixFlattenMaskFlag, 0x01, 1},
        {"RgbToBitmapOrderedWithMask", Kind::kRgb, kImageTypeBitmap, 1, kModeMethodOrdered, 0x81, 2},
        {"FourChannelAsRgbWithMask", Kind::kInk, kImageTypeRgb, 24, 0, 0x87, 4},
        {"RgbToIndexedLookUpFlattened", Kind::kRgb, kImageTypeIndexed, 8, kModeMethodIndexedNearest | kPixFlattenMaskFlag,
         0x01, 1, true},
        {"GreyTo16Levels", Kind::kGrey, kImageTypeGrey16, 8, 0, 0x81, 2},
    };
    StorageLimits roomier;
    roomier.maximumKB = 64 * 48;
    ASSERT_EQ(Start(roomier), kStatusOk);
    for (const EngineCase& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight, 37);
        ASSERT_NE(r, nullptr);
        WriteMask(r->buffers[0], SoftMask(kWidth, kHeight));
        const ImageBuffer& b = r->buffers[0];
        if (c.palette) {
            ASSERT_EQ(PalBuild(TmmBlockSource{}, kPalDepth256, kPalMethodCube), kStatusOk);
        }
        PixImageDesc from;
        from.type = b.imageType;
        from.depth = b.depth;
        from.handle = b.storeHandle;
        PixImageDesc to;
        to.type = c.type;
        to.depth = c.depth;
        to.width = kWidth;
        to.height = kHeight;
        const Rect16 all{0, 0, static_cast<std::int16_t>(kWidth), static_cast<std::int16_t>(kHeight)};
        ExpectSameForEveryCount(c.name, Pixels(b), [&](int workers) {
            WorkersSetCount(workers);
            consumed.clear();
            consumedPixelBytes = c.pixelBytes;
            Outcome o;
            o.status = PixScaleConvert(from, all, to, c.flags, c.channelCode, 0, &Consume,
                                       c.palette ? PalGetInverseMap() : nullptr, PalGetCurrent(), PalGetCurrent());
            o.pixels = std::move(consumed);
            consumed.clear();
            return o;
        });
        PalDone();
    }
}

TEST_F(ThreadCountTest, RotatingAndScalingGiveTheSameImageForEveryCount)
{
    struct TransformCase {
        std::string name;
        Kind kind;
        int scale;    // 1/256
        int angle;    // tenths of a degree
        int interpolation;
    };
    const std::vector<TransformCase> cases = {
        {"ScaleDownWeighted", Kind::kRgb, 230, 0, kPixWeighted},
        {"ScaleUpNearest", Kind::kGrey, 300, 0, kPixNearest},
        {"RotateWeighted", Kind::kRgb, 256, 300, kPixWeighted},
        {"RotateScaleInk", Kind::kInk, 200, -450, kPixWeighted},
    };
    for (const TransformCase& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight, 17);
        ASSERT_NE(r, nullptr);
        const ImageBuffer& b = r->buffers[0];
        const std::uint8_t mask = ColourBits(b);
        const std::vector<std::uint8_t> before = Pixels(b);
        ExpectSameForEveryCount(c.name, before, [&](int workers) {
            WorkersSetCount(workers);
            Outcome o;
            const TmmHandle out = TmmCreateImage(kHeight, kWidth, 255, 0, 8, mask);
            if (out <= 0) {
                o.status = out;
                return o;
            }
            TmmSetInterpolation(c.interpolation);
            const Rect16 all{0, 0, static_cast<std::int16_t>(kWidth), static_cast<std::int16_t>(kHeight)};
            Rect16 done{};
            o.status = TmmRotateRegion(b.storeHandle, mask, out, mask, 0, all, &done, all, kWidth * 4, kHeight * 4,
                                       c.scale, c.scale, static_cast<std::int16_t>(c.angle), false, 0, 256, false);
            ImageBuffer result = b;
            result.storeHandle = out;
            o.pixels = Pixels(result);
            o.shuffle = static_cast<std::uint32_t>(TmmRotateEdgeFlags());
            (void)TmmDeleteImage(out);
            return o;
        });
    }
}

}  // namespace

}  // namespace thread_count_test
