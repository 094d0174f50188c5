#pragma once
// The output palette: one current palette of 256 four-byte entries with its
// colour count, and the inverse colour map that turns a colour into a palette
// index by its 5-bit cell. Builds a uniform colour cube, an optimal palette by
// median cut over the cells of an RGB store image, a grey ramp or the palette
// of an indexed image. Also nearest-colour queries on 3-byte image palettes,
// expansion of indexed rows, recognition of the uniform cubes, and the
// 226-colour display palette with its lookup tables for 8-bit screens.
//
// The blocks live from a build until PalFree (a new build frees the old
// ones first). One operation at a time, single-threaded; the histogram pass
// reports progress and can be cancelled.

#include "platform/resource_table.h"
#include "platform/status.h"
#include "store/region_buffers.h"

#include <array>
#include <cstdint>
#include <span>

constexpr int kPalEntries = 256;
constexpr int kPalCells = 32768;  // 5 bits a channel
constexpr std::size_t kPalInverseMapBytes = kPalCells;
constexpr std::size_t kPalPaletteBytes = kPalEntries * 4;
// The largest squared distance (3 x 255^2 = 195075) stays below this.
constexpr std::int32_t kPalFarthest = 196608;
// Boxes a median cut may hold: the cut itself and the eight corners.
constexpr int kPalMaxBoxes = 256;
constexpr int kPalCornerBoxes = 8;
// Progress text of the histogram pass.
constexpr std::uint32_t kPalHistogramText = rid::str::kProgressCountColours;

// Depth codes: the size of the palette to build.
constexpr std::int16_t kPalDepth256 = 8;
constexpr std::int16_t kPalDepth128 = 7;
constexpr std::int16_t kPalDepth64 = 6;
constexpr std::int16_t kPalDepth32 = 5;
constexpr std::int16_t kPalDepth16 = 4;  // the fixed 16-colour table
constexpr std::int16_t kPalDepth8 = 3;

// Method bit of PalBuild: set, a uniform cube; clear, a median cut.
constexpr int kPalMethodCube = 2;

// Conversion flags read by PalBuildForFlags.
constexpr std::uint32_t kPalFlagCube6 = 0x2000;
constexpr std::uint32_t kPalFlagCube5 = 0x4000;

// The display palette's grey-and-tint table: 216 cube entries, 16 greys and
// 16 tints.
constexpr int kPalDisplayColours = 226;
constexpr int kPalGreyTintEntries = 248;

struct PalEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t spare = 0;  // no meaning
    friend bool operator==(const PalEntry&, const PalEntry&) = default;
};
static_assert(sizeof(PalEntry) == 4);

// An entry of an image palette as images keep it: red, green, blue.
using PalTriple = std::uint8_t[3];

// The cell of a colour in the inverse map.
constexpr int PalCell(int red, int green, int blue) { return (red >> 3) * 1024 + (green >> 3) * 32 + (blue >> 3); }

// ---- Building ----

// 0x2000: a 256-colour median cut; else 0x4000: a 128-colour median cut; else
// the 226-colour uniform cube. The build's status.
Status PalBuildForFlags(const TmmBlockSource& rgb, std::uint32_t flags);

// Builds palette, count and inverse map from the RGB store image (channels
// 0..2 of plane 0; a 32-bit CMYK image is read as the RGB colours its inks
// show, as a conversion of it reads them) with the depth code; method bit
// kPalMethodCube chooses the cube, otherwise a median cut over the image's
// cells (the only case that reads the image); an image with no more distinct
// colours than the palette
// holds gets exactly its colours, without corners. 0, -7001 (no memory, no
// readable image or no pixels), or -12345 when the user cancelled the
// histogram; on failure nothing is left.
Status PalBuild(const TmmBlockSource& rgb, std::int16_t depthCode, int method);

// The grey ramp: entry i = (i, i, i), count 256 (no inverse map). 0 or -7001.
Status PalSetupGrey();

// The first count (at most 256) entries of an image palette become the output
// palette with that count, the rest zero; no inverse map is made. 0 or -7001.
Status PalFromImagePalette(std::span<const PalTriple> palette, int count);

