#pragma once
// The bucket: fills, with one undo step, the region of like colour around a
// clicked pixel (4-connected, every channel within the magic wand's
// tolerances of the clicked pixel's value, and inside the selection when
// there is one) or the whole image or selection, with the current colour.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/geometry.h"
#include "platform/status.h"

struct ImageRecord;

// The fill type of the bucket's options.
enum class BucketArea : std::uint8_t { kRegionAtPoint = 0, kWholeArea = 1 };

// The magic wand's tolerance below and above the clicked value, per channel,
// as its settings start.
constexpr int kBucketTolerance = 32;

struct BucketFill {
    BucketArea area = BucketArea::kRegionAtPoint;
    Point16 point{};  // image pixels of the current buffer
    // The colour in the plane's form: R, G, B (and the fourth byte of a
    // four-channel image); a grey level or palette index in the first byte.
    std::array<std::uint8_t, 4> colour{};
};

// The colour the bucket paints with on the image's plane: the option record's
// four-byte foreground on all four channels, its RGB on three, otherwise the
// nearest palette index of an indexed image or the foreground grey.
std::array<std::uint8_t, 4> BucketColour(const ImageRecord* image, std::uint8_t planeMode);

// The journal's record of a fill (10 bytes): area, mode (0 solid), the point,
// the colour. The point is written as given (the caller converts it to the
// journal's units).
std::array<std::byte, 10> BucketRecordBytes(const BucketFill& fill);
// The fill of a record; false for a short record or a mode other than the
// solid colour (colourise and pattern fills are not built).
bool BucketFillFromRecord(std::span<const std::byte> record, BucketFill* fill);

// Takes an undo version of the plane and fills; on failure the version is
// stepped back. 0, -12345 for a region fill on a floating piece or a point
// outside the buffer (nothing filled), -7001 without memory; the undo
// chain's status when no version can be had. Marks the image modified;
// repainting is the caller's.
Status BucketFillApply(ImageRecord* image, std::uint8_t planeMode, const BucketFill& fill);
