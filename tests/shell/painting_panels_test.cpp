// The painting tools' panels in the real main frame: each control of the
// tool-option bar, set as the user sets it, reaches the brush a stroke
// starts with (or the option record's colour-eraser word), and the stored
// settings come back when the program starts again.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "paint/brush_panel.h"
#include "paint/brush_params.h"
#include "paint/drawing_panels.h"
#include "paint/colour_convert.h"
#include "paint/paint_inks.h"
#include "paint/ports.h"
#include "paint/retouch_panels.h"
#include "paint/selection_tool_settings.h"
#include "paint/tool_manager.h"
#include "paint/view_panels.h"
#include "document/image_record.h"
#include "view/zoom.h"
#include "platform/dialog_box.h"
#include "platform/profile.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_library.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "services/app_services.h"
#include "shell/mode_combo.h"
#include "shell/product_frame.h"
#include "tests/support/fake_sinks.h"

namespace painting_panels_test {

namespace {

// Palette command ids. Choose hands them to ToolByCommand, so they must equal the ids the frame's
// tools are registered under; a wrong one shows up as a failed SetCurrentTool there.
constexpr std::uint32_t kCmdContrast = 33006;
constexpr std::uint32_t kCmdClone = 33012;
constexpr std::uint32_t kCmdSharpen = 33010;
constexpr std::uint32_t kCmdSmooth = 33009;
constexpr std::uint32_t kCmdPen = 33019;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdCharcoal = 33020;
constexpr std::uint32_t kCmdChalk = 33021;
constexpr std::uint32_t kCmdPencil = 33022;
constexpr std::uint32_t kCmdMarker = 33023;
constexpr std::uint32_t kCmdCrayon = 33024;
constexpr std::uint32_t kCmdAirbrush = 33017;
constexpr std::uint32_t kCmdSprayCan = 33018;
constexpr std::uint32_t kCmdEraser = 33015;
constexpr std::uint32_t kCmdSmudge = 33011;
constexpr std::uint32_t kCmdColorEraser = 33016;
constexpr std::uint32_t kCmdWhiteout = 33013;
constexpr std::uint32_t kCmdLine = 33032;
constexpr std::uint32_t kCmdRectangle = 33027;

// Cuts the eraser's one-byte tolerance, 0 to 255, out of the option word; the other bits of the
// word belong to other settings and are dropped here.
std::uint32_t ToleranceOf(std::uint32_t word) { return (word >> kColorEraserToleranceShift) & 0xFF; }

// Drives the real frame against an in-memory profile. A test calls Make, picks a tool with Choose,
// sets controls through the helpers and reads the outcome with Press. The helpers that type, slide
// or pick a shape send no notification; their values take effect when Press or a change of tool
// makes the panel read its controls.
class PaintingPanelsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The option record is shared by the whole process, so it is put back to its defaults
        // before any frame is built; otherwise a value left by one test would appear in the next
        // one's panels.
        InitPlatformQt();
        OptionsInitDefaults();
        // The panels' templates and names come from this library. A failed assertion here makes
        // the test framework skip the test body, so no frame is built without its resources.
        ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
        library.installAsStringSource();
        // The target is looked up when a command is routed, not when the chain is set, so commands
        // reach the new frame after Make has replaced the old one.
        router.SetChain([this] { return std::vector<CommandTarget*>{frame.get()}; });
    }
    void TearDown() override
    {
        // The frame goes first, while the router, library, profile and services it was given still
        // exist.
        frame.reset();
        // Qt carries out deleteLater from an event loop, and none runs between tests. Sending the
        // deferred deletions by hand destroys the leftover widgets now, before the shared state
        // below is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetToolPanelsForTests();
        ResetProductFrameForTests();
        ResetSharedPicturesForTests();
        // The string source installed in SetUp is this fixture's library, which is destroyed with
        // the fixture, so it is uninstalled before that.
        SetStringSource(nullptr);
    }
    // The main frame as the program builds it; a second call is the next run.
    void Make()
    {
        // The old frame is destroyed before the new one is built, as in a real restart. Without
        // this line the assignment below would construct the second frame while the first was
        // still alive. The profile and services are members of the fixture and carry over, which
        // is how stored settings reach the next run.
        frame.reset();
        frame = std::make_unique<CVstlFrame>(&router, &library, &profile, &services);
        ASSERT_TRUE(frame->LoadFrame());
    }
    // A click on the tool in the palette.
    CToolPanel* Choose(std::uint32_t command)
    {
        // Leaving a panel is what makes it keep the values its controls show, so the current one
        // is deactivated before the palette switches. Without it, edits made just before a change
        // of tool would be lost.
        if (CToolPanel* current = frame->GetCurrentTool())
            current->Deactivate();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
        return frame->GetCurrentTool();
    }
    // Looked up afresh at each call, so the helpers keep working on the right bar after Make has
    // built another frame.
    Hwnd Bar() const { return FrameDialogBarPanel(frame->frame(), kToolOptionBarId); }
    void PickPreset(int preset)
    {
        // The selection is changed before the notification goes out, so that the panel finds the
        // new preset in the list when it loads that preset's values into the other controls.
        ComboBoxControl(Bar(), kCtlBrushPresetList).SetCurSel(preset);
        router.Notify(kCtlBrushPresetList, CBN_SELCHANGE);
    }
    // Replaces the field's whole text at once, without the key presses the number-field test uses.
    // Out-of-range numbers such as 600 are therefore limited later, when the panel reads the
    // field.
    void Type(int id, const std::string& text) { SetDlgItemText(Bar(), id, text); }
    void Slide(int id, int position) { RangeControl(Bar(), id).SetPos(position); }
    void PickShape(int entry) { ComboBoxControl(Bar(), kCtlPanelShapeList).SetCurSel(entry); }
    // What a press in an image gets from the current panel.
    BrushParams Press()
    {
        // The softness and spacing set here are the caller's starting values, and the panel writes
        // its own settings over them. A panel that left softness alone would return 3. Calling
        // this has side effects: the panel corrects out-of-range numbers in its edits, and the
        // colour eraser stores its tolerance in the option record.
        BrushParams b;
        b.softness = 3;
        b.spacing = 1;
        if (CToolPanel* panel = frame->GetCurrentTool())
            panel->FillBrushParams(b);
        return b;
    }

