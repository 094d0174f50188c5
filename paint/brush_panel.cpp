/*
 * Carries a brush's settings between three places: the controls of the option bar, the stored
 * numbers of its presets, and the BrushParams record used for painting. The member current_ says
 * which preset the controls stand for; ShowPreset writes that preset's numbers to them and
 * ReadPreset brings them back, so reading has to happen before current_ moves. FillBrushParams
 * reads the controls once more, copies the numbers into the record and then lays the fixed
 * settings of FixedTable over them. Without a bar the controls are left alone and the stored
 * numbers serve instead.
 */
#include "paint/brush_panel.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "paint/brush_params.h"
#include "paint/colour_convert.h"
#include "platform/dialog_box.h"
#include "platform/strings.h"

namespace {

// Fields of the brush record that the per-preset settings set.
enum class Field { Softness, Flags, Pickup, BlendMode, Scatter, Spacing, Opacity, Strength, FadeOut, Floor, PickupMix };
struct Setting {
    Field field;
    // Narrowed to 16 bits by Apply, so a value has to fit the record's field.
    int value;
};
using Settings = std::vector<Setting>;

// What a brush adds to every preset, then to each preset by index; with
// `lastRepeats` the last row also serves every preset after it.
struct BrushFixed {
    std::uint32_t command;
    // Applied first, so a preset's row can replace these values; flags add up instead of being
    // replaced.
    Settings every;
    // Indexed by preset number. A preset past the last row gets only the common settings, unless
    // lastRepeats is set.
    std::vector<Settings> presets;
    bool lastRepeats = false;
};

// These four commands have names because code refers to them by name; the other brushes appear in
// the table by number only.
constexpr std::uint32_t kCmdSmudge = 33011;
constexpr std::uint32_t kCmdCharcoal = 33020;
constexpr std::uint32_t kCmdChalk = 33021;
constexpr std::uint32_t kCmdSprayCan = 33018;

using F = Field;
const std::vector<BrushFixed>& FixedTable()
{
    // Built on the first call and shared from then on. FillBrushParams stops at the first entry
    // with its command, so a second entry for the same command would have no effect.
    static const std::vector<BrushFixed> table = {
        {kCmdSmudge,
         {},
         {{{F::Softness, 10}, {F::Flags, 0x0002}, {F::Pickup, 100}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::Pickup, 100}},
          {{F::Softness, 10}, {F::Flags, 0x0008}, {F::BlendMode, 4}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::Pickup, 100}},
          {{F::BlendMode, 3}, {F::Softness, 5}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::Pickup, 100}, {F::Scatter, 100}}},
         true},
        {33014,
         {},
         {{{F::Flags, 0x0001}, {F::Softness, 5}},
          {{F::Softness, 10}, {F::Spacing, 1}, {F::Opacity, 255}, {F::Strength, 100}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::Scatter, 100}},
          {{F::Softness, 5}, {F::Scatter, 100}, {F::Flags, 0x0201}},
          {{F::Softness, 5}, {F::Scatter, 100}, {F::Flags, 0x0101}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::BlendMode, 2}},
          {{F::Softness, 5}, {F::Flags, 0x0201}},
          {{F::Softness, 4}},
          {{F::Softness, 5}, {F::Flags, 0x0101}},
          {{F::Flags, 0x0001}, {F::Softness, 6}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::Pickup, 30}}}},
        {33019,
         {},
         {{{F::Softness, 10}},
          {{F::Flags, 0x0010}, {F::Softness, 7}},
          {{F::Softness, 10}},
          {{F::Flags, 0x0010}, {F::Softness, 1}},
          {{F::Flags, 0x0010}, {F::Softness, 4}},
          {{F::Softness, 5}, {F::Flags, 0x0001}, {F::FadeOut, 128}}}},
        {33017,
         {{F::Flags, 0x0010}},
         {{{F::Softness, 4}}, {{F::Softness, 9}}, {{F::Softness, 6}}, {{F::Softness, 1}}, {{F::Softness, 8}}}},
        {kCmdCharcoal,
         {{F::Scatter, 10}, {F::Flags, 0x0010}},
         {{{F::Flags, 0x0001}, {F::Softness, 4}},
          {{F::Flags, 0x0002}, {F::Softness, 5}},
          {{F::Flags, 0x0001}, {F::Softness, 6}}}},
        {kCmdChalk,
         {{F::Scatter, 10}, {F::Flags, 0x0010}},
         {{{F::Flags, 0x0001}, {F::Softness, 6}},
          {{F::Flags, 0x0002}, {F::Softness, 4}},
          {{F::Flags, 0x0001}, {F::Softness, 4}, {F::Pickup, 20}}}},
        {33022,
         {{F::BlendMode, 1}, {F::Floor, 33}, {F::Flags, 0x0011}},
         {{{F::Softness, 4}}, {{F::Softness, 6}}, {{F::Softness, 1}}}},
        {33015,
         {},
         {{{F::Flags, 0x0400}, {F::Softness, 3}},
          {{F::BlendMode, 2}, {F::Softness, 2}, {F::Flags, 0x0401}},
          {{F::Flags, 0x0400}, {F::Softness, 7}},
          {{F::BlendMode, 2}, {F::Flags, 0x0400}, {F::Softness, 2}}}},
        {33023,
         {{F::BlendMode, 1}, {F::Flags, 0x0001}, {F::Scatter, 5}, {F::Floor, 90}, {F::PickupMix, 25}},
         {{{F::Pickup, 85}, {F::Softness, 5}},
          {{F::Pickup, 85}, {F::Softness, 3}},
          {{F::Pickup, 85}, {F::Softness, 1}},
          {{F::Pickup, 99}, {F::Softness, 6}},
          {{F::Pickup, 99}, {F::Softness, 5}, {F::PickupMix, 10}}}},
        {33024,
         {{F::BlendMode, 1}, {F::Scatter, 15}, {F::Floor, 90}, {F::Flags, 0x0011}},
         {{{F::Softness, 4}},
          {{F::Softness, 5}},
          {{F::BlendMode, 0}, {F::Softness, 5}, {F::Scatter, 10}, {F::Pickup, 90}},
          {{F::Softness, 1}},
          {{F::Softness, 4}}}},
        {kCmdSprayCan,
         {{F::Flags, 0x0010}},
         {{{F::Flags, 0x0002}, {F::Softness, 5}},
          {{F::Flags, 0x0022}, {F::Softness, 5}},
          {{F::Softness, 10}, {F::Flags, 0x0006}},
          {{F::Softness, 10}, {F::Flags, 0x0806}}}},
    };
    return table;
}

