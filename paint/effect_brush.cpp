/*
 * Brush effects that rewrite the masked pixels of a dab from what the destination or the source
 * image already holds. EffectBrushSetMode only stores a mode; the prepare callback installs it,
 * reports its ink flags and builds its table. The paint callbacks then pack their arguments into a
 * Dab, which Run hands to the installed mode's routine. Tables, noise generator and mosaic
 * position live in one file-wide state, so a single stroke can be served at a time. Painting has
 * an effect only between a successful prepare and the release that frees the tables.
 */
#include "paint/effect_brush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "paint/ink_pixels.h"
#include "platform/memory_block.h"

namespace {

constexpr int kLevels = 256;
// The weights follow the Gaussian spread table's entry for radius 3.
constexpr double kBlurSpread = 2.0;
// Two of the eight picks are 0, so about a quarter of the bytes stay as they are.
constexpr int kNoiseOffsets[8] = {-3, -2, -1, 0, 0, 1, 2, 3};
// The noise generator: g = g x 9353 + 4097 (mod 65536); its top three bits
// pick the offset.
constexpr unsigned kNoiseMultiplier = 9353;
constexpr unsigned kNoiseIncrement = 4097;
constexpr int kNoisePickShift = 13;
// The separable blur's row and column scratch: one channel of a dab side
// plus the border on each side.
constexpr int kScratchEntries = 1024;

// Indexed by mode number, so the rows must keep the order of the mode constants. A mode that reads
// neighbouring pixels has to ask for a border here, or its reads at the dab's edge would leave the
// region.
constexpr std::uint16_t kFlagsByMode[kBrushEffectModes] = {
    0,
    0,
    kInkReadsSource | kInkHsbRegion,
    kInkReadsSource,
    kInkReadsSource | (3u << kInkBorderShift),
    kInkReadsSource | (3u << kInkBorderShift),
    kInkReadsSource | kInkBorderOne,
    kInkReadsSource | kInkBorderOne,
    kInkReadsSource,
    0,
    kInkReadsSource | kInkBorderOne,
};

// The requested mode and the installed one are kept apart: a mode set during a stroke waits for
// the next prepare, so the tables always match the routine that reads them. Noise is not reseeded
// by prepare or release, so its sequence runs on from stroke to stroke.
struct EffectState {
    int mode = kBrushEffectLighten;
    int installed = -1;  // the mode prepare installed (-1: none)
    BlockHandle table = 0;
    BlockHandle scratch = 0;
    std::uint16_t noise = kEffectNoiseSeed;
    int mosaicX = 0;
    int mosaicY = 0;
};
EffectState effect;

// Zeroing the handles makes a second call harmless, which matters because both release and the
// next prepare come through here.
void FreeTables()
{
    BlockFree(effect.table);
    BlockFree(effect.scratch);
    effect.table = 0;
    effect.scratch = 0;
}

// The weight at distance k is the centre weight times 0.5 to the power k * k / 2: about 0.707 of
// it at 1, 0.25 at 2 and 0.044 at 3, cut to a whole number. The spread must stay a double; integer
// division would turn 1 / 2 into 0 and give distance 1 the full centre weight.
int BlurWeight(int k) { return static_cast<int>(kEffectBlurCentre * std::pow(0.5, (k * k) / kBlurSpread)); }

// Builds the installed mode's table; false when memory was refused.
bool BuildTable(int mode)
{
    // Overwrites the handle without freeing it, so the caller must have run FreeTables first.
    auto make = [](std::size_t bytes) {
        effect.table = BlockAlloc(bytes);
        return effect.table != 0;
    };
    switch (mode) {
    case kBrushEffectLighten:
    case kBrushEffectDarken:
    case kBrushEffectFold: {
        if (!make(kLevels))
            return false;
        BlockLockGuard lock(effect.table);
        auto* t = lock.as<std::uint8_t>();
        // Lighten and darken move a level by one and stop at the ends. Fold rises to 255 in the
        // middle and falls again: 100 becomes 200, and 200 becomes 510 - 400 = 110.
        for (int i = 0; i < kLevels; ++i) {
            int v = 0;
            if (mode == kBrushEffectLighten)
                v = std::min(i + 1, 255);
            else if (mode == kBrushEffectDarken)
                v = std::max(i - 1, 0);
            else if (i == 0 || i == 255)
                v = 0;
            else if (i == 127 || i == 128)
                v = 255;
            else
                v = i < 127 ? 2 * i : 510 - 2 * i;
            t[i] = static_cast<std::uint8_t>(v);
        }
        return true;
    }
    case kBrushEffectBlur:
    case kBrushEffectSharpen: {
        if (!make(3 * kLevels * sizeof(std::uint16_t)))
            return false;
        effect.scratch = BlockAlloc(kScratchEntries);
        // The table is already allocated here, so it is given back rather than left behind by a
        // half-built mode.
        if (!effect.scratch) {
            FreeTables();
            return false;
        }
        BlockLockGuard lock(effect.table);
        auto* t = lock.as<std::uint16_t>();
        // Row k - 1 holds weight k times each level, the layout BlurTap expects. Entries have 16
        // bits, so a weight may not exceed 257 (257 * 255 = 65535).
        for (int k = 1; k <= kEffectBlurRadius; ++k)
            for (int v = 0; v < kLevels; ++v)
                t[(k - 1) * kLevels + v] = static_cast<std::uint16_t>(BlurWeight(k) * v);
        return true;
    }
    case kBrushEffectOutline: {
        if (!make(kLevels * sizeof(std::uint16_t)))
            return false;
        BlockLockGuard lock(effect.table);
        auto* t = lock.as<std::uint16_t>();
        for (int i = 0; i < kLevels; ++i)
            t[i] = static_cast<std::uint16_t>(i * i);
        return true;
    }
    default:
        // Emboss and noise clamp through the shared clamp table; tint, mosaic
        // and shift need no table.
        return true;
    }
}

std::int16_t EffectPrepare(BrushParams*, std::uint16_t* inkFlags)
{
    FreeTables();
    effect.installed = -1;
    const int mode = effect.mode;
    // An unknown mode counts as success with no flags; nothing is installed, so Run ignores the
    // dabs.
    if (mode < 0 || mode >= kBrushEffectModes) {
        if (inkFlags)
            *inkFlags = 0;
        return 0;
    }
    if (inkFlags)
        *inkFlags = kFlagsByMode[mode];
    if (!BuildTable(mode))
        return -1;
    // Set only after the table exists. After a refused allocation it stays -1 and no routine meets
    // a missing table.
    effect.installed = mode;
    return 0;
}

// A one-byte image has no hue: tint there only reads the source.
std::int16_t EffectPrepareGray(BrushParams* brush, std::uint16_t* inkFlags)
{
    // The shared prepare runs first because the override depends on what was really installed.
    const std::int16_t st = EffectPrepare(brush, inkFlags);
    if (inkFlags && effect.installed == kBrushEffectTint)
        *inkFlags = kInkReadsSource;
    return st;
}

void EffectRelease()
{
    FreeTables();
    effect.installed = -1;
}

// Both pointers address the dab's top left pixel, and the stride is in bytes. Routines that need
// surroundings step to negative offsets from there.
struct Dab {
    const BrushParams* brush;
    std::uint8_t* dst;
    const std::uint8_t* src;
    std::ptrdiff_t stride;
    int bpp;
    int x;
    int y;
};

// Lighten and darken read the destination, so overlapping dabs add up step by step. Fold reads the
// source, since folding its own output again would give a different level with every pass.
void ByTable(const Dab& d, bool fromSource)
{
    BlockLockGuard lock(effect.table);
    const auto* t = lock.as<std::uint8_t>();
    if (!t || (fromSource && !d.src))
        return;
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        for (int k = 0; k < d.bpp; ++k)
            d.dst[at + k] = t[fromSource ? d.src[at + k] : d.dst[at + k]];
    });
}

