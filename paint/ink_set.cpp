/*
 * Chooses and supplies the callbacks that paint a dab, and holds the arithmetic and tip shapes the
 * inks share. A tool kind and pixel depth lead to a set id through InkSetForKind, and the id to
 * callbacks through InkSetCallbacks, where a registered set takes precedence over the built-in
 * one. The step functions round with bytes drawn from a fixed table through one shared cursor, so
 * results depend on the order of the draws. Cursor, registered sets and tip records live together
 * in one state object.
 */
#include "paint/ink_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paint/build_up_inks.h"
#include "paint/effect_brush.h"
#include "paint/filter_inks.h"
#include "paint/mix_inks.h"
#include "paint/paint_inks.h"
#include "paint/source_inks.h"
#include "paint/tool_manager.h"

namespace {

// The table opens and closes with fixed bytes that stored strokes and noise
// patterns were made with; the bytes between are a fixed scatter of 0..254.
constexpr std::array<std::uint8_t, kRandomByteTableSize> MakeRandomByteTable()
{
    std::array<std::uint8_t, kRandomByteTableSize> t{};
    constexpr std::uint8_t head[8] = {0, 143, 49, 206, 149, 122, 89, 228};
    for (int i = 0; i < 8; ++i)
        t[i] = head[i];
    std::uint32_t seed = 0x6A09E667u;
    for (int i = 8; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // cycles. The remainder by 255 keeps 255 out of the table, so a fraction of 255 in the
        // step functions rounds up whatever is drawn.
        t[i] = static_cast<std::uint8_t>((seed >> 16) % 255u);
    }
    t[256] = 205;
    return t;
}

constexpr std::array<std::uint8_t, kClampTableBytes> MakeClampTable()
{
    std::array<std::uint8_t, kClampTableBytes> t{};
    for (int i = 0; i < kClampTableBytes; ++i) {
        const int v = i - kClampTableOffset;
        // Entry i stands for the value i - kClampTableOffset, so the entries before the offset
        // hold 0 and those past value 255 hold 255.
        t[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return t;
}

constexpr std::array<std::uint8_t, kClampTableBytes> kClamp = MakeClampTable();

// The order follows TipSlot: tip indexes 0 to 5, then the large tip, then the replay tip.
constexpr BrushTip kTipRecordsAtStart[8] = {
    {{1, 1, 0, 50, 0, 0, 0, 0, 0}},   {{5, 5, 0, 50, 0, 0, 0, 0, 0}},   {{11, 11, 0, 50, 0, 0, 0, 0, 0}},
    {{13, 13, 0, 50, 0, 0, 0, 0, 0}}, {{19, 19, 0, 50, 0, 0, 0, 0, 0}}, {{24, 24, 0, 50, 0, 0, 0, 0, 0}},
    {{25, 25, 0, 100, 0, 0, 0, 0, 0}}, {{16, 16, 0, 70, 0, 0, 0, 0, 0}},
};

struct InkState {
    std::uint16_t cursor = 0;
    // An entry with no callbacks means that the built-in set is used.
    std::array<InkCallbackSet, static_cast<int>(InkSetId::kCount)> registered{};
    BrushTip tips[8];
    InkState() { std::memcpy(tips, kTipRecordsAtStart, sizeof tips); }
};

InkState state;

int TipSlot(std::int16_t tipIndex)
{
    if (tipIndex >= 0 && tipIndex <= 5)
        return tipIndex;
    if (tipIndex == kTipIndexLarge)
        return 6;
    if (tipIndex == kTipIndexReplay)
        return 7;
    return -1;
}

}  // namespace

const std::array<std::uint8_t, kRandomByteTableSize> RandomByteTable = MakeRandomByteTable();

// Row s - 1 serves softness s. Entry k is the mask value at k eighths of the radius. BrushTipMask
// asks only for ratios below 1, so the last entry counts only through the averaging for even
// sizes.
const std::uint8_t kTipSoftnessProfile[kTipSoftnessProfiles][kTipProfileEntries] = {
    {255, 191, 127, 63, 31, 15, 7, 3, 2, 0},         {255, 223, 191, 159, 127, 95, 63, 31, 5, 0},
    {255, 245, 217, 176, 127, 78, 36, 9, 5, 0},      {255, 255, 255, 213, 170, 127, 85, 43, 5, 0},
    {255, 255, 255, 255, 223, 176, 147, 84, 5, 0},   {255, 255, 255, 255, 255, 255, 170, 85, 5, 0},
    {255, 255, 255, 255, 255, 255, 255, 255, 5, 0},  {64, 64, 64, 64, 64, 120, 255, 222, 5, 0},
    {255, 127, 64, 127, 255, 127, 64, 127, 5, 0},    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
};

std::uint8_t InkRandomNext()
{
    const std::uint8_t r = RandomByteTable[state.cursor];
    // Wraps after the last table entry, so this walk is one entry longer than the 256-entry cycle
    // of InkNoiseNext, which moves the same cursor.
    state.cursor = state.cursor >= kRandomByteTableSize - 1 ? 0 : static_cast<std::uint16_t>(state.cursor + 1);
    return r;
}

std::uint8_t InkNoiseNext()
{
    // The inks may leave the cursor at 256; the engine's own reads stay below.
    const std::uint8_t r = RandomByteTable[state.cursor & 0xFF];
    // From a cursor of 256 the read takes entry 0 and the cursor goes on to 1.
    state.cursor = static_cast<std::uint16_t>((state.cursor + 1) & 0xFF);
    return r;
}

std::uint16_t InkRandomCursor() { return state.cursor; }

// The remainder keeps any 16-bit number inside the table. Setting back a value got from
// InkRandomCursor repeats the same draws.
void InkSetRandomCursor(std::uint16_t cursor) { state.cursor = static_cast<std::uint16_t>(cursor % kRandomByteTableSize); }

// The pointer is set at the entry for value 0, so callers index it with the signed value itself,
// from -kClampTableOffset up to kClampTableBytes - kClampTableOffset - 1.
const std::uint8_t* ClampTable() { return kClamp.data() + kClampTableOffset; }

// Moves c toward t by (w + 1) / 256 of their distance, the fraction being rounded up at random in
// proportion to its size. With a distance of 10 and w = 63, p is 640: the step is 2, or 3 when the
// byte drawn is at most 128.
std::uint8_t InkStepToward(std::uint8_t c, std::uint8_t t, int w)
{
    if (c == t)
        return c;
    const int d = c < t ? t - c : c - t;
    const int p = (w + 1) * d;
    int s = p >> 8;
    // At w = 255 the step is already the whole distance, so no byte is drawn. Drawing one anyway
    // would move the cursor and change the rounding of every later pixel.
    if (s < d && (p & 0xFF) >= InkRandomNext())
        ++s;
    // Has no effect for weights up to 255; a greater weight would otherwise overshoot the target.
    s = std::min(s, d);
    return static_cast<std::uint8_t>(c < t ? c + s : c - s);
}

// Gives a step of 0 to 8 levels for weights 0 to 255. Weight 100 makes p 808, so the step is 3, or
// 4 when the byte drawn is at most 40; weight 255 gives exactly 8 without a draw.
int InkBuildUpStep(int w)
{
    const int p = (w + 1) * 8;
    int s = p >> 8;
    if (w != 255 && (p & 0xFF) >= InkRandomNext())
        ++s;
    return s;
}

// ---- set table ----

InkSetChoice InkSetForKind(std::int16_t kind, std::int16_t bitsPerPixel, const BrushParams& brush)
{
    const bool grey = bitsPerPixel < 24;
    auto pick = [grey](InkSetId one, InkSetId three) { return InkSetChoice{grey ? one : three, true, false}; };
    switch (kind) {
    case kToolEraser:
    case kToolReplayPencil:
    case kToolBrush: {
        // Grey is settled here, so the blend mode and the colourise bit matter only for colour
        // pixels, and the choices below take their second id.
        if (grey)
            return {InkSetId::kPaintGray, true, true};
        // Colourise goes before the blend mode and applies to the brush alone; the eraser and the
        // replay pencil ignore the bit.
        if (kind == kToolBrush && (brush.modeBits & kModeColorize))
            return pick(InkSetId::kPaintGray, InkSetId::kColorize);
        switch (brush.blendMode) {
        case kBlendNormal: return pick(InkSetId::kPaintGray, InkSetId::kPaintColor);
        case kBlendBurn: return pick(InkSetId::kPaintGray, InkSetId::kPaintBurn);
        case kBlendAdd: return pick(InkSetId::kPaintGray, InkSetId::kPaintAdd);
        default: return pick(InkSetId::kPaintGray, InkSetId::kMixColor);
        }
    }
    case kToolReplaySmudge: return pick(InkSetId::kPaintGray, InkSetId::kPaintColor);
    case kToolAirbrush: return pick(InkSetId::kAirbrushGray, InkSetId::kAirbrushColor);
    case kToolLighten: return pick(InkSetId::kLightenGray, InkSetId::kLightenColor);
    case kToolSmooth: return pick(InkSetId::kSmoothGray, InkSetId::kSmoothColor);
    case kToolStamp:
        if (brush.modeBits & kModeSampledStamp)
            return pick(InkSetId::kSampleGray, InkSetId::kSampleColor);
        return pick(InkSetId::kStampGray, InkSetId::kStampColor);
    case kToolDarken: return pick(InkSetId::kDarkenGray, InkSetId::kDarkenColor);
    case kToolSharpen: return pick(InkSetId::kSharpenGray, InkSetId::kSharpenColor);
    case kToolClone:
    case kToolWhiteout: return pick(InkSetId::kCloneGray, InkSetId::kCloneColor);
    case kToolPaintEffect: return pick(InkSetId::kEffectGray, InkSetId::kEffectColor);
    case kToolColorEraser: return pick(InkSetId::kColorEraserGray, InkSetId::kColorEraserColor);
    case kToolContrast: return pick(InkSetId::kMixGray, InkSetId::kMixColor);
    // On colour pixels the highlight steps every channel of a pixel: one byte
    // per mask position would mix channels across a third of the dab.
    case kToolHighlight: return pick(InkSetId::kHighlight, InkSetId::kHighlightColor);
    // InkSetCallbacks has no built-in set for kEmpty.
    case 49:
    case 50:
    case 51: return pick(InkSetId::kEmpty, InkSetId::kEmpty);
    default: return {};
    }
}

InkCallbackSet InkSetCallbacks(InkSetId id)
{
    const auto slot = static_cast<int>(id);
    if (slot <= 0 || slot >= static_cast<int>(InkSetId::kCount))
        return {};
    const InkCallbackSet& registered = state.registered[static_cast<std::size_t>(slot)];
    // One callback is enough for the registered set to be used whole: its null callbacks are not
    // filled in from the built-in set. Registering a set without callbacks brings the built-in one
    // back.
    if (registered.prepare || registered.sample || registered.firstDab || registered.row || registered.end ||
        registered.release)
        return registered;
    switch (id) {
    case InkSetId::kPaintGray: return PaintInkGray;
    case InkSetId::kPaintColor: return PaintInkColor;
    case InkSetId::kPaintBurn: return PaintInkBurn;
    case InkSetId::kPaintAdd: return PaintInkAdd;
    case InkSetId::kColorize: return ColorizeInk;
    case InkSetId::kMixGray: return MixInkGray;
    case InkSetId::kMixColor: return MixInkColor;
    case InkSetId::kAirbrushGray: return AirbrushInkGray;
    case InkSetId::kAirbrushColor: return AirbrushInkColor;
    case InkSetId::kLightenGray: return LightenInkGray;
    case InkSetId::kLightenColor: return LightenInkColor;
    case InkSetId::kDarkenGray: return DarkenInkGray;
    case InkSetId::kDarkenColor: return DarkenInkColor;
    case InkSetId::kSmoothGray: return SmoothInkGray;
    case InkSetId::kSmoothColor: return SmoothInkColor;
    case InkSetId::kSharpenGray: return SharpenInkGray;
    case InkSetId::kSharpenColor: return SharpenInkColor;
    case InkSetId::kSampleGray: return SampleInkGray;
    case InkSetId::kSampleColor: return SampleInkColor;
    case InkSetId::kStampGray: return StampInkGray;
    case InkSetId::kStampColor: return StampInkColor;
    case InkSetId::kCloneGray: return CloneInkGray;
    case InkSetId::kCloneColor: return CloneInkColor;
    case InkSetId::kEffectGray: return EffectInkGray;
    case InkSetId::kEffectColor: return EffectInkColor;
    case InkSetId::kColorEraserGray: return ColorEraserInkGray;
    case InkSetId::kColorEraserColor: return ColorEraserInkColor;
    case InkSetId::kHighlight: return HighlightInk;
    case InkSetId::kHighlightColor: return HighlightInkColor;
    default: return {};
    }
}

void InkRegisterSet(InkSetId id, const InkCallbackSet& set)
{
    const auto slot = static_cast<int>(id);
    // An id outside the table is ignored without notice.
    if (slot > 0 && slot < static_cast<int>(InkSetId::kCount))
        state.registered[static_cast<std::size_t>(slot)] = set;
}

// ---- tips ----

namespace {

struct Profile {
    double p[kTipProfileEntries];
    // The value at a distance ratio x (0 <= x < 1.125).
    std::uint8_t At(double x) const
    {
        // Interpolates between the two nearest entries. For x = 0.3, m is 2.4, so entries 2 and 3
        // are mixed 0.6 to 0.4; with 127 and 63 that is 101.4, rounded to 101.
        const double m = x * 8.0;
        int o = static_cast<int>(m);
        // The upper limit leaves room for the read of entry o + 1.
        o = std::clamp(o, 0, kTipProfileEntries - 2);
        const double f = m - o;
        return static_cast<std::uint8_t>(static_cast<int>((1.0 - f) * p[o] + f * p[o + 1] + 0.5));
    }
};

}  // namespace

// Fills the buffer with the tip's weights, measured from the centre as a share of half the
// governing size. On a null buffer, an empty size or a stride below the width it returns with
// nothing written.
void BrushTipMask(std::int16_t shape, std::int16_t width, std::int16_t height, std::uint8_t* buffer, int stride,
                  std::int16_t softness)
{
    if (!buffer || width <= 0 || height <= 0 || stride < width)
        return;
    const int s = std::clamp<int>(softness, 1, kTipSoftnessProfiles);
    std::uint8_t work[kTipProfileEntries];
    std::memcpy(work, kTipSoftnessProfile[s - 1], sizeof work);
    const int governing = shape == kBrushShapeVerticalBar ? height : width;
    // An even size has no centre pixel, and its two middle ones both get distance 0. Averaging
    // neighbouring entries shifts the profile by half an entry to make up for it: 255 and 191
    // become 223. Going upward, each step still reads the unchanged next entry.
    if (governing % 2 == 0)
        for (int k = 0; k + 1 < kTipProfileEntries; ++k)
            work[k] = static_cast<std::uint8_t>((work[k] + work[k + 1]) / 2);
    Profile prof{};
    for (int k = 0; k < kTipProfileEntries; ++k)
        prof.p[k] = work[k];

    const int w = width;
    const int h = height;
    // Clears the bytes between width and stride too, so the buffer must hold stride * height
    // bytes. Whatever the shape does not cover stays 0.
    std::memset(buffer, 0, static_cast<std::size_t>(stride) * h);
    auto at = [&](int r, int c) -> std::uint8_t& { return buffer[static_cast<std::size_t>(r) * stride + c]; };
    // Half the width, rounded up so that the middle column of an odd width belongs to the computed
    // half: 5 gives 3, 4 gives 2.
    int n = (w + 1) / 2;

    switch (shape) {
    case kBrushShapeRound:
    case kBrushShapeSquare:
    case kBrushShapeDiamond: {
        // Only the top left quarter is computed; the rest is mirrored from it.
        const int rows = std::min(n, h);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < n; ++c) {
                const int a = n - 1 - r;
                const int b = n - 1 - c;
                if (shape == kBrushShapeRound) {
                    const int d = a * a + b * b;
                    // Compares squares to keep the ratio below 1. At width 7, n is 4: a corner
                    // pixel has 9 + 9 = 18, not below 16, and stays 0, while 9 + 4 = 13 is
                    // painted.
                    if (d < n * n)
                        at(r, c) = prof.At(std::sqrt(static_cast<double>(d)) / n);
                } else if (shape == kBrushShapeSquare) {
                    at(r, c) = prof.At(static_cast<double>(std::max(a, b)) / n);
                } else if (a + b < n) {
                    at(r, c) = prof.At(static_cast<double>(a + b) / n);
                }
            }
        // Columns are mirrored before rows, because the row copies below take the full width and
        // need the right half filled.
        for (int r = 0; r < rows; ++r)
            for (int c = w - 1; c >= n; --c)
                at(r, c) = at(r, w - 1 - c);
        for (int r = h - 1; r >= n; --r)
            std::memcpy(&at(r, 0), &at(h - 1 - r, 0), static_cast<std::size_t>(w));
        return;
    }
    case kBrushShapeHorizontalBar:
        // Only the first row is written, whatever the height.
        for (int k = n - 1; k >= 0; --k)
            at(0, n - 1 - k) = prof.At(static_cast<double>(k) / n);
        for (int c = w - 1; c >= n; --c)
            at(0, c) = at(0, w - 1 - c);
        return;
    case kBrushShapeVerticalBar:
        // The length runs along the height here, so the half size taken from the width is
        // replaced.
        n = (h + 1) / 2;
        for (int k = n - 1; k >= 0; --k)
            at(n - 1 - k, 0) = prof.At(static_cast<double>(k) / n);
        for (int r = h - 1; r >= n; --r)
            at(r, 0) = at(h - 1 - r, 0);
        return;
    case kBrushShapeRisingDiagonal:
        // Runs from the top right corner, the far end at ratio (n - 1) / n, down to the centre at
        // ratio 0.
        for (int k = 0; k < n && k < h; ++k)
            at(k, w - 1 - k) = prof.At(static_cast<double>(n - 1 - k) / n);
        // Mirrors the upper half through the centre; the tests keep both positions inside the mask
        // when width and height differ.
        for (int r = h - 1; r >= n; --r) {
            const int j = h - 1 - r;
            if (j < w && w - 1 - j >= 0 && j < h)
                at(r, j) = at(j, w - 1 - j);
        }
        // Doubles the line by copying each pixel one place to the left; the last row stays single.
        for (int r = 0; r <= h - 2; ++r)
            if (w - 2 - r >= 0)
                at(r, w - 2 - r) = at(r, w - 1 - r);
        return;
    // Any other shape value is drawn as the falling diagonal, built like the rising one but
    // thickened to the right.
    default:
        for (int k = n - 1; k >= 0; --k)
            if (n - 1 - k < h)
                at(n - 1 - k, n - 1 - k) = prof.At(static_cast<double>(k) / n);
        for (int r = h - 1; r >= n; --r) {
            const int j = h - 1 - r;
            if (j < w && j < h && w - 1 - j >= 0)
                at(r, w - 1 - j) = at(j, j);
        }
        for (int r = 0; r <= h - 2; ++r)
            if (r + 1 < w)
                at(r, r + 1) = at(r, r);
        return;
    }
}

const BrushTip* BrushTipRecord(std::int16_t tipIndex, const BrushTip* replace)
{
    const int slot = TipSlot(tipIndex);
    if (slot < 0)
        return nullptr;
    // The replacement is stored before the return, so the caller gets the new contents. The
    // pointer leads into the shared state, and later replacements show through it. For an unknown
    // index the replacement is dropped and null returned.
    if (replace)
        state.tips[slot] = *replace;
    return &state.tips[slot];
}

std::int16_t BrushSizePercent(std::int16_t size)
{
    if (size <= 1)
        return 1;
    if (size >= 32)
        return 100;
    // Size 32 is the full 100 percent and fractions are cut off: 16 gives 50, 5 gives 15.
    return static_cast<std::int16_t>(size * 100 / 32);
}

// Also drops the registered sets and puts back the starting tip records, besides setting the
// cursor to 0.
void InkResetForTests() { state = InkState{}; }
