#include "platform/memory_block.h"

#include <benchmark/benchmark.h>

// The store and the engines take and return blocks per band: this must stay
// close to the cost of malloc itself.
static void BM_AllocLockFree(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        BlockHandle h = BlockAlloc(size);
        benchmark::DoNotOptimize(BlockLock(h));
        BlockUnlock(h);
        BlockFree(h);
    }
}
BENCHMARK(BM_AllocLockFree)->Arg(64)->Arg(49152);
