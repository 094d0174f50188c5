/*
 * Holds at most one rectangle of image pixels for each supported depth. SampleBufferAround and
 * SampleBufferFromSelection only choose the rectangle; both go through SampleBufferTake, which
 * reads it from the store and replaces the sample of that depth. SampleBufferGet hands out the
 * held block itself, not a copy, so its answer goes stale at the next successful take of that
 * depth or at a reset.
 */
#include "view/pattern_sample.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "document/image_record.h"
#include "store/region_buffers.h"

namespace {

// The pixels sit in a movable block, so that the stamp brush can hold them
// locked through a stroke as it holds every other brush buffer.
struct Sample {
    BlockHandle block = 0;
    int width = 0;
    int height = 0;
    int bytes = 0;
    std::int16_t phaseX = 0;
    std::int16_t phaseY = 0;
};

// One sample a depth: 1, 8, 24 and 32 bits.
std::array<Sample, 4>& Samples()
{
    static std::array<Sample, 4> samples;
    return samples;
}

// Other depths give -1, which must be tested before the result is used as an index.
int SlotOf(int depth) { return depth == 1 ? 0 : depth == 8 ? 1 : depth == 24 ? 2 : depth == 32 ? 3 : -1; }

// The remainder that stays in 0..m-1 for negative values too.
std::int16_t PositiveMod(int v, int m) { return static_cast<std::int16_t>(((v % m) + m) % m); }

}  // namespace

Status SampleBufferTake(const ImageBuffer& buffer, int left, int top, int width, int height)
{
    const int slot = SlotOf(buffer.depth);
    if (slot < 0 || buffer.storeHandle <= 0 || width < 1 || height < 1 || width > kSampleMaxSide ||
        height > kSampleMaxSide || left < 0 || top < 0 || left + width > buffer.width ||
        top + height > buffer.height)
        return -1;
    const int bytes = buffer.depth == 32 ? 4 : buffer.depth == 24 ? 3 : 1;
    // One bit is set for each byte of a pixel: 15 for four, 7 for three, 1 for one.
    const std::uint8_t code = buffer.depth == 32 ? 15 : buffer.depth == 24 ? 7 : 1;
    const std::size_t size = static_cast<std::size_t>(width) * height * bytes;
    TmmRegionLoan region(buffer.storeHandle, static_cast<std::uint32_t>(size),
                         buffer.depth == 32 ? kTmmViewDeep : kTmmViewRgb);
    // The unbound status is let through, since the rectangle is set and fetched only below.
    if (!region || (region->status < 0 && region->status != kTmmRegionUnbound))
        return kStatusNoMemory;
    region->requested = code;
    region->rect = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(left + width), static_cast<std::int16_t>(top + height)};
    region->xScale = region->yScale = kTmmScaleOne;
    if (Status st = TmmGetRegion(region.get()); st < 0)
        return st;
    // The new block is filled before the held one is freed, so a failure up to here leaves the
    // earlier sample usable.
    Sample sample;
    sample.block = BlockAlloc(size);
    if (!sample.block)
        return kStatusNoMemory;
    {
        BlockLockGuard lock(sample.block);
        std::memcpy(lock.get(), region->data, size);
    }
    sample.width = width;
    sample.height = height;
    sample.bytes = bytes;
    // With width 64, left 1 gives phase 0, left 0 gives 63 and left 65 gives 0 again.
    sample.phaseX = PositiveMod(left - 1, width);
    sample.phaseY = PositiveMod(top - 1, height);
    Sample& held = Samples()[static_cast<std::size_t>(slot)];
    BlockFree(held.block);
    held = sample;
    return kStatusOk;
}

Status SampleBufferAround(const ImageBuffer& buffer, int x, int y)
{
    const int width = std::min<int>(kSampleMaxSide, buffer.width);
    const int height = std::min<int>(kSampleMaxSide, buffer.height);
    // The point is centred unless that would cross an edge; an image narrower than the limit is
    // taken at full width from 0.
    const int left = std::clamp(x - kSampleMaxSide / 2, 0, std::max(0, buffer.width - width));
    const int top = std::clamp(y - kSampleMaxSide / 2, 0, std::max(0, buffer.height - height));
    return SampleBufferTake(buffer, left, top, width, height);
}

Status SampleBufferFromSelection(const ImageBuffer& buffer)
{
    const Rect16& b = buffer.bounds;
    if (b.Width() > kSampleMaxSide || b.Height() > kSampleMaxSide)
        return kStatusSampleTooLarge;
    // Empty bounds are refused there with -1.
    return SampleBufferTake(buffer, b.left, b.top, b.Width(), b.Height());
}

bool SampleBufferGet(int depth, PatternSampleView* out)
{
    const int slot = SlotOf(depth);
    if (slot < 0 || !out)
        return false;
    const Sample& s = Samples()[static_cast<std::size_t>(slot)];
    if (!s.block)
        return false;
    *out = PatternSampleView{s.block, s.width, s.height, s.bytes, s.phaseX, s.phaseY};
    return true;
}

void SampleBufferReset()
{
    for (Sample& s : Samples())
        BlockFree(s.block);
    // Clearing the handles keeps freed blocks from being handed out or freed again.
    Samples() = {};
}
