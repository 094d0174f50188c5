#include "paint/tool_manager.h"

#include "paint/outline_tracker.h"

#include <algorithm>
#include <array>
#include <utility>

#include "document/image_record.h"
#include "paint/brush_setup.h"
#include "paint/ports.h"
#include "paint/tool_panel.h"
#include "core/option_record.h"

namespace {

// The kinds whose brush is prepared as soon as they become current.
constexpr std::int16_t kRebuildKinds[] = {7, 8, 9, 10, 11, 12, 19, 20, 21, 22, 23, 24, 25, 26, 34, 35, 52};

// Fixed values of the records the builder sets.
constexpr std::int16_t kFullStrength = 100;
constexpr std::int16_t kWhiteoutStrength = 50;
constexpr std::int16_t kOpaque = 255;
constexpr std::int16_t kEraserTip = 4;
constexpr std::int16_t kAirbrushTip = 4;
constexpr std::int16_t kSoftTip = 2;
// The clone record's mode word as the clone inks expect it.
constexpr std::uint16_t kCloneModeBits = 1;

struct ToolManagerState {
    std::int16_t kind = kNoTool;
    std::int16_t bitmap = 0;
    BrushParams* brush = nullptr;
    std::array<BrushParams, kBrushRecordCount> records{};

    bool deactivating = false;
    bool textCommitRunning = false;

    BrushSetupHook setupHook;

    const ResourceLibrary* library = nullptr;
    std::int16_t sharedSetting = 0;
};
ToolManagerState g;

// Bits lo..hi of a packed word.
std::uint32_t Field(std::uint32_t word, int lo, int hi) { return (word >> lo) & ((1u << (hi - lo + 1)) - 1u); }

// The options dialog keeps some sizes in 1/32 steps of a percent scale.
std::uint32_t Percent(std::uint32_t v) { return (v * 100) >> 5; }

// A size field can describe up to 796 pixels, but every brush buffer holds
// kLargestBrushSide squared: a larger tip would be written past them.
std::int16_t BrushSize(std::uint32_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::uint32_t>(v, 1, static_cast<std::uint32_t>(kLargestBrushSide)));
}

void SetSquare(BrushParams& b, std::uint32_t tip, std::uint32_t size, std::uint32_t strength)
{
    b.tipIndex = static_cast<std::int16_t>(tip);
    b.width = b.height = BrushSize(size);
    b.strength = static_cast<std::int16_t>(strength);
}

bool IsRebuildKind(std::int16_t kind)
{
    return std::find(std::begin(kRebuildKinds), std::end(kRebuildKinds), kind) != std::end(kRebuildKinds);
}

}  // namespace

BrushParams* ToolBrushRecord(int index)
{
    return index >= 0 && index < kBrushRecordCount ? &g.records[static_cast<std::size_t>(index)] : nullptr;
}

void ToolManagerInit()
{
    ToolBuildBrushRecords();
    g.kind = kNoTool;
}

