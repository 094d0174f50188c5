/*
 * Turns dialog-unit rectangles into pixel rectangles with fixed ratios of 6/4 across and 13/8
 * down. The stored base unit is separate state that these conversions never read.
 */
#include "platform/dialog_units.h"

#include <algorithm>
#include <cstdint>

namespace {

struct State {
    int baseUnits = kDefaultDialogBaseUnit;
} state;

std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace

int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return 0;
    // The 64-bit product cannot overflow; adding half the divisor to the magnitude rounds ties
    // outward: 7 units across give (42 + 2) / 4 = 11, and -7 give -11.
    const std::int64_t p = std::int64_t{a} * b;
    const std::int64_t half = (c < 0 ? -std::int64_t{c} : std::int64_t{c}) / 2;
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t mag = ((p < 0 ? -p : p) + half) / (c < 0 ? -std::int64_t{c} : std::int64_t{c});
    return static_cast<int>(negative ? -mag : mag);
}

int DialogUnitsToPixelsX(int units) { return MulDivRound(units, kDialogBaseX, 4); }
int DialogUnitsToPixelsY(int units) { return MulDivRound(units, kDialogBaseY, 8); }

Rect16 MapDialogRect(int x, int y, int width, int height)
{
    // Width is converted separately, not as a right edge: x 1, width 1 gives 2 to 4, though 2
    // units alone make 3.
    const std::int64_t left = DialogUnitsToPixelsX(x);
    const std::int64_t top = DialogUnitsToPixelsY(y);
    return Rect16{Clamp16(left), Clamp16(top), Clamp16(left + DialogUnitsToPixelsX(width)),
                  Clamp16(top + DialogUnitsToPixelsY(height))};
}

int GetDialogBaseUnits() { return state.baseUnits; }
void SetDialogBaseUnitsForTests(int units) { state.baseUnits = units; }
