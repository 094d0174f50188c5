#pragma once
// What the desktop tests of the image windows share: the program started as
// the user starts it, and waiting on what the window system does (placing,
// sizing, exposing, repainting at idle) by running the event loop until a
// condition holds, never for a fixed time. The tests pass on Qt's offscreen
// platform and on a real X server with a window manager (scripts/with-wm).

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStatusBar>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>

#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/system_metrics.h"
#include "platform/window_ops.h"
#include "shell/image_frame.h"
#include "shell/image_view.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "view/display_device.h"

namespace desktop_windows {

using namespace ::image_view_program;

// A picture of the pattern, written as a 24-bit BMP by hand (large pictures
// need no tool to make them).
inline bool WriteBmp(const std::string& path, int width, int height,
                     const std::function<Rgb8(int, int)>& pixel = PatternPixel)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(height);
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&out](std::uint32_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF)); };
    auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.put('B').put('M');
    u32(54 + dataBytes);  // file size
    u32(0);               // reserved
    u32(54);              // offset of the pixels
    u32(40);              // header size
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);   // planes
    u16(24);  // bits per pixel
    u32(0);   // no compression
    u32(dataBytes);
    u32(2835);  // 72 dpi
    u32(2835);
    u32(0);  // colours used
    u32(0);  // colours important
    std::vector<char> row(static_cast<std::size_t>(rowBytes), 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb8 p = pixel(x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<char>(p.b);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(p.g);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(p.r);
        }
        out.write(row.data(), rowBytes);
    }
    return static_cast<bool>(out);
}

// The extra width and height of an image frame around its view: the view's
// edges and the frame's decoration as drawn, and the drag strip.
inline Point16 FrameExtras(const ChildFrame* f)
{
    const Rect16 d = f->DecorationInsets();
    return Point16{static_cast<std::int16_t>(2 * GetSystemMetrics(SM_CXEDGE) + d.left + d.right),
                   static_cast<std::int16_t>(2 * GetSystemMetrics(SM_CYEDGE) + d.top + d.bottom + kDragStripHeight)};
}

class DesktopFixture : public ProgramFixture {
protected:
    // Runs the event loop (blocking between events, so that the idle turns
    // run as they do for the user) until the condition holds; false when it
    // did not within the time.
    static bool WaitUntil(const std::function<bool()>& condition, int ms = kPatienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return condition();
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    // The event loop has nothing left: no idle work and no view with a
    // repaint pending.
    static bool Settled()
    {
        if (IdleScheduler::Instance().pending() || HasPendingPaints())
            return false;
        for (Document* d : Documents())
            for (View* v : d->views())
                if (auto* view = dynamic_cast<VistrlImageMFCView*>(v))
                    if (const ViewContext* c = view->GetContext(); c && c->repaintPending)
                        return false;
        return true;
    }
    static bool WaitSettled() { return WaitUntil(&Settled); }

    // What the screen shows for a pixel of the picture: the display's gamma
    // (none on a 24-bit screen), computed from its definition.
    static std::uint8_t Displayed(std::uint8_t v)
    {
        const int gamma = DisplayGamma();
        if (gamma <= 0 || v == 0)
            return v;
        return static_cast<std::uint8_t>(std::floor(255.0 * std::pow((v + 1) / 256.0, 100.0 / gamma)));
    }
    static Rgb8 Displayed(Rgb8 p) { return Rgb8{Displayed(p.r), Displayed(p.g), Displayed(p.b)}; }
    static Rgb8 Displayed(const Pixel& p) { return Displayed(Rgb8{p[0], p[1], p[2]}); }

    CVstlFrame* Frame() { return dynamic_cast<CVstlFrame*>(App()->mainFrame()); }
    MainFrame* Main() { return Frame() ? Frame()->frame() : nullptr; }

    void Choose(std::uint32_t command)
    {
        CVstlFrame* frame = Frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->ToolByCommand(command), nullptr);
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
    }

    static void Command(std::uint32_t id) { SendMsg(GetMainWindow(), MakeCommand(id)); }

    static QWidget* Widget(const VistrlImageMFCView* view) { return PWindow::FromHwnd(view->hwnd()); }
    static ChildFrame* FrameOf(const VistrlImageMFCView* view) { return view ? view->frame() : nullptr; }

