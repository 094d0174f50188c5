/*
 * Runs the modal option dialogs of the selection tools and the width dialogs of the feather and
 * border commands. Each entry point notes in the shared state what is being edited, then Run
 * creates the dialog with an init callback that fills its fields from the stored values. The OK
 * callbacks read the fields back, store them and close; Cancel goes straight to Close, so nothing
 * is stored. All callbacks find the dialog through the one state record, which therefore serves
 * one open dialog at a time. A width dialog goes further: after closing, it runs its command on
 * the view.
 */
#include "tools/ui/selection_options.h"

#include <algorithm>

#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "paint/selection_tool_settings.h"
#include "platform/messages.h"
#include "tools/ports.h"

namespace {

constexpr int kNoBuddy = 0;
constexpr int kScaleOne = 1;
constexpr int kScaleHundredths = 100;
constexpr int kRatioDigits = 4;
constexpr int kNoDigits = 0;
// Also the number of leading slots the wand's record uses and the size of both callback tables
// below.
constexpr int kTolerances = 6;
constexpr int kColourEdgeMax = 100;
constexpr int kFeatherCommand = 5077;
constexpr int kBorderCommand = 5090;

// The item ids of a rectangle-style dialog.
struct BoxItems {
    // free, ratio and size must be consecutive ids, because the stored mode is the chosen id minus
    // free. A smooth of 0 means that the dialog has no such box.
    int free, ratio, size, ratioWidth, ratioHeight, fixedWidth, fixedHeight, edge, smooth;
};
constexpr BoxItems kRectangleItems{kSelOptRectFree,        kSelOptRectRatio,       kSelOptRectSize,
                                   kSelOptRectRatioWidth,  kSelOptRectRatioHeight, kSelOptRectFixedWidth,
                                   kSelOptRectFixedHeight, kSelOptRectEdge,        0};
constexpr BoxItems kEllipseItems{kSelOptEllipseFree,        kSelOptEllipseRatio,       kSelOptEllipseSize,
                                 kSelOptEllipseRatioWidth,  kSelOptEllipseRatioHeight, kSelOptEllipseFixedWidth,
                                 kSelOptEllipseFixedHeight, kSelOptEllipseEdge,        kSelOptEllipseSmooth};

struct State {
    DialogHandle dialog = 0;
    // Set by the feather and border dialogs only; the tool dialogs leave it as it was.
    ViewContext* view = nullptr;
    int kind = 0;                // the kind whose dialog is open
    int lastKind = 0;            // the kind shown last (0: none yet)
    bool echo = false;           // set while the dialog writes its own fields
    bool featherOpen = false;    // the width dialog open is the feather's
    // The only store of the colour dialog's values; they do not go into a tool record.
    SelColourOptions colour;
};
State state;

const BoxItems& BoxOf(int kind) { return kind == kSelKindEllipse ? kEllipseItems : kRectangleItems; }

// The 0 for an unknown kind is how SelectionToolOptions notices that it must fall back to the last
// one.
std::int16_t TemplateOf(int kind)
{
    switch (kind) {
    case kSelKindRectangle: return kSelOptRectangleTemplate;
    case kSelKindEllipse: return kSelOptEllipseTemplate;
    case kSelKindPolygon: return kSelOptPolygonTemplate;
    case kSelKindLasso: return kSelOptLassoTemplate;
    case kSelKindWandShared: return kSelOptColourTemplate;
    case kSelKindWand: return kSelOptWandTemplate;
    default: return 0;
    }
}

void AddInteger(int id, int minimum, int maximum, int value, int scale = kScaleOne, int digits = kNoDigits,
                DlgCodeCallback changed = nullptr)
{
    // A value the dialog cannot show in its range (a ratio of 0:0 that the
    // Shift key left behind) opens at the nearest one, so that OK is not
    // refused for a field the user never touched.
    DlgAddEditInteger(state.dialog, id, minimum, maximum, std::clamp(value, minimum, maximum), scale, digits,
                      kUnitNone, kUnitNone, changed, kNoBuddy);
}

int Read(int id) { return DlgGetInt(state.dialog, id); }

// Serves as the Cancel action and as the last step of each OK. Fields must be read before it,
// since Read needs the handle cleared here.
void Close()
{
    DlgClose(state.dialog);
    state.dialog = 0;
}

// ---- rectangle and ellipse ----

// Free mode disables both pairs; fixed ratio enables the ratio pair, fixed
// size the size pair.
void ApplyBoxMode()
{
    const BoxItems& items = BoxOf(state.kind);
    // Reading the group by its first id is taken to give the chosen button's id: in the rectangle
    // dialog 1060 enables the ratio pair and disables the size pair, and 1059 matches neither, so
    // both go grey.
    const int chosen = Read(items.free);
    const bool ratio = chosen == items.ratio, size = chosen == items.size;
    for (int id : {items.ratioWidth, items.ratioHeight})
        (void)DlgEnableItem(state.dialog, id, ratio);
    for (int id : {items.fixedWidth, items.fixedHeight})
        (void)DlgEnableItem(state.dialog, id, size);
}

void BoxOk()
{
    const BoxItems& items = BoxOf(state.kind);
    SelToolRecord r{};
    // Starting from the stored record keeps the slots this dialog does not show.
    SelToolGetSettings(&r, state.kind);
    // Turns the button id into the mode, 1061 - 1059 = 2 for fixed size. The clamp keeps the
    // stored mode within 0 to 2 whatever is read.
    r[kSelBoxMode] = static_cast<std::int16_t>(std::clamp(Read(items.free) - items.free, 0, 2));
    r[kSelBoxRatioWidth] = static_cast<std::int16_t>(Read(items.ratioWidth));
    r[kSelBoxRatioHeight] = static_cast<std::int16_t>(Read(items.ratioHeight));
    r[kSelBoxFixedWidth] = static_cast<std::int16_t>(Read(items.fixedWidth));
    r[kSelBoxFixedHeight] = static_cast<std::int16_t>(Read(items.fixedHeight));
    r[kSelBoxEdge] = static_cast<std::int16_t>(Read(items.edge));
    // The rectangle has no smoothing item, so its slot goes back as it was loaded.
    if (items.smooth)
        r[kSelBoxSmooth] = Read(items.smooth) ? 1 : 0;
    SelToolSetSettings(r, state.kind);
    Close();
}

void BoxInit()
{
    const BoxItems& items = BoxOf(state.kind);
    SelToolRecord r{};
    SelToolGetSettings(&r, state.kind);
    // The reverse of BoxOk: mode 1 selects the button free + 1. A stored mode out of range is
    // pulled to the nearest valid one, so the id stays inside the group.
    const int mode = std::clamp<int>(r[kSelBoxMode], 0, 2);
    DlgAddRadioGroup(state.dialog, items.free, items.free, items.size, items.free + mode, &ApplyBoxMode);
    AddInteger(items.ratioWidth, kSelBoxSizeMin, kSelBoxSizeMax, r[kSelBoxRatioWidth], kScaleHundredths,
               kRatioDigits);
    AddInteger(items.ratioHeight, kSelBoxSizeMin, kSelBoxSizeMax, r[kSelBoxRatioHeight], kScaleHundredths,
               kRatioDigits);
    AddInteger(items.fixedWidth, kSelBoxSizeMin, kSelBoxSizeMax, r[kSelBoxFixedWidth]);
    AddInteger(items.fixedHeight, kSelBoxSizeMin, kSelBoxSizeMax, r[kSelBoxFixedHeight]);
    AddInteger(items.edge, 0, kSelEdgeWidthMax, r[kSelBoxEdge]);
    if (items.smooth)
        DlgAddCheckBox(state.dialog, items.smooth, r[kSelBoxSmooth] ? 1 : 0, nullptr);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &BoxOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &Close);
    // Comes last because it reads the radio group and switches the fields added above; without it
    // the pairs would not match the mode until the user changed it.
    ApplyBoxMode();
}

