// The point and block kernels of the tile driver.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "operations/tile_driver.h"
#include "operations/tone_pixels.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "platform/worker_pool.h"
#include "store/color_space.h"
#include "store/separation.h"

namespace {

// Both constants are odd and the multiplier is one more than a multiple of 4, so the 16-bit
// sequence passes through all 65536 states before it repeats. AddNoiseTile steps with this pair
// and NoiseUnits jumps ahead with it, so the two must go on using the same values.
constexpr std::uint32_t kNoiseMultiplier = 9353;
constexpr std::uint32_t kNoiseIncrement = 4097;
// Tone payload sizes: the type word, the tables, and for type 32 two gains.
constexpr std::size_t kToneTableBytes = 256;
constexpr std::size_t kToneTypeBytes = 2;
constexpr std::size_t kToneGainBytes = 4;
// Grey from colour, in 1/256.
constexpr int kLumaRed = 77;
// The three weights add up to 256, so white comes to 255 * 256 / 256 = 255 and the grey can index
// a 256-entry table without a clamp.
constexpr int kLumaGreen = 150;
constexpr int kLumaBlue = 29;

struct KernelState {
    // Carried from one add-noise run to the next, so a second run continues the sequence instead
    // of repeating the first one's pattern.
    std::uint16_t noise = kNoiseSeed;
};

KernelState kernels;

// One byte for each set bit of the unit's channel mask, so 0b0111 gives 3. The result is the pixel
// stride inside the tile, and a mask byte in front of the pixel counts too.
int PixelBytes(const FilterContext* c) { return std::popcount(static_cast<unsigned>(c->target.channelMask)); }
// Right and bottom are exclusive: left 10 and right 74 make 64 columns.
int TileWidth(const Rect16& r) { return r.right - r.left; }
int TileHeight(const Rect16& r) { return r.bottom - r.top; }
// One factor is widened before the product, so the multiplication is not done in int.
std::size_t TilePixels(const Rect16& r) { return static_cast<std::size_t>(TileWidth(r)) * TileHeight(r); }

// Wider than the test in AntiqueEffect, which takes kFilterModeInk alone; mode 6 passes here as
// well.
bool IsInk(const FilterContext* c) { return c->mode == kFilterModeInk || c->mode == 6; }
bool IsRgb(const FilterContext* c) { return c->mode == kFilterModeRgb || c->mode == 5; }
int DefaultTile(const FilterContext* c) { return IsInk(c) ? kTileSizeInk : kTileSize; }

// The order is that of the aggregate: all channels together, mask byte in front, source wanted,
// target read, write skipped. Five bare bools are easy to swap at a call; whatever else the
// options hold, such as prepareUnits or serial, is set by the caller afterwards.
TileDriverOptions Options(bool all, bool mask, bool source, bool read, bool skip)
{
    return TileDriverOptions{all, mask, source, read, skip};
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// ---- antique ----

void ToneSepia(std::uint8_t* data, std::size_t count, int step)
{
    // A pixel of 200, 100, 60 has the mean 120 and becomes 120, 60, 30. With a step of 4 the
    // fourth byte is passed over unchanged.
    for (std::size_t i = 0; i < count; ++i, data += step) {
        const int g = (data[0] + data[1] + data[2]) / 3;
        data[0] = static_cast<std::uint8_t>(g);
        data[1] = static_cast<std::uint8_t>(g >> 1);
        data[2] = static_cast<std::uint8_t>(g >> 2);
    }
}

Status AntiqueTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void*)
{
    const std::size_t n = TilePixels(tile);
    if (PixelBytes(c) == 4) {
        // The toning averages three colour bytes, so ink is first turned into RGB, toned, and then
        // separated again. All three steps work in place with a stride of 4, which keeps each
        // pixel in its own four bytes.
        SeparatePixelRun(n, 4, data, 4, data, false);
        ToneSepia(data, n, 4);
        SeparateRow(n, 4, data, 4, data, false);
    } else {
        ToneSepia(data, n, PixelBytes(c));
    }
    return kStatusOk;
}

// ---- solid fill ----

struct FillState {
    // One byte per channel in pixel order; a one-channel tile takes the first.
    std::uint8_t bytes[4];
};

Status SolidFillTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto* fill = static_cast<const FillState*>(user);
    const int p = PixelBytes(c);
    const std::size_t n = TilePixels(tile);
    // With a single channel the pixels lie side by side, so one memset covers the whole tile.
    if (p == 1) {
        std::memset(data, fill->bytes[0], n);
        return kStatusOk;
    }
    // At most four bytes of a pixel are written because the fill holds no more; a wider pixel
    // keeps its remaining bytes.
    for (std::size_t i = 0; i < n; ++i, data += p)
        std::memcpy(data, fill->bytes, static_cast<std::size_t>(std::min(p, 4)));
    return kStatusOk;
}

// ---- add noise ----

struct NoiseShape {
    int shift;
    int offset;
};

