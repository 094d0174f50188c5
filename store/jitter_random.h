#pragma once
// The 16-bit pseudo-random generator of brush jitter.

#include <cstdint>

// Advances the generator (state × 9353 + 4097, modulo 65536) and answers the new state.
std::uint16_t Random16();

// Tests: the generator back to its start state.
void JitterRandomReset();
