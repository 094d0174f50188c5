/*
 * Checks how packed option words become brush records, how activating a tool sets up its brush,
 * and how leaving a tool finishes it. Building fills the tools' records from the options;
 * activating a panel makes a record current and hands it, with the view's pixel format, to a
 * replaceable set-up callback. Finishing goes through the hooks in Paint(), which the tests swap
 * for lambdas that log their calls. Options, records, hooks and the current view outlive a single
 * test, so the fixture restores them and tests clear the view themselves. The last test stands
 * apart and checks the byte layout of a stored brush.
 */
#include "paint/tool_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "paint/brush_setup.h"
#include "paint/ports.h"
#include "paint/tool_panel.h"
#include "core/option_record.h"

namespace tool_manager_test {

namespace {

// Gives each test default options, a reset tool manager and no hooks. A test that needs a hook or
// a set-up callback installs it in its own body.
class ToolManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        ToolManagerResetForTests();
        Paint() = {};
    }
    void TearDown() override
    {
        ToolManagerResetForTests();
        // The hooks capture a test's locals or the fixture by reference, so they are dropped here,
        // before the fixture is destroyed and before another test could call them.
        Paint() = {};
        ResetToolPanelsForTests();
        BrushSetupResetForTests();
        OptionsInitDefaults();
    }
    // Dereferences without a check, so the index must name an existing record: ToolBrushRecord
    // answers null for -1 and for kBrushRecordCount.
    static const BrushParams& Record(int index) { return *ToolBrushRecord(index); }
};

// One row of expected values for a built record. A single size is enough because ExpectRecords
// compares it with both width and height.
struct Expected {
    int record;
    int tipIndex;
    int size;
    int strength;
    int spacing;
    int flowInterval;
    int fadeOut;
    unsigned modeBits;
};

void ExpectRecords(const std::vector<Expected>& table, const char* what)
{
    for (const Expected& e : table) {
        // The trace adds the table's name and the record number to a failure, which would
        // otherwise show only the field that differs.
        SCOPED_TRACE(std::string(what) + ", record " + std::to_string(e.record));
        const BrushParams& b = *ToolBrushRecord(e.record);
        EXPECT_EQ(b.tipIndex, e.tipIndex);
        EXPECT_EQ(b.width, e.size);
        EXPECT_EQ(b.height, e.size);
        EXPECT_EQ(b.strength, e.strength);
        EXPECT_EQ(b.spacing, e.spacing);
        EXPECT_EQ(b.flowInterval, e.flowInterval);
        EXPECT_EQ(b.fadeOut, e.fadeOut);
        EXPECT_EQ(b.modeBits, e.modeBits);
        // Opacity has no column because building sets it to 255 in every record listed, whatever
        // the options hold.
        EXPECT_EQ(b.opacity, 255);
    }
}

TEST_F(ToolManagerTest, TheDefaultWordsGiveTheDefaultBrushes)
{
    ToolManagerInit();
    EXPECT_EQ(CurrentToolKind(), kNoTool);
    ExpectRecords(
        {
            {kBrushRecordEraser, 4, 16, 100, 0, 0, 0, 0},
            {kBrushRecordPencil, 0, 3, 100, 0, 0, 0, 0},
            {kBrushRecordAirbrush, 4, 40, 100, 0, 10, 0, 0},
            {kBrushRecordBrush, 2, 21, 100, 0, 0, 0, 0},
            {kBrushRecordLighten, 0, 11, 100, 0, 0, 0, 0},
            {kBrushRecordDarken, 0, 11, 100, 0, 0, 0, 0},
            {kBrushRecordSmooth, 0, 7, 50, 0, 0, 0, 0},
            {kBrushRecordSharpen, 0, 7, 50, 0, 0, 0, 0},
            // The defaults store stamp mode 1: sampling.
            {kBrushRecordWhiteout, 0, 11, 50, 0, 0, 0, kModeSampledStamp},
            {kBrushRecordSmudge, 2, 21, 50, 0, 0, 0, 0},
            {kBrushRecordClone, 2, 34, 100, 0, 0, 0, 1},
        },
        "defaults");
    // The eraser paints white, so its first three colour bytes are 255, while the brush starts
    // from 0.
    const BrushParams& eraser = Record(kBrushRecordEraser);
    EXPECT_EQ(eraser.colour[0], 255);
    EXPECT_EQ(eraser.colour[1], 255);
    EXPECT_EQ(eraser.colour[2], 255);
    EXPECT_EQ(Record(kBrushRecordBrush).colour[0], 0);
}

