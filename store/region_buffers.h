#pragma once
// Region buffers: how the rest of the program exchanges pixels with the store.
// A caller borrows one of five buffers bound to an image, sets the rectangle
// and the channels it wants, and gets (reads) pixels into it or puts (writes)
// them back. On the way the store can deliver a CMYK image as RGB, any image
// as hue/saturation/brightness or as luma and chroma (and take it back), pair
// a single channel with the mask, and blend written pixels into the image
// through its mask plane. The block iterator walks a rectangle in tile-sized
// blocks, lending either the tiles themselves or a region buffer.
//
// A region pixel holds one byte per bit of the requested channel mask: the
// mask byte (bit 7) first, then the channels in bit order (129 = mask and one
// channel, 135 = mask and RGB, 143 = mask and CMYK).
//
// The five buffers come from one fixed pool and are shared by the whole
// program, so a borrower returns its buffer before the operation that borrowed
// it ends: TmmRegionLoan does that on every path out of a scope. A buffer
// larger than the pool can give (the line of a wide or tall image) gets its
// own memory block; it still counts as one of the five.
//
// The program's pool belongs to the store's thread. A worker of a parallel
// run (platform/worker_pool.h) borrows from a pool of its own, made by the
// store's thread before the run and selected with TmmRegionPoolScope: every
// call below then works on the calling thread's pool alone. A worker's get
// and put reach the store only as tile_store.h allows a worker (on tiles
// lent to it). The mask weights and the compositing mode are the program's,
// set by the store's thread between runs.

#include "platform/memory_block.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

#include <cstdint>

// The pool: band scratch first, then the bytes carved into buffers.
constexpr std::uint32_t kTmmRegionPoolBytes = 90112;
constexpr std::uint32_t kTmmRegionScratchBytes = 32768;
constexpr std::uint32_t kTmmRegionCarveBytes = kTmmRegionPoolBytes - kTmmRegionScratchBytes;  // 57344
constexpr int kTmmRegionCount = 5;
// Largest block one get or put moves, in pixels, for a buffer of the pool; a
// larger buffer moves as many pixels as it has bytes.
constexpr std::int32_t kTmmRegionMaxPixels = 20480;
// Banded transfers move at most this many pixels at a time through the scratch
// (a wider row goes in pieces of this many pixels).
constexpr std::int32_t kTmmRegionBandPixels = 4096;
// Scales are in 1/256.
constexpr std::uint16_t kTmmScaleOne = 256;

// Mode byte: the low nibble is the view, bit 6 makes get refuse the buffer,
// bit 7 makes put blend through the image's mask plane.
constexpr std::uint8_t kTmmViewNative = 0;      // the image's own channels
constexpr std::uint8_t kTmmViewRgb = 1;         // a CMYK image reads as RGB
constexpr std::uint8_t kTmmViewHsb = 2;         // hue, saturation, brightness
constexpr std::uint8_t kTmmViewLumaChroma = 3;  // luma and two chroma bytes
constexpr std::uint8_t kTmmViewDeep = 4;        // own channels; engines mark CMYK data with it
constexpr std::uint8_t kTmmViewUnbound = 5;     // 5..15: the buffer is bound to no image
constexpr std::uint8_t kTmmModeViewBits = 0x0F;
constexpr std::uint8_t kTmmModeNoGet = 0x40;
constexpr std::uint8_t kTmmModeBlend = 0x80;

// Status of a buffer that has not been bound yet.
constexpr Status kTmmRegionUnbound = -19;

// One of the five region buffers.
struct TmmRegionDesc {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;       // bytes; 0 = not in use
    TmmHandle image = 0;          // the bound image (a multiple of 8)
    std::uint8_t available = 0;   // channel bits of all the image's planes together
    std::uint8_t mode = 0;
    Status status = kTmmRegionUnbound;  // last status: binding, then each get or put
    std::uint8_t callerBytes[2] = {0, 0};  // the caller's; the second starts at 255
    std::uint16_t rows = 0;       // size of the pixel block, set by get, used by put
    std::uint16_t columns = 0;
    std::uint16_t xScale = kTmmScaleOne;  // 1/256; sizes the block only
    std::uint16_t yScale = kTmmScaleOne;
    std::uint8_t callerFlag = 0;  // the caller's; starts at 0
    std::uint8_t requested = 0;   // channels the caller wants (bit 7 the mask)
    Rect16 rect;                  // in image pixels
    BlockHandle ownMemory = 0;    // a buffer larger than the pool has a block of its own
};

// Makes the pool on first use (all five buffers free) and rebuilds the mask
// weight table every time. 0, or -1 when the pool's memory is refused.
Status TmmRegionPoolInit();
// Releases the pool; buffers still lent become free.
void TmmRegionPoolFree();

// Lends a buffer of size bytes bound to the image (plane bits ignored), or null
// when five are lent, the pool has no free block that large (and a buffer
// larger than the pool's carving gets no memory of its own) or cannot be made,
// or size is 0. A binding failure leaves its status in the buffer, which is
// still lent: callers check status. Views 5..15 lend an unbound buffer.
TmmRegionDesc* TmmAllocRegion(TmmHandle image, std::uint32_t size, std::uint8_t mode);

// Binds the buffer to another image as at allocation: 0 or the binding failure.
Status TmmRebindRegion(TmmRegionDesc* region, TmmHandle image);

// Returns the buffer to the pool. A buffer not lent shows the out-of-memory
// message and answers -6.
Status TmmFreeRegion(TmmRegionDesc* region);

