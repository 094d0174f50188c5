/*
 * Drives the product's main frame through its public calls and through the command router, then
 * checks tools, bars, status panes and stored options. A shared fixture opens the program's
 * resource library, builds the frame on request and routes each dispatched command or state query
 * to it. Most tests follow one path: make the frame, choose a tool or dispatch an id, then compare
 * the current panel, the option words and the check or enable state the router reports. Options,
 * hooks and the string source are global, so the fixture sets them up before each test and clears
 * hooks, panels and string source afterwards. The last tests cover frames that fail to load, the
 * resource tables and a small rectangle helper.
 */
#include "shell/product_frame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/surface.h"
#include "tests/support/fake_sinks.h"
#include "platform/profile.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/status_bar.h"
#include "platform/resource_library.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "core/option_record.h"
#include "paint/text_panel.h"
#include "services/app_services.h"
#include "tools/text_object_list.h"

namespace product_frame_test {

namespace {

// The frame is given pointers to the other members, so they are declared before it and would
// outlive it even if TearDown did not release it first.
class ProductFrameTest : public ::testing::Test {
protected:
    // Runs before each test and leaves the frame unmade, so a test can set option words or hooks
    // first and then call Make. The options are global, so resetting them here keeps one test's
    // flags out of the next.
    void SetUp() override
    {
        InitPlatformQt();
        OptionsInitDefaults();
        ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
        library.installAsStringSource();
        // The lambda reads the frame pointer at each dispatch, not now, so the chain can be set
        // while the frame is still null and picks up whatever Make creates later.
        router.SetChain([this] { return std::vector<CommandTarget*>{frame.get()}; });
        // The second hook counts tools being finished. Tests read the count to tell whether a tool
        // was deactivated, and how often.
        SetToolPanelHooks({nullptr, [this] { ++finished; }});
    }
    // The order matters: the frame goes first, while the router, library, profile and services it
    // points to are still alive. The panel hooks and string source refer to this fixture, so they
    // are cleared before it is destroyed.
    void TearDown() override
    {
        frame.reset();
        // Objects released with deleteLater wait for a DeferredDelete event, and no event loop is
        // running here to deliver it. Sending those events now destroys leftover widgets before
        // the globals are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetToolPanelsForTests();
        ResetProductFrameForTests();
        SetStringSource(nullptr);
    }
    // The assertion is fatal only inside this helper: when LoadFrame fails, Make returns early,
    // the failure is recorded and the calling test still goes on.
    void Make()
    {
        frame = std::make_unique<CVstlFrame>(&router, &library, &profile, &services);
        ASSERT_TRUE(frame->LoadFrame());
    }
    // Asks for the state of a command the way a menu or button update would. The result is 1 or 0
    // when a handler set the check, and -1 when none did, which lets a test tell "unchecked" from
    // "not answered".
    int Check(std::uint32_t id)
    {
        CmdUI ui(id);
        router.DoUpdate(ui, true);
        return ui.check().value_or(-1);
    }
    bool Enabled(std::uint32_t id)
    {
        CmdUI ui(id);
        router.DoUpdate(ui, true);
        return ui.enabled();
    }
    // Finishes the current tool before making another current, so each change of tool through this
    // helper starts from a deactivated panel. The palette reports 1 when it took the new tool. The
    // command must belong to a tool of this frame.
    void Choose(std::uint32_t command)
    {
        if (CToolPanel* current = frame->GetCurrentTool())
            current->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
    }
    QWidget* Window() const { return frame->frame()->window(); }
    bool Visible(std::uint32_t bar) const { return FrameIsBarVisible(frame->frame(), bar); }

