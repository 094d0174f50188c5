// The point and block kernels against plain per-pixel references, on grey,
// RGB and four-channel images larger than a tile, with and without a soft
// selection.

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "platform/strings.h"
#include "store/color_space.h"
#include "store/separation.h"
#include "tests/operations/effects_fixture.h"

namespace tile_kernels_test {

namespace {

// At 300 by 200, neither side is a multiple of the block sizes 7 and 9 used below, so the shuffle
// and rotate cases also meet the strips at the right and bottom that hold no whole block.
constexpr int kWidth = 300;   // several driver tiles and more than one store tile across
constexpr int kHeight = 200;

int BaseTile(Kind k) { return k == Kind::kInk ? kTileSizeInk : kTileSize; }
// Rounds the driver's tile up to a multiple of the block size, so a tile edge never cuts a block
// in two. With a base of 64 and b = 10 this is (64 + 9) / 10 * 10 = 70; a block at least as large
// as the base becomes the tile itself.
int BlockTile(int b, int base) { return b >= base ? b : (base + b - 1) / b * b; }

// The C run-time generator, as a reference of its own.
struct CRand {
    std::uint32_t state = 1;
    int next()
    {
        // The unsigned product wraps at 32 bits, and that wrap is part of the sequence.
        state = state * 214013u + 2531011u;
        // Bits 16 to 30 make the result, 0 to 32767. From state 1 the next state is 2745024, and
        // the first number returned is 41.
        return static_cast<int>((state >> 16) & 32767u);
    }
};

// Visits the driver's order: bands of t rows; within a band every channel in
// turn (one pass for grey); tiles left to right; the callback gets the tile.
void ForEachTile(const Picture& p, int t, bool passes, const std::function<void(int k, int x0, int y0, int x1, int y1)>& f)
{
    // Without passes the callback sees channel 0 only, so this form suits images of one channel.
    if (!passes) {
        for (int y = 0; y < p.height; y += t)
            for (int x = 0; x < p.width; x += t)
                f(0, x, y, std::min(x + t, p.width), std::min(y + t, p.height));
        return;
    }
    // The channel loop sits inside the band loop, so a generator that runs on from call to call
    // finishes channel 0 of the first band, then channel 1 of the same band, before it reaches the
    // second band. Swapping the two loops would give the noise reference other values.
    for (int y = 0; y < p.height; y += t)
        for (int k = 0; k < p.channels; ++k)
            for (int x = 0; x < p.width; x += t)
                f(k, x, y, std::min(x + t, p.width), std::min(y + t, p.height));
}

// Byte i % channels of the colour, counted from the lowest, goes to that channel. 0x44332211
// therefore gives an RGB pixel 0x11, 0x22, 0x33 and a grey one 0x11.
Picture RefSolidFill(const Picture& in, std::uint32_t colour)
{
    Picture out = in;
    for (std::size_t i = 0; i < out.bytes.size(); ++i)
        out.bytes[i] = static_cast<std::uint8_t>(colour >> (8 * (in.channels == 1 ? 0 : i % in.channels)));
    return out;
}

void Sepia(std::uint8_t* px)
{
    // The average is taken before any byte is overwritten. A pixel of 90, 120, 150 has g = 120 and
    // becomes 120, 60, 30.
    const int g = (px[0] + px[1] + px[2]) / 3;
    px[0] = static_cast<std::uint8_t>(g);
    px[1] = static_cast<std::uint8_t>(g >> 1);
    px[2] = static_cast<std::uint8_t>(g >> 2);
}

Picture RefAntique(const Picture& in)
{
    Picture out = in;
    for (std::size_t i = 0; i < out.bytes.size(); i += out.channels) {
        std::uint8_t* px = &out.bytes[i];
        // Four-channel pixels are toned as RGB: converted into a scratch pixel, passed through
        // Sepia, then separated back into the four inks in place.
        if (out.channels == 4) {
            std::uint8_t rgb[4] = {0, 0, 0, 0};
            SeparatePixel(rgb, px);
            Sepia(rgb);
            SeparateRow(1, 3, rgb, 4, px, false);
        } else {
            Sepia(px);
        }
    }
    return out;
}

// The caller passes in the generator's state and gets it back advanced by one step for each
// channel byte of the image, so it can be compared with the kernel's own state afterwards.
Picture RefAddNoise(const Picture& in, Kind kind, int level, std::uint16_t* state)
{
    // Shift and offset go together: the top bits of the 16-bit state give 0 to 2 * offset - 1, and
    // taking the offset away centres that near zero. Level 32 uses shift 11 and offset 16, so the
    // noise lies between -16 and 15.
    const int shift = level < 16 ? 13 : level < 32 ? 12 : level < 64 ? 11 : 10;
    const int offset = level < 16 ? 4 : level < 32 ? 8 : level < 64 ? 16 : 32;
    Picture out = in;
    ForEachTile(in, BaseTile(kind), in.channels > 1, [&](int k, int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                *state = static_cast<std::uint16_t>(*state * 9353u + 4097u);
                // The sum is formed as an int and clamped before it is narrowed, so it cannot wrap
                // round. From state 0 the next state is 4097; at level 32 that gives 2 - 16 = -14,
                // and a byte of 10 ends at 0.
                out.at(x, y, k) = static_cast<std::uint8_t>(std::clamp(out.at(x, y, k) + (*state >> shift) - offset, 0, 255));
            }
    });
    return out;
}

Picture RefMosaic(const Picture& in, Kind kind, int b)
{
    Picture out = in;
    // Tiles are whole multiples of b here, so blocks are only cut by the right and bottom edges of
    // the image.
    const int t = BlockTile(b, BaseTile(kind));
    for (int k = 0; k < in.channels; ++k)
        for (int ty = 0; ty < in.height; ty += t)
            for (int tx = 0; tx < in.width; tx += t) {
                const int tx1 = std::min(tx + t, in.width), ty1 = std::min(ty + t, in.height);
                for (int by = ty; by < ty1; by += b)
                    for (int bx = tx; bx < tx1; bx += b) {
                        // A block cut by an edge averages just the pixels it has, which is why n
                        // is counted rather than taken as b * b.
                        const int bx1 = std::min(bx + b, tx1), by1 = std::min(by + b, ty1);
                        unsigned sum = 0, n = 0;
                        for (int y = by; y < by1; ++y)
                            for (int x = bx; x < bx1; ++x, ++n)
                                sum += in.at(x, y, k);
                        // The mean goes to each pixel of the block, with the fraction dropped. The
                        // sums are read from the input, so writing here cannot disturb a later
                        // block.
                        for (int y = by; y < by1; ++y)
                            for (int x = bx; x < bx1; ++x)
                                out.at(x, y, k) = static_cast<std::uint8_t>(sum / n);
                    }
            }
    return out;
}

// Each pixel of a block is swapped with a randomly drawn pixel of the same block. Grey images
// continue from the state handed in; images with several channels restart the generator for every
// channel of every band.
Picture RefShuffle(const Picture& in, Kind kind, int b, std::uint32_t* greyState)
{
    Picture out = in;
    CRand rand;
    rand.state = *greyState;
    const bool passes = in.channels > 1;
    ForEachTile(in, BlockTile(b, BaseTile(kind)), passes, [&](int k, int x0, int y0, int x1, int y1) {
        // The first tile of each channel pass sets the generator back to 1, so all channels of a
        // band get the same swaps and a pixel moves as a whole. The tiles further right continue
        // the sequence.
        if (passes && x0 == 0)
            rand.state = 1;
        // Only whole blocks take part. With b = 7 on 300 by 200 pixels, the blocks end at column
        // 294 and row 196, and the rest stays as it was.
        for (int by = y0; by + b <= y1; by += b)
            for (int bx = x0; bx + b <= x1; bx += b)
                for (int i = 0; i < b * b; ++i) {
                    // The partner is drawn from the whole block, not just from the pixels still to
                    // come, and may be the pixel itself. Each block uses exactly b * b draws, 49
                    // for b = 7, so the position in the sequence depends only on the number of
                    // blocks.
                    const int c = rand.next() % (b * b);
                    std::swap(out.at(bx + i % b, by + i / b, k), out.at(bx + c % b, by + c / b, k));
                }
    });
    *greyState = rand.state;
    return out;
}

// Turns each whole block a quarter clockwise: row i of the source becomes column b - 1 - i. With b
// = 9, the top left pixel goes to the top right corner. No state runs between blocks, so the
// driver's tile order does not matter here. Pixels outside whole blocks keep the copied input.
Picture RefRotate(const Picture& in, int b)
{
    Picture out = in;
    for (int by = 0; by + b <= in.height; by += b)
        for (int bx = 0; bx + b <= in.width; bx += b)
            for (int i = 0; i < b; ++i)
                for (int j = 0; j < b; ++j)
                    for (int k = 0; k < in.channels; ++k)
                        out.at(bx + b - 1 - i, by + j, k) = in.at(bx + j, by + i, k);
    return out;
}

Picture RefReplace(const Picture& in, const std::uint8_t* fore, const std::uint8_t* back, int t)
{
    Picture out = in;
    for (std::size_t i = 0; i < out.bytes.size(); i += out.channels) {
        // A pixel matches only if every channel lies within t of the foreground, both ends
        // included. All channels are tested before the first is replaced, since the replacement
        // would otherwise feed into the test.
        bool inside = true;
        for (int k = 0; k < out.channels; ++k)
            inside = inside && std::abs(out.bytes[i + k] - fore[k]) <= t;
        if (inside)
            for (int k = 0; k < out.channels; ++k)
                out.bytes[i + k] = back[k];
    }
    return out;
}

enum class Op { kSolidFill, kAntique, kAddNoise, kMosaic, kShuffle, kRotate, kReplace };

// One combination of operation and image kind, run either on the whole image or through the soft
// selection.
struct KernelCase {
    Op op;
    Kind kind;
    bool selection;
};

std::string CaseName(const ::testing::TestParamInfo<KernelCase>& info)
{
    // Indexed by the value of Op, so the names must stay in the order of the enumerators. The test
    // framework also needs the joined names to be unique and free of spaces and punctuation.
    static const char* names[] = {"SolidFill", "Antique", "AddNoise", "Mosaic", "Shuffle", "Rotate", "Replace"};
    return std::string(names[static_cast<int>(info.param.op)]) + KindName(info.param.kind) +
           (info.param.selection ? "Selected" : "Whole");
}

std::vector<KernelCase> AllCases()
{
    std::vector<KernelCase> cases;
    // Antique on grey is left out because the kernel refuses it, which a test further down checks.
    // That leaves 7 * 3 * 2 - 2 = 40 cases.
    for (Op op : {Op::kSolidFill, Op::kAntique, Op::kAddNoise, Op::kMosaic, Op::kShuffle, Op::kRotate, Op::kReplace})
        for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk})
            for (bool selection : {false, true})
                if (op != Op::kAntique || kind != Kind::kGrey)
                    cases.push_back({op, kind, selection});
    return cases;
}