void Tint(const Dab& d)
{
    if (!d.src)
        return;
    const std::uint8_t h = d.brush->colour[0];
    const std::uint8_t s = d.brush->colour[1];
    // With three bytes, hue and saturation come from the brush and the source's brightness is
    // kept. In a one-byte image the source is copied back.
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        if (d.bpp == 3) {
            d.dst[at] = h;
            d.dst[at + 1] = s;
            d.dst[at + 2] = d.src[at + 2];
        } else {
            for (int k = 0; k < d.bpp; ++k)
                d.dst[at + k] = d.src[at + k];
        }
    });
}

// The 7-tap sum of the products table over v[-3..3].
inline int BlurTap(const std::uint16_t* t, const std::uint8_t* v, std::ptrdiff_t step)
{
    const std::uint16_t* w1 = t;
    const std::uint16_t* w2 = t + kLevels;
    const std::uint16_t* w3 = t + 2 * kLevels;
    // The sum is cut to 16 bits before the division, so all seven weights together may not exceed
    // 257, or bright areas would wrap to dark.
    const unsigned sum = w3[v[-3 * step]] + w3[v[3 * step]] + w2[v[-2 * step]] + w2[v[2 * step]] + w1[v[-step]] +
                         w1[v[step]] + kEffectBlurCentre * v[0];
    return static_cast<int>((sum & 0xFFFF) / kEffectBlurDivisor);
}

