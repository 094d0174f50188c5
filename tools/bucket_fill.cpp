#include "tools/bucket_fill.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/option_record.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "paint/seed_fill.h"
#include "store/plane_access.h"

namespace {

constexpr std::uint8_t kMaskChannel = 0x80;
constexpr std::uint8_t kAccepted = 1;
constexpr std::uint8_t kReached = 2;

// The channel bits of the plane on this buffer: the plane's own bits where it
// names some of the buffer's, else all of them.
std::uint8_t ChannelBits(const ImageBuffer& buffer, std::uint8_t planeMode)
{
    const std::uint8_t all = buffer.depth == 32 ? 15 : buffer.depth == 24 ? 7 : 1;
    const std::uint8_t chosen = static_cast<std::uint8_t>(planeMode & all);
    return chosen ? chosen : all;
}

Status Fill(ImageRecord* image, ImageBuffer& buffer, std::uint8_t planeMode, const BucketFill& fill)
{
    const int w = buffer.width, h = buffer.height;
    if (w <= 0 || h <= 0)
        return kStatusCancelled;
    const std::uint8_t bits = ChannelBits(buffer, planeMode);
    const int n = std::popcount(bits);
    const bool masked = HasSelection(image);
    const int stride = n + (masked ? 1 : 0);
    const std::uint8_t set = static_cast<std::uint8_t>(bits | (masked ? kMaskChannel : 0));
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> work;
    try {
        pixels.resize(static_cast<std::size_t>(w) * h * stride);
        work.resize(static_cast<std::size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    if (TmmSelectPlane(buffer.storeHandle) < 0)
        return kStatusNoMemory;
    if (Status s = TmmReadMasked(pixels.data(), 0, 0, static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(w), set);
        s < 0)
        return s;
    auto pixel = [&](std::size_t i) { return pixels.data() + i * stride; };
    // With a selection the mask byte comes first: the fill stays where it is set.
    const int first = masked ? 1 : 0;
    Rect16 changed{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};

    if (fill.area == BucketArea::kRegionAtPoint) {
        const Point16 p = fill.point;
        const std::size_t seed = static_cast<std::size_t>(p.y) * w + p.x;
        // A click outside the selection fills nothing.
        if (masked && pixel(seed)[0] == 0)
            return kStatusCancelled;
        std::array<int, 4> low{}, high{};
        for (int k = 0; k < n; ++k) {
            const int v = pixel(seed)[first + k];
            low[static_cast<std::size_t>(k)] = std::max(0, v - kBucketTolerance);
            high[static_cast<std::size_t>(k)] = std::min(255, v + kBucketTolerance);
        }
        for (std::size_t i = 0; i < work.size(); ++i) {
            const std::uint8_t* px = pixel(i);
            bool accepted = !masked || px[0] != 0;
            for (int k = 0; k < n && accepted; ++k)
                accepted = px[first + k] >= low[static_cast<std::size_t>(k)] &&
                           px[first + k] <= high[static_cast<std::size_t>(k)];
            work[i] = accepted ? kAccepted : 0;
        }
        const Status s = SeedFillRun([&](std::int32_t row) { return work.data() + static_cast<std::size_t>(row) * w; },
                                     {}, p, changed, kAccepted, kReached);
        if (s < 0)
            return s;
        SeedFillBounds(&changed);
        changed.top = std::max<std::int16_t>(changed.top, 0);
        changed.bottom = std::min<std::int16_t>(changed.bottom, static_cast<std::int16_t>(h));
    } else {
        for (std::size_t i = 0; i < work.size(); ++i)
            work[i] = !masked || pixel(i)[0] != 0 ? kReached : 0;
    }
    for (std::size_t i = 0; i < work.size(); ++i)
        if (work[i] == kReached)
            for (int k = 0; k < n; ++k)
                pixel(i)[first + k] = fill.colour[static_cast<std::size_t>(k)];
    if (changed.bottom <= changed.top)
        return kStatusOk;
    // Only the rows the fill reached are written, so the undo version keeps
    // the other tiles shared.
    return TmmWriteMasked(pixel(static_cast<std::size_t>(changed.top) * w), static_cast<std::uint16_t>(changed.top), 0,
                          static_cast<std::uint16_t>(changed.bottom - changed.top), static_cast<std::uint16_t>(w), set);
}

}  // namespace

std::array<std::byte, 10> BucketRecordBytes(const BucketFill& fill)
{
    std::array<std::byte, 10> r{};
    r[0] = static_cast<std::byte>(fill.area);
    r[1] = std::byte{0};
    const auto x = static_cast<std::uint16_t>(fill.point.x), y = static_cast<std::uint16_t>(fill.point.y);
    r[2] = static_cast<std::byte>(x & 0xFF);
    r[3] = static_cast<std::byte>(x >> 8);
    r[4] = static_cast<std::byte>(y & 0xFF);
    r[5] = static_cast<std::byte>(y >> 8);
    for (std::size_t k = 0; k < 4; ++k)
        r[6 + k] = static_cast<std::byte>(fill.colour[k]);
    return r;
}

bool BucketFillFromRecord(std::span<const std::byte> record, BucketFill* fill)
{
    if (!fill || record.size() < 10)
        return false;
    const auto byte = [&](std::size_t i) { return std::to_integer<std::uint8_t>(record[i]); };
    if (byte(0) > 1 || byte(1) != 0)
        return false;
    fill->area = static_cast<BucketArea>(byte(0));
    fill->point = Point16{static_cast<std::int16_t>(byte(2) | byte(3) << 8), static_cast<std::int16_t>(byte(4) | byte(5) << 8)};
    for (std::size_t k = 0; k < 4; ++k)
        fill->colour[k] = byte(6 + k);
    return true;
}

std::array<std::uint8_t, 4> BucketColour(const ImageRecord* image, std::uint8_t planeMode)
{
    std::array<std::uint8_t, 4> c{};
    const std::uint8_t* fore = OptionsGetForeColor();
    if ((planeMode & 15) == 15) {
        std::copy_n(OptionsGetForeHsb(), 4, c.begin());
    } else if ((planeMode & 7) == 7) {
        std::copy_n(fore, 3, c.begin());
    } else {
        const std::uint8_t v = image && image->imageType == kImageTypeIndexed
                                   ? static_cast<std::uint8_t>(PalNearestIndex(image, fore[0], fore[1], fore[2]))
                                   : OptionsGetForeGray();
        c = {v, v, v, 0};
    }
    return c;
}

Status BucketFillApply(ImageRecord* image, std::uint8_t planeMode, const BucketFill& fill)
{
    if (!image)
        return kStatusCancelled;
    ImageBuffer& buffer = image->CurrentBuffer();
    const bool floating = ImageHasFloating(image);
    if (fill.area == BucketArea::kRegionAtPoint &&
        (floating || fill.point.x < 0 || fill.point.y < 0 || fill.point.x >= buffer.width ||
         fill.point.y >= buffer.height))
        return kStatusCancelled;
    // One-bit pixels are not bytes the fill can compare.
    if (buffer.depth < 8)
        return kStatusCancelled;
    if (Status s = UndoBeginChange(image, 0, planeMode, true); s < 0)
        return s;
    const Status s = Fill(image, image->CurrentBuffer(), planeMode, fill);
    if (s < 0) {
        (void)UndoStepVersion(image, nullptr, kUndoCommandUndo);
        return s;
    }
    image->modified = 1;
    return kStatusOk;
}
