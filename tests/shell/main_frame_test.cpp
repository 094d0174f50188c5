/*
 * Drives the main frame through routed commands and window messages, then reads the outcome back
 * from its bars, its window and a profile kept in memory. The fixture's library, router and
 * profile outlive the frame, so a test can close one frame and build another that finds what the
 * first one saved. Creating a frame brings back the bar layout, while the window placement takes a
 * separate call. The docking arithmetic is tested with no window at all, and a derived frame adds
 * the option bar whose panel is swapped.
 */
#include "shell/main_frame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>

#include <cstdio>
#include <vector>

#include "platform/profile.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/status_bar.h"
#include "platform/resource_library.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "shell/clipboard_owner.h"
#include "services/app_services.h"
#include "tests/support/string_table.h"

namespace main_frame_test {

namespace {

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
        // The chain reads the frame at each call, so it stays right when a test replaces the
        // frame. Until Make has run its single entry is null, so tests make the frame before they
        // dispatch.
        router.SetChain([this] { return std::vector<CommandTarget*>{frame.get()}; });
    }
    void TearDown() override
    {
        frame.reset();
        // Qt puts off deleteLater until an event loop gets to it. Flushing it here keeps this
        // frame's widgets from living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Make()
    {
        // Builds on the fixture's own profile, so a second call in the same test sees the state
        // saved by the first frame.
        frame = std::make_unique<CMainFrame>(&router, &library, &profile);
        ASSERT_TRUE(frame->LoadFrame());
    }
    QMainWindow* Qmain() const { return frame->frame()->mainWindow(); }
    // Asks the router for the command's state as a menu would: 1 checked, 0 unchecked, -1 when the
    // handler set no check at all.
    int Check(std::uint32_t id)
    {
        CmdUI ui(id);
        EXPECT_TRUE(router.DoUpdate(ui, true));
        return ui.check().value_or(-1);
    }

    ResourceLibrary library;
    CommandRouter router;
    MemoryProfile profile;
    // Declared last, so it is destroyed before the library, router and profile whose addresses it
    // was given.
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, CreatesBaseToolBarAndStatusBar)
{
    Make();
    EXPECT_NE(frame->hwnd(), kNoWindow);
    // Compared in order, with the zeros between the groups included, so a moved button fails just
    // as a missing one does.
    const std::vector<std::uint32_t> want = {kCmdMainBarFirst, ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0,
                                             ID_FILE_PRINT,    0,           kCmdMainBarSecond, 0, ID_HELP_INDEX};
    EXPECT_EQ(FrameToolBarButtons(frame->frame(), AFX_IDW_TOOLBAR), want);
    EXPECT_TRUE(FrameHasBar(frame->frame(), AFX_IDW_STATUS_BAR));
    EXPECT_EQ(FrameStatusPaneCount(frame->frame()), 1);
    EXPECT_TRUE(FrameIsBarVisible(frame->frame(), AFX_IDW_STATUS_BAR));
    // Just the base bar: the option bar exists only where a derived frame creates it, as
    // ProductLikeFrame does below.
    EXPECT_EQ(Qmain()->findChildren<QToolBar*>().size(), 1);
}

TEST_F(MainFrameTest, MissingToolBarPicturesFailCreation)
{
    ResourceLibrary empty;  // never opened: no bitmap 2
    CMainFrame bare(&router, &empty, &profile);
    EXPECT_FALSE(bare.LoadFrame());
    // A failed creation must not leave a half-built window behind.
    EXPECT_EQ(bare.hwnd(), kNoWindow);
}

TEST_F(MainFrameTest, StatusBarToggleAndItsCheck)
{
    Make();
    EXPECT_EQ(Check(kCmdToggleStatusBar), 1);
    EXPECT_TRUE(router.Dispatch(kCmdToggleStatusBar));
    EXPECT_FALSE(frame->statusBarShown());
    EXPECT_FALSE(FrameIsBarVisible(frame->frame(), AFX_IDW_STATUS_BAR));
    EXPECT_EQ(Check(kCmdToggleStatusBar), 0);
    // The same command through the frame window's procedure.
    SendMsg(frame->hwnd(), MakeCommand(kCmdToggleStatusBar));
    EXPECT_TRUE(frame->statusBarShown());
    EXPECT_TRUE(FrameIsBarVisible(frame->frame(), AFX_IDW_STATUS_BAR));
    EXPECT_EQ(Check(kCmdToggleStatusBar), 1);
}

TEST_F(MainFrameTest, ReservedCommandsAreHandledAndHelpGoesToTheHandler)
{
    Make();
    std::vector<std::uint32_t> help;
    // Collects the ids as the handler receives them; the default help command reaches it as
    // ID_HELP_FINDER, not under its own id.
    frame->SetHelpHandler([&](std::uint32_t id) { help.push_back(id); });
    for (std::uint32_t id : {kCmdFrameReservedA, kCmdFrameReservedB, kCmdFrameReservedC})
        EXPECT_TRUE(router.Dispatch(id)) << id;
    EXPECT_TRUE(router.Dispatch(ID_HELP_INDEX));
    EXPECT_TRUE(router.Dispatch(ID_DEFAULT_HELP));
    EXPECT_EQ(help, (std::vector<std::uint32_t>{ID_HELP_INDEX, ID_HELP_FINDER}));
}

TEST_F(MainFrameTest, StatusTextsShowTheFirstLineOnly)
{
    // 7001 has a second part after the line break, which must not reach the status bar; 7002 has
    // no break and is shown whole.
    StringTable texts({{7001, "Opens a picture\nOpen"}, {7002, "One line"}});
    Make();
    frame->ShowStatusString(7001);
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), "Opens a picture");
    frame->ShowStatusString(7002);
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), "One line");
    frame->ClearStatusText();
    // Clearing leaves a single space in the pane, not an empty text.
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), " ");
}

