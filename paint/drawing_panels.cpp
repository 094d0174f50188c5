#include "paint/drawing_panels.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/option_record.h"

namespace {

// Where each shape's ten bits start in the shape word, by tool kind.
constexpr std::int16_t kKindRoundRect = 80;
constexpr std::int16_t kKindPolygon = 82;
constexpr int kRoundRectShift = 0;
constexpr int kEllipseShift = 10;
constexpr int kPolygonShift = 20;
// Inside a shape's ten bits (and the regular polygon's word).
constexpr int kWidthBits = 0xFF;
constexpr int kFillBit = 8;
constexpr int kOutlineBit = 9;
constexpr int kSidesShift = 10;
constexpr std::uint32_t kSidesMask = 0xF;
// The line word.
constexpr int kShapeShift = 8;
constexpr std::uint32_t kShapeMask = 0x7;
constexpr int kToggleBit = 11;
constexpr int kSecondPresetBit = 12;
// The rectangle's part of the curve and rectangle word.
constexpr int kRectWidthShift = 12;
constexpr int kRectFillBit = 20;
constexpr int kRectOutlineBit = 21;
constexpr int kRectPresetShift = 22;
constexpr std::uint32_t kRectPresetMask = 0x7;
// The rectangle's presets 1..3 blend; the line's preset 1 is the pattern line.
constexpr int kFirstBlendPreset = 1;
constexpr int kLastBlendPreset = 3;
constexpr int kPatternLinePreset = 1;
constexpr int kMinBlend = 1;
constexpr int kMaxBlend = 99;
// Characters the width and spacing edits take.
constexpr int kWidthChars = 2;
constexpr int kSpacingChars = 3;
constexpr int kPenShapes = 7;

std::uint32_t Bit(int on, int bit) { return on ? (1u << bit) : 0u; }

// A stored pen shape outside the list's seven entries would leave the list
// without a choice: it becomes the first.
int PenShapeEntry(int stored) { return stored >= 0 && stored < kPenShapes ? stored : 0; }

int ShapeShiftOf(std::int16_t kind)
{
    return kind == kKindRoundRect ? kRoundRectShift : kind == kKindPolygon ? kPolygonShift : kEllipseShift;
}

}  // namespace

// ---- fill and outline ----

CFilledShapeToolPanel::CFilledShapeToolPanel(int entries, ToolPanelClass panelClass, std::int16_t kind,
                                             std::uint32_t presetNames, ToolPanelTemplates templates, int brushRecord,
                                             std::uint32_t commandId, std::int16_t bitmap, const char* profileKey,
                                             const char* defaultText, std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey, defaultText,
                 helpId, host),
      fill_(static_cast<std::size_t>(std::max(entries, 1)), 1),
      outline_(static_cast<std::size_t>(std::max(entries, 1)), 0)
{
}

void CFilledShapeToolPanel::SetFill(int fill)
{
    fill_[static_cast<std::size_t>(current_)] = fill ? 1 : 0;
    ShowMode();
}

void CFilledShapeToolPanel::SetOutline(int outline)
{
    outline_[static_cast<std::size_t>(current_)] = outline ? 1 : 0;
    ShowMode();
}

void CFilledShapeToolPanel::SetCurrentEntry(int entry)
{
    if (entry >= 0 && entry < EntryCount())
        current_ = entry;
}

void CFilledShapeToolPanel::SetEntryFlags(int entry, int fill, int outline)
{
    if (entry < 0 || entry >= EntryCount())
        return;
    fill_[static_cast<std::size_t>(entry)] = fill ? 1 : 0;
    outline_[static_cast<std::size_t>(entry)] = outline ? 1 : 0;
}

void CFilledShapeToolPanel::ShowMode()
{
    const int fill = GetFill(), outline = GetOutline();
    ShowButton(kCtlModeFillOnly, fill && !outline);
    ShowButton(kCtlModeFillOutline, fill && outline);
    ShowButton(kCtlModeOutlineOnly, !fill && outline);
}

