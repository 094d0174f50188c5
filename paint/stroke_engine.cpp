#include "paint/stroke_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "document/operation_layer.h"
#include "document/selection_mask.h"
#include "paint/brush_setup.h"
#include "paint/ink_set.h"
#include "paint/outline_tracker.h"
#include "paint/point_list.h"
#include "paint/ports.h"
#include "paint/source_inks.h"
#include "paint/tablet_pressure.h"
#include "paint/tool_manager.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "platform/no_memory.h"
#include "store/color_space.h"
#include "store/pixel_rows.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"

namespace {

constexpr int kMergeNone = 0;
constexpr int kMergeLarger = 16;
constexpr int kMergeSmaller = 32;
// Region views of the dab region.
constexpr std::uint8_t kModeInterleaved = 1;
constexpr std::uint8_t kModeHsb = 2;
constexpr std::uint8_t kModeLumaChroma = 3;
constexpr std::uint8_t kModeCmyk = 4;
constexpr int kSpeedStateMax = 90;
constexpr int kSpeedStateOutside = 40;
constexpr int kSpeedRise = 25;
constexpr int kSpeedFall = 2;
constexpr int kHueShiftDegrees = 6;
// A drip starts when the colour under the dab's lower middle is within this
// of the brush colour in every channel.
constexpr int kDripTolerance = 10;

// The engine's own partners, called directly; a test may put its own in
// their place.
void RepaintThroughPort(const Rect16* rect)
{
    if (Paint().imageRepaint)
        Paint().imageRepaint(rect);
}

struct Hooks {
    StrokeRepaintHook repaint = &RepaintThroughPort;
    StrokeRecorderHook recorder = &JournalRecordStroke;
    StrokeScalerHook scaler = &JournalScaleBrushFor;
    StrokePointListHooks points{[] { return PointListLock() != nullptr; }, PointListUnlock, PointListReset,
                                PointListAdd, PointListPoints};
    // Pen pressure reaches the strokes in percent.
    std::function<int()> pressure = [] { return TabletPressureScaled(0, 100); };
};

struct EngineState {
    Hooks hooks;
    // stroke
    bool active = false;
    ImageRecord* image = nullptr;
    Point16 segmentStart{};
    Point16 last{};
    bool lastOutside = false;
    bool onPiece = false;  // the stroke paints a floating piece
    int pressureNow = 100;
    int pressurePrev = 0;
    int speedState = 0;
    int segments = 0;
    TmmRegionDesc* dab = nullptr;
    TmmRegionDesc* source = nullptr;
    TmmRegionDesc* layer = nullptr;
    TmmHandle sourceHandle = 0;  // what the source region reads between opacity writes
    bool sourceOwnRead = false;  // the source region reads the image itself (opacity)
    // Where the source region reads, from the dab's place: the whiteout on a
    // floating piece reads the saved copy where the piece lies over it.
    Point16 sourceOffset{};
    Rect16 sourceArea{};  // the source's pixels (the saved copy's), empty: not bounded here
    std::uint8_t code = 0;
    int bytesPerPixel = 1;
    int side = 0;
    int border = 0;
    int mergeMode = kMergeNone;
    TmmHandle tempVersion = 0;
    TmmHandle imageHandle = 0;
    std::vector<std::uint16_t> fadeWords;
    std::vector<std::uint8_t> sourceCopy;  // the source buffer when no region reads it
    Rect16 batch{};
    int batchCount = 0;
    std::uint8_t pressColour[4] = {0, 0, 0, 0};  // the brush colour at begin
    std::uint8_t fore[4] = {0, 0, 0, 0};
    std::uint8_t back[4] = {255, 255, 255, 255};
    bool sourceSampled = false;
    bool listHeld = false;
    bool repaintSuspended = false;
    // clone source
    ImageRecord* cloneImage = nullptr;
    std::uint8_t clonePlaneCode = 0;
    std::int16_t cloneBufferId = 0;
    Point16 sourceAnchor{};
    Point16 destinationAnchor{};
    bool destinationSet = false;
    TmmRegionDesc* clone = nullptr;  // reads the clone source
    std::uint8_t cloneCode = 0;
    int cloneBytes = 1;
    bool cloneFourChannel = false;
    std::vector<std::uint8_t> cloneWork;  // the source's pixels on their way to the dab's layout
    ViewContext* cloneView = nullptr;     // where the crosshair is drawn
    Point16 crosshair{};
    bool crosshairShown = false;
};

EngineState state;

void FreeRegion(TmmRegionDesc*& r)
{
    // Freeing only fails for a buffer that is not ours.
    if (r)
        (void)TmmFreeRegion(r);
    r = nullptr;
}

void ReleaseStrokeResources()
{
    FreeRegion(state.dab);
    FreeRegion(state.source);
    FreeRegion(state.layer);
    FreeRegion(state.clone);
    if (state.tempVersion > 0) {
        TmmDeleteImage(state.tempVersion);
        TmmSelectPlane(state.imageHandle);
    }
    state.tempVersion = 0;
    state.mergeMode = kMergeNone;
    state.fadeWords.clear();
    state.sourceCopy.clear();
    state.active = false;
}

void AddToBatch(const Rect16& r)
{
    if (state.batchCount == 0) {
        state.batch = r;
    } else {
        state.batch.left = std::min(state.batch.left, r.left);
        state.batch.top = std::min(state.batch.top, r.top);
        state.batch.right = std::max(state.batch.right, r.right);
        state.batch.bottom = std::max(state.batch.bottom, r.bottom);
    }
    ++state.batchCount;
}

void FlushBatch(const ImageBuffer& buffer)
{
    if (state.batchCount == 0)
        return;
    Rect16 r = state.batch;
    r.left = static_cast<std::int16_t>(r.left - 1 + buffer.x);
    r.top = static_cast<std::int16_t>(r.top - 1 + buffer.y);
    r.right = static_cast<std::int16_t>(r.right + 1 + buffer.x);
    r.bottom = static_cast<std::int16_t>(r.bottom + 1 + buffer.y);
    state.batchCount = 0;
    if (state.hooks.repaint && !state.repaintSuspended)
        state.hooks.repaint(&r);
}

void SetRect(TmmRegionDesc* r, const Rect16& rect)
{
    r->rect = rect;
    r->xScale = kTmmScaleOne;
    r->yScale = kTmmScaleOne;
}

Status ReadInto(TmmRegionDesc* r, const Rect16& rect)
{
    SetRect(r, rect);
    return TmmGetRegion(r);
}

// The channel code a clone source is read with, from its view's plane code.
std::uint8_t CloneChannelCode(std::uint8_t planeCode, int depth)
{
    const bool single = std::popcount(static_cast<unsigned>(planeCode)) == 1;
    if (depth < 24)
        return (planeCode == 128 || planeCode == 16 || planeCode == 32 || planeCode == 64) ? planeCode : 1;
    if (planeCode == 135)
        return 7;
    if (planeCode == 143)
        return 15;
    return single ? planeCode : 128;
}

// Brings the clone source's pixels (in) into the dab's layout (out), n pixels.
void CloneConvert(const std::uint8_t* in, int inBytes, bool inPlaneOfFour, std::uint8_t* out, int outBytes,
                  bool outPlaneOfFour, std::size_t n, std::vector<std::uint8_t>& work)
{
    work.assign(in, in + n * static_cast<std::size_t>(inBytes));
    std::uint8_t* w = work.data();
    if (inBytes == 1 && inPlaneOfFour)
        PixInvert(w, n);  // a CMYK plane holds ink; grey holds light
    if (outBytes == inBytes) {
        std::memcpy(out, w, n * static_cast<std::size_t>(outBytes));
    } else if (outBytes == 4) {
        if (inBytes == 3)
            PixRgbToCmyk(out, w, n);
        else
            PixGrayToCmyk(out, w, n);
    } else if (outBytes == 3) {
        if (inBytes == 4)
            PixCmykToRgb(out, w, n);
        else
            PixGrayToRgb(out, w, n);
    } else if (inBytes == 4) {
        PixCmykToGray(out, w, n);
    } else {
        PixRgbToGray(out, w, n);
    }
    if (outBytes == 1 && outPlaneOfFour)
        PixInvert(out, n);
}

void ColourRamp(BrushParams* brush)
{
    const int m = std::min(state.segments, kStrokeRampSegments);
    for (int i = 0; i < 4; ++i)
        brush->colour[i] = static_cast<std::uint8_t>(
            (state.fore[i] * (kStrokeRampSegments - m) + state.back[i] * m) / kStrokeRampSegments);
}

void PickUp(BrushParams* brush, const ImageBuffer& buffer, std::uint8_t channelMask, int cx, int cy)
{
    std::uint8_t sample[4] = {0, 0, 0, 0};
    if (BrushSampleColour(sample, buffer, channelMask, static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy)) <
        0)
        return;
    for (int i = 0; i < 4; ++i) {
        const int colour = brush->colour[i];
        if (brush->blendMode == kBlendBurn) {
            const int e = std::max(0, (colour - sample[i]) * brush->pickup / 100);
            const int picked = colour - ((e * (e + 1)) >> 8);
            brush->colour[i] = static_cast<std::uint8_t>(
                std::clamp((state.pressColour[i] * brush->pickupMix + picked * (100 - brush->pickupMix)) / 100, 0, 255));
        } else {
            brush->colour[i] = static_cast<std::uint8_t>(
                std::clamp((sample[i] * brush->pickup + colour * (100 - brush->pickup)) / 100, 0, 255));
        }
    }
}

