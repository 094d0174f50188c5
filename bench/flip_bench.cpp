// Flips and turns of a 6000 x 4000 RGB image (72 MB) held wholly in page
// memory, against a plain quarter turn of the same bytes in one array (64 x 64
// tiles, the same block walk without the store) in the same run, and, when
// libvips was found at configure time, against vips_flip and vips_rot of the
// same pixels in memory on one thread (wall time: vips computes on a worker
// thread). The vips side writes to a new memory image each time; the heap is
// told to keep freed memory, so that this result lands in pages already
// touched, as the store's destination image is made beforehand.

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

#ifdef VISTRL_HAVE_VIPS
#include <malloc.h>
#include <vips/vips.h>
#endif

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

const std::vector<std::uint8_t>& Source()
{
    static const std::vector<std::uint8_t> source = MakeSource();
    return source;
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
    if (TmmWriteMasked(Source().data(), 0, 0, kRows, kColumns, kRgb) != kStatusOk)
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
        // Ending the run: the store goes whatever it answers.
        (void)TmmShutdown();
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
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}
// 6: a quarter turn clockwise (the rotation command's 90 degrees), 5: a
// quarter turn counter-clockwise, 3: a half turn, 2: mirror, 1: upside down,
// 0: copy.
BENCHMARK(BM_FlipRegion)->Arg(6)->Arg(5)->Arg(3)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same quarter turn of a plain array: what moving the bytes costs without
// the store's tiles, pages and block copies.
void BM_ArrayQuarterTurn(benchmark::State& state)
{
    const std::vector<std::uint8_t>& source = Source();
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

#ifdef VISTRL_HAVE_VIPS

bool StartVips()
{
    static const bool started = [] {
        if (VIPS_INIT("flip_bench") != 0)
            return false;
        vips_concurrency_set(1);
        // No fresh mapping (and 18000 page faults) for every 72 MB result.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        // Every iteration must compute: no reuse of an earlier operation's result.
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

// The vips operation that does what the flags of TmmFlipRegion do.
int VipsFlip(VipsImage* in, VipsImage** out, std::uint16_t flags)
{
    switch (flags) {
    case 6: return vips_rot(in, out, VIPS_ANGLE_D90, nullptr);
    case 5: return vips_rot(in, out, VIPS_ANGLE_D270, nullptr);
    case 3: return vips_rot(in, out, VIPS_ANGLE_D180, nullptr);
    case 2: return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
    case 1: return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr);
    default: return vips_copy(in, out, nullptr);
    }
}

// The result bytes of the vips operation, or an empty vector.
std::vector<std::uint8_t> VipsResult(VipsImage* in, std::uint16_t flags)
{
    std::vector<std::uint8_t> result;
    VipsImage* out = nullptr;
    if (VipsFlip(in, &out, flags) != 0)
        return result;
    std::size_t size = 0;
    if (void* bytes = vips_image_write_to_memory(out, &size)) {
        result.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
        g_free(bytes);
    }
    g_object_unref(out);
    return result;
}

void BM_Vips(benchmark::State& state)
{
    const auto flags = static_cast<std::uint16_t>(state.range(0));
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
    for (auto _ : state) {
        VipsImage* out = nullptr;
        std::size_t size = 0;
        void* bytes = VipsFlip(in, &out, flags) == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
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
BENCHMARK(BM_Vips)->Arg(6)->Arg(5)->Arg(3)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Not a timing: fails when the store's result differs from vips' by a byte,
// so that the two columns above compare the same work.
void BM_SameResultAsVips(benchmark::State& state)
{
    const auto flags = static_cast<std::uint16_t>(state.range(0));
    Images images;
    VipsImage* in = nullptr;
    std::vector<std::uint8_t> ours(kImageBytes), theirs;
    const bool exchange = flags & kTmmFlipExchange;
    bool ok = StartVips() && StartWith(&images, exchange);
    if (ok) {
        in = vips_image_new_from_memory(Source().data(), kImageBytes, kColumns, kRows, kChannels,
                                        VIPS_FORMAT_UCHAR);
        ok = in && TmmFlipRegion(images.source, kRgb, images.destination, kRgb, {0, 0, kColumns, kRows},
                                 {0, 0, 32767, 32767}, {0, 0}, flags, 0, 256) == kStatusOk;
    }
    if (ok) {
        const auto rows = static_cast<std::uint16_t>(exchange ? kColumns : kRows);
        const auto columns = static_cast<std::uint16_t>(exchange ? kRows : kColumns);
        ok = TmmSelectPlane(images.destination) >= 0 &&
             TmmReadMasked(ours.data(), 0, 0, rows, columns, kRgb) == kStatusOk;
        theirs = VipsResult(in, flags);
    }
    for (auto _ : state) {
    }
    if (!ok)
        state.SkipWithError("could not make both results");
    else if (ours != theirs)
        state.SkipWithError("the store's result differs from vips'");
    if (in)
        g_object_unref(in);
    // Ending the run: the store goes whatever it answers.
    (void)TmmShutdown();
}
BENCHMARK(BM_SameResultAsVips)->Arg(6)->Arg(5)->Arg(3)->Arg(2)->Arg(1)->Arg(0)->Iterations(1);

#endif  // VISTRL_HAVE_VIPS

}  // namespace