TEST_F(ToolManagerTest, EveryFieldIsReadFromItsBits)
{
    OptionRecord& o = *OptionsGet();
    // Each field gets a value of its own, so a wrong shift or mask shows up as a wrong number in
    // the table. The eraser's size is taken in pixels, but the pencil's is a percent: the expected
    // sizes follow v * 25 / 8 rounded down, so 10 gives 31, 12 gives 37, 16 gives 50 and 20 gives
    // 62.
    o.packedBrushA = (20u << 3) | (5u << 11) | (10u << 14);            // eraser 20; pencil tip 5, 10 -> 31
    o.packedBrushB = 12u | (60u << 8) | (1u << 15) | (7u << 16);       // brush 12 -> 37, 60, colorize, fade 7
    o.packedBrushC = 16u | (1u << 8);                                  // airbrush 16 -> 50, spacing 1
    o.airbrushInterval = 33;
    // Smooth takes tip 3, size 9 and strength 40 from the low bits; sharpen's tip 4 starts at bit
    // 18 and its size 13 at bit 21. These sizes are in pixels and are not scaled.
    o.packedBrushD = 3u | (9u << 3) | (40u << 11) | (4u << 18) | (13u << 21);
    // Sharpen's strength 44 continues from the word before. Lighten follows with tip 1, size 15
    // and strength 70, and the top bits hold darken's tip 5, whose size and strength are in the
    // next word.
    o.packedBrushE = 44u | (1u << 7) | (15u << 10) | (70u << 18) | (5u << 25);
    o.packedBrushF = 17u | (80u << 8) | (19u << 18);                   // darken 17, 80; smudge 19 -> 59
    // Smudge's strength 30 comes first, then the whiteout record's tip 3, size 25, stamp mode 0
    // and spacing 12. Mode 0 is why that record is expected to have no mode bits.
    o.packedBrushG = 30u | (3u << 7) | (25u << 10) | (0u << 18) | (12u << 20);
    o.packedBrushH = 20u << 3;                                         // clone 20 -> 62
    ToolBuildBrushRecords();
    ExpectRecords(
        {
            {kBrushRecordEraser, 4, 20, 100, 0, 0, 0, 0},
            {kBrushRecordPencil, 5, 31, 100, 0, 0, 0, 0},
            {kBrushRecordAirbrush, 4, 50, 100, 1, 33, 0, 0},
            {kBrushRecordBrush, 2, 37, 60, 0, 0, 7, kModeColorize},
            {kBrushRecordLighten, 1, 15, 70, 0, 0, 0, 0},
            {kBrushRecordDarken, 5, 17, 80, 0, 0, 0, 0},
            {kBrushRecordSmooth, 3, 9, 40, 0, 0, 0, 0},
            {kBrushRecordSharpen, 4, 13, 44, 0, 0, 0, 0},
            {kBrushRecordWhiteout, 3, 25, 50, 12, 0, 0, 0},
            {kBrushRecordSmudge, 2, 59, 30, 0, 0, 0, 0},
            {kBrushRecordClone, 2, 62, 100, 0, 0, 0, 1},
        },
        "distinct fields");
}

