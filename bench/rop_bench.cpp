// Row loops of the ternary raster operations and picture decoding: the
// common operations run through dedicated loops, the rest through the
// evaluated form.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/dib.h"
#include "platform/rop.h"

namespace {

void BM_Rop3Row(benchmark::State& state)
{
    const Rop3 op(static_cast<std::uint8_t>(state.range(0)));
    std::vector<std::uint32_t> src(1024, 0xFF123456u), dst(1024, 0xFF654321u);
    const std::uint32_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        op.ApplyRow(dst.data(), src.data(), pattern, 0, 1024);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Rop3Row)->Arg(Rop3Table(SRCCOPY))->Arg(Rop3Table(kRopPSDPxax))->Arg(0x96)->Arg(0x1B);

void BM_DibDecodeRow(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const int width = 1024;
    std::vector<std::byte> rows(static_cast<std::size_t>(DibRowBytes(width, bits)), std::byte{0x5A});
    std::vector<std::byte> colors(256 * 4, std::byte{0x33});
    DibView v;
    // The tests check what this answers; the bench only times it.
    (void)DibMake(width, 1, bits, colors, rows, v);
    std::vector<std::uint32_t> out(width);
    for (auto _ : state) {
        DibDecodeRow(v, 0, 0, width, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_DibDecodeRow)->Arg(1)->Arg(4)->Arg(8)->Arg(24);

}  // namespace