// The offset is half the span left after the shift, so the noise is centred near zero: a shift of
// 13 leaves 0..7, less 4 gives -4..3, and a shift of 10 leaves 0..63, less 32 gives -32..31.
// Levels below 16, negative ones included, take the weakest shape.
NoiseShape NoiseFor(std::int16_t level)
{
    if (level < 16)
        return {13, 4};
    if (level < 32)
        return {12, 8};
    if (level < 64)
        return {11, 16};
    return {10, 32};
}

// Where a linear congruential generator x -> m x + a (mod 2^bits) stands n
// values after state: the step's n-th power by squaring, so that every tile
// knows where its values start without the tiles before it having run.
std::uint64_t LcgAdvance(std::uint64_t state, std::uint64_t m, std::uint64_t a, std::uint64_t n, std::uint64_t mask)
{
    // The pair stands for the map x -> accM x + accA and begins as the identity, so n = 0 returns
    // the state as it came. For n = 3 it ends as m^3 and (m^2 + m + 1) a, which is three single
    // steps.
    std::uint64_t accM = 1, accA = 0;
    for (; n; n >>= 1) {
        // A set bit of n appends the current power of the step to what has been gathered. Products
        // may wrap at 64 bits without harm, since the mask keeps only low bits and wrapping leaves
        // those intact.
        if (n & 1) {
            accM = (accM * m) & mask;
            accA = (accA * m + a) & mask;
        }
        // Two steps in a row make m(mx + a) + a = m^2 x + (m + 1)a, so the step is squared here.
        // The increment must be updated first, because it needs the multiplier from before the
        // squaring.
        a = ((m + 1) * a) & mask;
        m = (m * m) & mask;
    }
    return (accM * state + accA) & mask;
}

// The modulus 2^16, the same at which the uint16_t state in AddNoiseTile wraps.
constexpr std::uint64_t kNoiseMask = 0xFFFF;

// The add-noise run: where the generator stands at each tile's start. The
// generator runs on from byte to byte over the whole run.
struct NoiseRun {
    NoiseShape shape;
    // Indexed by the unit's index, so workers can take tiles in whatever order they like and still
    // produce the same noise.
    std::vector<std::uint16_t> starts;
    std::vector<std::uint64_t> bytesBefore;  // one more than the tiles: the total at the end
};

// Runs as the driver's prepareUnits hook and lays the noise sequence out over the units in list
// order. Two units of 100 one-channel pixels get the starts for 0 and 100 values, and bytesBefore
// becomes 0, 100, 200.
void NoiseUnits(FilterContext*, const std::vector<FilterUnit>& units, bool, void* user)
{
    auto* run = static_cast<NoiseRun*>(user);
    run->starts.resize(units.size());
    run->bytesBefore.resize(units.size() + 1);
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        run->bytesBefore[i] = bytes;
        // Each start is reckoned from the stored generator, which stays as it is here;
        // AddNoiseEffect moves it once it knows how many tiles were done.
        run->starts[i] = static_cast<std::uint16_t>(
            LcgAdvance(kernels.noise, kNoiseMultiplier, kNoiseIncrement, bytes, kNoiseMask));
        // Has to equal the byte count AddNoiseTile loops over, or neighbouring units would overlap
        // in the sequence or leave gaps.
        bytes += TilePixels(units[i].target) * static_cast<std::size_t>(std::popcount(units[i].channelMask));
    }
    run->bytesBefore[units.size()] = bytes;
}

Status AddNoiseTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto* run = static_cast<const NoiseRun*>(user);
    const NoiseShape shape = run->shape;
    const std::size_t n = TilePixels(tile) * static_cast<std::size_t>(PixelBytes(c));
    // The run is shared and read only; the running state is a local, so tiles on different workers
    // do not disturb each other.
    std::uint16_t state = run->starts[static_cast<std::size_t>(c->unitIndex)];
    for (std::size_t i = 0; i < n; ++i) {
        // The state is stepped before it is used, so the stored start is the value before the
        // tile's first one. That agrees with LcgAdvance, where n counts the steps already taken.
        state = static_cast<std::uint16_t>(state * kNoiseMultiplier + kNoiseIncrement);
        // The noise comes from the top bits, since the low bits of a generator with a power-of-two
        // modulus repeat after short periods. With shift 11 and offset 16, a state of 40000 gives
        // 19 - 16 = +3. The sum saturates instead of wrapping from white to black.
        data[i] = Clamp(data[i] + (state >> shape.shift) - shape.offset);
    }
    return kStatusOk;
}

// ---- mosaic, shuffle, rotate ----