class KernelTest : public EffectsTest, public ::testing::WithParamInterface<KernelCase> {};

// Runs one kernel through the dispatcher on a patterned image and compares every byte with the
// reference. The references know nothing of selections: they work on the whole image, and Blend
// then mixes their result with the original by the mask.
TEST_P(KernelTest, MatchesThePerPixelReference)
{
    const KernelCase c = GetParam();
    ImageRecord* r = MakePatterned(c.kind, kWidth, kHeight);
    ASSERT_NE(r, nullptr);
    const ImageBuffer& b = r->buffers[0];
    TmmPlaneInfo info;
    ASSERT_EQ(TmmPlaneDescOf(b.storeHandle, &info), kStatusOk);
    // The row count is rounded up, so a part tile at the bottom counts. With a single store tile,
    // the comparison would say nothing about kernels working across tile borders.
    ASSERT_GT(info.tilesAcross * ((kHeight + info.tileRows - 1) / info.tileRows), 1) << "the image spans store tiles";
    const std::vector<std::uint8_t> mask = SoftMask(kWidth, kHeight);
    if (c.selection)
        WriteMask(b, mask);
    const Picture before = Read(b);

    // Colours chosen so that colour replace finds both matches and misses.
    const std::uint8_t fore[4] = {before.bytes[0], before.bytes[ChannelsOf(c.kind) > 1 ? 1 : 0],
                                  before.bytes[ChannelsOf(c.kind) > 2 ? 2 : 0], before.bytes[ChannelsOf(c.kind) > 3 ? 3 : 0]};
    const std::uint8_t back[4] = {11, 22, 33, 44};
    const int tolerance = 70;
    OptionRecord* o = OptionsGet();
    // The tolerance occupies eight bits of the option word; they are cleared before the new value
    // is put in, and the other options in the word are kept.
    o->toolOptionWord = (o->toolOptionWord & ~(0xFFu << kColorReplaceToleranceShift)) |
                        (static_cast<std::uint32_t>(tolerance) << kColorReplaceToleranceShift);
    // The colours go in through the setter that belongs to the image kind. For ink, the four ink
    // bytes are passed to the Hsb setters.
    if (c.kind == Kind::kGrey) {
        OptionsSetForeGray(fore[0]);
        OptionsSetBackGray(back[0]);
    } else if (c.kind == Kind::kRgb) {
        OptionsSetForeColor(std::span<const std::uint8_t, 4>(fore, 4));
        OptionsSetBackColor(std::span<const std::uint8_t, 4>(back, 4));
    } else {
        OptionsSetForeHsb(std::span<const std::uint8_t, 4>(fore, 4));
        OptionsSetBackHsb(std::span<const std::uint8_t, 4>(back, 4));
    }

    Picture want;
    Status s = -1;
    const std::uint16_t code = CodeOf(c.kind);
    switch (c.op) {
    case Op::kSolidFill: {
        // Four different bytes, so a channel filled from the wrong byte shows up as a difference.
        const std::uint32_t colour = 0x44332211;
        const std::int16_t mode = c.kind == Kind::kGrey ? kSolidFillOne : c.kind == Kind::kRgb ? kSolidFillThree : kSolidFillFour;
        s = Dispatch(b, code, c.selection, kEffectSolidFill, SolidFillBlock(mode, colour));
        want = RefSolidFill(before, colour);
        break;
    }
    case Op::kAntique:
        s = Dispatch(b, code, c.selection, kEffectAntique, {});
        want = RefAntique(before);
        break;
    case Op::kAddNoise: {
        // The state must be read before the dispatch, because the kernel moves it on and the
        // reference has to start from the same point.
        std::uint16_t state = AddNoiseState();
        s = Dispatch(b, code, c.selection, kEffectAddNoise, EffectWordBlock(32));
        want = RefAddNoise(before, c.kind, 32, &state);
        // Equal states mean that the kernel took as many steps as the reference. This holds with a
        // selection too, so pixels outside the mask use up noise as well.
        EXPECT_EQ(AddNoiseState(), state);
        break;
    }
    case Op::kMosaic:
        s = Dispatch(b, code, c.selection, kEffectMosaic, EffectWordBlock(10));
        want = RefMosaic(before, c.kind, 10);
        break;
    case Op::kShuffle: {
        // Read before the dispatch, as for the noise. Only a grey image starts from this value;
        // with more channels RefShuffle replaces it at the first tile.
        std::uint32_t state = ShuffleRandomState();
        s = Dispatch(b, code, c.selection, kEffectTileShuffle, EffectWordBlock(7));
        want = RefShuffle(before, c.kind, 7, &state);
        // For RGB and ink the reference ends with the state of its last restarted pass, which is
        // not compared with the kernel's.
        if (c.kind == Kind::kGrey) {
            EXPECT_EQ(ShuffleRandomState(), state);
        }
        break;
    }
    case Op::kRotate:
        s = Dispatch(b, code, c.selection, kEffectTileRotate, EffectWordBlock(9));
        want = RefRotate(before, 9);
        break;
    case Op::kReplace:
        // The same tolerance of 70 is in the effect block and in the option word set above.
        s = Dispatch(b, code, c.selection, kEffectColorReplace, EffectWordBlock(tolerance));
        want = RefReplace(before, fore, back, tolerance);
        break;
    }
    ASSERT_EQ(s, kStatusOk);
    want = Blend(before, want, c.selection ? &mask : nullptr);
    const Picture got = Read(b);
    // The bytes are compared as a bool and Diff describes the mismatch, because EXPECT_EQ would
    // try to print vectors of up to 240000 bytes.
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    // Without this, a kernel and a reference that both did nothing would pass.
    EXPECT_FALSE(got.bytes == before.bytes);
    // Every store region taken during the dispatch must have been given back.
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, ::testing::ValuesIn(AllCases()), CaseName);

