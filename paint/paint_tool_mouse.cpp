/*
 * Turns a view's mouse messages into brush strokes, colour picks and source sampling, and replays
 * recorded strokes. A press fills the shared brush, sets it up and begins the stroke; moves or
 * timer ticks extend it and its journal; the release writes the stroke record, ends the stroke and
 * puts the brush back. The state in m lives across messages, so a running stroke keeps to the
 * image and channel mask of its press. Replay borrows the same brush and restores it before
 * returning.
 */
#include "paint/paint_tool_mouse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "core/option_record.h"
#include "document/floating_piece.h"
#include "document/palette_record.h"
#include "document/undo_chain.h"
#include "paint/brush_setup.h"
#include "paint/effect_brush.h"
#include "paint/ink_set.h"
#include "paint/paint_colours.h"
#include "paint/ports.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "paint/tool_panel.h"
#include "platform/window.h"
#include "store/color_space.h"
#include "store/region_buffers.h"

namespace {

constexpr std::int16_t kPressSoftness = 3;
constexpr std::int16_t kHardSoftness = 10;
constexpr std::int16_t kFullStrength = 100;
constexpr std::int16_t kOpaque = 255;
constexpr std::uint8_t kRegionInterleaved = 1;
constexpr std::uint8_t kRegionCmyk = 4;
constexpr std::uint8_t kMaskPlane = 128;
// The round tip cannot be 64 pixels: its centre would not be a pixel.
constexpr std::int16_t kRoundLargest = 63;

// What must survive from one message to the next. The press fills image, mask, kind and view once
// the stroke has begun; image is cleared at the release, while view stays so that a closing view
// can still be matched. brush is the working copy and saved its state right after setup.
struct MouseState {
    BrushParams brush;
    BrushParams saved;
    bool leftDown = false;
    bool rightDown = false;
    std::uint16_t keyState = 0;
    std::int16_t kind = kNoTool;
    ImageRecord* image = nullptr;
    std::uint8_t mask = 0;
    ViewContext* view = nullptr;
    bool timer = false;
    std::uint8_t pressColour[4] = {0, 0, 0, 0};
    ViewContext* cloneView = nullptr;
    Point16 pressPoint{};
    Point16 samplePoint{};
    bool sampleTaken = false;
};
MouseState m;

Hwnd WindowOf(const ViewContext* view)
{
    return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
}

// Stores the low byte first: 300 (0x012C) becomes 2C 01. Negative values keep their two's
// complement form, so -2 becomes FE FF.
void Put16(StrokeRecord& r, std::size_t at, int v)
{
    const auto u = static_cast<std::uint16_t>(v);
    r[at] = static_cast<std::byte>(u & 0xFF);
    r[at + 1] = static_cast<std::byte>(u >> 8);
}

// Reads what Put16 wrote; the cast brings the sign back, so FE FF gives -2. There is no bounds
// check here: the replay tests the record's size before its first read.
std::int16_t Get16(PayloadSpan p, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(p[at]) | (std::to_integer<int>(p[at + 1]) << 8));
}

// Decides what drives a stroke. The move and timer cases of PaintToolMouse test it in opposite
// senses, so a given stroke grows by ticks or by mouse moves, not by both.
bool ContinuousFlow(std::int16_t kind, const BrushParams& b)
{
    return kind == kToolAirbrush || (b.flags & kBrushContinuousFlow);
}

// The clone source's plane code for a channel mask: every colour channel
// (with the mask bit, as the views show them) or the one plane.
std::uint8_t PlaneCodeOf(std::uint8_t mask)
{
    // Mask 7 has three bits set and becomes 7 | 128 = 135; mask 2 has one and stays 2.
    return std::popcount(static_cast<unsigned>(mask)) > 1 ? static_cast<std::uint8_t>(mask | kMaskPlane) : mask;
}

// The port may be unset, and callers test the result for null before using the panel.
CToolPanel* CurrentPanel() { return Paint().currentPanel ? Paint().currentPanel() : nullptr; }

