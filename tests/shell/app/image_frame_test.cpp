// Image frames: the zoom and fit arithmetic, new frames fitted to their image and
// kept at a minimum size.
#include "shell/image_frame.h"
#include "tests/shell/app/image_windows_fixture.h"

#include <QElapsedTimer>

namespace image_frame_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

// ---- the fitting arithmetic ------------------------------------------------------

TEST(ImageFrameFit, ProductZoomTakesTheFirstStepThatFitsWithRoomToSpare)
{
    struct Case {
        int w, h, areaW, areaH;
        ProductZoomStep zoom;
        int zoomedW, zoomedH;
    } cases[] = {
        {800, 600, 500, 500, {1, 2}, 400, 300},          // 2:1 and 1:1 are too large
        {500, 500, 500, 500, {1, 2}, 250, 250},          // exactly the area is not strictly smaller
        {250, 200, 500, 500, {1, 1}, 250, 200},          // 2:1 reaches the edge
        {20, 10, 500, 500, {16, 1}, 320, 160},           // small images grow
        {40, 20, 500, 500, {10, 1}, 400, 200},           // 16:1 too wide
        {20000, 20000, 500, 500, {1, 32}, 625, 625},     // nothing fits: the last step's size
    };
    for (const Case& c : cases) {
        const ZoomFit fit = ProductZoomFit(c.w, c.h, c.areaW, c.areaH);
        EXPECT_EQ(fit.zoom.numerator, c.zoom.numerator) << c.w << "x" << c.h;
        EXPECT_EQ(fit.zoom.denominator, c.zoom.denominator) << c.w << "x" << c.h;
        EXPECT_EQ(fit.width, c.zoomedW) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.zoomedH) << c.w << "x" << c.h;
    }
}

