// The brush stroke engine on a 6000 x 4000 RGB image (24 MP): one long wavy
// stroke across the image with a 64-pixel soft round brush in the normal paint
// ink, at a few spacings, and the same at half opacity (stroke layer and
// temporary version). Counters give dabs per second. The undo benchmark
// paints the stroke into a version of its own, as a press does, and times
// what an undo step looks at (the changed tiles between the two versions);
// its counters give the pages the stroke's version holds of its own against
// the pages of the whole image.

#include "bench/bench_folder.h"
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "paint/brush_setup.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "store/memory_limits.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

constexpr std::uint16_t kWidth = 6000;
constexpr std::uint16_t kHeight = 4000;
constexpr int kStrokePoints = 600;

// Gives everything back when the run ends.
struct RunEnd {
    ~RunEnd()
    {
        StrokeEngineResetForTests();
        BrushBuffersFree();
        ImageRegistryShutdown();
        ImgBufShutdown();
    }
};

ImageRecord* BenchImage()
{
    static RunEnd end;
    static ImageRecord* image = [] () -> ImageRecord* {
        const std::string& folder = BenchFolder("stroke");
        if (folder.empty())
            return nullptr;
        static const std::vector<std::string> folders{folder};
        TmmSetSpillDrives(folders);
        std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
        minimum[0] = 1024;
        // Memory for about 1300 pages: the image spills what it does not touch.
        TmmSetMemoryLimits(4096, 1300 * 48, minimum, reserve);
        if (ImgBufStartup() != kStatusOk) {
            std::fprintf(stderr, "storage did not start\n");
            return nullptr;
        }
        ImageRecord* r = CreateImageRecord();
        if (!r) {
            std::fprintf(stderr, "no image record\n");
            return nullptr;
        }
        r->imageType = kImageTypeRgb;
        r->bitsPerPixel = 24;
        r->width = kWidth;
        r->height = kHeight;
        r->currentPlane = kPlaneImage;
        ImageBuffer& b = r->buffers[0];
        b.depth = 24;
        b.imageType = kImageTypeRgb;
        b.width = kWidth;
        b.height = kHeight;
        b.bytesPerRow = static_cast<std::uint32_t>(kWidth * 3);
        if (ImgBufAlloc(&b, false, r->imageId) <= 0) {
            std::fprintf(stderr, "no room for the image\n");
            return nullptr;
        }
        // The version a press takes before a stroke (the undo chain's
        // reservation counts the whole image twice, more than this run allows).
        const TmmHandle next = TmmNewVersion(b.storeHandle);
        if (next <= 0) {
            std::fprintf(stderr, "no version: %d\n", next);
            return nullptr;
        }
        b.storeHandle = next;
        return r;
    }();
    return image;
}

// A wave from the left edge to the right one.
std::vector<Point16> StrokePath()
{
    std::vector<Point16> points;
    for (int i = 0; i < kStrokePoints; ++i) {
        const double t = static_cast<double>(i) / (kStrokePoints - 1);
        points.push_back({static_cast<std::int16_t>(40 + t * (kWidth - 80)),
                          static_cast<std::int16_t>(kHeight / 2 + std::sin(t * 12.0) * kHeight / 3)});
    }
    return points;
}

int CountDabs(const std::vector<Point16>& path, int spacing)
{
    if (spacing == 0)
        return static_cast<int>(path.size());
    const int t = std::max(1, (64 * spacing + 50) / 100);
    int dabs = 1;
    Point16 start = path[0];
    for (std::size_t i = 1; i < path.size(); ++i) {
        const int dx = path[i].x - start.x;
        const int dy = path[i].y - start.y;
        const int n = (t / 2 + static_cast<int>(std::sqrt(double(dx) * dx + double(dy) * dy))) / t;
        if (n > 0) {
            dabs += n;
            start = path[i];
        }
    }
    return dabs;
}