    ResourceLibrary library;
    CommandRouter router;
    MemoryProfile profile;
    HVAppServices services;
    // Declared last, so it would also be destroyed first: the frame holds the addresses of the
    // four members above.
    std::unique_ptr<CVstlFrame> frame;
};

// Two tables are indexed by the same list entry: one gives the brush its tip shape, the other
// gives the owner-drawn list its picture. If their order differed, the user would pick one shape
// and paint with another.
TEST_F(PaintingPanelsTest, TheShapeListCarriesTheTipShapesTheOwnerDrawnListDraws)
{
    // Sizes are compared with a fatal check first, since the loop uses one table's length to index
    // both.
    ASSERT_EQ(kBrushShapeOfEntry.size(), kModeComboItemData.size());
    for (std::size_t i = 0; i < kBrushShapeOfEntry.size(); ++i)
        EXPECT_EQ(kBrushShapeOfEntry[i], kModeComboItemData[i]) << i;
    Make();
    Choose(kCmdPaintbrush);
    ComboBoxControl shapes(Bar(), kCtlPanelShapeList);
    ASSERT_EQ(shapes.Count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(shapes.GetItemData(i), kModeComboItemData[static_cast<std::size_t>(i)]);
    // The presets are named from the library, one entry a name.
    ComboBoxControl presets(Bar(), kCtlBrushPresetList);
    // Presets are numbered from 0, so with 11 entries the last one is preset 10, which the
    // fixed-settings test below also uses.
    EXPECT_EQ(presets.Count(), 11);
    EXPECT_EQ(presets.GetCurSel(), 0);
}

// One row per control of the brush panel: set it as the user does, then the
// brush a stroke starts with.
// The panels' number fields (the brush and retouch tools' size and spacing,
// the drawing tools' width and spacing) take digits only: a letter or a sign
// typed there beeps and stays out; backspace is an editing key.
TEST_F(PaintingPanelsTest, NumberFieldsRefuseLettersWithABeep)
{
    Make();
    int beeps = 0;
    SetBeepHandler([&beeps] { ++beeps; });
    // The beeps field counts the refused characters. In "a1-2" the letter and the sign are
    // refused, giving two beeps and the text "12"; in "a1-b." four of the five characters are
    // refused and "1" is left.
    struct Case {
        std::uint32_t tool;
        int field;
        const char* typed;
        const char* kept;
        int beeps;
    };
    const Case cases[] = {
        {kCmdPaintbrush, kCtlPanelSizeEdit, "a1-2", "12", 2},
        {kCmdPaintbrush, kCtlBrushSpacingEdit, "3.5e", "35", 2},
        {kCmdSmudge, kCtlPanelSizeEdit, "+7", "7", 1},
        {kCmdLine, kCtlShapeWidthEdit, "a1-b.", "1", 4},
        {kCmdRectangle, kCtlShapeWidthEdit, "w9", "9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Choose(c.tool);
        // The test needs the Qt widget behind the control, because the filter acts on key presses
        // and setting the text through the dialog call would not produce any.
        const PDialog::Control* control = PDialog::FromHwnd(Bar())->FindControl(c.field);
        ASSERT_NE(control, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(control->widget.data());
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        // Empties the field of the tool's own size or spacing, so that the text compared below
        // consists of the typed characters alone.
        QTest::keyClick(edit, Qt::Key_Delete);
        // Reset after the Delete key, so that the count covers the typed characters and nothing
        // before them.
        beeps = 0;
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text().toStdString(), c.kept);
        EXPECT_EQ(beeps, c.beeps);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Backspace has just removed the last digit; the count must still be that of the refused
        // characters, which shows that the filter lets editing keys through silently.
        EXPECT_EQ(beeps, c.beeps);
    }
    // The handler refers to the local counter, so it has to be removed before that variable goes
    // out of scope.
    SetBeepHandler({});
}

TEST_F(PaintingPanelsTest, EachBrushPanelControlSetsTheStrokesBrush)
{
    // The rows run in turn on one frame, and a tool keeps what an earlier row left in its panel. A
    // check should therefore look only at fields that its own row sets or that the chosen preset
    // fixes.
    struct Row {
        const char* what;
        std::uint32_t command;
        int preset;
        std::function<void(PaintingPanelsTest&)> set;
        std::function<void(const BrushParams&)> check;
        // A value of -1 means the edit is not checked. Rows may leave both fields out, but a row
        // that checks only the spacing has to give -1 for the size first.
        int sizeShown = -1;     // the size edit afterwards
        int spacingShown = -1;  // the spacing edit afterwards
    };
    const Row rows[] = {
        {"horizontal bar", kCmdPen, 0,
         [](PaintingPanelsTest& t) {
             // A bar takes its length from the size and derives its thickness from it: size 25
             // gives 25 by 3, size 9 gives 9 by 1. The shape decides whether the length becomes
             // the width or the height, as the vertical row shows with 3 by 25.
             t.PickShape(3);
             t.Type(kCtlPanelSizeEdit, "25");
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.shape, kBrushShapeHorizontalBar);
             EXPECT_EQ(b.width, 25);
             EXPECT_EQ(b.height, 3);
         }},
        {"vertical bar", kCmdPen, 0,
         [](PaintingPanelsTest& t) {
             t.PickShape(4);
             t.Type(kCtlPanelSizeEdit, "25");
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.shape, kBrushShapeVerticalBar);
             EXPECT_EQ(b.width, 3);
             EXPECT_EQ(b.height, 25);
         }},
        {"thin bar", kCmdPen, 0,
         [](PaintingPanelsTest& t) {
             t.PickShape(3);
             t.Type(kCtlPanelSizeEdit, "9");
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.width, 9);
             EXPECT_EQ(b.height, 1);
         }},
        {"diamond", kCmdPen, 0, [](PaintingPanelsTest& t) { t.PickShape(2); },
         [](const BrushParams& b) { EXPECT_EQ(b.shape, kBrushShapeDiamond); }},
        {"size 0 becomes 1", kCmdPaintbrush, 0, [](PaintingPanelsTest& t) { t.Type(kCtlPanelSizeEdit, "0"); },
         [](const BrushParams& b) { EXPECT_EQ(b.width, 1); }, 1},
        {"size 99 becomes 40", kCmdPaintbrush, 0, [](PaintingPanelsTest& t) { t.Type(kCtlPanelSizeEdit, "99"); },
         [](const BrushParams& b) { EXPECT_EQ(b.height, 40); }, 40},
        {"spacing 600 becomes 500", kCmdPen, 0, [](PaintingPanelsTest& t) { t.Type(kCtlBrushSpacingEdit, "600"); },
         [](const BrushParams& b) { EXPECT_EQ(b.spacing, 500); }, -1, 500},
        {"spacing", kCmdPen, 0, [](PaintingPanelsTest& t) { t.Type(kCtlBrushSpacingEdit, "35"); },
         [](const BrushParams& b) { EXPECT_EQ(b.spacing, 35); }, -1, 35},
        {"opacity", kCmdPen, 0, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelOpacity, 200); },
         [](const BrushParams& b) { EXPECT_EQ(b.opacity, 200); }},
        {"strength", kCmdPen, 0, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelStrength, 40); },
         [](const BrushParams& b) { EXPECT_EQ(b.strength, 40); }},
        {"spray can folds its opacity into the strength", kCmdSprayCan, 1,
         [](PaintingPanelsTest& t) {
             // The opacity scales the strength: 75 * 200 / 255 is 58.8, cut to 58. The brush then
             // carries full opacity, 255, so the opacity is not applied a second time.
             t.Slide(kCtlPanelOpacity, 200);
             t.Slide(kCtlPanelStrength, 75);
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.strength, 58);
             EXPECT_EQ(b.opacity, 255);
             EXPECT_EQ(b.flags, 0x0032);
             EXPECT_EQ(b.softness, 5);
         }},
        {"the paintbrush's hard preset overrides the sliders", kCmdPaintbrush, 1,
         [](PaintingPanelsTest& t) {
             // The three values set here must not reach the brush: this preset sends opacity 255,
             // strength 100 and spacing 1 whatever the controls show.
             t.Slide(kCtlPanelOpacity, 100);
             t.Slide(kCtlPanelStrength, 30);
             t.Type(kCtlBrushSpacingEdit, "50");
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.softness, 10);
             EXPECT_EQ(b.spacing, 1);
             EXPECT_EQ(b.opacity, 255);
             EXPECT_EQ(b.strength, 100);
             EXPECT_EQ(b.flags, 0);
         }},
    };
    Make();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Choose(r.command);
        PickPreset(r.preset);
        r.set(*this);
        // The stroke has to be started before the edits are compared below, because reading the
        // controls is what writes a limited value back: a typed 99 turns into 40 in the edit as
        // well as in the brush.
        r.check(Press());
        if (r.sizeShown >= 0) {
            EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), std::to_string(r.sizeShown));
        }
        if (r.spacingShown >= 0) {
            EXPECT_EQ(GetDlgItemText(Bar(), kCtlBrushSpacingEdit), std::to_string(r.spacingShown));
        }
    }
}