// Runs the settings in order, each replacing its field except Flags, which are or-ed into what the
// record already holds. For the first charcoal preset the common 0x0010 and the row's 0x0001
// therefore give 0x0011, on top of the flags the record came with. A row can add flag bits but not
// clear them.
void Apply(BrushParams& b, const Settings& settings)
{
    for (const Setting& s : settings) {
        const auto v = static_cast<std::int16_t>(s.value);
        switch (s.field) {
        case F::Softness: b.softness = v; break;
        // Uses the full int rather than v, so that the bits are combined unsigned before the cast
        // back to 16 bits.
        case F::Flags: b.flags = static_cast<std::uint16_t>(b.flags | s.value); break;
        case F::Pickup: b.pickup = v; break;
        case F::BlendMode: b.blendMode = v; break;
        case F::Scatter: b.scatter = v; break;
        case F::Spacing: b.spacing = v; break;
        case F::Opacity: b.opacity = v; break;
        case F::Strength: b.strength = v; break;
        case F::FadeOut: b.fadeOut = v; break;
        case F::Floor: b.floorPercent = v; break;
        case F::PickupMix: b.pickupMix = v; break;
        }
    }
}

// The names of a list text: pieces split at line feeds while the first one
// is not at the very start, then the rest as the last name.
std::vector<std::string> ListNames(std::string text)
{
    std::vector<std::string> names;
    // Stopping at a line feed in first position means an empty piece ends the splitting: "A", line
    // feed, line feed, "B" gives "A" and then one name made of a line feed and "B". An empty text
    // still gives one empty name, which is why the constructor tests for that case itself.
    for (auto at = text.find('\n'); at != std::string::npos && at > 0; at = text.find('\n')) {
        names.push_back(text.substr(0, at));
        text.erase(0, at + 1);
    }
    names.push_back(text);
    return names;
}

}  // namespace

int PanelLeadingNumber(const std::string& text)
{
    // Only blanks and tabs are skipped, so a sign or a letter in front of the digits gives 0.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // The cap on each step keeps a long run of digits from overflowing: the value never exceeds
    // 1,000,000 before it is multiplied by ten. The callers clamp to much smaller ranges
    // afterwards.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - '0'), 1'000'000);
    return static_cast<int>(value);
}