// What a press starts from before the panel fills the brush: the tip
// record's size and plain settings, then what the tool's brush record keeps.
void PresetBrush(BrushParams& b)
{
    // The tip index is the one already in the brush. The tip's size stands only if no separate
    // brush record is copied over it below.
    if (const BrushTip* tip = BrushTipRecord(b.tipIndex)) {
        b.width = tip->width();
        b.height = tip->height();
    }
    b.softness = kPressSoftness;
    b.scatter = 0;
    b.blendMode = kBlendNormal;
    b.pickup = 0;
    b.floorPercent = 0;
    b.pickupMix = 0;
    b.tonePercent = 0;
    b.fadeOut = 0;
    b.flags = 0;
    b.spacing = 1;
    const BrushParams* r = CurrentBrushParams();
    // When the current record is this same brush there is nothing to copy, and the plain settings
    // above stand.
    if (!r || r == &b)
        return;
    b.width = r->width;
    b.height = r->height;
    b.shape = r->shape;
    b.tipIndex = r->tipIndex;
    b.strength = r->strength;
    b.stampSpacing = r->stampSpacing;
    b.flowInterval = r->flowInterval;
    b.blendMode = r->blendMode;
    b.fadeOut = r->fadeOut;
    b.opacity = r->opacity;
    b.scatter = r->scatter;
    b.pickup = r->pickup;
    b.floorPercent = r->floorPercent;
    b.pickupMix = r->pickupMix;
    b.tonePercent = r->tonePercent;
    b.modeBits = r->modeBits;
    b.flags = r->flags;
    std::memcpy(b.colour, r->colour, 4);
    // Softness and spacing are copied only when usable. A record with softness 0 and spacing 0
    // leaves the presets of 3 and 1 in place.
    if (r->softness >= 1 && r->softness <= kHardSoftness)
        b.softness = r->softness;
    if (r->spacing > 0)
        b.spacing = r->spacing;
}

// The foreground and background of a stroke, in the form its pixels take.
void StrokeColours(const ImageRecord* image, const ImageBuffer& buffer, std::uint8_t mask, std::uint8_t fore[4],
                   std::uint8_t back[4])
{
    // The lowest mask bit selects colour: the four-ink forms at 32 bits, the RGB forms at other
    // depths. A mask without it, such as 2 or 128, gets a grey repeated in three bytes with the
    // fourth zero.
    if ((mask & 1) && buffer.depth == 32) {
        std::memcpy(fore, OptionsGetForeHsb(), 4);
        std::memcpy(back, OptionsGetBackHsb(), 4);
    } else if (mask & 1) {
        std::memcpy(fore, OptionsGetForeColor(), 4);
        std::memcpy(back, OptionsGetBackColor(), 4);
    } else {
        fore[0] = fore[1] = fore[2] = PalHeldGrey(image, OptionsGetForeGray());
        back[0] = back[1] = back[2] = PalHeldGrey(image, OptionsGetBackGray());
        fore[3] = back[3] = 0;
    }
}

// Changes the colour itself to suit the blend mode. Add moves it a tenth of the way to 255: 55
// becomes 255 - 9 * 200 / 10 = 75. Burn scales it by a percentage that grows with pickup: at
// pickup 0, 200 becomes 200 * 95 / 100 = 190, and at pickup 100 it stays 200. The clamp matters
// above that, where the factor passes 100 percent.
void AdjustForBlend(BrushParams& b)
{
    for (std::uint8_t& c : b.colour) {
        if (b.blendMode == kBlendAdd)
            c = static_cast<std::uint8_t>(255 - (9 * (255 - c)) / 10);
        else if (b.blendMode == kBlendBurn)
            c = static_cast<std::uint8_t>(std::clamp(c * (b.pickup / 20 + 95) / 100, 0, 255));
    }
}

// Needs m.view as it was at the press, because a timer is killed by its window and id together.
// With the window gone only the flag is cleared.
void StopTimer()
{
    if (m.timer && m.view && m.view->window)
        (void)KillTimer(WindowOf(m.view), kPaintFlowTimer);
    m.timer = false;
}

