#include "paint/brush_setup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "paint/tool_manager.h"
#include "store/jitter_random.h"

namespace {

struct TipCache {
    std::int16_t shape = -1;
    std::int16_t width = -1;
    std::int16_t height = -1;
    std::int16_t tipIndex = -1;
    std::int16_t strength = -1;
    std::int16_t softness = -1;
    bool operator==(const TipCache&) const = default;
};

struct SetupState {
    std::unique_ptr<std::uint8_t[]> tip;
    std::unique_ptr<std::uint8_t[]> fade;
    bool setInstalled = false;
    TipCache cache;
    std::int16_t inkKind = -1;
    InkCallbackSet ink;
    std::uint16_t inkFlags = 0;
    BrushParams* brush = nullptr;
    const std::uint8_t* paper = nullptr;
    int paperWidth = 0;
    int paperHeight = 0;
    int tipBuilds = 0;
};

SetupState state;

bool EnsureBuffers()
{
    if (!state.tip)
        state.tip.reset(new (std::nothrow) std::uint8_t[kBrushTipBytes]());
    if (!state.fade)
        state.fade.reset(new (std::nothrow) std::uint8_t[kBrushTipBytes * kBrushFadeLevels]());
    return state.tip && state.fade;
}

void BuildTip(BrushParams* brush, const TipCache& want)
{
    ++state.tipBuilds;
    std::uint8_t* tip = state.tip.get();
    std::memset(tip, 0, kBrushTipBytes);
    BrushTipMask(brush->shape, brush->width, brush->height, tip, brush->width, brush->softness);
    const int bytes = brush->width * brush->height;
    // Strength is a percentage; above 100 the scaled bytes stop at 255 so that
    // a full-strength brush (the clone panel's 255) copies fully.
    const int t = std::max(0, static_cast<int>(brush->strength)) * 256 / 100;
    for (int i = 0; i < bytes; ++i)
        tip[i] = static_cast<std::uint8_t>(std::min(255, (tip[i] * t) >> 8));
    for (int k = 0; k < kBrushFadeLevels; ++k) {
        std::uint8_t* level = state.fade.get() + static_cast<std::ptrdiff_t>(k) * kBrushTipBytes;
        const int keep = 256 - kBrushFadeStep * k;
        for (int i = 0; i < bytes; ++i)
            level[i] = static_cast<std::uint8_t>((tip[i] * keep) >> 8);
    }
    state.cache = want;
}

}  // namespace

Status BrushSetup(BrushParams* brush, std::int16_t kind, std::int16_t bitsPerPixel, std::int16_t /*imageType*/)
{
    state.inkKind = kind;
    if (!EnsureBuffers())
        return kStatusNoMemory;
    if (state.setInstalled) {
        // Released sets are uninstalled at once: a later set-up that installs
        // nothing must neither call them again nor paint with them.
        if (state.ink.release)
            state.ink.release();
        state.ink = {};
        state.setInstalled = false;
    }
    if (kind == kToolDropper || !brush)
        return kStatusOk;

    // The buffers hold 64 x 64; larger sizes from stored settings are cut.
    brush->width = std::clamp<std::int16_t>(brush->width, 1, kLargestBrushSide);
    brush->height = std::clamp<std::int16_t>(brush->height, 1, kLargestBrushSide);
    const TipCache want{brush->shape, brush->width, brush->height, brush->tipIndex, brush->strength,
                        brush->softness};
    if (!(want == state.cache))
        BuildTip(brush, want);

    const InkSetChoice choice = InkSetForKind(kind, bitsPerPixel, *brush);
    if (choice.known) {
        state.ink = InkSetCallbacks(choice.id);
        if (choice.forcesNormalBlend)
            brush->blendMode = kBlendNormal;
        if (kind == kToolStamp && !(brush->modeBits & kModeSampledStamp))
            brush->spacing = brush->stampSpacing;
    }
    state.brush = brush;
    brush->tip = state.tip.get();
    TipRestore();
    state.inkFlags = 0;
    if (state.ink.prepare)
        state.ink.prepare(brush, &state.inkFlags);
    state.setInstalled = true;
    return kStatusOk;
}

BrushParams* BrushCurrent() { return state.brush; }
std::int16_t BrushInkKind() { return state.inkKind; }
const InkCallbackSet& BrushInstalledInk() { return state.ink; }
std::uint16_t BrushInkFlags() { return state.inkFlags; }

int FadeLevelIndexForPressure(int pressure)
{
    pressure = std::clamp(pressure, 0, 100);
    return (1550 - 15 * pressure) / 100;
}

const std::uint8_t* FadeLevel(int level)
{
    if (!state.fade)
        return nullptr;
    level = std::clamp(level, 0, kBrushFadeLevels - 1);
    return state.fade.get() + static_cast<std::ptrdiff_t>(level) * kBrushTipBytes;
}

const std::uint8_t* FadeLevelForPressure(int pressure) { return FadeLevel(FadeLevelIndexForPressure(pressure)); }

std::uint8_t* BrushTipBuffer() { return state.tip.get(); }

void TipRestore()
{
    if (!state.tip || !state.fade || !state.brush)
        return;
    std::memcpy(state.tip.get(), state.fade.get(),
                static_cast<std::size_t>(state.brush->width) * state.brush->height);
}

void TipTexture(const std::uint8_t* source, int x, int y)
{
    BrushParams* brush = state.brush;
    if (!brush || !source || !state.tip)
        return;
    std::uint8_t* tip = state.tip.get();
    const int w = brush->width;
    const int h = brush->height;
    const int bytes = w * h;
    if (brush->flags & kBrushSparseSpray) {
        for (int i = 0; i < bytes; ++i)
            tip[i] = (InkNoiseNext() & 0xF0) == 0xF0 ? source[i] : 0;
        InkSetRandomCursor(static_cast<std::uint16_t>(Random16() & 0xFF));
    } else if (brush->flags & kBrushNoiseGrain) {
        for (int i = 0; i < bytes; ++i)
            tip[i] = InkClamp(2 * (source[i] - (InkNoiseNext() >> 2)));
        InkSetRandomCursor(static_cast<std::uint16_t>(Random16() & 0xFF));
    } else {
        const int tw = state.paperWidth;
        const int th = state.paperHeight;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                int p = 0;
                if (state.paper && tw > 0 && th > 0) {
                    const int py = ((y + j) % th + th) % th;
                    const int px = ((x + i) % tw + tw) % tw;
                    p = state.paper[py * tw + px];
                }
                tip[j * w + i] = static_cast<std::uint8_t>(std::clamp(2 * (source[j * w + i] - p), 0, 255));
            }
    }
}

void BrushSetPaperTexture(const std::uint8_t* pixels, int width, int height)
{
    state.paper = pixels;
    state.paperWidth = pixels ? width : 0;
    state.paperHeight = pixels ? height : 0;
}

void BrushBuffersFree()
{
    // The last tool's set goes too, so that its work memory does not outlive the program.
    if (state.setInstalled && state.ink.release)
        state.ink.release();
    state.ink = {};
    state.setInstalled = false;
    state.tip.reset();
    state.fade.reset();
    state.cache = TipCache{};
    state.brush = nullptr;
}

void BrushSetupResetForTests() { state = SetupState{}; }

int BrushTipBuildCount() { return state.tipBuilds; }
