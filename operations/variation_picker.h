#pragma once
// The geometry and the choices of the variation picker: the picture of the
// whole image fitted into its preview square, the square frame over it that
// names the part the nine variations show, the 3 x 3 cells of the grid, and
// the chosen cell as the print option record keeps it.
//
// All rectangles are in the picker's client coordinates unless they are
// named source rectangles, which are in image pixels.

#include <array>
#include <cstdint>

#include "core/print_options.h"
#include "operations/variations.h"
#include "platform/geometry.h"

// The preview square and the most image pixels the frame covers.
constexpr int kVariationsPreviewSide = 128;
// The preview item before the first run.
constexpr Rect16 kVariationsFirstPreviewItem{234, 0, 362, 128};
// An image that claims no resolution is framed as if it had this one.
constexpr int kVariationsFallbackResolution = 72;
// Cells of the grid: 64 x 64 pixels, 68 from one to the next.
constexpr int kVariationsCellSide = 64;
constexpr int kVariationsCellStride = 68;

// The print record's row codes of rows 0, 1 and 2.
constexpr std::array<std::int16_t, kVariationRows> kVariationRowCodes = {3, 1, 0};

// The item's rectangle reduced to a centred square of at most 128 pixels a side.
Rect16 VariationsPreviewItem(const Rect16& item);

struct VariationsFrameLayout {
    Rect16 area;   // the image fitted into the preview item
    Rect16 frame;  // one inch of the image (at most 128 image pixels), centred
};
// Lays the image of width x height at resolution (dots per inch) out in the
// preview item.
VariationsFrameLayout VariationsLayout(int width, int height, int resolution, const Rect16& item);

// The image pixels under the frame.
Rect16 VariationsSourceRect(const Rect16& frame, const Rect16& area, int width, int height);

// The frame for a drag: the unclamped base frame pushed back inside the area
// (down, right, up, left, in that order).
Rect16 VariationsClampFrame(const Rect16& base, const Rect16& area);

// The top-left corners of the nine cells, row by row, centred in the grid item.
std::array<Point16, kVariationCells> VariationsPlaceCells(const Rect16& gridItem);

// The 1-based cell whose 64 x 64 box holds the point, or -1.
int VariationsHitTest(const std::array<Point16, kVariationCells>& cells, Point16 point);

// The 1-based cell the print record names.
int VariationsStartCell(const PrintOptionRecord& record);

// Stores a 1-based cell in the print record and turns tone correction on.
void VariationsStoreChoice(PrintOptionRecord& record, int cell);