void PanelTipSize(int shape, int size, std::int16_t& width, std::int16_t& height)
{
    const auto s = static_cast<std::int16_t>(size);
    // Integer division, so the thin side is at least 1 for a size that is not negative: size 9
    // gives 1, size 25 gives 3, size 40 gives 5.
    const auto thin = static_cast<std::int16_t>(size / 10 + 1);
    width = shape == kBrushShapeVerticalBar ? thin : s;
    height = shape == kBrushShapeHorizontalBar ? thin : s;
}

bool PanelFillShapeList(Hwnd bar, int entry)
{
    ComboBoxControl list(bar, kCtlPanelShapeList);
    if (!list.Exists())
        return false;
    // Emptied first because each activation fills the list again, and entries would otherwise pile
    // up.
    list.ResetContent();
    for (std::int16_t shape : kBrushShapeOfEntry)
        list.AddString("", shape);
    // The argument is a list position, not a shape code; the two differ from entry 2 on, which
    // carries shape 6.
    list.SetCurSel(std::clamp(entry, 0, static_cast<int>(kBrushShapeOfEntry.size()) - 1));
    return true;
}

std::int16_t PanelSelectedShape(Hwnd bar, int fallbackEntry)
{
    ComboBoxControl list(bar, kCtlPanelShapeList);
    const int selected = list.Exists() ? list.GetCurSel() : -1;
    // The shape comes from the number stored with the entry when the list was filled. With no list
    // or no selection, the fallback entry is looked up in the same table, clamped so that a stored
    // number out of range cannot index past its end.
    if (selected >= 0)
        return static_cast<std::int16_t>(list.GetItemData(selected));
    const int entry = std::clamp(fallbackEntry, 0, static_cast<int>(kBrushShapeOfEntry.size()) - 1);
    return kBrushShapeOfEntry[static_cast<std::size_t>(entry)];
}

int PanelReadSize(Hwnd bar, int fallback, bool rewrite)
{
    if (bar == kNoWindow || !HasDlgItem(bar, kCtlPanelSizeEdit))
        return std::clamp(fallback, kPanelSizeMin, kPanelSizeMax);
    const int typed = PanelLeadingNumber(GetDlgItemText(bar, kCtlPanelSizeEdit));
    // An empty edit reads as 0 and becomes 1; 99 becomes 40.
    const int size = std::clamp(typed, kPanelSizeMin, kPanelSizeMax);
    // Compares numbers, not text, so "07" stays as typed while "0" is replaced by "1".
    if (rewrite && size != typed)
        SetDlgItemText(bar, kCtlPanelSizeEdit, std::to_string(size));
    return size;
}

// ---- brush panel ----

CBrushToolPanel::CBrushToolPanel(std::int16_t kind, std::uint32_t presetNames, ToolPanelTemplates templates,
                                 int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                                 const char* profileKey, const char* defaultText, std::uint32_t helpId,
                                 ToolPanelHost* host)
    : CToolPanel(ToolPanelClass::Brush, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey,
                 defaultText, helpId, host)
{
    // As many presets as there are names, at most sixteen, and only those
    // the default text gives values for: a preset without defaults would
    // have no defined settings.
    const std::string names = LoadResString(presetNames);
    const int named = names.empty() ? 0 : static_cast<int>(ListNames(names).size());
    count_ = std::min({named, kBrushPresetMax, PresetCount()});
}

// The other methods test for kNoWindow and leave the controls alone when the panel is not active
// or has no host.
Hwnd CBrushToolPanel::Bar() const { return IsActive() && host() ? host()->OptionBarPanel() : kNoWindow; }

// The positions 0 to 4 are the storage order of the five numbers; StorePreset has to write them in
// the same order.
CBrushToolPanel::Preset CBrushToolPanel::PresetValues(int preset) const
{
    Preset p;
    p.shapeEntry = SettingsNumber(preset, 0, 0);
    p.size = SettingsNumber(preset, 1, 1);
    p.spacing = SettingsNumber(preset, 2, 0);
    p.opacity = SettingsNumber(preset, 3, kPanelOpacityMax);
    p.strength = SettingsNumber(preset, 4, kPanelStrengthMax);
    return p;
}