TEST_F(MainFrameTest, CloseSavesLayoutAndPlacementWhichARestoredFrameTakesBack)
{
    Make();
    QWidget* w = frame->frame()->window();
    w->setGeometry(120, 90, 640, 480);
    w->show();
    QCoreApplication::processEvents();
    router.Dispatch(kCmdToggleStatusBar);  // hidden in the saved layout
    bool closed = false;
    frame->SetCloseHandler([&] { closed = true; });
    // Closing does two things, both checked below: it writes layout and placement to the profile,
    // and it calls the close handler.
    SendMsg(frame->hwnd(), MakeMsg(MsgKind::Close));
    EXPECT_TRUE(closed);

    const std::string pos = profile.getString("Settings", "WindowPos", "");
    unsigned flags = 0, show = 0;
    int mx = 0, my = 0, xx = 0, xy = 0, l = 0, t = 0, r = 0, b = 0;
    // Ten numbers parted by spaces, the last four being the edges of the window. All ten must be
    // read before the width and height can be worked out from them.
    ASSERT_EQ(std::sscanf(pos.c_str(), "%u %u %d %d %d %d %d %d %d %d", &flags, &show, &mx, &my, &xx, &xy, &l, &t, &r,
                          &b),
              10)
        << pos;
    EXPECT_EQ(r - l, 640);
    EXPECT_EQ(b - t, 480);
    EXPECT_FALSE(profile.getString("Settings", "BarLayout", "").empty());

    // A new frame takes the placement back.
    frame.reset();
    // The old window is really gone before the second one is built, so what is read next can only
    // come from the profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Make();
    // Only the status bar was switched off before closing, so the restored layout must still show
    // the toolbar.
    EXPECT_TRUE(FrameIsBarVisible(frame->frame(), AFX_IDW_TOOLBAR));
    EXPECT_TRUE(frame->RestoreWindowPos());
    const WindowPlacement placement = frame->frame()->GetPlacement();
    EXPECT_EQ(placement.normal.right - placement.normal.left, 640);
    EXPECT_EQ(placement.normal.bottom - placement.normal.top, 480);
}

TEST_F(MainFrameTest, SavedToolBarStateIsRestoredAtCreation)
{
    Make();
    // Hides the toolbar, whose default is visible, so finding it hidden in the second frame proves
    // that the layout was read back during creation.
    FrameShowBar(frame->frame(), AFX_IDW_TOOLBAR, false);
    frame->OnClose();
    frame.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Make();
    EXPECT_FALSE(FrameIsBarVisible(frame->frame(), AFX_IDW_TOOLBAR));
}

TEST_F(MainFrameTest, UnsoundSavedLayoutIsIgnored)
{
    // Spaces and an exclamation mark cannot occur in base64. Creation must still succeed and fall
    // back to the default bars.
    profile.writeString("Settings", "BarLayout", "not base64 at all!");
    Make();
    EXPECT_TRUE(FrameIsBarVisible(frame->frame(), AFX_IDW_TOOLBAR));
    EXPECT_FALSE(frame->RestoreWindowPos());  // no "WindowPos" saved
}

