// The sharpen and soften engines, the rank filters and the row effects
// against plain per-pixel models written here, on grey, RGB and four-channel
// images, whole or on a rectangle; refusals, cancel, undo and the journal.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/distortions.h"
#include "operations/filter_kernels.h"
#include "operations/moire.h"
#include "operations/neighbourhood.h"
#include "operations/rank_filters.h"
#include "operations/row_effects.h"
#include "operations/sharpen_soften.h"
#include "tests/operations/effects_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace filter_engines_test {

namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// The pixel at (x, y) with coordinates clamped into the rectangle.
int At(const Picture& p, const Rect16& r, int x, int y, int k)
{
    // Right and bottom are exclusive, hence the - 1. std::clamp wants its three arguments of one
    // type: r.right - 1 is an int by promotion, and int{r.left} brings the lower bound to match.
    // The rectangle must not be empty, because clamping with the upper bound below the lower one
    // is undefined.
    return p.at(std::clamp(x, int{r.left}, r.right - 1), std::clamp(y, int{r.top}, r.bottom - 1), k);
}

// Every byte inside rect from rule(x, y, k); the rest copied.
Picture Model(const Picture& in, const Rect16& rect, const std::function<int(int, int, int)>& rule)
{
    // The result starts as a copy, so pixels outside the rectangle are compared as well and must
    // come through unchanged. Rules read the original picture they captured and not this one,
    // which makes the order of the loops irrelevant. A rule has to return 0 to 255, since the cast
    // keeps just the low eight bits.
    Picture out = in;
    for (int k = 0; k < in.channels; ++k)
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                out.at(x, y, k) = static_cast<std::uint8_t>(rule(x, y, k));
    return out;
}

// The 3 x 3 smoothings as a user reads them, the image's edges repeated.
int Smooth121(const Picture& p, const Rect16& all, int x, int y, int k)
{
    // The centre weighs 8 and its eight neighbours 1 each, 16 in all, so the shift by 4 is the
    // division and it rounds down. A centre of 100 among zeros gives 800 >> 4 = 50. The result
    // stays within 0 to 255 because it is a mean.
    int ring = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                ring += At(p, all, x + dx, y + dy, k);
    return (8 * At(p, all, x, y, k) + ring) >> 4;
}

int Box(const Picture& p, const Rect16& all, int x, int y, int k)
{
    // Nine equal weights, the centre included, divided with the remainder dropped: a centre of 100
    // among zeros gives 100 / 9 = 11.
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += At(p, all, x + dx, y + dy, k);
    return sum / 9;
}

int SharpenSoftenModel(const Picture& p, const Rect16& all, int x, int y, int k, int strength)
{
    const int u = p.at(x, y, k);
    // Sharpening adds a percentage of the pixel's distance from its smoothed value. With u = 100
    // among zeros and strength 37, the distance is 100 - 50 = 50, 50 * 37 / 100 is 18, and the
    // result is 118. The product may be negative and its division then drops towards zero. Only
    // this branch can leave the byte range, hence the clamp.
    if (strength > 0) {
        const int a = std::min(strength, 100);
        return Clamp255(u + (u - Smooth121(p, all, x, y, k)) * a / 100);
    }
    // Softening mixes the pixel with its box mean in 128ths. Strength -50 gives b = 64, so u = 100
    // with a mean of 11 becomes (6400 + 704) >> 7 = 55. Strength 0 also comes here: b is 0 and 128
    // * u >> 7 gives u back exactly. Strengths beyond 100 either way count as 100.
    const int a = std::min(-strength, 100);
    const int b = a * 128 / 100;
    return ((128 - b) * u + b * Box(p, all, x, y, k)) >> 7;
}

enum class Rank { kMode, kMedian, kMinimum, kMaximum };

// The window of (x, y) by the driver's rule: rows from (h + 1) / 2 - 1
// above, columns from w / 2 left, all clamped into the rectangle.
int RankModel(const Picture& p, const Rect16& r, int x, int y, int k, int w, int h, Rank rank)
{
    // A histogram of the window answers all four ranks. A clamped position counts its edge pixel
    // again, so the counts add up to w * h even at a corner. Even sizes are lopsided: a 2 x 2
    // window covers columns x - 1 and x but rows y and y + 1, and a height of 4 reaches one row up
    // and two down.
    std::array<int, 256> count{};
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            ++count[static_cast<std::size_t>(At(p, r, x - w / 2 + j, y - ((h + 1) / 2 - 1) + i, k))];
    const int n = w * h;
    switch (rank) {
    case Rank::kMode: {
        // The comparison is strict, so among equally frequent values the smallest wins. Starting
        // at 0 does no harm when 0 does not occur: its count is 0 and the first value present
        // replaces it.
        int best = 0;
        for (int v = 1; v < 256; ++v)
            if (count[static_cast<std::size_t>(v)] > count[static_cast<std::size_t>(best)])
                best = v;
        return best;
    }
    case Rank::kMedian: {
        // The median is the value at rank (n + 1) / 2 counted from the smallest. For n = 9 that is
        // the fifth, the true middle; for n = 4 it is the second, the lower of the two middle
        // values, with no averaging.
        int running = 0;
        for (int v = 0; v < 256; ++v)
            if ((running += count[static_cast<std::size_t>(v)]) >= (n + 1) / 2)
                return v;
        return 255;
    }
    case Rank::kMinimum:
        for (int v = 0; v < 256; ++v)
            if (count[static_cast<std::size_t>(v)])
                return v;
        return 0;
    case Rank::kMaximum:
        for (int v = 255; v >= 0; --v)
            if (count[static_cast<std::size_t>(v)])
                return v;
        return 255;
    }
    return 0;
}

class FilterEnginesTest : public EffectsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, around everything added here. The
        // neighbourhood state is reset on both sides, so a test neither inherits it nor passes it
        // on. WireEffectReplay has to run before a test calls ReplayOperation on a recorded
        // effect.
        EffectsTest::SetUp();
        NeighbourResetForTests();
        WireEffectReplay();
        FilterKernelsRegister();
    }
    void TearDown() override
    {
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        NeighbourResetForTests();
        EffectsTest::TearDown();
    }

    ImageRecord* WithJournal(ImageRecord* r)
    {
        // The image gets a plain pointer while journals_ keeps the journal for deletion in
        // TearDown. A journal therefore outlives a Drop of its image, and entries taken from it
        // stay readable for the rest of the test.
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        journals_.push_back(j);
        return r;
    }

    void Drop(ImageRecord* r)
    {
        // The selection and its mask go before the record itself is released. The record must
        // still be listed in made_, because erasing the end iterator is undefined; taking it out
        // keeps the list free of a released pointer. References into its buffers are dead after
        // this call.
        SelectionDeactivate(r);
        SelectionFreeMask(r);
        Release(r);
        made_.erase(std::find(made_.begin(), made_.end(), r));
    }

    // Runs the effect on rect of a fresh patterned image and compares with the model.
    void Check(const std::string& what, Kind kind, int w, int h, const Rect16& rect, std::int16_t id,
               const std::vector<std::byte>& block, const std::function<int(const Picture&, int, int, int)>& rule)
    {
        // A fresh image for each call keeps one effect's output from becoming the next one's
        // input. The original is read before the run, because the effect works in place and the
        // model needs the untouched pixels.
        ImageRecord* r = MakePatterned(kind, w, h, 5);
        ASSERT_NE(r, nullptr);
        const ImageBuffer& b = r->buffers[0];
        const Picture before = Read(b);
        // The effect layer reads the version before its checkpoint and works
        // on the buffer's working rectangle.
        // on the buffer's working rectangle; the row effects, which it would
        // hand a parameter scaled to the image, go to the dispatcher as they are.
        if (id == kEffectZigZag || id == kEffectQuake) {
            ASSERT_EQ(ApplyEffectById(b, rect, b, rect, CodeOf(kind), false, false, false, id, block), kStatusOk)
                << what;
        } else {
            // Narrowing the working rectangle is what confines the effect to rect on this path, as
            // RunEffect takes no rectangle. It has to happen after the whole picture has been read
            // and before the run.
            r->buffers[0].bounds = rect;
            ASSERT_EQ(RunEffect(r, CodeOf(kind), false, false, id, block), kStatusOk) << what;
        }
        // The model sees the original picture through the caller's rule. Since it copies what lies
        // outside rect, one comparison covers both the changed area and its surroundings.
        const Picture want = Model(before, rect, [&](int x, int y, int k) { return rule(before, x, y, k); });
        const Picture got = Read(b);
        EXPECT_TRUE(got.bytes == want.bytes) << what << ": " << Diff(got, want);
        EXPECT_EQ(TmmRegionsInUse(), 0) << what;
        Drop(r);
    }

    std::vector<Journal*> journals_;
};