// The fixed settings each brush adds per preset, on top of the preset's own.
TEST_F(PaintingPanelsTest, EachPresetAddsItsBrushsFixedSettings)
{
    // Expected values are given by position, in the order of the fields below. The marker row, for
    // instance, reads softness 5, flags 1, blend 1, scatter 5, pickup 99, floor 90, pickup mix 10
    // and fade-out 0. A field added in the middle shifts the meaning of the rows.
    struct Row {
        std::uint32_t command;
        int preset;
        int softness, flags, blend, scatter, pickup, floor, pickupMix, fadeOut;
    };
    const Row rows[] = {
        {kCmdSmudge, 0, 10, 0x0002, 0, 0, 100, 0, 0, 0},
        {kCmdSmudge, 2, 10, 0x0008, 4, 0, 0, 0, 0, 0},
        {kCmdSmudge, 5, 5, 0x0001, 0, 100, 100, 0, 0, 0},
        {kCmdPaintbrush, 3, 5, 0x0201, 0, 100, 0, 0, 0, 0},
        {kCmdPaintbrush, 10, 5, 0x0001, 0, 0, 30, 0, 0, 0},
        {kCmdPen, 5, 5, 0x0001, 0, 0, 0, 0, 0, 128},
        {kCmdAirbrush, 1, 9, 0x0010, 0, 0, 0, 0, 0, 0},
        {kCmdCharcoal, 1, 5, 0x0012, 0, 10, 0, 0, 0, 0},
        {kCmdChalk, 2, 4, 0x0011, 0, 10, 20, 0, 0, 0},
        {kCmdPencil, 1, 6, 0x0011, 1, 0, 0, 33, 0, 0},
        {kCmdEraser, 1, 2, 0x0401, 2, 0, 0, 0, 0, 0},
        {kCmdMarker, 4, 5, 0x0001, 1, 5, 99, 90, 10, 0},
        {kCmdCrayon, 2, 5, 0x0011, 0, 10, 90, 90, 0, 0},
        {kCmdSprayCan, 3, 10, 0x0816, 0, 0, 0, 0, 0, 0},
    };
    Make();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.command << " preset " << r.preset);
        Choose(r.command);
        PickPreset(r.preset);
        // No control is touched between choosing the preset and this press, so the values come
        // from the panel. Press starts with softness 3, which no row expects, so a panel that
        // failed to set the softness would be caught.
        const BrushParams b = Press();
        EXPECT_EQ(b.softness, r.softness);
        EXPECT_EQ(b.flags, r.flags);
        EXPECT_EQ(b.blendMode, r.blend);
        EXPECT_EQ(b.scatter, r.scatter);
        EXPECT_EQ(b.pickup, r.pickup);
        EXPECT_EQ(b.floorPercent, r.floor);
        EXPECT_EQ(b.pickupMix, r.pickupMix);
        EXPECT_EQ(b.fadeOut, r.fadeOut);
    }
}

