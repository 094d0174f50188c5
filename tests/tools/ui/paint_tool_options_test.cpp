/*
 * Drives the paint tools' options dialogs through their controls and checks what they show and
 * what OK writes back. Each dialog test fills a BrushParams, lets Run open the dialog and play a
 * script of clicks and typed values inside it, then compares the brush, the packed words of the
 * option record and the count of brush rebuilds. The option record, current tool and effect mode
 * are global, so the fixture resets them around each test. Two plain tests check the flow
 * conversion and the choice of template without opening a dialog.
 */
#include "tools/ui/paint_tool_options.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <functional>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "paint/brush_params.h"
#include "paint/effect_brush.h"
#include "paint/tool_manager.h"
#include "platform/dialog_box.h"
#include "platform/qt/pwindow.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "tests/support/program_library.h"
#include "tests/support/test_scope.h"

namespace paint_tool_options_test {

namespace {

// Tool kinds as the dialog code receives them. Kinds 19 and 35 occur only in the template table
// below and are written there as bare numbers.
constexpr std::int16_t kAirbrush = 8;
constexpr std::int16_t kLighten = 9;
constexpr std::int16_t kSmooth = 10;
constexpr std::int16_t kStamp = 11;
constexpr std::int16_t kBrush = 20;
constexpr std::int16_t kDarken = 21;
constexpr std::int16_t kSharpen = 22;
constexpr std::int16_t kKind23 = 23;
constexpr std::int16_t kClone = 24;
constexpr std::int16_t kEffect = 26;
constexpr std::int16_t kEraser = 7;

// Takes bits low to high, both included, and shifts them down to bit 0: Bits(0xC200, 8, 14) gives
// 0x42, which is 66. The range must be narrower than 32 bits, because shifting 1u by 32 is
// undefined.
std::uint32_t Bits(std::uint32_t word, int low, int high) { return (word >> low) & ((1u << (high - low + 1)) - 1u); }

class PaintToolOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        ASSERT_TRUE(ProgramLibrary().isOpen());
        ProgramLibrary().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, "Options Tester", "/tmp");
        DlgInit(&ProgramLibrary(), "Options Tester");
        DlgSetBackgroundMode(0);
        OptionsInitDefaults();
        ToolManagerResetForTests();
        // Stands in for the real brush setup and only counts its calls, so a test can tell whether
        // the dialog asked for a new brush. The callback holds this and must not be called once
        // the fixture is gone.
        ToolSetBrushSetup([this](BrushParams*, std::int16_t, std::int16_t, std::int16_t) {
            ++rebuilds;
            return Status{0};
        });
        PaintToolsStart(nullptr);
        PaintToolOptionsResetForTests();
        EffectBrushSetMode(0);
    }
    void TearDown() override
    {
        // Dialogs still open are closed while the dialog layer and its strings still exist; the
        // deferred deletes, the resets and the removal of the string source come after.
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PaintToolOptionsResetForTests();
        ToolManagerResetForTests();
        EffectBrushSetMode(0);
        DlgReset();
        UiReset();
        ResetWindowsForTests();
        SetStringSource({});
    }

    // Looked up anew on each call, since the handle exists only while a dialog is up and is 0
    // otherwise.
    static DialogHandle H() { return PaintToolOptionsHandle(); }
    static Hwnd Window() { return DlgGetHwnd(H()); }
    static void Click(int id) { SendMsg(Window(), MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED)); }
    // Sets the field and then sends the EN_CHANGE that typing would cause, which is what makes the
    // dialog update the slider paired with it.
    static void Type(int id, int value)
    {
        SetDlgItemInt(Window(), id, value);
        SendMsg(Window(), MakeCommand(static_cast<std::uint32_t>(id), EN_CHANGE));
    }
    // Moves the slider and then reports the move as a scroll message that carries the same
    // position, so the handler finds one value whether it reads the control or the message.
    static void Slide(int id, int position)
    {
        (void)DlgSetSliderPos(H(), id, 0, position);
        Msg m = MakeMsg(MsgKind::HScroll, static_cast<std::uint32_t>(id), TB_THUMBPOSITION);
        m.value = position;
        SendMsg(Window(), m);
    }
    // The button is checked before its click is sent, so a handler that reads the button's state
    // already sees the new choice.
    static void Choose(int id)
    {
        CheckDlgButton(Window(), id, BST_CHECKED);
        Click(id);
    }

    // Runs the dialog with script played once it is up; a script that does
    // not close it leaves it to be closed (as Cancel) afterwards.
    void Run(std::int16_t kind, BrushParams& brush, std::function<void()> script)
    {
        bool up = false;
        // PaintToolOptions does not return until its dialog closes, so the script is queued first
        // and runs from the dialog's own event loop. That is also why up can be captured by
        // reference. The handle is read again after the script because the script may have closed
        // the dialog with OK or Cancel.
        QTimer::singleShot(0, TestScope(), [script, &up] {
            up = H() != 0;
            if (up)
                script();
            if (DialogHandle h = H())
                DlgClose(h);
        });
        // The tool is current, as when the dialog is opened from its panel.
        ToolSetCurrent(kind, 0, &brush);
        PaintToolOptions(kind, &brush);
        EXPECT_TRUE(up) << "the dialog of kind " << kind << " did not open";
    }

    int rebuilds = 0;
};

