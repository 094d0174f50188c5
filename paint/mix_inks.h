#pragma once
// The mix inks of the painting brushes in blend modes 3..5 and of the
// contrast brush: 3 smudges (drags the previous dab's pixels along), 4 swaps
// pixels at random within the tip, 5 maps the pixels under the dab through a
// contrast table. Any other blend mode paints nothing. The first dab of a
// stroke only takes its work block (the dab copy or the table).

#include "paint/ink_set.h"

constexpr std::int16_t kBlendSmudge = 3;
constexpr std::int16_t kBlendPixelSwap = 4;
constexpr std::int16_t kBlendToneTable = 5;

// One-byte pixels (the contrast brush below 24 bits).
extern const InkCallbackSet MixInkGray;
// Three, or four, bytes per pixel.
extern const InkCallbackSet MixInkColor;

// The contrast table of the tone mode: contrast -32..32, 0 the identity.
void MixToneTable(std::uint8_t table[256], int contrast);
