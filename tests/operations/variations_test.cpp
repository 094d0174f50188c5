// The variations of a picture: the grid image's layout, every cell against
// the plain blur, the unsharp combine and the store's tone table on grey, RGB
// and four-channel images, freeing and building again, the refusals, the
// printed sheet; the chosen variation applied to an image as one undoable,
// recorded and replayable effect; and the picker's geometry and choices.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/print_options.h"
#include "core/ui_state.h"
#include "devices/ports.h"
#include "devices/print_job.h"
#include "document/edit_commands.h"
#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/gaussian_blur.h"
#include "operations/variation_picker.h"
#include "operations/variations.h"
#include "platform/raster_print_device.h"
#include "store/tone_curves.h"
#include "tests/operations/blur_reference.h"
#include "tests/operations/effects_fixture.h"

namespace variations_test {

namespace {

using blur_reference::ReferenceBlur;
using blur_reference::ReferenceUnsharp;

// Rect16 holds 16-bit edges while Picture sizes are int, and brace initialisation refuses a
// narrowing int, so sizes go through this cast. The value has to fit in 16 bits.
std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

// The store's tone table of a level, as printing builds it, copied out.
ByteTable StoreToneTable(int level, bool fourChannel)
{
    // The arguments ask for the store's table at this level, with fourChannel choosing the variant
    // for ink. The table is shared state, so this helper builds it, copies it and frees it again
    // in one go.
    EXPECT_EQ(ToneLutBuild(level, 8, false, fourChannel), kStatusOk);
    const ByteTable* t = ToneLutTable();
    EXPECT_NE(t, nullptr);
    // The copy is made before ToneLutFree because t points at the store's own table. A null t has
    // already been reported above and gives a zeroed table instead of a crash.
    ByteTable copy = t ? *t : ByteTable{};
    ToneLutFree();
    return copy;
}

// The tone of each row as the store gives it: levels 3 and 1, then none.
Picture Toned(Picture p, int row, bool fourChannel)
{
    // Row 2 leaves before a table is built, so its bytes come back unchanged whatever fourChannel
    // is.
    if (row == 2)
        return p;
    const ByteTable t = StoreToneTable(row == 0 ? 3 : 1, fourChannel);
    for (std::uint8_t& v : p.bytes)
        v = t[v];
    return p;
}

// One cell by the definition: the source, its column's unsharp combine
// (factor 76 against a blur of radius 4 or 8 of the cell alone), its row's tone.
Picture ExpectedCell(const Picture& source, int cell, bool fourChannel)
{
    // Cells are numbered row by row from 0, so cell 7 is column 1, row 2: sharpened with radius 4
    // and left untoned.
    const int column = cell % 3;
    const int row = cell / 3;
    Picture out = source;
    if (column > 0) {
        const Rect16 all{0, 0, S16(source.width), S16(source.height)};
        // The blur sees the cropped source alone, so pixels outside the frame have no influence on
        // the cell's borders. Column 0 skips this whole block and keeps the source sharpness.
        const Picture blurred = ReferenceBlur(source, all, column == 1 ? 4 : 8, nullptr);
        for (std::size_t i = 0; i < out.bytes.size(); ++i) {
            const int o = source.bytes[i];
            const int b = blurred.bytes[i];
            // The weights 76 and 24 differ by 52, so a flat area keeps its value. With o = 100 and
            // b = 90 the sum is 7600 - 2160 = 5440, and 5440 / 52 truncates to 104. The clamp
            // catches overshoot at strong edges, where the result can fall below 0 or pass 255.
            out.bytes[i] = o == b ? static_cast<std::uint8_t>(o)
                                  : static_cast<std::uint8_t>(std::clamp((76 * o - 24 * b) / 52, 0, 255));
        }
    }
    // Tone comes after sharpening. The order matters because the unsharp result is clamped and the
    // table need not be linear, so swapping the two would give other bytes.
    return Toned(out, row, fourChannel);
}

// Copies r out of p with the right and bottom edges excluded, as Width() and Height() count them.
// Bytes are appended row by row, pixel by pixel, channel by channel, the order the byte-wise
// comparisons rely on. r has to lie inside p, since nothing is clipped here.
Picture Crop(const Picture& p, const Rect16& r)
{
    Picture out;
    out.width = r.Width();
    out.height = r.Height();
    out.channels = p.channels;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int k = 0; k < p.channels; ++k)
                out.bytes.push_back(p.at(x, y, k));
    return out;
}

// Reads one cell back through VariationGridCellPixels. The cell index is 0 to 8 and is used on the
// array unchecked, and channels has to match the grid's image for the sizes to agree.
Picture CellPicture(const RectListImage& grid, int cell, int channels)
{
    const Rect16& r = grid.cells[static_cast<std::size_t>(cell)];
    Picture p;
    p.width = r.Width();
    p.height = r.Height();
    p.channels = channels;
    // The buffer gets its full size first, because VariationGridCellPixels fills what it is given
    // and refuses one that is too small.
    p.bytes.assign(static_cast<std::size_t>(p.width) * p.height * channels, 0);
    EXPECT_EQ(VariationGridCellPixels(grid, cell, p.bytes), kStatusOk);
    return p;
}

// Shared set-up for tests that touch the image store. The blur, edit, tone, print, device and UI
// modules keep state outside the fixture, so it is reset around each test to stop one test's
// settings from reaching the next.
class VariationsTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        BlurResetForTests();
        EditResetForTests();
        ToneCurvesReset();
        ImgBufInstallStorageHooks();
    }
    void TearDown() override
    {
        // The grid holds an image in the store, so it is released while the base fixture is still
        // set up; EffectsTest::TearDown comes last. Tests that built no grid pass through here
        // too.
        VariationGridFree(grid_);
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        // Replacing the whole layer drops a print hook a test may have left behind, even when a
        // failed assertion ended that test early.
        DevicesLayer() = {};
        PrintJobReset();
        PrintOptionsReset();
        UiReset();
        ToneCurvesReset();
        EditResetForTests();
        BlurResetForTests();
        EffectsTest::TearDown();
    }

    // Gives r a fresh journal and returns r so the call can wrap MakePatterned. The record holds a
    // plain pointer; the fixture owns the journal and deletes it in TearDown. r is written through
    // here, so it must not be null.
    ImageRecord* WithJournal(ImageRecord* r)
    {
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        journals_.push_back(j);
        return r;
    }

    // One grid serves the whole test. Building over it replaces the earlier grid, and TearDown
    // frees whatever is left.
    RectListImage grid_;
    std::vector<Journal*> journals_;
};

