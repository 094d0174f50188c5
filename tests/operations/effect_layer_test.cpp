// The effect layer: filter commands become effects with their blocks, effects
// run inside an undo version with progress and cancel, a failure or cancel
// leaves the image and the journal untouched, success records the entry that
// replays the effect.

#include <array>
#include <cstring>
#include <string>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "tests/operations/effects_fixture.h"

namespace effect_layer_test {

namespace {

// Takes ints so that expected payloads can be written as plain numbers; the cast keeps the low
// byte of each. A 16-bit word is given low byte first, so the word 125 is {125, 0}.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> out;
    for (int b : v)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Copies the payload out, so the result stays valid whatever happens to the journal later. The
// entry is dereferenced unchecked, so callers first make sure that the journal holds one; a length
// of 0 gives an empty vector.
std::vector<std::uint8_t> PayloadOf(const JournalEntry* e)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(e->Payload());
    return std::vector<std::uint8_t>(p, p + e->length);
}

// Kernels of other modules, faked: they remember what they were given.
struct FakeKernels {
    int calls = 0;
    std::int16_t id = 0;
    std::vector<std::uint8_t> block;
    // What the next kernel call returns. Tests change it to steer the layer down its failure and
    // cancel paths.
    Status answer = kStatusOk;
};
// Global because the kernel is registered as a plain function and has no other way to report back.
// SetUp puts it back to its defaults before each test.
FakeKernels fake;

// Stands in for a kernel and writes no pixels itself, even when it answers kStatusOk. Tests that
// compare pixels after a successful run therefore use effects other than the two it is registered
// for.
Status FakeKernel(FilterContext* c, EffectBlock block)
{
    ++fake.calls;
    fake.id = c->effectId;
    const auto* p = reinterpret_cast<const std::uint8_t*>(block.data());
    // A copy is taken because the block is only a view of the caller's bytes, while the test looks
    // at them after the command has returned.
    fake.block.assign(p, p + block.size());
    return fake.answer;
}

int repaints = 0;
void CountRepaint(ImageRecord*) { ++repaints; }

class EffectLayerTest : public EffectsTest {
protected:
    void SetUp() override
    {
        // The base set-up resets the effect layer, so the ports and the fake kernels have to be
        // installed after it.
        EffectsTest::SetUp();
        fake = FakeKernels{};
        repaints = 0;
        EffectPorts& h = OperationsLayer().effect;
        h = {};
        h.repaintImage = &CountRepaint;
        // Only these two effects are faked. Mosaic, solid fill, add noise and tile rotate keep
        // their own routines, and the tests below check what those do to the pixels.
        EffectRegisterKernel(kEffectMatrix, &FakeKernel);
        EffectRegisterKernel(kEffectSobel, &FakeKernel);
    }
    void TearDown() override
    {
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        EffectsTest::TearDown();
    }

    // An image with a journal of its own that records.
    ImageRecord* WithJournal(ImageRecord* r)
    {
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        // The fixture keeps ownership and deletes the journal in TearDown; the record merely
        // points to it. The same record is returned so that the call can be wrapped around
        // MakePatterned.
        journals_.push_back(j);
        return r;
    }

