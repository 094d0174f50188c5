// The neighbourhood filters (convolution, Sobel, emboss, blur shapes) against
// a plain per-pixel reference on grey, RGB and four-channel images, with and
// without a soft selection; the working rectangle, refusals, cancel, undo,
// progress and the journal.

#include <array>
#include <functional>
#include <string>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/neighbourhood.h"
#include "tests/operations/effects_fixture.h"

namespace neighbourhood_test {

namespace {

// A window accessor: the source pixel at (dx, dy) from the output pixel, the
// image's edge pixels standing in for pixels beyond it.
using Pixel = std::function<int(int dx, int dy)>;
// What one output byte is made of its window; ink tells a four-channel image.
using Rule = std::function<int(const Pixel& p, bool ink)>;

// Reads from the input and writes to a copy, so no window ever sees an already filtered pixel.
// Pixels outside rect keep their input bytes, and rect's right and bottom edges are exclusive.
Picture Reference(const Picture& in, const Rule& rule, bool ink, const Rect16& rect)
{
    Picture out = in;
    for (int k = 0; k < in.channels; ++k)
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const Pixel p = [&](int dx, int dy) {
                    // Clamps to the image, not to rect, so a window at the rectangle's border
                    // still reads the real pixels around it. At x = 0 a dx of -2 reads column 0.
                    return in.at(std::clamp(x + dx, 0, in.width - 1), std::clamp(y + dy, 0, in.height - 1), k);
                };
                // Rules may return any int; the clamp to a byte happens here, once for all
                // filters.
                out.at(x, y, k) = static_cast<std::uint8_t>(std::clamp(rule(p, ink), 0, 255));
            }
    return out;
}

// Convolution parameters with size * size weights in k, row by row. The reference rule and the
// effect's parameter block are both built from the same object.
struct Matrix {
    int size;
    int offset;
    int divisor;
    std::vector<int> k;
    // Writes size, offset, divisor and then the weights in row order. The block for a 3x3 matrix
    // therefore has 3 + 9 = 12 values.
    std::vector<std::byte> Block() const
    {
        std::vector<std::byte> b = Words({size, offset, divisor});
        for (int v : k) {
            const std::vector<std::byte> w = Words({v});
            b.insert(b.end(), w.begin(), w.end());
        }
        return b;
    }
};

// The convolution as a user reads it: the weighted sum, divided (toward
// zero), the offset added, clamped to a byte.
Rule MatrixRule(const Matrix& m)
{
    // Captures m by value because the rule outlives the Matrix passed in, which is often a
    // temporary.
    return [m](const Pixel& p, bool) {
        // Half the window, 1 for size 3 and 2 for size 5, puts the middle weight on the output
        // pixel. The row index i becomes dy and the column index j becomes dx, so the accessor
        // takes them in the order j, i.
        const int h = m.size / 2;
        int sum = 0;
        for (int i = 0; i < m.size; ++i)
            for (int j = 0; j < m.size; ++j)
                sum += m.k[static_cast<std::size_t>(i * m.size + j)] * p(j - h, i - h);
        // The division comes before the offset, so the offset is not scaled. The divisor must not
        // be 0 here; the case with divisor 0 uses only the block and never runs this rule.
        return sum / m.divisor + m.offset;
    };
}

// A 3x3 matrix with one weight for the eight neighbours and another for the centre. Where 8 * ring
// + centre equals the divisor and the offset is 0, flat areas keep their value: Ring3(-1, 12, 4)
// gives (-8 + 12) / 4 = 1.
Matrix Ring3(int ring, int centre, int divisor, int offset = 0)
{
    return Matrix{3, offset, divisor, {ring, ring, ring, ring, centre, ring, ring, ring, ring}};
}

// Gradient filter parameters. Mode 1 uses only the gain, while the other modes use only the two
// thresholds.
struct Sobel {
    int upper, lower, gain;
    std::int32_t mode;
    std::vector<std::byte> Block() const
    {
        // The 32-bit mode goes out as two 16-bit halves, low half first, so -1 becomes 0xFFFF
        // twice. The two zeros after it pad the block and have no part in the reference rule.
        std::vector<std::byte> b = Words({upper, lower, gain, mode & 0xFFFF, (mode >> 16) & 0xFFFF, 0, 0});
        return b;
    }
};

// Halves rounding down, unlike C++ division, which rounds toward zero: -3 gives -2 here, not -1.
// Negative gradients would otherwise give a different square and could fall on the other side of a
// threshold.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

Rule SobelRuleOf(const Sobel& s)
{
    return [s](const Pixel& p, bool ink) {
        // Top row minus bottom row, with the middle taps counted twice. The result lies within
        // plus or minus 4 * 255 = 1020, and gx below has the same range for left minus right.
        const int gy = (p(-1, -1) + 2 * p(0, -1) + p(1, -1)) - (p(-1, 1) + 2 * p(0, 1) + p(1, 1));
        const int gx = (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1)) - (p(1, -1) + 2 * p(1, 0) + p(1, 1));
        // The magnitude mode returns before the thresholds and the ink test, so it is the same for
        // every image kind. With gx = 20, gy = -10 and gain 5 the result is 150; a flat area gives
        // 0.
        if (s.mode == 1)
            return (std::abs(gx) + std::abs(gy)) * s.gain;
        // Thresholds are compared with this scaled sum of squares, not with the gradient itself. A
        // full vertical edge from 255 to 0 has gx = 1020 and gy = 0, which gives 510 * 510 / 512 =
        // 508.
        const int m = (FloorHalf(gy) * FloorHalf(gy) + FloorHalf(gx) * FloorHalf(gx)) / 512;
        // Four-channel images get the opposite polarity: strong edges become 255 and flat areas 0.
        // Values between the thresholds keep the source pixel, whatever the mode.
        if (ink)
            return m >= s.upper ? 255 : m < s.lower ? 0 : p(0, 0);
        // Mode 0 tests the lower threshold first, the last branch the upper one. The order matters
        // only when the thresholds are crossed: with upper 50, lower 200 and m = 100, mode 0 gives
        // 255 and the last branch gives 0.
        if (s.mode == 0)
            return m < s.lower ? 255 : m < s.upper ? p(0, 0) : 0;
        return m >= s.upper ? 0 : m < s.lower ? 255 : p(0, 0);
    };
}

