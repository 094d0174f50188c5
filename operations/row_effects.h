#pragma once
// The row strip driver and the effects it runs: one image row at a time over
// the filter rectangle, top to bottom or bottom to top, optionally keeping a
// copy of the row processed last. Zigzag shifts rows along a triangle wave,
// quake averages every byte with the one p bytes on, and the directional
// blend mixes every pixel with a neighbour already processed, in the order
// that lets the blend run across the image.
//
// Statuses: 0 done, 1 refused (an indexed image, a parameter of 0 or one
// wider than the area, a direction outside 0..7), 2 cancelled, or a negative
// status of the region callbacks.

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/image_record.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "platform/resource_table.h"
#include "platform/status.h"

constexpr std::int16_t kEffectTexture = 29;
constexpr std::int16_t kEffectDirectionalBlend = 37;
constexpr std::int16_t kEffectTextureSecond = 42;
constexpr Status kTextureUnavailable = -1;
constexpr Status kStripsCancelled = 2;
constexpr std::size_t kDirectionalBlendParamsBytes = 6;  // strength, direction (32-bit)
constexpr int kDirectionalBlendMaxStrength = 26;
constexpr int kDirectionCount = 8;

constexpr std::uint32_t kTextZigZag = rid::str::kProgressZigZag;
constexpr std::uint32_t kTextQuake = rid::str::kProgressQuake;
constexpr std::uint32_t kTextDirectionalBlend = rid::str::kProgressDirectionalBlend;

// A row routine: the row's pixels, its rectangle (one row) and its width in pixels.
using StripRowRoutine = void (*)(std::uint8_t* row, const Rect16& rect, int width, void* user);

struct StripOptions {
    int parameter = 1;         // p: at least 1 and no wider than the area
    bool allChannels = true;   // false: one channel per pass on colour images
    bool maskByte = false;     // the mask byte first in every pixel
    bool bottomUp = false;
    bool keepRow = false;      // the previous processed row in stored (the first row: itself)
};

// The row the routine may read while keepRow is set (valid during the run).
const std::uint8_t* StripStoredRow();
// Bytes of one pixel of the rows handed to the routine.
int StripPixelBytes();

Status ProcessStrips(FilterContext* context, const StripOptions& options, StripRowRoutine routine, void* user);

// Effects 6 and 7: the parameter as scaled by the effect layer; 1 or less
// changes nothing.
Status ZigZagEffect(FilterContext* context, std::int16_t period);
Status QuakeEffect(FilterContext* context, std::int16_t distance);
// Effect 37: DirectionalBlendParams (strength 0..26, direction 0..7 as 32-bit).
Status DirectionalBlendEffect(FilterContext* context, EffectBlock block);
// The texture a texture effect lays over the image: its image record (the
// main buffer's depth, store image and size are read), a word of the
// texture's, and an offset added to the image's byte for every byte value
// of the texture.
struct TextureDescriptor {
    const ImageRecord* texture = nullptr;
    std::int16_t word = 0;
    std::int16_t offsets[256] = {};
};
// The parameter block of effects 29 and 42, held in memory.
struct TextureParams {
    const TextureDescriptor* texture = nullptr;
    std::int16_t textId = 0;
};
// Effects 29 and 42: the texture, tiled from the image's origin and
// converted to the image's colours, moves every channel byte v to
// clamp(v + offset[texture byte]). -1 when the texture cannot be read.
Status TextureEffect(FilterContext* context, const TextureParams& params);

std::array<std::byte, kDirectionalBlendParamsBytes> DirectionalBlendBlock(std::int16_t strength,
                                                                          std::int32_t direction);
