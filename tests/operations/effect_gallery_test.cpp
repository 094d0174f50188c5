// The effect gallery's model: where the preview cells lie, the thumbnail of
// the previewed rectangle, the panes' and the picker's geometry, the effect
// classes' cells against the tone tables and kernels run directly, applying
// a cell (and a failed apply leaving nothing behind), rendering on the image
// without leaving a version, and the session that keeps what was applied as
// one step or gives the image back whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/effect_gallery.h"
#include "operations/effect_preview.h"
#include "operations/image_transform.h"
#include "operations/neighbourhood.h"
#include "operations/tone_engine.h"
#include "store/store_versions.h"
#include "tests/operations/gallery_fixture.h"

namespace effect_gallery_test {

namespace {

constexpr Rect16 kArea = kGalleryArea;
constexpr int kRedo = 5041;


// An effect whose cells the test decides.
class ProbeEffect : public CEffectPreview {
public:
    ProbeEffect(EffectPreviewHost* host, ImageRecord* image, const Rect16& rect, Status answer = kStatusOk,
                bool onThumbnail = true)
        : CEffectPreview(host, image, kArea, rect), answer_(answer)
    {
        SetAppliesToThumbnail(onThumbnail);
    }
    void Cells(int n, bool ring = false) { SetCellCount(n, ring); }
    // Every cell fills the target rectangle's first channel with 10 x its index.
    Status ApplyToRect(const ImageBuffer& target, const Rect16& rect, const ImageBuffer&, const Rect16&,
                       int index) override
    {
        ++applies;
        if (answer_ != kStatusOk)
            return answer_;
        if (TmmSelectPlane(target.storeHandle) < 0)
            return -1;
        return TmmFillRect(static_cast<std::uint8_t>(10 * index), static_cast<std::uint16_t>(rect.top),
                           static_cast<std::uint16_t>(rect.left), static_cast<std::uint16_t>(rect.bottom - rect.top),
                           static_cast<std::uint16_t>(rect.right - rect.left));
    }
    int applies = 0;

private:
    Status answer_;
};

// Keeps what each cell shows and counts the re-render requests.
class RecordingHost : public EffectPreviewHost {
public:
    void DrawCell(int index) override
    {
        const ImageBuffer& w = effect->Work();
        cells[index] = {w.width, w.height, BufferBytes(w)};
    }
    void DrawCellFrame(int index) override { frames.push_back(index); }
    void TransformPreview(int h, int v, int d) override { transforms.push_back({h, v, d}); }

    struct Cell {
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
    };
    CEffectPreview* effect = nullptr;
    std::map<int, Cell> cells;
    std::vector<int> frames;
    std::vector<std::array<int, 3>> transforms;
};

class EffectGalleryTest : public GalleryTest {
protected:
    void SetUp() override
    {
        GalleryTest::SetUp();
        OperationsLayer().effect.rightAngleTransformRegion = &RightAngleTransformRegion;
    }