// The colour turned 6 degrees round the hue circle, its saturation and
// brightness drawn toward the middle, in the colour editor's units.
void HueShift(BrushParams* brush)
{
    std::uint8_t* c = brush->colour;
    std::uint8_t h = 0, sat = 0, v = 0;
    RgbToHsb(1, 3, &c[0], &c[1], &c[2], 1, &h, &sat, &v);
    int hue = h < kHueRange ? (h * 360 + 125) / 251 : 0;
    int saturation = (sat * 100 + 127) / 255;
    int brightness = (v * 100 + 127) / 255;
    hue += kHueShiftDegrees;
    if (hue >= 360)
        hue -= 360;
    saturation = saturation * 75 / 100 + 25;
    brightness = brightness * 70 / 100 + 20;
    h = static_cast<std::uint8_t>((hue * 251 + 180) / 360);
    sat = static_cast<std::uint8_t>((saturation * 255 + 50) / 100);
    v = static_cast<std::uint8_t>((brightness * 255 + 50) / 100);
    HsbToRgb(1, 1, &h, &sat, &v, 3, &c[0], &c[1], &c[2]);
}

// Runs a drip down one column of the rectangle's pixels; false when its
// length came out empty.
bool Drip(const BrushParams* brush, std::uint8_t* data, int columns, int rows, int bytesPerPixel, int channels)
{
    const int w = brush->width;
    const int h = brush->height;
    const int r1 = InkRandomNext();
    const int r2 = InkRandomNext();
    const int r3 = InkRandomNext();
    const int a = r1 % w;
    const int c = (r2 % std::max(1, std::max(w, 3) / 3)) - w / 6 + w / 2;
    const int column = (a + c) / 2;
    const int reach = h - (std::abs(column - w / 2) * 3) / 2;
    if (reach < 0 || column < 0 || column >= columns)
        return false;
    const int length = std::min(rows, (r3 * 50 / 256 + 50) * reach / 100);
    if (length <= 0)
        return false;
    for (int y = 0; y < length; ++y) {
        std::uint8_t* p = data + (static_cast<std::size_t>(y) * columns + column) * bytesPerPixel;
        for (int k = 0; k < channels; ++k)
            p[k] = static_cast<std::uint8_t>((p[k] + brush->colour[k]) / 2);
    }
    return true;
}

// Keeps, per byte, the larger (or smaller) of what was painted and what was there.
void Merge(std::uint8_t* painted, const std::uint8_t* before, std::size_t bytes, bool keepLarger)
{
    if (keepLarger)
        for (std::size_t i = 0; i < bytes; ++i)
            painted[i] = std::max(painted[i], before[i]);
    else
        for (std::size_t i = 0; i < bytes; ++i)
            painted[i] = std::min(painted[i], before[i]);
}

