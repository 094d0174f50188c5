// The drawing, fill and text panels inside the real main frame (offscreen):
// each control set the way a user sets it, then the press in an image
// (ApplySettings) and the option record's words checked.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "paint/drawing_panels.h"
#include "paint/fill_panels.h"
#include "paint/selection_tool_settings.h"
#include "paint/ports.h"
#include "paint/text_panel.h"
#include "platform/dialog_box.h"
#include "platform/profile.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_library.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "services/app_services.h"
#include "shell/product_frame.h"

namespace drawing_panels_test {

namespace {

constexpr std::uint32_t kRoundRect = 33028;
constexpr std::uint32_t kRegPoly = 33030;
constexpr std::uint32_t kPolygon = 33031;
constexpr std::uint32_t kLine = 33032;
constexpr std::uint32_t kCurve = 33033;
constexpr std::uint32_t kRectangle = 33027;
constexpr std::uint32_t kEllipse = 33029;
constexpr std::uint32_t kBucket = 33025;
constexpr std::uint32_t kFountain = 33026;
constexpr std::uint32_t kText = 33004;
// Every word starts with all bits set, so a panel that writes outside its
// own bits shows.
constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

// One recorded call of the textSettings port. The face is copied into a string because the port
// hands it over as a string_view.
struct TextCall {
    bool withView;
    int bold, italic, underline, alignment;
    std::string face;
    int size;
};

// Runs the real frame over an in-memory profile. SetUp does not build the frame: a test calls Make
// itself, so it can write stored settings first or build a second frame over the same profile.
class DrawingPanelsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        InitPlatformQt();
        OptionsInitDefaults();
        ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
        library.installAsStringSource();
        router.SetChain([this] { return std::vector<CommandTarget*>{frame.get()}; });
        Paint().textSettings = [this](ViewContext* view, int b, int i, int u, int a, std::string_view face, int size) {
            textCalls.push_back({view != nullptr, b, i, u, a, std::string(face), size});
        };
    }
    void TearDown() override
    {
        // The frame goes first, while the library, the router and the text hook are still in
        // place; its deferred widget deletions are then delivered by hand, as no event loop runs
        // here.
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Paint().textSettings = nullptr;
        ResetToolPanelsForTests();
        ResetProductFrameForTests();
        // The library is the string source and dies with the fixture, so it must be taken out of
        // use before that.
        SetStringSource(nullptr);
        OptionsInitDefaults();
    }
    void Make()
    {
        frame = std::make_unique<CVstlFrame>(&router, &library, &profile, &services);
        ASSERT_TRUE(frame->LoadFrame());
    }
    // Deactivates the current panel before switching. That writes the old panel's bits to the
    // option record, so a test that checks whole words resets them after Choose, not before.
    CToolPanel* Choose(std::uint32_t command)
    {
        if (CToolPanel* current = frame->GetCurrentTool())
            current->Deactivate();
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
        return frame->GetCurrentTool();
    }
    Hwnd Bar() const { return FrameDialogBarPanel(frame->frame(), kToolOptionBarId); }
    void Type(int id, const std::string& text) { ASSERT_TRUE(SetDlgItemText(Bar(), id, text)) << id; }
    // Selecting by code sends no notification in Win32, so Pick sends CBN_SELCHANGE itself, as a
    // user's choice would. Type and Slide send nothing: the panel picks up those values when
    // ApplySettings runs.
    void Pick(int id, int index)
    {
        ASSERT_TRUE(ComboBoxControl(Bar(), id).SetCurSel(index)) << id;
        SendMsg(Bar(), MakeCommand(static_cast<std::uint32_t>(id), CBN_SELCHANGE));
    }
    void Slide(int id, int position)
    {
        RangeControl slider(Bar(), id);
        ASSERT_TRUE(slider.Exists()) << id;
        slider.SetPos(position);
    }
    void Click(int id) { SendMsg(Bar(), MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED)); }
    void ResetWords()
    {
        OptionRecord* o = OptionsGet();
        o->shapeOptions = o->regPolyOptions = o->lineOptions = o->curveRectOptions = o->fillOptions = kAllBits;
        o->lineSpacing = 0xFFFF;
        o->fillBlend = 0xFF;
    }

    ResourceLibrary library;
    CommandRouter router;
    MemoryProfile profile;
    HVAppServices services;
    std::unique_ptr<CVstlFrame> frame;
    std::vector<TextCall> textCalls;
};