TEST_F(VariationsTest, TheGridImageLaysNineCellsOutTwoPixelsApart)
{
    // A source of 100 x 80 makes a grid of 310 x 250, the centre cell at
    // x 106..206, y 86..166.
    ImageRecord* r = MakePatterned(Kind::kRgb, 130, 100);
    // The three cells take 3 x 100 of the 310 pixels. The other 10 are a margin of 4 on the left,
    // two gaps of 2 and a margin of 2 on the right; the height works the same way, 3 x 80 + 10 =
    // 250.
    ASSERT_NE(r, nullptr);
    // A resolution is set so that the grid can be seen to take it over from the source image.
    r->resolutionX = r->resolutionY = 150;
    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{10, 12, 110, 92}), kStatusOk);
    ASSERT_TRUE(grid_.built);
    EXPECT_EQ(grid_.record.width, 310);
    EXPECT_EQ(grid_.record.height, 250);
    EXPECT_EQ(grid_.record.buffers[0].width, 310);
    EXPECT_EQ(grid_.record.buffers[0].height, 250);
    EXPECT_EQ(grid_.record.buffers[0].depth, 24);
    EXPECT_EQ(grid_.record.resolutionX, 150);
    // The grid is a bare image: it has no journal to record into and no active selection.
    EXPECT_EQ(grid_.record.journal, nullptr);
    EXPECT_EQ(grid_.record.selectionActive, 0);
    EXPECT_EQ(grid_.cells[4], (Rect16{106, 86, 206, 166}));
    // A cell's left edge is 4 + column x 102 and its top 4 + row x 82, so cell 8 starts at (208,
    // 168).
    EXPECT_EQ(grid_.cells[0], (Rect16{4, 4, 104, 84}));
    EXPECT_EQ(grid_.cells[8], (Rect16{208, 168, 308, 248}));
    // The source stays in the coordinates of the original image, while the cells are in those of
    // the grid.
    EXPECT_EQ(grid_.source, (Rect16{10, 12, 110, 92}));
    for (int i = 0; i < kVariationCells; ++i)
        EXPECT_EQ(grid_.cells[static_cast<std::size_t>(i)], VariationCellRect(100, 80, i)) << i;
}