// ---- rounded rectangle, polygon, ellipse ----

CShapeToolPanel::CShapeToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                                 ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                                 std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                 std::uint32_t helpId, ToolPanelHost* host)
    : CFilledShapeToolPanel(1, panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey,
                            defaultText, helpId, host)
{
    CShapeToolPanel::ParseSettings();
}

void CShapeToolPanel::ParseSettings()
{
    SetEntryFlags(0, SettingsNumber(0, 0, 1), SettingsNumber(0, 1, 0));
    width_ = SettingsNumber(0, 2, 2);
}

std::string CShapeToolPanel::FormatSettings() const
{
    return std::to_string(GetFill()) + ' ' + std::to_string(GetOutline()) + ' ' + std::to_string(width_);
}

void CShapeToolPanel::Activate()
{
    CToolPanel::Activate();
    if (ToolPanelHost* h = host()) {
        h->BarLimitText(kCtlShapeWidthEdit, kWidthChars);
        h->BarDigitsOnly(kCtlShapeWidthEdit);
    }
    ShowEditNumber(kCtlShapeWidthArrows, kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_);
    ShowMode();
}

void CShapeToolPanel::Deactivate()
{
    CToolPanel::Deactivate();
    // Kept as typed: the width is clamped when it is applied.
    width_ = ReadEditNumber(kCtlShapeWidthEdit, width_);
}

int CShapeToolPanel::ReadClampedWidth()
{
    if (IsActive())
        width_ = ReadEditNumber(kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_, true);
    width_ = std::clamp(width_, kMinLineWidth, kMaxLineWidth);
    return width_;
}

void CShapeToolPanel::ApplySettings()
{
    const int width = ReadClampedWidth();
    OptionRecord* o = OptionsGet();
    const int shift = ShapeShiftOf(GetToolKind());
    const auto shape = static_cast<std::uint32_t>(width) | Bit(GetFill(), kFillBit) | Bit(GetOutline(), kOutlineBit);
    o->shapeOptions = PanelPutBits(o->shapeOptions, shift, 0x3FF, shape);
}

void CShapeToolPanel::LoadSettings()
{
    LoadSettingsThen([&] { ParseSettings(); });
}

void CShapeToolPanel::SaveSettings()
{
    SaveSettingsAfter([&] { SetSettingsValue(0, FormatSettings()); });
}

// ---- regular polygon ----

CRegPolyToolPanel::CRegPolyToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                                     ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                                     std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                     std::uint32_t helpId, ToolPanelHost* host)
    : CShapeToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey,
                      defaultText, helpId, host)
{
    CRegPolyToolPanel::ParseSettings();
}

void CRegPolyToolPanel::ParseSettings()
{
    CShapeToolPanel::ParseSettings();
    sides_ = kMinSides;
    SetSides(SettingsNumber(0, 3, kMinSides));
}

std::string CRegPolyToolPanel::FormatSettings() const
{
    return CShapeToolPanel::FormatSettings() + ' ' + std::to_string(sides_);
}

void CRegPolyToolPanel::SetSides(int sides)
{
    if (sides < kMinSides || sides > kMaxSides)
        return;
    sides_ = sides;
    ShowSides();
}

void CRegPolyToolPanel::ShowSides()
{
    for (int n = kMinSides; n <= kMaxSides; ++n)
        ShowButton(kCtlFirstSides + n - kMinSides, n == sides_ ? 1 : 0);
}

void CRegPolyToolPanel::Activate()
{
    CShapeToolPanel::Activate();
    ShowSides();
}

void CRegPolyToolPanel::ApplySettings()
{
    const int width = ReadClampedWidth();
    OptionRecord* o = OptionsGet();
    const auto word = static_cast<std::uint32_t>(width) | Bit(GetFill(), kFillBit) | Bit(GetOutline(), kOutlineBit) |
                      (static_cast<std::uint32_t>(sides_) & kSidesMask) << kSidesShift;
    o->regPolyOptions = PanelPutBits(o->regPolyOptions, 0, 0x3FFF, word);
}