// Bits of a word outside `mask` must stay set; inside, they must equal `value`.
::testing::AssertionResult Bits(std::uint32_t word, std::uint32_t mask, std::uint32_t value)
{
    // For mask 0x3FF the upper part must still read 0xFFFFFC00. The value must lie within the
    // mask, or the second comparison can never hold.
    if ((word & ~mask) != (kAllBits & ~mask))
        return ::testing::AssertionFailure() << std::hex << "other bits changed: 0x" << word;
    if ((word & mask) != value)
        return ::testing::AssertionFailure() << std::hex << "0x" << (word & mask) << " instead of 0x" << value;
    return ::testing::AssertionSuccess();
}

TEST_F(DrawingPanelsTest, EachControlWritesItsBitsOfTheOptionRecordAtThePress)
{
    Make();
    // Rows run in order on one frame and the panels keep their state, so later rows build on
    // earlier ones: the width 6 typed for the line is still there in the pen shape row. Moving or
    // removing a row changes what the following rows should expect.
    struct Row {
        const char* name;
        std::uint32_t tool;
        std::function<void(DrawingPanelsTest&)> set;
        std::function<std::uint32_t(const OptionRecord&)> word;
        std::uint32_t mask;
        std::uint32_t value;
    };
    using T = DrawingPanelsTest;
    const auto shape = [](const OptionRecord& o) { return o.shapeOptions; };
    const auto poly = [](const OptionRecord& o) { return o.regPolyOptions; };
    const auto line = [](const OptionRecord& o) { return o.lineOptions; };
    const auto curveRect = [](const OptionRecord& o) { return o.curveRectOptions; };
    const auto fill = [](const OptionRecord& o) { return o.fillOptions; };
    // A shape takes ten bits: width in the low eight, 0x100 for fill, 0x200 for outline, so 0x307
    // is width 7 with both. Round rectangle, ellipse and polygon sit side by side, shifted by 0,
    // 10 and 20. The regular polygon adds its sides from bit 10, the rectangle its preset from bit
    // 10 of a field that starts at bit 12, above the curve's twelve bits. Lines and curves keep
    // the pen shape from bit 8 and the toggle at 0x800.
    const std::vector<Row> rows = {
        // Defaults "1 0 2": fill, no outline, width 2.
        {"round rectangle width", kRoundRect, [](T& t) { t.Type(1098, "7"); }, shape, 0x3FF, 0x107},
        {"round rectangle both", kRoundRect, [](T& t) { t.Click(1416); }, shape, 0x3FF, 0x307},
        {"round rectangle outline only", kRoundRect, [](T& t) { t.Click(1417); }, shape, 0x3FF, 0x207},
        {"round rectangle fill only", kRoundRect, [](T& t) { t.Click(1415); }, shape, 0x3FF, 0x107},
        {"ellipse width", kEllipse, [](T& t) { t.Type(1098, "12"); }, shape, 0xFFC00, (12u | 0x100) << 10},
        {"ellipse outline only", kEllipse, [](T& t) { t.Click(1417); }, shape, 0xFFC00, (12u | 0x200) << 10},
        {"polygon width clamped high", kPolygon, [](T& t) { t.Type(1098, "55"); }, shape, 0x3FF00000,
         (40u | 0x100) << 20},
        {"polygon width clamped low", kPolygon, [](T& t) { t.Type(1098, "0"); }, shape, 0x3FF00000,
         (1u | 0x100) << 20},
        {"regular polygon sides", kRegPoly, [](T& t) { t.Click(1554); }, poly, 0x3FFF, 2u | 0x100 | 7u << 10},
        {"regular polygon width and both", kRegPoly,
         [](T& t) {
             t.Type(1098, "5");
             t.Click(1416);
         },
         poly, 0x3FFF, 5u | 0x300 | 7u << 10},
        // Rectangle presets "1 0 50 2" then "0 1 50 2".
        {"rectangle width", kRectangle, [](T& t) { t.Type(1098, "9"); }, curveRect, 0x1FFF000, (9u | 0x100) << 12},
        {"rectangle preset 4", kRectangle, [](T& t) { t.Pick(1131, 4); }, curveRect, 0x1FFF000,
         (2u | 0x200 | 4u << 10) << 12},
        {"rectangle preset 2 outline and fill", kRectangle,
         [](T& t) {
             // Width 2 is preset 2's own: the 9 typed two rows earlier belongs to the preset that
             // was chosen then. Going back to line preset 0 likewise brings back its width 6 and
             // shape 3.
             t.Pick(1131, 2);
             t.Click(1416);
         },
         curveRect, 0x1FFF000, (2u | 0x300 | 2u << 10) << 12},
        // Line presets "0 0 2 10" twice.
        {"line width", kLine, [](T& t) { t.Type(1098, "6"); }, line, 0x1FFF, 6},
        {"line pen shape", kLine, [](T& t) { t.Pick(1100, 3); }, line, 0x1FFF, 6u | 3u << 8},
        {"line toggle", kLine, [](T& t) { t.Click(1560); }, line, 0x1FFF, 6u | 3u << 8 | 0x800},
        {"line pattern preset", kLine, [](T& t) { t.Pick(1131, 1); }, line, 0x1FFF, 2u | 0x800 | 0x1000},
        {"line solid preset", kLine, [](T& t) { t.Pick(1131, 0); }, line, 0x1FFF, 6u | 3u << 8 | 0x800},
        // Curve "0 2 0".
        {"curve width", kCurve, [](T& t) { t.Type(1098, "4"); }, curveRect, 0xFFF, 4},
        {"curve pen shape", kCurve, [](T& t) { t.Pick(1100, 6); }, curveRect, 0xFFF, 4u | 6u << 8},
        {"curve toggle", kCurve, [](T& t) { t.Click(1560); }, curveRect, 0xFFF, 4u | 6u << 8 | 0x800},
        // Bucket "0 0", fountain "0 50 0".
        // The colourise bit (0x10) is the options dialog's: the list leaves it.
        {"bucket other mode", kBucket, [](T& t) { t.Pick(1135, 1); }, fill, 0xF, 0x2},
        {"bucket first mode", kBucket, [](T& t) { t.Pick(1135, 0); }, fill, 0xF, 0x0},
        {"fountain first type", kFountain, [](T& t) { t.Pick(1133, 0); }, fill, 0xD80, 0x80},
        {"fountain second type", kFountain, [](T& t) { t.Pick(1133, 1); }, fill, 0xD80, 0x0},
        {"fountain second model", kFountain, [](T& t) { t.Pick(1134, 1); }, fill, 0xD80, 0x400},
        {"fountain third model", kFountain, [](T& t) { t.Pick(1134, 2); }, fill, 0xD80, 0x800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CToolPanel* panel = Choose(row.tool);
        ASSERT_NE(panel, nullptr);
        row.set(*this);
        // Clicks and the switch of tool may already have written to the record. Filling it with
        // ones now means the words show the effect of ApplySettings alone.
        ResetWords();
        panel->ApplySettings();
        EXPECT_TRUE(Bits(row.word(*OptionsGet()), row.mask, row.value));
    }
}

TEST_F(DrawingPanelsTest, ClampedWidthsAreWrittenBackAndTheModeButtonsFollowTheFlags)
{
    Make();
    Choose(kPolygon);
    Type(1098, "55");
    frame->GetCurrentTool()->ApplySettings();
    // ApplySettings corrects the field as well as the record, so the user sees the width in use:
    // 55 becomes the upper limit, 40.
    EXPECT_EQ(GetDlgItemText(Bar(), 1098), "40");

    Choose(kEllipse);
    struct Case {
        int button;
        int fill, outline;
    };
    // Fill and outline for each mode button: 1417 is outline alone, 1416 both, 1415 fill alone. Of
    // the three, just the clicked one may be pressed.
    for (Case c : {Case{1417, 0, 1}, Case{1416, 1, 1}, Case{1415, 1, 0}}) {
        Click(c.button);
        auto* panel = dynamic_cast<CFilledShapeToolPanel*>(frame->GetCurrentTool());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetFill(), c.fill) << c.button;
        EXPECT_EQ(panel->GetOutline(), c.outline) << c.button;
        for (int b : {1415, 1416, 1417})
            EXPECT_EQ(IsDlgButtonChecked(Bar(), b), b == c.button ? 1 : 0) << c.button << ' ' << b;
    }
    // Both flags clear press no button.
    auto* panel = dynamic_cast<CFilledShapeToolPanel*>(frame->GetCurrentTool());
    // The last case left fill set and outline clear, so clearing fill leaves neither. The setter
    // updates the buttons itself, without a click.
    panel->SetFill(0);
    for (int b : {1415, 1416, 1417})
        EXPECT_EQ(IsDlgButtonChecked(Bar(), b), 0) << b;
}

