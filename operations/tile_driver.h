#pragma once
// The tile driver and the kernels it serves: every effect that needs only the
// pixels of its own tile (tone tables, mosaic, antique, solid fill, add noise,
// the caller's tile routine, the selection-weighted histograms, tile shuffle,
// tile rotate and colour replace). The driver walks the filter rectangle of a
// FilterContext in square tiles with no margin, all channels at once or one
// channel per pass, and hands each tile's pixels to a routine: interleaved,
// one byte per bit of the channel mask, in the image's channel order, the
// mask byte first when it is included.
//
// Kernel statuses: 0 done, a negative status, 1 refused (the image or area is
// not one the kernel handles; nothing changed, nothing shown), 27 cancelled.

#include <cstdint>

#include "operations/filter_context.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

constexpr int kTileSize = 64;
constexpr int kTileSizeInk = 32;
// Colour replace works in tiles of its own size.
constexpr int kColorReplaceTileSize = 66;
constexpr int kColorReplaceTileSizeInk = 33;

constexpr Status kKernelRefused = 1;
constexpr Status kKernelCancelled = 27;
// What the driver's loop answers when the progress test says cancel.
constexpr Status kTileLoopCancelled = 2;

// The one test of a kernel's (or an effect's) answer: only 0 is done. The
// positive answers (refused, cancelled) change nothing and show nothing, but
// they are no success, so `status < 0` must never stand for "it worked".
constexpr bool KernelDone(Status s) { return s == kStatusOk; }
// Whether the answer is one of the quiet ones: refused or cancelled, which
// the user is not told about.
constexpr bool KernelStoppedQuietly(Status s)
{
    return s == kKernelRefused || s == kKernelCancelled || s == kTileLoopCancelled || s == kStatusCancelled;
}

// Progress texts of the kernels.
constexpr std::uint32_t kTextTables = rid::str::kProgressTables;
constexpr std::uint32_t kTextMosaic = rid::str::kProgressMosaic;
constexpr std::uint32_t kTextAddNoise = rid::str::kProgressAddNoise;
constexpr std::uint32_t kTextAntique = rid::str::kProgressAntique;
constexpr std::uint32_t kTextSolidFill = rid::str::kProgressSolidFill;
constexpr std::uint32_t kTextHistogram = rid::str::kProgressHistogram;
constexpr std::uint32_t kTextTileShuffle = rid::str::kProgressTileShuffle;
constexpr std::uint32_t kTextTileRotate = rid::str::kProgressTileRotate;
constexpr std::uint32_t kTextColorReplace = rid::str::kProgressColourReplace;

// The add-noise generator: state x 9353 + 4097, from 131, never re-seeded.
constexpr std::uint16_t kNoiseSeed = 131;
// The C run-time generator of the tile shuffle, re-seeded with 1 for every
// channel pass.
constexpr std::uint32_t kShuffleSeed = 1;

// Bits 11..18 of the option record's tool word: the colour-replace tolerance.
constexpr int kColorReplaceToleranceShift = 11;

// A tile routine: the target pixels, the tile's rectangle and the source
// pixels (the target's own when no separate source is read). The context
// tells the pixel layout (target.channelMask); user is the caller's.
using TileRoutine = Status (*)(FilterContext* context, std::uint8_t* target, const Rect16& tile,
                               const std::uint8_t* source, void* user);

// Called once before the tiles run, with every tile of the run in order
// (each unit's index is its place in the list; passes: one channel per pass).
// A routine whose work depends on the tiles before it (a generator that runs
// on from tile to tile) works out each tile's starting point here, since the
// tiles run across the workers in no fixed order (FilterRunUnits).
using TileUnitsHook = void (*)(FilterContext* context, const std::vector<FilterUnit>& units, bool passes, void* user);

struct TileDriverOptions {
    bool allChannels = true;  // false: one channel per pass on RGB and four-channel images
    bool maskByte = false;    // the mask byte comes first in every pixel
    bool sourceWanted = false;
    bool readTarget = true;
    bool skipWrite = false;
    TileUnitsHook prepareUnits = nullptr;
    // The routine keeps something between tiles (a count, a sum): the tiles
    // run one after the other on the caller's thread.
    bool serial = false;
};