    // The gallery's effect of the kind over the whole image with the cell
    // applied; null when it could not be made or applied.
    static std::unique_ptr<CEffectPreview> Applied(ImageRecord* r, int kind, int cell)
    {
        std::unique_ptr<CEffectPreview> e = MakeGalleryEffect(kind, nullptr, r, kArea, Whole(r));
        if (!e)
            return nullptr;
        e->SetSelected(cell);
        return e->ApplySelected() == kStatusOk ? std::move(e) : nullptr;
    }
};

// ---- layout -------------------------------------------------------------------------

TEST_F(EffectGalleryTest, CellsLieInRowsByTheirCount)
{
    struct Case {
        int count;
        bool ring;
        std::vector<int> rows;  // cells per row, top first
    };
    const Case cases[] = {
        {1, false, {1}},       {2, false, {2}},       {3, false, {3}},       {4, false, {2, 2}},
        {5, false, {2, 3}},    {6, false, {3, 3}},    {7, false, {2, 3, 2}}, {8, false, {2, 3, 3}},
        {9, false, {3, 3, 3}}, {8, true, {3, 2, 3}},
    };
    for (const Case& c : cases) {
        ProbeEffect e(nullptr, nullptr, Rect16{});
        e.Cells(c.count, c.ring);
        std::map<int, int> perRow;
        for (int i = 0; i < c.count; ++i) {
            const Rect16& cell = e.Cell(i);
            EXPECT_EQ(cell.right - cell.left, 64);
            EXPECT_EQ(cell.bottom - cell.top, 64);
            ++perRow[cell.top];
        }
        std::vector<int> rows;
        for (const auto& [top, n] : perRow)
            rows.push_back(n);
        EXPECT_EQ(rows, c.rows) << c.count << (c.ring ? " ring" : "");
        EXPECT_EQ(e.Selected(), c.count / 2);
    }
}

TEST_F(EffectGalleryTest, OneCellIsCentredAndTheRingLeavesItsMiddleEmpty)
{
    ProbeEffect one(nullptr, nullptr, Rect16{});
    one.Cells(1);
    EXPECT_EQ(one.Cell(0), (Rect16{88, 88, 152, 152}));

    ProbeEffect ring(nullptr, nullptr, Rect16{});
    ring.Cells(8, true);
    // Gaps of (240 - 192) / 4 = 12 both ways: the middle place is the square
    // at (88, 88), which no cell takes.
    EXPECT_EQ(ring.Cell(3), (Rect16{12, 88, 76, 152}));
    EXPECT_EQ(ring.Cell(4), (Rect16{164, 88, 228, 152}));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(ring.Cell(i).left == 88 && ring.Cell(i).top == 88) << i;
}

TEST_F(EffectGalleryTest, ThumbnailsKeepTheShapeWithTheLongerSideSixtyFour)
{
    struct Case {
        int width, height, tw, th;
    };
    for (const Case& c : {Case{200, 50, 64, 16}, Case{1, 300, 1, 64}, Case{64, 64, 64, 64}, Case{30, 10, 64, 21}}) {
        ImageRecord* r = MakePatterned(Kind::kRgb, c.width, c.height);
        ASSERT_NE(r, nullptr);
        ProbeEffect e(nullptr, r, Whole(r));
        ImageBuffer t{};
        ASSERT_TRUE(e.BuildThumbnail(&t)) << c.width << "x" << c.height;
        EXPECT_EQ(t.width, c.tw);
        EXPECT_EQ(t.height, c.th);
        EXPECT_EQ(t.depth, 24);
        (void)TmmDeleteImage(t.storeHandle);
    }
}

// ---- panes and picker ------------------------------------------------------------------------

TEST_F(EffectGalleryTest, PanesFitTheBufferAndStartOnItsMiddle)
{
    PreviewPaneGeometry p;
    // The item shrunk by 1 is 100 x 100; a 300 x 100 buffer is shown at a third.
    PaneLayout(p, Rect16{0, 0, 102, 102}, 300, 100, Rect16{0, 0, 300, 100});
    EXPECT_EQ(p.placement, (Rect16{1, 34, 101, 67}));
    PaneResetSourceRect(p);
    EXPECT_EQ(p.sourceRect, (Rect16{118, 18, 182, 82}));

    PaneLayout(p, Rect16{0, 0, 102, 102}, 40, 200, Rect16{0, 0, 40, 200});
    PaneResetSourceRect(p);
    EXPECT_EQ(p.sourceRect, (Rect16{0, 68, 40, 132}));

    // A selection's bounds are the previewed rectangle.
    PaneLayout(p, Rect16{0, 0, 102, 102}, 300, 100, Rect16{10, 20, 50, 60});
    PaneResetSourceRect(p);
    EXPECT_EQ(p.sourceRect, (Rect16{10, 20, 50, 60}));

    // A non-square item never lets the picture out.
    PaneLayout(p, Rect16{0, 0, 202, 52}, 100, 90, Rect16{0, 0, 100, 90});
    EXPECT_LE(p.placement.bottom, 51);
    EXPECT_LE(p.placement.right, 201);
}

TEST_F(EffectGalleryTest, ADraggedRectangleIsCutToTheBufferAndAtLeastSixteenPixels)
{
    struct Case {
        const char* name;
        int width, height;  // buffer, shown 1:1 in a large item
        Rect16 dragged;     // in buffer pixels
        Rect16 expected;
    };
    const Case cases[] = {
        {"large enough", 100, 100, {10, 10, 50, 40}, {10, 10, 50, 40}},
        {"five pixels: centred across, down from the top", 100, 100, {40, 40, 45, 45}, {34, 40, 50, 56}},
        {"at the left edge", 100, 100, {0, 40, 5, 70}, {0, 40, 16, 70}},
        {"at the right and bottom edges", 100, 100, {97, 97, 100, 100}, {84, 84, 100, 100}},
        {"beyond the picture", 100, 100, {-20, -20, 300, 300}, {0, 0, 100, 100}},
        {"a buffer narrower than the minimum", 10, 100, {2, 10, 4, 50}, {0, 10, 10, 50}},
    };
    for (const Case& c : cases) {
        PreviewPaneGeometry p;
        PaneLayout(p, Rect16{0, 0, 302, 302}, c.width, c.height,
                   Rect16{0, 0, static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height)});
        p.scale = 1;
        p.placement = Rect16{1, 1, static_cast<std::int16_t>(1 + c.width), static_cast<std::int16_t>(1 + c.height)};
        Rect16 m = c.dragged;
        m.Offset(1, 1);
        PaneTakeMarquee(p, m);
        EXPECT_EQ(p.sourceRect, c.expected) << c.name;
    }
}

TEST_F(EffectGalleryTest, APreviewedRectangleFollowsFlipsAndTurns)
{
    PreviewPaneGeometry p;
    // After a turn by 90 the 300 x 200 buffer is 200 x 300.
    PaneLayout(p, Rect16{0, 0, 102, 102}, 200, 300, Rect16{0, 0, 200, 300});
    p.sourceRect = Rect16{10, 20, 60, 40};
    PaneTransformSource(p, 0, 0, 90);
    EXPECT_EQ(p.sourceRect, RightAngleMapRect(Rect16{10, 20, 60, 40}, 200, 300, 25));
    EXPECT_EQ(p.sourceRect.right - p.sourceRect.left, 20);
    EXPECT_EQ(p.sourceRect.bottom - p.sourceRect.top, 50);

    PaneLayout(p, Rect16{0, 0, 102, 102}, 300, 200, Rect16{0, 0, 300, 200});
    p.sourceRect = Rect16{10, 20, 60, 40};
    PaneTransformSource(p, 1, 0, 0);
    EXPECT_EQ(p.sourceRect, (Rect16{240, 20, 290, 40}));
    PaneTransformSource(p, 0, 1, 0);
    EXPECT_EQ(p.sourceRect, (Rect16{240, 160, 290, 180}));
}

TEST_F(EffectGalleryTest, ThePickerShowsTheButtonsThatFit)
{
    EXPECT_EQ(PickerVisibleCount(200), 5);
    EXPECT_EQ(PickerVisibleCount(59), 1);
    EXPECT_EQ(PickerVisibleCount(25), 0);
    PickerGeometry g{Rect16{0, 0, 40, 200}, 5, 31, 0};
    // Starting on the last kind of the full list shows the last five.
    EXPECT_EQ(PickerTopFor(g, 30), 26);
    EXPECT_EQ(PickerTopFor(g, 3), 3);
    g.top = 2;
    EXPECT_EQ(PickerButtonRect(g, 2), (Rect16{7, 4, 33, 29}));
    EXPECT_EQ(PickerButtonRect(g, 3), (Rect16{7, 38, 33, 63}));
    EXPECT_EQ(GalleryModeKinds(3).size(), 31u);
    EXPECT_EQ(GalleryModeKinds(1).front(), 18);
}

TEST_F(EffectGalleryTest, OnlyGreyAndDeepImagesTakeMostKinds)
{
    ImageRecord* rgb = Make(Kind::kRgb, 4, 4);
    ImageRecord* grey = Make(Kind::kGrey, 4, 4);
    ImageRecord* indexed = Make(Kind::kGrey, 4, 4);
    ASSERT_TRUE(rgb && grey && indexed);
    indexed->imageType = kImageTypeIndexed;
    for (int kind = 0; kind < kGalleryKinds; ++kind) {
        EXPECT_TRUE(GalleryCanUseKind(rgb, kind)) << kind;
        EXPECT_TRUE(GalleryCanUseKind(grey, kind)) << kind;
        EXPECT_EQ(GalleryCanUseKind(indexed, kind), kind == 32 || kind == 36) << kind;
    }
}

// ---- apply and render ------------------------------------------------------------------------

TEST_F(EffectGalleryTest, ApplyingTheSelectedCellIsOneUndoableStepAndSelectsTheMiddle)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 20, 10);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    RecordingHost host;
    ProbeEffect e(&host, r, Whole(r));
    e.Cells(9);
    e.SetSelected(7);
    ASSERT_EQ(e.ApplySelected(), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(200, 70));
    EXPECT_EQ(r->modified, 1);
    EXPECT_EQ(e.Selected(), 4);
    EXPECT_EQ(host.frames, (std::vector<int>{7, 4}));
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
}

