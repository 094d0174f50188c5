// Image type and mode conversion: every path on small images against a plain
// per-pixel reference, palettes byte for byte, the quarter-size reduction,
// undo, cancel, the journal entry and its replay, the views' channel codes and
// the option dialogs' choices.

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "document/floating_piece.h"
#include "document/journal.h"
#include "document/palette_record.h"
#include "operations/mode_convert.h"
#include "core/ports.h"
#include "core/ui_state.h"
#include "store/dither.h"
#include "store/region_convert.h"
#include "store/palette.h"
#include "tests/operations/effects_fixture.h"
#include "operations/ports.h"

namespace mode_convert_test {

namespace {

// The hooks set in SetUp are lambdas without captures, so they count into these two
// namespace-level variables. SetUp zeroes both, so a test reads the counts of its own conversions.
int toolCalls = 0;
int refreshes = 0;

// Fixture for the conversion tests. It hooks the mode ports to count view refreshes and tool
// calls, builds small images at a known resolution, and moves whole images in and out of the store
// as one byte a channel. Journals and views made here belong to the fixture and last until
// TearDown; images from Track go on the base fixture's made_ list.
class ModeConvertTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        // Palette options and dialog choices outlive a conversion, so they are reset here.
        // IndexedDialogChoices reads the remembered choices before it sets any and depends on this
        // reset.
        ModeConvertResetForTests();
        DitherReset();
        toolCalls = 0;
        refreshes = 0;
        ModePorts& h = OperationsLayer().mode;
        // Adds 1 for tool code 1 and 0 for any other code, so ViewsFollowTheNewDepth can expect
        // exactly one call.
        h.callTool = [](ViewContext*, int code) { toolCalls += code == 1; };
        h.coreCommand = [](ViewContext*, int command) { refreshes += command == kModeViewRefreshCommand; };
    }
    void TearDown() override
    {
        ModeConvertResetForTests();
        OperationsLayer().mode = {};
        // WithJournal creates these with new and keeps the pointers here, so this loop is what
        // frees them. Clearing the vector afterwards leaves no stale pointers in it.
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        views_.clear();
        EffectsTest::TearDown();
    }

    // Gives the record and its first buffer the same resolution of 72, which the expected physical
    // sizes are computed from, and puts the image on made_. A null image passes through untouched,
    // so the caller's own ASSERT_NE reports it.
    ImageRecord* Track(ImageRecord* r)
    {
        if (r) {
            r->resolutionX = r->resolutionY = 72;
            r->buffers[0].resolutionX = r->buffers[0].resolutionY = 72;
            made_.push_back(r);
        }
        return r;
    }
    ImageRecord* MakeBitmap(int w, int h)
    {
        return Track(MakeImage(1, kImageTypeBitmap, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)));
    }
    // Fills the first `count` palette entries by arithmetic that wraps at 256: entry 7 is red 264
    // - 256 = 8, green 255 - 77 = 178, blue 637 - 512 = 125. Green moves by 11, an odd number, so
    // no two entries below 256 share a colour and a wrong index shows as a wrong colour.
    ImageRecord* MakeIndexed(int w, int h, int count)
    {
        ImageRecord* r =
            Track(MakeImage(8, kImageTypeIndexed, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)));
        if (r) {
            r->colourCount = static_cast<std::int16_t>(count);
            for (int i = 0; i < count; ++i) {
                r->palette[i][0] = static_cast<std::uint8_t>(i * 37 + 5);
                r->palette[i][1] = static_cast<std::uint8_t>(255 - i * 11);
                r->palette[i][2] = static_cast<std::uint8_t>(i * 91);
            }
        }
        return r;
    }
    // Same resolution set-up as Track, but without adding to made_ here. Tests that compare an
    // image with a twin rely on equal kind, size and seed giving equal pixels.
    ImageRecord* Patterned(Kind kind, int w, int h, std::uint32_t seed = 3)
    {
        ImageRecord* r = MakePatterned(kind, w, h, seed);
        if (r) {
            r->resolutionX = r->resolutionY = 72;
            r->buffers[0].resolutionX = r->buffers[0].resolutionY = 72;
        }
        return r;
    }

    // One byte a channel a pixel (bitmaps as 0 or 255), mask byte first when asked.
    static std::vector<std::uint8_t> Samples(const ImageBuffer& b, bool withMask = false)
    {
        // One bit per colour channel: three bits at depth 24, four at depth 32, otherwise one, so
        // popcount gives the bytes per pixel. The mask adds bit 0x80 to the request and one more
        // byte, so a 32-bit image with its mask takes 5 bytes a pixel.
        const std::uint8_t colour = b.depth == 24 ? 0x07 : b.depth == 32 ? 0x0F : 0x01;
        const int channels = std::popcount(static_cast<unsigned>(colour)) + (withMask ? 1 : 0);
        // The whole image is fetched through a single region, so width times height must stay
        // within kTmmRegionMaxPixels. Larger images would need reading in bands.
        TmmRegionLoan region(TmmAllocRegion(b.storeHandle, kTmmRegionMaxPixels, kTmmViewNative));
        EXPECT_TRUE(region);
        // An empty result makes the caller's comparison fail, where going on would dereference a
        // null region.
        if (!region)
            return {};
        region->requested = static_cast<std::uint8_t>(colour | (withMask ? 0x80 : 0));
        region->rect = {0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
        EXPECT_GE(TmmGetRegion(region.get()), 0);
        const std::size_t n = std::size_t{b.width} * b.height * channels;
        // The vector copies the bytes out before `region` goes out of scope, so the result does
        // not depend on the region's buffer.
        return std::vector<std::uint8_t>(region->data, region->data + n);
    }
    // Whole rows from `top` down, as many as the data holds.
    static void PutSamples(const ImageBuffer& b, const std::vector<std::uint8_t>& data, bool withMask = false,
                           int top = 0)
    {
        // The channel count must match what Samples uses for the same depth and mask flag, so that
        // data written here reads back in the same layout.
        const std::uint8_t colour = b.depth == 24 ? 0x07 : b.depth == 32 ? 0x0F : 0x01;
        const int channels = std::popcount(static_cast<unsigned>(colour)) + (withMask ? 1 : 0);
        // Guards the memcpy below, which copies all of the data into one region. A failed ASSERT
        // leaves just this helper: the calling test runs on with the failure recorded.
        ASSERT_LE(data.size(), std::size_t{kTmmRegionMaxPixels} * channels) << "more than one region holds";
        // The row count comes from the data, which must therefore be whole rows: 12000 bytes for a
        // one-channel image 12000 wide are 1 row, while 55 bytes for one 11 wide are 5.
        const int rows = static_cast<int>(data.size() / (std::size_t{b.width} * channels));
        TmmRegionLoan region(TmmAllocRegion(b.storeHandle, kTmmRegionMaxPixels, kTmmViewNative));
        ASSERT_TRUE(region);
        region->requested = static_cast<std::uint8_t>(colour | (withMask ? 0x80 : 0));
        region->rect = {0, static_cast<std::int16_t>(top), static_cast<std::int16_t>(b.width),
                        static_cast<std::int16_t>(top + rows)};
        region->columns = b.width;
        region->rows = rows;
        std::memcpy(region->data, data.data(), data.size());
        ASSERT_GE(TmmPutRegion(region.get()), 0);
    }

    // Each view is a separate heap object, so the pointer handed out stays valid when views_
    // grows. The view refers to the image without owning it.
    ViewContext* ViewOf(ImageRecord* r, std::uint16_t code)
    {
        auto v = std::make_unique<ViewContext>(ViewContext{});
        v->image = r;
        v->displayMode = code;
        views_.push_back(std::move(v));
        return views_.back().get();
    }
    // Links journal and image both ways. Images made without this call have no journal from the
    // fixture, so tests that count entries must go through it.
    ImageRecord* WithJournal(ImageRecord* r)
    {
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        journals_.push_back(j);
        return r;
    }

    std::vector<Journal*> journals_;
    std::vector<std::unique_ptr<ViewContext>> views_;
};

