#pragma once
// The skew of a photograph's edges, for straightening: from the leftmost and
// the rightmost content column of every image row, the steps by which an
// edge moves are collected and grouped by how many rows they cover, and the
// slope (rows per column) of the most common steps is answered when they
// agree with each other; the left and right edges must then agree too.

#include <cstdint>
#include <span>

// A row without content.
constexpr std::int16_t kEdgeNoContent = 32767;

// The slope of one edge (rows per column, signed), or 0 when the edge gives
// no agreed slope. edge holds one column per image row; width is the
// image's, whose first and last columns are its borders.
double EdgeSlope(std::span<const std::int16_t> edge, int width);

// The slope of the left edge when both edges have one, with the same sign,
// and the smaller over the larger is above 0.75; else 0.
double EdgeSlopeCheck(std::span<const std::int16_t> left, std::span<const std::int16_t> right, int width);
// The same test on two slopes already measured.
double EdgeSlopesAgree(double left, double right);

// The rotation in tenths of a degree that straightens a slope (0: none).
int StraightenAngleTenths(double slope);