// Runs the routine over the context's filter rectangle in tiles of tileSize,
// across the workers (FilterRunUnits). The routine may run for several tiles
// at once on different workers' contexts: it keeps nothing between tiles but
// what the context's worker or unit index selects.
Status TileDriverRun(FilterContext* context, const TileDriverOptions& options, int tileSize, TileRoutine routine,
                     void* user);
// Tiles of the last run done before it stopped (all of them when it completed).
std::size_t TileDriverCompletedUnits();

// The parameter block of the caller's tile routine (effect 16). Held in
// memory only; user is handed to the routine.
struct RowCallbackParams {
    std::int32_t allChannels = 1;
    std::int32_t maskByte = 0;
    TileRoutine routine = nullptr;
    std::int32_t sourceWanted = 0;
    std::int32_t readTarget = 1;
    std::int32_t skipWrite = 0;
    void* user = nullptr;
    // Non-zero: the routine may run for several tiles at once on different
    // workers (it changes nothing but its tile). 0: the tiles run one after
    // the other, in order, as a routine that counts or sums needs.
    std::int32_t parallel = 0;
};

// The histograms of effect 22: 256 counts each, any of them may be null.
struct HistogramParams {
    std::int16_t imageType = 0;
    std::uint32_t* luminance = nullptr;
    std::uint32_t* first = nullptr;
    std::uint32_t* second = nullptr;
    std::uint32_t* third = nullptr;
    std::uint32_t* fourth = nullptr;
};

// Fill modes of the solid fill: one, three or four colour bytes.
constexpr std::int16_t kSolidFillOne = 1;
constexpr std::int16_t kSolidFillThree = 3;
constexpr std::int16_t kSolidFillFour = 4;

struct SolidFillParams {
    std::int16_t fillMode = kSolidFillOne;
    std::uint32_t colour = 0;  // bytes in channel order, lowest first
};

// Tone tables: the parameter of effect 4 and the payload of its journal entry.
// Types: 1 and 16 one table, 3 and 64 three, 4 four, 32 one and two chroma gains.
constexpr std::int16_t kToneTypeOne = 1;
constexpr std::int16_t kToneTypeThree = 3;
constexpr std::int16_t kToneTypeFour = 4;
constexpr std::int16_t kToneTypeGreyMap = 16;
constexpr std::int16_t kToneTypeChroma = 32;
constexpr std::int16_t kToneTypeHsb = 64;
// Bytes of a tone payload of the type (the type word included).
std::size_t TonePayloadBytes(std::int16_t tableType);

Status AntiqueEffect(FilterContext* context);
Status SolidFillEffect(FilterContext* context, const SolidFillParams& params);
Status AddNoiseEffect(FilterContext* context, std::int16_t level);
Status MosaicEffect(FilterContext* context, std::int16_t blockSize);
Status TileShuffleEffect(FilterContext* context, std::int16_t blockSize);
Status TileRotateEffect(FilterContext* context, std::int16_t blockSize);
Status ColorReplaceEffect(FilterContext* context, std::int16_t level);
// payload: the tone payload as recorded (type word, then the tables).
Status LutEffect(FilterContext* context, const std::uint8_t* payload, std::size_t bytes);
Status RowCallbackEffect(FilterContext* context, const RowCallbackParams& params);
Status MaskHistogramEffect(FilterContext* context, const HistogramParams& params);

// The mosaic, shuffle and rotate tile: the smallest multiple of the block not
// below the base size, or the block itself when larger.
int BlockTileSize(int blockSize, int baseSize);

// The generators' states, for tests.
std::uint16_t AddNoiseState();
void AddNoiseSetState(std::uint16_t state);
std::uint32_t ShuffleRandomState();
void ShuffleRandomSeed(std::uint32_t seed);
// One value of the shuffle's generator, 0..32767.
int ShuffleRandomNext();
// Tests: both generators back to their start.
void TileKernelsResetForTests();
