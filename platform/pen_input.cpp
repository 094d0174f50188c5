/*
 * Holds the current pressure in one static that nested scopes set and restore.
 */
#include "platform/pen_input.h"

#include <algorithm>

namespace {

int& Current()
{
    static int pressure = kPenNoPressure;
    return pressure;
}

}  // namespace

int PenPressure() { return Current(); }

PenMessageScope::PenMessageScope(int pressure) : previous_(Current())
{
    // Clamped, so -1 becomes 0, not kPenNoPressure.
    Current() = std::clamp(pressure, 0, kPenPressureFull);
}

PenMessageScope::~PenMessageScope() { Current() = previous_; }