    std::vector<Journal*> journals_;
};

// One filter command and the journal entry it must leave. The entry's parameter is not listed,
// because it is derived from the kind through CodeOf.
struct CommandCase {
    const char* name;
    Kind kind;
    std::int16_t operation;
    std::uint16_t category;
    std::uint16_t subOperation;
    std::vector<std::uint8_t> payload;
};

TEST_F(EffectLayerTest, FilterCommandsRecordTheirEffectAndBlock)
{
    // These options must be set before the commands run, since the fill commands build their
    // blocks from them: 250, 240, 230 and 1, 2, 3 come back in the RGB fill payloads. The grey
    // fill uses the separate grey value instead, 200 written three times.
    const std::uint8_t fore[4] = {1, 2, 3, 0}, back[4] = {250, 240, 230, 0};
    OptionsSetForeColor(std::span<const std::uint8_t, 4>(fore, 4));
    OptionsSetBackColor(std::span<const std::uint8_t, 4>(back, 4));
    OptionsSetBackGray(200);
    const std::vector<CommandCase> cases = {
        {"sharpen light", Kind::kRgb, 5130, 2, 1,
         Bytes({3, 0, 0, 0, 16, 0, 1, 0, 1, 0, 1, 0, 1, 0, 8, 0, 1, 0, 1, 0, 1, 0, 1, 0})},
        {"sharpen ring", Kind::kRgb, 5131, 2, 1,
         Bytes({3, 0, 0, 0, 8, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0})},
        {"sharpen more", Kind::kRgb, 5132, 2, 1,
         Bytes({3, 0, 0, 0, 16, 0, 255, 255, 255, 255, 255, 255, 255, 255, 24, 0, 255, 255, 255, 255, 255, 255, 255, 255})},
        {"sharpen edges", Kind::kRgb, 5133, 2, 1,
         Bytes({3, 0, 0, 0, 8, 0, 255, 255, 255, 255, 255, 255, 255, 255, 16, 0, 255, 255, 255, 255, 255, 255, 255, 255})},
        {"edges light", Kind::kRgb, 5141, 2, 2, Bytes({8, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        {"edges strong", Kind::kRgb, 5142, 2, 2, Bytes({8, 0, 8, 0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        {"antique", Kind::kRgb, 5134, 2, 8, {}},
        {"fill background rgb", Kind::kRgb, 5171, 2, 11, Bytes({3, 0, 250, 240, 230, 0})},
        {"fill foreground rgb", Kind::kRgb, 5170, 2, 11, Bytes({3, 0, 1, 2, 3, 0})},
        {"cut fill grey", Kind::kGrey, 5045, 2, 11, Bytes({1, 0, 200, 200, 200, 0})},
    };
    for (const CommandCase& c : cases) {
        // Each case gets a new image with an empty journal, so a count of exactly one shows that
        // the command recorded once and that Last is its entry.
        ImageRecord* r = WithJournal(MakePatterned(c.kind, 40, 30));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ApplyFilterCommand(r, CodeOf(c.kind), c.operation), kStatusOk) << c.name;
        ASSERT_EQ(r->journal->Count(), 1) << c.name;
        const JournalEntry* e = r->journal->Last();
        EXPECT_EQ(e->parameter, static_cast<std::int16_t>(CodeOf(c.kind))) << c.name;
        EXPECT_EQ(e->category, c.category) << c.name;
        EXPECT_EQ(e->subOperation, c.subOperation) << c.name;
        EXPECT_EQ(PayloadOf(e), c.payload) << c.name;
        EXPECT_EQ(r->modified, 1) << c.name;
    }
    // The presets reach their kernels with the block as recorded.
    EXPECT_EQ(fake.id, kEffectSobel);
    // The fake still holds the data of "edges strong", not of the last case: antique and the fills
    // run later in the list but never reach the fake. Reordering the cases can change what is
    // expected here.
    EXPECT_EQ(fake.block, Bytes({8, 0, 8, 0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// No journal is attached here, so this also shows that a command succeeds without one.
TEST_F(EffectLayerTest, FillCommandsPaintThePlaneColour)
{
    OptionsSetBackGray(200);
    ImageRecord* r = MakePatterned(Kind::kGrey, 70, 66);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpFillBackground), kStatusOk);
    const Picture got = Read(r->buffers[0]);
    // Every byte must be the grey option, so a fill that missed a part of the image would fail
    // here.
    EXPECT_TRUE(std::all_of(got.bytes.begin(), got.bytes.end(), [](std::uint8_t v) { return v == 200; }));
    // One repaint for the whole command, however many tiles it was run in.
    EXPECT_EQ(repaints, 1);
}

// These commands answer kStatusOk just as a finished effect does, so the status cannot tell the
// two apart. The empty journal, the missing undo version and the unchanged pixels are what show
// that nothing ran.
TEST_F(EffectLayerTest, CommandsWithoutAnEffectDoNothing)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 30, 20));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    for (std::int16_t op : {5145, 5172, 5173, 5000, 5143, 5144, 5136})
        EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, op), kStatusOk) << op;
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(r), 0);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

TEST_F(EffectLayerTest, ADialogsOkRunsItsEffectOnThePendingImageWithTheSizeAsEntered)
{
    // The mosaic dialog answers 125; on a 150 x 100 image that is a block of 10.
    EffectPorts& h = OperationsLayer().effect;
    // The fake dialog calls onOk before it returns, so the effect has already finished when
    // ApplyFilterCommand comes back. The routine gets only an id and a block; the image is the one
    // the command left pending.
    h.optionDialogs243Run = [](int kind, EffectOkRoutine onOk) -> Status {
        EXPECT_EQ(kind, kDialogMosaic);
        return onOk(kEffectMosaic, EffectWordBlock(125));
    };
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 150, 100));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpMosaicDialog), kStatusOk);
    ASSERT_EQ(r->journal->Count(), 1);
    EXPECT_EQ(r->journal->Last()->category, kJournalFilter);
    EXPECT_EQ(r->journal->Last()->subOperation, 4);
    // The entry keeps the 125 that was entered and not the block size of 10 it became, so that a
    // replay can scale it afresh for an image of another size.
    EXPECT_EQ(PayloadOf(r->journal->Last()), Bytes({125, 0}));
    const Picture got = Read(r->buffers[0]);
    // Block (10..20, 0..10) holds one value, the mean of the block.
    unsigned sum = 0;
    // The block covers 10 x 10 pixels, hence the division by 100 below. Integer division drops the
    // remainder, so the expected mean is rounded down.
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            sum += before.at(x, y, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            ASSERT_EQ(got.at(x, y, 0), sum / 100) << x << "," << y;
}

