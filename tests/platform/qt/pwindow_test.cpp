/*
 * Sends Qt events to PWindow widgets and checks the classic window messages that reach their
 * procedures, along with the effects that calls on a handle have on the widgets. Windows from the
 * fixture log each message and pass it to DefWindowProc; tests clear the log after their setup and
 * then compare kinds, points and flags. Capture, hooks, the clock and the pointer's clip rectangle
 * belong to no single window, so what a test sets there has to be taken back. Paints, timers and
 * posted messages need the event loop or an explicit dispatch before they show up in the log.
 */
#include "platform/qt/pwindow.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/cursors.h"
#include "platform/qt/message_box.h"
#include "platform/window.h"
#include "tests/support/test_scope.h"
#include "tests/support/patience.h"

namespace pwindow_test {

namespace {

// Keeps the handles to destroy and one log for all windows, so the order of messages across
// windows is kept as well.
class PWindowTest : public ::testing::Test {
protected:
    void SetUp() override { InitPlatformQt(); }
    void TearDown() override
    {
        // Windows go first, while the log their procedures write to still exists. The list may
        // hold a handle that its test has already destroyed.
        for (Hwnd h : made)
            DestroyWindow(h);
        // Destroyed widgets wait for a deferred delete, and no event loop runs here to deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        SetClockSource({});
    }

    // Makes a visible window of 200 x 100, a size several tests count on. Only top-level windows
    // are noted for TearDown, since children go with their parent.
    Hwnd Make(Hwnd parent = kNoWindow, bool record = true)
    {
        Hwnd h = CreatePWindow(
            [this, record](const Msg& m) {
                if (record)
                    log.push_back(m);
                return DefWindowProc(m);
            },
            parent);
        if (parent == kNoWindow)
            made.push_back(h);
        // Resizing and showing happen after creation, so the log already holds the messages they
        // cause when the test gets the handle.
        PWindow* w = PWindow::FromHwnd(h);
        w->resize(200, 100);
        w->show();
        return h;
    }
    // The kinds logged for one window, in order of arrival. An empty list of wanted kinds lets
    // every kind through.
    std::vector<MsgKind> Kinds(Hwnd h, std::initializer_list<MsgKind> only = {}) const
    {
        std::vector<MsgKind> out;
        for (auto& m : log) {
            if (m.hwnd != h)
                continue;
            if (only.size() && std::find(only.begin(), only.end(), m.kind) == only.end())
                continue;
            out.push_back(m.kind);
        }
        return out;
    }

    std::vector<Hwnd> made;
    std::vector<Msg> log;
};

// Buttons without moves, so one plain click counts as exactly two messages.
constexpr std::initializer_list<MsgKind> kMouse = {MsgKind::LButtonDown, MsgKind::LButtonUp, MsgKind::LButtonDblClk,
                                                   MsgKind::RButtonDown, MsgKind::RButtonUp, MsgKind::RButtonDblClk};

TEST_F(PWindowTest, MouseBecomesMessagesWithClientPointsAndFlags)
{
    Hwnd h = Make();
    PWindow* w = PWindow::FromHwnd(h);
    // Qt withholds the second press of a double click from widgets: they see
    // press, release, double-click, release, which is the classic order too.
    QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 40));
    QTest::mouseDClick(w, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 40));
    // mouseDClick sends the double click without a release, so the release is added by hand; it is
    // the second LButtonUp in the expected list.
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 40));
    QTest::mouseClick(w, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 6));
    // Qt's press, release, double-click, release order is the classic one.
    EXPECT_EQ(Kinds(h, kMouse), (std::vector<MsgKind>{MsgKind::LButtonDown, MsgKind::LButtonUp, MsgKind::LButtonDblClk,
                                                      MsgKind::LButtonUp, MsgKind::RButtonDown, MsgKind::RButtonUp}));
    // Pointers into the log hold only while nothing is added to it; no event is sent from here on.
    const Msg* down = nullptr;
    const Msg* rdown = nullptr;
    for (auto& m : log) {
        // Keeps the first left press.
        if (m.kind == MsgKind::LButtonDown && !down)
            down = &m;
        if (m.kind == MsgKind::RButtonDown)
            rdown = &m;
    }
    ASSERT_TRUE(down && rdown);
    EXPECT_EQ(down->pt, (Point16{30, 40}));
    // The button going down is already part of its own flags, next to the modifier key.
    EXPECT_EQ(down->keyFlags, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(rdown->pt, (Point16{5, 6}));
    EXPECT_EQ(rdown->keyFlags, MK_RBUTTON | MK_SHIFT);
}