TEST_F(VariationsTest, EveryCellIsTheSourceSharpenedByItsColumnAndTonedByItsRow)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
        ImageRecord* r = MakePatterned(kind, 90, 70, 5);
        ASSERT_NE(r, nullptr);
        // A frame of 41 x 33 away from the image's corner: odd sizes and an offset would show up a
        // mistake in row length or origin.
        const Rect16 source{20, 15, 61, 48};
        // The whole image is read before the grid is built, so the check at the end of the loop
        // can show that building left it untouched.
        const Picture whole = Read(r->buffers[0]);
        const Picture part = Crop(whole, source);
        ASSERT_EQ(VariationGrid(grid_, *r, source), kStatusOk) << KindName(kind);
        for (int cell = 0; cell < kVariationCells; ++cell) {
            const Picture got = CellPicture(grid_, cell, part.channels);
            const Picture want = ExpectedCell(part, cell, kind == Kind::kInk);
            EXPECT_TRUE(got.bytes == want.bytes) << KindName(kind) << " cell " << cell << ": " << Diff(got, want);
        }
        // Cell 6 (column 0, row 2) is the source itself; the others differ from it.
        EXPECT_TRUE(CellPicture(grid_, 6, part.channels).bytes == part.bytes) << KindName(kind);
        // Cell 6 is left out of this list because it alone combines column 0 with row 2. The
        // others have sharpening, tone or both, and the pattern has enough contrast for that to
        // change at least one byte.
        for (int cell : {0, 1, 2, 3, 4, 5, 7, 8})
            EXPECT_FALSE(CellPicture(grid_, cell, part.channels).bytes == part.bytes) << KindName(kind) << cell;
        // The image itself is left as it was.
        EXPECT_TRUE(Read(r->buffers[0]).bytes == whole.bytes) << KindName(kind);
        VariationGridFree(grid_);
    }
}

TEST_F(VariationsTest, TheLighterRowsRaiseLightDataAndLowerInk)
{
    // The first argument is the row: 0 is the strong tone, 1 the mild one, 2 none. The second
    // picks the four-channel table, where lighter means less ink, so its middle value falls
    // instead of rising.
    const ByteTable rgbStrong = VariationToneTable(0, false);
    const ByteTable rgbMild = VariationToneTable(1, false);
    const ByteTable ink = VariationToneTable(0, true);
    const ByteTable none = VariationToneTable(2, false);
    EXPECT_GT(rgbStrong[128], rgbMild[128]);
    EXPECT_GT(rgbMild[128], 128);
    EXPECT_LT(ink[128], 128);
    // The end points stay fixed, so pure black and pure white survive the toning.
    for (int i : {0, 255}) {
        EXPECT_EQ(rgbStrong[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(ink[static_cast<std::size_t>(i)], i);
    }
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(none[static_cast<std::size_t>(i)], i);
    // The same tables the store's tone table gives, which stays unbuilt.
    EXPECT_EQ(ToneLutTable(), nullptr);
    // These two calls come after the null check because StoreToneTable builds the store's table
    // itself. Row 0 is level 3 there.
    EXPECT_EQ(rgbStrong, StoreToneTable(3, false));
    EXPECT_EQ(ink, StoreToneTable(3, true));
}

TEST_F(VariationsTest, FreeingDeletesTheGridAndASecondBuildIsFresh)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 40, 30, 3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{0, 0, 20, 20}), kStatusOk);
    // The handle is remembered before the free so that the store can be asked about the deleted
    // image afterwards; a negative answer means it is gone.
    const TmmHandle first = grid_.record.buffers[0].storeHandle;
    // Cell 2 has radius 8 and the strong tone, so comparing it later covers both steps of a
    // rebuild.
    const Picture firstCell = CellPicture(grid_, 2, 1);
    VariationGridFree(grid_);
    EXPECT_FALSE(grid_.built);
    EXPECT_LT(TmmSelectPlane(first), 0) << "the grid image is deleted";
    // Free twice is harmless.
    VariationGridFree(grid_);

    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{0, 0, 20, 20}), kStatusOk);
    EXPECT_TRUE(CellPicture(grid_, 2, 1).bytes == firstCell.bytes);
    // Building again over a built grid replaces it.
    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{5, 5, 30, 25}), kStatusOk);
    // The new source is 25 pixels wide, which gives 85. A width of 70 would mean the grid of the
    // 20-pixel source was still there.
    EXPECT_EQ(grid_.record.width, 3 * 25 + 10);
    // Cell 6 is the plain source, so it can be compared with the new frame directly without a
    // reference blur.
    EXPECT_TRUE(CellPicture(grid_, 6, 1).bytes == Crop(Read(r->buffers[0]), Rect16{5, 5, 30, 25}).bytes);
}

