#pragma once
// The neighbourhood filters: every effect whose output pixel depends on a
// small square window of source pixels around it. A driver walks the filter
// rectangle of a FilterContext in tiles of at most 64 x 32 pixels, reading
// the previous version around each tile (grown by half the window on every
// side, the image's edge pixels replicated past the image) and one channel at
// a time, and hands each tile to a tile routine. On it run the user
// convolution (3 x 3 or 5 x 5), the Sobel edge detector, the emboss and the
// nine blur shapes; the sharpen and soften engines bring their own row routine.
//
// Statuses: 0 done, 1 refused (an image, channel code, window or block the
// filters do not handle; nothing changed, nothing shown), 27 cancelled, or a
// negative status of the region callbacks (shown as a lack of memory).
// One filter at a time (the coefficients are module state); single-threaded.

#include <array>
#include <cstddef>
#include <cstdint>

#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "operations/gaussian_blur.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

// The effect id of the blur shapes.
constexpr std::int16_t kEffectBlurShape = 43;

constexpr int kNeighbourTileWidth = 64;
constexpr int kNeighbourTileHeight = 32;
// Colour images run one channel at a time in bands of this many rows.
constexpr int kNeighbourBandRows = 16;

// Progress texts.
constexpr std::uint32_t kTextConvolve = rid::str::kProgressConvolve;
constexpr std::uint32_t kTextEmboss = rid::str::kProgressEmboss;
constexpr std::uint32_t kTextBlurShape = kTextGaussianBlur;

// Parameter block sizes.
constexpr std::size_t kMatrixHeaderBytes = 6;  // size, offset, divisor
constexpr std::size_t kSobelParamsBytes = 14;
constexpr std::size_t kEmbossParamsBytes = 14;

// Sobel modes: 0 thresholds (dark edges on white), 1 gradient magnitude
// times the gain, others thresholds in the other order.
constexpr std::int32_t kSobelThresholds = 0;
constexpr std::int32_t kSobelMagnitude = 1;

constexpr int kBlurShapeCount = 9;

// A tile routine of the driver: target is tile-sized, source is the tile
// grown by half the window on every side; both one byte a pixel.
using NeighbourTileRoutine = Status (*)(FilterContext* context, std::uint8_t* target, const Rect16& tile,
                                        const std::uint8_t* source);
// A 5 x 5 row routine: rows[0..4] are the two rows above, the row and the two
// below, each from the output's first pixel (two margin pixels either side).
using Matrix5x5Routine = void (*)(std::uint8_t* out, const std::uint8_t* const* rows, int width);

// Runs the tile routine over the context's filter rectangle with a window of
// size x size pixels.
Status NeighbourhoodRun(FilterContext* context, int size, NeighbourTileRoutine routine);

// The row routines that Matrix3x3Rows and Matrix5x5Rows call for every output
// row of a tile (the 3 x 3 routine has the form of Filter3x3Rows' filter).
void NeighbourhoodSetRowRoutines(Filter3x3Routine rows3, Matrix5x5Routine rows5);
Status Matrix3x3Rows(FilterContext* context, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source);
Status Matrix5x5Rows(FilterContext* context, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source);

// Effect 1: MatrixParams (size, offset, divisor, size x size coefficients,
// little-endian 16-bit).
Status ConvolveMatrix(FilterContext* context, EffectBlock block);
// Effect 2: SobelParams (upper, lower, gain, 32-bit mode, 4 reserved bytes).
Status SobelEffect(FilterContext* context, EffectBlock block);
// Effect 3: EmbossParams (size, gain in 1/128, bias, row and column of the
// first and of the second tap in the window).
Status EmbossEffect(FilterContext* context, EffectBlock block);
// Effect 43: one of nine 5 x 5 box shapes; shapes outside 0..8 change nothing.
Status BlurShapeEffect(FilterContext* context, std::int16_t shape);

// The MatrixParams block of a blur shape (56 bytes); false outside 0..8.
bool BlurShapeBlock(std::int16_t shape, std::array<std::byte, 56>* block);

// Puts the four filters into the effect layer's kernel table.
void NeighbourRegister();

// Tests: the module state back to its start.
void NeighbourResetForTests();