// Reads the block rows x columns at the rectangle's top-left (rows and columns
// come from the rectangle, scaled when a scale is not 256) in the requested
// channels, then converts it to the buffer's view. Put writes the block of
// rows x columns back, converting from the view (the buffer is left as it
// was) and blending through the mask plane with mode bit 7. Both answer and
// store the status: -13 unsupported request (returned, not stored, when a
// check refuses it before the transfer), -14 block too large, -7001 no memory
// for put's copy of a view, or what the store answered. A buffer not lent: -6.
Status TmmGetRegion(TmmRegionDesc* region);
Status TmmPutRegion(TmmRegionDesc* region);

// Weight of each mask byte in a blend, out of 256 (0 for 0, m + 1 otherwise).
const std::uint16_t* TmmGetMaskWeights();
// Non-zero: soft blending (the default); 0: hard (all or nothing at 128).
void TmmSetMaskCompositing(int flag);

// Buffers lent now (by the calling thread's pool).
int TmmRegionsInUse();

// A pool of its own for a worker: null when its memory is refused. Made and
// destroyed by the store's thread, outside a parallel run.
struct TmmRegionPool;
TmmRegionPool* TmmRegionPoolCreate();
void TmmRegionPoolDestroy(TmmRegionPool* pool);

// Makes the pool the calling thread's for the scope's life (null: the
// program's pool).
class TmmRegionPoolScope {
public:
    explicit TmmRegionPoolScope(TmmRegionPool* pool);
    ~TmmRegionPoolScope();
    TmmRegionPoolScope(const TmmRegionPoolScope&) = delete;
    TmmRegionPoolScope& operator=(const TmmRegionPoolScope&) = delete;

private:
    TmmRegionPool* saved_;
};

// Back to the state before the first use: pool freed, soft blending. For tests.
void TmmRegionReset();

// ---- Block iterator ----

// What the iterator needs of an image buffer: its store image, its size in
// pixels and its depth (1 for a packed 1-bit image).
struct TmmBlockSource {
    TmmHandle image = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int depth = 8;
};

// A block's rectangle (right and bottom excluded). 32-bit: a whole tile at the
// right or bottom edge of the largest image ends at 32768, one past what a
// 16-bit rectangle holds.
struct TmmBlockRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const TmmBlockRect&, const TmmBlockRect&) = default;
};

// Receives one block's bytes and its rectangle; answers non-zero to stop.
using TmmRegionBlockCallback = int (*)(std::uint8_t* data, const TmmBlockRect& block, void* user);

// Walks the rectangle (clipped to the image) in blocks, row of blocks by row
// of blocks. Direct mode (a view other than HSB or luma/chroma, no blending,
// no mask bit, the image's own colour channels) lends each whole tile in
// place, tile-aligned and not clipped; for a 1-bit image its columns are
// bytes, and the bytes that hold any pixel of the rectangle are walked.
// Otherwise a region buffer of at most 16384 bytes carries each block (from
// the current position to the next multiple of the block size, cut at the
// image's edge; pixels even for a 1-bit image), read before the callback and,
// with writeBack, written back after it, also after a callback that stops the
// walk. Answers 0 when every block was visited, 1 when the callback stopped
// the walk, or a status: -18 no buffer or tile, -13 an empty channel mask.
Status TmmForEachBlock(const TmmBlockSource& source, const Rect16& rectangle, bool writeBack, std::uint8_t mode,
                       std::uint8_t channelMask, TmmRegionBlockCallback callback, void* user);

// ---- The loan ----

// Owns one lent buffer and returns it when it goes out of scope.
class TmmRegionLoan {
public:
    TmmRegionLoan() = default;
    TmmRegionLoan(TmmHandle image, std::uint32_t size, std::uint8_t mode)
        : region_(TmmAllocRegion(image, size, mode))
    {
    }
    // Takes over a buffer lent by TmmAllocRegion.
    explicit TmmRegionLoan(TmmRegionDesc* region) : region_(region) {}
    ~TmmRegionLoan() { reset(); }
    TmmRegionLoan(TmmRegionLoan&& other) noexcept : region_(other.release()) {}
    TmmRegionLoan& operator=(TmmRegionLoan&& other) noexcept
    {
        if (this != &other) {
            reset();
            region_ = other.release();
        }
        return *this;
    }
    TmmRegionLoan(const TmmRegionLoan&) = delete;
    TmmRegionLoan& operator=(const TmmRegionLoan&) = delete;

    TmmRegionDesc* get() const { return region_; }
    TmmRegionDesc* operator->() const { return region_; }
    explicit operator bool() const { return region_ != nullptr; }

    // 0 when a buffer is lent and bound (or unbound on purpose), -7001 when
    // none was lent, else the binding failure.
    Status status() const
    {
        if (!region_)
            return kStatusNoMemory;
        const Status s = region_->status;
        return s < 0 && s != kTmmRegionUnbound ? s : kStatusOk;
    }

    // Gives the buffer up without returning it.
    TmmRegionDesc* release()
    {
        TmmRegionDesc* r = region_;
        region_ = nullptr;
        return r;
    }
    void reset()
    {
        // Freeing only fails for a buffer that is not ours, which a guard never holds.
        if (region_)
            (void)TmmFreeRegion(region_);
        region_ = nullptr;
    }

private:
    TmmRegionDesc* region_ = nullptr;
};