void BM_LongSoftStroke(benchmark::State& st)
{
    ImageRecord* image = BenchImage();
    if (!image) {
        st.SkipWithError("no image");
        return;
    }
    BrushParams brush;
    brush.width = 64;
    brush.height = 64;
    brush.shape = kBrushShapeRound;
    brush.softness = 3;
    brush.strength = 100;
    brush.spacing = static_cast<std::int16_t>(st.range(0));
    brush.opacity = static_cast<std::int16_t>(st.range(1));
    brush.colour[0] = 220;
    brush.colour[1] = 40;
    brush.colour[2] = 90;
    if (BrushSetup(&brush, kToolBrush, 24, kImageTypeRgb) != kStatusOk) {
        st.SkipWithError("set-up failed");
        return;
    }
    const std::vector<Point16> path = StrokePath();
    for (auto _ : st) {
        if (BrushStrokeBegin(image, 7, path[0].x, path[0].y, 0) != kStatusOk) {
            st.SkipWithError("begin failed");
            return;
        }
        // The tests check what this answers; the bench only times it.
        for (std::size_t i = 1; i < path.size(); ++i)
            (void)BrushStrokeMove(image, 7, path[i].x, path[i].y);
        (void)BrushStrokeEnd(image, 7, path.back().x, path.back().y);
    }
    st.counters["dabs/s"] =
        benchmark::Counter(static_cast<double>(CountDabs(path, brush.spacing)) * st.iterations(),
                           benchmark::Counter::kIsRate);
}

// The pages that live records of the store hold; a version shares every
// page it has not written with its predecessor.
std::int32_t PagesInUse()
{
    const std::int32_t* info = TmmGetInfo();
    return info[kTmmInfoRecordsInUse] - info[kTmmInfoFreeRecords];
}

void BM_StrokeUndo(benchmark::State& st)
{
    ImageRecord* image = BenchImage();
    if (!image) {
        st.SkipWithError("no image");
        return;
    }
    BrushParams brush;
    brush.width = 64;
    brush.height = 64;
    brush.shape = kBrushShapeRound;
    brush.softness = 3;
    brush.strength = 100;
    brush.spacing = 25;
    brush.opacity = 255;
    brush.colour[0] = 30;
    brush.colour[1] = 140;
    brush.colour[2] = 200;
    if (BrushSetup(&brush, kToolBrush, 24, kImageTypeRgb) != kStatusOk) {
        st.SkipWithError("set-up failed");
        return;
    }
    const std::vector<Point16> path = StrokePath();
    ImageBuffer& b = image->buffers[0];
    const TmmHandle base = b.storeHandle;
    double ownPages = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const std::int32_t before = PagesInUse();
        const TmmHandle version = TmmNewVersion(base);
        if (version <= 0) {
            st.SkipWithError("no version");
            return;
        }
        b.storeHandle = version;
        if (BrushStrokeBegin(image, 7, path[0].x, path[0].y, 0) != kStatusOk) {
            st.SkipWithError("begin failed");
            return;
        }
        for (std::size_t i = 1; i < path.size(); ++i)
            (void)BrushStrokeMove(image, 7, path[i].x, path[i].y);
        (void)BrushStrokeEnd(image, 7, path.back().x, path.back().y);
        ownPages = PagesInUse() - before;
        st.ResumeTiming();
        // The undo step: the older version becomes current and the tiles
        // that differ give the rectangle to repaint.
        std::int32_t top = 0, left = 0, rows = 0, columns = 0;
        (void)TmmSelectPlane(base);
        benchmark::DoNotOptimize(TmmDiffRect(version, &top, &left, &rows, &columns));
        st.PauseTiming();
        b.storeHandle = base;
        if (TmmDeleteImage(version) < 0) {
            st.SkipWithError("the version could not be deleted");
            return;
        }
        st.ResumeTiming();
    }
    int tileRows = 0, tileWidth = 0;
    TmmTileGeometry(3, &tileRows, &tileWidth);
    const double imagePages = double((kHeight + tileRows - 1) / tileRows) * ((kWidth + tileWidth - 1) / tileWidth);
    st.counters["stroke pages"] = ownPages;
    st.counters["image pages"] = imagePages;
}

// Each iteration paints a whole stroke outside the timing: a fixed count keeps
// the run short.
BENCHMARK(BM_StrokeUndo)->Iterations(8)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LongSoftStroke)
    ->Args({25, 255})
    ->Args({10, 255})
    ->Args({0, 255})
    ->Args({25, 128})
    ->Unit(benchmark::kMillisecond);

}  // namespace