    ResourceLibrary library;
    CommandRouter router;
    MemoryProfile profile;
    HVAppServices services;
    std::unique_ptr<CVstlFrame> frame;
    int finished = 0;
};

TEST_F(ProductFrameTest, BuildsTheToolBarTheOptionBarThePaletteAndTheStatusBar)
{
    Make();
    // The comparison covers order as well as content. A 0 is a gap between groups of buttons, the
    // same value MFC uses for ID_SEPARATOR.
    const std::vector<std::uint32_t> buttons = {
        ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0,     ID_FILE_PRINT, 0,     ID_EDIT_CUT, ID_EDIT_COPY,
        ID_EDIT_PASTE, 0,        ID_EDIT_UNDO, ID_EDIT_REDO, 0,       32936, 32948,       0,
        33037,       0,          33070,        33066, 33065,         33068, 33067,       33069};
    EXPECT_EQ(FrameToolBarButtons(frame->frame(), AFX_IDW_TOOLBAR), buttons);
    EXPECT_EQ(FrameBarCaption(frame->frame(), AFX_IDW_TOOLBAR), "Standard");
    EXPECT_EQ(FrameBarCaption(frame->frame(), kToolPaletteBarId), "Tools");
    EXPECT_TRUE(Visible(kToolPaletteBarId));
    EXPECT_TRUE(Visible(kToolOptionBarId));
    // With no tool chosen the option bar shows a template of its own, 142. Choosing a tool
    // replaces it with that tool's docked template, for example 614 for the Paintbrush.
    EXPECT_EQ(frame->optionBarTemplate(), 142u);
    EXPECT_NE(FrameDialogBarPanel(frame->frame(), kToolOptionBarId), kNoWindow);
    EXPECT_EQ(FrameStatusPaneCount(frame->frame()), 3);

    ToolPaletteBar* palette = frame->paletteBar();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->GroupCount(), 12);
    // The groups, then the colour swatch.
    EXPECT_EQ(palette->SlotCount(), 13);
    // The client width must match the slots exactly: 12 groups and one swatch make 13 slot widths,
    // with no margin left over.
    EXPECT_EQ(GetClientRect(palette->GetHwnd()).right, 13 * kPaletteSlotWidth);
    ASSERT_NE(frame->colourSwatch(), nullptr);
    EXPECT_EQ(GetParent(frame->colourSwatch()->GetHwnd()), palette->GetHwnd());
    // Selection is on, but nothing is current until a tool is chosen.
    EXPECT_EQ(frame->GetCurrentTool(), nullptr);
}

// Pins the whole tool table by position. Both the order and the values count, because
// ToolObject(i) is an index into construction order, so a tool inserted in the middle shifts every
// later row.
TEST_F(ProductFrameTest, ToolObjectsInConstructionOrderWithTheirArguments)
{
    Make();
    // One expected row per tool. The three templates are the panel's dialogs when docked in the
    // first layout, docked in the other layout, and floating.
    struct Row {
        std::uint32_t command;
        int kind;
        const char* panelClass;
        const char* key;
        std::uint32_t docked, alternate, floating;
        int record;
        int bitmap;
        std::uint32_t help;
        std::uint32_t presetNames;
    };
    // The command is what tells tools apart; the kind is not unique. Kind 20, for instance, is
    // shared by eight rows, from Pen to Smudge, and kind 8 by Airbrush and SprayCan.
    const Row rows[] = {
        {33006, 35, "CRetouchToolPanel", "ContrastBrush", 617, 631, 1565, 4, 77, 20500, 0},
        {33012, 24, "CCloneToolPanel", "CloneBrush", 143, 619, 1561, 11, 76, 20501, 0},
        {33010, 22, "CRetouchToolPanel", "SharpenBrush", 617, 631, 1565, 7, 16, 20504, 0},
        {33009, 10, "CRetouchToolPanel", "SmoothBrush", 617, 631, 1565, 6, 15, 20505, 0},
        {33007, 9, "CRetouchToolPanel", "LightenBrush", 617, 631, 1565, 4, 13, 20506, 0},
        {33008, 21, "CRetouchToolPanel", "DarkenBrush", 617, 631, 1565, 5, 14, 20507, 0},
        {33019, 20, "CBrushToolPanel", "Pen", 614, 630, 1548, 3, 72, 20508, 20032},
        {33014, 20, "CBrushToolPanel", "Paintbrush", 614, 630, 1548, 3, 5, 20509, 20019},
        {33020, 20, "CBrushToolPanel", "Charcoal", 614, 630, 1548, 3, 68, 20510, 20023},
        {33021, 20, "CBrushToolPanel", "Chalk", 614, 630, 1548, 3, 67, 20511, 20024},
        {33022, 20, "CBrushToolPanel", "Pencil", 614, 630, 1548, 1, 4, 20512, 20025},
        {33023, 20, "CBrushToolPanel", "Marker", 614, 630, 1548, 3, 70, 20513, 20026},
        {33024, 20, "CBrushToolPanel", "Crayon", 614, 630, 1548, 3, 69, 20514, 20027},
        {33017, 8, "CBrushToolPanel", "Airbrush", 614, 630, 1548, 2, 12, 20515, 20021},
        {33018, 8, "CBrushToolPanel", "SprayCan", 614, 630, 1548, 2, 71, 20516, 20022},
        {33015, 7, "CBrushToolPanel", "Eraser", 614, 630, 1548, 0, 3, 20517, 20020},
        {33011, 20, "CBrushToolPanel", "Smudge", 614, 630, 1548, 9, 18, 20518, 20067},
        {33016, 34, "CColorEraserToolPanel", "ColorEraser", 515, 516, 1570, 0, 78, 20519, 0},
        {33013, 25, "CWhiteoutToolPanel", "Whiteout", 608, 620, 1562, 8, 80, 20520, 0},
        {33025, 5, "CBucketToolPanel", "Bucket", 615, 621, 1549, -1, 19, 20521, 0},
        {33026, 17, "CFountainToolPanel", "Fountain", 616, 627, 1557, -1, 20, 20522, 0},
        {33028, 80, "CShapeToolPanel", "RoundRect", 1540, 1541, 1551, 3, 21, 20523, 0},
        {33030, 81, "CRegPolyToolPanel", "RegPoly", 1542, 1543, 1554, 3, 21, 20524, 0},
        {33031, 82, "CShapeToolPanel", "Polygon", 1540, 1541, 1551, 3, 21, 20525, 0},
        {33032, 83, "CLineToolPanel", "Line", 1544, 1545, 1569, 3, 21, 20526, 20077},
        {33033, 84, "CCurveToolPanel", "Curve", 1546, 1547, 1550, 3, 21, 20527, 0},
        {33027, 85, "CRectangleToolPanel", "Rectangle", 1539, 500, 1552, 3, 21, 20528, 20110},
        {33029, 86, "CShapeToolPanel", "Ellipse", 1540, 1541, 1551, 3, 21, 20529, 0},
        {32996, 18, "CToolPanelKind18", "", 609, 622, 1568, -1, 2, 20530, 0},
        {32998, 6, "CToolPanelKind6", "", 610, 623, 1560, -1, 7, 20531, 0},
        {32999, 2, "CSelectToolPanel", "", 611, 625, 1563, -1, 73, 20532, 0},
        {33002, 3, "CSelectToolPanel", "", 611, 625, 1563, -1, 75, 20533, 0},
        {33003, 14, "CSelectToolPanel", "", 611, 625, 1563, -1, 74, 20534, 0},
        {33001, 15, "CSelectToolPanel", "", 611, 625, 1563, -1, 8, 20535, 0},
        {33000, 13, "CSelectToolPanel", "SelWand", 633, 632, 1564, -1, 11, 20536, 0},
        {33005, 12, "CDropperToolPanel", "Dropper", 613, 624, 1555, -1, 24, 20537, 0},
        {32997, 33, "CToolPanelKind33", "", 612, 628, 1558, -1, 34, 20538, 0},
        {33004, 54, "CTextToolPanel", "Text", 635, 634, 1567, -1, 36, 20539, 0},
    };
    // Ties the table to the loop bound below, so adding or removing a row without changing 38
    // stops the test before it reads past the array.
    ASSERT_EQ(std::size(rows), 38u);
    for (int i = 0; i < 38; ++i) {
        const Row& r = rows[i];
        CToolPanel* tool = frame->ToolObject(i);
        // Fatal, because the checks below use the pointer. The index is printed here, while later
        // messages print the command, which is easier to find in the table.
        ASSERT_NE(tool, nullptr) << i;
        EXPECT_EQ(tool->GetCommandId(), r.command) << i;
        EXPECT_EQ(tool->GetToolKind(), r.kind) << r.command;
        EXPECT_STREQ(tool->GetClassName(), r.panelClass) << r.command;
        EXPECT_EQ(tool->GetProfileKey(), r.key) << r.command;
        EXPECT_EQ(tool->GetTemplates().docked, r.docked) << r.command;
        EXPECT_EQ(tool->GetTemplates().alternate, r.alternate) << r.command;
        EXPECT_EQ(tool->GetTemplates().floating, r.floating) << r.command;
        EXPECT_EQ(tool->GetBrushRecord(), r.record) << r.command;
        EXPECT_EQ(tool->GetBitmap(), r.bitmap) << r.command;
        EXPECT_EQ(tool->GetHelpId(), r.help) << r.command;
        EXPECT_EQ(tool->GetPresetNames(), r.presetNames) << r.command;
    }
    // The last tool has index 37, so 38 is the first index out of range. It must give null, as
    // must the one after it.
    EXPECT_EQ(frame->ToolObject(38), nullptr);
    EXPECT_EQ(frame->ToolObject(39), nullptr);
    // Default texts: a few shapes of them.
    EXPECT_EQ(frame->ToolByCommand(33004)->GetDefaultText(), "18 0 0 0 0 0 1 Times New Roman");
    // Eleven presets have indexes 0 to 10, so the next line reads the settings of the last one.
    EXPECT_EQ(frame->ToolByCommand(33014)->PresetCount(), 11);
    EXPECT_EQ(frame->ToolByCommand(33014)->SettingsValue(10), "0 15 20 255 75");
    EXPECT_EQ(frame->ToolByCommand(33032)->PresetCount(), 2);
    EXPECT_EQ(frame->ToolByCommand(33000)->SettingsValue(0), "25");
    EXPECT_EQ(frame->ToolByCommand(32996)->GetDefaultText(), "");
}

// Checks which tools share a palette button, in which order, and which bitmap each one shows. The
// bitmap must also exist in the library, since a wrong face id would otherwise show up only as a
// blank button.
TEST_F(ProductFrameTest, PaletteGroupsHoldTheirToolsAndFacesAndShowTheFirst)
{
    Make();
    // Each pair is a tool's command and its face bitmap. The group sizes 3, 5, 3, 1, 2, 5, 2, 2,
    // 1, 7, 6 and 1 add up to 38, the number of tool objects the frame makes.
    const std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> groups = {
        {{32996, 1023}, {32997, 1088}, {32998, 1014}},
        {{32999, 1003}, {33003, 1076}, {33001, 1024}, {33002, 1002}, {33000, 1072}},
        {{33015, 1013}, {33016, 1097}, {33013, 1098}},
        {{33005, 1016}},
        {{33014, 1011}, {33019, 1090}},
        {{33022, 1077}, {33020, 1091}, {33021, 1092}, {33023, 1093}, {33024, 1094}},
        {{33017, 1095}, {33018, 1068}},
        {{33025, 1096}, {33026, 1131}},
        {{33004, 1099}},
        {{33027, 1100}, {33028, 1101}, {33029, 1102}, {33030, 1103}, {33031, 1104}, {33032, 1105}, {33033, 1106}},
        {{33006, 1089}, {33007, 1052}, {33008, 1063}, {33009, 1050}, {33010, 1066}, {33011, 1055}},
        {{33012, 1065}},
    };
    ToolPaletteBar* palette = frame->paletteBar();
    for (int g = 0; g < 12; ++g) {
        FlyoutButton* button = palette->Group(g);
        ASSERT_NE(button, nullptr);
        const auto& want = groups[static_cast<std::size_t>(g)];
        // Fatal, because the loop below runs to the button's own count and indexes the expected
        // list with it. A longer group would read past the end of that list.
        ASSERT_EQ(button->ToolCount(), static_cast<int>(want.size())) << g;
        for (int i = 0; i < button->ToolCount(); ++i) {
            EXPECT_EQ(button->Tool(i)->GetCommandId(), want[static_cast<std::size_t>(i)].first) << g << ' ' << i;
            EXPECT_EQ(button->Face(i), want[static_cast<std::size_t>(i)].second) << g << ' ' << i;
            EXPECT_TRUE(library.contains(ResourceType::Bitmap, button->Face(i))) << button->Face(i);
        }
        EXPECT_EQ(button->ShownIndex(), 0) << g;
        // The button's control id is the command of the tool it shows. With index 0 shown, that is
        // the first command of the group.
        EXPECT_EQ(button->ControlId(), want[0].first) << g;
    }
}

// The call maps two kinds to fixed tools and does not search the tool table by kind.
TEST_F(ProductFrameTest, SelectToolByKindChoosesPaintbrushOrSelectionOnly)
{
    Make();
    // Kind 20 must give the Paintbrush, 33014, although Pen has the same kind and comes earlier in
    // construction order. A plain search for the first match would pick Pen.
    frame->SelectToolByKind(20);
    CToolPanel* brush = frame->GetCurrentTool();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->GetCommandId(), 33014u);
    EXPECT_EQ(finished, 0);  // nothing was deactivated
    EXPECT_EQ(frame->optionBarTemplate(), 614u);
    EXPECT_EQ(FrameBarCaption(frame->frame(), kToolOptionBarId), "Paintbrush Options");
    // Group 4 holds the Paintbrush and the Pen, so the palette button must follow the tool that
    // was made current by code and not by a click.
    EXPECT_EQ(frame->paletteBar()->Group(4)->ShownTool(), brush);

