#pragma once
// Moving pixels between caller memory and one plane of a store image, by
// rectangle: read, write and fill one channel, read and write whole pixels of a
// channel set (mask byte first), fill with a pixel value, the attached area of
// an image, and one tile locked in place. Every operation works on the current
// plane chosen with TmmSelectPlane, walks the rectangle tile by tile and copies
// a shared page only when it writes to it. 1-bit planes pass to their own back
// end with the same arguments.
//
// Rectangles are top row, left column, rows, columns; top + rows must not pass
// the plane's rows nor left + columns its columns (-8). A caller buffer holds
// the byte of pixel (r, c) at (r * columns + c) * step.

#include "store/tile_store.h"

#include <cstdint>

// Selects the current plane: the handle itself, or -6 (out of range, missing,
// pending free) / -3 (version links disagree).
TmmHandle TmmSelectPlane(TmmHandle plane);
TmmHandle TmmCurrentPlane();

// A copy of what other modules read of a plane's descriptor. A copy, not an
// address: descriptors move whenever an image is created, deleted or versioned.
struct TmmPlaneInfo {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;  // bytes (8 pixels each) for a 1-bit plane
    std::uint8_t channelBits = 0;
    std::uint8_t bitsPerSample = 0;
    std::uint16_t tilesAcross = 0;
    std::uint16_t tileRows = 0;
    std::uint16_t tileWidth = 0;
    std::uint32_t attachedPages = 0;
    TmmHandle older = 0;
    TmmHandle newer = 0;
    TmmHandle ring = 0;
};
Status TmmPlaneDescOf(TmmHandle plane, TmmPlaneInfo* info);

// The tile entry of a plane (a page record, or kTmmEmptyTile | fill byte), or a
// negative status.
std::int64_t TmmTileEntry(TmmHandle plane, int tileIndex);

// 1 when every tile of the plane that the rectangle touches is an empty tile
// of the value (so every pixel there reads as the value, without a page), 0
// when one is not, or -6 / -3 / -8. The current plane is not changed.
Status TmmPlaneIsUniform(TmmHandle plane, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                         std::uint16_t columns, std::uint8_t value);

// One channel of the current plane (the channel of its slot), step 1.
Status TmmReadRect(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                   std::uint16_t columns);
Status TmmWriteRect(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns);
// The same with a caller step (bytes from one pixel's byte to the next).
Status TmmReadRect8(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns, int step);
Status TmmWriteRect8(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                     std::uint16_t columns, int step);

// Every pixel of the rectangle of the current slot's channel becomes value.
// Whole tiles of a single-channel plane become empty tiles, freeing their pages.
Status TmmFillRect(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                   std::uint16_t columns);
Status TmmFillRect8(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns);

// Whole pixels. channelSet = the plane's channel bits (n bytes a pixel) or those
// bits | 0x80 (1 + n bytes, the mask byte first, from plane slot 7); else -6.
Status TmmReadMasked(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                     std::uint16_t columns, std::uint8_t channelSet);
Status TmmWriteMasked(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                      std::uint16_t columns, std::uint8_t channelSet);
Status TmmReadMasked8(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                      std::uint16_t columns, std::uint8_t channelSet);
Status TmmWriteMasked8(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                       std::uint16_t columns, std::uint8_t channelSet);

// Every pixel becomes the value: channel k gets byte k (least significant first).
// channelSet must equal the plane's channel bits (-6 otherwise).
Status TmmFillPixel(std::uint32_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns, std::uint8_t channelSet);
Status TmmFillPixel8(std::uint32_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                     std::uint16_t columns, std::uint8_t channelSet);

// The attached area of the current plane: offset + length must not pass its
// attached pages (-8). A read that cannot load a page answers -3.
Status TmmReadAttached(std::uint8_t* data, std::uint16_t offset, std::uint16_t length);
Status TmmWriteAttached(const std::uint8_t* data, std::uint16_t offset, std::uint16_t length);
Status TmmFillAttached(std::uint8_t value, std::uint16_t offset, std::uint16_t length);

// The first byte of the tile holding (row, column) of the current plane, locked
// in place until TmmUnlockTile (one tile at a time); null on any failure. A
// tile read while empty is a scratch copy of its fill byte.
std::uint8_t* TmmLockTile(std::uint16_t row, std::uint16_t column, bool forWriting);
void TmmUnlockTile();
