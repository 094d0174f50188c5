/*
 * Checks that drawing through a window's device context lands in its backing surface and from
 * there in the Qt widget. The fixture makes one window that fills itself with a changeable colour
 * on each Paint message, so a test can tell old pixels from repainted ones. Platform setup and
 * surface installation come before the window is made, and posted events must be processed before
 * the widget's picture is read.
 */
#include "platform/window_dc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "platform/dc.h"
#include "platform/qt/pwindow.h"
#include "platform/surface.h"
#include "platform/system_metrics.h"
#include "platform/window.h"

namespace window_dc_test {

namespace {

constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kGreen = Rgb(0, 160, 0);

// Drops the alpha of the Qt pixel so that it compares directly with a ColorRef.
ColorRef At(const QImage& image, int x, int y)
{
    QRgb p = image.pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

class WindowDcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
    }
    void TearDown() override
    {
        // One test destroys the window itself, so the handle may already be dead here.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }

    // A shown 40 x 30 window whose Paint fills the update area with `paint`.
    void Make()
    {
        // The handler captures the fixture and reads paint at the time of the message, so changing
        // the field affects the next repaint without a new window.
        hwnd = CreatePWindow([this](const Msg& m) -> std::intptr_t {
            if (m.kind == MsgKind::Paint && m.dc) {
                ++paints;
                m.dc->FillRect(GetClientRect(m.hwnd), SolidBrush(paint));
            }
            return DefWindowProc(m);
        });
        PWindow* w = PWindow::FromHwnd(hwnd);
        w->resize(40, 30);
        w->show();
        // The first paint is only queued by show; delivering it here gives each test a fully blue
        // window to start from.
        QCoreApplication::processEvents();
    }

    // Renders the widget through Qt, so it tests the displayed picture and not just the surface's
    // memory.
    QImage Screen() { return PWindow::FromHwnd(hwnd)->grab().toImage(); }

    Hwnd hwnd = kNoWindow;
    ColorRef paint = kBlue;
    int paints = 0;
};

TEST_F(WindowDcTest, DrawingOutsidePaintShowsInTheWidget)
{
    Make();
    ASSERT_GE(paints, 1);
    Dc* dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    dc->FillRect(Rect16{5, 5, 15, 10}, SolidBrush(kRed));
    ReleaseDC(hwnd, dc);
    QCoreApplication::processEvents();
    QImage shown = Screen();
    EXPECT_EQ(At(shown, 5, 5), kRed);
    EXPECT_EQ(At(shown, 14, 9), kRed);
    EXPECT_EQ(At(shown, 15, 9), kBlue);  // half-open on the right
    EXPECT_EQ(At(shown, 30, 20), kBlue);
}

TEST_F(WindowDcTest, PaintContextIsClippedToTheUpdateArea)
{
    Make();
    paint = kGreen;
    Rect16 part{0, 0, 10, 10};
    // Only 10 x 10 pixels are invalid, while the handler still fills the whole client area; the
    // blue at column 10 and row 10 is left by clipping.
    InvalidateRect(hwnd, &part, false);
    UpdateWindow(hwnd);
    Surface* s = WindowSurface(hwnd);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetPixel(9, 9), kGreen);
    EXPECT_EQ(s->GetPixel(10, 9), kBlue);
    EXPECT_EQ(s->GetPixel(9, 10), kBlue);
    QCoreApplication::processEvents();
    EXPECT_EQ(At(Screen(), 9, 9), kGreen);
}

TEST_F(WindowDcTest, SurfaceFollowsTheClientSizeAndKeepsItsTopLeft)
{
    Make();
    Dc* dc = GetDC(hwnd);
    dc->SetPixel(1, 1, kRed);
    ReleaseDC(hwnd, dc);
    paint = kGreen;
    PWindow::FromHwnd(hwnd)->resize(60, 50);
    Surface* s = WindowSurface(hwnd);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 60);
    EXPECT_EQ(s->Height(), 50);
    EXPECT_EQ(s->GetPixel(1, 1), kRed);  // kept until the next paint
    // Until the events run, the resized surface has the old pixels; the repaint then turns the new
    // area green.
    QCoreApplication::processEvents();
    EXPECT_EQ(s->GetPixel(55, 45), kGreen);  // uncovered, then painted
    DestroyWindow(hwnd);
    EXPECT_EQ(WindowSurface(hwnd), nullptr);
    EXPECT_EQ(GetDC(hwnd), nullptr);
}

}  // namespace

}  // namespace window_dc_test
