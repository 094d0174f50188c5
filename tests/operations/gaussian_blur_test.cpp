// The Gaussian blur, the unsharp mask and the feathering of the selection:
// the kernel, the two separable passes against a plain per-pixel reference on
// grey, RGB and four-channel images (larger than one store tile, so tile seams
// show), the working rectangle, the selection, cancel, undo and the journal.

#include <array>
#include <cmath>
#include <string>

#include "document/edit_commands.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/gaussian_blur.h"
#include "platform/worker_pool.h"
#include "tests/operations/blur_reference.h"
#include "tests/operations/effects_fixture.h"

namespace gaussian_blur_test {

namespace {

using namespace blur_reference;

// Fixture shared by all tests here. The kernel and the edit layer keep their state outside the
// images, in functions that take no context, so both are reset before and after each test;
// otherwise a kernel or a command port set by one test would reach the next. Journals made by the
// tests are owned here, the images by no member of this class.
class GaussianBlurTest : public EffectsTest {
protected:
    // The base fixture comes first and the two resets follow; TearDown undoes this in the opposite
    // order, so a new reset belongs in both, mirrored.
    void SetUp() override
    {
        EffectsTest::SetUp();
        BlurResetForTests();
        EditResetForTests();
        }
    void TearDown() override
    {
        // The image records hold plain pointers to these journals, so nothing that runs after this
        // loop may follow a record's journal pointer.
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        EditResetForTests();
        BlurResetForTests();
        EffectsTest::TearDown();
    }

    // Gives the image a journal so that commands on it are recorded. The link is set in both
    // directions, and the fixture keeps ownership. The image must not be null, since it is written
    // to at once; it is returned so that the call can wrap MakePatterned.
    ImageRecord* WithJournal(ImageRecord* r)
    {
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        journals_.push_back(j);
        return r;
    }

    // Copies one plane of a buffer into a one-channel picture, so that the comparison helpers for
    // images also work on it. The tests pass slot 7 for the selection mask. The bytes are a
    // snapshot: take it before an operation that changes the plane in place.
    static Picture PlanePicture(const ImageBuffer& b, int slot)
    {
        Picture p;
        p.width = b.width;
        p.height = b.height;
        p.channels = 1;
        p.bytes = PlaneBytes(b, slot);
        return p;
    }