TEST_F(EffectGalleryTest, AFailedOrCancelledApplyLeavesNothingBehind)
{
    for (Status answer : {Status{27}, Status{1}, kStatusNoMemory}) {
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 16, 8));
        ASSERT_NE(r, nullptr);
        const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
        const int undo = UndoCanUndo(r);
        ProbeEffect e(nullptr, r, Whole(r), answer);
        e.Cells(3);
        e.SetSelected(0);
        EXPECT_EQ(e.ApplySelected(), answer);
        EXPECT_EQ(Pixels(r->buffers[0]), original) << answer;
        EXPECT_EQ(UndoCanUndo(r), undo) << answer;
        EXPECT_EQ(UndoCanRedo(r), 0) << answer;
        EXPECT_EQ(r->modified, 0) << answer;
        EXPECT_EQ(r->journal->Count(), 0) << answer;
        EXPECT_EQ(e.Selected(), 0) << answer;
    }
}

TEST_F(EffectGalleryTest, RenderingOnTheImageStepsEveryCellBack)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 32, 32);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    const int undo = UndoCanUndo(r);
    RecordingHost host;
    ProbeEffect e(&host, r, Rect16{0, 0, 16, 16}, kStatusOk, false);
    host.effect = &e;
    e.Cells(3);
    ASSERT_TRUE(e.RenderPreviews());
    EXPECT_EQ(e.applies, 3);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    EXPECT_EQ(UndoCanUndo(r), undo);
    EXPECT_EQ(UndoCanRedo(r), 0);
    // Each cell shows the 16 x 16 rectangle as its effect left it, shrunk to
    // the thumbnail's 64 x 64.
    ASSERT_EQ(host.cells.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.cells[i].width, 64);
        EXPECT_EQ(host.cells[i].bytes, std::vector<std::uint8_t>(64 * 64, static_cast<std::uint8_t>(10 * i))) << i;
    }
}

