#pragma once
// The brush stroke engine: turns the points of one drag into dabs of the
// current brush (the brush of the last set-up) and lays them into the image
// through region buffers of the store. It works out how many dabs a segment
// gets and where (spacing, scatter, keeping the dab inside the image), picks
// each dab's tip (pressure, speed, texture, fade-out), adjusts the colour per
// dab (colour ramp, pick-up), hands the pixels to the installed ink, merges
// the result at the brush's opacity against the image as it was before the
// stroke, writes it back and has the views repaint what changed, 16 dabs at a
// time.
//
// The caller takes the undo version before begin: the pixels before the
// stroke are the image's previous version. One stroke at a time.

#include <cstdint>
#include <functional>
#include <span>

#include "document/image_record.h"
#include "document/operation_layer.h"
#include "paint/brush_params.h"
#include "platform/status.h"
#include "platform/geometry.h"

// Status codes shown by begin.
constexpr Status kStatusNoCloneSource = -7034;
constexpr Status kStatusNoStampSample = -7024;
constexpr Status kStatusNoSourceCopy = -16022;
constexpr Status kStatusNoSourceCopyDetail = -7065;
constexpr Status kStatusSourceCopyDiffers = -7066;

// Dabs whose rectangles are repainted together.
constexpr int kStrokeRepaintBatch = 16;
// One region buffer holds at most this many bytes for each buffer in use.
constexpr int kStrokeRegionBudget = 16384;
// Segments over which the colour ramp runs from foreground to background.
constexpr int kStrokeRampSegments = 30;

// ---- the engine's partners ----
// The engine repaints through Paint().imageRepaint, records finished strokes
// in the journal (JournalRecordStroke), scales brush sizes by the image's
// journal scale (JournalScaleBrushFor), keeps its points in the shared point
// list and reads the tablet's pressure, all by direct calls. The setters
// below are test seams: the program never calls them; a test puts its own
// partners in place (StrokeEngineResetForTests gives the engine's own back).
// Repaints an image rectangle (null: the whole image) in every view of the image.
using StrokeRepaintHook = std::function<void(const Rect16* rect)>;
using StrokeRecorderHook = std::function<Status(ImageRecord* image, std::int16_t parameter, std::int16_t toolKind,
                                                PayloadSpan brush, std::span<const Point16> points)>;
using StrokeScalerHook = std::function<std::int32_t(const ImageRecord* image, std::int32_t value, std::int32_t factor)>;
void StrokeSetViewHooks(StrokeRepaintHook repaint, StrokeRecorderHook recorder, StrokeScalerHook scaler);
const StrokeScalerHook& StrokeBrushScaler();

struct StrokePointListHooks {
    std::function<bool()> lock;  // true when the list could be had
    std::function<void()> unlock;
    std::function<bool()> reset;
    std::function<Status(Point16 point)> add;
    std::function<std::span<const Point16>()> points;
};
void StrokeSetPointListHooks(StrokePointListHooks hooks);

// The whiteout's saved copy and the stamp's sample come from the layers
// above through Paint().whiteoutSourceLoad and Paint().stampSample
// (paint/ports.h).
// The image sample the stamp brush paints with: false when there is none.
struct StrokeStampSample {
    BlockHandle pixels = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    // The anchor of its tiling: the phase it was taken at.
    std::int16_t x = 0;
    std::int16_t y = 0;
};
// The tablet's pressure 0..100 now, or -1 when none is known.
void StrokeSetPressureSource(std::function<int()> pressure);

// ---- what the press handler tells the engine ----
// The colours the press set: foreground and background (four bytes each, in
// the brush's colour form), for the colour ramp, the pick-up and the second pass.
void StrokeSetPressColours(const std::uint8_t foreground[4], const std::uint8_t background[4]);
// Whether the sample or clone source the ink needs has been taken.
void StrokeSetSourceSampled(bool sampled);
// The clone source: another view of the same image (its record), that view's
// plane code, and the point the user took; the view, when given, shows the
// crosshair at the point being cloned from while a stroke runs. The
// destination anchor is set by the next clone stroke's press and kept until a
// new source is taken, so later strokes keep the same offset.
void StrokeSetCloneSource(ImageRecord* source, std::uint8_t sourcePlaneCode, Point16 sourceAnchor,
                          ViewContext* sourceView = nullptr);
