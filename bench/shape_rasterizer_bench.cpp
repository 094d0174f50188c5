// The shape renderer on a large image: an anti-aliased ellipse, filled and
// stroked with a 6-pixel pen, on a 3000 x 2000 RGB image, and the same ellipse
// filled only. Each iteration draws into the same image (the cost does not
// depend on what is already there).

#include "bench/bench_folder.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "store/memory_limits.h"
#include "tools/shape_rasterizer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kWidth = 3000;
constexpr std::uint16_t kHeight = 2000;

std::string SpillFolder()
{
    const std::string& folder = BenchFolder("shape");
    return folder.empty() ? std::string("/tmp") : folder;
}

// A started storage holding one RGB image, or null.
ImageRecord* StartWithImage()
{
    ImgBufShutdown();
    const std::vector<std::string> folders{SpillFolder()};
    TmmSetSpillDrives(folders);
    std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
    minimum[0] = 64 * 1024;
    TmmSetMemoryLimits(64 * 1024, 512 * 1024, minimum, reserve);
    if (ImgBufStartup() != kStatusOk)
        return nullptr;
    ImageRecord* r = CreateImageRecord();
    if (!r)
        return nullptr;
    r->imageType = kImageTypeRgb;
    r->bitsPerPixel = 24;
    r->width = kWidth;
    r->height = kHeight;
    r->resolutionX = r->resolutionY = 72;
    r->currentPlane = kPlaneImage;
    ImageBuffer& b = r->buffers[0];
    b.depth = 24;
    b.imageType = kImageTypeRgb;
    b.width = kWidth;
    b.height = kHeight;
    b.bytesPerRow = static_cast<std::uint32_t>(kWidth * 3);
    if (ImgBufAlloc(&b, false, r->imageId) <= 0)
        return nullptr;
    return r;
}

void Ellipse(benchmark::State& state, bool outline)
{
    ImageRecord* image = StartWithImage();
    if (!image) {
        state.SkipWithError("the storage cannot start");
        return;
    }
    ShapeDescription d;
    d.kind = kShapeEllipse;
    d.bounds = Rect16{100, 80, 2900, 1920};
    d.outline = outline;
    d.fill = 1;
    d.penWidth = 60;  // 6 pixels at 72 dpi: a nib of 7
    d.colour1[0] = 20, d.colour1[1] = 40, d.colour1[2] = 200;
    d.colour2[0] = 240, d.colour2[1] = 200, d.colour2[2] = 10;
    for (auto _ : state) {
        if (ShapeRasterize(image, d, 0) != kStatusOk) {
            state.SkipWithError("drawing failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
    ImgBufFree(&image->buffers[0], false, image->imageId);
    FreeImageRecord(image);
    ImgBufShutdown();
}

void BM_EllipseFilledAndStroked(benchmark::State& state) { Ellipse(state, true); }
void BM_EllipseFilled(benchmark::State& state) { Ellipse(state, false); }

BENCHMARK(BM_EllipseFilledAndStroked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EllipseFilled)->Unit(benchmark::kMillisecond);

}  // namespace