// Emboss parameters: two taps given as row and column inside a size * size window, counted from
// its top left corner, so each must lie in 0..size - 1. The block holds the values in declaration
// order.
struct Emboss {
    int size, gain, bias, r1, c1, r2, c2;
    std::vector<std::byte> Block() const { return Words({size, gain, bias, r1, c1, r2, c2}); }
};

Rule EmbossRule(const Emboss& e)
{
    return [e](const Pixel& p, bool) {
        const int h = e.size / 2;
        // Subtracting h turns window positions into offsets from the output pixel. For size 4, h
        // is 2, so taps (0, 0) and (3, 3) land at -2 and +1: an even window reaches further up and
        // left than down and right.
        const int d = (p(e.c1 - h, e.r1 - h) - p(e.c2 - h, e.r2 - h)) * e.gain;
        // Divides by 128 rounding down, also for negative products: d = -1 gives -1, where plain
        // division would give 0. The bias is added afterwards, so two equal taps yield exactly the
        // bias.
        return (d >= 0 ? d / 128 : -((-d + 127) / 128)) + e.bias;
    };
}

// The nine blur shapes as boxes of ones: rows top..bottom, columns left..right.
Matrix ShapeMatrix(int shape)
{
    struct Box {
        int top, bottom, left, right;
    };
    // The width grows every three shapes (1, 3, 5 columns) and the height within each three (1, 3,
    // 5 rows). Shape 5 is thus 3 columns by 5 rows, and shape 0 is the centre pixel alone, which
    // leaves the image unchanged.
    const Box boxes[9] = {{2, 2, 2, 2}, {1, 3, 2, 2}, {0, 4, 2, 2}, {2, 2, 1, 3}, {1, 3, 1, 3},
                          {0, 4, 1, 3}, {2, 2, 0, 4}, {1, 3, 0, 4}, {0, 4, 0, 4}};
    // The index is not checked, so callers must pass 0..8. The test for shapes outside the table
    // never builds a reference matrix.
    const Box& b = boxes[shape];
    // The divisor is the number of ones in the box, so flat areas keep their value. For shape 7
    // that is 3 * 5 = 15.
    Matrix m{5, 0, (b.bottom - b.top + 1) * (b.right - b.left + 1), std::vector<int>(25, 0)};
    for (int i = b.top; i <= b.bottom; ++i)
        for (int j = b.left; j <= b.right; ++j)
            m.k[static_cast<std::size_t>(i * 5 + j)] = 1;
    return m;
}

// One filter setting in two forms: the block handed to the effect, and the rule that says what
// each pixel should become.
struct FilterCase {
    // Other tests look cases up by this exact name, prefix included, as in "matrix 5x5". Renaming
    // a case makes those lookups fail.
    std::string name;
    std::int16_t id;
    std::vector<std::byte> block;
    Rule rule;
};

