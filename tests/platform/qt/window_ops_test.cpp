/*
 * Exercises the handle-based window calls on real Qt widgets: placement, coordinates, visibility,
 * text, focus and the maximised and minimised states. Each test starts with one top-level window
 * from the fixture and adds children as needed. The teardown destroys that window, delivers the
 * deferred deletes and then resets the window table, so no handle outlives its test.
 */
#include "platform/window_ops.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/qt/pwindow.h"
#include "platform/window.h"

namespace window_ops_test {

namespace {

class WindowOpsTest : public ::testing::Test {
protected:
    void SetUp() override { InitPlatformQt(); }
    void TearDown() override
    {
        DestroyWindow(top);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }
    Hwnd top = CreatePWindow(nullptr);
};

TEST_F(WindowOpsTest, PlacementAndCoordinates)
{
    Hwnd child = CreatePWindow(nullptr, top);
    EXPECT_TRUE(MoveWindow(top, Rect16{50, 60, 350, 260}));
    EXPECT_TRUE(MoveWindow(child, Rect16{10, 20, 110, 70}));
    // The result is the earlier visibility, not success: false for the hidden window, true on the
    // second call.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    // The child had no show call of its own; it becomes visible with its parent.
    ASSERT_TRUE(IsWindowVisible(child));
    Rect16 outer = GetWindowRect(top);
    EXPECT_EQ(outer.Width(), 300);
    EXPECT_EQ(outer.Height(), 200);
    EXPECT_EQ(GetClientRect(child), (Rect16{0, 0, 100, 50}));
    Point16 origin = ClientToScreen(top, Point16{0, 0});
    // The child's screen rectangle is its place in the parent, (10, 20) to (110, 70), moved by the
    // parent's client origin.
    EXPECT_EQ(GetWindowRect(child), (Rect16{static_cast<std::int16_t>(origin.x + 10), static_cast<std::int16_t>(origin.y + 20),
                                            static_cast<std::int16_t>(origin.x + 110),
                                            static_cast<std::int16_t>(origin.y + 70)}));
    Point16 p = ClientToScreen(child, Point16{3, 4});
    // Through the screen and back: the child's offset (10, 20) plus (3, 4) gives (13, 24) in the
    // parent.
    EXPECT_EQ(ScreenToClient(top, p), (Point16{13, 24}));
    EXPECT_TRUE(ShowWindow(child, SW_HIDE)) << "it was visible";
    EXPECT_FALSE(IsWindowVisible(child));
}

TEST_F(WindowOpsTest, HiddenWindowKnowsItsSizeAtOnce)
{
    Hwnd child = CreatePWindow(nullptr, top);
    MoveWindow(child, Rect16{0, 0, 64, 32});
    EXPECT_EQ(GetClientRect(child), (Rect16{0, 0, 64, 32}));
    Rect16 r{60, 0, 70, 10};
    InvalidateRect(child, &r, false);
    // The invalid rectangle reaches to 70 but the client area ends at 64, so the update area is
    // clipped to it, even while the window is hidden.
    EXPECT_EQ(GetUpdateRect(child), (Rect16{60, 0, 64, 10}));
}

TEST_F(WindowOpsTest, TextFocusAndMissingWindows)
{
    EXPECT_TRUE(SetWindowText(top, "Bild – ärger.jpg"));
    EXPECT_EQ(GetWindowText(top), "Bild – ärger.jpg");
    Hwnd child = CreatePWindow(nullptr, top);
    ShowWindow(top, SW_SHOW);
    // Qt gives keyboard focus only within the active window, so the top window is activated before
    // SetFocus.
    QApplication::setActiveWindow(PWindow::FromHwnd(top));
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    // SetFocus answers the window that had the focus before.
    EXPECT_EQ(SetFocus(top), child);
    EXPECT_EQ(GetFocus(), top);
    // No window has this handle; the calls must answer false, empty or nothing rather than fail.
    EXPECT_FALSE(ShowWindow(0xFFF0, SW_SHOW));
    EXPECT_FALSE(MoveWindow(0xFFF0, Rect16{}));
    EXPECT_TRUE(GetWindowRect(0xFFF0).IsEmpty());
    EXPECT_EQ(GetWindowText(0xFFF0), "");
    EXPECT_FALSE(SetForegroundWindow(0xFFF0));
}

TEST_F(WindowOpsTest, MaximiseAndMinimiseStates)
{
    ShowWindow(top, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(top));
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(top));
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(top));
}

}  // namespace

}  // namespace window_ops_test