    // Journals made by WithJournal, deleted in TearDown and nowhere else.
    std::vector<Journal*> journals_;
};

// Pins the integer weights themselves. The centre weight is 64 at each listed radius and each side
// weight counts twice, so radius 3 totals 64 + 2 x (45 + 16 + 2) = 190. A change in rounding of a
// single weight changes the total, which is the divisor for every output byte.
TEST_F(GaussianBlurTest, KernelWeightsAndTotalsFollowTheSpreadTable)
{
    struct Case {
        // The radius asked for, and below it the one the kernel really uses: 0, 1 and -40 all end
        // up as 2, the smallest kernel.
        int radius;
        int used;
        std::vector<int> weights;  // w[1..]
        int total;
    };
    const std::vector<Case> cases = {
        {0, 2, {32, 4}, 136},
        {1, 2, {32, 4}, 136},
        {2, 2, {32, 4}, 136},
        {3, 3, {45, 16, 2}, 190},
        {5, 5, {55, 36, 18, 6, 2}, 298},
        {10, 10, {61, 55, 46, 36, 26, 18, 11, 6, 3, 2}, 592},
        {-40, 2, {32, 4}, 136},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(BlurBuildKernel(c.radius), kStatusOk);
        EXPECT_EQ(BlurKernelRadius(), c.used) << c.radius;
        EXPECT_EQ(BlurKernelWeight(0), 64);
        for (std::size_t i = 0; i < c.weights.size(); ++i)
            EXPECT_EQ(BlurKernelWeight(static_cast<int>(i + 1)), c.weights[i]) << c.radius << " w" << i + 1;
        EXPECT_EQ(BlurKernelTotal(), c.total) << c.radius;
    }
    // Beyond 64 the kernel of 64.
    for (int radius : {64, 65, 100, 32767}) {
        ASSERT_EQ(BlurBuildKernel(radius), kStatusOk);
        // The expected kernel is built for 64 whatever radius was asked for, so 65, 100 and 32767
        // must all give the same total and outermost weight.
        const Kernel k = ReferenceKernel(64);
        EXPECT_EQ(BlurKernelRadius(), 64);
        EXPECT_EQ(BlurKernelTotal(), k.total) << radius;
        EXPECT_EQ(BlurKernelWeight(64), k.w[64]);
    }
    // Freeing is visible from outside as radius 0, a value no built kernel has because the
    // smallest is 2.
    BlurFreeKernel();
    EXPECT_EQ(BlurKernelRadius(), 0);
}

// Every radius and pixel size: runs of each value give exact multiples of the
// total (the truncation's edge), ramps and noise the rest.
TEST_F(GaussianBlurTest, RowRoutinesMatchThePlainSumForEveryRadiusAndPixelSize)
{
    // The routines take no kernel argument: they work with the one built last. It therefore has to
    // be built before they are called, and again for each radius.
    for (int radius = 2; radius <= 64; ++radius) {
        ASSERT_EQ(BlurBuildKernel(radius), kStatusOk);
        const Kernel k = ReferenceKernel(radius);
        for (int bpp = 1; bpp <= 4; ++bpp)
            // Every instruction-set level the routines are compiled for.
            for (CpuLevel level : {CpuLevel::kBaseline, CpuBest()}) {
            // Looked up by level and bytes per pixel, so the plain routine is tested even on a
            // machine that would normally pick a faster one. Both levels may be the same on a
            // simple processor, and the case then just runs twice.
            const BlurRowRoutine routine = BlurRowRoutineAt(level, bpp);
            ASSERT_NE(routine, nullptr);
            const int length = 256 * 3 + 301;
            // The input carries one radius of extra pixels on each side, because the routine reads
            // them without any edge handling of its own. Output pixel x is therefore centred on
            // input pixel x + radius.
            std::vector<std::uint8_t> in(static_cast<std::size_t>(length + 2 * radius) * bpp);
            std::uint32_t s = static_cast<std::uint32_t>(radius * 7 + bpp);
            for (std::size_t i = 0; i < in.size(); ++i) {
                const std::size_t px = i / static_cast<std::size_t>(bpp);
                if (px < 256 * 3)
                    in[i] = static_cast<std::uint8_t>(px % 3 == 2 ? 255 - px / 3 : px / 3);
                else {
                    // A fixed generator instead of a random one, so a failure repeats exactly. The
                    // top byte is used because the low bits of such a generator have short
                    // periods.
                    s = s * 1103515245u + 12345u;
                    in[i] = static_cast<std::uint8_t>(s >> 24);
                }
            }
            std::vector<std::uint8_t> out(static_cast<std::size_t>(length) * bpp);
            routine(out.data(), in.data(), length);
            for (int x = 0; x < length; ++x) {
                for (int c = 0; c < bpp; ++c) {
                    // The plain sum over 2 x radius + 1 pixels of the same channel, divided with
                    // truncation. A fast routine must truncate as well: rounding to nearest would
                    // differ wherever the remainder is at least half the total.
                    long sum = 0;
                    for (int i = -radius; i <= radius; ++i)
                        sum += long{k.w[static_cast<std::size_t>(std::abs(i))]} *
                               in[static_cast<std::size_t>(x + radius + i) * bpp + c];
                    ASSERT_EQ(out[static_cast<std::size_t>(x) * bpp + c], sum / k.total)
                        << "radius " << radius << " bpp " << bpp << " level " << static_cast<int>(level) << " at "
                        << x << "," << c;
                }
            }
        }
    }
    // The default choice has to be the best level's routine; pixel sizes outside 1 to 4 give null
    // instead of a routine, so a caller can test for it.
    EXPECT_EQ(BlurRowRoutineFor(1), BlurRowRoutineAt(CpuBest(), 1));
    EXPECT_EQ(BlurRowRoutineFor(0), nullptr);
    EXPECT_EQ(BlurRowRoutineFor(5), nullptr);
}

// One image and radius for the reference comparison. The radius is passed on as it stands, so 0
// and 100 also check that the whole blur limits it as the kernel does, to 2 and to 64.
struct BlurCase {
    Kind kind;
    int width;
    int height;
    int radius;
};

// Images larger than one tile of the store: a wrong seam shows as a wrong byte.
TEST_F(GaussianBlurTest, TheBlurMatchesTheReferenceOnGreyRgbAndFourChannelImages)
{
    // The small images matter as much as the large ones: 17 x 9 with radius 64 has a window wider
    // than the image on both axes, and the images one pixel wide or high leave one pass with
    // nothing but replicated edge pixels.
    const std::vector<BlurCase> cases = {
        {Kind::kGrey, 300, 270, 0},  {Kind::kGrey, 300, 270, 5},  {Kind::kGrey, 17, 9, 64},
        {Kind::kRgb, 210, 180, 3},   {Kind::kRgb, 210, 180, 12},  {Kind::kRgb, 1, 40, 2},
        {Kind::kInk, 140, 150, 2},   {Kind::kInk, 140, 150, 7},   {Kind::kInk, 40, 1, 100},
        // Lines longer than the store blends at once.
        {Kind::kRgb, 4200, 3, 6},    {Kind::kGrey, 2, 4300, 3},
    };
    for (const BlurCase& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, c.width, c.height, static_cast<std::uint32_t>(c.radius + 3));
        ASSERT_NE(r, nullptr);
        // Taken before the run because the blur overwrites the image in place; the reference needs
        // the original pixels.
        const Picture before = Read(r->buffers[0]);
        // Right and bottom are exclusive, so the full image is 0, 0, width, height.
        const Rect16 all{0, 0, static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height)};
        ASSERT_EQ(GaussianBlurRun(r, CodeOf(c.kind), static_cast<std::int16_t>(c.radius)), kStatusOk);
        const Picture want = ReferenceBlur(before, all, c.radius, nullptr);
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << KindName(c.kind) << " r" << c.radius << ": " << Diff(got, want);
        // Each region of the store that the blur took must be given back, after success here and
        // after a cancel or a refusal in later tests.
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

// The column pass reads a tall block a few hundred rows at a time, keeping
// the rows above each piece from the one before (the pass writes in place):
// images and working rectangles taller than several pieces, with a last piece
// shorter than the radius, match the reference.
TEST_F(GaussianBlurTest, TallColumnsReadInPiecesMatchTheReference)
{
    // Here the working rectangle varies too, so that the number of rows in the block need not be
    // the height of the image.
    struct TallCase {
        Kind kind;
        int width, height, radius;
        Rect16 part;
    };
    // When the last piece is shorter than the radius, a window there reaches back over rows
    // already overwritten by the pass: with radius 40 and a last piece of 16 rows, up to 40 rows
    // above it are needed as they were before the column pass. Losing the kept rows shows as wrong
    // bytes near the bottom.
    const std::vector<TallCase> cases = {
        {Kind::kRgb, 70, 1100, 25, {0, 0, 70, 1100}},
        {Kind::kRgb, 50, 1060, 40, {3, 9, 47, 1049}},  // 1040 rows: a last piece of 16
        {Kind::kGrey, 40, 1537, 60, {0, 0, 40, 1537}},  // a last piece of one row
    };
    for (const TallCase& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, c.width, c.height, static_cast<std::uint32_t>(c.radius));
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        // The rectangle is given through the buffer's bounds, not as an argument; the reference
        // gets the same one explicitly.
        r->buffers[0].bounds = c.part;
        ASSERT_EQ(GaussianBlurRun(r, CodeOf(c.kind), static_cast<std::int16_t>(c.radius)), kStatusOk);
        const Picture want = ReferenceBlur(before, c.part, c.radius, nullptr);
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << KindName(c.kind) << " " << c.height << " r" << c.radius << ": "
                                             << Diff(got, want);
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

// For a uniform value v the sum is v x total, and dividing by the total gives exactly v. If the
// weights and the total disagreed, or an edge were filled with something other than the nearest
// pixel, the result would drift; 255 and 1 show that first.
TEST_F(GaussianBlurTest, AUniformImageStaysUniform)
{
    for (int v : {0, 1, 77, 254, 255}) {
        ImageRecord* r = Make(Kind::kRgb, 90, 70);
        ASSERT_NE(r, nullptr);
        Picture p = Blank(Kind::kRgb, 90, 70);
        std::fill(p.bytes.begin(), p.bytes.end(), static_cast<std::uint8_t>(v));
        Write(r->buffers[0], p);
        ASSERT_EQ(GaussianBlurRun(r, kChannelCodeRgb, 9), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == p.bytes) << v;
    }
}

// Only the working rectangle changes, and its border pixels stand in for the
// pixels outside it.
TEST_F(GaussianBlurTest, TheWorkingRectangleBoundsTheBlurAndReplicatesItsEdges)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 120, 90, 5);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // Columns 13 to 70 and rows 7 to 59 belong to the rectangle. The checks below look at columns
    // 12 and 71, the nearest ones outside it on either side.
    const Rect16 part{13, 7, 71, 60};
    r->buffers[0].bounds = part;
    ASSERT_EQ(GaussianBlurRun(r, kChannelCodeRgb, 4), kStatusOk);
    const Picture want = ReferenceBlur(before, part, 4, nullptr);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    EXPECT_EQ(got.at(12, 30, 0), before.at(12, 30, 0));
    EXPECT_EQ(got.at(71, 30, 2), before.at(71, 30, 2));
    // Guards against a blur that does nothing at all, which would pass the two checks before this
    // one.
    EXPECT_NE(got.at(40, 30, 1), before.at(40, 30, 1));
}

// The mask is applied after the row pass and again after the column pass, so the columns are
// computed from rows already blended with the original. Blending only once at the end would give
// other bytes in partly selected areas, and the reference follows the two-step order.
TEST_F(GaussianBlurTest, ASelectionTakesEachPassThroughItsWeights)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        ImageRecord* r = MakePatterned(kind, 160, 100, 11);
        ASSERT_NE(r, nullptr);
        const std::vector<std::uint8_t> mask = SoftMask(160, 100);
        Select(r, mask);
        const Picture before = Read(r->buffers[0]);
        ASSERT_EQ(GaussianBlurRun(r, CodeOf(kind), 6), kStatusOk);
        const Rect16 all{0, 0, 160, 100};
        const Picture want = ReferenceBlur(before, all, 6, &mask);
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << KindName(kind) << ": " << Diff(got, want);
        EXPECT_EQ(got.at(0, 0, 0), before.at(0, 0, 0)) << "unselected pixels stay";
    }
}

