// The Gaussian blur of radius 10 on a 6000 x 4000 RGB image (24 megapixels,
// 72 MB) held wholly in page memory, with its mask plane (all selected, so
// every line is written through the mask as in the program), on one thread;
// beside it the same two passes over one plain array, and, when libvips was
// found at configure time, vips_gaussblur of the same pixels on one thread
// with the sigma and reach of our kernel (sigma = sqrt(20 / (2 ln 2)), weights
// below 2/64 left out). vips works in its own integer precision, so its bytes
// differ slightly; the time compares the same amount of filtering.

#include "bench/bench_folder.h"
#include "operations/gaussian_blur.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef VISTRL_HAVE_VIPS
#include <malloc.h>
#include <vips/vips.h>
#endif

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;
constexpr int kChannels = 3;
constexpr int kRadius = 10;
constexpr std::uint8_t kRgb = 0x07;
constexpr std::uint8_t kRgbAndMask = 0x87;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRows) * kColumns * kChannels;
// The image and its mask resident: 1504 + 502 pages, and room to spare.
constexpr int kPageLimit = 3200;

std::vector<std::uint8_t> MakeSource()
{
    std::vector<std::uint8_t> b(kImageBytes);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return b;
}

const std::vector<std::uint8_t>& Source()
{
    static const std::vector<std::uint8_t> source = MakeSource();
    return source;
}

std::string SpillFolder()
{
    const std::string& folder = BenchFolder("blur");
    return folder.empty() ? std::string("/tmp") : folder;
}

bool MakeImage(ImageBuffer* b)
{
    TmmStartup s;
    s.spillCount = 1;
    s.spill[0].folder = SpillFolder();
    if (TmmInit(s) != kStatusOk)
        return false;
    TmmGetInfo()[kTmmInfoPageLimit] = static_cast<std::int16_t>(kPageLimit);
    TmmResetPageLimit();
    TmmRegionReset();
    if (TmmRegionPoolInit() != kStatusOk)
        return false;
    const TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgbAndMask);
    if (image <= 0 || TmmSelectPlane(image) < 0)
        return false;
    if (TmmWriteMasked(Source().data(), 0, 0, kRows, kColumns, kRgb) != kStatusOk)
        return false;
    if (TmmSelectPlane(static_cast<TmmHandle>(image + 7)) < 0 || TmmFillRect(255, 0, 0, kRows, kColumns) != kStatusOk)
        return false;
    *b = ImageBuffer{};
    b->imageType = kImageTypeRgb;
    b->depth = 24;
    b->storeHandle = image;
    b->width = kColumns;
    b->height = kRows;
    b->modeCode = kRgbAndMask;
    b->bounds = Rect16{0, 0, kColumns, kRows};
    return true;
}

void BM_GaussianBlurStore(benchmark::State& state)
{
    ImageBuffer b;
    if (!MakeImage(&b)) {
        state.SkipWithError("store or image not made");
        // Ending the run: the store goes whatever it answers.
        (void)TmmShutdown();
        return;
    }
    for (auto _ : state) {
        // Each run blurs what the one before left; the work is the same.
        if (const Status s = BlurRegion(b, 135, b.bounds, kRadius); s != kStatusOk) {
            state.SkipWithError(("blur failed: " + std::to_string(s)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
    TmmRegionPoolFree();
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}
BENCHMARK(BM_GaussianBlurStore)->Unit(benchmark::kMillisecond);

// The same row routine over one array, rows then columns through a line
// buffer: what the blur costs without the store's tiles and the mask.
void BM_GaussianBlurArray(benchmark::State& state)
{
    std::vector<std::uint8_t> image = Source();
    const int longest = std::max(kRows, kColumns) + 2 * kRadius;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(longest) * kChannels), out(line.size());
    // The tests check what this answers; the bench only times it.
    (void)BlurBuildKernel(kRadius);
    const BlurRowRoutine routine = BlurRowRoutineFor(kChannels);
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) {
            std::uint8_t* row = image.data() + static_cast<std::size_t>(y) * kColumns * kChannels;
            for (int x = -kRadius; x < kColumns + kRadius; ++x)
                for (int c = 0; c < kChannels; ++c)
                    line[static_cast<std::size_t>(x + kRadius) * kChannels + c] =
                        row[static_cast<std::size_t>(std::clamp(x, 0, kColumns - 1)) * kChannels + c];
            routine(row, line.data(), kColumns);
        }
        for (int x = 0; x < kColumns; ++x) {
            for (int y = -kRadius; y < kRows + kRadius; ++y)
                for (int c = 0; c < kChannels; ++c)
                    line[static_cast<std::size_t>(y + kRadius) * kChannels + c] =
                        image[(static_cast<std::size_t>(std::clamp(y, 0, kRows - 1)) * kColumns + x) * kChannels + c];
            routine(out.data(), line.data(), kRows);
            for (int y = 0; y < kRows; ++y)
                for (int c = 0; c < kChannels; ++c)
                    image[(static_cast<std::size_t>(y) * kColumns + x) * kChannels + c] =
                        out[static_cast<std::size_t>(y) * kChannels + c];
        }
        benchmark::ClobberMemory();
    }
    BlurFreeKernel();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_GaussianBlurArray)->Unit(benchmark::kMillisecond);

#ifdef VISTRL_HAVE_VIPS

bool StartVips()
{
    static const bool started = [] {
        if (VIPS_INIT("blur_bench") != 0)
            return false;
        vips_concurrency_set(1);
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

void BM_VipsGaussblur(benchmark::State& state)
{
    if (!StartVips()) {
        state.SkipWithError("vips did not start");
        return;
    }
    VipsImage* in = vips_image_new_from_memory(Source().data(), kImageBytes, kColumns, kRows, kChannels,
                                               VIPS_FORMAT_UCHAR);
    if (!in) {
        state.SkipWithError("vips image not made");
        return;
    }
    const double sigma = std::sqrt(BlurSpread(kRadius) / (2.0 * std::log(2.0)));
    for (auto _ : state) {
        VipsImage* out = nullptr;
        std::size_t size = 0;
        void* bytes = vips_gaussblur(in, &out, sigma, "min_ampl", 2.0 / 64.0, "precision", VIPS_PRECISION_INTEGER,
                                     nullptr) == 0
                          ? vips_image_write_to_memory(out, &size)
                          : nullptr;
        if (out)
            g_object_unref(out);
        if (!bytes || size != kImageBytes) {
            g_free(bytes);
            state.SkipWithError("vips operation failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
    }
    g_object_unref(in);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_VipsGaussblur)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace
