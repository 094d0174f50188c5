/*
 * Moves the settings of two fill tools between the panel's stored numbers, the controls in the bar
 * and the fill fields of the option record. The fields are parsed at construction and after a
 * load, shown by Activate and read back by ApplySettings, which then writes the option record.
 * Deactivate applies first, so edits in the bar reach the record. The fountain can also go the
 * other way and take its fields from the record. The bucket passes its tolerance on to the magic
 * wand as well.
 */
#include "paint/fill_panels.h"

#include <algorithm>
#include <string>

#include "core/option_record.h"
#include "paint/selection_tool_settings.h"

namespace {

// The bucket's fill type, bits 0..3 of the fill options word: the list's
// second entry (pattern) is type 2; its first leaves a whole-area fill
// chosen in the options dialog as it is and turns a pattern fill back into
// a region fill. Bit 4 (colourise) is the options dialog's alone.
constexpr std::uint32_t kBucketBits = 0xF;
constexpr std::uint32_t kBucketPattern = 0x2;
constexpr std::uint32_t kBucketWholeArea = 0x1;
// The fountain's: type 0 sets bit 7 (and clears 8), any other clears both;
// second choice 1 sets bit 10, 2 and above set bit 11.
constexpr int kFountainTypeShift = 7;
constexpr int kFountainModelShift = 10;
constexpr std::uint32_t kTwoBits = 0x3;
constexpr int kMaxTolerance = 255;
constexpr int kMinBlend = 1;
constexpr int kMaxBlend = 99;

}  // namespace

// ---- bucket ----

CBucketToolPanel::CBucketToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                                   ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                                   std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                   std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey, defaultText,
                 helpId, host)
{
    ParseSettings();
}

void CBucketToolPanel::ParseSettings()
{
    // The mode is not range-checked: ApplySettings only asks whether it is 0, so any other number
    // counts as pattern.
    mode_ = SettingsNumber(0, 0, 0);
    tolerance_ = std::clamp(SettingsNumber(0, 1, 0), 0, kMaxTolerance);
}

void CBucketToolPanel::Activate()
{
    CToolPanel::Activate();
    ToolPanelHost* h = host();
    if (!h)
        return;
    (void)FillComboFromText(kStringBucketModes, kCtlBucketModeList, mode_);
    ShowSlider(kCtlBucketTolerance, 0, kMaxTolerance, tolerance_);
}

void CBucketToolPanel::ApplySettings()
{
    // The controls are read only while the panel is active; otherwise the fields go to the record
    // as they stand.
    if (IsActive()) {
        mode_ = ReadListChoice(kCtlBucketModeList, mode_);
        // Without the slider the tolerance stays as it was and the wand's
        // tolerances are left alone.
        const ToolPanelHost* h = host();
        if (h && h->BarHasControl(kCtlBucketTolerance)) {
            tolerance_ = ReadSlider(kCtlBucketTolerance, 0, kMaxTolerance, tolerance_);
            SelWandSetTolerance(kSelKindWand, tolerance_);
        }
    }
    // The region the bucket fills is the magic wand's, with hard edges.
    SelToolSetModeFlag(kSelKindWand, 0);
    OptionRecord* o = OptionsGet();
    // The old type is read before the word changes, since list entry 0 depends on it: type 1 stays
    // 1, while any other becomes 0. With entry 0 a word of 0x12 becomes 0x10, bit 4 lying outside
    // the mask.
    const std::uint32_t type = o->fillOptions & kBucketBits;
    o->fillOptions = PanelPutBits(o->fillOptions, 0, kBucketBits,
                                  mode_ != 0 ? kBucketPattern : type == kBucketWholeArea ? kBucketWholeArea : 0);
}

void CBucketToolPanel::Deactivate()
{
    // Goes before the base class's Deactivate, because ApplySettings reads the controls only while
    // the panel is active.
    ApplySettings();
    CToolPanel::Deactivate();
}

void CBucketToolPanel::LoadSettings()
{
    LoadSettingsThen([&] { ParseSettings(); });
}

void CBucketToolPanel::SaveSettings()
{
    // The order must match the indexes in ParseSettings: 0 the mode, 1 the tolerance.
    SaveSettingsAfter([&] { SetSettingsNumbers(0, {mode_, tolerance_}); });
}

// ---- fountain ----

CFountainToolPanel::CFountainToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                                       ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                                       std::int16_t bitmap, const char* profileKey, const char* defaultText,
                                       std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey, defaultText,
                 helpId, host)
{
    ParseSettings();
}

void CFountainToolPanel::ParseSettings()
{
    type_ = SettingsNumber(0, 0, 0);
    blend_ = std::clamp(SettingsNumber(0, 1, 50), kMinBlend, kMaxBlend);
    model_ = SettingsNumber(0, 2, 0);
}

void CFountainToolPanel::Activate()
{
    CToolPanel::Activate();
    if (!host())
        return;
    (void)FillComboFromText(kStringFountainTypes, kCtlFountainTypeList, type_);
    (void)FillComboFromText(kStringFountainModels, kCtlFountainModelList, model_);
    ShowSlider(kCtlFountainBlend, kMinBlend, kMaxBlend, blend_);
}

void CFountainToolPanel::ApplySettings()
{
    if (IsActive()) {
        type_ = ReadListChoice(kCtlFountainTypeList, type_);
        model_ = ReadListChoice(kCtlFountainModelList, model_);
        blend_ = ReadSlider(kCtlFountainBlend, kMinBlend, kMaxBlend, blend_);
    }
    OptionRecord* o = OptionsGet();
    o->fillOptions = PanelPutBits(o->fillOptions, kFountainTypeShift, kTwoBits, type_ == 0 ? 1u : 0u);
    // Model 1 puts 1 in the two-bit field, 0x400 in the word; 2 or any other number but 0 puts 2
    // there, 0x800.
    o->fillOptions = PanelPutBits(o->fillOptions, kFountainModelShift, kTwoBits,
                                  model_ == 0 ? 0u : model_ == 1 ? 1u : 2u);
    o->fillBlend = static_cast<std::uint8_t>(blend_ & 0xFF);
}

void CFountainToolPanel::TakeFillOptions()
{
    const OptionRecord* o = OptionsGet();
    // Bit 7 alone decides: set gives list entry 0, clear gives entry 1.
    type_ = ((o->fillOptions >> kFountainTypeShift) & 1u) != 0 ? 0 : 1;
    const std::uint32_t model = (o->fillOptions >> kFountainModelShift) & kTwoBits;
    model_ = model == 0 ? 0 : model == 1 ? 1 : 2;
    // The record's value may lie outside the slider's range: 0 becomes 1 and 200 becomes 99.
    blend_ = std::clamp<int>(o->fillBlend, kMinBlend, kMaxBlend);
    // The fields are taken by now, so an inactive panel shows them at its next Activate.
    if (!IsActive() || !host())
        return;
    (void)FillComboFromText(kStringFountainTypes, kCtlFountainTypeList, type_);
    (void)FillComboFromText(kStringFountainModels, kCtlFountainModelList, model_);
    ShowSlider(kCtlFountainBlend, kMinBlend, kMaxBlend, blend_);
}

void CFountainToolPanel::Deactivate()
{
    ApplySettings();
    CToolPanel::Deactivate();
}

void CFountainToolPanel::LoadSettings()
{
    LoadSettingsThen([&] { ParseSettings(); });
}

void CFountainToolPanel::SaveSettings()
{
    // The blend sits between type and model, as ParseSettings reads them; another order would mix
    // up settings already saved.
    SaveSettingsAfter([&] { SetSettingsNumbers(0, {type_, blend_, model_}); });
}
