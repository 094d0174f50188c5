// The main frame, its child frames, bars, status bar and saved state.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QSlider>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMdiArea>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <map>
#include <memory>

#include "platform/commands.h"
#include "platform/dc.h"
#include "tests/support/fake_sinks.h"
#include "platform/profile.h"
#include "platform/qt/main_frame.h"
#include "platform/window_ops.h"
#include "platform/qt/menus.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/status_bar.h"
#include "platform/qt/tool_bar.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace main_frame_test {

namespace {

// Runs a nested event loop for about ms milliseconds, so that posted events, layouts and idle
// passes get their turn. The loop is the timer's context object, so the timer cannot call into a
// loop that is gone.
void RunLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the loop until the idle turn that follows now has run its update
// passes: no real-time wait, however slow the machine.
void RunOneIdleTurn()
{
    // The scheduler is shared by the whole process, so the pass added here joins those the frame's
    // bars depend on and runs in the same turn.
    auto& idle = IdleScheduler::Instance();
    QEventLoop loop;
    bool ran = false;
    // Registered last, so it runs after the frame's own passes.
    const int token = idle.AddUpdatePass([&] {
        ran = true;
        loop.quit();
    });
    // If no idle turn comes, the guard ends the loop after ten seconds and ran stays false, which
    // gives a failed expectation instead of a test that hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10000);
    loop.exec();
    // The pass holds references to ran and loop, so it has to be taken out before they go out of
    // scope.
    idle.RemoveUpdatePass(token);
    EXPECT_TRUE(ran) << "no idle turn ran";
}

// Gives each test a reset scheduler, a string table and a router whose chain holds the one target.
// Tests may fill in strings and command handlers before or after Make(), because the string source
// looks in the map at each call and the chain hands out a pointer to the target, not a copy.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        // The scheduler outlives the single test, so it is reset here and again in TearDown to
        // keep one test's passes from reaching the next.
        IdleScheduler::Instance().Reset();
        SetStringSource([this](std::uint32_t id) -> std::optional<std::string> {
            auto it = strings.find(id);
            if (it == strings.end())
                return std::nullopt;
            return it->second;
        });
        router.SetChain([this] { return std::vector<CommandTarget*>{&target}; });
    }
    void TearDown() override
    {
        // The order matters: the frame object goes first, then the widgets waiting for deferred
        // deletion, and only then the scheduler and the window records are reset. The string
        // source captures this fixture, so it is taken out before the fixture is destroyed.
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IdleScheduler::Instance().Reset();
        ResetWindowsForTests();
        SetStringSource({});
    }
    // Builds and shows a frame, replacing the one a test made before. The new frame is complete
    // before the assignment deletes the old one, so a test that must not have both at once resets
    // frame itself first. The returned reference is valid until frame is reset or replaced.
    MainFrame& Make(QSize size = {800, 600})
    {
        frame = std::make_unique<MainFrame>(
            [this](const Msg& m) {
                // The message is logged by value, but its files member is a pointer that need not
                // stay valid after the call, so the list behind it is copied on its own. Messages
                // still go on to DefWindowProc, so logging does not change what the frame does.
                log.push_back(m);
                if (m.kind == MsgKind::DropFiles && m.files)
                    dropped = *m.files;
                return DefWindowProc(m);
            },
            &router);
        frame->window()->resize(size);
        frame->window()->show();
        return *frame;
    }

    std::map<std::uint32_t, std::string> strings;
    CommandTarget target;
    CommandRouter router;
    // The frame is given the router's address, and its procedure writes to log and dropped. Those
    // two are declared later and so destroyed earlier than this member, which is why TearDown
    // resets the frame by hand.
    std::unique_ptr<MainFrame> frame;
    std::vector<Msg> log;
    std::vector<std::string> dropped;
};

TEST_F(FrameTest, ItsBarsAndClientAreInsideTheOneFrameWindow)
{
    // Only the frame window is a window of the window system; the bars and
    // the client area are children that fill it.
    MainFrame& f = Make();
    EXPECT_FALSE(f.mainWindow()->isWindow());
    EXPECT_EQ(f.mainWindow()->window(), f.window());
    // The sizes are compared after pending events have run, so that the layout has had its chance
    // to fit the inner window to the frame.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.mainWindow()->size(), f.window()->size());
}

// ---- child frames ----------------------------------------------------------