// ---- polygon and lasso ----

int OutlineEdgeId() { return state.kind == kSelKindPolygon ? kSelOptPolygonEdge : kSelOptLassoEdge; }
// This and the edge id are all that differs between the polygon and lasso dialogs, so one pair of
// init and OK callbacks serves both.
int OutlineSmoothId() { return state.kind == kSelKindPolygon ? kSelOptPolygonSmooth : kSelOptLassoSmooth; }

void OutlineOk()
{
    SelToolRecord r{};
    SelToolGetSettings(&r, state.kind);
    r[kSelOutlineEdge] = static_cast<std::int16_t>(Read(OutlineEdgeId()));
    // Any nonzero reading is stored as 1.
    r[kSelOutlineSmooth] = Read(OutlineSmoothId()) ? 1 : 0;
    SelToolSetSettings(r, state.kind);
    Close();
}

void OutlineInit()
{
    SelToolRecord r{};
    SelToolGetSettings(&r, state.kind);
    AddInteger(OutlineEdgeId(), 0, kSelEdgeWidthMax, r[kSelOutlineEdge]);
    DlgAddCheckBox(state.dialog, OutlineSmoothId(), r[kSelOutlineSmooth] ? 1 : 0, nullptr);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &OutlineOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &Close);
}

// ---- the colour selection dialog ----

