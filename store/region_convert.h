#pragma once
// Region convert and scale: copies a rectangle of one store image into the
// size and pixel format of another and hands the result, band by band, to a
// consumer. In one pass it scales (through the rotate engine at angle 0 into a
// small temporary image), changes depth (1, 8, 24, 32 bits), maps through
// palettes, dithers, halftones and flattens pixels that carry a mask byte over
// the background colour. The engine never writes the destination: the
// consumer does what it wants with each band.
//
// All pixel traffic goes through one 20480-byte region buffer. Rows too wide
// for it are converted in a row block of their own and handed over in column
// pieces (the band's rectangle then says which columns it holds), so every
// image the store holds converts.
//
// A conversion started from inside another's progress report keeps its own
// state and leaves the other's alone; the error diffusion's state is the
// dither module's, so a dithering conversion must not run inside another.
// The consumer must not start another conversion. An unscaled conversion
// whose rows stand alone (no error diffusion) reads and converts its bands
// across the workers of platform/worker_pool.h, a section at a time; the
// consumer, the progress and the cancel test stay on the calling thread,
// band by band in order, and see the same bytes whatever the number of
// workers. A section's rows are read before its bands are handed over, so a
// consumer never writes source pixels that a later band reads (writing the
// band's own rows, or another image, is what every consumer does).

#include "platform/status.h"
#include "platform/geometry.h"
#include "store/palette.h"
#include "store/region_buffers.h"
#include "store/tile_store.h"

#include <cstdint>

// Conversion flags (the word shared with the dithering module).
constexpr std::uint32_t kPixDitherAny = 0x71CFC;          // any of these dithers
constexpr std::uint32_t kPixDitherColourRgb = 0x400;      // with 0x1800: dither RGB rows
constexpr std::uint32_t kPixDitherColour = 0x1C00;        // dither set up for 24-bit rows
constexpr std::uint32_t kPixToneTable = 0x200;
constexpr std::uint32_t kPixHalftone7 = 0x10000;
constexpr std::uint32_t kPixHalftone11 = 0x20000;
constexpr std::uint32_t kPixHalftone19 = 0x40000;
constexpr std::uint32_t kPixHalftoneAny = 0x70000;
constexpr std::uint32_t kPixFlattenMaskFlag = 0x80000;    // pixels carry a mask byte first

// Channel code bits beside the channels.
constexpr std::uint8_t kPixCodeMask = 0x80;      // the mask plane travels first in each pixel
constexpr std::uint8_t kPixCodePrefill = 0x40;   // fill the first row's worth with 255 before a read

// The one region buffer every conversion goes through.
constexpr std::int32_t kPixRegionBytes = 20480;
// Rows of the temporary image a scaled conversion renders into.
constexpr int kPixTempRows = 64;
// Halftone blocks are this many pixels square.
constexpr int kPixHalftoneSide = 128;
constexpr int kPixHalftoneBlockBytes = kPixHalftoneSide * kPixHalftoneSide;

// Image types the engine reads.
constexpr std::int16_t kPixTypeIndexed = 2;
constexpr std::int16_t kPixTypeGrey16Levels = 8;
constexpr std::int16_t kPixTypeRgb32Levels = 9;

// Statuses.
constexpr Status kPixConvertBadArguments = -19;  // an empty rectangle or size, a scale of 0 or less
constexpr Status kPixConvertNoPalette = kStatusUnsupported;  // an indexed side without any palette
constexpr Status kPixConvertReadFailed = -1;
constexpr Status kPixHalftoneNoBlock = -20;

// What the engine needs of an image buffer.
struct PixImageDesc {
    std::int16_t type = 1;     // 2 with depth 8: indexed; 8 and 9: levels reduced on the way
    std::int16_t depth = 8;    // 1, 8, 24 or 32
    TmmHandle handle = 0;      // the source's image; unused for the destination
    std::int32_t width = 0;    // the destination's size (unused for the source)
    std::int32_t height = 0;
};

// Takes one band: rows x columns converted pixels at region->data, row after
// row, in the destination layout; region->rect says which destination pixels
// they are. Negative ends the conversion with that status.
using PixConsumer = Status (*)(TmmRegionDesc* region);

// Converts sourceRect of the source into the destination's size and format.
// channelCode: low byte a channel mask (kPixCodeMask, kPixCodePrefill);
// The source fills the destination, each side scaled by the ratio of its
// sizes. keepAspect: converted in one pass (the callers' destinations then
// already keep the source's proportions, within a pixel; the smaller factor
// on both axes would leave that pixel's edge outside the picture).
// inverseMap (32768 bytes) and the destination palette serve dithering into a
// palette; a missing palette of an indexed side is taken from the other side.
// Answers 0, -7001, -12345 (cancelled), -19, -6015 (no palette for an indexed
// side), -1 (a read failed), or the status of the consumer, the dithering, the
// rotate engine or the halftone.
Status PixScaleConvert(const PixImageDesc& source, const Rect16& sourceRect, const PixImageDesc& destination,
                       std::uint32_t flags, std::int16_t channelCode, int keepAspect, PixConsumer consumer,
                       const std::uint8_t* inverseMap, const PalEntry* sourcePalette,
                       const PalEntry* destinationPalette);

// ---- Block converters ----
// Each converts rows x columns pixels in place; rowIndex sets the phase of the
// ordered dither; with hasMask each pixel carries a mask byte first, kept.
// Expansions work back to front so they need no second buffer; the buffer must
// hold the larger layout. The palette ones read the palette given.
constexpr int PixGrey(int red, int green, int blue) { return (77 * red + 150 * green + 29 * blue) >> 8; }

void PixBlockRgbToGray(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockRgbToBitmap(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockGrayToBitmap(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockIndexedToBitmap(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask,
                             const PalEntry* palette);
void PixBlockGrayToRgb(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockBitmapToRgb(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockBitmapToGray(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockIndexedToGray(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask,
                           const PalEntry* palette);
void PixBlockIndexedToRgb(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask,
                          const PalEntry* palette);
void PixBlockRgbToCmyk(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockGrayToCmyk(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockBitmapToCmyk(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockIndexedToCmyk(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask,
                           const PalEntry* palette);
void PixBlockGray16Levels(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);
void PixBlockRgb32Levels(std::uint8_t* data, int rows, int columns, int rowIndex, bool hasMask);

// ---- Clustered halftone ----
// 7 for 0x10000, 11 for 0x20000, 19 for 0x40000 (the largest named wins).
void PixSetHalftoneCluster(std::uint32_t flags);
int PixHalftoneCluster();
// Halftones the 8-bit plane in place, 128 x 128 blocks whose tops lie in
// [firstRow, endRow) and lefts in [firstColumn, endColumn); the tone table
// first with toneFlag. A negative cluster length places runs without adapting.
// 0, the store's status, or -20 without a block.
Status PixHalftoneBlocks(TmmHandle plane, int clusterLength, bool toneFlag, int firstRow, int firstColumn, int endRow,
                         int endColumn);
// Halftones one block of 128 x 128 bytes in place.
void PixHalftoneBlock(std::uint8_t* block, int clusterLength);
// The Hilbert curve of order 7: pixel n of the walk as row x 128 + column.
const std::uint16_t* PixHilbertOrder();

// The band budget of the last conversion, in pixels (tests).
std::int32_t PixBandBudget();
// Back to the state before the first conversion (tests).
void PixConvertReset();
