#pragma once
// How the painting engine joins the application: its start-up entry (the
// paint tools' registration and the tool manager's records), the release of
// its shared point list when the application goes, the tool panels' way into
// the tool manager, and the tool manager's way to the main frame.

#include <cstdint>
#include <functional>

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

// Fills the application's painting-engine entries and the tool hooks.
void InstallPaintEngine(PaintFrameLink link);