// Writes the dab region back; at an opacity below 255 the image first gets
// the painted pixels mixed with those from before the stroke, so repeated dabs
// never cover more than the opacity. False (after the message) when the store
// refused a write.
bool WriteDab(const BrushParams* brush, const Rect16& rect, std::size_t bytes)
{
    if (brush->opacity < 255 && state.layer && state.tempVersion > 0 && state.source) {
        if (TmmRebindRegion(state.source, state.imageHandle) >= 0 && ReadInto(state.source, rect) >= 0) {
            const int op = std::max<int>(0, brush->opacity);
            std::uint8_t* out = state.source->data;
            const std::uint8_t* painted = state.dab->data;
            const std::uint8_t* was = state.layer->data;
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<std::uint8_t>((painted[i] * op + was[i] * (256 - op)) >> 8);
            const Status put = TmmPutRegion(state.source);
            // A buffer left unbound answers its own failure at its next transfer.
            (void)TmmRebindRegion(state.source, state.sourceHandle);
            if (put < 0) {
                ShowStatusError(kStatusNoMemory);
                return false;
            }
        }
    }
    if (TmmPutRegion(state.dab) < 0) {
        ShowStatusError(kStatusNoMemory);
        return false;
    }
    return true;
}

void CallInk(BrushParams* brush, bool first, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, int cx,
             int cy, const std::uint8_t* tipSource, std::uint8_t channelMask, const ImageBuffer& buffer)
{
    const InkCallbackSet& ink = BrushInstalledInk();
    const auto x = static_cast<std::int16_t>(cx);
    const auto y = static_cast<std::int16_t>(cy);
    if (first && ink.firstDab) {
        ink.firstDab(brush, dst, src, stride, x, y);
        return;
    }
    if (!ink.row)
        return;
    ink.row(brush, dst, src, stride, x, y);
    if (brush->flags & kBrushSecondPassBackground) {
        if (brush->flags & kBrushSparseSpray)
            TipTexture(tipSource, cx, cy);
        std::uint8_t saved[4];
        std::memcpy(saved, brush->colour, 4);
        if (buffer.imageType == kImageTypeIndexed && state.image) {
            // The entry of the table nearest the background, as the eraser
            // paints an indexed picture.
            const std::uint8_t* rgb = OptionsGetBackColor();
            const auto entry = static_cast<std::uint8_t>(PalNearestIndex(state.image, rgb[0], rgb[1], rgb[2]));
            brush->colour[0] = brush->colour[1] = brush->colour[2] = entry;
        } else if ((channelMask & 1) && buffer.depth == 32) {
            std::memcpy(brush->colour, OptionsGetBackHsb(), 4);
        } else if ((channelMask & 1) && buffer.depth == 24) {
            std::memcpy(brush->colour, OptionsGetBackColor(), 3);
        } else {
            // The level the picture keeps, as the first pass's colour is.
            const std::uint8_t grey = PalHeldGrey(state.image, OptionsGetBackGray());
            brush->colour[0] = brush->colour[1] = brush->colour[2] = grey;
        }
        ink.row(brush, dst, src, stride, x, y);
        std::memcpy(brush->colour, saved, 4);
    }
}

// The clone source's rectangle at the anchors' offset from the dab, in the
// dab's layout, into the source buffer; a rectangle that is not wholly inside
// the source leaves the dab's own pixels there.
void ReadCloneSource(const Rect16& rect, int cols, int rows, bool destinationFour)
{
    const ImageBuffer& from = state.cloneImage->CurrentBuffer();
    const int dx = state.sourceAnchor.x - state.destinationAnchor.x;
    const int dy = state.sourceAnchor.y - state.destinationAnchor.y;
    const int left = rect.left + dx;
    const int top = rect.top + dy;
    if (left < 0 || top < 0 || left + cols > from.width || top + rows > from.height)
        return;
    const Rect16 moved{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                       static_cast<std::int16_t>(left + cols), static_cast<std::int16_t>(top + rows)};
    if (ReadInto(state.clone, moved) < 0)
        return;
    const bool sourcePlaneOfFour = state.cloneFourChannel && state.cloneBytes == 1;
    const bool destinationPlaneOfFour = destinationFour && state.bytesPerPixel == 1;
    CloneConvert(state.clone->data, state.cloneBytes, sourcePlaneOfFour, state.sourceCopy.data(),
                 state.bytesPerPixel, destinationPlaneOfFour, static_cast<std::size_t>(cols) * rows, state.cloneWork);
}

// The drip: when the colour under the lower middle of the dab just written is
// the brush colour, paint runs down a column of the rectangle half a dab lower.
void DripBelow(const BrushParams* brush, const ImageBuffer& buffer, const Rect16& rect, int cols, int rows)
{
    const int channels = buffer.depth == 32 ? 4 : (buffer.depth == 24 ? 3 : 1);
    const int pixel = std::min(channels, state.bytesPerPixel);
    const std::uint8_t* probe =
        state.dab->data + (static_cast<std::size_t>(rows * 3 / 4) * cols + cols / 2) * state.bytesPerPixel;
    for (int k = 0; k < pixel; ++k)
        if (std::abs(probe[k] - brush->colour[k]) > kDripTolerance)
            return;
    int top = rect.top + rows / 2;
    if (top + rows > buffer.height)
        top = buffer.height - rows;
    const Rect16 moved{rect.left, static_cast<std::int16_t>(top), rect.right, static_cast<std::int16_t>(top + rows)};
    if (ReadInto(state.dab, moved) < 0)
        return;
    if (state.layer && ReadInto(state.layer, moved) < 0)
        return;
    if (!Drip(brush, state.dab->data, cols, rows, state.bytesPerPixel, pixel))
        return;
    if (!WriteDab(brush, moved, static_cast<std::size_t>(cols) * rows * state.bytesPerPixel))
        return;
    // Shown at once, with what the batch held so far.
    AddToBatch(moved);
    FlushBatch(buffer);
}