// ---- rectangle ----

namespace {

// The presets of a default text: its lines ended by a line feed.
int PresetLines(const char* text)
{
    return text ? static_cast<int>(std::count(text, text + std::char_traits<char>::length(text), '\n')) : 0;
}

}  // namespace

CRectangleToolPanel::CRectangleToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                                         ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                                         std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                         std::uint32_t helpId, ToolPanelHost* host)
    // The flags get one entry per preset line of the default text, so every
    // stored preset has its slot whatever the name list holds.
    : CFilledShapeToolPanel(PresetLines(defaultText), panelClass, kind, presetNames, templates, brushRecord,
                            commandId, bitmap, profileKey, defaultText, helpId, host)
{
    ParseSettings();
}

void CRectangleToolPanel::ParseSettings()
{
    const int count = std::min(PresetCount(), EntryCount());
    blend_.assign(static_cast<std::size_t>(count), 50);
    width_.assign(static_cast<std::size_t>(count), 2);
    for (int p = 0; p < count; ++p) {
        SetEntryFlags(p, SettingsNumber(p, 0, 0), SettingsNumber(p, 1, 1));
        blend_[static_cast<std::size_t>(p)] = std::clamp(SettingsNumber(p, 2, 50), kMinBlend, kMaxBlend);
        width_[static_cast<std::size_t>(p)] = SettingsNumber(p, 3, 2);
    }
}

void CRectangleToolPanel::Activate()
{
    CToolPanel::Activate();
    ToolPanelHost* h = host();
    if (!h)
        return;
    (void)FillComboFromText(kStringRectanglePresets, kCtlDrawPresetList, CurrentEntry());
    h->BarLimitText(kCtlShapeWidthEdit, kWidthChars);
    h->BarDigitsOnly(kCtlShapeWidthEdit);
    h->BarSetRange(kCtlBlendSlider, kMinBlend, kMaxBlend);
    SelectPreset(nullptr, 1);
}

void CRectangleToolPanel::SelectPreset(void*, int keep)
{
    ToolPanelHost* h = host();
    if (!h || !IsActive())
        return;
    if (!keep)
        ReadPreset();
    const int chosen = h->BarGetSelection(kCtlDrawPresetList);
    if (chosen >= 0 && chosen < static_cast<int>(width_.size()))
        SetCurrentEntry(chosen);
    const auto p = static_cast<std::size_t>(CurrentEntry());
    ShowEditNumber(kCtlShapeWidthArrows, kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_[p]);
    const int preset = CurrentEntry();
    h->BarEnable(kCtlBlendSlider, preset >= kFirstBlendPreset && preset <= kLastBlendPreset);
    // The chosen preset's mode and blend value show at once, so what the
    // controls show is always the preset that the next read stores into.
    h->BarSetPos(kCtlBlendSlider, blend_[p]);
    ShowMode();
}

void CRectangleToolPanel::ReadPreset()
{
    ToolPanelHost* h = host();
    if (!h || !IsActive())
        return;
    const auto p = static_cast<std::size_t>(CurrentEntry());
    width_[p] = ReadEditNumber(kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_[p], true);
    blend_[p] = ReadSlider(kCtlBlendSlider, kMinBlend, kMaxBlend, blend_[p]);
}

void CRectangleToolPanel::Deactivate()
{
    ReadPreset();
    CToolPanel::Deactivate();
}

void CRectangleToolPanel::ApplySettings()
{
    ReadPreset();
    const auto p = static_cast<std::size_t>(CurrentEntry());
    const int width = std::clamp(width_[p], kMinLineWidth, kMaxLineWidth);
    OptionRecord* o = OptionsGet();
    const auto rect = static_cast<std::uint32_t>(width) | Bit(GetFill(), kRectFillBit - kRectWidthShift) |
                      Bit(GetOutline(), kRectOutlineBit - kRectWidthShift) |
                      (static_cast<std::uint32_t>(CurrentEntry()) & kRectPresetMask)
                          << (kRectPresetShift - kRectWidthShift);
    o->curveRectOptions = PanelPutBits(o->curveRectOptions, kRectWidthShift, 0x1FFF, rect);
    o->fillBlend = static_cast<std::uint8_t>(blend_[p]);
}

