#pragma once
// Pen pressure for the brushes that fade with pressure. The views feed each
// pen sample's pressure (0..255, as the platform reports it) here; it is
// smoothed over the last eight samples, mapped through a fixed curve that
// keeps a light touch visible, and answered in the range the stroke engine
// asks for. A mouse move feeds "no pressure", after which nothing is known
// until the pen reports again.

#include <cstdint>

constexpr int kTabletRingSamples = 8;
constexpr int kTabletCurveEntries = 256;
// The curve's floor and the step above it, so the lightest touch still paints.
constexpr int kTabletCurveFloor = 30;
constexpr int kTabletCurveStep = 40;

// Builds the pressure curve on the first call; answers non-zero when a pen
// has been seen, as every later call does.
int TabletLoad();
// Shut-down: forgets the pen and the samples.
void TabletUnload();
// The platform saw a pen: later loads answer present.
void TabletNotePen();
// Empties the smoothing ring.
void TabletResetAverage();
// A pen sample 0..255; a negative one means "no pressure known" (the mouse).
void TabletAddSample(int pressure);
// low + current x (high - low) / 255 while a pressure is known, else -1.
int TabletPressureScaled(int low, int high);
// The curve's entry for a raw pressure (0..255).
int TabletCurve(int raw);

// Tests: nothing loaded, no samples, no pen.
void TabletResetForTests();
