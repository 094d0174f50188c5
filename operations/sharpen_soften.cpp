/*
 * Sharpens or softens an image by mixing each pixel with a smoothed version of itself. The effect
 * entry checks the parameter block, builds the one engine that the sign of the strength calls for
 * and publishes it in file-level state, where the tile routine run by the neighbourhood driver
 * finds it and feeds it row by row. An engine works in two steps: an inner smoothing engine fills
 * the output, then Combine overwrites that output with the mix. The second step reads the original
 * again, so input and output must be separate buffers.
 */
#include "operations/sharpen_soften.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/progress.h"
#include "operations/neighbourhood.h"
#include "operations/tile_driver.h"

namespace {

// The engines work on a 3 x 3 window.
constexpr int kWindow = 3;
// The row smoothing gives the centre half the weight, so a lone 255 among zeros smooths to 2040 >>
// 4 = 127 and differs by 128, the largest case. The bias maps -128..128 to indices 0..256.
constexpr int kDifferenceBias = 128;  // table index of a difference of 0
constexpr int kClampBias = 128;       // table index of a value of 0
constexpr int kSoftenScale = 128;
constexpr int kSoftenShift = 7;
constexpr int kPercent = 100;

struct EngineState {
    // The engine of the running effect; its row filter is what the tile
    // routine calls.
    FilterEngine* running = nullptr;
};

// The tile routine's signature has no user argument, so the engine reaches it through this shared
// pointer. Only one run of the effect may be active at a time.
EngineState engines;

// Reads a signed value stored low byte first. The cast restores the sign: bytes CE FF give 65486,
// which becomes -50.
std::int16_t Get16(EffectBlock b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}

void Put16(std::byte* p, int v)
{
    p[0] = static_cast<std::byte>(v & 0xFF);
    p[1] = static_cast<std::byte>((v >> 8) & 0xFF);
}

// The vertical pass of a block smoothing followed by the horizontal one
// through the engine's line filter.
template <class Vertical>
void SmoothBlock(FilterEngine& engine, std::uint8_t* d, const std::uint8_t* s, int width, int height, int stride,
                 Vertical vertical)
{
    if (width <= 0 || height <= 0)
        return;
    // Copying the rows first supplies the outer ring, because the loops below write inner rows
    // only and the vertical pass inner columns only. Bytes between width and stride stay
    // untouched.
    for (int y = 0; y < height; ++y)
        std::memcpy(d + static_cast<std::ptrdiff_t>(y) * stride, s + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width));
    if (height <= 2)
        return;
    std::vector<std::uint8_t> work(static_cast<std::size_t>(width));
    for (int y = 1; y < height - 1; ++y) {
        const std::uint8_t* above = s + static_cast<std::ptrdiff_t>(y - 1) * stride;
        const std::uint8_t* row = above + stride;
        const std::uint8_t* below = row + stride;
        std::uint8_t* out = d + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 1; x < width - 1; ++x)
            out[x] = static_cast<std::uint8_t>(vertical(above[x], row[x], below[x]));
        // FilterLine needs each left neighbour unfiltered, so it cannot run in place on out; work
        // holds the vertical result for it to read.
        std::memcpy(work.data(), out, static_cast<std::size_t>(width));
        engine.FilterLine(out, work.data(), width);
    }
}

// Source rows are width + 2 bytes long, with a margin byte at each end and a margin row above and
// below, while target rows are packed. For a tile 64 wide the stride is 66; output row 0 reads
// source rows 0, 1 and 2, each from its second byte.
Status EngineTile(FilterContext*, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source)
{
    FilterEngine* engine = engines.running;
    if (!engine)
        return kKernelRefused;
    const int width = tile.right - tile.left;
    const int stride = width + kWindow - 1;
    for (int y = 0; y < tile.bottom - tile.top; ++y) {
        const std::uint8_t* above = source + static_cast<std::ptrdiff_t>(y) * stride + 1;
        engine->FilterRow(target + static_cast<std::ptrdiff_t>(y) * width, above, above + stride, above + 2 * stride,
                          width);
    }
    return kStatusOk;
}

}  // namespace

// ---- the base engine: nothing ----

void FilterEngine::FilterBlock(std::uint8_t*, const std::uint8_t*, int, int, int) {}
void FilterEngine::FilterRow(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int) {}
void FilterEngine::FilterLine(std::uint8_t*, const std::uint8_t*, int) {}

// ---- 1-2-1 smoothing ----