TEST_F(FrameTest, ChildFrameTakesMinimumTrackSizeFromItsClient)
{
    MainFrame& f = Make();
    // The client's procedure answers the size question itself, and the child frame must take over
    // the 200 × 150 it writes through the pointer.
    ChildFrame* child = f.CreateChildFrame([](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::GetMinMaxInfo) {
            m.minMax->minTrackSize = Point16{200, 150};
            return 0;
        }
        return DefWindowProc(m);
    });
    EXPECT_EQ(child->minimumSize(), QSize(200, 150)) << "asked when the frame is made";
    Point16 applied = child->ApplyMinMaxInfo();
    EXPECT_EQ(applied.x, 200);
    EXPECT_EQ(applied.y, 150);
    // The rectangle asks for 50 × 50, below the minimum on both axes: the frame keeps its place at
    // (10, 10) and comes out 200 × 150.
    child->MoveFrame(Rect16{10, 10, 60, 60});
    Rect16 r = child->FrameRect();
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 150);
}

TEST_F(FrameTest, DecorationInsetsAreFrameMinusClient)
{
    MainFrame& f = Make();
    // An empty procedure is allowed for a child frame whose messages do not matter to the test.
    ChildFrame* child = f.CreateChildFrame({}, QSize(300, 200));
    child->MoveFrame(Rect16{0, 0, 320, 260});
    RunLoopFor(10);
    Rect16 d = child->DecorationInsets();
    Rect16 client = GetClientRect(child->clientHwnd());
    EXPECT_GT(d.top, d.bottom) << "the caption makes the top thicker";
    // The client rectangle starts at (0, 0), so its right and bottom are the client's width and
    // height. Added to the insets of both sides they must give the outer size, 320 × 260.
    EXPECT_EQ(d.left + d.right + client.right, 320);
    EXPECT_EQ(d.top + d.bottom + client.bottom, 260);
}

TEST_F(FrameTest, KeepInsideClientMovesAFrameBackIntoView)
{
    MainFrame& f = Make();
    RunLoopFor(10);
    Rect16 area = f.MdiClientRect();
    // The cases need room: the third one reaches x = 240 and must count as inside, and the first
    // must still have a left edge above zero after it is pushed back.
    ASSERT_GT(area.right, 400);
    ChildFrame* child = f.CreateChildFrame({});
    // Each rectangle is 200 × 150. The first hangs 150 over the right edge and moves left by that
    // much, from area.right - 50 to area.right - 200. The second starts above and left of the area
    // and goes to its origin. The third lies inside and must not move.
    struct Case {
        Rect16 placed;
        int left, top;
    } cases[] = {
        {{static_cast<std::int16_t>(area.right - 50), 20, static_cast<std::int16_t>(area.right + 150), 170},
         area.right - 200, 20},
        {{-30, -40, 170, 110}, 0, 0},
        {{40, 30, 240, 180}, 40, 30},
    };
    for (auto& c : cases) {
        child->MoveFrame(c.placed);
        child->KeepInsideClient();
        Rect16 r = child->FrameRect();
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, 200);
    }
}

TEST_F(FrameTest, ActiveChildAndItsMaximizedState)
{
    MainFrame& f = Make();
    std::vector<std::int32_t> kinds;
    // Size messages reach the client's procedure with the new state in value. One change may send
    // several, so the test looks at the last one.
    ChildFrame* a = f.CreateChildFrame([&](const Msg& m) {
        if (m.kind == MsgKind::Size)
            kinds.push_back(m.value);
        return DefWindowProc(m);
    });
    ChildFrame* b = f.CreateChildFrame({});
    // Starting from true shows that MdiGetActive() writes the flag for a frame that is not
    // maximized, and does not only set it for one that is.
    bool maximized = true;
    EXPECT_EQ(f.MdiGetActive(&maximized), b);
    EXPECT_FALSE(maximized);
    f.MdiActivate(a);
    a->showMaximized();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), static_cast<std::int32_t>(SIZE_MAXIMIZED)) << "the client hears the frame's state";
    a->showNormal();
    EXPECT_EQ(kinds.back(), static_cast<std::int32_t>(SIZE_RESTORED));
    a->showMaximized();
    EXPECT_EQ(f.MdiGetActive(&maximized), a);
    EXPECT_TRUE(maximized);
    EXPECT_EQ(f.ChildFrames().size(), 2u);
    a->Destroy();
    // Destroyed frames may wait as deferred deletions, which need an explicit push here because no
    // event loop is running in the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.ChildFrames(), std::vector<ChildFrame*>{b});
}

TEST_F(FrameTest, TheCaptionNamesTheProgramAndTheActiveDocument)
{
    MainFrame& f = Make();
    f.SetTitle("Vistrl");
    // With no child the caption is the bare title. With an active child it is the title, " - " and
    // the child's own title, and it has to follow a renamed child as well as a change of the
    // active one.
    EXPECT_EQ(GetWindowText(f.hwnd()), "Vistrl");
    ChildFrame* a = f.CreateChildFrame({});
    a->setWindowTitle("photo.bmp");
    EXPECT_EQ(GetWindowText(f.hwnd()), "Vistrl - photo.bmp");
    ChildFrame* b = f.CreateChildFrame({});
    b->setWindowTitle("Image 2");
    EXPECT_EQ(GetWindowText(f.hwnd()), "Vistrl - Image 2");
    f.MdiActivate(a);
    EXPECT_EQ(GetWindowText(f.hwnd()), "Vistrl - photo.bmp");
    a->Destroy();
    b->Destroy();
    // Once both children are gone the caption must drop the last document's name and fall back to
    // the bare title.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetWindowText(f.hwnd()), "Vistrl");
}