TEST_F(EffectsTest, AddNoiseStaysInsideItsSpanAndCarriesTheGeneratorOver)
{
    // A noise level with the lowest and highest change it may make to a byte.
    struct Level {
        std::int16_t level;
        int low;
        int high;
    };
    // The levels 8, 16, 32 and 64 each select a different pair of shift and offset in RefAddNoise.
    for (Level l : {Level{8, -4, 3}, Level{16, -8, 7}, Level{32, -16, 15}, Level{64, -32, 31}}) {
        ImageRecord* r = Make(Kind::kGrey, 64, 64);
        ASSERT_NE(r, nullptr);
        Picture mid = Blank(Kind::kGrey, 64, 64);
        // Grey 128 leaves room on both sides: even level 64 stays within 96 to 159, so no clamp
        // can hide an overshoot.
        std::fill(mid.bytes.begin(), mid.bytes.end(), 128);
        Write(r->buffers[0], mid);
        ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectAddNoise, EffectWordBlock(l.level)), kStatusOk);
        const Picture first = Read(r->buffers[0]);
        const auto [lo, hi] = std::minmax_element(first.bytes.begin(), first.bytes.end());
        // The check is for equality and not just for a bound, so the 4096 samples must reach both
        // ends of the span.
        EXPECT_EQ(*lo - 128, l.low) << l.level;
        EXPECT_EQ(*hi - 128, l.high) << l.level;
        // The same input goes in again, so only the generator's state can make the second result
        // differ.
        Write(r->buffers[0], mid);
        ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectAddNoise, EffectWordBlock(l.level)), kStatusOk);
        EXPECT_FALSE(Read(r->buffers[0]).bytes == first.bytes) << "the generator must not start over";
    }
}

