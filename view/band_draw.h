#pragma once
// Band drawing: the one routine that paints a rectangle of an image view.
// The rectangle is mapped to image pixels through the view's zoom ratio
// num : den (screen pixels to image pixels, 16 : 1 down to 1 : 32), the
// pixels are fetched from the store in bands of 16 screen rows through a
// region buffer or in the store's own blocks, turned into display rows,
// enlarged by replication (with a pixel grid from 8 : 1 on) or reduced by
// decimation or box averaging, and handed to the display converters.
//
// Zoom mapping: screen column (or row) k of the zoomed image shows image
// column k x den / num (integer division) when num = 1, den = 1 or den < num,
// and otherwise (fractional reductions such as 2 : 3) (k x step) >> 8 with
// step = den x 256 / num, the image position advancing by a fixed-point step
// per screen pixel.
//
// A paint can be interrupted by waiting user input between chunks; it then
// answers the part of the rectangle still to draw, which the view draws later.

#include <cstdint>

#include "platform/geometry.h"

struct ViewContext;

constexpr int kBandRows = 16;
constexpr std::uint32_t kZoomBufferBytes = 49152;
// Columns of an enlargement chunk, times num.
constexpr int kZoomChunkColumns = 64;
// Source pixels a box-filtered chunk aims at.
constexpr int kBoxChunkPixels = 4096;
constexpr int kBoxChunkMinColumns = 16;
// From this enlargement on (with den = 1) every image pixel is framed by a grid.
constexpr int kZoomGridFrom = 8;

// Paints the rectangle (window coordinates) of the view. Answers 0 when it is
// done (the rectangle is then set empty; also after a failure, which draws
// what it could), 1 when waiting input interrupted it (the rectangle is then
// what remains, in window coordinates).
int BandDraw(ViewContext* view, Rect16* rect);

// Sets the band-mode flag (1: paints may be interrupted) and answers the
// previous value. Every BandDraw leaves it at 1.
std::int32_t BandModeSwap(std::int32_t value);

// The image column (or row) that zoomed position k (k >= 0) shows at the
// ratio num : den, as the paints map it.
int BandImagePosition(int num, int den, int k);
// Whether the zoomed pixel (x, y) at num : den is part of the pixel grid
// drawn between enlarged image pixels (never the picture's own colour).
bool BandGridPixel(int num, int den, int x, int y);

// Tests: what the last paint did. Bands handed to the converters (window
// top and rows of each), and whether the tile path drew straight from the
// store's blocks.
struct BandTrace {
    int bands = 0;
    int bandTop[64] = {};
    int bandRows[64] = {};
    bool tilePath = false;
    bool boxFilter = false;
    bool cached = false;  // the view's cache served the paint
    bool straightRows = false;  // rows made across the workers from lent tiles
};
const BandTrace& BandLastTrace();

// Tests: back to the state before the first paint (hooks kept).
void BandDrawReset();
