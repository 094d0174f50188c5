#pragma once
// Where the MDI window commands put the child frames: cascade, tile side by
// side or one above another, and the row of minimised frames. Pure geometry
// in MDI-client coordinates, so the rules can be checked without windows.
//
// The rules:
// - Cascade: every frame gets the same size and each caption shows below
//   and right of the one before; the step is the caption plus the frame
//   border. Up to places = positions + 1 frames, where positions = client
//   height / (3 x step), it is one cascade: the frames are the client less
//   one step per position, the frame i-th from the top of the stacking
//   order at (step, step) x (places - 1 - i), the active (top) frame most
//   offset. More frames are cascaded in columns side by side, each column
//   as deep as places allows, their frames the column less its steps: no
//   frame lies on another's caption. When such columns would leave the
//   frames smaller than the minimum size, the count of columns whose frames
//   are the largest that still fit is taken instead (fewer, deeper columns
//   or more, shallower ones); when none fit, the frames take the first
//   columns' size all the same.
// - Tile: the frames are counted into a grid: a = floor(sqrt(n)) lines of
//   n / a cells, the longer run along the longer side of the client (more
//   columns than rows on a wide client, more rows on a tall one); in a
//   square client the form decides (vertical: side by side). The client is
//   cut into equal columns (left to right), each cut into equal rows (top
//   down); the frames left over go one each to the last columns, so the
//   columns' counts differ by at most one. The top frame takes the top-left
//   cell.
// - A new frame goes to the first place of a cascade from the client's
//   top-left at which it covers no caption of the frames shown (no part of
//   one still in sight), at the size it would have alone in the client where
//   there is such a place. Elsewhere too it keeps that size, cut to the room
//   at its place (never sized down for it, so pictures opened together show
//   at one zoom): where it covers no caption at all, else where it leaves
//   the captions in sight, else covering the least of them; see
//   MdiNewFramePlace.
// - Minimised frames are arranged along the bottom from the left, wrapping
//   upward, and the area they take is kept out of cascade and tile.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/geometry.h"

// How tiling splits the client (the MDITILE_ values).
constexpr unsigned MDITILE_VERTICAL = 0x0;
constexpr unsigned MDITILE_HORIZONTAL = 0x1;

// Positions of `count` frames in stacking order, top first. `step` is the
// caption height plus the frame border (at least 1); `minimum` the smallest
// size a frame takes (none when zero).
std::vector<Rect16> MdiCascadeLayout(const Rect16& client, int count, int step, Point16 minimum = {});
std::vector<Rect16> MdiTileLayout(const Rect16& client, int count, unsigned how);

// The size a new frame takes when it has `room` (width, height) from its
// place to the client's bottom-right corner.
using MdiFrameSizer = std::function<Point16(Point16 room)>;
// Where a new frame goes among the frames shown (`shown`, their rectangles
// from the back to the front, each with a caption `step` high along its
// top; the new frame goes in front of them all). The places are tried
// cascade by cascade: each cascade runs from the client's top down and right
// by `step`, the first from the client's left and each next one `step`
// further right; a cascade ends where the room left is less than `minimum`.
// At each place the frame takes the size `size` gives for the room there (at
// least `minimum`, at most the room). Of a caption, only the part still in
// sight counts: the frames in front of its own hide the rest. The answer is
// the first place that is the top of its cascade or follows a frame at the
// place before it and where the frame is as large as it would be alone in
// the client (its size for the whole client's room) and covers no caption
// in sight (a frame that is whole nowhere one step below a cascade's top,
// filling the client's height or width alone, takes that only at the
// client's top-left: it does not start a new cascade beside the others);
// failing that, the frame keeps its size alone, cut to the room
// at its place (`cutToRoom` tells when it is cut): the first such place
// where it covers no caption at all. Failing that (every place covers a
// caption: a client crowded with frames, tiled), the first such place where
// the cut frame covers no caption in sight; then the place covering
// the least of the captions in sight (their area) where the frame is as
// large as alone, then the fewest of them at any size. Never the top-left
// corner of a frame shown while another place is left. `above` are frames
// that lie in front of the new one (a frame placed late, behind others, or
// a minimised one where it comes back, in front): a place where one of them
// covers the new frame's own caption counts as covering a caption.
// `arranged` tells, for each frame shown, whether a Window command laid it
// out (tile, cascade); a frame without an entry was placed as a new one.
// Where every place covers a caption in sight, the captions of the frames
// placed as new ones stay in sight before those of arranged frames: the new
// frame takes, first, the place covering the least of the arranged ones'
// where it is as large as alone, then the first place of a cascade where,
// cut to the room, it covers none of the new ones' (it goes on down the
// cascade of new frames rather than over their captions).
Rect16 MdiNewFramePlace(const Rect16& client, const std::vector<Rect16>& shown, int step, Point16 minimum,
                        const MdiFrameSizer& size, const std::vector<Rect16>& above = {}, bool* cutToRoom = nullptr,
                        const std::vector<bool>& arranged = {});
// Positions of `count` minimised frames of `size` (x: width, y: height) along
// the bottom of the client; `rowsUsed`, when given, answers how many rows
// they take.
std::vector<Rect16> MdiIconLayout(const Rect16& client, int count, Point16 size, int* rowsUsed = nullptr);