TEST_F(PWindowTest, KeysBecomeKeyDownCharKeyUpAndAltMakesSystemKeys)
{
    Hwnd h = Make();
    PWindow* w = PWindow::FromHwnd(h);
    QTest::keyClick(w, Qt::Key_A);
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Left);
    QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
    std::vector<std::pair<MsgKind, std::uint32_t>> got;
    // Takes the key messages by range, so KeyDown to SysChar must stay together in MsgKind, with
    // no other kind among them.
    for (auto& m : log)
        if (m.kind >= MsgKind::KeyDown && m.kind <= MsgKind::SysChar)
            got.push_back({m.kind, m.id});
    // Key messages carry the virtual key, 'A' even without Shift, while Char carries the typed
    // character, 'a'. Escape has a character, 0x1B, and the arrow has none. QTest presses Alt
    // itself around the F, so VK_MENU encloses the system keys.
    std::vector<std::pair<MsgKind, std::uint32_t>> want = {
        {MsgKind::KeyDown, 'A'},       {MsgKind::Char, 'a'},          {MsgKind::KeyUp, 'A'},
        {MsgKind::KeyDown, VK_ESCAPE}, {MsgKind::Char, 0x1B},         {MsgKind::KeyUp, VK_ESCAPE},
        {MsgKind::KeyDown, VK_LEFT},   {MsgKind::KeyUp, VK_LEFT},     {MsgKind::SysKeyDown, VK_MENU},
        {MsgKind::SysKeyDown, 'F'},    {MsgKind::SysChar, 'f'},       {MsgKind::SysKeyUp, 'F'},
        {MsgKind::SysKeyUp, VK_MENU},
    };
    EXPECT_EQ(got, want);
}

TEST_F(PWindowTest, VirtualKeyTable)
{
    // The keypad modifier tells keys apart that share a Qt code: Key_5 gives '5' or VK_NUMPAD0 +
    // 5. Both Enter keys give VK_RETURN, and Shift leaves a letter's key as it is.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::uint32_t vk;
    } cases[] = {
        {Qt::Key_Return, {}, VK_RETURN},       {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
        {Qt::Key_5, {}, '5'},                  {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD0 + 5},
        {Qt::Key_F1, {}, VK_F1},               {Qt::Key_F12, {}, VK_F12},
        {Qt::Key_Delete, {}, VK_DELETE},       {Qt::Key_PageDown, {}, VK_NEXT},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD}, {Qt::Key_Backspace, {}, VK_BACK},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
    };
    for (auto& c : cases)
        EXPECT_EQ(VirtualKeyOf(c.key, c.mods), c.vk) << c.key;
}

TEST_F(PWindowTest, CloseBoxAsksTheProcedureAndNeverClosesByItself)
{
    bool allowClose = false;
    std::vector<MsgKind> seen;
    // A procedure of its own instead of Make's, because its answer to Close has to change during
    // the test.
    Hwnd h = CreatePWindow([&](const Msg& m) -> std::intptr_t {
        seen.push_back(m.kind);
        if (m.kind == MsgKind::Close && !allowClose)
            return 0;
        return DefWindowProc(m);
    });
    made.push_back(h);
    // QPointer turns null when the widget is deleted, so it can still be asked at the end.
    QPointer<PWindow> w = PWindow::FromHwnd(h);
    w->show();
    seen.clear();
    // Closing arrives as SysCommand and then Close. Returning 0 there keeps the window; passing
    // Close on to DefWindowProc destroys it.
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(seen, (std::vector<MsgKind>{MsgKind::SysCommand, MsgKind::Close}));
    allowClose = true;
    w->close();
    EXPECT_FALSE(IsWindow(h));
    // The handle dies at once, but the widget is merely hidden until its deferred delete is
    // delivered below.
    EXPECT_FALSE(w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()) << "the widget goes with its handle";
}