Status MosaicTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const int b = *static_cast<const int*>(user);
    const int p = PixelBytes(c);
    const int w = TileWidth(tile);
    const int h = TileHeight(tile);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * p;
    for (int by = 0; by < h; by += b) {
        // Blocks cut by the tile's edge are averaged over the pixels they really have, so the
        // divisor is taken from the cut size and not from b * b.
        const int bh = std::min(b, h - by);
        for (int bx = 0; bx < w; bx += b) {
            const int bw = std::min(b, w - bx);
            const std::uint32_t count = static_cast<std::uint32_t>(bw) * static_cast<std::uint32_t>(bh);
            // Each channel has its own mean, and a block is summed completely before any of its
            // bytes is overwritten.
            for (int k = 0; k < p; ++k) {
                std::uint32_t sum = 0;
                for (int y = by; y < by + bh; ++y) {
                    const std::uint8_t* at = data + y * rowBytes + static_cast<std::size_t>(bx) * p + k;
                    for (int x = 0; x < bw; ++x, at += p)
                        sum += *at;
                }
                // The division truncates: 10, 11, 12 and 14 add up to 47 and give 11.
                const auto mean = static_cast<std::uint8_t>(sum / count);
                for (int y = by; y < by + bh; ++y) {
                    std::uint8_t* at = data + y * rowBytes + static_cast<std::size_t>(bx) * p + k;
                    for (int x = 0; x < bw; ++x, at += p)
                        *at = mean;
                }
            }
        }
    }
    return kStatusOk;
}

void SwapPixels(std::uint8_t* a, std::uint8_t* b, int p)
{
    // Both pointers may name the same pixel, which happens when the shuffle draws a cell's own
    // position; swapping it with itself changes nothing.
    for (int k = 0; k < p; ++k)
        std::swap(a[k], b[k]);
}

// The shuffle run: the generator is seeded for every channel pass of every
// band (without passes it runs on from where it stands); each tile takes
// b x b values for each of its complete blocks.
constexpr std::uint64_t kShuffleMultiplier = 214013;
constexpr std::uint64_t kShuffleIncrement = 2531011;
// The modulus 2^32, the same at which the uint32_t state in ShuffleTile wraps.
constexpr std::uint64_t kShuffleMask = 0xFFFFFFFF;

struct ShuffleRun {
    // Edge length of a block in pixels; TileShuffleEffect lets through only values above 1, so the
    // divisions by it hold.
    int block = 0;
    std::vector<std::uint32_t> starts;
    // The generator after each unit's last value; the entry of the last finished unit is what the
    // effect stores back.
    std::vector<std::uint32_t> ends;
};

// Counts what ShuffleTile draws: one value per cell of each complete block. A tile of 130 x 64
// with blocks of 16 has 8 x 4 complete blocks of 256 cells, so 8192 values; the cut columns draw
// none.
std::uint64_t ShuffleValuesOf(const Rect16& tile, int b)
{
    return static_cast<std::uint64_t>(TileHeight(tile) / b) * static_cast<std::uint64_t>(TileWidth(tile) / b) *
           static_cast<std::uint64_t>(b) * static_cast<std::uint64_t>(b);
}

void ShuffleUnits(FilterContext*, const std::vector<FilterUnit>& units, bool passes, void* user)
{
    auto* run = static_cast<ShuffleRun*>(user);
    run->starts.resize(units.size());
    run->ends.resize(units.size());
    // Without passes this is the start of the whole run; with passes the first unit replaces it by
    // the seed.
    std::uint32_t state = ShuffleRandomState();
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A change of filter rectangle or of channel mask from one unit to the next marks a new
        // pass. Because each pass starts from the same seed, two channels cut into the same tiles
        // draw the same values and move the same pixels, which keeps the colours of a pixel
        // together.
        const bool newPass = i == 0 || !(units[i].filter == units[i - 1].filter) ||
                             units[i].channelMask != units[i - 1].channelMask;
        if (passes && newPass)
            state = kShuffleSeed;
        run->starts[i] = state;
        // Jumps over the unit's values without shuffling, so the next unit's start is known before
        // a tile has run.
        state = static_cast<std::uint32_t>(LcgAdvance(state, kShuffleMultiplier, kShuffleIncrement,
                                                      ShuffleValuesOf(units[i].target, run->block), kShuffleMask));
        run->ends[i] = state;
    }
}

Status ShuffleTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto* run = static_cast<const ShuffleRun*>(user);
    const int b = run->block;
    const int p = PixelBytes(c);
    const int w = TileWidth(tile);
    const int h = TileHeight(tile);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * p;
    const int cells = b * b;
    std::uint32_t state = run->starts[static_cast<std::size_t>(c->unitIndex)];
    // Blocks cut by the tile's edge stay as they are.
    for (int by = 0; by + b <= h; by += b) {
        for (int bx = 0; bx + b <= w; bx += b) {
            std::uint8_t* block = data + by * rowBytes + static_cast<std::size_t>(bx) * p;
            // Each cell in turn is swapped with a cell drawn from the whole block. One value is
            // drawn per cell even if it hits the cell itself, which keeps the count equal to
            // ShuffleValuesOf.
            for (int i = 0; i < cells; ++i) {
                state = state * static_cast<std::uint32_t>(kShuffleMultiplier) +
                        static_cast<std::uint32_t>(kShuffleIncrement);
                // Bits 16 to 30 of the state are used. With blocks of 8 there are 64 cells, and a
                // draw of 1000 leaves 40: row 5, column 0.
                const int to = static_cast<int>((state >> 16) & 32767u) % cells;
                SwapPixels(block + (i / b) * rowBytes + static_cast<std::size_t>(i % b) * p,
                           block + (to / b) * rowBytes + static_cast<std::size_t>(to % b) * p, p);
            }
        }
    }
    return kStatusOk;
}

