#pragma once
// The panels of the drawing tools: rectangle, rounded rectangle, ellipse,
// polygon, regular polygon, line and curve. They fill no brush record: each
// press in an image makes the current panel write its settings into the
// option record's packed words (ApplySettings), where the drawing tools read
// them. Every write replaces only the panel's own bits.

#include <cstdint>
#include <vector>

#include "paint/tool_panel.h"

// Controls of the drawing panels' templates.
constexpr int kCtlShapeWidthEdit = 1098;
constexpr int kCtlShapeWidthArrows = 1094;
constexpr int kCtlShapeList = 1100;
constexpr int kCtlDrawPresetList = 1131;
constexpr int kCtlBlendSlider = 1132;
constexpr int kCtlLineSpacingEdit = 1188;
constexpr int kCtlLineSpacingArrows = 1189;
constexpr int kCtlModeFillOnly = 1415;
constexpr int kCtlModeFillOutline = 1416;
constexpr int kCtlModeOutlineOnly = 1417;
constexpr int kCtlFirstSides = 1550;  // 3 sides; 1557 is 10
constexpr int kCtlDrawToggle = 1560;

// Line widths in pixels, the line pattern's spacing and the regular polygon's sides.
constexpr int kMinLineWidth = 1;
constexpr int kMaxLineWidth = 40;
constexpr int kMaxLineSpacing = 500;
constexpr int kMinSides = 3;
constexpr int kMaxSides = 10;

// Name lists of the preset combos.
constexpr std::uint32_t kStringRectanglePresets = 20110;
constexpr std::uint32_t kStringLinePresets = 20077;

// Fill and outline flags per entry, shown by three mode buttons: fill alone
// presses the first, both the second, outline alone the third.
class CFilledShapeToolPanel : public CToolPanel {
public:
    CFilledShapeToolPanel(int entries, ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                          ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                          const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    int GetFill() const { return fill_[static_cast<std::size_t>(current_)]; }
    void SetFill(int fill);
    int GetOutline() const { return outline_[static_cast<std::size_t>(current_)]; }
    void SetOutline(int outline);
    int CurrentEntry() const { return current_; }

    // The main frame's mode commands.
    int GetFirstShapeFlag() const override { return GetFill(); }
    int GetSecondShapeFlag() const override { return GetOutline(); }
    void SetFirstShapeFlag(int flag) override { SetFill(flag); }
    void SetSecondShapeFlag(int flag) override { SetOutline(flag); }

protected:
    // Presses the mode button of the current entry's flags (while active).
    void ShowMode();
    void SetCurrentEntry(int entry);
    int EntryCount() const { return static_cast<int>(fill_.size()); }
    void SetEntryFlags(int entry, int fill, int outline);

private:
    std::vector<int> fill_;
    std::vector<int> outline_;
    int current_ = 0;
};

// RoundRect, Polygon and Ellipse: one entry with a line width.
class CShapeToolPanel : public CFilledShapeToolPanel {
public:
    CShapeToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                    ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                    const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void Deactivate() override;
    void ApplySettings() override;
    void LoadSettings() override;
    void SaveSettings() override;
    // The width as kept (a typed width stays unclamped until applied).
    int GetLineWidth() const { return width_; }

protected:
    // The width from the edit, clamped to 1..40 and written back when clamped.
    int ReadClampedWidth();
    virtual void ParseSettings();
    virtual std::string FormatSettings() const;
    int width_ = 2;
};

// RegPoly: the shape's settings and the number of sides.
class CRegPolyToolPanel : public CShapeToolPanel {
public:
    CRegPolyToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                      ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                      const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void ApplySettings() override;
    int GetSides() const override { return sides_; }
    // Numbers outside 3..10 are ignored.
    void SetSides(int sides) override;

private:
    void ParseSettings() override;
    std::string FormatSettings() const override;
    void ShowSides();
    int sides_ = kMinSides;
};

// Rectangle: five presets, each with fill and outline, blend value and width.
class CRectangleToolPanel : public CFilledShapeToolPanel {
public:
    CRectangleToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                        ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                        const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void Deactivate() override;
    void ApplySettings() override;
    void LoadSettings() override;
    void SaveSettings() override;
    // The preset list's choice: keep 0 reads the controls into the old preset first.
    void SelectPreset(void* window, int keep) override;
    int GetPresetWidth(int preset) const { return width_.at(static_cast<std::size_t>(preset)); }
    int GetPresetBlend(int preset) const { return blend_.at(static_cast<std::size_t>(preset)); }

private:
    void ReadPreset();
    void ParseSettings();
    std::vector<int> blend_;
    std::vector<int> width_;
};

// Line: two presets (solid and pattern) and the toggle shared by both.
class CLineToolPanel : public CToolPanel {
public:
    CLineToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                   ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                   const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void Deactivate() override;
    void ApplySettings() override;
    void LoadSettings() override;
    void SaveSettings() override;
    void SelectPreset(void* window, int keep) override;
    // The toggle button.
    int GetFlag() const override { return toggle_; }
    void SetFlag(int flag) override;
    int GetCurrentPreset() const { return preset_; }
    int GetPresetShape(int preset) const { return shape_.at(static_cast<std::size_t>(preset)); }
    int GetPresetWidth(int preset) const { return width_.at(static_cast<std::size_t>(preset)); }
    int GetPresetSpacing(int preset) const { return spacing_.at(static_cast<std::size_t>(preset)); }

private:
    void ReadPreset();
    void ParseSettings();
    int preset_ = 0;
    int toggle_ = 0;
    std::vector<int> shape_;
    std::vector<int> width_;
    std::vector<int> spacing_;
};

// Curve: pen shape, width and the toggle.
class CCurveToolPanel : public CToolPanel {
public:
    CCurveToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                    ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                    const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void Deactivate() override;
    void ApplySettings() override;
    void LoadSettings() override;
    void SaveSettings() override;
    int GetFlag() const override { return toggle_; }
    void SetFlag(int flag) override;
    int GetShape() const { return shape_; }
    int GetLineWidth() const { return width_; }

private:
    void ReadControls(bool writeBack);
    void ParseSettings();
    int shape_ = 0;
    int width_ = 2;
    int toggle_ = 0;
};
