/*
 * Paints by moving or remapping pixels already in the buffers instead of laying down a colour. The
 * first dab takes a block to suit the blend mode, later dabs use it and the end callback frees it.
 * That block is file-wide, so one stroke at a time can use these inks. Gray and colour share one
 * row routine and differ in the bytes per pixel they hand it.
 */
#include "paint/mix_inks.h"

#include <algorithm>
#include <cstring>

#include "paint/ink_pixels.h"
#include "platform/memory_block.h"

namespace {

constexpr int kToneEntries = 256;
constexpr int kToneMid = 127;
// tonePercent 100 gives the table's strongest contrast.
constexpr int kToneContrastFull = 32;

// The stroke's work block: the last dab's pixels (smudge) or the table (tone).
struct MixState {
    BlockHandle block = 0;
    std::size_t bytes = 0;
};
MixState mix;

// Clears the size along with the handle, so the size checks in MixRow do not go by a freed block.
// MixFirst calls this too, dropping what an earlier stroke may have left.
void FreeBlock()
{
    BlockFree(mix.block);
    mix = MixState{};
}

// Smudge and swap work on dst alone, so they ask for no source. A null brush asks for nothing.
std::int16_t MixPrepare(BrushParams* brush, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = brush && brush->blendMode == kBlendToneTable ? kInkReadsSource : 0;
    return 0;
}

// Whole rows of stride bytes are copied, so an offset into dst means the same pixel in the copy.
void CopyDab(std::uint8_t* to, const std::uint8_t* dst, std::int16_t stride, int rows)
{
    std::memcpy(to, dst, static_cast<std::size_t>(stride) * rows);
}

void MixFirst(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
              std::int16_t)
{
    FreeBlock();
    if (brush->blendMode == kBlendSmudge) {
        const std::size_t bytes = static_cast<std::size_t>(std::max<int>(stride, 0)) * brush->height;
        mix.block = BlockAlloc(bytes);
        // Kept even if no block could be had; MixRow tests the locked pointer as well.
        mix.bytes = bytes;
        BlockLockGuard lock(mix.block);
        if (auto* copy = lock.as<std::uint8_t>())
            CopyDab(copy, dst, stride, brush->height);
    } else if (brush->blendMode == kBlendToneTable) {
        mix.block = BlockAlloc(kToneEntries);
        mix.bytes = kToneEntries;
        BlockLockGuard lock(mix.block);
        if (auto* table = lock.as<std::uint8_t>()) {
            // Without the flag the identity table puts the source pixels back unchanged. With it,
            // 50 percent becomes a contrast of 16.
            if (brush->flags & kBrushContrastTable) {
                MixToneTable(table, brush->tonePercent * kToneContrastFull / 100);
            } else {
                for (int i = 0; i < kToneEntries; ++i)
                    table[i] = static_cast<std::uint8_t>(i);
            }
        }
    }
}

void MixRow(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, int bytesPerPixel)
{
    switch (brush->blendMode) {
    case kBlendSmudge: {
        // A block of another size (the dab changed mid-stroke) is not used.
        if (mix.bytes != static_cast<std::size_t>(std::max<int>(stride, 0)) * brush->height)
            return;
        BlockLockGuard lock(mix.block);
        auto* before = lock.as<std::uint8_t>();
        if (!before)
            return;
        // The copy is matched by position within the dab, not in the image, which drags colour
        // along. With 100 in dst, 200 in the copy and a weight of 127 the result is 150.
        InkForEachMasked(brush, stride, bytesPerPixel, [&](std::ptrdiff_t at, int w) {
            for (int k = 0; k < bytesPerPixel; ++k)
                dst[at + k] = InkBlendToward(dst[at + k], before[at + k], w);
        });
        // Taken after the blend, so the next dab carries the mixed pixels on.
        CopyDab(before, dst, stride, brush->height);
        return;
    }
    case kBlendPixelSwap: {
        const int w = brush->width;
        const int h = brush->height;
        const std::uint8_t* mask = brush->tip;
        if (!mask || w <= 0 || h <= 0)
            return;
        InkForEachMasked(brush, stride, bytesPerPixel, [&](std::ptrdiff_t at, int) {
            // Column first, then row, both before the mask test: each visited pixel moves the
            // shared cursor by two, and another order would change the pattern. In a 5 x 5 tip,
            // bytes 13 and 7 give column 3, row 2.
            const int column = InkRandomNext() % w;
            const int row = InkRandomNext() % h;
            if (!mask[row * w + column])
                return;
            std::uint8_t* a = dst + at;
            std::uint8_t* b = dst + static_cast<std::ptrdiff_t>(row) * stride +
                              static_cast<std::ptrdiff_t>(column) * bytesPerPixel;
            for (int k = 0; k < bytesPerPixel; ++k)
                std::swap(a[k], b[k]);
        });
        return;
    }
    case kBlendToneTable: {
        if (!src || mix.bytes != kToneEntries)
            return;
        BlockLockGuard lock(mix.block);
        const auto* table = lock.as<std::uint8_t>();
        if (!table)
            return;
        // The result depends on src alone, not on what earlier dabs left in dst.
        InkForEachMasked(brush, stride, bytesPerPixel, [&](std::ptrdiff_t at, int) {
            for (int k = 0; k < bytesPerPixel; ++k)
                dst[at + k] = table[src[at + k]];
        });
        return;
    }
    default: return;
    }
}

void MixRowGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                std::int16_t)
{
    MixRow(brush, dst, src, stride, 1);
}

void MixRowColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    MixRow(brush, dst, src, stride, InkColourChannels(brush));
}

void MixEnd() { FreeBlock(); }

}  // namespace

void MixToneTable(std::uint8_t table[256], int contrast)
{
    // At contrast 0 d is 128, a slope of 1 about the middle; -32 gives a flat 127 and 32 a slope
    // of 5. Contrast 16 gives a slope of 3, so 137 becomes 157.
    const int d = contrast <= 0 ? 4 * contrast + 128 : (contrast + 8) * 16;
    for (int i = 0; i < kToneEntries; ++i)
        // The strongest contrast reaches beyond the clamp table's range.
        table[i] = static_cast<std::uint8_t>(std::clamp((((d >> 2) * (i - kToneMid)) >> 5) + kToneMid, 0, 255));
}

const InkCallbackSet MixInkGray{MixPrepare, nullptr, MixFirst, MixRowGray, MixEnd, nullptr};
const InkCallbackSet MixInkColor{MixPrepare, nullptr, MixFirst, MixRowColor, MixEnd, nullptr};