// Per-pixel references: the source's samples (one byte a channel) to the
// target's, by the rules of each path.
using Samples8 = std::vector<std::uint8_t>;

// Three-channel input goes through PixGrey one pixel at a time; one-channel input is copied as it
// is. The length of `in` must be a multiple of `channels`, since the loop reads in[i + 1] and in[i
// + 2].
Samples8 ToGrey(const Samples8& in, int channels)
{
    Samples8 out;
    for (std::size_t i = 0; i < in.size(); i += channels)
        out.push_back(channels == 3 ? static_cast<std::uint8_t>(PixGrey(in[i], in[i + 1], in[i + 2])) : in[i]);
    return out;
}
// Anything but three channels is taken as one byte a pixel and repeated three times, so a bitmap's
// 0 or 255 becomes pure black or white.
Samples8 ToRgb(const Samples8& in, int channels)
{
    if (channels == 3)
        return in;
    Samples8 out;
    for (std::uint8_t v : in)
        out.insert(out.end(), {v, v, v});
    return out;
}
// Runs a block converter over all the pixels in one call. The converter works in place, so the
// buffer is first sized for the wider of the two layouts and then cut to the output: 117 RGB
// pixels are 351 bytes, grow to 468 for four channels, and stay 468.
Samples8 Block(Samples8 in, int inChannels, int outChannels, void (*f)(std::uint8_t*, int, int, int, bool))
{
    const int n = static_cast<int>(in.size()) / inChannels;
    in.resize(static_cast<std::size_t>(n) * std::max(inChannels, outChannels));
    f(in.data(), 1, n, 0, false);
    in.resize(static_cast<std::size_t>(n) * outChannels);
    return in;
}

// One conversion with the type and depth it must leave behind. `expect` computes the target
// samples from the source's; the width is passed along because the ordered dither needs each
// pixel's column and row.
struct PathCase {
    const char* name;
    Kind source;  // kGrey or kRgb
    int code;
    std::int16_t type;
    std::int16_t depth;
    Samples8 (*expect)(const Samples8& in, int channels, int width);
};

// Paths whose result can be computed from the source samples alone. Conversions to indexed depend
// on the palette options as well and have their own tests below.
const PathCase kPaths[] = {
    {"RgbToGrey", Kind::kRgb, kConvertGrey, kImageTypeGrey, 8,
     [](const Samples8& in, int c, int) { return ToGrey(in, c); }},
    {"RgbToGreyLevels", Kind::kRgb, kConvertGrey16Levels, kImageTypeGrey16, 8,
     [](const Samples8& in, int c, int) { return Block(ToGrey(in, c), 1, 1, PixBlockGray16Levels); }},
    {"GreyToRgb", Kind::kGrey, kConvertRgb, kImageTypeRgb, 24,
     [](const Samples8& in, int c, int) { return ToRgb(in, c); }},
    {"GreyToRgbLevels", Kind::kGrey, kConvertRgb32Levels, kImageTypeRgb32Level, 24,
     [](const Samples8& in, int c, int) { return Block(ToRgb(in, c), 3, 3, PixBlockRgb32Levels); }},
    {"RgbToFourChannel", Kind::kRgb, kConvertFourChannel, kImageTypeCmyk, 32,
     [](const Samples8& in, int, int) { return Block(in, 3, 4, PixBlockRgbToCmyk); }},
    {"GreyToFourChannel", Kind::kGrey, kConvertFourChannel, kImageTypeCmyk, 32,
     [](const Samples8& in, int, int) { return Block(in, 1, 4, PixBlockGrayToCmyk); }},
    {"RgbToBitmapAt128", Kind::kRgb, kConvertBitmapThreshold, kImageTypeBitmap, 1,
     [](const Samples8& in, int c, int) {
         // The threshold applies to the grey value, not to the separate channels: 127 becomes 0
         // and 128 becomes 255.
         Samples8 g = ToGrey(in, c);
         for (std::uint8_t& v : g)
             v = v < 128 ? 0 : 255;
         return g;
     }},
    {"GreyToBitmapOrdered", Kind::kGrey, kConvertBitmapOrdered, kImageTypeBitmap, 1,
     [](const Samples8& in, int c, int width) {
         Samples8 g = ToGrey(in, c);
         // The matrix repeats every four pixels both ways. For i = 30 in a 13-wide image, x is 4
         // and y is 2, so the entry is (2 % 4) * 4 + 4 % 4 = 8. A grey value equal to its entry
         // comes out white.
         const DitherMatrix& m = DITHER_MATRICES[3];
         for (std::size_t i = 0; i < g.size(); ++i) {
             const int x = static_cast<int>(i) % width;
             const int y = static_cast<int>(i) / width;
             g[i] = g[i] < m.entries[static_cast<std::size_t>((y % 4) * 4 + x % 4)] ? 0 : 255;
         }
         return g;
     }},
};

