// Median cut to 256 colours with error diffusion on a 6000 x 4000 RGB image
// (24 megapixels): the palette build (histogram, cut, inverse map), the
// diffusion of every row against it, and both together. For a comparison,
// write the same image out (PaletteBenchWritePpm below names the file) and
// time `convert image.ppm -colors 256 out.gif` by hand.
//
// Then the mode conversions of the same picture as the program runs them
// (its rows into a new image of the target type, the mask plane along), on
// one worker and on eight: to indexed colour by the ordered cube dither, to
// a bitmap by the threshold, and to 16 grey levels. One worker is the
// convert engine's loop; more share the bands out.

#include "bench/bench_folder.h"
#include "document/image_record.h"
#include "operations/mode_convert.h"
#include "platform/worker_pool.h"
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

// The picture as the program holds an opened image: its colour plane beside
// the mask and single-channel planes.
constexpr std::uint8_t kProgramPlanes = 0xF0;

const ImageBuffer& ProgramImage()
{
    static ImageBuffer buffer = [] {
        ImageBuffer b;
        if (!Image())
            return b;
        const TmmHandle h = TmmCreateImage(kRows, kColumns, 255, 0, 8, kProgramPlanes | 0x07);
        if (h <= 0)
            return b;
        std::vector<std::uint8_t> band;
        for (int top = 0; top < kRows; top += 64) {
            MakeBand(band, top, 64);
            TmmSelectPlane(h);
            // The tests check what this answers; the bench only times it.
            (void)TmmWriteMasked(band.data(), static_cast<std::uint16_t>(top), 0, 64, kColumns, 0x07);
        }
        b.imageType = kImageTypeRgb;
        b.depth = 24;
        b.storeHandle = h;
        b.width = kColumns;
        b.height = kRows;
        b.modeCode = kProgramPlanes | 0x07;
        b.bounds = Rect16{0, 0, kColumns, kRows};
        return b;
    }();
    return buffer;
}

// The source converted into a fresh image of the type, per iteration, on
// state.range(0) workers.
void RunModeConvert(benchmark::State& state, std::int16_t type, std::int16_t depth, std::uint32_t method)
{
    const ImageBuffer& source = ProgramImage();
    if (!source.storeHandle) {
        state.SkipWithError("no image");
        return;
    }
    WorkersSetCount(static_cast<int>(state.range(0)));
    ImageBuffer target = source;
    target.imageType = type;
    target.depth = depth;
    target.modeCode = static_cast<std::uint8_t>(kProgramPlanes | 0x01);
    const int bits = depth == 1 ? 1 : 8;
    const auto columns = static_cast<std::uint16_t>(depth == 1 ? (kColumns + 7) / 8 : kColumns);
    for (auto _ : state) {
        target.storeHandle = TmmCreateImage(kRows, columns, 255, 0, bits, target.modeCode);
        if (target.storeHandle <= 0 || ConvertPixelRows(source, target, method) != kStatusOk) {
            state.SkipWithError("conversion failed");
            break;
        }
        TmmDeleteImage(target.storeHandle);
    }
    WorkersSetCount(0);
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_ModeIndexedOrdered(benchmark::State& state)
{
    // The ordered dither indexes the full cube, whatever the palette asked for.
    if (!Image() || PalBuild(TmmBlockSource{}, kPalDepth256, kPalMethodCube) != kStatusOk) {
        state.SkipWithError("no palette");
        return;
    }
    RunModeConvert(state, kImageTypeIndexed, 8, kModeMethodIndexedOrdered);
    PalFree();
}

void BM_ModeBitmapThreshold(benchmark::State& state)
{
    RunModeConvert(state, kImageTypeBitmap, 1, kModeMethodThreshold);
}

void BM_ModeGrey16Levels(benchmark::State& state)
{
    RunModeConvert(state, kImageTypeGrey16, 8, kModeMethodFull);
}

}  // namespace

BENCHMARK(BM_ModeIndexedOrdered)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeBitmapThreshold)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeGrey16Levels)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianCut256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorDiffusion256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianCutAndDiffuse256)->Unit(benchmark::kMillisecond);
