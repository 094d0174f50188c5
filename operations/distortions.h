#pragma once
// The distortions: effects that move pixels instead of changing their
// values. The radial remap (effects 38 and 39) moves every pixel of the
// filter rectangle along its ray from the rectangle's centre with a power
// law (the middle magnified for an exponent above 1, pushed out below 1);
// the wobble (effect 41) displaces rows and columns by random walks seeded
// the same every run. Both read the image as it was (the context's source)
// through a small cache of source rows and write the new version row by
// row; a source point outside the rectangle gives 255 in every byte.
//
// Statuses: 0 done, 1 refused (an image or channel code they do not take, a
// wobble on a source narrower than 5 pixels), 2 cancelled, or a negative
// status of the region callbacks.

#include <cstdint>

#include "document/image_record.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "platform/resource_table.h"
#include "platform/status.h"

constexpr std::int16_t kEffectRadialStrength = 38;
constexpr std::int16_t kEffectRadialAmount = 39;
constexpr std::int16_t kEffectWobble = 41;
constexpr Status kDistortCancelled = 2;
// The wobble's walks wander within this many steps of 0 at most.
constexpr int kWobbleMaxReach = 50;
constexpr std::uint32_t kWobbleSeed = 256;

constexpr std::uint32_t kTextRadialStrength = rid::str::kProgressPinchBulge;
constexpr std::uint32_t kTextRadialAmount = rid::str::kProgressPinch;
constexpr std::uint32_t kTextWobble = rid::str::kProgressWobble;

// The parameter block of effects 38, 39 and 41, held in memory: the buffer
// the effect reads (its width sets the wobble's reach; null: the filter
// rectangle's width) and the strength.
struct DistortParams {
    const ImageBuffer* source = nullptr;
    std::int16_t strength = 0;
};

// The exponents of the effects' strengths.
double RadialStrengthExponent(int strength);  // 0.02 s + 1 up to 50, then 0.1 s - 3
double RadialAmountExponent(int strength);    // 1 - 0.01 s

// The source point of a target point of the top-left quadrant of rect, with
// the rectangle's centre and the exponent k.
void RadialRemapPoint(const Rect16& rect, double k, int x, int y, int* sourceX, int* sourceY);

Status RadialRemapStrength(FilterContext* context, const DistortParams& params);
Status RadialRemapAmount(FilterContext* context, const DistortParams& params);
Status AxisRemapExponent(FilterContext* context, const DistortParams& params);
