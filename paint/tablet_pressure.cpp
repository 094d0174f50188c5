/*
 * Turns raw pen pressures into one smoothed value that callers read in their own range. Samples
 * enter a ring with a running sum, and their average picks the curve entry kept as the current
 * pressure. The functions share one state object, whose curve is built on first use.
 */
#include "paint/tablet_pressure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kQuarterTurn = 1.570795;
constexpr int kPressureTop = 255;

struct Tablet {
    bool loaded = false;
    bool penSeen = false;
    std::array<std::uint8_t, kTabletCurveEntries> curve{};
    std::array<int, kTabletRingSamples> ring{};
    int sum = 0;
    int count = 0;
    int slot = 0;
    int current = 0;
    bool known = false;
};
Tablet tablet;

void BuildCurve()
{
    for (int i = 0; i < kTabletCurveEntries; ++i) {
        // A rounded quarter sine raises middling pressures: entry 128 becomes 181. Entry 10 comes
        // to 16 and is lifted to 30; entry 20 comes to 31 and is lifted to 40.
        int c = static_cast<int>(std::sin(i * (1.0 / kPressureTop) * kQuarterTurn) * kPressureTop + 0.5);
        if (c < kTabletCurveFloor)
            c = kTabletCurveFloor;
        else if (c < kTabletCurveStep)
            c = kTabletCurveStep;
        tablet.curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c);
    }
}

}  // namespace

int TabletLoad()
{
    if (!tablet.loaded) {
        tablet.loaded = true;
        BuildCurve();
    }
    return tablet.penSeen ? 1 : 0;
}

void TabletUnload()
{
    tablet.penSeen = false;
    tablet.known = false;
    TabletResetAverage();
}

void TabletNotePen()
{
    (void)TabletLoad();
    tablet.penSeen = true;
}

void TabletResetAverage()
{
    // Old ring entries may stay: with the count at zero they are overwritten before they could be
    // subtracted.
    tablet.sum = 0;
    tablet.count = 0;
    tablet.slot = 0;
}

void TabletAddSample(int pressure)
{
    if (pressure < 0) {
        tablet.known = false;
        return;
    }
    if (!tablet.loaded)
        (void)TabletLoad();
    pressure = std::min(pressure, kPressureTop);
    tablet.known = true;
    // Once the ring is full, slot points at the oldest sample, which must leave the sum before it
    // is overwritten.
    if (tablet.count < kTabletRingSamples)
        ++tablet.count;
    else
        tablet.sum -= tablet.ring[static_cast<std::size_t>(tablet.slot)];
    tablet.ring[static_cast<std::size_t>(tablet.slot)] = pressure;
    tablet.sum += pressure;
    tablet.slot = (tablet.slot + 1) % kTabletRingSamples;
    tablet.current = tablet.curve[static_cast<std::size_t>(tablet.sum / tablet.count)];
}

int TabletPressureScaled(int low, int high)
{
    if (!tablet.known)
        return -1;
    return low + tablet.current * (high - low) / kPressureTop;
}

int TabletCurve(int raw)
{
    if (!tablet.loaded)
        (void)TabletLoad();
    return tablet.curve[static_cast<std::size_t>(std::clamp(raw, 0, kPressureTop))];
}

void TabletResetForTests() { tablet = Tablet{}; }
