// Median cut to 256 colours with error diffusion on a 6000 x 4000 RGB image
// (24 megapixels): the palette build (histogram, cut, inverse map), the
// diffusion of every row against it, and both together. For a comparison,
// write the same image out (PaletteBenchWritePpm below names the file) and
// time `convert image.ppm -colors 256 out.gif` by hand.

#include "bench/bench_folder.h"
#include "store/dither.h"
#include "store/palette.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;
constexpr int kBandRows = 16;

std::string SpillFolder()
{
    const std::string& folder = BenchFolder("palette");
    return folder.empty() ? std::string("/tmp") : folder;
}

// A photograph stand-in: smooth colour fields with fine noise, so that it
// fills a few thousand cells the way a picture does.
void MakeBand(std::vector<std::uint8_t>& band, int top, int rows)
{
    band.resize(static_cast<std::size_t>(rows) * kColumns * 3);
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(top);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            const double fx = x / static_cast<double>(kColumns), fy = (top + y) / static_cast<double>(kRows);
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            std::uint8_t* p = &band[(static_cast<std::size_t>(y) * kColumns + x) * 3];
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 110 * std::sin(6 * fx + 2 * fy)) + noise, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(40 + 200 * fy * fy) + noise, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::cos(9 * fx * fy)) + noise, 0, 255));
        }
}

// The image, made once per run; every page stays in memory.
TmmHandle Image()
{
    static TmmHandle image = [] {
        TmmStartup s;
        s.spillCount = 1;
        s.spill[0].folder = SpillFolder();
        if (TmmInit(s) != kStatusOk)
            return TmmHandle{0};
        TmmGetInfo()[kTmmInfoPageLimit] = 3200;
        TmmResetPageLimit();
        TmmRegionReset();
        const TmmHandle h = TmmCreateImage(kRows, kColumns, 0, 0, 8, 0x07);
        if (h <= 0)
            return TmmHandle{0};
        std::vector<std::uint8_t> band;
        for (int top = 0; top < kRows; top += 64) {
            MakeBand(band, top, 64);
            TmmSelectPlane(h);
            // The tests check what this answers; the bench only times it.
            (void)TmmWriteMasked(band.data(), static_cast<std::uint16_t>(top), 0, 64, kColumns, 0x07);
        }
        if (const char* path = std::getenv("PaletteBenchWritePpm")) {
            if (FILE* f = std::fopen(path, "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", kColumns, kRows);
                for (int top = 0; top < kRows; top += 64) {
                    MakeBand(band, top, 64);
                    std::fwrite(band.data(), 1, band.size(), f);
                }
                std::fclose(f);
            }
        }
        return h;
    }();
    return image;
}

const TmmBlockSource Source() { return TmmBlockSource{Image(), kColumns, kRows, 24}; }

// Every row of the image through the diffusion, band by band.
Status Diffuse(std::vector<std::uint8_t>& band)
{
    if (DitherSetup(kDitherColourDiffuse, 24, kColumns) != kStatusOk)
        return kStatusNoMemory;
    band.resize(static_cast<std::size_t>(kBandRows) * kColumns * 3);
    for (int top = 0; top < kRows; top += kBandRows) {
        TmmSelectPlane(Image());
        // The tests check what this answers; the bench only times it.
        (void)TmmReadMasked(band.data(), static_cast<std::uint16_t>(top), 0, kBandRows, kColumns, 0x07);
        DitherRow(band.data(), kBandRows, kColumns, top, false, PalGetInverseMap(), PalGetCurrent());
    }
    DitherDone();
    return kStatusOk;
}

void BM_MedianCut256(benchmark::State& state)
{
    if (!Image()) {
        state.SkipWithError("no image");
        return;
    }
    for (auto _ : state) {
        if (PalBuild(Source(), kPalDepth256, 0) != kStatusOk)
            state.SkipWithError("build failed");
        PalFree();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_ErrorDiffusion256(benchmark::State& state)
{
    if (!Image() || PalBuild(Source(), kPalDepth256, 0) != kStatusOk) {
        state.SkipWithError("no palette");
        return;
    }
    std::vector<std::uint8_t> band;
    // The tests check what this answers; the bench only times it.
    for (auto _ : state)
        (void)Diffuse(band);
    PalFree();
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_MedianCutAndDiffuse256(benchmark::State& state)
{
    if (!Image()) {
        state.SkipWithError("no image");
        return;
    }
    std::vector<std::uint8_t> band;
    for (auto _ : state) {
        // The tests check what this answers; the bench only times it.
        (void)PalBuild(Source(), kPalDepth256, 0);
        (void)Diffuse(band);
        PalFree();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

}  // namespace

BENCHMARK(BM_MedianCut256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorDiffusion256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianCutAndDiffuse256)->Unit(benchmark::kMillisecond);