// Feathering runs the same blur on the mask plane, but over a rectangle larger than the selection,
// since the soft edge needs room to spread. The colour planes must stay untouched, and the working
// rectangle has to follow the new mask.
TEST_F(GaussianBlurTest, FeatheringBlursTheMaskPlaneUpToTheImageEdgeAndRebuildsTheSelection)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 150, 120, 2);
    ASSERT_NE(r, nullptr);
    const Picture colours = Read(r->buffers[0]);
    // A hard rectangle that touches the left edge.
    std::vector<std::uint8_t> mask(150 * 120, 0);
    for (int y = 30; y < 80; ++y)
        for (int x = 0; x < 60; ++x)
            mask[static_cast<std::size_t>(y) * 150 + x] = 255;
    Select(r, mask);
    const Rect16 selected{0, 30, 60, 80};
    // Sets the buffer's bounds to the selected pixels; the feather starts from these bounds, so
    // this step has to come first.
    ASSERT_EQ(SelectionMaskBounds(&r->buffers[0], Rect16{0, 0, 150, 120}), kStatusOk);
    ASSERT_TRUE(r->buffers[0].bounds == selected);
    const Picture before = PlanePicture(r->buffers[0], 7);

    ASSERT_EQ(SelectionFeather(r, kChannelCodeMask, 8), kStatusOk);
    // The selection 0, 30, 60, 80 grown by the radius of 8 on each side: top 30 - 8 = 22, right 60
    // + 8 = 68, bottom 80 + 8 = 88. The left side would be -8 and stops at the image edge, 0.
    const Rect16 grown{0, 22, 68, 88};
    const Picture want = ReferenceBlur(before, grown, 8, nullptr);
    const Picture got = PlanePicture(r->buffers[0], 7);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    EXPECT_EQ(got.at(0, 55, 0), 255) << "the edge pixels stand in for the outside";
    // Column 64 was unselected, but its window reaches back to column 56, and columns 56 to 59
    // were selected. Column 68 reaches back only to column 60, the first unselected one.
    EXPECT_GT(got.at(64, 55, 0), 0);
    EXPECT_EQ(got.at(68, 55, 0), 0) << "nothing beyond the grown rectangle";
    EXPECT_TRUE(Read(r->buffers[0]).bytes == colours.bytes);
    // The working rectangle shrinks to the feathered mask.
    Rect16 tight{150, 120, 0, 0};
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x)
            if (got.at(x, y, 0) != 0)
                tight = Rect16{std::min<std::int16_t>(tight.left, static_cast<std::int16_t>(x)),
                               std::min<std::int16_t>(tight.top, static_cast<std::int16_t>(y)),
                               std::max<std::int16_t>(tight.right, static_cast<std::int16_t>(x + 1)),
                               std::max<std::int16_t>(tight.bottom, static_cast<std::int16_t>(y + 1))};
    EXPECT_TRUE(r->buffers[0].bounds == tight);
    EXPECT_EQ(r->selectionActive, 1);
}