TEST_F(ModeConvertTest, EveryPathMatchesItsPerPixelReference)
{
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.name);
        // 13 is not a multiple of 8, so the row length has to round up at one bit a pixel.
        ImageRecord* r = Patterned(c.source, 13, 9);
        ASSERT_NE(r, nullptr);
        const int channels = ChannelsOf(c.source);
        // The samples must be read first, because the conversion replaces the pixels behind the
        // same record.
        const Samples8 before = Samples(r->buffers[0]);
        // Without a view the conversion counts as preparation for a save, which is why no undo
        // step is expected further down.
        ASSERT_EQ(ConvertImageMode(nullptr, r, c.code), kStatusOk);
        EXPECT_EQ(r->imageType, c.type);
        EXPECT_EQ(r->bitsPerPixel, c.depth);
        EXPECT_EQ(r->buffers[0].imageType, c.type);
        EXPECT_EQ(r->buffers[0].depth, c.depth);
        // Bits rounded up to whole bytes: (13 + 7) / 8 = 2 at depth 1, 13 at depth 8, 39 at depth
        // 24 and 52 at depth 32.
        EXPECT_EQ(r->buffers[0].bytesPerRow, (13 * c.depth + 7) / 8);
        EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 13, 9}));
        // The low four bits hold one bit per colour channel, the same masks that Samples uses for
        // these depths.
        EXPECT_EQ(r->buffers[0].modeCode & 0x0F, c.depth == 24 ? 7 : c.depth == 32 ? 15 : 1);
        EXPECT_EQ(r->width, 13);
        // Works out to 260, from the resolution of 72 that Patterned set.
        EXPECT_EQ(r->physicalWidth, 13 * 1440 / 72);
        EXPECT_EQ(Samples(r->buffers[0]), c.expect(before, channels, 13));
        EXPECT_EQ(UndoCanUndo(r), 0) << "a conversion without a view leaves no undo step";
        EXPECT_EQ(ProgressDepth(), 0) << "the conversion's progress stage is closed";
    }
}

TEST_F(ModeConvertTest, BitmapAndIndexedSourcesExpand)
{
    ImageRecord* b = MakeBitmap(11, 5);
    ASSERT_NE(b, nullptr);
    Samples8 bits(55);
    // Zero where i is a multiple of 3, so one pixel in three is black. The rows are 11 wide, which
    // shifts the pattern from row to row and exposes mistakes in bit order or row padding.
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = (i * 7 % 3) ? 255 : 0;
    PutSamples(b->buffers[0], bits);
    ASSERT_EQ(ConvertImageMode(nullptr, b, kConvertRgb), kStatusOk);
    EXPECT_EQ(Samples(b->buffers[0]), ToRgb(bits, 1));

    ImageRecord* x = MakeIndexed(9, 4, 12);
    ASSERT_NE(x, nullptr);
    Samples8 idx(36);
    // The 36 pixels run through all twelve entries three times, so each palette entry is looked
    // up.
    for (std::size_t i = 0; i < idx.size(); ++i)
        idx[i] = static_cast<std::uint8_t>(i % 12);
    PutSamples(x->buffers[0], idx);
    // The palette is copied before the conversion, so the expected colours do not depend on what
    // the record's palette holds afterwards.
    std::array<std::array<std::uint8_t, 3>, 12> pal{};
    for (int i = 0; i < 12; ++i)
        pal[i] = {x->palette[i][0], x->palette[i][1], x->palette[i][2]};
    ASSERT_EQ(ConvertImageMode(nullptr, x, kConvertRgb), kStatusOk);
    Samples8 want;
    for (std::uint8_t v : idx)
        want.insert(want.end(), pal[v].begin(), pal[v].end());
    EXPECT_EQ(Samples(x->buffers[0]), want);
    EXPECT_EQ(PalGetCurrent(), nullptr) << "the output palette is released";
}

// An RGB image with few colours: each pixel one of them.
ImageRecord* FewColours(ModeConvertTest*, ImageRecord* r, const std::vector<std::array<std::uint8_t, 3>>& colours)
{
    Picture p;
    p.width = r->width;
    p.height = r->height;
    p.channels = 3;
    for (int i = 0; i < p.width * p.height; ++i) {
        // The step of 3 shares no factor with a list of five colours, so the pixels visit indexes
        // 0, 3, 1, 4, 2 and then repeat: all five appear. A list whose length is a multiple of 3
        // would not be covered.
        const auto& c = colours[static_cast<std::size_t>(i * 3 % static_cast<int>(colours.size()))];
        p.bytes.insert(p.bytes.end(), c.begin(), c.end());
    }
    EXPECT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
    EXPECT_EQ(TmmWriteMasked(p.bytes.data(), 0, 0, p.height, p.width, 0x07), kStatusOk);
    return r;
}

TEST_F(ModeConvertTest, UniformPaletteIsTheCubeAndPixelsTakeTheirCell)
{
    for (int code : {kConvertIndexedNearest, kConvertIndexedDiffuse}) {
        SCOPED_TRACE(code);
        ImageRecord* r = Patterned(Kind::kRgb, 12, 7, 9);
        ASSERT_NE(r, nullptr);
        const Samples8 before = Samples(r->buffers[0]);
        // 256 is the count asked for, not the number of entries that results: the cube built below
        // has fewer.
        ConvertSetPaletteOptions(256, kModePaletteUniform);
        ASSERT_EQ(ConvertImageMode(nullptr, r, code), kStatusOk);

        std::array<PalEntry, kPalEntries> cube{};
        std::vector<std::uint8_t> map(kPalCells);
        // Builds the reference by calling PalMakeCube directly. `cube` receives the colours, `map`
        // the palette index of each colour cell, and the return value is the number of entries in
        // use.
        const int count = PalMakeCube(cube, std::span<std::uint8_t, kPalCells>(map.data(), kPalCells), kPalDepth256);
        ASSERT_LT(count, 256);
        EXPECT_EQ(r->imageType, kImageTypeIndexed);
        EXPECT_EQ(r->bitsPerPixel, 8);
        EXPECT_EQ(r->colourCount, count);
        for (int i = 0; i < kPalEntries; ++i) {
            // Entries past the cube's count must equal a default PalEntry, so leftovers from an
            // earlier palette would fail here.
            const PalEntry want = i < count ? cube[static_cast<std::size_t>(i)] : PalEntry{};
            ASSERT_EQ(r->palette[i][0], want.red) << i;
            ASSERT_EQ(r->palette[i][1], want.green) << i;
            ASSERT_EQ(r->palette[i][2], want.blue) << i;
        }
        Samples8 want;
        // PalCell reduces a colour to its cell number and `map` turns that into an index, which is
        // the whole rule for nearest-colour rendering.
        for (std::size_t i = 0; i < before.size(); i += 3)
            want.push_back(map[static_cast<std::size_t>(PalCell(before[i], before[i + 1], before[i + 2]))]);
        // The nearest colour is each pixel's cell; the diffusion, whatever
        // the palette's size, spreads the errors and gives other entries.
        const Samples8 got = Samples(r->buffers[0]);
        if (code == kConvertIndexedNearest) {
            EXPECT_EQ(got, want);
        } else {
            // Diffusion output depends on neighbouring pixels, so there is no per-pixel reference
            // for it. The test checks that it differs from plain nearest and that no index passes
            // the palette's end.
            EXPECT_NE(got, want);
            for (std::uint8_t v : got)
                ASSERT_LT(v, count);
        }
        EXPECT_EQ(PalGetCurrent(), nullptr);
    }
}

