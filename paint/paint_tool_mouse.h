#pragma once
// The painting tools' mouse handler: a press fills the stroke's brush from
// the current tool, sets it up and starts a stroke; moves and the
// continuous-flow timer extend it; the release ends it and hands it to the
// journal. The alternate press (Ctrl held) picks a colour or takes the clone
// source. It also replays a stroke recorded in the journal, at the size of
// the image it replays on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "document/image_record.h"
#include "document/mouse_codes.h"
#include "document/operation_layer.h"
#include "paint/brush_params.h"
#include "platform/geometry.h"
#include "platform/status.h"

class CToolPanel;

// The messages are the image window's mouse event codes (document/mouse_codes.h):
// the alternate press and release (a left press with Ctrl held) pick a colour
// or take the source, where other programs use the right button; the right
// button itself opens the view's context menu. Beside them, a view that goes
// away:
constexpr int kPaintViewClosing = 0x2102;
// The view window's timer that keeps a continuous-flow brush painting.
constexpr std::uint32_t kPaintFlowTimer = 768;

// The stroke record the journal keeps before the points, little-endian.
constexpr std::size_t kStrokeRecordBytes = 30;
static_assert(kStrokeRecordBytes == kBrushSettingsBytes);
enum StrokeRecordOffset : std::size_t {
    kStrokeKeyState = 0,
    kStrokeHardness = 2,
    kStrokeWidthPercent = 4,
    kStrokeHeightPercent = 6,
    kStrokeShape = 8,
    kStrokeStrength = 10,
    kStrokeSpacing = 12,
    kStrokeStampSpacing = 14,
    kStrokeFlowInterval = 16,
    kStrokeFadeOut = 18,
    kStrokeOpacity = 20,
    kStrokeModeBits = 22,
    kStrokeEffectMode = 24,
    kStrokeColour = 26,
};
using StrokeRecord = std::array<std::byte, kStrokeRecordBytes>;
// The record of a brush as a stroke with it is journalled.
StrokeRecord StrokeRecordOf(const BrushParams& brush, std::uint16_t keyState, std::int16_t effectMode);

// The channels a view paints on: its display mode's planes, without the mask
// bit unless the view shows the mask alone.
std::uint8_t PaintViewChannelMask(const ViewContext* view);

// The handler for the painting kinds and the dropper. (x, y) are image
// coordinates. 1 when the message started something; 0; or a set-up status.
int PaintToolMouse(ViewContext* view, int message, std::uint16_t keyState, int x, int y);
// Whether a stroke could start in the view now (a clone brush needs its source).
bool PaintToolSourceReady(const ViewContext* view);
// Whether a painting stroke follows the mouse now (between its press and
// its release).
bool PaintToolStrokeActive();
// The alternate button's action at (x, y): sample or clone source, or a
// colour pick by the tool. True when it did it.
bool PaintToolPick(ImageRecord* image, std::uint8_t channelMask, int message, int x, int y);
// The dropper: the colour under (x, y) of the current buffer becomes the
// foreground or background; while a piece floats, the colour the window
// shows there. -12345 off the picture (nothing picked).
Status PickColourAt(ImageRecord* image, std::uint8_t channelMask, int x, int y, bool toBackground);
// Takes (x, y) of the buffer as the sample or clone source.
Status BrushSampleSource(ImageBuffer* buffer, int x, int y);
// The stroke colour of the brush for the image and channels.
void BrushSetColour(BrushParams* brush, ImageRecord* image, std::uint8_t channelMask);

// Replays a journalled stroke of a tool kind: record as StrokeRecordOf made
// it, points in the image's pixels. An undo step of its own. -2 when the
// record or its points cannot be a stroke of the kind.
Status BrushStrokeReplay(ImageRecord* image, std::int16_t channelMask, std::int16_t kind, PayloadSpan record,
                         std::span<const Point16> points);
// The brush size a recorded percentage replays with on an image: the
// journal's scaling for the largest brush, 63 for a round 64, made odd.
std::int16_t ReplayBrushSize(const ImageRecord* image, std::int16_t percent, std::int16_t shape);

// The panel shown in the tool-option bar, which fills the brush at a press;
// null when the bar shows none.
CToolPanel* PaintToolCurrentPanel();

// The brush the strokes paint with (the engine's current brush).
BrushParams& PaintStrokeBrush();

// Tests: no stroke, no source, no panel.
void PaintToolMouseResetForTests();
