// Region buffers on a 6000 x 4000 RGB image (72 MB): the image written band by
// band through a region buffer (the caller's bytes copied in, then put) and
// read back the same way (get, then the bytes copied out), against memcpy of
// the same bytes in the same run. Three channels as such, and with the mask
// byte first.

#include "bench/bench_folder.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;

std::string SpillFolder()
{
    const std::string& folder = BenchFolder("region");
    return folder.empty() ? std::string("/tmp") : folder;
}

// Every page in memory: the live limit is written through the information
// block, since the memory settings stop at 1365 pages.
bool StartStore()
{
    TmmStartup s;
    s.spillCount = 1;
    s.spill[0].folder = SpillFolder();
    if (TmmInit(s) != kStatusOk)
        return false;
    TmmGetInfo()[kTmmInfoPageLimit] = 3200;
    TmmResetPageLimit();
    TmmRegionReset();
    return true;
}

std::vector<std::uint8_t> MakeSource(int pixelBytes)
{
    std::vector<std::uint8_t> b(static_cast<std::size_t>(kRows) * kColumns * pixelBytes);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return b;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> src = MakeSource(3);
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        std::memcpy(src.data(), dst.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * src.size());
}

void WriteThenRead(benchmark::State& state, std::uint8_t imageBits, std::uint8_t request, std::uint8_t mode)
{
    if (!StartStore()) {
        state.SkipWithError("store did not start");
        return;
    }
    const int p = __builtin_popcount(request);
    std::vector<std::uint8_t> src = MakeSource(p);
    std::vector<std::uint8_t> back(src.size());
    TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, imageBits);
    // Bands as tall as one buffer of the pool allows.
    const int bandRows = std::min<int>(kTmmRegionMaxPixels, static_cast<int>(kTmmRegionCarveBytes) / p) / kColumns;
    const std::size_t bandBytes = static_cast<std::size_t>(bandRows) * kColumns * p;
    {
        TmmRegionLoan region(image, static_cast<std::uint32_t>(bandBytes), mode);
        if (!region || region->status < 0) {
            state.SkipWithError("no region buffer");
            return;
        }
        region->requested = request;
        for (auto _ : state) {
            for (int top = 0; top < kRows; top += bandRows) {
                const int rows = std::min(bandRows, kRows - top);
                const std::size_t at = static_cast<std::size_t>(top) * kColumns * p;
                std::memcpy(region->data, src.data() + at, static_cast<std::size_t>(rows) * kColumns * p);
                region->rect = Rect16{0, static_cast<std::int16_t>(top), kColumns, static_cast<std::int16_t>(top + rows)};
                region->rows = static_cast<std::uint16_t>(rows);
                region->columns = kColumns;
                if (TmmPutRegion(region.get()) != kStatusOk) {
                    state.SkipWithError("put failed");
                    return;
                }
            }
            for (int top = 0; top < kRows; top += bandRows) {
                const int rows = std::min(bandRows, kRows - top);
                region->rect = Rect16{0, static_cast<std::int16_t>(top), kColumns, static_cast<std::int16_t>(top + rows)};
                if (TmmGetRegion(region.get()) != kStatusOk) {
                    state.SkipWithError("get failed");
                    return;
                }
                const std::size_t at = static_cast<std::size_t>(top) * kColumns * p;
                std::memcpy(back.data() + at, region->data, static_cast<std::size_t>(rows) * kColumns * p);
            }
            benchmark::ClobberMemory();
        }
    }
    if (back != src)
        state.SkipWithError("pixels differ");
    // Counted as three-byte pixels, so that the rates compare with memcpy of the RGB image.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kRows * kColumns * 3);
    state.counters["band_rows"] = bandRows;
    TmmDeleteImage(image);
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}

void BM_RegionRgb(benchmark::State& state) { WriteThenRead(state, 0x07, 0x07, kTmmViewRgb); }
void BM_RegionRgbWithMask(benchmark::State& state) { WriteThenRead(state, 0x87, 0x87, kTmmViewRgb); }

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionRgbWithMask)->Unit(benchmark::kMillisecond);

}  // namespace