TEST_F(ModeConvertTest, OptimisedPaletteOfFewColoursHoldsExactlyThem)
{
    const std::vector<std::array<std::uint8_t, 3>> colours{
        {10, 200, 30}, {250, 0, 0}, {0, 0, 0}, {255, 255, 255}, {77, 77, 140}};
    for (int code : {kConvertIndexedNearest, kConvertIndexedDiffuse}) {
        SCOPED_TRACE(code);
        // Ten by six gives 60 pixels, twelve of each of the five colours.
        ImageRecord* r = FewColours(this, Track(MakeImage(24, kImageTypeRgb, 10, 6)), colours);
        const Samples8 before = Samples(r->buffers[0]);
        // Up to 16 colours are allowed but just five occur, so the palette must stop at five
        // instead of padding itself out.
        ConvertSetPaletteOptions(16, kModePaletteOptimised);
        ASSERT_EQ(ConvertImageMode(nullptr, r, code), kStatusOk);
        ASSERT_EQ(r->colourCount, 5);
        Samples8 rebuilt;
        // The order of an optimised palette is not part of the contract, so the indexes are turned
        // back into colours before comparing. This holds for diffusion too: when each colour is in
        // the palette there is no error to spread.
        for (std::uint8_t v : Samples(r->buffers[0])) {
            ASSERT_LT(v, 5);
            rebuilt.insert(rebuilt.end(), {r->palette[v][0], r->palette[v][1], r->palette[v][2]});
        }
        EXPECT_EQ(rebuilt, before) << "every pixel keeps its exact colour";
    }
}

// The ordered dither renders onto the uniform cube of the count asked for,
// whatever palette kind: the palette is that cube, every index is inside it,
// and every colour lies within a step of the cube's levels of the pixel's.
TEST_F(ModeConvertTest, OrderedDitherGetsTheUniformCubeOfTheCount)
{
    // The steps stand for two, four and six levels a channel: 255 / 1 = 255, 255 / 3 = 85 and 255
    // / 5 = 51. The middle case asks for an optimised palette on purpose and must still get the
    // cube.
    const struct Case {
        int count, kind;
        std::int16_t depth;
        int step;  // 255 / (levels - 1)
    } cases[] = {{8, kModePaletteUniform, kPalDepth8, 255},
                 {64, kModePaletteOptimised, kPalDepth64, 85},
                 {256, kModePaletteUniform, kPalDepth256, 51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ImageRecord* r = Patterned(Kind::kRgb, 12, 8, 21);
        const Samples8 before = Samples(r->buffers[0]);
        ConvertSetPaletteOptions(c.count, c.kind);
        ASSERT_EQ(ConvertImageMode(nullptr, r, kConvertIndexedOrdered), kStatusOk);
        std::array<PalEntry, kPalEntries> cube{};
        std::vector<std::uint8_t> map(kPalCells);
        const int cubeCount = PalMakeCube(cube, std::span<std::uint8_t, kPalCells>(map.data(), kPalCells), c.depth);
        ASSERT_EQ(r->colourCount, cubeCount);
        for (int i = 0; i < cubeCount; ++i)
            ASSERT_TRUE(r->palette[i][0] == cube[static_cast<std::size_t>(i)].red &&
                        r->palette[i][1] == cube[static_cast<std::size_t>(i)].green &&
                        r->palette[i][2] == cube[static_cast<std::size_t>(i)].blue)
                << i;
        const Samples8 after = Samples(r->buffers[0]);
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_LT(after[i], cubeCount);
            // The dither may choose the level on either side of the true value, so each channel
            // can be off by up to one whole step. For the count of 8 the step is 255 and this
            // bound excludes nothing; the palette and index checks carry that case.
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(int{r->palette[after[i]][k]} - int{before[i * 3 + k]}), c.step) << i;
        }
    }
}

TEST_F(ModeConvertTest, GreyToIndexedUsesTheGreyRamp)
{
    ImageRecord* r = Patterned(Kind::kGrey, 16, 3, 5);
    const Samples8 before = Samples(r->buffers[0]);
    // No palette options are set here. Entry i of the ramp is the grey (i, i, i), so the index
    // bytes have to equal the original grey bytes.
    ASSERT_EQ(ConvertImageMode(nullptr, r, kConvertIndexedNearest), kStatusOk);
    EXPECT_EQ(r->colourCount, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(r->palette[i][0] == i && r->palette[i][1] == i && r->palette[i][2] == i) << i;
    EXPECT_EQ(Samples(r->buffers[0]), before) << "every grey is its own index";
}

TEST_F(ModeConvertTest, BitmapToIndexedGetsTheUniformPaletteOfTheChosenCount)
{
    ImageRecord* b = MakeBitmap(9, 3);
    Samples8 bits(27);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = (i % 4) ? 255 : 0;
    PutSamples(b->buffers[0], bits);
    // An optimised palette is asked for, yet the expected one is the uniform cube: for a bitmap
    // source the count is honoured and the kind is not.
    ConvertSetPaletteOptions(8, kModePaletteOptimised);
    ASSERT_EQ(ConvertImageMode(nullptr, b, kConvertIndexedNearest), kStatusOk);
    std::array<PalEntry, kPalEntries> cube{};
    std::vector<std::uint8_t> map(kPalCells);
    const int count = PalMakeCube(cube, std::span<std::uint8_t, kPalCells>(map.data(), kPalCells), kPalDepth8);
    ASSERT_EQ(b->colourCount, count);
    const Samples8 after = Samples(b->buffers[0]);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::uint8_t v = after[i];
        ASSERT_LT(v, count);
        // Bitmap samples are 0 or 255, and the cube's darkest and lightest entries match them
        // exactly, so no tolerance is needed.
        EXPECT_EQ(b->palette[v][0], bits[i]) << i;
        EXPECT_EQ(b->palette[v][2], bits[i]) << i;
    }
}

