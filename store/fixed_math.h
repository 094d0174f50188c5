#pragma once
// Integer geometry for the drawing tools and image operations: sine and
// cosine in 1/65536 over angles in tenths of a degree, the angle of a vector,
// integer square root and distance, and the crossing of two segments.
//
// Screen coordinates have y downwards, so FixedSinCos answers the sine of the
// negated angle: a positive angle turns the same way on screen as on paper.

#include <cstdint>

// One in this fixed-point scale.
constexpr std::int32_t kFixedOne = 65536;
// Tenths of a degree in a full turn.
constexpr std::int32_t kTenthsPerTurn = 3600;

// 65536 x cos(angle) when cosine is set, else 65536 x sin(-angle); angle in
// tenths of a degree; result in -65536..65536.
std::int32_t FixedSinCos(std::int16_t angle, bool cosine);

// The angle of (x, y) from the positive x axis towards the positive y axis in
// units of which fullTurn make a turn, in 0 .. fullTurn - 1; 0 for (0, 0).
std::int16_t FixedAtan2(std::int16_t x, std::int16_t y, std::int16_t fullTurn);

// floor(sqrt(value << shift)), the shifted value taken as unsigned 32-bit.
std::uint16_t FixedSqrt(std::uint32_t value, int shift);

// Number of significant bits of |value|: 0 for 0, 1 for 1, 31 for 2^30.
int HighBitIndex(std::int32_t value);

// FixedSqrt(dx * dx + dy * dy, shift) with dx = x2 - x1 and dy = y2 - y1 as 16-bit values.
std::uint16_t FixedDistance(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, int shift);

// Where the segment (x1, y1)-(x2, y2) crosses (x3, y3)-(x4, y4): -1 when they
// do not cross, 0 when the lines are parallel, 1 with the crossing point
// (rounded to the nearest) in *x and *y.
int SegmentsIntersect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t x3,
                      std::int16_t y3, std::int16_t x4, std::int16_t y4, std::int16_t* x, std::int16_t* y);