std::vector<FilterCase> FilterCases()
{
    std::vector<FilterCase> cases;
    // Derives the block and the rule from one Matrix, so the two sides of a comparison cannot
    // drift apart. The sobel and emboss helpers below do the same.
    auto matrix = [&](std::string name, const Matrix& m) {
        cases.push_back({"matrix " + name, kEffectMatrix, m.Block(), MatrixRule(m)});
    };
    matrix("ring average", Ring3(1, 0, 8));
    matrix("soften", Ring3(1, 8, 16));
    matrix("sharpen 12", Ring3(-1, 12, 4));
    matrix("sharpen 16", Ring3(-1, 16, 8));
    matrix("sharpen 24", Ring3(-1, 24, 16));
    // The soften's ring and centre with another divisor and an offset: the
    // user's divisor and offset count.
    matrix("soften ring, own divisor and offset", Ring3(1, 8, 10, 20));
    matrix("sharpen ring, own offset", Ring3(-1, 16, 8, -30));
    // The weights add up to 6, so a flat area of 10 gives 60 / -3 + 40 = 20, while flat areas of
    // 20 or more end at 0.
    matrix("uneven 3x3, negative divisor", Matrix{3, 40, -3, {1, -2, 3, 0, 5, -1, 2, 2, -4}});
    matrix("5x5", Matrix{5, 7, 9, {1, 0, -1, 2, 1, 0, 3, 1, -2, 0, 1, 2, 4, 2, 1, 0, -2, 1, 3, 0, 1, 2, -1, 0, 1}});
    // The outer ring is zero, so the result depends only on the inner 3x3 weights, although the
    // reference still walks all 25.
    matrix("5x5 with a zero ring", Matrix{5, 3, 6, {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, -1, 4, 2, 0,
                                                     0, 1, 0, 1, 0, 0, 0, 0, 0, 0}});
    // Sums far beyond a 16-bit result clamp rather than wrap.
    matrix("bright overflow", Matrix{3, 0, 1, {0, 0, 0, 0, 300, 0, 0, 0, 0}});
    // A pixel of 128 gives -38400. Wrapped to 16 bits that would be 27136 and clamp to 255 instead
    // of 0.
    matrix("dark overflow", Matrix{3, 0, 1, {0, 0, 0, 0, -300, 0, 0, 0, 0}});
    auto sobel = [&](std::string name, const Sobel& s) {
        cases.push_back({"sobel " + name, kEffectSobel, s.Block(), SobelRuleOf(s)});
    };
    sobel("magnitude", Sobel{8, 1, 5, 1});
    sobel("magnitude, small gain", Sobel{8, 1, 1, 1});
    sobel("thresholds", Sobel{200, 50, 5, 0});
    // With upper below lower the order of the threshold tests decides the result, so this case and
    // the next one tell the modes apart.
    sobel("thresholds crossed", Sobel{50, 200, 5, 0});
    sobel("direct thresholds crossed", Sobel{50, 200, 5, 2});
    // Any mode other than 0 and 1 takes the last branch of the rule, so -1 must act like 2. It
    // also fills both halves of the mode in the block.
    sobel("direct thresholds", Sobel{300, 20, 5, -1});
    auto emboss = [&](std::string name, const Emboss& e) {
        cases.push_back({"emboss " + name, kEffectEmboss, e.Block(), EmbossRule(e)});
    };
    emboss("3 diagonal", Emboss{3, 128, 128, 0, 0, 2, 2});
    // The negative gain exercises the rounding: a tap difference of 1 gives d = -300, which rounds
    // down to -3 and ends at 97. Rounding toward zero would give 98.
    emboss("5 vertical, negative gain", Emboss{5, -300, 100, 0, 2, 4, 2});
    emboss("4 even window", Emboss{4, 64, 10, 0, 0, 3, 3});
    emboss("7 wide", Emboss{7, 200, 128, 3, 0, 3, 6});
    // The effect receives only the shape number, while the reference spells the shape out as a 5x5
    // matrix of ones.
    for (int shape = 0; shape < 9; ++shape)
        cases.push_back({"blur shape " + std::to_string(shape), kEffectBlurShape,
                         Words({shape}), MatrixRule(ShapeMatrix(shape))});
    return cases;
}

class NeighbourhoodTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        NeighbourResetForTests();
        WireEffectReplay();
        NeighbourRegister();
    }
    void TearDown() override
    {
        // The fixture owns these journals; the image records only point at them.
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        NeighbourResetForTests();
        EffectsTest::TearDown();
    }

    // Gives the image a journal of its own, so a test can count what one effect recorded. The
    // journal stays in journals_ until TearDown, so callers must not delete it.
    ImageRecord* WithJournal(ImageRecord* r)
    {
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        journals_.push_back(j);
        return r;
    }

    // Frees an image before the test ends: the store holds only so many.
    void Drop(ImageRecord* r)
    {
        SelectionDeactivate(r);
        SelectionFreeMask(r);
        Release(r);
        // The image must be listed in made_, since erasing the end iterator is undefined. Taking
        // it off the list keeps no pointer to a released image there.
        made_.erase(std::find(made_.begin(), made_.end(), r));
    }

    std::vector<Journal*> journals_;
};

