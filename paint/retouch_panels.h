#pragma once
// The settings panels of the painting tools that keep one fixed set of
// settings: the retouch brushes (contrast, sharpen, smooth, lighten, darken),
// the clone brush, the whiteout and the colour eraser. All show a tip shape
// list and a size; the retouch panel adds a strength, the whiteout an opacity
// and a strength, the colour eraser a colour tolerance, which it also keeps in
// the option record where the colour-eraser inks read it.

#include <cstdint>

#include "paint/tool_panel.h"

class CTipToolPanel : public CToolPanel {
public:
    CTipToolPanel(ToolPanelClass panelClass, std::int16_t kind, ToolPanelTemplates templates, int brushRecord,
                  std::uint32_t commandId, std::int16_t bitmap, const char* profileKey, const char* defaultText,
                  std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void Deactivate() override;
    void FillBrushParams(BrushParams& brush) override;

    int ShapeEntry() const { return SettingsNumber(0, 0, 0); }
    int Size() const { return SettingsNumber(0, 1, 1); }
    // The stored value's number n (the panel's own values follow shape and size).
    int Value(int n) const { return SettingsNumber(0, n, 0); }

protected:
    Hwnd Bar() const;
    void SetValue(int n, int value);
    // The panel's own controls: shown after the tip controls, read back at
    // deactivation, and written into a stroke's brush after its tip.
    virtual void ShowOwnControls(Hwnd /*bar*/) {}
    virtual void ReadOwnControls(Hwnd /*bar*/) {}
    virtual void FillOwnSettings(BrushParams& /*brush*/) {}
};

class CCloneToolPanel : public CTipToolPanel {
public:
    CCloneToolPanel(std::int16_t kind, ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                    std::int16_t bitmap, const char* profileKey, const char* defaultText, std::uint32_t helpId,
                    ToolPanelHost* host)
        : CTipToolPanel(ToolPanelClass::Clone, kind, templates, brushRecord, commandId, bitmap, profileKey,
                        defaultText, helpId, host)
    {
    }

protected:
    void FillOwnSettings(BrushParams& brush) override;
};

class CRetouchToolPanel : public CTipToolPanel {
public:
    CRetouchToolPanel(std::int16_t kind, ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                      std::int16_t bitmap, const char* profileKey, const char* defaultText, std::uint32_t helpId,
                      ToolPanelHost* host)
        : CTipToolPanel(ToolPanelClass::Retouch, kind, templates, brushRecord, commandId, bitmap, profileKey,
                        defaultText, helpId, host)
    {
    }
    int Strength() const { return Value(2); }
    // The strength slider's value, to and from the options dialog's record.
    void OptionsToRecord(BrushParams& brush) override;
    void OptionsFromRecord(const BrushParams& brush) override;

protected:
    void ShowOwnControls(Hwnd bar) override;
    void ReadOwnControls(Hwnd bar) override;
    void FillOwnSettings(BrushParams& brush) override;
};

class CWhiteoutToolPanel : public CTipToolPanel {
public:
    CWhiteoutToolPanel(std::int16_t kind, ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                       std::int16_t bitmap, const char* profileKey, const char* defaultText, std::uint32_t helpId,
                       ToolPanelHost* host)
        : CTipToolPanel(ToolPanelClass::Whiteout, kind, templates, brushRecord, commandId, bitmap, profileKey,
                        defaultText, helpId, host)
    {
    }
    // Kept in this order: opacity before strength.
    int Opacity() const { return Value(2); }
    int Strength() const { return Value(3); }

protected:
    void ShowOwnControls(Hwnd bar) override;
    void ReadOwnControls(Hwnd bar) override;
    void FillOwnSettings(BrushParams& brush) override;
};

class CColorEraserToolPanel : public CTipToolPanel {
public:
    CColorEraserToolPanel(std::int16_t kind, ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                          std::int16_t bitmap, const char* profileKey, const char* defaultText, std::uint32_t helpId,
                          ToolPanelHost* host)
        : CTipToolPanel(ToolPanelClass::ColorEraser, kind, templates, brushRecord, commandId, bitmap, profileKey,
                        defaultText, helpId, host)
    {
    }
    int Tolerance() const { return Value(2); }
    // The tolerance slider's position becomes the tolerance (while shown),
    // and the tolerance goes into the option record's colour-eraser word.
    void ApplySettings();

protected:
    void ShowOwnControls(Hwnd bar) override;
    void ReadOwnControls(Hwnd bar) override;
    void FillOwnSettings(BrushParams& brush) override;
};
