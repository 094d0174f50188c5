#pragma once
// The tone tables of the current preparation (operations/tone_engine.h) run
// straight over the current plane of an image: the base image or the
// floating piece, inside its selection, with progress. The strip drivers walk
// a filter context's rectangle and send every strip through the same pixel
// routine the view's preview uses, so what is written is what was shown; the
// store's write through the selection mask weights the result.
//
// No undo version is taken and nothing is journalled here: the caller owns
// both. The adjustment dialogs' OK goes through effect 4 instead, which does.

#include <cstdint>

#include "operations/filter_context.h"
#include "platform/status.h"

struct ImageRecord;

// The operation that asks for the strip drivers by the image's depth; every
// other code runs the row routine.
constexpr std::int16_t kOpToneTablesOnPlane = 5116;
// The second code shown with the out-of-memory message when no filter
// context can be built for the plane.
constexpr Status kStatusNoFilterContext = -6008;

// Grey, indexed (through its indices: one channel) and RGB planes, strip by
// strip; 1 (refused) for a four-channel plane.
Status StripApplyTables(FilterContext* context);
// Four-channel (32-bit) planes, ink values mapped in the inverted space;
// 1 (refused) for any other plane.
Status StripApplyTables32(FilterContext* context);
// Any plane, handed to the pixel routine one row at a time.
Status StripApplyTablesDirect(FilterContext* context);

// Runs the prepared tables over the image's current plane inside the
// selection bounds, in the channels of the low byte of channelMode.
// -7001 (shown, with -6008) when the plane has no storage to work on; else
// the driver's status (1 refused, 27 or 2 cancelled: nothing shown).
Status EffectRunOnPlane(ImageRecord* image, std::uint16_t channelMode, std::int16_t operation);
