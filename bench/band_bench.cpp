// Band drawing of a 24-megapixel RGB image (6000 x 4000) into a 1600 x 1000
// window at 1 : 1 and 1 : 4: store blocks, zoom and conversion to the window
// surface, as a repaint of the whole view does it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <memory>
#include <vector>

#include "document/image_record.h"
#include "platform/qt/pwindow.h"
#include "tests/support/display_window.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/option_record.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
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
        (void)TmmShutdown();  // removes the spill file, whatever it answers
        if (!folder.empty())
            rmdir(folder.c_str());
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
        char pattern[] = "/tmp/vistrl-band-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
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
        ready = true;
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_BandDrawRgb24MP(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the image could not be made");
        return;
    }
    s.view.zoomNumerator = 1;
    s.view.zoomDenominator = static_cast<std::int16_t>(state.range(0));
    s.view.visible = Rect16{0, 0, kWindowWidth, kWindowHeight};
    for (auto _ : state) {
        Rect16 r{0, 0, kWindowWidth, kWindowHeight};
        BandDraw(&s.view, &r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kWindowWidth * kWindowHeight);
}
BENCHMARK(BM_BandDrawRgb24MP)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