// The rate shown to the user runs against the stored interval: the shortest interval here, 10, is
// rate 100, and 280 is rate 10. Both ends must survive a trip in each direction.
TEST(PaintToolOptionsMapping, FlowRateAndIntervalConvertBothWays)
{
    EXPECT_EQ(PaintFlowRateOfInterval(10), 100);
    EXPECT_EQ(PaintFlowRateOfInterval(280), 10);
    EXPECT_EQ(PaintFlowIntervalOfRate(10), 280);
    EXPECT_EQ(PaintFlowIntervalOfRate(100), 10);
    // A corrupted interval that would divide by zero shows the fastest rate.
    EXPECT_EQ(PaintFlowRateOfInterval(-21), 100);
}

// A template of 0 means that no dialog opens. The five strength-only kinds lose theirs in
// simplified mode, while the eraser and kind 35 have none in either mode.
TEST(PaintToolOptionsMapping, TemplatesByKindAndTheSimplifiedMode)
{
    struct Row {
        std::int16_t kind;
        std::int16_t normal, simplified;
    } rows[] = {{kAirbrush, 221, 221}, {kBrush, 220, 220}, {19, 310, 310},   {kLighten, 222, 0}, {kDarken, 223, 0},
                {kSmooth, 224, 0},     {kSharpen, 225, 0}, {kKind23, 226, 0}, {kStamp, 227, 227}, {kClone, 311, 311},
                {kEffect, 314, 314},   {kEraser, 0, 0},    {35, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(PaintToolOptionsTemplate(r.kind, 5300), r.normal) << r.kind;
        EXPECT_EQ(PaintToolOptionsTemplate(r.kind, kPaintOptionsSimplified), r.simplified) << r.kind;
    }
}

// Asking DlgGetInt for the first radio of a group returns the id of the radio that is checked,
// which is how the layer mode is read here. The script ends without OK, so Run closes the dialog
// and the brush must come back as it was.
TEST_F(PaintToolOptionsTest, ShowsTheRecordsSettings)
{
    BrushParams b;
    b.strength = 40;
    b.opacity = 128;
    b.modeBits = kModeKeepLarger | kModeKeepSmaller;
    b.fadeOut = 30;
    Run(kBrush, b, [] {
        EXPECT_EQ(DlgGetInt(H(), kPaintOptStrength), 40);
        EXPECT_EQ(DlgGetSliderPos(H(), kPaintOptStrengthSlider, 0), 40);
        // The dialog shows opacity as a percentage of 255: 128 * 100 / 255 is 50.2, shown as 50.
        EXPECT_EQ(DlgGetInt(H(), kPaintOptOpacity), 50);
        // Keep-smaller wins when both bits are set.
        EXPECT_EQ(DlgGetInt(H(), kPaintOptLayerNone), kPaintOptLayerSmaller);
        EXPECT_EQ(DlgGetInt(H(), kPaintOptFade), 30);
        EXPECT_EQ(DlgGetInt(H(), kPaintOptColorize), 0);
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kPaintOptOpacity));
    });
    // Closed without OK: nothing changed.
    EXPECT_EQ(b.modeBits, kModeKeepLarger | kModeKeepSmaller);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(PaintToolOptionsTest, ASliderAndItsEditFollowEachOther)
{
    BrushParams b;
    b.strength = 40;
    b.opacity = 255;
    Run(kBrush, b, [] {
        Slide(kPaintOptStrengthSlider, 70);
        EXPECT_EQ(DlgGetInt(H(), kPaintOptStrength), 70);
        Type(kPaintOptOpacity, 30);
        EXPECT_EQ(DlgGetSliderPos(H(), kPaintOptOpacitySlider, 0), 30);
        Click(IDOK);
    });
    EXPECT_EQ(b.strength, 70);
    // 30 percent of 255 is 76.5, and the fraction is dropped.
    EXPECT_EQ(b.opacity, 76);
}