TEST_F(ModeConvertTest, ErrorDiffusionKeepsTheMeanOfFlatGrey)
{
    struct Case { std::uint8_t value; int minWhite; int maxWhite; };
    // The image has 256 pixels, so a flat grey should give about as many white pixels as its
    // value: 64 expects 48 to 80 and 191 expects 176 to 208, each within about 16. Pure black and
    // pure white have no error to spread and must be exact.
    for (const Case c : {Case{0, 0, 0}, Case{255, 256, 256}, Case{64, 48, 80}, Case{191, 176, 208}}) {
        SCOPED_TRACE(int{c.value});
        ImageRecord* r = Patterned(Kind::kGrey, 16, 16);
        // Replaces the pattern with one flat value over the whole image.
        Fill(r->buffers[0], {0, 0, 16, 16}, c.value);
        ASSERT_EQ(ConvertImageMode(nullptr, r, kConvertBitmapDiffuse), kStatusOk);
        int white = 0;
        for (std::uint8_t v : Samples(r->buffers[0])) {
            ASSERT_TRUE(v == 0 || v == 255);
            white += v == 255;
        }
        EXPECT_GE(white, c.minWhite);
        EXPECT_LE(white, c.maxWhite);
    }
}

// Quarter size: an 8 x 4 window per output pixel, 32 samples give 255.
TEST_F(ModeConvertTest, QuarterSizeCountsAnEightByFourWindow)
{
    // Output size is the input divided by four, rounded down: 10 x 7 gives 2 x 1. Windows start
    // every four pixels but are eight wide, so neighbours overlap, and the second one is cut off
    // at column 9.
    ImageRecord* b = MakeBitmap(10, 7);
    b->resolutionX = 300;
    b->resolutionY = 200;
    b->buffers[0].resolutionX = 300;
    b->buffers[0].resolutionY = 200;
    // Mask byte and value per pixel: columns 0..3 all set in rows 0..3 (16
    // samples for output 0), column 9 set in rows 0..3, everything set below.
    Samples8 px(140, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) {
            // Rows 4 to 6 are all set but lie below the single output row's window. If the
            // reduction read them, both counts would come out too high.
            const bool on = y >= 4 || x < 4 || x == 9;
            // Two bytes a pixel, mask first: the selected pixel (6, 0) is at index 12.
            px[static_cast<std::size_t>((y * 10 + x) * 2)] = (y == 0 && x == 6) ? 255 : 0;
            px[static_cast<std::size_t>((y * 10 + x) * 2 + 1)] = on ? 255 : 0;
        }
    PutSamples(b->buffers[0], px, true);
    ASSERT_EQ(ConvertImageMode(nullptr, b, kConvertGreyQuarter), kStatusOk);
    EXPECT_EQ(b->imageType, kImageTypeGrey);
    EXPECT_EQ(b->width, 2);
    EXPECT_EQ(b->height, 1);
    // The resolution shrinks with the pixels, 300 / 4 = 75 and 200 / 4 = 50, so the printed size
    // stays about the same. The physical width is 2880 / 75, which truncates to 38.
    EXPECT_EQ(b->resolutionX, 75);
    EXPECT_EQ(b->resolutionY, 50);
    EXPECT_EQ(b->physicalWidth, 2 * 1440 / 75);
    // Output 0: columns 0..7 (16 set) -> 127; output 1: columns 4..9 (4 set) -> 31.
    // The mask: only pixel (6, 0) is selected, inside both windows.
    EXPECT_EQ(Samples(b->buffers[0], true), (Samples8{255, 16 * 255 / 32, 255, 4 * 255 / 32}));

    ImageRecord* full = MakeBitmap(8, 4);
    PutSamples(full->buffers[0], Samples8(32, 255));
    ASSERT_EQ(ConvertImageMode(nullptr, full, kConvertGreyQuarter), kStatusOk);
    // The second window has just columns 4 to 7, 16 samples, but the divisor stays 32. A fully set
    // bitmap therefore darkens to 127 at its right edge.
    EXPECT_EQ(Samples(full->buffers[0]), (Samples8{255, 127}));
}

// Rows wider than a pool region once refused this reduction with -7001.
TEST_F(ModeConvertTest, QuarterSizeOfAWideBitmapRuns)
{
    constexpr int kWidth = 12000;
    ImageRecord* b = MakeBitmap(kWidth, 8);
    Samples8 row(kWidth, 0);
    std::fill(row.begin(), row.begin() + kWidth / 2, 255);
    // Written one row at a time, because PutSamples refuses more data than a single region holds.
    for (int y = 0; y < 8; ++y)
        PutSamples(b->buffers[0], row, false, y);
    ASSERT_EQ(ConvertImageMode(nullptr, b, kConvertGreyQuarter), kStatusOk);
    ASSERT_EQ(b->width, kWidth / 4);
    ASSERT_EQ(b->height, 2);
    // The reduced image is 3000 x 2 pixels, small enough for Samples to read through one region.
    const Samples8 out = Samples(b->buffers[0]);
    // Windows wholly in the set half count 32 samples, wholly in the clear half none.
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(out[static_cast<std::size_t>(y * kWidth / 4)], 255) << y;
        // Output 1498 covers columns 5992 to 5999, the last window wholly inside the set half.
        // Output 1499 straddles the edge at column 6000, so it is left out of the checks.
        EXPECT_EQ(out[static_cast<std::size_t>(y * kWidth / 4 + kWidth / 8 - 2)], 255) << y;
        EXPECT_EQ(out[static_cast<std::size_t>(y * kWidth / 4 + kWidth / 8 + 1)], 0) << y;
        EXPECT_EQ(out[static_cast<std::size_t>(y * kWidth / 4 + kWidth / 4 - 1)], 0) << y;
    }
}

TEST_F(ModeConvertTest, TooSmallForAQuarterChangesNothing)
{
    ImageRecord* b = MakeBitmap(3, 9);
    const TmmHandle before = b->buffers[0].storeHandle;
    // Three columns divided by four leave an output width of 0, which is refused even though nine
    // rows would be enough. The unchanged handle below shows that no new version stayed current.
    EXPECT_EQ(ConvertImageMode(nullptr, b, kConvertGreyQuarter), kPixConvertBadArguments);
    EXPECT_EQ(b->imageType, kImageTypeBitmap);
    EXPECT_EQ(b->buffers[0].storeHandle, before);
}

TEST_F(ModeConvertTest, SameTypeChangesNothing)
{
    struct Case { Kind kind; int code; };
    // A grey image asked for the quarter-size reduction counts as already being of the target
    // type: the reduction applies to bitmaps.
    for (const Case c : {Case{Kind::kGrey, kConvertGrey}, Case{Kind::kGrey, kConvertGreyQuarter},
                         Case{Kind::kRgb, kConvertRgb}, Case{Kind::kInk, kConvertFourChannel}}) {
        ImageRecord* r = Patterned(c.kind, 8, 8);
        const ImageRecord copy = *r;
        ViewContext* v = ViewOf(r, 1);
        EXPECT_EQ(ConvertImageMode(v, r, c.code), kStatusOk);
        // Compares the entire record byte for byte, so a change to any field fails, not just one
        // to the type or the pixels.
        EXPECT_EQ(std::memcmp(&copy, r, sizeof copy), 0) << c.code;
        EXPECT_EQ(UndoCanUndo(r), 0);
        EXPECT_EQ(v->displayMode, 1);
    }
    ImageRecord* r = Patterned(Kind::kGrey, 8, 8);
    EXPECT_EQ(ConvertImageMode(nullptr, r, 5257), kStatusUnsupported) << "5257 is the dialog's to resolve";
    EXPECT_EQ(ConvertImageMode(nullptr, r, 5262), kStatusUnsupported);
}