    // Kind 5 is the Bucket's kind in the tool table, yet this call does not choose it. The current
    // tool stays and is not even finished and restarted.
    frame->SelectToolByKind(5);  // unknown kind: nothing
    EXPECT_EQ(frame->GetCurrentTool(), brush);
    EXPECT_EQ(finished, 0);

    // Kind 2 gives the selection tool 32999. Switching finishes the Paintbrush exactly once, which
    // takes the count from 0 to 1.
    frame->SelectToolByKind(2);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(brush->IsActive());
    ASSERT_NE(frame->GetCurrentTool(), nullptr);
    EXPECT_EQ(frame->GetCurrentTool()->GetCommandId(), 32999u);
    EXPECT_EQ(frame->optionBarTemplate(), 611u);
}

// The caption must change on every change of tool. If it were set only when the bar loads a new
// template, going from Paintbrush to Pen, both on 614, would leave the old name.
TEST_F(ProductFrameTest, TheOptionBarIsNamedAfterTheCurrentToolEvenWhenItsTemplateStays)
{
    Make();
    frame->SelectToolByKind(20);
    // Tools that share the Paintbrush's template, then tools of other templates.
    struct Case {
        std::uint32_t command;
        std::uint32_t wantTemplate;
        const char* caption;
    };
    // The order matters: each step is compared with the tool left by the one before it. Contrast
    // to Lighten repeats the shared-template case with 617, and the last two rows change template
    // each time.
    const Case cases[] = {
        {33019, 614, "Pen Options"},
        {33022, 614, "Pencil Options"},
        {33006, 617, "Contrast Brush Options"},
        {33007, 617, "Lighten Brush Options"},
        {33000, 633, "Magic Wand Options"},
        {33005, 613, "Colour Dropper Options"},
    };
    for (const Case& c : cases) {
        Choose(c.command);
        EXPECT_EQ(frame->optionBarTemplate(), c.wantTemplate) << c.command;
        EXPECT_EQ(FrameBarCaption(frame->frame(), kToolOptionBarId), c.caption) << c.command;
    }
}

TEST_F(ProductFrameTest, LayoutCommandRebuildsTheOptionBar)
{
    Make();
    // The check runs opposite to the layout number: layout 0 reports checked, and layout 1, after
    // the toggle, reports unchecked.
    EXPECT_EQ(Check(kCmdToggleOptionLayout), 1);
    // No current tool: the bar's own templates.
    ASSERT_TRUE(router.Dispatch(kCmdToggleOptionLayout));
    EXPECT_EQ(frame->OptionBarLayout(), 1);
    EXPECT_EQ(frame->optionBarTemplate(), 626u);
    EXPECT_EQ(Check(kCmdToggleOptionLayout), 0);
    router.Dispatch(kCmdToggleOptionLayout);
    EXPECT_EQ(frame->optionBarTemplate(), 142u);

    // With a tool: its panel again, from its other template.
    frame->SelectToolByKind(20);
    EXPECT_EQ(frame->optionBarTemplate(), 614u);
    router.Dispatch(kCmdToggleOptionLayout);
    // The two toggles without a tool finished nothing, so this 1 comes from the last toggle alone.
    // The brush is finished, its panel is rebuilt from 630, and it is active again afterwards.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(frame->optionBarTemplate(), 630u);
    EXPECT_TRUE(frame->GetCurrentTool()->IsActive());
}