void ToolBuildBrushRecords()
{
    const OptionRecord& o = *OptionsGet();
    for (int i = 0; i < kBrushRecordCount; ++i) {
        if (i == kBrushRecordSpare)
            continue;
        BrushParams& b = g.records[static_cast<std::size_t>(i)];
        b.spacing = 0;
        b.flowInterval = 0;
        b.fadeOut = 0;
        b.opacity = kOpaque;
        b.modeBits = 0;
        b.colour[0] = b.colour[1] = b.colour[2] = 0;
    }
    auto& r = g.records;

    BrushParams& eraser = r[kBrushRecordEraser];
    SetSquare(eraser, kEraserTip, Field(o.packedBrushA, 3, 10), kFullStrength);
    eraser.colour[0] = eraser.colour[1] = eraser.colour[2] = 255;

    SetSquare(r[kBrushRecordPencil], Field(o.packedBrushA, 11, 13), Percent(Field(o.packedBrushA, 14, 21)),
              kFullStrength);

    BrushParams& airbrush = r[kBrushRecordAirbrush];
    SetSquare(airbrush, kAirbrushTip, Percent(Field(o.packedBrushC, 0, 7)), kFullStrength);
    airbrush.spacing = static_cast<std::int16_t>(Field(o.packedBrushC, 8, 8));
    airbrush.flowInterval = o.airbrushInterval;

    BrushParams& brush = r[kBrushRecordBrush];
    SetSquare(brush, kSoftTip, Percent(Field(o.packedBrushB, 0, 7)), Field(o.packedBrushB, 8, 14));
    brush.fadeOut = static_cast<std::int16_t>(Field(o.packedBrushB, 16, 23));
    if (Field(o.packedBrushB, 15, 15))
        brush.modeBits = kModeColorize;

    SetSquare(r[kBrushRecordLighten], Field(o.packedBrushE, 7, 9), Field(o.packedBrushE, 10, 17),
              Field(o.packedBrushE, 18, 24));
    SetSquare(r[kBrushRecordDarken], Field(o.packedBrushE, 25, 27), Field(o.packedBrushF, 0, 7),
              Field(o.packedBrushF, 8, 14));
    SetSquare(r[kBrushRecordSmooth], Field(o.packedBrushD, 0, 2), Field(o.packedBrushD, 3, 10),
              Field(o.packedBrushD, 11, 17));
    SetSquare(r[kBrushRecordSharpen], Field(o.packedBrushD, 18, 20), Field(o.packedBrushD, 21, 28),
              Field(o.packedBrushE, 0, 6));

    BrushParams& whiteout = r[kBrushRecordWhiteout];
    SetSquare(whiteout, Field(o.packedBrushG, 7, 9), Field(o.packedBrushG, 10, 17), kWhiteoutStrength);
    whiteout.spacing = static_cast<std::int16_t>(Field(o.packedBrushG, 20, 25));
    // The options dialog stores sampling as 2 and the defaults as 1: both
    // must come back as sampling, or a chosen mode is lost at the next start.
    const std::uint32_t stampMode = Field(o.packedBrushG, 18, 19);
    if (stampMode == kStampModeSample || stampMode == kStampModeSampleDefault)
        whiteout.modeBits = kModeSampledStamp;

    SetSquare(r[kBrushRecordSmudge], kSoftTip, Percent(Field(o.packedBrushF, 18, 25)), Field(o.packedBrushG, 0, 6));

    BrushParams& clone = r[kBrushRecordClone];
    SetSquare(clone, kSoftTip, Percent(Field(o.packedBrushH, 3, 10)), kFullStrength);
    clone.modeBits = kCloneModeBits;

    ToolRebuildBrush();
}

void ToolApplyOptions() { ToolRebuildBrush(); }

void ToolRebuildBrush()
{
    const std::int16_t kind = CurrentToolKind();
    if (!IsRebuildKind(kind))
        return;
    std::int16_t bits = 0;
    std::int16_t type = 0;
    CurrentDisplayFormat(&bits, &type);
    // A failed set-up shows nothing here: the next press sets the brush up
    // again and reports it.
    (void)(g.setupHook ? g.setupHook(g.brush, kind, bits, type) : BrushSetup(g.brush, kind, bits, type));
}

std::int16_t CurrentToolKind()
{
    if (g.kind == kToolStamp && (g.records[kBrushRecordWhiteout].modeBits & kModeWhiteout))
        return kToolWhiteout;
    if (g.kind == kToolEraser && (g.records[kBrushRecordEraser].modeBits & kModeWhiteout))
        return kToolWhiteout;
    return g.kind;
}

std::int16_t CurrentToolBitmap() { return g.bitmap; }

BrushParams* CurrentBrushParams() { return g.brush; }

void ToolSetCurrent(std::int16_t kind, std::int16_t bitmap, BrushParams* brush)
{
    g.kind = kind;
    g.bitmap = bitmap;
    g.brush = brush;
}

