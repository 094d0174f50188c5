// Effects on a 6000 x 4000 RGB image (24 megapixels, 72 MB) through the
// dispatcher, the filter context and the tile driver: a tone table (a point
// kernel, all channels at once) and mosaic with blocks of 10 (one channel per
// pass), each against one pass of a plain table look-up over the same bytes
// in memory.

#include "bench/bench_folder.h"
#include "operations/effect_layer.h"
#include "operations/tile_driver.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;

std::string SpillFolder()
{
    const std::string& folder = BenchFolder("effects");
    return folder.empty() ? std::string("/tmp") : folder;
}

// Every page in memory: the live limit is written through the information block.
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
    return TmmRegionPoolInit() == kStatusOk;
}

// An RGB store image filled with a pattern, described as an image buffer.
bool MakeImage(ImageBuffer* b)
{
    const TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, 0x07);
    if (image <= 0)
        return false;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kColumns) * 3);
    TmmSelectPlane(image);
    for (int y = 0; y < kRows; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>((i * 2654435761u + static_cast<std::size_t>(y) * 40503u) >> 24);
        if (TmmWriteMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, kColumns, 0x07) != kStatusOk)
            return false;
    }
    *b = ImageBuffer{};
    b->imageType = kImageTypeRgb;
    b->depth = 24;
    b->storeHandle = image;
    b->width = kColumns;
    b->height = kRows;
    b->modeCode = 0x07;
    b->bounds = Rect16{0, 0, kColumns, kRows};
    return true;
}

void RunEffectBench(benchmark::State& state, std::int16_t id, EffectBlock block)
{
    ImageBuffer b;
    if (!StartStore() || !MakeImage(&b)) {
        state.SkipWithError("store or image not made");
        return;
    }
    for (auto _ : state) {
        if (ApplyEffectById(b, b.bounds, b, b.bounds, 135, false, false, false, id, block) != kStatusOk) {
            state.SkipWithError("effect failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRows * kColumns * 3);
    TmmDeleteImage(b.storeHandle);
    TmmRegionPoolFree();
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}

void BM_LookupInMemory(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRows) * kColumns * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(255 - i);
    for (auto _ : state) {
        for (std::uint8_t& v : bytes)
            v = table[v];
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_ToneTable(benchmark::State& state)
{
    std::vector<std::byte> payload(TonePayloadBytes(kToneTypeOne));
    payload[0] = std::byte{kToneTypeOne};
    for (int i = 0; i < 256; ++i)
        payload[2 + static_cast<std::size_t>(i)] = static_cast<std::byte>(255 - i);
    RunEffectBench(state, kEffectTables, payload);
}

void BM_Mosaic10(benchmark::State& state) { RunEffectBench(state, kEffectMosaic, EffectWordBlock(10)); }

BENCHMARK(BM_LookupInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mosaic10)->Unit(benchmark::kMillisecond);

}  // namespace