TEST_F(DrawingPanelsTest, PresetChoicesEnableTheirOwnControls)
{
    Make();
    Choose(kRectangle);
    for (int preset = 0; preset < 5; ++preset) {
        Pick(1131, preset);
        // The blend slider works for presets 1 to 3; presets 0 and 4 leave it disabled.
        EXPECT_EQ(IsDlgItemEnabled(Bar(), 1132), preset >= 1 && preset <= 3) << preset;
    }
    // The blend slider's position goes into the chosen preset and the blend byte.
    Pick(1131, 2);
    Slide(1132, 30);
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(OptionsGet()->fillBlend, 30);

    Choose(kLine);
    Pick(1131, 0);
    // 1188 is the spacing field, in use just for the pattern preset. Its value is held to 500 and
    // written back, so 900 becomes 500 while 120 stays.
    EXPECT_FALSE(IsDlgItemEnabled(Bar(), 1188));
    EXPECT_FALSE(IsDlgItemEnabled(Bar(), 1189));
    Pick(1131, 1);
    EXPECT_TRUE(IsDlgItemEnabled(Bar(), 1188));
    EXPECT_TRUE(IsDlgItemEnabled(Bar(), 1189));
    Type(1188, "900");
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(OptionsGet()->lineSpacing, 500);
    EXPECT_EQ(GetDlgItemText(Bar(), 1188), "500");
    Type(1188, "120");
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(OptionsGet()->lineSpacing, 120);

    // The fountain's blend slider and the bucket's tolerance slider.
    Choose(kFountain);
    Slide(1132, 75);
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(OptionsGet()->fillBlend, 75);
    Choose(kBucket);
    Slide(1142, 77);
    SelToolSetModeFlag(kSelKindWand, 1);
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(dynamic_cast<CBucketToolPanel*>(frame->GetCurrentTool())->GetTolerance(), 77);
    // The bucket fills the magic wand's region: its tolerance becomes the
    // wand's six, and the wand's edges are hard.
    SelToolRecord wand{};
    SelToolGetSettings(&wand, kSelKindWand);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(wand[static_cast<std::size_t>(k)], 77) << k;
    EXPECT_EQ(wand[kSelWandSmooth], 0);
    // A whole-area fill chosen in the options dialog stays with the list's
    // first entry; a pattern fill goes back to the region fill.
    Pick(1135, 0);
    // 0x11 is the colourise bit 0x10 plus fill 1, which the first list entry accepts unchanged. In
    // 0x12 the low part 2 belongs to the second entry, so it is cleared and 0x10 remains.
    OptionsGet()->fillOptions = 0x11;
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(OptionsGet()->fillOptions, 0x11u);
    OptionsGet()->fillOptions = 0x12;
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_EQ(OptionsGet()->fillOptions, 0x10u);
    // The bucket wrote into the wand's settings, which live outside the panel, so they are put
    // back for later tests.
    SelToolResetSettings();
}

