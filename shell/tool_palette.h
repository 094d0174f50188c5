#pragma once
// The tool palette: a row of group buttons, each showing one tool of its group;
// a click activates the shown tool, a held press (or a drag right and down)
// opens a popup row with every tool of the group to choose another.

#include <array>
#include <cstdint>

#include "platform/messages.h"
#include "core/tool_interfaces.h"
#include "platform/resource_table.h"

class Dc;
class ResourceLibrary;
class ToolPaletteBar;
class FlyoutPalette;

constexpr int kPaletteMaxGroups = 20;
constexpr int kFlyoutMaxTools = 20;
constexpr int kPaletteSlotWidth = 32;
constexpr int kPaletteSlotHeight = 30;
constexpr std::uint32_t kFlyoutPressTimer = 42;
constexpr std::uint32_t kFlyoutPressDelayMs = 250;
constexpr std::uint32_t kFlyoutMarkBitmap = rid::bmp::kFlyoutMark;

class FlyoutButton {
public:
    FlyoutButton(ToolPaletteBar& bar, int groupIndex);
    ~FlyoutButton();
    FlyoutButton(const FlyoutButton&) = delete;
    FlyoutButton& operator=(const FlyoutButton&) = delete;

    Hwnd GetHwnd() const { return hwnd_; }
    std::uint32_t ControlId() const { return controlId_; }
    int ToolCount() const { return count_; }
    int ShownIndex() const { return shown_; }
    PaletteTool* ShownTool() const { return shown_ >= 0 ? tools_[static_cast<std::size_t>(shown_)] : nullptr; }
    bool Holds(const PaletteTool* tool) const;
    PaletteTool* Tool(int i) const { return i >= 0 && i < count_ ? tools_[static_cast<std::size_t>(i)] : nullptr; }
    std::uint32_t Face(int i) const { return i >= 0 && i < count_ ? faces_[static_cast<std::size_t>(i)] : 0; }

    int AddItem(int groupIndex, PaletteTool* tool, std::uint32_t faceId);
    int SelectTool(PaletteTool* tool);
    int SelectIndex(int n);
    void ActivateSelected();
    void CloseFlyout();
    // Index -1: the button's own face; n >= 0: cell n of the popup.
    void DrawCell(Dc& dc, bool pressed, int index);
    FlyoutPalette* Popup() const { return popup_; }

private:
    std::intptr_t Proc(const Msg& msg);
    void ShowPopup();
    void RedrawFace(bool pressed);

    ToolPaletteBar& bar_;
    Hwnd hwnd_ = kNoWindow;
    std::uint32_t controlId_ = 0;
    int count_ = 0;
    std::array<PaletteTool*, kFlyoutMaxTools> tools_{};
    std::array<std::uint32_t, kFlyoutMaxTools> faces_{};
    int shown_ = -1;
    int group_ = 0;
    Point16 press_;
    FlyoutPalette* popup_ = nullptr;
};

// The popup row of a group's tools.
class FlyoutPalette {
public:
    explicit FlyoutPalette(FlyoutButton& owner);
    ~FlyoutPalette();
    FlyoutPalette(const FlyoutPalette&) = delete;
    FlyoutPalette& operator=(const FlyoutPalette&) = delete;

    // Creates the hidden popup beside the group's slot (slot in the bar's client coordinates).
    bool CreatePopup(const Rect16& slot, Hwnd bar);
    void Show();
    Hwnd GetHwnd() const { return hwnd_; }
    int HotCell() const { return hot_; }
    Rect16 ButtonArea() const { return buttonArea_; }

private:
    std::intptr_t Proc(const Msg& msg);
    void DrawCellNow(int index, bool pressed);

    FlyoutButton& owner_;
    Hwnd hwnd_ = kNoWindow;
    Rect16 client_;
    Rect16 buttonArea_;
    int hot_ = -1;
};

// Where the popup goes on the screen: beside the slot (screen coordinates),
// one slot wide per tool, kept on a screen of the given size.
Rect16 FlyoutPopupRect(const Rect16& slotOnScreen, int toolCount, int screenWidth, int screenHeight);

class ToolPaletteBar {
public:
    ToolPaletteBar() = default;
    ~ToolPaletteBar();
    ToolPaletteBar(const ToolPaletteBar&) = delete;
    ToolPaletteBar& operator=(const ToolPaletteBar&) = delete;

    bool Create(Hwnd parent, const ResourceLibrary* library);
    Hwnd GetHwnd() const { return hwnd_; }
    const ResourceLibrary* Library() const { return library_; }

    int AddTool(int group, PaletteTool* tool, std::uint32_t faceId);
    int SetCurrentTool(PaletteTool* tool);
    PaletteTool* GetCurrentTool() const { return current_; }
    void InvalidateToolGroup(const PaletteTool* tool);
    void SetEnabled(bool enabled);
    int GroupCount() const { return groupCount_; }
    // The bar is as many slots wide as this or as its groups, whichever is
    // more (slots beyond the groups stay empty).
    void SetSlotCount(int count);
    int SlotCount() const { return slotCount_; }
    FlyoutButton* Group(int index) const;
    // Slot of a group index in the bar's client coordinates.
    static Rect16 SlotRect(int index);
    // True while a popup is on screen.
    static bool PopupShown();

private:
    void Resize();

    Hwnd hwnd_ = kNoWindow;
    const ResourceLibrary* library_ = nullptr;
    int groupCount_ = 0;
    int slotCount_ = 0;
    std::array<FlyoutButton*, kPaletteMaxGroups> groups_{};
    PaletteTool* current_ = nullptr;
    int selectionEnabled_ = 0;
};

void ResetToolPaletteForTests();