TEST_F(FilterEnginesTest, SharpenAndSoftenMatchTheModelAtEveryStrength)
{
    constexpr int kW = 70;
    constexpr int kH = 40;
    const Rect16 all{0, 0, kW, kH};
    // The list covers both ends, both signs and the smallest steps. At 1 a pixel moves only if it
    // differs from its smoothed value by 100 or more, and at -1 the mean weighs 1 in 128. The
    // values 250 and -250 must give the same picture as 100 and -100.
    for (int strength : {100, 37, 1, 0, -1, -50, -100, 250, -250}) {
        for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
            Check("strength " + std::to_string(strength) + " " + KindName(kind), kind, kW, kH, all,
                  kEffectSharpenSoften, Words({3, 0, strength}), [&](const Picture& p, int x, int y, int k) {
                      return SharpenSoftenModel(p, all, x, y, k, strength);
                  });
        }
    }
}

TEST_F(FilterEnginesTest, StrengthZeroAndMinusOneHundredAreCopyAndMean)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 20, 12, 9);
    ASSERT_NE(r, nullptr);
    const ImageBuffer& b = r->buffers[0];
    const Picture before = Read(b);
    ASSERT_EQ(Dispatch(b, kChannelCodeOne, false, kEffectSharpenSoften, Words({3, 0, 0})), kStatusOk);
    EXPECT_TRUE(Read(b).bytes == before.bytes);
    // This second run still starts from the original pixels, because strength 0 has just left them
    // unchanged; that is why before can serve as its input below. At -100 the pixel's own weight
    // falls to 0 and the mean's rises to 128 of 128.
    ASSERT_EQ(Dispatch(b, kChannelCodeOne, false, kEffectSharpenSoften, Words({3, 0, -100})), kStatusOk);
    const Picture mean = Read(b);
    // An inner pixel by hand: the plain mean of its nine neighbours.
    int sum = 0;
    // Pixel (5, 6) lies well inside the 20 x 12 image, so its nine neighbours exist and no edge
    // rule enters the sum.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += before.at(5 + dx, 6 + dy, 0);
    EXPECT_EQ(mean.at(5, 6, 0), sum / 9);
}

TEST_F(FilterEnginesTest, TheEnginesBlockAndLineFiltersFollowTheirRules)
{
    // 5 x 4 block, stride 6: outer ring copied, inner bytes vertical then horizontal.
    const std::uint8_t src[24] = {10, 200, 30, 40, 50, 0,  60, 70, 255, 90, 100, 0,
                                  0,  120, 5,  140, 150, 0, 160, 170, 180, 190, 200, 0};
    SmoothEngine smooth;
    std::uint8_t out[24] = {};
    // The sixth byte of a row is padding: width 5 and stride 6 are passed separately, and a mix-up
    // of the two would shift the rows against each other.
    smooth.FilterBlock(out, src, 5, 4, 6);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(out[x], src[x]);
        EXPECT_EQ(out[18 + x], src[18 + x]);
    }
    // The vertical 1-2-1 pass comes first and skips columns 0 and 4, so the horizontal pass takes
    // those two unsmoothed. For (1, 1) the vertical values are 60, (200 + 140 + 120) >> 2 = 115
    // and (30 + 510 + 5) >> 2 = 136, and the result is (60 + 230 + 136) >> 2 = 106. Rounding down
    // happens in both passes, so merging them into one sum over 16 could give other bytes.
    for (int y = 1; y <= 2; ++y) {
        int vertical[5];
        for (int x = 0; x < 5; ++x)
            vertical[x] = x == 0 || x == 4 ? src[y * 6 + x]
                                           : (src[(y - 1) * 6 + x] + 2 * src[y * 6 + x] + src[(y + 1) * 6 + x]) >> 2;
        EXPECT_EQ(out[y * 6], vertical[0]);
        EXPECT_EQ(out[y * 6 + 4], vertical[4]);
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(out[y * 6 + x], (vertical[x - 1] + 2 * vertical[x] + vertical[x + 1]) >> 2) << y << "," << x;
    }
    // Two rows are only copied.
    std::uint8_t two[12] = {};
    BoxEngine box;
    // With a height of 2 both rows belong to the outer ring and there is no inner row to filter.
    // The comparison takes 5 bytes of each row and leaves the padding byte out.
    box.FilterBlock(two, src, 5, 2, 6);
    EXPECT_TRUE(std::equal(two, two + 5, src));
    EXPECT_TRUE(std::equal(two + 6, two + 11, src + 6));

    const std::uint8_t line[5] = {0, 100, 50, 255, 7};
    std::uint8_t l[5];
    // On a line the box engine averages the two neighbours and leaves the centre out, so the
    // middle becomes 355 >> 1 = 177, while both ends are copied.
    box.FilterLine(l, line, 5);
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(l[2], (100 + 255) >> 1);
    EXPECT_EQ(l[4], 7);
    SharpenEngine sharpen;
    sharpen.SetAmount(250);
    EXPECT_EQ(sharpen.Amount(), 100);
    // At the full amount the whole difference is added: the 1-2-1 mean around 100 is 250 >> 2 =
    // 62, the difference 38 and the result 138. With amount 0, further down, the line must come
    // back byte for byte.
    sharpen.FilterLine(l, line, 5);
    EXPECT_EQ(l[1], Clamp255(100 + (100 - ((0 + 200 + 50) >> 2))));
    sharpen.SetAmount(0);
    sharpen.FilterLine(l, line, 5);
    EXPECT_TRUE(std::equal(l, l + 5, line));
    SoftenEngine soften;
    soften.SetAmount(-5);
    EXPECT_EQ(soften.Amount(), 0);
    EXPECT_EQ(FilterEngine().Margin(), 1);
    EXPECT_EQ(sharpen.Margin(), 3);
}

TEST_F(FilterEnginesTest, SharpenRefusesAWindowOtherThanThreeAndAnAreaSmallerThanIt)
{
    // The first two entries have room enough but a window other than 3, the last two have the
    // right window but too small an area. The 9 x 2 image is wide enough, so there it is the
    // height alone that decides.
    for (const auto& [what, w, h, window] : {std::tuple{"window 1", 10, 10, 1}, std::tuple{"window 5", 10, 10, 5},
                                             std::tuple{"one pixel", 1, 1, 3}, std::tuple{"two rows", 9, 2, 3}}) {
        ImageRecord* r = MakePatterned(Kind::kRgb, w, h, 2);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        // A refusal must look as if nothing had been started: the same pixels, nothing to undo and
        // no message on screen. The status alone tells the caller.
        EXPECT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectSharpenSoften, Words({window, 0, 50})),
                  kKernelRefused)
            << what;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << what;
        EXPECT_EQ(UndoCanUndo(r), 0) << what;
        EXPECT_TRUE(messages_.shown.empty()) << what;
        Drop(r);
    }
}

