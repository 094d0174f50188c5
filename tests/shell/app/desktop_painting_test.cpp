// A slow stroke of the paintbrush in the running program, moved as a hand
// moves it: a press, small moves with the event loop running between them
// (its paints and idle turns), and a release. The view then shows exactly
// the picture, on indexed pictures of 16 and 200 colours as on a colour one,
// and after File > Save All saved a picture behind the one painted.
// The suite's name begins with "Desktop": it passes offscreen and under a
// window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <filesystem>

#include "tests/support/oracle.h"

namespace desktop_painting_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdSaveAll = 32899;

class DesktopPaintingTest : public DesktopFixture {
protected:
    // The picture's colours, an indexed picture's through its table.
    static std::vector<Pixel> Colours(const ImageRecord* image)
    {
        if (image->imageType != kImageTypeIndexed)
            return ImagePixels(image);
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> entries(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(entries.data(), 0, 0, b.height, b.width, 1), kStatusOk);
        std::vector<Pixel> out(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            out[i] = {image->palette[entries[i]][0], image->palette[entries[i]][1], image->palette[entries[i]][2]};
        return out;
    }

    // The view's pixels that differ from what the picture shows through the
    // display at the view's zoom and scroll; reports the first.
    static int ViewMismatches(const VistrlImageMFCView* view, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const std::vector<Pixel> now = Colours(image);
        const int width = image->buffers[0].width, height = image->buffers[0].height;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        return Mismatches(
            view->hwnd(),
            [&](int x, int y) {
                const int zx = x + c->visible.left, zy = y + c->visible.top;
                const int ix = zx * den / num, iy = zy * den / num;
                if (x >= c->visible.Width() || y >= c->visible.Height() || ix >= width || iy >= height)
                    return Shown(view->hwnd(), x, y);
                return Displayed(now[static_cast<std::size_t>(iy) * width + ix]);
            },
            what);
    }
};

// A press, then moves of a pixel or two with the event loop running for a
// few milliseconds after each (as the pointer's events come to a program
// that paints between them), then the release; the view is compared with
// the picture before anything else repaints it.
TEST_F(DesktopPaintingTest, ASlowStrokeLeavesTheViewShowingThePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* what;
        const char* conversion;  // ImageMagick options after the plasma
        bool indexed;
    } pictures[] = {
        {"16-colour GIF", "-colors 16 GIF", true},
        {"200-colour GIF", "-colors 200 GIF", true},
        {"colour TIFF", "-depth 8 -type TrueColor TIFF", false},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.what);
        if (App()) {
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        const std::string path = files.path() + "/stroke-" + std::to_string(&p - pictures) + (p.indexed ? ".gif" : ".tif");
        const std::string make = "convert-im6.q16 -seed 7 -size 240x180 plasma:fractal " + std::string(p.conversion) +
                                 ":'" + path + "' 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        CVstlApp& app = Start({path});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        ASSERT_TRUE(WaitSettled());
        VistrlImageMFCView* view = ViewOf(Documents()[0]);
        ViewContext* c = view->GetContext();
        ASSERT_EQ(c->image->imageType == kImageTypeIndexed, p.indexed);
        ASSERT_EQ(c->zoomNumerator, c->zoomDenominator) << "at 100 %";
        ASSERT_EQ(ViewMismatches(view, "opened"), 0);
        Choose(kCmdPaintbrush);
        QWidget* w = Widget(view);
        ASSERT_NE(w, nullptr);
        for (int stroke = 0; stroke < 3; ++stroke) {
            SCOPED_TRACE("stroke " + std::to_string(stroke + 1));
            const QPoint from(20 + stroke * 5, 30 + stroke * 50);
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
            for (int i = 1; i <= 90; ++i) {
                MoveWith(w, from + QPoint(i * 2, i / 3), Qt::LeftButton, Qt::NoModifier);
                QTest::qWait(4);
            }
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + QPoint(180, 30));
            ASSERT_TRUE(WaitSettled());
            EXPECT_EQ(ViewMismatches(view, "after the stroke"), 0);
        }
    }
}

// The stroke after File > Save All: a black and white picture changed and
// saved (its save failing, its folder gone) while a 16-colour picture stays
// in front; a slow stroke on the front picture is shown in its window as it
// is painted, from its first dab.
TEST_F(DesktopPaintingTest, AStrokeAfterSaveAllIsShownInTheWindowItPaints)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    for (const bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "the black and white save fails" : "both saves write");
        if (App()) {
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        const std::string folder = files.path() + (saveFails ? "/failing" : "/writing");
        std::filesystem::create_directories(folder + "/bw");
        const std::string gif = folder + "/front.gif", bw = folder + "/bw/bw.bmp";
        ASSERT_EQ(std::system(("convert-im6.q16 -seed 3 -size 200x150 plasma:fractal -colors 16 GIF:'" + gif +
                               "' 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("convert-im6.q16 -size 60x40 pattern:checkerboard -monochrome -type Bilevel BMP3:'" + bw +
                               "' 2>/dev/null")
                                  .c_str()),
                  0);
        CVstlApp& app = Start({bw, gif});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2; }));
        ASSERT_TRUE(WaitSettled());
        VistrlImageMFCView* front = nullptr;
        VistrlImageMFCView* behind = nullptr;
        for (Document* d : Documents())
            (ViewOf(d)->GetContext()->image->imageType == kImageTypeIndexed ? front : behind) = ViewOf(d);
        ASSERT_NE(front, nullptr);
        ASSERT_NE(behind, nullptr);
        // The black and white picture changed, the 16-colour one in front.
        Main()->MdiActivate(FrameOf(behind));
        ASSERT_TRUE(WaitUntil([&] { return GetCurrentViewContext() == behind->GetContext(); }));
        Command(32837);  // Flip Horizontally
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(behind->GetContext()->image->modified);
        Main()->MdiActivate(FrameOf(front));
        ASSERT_TRUE(WaitUntil([&] { return GetCurrentViewContext() == front->GetContext(); }));
        ASSERT_TRUE(WaitSettled());
        if (saveFails)
            std::filesystem::remove_all(folder + "/bw");
        Command(kCmdSaveAll);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(behind->GetContext()->image->modified != 0, saveFails);
        ASSERT_EQ(ViewMismatches(front, "after Save All"), 0);

        Choose(kCmdPaintbrush);
        QWidget* w = Widget(front);
        ASSERT_NE(w, nullptr);
        const QPoint from(20, 40);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 60; ++i) {
            MoveWith(w, from + QPoint(i * 2, i / 2), Qt::LeftButton, Qt::NoModifier);
            QTest::qWait(4);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 30));
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(ViewMismatches(front, "after the stroke"), 0);
        messages.shown.clear();
    }
}

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_painting_test