TEST_F(PWindowTest, DisabledWindowGetsNoInputButIsNotGreyed)
{
    Hwnd top = Make();
    Hwnd child = Make(top);
    PWindow* tw = PWindow::FromHwnd(top);
    auto* button = new QPushButton("x", PWindow::FromHwnd(child));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    button->show();
    // Disabling the top window must also silence its child window and the Qt button inside that,
    // three levels in all.
    EnableWindow(top, false);
    log.clear();
    // QTest hands the event straight to the widget named, so the top window is tried although its
    // child covers this point.
    QTest::mouseClick(tw, Qt::LeftButton, {}, QPoint(150, 80));
    QTest::keyClick(tw, Qt::Key_A);
    QTest::mouseClick(PWindow::FromHwnd(child), Qt::LeftButton, {}, QPoint(150, 80));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Kinds(top, kMouse).empty());
    EXPECT_TRUE(Kinds(child, kMouse).empty());
    EXPECT_TRUE(Kinds(top, {MsgKind::KeyDown}).empty());
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(tw->isEnabled()) << "Qt's own disabling would grey the contents";
    EXPECT_TRUE(button->isEnabled());
    // The same clicks work once the window is enabled, which shows that the silence before came
    // from the disabling.
    EnableWindow(top, true);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(tw, Qt::LeftButton, {}, QPoint(150, 80));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Kinds(top, kMouse).size(), 2u);
}