TEST_F(ToolManagerTest, SizesStayWithinTheBrushBuffers)
{
    // 255 in a percent field would be 796 pixels, past the 64 x 64 tip buffer;
    // 0 would be no tip at all.
    OptionRecord& o = *OptionsGet();
    // The eraser field is a pixel size and the pencil field a percent, so the upper limit is
    // checked both with and without the scaling.
    o.packedBrushA = (255u << 3) | (255u << 14);
    o.packedBrushB = 0;
    o.packedBrushD = 255u << 21;
    ToolBuildBrushRecords();
    EXPECT_EQ(Record(kBrushRecordEraser).width, kLargestBrushSide);
    EXPECT_EQ(Record(kBrushRecordPencil).width, kLargestBrushSide);
    EXPECT_EQ(Record(kBrushRecordPencil).height, kLargestBrushSide);
    EXPECT_EQ(Record(kBrushRecordSharpen).width, kLargestBrushSide);
    // The zeroed word gives the brush a size of 0, which is raised to 1 on both sides.
    EXPECT_EQ(Record(kBrushRecordBrush).width, 1);
    EXPECT_EQ(Record(kBrushRecordBrush).height, 1);
}

TEST_F(ToolManagerTest, StampModesAsTheOptionsDialogStoresThem)
{
    const struct {
        std::uint32_t mode;
        std::uint16_t modeBits;
    } cases[] = {{kStampModeStamp, 0}, {kStampModeSampleDefault, kModeSampledStamp},
                 {kStampModeSample, kModeSampledStamp}, {kStampModeTile, 0}};
    for (const auto& c : cases) {
        // Replaces only bits 18 and 19, so the tip and size below them and the spacing above keep
        // their values from case to case. A mode above 3 would spill into the spacing, which
        // starts at bit 20.
        OptionsGet()->packedBrushG = (OptionsGet()->packedBrushG & ~(3u << 18)) | (c.mode << 18);
        ToolBuildBrushRecords();
        EXPECT_EQ(Record(kBrushRecordWhiteout).modeBits, c.modeBits) << "stamp mode " << c.mode;
    }
}

TEST_F(ToolManagerTest, BuildingKeepsTheFieldsThePanelsOwn)
{
    // The values set here differ from what a build writes, so each check below can tell a field
    // that was kept from one that was rewritten. Shape, softness, flags and the fourth colour byte
    // survive, while opacity and mode bits are replaced.
    BrushParams& brush = *ToolBrushRecord(kBrushRecordBrush);
    brush.shape = kBrushShapeDiamond;
    brush.softness = 7;
    brush.flags = kBrushContinuousFlow;
    brush.colour[3] = 9;
    brush.opacity = 10;
    brush.modeBits = kModeKeepLarger;
    BrushParams& spare = *ToolBrushRecord(kBrushRecordSpare);
    spare.width = 5;
    ToolBuildBrushRecords();
    EXPECT_EQ(brush.shape, kBrushShapeDiamond);
    EXPECT_EQ(brush.softness, 7);
    EXPECT_EQ(brush.flags, kBrushContinuousFlow);
    EXPECT_EQ(brush.colour[3], 9);
    EXPECT_EQ(brush.opacity, 255);
    EXPECT_EQ(brush.modeBits, 0);
    EXPECT_EQ(spare.width, 5) << "record 10 belongs to no tool";
    // Valid indexes run from 0 to kBrushRecordCount - 1; both neighbours of that range must answer
    // null.
    EXPECT_EQ(ToolBrushRecord(kBrushRecordCount), nullptr);
    EXPECT_EQ(ToolBrushRecord(-1), nullptr);
}

TEST_F(ToolManagerTest, WhiteoutModeMakesTheEraserAndStampReportWhiteout)
{
    const struct {
        std::int16_t kind;
        int record;
        bool whiteout;
        std::int16_t reported;
    } cases[] = {
        {kToolEraser, kBrushRecordEraser, true, kToolWhiteout},
        {kToolEraser, kBrushRecordEraser, false, kToolEraser},
        {kToolStamp, kBrushRecordWhiteout, true, kToolWhiteout},
        {kToolStamp, kBrushRecordWhiteout, false, kToolStamp},
        // Only the record of the kind itself counts.
        {kToolEraser, kBrushRecordWhiteout, true, kToolEraser},
        {kToolStamp, kBrushRecordEraser, true, kToolStamp},
        {kToolBrush, kBrushRecordEraser, true, kToolBrush},
    };
    for (const auto& c : cases) {
        // Clears the record changed by the case before. Otherwise the whiteout bit that the fifth
        // case puts in kBrushRecordWhiteout would still be there in the sixth, where the stamp
        // must report its own kind.
        ToolManagerResetForTests();
        ToolBrushRecord(c.record)->modeBits = c.whiteout ? kModeWhiteout : 0;
        ToolSetCurrent(c.kind, 0, nullptr);
        EXPECT_EQ(CurrentToolKind(), c.reported) << "kind " << c.kind << " record " << c.record;
    }
}

