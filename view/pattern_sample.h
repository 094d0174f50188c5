#pragma once
// Pattern samples: blocks of up to 32 x 32 pixels cut from an image, one kept
// for each depth (1, 8, 24, 32), that painting and fills tile as clone,
// texture or pattern sources. A sample remembers the phase at which its
// tiling lines up with the place it was cut from.

#include <cstdint>

#include "platform/memory_block.h"
#include "platform/status.h"

struct ImageBuffer;

constexpr int kSampleMaxSide = 32;
constexpr Status kStatusSampleTooLarge = -7010;

struct PatternSampleView {
    // The movable block of width x height x bytes per pixel, row by row; it
    // stays the sample's own (lock it to read, never free it).
    BlockHandle block = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::int16_t phaseX = 0;
    std::int16_t phaseY = 0;
};

// Cuts the rectangle (left, top, width x height, each side 1..32) of the
// buffer into the sample of its depth, replacing the one held. 0, -7001, or
// the store's status; the rectangle must lie inside the buffer (-1 otherwise).
Status SampleBufferTake(const ImageBuffer& buffer, int left, int top, int width, int height);
// The 32 x 32 sample around (x, y), moved inside the image (smaller images
// give their whole picture).
Status SampleBufferAround(const ImageBuffer& buffer, int x, int y);
// The sample of the buffer's selection bounds; -7010 when a side passes 32.
Status SampleBufferFromSelection(const ImageBuffer& buffer);
// The sample held for a depth; false when none is.
bool SampleBufferGet(int depth, PatternSampleView* out);
// Forgets every sample and frees its block (also at shut-down).
void SampleBufferReset();
