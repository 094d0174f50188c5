#pragma once
// The settings panel of the eleven painting brushes (Pen, Paintbrush,
// Charcoal, Chalk, Pencil, Marker, Crayon, Airbrush, SprayCan, Eraser,
// Smudge). Each brush has named presets; a preset keeps a tip shape, size,
// spacing, opacity and strength, and the brush adds fixed engine settings per
// preset so that the presets of one brush paint differently. While the panel
// is shown its controls in the tool-option bar edit the current preset.

#include <array>
#include <cstdint>

#include "paint/tool_panel.h"

// Controls of the painting panels' templates.
constexpr int kCtlPanelSizeEdit = 1098;
constexpr int kCtlPanelSizeArrows = 1094;
constexpr int kCtlPanelShapeList = 1100;
constexpr int kCtlPanelStrength = 1102;
constexpr int kCtlPanelOpacity = 1103;
constexpr int kCtlPanelTolerance = 1142;
constexpr int kCtlBrushPresetList = 1131;
constexpr int kCtlBrushSpacingEdit = 1188;
constexpr int kCtlBrushSpacingArrows = 1189;

// The tip shape each entry of the brush-shape list carries, by entry index.
constexpr std::array<std::int16_t, 7> kBrushShapeOfEntry{0, 1, 6, 2, 3, 4, 5};

// Ranges the controls keep.
constexpr int kPanelSizeMin = 1;
constexpr int kPanelSizeMax = 40;
constexpr int kBrushSpacingMax = 500;
constexpr int kPanelOpacityMin = 20;
constexpr int kPanelOpacityMax = 255;
constexpr int kPanelStrengthMin = 8;
constexpr int kPanelStrengthMax = 100;
constexpr int kBrushPresetMax = 16;

// The number at the start of a text (blanks first), 0 when there is none.
int PanelLeadingNumber(const std::string& text);
// The tip's width and height for a shape and size: the bars are a tenth as
// thick as they are long (plus one).
void PanelTipSize(int shape, int size, std::int16_t& width, std::int16_t& height);
// The brush-shape list (1100) of the bar filled with its seven entries and
// the entry selected; false when the bar has no such list.
bool PanelFillShapeList(Hwnd bar, int entry);
// The tip shape of the list's selected entry (round when none).
std::int16_t PanelSelectedShape(Hwnd bar, int fallbackEntry);
// Reads the size edit: clamped to 1..40, written back as "%d" when
// `rewrite` and the text was outside the range.
int PanelReadSize(Hwnd bar, int fallback, bool rewrite);

class CBrushToolPanel : public CToolPanel {
public:
    struct Preset {
        int shapeEntry = 0;
        int size = 1;
        int spacing = 0;
        int opacity = 255;
        int strength = 100;
    };

    CBrushToolPanel(std::int16_t kind, std::uint32_t presetNames, ToolPanelTemplates templates, int brushRecord,
                    std::uint32_t commandId, std::int16_t bitmap, const char* profileKey, const char* defaultText,
                    std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void Deactivate() override;
    void FillBrushParams(BrushParams& brush) override;
    void AdjustPaintColour(BrushParams& brush) override;
    // The current preset's opacity and strength, to and from the options
    // dialog's record (clamped to the sliders' ranges on the way back).
    void OptionsToRecord(BrushParams& brush) override;
    void OptionsFromRecord(const BrushParams& brush) override;
    // The preset list's choice becomes current and the controls show it;
    // keep = 0 reads the controls into the preset left first.
    void SelectPreset(void* window, int keep) override;
    // The restore and save buttons act on the current preset only.
    void LoadSettings() override;
    void SaveSettings() override;

    int CurrentPreset() const { return current_; }
    int Presets() const { return count_; }
    Preset PresetValues(int preset) const;
    // Reads the controls into the current preset (nothing without a bar).
    void ReadPreset();

private:
    void ShowPreset();
    void StorePreset(int preset, const Preset& p);
    Hwnd Bar() const;

    int count_ = 0;
    int current_ = 0;
};
