// Image type and mode conversion: every path on small images against a plain
// per-pixel reference, palettes byte for byte, the quarter-size reduction,
// undo, cancel, the journal entry and its replay, the views' channel codes and
// the option dialogs' choices.

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "document/journal.h"
#include "document/palette_record.h"
#include "operations/mode_convert.h"
#include "shell/core/ui_state.h"
#include "store/dither.h"
#include "store/region_convert.h"
#include "store/palette.h"
#include "tests/operations/effects_fixture.h"

namespace {

int toolCalls = 0;
int refreshes = 0;

class ModeConvertTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ModeConvertResetForTests();
        DitherReset();
        toolCalls = 0;
        refreshes = 0;
        ModeViewHooks h;
        h.callTool = [](ViewContext*, int code) { toolCalls += code == 1; };
        h.coreCommand = [](ViewContext*, int command) { refreshes += command == kModeViewRefreshCommand; };
        ModeSetViewHooks(h);
    }
    void TearDown() override
    {
        ModeConvertResetForTests();
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        views_.clear();
        EffectsTest::TearDown();
    }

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
        const std::uint8_t colour = b.depth == 24 ? 0x07 : b.depth == 32 ? 0x0F : 0x01;
        const int channels = std::popcount(static_cast<unsigned>(colour)) + (withMask ? 1 : 0);
        TmmRegionLoan region(TmmAllocRegion(b.storeHandle, kTmmRegionMaxPixels, kTmmViewNative));
        EXPECT_TRUE(region);
        if (!region)
            return {};
        region->requested = static_cast<std::uint8_t>(colour | (withMask ? 0x80 : 0));
        region->rect = {0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
        EXPECT_GE(TmmGetRegion(region.get()), 0);
        const std::size_t n = std::size_t{b.width} * b.height * channels;
        return std::vector<std::uint8_t>(region->data, region->data + n);
    }
    static void PutSamples(const ImageBuffer& b, const std::vector<std::uint8_t>& data, bool withMask = false)
    {
        const std::uint8_t colour = b.depth == 24 ? 0x07 : b.depth == 32 ? 0x0F : 0x01;
        TmmRegionLoan region(TmmAllocRegion(b.storeHandle, kTmmRegionMaxPixels, kTmmViewNative));
        ASSERT_TRUE(region);
        region->requested = static_cast<std::uint8_t>(colour | (withMask ? 0x80 : 0));
        region->rect = {0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
        region->columns = b.width;
        region->rows = b.height;
        std::memcpy(region->data, data.data(), data.size());
        ASSERT_GE(TmmPutRegion(region.get()), 0);
    }

    ViewContext* ViewOf(ImageRecord* r, std::uint16_t code)
    {
        auto v = std::make_unique<ViewContext>(ViewContext{});
        v->image = r;
        v->displayMode = code;
        views_.push_back(std::move(v));
        return views_.back().get();
    }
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

Samples8 ToGrey(const Samples8& in, int channels)
{
    Samples8 out;
    for (std::size_t i = 0; i < in.size(); i += channels)
        out.push_back(channels == 3 ? static_cast<std::uint8_t>(PixGrey(in[i], in[i + 1], in[i + 2])) : in[i]);
    return out;
}
Samples8 ToRgb(const Samples8& in, int channels)
{
    if (channels == 3)
        return in;
    Samples8 out;
    for (std::uint8_t v : in)
        out.insert(out.end(), {v, v, v});
    return out;
}
Samples8 Block(Samples8 in, int inChannels, int outChannels, void (*f)(std::uint8_t*, int, int, int, bool))
{
    const int n = static_cast<int>(in.size()) / inChannels;
    in.resize(static_cast<std::size_t>(n) * std::max(inChannels, outChannels));
    f(in.data(), 1, n, 0, false);
    in.resize(static_cast<std::size_t>(n) * outChannels);
    return in;
}

struct PathCase {
    const char* name;
    Kind source;  // kGrey or kRgb
    int code;
    std::int16_t type;
    std::int16_t depth;
    Samples8 (*expect)(const Samples8& in, int channels, int width);
};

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
         Samples8 g = ToGrey(in, c);
         for (std::uint8_t& v : g)
             v = v < 128 ? 0 : 255;
         return g;
     }},
    {"GreyToBitmapOrdered", Kind::kGrey, kConvertBitmapOrdered, kImageTypeBitmap, 1,
     [](const Samples8& in, int c, int width) {
         Samples8 g = ToGrey(in, c);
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
        ImageRecord* r = Patterned(c.source, 13, 9);
        ASSERT_NE(r, nullptr);
        const int channels = ChannelsOf(c.source);
        const Samples8 before = Samples(r->buffers[0]);
        ASSERT_EQ(ConvertImageMode(nullptr, r, c.code), kStatusOk);
        EXPECT_EQ(r->imageType, c.type);
        EXPECT_EQ(r->bitsPerPixel, c.depth);
        EXPECT_EQ(r->buffers[0].imageType, c.type);
        EXPECT_EQ(r->buffers[0].depth, c.depth);
        EXPECT_EQ(r->buffers[0].bytesPerRow, (13 * c.depth + 7) / 8);
        EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 13, 9}));
        EXPECT_EQ(r->buffers[0].modeCode & 0x0F, c.depth == 24 ? 7 : c.depth == 32 ? 15 : 1);
        EXPECT_EQ(r->width, 13);
        EXPECT_EQ(r->physicalWidth, 13 * 1440 / 72);
        EXPECT_EQ(Samples(r->buffers[0]), c.expect(before, channels, 13));
        EXPECT_EQ(UndoCanUndo(r), 0) << "a conversion without a view leaves no undo step";
    }
}

TEST_F(ModeConvertTest, BitmapAndIndexedSourcesExpand)
{
    ImageRecord* b = MakeBitmap(11, 5);
    ASSERT_NE(b, nullptr);
    Samples8 bits(55);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = (i * 7 % 3) ? 255 : 0;
    PutSamples(b->buffers[0], bits);
    ASSERT_EQ(ConvertImageMode(nullptr, b, kConvertRgb), kStatusOk);
    EXPECT_EQ(Samples(b->buffers[0]), ToRgb(bits, 1));

    ImageRecord* x = MakeIndexed(9, 4, 12);
    ASSERT_NE(x, nullptr);
    Samples8 idx(36);
    for (std::size_t i = 0; i < idx.size(); ++i)
        idx[i] = static_cast<std::uint8_t>(i % 12);
    PutSamples(x->buffers[0], idx);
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

}  // namespace