TEST_F(EffectsTest, MosaicOnANarrowRectangleKeepsBlocksAlignedToItsLeftEdge)
{
    // 64 pixels wide from x = 5: tiles of 70, so the blocks run 5..15, 15..25,
    // ... 65..69, the last one narrower.
    ImageRecord* r = MakePatterned(Kind::kGrey, 80, 12);
    ASSERT_NE(r, nullptr);
    const ImageBuffer& b = r->buffers[0];
    const Picture before = Read(b);
    const Rect16 rect{5, 0, 69, 12};
    // The same buffer and rectangle serve as source and target, so the kernel works in place.
    ASSERT_EQ(ApplyEffectById(b, rect, b, rect, kChannelCodeOne, false, false, false, kEffectMosaic, EffectWordBlock(10)),
              kStatusOk);
    const Picture got = Read(b);
    // The expected blocks are counted from x = 5, not from the image's column 0. The corner block
    // at 65, 10 is 4 by 2 pixels, and its mean is over 8 samples.
    for (int bx = 5; bx < 69; bx += 10) {
        const int bx1 = std::min(bx + 10, 69);
        for (int by = 0; by < 12; by += 10) {
            const int by1 = std::min(by + 10, 12);
            unsigned sum = 0, n = 0;
            for (int y = by; y < by1; ++y)
                for (int x = bx; x < bx1; ++x, ++n)
                    sum += before.at(x, y, 0);
            for (int y = by; y < by1; ++y)
                for (int x = bx; x < bx1; ++x)
                    EXPECT_EQ(got.at(x, y, 0), sum / n) << x << "," << y;
        }
    }
    // The rectangle's right side is exclusive: columns 4 and 69 are its direct neighbours, and a
    // block that spilled over the edge would change them.
    for (int y = 0; y < 12; ++y)
        for (int x : {0, 4, 69, 79})
            EXPECT_EQ(got.at(x, y, 0), before.at(x, y, 0));
}

// Sizes that leave nothing to do are reported as success, not as a refusal.
TEST_F(EffectsTest, BlockSizesOfOneOrLessChangeNothing)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 40, 30);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    for (std::int16_t id : {kEffectMosaic, kEffectTileShuffle, kEffectTileRotate})
        for (std::int16_t size : {1, 0, -5})
            EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, id, EffectWordBlock(size)), kStatusOk);
    // Tolerances outside 0 to 255 are treated the same way: success, with no pixel replaced.
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectColorReplace, EffectWordBlock(256)), kStatusOk);
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectColorReplace, EffectWordBlock(-1)), kStatusOk);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

// This holds because the generator restarts for each channel, as in RefShuffle. Were it to run on
// from one channel to the next, the four bytes of a pixel would end up in different places. At 70
// by 35 with blocks of 5, every pixel lies in a whole block.
TEST_F(EffectsTest, TileShuffleMovesAllFourInkChannelsTogether)
{
    // Every channel of a pixel holds the same position code, so a pixel that
    // arrives whole has four equal bytes.
    ImageRecord* r = Make(Kind::kInk, 70, 35);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kInk, 70, 35);
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 70; ++x)
            for (int k = 0; k < 4; ++k)
                p.at(x, y, k) = static_cast<std::uint8_t>(x * 3 + y * 7);
    Write(r->buffers[0], p);
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeInk, false, kEffectTileShuffle, EffectWordBlock(5)), kStatusOk);
    const Picture got = Read(r->buffers[0]);
    // An image left alone would also have four equal bytes in each pixel, so the shuffle must be
    // shown to have moved something.
    EXPECT_FALSE(got.bytes == p.bytes);
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 70; ++x)
            for (int k = 1; k < 4; ++k)
                ASSERT_EQ(got.at(x, y, k), got.at(x, y, 0)) << x << "," << y;
}