// Follows a bar from docked to floating and back. The orientation changes at once, while the panel
// is replaced in a later turn of the event loop, so the test has to wait between the two.
TEST_F(ProductFrameTest, FloatingTheOptionBarShowsTheFloatingTemplateAtItsSize)
{
    Make();
    Window()->show();
    QCoreApplication::processEvents();
    frame->SelectToolByKind(20);
    CToolPanel* brush = frame->GetCurrentTool();
    ASSERT_EQ(frame->optionBarTemplate(), 614u);
    // Docked, the bar is as high as the panel's template.
    const Rect16 docked = GetClientRect(FrameDialogBarPanel(frame->frame(), kToolOptionBarId));
    // The stored docked height must be the height of the panel really shown, here measured from
    // its client rectangle.
    EXPECT_EQ(frame->optionBarSizes().dockedHeight, docked.bottom - docked.top);

    // Floating turns the orientation to 1 inside this call, before any event is processed, which
    // the next line relies on.
    ASSERT_TRUE(FrameFloatBar(frame->frame(), kToolOptionBarId, Point16{200, 150}));
    EXPECT_EQ(brush->GetOrientation(), 1);
    // The panel is rebuilt at the next turn of the loop, not inside the layout.
    for (int i = 0; i < 20 && frame->optionBarTemplate() != 1548u; ++i)
        QCoreApplication::processEvents();
    // The wait above gives up after 20 turns, so a rebuild that does not arrive fails here and
    // does not hang the test.
    EXPECT_EQ(frame->optionBarTemplate(), 1548u);
    EXPECT_FALSE(brush->LayoutChangePending());
    EXPECT_TRUE(Window()->updatesEnabled());  // the lock of the change is released
    EXPECT_TRUE(brush->IsActive());
    // The recorded floating size has to be that of the rebuilt panel, not of the docked one it
    // replaced.
    EXPECT_EQ(frame->optionBarSizes().floatingWidth, brush->GetWidth());
    EXPECT_EQ(frame->optionBarSizes().floatingHeight, brush->GetHeight());
    EXPECT_GT(brush->GetWidth(), 0);

    // The dock widget is looked up by its Qt object name, since DockBar takes the widget itself
    // and not a bar id. findChild returns null when no child has that name, hence the fatal check.
    auto* bar = frame->frame()->mainWindow()->findChild<QDockWidget*>(QStringLiteral("Bar142"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(frame->frame()->DockBar(bar, Qt::TopDockWidgetArea));
    for (int i = 0; i < 20 && frame->optionBarTemplate() != 614u; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(brush->GetOrientation(), 0);
    // Docking again brings back 614 and not 630, because the layout toggle was not touched and
    // floating does not change it.
    EXPECT_EQ(frame->optionBarTemplate(), 614u);
}

// Indicator texts go to pane 2 and mode texts to pane 1. The leading spaces are part of the text
// and are compared too, and the indicator's off state is a run of spaces, not an empty string.
TEST_F(ProductFrameTest, StatusPanesShowTheIndicatorAndModeTexts)
{
    Make();
    frame->SetIndicator(1);
    EXPECT_EQ(FrameStatusText(frame->frame(), 2), "       Constrain");
    frame->SetIndicator(0);
    EXPECT_EQ(FrameStatusText(frame->frame(), 2), "        ");
    frame->SetMode(1);
    EXPECT_EQ(FrameStatusText(frame->frame(), 1), "     Ready");
    EXPECT_EQ(frame->statusBar()->modeStringId(), 7220u);
    frame->SetMode(3);
    EXPECT_EQ(FrameStatusText(frame->frame(), 1), "     Moving");
    // A string given directly replaces the mode text in the same pane, and it is shown as it is,
    // without the leading spaces of the mode texts.
    frame->SetModeString("Angle 45");
    EXPECT_EQ(FrameStatusText(frame->frame(), 1), "Angle 45");
}

TEST_F(ProductFrameTest, ThePictureOfTheImageIndexIsDrawnInPaneTwo)
{
    Make();
    // The window is given a size and shown so that the status bar is laid out. The pane's
    // rectangle is needed to work out which pixel to look at.
    Window()->resize(800, 600);
    Window()->show();
    QCoreApplication::processEvents();
    auto* bar = frame->frame()->mainWindow()->findChild<StatusBar*>();
    ASSERT_NE(bar, nullptr);
    // Four pictures mean indexes 0 to 3, so both indexes used below are in range.
    ASSERT_EQ(frame->statusBar()->images().Count(), 4);
    const Rect16 pane = FrameStatusPaneRect(frame->frame(), 2);
    ASSERT_GT(pane.right, pane.left);
    // Picture 2 is a rectangle whose top edge is row 3, from x = 2 to 12.
    const QPoint edge(pane.left + 2 + 6, pane.top + 2 + 3);
    // Picture 0 is the control case. The probed pixel lies 2 pixels of inset plus 6 across and 3
    // down from the pane's corner, so a pane starting at x = 100 is probed at x = 108. It must not
    // be navy yet, or the later check would prove nothing.
    frame->SetImageIndex(0);
    const QImage before = bar->grab().toImage();
    EXPECT_NE(before.pixelColor(edge), QColor(0, 0, 128));
    frame->SetImageIndex(2);
    // grab() renders the widget on the spot, so the new picture is seen without waiting for a
    // paint event.
    const QImage after = bar->grab().toImage();
    EXPECT_EQ(after.pixelColor(edge), QColor(0, 0, 128));
}

TEST_F(ProductFrameTest, LineToggleOnlyForLineAndCurve)
{
    // Both names are references into the global options, so each later comparison reads what the
    // frame has just stored there.
    std::uint32_t& lineWord = OptionsGet()->lineOptions;
    std::uint32_t& curveWord = OptionsGet()->curveRectOptions;
    // Set before Make so that the frame starts from these words. The bit 0x2 has no part in the
    // toggle and is there to show that neighbouring bits survive.
    lineWord = 0x2;
    curveWord = 0;
    Make();
    router.Dispatch(kCtlLineToggle);  // no tool: nothing
    frame->SelectToolByKind(20);
    router.Dispatch(kCtlLineToggle);
    EXPECT_EQ(frame->GetCurrentTool()->GetFlag(), 0);
    EXPECT_EQ(lineWord, 0x2u);
    // For a tool without the toggle no handler sets a check at all, so the answer is -1 and not 0.
    EXPECT_EQ(Check(kCtlLineToggle), -1);

    Choose(kCmdLineTool);
    router.Dispatch(kCtlLineToggle);
    EXPECT_EQ(frame->GetCurrentTool()->GetFlag(), 1);
    // The toggle is bit 0x800 of the word: 0x2 with 0x800 added gives 0x802, and the second press
    // takes it back to 0x2.
    EXPECT_EQ(lineWord, 0x802u);
    EXPECT_EQ(Check(kCtlLineToggle), 1);
    router.Dispatch(kCtlLineToggle);
    EXPECT_EQ(lineWord, 0x2u);
    EXPECT_EQ(Check(kCtlLineToggle), 0);

    Choose(kCmdCurveTool);
    router.Dispatch(kCtlLineToggle);
    // The curve tool stores the same bit in a word of its own, so the line's word has to stay at
    // 0x2.
    EXPECT_EQ(curveWord, 0x800u);
    EXPECT_EQ(lineWord, 0x2u);
}

// Outline, fill and both behave as a set of radio buttons over two flags, and the side buttons as
// a second set over one number.
TEST_F(ProductFrameTest, ShapeFlagsAndSidesReachTheCurrentPanel)
{
    Make();
    router.Dispatch(kCtlShapeBoth);  // no tool: nothing
    Choose(33030);
    CToolPanel* poly = frame->GetCurrentTool();
    EXPECT_EQ(frame->optionBarTemplate(), 1542u);
    EXPECT_EQ(Check(kCtlShapeOutline), 1);
    struct Case {
        std::uint32_t id;
        int first;
        int second;
    };
    // The panel starts at outline, flags 1 and 0, and the order makes every step a real change:
    // 1,1 then 0,1 then 1,0. Starting with outline would pass even if the command did nothing.
    for (Case c : {Case{kCtlShapeBoth, 1, 1}, Case{kCtlShapeFill, 0, 1}, Case{kCtlShapeOutline, 1, 0}}) {
        router.Dispatch(c.id);
        EXPECT_EQ(poly->GetFirstShapeFlag(), c.first) << c.id;
        EXPECT_EQ(poly->GetSecondShapeFlag(), c.second) << c.id;
        for (std::uint32_t other : {kCtlShapeOutline, kCtlShapeBoth, kCtlShapeFill})
            EXPECT_EQ(Check(other), other == c.id ? 1 : 0) << c.id << ' ' << other;
    }
    for (std::uint32_t id = kCtlSidesFirst; id <= kCtlSidesLast; ++id) {
        router.Dispatch(id);
        // The first id means 3 sides and each following id one more, so the id two after the first
        // means 5.
        EXPECT_EQ(poly->GetSides(), static_cast<int>(id - kCtlSidesFirst) + 3);
        EXPECT_EQ(Check(id), 1);
        // Checks that one other button of the set is clear. The id before is used, except for the
        // first, which has none in the range and takes the last.
        EXPECT_EQ(Check(id == kCtlSidesFirst ? kCtlSidesLast : id - 1), 0);
    }
}

TEST_F(ProductFrameTest, ControlsOfThePanelReachTheFrame)
{
    Make();
    Choose(33005);  // the dropper, whose panel has the sample-size list
    // Fetched after the tool is chosen, because choosing it replaces the bar's panel and a handle
    // taken earlier would belong to the old one.
    const Hwnd panel = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    ASSERT_NE(panel, kNoWindow);
    ComboBoxControl sizes(panel, static_cast<int>(kCtlDropperSize));
    ASSERT_TRUE(sizes.Exists());
    // The second argument is the item's own value. It differs from the item's index, so the checks
    // below can tell which of the two gets stored.
    sizes.AddString("1 pixel", 1);
    sizes.AddString("3 by 3", 3);
    sizes.AddString("5 by 5", 5);
    sizes.SetCurSel(2);
    // The sample size sits in the top three bits. 0x20000058 holds size 1 there and 0x58 in the 29
    // bits below.
    OptionsGet()->packedBrushH = 0x20000058;
    // The selection set by code is followed by the notification a user's choice would send, and it
    // goes to the panel, so the test covers the way from panel to frame.
    SendMsg(panel, MakeCommand(kCtlDropperSize, CBN_SELCHANGE));
    // Index 2 has the value 5, and 5 shifted left by 29 is 0xA0000000. With the lower 0x58 kept,
    // that gives 0xA0000058.
    EXPECT_EQ(OptionsGet()->packedBrushH, 0xA0000058u);
    sizes.SetCurSel(1);
    SendMsg(panel, MakeCommand(kCtlDropperSize, CBN_SELCHANGE));
    // Index 1 has the value 3. The old size must be cleared first: OR-ing 3 onto 5 would leave 7
    // in the top bits.
    EXPECT_EQ(OptionsGet()->packedBrushH >> 29, 3u);
    EXPECT_EQ(OptionsGet()->packedBrushH & 0x1FFFFFFFu, 0x58u);

    // A click on a panel button is the command of its id.
    int textures = 0;
    ProductFrameHooks hooks;
    hooks.textureDialog = [&] { ++textures; };
    SetProductFrameHooks(hooks);
    // Sent to the panel and not dispatched on the router, so the hook runs only if the panel
    // passes its clicks on to the frame.
    SendMsg(panel, MakeCommand(kCtlTexture, BN_CLICKED));
    EXPECT_EQ(textures, 1);
}

TEST_F(ProductFrameTest, SettingsButtonsAreDrawnWithTheirPictures)
{
    Make();
    frame->SelectToolByKind(20);
    const Hwnd panel = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    for (std::uint32_t id : {kPanelLoadSettingsControl, kPanelSaveSettingsControl}) {
        // A small off-screen surface takes the place of the button, so the drawing can be read
        // back pixel by pixel without showing a window.
        Surface face(14, 14);
        Dc dc(&face);
        DrawItemInfo item;
        item.controlId = id;
        item.rect = Rect16{0, 0, 14, 14};
        Msg m = MakeMsg(MsgKind::DrawItem, id);
        // The message carries pointers to the local device context and item, so both must stay
        // alive until SendMsg returns.
        m.dc = &dc;
        m.drawItem = &item;
        SendMsg(panel, m);
        // The arrow's shaft, navy, in the middle of a button face.
        EXPECT_EQ(face.GetPixel(6, 4), Rgb(0, 0, 128)) << id;
        EXPECT_EQ(face.GetPixel(3, 3), Rgb(192, 192, 192)) << id;
    }
}

TEST_F(ProductFrameTest, SettingsButtonsAskFirstThenLoadOrSave)
{
    // Catches the message boxes and answers them from a queue. An answer is therefore queued
    // before each dispatch that is expected to ask.
    FakeMessageSink boxes;
    Make();
    // No current tool: nothing to load or save, so nothing is asked.
    router.Dispatch(kPanelLoadSettingsControl);
    router.Dispatch(kPanelSaveSettingsControl);
    EXPECT_TRUE(boxes.shown.empty());
    frame->SelectToolByKind(20);
    CToolPanel* brush = frame->GetCurrentTool();
    // Written after the tool became current, so the brush still holds its default settings. The
    // key is the tool's profile key followed by the preset number, here preset 0.
    profile.writeString(kToolSettingsSection, "Paintbrush0", "1 2 3 4 5");

    boxes.queueAnswer(kAnswerCancel);
    router.Dispatch(kPanelLoadSettingsControl);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Replace these settings with this tool's stored settings?");
    EXPECT_EQ(boxes.shown[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(boxes.shown[0].defaultButton, 1);
    // Cancel leaves the defaults in place although other settings are already stored in the
    // profile.
    EXPECT_EQ(brush->SettingsValue(0), "0 7 10 255 100");

    boxes.queueAnswer(kAnswerOk);
    router.Dispatch(kPanelLoadSettingsControl);
    EXPECT_EQ(brush->SettingsValue(0), "1 2 3 4 5");
    EXPECT_TRUE(brush->IsActive());

    // Saving stores what the controls show for the current preset only: the
    // size typed, and the stored opacity and strength as their sliders keep
    // them (within 20..255 and 8..100).
    SetDlgItemText(FrameDialogBarPanel(frame->frame(), kToolOptionBarId), 1098, "9");
    boxes.queueAnswer(kAnswerOk);
    router.Dispatch(kPanelSaveSettingsControl);
    EXPECT_EQ(boxes.shown.back().text, "Save these settings as this tool's stored settings?");
    // Loading gave 1 2 3 4 5. Saving stores the typed 9 in place of 2, keeps 3, and raises 4 to 20
    // and 5 to 8, the lower ends of the two slider ranges.
    EXPECT_EQ(profile.getString(kToolSettingsSection, "Paintbrush0", ""), "1 9 3 20 8");
    EXPECT_EQ(profile.getString(kToolSettingsSection, "Paintbrush1", ""), "");
    EXPECT_TRUE(brush->IsActive());
}

// One command covers four bars and the colour palette window. If anything is shown it hides
// everything, otherwise it shows everything, and its check means "hidden".
TEST_F(ProductFrameTest, ToggleAllBarsHidesAndShowsEverythingWithTheColourPalette)
{
    std::vector<bool> paletteWindow;
    ProductFrameHooks hooks;
    hooks.paletteWindowShow = [&](bool show) { paletteWindow.push_back(show); };
    SetProductFrameHooks(hooks);
    Make();
    const std::uint32_t bars[] = {AFX_IDW_TOOLBAR, AFX_IDW_STATUS_BAR, kToolOptionBarId, kToolPaletteBarId};
    EXPECT_TRUE(Enabled(kCmdToggleAllBars));
    EXPECT_EQ(Check(kCmdToggleAllBars), 0);
    router.Dispatch(kCmdToggleAllBars);
    for (std::uint32_t bar : bars)
        EXPECT_FALSE(Visible(bar)) << bar;
    EXPECT_EQ(OptionsGet()->windowFlags & kOptionsWindowPaletteShown, 0u);
    EXPECT_EQ(Check(kCmdToggleAllBars), 1);
    EXPECT_FALSE(frame->statusBarShown());
    router.Dispatch(kCmdToggleAllBars);
    for (std::uint32_t bar : bars)
        EXPECT_TRUE(Visible(bar)) << bar;
    EXPECT_NE(OptionsGet()->windowFlags & kOptionsWindowPaletteShown, 0u);
    // The palette window is told once per press, with false for hide and true for show.
    EXPECT_EQ(paletteWindow, (std::vector<bool>{false, true}));
    EXPECT_TRUE(frame->statusBarShown());

    // Only the colour palette window shown: the first press hides it, the
    // second shows everything.
    for (std::uint32_t bar : bars)
        FrameShowBar(frame->frame(), bar, false);
    frame->ShowStatusBar(false);
    // All four bars are hidden by now, so what still counts as shown is the palette window, whose
    // option flag was left set by the press before.
    EXPECT_TRUE(frame->AnyBarShown());
    router.Dispatch(kCmdToggleAllBars);
    EXPECT_EQ(OptionsGet()->windowFlags & kOptionsWindowPaletteShown, 0u);
    for (std::uint32_t bar : bars)
        EXPECT_FALSE(Visible(bar)) << bar;
    router.Dispatch(kCmdToggleAllBars);
    for (std::uint32_t bar : bars)
        EXPECT_TRUE(Visible(bar)) << bar;
    // The third press hides and the fourth shows again. The list would start the second pair with
    // true if the command looked at the bars alone.
    EXPECT_EQ(paletteWindow, (std::vector<bool>{false, true, false, true}));
}

// Hiding a bar and showing it again must bring back its state, not just the bar: a floating option
// bar has to return as floating and at the same place.
TEST_F(ProductFrameTest, OptionBarAndPaletteTogglesKeepAFloatingOptionBarFloating)
{
    Make();
    Window()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Check(kCmdTogglePaletteBar), 1);
    router.Dispatch(kCmdTogglePaletteBar);
    EXPECT_FALSE(Visible(kToolPaletteBarId));
    EXPECT_EQ(Check(kCmdTogglePaletteBar), 0);
    router.Dispatch(kCmdTogglePaletteBar);
    EXPECT_TRUE(Visible(kToolPaletteBarId));

    ASSERT_TRUE(FrameFloatBar(frame->frame(), kToolOptionBarId, Point16{310, 220}));
    // The position is read back and not assumed to be 310, 220, since the bar may end up somewhere
    // else than asked.
    const Point16 at = FrameBarFloatingPos(frame->frame(), kToolOptionBarId);
    EXPECT_EQ(Check(kCmdToggleOptionBar), 1);
    router.Dispatch(kCmdToggleOptionBar);
    EXPECT_FALSE(Visible(kToolOptionBarId));
    EXPECT_EQ(Check(kCmdToggleOptionBar), 0);
    router.Dispatch(kCmdToggleOptionBar);
    EXPECT_TRUE(Visible(kToolOptionBarId));
    EXPECT_TRUE(FrameIsBarFloating(frame->frame(), kToolOptionBarId));
    EXPECT_EQ(FrameBarFloatingPos(frame->frame(), kToolOptionBarId), at);
}

// Full screen must remember two things about a maximized window: that it was maximized, and the
// normal rectangle behind it.
TEST_F(ProductFrameTest, FullScreenOfAMaximizedWindowRestoresFirstAndMaximizesAgain)
{
    Make();
    QWidget* w = Window();
    w->setGeometry(100, 80, 640, 480);
    w->show();
    // Window state changes take effect through events, so the queue is run after each change and
    // before any geometry is read.
    QCoreApplication::processEvents();
    w->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isMaximized());
    const QRect maximized = w->geometry();
    const QRect screen = w->screen()->geometry();

    router.Dispatch(kCmdToggleFullScreen);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->fullScreen());
    EXPECT_EQ(Check(kCmdToggleFullScreen), 1);
    // The window leaves the maximized state before it covers the screen, so the frame has to keep
    // for itself that it must be maximized again.
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->geometry(), screen);

    router.Dispatch(kCmdToggleFullScreen);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->fullScreen());
    EXPECT_EQ(Check(kCmdToggleFullScreen), 0);
    EXPECT_TRUE(w->isMaximized());
    EXPECT_EQ(w->geometry(), maximized);
    // The normal rectangle still has the width of 640 set at the start. Had the full-screen size
    // been taken over as the normal one, this would be the width of the screen.
    EXPECT_EQ(frame->frame()->GetPlacement().normal.right - frame->frame()->GetPlacement().normal.left, 640);
}