TEST_F(VariationsTest, TheSourceIsClippedToTheImageAndBadImagesAreRefused)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 30, 20);
    ASSERT_NE(r, nullptr);
    // Clipping to the 30 x 20 image moves the left edge from -5 to 0, the right from 50 to 30 and
    // the bottom from 40 to 20. A 30 x 10 source remains, and the grid is sized from that.
    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{-5, 10, 50, 40}), kStatusOk);
    EXPECT_EQ(grid_.source, (Rect16{0, 10, 30, 20}));
    EXPECT_EQ(grid_.record.width, 3 * 30 + 10);
    EXPECT_EQ(grid_.record.height, 3 * 10 + 10);
    VariationGridFree(grid_);

    // The frame starts at x = 40, past the width of 30, so clipping leaves nothing. That is
    // reported as kStatusNoMemory, not as kStatusUnsupported, which the image types below get.
    EXPECT_EQ(VariationGrid(grid_, *r, Rect16{40, 0, 60, 10}), kStatusNoMemory) << "nothing of the image is framed";
    EXPECT_FALSE(grid_.built);

    ImageRecord* indexed = MakeImage(8, kImageTypeIndexed, 20, 20);
    ASSERT_NE(indexed, nullptr);
    made_.push_back(indexed);
    EXPECT_EQ(VariationGrid(grid_, *indexed, Rect16{0, 0, 10, 10}), kStatusUnsupported);
    EXPECT_FALSE(grid_.built);
    ImageRecord* bitmap = MakeImage(1, kImageTypeBitmap, 20, 20);
    ASSERT_NE(bitmap, nullptr);
    made_.push_back(bitmap);
    EXPECT_EQ(VariationGrid(grid_, *bitmap, Rect16{0, 0, 10, 10}), kStatusUnsupported);

    // An RGB cell of 4 x 4 needs 48 bytes; this buffer has 3.
    std::vector<std::uint8_t> small(3);
    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{0, 0, 4, 4}), kStatusOk);
    EXPECT_EQ(VariationGridCellPixels(grid_, 0, small), kStatusUnsupported) << "a buffer too small is refused";
    EXPECT_EQ(VariationGridCellPixels(grid_, 9, small), kStatusUnsupported);
}

// The chosen variation on the whole image: one version, one journal entry of
// the column and row, a replay that gives the same pixels, and undo.
TEST_F(VariationsTest, ApplyingACellIsOneRecordedStepThatReplaysAndUndoes)
{
    // ReplayOperation further down depends on this wiring, so it is done before the first case.
    WireEffectReplay();
    struct Case {
        Kind kind;
        int cell;
    };
    // The cases separate the two steps: cell 2 sharpens and tones, cell 3 tones without
    // sharpening, and cells 7 and 8 sharpen with radius 4 and 8 without toning.
    for (const Case c : {Case{Kind::kRgb, 2}, Case{Kind::kGrey, 3}, Case{Kind::kInk, 7}, Case{Kind::kRgb, 8}}) {
        ImageRecord* r = WithJournal(MakePatterned(c.kind, 70, 50, 9));
        // Made with the same arguments as r, so both start from the same pixels. VariationApply is
        // not run on it; it changes through the replay alone.
        ImageRecord* copy = MakePatterned(c.kind, 70, 50, 9);
        ASSERT_TRUE(r && copy);
        // Cleared so that the 1 expected below can come only from VariationApply.
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        const int column = c.cell % 3;
        const int row = c.cell / 3;
        ASSERT_EQ(VariationApply(r, CodeOf(c.kind), c.cell), kStatusOk);
        const Picture after = Read(r->buffers[0]);
        // The expected result is built from the two steps in the order the cells use: the unsharp
        // reference for the column, then the row's table.
        const Picture sharpened = column == 0 ? before : ReferenceUnsharp(before, 50, column == 1 ? 4 : 8, 0);
        const Picture want = Toned(sharpened, row, c.kind == Kind::kInk);
        EXPECT_TRUE(after.bytes == want.bytes) << KindName(c.kind) << c.cell << ": " << Diff(after, want);
        EXPECT_EQ(r->modified, 1);
        ASSERT_EQ(r->journal->Count(), 1);
        const JournalEntry* e = r->journal->Last();
        EXPECT_EQ(e->category, kJournalFilter);
        EXPECT_EQ(e->subOperation, 12);
        // The payload is copied into a vector both to compare it and to hand the same bytes to the
        // replay.
        const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
        // Column and row each take two bytes, low byte first. Cell 7 is stored as 1, 0, 2, 0.
        EXPECT_EQ(payload, (std::vector<std::byte>{std::byte(column), std::byte{0}, std::byte(row), std::byte{0}}));

        ASSERT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation, payload), kStatusOk);
        EXPECT_TRUE(Read(copy->buffers[0]).bytes == after.bytes) << KindName(c.kind) << c.cell;

        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << "one undo step gives the image back";
        // After the undo, this step has to bring the applied pixels back exactly, which shows the
        // later version was kept.
        ASSERT_EQ(UndoStepVersion(r, &changed, 5041), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == after.bytes);
    }
    EXPECT_EQ(Journal::EntryName(kJournalFilter, 12), "Journal::Filter::Variation");
}