TEST_F(EffectsTest, ColorReplaceWithToleranceZeroTakesOnlyTheExactColour)
{
    ImageRecord* r = Make(Kind::kRgb, 4, 1);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kRgb, 4, 1);
    // Pixels one and three are the exact colour. The second is off by one in a single channel, and
    // the fourth by one in two channels, in opposite directions.
    p.bytes = {10, 20, 30, 11, 20, 30, 10, 20, 30, 9, 21, 30};
    Write(r->buffers[0], p);
    const std::uint8_t fore[4] = {10, 20, 30, 0};
    const std::uint8_t back[4] = {200, 201, 202, 0};
    OptionsSetForeColor(std::span<const std::uint8_t, 4>(fore, 4));
    OptionsSetBackColor(std::span<const std::uint8_t, 4>(back, 4));
    // Clears the tolerance bits, so the option word agrees with the 0 in the effect block.
    OptionsGet()->toolOptionWord &= ~(0xFFu << kColorReplaceToleranceShift);
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectColorReplace, EffectWordBlock(0)), kStatusOk);
    EXPECT_EQ(Read(r->buffers[0]).bytes,
              (std::vector<std::uint8_t>{200, 201, 202, 11, 20, 30, 200, 201, 202, 9, 21, 30}));
}

TEST_F(EffectsTest, KernelsRefuseImagesTheyDoNotHandleWithoutAMessage)
{
    ImageRecord* grey = MakePatterned(Kind::kGrey, 20, 20);
    ImageRecord* rgb = MakePatterned(Kind::kRgb, 20, 20);
    ASSERT_TRUE(grey && rgb);
    const Picture greyBefore = Read(grey->buffers[0]);
    const Picture rgbBefore = Read(rgb->buffers[0]);
    // Antique needs all the colour channels at once, so it refuses a grey image and, on the next
    // line, a single plane of an RGB one.
    EXPECT_EQ(Dispatch(grey->buffers[0], kChannelCodeOne, false, kEffectAntique, {}), kKernelRefused);
    EXPECT_EQ(Dispatch(rgb->buffers[0], 2, false, kEffectAntique, {}), kKernelRefused);
    EXPECT_EQ(Dispatch(rgb->buffers[0], 2, false, kEffectColorReplace, EffectWordBlock(3)), kKernelRefused);
    // A channel code the driver has no layout for.
    EXPECT_EQ(Dispatch(rgb->buffers[0], 0x83, false, kEffectAddNoise, EffectWordBlock(32)), kKernelRefused);
    // A refusal is reported through the status alone; no message may reach the user, and no pixel
    // may change.
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_TRUE(Read(grey->buffers[0]).bytes == greyBefore.bytes);
    EXPECT_TRUE(Read(rgb->buffers[0]).bytes == rgbBefore.bytes);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(EffectsTest, SinglePlaneCodesWorkOnTheirOwnChannel)
{
    // Code 2 on RGB is the green plane alone; code 1 on grey its one plane.
    ImageRecord* rgb = MakePatterned(Kind::kRgb, 90, 70);
    ImageRecord* grey = MakePatterned(Kind::kGrey, 90, 70);
    ASSERT_TRUE(rgb && grey);
    const Picture rgbBefore = Read(rgb->buffers[0]);
    const Picture greyBefore = Read(grey->buffers[0]);
    ASSERT_EQ(Dispatch(rgb->buffers[0], 2, false, kEffectSolidFill, SolidFillBlock(kSolidFillOne, 77)), kStatusOk);
    ASSERT_EQ(Dispatch(grey->buffers[0], 1, false, kEffectSolidFill, SolidFillBlock(kSolidFillOne, 77)), kStatusOk);
    Picture want = rgbBefore;
    // Starts at byte 1 and steps by 3, which visits the green bytes only; red and blue must keep
    // their values.
    for (std::size_t i = 1; i < want.bytes.size(); i += 3)
        want.bytes[i] = 77;
    EXPECT_TRUE(Read(rgb->buffers[0]).bytes == want.bytes);
    Picture greyWant = greyBefore;
    std::fill(greyWant.bytes.begin(), greyWant.bytes.end(), 77);
    EXPECT_TRUE(Read(grey->buffers[0]).bytes == greyWant.bytes);
}

// The mask decides only whether a pixel is counted: any value above zero adds exactly one, however
// weak the selection is there.
TEST_F(EffectsTest, MaskHistogramCountsSelectedPixelsOnce)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 150, 90);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> mask = SoftMask(150, 90);
    WriteMask(r->buffers[0], mask);
    const Picture p = Read(r->buffers[0]);
    std::vector<std::uint32_t> lum(256), red(256), green(256), blue(256);
    // The block carries pointers to these four vectors, so they must stay alive and keep their
    // size until the dispatch returns.
    HistogramParams h{kImageTypeRgb, lum.data(), red.data(), green.data(), blue.data(), nullptr};
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, true, kEffectMaskHistogram, EffectBlockOf(h)), kStatusOk);
    std::vector<std::uint32_t> wl(256), wr(256), wg(256), wb(256);
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i])
            continue;
        const int R = p.bytes[3 * i], G = p.bytes[3 * i + 1], B = p.bytes[3 * i + 2];
        // The weights add up to 256, so the result stays within 0 to 255 and is a valid index.
        // 100, 200, 50 gives 39150 / 256 = 152.
        ++wl[(77 * R + 150 * G + 29 * B) / 256];
        ++wr[R];
        ++wg[G];
        ++wb[B];
    }
    EXPECT_EQ(lum, wl);
    EXPECT_EQ(red, wr);
    EXPECT_EQ(green, wg);
    EXPECT_EQ(blue, wb);
    // Counting must leave the image itself unchanged.
    EXPECT_TRUE(Read(r->buffers[0]).bytes == p.bytes);
}

