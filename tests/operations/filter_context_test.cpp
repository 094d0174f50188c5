// The filter context: source reads replicate the image's edge, targets land
// at the output rectangle, region buffers come back on every path, progress
// and cancel follow the show-progress flag.

#include <string>

#include "tests/operations/effects_fixture.h"

namespace filter_context_test {

namespace {

// The pixel of the image nearest to (x, y), row-wise and column-wise.
std::vector<std::uint8_t> NearestInside(const Picture& p, const Rect16& r)
{
    // Bytes are appended row by row with a pixel's channels together and no padding between rows,
    // the order in which the region buffer is read below, so the two compare as plain vectors. On
    // the 40-wide image x = 42 clamps to column 39 and x = -3 to column 0.
    std::vector<std::uint8_t> out;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int k = 0; k < p.channels; ++k)
                out.push_back(p.at(std::clamp(x, 0, p.width - 1), std::clamp(y, 0, p.height - 1), k));
    return out;
}

struct EdgeCase {
    const char* name;
    // Image coordinates with right and bottom exclusive. {36, 7, 43, 12} on a 40-wide image wants
    // columns 36 to 42, of which 40, 41 and 42 have to be made from column 39.
    Rect16 request;
};

TEST_F(EffectsTest, SourceReadsReplicateTheImageEdgeOnEverySide)
{
    const std::vector<EdgeCase> cases = {
        {"inside", {5, 5, 12, 9}},
        {"left", {-3, 4, 4, 9}},
        {"top", {6, -2, 11, 3}},
        {"right", {36, 7, 43, 12}},
        {"bottom", {10, 25, 15, 31}},
        {"top left corner", {-2, -2, 3, 3}},
        {"bottom right corner", {37, 25, 45, 33}},
        {"wider than the image", {-4, 10, 44, 12}},
    };
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        ImageRecord* r = MakePatterned(kind, 40, 28);
        ASSERT_NE(r, nullptr);
        const Picture p = Read(r->buffers[0]);
        const ImageBuffer& b = r->buffers[0];
        for (const EdgeCase& c : cases) {
            FilterContext ctx;
            const Rect16 all{0, 0, 40, 28};
            ASSERT_EQ(DispatchContextInit(&ctx, b, all, b, all, CodeOf(kind), false, false, false), kStatusOk);
            ctx.source.wanted = 1;
            ctx.source.rect = c.request;
            ctx.source.mode = kind == Kind::kGrey ? kRegionModeOneChannel : kRegionModeRgb;
            ctx.source.channelMask = kind == Kind::kGrey ? 1 : 7;
            ctx.target = ctx.source;
            // The target takes its mode and mask from the source and is then switched off, so the
            // source alone is read. Its rectangle is still put inside the filter rectangle, since
            // the copied one may reach past the image.
            ctx.target.wanted = 0;
            ctx.target.rect = {0, 0, 4, 4};
            ASSERT_EQ(ctx.prepareRegions(&ctx), kStatusOk) << c.name;
            ASSERT_EQ(ctx.readRegions(&ctx), kStatusOk) << c.name;
            const std::size_t bytes = static_cast<std::size_t>(c.request.right - c.request.left) *
                                      (c.request.bottom - c.request.top) * ChannelsOf(kind);
            // The bytes are copied out before releaseRegions, because ctx.source.data points into
            // a region buffer that is given back there.
            const std::vector<std::uint8_t> got(ctx.source.data, ctx.source.data + bytes);
            EXPECT_EQ(got, NearestInside(p, c.request)) << c.name << " " << KindName(kind);
            EXPECT_EQ(ctx.releaseRegions(&ctx), kStatusOk);
            DispatchContextClear();
            EXPECT_EQ(TmmRegionsInUse(), 0);
        }
    }
}

TEST_F(EffectsTest, ATargetLandsAtTheOutputRectangle)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 60, 50);
    ASSERT_NE(r, nullptr);
    const ImageBuffer& b = r->buffers[0];
    const Picture before = Read(b);
    const Rect16 filter{0, 0, 10, 8};
    const Rect16 output{20, 30, 30, 38};
    // The output rectangle has the filter rectangle's size, 10 x 8, moved by (20, 30), so filter
    // pixel (0, 0) lands at (20, 30). The fill colour 0x030201 holds 1, 2 and 3 from its low byte
    // up, which makes channel k equal k + 1.
    ASSERT_EQ(ApplyEffectById(b, output, b, filter, kChannelCodeRgb, false, false, false, kEffectSolidFill,
                              SolidFillBlock(kSolidFillThree, 0x030201)),
              kStatusOk);
    const Picture got = Read(b);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            for (int k = 0; k < 3; ++k) {
                const bool inOutput = x >= 20 && x < 30 && y >= 30 && y < 38;
                ASSERT_EQ(got.at(x, y, k), inOutput ? k + 1 : before.at(x, y, k)) << x << "," << y;
            }
}