// Choosing another preset shows its own values; what was typed in the one
// left is dropped, as only a stroke or leaving the panel reads the controls.
TEST_F(PaintingPanelsTest, ThePresetListShowsEachPresetsValues)
{
    Make();
    Choose(kCmdPen);
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "3");
    Type(kCtlPanelSizeEdit, "12");
    // No stroke was started since 12 was typed, so the panel has not read it. Preset 2 shows its
    // own size, 11, and going back to preset 0 below shows 3 again, not 12.
    PickPreset(2);
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "11");
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlBrushSpacingEdit), "1");
    EXPECT_EQ(ComboBoxControl(Bar(), kCtlPanelShapeList).GetCurSel(), 5);
    EXPECT_EQ(RangeControl(Bar(), kCtlPanelStrength).GetPos(), 100);
    PickPreset(0);
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "3");
    // Leaving the panel keeps what the controls show.
    Type(kCtlPanelSizeEdit, "14");
    // Choose deactivates the pen panel, which stores the 14. This is the difference from the
    // preset change above, where the typed size was dropped.
    Choose(kCmdSmudge);
    Choose(kCmdPen);
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "14");
}

// These panels have no preset list, so a row consists of the tool, the controls to set and the
// fields to compare. Fields a row checks without setting them, such as the strength of 50 for
// smoothing, are the tool's own defaults.
TEST_F(PaintingPanelsTest, TheRetouchCloneWhiteoutAndColourEraserControlsSetTheStrokesBrush)
{
    struct Row {
        const char* what;
        std::uint32_t command;
        std::function<void(PaintingPanelsTest&)> set;
        std::function<void(const BrushParams&)> check;
    };
    const Row rows[] = {
        {"contrast at the least strength", kCmdContrast, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelStrength, 8); },
         [](const BrushParams& b) {
             // The contrast tool turns its strength into a signed tone change. Both rows fit twice
             // the strength less 100: strength 8 gives -84 and strength 100 gives 100. The sharpen
             // row below keeps 0 here, so the conversion belongs to contrast.
             EXPECT_EQ(b.tonePercent, -84);
             EXPECT_EQ(b.blendMode, 5);
             EXPECT_EQ(b.flags, kBrushContrastTable);
             EXPECT_EQ(b.softness, 10);
             EXPECT_EQ(b.spacing, 20);
             EXPECT_EQ(b.strength, 8);
             EXPECT_EQ(b.opacity, 255);
         }},
        {"contrast at full strength", kCmdContrast, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelStrength, 100); },
         [](const BrushParams& b) { EXPECT_EQ(b.tonePercent, 100); }},
        {"sharpen strength", kCmdSharpen, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelStrength, 60); },
         [](const BrushParams& b) {
             EXPECT_EQ(b.strength, 60);
             EXPECT_EQ(b.opacity, 255);
             EXPECT_EQ(b.tonePercent, 0);
         }},
        {"retouch size and square tip", kCmdSmooth,
         [](PaintingPanelsTest& t) {
             t.PickShape(1);
             t.Type(kCtlPanelSizeEdit, "13");
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.shape, kBrushShapeSquare);
             EXPECT_EQ(b.width, 13);
             EXPECT_EQ(b.height, 13);
             EXPECT_EQ(b.strength, 50);
         }},
        {"clone paints at full strength whatever is set", kCmdClone,
         [](PaintingPanelsTest& t) { t.Type(kCtlPanelSizeEdit, "6"); },
         [](const BrushParams& b) {
             EXPECT_EQ(b.width, 6);
             // The row sets nothing but the size, and the strength still goes out as 255, unlike
             // the other tools here, whose strength is the slider's value or a default of at most
             // 100.
             EXPECT_EQ(b.strength, 255);
             EXPECT_EQ(b.opacity, 255);
             EXPECT_EQ(b.softness, 10);
         }},
        {"whiteout opacity and strength", kCmdWhiteout,
         [](PaintingPanelsTest& t) {
             t.Slide(kCtlPanelOpacity, 90);
             t.Slide(kCtlPanelStrength, 45);
         },
         [](const BrushParams& b) {
             EXPECT_EQ(b.opacity, 90);
             EXPECT_EQ(b.strength, 45);
             EXPECT_EQ(b.modeBits, kModeWhiteout);
         }},
        {"colour eraser size 0 becomes 1", kCmdColorEraser,
         [](PaintingPanelsTest& t) { t.Type(kCtlPanelSizeEdit, "0"); },
         [](const BrushParams& b) {
             EXPECT_EQ(b.width, 1);
             EXPECT_EQ(b.strength, 100);
             EXPECT_EQ(b.opacity, 255);
         }},
    };
    Make();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Choose(r.command);
        r.set(*this);
        r.check(Press());
    }
    // The last row chose the colour eraser, so the bar still shows its panel, with the typed 0
    // corrected to 1. A row added after it would change what this line reads.
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "1");
}