// Gives 1 when a stroke has begun, 0 when one is already running or the engine refuses to begin,
// and the negative status when the setup fails. The preset comes before the panel's fill, so the
// panel has the last word on what both set.
int LeftPress(ViewContext* view, ImageRecord* image, std::uint8_t mask, std::uint16_t keyState, int x, int y)
{
    if (m.leftDown)
        return 0;
    ImageBuffer& buffer = image->CurrentBuffer();
    const std::int16_t kind = CurrentToolKind();
    BrushParams& b = m.brush;
    PresetBrush(b);
    std::int16_t depth = 8;
    BrushChannelFormat(buffer, mask, nullptr, &depth, nullptr);
    if (CToolPanel* panel = CurrentPanel())
        panel->FillBrushParams(b);
    // A value between two palette indices is not a colour between them, so these pictures are
    // painted with full strength and opacity and without fading or pickup. This follows the
    // panel's fill in order to overrule it.
    if (image->imageType == kImageTypeBitmap || image->imageType == kImageTypeIndexed) {
        b.softness = kHardSoftness;
        b.spacing = 1;
        b.opacity = kOpaque;
        b.strength = kFullStrength;
        b.flags = static_cast<std::uint16_t>(b.flags & ~kBrushPressureFade);
        b.pickup = 0;
    }
    // BrushSetColour chooses the colour's form by the ink's kind and flags, so the setup for this
    // tool comes before it.
    if (Status s = BrushSetup(&b, kind, depth, image->imageType); s < 0)
        return s;
    // Taken before the colour, panel and blend adjustments, so that the release puts back a brush
    // without them.
    m.saved = b;
    BrushSetColour(&b, image, mask);
    if (CToolPanel* panel = CurrentPanel())
        panel->AdjustPaintColour(b);
    std::uint8_t fore[4], back[4];
    StrokeColours(image, buffer, mask, fore, back);
    StrokeSetPressColours(fore, back);
    AdjustForBlend(b);
    // Kept after the blend adjustment because the replay paints with the recorded colour as it is
    // and does not call AdjustForBlend. Storing the unadjusted colour would make a replayed add or
    // burn stroke differ.
    std::memcpy(m.pressColour, b.colour, 4);
    // If the engine refuses, leftDown stays false, so the moves and the release that follow do
    // nothing to a stroke that never began.
    if (BrushStrokeBegin(image, mask, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), keyState) < 0)
        return 0;
    m.leftDown = true;
    m.keyState = keyState;
    m.kind = kind;
    m.image = image;
    m.mask = mask;
    m.view = view;
    m.pressPoint = Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    StrokeJournalBegin(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    // The interval is raised to at least 1 before the unsigned cast; -1 would otherwise turn into
    // 4294967295 milliseconds.
    if (ContinuousFlow(kind, b) && view->window) {
        (void)SetTimer(WindowOf(view), kPaintFlowTimer, static_cast<std::uint32_t>(std::max<int>(b.flowInterval, 1)));
        m.timer = true;
    }
    return 1;
}

// Closes the stroke in a fixed order: the record and the journal are finished while m and the
// brush still describe the stroke, then the engine ends it, and only then is the saved brush put
// back. Without a stroke it does nothing.
int LeftRelease()
{
    if (!m.leftDown)
        return 0;
    BrushParams& b = m.brush;
    // The settings are read as they stand now, but the key state and the colour are those of the
    // press, so a brush colour altered during the stroke does not reach the record.
    StrokeRecord record = StrokeRecordOf(b, m.keyState, static_cast<std::int16_t>(EffectBrushMode()));
    for (int i = 0; i < 4; ++i)
        record[kStrokeColour + static_cast<std::size_t>(i)] = static_cast<std::byte>(m.pressColour[i]);
    std::vector<Point16> extra;
    Point16 source{}, destination{};
    // The anchors are appended behind the stroke's points, source first and destination last;
    // BrushStrokeReplay takes them off in the reverse order. A stamp adds a single point, the
    // press point if no sample was taken.
    if ((BrushInkFlags() & kInkCloneSource) && StrokeCloneAnchors(&source, &destination)) {
        extra = {source, destination};
    } else if (m.kind == kToolStamp) {
        // The sample point goes with the stroke, so that a replay samples where the user did.
        extra = {m.sampleTaken ? m.samplePoint : m.pressPoint};
    }
    (void)StrokeJournalFinish(m.image, m.mask, m.kind, record, extra);
    m.leftDown = false;
    m.rightDown = false;
    (void)BrushStrokeEnd(m.image, m.mask, 0, 0);
    const bool flow = ContinuousFlow(m.kind, m.saved);
    b = m.saved;
    if (flow)
        StopTimer();
    m.image = nullptr;
    return 0;
}

// The left button picks the foreground and the right one the background. A drag goes on picking
// only if the press itself picked a colour, so one begun off the picture stays idle. With both
// buttons held, moves pick the background.
int Dropper(ImageRecord* image, std::uint8_t mask, int message, int x, int y)
{
    switch (message) {
    case kMousePress:
        if (PickColourAt(image, mask, x, y, false) == kStatusOk)
            m.leftDown = true;
        break;
    case kMouseAltPress:
        if (PickColourAt(image, mask, x, y, true) == kStatusOk)
            m.rightDown = true;
        break;
    case kMouseMove:
        if (m.leftDown || m.rightDown)
            (void)PickColourAt(image, mask, x, y, m.rightDown);
        break;
    case kMouseRelease:
        m.leftDown = false;
        break;
    case kMouseAltRelease:
        m.rightDown = false;
        break;
    default:
        break;
    }
    return 1;
}

}  // namespace