TEST_F(FrameTest, ChildFramesOutlivingTheirMainFrameObjectAreHarmless)
{
    MainFrame& f = Make();
    // Only the handle is kept, since a handle can still be asked about after its window is
    // destroyed, and a pointer to the child frame could not be used then.
    Hwnd client = f.CreateChildFrame({})->clientHwnd();
    DestroyWindow(f.hwnd());  // the widget goes at the next turn of the loop
    EXPECT_FALSE(IsWindow(client));
    // The frame object is freed while its widgets still wait for deletion. This is the order under
    // test: their destructors run later and have no frame to report to.
    frame.reset();
    // Deleting the widgets now must not reach the freed frame object (the
    // sanitizers watch this).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetMainWindow(), kNoWindow);
}

TEST_F(FrameTest, CloseHandlerDecidesWhetherAChildCloses)
{
    MainFrame& f = Make();
    ChildFrame* child = f.CreateChildFrame({});
    Hwnd client = child->clientHwnd();
    bool allow = false;
    int asked = 0;
    // The handler reads allow by reference, so the same handler first refuses and then agrees.
    // asked shows that it is called once for each close(), and a refusal must leave the child in
    // the frame's list, ready to be asked again.
    child->SetCloseHandler([&] {
        ++asked;
        return allow;
    });
    child->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.ChildFrames().size(), 1u);
    allow = true;
    child->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(f.ChildFrames().empty());
    EXPECT_FALSE(IsWindow(client)) << "the client window goes with its frame";
}

// ---- tool bars ---------------------------------------------------------------

QImage Strip(std::initializer_list<QRgb> colors, int w, int h)
{
    // Puts one w × h cell for each colour side by side. Column 0 of each cell gets the bar's
    // transparent colour and the rest the plain colour: two colours at w = 16 make a strip 32 wide
    // with transparent columns at x = 0 and x = 16.
    QImage strip(w * static_cast<int>(colors.size()), h, QImage::Format_RGB32);
    int i = 0;
    for (QRgb c : colors) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                strip.setPixel(i * w + x, y, x == 0 ? ToolBar::kTransparentColor : c);
        ++i;
    }
    return strip;
}

TEST_F(FrameTest, ToolBarCutsTheStripByButtonAndMakesLightGreyTransparent)
{
    MainFrame& f = Make();
    ToolBar* bar = f.AddToolBar("main", "Main");
    ASSERT_EQ(bar->LoadStrip(Strip({qRgb(255, 0, 0), qRgb(0, 0, 255)}, 16, 15), 16, 15), kStatusOk);
    // A separator takes a button index but no picture. So 101 is button 2, yet it shows the
    // strip's second picture, the blue one.
    const std::uint32_t ids[] = {100, ID_SEPARATOR, 101};
    bar->SetButtons(ids);
    EXPECT_EQ(bar->ButtonCount(), 3);
    EXPECT_EQ(bar->CommandToIndex(101), 2);
    // Separators share one id, so a search for it finds nothing instead of the first of them.
    EXPECT_EQ(bar->CommandToIndex(ID_SEPARATOR), -1);
    struct Case {
        std::uint32_t id;
        QRgb color;
    } cases[] = {{100, qRgb(255, 0, 0)}, {101, qRgb(0, 0, 255)}};
    for (auto& c : cases) {
        // The picture is converted to a format with an alpha channel, so that the transparent
        // column can be told from a grey one.
        QImage icon = bar->ActionFor(c.id)->icon().pixmap(16, 15).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(16, 15));
        EXPECT_EQ(icon.pixel(5, 5), c.color | 0xFF000000u);
        EXPECT_EQ(qAlpha(icon.pixel(0, 5)), 0) << "light grey is the transparent colour";
    }
    EXPECT_FALSE(bar->ItemRect(0).isEmpty());
    // Index 3 is one past the last button and gives an empty rectangle, not an error.
    EXPECT_TRUE(bar->ItemRect(3).isEmpty());
    // The button size includes a margin of 7 on each axis around the picture: 24 - 7 = 17 and 23 -
    // 7 = 16.
    bar->SetSizes(24, 23);
    EXPECT_EQ(bar->iconSize(), QSize(17, 16));
    EXPECT_EQ(bar->widgetForAction(bar->ActionFor(101))->size(), QSize(24, 23));
}