struct RotateState {
    int block = 0;
    std::uint8_t* work = nullptr;  // null: no work block, every block stays
    std::size_t workBytes = 0;     // each worker's share of the block
};

// Turns each complete block of the tile by a quarter. The turned block is gathered in the worker's
// own memory first, since writing it straight into the tile would destroy pixels still to be read.
Status RotateTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto* shared = static_cast<const RotateState*>(user);
    const int b = shared->block;
    const int p = PixelBytes(c);
    // A tile whose block would not fit the worker's share is left as it is and still counts as
    // done. The share is reckoned at one byte per pixel, so the test also covers wider pixels.
    if (!shared->work || static_cast<std::size_t>(b) * b * p > shared->workBytes)
        return kStatusOk;
    // The shared state serves all workers, so the pointer is moved in a copy: worker 2 with shares
    // of 256 bytes works from byte 512 on.
    RotateState own = *shared;
    own.work += static_cast<std::size_t>(c->worker) * shared->workBytes;
    const RotateState* r = &own;
    const int w = TileWidth(tile);
    const int h = TileHeight(tile);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * p;
    // Blocks cut by the tile's edge are not square and stay unturned.
    for (int by = 0; by + b <= h; by += b) {
        for (int bx = 0; bx + b <= w; bx += b) {
            std::uint8_t* block = data + by * rowBytes + static_cast<std::size_t>(bx) * p;
            // Clockwise: row i, column j goes to row j, column b - 1 - i.
            for (int i = 0; i < b; ++i)
                for (int j = 0; j < b; ++j)
                    std::memcpy(r->work + (static_cast<std::size_t>(j) * b + (b - 1 - i)) * p,
                                block + i * rowBytes + static_cast<std::size_t>(j) * p, static_cast<std::size_t>(p));
            // Copied back row by row, because the work block is packed while the tile's rows are
            // rowBytes apart.
            for (int i = 0; i < b; ++i)
                std::memcpy(block + i * rowBytes, r->work + static_cast<std::size_t>(i) * b * p,
                            static_cast<std::size_t>(b) * p);
        }
    }
    return kStatusOk;
}

// ---- colour replace ----

struct ReplaceState {
    // Number of channels the bounds describe; ReplaceTile compares it with the tile's pixel size
    // before it reads them.
    int bytes = 0;
    std::uint8_t low[4] = {};
    std::uint8_t high[4] = {};
    std::uint8_t replacement[4] = {};
};

Status ReplaceTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto* r = static_cast<const ReplaceState*>(user);
    const int p = PixelBytes(c);
    // The walk matches the tile's own pixels; any other layout is left alone.
    if (p != r->bytes)
        return kStatusOk;
    const std::size_t n = TilePixels(tile);
    for (std::size_t i = 0; i < n; ++i, data += p) {
        // A pixel matches when all its channels lie within their bounds, ends included; the loop
        // stops at the first channel outside.
        bool inside = true;
        for (int k = 0; k < p && inside; ++k)
            inside = data[k] >= r->low[k] && data[k] <= r->high[k];
        if (inside)
            std::memcpy(data, r->replacement, static_cast<std::size_t>(p));
    }
    return kStatusOk;
}

// ---- tone tables ----

enum class ToneOp {
    kEvery,          // table 0 on every byte
    kPerChannel,     // table k on byte k
    kHsb,            // RGB to HSB, tables 0..2, back
    kChroma,         // table 0 on R, G, B, then chroma gains
    kGreyMap,        // every channel = table 0 of the pixel's grey
};

struct LutState {
    ToneOp op = ToneOp::kEvery;
    bool toRgb = false;  // four-channel tile converted to RGB and back around op
    std::array<std::array<std::uint8_t, 256>, 4> tables{};
    // Gains are in 1/256, so 256 leaves the chroma as it is.
    int gain1 = 256;
    int gain2 = 256;
};

void ApplyPerChannel(const LutState& s, std::uint8_t* data, std::size_t n, int step, int channels)
{
    for (std::size_t i = 0; i < n; ++i, data += step)
        for (int k = 0; k < channels; ++k)
            data[k] = s.tables[static_cast<std::size_t>(k)][data[k]];
}

