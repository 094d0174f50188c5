#pragma once
// The paint-effect brush: wherever the dab mask is not 0 the pixels are
// replaced by one of eleven image effects, chosen by the effect mode (set by
// the paint-tool options and by stroke replay; it takes effect at the next
// brush set-up). The source buffer holds the image from before the stroke, so
// most effects do not compound over repeated dabs. The mask weight does not
// grade the effects.

#include <cstdint>

#include "paint/ink_set.h"

enum EffectMode : int {
    kBrushEffectLighten = 0,  // one level up per dab
    kBrushEffectDarken = 1,   // one level down per dab
    kBrushEffectTint = 2,     // hue and saturation of the brush colour
    kBrushEffectFold = 3,     // tones folded around the middle
    kBrushEffectBlur = 4,     // separable blur of radius 3
    kBrushEffectSharpen = 5,
    kBrushEffectEmboss = 6,
    kBrushEffectOutline = 7,
    kBrushEffectMosaic = 8,
    kBrushEffectNoise = 9,
    kBrushEffectShift = 10,  // detail moves up and left a pixel per dab
    kBrushEffectModes = 11,
};

extern const InkCallbackSet EffectInkGray;
extern const InkCallbackSet EffectInkColor;

void EffectBrushSetMode(int mode);
int EffectBrushMode();

// Blur weights of distance 1..3 and of the centre, and their divisor.
constexpr int kEffectBlurRadius = 3;
constexpr int kEffectBlurCentre = 64;
constexpr int kEffectBlurDivisor = 190;
// Edges stronger than this turn dark in the outline effect.
constexpr int kEffectOutlineThreshold = 800;
constexpr int kEffectSharpenAmount = 76;
constexpr std::uint16_t kEffectNoiseSeed = 131;

// Tests: mode 0, noise generator and last mosaic centre as at start, no tables.
void EffectBrushResetForTests();