void CBrushToolPanel::StorePreset(int preset, const Preset& p)
{
    // A preset number outside the stored ones is ignored.
    if (preset >= 0 && preset < PresetCount())
        SetSettingsNumbers(preset, {p.shapeEntry, p.size, p.spacing, p.opacity, p.strength});
}

void CBrushToolPanel::Activate()
{
    CToolPanel::Activate();
    // Asked for after the base class has activated, since Bar gives a window only while the panel
    // is active.
    const Hwnd bar = Bar();
    if (bar == kNoWindow)
        return;
    ComboBoxControl presets(bar, kCtlBrushPresetList);
    if (presets.Exists()) {
        presets.ResetContent();
        const std::string names = LoadResString(GetPresetNames());
        if (!names.empty())
            for (const std::string& name : ListNames(names))
                presets.AddString(name);
        // The list receives every name, even beyond count_; SelectPreset turns down a choice past
        // that limit.
        presets.SetCurSel(current_);
    }
    PanelFillShapeList(bar, PresetValues(current_).shapeEntry);
    // Two digits hold the largest size, 40, and three the largest spacing, 500. Values such as 0,
    // 99 or 999 can still be typed, so the reading code clamps as well.
    LimitDlgItemText(bar, kCtlPanelSizeEdit, 2);
    LimitDlgItemText(bar, kCtlBrushSpacingEdit, 3);
    (void)SetDlgItemDigitsOnly(bar, kCtlPanelSizeEdit);
    (void)SetDlgItemDigitsOnly(bar, kCtlBrushSpacingEdit);
    ShowPreset();
}

void CBrushToolPanel::Deactivate()
{
    // The controls are read while they still hold what the user set.
    ReadPreset();
    CToolPanel::Deactivate();
}

void CBrushToolPanel::SelectPreset(void*, int keep)
{
    const Hwnd bar = Bar();
    if (bar == kNoWindow)
        return;
    // The list already shows the new choice, but current_ still names the preset being left, so
    // the controls are saved under the old number. With keep not 0 their unsaved values are
    // dropped.
    if (keep == 0)
        ReadPreset();
    ComboBoxControl presets(bar, kCtlBrushPresetList);
    const int chosen = presets.Exists() ? presets.GetCurSel() : -1;
    if (chosen >= 0 && chosen < count_)
        current_ = chosen;
    // Runs even when the choice was turned down, which sets the list back to the preset that is
    // still current.
    ShowPreset();
}

void CBrushToolPanel::ShowPreset()
{
    const Hwnd bar = Bar();
    if (bar == kNoWindow)
        return;
    const Preset p = PresetValues(current_);
    ComboBoxControl presets(bar, kCtlBrushPresetList);
    if (presets.Exists())
        presets.SetCurSel(current_);
    ComboBoxControl shapes(bar, kCtlPanelShapeList);
    if (shapes.Exists())
        shapes.SetCurSel(p.shapeEntry);
    UpDownControl size(bar, kCtlPanelSizeArrows);
    // The range goes in before the position, so the position is set against this panel's limits.
    // The number is also written to the edit directly.
    size.SetRange(kPanelSizeMin, kPanelSizeMax);
    size.SetPos(p.size);
    SetDlgItemInt(bar, kCtlPanelSizeEdit, p.size);
    UpDownControl spacing(bar, kCtlBrushSpacingArrows);
    spacing.SetRange(0, kBrushSpacingMax);
    spacing.SetPos(p.spacing);
    SetDlgItemInt(bar, kCtlBrushSpacingEdit, p.spacing);
    if (RangeControl opacity(bar, kCtlPanelOpacity); opacity.Exists()) {
        opacity.SetRange(kPanelOpacityMin, kPanelOpacityMax);
        opacity.SetPos(p.opacity);
    }
    if (RangeControl strength(bar, kCtlPanelStrength); strength.Exists()) {
        strength.SetRange(kPanelStrengthMin, kPanelStrengthMax);
        strength.SetPos(p.strength);
    }
}

