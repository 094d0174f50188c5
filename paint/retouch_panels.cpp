/*
 * Moves tip settings between the option bar's controls, a stored line of numbers and the brush of
 * a stroke. The base panel handles shape and size, and calls a hook of the derived panel for its
 * extra sliders on showing, reading back and filling a brush. Activation shows the stored numbers,
 * deactivation stores what the controls hold, and a stroke takes the live controls where they
 * exist, so a change counts before it is stored. The colour eraser also copies its tolerance into
 * the shared option record.
 */
#include "paint/retouch_panels.h"

#include <algorithm>
#include <string>

#include "core/option_record.h"
#include "paint/brush_panel.h"
#include "paint/brush_params.h"
#include "paint/paint_inks.h"
#include "platform/dialog_box.h"

namespace {

constexpr std::uint32_t kCmdContrastBrush = 33006;
constexpr int kToleranceMax = 255;
constexpr std::int16_t kContrastBlend = 5;
constexpr std::int16_t kContrastSpacing = 20;
constexpr std::int16_t kHardTip = 10;

// Without the slider the caller's stored value stands in, so reading back then changes nothing.
int SliderOr(Hwnd bar, int id, int fallback)
{
    RangeControl slider(bar, id);
    return slider.Exists() ? slider.GetPos() : fallback;
}

}  // namespace

CTipToolPanel::CTipToolPanel(ToolPanelClass panelClass, std::int16_t kind, ToolPanelTemplates templates,
                             int brushRecord, std::uint32_t commandId, std::int16_t bitmap, const char* profileKey,
                             const char* defaultText, std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, 0, templates, brushRecord, commandId, bitmap, profileKey, defaultText, helpId, host)
{
}

// Gives a window only while this panel is active, so a hidden panel does not read controls that
// belong to another one.
Hwnd CTipToolPanel::Bar() const { return IsActive() && host() ? host()->OptionBarPanel() : kNoWindow; }

void CTipToolPanel::SetValue(int n, int value)
{
    // The value keeps as many numbers as the default text has.
    const auto fields = static_cast<int>(std::count(GetDefaultText().begin(), GetDefaultText().end(), ' ')) + 1;
    // The whole line is rebuilt with one number replaced: with three fields, setting number 1 of
    // "3 20 100" to 35 gives "3 35 100". A number missing from the stored text is written as 0,
    // and an n past the last field changes none of them.
    std::string text;
    for (int i = 0; i < fields; ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(i == n ? value : SettingsNumber(0, i, 0));
    }
    SetSettingsValue(0, std::move(text));
}

void CTipToolPanel::Activate()
{
    // The base class goes first, because Bar() answers only for an active panel.
    CToolPanel::Activate();
    const Hwnd bar = Bar();
    if (bar == kNoWindow)
        return;
    PanelFillShapeList(bar, ShapeEntry());
    LimitDlgItemText(bar, kCtlPanelSizeEdit, 2);
    (void)SetDlgItemDigitsOnly(bar, kCtlPanelSizeEdit);
    UpDownControl arrows(bar, kCtlPanelSizeArrows);
    arrows.SetRange(kPanelSizeMin, kPanelSizeMax);
    arrows.SetPos(Size());
    SetDlgItemInt(bar, kCtlPanelSizeEdit, Size());
    ShowOwnControls(bar);
}

void CTipToolPanel::Deactivate()
{
    // The controls are read while they still hold what the user set; a
    // size out of range is kept clamped but the edit is left as typed.
    if (const Hwnd bar = Bar(); bar != kNoWindow) {
        ComboBoxControl shapes(bar, kCtlPanelShapeList);
        // With no list or no selection the entry is -1, and the stored shape is kept.
        if (const int entry = shapes.Exists() ? shapes.GetCurSel() : -1; entry >= 0)
            SetValue(0, entry);
        SetValue(1, PanelReadSize(bar, Size(), false));
        ReadOwnControls(bar);
    }
    // Comes last, since Bar() and the sliders are needed by the reads above.
    CToolPanel::Deactivate();
}

void CTipToolPanel::FillBrushParams(BrushParams& b)
{
    const Hwnd bar = Bar();
    b.shape = PanelSelectedShape(bar, ShapeEntry());
    const int size = PanelReadSize(bar, Size(), true);
    // The shape must be known by now, as the tip's width and height are worked out from it and the
    // one size.
    PanelTipSize(b.shape, size, b.width, b.height);
    // Runs after the tip is set, so a derived panel may override what stands in the brush.
    FillOwnSettings(b);
}