TEST_F(EffectGalleryTest, DoubleClickingOutsideEveryCellAppliesTheSelectedOne)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 8, 8);
    ASSERT_NE(r, nullptr);
    RecordingHost host;
    ProbeEffect e(&host, r, Whole(r));
    e.Cells(3);
    EXPECT_FALSE(e.HitTest(Point16{0, 0}));
    e.OnDoubleClick(Point16{0, 0});
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(64, 10));
    EXPECT_EQ(host.transforms.size(), 1u);
    // A click on another cell selects it; on the selected one it changes nothing.
    const Rect16 c0 = e.Cell(0);
    EXPECT_TRUE(e.HitTest(Point16{static_cast<std::int16_t>(c0.left + 1), static_cast<std::int16_t>(c0.top + 1)}));
    EXPECT_EQ(e.Selected(), 0);
    EXPECT_FALSE(e.HitTest(Point16{static_cast<std::int16_t>(c0.left + 1), static_cast<std::int16_t>(c0.top + 1)}));
}

// ---- the classes ------------------------------------------------------------------------------

// Renders every cell of a kind on an RGB image and answers what each shows.
std::map<int, RecordingHost::Cell> RenderKind(int kind, ImageRecord* r, const Rect16& rect)
{
    RecordingHost host;
    std::unique_ptr<CEffectPreview> e = MakeGalleryEffect(kind, &host, r, kArea, rect);
    if (!e)
        return {};
    host.effect = e.get();
    EXPECT_TRUE(e->RenderPreviews()) << kind;
    return host.cells;
}