void Blur(const Dab& d)
{
    BlockLockGuard tableLock(effect.table);
    BlockLockGuard scratchLock(effect.scratch);
    const auto* t = tableLock.as<std::uint16_t>();
    auto* scratch = scratchLock.as<std::uint8_t>();
    if (!t || !scratch || !d.src)
        return;
    const int w = d.brush->width;
    const int h = d.brush->height;
    const std::uint8_t* mask = d.brush->tip;
    const int r = kEffectBlurRadius;
    // The scratch must hold a side plus 3 pixels at both ends, so a dab side above 1018 is left
    // unblurred.
    if (w + 2 * r > kScratchEntries || h + 2 * r > kScratchEntries)
        return;
    // Across: the source row, 3 pixels beyond the dab each side, one channel
    // at a time into the scratch.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(y) * w;
        for (int k = 0; k < d.bpp; ++k) {
            const std::uint8_t* row = d.src + y * d.stride + k;
            for (int i = -r; i < w + r; ++i)
                scratch[i + r] = row[static_cast<std::ptrdiff_t>(i) * d.bpp];
            for (int x = 0; x < w; ++x)
                if (m[x])
                    d.dst[y * d.stride + static_cast<std::ptrdiff_t>(x) * d.bpp + k] =
                        static_cast<std::uint8_t>(BlurTap(t, scratch + x + r, 1));
        }
    }
    // Down: the destination column, its border rows unblurred.
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < d.bpp; ++k) {
            std::uint8_t* col = d.dst + static_cast<std::ptrdiff_t>(x) * d.bpp + k;
            // The column is copied before it is written; otherwise rows already blurred downwards
            // would feed the rows below them.
            for (int i = -r; i < h + r; ++i)
                scratch[i + r] = col[i * d.stride];
            for (int y = 0; y < h; ++y)
                if (mask[y * w + x])
                    col[y * d.stride] = static_cast<std::uint8_t>(BlurTap(t, scratch + y + r, 1));
        }
}

void Sharpen(const Dab& d)
{
    // Leaves the blurred pixels in the destination, where the loop below reads them against the
    // source.
    Blur(d);
    if (!effect.table || !d.src)
        return;
    const int a = kEffectSharpenAmount;
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        for (int k = 0; k < d.bpp; ++k) {
            const int o = d.src[at + k];
            const int b = d.dst[at + k];
            // The two factors differ by exactly the divisor, so flat areas keep their level while
            // differences from the blur grow. Were the amount 75, a source of 120 over a blur of
            // 100 would give (9000 - 2500) / 50 = 130. An amount of 50 would divide by zero.
            d.dst[at + k] =
                b != o ? static_cast<std::uint8_t>(std::clamp((a * o - (100 - a) * b) / (2 * a - 100), 0, 255))
                       : static_cast<std::uint8_t>(o);
        }
    });
}

void Emboss(const Dab& d)
{
    if (!d.src)
        return;
    const std::ptrdiff_t up = -d.stride - d.bpp;
    const std::ptrdiff_t down = d.stride + d.bpp;
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        for (int k = 0; k < d.bpp; ++k) {
            const std::uint8_t* s = d.src + at + k;
            // Flat areas come out as 128; 140 at the upper left against 100 at the lower right
            // gives 168. The clamp receives values from -127 to 383.
            d.dst[at + k] = InkClamp(s[up] - s[down] + 128);
        }
    });
}

void Outline(const Dab& d)
{
    BlockLockGuard lock(effect.table);
    const auto* sq = lock.as<std::uint16_t>();
    if (!sq || !d.src)
        return;
    const std::ptrdiff_t p = d.bpp;
    const std::ptrdiff_t s = d.stride;
    const bool four = d.bpp == 4;
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        // Pixels this stroke has already changed keep their first result.
        if (d.dst[at] != d.src[at])
            return;
        for (int k = 0; k < d.bpp; ++k) {
            const std::uint8_t* c = d.src + at + k;
            const int l = c[-p], r = c[p], u = c[-s], dn = c[s];
            const int ul = c[-s - p], ur = c[-s + p], ll = c[s - p], lr = c[s + p];
            // The weights on one side add up to 4, so the shift by 2 brings the gradient back to
            // -255..255 and its absolute value stays inside the 256-entry table of squares.
            const int gx = (2 * (l - r) + (ul - ur) + (ll - lr)) >> 2;
            const int gy = (2 * (u - dn) + (ul + ur) - (ll + lr)) >> 2;
            const int e = static_cast<int>((static_cast<unsigned>(sq[std::abs(gx)]) + sq[std::abs(gy)]) >> 1);
            // Strong edges and flat areas go to opposite ends, swapped for four-byte pixels;
            // strengths in between keep the source byte.
            std::uint8_t v = c[0];
            if (e > kEffectOutlineThreshold)
                v = four ? 255 : 0;
            else if (e <= kEffectOutlineThreshold / 2)
                v = four ? 0 : 255;
            d.dst[at + k] = v;
        }
    });
}