// 70 x 40: two driver tiles across and down, and colour bands of 16 rows.
TEST_F(NeighbourhoodTest, EveryFilterMatchesThePerPixelReference)
{
    constexpr int kW = 70;
    constexpr int kH = 40;
    const Rect16 all{0, 0, kW, kH};
    // 31 filter settings on three image kinds, with and without a selection, make 186 images,
    // which is why each one is dropped at the end of its round.
    for (const FilterCase& c : FilterCases()) {
        for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
            for (bool selection : {false, true}) {
                ImageRecord* r = MakePatterned(kind, kW, kH, 3);
                ASSERT_NE(r, nullptr);
                const std::vector<std::uint8_t> mask = SoftMask(kW, kH);
                if (selection)
                    Select(r, mask);
                const Picture before = Read(r->buffers[0]);
                const std::string what = c.name + " " + KindName(kind) + (selection ? " selected" : "");
                ASSERT_EQ(RunEffect(r, CodeOf(kind), false, false, c.id, c.block), kStatusOk) << what;
                // The reference filters the whole picture without regard to the selection; the
                // mask comes in only when the result is blended with the original pixels.
                const Picture want =
                    Blend(before, Reference(before, c.rule, kind == Kind::kInk, all), selection ? &mask : nullptr);
                const Picture got = Read(r->buffers[0]);
                EXPECT_TRUE(got.bytes == want.bytes) << what << ": " << Diff(got, want);
                EXPECT_EQ(TmmRegionsInUse(), 0) << what;
                Drop(r);
            }
        }
    }
}

// Larger than one store tile, with tiles, bands and both image edges.
TEST_F(NeighbourhoodTest, ALargeImageMatchesTheReferenceAcrossStoreTiles)
{
    constexpr int kW = 300;
    constexpr int kH = 200;
    const std::vector<FilterCase> all = FilterCases();
    for (const char* name : {"matrix 5x5", "sobel thresholds", "emboss 7 wide"}) {
        // The lambda compares the std::string with the text of name. A name that matches no case
        // fails the assertion below rather than dereferencing the end iterator.
        const auto c = std::find_if(all.begin(), all.end(), [&](const FilterCase& f) { return f.name == name; });
        ASSERT_NE(c, all.end());
        ImageRecord* r = MakePatterned(Kind::kRgb, kW, kH, 9);
        ASSERT_NE(r, nullptr);
        TmmPlaneInfo info;
        ASSERT_EQ(TmmPlaneDescOf(r->buffers[0].storeHandle, &info), kStatusOk);
        // Checks that the image really spans several store tiles, as the test would otherwise pass
        // without crossing a tile seam. The row count rounds up: with 128 rows to a tile, 200 rows
        // would need (200 + 127) / 128 = 2.
        ASSERT_GT(info.tilesAcross * ((kH + info.tileRows - 1) / info.tileRows), 1);
        const Picture before = Read(r->buffers[0]);
        ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, c->id, c->block), kStatusOk) << name;
        const Picture want = Reference(before, c->rule, false, Rect16{0, 0, kW, kH});
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << name << ": " << Diff(got, want);
    }
}

// Tall enough that the colour bands' units are listed and run in several
// batches: every row, the last batch's included, matches the reference.
TEST_F(NeighbourhoodTest, AColourImageOfManyBandBatchesMatchesTheReference)
{
    // At 16 rows to a band, the 560 rows make 35 bands. The 3x3 window reads one row above and
    // below, so the rows at a band seam depend on pixels from the neighbouring band.
    constexpr int kW = 1024;
    constexpr int kH = 560;
    const std::vector<FilterCase> all = FilterCases();
    const auto c =
        std::find_if(all.begin(), all.end(), [](const FilterCase& f) { return f.name == "matrix sharpen 24"; });
    ASSERT_NE(c, all.end());
    ImageRecord* r = MakePatterned(Kind::kRgb, kW, kH, 5);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, c->id, c->block), kStatusOk);
    const Picture want = Reference(before, c->rule, false, Rect16{0, 0, kW, kH});
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
}

// Only the working rectangle changes; its windows read the real pixels
// around it, and a single plane of a colour image is filtered alone.
TEST_F(NeighbourhoodTest, TheWorkingRectangleAndSinglePlanes)
{
    // Only two weights are set, both in the middle row, so the result is 2 * p(2, 0) - p(-1, 0).
    // The lopsided window exposes a mirrored kernel or a wrong reach on either side.
    const Matrix m{5, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    ImageRecord* r = MakePatterned(Kind::kRgb, 120, 90, 5);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // The last filtered column is 70, whose window reads column 72, outside the rectangle.
    // Clamping at the rectangle instead of the image would show as a difference there.
    const Rect16 part{13, 7, 71, 60};
    r->buffers[0].bounds = part;
    ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectMatrix, m.Block()), kStatusOk);
    const Picture want = Reference(before, MatrixRule(m), false, part);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);

    ImageRecord* g = MakePatterned(Kind::kRgb, 50, 30, 6);
    ASSERT_NE(g, nullptr);
    const Picture plain = Read(g->buffers[0]);
    // Code 2 selects the second plane alone; code 3 stands for two planes and is refused in the
    // refusal test.
    ASSERT_EQ(RunEffect(g, 2, false, false, kEffectMatrix, m.Block()), kStatusOk);
    const Picture filtered = Reference(plain, MatrixRule(m), false, Rect16{0, 0, 50, 30});
    const Picture one = Read(g->buffers[0]);
    // Channels are interleaved, so every third byte from index 1 belongs to the filtered plane and
    // must match the reference. The other two planes must keep their original bytes.
    for (std::size_t i = 0; i < one.bytes.size(); ++i)
        ASSERT_EQ(one.bytes[i], i % 3 == 1 ? filtered.bytes[i] : plain.bytes[i]) << i;
}