TEST_F(PaintToolOptionsTest, OpacityPercentBecomesTheRecordsOpacity)
{
    // The percentage is scaled to 255 and truncated: 50 gives 127.5 and is stored as 127, 1 gives
    // 2.55 and is stored as 2. Only 100 reaches the full 255.
    for (auto [percent, opacity] : {std::pair{100, 255}, {50, 127}, {1, 2}}) {
        BrushParams b;
        b.opacity = 10;
        Run(kClone, b, [percent = percent] {
            Type(kPaintOptOpacity, percent);
            Click(IDOK);
        });
        EXPECT_EQ(b.opacity, opacity) << percent;
        EXPECT_EQ(b.modeBits, 1) << "the clone's own bit";
    }
}

TEST_F(PaintToolOptionsTest, LayerModeRadiosSetOnlyTheirBit)
{
    for (auto [radio, bits] : {std::pair{kPaintOptLayerNone, 0}, {kPaintOptLayerSmaller, 32},
                               {kPaintOptLayerLarger, 16}}) {
        BrushParams b;
        // Starting with every bit set shows that OK rebuilds the mode bits from the dialog:
        // whatever the chosen radio does not ask for must be cleared, not carried over.
        b.modeBits = 0xFFFF;
        b.opacity = 255;
        Run(kSmooth, b, [radio = radio] {
            Choose(radio);
            Click(IDOK);
        });
        EXPECT_EQ(b.modeBits, bits) << radio;
    }
}

TEST_F(PaintToolOptionsTest, ColorizeForcesFullOpacityAndPacksTheBrushWord)
{
    BrushParams b;
    b.strength = 50;
    b.opacity = 100;
    // The outer bytes start as ones and the two middle bytes as zeros, so both a lost neighbour
    // bit and a missing field would show.
    OptionsGet()->packedBrushB = 0xFF0000FFu;
    Run(kBrush, b, [] {
        // The 20 percent typed here must not survive: choosing colorize afterwards disables the
        // opacity field, and OK stores 255.
        Type(kPaintOptOpacity, 20);
        Type(kPaintOptFade, 42);
        Type(kPaintOptStrength, 66);
        Choose(kPaintOptColorize);
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kPaintOptOpacity));
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kPaintOptLayerLarger));
        Click(IDOK);
    });
    EXPECT_EQ(b.opacity, 255);
    EXPECT_EQ(b.fadeOut, 42);
    EXPECT_EQ(b.strength, 66);
    EXPECT_EQ(b.modeBits, kModeColorize);
    const std::uint32_t word = OptionsGet()->packedBrushB;
    // Fade 42 is 0x2A in bits 16 to 23; strength 66 is 0x42 in bits 8 to 14, with the colorize
    // flag above it in bit 15. Together with the kept outer bytes the word is 0xFF2AC2FF.
    EXPECT_EQ(Bits(word, 16, 23), 42u);
    EXPECT_EQ(Bits(word, 8, 14), 66u);
    EXPECT_EQ(Bits(word, 15, 15), 1u);
    EXPECT_EQ(word & 0xFF0000FFu, 0xFF0000FFu & ~(0xFFu << 16)) << "bits outside the fields kept";
    EXPECT_EQ(rebuilds, 1);
}