// Runs the feather as a command and checks the three things a command adds to the plain operation:
// a single journal entry, an entry that gives the same mask on another image, and a single undo
// step that brings the old mask back.
TEST_F(GaussianBlurTest, TheFeatherCommandIsOneUndoableStepThatTheJournalReplays)
{
    // The command asks this port for the radius, where the program would ask the user; the second
    // port connects the command to the real feather.
    DocumentEngine().edit.featherGet = [] { return 5; };
    DocumentEngine().edit.feather = &FeatherSelection;
    std::vector<std::uint8_t> mask(100 * 80, 0);
    for (int y = 20; y < 50; ++y)
        for (int x = 30; x < 70; ++x)
            mask[static_cast<std::size_t>(y) * 100 + x] = 255;
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 100, 80));
    // A twin with the same pixels and the same mask but no journal. Replay gives equal results
    // only if it starts from an equal state.
    ImageRecord* copy = MakePatterned(Kind::kGrey, 100, 80);
    ASSERT_TRUE(r && copy);
    Select(r, mask);
    Select(copy, mask);
    const Picture before = PlanePicture(r->buffers[0], 7);
    ASSERT_EQ(SelectionApplyCommand(r, kChannelCodeOne, kSelCodeFeather), kStatusOk);
    const Picture feathered = PlanePicture(r->buffers[0], 7);
    ASSERT_FALSE(feathered.bytes == before.bytes);
    // Column 27 lies three pixels left of the selection's first column, 30, so a non-zero value
    // shows that the mask has really spread.
    EXPECT_GT(feathered.at(27, 35, 0), 0);
    ASSERT_EQ(r->journal->Count(), 1);

    const JournalEntry* e = r->journal->Last();
    // Replay goes through ports as well; they have to be set before ReplayOperation is called.
    DocumentEngine().operation.replaySelectionOp = &ReplaySelectionOp;
    DocumentEngine().operation.replayFloatOp = &ReplayFloatOp;
    ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation, std::span(e->Payload(), e->length)),
              kStatusOk);
    EXPECT_TRUE(PlanePicture(copy->buffers[0], 7).bytes == feathered.bytes);

    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_TRUE(PlanePicture(r->buffers[0], 7).bytes == before.bytes);
}

// The unsharp mask blurs the image and then combines each original byte with its blurred one.
// Amounts above 100 count as 100, so the case with 200 checks the limit through the whole
// operation.
TEST_F(GaussianBlurTest, UnsharpMaskMatchesTheReference)
{
    struct Case {
        Kind kind;
        int amount;
        int radius;
        int threshold;
    };
    const std::vector<Case> cases = {
        {Kind::kRgb, 50, 3, 0},   {Kind::kRgb, 100, 6, 0},  {Kind::kGrey, 100, 2, 8},
        {Kind::kInk, 30, 4, 3},   {Kind::kGrey, 1, 10, 0},  {Kind::kRgb, 200, 3, 0},
    };
    for (const Case& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, 130, 110, static_cast<std::uint32_t>(c.amount));
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        // Has to come before UnsharpMaskRun: the combine needs the unblurred pixels, and after the
        // blur in place they exist only in the earlier version that this call keeps. Without it
        // the run is refused, as a later test shows.
        ASSERT_EQ(UndoBeginChange(r, 0, static_cast<std::uint8_t>(CodeOf(c.kind)), true), kStatusOk);
        ASSERT_EQ(UnsharpMaskRun(r, CodeOf(c.kind), static_cast<std::int16_t>(c.amount),
                                 static_cast<std::int16_t>(c.radius), static_cast<std::int16_t>(c.threshold)),
                  kStatusOk);
        const Picture want = ReferenceUnsharp(before, c.amount, c.radius, c.threshold);
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << KindName(c.kind) << " amount " << c.amount << ": " << Diff(got, want);
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
    // On a selection the blur goes through the mask, the combine over the
    // whole rectangle: unselected pixels keep their value.
    ImageRecord* r = MakePatterned(Kind::kRgb, 120, 90, 12);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> mask = SoftMask(120, 90);
    Select(r, mask);
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(UndoBeginChange(r, 0, 7, true), kStatusOk);
    ASSERT_EQ(UnsharpMaskRun(r, kChannelCodeRgb, 70, 4, 1), kStatusOk);
    const Picture want = ReferenceUnsharp(before, 70, 4, 1, &mask);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    EXPECT_EQ(got.at(3, 3, 1), before.at(3, 3, 1));
}

TEST_F(GaussianBlurTest, UnsharpIdentitiesAndTheCombineRule)
{
    // Threshold 255 and amount 0 keep every byte.
    for (auto [amount, threshold] : {std::pair{100, 255}, std::pair{0, 0}}) {
        ImageRecord* r = MakePatterned(Kind::kRgb, 70, 60, 4);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        ASSERT_EQ(UndoBeginChange(r, 0, 7, true), kStatusOk);
        ASSERT_EQ(UnsharpMaskRun(r, kChannelCodeRgb, static_cast<std::int16_t>(amount), 5,
                                 static_cast<std::int16_t>(threshold)),
                  kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << amount << "/" << threshold;
    }
    // The factor falls from 100 at amount 0 to 51 at amount 100, and amounts outside that range
    // are limited first. It must stay above 50, because the combine divides by 2 x factor - 100.
    EXPECT_EQ(UnsharpAmountFactor(0), 100);
    EXPECT_EQ(UnsharpAmountFactor(50), 76);
    EXPECT_EQ(UnsharpAmountFactor(100), 51);
    EXPECT_EQ(UnsharpAmountFactor(1000), 51);
    EXPECT_EQ(UnsharpAmountFactor(-5), 100);
    struct Row {
        int o, b, factor, threshold, out;
    };
    // The rule is (o x factor - b x (100 - factor)) / (2 x factor - 100), truncated and limited to
    // 0 to 255. It applies only when o and b differ by more than the threshold; otherwise o is
    // kept. With threshold 3, blurred 96 against 100 is changed and 97 is not.
    const std::vector<Row> rows = {
        {100, 90, 51, 0, 255},   // (5100 - 4410) / 2 = 345
        {100, 100, 51, 0, 100},  // no difference
        {100, 96, 76, 3, 101},   // (7600 - 2304) / 52 = 101.8
        {100, 97, 76, 3, 100},   // at the threshold
        {5, 60, 51, 0, 0},       // (255 - 2940) / 2
        {10, 11, 60, 0, 8},      // (600 - 440) / 20
        {10, 12, 76, 1, 9},      // (760 - 288) / 52 = 9.07
    };
    for (const Row& row : rows)
        EXPECT_EQ(UnsharpCombine(row.o, row.b, row.factor, row.threshold), row.out) << row.o << "/" << row.b;
}

// Copies the entry's payload as plain bytes, so that it can be compared with a literal list and
// outlives the entry.
std::vector<std::uint8_t> PayloadOf(const JournalEntry* e)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(e->Payload());
    return std::vector<std::uint8_t>(p, p + e->length);
}