void ToolActivatePanel(std::int16_t kind, std::int16_t bitmap, int brushRecord)
{
    // The crop, resize and rotate tools are chosen from the menu while the
    // palette keeps its button: choosing that button again must still end
    // them (and place their piece).
    if (kind != g.kind && (g.kind == kToolHandle29 || g.kind == kToolHandle30 || g.kind == kToolHandle31))
        ToolFinishCurrent(GetCurrentViewContext());
    ToolSetCurrent(kind, bitmap, ToolBrushRecord(brushRecord));
    ToolRebuildBrush();
}

void ToolDeactivatePanel()
{
    const bool outer = !g.deactivating;
    g.deactivating = true;
    ToolFinishCurrent(GetCurrentViewContext());
    if (outer)
        g.deactivating = false;
}


int ToolPressButton(std::int16_t kind)
{
    if (kind == g.kind || !Paint().pressToolButton)
        return 0;
    Paint().pressToolButton(kind);
    return 1;
}

void ToolFinishCurrent(ViewContext* view)
{
    bool finished = false;
    PaintPorts& p = Paint();
    // A selection outline still open (a polygon never double-clicked) is
    // given up: left open it would hold the point list, and the next
    // selection tool would go on adding corners to it.
    if (TrackerIsTracking())
        ToolTrackCancel();
    if (g.kind == kToolHandle29 && p.handleTool29Finish) {
        p.handleTool29Finish(view);
        finished = true;
    } else if (g.kind == kToolHandle30 && p.handleTool30Finish) {
        p.handleTool30Finish(view, 0);
        finished = true;
    } else if (g.kind == kToolHandle31 && p.handleTool31Finish) {
        p.handleTool31Finish(view, 0);
        finished = true;
    } else if (g.deactivating && p.handleToolWaiting && p.handleToolWaiting() && p.handleTool29Finish) {
        p.handleTool29Finish(view);
        finished = true;
    }
    if (g.deactivating && p.shapeToolActive && p.shapeToolActive()) {
        if (p.shapeToolCancel)
            p.shapeToolCancel();
        finished = true;
    }
    // Committing text can come back here through the panels; the mark keeps
    // the commit from running inside itself.
    if (view && g.deactivating && !g.textCommitRunning) {
        g.textCommitRunning = true;
        if (p.textEditBoxOpen && p.textEditBoxOpen(view) && p.textEditBoxCommit)
            p.textEditBoxCommit(view);
        if (p.textHasSelection && p.textHasSelection(view) && p.textDeselect)
            p.textDeselect(view);
        g.textCommitRunning = false;
    }
    if (!finished)
        return;
    ToolRefreshButtons();
    if (!g.deactivating && Paint().reactivateCurrentBar)
        Paint().reactivateCurrentBar();
}

void ToolFinishForCommand(ViewContext* view)
{
    PaintPorts& p = Paint();
    ToolFinishCurrent(view);
    if (p.shapeToolActive && p.shapeToolActive() && p.shapeToolCancel)
        p.shapeToolCancel();
    if (view && !g.textCommitRunning && p.textEditBoxOpen && p.textEditBoxOpen(view) && p.textEditBoxCommit) {
        g.textCommitRunning = true;
        p.textEditBoxCommit(view);
        g.textCommitRunning = false;
    }
}

void ToolRefreshButtons() { g.kind = kNoTool; }

void ToolHookNop(std::int16_t) {}

void ToolSetBrushSetup(BrushSetupHook setup) { g.setupHook = std::move(setup); }

void PaintToolsStart(const ResourceLibrary* library)
{
    g.library = library;
    g.sharedSetting = kLargestBrushSide;
}

const ResourceLibrary* PaintResourceLibrary() { return g.library; }

std::int16_t BrushSharedSetting() { return g.sharedSetting; }

void ToolManagerResetForTests() { g = ToolManagerState{}; }