// Expects at least three colour bytes per pixel, which LutTile checks before it calls. The step
// may be larger, as it is for ink converted to RGB in its four-byte cells.
void ApplyColourOp(const LutState& s, std::uint8_t* d, std::size_t n, int step)
{
    switch (s.op) {
    case ToneOp::kHsb:
        HsbThroughTables(d, n, step, nullptr, s.tables[0].data(), s.tables[1].data(), s.tables[2].data());
        break;
    // The table goes over the three colours first and the gains work on its result; the other
    // order would give different pixels.
    case ToneOp::kChroma: {
        std::uint8_t* at = d;
        for (std::size_t i = 0; i < n; ++i, at += step)
            for (int k = 0; k < 3; ++k)
                at[k] = s.tables[0][at[k]];
        ScaleChroma(d, n, step, nullptr, s.gain1, s.gain2);
        break;
    }
    // A pixel of 200, 100, 50 weighs 15400 + 15000 + 1450 = 31850, which is grey 124; entry 124 of
    // the table then goes into all three channels.
    case ToneOp::kGreyMap: {
        std::uint8_t* at = d;
        for (std::size_t i = 0; i < n; ++i, at += step) {
            const std::uint8_t v = s.tables[0][(kLumaRed * at[0] + kLumaGreen * at[1] + kLumaBlue * at[2]) / 256];
            at[0] = at[1] = at[2] = v;
        }
        break;
    }
    case ToneOp::kPerChannel:
        ApplyPerChannel(s, d, n, step, std::min(step, 4));
        break;
    // LutTile handles this case itself and returns before it gets here.
    case ToneOp::kEvery:
        break;
    }
}

Status LutTile(FilterContext* c, std::uint8_t* data, const Rect16& tile, const std::uint8_t*, void* user)
{
    const auto& s = *static_cast<const LutState*>(user);
    const int p = PixelBytes(c);
    const std::size_t n = TilePixels(tile);
    // One table for all bytes needs no knowledge of the pixel layout, so it comes before the size
    // checks below.
    if (s.op == ToneOp::kEvery) {
        const std::uint8_t* t = s.tables[0].data();
        const std::size_t bytes = n * static_cast<std::size_t>(p);
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = t[data[i]];
        return kStatusOk;
    }
    // The conversion reads four ink bytes per pixel; a tile of another size is left alone.
    if (s.toRgb) {
        if (p != 4)
            return kStatusOk;
        InkThroughRgb(data, n, 4, false,
                      [&s](std::uint8_t* rgb, std::size_t count, std::ptrdiff_t step) {
                          ApplyColourOp(s, rgb, count, static_cast<int>(step));
                      });
        return kStatusOk;
    }
    // The colour operations touch three bytes per pixel and would run into the next pixel of a
    // narrower tile.
    if (p < 3)
        return kStatusOk;
    ApplyColourOp(s, data, n, p);
    return kStatusOk;
}

// Ink runs opposite to light, so an inverted copy mirrors both the index and the value. A table
// that lifts level 100 to 130 sends ink 155 to 125, and an identity table stays an identity.
void CopyTable(std::array<std::uint8_t, 256>& out, const std::uint8_t* table, bool inverted)
{
    for (int i = 0; i < 256; ++i)
        out[static_cast<std::size_t>(i)] = inverted ? static_cast<std::uint8_t>(255 - table[255 - i]) : table[i];
}

// ---- histograms ----

// Each worker counts into tables of its own; they are summed at the end.
constexpr int kHistogramTables = 5;

struct HistogramState {
    HistogramParams params;
    // One entry per worker, each with the five tables one after another, 256 counts apiece.
    std::vector<std::array<std::uint32_t, kHistogramTables * 256>> counts;
};

// A null table means the caller did not ask for it, so the kernel can count without testing for
// each.
void Count(std::uint32_t* table, int index, std::uint32_t weight)
{
    if (table)
        table[index] += weight;
}

Status HistogramTile(FilterContext* c, std::uint8_t*, const Rect16& tile, const std::uint8_t* source, void* user)
{
    auto* state = static_cast<HistogramState*>(user);
    const HistogramParams& given = state->params;
    // The worker's index picks the tables, so no two workers add to the same counter and no lock
    // is needed.
    std::uint32_t* own = state->counts[static_cast<std::size_t>(c->worker)].data();
    auto table = [own](const std::uint32_t* wanted, int k) { return wanted ? own + k * 256 : nullptr; };
    // The caller's pointers serve only to tell which tables are wanted; the counts go to the
    // worker's copies and reach the caller in MaskHistogramEffect.
    const HistogramParams h{given.imageType, table(given.luminance, 0), table(given.first, 1),
                            table(given.second, 2), table(given.third, 3), table(given.fourth, 4)};
    const int p = PixelBytes(c);
    const std::size_t n = TilePixels(tile);
    for (std::size_t i = 0; i < n; ++i, source += p) {
        // Every selected pixel counts once, however softly it is selected.
        const std::uint32_t w = source[0] != 0 ? 1 : 0;
        // The selection byte comes first in each pixel, so the sizes here are the channels plus
        // one: 2 for a single channel, 4 for RGB, 5 for ink. Other layouts are not counted.
        if (p == 2) {
            Count(h.luminance, source[1], w);
        } else if (p == 4 && IsRgb(c)) {
            const int r = source[1], g = source[2], b = source[3];
            Count(h.luminance, (kLumaBlue * b + kLumaRed * r + kLumaGreen * g) / 256, w);
            Count(h.first, r, w);
            Count(h.second, g, w);
            Count(h.third, b, w);
        } else if (p == 5 && IsInk(c)) {
            std::uint8_t rgb[3];
            SeparatePixel(rgb, source + 1);
            Count(h.luminance, (kLumaRed * rgb[0] + kLumaGreen * rgb[1] + kLumaBlue * rgb[2]) / 256, w);
            // Ink is counted by 255 less its value, the same mirroring CopyTable applies to
            // inverted tables, so a level in the histogram is the index of the table entry that
            // changes it.
            Count(h.first, 255 - source[1], w);
            Count(h.second, 255 - source[2], w);
            Count(h.third, 255 - source[3], w);
            Count(h.fourth, 255 - source[4], w);
        }
    }
    return kStatusOk;
}

}  // namespace

