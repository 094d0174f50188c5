#pragma once
// The band filler behind the bucket and the fountain: fills the rectangle of
// an image buffer (its bounds) row by row through one region buffer, with a
// solid colour, a colourise (each pixel keeps its luminance and takes the
// colour's chroma), or a linear or radial blend between two colours in RGB or
// in hue, saturation and brightness. Pixels are written through the image's
// selection mask while it has one. Integer arithmetic throughout, so a fill
// replayed on the same pixels gives the same bytes.

#include <array>
#include <cstdint>

#include "platform/geometry.h"
#include "platform/status.h"

struct ImageRecord;
struct ImageBuffer;

// Fill codes.
constexpr int kFillSolid = 5170;
constexpr int kFillColourise = 5172;
constexpr int kFillLinear = 5174;
constexpr int kFillRadial = 5175;
// Colour models of the blends: RGB, then hue, saturation and brightness with
// the hue always decreasing or always increasing from the first colour.
constexpr int kFillModelRgb = 20751;
constexpr int kFillModelHueDown = 20752;
constexpr int kFillModelHueUp = 20753;
// The largest value of each blended channel; hue wraps round at its range.
constexpr int kFillChannelRange = 255;
constexpr int kFillHueRange = 251;
// How many pixels one band of the region buffer holds at most.
constexpr int kFillBandPixels = 8192;
// The blend's ratio runs from 0 (first colour) to this (second colour).
constexpr int kFillRatioOne = 256;

struct FillEngineParams {
    int code = kFillSolid;
    Point16 start{};  // the blend's line, in pixels of the buffer
    Point16 end{};
    int model = kFillModelRgb;
    std::uint8_t planeMode = 7;  // the channels of the view (bit 7 the mask)
    std::array<std::uint8_t, 4> colour1{};
    std::array<std::uint8_t, 4> colour2{};
    int midpoint = 50;  // 1..99: where along the line the blend is half-way, in percent
    // Through the image's mask plane, over the buffer's bounds: the image
    // has a selection (the mask plane of an image without one selects
    // nothing). Otherwise the whole buffer. A floating piece always goes
    // whole through its own mask.
    bool masked = false;
};

// Fills the buffer's rectangle. 0; -7001 when no region buffer or table can
// be had or a read or write fails; the progress answer when the user
// cancelled; -12345 for a blend whose line has no length or a midpoint
// outside 1..99 (nothing is filled).
Status FillEngine(ImageRecord* image, const ImageBuffer& buffer, const FillEngineParams& params);

// The blend's ratio (0..256) at pixels of a fill rectangle, as the fill
// computes it. Exposed for the tests.
class FountainRatio {
public:
    // False when the line has no length or the midpoint is outside 1..99.
    bool Setup(bool linear, const Rect16& rect, Point16 start, Point16 end, int midpoint);
    int At(int x, int y) const;
    int Shift() const { return shift_; }

private:
    int FromDistance(std::int64_t t, std::int64_t scaledLength, std::int64_t mid) const;
    bool linear_ = true;
    Point16 p_{}, q_{};
    int midpoint_ = 50;
    int shift_ = 0;
    std::int64_t scaledLength_ = 0;  // the radial's; the linear's runs along the main axis
    std::int64_t mid_ = 0;
    std::int64_t axisLength_ = 0;
    std::int64_t axisMid_ = 0;
};

// The integer square root of a shifted left by s.
std::int64_t FillIntSqrt(std::int64_t a, int s);