TEST_F(ModeConvertTest, OneUndoRestoresTypeDepthSizeAndPalette)
{
    ImageRecord* r = MakeIndexed(12, 8, 7);
    Samples8 idx(96);
    for (std::size_t i = 0; i < idx.size(); ++i)
        idx[i] = static_cast<std::uint8_t>(i % 7);
    PutSamples(r->buffers[0], idx);
    // A copy of the whole record, taken for its palette and store handle. The handle check after
    // the undo shows that the old version is selected again rather than rebuilt by converting
    // back.
    const ImageRecord before = *r;
    ViewContext* v = ViewOf(r, 1);
    ASSERT_EQ(ConvertImageMode(v, r, kConvertFourChannel), kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeCmyk);
    EXPECT_EQ(r->modified, 1);
    ASSERT_EQ(UndoCanUndo(r), 1);
    Rect16 rect{};
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeIndexed);
    EXPECT_EQ(r->bitsPerPixel, 8);
    EXPECT_EQ(r->width, 12);
    EXPECT_EQ(r->colourCount, 7);
    EXPECT_EQ(std::memcmp(r->palette, before.palette, sizeof before.palette), 0);
    EXPECT_EQ(r->buffers[0].depth, 8);
    EXPECT_EQ(r->buffers[0].storeHandle, before.buffers[0].storeHandle);
    EXPECT_EQ(Samples(r->buffers[0]), idx);

    // And the other way: an RGB image to indexed and back by undo.
    ImageRecord* rgb = Patterned(Kind::kRgb, 6, 5);
    const Samples8 pixels = Samples(rgb->buffers[0]);
    ConvertSetPaletteOptions(64, kModePaletteOptimised);
    ASSERT_EQ(ConvertImageMode(ViewOf(rgb, 135), rgb, kConvertIndexedDiffuse), kStatusOk);
    // A conversion to indexed must leave a nonzero paletteValue on the record.
    const std::int16_t stamp = rgb->paletteValue;
    EXPECT_NE(stamp, 0);
    ASSERT_EQ(UndoStepVersion(rgb, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(rgb->imageType, kImageTypeRgb);
    EXPECT_EQ(rgb->bitsPerPixel, 24);
    EXPECT_EQ(Samples(rgb->buffers[0]), pixels);
}

TEST_F(ModeConvertTest, CancelLeavesTheImageAsItWas)
{
    struct Case { const char* name; bool bitmap; int code; };
    // One case goes through a grey image's conversion to RGB, the other through a bitmap's
    // quarter-size reduction, so cancelling is tried on both.
    for (const Case c : {Case{"engine", false, kConvertRgb}, Case{"quarter", true, kConvertGreyQuarter}}) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = c.bitmap ? MakeBitmap(64, 64) : Patterned(Kind::kGrey, 64, 64);
        if (c.bitmap)
            PutSamples(r->buffers[0], Samples8(64 * 64, 255));
        const ImageRecord before = *r;
        const Samples8 pixels = Samples(r->buffers[0]);
        FakeProgressSink progress;
        // With no cancel tests let through, the conversion must stop with kStatusCancelled. The
        // count checked afterwards shows that it did ask the sink and did not fail for some other
        // reason.
        progress.cancelAfterTests(0);
        EXPECT_EQ(ConvertImageMode(ViewOf(r, 129), r, c.code), kStatusCancelled);
        EXPECT_GE(progress.count(FakeProgressSink::Kind::kCancelTest), 1);
        EXPECT_EQ(ProgressDepth(), 0);
        EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0);
        EXPECT_EQ(Samples(r->buffers[0]), pixels);
        EXPECT_EQ(UndoCanRedo(r), 0) << "the new version is gone";
        // The conversion writes into a new version of the image. After a cancel that version must
        // be gone from the chain, not merely unselected.
        EXPECT_EQ(TmmNextVersion(r->buffers[0].storeHandle), 0);
    }
}

TEST_F(ModeConvertTest, FailuresChangeNothing)
{
    // The palette cannot be built.
    ImageRecord* r = Patterned(Kind::kRgb, 8, 8);
    ImageRecord before = *r;
    ConvertSetPaletteOptions(256, kModePaletteOptimised);
    // The allocation failure is armed just around the conversion and switched off again before the
    // checks, so they run with allocation working normally.
    BlockFailAfter(1);
    EXPECT_EQ(ConvertImageMode(ViewOf(r, 135), r, kConvertIndexedNearest), kStatusNoMemory);
    BlockFailAfter(0);
    EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0);
    EXPECT_EQ(UndoCanRedo(r), 0);
    EXPECT_EQ(PalGetCurrent(), nullptr);

    // The engine finds no region buffer: the new version is deleted again.
    before = *r;
    // Read before the pool is drained, since Samples needs a region of its own.
    const Samples8 pixels = Samples(r->buffers[0]);
    std::vector<TmmRegionLoan> held;
    // Takes regions until the pool returns null. Each one is held by a loan in the vector, so none
    // goes back while the conversion runs.
    while (TmmRegionDesc* d = TmmAllocRegion(r->buffers[0].storeHandle, 1024, kTmmViewNative))
        held.emplace_back(d);
    EXPECT_EQ(ConvertImageMode(ViewOf(r, 135), r, kConvertFourChannel), kStatusNoMemory);
    // Gives the regions back before Samples and the final conversion, both of which need them.
    held.clear();
    EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0);
    EXPECT_EQ(UndoCanRedo(r), 0);
    EXPECT_EQ(TmmNextVersion(r->buffers[0].storeHandle), 0);
    EXPECT_EQ(Samples(r->buffers[0]), pixels);
    ASSERT_EQ(ConvertImageMode(ViewOf(r, 135), r, kConvertFourChannel), kStatusOk) << "and it works afterwards";
}