// Rounds the tile size up to a multiple of the block, so tiles do not cut blocks in their middle:
// a base of 128 with blocks of 24 gives 6 * 24 = 144. The block size must be above 0; the callers
// here return early for sizes of 1 or less.
int BlockTileSize(int blockSize, int baseSize)
{
    if (blockSize >= baseSize)
        return blockSize;
    return (baseSize + blockSize - 1) / blockSize * blockSize;
}

// Gives 1026 bytes for four tables, 770 for three, 262 for one table with gains, and 258 for other
// types, unknown ones included. The tone engine sizes its payload block by this function too, so
// builder and reader agree.
std::size_t TonePayloadBytes(std::int16_t tableType)
{
    switch (tableType) {
    case kToneTypeFour:
        return kToneTypeBytes + 4 * kToneTableBytes;
    case kToneTypeThree:
    case kToneTypeHsb:
        return kToneTypeBytes + 3 * kToneTableBytes;
    case kToneTypeChroma:
        return kToneTypeBytes + kToneTableBytes + kToneGainBytes;
    default:
        return kToneTypeBytes + kToneTableBytes;
    }
}

Status AntiqueEffect(FilterContext* c)
{
    const bool rgb = c->mode == kFilterModeRgb && c->channelCode == kChannelCodeRgb;
    const bool ink = c->mode == kFilterModeInk && c->channelCode == kChannelCodeInk;
    if (!rgb && !ink)
        return kKernelRefused;
    ProgressSetText(kTextAntique);
    // All channels are asked for together, because AntiqueTile mixes the bytes of a pixel.
    return TileDriverRun(c, Options(true, false, false, true, false), kTileSize, &AntiqueTile, nullptr);
}

Status SolidFillEffect(FilterContext* c, const SolidFillParams& params)
{
    // From kSolidFillThree on, each byte of the colour feeds its own channel: 0x00332211 gives 11,
    // 22, 33, 00 in hexadecimal. Below that the low byte goes into all four.
    FillState fill{};
    for (int k = 0; k < 4; ++k)
        fill.bytes[k] = static_cast<std::uint8_t>(params.colour >> (8 * (params.fillMode >= kSolidFillThree ? k : 0)));
    ProgressSetText(kTextSolidFill);
    const int tile = params.fillMode == kSolidFillFour ? kTileSizeInk : kTileSize;
    return TileDriverRun(c, Options(true, false, false, true, false), tile, &SolidFillTile, &fill);
}

Status AddNoiseEffect(FilterContext* c, std::int16_t level)
{
    NoiseRun run;
    run.shape = NoiseFor(level);
    ProgressSetText(kTextAddNoise);
    TileDriverOptions o = Options(false, false, false, true, false);
    o.prepareUnits = &NoiseUnits;
    const Status s = TileDriverRun(c, o, DefaultTile(c), &AddNoiseTile, &run);
    // The generator runs on from where the tiles done left it.
    const std::size_t done = std::min(TileDriverCompletedUnits(), run.starts.size());
    // The list is empty if the units were never prepared, and then the generator stays. Otherwise
    // its extra last entry makes the index valid even when every tile was done; after a cancel
    // only the finished tiles' bytes count.
    if (!run.bytesBefore.empty())
        kernels.noise = static_cast<std::uint16_t>(
            LcgAdvance(kernels.noise, kNoiseMultiplier, kNoiseIncrement, run.bytesBefore[done], kNoiseMask));
    return s;
}

Status MosaicEffect(FilterContext* c, std::int16_t blockSize)
{
    // Averaging single pixels would change nothing, and sizes below 1 could not step the block
    // loops.
    if (blockSize <= 1)
        return kStatusOk;
    int b = blockSize;
    ProgressSetText(kTextMosaic);
    return TileDriverRun(c, Options(false, false, false, true, false), BlockTileSize(b, DefaultTile(c)), &MosaicTile,
                         &b);
}

Status TileShuffleEffect(FilterContext* c, std::int16_t blockSize)
{
    if (blockSize <= 1)
        return kStatusOk;
    ShuffleRun run;
    run.block = blockSize;
    ProgressSetText(kTextTileShuffle);
    TileDriverOptions o = Options(false, false, false, true, false);
    o.prepareUnits = &ShuffleUnits;
    const Status s = TileDriverRun(c, o, BlockTileSize(blockSize, DefaultTile(c)), &ShuffleTile, &run);
    // The generator stands where the tiles done left it.
    const std::size_t done = TileDriverCompletedUnits();
    // With no tile done the generator is left where it stood; otherwise it takes the state after
    // the last finished one.
    if (done > 0 && done <= run.ends.size())
        ShuffleRandomSeed(run.ends[done - 1]);
    return s;
}

