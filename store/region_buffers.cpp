#include "store/region_buffers.h"

#include "platform/memory_block.h"
#include "core/ui_state.h"
#include "store/color_space.h"
#include "store/plane_access.h"
#include "store/region_pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace {

// The scratch holds a band of mask (or grey) bytes at its start and a band of
// channel bytes from here on; whole pixels of a band use the space up to its end.
constexpr std::uint32_t kScratchChannelOffset = 4096;
constexpr int kFreeSlots = 5;

constexpr std::uint8_t kColourBits = 0x0F;
constexpr std::uint8_t kRgbBits = 0x07;
// The colour-space views take the image's own channels and the mask, never planes 4..6.
constexpr std::uint8_t kViewableBits = 0x8F;
constexpr int kMaskSlot = 7;
// TmmRegionPoolInit's answer when the pool's memory is refused.
constexpr Status kPoolNoMemory = -1;

struct FreeBlock {
    std::uint32_t size = 0;  // 0: slot empty
    std::uint32_t offset = 0;
};

std::array<std::uint16_t, 256> BuildWeights()
{
    std::array<std::uint16_t, 256> w{};
    for (int m = 0; m < 256; ++m)
        w[m] = static_cast<std::uint16_t>(MaskWeight(static_cast<std::uint8_t>(m)));
    return w;
}

}  // namespace

// One pool of five buffers with its band scratch. The store's thread has the
// program's pool; each worker of a parallel run gets one of its own
// (TmmRegionPoolCreate), so that no buffer or scratch is shared.
struct TmmRegionPool {
    BlockHandle pool = 0;
    std::uint8_t* base = nullptr;
    std::array<TmmRegionDesc, kTmmRegionCount> regions{};
    std::array<FreeBlock, kFreeSlots> free{};
    int inUse = 0;
};