TEST_F(PaintingPanelsTest, TheColourEraserKeepsItsToleranceInTheOptionRecordAlone)
{
    // Sets every bit of the word, so that any bit the panel clears outside the tolerance byte
    // becomes visible in the comparison below.
    OptionsGet()->colorEraserOptions = 0xFFFFFFFFu;
    Make();
    Choose(kCmdColorEraser);
    EXPECT_EQ(RangeControl(Bar(), kCtlPanelTolerance).Maximum(), 255);
    Slide(kCtlPanelTolerance, 77);
    // The returned brush is ignored: starting a stroke is what makes the panel write the slider's
    // position into the option record.
    Press();
    EXPECT_EQ(ToleranceOf(OptionsGet()->colorEraserOptions), 77u);
    // Filling the tolerance byte with ones again must give back the starting word, which holds
    // only if the panel left the other bits as they were.
    EXPECT_EQ(OptionsGet()->colorEraserOptions | (0xFFu << kColorEraserToleranceShift), 0xFFFFFFFFu);
    // Leaving the panel stores the slider's position too.
    Slide(kCtlPanelTolerance, 30);
    Choose(kCmdPen);
    EXPECT_EQ(ToleranceOf(OptionsGet()->colorEraserOptions), 30u);
    Choose(kCmdColorEraser);
    // Coming back to the tool, the slider is set from the option record, so it shows the 30 stored
    // on leaving, not the 77 of the earlier stroke.
    EXPECT_EQ(RangeControl(Bar(), kCtlPanelTolerance).GetPos(), 30);
}

TEST_F(PaintingPanelsTest, CharcoalAndChalkChangeThePaintColour)
{
    // The input (255, 204, 153) has saturation (255 - 153) / 255 = 40 percent and brightness 100.
    // Chalk raises the saturation to 70 and leaves the brightness; charcoal keeps the saturation
    // and lowers the brightness to 21. Grey has no saturation to change and goes from brightness
    // 30 to 10.
    struct Row {
        std::uint32_t command;
        std::uint8_t in[3];
        int saturation, brightness;  // expected, in display units
    };
    // Grey 77 (brightness 30) and a colour of brightness 100, saturation 40.
    const Row rows[] = {
        {kCmdCharcoal, {77, 77, 77}, 0, 10},
        {kCmdChalk, {255, 204, 153}, 70, 100},
        {kCmdCharcoal, {255, 204, 153}, 40, 21},
    };
    Make();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        CToolPanel* panel = Choose(r.command);
        BrushParams b;
        std::copy(r.in, r.in + 3, b.colour);
        // Called directly, because Press asks the panel for its brush settings but does not run
        // this colour step.
        panel->AdjustPaintColour(b);
        std::int16_t h = 0, s = 0, v = 0;
        ColorRgbToHsbDisplay(b.colour[0], b.colour[1], b.colour[2], &h, &s, &v);
        // One unit of play allows for rounding: the adjusted colour is held in whole bytes and
        // then converted back to whole display units.
        EXPECT_NEAR(s, r.saturation, 1);
        EXPECT_NEAR(v, r.brightness, 1);
    }
    // Other brushes keep the colour.
    CToolPanel* pen = Choose(kCmdPen);
    BrushParams b;
    b.colour[0] = 9;
    pen->AdjustPaintColour(b);
    EXPECT_EQ(b.colour[0], 9);
}