TEST_F(FrameTest, ProgramWidgetsTakeSlotsOfAToolBar)
{
    MainFrame& f = Make();
    ToolBar* bar = f.AddToolBar("palette", "Tools");
    const std::uint32_t ids[] = {ID_SEPARATOR, ID_SEPARATOR, 33000};
    bar->SetButtons(ids);
    auto* button = new QWidget;
    button->setFixedSize(32, 30);
    ASSERT_TRUE(bar->SetSlotWidget(1, button));
    // Valid slots are 0 to 2, so 3 is refused. The spare widget is created with the bar as its
    // parent, so it is deleted with the bar although no slot took it.
    EXPECT_FALSE(bar->SetSlotWidget(3, new QWidget(bar)));
    RunLoopFor(20);
    EXPECT_EQ(bar->ButtonCount(), 3);
    EXPECT_EQ(bar->ItemRect(1), button->geometry());
    EXPECT_EQ(bar->ItemRect(1).size(), QSize(32, 30));
    EXPECT_TRUE(button->isEnabled()) << "the idle update leaves the program's widget alone";
    // No handler is registered for 33000, so an idle update must have greyed it. This also shows
    // that the update did run while the program's widget stayed enabled.
    EXPECT_FALSE(bar->ActionFor(33000)->isEnabled());
}

TEST_F(FrameTest, ToolBarStripOfTheWrongSizeIsRefused)
{
    MainFrame& f = Make();
    ToolBar* bar = f.AddToolBar("main", "Main");
    // A single 10 × 10 picture is smaller than one 16 × 15 cell on both axes.
    EXPECT_EQ(bar->LoadStrip(Strip({qRgb(1, 2, 3)}, 10, 10), 16, 15), kStatusFileError);
    const std::byte junk[12] = {};
    // These bytes hold no readable picture. The test asks only that loading fails, not for one
    // particular status.
    EXPECT_NE(bar->LoadStrip(std::span<const std::byte>(junk), 16, 15), kStatusOk);
}

TEST_F(FrameTest, ToolBarButtonsAreUpdatedAtIdleAndUnhandledOnesGreyed)
{
    bool canSave = true;
    int opened = 0;
    // The four buttons cover the combinations: 100 has a handler and no updater, 101 has neither,
    // 102 has a handler and an updater that follows canSave, and 103 is checked by its updater.
    target.commands()
        .On(100, [&](std::uint32_t) { ++opened; })
        .On(102, [](std::uint32_t) {})
        .OnUpdate(102, [&](CmdUI& ui) { ui.Enable(canSave); })
        .OnUpdate(103, [](CmdUI& ui) { ui.SetCheck(1); });
    target.commands().On(103, [](std::uint32_t) {});
    MainFrame& f = Make();
    ToolBar* bar = f.AddToolBar("main", "Main");
    const std::uint32_t ids[] = {100, 101, 102, 103};
    bar->SetButtons(ids);
    RunLoopFor(30);
    EXPECT_TRUE(bar->ActionFor(100)->isEnabled());
    EXPECT_FALSE(bar->ActionFor(101)->isEnabled()) << "no handler anywhere";
    EXPECT_TRUE(bar->ActionFor(102)->isEnabled());
    EXPECT_TRUE(bar->ActionFor(103)->isChecked());
    canSave = false;
    // Changing a variable sends no event, so the scheduler is woken by hand to make another update
    // pass read canSave.
    IdleScheduler::Instance().Wake();
    RunLoopFor(30);
    EXPECT_FALSE(bar->ActionFor(102)->isEnabled());
    // Triggering the action stands for a click, and the router must find the target's handler for
    // 100.
    bar->ActionFor(100)->trigger();
    EXPECT_EQ(opened, 1) << "a button dispatches through the router";
}

// ---- status bar ----------------------------------------------------------------

TEST_F(FrameTest, PromptsOfButtonsAndStatusTextsGoToTheFirstPane)
{
    // A command's string holds two texts: the part before the line break is the prompt for the
    // status bar, the part after it is the tool tip.
    strings[100] = "Opens an existing image\nOpen";
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    status->SetIdleText("Ready");
    ToolBar* bar = f.AddToolBar("main", "Main");
    const std::uint32_t ids[] = {100};
    bar->SetButtons(ids);
    EXPECT_EQ(bar->ActionFor(100)->toolTip().toStdString(), "Open");
    bar->ActionFor(100)->hover();
    EXPECT_EQ(status->PaneText(0), "Opens an existing image");
    // Leaving the bar is what ends a prompt. The event is sent directly, as no real pointer moves
    // in the test.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_EQ(status->PaneText(0), "Ready");
    // Texts shown through the global function are cut at the first line break too, so the pane
    // gets one line.
    StatusShowText("Saving\nsecond line");
    EXPECT_EQ(status->PaneText(0), "Saving");
}

