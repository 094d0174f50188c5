#pragma once
// Small shared routines: the 16-bit pseudo-random generator of brush jitter
// and the outline point list of the shape rasterisers.

#include "platform/geometry.h"

#include <cstdint>
#include <span>

// Most points an outline may hold; further points are dropped.
constexpr std::uint16_t kPointListMax = 16000;

// Advances the generator (state × 9353 + 4097, modulo 65536) and answers the new state.
std::uint16_t Random16();

// Appends point to the outline held in points with count entries; on an empty
// list the start point goes in first. At kPointListMax points (or when the
// buffer is full) the call does nothing.
void PointListAppend(std::span<Point16> points, std::uint16_t& count, Point16 start, Point16 point);

// The per-point callback of the rasterisers where no per-point action is wanted.
void NullPointCallback();

// Tests: the generator back to its start state.
void SmallRoutinesReset();