TEST_F(PWindowTest, CaptureTakesMouseMessagesFromOtherWindows)
{
    Hwnd a = Make();
    Hwnd b = Make();
    PWindow* wa = PWindow::FromHwnd(a);
    PWindow* wb = PWindow::FromHwnd(b);
    // The windows are set apart, so the click on the second lies outside the first and its point
    // has to be translated.
    wa->move(0, 0);
    wb->move(300, 0);
    SetCapture(a);
    log.clear();
    QTest::mouseClick(wb, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(Kinds(b, kMouse).empty());
    ASSERT_EQ(Kinds(a, kMouse).size(), 2u);
    // The point is in the capture window's client coordinates.
    QPoint expected = wa->mapFromGlobal(wb->mapToGlobal(QPoint(10, 10)));
    // Worked out from the real positions, as the window system may not put the windows exactly
    // where they were moved.
    EXPECT_EQ(log.front().pt, (Point16{static_cast<std::int16_t>(expected.x()), static_cast<std::int16_t>(expected.y())}));
    // With the capture gone, the same click goes to the window it hits.
    ReleaseCapture();
    log.clear();
    QTest::mouseClick(wb, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Kinds(b, kMouse).size(), 2u);
}

TEST_F(PWindowTest, PostedMessagesAndFirstPaintArriveThroughTheLoop)
{
    Hwnd h = Make();
    PostMsg(h, MakeMsg(MsgKind::User, 42));
    // Runs the event loop until the first paint has come or the patience runs out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Kinds(h, {MsgKind::Paint}).empty(); }, kPatienceMs));
    auto kinds = Kinds(h, {MsgKind::User, MsgKind::EraseBkgnd, MsgKind::Paint});
    // The posted message comes before the paint, and the background is erased just ahead of
    // painting.
    EXPECT_EQ(kinds, (std::vector<MsgKind>{MsgKind::User, MsgKind::EraseBkgnd, MsgKind::Paint}));
    for (auto& m : log) {
        if (m.kind == MsgKind::Paint) {
            // Nothing has been painted yet, so the first paint covers the whole client area.
            EXPECT_EQ(m.rect, (Rect16{0, 0, 200, 100}));
        }
    }
}

TEST_F(PWindowTest, ResizeReportsSizeAndInvalidatesOnlyTheUncoveredArea)
{
    Hwnd h = Make();
    PWindow* w = PWindow::FromHwnd(h);
    // The first paint has to be over: until then the whole window is due for painting, which would
    // hide what the resize adds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Kinds(h, {MsgKind::Paint}).empty(); }, kPatienceMs));
    log.clear();
    w->resize(250, 100);
    ASSERT_FALSE(Kinds(h, {MsgKind::Size}).empty());
    for (auto& m : log) {
        if (m.kind == MsgKind::Size) {
            EXPECT_EQ(m.pt, (Point16{250, 100}));
        }
    }
    // Growing from 200 to 250 uncovers the strip between them and no more. It is read before the
    // loop runs again, since a paint would use it up.
    EXPECT_EQ(GetUpdateRect(h), (Rect16{200, 0, 250, 100}));
    EXPECT_EQ(GetClientRect(h), (Rect16{0, 0, 250, 100}));
}

// A child window shows and takes the mouse only inside its parent's client
// area: the parent's scroll bar beside it gets the press where the child
// reaches over it, whether the child moves there, grows there or the bar
// comes to it; inside the client again it is whole.
TEST_F(PWindowTest, AChildWindowIsClippedToItsParentsClientArea)
{
    Hwnd parent = Make();
    PWindow* p = PWindow::FromHwnd(parent);
    ASSERT_TRUE(ShowScrollBar(parent, SB_VERT, true));
    const Rect16 client = GetClientRect(parent);
    ASSERT_LT(client.right, 200) << "the bar takes the parent's right edge";
    // Two pixels past the client's right edge lies on the scroll bar.
    QWidget* bar = p->childAt(QPoint(client.right + 2, 50));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(p->isOwnScrollBar(bar));
    Hwnd child = Make(parent);
    PWindow* c = PWindow::FromHwnd(child);
    // What a press at the parent's point reaches: the child, the bar or the parent itself.
    const auto at = [&](int x, int y) -> QWidget* {
        QWidget* w = p->childAt(QPoint(x, y));
        return w ? w : p;
    };
    // The steps build on each other, so their order counts: hiding and showing the bar acts on the
    // child left under it by the step before. That child starts at client.right + 1 and is 199 -
    // client.right wide, so it ends with the parent: with a client of 184 it would cover 185 to
    // 199.
    const struct {
        const char* name;
        std::function<void()> step;
        bool childOverBar;  // the child lies over the bar and is cut there
    } steps[] = {
        {"inside", [&] { c->setGeometry(20, 20, 60, 40); }, false},
        {"moved across the bar", [&] { c->move(client.right - 30, 20); }, true},
        {"grown from inside over the bar", [&] { c->setGeometry(client.right - 70, 20, 100, 40); }, true},
        {"wholly under the bar", [&] { c->setGeometry(client.right + 1, 20, 199 - client.right, 40); }, true},
        {"the bar hidden", [&] { (void)ShowScrollBar(parent, SB_VERT, false); }, false},
        {"the bar shown again", [&] { (void)ShowScrollBar(parent, SB_VERT, true); }, true},
        {"back inside", [&] { c->setGeometry(20, 20, 60, 40); }, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        // Delivers what the step has posted before any geometry is read.
        QCoreApplication::sendPostedEvents();
        const QRect r = c->geometry();
        // Read anew each time, because the client area widens when the bar is hidden.
        const int inside = p->clientSize().width();
        const int barX = inside + 2;
        if (s.childOverBar) {
            // Guards the table itself: if the child missed the bar, the check below would pass
            // without proving anything.
            ASSERT_TRUE(r.left() <= barX && r.right() >= barX) << "the step does not put the child over the bar";
            EXPECT_TRUE(p->isOwnScrollBar(at(barX, r.center().y())));
            // A child wholly under the bar has no part inside the client to probe.
            if (r.left() < inside) {
                EXPECT_EQ(at(r.left() + 1, r.center().y()), c) << "the part inside the client";
            }
        } else {
            // Qt returns an empty region for a widget without a mask.
            EXPECT_TRUE(c->mask().isEmpty()) << "a child inside the client is whole";
            // QRect's right and bottom are the last pixels inside, so both corners still belong to
            // the child.
            EXPECT_EQ(at(r.right(), r.bottom()), c);
            EXPECT_EQ(at(r.left(), r.top()), c);
        }
    }
}

TEST_F(PWindowTest, WindowTimersFireByIdThroughTheLoop)
{
    Hwnd a = Make();
    Hwnd b = Make();
    SetTimer(a, 11, 20);
    SetTimer(b, 12, 30);
    // Waits for two messages from the first timer, so that it is known to repeat.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Kinds(a, {MsgKind::Timer}).size() >= 2 && Kinds(b, {MsgKind::Timer}).size() >= 1; }, kPatienceMs));
    for (auto& m : log) {
        if (m.kind == MsgKind::Timer) {
            // One log serves both windows, so each id must match the window it came to.
            EXPECT_EQ(m.id, m.hwnd == a ? 11u : 12u);
        }
    }
    KillTimer(a, 11);
    KillTimer(b, 12);
    std::size_t n = log.size();
    QTest::qWait(60);
    // After 60 ms, three periods of the first timer and two of the second, the count must equal
    // the timer messages among the first n entries. Any later one would mean that KillTimer didn't
    // stop its timer.
    EXPECT_EQ(Kinds(a, {MsgKind::Timer}).size() + Kinds(b, {MsgKind::Timer}).size(),
              [&] {
                  std::size_t c = 0;
                  for (std::size_t i = 0; i < n; ++i)
                      c += log[i].kind == MsgKind::Timer;
                  return c;
              }());
}

TEST_F(PWindowTest, TimersFollowAnInjectedClock)
{
    std::uint32_t now = 5000;
    // The clock is put in before the timer is set, so the due time is reckoned on it: 5000 + 1000
    // = 6000.
    SetClockSource([&] { return now; });
    Hwnd a = Make();
    SetTimer(a, 3, 1000);
    // Real time passes and the loop runs, but the injected clock stands still, so nothing falls
    // due.
    QTest::qWait(30);
    EXPECT_TRUE(Kinds(a, {MsgKind::Timer}).empty());
    now += 1000;
    // Returns how many timers fired. One is due at 6000.
    EXPECT_EQ(DispatchTimers(), 1);
    EXPECT_EQ(Kinds(a, {MsgKind::Timer}).size(), 1u);
    KillTimer(a, 3);
}

TEST_F(PWindowTest, MinimumTrackSizeFromGetMinMaxInfo)
{
    Hwnd h = CreatePWindow([](const Msg& m) -> std::intptr_t {
        // The answer goes back through the pointer in the message. DefWindowProc still runs
        // afterwards and must leave it alone.
        if (m.kind == MsgKind::GetMinMaxInfo)
            m.minMax->minTrackSize = Point16{150, 120};
        return DefWindowProc(m);
    });
    made.push_back(h);
    PWindow* w = PWindow::FromHwnd(h);
    w->show();
    // The least tracking size becomes Qt's minimum size, which then holds against resizing.
    EXPECT_EQ(w->minimumSize(), QSize(150, 120));
}

TEST_F(PWindowTest, CursorGoesToCaptureOrHoverWindow)
{
    Hwnd a = Make();
    Hwnd b = Make();
    // Apart, so that the pointer over b is not over a.
    PWindow::FromHwnd(a)->move(0, 0);
    PWindow::FromHwnd(b)->move(400, 0);
    // Moving the pointer onto the second window makes it the one that SetCursor changes.
    QTest::mouseMove(PWindow::FromHwnd(b), QPoint(5, 5));
    SetCursor(IDC_CROSS);
    EXPECT_EQ(PWindow::FromHwnd(b)->cursor().shape(), Qt::CrossCursor);
    // The pointer is still over the other window, so this shows that capture comes before
    // hovering.
    SetCapture(a);
    SetCursor(IDC_SIZENESW);
    EXPECT_EQ(PWindow::FromHwnd(a)->cursor().shape(), Qt::SizeBDiagCursor);
    ReleaseCapture();
    // Knows one picture, 120: 2 x 2 pixels in opaque black with its hot spot at (1, 0). Any other
    // number yields nothing.
    SetCursorPictureSource([](std::uint32_t n) -> std::optional<CursorPicture> {
        if (n != 120)
            return std::nullopt;
        return CursorPicture{2, 2, std::vector<std::uint32_t>(4, 0xFF000000u), 1, 0};
    });
    // A fresh move onto the second window after the capture has ended.
    QTest::mouseMove(PWindow::FromHwnd(b), QPoint(6, 6));
    SetCursor(120);
    EXPECT_EQ(PWindow::FromHwnd(b)->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(PWindow::FromHwnd(b)->cursor().hotSpot(), QPoint(1, 0));
    SetCursor(121);
    EXPECT_EQ(PWindow::FromHwnd(b)->cursor().shape(), Qt::ArrowCursor) << "missing picture: arrow";
    SetCursorPictureSource({});
    // The wait cursor is an override for the whole application, so it is looked up there and not
    // on a widget.
    SetWaitCursorOverride(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetWaitCursorOverride(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PWindowTest, PreTranslateHookCanEatInput)
{
    Hwnd h = Make();
    std::vector<MsgKind> hooked;
    // Returning true eats the message before the window procedure sees it; here that is the Escape
    // key's KeyDown alone.
    SetPreTranslateHook([&](const Msg& m) {
        hooked.push_back(m.kind);
        return m.kind == MsgKind::KeyDown && m.id == VK_ESCAPE;
    });
    QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_Escape);
    QTest::keyClick(PWindow::FromHwnd(h), Qt::Key_B);
    // The hook writes to a local vector, so it is removed before that goes out of scope.
    SetPreTranslateHook({});
    EXPECT_EQ(Kinds(h, {MsgKind::KeyDown}).size(), 1u) << "Esc eaten, B delivered";
    EXPECT_EQ(hooked.front(), MsgKind::KeyDown);
}

// Each input event is delivered inside the action hooks, one pair per event;
// what is not input (a paint) comes outside them, and so does input once the
// hooks are taken away.
TEST_F(PWindowTest, InputActionHooksEncloseEachInputEvent)
{
    // Each message is noted with the depth at its arrival: 1 inside a pair of hooks, 0 outside.
    int depth = 0, begun = 0, ended = 0;
    std::vector<std::pair<MsgKind, int>> seen;
    const Hwnd h = CreatePWindow([&](const Msg& m) {
        seen.emplace_back(m.kind, depth);
        return DefWindowProc(m);
    });
    made.push_back(h);
    PWindow* w = PWindow::FromHwnd(h);
    w->resize(200, 100);
    w->show();
    // Gets the paints from showing the window out of the way before the hooks go in.
    QCoreApplication::processEvents();
    // Counts messages noted at the given depth, either input or paints. Other kinds are left out
    // of both counts, as the test makes no claim about them.
    const auto count = [&seen](bool input, int at) {
        int n = 0;
        for (const auto& [kind, depthThen] : seen) {
            const bool isInput = kind == MsgKind::KeyDown || kind == MsgKind::KeyUp || kind == MsgKind::Char ||
                                 kind == MsgKind::LButtonDown || kind == MsgKind::LButtonUp ||
                                 kind == MsgKind::LButtonDblClk;
            if (isInput == input && (input || kind == MsgKind::Paint) && depthThen == at)
                ++n;
        }
        return n;
    };

    SetInputActionHooks([&] { ++depth, ++begun; }, [&] { --depth, ++ended; });
    seen.clear();
    QTest::keyClick(w, Qt::Key_B);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // Asks for a paint and delivers it at once, with no input event around it.
    InvalidateRect(h, nullptr, true);
    DispatchPaints();
    EXPECT_GE(count(true, 1), 6) << "a key's down, char and up, a press, its release and the double click";
    EXPECT_EQ(count(true, 0), 0);
    EXPECT_GE(count(false, 0), 1) << "the paint";
    EXPECT_EQ(count(false, 1), 0);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(begun, ended);
    // Six messages but five events, because a key's KeyDown and Char come from the same press. The
    // bounds are lower ones, so extra events do no harm as long as begun and ended agree.
    EXPECT_GE(begun, 5) << "a key's press and release, a press, its release, a double click";

    SetInputActionHooks({}, {});
    seen.clear();
    const int before = begun;
    QTest::keyClick(w, Qt::Key_C);
    // Key down and key up at least, now at depth 0 since nothing raises it any more.
    EXPECT_GE(count(true, 0), 2);
    EXPECT_EQ(begun, before);
}

TEST_F(PWindowTest, LocaleFromQt)
{
    // The country is the international dialling code. Where the decimal sign is a comma, the list
    // separator is a semicolon, so that numbers in a list stay apart.
    struct Case {
        QLocale locale;
        const char* decimal;
        const char* list;
        int measurement;
        int country;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), ",", ";", kMeasureMetric, 49},
        {QLocale(QLocale::English, QLocale::UnitedStates), ".", ",", kMeasureUs, 1},
        {QLocale(QLocale::Japanese, QLocale::Japan), ".", ",", kMeasureMetric, 81},
    };
    for (auto& c : cases) {
        LocaleInfo info = LocaleInfoFromQt(c.locale);
        EXPECT_EQ(info.decimal, c.decimal);
        EXPECT_EQ(info.list, c.list);
        EXPECT_EQ(info.measurement, c.measurement);
        EXPECT_EQ(info.countryCode, c.country);
    }
}

TEST_F(PWindowTest, DestroyingTheWidgetFreesTheHandleAndChildren)
{
    // A null procedure is allowed. These handles aren't noted for TearDown, because the test
    // deletes the widget itself.
    Hwnd top = CreatePWindow(nullptr);
    Hwnd child = CreatePWindow(nullptr, top);
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(PWindow::FromHwnd(child)->parentWidget(), PWindow::FromHwnd(top));
    // The opposite way to DestroyWindow: deleting the widget has to free its handle, and Qt
    // deletes the child widget along with it, which must free the child's handle too.
    delete PWindow::FromHwnd(top);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    // A parent that is no window makes the creation fail with kNoWindow.
    EXPECT_EQ(CreatePWindow(nullptr, 0xFFFE), kNoWindow);
}

// Presses a button of the active message box once it is up.
void PressLater(std::function<void(QMessageBox*)> press)
{
    // Show doesn't return until the box is answered, so the press is queued beforehand and runs
    // from the box's own event loop.
    QTimer::singleShot(0, TestScope(), [press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        press(box);
    });
}

TEST_F(PWindowTest, MessageBoxButtonsDefaultsAndAnswers)
{
    MessageBoxRequest r;
    r.text = "Disk full";
    r.caption = "Title";
    r.buttons = MessageBoxRequest::Buttons::OkCancel;
    // Counted from zero, so 1 is Cancel in an OK/Cancel box.
    r.defaultButton = 1;
    // Built without being shown, so texts and buttons can be looked at directly.
    auto box = QtMessageBox::Build(r);
    EXPECT_EQ(box->text(), "Disk full");
    EXPECT_EQ(box->windowTitle(), "Title");
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));

    QtMessageBox boxes;
    PressLater([](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(boxes.Show(r), static_cast<int>(IDOK));
    PressLater([](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); });
    EXPECT_EQ(boxes.Show(r), static_cast<int>(IDCANCEL));
    r.buttons = MessageBoxRequest::Buttons::YesNo;
    r.icon = MessageBoxRequest::Icon::Question;
    // The default is now Yes, so the No that Escape gives below can't come from the default
    // button.
    r.defaultButton = 0;
    PressLater([](QMessageBox* b) { b->button(QMessageBox::No)->click(); });
    EXPECT_EQ(boxes.Show(r), static_cast<int>(IDNO));
    PressLater([](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); });
    EXPECT_EQ(boxes.Show(r), static_cast<int>(IDNO)) << "Esc in a Yes/No box answers No";
    // With a single button, Escape has to give that button's answer.
    r.buttons = MessageBoxRequest::Buttons::Ok;
    PressLater([](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); });
    EXPECT_EQ(boxes.Show(r), static_cast<int>(IDOK));
}

}  // namespace

