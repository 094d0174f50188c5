// RGB to CMYK separation of a 24-megapixel photograph-sized image, row by
// row as the CMYK writers and the store's CMYK view do it. Reports Mpixel/s.

#include "core/print_options.h"
#include "store/separation.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A smooth colour field with a little noise: every table entry gets used, and
// neighbouring pixels differ as in a photograph.
const std::vector<std::uint8_t>& TestImage()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight * 3);
        std::uint32_t noise = 12345;
        std::size_t i = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                const int n = static_cast<int>((noise >> 16) & 15);
                px[i++] = static_cast<std::uint8_t>((x * 255 / kWidth + n) & 0xFF);
                px[i++] = static_cast<std::uint8_t>((y * 255 / kHeight + n) & 0xFF);
                px[i++] = static_cast<std::uint8_t>(((x + y) * 255 / (kWidth + kHeight) + n) & 0xFF);
            }
        return px;
    }();
    return image;
}

void Separate(benchmark::State& state, std::int16_t black_generation)
{
    PrintOptionRecord r;
    r.black_generation = black_generation;
    r.black_strength = 100;
    r.impurities = InkSetImpurities(2);
    // The tests check what this answers; the bench only times it.
    (void)BuildSeparationTables(r);
    const auto& image = TestImage();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 4);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            SeparateRow(kWidth, 3, image.data() + static_cast<std::size_t>(y) * kWidth * 3, 4, row.data(), false);
            benchmark::DoNotOptimize(row.data());
        }
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations());
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_SeparateNoBlack(benchmark::State& state) { Separate(state, kBlackNone); }
void BM_SeparateUcr35(benchmark::State& state) { Separate(state, kBlackUcr35); }
void BM_SeparateGcr(benchmark::State& state) { Separate(state, kBlackGcr); }

void BM_CombineCmyk(benchmark::State& state)
{
    PrintOptionRecord r;
    r.black_generation = kBlackUcr35;
    r.black_strength = 100;
    r.impurities = InkSetImpurities(2);
    // The tests check what this answers; the bench only times it.
    (void)BuildSeparationTables(r);
    const auto& image = TestImage();
    // Reuse the RGB bytes as CMYK input: 4 bytes a pixel over the first rows.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
    const std::size_t rows = image.size() / (static_cast<std::size_t>(kWidth) * 4);
    for (auto _ : state) {
        for (std::size_t y = 0; y < static_cast<std::size_t>(kHeight); ++y) {
            SeparatePixelRun(kWidth, 4, image.data() + (y % rows) * kWidth * 4, 3, row.data(), false);
            benchmark::DoNotOptimize(row.data());
        }
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations());
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SeparateNoBlack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateUcr35)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateGcr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineCmyk)->Unit(benchmark::kMillisecond);