void StrokeClearCloneSource();
// The view the clone source was taken in: the crosshair is drawn there.
void StrokeSetCloneView(ViewContext* sourceView);
// Draws a shown crosshair again when it lies in the view, without changing
// whether it counts as shown: around a repaint of the view, once before
// (which takes it off the old pixels) and once after.
void CloneCrosshairRedraw(const ViewContext* view);
// The offset from a painted point to the source point; false without anchors.
bool StrokeCloneOffset(Point16* offset);
// The clone source's image and the id of the buffer it was taken from (null
// and 0 without one), and its anchors (false until a stroke set the
// destination).
ImageRecord* StrokeCloneImage();
std::int16_t StrokeCloneBufferId();
bool StrokeCloneAnchors(Point16* source, Point16* destination);
// A replayed clone stroke brings its destination anchor along.
void StrokeSetCloneDestination(Point16 destination);
// While suspended, strokes repaint nothing (a replay repaints once at its end).
void StrokeSetRepaintSuspended(bool suspended);

// Draws, or removes when drawn again, the crosshair of two inverted lines
// around the image point (x, y) in the clone source's view.
void CloneSourceCrosshair(std::int16_t x, std::int16_t y);
// Whether the crosshair is shown now, and where (image coordinates).
bool CloneCrosshairShown(Point16* at = nullptr);
// Half the length of the crosshair's arms: from x - 7 to x + 8.
constexpr int kCrosshairArmBefore = 7;
constexpr int kCrosshairArmAfter = 8;
// The crosshair is only drawn farther than this from the dab centre (or the
// brush's larger side when that is more).
constexpr int kCrosshairMinDistance = 16;

// ---- the stroke ----
// The channel code of the dab region (1 grey or one plane, 7 RGB, 15 CMYK)
// and the depth brush set-up is given; four is 4 for a 32-bit buffer, else 1.
void BrushChannelFormat(const ImageBuffer& buffer, std::uint8_t channelMask, std::uint8_t* code,
                        std::int16_t* bitsPerPixel, std::int16_t* four);

// Begins a stroke at (x, y) of the image's current buffer and lays the first
// dab. 0; -7001 when the store lends no buffers (nothing shown); -12345 after
// a message.
Status BrushStrokeBegin(ImageRecord* image, std::uint8_t channelMask, std::int16_t x, std::int16_t y,
                        std::uint16_t keyFlags);
// Paints from the last point to (x, y); 0.
Status BrushStrokeMove(ImageRecord* image, std::uint8_t channelMask, std::int16_t x, std::int16_t y);
// Renders one segment to (x, y); first: a new segment of one dab there.
void BrushStrokeRender(ImageBuffer* buffer, std::uint8_t channelMask, std::int16_t x, std::int16_t y, bool first);
// Returns the buffers and ends the ink's stroke; 0.
Status BrushStrokeEnd(ImageRecord* image, std::uint8_t channelMask, std::int16_t x, std::int16_t y);

// Speed fade percentage for a move from the last point.
int StrokeSpeedFade(int x, int y, int lastX, int lastY);

// The colour under (x, y): one pixel below 24 bits (repeated into three
// bytes), else the average of an n x n square (n the option record's sample
// size) clipped to the buffer; at 32 bits the pixel itself. 0 or -7001.
Status BrushSampleColour(std::uint8_t colour[4], const ImageBuffer& buffer, std::uint8_t channelMask,
                         std::int16_t x, std::int16_t y);
// The colour the window shows at (x, y) of the picture while a floating
// piece lies over it: the piece composited over the picture as the display
// composites it, sampled as BrushSampleColour samples the picture. 0 or -7001
// (also for a point outside the picture).
Status BrushSampleShownColour(std::uint8_t colour[4], ImageRecord* image, std::int16_t x, std::int16_t y);

// ---- the stroke's journal entry ----
// At the press: the point list locked, emptied, and the press point added.
void StrokeJournalBegin(std::int16_t x, std::int16_t y);
// Each move that painted.
void StrokeJournalAdd(std::int16_t x, std::int16_t y);
// At the release: the stroke record and the points (with the extra points
// after them) to the recorder, the list unlocked. The recorder's status, 0
// when no list was held.
Status StrokeJournalFinish(ImageRecord* image, std::int16_t parameter, std::int16_t toolKind, PayloadSpan record,
                           std::span<const Point16> extra = {});

// Tests: no stroke, the engine's own partners, speed and pressure state as at start.
void StrokeEngineResetForTests();