TEST_F(ToolManagerTest, TheBrushIsSetUpForExactlyThePaintingKinds)
{
    struct Call {
        BrushParams* brush;
        std::int16_t kind, bits, type;
    };
    std::vector<Call> calls;
    // Captures the local vector by reference, so this callback must not be called once the test
    // body has ended.
    ToolSetBrushSetup([&](BrushParams* b, std::int16_t k, std::int16_t bits, std::int16_t type) {
        calls.push_back({b, k, bits, type});
        return Status{-7001};  // a failure changes nothing here
    });
    const std::vector<int> painting = {7, 8, 9, 10, 11, 12, 19, 20, 21, 22, 23, 24, 25, 26, 34, 35, 52};
    // The range runs past both ends of the list, so a negative kind and the kinds between the
    // listed ones are also shown to cause no set-up.
    for (int kind = -1; kind <= 90; ++kind) {
        calls.clear();
        ToolActivatePanel(static_cast<std::int16_t>(kind), 3, kBrushRecordBrush);
        const bool expected = std::find(painting.begin(), painting.end(), kind) != painting.end();
        // An assertion that stops the test is needed here, because the checks below read calls[0],
        // which does not exist when the vector is empty.
        ASSERT_EQ(calls.size(), expected ? 1u : 0u) << "kind " << kind;
        if (expected) {
            EXPECT_EQ(calls[0].brush, ToolBrushRecord(kBrushRecordBrush));
            EXPECT_EQ(calls[0].kind, kind);
            EXPECT_EQ(calls[0].bits, 24) << "no view: the default format";
            EXPECT_EQ(calls[0].type, 3);
        }
    }
    // No tool: nothing.
    calls.clear();
    // Starting the manager selects no tool, so it must not reach the callback that is still
    // installed.
    ToolManagerInit();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ToolManagerTest, TheSetUpGetsTheCurrentViewsFormat)
{
    ImageRecord* image = CreateImageRecord();
    ASSERT_NE(image, nullptr);
    // Eight bits and the grey type both differ from the 24 and 3 used when there is no view, so
    // the values can only have come from this image.
    image->bitsPerPixel = 8;
    image->imageType = kImageTypeGrey;
    ViewContext* view = CreateViewContext(nullptr);
    ASSERT_NE(view, nullptr);
    view->image = image;
    SetCurrentViewContext(view);
    std::int16_t bits = 0, type = 0;
    ToolSetBrushSetup([&](BrushParams*, std::int16_t, std::int16_t b, std::int16_t t) {
        bits = b;
        type = t;
        return kStatusOk;
    });
    ToolActivatePanel(kToolAirbrush, 12, kBrushRecordAirbrush);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(type, kImageTypeGrey);
    // The whiteout eraser is set up as whiteout.
    ToolBrushRecord(kBrushRecordEraser)->modeBits = kModeWhiteout;
    std::int16_t kind = 0;
    ToolManagerResetForTests();
    ToolSetBrushSetup([&](BrushParams*, std::int16_t k, std::int16_t, std::int16_t) {
        kind = k;
        return kStatusOk;
    });
    ToolBrushRecord(kBrushRecordEraser)->modeBits = kModeWhiteout;
    // The panel passes kToolEraser, but the callback must receive the reported kind, which the
    // mode bit in the eraser's own record turns into kToolWhiteout.
    ToolActivatePanel(kToolEraser, 3, kBrushRecordEraser);
    EXPECT_EQ(kind, kToolWhiteout);
    // The current view is cleared before it is freed, so that no later activation reads a dead
    // view. View and image are then freed separately.
    SetCurrentViewContext(nullptr);
    FreeViewContext(view);
    FreeImageRecord(image);
}