// Settings saved with the save button come back when the program starts
// again (a new frame on the same profile); unsaved changes do not.
TEST_F(PaintingPanelsTest, SavedSettingsSurviveARestart)
{
    FakeMessageSink boxes;
    // The key is the tool's name, with the preset's number added for brushes that have presets.
    // The paintbrush row stores the shape entry, size, spacing, opacity and strength in that
    // order: "6 17 45 180 66". A preset of -1 marks a tool without a preset list.
    struct Row {
        std::uint32_t command;
        int preset;
        std::function<void(PaintingPanelsTest&)> set;
        const char* key;
        const char* stored;
    };
    const Row rows[] = {
        {kCmdPaintbrush, 2,
         [](PaintingPanelsTest& t) {
             t.PickShape(6);
             t.Type(kCtlPanelSizeEdit, "17");
             t.Type(kCtlBrushSpacingEdit, "45");
             t.Slide(kCtlPanelOpacity, 180);
             t.Slide(kCtlPanelStrength, 66);
         },
         "Paintbrush2", "6 17 45 180 66"},
        {kCmdContrast, -1, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelStrength, 33); }, "ContrastBrush",
         "0 20 33"},
        {kCmdClone, -1, [](PaintingPanelsTest& t) { t.Type(kCtlPanelSizeEdit, "31"); }, "CloneBrush", "0 31"},
        {kCmdWhiteout, -1,
         [](PaintingPanelsTest& t) {
             t.Slide(kCtlPanelOpacity, 120);
             t.Slide(kCtlPanelStrength, 20);
         },
         "Whiteout", "0 10 120 20"},
        {kCmdColorEraser, -1, [](PaintingPanelsTest& t) { t.Slide(kCtlPanelTolerance, 140); }, "ColorEraser",
         "0 10 140"},
    };
    Make();
    std::vector<BrushParams> before;
    for (const Row& r : rows) {
        Choose(r.command);
        if (r.preset >= 0)
            PickPreset(r.preset);
        r.set(*this);
        // The answer is queued beforehand because the message box appears, and must be answered,
        // while the save command is still running inside Dispatch.
        boxes.queueAnswer(kAnswerOk);
        router.Dispatch(kPanelSaveSettingsControl);
        EXPECT_EQ(profile.getString(kToolSettingsSection, r.key, ""), r.stored) << r.key;
        // Records the brush that goes with the saved settings; after the restart the same row must
        // produce the same one.
        before.push_back(Press());
    }
    // A change made after saving is not stored.
    Choose(kCmdContrast);
    // If this unsaved 90 survived the restart, the contrast row below would fail, as it expects
    // the saved strength of 33 and the tone change derived from it.
    Slide(kCtlPanelStrength, 90);

    // Builds the next run's frame on the same profile, so the panels start from the strings saved
    // above.
    Make();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.key);
        Choose(r.command);
        if (r.preset >= 0)
            PickPreset(r.preset);
        const BrushParams b = Press();
        EXPECT_EQ(b.shape, before[i].shape);
        EXPECT_EQ(b.width, before[i].width);
        EXPECT_EQ(b.height, before[i].height);
        EXPECT_EQ(b.spacing, before[i].spacing);
        EXPECT_EQ(b.opacity, before[i].opacity);
        EXPECT_EQ(b.strength, before[i].strength);
        EXPECT_EQ(b.tonePercent, before[i].tonePercent);
    }
    // The tolerance is not among the brush fields compared in the loop, so it is read from the
    // option record, where the colour eraser keeps it.
    EXPECT_EQ(ToleranceOf(OptionsGet()->colorEraserOptions), 140u);
    // Restore brings the stored values back over unsaved changes.
    Choose(kCmdClone);
    Type(kCtlPanelSizeEdit, "5");
    boxes.queueAnswer(kAnswerOk);
    router.Dispatch(kPanelLoadSettingsControl);
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "31");
}

// Stored values the panels cannot read fall back to the tool's defaults.
TEST_F(PaintingPanelsTest, UnreadableStoredValuesFallBackToTheDefaults)
{
    // Written before the frame is built, as if left by an earlier run. The first string holds one
    // number where a brush preset stores five; the second starts with something that is not a
    // number.
    profile.writeString(kToolSettingsSection, "Pen1", "7");
    profile.writeString(kToolSettingsSection, "Whiteout", "x 1 2 3");
    Make();
    Choose(kCmdPen);
    PickPreset(1);
    EXPECT_EQ(GetDlgItemText(Bar(), kCtlPanelSizeEdit), "5");
    EXPECT_EQ(RangeControl(Bar(), kCtlPanelOpacity).GetPos(), 200);
    Choose(kCmdWhiteout);
    const BrushParams b = Press();
    // The record is dropped whole. Its readable numbers, 1 2 3, stand where size, opacity and
    // strength are stored, yet the brush gets the defaults 10, 255 and 100.
    EXPECT_EQ(b.width, 10);
    EXPECT_EQ(b.opacity, 255);
    EXPECT_EQ(b.strength, 100);
}

}  // namespace