// Each strength-only kind keeps its strength in its own field of the packed
// words; the other bits of the word stay.
TEST_F(PaintToolOptionsTest, StrengthGoesIntoEachKindsPackedField)
{
    struct Row {
        std::int16_t kind;
        std::uint32_t OptionRecord::*word;
        int low, high;
    } rows[] = {{kLighten, &OptionRecord::packedBrushE, 18, 24}, {kDarken, &OptionRecord::packedBrushF, 8, 14},
                {kSmooth, &OptionRecord::packedBrushD, 11, 17},  {kSharpen, &OptionRecord::packedBrushE, 0, 6},
                {kKind23, &OptionRecord::packedBrushG, 0, 6}};
    for (const Row& r : rows) {
        // With all bits set beforehand, code that only ORed the strength in would leave 127 in the
        // seven-bit field instead of 37.
        OptionsGet()->*r.word = 0xFFFFFFFFu;
        BrushParams b;
        b.strength = 10;
        Run(r.kind, b, [] {
            Type(kPaintOptStrength, 37);
            Click(IDOK);
        });
        EXPECT_EQ(b.strength, 37) << r.kind;
        const std::uint32_t w = OptionsGet()->*r.word;
        EXPECT_EQ(Bits(w, r.low, r.high), 37u) << r.kind;
        const std::uint32_t field = ((1u << (r.high - r.low + 1)) - 1u) << r.low;
        // Filling the field with ones again must restore the full word, which proves that no bit
        // outside it was cleared. For lighten the field is bits 18 to 24, and sharpen uses bits 0
        // to 6 of the same word.
        EXPECT_EQ(w | field, 0xFFFFFFFFu) << r.kind;
    }
}

TEST_F(PaintToolOptionsTest, TheAirbrushsFlowRateAndSprayChoice)
{
    BrushParams b;
    b.flowInterval = 280;
    // For the airbrush the spacing is a switch: 1 means continuous spray and 0 means spray only
    // while moving.
    b.stampSpacing = 1;
    b.strength = 50;
    Run(kAirbrush, b, [] {
        EXPECT_EQ(DlgGetInt(H(), kPaintOptFlow), 10);
        EXPECT_EQ(DlgGetInt(H(), kPaintOptContinuous), kPaintOptContinuous);
        Slide(kPaintOptFlowSlider, 100);
        EXPECT_EQ(DlgGetInt(H(), kPaintOptFlow), 100);
        Choose(kPaintOptWhileMoving);
        Click(IDOK);
    });
    EXPECT_EQ(b.flowInterval, 10);
    // The interval goes to the option record as well as to the brush, and both must agree.
    EXPECT_EQ(OptionsGet()->airbrushInterval, 10);
    EXPECT_EQ(b.stampSpacing, 0);
    EXPECT_EQ(Bits(OptionsGet()->packedBrushC, 8, 8), 0u);
}

