// Band drawing of a 24-megapixel RGB image (6000 x 4000) into a 1600 x 1000
// window at 1 : 1, 1 : 4 and 2 : 1: a repaint of the whole view as an image
// window makes it, through the view's cache of display-converted pixels
// (BM_BandDrawRgb24MP: the repeated repaint copies from the cache), and
// without a cache (BM_BandDrawRgb24MPUncached: store blocks, zoom and
// conversion to the window surface every time, on every core and on the
// caller's alone); beside them, the same
// pixels in a QImage scaled by QImage::scaled (fast and smooth) and drawn by
// QPainter::drawImage, the toolkit's own road; and one scroll step of 100
// pixels, which shifts the surface and draws only the band it exposes. The
// ratios are counters measured in the same run: x_qt_fast and x_qt_smooth
// are the band drawing's time over the toolkit's at the same zoom, and
// x_full the scroll step's time over a full repaint.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <memory>
#include <vector>

#include "bench/bench_folder.h"
#include "document/image_record.h"
#include "platform/qt/pwindow.h"
#include "tests/support/display_window.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/worker_pool.h"
#include "core/option_record.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
#include "view/display_cache.h"
#include "view/display_device.h"

namespace {

constexpr int kImageWidth = 6000;
constexpr int kImageHeight = 4000;
constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 1000;

struct Scene {
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<PApplication> app;
    Hwnd hwnd = kNoWindow;
    ImageRecord image{};
    ViewContext view{};
    bool ready = false;
    std::string folder;

    ~Scene()
    {
        (void)TmmShutdown();  // removes the spill file, whatever it answers; the folder goes at exit
    }

    Scene()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        app = std::make_unique<PApplication>(argc, argv);
        InitPlatformQt();
        OptionsInitDefaults();
        InstallWindowSurfaces();
        DisplayPaletteInit();
        DisplayInit();
        TmmStartup settings;
        // The largest page limit the settings hold (64 MB): the rest of the
        // image's 72 MB of pages goes to a spill file, as it would for the user.
        settings.maximumKB = 65535;
        folder = BenchFolder("band");
        if (folder.empty())
            return;
        settings.spillCount = 1;
        settings.spill[0].folder = folder;
        if (TmmInit(settings) != kStatusOk)
            return;
        // RGB with the mask plane, every tile written so that each read loads a page.
        const TmmHandle h = TmmCreateImage(kImageHeight, kImageWidth, 0, 0, 8, 0x87);
        if (h <= 0)
            return;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kImageWidth) * 3);
        for (int y = 0; y < kImageHeight; ++y) {
            for (int x = 0; x < kImageWidth; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x);
                row[3 * x + 1] = static_cast<std::uint8_t>(y);
                row[3 * x + 2] = static_cast<std::uint8_t>(x ^ y);
            }
            TmmSelectPlane(h);
            if (TmmWriteMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, kImageWidth, 0x07) != kStatusOk)
                return;
        }
        image.imageType = kImageTypeRgb;
        image.bitsPerPixel = 24;
        image.width = kImageWidth;
        image.height = kImageHeight;
        image.currentPlane = kPlaneImage;
        image.buffers[0].imageType = kImageTypeRgb;
        image.buffers[0].depth = 24;
        image.buffers[0].storeHandle = h;
        image.buffers[0].width = kImageWidth;
        image.buffers[0].height = kImageHeight;
        hwnd = CreateDisplayWindow(kWindowWidth, kWindowHeight);
        view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd));
        view.image = &image;
        view.displayMode = 135;
        view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
        DisplayCacheAttach(&view);
        ready = true;
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// The best of a few timed runs of the work, in seconds.
template <class F>
double BestSeconds(F&& work)
{
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

const QImage& QtPicture();

// A whole repaint of the window at the zoom by band drawing.
void BandRepaint(Scene& s, int num, int den)
{
    s.view.zoomNumerator = static_cast<std::int16_t>(num);
    s.view.zoomDenominator = static_cast<std::int16_t>(den);
    s.view.visible = Rect16{0, 0, kWindowWidth, kWindowHeight};
    Rect16 r{0, 0, kWindowWidth, kWindowHeight};
    BandDraw(&s.view, &r);
    benchmark::DoNotOptimize(r);
}

// The toolkit's road for the same window: the part of the picture the window
// shows scaled to the window (fast or smooth) and drawn into a window-sized
// image.
void QtRepaint(QImage& window, int num, int den, bool smooth)
{
    const QImage& picture = QtPicture();
    const QRect source(0, 0, std::min(kImageWidth, kWindowWidth * den / num),
                       std::min(kImageHeight, kWindowHeight * den / num));
    QPainter painter(&window);
    if (num == den) {
        painter.drawImage(QPoint(0, 0), picture, source);
    } else {
        const QImage scaled =
            picture.copy(source).scaled(source.width() * num / den, source.height() * num / den, Qt::IgnoreAspectRatio,
                                        smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
        painter.drawImage(QPoint(0, 0), scaled);
    }
    painter.end();
    benchmark::DoNotOptimize(window.constBits());
}

// Arguments: zoom numerator and denominator; cached: whether the view keeps
// its cache.
void BandDrawRatios(benchmark::State& state, bool cached)
{
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the image could not be made");
        return;
    }
    if (cached)
        DisplayCacheAttach(&s.view);
    else
        DisplayCacheDetach(&s.view);
    const int num = static_cast<int>(state.range(0)), den = static_cast<int>(state.range(1));
    for (auto _ : state)
        BandRepaint(s, num, den);
    state.SetItemsProcessed(state.iterations() * kWindowWidth * kWindowHeight);
    // Both roads timed back to back, so that other work on the machine does
    // not decide the ratios.
    QImage window(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
    const double ours = BestSeconds([&] { BandRepaint(s, num, den); });
    const double fast = BestSeconds([&] { QtRepaint(window, num, den, false); });
    const double smooth = BestSeconds([&] { QtRepaint(window, num, den, true); });
    state.counters["x_qt_fast"] = ours / fast;
    state.counters["x_qt_smooth"] = ours / smooth;
    DisplayCacheAttach(&s.view);
}

void BM_BandDrawRgb24MP(benchmark::State& state) { BandDrawRatios(state, true); }
BENCHMARK(BM_BandDrawRgb24MP)->Args({1, 1})->Args({1, 4})->Args({2, 1})->Unit(benchmark::kMillisecond);

// Third argument: the workers (0 every core, 1 the caller alone).
void BM_BandDrawRgb24MPUncached(benchmark::State& state)
{
    WorkersSetCount(static_cast<int>(state.range(2)));
    BandDrawRatios(state, false);
    WorkersSetCount(0);
}
BENCHMARK(BM_BandDrawRgb24MPUncached)
    ->Args({1, 1, 0})
    ->Args({1, 4, 0})
    ->Args({2, 1, 0})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond);

// The first repaint after the cache was emptied (a change under the whole
// window): the tiles are drawn into the cache, then copied to the window.
void BM_BandDrawRgb24MPCacheRefill(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the image could not be made");
        return;
    }
    DisplayCacheAttach(&s.view);
    const int num = static_cast<int>(state.range(0)), den = static_cast<int>(state.range(1));
    for (auto _ : state) {
        DisplayCacheInvalidateWindowRect(&s.view, nullptr);
        BandRepaint(s, num, den);
    }
    state.SetItemsProcessed(state.iterations() * kWindowWidth * kWindowHeight);
}
BENCHMARK(BM_BandDrawRgb24MPCacheRefill)->Args({1, 1})->Args({1, 4})->Args({2, 1})->Unit(benchmark::kMillisecond);