TEST_F(ToolManagerTest, TheBrushIsSetUpByTheEngineUnlessATestReplacesIt)
{
    // The engine's own set-up: the activated record becomes the brush with its tip.
    ToolActivatePanel(kToolBrush, 5, kBrushRecordBrush);
    EXPECT_EQ(BrushCurrent(), ToolBrushRecord(kBrushRecordBrush));
    ASSERT_NE(BrushTipBuffer(), nullptr);
    // Drops the tip made by the first activation; without this the null check on the tip buffer
    // below would find the old tip and say nothing about the replaced set-up.
    BrushSetupResetForTests();

    std::vector<std::string> log;
    ToolSetBrushSetup([&](BrushParams*, std::int16_t, std::int16_t, std::int16_t) {
        log.push_back("setup");
        return kStatusOk;
    });
    ToolActivatePanel(kToolBrush, 5, kBrushRecordBrush);
    EXPECT_EQ(log, (std::vector<std::string>{"setup"}));
    EXPECT_EQ(BrushTipBuffer(), nullptr) << "the replaced set-up made no tip";

    // An empty seam gives the engine's set-up back.
    ToolSetBrushSetup({});
    ToolActivatePanel(kToolAirbrush, 12, kBrushRecordAirbrush);
    // The log still has its one entry, so the second activation went past the old callback, and
    // the current brush shows that the engine's set-up ran instead.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(BrushCurrent(), ToolBrushRecord(kBrushRecordAirbrush));
}

TEST_F(ToolManagerTest, RegisteringThePaintToolsSetsTheSharedWord)
{
    EXPECT_EQ(BrushSharedSetting(), 0);
    int setups = 0;
    ToolSetBrushSetup([&](BrushParams*, std::int16_t, std::int16_t, std::int16_t) {
        ++setups;
        return kStatusOk;
    });
    // The callback is installed before the tools are registered and still counts the activation
    // that follows, so registering must leave it in place.
    PaintToolsStart(nullptr);
    EXPECT_EQ(BrushSharedSetting(), 64);
    ToolActivatePanel(kToolClone, 76, kBrushRecordClone);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(CurrentBrushParams(), ToolBrushRecord(kBrushRecordClone));
    EXPECT_EQ(CurrentToolBitmap(), 76);
}

TEST_F(ToolManagerTest, PressingAButtonOnlyForAnotherKind)
{
    std::vector<std::int16_t> pressed;
    EXPECT_EQ(ToolPressButton(kToolBrush), 0) << "no frame yet";
    Paint().pressToolButton = [&](std::int16_t kind) { pressed.push_back(kind); };
    // The return value is 1 when the hook was called. Pressing does not itself change the current
    // kind; the test does that with ToolSetCurrent, after which the same press answers 0 and the
    // hook is not called.
    EXPECT_EQ(ToolPressButton(kToolBrush), 1);
    ToolSetCurrent(kToolBrush, 5, nullptr);
    EXPECT_EQ(ToolPressButton(kToolBrush), 0);
    EXPECT_EQ(ToolPressButton(2), 1);
    EXPECT_EQ(pressed, (std::vector<std::int16_t>{kToolBrush, 2}));
}

// Replaces the hooks used when a tool is finished with ones that write to a log and clear the flag
// they act on. A test sets the flags, finishes or deactivates, and compares the log, which shows
// both which hooks ran and in what order.
class FinishTest : public ToolManagerTest {
protected:
    void SetUp() override
    {
        ToolManagerTest::SetUp();
        // Selects the brush as a visible effect, so a test can see a reactivation in the current
        // kind as well as in the log.
        Paint().reactivateCurrentBar = [this] {
            log.push_back("reactivate");
            ToolSetCurrent(kToolBrush, 5, nullptr);
        };
        PaintPorts& p = Paint();
        p.shapeToolActive = [this] { return shapeActive; };
        p.shapeToolCancel = [this] {
            log.push_back("shape cancel");
            shapeActive = false;
        };
        p.textEditBoxOpen = [this](ViewContext* v) {
            // Even the question is logged, so an empty log proves that the text hooks were not
            // consulted at all.
            log.push_back("edit box?");
            return v == &view && editBoxOpen;
        };
        p.textEditBoxCommit = [this](ViewContext*) {
            log.push_back("commit");
            // Must be cleared before the nested call: ToolDeactivatePanel asks about the edit box
            // again, and a flag still set would lead to a second commit and on into endless
            // recursion.
            editBoxOpen = false;
            // Committing text deactivates a panel again on its way.
            ToolDeactivatePanel();
        };
        p.textHasSelection = [this](ViewContext*) { return textSelected; };
        p.textDeselect = [this](ViewContext*) {
            log.push_back("deselect");
            textSelected = false;
        };
    }
    ViewContext view{};
    std::vector<std::string> log;
    bool shapeActive = false;
    bool editBoxOpen = false;
    bool textSelected = false;
};

