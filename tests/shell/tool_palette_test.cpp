/*
 * Checks where a flyout popup is placed, then drives a bar with two tool groups through sent mouse
 * and timer messages. The fixture builds a frame window, the bar and five fake tools, which append
 * each call to one shared log, so the tests can compare the order of activations as well as the
 * resulting state. A press on a group of several tools creates a hidden popup; a drag right and
 * down or the press timer shows it, and from then on the tests send moves and the release to the
 * popup instead of the button.
 */
#include "shell/tool_palette.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "platform/dc.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_library.h"
#include "platform/surface.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/window_ops.h"
#include "services/app_services.h"

namespace tool_palette_test {

namespace {

// Holds the log by reference, so the vector has to be alive whenever the palette calls a tool. The
// fixture drops the bar in TearDown, while its log still exists.
struct FakeTool : PaletteTool {
    FakeTool(std::uint32_t id, std::vector<std::string>& log) : id(id), log(log) {}
    void Activate() override { log.push_back("activate " + std::to_string(id)); }
    void Deactivate() override { log.push_back("deactivate " + std::to_string(id)); }
    void NotifyHost(int code) override { log.push_back("notify " + std::to_string(id) + " " + std::to_string(code)); }
    std::uint32_t GetCommandId() const override { return id; }
    std::uint32_t id;
    std::vector<std::string>& log;
};

TEST(FlyoutPopupRectTest, PlacementBesideTheSlotKeptOnScreen)
{
    struct Case {
        Rect16 slot;
        int tools;
        int screenWidth;
        int screenHeight;
        Rect16 want;
    };
    // The slots are 32 x 30, so three tools need 96 x 30 and the popup's top is 15 below the
    // slot's. In the second row 932 + 96 passes 1000, so the left becomes 900 - 96 = 804. In the
    // third, 40 - 96 is negative too, which leaves 100 - 96 = 4.
    const Case cases[] = {
        {{100, 50, 132, 80}, 3, 1000, 800, {132, 65, 228, 95}},   // right of the slot, half a slot down
        {{900, 50, 932, 80}, 3, 1000, 800, {804, 65, 900, 95}},   // opens on the left side
        {{40, 50, 72, 80}, 3, 100, 800, {4, 65, 100, 95}},        // still off: pinned to the right edge
        {{100, 780, 132, 810}, 1, 1000, 800, {132, 770, 164, 800}},  // moved up to the bottom
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlyoutPopupRect(c.slot, c.tools, c.screenWidth, c.screenHeight), c.want) << c.slot.left;
}

class ToolPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        ResetToolPaletteForTests();
        // A fatal failure here or below skips the test body, but TearDown still runs, so it has to
        // cope with a missing bar or frame.
        ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
        frame = CreatePWindow(DefWindowProc);
        PWindow* w = PWindow::FromHwnd(frame);
        w->move(100, 100);
        w->resize(400, 100);
        w->show();
        QCoreApplication::processEvents();
        bar = std::make_unique<ToolPaletteBar>();
        ASSERT_TRUE(bar->Create(frame, &library));
        // tools[i] has id i + 1. The fifth tool joins no group here, which leaves it free for the
        // refusal cases.
        for (std::uint32_t id = 1; id <= 5; ++id)
            tools.push_back(std::make_unique<FakeTool>(id, log));
        // AddTool counts groups from 1 while Group() counts from 0: what is added to group 2 is
        // found in Group(1).
        ASSERT_EQ(bar->AddTool(1, tools[0].get(), 139), 1);  // a one-tool group
        ASSERT_EQ(bar->AddTool(2, tools[1].get(), 139), 1);  // three tools
        ASSERT_EQ(bar->AddTool(2, tools[2].get(), 139), 1);
        ASSERT_EQ(bar->AddTool(2, tools[3].get(), 139), 1);
        // On a disabled bar SetCurrentTool makes nothing current, so tests that expect an
        // activation need this.
        bar->SetEnabled(true);
    }
    void TearDown() override
    {
        // The bar goes first, while the frame, the library, the tools and the log it was given are
        // all still there.
        bar.reset();
        if (IsWindow(frame))
            DestroyWindow(frame);
        // No event loop is running to carry out Qt's deleteLater requests, so the pending ones are
        // delivered by hand before the window state is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        ResetToolPaletteForTests();
    }
    // Coordinates are relative to the client area of h. The message goes straight to that window,
    // so a test must itself pick the window that would hold the capture.
    void Send(Hwnd h, MsgKind kind, int x, int y) { SendMsg(h, MakeMouse(kind, x, y, MK_LBUTTON)); }