// The filter commands take the dialogs' last values; the entry replays the
// same pixels on a copy, and undo and redo step over the change.
TEST_F(GaussianBlurTest, BlurAndUnsharpCommandsRecordEntriesThatReplayAndUndo)
{
    WireEffectReplay();
    EffectPorts& h = OperationsLayer().effect;
    // The two ports stand in for the dialogs. They return the values as the user would enter them,
    // not the radius applied in the end.
    h.gaussianBlurDialogValue = []() -> std::int16_t { return 40; };
    h.unsharpMaskDialogValues = [](std::int16_t* a, std::int16_t* r, std::int16_t* t) {
        *a = 80;
        *r = 30;
        *t = 2;
    };
    struct Case {
        std::int16_t operation;
        std::uint16_t subOperation;
        std::vector<std::uint8_t> payload;
    };
    // Each value is a 16-bit number with the low byte first: 40 is stored as 40, 0, and the
    // unsharp mask stores amount, radius and threshold in that order. The entry holds the entered
    // radius 40 and not the applied 4, so replay scales it to the image again.
    const std::vector<Case> cases = {{kOpGaussianBlur, 9, {40, 0}}, {kOpUnsharpMask, 10, {80, 0, 30, 0, 2, 0}}};
    for (const Case& c : cases) {
        // 600 x 300: a radius of 40 is applied as 4, of 30 as 3.
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 600, 300, 8));
        ImageRecord* copy = MakePatterned(Kind::kRgb, 600, 300, 8);
        ASSERT_TRUE(r && copy);
        // Cleared so that the check after the command proves that the command itself set it.
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, c.operation), kStatusOk);
        const Picture after = Read(r->buffers[0]);
        // The references are given the applied radii, 4 and 3, since they do no scaling of their
        // own.
        const Picture want = c.operation == kOpGaussianBlur ? ReferenceBlur(before, Rect16{0, 0, 600, 300}, 4, nullptr)
                                                            : ReferenceUnsharp(before, 80, 3, 2);
        EXPECT_TRUE(after.bytes == want.bytes) << c.operation << ": " << Diff(after, want);
        EXPECT_EQ(r->modified, 1);
        ASSERT_EQ(r->journal->Count(), 1);
        const JournalEntry* e = r->journal->Last();
        EXPECT_EQ(e->category, kJournalFilter);
        EXPECT_EQ(e->subOperation, c.subOperation);
        EXPECT_EQ(PayloadOf(e), c.payload);

        ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation, std::span(e->Payload(), e->length)),
                  kStatusOk);
        EXPECT_TRUE(Read(copy->buffers[0]).bytes == after.bytes) << c.operation;

        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
        // The step forward again: it must give back exactly the pixels from before the undo.
        ASSERT_EQ(UndoStepVersion(r, &changed, 5041), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == after.bytes);
    }
}

// A cancel in either pass of the blur, or in the unsharp mask's combine,
// leaves the image, the journal and the undo chain as they were.
TEST_F(GaussianBlurTest, CancelLeavesEverythingAsItWas)
{
    struct Case {
        const char* name;
        std::int16_t id;
        std::vector<std::uint8_t> block;
        int testsBeforeCancel;
    };
    // 200 x 150: 150 row tests, then 200 column tests, then the combine's.
    const std::vector<Case> cases = {
        {"blur rows", kEffectGaussianBlur, {60, 0}, 20},
        {"blur columns", kEffectGaussianBlur, {60, 0}, 150 + 30},
        {"unsharp blur", kEffectUnsharpMask, {50, 0, 60, 0, 0, 0}, 100},
        {"unsharp combine", kEffectUnsharpMask, {50, 0, 60, 0, 0, 0}, 150 + 200 + 1},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that the count of tests starts from zero.
        FakeProgressSink progress;
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 200, 150, 6));
        ASSERT_NE(r, nullptr);
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        // The handle is compared as well as the pixels: a cancelled effect must put the earlier
        // version itself back, not leave a copy with equal bytes.
        const TmmHandle version = r->buffers[0].storeHandle;
        progress.cancelAfterTests(c.testsBeforeCancel);
        EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, 0), kStatusOk);  // sets the pending target
        // Takes no image; it works on the target left by the command before it, so the two calls
        // belong together and in this order.
        EXPECT_EQ(ApplyEffectAndRecord(c.id, std::as_bytes(std::span(c.block))), kKernelCancelled) << c.name;
        EXPECT_EQ(r->buffers[0].storeHandle, version) << c.name;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << c.name;
        EXPECT_EQ(r->journal->Count(), 0) << c.name;
        EXPECT_EQ(r->modified, 0) << c.name;
        EXPECT_EQ(UndoCanUndo(r), 0) << c.name;
        EXPECT_EQ(UndoCanRedo(r), 0) << c.name;
        // The user asked for the cancel, so it must not be reported as an error.
        EXPECT_TRUE(messages_.shown.empty()) << c.name;
        EXPECT_EQ(TmmRegionsInUse(), 0) << c.name;
        EXPECT_EQ(ProgressDepth(), 0) << c.name;
        // Shows that the run got as far as the intended cancel test and did not stop earlier for
        // another reason.
        EXPECT_GE(progress.count(FakeProgressSink::Kind::kCancelTest), c.testsBeforeCancel) << c.name;
    }
}