// The clone source's image, or null once that image is freed. A document
// can close without its views telling the paint tool (a program shut down
// around it), and its freed record may hold another image by the next
// stroke: the source and its crosshair's view are then forgotten unseen.
ImageRecord* LiveCloneImage()
{
    if (state.cloneImage && !ImageRecordIsLive(state.cloneImage)) {
        state.cloneView = nullptr;
        state.cloneImage = nullptr;
        state.crosshairShown = false;
        state.destinationSet = false;
        state.sourceSampled = false;
    }
    return state.cloneImage;
}

void EraseCrosshair()
{
    if (state.crosshairShown)
        CloneSourceCrosshair(state.crosshair.x, state.crosshair.y);
}

// After a clone dab: the crosshair moves to the point being cloned from, and
// shows only when it lies clear of the brush.
void PlaceCrosshair(const BrushParams* brush, int cx, int cy)
{
    const int x = state.sourceAnchor.x - state.destinationAnchor.x + cx;
    const int y = state.sourceAnchor.y - state.destinationAnchor.y + cy;
    int r = std::max(brush->width, brush->height);
    if (r <= kCrosshairMinDistance)
        r = kCrosshairMinDistance;
    if (std::abs(x - cx) > r || std::abs(y - cy) > r)
        CloneSourceCrosshair(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

}  // namespace

namespace {

void DrawCrosshair(ViewContext* view, std::int16_t x, std::int16_t y)
{
    if (!view)
        return;
    auto window = [view](int ix, int iy) {
        return TrackerImageToWindow(view, {static_cast<std::int16_t>(std::clamp(ix, -32768, 32767)),
                                           static_cast<std::int16_t>(std::clamp(iy, -32768, 32767))});
    };
    TrackerXorLine(view, window(x - kCrosshairArmBefore, y), window(x + kCrosshairArmAfter, y));
    TrackerXorLine(view, window(x, y - kCrosshairArmBefore), window(x, y + kCrosshairArmAfter));
}

}  // namespace

void CloneSourceCrosshair(std::int16_t x, std::int16_t y)
{
    DrawCrosshair(state.cloneView, x, y);
    if (state.crosshairShown && state.crosshair.x == x && state.crosshair.y == y) {
        state.crosshairShown = false;
    } else {
        state.crosshair = {x, y};
        state.crosshairShown = true;
    }
}

bool CloneCrosshairShown(Point16* at)
{
    if (at && state.crosshairShown)
        *at = state.crosshair;
    return state.crosshairShown;
}

void StrokeSetViewHooks(StrokeRepaintHook repaint, StrokeRecorderHook recorder, StrokeScalerHook scaler)
{
    state.hooks.repaint = std::move(repaint);
    state.hooks.recorder = std::move(recorder);
    state.hooks.scaler = std::move(scaler);
}

const StrokeScalerHook& StrokeBrushScaler() { return state.hooks.scaler; }

void StrokeSetPointListHooks(StrokePointListHooks hooks) { state.hooks.points = std::move(hooks); }



void StrokeSetPressureSource(std::function<int()> pressure) { state.hooks.pressure = std::move(pressure); }

void StrokeSetPressColours(const std::uint8_t foreground[4], const std::uint8_t background[4])
{
    std::memcpy(state.fore, foreground, 4);
    std::memcpy(state.back, background, 4);
}

void StrokeSetSourceSampled(bool sampled) { state.sourceSampled = sampled; }

void StrokeSetCloneSource(ImageRecord* source, std::uint8_t sourcePlaneCode, Point16 sourceAnchor,
                          ViewContext* sourceView)
{
    // A crosshair still shown belongs to the old source's view.
    EraseCrosshair();
    state.cloneView = sourceView;
    state.cloneImage = source;
    state.clonePlaneCode = sourcePlaneCode;
    state.cloneBufferId = source ? source->CurrentBuffer().serial : 0;
    state.sourceAnchor = sourceAnchor;
    state.destinationSet = false;
    state.sourceSampled = source != nullptr;
}

void StrokeSetCloneView(ViewContext* sourceView)
{
    EraseCrosshair();
    state.cloneView = sourceView;
}

void CloneCrosshairRedraw(const ViewContext* view)
{
    if (state.crosshairShown && view && view == state.cloneView)
        DrawCrosshair(state.cloneView, state.crosshair.x, state.crosshair.y);
}

void StrokeClearCloneSource()
{
    EraseCrosshair();
    state.cloneView = nullptr;
    state.cloneImage = nullptr;
    state.destinationSet = false;
    state.sourceSampled = false;
}

bool StrokeCloneOffset(Point16* offset)
{
    if (!LiveCloneImage() || !state.destinationSet)
        return false;
    if (offset)
        *offset = {static_cast<std::int16_t>(state.sourceAnchor.x - state.destinationAnchor.x),
                   static_cast<std::int16_t>(state.sourceAnchor.y - state.destinationAnchor.y)};
    return true;
}

ImageRecord* StrokeCloneImage() { return LiveCloneImage(); }
std::int16_t StrokeCloneBufferId() { return LiveCloneImage() ? state.cloneBufferId : 0; }

bool StrokeCloneAnchors(Point16* source, Point16* destination)
{
    if (!LiveCloneImage() || !state.destinationSet)
        return false;
    *source = state.sourceAnchor;
    *destination = state.destinationAnchor;
    return true;
}

void StrokeSetCloneDestination(Point16 destination)
{
    state.destinationAnchor = destination;
    state.destinationSet = true;
}

void StrokeSetRepaintSuspended(bool suspended) { state.repaintSuspended = suspended; }

void BrushChannelFormat(const ImageBuffer& buffer, std::uint8_t channelMask, std::uint8_t* code,
                        std::int16_t* bitsPerPixel, std::int16_t* four)
{
    std::uint8_t c = 1;
    std::int16_t depth = 8;
    if (buffer.depth == 24) {
        c = 7;
        depth = 24;
    } else if (buffer.depth == 32) {
        c = 15;
        depth = 32;
    }
    if (four)
        *four = buffer.depth == 32 ? 4 : 1;
    if (std::popcount(static_cast<unsigned>(channelMask)) == 1) {
        c = channelMask;
        depth = 8;
    }
    if (code)
        *code = c;
    if (bitsPerPixel)
        *bitsPerPixel = depth;
}

Status BrushStrokeBegin(ImageRecord* image, std::uint8_t channelMask, std::int16_t x, std::int16_t y,
                        std::uint16_t /*keyFlags*/)
{
    BrushParams* brush = BrushCurrent();
    if (!image || !brush || !brush->tip)
        return kStatusNoMemory;
    if (state.active)
        ReleaseStrokeResources();
    ImageBuffer& buffer = image->CurrentBuffer();
    const std::int16_t kind = BrushInkKind();
    const std::uint16_t inkFlags = BrushInkFlags();

    if (kind == kToolWhiteout) {
        if (!image->extraBufferPresent) {
            if (image->documentNumber != 0 || !Paint().whiteoutSourceLoad) {
                ShowStatusError(kStatusNoSourceCopy, kStatusNoSourceCopyDetail);
                return kStatusCancelled;
            }
            if (!Paint().whiteoutSourceLoad(image) || !image->extraBufferPresent)
                return kStatusCancelled;
        }
        if (image->extraBuffer.imageType != buffer.imageType || image->extraBuffer.depth != buffer.depth) {
            ShowStatusError(kStatusSourceCopyDiffers);
            return kStatusCancelled;
        }
    } else if (inkFlags & (kInkNeedsSample | kInkCloneSource)) {
        bool ready = state.sourceSampled;
        if (kind == kToolStamp && (brush->modeBits & kModeSampledStamp)) {
            // The sample set of this depth must hold a sample it can paint.
            std::uint8_t code = 1;
            BrushChannelFormat(buffer, channelMask, &code, nullptr, nullptr);
            const int bytes = std::popcount(static_cast<unsigned>(code));
            ready = bytes == 1 ? SampleInkGrayTaken() : SampleInkColorTaken(bytes);
        }
        if (inkFlags & kInkCloneSource) {
            // Cloning works between views of one image, as long as the
            // source's buffer is still the one the source was taken from.
            ready = ready && LiveCloneImage() && state.cloneImage->CurrentBuffer().serial == state.cloneBufferId &&
                    buffer.serial == state.cloneBufferId;
        }
        if (!ready) {
            ShowStatusError(kStatusNoCloneSource);
            return kStatusCancelled;
        }
    }

    std::int16_t depth = 8;
    BrushChannelFormat(buffer, channelMask, &state.code, &depth, nullptr);
    state.bytesPerPixel = std::popcount(static_cast<unsigned>(state.code));

    if (kind == kToolStamp && !(inkFlags & kInkNeedsSample)) {
        StrokeStampSample sample;
        if (!Paint().stampSample || !Paint().stampSample(buffer.depth, &sample) || !sample.pixels ||
            sample.width <= 0 || sample.height <= 0) {
            ShowStatusError(kStatusNoStampSample);
            return kStatusCancelled;
        }
        brush->stamp = sample.pixels;
        brush->stampWidth = sample.width;
        brush->stampHeight = sample.height;
        // The dab is the sample's size, within what the tip buffer holds.
        brush->width = std::min<std::int16_t>(sample.width, kLargestBrushSide);
        brush->height = std::min<std::int16_t>(sample.height, kLargestBrushSide);
        brush->stampAnchorX = sample.x;
        brush->stampAnchorY = sample.y;
    }

    if ((inkFlags & kInkCloneSource) && !state.destinationSet) {
        state.destinationAnchor = {x, y};
        state.destinationSet = true;
    }

    // Region side: room for the tip and border, and no more than the budget
    // for each buffer the stroke holds.
    int s = std::max<int>({brush->width, brush->height, 8});
    int k = 1;
    if (inkFlags & (kInkCloneSource | kInkReadsSource))
        ++k;
    if ((brush->modeBits & (kModeKeepLarger | kModeKeepSmaller)) || brush->opacity != 255)
        ++k;
    int budgetSide = static_cast<int>(std::sqrt(static_cast<double>(kStrokeRegionBudget) / (k * state.bytesPerPixel)));
    budgetSide = std::min({budgetSide, static_cast<int>(kLargestBrushSide), 2 * s});
    s = std::max(s, budgetSide);
    state.border = InkBorderWidth(inkFlags);
    const int b = state.border;
    state.side = s + (b ? 2 * b : 2);

    std::uint8_t mode = kModeInterleaved;
    if (inkFlags & kInkLumaChroma) {
        mode = kModeLumaChroma;
        state.bytesPerPixel = 3;
    } else if (inkFlags & kInkHsbRegion) {
        mode = kModeHsb;
        state.bytesPerPixel = 3;
    } else if (state.code == 15) {
        mode = kModeCmyk;
    }
    state.imageHandle = buffer.storeHandle;
    state.image = image;
    const std::uint32_t size =
        static_cast<std::uint32_t>(state.side) * static_cast<std::uint32_t>(state.side) *
        static_cast<std::uint32_t>(state.bytesPerPixel);

    auto fail = [](Status st) {
        ReleaseStrokeResources();
        return st;
    };
    state.dab = TmmAllocRegion(state.imageHandle, size, mode);
    if (!state.dab || state.dab->status < 0)
        return fail(kStatusNoMemory);
    if (HasSelection(image) && state.code != 128 && (state.dab->available & kTmmModeBlend))
        state.dab->mode = static_cast<std::uint8_t>(state.dab->mode | kTmmModeBlend);
    mode = state.dab->mode;
    state.dab->requested = state.code;

    const TmmHandle before = TmmPrevVersion(state.imageHandle);
    state.sourceOwnRead = false;
    state.sourceOffset = Point16{};
    state.sourceArea = Rect16{};
    if (inkFlags & (kInkCloneSource | kInkReadsSource)) {
        if (kind == kToolWhiteout) {
            state.source = TmmAllocRegion(image->extraBuffer.storeHandle, size, mode);
            state.sourceOwnRead = true;
            // The saved copy is the picture's: a piece floating over it is
            // given back what the copy holds where the piece lies.
            state.sourceOffset = Point16{buffer.x, buffer.y};
            state.sourceArea = Rect16{0, 0, static_cast<std::int16_t>(image->extraBuffer.width),
                                      static_cast<std::int16_t>(image->extraBuffer.height)};
        } else if (!(inkFlags & kInkCloneSource)) {
            if (kind == kToolBrush || kind == kToolColorEraser || kind == kToolPaintEffect) {
                if (before <= 0)
                    return fail(kStatusNoMemory);
                state.source = TmmAllocRegion(before, size, mode);
                state.sourceOwnRead = true;
            } else if (!TryAssign(state.sourceCopy, size)) {
                return fail(kStatusNoMemory);
            }
        } else {
            // The clone source's pixels come through a region of their own
            // and are brought into the dab's layout in the source buffer.
            const ImageBuffer& from = state.cloneImage->CurrentBuffer();
            state.cloneCode = CloneChannelCode(state.clonePlaneCode, from.depth);
            state.cloneBytes = std::popcount(static_cast<unsigned>(state.cloneCode));
            state.cloneFourChannel = from.depth == 32;
            const std::uint8_t kindOfSource = from.depth == 32 ? kModeCmyk : (from.depth == 24 ? 1 : 0);
            const std::uint32_t cloneSize = static_cast<std::uint32_t>(state.side) * state.side * state.cloneBytes;
            state.clone = TmmAllocRegion(from.storeHandle, cloneSize, kindOfSource);
            if (!state.clone || state.clone->status < 0)
                return fail(kStatusNoMemory);
            state.clone->requested = state.cloneCode;
            // Sized here so that the dabs never allocate: the largest piece
            // the clone region hands over is a whole dab of its bytes.
            if (!TryAssign(state.sourceCopy, size) || !TryAssign(state.cloneWork, cloneSize))
                return fail(kStatusNoMemory);
        }
        if (state.sourceOwnRead) {
            if (!state.source || state.source->status < 0)
                return fail(kStatusNoMemory);
            state.source->requested = state.code;
            state.sourceHandle = state.source->image;
        }
    }
    if (!(inkFlags & (kInkHsbRegion | kInkLumaChroma)) &&
        ((brush->modeBits & (kModeKeepLarger | kModeKeepSmaller)) || brush->opacity != 255)) {
        state.mergeMode = (brush->modeBits & kModeKeepLarger)    ? kMergeLarger
                          : (brush->modeBits & kModeKeepSmaller) ? kMergeSmaller
                                                                 : kMergeNone;
        if (before <= 0)
            return fail(kStatusNoMemory);
        state.layer = TmmAllocRegion(before, size, mode);
        if (!state.layer || state.layer->status < 0)
            return fail(kStatusNoMemory);
        state.layer->requested = state.code;
        if (brush->opacity != 255) {
            if (!state.source) {
                state.source = TmmAllocRegion(state.imageHandle, size, mode);
                if (!state.source || state.source->status < 0)
                    return fail(kStatusNoMemory);
                state.source->requested = state.code;
                state.sourceHandle = state.imageHandle;
            }
            const TmmHandle temp = TmmNewVersion(state.imageHandle);
            if (temp <= 0)
                return fail(kStatusNoMemory);
            state.tempVersion = temp;
            TmmSelectPlane(state.imageHandle);
            if (TmmRebindRegion(state.dab, temp) < 0)
                return fail(kStatusNoMemory);
        }
    }
    state.active = true;
    std::memcpy(state.pressColour, brush->colour, 4);
    TipRestore();
    if (brush->fadeOut != 0) {
        const std::size_t bytes = static_cast<std::size_t>(brush->width) * brush->height;
        if (!TryAssign(state.fadeWords, bytes))
            return fail(kStatusNoMemory);
        for (std::size_t i = 0; i < bytes; ++i)
            state.fadeWords[i] = static_cast<std::uint16_t>(brush->tip[i] << 8);
    }
    state.batchCount = 0;
    state.onPiece = ImageHasFloating(image);
    BrushStrokeRender(&buffer, channelMask, x, y, true);
    state.last = {x, y};
    state.lastOutside = false;
    return kStatusOk;
}

int StrokeSpeedFade(int x, int y, int lastX, int lastY)
{
    const double dx = x - lastX;
    const double dy = y - lastY;
    const int d = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    if (state.lastOutside) {
        state.speedState = kSpeedStateOutside;
    } else {
        int st = std::min(d, state.speedState + kSpeedRise);
        st = std::max(st, state.speedState - kSpeedFall);
        state.speedState = std::clamp(st, 0, kSpeedStateMax);
    }
    return state.speedState <= kSpeedStateOutside ? 100 : 2 * (kSpeedStateMax - state.speedState);
}

Status BrushStrokeMove(ImageRecord* image, std::uint8_t channelMask, std::int16_t x, std::int16_t y)
{
    if (!state.active || !image)
        return kStatusOk;
    BrushParams* brush = BrushCurrent();
    ImageBuffer& buffer = image->CurrentBuffer();
    const bool outside = x < 0 || y < 0 || x >= buffer.width || y >= buffer.height;
    bool reentered = false;
    if (state.lastOutside) {
        if (outside)
            return kStatusOk;
        state.last = {x, y};
        reentered = true;
    }
    int tablet = state.hooks.pressure ? state.hooks.pressure() : -1;
    if (tablet >= 0 && tablet <= 100)
        state.pressureNow = tablet;
    if (brush->flags & kBrushPressureFade) {
        const int speed = StrokeSpeedFade(x, y, state.last.x, state.last.y);
        if (tablet >= 0 && tablet <= 100) {
            int p = (state.pressureNow * speed + 50) / 100;
            state.pressureNow = p < 1 ? 0 : (p > 99 ? 100 : p);
        } else {
            state.pressureNow = speed;
        }
        if (state.lastOutside)
            state.pressurePrev = state.pressureNow;
    }
    const std::int16_t kind = BrushInkKind();
    // The entry point itself is painted as the start of a new segment: were it
    // skipped as "not moved", the next move would draw a line from where the
    // pointer left the image.
    if (x != state.last.x || y != state.last.y || reentered || kind == kToolAirbrush ||
        (brush->flags & kBrushContinuousFlow)) {
        const bool first = kind != kToolEraser && state.lastOutside;
        BrushStrokeRender(&buffer, channelMask, x, y, first);
        state.last = {x, y};
        state.pressurePrev = state.pressureNow;
    }
    state.lastOutside = outside;
    return kStatusOk;
}

void BrushStrokeRender(ImageBuffer* buffer, std::uint8_t channelMask, std::int16_t x, std::int16_t y, bool first)
{
    BrushParams* brush = BrushCurrent();
    if (!state.active || !buffer || !brush || !brush->tip)
        return;
    const int w = brush->width;
    const int h = brush->height;
    const int hw = (w + 1) / 2;
    const int hh = (h + 1) / 2;
    const int b = state.border;
    const std::int16_t kind = BrushInkKind();
    const std::uint16_t inkFlags = BrushInkFlags();

    int n = 1;
    int dx = 0;
    int dy = 0;
    int pressureStep = 0;
    if (first) {
        state.segmentStart = {x, y};
        state.segments = 0;
    } else {
        dx = x - state.segmentStart.x;
        dy = y - state.segmentStart.y;
        pressureStep = state.pressureNow - state.pressurePrev;
        if (brush->spacing != 0) {
            const int t = std::max(1, (std::max(w, h) * brush->spacing + 50) / 100);
            const int distance = static_cast<int>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
            n = (t / 2 + distance) / t;
            if (kind == kToolAirbrush || (brush->flags & kBrushContinuousFlow))
                n = std::max(n, 1);
        }
        if (n == 0)
            return;
        ++state.segments;
    }
    const int scatter = brush->scatter * 128 / 100;
    const std::uint8_t* tipSource = state.fadeWords.empty() ? FadeLevel(0) : brush->tip;
    const int cols = w + 2 * b;
    const int rows = h + 2 * b;
    const std::size_t bytes = static_cast<std::size_t>(cols) * rows * state.bytesPerPixel;
    const auto stride = static_cast<std::int16_t>(cols * state.bytesPerPixel);
    const std::size_t inset = (static_cast<std::size_t>(b) * cols + b) * state.bytesPerPixel;

    for (int j = 1; j <= n; ++j) {
        int cx = state.segmentStart.x + (j * dx) / n;
        int cy = state.segmentStart.y + (j * dy) / n;
        if (scatter != 0) {
            const int r1 = InkNoiseNext();
            const int r2 = InkNoiseNext();
            cx += ((((r1 - 128) * w) >> 8) * scatter) >> 7;
            cy += ((((r2 - 128) * h) >> 8) * scatter) >> 7;
        }
        // A floating piece is painted where the brush is over it: off it
        // nothing is painted, as nothing is outside a selection. Kept in,
        // the dab would smear along the piece's edge.
        if (state.onPiece && (cx < 0 || cy < 0 || cx >= buffer->width || cy >= buffer->height))
            continue;
        if (cx < b + hw)
            cx = hw + b;
        else if (cx >= buffer->width - hw - b)
            cx = buffer->width - hw - b - 1;
        if (cy < b + hh)
            cy = hh + b;
        else if (cy >= buffer->height - hh - b)
            cy = buffer->height - hh - b - 1;
        const Rect16 rect{static_cast<std::int16_t>(cx - hw - b + 1), static_cast<std::int16_t>(cy - hh - b + 1),
                          static_cast<std::int16_t>(cx - hw - b + 1 + cols),
                          static_cast<std::int16_t>(cy - hh - b + 1 + rows)};
        // An image smaller than the dab and its border has no place for it.
        if (rect.left < 0 || rect.top < 0 || rect.right > buffer->width || rect.bottom > buffer->height)
            continue;
        if (ReadInto(state.dab, rect) < 0)
            break;
        if (state.layer && ReadInto(state.layer, rect) < 0)
            break;
        const std::uint8_t* src = nullptr;
        if (inkFlags & (kInkCloneSource | kInkReadsSource)) {
            if (state.sourceOwnRead) {
                Rect16 from = rect;
                from.Offset(state.sourceOffset.x, state.sourceOffset.y);
                // A dab of a piece lying partly off the saved picture has
                // nothing there to give back.
                if (!state.sourceArea.IsEmpty() &&
                    (from.left < state.sourceArea.left || from.top < state.sourceArea.top ||
                     from.right > state.sourceArea.right || from.bottom > state.sourceArea.bottom))
                    continue;
                if (ReadInto(state.source, from) < 0)
                    break;
                src = state.source->data + inset;
            } else if (!state.sourceCopy.empty()) {
                std::memcpy(state.sourceCopy.data(), state.dab->data, bytes);
                src = state.sourceCopy.data() + inset;
                if (state.clone) {
                    EraseCrosshair();
                    ReadCloneSource(rect, cols, rows, buffer->depth == 32);
                    PlaceCrosshair(brush, cx, cy);
                }
            }
        }
        if (brush->flags & kBrushPressureFade) {
            const int p = state.pressurePrev + (pressureStep * j) / n;
            tipSource = FadeLevelForPressure(p);
        }
        if (brush->flags & (kBrushPaperGrain | kBrushNoiseGrain | kBrushSparseSpray)) {
            TipTexture(tipSource, cx, cy);
        } else if ((brush->flags & kBrushPressureFade) && tipSource && tipSource != BrushTipBuffer()) {
            // The ink paints with the tip buffer: the pressure's fade level
            // has to be in it, textured or not.
            std::memcpy(BrushTipBuffer(), tipSource, static_cast<std::size_t>(w) * h);
        }
        if (brush->flags & kBrushHueShift)
            HueShift(brush);
        if (brush->flags & kBrushColourRamp)
            ColourRamp(brush);
        if (brush->pickup != 0)
            PickUp(brush, *buffer, channelMask, cx, cy);

        CallInk(brush, first, state.dab->data + inset, src, stride, cx, cy, tipSource, channelMask, *buffer);

        if (!state.fadeWords.empty() && brush->fadeOut != 0) {
            std::uint8_t* tip = BrushTipBuffer();
            for (std::size_t i = 0; i < state.fadeWords.size(); ++i) {
                std::uint16_t& word = state.fadeWords[i];
                word = static_cast<std::uint16_t>(word - word / brush->fadeOut);
                tip[i] = static_cast<std::uint8_t>(word >> 8);
            }
        }
        if (state.mergeMode != kMergeNone && state.layer) {
            bool larger = state.mergeMode == kMergeLarger;
            if (state.bytesPerPixel == 4)
                larger = !larger;
            Merge(state.dab->data, state.layer->data, bytes, larger);
        }
        if (!WriteDab(brush, rect, bytes))
            break;
        AddToBatch(rect);
        if (state.batchCount >= kStrokeRepaintBatch)
            FlushBatch(*buffer);
        if (!first && n == 1 && (brush->flags & kBrushDrip) && brush->blendMode == kBlendNormal)
            DripBelow(brush, *buffer, rect, cols, rows);
    }
    FlushBatch(*buffer);
    state.segmentStart = {x, y};
}

Status BrushStrokeEnd(ImageRecord* /*image*/, std::uint8_t /*channelMask*/, std::int16_t /*x*/, std::int16_t /*y*/)
{
    ReleaseStrokeResources();
    const InkCallbackSet& ink = BrushInstalledInk();
    if (ink.end)
        ink.end();
    EraseCrosshair();
    return kStatusOk;
}

namespace {

// The picker's square around (x, y): n x n pixels (n the option record's
// sample size for deep colour, else 1), kept inside the buffer, so that it is
// cut near an edge. Empty when (x, y) lies outside.
Rect16 SampleSquare(const ImageBuffer& buffer, int x, int y)
{
    int n = 1;
    if (buffer.depth >= 24 && buffer.imageType != kImageTypeIndexed) {
        const OptionRecord* o = OptionsGet();
        const int v = o ? static_cast<int>(o->packedBrushH >> 29) : 1;
        n = (v == 3 || v == 5) ? v : 1;
    }
    const int left = std::max(0, x - n / 2);
    const int top = std::max(0, y - n / 2);
    const int right = std::min<int>(buffer.width, x - n / 2 + n);
    const int bottom = std::min<int>(buffer.height, y - n / 2 + n);
    if (right <= left || bottom <= top)
        return Rect16{};
    return Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                  static_cast<std::int16_t>(bottom)};
}

// The colour of count pixels of bpp channel bytes, `step` bytes apart: one
// channel repeated into three bytes, four channels the last pixel's, three
// the mean.
void SampleOf(std::uint8_t colour[4], const std::uint8_t* d, int count, int bpp, int step)
{
    if (bpp == 1) {
        colour[0] = colour[1] = colour[2] = d[0];
        colour[3] = 0;
    } else if (bpp == 4) {
        std::memcpy(colour, d + static_cast<std::ptrdiff_t>(count - 1) * step, 4);
    } else {
        int sum[3] = {0, 0, 0};
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                sum[c] += d[i * step + c];
        for (int c = 0; c < 3; ++c)
            colour[c] = static_cast<std::uint8_t>(sum[c] / count);
        colour[3] = 0;
    }
}

}  // namespace

