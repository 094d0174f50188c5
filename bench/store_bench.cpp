// The tiled store's hot paths on a 6000 x 4000 RGB image (72 MB): whole pixels
// written and read back by bands of rectangles, against memcpy of the same bytes
// in the same run; the same with a page limit of 64 pages, so that the image
// spills; filling; and 200 versions that each change one tile.

#include "bench/bench_folder.h"
#include "platform/memory_block.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;
constexpr int kChannels = 3;
constexpr int kBandRows = 128;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRows) * kColumns * kChannels;

std::string SpillFolder()
{
    const std::string& folder = BenchFolder("store");
    return folder.empty() ? std::string("/tmp") : folder;
}

// Starts the store with the given live page limit (written through the
// information block, since the memory settings stop at 1365 pages).
bool StartStore(int pageLimit, int spillPages)
{
    TmmStartup s;
    s.spillCount = 1;
    s.spill[0].folder = SpillFolder();
    s.spill[0].minimumKB = static_cast<std::uint32_t>(spillPages) * 48;
    if (TmmInit(s) != kStatusOk)
        return false;
    TmmGetInfo()[kTmmInfoPageLimit] = static_cast<std::int16_t>(pageLimit);
    TmmResetPageLimit();
    return true;
}

std::vector<std::uint8_t>& Source()
{
    static std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kImageBytes);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        return b;
    }();
    return bytes;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t>& src = Source();
    std::vector<std::uint8_t> dst(kImageBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kImageBytes);
        std::memcpy(src.data(), dst.data(), kImageBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kImageBytes);
}

// Writes the image band by band, then reads it back the same way.
void WriteThenRead(benchmark::State& state, int pageLimit, int spillPages)
{
    if (!StartStore(pageLimit, spillPages)) {
        state.SkipWithError("store did not start");
        return;
    }
    std::vector<std::uint8_t>& src = Source();
    std::vector<std::uint8_t> back(kImageBytes);
    TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, 0x07);
    const std::size_t bandBytes = static_cast<std::size_t>(kBandRows) * kColumns * kChannels;
    for (auto _ : state) {
        for (int top = 0, band = 0; top < kRows; top += kBandRows, ++band) {
            const int rows = std::min(kBandRows, kRows - top);
            if (TmmWriteMasked(src.data() + band * bandBytes, static_cast<std::uint16_t>(top), 0,
                               static_cast<std::uint16_t>(rows), kColumns, 0x07) != kStatusOk) {
                state.SkipWithError("write failed");
                return;
            }
        }
        for (int top = 0, band = 0; top < kRows; top += kBandRows, ++band) {
            const int rows = std::min(kBandRows, kRows - top);
            if (TmmReadMasked(back.data() + band * bandBytes, static_cast<std::uint16_t>(top), 0,
                              static_cast<std::uint16_t>(rows), kColumns, 0x07) != kStatusOk) {
                state.SkipWithError("read failed");
                return;
            }
        }
        benchmark::ClobberMemory();
    }
    if (back != src)
        state.SkipWithError("pixels differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kImageBytes);
    state.counters["resident_pages"] = TmmGetInfo()[kTmmInfoResident];
    state.counters["spill_pages"] = TmmGetInfo()[kTmmInfoSpillUsed0];
    TmmDeleteImage(image);
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}

void BM_WriteReadInMemory(benchmark::State& state) { WriteThenRead(state, 2000, 0); }
void BM_WriteReadSpilling(benchmark::State& state) { WriteThenRead(state, 64, 1600); }

// The region buffers' usual request: three channels with the mask byte first.
void BM_WriteReadWithMask(benchmark::State& state)
{
    StartStore(3500, 0);
    if (TmmCreateImage(kRows, kColumns, 0, 0, 8, 0x87) < 0) {
        state.SkipWithError("no image");
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(kRows) * kColumns * 4;
    std::vector<std::uint8_t> pixels(bytes, 0x5A), back(bytes);
    const std::size_t bandBytes = static_cast<std::size_t>(kBandRows) * kColumns * 4;
    for (auto _ : state) {
        // The tests check what this answers; the bench only times it.
        for (int top = 0, band = 0; top < kRows; top += kBandRows, ++band)
            (void)TmmWriteMasked(pixels.data() + band * bandBytes, static_cast<std::uint16_t>(top), 0,
                           static_cast<std::uint16_t>(std::min(kBandRows, kRows - top)), kColumns, 0x87);
        // The tests check what this answers; the bench only times it.
        for (int top = 0, band = 0; top < kRows; top += kBandRows, ++band)
            (void)TmmReadMasked(back.data() + band * bandBytes, static_cast<std::uint16_t>(top), 0,
                          static_cast<std::uint16_t>(std::min(kBandRows, kRows - top)), kColumns, 0x87);
        benchmark::ClobberMemory();
    }
    if (back != pixels)
        state.SkipWithError("pixels differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * bytes);
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}

void BM_FillPixelAndFillRect(benchmark::State& state)
{
    StartStore(2000, 0);
    TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, 0x07);
    for (auto _ : state) {
        TmmSelectPlane(image);
        // The tests check what this answers; the bench only times it.
        (void)TmmFillPixel(0x203040, 0, 0, kRows, kColumns, 0x07);
        TmmSelectPlane(static_cast<TmmHandle>(image + 1));
        (void)TmmFillRect(0x77, 0, 0, kRows, kColumns);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (kImageBytes + kImageBytes / 3));
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}

// 200 versions, each changing one tile, the older ones discardable as an undo
// chain keeps them: memory grows by about a page per version until the arena
// (which holds about twenty descriptors of this size) discards the oldest.
void BM_VersionsChangingOneTile(benchmark::State& state)
{
    for (auto _ : state) {
        StartStore(2000, 0);
        TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, 0x07);
        // The tests check what this answers; the bench only times it.
        (void)TmmWriteMasked(Source().data(), 0, 0, 1000, kColumns, 0x07);
        const int before = TmmGetInfo()[kTmmInfoResident];
        int maxKept = 0;
        TmmHandle current = image;
        for (int v = 0; v < 200; ++v) {
            TmmHandle next = TmmNewVersion(current);
            if (next < 0) {
                state.SkipWithError("version failed");
                return;
            }
            // The tests check what this answers; the bench only times it.
            (void)TmmMarkDiscardable(current);
            std::uint32_t value = static_cast<std::uint32_t>(v);
            (void)TmmFillPixel(value, static_cast<std::uint16_t>((v % 7) * 128), static_cast<std::uint16_t>((v % 40) * 128), 1, 1,
                         0x07);
            current = next;
            maxKept = std::max(maxKept, TmmGetInfo()[kTmmInfoPlanesInUse] / 8);
        }
        const std::int32_t* info = TmmGetInfo();
        state.counters["versions_kept"] = maxKept;
        state.counters["pages_added_per_kept_version"] =
            static_cast<double>(info[kTmmInfoResident] - before) / (info[kTmmInfoPlanesInUse] / 8 - 1);
        // Ending the run: the store goes whatever it answers.
        (void)TmmShutdown();
    }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReadInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReadSpilling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReadWithMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPixelAndFillRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionsChangingOneTile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