namespace {

TEST_F(PWindowTest, ConfinedPointerIsClampedIntoTheRectangle)
{
    Hwnd h = Make();
    PWindow* w = PWindow::FromHwnd(h);
    w->move(100, 100);
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // The rectangle is in screen coordinates. Seen from the window it runs from (10, 10) to (50,
    // 40), with right and bottom outside it.
    Rect16 clip{static_cast<std::int16_t>(origin.x() + 10), static_cast<std::int16_t>(origin.y() + 10),
                static_cast<std::int16_t>(origin.x() + 50), static_cast<std::int16_t>(origin.y() + 40)};
    // The first move, (150, 5), is pulled to the nearest point inside, (49, 10); (20, 20) passes
    // unchanged. Once the clip is lifted, (150, 6) arrives as it is.
    ClipCursor(&clip);
    log.clear();
    QTest::mouseMove(w, QPoint(150, 5));
    QTest::mouseMove(w, QPoint(20, 20));
    ClipCursor(nullptr);
    QTest::mouseMove(w, QPoint(150, 6));
    std::vector<Point16> moves;
    for (auto& m : log)
        if (m.kind == MsgKind::MouseMove)
            moves.push_back(m.pt);
    EXPECT_EQ(moves, (std::vector<Point16>{{49, 10}, {20, 20}, {150, 6}}));
}

TEST_F(PWindowTest, ApplicationActivationGoesToTheMainWindow)
{
    Hwnd main = Make();
    Hwnd other = Make();
    SetMainWindow(main);
    log.clear();
    // What the window system reports, as Qt passes it on.
    for (auto s : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationActive, Qt::ApplicationActive,
                   Qt::ApplicationSuspended})
        emit qApp->applicationStateChanged(s);
    // Hidden and suspended count as inactive. The five reports are thus inactive, inactive,
    // active, active, inactive, and the changes among them give 0, 1, 0.
    std::vector<std::pair<Hwnd, int>> got;
    for (auto& m : log)
        if (m.kind == MsgKind::ActivateApp)
            got.emplace_back(m.hwnd, m.value);
    // Each change once.
    EXPECT_EQ(got, (std::vector<std::pair<Hwnd, int>>{{main, 0}, {main, 1}, {main, 0}}));
    // The other window must get no message at all, not just no ActivateApp.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [&](const Msg& m) { return m.hwnd == other; }));
}