TEST_F(EffectGalleryTest, ToneCellsMatchTheirTablesRunDirectly)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 64, 64);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    // Negative: every byte inverted.
    auto cells = RenderKind(2, r, Whole(r));
    ASSERT_EQ(cells.size(), 1u);
    std::vector<std::uint8_t> inverted = original;
    for (std::uint8_t& v : inverted)
        v = static_cast<std::uint8_t>(255 - v);
    EXPECT_EQ(cells[0].bytes, inverted);

    // Posterize, first cell: two levels, split at 128.
    cells = RenderKind(4, r, Whole(r));
    ASSERT_EQ(cells.size(), 9u);
    std::vector<std::uint8_t> two = original;
    for (std::uint8_t& v : two)
        v = v < 128 ? 0 : 255;
    EXPECT_EQ(cells[0].bytes, two);

    // Brightness and contrast: the middle cell is the picture unchanged.
    cells = RenderKind(0, r, Whole(r));
    EXPECT_EQ(cells[4].bytes, original);
    EXPECT_NE(cells[3].bytes, original);

    // Colourize: the middle cell has no saturation, so it is grey.
    cells = RenderKind(24, r, Whole(r));
    ASSERT_EQ(cells.size(), 7u);
    for (std::size_t i = 0; i + 2 < cells[3].bytes.size(); i += 3) {
        EXPECT_EQ(cells[3].bytes[i], cells[3].bytes[i + 1]);
        EXPECT_EQ(cells[3].bytes[i + 1], cells[3].bytes[i + 2]);
    }

    // Contrast: nine strengths, from the least to the most, the picture
    // unchanged in the middle; each cell is the brightness and contrast
    // table of its strength.
    cells = RenderKind(41, r, Whole(r));
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[4].bytes, original);
    for (int i = 0; i < 9; ++i) {
        std::array<std::uint8_t, 256> table{};
        ToneRamp(table.data(), 0, 255);
        ToneBrightnessContrast(table.data(), 0, static_cast<std::int16_t>(45 * (i - 4) * 8 / 100));
        std::vector<std::uint8_t> want = original;
        for (std::uint8_t& v : want)
            v = table[v];
        EXPECT_EQ(cells[static_cast<std::size_t>(i)].bytes, want) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(cells[static_cast<std::size_t>(i)].bytes, cells[static_cast<std::size_t>(j)].bytes) << i << " " << j;
    }
    // None of it touched the image.
    EXPECT_EQ(Pixels(r->buffers[0]), original);
}

TEST_F(EffectGalleryTest, StrengthControlsStopAtTheirEnds)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 8, 8);
    ASSERT_NE(r, nullptr);
    struct Case {
        int kind;
        int increases;  // from the start until Increase is disabled
        int decreases;  // from the start until Decrease is disabled
    };
    // Brightness and contrast run 15..75 by 15 from 45; the colour ring and
    // the shadows 10..50 by 10 from 30; the two engine-less kinds have no
    // control or one step.
    for (const Case& c : {Case{0, 2, 2}, Case{1, 2, 2}, Case{25, 2, 2}, Case{41, 2, 2}, Case{17, 1, 0},
                          Case{12, 0, 0}, Case{2, 0, 0}}) {
        std::unique_ptr<CEffectPreview> e = MakeGalleryEffect(c.kind, nullptr, r, kArea, Whole(r));
        ASSERT_NE(e, nullptr) << c.kind;
        int n = 0;
        while (e->CanIncrease() && n < 10) {
            e->Increase();
            ++n;
        }
        EXPECT_EQ(n, c.increases) << c.kind;
        e = MakeGalleryEffect(c.kind, nullptr, r, kArea, Whole(r));
        n = 0;
        while (e->CanDecrease() && n < 10) {
            e->Decrease();
            ++n;
        }
        EXPECT_EQ(n, c.decreases) << c.kind;
    }
}

TEST_F(EffectGalleryTest, KindsWithoutAnEngineHereAreNotMade)
{
    // The sharpen and soften engines, the rank filters, the distortions, the
    // row effects and the textures come from modules this test does not
    // register: the gallery does not offer them. The moire clean-up is a
    // routine of its own, always there.
    for (int kind : {6, 10, 11, 26, 27, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 15, 16, 22, 23})
        EXPECT_FALSE(GalleryKindBuilt(kind)) << kind;
    for (int kind : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 14, 17, 18, 19, 20, 21, 24, 25, 28, 41, 42, 43})
        EXPECT_TRUE(GalleryKindBuilt(kind)) << kind;
}

