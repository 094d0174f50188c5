// Painting as the user sees it on a 6000 x 4000 RGB image (24 MP) shown at
// 1 : 1 in a 1600 x 1000 window: one dab of a 100-pixel soft round brush
// (set-up paints it at the largest side, 64) through a few inks, with the
// repaint of the changed rectangle that the stroke engine asks for (it
// gathers 16 dabs into one repaint, as in the program), so the time per
// iteration is the time per dab with its share of the repaint; and a
// 2000-pixel stroke of the same brush in the paint ink with its undo
// version, then the undo: time, and the tiles and resident memory the
// stroke's version costs beside the image's size.

#include "bench/bench_folder.h"
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/option_record.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/undo_chain.h"
#include "paint/brush_setup.h"
#include "paint/mix_inks.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "platform/qt/pwindow.h"
#include "platform/window_dc.h"
#include "store/memory_limits.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "tests/support/display_window.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
#include "view/display_device.h"

namespace {

constexpr std::uint16_t kWidth = 6000;
constexpr std::uint16_t kHeight = 4000;
constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 1000;
constexpr std::int16_t kBrushSide = 100;
constexpr int kStrokeLength = 2000;
constexpr int kMoveStep = 4;  // pixels between the mouse moves of the stroke

struct Scene {
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<PApplication> app;
    Hwnd hwnd = kNoWindow;
    ImageRecord* image = nullptr;
    ViewContext view{};
    bool ready = false;
    long repaints = 0;

    ~Scene()
    {
        StrokeEngineResetForTests();
        BrushBuffersFree();
        ImageRegistryShutdown();
        ImgBufShutdown();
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
        const std::string& folder = BenchFolder("paint_repaint");
        if (folder.empty())
            return;
        static const std::vector<std::string> folders{folder};
        TmmSetSpillDrives(folders);
        std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
        minimum[0] = 1024;
        TmmSetMemoryLimits(4096, 1300 * 48, minimum, reserve);
        if (ImgBufStartup() != kStatusOk)
            return;
        image = CreateImageRecord();
        if (!image)
            return;
        image->imageType = kImageTypeRgb;
        image->bitsPerPixel = 24;
        image->width = kWidth;
        image->height = kHeight;
        image->currentPlane = kPlaneImage;
        ImageBuffer& b = image->buffers[0];
        b.depth = 24;
        b.imageType = kImageTypeRgb;
        b.width = kWidth;
        b.height = kHeight;
        b.bytesPerRow = static_cast<std::uint32_t>(kWidth * 3);
        b.bounds = Rect16{0, 0, static_cast<std::int16_t>(kWidth), static_cast<std::int16_t>(kHeight)};
        if (ImgBufAlloc(&b, false, image->imageId) <= 0)
            return;
        // Every tile written, as in a picture read from a file.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x);
                row[3 * x + 1] = static_cast<std::uint8_t>(y);
                row[3 * x + 2] = static_cast<std::uint8_t>(x ^ y);
            }
            TmmSelectPlane(b.storeHandle);
            if (TmmWriteMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, kWidth, 0x07) != kStatusOk)
                return;
        }
        hwnd = CreateDisplayWindow(kWindowWidth, kWindowHeight);
        view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd));
        view.image = image;
        view.displayMode = 135;
        view.zoomNumerator = 1;
        view.zoomDenominator = 1;
        view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
        // The window shows the middle of the image, where the brush goes.
        view.visible = Rect16{static_cast<std::int16_t>(kWidth / 2 - kWindowWidth / 2),
                              static_cast<std::int16_t>(kHeight / 2 - kWindowHeight / 2),
                              static_cast<std::int16_t>(kWidth / 2 + kWindowWidth / 2),
                              static_cast<std::int16_t>(kHeight / 2 + kWindowHeight / 2)};
        // The engine's repaint: the changed image rectangle, drawn into the
        // window at once as the view does while a stroke runs.
        StrokeSetViewHooks(
            [this](const Rect16* rect) {
                ++repaints;
                Rect16 r = rect ? *rect : view.visible;
                r.left = static_cast<std::int16_t>(std::max(r.left, view.visible.left) - view.visible.left);
                r.top = static_cast<std::int16_t>(std::max(r.top, view.visible.top) - view.visible.top);
                r.right = static_cast<std::int16_t>(std::min(r.right, view.visible.right) - view.visible.left);
                r.bottom = static_cast<std::int16_t>(std::min(r.bottom, view.visible.bottom) - view.visible.top);
                if (r.right > r.left && r.bottom > r.top)
                    BandDraw(&view, &r);
            },
            {}, {});
        ready = true;
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

BrushParams Brush(std::int16_t blendMode)
{
    BrushParams brush;
    brush.width = kBrushSide;
    brush.height = kBrushSide;
    brush.shape = kBrushShapeRound;
    brush.softness = 3;
    brush.strength = 100;
    brush.opacity = 255;
    brush.spacing = 0;
    brush.blendMode = blendMode;
    brush.colour[0] = 220;
    brush.colour[1] = 40;
    brush.colour[2] = 90;
    return brush;
}

struct Ink {
    const char* name;
    std::int16_t kind;
    std::int16_t blendMode;
};