    ResourceLibrary library;
    Hwnd frame = kNoWindow;
    std::unique_ptr<ToolPaletteBar> bar;
    // The bar gets raw pointers. Owning each tool through its own pointer keeps those addresses
    // valid when the vector grows.
    std::vector<std::unique_ptr<FakeTool>> tools;
    std::vector<std::string> log;
};

TEST_F(ToolPaletteTest, GroupsAreMadeInOrderAndShowTheirFirstTool)
{
    EXPECT_EQ(bar->GroupCount(), 2);
    EXPECT_EQ(bar->Group(1)->ToolCount(), 3);
    // The control id follows the shown tool, here id 2, and changes when another tool of the group
    // is chosen.
    EXPECT_EQ(bar->Group(1)->ControlId(), 2u);
    EXPECT_EQ(bar->Group(1)->ShownTool(), tools[1].get());
    // With two groups made, only 1, 2 or the next number, 3, could be meant. Both 21 and 4 are
    // refused with 0 and leave the group count alone.
    EXPECT_EQ(bar->AddTool(21, tools[4].get(), 139), 0);
    EXPECT_EQ(bar->AddTool(4, tools[4].get(), 139), 0);  // group 3 was never made
    EXPECT_EQ(bar->GroupCount(), 2);
    // Starts at 3 because the group already holds three tools. Adding the same tool again and
    // again is accepted, so only the limit ends it.
    for (int i = 3; i < kFlyoutMaxTools; ++i)
        EXPECT_EQ(bar->AddTool(2, tools[4].get(), 139), 1);
    EXPECT_EQ(bar->AddTool(2, tools[4].get(), 139), 0);  // a group holds at most 20
}

TEST_F(ToolPaletteTest, SetCurrentTool)
{
    bar->SetEnabled(false);
    // Disabled, the call still reports 1, but no tool becomes current and none is activated.
    EXPECT_EQ(bar->SetCurrentTool(tools[2].get()), 1);
    EXPECT_EQ(bar->GetCurrentTool(), nullptr);
    EXPECT_TRUE(log.empty());
    bar->SetEnabled(true);
    EXPECT_EQ(bar->SetCurrentTool(tools[2].get()), 1);
    EXPECT_EQ(bar->GetCurrentTool(), tools[2].get());
    EXPECT_EQ(bar->Group(1)->ControlId(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"activate 3"}));
    EXPECT_EQ(bar->SetCurrentTool(tools[4].get()), 0);  // in no group
    EXPECT_EQ(bar->GetCurrentTool(), tools[2].get());
    // Null is a valid argument that clears the current tool, unlike a tool that belongs to no
    // group.
    EXPECT_EQ(bar->SetCurrentTool(nullptr), 1);
    EXPECT_EQ(bar->GetCurrentTool(), nullptr);
    bar->SetCurrentTool(tools[0].get());
    bar->SetEnabled(false);
    EXPECT_EQ(bar->GetCurrentTool(), nullptr);
}

TEST_F(ToolPaletteTest, QuickClicksActivateTheShownToolWithoutAPopup)
{
    const Hwnd single = bar->Group(0)->GetHwnd();
    Send(single, MsgKind::LButtonDown, 10, 10);
    EXPECT_EQ(bar->Group(0)->Popup(), nullptr);
    Send(single, MsgKind::LButtonUp, 10, 10);
    EXPECT_EQ(bar->GetCurrentTool(), tools[0].get());

    const Hwnd group = bar->Group(1)->GetHwnd();
    Send(group, MsgKind::LButtonDown, 10, 10);
    // The popup object exists from the press on, though hidden; the timer decides when a held
    // press shows it.
    ASSERT_NE(bar->Group(1)->Popup(), nullptr);
    EXPECT_TRUE(HasTimer(group, kFlyoutPressTimer));
    EXPECT_FALSE(ToolPaletteBar::PopupShown());
    Send(group, MsgKind::MouseMove, 5, 12);  // left and down: no popup yet
    EXPECT_FALSE(ToolPaletteBar::PopupShown());
    Send(group, MsgKind::LButtonUp, 5, 12);
    EXPECT_EQ(bar->Group(1)->Popup(), nullptr);
    EXPECT_FALSE(HasTimer(group, kFlyoutPressTimer));
    EXPECT_EQ(bar->GetCurrentTool(), tools[1].get());
    // On a switch the old tool is deactivated before the new one is activated.
    EXPECT_EQ(log, (std::vector<std::string>{"activate 1", "deactivate 1", "activate 2"}));

    // Released outside the button: nothing changes.
    Send(group, MsgKind::LButtonDown, 10, 10);
    Send(group, MsgKind::LButtonUp, 100, 10);
    EXPECT_EQ(bar->GetCurrentTool(), tools[1].get());
    EXPECT_EQ(GetCapture(), kNoWindow);
}