TEST_F(EffectLayerTest, CancelMidRunLeavesTheImageTheJournalAndTheUndoChainAsTheyWere)
{
    FakeProgressSink progress;
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 300, 260));
    ASSERT_NE(r, nullptr);
    r->modified = 0;
    const Picture before = Read(r->buffers[0]);
    const TmmHandle version = r->buffers[0].storeHandle;
    // The noise state serves as a witness: if it has moved after the cancel, the kernel really
    // ran, and the unchanged image is due to the rollback and not to an effect that never started.
    const std::uint16_t noiseBefore = AddNoiseState();
    // Some tiles have been written when the user cancels.
    progress.cancelAfterTests(3);
    // ApplyEffectAndRecord takes no image, so a command on the wanted image has to come first.
    // Operation 0 starts no effect of its own.
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, 0), kStatusOk);  // sets the pending target
    EXPECT_EQ(ApplyEffectAndRecord(kEffectAddNoise, EffectWordBlock(32)), kKernelCancelled);
    EXPECT_NE(AddNoiseState(), noiseBefore) << "the run had begun";
    // The same handle means that the buffer is back on its earlier version, which equal pixels
    // alone would not prove.
    EXPECT_EQ(r->buffers[0].storeHandle, version);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(r->modified, 0);
    EXPECT_EQ(UndoCanRedo(r), 0) << "the abandoned version is freed";
    EXPECT_EQ(UndoCanUndo(r), 0);
    EXPECT_EQ(repaints, 0);
    EXPECT_TRUE(messages_.shown.empty()) << "a cancel shows nothing";
    // A run that stops between tiles must still hand back the regions it had taken.
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // The progress display is closed exactly once, also when the run ends early.
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
}

// Covers three ways to fail: a kernel that returns an error, an effect that refuses the image's
// channel code, and an effect without a kernel. The checks at the end hold for all three together,
// since they work on one image.
TEST_F(EffectLayerTest, AFailingKernelRollsBackAndRecordsNothing)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 50, 40));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // The kernel's own error code must come back to the caller unchanged.
    fake.answer = -7001;
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpSharpenLight), -7001);
    // Antique refuses a grey image; an effect with no kernel registered is refused.
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpAntique), kKernelRefused);
    EffectRegisterKernel(kEffectMatrix, nullptr);
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpSharpenLight), kKernelRefused);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(r), 0);
    // Redo is checked as well as undo, because a version that was rolled back but not freed could
    // still be reached by stepping forward.
    EXPECT_EQ(UndoCanRedo(r), 0);
    EXPECT_EQ(repaints, 0);
}