// The cell that keeps sharpness and tone as they are changes no pixel: it
// makes no version, no journal entry and does not mark the image changed.
TEST_F(VariationsTest, TheCellThatKeepsEverythingAsItIsMakesNoStep)
{
    for (const Kind kind : {Kind::kRgb, Kind::kGrey, Kind::kInk}) {
        ImageRecord* r = WithJournal(MakePatterned(kind, 70, 50, 9));
        ASSERT_TRUE(r);
        r->modified = 0;
        const Picture before = Read(r->buffers[0]);
        // A new version would give the buffer another store handle, so the handle is compared as
        // well as the pixels: equal pixels alone would not rule out a needless undo step.
        const TmmHandle handle = r->buffers[0].storeHandle;
        // Column 0 keeps the sharpness and row 2 keeps the tone. The call still returns kStatusOk,
        // so a caller cannot tell from the status that nothing was changed.
        ASSERT_EQ(VariationApply(r, CodeOf(kind), VariationCellIndex(0, 2)), kStatusOk);
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << KindName(kind);
        EXPECT_EQ(r->buffers[0].storeHandle, handle) << KindName(kind) << ": no new version";
        EXPECT_EQ(r->modified, 0) << KindName(kind);
        EXPECT_EQ(r->journal->Count(), 0) << KindName(kind);
    }
}

TEST_F(VariationsTest, AVariationChangesOnlyTheSelectedPart)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 60, 40, 4);
    ASSERT_NE(r, nullptr);
    // One byte per pixel, row by row; 255 marks the right half, x from 30 to 59, as selected.
    std::vector<std::uint8_t> mask(60 * 40, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 60; ++x)
            mask[static_cast<std::size_t>(y) * 60 + x] = 255;
    Select(r, mask);
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(VariationApply(r, kChannelCodeRgb, 1), kStatusOk);
    const Picture after = Read(r->buffers[0]);
    // The mask goes into the reference too, so pixels beside the edge at x = 30 are compared under
    // the same selection. Toned covers the whole picture, which does no harm because the left half
    // of this result is not looked at.
    const Picture full = Toned(ReferenceUnsharp(before, 50, 4, 0, &mask), 0, false);
    int changedOutside = 0;
    int wrongInside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            for (int k = 0; k < 3; ++k) {
                // The left half must equal the original and the right half the reference.
                // Mismatches are counted, so a failure gives one number instead of thousands of
                // messages.
                if (x < 30)
                    changedOutside += after.at(x, y, k) != before.at(x, y, k);
                else
                    wrongInside += after.at(x, y, k) != full.at(x, y, k);
            }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(wrongInside, 0);
}

TEST_F(VariationsTest, AVariationBlockOutOfRangeIsRefusedAndLeavesNoVersion)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 20, 20));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // Taken before the refused calls, so that a version left behind by a half-done effect would
    // show as a change.
    const int undo = UndoCanUndo(r);
    // Column and row each have to be 0 to 2. The blocks try one too large for each, and a negative
    // column.
    for (auto block : {VariationBlock(3, 0), VariationBlock(0, 3), VariationBlock(-1, 1)})
        EXPECT_EQ(RunEffect(r, kChannelCodeOne, false, false, kEffectVariation, block), kKernelRefused);
    // Two bytes cannot hold both values, as a block is four bytes long; it has to be refused on
    // its length.
    const std::array<std::byte, 2> shortBlock{};
    EXPECT_EQ(RunEffect(r, kChannelCodeOne, false, false, kEffectVariation, shortBlock), kKernelRefused);
    // Cells run from 0 to 8 here, so 9 is the first one past the end.
    EXPECT_EQ(VariationApply(r, kChannelCodeOne, 9), kKernelRefused);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(UndoCanUndo(r), undo);
    EXPECT_EQ(r->journal->Count(), 0);
}