// On the mask plane the filter works on the whole plane, the colours stay.
TEST_F(NeighbourhoodTest, TheMaskPlaneIsFilteredAsOneChannel)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        ImageRecord* r = MakePatterned(kind, 80, 50, 2);
        ASSERT_NE(r, nullptr);
        const Picture colours = Read(r->buffers[0]);
        std::vector<std::uint8_t> mask(80 * 50, 0);
        for (int y = 10; y < 40; ++y)
            for (int x = 0; x < 30; ++x)
                mask[static_cast<std::size_t>(y) * 80 + x] = 255;
        Select(r, mask);
        // Taking the mask plane as a one-channel picture lets the same reference function check
        // it.
        Picture before{80, 50, 1, PlaneBytes(r->buffers[0], 7)};
        ASSERT_EQ(RunEffect(r, kChannelCodeMask, false, false, kEffectBlurShape, Words({8})), kStatusOk);
        const Picture want = Reference(before, MatrixRule(ShapeMatrix(8)), false, Rect16{0, 0, 80, 50});
        const Picture got{80, 50, 1, PlaneBytes(r->buffers[0], 7)};
        EXPECT_TRUE(got.bytes == want.bytes) << KindName(kind) << ": " << Diff(got, want);
        // The window covers columns -2..2, and the two outside the image repeat column 0, so all
        // 25 taps are 255. Treating the outside as 0 would give 255 * 15 / 25 = 153.
        EXPECT_EQ(got.at(0, 25, 0), 255) << "the edge pixels stand in for the outside";
        EXPECT_EQ(got.at(29, 25, 0), 255 * 3 / 5);  // three of five columns selected
        EXPECT_TRUE(Read(r->buffers[0]).bytes == colours.bytes) << KindName(kind);
    }
}

TEST_F(NeighbourhoodTest, RefusalsChangeNothingAndShowNothing)
{
    struct Case {
        const char* name;
        Kind kind;
        int width;  // of the working rectangle
        std::uint16_t code;
        std::int16_t id;
        std::vector<std::byte> block;
    };
    // Window sizes are judged against the working rectangle, not the image: 7 does not fit in 6
    // columns, nor 5 in 4. The emboss tap in row 3 lies past a window whose rows are 0..2. The
    // short matrix block has 5 values where a 5x5 needs 3 + 25 = 28.
    const std::vector<Case> cases = {
        {"emboss 7 on a 6 wide area", Kind::kGrey, 6, kChannelCodeOne, kEffectEmboss, Emboss{7, 128, 0, 0, 0, 6, 6}.Block()},
        {"5x5 on a 4 wide area", Kind::kRgb, 4, kChannelCodeRgb, kEffectMatrix, ShapeMatrix(8).Block()},
        {"emboss window of 2", Kind::kGrey, 40, kChannelCodeOne, kEffectEmboss, Emboss{2, 128, 0, 0, 0, 1, 1}.Block()},
        {"emboss tap outside the window", Kind::kGrey, 40, kChannelCodeOne, kEffectEmboss, Emboss{3, 128, 0, 0, 0, 3, 0}.Block()},
        {"matrix size 4", Kind::kGrey, 40, kChannelCodeOne, kEffectMatrix, Matrix{4, 0, 1, std::vector<int>(16, 1)}.Block()},
        {"matrix block cut short", Kind::kGrey, 40, kChannelCodeOne, kEffectMatrix, Words({5, 0, 1, 1, 1})},
        {"matrix divisor 0", Kind::kGrey, 40, kChannelCodeOne, kEffectMatrix, Matrix{3, 0, 0, {1, 2, 1, 2, 4, 2, 1, 2, 1}}.Block()},
        {"sobel block cut short", Kind::kGrey, 40, kChannelCodeOne, kEffectSobel, Words({1, 2})},
        {"two planes of a colour image", Kind::kRgb, 40, 3, kEffectMatrix, Ring3(1, 8, 16).Block()},
        {"a colour plane of a grey image", Kind::kGrey, 40, 2, kEffectMatrix, Ring3(1, 8, 16).Block()},
    };
    for (const Case& c : cases) {
        ImageRecord* r = WithJournal(MakePatterned(c.kind, 40, 30, 2));
        ASSERT_NE(r, nullptr);
        r->buffers[0].bounds = Rect16{5, 5, static_cast<std::int16_t>(5 + c.width), 25};
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        EXPECT_EQ(ApplyFilterCommand(r, c.code, 0), kStatusOk);  // sets the pending target
        // Takes no image and no channel code, so it depends on the command just before it to set
        // the target.
        EXPECT_EQ(ApplyEffectAndRecord(c.id, c.block), kKernelRefused) << c.name;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << c.name;
        EXPECT_EQ(r->journal->Count(), 0) << c.name;
        EXPECT_EQ(UndoCanUndo(r), 0) << c.name;
        EXPECT_TRUE(messages_.shown.empty()) << c.name;
        EXPECT_EQ(TmmRegionsInUse(), 0) << c.name;
    }
}