// Refused and cancelled are positive answers: none of them may be recorded,
// mark the image modified, leave a version behind or show anything.
TEST_F(EffectLayerTest, AQuietlyStoppedKernelIsNeverTakenForSuccess)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 50, 40));
    ASSERT_NE(r, nullptr);
    r->modified = 0;
    const Picture before = Read(r->buffers[0]);
    const TmmHandle version = r->buffers[0].storeHandle;
    // A caller that tested only for negative codes would take these four for success. They run on
    // the same image, so anything left behind by one answer also fails the checks of those after
    // it.
    for (const Status quiet : {kKernelRefused, kTileLoopCancelled, kKernelCancelled, kStatusCancelled}) {
        fake.answer = quiet;
        EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpSharpenLight), quiet);
        EXPECT_EQ(r->buffers[0].storeHandle, version) << quiet;
        EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes) << quiet;
        EXPECT_EQ(r->journal->Count(), 0) << quiet;
        EXPECT_EQ(r->modified, 0) << quiet;
        EXPECT_EQ(UndoCanUndo(r), 0) << quiet;
        EXPECT_EQ(UndoCanRedo(r), 0) << quiet;
    }
    EXPECT_EQ(repaints, 0);
    EXPECT_TRUE(messages_.shown.empty());
    // The same fake answering done is recorded: the loop above proves something.
    fake.answer = kStatusOk;
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, kOpSharpenLight), kStatusOk);
    EXPECT_EQ(r->journal->Count(), 1);
    // The field was set to 0 above and stayed 0 through the loop, so the 1 can only come from this
    // last run.
    EXPECT_EQ(r->modified, 1);
}

TEST_F(EffectLayerTest, UndoRestoresThePixelsAndRedoReappliesThem)
{
    ImageRecord* r = MakePatterned(Kind::kInk, 90, 80);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    // Runs the effect directly, without a command, a pending image or a journal; the undo version
    // is made all the same.
    ASSERT_EQ(RunEffect(r, kChannelCodeInk, false, true, kEffectTileRotate, EffectWordBlock(125)), kStatusOk);
    const Picture after = Read(r->buffers[0]);
    // Guards the checks below: if the effect changed nothing, the comparisons after undo and redo
    // would hold without either of them doing any work.
    ASSERT_FALSE(after.bytes == before.bytes);
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    // Steps forward again, so the pixels must match the picture saved right after the effect byte
    // for byte.
    ASSERT_EQ(UndoStepVersion(r, &changed, 5041), kStatusOk);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == after.bytes);
}

TEST_F(EffectLayerTest, AJournalEntryReplaysTheEffectScaledToTheOtherImage)
{
    // ReplayOperation reaches the effect layer through function pointers that SetUp does not
    // install.
    WireEffectReplay();
    // Recorded on a 150 x 100 image (block 10), replayed on 520 x 300 (block 12).
    ImageRecord* small = WithJournal(MakePatterned(Kind::kGrey, 150, 100));
    // Another seed gives the large image its own pattern, and only the small image was ever made
    // pending. The replay must take its target from its argument.
    ImageRecord* large = MakePatterned(Kind::kGrey, 520, 300, 9);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(ApplyFilterCommand(small, kChannelCodeOne, 0), kStatusOk);
    ASSERT_EQ(ApplyEffectAndRecord(kEffectMosaic, EffectWordBlock(125)), kStatusOk);
    const JournalEntry* e = small->journal->Last();
    ASSERT_NE(e, nullptr);
    const Picture before = Read(large->buffers[0]);
    ASSERT_EQ(ReplayOperation(large, e->parameter, e->category, e->subOperation, std::span(e->Payload(), e->length)),
              kStatusOk);
    const Picture got = Read(large->buffers[0]);
    // Tiles of 72 hold six blocks of 12 across.
    for (int bx : {0, 12, 60, 72, 504}) {
        // The starts cover the first block, the last one in a tile (60), the first one in the next
        // tile (72) and the start of the eighth tile (504 = 7 * 72). The largest end is 504 + 12 =
        // 516, below the width of 520, so each block here is full with 144 pixels.
        const int bx1 = std::min(bx + 12, 520);
        unsigned sum = 0, n = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = bx; x < bx1; ++x, ++n)
                sum += before.at(x, y, 0);
        for (int y = 0; y < 12; ++y)
            for (int x = bx; x < bx1; ++x)
                ASSERT_EQ(got.at(x, y, 0), sum / n) << x << "," << y;
    }
    // The replay opens an undo version on the image it is applied to.
    EXPECT_EQ(UndoCanUndo(large), 1);

    // A replayed tone entry on an RGB image.
    ImageRecord* rgb = WithJournal(MakePatterned(Kind::kRgb, 40, 40));
    // Both images use the default seed and start with equal pixels, so equal pixels at the end
    // mean that the replay did the same as the original call.
    ImageRecord* copy = MakePatterned(Kind::kRgb, 40, 40);
    // The size is 2 + 3 * 256 = 770: a leading word and one table of 256 bytes for each channel.
    std::vector<std::uint8_t> payload(770);
    payload[0] = 3;
    // The tables differ by one step, so a mix-up of channels would show. The cast wraps: entry 0
    // is 255 in the first table, 256 becomes 0 in the second and 257 becomes 1 in the third.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 256; ++i)
            payload[2 + 256 * t + i] = static_cast<std::uint8_t>(255 - i + t);
    ASSERT_EQ(ApplyAdjustTable(rgb, kChannelCodeRgb, std::as_bytes(std::span(payload))), kStatusOk);
    const JournalEntry* tone = rgb->journal->Last();
    EXPECT_EQ(tone->category, kJournalAdjust);
    EXPECT_EQ(tone->length, 770);
    EXPECT_EQ(PayloadOf(tone), payload);
    ASSERT_EQ(ReplayOperation(copy, tone->parameter, tone->category, tone->subOperation, std::span(tone->Payload(), tone->length)),
              kStatusOk);
    EXPECT_TRUE(Read(copy->buffers[0]).bytes == Read(rgb->buffers[0]).bytes);
}