namespace {

// What every pool shares, set by the store's thread only.
struct Shared {
    std::array<std::uint16_t, 256> weights = BuildWeights();
    bool soft = true;
};

TmmRegionPool mainPool;
Shared shared;
thread_local TmmRegionPool* threadPool = nullptr;

TmmRegionPool& P() { return threadPool ? *threadPool : mainPool; }

bool IsLent(const TmmRegionDesc* r)
{
    if (!r || !P().pool)
        return false;
    for (const TmmRegionDesc& d : P().regions)
        if (&d == r)
            return d.size != 0;
    return false;
}

std::uint8_t* Scratch() { return P().base; }

inline std::uint8_t Blend(int image, int buffer, int w)
{
    return static_cast<std::uint8_t>((image * (256 - w) + buffer * w) >> 8);
}

// Binds the buffer to its image: the view decides whether it is bound at all.
Status Bind(TmmRegionDesc* r)
{
    r->available = 0;
    if ((r->mode & kTmmModeViewBits) >= kTmmViewUnbound)
        return kStatusOk;
    if (TmmHandle s = TmmSelectPlane(r->image); s < 0) {
        r->status = s;
        return s;
    }
    std::uint8_t bits = 0;
    for (int slot = 0; slot < 8; ++slot) {
        TmmPlaneInfo info;
        if (TmmPlaneDescOf(static_cast<TmmHandle>(r->image + slot), &info) == kStatusOk)
            bits |= info.channelBits;
    }
    r->available = bits;
    r->status = kStatusOk;
    return kStatusOk;
}

// Gives the bytes of a freed buffer back to the free list, joining neighbours.
void ReturnBytes(std::uint32_t offset, std::uint32_t size)
{
    const std::uint32_t end = offset + size;
    auto startingAt = [](std::uint32_t at) -> FreeBlock* {
        for (FreeBlock& b : P().free)
            if (b.size && b.offset == at)
                return &b;
        return nullptr;
    };
    for (FreeBlock& before : P().free) {
        if (before.size && before.offset + before.size == offset) {
            before.size += size;
            if (FreeBlock* after = startingAt(end)) {
                before.size += after->size;
                *after = FreeBlock{};
            }
            return;
        }
    }
    if (FreeBlock* after = startingAt(end)) {
        after->offset = offset;
        after->size += size;
        return;
    }
    // Carving never adds a free block and freeing adds at most one, so with at
    // most five buffers lent an empty slot is always there.
    for (FreeBlock& b : P().free) {
        if (!b.size) {
            b = FreeBlock{size, offset};
            return;
        }
    }
}

// ---- Sizing ----

struct Block {
    int top = 0;
    int left = 0;
    int rows = 0;
    int columns = 0;
    int pixelBytes = 0;  // bytes of a pixel as the buffer holds it
    std::uint8_t view = 0;
    bool scaled = false;
};

bool IsColourView(std::uint8_t view) { return view == kTmmViewHsb || view == kTmmViewLumaChroma; }

int PixelBytes(const TmmRegionDesc* r)
{
    int p = std::popcount(static_cast<unsigned>(r->requested));
    // A grey request grows to three view bytes in place.
    if (IsColourView(r->mode & kTmmModeViewBits) && (r->requested & ~kChannelMaskBit) == kChannelsGrey)
        p += 2;
    return p;
}

// Checks the block's size against the buffer; all in 32 bits, since the 16-bit
// products of large rectangles wrap and would pass.
Status CheckSize(const TmmRegionDesc* r, const Block& b)
{
    const std::int64_t pixels = static_cast<std::int64_t>(b.rows) * b.columns;
    const std::int64_t most = std::max<std::int64_t>(kTmmRegionMaxPixels, r->size);
    if (b.rows < 0 || b.columns < 0 || pixels > most || pixels * b.pixelBytes > r->size)
        return kTmmRegionTooLarge;
    return kStatusOk;
}

Block BlockOf(const TmmRegionDesc* r)
{
    Block b;
    b.top = r->rect.top;
    b.left = r->rect.left;
    b.rows = r->rows;
    b.columns = r->columns;
    b.pixelBytes = PixelBytes(r);
    b.view = r->mode & kTmmModeViewBits;
    b.scaled = r->xScale != kTmmScaleOne || r->yScale != kTmmScaleOne;
    return b;
}


// The store takes unsigned 16-bit positions: a negative one becomes one far
// outside every plane, which it refuses (-8).
inline std::uint16_t U16(int v) { return static_cast<std::uint16_t>(v); }

Status Select(int plane)
{
    TmmHandle s = TmmSelectPlane(static_cast<TmmHandle>(plane));
    return s < 0 ? Status(s) : kStatusOk;
}

// One band of a banded transfer: rows x columns pixels from (row, column) of
// the block. Whole rows when they fit the band, else one row in pieces: either
// way the band's pixels are consecutive in the caller's buffer, from pixel
// `first` on.
struct Band {
    int row = 0;
    int rows = 0;
    int column = 0;
    int columns = 0;
    std::size_t first = 0;
};

// Runs f(band) over the block.
template <class F>
Status ForEachBand(const Block& b, F&& f)
{
    if (b.rows == 0 || b.columns == 0)
        return kStatusOk;
    const int rowsPerBand = kTmmRegionBandPixels / b.columns;
    for (int row = 0; row < b.rows;) {
        if (rowsPerBand > 0) {
            const int n = std::min(rowsPerBand, b.rows - row);
            if (Status s = f(Band{row, n, 0, b.columns, static_cast<std::size_t>(row) * b.columns}); s < 0)
                return s;
            row += n;
            continue;
        }
        for (int column = 0; column < b.columns; column += kTmmRegionBandPixels) {
            const int w = std::min(kTmmRegionBandPixels, b.columns - column);
            const std::size_t first = static_cast<std::size_t>(row) * b.columns + column;
            if (Status s = f(Band{row, 1, column, w, first}); s < 0)
                return s;
        }
        ++row;
    }
    return kStatusOk;
}

// ---- Get ----

Status GetTransfer(TmmRegionDesc* r, const Block& b)
{
    const std::uint8_t req = r->requested;
    const std::uint8_t colours = r->available & kColourBits;
    const int image = r->image;
    if ((req & kColourBits) == colours) {
        if (Status s = Select(image); s < 0)
            return s;
        if (Status s = TmmReadMasked(r->data, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns), req); s < 0)
            return s;
    } else if (std::popcount(static_cast<unsigned>(req)) == 1 && !b.scaled) {
        if (Status s = Select(image + std::countr_zero(static_cast<unsigned>(req))); s < 0)
            return s;
        if (Status s = TmmReadRect(r->data, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns)); s < 0)
            return s;
    } else if (std::popcount(static_cast<unsigned>(colours)) == 4 && b.view == kTmmViewRgb) {
        // RGB, with or without the mask byte: anything more would not match the
        // pixel size the caller sized the buffer for.
        if ((req & ~kChannelMaskBit) != kRgbBits)
            return kTmmUnsupportedRegion;
        const bool withMask = req & kChannelMaskBit;
        const int in = withMask ? 5 : 4;
        const int out = withMask ? 4 : 3;
        const auto set = static_cast<std::uint8_t>(kChannelsCmyk | (req & kChannelMaskBit));
        if (Status s = Select(image); s < 0)
            return s;
        Status s = ForEachBand(b, [&](const Band& d) -> Status {
            if (Status rs = TmmReadMasked(Scratch(), U16(b.top + d.row), U16(b.left + d.column), U16(d.rows),
                                          U16(d.columns), set);
                rs < 0)
                return rs;
            TmmRunCmykToRgb(static_cast<std::size_t>(d.rows) * d.columns, in, Scratch(), out,
                            r->data + d.first * out, withMask);
            return kStatusOk;
        });
        if (s < 0)
            return s;
    } else {
        if (!(req & kChannelMaskBit) || std::popcount(static_cast<unsigned>(req)) != 2)
            return kTmmUnsupportedRegion;
        // (mask, channel) pairs: each plane goes straight to its byte of the pairs.
        const int channelSlot = std::countr_zero(static_cast<unsigned>(req & ~kChannelMaskBit));
        // Each plane goes straight into its byte of the pairs, the whole block at once.
        std::uint8_t* at = r->data;
        if (Status ss = Select(image + kMaskSlot); ss < 0)
            return ss;
        if (Status rs = TmmReadRect8(at, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns), 2); rs < 0)
            return rs;
        if (Status ss = Select(image + channelSlot); ss < 0)
            return ss;
        Status s = TmmReadRect8(at + 1, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns), 2);
        if (s < 0)
            return s;
    }
    const std::size_t pixels = static_cast<std::size_t>(b.rows) * b.columns;
    if (b.view == kTmmViewHsb)
        TmmRegionToHsb(r->data, req, pixels);
    else if (b.view == kTmmViewLumaChroma)
        TmmRegionToLumaChroma(r->data, req, pixels);
    return kStatusOk;
}