TEST_F(FinishTest, AHandleToolWithoutItsHookFinishesNothing)
{
    // No handle hook is installed, so the tool stays current and the log stays empty: the bar is
    // not reactivated either.
    ToolSetCurrent(kToolHandle30, 0, nullptr);
    ToolFinishCurrent(&view);
    EXPECT_EQ(CurrentToolKind(), kToolHandle30);
    EXPECT_TRUE(log.empty());
}

TEST_F(FinishTest, HandleToolsFinishAndTheBarIsActivatedAgain)
{
    Paint().handleTool29Finish = [this](ViewContext* v) { log.push_back(v == &view ? "29" : "29 wrong view"); };
    Paint().handleTool30Finish = [this](ViewContext*, int code) { log.push_back("30/" + std::to_string(code)); };
    Paint().handleTool31Finish = [this](ViewContext*, int code) { log.push_back("31/" + std::to_string(code)); };
    for (std::int16_t kind : {kToolHandle29, kToolHandle30, kToolHandle31}) {
        log.clear();
        ToolSetCurrent(kind, 0, nullptr);
        ToolFinishCurrent(&view);
        // The hook for kind 29 takes no code and logs only its number. The other two log the code
        // they receive, which must be 0, so kind 30 gives \"30/0\".
        const std::string first = kind == kToolHandle29 ? "29" : std::to_string(kind) + "/0";
        EXPECT_EQ(log, (std::vector<std::string>{first, "reactivate"}));
        EXPECT_EQ(CurrentToolKind(), kToolBrush);
    }
    // Outside a panel switch nothing else is asked: no shape cancel, no text.
    log.clear();
    // All three flags are raised so that any wrong step would leave a trace in the log, and the
    // brush is current because it is not a handle tool.
    shapeActive = editBoxOpen = textSelected = true;
    ToolSetCurrent(kToolBrush, 5, nullptr);
    ToolFinishCurrent(&view);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(CurrentToolKind(), kToolBrush);
}

TEST_F(FinishTest, APanelSwitchCancelsTheShapeAndCommitsTextOnce)
{
    ImageRecord* image = CreateImageRecord();
    ViewContext* current = CreateViewContext(nullptr);
    ASSERT_NE(current, nullptr);
    current->image = image;
    SetCurrentViewContext(current);
    // The participants answer for the fixture's view; use the current one.
    Paint().textEditBoxOpen = [this, current](ViewContext* v) { return v == current && editBoxOpen; };
    shapeActive = editBoxOpen = textSelected = true;
    ToolSetCurrent(80, 21, nullptr);
    // The commit hook deactivates again from inside this call. Each entry must still appear just
    // once, since every hook clears its flag and the inner pass finds the shape already cancelled.
    ToolDeactivatePanel();
    // The cancelled shape counts as finished: no tool, and no reactivation
    // while the panel is being switched.
    EXPECT_EQ(log, (std::vector<std::string>{"shape cancel", "commit", "deselect"}));
    EXPECT_EQ(CurrentToolKind(), kNoTool);

    // Without a view there is no text to commit.
    log.clear();
    // The edit box is marked open again, so the empty log that follows is due to the missing view
    // and not to a lack of text.
    editBoxOpen = true;
    SetCurrentViewContext(nullptr);
    ToolDeactivatePanel();
    EXPECT_TRUE(log.empty());
    FreeViewContext(current);
    FreeImageRecord(image);
}

