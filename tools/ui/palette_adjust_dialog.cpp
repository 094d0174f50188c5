/*
 * Runs two modal dialogs that edit a copy of a palette: one shifts the whole palette by
 * brightness, contrast, hue and amount, the other blends the entries between two picked ends. Each
 * entry function copies the caller's colours into a struct on its stack, points ga or gb at it for
 * the callbacks, and runs the template. The changes show at once in a CColorTable inside the
 * dialog. OK reads that table back and sets accepted; only then are the caller's entries
 * overwritten and handed to GradApplyPalette. Any other ending returns 0 and leaves them as they
 * were.
 */
#include "tools/ui/palette_adjust_dialog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "paint/colour_convert.h"
#include "platform/messages.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "tools/palette_colours.h"
#include "tools/palette_edit.h"
#include "tools/ui/colour_ramp.h"
#include "tools/ui/colour_table.h"
#include "tools/ui/palette_dialog_support.h"

namespace {

// 6 rows of 43 make 258 cells, room for a palette of 256 colours.
constexpr int kRows = 6;
constexpr int kColumns = 43;
constexpr int kCursorArrow = 0;
constexpr int kCursorPick = 24;
constexpr int kByteTop = 255;
constexpr int kHueTop = 360;
constexpr int kPercentTop = 100;
constexpr int kGrey = 128;
constexpr std::size_t kLabelChars = 30;

// ---- palette adjust ---------------------------------------------------------------

// Brightness, contrast, hue and amount: range, page step and tick step.
struct AdjustRange {
    int minimum, maximum, page;
};
// The rows share their index with values, bars and the control id arrays: brightness, contrast,
// hue, amount.
constexpr AdjustRange kAdjustRanges[4] = {{-100, 100, 10}, {-100, 100, 10}, {0, 360, 15}, {-100, 100, 10}};
constexpr int kHueValue = 2;

struct Adjust {
    DialogHandle dialog = 0;
    int count = 0;
    // The colours as opened. Each recompute starts from them, so moving a slider to and fro does
    // not pile up rounding.
    std::vector<std::uint8_t> initial;
    std::vector<std::uint8_t> working;
    std::unique_ptr<CColorTable> table;
    ViewContext context{};
    ViewContext tableContext{};
    int values[4] = {};
    Rect16 bars[4]{};
    bool accepted = false;
    // Set while code writes a control, so that the callbacks do not take the write for the user's
    // input.
    bool setting = false;
};
// The callbacks carry no context and find the open dialog here. It is null outside the modal run,
// and a non-null value refuses a second dialog.
Adjust* ga = nullptr;

PaletteAdjustValues AdjustValues()
{
    return PaletteAdjustValues{ga->values[0], ga->values[1], ga->values[2], ga->values[3]};
}

// Also called on its own when the hue changes, as this is the one bar whose colours depend on a
// value.
void DrawTintBar()
{
    const Hwnd window = DlgGetHwnd(ga->dialog);
    const Rect16 r = ga->bars[3];
    const int middle = r.left + r.Width() / 2;
    std::uint8_t hue[3], opposite[3];
    ColorHsbDisplayToRgb(ga->values[kHueValue], kPercentTop, kPercentTop, &hue[0], &hue[1], &hue[2]);
    ColorHsbDisplayToRgb(PaletteOppositeHue(ga->values[kHueValue]), kPercentTop, kPercentTop, &opposite[0],
                         &opposite[1], &opposite[2]);
    // The left half runs from the opposite hue to mid grey, the right half from grey to the chosen
    // hue. Both use the same middle, so an odd width leaves no gap: a bar from 10 to 31 splits at
    // 20.
    const Rect16 left{r.left, r.top, static_cast<std::int16_t>(middle), r.bottom};
    const Rect16 right{static_cast<std::int16_t>(middle), r.top, r.right, r.bottom};
    GradBuildRgbRamp(window, left, opposite[0], kGrey, opposite[1], kGrey, opposite[2], kGrey);
    GradBuildRgbRamp(window, right, kGrey, hue[0], kGrey, hue[1], kGrey, hue[2]);
}

void DrawBars()
{
    const Hwnd window = DlgGetHwnd(ga->dialog);
    GradBuildRgbRamp(window, ga->bars[0], 0, kByteTop, 0, kByteTop, 0, kByteTop);
    // The contrast bar spreads from mid grey in two halves, to white in the upper and to black in
    // the lower.
    const Rect16 c = ga->bars[1];
    const int middle = c.top + c.Height() / 2;
    GradBuildRgbRamp(window, Rect16{c.left, c.top, c.right, static_cast<std::int16_t>(middle)}, kGrey, kByteTop,
                     kGrey, kByteTop, kGrey, kByteTop);
    GradBuildRgbRamp(window, Rect16{c.left, static_cast<std::int16_t>(middle), c.right, c.bottom}, kGrey, 0, kGrey,
                     0, kGrey, 0);
    GradBuildHsbRamp(window, ga->bars[2], 0, kHueTop, kPercentTop, kPercentTop, kPercentTop, kPercentTop);
    DrawTintBar();
}

void AdjustRecompute()
{
    const PaletteAdjustValues v = AdjustValues();
    // The hue is not tested, since on its own it counts as no change. With the other three at 0
    // the opening colours come back exactly, without going through the computation.
    if (v.brightness == 0 && v.contrast == 0 && v.amount == 0)
        ga->working = ga->initial;
    else
        PaletteAdjustCompute(ga->initial.data(), ga->working.data(), ga->count, v);
    (void)ga->table->CopyColorIn(ga->working.data(), ga->count);
    ga->table->DrawAll();
}

void AdjustShowValues()
{
    ga->setting = true;
    for (int i = 0; i < 4; ++i) {
        DlgSetInt(ga->dialog, kPaletteAdjustEdits[i], ga->values[i]);
        (void)DlgSetSliderPos(ga->dialog, kPaletteAdjustSliders[i], 0, ga->values[i]);
    }
    ga->setting = false;
}

void AdjustTake(int i, int v)
{
    // Slider and edit both end up here. An unchanged value stops before the table is computed and
    // drawn again.
    if (v == ga->values[i])
        return;
    ga->values[i] = v;
    if (i == kHueValue)
        DrawTintBar();
    AdjustRecompute();
}

// One instance for each value, because the callback has no argument that says which slider moved.
template <int I> void OnAdjustSlider()
{
    if (ga->setting)
        return;
    const int v = std::clamp(DlgGetSliderPos(ga->dialog, kPaletteAdjustSliders[I], 0), kAdjustRanges[I].minimum,
                             kAdjustRanges[I].maximum);
    ga->setting = true;
    DlgSetInt(ga->dialog, kPaletteAdjustEdits[I], v);
    ga->setting = false;
    AdjustTake(I, v);
}

// Typed values are taken only inside the edit's range: the notification
// comes at every keystroke, before the range is checked at OK.
template <int I> void OnAdjustEdit(int code)
{
    if (ga->setting || code != kDlgEditChanged)
        return;
    const int v = DlgGetInt(ga->dialog, kPaletteAdjustEdits[I]);
    // Typing 400 as the hue takes 4, then 40, and passes over 400: the preview stays at 40 while
    // the edit shows the rejected number.
    if (v < kAdjustRanges[I].minimum || v > kAdjustRanges[I].maximum)
        return;
    ga->setting = true;
    (void)DlgSetSliderPos(ga->dialog, kPaletteAdjustSliders[I], 0, v);
    ga->setting = false;
    AdjustTake(I, v);
}

void OnAdjustReset()
{
    // The values go to 0 first, since both AdjustShowValues and DrawTintBar read them.
    for (int& v : ga->values)
        v = 0;
    ga->working = ga->initial;
    (void)ga->table->CopyColorIn(ga->initial.data(), ga->count);
    ga->table->DrawAll();
    AdjustShowValues();
    DrawTintBar();
}

void OnAdjustOk()
{
    (void)ga->table->CopyColorOut(ga->working.data(), ga->count);
    // PaletteAdjustDialog copies the working colours to the caller only when this is set; Cancel
    // leaves it false.
    ga->accepted = true;
    DlgClose(ga->dialog);
}

void OnAdjustCancel() { DlgClose(ga->dialog); }

// The bars and the table are registered without callbacks of their own, so the dialog's paint has
// to draw them.
void AdjustPaint()
{
    DrawBars();
    ga->table->DrawAll();
}

// Runs with ga set and its dialog handle stored. The table gets its context before its entries,
// and the values are shown last, when the controls they go into exist.
void AdjustInit()
{
    const DialogHandle h = ga->dialog;
    const Hwnd window = DlgGetHwnd(h);
    if (DialogRecord* record = DlgGetRecord(h))
        record->paint = AdjustPaint;
    PaletteDialogContext(ga->context, window, GetClientRect(window));
    DlgAddPushButton(h, static_cast<int>(IDOK), OnAdjustOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnAdjustCancel);
    DlgAddPushButton(h, kPaletteAdjustReset, OnAdjustReset);
    static constexpr DlgCodeCallback kEdits[4] = {OnAdjustEdit<0>, OnAdjustEdit<1>, OnAdjustEdit<2>,
                                                  OnAdjustEdit<3>};
    static constexpr DlgCallback kSliders[4] = {OnAdjustSlider<0>, OnAdjustSlider<1>, OnAdjustSlider<2>,
                                                OnAdjustSlider<3>};
    for (int i = 0; i < 4; ++i) {
        const AdjustRange& r = kAdjustRanges[i];
        DlgAddEditInteger(h, kPaletteAdjustEdits[i], r.minimum, r.maximum, 0, 1, 0, kUnitNone, kUnitNone, kEdits[i],
                          0);
        DlgAddSlider(h, kPaletteAdjustSliders[i], r.minimum, r.maximum, 0, 0, 0, kSliders[i], kSliders[i]);
        (void)DlgSetSliderSteps(h, kPaletteAdjustSliders[i], 1, r.page);
        (void)DlgSetSliderTicks(h, kPaletteAdjustSliders[i], r.page);
        (void)DlgAddUserItem(h, kPaletteAdjustBars[i], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The item only marks a place in the template; its rectangle is kept for DrawBars and
        // DrawTintBar.
        Rect16 bar{};
        (void)DlgGetItemRect(h, kPaletteAdjustBars[i], bar);
        ga->bars[i] = PaletteInset(bar, 1);
    }
    (void)DlgAddUserItem(h, kPaletteAdjustTable, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Rect16 host{};
    (void)DlgGetItemRect(h, kPaletteAdjustTable, host);
    PaletteDialogContext(ga->tableContext, window, host);
    ga->table->SetColorEntries(&ga->tableContext, kRows, kColumns, kColorTableColumnOrder, ga->count,
                               ga->initial.data());
    // The grid is asked for after the entries are set, and the item is then fitted to it.
    Rect16 grid{};
    ga->table->GridRect(&grid);
    (void)DlgSetItemRect(h, kPaletteAdjustTable, grid);
    AdjustShowValues();
}

// ---- palette blend ---------------------------------------------------------------

constexpr int kModelRgb = 0;
constexpr int kModelHsb = 1;
// Indexed by the model number, which is also the combo's choice, so the order must match kModelRgb
// and kModelHsb.
constexpr std::int16_t kModelNames[2] = {rid::str::kModelRgb, rid::str::kModelHsb};
// The numbers' labels, with their letters.
constexpr std::uint32_t kRgbLabels[3] = {rid::str::kComponentRedLabel, rid::str::kComponentGreenLabel,
                                         rid::str::kComponentBlueLabel};
constexpr std::uint32_t kHsbLabels[3] = {rid::str::kComponentHueLabel, rid::str::kComponentSaturationLabel,
                                         rid::str::kComponentBrightnessLabel};

// One colour in both forms. Whichever form is edited is kept as typed and the other is worked out
// from it; rgb is the form that goes into the table.
struct EndColour {
    std::uint8_t rgb[3] = {};
    int hsb[3] = {};
};

struct Blend {
    DialogHandle dialog = 0;
    int count = 0;
    std::vector<std::uint8_t> entries;  // the opening colours until OK
    std::unique_ptr<CColorTable> table;
    ViewContext context{};
    ViewContext tableContext{};
    EndColour ends[2];
    // The table entries the two ends stand on: 0 is the start, 1 the end.
    int index[2] = {};
    Rect16 swatches[2]{};
    int picking = 0;  // the end a drag on the table moves
    bool dragging = false;
    bool accepted = false;
    bool setting = false;
};
Blend* gb = nullptr;
// Outlives the dialog, and Cancel does not undo it, so the next opening starts in the model last
// chosen.
int g_blendModel = kModelRgb;

int BlendTop(int component)
{
    return g_blendModel == kModelRgb ? kByteTop : PaletteComponentTop(PaletteModel::kHsb, component);
}

int BlendValue(int end, int component)
{
    const EndColour& c = gb->ends[end];
    return g_blendModel == kModelRgb ? c.rgb[component] : c.hsb[component];
}

void RgbToHsb(EndColour& c) { PaletteRgbToModel(PaletteModel::kHsb, c.rgb, c.hsb); }
void HsbToRgb(EndColour& c) { PaletteModelToRgb(PaletteModel::kHsb, c.hsb, c.rgb); }

void DrawBlendSwatch(int end) { PaletteDrawSwatch(&gb->context, gb->swatches[end], gb->ends[end].rgb); }

// Writes the end's colour into its own table entry at once. The entries between the ends wait for
// OnBlend, and gb->entries keeps the opening colours.
void StoreEnd(int end)
{
    const std::uint8_t rgb[4] = {gb->ends[end].rgb[0], gb->ends[end].rgb[1], gb->ends[end].rgb[2], 0};
    (void)gb->table->SetColorEntry(rgb, gb->index[end], true);
}

void ShowEnd(int end)
{
    // Without the flag OnBlendEdit would treat these writes as typing.
    gb->setting = true;
    for (int k = 0; k < 3; ++k)
        DlgSetInt(gb->dialog, kPaletteBlendEdits[end][k], BlendValue(end, k));
    DlgSetInt(gb->dialog, kPaletteBlendIndex[end], gb->index[end]);
    gb->setting = false;
}

void TakeEntry(int end, int index)
{
    std::uint8_t rgb[4] = {};
    // An index the table does not accept leaves the end as it was. Reading the table rather than
    // gb->entries picks up colours already edited or blended.
    if (!gb->table->GetColorEntry(rgb, index))
        return;
    gb->index[end] = index;
    std::memcpy(gb->ends[end].rgb, rgb, 3);
    RgbToHsb(gb->ends[end]);
}

// The colours are kept in both forms; a change of model shows the other form
// and converts nothing, so switching back and forth never moves a colour.
void SetBlendModel(int model)
{
    // Set first because BlendTop and BlendValue read it. The new maxima also go in before ShowEnd
    // writes the numbers: a hue of 300 would exceed the 255 that the edits allow under RGB.
    g_blendModel = model;
    const auto& names = model == kModelRgb ? kRgbLabels : kHsbLabels;
    for (int k = 0; k < 3; ++k) {
        (void)DlgSetItemWindowText(gb->dialog, kPaletteBlendLabels[k], LoadResString(names[k]).substr(0, kLabelChars));
        for (int end = 0; end < 2; ++end)
            (void)DlgSetMaximum(gb->dialog, kPaletteBlendEdits[end][k], BlendTop(k));
    }
    for (int end = 0; end < 2; ++end) {
        ShowEnd(end);
        DrawBlendSwatch(end);
    }
}

void OnBlendModel()
{
    const int model = DlgGetInt(gb->dialog, kPaletteBlendModel) == kModelHsb ? kModelHsb : kModelRgb;
    // Choosing the same model again changes nothing, so labels and swatches are left alone.
    if (model != g_blendModel)
        SetBlendModel(model);
}

template <int End, int K> void OnBlendEdit(int code)
{
    if (gb->setting || code != kDlgEditChanged)
        return;
    const int v = DlgGetInt(gb->dialog, kPaletteBlendEdits[End][K]);
    // Numbers out of range are passed over while typing. One equal to the current value is too, so
    // the other form is not converted again for nothing.
    if (v < 0 || v > BlendTop(K) || v == BlendValue(End, K))
        return;
    EndColour& c = gb->ends[End];
    if (g_blendModel == kModelRgb) {
        c.rgb[K] = static_cast<std::uint8_t>(v);
        RgbToHsb(c);
    } else {
        // The typed number stays in hsb and only rgb is derived, so rounding in the conversion
        // does not alter what the user typed.
        c.hsb[K] = v;
        HsbToRgb(c);
    }
    DrawBlendSwatch(End);
    StoreEnd(End);
}

template <int End> void OnBlendRestore()
{
    // Takes the opening colour of the entry the end stands on now, not of the one it stood on at
    // first. Other entries changed by a blend stay changed.
    const std::uint8_t* rgb = &gb->entries[static_cast<std::size_t>(gb->index[End]) * kColorTableEntryBytes];
    std::memcpy(gb->ends[End].rgb, rgb, 3);
    RgbToHsb(gb->ends[End]);
    ShowEnd(End);
    DrawBlendSwatch(End);
    StoreEnd(End);
}

void OnBlend()
{
    const int s = gb->index[0], e = gb->index[1];
    // The blend works on a copy of the table as it stands, so it builds on earlier edits and
    // blends. The two indices are passed as picked, and the start may lie above the end.
    std::vector<std::uint8_t> colours(static_cast<std::size_t>(gb->count) * kColorTableEntryBytes);
    (void)gb->table->CopyColorOut(colours.data(), gb->count);
    PaletteRemapBlend(colours.data(), gb->count, s, e, gb->ends[0].rgb, gb->ends[1].rgb);
    (void)gb->table->CopyColorIn(colours.data(), gb->count);
    gb->table->DrawAll();
}

// Gives -1 outside the grid, which the callers test as an index below 0.
int BlendEntryAt(Point16 p)
{
    if (!gb->table->PointInGrid(p))
        return -1;
    return gb->table->IndexAt(p.x, p.y);
}

// Moves the end named by gb->picking, so the caller sets that first. The numbers are not refreshed
// here: a drag updates the selection and the swatch, and ShowEnd follows at its release.
void MoveEnd(int index)
{
    const int end = gb->picking;
    if (end == 0)
        gb->table->SetSelectionStart(index);
    else
        gb->table->SetSelectionEnd(index);
    TakeEntry(end, index);
    DrawBlendSwatch(end);
}

void OnBlendTableDown(std::uint16_t flags, Point16 p)
{
    const int index = BlendEntryAt(p);
    if (index < 0) {
        SetToolCursor(kCursorArrow);
        return;
    }
    SetToolCursor(kCursorPick);
    gb->dragging = true;
    // The right button picks the end entry, any other press the start entry, and the choice holds
    // for the whole drag.
    gb->picking = (flags & MK_RBUTTON) ? 1 : 0;
    MoveEnd(index);
}

void OnBlendTableMove(std::uint16_t, Point16 p)
{
    const int index = BlendEntryAt(p);
    SetToolCursor(index >= 0 ? kCursorPick : kCursorArrow);
    // Off the grid the end stays on the last entry reached, and movement within one cell does no
    // work.
    if (gb->dragging && index >= 0 && index != gb->index[gb->picking])
        MoveEnd(index);
}

void OnBlendTableUp(std::uint16_t, Point16)
{
    // A release without a press on the grid has nothing to show.
    if (!gb->dragging)
        return;
    gb->dragging = false;
    ShowEnd(gb->picking);
}

// While the table has the keyboard the keys move the start entry, and with
// Shift the end entry, as the left and the right button pick them.
void OnBlendKey(int code)
{
    ColorTableStep step{};
    // The keys are ignored during a drag, which would otherwise have its picked end switched under
    // it.
    if (gb->dragging || !PaletteTableKeyStep(gb->dialog, kPaletteBlendTable, code, &step))
        return;
    const int end = (code & kDlgKeyShift) ? 1 : 0;
    const int index = gb->table->StepFrom(gb->index[end], step);
    if (index < 0 || index == gb->index[end])
        return;
    // MoveEnd works on the picked end. No release follows a key, so the numbers are refreshed
    // right after the move.
    gb->picking = end;
    MoveEnd(index);
    ShowEnd(end);
}

void OnBlendMouse(std::uint16_t, Point16 p)
{
    // Puts the arrow back when the pointer is off the grid; over the grid OnBlendTableMove sets
    // the cursor.
    if (BlendEntryAt(p) < 0)
        SetToolCursor(kCursorArrow);
}

void OnBlendOk()
{
    (void)gb->table->CopyColorOut(gb->entries.data(), gb->count);
    gb->accepted = true;
    DlgClose(gb->dialog);
}

// Leaves accepted false, so the edits go away with the table.
void OnBlendCancel() { DlgClose(gb->dialog); }

void BlendPaint()
{
    DrawBlendSwatch(0);
    DrawBlendSwatch(1);
    gb->table->DrawAll();
}

// The table has to be filled before TakeEntry reads the two ends from it, and both ends must be
// known before SetBlendModel shows them.
void BlendInit()
{
    const DialogHandle h = gb->dialog;
    const Hwnd window = DlgGetHwnd(h);
    if (DialogRecord* record = DlgGetRecord(h)) {
        record->paint = BlendPaint;
        record->mouseMove = OnBlendMouse;
        record->key = OnBlendKey;
    }
    PaletteDialogContext(gb->context, window, GetClientRect(window));
    DlgAddPushButton(h, static_cast<int>(IDOK), OnBlendOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnBlendCancel);
    DlgAddPushButton(h, kPaletteBlendRestore[0], OnBlendRestore<0>);
    DlgAddPushButton(h, kPaletteBlendRestore[1], OnBlendRestore<1>);
    DlgAddPushButton(h, kPaletteBlendBlend, OnBlend);
    DlgAddComboStringIds(h, kPaletteBlendModel, kModelNames, g_blendModel, OnBlendModel);
    static constexpr DlgCodeCallback kEdits[2][3] = {{OnBlendEdit<0, 0>, OnBlendEdit<0, 1>, OnBlendEdit<0, 2>},
                                                     {OnBlendEdit<1, 0>, OnBlendEdit<1, 1>, OnBlendEdit<1, 2>}};
    // The edits start with RGB's top of 255 and no label text; SetBlendModel sets both for the
    // current model.
    for (int k = 0; k < 3; ++k) {
        DlgAddStaticText(h, kPaletteBlendLabels[k], nullptr, kDlgTextPlain, nullptr);
        for (int end = 0; end < 2; ++end)
            DlgAddEditInteger(h, kPaletteBlendEdits[end][k], 0, kByteTop, 0, 1, 0, kUnitNone, kUnitNone,
                              kEdits[end][k], kPaletteBlendSpins[end][k]);
    }
    for (int end = 0; end < 2; ++end) {
        DlgAddStaticInteger(h, kPaletteBlendIndex[end], gb->index[end], 1, 0, kUnitNone, kUnitNone, nullptr);
        (void)DlgAddUserItem(h, kPaletteBlendSwatch[end], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        (void)DlgGetItemRect(h, kPaletteBlendSwatch[end], gb->swatches[end]);
    }
    (void)DlgAddUserItem(h, kPaletteBlendTable, nullptr, nullptr, OnBlendTableUp, OnBlendTableDown, nullptr,
                         OnBlendTableMove);
    Rect16 host{};
    (void)DlgGetItemRect(h, kPaletteBlendTable, host);
    PaletteDialogContext(gb->tableContext, window, host);
    gb->table->SetColorEntries(&gb->tableContext, kRows, kColumns, kColorTableColumnOrder, gb->count,
                               gb->entries.data());
    TakeEntry(0, gb->index[0]);
    TakeEntry(1, gb->index[1]);
    gb->table->SelectRange(gb->index[0], gb->index[1]);
    // Called directly, because OnBlendModel would see the model unchanged and skip the first
    // filling of labels, maxima and numbers.
    SetBlendModel(g_blendModel);
}

bool Runnable(const std::uint8_t* entries, int count)
{
    return entries && count > 0 && count <= kPaletteDialogMaxColours;
}

// Runs the template modally; false when the dialog could not be made.
bool RunModal(DialogHandle* dialog, std::int16_t templateId, DlgCallback init)
{
    *dialog = DlgCreate(0, templateId, init);
    // The upper 16 bits of a handle give its kind, and any other kind here means that creation
    // failed. The handle is already in the caller's struct at this point, where the callbacks look
    // for it.
    if ((*dialog >> 16) != kDlgKindRecorded)
        return false;
    (void)DlgRunModal(*dialog, templateId, static_cast<std::uint32_t>(GetMainWindow()), 0);
    // Says only that the dialog ran; whether OK ended it is in accepted.
    return true;
}

}  // namespace

int PaletteAdjustDialog(std::uint8_t* entries, int count)
{
    if (!Runnable(entries, count) || ga)
        return 0;
    Adjust adjust;
    adjust.count = count;
    const std::size_t bytes = static_cast<std::size_t>(count) * kColorTableEntryBytes;
    adjust.initial.assign(entries, entries + bytes);
    adjust.working = adjust.initial;
    adjust.table = std::make_unique<CColorTable>(bytes);
    // Checked before ga is set, so that this early return leaves no pointer to the local struct
    // behind.
    if (!adjust.table->IsValid())
        return 0;
    ga = &adjust;
    const bool ran = RunModal(&adjust.dialog, kPaletteAdjustTemplate, AdjustInit);
    // Cleared as soon as the run ends, since adjust goes away with this function and the next call
    // tests ga.
    ga = nullptr;
    if (!ran || !adjust.accepted)
        return 0;
    // The only write to the caller's colours, reached after OK alone.
    std::memcpy(entries, adjust.working.data(), bytes);
    return GradApplyPalette(entries, count);
}

int PaletteRemapDialog(std::uint8_t* entries, int count)
{
    if (!Runnable(entries, count) || gb)
        return 0;
    Blend blend;
    blend.count = count;
    const std::size_t bytes = static_cast<std::size_t>(count) * kColorTableEntryBytes;
    blend.entries.assign(entries, entries + bytes);
    blend.table = std::make_unique<CColorTable>(bytes);
    if (!blend.table->IsValid())
        return 0;
    // The ends start at the palette window's two picks, which may not fit this palette: with 16
    // colours a pick of 200 becomes 15. Runnable has ensured that count is at least 1, so the
    // clamp's bounds are in order.
    blend.index[0] = std::clamp(PalWindowGetMode(), 0, count - 1);
    blend.index[1] = std::clamp(PalWindowGetMode2(), 0, count - 1);
    gb = &blend;
    const bool ran = RunModal(&blend.dialog, kPaletteBlendTemplate, BlendInit);
    gb = nullptr;
    if (!ran || !blend.accepted)
        return 0;
    std::memcpy(entries, blend.entries.data(), bytes);
    return GradApplyPalette(entries, count);
}

// Answers without an open dialog too: 0 for RGB, 1 for HSB.
int PaletteColourModel() { return g_blendModel; }