TEST_F(EffectsTest, RowCallbackRunsTheCallersRoutineOverEveryTile)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 130, 70);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    struct Seen {
        int tiles = 0;
        std::size_t pixels = 0;
    } seen;
    RowCallbackParams p;
    p.allChannels = 1;
    p.sourceWanted = 1;
    p.user = &seen;
    // The lambda captures nothing and gets its counters through the user pointer. It returns a
    // Status, so only the EXPECT checks can be used inside it: the ASSERT ones return without a
    // value.
    p.routine = [](FilterContext* c, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source,
                   void* user) -> Status {
        auto* s = static_cast<Seen*>(user);
        ++s->tiles;
        const std::size_t n = static_cast<std::size_t>(tile.right - tile.left) * (tile.bottom - tile.top);
        s->pixels += n;
        EXPECT_EQ(c->target.channelMask, 7);
        // All three channels arrive interleaved and without gaps between the rows, so a tile of n
        // pixels is one run of 3 * n bytes.
        for (std::size_t i = 0; i < 3 * n; ++i)
            target[i] = static_cast<std::uint8_t>(255 - source[i]);
        return kStatusOk;
    };
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectRowCallback, EffectBlockOf(p)), kStatusOk);
    // Three tiles across and two down make 6 calls. One call covers all channels; a call for each
    // channel would make 18.
    EXPECT_EQ(seen.tiles, 3 * 2);
    // Together with the tile count, the exact pixel total shows that the tiles neither overlap nor
    // leave gaps in number.
    EXPECT_EQ(seen.pixels, 130u * 70u);
    Picture want = before;
    for (std::uint8_t& v : want.bytes)
        v = static_cast<std::uint8_t>(255 - v);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == want.bytes);
}

// ---- tone tables ----

enum class LutClass { kGreyD, kRgbC, kInkA, kInkB };

// A tone table type used on one class of image; handled is false where the kernel has to refuse
// the pair.
struct LutCase {
    std::int16_t type;
    LutClass cls;
    bool handled;
};

// Builds a tone block: the type as two bytes, low byte first, then tables of 256 bytes. Type 32
// has a single table followed by two gains in 256ths, also low byte first.
std::vector<std::uint8_t> Payload(std::int16_t type)
{
    std::vector<std::uint8_t> b(TonePayloadBytes(type));
    b[0] = static_cast<std::uint8_t>(type & 0xFF);
    b[1] = static_cast<std::uint8_t>(type >> 8);
    const std::size_t tables = type == 32 ? 1 : (b.size() - 2) / 256;
    // Each table has a different shape: a curve, an inversion, then shifts by 40 * t. A kernel
    // that picks the wrong table for a channel gives a visibly different result.
    for (std::size_t t = 0; t < tables; ++t)
        for (int i = 0; i < 256; ++i)
            b[2 + t * 256 + i] = static_cast<std::uint8_t>(t == 0 ? (i * i) / 255 : t == 1 ? 255 - i : (i + 40 * t) & 255);
    if (type == 32) {
        b[2 + 256] = 0x40;  // 1.25
        b[2 + 257] = 0x01;
        b[2 + 258] = 0x80;  // 0.5
        b[2 + 259] = 0x00;
    }
    return b;
}