TEST_F(DrawingPanelsTest, TheToggleCommandWritesTheLineOrTheCurveWordOnly)
{
    Make();
    OptionsGet()->lineOptions = 0;
    OptionsGet()->curveRectOptions = 0;
    Choose(kCurve);
    Click(1560);
    EXPECT_EQ(OptionsGet()->curveRectOptions, 0x800u);
    EXPECT_EQ(OptionsGet()->lineOptions, 0u);
    EXPECT_EQ(IsDlgButtonChecked(Bar(), 1560), 1);
    Choose(kLine);
    // Both panels use button id 1560 but each keeps its own flag, so the curve's toggle does not
    // show on the line panel.
    EXPECT_EQ(IsDlgButtonChecked(Bar(), 1560), 0);
    Click(1560);
    EXPECT_EQ(OptionsGet()->lineOptions, 0x800u);
}

TEST_F(DrawingPanelsTest, TextButtonsSetTheStyleAndPressOnlyTheirAlignment)
{
    Make();
    auto* text = dynamic_cast<CTextToolPanel*>(Choose(kText));
    ASSERT_NE(text, nullptr);
    struct Case {
        int button;
        int (CTextToolPanel::*get)() const;
        int expected;
    };
    // Each click flips its style: the second click on 1702 turns bold off again.
    for (Case c : {Case{1702, &CTextToolPanel::GetBold, 1}, Case{1703, &CTextToolPanel::GetItalic, 1},
                   Case{1704, &CTextToolPanel::GetUnderline, 1}, Case{1702, &CTextToolPanel::GetBold, 0}}) {
        Click(c.button);
        EXPECT_EQ((text->*c.get)(), c.expected) << c.button;
        EXPECT_EQ(IsDlgButtonChecked(Bar(), c.button), c.expected) << c.button;
    }
    for (int a = 1; a <= 3; ++a) {
        // Buttons 1707 to 1709 stand for alignments 1 to 3, hence 1706 + a.
        Click(1706 + a);
        EXPECT_EQ(text->GetAlignment(), a);
        for (int b = 1707; b <= 1709; ++b)
            EXPECT_EQ(IsDlgButtonChecked(Bar(), b), b == 1706 + a ? 1 : 0) << a << ' ' << b;
    }
    // Another number is kept and leaves the buttons alone.
    text->SetAlignment(4);
    EXPECT_EQ(text->GetAlignment(), 4);
    // 3 was the last alignment chosen by a button, so 1709 stays pressed although the value is now
    // 4.
    EXPECT_EQ(IsDlgButtonChecked(Bar(), 1709), 1);
}

