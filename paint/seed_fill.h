#pragma once
// A 4-connected scan-line seed fill over a one-byte-per-pixel work plane that
// the caller reaches row by row. Every pixel reachable from the seed whose
// byte has any of the test bits set takes the fill value, within a bounding
// rectangle; the rows and spans the fill visited are accumulated for the
// caller. The image operations run it on work planes of their own.

#include <cstdint>
#include <functional>

#include "platform/geometry.h"
#include "platform/status.h"

// The row's bytes, indexed by x.
using SeedFillRowFn = std::function<std::uint8_t*(std::int32_t row)>;
// Asked once per segment taken; non-zero stops the fill.
using SeedFillAbortFn = std::function<std::int16_t()>;

// Fills from the seed within rect (right and bottom excluded). The fill value
// must have none of the test bits, else filled pixels stay fillable. 0 when
// the fill ran to the end or the seed lies outside rect (then nothing is done
// and the bounds are not touched); -7001 when its stack cannot be had or the
// abort test stopped it (pixels already filled stay filled). The stack of
// pending segments grows as the shape needs, so no segment is ever dropped.
Status SeedFillRun(const SeedFillRowFn& row, const SeedFillAbortFn& abort, Point16 seed, const Rect16& rect,
                   std::uint8_t testBits, std::uint8_t fillValue);

// The rectangle the last fill visited (right and bottom excluded after a
// fill): it covers every filled pixel and grows by the segments scanned, so
// it can reach a row above and below the filled pixels and a span beside
// them.
void SeedFillBounds(Rect16* bounds);

// Segments the stack holds before it first grows.
constexpr int kSeedFillInitialSegments = 1000;

// Tests: the deepest the stack went in the last fill.
int SeedFillDeepestStack();