TEST_F(ProductFrameTest, FullScreenOfANormalWindowReturnsToItsRectangle)
{
    Make();
    QWidget* w = Window();
    w->setGeometry(100, 80, 640, 480);
    w->show();
    QCoreApplication::processEvents();
    const QRect before = w->geometry();
    router.Dispatch(kCmdToggleFullScreen);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->geometry(), w->screen()->geometry());
    router.Dispatch(kCmdToggleFullScreen);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isFullScreen());
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->geometry(), before);
}

// The menu command and the panel control for the same action have different ids but share one
// state, so the test mixes them freely.
TEST_F(ProductFrameTest, LatchedOptionAndClickModesAndTheDialogs)
{
    std::vector<int> selectionKinds;
    ProductFrameHooks hooks;
    hooks.selectionToolOptions = [&](int kind) { selectionKinds.push_back(kind); };
    int textures = 0;
    hooks.textureDialog = [&] { ++textures; };
    SetProductFrameHooks(hooks);
    Make();
    for (std::uint32_t id : {kCmdLatchedOption, kCtlLatchedOption}) {
        // Starts each id from the same state, so the second round does not depend on how the first
        // one ended.
        services.SetLatchedOption(0);
        router.Dispatch(id);
        EXPECT_EQ(services.LatchedOption(), 1);
        EXPECT_EQ(Check(id), 1);
        router.Dispatch(id);
        EXPECT_EQ(services.LatchedOption(), 0);
    }
    router.Dispatch(kCmdClickModeOne);
    EXPECT_EQ(services.LatchedClickMode(), 1);
    EXPECT_EQ(Check(kCtlClickModeOne), 1);
    router.Dispatch(kCtlClickModeTwo);
    // The click modes exclude each other: 2 replaces 1, and choosing the mode that is already
    // latched releases it, which gives 0 below.
    EXPECT_EQ(services.LatchedClickMode(), 2);
    EXPECT_EQ(Check(kCmdClickModeOne), 0);
    router.Dispatch(kCmdClickModeTwo);
    EXPECT_EQ(services.LatchedClickMode(), 0);

    router.Dispatch(kCmdTexture);
    router.Dispatch(kCtlTexture);
    EXPECT_EQ(textures, 2);
    router.Dispatch(kCmdSelectionOptions);
    // No tool was chosen in this test, and the dialog is then asked for kind 13.
    EXPECT_EQ(selectionKinds, (std::vector<int>{13}));
    // The tool commands are kept enabled; the crop tool's only where an
    // image document takes it.
    for (std::uint32_t id : {kCmdFirstTool, kCmdLastTool, kCmdToolReservedB})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(kCmdToolReservedA));
}