// The depth code of a palette for count colours (8 or fewer: 3, up to 16: 4,
// 32: 5, 64: 6, 128: 7, more: 8).
std::int16_t PalDepthCodeForCount(int count);

// Frees the inverse map and the output palette (the same call twice).
void PalFree();
void PalDone();

std::uint16_t PalGetCount();
// The output palette, null when none.
const PalEntry* PalGetCurrent();
// The inverse map, null when none.
const std::uint8_t* PalGetInverseMap();

// When no inverse map exists, builds one for an image palette of count
// entries: every cell gets the entry nearest to (red cell x 8, green cell x 8,
// blue cell x 8), the last of equally near entries. An existing map is
// returned unchanged. Null when the map cannot be allocated.
const std::uint8_t* PalBuildInverseMap(std::span<const PalTriple> palette, int count);

// Expands n indexes to RGB through the output palette, back to front so that
// out may be the input buffer (which then holds 3n or 4n bytes). With hasMask
// every pixel's mask byte comes first in both. -6015 when there is no output
// palette (nothing written).
Status PalExpandIndexedRow(std::uint8_t* out, const std::uint8_t* in, int n, bool hasMask);

// The entry of the first count entries nearest to the colour (squared
// distance, the first of equals; an exact match ends the search); 0 when count
// is 0.
int PalNearest3(std::span<const PalTriple> palette, int count, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue);
// The same over four-byte entries, always searching them all.
int PalNearest4(std::span<const PalEntry> palette, int count, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue);

// 1 when the image palette's entries equal those of the cube the code builds
// (code 8: its 216 cube colours and ten greys; code 4: the 16-colour table),
// else 0.
int PalIsUniformCube(std::span<const PalTriple> palette, std::int16_t depthCode);

// The cube of a code and its inverse map, as PalBuild makes them: fills
// entries (256) and the map (32768 bytes) and answers the colour count.
int PalMakeCube(std::span<PalEntry, kPalEntries> entries, std::span<std::uint8_t, kPalCells> map,
                std::int16_t depthCode);

// The colour of a median-cut box of cells (ends excluded) over a histogram of
// cell counts and per-cell sums of the pixels' red, green and blue (three a
// cell): the rounded mean of the box's pixels; a box without pixels gets per
// axis the cell x 8 on a one-cell axis, else the middle of its cells.
PalEntry PalBoxMean(std::span<const std::uint32_t, kPalCells> histogram,
                    std::span<const std::uint64_t, kPalCells * 3> sums, int redMin, int redEnd, int greenMin,
                    int greenEnd, int blueMin, int blueEnd);

// An image with no more distinct colours than the palette it asks for gets
// exactly those colours. Colours that share a cell share its inverse-map
// byte, so the row quantisers ask here: true when map and palette are the
// current ones of such a build.
bool PalExactFor(const std::uint8_t* map, const PalEntry* palette);
// The index of a colour of such a palette, or -1 (another colour, or the
// current palette is not one of the image's exact colours).
int PalExactIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// ---- The display palette of 8-bit screens ----

// Writes a cube into the display palette from firstIndex on (entries past the
// end of the palette are not written): count 216 gives 6 x 6 x 6 levels 0,
// 51, .., 255 and answers 216; any other count 5 x 5 x 5 levels 0, 63, 127,
// 191, 255 and answers 125; red slowest, blue fastest. With skip nothing
// happens (and the answer is the same).
int BuildUniformPalette(std::span<PalEntry> display, int count, int firstIndex, bool skip);

// For an image palette of count entries: display entries 0..225 become the
// image's entries nearest to the 216 cube colours and the ten greys; greyTint
// maps 0..215 to themselves, 216..231 to the display entries of the sixteen
// greys and 232..247 to the display entries nearest to sixteen tints of the
// tint colour; index maps every image entry to its nearest display entry.
// Answers count.
int PalFromImagePalette226(std::span<PalEntry, kPalEntries> display,
                           std::span<std::uint8_t, kPalGreyTintEntries> greyTint,
                           std::span<std::uint8_t, kPalEntries> index, std::span<const PalTriple, kPalEntries> palette,
                           int count, PalEntry tint);

// Tests: frees everything.
void PalReset();