TEST_F(ToolPaletteTest, DragOpensThePopupAndACellChoosesTheGroupsTool)
{
    const Hwnd group = bar->Group(1)->GetHwnd();
    // Makes tool 1 current so that the later choice has something to deactivate; clearing the log
    // then leaves just the calls of the drag.
    bar->SetCurrentTool(tools[0].get());
    log.clear();
    Send(group, MsgKind::LButtonDown, 10, 10);
    Send(group, MsgKind::MouseMove, 14, 13);  // right and down
    ASSERT_TRUE(ToolPaletteBar::PopupShown());
    FlyoutPalette* popup = bar->Group(1)->Popup();
    ASSERT_NE(popup, nullptr);
    const Hwnd p = popup->GetHwnd();
    EXPECT_EQ(GetCapture(), p);
    EXPECT_EQ(GetClientRect(p).right, 3 * kPaletteSlotWidth + 1);

    // The popup lies right of the slot and half a slot down.
    const Point16 slotOnScreen = ClientToScreen(group, Point16{0, 0});
    const Point16 popupOnScreen = ClientToScreen(p, Point16{0, 0});
    EXPECT_EQ(popupOnScreen.x, slotOnScreen.x + kPaletteSlotWidth);
    EXPECT_EQ(popupOnScreen.y, slotOnScreen.y + kPaletteSlotHeight / 2);
    // ButtonArea is in the popup's client coordinates. The button lies one slot to the left, hence
    // the negative value.
    EXPECT_EQ(popup->ButtonArea().left, -kPaletteSlotWidth);

    // Cells are 32 pixels wide: x 40 falls in cell 1 and x 70 in cell 2, and pixel column 32 is
    // the left edge of cell 1.
    Send(p, MsgKind::MouseMove, 40, 10);
    EXPECT_EQ(popup->HotCell(), 1);
    Surface* s = WindowSurface(p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetPixel(32, 5), Rgb(0, 0, 0));  // hot cell pressed: black on the left
    EXPECT_EQ(s->GetPixel(0, 5), GetSysColor(COLOR_BTNHIGHLIGHT));  // the others raised
    Send(p, MsgKind::MouseMove, 70, 10);
    EXPECT_EQ(popup->HotCell(), 2);
    EXPECT_EQ(s->GetPixel(32, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    Send(p, MsgKind::LButtonUp, 70, 10);
    EXPECT_FALSE(ToolPaletteBar::PopupShown());
    EXPECT_EQ(bar->Group(1)->Popup(), nullptr);
    EXPECT_EQ(bar->GetCurrentTool(), tools[3].get());
    EXPECT_EQ(bar->Group(1)->ControlId(), 4u);
    // Each cell entered notifies its tool once. Cell 0 was never entered, so tool 2 is absent, and
    // the switch itself comes only with the release.
    EXPECT_EQ(log, (std::vector<std::string>{"notify 3 1", "notify 4 1", "deactivate 1", "activate 4"}));
    EXPECT_EQ(GetCapture(), kNoWindow);
}

TEST_F(ToolPaletteTest, HeldPressOpensThePopupAndReleaseElsewhereChangesNothing)
{
    const Hwnd group = bar->Group(1)->GetHwnd();
    Send(group, MsgKind::LButtonDown, 10, 10);
    // Sends the timer message directly instead of waiting for the time to pass.
    SendMsg(group, MakeMsg(MsgKind::Timer, kFlyoutPressTimer));
    ASSERT_TRUE(ToolPaletteBar::PopupShown());
    EXPECT_FALSE(HasTimer(group, kFlyoutPressTimer));
    const Hwnd p = bar->Group(1)->Popup()->GetHwnd();
    Send(p, MsgKind::LButtonUp, 300, 200);
    EXPECT_EQ(bar->GetCurrentTool(), nullptr);
    EXPECT_EQ(bar->Group(1)->ShownTool(), tools[1].get());
    EXPECT_FALSE(IsWindow(p));

    // Released back over the button: its shown tool is activated.
    Send(group, MsgKind::LButtonDown, 10, 10);
    SendMsg(group, MakeMsg(MsgKind::Timer, kFlyoutPressTimer));
    FlyoutPalette* popup = bar->Group(1)->Popup();
    const Rect16 area = popup->ButtonArea();
    Send(popup->GetHwnd(), MsgKind::LButtonUp, area.left + 5, area.top + 5);
    EXPECT_EQ(bar->GetCurrentTool(), tools[1].get());
}

struct ClearingServices : HVAppServices {
    void ClearStatus() override { ++cleared; }
    int cleared = 0;
};

TEST_F(ToolPaletteTest, LeavingThePopupClearsTheStatusMessage)
{
    // The object is passed to nothing: the counts below rely on its construction being enough to
    // receive the palette's calls.
    ClearingServices services;
    const Hwnd group = bar->Group(1)->GetHwnd();
    Send(group, MsgKind::LButtonDown, 10, 10);
    SendMsg(group, MakeMsg(MsgKind::Timer, kFlyoutPressTimer));
    FlyoutPalette* popup = bar->Group(1)->Popup();
    ASSERT_NE(popup, nullptr);
    const Hwnd p = popup->GetHwnd();
    // Still over the button, outside the row: whatever prompt is shown goes.
    Send(p, MsgKind::MouseMove, -10, 5);
    // Clearing does not depend on a cell having been hot before; entering a cell, below, adds
    // nothing to the count.
    EXPECT_EQ(services.cleared, 1);
    Send(p, MsgKind::MouseMove, 40, 10);
    EXPECT_EQ(popup->HotCell(), 1);
    EXPECT_EQ(services.cleared, 1);
    Send(p, MsgKind::MouseMove, 40, 200);
    EXPECT_EQ(popup->HotCell(), -1);
    EXPECT_EQ(services.cleared, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"notify 3 1"}));
    // Ends the press outside everything, which closes the popup while the services object still
    // exists.
    Send(p, MsgKind::LButtonUp, 300, 200);
}