// The sheet goes to the printer as one page of the grid image, without a
// chosen variation; a cancelled print dialog prints nothing.
TEST_F(VariationsTest, PrintingTheSheetPrintsTheGridImageWithoutAChoice)
{
    UiInit(0, "Retouch", "/tmp");
    ImageRecord* r = MakePatterned(Kind::kRgb, 50, 40, 6);
    ASSERT_NE(r, nullptr);
    r->resolutionX = r->resolutionY = 100;
    // The source is 20 x 10, so the sheet is 3 x 20 + 10 = 70 by 3 x 10 + 10 = 40.
    ASSERT_EQ(VariationGrid(grid_, *r, Rect16{5, 5, 25, 15}), kStatusOk);
    ASSERT_EQ(grid_.record.width, 70);
    ASSERT_EQ(grid_.record.height, 40);
    const Picture sheet = Read(grid_.record.buffers[0]);

    // A page of 4 x 5 inches at 100 dpi. The sizes in millimetres agree with it: 102 and 127 are
    // about 4 and 5 inches.
    PrintDeviceCaps caps;
    caps.dpiX = caps.dpiY = 100;
    caps.pageWidth = 400;
    caps.pageHeight = 500;
    caps.sizeMmX = 102;
    caps.sizeMmY = 127;
    // Shared, so the recorded pages can still be read after the job has destroyed the device it
    // was given.
    auto device = std::make_shared<RasterPrintDevice>(caps);
    bool cancel = false;
    int dialogs = 0;
    // Stands in for the print dialog. It captures cancel, dialogs and device by reference, so it
    // must be unhooked before this test returns.
    DevicesLayer().print.chooseDevice = [&](const ImageRecord* image) -> std::unique_ptr<PrintDevice> {
        ++dialogs;
        EXPECT_EQ(image, &grid_.record);
        if (cancel)
            return nullptr;
        // The job owns what it is given: hand it a device of its own that
        // records into the shared one's pages.
        struct Forward final : PrintDevice {
            std::shared_ptr<RasterPrintDevice> to;
            PrintDeviceCaps Caps() const override { return to->Caps(); }
            bool SetAbortProc(PrintAbortProc p) override { return to->SetAbortProc(std::move(p)); }
            int StartDoc(std::string_view n) override { return to->StartDoc(n); }
            int StartPage() override { return to->StartPage(); }
            int EndPage() override { return to->EndPage(); }
            int EndDoc() override { return to->EndDoc(); }
            int AbortDoc() override { return to->AbortDoc(); }
            int StretchDib(const PrintRect& d, const DibView& p) override { return to->StretchDib(d, p); }
            void Rectangle(const PrintRect& rr, std::optional<PrintRgb> f, std::optional<PrintRgb> o) override
            {
                to->Rectangle(rr, f, o);
            }
            void SelectFont(std::string_view f, int h, int w) override { to->SelectFont(f, h, w); }
            int TextWidth(std::string_view t) override { return to->TextWidth(t); }
            void TextOut(int x, int y, std::string_view t) override { to->TextOut(x, y, t); }
            void FillMask(const PrintRect& d, std::span<const std::uint8_t> c, PrintRgb k) override
            {
                to->FillMask(d, c, k);
            }
        };
        auto f = std::make_unique<Forward>();
        f->to = device;
        // The hook also does the dialog's part of the set-up: it reads the device's capabilities
        // and works out the print size before handing the device over.
        PrintQueryCaps(*f);
        PrintComputeSize(image);
        return f;
    };

    PrintOptionRecord* options = PrintOptionsGet();
    // Values that differ from the expected ones are put in first, so the checks below show that
    // printing the sheet really resets them: tone and variation to 0, after_output_kind to 1.
    options->tone_correction = 1;
    options->variation_column = 2;
    options->variation_row_code = 1;
    options->after_output_kind = 7;
    ASSERT_EQ(VariationGridPrint(grid_), kStatusOk);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(options->tone_correction, 0);
    EXPECT_EQ(options->variation_column, 0);
    EXPECT_EQ(options->variation_row_code, 0);
    EXPECT_EQ(options->after_output_kind, 1);
    ASSERT_EQ(device->pages.size(), 1u);
    // 70 x 40 pixels at 100 dpi on a 100 dpi page of 400 x 500: one dot a
    // pixel, centred.
    const RasterPrintDevice::Page& page = device->pages[0];
    // Centring puts the sheet at x = (400 - 70) / 2 = 165 and y = (500 - 40) / 2 = 230.
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x) {
            // A page pixel is packed with the first channel in the highest of its three bytes, so
            // the sheet's three bytes are packed the same way before comparing.
            const std::uint32_t want = static_cast<std::uint32_t>(sheet.at(x, y, 0)) << 16 |
                                       static_cast<std::uint32_t>(sheet.at(x, y, 1)) << 8 | sheet.at(x, y, 2);
            wrong += page.At(165 + x, 230 + y) != want;
        }
    EXPECT_EQ(wrong, 0);

    // On the second run the dialog is still shown, so the count rises to 2, but the null device
    // ends the print with -1 and the page count stays at 1.
    cancel = true;
    EXPECT_EQ(VariationGridPrint(grid_), Status{-1});
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(device->pages.size(), 1u);
    DevicesLayer().print.chooseDevice = nullptr;
}