Status BrushSampleColour(std::uint8_t colour[4], const ImageBuffer& buffer, std::uint8_t channelMask,
                         std::int16_t x, std::int16_t y)
{
    std::uint8_t code = 1;
    BrushChannelFormat(buffer, channelMask, &code, nullptr, nullptr);
    const int bpp = std::popcount(static_cast<unsigned>(code));
    const Rect16 square = SampleSquare(buffer, x, y);
    if (square.IsEmpty())
        return kStatusNoMemory;
    const int count = square.Width() * square.Height();
    TmmRegionLoan region(buffer.storeHandle, static_cast<std::uint32_t>(count * bpp),
                         code == 15 ? kModeCmyk : kModeInterleaved);
    if (!region || region.status() < 0)
        return kStatusNoMemory;
    region->requested = code;
    if (ReadInto(region.get(), square) < 0)
        return kStatusNoMemory;
    SampleOf(colour, region->data, count, bpp, bpp);
    return kStatusOk;
}

Status BrushSampleShownColour(std::uint8_t colour[4], ImageRecord* image, std::int16_t x, std::int16_t y)
{
    if (!image)
        return kStatusNoMemory;
    const ImageBuffer& picture = image->buffers[0];
    const Rect16 square = SampleSquare(picture, x, y);
    if (square.IsEmpty())
        return kStatusNoMemory;
    // The channels with the mask byte first, as the display composites them.
    const std::uint8_t code = picture.depth == 32 ? kFloatCodeCmyk : picture.depth == 24 ? kFloatCodeRgb
                                                                                       : kFloatCodeSingle;
    const int bpp = std::popcount(static_cast<unsigned>(code & 0x7F));
    const int count = square.Width() * square.Height();
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(count) * (bpp + 1));
    if (FloatingReadShown(image, code, square, shown.data()) < 0)
        return kStatusNoMemory;
    SampleOf(colour, shown.data() + 1, count, bpp, bpp + 1);
    return kStatusOk;
}