TEST_F(EffectLayerTest, ScaledSizesAreAtLeastOne)
{
    // Mosaic 3 on a small image scales to 0, runs as 1 and so changes nothing,
    // though it is recorded as entered.
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 60, 40));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeRgb, 0), kStatusOk);
    ASSERT_EQ(ApplyEffectAndRecord(kEffectMosaic, EffectWordBlock(3)), kStatusOk);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    // The recorded value is the 3 that was entered, neither the 0 it scales to nor the 1 it ran
    // with.
    EXPECT_EQ(PayloadOf(r->journal->Last()), Bytes({3, 0}));
}

TEST_F(EffectLayerTest, AnEffectOnTheMaskPlaneWorksOnTheWholeBuffer)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 120, 80);
    ASSERT_NE(r, nullptr);
    const Picture colours = Read(r->buffers[0]);
    // The working rectangle is a part of the image; the mask plane ignores it.
    r->buffers[0].bounds = {10, 10, 30, 30};
    // The plane starts at 255 everywhere. A fill with 0 that kept to the 20 x 20 working rectangle
    // would leave 9200 of the 9600 bytes at 255 and fail the check below.
    Select(r, std::vector<std::uint8_t>(120 * 80, 255));
    ASSERT_EQ(RunEffect(r, kChannelCodeMask, false, true, kEffectSolidFill, SolidFillBlock(kSolidFillOne, 0)), kStatusOk);
    // Plane 7 is the one that Select wrote the mask to.
    EXPECT_EQ(PlaneBytes(r->buffers[0], 7), std::vector<std::uint8_t>(120 * 80, 0));
    EXPECT_TRUE(Read(r->buffers[0]).bytes == colours.bytes);
    EXPECT_EQ(repaints, 1);
}

TEST_F(EffectLayerTest, ASelectionLimitsTheEffectThroughItsWeights)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 100, 70);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> mask = SoftMask(100, 70);
    Select(r, mask);
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(RunEffect(r, kChannelCodeRgb, false, false, kEffectSolidFill, SolidFillBlock(kSolidFillThree, 0x00FF00)),
              kStatusOk);
    Picture filled = before;
    // Channels are interleaved, so i % 3 == 1 picks the middle one, the only channel that is 255
    // in 0x00FF00.
    for (std::size_t i = 0; i < filled.bytes.size(); ++i)
        filled.bytes[i] = i % 3 == 1 ? 255 : 0;
    const Picture want = Blend(before, filled, &mask);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    // With a width of 100 the mask is 0 for x below 25 and 255 from x = 50 on, so x = 0 and x = 99
    // lie well inside the two hard parts.
    EXPECT_EQ(got.at(0, 0, 0), before.at(0, 0, 0)) << "unselected pixels stay";
    EXPECT_EQ(got.at(99, 0, 1), 255) << "fully selected pixels change";
}