// Sizes go in as percentages, not pixels, so that ReplayBrushSize can fit them to the picture
// being replayed on. The record starts zeroed, and the hardness is 0 when the tip is not found.
StrokeRecord StrokeRecordOf(const BrushParams& brush, std::uint16_t keyState, std::int16_t effectMode)
{
    StrokeRecord r{};
    const BrushTip* tip = BrushTipRecord(brush.tipIndex);
    Put16(r, kStrokeKeyState, keyState);
    Put16(r, kStrokeHardness, tip ? tip->hardness() : 0);
    Put16(r, kStrokeWidthPercent, BrushSizePercent(brush.width));
    Put16(r, kStrokeHeightPercent, BrushSizePercent(brush.height));
    Put16(r, kStrokeShape, brush.shape);
    Put16(r, kStrokeStrength, brush.strength);
    Put16(r, kStrokeSpacing, brush.spacing);
    Put16(r, kStrokeStampSpacing, brush.stampSpacing);
    Put16(r, kStrokeFlowInterval, brush.flowInterval);
    Put16(r, kStrokeFadeOut, brush.fadeOut);
    Put16(r, kStrokeOpacity, brush.opacity);
    Put16(r, kStrokeModeBits, brush.modeBits);
    // Only the low byte is kept, so a mode of -1 is stored as 255; the replay applies the same
    // mask when reading.
    Put16(r, kStrokeEffectMode, effectMode & 0xFF);
    for (std::size_t i = 0; i < 4; ++i)
        r[kStrokeColour + i] = static_cast<std::byte>(brush.colour[i]);
    return r;
}

// The mask plane counts only when it is shown alone: 135 (128 + 7) gives 7, while 128 stays 128.
std::uint8_t PaintViewChannelMask(const ViewContext* view)
{
    const std::uint8_t planes = static_cast<std::uint8_t>(view->displayMode & 0xFF);
    return planes == kMaskPlane ? planes : static_cast<std::uint8_t>(planes & ~kMaskPlane);
}