void StrokeJournalBegin(std::int16_t x, std::int16_t y)
{
    const StrokePointListHooks& h = state.hooks.points;
    state.listHeld = h.lock && h.lock();
    if (!state.listHeld)
        return;
    if (h.reset)
        h.reset();
    // A full list keeps the points it has: the journal records the stroke that far.
    if (h.add)
        (void)h.add({x, y});
}

void StrokeJournalAdd(std::int16_t x, std::int16_t y)
{
    // A full list keeps the points it has: the journal records the stroke that far.
    if (state.listHeld && state.hooks.points.add)
        (void)state.hooks.points.add({x, y});
}

Status StrokeJournalFinish(ImageRecord* image, std::int16_t parameter, std::int16_t toolKind, PayloadSpan record,
                           std::span<const Point16> extra)
{
    if (!state.listHeld)
        return kStatusOk;
    Status st = kStatusOk;
    const StrokePointListHooks& h = state.hooks.points;
    bool complete = true;
    for (Point16 p : extra)
        if (!h.add || h.add(p) < 0)
            complete = false;
    // A stroke whose extra points did not fit would replay from wrong anchors.
    if (state.hooks.recorder && h.points && complete)
        st = state.hooks.recorder(image, parameter, toolKind, record, h.points());
    if (h.unlock)
        h.unlock();
    state.listHeld = false;
    return st;
}

void StrokeEngineResetForTests()
{
    ReleaseStrokeResources();
    state = EngineState{};
}