// ---- Put ----

Status PutPlain(TmmRegionDesc* r, const Block& b)
{
    const std::uint8_t req = r->requested;
    const int image = r->image;
    if ((req & kColourBits) == (r->available & kColourBits)) {
        if (Status s = Select(image); s < 0)
            return s;
        return TmmWriteMasked(r->data, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns), req);
    }
    if (std::popcount(static_cast<unsigned>(req)) == 1) {
        if (Status s = Select(image + std::countr_zero(static_cast<unsigned>(req))); s < 0)
            return s;
        return TmmWriteRect(r->data, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns));
    }
    if ((req & kChannelMaskBit) && std::popcount(static_cast<unsigned>(req)) == 2) {
        const int channelSlot = std::countr_zero(static_cast<unsigned>(req & ~kChannelMaskBit));
        const std::uint8_t* at = r->data;
        if (Status s = Select(image + kMaskSlot); s < 0)
            return s;
        if (Status s = TmmWriteRect8(at, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns), 2); s < 0)
            return s;
        if (Status s = Select(image + channelSlot); s < 0)
            return s;
        return TmmWriteRect8(at + 1, U16(b.top), U16(b.left), U16(b.rows), U16(b.columns), 2);
    }
    return kTmmUnsupportedRegion;
}

// Whether the image's mask plane selects every pixel of the block: a blend
// through it then gives the buffer's pixels exactly.
bool WhollySelected(int image, const Block& b)
{
    return TmmPlaneIsUniform(static_cast<TmmHandle>(image + kMaskSlot), U16(b.top), U16(b.left), U16(b.rows),
                             U16(b.columns), 0xFF) == 1;
}

