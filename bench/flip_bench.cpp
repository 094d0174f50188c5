// Flips and turns of a 6000 x 4000 RGB image (72 MB) held wholly in page
// memory, against a plain quarter turn of the same bytes in one array (64 x 64
// tiles, the same block walk without the store) in the same run.

#include "store/flip_engine.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;
constexpr int kChannels = 3;
constexpr std::uint8_t kRgb = 0x07;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRows) * kColumns * kChannels;
// Both images resident: 2 x 1504 pages, and room to spare.
constexpr int kPageLimit = 3200;

std::vector<std::uint8_t> MakeSource()
{
    std::vector<std::uint8_t> b(kImageBytes);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return b;
}

struct Images {
    TmmHandle source = 0;
    TmmHandle destination = 0;
};

bool StartWith(Images* images, bool exchange)
{
    TmmStartup s;
    s.spillCount = 0;
    if (TmmInit(s) != kStatusOk)
        return false;
    TmmGetInfo()[kTmmInfoPageLimit] = static_cast<std::int16_t>(kPageLimit);
    TmmResetPageLimit();
    images->source = TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgb);
    if (images->source <= 0)
        return false;
    const std::vector<std::uint8_t> pixels = MakeSource();
    if (TmmWriteMasked(pixels.data(), 0, 0, kRows, kColumns, kRgb) != kStatusOk)
        return false;
    images->destination = exchange ? TmmCreateImage(kColumns, kRows, 0, 0, 8, kRgb)
                                   : TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgb);
    return images->destination > 0;
}

void BM_FlipRegion(benchmark::State& state)
{
    const auto flags = static_cast<std::uint16_t>(state.range(0));
    const bool exchange = flags & kTmmFlipExchange;
    Images images;
    if (!StartWith(&images, exchange)) {
        state.SkipWithError("store did not start");
        TmmShutdown();
        return;
    }
    const Rect16 rect{0, 0, kColumns, kRows};
    const Rect16 clip{0, 0, 32767, 32767};
    for (auto _ : state) {
        if (TmmFlipRegion(images.source, kRgb, images.destination, kRgb, rect, clip, {0, 0}, flags, 0, 256) !=
            kStatusOk) {
            state.SkipWithError("flip failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
    TmmShutdown();
}
// 6: a quarter turn clockwise (the rotation command's 90 degrees), 5: a
// quarter turn counter-clockwise, 3: a half turn, 2: mirror, 1: upside down,
// 0: copy.
BENCHMARK(BM_FlipRegion)->Arg(6)->Arg(5)->Arg(3)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same quarter turn of a plain array: what moving the bytes costs without
// the store's tiles, pages and block copies.
void BM_ArrayQuarterTurn(benchmark::State& state)
{
    const std::vector<std::uint8_t> source = MakeSource();
    std::vector<std::uint8_t> destination(kImageBytes);
    for (auto _ : state) {
        for (int r0 = 0; r0 < kRows; r0 += 64)
            for (int c0 = 0; c0 < kColumns; c0 += 64)
                for (int r = r0; r < std::min(r0 + 64, kRows); ++r)
                    for (int c = c0; c < std::min(c0 + 64, kColumns); ++c)
                        std::memcpy(&destination[(static_cast<std::size_t>(c) * kRows + (kRows - 1 - r)) * 3],
                                    &source[(static_cast<std::size_t>(r) * kColumns + c) * 3], 3);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_ArrayQuarterTurn)->Unit(benchmark::kMillisecond);

}  // namespace