TEST_F(FilterEnginesTest, RankFiltersMatchTheModelOnImagesAndRectangles)
{
    struct Case {
        const char* name;
        std::int16_t id;
        Rank rank;
        int w, h;
    };
    // Even and oblong windows are in the list because their reach differs on opposite sides and
    // between rows and columns. With square odd windows alone, a width and height swapped by
    // mistake would go unnoticed.
    const Case cases[] = {
        {"median 3x3", kEffectMedianFilter, Rank::kMedian, 3, 3},
        {"median 2x2", kEffectMedianFilter, Rank::kMedian, 2, 2},
        {"median 4x3", kEffectMedianFilter, Rank::kMedian, 4, 3},
        {"median 7x7", kEffectMedianFilter, Rank::kMedian, 7, 7},
        {"median 1x5", kEffectMedianFilter, Rank::kMedian, 1, 5},
        {"mode 3x3", kEffectModeFilter, Rank::kMode, 3, 3},
        {"mode 5x2", kEffectModeFilter, Rank::kMode, 5, 2},
        {"minimum 3x4", kEffectMinimumFilter, Rank::kMinimum, 3, 4},
        {"maximum 6x6", kEffectMaximumFilter, Rank::kMaximum, 6, 6},
    };
    constexpr int kW = 37;
    constexpr int kH = 23;
    // The whole image, an inner rectangle, and a rectangle lower than half the window.
    const Rect16 rects[] = {{0, 0, kW, kH}, {5, 4, 30, 19}, {3, 10, 20, 11}};
    for (const Case& c : cases)
        for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk})
            for (const Rect16& rect : rects)
                Check(std::string(c.name) + " " + KindName(kind) + " rect " + std::to_string(rect.left), kind, kW, kH,
                      rect, c.id, Words({c.w, c.h}), [&](const Picture& p, int x, int y, int k) {
                          // The window is clamped into rect and not into the image, so pixels just
                          // outside the rectangle must have no influence, although they exist. The
                          // sharpen model above clamps at the image's edges instead.
                          return RankModel(p, rect, x, y, k, c.w, c.h, c.rank);
                      });
}

TEST_F(FilterEnginesTest, TheSquareMedianBySizeCode)
{
    const Rect16 all{0, 0, 19, 17};
    // Codes 0, 1 and 2 stand for windows of 3, 4 and 5 pixels a side, so code + 3 gives both
    // dimensions. Code 3 is the first without a size; it has its own status instead of the general
    // refusal and leaves neither a change nor an undo step.
    for (int code = 0; code < 3; ++code)
        Check("size code " + std::to_string(code), Kind::kRgb, 19, 17, all, kEffectMedianSize, Words({code}),
              [&](const Picture& p, int x, int y, int k) {
                  return RankModel(p, all, x, y, k, code + 3, code + 3, Rank::kMedian);
              });
    ImageRecord* r = MakePatterned(Kind::kGrey, 10, 10, 4);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    EXPECT_EQ(RunEffect(r, kChannelCodeOne, false, false, kEffectMedianSize, Words({3})), kMedianSizeUnknown);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(UndoCanUndo(r), 0);
}

TEST_F(FilterEnginesTest, RankRulesOnHandMadeWindows)
{
    std::uint8_t distinct[9] = {9, 3, 7, 200, 5, 11, 4, 8, 6};
    EXPECT_EQ(RankMode(distinct, 9), 3);  // all different: the smallest
    // Both 9 and 4 occur twice. The 9s come first in the array, so the result shows that value
    // decides a tie and position does not.
    std::uint8_t tie[6] = {9, 9, 4, 4, 200, 1};
    EXPECT_EQ(RankMode(tie, 6), 4);  // a tie goes to the smaller value
    std::uint8_t four[4] = {40, 10, 30, 20};
    EXPECT_EQ(RankMedian(four, 4), 20);  // (4 + 1) / 2 = 2: the second smallest
    std::uint8_t one[1] = {77};
    EXPECT_EQ(RankMedian(one, 1), 77);
}

TEST_F(FilterEnginesTest, RankFiltersRefuseWindowsPastTheBufferAndRunOnOnePixel)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 12, 12, 8);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // The windows 10 x 5 and 50 x 1 hold 50 pixels, one more than the 7 x 7 window that runs
    // further down, so it is the product that counts and not a single side. A side of 0 or below
    // is refused as well.
    for (auto [w, h] : {std::pair{10, 5}, std::pair{0, 3}, std::pair{3, -1}, std::pair{50, 1}}) {
        EXPECT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectMedianFilter, Words({w, h})), kKernelRefused)
            << w << "x" << h;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    }
    EXPECT_TRUE(messages_.shown.empty());
    for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
        // On one pixel the 49 positions of a 7 x 7 window clamp to that pixel, so any of the four
        // ranks gives its own value back.
        ImageRecord* tiny = MakePatterned(kind, 1, 1, 3);
        ASSERT_NE(tiny, nullptr);
        const Picture p = Read(tiny->buffers[0]);
        for (std::int16_t id : {kEffectModeFilter, kEffectMedianFilter, kEffectMinimumFilter, kEffectMaximumFilter})
            EXPECT_EQ(Dispatch(tiny->buffers[0], CodeOf(kind), false, id, Words({7, 7})), kStatusOk);
        EXPECT_TRUE(Read(tiny->buffers[0]).bytes == p.bytes) << KindName(kind);
    }
}

TEST_F(FilterEnginesTest, ZigZagAndQuakeMatchTheirRowRules)
{
    constexpr int kW = 31;
    constexpr int kH = 25;
    const Rect16 all{0, 0, kW, kH};
    for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
        // The parameters include an even, an odd and the smallest useful period, and one close to
        // the width. With 30 on 31 columns quake changes column 0 alone, from the bytes at 0 and
        // 30, while zigzag shifts row 0 by 15.
        for (int p : {10, 2, 7, 30}) {
            Check("zigzag " + std::to_string(p), kind, kW, kH, all, kEffectZigZag, Words({p}),
                  [&](const Picture& in, int x, int y, int k) {
                      // The shift is the distance of the row from the middle of its period. For p
                      // = 7 it runs 3, 2, 1, 0, 1, 2, 3 and starts again. Columns whose source
                      // would lie left of the area take column 0 of their own row.
                      const int s = std::abs(y % p - p / 2);
                      return x < s ? in.at(0, y, k) : in.at(x - s, y, k);
                  });
            Check("quake " + std::to_string(p), kind, kW, kH, all, kEffectQuake, Words({p}),
                  [&](const Picture& in, int x, int y, int k) {
                      // In place from the left: the byte p on is still the original.
                      return x < kW - p ? (in.at(x, y, k) + in.at(x + p, y, k)) >> 1 : in.at(x, y, k);
                  });
        }
    }
}

TEST_F(FilterEnginesTest, ZigZagWithPeriodTenShiftsRowsAlongATriangle)
{
    ImageRecord* r = Make(Kind::kGrey, 20, 10);
    ASSERT_NE(r, nullptr);
    Picture ramp = Blank(Kind::kGrey, 20, 10);
    // Each column has its own grey value, so a byte tells which column it came from. The largest
    // is 191 and fits a byte. Column 19 in row 0 must show 10 * 14 + 1 = 141, a shift of 5.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ramp.at(x, y, 0) = static_cast<std::uint8_t>(10 * x + 1);
    Write(r->buffers[0], ramp);
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectZigZag, Words({10})), kStatusOk);
    const Picture got = Read(r->buffers[0]);
    const int shifts[10] = {5, 4, 3, 2, 1, 0, 1, 2, 3, 4};
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(got.at(19, y, 0), 10 * (19 - shifts[y]) + 1) << y;
}