Status TileRotateEffect(FilterContext* c, std::int16_t blockSize)
{
    if (blockSize <= 1)
        return kStatusOk;
    RotateState r;
    r.block = blockSize;
    // Pixels reach the routine one channel at a time, one byte each; every
    // worker turns its blocks in a work block of its own.
    const std::size_t bytes = static_cast<std::size_t>(blockSize) * static_cast<std::size_t>(blockSize);
    // One share of b * b bytes per worker, laid out the way RotateTile finds its own.
    const std::size_t all = bytes * static_cast<std::size_t>(WorkerCount());
    // The context's allocator takes a 16-bit size, so a larger request must not reach it cut
    // short.
    BlockHandle work = all <= 0xFFFF ? c->allocMemory(static_cast<std::uint16_t>(all)) : 0;
    // The fallback is open to blocks up to 255 pixels, whose share is 65025 bytes; 256 * 256 is
    // already 65536. Without memory the run still goes through and the tiles stay as they are.
    if (!work && bytes <= 0xFFFF) {
        // Memory blocks of the program hold more than a small block may.
        work = BlockAlloc(all);
    }
    if (work) {
        r.work = static_cast<std::uint8_t*>(BlockLock(work));
        r.workBytes = r.work ? bytes : 0;
    }
    ProgressSetText(kTextTileRotate);
    const Status s = TileDriverRun(c, Options(false, false, false, true, false), BlockTileSize(blockSize, DefaultTile(c)),
                                   &RotateTile, &r);
    // The memory is given back after the run, when no worker uses it any more, and unlocked only
    // if the lock had succeeded.
    if (work) {
        if (r.work)
            BlockUnlock(work);
        BlockFree(work);
    }
    return s;
}

Status ColorReplaceEffect(FilterContext* c, std::int16_t level)
{
    if (level < 0 || level > 255)
        return kStatusOk;
    ReplaceState r;
    std::uint8_t fore[4] = {};
    std::uint8_t back[4] = {};
    if (IsRgb(c) && c->channelCode == kChannelCodeRgb) {
        r.bytes = 3;
        std::memcpy(fore, c->foreColor, 3);
        std::memcpy(back, c->backColor, 3);
    } else if (c->mode == kFilterModeGrey && c->channelCode == kChannelCodeOne) {
        r.bytes = 1;
        fore[0] = c->foreColor[0];
        back[0] = c->backColor[0];
    } else if (IsInk(c) && c->channelCode == kChannelCodeInk) {
        r.bytes = 4;
        // The ink colours are packed with the first channel in the low byte.
        for (int k = 0; k < 4; ++k) {
            fore[k] = static_cast<std::uint8_t>(c->foreInk >> (8 * k));
            back[k] = static_cast<std::uint8_t>(c->backInk >> (8 * k));
        }
    } else {
        return kKernelRefused;
    }
    // The tolerance comes from a byte of the tool options, not from the level passed in, and so
    // lies within 0..255.
    const int t = static_cast<int>((OptionsGet()->toolOptionWord >> kColorReplaceToleranceShift) & 0xFF);
    for (int k = 0; k < r.bytes; ++k) {
        // The bounds are clamped before they are narrowed: a foreground of 10 with tolerance 32
        // gives 0..42, while an unclamped -22 would turn into 234 and match nothing.
        r.low[k] = static_cast<std::uint8_t>(std::max(fore[k] - t, 0));
        r.high[k] = static_cast<std::uint8_t>(std::min(fore[k] + t, 255));
        r.replacement[k] = back[k];
    }
    ProgressSetText(kTextColorReplace);
    const int tile = IsInk(c) ? kColorReplaceTileSizeInk : kColorReplaceTileSize;
    return TileDriverRun(c, Options(true, false, false, true, false), tile, &ReplaceTile, &r);
}

