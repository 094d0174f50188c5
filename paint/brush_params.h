#pragma once
// The settings of one brush as the whole painting engine carries them: the
// tool manager's records, the panels that fill them, brush set-up, the stroke
// engine and its inks. (The journal keeps a stroke record of its own, made
// by the paint tool mouse handler.)
//
// The record is plain data, copied by assignment. Its leading fields up to
// floorPercent can be stored as a head of two little-endian bytes each.

#include <cstddef>
#include <cstdint>
#include <span>

#include "document/operation_layer.h"
#include "platform/memory_block.h"

// Tip shapes handed to the tip mask builder.
enum BrushShape : std::int16_t {
    kBrushShapeRound = 0,
    kBrushShapeSquare = 1,
    kBrushShapeHorizontalBar = 2,
    kBrushShapeVerticalBar = 3,
    kBrushShapeFallingDiagonal = 4,
    kBrushShapeRisingDiagonal = 5,
    kBrushShapeDiamond = 6,
};

// Blend modes of the painting inks (3..5 are the mix modes).
constexpr std::int16_t kBlendNormal = 0;
constexpr std::int16_t kBlendBurn = 1;
constexpr std::int16_t kBlendAdd = 2;

// modeBits.
constexpr std::uint16_t kModeSampledStamp = 1u << 1;
constexpr std::uint16_t kModeColorize = 1u << 2;
constexpr std::uint16_t kModeWhiteout = 1u << 3;
constexpr std::uint16_t kModeKeepLarger = 1u << 4;
constexpr std::uint16_t kModeKeepSmaller = 1u << 5;
constexpr std::uint16_t kModeFourChannels = 1u << 15;

// flags.
constexpr std::uint16_t kBrushPaperGrain = 1u << 0;
constexpr std::uint16_t kBrushNoiseGrain = 1u << 1;
constexpr std::uint16_t kBrushSparseSpray = 1u << 2;
constexpr std::uint16_t kBrushContinuousFlow = 1u << 3;
constexpr std::uint16_t kBrushPressureFade = 1u << 4;
constexpr std::uint16_t kBrushDrip = 1u << 5;
constexpr std::uint16_t kBrushColourRamp = 1u << 8;
constexpr std::uint16_t kBrushHueShift = 1u << 9;
constexpr std::uint16_t kBrushBackgroundColour = 1u << 10;
constexpr std::uint16_t kBrushSecondPassBackground = 1u << 11;
constexpr std::uint16_t kBrushContrastTable = 1u << 12;

struct BrushParams {
    std::int16_t width = 0;  // tip size in pixels, 1 .. the largest brush side
    std::int16_t height = 0;
    std::int16_t shape = kBrushShapeRound;
    std::int16_t tipIndex = 0;  // 0..5 the standard tips, 256 and 257 the special ones
    std::int16_t strength = 0;  // percent the tip mask is scaled by
    std::int16_t spacing = 0;   // percent of the larger side; 0: one dab per move
    std::int16_t stampSpacing = 0;
    std::int16_t flowInterval = 0;  // milliseconds of continuous flow
    std::int16_t blendMode = kBlendNormal;
    std::int16_t fadeOut = 0;  // 0 none, else the divisor of the per-dab decay
    std::int16_t opacity = 0;  // 0..255
    std::int16_t softness = 0;  // 1..10
    std::int16_t scatter = 0;
    std::int16_t pickup = 0;
    std::int16_t floorPercent = 0;
    std::int16_t pickupMix = 0;
    std::int16_t tonePercent = 0;
    std::uint16_t modeBits = 0;
    std::uint16_t flags = 0;
    std::uint8_t colour[4] = {0, 0, 0, 0};
    const std::uint8_t* tip = nullptr;  // the tip mask in use, set by brush set-up
    BlockHandle stamp = 0;              // the stamp sample's pixels
    std::int16_t stampWidth = 0;
    std::int16_t stampHeight = 0;
    std::int16_t stampAnchorX = 0;
    std::int16_t stampAnchorY = 0;
};

// Fields of the stored head: width .. floorPercent.
constexpr int kBrushRecordedFields = static_cast<int>(kBrushSettingsBytes / 2);
static_assert(offsetof(BrushParams, floorPercent) == kBrushSettingsBytes - 2,
              "the recorded head must end with floorPercent");

// The stored head of a brush, little-endian.
void BrushParamsStoreHead(const BrushParams& brush, std::span<std::byte, kBrushSettingsBytes> out);
// Fills the recorded fields from a head; the other fields stay as they are.
void BrushParamsLoadHead(std::span<const std::byte, kBrushSettingsBytes> head, BrushParams& brush);