TEST_F(EffectLayerTest, ToneTablesOnAnIndexedImageRewriteOnlyThePalette)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 30, 20);
    ASSERT_NE(r, nullptr);
    // The image is made as grey, with one byte per pixel, and then relabelled. The type is held
    // both in the record and in the buffer, so both are changed.
    r->imageType = kImageTypeIndexed;
    r->buffers[0].imageType = kImageTypeIndexed;
    r->colourCount = 3;
    const std::uint8_t palette[3][3] = {{0, 10, 20}, {100, 110, 120}, {255, 128, 1}};
    std::memcpy(r->palette, palette, sizeof palette);
    r->palette[3][0] = 77;  // past the colour count
    const Picture before = Read(r->buffers[0]);
    EffectPorts& h = OperationsLayer().effect;
    // A fixed serial number lets the test see that the changed palette is given a new number,
    // which is stored in paletteValue.
    h.nextSerialNumber = []() -> std::int16_t { return 4321; };
    std::vector<std::uint8_t> payload(258);
    payload[0] = 1;
    // The table inverts: palette value 10 becomes 245, 128 becomes 127 and 1 becomes 254.
    for (int i = 0; i < 256; ++i)
        payload[2 + i] = static_cast<std::uint8_t>(255 - i);
    ASSERT_EQ(RunEffect(r, 1, false, true, kEffectTables, std::as_bytes(std::span(payload))), kStatusOk);
    const std::uint8_t want[3][3] = {{255, 245, 235}, {155, 145, 135}, {0, 127, 254}};
    EXPECT_EQ(std::memcmp(r->palette, want, sizeof want), 0);
    EXPECT_EQ(r->palette[3][0], 77);
    EXPECT_EQ(r->paletteValue, 4321);
    // The pixels are indexes into the palette. Mapping them through the table as well would make
    // them point at other entries.
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

TEST_F(EffectLayerTest, IdsWithoutARoutineAnswerZeroAndKeepTheirVersion)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kGrey, 30, 20));
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    for (std::int16_t id : {17, 18, 19, 20, 21, 45}) {
        // The pending target is set again for each id.
        EXPECT_EQ(ApplyFilterCommand(r, kChannelCodeOne, 0), kStatusOk);
        EXPECT_EQ(ApplyEffectAndRecord(id, {}), kStatusOk) << id;
    }
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    // Although no pixel changes, the answer is kStatusOk, so the run counts as done and its undo
    // version stays.
    EXPECT_EQ(UndoCanUndo(r), 1);
    // Only the fills have a journal record.
    ASSERT_EQ(r->journal->Count(), 2);
    EXPECT_EQ(r->journal->First()->category, kJournalFill);
    // The block was empty and the entry is still 18 bytes long: the length comes from the effect's
    // journal record, not from the block passed in.
    EXPECT_EQ(r->journal->First()->length, 18);
    EXPECT_EQ(r->journal->Last()->length, 20);
}

