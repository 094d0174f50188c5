#pragma once
// The tool manager: which tool is current (its kind, its bitmap number and
// its brush record), the brush records of every painting tool built from the
// packed brush words of the option record, and the hooks through which other
// subsystems take part when the current tool changes or has to finish.
//
// The brush set-up and the paint-tool options dialog are registered here
// (first registration wins); the handle, shape and text tools register what
// finishing the current tool asks of them; the main frame registers how a tool
// button is pressed and how the panel in the tool-option bar is activated
// again. A missing hook is skipped.

#include <cstdint>
#include <functional>

#include "paint/brush_params.h"
#include "platform/status.h"

class ResourceLibrary;
struct ViewContext;

constexpr std::int16_t kNoTool = -1;

// Tool kinds the tool manager itself tells apart.
constexpr std::int16_t kToolEraser = 7;
constexpr std::int16_t kToolAirbrush = 8;
constexpr std::int16_t kToolLighten = 9;
constexpr std::int16_t kToolSmooth = 10;
constexpr std::int16_t kToolStamp = 11;
constexpr std::int16_t kToolDropper = 12;
constexpr std::int16_t kToolReplayPencil = 19;
constexpr std::int16_t kToolBrush = 20;
constexpr std::int16_t kToolDarken = 21;
constexpr std::int16_t kToolSharpen = 22;
constexpr std::int16_t kToolReplaySmudge = 23;
constexpr std::int16_t kToolClone = 24;
constexpr std::int16_t kToolWhiteout = 25;
constexpr std::int16_t kToolPaintEffect = 26;
constexpr std::int16_t kToolHandle29 = 29;
constexpr std::int16_t kToolHandle30 = 30;
constexpr std::int16_t kToolHandle31 = 31;
constexpr std::int16_t kToolColorEraser = 34;
constexpr std::int16_t kToolContrast = 35;
constexpr std::int16_t kToolHighlight = 52;

// The largest brush side in pixels: the tip buffer and the fade levels hold
// this many pixels squared.
constexpr std::int16_t kLargestBrushSide = 64;

// The brush records by the index the main frame hands to the panels. Record
// 10 belongs to no tool.
enum BrushRecordIndex : int {
    kBrushRecordEraser = 0,
    kBrushRecordPencil = 1,
    kBrushRecordAirbrush = 2,
    kBrushRecordBrush = 3,
    kBrushRecordLighten = 4,
    kBrushRecordDarken = 5,
    kBrushRecordSmooth = 6,
    kBrushRecordSharpen = 7,
    kBrushRecordWhiteout = 8,
    kBrushRecordSmudge = 9,
    kBrushRecordSpare = 10,
    kBrushRecordClone = 11,
    kBrushRecordCount = 12,
};

// Stamp modes of the whiteout record's packed field: 0 stamp with spacing or
// whiteout, 2 sampling, 3 tiling. The option defaults store 1, which has
// always meant sampling, so it still does.
constexpr std::uint32_t kStampModeStamp = 0;
constexpr std::uint32_t kStampModeSampleDefault = 1;
constexpr std::uint32_t kStampModeSample = 2;
constexpr std::uint32_t kStampModeTile = 3;

// The record at an index; null out of range.
BrushParams* ToolBrushRecord(int index);

// Start-up, after the option record is loaded: builds the records; no tool.
void ToolManagerInit();
// Fills the records from the packed brush words, then ToolRebuildBrush. Sizes
// are kept within 1 .. kLargestBrushSide.
void ToolBuildBrushRecords();
// The paint-tool options dialog's OK: ToolRebuildBrush.
void ToolApplyOptions();
// For a painting kind (and the dropper) with a set-up hook: the hook with the
// current record, the kind, and the current view's depth and image type.
void ToolRebuildBrush();

// The current kind; 25 (whiteout) for the stamp brush and for the eraser
// while their record is in whiteout mode.
std::int16_t CurrentToolKind();
std::int16_t CurrentToolBitmap();
BrushParams* CurrentBrushParams();
// Stores the three values as they are (the handle-tool command sets kind 30
// with no record this way).
void ToolSetCurrent(std::int16_t kind, std::int16_t bitmap, BrushParams* brush);
// A panel's activation: its kind, bitmap and record (kNoBrushRecord: none)
// become current, then ToolRebuildBrush.
void ToolActivatePanel(std::int16_t kind, std::int16_t bitmap, int brushRecord);
// A panel's deactivation: ToolFinishCurrent on the current view while the
// deactivating mark is set.
void ToolDeactivatePanel();

// Asks the main frame to press the button of a kind that is not current;
// answers 1 when it asked.
int ToolPressButton(std::int16_t kind);
// Finishes or cancels whatever the current tool has pending.
void ToolFinishCurrent(ViewContext* view);
// Before a command of an image document acts on the image: the handle tools
// are finished as ToolFinishCurrent does, a shape under way is cancelled and
// the text being typed is committed (the text objects keep their selection,
// which the command may act on).
void ToolFinishForCommand(ViewContext* view);
// No tool current.
void ToolRefreshButtons();
// The image's depth changed: nothing to do.
void ToolHookNop(std::int16_t bitsPerPixel);

// ---- the brush set-up ----
// The options dialog of the painting tools is Paint().paintToolOptions
// (paint/ports.h); finishing the current tool reaches the handle, shape and
// text tools through the same ports.
using BrushSetupHook =
    std::function<Status(BrushParams* brush, std::int16_t kind, std::int16_t bitsPerPixel, std::int16_t imageType)>;
// A test seam: the program's tool manager prepares each brush with
// BrushSetup; a test may put its own set-up here (empty: BrushSetup again).
void ToolSetBrushSetup(BrushSetupHook setup);

// ---- the paint tools' start-up registration ----
// Keeps the resource library for the paint dialogs and messages and sets the
// brush engine's shared setting word to the largest brush side.
void PaintToolsStart(const ResourceLibrary* library);
const ResourceLibrary* PaintResourceLibrary();
// The brush engine's shared setting word: 0 until registration, then 64.
std::int16_t BrushSharedSetting();

// Tests: the start-of-run state (records zeroed, BrushSetup, no tool).
void ToolManagerResetForTests();