TEST_F(PaintToolOptionsTest, TheStampModesAndTheirSpacing)
{
    // From tile to stamping: the spacing starts at 10 and is enabled.
    BrushParams b;
    b.stampSpacing = 0;
    b.opacity = 255;
    Run(kStamp, b, [] {
        EXPECT_EQ(DlgGetInt(H(), kPaintOptStampSpacing), kPaintOptStampTile);
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kPaintOptSpacing));
        Choose(kPaintOptStampSpacing);
        EXPECT_EQ(DlgGetInt(H(), kPaintOptSpacing), 10);
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kPaintOptSpacing));
        Type(kPaintOptSpacing, 70);
        Click(IDOK);
    });
    EXPECT_EQ(b.stampSpacing, 70);
    EXPECT_EQ(b.modeBits, 0);
    // The packed field has six bits, so 70 is stored there as 70 - 64 = 6 while the brush itself
    // keeps the full 70.
    EXPECT_EQ(Bits(OptionsGet()->packedBrushG, 20, 25), 70u % 64);
    EXPECT_EQ(Bits(OptionsGet()->packedBrushG, 18, 19), 0u);

    struct Row {
        int radio;
        std::uint16_t modeBits;
        std::uint32_t packedMode;
        std::int16_t spacing;
    } rows[] = {{kPaintOptStampSample, kModeSampledStamp, 2, 0},
                {kPaintOptStampTile, 0, 3, 0},
                {kPaintOptStampWhiteout, kModeWhiteout, 0, 0}};
    for (const Row& r : rows) {
        BrushParams s;
        // Each of these modes works without spacing, so the 12 set here must be gone after OK.
        s.stampSpacing = 12;
        s.opacity = 255;
        Run(kStamp, s, [r] {
            Choose(r.radio);
            Click(IDOK);
        });
        EXPECT_EQ(s.modeBits, r.modeBits) << r.radio;
        EXPECT_EQ(s.stampSpacing, r.spacing) << r.radio;
        EXPECT_EQ(Bits(OptionsGet()->packedBrushG, 18, 19), r.packedMode) << r.radio;
    }
}

TEST_F(PaintToolOptionsTest, TheEffectBrushsRadiosChooseItsEffect)
{
    EffectBrushSetMode(4);
    BrushParams b;
    Run(kEffect, b, [] {
        // The effect radios have consecutive ids, so the checked id less the first one is the
        // effect mode.
        EXPECT_EQ(DlgGetInt(H(), kPaintOptEffectFirst), kPaintOptEffectFirst + 4);
        Choose(kPaintOptEffectFirst + 2);
        Click(IDOK);
    });
    EXPECT_EQ(EffectBrushMode(), 2);
    EXPECT_EQ(b.modeBits, kModeColorize);
    // The brush still carries the colorize bit from the first run, so this one also shows that
    // effect 9 clears it.
    Run(kEffect, b, [] {
        Choose(kPaintOptEffectLast);
        Click(IDOK);
    });
    EXPECT_EQ(EffectBrushMode(), 9);
    EXPECT_EQ(b.modeBits, 0);
}

TEST_F(PaintToolOptionsTest, CancelAndKindsWithoutADialogChangeNothing)
{
    BrushParams b;
    b.strength = 40;
    OptionsGet()->packedBrushE = 0x12345678u;
    Run(kLighten, b, [] {
        Type(kPaintOptStrength, 90);
        Click(IDCANCEL);
    });
    EXPECT_EQ(b.strength, 40);
    EXPECT_EQ(OptionsGet()->packedBrushE, 0x12345678u);
    // Called directly and not through Run, because no dialog opens and no script would ever be
    // played. The call must return at once and leave the handle at 0; the simplified lighten call
    // further down relies on the same.
    PaintToolOptions(kEraser, &b);
    EXPECT_EQ(PaintToolOptionsHandle(), 0u);
    OptionsGet()->paintOptionsMode = kPaintOptionsSimplified;
    PaintToolOptions(kLighten, &b);
    EXPECT_EQ(rebuilds, 0);
    // Simplified: the brush dialog without its strength pair.
    Run(kBrush, b, [] {
        EXPECT_FALSE(IsDlgItemVisible(Window(), kPaintOptStrength));
        EXPECT_TRUE(IsDlgItemVisible(Window(), kPaintOptOpacity));
    });
}

}  // namespace

}  // namespace paint_tool_options_test