void CBrushToolPanel::ReadPreset()
{
    const Hwnd bar = Bar();
    if (bar == kNoWindow)
        return;
    // Starts from the stored numbers so that a control the bar lacks leaves its value unchanged
    // when the preset is stored again.
    Preset p = PresetValues(current_);
    ComboBoxControl shapes(bar, kCtlPanelShapeList);
    if (const int entry = shapes.Exists() ? shapes.GetCurSel() : -1; entry >= 0)
        p.shapeEntry = entry;
    p.size = PanelReadSize(bar, p.size, true);
    if (HasDlgItem(bar, kCtlBrushSpacingEdit)) {
        const int typed = PanelLeadingNumber(GetDlgItemText(bar, kCtlBrushSpacingEdit));
        p.spacing = std::clamp(typed, 0, kBrushSpacingMax);
        if (p.spacing != typed)
            SetDlgItemText(bar, kCtlBrushSpacingEdit, std::to_string(p.spacing));
    }
    if (RangeControl opacity(bar, kCtlPanelOpacity); opacity.Exists())
        p.opacity = opacity.GetPos();
    if (RangeControl strength(bar, kCtlPanelStrength); strength.Exists())
        p.strength = strength.GetPos();
    StorePreset(current_, p);
}

void CBrushToolPanel::LoadSettings() { LoadStoredPreset(current_); }

void CBrushToolPanel::SaveSettings() { SaveStoredPreset(current_); }

void CBrushToolPanel::FillBrushParams(BrushParams& b)
{
    // Picks up edits not yet stored, so painting uses what the controls show at this moment.
    ReadPreset();
    const Preset p = PresetValues(current_);
    b.shape = PanelSelectedShape(Bar(), p.shapeEntry);
    // Clamped here too, because without a bar the stored size has not passed through
    // PanelReadSize.
    PanelTipSize(b.shape, std::clamp(p.size, kPanelSizeMin, kPanelSizeMax), b.width, b.height);
    b.spacing = static_cast<std::int16_t>(std::clamp(p.spacing, 0, kBrushSpacingMax));
    b.opacity = static_cast<std::int16_t>(std::clamp(p.opacity, 0, kPanelOpacityMax));
    b.strength = static_cast<std::int16_t>(std::clamp(p.strength, 0, kPanelOpacityMax));
    for (const BrushFixed& brush : FixedTable()) {
        if (brush.command != GetCommandId())
            continue;
        // Comes after the panel's own numbers, so fixed settings win: the second preset of command
        // 33014 gets spacing 1, opacity 255 and strength 100 whatever the controls say.
        Apply(b, brush.every);
        std::size_t row = static_cast<std::size_t>(current_);
        // Smudge has six rows, so its presets from index 6 on use row 5.
        if (brush.lastRepeats && row >= brush.presets.size())
            row = brush.presets.size() - 1;
        if (row < brush.presets.size())
            Apply(b, brush.presets[row]);
        // Works from the preset's numbers rather than the record's: opacity 128 and strength 100
        // give 12800 / 255 = 50. From the third preset on, opacity and strength stay separate.
        if (brush.command == kCmdSprayCan && current_ <= 1) {
            // The can's plain presets spray at full opacity with the
            // preset's opacity folded into the strength.
            b.strength = static_cast<std::int16_t>(p.opacity * p.strength / 255);
            b.opacity = 255;
        }
        break;
    }
}

void CBrushToolPanel::AdjustPaintColour(BrushParams& b)
{
    if (GetCommandId() != kCmdCharcoal && GetCommandId() != kCmdChalk)
        return;
    // Bitmap and indexed images keep the chosen colour as it is. With no current image the
    // adjustment still goes ahead.
    if (const ImageRecord* image = GetCurrentImage();
        image && (image->imageType == kImageTypeBitmap || image->imageType == kImageTypeIndexed))
        return;
    std::int16_t hue = 0, sat = 0, bright = 0;
    ColorRgbToHsbDisplay(b.colour[0], b.colour[1], b.colour[2], &hue, &sat, &bright);
    int s = sat, v = bright;
    if (GetCommandId() == kCmdCharcoal) {
        // Darkens strongly and flattens the bright end; both branches give 17 around the joint, 51
        // / 3 and (52 - 51) / 10 + 17, and a brightness of 100 comes out as 21.
        v = v <= 51 ? v / 3 : (v - 51) / 10 + 17;
    } else {
        // Has to come before v changes, as it mixes in the original brightness. Each half is
        // truncated by itself, so 81 and 51 give 40 + 25 = 65.
        s = s / 2 + v / 2;
        // Lifts dark colours and leaves 100 at 100: 0 becomes 30, and 50 and 51 both become 60, so
        // there is no jump between the branches.
        v = v <= 50 ? 3 * v / 5 + 30 : (4 * v - 200) / 5 + 60;
    }
    ColorHsbDisplayToRgb(hue, s, v, &b.colour[0], &b.colour[1], &b.colour[2]);
}
