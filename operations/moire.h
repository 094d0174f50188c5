#pragma once
// Moire removal: smooths flat areas selectively, so that the fine regular
// pattern a screened print leaves in a scan melts away while edges stay. It
// works plane by plane in blocks of 96 x 96 pixels read with a margin: a
// pixel whose 2 x 2 mean differs little from its neighbours' means takes
// that mean (twice over), and up to four further levels average pixels that
// every earlier level smoothed, each with a narrower tolerance. The command
// takes its own undo version and records a clean-up entry in the journal,
// which replays through the same routine.

#include <cstdint>

#include "document/image_record.h"
#include "platform/geometry.h"
#include "platform/status.h"

// The strength the document command passes.
constexpr std::int16_t kMoireCommandStrength = 5;
constexpr int kMoireMaxLevels = 5;
constexpr int kMoireBlock = 96;
constexpr Status kMoireFailed = -1;

// Cleans the rectangle (null: the main buffer's working rectangle) of the
// image's main buffer with the strength, as one undo step with its journal
// entry. 0 (also when the journal cannot take the entry: the change stands),
// or a negative status (the store's, -7001 out of memory, -1 otherwise)
// with the image unchanged and nothing recorded.
Status RemoveMoire(ImageRecord* image, std::int16_t strength, const Rect16* rect);

// The clean-up alone: cleans rect of the source's colour planes into the
// target (the same size), taking no version and recording nothing. 0, or -1
// when a plane cannot be read or written or memory is short.
Status MoireSetup(const ImageBuffer& source, const ImageBuffer& target, const Rect16& rect, std::int16_t strength);

// The kernel on one plane block held in memory: width x height bytes with
// the margin already around the area [margin, width - margin) x
// [margin, height - margin); levels = min(5, strength). Changes data in place.
void MoireFilterBlock(std::uint8_t* data, int width, int height, int strength);
