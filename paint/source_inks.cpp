/*
 * Implements three families of inks that paint from existing pixels, each as a grey and a colour
 * callback set sharing one worker and differing in the bytes per pixel they pass. The stroke
 * engine calls them through the tables at the end, and whatever must last between calls lives in
 * the one SourceState. A stamp stroke locks its pixels at the first dab and unlocks them at the
 * end callback. A sample has to be taken before the sample rows paint anything, and it stays for
 * later strokes.
 */
#include "paint/source_inks.h"

#include <cstring>

#include "paint/ink_pixels.h"
#include "platform/memory_block.h"

namespace {

// One sample set's own state: the sample lives until the next sample, across
// strokes and tool changes; the generator is never reset.
struct SampleSet {
    BlockHandle block = 0;
    // Counted in pixels, not bytes, because it scales the generator's value to a pixel index.
    std::int32_t count = 0;  // pixels held
    int bytesPerPixel = 0;   // pixel size the sample was taken with
    bool taken = false;
    std::uint16_t generator = 0;
};

struct SourceState {
    SampleSet gray;
    SampleSet color;
    // The stamp pixels, locked for the length of one stroke.
    BlockHandle stampLocked = 0;
    // Null means that no lock is held; UnlockStamp and StampRow both go by this pointer, not by
    // the handle.
    const std::uint8_t* stamp = nullptr;
};
SourceState source;

// ---- clone ----

std::int16_t PrepareClone(BrushParams*, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = kInkCloneSource | kInkReadsSource;
    return 0;
}

void Clone(const BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, int bpp)
{
    if (!src)
        return;
    // The engine gives source and dab the same stride and inset, so one offset reaches the same
    // pixel in both.
    InkForEachMasked(brush, stride, bpp, [&](std::ptrdiff_t at, int w) {
        for (int k = 0; k < bpp; ++k)
            dst[at + k] = InkStepToward(dst[at + k], src[at + k], w);
    });
}

void CloneGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
               std::int16_t)
{
    Clone(brush, dst, src, stride, 1);
}

void CloneColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                std::int16_t)
{
    Clone(brush, dst, src, stride, InkColourChannels(brush));
}

// ---- stamp ----

std::int16_t PrepareNone(BrushParams*, std::uint16_t* inkFlags)
{
    // Without the sample flag, BrushStrokeBegin takes the stamp tool's pixels from the loaded
    // image sample and sets the stamp fields of the brush.
    if (inkFlags)
        *inkFlags = 0;
    return 0;
}

// The remainder in C++ keeps the sign of a, so left of or above the anchor it would be negative:
// Modulo(-3, 8) goes from -3 to 5. m must be above 0, which StampRow checks first.
int Modulo(int a, int m) { return ((a % m) + m) % m; }

// May be called with nothing locked, as it is before each new lock and at shut-down.
void UnlockStamp()
{
    if (source.stamp)
        BlockUnlock(source.stampLocked);
    source.stamp = nullptr;
    source.stampLocked = 0;
}

void StampRow(const BrushParams* brush, std::uint8_t* dst, std::int16_t stride, int x, int y, int bpp)
{
    const int w = brush->width;
    const int h = brush->height;
    const int wt = brush->stampWidth;
    // Without the stamp pixels (the lock failed) no dab of the stroke paints;
    // a stamp too small for the dab would be read past its end.
    if (!source.stamp || w <= 0 || h <= 0 || wt <= 0 || brush->stampHeight < h ||
        BlockSize(source.stampLocked) <
            static_cast<std::size_t>(wt) * static_cast<std::size_t>(brush->stampHeight) * bpp)
        return;
    const bool tiled = brush->spacing == 0;
    // The phase depends on the position in the image, so neighbouring dabs join into one pattern.
    // With x 2, anchor 5 and both widths 8, the first column is 5, followed by 6, 7 and then 0.
    const int c0 = tiled ? Modulo(x - brush->stampAnchorX, w) % wt : 0;
    for (int i = 0; i < h; ++i) {
        // The row stays below h, and the check above keeps h within the stamp's height, so the
        // read stays inside the stamp.
        const int r = tiled ? Modulo(y + i - brush->stampAnchorY, h) : i;
        const std::uint8_t* from = source.stamp + static_cast<std::ptrdiff_t>(r) * wt * bpp;
        std::uint8_t* to = dst + static_cast<std::ptrdiff_t>(i) * stride;
        int c = c0;
        for (int j = 0; j < w; ++j) {
            std::memcpy(to + static_cast<std::ptrdiff_t>(j) * bpp, from + static_cast<std::ptrdiff_t>(c) * bpp,
                        static_cast<std::size_t>(bpp));
            // A tiled row can start in mid-stamp and has to wrap to the stamp's first column
            // before the dab's width is done.
            if (++c >= wt)
                c = 0;
        }
    }
}

void StampLock(const BrushParams* brush)
{
    // The engine also makes a first-dab call when the pointer comes back into the image during a
    // stroke, so the previous lock may still be held.
    UnlockStamp();
    void* p = BlockLock(brush->stamp);
    if (p) {
        source.stampLocked = brush->stamp;
        source.stamp = static_cast<const std::uint8_t*>(p);
    }
}

void StampFirstGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t x,
                    std::int16_t y)
{
    StampLock(brush);
    StampRow(brush, dst, stride, x, y, 1);
}

void StampRowGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t x,
                  std::int16_t y)
{
    StampRow(brush, dst, stride, x, y, 1);
}

void StampFirstColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride,
                     std::int16_t x, std::int16_t y)
{
    StampLock(brush);
    StampRow(brush, dst, stride, x, y, InkColourChannels(brush));
}

void StampRowColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t x,
                   std::int16_t y)
{
    StampRow(brush, dst, stride, x, y, InkColourChannels(brush));
}

// ---- sample ----

std::int16_t PrepareSample(BrushParams*, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = kInkNeedsSample;
    return 0;
}

// Replaces the set's sample with a packed copy of the brush rectangle. The old one is dropped
// before anything can fail, so after empty input or a failed allocation the set counts as not
// taken.
void TakeSample(SampleSet& set, const BrushParams* brush, const std::uint8_t* pixels, int bpp)
{
    BlockFree(set.block);
    set.block = 0;
    set.taken = false;
    set.count = 0;
    if (!pixels || brush->width <= 0 || brush->height <= 0)
        return;
    const std::int32_t n = static_cast<std::int32_t>(brush->width) * brush->height;
    // A 20 by 10 brush in three channels keeps 200 pixels in 600 bytes.
    const std::size_t bytes = static_cast<std::size_t>(n) * bpp;
    set.block = BlockAlloc(bytes);
    BlockLockGuard lock(set.block);
    if (!lock)
        return;
    std::memcpy(lock.get(), pixels, bytes);
    set.count = n;
    set.bytesPerPixel = bpp;
    // Set only after the copy, since PaintPicks relies on it to mean that block, count and pixel
    // size belong together.
    set.taken = true;
}

void SampleGray(BrushParams* brush, const std::uint8_t* pixels, std::int16_t, std::int16_t)
{
    TakeSample(source.gray, brush, pixels, 1);
}

void SampleColor(BrushParams* brush, const std::uint8_t* pixels, std::int16_t, std::int16_t)
{
    TakeSample(source.color, brush, pixels, InkColourChannels(brush));
}

void PaintPicks(SampleSet& set, const BrushParams* brush, std::uint8_t* dst, std::int16_t stride, int bpp)
{
    // A sample of another pixel size would be read past its end.
    if (!set.taken || set.bytesPerPixel != bpp || set.count <= 0)
        return;
    BlockLockGuard lock(set.block);
    const auto* sample = lock.as<std::uint8_t>();
    if (!sample)
        return;
    InkForEachMasked(brush, stride, bpp, [&](std::ptrdiff_t at, int w) {
        // The cast wraps the generator at 65536, and it moves on once per pixel visited, so the
        // next stroke goes on with the sequence.
        set.generator = static_cast<std::uint16_t>(set.generator * kSamplePickMultiplier + kSamplePickIncrement);
        // Scales the 16-bit value to 0..count - 1. From 0 the generator goes to 4097, and with 200
        // pixels held the pick is 200 * 4097 >> 16 = 12; the next value, 50314, picks 153.
        const std::int32_t pick = (set.count * static_cast<std::int32_t>(set.generator)) >> 16;
        const std::uint8_t* from = sample + static_cast<std::ptrdiff_t>(pick) * bpp;
        for (int k = 0; k < bpp; ++k)
            dst[at + k] = InkStepToward(dst[at + k], from[k], w);
    });
}

void SampleRowGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                   std::int16_t)
{
    PaintPicks(source.gray, brush, dst, stride, 1);
}

void SampleRowColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                    std::int16_t)
{
    PaintPicks(source.color, brush, dst, stride, InkColourChannels(brush));
}

}  // namespace

bool SampleInkGrayTaken() { return source.gray.taken; }

bool SampleInkColorTaken(int bytesPerPixel)
{
    return source.color.taken && source.color.bytesPerPixel == bytesPerPixel;
}

void SourceInksFree()
{
    UnlockStamp();
    BlockFree(source.gray.block);
    BlockFree(source.color.block);
    // Comes last because it forgets the handles that the calls above still need.
    source = SourceState{};
}

const InkCallbackSet CloneInkGray{PrepareClone, nullptr, CloneGray, CloneGray, nullptr, nullptr};
const InkCallbackSet CloneInkColor{PrepareClone, nullptr, CloneColor, CloneColor, nullptr, nullptr};
// Only the stamp sets separate the first dab from later rows and have an end callback, as only
// they hold a lock through the stroke.
const InkCallbackSet StampInkGray{PrepareNone, nullptr, StampFirstGray, StampRowGray, UnlockStamp, nullptr};
const InkCallbackSet StampInkColor{PrepareNone, nullptr, StampFirstColor, StampRowColor, UnlockStamp, nullptr};
const InkCallbackSet SampleInkGray{PrepareSample, SampleGray, SampleRowGray, SampleRowGray, nullptr, nullptr};
const InkCallbackSet SampleInkColor{PrepareSample, SampleColor, SampleRowColor, SampleRowColor, nullptr, nullptr};