// True if the text with this id was shown at any time since the list was last cleared. Clear the
// list between operations, or an earlier text answers for a later one.
bool Showed(const FakeStatusSink& status, std::uint32_t id)
{
    return std::any_of(status.shown.begin(), status.shown.end(), [id](const auto& e) { return e.stringId == id; });
}

TEST_F(GaussianBlurTest, ProgressRunsInTwoHalvesUnderTheBlursText)
{
    FakeProgressSink progress;
    FakeStatusSink status;
    // Gives text only for the three ids the test looks for; other strings count as missing.
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        if (id == kTextGaussianBlur || id == kTextFeather || id == kTextUnsharpMask)
            return "text " + std::to_string(id);
        return std::nullopt;
    });
    ImageRecord* r = MakePatterned(Kind::kGrey, 40, 30);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(GaussianBlurRun(r, kChannelCodeOne, 3), kStatusOk);
    EXPECT_TRUE(Showed(status, kTextGaussianBlur));
    std::vector<int> percents;
    for (const auto& e : progress.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            percents.push_back(e.percent);
    // One step for each of the 30 rows and each of the 40 columns. The rows share the first 50
    // percent and the columns the second, whatever their numbers, so the steps differ in size: 50
    // / 30 for a row, 50 / 40 for a column.
    ASSERT_EQ(percents.size(), 70u);
    EXPECT_EQ(percents[0], 1);    // 50 x 1 / 30
    EXPECT_EQ(percents[29], 50);  // the rows end half-way
    EXPECT_EQ(percents[30], 51);  // 50 + 50 x 1 / 40
    EXPECT_EQ(percents[69], 100);
    // Both passes run inside a single begin and end, so the user sees one progress display and not
    // two.
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kBegin), 1);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);

    // The feather and the unsharp mask show their own texts.
    status.shown.clear();
    ASSERT_EQ(SelectionFeather(r, kChannelCodeMask, 3), kStatusOk);
    EXPECT_TRUE(Showed(status, kTextFeather));
    status.shown.clear();
    ASSERT_EQ(UndoBeginChange(r, 0, 1, true), kStatusOk);
    ASSERT_EQ(UnsharpMaskRun(r, kChannelCodeOne, 50, 3, 0), kStatusOk);
    EXPECT_TRUE(Showed(status, kTextUnsharpMask));
    EXPECT_EQ(ProgressDepth(), 0);
}

// A journal entry from elsewhere may hold any amount; beyond 100 the combine
// would divide by zero, so it is taken as 100.
TEST_F(GaussianBlurTest, AnAmountBeyondTheRangeActsAsTheLargest)
{
    WireEffectReplay();
    ImageRecord* a = MakePatterned(Kind::kGrey, 80, 60, 3);
    ImageRecord* b = MakePatterned(Kind::kGrey, 80, 60, 3);
    ASSERT_TRUE(a && b);
    // Low byte first: 0x30, 0x75 is 0x7530 = 30000, and 0x00, 0x80 further down is 0x8000, which
    // as a signed number is -32768.
    const std::array<std::uint8_t, 6> huge = {0x30, 0x75, 30, 0, 0, 0};  // amount 30000
    const std::array<std::uint8_t, 6> most = {100, 0, 30, 0, 0, 0};
    const std::array<std::uint8_t, 6> negative = {0x00, 0x80, 30, 0, 0, 0};  // -32768
    ASSERT_EQ(RunEffect(a, kChannelCodeOne, true, false, kEffectUnsharpMask, std::as_bytes(std::span(huge))), kStatusOk);
    ASSERT_EQ(RunEffect(b, kChannelCodeOne, true, false, kEffectUnsharpMask, std::as_bytes(std::span(most))), kStatusOk);
    EXPECT_TRUE(Read(a->buffers[0]).bytes == Read(b->buffers[0]).bytes);
    ImageRecord* c = MakePatterned(Kind::kGrey, 80, 60, 3);
    ASSERT_NE(c, nullptr);
    const Picture before = Read(c->buffers[0]);
    ASSERT_EQ(RunEffect(c, kChannelCodeOne, true, false, kEffectUnsharpMask, std::as_bytes(std::span(negative))),
              kStatusOk);
    EXPECT_TRUE(Read(c->buffers[0]).bytes == before.bytes) << "below 0 acts as 0";
}

// The combine has nothing to compare with when no change was begun. The call must then report a
// refusal and hold no region of the store.
TEST_F(GaussianBlurTest, UnsharpWithoutAnEarlierVersionIsRefused)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 30, 20);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(UnsharpMaskRun(r, kChannelCodeOne, 50, 3, 0), kKernelRefused);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

// ---- the 3 x 3 row filter ----

// Erosion: the smallest of the nine; and a preparation that halves each byte,
// so that a border row shows whether it was prepared.
void Erode(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, int width)
{
    for (int x = 0; x < width; ++x) {
        int m = 255;
        for (const std::uint8_t* r : {above, row, below})
            for (int d = -1; d <= 1; ++d)
                m = std::min<int>(m, r[x + d]);
        out[x] = static_cast<std::uint8_t>(m);
    }
}
// Works on width + 2 bytes starting at the left padding byte, unlike Erode, whose rows start one
// byte further on. The added 20 makes a prepared 0 differ from an unprepared one: 0 becomes 20 and
// 255 becomes 147.
void Halve(std::uint8_t* row, int width)
{
    for (int x = 0; x < width + 2; ++x)
        row[x] = static_cast<std::uint8_t>(row[x] / 2 + 20);
}