void ColourOk()
{
    // Written on OK only, so SelColourOptionsGet goes on returning the earlier values while the
    // dialog is open and after a Cancel.
    state.colour.tolerance = Read(kSelOptColourTolerance);
    state.colour.edge = Read(kSelOptColourEdge);
    state.colour.smooth = Read(kSelOptColourSmooth) ? 1 : 0;
    Close();
}

void ColourInit()
{
    AddInteger(kSelOptColourTolerance, 0, kSelToleranceMax, state.colour.tolerance);
    // This edge has its own limit of 100, not the edge width limit of the other tools.
    AddInteger(kSelOptColourEdge, 0, kColourEdgeMax, state.colour.edge);
    DlgAddCheckBox(state.dialog, kSelOptColourSmooth, state.colour.smooth, nullptr);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &ColourOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &Close);
}

// ---- the magic wand ----

void SetTolerance(int index, int value)
{
    // Keeps the callbacks of the field and slider from treating these writes as user edits; with
    // the fields linked, each write would otherwise start another round over all six. The flag is
    // a plain bool that ends up false, so a caller cannot hold it across this call.
    state.echo = true;
    DlgSetInt(state.dialog, kSelOptWandFirstTolerance + index, value);
    (void)DlgSetSliderPos(state.dialog, kSelOptWandFirstSlider + index, 0, value);
    state.echo = false;
}

// A changed tolerance: with "link all" every field takes its value; the
// slider beside it follows in any case.
void ToleranceChanged(int index, int value)
{
    // With the box ticked, typing 40 in the third field writes 40 to fields 2099 to 2104 and to
    // sliders 2105 to 2110, the edited one included.
    if (Read(kSelOptWandLinkAll)) {
        for (int i = 0; i < kTolerances; ++i)
            SetTolerance(i, value);
    } else {
        state.echo = true;
        (void)DlgSetSliderPos(state.dialog, kSelOptWandFirstSlider + index, 0, value);
        state.echo = false;
    }
}

// The callback gets a notification code but no item, so each field has its own instance with the
// index built in.
template <int Index> void ToleranceEdited(int code)
{
    // Reacts to text changes alone, and not to those the dialog makes itself.
    if (code != kDlgEditChanged || state.echo)
        return;
    ToleranceChanged(Index, Read(kSelOptWandFirstTolerance + Index));
}

template <int Index> void ToleranceSlid()
{
    if (state.echo)
        return;
    const int value = DlgGetSliderPos(state.dialog, kSelOptWandFirstSlider + Index, 0);
    state.echo = true;
    // The field is written here because ToleranceChanged, when the fields are not linked, updates
    // the slider only.
    DlgSetInt(state.dialog, kSelOptWandFirstTolerance + Index, value);
    // Must be cleared before the next call, which sets and clears the flag for its own writes.
    state.echo = false;
    ToleranceChanged(Index, value);
}

// The position in both tables must equal the template index, as WandInit hands entry i to the i-th
// field and slider.
constexpr DlgCodeCallback kToleranceEdited[kTolerances] = {&ToleranceEdited<0>, &ToleranceEdited<1>,
                                                           &ToleranceEdited<2>, &ToleranceEdited<3>,
                                                           &ToleranceEdited<4>, &ToleranceEdited<5>};
constexpr DlgCallback kToleranceSlid[kTolerances] = {&ToleranceSlid<0>, &ToleranceSlid<1>, &ToleranceSlid<2>,
                                                     &ToleranceSlid<3>, &ToleranceSlid<4>, &ToleranceSlid<5>};

void NoHelp() {}

