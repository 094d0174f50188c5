#pragma once
// The program's one stream of noise bytes: a fixed table of evenly spread
// values read through one running index. Dithering and the painting engine
// draw from the same index, so what one of them gets depends on what the
// other drew before.

#include <array>
#include <cstdint>

constexpr int kNoiseTableSize = 257;

// Every value 0..255 once plus 128 a second time, in a fixed shuffled order.
extern const std::array<std::uint8_t, kNoiseTableSize> NOISE_TABLE;

// The running index, 0..256.
int NoiseIndex();
void NoiseSetIndex(int index);

// Tests: the index back to 0.
void NoiseReset();