int PaintToolMouse(ViewContext* view, int message, std::uint16_t keyState, int x, int y)
{
    if (!view)
        return 0;
    // Handled before the image is looked at, so that a view without an image still lets go of the
    // references to it.
    if (message == kPaintViewClosing) {
        if (view == m.cloneView) {
            StrokeClearCloneSource();
            m.cloneView = nullptr;
        }
        // A stroke cannot outlive its view: its timer and image go with it.
        if (view == m.view && m.leftDown)
            (void)LeftRelease();
        // Must follow LeftRelease, whose StopTimer needs m.view to find the window of the timer.
        if (view == m.view)
            m.view = nullptr;
        return 0;
    }
    ImageRecord* image = view->image;
    if (!image)
        return 0;
    const ImageBuffer& buffer = image->CurrentBuffer();
    // From here on the point is relative to the current buffer: with the buffer at x 40, 50
    // becomes 10.
    x -= buffer.x;
    y -= buffer.y;
    const std::uint8_t mask = PaintViewChannelMask(view);
    // The dropper keeps its own account of the buttons, so it is served before the releases are
    // matched below.
    if (CurrentToolKind() == kToolDropper)
        return Dropper(image, mask, message, x, y);

    // A release is matched to the gesture under way. With just the right button's gesture active,
    // a left release ends that; with a stroke running, a right release ends the stroke through
    // LeftRelease.
    if (message == kMouseRelease && m.rightDown && !m.leftDown)
        message = kMouseAltRelease;
    else if (message == kMouseAltRelease && m.leftDown)
        message = kMouseRelease;

    switch (message) {
    case kMousePress:
        return LeftPress(view, image, mask, keyState, x, y);
    case kMouseMove:
        // A point enters the journal only after the engine has accepted it, so the replay is given
        // the points that were painted.
        if (m.leftDown && !ContinuousFlow(m.kind, m.brush)) {
            const Status s = BrushStrokeMove(m.image, m.mask, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            if (s == kStatusOk)
                StrokeJournalAdd(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            return s;
        }
        // A right drag keeps picking colours. Stamp, clone and whiteout are left out, so the
        // source they took at the press does not wander with the mouse.
        if (m.rightDown) {
            const std::int16_t kind = CurrentToolKind();
            if (kind != kToolStamp && kind != kToolClone && kind != kToolWhiteout)
                (void)PaintToolPick(image, mask, message, x, y);
        }
        return 0;
    case kMouseTimer:
        // A tick passes the point on even if the mouse has not moved. Accepted repeats go into the
        // journal too, which lets a replay without a timer build up the same flow.
        if (m.leftDown && ContinuousFlow(m.kind, m.brush)) {
            const Status s = BrushStrokeMove(m.image, m.mask, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            if (s == kStatusOk)
                StrokeJournalAdd(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            return s;
        }
        return 0;
    case kMouseRelease:
        return LeftRelease();
    case kMouseAltPress:
        // A repeated press during a right hold is answered without sampling again.
        if (m.rightDown)
            return 1;
        if (PaintToolPick(image, mask, message, x, y)) {
            m.rightDown = true;
            if (CurrentToolKind() == kToolClone) {
                m.cloneView = view;
                // The crosshair shows the point being cloned from in this view.
                StrokeSetCloneView(view);
            }
        }
        return 1;
    // No stroke is running here: with leftDown set, the message was turned into kMouseRelease
    // above.
    case kMouseAltRelease:
        m.leftDown = false;
        m.rightDown = false;
        return 0;
    default:
        return 0;
    }
}

// leftDown is also set by the dropper's left pick, so this holds during such a drag as well.
bool PaintToolStrokeActive() { return m.leftDown; }

// Tells whether the current tool has what it would paint from. Tools that need no clone source,
// the sampled stamp and whiteout are ready at once.
bool PaintToolSourceReady(const ViewContext* view)
{
    const std::int16_t kind = CurrentToolKind();
    const BrushParams* brush = CurrentBrushParams();
    if (kind == kToolStamp && brush && !(brush->modeBits & kModeSampledStamp)) {
        // The stamp in tile mode needs the views' sample of the image's depth.
        StrokeStampSample sample;
        return view && view->image && Paint().stampSample &&
               Paint().stampSample(view->image->CurrentBuffer().depth, &sample);
    }
    if (kind == kToolStamp || kind == kToolWhiteout || !(BrushInkFlags() & kInkCloneSource))
        return true;
    ImageRecord* source = StrokeCloneImage();
    if (!source || !view || !view->image)
        return false;
    // Both the source image's current buffer and the bottom buffer of the view's image must carry
    // the serial noted for the clone source. Cloning is therefore refused in another picture, or
    // once either buffer's serial has changed.
    return source->CurrentBuffer().serial == StrokeCloneBufferId() &&
           view->image->buffers[0].serial == StrokeCloneBufferId();
}

// Does what a right press means for the current tool: takes a sample for stamp and clone, picks a
// colour for the others. True means that something was taken, and PaintToolMouse starts a right
// hold only then.
bool PaintToolPick(ImageRecord* image, std::uint8_t channelMask, int message, int x, int y)
{
    if (!image)
        return false;
    ImageBuffer& buffer = image->CurrentBuffer();
    const bool inside = x >= 0 && y >= 0 && x < buffer.width && y < buffer.height;
    Status s = kStatusOk;
    switch (CurrentToolKind()) {
    case kToolStamp:
        if (!inside)
            return false;
        s = BrushSampleSource(&buffer, x, y);
        break;
    case kToolClone:
        if (!inside)
            return false;
        s = BrushSampleSource(&buffer, x, y);
        // The source is set only after the sampling succeeded, so a failed pick leaves the earlier
        // one in force.
        if (s == kStatusOk)
            StrokeSetCloneSource(image, PlaneCodeOf(channelMask),
                                 Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        break;
    case kToolDropper:
        s = PickColourAt(image, channelMask, x, y, message == kMouseAltPress || m.rightDown);
        break;
    // The eraser paints with the background colour, as BrushSetColour shows, so its pick goes
    // there whatever the message.
    case kToolEraser:
        s = PickColourAt(image, channelMask, x, y, true);
        break;
    default:
        // The brushes without a rule of their own pick the colour they paint with.
        s = PickColourAt(image, channelMask, x, y, false);
        break;
    }
    return s == kStatusOk;
}

// Gives kStatusCancelled off the picture and kStatusNoMemory when the pixel cannot be sampled; in
// both cases the paint colours stay as they were.
Status PickColourAt(ImageRecord* image, std::uint8_t channelMask, int x, int y, bool toBackground)
{
    // While a piece floats over the picture the colour picked is the one the
    // window shows: the piece as it lies over the picture, or beside it the
    // picture (the hole the piece left). A view of one channel of several
    // shows that channel alone, and picks it from the current buffer.
    const ImageBuffer& picture = image->buffers[0];
    const std::uint8_t allChannels = picture.depth == 32 ? 15 : picture.depth == 24 ? 7 : 1;
    const bool shown = ImageHasFloating(image) && channelMask == allChannels;
    const ImageBuffer& buffer = shown ? picture : image->CurrentBuffer();
    // The caller's point is relative to the current buffer. Adding the piece's position takes it
    // back to the picture: 10 with the piece at 40 is 50 again.
    if (shown) {
        x += image->buffers[1].x;
        y += image->buffers[1].y;
    }
    // Nothing is picked off the picture.
    if (x < 0 || y < 0 || x >= buffer.width || y >= buffer.height)
        return kStatusCancelled;
    std::uint8_t colour[4] = {0, 0, 0, 0};
    const auto px = static_cast<std::int16_t>(x), py = static_cast<std::int16_t>(y);
    if ((shown ? BrushSampleShownColour(colour, image, px, py) : BrushSampleColour(colour, buffer, channelMask, px, py)) <
        0)
        return kStatusNoMemory;
    // The sampled byte is a palette index here. It is replaced by its entry's three colours, so
    // that the choice below can treat it as RGB.
    const bool indexed = buffer.imageType == kImageTypeIndexed;
    if (indexed) {
        const std::uint8_t* entry = image->palette[colour[0]];
        colour[0] = entry[0];
        colour[1] = entry[1];
        colour[2] = entry[2];
        colour[3] = 0;
    }
    // The colour picked is the paint colour of every picture, each of its
    // forms from this one.
    if (buffer.depth == 24 || indexed)
        PaintColourChoose(toBackground, colour);
    else if (buffer.depth == 32)
        PaintColourChooseInks(toBackground, colour);
    else
        PaintColourChooseGrey(toBackground, colour[0]);
    // The swatch and the colour model show the picked colour.
    Paint().paintColoursRefresh();
    return kStatusOk;
}

// Notes the sample point first, since LeftRelease stores it with a stamp stroke, and then reads
// pixels only if the installed ink asks for them. Success can therefore mean that just the point
// was kept.
Status BrushSampleSource(ImageBuffer* buffer, int x, int y)
{
    if (!buffer)
        return kStatusNoMemory;
    StrokeSetSourceSampled(true);
    m.samplePoint = Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    m.sampleTaken = true;
    BrushParams* brush = BrushCurrent();
    if (BrushInkKind() == kToolStamp && brush && !(brush->modeBits & kModeSampledStamp)) {
        // The stamp in tile mode paints the views' sample of the image's
        // depth, which this pick replaces.
        if (!Paint().stampSampleTake)
            return kStatusNoMemory;
        return Status{Paint().stampSampleTake(*buffer, x, y)};
    }
    if (!brush || !(BrushInkFlags() & kInkNeedsSample))
        return kStatusOk;
    const InkCallbackSet& ink = BrushInstalledInk();
    // The area is no larger than the buffer, which keeps the upper limits of the two clamps from
    // going negative. Near an edge it is shifted instead of cut: 32 wide in a buffer of 100, x 5
    // gives left 0 and x 95 gives left 68.
    const int w = std::min<int>(brush->width, buffer->width), h = std::min<int>(brush->height, buffer->height);
    if (w <= 0 || h <= 0)
        return kStatusNoMemory;
    const int left = std::clamp(x - w / 2, 0, buffer->width - w);
    const int top = std::clamp(y - h / 2, 0, buffer->height - h);
    const bool four = buffer->depth == 32;
    const std::uint8_t code = four ? 15 : (buffer->depth == 24 ? 7 : 1);
    TmmRegionLoan region(buffer->storeHandle, static_cast<std::uint32_t>(w * h * 4),
                         four ? kRegionCmyk : kRegionInterleaved);
    if (!region || region.status() < 0)
        return kStatusNoMemory;
    region->requested = code;
    region->rect = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(left + w), static_cast<std::int16_t>(top + h)};
    region->xScale = kTmmScaleOne;
    region->yScale = kTmmScaleOne;
    if (TmmGetRegion(region.get()) < 0)
        return kStatusNoMemory;
    // The bit must match the depth of the pixels just read before the ink's sample function is
    // handed the brush.
    if (four)
        brush->modeBits = static_cast<std::uint16_t>(brush->modeBits | kModeFourChannels);
    else
        brush->modeBits = static_cast<std::uint16_t>(brush->modeBits & ~kModeFourChannels);
    if (ink.sample)
        ink.sample(brush, region->data, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    return kStatusOk;
}

// Writes the brush colour in the form the target pixels take: inks, RGB, luma and chroma, HSB, a
// grey or a palette index. It also sets or clears the four-channel mode bit. The cases are tried
// in order, and the first that fits decides.
void BrushSetColour(BrushParams* brush, ImageRecord* image, std::uint8_t channelMask)
{
    if (!brush || !image)
        return;
    const ImageBuffer& buffer = image->CurrentBuffer();
    const std::int16_t kind = BrushInkKind();
    const std::uint16_t inkFlags = BrushInkFlags();
    std::uint8_t* c = brush->colour;
    auto grey3 = [c](std::uint8_t g) {
        c[0] = c[1] = c[2] = g;
        c[3] = 0;
    };
    auto four = [brush](bool on) {
        brush->modeBits = static_cast<std::uint16_t>(on ? brush->modeBits | kModeFourChannels
                                                        : brush->modeBits & ~kModeFourChannels);
    };
    // Cleared first, so that a bit left by an earlier 32-bit picture does not carry over into the
    // cases that never set it.
    four(false);
    const bool indexed = buffer.imageType == kImageTypeIndexed;
    if (kind == kToolEraser || (brush->flags & kBrushBackgroundColour)) {
        if (buffer.depth == 32 && (channelMask & 1)) {
            std::memcpy(c, OptionsGetBackHsb(), 4);
            four(true);
        } else if (buffer.depth == 32) {
            // Ink amounts run opposite to grey levels: grey 255, white, is ink 0, and grey 200 is
            // ink 55.
            grey3(static_cast<std::uint8_t>(255 - OptionsGetBackGray()));
            four(true);
        } else if (buffer.depth == 24 && (channelMask & 1)) {
            std::memcpy(c, OptionsGetBackColor(), 4);
        } else if (indexed) {
            const std::uint8_t* rgb = OptionsGetBackColor();
            grey3(static_cast<std::uint8_t>(PalNearestIndex(image, rgb[0], rgb[1], rgb[2])));
        } else {
            grey3(PalHeldGrey(image, OptionsGetBackGray()));
        }
        return;
    }
    if (buffer.depth <= 8) {
        if (indexed) {
            const std::uint8_t* rgb = OptionsGetForeColor();
            grey3(static_cast<std::uint8_t>(PalNearestIndex(image, rgb[0], rgb[1], rgb[2])));
        } else {
            // A picture of fewer levels is painted with the level it keeps,
            // which is the one the swatches show.
            grey3(PalHeldGrey(image, kind == kToolLighten ? OptionsGetBackGray() : OptionsGetForeGray()));
        }
        return;
    }
    // Fewer than all three of the first channels are being painted, so one level serves. In a
    // 32-bit picture mask 2 gets the inverted grey, while mask 128 has none of the low four bits
    // and gets the plain one.
    if ((channelMask & 7) != 7) {
        if (buffer.depth == 32 && (channelMask & 0x0F)) {
            grey3(static_cast<std::uint8_t>(255 - OptionsGetForeGray()));
            four(true);
        } else {
            grey3(OptionsGetForeGray());
        }
        return;
    }
    const std::uint8_t* rgb = OptionsGetForeColor();
    // The luma and HSB forms are tested before the depth, so these inks get their three-byte
    // colour in a 32-bit picture too, with the four-channel bit left off.
    if ((kind == kToolBrush || kind == kToolColorEraser) && (inkFlags & kInkLumaChroma)) {
        RgbToLumaChroma(1, 0, &rgb[0], &rgb[1], &rgb[2], 0, &c[0], &c[1], &c[2]);
        c[3] = 0;
    } else if (inkFlags & kInkHsbRegion) {
        RgbToHsb(1, 0, &rgb[0], &rgb[1], &rgb[2], 0, &c[0], &c[1], &c[2]);
        c[3] = 0;
    } else if (buffer.depth == 32) {
        std::memcpy(c, OptionsGetForeHsb(), 4);
        four(true);
    } else {
        std::memcpy(c, rgb, 4);
        c[3] = 0;
    }
}

// Without a scaler the percentage itself serves as the size in pixels: 20 becomes 21, and 0 is
// raised to 1.
std::int16_t ReplayBrushSize(const ImageRecord* image, std::int16_t percent, std::int16_t shape)
{
    const StrokeScalerHook& scaler = StrokeBrushScaler();
    std::int32_t size = scaler ? scaler(image, percent, kLargestBrushSide) : percent;
    size = std::clamp<std::int32_t>(size, 1, kLargestBrushSide);
    if (shape == kBrushShapeRound && size == kLargestBrushSide)
        size = kRoundLargest;
    // Odd, so that the dab has a centre pixel, but never past the largest side.
    return static_cast<std::int16_t>(std::min<std::int32_t>(size | 1, kLargestBrushSide));
}

// Paints a recorded stroke again as one undoable change. The early returns come before the brush,
// the effect mode or the repaint state is touched; after that, failures travel in status to the
// single exit, where all three are put back. A new return in between would skip that.
Status BrushStrokeReplay(ImageRecord* image, std::int16_t channelMask, std::int16_t kind, PayloadSpan record,
                         std::span<const Point16> points)
{
    if (!image || record.size() < kStrokeRecordBytes)
        return kReplayStatusDamaged;
    const std::uint8_t mask = static_cast<std::uint8_t>(channelMask);
    if (Status s = UndoBeginChange(image, 0, mask, true); s < 0)
        return s;
    BrushParams& b = m.brush;
    const BrushParams keep = b;
    // The stroke paints with its own effect; the user's choice is put back after.
    const int keepEffect = EffectBrushMode();
    EffectBrushSetMode(Get16(record, kStrokeEffectMode) & 0xFF);
    StrokeSetRepaintSuspended(true);
    const std::int16_t shape = Get16(record, kStrokeShape);
    b.width = ReplayBrushSize(image, Get16(record, kStrokeWidthPercent), shape);
    b.height = ReplayBrushSize(image, Get16(record, kStrokeHeightPercent), shape);
    b.shape = shape;
    // The record may come from a file: values the engine divides or scales by stay in range.
    b.strength = std::clamp<std::int16_t>(Get16(record, kStrokeStrength), 0, kOpaque);
    // Negative values become 0 here, and the opacity is held to 0 to 255, so a recorded 300 paints
    // as 255.
    b.spacing = std::max<std::int16_t>(Get16(record, kStrokeSpacing), 0);
    b.stampSpacing = std::max<std::int16_t>(Get16(record, kStrokeStampSpacing), 0);
    b.flowInterval = std::max<std::int16_t>(Get16(record, kStrokeFlowInterval), 0);
    b.fadeOut = std::max<std::int16_t>(Get16(record, kStrokeFadeOut), 0);
    b.opacity = std::clamp<std::int16_t>(Get16(record, kStrokeOpacity), 0, kOpaque);
    b.modeBits = static_cast<std::uint16_t>(Get16(record, kStrokeModeBits));
    for (std::size_t i = 0; i < 4; ++i)
        b.colour[i] = std::to_integer<std::uint8_t>(record[kStrokeColour + i]);
    b.tipIndex = kTipIndexReplay;
    // Softness is not read from the record; the brush's present value serves if it lies in 1 to
    // 10, otherwise 3.
    if (b.softness < 1 || b.softness > kHardSoftness)
        b.softness = kPressSoftness;

    Status status = kStatusOk;
    std::int16_t depth = 8;
    BrushChannelFormat(image->CurrentBuffer(), 7, nullptr, &depth, nullptr);
    status = BrushSetup(&b, kind, depth, image->imageType);
    std::vector<Point16> stroke(points.begin(), points.end());
    bool cloneSet = false;
    if (status >= 0 && (kind == kToolClone || kind == kToolStamp)) {
        // The anchors ride at the end of the points; a short list is a damaged entry.
        const std::size_t anchors = kind == kToolClone ? 2 : 1;
        // One stroke point must remain beside the anchors, so a clone needs at least three points
        // and a stamp two.
        if (stroke.size() < anchors + 1) {
            status = kReplayStatusDamaged;
        } else {
            Point16 destination{};
            if (kind == kToolClone) {
                destination = stroke.back();
                stroke.pop_back();
            }
            const Point16 source = stroke.back();
            stroke.pop_back();
            ImageBuffer& buffer = image->CurrentBuffer();
            // The tool is tested last so that a stamp is sampled as well, though only a clone sets
            // a source. A source off the picture does not stop the stroke.
            if (source.x >= 0 && source.y >= 0 && source.x < buffer.width && source.y < buffer.height &&
                BrushSampleSource(&buffer, source.x, source.y) == kStatusOk && kind == kToolClone) {
                StrokeSetCloneSource(image, PlaneCodeOf(mask), source);
                StrokeSetCloneDestination(destination);
                cloneSet = true;
            }
        }
    }
    if (status >= 0 && !stroke.empty()) {
        std::uint8_t fore[4], back[4];
        StrokeColours(image, image->CurrentBuffer(), mask, fore, back);
        // The recorded colour stands in for the foreground; the background is the current one.
        StrokeSetPressColours(b.colour, back);
        status = BrushStrokeBegin(image, mask, stroke[0].x, stroke[0].y, static_cast<std::uint16_t>(Get16(record, kStrokeKeyState)));
        if (status >= 0) {
            // The first point went to BrushStrokeBegin. A refused move drops the remaining points,
            // but the stroke is still ended and the status stays that of the beginning.
            for (std::size_t i = 1; i < stroke.size(); ++i)
                if (BrushStrokeMove(image, mask, stroke[i].x, stroke[i].y) != kStatusOk)
                    break;
            (void)BrushStrokeEnd(image, mask, stroke.back().x, stroke.back().y);
        }
    }
    // A replayed clone leaves no source behind, not even one the user had set before; it has to be
    // sampled again.
    if (cloneSet || kind == kToolClone) {
        StrokeClearCloneSource();
        m.cloneView = nullptr;
    }
    StrokeSetRepaintSuspended(false);
    b = keep;
    EffectBrushSetMode(keepEffect);
    return status;
}


CToolPanel* PaintToolCurrentPanel() { return CurrentPanel(); }

// Hands out the working brush itself, not a copy. Changes made during a stroke last until
// LeftRelease puts the saved brush back.
BrushParams& PaintStrokeBrush() { return m.brush; }

// The timer goes first, because the reset wipes the view and the flag that StopTimer relies on.
void PaintToolMouseResetForTests()
{
    StopTimer();
    m = MouseState{};
}