// The plain form: each pixel's neighbours prepared; outside the rectangle the
// border byte (prepared too), or the nearest pixel of the rectangle.
Picture ReferenceErode(const Picture& in, const Rect16& rect, int border, bool prepared)
{
    Picture out = in;
    // Only 0 and 255 are used as border bytes. Any other value, such as 7 or 9 in the cases,
    // selects the nearest pixel of the rectangle instead and is not used as a pixel value itself.
    const bool constant = border == 0 || border == 255;
    auto prep = [&](int v) { return prepared ? v / 2 + 20 : v; };
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            int m = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    const bool outside = yy < rect.top || yy >= rect.bottom || xx < rect.left || xx >= rect.right;
                    int v;
                    if (outside && constant) {
                        v = prep(border);
                    } else {
                        // Bottom and right are exclusive, hence the - 1. At a corner both
                        // coordinates are moved, so the corner pixel stands in for the diagonal
                        // neighbour.
                        yy = std::clamp<int>(yy, rect.top, rect.bottom - 1);
                        xx = std::clamp<int>(xx, rect.left, rect.right - 1);
                        v = prep(in.at(xx, yy, 0));
                    }
                    m = std::min(m, v);
                }
            out.at(x, y, 0) = static_cast<std::uint8_t>(m);
        }
    return out;
}

TEST_F(GaussianBlurTest, TheRowFilterMatchesItsPlainFormForEachBorder)
{
    struct Case {
        Rect16 rect;
        int border;
        bool prepared;
    };
    // The rectangle of rows 33 to 34 is a single row and the one of columns 5 to 6 a single
    // column. There both neighbours on one axis lie outside, so first and last row, or first and
    // last column, fall together.
    const std::vector<Case> cases = {
        {{0, 0, 300, 270}, 0, false},  {{0, 0, 300, 270}, 255, true}, {{0, 0, 300, 270}, 7, true},
        {{20, 33, 140, 34}, 255, false}, {{20, 33, 140, 34}, 9, false}, {{5, 5, 6, 90}, 0, true},
    };
    for (const Case& c : cases) {
        ImageRecord* r = MakePatterned(Kind::kGrey, 300, 270, static_cast<std::uint32_t>(c.border + 1));
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        ASSERT_EQ(Filter3x3Rows(r->buffers[0].storeHandle, c.rect, static_cast<std::uint8_t>(c.border),
                                c.prepared ? &Halve : nullptr, &Erode),
                  kStatusOk);
        const Picture want = ReferenceErode(before, c.rect, c.border, c.prepared);
        const Picture got = Read(r->buffers[0]);
        EXPECT_TRUE(got.bytes == want.bytes) << "border " << c.border << " rows " << c.rect.bottom - c.rect.top
                                             << ": " << Diff(got, want);
    }
}

// The filter writes in place, so a cancel leaves a mixture: finished rows above, original rows
// below. The boundary has to be clean, with row 63 computed from the original row 64.
TEST_F(GaussianBlurTest, ACancelledRowFilterKeepsTheRowsNotYetWritten)
{
    FakeProgressSink progress;
    ImageRecord* r = MakePatterned(Kind::kGrey, 100, 100, 4);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // The first test passes and the second one, 64 rows on, cancels.
    progress.cancelAfterTests(1);  // at row 64
    EXPECT_EQ(Filter3x3Rows(r->buffers[0].storeHandle, Rect16{0, 0, 100, 100}, 0, nullptr, &Erode),
              kKernelCancelled);
    const Picture done = ReferenceErode(before, Rect16{0, 0, 100, 100}, 0, false);
    const Picture got = Read(r->buffers[0]);
    for (int y : {0, 63})
        EXPECT_EQ(got.at(50, y, 0), done.at(50, y, 0)) << y;
    for (int y = 64; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(got.at(x, y, 0), before.at(x, y, 0)) << x << "," << y;
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
    // Makes a block allocation fail, which must come back as a status. The call with 0 afterwards
    // switches the failure off again, so that later code can allocate.
    BlockFailAfter(1);
    EXPECT_EQ(Filter3x3Rows(r->buffers[0].storeHandle, Rect16{0, 0, 100, 100}, 0, nullptr, &Erode), kStatusNoMemory);
    BlockFailAfter(0);
}

// Tall enough for its bands to be filtered across the workers: a cancel
// still leaves every row after the cancel test as it was.
TEST_F(GaussianBlurTest, ACancelledRowFilterAcrossTheWorkersKeepsTheRowsNotYetWritten)
{
    // Set before the filter starts, so that it can share its bands among several threads.
    WorkersSetCount(8);
    FakeProgressSink progress;
    ImageRecord* r = MakePatterned(Kind::kGrey, 90, 300, 6);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    progress.cancelAfterTests(1);  // at row 64
    EXPECT_EQ(Filter3x3Rows(r->buffers[0].storeHandle, Rect16{0, 0, 90, 300}, 7, nullptr, &Erode), kKernelCancelled);
    // Put back before the comparisons, because a failing ASSERT leaves the function at once and
    // would skip it.
    WorkersSetCount(0);
    const Picture done = ReferenceErode(before, Rect16{0, 0, 90, 300}, 7, false);
    const Picture got = Read(r->buffers[0]);
    // Every pixel is checked here, since a band that ran ahead on another worker could have
    // written rows anywhere below 64.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ(got.at(x, y, 0), y < 64 ? done.at(x, y, 0) : before.at(x, y, 0)) << x << "," << y;
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
}

}  // namespace