// A window so wide that its source tile fits no pool region buffer: the store
// lends a buffer of its own, so the effect runs and can be undone.
TEST_F(NeighbourhoodTest, AWindowWiderThanAPoolRegionRuns)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 320, 310, 4);
    ASSERT_NE(r, nullptr);
    // The taps at 0 and 300 lie 150 pixels to either side of the centre, and the window of 301
    // still fits the 320 x 310 image. Only the status, the undo step and the returned regions are
    // checked, not the pixels.
    const Status s =
        RunEffect(r, kChannelCodeOne, false, false, kEffectEmboss, Emboss{301, 128, 0, 0, 0, 300, 300}.Block());
    EXPECT_EQ(s, kStatusOk);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(UndoCanUndo(r), 1);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

// Bytes of an indexed image are palette positions, so a weighted sum of them would not be a
// colour.
TEST_F(NeighbourhoodTest, AnIndexedImageIsRefused)
{
    ImageRecord* r = MakeImage(8, kImageTypeIndexed, 30, 20);
    ASSERT_NE(r, nullptr);
    // MakeImage is called directly here, so the image is put on the fixture's list by hand.
    made_.push_back(r);
    EXPECT_EQ(RunEffect(r, kChannelCodeOne, false, false, kEffectMatrix, Ring3(1, 8, 16).Block()), kKernelRefused);
    EXPECT_TRUE(messages_.shown.empty());
}

// Shapes outside 0..8 answer success and leave the image alone.
TEST_F(NeighbourhoodTest, BlurShapesOutsideTheTableDoNothing)
{
    // 9 is the first value past the table and -1 the first below it. Unlike the malformed blocks
    // above, these must answer kStatusOk and not kKernelRefused.
    for (int shape : {9, 100, -1}) {
        ImageRecord* r = MakePatterned(Kind::kRgb, 30, 20, 4);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        EXPECT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectBlurShape, Words({shape})), kStatusOk) << shape;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << shape;
    }
}

// Presets and their equivalents: 5141 and 5142 are the gradient magnitude
// at gains 2 and 5 (so they differ); a 5 x 5 kernel with a zero ring is its
// inner 3 x 3.
TEST_F(NeighbourhoodTest, EquivalentCommandsGiveIdenticalImages)
{
    // Each call starts from the same pattern, so equal bytes mean equal commands. This lambda
    // returns a value and so can only use EXPECT; the ASSERTs inside the void lambdas passed to it
    // leave just those lambdas, not the test.
    auto image = [&](auto apply) {
        ImageRecord* r = MakePatterned(Kind::kRgb, 70, 45, 12);
        EXPECT_NE(r, nullptr);
        apply(r);
        return Read(r->buffers[0]).bytes;
    };
    const auto light = image([](ImageRecord* r) { ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, kOpEdgesLight), 0); });
    const auto strong =
        image([](ImageRecord* r) { ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, kOpEdgesStrong), 0); });
    EXPECT_NE(light, strong);
    EXPECT_EQ(light, image([](ImageRecord* r) {
                  ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectSobel, Sobel{8, 1, 2, 1}.Block()), 0);
              }));
    EXPECT_EQ(strong, image([](ImageRecord* r) {
                  // The lower threshold is 8 here and 1 in the comparison above; neither has any
                  // effect in mode 1, so only the gain of 5 has to agree with the preset.
                  ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectSobel, Sobel{8, 8, 5, 1}.Block()), 0);
              }));
    const Matrix inner{3, 5, 7, {1, 2, -1, 0, 6, 2, 1, -1, 1}};
    Matrix outer{5, 5, 7, std::vector<int>(25, 0)};
    // Moves the inner weights one row down and one column right, so the inner centre (1, 1) lands
    // at index 2 * 5 + 2 = 12, the centre of the 5x5.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            outer.k[static_cast<std::size_t>((i + 1) * 5 + j + 1)] = inner.k[static_cast<std::size_t>(i * 3 + j)];
    EXPECT_EQ(image([&](ImageRecord* r) {
                  ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectMatrix, inner.Block()), 0);
              }),
              image([&](ImageRecord* r) {
                  ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectMatrix, outer.Block()), 0);
              }));
    // The sharpen presets are the plain rule with their own divisors.
    const std::pair<std::int16_t, Matrix> presets[] = {{kOpSharpenLight, Ring3(1, 8, 16)},
                                                        {kOpSharpenRing, Ring3(1, 0, 8)},
                                                        {kOpSharpenMore, Ring3(-1, 24, 16)},
                                                        {kOpSharpenEdges, Ring3(-1, 16, 8)}};
    // The first two presets have a positive ring and average, whatever their names say: a centre
    // of 160 among neighbours of 80 gives (640 + 1280) / 16 = 120. The last two subtract the ring:
    // with 16 and 8 the same pixel gives (2560 - 640) / 8 = 240.
    for (const auto& [op, m] : presets) {
        ImageRecord* r = MakePatterned(Kind::kGrey, 40, 30, 13);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeOne, op), kStatusOk) << op;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == Reference(before, MatrixRule(m), false, Rect16{0, 0, 40, 30}).bytes)
            << op;
    }
}

