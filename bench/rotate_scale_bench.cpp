// Scaling to 90 % (weighted) and rotating by 12.5 degrees a 6000 x 4000 RGB
// image held wholly in page memory. For comparison, the same operations by
// ImageMagick 6 on one thread (`convert-im6.q16 -limit thread 1`), when it is installed: the time of a
// plain read and write of the same PPM file is taken off its total.

#include "bench/bench_folder.h"
#include "store/plane_access.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;
constexpr int kChannels = 3;
constexpr std::uint8_t kRgb = 0x07;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRows) * kColumns * kChannels;
// The source (1465 pages) and the largest result (about 2150 pages) resident.
constexpr int kPageLimit = 4000;

std::vector<std::uint8_t> MakeSource()
{
    // A smooth picture with some detail, so that weighted sampling does work.
    std::vector<std::uint8_t> b(kImageBytes);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            std::uint8_t* p = &b[(static_cast<std::size_t>(y) * kColumns + x) * 3];
            p[0] = static_cast<std::uint8_t>(x / 24);
            p[1] = static_cast<std::uint8_t>(y / 16);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 2654435761u >> 24);
        }
    return b;
}

// Starts the store with the source image; 0 on failure.
TmmHandle StartWithSource()
{
    TmmStartup s;
    s.spillCount = 0;
    if (TmmInit(s) != kStatusOk)
        return 0;
    TmmGetInfo()[kTmmInfoPageLimit] = static_cast<std::int16_t>(kPageLimit);
    TmmResetPageLimit();
    const TmmHandle source = TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgb);
    if (source <= 0)
        return 0;
    const std::vector<std::uint8_t> pixels = MakeSource();
    return TmmWriteMasked(pixels.data(), 0, 0, kRows, kColumns, kRgb) == kStatusOk ? source : 0;
}

void Run(benchmark::State& state, std::int32_t scale, std::int16_t angle, int mode)
{
    const TmmHandle source = StartWithSource();
    if (source <= 0) {
        state.SkipWithError("store did not start");
        // Ending the run: the store goes whatever it answers.
        (void)TmmShutdown();
        return;
    }
    TmmSetInterpolation(mode);
    const Rect16 rect{0, 0, kColumns, kRows};
    Rect16 bounds;
    // The tests check what this answers; the bench only times it.
    (void)TmmRotateRegion(source, kRgb, source, kRgb, 0, rect, &bounds, Rect16{}, 0, 0, scale, scale, angle, true, 0, 256,
                    false);
    const int w = bounds.Width(), h = bounds.Height();
    const TmmHandle destination =
        TmmCreateImage(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(w), 255, 0, 8, kRgb);
    if (destination <= 0) {
        state.SkipWithError("no destination image");
        // Ending the run: the store goes whatever it answers.
        (void)TmmShutdown();
        return;
    }
    const Rect16 clip{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
    for (auto _ : state) {
        Rect16 out;
        if (TmmRotateRegion(source, kRgb, destination, kRgb, 0, rect, &out, clip, 8 * w / 2, 8 * h / 2, scale, scale,
                            angle, false, 0, 256, false) != kStatusOk) {
            state.SkipWithError("rotation failed");
            break;
        }
    }
    state.counters["result_w"] = w;
    state.counters["result_h"] = h;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * kChannels);
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}

void BM_Scale90Weighted(benchmark::State& state) { Run(state, 230, 0, kPixWeighted); }
BENCHMARK(BM_Scale90Weighted)->Unit(benchmark::kMillisecond);

void BM_Rotate12_5Weighted(benchmark::State& state) { Run(state, 256, 125, kPixWeighted); }
BENCHMARK(BM_Rotate12_5Weighted)->Unit(benchmark::kMillisecond);

void BM_Rotate12_5Nearest(benchmark::State& state) { Run(state, 256, 125, kPixNearest); }
BENCHMARK(BM_Rotate12_5Nearest)->Unit(benchmark::kMillisecond);

// ---- ImageMagick, for comparison ----

// In the run's own folder, removed with whatever is left in it at the end.
const std::string kPpm = BenchFolder("rotate-scale") + "/in.ppm";
const std::string kOut = BenchFolder("rotate-scale") + "/out.ppm";

bool WritePpm()
{
    FILE* f = std::fopen(kPpm.c_str(), "wb");
    if (!f)
        return false;
    const std::vector<std::uint8_t> pixels = MakeSource();
    std::fprintf(f, "P6\n%d %d\n255\n", kColumns, kRows);
    const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
}

double SecondsOf(const std::string& arguments)
{
    const std::string command =
        "convert-im6.q16 -limit thread 1 " + kPpm + " " + arguments + " " + kOut + " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Magick(benchmark::State& state, const std::string& arguments)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0 || !WritePpm()) {
        state.SkipWithError("ImageMagick's convert is not available");
        return;
    }
    for (auto _ : state) {
        const double plain = SecondsOf("");
        const double total = SecondsOf(arguments);
        if (plain < 0 || total < 0) {
            state.SkipWithError("convert failed");
            break;
        }
        state.SetIterationTime(std::max(0.0, total - plain));
    }
    std::remove(kPpm.c_str());
    std::remove(kOut.c_str());
}

void BM_MagickResize90(benchmark::State& state) { Magick(state, "-resize 90%"); }
BENCHMARK(BM_MagickResize90)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_MagickRotate12_5(benchmark::State& state) { Magick(state, "-rotate 12.5"); }
BENCHMARK(BM_MagickRotate12_5)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