TEST_F(MainFrameTest, ActivationAndMenuAndModalIdle)
{
    Make();
    std::vector<int> idle;
    frame->SetIdleHandler([&](int count) { idle.push_back(count); });
    Msg m = MakeMsg(MsgKind::EnterIdle);
    // Three messages but two calls: idling in a dialog or a menu is passed on with count 0, and
    // the unknown source 5 is ignored.
    for (std::uint32_t source : {MSGF_DIALOGBOX, MSGF_MENU, std::uint32_t{5}}) {
        m.value = static_cast<std::int32_t>(source);
        SendMsg(frame->hwnd(), m);
    }
    EXPECT_EQ(idle, (std::vector<int>{0, 0}));
    int released = 0;
    SetClipboardScratchRelease([&] { ++released; });
    SendMsg(frame->hwnd(), MakeMsg(MsgKind::DestroyClipboard));
    // The hook is set through a free function, not on the frame, and refers to a local counter, so
    // it is cleared before that counter goes out of scope.
    SetClipboardScratchRelease({});
    EXPECT_EQ(released, 1);
    Msg act = MakeMsg(MsgKind::ActivateApp);
    // Zero says that the application is losing activation, and the frame keeps that value.
    act.value = 0;
    SendMsg(frame->hwnd(), act);
    EXPECT_EQ(frame->applicationActive(), 0);
}

struct SplashServices : HVAppServices {
    void CloseSplash(int force) override { closed.push_back(force); }
    std::vector<int> closed;
};

TEST_F(MainFrameTest, OpeningAMenuClosesTheSplashAtOnce)
{
    SplashServices services;
    // A frame of its own, since the fixture's Make passes no services. The one recorded call
    // carries 1, the value that forces the splash to close.
    CMainFrame withServices(&router, &library, &profile, &services);
    ASSERT_TRUE(withServices.LoadFrame());
    SendMsg(withServices.hwnd(), MakeMsg(MsgKind::InitMenu));
    EXPECT_EQ(services.closed, (std::vector<int>{1}));
}

// Stands in for the tool on the bar. It notes each layout change announced to it, 0 for docked and
// 1 for floating, and reports a size unlike the stored ones.
struct FakeLayoutTool : BarLayoutTool {
    std::vector<int> begun;
    void BeginLayoutChange(int floating) override { begun.push_back(floating); }
    int GetWidth() override { return 210; }
    int GetHeight() override { return 64; }
};

TEST(ResizableBarLayoutTest, DockedAndFloatingAnswers)
{
    struct Case {
        unsigned mode;
        BarSize want;
        std::vector<int> begun;
    };
    // With stored sizes of 300 x 30 docked and 150 x 40 floating, stretching replaces only the
    // length along the dock: the width when horizontal, the height when vertical. Mode 0 does not
    // notify the tool.
    const Case cases[] = {
        {LM_HORZDOCK | LM_HORZ | LM_STRETCH, {kLayoutStretch, 30}, {0}},
        {LM_HORZDOCK | LM_HORZ, {300, 30}, {0}},
        {LM_VERTDOCK | LM_STRETCH, {300, kLayoutStretch}, {0}},
        {0, {150, 40}, {}},               // floating, sizes kept
        {LM_MRUWIDTH, {210, 64}, {1}},    // floating, the tool's size
    };
    for (const Case& c : cases) {
        // New sizes and a new tool for each case, so begun holds this case's calls alone.
        ResizableBarSizes sizes{300, 30, 150, 40};
        FakeLayoutTool tool;
        EXPECT_EQ(ResizableBarLayout(sizes, -1, c.mode, &tool), c.want) << c.mode;
        EXPECT_EQ(tool.begun, c.begun) << c.mode;
    }
    ResizableBarSizes sizes{300, 30, 150, 40};
    // Without a tool there is no size to ask for, so the stored floating size is the answer.
    EXPECT_EQ(ResizableBarLayout(sizes, -1, LM_MRUWIDTH, nullptr), (BarSize{150, 40}));
}

}  // namespace

namespace {

// A frame with the hooks a product would override. The test sets the help id, and the status bar
// sizes are recorded for it to read.
class ProductLikeFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    // The option bar is added only once the base toolbar exists; if either fails, the whole
    // creation reports failure.
    bool CreateToolBars() override { return CMainFrame::CreateToolBars() && CreateToolOptionBar(); }
    std::uint32_t CurrentToolHelpId() const override { return helpId; }
    void OnStatusBarSize(int cx, int cy) override { sizes.push_back({cx, cy}); }
    std::uint32_t helpId = 0;
    std::vector<BarSize> sizes;
};

TEST_F(MainFrameTest, StatusBarSizeChangesReachTheFrame)
{
    ProductLikeFrame product(&router, &library, &profile);
    ASSERT_TRUE(product.LoadFrame());
    product.frame()->window()->show();
    QCoreApplication::processEvents();
    auto* bar = product.frame()->mainWindow()->findChild<StatusBar*>();
    ASSERT_NE(bar, nullptr);
    // Showing the window may already have reported sizes, so they are dropped and only the resize
    // below counts.
    product.sizes.clear();
    bar->resize(611, 23);
    ASSERT_FALSE(product.sizes.empty());
    EXPECT_EQ(product.sizes.back(), (BarSize{611, 23}));
}

TEST_F(MainFrameTest, ShowToolPanelRebuildsTheOptionBarKeepingItsState)
{
    StringTable texts({{4242, "Brush options"}});
    ProductLikeFrame product(&router, &library, &profile);
    ASSERT_TRUE(product.LoadFrame());
    ASSERT_EQ(product.GetToolOptionBar(), kToolOptionBarId);
    // The bar is there from creation but stays empty until a tool asks for its panel.
    EXPECT_EQ(FrameDialogBarPanel(product.frame(), kToolOptionBarId), kNoWindow);

    // Set before the panel is shown, because the bar's caption is the string with the current
    // tool's help id.
    product.helpId = 4242;
    product.ShowToolPanel(kToolOptionBarId, 129);
    const Hwnd first = FrameDialogBarPanel(product.frame(), kToolOptionBarId);
    // The window handle serves as the panel's identity below: the same handle means it was kept,
    // another one means it was rebuilt.
    ASSERT_NE(first, kNoWindow);
    EXPECT_EQ(product.optionBarTemplate(), 129u);
    EXPECT_EQ(FrameBarCaption(product.frame(), kToolOptionBarId), "Brush options");

    // The template already shown: nothing is rebuilt.
    product.ShowToolPanel(kToolOptionBarId, 129);
    EXPECT_EQ(FrameDialogBarPanel(product.frame(), kToolOptionBarId), first);
    // Bar id 0 names no bar, so the request is ignored and template 129 stays.
    product.ShowToolPanel(0, 1183);
    EXPECT_EQ(product.optionBarTemplate(), 129u);

    // A floating bar stays floating; a hidden bar stays hidden.
    product.frame()->window()->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(FrameFloatBar(product.frame(), kToolOptionBarId, Point16{300, 200}));
    // A different template does replace the panel, and the new one must turn up in the floating
    // bar without docking it again.
    product.ShowToolPanel(kToolOptionBarId, 1183);
    const Hwnd second = FrameDialogBarPanel(product.frame(), kToolOptionBarId);
    EXPECT_NE(second, kNoWindow);
    EXPECT_NE(second, first);
    EXPECT_TRUE(FrameIsBarFloating(product.frame(), kToolOptionBarId));
    FrameShowBar(product.frame(), kToolOptionBarId, false);
    product.ShowToolPanel(kToolOptionBarId, 129);
    EXPECT_FALSE(FrameIsBarVisible(product.frame(), kToolOptionBarId));
    EXPECT_EQ(product.optionBarTemplate(), 129u);

    // A template the library lacks leaves the bar as it was.
    product.ShowToolPanel(kToolOptionBarId, 9999);
    EXPECT_EQ(product.optionBarTemplate(), 129u);
    // The old panel must outlive the failed request, so it may not be thrown away before the new
    // template is known to load.
    EXPECT_NE(FrameDialogBarPanel(product.frame(), kToolOptionBarId), kNoWindow);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, WindowCommandsArrangeDocumentWindowsWhileThereAreAny)
{
    Make();
    // The same command is asked about twice, through a new CmdUI each time, so the second answer
    // owes nothing to the first.
    CmdUI none(57650);
    router.DoUpdate(none, true);
    EXPECT_FALSE(none.enabled());
    // The children get default handling only; whatever moves them must come from the frame's
    // command.
    auto proc = [](const Msg& m) { return DefWindowProc(m); };
    ChildFrame* a = frame->frame()->CreateChildFrame(proc, QSize(200, 150));
    ChildFrame* b = frame->frame()->CreateChildFrame(proc, QSize(200, 150));
    ShowWindow(frame->hwnd(), SW_SHOWNORMAL);
    // Both start on exactly the same rectangle, so any difference in position afterwards was made
    // by the command.
    a->MoveFrame(Rect16{5, 5, 205, 155});
    b->MoveFrame(Rect16{5, 5, 205, 155});
    QCoreApplication::processEvents();
    CmdUI some(57650);
    router.DoUpdate(some, true);
    EXPECT_TRUE(some.enabled());
    EXPECT_TRUE(router.Dispatch(57650));
    // Cascaded: the two frames no longer lie on top of each other.
    EXPECT_NE(a->FrameRect().left, b->FrameRect().left);
    EXPECT_NE(a->FrameRect().top, b->FrameRect().top);
}

}  // namespace

}  // namespace main_frame_test
