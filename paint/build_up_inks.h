#pragma once
// Inks that build their effect up dab over dab through the random rounding
// step, so light mask weights still change pixels on average: the airbrush
// and spray can, the highlight ink, the lighten brush and the darken brush.
// The colour forms of lighten and darken work on hue, saturation and
// brightness bytes (the engine converts the region).

#include "paint/ink_set.h"

extern const InkCallbackSet AirbrushInkGray;
extern const InkCallbackSet AirbrushInkColor;
// Steps one byte per pixel toward K0.
extern const InkCallbackSet HighlightInk;
// Steps every channel of a colour pixel toward the colour.
extern const InkCallbackSet HighlightInkColor;
extern const InkCallbackSet LightenInkGray;
extern const InkCallbackSet LightenInkColor;
extern const InkCallbackSet DarkenInkGray;
extern const InkCallbackSet DarkenInkColor;

// Lighten washes a full-brightness colour out no further than this saturation.
constexpr int kLightenSaturationFloor = 25;
// Darken saturates colours above this saturation before darkening them.
constexpr int kDarkenSaturationGrey = 64;
