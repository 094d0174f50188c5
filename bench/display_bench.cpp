// The display's hot loops: one 128 x 128 work tile of 24-bit rows for a
// true-colour screen, and 8-bit palette rows (and 24-bit rows) for an 8-bit
// palette screen and a true-colour one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "view/display_convert.h"

namespace {

// Side of the square tile in pixels. Rows are packed without padding, so every stride below is
// this times the bytes per pixel: 128, 384 or 512.
constexpr int kSide = 128;

// Input, output and tables for one benchmark, built before its timed loop. The tables member holds
// raw pointers into the arrays beside it, so a copied or moved Fixture would still point into the
// old object.
struct Fixture {
    std::array<std::uint8_t, 256> gamma{}, cube{}, greyTint{}, map226{};
    std::array<std::uint8_t, 96> greyLevel{};
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(4 + 3 * 256);
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(3 * kSide * kSide);
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(kSide * kSide);
    // Sized for four bytes per pixel, the widest output; the 8-bit routines need only the first
    // quarter.
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(4 * kSide * kSide);
    ConvertTables tables;

    Fixture()
    {
        // A fixed seed gives every run the same bytes. Bits 16 to 23 of the state are taken, as
        // the low bits of such a generator repeat quickly; the first byte is 198.
        unsigned s = 1;
        auto next = [&s] { return static_cast<std::uint8_t>((s = s * 1103515245u + 12345u) >> 16); };
        for (int i = 0; i < 256; ++i) {
            // A brightening curve: 0 becomes 4 and 255 stays 255.
            gamma[i] = static_cast<std::uint8_t>(std::floor(255.0 * std::pow((i + 1) / 256.0, 100.0 / 140)));
            cube[i] = static_cast<std::uint8_t>(i);
            greyTint[i] = static_cast<std::uint8_t>(i);
            map226[i] = static_cast<std::uint8_t>(i);
        }
        palette[3] = 1;  // 256 colours
        // Starts behind the four header bytes, so the colour count survives.
        for (std::size_t i = 4; i < palette.size(); ++i)
            palette[i] = next();
        for (auto& b : rgb)
            b = next();
        for (auto& b : indices)
            b = next();
        tables.gamma = gamma.data();
        tables.cube = cube.data();
        tables.greyTint = greyTint.data();
        tables.map226 = map226.data();
        tables.greyLevel = greyLevel.data();
        tables.levelsPerAxis = 6;
        tables.greyLevels = 16;
        ConvertBuildQuant(tables);
        ConvertSetPalette(tables, palette.data());
    }
};

// Call after the loop, when the iteration count is final. One iteration counts 16384 pixels
// whatever their depth, so the rates compare directly.
void SetPixels(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kSide * kSide); }

void BM_Rgb24ToTrueColour(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        // The destination stride comes before the source stride here; the dither and index
        // routines below take the source's first.
        ConvRgbToBgrxGamma(f.tables, f.out.data(), f.rgb.data(), kSide, kSide, 4 * kSide, 3 * kSide);
        benchmark::DoNotOptimize(f.out.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_Rgb24ToTrueColour);

void BM_Rgb24ToPaletteScreen(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        DitherRgbTo8(f.tables, f.out.data(), f.rgb.data(), 3, 5, kSide, kSide, 3 * kSide, kSide);
        benchmark::DoNotOptimize(f.out.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_Rgb24ToPaletteScreen);

void BM_IndexedToPaletteScreen(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        // Both sides have one byte per pixel, so the two strides are equal.
        DitherIndexTo8(f.tables, f.out.data(), f.indices.data(), 3, 5, kSide, kSide, kSide, kSide);
        benchmark::DoNotOptimize(f.out.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_IndexedToPaletteScreen);

void BM_IndexedThroughMap226(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        LookupMap226(f.tables, f.out.data(), f.indices.data(), 0, 0, kSide, kSide, kSide, kSide);
        benchmark::DoNotOptimize(f.out.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_IndexedThroughMap226);

// 8-bit palette rows on a true-colour screen: expanded, then through gamma.
void BM_IndexedToTrueColour(benchmark::State& state)
{
    Fixture f;
    // Allocated outside the loop, so that only the conversions are timed.
    std::vector<std::uint8_t> staged(4 * kSide * kSide);
    for (auto _ : state) {
        // The second call reads what this one writes, so the order matters; the pair counts as one
        // pass over the pixels.
        ConvIndexToRgbx(f.tables, staged.data(), f.indices.data(), 0, 0, kSide, kSide, kSide, 4 * kSide);
        ConvRgbxToBgrxGamma(f.tables, f.out.data(), staged.data(), kSide, kSide, 4 * kSide, 4 * kSide);
        benchmark::DoNotOptimize(f.out.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_IndexedToTrueColour);

}  // namespace
