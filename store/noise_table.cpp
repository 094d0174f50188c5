#include "store/noise_table.h"

namespace {

// A shuffle of 0..255 (and 128 once more) by a fixed linear congruential
// sequence, made at compile time so the table is the same in every build.
constexpr std::array<std::uint8_t, kNoiseTableSize> MakeNoiseTable()
{
    std::array<std::uint8_t, kNoiseTableSize> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(i);
    t[256] = 128;
    std::uint32_t seed = 0x2545F491u;
    for (int i = kNoiseTableSize - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        const int j = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(i + 1));
        const std::uint8_t v = t[i];
        t[i] = t[j];
        t[j] = v;
    }
    return t;
}

struct NoiseState {
    int index = 0;
};

NoiseState state;

}  // namespace

const std::array<std::uint8_t, kNoiseTableSize> NOISE_TABLE = MakeNoiseTable();

int NoiseIndex() { return state.index; }

void NoiseSetIndex(int index)
{
    index %= kNoiseTableSize;
    state.index = index < 0 ? index + kNoiseTableSize : index;
}

void NoiseReset() { state = NoiseState{}; }
