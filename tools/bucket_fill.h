#pragma once
// The bucket and the fountain, each as one undo step and one journal record.
//
// The bucket fills, with the foreground colour, the region of like colour
// around a clicked pixel (the magic wand's region with the wand's tolerances,
// inside the selection when there is one), or the whole area (the selection,
// or the image without one), or the region with the current pattern; instead
// of painting it can colourise (each pixel keeps its luminance and takes the
// colour's chroma). The fountain fills the selection (or the image) with a
// blend from the foreground to the background colour along a dragged line,
// linearly along it or radially round its start, in RGB or in hue,
// saturation and brightness.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/geometry.h"
#include "platform/status.h"

struct ImageRecord;

// The fill type of the bucket's options (bits 0..3 of the fill options word).
enum class BucketArea : std::uint8_t { kRegionAtPoint = 0, kWholeArea = 1 };
enum class BucketMode : std::uint8_t { kSolid = 0, kColourise = 1, kPattern = 2 };

// Bits of the option record's fill options word.
constexpr std::uint32_t kFillTypeBits = 0xF;
constexpr int kFillTypeRegion = 0;
constexpr int kFillTypeWhole = 1;
constexpr int kFillTypePattern = 2;
constexpr std::uint32_t kFillColouriseBit = 0x10;
constexpr int kFountainShapeShift = 7;
constexpr int kFountainModelShift = 10;
constexpr std::uint32_t kFountainFieldBits = 0x3;

// A zero-length fountain drag.
constexpr Status kStatusFountainNoLength = -7011;

// The journal's record sizes. The bucket's first ten bytes are the fill; the
// eight after them keep the magic wand's settings the region was found with
// (its edge and flags word, then its tolerances below and above the clicked
// value, a pair a channel), so that a project replays the same region
// whatever the wand is set to then.
constexpr std::size_t kBucketFillBytes = 10;
constexpr std::size_t kBucketRecordBytes = 18;
constexpr std::size_t kFountainRecordBytes = 20;

struct BucketFill {
    BucketArea area = BucketArea::kRegionAtPoint;
    BucketMode mode = BucketMode::kSolid;
    Point16 point{};  // image pixels of the picture (a region) or of the current buffer
    // The colour in the plane's form: R, G, B (and the fourth byte of a
    // four-channel image); a grey level or palette index in the first byte.
    std::array<std::uint8_t, 4> colour{};
    // The wand's settings in the journal's form; without them (a record of
    // ten bytes) the region is found with the wand's settings of the moment.
    bool hasWand = false;
    std::array<std::int16_t, 4> wand{};
};

struct FountainFill {
    std::uint8_t shape = 1;  // 0 radial, 1 linear
    std::uint8_t model = 0;  // 0 RGB, 1 hue down, 2 hue up
    std::uint8_t midpoint = 50;
    Point16 start{};  // image pixels of the current buffer
    Point16 end{};
    std::array<std::uint8_t, 4> colour1{};  // the foreground's
    std::array<std::uint8_t, 4> colour2{};  // the background's
};

// The colour the bucket paints with on the image's plane: the option record's
// four-byte foreground on all four channels, its RGB on three, otherwise the
// nearest palette index of an indexed image or the foreground grey.
std::array<std::uint8_t, 4> BucketColour(const ImageRecord* image, std::uint8_t planeMode);
// The fountain's colour (background false: the foreground's) by the plane:
// the four-byte colour, the RGB, or the grey in three bytes (the level the
// image keeps for it, on a picture of fewer levels).
std::array<std::uint8_t, 4> FountainColour(const ImageRecord* image, std::uint8_t planeMode, bool background);

// The bucket and fountain settings of the option record's fill options word
// and midpoint byte; colourise only on images of 24 bits or more.
BucketFill BucketFromOptions(const ImageRecord* image);
FountainFill FountainFromOptions();

// The journal's records (little-endian). The points are written as given (the
// caller converts them to the journal's units).
std::array<std::byte, kBucketRecordBytes> BucketRecordBytes(const BucketFill& fill);
std::array<std::byte, kFountainRecordBytes> FountainRecordBytes(const FountainFill& fill);
// The fill of a record (a bucket's of ten bytes or more); false for a short record or a field out of its range
// (a fountain's midpoint outside 1..99 or its two points equal).
bool BucketFillFromRecord(std::span<const std::byte> record, BucketFill* fill);
bool FountainFillFromRecord(std::span<const std::byte> record, FountainFill* fill);

// Take an undo version of the plane and fill; on failure the version is
// stepped back. A region fill puts a floating piece down into the picture
// first, in the same version, and fills the region of the picture as shown;
// the other fills fill the piece. 0; -12345 for a point outside the picture
// or outside the selection, a cancel, or a fountain of zero length (nothing
// filled); -20107 after its message when a pattern fill has no pattern;
// -7001 without memory; the undo chain's status when no version can be had.
// Mark the image modified; repainting is the caller's.
Status BucketFillApply(ImageRecord* image, std::uint8_t planeMode, const BucketFill& fill);
Status FountainFillApply(ImageRecord* image, std::uint8_t planeMode, const FountainFill& fill);
// A record of effect 19 (bucket) or 20 (fountain) with its points in image
// pixels; -12345 for a damaged record or another effect.
Status BlendFillApply(ImageRecord* image, std::uint8_t planeMode, std::int16_t effect,
                      std::span<const std::byte> record);