// ---- clone ----

void CCloneToolPanel::FillOwnSettings(BrushParams& b)
{
    b.softness = kHardTip;
    b.opacity = 255;
    b.strength = 255;
}

// ---- retouch ----

void CRetouchToolPanel::ShowOwnControls(Hwnd)
{
    ShowSlider(kCtlPanelStrength, kPanelStrengthMin, kPanelStrengthMax, Strength());
}

// Number 2 is the first after shape and size; the default text needs at least three numbers for it
// to be kept.
void CRetouchToolPanel::ReadOwnControls(Hwnd bar) { SetValue(2, SliderOr(bar, kCtlPanelStrength, Strength())); }

void CRetouchToolPanel::FillOwnSettings(BrushParams& b)
{
    const int strength = SliderOr(Bar(), kCtlPanelStrength, Strength());
    b.opacity = 255;
    b.strength = static_cast<std::int16_t>(strength);
    // The contrast brush shares this class with the other retouch tools and is told apart by its
    // command. For the others, blend mode, flags, softness, spacing and tone are left as the
    // caller set them.
    if (GetCommandId() == kCmdContrastBrush) {
        b.blendMode = kContrastBlend;
        b.flags = kBrushContrastTable;
        b.softness = kHardTip;
        b.spacing = kContrastSpacing;
        // Maps the strength to a signed tone around 50: 25 gives -50, 50 gives 0 and 100 gives
        // 100.
        b.tonePercent = static_cast<std::int16_t>(2 * strength - 100);
    }
}

// ---- whiteout ----

void CWhiteoutToolPanel::ShowOwnControls(Hwnd)
{
    ShowSlider(kCtlPanelOpacity, kPanelOpacityMin, kPanelOpacityMax, Opacity());
    ShowSlider(kCtlPanelStrength, kPanelStrengthMin, kPanelStrengthMax, Strength());
}

void CWhiteoutToolPanel::ReadOwnControls(Hwnd bar)
{
    // The numbers' order must match Opacity() and Strength(), or the two would swap at the next
    // activation.
    SetValue(2, SliderOr(bar, kCtlPanelOpacity, Opacity()));
    SetValue(3, SliderOr(bar, kCtlPanelStrength, Strength()));
}

void CWhiteoutToolPanel::FillOwnSettings(BrushParams& b)
{
    const Hwnd bar = Bar();
    b.opacity = static_cast<std::int16_t>(SliderOr(bar, kCtlPanelOpacity, Opacity()));
    b.strength = static_cast<std::int16_t>(SliderOr(bar, kCtlPanelStrength, Strength()));
    // Replaces the whole mode word, so bits set earlier in the brush do not survive.
    b.modeBits = kModeWhiteout;
}

// ---- colour eraser ----

void CColorEraserToolPanel::ShowOwnControls(Hwnd)
{
    ShowSlider(kCtlPanelTolerance, 0, kToleranceMax, Tolerance());
}

// Goes through ApplySettings so that leaving the panel updates the option record along with the
// stored number.
void CColorEraserToolPanel::ReadOwnControls(Hwnd) { ApplySettings(); }

void CColorEraserToolPanel::ApplySettings()
{
    const Hwnd bar = Bar();
    if (bar != kNoWindow)
        SetValue(2, std::clamp(SliderOr(bar, kCtlPanelTolerance, Tolerance()), 0, kToleranceMax));
    // Clamped again because, with no bar shown, the number comes straight from the stored text.
    const auto tolerance = static_cast<std::uint32_t>(std::clamp(Tolerance(), 0, kToleranceMax));
    OptionRecord* options = OptionsGet();
    const std::uint32_t bits = kColorEraserToleranceMask << kColorEraserToleranceShift;
    // Only the tolerance field is cleared and refilled; the other bits of the word keep their
    // values.
    options->colorEraserOptions = (options->colorEraserOptions & ~bits) | (tolerance << kColorEraserToleranceShift);
}

void CColorEraserToolPanel::FillOwnSettings(BrushParams& b)
{
    b.strength = 100;
    b.opacity = 255;
    // The tolerance is not part of the brush, so it is brought up to date in the option record as
    // the brush is filled.
    ApplySettings();
}
