#pragma once
// The inks of the painting brushes in their plain blend modes: a blend toward
// the brush colour (one byte or colour pixels), burn and add. Each works the
// same on the first dab and on every later one, and keeps no state.

#include "paint/ink_set.h"

extern const InkCallbackSet PaintInkGray;
extern const InkCallbackSet PaintInkColor;
extern const InkCallbackSet PaintInkBurn;
extern const InkCallbackSet PaintInkAdd;