TEST_F(DrawingPanelsTest, SavedSettingsComeBackAfterARestart)
{
    Make();
    Choose(kRoundRect);
    Type(1098, "7");
    Click(1416);
    Choose(kRegPoly);
    Click(1556);
    Choose(kRectangle);
    // The preset is picked first because the width and blend that follow go to the chosen preset;
    // Rectangle0 stays at its defaults below.
    Pick(1131, 3);
    Type(1098, "11");
    Slide(1132, 20);
    Choose(kLine);
    Pick(1131, 1);
    Type(1188, "250");
    Click(1560);
    Choose(kCurve);
    Type(1098, "9");
    Choose(kBucket);
    Pick(1135, 1);
    Slide(1142, 90);
    Choose(kFountain);
    Pick(1133, 1);
    Pick(1134, 2);
    Slide(1132, 33);
    auto* text = dynamic_cast<CTextToolPanel*>(Choose(kText));
    Click(1702);
    Click(1709);
    text->SetFontName("Courier New");
    for (std::uint32_t tool : {kRoundRect, kRegPoly, kRectangle, kLine, kCurve, kBucket, kFountain, kText})
        frame->ToolByCommand(tool)->SaveSettings();

    // The numbers are stored in a fixed order: fill, outline and width for a round rectangle, then
    // sides for a regular polygon; fill, outline, blend and width for a rectangle; toggle, pen
    // shape, width and spacing for a line. The toggle was clicked with preset 1 chosen but appears
    // in Line0 too, as both presets share it. Text starts with size and bold and ends with
    // alignment and font name.
    const std::vector<std::pair<const char*, const char*>> stored = {
        {"RoundRect", "1 1 7"}, {"RegPoly", "1 0 2 9"}, {"Rectangle3", "0 1 20 11"}, {"Rectangle0", "1 0 50 2"},
        {"Line0", "1 0 2 10"},  {"Line1", "1 0 2 250"}, {"Curve", "0 9 0"},          {"Bucket", "1 90"},
        {"Fountain", "1 33 2"}, {"Text", "18 1 0 0 0 0 3 Courier New"},
    };
    for (const auto& [key, value] : stored)
        EXPECT_EQ(profile.getString(kToolSettingsSection, key, ""), value) << key;

    // A new frame over the same profile: the panels start from what was saved.
    frame.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    textCalls.clear();
    Make();
    struct Applied {
        std::uint32_t tool;
        std::function<std::uint32_t(const OptionRecord&)> word;
        std::uint32_t mask;
        std::uint32_t value;
    };
    // The chosen preset is not restored: the line was saved with preset 1 selected, but the new
    // panel starts on preset 0, so 0x1000 is absent and just width 2 and the toggle appear.
    const std::vector<Applied> applied = {
        {kRoundRect, [](const OptionRecord& o) { return o.shapeOptions; }, 0x3FF, 0x307},
        {kRegPoly, [](const OptionRecord& o) { return o.regPolyOptions; }, 0x3FFF, 2u | 0x100 | 9u << 10},
        {kLine, [](const OptionRecord& o) { return o.lineOptions; }, 0x1FFF, 2u | 0x800},
        {kCurve, [](const OptionRecord& o) { return o.curveRectOptions; }, 0xFFF, 9},
        {kBucket, [](const OptionRecord& o) { return o.fillOptions; }, 0xF, 0x2},
        {kFountain, [](const OptionRecord& o) { return o.fillOptions; }, 0xD80, 0x800},
    };
    for (const Applied& a : applied) {
        // Leaving the previous panel writes its own bits: reset after.
        CToolPanel* panel = Choose(a.tool);
        ResetWords();
        panel->ApplySettings();
        EXPECT_TRUE(Bits(a.word(*OptionsGet()), a.mask, a.value)) << a.tool;
    }
    Choose(kRectangle);
    // The saved width 11 and blend 20 belong to preset 3, so it has to be picked again before they
    // apply.
    Pick(1131, 3);
    ResetWords();
    frame->GetCurrentTool()->ApplySettings();
    EXPECT_TRUE(Bits(OptionsGet()->curveRectOptions, 0x1FFF000, (11u | 0x200 | 3u << 10) << 12));
    EXPECT_EQ(OptionsGet()->fillBlend, 20);
    EXPECT_EQ(dynamic_cast<CBucketToolPanel*>(frame->ToolByCommand(kBucket))->GetTolerance(), 90);
    // The text settings went to the text objects' defaults when the panel was made.
    ASSERT_FALSE(textCalls.empty());
    const TextCall& call = textCalls.front();
    EXPECT_FALSE(call.withView);
    EXPECT_EQ(call.bold, 1);
    EXPECT_EQ(call.alignment, 3);
    EXPECT_EQ(call.face, "Courier New");
    EXPECT_EQ(call.size, 18);
}