    // Starts the program on the file with its window maximised at actual
    // size, as the user looks at a photo; null when no window came.
    VistrlImageMFCView* StartMaximised(const std::string& path)
    {
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        if (!WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }))
            return nullptr;
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ChildFrame* f = FrameOf(view);
        f->showMaximized();
        EXPECT_TRUE(WaitUntil([&] { return f->isMaximized() && Main()->MdiClientSettled(); }));
        Command(kCmdZoomActual);
        EXPECT_TRUE(WaitSettled());
        return view;
    }

    static void Drag(const VistrlImageMFCView* view, std::vector<QPoint> points,
                     Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWidget* w = Widget(view);
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, keys, points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            QTest::mouseMove(w, points[i]);
        QTest::mouseRelease(w, Qt::LeftButton, keys, points.back());
    }
    // A move with buttons and keys held (the test library's moves carry
    // neither).
    static void MoveWith(QWidget* w, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, buttons, keys);
        QApplication::sendEvent(w, &e);
    }
    static void Click(const VistrlImageMFCView* view, QPoint at)
    {
        QWidget* w = Widget(view);
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    static void DoubleClick(const VistrlImageMFCView* view, QPoint at)
    {
        QWidget* w = Widget(view);
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
        // The second press ends with its release too; the test library
        // would otherwise hold the button for every click that follows.
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    }

    // The view's visible scroll bar of the orientation, or null.
    static QScrollBar* Bar(const VistrlImageMFCView* view, Qt::Orientation orientation)
    {
        for (QScrollBar* b : Widget(view)->findChildren<QScrollBar*>())
            if (b->orientation() == orientation && b->isVisible())
                return b;
        return nullptr;
    }

    // The rectangle of a part of the bar as its style lays it out.
    static QRect Part(QScrollBar* bar, QStyle::SubControl part)
    {
        QStyleOptionSlider o;
        o.initFrom(bar);
        o.subControls = QStyle::SC_All;
        o.orientation = bar->orientation();
        if (o.orientation == Qt::Horizontal)
            o.state |= QStyle::State_Horizontal;
        o.minimum = bar->minimum();
        o.maximum = bar->maximum();
        o.sliderPosition = bar->sliderPosition();
        o.sliderValue = bar->value();
        o.singleStep = bar->singleStep();
        o.pageStep = bar->pageStep();
        o.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, part, bar);
    }

    // The mask plane of the image's base buffer.
    static std::vector<std::uint8_t> Mask(const ImageRecord* image)
    {
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> m(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        EXPECT_EQ(TmmReadRect(m.data(), 0, 0, b.height, b.width), kStatusOk);
        return m;
    }

    // Counts the pixels where the mask (at or above the threshold) and the
    // shape disagree; reports the first.
    static int MaskMismatches(const ImageRecord* image, const std::function<bool(int, int)>& inside,
                              const std::string& what, int threshold = 128)
    {
        const std::vector<std::uint8_t> m = Mask(image);
        const int w = image->buffers[0].width, h = image->buffers[0].height;
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = m[static_cast<std::size_t>(y) * w + x];
                if ((v >= threshold) != inside(x, y) && bad++ == 0)
                    ADD_FAILURE() << what << ": mask at " << x << "," << y << " is " << v;
            }
        return bad;
    }

    // Counts the view's client pixels that differ from the image's as the
    // display shows them at the view's zoom and scroll; reports the first.
    static int ShownAgainstImage(const VistrlImageMFCView* view, const std::string& what)
    {
        return ShownDifferences(view, &what);
    }
    // The same count without reporting (the marquee or a rubber line is
    // expected to show).
    static int ShownDifferences(const VistrlImageMFCView* view, const std::string* report = nullptr)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const std::vector<Pixel> pixels = ImagePixels(image);
        const int w = image->buffers[0].width, h = image->buffers[0].height;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        auto expected = [&](int x, int y) {
            const int ix = std::min(static_cast<int>(std::int64_t{x + c->visible.left} * den / num), w - 1);
            const int iy = std::min(static_cast<int>(std::int64_t{y + c->visible.top} * den / num), h - 1);
            return Displayed(pixels[static_cast<std::size_t>(iy) * w + ix]);
        };
        if (report)
            return Mismatches(view->hwnd(), expected, *report);
        const Rect16 client = GetClientRect(view->hwnd());
        int differ = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                differ += !(Shown(view->hwnd(), x, y) == expected(x, y));
        return differ;
    }
};

}  // namespace desktop_windows
