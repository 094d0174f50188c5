/*
 * Runs a modal editor over a list of four-byte colours and returns whether the result reached the
 * current image. ColorArrayEditor builds an Editor on its stack and points g at it, because the
 * dialog's callbacks take no state of their own; Init then fills the controls and the colour
 * table. The colour being edited sits in g->colour as both RGB and HSB: picking an entry loads it,
 * while sliders and number fields change it through SetValue and write it straight back to the
 * table. The lists leave the table only on OK, first into the work copy and then into the caller's
 * array.
 */
#include "tools/ui/palette_editor_dialog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "core/ui_state.h"
#include "paint/colour_convert.h"
#include "platform/messages.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "tools/ui/colour_ramp.h"
#include "tools/ui/colour_table.h"
#include "tools/ui/palette_dialog_support.h"
#include "tools/palette_colours.h"

namespace {

// 6 rows by 43 columns make 258 cells, the same number as kColorArrayMaxColours; the two have to
// change together, or a full list would no longer fit the grid.
constexpr int kRows = 6;
constexpr int kColumns = 43;
constexpr int kCursorArrow = 0;
constexpr int kCursorPick = 24;
constexpr int kModelRgb = 0;
constexpr int kModelHsb = 1;
constexpr std::int16_t kModelNames[2] = {rid::str::kModelRgb, rid::str::kModelHsb};
// The numbers' labels, with their letters.
constexpr std::uint32_t kRgbLabels[3] = {rid::str::kComponentRedLabel, rid::str::kComponentGreenLabel,
                                         rid::str::kComponentBlueLabel};
constexpr std::uint32_t kHsbLabels[3] = {rid::str::kComponentHueLabel, rid::str::kComponentSaturationLabel,
                                         rid::str::kComponentBrightnessLabel};
constexpr int kByteTop = 255;
constexpr int kHueTop = 360;
constexpr int kPercentTop = 100;
constexpr std::size_t kLabelChars = 30;

struct Editor {
    DialogHandle dialog = 0;
    int count = 0;
    std::vector<std::uint8_t> work;     // the copy the dialog edits
    std::vector<std::uint8_t> opening;  // the colours as the dialog opened
    std::unique_ptr<CColorTable> table;
    ViewContext context{};
    ViewContext tableContext{};
    int selected = 0;
    // Holds the RGB and HSB forms side by side. TakeEntry and SetValue keep them in step, so
    // switching model needs no conversion and cannot shift the colour.
    SharedColorModel colour;
    Rect16 swatch{};
    Rect16 ramps[3]{};
    // Set by OnOk alone. The result of DlgRunModal is dropped, so this flag is what tells OK from
    // every other way of closing.
    bool accepted = false;
    bool dragging = false;
    bool setting = false;  // the controls are being set, not changed by the user
};
Editor* g = nullptr;
// Lives outside Editor so that the next run opens in the model last used.
int g_model = kModelRgb;

// The highest value of a component in the current model; the lowest is 0 in both. Component 1
// gives 255 in RGB and 100 in HSB, and component 0 gives 360 in HSB.
int Top(int component) { return g_model == kModelRgb ? kByteTop : (component == 0 ? kHueTop : kPercentTop); }

int Value(int component)
{
    const SharedColorModel& c = g->colour;
    if (g_model == kModelRgb)
        return component == 0 ? c.red : component == 1 ? c.green : c.blue;
    return component == 0 ? c.hue : component == 1 ? c.saturation : c.brightness;
}

void FromRgb() { ColorRgbToHsbDisplay(g->colour.red, g->colour.green, g->colour.blue, &g->colour.hue, &g->colour.saturation, &g->colour.brightness); }
void FromHsb() { ColorHsbDisplayToRgb(g->colour.hue, g->colour.saturation, g->colour.brightness, &g->colour.red, &g->colour.green, &g->colour.blue); }

// Stores one component and recomputes the other model from it. In HSB the hue is not derived back
// from the bytes: with saturation taken to 0 the bytes turn grey, but the hue stays as set and
// returns when saturation is raised.
void SetValue(int component, int v)
{
    SharedColorModel& c = g->colour;
    if (g_model == kModelRgb) {
        // Clamped before the cast to a byte, since 256 would otherwise wrap to 0.
        const auto b = static_cast<std::uint8_t>(std::clamp(v, 0, kByteTop));
        (component == 0 ? c.red : component == 1 ? c.green : c.blue) = b;
        FromRgb();
    } else {
        const auto s = static_cast<std::int16_t>(std::clamp(v, 0, Top(component)));
        (component == 0 ? c.hue : component == 1 ? c.saturation : c.brightness) = s;
        FromHsb();
    }
}

void DrawSwatch()
{
    const std::uint8_t rgb[3] = {g->colour.red, g->colour.green, g->colour.blue};
    PaletteDrawSwatch(&g->context, PaletteInset(g->swatch, 1), rgb);
}

// Each ramp runs its own component from 0 to the top and holds the other two, passed as start and
// end pairs. For the colour 200, 100, 50 the first ramp goes from 0, 100, 50 to 255, 100, 50. A
// change to one component therefore alters the other two ramps as well.
void DrawRamps()
{
    const Hwnd window = DlgGetHwnd(g->dialog);
    const SharedColorModel& c = g->colour;
    if (g_model == kModelRgb) {
        GradBuildRgbRamp(window, g->ramps[0], 0, kByteTop, c.green, c.green, c.blue, c.blue);
        GradBuildRgbRamp(window, g->ramps[1], c.red, c.red, 0, kByteTop, c.blue, c.blue);
        GradBuildRgbRamp(window, g->ramps[2], c.red, c.red, c.green, c.green, 0, kByteTop);
    } else {
        GradBuildHsbRamp(window, g->ramps[0], 0, kHueTop, c.saturation, c.saturation, c.brightness, c.brightness);
        GradBuildHsbRamp(window, g->ramps[1], c.hue, c.hue, 0, kPercentTop, c.brightness, c.brightness);
        GradBuildHsbRamp(window, g->ramps[2], c.hue, c.hue, c.saturation, c.saturation, 0, kPercentTop);
    }
}

void ShowNumbers()
{
    // Keeps OnSlider and OnEdit from taking these updates as user input. In HSB a slider callback
    // would recompute the bytes from whole degrees and percents, which could alter a colour nobody
    // touched. The flag does not nest: ShowNumbers leaves it false.
    g->setting = true;
    for (int i = 0; i < 3; ++i) {
        DlgSetInt(g->dialog, kColorArrayEdits[i], Value(i));
        (void)DlgSetSliderPos(g->dialog, kColorArraySliders[i], 0, Value(i));
    }
    g->setting = false;
}

// The current colour goes into the selected entry at once.
void WriteEntry()
{
    const std::uint8_t rgb[4] = {g->colour.red, g->colour.green, g->colour.blue, 0};
    (void)g->table->SetColorEntry(rgb, g->selected, true);
}

// Makes an entry the current one and loads its colour. If the table has no colour for the index,
// the selection and the current colour both stay as they were. The numbers and ramps are left to
// the caller, usually through RefreshAll.
void TakeEntry(int index)
{
    std::uint8_t rgb[4] = {};
    if (!g->table->GetColorEntry(rgb, index))
        return;
    g->selected = index;
    g->colour.red = rgb[0];
    g->colour.green = rgb[1];
    g->colour.blue = rgb[2];
    FromRgb();
    g->table->SelectOne(index);
}

void RefreshAll()
{
    ShowNumbers();
    DlgSetInt(g->dialog, kColorArrayIndex, g->selected);
    DrawSwatch();
    DrawRamps();
}

void SetModel(int model)
{
    // Set first, because Top and Value below read it for the new limits and numbers.
    g_model = model;
    const auto& names = model == kModelRgb ? kRgbLabels : kHsbLabels;
    g->setting = true;
    for (int i = 0; i < 3; ++i) {
        (void)DlgSetItemWindowText(g->dialog, kColorArrayLabels[i], LoadResString(names[i]).substr(0, kLabelChars));
        (void)DlgSetMaximum(g->dialog, kColorArrayEdits[i], Top(i));
        (void)DlgSetSliderRange(g->dialog, kColorArraySliders[i], 0, Top(i), Value(i));
        // Hue spans 360 against 100 for the other two, so it gets its own step and tick values, 15
        // and 30 instead of 5 and 10.
        const bool hue = model == kModelHsb && i == 0;
        (void)DlgSetSliderSteps(g->dialog, kColorArraySliders[i], 1, model == kModelRgb ? 8 : (hue ? 15 : 5));
        (void)DlgSetSliderTicks(g->dialog, kColorArraySliders[i], model == kModelRgb ? 16 : (hue ? 30 : 10));
    }
    g->setting = false;
    RefreshAll();
    WriteEntry();
}

void OnModel()
{
    const int model = DlgGetInt(g->dialog, kColorArrayModel) == kModelHsb ? kModelHsb : kModelRgb;
    if (model != g_model)
        SetModel(model);
}

// The callbacks receive no component number, so each component gets its own instance with the
// number built in as I. While the slider moves, only the number, swatch and entry follow; the
// ramps wait for OnSliderEnd.
template <int I> void OnSlider()
{
    if (g->setting)
        return;
    SetValue(I, DlgGetSliderPos(g->dialog, kColorArraySliders[I], 0));
    g->setting = true;
    DlgSetInt(g->dialog, kColorArrayEdits[I], Value(I));
    g->setting = false;
    DrawSwatch();
    WriteEntry();
}

template <int I> void OnSliderEnd()
{
    OnSlider<I>();
    DrawRamps();
}

template <int I> void OnEdit(int code)
{
    if (g->setting || code != kDlgEditChanged)
        return;
    const int v = DlgGetInt(g->dialog, kColorArrayEdits[I]);
    // A number out of range is ignored, not clamped, so the colour stays at the last accepted
    // value while the user is still typing. In RGB, typing 300 digit by digit takes 3 and 30, then
    // leaves 30 in force.
    if (v < 0 || v > Top(I) || v == Value(I))
        return;
    SetValue(I, v);
    g->setting = true;
    (void)DlgSetSliderPos(g->dialog, kColorArraySliders[I], 0, v);
    g->setting = false;
    DrawSwatch();
    DrawRamps();
    WriteEntry();
}

int EntryAt(Point16 p)
{
    if (!g->table->PointInGrid(p))
        return -1;
    return g->table->IndexAt(p.x, p.y);
}

// Follows a drag across the table. Staying within one entry does no work, and a new entry updates
// only the swatch; the numbers and ramps catch up in OnTableUp.
void PickAt(Point16 p)
{
    const int index = EntryAt(p);
    SetToolCursor(index >= 0 ? kCursorPick : kCursorArrow);
    if (index < 0 || index == g->selected)
        return;
    TakeEntry(index);
    DrawSwatch();
}

void OnTableDown(std::uint16_t, Point16 p)
{
    // Set even when the press misses the grid, so a drag that starts outside begins picking once
    // it enters. Until the release, OnKey ignores the keys too.
    g->dragging = true;
    const int index = EntryAt(p);
    SetToolCursor(index >= 0 ? kCursorPick : kCursorArrow);
    if (index >= 0) {
        TakeEntry(index);
        DrawSwatch();
    }
}

void OnTableMove(std::uint16_t, Point16 p)
{
    if (g->dragging)
        PickAt(p);
    else
        SetToolCursor(EntryAt(p) >= 0 ? kCursorPick : kCursorArrow);
}

void OnTableUp(std::uint16_t, Point16 p)
{
    if (!g->dragging)
        return;
    g->dragging = false;
    // A release outside the grid keeps the entry last picked during the drag.
    if (EntryAt(p) >= 0)
        TakeEntry(EntryAt(p));
    RefreshAll();
}

// The keys move the chosen entry while the table has the keyboard, as a
// click on the entry chooses it.
void OnKey(int code)
{
    ColorTableStep step{};
    if (g->dragging || !PaletteTableKeyStep(g->dialog, kColorArrayTable, code, &step))
        return;
    const int index = g->table->StepFrom(g->selected, step);
    if (index < 0 || index == g->selected)
        return;
    TakeEntry(index);
    RefreshAll();
}

void OnRestore()
{
    // Entries lie one after another, so the selected one starts at its index times the entry size:
    // entry 10 is at byte 40. The opening list is not written after the start, so this works after
    // any number of edits.
    const std::uint8_t* rgb = &g->opening[static_cast<std::size_t>(g->selected) * kColorTableEntryBytes];
    (void)g->table->SetColorEntry(rgb, g->selected, true);
    // Reads the restored entry back, so that both forms of the current colour match the table
    // before the controls are refreshed.
    TakeEntry(g->selected);
    RefreshAll();
}

void OnOk()
{
    (void)g->table->CopyColorOut(g->work.data(), g->count);
    g->accepted = true;
    DlgClose(g->dialog);
}

void OnCancel() { DlgClose(g->dialog); }

void Paint()
{
    DrawSwatch();
    DrawRamps();
    g->table->DrawAll();
}

void Init()
{
    const DialogHandle h = g->dialog;
    const Hwnd window = DlgGetHwnd(h);
    if (DialogRecord* record = DlgGetRecord(h)) {
        record->paint = Paint;
        record->key = OnKey;
    }
    PaletteDialogContext(g->context, window, GetClientRect(window));
    DlgAddPushButton(h, static_cast<int>(IDOK), OnOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnCancel);
    DlgAddPushButton(h, kColorArrayRestore, OnRestore);
    DlgAddComboStringIds(h, kColorArrayModel, kModelNames, g_model, OnModel);
    static constexpr DlgCodeCallback kEdits[3] = {OnEdit<0>, OnEdit<1>, OnEdit<2>};
    static constexpr DlgCallback kSliders[3] = {OnSlider<0>, OnSlider<1>, OnSlider<2>};
    static constexpr DlgCallback kSliderEnds[3] = {OnSliderEnd<0>, OnSliderEnd<1>, OnSliderEnd<2>};
    for (int i = 0; i < 3; ++i) {
        // The range up to 255 here and for the sliders is provisional; SetModel at the end of Init
        // sets the limits of the current model.
        DlgAddEditInteger(h, kColorArrayEdits[i], 0, kByteTop, 0, 1, 0, kUnitNone, kUnitNone, kEdits[i], 0);
        DlgAddSlider(h, kColorArraySliders[i], 0, kByteTop, 0, 0, 0, kSliderEnds[i], kSliders[i]);
        DlgAddStaticText(h, kColorArrayLabels[i], nullptr, kDlgTextPlain, nullptr);
        (void)DlgAddUserItem(h, kColorArrayRamps[i], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        Rect16 r{};
        (void)DlgGetItemRect(h, kColorArrayRamps[i], r);
        g->ramps[i] = PaletteInset(r, 1);
    }
    DlgAddStaticInteger(h, kColorArrayIndex, g->selected, 1, 0, kUnitNone, kUnitNone, nullptr);
    (void)DlgAddUserItem(h, kColorArraySwatch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)DlgGetItemRect(h, kColorArraySwatch, g->swatch);
    (void)DlgAddUserItem(h, kColorArrayTable, nullptr, nullptr, OnTableUp, OnTableDown, nullptr, OnTableMove);
    Rect16 host{};
    (void)DlgGetItemRect(h, kColorArrayTable, host);
    PaletteDialogContext(g->tableContext, window, host);
    // The table must have its entries before TakeEntry reads one, and TakeEntry must load the
    // colour before SetModel shows it and writes it back.
    g->table->SetColorEntries(&g->tableContext, kRows, kColumns, kColorTableColumnOrder, g->count, g->work.data());
    TakeEntry(g->selected);
    SetModel(g_model);
}

}  // namespace

int ColorArrayEditor(std::uint8_t* colours, int count)
{
    // A g already set means an editor is open; a second one would take over the state its
    // callbacks use.
    if (!colours || count <= 0 || count > kColorArrayMaxColours || g)
        return 0;
    Editor editor;
    editor.count = count;
    const std::size_t bytes = static_cast<std::size_t>(count) * kColorTableEntryBytes;
    editor.work.assign(colours, colours + bytes);
    editor.opening = editor.work;
    editor.table = std::make_unique<CColorTable>(bytes);
    if (!editor.table->IsValid())
        return 0;
    // The starting index may lie beyond a shorter list: 200 with 16 colours opens on entry 15.
    editor.selected = std::clamp(PalWindowGetMode(), 0, count - 1);
    // Points at a local, so each return below has to clear it first; a pointer left behind would
    // dangle and make the next call answer 0.
    g = &editor;
    editor.dialog = DlgCreate(0, kColorArrayEditorTemplate, Init);
    // The upper 16 bits of the handle carry its kind; any other kind means there is no dialog to
    // run.
    if ((editor.dialog >> 16) != kDlgKindRecorded) {
        g = nullptr;
        return 0;
    }
    (void)DlgRunModal(editor.dialog, kColorArrayEditorTemplate, static_cast<std::uint32_t>(GetMainWindow()), 0);
    g = nullptr;
    if (!editor.accepted)
        return 0;
    // After OK the caller's list holds the edited colours even when GradApplyPalette answers 0.
    std::memcpy(colours, editor.work.data(), bytes);
    return GradApplyPalette(colours, count);
}

int ColorArrayEditorModel() { return g_model; }
