#pragma once
// Exact flips, right-angle turns and transposes of a rectangle of one store
// image into another (or the same) image: bytes are moved, never computed. The
// work goes in blocks of at most 64 x 64 pixels aligned to the source's 64-pixel
// grid: each is read into one buffer, rearranged into a second and written at
// its mirrored place in the destination, cut to a clip rectangle.
//
// Each call holds its own work buffers: one made from inside another's
// progress report leaves the other's alone. The blocks of a row of blocks go
// across the workers of platform/worker_pool.h, in groups whose tiles a lend
// may hold (store/tile_store.h); the progress box is told block by block
// after each group, on the caller's thread, and pumps messages there.

#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

#include <cstdint>

// Flags of TmmFlipRegion. Combinations: 0 copy, 1 upside down, 2 mirrored left
// to right, 3 turned by 180 degrees, 5 a quarter turn counter-clockwise, 6 a
// quarter turn clockwise, 4 transposed (source column c, row r lands at column
// r, row c), 7 transposed about the other diagonal.
constexpr std::uint16_t kTmmFlipRows = 1;      // reverse the row order
constexpr std::uint16_t kTmmFlipColumns = 2;   // reverse the column order
constexpr std::uint16_t kTmmFlipExchange = 4;  // exchange rows and columns

// The side of a block, and so the pixels of each work buffer (side squared).
constexpr int kTmmFlipBlock = 64;
// Bytes a pixel may take: four channels and the mask byte.
constexpr int kTmmFlipMaxPixelBytes = 5;

constexpr Status kTmmFlipBadMask = -19;    // masks that do not fit their planes or each other
constexpr Status kTmmFlipNoBuffers = -15;  // the work buffers cannot be had

// Copies the source rectangle of the source image into the destination, its
// top-left result pixel at destinationPoint, rearranged by flags; only
// destination pixels inside clip are written.
// - Masks are channel masks. Each must contain every channel of the plane its
//   handle names, both must have the same channel count (1..5), and a
//   one-channel mask addresses that channel's own plane. Else -19.
// - The source rectangle is first cut to the source plane (a 1-bit plane is
//   eight pixels a byte wide); an empty one answers 0 at once.
// - After every block the progress box gets a step of progressBase +
//   ((done area x 100 / total area) x progressSpan) >> 8 with a cancel test; its
//   answer (27 when the user cancelled) ends the operation and is returned.
//   The progress box is ended on every path.
// - -15 when the work buffers cannot be had; statuses of the store's reads and
//   writes as they are. Blocks written before a failure stay written.
// Source and destination may be the same image, overlapping: the source area
// is then taken aside into a scratch image first, so that no block is read
// after it was overwritten.
Status TmmFlipRegion(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination, std::uint8_t destinationMask,
                     const Rect16& sourceRect, const Rect16& clip, Point16 destinationPoint, std::uint16_t flags,
                     int progressBase, int progressSpan);

// Cuts a packed block (rows x columns pixels of the mask's pixel size, stored
// at *data) to the clip rectangle in place: rows above the clip are dropped by
// advancing *data, rows below it cut, and each row is compacted when columns
// are dropped at either side. top, left, rows and columns become those of what
// remains. 0, or -8 when nothing remains or the pixel size is not 1..5.
Status TmmClipBlock(std::uint8_t** data, std::uint8_t mask, std::int32_t* top, std::int32_t* left,
                    std::int32_t* rows, std::int32_t* columns, const Rect16& clip);

// Moves n pixels of pixelBytes (1..5) each forwards; the destination may lie
// before the source inside the same row.
void TmmCopyPixels(std::uint8_t* destination, const std::uint8_t* source, int n, int pixelBytes);
