#pragma once
// The variations of a picture: nine versions of one rectangle of an image,
// three columns of increasing sharpness by three rows of tone, laid out on one
// temporary image of the store (the grid image) from which the picker draws
// its cells and which it prints as a sheet; and the chosen variation applied
// to a whole image (or its selection) as one effect.
//
// Column 0 keeps the sharpness, columns 1 and 2 are sharpened by an unsharp
// combine of factor 76 against a blur of radius 4 and 8. Row 2 keeps the
// tone; rows 0 and 1 go through the mild tone curves of levels 3 and 1
// (raising the middle values of light data, lowering those of ink data).
//
// Grid statuses: 0, -7001 out of memory (nothing is left built), -6015 for
// images of fewer than 8 bits or with a palette.

#include <array>
#include <cstdint>
#include <span>

#include "document/image_record.h"
#include "platform/geometry.h"
#include "platform/status.h"
#include "store/tone_curves.h"

constexpr int kVariationColumns = 3;
constexpr int kVariationRows = 3;
constexpr int kVariationCells = kVariationColumns * kVariationRows;

// Cells lie 2 pixels apart, 4 from the left and top edges and 2 from the right
// and bottom edges of the grid image, which is (3 w + 10) x (3 h + 10).
constexpr int kVariationCellGap = 2;
constexpr int kVariationEdge = 4;
constexpr int kVariationFarEdge = 2;

// The unsharp combine's factor a; threshold 0 sharpens every difference.
constexpr int kVariationSharpenFactor = 76;
constexpr int kVariationSharpenThreshold = 0;
// The unsharp mask amount whose factor is kVariationSharpenFactor, for the
// whole-image effect.
constexpr int kVariationUnsharpAmount = 50;
// Blur radius of each column (column 0 is not sharpened).
constexpr std::array<int, kVariationColumns> kVariationBlurRadius = {0, 4, 8};
// Tone level of each row (row 2 keeps the tone) and the curve family.
constexpr std::array<int, kVariationRows> kVariationToneLevel = {3, 1, -1};
constexpr int kVariationToneKind = 8;

// The parameter block of the variation effect and its journal payload:
// column, then row, each 16-bit little-endian.
constexpr std::size_t kVariationBlockBytes = 4;

// The grid image of one source rectangle. Held by the caller; one may exist
// per picker. record describes the grid image as an image of its own (a copy
// of the source's record without selection, floating piece, text objects or
// journal), so that it can be printed.
struct RectListImage {
    ImageRecord record{};
    std::array<Rect16, kVariationCells> cells{};
    Rect16 source{};  // the source rectangle it was built for
    bool built = false;
};

// Cell index of a column and row, and back.
constexpr int VariationCellIndex(int column, int row) { return row * kVariationColumns + column; }
constexpr int VariationColumnOf(int cell) { return cell % kVariationColumns; }
constexpr int VariationRowOf(int cell) { return cell / kVariationColumns; }

// The cell's rectangle on the grid image for a source of width x height.
Rect16 VariationCellRect(int width, int height, int cell);

// The tone table of a row: identity for the row that keeps the tone.
// fourChannel: the image holds ink (32 bits a pixel).
ByteTable VariationToneTable(int row, bool fourChannel);

// Builds the grid image of the source rectangle (clipped to the image) of the
// image's base buffer: every cell a copy of the rectangle, then sharpened by
// its column and toned by its row. A grid already built is freed first.
Status VariationGrid(RectListImage& grid, const ImageRecord& image, const Rect16& source);

// Deletes the grid image; safe on a grid never built.
void VariationGridFree(RectListImage& grid);

// The pixels of one cell, rows top-down, 1, 3 or 4 bytes a pixel as stored.
Status VariationGridCellPixels(const RectListImage& grid, int cell, std::span<std::uint8_t> out);

// Prints the grid image as one page, without a chosen variation: the print
// option record's tone-correction flag, variation column and row code are
// cleared and the word after its leading word set back to 1. 0 when the page
// was printed, -1 otherwise (the print dialog cancelled, the job failed).
Status VariationGridPrint(RectListImage& grid);

// The effect block of a cell.
std::array<std::byte, kVariationBlockBytes> VariationBlock(int column, int row);

// The variation effect on the record's current buffer, inside the undo
// version its caller took (the previous version is the image before it):
// the column's sharpening, then the row's tone, through the selection.
// block: VariationBlock. 1 (refused) for a block out of range.
Status VariationApplyToBuffer(ImageRecord* record, std::uint16_t code, std::span<const std::byte> block);

// Applies the cell's variation to the image as one undoable step recorded in
// its journal; code is the view's display mode, as for the filters. The cell
// that keeps sharpness and tone as they are changes nothing and makes no step.
Status VariationApply(ImageRecord* record, std::uint16_t code, int cell);