// Copies the entry's length bytes, so the result stays valid on its own and can be compared as
// plain numbers.
std::vector<std::uint8_t> PayloadOf(const JournalEntry* e)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(e->Payload());
    return std::vector<std::uint8_t>(p, p + e->length);
}

// Applied with recording: one undoable step, a journal entry with the block
// as it was given, and a replay that makes the same image.
TEST_F(NeighbourhoodTest, JournalEntriesReplayAndUndo)
{
    struct Case {
        const char* name;
        std::int16_t id;
        std::vector<std::byte> block;
        // The expected number goes by filter, not by window size: both matrix cases share 1.
        std::uint16_t subOperation;
    };
    const Matrix five{5, 7, 9, {1, 0, -1, 2, 1, 0, 3, 1, -2, 0, 1, 2, 4, 2, 1, 0, -2, 1, 3, 0, 1, 2, -1, 0, 1}};
    const std::vector<Case> cases = {
        {"matrix 3", kEffectMatrix, Matrix{3, 40, -3, {1, -2, 3, 0, 5, -1, 2, 2, -4}}.Block(), 1},
        {"matrix 5", kEffectMatrix, five.Block(), 1},
        {"sobel", kEffectSobel, Sobel{200, 50, 5, 0}.Block(), 2},
        {"emboss", kEffectEmboss, Emboss{5, -300, 100, 0, 2, 4, 2}.Block(), 3},
    };
    for (const Case& c : cases) {
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 90, 50, 8));
        // Same pattern as r, but untouched by the effect, so the replay starts from the pixels the
        // recorded step started from.
        ImageRecord* copy = MakePatterned(Kind::kRgb, 90, 50, 8);
        ASSERT_TRUE(r && copy);
        // Cleared first, so that the 1 checked below can only come from the effect.
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, 0), kStatusOk);
        ASSERT_EQ(ApplyEffectAndRecord(c.id, c.block), kStatusOk) << c.name;
        const Picture after = Read(r->buffers[0]);
        // An effect that changed nothing would make the replay and undo comparisons below pass
        // without proving anything.
        EXPECT_FALSE(after.bytes == before.bytes) << c.name;
        EXPECT_EQ(r->modified, 1);
        ASSERT_EQ(r->journal->Count(), 1) << c.name;
        const JournalEntry* e = r->journal->Last();
        EXPECT_EQ(e->category, kJournalFilter);
        EXPECT_EQ(e->subOperation, c.subOperation);
        std::vector<std::uint8_t> bytes;
        for (std::byte b : c.block)
            bytes.push_back(std::to_integer<std::uint8_t>(b));
        EXPECT_EQ(PayloadOf(e), bytes) << c.name;

        // The replay gets only what the entry holds: its parameter, category, sub-operation and
        // payload. Matching pixels therefore show that the entry is complete.
        ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation, std::span(e->Payload(), e->length)),
                  kStatusOk)
            << c.name;
        EXPECT_TRUE(Read(copy->buffers[0]).bytes == after.bytes) << c.name;

        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << c.name;
    }
    // The blur shapes are not recorded.
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 40, 30, 8));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, 0), kStatusOk);
    ASSERT_EQ(ApplyEffectAndRecord(kEffectBlurShape, Words({8})), kStatusOk);
    EXPECT_EQ(r->journal->Count(), 0);
}