TEST_F(ProductFrameTest, TextStyleCommandsGoToThePanelAndTheTextObjects)
{
    // These variables play the part of the text objects. The hooks read and write them, so the
    // test can see what the frame passes on and decide what it reads back.
    int bold = 0;
    int alignment = 1;
    int typing = 0;
    int fontAnswer = 0;
    std::vector<int> boldSet;
    ProductFrameHooks hooks;
    hooks.textGetBold = [&] { return bold; };
    hooks.textSetBold = [&](int v) {
        boldSet.push_back(v);
        bold = v;
    };
    hooks.textGetItalic = [] { return 1; };
    hooks.textGetAlignment = [&] { return alignment; };
    hooks.textSetAlignment = [&](int v) { alignment = v; };
    hooks.textEditBoxGet = [&] { return typing; };
    hooks.textChooseFont = [&] { return fontAnswer; };
    SetProductFrameHooks(hooks);
    Make();
    Choose(kCmdTextTool);
    auto* text = static_cast<CTextToolPanel*>(frame->GetCurrentTool());
    router.Dispatch(kCtlTextBold);
    EXPECT_EQ(text->GetBold(), 1);
    // One press must set the text objects' style exactly once. A list shows a repeated call, which
    // the final value alone would hide.
    EXPECT_EQ(boldSet, (std::vector<int>{1}));
    EXPECT_EQ(Check(kCtlTextBold), 1);
    router.Dispatch(kCtlAlignRight);
    EXPECT_EQ(text->GetAlignment(), 3);
    EXPECT_EQ(Check(kCtlAlignRight), 1);
    EXPECT_EQ(Check(kCtlAlignLeft), 0);

    // The font dialog's answer: 0 changes nothing, else the styles are taken.
    router.Dispatch(kCtlChooseFont);
    // The hook reports italic as 1 all along, so the panel staying at 0 shows that the styles are
    // not read after an answer of 0.
    EXPECT_EQ(text->GetItalic(), 0);
    fontAnswer = 1;
    router.Dispatch(kCmdChooseFont);
    EXPECT_EQ(text->GetItalic(), 1);

    // From here the text edit box reports that it is in use, and the style, alignment and font
    // commands must all be disabled.
    typing = 1;
    for (std::uint32_t id : {kCtlTextBold, kCtlTextUnderline, kCtlAlignCentre, kCtlChooseFont})
        EXPECT_FALSE(Enabled(id)) << id;
}