TEST(ImageFrameFit, FrameReductionIsTheLargerRoundedUpRatioUpToEight)
{
    struct Case {
        int w, h, areaW, areaH, d;
    } cases[] = {
        {400, 300, 400, 300, 1},    // exactly the area fits
        {401, 300, 400, 300, 2},    // one pixel more halves it
        {800, 300, 400, 300, 2},
        {100, 901, 400, 300, 4},    // the taller ratio wins
        {8000, 6000, 400, 300, 8},  // twenty times larger: the limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitDenominator(c.w, c.h, c.areaW, c.areaH), c.d) << c.w << "x" << c.h;
}

TEST_F(ImageWindowsTest, FitRectSetsTheViewZoomOnceAndThenCutsToTheArea)
{
    ImageRecord* image = MakeImage(8, 1, 800, 60);
    ASSERT_NE(image, nullptr);
    image->buffers[0].height = 600;  // the fit reads only the size
    ViewContext context{};
    context.image = image;
    context.displayMode = 135 | kDisplayModeFitBit;
    Rect16 r = ImageFrameFitRect(&context, Rect16{0, 0, 500, 500});
    EXPECT_EQ((Rect16{0, 0, 400, 300}), r);
    EXPECT_EQ(context.zoomNumerator, 1);
    EXPECT_EQ(context.zoomDenominator, 2);
    EXPECT_EQ(context.clientWidth, 400);
    EXPECT_EQ(context.clientHeight, 300);
    EXPECT_EQ((Rect16{0, 0, 400, 300}), context.visible);
    EXPECT_EQ(context.displayMode, 135) << "the fit bit is cleared, the rest kept";

    // Without the fit bit the zoom stays and the answer is cut to the area.
    r = ImageFrameFitRect(&context, Rect16{0, 0, 300, 200});
    EXPECT_EQ((Rect16{0, 0, 300, 200}), r);
    EXPECT_EQ(context.zoomDenominator, 2);
    EXPECT_EQ(context.clientWidth, 400);

    EXPECT_EQ((Rect16{0, 0, 300, 200}), ImageFrameFitRect(nullptr, Rect16{0, 0, 300, 200}));
    image->buffers[0].height = 60;
    Release(image);
}

TEST_F(ImageWindowsTest, NewImagesOpenUntitledInFramesFittedToTheImage)
{
    Document* first = NewDocument(64, 48);
    ASSERT_NE(first, nullptr);
    // The window title adds the unsaved mark and the zoom.
    EXPECT_EQ(first->title(), "Image 1*  100%");
    EXPECT_EQ(first->pathName(), "Image 1");
    EXPECT_EQ(std::string(Image(first)->GetName().Text()), "Image 1");
    EXPECT_TRUE(Image(first)->ImageModified()) << "a new image has never been saved";

    // The New-image path through the application's hook makes the next one.
    ImageRecord* record = MakeImage(8, 1, 32, 16);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(AppSubsystems().openImageRecord(record));
    ASSERT_EQ(DocumentCount(), 2u);
    Document* second = ImageTemplate()->documents()[1];
    EXPECT_EQ(second->title(), "Image 2*  100%");
    EXPECT_EQ(ImageDocumentCount(), 2);

    for (Document* d : {first, second}) {
        ChildFrame* f = FrameOf(d);
        ASSERT_NE(f, nullptr);
        const std::vector<ChildFrame*> frames = frame->ChildFrames();
        EXPECT_NE(std::find(frames.begin(), frames.end(), f), frames.end());
        // A small image is shown whole at 1:1: the frame is its size plus
        // the view's edges and the decoration.
        const ImageBuffer& b = Image(d)->Image()->buffers[0];
        const Rect16 r = f->FrameRect();
        const Point16 extra = Extras(f);
        EXPECT_EQ(r.right - r.left, std::max<int>(b.width + extra.x, f->minimumWidth())) << d->title();
        EXPECT_EQ(r.bottom - r.top, std::max<int>(b.height + extra.y, f->minimumHeight())) << d->title();
        // The view is as large as the image at its zoom, inside the frame's
        // client less its edges.
        const Rect16 client = GetClientRect(f->clientHwnd());
        const Rect16 view = GetClientRect(d->views()[0]->hwnd());
        EXPECT_EQ(view.right - view.left,
                  std::min<int>(b.width, client.right - client.left - 2 * GetSystemMetrics(SM_CXEDGE)));
        EXPECT_EQ(view.bottom - view.top,
                  std::min<int>(b.height, client.bottom - client.top - kDragStripHeight - 2 * GetSystemMetrics(SM_CYEDGE)));
        // The drag strip runs along the top of the client, above the view.
        const Rect16 strip = ImageFrameStripRect(f);
        EXPECT_EQ(strip, (Rect16{0, 0, client.right, static_cast<std::int16_t>(kDragStripHeight)}));
        EXPECT_GE(GetWindowRect(d->views()[0]->hwnd()).top, ClientToScreen(f->clientHwnd(), {0, kDragStripHeight}).y);
    }
}

TEST_F(ImageWindowsTest, ALargeImageGetsAFrameHalvedToFitTheMdiClient)
{
    // A window manager sizes the window a little later: the client is read
    // once it has the new size.
    const Rect16 wasClient = frame->MdiClientRect();
    frame->window()->resize(360, 300);
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while ((frame->MdiClientRect() == wasClient || !frame->MdiClientSettled()) && clock.elapsed() < kPatienceMs);
    const Rect16 mdi = frame->MdiClientRect();
    Document* d = NewDocument(static_cast<std::uint16_t>(2 * (mdi.right - mdi.left) - 100),
                              static_cast<std::uint16_t>((mdi.bottom - mdi.top) / 2));
    ASSERT_NE(d, nullptr);
    ChildFrame* f = FrameOf(d);
    ASSERT_NE(f, nullptr);
    const ImageBuffer& b = Image(d)->Image()->buffers[0];
    const Point16 extra = Extras(f);
    const int areaW = mdi.right - mdi.left - extra.x, areaH = mdi.bottom - mdi.top - extra.y;
    ASSERT_EQ(FitDenominator(b.width, b.height, areaW, areaH), 2) << "the case needs a reduction of 2";
    const Rect16 r = f->FrameRect();
    EXPECT_EQ(r.right - r.left, std::min(b.width / 2, areaW) + extra.x);
    EXPECT_EQ(r.bottom - r.top, std::max<int>(std::min(b.height / 2, areaH) + extra.y, f->minimumHeight()));
    EXPECT_LE(r.right, mdi.right) << "the fitted frame stays inside the MDI client";
    EXPECT_LE(r.bottom, mdi.bottom);
    // The view shows the picture at the frame's reduction, not at 1:1 in a
    // frame sized for half.
    auto* view = dynamic_cast<HVImageMFCView*>(d->views()[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Context()->zoomNumerator, 1);
    EXPECT_EQ(view->Context()->zoomDenominator, 2);
}

TEST_F(ImageWindowsTest, FramesKeepAMinimumContentSize)
{
    Document* d = NewDocument(16, 8);
    ASSERT_NE(d, nullptr);
    ChildFrame* f = FrameOf(d);
    ASSERT_NE(f, nullptr);
    const Rect16 insets = f->DecorationInsets();
    const Point16 minimum = ImageFrameMinTrackSize(insets, kDragStripHeight);
    EXPECT_EQ(minimum.x, kMinContentSide + insets.left + insets.right + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(minimum.y,
              kDragStripHeight + kMinContentSide + insets.top + insets.bottom + GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_EQ(ImageFrameMinTrackSize(insets).y, minimum.y - kDragStripHeight) << "a frame without a strip";
    EXPECT_EQ(f->minimumWidth(), minimum.x);
    EXPECT_EQ(f->minimumHeight(), minimum.y);
    const Rect16 r = f->FrameRect();
    EXPECT_GE(r.right - r.left, minimum.x) << "a tiny image still gets a usable frame";
}

}  // namespace
}  // namespace image_windows

}  // namespace image_frame_test