void SmoothEngine::FilterBlock(std::uint8_t* d, const std::uint8_t* s, int width, int height, int stride)
{
    // Passing *this keeps the inner calls virtual: BoxEngine inherits this method and gets its own
    // Vertical and FilterLine through it.
    SmoothBlock(*this, d, s, width, height, stride,
                [this](int a, int c, int b) { return Vertical(a, c, b); });
}

void SmoothEngine::FilterRow(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                             const std::uint8_t* below, int width)
{
    for (int x = 0; x < width; ++x) {
        const int ring = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x + 1] + below[x - 1] +
                         below[x] + below[x + 1];
        // The weights add up to 16, so a flat area keeps its value. A centre of 100 among zeros
        // gives 800 >> 4 = 50.
        out[x] = static_cast<std::uint8_t>((8 * row[x] + ring) >> 4);
    }
}

void SmoothEngine::FilterLine(std::uint8_t* out, const std::uint8_t* in, int count)
{
    // The end copies need at least one byte. With a count of 1 both write the same byte, and the
    // loop runs only from a count of 3.
    if (count <= 0)
        return;
    out[0] = in[0];
    for (int x = 1; x < count - 1; ++x)
        out[x] = static_cast<std::uint8_t>((in[x - 1] + 2 * in[x] + in[x + 1]) >> 2);
    out[count - 1] = in[count - 1];
}

// ---- box smoothing ----

void BoxEngine::FilterRow(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                          const std::uint8_t* below, int width)
{
    for (int x = 0; x < width; ++x) {
        const int sum = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x] + row[x + 1] + below[x - 1] +
                        below[x] + below[x + 1];
        out[x] = static_cast<std::uint8_t>(sum / 9);
    }
}

void BoxEngine::FilterLine(std::uint8_t* out, const std::uint8_t* in, int count)
{
    if (count <= 0)
        return;
    out[0] = in[0];
    for (int x = 1; x < count - 1; ++x)
        out[x] = static_cast<std::uint8_t>((in[x - 1] + in[x + 1]) >> 1);
    out[count - 1] = in[count - 1];
}

// ---- sharpen ----

SharpenEngine::SharpenEngine() { SetAmount(0); }

void SharpenEngine::SetAmount(int amount)
{
    // The limit of 100 keeps each table entry no larger than its difference, which Combine relies
    // on for its index into clamp_.
    amount_ = std::clamp(amount, -kSharpenAmountLimit, kSharpenAmountLimit);
    // Division truncates toward zero, so d = -3 at 50 per cent gives -150 / 100 = -1.
    for (int d = -kDifferenceBias; d <= kDifferenceBias; ++d)
        difference_[d + kDifferenceBias] = static_cast<std::int16_t>(d * amount_ / kPercent);
    for (int v = 0; v < static_cast<int>(std::size(clamp_)); ++v)
        clamp_[v] = static_cast<std::uint8_t>(std::clamp(v - kClampBias, 0, 255));
}

void SharpenEngine::Combine(std::uint8_t* filtered, const std::uint8_t* unfiltered, int count) const
{
    if (amount_ == 0) {
        // filtered holds the smoothing at this point, so an amount of 0 has to copy the original
        // back. The max stops a negative count from turning into a huge size.
        std::memcpy(filtered, unfiltered, static_cast<std::size_t>(std::max(count, 0)));
        return;
    }
    for (int x = 0; x < count; ++x) {
        const int u = unfiltered[x];
        const int d = u - filtered[x];
        // The row smoothing keeps d within the tables; any other difference
        // (a block or line smoothing can give one) takes the formula itself.
        if (d >= -kDifferenceBias && d <= kDifferenceBias) {
            const int v = u + difference_[d + kDifferenceBias];
            // u is 0..255 and the table adds -128..128, so the index stays within 0..511. For u =
            // 100 smoothed to 50 at 50 per cent, v is 125.
            filtered[x] = clamp_[v + kClampBias];
        } else {
            // A lone 255 among zeros comes out of the block smoothing as 63, a difference of 192.
            // At -50 per cent that gives 255 - 96 = 159.
            filtered[x] = static_cast<std::uint8_t>(std::clamp(u + d * amount_ / kPercent, 0, 255));
        }
    }
}