// ---- The picker's geometry and choices ----

TEST(VariationPickerTest, TheFrameCoversOneInchOfTheImageInThePreview)
{
    // 300 x 200 at 72 dpi in a 128 x 128 item: the area 128 x 85 moved down by
    // 21, a frame of side 30 at (49, 27) in the area, the source (114, 63, 184, 133).
    const Rect16 item{10, 20, 138, 148};
    // The scale is 128 / 300, so the height is 85 (85.3 cut down) and the side 72 x 128 / 300 = 30
    // (30.7 cut down). Half the spare room gives the offsets: (128 - 85) / 2 = 21, (128 - 30) / 2
    // = 49 and (85 - 30) / 2 = 27.
    const VariationsFrameLayout l = VariationsLayout(300, 200, 72, item);
    EXPECT_EQ(l.area, (Rect16{10, 41, 138, 126}));
    EXPECT_EQ(l.frame, (Rect16{10 + 49, 41 + 27, 10 + 79, 41 + 57}));
    // Position and size are scaled apart and each cut down: 49 x 300 / 128 = 114 and 30 x 300 /
    // 128 = 70, so the right edge is 184. Scaling the frame's right edge, 79, would give 185.
    EXPECT_EQ(VariationsSourceRect(l.frame, l.area, 300, 200), (Rect16{114, 63, 184, 133}));

    struct Case {
        int width, height, resolution;
        Rect16 area, frame;
    };
    // In the first case 128 x 128 / 400 gives a side of 40, but the area is 32 wide, so the side
    // becomes 32. In the second, 128 x 128 / 1000 gives 16. The third would be 409 and is held to
    // the area's height of 96.
    const Case cases[] = {
        // Tall: the height fills the item, the width is centred.
        {100, 400, 200, {48, 0, 80, 128}, {48, 48, 80, 80}},
        // More than 128 dpi frames 128 pixels; the frame is never wider than the area.
        {1000, 500, 300, {0, 32, 128, 96}, {56, 56, 72, 72}},
        {40, 30, 300, {0, 16, 128, 112}, {16, 16, 112, 112}},
        // No resolution: framed as at 72 dpi.
        {300, 200, 0, {0, 21, 128, 106}, {49, 48, 79, 78}},
    };
    for (const Case& c : cases) {
        const VariationsFrameLayout got = VariationsLayout(c.width, c.height, c.resolution, Rect16{0, 0, 128, 128});
        EXPECT_EQ(got.area, c.area) << c.width << "x" << c.height << "@" << c.resolution;
        EXPECT_EQ(got.frame, c.frame) << c.width << "x" << c.height << "@" << c.resolution;
    }
    // The source never passes the image's edge.
    EXPECT_EQ(VariationsSourceRect(Rect16{110, 70, 140, 106}, Rect16{0, 21, 128, 106}, 300, 200),
              (Rect16{257, 115, 300, 199}));
}

TEST(VariationPickerTest, ThePreviewItemBecomesACentredSquare)
{
    // The item is 132 x 130, so the 128 square moves in by 2 across and by 1 down. An item smaller
    // than 128 is returned as it is, and so is the first preview item.
    EXPECT_EQ(VariationsPreviewItem(Rect16{9, 10, 141, 140}), (Rect16{11, 11, 139, 139}));
    EXPECT_EQ(VariationsPreviewItem(Rect16{0, 0, 100, 90}), (Rect16{0, 0, 100, 90}));
    EXPECT_EQ(VariationsPreviewItem(kVariationsFirstPreviewItem), kVariationsFirstPreviewItem);
}

