#pragma once
// The panels of the bucket and fountain fills. Like the drawing panels they
// write the option record (the fill options word and the blend value) when a
// press in an image starts the tool, and again when the panel is left.

#include <cstdint>

#include "paint/tool_panel.h"
#include "platform/resource_table.h"

constexpr int kCtlBucketModeList = 1135;
constexpr int kCtlBucketTolerance = 1142;
constexpr int kCtlFountainTypeList = 1133;
constexpr int kCtlFountainModelList = 1134;
constexpr int kCtlFountainBlend = 1132;

constexpr std::uint32_t kStringBucketModes = rid::str::kBucketModes;
constexpr std::uint32_t kStringFountainTypes = rid::str::kFountainTypes;
constexpr std::uint32_t kStringFountainModels = rid::str::kFountainModels;

class CBucketToolPanel : public CToolPanel {
public:
    CBucketToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                     ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                     const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);
    void Activate() override;
    void Deactivate() override;
    void ApplySettings() override;
    void LoadSettings() override;
    void SaveSettings() override;
    int GetMode() const { return mode_; }
    int GetTolerance() const { return tolerance_; }

private:
    void ParseSettings();
    int mode_ = 0;
    int tolerance_ = 0;
};

class CFountainToolPanel : public CToolPanel {
public:
    CFountainToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                       ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                       const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);
    void Activate() override;
    void Deactivate() override;
    void ApplySettings() override;
    void LoadSettings() override;
    void SaveSettings() override;
    int GetType() const { return type_; }
    int GetBlend() const { return blend_; }
    int GetModel() const { return model_; }
    // Takes the type, colour model and blend value back from the option
    // record (the fountain's options dialog wrote them there), and shows
    // them in the bar while the panel is active.
    void TakeFillOptions();

private:
    void ParseSettings();
    int type_ = 0;
    int blend_ = 50;
    int model_ = 0;
};