// The main frame is told each time the first pane returns to its idle
// text or is emptied, and not when a text is shown there (a window showing
// its own text again must not be told to show it once more).
TEST_F(FrameTest, TheFrameIsToldWhenTheFirstPaneGoesIdleOrIsEmptied)
{
    strings[100] = "Opens an existing image\nOpen";
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    int told = 0;
    f.SetStatusIdleHandler([&] { ++told; });
    ToolBar* bar = f.AddToolBar("main", "Main");
    const std::uint32_t ids[] = {100};
    bar->SetButtons(ids);
    bar->ActionFor(100)->hover();
    EXPECT_EQ(told, 0) << "a prompt";
    // No idle text was set in this test, so the pane returns to an empty text, and the handler
    // must be told all the same.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_EQ(told, 1) << "the prompt ended";
    StatusShowText("12 KB in all");
    EXPECT_EQ(status->PaneText(0), "12 KB in all");
    EXPECT_EQ(told, 1) << "a text shown";
    StatusClear();
    EXPECT_EQ(told, 2) << "the text cleared";
}

TEST_F(FrameTest, MenuItemPromptsGoToTheFirstPane)
{
    strings[57601] = "Opens an existing document\nOpen";
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    status->SetIdleText("Ready");
    MenuBar menu(f.hwnd(), &router);
    menu.Build({MenuItem::Popup("&File", {MenuItem::Command("&Open...", 57601)})});
    f.SetMenuBar(&menu);
    // A menu item's prompt comes from the same string table as a button's, looked up by the
    // command id, and not from the item's own label.
    menu.FindAction(57601)->hover();
    EXPECT_EQ(status->PaneText(0), "Opens an existing document");
    // The MenuBar object is local and is destroyed before the frame is, so its bar is taken out of
    // the main window first.
    f.mainWindow()->setMenuBar(nullptr);
}

