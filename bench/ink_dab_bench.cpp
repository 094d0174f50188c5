// One dab of the largest brush (64 pixels: larger sizes are brought down to
// the tip buffer's side) with a soft round tip, through each ink, on a
// 6000 x 4000 RGB image (24 MP): the time per dab includes the engine's
// region reads and writes and the source buffer each ink asks for, not the
// views' repaint (no view is open here). Each benchmark moves the brush
// back and forth by one pixel with spacing 0, which lays exactly one dab per
// move. The time per iteration is the time per dab.

#include "bench/bench_folder.h"
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "paint/brush_setup.h"
#include "paint/effect_brush.h"
#include "paint/mix_inks.h"
#include "paint/ports.h"
#include "paint/source_inks.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "platform/memory_block.h"
#include "store/memory_limits.h"
#include "store/store_versions.h"

namespace {

// Runs every row of an ink table as its own benchmark, all painting on one shared image that is
// built on first use and kept until the program exits. For each row the brush is set up, the clone
// and sampled-stamp rows get a source to read, and a stroke is opened; only the moves are timed,
// then the stroke is closed. The paint engine's state is global, so each run sets the effect mode,
// brush and stamp hook again before it begins its stroke.
constexpr std::uint16_t kWidth = 6000;
constexpr std::uint16_t kHeight = 4000;
constexpr std::int16_t kBrushSide = 100;  // asked for; set-up paints it at 64
constexpr int kStampSide = 32;

// Tears down from the user to the used: the clone source refers to the image, and the image's
// pixels live in the buffer storage, so the storage shuts down last.
struct RunEnd {
    ~RunEnd()
    {
        StrokeClearCloneSource();
        StrokeEngineResetForTests();
        BrushBuffersFree();
        SourceInksFree();
        ImageRegistryShutdown();
        ImgBufShutdown();
    }
};

ImageRecord* BenchImage()
{
    // Built before the image, so its destructor runs at exit even when the set-up below gave up
    // halfway.
    static RunEnd end;
    // The initialiser runs once and its result is kept, null included: after a failed set-up every
    // later benchmark skips instead of trying again.
    static ImageRecord* image = []() -> ImageRecord* {
        const std::string& folder = BenchFolder("ink_dab");
        if (folder.empty())
            return nullptr;
        static const std::vector<std::string> folders{folder};
        TmmSetSpillDrives(folders);
        std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
        minimum[0] = 1024;
        TmmSetMemoryLimits(4096, 1300 * 48, minimum, reserve);
        if (ImgBufStartup() != kStatusOk) {
            std::fprintf(stderr, "storage did not start\n");
            return nullptr;
        }
        ImageRecord* r = CreateImageRecord();
        if (!r)
            return nullptr;
        r->imageType = kImageTypeRgb;
        r->bitsPerPixel = 24;
        r->width = kWidth;
        r->height = kHeight;
        r->currentPlane = kPlaneImage;
        ImageBuffer& b = r->buffers[0];
        b.depth = 24;
        b.imageType = kImageTypeRgb;
        b.width = kWidth;
        b.height = kHeight;
        // 6000 x 3 = 18000 bytes a row with no padding, so 72,000,000 bytes for the 4000 rows.
        b.bytesPerRow = static_cast<std::uint32_t>(kWidth * 3);
        if (ImgBufAlloc(&b, false, r->imageId) <= 0) {
            std::fprintf(stderr, "no room for the image\n");
            return nullptr;
        }
        // The press's version before a stroke: the pixels the source-reading
        // inks read from.
        const TmmHandle next = TmmNewVersion(b.storeHandle);
        if (next <= 0)
            return nullptr;
        // Must come before the copy into extraBuffer, which takes the handle along: both buffers
        // then name the same version and no pixels are duplicated.
        b.storeHandle = next;
        // The whiteout's saved copy: the image itself will do for timing.
        r->extraBuffer = b;
        r->extraBufferPresent = 1;
        return r;
    }();
    return image;
}

// The stamp's 32 x 32 sample.
BlockHandle StampPixels()
{
    // Allocated on the first request and handed out again after that: 32 x 32 x 3 = 3072 zero
    // bytes.
    static BlockHandle pixels = [] {
        const BlockHandle b = BlockAlloc(kStampSide * kStampSide * 3, kBlockZeroInit);
        return b;
    }();
    return pixels;
}

struct Ink {
    const char* name;
    std::int16_t kind;
    std::int16_t blendMode;
    std::uint16_t modeBits;
    int effectMode;
};

// A row's position is its benchmark argument, so BM_OneDab/13 is the clone; a row inserted in the
// middle renumbers those after it.
const Ink kInks[] = {
    {"paint", kToolBrush, 0, 0, 0},
    {"burn", kToolBrush, 1, 0, 0},
    {"add", kToolBrush, 2, 0, 0},
    {"smudge", kToolBrush, kBlendSmudge, 0, 0},
    {"pixel swap", kToolBrush, kBlendPixelSwap, 0, 0},
    {"tone table", kToolBrush, kBlendToneTable, 0, 0},
    {"colorize", kToolBrush, 0, kModeColorize, 0},
    {"airbrush", kToolAirbrush, 0, 0, 0},
    {"lighten", kToolLighten, 0, 0, 0},
    {"darken", kToolDarken, 0, 0, 0},
    {"highlight", kToolHighlight, 0, 0, 0},
    {"smooth", kToolSmooth, 0, 0, 0},
    {"sharpen", kToolSharpen, 0, 0, 0},
    {"clone", kToolClone, 0, 0, 0},
    {"whiteout", kToolWhiteout, 0, 0, 0},
    {"stamp", kToolStamp, 0, 0, 0},
    {"sample", kToolStamp, 0, kModeSampledStamp, 0},
    {"colour eraser", kToolColorEraser, 0, 0, 0},
    {"contrast", kToolContrast, kBlendToneTable, 0, 0},
    {"effect lighten", kToolPaintEffect, 0, 0, kBrushEffectLighten},
    {"effect tint", kToolPaintEffect, 0, 0, kBrushEffectTint},
    {"effect fold", kToolPaintEffect, 0, 0, kBrushEffectFold},
    {"effect blur", kToolPaintEffect, 0, 0, kBrushEffectBlur},
    {"effect sharpen", kToolPaintEffect, 0, 0, kBrushEffectSharpen},
    {"effect emboss", kToolPaintEffect, 0, 0, kBrushEffectEmboss},
    {"effect outline", kToolPaintEffect, 0, 0, kBrushEffectOutline},
    {"effect mosaic", kToolPaintEffect, 0, 0, kBrushEffectMosaic},
    {"effect noise", kToolPaintEffect, 0, 0, kBrushEffectNoise},
    {"effect shift", kToolPaintEffect, 0, 0, kBrushEffectShift},
};

void BM_OneDab(benchmark::State& st)
{
    const Ink& ink = kInks[st.range(0)];
    st.SetLabel(ink.name);
    ImageRecord* image = BenchImage();
    if (!image) {
        st.SkipWithError("no image");
        return;
    }
    const std::int16_t cx = kWidth / 2;
    const std::int16_t cy = kHeight / 2;
    BrushParams brush;
    brush.width = kBrushSide;
    brush.height = kBrushSide;
    brush.shape = kBrushShapeRound;
    brush.softness = 3;
    brush.strength = 100;
    brush.opacity = 255;
    brush.spacing = 0;
    brush.stampSpacing = 0;
    brush.blendMode = ink.blendMode;
    brush.modeBits = ink.modeBits;
    brush.flags = kBrushContrastTable;
    brush.tonePercent = 60;
    brush.colour[0] = 220;
    brush.colour[1] = 40;
    brush.colour[2] = 90;
    EffectBrushSetMode(ink.effectMode);
    if (BrushSetup(&brush, ink.kind, 24, kImageTypeRgb) != kStatusOk) {
        st.SkipWithError("set-up failed");
        return;
    }
    // The source lies 300 pixels left of the brush, at (2700, 2000) against (3000, 2000), so a dab
    // of 64 pixels never overlaps the area it copies from.
    if (ink.kind == kToolClone)
        StrokeSetCloneSource(image, 135, {static_cast<std::int16_t>(cx - 300), cy});
    // Hands the ink a flat 64 x 64 sample directly, in place of one picked up from the image; an
    // ink without a sample hook is passed over.
    if (ink.kind == kToolStamp && (ink.modeBits & kModeSampledStamp)) {
        std::vector<std::uint8_t> sample(static_cast<std::size_t>(64 * 64 * 3), 128);
        if (const InkCallbackSet& set = BrushInstalledInk(); set.sample)
            set.sample(BrushCurrent(), sample.data(), cx, cy);
    }
    Paint().stampSample = [](std::int16_t, StrokeStampSample* sample) {
        *sample = {StampPixels(), kStampSide, kStampSide, 0, 0};
        return true;
    };
    if (BrushStrokeBegin(image, 7, cx, cy, 0) != kStatusOk) {
        st.SkipWithError("begin failed");
        return;
    }
    std::int16_t x = cx;
    for (auto _ : st) {
        // Alternates 3000 and 3001, starting with 3001, so that each move really changes the
        // position.
        x = static_cast<std::int16_t>(x == cx ? cx + 1 : cx);
        // A failed dab leaves the loop but not the function, so the stroke is still ended below
        // and isn't left open for the next ink.
        if (BrushStrokeMove(image, 7, x, cy) < 0) {
            st.SkipWithError("a dab failed");
            break;
        }
    }
    if (BrushStrokeEnd(image, 7, x, cy) < 0)
        st.SkipWithError("the stroke's end failed");
    StrokeClearCloneSource();
    // The rate is iterations over timed seconds: 20 microseconds a dab would show as 50,000
    // dabs/s.
    st.counters["dabs/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

// DenseRange includes its upper bound, hence the - 1: 29 rows give the arguments 0 to 28.
BENCHMARK(BM_OneDab)->DenseRange(0, static_cast<int>(std::size(kInks)) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