void CRectangleToolPanel::LoadSettings()
{
    LoadSettingsThen([&] { ParseSettings(); });
}

void CRectangleToolPanel::SaveSettings()
{
    SaveSettingsAfter([&] {
        const int current = CurrentEntry();
        for (int p = 0; p < static_cast<int>(width_.size()); ++p) {
            SetCurrentEntry(p);
            const auto i = static_cast<std::size_t>(p);
            SetSettingsNumbers(p, {GetFill(), GetOutline(), blend_[i], width_[i]});
        }
        SetCurrentEntry(current);
    });
}

// ---- line ----

CLineToolPanel::CLineToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                               ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                               std::int16_t bitmap, const char* profileKey, const char* defaultText,
                               std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey, defaultText,
                 helpId, host)
{
    ParseSettings();
}

void CLineToolPanel::ParseSettings()
{
    const auto count = static_cast<std::size_t>(PresetCount());
    shape_.assign(count, 0);
    width_.assign(count, 2);
    spacing_.assign(count, 10);
    // One toggle for both presets: the last one loaded wins.
    for (int p = 0; p < PresetCount(); ++p) {
        toggle_ = SettingsNumber(p, 0, 0) ? 1 : 0;
        shape_[static_cast<std::size_t>(p)] = PenShapeEntry(SettingsNumber(p, 1, 0));
        width_[static_cast<std::size_t>(p)] = SettingsNumber(p, 2, 2);
        spacing_[static_cast<std::size_t>(p)] = SettingsNumber(p, 3, 10);
    }
    preset_ = std::min(preset_, PresetCount() - 1);
}

void CLineToolPanel::SetFlag(int flag)
{
    toggle_ = flag ? 1 : 0;
    ShowButton(kCtlDrawToggle, toggle_);
}

void CLineToolPanel::Activate()
{
    CToolPanel::Activate();
    ToolPanelHost* h = host();
    if (!h)
        return;
    (void)FillComboFromText(kStringLinePresets, kCtlDrawPresetList, preset_);
    h->BarFillShapeList(kCtlShapeList, shape_[static_cast<std::size_t>(preset_)]);
    h->BarLimitText(kCtlShapeWidthEdit, kWidthChars);
    h->BarDigitsOnly(kCtlShapeWidthEdit);
    h->BarLimitText(kCtlLineSpacingEdit, kSpacingChars);
    h->BarDigitsOnly(kCtlLineSpacingEdit);
    h->BarSetButtonState(kCtlDrawToggle, toggle_);
    SelectPreset(nullptr, 1);
}

void CLineToolPanel::SelectPreset(void*, int keep)
{
    ToolPanelHost* h = host();
    if (!h || !IsActive())
        return;
    if (!keep)
        ReadPreset();
    const int chosen = h->BarGetSelection(kCtlDrawPresetList);
    if (chosen >= 0 && chosen < PresetCount())
        preset_ = chosen;
    const auto p = static_cast<std::size_t>(preset_);
    h->BarSetSelection(kCtlShapeList, shape_[p]);
    ShowEditNumber(kCtlShapeWidthArrows, kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_[p]);
    const bool pattern = preset_ == kPatternLinePreset;
    if (pattern)
        ShowEditNumber(kCtlLineSpacingArrows, kCtlLineSpacingEdit, 0, kMaxLineSpacing, spacing_[p]);
    h->BarEnable(kCtlLineSpacingArrows, pattern);
    h->BarEnable(kCtlLineSpacingEdit, pattern);
}