TEST_F(FilterEnginesTest, RowEffectsRefuseAnAreaNarrowerThanTheParameter)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 8, 8, 1);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    EXPECT_EQ(RunEffect(r, kChannelCodeOne, false, false, kEffectQuake, Words({9})), kStatusOk)
        << "the effect layer scales the entered value down on a small image";
    // The dispatcher passes the 9 on as it is, and no column of an 8-wide area has a partner 9
    // further on. The run just before has already changed the pixels, so only the statuses are
    // compared here.
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectQuake, Words({9})), kKernelRefused);
    // A period of 1 gives a shift of |0 - 0| = 0 in each row: it runs and moves nothing.
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectZigZag, Words({1})), kStatusOk);
    EXPECT_TRUE(messages_.shown.empty());
    ImageRecord* one = MakePatterned(Kind::kRgb, 1, 1, 1);
    ASSERT_NE(one, nullptr);
    const Picture p = Read(one->buffers[0]);
    EXPECT_EQ(Dispatch(one->buffers[0], kChannelCodeRgb, false, kEffectQuake, Words({2})), kKernelRefused);
    EXPECT_TRUE(Read(one->buffers[0]).bytes == p.bytes);
    (void)before;
}

// The blend walked by hand: rows in the mode's order, each pixel with its
// partner from the row processed before or the pixel processed before.
Picture BlendModel(const Picture& in, int strength, int mode)
{
    Picture out = in;
    // The pixel's own weight out of 255; its partner gets the rest. Strength 1 gives 50 against
    // 205, strength 13 gives 26 against 229, and strength 26 gives 0, so the partner replaces the
    // pixel completely.
    const int w = 52 - 2 * strength;
    const bool up = mode <= 2;
    // The walking direction follows from where the partner lies. Modes 0, 3 and 5 take it from the
    // right and walk leftwards, so the one pixel without a right neighbour comes first, where j ==
    // 0 catches it. In mode 3 it also means that the neighbour has already been blended.
    const bool backwards = mode == 0 || mode == 3 || mode == 5;
    std::vector<std::uint8_t> stored;
    for (int i = 0; i < in.height; ++i) {
        const int y = up ? in.height - 1 - i : i;
        // The first row has no row before it, so the store starts with that row's own original
        // pixels. In modes 1 and 6 it thus blends with itself and keeps its values, apart from a
        // 5, which becomes 6.
        if (i == 0)
            for (int x = 0; x < in.width; ++x)
                for (int k = 0; k < in.channels; ++k)
                    stored.push_back(in.at(x, y, k));
        auto s = [&](int x, int k) { return stored[static_cast<std::size_t>(x * in.channels + k)]; };
        for (int j = 0; j < in.width; ++j) {
            const int x = backwards ? in.width - 1 - j : j;
            for (int k = 0; k < in.channels; ++k) {
                const int g = out.at(x, y, k);
                int e = g;
                // Modes 0 and 5 take the pixel diagonally to the right in the row before, 1 and 6
                // the one straight in line, 2 and 7 the one diagonally to the left. Modes 3 and 4
                // stay in the row and read out, not in, so a blend carries on from pixel to pixel.
                if (mode == 0 || mode == 5)
                    e = s(j == 0 ? x : x + 1, k);
                else if (mode == 1 || mode == 6)
                    e = s(x, k);
                else if (mode == 2 || mode == 7)
                    e = s(j == 0 ? x : x - 1, k);
                else if (mode == 3)
                    e = j == 0 ? g : out.at(x + 1, y, k);
                else
                    e = j == 0 ? g : out.at(x - 1, y, k);
                int v = (e * (255 - w) + g * w) / 255;
                out.at(x, y, k) = static_cast<std::uint8_t>(v == 5 ? 6 : v);
            }
        }
        // The store is replaced once the whole row is done. Updating it pixel by pixel would let
        // the diagonal modes read values of the current row.
        for (int x = 0; x < in.width; ++x)
            for (int k = 0; k < in.channels; ++k)
                stored[static_cast<std::size_t>(x * in.channels + k)] = out.at(x, y, k);
    }
    return out;
}

TEST_F(FilterEnginesTest, DirectionalBlendMatchesTheWalkInEveryMode)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
        for (int mode = 0; mode < 8; ++mode) {
            // Both ends of the weight range and its middle: the pixel's own weight is 50, 26 and 0
            // for these strengths.
            for (int strength : {1, 13, 26}) {
                ImageRecord* r = MakePatterned(kind, 17, 9, static_cast<std::uint32_t>(mode + 2));
                ASSERT_NE(r, nullptr);
                const Picture before = Read(r->buffers[0]);
                const auto block = DirectionalBlendBlock(static_cast<std::int16_t>(strength), mode);
                ASSERT_EQ(Dispatch(r->buffers[0], CodeOf(kind), false, kEffectDirectionalBlend, block), kStatusOk);
                const Picture want = BlendModel(before, strength, mode);
                const Picture got = Read(r->buffers[0]);
                EXPECT_TRUE(got.bytes == want.bytes)
                    << KindName(kind) << " mode " << mode << " strength " << strength << ": " << Diff(got, want);
                Drop(r);
            }
        }
    }
    ImageRecord* r = MakePatterned(Kind::kGrey, 5, 5, 1);
    ASSERT_NE(r, nullptr);
    // Modes run from 0 to 7, so 8 is the first to be refused.
    EXPECT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectDirectionalBlend, DirectionalBlendBlock(3, 8)),
              kKernelRefused);
}

TEST_F(FilterEnginesTest, ABlendedFiveIsStoredAsSix)
{
    ImageRecord* r = Make(Kind::kGrey, 2, 1);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kGrey, 2, 1);
    p.at(0, 0, 0) = 5;
    p.at(1, 0, 0) = 5;
    Write(r->buffers[0], p);
    // Mode 4: the first pixel blends with itself, 5 with 5 is 5, stored as 6.
    ASSERT_EQ(Dispatch(r->buffers[0], kChannelCodeOne, false, kEffectDirectionalBlend, DirectionalBlendBlock(1, 4)),
              kStatusOk);
    const Picture got = Read(r->buffers[0]);
    EXPECT_EQ(got.at(0, 0, 0), 6);
    // The second blends 5 with the 6 to its left: (6 x 205 + 5 x 50) / 255
    // is 5 again, and again stored as 6.
    EXPECT_EQ((6 * 205 + 5 * 50) / 255, 5);
    EXPECT_EQ(got.at(1, 0, 0), 6);
}

