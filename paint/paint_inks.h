#pragma once
// The inks of the painting brushes in their plain blend modes: a blend toward
// the brush colour (one byte or colour pixels), burn and add; and colorize,
// which gives every painted pixel the brush's chroma at the pixel's own luma;
// and the colour eraser, which turns pixels near the foreground colour into
// the background colour.
// Each works the same on the first dab and on every later one; only colorize
// keeps state (its colour table, from prepare to release).

#include "paint/ink_set.h"

extern const InkCallbackSet PaintInkGray;
extern const InkCallbackSet PaintInkColor;
extern const InkCallbackSet PaintInkBurn;
extern const InkCallbackSet PaintInkAdd;
// Pixels in luma and chroma; the colour bytes K1, K2 are the brush's chroma.
extern const InkCallbackSet ColorizeInk;
// Bytes of the colorize table: (luma, chroma 1, chroma 2) for every luma.
constexpr int kColorizeTableBytes = 768;

// Pixels within the tolerance of the foreground colour in every channel take
// the background colour (the option record's colours and tolerance).
extern const InkCallbackSet ColorEraserInkGray;
extern const InkCallbackSet ColorEraserInkColor;
// Where the option record keeps the colour eraser's tolerance.
constexpr int kColorEraserToleranceShift = 11;
constexpr std::uint32_t kColorEraserToleranceMask = 0xFF;