TEST_F(EffectGalleryTest, EmbossAndEdgeCellsAreTheKernelsRunOnTheRectangle)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 48, 48);
    ASSERT_NE(r, nullptr);
    const Rect16 rect{8, 8, 40, 40};
    // The edge detector's single cell against the kernel run directly on the
    // image's rectangle in a version of its own, shrunk the same way.
    auto cells = RenderKind(14, r, rect);
    ASSERT_EQ(cells.size(), 1u);
    const ImageBuffer before = r->buffers[0];
    ASSERT_EQ(UndoBeginChange(r, 0, kChannelCodeRgb, true), kStatusOk);
    std::array<std::byte, 14> sobel{};
    sobel[0] = std::byte{8};
    sobel[2] = std::byte{8};
    sobel[4] = std::byte{1};
    sobel[6] = std::byte{1};
    ASSERT_EQ(ApplyEffectById(r->buffers[0], rect, before, rect, kChannelCodeRgb, false, false, false, kEffectSobel,
                              sobel),
              kStatusOk);
    ImageBuffer shrunk{};
    ASSERT_TRUE(ScaleBufferInto(r->buffers[0], rect, 64, 64, &shrunk));
    EXPECT_EQ(cells[0].bytes, Pixels(shrunk));
    (void)TmmDeleteImage(shrunk.storeHandle);
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);

    // Emboss: nine lights, each a different picture.
    cells = RenderKind(8, r, rect);
    ASSERT_EQ(cells.size(), 9u);
    std::set<std::vector<std::uint8_t>> distinct;
    for (const auto& [i, c] : cells)
        distinct.insert(c.bytes);
    EXPECT_GE(distinct.size(), 8u);
}

TEST_F(EffectGalleryTest, ToneAppliesAreJournaledAndReplayToTheSamePixels)
{
    WireEffectReplay();
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 16, 16));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    std::unique_ptr<CEffectPreview> e = Applied(r, 25, 8);
    ASSERT_NE(e, nullptr);
    const std::vector<std::uint8_t> applied = Pixels(r->buffers[0]);
    EXPECT_NE(applied, original);
    ASSERT_EQ(r->journal->Count(), 1);
    const JournalEntry* entry = r->journal->Last();
    const std::vector<std::byte> payload(entry->Payload(), entry->Payload() + entry->length);
    EXPECT_EQ(payload.size(), 2u + 256u);
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(Pixels(r->buffers[0]), original);
    ASSERT_EQ(ReplayOperation(r, entry->parameter, entry->category, entry->subOperation, payload), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), applied);
}

TEST_F(EffectGalleryTest, TheEngineLessKindsShowThePictureAndApplyNothing)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 20, 20));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    for (int kind : {12, 17}) {
        auto cells = RenderKind(kind, r, Whole(r));
        ASSERT_EQ(cells.size(), kind == 12 ? 6u : 9u);
        ImageBuffer shrunk{};
        ASSERT_TRUE(ScaleBufferInto(r->buffers[0], Whole(r), 64, 64, &shrunk));
        EXPECT_EQ(cells[0].bytes, Pixels(shrunk)) << kind;
        (void)TmmDeleteImage(shrunk.storeHandle);
        std::unique_ptr<CEffectPreview> e = MakeGalleryEffect(kind, nullptr, r, kArea, Whole(r));
        EXPECT_EQ(e->ApplySelected(), kStatusNoMemory);
        EXPECT_EQ(Pixels(r->buffers[0]), original);
        EXPECT_EQ(r->journal->Count(), 0);
        EXPECT_EQ(UndoCanRedo(r), 0);
    }
}

// ---- the session -------------------------------------------------------------------------------

TEST_F(EffectGalleryTest, CancelGivesBackThePictureItsSizeVersionsAndJournal)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 30, 20));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    const TmmHandle savedHandle = r->buffers[0].storeHandle;
    const int undo = UndoCanUndo(r);
    GallerySession s;
    s.Begin(r);
    EXPECT_EQ(UndoGetProtectedVersion(), savedHandle);
    std::unique_ptr<CEffectPreview> tone = MakeGalleryEffect(2, nullptr, r, kArea, Whole(r));
    ASSERT_EQ(tone->ApplySelected(), kStatusOk);
    std::unique_ptr<CEffectPreview> turn = MakeGalleryEffect(21, nullptr, r, kArea, Whole(r));
    turn->SetSelected(0);
    ASSERT_EQ(turn->ApplySelected(), kStatusOk);
    EXPECT_EQ(r->width, 20);
    EXPECT_EQ(r->height, 30);
    EXPECT_EQ(r->journal->Count(), 2);
    s.Cancel();
    EXPECT_EQ(r->width, 30);
    EXPECT_EQ(r->height, 20);
    EXPECT_EQ(r->buffers[0].storeHandle, savedHandle);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(r), undo);
    EXPECT_EQ(UndoCanRedo(r), 0);
    EXPECT_EQ(UndoGetProtectedVersion(), 0);
}

