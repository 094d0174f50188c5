#pragma once
// Where the MDI window commands put the child frames: cascade, tile side by
// side or one above another, and the row of minimised frames. Pure geometry
// in MDI-client coordinates, so the rules can be checked without windows.
//
// The rules are the classic MDI client's:
// - Cascade: every frame gets the same size, the client less one step per
//   stagger position; there are places = min(count, positions + 1), where
//   positions = client height / (3 x step), and the frame i-th from the top
//   of the stacking order sits at (step, step) x (places - 1 - i mod places).
//   The step is the caption plus the frame border, so each caption shows
//   below the one before. The active (top) frame takes the last place, the
//   most offset, still on top; with more frames than places the ones that
//   wrap round lie wholly under the frames above them and hide no caption.
// - Tile: rows = floor(sqrt(n)), columns = n / rows (exchanged for the
//   horizontal form); the client is cut into equal columns (left to right),
//   each cut into equal rows (top down); the last column takes the frames
//   left over, so it may hold more rows. The top frame takes the top-left cell.
//   Vertical tiling with two frames puts them side by side, horizontal
//   tiling one above the other.
// - Minimised frames are arranged along the bottom from the left, wrapping
//   upward, and the area they take is kept out of cascade and tile.

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

// How tiling splits the client (the MDITILE_ values).
constexpr unsigned MDITILE_VERTICAL = 0x0;
constexpr unsigned MDITILE_HORIZONTAL = 0x1;

// Positions of `count` frames in stacking order, top first. `step` is the
// caption height plus the frame border (at least 1).
std::vector<Rect16> MdiCascadeLayout(const Rect16& client, int count, int step);
std::vector<Rect16> MdiTileLayout(const Rect16& client, int count, unsigned how);
// Positions of `count` minimised frames of `size` (x: width, y: height) along
// the bottom of the client; `rowsUsed`, when given, answers how many rows
// they take.
std::vector<Rect16> MdiIconLayout(const Rect16& client, int count, Point16 size, int* rowsUsed = nullptr);