// Through the effect layer: a selection limits the change, Undo restores it
// exactly, and the recorded zigzag replays to the same image.
TEST_F(FilterEnginesTest, UndoIsExactAndTheRecordedEffectsReplay)
{
    struct Case {
        const char* name;
        std::int16_t id;
        std::vector<std::byte> block;
        // Whether the effect leaves a journal entry. Undo is checked for all five effects, replay
        // just for those that are recorded.
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"zigzag", kEffectZigZag, Words({40}), true},
        {"quake", kEffectQuake, Words({30}), true},
        {"sharpen", kEffectSharpenSoften, Words({3, 0, 60}), true},
        {"median", kEffectMedianFilter, Words({3, 3}), false},
        {"blend", kEffectDirectionalBlend, Bytes(DirectionalBlendBlock(9, 6)), false},
    };
    for (const Case& c : cases) {
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 64, 48, 11));
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        const std::vector<std::uint8_t> mask = SoftMask(64, 48);
        Select(r, mask);
        // ApplyEffectAndRecord is given neither an image nor a channel code, so this command has
        // to come first and name both.
        ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, 0), kStatusOk);
        ASSERT_EQ(ApplyEffectAndRecord(c.id, c.block), kStatusOk) << c.name;
        const Picture after = Read(r->buffers[0]);
        EXPECT_FALSE(after.bytes == before.bytes) << c.name;
        // The unselected quarter on the left is untouched.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 16; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(after.at(x, y, k), before.at(x, y, k)) << c.name;
        EXPECT_EQ(r->journal->Count(), c.recorded ? 1 : 0) << c.name;
        EXPECT_EQ(r->modified, 1) << c.name;
        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << c.name;
        if (c.recorded) {
            // The same arguments build the same pixels again, and the same mask has to be
            // selected, since the recorded result was limited by it. The entry still belongs to
            // the journal of r, which is why r is dropped last.
            ImageRecord* copy = MakePatterned(Kind::kRgb, 64, 48, 11);
            ASSERT_NE(copy, nullptr);
            Select(copy, mask);
            const JournalEntry* e = r->journal->Last();
            ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation,
                                      std::span(e->Payload(), e->length)),
                      kStatusOk)
                << c.name;
            EXPECT_TRUE(Read(copy->buffers[0]).bytes == after.bytes) << c.name;
            Drop(copy);
        }
        Drop(r);
    }
}

TEST_F(FilterEnginesTest, CancelStepsBackWithNothingShown)
{
    for (std::int16_t id : {kEffectMedianFilter, kEffectZigZag, kEffectDirectionalBlend}) {
        FakeProgressSink progress;
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 40, 30, 6));
        ASSERT_NE(r, nullptr);
        // The flag is cleared before the run so that the 0 checked afterwards means the cancelled
        // effect left no mark; a completed effect sets it to 1.
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        // The cancel comes after some tests have passed and not at the first, so work is under way
        // when the run stops. The pixels, the modified flag, the undo chain and the journal must
        // nevertheless look untouched.
        progress.cancelAfterTests(3);
        const std::vector<std::byte> block = id == kEffectMedianFilter ? Words({3, 3})
                                             : id == kEffectZigZag
                                                 ? Words({100})
                                                 : Bytes(DirectionalBlendBlock(5, 1));
        ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, 0), kStatusOk);
        EXPECT_EQ(ApplyEffectAndRecord(id, block), kStripsCancelled) << id;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << id;
        EXPECT_EQ(r->journal->Count(), 0) << id;
        EXPECT_EQ(r->modified, 0) << id;
        EXPECT_EQ(UndoCanUndo(r), 0) << id;
        EXPECT_TRUE(messages_.shown.empty()) << id;
        EXPECT_EQ(TmmRegionsInUse(), 0) << id;
        Drop(r);
    }
}

// ---- distortions ----

// The radial remap as its description reads: the top-left quadrant's
// source point by the power law, mirrored into the other quadrants.
Picture RadialModel(const Picture& in, const Rect16& r, double k)
{
    const int width = r.right - r.left, height = r.bottom - r.top;
    // The halves round up while the radius rounds down: a width of 41 gives hw = 21 and, with a
    // height of 30, a radius of 20. On an 80 x 20 area the centre is (40, 10) and the radius 40,
    // taken from the longer side.
    const int hw = (width + 1) / 2, hh = (height + 1) / 2;
    const int cx = r.left + hw, cy = r.top + hh;
    const double radius = std::max(width / 2, height / 2);
    auto quadrant = [&](int x, int y, int* sx, int* sy) {
        const int dx = x - cx, dy = cy - y;
        // Both conditions together hold only at dx = dy = 0. That point must return early, because
        // the ratio below would divide by zero.
        if (std::abs(dy) >= std::abs(dx) && dy == 0) {
            *sx = x;
            *sy = y;
            return;
        }
        // m * s is the distance from the centre, and f the larger coordinate after the distance
        // has been put through the power law; f * q keeps the direction. On a radius of 40 a point
        // 20 to the left gets 40 * 0.5^5 = 1.25 for k = 5, so its source is 1 left of the centre.
        // With k = 0.6 the source is 26 left: k above 1 draws sources inwards, k below 1 pushes
        // them outwards.
        const double m = std::max(std::abs(dx), std::abs(dy)), n = std::min(std::abs(dx), std::abs(dy));
        const double q = n / m, s = std::sqrt(q * q + 1);
        const double f = radius * std::pow(m * s / radius, k) / s;
        int ox = static_cast<int>(std::abs(dx) >= std::abs(dy) ? f : f * q);
        int oy = static_cast<int>(std::abs(dx) >= std::abs(dy) ? f * q : f);
        *sx = cx + (dx < 0 ? -ox : ox);
        *sy = cy - (dy < 0 ? -oy : oy);
    };
    return Model(in, r, [&](int x, int y, int c) {
        // The centre needs its own case: it counts as right and lower, so mirroring would treat it
        // as (cx - 1, cy - 1) and could give it a foreign source.
        if (x == cx && y == cy)
            return static_cast<int>(in.at(x, y, c));
        const bool right = x >= r.left + hw, lower = y >= r.top + hh;
        // Right and lower points are reflected into the top-left quadrant, and the cap at cx - 1
        // keeps them there: on 80 columns x = 40 reflects to 40 and becomes 39.
        const int xm = right ? std::min(r.left + r.right - x, cx - 1) : x;
        const int ym = lower ? std::min(r.top + r.bottom - y, cy - 1) : y;
        int mx = 0, my = 0;
        quadrant(xm, ym, &mx, &my);
        // The mirrored point's displacement is applied the other way round. On the 80 x 20 area
        // with k = 5, (60, 10) mirrors to (20, 9), whose source column is 39, 19 to the right; so
        // 60 reads 19 to the left, column 41. The lower bound cx keeps the right half from reading
        // across the centre line.
        const int sx = right ? std::max(cx, x + xm - mx) : mx;
        const int sy = lower ? std::max(cy, y + ym - my) : my;
        if (sx < r.left || sx >= r.right || sy < r.top || sy >= r.bottom)
            return 255;
        return static_cast<int>(in.at(sx, sy, c));
    });
}

// The wobble with the C run-time generator written out here.
Picture WobbleModel(const Picture& in, const Rect16& r, int k, int sourceWidth)
{
    std::uint32_t state = 256;
    auto next = [&] {
        // The unsigned state wraps modulo 2^32, which the generator relies on. A draw is 15 bits
        // taken from the upper half, 0 to 32767.
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767u);
    };
    // The reach bounds the walk: a fifth of the source width, at most 50, so 120 columns give 24.
    // The width must be at least 5, or the reach is 0 and the remainder in step divides by zero.
    const int reach = std::min(sourceWidth / 5, 50);
    auto step = [&](int w) {
        const int d = w < 0 ? -1 : 1;
        // One step moves the walk by 1, outwards if the draw is at least the present distance from
        // 0, otherwise back. The further out it is, the likelier the return, and at the full reach
        // it must turn back. From 0 the first step gives 1 whatever the draw.
        return next() % reach >= std::abs(w) ? w + d : w - d;
    };
    std::vector<int> column(static_cast<std::size_t>(r.right - r.left));
    int w = 0;
    // The columns draw before the rows from one running generator, so swapping the two loops would
    // change both walks. The second walk starts at 0 again, but the generator is not reseeded.
    for (int& c : column) {
        w = step(w);
        // The strength scales in fifths, with the fraction dropped towards zero: strength 4 turns
        // a walk value of 1 into 0 and 7 into 28 / 5 = 5. Strength 0 makes all shifts 0.
        c = k * w / 5;
    }
    std::vector<int> shift(static_cast<std::size_t>(r.bottom - r.top));
    int v = 0;
    for (int& h : shift) {
        v = step(v);
        h = k * v / 5;
    }
    return Model(in, r, [&](int x, int y, int c) {
        // Rows are moved sideways by their own shift and columns up or down by theirs. Both tables
        // are indexed from the rectangle's corner, not the image's.
        const int sx = x - shift[static_cast<std::size_t>(y - r.top)];
        const int sy = y + column[static_cast<std::size_t>(x - r.left)];
        if (sx < r.left || sx >= r.right || sy < r.top || sy >= r.bottom)
            return 255;
        return static_cast<int>(in.at(sx, sy, c));
    });
}