TEST_F(ToolPaletteTest, FaceDrawingRaisedPressedAndTheFlyoutMark)
{
    Surface s(32, 30);
    Dc dc(&s);
    const ColorRef light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW);
    // False asks for the raised look: light on the left, shadow and black on the right. True,
    // below, mirrors it, with black and shadow on the left and light on the right.
    bar->Group(1)->DrawCell(dc, false, -1);
    EXPECT_EQ(s.GetPixel(0, 5), light);
    EXPECT_EQ(s.GetPixel(31, 5), Rgb(0, 0, 0));
    EXPECT_EQ(s.GetPixel(30, 5), shadow);
    EXPECT_EQ(s.GetPixel(29, 27), Rgb(0, 0, 0));  // the mark's corner, bottom-right at (30, 28)
    EXPECT_EQ(s.GetPixel(30, 28), shadow);
    bar->Group(1)->DrawCell(dc, true, -1);
    EXPECT_EQ(s.GetPixel(0, 5), Rgb(0, 0, 0));
    EXPECT_EQ(s.GetPixel(1, 5), shadow);
    EXPECT_EQ(s.GetPixel(31, 5), light);
    EXPECT_EQ(s.GetPixel(30, 28), Rgb(0, 0, 0));  // mark one pixel further
    bar->Group(0)->DrawCell(dc, false, -1);
    EXPECT_EQ(s.GetPixel(29, 27), GetSysColor(COLOR_BTNFACE));  // one tool: no mark

    // The current tool's button is always drawn pressed.
    bar->SetCurrentTool(tools[0].get());
    // Asks for the raised look, yet column 0 comes out black as in the pressed drawing.
    bar->Group(0)->DrawCell(dc, false, -1);
    EXPECT_EQ(s.GetPixel(0, 5), Rgb(0, 0, 0));
}

}  // namespace

}  // namespace tool_palette_test