TEST(VariationPickerTest, ADraggedFrameStaysInTheAreaAndKeepsItsGrabOffset)
{
    // Clamping moves the frame and keeps its size. The caller goes on dragging the unclamped
    // rectangle, which is what keeps the grab offset.
    const Rect16 area{10, 20, 110, 90};
    // Pushed past the left edge it touches it; the base stays where the
    // pointer took it.
    const Rect16 base{-5, 40, 25, 70};
    // The left edge goes from -5 to 10, and the right edge moves by the same 15, from 25 to 40.
    EXPECT_EQ(VariationsClampFrame(base, area), (Rect16{10, 40, 40, 70}));
    // Moving back right by 10 still leaves the base left of the edge.
    EXPECT_EQ(VariationsClampFrame(Rect16{5, 40, 35, 70}, area), (Rect16{10, 40, 40, 70}));
    EXPECT_EQ(VariationsClampFrame(Rect16{15, 40, 45, 70}, area), (Rect16{15, 40, 45, 70}));
    // Each edge in turn.
    EXPECT_EQ(VariationsClampFrame(Rect16{50, 0, 80, 30}, area), (Rect16{50, 20, 80, 50}));
    // The bottom edge passes 90 by 20, so the whole frame goes up by 20.
    EXPECT_EQ(VariationsClampFrame(Rect16{50, 80, 80, 110}, area), (Rect16{50, 60, 80, 90}));
    EXPECT_EQ(VariationsClampFrame(Rect16{100, 30, 130, 60}, area), (Rect16{80, 30, 110, 60}));
}

TEST(VariationPickerTest, CellsAreCentredSixtyEightApartAndHitAsSixtyFourSquareBoxes)
{
    // The array is indexed from 0 and holds the top left corner of each cell; cells[5] is column
    // 2, row 1, at 110 + 2 x 68 and 20 + 68.
    const auto cells = VariationsPlaceCells(Rect16{100, 10, 320, 230});
    // 3 x 68 - 4 = 200 of 220: 10 from each side.
    EXPECT_EQ(cells[0], (Point16{110, 20}));
    EXPECT_EQ(cells[1], (Point16{178, 20}));
    EXPECT_EQ(cells[5], (Point16{246, 88}));
    EXPECT_EQ(cells[8], (Point16{246, 156}));
    struct Hit {
        Point16 at;
        int cell;
    };
    // A box is 64 wide with its far edges excluded: the first one covers x 110 to 173, 174 falls
    // in the gap of 4, and 178 starts the second. Hits are numbered from 1 to 9, and -1 means
    // none.
    const Hit hits[] = {{{110, 20}, 1}, {{173, 83}, 1}, {{174, 20}, -1}, {{178, 20}, 2}, {{250, 219}, 9},
                        {{250, 220}, -1}, {{109, 20}, -1}, {{180, 90}, 5}};
    for (const Hit& h : hits)
        EXPECT_EQ(VariationsHitTest(cells, h.at), h.cell) << h.at.x << "," << h.at.y;
    // An item too small puts the cells at its corner, never before the origin.
    const auto tight = VariationsPlaceCells(Rect16{0, 0, 100, 100});
    // Centring 200 in 100 would give -50, which is held at 0.
    EXPECT_EQ(tight[0], (Point16{0, 0}));
}

TEST(VariationPickerTest, ThePrintRecordKeepsTheChosenCell)
{
    PrintOptionRecord r;
    r.variation_row_code = 1;
    r.variation_column = 2;
    // Row code 1 is the middle row, so the cell is 3 x 1 + 2 + 1 = 6. Cells are counted from 1
    // here, unlike the 0-based cells of the grid image.
    EXPECT_EQ(VariationsStartCell(r), 6);
    // Cell 7 is the unchanged picture, column 0 and row code 0, yet storing it still turns
    // tone_correction on.
    VariationsStoreChoice(r, 7);
    EXPECT_EQ(r.variation_column, 0);
    EXPECT_EQ(r.variation_row_code, 0);
    EXPECT_EQ(r.tone_correction, 1);
    struct Case {
        int cell;
        std::int16_t column, code;
    };
    // The rows from top to bottom are stored as the codes 3, 1 and 0, not as 0, 1 and 2; 3 and 1
    // are the tone levels of those rows. Cell 7 is missing because it was checked above.
    const Case cases[] = {{1, 0, 3}, {2, 1, 3}, {3, 2, 3}, {4, 0, 1}, {5, 1, 1}, {6, 2, 1}, {8, 1, 0}, {9, 2, 0}};
    for (const Case& c : cases) {
        PrintOptionRecord s;
        VariationsStoreChoice(s, c.cell);
        EXPECT_EQ(s.variation_column, c.column) << c.cell;
        EXPECT_EQ(s.variation_row_code, c.code) << c.cell;
        // Reading the record back has to give the cell that was stored, so the two functions must
        // change together.
        EXPECT_EQ(VariationsStartCell(s), c.cell);
    }
    // Any other row code reads as the last row; a column out of range is kept in it.
    r.variation_row_code = 7;
    // Code 7 falls back to the last row and column 9 to the last column, giving 3 x 2 + 2 + 1 = 9.
    r.variation_column = 9;
    EXPECT_EQ(VariationsStartCell(r), 9);
}

}  // namespace

}  // namespace variations_test