TEST_F(EffectLayerTest, JournalRecordsFollowTheirTable)
{
    // One effect id with a block and the record it must map to. The expected values are written as
    // numbers, so a changed constant would be noticed here.
    struct Row {
        std::int16_t id;
        std::vector<std::uint8_t> block;
        std::uint16_t category;
        std::uint16_t subOperation;
        std::uint16_t length;
    };
    std::vector<std::uint8_t> five(56, 0);
    five[0] = 5;
    std::vector<std::uint8_t> chroma(262, 0);
    chroma[0] = 32;
    std::vector<std::uint8_t> four(1026, 0);
    four[0] = 4;
    // Id 4 is listed twice, and its length follows the block: 262 for one and 1026 for the other.
    // Rows of three zeros expect an empty record, which ids 30 and 40 get even though they are
    // given a block.
    const std::vector<Row> rows = {
        {1, five, 2, 1, 56},       {4, chroma, 1, 1, 262},     {4, four, 1, 1, 1026},   {5, Bytes({9, 0}), 2, 4, 2},
        {6, Bytes({9, 0}), 2, 7, 2}, {7, Bytes({9, 0}), 2, 6, 2}, {10, Bytes({16, 0}), 2, 5, 2},
        {11, Bytes({1, 2, 3, 4}), 3, 1, 4}, {12, Bytes({1, 2, 3, 4}), 3, 2, 4}, {13, Bytes({4, 0}), 2, 9, 2},
        {14, Bytes({50, 0, 4, 0, 0, 0}), 2, 10, 6}, {15, {}, 3, 4, 0}, {23, {}, 10, 1, 0}, {27, {}, 10, 5, 0},
        {16, {}, 0, 0, 0}, {22, {}, 0, 0, 0}, {30, Bytes({4, 0}), 0, 0, 0}, {40, Bytes({4, 0}), 0, 0, 0},
        {44, Bytes({1, 0, 2, 0}), 2, 12, 4},
    };
    for (const Row& row : rows) {
        const EffectJournalRecord r = EffectJournalRecordFor(row.id, std::as_bytes(std::span(row.block)));
        EXPECT_EQ(r.category, row.category) << row.id;
        EXPECT_EQ(r.subOperation, row.subOperation) << row.id;
        EXPECT_EQ(r.length, row.length) << row.id;
    }
    // The entry's name, as the journal shows it.
    EXPECT_EQ(Journal::EntryName(kJournalFilter, 4), "Journal::Filter::Mosaic");
}

TEST_F(EffectLayerTest, AShortBlockIsRecordedWithZerosAfterIt)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 20, 20));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> amount = Bytes({50, 0});
    // Two bytes go in and six are recorded, as the length for this effect is fixed. The missing
    // words read as 0 on replay.
    EXPECT_EQ(JournalRecordEffect(r, kChannelCodeRgb, kEffectUnsharpMask, std::as_bytes(std::span(amount))), kStatusOk);
    EXPECT_EQ(PayloadOf(r->journal->Last()), Bytes({50, 0, 0, 0, 0, 0}));
    r->journal->StopRecording();
    // With recording stopped the call still answers kStatusOk, so only the count shows that no
    // entry was added.
    EXPECT_EQ(JournalRecordEffect(r, kChannelCodeRgb, kEffectAntique, {}), kStatusOk);
    EXPECT_EQ(r->journal->Count(), 1);
}

TEST_F(EffectLayerTest, PlaneModeAndColourFollowTheImage)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 10, 10);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SelectionPlaneMode(r, 0x187), kChannelCodeRgb);
    EXPECT_EQ(SelectionPlaneMode(r, kChannelCodeMask), kChannelCodeMask);
    r->currentPlane = kPlaneFloating;
    for (std::int16_t depth : {32, 24, 8}) {
        // While the floating plane is current, the mode follows the depth of buffers[1] and not
        // the code passed in: 32 gives 143, 24 gives 135 and 8 gives 129.
        r->buffers[1].depth = depth;
        EXPECT_EQ(SelectionPlaneMode(r, kChannelCodeOne), depth == 32 ? 143 : depth == 24 ? 135 : 129);
    }
    r->currentPlane = kPlaneImage;
    const std::uint8_t fore[4] = {1, 2, 3, 9}, ink[4] = {5, 6, 7, 8};
    OptionsSetForeColor(std::span<const std::uint8_t, 4>(fore, 4));
    OptionsSetForeHsb(std::span<const std::uint8_t, 4>(ink, 4));
    OptionsSetForeGray(44);
    // The first byte goes lowest: {1, 2, 3} becomes 0x030201, and the fourth byte, 9, is dropped.
    // The ink colour keeps all four bytes, and a grey of 44 (0x2C) is repeated in three.
    EXPECT_EQ(SelectionPlaneColor(r, kChannelCodeRgb, kPlaneColorForeground), 0x030201u);
    EXPECT_EQ(SelectionPlaneColor(r, kChannelCodeInk, kPlaneColorForeground), 0x08070605u);
    EXPECT_EQ(SelectionPlaneColor(r, kChannelCodeOne, kPlaneColorForeground), 0x2C2C2Cu);
}

}  // namespace

}  // namespace effect_layer_test