TEST_F(ModeConvertTest, ViewsFollowTheNewDepth)
{
    ImageRecord* r = Patterned(Kind::kRgb, 8, 8);
    ViewContext* v = ViewOf(r, 135);
    int rebuilds = 0;
    // The hook lambda captures nothing but can use a static variable. The pointer is set again on
    // each run because `rebuilds` is a local that is new each time.
    static int* counter = nullptr;
    counter = &rebuilds;
    CoreLayer().paletteRebuild = [](ViewContext*) { ++*counter; };
    ASSERT_EQ(ConvertImageMode(v, r, kConvertFourChannel), kStatusOk);
    EXPECT_EQ(v->displayMode, kModeChannelsDeep);
    EXPECT_TRUE(ViewChannelMaskIsDefault(r, v));
    // One conversion with a view must cause exactly one palette rebuild, one view refresh and one
    // tool call; repeated work would show up as a 2.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(toolCalls, 1);
    ASSERT_EQ(ConvertImageMode(v, r, kConvertGrey), kStatusOk);
    EXPECT_EQ(v->displayMode, kModeChannelsOne);
    // TearDown resets the mode ports but not this core hook, which writes through a pointer to a
    // local of this test, so it has to be cleared here.
    CoreLayer().paletteRebuild = {};
    EXPECT_EQ(ModeDefaultChannels(24), kModeChannelsRgb);
    // The image is grey by now, so the RGB channel code is no longer its default.
    v->displayMode = kModeChannelsRgb;
    EXPECT_FALSE(ViewChannelMaskIsDefault(r, v));
}

TEST_F(ModeConvertTest, JournalEntryReplaysToTheSameImage)
{
    ImageRecord* r = WithJournal(Patterned(Kind::kRgb, 10, 6, 17));
    // Made with the same seed and size, so replaying the entry on the twin must end in the same
    // palette and the same pixels.
    ImageRecord* twin = Patterned(Kind::kRgb, 10, 6, 17);
    ConvertSetPaletteOptions(32, kModePaletteOptimised);
    ASSERT_EQ(ConvertImageMode(ViewOf(r, 135), r, kConvertIndexedNearest), kStatusOk);
    ASSERT_EQ(r->journal->Count(), 1);
    const JournalEntry* e = r->journal->Last();
    EXPECT_EQ(e->category, kJournalModeConvert);
    EXPECT_EQ(e->subOperation, kConvertIndexedNearest);
    ASSERT_EQ(e->length, kModeJournalPayloadBytes);
    // The payload carries the options that were in force: the colour count at byte 0 and the
    // palette kind at byte 2.
    EXPECT_EQ(std::to_integer<int>(e->Payload()[0]), 32);
    EXPECT_EQ(std::to_integer<int>(e->Payload()[2]), kModePaletteOptimised);

    // Routes ReplayOperation to ModeReplay. The hook drops the parameter argument, because the
    // code and the payload are all a conversion needs.
    DocumentEngine().operation.convertMode = [](ImageRecord* image, std::int16_t, std::uint16_t code,
                                                PayloadSpan payload) { return ModeReplay(image, code, payload); };
    // Overwrites the current options, so the twin can match only if the replay takes its count and
    // kind from the payload.
    ConvertSetPaletteOptions(0, 0);
    ASSERT_EQ(ReplayOperation(twin, e->parameter, e->category, e->subOperation,
                              std::span<const std::byte>(e->Payload(), e->length)),
              kStatusOk);
    EXPECT_EQ(twin->imageType, kImageTypeIndexed);
    EXPECT_EQ(twin->colourCount, r->colourCount);
    EXPECT_EQ(std::memcmp(twin->palette, r->palette, sizeof r->palette), 0);
    EXPECT_EQ(Samples(twin->buffers[0]), Samples(r->buffers[0]));
    EXPECT_EQ(UndoCanUndo(twin), 1) << "a replayed conversion keeps its undo step";

    const std::array<std::byte, 2> shortPayload{};
    // A payload shorter than expected is refused with -2 before the image is touched: the twin
    // stays indexed although RGB was asked for.
    EXPECT_EQ(ModeReplay(twin, kConvertRgb, shortPayload), -2);
    EXPECT_EQ(twin->imageType, kImageTypeIndexed);

    ImageRecord* noView = WithJournal(Patterned(Kind::kGrey, 4, 4));
    ASSERT_EQ(ConvertImageMode(nullptr, noView, kConvertRgb), kStatusOk);
    EXPECT_EQ(noView->journal->Count(), 0) << "a conversion for saving is not an edit";
}

TEST_F(ModeConvertTest, IndexedDialogChoices)
{
    struct Typed { int count; int preset; };
    // A count takes the smallest preset that holds it: 9 and 16 both give 663, and 17 moves on to
    // 664. Counts outside 8 to 256, such as 7 and 257, match no preset and give 0.
    for (const Typed t : {Typed{8, 662}, Typed{9, 663}, Typed{16, 663}, Typed{17, 664}, Typed{64, 665},
                          Typed{100, 666}, Typed{128, 666}, Typed{129, 667}, Typed{256, 667}, Typed{7, 0},
                          Typed{257, 0}})
        EXPECT_EQ(ModePresetForCount(t.count), t.preset) << t.count;
    EXPECT_EQ(ModeCountOfPreset(662), 8);
    EXPECT_EQ(ModeCountOfPreset(667), 256);

    ModeIndexedChoices c = ModeRememberedIndexed();
    EXPECT_EQ(c.preset, 667);
    EXPECT_EQ(c.kind, kModeKindUniform);
    EXPECT_EQ(c.rendering, kModeRenderNearest);
    // Ordered dithering works on the uniform cube, so choosing the optimised kind must drop it
    // back to nearest and disable the option.
    c.rendering = kModeRenderOrdered;
    ModeApplyKind(&c, kModeKindOptimised);
    EXPECT_EQ(c.rendering, kModeRenderNearest);
    EXPECT_FALSE(c.orderedEnabled);
    EXPECT_TRUE(c.countEnabled);
    c.count = 100;
    // A typed count and its preset are kept side by side: the conversion uses the exact 100, while
    // the dialog remembers the preset 666 that covers it.
    c.preset = ModePresetForCount(100);
    EXPECT_EQ(ModeAcceptIndexed(c), kConvertIndexedNearest);
    EXPECT_EQ(ConvertPaletteCount(), 100);
    EXPECT_EQ(ConvertPaletteKind(), kModePaletteOptimised);
    EXPECT_EQ(ModeRememberedIndexed().preset, 666);
    ModeApplyKind(&c, kModeKindUniform);
    EXPECT_TRUE(c.orderedEnabled);
    EXPECT_FALSE(c.countEnabled);
    // A uniform palette takes its count from the preset, so the typed 100 becomes the 128 of
    // preset 666.
    EXPECT_EQ(c.count, 128);
    c.rendering = kModeRenderDiffuse;
    EXPECT_EQ(ModeAcceptIndexed(c), kConvertIndexedDiffuse);
    EXPECT_EQ(ConvertPaletteKind(), kModePaletteUniform);

    // Each accept call turns the chosen dialog control into a conversion code. The grey dialog
    // also remembers its last choice, which the size check below reads back.
    EXPECT_EQ(ModeAcceptBitmap(22788), kConvertBitmapOrdered);
    EXPECT_EQ(ModeAcceptBitmap(22789), kConvertBitmapDiffuse);
    EXPECT_EQ(ModeAcceptBitmap(22787), kConvertBitmapThreshold);
    EXPECT_EQ(ModeAcceptGrey(22791), kConvertGreyQuarter);
    EXPECT_EQ(ModeRememberedGreySize(), 22791);
    EXPECT_EQ(ModeAcceptGrey(22790), kConvertGrey);
}