Status PutBlended(TmmRegionDesc* r, const Block& b)
{
    const std::uint8_t req = r->requested;
    const int image = r->image;
    const std::uint16_t* w = shared.weights.data();
    std::uint8_t* maskBand = Scratch();
    std::uint8_t* channelBand = Scratch() + kScratchChannelOffset;
    // Blending through a mask of 255 keeps the buffer's pixels, softly (weight
    // 256) or hard (at or above 128): nothing need be read back.
    const bool whole = !(req & kChannelMaskBit) && WhollySelected(image, b);

    if ((req & kColourBits) == (r->available & kColourBits)) {
        if (whole)
            return PutPlain(r, b);
        // Image pixels with their mask byte, blended band by band.
        const auto set = static_cast<std::uint8_t>(req | kChannelMaskBit);
        const int p = b.pixelBytes;
        if (Status s = Select(image); s < 0)
            return s;
        return ForEachBand(b, [&](const Band& d) -> Status {
            const auto top = U16(b.top + d.row);
            const auto left = U16(b.left + d.column);
            if (Status s = TmmReadMasked(Scratch(), top, left, U16(d.rows), U16(d.columns), set); s < 0)
                return s;
            const std::uint8_t* from = r->data + d.first * p;
            const std::size_t count = static_cast<std::size_t>(d.rows) * d.columns;
            if (shared.soft)
                CompositeThroughMaskSoft(Scratch(), from, req, count);
            else
                CompositeThroughMaskHard(Scratch(), from, req, count);
            return TmmWriteMasked(Scratch(), top, left, U16(d.rows), U16(d.columns), set);
        });
    }
    if (req == kChannelMaskBit) {
        // The new mask adds to the old one; the buffer keeps the union.
        return ForEachBand(b, [&](const Band& d) -> Status {
            const auto top = U16(b.top + d.row);
            const auto left = U16(b.left + d.column);
            std::uint8_t* at = r->data + d.first;
            const std::size_t count = static_cast<std::size_t>(d.rows) * d.columns;
            if (Status s = Select(image + kMaskSlot); s < 0)
                return s;
            if (Status s = TmmReadRect(maskBand, top, left, U16(d.rows), U16(d.columns)); s < 0)
                return s;
            for (std::size_t i = 0; i < count; ++i)
                at[i] |= maskBand[i];
            return TmmWriteRect(at, top, left, U16(d.rows), U16(d.columns));
        });
    }
    if (std::popcount(static_cast<unsigned>(req)) == 1) {
        if (whole)
            return PutPlain(r, b);
        // One channel, weighed by the image's own mask.
        const int slot = std::countr_zero(static_cast<unsigned>(req));
        return ForEachBand(b, [&](const Band& d) -> Status {
            const auto top = U16(b.top + d.row);
            const auto left = U16(b.left + d.column);
            const std::uint8_t* from = r->data + d.first;
            const std::size_t count = static_cast<std::size_t>(d.rows) * d.columns;
            if (Status s = Select(image + kMaskSlot); s < 0)
                return s;
            if (Status s = TmmReadRect(maskBand, top, left, U16(d.rows), U16(d.columns)); s < 0)
                return s;
            if (Status s = Select(image + slot); s < 0)
                return s;
            if (Status s = TmmReadRect(channelBand, top, left, U16(d.rows), U16(d.columns)); s < 0)
                return s;
            for (std::size_t i = 0; i < count; ++i)
                channelBand[i] = Blend(channelBand[i], from[i], w[maskBand[i]]);
            return TmmWriteRect(channelBand, top, left, U16(d.rows), U16(d.columns));
        });
    }
    if (!(req & kChannelMaskBit) || std::popcount(static_cast<unsigned>(req)) != 2 || b.scaled)
        return kTmmUnsupportedRegion;
    // (mask, channel) pairs, each weighed by its own mask byte; the pairs take
    // the blended channel and both planes are written.
    const int slot = std::countr_zero(static_cast<unsigned>(req & ~kChannelMaskBit));
    return ForEachBand(b, [&](const Band& d) -> Status {
        const auto top = U16(b.top + d.row);
        const auto left = U16(b.left + d.column);
        std::uint8_t* at = r->data + d.first * 2;
        const std::size_t count = static_cast<std::size_t>(d.rows) * d.columns;
        if (Status s = Select(image + slot); s < 0)
            return s;
        if (Status s = TmmReadRect(channelBand, top, left, U16(d.rows), U16(d.columns)); s < 0)
            return s;
        for (std::size_t i = 0; i < count; ++i)
            at[2 * i + 1] = Blend(channelBand[i], at[2 * i + 1], w[at[2 * i]]);
        if (Status s = TmmWriteRect8(at + 1, top, left, U16(d.rows), U16(d.columns), 2); s < 0)
            return s;
        if (Status s = Select(image + kMaskSlot); s < 0)
            return s;
        return TmmWriteRect8(at, top, left, U16(d.rows), U16(d.columns), 2);
    });
}

Status PutTransfer(TmmRegionDesc* r, const Block& b)
{
    if ((r->available & kChannelMaskBit) && (r->mode & kTmmModeBlend))
        return PutBlended(r, b);
    return PutPlain(r, b);
}

