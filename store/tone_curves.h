#pragma once
// Byte curves: the quadratic curve filler that every 256-entry table of the
// pixel engines is drawn with, the tone (dot-gain) curves, and the one
// module-wide tone lookup table that printing, the separation writers and
// dithering apply.

#include "platform/status.h"

#include <array>
#include <cstddef>
#include <cstdint>

using ByteTable = std::array<std::uint8_t, 256>;

// Fills table between index x0 and index x1 along the quadratic curve from
// (x0, table[x0]) through the control point (cx, cy) to (x1, table[x1]), by
// midpoint subdivision; the two end entries must be set by the caller and keep
// their values. Every index strictly between x0 and x1 is written (with
// controls that bend backwards a few entries just outside may be too).
void CurveToTable(ByteTable& table, std::uint8_t x0, std::uint8_t cx, std::uint8_t cy,
                  std::uint8_t x1);

// The module-wide target of the four-argument CurveToTable, for callers that
// draw several segments into one table; null (the start) makes CurveToTable a no-op.
void CurveSetTable(ByteTable* table);
void CurveToTable(std::uint8_t x0, std::uint8_t cx, std::uint8_t cy, std::uint8_t x1);

// The correction percentage of a tone level (0..3, higher levels as 3) for a
// kind of caller (0, 4, 5, 6: separation writers; 1: strong; others: mild).
int ToneLevelPercent(int level, int kind);

// A dot-gain curve: with positive set and a positive percent the middle values
// are lowered (less ink), with positive clear they are raised (lighter data);
// most at 128, not at all at 0 and 255. Percent 0 gives the identity.
void ToneCurveFromPercent(ByteTable& table, int percent, bool positive);

// The identity raised by a hump of percent of full scale over 96..128.
void ToneCurveHump(ByteTable& table, int percent);

// Builds the module tone table for a level and kind (kinds 0, 4, 5 and 6 are
// further bent by a 35 % hump); invert complements every entry. Answers 0.
Status ToneLutBuild(int level, int kind, bool invert, bool positive);

// Replaces each of the n bytes by its tone-table entry; without a table the
// bytes are left as they are.
void ToneLutApply(std::uint8_t* bytes, std::size_t n);

// Drops the table; ToneLutApply does nothing until the next build.
void ToneLutFree();

// The current table, or null when there is none.
const ByteTable* ToneLutTable();

// Tests: no tone table, no curve target.
void ToneCurvesReset();