// Before text objects and the font and texture dialogs exist, the text
// panel's style boxes still toggle the tool's style, and the buttons that
// would do nothing are disabled.
TEST_F(ProductFrameTest, WithoutTextObjectsTheStyleBoxesToggleAndDeadButtonsAreDisabled)
{
    // Setting empty hooks is not the same as setting none: here the frame finds nothing to call,
    // while a frame with untouched hooks calls the dialogs itself.
    SetProductFrameHooks({});
    Make();
    Choose(kCmdTextTool);
    auto* text = static_cast<CTextToolPanel*>(frame->GetCurrentTool());
    for (std::uint32_t id : {kCtlTextBold, kCtlTextItalic, kCtlTextUnderline}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Check(id), 0);
        router.Dispatch(id);
        EXPECT_EQ(Check(id), 1);
        router.Dispatch(id);
        EXPECT_EQ(Check(id), 0);
    }
    router.Dispatch(kCtlTextBold);
    EXPECT_EQ(text->GetBold(), 1);
    router.Dispatch(kCtlAlignCentre);
    EXPECT_EQ(Check(kCtlAlignCentre), 1);
    EXPECT_EQ(Check(kCtlAlignLeft), 0);
    for (std::uint32_t id : {kCtlChooseFont, kCmdChooseFont, kCtlTexture, kCmdTexture})
        EXPECT_FALSE(Enabled(id)) << id;

    ProductFrameHooks hooks;
    // The hooks need not do anything. That they are present is enough to enable the buttons, and
    // it works on a frame already made because the state is worked out at each query.
    hooks.textureDialog = [] {};
    hooks.textChooseFont = [] { return 0; };
    SetProductFrameHooks(hooks);
    for (std::uint32_t id : {kCtlChooseFont, kCmdChooseFont, kCtlTexture, kCmdTexture})
        EXPECT_TRUE(Enabled(id)) << id;
}