// The caller's view bytes are converted back in place for the transfer and
// restored afterwards from a copy, so a put leaves the buffer as it was.
Status PutFromView(TmmRegionDesc* r, const Block& b)
{
    const std::size_t pixels = static_cast<std::size_t>(b.rows) * b.columns;
    const std::size_t bytes = pixels * static_cast<std::size_t>(b.pixelBytes);
    BlockHandle copy = BlockAlloc(std::max<std::size_t>(bytes, 1));
    if (!copy)
        return kStatusNoMemory;
    Status s;
    {
        BlockLockGuard saved(copy);
        if (!saved) {
            BlockFree(copy);
            return kStatusNoMemory;
        }
        std::memcpy(saved.get(), r->data, bytes);
        if (b.view == kTmmViewHsb)
            TmmRegionFromHsb(r->data, r->requested, pixels);
        else
            TmmRegionFromLumaChroma(r->data, r->requested, pixels);
        Block plain = b;
        plain.pixelBytes = std::popcount(static_cast<unsigned>(r->requested));
        s = PutTransfer(r, plain);
        std::memcpy(r->data, saved.get(), bytes);
    }
    BlockFree(copy);
    return s;
}

// The checks get and put share: -13 for a request the view or the image cannot serve.
Status CheckRequest(const TmmRegionDesc* r)
{
    const std::uint8_t view = r->mode & kTmmModeViewBits;
    if (IsColourView(view) && (r->requested & ~kViewableBits))
        return kTmmUnsupportedRegion;
    if (r->requested & ~r->available)
        return kTmmUnsupportedRegion;
    return kStatusOk;
}

}  // namespace

Status TmmRegionPoolInit()
{
    if (!P().pool) {
        BlockHandle pool = BlockAlloc(kTmmRegionPoolBytes);
        if (!pool)
            return kPoolNoMemory;
        void* base = BlockLock(pool);
        if (!base) {
            BlockFree(pool);
            return kPoolNoMemory;
        }
        P().pool = pool;
        P().base = static_cast<std::uint8_t*>(base);
        P().free = {};
        P().free[0] = FreeBlock{kTmmRegionCarveBytes, kTmmRegionScratchBytes};
        for (TmmRegionDesc& d : P().regions)
            d = TmmRegionDesc{};
        P().inUse = 0;
    }
    shared.weights = BuildWeights();
    return kStatusOk;
}

void TmmRegionPoolFree()
{
    for (TmmRegionDesc& d : P().regions)
        if (d.size && d.ownMemory)
            BlockFree(d.ownMemory);
    if (P().pool)
        BlockFree(P().pool);
    P().pool = 0;
    P().base = nullptr;
    P().free = {};
    for (TmmRegionDesc& d : P().regions)
        d = TmmRegionDesc{};
    P().inUse = 0;
}

TmmRegionDesc* TmmAllocRegion(TmmHandle image, std::uint32_t size, std::uint8_t mode)
{
    // A buffer of 0 bytes would read as not lent and could never be returned.
    if (P().inUse >= kTmmRegionCount || size == 0)
        return nullptr;
    if (!P().pool && TmmRegionPoolInit() < 0)
        return nullptr;
    FreeBlock* from = nullptr;
    BlockHandle own = 0;
    std::uint8_t* data = nullptr;
    if (size <= kTmmRegionCarveBytes) {
        for (FreeBlock& b : P().free) {
            if (b.size >= size) {
                from = &b;
                break;
            }
        }
    }
    if (from) {
        data = P().base + from->offset;
        from->offset += size;
        from->size -= size;
    } else {
        // The line of a wide or tall image, more than the pool ever holds, or
        // one more line than the pool has room for beside those already lent
        // (two lines of an image 12000 pixels wide): memory of its own.
        own = BlockAlloc(size);
        data = own ? static_cast<std::uint8_t*>(BlockLock(own)) : nullptr;
        if (!data) {
            BlockFree(own);
            return nullptr;
        }
    }
    TmmRegionDesc* r = nullptr;
    for (TmmRegionDesc& d : P().regions) {
        if (!d.size) {
            r = &d;
            break;
        }
    }
    ++P().inUse;
    *r = TmmRegionDesc{};
    r->data = data;
    r->size = size;
    r->ownMemory = own;
    r->image = static_cast<TmmHandle>(image & ~7);
    r->mode = mode;
    r->callerBytes[1] = 255;
    // A buffer whose image cannot be bound keeps the failure in its status,
    // which its first transfer answers.
    (void)Bind(r);
    return r;
}