TEST_F(FrameTest, F10OpensTheFirstMenu)
{
    MainFrame& f = Make();
    MenuBar menu(f.hwnd(), &router);
    menu.Build({MenuItem::Popup("&File", {MenuItem::Command("&Open...", 57601)}),
                MenuItem::Popup("&Edit", {MenuItem::Command("&Undo", 57643)})});
    f.SetMenuBar(&menu);
    f.window()->show();
    QMenu* file = menu.bar()->actions().at(0)->menu();
    QMenu* edit = menu.bar()->actions().at(1)->menu();
    // The menus' own signals are counted, so a menu that opens and closes again at once would
    // still be noticed.
    int fileShown = 0, editShown = 0;
    QObject::connect(file, &QMenu::aboutToShow, [&] { ++fileShown; });
    QObject::connect(edit, &QMenu::aboutToShow, [&] { ++editShown; });
    QTest::keyClick(f.window(), Qt::Key_F10);
    EXPECT_EQ(fileShown, 1) << "F10 opens the first menu";
    EXPECT_EQ(editShown, 0);
    // An open menu takes the keyboard, so it is closed before the next key is sent to the frame.
    file->close();
    // Shift+F10 is another key.
    QTest::keyClick(f.window(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(fileShown, 1);
    file->close();
    f.mainWindow()->setMenuBar(nullptr);
}

// A status text is drawn whole inside its sunken pane, as tall as the bar
// is laid out: an underscore (below the letters' line) shows, and the
// pane's frame is not drawn over.
TEST_F(FrameTest, AStatusTextsUnderscoreShowsInsideItsPane)
{
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    // The first pane stretches and the second keeps its width of 60, so the text gets all the room
    // the bar has left.
    status->SetPanes({{0, 0, true}, {0, 60, false}});
    QCoreApplication::processEvents();
    StatusShowText("_ _ _");
    const QImage shot = status->grab().toImage();
    const QRect pane = status->ItemRect(0);
    ASSERT_GT(pane.height(), 0);
    int dark = 0;
    // The scan stays one pixel inside the pane, so that its frame is not counted as ink, and
    // covers 60 columns, where the short text begins. A pixel counts as dark when its grey value
    // is below 100.
    for (int y = pane.top() + 1; y < pane.bottom(); ++y)
        for (int x = pane.left() + 1; x < pane.left() + 60; ++x)
            dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 6) << "the underscores are drawn (bar " << status->height() << " high)";
    // QRect::bottom() is the last row still inside the rectangle, so this row is the pane's lower
    // edge. One pixel that is not white means the text was drawn over it.
    for (int x = pane.left() + 1; x < pane.left() + 60; ++x)
        ASSERT_EQ(shot.pixel(x, pane.bottom()), qRgb(255, 255, 255)) << "the pane's lower edge at " << x;
}

TEST_F(FrameTest, StatusPanesAreLaidOutFromTheRightAroundTheStretchingPane)
{
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    status->SetPanes({{0, 0, true}, {0, 225, false}, {0, 60, false}});
    // A fixed width of 700 makes the expected positions computable without regard to the frame's
    // size.
    status->resize(700, 24);
    QRect p0 = status->ItemRect(0), p1 = status->ItemRect(1), p2 = status->ItemRect(2);
    EXPECT_EQ(p1.width(), 225);
    EXPECT_EQ(p2.width(), 60);
    // QRect::right() is left + width - 1. The last pane therefore ends at 700 - kBorder - 1, and a
    // neighbour to its left ends so that right() + 1 + kGap is the next pane's left edge. The
    // first pane takes what remains down to kBorder.
    EXPECT_EQ(p2.right(), 700 - StatusBar::kBorder - 1);
    EXPECT_EQ(p1.right() + 1 + StatusBar::kGap, p2.left());
    EXPECT_EQ(p0.left(), StatusBar::kBorder);
    EXPECT_EQ(p0.right() + 1 + StatusBar::kGap, p1.left());
    // Index 3 is past the three panes: its rectangle is empty and setting its text reports false.
    EXPECT_TRUE(status->ItemRect(3).isEmpty());
    EXPECT_FALSE(status->SetPaneText(3, "x"));
}

TEST_F(FrameTest, AfterPaintHookDrawsOverAPane)
{
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    status->SetPanes({{0, 0, true}, {0, 60, false}});
    status->resize(400, 24);
    QRect pane = status->ItemRect(1);
    // The hook draws in the bar's coordinates, so the pane's position is added to the rectangle,
    // which is 15 × 10 and begins 3 pixels inside the pane. It runs when grab() paints the bar.
    status->SetAfterPaint([&](Dc& dc) {
        Rect16 r{static_cast<std::int16_t>(pane.left() + 3), static_cast<std::int16_t>(pane.top() + 3),
                 static_cast<std::int16_t>(pane.left() + 18), static_cast<std::int16_t>(pane.top() + 13)};
        dc.FillRect(r, SolidBrush(Rgb(0, 0, 255)));
    });
    QImage shot = status->grab().toImage();
    EXPECT_EQ(shot.pixel(pane.left() + 10, pane.top() + 8), qRgb(0, 0, 255));
    // The filled columns run from pane.left() + 3 to pane.left() + 17, so the one at + 18 still
    // has the bar's grey.
    EXPECT_EQ(shot.pixel(pane.left() + 18, pane.top() + 8), qRgb(192, 192, 192)) << "right edge excluded";
    EXPECT_EQ(shot.pixel(pane.left(), pane.top()), qRgb(128, 128, 128)) << "the pane is drawn sunken";
}

TEST_F(FrameTest, IndicatorPaneShowsItsStringOnlyWhileEnabled)
{
    strings[20109] = "CAP";
    bool on = true;
    // The pane is updated through its id like a command, but an updater alone is enough for it and
    // no handler is registered.
    target.commands().OnUpdate(20109, [&](CmdUI& ui) { ui.Enable(on); });
    MainFrame& f = Make();
    StatusBar* status = f.statusBar();
    status->SetPanes({{0, 0, true}, {20109, 60, false}});
    RunOneIdleTurn();
    EXPECT_EQ(status->PaneText(1), "CAP");
    on = false;
    RunOneIdleTurn();
    // A disabled indicator shows an empty text, while a disabled button would only be greyed.
    EXPECT_EQ(status->PaneText(1), "");
}

// ---- dialog bar ----------------------------------------------------------------

TEST_F(FrameTest, DialogBarControlsUpdateAtIdleAndANewPanelKeepsTheBarsPlace)
{
    target.commands().On(301, [](std::uint32_t) {}).OnUpdate(301, [](CmdUI& ui) { ui.SetCheck(1); });
    MainFrame& f = Make();
    auto* panel = new QWidget;
    auto* unhandled = new QCheckBox("a", panel);
    // The control id ties a widget to a command. The target has no handler for 300 or 302, and
    // only the box marked as needing one may be disabled for that.
    unhandled->setProperty(kControlIdProperty, 300);
    unhandled->setProperty(kNeedsHandlerProperty, true);  // a box that does not check itself
    auto* slider = new QSlider(panel);
    slider->setProperty(kControlIdProperty, 302);
    auto* checked = new QCheckBox("b", panel);
    checked->setProperty(kControlIdProperty, 301);
    DialogBar* bar = f.AddDialogBar("options", "Options", panel, Qt::BottomDockWidgetArea);
    RunLoopFor(30);
    EXPECT_FALSE(unhandled->isEnabled());
    EXPECT_TRUE(slider->isEnabled()) << "a slider needs no handler";
    EXPECT_TRUE(checked->isChecked());
    EXPECT_EQ(f.mainWindow()->dockWidgetArea(bar), Qt::BottomDockWidgetArea);
    // The dock area belongs to the bar and not to its panel, so exchanging the panel must leave
    // the bar where it is.
    bar->SetPanel(new QWidget);
    EXPECT_EQ(f.mainWindow()->dockWidgetArea(bar), Qt::BottomDockWidgetArea);
    EXPECT_FALSE(f.DockBar(bar, Qt::LeftDockWidgetArea)) << "an option bar docks at the top or bottom only";
    EXPECT_TRUE(f.FloatBar(bar, QPoint(50, 60)));
    // The same exchange while the bar floats must neither dock it nor move it from (50, 60).
    bar->SetPanel(new QWidget);
    EXPECT_TRUE(bar->isFloating());
    EXPECT_EQ(bar->pos(), QPoint(50, 60));
    EXPECT_TRUE(f.DockBar(bar, Qt::TopDockWidgetArea));
    EXPECT_FALSE(bar->isFloating());
    EXPECT_EQ(f.mainWindow()->dockWidgetArea(bar), Qt::TopDockWidgetArea);
}

TEST_F(FrameTest, DialogBarTakesItsSizeFromTheLayoutHookForEachState)
{
    MainFrame& f = Make();
    // The allowed areas are widened here, because a bar added without them refuses the left side
    // that this test docks it to.
    DialogBar* bar = f.AddDialogBar("options", "Options", new QWidget, Qt::TopDockWidgetArea,
                                    Qt::AllDockWidgetAreas);
    std::vector<unsigned> modes;
    // The hook chooses by the bits of mode and tests the floating case first. kLayoutStretch marks
    // a length it leaves open: 40 high when docked along the top, 90 wide when docked at the side,
    // and 210 × 120 when floating.
    bar->SetLayoutHook([&](int, unsigned mode) {
        modes.push_back(mode);
        if (mode & LM_MRUWIDTH)
            return QSize(210, 120);
        if (mode & LM_HORZ)
            return QSize(kLayoutStretch, 40);
        return QSize(90, kLayoutStretch);
    });
    // Setting the hook asks it once right away, for the place the bar already has, so the panel
    // does not wait for the next docking to get its size.
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes.back(), LM_HORZDOCK | LM_HORZ | LM_STRETCH);
    EXPECT_EQ(bar->panel()->minimumHeight(), 40);
    EXPECT_EQ(bar->panel()->maximumHeight(), 40);
    EXPECT_EQ(bar->panel()->minimumWidth(), 0) << "the stretching length is left to the dock";

    // Without LM_HORZ in the mode the hook reaches its last answer, so now the width is fixed and
    // the height is open. The minimum height of 40 from the top docking must be gone.
    ASSERT_TRUE(f.DockBar(bar, Qt::LeftDockWidgetArea));
    EXPECT_EQ(modes.back(), LM_VERTDOCK | LM_STRETCH);
    EXPECT_EQ(bar->panel()->maximumWidth(), 90);
    EXPECT_EQ(bar->panel()->minimumHeight(), 0);

    f.FloatBar(bar, QPoint(10, 10));
    // A floating bar has no dock to stretch along, so both lengths come from the hook and
    // LM_STRETCH is not in the mode.
    EXPECT_EQ(modes.back(), LM_MRUWIDTH);
    EXPECT_EQ(bar->panel()->size(), QSize(210, 120));

    // Docking and floating may ask more than once, so the count is noted here and only the
    // increase is checked.
    std::size_t asked = modes.size();
    bar->SetPanel(new QWidget);
    EXPECT_EQ(modes.size(), asked + 1) << "a new panel is sized by the hook";
    EXPECT_EQ(bar->panel()->maximumSize(), QSize(210, 120));
}