void CLineToolPanel::ReadPreset()
{
    ToolPanelHost* h = host();
    if (!h || !IsActive())
        return;
    const auto p = static_cast<std::size_t>(preset_);
    shape_[p] = ReadListChoice(kCtlShapeList, shape_[p]);
    width_[p] = ReadEditNumber(kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_[p], true);
    spacing_[p] = ReadEditNumber(kCtlLineSpacingEdit, 0, kMaxLineSpacing, spacing_[p], true);
}

void CLineToolPanel::Deactivate()
{
    ReadPreset();
    CToolPanel::Deactivate();
}

void CLineToolPanel::ApplySettings()
{
    ReadPreset();
    const auto p = static_cast<std::size_t>(preset_);
    OptionRecord* o = OptionsGet();
    const auto word = static_cast<std::uint32_t>(std::clamp(width_[p], kMinLineWidth, kMaxLineWidth)) |
                      (static_cast<std::uint32_t>(shape_[p]) & kShapeMask) << kShapeShift | Bit(toggle_, kToggleBit) |
                      Bit(preset_ == kPatternLinePreset, kSecondPresetBit);
    o->lineOptions = PanelPutBits(o->lineOptions, 0, 0x1FFF, word);
    o->lineSpacing = static_cast<std::uint16_t>(std::clamp(spacing_[p], 0, kMaxLineSpacing));
}

void CLineToolPanel::LoadSettings()
{
    LoadSettingsThen([&] { ParseSettings(); });
}

void CLineToolPanel::SaveSettings()
{
    SaveSettingsAfter([&] {
        for (int p = 0; p < PresetCount(); ++p) {
            const auto i = static_cast<std::size_t>(p);
            SetSettingsNumbers(p, {toggle_, shape_[i], width_[i], spacing_[i]});
        }
    });
}

// ---- curve ----

CCurveToolPanel::CCurveToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                                 ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                                 std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                 std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey, defaultText,
                 helpId, host)
{
    ParseSettings();
}

void CCurveToolPanel::ParseSettings()
{
    shape_ = PenShapeEntry(SettingsNumber(0, 0, 0));
    width_ = SettingsNumber(0, 1, 2);
    toggle_ = SettingsNumber(0, 2, 0) ? 1 : 0;
}

void CCurveToolPanel::SetFlag(int flag)
{
    toggle_ = flag ? 1 : 0;
    ShowButton(kCtlDrawToggle, toggle_);
}

void CCurveToolPanel::Activate()
{
    CToolPanel::Activate();
    ToolPanelHost* h = host();
    if (!h)
        return;
    h->BarFillShapeList(kCtlShapeList, shape_);
    h->BarLimitText(kCtlShapeWidthEdit, kWidthChars);
    h->BarDigitsOnly(kCtlShapeWidthEdit);
    h->BarSetButtonState(kCtlDrawToggle, toggle_);
    ShowEditNumber(kCtlShapeWidthArrows, kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_);
}

void CCurveToolPanel::ReadControls(bool writeBack)
{
    if (!host() || !IsActive())
        return;
    shape_ = ReadListChoice(kCtlShapeList, shape_);
    width_ = ReadEditNumber(kCtlShapeWidthEdit, kMinLineWidth, kMaxLineWidth, width_, writeBack);
}

void CCurveToolPanel::Deactivate()
{
    ReadControls(false);
    CToolPanel::Deactivate();
}

void CCurveToolPanel::ApplySettings()
{
    ReadControls(true);
    OptionRecord* o = OptionsGet();
    const auto word = static_cast<std::uint32_t>(std::clamp(width_, kMinLineWidth, kMaxLineWidth)) |
                      (static_cast<std::uint32_t>(shape_) & kShapeMask) << kShapeShift | Bit(toggle_, kToggleBit);
    o->curveRectOptions = PanelPutBits(o->curveRectOptions, 0, 0xFFF, word);
}

void CCurveToolPanel::LoadSettings()
{
    LoadSettingsThen([&] { ParseSettings(); });
}

void CCurveToolPanel::SaveSettings()
{
    SaveSettingsAfter([&] { SetSettingsNumbers(0, {shape_, width_, toggle_}); });
}