TEST_F(FilterEnginesTest, RadialRemapsMatchThePowerLawInEveryQuadrant)
{
    struct Case {
        const char* name;
        std::int16_t id;
        int strength;
        double k;
    };
    const Case cases[] = {
        {"bulge 30", kEffectRadialStrength, 30, 1.6},  {"bulge 80", kEffectRadialStrength, 80, 5.0},
        {"bulge 0", kEffectRadialStrength, 0, 1.0},    {"pinch 40", kEffectRadialAmount, 40, 0.6},
        {"pinch 100", kEffectRadialAmount, 100, 0.0},  {"pinch 0", kEffectRadialAmount, 0, 1.0},
    };
    // The three areas are 41 x 30, 27 x 23 and 40 x 31, so odd and even sizes meet in both
    // directions and the mirroring is tried with and without a middle column or row. The second
    // also lies away from the origin.
    const Rect16 rects[] = {{0, 0, 41, 30}, {6, 3, 33, 26}, {0, 0, 40, 31}};
    for (const Case& c : cases) {
        // The exponent is checked by itself first, so a wrong conversion of the strength is told
        // apart from a fault in the geometry. Strength 0 means exponent 1 for both effects.
        EXPECT_DOUBLE_EQ(c.id == kEffectRadialStrength ? RadialStrengthExponent(c.strength)
                                                       : RadialAmountExponent(c.strength),
                         c.k)
            << c.name;
        for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
            for (const Rect16& rect : rects) {
                ImageRecord* r = MakePatterned(kind, 41, 31, 12);
                ASSERT_NE(r, nullptr);
                const Picture before = Read(r->buffers[0]);
                r->buffers[0].bounds = rect;
                DistortParams params{&r->buffers[0], static_cast<std::int16_t>(c.strength)};
                ASSERT_EQ(RunEffect(r, CodeOf(kind), false, false, c.id, EffectBlockOf(params)), kStatusOk) << c.name;
                const Picture want = RadialModel(before, rect, c.k);
                const Picture got = Read(r->buffers[0]);
                EXPECT_TRUE(got.bytes == want.bytes)
                    << c.name << " " << KindName(kind) << " rect " << rect.left << "," << rect.bottom << ": "
                    << Diff(got, want);
                EXPECT_EQ(TmmRegionsInUse(), 0);
                Drop(r);
            }
        }
    }
}

TEST_F(FilterEnginesTest, TheCentreStaysAndSourcesOutsideTheAreaGiveWhite)
{
    ImageRecord* r = Make(Kind::kGrey, 80, 20);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kGrey, 80, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
            p.at(x, y, 0) = static_cast<std::uint8_t>((x + 7 * y) % 250);  // never 255
    Write(r->buffers[0], p);
    int sx = 0, sy = 0;
    RadialRemapPoint(Rect16{0, 0, 80, 20}, 3.0, 40, 10, &sx, &sy);
    EXPECT_EQ(sx, 40);
    EXPECT_EQ(sy, 10);
    // k = 0: every source lies on the circle of radius 40 around (40, 10),
    // so above and below the centre it lies past the top and bottom edges.
    DistortParams params{nullptr, 100};
    ASSERT_EQ(RunEffect(r, kChannelCodeOne, false, false, kEffectRadialAmount, EffectBlockOf(params)), kStatusOk);
    const Picture got = Read(r->buffers[0]);
    EXPECT_EQ(got.at(40, 10, 0), p.at(40, 10, 0));
    // Row 2 lies 8 above the centre and its source 39 above, in row -29. The pixel in row 17 is
    // mirrored to row 3 and would read row 49, past the last row 19.
    EXPECT_EQ(got.at(40, 2, 0), 255);
    EXPECT_EQ(got.at(39, 17, 0), 255);
    // (30, 9) lies 10 left and 1 up: its source is 39 left and 3 up of the centre.
    EXPECT_EQ(got.at(30, 9, 0), p.at(1, 7, 0));
}

TEST_F(FilterEnginesTest, TheWobbleFollowsItsSeededWalks)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
        for (int strength : {0, 1, 4, 20}) {
            for (const Rect16& rect : {Rect16{0, 0, 120, 70}, Rect16{10, 5, 95, 64}}) {
                ImageRecord* r = MakePatterned(kind, 120, 70, 13);
                ASSERT_NE(r, nullptr);
                const Picture before = Read(r->buffers[0]);
                r->buffers[0].bounds = rect;
                DistortParams params{&r->buffers[0], static_cast<std::int16_t>(strength)};
                ASSERT_EQ(RunEffect(r, CodeOf(kind), false, false, kEffectWobble, EffectBlockOf(params)), kStatusOk);
                const Picture got = Read(r->buffers[0]);
                // The model gets the full width of 120 for the narrowed rectangle as well: the
                // reach comes from the source image and is 24, whereas the rectangle's 85 columns
                // would give 17.
                const Picture want = WobbleModel(before, rect, strength, 120);
                EXPECT_TRUE(got.bytes == want.bytes)
                    << KindName(kind) << " strength " << strength << ": " << Diff(got, want);
                if (strength == 0) {
                    EXPECT_TRUE(got.bytes == before.bytes);
                }
                Drop(r);
            }
        }
    }
}

TEST_F(FilterEnginesTest, TheWobbleIsTheSameEveryRunAndRefusesANarrowSource)
{
    ImageRecord* a = MakePatterned(Kind::kRgb, 60, 40, 2);
    ImageRecord* b = MakePatterned(Kind::kRgb, 60, 40, 2);
    ASSERT_TRUE(a && b);
    // Another generator's use in between changes nothing: the wobble seeds its own.
    ShuffleRandomSeed(99);
    DistortParams pa{&a->buffers[0], 7};
    ASSERT_EQ(RunEffect(a, kChannelCodeRgb, false, false, kEffectWobble, EffectBlockOf(pa)), kStatusOk);
    DistortParams pb{&b->buffers[0], 7};
    ASSERT_EQ(RunEffect(b, kChannelCodeRgb, false, false, kEffectWobble, EffectBlockOf(pb)), kStatusOk);
    EXPECT_TRUE(Read(a->buffers[0]).bytes == Read(b->buffers[0]).bytes);

    ImageRecord* narrow = MakePatterned(Kind::kGrey, 4, 30, 2);
    ASSERT_NE(narrow, nullptr);
    const Picture before = Read(narrow->buffers[0]);
    DistortParams pn{&narrow->buffers[0], 7};
    // Four columns give a reach of 4 / 5 = 0, for which no walk exists, so the wobble has to
    // refuse before it draws a number.
    EXPECT_EQ(RunEffect(narrow, kChannelCodeOne, false, false, kEffectWobble, EffectBlockOf(pn)), kKernelRefused);
    EXPECT_TRUE(Read(narrow->buffers[0]).bytes == before.bytes);
    EXPECT_TRUE(messages_.shown.empty());
    // One pixel: the radial remap leaves it, a block of the wrong size is refused.
    ImageRecord* one = MakePatterned(Kind::kInk, 1, 1, 2);
    ASSERT_NE(one, nullptr);
    const Picture p = Read(one->buffers[0]);
    DistortParams po{nullptr, 50};
    EXPECT_EQ(RunEffect(one, kChannelCodeInk, false, false, kEffectRadialStrength, EffectBlockOf(po)), kStatusOk);
    EXPECT_TRUE(Read(one->buffers[0]).bytes == p.bytes);
    EXPECT_EQ(RunEffect(one, kChannelCodeInk, false, false, kEffectRadialStrength, Words({50})), kKernelRefused);
}