void WandOk()
{
    SelToolRecord r{};
    SelToolGetSettings(&r, kSelKindWand);
    // The tolerances are slots 0 to 5 of the record, in the order of the item ids. The state of
    // the link box is not stored.
    for (int i = 0; i < kTolerances; ++i)
        r[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(Read(kSelOptWandFirstTolerance + i));
    SelToolSetSettings(r, kSelKindWand);
    Close();
}

void WandInit()
{
    SelToolRecord r{};
    SelToolGetSettings(&r, kSelKindWand);
    bool allEqual = true;
    for (int i = 0; i < kTolerances; ++i) {
        const int value = r[static_cast<std::size_t>(i)];
        // Decides how the link box opens: six values of 32 tick it, while five of 32 and one of 40
        // leave it clear, so that unequal tolerances are not tied together at the first edit.
        allEqual = allEqual && value == r[0];
        DlgAddSlider(state.dialog, kSelOptWandFirstSlider + i, 0, kSelToleranceMax, value, 0, 0, kToleranceSlid[i],
                     kToleranceSlid[i]);
        AddInteger(kSelOptWandFirstTolerance + i, 0, kSelToleranceMax, value, kScaleOne, kNoDigits,
                   kToleranceEdited[i]);
    }
    DlgAddCheckBox(state.dialog, kSelOptWandLinkAll, allEqual ? 1 : 0, nullptr);
    DlgAddPushButton(state.dialog, kSelOptWandHelp, &NoHelp);
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &WandOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &Close);
}

// ---- feather and border ----

int WidthId() { return state.featherOpen ? kSelFeatherWidth : kSelBorderWidth; }

void WidthOk()
{
    // The width, the command and the view are all taken before Close, so the command below does
    // not depend on the dialog or on the shared state.
    const int width = Read(WidthId());
    const bool feather = state.featherOpen;
    ViewContext* view = state.view;
    // The width is stored before the command runs and is not handed to it; it stays stored even
    // when the command fails.
    if (feather)
        SelFeatherSet(width);
    else
        SelBorderSet(width);
    Close();
    // The selection stays as it was when the command fails; the user hears
    // why (a cancel says nothing).
    if (const Status s = ToolsLayer().selection.viewCommand(view, feather ? kFeatherCommand : kBorderCommand); s < 0)
        ShowStatusError(s);
}

void WidthInit()
{
    AddInteger(WidthId(), kSelWidthMin, kSelWidthMax, state.featherOpen ? SelFeatherGet() : SelBorderGet());
    DlgAddPushButton(state.dialog, static_cast<int>(IDOK), &WidthOk);
    DlgAddPushButton(state.dialog, static_cast<int>(IDCANCEL), &Close);
}

std::int16_t Run(std::int16_t templateId, DlgCallback init)
{
    // A failed creation shows as a negative handle, hence the signed comparison; the caller then
    // gets 0 and state.dialog is untouched.
    const DialogHandle dialog = DlgCreate(0, templateId, init);
    if (static_cast<std::int32_t>(dialog) < 0)
        return 0;
    // Set before the modal run, since the callbacks reach their dialog only through this field.
    state.dialog = dialog;
    const std::int16_t result = DlgRunModal(dialog, templateId, 0, 1);
    // A run that could not start leaves its record behind.
    if (DlgGetRecord(dialog))
        DlgClose(dialog);
    // Repeated here for runs that end without passing through Close.
    state.dialog = 0;
    return result;
}

}  // namespace

std::int16_t SelectionToolOptions(int kind)
{
    // An unknown kind reopens the last dialog: after the wand, any unlisted number shows the wand
    // again. Before any dialog was shown lastKind is 0, which has no template, and the result is
    // 0.
    if (TemplateOf(kind) == 0)
        kind = state.lastKind;
    const std::int16_t templateId = TemplateOf(kind);
    if (templateId == 0)
        return 0;
    state.kind = kind;
    state.lastKind = kind;
    switch (kind) {
    case kSelKindRectangle:
    case kSelKindEllipse: return Run(templateId, &BoxInit);
    case kSelKindPolygon:
    case kSelKindLasso: return Run(templateId, &OutlineInit);
    case kSelKindWandShared: return Run(templateId, &ColourInit);
    // Only the wand gets here; kinds without a template have already returned.
    default: return Run(templateId, &WandInit);
    }
}

// Leaves kind and lastKind alone, so a width dialog never becomes the one that
// SelectionToolOptions reopens.
std::int16_t SelFeatherDialog(ViewContext* view)
{
    state.view = view;
    state.featherOpen = true;
    return Run(kSelFeatherTemplate, &WidthInit);
}

std::int16_t SelBorderDialog(ViewContext* view)
{
    state.view = view;
    state.featherOpen = false;
    return Run(kSelBorderTemplate, &WidthInit);
}

// Returns a copy; changing it does not change the stored options.
SelColourOptions SelColourOptionsGet() { return state.colour; }

DialogHandle SelectionOptionsHandle() { return state.dialog; }

// Forgets the dialog handle without closing it, so no dialog should be open at this point.
void SelectionOptionsResetForTests()
{
    state = State{};
}