// In the program the frame calls the paper texture dialog and the current
// view's text objects itself: nothing has to fill them first, and the text
// panel's style buttons reach the text objects' defaults.
TEST_F(ProductFrameTest, TheFrameCallsTheTextureDialogAndTheTextObjectsItself)
{
    // The text objects' defaults are the program's: start from plain text,
    // whatever an earlier test chose.
    TextObjectsSetBold(nullptr, 0);
    // No hooks are set in this test, so the frame uses its own calls to the dialog and the text
    // objects.
    Make();
    Choose(kCmdTextTool);
    for (std::uint32_t id : {kCtlChooseFont, kCmdChooseFont, kCtlTexture, kCmdTexture})
        EXPECT_TRUE(Enabled(id)) << id;
    ASSERT_EQ(Check(kCtlTextBold), 0);
    router.Dispatch(kCtlTextBold);
    // Passing null for the view reads the defaults, which is where the style goes when there is no
    // current view.
    EXPECT_EQ(TextObjectsGetBold(nullptr), 1);
    // The second press checks the way back and also leaves the program-wide default plain again
    // for later tests.
    router.Dispatch(kCtlTextBold);
    EXPECT_EQ(TextObjectsGetBold(nullptr), 0);
}

TEST_F(ProductFrameTest, AFailureOfTheToolBarsLeavesNoWindow)
{
    ResourceLibrary empty;  // no pictures and no templates
    // This frame is local and not in the router's chain, so its methods are called directly and
    // not through commands.
    CVstlFrame bare(&router, &empty, &profile, &services);
    EXPECT_FALSE(bare.LoadFrame());
    EXPECT_EQ(bare.hwnd(), kNoWindow);
    EXPECT_EQ(bare.GetCurrentTool(), nullptr);
    // The status operations and the bar commands find no window and do nothing.
    const std::uint32_t flags = OptionsGet()->windowFlags;
    bare.SetIndicator(1);
    bare.SetMode(2);
    EXPECT_EQ(bare.statusBar(), nullptr);
    bare.SelectToolByKind(20);
    EXPECT_EQ(bare.GetCurrentTool(), nullptr);
    bare.ToggleAllBars();
    // On a working frame this command changes the palette flag in the options, so an unchanged
    // word shows that it stopped before storing anything.
    EXPECT_EQ(OptionsGet()->windowFlags, flags);
    bare.ToggleFullScreen();
    EXPECT_FALSE(bare.fullScreen());
}

// A frame whose status bar cannot be made: its tools and palette exist by
// then, but the window they lived in is gone.
class NoStatusBarFrame : public CVstlFrame {
public:
    using CVstlFrame::CVstlFrame;
    // Makes LoadFrame fail late: the library is complete, so the tools are already built when this
    // step reports failure.
    bool CreateStatusBar() override { return false; }
};

TEST_F(ProductFrameTest, AFrameWhoseWindowFailedHasNoCurrentToolAndLeavesTheOptionsAlone)
{
    std::vector<bool> paletteWindow;
    ProductFrameHooks hooks;
    hooks.paletteWindowShow = [&](bool show) { paletteWindow.push_back(show); };
    SetProductFrameHooks(hooks);
    NoStatusBarFrame failed(&router, &library, &profile, &services);
    ASSERT_FALSE(failed.LoadFrame());
    // The tool objects survive the failed load, so a check for missing tools would not stop the
    // calls below. They have to notice that the window is gone.
    ASSERT_NE(failed.ToolObject(0), nullptr);
    const std::uint32_t flags = OptionsGet()->windowFlags;

    failed.SelectToolByKind(20);
    EXPECT_EQ(failed.GetCurrentTool(), nullptr);
    EXPECT_FALSE(failed.ToolByCommand(kCmdPaintbrushTool)->IsActive());
    failed.ToggleAllBars();
    EXPECT_EQ(OptionsGet()->windowFlags, flags);
    // The hook is set and would be called on a working frame, so an empty list shows that the
    // palette window was left alone as well.
    EXPECT_TRUE(paletteWindow.empty());
}

// Every resource a tool's row names is in the program's library with its
// kind: the options title, the three panel templates, the preset names where
// the tool has them, and the tool's palette face.
TEST(ProductToolTableTest, EveryResourceAToolNamesIsInTheLibrary)
{
    // Needs no frame and no fixture: the tables are static data, and the library is opened only to
    // look the ids up.
    ResourceLibrary library;
    ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
    ASSERT_EQ(ProductToolTable().size(), static_cast<std::size_t>(kProductToolCount));
    for (const ProductToolSpec& tool : ProductToolTable()) {
        SCOPED_TRACE(tool.command);
        std::string title;
        // The help id also names the string used as the option bar's title, which is why its text
        // must contain "Options".
        ASSERT_EQ(library.string(tool.helpId, title), kStatusOk);
        EXPECT_NE(title.find("Options"), std::string::npos) << title;
        for (std::uint32_t id : {tool.templates.docked, tool.templates.alternate, tool.templates.floating}) {
            DialogTemplate dialog;
            EXPECT_EQ(library.dialogTemplate(id, dialog), kStatusOk) << id;
            EXPECT_FALSE(dialog.controls.empty()) << id;
        }
        // A 0 means that the tool has no preset names, so there is nothing to look up. The Bucket
        // is one such tool.
        if (tool.presetNames != 0) {
            std::string names;
            ASSERT_EQ(library.string(tool.presetNames, names), kStatusOk);
            EXPECT_FALSE(names.empty());
        }
    }
    // The palette table has as many entries as there are tools, which fits one face for each tool.
    ASSERT_EQ(ProductPaletteTable().size(), static_cast<std::size_t>(kProductToolCount));
    for (const ProductPaletteEntry& entry : ProductPaletteTable()) {
        std::span<const std::byte> face;
        EXPECT_EQ(library.bitmapDib(entry.face, face), kStatusOk) << entry.face;
        // The header of a DIB, BITMAPINFOHEADER, takes 40 bytes by itself, so a larger span holds
        // more than a bare header.
        EXPECT_GT(face.size(), 40u) << entry.face;
    }
}

// The array is left, top, right, bottom. An offset of -5, 7 takes x from 10 and 30 to 5 and 25,
// and y from 20 and 40 to 27 and 47, so the size of 20 by 20 is kept.
TEST(RectOffsetTest, MovesBothCorners)
{
    int rect[4] = {10, 20, 30, 40};
    EXPECT_EQ(RectOffset(rect, -5, 7), 1);
    EXPECT_EQ(rect[0], 5);
    EXPECT_EQ(rect[1], 27);
    EXPECT_EQ(rect[2], 25);
    EXPECT_EQ(rect[3], 47);
}

}  // namespace

}  // namespace product_frame_test