// ---- placement and layout ------------------------------------------------------

TEST(WindowPlacementText, RoundTripAndRefusals)
{
    // The text holds ten numbers: flags, showCmd, four that stay -1 because the test leaves their
    // members at the default, then left, top, right and bottom of the normal rectangle.
    WindowPlacement p;
    p.flags = 2;
    p.showCmd = 3;
    p.normal = Rect16{-4, 10, 640, 480};
    std::string text = FormatWindowPlacement(p);
    EXPECT_EQ(text, "2 3 -1 -1 -1 -1 -4 10 640 480");
    EXPECT_EQ(ParseWindowPlacement(text), p);
    // A text is accepted as a whole or not at all. In the last one left and right are both 100, so
    // the width is 0 although the height is not.
    const char* refused[] = {
        "",
        "0 1 -1 -1 -1 -1 0 0 640",            // nine numbers
        "0 1 -1 -1 -1 -1 0 0 640 480 7",      // eleven
        "*",
        "0 1 -1 -1 -1 -1 0 0 640 4x0",
        "0 1 -1 -1 -1 -1 0 0 640 99999",      // beyond 16 bits
        "-1 1 -1 -1 -1 -1 0 0 640 480",       // negative flags
        "0 1 -1 -1 -1 -1 100 100 100 480",    // empty rectangle
    };
    for (const char* t : refused)
        EXPECT_FALSE(ParseWindowPlacement(t).has_value()) << t;
}

