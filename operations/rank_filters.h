#pragma once
// The rank filters: every output pixel takes the mode, the median, the
// minimum or the maximum of a rectangular window of source pixels around it
// (each channel on its own). Their driver reads the previous version one row
// at a time and keeps the window's rows rolling, so each source row is read
// once; rows above and below the filter rectangle repeat its first and last
// row, and columns left and right of it its first and last column, so a
// filter on a selection never reads outside the selection's rectangle.
//
// Statuses: 0 done, 1 refused (a window of more than 49 pixels or an empty
// one, an image the driver does not take), 2 cancelled, -1 an unknown size
// code of the square median, or a negative status of the region callbacks.

#include <cstdint>

#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "platform/resource_table.h"
#include "platform/status.h"

constexpr std::int16_t kEffectModeFilter = 32;
constexpr std::int16_t kEffectMedianFilter = 33;
constexpr std::int16_t kEffectMinimumFilter = 34;
constexpr std::int16_t kEffectMaximumFilter = 35;
constexpr std::int16_t kEffectMedianSize = 36;

// The window buffer holds this many pixels, so width x height may not exceed it.
constexpr int kRankWindowPixels = 49;
constexpr Status kRankCancelled = 2;
constexpr Status kMedianSizeUnknown = -1;

constexpr std::uint32_t kTextModeFilter = rid::str::kProgressModeFilter;
constexpr std::uint32_t kTextMedianFilter = rid::str::kProgressMedianFilter;
constexpr std::uint32_t kTextMinimumFilter = rid::str::kProgressMinimumFilter;
constexpr std::uint32_t kTextMaximumFilter = rid::str::kProgressMaximumFilter;
constexpr std::uint32_t kTextMedianSize = rid::str::kProgressMedianSize;

// A rank routine: the window's n values of one channel to one value.
using RankRoutine = std::uint8_t (*)(std::uint8_t* values, int n);

std::uint8_t RankMode(std::uint8_t* values, int n);
std::uint8_t RankMedian(std::uint8_t* values, int n);
std::uint8_t RankMinimum(std::uint8_t* values, int n);
std::uint8_t RankMaximum(std::uint8_t* values, int n);

// Runs the rank routine with a window of width x height over the context's
// filter rectangle; allChannels takes the channels of codes 135 and 143 in
// one pass rather than one pass per channel.
Status RankFilterRun(FilterContext* context, int width, int height, bool allChannels, RankRoutine routine);

// Effects 32..35: window width and height (16-bit each).
Status ModeFilterEffect(FilterContext* context, EffectBlock block);
Status MedianFilterEffect(FilterContext* context, EffectBlock block);
Status MinimumFilterEffect(FilterContext* context, EffectBlock block);
Status MaximumFilterEffect(FilterContext* context, EffectBlock block);
// Effect 36: size code 0, 1 or 2 for a median over 3 x 3, 4 x 4 or 5 x 5.
Status MedianSizeEffect(FilterContext* context, std::int16_t sizeCode);