TEST_F(DrawingPanelsTest, UnreadableStoredValuesFallBackToTheDefaults)
{
    // Stored before Make, because the panels read the profile while the frame is built.
    profile.writeString(kToolSettingsSection, "Text", "24 1 0 0 0 0 2");  // no font name
    profile.writeString(kToolSettingsSection, "Curve", "0 2");
    profile.writeString(kToolSettingsSection, "Line0", "0 99 3 10");  // no such pen shape
    Make();
    auto* text = dynamic_cast<CTextToolPanel*>(frame->ToolByCommand(kText));
    // A text record that cannot be read in full is dropped whole: size 18 and bold 0 are the
    // defaults, not the stored 24 and 1.
    EXPECT_EQ(text->GetFontSize(), 18);
    EXPECT_EQ(text->GetBold(), 0);
    EXPECT_STREQ(text->GetFontName(), "Times New Roman");
    auto* curve = dynamic_cast<CCurveToolPanel*>(frame->ToolByCommand(kCurve));
    EXPECT_EQ(curve->GetLineWidth(), 2);
    auto* line = dynamic_cast<CLineToolPanel*>(frame->ToolByCommand(kLine));
    // Here the bad field alone is replaced: pen shape 99 becomes 0 while the width 3 after it is
    // kept.
    EXPECT_EQ(line->GetPresetShape(0), 0);
    EXPECT_EQ(line->GetPresetWidth(0), 3);

    profile.writeString(kToolSettingsSection, "Text", "24 1 0 0 0 0 2 Courier New");
    text->LoadSettings();
    EXPECT_EQ(text->GetFontSize(), 24);
    EXPECT_EQ(text->GetBold(), 1);
    EXPECT_EQ(text->GetAlignment(), 2);
    EXPECT_STREQ(text->GetFontName(), "Courier New");
    profile.writeString(kToolSettingsSection, "Text", "24 1 0 0 0 0 0 Courier " + std::string(300, 'x'));
    // The font name is over 300 characters long this time. The defaults come back, size 18 and
    // alignment 1, over the 24 and 2 that the previous load had set.
    text->LoadSettings();
    EXPECT_EQ(text->GetFontSize(), 18);
    EXPECT_EQ(text->GetAlignment(), 1);
}

}  // namespace

}  // namespace drawing_panels_test