// The same pixels as a QImage, made once.
const QImage& QtPicture()
{
    static const QImage picture = [] {
        QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
        for (int y = 0; y < kImageHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < kImageWidth; ++x)
                row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
        }
        return image;
    }();
    return picture;
}

// Arguments: zoom numerator, denominator, and 1 for smooth scaling. The part
// of the picture the window shows is scaled to the window and drawn into a
// window-sized image.
void BM_QtScaledDraw(benchmark::State& state)
{
    Scene& s = TheScene();  // the application the painter needs
    if (!s.ready) {
        state.SkipWithError("the image could not be made");
        return;
    }
    const int num = static_cast<int>(state.range(0)), den = static_cast<int>(state.range(1));
    QImage window(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
    for (auto _ : state)
        QtRepaint(window, num, den, state.range(2) != 0);
    state.SetItemsProcessed(state.iterations() * kWindowWidth * kWindowHeight);
}
BENCHMARK(BM_QtScaledDraw)
    ->Args({1, 1, 0})
    ->Args({1, 4, 0})
    ->Args({1, 4, 1})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond);

// One scroll step of 100 pixels down and back at 1 : 1: the surface shifts
// and only the exposed band is drawn. Compare with BM_BandDrawRgb24MP/1/1.
void BM_ScrollStep100(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the image could not be made");
        return;
    }
    constexpr int kStep = 100;
    int top = 0;
    auto step = [&] {
        s.view.zoomNumerator = s.view.zoomDenominator = 1;
        const int dy = top == 0 ? kStep : -kStep;
        top += dy;
        s.view.visible = Rect16{0, static_cast<std::int16_t>(top), kWindowWidth,
                                static_cast<std::int16_t>(top + kWindowHeight)};
        ScrollWindowContents(s.hwnd, 0, -dy);
        Rect16 band = dy > 0 ? Rect16{0, kWindowHeight - kStep, kWindowWidth, kWindowHeight}
                             : Rect16{0, 0, kWindowWidth, kStep};
        BandDraw(&s.view, &band);
        benchmark::DoNotOptimize(band);
    };
    for (auto _ : state)
        step();
    const double scroll = BestSeconds(step);
    const double full = BestSeconds([&] { BandRepaint(s, 1, 1); });
    state.counters["x_full"] = scroll / full;
}
BENCHMARK(BM_ScrollStep100)->Unit(benchmark::kMillisecond);

}  // namespace