// A cancel at any tile row, in any channel pass, leaves the image, the
// journal and the undo chain as they were.
TEST_F(NeighbourhoodTest, CancelLeavesEverythingAsItWas)
{
    struct Case {
        const char* name;
        Kind kind;
        std::int16_t id;
        std::vector<std::byte> block;
        // How many cancel checks pass before one reports a cancel. The counts go with four checks
        // to a channel pass: 4 falls on the first check of the second channel, and 14, after three
        // full passes of 4, inside the fourth.
        int testsBeforeCancel;
    };
    const std::vector<Case> cases = {
        {"matrix grey, first tile", Kind::kGrey, kEffectMatrix, Ring3(1, 8, 16).Block(), 0},
        {"matrix grey, late", Kind::kGrey, kEffectMatrix, Ring3(1, 8, 16).Block(), 3},
        {"sobel rgb, second channel", Kind::kRgb, kEffectSobel, Sobel{8, 1, 5, 1}.Block(), 4},
        {"emboss ink, last channel", Kind::kInk, kEffectEmboss, Emboss{3, 128, 128, 0, 0, 2, 2}.Block(), 14},
        {"blur shape rgb", Kind::kRgb, kEffectBlurShape, Words({8}), 2},
    };
    for (const Case& c : cases) {
        // A new sink for each case, so the count of cancel checks starts again.
        FakeProgressSink progress;
        ImageRecord* r = WithJournal(MakePatterned(c.kind, 150, 100, 6));
        ASSERT_NE(r, nullptr);
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        const TmmHandle version = r->buffers[0].storeHandle;
        progress.cancelAfterTests(c.testsBeforeCancel);
        EXPECT_EQ(ApplyFilterCommand(r, CodeOf(c.kind), 0), kStatusOk);
        EXPECT_EQ(ApplyEffectAndRecord(c.id, c.block), kKernelCancelled) << c.name;
        // An unchanged handle shows that the image still refers to its old version, not to a new
        // one that happens to hold the same bytes.
        EXPECT_EQ(r->buffers[0].storeHandle, version) << c.name;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << c.name;
        EXPECT_EQ(r->journal->Count(), 0) << c.name;
        EXPECT_EQ(r->modified, 0) << c.name;
        EXPECT_EQ(UndoCanUndo(r), 0) << c.name;
        EXPECT_TRUE(messages_.shown.empty()) << c.name;
        EXPECT_EQ(TmmRegionsInUse(), 0) << c.name;
        EXPECT_EQ(ProgressDepth(), 0) << c.name;
    }
}

// Searches everything shown so far, since the filter's text need not be the last one.
bool Showed(const FakeStatusSink& status, std::uint32_t id)
{
    return std::any_of(status.shown.begin(), status.shown.end(), [id](const auto& e) { return e.stringId == id; });
}

// Progress counts every channel pass and ends at 100 under the filter's text.
TEST_F(NeighbourhoodTest, ProgressCountsEveryPassUnderTheFiltersText)
{
    struct Case {
        Kind kind;
        std::int16_t id;
        std::vector<std::byte> block;
        std::uint32_t text;
        // The text of another filter, which must not appear. Matrix and Sobel share one text, so
        // neither can serve as the counterexample for the other.
        std::uint32_t notText;
    };
    const std::vector<Case> cases = {
        {Kind::kGrey, kEffectMatrix, Ring3(1, 8, 16).Block(), kTextConvolve, kTextBlurShape},
        {Kind::kRgb, kEffectSobel, Sobel{8, 1, 5, 1}.Block(), kTextConvolve, kTextEmboss},
        {Kind::kInk, kEffectEmboss, Emboss{3, 128, 128, 0, 0, 2, 2}.Block(), kTextEmboss, kTextConvolve},
        {Kind::kRgb, kEffectBlurShape, Words({7}), kTextBlurShape, kTextConvolve},
    };
    for (const Case& c : cases) {
        FakeProgressSink progress;
        FakeStatusSink status;
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> { return "text " + std::to_string(id); });
        ImageRecord* r = MakePatterned(c.kind, 40, 70, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(RunEffect(r, CodeOf(c.kind), true, false, c.id, c.block), kStatusOk);
        EXPECT_TRUE(Showed(status, c.text)) << c.text;
        EXPECT_FALSE(Showed(status, c.notText)) << c.text;
        std::vector<int> percents;
        // Only step events count; the sink's other events are left out of the percentages.
        for (const auto& e : progress.events)
            if (e.kind == FakeProgressSink::Kind::kStep)
                percents.push_back(e.percent);
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        // Repeated values are allowed but no step back, so the percentage cannot start again at 0
        // for each channel.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        // One report per tile row: 70 rows in 3 bands, per pass.
        const std::size_t passes = static_cast<std::size_t>(ChannelsOf(c.kind));
        // At least 3 reports for grey, 9 for RGB and 12 for four channels; extra ones are
        // accepted.
        EXPECT_GE(percents.size(), 3 * passes);
        EXPECT_EQ(ProgressDepth(), 0);
    }
}

}  // namespace

}  // namespace neighbourhood_test