namespace {

constexpr std::uint32_t kCmdSelect = 32999;
constexpr std::uint32_t kCmdMagicWand = 33000;
constexpr std::uint32_t kCmdDropper = 33005;
constexpr std::uint32_t kCmdZoomTool = 32996;

// The selection panels show the services' selection flag and mode on their
// buttons, whichever selection tool is current.
TEST_F(PaintingPanelsTest, TheSelectionButtonsShowTheSharedFlagAndMode)
{
    Make();
    Choose(kCmdSelect);
    // Each step starts from the state the one before it left, so their order matters. The two
    // modes exclude each other, and pressing the active one again turns it off: the second step
    // clears mode one, and the fourth moves from mode two back to it. The flag is independent, so
    // the last step sets it and leaves mode one on.
    struct Step {
        std::uint32_t press;
        int flag, modeOne, modeTwo;
    } steps[] = {{kCtlSelectionModeOne, 0, 1, 0},
                 {kCtlSelectionModeOne, 0, 0, 0},
                 {kCtlSelectionModeTwo, 0, 0, 1},
                 {kCtlSelectionModeOne, 0, 1, 0},
                 {kCtlSelectionFlag, 1, 1, 0}};
    for (const Step& s : steps) {
        router.Dispatch(s.press);
        EXPECT_EQ(IsDlgButtonChecked(Bar(), kCtlSelectionFlag), s.flag) << s.press;
        EXPECT_EQ(IsDlgButtonChecked(Bar(), kCtlSelectionModeOne), s.modeOne) << s.press;
        EXPECT_EQ(IsDlgButtonChecked(Bar(), kCtlSelectionModeTwo), s.modeTwo) << s.press;
    }
    // Another selection tool shows the same state when it is chosen.
    Choose(kCmdMagicWand);
    EXPECT_EQ(IsDlgButtonChecked(Bar(), kCtlSelectionFlag), 1);
    EXPECT_EQ(IsDlgButtonChecked(Bar(), kCtlSelectionModeOne), 1);
}

// The magic wand keeps its tolerance under "SelWand"; the other selection
// tools, the dropper's list aside, keep nothing.
TEST_F(PaintingPanelsTest, TheWandsToleranceAndTheDroppersSizeSurviveARestart)
{
    FakeMessageSink boxes;
    Make();
    auto* wand = dynamic_cast<CSelectToolPanel*>(Choose(kCmdMagicWand));
    ASSERT_NE(wand, nullptr);
    EXPECT_EQ(RangeControl(Bar(), kCtlPanelTolerance).GetPos(), 25);
    Slide(kCtlPanelTolerance, 140);
    boxes.queueAnswer(kAnswerOk);
    router.Dispatch(kPanelSaveSettingsControl);
    EXPECT_EQ(profile.getString(kToolSettingsSection, "SelWand", ""), "140");

    Choose(kCmdDropper);
    ComboBoxControl sizes(Bar(), kCtlDropperSizeList);
    ASSERT_EQ(sizes.Count(), 3);
    // The item data is the side of the sampled square, always odd: entries 0, 1 and 2 carry 1, 3
    // and 5.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sizes.GetItemData(i), 2 * i + 1);
    EXPECT_EQ(sizes.GetText(1), "3 by 3 Average");
    sizes.SetCurSel(2);
    router.Notify(kCtlDropperSizeList, CBN_SELCHANGE);
    // The notification puts the side length, not the entry number, into the bits from 29 up of
    // this option word: entry 2 gives 5.
    EXPECT_EQ(OptionsGet()->packedBrushH >> 29, 5u);
    boxes.queueAnswer(kAnswerOk);
    router.Dispatch(kPanelSaveSettingsControl);
    // The profile stores the list's entry number, 2, whereas the option record holds the side, 5.
    // The two must not be mixed up when either format is changed.
    EXPECT_EQ(profile.getString(kToolSettingsSection, "Dropper", ""), "2");

    // The rectangle selection has no stored settings: its save writes nothing.
    Choose(kCmdSelect);
    boxes.queueAnswer(kAnswerOk);
    router.Dispatch(kPanelSaveSettingsControl);
    EXPECT_EQ(profile.getString(kToolSettingsSection, "", "none"), "none");

    Make();
    Choose(kCmdMagicWand);
    EXPECT_EQ(RangeControl(Bar(), kCtlPanelTolerance).GetPos(), 140);
    Choose(kCmdDropper);
    EXPECT_EQ(ComboBoxControl(Bar(), kCtlDropperSizeList).GetCurSel(), 2);
}

// At a press the selection panels give the tool the services' selection flag
// as its smoothing flag, and the wand panel its tolerance to all six of the
// wand's; a value the panel did not change since it last gave it does not
// undo what the options dialog set in between.
TEST_F(PaintingPanelsTest, TheSelectionPanelsGiveTheirFlagAndTheWandsToleranceAtAPress)
{
    // The tools' settings are global and the fixture's TearDown does not reset them, so the test
    // does so itself at its start and end.
    SelToolResetSettings();
    // Reads back what the tool of the given kind would use; below, 13 is the magic wand and 2 the
    // rectangle.
    auto record = [](int kind) {
        SelToolRecord r{};
        SelToolGetSettings(&r, kind);
        return r;
    };
    Make();
    auto* wand = dynamic_cast<CSelectToolPanel*>(Choose(kCmdMagicWand));
    ASSERT_NE(wand, nullptr);
    // Does what a press in an image makes the panel do. The one slider value goes into the wand's
    // first six entries, here the default of 25.
    wand->ApplySettings();
    EXPECT_EQ(record(13), (SelToolRecord{25, 25, 25, 25, 25, 25, 0, 0, 0}));
    Slide(kCtlPanelTolerance, 140);
    wand->ApplySettings();
    EXPECT_EQ(record(13)[0], 140);
    EXPECT_EQ(record(13)[5], 140);

    // The options dialog sets the six apart; the next press keeps them.
    SelToolSetSettings(SelToolRecord{5, 6, 7, 8, 9, 10, 0, 0, 0}, 13);
    // The slider still stands at 140, the value already handed over, so the panel passes nothing
    // on and the six separate tolerances stay. Without that comparison this press would set them
    // all back to 140.
    wand->ApplySettings();
    EXPECT_EQ(record(13), (SelToolRecord{5, 6, 7, 8, 9, 10, 0, 0, 0}));
    Slide(kCtlPanelTolerance, 60);
    router.Dispatch(kCtlSelectionFlag);
    wand->ApplySettings();
    // Moving the slider to 60 counts as a change and replaces the six values again. The flag,
    // switched on just before, arrives in the eighth entry.
    EXPECT_EQ(record(13), (SelToolRecord{60, 60, 60, 60, 60, 60, 0, 1, 0}));

    // The rectangle takes the flag, and leaves the wand's tolerances alone.
    auto* box = dynamic_cast<CSelectToolPanel*>(Choose(kCmdSelect));
    ASSERT_NE(box, nullptr);
    box->ApplySettings();
    // The flag was switched on while the wand was current; the rectangle receives it too, since
    // both panels take it from the services.
    EXPECT_EQ(record(2)[kSelBoxSmooth], 1);
    EXPECT_EQ(record(13)[0], 60);
    SelToolResetSettings();
}

// The selection panels' Options button opens the options of the current
// selection tool; the Options command of the menu those of the wand.
TEST_F(PaintingPanelsTest, TheSelectionPanelsOptionsButtonOpensTheCurrentToolsOptions)
{
    std::vector<int> kinds;
    ProductFrameHooks hooks;
    // Records the kind of tool whose options are asked for in place of opening a dialog. The hooks
    // are installed before the frame is built.
    hooks.selectionToolOptions = [&](int kind) { kinds.push_back(kind); };
    SetProductFrameHooks(hooks);
    Make();
    // No panel is chosen in this loop; the tool manager's current tool alone decides whose options
    // open. The button must also be enabled for each kind, which is why the update is run before
    // the command.
    for (std::int16_t kind : {2, 14, 3, 15, 13}) {
        ToolSetCurrent(kind, 0, nullptr);
        CmdUI ui(kCtlPaintToolOptions);
        router.DoUpdate(ui, true);
        EXPECT_TRUE(ui.enabled()) << kind;
        router.Dispatch(kCtlPaintToolOptions);
    }
    EXPECT_EQ(kinds, (std::vector<int>{2, 14, 3, 15, 13}));
    // The loop leaves the wand as the manager's current tool, and that state is global, so it is
    // cleared for the tests that follow.
    ToolManagerResetForTests();
}

// The zoom tool's list follows the current view: the level of its ratio is
// selected, a ratio without a level clears the selection, and choosing a
// level zooms the view.
TEST_F(PaintingPanelsTest, TheZoomListFollowsTheCurrentView)
{
    // Connects the zoom lookup the list needs and undoes it in the destructor. That also runs when
    // a fatal check ends the test early, so neither the port nor the pointer to the local view
    // outlasts the test.
    struct PortFilled {
        PortFilled() { Paint().zoomLevelOfRatio = &ZoomLevelOfRatio; }
        ~PortFilled()
        {
            Paint().zoomLevelOfRatio = {};
            SetCurrentViewContext(nullptr);
        }
    } port;
    Make();
    Choose(kCmdZoomTool);
    ComboBoxControl list(Bar(), kCtlZoomLevelList);
    ASSERT_EQ(list.Count(), 14);
    EXPECT_EQ(list.GetText(6), "1:1");
    // The list is brought into line with the view when its command is updated, not at the moment
    // the view changes, so each change below is followed by this call.
    auto update = [this] {
        CmdUI ui(kCtlZoomLevelList);
        router.DoUpdate(ui, true);
    };
    ViewContext view{};
    view.zoomNumerator = 2;
    view.zoomDenominator = 1;
    // The view's address is registered once; later changes to its ratio are seen at the next
    // update without registering it again.
    SetCurrentViewContext(&view);
    update();
    // Entry 6 is 1:1, so 2:1 is the next one, 7; the ratio 1:4 further down is entry 3.
    EXPECT_EQ(list.GetCurSel(), 7);
    view.zoomNumerator = 5;  // 5:1 has no level
    update();
    EXPECT_EQ(list.GetCurSel(), -1);
    // The same ratio again is not searched for: a selection made meanwhile stays.
    list.SetCurSel(3);
    update();
    EXPECT_EQ(list.GetCurSel(), 3);
    view.zoomNumerator = 1;
    view.zoomDenominator = 4;
    update();
    EXPECT_EQ(list.GetCurSel(), 3);
    // Without a current view there is no ratio to show, and the update must clear the selection
    // instead of keeping the last level.
    SetCurrentViewContext(nullptr);
    update();
    EXPECT_EQ(list.GetCurSel(), -1);
}

}  // namespace

}  // namespace painting_panels_test
