#pragma once
// Display row preparation: image pixels read from the store (through a region
// buffer, or block by block) and brought into one of the two display formats
// that the zoom and the converters take:
//   - grey-and-flag bytes: the grey shifted right by one in bits 0..6, bit 7
//     set for a pixel outside the selection while the tint is on;
//   - four-byte pixels: selection byte (0 outside), red, green, blue.
// On the way the selection is shown as a tint, the mask or one channel is
// shown alone (ink channels of a CMYK image inverted), indexed images are
// expanded through their palette, CMYK goes to RGB through the separation,
// the floating piece is composited, an adjustment preview runs its tone
// tables, and print preview sends colours through CMYK and back.
//
// One paint at a time: DisplayRowsPrepare, DisplayRowsRead for every chunk or
// store block, DisplayRowsRelease.

#include <cstdint>

#include "platform/memory_block.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/region_buffers.h"

struct ViewContext;
struct ImageRecord;
struct ImageBuffer;

// Display mode word of a view.
constexpr std::uint16_t kModeLowByte = 0x00FF;
constexpr std::uint16_t kModeGrey = 129;   // one channel with the mask
constexpr std::uint16_t kModeRgb = 135;    // RGB with the mask
constexpr std::uint16_t kModeCmyk = 143;   // CMYK with the mask
constexpr std::uint16_t kModeMask = 128;   // the mask alone
constexpr std::uint16_t kModeBitOverlay = 0x200;
constexpr std::uint16_t kModeBitBoxFilter = 0x1000;
constexpr std::uint16_t kModeBitPrintPreview = 0x8000;

// Region buffer request and the work block of the block path.
constexpr std::uint32_t kDisplayRegionBytes = 16384;
constexpr std::uint32_t kDisplayWorkBytes = 32768;

// What DisplayRowsPrepare decided for one paint.
struct DisplayPrep {
    TmmRegionDesc* region = nullptr;  // the region buffer when useRegion
    bool useRegion = false;
    bool needsConversion = false;
    int outputDepth = 8;           // 8, 32, or 24 for rows shown as the store holds them
    std::uint8_t channelCode = 0;  // channel mask asked of the store
    std::uint8_t regionMode = 1;   // 1, or 4 for a 32-bit image
    bool expandIndexed = false;    // an indexed image shown as RGB
    bool indexRows = false;        // an indexed image shown as palette indices
    bool tintOn = false;
    int displayMode = 0;           // the low byte after the overlay reading
};

// Decides the display format for the view's image and borrows what reading
// needs (the region buffer or the work block). forceRegion reads through a
// region buffer even where store blocks would do (the box filter needs rows
// that do not end at block edges). 0, -7001, or the floating-piece set-up's
// status (after the region was returned).
Status DisplayRowsPrepare(ViewContext* view, DisplayPrep* prep, bool forceRegion = false);

// Reads and converts the image rectangle. Region path (prep->useRegion): the
// pixels come from the store into the region buffer. Block path: blockData
// holds the rectangle's pixels in the prepared channel code, blockStride bytes
// a row. Answers the converted rows, rect width x (outputDepth / 8) bytes a
// row, or null when the read failed.
const std::uint8_t* DisplayRowsRead(ViewContext* view, DisplayPrep* prep, const Rect16& rect,
                                    const std::uint8_t* blockData = nullptr, int blockStride = 0);

// Returns the region buffer or the work block; ends the floating-piece
// compositing when it was begun.
void DisplayRowsRelease(ViewContext* view, DisplayPrep* prep);

// The indexed image's palette as a row-block palette record (16-bit identity,
// 16-bit count, then red, green, blue per colour), valid until the next call.
const std::uint8_t* DisplayImagePaletteRecord(const ImageRecord* image);

// Whether an indexed image shown in mode 129 keeps its rows as palette indices:
// the screen palette in force is the image's own.
bool DisplayIndexedShownAsIndices(const ImageRecord* image);

// The view's pixels reach the screen through the colour separation tables:
// its image has four channels, or it is shown as it would print.
bool DisplayThroughSeparation(const ViewContext* view);

// Renders the rectangle of an image buffer, unscaled, into a new movable block
// of width x height x 4 bytes (thumbnails and previews), with progress. The
// rows are packed one after another. Flag 0: 4, 3 or 1 bytes a pixel for CMYK,
// RGB and other images, as stored. Flag 1: CMYK becomes (255, red, green,
// blue) through the separation; RGB stays at 3 bytes; grey values are shifted
// right by one; others are kept. Unused bytes stay 255. 0 on any failure.
BlockHandle RenderRegion32(const ImageBuffer& buffer, const Rect16& rect, int flag);

// ---- pixel routines (in place; count pixels) --------------------------------------

// (selection, grey) pairs, or single bytes when withMask is false, to
// grey-and-flag bytes.
void PackGreyFlag8(std::uint8_t* data, std::size_t count, bool withMask, bool tintOn);
// Four-byte pixels outside the selection take the tint over their brightness.
void TintOverlay(std::uint8_t* data, std::size_t count, const std::uint8_t tint[3]);
// (selection, index) pairs to the index byte.
void TakeIndex(std::uint8_t* data, std::size_t count);
// (selection, index) pairs to (selection, red, green, blue); palette is 256
// red, green, blue triples. data must hold 4 bytes a pixel.
void ExpandIndexed(std::uint8_t* data, std::size_t count, const std::uint8_t (*palette)[3]);
// One mask byte a pixel to (mask, mask) pairs; data must hold 2 bytes a pixel.
void WidenMask(std::uint8_t* data, std::size_t count);
// Pixels of pixelBytes to (byte 0, byte channel) pairs in target.
void PickChannel(std::uint8_t* target, const std::uint8_t* source, std::size_t count, int pixelBytes, int channel);
// (grey, alpha) pairs of a two-channel image to grey-and-flag bytes: where
// the alpha is below half the pixel is flagged.
void CombineTwoChannel(std::uint8_t* data, std::size_t count, bool withAlpha);

// Tests: back to the state before the first paint, with empty ports.
void DisplayRowsReset();
