#pragma once
// The smooth and sharpen brushes: each pixel under the dab moves, through the
// random rounding step, toward a target from its 3 x 3 neighbourhood in the
// source buffer (the pixels before this dab), so the result does not depend
// on the order of the pixels and repeated dabs deepen the effect.

#include "paint/ink_set.h"

// Target: the mean of the eight neighbours.
extern const InkCallbackSet SmoothInkGray;
extern const InkCallbackSet SmoothInkColor;
// Target: twice the pixel less the mean of its neighbours, clamped.
extern const InkCallbackSet SharpenInkGray;
extern const InkCallbackSet SharpenInkColor;