TEST_F(FrameTest, PlacementAndBarLayoutRoundTripThroughTheProfile)
{
    MemoryProfile profile;
    {
        MainFrame& f = Make();
        f.AddToolBar("main", "Main");
        ToolBar* side = f.AddToolBar("tools", "Tools");
        // Only the first frame's bar is moved to the left. The second frame does not repeat this,
        // so the place checked at the end has to come from the profile.
        f.mainWindow()->addToolBar(Qt::LeftToolBarArea, side);
        f.window()->setGeometry(100, 120, 640, 480);
        RunLoopFor(10);
        f.SaveState(profile);
    }
    // The rectangle is saved by its edges and not by its size: 100 + 640 = 740 and 120 + 480 =
    // 600.
    EXPECT_EQ(profile.getString(kSettingsSection, kWindowPosKey, ""), "0 1 -1 -1 -1 -1 100 120 740 600");
    EXPECT_FALSE(profile.getString(kSettingsSection, kBarLayoutKey, "").empty());

    // The first frame is deleted here because Make() would otherwise build the second while the
    // first still exists.
    frame.reset();
    MainFrame& g = Make(QSize(300, 300));
    // The bars are added under the same names before the state is restored, so that the saved
    // layout has bars to apply to.
    g.AddToolBar("main", "Main");
    ToolBar* side = g.AddToolBar("tools", "Tools");
    ASSERT_TRUE(g.RestoreState(profile));
    RunLoopFor(10);
    EXPECT_EQ(g.window()->geometry(), QRect(100, 120, 640, 480));
    EXPECT_EQ(g.mainWindow()->toolBarArea(side), Qt::LeftToolBarArea);
}

TEST_F(FrameTest, MaximizedPlacementKeepsTheNormalRectangle)
{
    MainFrame& f = Make();
    f.window()->setGeometry(30, 40, 500, 400);
    f.window()->showMaximized();
    RunLoopFor(10);
    WindowPlacement p = f.GetPlacement();
    EXPECT_EQ(p.showCmd, 3u);
    // The rectangle is the one from before maximizing, as edges: 30 + 500 = 530 and 40 + 400 =
    // 440.
    EXPECT_EQ(p.normal, (Rect16{30, 40, 530, 440}));
    MemoryProfile profile;
    // Nine numbers instead of ten make the value unreadable. It must not be applied in part, so
    // the window stays maximized.
    profile.writeString(kSettingsSection, kWindowPosKey, "0 1 -1 -1 -1 -1 0 0 640");
    EXPECT_FALSE(f.RestoreState(profile)) << "an unsound value is ignored";
    EXPECT_TRUE(f.window()->isMaximized());
}

TEST_F(FrameTest, FullScreenReturnsToTheStateBefore)
{
    MainFrame& f = Make();
    // The window is maximized first, because a return to the plain normal state would go unnoticed
    // if it had started there.
    f.window()->showMaximized();
    f.SetFullScreen(true);
    EXPECT_TRUE(f.IsFullScreen());
    EXPECT_EQ(f.GetPlacement().showCmd, 3u) << "the placement saved in full screen is the one before";
    f.SetFullScreen(false);
    EXPECT_FALSE(f.IsFullScreen());
    EXPECT_TRUE(f.window()->isMaximized());
}

// ---- dropped files -------------------------------------------------------------

TEST_F(FrameTest, DroppedFilesReachTheFrameAsDropFiles)
{
    MainFrame& f = Make();
    QMimeData data;
    // A web address stands between two local files. Only the files may arrive, in their order, as
    // plain paths with the space kept.
    data.setUrls({QUrl::fromLocalFile("/tmp/a b.jpg"), QUrl("http://example.invalid/x.png"),
                  QUrl::fromLocalFile("/tmp/c.tif")});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is marked as not accepted before it is sent, so an accepted event afterwards can
    // only be the frame's doing.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(f.window(), &refused);
    EXPECT_FALSE(refused.isAccepted()) << "files are accepted only once asked for";
    f.DragAcceptFiles(true);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(f.window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window(), &drop);
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a b.jpg", "/tmp/c.tif"}));
}

// ---- splash --------------------------------------------------------------------

TEST(SplashWindowTest, SizedToItsPictureAndClosedByAClick)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    int clicks = 0;
    // The splash reports a click through the callback, which only counts here.
    SplashWindow splash(picture, [&] { ++clicks; });
    splash.show();
    EXPECT_EQ(splash.size(), QSize(40, 30));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    // The middle pixel shows that the picture itself fills the window, with its colour unchanged.
    EXPECT_EQ(splash.grab().toImage().pixel(20, 15), qRgb(10, 20, 30));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&splash, &press);
    EXPECT_EQ(clicks, 1);
}

}  // namespace

}  // namespace main_frame_test