namespace {

// The column pass moves columns in blocks; a cancel keeps every column
// finished before it, and every other column is either finished too (the
// workers ran ahead) or as the row pass left it: never half done.
TEST_F(GaussianBlurTest, ACancelInTheColumnPassKeepsTheColumnsItFinished)
{
    // Three equal images are compared: one blurred fully, one cancelled at the start of the column
    // pass, and one cancelled at column 70. The first two show what a finished and an untouched
    // column look like, and the third is judged against them.
    constexpr int kWidth = 150, kHeight = 40, kAt = 70, kRadius = 6;
    const Rect16 all{0, 0, kWidth, kHeight};
    ImageRecord* full = MakePatterned(Kind::kRgb, kWidth, kHeight, 5);
    ImageRecord* rowsOnly = MakePatterned(Kind::kRgb, kWidth, kHeight, 5);
    ImageRecord* cut = MakePatterned(Kind::kRgb, kWidth, kHeight, 5);
    ASSERT_TRUE(full && rowsOnly && cut);
    ASSERT_EQ(BlurRegion(full->buffers[0], kChannelCodeRgb, all, kRadius), kStatusOk);
    {
        FakeProgressSink progress;
        // The row pass makes one cancel test for each row, so after 40 passed tests the next one
        // belongs to column 0.
        progress.cancelAfterTests(kHeight);  // at column 0
        EXPECT_EQ(BlurRegion(rowsOnly->buffers[0], kChannelCodeRgb, all, kRadius), kKernelCancelled);
    }
    {
        FakeProgressSink progress;
        progress.cancelAfterTests(kHeight + kAt);  // at column 70, in the second block
        EXPECT_EQ(BlurRegion(cut->buffers[0], kChannelCodeRgb, all, kRadius), kKernelCancelled);
    }
    const Picture a = Read(full->buffers[0]);
    const Picture b = Read(rowsOnly->buffers[0]);
    const Picture c = Read(cut->buffers[0]);
    // The columns up to the cancel are finished; the workers may have
    // finished later ones of the same stretch too, each column whole.
    for (int x = 0; x < kWidth; ++x) {
        // Both flags run over the whole height and all three channels. A column that is partly
        // blurred matches neither picture, so both become false and the check fails.
        bool blurred = true, rowsPassOnly = true;
        for (int y = 0; y < kHeight; ++y)
            for (int k = 0; k < 3; ++k) {
                blurred = blurred && c.at(x, y, k) == a.at(x, y, k);
                rowsPassOnly = rowsPassOnly && c.at(x, y, k) == b.at(x, y, k);
            }
        // Up to and including column 70 the column must be finished. After it either state will
        // do, because how far the workers got depends on timing.
        ASSERT_TRUE(x <= kAt ? blurred : blurred || rowsPassOnly) << "column " << x;
    }
    // The row pass alone is not the whole blur: the comparison above can fail.
    int differing = 0;
    // Starts at column 1 because the column at which the cancel is seen is still finished, so
    // column 0 may agree in both pictures. More than half of the others must differ in the middle
    // row, or the check above would prove little.
    for (int x = 1; x < kWidth; ++x)
        differing += a.at(x, kHeight / 2, 0) != b.at(x, kHeight / 2, 0);
    EXPECT_GT(differing, kWidth / 2);
}

// The blur's output pinned as it is, for any rewrite of its loops for
// speed: a hash of each result on fixed images (two tiles wide, grey and RGB,
// with and without a soft selection) for small to large radii. Any change of
// a single byte changes its hash.
TEST_F(GaussianBlurTest, TheOutputStaysBitForBitAsItWas)
{
    // The hashes depend on the pattern's seed, the image size and the soft mask as well as on the
    // blur; changing any of these needs new hashes even though the blur is the same. A mismatch
    // only says that something changed. The reference tests above tell which byte.
    struct Case {
        Kind kind;
        int radius;
        bool selected;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {Kind::kGrey, 1, false, 16285331994044996163uLL},
        {Kind::kGrey, 3, false, 12364201080431320492uLL},
        {Kind::kGrey, 10, false, 17410551808527558215uLL},
        {Kind::kGrey, 50, false, 13919762597158083577uLL},
        {Kind::kRgb, 1, false, 7166842156304484831uLL},
        {Kind::kRgb, 3, false, 16208583767255752528uLL},
        {Kind::kRgb, 10, false, 12299352363008407220uLL},
        {Kind::kRgb, 50, false, 3989354051710310285uLL},
        {Kind::kGrey, 1, true, 4468068146636537883uLL},
        {Kind::kGrey, 3, true, 15904916378743690614uLL},
        {Kind::kGrey, 10, true, 12525300343094023089uLL},
        {Kind::kGrey, 50, true, 62555002749578057uLL},
        {Kind::kRgb, 1, true, 9325696481649739460uLL},
        {Kind::kRgb, 3, true, 8023472398259725290uLL},
        {Kind::kRgb, 10, true, 3619795905643957353uLL},
        {Kind::kRgb, 50, true, 7874950925025950024uLL},
    };
    constexpr int kW = 530, kH = 203;
    for (const Case& c : cases) {
        ImageRecord* r = MakePatterned(c.kind, kW, kH, 29);
        ASSERT_NE(r, nullptr);
        if (c.selected)
            Select(r, SoftMask(kW, kH));
        ASSERT_EQ(GaussianBlurRun(r, CodeOf(c.kind), static_cast<std::int16_t>(c.radius)), kStatusOk);
        // FNV-1a, 64 bits.
        std::uint64_t hash = 14695981039346656037ull;
        // The exclusive or comes before the multiplication, which is what makes it the 1a variant.
        // The product wraps modulo 2 to the power of 64, well defined for an unsigned type. Since
        // each step depends on the one before, the order of the bytes counts too.
        for (std::uint8_t b : Read(r->buffers[0]).bytes)
            hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(hash, c.hash) << KindName(c.kind) << " r" << c.radius << (c.selected ? " selected" : "");
    }
}

}  // namespace

}  // namespace gaussian_blur_test
