// What a window shows after brush strokes and their undos, typed as fast as
// a user types them: after each step the window shows the picture exactly,
// and so does a repaint that comes from the window's cache of what it
// showed, at several zooms and scroll positions, the window maximised or not.
#include "shell/image_frame.h"
#include "tests/shell/app/desktop_fixture.h"

#include "view/band_draw.h"

namespace undo_repaint_test {
using namespace ::desktop_windows;
namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdPaintbrush = 33014;

class UndoRepaintTest : public DesktopFixture {
protected:
    // The window's pixels that differ from the picture's at the view's zoom
    // and scroll (the grey beyond the picture left out); reports the first.
    static int Differences(const VistrlImageMFCView* view, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const std::vector<Pixel> pixels = ImagePixels(image);
        const int w = image->buffers[0].width, h = image->buffers[0].height;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        const Rect16 client = GetClientRect(view->hwnd());
        int differ = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) {
                const int ix = static_cast<int>(std::int64_t{x + c->visible.left} * den / num);
                const int iy = static_cast<int>(std::int64_t{y + c->visible.top} * den / num);
                if (ix >= w || iy >= h)
                    continue;
                const Rgb8 want = Displayed(pixels[static_cast<std::size_t>(iy) * w + ix]);
                const Rgb8 got = Shown(view->hwnd(), x, y);
                if (!(want == got) && differ++ == 0)
                    ADD_FAILURE() << what << ": at (" << x << "," << y << ") shown " << int(got.r) << ","
                                  << int(got.g) << "," << int(got.b) << " expected " << int(want.r) << ","
                                  << int(want.g) << "," << int(want.b);
            }
        return differ;
    }
    // Once the program has painted what it had to: the window, then a whole
    // repaint as an uncovered window gets it, which the cache serves.
    static void ExpectShowsPicture(VistrlImageMFCView* view, const std::string& what)
    {
        ASSERT_TRUE(WaitSettled()) << what;
        EXPECT_EQ(Differences(view, what), 0) << what;
        view->Draw(GetClientRect(view->hwnd()), true);
        EXPECT_TRUE(BandLastTrace().cached) << what;
        EXPECT_EQ(Differences(view, what + ", repainted"), 0) << what;
    }
};

TEST_F(UndoRepaintTest, StrokesAndTheirUndosShowThePictureAtEveryZoom)
{
    constexpr int kW = 1200, kH = 900;
    const std::string path = files.path() + "/photo.bmp";
    ASSERT_TRUE(WriteBmp(path, kW, kH));
    const struct {
        const char* what;
        bool maximised;
        std::vector<std::uint32_t> zooms;
        Point16 scroll;  // by the scroll bars, after the zooms
    } layouts[] = {
        {"as opened", false, {}, {0, 0}},
        {"1:1 scrolled", false, {kCmdZoomActual}, {301, 203}},
        {"maximised", true, {}, {0, 0}},
        {"maximised at 2:1 scrolled", true, {kCmdZoomActual, kCmdZoomIn}, {517, 389}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        CVstlApp& app = Restart({path});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ASSERT_TRUE(WaitSettled());
        if (layout.maximised) {
            FrameOf(view)->showMaximized();
            ASSERT_TRUE(WaitUntil([&] { return FrameOf(view)->isMaximized() && Main()->MdiClientSettled(); }));
        }
        for (std::uint32_t zoom : layout.zooms) {
            ASSERT_TRUE(App()->router().Dispatch(zoom));
            ASSERT_TRUE(WaitSettled());
        }
        for (const auto& [kind, to] : {std::pair{MsgKind::HScroll, layout.scroll.x},
                                        std::pair{MsgKind::VScroll, layout.scroll.y}})
            if (to) {
                Msg m = MakeMsg(kind, 0, SB_THUMBTRACK);
                m.value = static_cast<std::uint32_t>(to);
                SendMsg(view->hwnd(), m);
            }
        ExpectShowsPicture(view, "before the strokes");
        const ImageRecord* image = view->GetContext()->image;
        const std::vector<Pixel> original = ImagePixels(image);

        Choose(kCmdPaintbrush);
        // A drag as the hand makes it: many small moves.
        const auto path = [](QPoint from, QPoint to) {
            std::vector<QPoint> points;
            for (int i = 0; i <= 60; ++i)
                points.push_back(from + (to - from) * i / 60 + QPoint(0, (i % 7) * 3));
            return points;
        };
        QWidget* window = Widget(view);
        ASSERT_NE(window, nullptr);
        const auto undo = [window] { QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier); };
        // Each step looked at, then the same steps without a pause between.
        for (const bool fast : {false, true}) {
            const std::string pace = fast ? "at once: " : "";
            Drag(view, path(QPoint(20, 20), QPoint(520, 260)));
            ASSERT_FALSE(ImagePixels(image) == original) << "the stroke painted nothing";
            if (!fast)
                ExpectShowsPicture(view, "a stroke");
            undo();
            if (!fast)
                ExpectShowsPicture(view, "the stroke undone");
            Drag(view, path(QPoint(40, 300), QPoint(600, 120)));
            if (!fast)
                ExpectShowsPicture(view, "another stroke");
            undo();
            ExpectShowsPicture(view, pace + "the other stroke undone");
            EXPECT_TRUE(ImagePixels(image) == original) << pace << "Undo did not give the picture back";
        }
    }
}

}  // namespace
}  // namespace desktop_windows
}  // namespace undo_repaint_test