TEST_F(PWindowTest, SurfaceHooksHearSizesAndEnds)
{
    std::vector<std::tuple<Hwnd, int, int>> sizes;
    std::vector<Hwnd> ends;
    // The first hook gets a window's handle and size, the second the handle of a window that ends.
    SetSurfaceHooks({[&](Hwnd h, int w, int hgt) { sizes.emplace_back(h, w, hgt); }, [&](Hwnd h) { ends.push_back(h); }});
    Hwnd h = Make();
    PWindow::FromHwnd(h)->resize(120, 90);
    DestroyWindow(h);
    // The window is already destroyed, so nothing is left for TearDown.
    made.clear();
    // Both hooks write to local vectors and must be gone before those are.
    SetSurfaceHooks({});
    // The widget's size at creation, then what the test asked for.
    ASSERT_EQ(sizes.size(), 3u);
    // Only the handle is checked here, since the test doesn't choose the size at creation. The
    // next two come from Make and from the resize above.
    EXPECT_EQ(std::get<0>(sizes[0]), h);
    EXPECT_EQ(sizes[1], std::make_tuple(h, 200, 100));
    EXPECT_EQ(sizes[2], std::make_tuple(h, 120, 90));
    EXPECT_EQ(ends, std::vector<Hwnd>{h});
}

}  // namespace

namespace {

TEST_F(PWindowTest, CaptureReachesThroughADisabledWindowButNotIntoOne)
{
    Hwnd frame = Make();
    Hwnd popup = Make();
    PWindow::FromHwnd(frame)->move(0, 0);
    PWindow::FromHwnd(popup)->move(400, 0);
    // The click lands on the disabled frame, but the capture belongs to the enabled popup. What
    // decides is whether the receiving window is enabled, not the one that was hit.
    EnableWindow(frame, false);
    SetCapture(popup);
    log.clear();
    QTest::mouseClick(PWindow::FromHwnd(frame), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Kinds(popup, kMouse).size(), 2u) << "the capture takes input over the disabled frame";
    SetCapture(frame);
    log.clear();
    QTest::mouseClick(PWindow::FromHwnd(popup), Qt::LeftButton, {}, QPoint(10, 10));
    // The log covers both windows, so the click isn't handed back to the popup it landed on
    // either.
    EXPECT_TRUE(log.empty()) << "a disabled capture window gets nothing";
    ReleaseCapture();
}

}  // namespace

}  // namespace pwindow_test
