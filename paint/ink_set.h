#pragma once
// The ink contract of the painting engine. Every painting tool composites its
// dabs through an ink: six callbacks chosen by tool kind and image depth. Brush
// set-up installs one set and runs its prepare; the stroke engine calls the
// others while a stroke runs. Here also live what all inks share: the random
// byte table with its one cursor and its stochastic step, the clamp table, the
// blend toward a target, and the brush tip (mask builder, tip records and the
// size-to-percent conversion the journal stores).

#include <array>
#include <cstdint>

#include "paint/brush_params.h"

// ---- the ink flags word a prepare callback stores ----
constexpr std::uint16_t kInkNeedsSample = 1u << 0;   // a stroke is refused while the set holds no sample
constexpr std::uint16_t kInkCloneSource = 1u << 1;   // the source buffer comes from the clone source
constexpr std::uint16_t kInkReadsSource = 1u << 2;   // the ink reads the source buffer
constexpr std::uint16_t kInkBorderOne = 1u << 3;     // one pixel of border around each dab
constexpr std::uint16_t kInkHsbRegion = 1u << 4;     // pixels as hue, saturation, brightness
constexpr std::uint16_t kInkLumaChroma = 1u << 5;    // pixels as luma and two chroma bytes
constexpr int kInkBorderShift = 8;                   // bits 8..11: border width, wins over bit 3
constexpr std::uint16_t kInkBorderBits = 0x0F00;

// The border in pixels an ink flags word asks for.
inline int InkBorderWidth(std::uint16_t flags)
{
    const int wide = (flags & kInkBorderBits) >> kInkBorderShift;
    if (wide)
        return wide;
    return (flags & kInkBorderOne) ? 1 : 0;
}

// ---- the callbacks ----
using InkPrepareFn = std::int16_t (*)(BrushParams* brush, std::uint16_t* inkFlags);
using InkSampleFn = void (*)(BrushParams* brush, const std::uint8_t* pixels, std::int16_t x, std::int16_t y);
// dst and src point at the dab's top-left pixel inside the border; stride is
// the row length in bytes of both buffers; (cx, cy) the dab centre.
using InkDabFn = void (*)(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride,
                          std::int16_t cx, std::int16_t cy);
using InkVoidFn = void (*)();

struct InkCallbackSet {
    InkPrepareFn prepare = nullptr;
    InkSampleFn sample = nullptr;
    InkDabFn firstDab = nullptr;
    InkDabFn row = nullptr;
    InkVoidFn end = nullptr;
    InkVoidFn release = nullptr;
};

// Every set the set table can name.
enum class InkSetId : int {
    kNone = 0,
    kPaintGray,
    kPaintColor,
    kPaintBurn,
    kPaintAdd,
    kColorize,
    kMixGray,
    kMixColor,
    kAirbrushGray,
    kAirbrushColor,
    kLightenGray,
    kLightenColor,
    kDarkenGray,
    kDarkenColor,
    kSmoothGray,
    kSmoothColor,
    kSharpenGray,
    kSharpenColor,
    kSampleGray,
    kSampleColor,
    kStampGray,
    kStampColor,
    kCloneGray,
    kCloneColor,
    kEffectGray,
    kEffectColor,
    kColorEraserGray,
    kColorEraserColor,
    kHighlight,
    kHighlightColor,
    kEmpty,  // kinds that paint with no ink at all: all six slots empty
    kCount,
};

// What the set table gives for a kind: the set, whether the kind is in the
// table at all, and whether the one-byte paint set forces blend mode 0.
struct InkSetChoice {
    InkSetId id = InkSetId::kNone;
    bool known = false;
    bool forcesNormalBlend = false;
};
// bitsPerPixel below 24 chooses the one-byte set of the pair.
InkSetChoice InkSetForKind(std::int16_t kind, std::int16_t bitsPerPixel, const BrushParams& brush);

// The callbacks of a set. A set registered in its place (a test's probe ink)
// wins over the built-in one until the next reset.
InkCallbackSet InkSetCallbacks(InkSetId id);
void InkRegisterSet(InkSetId id, const InkCallbackSet& set);

// ---- random byte table ----
constexpr int kRandomByteTableSize = 257;
extern const std::array<std::uint8_t, kRandomByteTableSize> RandomByteTable;

// The inks' read: the byte at the cursor; after index 256 the cursor is 0.
std::uint8_t InkRandomNext();
// The stroke engine's read of the same cursor, kept within 0..255.
std::uint8_t InkNoiseNext();
std::uint16_t InkRandomCursor();
void InkSetRandomCursor(std::uint16_t cursor);

// ---- clamp table: entry i for i in -256..511, 0 below 0, 255 above 255 ----
constexpr int kClampTableBytes = 768;
constexpr int kClampTableOffset = 256;
// The entry for 0; index -256..511 from it.
const std::uint8_t* ClampTable();
inline std::uint8_t InkClamp(int value) { return ClampTable()[value]; }

// ---- the two shared rules ----
// c moved toward t by the weight w (1..255); 255 gives exactly t.
inline std::uint8_t InkBlendToward(std::uint8_t c, std::uint8_t t, int w)
{
    const int d = (static_cast<int>(t) - static_cast<int>(c)) * (w + 1);
    return ClampTable()[c + (d >> 8)];
}
// c moved toward t by (w + 1) x |t - c| / 256 on average, rounded through the
// random table; equal bytes read nothing.
std::uint8_t InkStepToward(std::uint8_t c, std::uint8_t t, int w);
// The build-up step 0..8 of lighten and darken for a weight.
int InkBuildUpStep(int w);

// ---- brush tips ----
constexpr int kTipProfileEntries = 10;
constexpr int kTipSoftnessProfiles = 10;
extern const std::uint8_t kTipSoftnessProfile[kTipSoftnessProfiles][kTipProfileEntries];

// Fills height rows of stride bytes with the mask of a shape at a size; the
// softness (clamped to 1..10) chooses the profile. Rows and columns outside
// width x height are never written.
void BrushTipMask(std::int16_t shape, std::int16_t width, std::int16_t height, std::uint8_t* buffer, int stride,
                  std::int16_t softness);

// Nine 16-bit values: width, height, 0, hardness, then zeros.
struct BrushTip {
    std::int16_t values[9];
    std::int16_t width() const { return values[0]; }
    std::int16_t height() const { return values[1]; }
    std::int16_t hardness() const { return values[3]; }
};
constexpr std::int16_t kTipIndexLarge = 256;
constexpr std::int16_t kTipIndexReplay = 257;
// The record of a tip index (0..5, 256, 257), overwritten first by replace
// when given; null for any other index.
const BrushTip* BrushTipRecord(std::int16_t tipIndex, const BrushTip* replace = nullptr);

// A tip size as the journal keeps it: 1 .. 100 percent of 32 pixels.
std::int16_t BrushSizePercent(std::int16_t size);

// Tests: cursor 0, registered sets and tip records as at start.
void InkResetForTests();
