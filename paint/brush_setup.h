#pragma once
// Brush set-up: everything a stroke needs that depends on the brush and the
// tool but not on the stroke. The tip mask scaled by strength, sixteen fade
// levels of it for pressure, and the ink set of the tool kind and image depth
// with its prepare run. The per-dab tip operations of the stroke engine
// (choosing a fade level, restoring and texturing the tip) are here too.

#include <cstdint>

#include "paint/brush_params.h"
#include "paint/ink_set.h"
#include "paint/tool_manager.h"
#include "platform/status.h"

constexpr int kBrushTipBytes = kLargestBrushSide * kLargestBrushSide;
constexpr int kBrushFadeLevels = 16;
// Each fade level keeps (256 - 12 k) / 256 of the tip.
constexpr int kBrushFadeStep = 12;

// Prepares brush for kind at a depth (below 24 bits: the one-byte inks). The
// image type is accepted and not used. Sizes outside 1..64 are brought inside
// first. 0, or -7001 when the buffers cannot be had. The brush becomes the
// stroke engine's current brush: its tip points at the tip buffer.
Status BrushSetup(BrushParams* brush, std::int16_t kind, std::int16_t bitsPerPixel, std::int16_t imageType);

// The brush, kind, set and ink flags of the last set-up.
BrushParams* BrushCurrent();
std::int16_t BrushInkKind();
const InkCallbackSet& BrushInstalledInk();
std::uint16_t BrushInkFlags();

// Fade level for a pressure 0..100: (1550 - 15 p) / 100, 100 giving 0.
int FadeLevelIndexForPressure(int pressure);
const std::uint8_t* FadeLevelForPressure(int pressure);
const std::uint8_t* FadeLevel(int level);
// The tip buffer the current brush paints with.
std::uint8_t* BrushTipBuffer();
// Fade level 0 back into the tip buffer (width x height bytes).
void TipRestore();
// Writes the tip from a source mask for the dab centred at (x, y): sparse
// spray, noise grain or paper grain by the brush flags.
void TipTexture(const std::uint8_t* source, int x, int y);

// The grain paper grain is taken from (grey bytes, width x height, not owned);
// without one the paper is flat 0.
void BrushSetPaperTexture(const std::uint8_t* pixels, int width, int height);

// Shut-down: frees the tip buffer and the fade levels, and releases the
// installed ink set.
void BrushBuffersFree();
// Tests: buffers freed, caches and installed set forgotten, tip builds counted from 0.
void BrushSetupResetForTests();
int BrushTipBuildCount();