TEST_F(FilterEnginesTest, ADistortionCancelledStepsBack)
{
    FakeProgressSink progress;
    ImageRecord* r = MakePatterned(Kind::kRgb, 50, 50, 6);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    for (std::int16_t id : {kEffectRadialStrength, kEffectWobble}) {
        // The sink is shared by both passes, so its countdown is set again for each. The second
        // effect can be compared with the same original picture because the first one's cancel has
        // put it back.
        progress.cancelAfterTests(5);
        DistortParams params{&r->buffers[0], 20};
        EXPECT_EQ(RunEffect(r, kChannelCodeRgb, true, false, id, EffectBlockOf(params)), kDistortCancelled) << id;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << id;
        EXPECT_EQ(UndoCanUndo(r), 0) << id;
        EXPECT_EQ(TmmRegionsInUse(), 0) << id;
    }
    EXPECT_TRUE(messages_.shown.empty());
}

// ---- moire removal ----

TEST_F(FilterEnginesTest, MoireFlattensAFinePatternAndKeepsStrongEdges)
{
    // A block by hand: a checkerboard of 100 and 102 (a difference of 2, within
    // strength 5's first tolerance) becomes flat; a step from 0 to 255 stays.
    constexpr int kW = 20, kH = 12;
    std::vector<std::uint8_t> block(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            block[static_cast<std::size_t>(y * kW + x)] =
                static_cast<std::uint8_t>(x < 10 ? 100 + 2 * ((x + y) & 1) : 255);
    // The filter works in place, so the input block is kept for the comparison of the outer ring
    // below.
    std::vector<std::uint8_t> out = block;
    MoireFilterBlock(out.data(), kW, kH, 5);
    // Any 2 x 2 square of the checkerboard holds two 100s and two 102s, hence the mean of 101. The
    // columns checked stop at 6, clear of the step to 255 at column 10, and the rows stay two away
    // from the border.
    for (int y = 2; y < kH - 2; ++y) {
        for (int x = 2; x < 7; ++x)
            EXPECT_EQ(out[static_cast<std::size_t>(y * kW + x)], 101) << x << "," << y;
        EXPECT_EQ(out[static_cast<std::size_t>(y * kW + 15)], 255);
    }
    // The outer ring is never written, a flat block stays flat, strength 0 changes nothing.
    for (int x = 0; x < kW; ++x)
        EXPECT_EQ(out[static_cast<std::size_t>(x)], block[static_cast<std::size_t>(x)]);
    std::vector<std::uint8_t> flat(kW * kH, 77);
    MoireFilterBlock(flat.data(), kW, kH, 5);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](std::uint8_t v) { return v == 77; }));
    std::vector<std::uint8_t> same = block;
    MoireFilterBlock(same.data(), kW, kH, 0);
    EXPECT_TRUE(same == block);
    // A ramp of 2 a column: neighbouring 2 x 2 means differ by 2, beyond
    // strength 1's tolerance of 1 but within strength 2's.
    std::vector<std::uint8_t> ramp(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ramp[static_cast<std::size_t>(y * kW + x)] = static_cast<std::uint8_t>(2 * x);
    std::vector<std::uint8_t> one = ramp;
    MoireFilterBlock(one.data(), kW, kH, 1);
    EXPECT_TRUE(one == ramp);
    std::vector<std::uint8_t> two = ramp;
    MoireFilterBlock(two.data(), kW, kH, 2);
    // First pass: 13 (the mean of 12 and 14); second: the mean of 13 and 15.
    EXPECT_EQ(two[static_cast<std::size_t>(5 * kW + 6)], 14);
}

// The first level on a 4 x 4 block worked by hand: only the four inner
// pixels can change, each to its 2 x 2 mean when its neighbours' means (the
// ring's own values on the ring) all lie within the tolerance; it runs twice.
TEST_F(FilterEnginesTest, MoireFirstLevelOnAHandWorkedBlock)
{
    const std::uint8_t start[16] = {10, 10, 10, 10,  //
                                    10, 12, 14, 10,  //
                                    10, 12, 10, 10,  //
                                    10, 10, 10, 10};
    // Strength 1 (tolerance 1). First pass, means 12 11 / 11 10: (1,1)'s 12
    // is 2 from the ring's 10 and stays; the others take their means. Second
    // pass on 12 11 / 11 10, means 11 10 / 10 10: all within 1.
    std::uint8_t b[16];
    std::copy(start, start + 16, b);
    MoireFilterBlock(b, 4, 4, 1);
    // Index y * 4 + x, so 5, 6, 9 and 10 are the inner pixels. A pixel is averaged with its right,
    // lower and lower-right neighbours, rounded to the nearest: (1, 2) has 42 / 4 = 10.5 and
    // becomes 11 in the first pass, while (2, 1) has 41 / 4 = 10.25 and becomes 10 in the second.
    EXPECT_EQ(b[5], 11);
    EXPECT_EQ(b[6], 10);
    EXPECT_EQ(b[9], 10);
    EXPECT_EQ(b[10], 10);
    // A step of 40 is beyond any tolerance: the first pass leaves (1,1) and
    // (2,1) (60 against the ring's 20), and the second finds the same means.
    std::uint8_t c[16] = {20, 20, 20, 20, 20, 60, 60, 20, 20, 20, 20, 20, 20, 20, 20, 20};
    MoireFilterBlock(c, 4, 4, 5);
    EXPECT_EQ(c[5], 60);
    EXPECT_EQ(c[6], 60);
    for (int i : {0, 3, 12, 15})
        EXPECT_EQ(c[i], 20);
}