// Works out the expected image for pairs the kernel handles. Single planes use table 0 alone, inks
// of types 1 and 4 are looked up directly, and the remaining cases go through an RGB working
// pixel. Pairs that are refused must not be passed in.
Picture RefLut(const Picture& in, const LutCase& c, const std::vector<std::uint8_t>& payload)
{
    const std::uint8_t* t = payload.data() + 2;
    auto T = [&](int table, int v) { return t[table * 256 + v]; };
    // Looks up the complement and complements the result, so a table made for light can act on
    // ink. With table 0 and v = 55, the lookup is at 200, which gives 156, and the result is 99.
    auto inv = [&](int table, int v) { return static_cast<std::uint8_t>(255 - T(table, 255 - v)); };
    Picture out = in;
    const bool inkPerChannel = c.cls == LutClass::kInkA;
    for (std::size_t i = 0; i < out.bytes.size(); i += out.channels) {
        std::uint8_t* px = &out.bytes[i];
        const int n = out.channels;
        if (c.cls == LutClass::kGreyD || c.cls == LutClass::kInkB) {
            // On grey, only type 4 is inverted. On a lone ink plane it is the other way round: all
            // types are inverted except 3, 16, 32 and 64.
            const bool inverted = c.cls == LutClass::kGreyD ? c.type == 4 : !(c.type == 3 || c.type == 16 || c.type == 32 || c.type == 64);
            for (int k = 0; k < n; ++k)
                px[k] = inverted ? inv(0, px[k]) : T(0, px[k]);
            continue;
        }
        // Type 4 has a table for each ink, while type 1 applies its one table to all four. Both
        // stay in ink values and need no trip through RGB.
        if (c.type == 4 || (c.type == 1 && inkPerChannel)) {
            for (int k = 0; k < 4; ++k)
                px[k] = inv(c.type == 4 ? k : 0, px[k]);
            continue;
        }
        std::uint8_t rgb[4] = {px[0], px[1], px[2], 0};
        if (inkPerChannel)
            SeparatePixel(rgb, px);
        // Keeps the colour as it was before the tables, for the comparison after the switch.
        const std::array<std::uint8_t, 3> converted{rgb[0], rgb[1], rgb[2]};
        switch (c.type) {
        case 1:
            for (int k = 0; k < 3; ++k)
                rgb[k] = T(0, rgb[k]);
            break;
        case 3:
            for (int k = 0; k < 3; ++k)
                rgb[k] = T(k, rgb[k]);
            break;
        case 16: {
            // One luma value is looked up and written to all three channels, so the result is
            // neutral. The weights add up to 256, which keeps the index within the table.
            const std::uint8_t v = T(0, (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) / 256);
            rgb[0] = rgb[1] = rgb[2] = v;
            break;
        }
        case 64: {
            // A pixel whose hue, saturation and brightness the tables keep
            // keeps its bytes: the trip through them is not exact.
            std::uint8_t hsb[3];
            RgbToHsb(1, 3, rgb, rgb + 1, rgb + 2, 3, hsb, hsb + 1, hsb + 2);
            bool changed = false;
            for (int k = 0; k < 3; ++k) {
                // The comparison has to come before the next line overwrites the value it looks
                // at.
                changed = changed || T(k, hsb[k]) != hsb[k];
                hsb[k] = T(k, hsb[k]);
            }
            if (changed)
                HsbToRgb(1, 3, hsb, hsb + 1, hsb + 2, 3, rgb, rgb + 1, rgb + 2);
            break;
        }
        case 32: {
            // The table is applied to RGB first, and the chroma gains then act on the result. A
            // pixel whose chroma they keep still has this table change.
            for (int k = 0; k < 3; ++k)
                rgb[k] = T(0, rgb[k]);
            // Likewise a pixel whose chroma the gains keep.
            std::uint8_t ycc[3];
            RgbToLumaChroma(1, 3, rgb, rgb + 1, rgb + 2, 3, ycc, ycc + 1, ycc + 2);
            const std::uint8_t c1 = ycc[1], c2 = ycc[2];
            // 320 and 128 are the gains 1.25 and 0.5 that Payload writes for type 32; the two
            // places must be changed together.
            LimitChromaGamut(nullptr, 1, 3, ycc, ycc + 1, ycc + 2, 320, 128);
            if (ycc[1] != c1 || ycc[2] != c2)
                LumaChromaToRgb(1, 3, ycc, ycc + 1, ycc + 2, 3, rgb, rgb + 1, rgb + 2);
            break;
        }
        }
        // Inks whose colour did not change stay as they were.
        if (inkPerChannel && !std::equal(converted.begin(), converted.end(), rgb))
            SeparateRow(1, 3, rgb, 4, px, false);
        else if (!inkPerChannel)
            std::copy(rgb, rgb + 3, px);
    }
    return out;
}

class LutTest : public EffectsTest, public ::testing::WithParamInterface<LutCase> {};

TEST_P(LutTest, AppliesTheTablesByTypeAndImageClass)
{
    const LutCase c = GetParam();
    const Kind kind = c.cls == LutClass::kGreyD ? Kind::kGrey : c.cls == LutClass::kRgbC ? Kind::kRgb : Kind::kInk;
    ImageRecord* r = MakePatterned(kind, 100, 70);
    ASSERT_NE(r, nullptr);
    const ImageBuffer& b = r->buffers[0];
    const Picture before = Read(b);
    const std::vector<std::uint8_t> payload = Payload(c.type);
    const std::vector<std::uint8_t> keep = payload;
    // The block is only a view of the payload, so the vector must outlive the dispatch and must
    // not be resized before it.
    const EffectBlock block = std::as_bytes(std::span(payload));
    // Class B: the magenta plane of a four-channel image alone.
    const std::uint16_t code = c.cls == LutClass::kInkB ? 2 : CodeOf(kind);
    const Status s = Dispatch(b, code, false, kEffectTables, block);
    EXPECT_EQ(payload, keep) << "the block is never changed";
    // A refused pair must leave the image untouched. The test ends here because RefLut has no
    // result for such a pair.
    if (!c.handled) {
        EXPECT_EQ(s, kKernelRefused);
        EXPECT_TRUE(Read(b).bytes == before.bytes);
        return;
    }
    ASSERT_EQ(s, kStatusOk);
    Picture want;
    if (c.cls == LutClass::kInkB) {
        // Only the plane of the code changes.
        Picture plane = Blank(Kind::kGrey, 100, 70);
        // Takes the second of the four interleaved bytes, so RefLut sees a picture of one channel
        // and uses table 0 only.
        for (std::size_t i = 0; i < plane.bytes.size(); ++i)
            plane.bytes[i] = before.bytes[4 * i + 1];
        plane = RefLut(plane, c, payload);
        want = before;
        for (std::size_t i = 0; i < plane.bytes.size(); ++i)
            want.bytes[4 * i + 1] = plane.bytes[i];
    } else {
        want = RefLut(before, c, payload);
    }
    const Picture got = Read(b);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
}