TEST_F(ToolManagerTest, ToolPanelsReachTheToolManager)
{
    // The panels call the tool manager themselves.
    CToolPanel clone(ToolPanelClass::Clone, kToolClone, 0, {143, 619, 1561}, kBrushRecordClone, 33012, 76,
                     nullptr, nullptr, 20501, nullptr);
    CToolPanel dropper(ToolPanelClass::Dropper, kToolDropper, 0, {613, 624, 1555}, kNoBrushRecord, 33005, 24,
                       nullptr, nullptr, 20537, nullptr);
    // The panel passes on what it was built with: its kind, its record and 76 as the bitmap.
    clone.Activate();
    EXPECT_EQ(CurrentToolKind(), kToolClone);
    EXPECT_EQ(CurrentToolBitmap(), 76);
    EXPECT_EQ(CurrentBrushParams(), ToolBrushRecord(kBrushRecordClone));
    int handle30 = 0;
    Paint().handleTool30Finish = [&](ViewContext*, int) { ++handle30; };
    ToolSetCurrent(kToolHandle30, 0, nullptr);
    // Deactivating finishes whichever tool is current, not the panel's own kind: the clone panel
    // is left while handle tool 30 is active, and that tool's hook runs once.
    clone.Deactivate();
    EXPECT_EQ(handle30, 1);
    EXPECT_EQ(CurrentToolKind(), kNoTool);
    dropper.Activate();
    EXPECT_EQ(CurrentToolKind(), kToolDropper);
    // A panel built with kNoBrushRecord leaves no current brush, so callers of CurrentBrushParams
    // must expect null.
    EXPECT_EQ(CurrentBrushParams(), nullptr);
}

TEST(BrushParamsTest, TheRecordedHeadIsTheFirstFifteenFieldsLittleEndian)
{
    BrushParams b;
    // The order here is the stored order, and the member list further down must match it entry for
    // entry.
    std::int16_t* fields[] = {&b.width,   &b.height,  &b.shape,        &b.tipIndex,     &b.strength,
                              &b.spacing, &b.stampSpacing, &b.flowInterval, &b.blendMode, &b.fadeOut,
                              &b.opacity, &b.softness, &b.scatter,     &b.pickup,       &b.floorPercent};
    for (int i = 0; i < 15; ++i)
        *fields[i] = static_cast<std::int16_t>(0x0102 * (i + 1) - (i == 14 ? 0x7000 : 0));
    b.pickupMix = 77;
    std::array<std::byte, kBrushSettingsBytes> head{};
    BrushParamsStoreHead(b, head);
    for (int i = 0; i < 15; ++i) {
        const auto v = static_cast<std::uint16_t>(*fields[i]);
        EXPECT_EQ(head[2 * i], static_cast<std::byte>(v & 0xFF)) << "field " << i;
        EXPECT_EQ(head[2 * i + 1], static_cast<std::byte>(v >> 8)) << "field " << i;
    }
    BrushParams back;
    // Differs from the 77 in the stored record, so a load that reached past the head would show up
    // in the final check.
    back.pickupMix = 5;
    BrushParamsLoadHead(head, back);
    for (int i = 0; i < 15; ++i) {
        const std::int16_t BrushParams::*members[] = {
            &BrushParams::width,     &BrushParams::height,      &BrushParams::shape,
            &BrushParams::tipIndex,  &BrushParams::strength,    &BrushParams::spacing,
            &BrushParams::stampSpacing, &BrushParams::flowInterval, &BrushParams::blendMode,
            &BrushParams::fadeOut,   &BrushParams::opacity,     &BrushParams::softness,
            &BrushParams::scatter,   &BrushParams::pickup,      &BrushParams::floorPercent};
        EXPECT_EQ(back.*members[i], *fields[i]) << "field " << i;
    }
    EXPECT_EQ(back.pickupMix, 5) << "fields after the head are left alone";
}

}  // namespace

}  // namespace tool_manager_test
