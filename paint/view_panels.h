#pragma once
// The settings panels of the tools that do not paint: the selection tools
// (whose flag and mode live in the application services and whose magic
// wand keeps a colour tolerance), the colour dropper (its sample size), the
// zoom tool (a list of zoom levels that follows the current view) and the two
// view-navigation tools (their scroll buttons are the template's).

#include <cstdint>

#include "paint/tool_panel.h"

constexpr int kCtlSelectionFlag = 1122;
constexpr int kCtlSelectionModeOne = 1124;
constexpr int kCtlSelectionModeTwo = 1126;
constexpr int kCtlDropperSizeList = 1125;
constexpr int kCtlZoomLevelList = 1104;
// The command update that refreshes the selection buttons.
constexpr std::uint32_t kSelectionUpdateId = 32999;

class CSelectToolPanel : public CToolPanel {
public:
    CSelectToolPanel(std::int16_t kind, ToolPanelTemplates templates, std::uint32_t commandId, std::int16_t bitmap,
                     const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);
    void Activate() override;
    void Deactivate() override;
    // With 32999: the buttons show the services' selection flag and mode.
    void UpdateCommandUI(std::uint32_t id, CmdUI* ui) override;
    // The magic wand's colour tolerance, 0..255.
    int Tolerance() const { return SettingsNumber(0, 0, 0); }
    // At a press in an image: the services' selection flag becomes the
    // tool's smoothing flag, and the wand's tolerance (the slider's, when
    // the bar shows it) all six tolerances of the wand. Each only when it
    // changed since this panel last gave it, so that what the options
    // dialog set in between is not undone by a control nobody touched.
    void ApplySettings() override;

private:
    void ShowSelectionState(Hwnd bar) const;
    int appliedFlag_ = -1;
    int appliedTolerance_ = -1;
};

class CDropperToolPanel : public CToolPanel {
public:
    CDropperToolPanel(std::int16_t kind, ToolPanelTemplates templates, std::uint32_t commandId, std::int16_t bitmap,
                      const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);
    void Activate() override;
    void Deactivate() override;
    // The entry of the sample-size list shown when the panel is next shown.
    int SampleEntry() const { return SettingsNumber(0, 0, 0); }
};

class CZoomToolPanel : public CToolPanel {
public:
    CZoomToolPanel(std::int16_t kind, ToolPanelTemplates templates, std::uint32_t commandId, std::int16_t bitmap,
                   std::uint32_t helpId, ToolPanelHost* host);
    void Activate() override;
    void Deactivate() override;
    // With 1104: the list selects the current view's zoom level (no entry
    // for a ratio without one); without a view the selection is cleared.
    void UpdateCommandUI(std::uint32_t id, CmdUI* ui) override;
    int CurrentEntry() const { return entry_; }

private:
    int entry_ = -1;
    int lastNum_ = 0;
    int lastDen_ = 0;
};