std::string LutName(const ::testing::TestParamInfo<LutCase>& info)
{
    // Indexed by the value of LutClass, so the order must follow the enumerators.
    static const char* classes[] = {"GreyD", "RgbC", "InkA", "InkB"};
    return "Type" + std::to_string(info.param.type) + classes[static_cast<int>(info.param.cls)];
}

// Four of the 24 pairs are refusals: type 3 on whole ink images, type 4 on RGB, and type 7 on
// both. Type 7 still works on a grey image and on a lone ink plane, where RefLut needs just the
// first table.
INSTANTIATE_TEST_SUITE_P(
    Tables, LutTest,
    ::testing::Values(LutCase{1, LutClass::kGreyD, true}, LutCase{1, LutClass::kRgbC, true},
                      LutCase{1, LutClass::kInkA, true}, LutCase{1, LutClass::kInkB, true},
                      LutCase{3, LutClass::kGreyD, true}, LutCase{3, LutClass::kRgbC, true},
                      LutCase{3, LutClass::kInkA, false}, LutCase{3, LutClass::kInkB, true},
                      LutCase{4, LutClass::kGreyD, true}, LutCase{4, LutClass::kRgbC, false},
                      LutCase{4, LutClass::kInkA, true}, LutCase{4, LutClass::kInkB, true},
                      LutCase{16, LutClass::kRgbC, true}, LutCase{16, LutClass::kInkA, true},
                      LutCase{32, LutClass::kRgbC, true}, LutCase{32, LutClass::kInkA, true},
                      LutCase{64, LutClass::kRgbC, true}, LutCase{64, LutClass::kInkA, true},
                      LutCase{64, LutClass::kGreyD, true}, LutCase{64, LutClass::kInkB, true},
                      LutCase{7, LutClass::kGreyD, true}, LutCase{7, LutClass::kRgbC, false},
                      LutCase{7, LutClass::kInkA, false}, LutCase{7, LutClass::kInkB, true}),
    LutName);

// Two images made with the same arguments get the same block one after the other. The results
// would differ if the first run altered the caller's tables, for example by inverting them in
// place, or left state behind.
TEST_F(EffectsTest, AToneTableAppliedTwiceGivesTheSameResultEachTime)
{
    ImageRecord* a = MakePatterned(Kind::kInk, 40, 40, 5);
    ImageRecord* b = MakePatterned(Kind::kInk, 40, 40, 5);
    ASSERT_TRUE(a && b);
    const std::vector<std::uint8_t> payload = Payload(4);
    const EffectBlock block = std::as_bytes(std::span(payload));
    ASSERT_EQ(Dispatch(a->buffers[0], kChannelCodeInk, false, kEffectTables, block), kStatusOk);
    ASSERT_EQ(Dispatch(b->buffers[0], kChannelCodeInk, false, kEffectTables, block), kStatusOk);
    EXPECT_TRUE(Read(a->buffers[0]).bytes == Read(b->buffers[0]).bytes);
}

TEST_F(EffectsTest, AShortTonePayloadIsRefused)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 20, 20);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    std::vector<std::uint8_t> payload = Payload(3);
    // Type 3 on RGB reads three tables, 2 + 3 * 256 = 770 bytes. 300 bytes hold the type and one
    // full table, so the length has to be checked against the type and not just for being empty.
    payload.resize(300);
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectTables, std::as_bytes(std::span(payload))),
              kKernelRefused);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

}  // namespace

namespace {

TEST_F(EffectsTest, EachKernelShowsItsProgressText)
{
    // A kernel, the smallest sort of block it accepts here, and the id of the text it must show.
    struct Row {
        std::int16_t id;
        std::vector<std::uint8_t> block;
        std::uint32_t text;
    };
    // Two bytes of type and one table of 256 bytes; the low byte is then set to 1 for type 1.
    std::vector<std::uint8_t> table(258, 0);
    table[0] = 1;
    // The blocks are written as raw bytes, low byte first, so {4, 0} is the word 4. The image is
    // not restored between rows, since only the status text is checked.
    const std::vector<Row> rows = {
        {kEffectTables, table, 5220},         {kEffectMosaic, {4, 0}, 5223},     {kEffectAddNoise, {8, 0}, 5224},
        {kEffectAntique, {}, 5227},           {kEffectSolidFill, {3, 0, 1, 2, 3, 0}, 5230},
        {kEffectTileShuffle, {4, 0}, 5324},   {kEffectTileRotate, {4, 0}, 5325}, {kEffectColorReplace, {4, 0}, 5326},
    };
    ImageRecord* r = MakePatterned(Kind::kRgb, 20, 20);
    ASSERT_NE(r, nullptr);
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> { return "text " + std::to_string(id); });
    for (const Row& row : rows) {
        // A new sink for each row, so a text left by the kernel before cannot satisfy the check.
        FakeStatusSink status;
        ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, row.id, std::as_bytes(std::span(row.block))), kStatusOk);
        ASSERT_FALSE(status.shown.empty()) << row.id;
        EXPECT_EQ(status.shown.back().stringId, row.text) << row.id;
    }
    // Takes the test's string source out again, so that later tests do not get its made-up texts.
    SetStringSource({});
}

}  // namespace

}  // namespace tile_kernels_test