void Mosaic(const Dab& d)
{
    if (!d.src)
        return;
    const int w = d.brush->width;
    const int h = d.brush->height;
    // Dabs that would overlap the last painted cell are skipped. With a width and height of 16 and
    // a cell at x 100 in the same row, x 110 does nothing and x 116 paints the next cell.
    if (std::abs(d.x - effect.mosaicX) < w && std::abs(d.y - effect.mosaicY) < h)
        return;
    effect.mosaicX = d.x;
    effect.mosaicY = d.y;
    long sum[4] = {0, 0, 0, 0};
    // The mean covers the dab's whole rectangle, while only masked pixels receive it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < d.bpp; ++k)
                sum[k] += d.src[y * d.stride + static_cast<std::ptrdiff_t>(x) * d.bpp + k];
    std::uint8_t mean[4];
    for (int k = 0; k < d.bpp; ++k)
        mean[k] = static_cast<std::uint8_t>(sum[k] / (static_cast<long>(w) * h));
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        for (int k = 0; k < d.bpp; ++k)
            d.dst[at + k] = mean[k];
    });
}

void Noise(const Dab& d)
{
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        for (int k = 0; k < d.bpp; ++k) {
            // Advances once per channel, so the channels of a pixel drift apart. From 0 the
            // generator goes to 4097, whose top three bits are 0, which picks -3.
            effect.noise = static_cast<std::uint16_t>(effect.noise * kNoiseMultiplier + kNoiseIncrement);
            d.dst[at + k] = InkClamp(d.dst[at + k] + kNoiseOffsets[effect.noise >> kNoisePickShift]);
        }
    });
}

void Shift(const Dab& d)
{
    if (!d.src)
        return;
    // One pixel right and one down. Reading the source keeps repeated dabs from moving the picture
    // further.
    const std::ptrdiff_t from = d.stride + d.bpp;
    InkForEachMasked(d.brush, static_cast<std::int16_t>(d.stride), d.bpp, [&](std::ptrdiff_t at, int) {
        for (int k = 0; k < d.bpp; ++k)
            d.dst[at + k] = d.src[at + from + k];
    });
}

void Run(const Dab& d)
{
    switch (effect.installed) {
    case kBrushEffectLighten:
    case kBrushEffectDarken: ByTable(d, false); return;
    case kBrushEffectTint: Tint(d); return;
    case kBrushEffectFold: ByTable(d, true); return;
    case kBrushEffectBlur: Blur(d); return;
    case kBrushEffectSharpen: Sharpen(d); return;
    case kBrushEffectEmboss: Emboss(d); return;
    case kBrushEffectOutline: Outline(d); return;
    case kBrushEffectMosaic: Mosaic(d); return;
    case kBrushEffectNoise: Noise(d); return;
    case kBrushEffectShift: Shift(d); return;
    default: return;
    }
}

void EffectGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t x,
                std::int16_t y)
{
    Run({brush, dst, src, stride, 1, x, y});
}

void EffectColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride,
                 std::int16_t x, std::int16_t y)
{
    // Tint works on the hue, saturation, brightness region's three bytes.
    const int bpp = effect.installed == kBrushEffectTint ? 3 : InkColourChannels(brush);
    Run({brush, dst, src, stride, bpp, x, y});
}

}  // namespace

void EffectBrushSetMode(int mode) { effect.mode = mode; }
int EffectBrushMode() { return effect.mode; }

void EffectBrushResetForTests()
{
    // Must come before the state is replaced, which would lose the handles.
    FreeTables();
    effect = EffectState{};
}

const InkCallbackSet EffectInkGray{EffectPrepareGray, nullptr, EffectGray, EffectGray, nullptr, EffectRelease};
const InkCallbackSet EffectInkColor{EffectPrepare, nullptr, EffectColor, EffectColor, nullptr, EffectRelease};