void SharpenEngine::FilterBlock(std::uint8_t* d, const std::uint8_t* s, int width, int height, int stride)
{
    smooth_.FilterBlock(d, s, width, height, stride);
    // The smoothing already copied the first and last rows. The end columns of inner rows were
    // copied too, so their difference is 0 and Combine leaves them alone.
    for (int y = 1; y < height - 1; ++y)
        Combine(d + static_cast<std::ptrdiff_t>(y) * stride, s + static_cast<std::ptrdiff_t>(y) * stride, width);
}

void SharpenEngine::FilterRow(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                              const std::uint8_t* below, int width)
{
    smooth_.FilterRow(out, above, row, below, width);
    Combine(out, row, width);
}

void SharpenEngine::FilterLine(std::uint8_t* out, const std::uint8_t* in, int count)
{
    if (amount_ == 0) {
        std::memcpy(out, in, static_cast<std::size_t>(std::max(count, 0)));
        return;
    }
    smooth_.FilterLine(out, in, count);
    Combine(out, in, count);
}

// ---- soften ----

void SoftenEngine::SetAmount(int amount) { amount_ = std::clamp(amount, 0, kSharpenAmountLimit); }

void SoftenEngine::Combine(std::uint8_t* filtered, const std::uint8_t* unfiltered, int count) const
{
    if (amount_ == 0) {
        std::memcpy(filtered, unfiltered, static_cast<std::size_t>(std::max(count, 0)));
        return;
    }
    // The two weights add up to 128, so the result stays within a byte without clamping. At 50 per
    // cent b is 64, and u = 200 with a mean of 100 gives 19200 >> 7 = 150.
    const int b = amount_ * kSoftenScale / kPercent;
    for (int x = 0; x < count; ++x)
        filtered[x] = static_cast<std::uint8_t>(((kSoftenScale - b) * unfiltered[x] + b * filtered[x]) >> kSoftenShift);
}

void SoftenEngine::FilterBlock(std::uint8_t* d, const std::uint8_t* s, int width, int height, int stride)
{
    box_.FilterBlock(d, s, width, height, stride);
    for (int y = 1; y < height - 1; ++y)
        Combine(d + static_cast<std::ptrdiff_t>(y) * stride, s + static_cast<std::ptrdiff_t>(y) * stride, width);
}

void SoftenEngine::FilterRow(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row,
                             const std::uint8_t* below, int width)
{
    box_.FilterRow(out, above, row, below, width);
    Combine(out, row, width);
}

void SoftenEngine::FilterLine(std::uint8_t* out, const std::uint8_t* in, int count)
{
    if (amount_ == 0) {
        std::memcpy(out, in, static_cast<std::size_t>(std::max(count, 0)));
        return;
    }
    box_.FilterLine(out, in, count);
    Combine(out, in, count);
}

// ---- effect 28 ----

Status SharpenSoftenEffect(FilterContext* c, EffectBlock block)
{
    if (block.size() < kSharpenSoftenParamsBytes)
        return kKernelRefused;
    const int window = Get16(block, 0);
    const int strength = Get16(block, 4);
    // The engines read exactly one pixel around each output pixel.
    if (window != kWindow)
        return kKernelRefused;
    std::unique_ptr<FilterEngine> engine;
    if (strength > 0) {
        auto sharpen = std::make_unique<SharpenEngine>();
        sharpen->SetAmount(strength);
        engine = std::move(sharpen);
    } else {
        // A strength of 0 also comes here, and Combine then returns the original pixels. The
        // strength is held as an int, so negating even -32768 cannot overflow.
        auto soften = std::make_unique<SoftenEngine>();
        soften->SetAmount(-strength);
        engine = std::move(soften);
    }
    ProgressSetText(kTextSharpenSoften);
    // Clears the shared pointer on leaving the function. It is declared after engine and so
    // destroyed before it, which means the pointer never outlives the object.
    struct Running {
        explicit Running(FilterEngine* e) { engines.running = e; }
        ~Running() { engines.running = nullptr; }
    } running(engine.get());
    return NeighbourhoodRun(c, kWindow, &EngineTile);
}

std::array<std::byte, kSharpenSoftenParamsBytes> SharpenSoftenBlock(std::int16_t strength)
{
    // Uses the layout SharpenSoftenEffect reads: window at byte 0, strength at byte 4, low byte
    // first. Bytes 2 and 3 are written as 0 and not read there.
    std::array<std::byte, kSharpenSoftenParamsBytes> b{};
    Put16(&b[0], kWindow);
    Put16(&b[2], 0);
    Put16(&b[4], strength);
    return b;
}