TEST_F(FilterEnginesTest, RemoveMoireTakesAVersionRecordsAndReplays)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
        // 128 x 96: the rectangle's journal units convert back exactly.
        ImageRecord* r = WithJournal(MakePatterned(kind, 128, 96, 21));
        ASSERT_NE(r, nullptr);
        // A fine pattern the clean-up has something to do on.
        Picture p = Read(r->buffers[0]);
        // Values repeat every three pixels with differences of at most 2, small enough to be
        // smoothed at strength 5, and a step of 60 after column 70 gives the filter an edge as
        // well. The largest value is 182.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < p.channels; ++k)
                    p.at(x, y, k) = static_cast<std::uint8_t>(120 + ((x + y + k) % 3) + (x > 70 ? 60 : 0));
        Write(r->buffers[0], p);
        // Cleared after the pattern is written, so that the 1 found later comes from RemoveMoire
        // itself.
        r->modified = 0;
        const Rect16 rect{8, 4, 120, 90};
        ASSERT_EQ(RemoveMoire(r, 5, &rect), kStatusOk) << KindName(kind);
        const Picture after = Read(r->buffers[0]);
        EXPECT_FALSE(after.bytes == p.bytes);
        EXPECT_EQ(r->modified, 1);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) {
                    for (int k = 0; k < p.channels; ++k)
                        ASSERT_EQ(after.at(x, y, k), p.at(x, y, k)) << "outside the rectangle " << x << "," << y;
                }
        // Each plane as its blocks worked in memory: the same kernel, run here block by block.
        Picture want = p;
        for (int k = 0; k < p.channels; ++k)
            for (int top = rect.top; top < rect.bottom; top += kMoireBlock)
                for (int left = rect.left; left < rect.right; left += kMoireBlock) {
                    const int right = std::min<int>(left + kMoireBlock, rect.right);
                    const int bottom = std::min<int>(top + kMoireBlock, rect.bottom);
                    // A block is filtered with a margin of 5 pixels, cut at the image's edges and
                    // not at the rectangle's. The first block starts at (8, 4), so its margin has
                    // 5 columns on the left but just the 4 rows there are above. The filter thus
                    // sees real neighbours across block borders.
                    const int gl = std::max(0, left - 5), gt = std::max(0, top - 5);
                    const int gr = std::min(p.width, right + 5), gb = std::min(p.height, bottom + 5);
                    std::vector<std::uint8_t> b;
                    for (int y = gt; y < gb; ++y)
                        for (int x = gl; x < gr; ++x)
                            b.push_back(p.at(x, y, k));
                    MoireFilterBlock(b.data(), gr - gl, gb - gt, 5);
                    // The margin is dropped and the block's own pixels are stored. Blocks are
                    // filled from p, not from want, so no block sees the result of its neighbour
                    // and their order does not matter.
                    for (int y = top; y < bottom; ++y)
                        for (int x = left; x < right; ++x)
                            want.at(x, y, k) = b[static_cast<std::size_t>((y - gt) * (gr - gl) + (x - gl))];
                }
        EXPECT_TRUE(after.bytes == want.bytes) << KindName(kind) << ": " << Diff(after, want);

        ASSERT_EQ(r->journal->Count(), 1);
        const JournalEntry* e = r->journal->Last();
        EXPECT_EQ(e->category, kJournalCleanup);
        EXPECT_EQ(e->subOperation, 3);
        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == p.bytes) << "undo gives the exact pixels back";
        // Replay reaches the clean-up through this engine hook, so it has to be set before
        // ReplayOperation. The hook receives the rectangle by value while RemoveMoire wants a
        // pointer, which the lambda bridges. It is cleared afterwards so that later tests do not
        // find it set.
        DocumentEngine().operation.removeMoire = [](ImageRecord* i, std::int16_t v, Rect16 rr) {
            return RemoveMoire(i, v, &rr);
        };
        ImageRecord* copy = Make(kind, 128, 96);
        ASSERT_NE(copy, nullptr);
        // The copy gets the pixels written from p, because the striped pattern replaced the ones
        // the image was made with.
        Write(copy->buffers[0], p);
        ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation, std::span(e->Payload(), e->length)),
                  kStatusOk);
        const Picture replayed = Read(copy->buffers[0]);
        EXPECT_TRUE(replayed.bytes == after.bytes) << KindName(kind) << ": " << Diff(replayed, after);
        DocumentEngine().operation.removeMoire = nullptr;
        Drop(copy);
        Drop(r);
    }
}

TEST_F(FilterEnginesTest, ATextureRepeatsInBothDirectionsAndClamps)
{
    ImageRecord* texture = Make(Kind::kGrey, 5, 3);
    ASSERT_NE(texture, nullptr);
    Picture tex = Blank(Kind::kGrey, 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            tex.at(x, y, 0) = static_cast<std::uint8_t>(10 * x + 60 * y);
    Write(texture->buffers[0], tex);
    TextureDescriptor d;
    // The descriptor holds a plain pointer to the texture image, so both have to live until the
    // last run that uses them.
    d.texture = texture;
    for (int v = 0; v < 256; ++v)
        d.offsets[v] = static_cast<std::int16_t>(3 * v - 150);  // from -150 to +615: both ends clamp
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        // The 13 x 8 image is no multiple of the 5 x 3 texture, so the repeat breaks off partway
        // in both directions.
        ImageRecord* r = MakePatterned(kind, 13, 8, 4);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        TextureParams params{&d, static_cast<std::int16_t>(rid::str::kProgressConvolve)};
        ASSERT_EQ(Dispatch(r->buffers[0], CodeOf(kind), false, kEffectTexture, EffectBlockOf(params)), kStatusOk);
        const Picture want = Model(before, Rect16{0, 0, 13, 8}, [&](int x, int y, int k) {
            // The texture's grey value picks an offset that is added to every channel of the
            // pixel. Pixel (7, 4) takes texel (2, 1), whose value 80 means 3 * 80 - 150 = +90; a
            // value of 50 changes nothing.
            return Clamp255(before.at(x, y, k) + d.offsets[tex.at(x % 5, y % 3, 0)]);
        });
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << KindName(kind) << ": " << Diff(got, want);
        Drop(r);
    }
    // No texture: -1 before anything runs; a single plane of a colour image is refused.
    ImageRecord* r = MakePatterned(Kind::kRgb, 6, 6, 4);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    TextureParams none{};
    EXPECT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectTexture, EffectBlockOf(none)), kTextureUnavailable);
    TextureParams some{&d, 0};
    EXPECT_EQ(RunEffect(r, 2, false, false, kEffectTextureSecond, EffectBlockOf(some)), kKernelRefused);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

// ImageMagick's statistic filters replicate the edge as the driver does on a
// whole image, and agree on the median, minimum and maximum of odd windows.
TEST_F(FilterEnginesTest, OddRankFiltersAgreeWithImageMagick)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    TempFolder folder;
    constexpr int kW = 45, kH = 33;
    struct Case {
        std::int16_t id;
        const char* statistic;
        int w, h;
    };
    // Odd sizes have one middle pixel, so both programs place the window alike: for odd h the
    // reach upwards, (h + 1) / 2 - 1, equals h / 2. Even windows have no such common centre and
    // are left to the model.
    for (const Case& c : {Case{kEffectMedianFilter, "Median", 3, 3}, Case{kEffectMedianFilter, "Median", 5, 3},
                          Case{kEffectMinimumFilter, "Minimum", 3, 5}, Case{kEffectMaximumFilter, "Maximum", 7, 7}}) {
        ImageRecord* r = MakePatterned(Kind::kGrey, kW, kH, 17);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        const std::string in = folder.path() + "/in.pgm", out = folder.path() + "/out.pgm";
        {
            // The inner scope closes the stream and so writes the file out completely before the
            // other program opens it.
            std::ofstream f(in, std::ios::binary);
            f << "P5\n" << kW << " " << kH << "\n255\n";
            f.write(reinterpret_cast<const char*>(before.bytes.data()), static_cast<std::streamsize>(before.bytes.size()));
        }
        const std::string geometry = std::to_string(c.w) + "x" + std::to_string(c.h);
        ASSERT_EQ(std::system(("convert-im6.q16 '" + in + "' -statistic " + c.statistic + " " + geometry +
                               " -depth 8 pgm:'" + out + "'")
                                  .c_str()),
                  0);
        std::ifstream f(out, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        f >> magic >> w >> h >> max;
        // Reading max stops right behind its last digit. Exactly one whitespace byte separates the
        // header from the pixels, so it is taken singly: skipping whitespace in general would
        // swallow pixels whose values look like blanks. The stream-buffer iterators after it read
        // raw bytes for the same reason.
        f.get();
        std::vector<std::uint8_t> theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(theirs.size(), before.bytes.size()) << c.statistic;
        ASSERT_EQ(RunEffect(r, kChannelCodeOne, false, false, c.id, Words({c.w, c.h})), kStatusOk);
        const Picture ours = Read(r->buffers[0]);
        // The copy supplies the dimensions and the channel count that Diff needs; only its bytes
        // are then replaced by the other program's.
        Picture want = ours;
        want.bytes = theirs;
        EXPECT_TRUE(ours.bytes == theirs) << c.statistic << " " << geometry << ": " << Diff(ours, want);
        Drop(r);
    }
}

}  // namespace

}  // namespace filter_engines_test
