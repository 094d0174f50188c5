#pragma once
// Inks that paint with pixels taken from elsewhere instead of the brush
// colour: the clone inks (clone brush and whiteout) step toward the source
// buffer the engine fills; the stamp inks copy the loaded image sample into
// the dab as a tile; the sample inks keep the pixels sampled under the brush
// and scatter random picks of them over the dab.

#include <cstdint>

#include "paint/ink_set.h"

extern const InkCallbackSet CloneInkGray;
extern const InkCallbackSet CloneInkColor;
// The whole dab rectangle (the mask is not consulted) takes the stamp's
// pixels: with spacing 0 in a phase fixed by the anchor, else one whole copy
// per dab. The stamp holds one byte per pixel (grey set) or the dab's bytes
// per pixel (colour set: three, or four for four-channel images).
extern const InkCallbackSet StampInkGray;
extern const InkCallbackSet StampInkColor;
extern const InkCallbackSet SampleInkGray;
extern const InkCallbackSet SampleInkColor;

// Whether the grey sample set holds a sample; whether the colour set holds
// one of the given bytes per pixel (a sample of another pixel size cannot be
// painted and counts as none).
bool SampleInkGrayTaken();
bool SampleInkColorTaken(int bytesPerPixel);

// Multiplier and increment of the sample inks' pick generator.
constexpr std::uint16_t kSamplePickMultiplier = 9353;
constexpr std::uint16_t kSamplePickIncrement = 4097;

// Frees the samples held, at shut-down and between tests: no samples held,
// generators at 0.
void SourceInksFree();
