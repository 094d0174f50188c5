/*
 * Runs a modal colour editor on a private copy of the list, with the state of the open dialog in
 * one Editor reached through g. The current colour is held twice, as RGB and as three model
 * numbers. Taking an entry or setting the model derives the numbers from RGB; the slider, the
 * edits and the field change the numbers and derive RGB from them. Callbacks then redraw just the
 * parts that depend on what changed. OK pulls the table into the copy, and the caller's list is
 * written only after the modal loop has ended with the accepted flag set.
 */
#include "tools/ui/palette_colour_dialog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "platform/messages.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "tools/palette_colours.h"
#include "tools/palette_edit.h"
#include "tools/ui/colour_ramp.h"
#include "tools/ui/colour_table.h"
#include "tools/ui/palette_adjust_dialog.h"
#include "tools/ui/palette_dialog_support.h"

namespace {

constexpr int kRows = 6;
constexpr int kColumns = 43;
constexpr int kCursorArrow = 0;
constexpr int kCursorPick = 24;
constexpr std::size_t kLabelChars = 30;
constexpr int kPixelBytes = 4;
// How far each arm of the cross-hair reaches from its centre.
constexpr int kCrossArm = 10;

constexpr std::int16_t kModelNames[3] = {rid::str::kModelRgb, rid::str::kModelHsb, rid::str::kModelCmy};
constexpr std::int16_t kComponentNames[3][3] = {
    {rid::str::kComponentRed, rid::str::kComponentGreen, rid::str::kComponentBlue},
    {rid::str::kComponentHue, rid::str::kComponentSaturation, rid::str::kComponentBrightness},
    {rid::str::kComponentCyan, rid::str::kComponentMagenta, rid::str::kComponentYellow},
};
// The same as the numbers' labels, with their letters.
constexpr std::uint32_t kComponentLabels[3][3] = {
    {rid::str::kComponentRedLabel, rid::str::kComponentGreenLabel, rid::str::kComponentBlueLabel},
    {rid::str::kComponentHueLabel, rid::str::kComponentSaturationLabel, rid::str::kComponentBrightnessLabel},
    {rid::str::kComponentCyanLabel, rid::str::kComponentMagentaLabel, rid::str::kComponentYellowLabel},
};

// State of one open dialog. rgb and values describe the same colour and must be brought into step
// after either changes, by FromRgb or FromValues.
struct Editor {
    DialogHandle dialog = 0;
    int count = 0;
    std::vector<std::uint8_t> work;
    // The colours as they were on entry; Restore reads from here, so it undoes all edits of an
    // entry, not just the last one.
    std::vector<std::uint8_t> opening;
    std::unique_ptr<CColorTable> table;
    ViewContext context{};
    ViewContext tableContext{};
    int selected = 0;
    std::uint8_t rgb[3] = {};
    int values[3] = {};  // the current colour in the model
    int component = 0;   // the one tied to the slider
    Rect16 field{};
    Rect16 ramp{};
    Rect16 swatch{};
    // Kept apart so that moving the cross-hair needs a fresh copy and a redraw, not a new fill of
    // the field.
    std::vector<std::uint8_t> fieldPixels;  // the field without its cross-hair
    bool dragging = false;
    bool fieldDragging = false;
    bool accepted = false;
    // True while code writes to the controls, so that OnSlider and OnEdit ignore changes the user
    // did not make. It is a plain flag, not a counter: the first function to clear it ends the
    // protection.
    bool setting = false;
};
// Points at the Editor on the stack of PaletteColorDialog, so it must be null again before that
// function returns.
Editor* g = nullptr;
// Lives outside Editor so that the chosen model outlasts the dialog.
int g_model = 0;

PaletteModel Model() { return static_cast<PaletteModel>(g_model); }
int Top(int component) { return PaletteComponentTop(Model(), component); }

// Replaces all three numbers, so it runs when an entry is taken or the model is set, not after
// each edit. RGB cannot hold everything the numbers can: a grey has no hue, and a round trip could
// lose the one the user had set.
void FromRgb() { PaletteRgbToModel(Model(), g->rgb, g->values); }
void FromValues() { PaletteModelToRgb(Model(), g->values, g->rgb); }

void DrawSwatch() { PaletteDrawSwatch(&g->context, g->swatch, g->rgb); }

// Needed when the slider's component, its value or the model changes. The two free components span
// the field, so a change to them moves only the cross-hair.
void BuildField()
{
    const int w = g->field.Width(), h = g->field.Height();
    if (w <= 0 || h <= 0)
        return;
    g->fieldPixels.assign(static_cast<std::size_t>(w) * h * kPixelBytes, 0);
    PaletteFillField(g->fieldPixels, w, h, Model(), g->component, g->values);
}

// The pixel of the field that shows the current colour's free components.
Point16 CrossCentre()
{
    const int across = PaletteFieldAcross(g->component), down = PaletteFieldDown(g->component);
    const int x = PaletteFieldOffsetOf(g->values[across], g->field.Width(), 0, Top(across));
    // The limits are swapped against the line above because the vertical component has its top
    // value at the upper edge and 0 at the lower one.
    const int y = PaletteFieldOffsetOf(g->values[down], g->field.Height(), Top(down), 0);
    return Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

// The field with the cross-hair: white centre lines with a black line on
// each side, each arm reaching 10 pixels from the centre.
void DrawField()
{
    const int w = g->field.Width(), h = g->field.Height();
    // The size test also covers a paint that comes before the first BuildField, while the buffer
    // is still empty.
    if (w <= 0 || h <= 0 || g->fieldPixels.size() != static_cast<std::size_t>(w) * h * kPixelBytes)
        return;
    std::vector<std::uint8_t> shown = g->fieldPixels;
    const Point16 c = CrossCentre();
    auto put = [&](int x, int y, std::uint8_t v) {
        // Arms that run past the edge are cut off. With the centre at x = 3, the pixels from x =
        // -7 to -1 are dropped.
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        std::uint8_t* p = &shown[(static_cast<std::size_t>(y) * w + x) * kPixelBytes];
        p[1] = p[2] = p[3] = v;
    };
    for (int d = -kCrossArm; d <= kCrossArm; ++d) {
        put(c.x + d, c.y - 1, 0);
        put(c.x + d, c.y + 1, 0);
        put(c.x - 1, c.y + d, 0);
        put(c.x + 1, c.y + d, 0);
    }
    // White goes on in a second pass because the black side lines cross the centre lines next to
    // the centre; drawn in one pass, they would leave black pixels in the arms.
    for (int d = -kCrossArm; d <= kCrossArm; ++d) {
        put(c.x + d, c.y, 255);
        put(c.x, c.y + d, 255);
    }
    PaletteDrawPixels(&g->context, g->field.left, g->field.top, w, h, shown.data());
}

// The slider's component from its top at the top to 0 at the bottom, the
// others at their values.
void DrawRamp()
{
    const Hwnd window = DlgGetHwnd(g->dialog);
    int high[3] = {g->values[0], g->values[1], g->values[2]};
    int low[3] = {g->values[0], g->values[1], g->values[2]};
    high[g->component] = Top(g->component);
    low[g->component] = 0;
    // HSB ramps are built from the model numbers, since a straight RGB blend between the two ends
    // of the hue range would miss the hues between. The other models need only the two end
    // colours: with values 10, 20, 30, component 0 and a top of 255, these come from 255, 20, 30
    // and 0, 20, 30.
    if (Model() == PaletteModel::kHsb) {
        GradBuildHsbRampVertical(window, g->ramp, high[0], low[0], high[1], low[1], high[2], low[2]);
        return;
    }
    std::uint8_t a[3], b[3];
    PaletteModelToRgb(Model(), high, a);
    PaletteModelToRgb(Model(), low, b);
    GradBuildRgbRampVertical(window, g->ramp, a[0], b[0], a[1], b[1], a[2], b[2]);
}

// The slider counts from the top down, so its position is the top less the value: with a top of
// 255, a value of 200 gives position 55.
void ShowNumbers()
{
    g->setting = true;
    for (int i = 0; i < 3; ++i)
        DlgSetInt(g->dialog, kPaletteColourEdits[i], g->values[i]);
    (void)DlgSetSliderPos(g->dialog, kPaletteColourSlider, 0, Top(g->component) - g->values[g->component]);
    g->setting = false;
}

// The current colour goes into the selected entry at once.
void WriteEntry()
{
    const std::uint8_t rgb[4] = {g->rgb[0], g->rgb[1], g->rgb[2], 0};
    (void)g->table->SetColorEntry(rgb, g->selected, true);
}

// Makes an entry current and loads its colour. If the table has no such entry, the selection and
// the colour stay as they were. Nothing but the table's selection is updated here, so callers
// redraw the rest themselves.
void TakeEntry(int index)
{
    std::uint8_t rgb[4] = {};
    if (!g->table->GetColorEntry(rgb, index))
        return;
    g->selected = index;
    std::memcpy(g->rgb, rgb, 3);
    FromRgb();
    g->table->SelectOne(index);
}

void RefreshAll()
{
    ShowNumbers();
    DrawSwatch();
    DrawRamp();
    BuildField();
    DrawField();
}

// Ties another component to the slider. The colour does not change, so the swatch and the entry
// are left alone, but the field and the ramp now show different components and are both rebuilt.
void SetComponent(int component)
{
    g->component = std::clamp(component, 0, 2);
    const int top = Top(g->component);
    // Page step and tick spacing: 15 for hue, 5 for saturation and brightness, 8 in RGB and CMY.
    const int page = Model() == PaletteModel::kHsb ? (g->component == 0 ? 15 : 5) : 8;
    g->setting = true;
    (void)DlgSetSliderRange(g->dialog, kPaletteColourSlider, 0, top, top - g->values[g->component]);
    (void)DlgSetSliderSteps(g->dialog, kPaletteColourSlider, 1, page);
    (void)DlgSetSliderTicks(g->dialog, kPaletteColourSlider, page);
    g->setting = false;
    BuildField();
    DrawField();
    DrawRamp();
}

void OnComponent()
{
    const int component = DlgGetInt(g->dialog, kPaletteColourComponent);
    if (component >= 0 && component <= 2 && component != g->component)
        SetComponent(component);
}

// Keeps the RGB colour and restates it in the new model. g_model must change first, because
// FromRgb and Top both read it.
void SetModel(int model)
{
    g_model = std::clamp(model, 0, 2);
    const std::int16_t* names = kComponentNames[g_model];
    FromRgb();
    for (int i = 0; i < 3; ++i) {
        (void)DlgSetItemWindowText(
            g->dialog, kPaletteColourLabels[i],
            LoadResString(kComponentLabels[g_model][i]).substr(0, kLabelChars));
        (void)DlgSetMaximum(g->dialog, kPaletteColourEdits[i], Top(i));
    }
    (void)DlgRefillCombo(g->dialog, kPaletteColourComponent, std::span<const std::int16_t>(names, 3), 0, OnComponent);
    g->component = 0;
    ShowNumbers();
    DrawSwatch();
    SetComponent(0);
    // The first call placed the slider while it still had its former range; SetComponent has since
    // set the new one, so the position is set again.
    ShowNumbers();
    WriteEntry();
}

void OnModel()
{
    const int model = DlgGetInt(g->dialog, kPaletteColourModel);
    if (model >= 0 && model <= 2 && model != g_model)
        SetModel(model);
}

void OnSlider()
{
    if (g->setting)
        return;
    const int top = Top(g->component);
    const int v = top - std::clamp(DlgGetSliderPos(g->dialog, kPaletteColourSlider, 0), 0, top);
    // The number is written even when the value is unchanged, which replaces a typed number that
    // OnEdit had refused.
    g->setting = true;
    DlgSetInt(g->dialog, kPaletteColourEdits[g->component], v);
    g->setting = false;
    if (v == g->values[g->component])
        return;
    g->values[g->component] = v;
    FromValues();
    DrawSwatch();
    WriteEntry();
    // The ramp is not redrawn: it already spans the whole range of the slider's component, and the
    // other two have not moved.
    BuildField();
    DrawField();
}

// Typed values are taken only inside the edit's range.
template <int I> void OnEdit(int code)
{
    if (g->setting || code != kDlgEditChanged)
        return;
    const int v = DlgGetInt(g->dialog, kPaletteColourEdits[I]);
    if (v < 0 || v > Top(I) || v == g->values[I])
        return;
    g->values[I] = v;
    FromValues();
    DrawSwatch();
    WriteEntry();
    // The slider's own component changes the background of the field but not the ramp; a free
    // component changes the ramp and moves the cross-hair, but leaves the background as it is.
    if (I == g->component) {
        g->setting = true;
        (void)DlgSetSliderPos(g->dialog, kPaletteColourSlider, 0, Top(I) - v);
        g->setting = false;
        BuildField();
        DrawField();
    } else {
        DrawRamp();
        DrawField();
    }
}

// A point of the field, limited to it, gives the two free components.
void PickInField(Point16 p, bool release)
{
    const int across = PaletteFieldAcross(g->component), down = PaletteFieldDown(g->component);
    const int a = PaletteFieldValueAt(p.x - g->field.left, g->field.Width(), 0, Top(across));
    const int d = PaletteFieldValueAt(p.y - g->field.top, g->field.Height(), Top(down), 0);
    if (a == g->values[across] && d == g->values[down])
        return;
    g->values[across] = a;
    g->values[down] = d;
    FromValues();
    DrawField();
    ShowNumbers();
    DrawSwatch();
    DrawRamp();
    if (!release)
        WriteEntry();
}

void OnFieldDown(std::uint16_t, Point16 p)
{
    g->fieldDragging = true;
    PickInField(p, false);
}

void OnFieldMove(std::uint16_t, Point16 p)
{
    if (g->fieldDragging)
        PickInField(p, false);
}

void OnFieldUp(std::uint16_t, Point16 p)
{
    if (!g->fieldDragging)
        return;
    g->fieldDragging = false;
    PickInField(p, true);
}

int EntryAt(Point16 p)
{
    if (!g->table->PointInGrid(p))
        return -1;
    return g->table->IndexAt(p.x, p.y);
}

// While the button is down only the swatch follows the entry. The numbers, ramp and field wait for
// OnTableUp, which spares a field fill for each entry dragged over.
void OnTableDown(std::uint16_t, Point16 p)
{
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
    const int index = EntryAt(p);
    SetToolCursor(index >= 0 ? kCursorPick : kCursorArrow);
    if (g->dragging && index >= 0 && index != g->selected) {
        TakeEntry(index);
        DrawSwatch();
    }
}

void OnTableUp(std::uint16_t, Point16 p)
{
    if (!g->dragging)
        return;
    g->dragging = false;
    // Released outside the grid, the last entry passed over stays selected, and the refresh still
    // runs to catch up with it.
    if (EntryAt(p) >= 0)
        TakeEntry(EntryAt(p));
    RefreshAll();
}

// The keys move the chosen entry while the table has the keyboard, as a
// click on the entry chooses it.
void OnKey(int code)
{
    ColorTableStep step{};
    if (g->dragging || g->fieldDragging || !PaletteTableKeyStep(g->dialog, kPaletteColourTable, code, &step))
        return;
    const int index = g->table->StepFrom(g->selected, step);
    if (index < 0 || index == g->selected)
        return;
    TakeEntry(index);
    RefreshAll();
}

void OnRestore()
{
    const std::uint8_t* rgb = &g->opening[static_cast<std::size_t>(g->selected) * kColorTableEntryBytes];
    (void)g->table->SetColorEntry(rgb, g->selected, true);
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
    DrawField();
    DrawRamp();
    g->table->DrawAll();
}

// Connects the controls to their callbacks and measures the drawn areas, inset by one pixel to
// spare the item's edge.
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
    DlgAddPushButton(h, kPaletteColourRestore, OnRestore);
    DlgAddComboStringIds(h, kPaletteColourModel, kModelNames, g_model, OnModel);
    DlgAddComboStringIds(h, kPaletteColourComponent, std::span<const std::int16_t>(kComponentNames[g_model], 3), 0,
                         OnComponent);
    static constexpr DlgCodeCallback kEdits[3] = {OnEdit<0>, OnEdit<1>, OnEdit<2>};
    for (int i = 0; i < 3; ++i) {
        DlgAddEditInteger(h, kPaletteColourEdits[i], 0, 255, 0, 1, 0, kUnitNone, kUnitNone, kEdits[i],
                          kPaletteColourSpins[i]);
        DlgAddStaticText(h, kPaletteColourLabels[i], nullptr, kDlgTextPlain, nullptr);
    }
    DlgAddSlider(h, kPaletteColourSlider, 0, 255, 255, 0, 0, OnSlider, OnSlider);
    (void)DlgAddUserItem(h, kPaletteColourField, nullptr, nullptr, OnFieldUp, OnFieldDown, nullptr, OnFieldMove);
    Rect16 r{};
    (void)DlgGetItemRect(h, kPaletteColourField, r);
    g->field = PaletteInset(r, 1);
    (void)DlgAddUserItem(h, kPaletteColourRamp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)DlgGetItemRect(h, kPaletteColourRamp, r);
    g->ramp = PaletteInset(r, 1);
    (void)DlgAddUserItem(h, kPaletteColourSwatch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)DlgGetItemRect(h, kPaletteColourSwatch, r);
    g->swatch = PaletteInset(r, 1);
    (void)DlgAddUserItem(h, kPaletteColourTable, nullptr, nullptr, OnTableUp, OnTableDown, nullptr, OnTableMove);
    Rect16 host{};
    (void)DlgGetItemRect(h, kPaletteColourTable, host);
    PaletteDialogContext(g->tableContext, window, host);
    // Six rows of 43 columns hold 258 entries, the same limit PaletteColorDialog puts on count.
    g->table->SetColorEntries(&g->tableContext, kRows, kColumns, kColorTableColumnOrder, g->count, g->work.data());
    // Must come before SetModel, which derives its numbers from the rgb loaded here and writes
    // that rgb back to the entry.
    TakeEntry(g->selected);
    SetModel(g_model);
}

}  // namespace

