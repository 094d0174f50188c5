// The block iterator over the region buffers: a rectangle of an image walked
// in the store's own blocks.

#include "store/plane_access.h"
#include "store/region_buffers.h"

#include <algorithm>
#include <bit>

namespace {

// A region block never takes more than this of the pool.
constexpr std::int32_t kBlockRegionBytes = 16384;
// Block size, in rows and columns, of a mask naming no colour channel, per
// byte of a pixel.
constexpr int kPlainBlockRows = 192;
constexpr int kPlainBlockColumns = 256;

// The next multiple of step above position.
inline std::int32_t NextEdge(std::int32_t position, std::int32_t step) { return (position / step + 1) * step; }

Status WalkTiles(TmmHandle image, std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right,
                 std::int32_t blockRows, std::int32_t blockColumns, bool writeBack, TmmRegionBlockCallback callback,
                 void* user)
{
    for (std::int32_t r = top; r < bottom; r = NextEdge(r, blockRows)) {
        for (std::int32_t c = left; c < right; c = NextEdge(c, blockColumns)) {
            // The callback may have chosen another plane.
            if (TmmHandle s = TmmSelectPlane(image); s < 0)
                return s;
            std::uint8_t* tile =
                TmmLockTile(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), writeBack);
            if (!tile)
                return kTmmLockFailed;
            const std::int32_t tileTop = r / blockRows * blockRows;
            const std::int32_t tileLeft = c / blockColumns * blockColumns;
            const TmmBlockRect block{tileLeft, tileTop, tileLeft + blockColumns, tileTop + blockRows};
            const int stop = callback(tile, block, user);
            TmmUnlockTile();
            if (stop)
                return 1;
        }
    }
    return kStatusOk;
}

Status WalkRegions(TmmRegionDesc* region, std::int32_t top, std::int32_t left, std::int32_t bottom,
                   std::int32_t right, std::int32_t width, std::int32_t height, std::int32_t blockRows,
                   std::int32_t blockColumns, bool writeBack, TmmRegionBlockCallback callback, void* user)
{
    for (std::int32_t r = top; r < bottom; r = NextEdge(r, blockRows)) {
        for (std::int32_t c = left; c < right; c = NextEdge(c, blockColumns)) {
            const TmmBlockRect block{c, r, std::min(NextEdge(c, blockColumns), width),
                                     std::min(NextEdge(r, blockRows), height)};
            region->rect = Rect16{static_cast<std::int16_t>(block.left), static_cast<std::int16_t>(block.top),
                                  static_cast<std::int16_t>(block.right), static_cast<std::int16_t>(block.bottom)};
            region->rows = static_cast<std::uint16_t>(block.bottom - block.top);
            region->columns = static_cast<std::uint16_t>(block.right - block.left);
            if (Status s = TmmGetRegion(region); s < 0)
                return s;
            const int stop = callback(region->data, block, user);
            // What the callback changed goes back even when it stops the walk.
            if (writeBack) {
                if (Status s = TmmPutRegion(region); s < 0)
                    return s;
            }
            if (stop)
                return 1;
        }
    }
    return kStatusOk;
}

}  // namespace

Status TmmForEachBlock(const TmmBlockSource& source, const Rect16& rectangle, bool writeBack, std::uint8_t mode,
                       std::uint8_t channelMask, TmmRegionBlockCallback callback, void* user)
{
    const int f = std::popcount(static_cast<unsigned>(channelMask));
    // An empty mask has no block size (it would divide by zero) and no pixels.
    if (f == 0 || !callback)
        return kTmmUnsupportedRegion;
    std::int32_t left = std::max<std::int32_t>(rectangle.left, 0);
    std::int32_t top = std::max<std::int32_t>(rectangle.top, 0);
    std::int32_t right = std::min<std::int32_t>(rectangle.right, source.width);
    const std::int32_t bottom = std::min<std::int32_t>(rectangle.bottom, source.height);

    const auto image = static_cast<TmmHandle>(source.image & ~7);
    if (TmmHandle s = TmmSelectPlane(image); s < 0)
        return s;
    std::uint8_t available = 0;
    TmmPlaneInfo colour;
    for (int slot = 0; slot < 8; ++slot) {
        TmmPlaneInfo info;
        if (TmmPlaneDescOf(static_cast<TmmHandle>(image + slot), &info) == kStatusOk) {
            available |= info.channelBits;
            if (slot == 0)
                colour = info;
        }
    }

    std::int32_t blockRows = kPlainBlockRows / f;
    std::int32_t blockColumns = kPlainBlockColumns / f;
    if (channelMask & 0x0F) {
        blockRows = colour.tileRows;
        blockColumns = colour.tileWidth;
    }
    const std::uint8_t view = mode & kTmmModeViewBits;
    const bool direct = view != kTmmViewHsb && view != kTmmViewLumaChroma && !(mode & kTmmModeBlend) &&
                        !(channelMask & 0x80) && (channelMask & 0x0F) == (available & 0x0F);
    if (direct) {
        if (source.depth == 1) {
            // Packed tiles are addressed in bytes: every byte holding a pixel
            // of the rectangle, the partly covered first and last ones too.
            left /= 8;
            right = (right + 7) / 8;
        }
        return WalkTiles(image, top, left, bottom, right, blockRows, blockColumns, writeBack, callback, user);
    }

    if (static_cast<std::int64_t>(f) * blockRows * blockColumns > kBlockRegionBytes)
        blockRows = kBlockRegionBytes / (f * blockColumns);
    TmmRegionLoan region(image, static_cast<std::uint32_t>(f * blockRows * blockColumns), mode);
    if (!region)
        return kTmmLockFailed;
    if (region->status < 0)
        return region->status;
    region->requested = channelMask;
    return WalkRegions(region.get(), top, left, bottom, right, source.width, source.height, blockRows, blockColumns,
                       writeBack, callback, user);
}