TEST_F(EffectsTest, ATargetOutsideTheFilterRectangleIsRefusedAndNothingIsKept)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 30, 30);
    ASSERT_NE(r, nullptr);
    FilterContext ctx;
    const Rect16 filter{0, 0, 10, 10};
    ASSERT_EQ(DispatchContextInit(&ctx, r->buffers[0], filter, r->buffers[0], filter, kChannelCodeOne, false, false,
                                  false),
              kStatusOk);
    ctx.source.wanted = 1;
    ctx.source.rect = {0, 0, 4, 4};
    ctx.source.channelMask = 1;
    ctx.target = ctx.source;
    // The filter rectangle ends at 10, so the target's last two rows and columns lie outside it.
    // The source request is valid by itself, so the count of 0 below covers its buffer too: the
    // refusal must leave none held, although releaseRegions is not called.
    ctx.target.rect = {8, 8, 12, 12};
    EXPECT_EQ(ctx.prepareRegions(&ctx), kFilterRegionOutside);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    DispatchContextClear();
}

// Tiles larger than a pool region buffer get a buffer of their own from the
// store, so a 200 x 200 block runs instead of failing for lack of memory.
TEST_F(EffectsTest, ATileLargerThanAPoolRegionRuns)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 220, 210);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    const Status s = Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectMosaic, EffectWordBlock(200));
    EXPECT_EQ(s, kStatusOk);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_FALSE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(EffectsTest, WithoutProgressTheRunCannotBeCancelled)
{
    FakeProgressSink progress;
    // A cancel is due at the very first test, so the first run can succeed only if it does not ask
    // the sink at all.
    progress.cancelAfterTests(0);
    ImageRecord* r = MakePatterned(Kind::kRgb, 200, 150);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectAntique, {}, false), kStatusOk);
    EXPECT_TRUE(progress.events.empty());
    // With progress the same run stops at the first test.
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectAntique, {}, true), kKernelCancelled);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(EffectsTest, ProgressReportsRowsDoneOverRowsTotal)
{
    FakeProgressSink progress;
    ImageRecord* r = MakePatterned(Kind::kRgb, 70, 130);
    ASSERT_NE(r, nullptr);
    // One channel at a time: three passes over the height.
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeRgb, false, kEffectAddNoise, EffectWordBlock(16), true), kStatusOk);
    // The percentages are whole-number divisions: the first step is 6400 / 390 = 16. After 384
    // rows the steps advance by 2 rows, the height of the last band, so 386 and 388 give 98 and 99
    // before the last gives 100.
    std::vector<int> steps;
    for (const auto& e : progress.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            steps.push_back(e.percent);
    // Bands of 64, 64 and 2 rows, each run for three channels: 390 rows in all.
    const std::vector<int> want = {64 * 100 / 390,  128 * 100 / 390, 192 * 100 / 390, 256 * 100 / 390,
                                   320 * 100 / 390, 384 * 100 / 390, 386 * 100 / 390, 388 * 100 / 390, 100};
    EXPECT_EQ(steps, want);

    FilterContext ctx;
    const Rect16 all{0, 0, 70, 130};
    ASSERT_EQ(DispatchContextInit(&ctx, r->buffers[0], all, r->buffers[0], all, kChannelCodeRgb, true, false, false),
              kStatusOk);
    const std::size_t before = progress.events.size();
    // With a total of 0 there is no share of rows to work out, so the call must return without
    // dividing and without an event.
    ctx.rowsTotal = 0;
    ctx.reportProgress(&ctx);
    EXPECT_EQ(progress.events.size(), before) << "rows total 0 reports nothing";
    DispatchContextClear();
}

TEST_F(EffectsTest, EdgeReplicationFillsEveryMissingRowAndColumn)
{
    // Three-byte pixels of a 2 x 2 block spread over 5 x 4 with one column
    // missing on the left, two on the right, one row above and one below.
    std::vector<std::uint8_t> data(5 * 4 * 3, 0xEE);
    const std::uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The 2 x 2 block is packed at the very start, 6 bytes a row, whereas its place in the 5 x 4
    // result begins at byte 18, column 1 of row 1. The call has to spread it inside the same
    // memory without overwriting pixels it still needs, and a byte it misses stays 0xEE.
    std::copy(block, block + 12, data.begin());
    FilterReplicateEdges(data.data(), Rect16{-1, -1, 4, 3}, Rect16{0, 0, 2, 2}, 3);
    const std::vector<std::uint8_t> a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9}, d = {10, 11, 12};
    const std::vector<std::vector<std::uint8_t>> rows[4] = {
        {a, a, b, b, b}, {a, a, b, b, b}, {c, c, d, d, d}, {c, c, d, d, d}};
    std::vector<std::uint8_t> want;
    for (const auto& row : rows)
        for (const auto& px : row)
            want.insert(want.end(), px.begin(), px.end());
    EXPECT_EQ(data, want);
}

}  // namespace

}  // namespace filter_context_test