TEST_F(ModeConvertTest, TheSelectionMaskTravelsWithThePixels)
{
    // These targets cover one, eight and thirty-two bits a pixel, and the eight-bit one both as
    // grey and with a palette.
    for (int code : {kConvertGrey, kConvertFourChannel, kConvertBitmapThreshold, kConvertIndexedNearest}) {
        SCOPED_TRACE(code);
        ImageRecord* r = Patterned(Kind::kRgb, 12, 6);
        const std::vector<std::uint8_t> mask = SoftMask(12, 6);
        WriteMask(r->buffers[0], mask);
        ConvertSetPaletteOptions(256, kModePaletteUniform);
        ASSERT_EQ(ConvertImageMode(ViewOf(r, 135), r, code), kStatusOk);
        const Samples8 after = Samples(r->buffers[0], true);
        // Bytes a pixel with the mask in front: four channels plus one make 5, one channel plus
        // one makes 2. The mask byte of pixel i is therefore at i * step.
        const int step = r->bitsPerPixel == 32 ? 5 : 2;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            // A bitmap keeps one bit of mask a pixel: selected or not.
            const std::uint8_t want = code == kConvertBitmapThreshold ? (mask[i] >= 128 ? 255 : 0) : mask[i];
            ASSERT_EQ(after[i * step], want) << i;
        }
    }
}

TEST_F(ModeConvertTest, AFloatingPieceIsMergedFirstAndOneUndoGivesItBack)
{
    auto setUp = [this](ImageRecord* r) {
        std::vector<std::uint8_t> mask(20 * 12, 0);
        for (int y = 2; y < 6; ++y)
            for (int x = 1; x < 7; ++x)
                mask[static_cast<std::size_t>(y * 20 + x)] = 255;
        Select(r, mask);
        ASSERT_EQ(ImageMakeFloating(r, 135, kFloatLiftCopy, 0), kStatusOk);
        // The piece is a copy, so merging it where it was lifted would change nothing. The
        // selection covers columns 1 to 6, and moving it 9 right and 3 down puts it over other
        // pixels, so the merge can be seen.
        r->buffers[1].x = static_cast<std::int16_t>(r->buffers[1].x + 9);
        r->buffers[1].y = static_cast<std::int16_t>(r->buffers[1].y + 3);
    };
    StorageLimits roomy;
    roomy.maximumKB = 64 * 48;  // room for every version this test keeps
    // Starts the store again with the larger limit before this test makes its first image.
    ASSERT_EQ(Start(roomy), kStatusOk);
    ImageRecord* twin = Patterned(Kind::kRgb, 20, 12, 44);
    setUp(twin);
    // The twin is merged by hand to get the reference picture. Its grey version is what the
    // conversion of the second image must produce by itself.
    ASSERT_EQ(ImageMergeFloating(twin), kStatusOk);
    const Samples8 merged = Samples(twin->buffers[0]);
    ImageDropFloating(twin);
    twin->currentPlane = kPlaneImage;

    ImageRecord* r = Patterned(Kind::kRgb, 20, 12, 44);
    const Samples8 original = Samples(r->buffers[0]);
    setUp(r);
    ASSERT_EQ(r->currentPlane, kPlaneFloating);
    // Saved before the conversion, which clears the floating buffer, so that the undo can be
    // checked for putting the piece back in the same place.
    const Point16 at{r->buffers[1].x, r->buffers[1].y};
    ASSERT_EQ(ConvertImageMode(ViewOf(r, 135), r, kConvertGrey), kStatusOk);
    EXPECT_EQ(r->currentPlane, kPlaneImage);
    EXPECT_EQ(r->buffers[1].storeHandle, 0);
    EXPECT_EQ(Samples(r->buffers[0]), ToGrey(merged, 3));

    // One Undo takes back the merge with the conversion: the image as it
    // was, the piece floating over it where it was.
    Rect16 rect{};
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeRgb);
    EXPECT_EQ(r->currentPlane, kPlaneFloating);
    EXPECT_EQ(r->buffers[1].x, at.x);
    EXPECT_EQ(r->buffers[1].y, at.y);
    EXPECT_EQ(Samples(r->buffers[0]), original);
    EXPECT_EQ(UndoCanUndo(r), 0) << "the merge is no step of its own";
    // Redo converts again, the piece in the picture.
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo + 1), kStatusOk);
    EXPECT_EQ(r->currentPlane, kPlaneImage);
    EXPECT_EQ(Samples(r->buffers[0]), ToGrey(merged, 3));
    // Undoing once more brings the floating piece back, and it is then dropped by hand, so the
    // image reaches TearDown without a piece.
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    ImageDropFloating(r);
    r->currentPlane = kPlaneImage;
}

// Converting for a save merges a floating piece too; the version left behind
// is the image as it was before the merge, never a dangling link.
TEST_F(ModeConvertTest, WithoutAViewAFloatingPieceKeepsTheImageBeforeTheMerge)
{
    StorageLimits roomy;
    roomy.maximumKB = 64 * 48;
    ASSERT_EQ(Start(roomy), kStatusOk);
    ImageRecord* r = Patterned(Kind::kRgb, 16, 10, 8);
    // The handle from before the piece was lifted. The checks below expect it directly behind the
    // converted version, with no separate version for the merge between them.
    const TmmHandle original = r->buffers[0].storeHandle;
    std::vector<std::uint8_t> mask(16 * 10, 0);
    for (int x = 2; x < 6; ++x)
        mask[static_cast<std::size_t>(3 * 16 + x)] = 255;
    Select(r, mask);
    ASSERT_EQ(ImageMakeFloating(r, 135, kFloatLiftCopy, 0), kStatusOk);
    ASSERT_EQ(ConvertImageMode(nullptr, r, kConvertGrey), kStatusOk);
    const TmmHandle current = r->buffers[0].storeHandle;
    EXPECT_EQ(r->imageType, kImageTypeGrey);
    EXPECT_EQ(r->currentPlane, kPlaneImage);
    EXPECT_EQ(TmmPrevVersion(current), original);
    EXPECT_EQ(TmmNextVersion(original), current);
}

}  // namespace

}  // namespace mode_convert_test
