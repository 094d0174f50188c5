#pragma once
// What the tool palette and the tool-option bar need of a tool's settings
// panel. Kept free of windows so that the painting engine, which owns the
// panels, can implement them without seeing the shell.

#include <cstdint>

class PaletteTool {
public:
    virtual ~PaletteTool() = default;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // Shows the tool's prompt in the status bar.
    virtual void NotifyHost(int code) = 0;
    virtual std::uint32_t GetCommandId() const = 0;
};

// What a resizable dialog bar asks the current tool while it is laid out (the
// tool panel answers its floating size).
class BarLayoutTool {
public:
    virtual ~BarLayoutTool() = default;
    // 0: the bar is being docked, 1: floated.
    virtual void BeginLayoutChange(int floating) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
};
