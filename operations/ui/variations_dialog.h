#pragma once
// The variation picker: on the left the whole image with a square frame the
// user drags over the part to compare, on the right that part in nine
// variations (three columns of sharpness by three rows of tone) and the name
// of the chosen one under them. A click chooses a cell; OK (or a double
// click) applies the chosen variation to the image as one undoable step
// recorded in its journal; Print keeps the choice in the print options and
// prints the image; Print Sheet prints the nine variations on one page;
// Cancel changes nothing.

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/geometry.h"
#include "platform/resource_table.h"
#include "platform/status.h"

struct ImageRecord;

constexpr std::int16_t kVariationsTemplate = rid::dlg::kVariations;

// Items of the picker's template.
constexpr int kVariationsPrintSheet = 16899;
constexpr int kVariationsGrid = 16900;
constexpr int kVariationsPreview = 16901;
constexpr int kVariationsPrint = 16902;
constexpr int kVariationsLabel = 16905;

// Runs the picker modally on the image; code is the view's display mode, as
// the filters take it. The cell chosen first is the one the print options
// keep. The nine variations are built before the picker opens: when that
// fails the failure is shown and answered and nothing opens. 0 otherwise.
Status VariationsRun(ImageRecord* image, std::uint16_t code);

// For the program's tests: the open picker (0 none), its chosen cell
// (1-based), the frame and the preview area in client coordinates, the image
// pixels under the frame, a cell's top-left, how many times the nine
// variations were built, and the colour (0xRRGGBB) of a cell's picture as
// last drawn (-1 outside it).
DialogHandle VariationsHandle();
int VariationsCurrentCell();
Rect16 VariationsFrame();
Rect16 VariationsPreviewArea();
Rect16 VariationsSource();
Point16 VariationsCellOrigin(int cell);
int VariationsGridBuilds();
std::int32_t VariationsCellPixel(int cell, int x, int y);