Status TmmRebindRegion(TmmRegionDesc* region, TmmHandle image)
{
    if (!IsLent(region))
        return kTmmBadHandle;
    region->image = static_cast<TmmHandle>(image & ~7);
    return Bind(region);
}

Status TmmFreeRegion(TmmRegionDesc* region)
{
    if (!IsLent(region)) {
        ShowStatusError(kStatusNoMemory);
        return kTmmBadHandle;
    }
    const BlockHandle own = region->ownMemory;
    const auto offset = static_cast<std::uint32_t>(region->data - P().base);
    const std::uint32_t size = region->size;
    *region = TmmRegionDesc{};
    region->size = 0;
    --P().inUse;
    if (own)
        BlockFree(own);
    else
        ReturnBytes(offset, size);
    return kStatusOk;
}

Status TmmGetRegion(TmmRegionDesc* region)
{
    if (!IsLent(region))
        return kTmmBadHandle;
    if (Status s = CheckRequest(region); s < 0)
        return s;
    if (region->mode & kTmmModeNoGet)
        return kTmmUnsupportedRegion;
    TmmRegionDesc* r = region;
    // The scale only sizes the block; resampling engines read it themselves.
    std::int64_t rows = static_cast<std::int64_t>(r->rect.bottom) - r->rect.top;
    std::int64_t columns = static_cast<std::int64_t>(r->rect.right) - r->rect.left;
    if (r->xScale != kTmmScaleOne || r->yScale != kTmmScaleOne) {
        if (rows > 0)
            rows = (rows * r->yScale + kTmmScaleOne - 1) / kTmmScaleOne;
        if (columns > 0)
            columns = (columns * r->xScale + kTmmScaleOne - 1) / kTmmScaleOne;
    }
    if (rows < 0 || columns < 0 || rows > UINT16_MAX || columns > UINT16_MAX)
        return r->status = kTmmRegionTooLarge;
    r->rows = static_cast<std::uint16_t>(rows);
    r->columns = static_cast<std::uint16_t>(columns);
    const Block b = BlockOf(r);
    if (Status s = CheckSize(r, b); s < 0)
        return r->status = s;
    return r->status = GetTransfer(r, b);
}

Status TmmPutRegion(TmmRegionDesc* region)
{
    if (!IsLent(region))
        return kTmmBadHandle;
    if (Status s = CheckRequest(region); s < 0)
        return s;
    TmmRegionDesc* r = region;
    const std::uint8_t view = r->mode & kTmmModeViewBits;
    // RGB is never written back into a CMYK image.
    if (std::popcount(static_cast<unsigned>(r->available & kColourBits)) == 4 && view == kTmmViewRgb &&
        std::popcount(static_cast<unsigned>(r->requested & kColourBits)) > 1)
        return kTmmUnsupportedRegion;
    const Block b = BlockOf(r);
    if (Status s = CheckSize(r, b); s < 0)
        return r->status = s;
    if (IsColourView(view))
        return r->status = PutFromView(r, b);
    return r->status = PutTransfer(r, b);
}

const std::uint16_t* TmmGetMaskWeights() { return shared.weights.data(); }

void TmmSetMaskCompositing(int flag) { shared.soft = flag != 0; }

int TmmRegionsInUse() { return P().inUse; }

TmmRegionPool* TmmRegionPoolCreate()
{
    auto* pool = new (std::nothrow) TmmRegionPool;
    if (!pool)
        return nullptr;
    TmmRegionPoolScope scope(pool);
    if (TmmRegionPoolInit() < 0) {
        delete pool;
        return nullptr;
    }
    return pool;
}

void TmmRegionPoolDestroy(TmmRegionPool* pool)
{
    if (!pool)
        return;
    {
        TmmRegionPoolScope scope(pool);
        TmmRegionPoolFree();
    }
    delete pool;
}

TmmRegionPoolScope::TmmRegionPoolScope(TmmRegionPool* pool) : saved_(threadPool) { threadPool = pool; }

TmmRegionPoolScope::~TmmRegionPoolScope() { threadPool = saved_; }

void TmmRegionReset()
{
    TmmRegionPoolFree();
    shared.weights = BuildWeights();
    shared.soft = true;
}
