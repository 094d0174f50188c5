#pragma once
// Flipping an image upside down or left to right, exactly, byte for byte.
// Without a selection the whole plane flips. A selection is lifted (the
// colour fills the place it leaves) and comes back mirrored over the same
// rectangle as a floating piece whose mask is the mirrored selection, so
// nothing outside the selection moves. A floating piece flips with its mask.
// The effect layer calls it inside its undo version.

#include <cstdint>

#include "platform/status.h"

struct ImageRecord;

// Direction codes as the effect layer passes them.
constexpr int kFlipDirectionVertical = 1;
constexpr int kFlipDirectionHorizontal = 2;

// 0, or the store's status (27 cancelled, -7001 no memory for the piece); a
// direction other than the two does nothing.
Status FlipImage(ImageRecord* image, std::uint16_t code, int direction, std::uint32_t colour);