// Turns a stored payload into a LutState and runs it. The channel code and the mode choose one of
// several classes first, and the payload's type then decides how many tables are read and whether
// they are inverted for ink.
Status LutEffect(FilterContext* c, const std::uint8_t* payload, std::size_t bytes)
{
    if (!payload || bytes < kToneTypeBytes)
        return kKernelRefused;
    // The type word is stored low byte first, as the tone engine's PutWord writes it.
    const auto type = static_cast<std::int16_t>(payload[0] | payload[1] << 8);
    // A payload shorter than its type says (a damaged journal) is not applied.
    if (bytes < TonePayloadBytes(type))
        return kKernelRefused;
    const std::uint8_t* tables = payload + kToneTypeBytes;
    const std::uint16_t code = c->channelCode;
    // All four ink channels, some of them, or all three RGB channels. The mask's code is kept out
    // of the last class, because a mask has one byte per pixel and no colour to work on.
    const bool classA = IsInk(c) && (code & 0x0F) == 0x0F;
    const bool classB = IsInk(c) && !classA;
    const bool classC = IsRgb(c) && (code & 0x07) == 0x07 && code != kChannelCodeMask;

    LutState s;
    auto every = [&](bool inverted) {
        s.op = ToneOp::kEvery;
        CopyTable(s.tables[0], tables, inverted);
    };
    // On four ink channels the operation runs in RGB and the result is separated again, so its
    // tables are copied without inversion.
    auto colour = [&](ToneOp op, int count) {
        s.op = op;
        s.toRgb = classA;
        for (int k = 0; k < count; ++k)
            CopyTable(s.tables[static_cast<std::size_t>(k)], tables + k * kToneTableBytes, false);
    };
    const bool known = type == kToneTypeOne || type == kToneTypeThree || type == kToneTypeFour ||
                       type == kToneTypeGreyMap || type == kToneTypeChroma || type == kToneTypeHsb;
    // Partial ink and single channels come before the test for known types: they need just the
    // first table, which each payload that passed the length check contains.
    if (classB) {
        // Ink values on fewer than four channels: the first table on every byte,
        // inverted unless the type is one of the colour types.
        every(type != kToneTypeThree && type != kToneTypeHsb && type != kToneTypeChroma && type != kToneTypeGreyMap);
    } else if (!classA && !classC) {
        // Single channels and masks hold plain levels, so the table is inverted only for the
        // four-table type.
        every(type == kToneTypeFour);
    } else if (!known) {
        return kKernelRefused;
    } else if (type == kToneTypeFour) {
        // Four tables need four ink channels, and the three-table type below is refused for ink in
        // the same way.
        if (!classA)
            return kKernelRefused;
        s.op = ToneOp::kPerChannel;
        for (int k = 0; k < 4; ++k)
            CopyTable(s.tables[static_cast<std::size_t>(k)], tables + k * kToneTableBytes, true);
    } else if (type == kToneTypeThree) {
        if (classA)
            return kKernelRefused;
        colour(ToneOp::kPerChannel, 3);
    } else if (type == kToneTypeOne) {
        if (classA) {
            every(true);
        } else {
            s.op = ToneOp::kEvery;
            CopyTable(s.tables[0], tables, false);
        }
    } else if (type == kToneTypeHsb) {
        colour(ToneOp::kHsb, 3);
    } else if (type == kToneTypeChroma) {
        colour(ToneOp::kChroma, 1);
        const std::uint8_t* g = tables + kToneTableBytes;
        // The gains are signed 16-bit words, low byte first, directly behind the table.
        s.gain1 = static_cast<std::int16_t>(g[0] | g[1] << 8);
        s.gain2 = static_cast<std::int16_t>(g[2] | g[3] << 8);
    } else {
        colour(ToneOp::kGreyMap, 1);
    }
    ProgressSetText(kTextTables);
    return TileDriverRun(c, Options(true, false, false, true, false), DefaultTile(c), &LutTile, &s);
}

Status RowCallbackEffect(FilterContext* c, const RowCallbackParams& p)
{
    if (!p.routine)
        return kKernelRefused;
    TileDriverOptions o =
        Options(p.allChannels != 0, p.maskByte != 0, p.sourceWanted != 0, p.readTarget != 0, p.skipWrite != 0);
    // Serial unless the caller declares its routine fit for parallel use, since all workers would
    // share the one user pointer.
    o.serial = p.parallel == 0;
    return TileDriverRun(c, o, DefaultTile(c), p.routine, p.user);
}

Status MaskHistogramEffect(FilterContext* c, const HistogramParams& params)
{
    HistogramState h{params, {}};
    // Sized by the worker count, because HistogramTile indexes it with the worker's number; the
    // new tables start at zero.
    h.counts.assign(static_cast<std::size_t>(WorkerCount()), {});
    ProgressSetText(kTextHistogram);
    const Status s = TileDriverRun(c, Options(true, true, true, true, false), DefaultTile(c), &HistogramTile, &h);
    std::uint32_t* const tables[kHistogramTables] = {params.luminance, params.first, params.second, params.third,
                                                     params.fourth};
    // Adds to the caller's tables without clearing them, so the caller must zero them beforehand,
    // as ComputeToneHistograms does. This also runs after a failed or cancelled pass, and then the
    // tables hold partial counts.
    for (const auto& counts : h.counts)
        for (int k = 0; k < kHistogramTables; ++k)
            if (tables[k])
                for (int i = 0; i < 256; ++i)
                    tables[k][i] += counts[static_cast<std::size_t>(k * 256 + i)];
    return s;
}

std::uint16_t AddNoiseState() { return kernels.noise; }
void AddNoiseSetState(std::uint16_t state) { kernels.noise = state; }

// Puts both generators back to their seeds, so noise and shuffle give the same pixels in each
// test.
void TileKernelsResetForTests()
{
    kernels = KernelState{};
    ShuffleRandomSeed(kShuffleSeed);
}