int PaletteColorDialog(std::uint8_t* colours, int count)
{
    // A non-null g means a dialog is already open; a second one would take over its state.
    if (!colours || count <= 0 || count > kPaletteDialogMaxColours || g)
        return 0;
    Editor editor;
    editor.count = count;
    const std::size_t bytes = static_cast<std::size_t>(count) * kColorTableEntryBytes;
    editor.work.assign(colours, colours + bytes);
    editor.opening = editor.work;
    editor.table = std::make_unique<CColorTable>(bytes);
    if (!editor.table->IsValid())
        return 0;
    // The starting entry is forced into the list: with 16 colours, a mode of 40 selects entry 15.
    editor.selected = std::clamp(PalWindowGetMode(), 0, count - 1);
    // Set before DlgCreate is given Init, which reads its state through g.
    g = &editor;
    editor.dialog = DlgCreate(0, kPaletteColourTemplate, Init);
    if ((editor.dialog >> 16) != kDlgKindRecorded) {
        g = nullptr;
        return 0;
    }
    (void)DlgRunModal(editor.dialog, kPaletteColourTemplate, static_cast<std::uint32_t>(GetMainWindow()), 0);
    g = nullptr;
    if (!editor.accepted)
        return 0;
    std::memcpy(colours, editor.work.data(), bytes);
    return GradApplyPalette(colours, count);
}

int PaletteColorDialogModel() { return g_model; }

Rect16 PaletteColorDialogField() { return g ? g->field : Rect16{}; }
