#pragma once
// Rotation and scaling of a rectangle of one store image into another: free
// rotation, image and selection resizing, scaled copies and thumbnails all
// come here. The result is made output block by output block (at most 64 x 64
// destination pixels): the source area a block needs is read into a work
// buffer (shrunk first by a whole factor when the reduction is strong), every
// destination pixel is sampled on a grid of eighths of a pixel, nearest or
// weighted, and the block goes back through a region buffer. With a band
// callback the destination is a band image of a few dozen rows that stands
// for successive rows of the result, handed over as each band is complete.
//
// Positions are computed in 32 and 64 bits, so every image the store can hold
// (up to 32767 pixels a side) rotates and scales; the results inside the old
// 16-bit range are the same.
//
// Each rotation keeps its buffer, blocks and the options it was given to
// itself: one started from inside another's progress report leaves the
// other's alone. The interpolation and the options for the next rotation are
// the module's. Progress reporting pumps messages.

#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

#include <cstdint>

// Scale factors are in 1/256; angles in tenths of a degree.
constexpr std::int32_t kPixScaleOne = 256;

// Interpolation modes: nearest, or weighted (every other value).
constexpr int kPixNearest = 1;
constexpr int kPixWeighted = 2;

// The side a block starts with before it is halved to fit the buffers.
constexpr int kPixRotateBlock = 64;
// Buffer budgets of one block: output bytes at most, work bytes below.
constexpr std::int32_t kPixRotateOutputBytes = 16384;
constexpr std::int32_t kPixRotateWorkBytes = 32768;
// A block of one pixel whose source area passes the work budget (a strong
// reduction) may have a work buffer up to this: reductions to a 96-pixel
// preview of any picture the store holds fit; stronger ones answer -11.
constexpr std::int32_t kPixRotateWorkLimit = 8 << 20;

// Edge flags: output pixels that mapped outside the source.
constexpr int kPixEdgeLeft = 1;
constexpr int kPixEdgeAbove = 2;
constexpr int kPixEdgeRight = 4;
constexpr int kPixEdgeBelow = 8;

// Bad arguments: masks that do not fit their planes or each other, a scale of
// 0 or less, or (bounds only) a result too large for a rectangle.
constexpr Status kPixRotateBadArguments = -19;
constexpr Status kPixRotateNoBuffers = -11;   // no buffers for any block down to 1 x 1, within the limits
constexpr Status kPixRotateBandOverrun = -16;  // a block row with no rows inside the band

// Fills the work buffer with rows x columns source pixels from (top, left),
// packed; answers 0 or a status. After the last block of a rotation that
// succeeded it is called once more with 0 for top, left, rows and columns.
using TmmSourceCallback = Status (*)(TmmHandle source, std::uint8_t* work, std::int32_t top, std::int32_t left,
                                     std::int32_t rows, std::int32_t columns);
// The band image holds bandRows complete rows standing for result rows
// bandStart onward; a non-zero answer ends the rotation with that value.
// Called once more with (destination, 0, 0) at the end of every rotation.
using TmmBandCallback = int (*)(TmmHandle destination, std::int32_t bandStart, std::int32_t bandRows);

// Resamples sourceRect of the source into the destination under a rotation by
// angle about the centres and the scales xScale, yScale (256 = 1:1).
// - Masks are channel masks of the same channel count (1..5); each holds every
//   channel of the plane its handle names; a one-channel mask addresses that
//   channel's own plane. Else -19.
// - regionMode (0 or 128: blend through the destination's mask) goes into the
//   mode of the region buffer that writes the result.
// - The result is centred on (centreX, centreY), in eighths of a destination
//   pixel; only destination pixels inside clip are written. Pixels that map
//   outside the source keep what the destination held (with a band callback,
//   what the region buffer held); at angle 0 the border rows and columns that
//   had such pixels are then copied from their inner neighbours.
// - boundsOnly: nothing is drawn; *outputRect gets where the result would
//   land. Otherwise *outputRect gets the rectangle processed (the result grown
//   by 2 on every side, cut to clip).
// - reportProgress: before each block, a progress step with a cancel test of
//   progressBase + (percent done x progressSpan) >> 8; its answer (27 when the
//   user cancelled) ends the rotation and is returned.
// Answers 0, -19, -11, -16, a store status or a callback's status. Blocks
// written before a failure stay written; the options are reset in every case.
Status TmmRotateRegion(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination,
                       std::uint8_t destinationMask, std::uint8_t regionMode, const Rect16& sourceRect,
                       Rect16* outputRect, const Rect16& clip, std::int32_t centreX, std::int32_t centreY,
                       std::int32_t xScale, std::int32_t yScale, std::int16_t angle, bool boundsOnly,
                       int progressBase, int progressSpan, bool reportProgress);

// Scales sourceRect of the source onto exactly destinationRect of the
// destination, each side by the ratio of the two sizes: a scale in 1/256
// cannot say "1200 pixels into 800", and the rounded one leaves the result's
// edges to sample beyond the source. Every destination pixel of the rectangle
// (cut to clip) takes the source's own pixels, nearest or weighted as
// TmmRotateRegion samples; nothing outside it is written.
// - phase: where in each destination pixel its sample is taken, in eighths
//   from its top-left corner (0..7): 0 copies pixel for pixel at 1:1, 4
//   samples at the pixel's middle (the transforms' centres, 8 x centre - 4).
// - Masks, regionMode, the options for the next rotation (band and source
//   callbacks), progress and *outputRect (the rectangle processed) as for
//   TmmRotateRegion; the edge flags stay 0.
// Answers as TmmRotateRegion; -19 also for an empty rectangle or a phase
// outside 0..7.
Status TmmScaleRegion(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination,
                      std::uint8_t destinationMask, std::uint8_t regionMode, const Rect16& sourceRect,
                      const Rect16& destinationRect, int phase, Rect16* outputRect, const Rect16& clip,
                      int progressBase, int progressSpan, bool reportProgress);

// 1 nearest, anything else weighted. Kept across rotations (initially 2).
void TmmSetInterpolation(int mode);
int TmmGetInterpolation();

// Options for the next rotation only. The pixel size has no effect; a band
// callback starts its bands at result row 0.
void TmmSetRotateOptions(int pixelSize, TmmSourceCallback sourceCallback, TmmBandCallback bandCallback);

// Sine and cosine of the angle into the rotation's state.
void TmmComputeSinCos(std::int16_t angle);

// Edge flags of the last rotation (kPixEdge...).
int TmmRotateEdgeFlags();

// Back to the state before the first rotation (tests).
void TmmRotateReset();