const Ink kInks[] = {
    {"paint", kToolBrush, 0},         {"smudge", kToolBrush, kBlendSmudge}, {"airbrush", kToolAirbrush, 0},
    {"lighten", kToolLighten, 0},     {"darken", kToolDarken, 0},           {"smooth", kToolSmooth, 0},
    {"sharpen", kToolSharpen, 0},     {"colour eraser", kToolColorEraser, 0},
};

// One dab per iteration: the brush moves back and forth by a pixel with
// spacing 0 (one dab a move); every 16th dab repaints the rectangle of the 16.
void BM_DabWithRepaint(benchmark::State& st)
{
    const Ink& ink = kInks[st.range(0)];
    st.SetLabel(ink.name);
    Scene& s = TheScene();
    if (!s.ready) {
        st.SkipWithError("no scene");
        return;
    }
    BrushParams brush = Brush(ink.blendMode);
    if (BrushSetup(&brush, ink.kind, 24, kImageTypeRgb) != kStatusOk) {
        st.SkipWithError("set-up failed");
        return;
    }
    const std::int16_t cx = kWidth / 2, cy = kHeight / 2;
    if (BrushStrokeBegin(s.image, 7, cx, cy, 0) != kStatusOk) {
        st.SkipWithError("begin failed");
        return;
    }
    const long repaintsBefore = s.repaints;
    std::int16_t x = cx;
    for (auto _ : st) {
        x = static_cast<std::int16_t>(x == cx ? cx + 1 : cx);
        if (BrushStrokeMove(s.image, 7, x, cy) < 0) {
            st.SkipWithError("a dab failed");
            break;
        }
    }
    (void)BrushStrokeEnd(s.image, 7, x, cy);
    st.counters["dabs/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["repaints"] = static_cast<double>(s.repaints - repaintsBefore);
}
BENCHMARK(BM_DabWithRepaint)->DenseRange(0, static_cast<int>(std::size(kInks)) - 1)->Unit(benchmark::kMicrosecond);

long ResidentKB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The tiles in which the current version differs from the one before it
// (the changed rectangle in whole tiles): what the undo version holds of its own.
int ChangedTiles(const ImageBuffer& b)
{
    const TmmHandle previous = TmmPrevVersion(b.storeHandle);
    std::int32_t top = 0, left = 0, rows = 0, columns = 0;
    if (previous <= 0 || TmmSelectPlane(b.storeHandle) < 0 || TmmDiffRect(previous, &top, &left, &rows, &columns) != -1)
        return 0;
    int tileRows = 1, tileWidth = 1;
    TmmTileGeometry(3, &tileRows, &tileWidth);
    const int across = (left + columns + tileWidth - 1) / tileWidth - left / tileWidth;
    const int down = (top + rows + tileRows - 1) / tileRows - top / tileRows;
    return across * down;
}

// A stroke of 2000 pixels across the middle (moves every 4 pixels, spacing
// 25 % of the brush), under its own undo version as a press takes it; then
// the undo. Counters: the stroke's and the undo's time, and what the
// stroke's version holds.
void BM_Stroke2000AndUndo(benchmark::State& st)
{
    Scene& s = TheScene();
    if (!s.ready) {
        st.SkipWithError("no scene");
        return;
    }
    BrushParams brush = Brush(0);
    brush.spacing = 25;
    const std::int16_t y = kHeight / 2, x0 = kWidth / 2 - kStrokeLength / 2;
    double strokeSeconds = 0, undoSeconds = 0;
    double pages = 0, residentKB = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const long residentBefore = ResidentKB();
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (UndoBeginChange(s.image, 0, 7, true) < 0 || BrushSetup(&brush, kToolBrush, 24, kImageTypeRgb) != kStatusOk ||
            BrushStrokeBegin(s.image, 7, x0, y, 0) != kStatusOk) {
            st.SkipWithError("the stroke did not start");
            break;
        }
        for (int x = x0 + kMoveStep; x <= x0 + kStrokeLength; x += kMoveStep)
            (void)BrushStrokeMove(s.image, 7, static_cast<std::int16_t>(x), y);
        (void)BrushStrokeEnd(s.image, 7, static_cast<std::int16_t>(x0 + kStrokeLength), y);
        const auto painted = std::chrono::steady_clock::now();
        st.PauseTiming();
        pages += ChangedTiles(s.image->buffers[0]);
        residentKB += static_cast<double>(ResidentKB() - residentBefore);
        st.ResumeTiming();
        const auto undoStart = std::chrono::steady_clock::now();
        if (UndoStepVersion(s.image, nullptr, kUndoCommandUndo) < 0) {
            st.SkipWithError("the undo failed");
            break;
        }
        const auto undone = std::chrono::steady_clock::now();
        strokeSeconds += std::chrono::duration<double>(painted - start).count();
        undoSeconds += std::chrono::duration<double>(undone - undoStart).count();
    }
    const double n = static_cast<double>(std::max<std::int64_t>(st.iterations(), 1));
    st.counters["stroke ms"] = strokeSeconds * 1000 / n;
    st.counters["undo ms"] = undoSeconds * 1000 / n;
    st.counters["version tiles"] = pages / n;
    st.counters["version KB"] = pages / n * kTmmPageBytes / 1024;
    st.counters["resident KB"] = residentKB / n;
    st.counters["image KB"] = static_cast<double>(kWidth) * kHeight * 3 / 1024;
}
BENCHMARK(BM_Stroke2000AndUndo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
