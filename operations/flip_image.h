#pragma once
// Flipping the current plane of an image upside down or left to right: the
// pixels of the plane's selection bounds (the whole plane without a
// selection) trade places with their mirror images, exactly, byte for byte.
// The effect layer calls it inside its undo version.

#include <cstdint>

#include "platform/status.h"

struct ImageRecord;

// Direction codes as the effect layer passes them.
constexpr int kFlipDirectionVertical = 1;
constexpr int kFlipDirectionHorizontal = 2;

// 0, or the store's status; a direction other than the two does nothing.
Status FlipImage(ImageRecord* image, std::uint16_t code, int direction, std::uint32_t colour);
