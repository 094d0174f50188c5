#pragma once
// How the painting engine joins the application: its start-up entry (the
// paint tools' registration and the tool manager's records), the release of
// its shared point list when the application goes, the tool panels' way into
// the tool manager, and the tool manager's way to the main frame.

#include <cstdint>
#include <functional>

#include "platform/geometry.h"

class PaletteTool;
class ResourceLibrary;

// What the tool manager reaches of the main frame; empty entries do nothing.
struct PaintFrameLink {
    const ResourceLibrary* library = nullptr;
    // Presses the tool button of a kind.
    std::function<void(std::int16_t kind)> selectToolByKind;
    // The panel shown in the tool-option bar, null when none.
    std::function<PaletteTool*()> currentTool;
};

// Fills the application's painting-engine entries and the tool hooks: at
// start-up the brush set-up and the stroke engine's hooks are registered; at
// shut-down the brush buffers and the point list are freed.
void InstallPaintEngine(PaintFrameLink link);

// The views' repaint of an image rectangle (null: all of it) in every view of
// the current image, which the stroke engine calls while painting. Whoever
// owns the views sets it; until then strokes repaint nothing.
void PaintSetImageRepaint(std::function<void(const Rect16* rect)> repaint);