TEST_F(EffectGalleryTest, OkKeepsEverythingAppliedAsOneStep)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 30, 20));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    GallerySession s;
    s.Begin(r);
    std::unique_ptr<CEffectPreview> tone = Applied(r, 0, 8);
    ASSERT_NE(tone, nullptr);
    std::unique_ptr<CEffectPreview> turn = Applied(r, 21, 1);
    ASSERT_NE(turn, nullptr);
    const std::vector<std::uint8_t> applied = Pixels(r->buffers[0]);
    s.Ok();
    EXPECT_EQ(Pixels(r->buffers[0]), applied);
    EXPECT_EQ(r->journal->Count(), 2);
    EXPECT_EQ(UndoGetProtectedVersion(), 0);
    // One undo gives back the picture of the gallery's opening.
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    ASSERT_EQ(UndoStepVersion(r, &changed, kRedo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), applied);
}

// The step undone before the session (a turn, which changes the size):
// Cancel after two applies gives it back to Redo with its picture and size;
// OK after an apply deletes it (nothing is left of it in the store); OK with
// nothing applied gives it back too.
TEST_F(EffectGalleryTest, TheStepUndoneBeforeTheSessionComesBackUnlessAChangeIsKept)
{
    enum class Close { kCancelAfterApplies, kOkAfterApply, kOkWithNothing };
    for (const Close close : {Close::kCancelAfterApplies, Close::kOkAfterApply, Close::kOkWithNothing}) {
        SCOPED_TRACE(static_cast<int>(close));
        ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 30, 20));
        ASSERT_NE(r, nullptr);
        const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
        ASSERT_NE(Applied(r, 21, 0), nullptr);
        ASSERT_EQ(r->width, 20);
        const std::vector<std::uint8_t> turned = Pixels(r->buffers[0]);
        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        ASSERT_EQ(Pixels(r->buffers[0]), original);
        const TmmHandle redo = TmmNextVersion(r->buffers[0].storeHandle);
        ASSERT_GT(redo, 0);

        GallerySession s;
        s.Begin(r);
        EXPECT_EQ(UndoCanRedo(r), 0) << "set aside while the gallery is open";
        if (close != Close::kOkWithNothing) {
            ASSERT_NE(Applied(r, 2, 0), nullptr);
        }
        if (close == Close::kCancelAfterApplies) {
            ASSERT_NE(Applied(r, 28, 4), nullptr);
        }
        if (close == Close::kCancelAfterApplies)
            s.Cancel();
        else
            s.Ok();
        EXPECT_EQ(UndoGetProtectedVersion(), 0);
        if (close == Close::kOkAfterApply) {
            EXPECT_EQ(UndoCanRedo(r), 0);
            EXPECT_LT(TmmVersionCheck(redo), 0) << "the step set aside is deleted";
            continue;
        }
        EXPECT_EQ(Pixels(r->buffers[0]), original);
        EXPECT_EQ(r->width, 30);
        ASSERT_EQ(UndoCanRedo(r), 1);
        ASSERT_EQ(UndoStepVersion(r, &changed, kRedo), kStatusOk);
        EXPECT_EQ(Pixels(r->buffers[0]), turned);
        EXPECT_EQ(r->width, 20) << "the turn's size came back with it";
        EXPECT_EQ(UndoCanRedo(r), 0);
    }
}

TEST_F(EffectGalleryTest, ResetGivesBackTheSizeAfterATurn)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 30, 20));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    GallerySession s;
    s.Begin(r);
    std::unique_ptr<CEffectPreview> turn = Applied(r, 21, 2);
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(r->width, 20);
    s.Reset();
    EXPECT_EQ(r->width, 30);
    EXPECT_EQ(r->height, 20);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    EXPECT_EQ(r->journal->Count(), 0);
    // The gallery stays open: a later apply and OK still work.
    ASSERT_EQ(turn->ApplySelected(), kStatusOk);
    s.Ok();
    EXPECT_EQ(r->width, 20);
    EXPECT_EQ(r->journal->Count(), 1);
}

}  // namespace

}  // namespace effect_gallery_test
